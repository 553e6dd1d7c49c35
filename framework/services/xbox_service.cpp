/*
 * Turns sign-in, achievement, cloud save and settings operations into numbered requests on a
 * native library. An operation asks the library for a request id and passes it to queue() with a
 * callback, which later records the outcome or publishes it on the bus. init() has to succeed
 * first, because it installs the library, the id table and the queue that the operations rely on.
 * A successful sync leads into merge_cloud(), which brings better or newer cloud data into local
 * storage, while the push methods carry data the other way. Beside the requests, update() releases
 * delayed focus changes and late_update() watches the joystick count.
 */
#include "framework/services/xbox_service.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/persist/slot_progress.hpp"  // get_best_slot

namespace zq {

// The list works in both directions: push_settings() leaves these keys out of what it uploads, and
// merge_cloud() ignores them in what it receives. A key added here therefore stops travelling at
// once, even if an older upload still contains it.
const std::vector<std::string>& xbox_excluded_settings_keys() {
    static const std::vector<std::string> keys{"fps",  "fullscreen",      "height",       "highdpi", "large_pointer",
                                               "msaa", "pause_on_switch", "texture_size", "vsync",   "width"};
    return keys;
}

namespace {

bool excluded(const Key& k) {
    const auto& keys = xbox_excluded_settings_keys();
    // The type test comes first so that string() is called on string keys alone; a key of another
    // type is not excluded and travels with the rest.
    return k.is_string() && std::find(keys.begin(), keys.end(), k.string()) != keys.end();
}

}  // namespace

XboxService::XboxService(XboxHost host, CloudServiceDeps deps, Logger log)
    : LibraryCloudAdapter(std::move(deps), std::move(log)), m_host(std::move(host)) {
    can_be_paused = false;
    update_interval = 10;
    call_default_update = true;
    offers.status = true;
    offers.requests = true;
    offers.update = true;
    offers.late_update = true;
}

// Called once per role. The first successful call loads the library, and later calls skip that
// block and only start their role. The library, ids and queue are stored after the last step that
// can fail, so a failed call leaves inited false and the next call tries again.
bool XboxService::init(const std::string& role, const Value& params) {
    const Table* p = params.if_table();
    if (inited) {
        m_log.debug("service %s already initialized", role);
    } else {
        if (const Table* required = p ? p->get("required_libs").if_table() : nullptr) {
            for (const Value& lib_of : required->array()) {
                if (!lib_of.is_string()) continue;
                m_log.debug("loading required library: %s", lib_of);
                // A missing loader and a failed load both end up as a null pointer here, and
                // neither stops init(); only the main library below is mandatory.
                if (auto lib = m_host.load_library ? m_host.load_library(lib_of.as_string()) : nullptr)
                    m_required.push_back(std::move(lib));
            }
        }
        const std::string lib_name(p ? p->get("lib_name").string_or("") : "");
        std::unique_ptr<XboxLibrary> lib = m_host.load_library ? m_host.load_library(lib_name) : nullptr;
        if (!lib) {
            m_log.error("XBox library %s could not be loaded", lib_name);
            return false;
        }
        const TablePtr table = m_deps.service_ids ? m_deps.service_ids() : nullptr;
        const Value xbox = table ? table->get("xbox") : Value();
        if (!xbox.is_table()) {
            m_log.error("data.platform_services_ids for xbox not found");
            return false;
        }
        const Value& scid = p ? p->get("scid") : Value();
        bool native = false;
        // Both conditions are needed for the native start. With lib_name "other", or without a
        // string scid, init() still succeeds but m_native_inited stays false, and
        // library_started() reports that.
        if (scid.is_string() && lib_name == "zxsapi") {
            if (!lib->initialize(scid.as_string())) {
                m_log.error("Error initializing %s", lib_name);
                return false;
            }
            native = true;
        }
        m_lib = std::move(lib);
        m_ids = xbox.as_table();
        m_queue.emplace(m_deps.clock);
        m_native_inited = native;
        // Kept from the call that loaded the library, so a later role's params do not change it.
        // The sign-in below is still attempted on each successful call, and do_signin() itself
        // declines when one is running or done.
        m_signin_on_init = p && p->get("signin_on_init").truthy();
        inited = true;
    }
    start_role(role);
    if (m_signin_on_init) do_signin();
    return true;
}

// Only "cloudsave" listens to these two events; other roles get an empty list. Both handlers treat
// an event without arguments as false.
CloudAdapter::Handlers XboxService::own_handlers(const std::string& role) {
    Handlers handlers;
    if (role != "cloudsave") return handlers;
    handlers.emplace_back("focus-changed", [this](std::span<const Value> a) { focus_changed(!a.empty() && a[0].truthy()); });
    handlers.emplace_back("settings-saved", [this](std::span<const Value> a) {
        // The first argument says whether the save should go to the cloud. merge_cloud() saves
        // with false, which keeps settings that just came down from being sent straight back up.
        if (!a.empty() && a[0].truthy()) push_settings();
    });
    return handlers;
}

// Call it right after queue(), with a member as `slot`: the wrapped callback keeps a reference to
// it and runs later. A refused request has no rid and leaves `slot` as it was.
void XboxService::hold_one_at_a_time(std::optional<int>& slot, const std::optional<int>& rid) {
    if (!rid) return;
    slot = rid;
    // The callback clears the in-flight id first, whatever became of the request.
    if (PendingRequest* r = m_queue->find(*rid)) {
        // The original callback is moved out before the field is overwritten, so the wrapper owns
        // it and can still run it. Because the slot is empty by then, code reacting to the result
        // can start a new request of the same kind.
        RequestCallback inner = std::move(r->callback);
        r->callback = [&slot, inner = std::move(inner)](int status, PendingRequest& rec) {
            slot.reset();
            if (inner) inner(status, rec);
        };
    }
}

// The required libraries are held from init() until here. Clearing the flag makes
// library_started() false until another init() starts the native services.
void XboxService::stopped() {
    m_required.clear();
    m_native_inited = false;
}

// Only the library status 1 counts as signed in; before init(), without a library or with another
// status the result is an empty Value, which callers read as not truthy.
Value XboxService::get_status() { return inited && m_lib && m_lib->get_status() == 1 ? Value(true) : Value(); }


// The ids are compared before clearing, so dropping an old request leaves a newer one of the same
// kind in its slot.
void XboxService::cancel_request(int rid) {
    m_log.debug("cancelling request %s", rid);
    LibraryCloudAdapter::cancel_request(rid);
    // A dropped request no longer blocks a new one of its kind.
    if (m_signin_rid == rid) m_signin_rid.reset();
    if (m_sync_rid == rid) m_sync_rid.reset();
}

// --- sign-in ---------------------------------------------------------------------------

std::optional<int> XboxService::do_signin() {
    // An empty result does not always mean failure: it is also the answer when the player is
    // already signed in.
    if (!inited || !m_lib || get_status().truthy()) return std::nullopt;
    // The stored id counts only while the queue still holds it. With id 3 in flight a second call
    // returns 3 and asks the library for nothing; an id the queue no longer knows is dropped below
    // and a new request starts.
    if (m_signin_rid && m_queue && m_queue->contains(*m_signin_rid)) {
        m_log.debug("do_signin in progress with rid: %s", *m_signin_rid);
        return m_signin_rid;
    }
    m_signin_rid.reset();
    const int rid = m_lib->create_request_auth();
    const std::optional<int> queued = queue(
        rid, "xbox_create_request_auth", "error creating request to sign in",
        [this](int status, int id) {
            m_log.debug("do_signin request finished. status:%s", status);
            // Read when the request finishes, not when it starts, since get_gamertag() returns
            // nothing until the library reports a signed-in player. The event then carries an
            // empty Value in place of the tag.
            const std::optional<std::string> tag = get_gamertag();
            (void)id;
            m_deps.bus.emit(SGN_PS_AUTH_FINISHED, Value("auth"), Value(status == 0), Value(status),
                            tag ? Value(*tag) : Value());
        },
        -1);
    hold_one_at_a_time(m_signin_rid, queued);
    if (queued) m_log.debug("do_signin started with rid: %s", *queued);
    return queued;
}

std::optional<std::string> XboxService::get_gamertag() {
    if (!get_status().truthy()) return std::nullopt;
    std::string tag = m_lib->get_gamertag(1024);
    // The library is asked for at most 1024 bytes; this enforces the limit on whatever it
    // returned.
    if (tag.size() > 1024) tag.resize(1024);
    if (tag.empty()) return std::nullopt;
    return tag;
}

// --- focus and joystick -----------------------------------------------------------------

void XboxService::focus_changed(bool active) {
    if (!inited || !m_lib) return;
    if (m_host.os == "GDK Desktop") {
        // With the clock at 1000.4 the change is due at 1000.15. update() compares whole seconds,
        // so 1000 is still too early and 1001 releases it.
        m_delayed_focus.push_back({std::floor(wall()) + 0.15, active});
    } else {
        m_lib->focus_changed(active);
    }
}

// Delivers at most one change per call, oldest first, so a loss and a regain of focus queued
// together reach the library in order and in separate updates.
void XboxService::update(double) {
    if (m_delayed_focus.empty() || !m_lib) return;
    const FocusChange next = m_delayed_focus.front();
    if (std::floor(wall()) < next.due) return;
    m_log.debug("triggering delayed focus change %s %s", next.due, next.active);
    m_delayed_focus.pop_front();
    m_lib->focus_changed(next.active);
}

// m_no_joystick_present starts as true, so a start without a joystick announces nothing; the first
// event is the one for a joystick being found.
void XboxService::late_update(double) {
    const bool present = m_host.joysticks && m_host.joysticks() > 0;
    const double now = m_host.engine_time ? m_host.engine_time() : 0;
    if (m_no_joystick_present) {
        if (!present) return;
        m_no_joystick_ts.reset();
        m_no_joystick_present = false;
        m_log.debug("platform_services_xbox: joystick detected");
        m_deps.bus.emit(SGN_PS_CONSOLE_JOYSTICK_PRESENT, Value("joystick"));
        return;
    }
    if (present) {
        m_no_joystick_ts.reset();
        return;
    }
    // The wait starts at the first call that sees no joystick, and a joystick coming back clears
    // it, so short dropouts do not add up.
    if (!m_no_joystick_ts) m_no_joystick_ts = now;
    // Strictly more than the timeout: missing since 1, the time 3 gives 2 and stays silent, while
    // 3.5 gives 2.5 and announces it. Setting the flag then prevents a repeat until a joystick has
    // been seen again.
    if (now - *m_no_joystick_ts > JOYSTICK_RECONFIGURE_TIMEOUT) {
        m_no_joystick_present = true;
        m_log.debug("platform_services_xbox: showing no joystick dialog");
        m_deps.bus.emit(SGN_PS_CONSOLE_NO_JOYSTICK_PRESENT, Value("joystick"));
    }
}

// --- achievements -------------------------------------------------------------------------

std::optional<int> XboxService::update_achievement(const std::string& id, int percent) {
    // The game's achievement name is translated to the Xbox id through the table stored by init().
    // A name without a string id is logged and never reaches the library.
    const Table* ids = m_ids ? m_ids->get("achievements").if_table() : nullptr;
    const Value& xid = ids ? ids->get(id) : Value();
    if (!xid.is_string() || !m_lib) {
        m_log.error("xbox achievement id missing for %s", id);
        return std::nullopt;
    }
    const int rid = m_lib->create_request_ach_update(xid.as_string(), percent);
    return queue(rid, "xbox_create_request_ach_update", "error creating request to update achievement " + id,
                 [this, id, percent](int status, int) {
                     if (status != 0) return;
                     m_log.debug(percent == 100 ? "Unlocked achievement %s" : "achievement reset %s", id);
                 });
}

void XboxService::show_achievements() { m_log.info("unsupported by xbox"); }

std::optional<int> XboxService::sync_achievements() {
    if (!m_lib) return std::nullopt;
    const int rid = m_lib->create_request_ach_list();
    return queue(rid, "xbox_create_request_ach_list", "error creating request to list achievements",
                 [this](int status, int id) {
                     if (status != 0) {
                         // A failure clears only the time stamp; the list from an earlier
                         // successful sync remains readable.
                         m_sync_times->set("achievements", false);
                         return;
                     }
                     m_sync_times->set("achievements", std::floor(wall()));
                     const std::optional<std::string> text = m_lib ? m_lib->get_cached_payload(id) : std::nullopt;
                     std::vector<std::string> listed;
                     const Table* ids = m_ids ? m_ids->get("achievements").if_table() : nullptr;
                     for (std::size_t start = 0; text && !text->empty();) {
                         const std::size_t comma = text->find(',', start);
                         // The payload is a comma-separated id list. For "x1,x2" the first round
                         // takes "x1" and continues at 3; there no comma is found, the length
                         // becomes huge, and substr() stops at the end with "x2".
                         const std::string xid = text->substr(start, comma - start);
                         if (ids)
                             ids->for_each([&](const Key& k, const Value& v) {
                                 // The whole table is searched for each id because several names
                                 // may share one, and each of them is then listed.
                                 if (k.is_string() && v.is_string() && v.as_string() == xid) listed.push_back(k.string());
                             });
                         if (comma == std::string::npos) break;
                         start = comma + 1;
                     }
                     // A success without a payload stores an empty list, which differs from the
                     // unset state before the first sync.
                     m_cached_achievements = std::move(listed);
                     m_log.debug("achievements synchronized successfully");
                 });
}

bool XboxService::get_achievement(const std::string& id) const {
    return m_cached_achievements &&
           std::find(m_cached_achievements->begin(), m_cached_achievements->end(), id) != m_cached_achievements->end();
}

// --- cloud storage ------------------------------------------------------------------------

const Table& XboxService::get_sync_status() {
    // Reading the status can change it: if the library's last sync is no longer the one recorded
    // by sync_slots(), say 7 against 5, the "slots" stamp is set to false before the table is
    // returned.
    if (!m_last_sync || !m_lib || *m_last_sync != m_lib->cloud_get_last_sync()) m_sync_times->set("slots", false);
    return *m_sync_times;
}

std::optional<int> XboxService::sync_slots() {
    if (!m_lib) return std::nullopt;
    if (m_sync_rid && m_queue && m_queue->contains(*m_sync_rid)) {
        m_log.debug("sync_slots in progress with rid: %s", *m_sync_rid);
        return m_sync_rid;
    }
    m_log.debug("synchronizing all slots...");
    m_sync_rid.reset();
    std::string files;
    // Each slot name brings its own comma, and the settings name goes last, so the list has no
    // trailing comma.
    for (int i = 1; i <= Storage::slot_count; ++i) files += Storage::get_slot_name(i) + ",";
    files += m_deps.storage.get_settings_name();
    const int rid = m_lib->create_request_cloud_sync(files);
    const std::optional<int> queued = queue(
        rid, "sync_slots", "error creating request to sync slots",
        [this](int status, int id) {
            const bool ok = status == request_status::success;
            if (ok) {
                m_last_sync = m_lib ? m_lib->cloud_get_last_sync() : 0;
                // Must come before merge_cloud(), which reads this stamp and hands it to
                // take_remote_slot(). The events follow the merge, so listeners find the merged
                // data in storage.
                m_sync_times->set("slots", std::floor(wall()));
                merge_cloud();
            } else {
                m_sync_times->set("slots", false);
            }
            m_deps.bus.emit(SGN_PS_SYNC_SLOTS_FINISHED, Value("cloudsave"), Value(ok), Value(id), Value(status));
            // One request covers slots and settings, so both events report the same id and status.
            m_deps.bus.emit(SGN_PS_SYNC_SETTINGS_FINISHED, Value("cloudsave"), Value(ok), Value(id), Value(status));
        },
        -1);
    hold_one_at_a_time(m_sync_rid, queued);
    return queued;
}

void XboxService::merge_cloud() {
    const Table& settings = game_settings();
    for (int i = 1; i <= Storage::slot_count; ++i) {
        const TablePtr local = m_deps.storage.load_slot(i);
        TablePtr remote;
        if (const std::optional<std::string> text = m_lib->cloud_get_cached(Storage::get_slot_name(i)); text && !text->empty())
            if (const std::optional<TablePtr> t = m_deps.storage.deserialize_table(*text)) remote = *t;
        // get_best_slot() returns one of the two pointers, and the comparison is by identity. The
        // null test in front keeps a missing or unreadable cloud slot from winning when there is
        // no local slot either.
        if (remote && get_best_slot(local, remote, settings) == remote) {
            m_log.debug("remote slot %s is further along", i);
            take_remote_slot(m_deps.storage, i, local, remote, m_sync_times->get("slots").number_or(0), m_log);
        } else {
            m_log.debug("local slot %s is further along", i);
        }
    }
    const std::optional<std::string> text = m_lib->cloud_get_cached(m_deps.storage.get_settings_name());
    if (!text || text->empty()) return;
    const std::optional<TablePtr> remote = m_deps.storage.deserialize_table(*text);
    if (!remote || !*remote) return;
    const TablePtr loaded = m_deps.storage.load_settings();
    // The copy keeps the merge from altering the loaded table before it is saved. Without local
    // settings the merge starts from an empty table with time stamp 0.
    TablePtr local = loaded ? loaded->deep_copy() : Table::make();
    const double remote_ts = (*remote)->get("timestamp").number_or(0);
    const double local_ts = local->get("timestamp").number_or(0);
    m_log.debug("settings timestamps. remote:%s local:%s", remote_ts, local_ts);
    // Equal stamps keep the local settings, and a remote table without a stamp counts as 0, so it
    // cannot beat a local stamp of 0 or more.
    if (!(local_ts < remote_ts)) return;
    m_log.debug("remote setings are newer. merging them.");
    (*remote)->for_each([&](const Key& k, const Value& v) {
        if (excluded(k)) {
            m_log.debug("  excluding remote setting %s", k.string());
            return;
        }
        // Keys are replaced one by one, so settings that exist only on this device survive.
        local->set(k, v);
    });
    m_deps.storage.save_settings(local, false);
}

// An empty slot sends nothing and returns no id; removing the cloud copy is left to delete_slot().
std::optional<int> XboxService::push_slot(int idx, const Value&) {
    const TablePtr slot = m_deps.storage.load_slot(idx);
    if (!slot || !m_lib) return std::nullopt;
    m_log.debug("pushing slot:%s progress:%s", idx, progress(slot));
    const int rid = m_lib->create_request_cloud_push(Storage::get_slot_name(idx), m_deps.storage.serialize_table(slot));
    return queue_slot_request(rid, "push_slot", idx, SGN_PS_PUSH_SLOT_FINISHED);
}

// Needs no local slot, so it also works once the local save is gone.
std::optional<int> XboxService::delete_slot(int idx) {
    if (!m_lib) return std::nullopt;
    m_log.debug("deleting slot:%s", idx);
    const int rid = m_lib->create_request_cloud_delete(Storage::get_slot_name(idx));
    return queue_slot_request(rid, "delete_slot", idx, SGN_PS_DELETE_SLOT_FINISHED);
}

std::optional<int> XboxService::push_settings() {
    if (!m_lib) return std::nullopt;
    const TablePtr settings = m_deps.storage.load_settings();
    // Filled from nothing so the loaded settings stay untouched. The time stamp is not an excluded
    // key and goes up too, which lets merge_cloud() on another device compare ages.
    TablePtr kept = Table::make();
    if (settings)
        settings->for_each([&](const Key& k, const Value& v) {
            if (!excluded(k)) kept->set(k, v);
        });
    m_log.debug("pushing settings");
    const int rid = m_lib->create_request_cloud_push(m_deps.storage.get_settings_name(), m_deps.storage.serialize_table(kept));
    return queue(rid, "push_settings", "error creating request to push settings", [this](int status, int id) {
        m_deps.bus.emit(SGN_PS_PUSH_SETTINGS_FINISHED, Value("cloudsave"), Value(status == 0), Value(id));
    });
}

}  // namespace zq

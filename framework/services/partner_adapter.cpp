/*
 * Puts remote configuration, sign-in, channel, cloud slots and cloud files behind one service that
 * talks to the partner's native SDK. Work that takes time follows one path: a native
 * create_request call gives an id, queue_request files it with a callback, and the callback
 * announces the outcome on the signal bus or, for quitting, in the log. init comes first, as it
 * makes the request queue and the subscriptions that push or delete a cloud slot when the local
 * one is saved or deleted. Sign-in chains two such requests, and the list of running steps lets a
 * cancel report the failure.
 */
#include "framework/services/partner_adapter.hpp"

#include <algorithm>

#include "framework/persist/slot_progress.hpp"
#include "framework/services/cloud_adapter.hpp"

namespace zq {

namespace {

// Entries of the remote table under other names are never copied into the features.
constexpr const char* k_flags[] = {"gray_blood", "no_copyrighted_easter_eggs", "no_end_credits", "no_red_text",
                                   "pops_hidden"};

}  // namespace

PartnerAdapterService::PartnerAdapterService(NativeBridge& proxy, ServiceClock clock, Logger log, PartnerSetup setup)
    : NativeRequestService(proxy, std::move(clock), std::move(log), k_srv_id, "N4V Android"), m_p(std::move(setup)) {
    update_interval = 3;
    offers.late_update = true;
}

PartnerAdapterService::~PartnerAdapterService() = default;

// Runs once for a role, but the native start, the queue and the subscriptions are set up only
// while inited is false; later roles are just noted. A failed native start returns before any of
// that, so the next call tries again. The content flags are copied ahead of this check, so the
// remoteconfig role refreshes them even when the service already runs.
bool PartnerAdapterService::init(const std::string& role, const Value&) {
    if (role == "remoteconfig") copy_content_flags();
    if (!inited) {
        if (!native_yes(m_proxy->call("init_service", {SRV_ID}))) {
            m_log.error("platform_services_n4v_android init failed");
            return false;
        }
        m_queue.emplace(m_clock);
        // Needs a slot number and a truthy second argument; a save announced without them is not
        // pushed. The push goes out with overwrite false.
        m_subs.push_back(m_p.bus.subscribe("slot-saved", [this](std::span<const Value> a) {
            if (a.size() >= 2 && a[0].is_number() && a[1].truthy()) push_slot(static_cast<int>(a[0].as_number()));
        }));
        m_subs.push_back(m_p.bus.subscribe("slot-deleted", [this](std::span<const Value> a) {
            if (!a.empty() && a[0].is_number()) delete_slot(static_cast<int>(a[0].as_number()));
        }));
        // The configuration can change after init, so the flags are copied again on every update.
        m_subs.push_back(m_p.bus.subscribe(std::string(SGN_REMOTE_CONFIG_UPDATED),
                                           [this](std::span<const Value>) { copy_content_flags(); }));
        inited = true;
    }
    note_role(role);
    return true;
}

// The role is not looked at: one call ends the service for all its roles. With inited false, a
// later init subscribes again, so the old subscriptions must go or they would pile up beside the
// new ones.
void PartnerAdapterService::shutdown(const std::optional<std::string>&) {
    m_subs.clear();
    names.clear();
    inited = false;
}

// Before init the native side is not asked at all, and the answer is false.
Value PartnerAdapterService::get_status() { return inited && native("get_service_status") == Value(1); }

void PartnerAdapterService::copy_content_flags() {
    const Value flags = m_p.remote("censorship_flags");
    const Table* t = flags.if_table();
    if (!t || !m_p.features) return;
    for (const char* flag : k_flags) {
        const Value& v = t->get(flag);
        // Only a missing flag is skipped; an explicit false is copied. A remote table holding just
        // no_red_text = false changes that one feature and leaves the other four as they were.
        if (v.is_nil()) continue;
        m_p.features->set(flag, v);
        m_log.debug("n4v: patched features.%s = %s", flag, v);
    }
}

// An id that is not in the queue does nothing, so a second cancel neither signals nor reaches the
// native side. The request leaves the queue before the failure is announced, so a handler of that
// signal already finds it gone.
void PartnerAdapterService::cancel_request(int rid) {
    if (!m_queue || !m_queue->contains(rid)) return;
    m_queue->remove(rid);
    // A sign-in dropped before it ended (time-out or cancel) is a failed one.
    if (std::find(m_signins.begin(), m_signins.end(), rid) != m_signins.end())
        auth_failed(rid, request_status::no_request, "cancelled");
    m_proxy->call("delete_request", {rid});
}

std::string PartnerAdapterService::error_text(int rid) {
    return std::string(m_proxy->call("get_request_error_message", {rid}).string_or(""));
}

// The step leaves the list before the signal goes out, so a handler that cancels the same id
// cannot cause a second report.
void PartnerAdapterService::auth_failed(int rid, int status, const std::string& error) {
    std::erase(m_signins, rid);
    m_p.bus.emit(SGN_PS_AUTH_FINISHED, "auth", false, status, error);
}

// Compares the sign-in state with that of the previous call and signals only the change from
// signed in to signed out. Readings of true, true, false, false give one logout, at the third
// call. As the stored state starts false, nothing is signalled before a first sign-in.
void PartnerAdapterService::late_update(double) {
    const bool now_auth = is_auth();
    if (m_late_update_status && !now_auth) m_p.bus.emit(SGN_PS_CHANNEL_LOGOUT);
    m_late_update_status = now_auth;
}

Value PartnerAdapterService::get_string(const std::string& key) { return native("get_remote_config_string", {key}); }

// Splits the native comma-separated text and drops empty pieces: "a,,b," gives a and b. An answer
// that is not a string gives an empty list.
std::vector<std::string> PartnerAdapterService::get_keys() {
    std::vector<std::string> keys;
    const Value text = native("get_remote_config_keys");
    if (!text.is_string()) return keys;
    std::string_view s = text.as_string();
    while (!s.empty()) {
        const std::size_t comma = s.find(',');
        if (std::string_view k = s.substr(0, comma); !k.empty()) keys.emplace_back(k);
        // The last piece has no comma after it. Without this exit, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        if (comma == std::string_view::npos) break;
        s.remove_prefix(comma + 1);
    }
    return keys;
}

std::optional<int> PartnerAdapterService::sync() {
    // An answer without a number is read as -1 and so fails like a negative id; 0 counts as a
    // valid id. The other create_request calls follow the same rule.
    const int rid = static_cast<int>(native("create_request_sync_remote_config").number_or(-1));
    if (rid < 0) {
        m_log.error("remote config sync error: %s", rid);
        return std::nullopt;
    }
    return queue_request(rid, "sync_remote_config", "", [this](int status, int) {
        m_p.bus.emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", status == request_status::success);
    });
}

bool PartnerAdapterService::is_auth() { return native_yes(native("is_auth")); }

void PartnerAdapterService::deauth() {
    // The slots entry holds 0 after a sign-out, the wall-clock time after a good sync and false
    // after a failed one.
    m_sync_times->set("slots", 0);
    native("do_deauth");
}

// Signs in by two requests, the second created only when the first succeeds. The returned id names
// the first step; the cloud step runs under its own. Success of the first step alone is not
// announced, so the finished signal waits for the cloud step or for a failure on the way.
std::optional<int> PartnerAdapterService::auth() {
    const int rid = static_cast<int>(native("create_request_do_auth").number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to auth with n4v_sdk, error:%s", rid);
        return std::nullopt;
    }
    m_signins.push_back(rid);
    queue_request(
        rid, "auth", "",
        [this](int status, int id) {
            // A finished step must leave the list on success too, or it would still count as a
            // sign-in under way.
            std::erase(m_signins, id);
            const std::string error = error_text(id);
            if (status != request_status::success) {
                m_log.error("auth request %s failed: %s", id, error);
                auth_failed(id, status, error);
                return;
            }
            const int cloud = static_cast<int>(native("create_request_do_signin").number_or(-1));
            if (cloud < 0) {
                m_log.error("error creating request to cloud auth in n4v_sdk, error:%s", cloud);
                // There is no cloud request to ask for an error, so the negative result itself is
                // sent as the status.
                auth_failed(id, cloud, "cloud sign-in not started");
                return;
            }
            m_signins.push_back(cloud);
            queue_request(
                cloud, "signin", "",
                [this](int s, int cid) {
                    std::erase(m_signins, cid);
                    m_p.bus.emit(SGN_PS_AUTH_FINISHED, "auth", s == request_status::success, s, error_text(cid));
                },
                LONG_TIMEOUT);
        },
        LONG_TIMEOUT);
    // Sent only once the request exists and is listed; a request that could not be created gives
    // no started signal.
    m_p.bus.emit(SGN_PS_AUTH_STARTED, "auth");
    return rid;
}

Value PartnerAdapterService::get_channel_name() { return native("get_channel_name"); }
Value PartnerAdapterService::get_channel_uid() { return native("get_channel_uid"); }
bool PartnerAdapterService::should_hide_quit_prompt() { return native_yes(native("should_hide_quit_prompt")); }

std::optional<int> PartnerAdapterService::quit_game() {
    const int rid = static_cast<int>(native("create_request_quit_game").number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to quit game. error:%s", rid);
        return std::nullopt;
    }
    return queue_request(
        rid, "quit_game", "", [this](int status, int) { m_log.info("quit game request completed with status:%s", status); },
        LONG_TIMEOUT);
}

// Once the native request succeeds, each cached cloud slot is weighed against the local one, and
// the one with more total progress stays.
std::optional<int> PartnerAdapterService::sync_slots() {
    TablePtr none = Table::make({-1, -1, -1});
    const int rid = static_cast<int>(native("create_request_sync_slots", {Value(none)}).number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to sync slots");
        return std::nullopt;
    }
    return queue_request(rid, "sync_slots", "", [this](int status, int id) {
        const bool ok = status == request_status::success;
        if (ok) {
            const double now = m_p.wall_clock();
            m_sync_times->set("slots", now);
            const Table& gs = m_p.storage.game_settings();
            for (int i = 1; i <= Storage::slot_count; ++i) {
                const TablePtr local = m_p.storage.load_slot(i);
                const Value text = native("get_cached_slot", {i});
                const std::optional<TablePtr> cloud =
                    text.is_string() ? m_p.storage.deserialize_table(std::string_view(text.as_string())) : std::nullopt;
                // Skips a slot with no cached text, with text that does not parse, or with a null
                // table, so the local save stays untouched.
                if (!cloud || !*cloud) continue;
                // A missing local slot takes the cloud one at once. Otherwise the cloud must be
                // strictly ahead: totals of 12 and 12 keep the local slot, 12 against 13 takes the
                // cloud's.
                if (!local || get_slot_progress(local.get(), gs).total < get_slot_progress(cloud->get(), gs).total)
                    take_remote_slot(m_p.storage, i, local, *cloud, now, m_log);
            }
        } else {
            m_sync_times->set("slots", false);
        }
        m_p.bus.emit(SGN_PS_SYNC_SLOTS_FINISHED, "cloudsave", ok, id, status);
    });
}

// An empty local slot returns nullopt without a log line. The slot is serialized now, so a save
// made while the request runs is not part of it.
std::optional<int> PartnerAdapterService::push_slot(int idx, bool overwrite) {
    const TablePtr slot = m_p.storage.load_slot(idx);
    if (!slot) return std::nullopt;
    const double progress = get_slot_progress(slot.get(), m_p.storage.game_settings()).total;
    const int rid = static_cast<int>(native("create_request_push_slot", {idx, Storage::get_slot_name(idx), progress,
                                                                         m_p.storage.serialize_table(slot), overwrite})
                                         .number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to push slot %s", idx);
        return std::nullopt;
    }
    return queue_request(rid, "push_slot", "", [this, idx](int status, int id) {
        m_p.bus.emit(SGN_PS_PUSH_SLOT_FINISHED, "cloudsave", status == request_status::success, id, idx);
    });
}

// Acts on the cloud copy only; local storage is not touched here.
std::optional<int> PartnerAdapterService::delete_slot(int idx) {
    const int rid = static_cast<int>(native("create_request_delete_slot", {idx}).number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to delete slot %s", idx);
        return std::nullopt;
    }
    return queue_request(rid, "delete_slot", "", [this, idx](int status, int id) {
        m_p.bus.emit(SGN_PS_DELETE_SLOT_FINISHED, "cloudsave", status == request_status::success, id, idx);
    });
}

Value PartnerAdapterService::get_identity() { return native("get_cloud_identity"); }

std::optional<int> PartnerAdapterService::push_file(const std::string& file, const TablePtr& data, bool overwrite) {
    const int rid = static_cast<int>(
        native("create_request_push_cloud_file", {file, m_p.storage.serialize_table(data), overwrite}).number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to push file %s", file);
        return std::nullopt;
    }
    // The name is captured by copy because the callback can run after the caller's string is gone.
    return queue_request(rid, "push_file", "", [this, file](int status, int id) {
        m_p.bus.emit(SGN_PS_PUSH_CLOUDFILE_FINISHED, "cloudfile", status == request_status::success, id, file);
    });
}

std::optional<int> PartnerAdapterService::pull_file(const std::string& file) {
    const int rid = static_cast<int>(native("create_request_pull_cloud_file", {file}).number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to pull file %s", file);
        return std::nullopt;
    }
    return queue_request(rid, "pull_file", "", [this, file](int status, int id) {
        // Stays nil when the request fails or the cached text is missing or does not parse. The
        // signal can therefore report success with nil contents, and a handler has to check both.
        Value contents;
        if (status == request_status::success) {
            const Value text = native("get_cached_cloud_file", {file});
            if (text.is_string())
                if (std::optional<TablePtr> t = m_p.storage.deserialize_table(std::string_view(text.as_string())); t && *t)
                    contents = Value(*t);
        }
        m_p.bus.emit(SGN_PS_PULL_CLOUDFILE_FINISHED, "cloudfile", status == request_status::success, id, file, contents);
    });
}

// As with the other requests, a failed creation gives a log line and nullopt but no finished
// signal, so the caller must check the result.
std::optional<int> PartnerAdapterService::delete_file(const std::string& file) {
    const int rid = static_cast<int>(native("create_request_delete_cloud_file", {file}).number_or(-1));
    if (rid < 0) {
        m_log.error("error creating request to delete file %s", file);
        return std::nullopt;
    }
    return queue_request(rid, "delete_file", "", [this, file](int status, int id) {
        m_p.bus.emit(SGN_PS_DELETE_CLOUDFILE_FINISHED, "cloudfile", status == request_status::success, id, file);
    });
}

}  // namespace zq

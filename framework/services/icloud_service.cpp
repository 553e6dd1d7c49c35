/*
 * Keeps save slots in step with a native cloud file library. After init has loaded the library,
 * each operation creates a native request and hands its id to the queue of the base class, whose
 * callback later reports the outcome as a signal. A finished sync also merges the fetched files
 * into local storage, slot by slot. The time of the last sync is remembered to tell whether the
 * merged state is still current. Operations called before init return no id.
 */
#include "framework/services/icloud_service.hpp"

#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/persist/slot_progress.hpp"

namespace zq {

// Only stores the loader; the library itself is loaded by init, so constructing the adapter
// touches nothing native.
IcloudService::IcloudService(std::function<std::unique_ptr<CloudFileLibrary>()> load_library, CloudServiceDeps deps,
                             CloudLegacy legacy, Logger log)
    : LibraryCloudAdapter(std::move(deps), std::move(log)), m_load(std::move(load_library)), m_legacy(std::move(legacy)) {
    can_be_paused = false;
    update_interval = 2;
    offers.status = true;
    offers.requests = true;
}

// The library is kept only after it has initialised, so a failed attempt leaves `inited` unset.
// Once the adapter is running, a further call skips the loading and only starts the role; its
// `sync_legacy` parameter is then not read.
bool IcloudService::init(const std::string& role, const Value& params) {
    if (!already_inited(role, m_log, false)) {
        const Table* p = params.if_table();
        if (p && p->get("sync_legacy").truthy()) m_sync_legacy = true;
        std::unique_ptr<CloudFileLibrary> lib = m_load ? m_load() : nullptr;
        if (!lib) {
            m_log.error("Error loading zcloud library");
            return false;
        }
        if (!lib->initialize()) {
            m_log.error("Error initializing zcloud");
            return false;
        }
        m_lib = std::move(lib);
        m_queue.emplace(m_deps.clock);
        inited = true;
    }
    start_role(role);
    return true;
}


// Anything but status 1 gives nil, not false.
Value IcloudService::get_status() { return inited && m_lib && m_lib->get_status() == 1 ? Value(true) : Value(); }



// Compares the library's sync time with the one recorded when slots were last merged. If they
// differ, or no sync has succeeded yet, `slots` is reset to false before the table is returned.
const Table& IcloudService::get_sync_status() {
    if (!m_last_sync || !m_lib || *m_last_sync != m_lib->get_last_sync()) m_sync_times->set("slots", false);
    return *m_sync_times;
}

std::optional<int> IcloudService::sync_slots() {
    if (!inited || !m_lib) return std::nullopt;
    m_log.debug("synchronizing all slots");
    std::string files, legacy;
    for (int i = 1; i <= Storage::slot_count; ++i) {
        if (i > 1) files += ',';
        files += Storage::get_slot_name(i);
        if (!m_sync_legacy) continue;
        if (i > 1) legacy += ',';
        // Older names count from 0, so slot 1 is "slot_0". The list stays empty unless legacy
        // syncing was asked for.
        legacy += "slot_";
        legacy += std::to_string(i - 1);
    }
    const int rid = m_lib->create_request_sync_slots(files, legacy);
    return queue(rid, "sync_slots", "error creating request to sync slots", [this](int status, int id) {
        const bool ok = status == request_status::success;
        // The sync time has to be set before merging, because merge_slots reads it from `slots`
        // for each slot it takes over. The signal goes out last and in both outcomes, so listeners
        // find the merged slots already stored.
        if (ok) {
            m_last_sync = m_lib ? m_lib->get_last_sync() : 0;
            m_sync_times->set("slots", std::floor(wall()));
            merge_slots();
        } else {
            m_sync_times->set("slots", false);
        }
        m_deps.bus.emit(SGN_PS_SYNC_SLOTS_FINISHED, Value("cloudsave"), Value(ok), Value(id), Value(status));
    });
}

// For each slot, picks the better of the cloud file and the older edition's file, if an import is
// due, and then compares that with the local slot. Files that are absent, empty or unreadable
// simply leave no candidate.
void IcloudService::merge_slots() {
    const Table& settings = game_settings();
    const TablePtr global = m_deps.storage.load_global();
    // Without a global table nothing is imported, as there would be nowhere to record that it was
    // done.
    const bool import_due = m_sync_legacy && global && !global->has("cloud_imported");
    bool imported = false;
    for (int i = 1; i <= Storage::slot_count; ++i) {
        const TablePtr local = m_deps.storage.load_slot(i);
        TablePtr remote;
        if (const std::optional<std::string> text = m_lib->get_cached_file(Storage::get_slot_name(i)); text && !text->empty())
            if (const std::optional<TablePtr> t = m_deps.storage.deserialize_table(*text)) remote = *t;
        if (import_due) {
            imported = true;
            const std::optional<std::string> text = m_lib->get_cached_file("slot_" + std::to_string(i - 1));
            if (text && !text->empty()) {
                m_log.debug("comparing legacy cloud save...");
                const TablePtr plist = m_legacy.read_plist ? m_legacy.read_plist(*text) : nullptr;
                if (plist && m_legacy.mappings) {
                    TablePtr legacy_slot = m_deps.storage.new_slot(i);
                    m_legacy.mappings->append_slot(*plist, *legacy_slot);
                    // The choice is recognised by comparing pointers, so get_best_slot has to
                    // return one of the tables it was given, not a copy. The same holds for the
                    // comparison with the local slot below.
                    const TablePtr best = remote ? get_best_slot(remote, legacy_slot, settings) : legacy_slot;
                    if (best == legacy_slot) m_log.debug("  ...using legacy data for slot %s", i);
                    remote = best;
                }
            }
        }
        if (remote && get_best_slot(local, remote, settings) == remote) {
            m_log.debug("remote slot %s is further along", i);
            // Passes the local table along with the remote one, so that the local copy can be kept
            // beside it.
            take_remote_slot(m_deps.storage, i, local, remote, m_sync_times->get("slots").number_or(0), m_log);
        } else {
            // Also reached when the cloud has no usable copy of the slot.
            m_log.debug("local slot %s is further along", i);
        }
    }
    if (imported) {
        // Loads the table again rather than saving the one read before the loop, which may be out
        // of date by now. The mark is set even if no older file was found, so the search is not
        // repeated after the next sync.
        const TablePtr again = m_deps.storage.load_global();
        if (again) {
            again->set("cloud_imported", m_legacy.version);
            m_deps.storage.save_global(again, false);
        }
    }
}

// Returns no id for an empty slot. The progress sent along is cut to a whole number, so 12.9 goes
// out as 12. Only the boolean true requests overwriting; the nil default used after an ordinary
// save does not, nor does a number or a text.
std::optional<int> IcloudService::push_slot(int idx, const Value& overwrite) {
    const TablePtr slot = m_deps.storage.load_slot(idx);
    if (!slot || !inited || !m_lib) return std::nullopt;
    const double p = progress(slot);
    m_log.debug("pushing slot:%s progress:%s", idx, p);
    const int rid = m_lib->create_request_push_slot(Storage::get_slot_name(idx), static_cast<int>(p),
                                                    m_deps.storage.serialize_table(slot), overwrite == Value(true));
    return queue_slot_request(rid, "push_slot", idx, SGN_PS_PUSH_SLOT_FINISHED);
}

std::optional<int> IcloudService::delete_slot(int idx) {
    if (!inited || !m_lib) return std::nullopt;
    m_log.debug("deleting slot:%s", idx);
    const int rid = m_lib->create_request_delete_file(Storage::get_slot_name(idx));
    return queue_slot_request(rid, "delete_slot", idx, SGN_PS_DELETE_SLOT_FINISHED);
}

// Cuts the text at its first NUL, so a result padded to the buffer size, such as "QUJD" followed
// by zeros, comes back as four characters. The second cut enforces the 512-byte limit whatever the
// library returned.
std::string IcloudService::get_identity() {
    if (!inited || !m_lib) return {};
    std::string id = m_lib->get_identity_b64(512);
    if (const std::size_t nul = id.find('\0'); nul != std::string::npos) id.resize(nul);
    if (id.size() > 512) id.resize(512);
    return id;
}

}  // namespace zq

/*
 * Turns game events and direct calls into native calls through the bridge, and files the slot
 * operations as pending requests. A successful init comes first, since it loads the id table and
 * makes the queue. Sync, push and delete return a request id at once; the outcome arrives later,
 * when the request's status is final and its stored callback runs. Achievements, scores and
 * sign-in are sent without a request to wait for.
 */
#include "framework/services/play_games_service.hpp"

#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/services/native_request_service.hpp"  // native_yes

namespace zq {

// --- the adapter ------------------------------------------------------------------------

PlayGamesService::PlayGamesService(NativeBridge& bridge, CloudServiceDeps deps, Logger log, bool second_generation)
    : CloudAdapter(std::move(deps), std::move(log)), m_bridge(&bridge), m_second_generation(second_generation) {
    SRV_ID = second_generation ? 9 : 1;
    SRV_DISPLAY_NAME = second_generation ? "Google Play Services v2" : "Google Play Services";
    can_be_paused = true;
    update_interval = 3;
    offers.status = true;
    offers.requests = true;
}

// Puts the service id in front, so an operation's own first argument arrives as the second. Calls
// that address a request by its id go to the bridge directly, without the service id.
Value PlayGamesService::native(std::string_view op, std::vector<Value> args) {
    std::vector<Value> all;
    all.reserve(args.size() + 1);
    all.push_back(Value(SRV_ID));
    for (Value& a : args) all.push_back(std::move(a));
    return m_bridge->call(op, std::move(all));
}

bool PlayGamesService::init(const std::string& role, const Value& params) {
    // A later role skips the native start and only runs start_role. Passing false leaves the
    // noting of the role to that step.
    if (!already_inited(role, m_log, false)) {
        const Table* p = params.if_table();
        // Must come before the native start, because native() reads SRV_ID at each call. With
        // `version = 2` a service built with id 1 starts as 9; params that are no table leave it
        // at 1.
        if (!m_second_generation && p && p->get("version").number_or(0) == 2) {
            SRV_ID = 9;
            SRV_DISPLAY_NAME = "Google Play Services v2";
        }
        if (!native_yes(native("init_service"))) {
            m_log.error("platform_services_gps java init failed");
            return false;
        }
        const TablePtr table = m_deps.service_ids ? m_deps.service_ids() : nullptr;
        const Value gps = table ? table->get("gps") : Value();
        if (!gps.is_table()) {
            m_log.error("data.platform_services_ids for gps not found");
            return false;
        }
        m_ids = gps.as_table();
        m_queue.emplace(m_deps.clock);
        // Set only once the native start and the id table have both worked, so after a failure the
        // next role goes through the whole start again.
        inited = true;
    }
    start_role(role);
    return true;
}

void PlayGamesService::shutdown(const std::optional<std::string>& role) {
    if (inited && role) stop_role(*role);
    names.clear();
    // With this back to false, a later init starts the native side again.
    inited = false;
}

Value PlayGamesService::get_status() {
    const Value status = native("get_service_status");
    m_log.paranoid("get_status jni result: %s", status);
    // Only the number 1 becomes true; every other answer, 0 included, becomes nil and not false.
    return status == Value(1) ? Value(true) : Value();
}

int PlayGamesService::get_request_status(int rid) {
    const Value status = m_bridge->call("get_request_status", {rid});
    m_log.paranoid("get_request_status jni result: %s", status);
    // An answer that is no number reads as no_request, which is a final code and not a pending
    // one.
    return static_cast<int>(status.number_or(request_status::no_request));
}

void PlayGamesService::cancel_request(int rid) {
    // The queue does not exist before the first successful init. The contains test also makes a
    // repeated cancel do nothing, so delete_request goes out once per queued id.
    if (!m_queue || !m_queue->contains(rid)) return;
    m_queue->remove(rid);
    m_bridge->call("delete_request", {rid});
}

void PlayGamesService::do_signin() {
    // The registry polls at its next update and tells every role the status.
    last_ts.reset();
    native("do_signin");
}

void PlayGamesService::do_signout() {
    last_ts.reset();
    native("do_signout");
}

void PlayGamesService::unlock_achievement(const std::string& id) {
    const Table* ids = m_ids ? m_ids->get("achievements").if_table() : nullptr;
    // A missing table, an unknown id and a non-string entry all fail the one string test below.
    // The reference extends the life of the temporary, so gid stays valid to the end of the
    // function.
    const Value& gid = ids ? ids->get(id) : Value();
    if (!gid.is_string()) {
        m_log.error("gps achievement id missing for %s", id);
        return;
    }
    native("unlock_achievement", {gid});
    m_log.debug("Unlocked achievement %s (%s)", id, gid);
}

void PlayGamesService::show_achievements() { native("show_achievements"); }

// Reads leaderboards[level_idx][difficulty], for example [3][2]. A gap at any depth logs one error
// and yields nothing, and the callers then make no native call.
std::optional<std::string> PlayGamesService::board(int level_idx, int difficulty) {
    const Table* boards = m_ids ? m_ids->get("leaderboards").if_table() : nullptr;
    const Table* stage = boards ? boards->get(Key(level_idx)).if_table() : nullptr;
    const Value& id = stage ? stage->get(Key(difficulty)) : Value();
    if (!id.is_string()) {
        m_log.error("gps leaderboard id missing for level_idx: %s", level_idx);
        return std::nullopt;
    }
    return id.as_string();
}

void PlayGamesService::show_leaderboard(int level_idx, int difficulty) {
    if (const std::optional<std::string> b = board(level_idx, difficulty)) native("show_leaderboard", {*b});
}

void PlayGamesService::submit_score(int level_idx, int difficulty, double score) {
    const std::optional<std::string> b = board(level_idx, difficulty);
    if (!b) return;
    // The native side gets a whole number, 912.7 going out as 912, while the log line shows the
    // score as given.
    native("submit_score", {*b, std::floor(score)});
    m_log.debug("Submitted score to leaderboard:%s score:%s", *b, score);
}

std::optional<int> PlayGamesService::sync_slots() {
    m_log.debug("synchronizing all slots");
    TablePtr progress_list = Table::make();
    // Sent in slot order with an entry for empty slots too, so three empty slots give {-1, -1,
    // -1}.
    for (int i = 1; i <= Storage::slot_count; ++i) progress_list->push(Value(progress(m_deps.storage.load_slot(i))));
    const int rid = static_cast<int>(native("create_request_sync_slots", {Value(progress_list)}).number_or(-1));
    return queue(rid, "sync_slots", "error creating request to sync slots", [this](int status, int id) {
        const bool ok = status == request_status::success;
        if (ok) {
            // Stamped before the loop, because take_remote_slot below is given this time.
            m_sync_times->set("slots", std::floor(m_deps.wall_clock ? m_deps.wall_clock() : 0));
            for (int i = 1; i <= Storage::slot_count; ++i) {
                // Loaded afresh when the request ends, so a save made while it was under way takes
                // part in the comparison.
                const TablePtr local = m_deps.storage.load_slot(i);
                const Value text = native("get_cached_slot", {i});
                if (!text.is_string() || text.as_string().empty()) continue;
                const std::optional<TablePtr> remote = m_deps.storage.deserialize_table(text.as_string());
                // Both a text that does not read and one that yields a null table leave the local
                // slot as it is.
                if (!remote || !*remote) continue;
                // Strictly less: at equal progress the local slot stays. Without a local slot the
                // remote one is taken whatever its progress.
                if (!local || progress(local) < progress(*remote)) {
                    m_log.debug("remote slot %s is further along", i);
                    take_remote_slot(m_deps.storage, i, local, *remote, m_sync_times->get("slots").number_or(0), m_log);
                } else {
                    m_log.debug("local slot %s is further along", i);
                }
            }
        } else {
            m_sync_times->set("slots", false);
        }
        // Sent after success and failure alike, once the slots are settled, so a listener that
        // loads a slot sees the result of the sync.
        m_deps.bus.emit(SGN_PS_SYNC_SLOTS_FINISHED, Value("cloudsave"), Value(ok), Value(id), Value(status));
    });
}

std::optional<int> PlayGamesService::push_slot(int idx, bool overwrite) {
    const TablePtr slot = m_deps.storage.load_slot(idx);
    // An empty slot ends here, before any native call.
    if (!slot) return std::nullopt;
    const double p = progress(slot);
    const std::string text = m_deps.storage.serialize_table(slot);
    m_log.debug("pushing slot:%s progress:%s", idx, p);
    const int rid = static_cast<int>(
        native("create_request_push_slot", {idx, Storage::get_slot_name(idx), p, text, overwrite}).number_or(-1));
    // The slot index is kept on the record as `slot_idx`, 1-based as in the game.
    return queue_slot_request(rid, "push_slot", idx, SGN_PS_PUSH_SLOT_FINISHED);
}

// Needs no local slot, unlike push_slot, since it also runs in answer to a local deletion.
std::optional<int> PlayGamesService::delete_slot(int idx) {
    m_log.debug("deleting slot:%s", idx);
    const int rid = static_cast<int>(native("create_request_delete_slot", {idx}).number_or(-1));
    return queue_slot_request(rid, "delete_slot", idx, SGN_PS_DELETE_SLOT_FINISHED);
}

std::optional<std::string> PlayGamesService::get_identity() {
    const Value id = native("get_cloud_identity");
    // Only a non-string answer counts as no identity; an empty string is passed on.
    if (!id.is_string()) return std::nullopt;
    return id.as_string();
}

}  // namespace zq

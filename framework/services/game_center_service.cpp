/*
 * Connects the game's achievements and leaderboards to a GameKitLibrary obtained from an injected
 * loader. init loads the library and picks one section of the service id table; the other methods
 * translate the game's own ids through that section before calling the library. Most calls go
 * straight through, but achievement sync runs as a queued request whose callback stores the
 * outcome and emits a signal. The library is used only while inited is set and m_lib is present.
 */
#include "framework/services/game_center_service.hpp"

#include <cmath>

#include "framework/core/constants.hpp"

namespace zq {

GameCenterService::GameCenterService(std::function<std::unique_ptr<GameKitLibrary>()> load_library,
                                     CloudServiceDeps deps, Logger log)
    : LibraryCloudAdapter(std::move(deps), std::move(log)), m_load(std::move(load_library)) {
    can_be_paused = false;
    update_interval = 2;
    offers.status = true;
    offers.requests = true;
}

bool GameCenterService::init(const std::string& role, const Value& params) {
    if (!already_inited(role, m_log, false)) {
        // A setup that stops at any step leaves the service as it was: the next init tries again.
        std::unique_ptr<GameKitLibrary> lib = m_load ? m_load() : nullptr;
        // An empty loader and a loader that returns null end here alike.
        if (!lib) {
            m_log.error("Error loading zgamekit library");
            return false;
        }
        if (!lib->initialize()) {
            m_log.error("Error initializing zgamekit");
            return false;
        }
        const TablePtr table = m_deps.service_ids ? m_deps.service_ids() : nullptr;
        if (!table) {
            m_log.error("data.platform_services_ids missing");
            return false;
        }
        const Table* p = params.if_table();
        // Params that aren't a table, or that have no string "id", select the "gamecenter"
        // section.
        const std::string key(p ? p->get("id").string_or("gamecenter") : "gamecenter");
        const Value& section = table->get(key);
        if (!section.is_table()) {
            m_log.error("data.platform_services_ids for %s not found", key);
            return false;
        }
        // Members are assigned only from here on, after the last check that can fail; until then
        // the library belongs to the local pointer and is released on an early return.
        m_lib = std::move(lib);
        m_ids = section.as_table();
        m_queue.emplace(m_deps.clock);
        inited = true;
    }
    // Runs for an already initialized service too, so a further role starts without loading the
    // library again.
    start_role(role);
    return true;
}




void GameCenterService::unlock_achievement(const std::string& id) {
    if (!inited || !m_lib) {
        m_log.error("zgamekit not initialized");
        return;
    }
    const Table* ids = m_ids ? m_ids->get("achievements").if_table() : nullptr;
    // Without an achievements table this is an empty Value, which fails the string check below.
    // The const reference keeps the temporary alive to the end of the method.
    const Value& gid = ids ? ids->get(id) : Value();
    if (!gid.is_string()) {
        m_log.error("gkw achievement id missing for %s", id);
        return;
    }
    m_lib->ach_unlock(gid.as_string());
    m_log.debug("Unlocked achievement %s (%s)", id, gid);
}

std::optional<int> GameCenterService::sync_achievements() {
    // With no usable library the id is -1, which still goes through queue() along with the error
    // text, just as an id from the library does.
    const int rid = inited && m_lib ? m_lib->create_request_ach_sync() : -1;
    return queue(rid, "sync_achievements", "error creating request to sync achievements", [this](int status, int id) {
        const bool ok = status == request_status::success;
        // Success stores the wall time rounded down to a whole number; failure overwrites any
        // earlier time with false.
        if (ok) m_sync_times->set("achievements", std::floor(wall()));
        else m_sync_times->set("achievements", false);
        m_deps.bus.emit(SGN_PS_SYNC_ACHIEVEMENTS_FINISHED, Value("achievements"), Value(ok), Value(id));
    });
}

std::vector<std::string> GameCenterService::list_achievements() {
    std::vector<std::string> out;
    const std::optional<std::string> cached = inited && m_lib ? m_lib->ach_get_cached() : std::nullopt;
    // Without the check for empty text, the loop below would return one empty id.
    if (!cached || cached->empty()) return out;
    for (std::size_t start = 0;;) {
        const std::size_t comma = cached->find(',', start);
        // For the last item comma is npos, so the count is huge and substr stops at the end of the
        // text. Empty items are kept: "a,,b" gives "a", "", "b".
        out.push_back(cached->substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

void GameCenterService::reset_achievements() {
    if (!inited || !m_lib) {
        m_log.error("zgamekit not initialized");
        return;
    }
    m_lib->ach_reset_all();
    m_log.debug("reset all achievements");
}

void GameCenterService::show_achievements() {
    if (inited && m_lib) m_lib->ach_show();
}

// Looks up the board id in two steps, by level and then by difficulty: level 3 with difficulty 2
// reads entry 2 of leaderboards entry 3. A missing table at either step ends in the same logged
// error and nullopt, as does a call before init has set m_ids.
std::optional<std::string> GameCenterService::board(int level_idx, int difficulty) {
    const Table* boards = m_ids ? m_ids->get("leaderboards").if_table() : nullptr;
    const Table* stage = boards ? boards->get(Key(level_idx)).if_table() : nullptr;
    const Value& id = stage ? stage->get(Key(difficulty)) : Value();
    if (!id.is_string()) {
        m_log.error("gkw leaderboard id missing for level_idx: %s", level_idx);
        return std::nullopt;
    }
    return id.as_string();
}

void GameCenterService::show_leaderboard(int level_idx, int difficulty) {
    const std::optional<std::string> b = board(level_idx, difficulty);
    // The lookup comes first, so a missing id is logged even when the library isn't ready.
    if (b && inited && m_lib) m_lib->lb_show_board(*b);
}

void GameCenterService::submit_score(int level_idx, int difficulty, double score) {
    const std::optional<std::string> b = board(level_idx, difficulty);
    if (!b || !inited || !m_lib) return;
    // The library takes whole scores: 1234.9 is sent as 1234. floor rounds downwards, so -0.5
    // becomes -1 where the cast alone would give 0. The floored score has to fit an int.
    m_lib->lb_submit_score(*b, static_cast<int>(std::floor(score)));
    m_log.debug("Submitted score to leaderboard:%s score:%s", *b, score);
}

}  // namespace zq

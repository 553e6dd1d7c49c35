#pragma once
// The Game Center adapter ("platform_services_gamecenter"): the roles
// "achievements" (unlock, list, reset, the service's own screen) and
// "leaderboards" (an endless run's score at defeat) over the native game
// kit library's functions. No build of this program configures it; it is
// tested over a scripted library.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/services/cloud_adapter.hpp"

namespace zq {

/// The native game kit library's functions.
class GameKitLibrary {
public:
    virtual ~GameKitLibrary() = default;
    virtual bool initialize() = 0;
    virtual void shutdown() = 0;
    virtual int get_request_status(int rid) = 0;
    virtual void delete_request(int rid) = 0;
    virtual bool ach_unlock(const std::string& id) = 0;
    virtual bool ach_reset_all() = 0;
    /// Achievement ids the last sync cached, comma separated; none for null.
    virtual std::optional<std::string> ach_get_cached() = 0;
    virtual int create_request_ach_sync() = 0;
    virtual void ach_show() = 0;
    virtual void lb_submit_score(const std::string& board, int score) = 0;
    virtual void lb_show_board(const std::string& board) = 0;
};

class GameCenterService final : public LibraryCloudAdapter<GameKitLibrary> {
public:
    /// `load_library` gives the library, or none when it cannot be loaded.
    GameCenterService(std::function<std::unique_ptr<GameKitLibrary>()> load_library, CloudServiceDeps deps, Logger log);

    bool init(const std::string& role, const Value& params) override;
    Value get_status() override { return inited; }

    void do_signin() {}
    void do_signout() {}
    void unlock_achievement(const std::string& id);
    std::optional<int> sync_achievements();
    std::vector<std::string> list_achievements();
    void reset_achievements();
    void show_achievements();
    void show_leaderboard(int level_idx, int difficulty);
    void submit_score(int level_idx, int difficulty, double score);
    /// `achievements`: wall-clock seconds of the last sync, false after a failed one.
    const Table& get_sync_status() const { return *m_sync_times; }

private:
    void on_achievement(const std::string& id) override { unlock_achievement(id); }
    void on_endless_defeat(int level_idx, int difficulty, double score) override {
        submit_score(level_idx, difficulty, score);
    }
    std::optional<std::string> board(int level_idx, int difficulty);

    std::function<std::unique_ptr<GameKitLibrary>()> m_load;
    TablePtr m_ids;
};

}  // namespace zq

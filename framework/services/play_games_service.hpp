#pragma once
// The Play Games adapter ("platform_services_gps"): one service for the
// roles "achievements" (unlocks what the achievements engine grants),
// "cloudsave" (pushes a slot saved with the sync flag, deletes a deleted
// one, and a three-slot sync that takes a remote slot only when it is
// further along) and "leaderboards" (an endless run's score at defeat). It
// talks to the native side through the bridge; on a machine without it
// the program files the absent service instead (one log line).

#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/services/cloud_adapter.hpp"
#include "framework/services/native_side.hpp"

namespace zq {

class PlayGamesService final : public CloudAdapter {
public:
    /// `second_generation`: the module "platform_services_gps2", fixed to service 9.
    PlayGamesService(NativeBridge& bridge, CloudServiceDeps deps, Logger log, bool second_generation = false);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override;
    int get_request_status(int rid) override;
    void cancel_request(int rid) override;

    bool no_signin() const { return false; }
    void do_signin();
    void do_signout();
    void unlock_achievement(const std::string& id);
    void show_achievements();
    void show_leaderboard(int level_idx, int difficulty);
    void submit_score(int level_idx, int difficulty, double score);
    /// `slots`: wall-clock seconds of the last sync, false after a failed one, absent before the first.
    const Table& get_sync_status() const { return *m_sync_times; }
    std::optional<int> sync_slots();
    std::optional<int> push_slot(int idx, bool overwrite = false);
    std::optional<int> delete_slot(int idx);
    std::optional<std::string> get_identity();

private:
    void on_achievement(const std::string& id) override { unlock_achievement(id); }
    void on_slot_saved(int idx) override { push_slot(idx); }
    void on_slot_deleted(int idx) override { delete_slot(idx); }
    void on_endless_defeat(int level_idx, int difficulty, double score) override {
        submit_score(level_idx, difficulty, score);
    }
    Value native(std::string_view op, std::vector<Value> args = {});
    std::optional<std::string> board(int level_idx, int difficulty);

    NativeBridge* m_bridge;
    bool m_second_generation;
    TablePtr m_ids;
};

}  // namespace zq

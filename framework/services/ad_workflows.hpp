#pragma once
// The ad workflows (platform_services_fullads, role "fullads"): remotely
// configured offers of a video ad per context of the game, each with
// conditions over the running level, the player's history and the ad
// providers' readiness, and a reward drawn from its list; the history
// counters live in the global save's `fullads` record; remote factors
// scale the gems a level pays per game mode.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/random.hpp"
#include "framework/services/client_setup.hpp"
#include "framework/services/platform_service.hpp"
#include "framework/services/rewarded_video.hpp"

namespace zq {

/// What the conditions read of the running level; none between levels.
struct FullAdsLevel {
    std::optional<double> wave_group_number{}, restart_count{}, defeat_count{}, gems_collected{};
    bool restarted = false;
};

struct FullAdsSetup {
    Random* rng = nullptr;                                         ///< chance and the reward draw
    std::function<VideoAdProvider*()> ads = [] { return nullptr; };  ///< the role "ads"
    /// The role "analytics": logs an event; none when the role is absent.
    std::function<void(const std::string& name, const std::string& key, const std::string& value)> log_event{};
    std::function<std::optional<FullAdsLevel>()> level = [] { return std::nullopt; };
    std::function<TablePtr()> active_slot = [] { return TablePtr(); };
    TablePtr game_settings{};  ///< patched: gems_factor_per_mode (and the original kept)
    /// Shows the workflow's view (`view` id) in the active item; false when
    /// there is no active item or no such view (the service logs why).
    std::function<bool(const std::string& view, const Value& workflow, const std::string& phase)> show_view{};
};

class AdWorkflowsService final : public PlatformService {
public:
    using Check = std::function<bool(const Value& wf, const Value& arg)>;

    AdWorkflowsService(ClientServiceSetup setup, FullAdsSetup ads);
    ~AdWorkflowsService() override;

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }

    Value d_get(const std::string& key, const Value& fallback = Value()) const;
    void d_set(const std::string& key, const Value& value);
    void d_inc(const std::string& key, double amount = 1);

    bool eval_conditions(const Value& wf, const Value& conditions, bool as_or);
    /// The offered copies of the context's workflows; none without a list.
    std::optional<std::vector<Value>> get_workflows(const std::string& context);
    /// The context's records as configured; nil when none.
    Value get_all_workflows(const std::string& context) const;
    void play_ad(const Value& workflow);
    /// `after` stands for the caller's `callbacks.after`.
    void do_fullads_workflow(const Value& workflow, const std::string& phase, const std::function<void()>& after = {});
    void update_gem_factors();

    std::map<std::string, Check> condition_checks;

private:
    void add_checks();
    std::string id_of(const Value& wf) const;
    void show(const Value& workflow, const std::string& phase);

    ClientServiceSetup m_s;
    FullAdsSetup m_f;
    std::vector<Subscription> m_subs;
};

}  // namespace zq

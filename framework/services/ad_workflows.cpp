/*
 * Chooses which ad workflows to offer in a context from the remote config and carries one through
 * its preview, ad and reward phases. get_workflows filters by the named checks that the
 * constructor registers and draws a reward; the presence of `rewards` on the result later decides
 * the ad type and whether a view is shown. The checks compare play counters and show times in the
 * `fullads` table of the global save, which the bus handlers subscribed in init keep up to date.
 * Gem factors in the game settings are rescaled from remote config separately.
 */
#include "framework/services/ad_workflows.hpp"

namespace zq {

namespace {

// Without a generator the draw is 0: a `chance` check with a limit of 0 or more then passes, and
// the reward draw takes the first item whose chance is positive.
double random01(Random* rng) { return rng ? rng->real() : 0; }

}  // namespace

AdWorkflowsService::AdWorkflowsService(ClientServiceSetup setup, FullAdsSetup ads)
    : m_s(std::move(setup)), m_f(std::move(ads)) {
    can_be_paused = true;
    update_interval = 0.25;
    offers.status = true;
    // The registered checks capture `this`, so the service has to stay at the same address for as
    // long as they can be called.
    add_checks();
}

AdWorkflowsService::~AdWorkflowsService() = default;

bool AdWorkflowsService::init(const std::string& role, const Value&) {
    // The config check runs once until shutdown. The subscriptions below have their own guard, so
    // a first call under another role does not keep a later `fullads` call from subscribing, and
    // repeated `fullads` calls do not count a defeat twice.
    if (!inited) {
        if (m_s.remote("fullads_workflows").is_nil()) {
            m_s.log.error("fullads_workflows not defined in remote_config");
            return false;
        }
        if (!m_s.remote("fullads_gems_factors_per_mode").is_nil()) update_gem_factors();
        inited = true;
    }
    if (role == "fullads" && m_subs.empty()) {
        m_subs.push_back(m_s.bus.subscribe("game-defeat", [this](std::span<const Value>) { d_inc("defeats_count"); }));
        m_subs.push_back(m_s.bus.subscribe("game-victory", [this](std::span<const Value>) { d_inc("victories_count"); }));
        m_subs.push_back(m_s.bus.subscribe(std::string(SGN_FULLADS_WORKFLOW_ICON_TOUCHED), [this](std::span<const Value> a) {
            // This signal carries the workflow's id as a string, while the rewards signal below
            // carries the workflow itself. The totals at the touch are stored as marks: with 3
            // victories and 2 defeats the marks are 3 and 5, and the since-shown checks subtract
            // them from later totals.
            if (a.empty() || !a[0].is_string()) return;
            const double v = d_get("victories_count", 0).number_or(0);
            const double d = d_get("defeats_count", 0).number_or(0);
            d_set("victories_count_when_shown_for_" + a[0].as_string(), v);
            d_set("plays_count_when_shown_for_" + a[0].as_string(), v + d);
        }));
        m_subs.push_back(m_s.bus.subscribe(std::string(SGN_FULLADS_REWARDS_SHOWN), [this](std::span<const Value> a) {
            if (a.size() < 2 || a[1] != Value("reward")) return;
            d_set("last_show_time_for_" + id_of(a[0]), static_cast<double>(m_s.wall_clock()));
        }));
        m_subs.push_back(m_s.bus.subscribe(std::string(SGN_REMOTE_CONFIG_UPDATED),
                                           [this](std::span<const Value>) { update_gem_factors(); }));
    }
    note_role(role);
    return true;
}

void AdWorkflowsService::shutdown(const std::optional<std::string>&) {
    // Emptying the list and clearing `inited` together let a later init check the config and
    // subscribe afresh.
    m_subs.clear();
    names.clear();
    inited = false;
}

// Falls back when the save, its `fullads` table or the key is absent; reading never creates the
// table.
Value AdWorkflowsService::d_get(const std::string& key, const Value& fallback) const {
    const TablePtr g = m_s.load_global();
    const Table* f = g ? g->get("fullads").if_table() : nullptr;
    const Value& v = f ? f->get(key) : Value();
    return v.is_nil() ? fallback : v;
}

// Creates the `fullads` table on first use and saves the global data on every write. With no
// global data loaded the write is dropped.
void AdWorkflowsService::d_set(const std::string& key, const Value& value) {
    TablePtr g = m_s.load_global();
    if (!g) return;
    if (!g->get("fullads").is_table()) g->set("fullads", Table::make());
    g->get("fullads").if_table()->set(key, value);
    m_s.save_global(g);
}

void AdWorkflowsService::d_inc(const std::string& key, double amount) {
    d_set(key, d_get(key, 0).number_or(0) + amount);
}

std::string AdWorkflowsService::id_of(const Value& wf) const {
    const Table* t = wf.if_table();
    const std::string* id = t ? t->get("id").if_string() : nullptr;
    return id ? *id : std::string();
}

// Combines a table of check name to argument with AND, or with OR when `as_or` is set. The result
// starts at the value an empty set has, true for AND and false for OR, and a missing or non-table
// argument gives the same. The AND and OR checks call back into this, so conditions can nest to
// any depth.
bool AdWorkflowsService::eval_conditions(const Value& wf, const Value& conditions, bool as_or) {
    const Table* t = conditions.if_table();
    if (!t) return !as_or;
    bool result = !as_or;
    bool decided = false;
    t->for_each([&](const Key& k, const Value& arg) {
        // The callback cannot leave the loop, so once the outcome is settled the remaining entries
        // are passed over without running their checks.
        if (decided) return;
        const std::string check = k.is_string() ? k.string() : std::string();
        const auto it = condition_checks.find(check);
        // An unknown name is logged and has no say in the result: an AND made up only of unknown
        // names stays true, an OR stays false.
        if (it == condition_checks.end()) {
            m_s.log.warning("wf %s condition check named %s not defined", id_of(wf), check);
            return;
        }
        // The argument "any" passes without calling the check, though the name must still be
        // registered.
        const bool pass = arg == Value("any") || it->second(wf, arg);
        if (as_or && pass) {
            result = decided = true;
        } else if (!as_or && !pass) {
            result = false;
            decided = true;
        }
    });
    return result;
}

void AdWorkflowsService::add_checks() {
    auto num = [](const Value& v) { return v.number_or(0); };
    auto& c = condition_checks;
    c["AND"] = [this](const Value& wf, const Value& arg) {
        if (!arg.is_table()) {
            m_s.log.error("Error evaluating AND condition for %s. Argument %s is not a table", id_of(wf), arg);
            return false;
        }
        return eval_conditions(wf, arg, false);
    };
    c["OR"] = [this](const Value& wf, const Value& arg) {
        if (!arg.is_table()) {
            m_s.log.error("Error evaluating OR condition for %s. Argument %s is not a table", id_of(wf), arg);
            return false;
        }
        return eval_conditions(wf, arg, true);
    };
    c["disabled"] = [](const Value&, const Value& arg) { return arg == Value(false); };
    c["chance"] = [this, num](const Value&, const Value& arg) { return random01(m_f.rng) <= num(arg); };
    // Builds a check for one ad style that compares availability with the wanted boolean. With no
    // ad provider object the ads count as unavailable, so only an argument of false passes.
    auto available = [this](std::string_view style_text) {
        return [this, style = std::string(style_text)](const Value&, const Value& arg) {
            VideoAdProvider* ads = m_f.ads();
            const bool has = ads && ads->get_provider_with_video_ad(style).has_value();
            return ads ? Value(has) == arg : arg == Value(false);
        };
    };
    c["interstitial_ads_available"] = available(AD_TYPE_INTERSTITIAL);
    c["rewarded_ads_available"] = available(AD_TYPE_REWARDED);
    c["player_reached_level"] = [this](const Value&, const Value& arg) {
        const TablePtr slot = m_f.active_slot();
        const Table* levels = slot ? slot->get("levels").if_table() : nullptr;
        return levels && arg.is_number() && !levels->get(Key(arg.as_number())).is_nil();
    };
    // Passes once at least `arg` games have ended since the icon was touched: a mark of 5 and an
    // argument of 3 need 8 plays. Without a mark it fails, so a workflow using it is held back
    // until its first touch.
    c["player_played_levels_since_shown"] = [this, num](const Value& wf, const Value& arg) {
        const Value mark = d_get("plays_count_when_shown_for_" + id_of(wf));
        if (!mark.is_number()) return false;
        const double plays = d_get("defeats_count", 0).number_or(0) + d_get("victories_count", 0).number_or(0);
        return num(arg) <= plays - mark.as_number();
    };
    c["player_victories_since_shown"] = [this, num](const Value& wf, const Value& arg) {
        const Value mark = d_get("victories_count_when_shown_for_" + id_of(wf));
        if (!mark.is_number()) return false;
        return num(arg) <= d_get("victories_count", 0).number_or(0) - mark.as_number();
    };
    // Unlike the two checks above, a workflow with no recorded time passes here. The comparison is
    // strict, so exactly `arg` seconds is not yet enough.
    c["seconds_passed_since_shown"] = [this, num](const Value& wf, const Value& arg) {
        const Value last = d_get("last_show_time_for_" + id_of(wf));
        return !last.is_number() || static_cast<double>(m_s.wall_clock()) - last.as_number() > num(arg);
    };
    // Gives -1 when there is no level or the field is unset, which keeps the `gt` checks false for
    // limits of 0 and up and the `eq` checks from matching a real count of 0.
    auto level_value = [this](std::optional<double> FullAdsLevel::*field) {
        const std::optional<FullAdsLevel> l = m_f.level();
        return l && (*l.*field) ? *(*l.*field) : -1.0;
    };
    c["game_in_wave"] = [this, num](const Value&, const Value& arg) {
        const std::optional<FullAdsLevel> l = m_f.level();
        return l && l->wave_group_number && *l->wave_group_number == num(arg);
    };
    // Having no level counts as not restarted, so an argument of false passes outside a game.
    c["game_was_restarted"] = [this](const Value&, const Value& arg) {
        const std::optional<FullAdsLevel> l = m_f.level();
        return Value(l && l->restarted) == arg;
    };
    c["game_was_restarted_eq_times"] = [level_value, num](const Value&, const Value& arg) {
        return level_value(&FullAdsLevel::restart_count) == num(arg);
    };
    c["game_was_restarted_gt_times"] = [level_value, num](const Value&, const Value& arg) {
        return level_value(&FullAdsLevel::restart_count) > num(arg);
    };
    c["game_defeats_eq"] = [level_value, num](const Value&, const Value& arg) {
        return level_value(&FullAdsLevel::defeat_count) == num(arg);
    };
    c["game_defeats_gt"] = [level_value, num](const Value&, const Value& arg) {
        return level_value(&FullAdsLevel::defeat_count) > num(arg);
    };
    c["gems_collected_in_game_gt"] = [level_value, num](const Value&, const Value& arg) {
        return level_value(&FullAdsLevel::gems_collected) > num(arg);
    };
}

Value AdWorkflowsService::get_all_workflows(const std::string& context) const {
    const Value all = m_s.remote("fullads_workflows");
    const Table* t = all.if_table();
    return t ? t->get(context) : Value();
}

// Returns nullopt when the config or the context's list is missing, but an empty vector when the
// list exists and no workflow qualifies. The results are copies, so adding a reward leaves the
// configured workflow unchanged.
std::optional<std::vector<Value>> AdWorkflowsService::get_workflows(const std::string& context) {
    if (m_s.remote("fullads_workflows").is_nil()) {
        m_s.log.error("no workflows defined in remote config");
        return std::nullopt;
    }
    const Value list = get_all_workflows(context);
    const Table* wfs = list.if_table();
    if (!wfs) return std::nullopt;
    std::vector<Value> out;
    for (const Value& wf : wfs->array()) {
        const Table* w = wf.if_table();
        if (!w) continue;
        const bool offered = w->get("debug_skip_conditions") == Value(true) || w->get("conditions").is_nil() ||
                             eval_conditions(wf, w->get("conditions"), false);
        if (!offered) continue;
        TablePtr copy = w->deep_copy();
        copy->set("conditions", Value());
        copy->set("rewards_list", w->get("rewards_list"));  // the configured list itself
        if (const Table* rl = w->get("rewards_list").if_table()) {
            // One draw serves the whole list, with each item owning a slice as wide as its chance.
            // For chances 0.25 and 0.75 a draw of 0.6 misses [0, 0.25) and falls in [0.25, 1),
            // taking the second. When the chances add up to less than 1, a draw beyond their sum
            // picks nothing.
            const double r = random01(m_f.rng);
            double sum = 0;
            for (const Value& item : rl->array()) {
                const Table* it = item.if_table();
                const double chance = it ? it->get("chance").number_or(0) : 0;
                if (it && sum <= r && r < sum + chance) {
                    TablePtr reward = it->deep_copy();
                    if (const double* m = it->get("gems_multiplier").if_number()) {
                        const std::optional<FullAdsLevel> l = m_f.level();
                        // The multiplier gives the bonus and the total adds what was already
                        // collected: 40 gems with a multiplier of 2 give `gems` 80 and
                        // `total_gems` 120.
                        const double g = l && l->gems_collected ? *l->gems_collected : 0;
                        reward->set("gems", g * *m);
                        reward->set("total_gems", g * (*m + 1));
                    }
                    copy->set("rewards", reward);
                    break;
                }
                sum += chance;
            }
        }
        out.emplace_back(std::move(copy));
    }
    return out;
}

// Success returns early after the progress signal. No ad provider object, no provider with an ad
// and a failed show all end at the error message below.
void AdWorkflowsService::play_ad(const Value& workflow) {
    const Table* w = workflow.if_table();
    const std::string style(w && w->has("rewards") ? AD_TYPE_REWARDED : AD_TYPE_INTERSTITIAL);
    if (VideoAdProvider* ads = m_f.ads()) {
        if (const std::optional<std::string> provider = ads->get_provider_with_video_ad(style)) {
            if (m_f.log_event) m_f.log_event("zq_fullads_play_ad", "workflow", id_of(workflow));
            if (ads->show_video_ad(*provider, workflow, style)) {
                m_s.bus.emit(SGN_SHOP_SHOW_IAP_PROGRESS);
                return;
            }
            m_s.log.error("show_video_ad failed for style %s", style);
        } else {
            m_s.log.info("No provider with ads for style %s. Caching again...", style);
            // Nothing is retried in this call; the request only asks for ads to be cached again.
            ads->cache_video_ad(std::nullopt);
        }
    }
    m_s.bus.emit(SGN_SHOP_SHOW_MESSAGE, "reward_error");
    m_s.log.info("Error tying to play video ad for workflow %s", id_of(workflow));
}

// Logs the phase, then acts on "preview" and "reward" alone. A workflow without `rewards` has no
// view in either phase: its preview goes straight to the ad, and its reward phase just calls
// `after`. When a view is shown, `after` is not called here.
void AdWorkflowsService::do_fullads_workflow(const Value& workflow, const std::string& phase,
                                             const std::function<void()>& after) {
    if (m_f.log_event) m_f.log_event("zq_fullads_" + phase, "workflow", id_of(workflow));
    const Table* w = workflow.if_table();
    const bool rewarded = w && w->has("rewards");
    if (phase == "preview") {
        if ((w && w->get("skip_preview").truthy()) || !rewarded) play_ad(workflow);
        else show(workflow, phase);
    } else if (phase == "reward") {
        if ((w && w->get("skip_rewards").truthy()) || !rewarded) {
            if (after) after();
        } else {
            show(workflow, phase);
        }
    }
}

void AdWorkflowsService::show(const Value& workflow, const std::string& phase) {
    const Table* w = workflow.if_table();
    const std::string* v = w ? w->get("view").if_string() : nullptr;
    const std::string view = v ? *v : "fullads_rewards_view";
    if (!m_f.show_view || !m_f.show_view(view, workflow, phase))
        m_s.log.info("could not find view %s to show fullads workflow %s", view, id_of(workflow));
}

// Sets each mode's gem factor to its original value times the remote one. When the remote table or
// the game settings are missing, the current factors stay as they are.
void AdWorkflowsService::update_gem_factors() {
    const Value remote = m_s.remote("fullads_gems_factors_per_mode");
    const Table* factors = remote.if_table();
    Table* gs = m_f.game_settings.get();
    if (!factors || !gs) return;
    // The original factors are copied aside once and serve as the base from then on, so repeated
    // updates do not compound: a base of 2 with a remote factor of 1.5 gives 3 every time, not 4.5
    // on the second update.
    if (!gs->get("gems_factor_per_mode_original").is_table()) {
        const Value base = gs->get("gems_factor_per_mode");
        gs->set("gems_factor_per_mode_original", base.is_table() ? base.deep_copy() : Value(Table::make()));
    }
    const Table& base = *gs->get("gems_factor_per_mode_original").if_table();
    TablePtr patched = Table::make();
    // Indices start at 1, and a missing or non-number entry on either side counts as 1. The new
    // list is as long as the remote one.
    for (std::size_t i = 1; i <= factors->length(); ++i)
        patched->push(factors->at(i).number_or(1) * base.at(i).number_or(1));
    gs->set("gems_factor_per_mode", patched);
}

}  // namespace zq

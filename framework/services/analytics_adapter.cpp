/*
 * Turns signals from the game's bus into native analytics events. `init` sets crash collection,
 * starts the native service, works out the install source and then subscribes. The handlers build
 * key and value pairs and pass them to `log_event_table_multiparam`, which adds the install source
 * and makes the native call. Results of the consent dialogs arrive over the same bus and end in
 * `set_consent`. `shutdown` drops the subscriptions, after which no signal is logged.
 */
#include "framework/services/analytics_adapter.hpp"

#include <cmath>
#include <cstdio>

#include "framework/core/constants.hpp"
#include "framework/services/native_request_service.hpp"  // native_yes

namespace zq {

namespace {

struct InstallerName {
    std::string_view package, source;
};
constexpr InstallerName k_installers[] = {
    {"com.amazon.venezia", "amazon"},
    {"com.android.packageinstaller", "manual_install"},
    {"com.android.vending", "store"},
    {"com.google.android.packageinstaller", "manual_install"},
    {"com.huawei.appmarket", "huawei"},
    {"com.sec.android.app.samsungapps", "samsung"},
};

// Parts must not be empty, because the comma is decided by whether any output exists yet. The
// callers pass numbers or texts holding a colon, so this holds.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

// The stage events and their parameter groups: R the stage, G gems, L lives,
// O gold, T the selections, W the wave, A the age class, U the upgrade trees.
struct StageEvent {
    std::string_view signal, event, groups;
};
// The order of the letters is the order of the parameters. `stage_pairs` finds a row by its event
// name, so these names must stay unique.
constexpr StageEvent k_stage_events[] = {
    {"game-start", "zq_game_init", "RGTA"},       {"game-defeat", "zq_game_defeat", "RLOTWAU"},
    {"game-victory", "zq_game_win", "RGLOTAU"},   {"game-restart", "zq_game_restart", "RLOTWAU"},
    {"game-quit", "zq_game_quit", "RLOTWAU"},
};

}  // namespace

// Matches the whole package name: "com.android.vending" gives "store", a package not in the table
// is returned as it is, and a missing or empty one gives "unknown".
std::string install_source_of(const std::optional<std::string>& package) {
    if (!package || package->empty()) return "unknown";
    for (const InstallerName& i : k_installers)
        if (i.package == *package) return std::string(i.source);
    return *package;
}

AnalyticsAdapter::AnalyticsAdapter(AnalyticsAdapterSetup setup) : m_setup(std::move(setup)) {
    SRV_ID = k_srv_id;
    SRV_DISPLAY_NAME = "Firebase Analytics";
    can_be_paused = true;
    update_interval = 3;
}

// Adds the service id to the call. The crash and installer calls go to the bridge directly,
// without it.
Value AnalyticsAdapter::native(std::string_view op, std::vector<Value> args) {
    return native_call(m_setup.bridge, SRV_ID, op, std::move(args));
}

bool AnalyticsAdapter::init(const std::string& role, const Value& params) {
    // Returning early keeps a second `init` from subscribing again, which would log each signal
    // twice.
    if (already_inited(role, m_setup.log)) return true;
    const Table* p = params.if_table();
    // Only an exact `true` turns this off; missing params or another value leave collection on. It
    // comes before the native start, so crash collection is set even if that start fails.
    if (!(p && p->get("disable_crashlytics") == Value(true))) set_crash_collection(true);
    if (!native_yes(native("init_service"))) {
        m_setup.log.error("%s native init failed", role);
        return false;
    }
    // Cleared so that a value from an earlier start cannot linger. On a platform other than the
    // two below it stays empty, and events then carry no `install_source`.
    m_install_source.reset();
    if (m_setup.platform == "ios") {
        m_install_source = "store";
    } else if (m_setup.platform == "android") {
        const Value package = m_setup.bridge.call("get_installer_package");
        // An answer that is not a string counts as no installer, so the source becomes "unknown".
        const std::optional<std::string> installer =
            package.is_string() ? std::optional<std::string>(package.as_string()) : std::nullopt;
        m_install_source = install_source_of(installer);
        m_setup.log.info("install_source: %s (installer package: %s)", *m_install_source, installer.value_or("nil"));
    }
    subscribe();
    return mark_started(role);
}

void AnalyticsAdapter::subscribe() {
    auto on = [this](std::string_view signal, std::function<void(std::span<const Value>)> f) {
        m_setup.log.debug("registering signal %s", signal);
        // The handlers capture `this`, so the subscriptions are kept in a member that `shutdown`
        // can clear.
        m_subs.push_back(m_setup.bus.subscribe(std::string(signal), std::move(f)));
    };
    // A signal may carry fewer arguments than a handler reads; the missing ones become nil instead
    // of an access past the end.
    const auto arg = [](std::span<const Value> a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    on("got-achievement", [this, arg](std::span<const Value> a) {
        log_event_table_multiparam("zq_got_achievement", {{"id", event_text(arg(a, 0))}});
    });
    on(SGN_PS_NEWS_URL_CLICKED, [this, arg](std::span<const Value> a) {
        log_event_table_multiparam("zq_news_clicked", {{"url", event_text(arg(a, 0))}});
    });
    on(SGN_PS_AD_SHOW_VIDEO_FINISHED, [this, arg](std::span<const Value> a) {
        // Videos that failed are not logged.
        if (!arg(a, 1).truthy()) return;
        log_event_table_multiparam("zq_ad_rewarded", {{"shown_in_game", m_setup.in_stage() ? "true" : "false"}});
    });
    for (const StageEvent& e : k_stage_events)
        on(e.signal, [this, event = std::string(e.event)](auto) {
            // The stage is read when the signal fires, not when the handler is registered.
            log_event_table_multiparam(event, stage_pairs(event));
        });
    on("debug-event", [this, arg](std::span<const Value> a) {
        EventPairs pairs;
        // With an empty first argument the event still goes out, just without this pair.
        if (const std::string first = event_text(arg(a, 0)); !first.empty()) pairs.emplace_back(first, event_text(arg(a, 1)));
        log_event_table_multiparam("debug_event", std::move(pairs));
    });
    on("http-client-error", [this, arg](std::span<const Value> a) {
        // The first argument becomes part of the event name, so each distinct value makes a
        // separate event.
        log_event_table_multiparam("http_client_error_" + event_text(arg(a, 0)), {{"url", event_text(arg(a, 1))},
                                                                               {"code", event_text(arg(a, 2))},
                                                                               {"data", event_text(arg(a, 3))}});
    });
    // The three signals share one layout: success, status and mode at positions 1 to 3. A missing
    // status becomes -1, which counts as no consent.
    for (const std::string_view signal : {SGN_PS_SYNC_CONSENT_STATUS_FINISHED, SGN_PS_SHOW_CONSENT_FORM_FINISHED,
                                          SGN_PS_SHOW_CONSENT_OPTIONS_FINISHED})
        on(signal, [this, arg](std::span<const Value> a) {
            set_consent_from_cmp(arg(a, 1).truthy(), static_cast<int>(arg(a, 2).number_or(-1)), event_text(arg(a, 3)));
        });
}

EventPairs AnalyticsAdapter::stage_pairs(const std::string& event) const {
    std::string_view groups;
    for (const StageEvent& e : k_stage_events)
        if (e.event == event) groups = e.groups;
    // With no stage source or no running stage the defaults are used, so the event keeps its
    // parameters instead of being dropped.
    const StageFacts s = (m_setup.stage ? m_setup.stage() : std::nullopt).value_or(StageFacts{});
    const auto nth = [](const std::vector<std::string>& l, std::size_t i) { return i < l.size() ? l[i] : ""; };
    EventPairs out;
    for (const char g : groups) {
        switch (g) {
            case 'R':
                out.emplace_back("level_idx", s.level_idx);
                out.emplace_back("level_mode", s.level_mode);
                out.emplace_back("level_difficulty", s.level_difficulty);
                break;
            case 'G': out.emplace_back("gems", s.gems_collected); break;
            case 'L': out.emplace_back("lives", s.lives); break;
            case 'O': out.emplace_back("gold", s.player_gold); break;
            case 'W': out.emplace_back("wave", s.wave_group_number); break;
            case 'A': out.emplace_back("age", m_setup.is_underage() ? "underage" : "overage"); break;
            case 'T':
                // The numbers of keys are fixed, and unfilled places get an empty text: a team of
                // two still sends `hero_3` and `hero_4`.
                for (std::size_t i = 0; i < 4; ++i) out.emplace_back("hero_" + std::to_string(i + 1), nth(s.team, i));
                for (std::size_t i = 0; i < 5; ++i)
                    out.emplace_back("tower_" + std::to_string(i + 1), nth(s.towers, i));
                for (std::size_t i = 0; i < 3; ++i) out.emplace_back("item_" + std::to_string(i + 1), nth(s.items, i));
                break;
            case 'U': {
                const UpgradeTreeSource& u = m_setup.upgrades;
                // This leaves only the switch, so the event is sent without the three tree
                // parameters.
                if (!u.offered()) break;
                std::vector<std::string> towers, heroes, spells;
                for (const std::string& tree : u.tower_trees()) towers.push_back(std::to_string(u.bitfield(tree)));
                for (std::size_t i = 0; i < s.team.size(); ++i) {
                    // Experience is matched to the team by index, and a shorter list counts as 0.
                    // The fraction is cut: bitfield 5 with 120.7 gives "5:120".
                    const double xp = i < s.team_xp.size() ? s.team_xp[i] : 0;
                    heroes.push_back(std::to_string(u.bitfield(s.team[i])) + ":" +
                                     std::to_string(static_cast<long long>(std::floor(xp))));
                }
                for (std::size_t i = 0; i < s.powers.size(); ++i) {
                    const double xp = i < s.powers_xp.size() ? s.powers_xp[i] : 0;
                    // A spell also carries its name in front, while its tree is looked up with the
                    // "power_" prefix.
                    spells.push_back(s.powers[i] + ":" + std::to_string(u.bitfield("power_" + s.powers[i])) + ":" +
                                     std::to_string(static_cast<long long>(std::floor(xp))));
                }
                out.emplace_back("tower_upgrade_trees", joined(towers));
                out.emplace_back("hero_upgrade_trees", joined(heroes));
                out.emplace_back("spell_upgrade_trees", joined(spells));
                break;
            }
            default: break;
        }
    }
    return out;
}

void AnalyticsAdapter::shutdown(const std::optional<std::string>&) {
    m_subs.clear();
    names.clear();
    inited = false;
}

void AnalyticsAdapter::log_event(const std::string& event, const std::string& key, const Value& value) {
    EventPairs pairs;
    // An empty key means an event without a parameter of its own; the value is then ignored.
    if (!key.empty()) pairs.emplace_back(key, event_text(value));
    log_event_table_multiparam(event, std::move(pairs));
}

void AnalyticsAdapter::log_event_table_multiparam(const std::string& event, EventPairs params) {
    if (m_install_source) params.emplace_back("install_source", *m_install_source);
    auto pairs = Table::make();
    // Sent as a list of two-element rows, not as a keyed table, so the order of the parameters is
    // kept and a repeated key does not overwrite the earlier one.
    for (auto& [k, v] : params) pairs->push(Table::make({Value(k), std::move(v)}));
    native("log_analytics_event_multiparam", {event, pairs});
}

void AnalyticsAdapter::set_consent(bool has_consent, const std::string& mode) {
    if (m_setup.platform == "ios") {
        m_setup.log.error("set_analytics_consent not implemented for this platform has_consent=%s mode=%s",
                          has_consent, mode);
        return;
    }
    native("set_analytics_consent", {has_consent, mode});
}

void AnalyticsAdapter::set_consent_from_cmp(bool success, int consent_status, const std::string& mode) {
    // A failed dialog sends nothing, so the consent set earlier stays as it was.
    if (!success) {
        m_setup.log.info("CMP platform did not give consent to upload analytics");
        return;
    }
    // Statuses 1 and 3 grant consent. Any other, such as 2 or the fallback -1, actively sends
    // false.
    set_consent(consent_status == 1 || consent_status == 3, mode);
}

void AnalyticsAdapter::set_crash_collection(bool value) { m_setup.bridge.call("crashlytics_set_collection", {value}); }

void AnalyticsAdapter::log_and_crash(const std::string& msg) { m_setup.bridge.call("crashlytics_log_and_crash", {msg}); }

}  // namespace zq

/*
 * Starts the native attribution kit and forwards the tutorial's end and won stages to it as
 * events. init hands the settings to the native side, subscribes to the bus, and then either calls
 * native_init at once or leaves that to the consent handlers. With has_cmp set and a player who is
 * not underage, a status still open leads through sync_consent_status to on_cmp_sync, on to
 * on_cmp_form where a form is required, and from there to native_init. m_subs holds the bus
 * subscriptions; shutdown and a refused start both empty it.
 */
#include "framework/services/attribution_adapter.hpp"

#include "framework/core/constants.hpp"
#include "framework/services/consent_platform_service.hpp"
#include "framework/services/native_request_service.hpp"  // native_yes

namespace zq {

namespace {

const char* yes_no(bool v) { return v ? "true" : "false"; }

}  // namespace

AttributionAdapter::AttributionAdapter(AttributionAdapterSetup setup) : m_setup(std::move(setup)) {
    SRV_ID = k_srv_id;
    SRV_DISPLAY_NAME = "Appsflyer Analytics";
    can_be_paused = true;
    update_interval = 3;
}

Value AttributionAdapter::native(std::string_view op, std::vector<Value> args) {
    return native_call(m_setup.bridge, SRV_ID, op, std::move(args));
}

bool AttributionAdapter::init(const std::string& role, const Value& params) {
    // A repeated init ends here, before the handlers below could be subscribed a second time.
    if (already_inited(role, m_setup.log)) return true;
    const Table* p = params.if_table();
    const auto param = [p](const char* key) { return p ? std::string(p->get(key).string_or("")) : std::string(); };
    const std::string dev_key = !m_setup.dev_key.empty() ? m_setup.dev_key : param("dev_key");
    // A build without the key (every ordinary one): this one line says it is off.
    if (dev_key.empty()) {
        m_setup.log.info("%s requires params.dev_key", role);
        return false;
    }
    // Both setting checks come before the first bridge call, so a start refused here has set no
    // native parameter and made no subscription.
    if (m_setup.platform == "ios" && param("apple_app_id").empty()) {
        m_setup.log.info("%s requires params.apple_app_id", role);
        return false;
    }
    // The parameters go over first because "init_service" in native_init carries no arguments of
    // its own.
    m_setup.bridge.call("set_service_param", {"appsflyer_dev_key", dev_key});
    if (m_setup.platform == "ios") m_setup.bridge.call("set_service_param", {"appsflyer_apple_app_id", param("apple_app_id")});
    // Read once, so the age class told to the native side and the consent branch further down rest
    // on the same answer.
    const bool underage = m_setup.is_underage();
    const bool has_cmp = p && p->get("has_cmp").truthy();
    const bool debug = m_setup.debug_build || (p && p->get("debug").truthy());
    m_setup.bridge.call("set_service_param", {"appsflyer_underage", yes_no(underage)});
    m_setup.bridge.call("set_service_param", {"appsflyer_has_cmp", yes_no(has_cmp)});
    m_setup.bridge.call("set_service_param", {"appsflyer_debug", yes_no(debug)});
    m_setup.log.debug("debug mode is %s", yes_no(debug));

    // A signal may carry fewer arguments than a handler reads; a missing one becomes an empty
    // Value instead of a read past the span.
    const auto arg = [](std::span<const Value> a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    auto on = [this](std::string_view signal, std::function<void(std::span<const Value>)> f) {
        m_setup.log.debug("registering signal %s", signal);
        m_subs.push_back(m_setup.bus.subscribe(std::string(signal), std::move(f)));
    };
    on("ftue-step", [this, arg](std::span<const Value> a) {
        if (arg(a, 0) == Value("tutorial_ends")) log_event("af_tutorial_completion");
    });
    on("game-victory", [this](auto) {
        // Without a stage source or a running stage the event still goes out, with level 0.
        const std::optional<StageFacts> s = m_setup.stage ? m_setup.stage() : std::nullopt;
        log_event("af_level_achieved", "af_level", s ? s->level_idx : 0.0);
    });
    // Subscribed before sync_consent_status is called below, so an answer emitted during that call
    // is heard too. The success flag is the second argument, index 1.
    on(SGN_PS_SYNC_CONSENT_STATUS_FINISHED, [this, arg](std::span<const Value> a) { on_cmp_sync(arg(a, 1).truthy()); });
    on(SGN_PS_SHOW_CONSENT_FORM_FINISHED, [this, arg](std::span<const Value> a) { on_cmp_form(arg(a, 1).truthy()); });
    inited = true;
    note_role(role);

    if (has_cmp && !underage) {
        ConsentPlatformService* cmp = m_setup.cmp ? m_setup.cmp() : nullptr;
        // Takes back the subscriptions and the inited flag set just above, and returns false so
        // that a check can refuse in one statement.
        const auto refuse = [this](const char* line) {
            m_setup.log.error(line, "appsflyer");
            m_subs.clear();
            inited = false;
            return false;
        };
        if (!cmp) return refuse("%s requires cmp service up and running");
        if (!cmp->get_status().truthy()) return refuse("%s requires cmp to be up and running. get_status()==false");
        const int status = cmp->get_consent_status();
        m_setup.log.debug("CMP READY cmp:get_consent_status():%s", status);
        if (status == cmp_status::unavailable) {
            m_setup.log.error("could not get consent status from gump. do not init appsflyer");
            m_subs.clear();
            inited = false;
            return false;
        }
        if (status == cmp_status::unknown || status == cmp_status::required) {
            cmp->sync_consent_status();
            // True here means accepted, not started: native_started() stays false until
            // on_cmp_sync or on_cmp_form reaches native_init.
            return true;  // the native start waits for the consent platform
        }
        m_setup.log.debug("consent not required or obtained... continue.");
    }
    native_init();
    return true;
}

void AttributionAdapter::on_cmp_sync(bool success) {
    if (!success) {
        m_setup.log.error("cmp sync failed");
        return;
    }
    m_setup.log.debug("cmp sync success");
    ConsentPlatformService* cmp = m_setup.cmp ? m_setup.cmp() : nullptr;
    // The signal brings success alone, so the status is asked again. A missing platform counts as
    // unavailable and ends in the error branch, with nothing started.
    const int status = cmp ? cmp->get_consent_status() : cmp_status::unavailable;
    if (status == cmp_status::required) {
        cmp->show_consent_form();
    } else if (status == cmp_status::not_required || status == cmp_status::obtained) {
        native_init();
    } else {
        m_setup.log.error("ERROR. consent status %s invalid after sync success", status);
    }
}

void AttributionAdapter::on_cmp_form(bool success) {
    if (!success) {
        m_setup.log.error("cmp form failed to show");
        return;
    }
    m_setup.log.debug("cmp form finished: init native");
    native_init();
}

void AttributionAdapter::native_init() {
    // This is the signal init itself listens to; its handler reacts to "tutorial_ends" alone and
    // lets "att" pass.
    m_setup.bus.emit("ftue-step", "att");
    if (!native_yes(native("init_service"))) {
        m_setup.log.error("%s native init failed", "appsflyer");
        return;
    }
    // Set before the signal goes out, so a listener that asks native_started() already gets true.
    m_native_started = true;
    m_setup.bus.emit(SGN_PS_APPSFLYER_INIT_FINISHED);
}

void AttributionAdapter::shutdown(const std::optional<std::string>&) {
    m_subs.clear();
    names.clear();
    inited = false;
}

void AttributionAdapter::log_event(const std::string& event, const std::string& key, const Value& value) {
    // The native call takes three arguments in either case; without a key the value is dropped and
    // empty text fills its place.
    native("log_analytics_event", {event, key, key.empty() ? std::string() : event_text(value)});
}

void AttributionAdapter::log_events(const std::string& event, const std::vector<std::pair<std::string, Value>>& params) {
    // A list of two-element tables rather than a keyed table, which keeps the caller's order and
    // repeated keys.
    auto pairs = Table::make();
    for (const auto& [k, v] : params) pairs->push(Table::make({Value(k), v}));
    native("log_analytics_event_multiparam", {event, pairs});
}

std::optional<std::string> AttributionAdapter::get_uid() {
    const Value id = native("get_analytics_uid");
    if (!id.is_string() || id.as_string().empty()) return std::nullopt;
    return id.as_string();
}

}  // namespace zq

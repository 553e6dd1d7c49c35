#include "game/app/app_platform.hpp"

#include "framework/services/age_range_service.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/remote_wave_sheets.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

// The consent server's address and key are settings of the build (the
// variables ZQ_CONSENT_API_URL and ZQ_CONSENT_API_KEY, else the settings
// table); without them the token is made on the device.
ConsentGateSetup consent_setup(const AppPlatformSetup& s, std::function<HttpClientService*()> http,
                               std::function<AgeRangeService*()> age_range) {
    const Table* features = s.features.if_table();
    std::vector<std::string> hidden;
    if (const Table* list = features ? features->get("hidden_for_underage").if_table() : nullptr)
        for (const Value& v : list->array())
            if (v.is_string()) hidden.push_back(v.as_string());
    return ConsentGateSetup{
        .bus = s.bus,
        .log = Logger(s.hub, "privacy_policy_consent"),
        .required = features && features->get("requires_privacy_policy").truthy(),
        .hidden_for_underage = std::move(hidden),
        .http = std::move(http),
        .age_range = std::move(age_range),
        .load_global = s.load_global,
        .save_global = s.save_global,
        .api_url = service_setting("consent_api_url", s.settings,
                                   "https://consent.zq6.invalid/api/v1/privacy/consent", s.env),
        .api_key = service_setting("consent_api_key", s.settings, "", s.env),
        .bundle_id = service_setting("bundle_id", s.settings, "com.zq6.desktop", s.env),
    };
}

// A service this program has no module for (the phone kits: the stores'
// accounts, analytics, messaging, deep links, the phone remote
// configuration; and the news feed, not written yet): the role does not
// start, and the log says so once, as information rather than as an error.
class AbsentPlatformService final : public PlatformService {
public:
    AbsentPlatformService(std::string module, Logger log) : m_module(std::move(module)), m_log(std::move(log)) {}
    bool init(const std::string& role, const Value&) override {
        // One module serves several roles; the log says it once.
        if (m_said) return false;
        m_said = true;
        if (m_module == "platform_services_gps") {
            m_log.info("no platform account on this machine: achievements and saves stay here (%s, %s)", role,
                       m_module);
        } else {
            m_log.info("service %s: %s has no module in this program; it does not start", role, m_module);
        }
        return false;
    }
    void shutdown(const std::optional<std::string>&) override {}

private:
    std::string m_module;
    Logger m_log;
    bool m_said = false;
};

// The modules of the desktop program: the framework's, with those it lacks
// answered as absent (the remote configuration then serves its defaults file).
ServiceModules desktop_service_modules(const ServiceModuleDeps& deps) {
    ServiceModules m = make_service_modules(deps);
    for (const char* module : {"platform_services_gps", "platform_services_firebase_a", "platform_services_firebase_m",
                               "platform_services_firebase_rc", "platform_services_deep_links",
                               "platform_services_wq_varrow", "platform_services_appsflyer",
                               "platform_services_news_qf_https"}) {
        m[module] = [module, &hub = deps.hub] {
            return std::make_shared<AbsentPlatformService>(module, Logger(hub, "platform_services"));
        };
    }
    return m;
}

}  // namespace

ServiceModules AppPlatformServices::service_modules(const AppPlatformSetup& s) {
    ServiceModules m =
        desktop_service_modules(ServiceModuleDeps{s.bus, s.hub, s.clock, m_native.bridge, s.settings, s.env, s.debug_build, "linux"});
    if (!s.debug_build) return m;
    // The remote wave sheets of developer builds: key and host are settings
    // (ZQ_RBGS_API_KEY, ZQ_RBGS_HOST), the sheet's id the entry's parameter.
    m["platform_services_rbgs"] = [this, bus = &s.bus, hub = &s.hub, settings = s.settings, env = s.env] {
        return std::make_shared<RemoteWaveSheetsService>(RemoteWaveSheetsSetup{
            .log = Logger(*hub, "platform_services_rbgs"),
            .bus = *bus,
            .http = [this] { return dynamic_cast<HttpClientService*>(m_registry.find("http")); },
            .api_key = service_setting("rbgs_api_key", settings, "", env),
            .host = service_setting("rbgs_host", settings, "https://sheets.invalid", env)});
    };
    return m;
}

AppPlatformServices::AppPlatformServices(AppPlatformSetup s)
    : m_native(std::move(s.transport), s.hub),
      m_gate(consent_setup(
          s, [this] { return dynamic_cast<HttpClientService*>(m_registry.find("http")); },
          [this] { return dynamic_cast<AgeRangeService*>(m_registry.find("agerange")); })),
      m_registry(
          ServiceRegistryContext{s.bus, Logger(s.hub, "platform_services"), s.clock, s.launch_count, s.debug_build,
                                 [this] { return m_gate.may_track(); }},
          service_modules(s),
          s.features),
      m_remote(RemoteConfigContext{s.bus, Logger(s.hub, "remote_config"), s.defaults_file,
                                   [this]() -> RemoteConfigProvider* {
                                       return dynamic_cast<RemoteConfigProvider*>(m_registry.find("remoteconfig"));
                                   }}) {}

AppPlatformServices::~AppPlatformServices() {
    m_remote.destroy();
}

}  // namespace zq

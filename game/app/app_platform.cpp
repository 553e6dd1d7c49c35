#include "game/app/app_platform.hpp"

#include <algorithm>

#include "framework/platform/sdl_image.hpp"
#include "framework/services/age_range_service.hpp"
#include "framework/services/client_modules.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/remote_wave_sheets.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

// The bundle id of this build when the service settings name none.
constexpr std::string_view k_default_bundle_id = "com.zq6.desktop";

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
        .bundle_id = service_setting("bundle_id", s.settings, k_default_bundle_id, s.env),
    };
}

// A service this program has no module for (the phone kits: the stores'
// accounts, analytics, the phone remote configuration): the role does not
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
        } else if (m_module == "platform_services_rbgs") {
            m_log.info("service %s: %s is a developer build's; it does not start", role, m_module);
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

// The modules of the desktop program: the framework's and the client
// services' (deep links and push as null providers here, the news feed over
// the HTTP client), with those it lacks answered as absent (the remote
// configuration then serves its defaults file).
ServiceModules desktop_service_modules(const ServiceModuleDeps& deps, const ClientModuleDeps& client) {
    ServiceModules m = make_service_modules(deps);
    add_client_service_modules(m, client);
    for (const char* module : {"platform_services_gps", "platform_services_firebase_a",
                               "platform_services_firebase_rc", "platform_services_appsflyer"}) {
        m[module] = [module, &hub = deps.hub] {
            return std::make_shared<AbsentPlatformService>(module, Logger(hub, "platform_services"));
        };
    }
    return m;
}

}  // namespace

// What the client services are made from: the registry's HTTP client, the
// remote configuration and the global save; the news headers' build facts
// are settings.
ClientModuleDeps AppPlatformServices::client_modules(const AppPlatformSetup& s) {
    ClientModuleDeps d{s.bus, s.hub, s.clock, m_native.bridge, "linux"};
    d.remote = [this](std::string_view key) { return m_remote.v(std::string(key)); };
    d.http = [this] { return dynamic_cast<HttpClientService*>(m_registry.find("http")); };
    if (s.load_global) d.load_global = s.load_global;
    if (s.save_global) d.save_global = s.save_global;
    if (s.locale) d.news.locale = s.locale;
    d.news.bundle_id = service_setting("bundle_id", s.settings, k_default_bundle_id, s.env);
    d.news.version_short = service_setting("version_short", s.settings, "0.0", s.env);
    d.news.version_long = service_setting("version_long", s.settings, "0.0.0", s.env);
    // News images are decoded here and drawn by the news popup.
    d.news.decode_image = [](const std::string& body) { return decode_image_bytes(body); };
    // Hosts besides the news host that may serve news images: a setting
    // (ZQ_NEWS_IMAGE_HOSTS, comma-separated), none by default.
    const std::string hosts = service_setting("news_image_hosts", s.settings, "", s.env);
    for (std::size_t at = 0; at < hosts.size();) {
        const std::size_t comma = std::min(hosts.find(',', at), hosts.size());
        if (comma > at) d.news.image_hosts.push_back(hosts.substr(at, comma - at));
        at = comma + 1;
    }
    return d;
}

// What the reporting services ask of the program: the gate's answers at the
// moment of use, the saves and the registry's pause and partners.
ServiceModuleDeps AppPlatformServices::reporting_deps(ServiceModuleDeps deps, const AppPlatformSetup& s) {
    deps.may_track = [this] { return m_gate.may_track(); };
    deps.is_underage = [this] { return m_gate.is_underage(); };
    deps.load_global = s.load_global;
    deps.save_global = s.save_global;
    deps.load_cache = s.load_cache;
    deps.save_cache = s.save_cache;
    deps.save_dir = s.save_dir;
    deps.registry_paused = [this] { return m_registry.paused; };
    deps.find_service = [this](std::string_view role) { return m_registry.find(role); };
    deps.stage = [this]() -> std::optional<StageFacts> { return m_stage ? m_stage() : std::nullopt; };
    return deps;
}

StageFacts stage_facts_of(const Store& store) {
    const auto names = [](const Value& list) {
        std::vector<std::string> out;
        if (const Table* t = list.if_table())
            for (const Value& v : t->array()) out.emplace_back(v.string_or(""));
        return out;
    };
    // Experience by name in a table of records: {name = {xp = ...}}.
    const auto xp_of = [](const Value& records, const std::vector<std::string>& order) {
        std::vector<double> out;
        const Table* t = records.if_table();
        for (const std::string& name : order) {
            const Table* r = t ? t->get(name).if_table() : nullptr;
            out.push_back(r ? r->get("xp").number_or(0) : 0);
        }
        return out;
    };
    StageFacts f{.level_idx = store.level_idx,
                 .level_mode = store.level_mode,
                 .level_difficulty = store.level_difficulty,
                 .lives = store.lives,
                 .player_gold = store.player_gold,
                 .gems_collected = store.gems_collected,
                 .wave_group_number = store.wave_group_number,
                 .team = names(store.selected_team),
                 .towers = names(store.selected_towers),
                 .items = names(store.selected_items),
                 .powers = names(store.selected_powers),
                 .level_init_finished = store.level_init_finished};
    f.team_xp = xp_of(store.selected_team_status, f.team);
    f.powers_xp = xp_of(store.ephemeral ? store.ephemeral->get("powers_xp") : Value(), f.powers);
    return f;
}

ServiceModules AppPlatformServices::service_modules(const AppPlatformSetup& s) {
    ServiceModules m =
        desktop_service_modules(
            reporting_deps(ServiceModuleDeps{s.bus, s.hub, s.clock, m_native.bridge, s.settings, s.env, s.debug_build, "linux"}, s),
            client_modules(s));
    if (!s.debug_build) {
        // The remote wave sheets are a developer build's: any other says so once.
        m["platform_services_rbgs"] = [&hub = s.hub] {
            return std::make_shared<AbsentPlatformService>("platform_services_rbgs", Logger(hub, "platform_services"));
        };
        return m;
    }
    // The remote wave sheets of developer builds: key, host and document are
    // settings (ZQ_RBGS_API_KEY, ZQ_RBGS_HOST, ZQ_RBGS_SHEET_ID); an entry's
    // own `sheet_id` wins.
    m["platform_services_rbgs"] = [this, bus = &s.bus, hub = &s.hub, settings = s.settings, env = s.env] {
        return std::make_shared<RemoteWaveSheetsService>(RemoteWaveSheetsSetup{
            .log = Logger(*hub, "platform_services_rbgs"),
            .bus = *bus,
            .http = [this] { return dynamic_cast<HttpClientService*>(m_registry.find("http")); },
            .api_key = service_setting("rbgs_api_key", settings, "", env),
            .sheet_id = service_setting("rbgs_sheet_id", settings, "", env),
            .host = service_setting("rbgs_host", settings, "https://sheets.invalid", env)});
    };
    return m;
}

Value AppPlatformServices::remote_balance_data() {
    auto* rb = dynamic_cast<RemoteWaveSheetsService*>(m_registry.find("remote_balance"));
    return rb && rb->inited ? rb->data() : Value();
}

AppPlatformServices::AppPlatformServices(AppPlatformSetup s)
    : m_native(std::move(s.transport), s.hub),
      m_bundle_id(service_setting("bundle_id", s.settings, k_default_bundle_id, s.env)),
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

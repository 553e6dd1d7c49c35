/*
 * Builds the table from module name to factory that the service registry uses to create services.
 * Making the table creates no service; a factory does so when it is called, from its own copy of
 * the dependencies. Services reach one another late: the HTTP client through a shared weak holder
 * that its own factory fills, the others by role through find_service. A partner may therefore be
 * missing at the moment it is asked for, and the lookups then give null.
 */
#include "framework/services/service_modules.hpp"

#include <random>

#include "framework/services/age_range_service.hpp"
#include "framework/services/analytics_adapter.hpp"
#include "framework/services/attribution_adapter.hpp"
#include "framework/services/consent_platform_service.hpp"
#include "framework/services/crash_upload.hpp"
#include "framework/services/event_service.hpp"
#include "framework/services/install_telemetry.hpp"
#include "framework/services/firebase_rc.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/n4v_rc.hpp"

namespace zq {

namespace {

// The level ranges of the game settings: {{1, 18}, ...} and their names.
void read_level_ranges(const Value& settings, EventServiceSetup& setup) {
    // Settings that are not a table, or lack these lists, add nothing to the setup. Pairs count
    // from 1: {1, 18} becomes (1, 18), and {5}, without its end, becomes (5, -1). A name that is
    // not text is added as an empty one, so the names after it keep their positions.
    const Table* t = settings.if_table();
    const Table* ranges = t ? t->get("level_ranges").if_table() : nullptr;
    const Table* names = t ? t->get("level_range_names").if_table() : nullptr;
    if (ranges)
        for (const Value& r : ranges->array())
            if (const Table* pair = r.if_table())
                setup.level_ranges.emplace_back(static_cast<int>(pair->at(1).number_or(0)),
                                                static_cast<int>(pair->at(2).number_or(-1)));
    if (names)
        for (const Value& n : names->array()) setup.level_range_names.emplace_back(n.string_or(""));
}

// The services that report on the player. Each sends only while the player
// has consented and is of age, and keeps its keys out of the log.
void add_reporting_modules(ServiceModules& m, const ServiceModuleDeps& deps,
                           const std::shared_ptr<std::weak_ptr<HttpClientService>>& http) {
    // Identifiers must differ between installs: this source is seeded from
    // the system, apart from the game's seedable one.
    auto rng = std::make_shared<Random>(Random::from_seed(std::random_device{}()));
    // Partners are found by role in the registry, as they started.
    const auto find = [deps](std::string_view role) { return deps.find_service ? deps.find_service(role) : nullptr; };
    // Locked anew at each call: null until the client's module has been loaded, and null again
    // once the client is destroyed. The raw pointer does not keep the client alive, so it should
    // be fetched for each use and not stored.
    const auto http_of = [http] { return http->lock().get(); };
    // Looks a name up in the game settings and the environment, with the placeholder as the value
    // to fall back on. It holds its own copy of deps, so the factories below can carry it along
    // and call it later.
    const auto setting = [deps](const char* name, const char* placeholder = "") {
        return service_setting(name, deps.settings, placeholder, deps.env);
    };
    // These two are read once, while the table is made, and shared by three of the factories
    // below. The keys and addresses are read later, when the factory that needs them runs.
    const std::string bundle_id = setting("bundle_id", "com.zq6.desktop"), version = setting("version_short", "0.0");
    // Load and save callbacks, the consent check and the pause check are handed over as they are,
    // so the service can ask for the current state whenever it needs it.
    m["platform_services_wq_varrow"] = [deps, rng, http_of, setting, bundle_id, version] {
        EventServiceSetup setup{.bus = deps.bus,
                                .log = Logger(deps.hub, "platform_services_wq_varrow"),
                                .rng = *rng,
                                .engine_clock = deps.clock,
                                .http = http_of,
                                .load_global = deps.load_global,
                                .load_cache = deps.load_cache,
                                .save_global = deps.save_global,
                                .save_cache = deps.save_cache,
                                .may_send = deps.may_track,
                                .registry_paused = deps.registry_paused,
                                .device = system_device_facts(),
                                .stage = deps.stage,
                                .debug_build = deps.debug_build,
                                .bundle_id = bundle_id,
                                .version = version,
                                .os_name = deps.platform,
                                .user_id_key = setting("events_user_id_key")};
        // Adds to the setup in place, so it has to run before the setup is moved into the service.
        read_level_ranges(deps.settings, setup);
        // The random source lives as long as any service made from it.
        return std::shared_ptr<EventService>(new EventService(std::move(setup)), [rng](EventService* s) { delete s; });
    };
    m["platform_services_qf_wardenry"] = [deps, rng, http_of, setting, find, bundle_id, version] {
        InstallTelemetrySetup setup{.bus = deps.bus,
                                    .log = Logger(deps.hub, "platform_services_qf_wardenry"),
                                    .rng = *rng,
                                    .engine_clock = deps.clock,
                                    .http = http_of,
                                    .attribution = [find] {
                                        // The attribution is searched for at each question, so it
                                        // may start after this service or not at all. An empty
                                        // role, or one held by another type, makes the cast null
                                        // and gives an empty AttributionId.
                                        auto* a = dynamic_cast<AttributionAdapter*>(find("appsflyer"));
                                        return a ? AttributionId{a->inited, a->get_uid()} : AttributionId{};
                                    },
                                    .load_global = deps.load_global,
                                    .load_cache = deps.load_cache,
                                    .save_global = deps.save_global,
                                    .save_cache = deps.save_cache,
                                    .may_send = deps.may_track,
                                    .registry_paused = deps.registry_paused,
                                    .debug_build = deps.debug_build,
                                    .bundle_id = bundle_id,
                                    .version = version,
                                    .api_url = setting("telemetry_api_url"),
                                    .api_key = setting("telemetry_api_key"),
                                    .shared_secret = setting("telemetry_secret")};
        // The deleter does nothing with rng but hold it: its copy of the shared pointer keeps the
        // random source alive until the service has been deleted, even if the module table is gone
        // by then.
        return std::shared_ptr<InstallTelemetryService>(new InstallTelemetryService(std::move(setup)),
                                                        [rng](InstallTelemetryService* s) { delete s; });
    };
    // Takes neither the bus nor the engine clock, unlike the two services above, but does need the
    // save directory. It draws on the same random source, and so needs the same deleter.
    m["platform_services_crashreport"] = [deps, rng, http_of, setting, bundle_id, version] {
        CrashUploadSetup setup{.log = Logger(deps.hub, "platform_services_crashreport"),
                               .rng = *rng,
                               .http = http_of,
                               .load_global = deps.load_global,
                               .save_global = deps.save_global,
                               .may_send = deps.may_track,
                               .save_dir = deps.save_dir,
                               .bundle_id = bundle_id,
                               .version = version,
                               .url = setting("crash_upload_url")};
        return std::shared_ptr<CrashUploadService>(new CrashUploadService(std::move(setup)),
                                                   [rng](CrashUploadService* s) { delete s; });
    };
    // The age check and the stage report go in as callbacks, not as values, because the age class
    // is asked at each event and the stage changes while the adapter lives.
    m["platform_services_firebase_a"] = [deps] {
        return std::make_shared<AnalyticsAdapter>(AnalyticsAdapterSetup{.bridge = deps.bridge,
                                                                        .bus = deps.bus,
                                                                        .log = Logger(deps.hub, "platform_services_firebase_a"),
                                                                        .platform = deps.platform,
                                                                        .is_underage = deps.is_underage,
                                                                        .stage = deps.stage});
    };
    // The key is read when this factory runs, with nothing to fall back on; an adapter without a
    // key does not start and leaves one info line. The consent platform is found by its role cmp,
    // whichever module fills that role, and the cast gives null if it is of another type.
    m["platform_services_appsflyer"] = [deps, setting, find] {
        return std::make_shared<AttributionAdapter>(
            AttributionAdapterSetup{.bridge = deps.bridge,
                                    .bus = deps.bus,
                                    .log = Logger(deps.hub, "platform_services_appsflyer"),
                                    .platform = deps.platform,
                                    .is_underage = deps.is_underage,
                                    .cmp = [find] { return dynamic_cast<ConsentPlatformService*>(find("cmp")); },
                                    .stage = deps.stage,
                                    .debug_build = deps.debug_build,
                                    .dev_key = setting("attribution_dev_key")});
    };
}

}  // namespace

ServiceModules make_service_modules(const ServiceModuleDeps& deps) {
    // The partner provider finds the HTTP client through this holder, filled
    // when the registry first loads the client's module.
    auto http = std::make_shared<std::weak_ptr<HttpClientService>>();
    // The keys must match the src texts of the registry entries, such as platform_services_gump;
    // the role a service plays comes from the entry, not from here.
    ServiceModules m;
    // The holder is weak, so it does not keep the client alive after its owners let go. If the
    // factory runs again, the new client takes the place of the old one for all who look it up
    // through the holder.
    m["platform_services_http"] = [deps, http] {
        auto s =
            std::make_shared<HttpClientService>(deps.bridge, deps.clock, Logger(deps.hub, "platform_services_http"));
        *http = s;
        return s;
    };
    m["platform_services_firebase_rc"] = [deps] {
        return std::make_shared<FirebaseRemoteConfigService>(
            deps.bridge, deps.bus, deps.clock, Logger(deps.hub, "platform_services_firebase_rc"), deps.debug_build);
    };
    m["platform_services_n4v_rc"] = [deps, http] {
        // Read when the factory runs. Bundle id and version fall back on the same texts as in the
        // reporting services, so both groups name the build alike; keep them equal when one
        // changes.
        N4vBuildInfo build{deps.platform, service_setting("bundle_id", deps.settings, "com.zq6.desktop", deps.env),
                           service_setting("version_short", deps.settings, "0.0", deps.env),
                           service_setting("n4v_rc_url", deps.settings, "", deps.env)};
        // The client is passed as a lookup, not as a pointer, so this provider can be created
        // before the HTTP module has been loaded.
        return std::make_shared<N4vRemoteConfigService>([http] { return http->lock().get(); }, deps.bus, deps.clock,
                                                        Logger(deps.hub, "platform_services_n4v_rc"), std::move(build));
    };
    // No entry of this build names these two; a build whose platform has
    // them adds one.
    m["platform_services_age_range"] = [deps] {
        return std::make_shared<AgeRangeService>(deps.bridge, deps.bus, deps.clock,
                                                 Logger(deps.hub, "platform_services_age_range"));
    };
    m["platform_services_gump"] = [deps] {
        return std::make_shared<ConsentPlatformService>(deps.bridge, deps.bus, deps.clock,
                                                        Logger(deps.hub, "platform_services_gump"));
    };
    // Must get the same holder that the HTTP factory fills; with another one the reporting
    // services would find no client.
    add_reporting_modules(m, deps, http);
    return m;
}

}  // namespace zq

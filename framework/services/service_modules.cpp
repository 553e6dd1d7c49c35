#include "framework/services/service_modules.hpp"

#include "framework/services/age_range_service.hpp"
#include "framework/services/consent_platform_service.hpp"
#include "framework/services/firebase_rc.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/n4v_rc.hpp"

namespace zq {

ServiceModules make_service_modules(const ServiceModuleDeps& deps) {
    // The partner provider finds the HTTP client through this holder, filled
    // when the registry first loads the client's module.
    auto http = std::make_shared<std::weak_ptr<HttpClientService>>();
    ServiceModules m;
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
        N4vBuildInfo build{deps.platform, service_setting("bundle_id", deps.settings, "com.zq6.desktop", deps.env),
                           service_setting("version_short", deps.settings, "0.0", deps.env),
                           service_setting("n4v_rc_url", deps.settings, "", deps.env)};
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
    return m;
}

}  // namespace zq

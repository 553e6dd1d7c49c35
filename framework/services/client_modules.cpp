/*
 * Fills a module table with factories for the client services, choosing by platform between the
 * real service and a null provider. Nothing is constructed here: a service is made when its
 * factory is called, from the dependencies the factory captured.
 */
#include "framework/services/client_modules.hpp"

#include "framework/services/deep_links.hpp"
#include "framework/services/push_service.hpp"

namespace zq {

// The bus, the hub and the bridge in `deps` are references, so they must outlive the factories and
// the services made from them; the other members are copied. A key already in the table is
// replaced.
void add_client_service_modules(ServiceModules& m, const ClientModuleDeps& deps) {
    // Captures `deps` by value because the factories take this lambda with them and may run after
    // the caller's object is gone.
    auto setup = [deps](const char* log_name) {
        return ClientServiceSetup{deps.bus,   Logger(deps.hub, log_name), deps.clock,      deps.bridge,
                                  deps.remote, deps.http,                 deps.load_global, deps.save_global};
    };
    const bool phone = deps.platform == "android" || deps.platform == "ios";
    // This lambda runs only during the call, so it may refer to `deps`; the factory it returns
    // outlives the call and holds just the hub. `what` and `module` are kept as bare pointers, so
    // pass string literals.
    auto null_of = [&deps](const char* what, const char* module) {
        return [what, module, &hub = deps.hub] {
            return std::make_shared<NullClientService>(what, module, Logger(hub, "platform_services"));
        };
    };
    // Anything but "android" or "ios" takes the other branch. The keys are what a configuration
    // entry names as its `src`, so they must match it exactly.
    if (phone) {
        m["platform_services_deep_links"] = [setup] {
            return std::make_shared<DeepLinkService>(setup("platform_services_deep_links"));
        };
        m["platform_services_firebase_dl"] = [setup] {
            return std::make_shared<DynamicLinkService>(setup("platform_services_firebase_dl"));
        };
        m["platform_services_firebase_m"] = [deps] {
            return std::make_shared<PushService>(deps.bridge, deps.bus, deps.clock,
                                                 Logger(deps.hub, "platform_services_firebase_m"), deps.platform);
        };
        m["platform_services_ads"] = [setup, ads = deps.ads] {
            return std::make_shared<RewardedVideoService>(setup("platform_services_ads"), ads);
        };
    } else {
        m["platform_services_ads"] = null_of("video ads", "platform_services_ads");
        m["platform_services_n4v_android"] = null_of("partner SDK", "platform_services_n4v_android");
        m["platform_services_wenlo1_sdk"] = null_of("publisher SDK", "platform_services_wenlo1_sdk");
        m["platform_services_wenlo1"] = null_of("publisher SDK", "platform_services_wenlo1");
        m["platform_services_deep_links"] = null_of("deep links", "platform_services_deep_links");
        m["platform_services_firebase_dl"] = null_of("dynamic links", "platform_services_firebase_dl");
        m["platform_services_firebase_m"] = null_of("push messaging", "platform_services_firebase_m");
    }
    // The store's prompt and video playback are native components this
    // program has none of: the loader finds nothing.
    m["platform_services_appstore_rating"] = null_of("store rating", "platform_services_appstore_rating");
    m["platform_services_zvideo"] = null_of("video playback", "platform_services_zvideo");
    // The news needs no native kit of its own, so both of its forms are added on every platform.
    m["platform_services_news_qf"] = [setup, news = deps.news, workers = deps.download_workers] {
        return std::make_shared<NewsWorkersService>(setup("platform_services_news_qf"), news, workers);
    };
    m["platform_services_news_qf_https"] = [setup, news = deps.news] {
        return std::make_shared<NewsService>(setup("platform_services_news_qf"), news);
    };
}

}  // namespace zq

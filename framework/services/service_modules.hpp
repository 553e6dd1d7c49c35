#pragma once
// The table of service modules a desktop build can start, and the native
// side it starts them on: HTTPS over libcurl, every other operation null.
// The director builds both once and hands the table to the registry.

#include <memory>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/platform/http_transport.hpp"
#include "framework/services/https_native.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/service_registry.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

/// The native side of this platform.
struct DesktopNativeSide {
    /// HTTPS through `transport`; the bridge logs to `hub`.
    DesktopNativeSide(std::shared_ptr<HttpTransport> transport, LogHub& hub)
        : https(std::move(transport), none), bridge(https, Logger(hub, "jni_android")) {}
    NullNativeLayer none;
    HttpsNativeLayer https;
    NativeBridge bridge;
};

/// What the modules are made from.
struct ServiceModuleDeps {
    SignalBus& bus;
    LogHub& hub;
    ServiceClock clock;
    NativeBridge& bridge;
    Value settings;  ///< the settings table the endpoints and ids are read from
    EnvLookup env = process_env;
    bool debug_build = false;
    std::string platform;  ///< the build's platform name
};

/// "platform_services_http", "platform_services_firebase_rc",
/// "platform_services_n4v_rc", "platform_services_age_range" and
/// "platform_services_gump". The partner provider's endpoint, bundle id
/// and version come from the settings (ZQ_N4V_RC_URL, ZQ_BUNDLE_ID,
/// ZQ_VERSION_SHORT) over placeholders.
ServiceModules make_service_modules(const ServiceModuleDeps& deps);

}  // namespace zq

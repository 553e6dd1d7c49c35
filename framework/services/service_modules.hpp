#pragma once
// The table of service modules a desktop build can start, and the native
// side it starts them on: HTTPS over libcurl, every other operation null.
// The director builds both once and hands the table to the registry.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/platform/http_transport.hpp"
#include "framework/services/https_native.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/service_registry.hpp"
#include "framework/services/service_settings.hpp"
#include "framework/services/report_kit.hpp"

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
    // The reporting services: what they may send, where they keep their
    // ids and buffers, and the running stage they report on.
    std::function<bool()> may_track = [] { return false; };  ///< consent given and of age
    std::function<bool()> is_underage = [] { return true; };
    std::function<TablePtr()> load_global{}, load_cache{};
    std::function<void(const TablePtr&)> save_global{}, save_cache{};
    std::function<bool()> registry_paused = [] { return false; };
    std::filesystem::path save_dir{};  ///< where crash files are left
    StageFactsSource stage{};
    std::function<PlatformService*(std::string_view role)> find_service{};  ///< the registry's started ones
};

/// "platform_services_http", "platform_services_firebase_rc",
/// "platform_services_n4v_rc", "platform_services_age_range" and
/// "platform_services_gump". The partner provider's endpoint, bundle id
/// and version come from the settings (ZQ_N4V_RC_URL, ZQ_BUNDLE_ID,
/// ZQ_VERSION_SHORT) over placeholders.
/// The reporting services: "platform_services_wq_varrow" (keys in the
/// entry's build settings; ZQ_EVENTS_USER_ID_KEY), "platform_services_qf_wardenry"
/// (ZQ_TELEMETRY_API_URL, _API_KEY, _SECRET), "platform_services_crashreport"
/// (ZQ_CRASH_UPLOAD_URL), "platform_services_firebase_a" and
/// "platform_services_appsflyer" (ZQ_ATTRIBUTION_DEV_KEY). Unset, each stays
/// off and says so in one line.
ServiceModules make_service_modules(const ServiceModuleDeps& deps);

}  // namespace zq

#pragma once
// The service framework behind the director's interfaces: one registry over
// the feature table's `platform_services`, the desktop native side (HTTPS
// over the given transport, every other operation null) and remote
// configuration over its defaults file, asking the registry's
// "remoteconfig" service for fetched values, and the consent gate over the
// registry's HTTP client. Achievements have no module on this platform and
// stay null.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/platform/http_transport.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/services/client_modules.hpp"
#include "framework/services/consent_gate.hpp"
#include "framework/services/remote_config.hpp"
#include "framework/services/service_modules.hpp"
#include "framework/services/service_registry.hpp"
#include "framework/shell/director_services.hpp"
#include "game/app/app_consent.hpp"

namespace zq {

/// What the program's services are made from.
struct AppPlatformSetup {
    LogHub& hub;
    SignalBus& bus;
    ServiceClock clock;                                   ///< the engine's monotonic clock
    Value features;                                       ///< the build's feature table
    Value settings;                                       ///< endpoints and ids (service settings)
    std::filesystem::path defaults_file;                  ///< remote_config_defaults.tbl
    std::function<std::optional<double>()> launch_count;  ///< the global save's count
    std::shared_ptr<HttpTransport> transport;             ///< curl in the program, loopback-only in tests
    EnvLookup env = process_env;
    bool debug_build = false;
    /// The global save, where the consent token is kept; none: no token is kept.
    std::function<TablePtr()> load_global{};
    std::function<void(const TablePtr&)> save_global{};
    /// The cache file, where the event services keep their buffers, and the
    /// save folder, where crash files are left.
    std::function<TablePtr()> load_cache{};
    std::function<void(const TablePtr&)> save_cache{};
    std::filesystem::path save_dir{};
    /// The current language (the news is asked in it); none: "en".
    std::function<std::string()> locale{};
};

/// The registry, remote configuration and the game screen's pause switch,
/// each as the interface its user sees. Must outlive the director.
class AppPlatformServices final : public PlatformServicesHub, public RemoteConfigValues, public ServicesPause {
public:
    /// Builds the native side, the module table and the registry; starts nothing.
    explicit AppPlatformServices(AppPlatformSetup setup);
    ~AppPlatformServices() override;
    AppPlatformServices(const AppPlatformServices&) = delete;
    AppPlatformServices& operator=(const AppPlatformServices&) = delete;

    /// Starts the registry's services (the essential ones only when asked).
    void init(bool only_essential) override { m_registry.init(only_essential); }
    /// One frame of the registry.
    void update(double dt) override { m_registry.update(dt); }
    /// Stops every service.
    void shutdown() override { m_registry.shutdown(); }

    /// Reads the remote configuration defaults and listens for fetches.
    void init() override { m_remote.init(); }
    /// Reads the defaults again.
    void reload() override { m_remote.reload(); }
    /// A fetched value, else its default, else nil.
    Value value(const std::string& name) const override { return m_remote.v(name); }

    /// Holds back the services' saving while a stage runs.
    void set_paused(bool paused) override { m_registry.paused = paused; }

    /// The registry itself.
    ServiceRegistry& registry() { return m_registry; }
    /// The remote wave-balance sheets ({waves_index, waves, errors}) while
    /// their service runs; nil when it is off or did not start.
    Value remote_balance_data();
    /// The remote configuration itself.
    RemoteConfig& remote_config() { return m_remote; }
    /// The native side the services call.
    DesktopNativeSide& native() { return m_native; }
    /// Where the reporting services read the running stage's numbers.
    void set_stage_source(StageFactsSource source) { m_stage = std::move(source); }
    /// The consent gate, and the director's service over it.
    ConsentGate& consent_gate() { return m_gate; }
    ConsentService& consent() { return m_consent; }
    /// The build's bundle id (the service setting `bundle_id`).
    const std::string& bundle_id() const { return m_bundle_id; }

private:
    ClientModuleDeps client_modules(const AppPlatformSetup& s);
    ServiceModuleDeps reporting_deps(ServiceModuleDeps deps, const AppPlatformSetup& s);
    ServiceModules service_modules(const AppPlatformSetup& s);

    DesktopNativeSide m_native;
    std::string m_bundle_id;
    ConsentGate m_gate;  // before the registry, which asks it what may start
    GateConsentService m_consent{m_gate};
    ServiceRegistry m_registry;
    RemoteConfig m_remote;
    StageFactsSource m_stage;
};

/// A stage's numbers as the reporting services send them.
StageFacts stage_facts_of(const Store& store);

}  // namespace zq

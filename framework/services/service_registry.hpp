#pragma once
// The registry of platform services: starts the entries of the feature
// table's `platform_services` in rank order under their start conditions,
// drives each service once per frame, signals status changes and polls
// requests, dropping them when they time out.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// Makes the object of a service module; null when it cannot be made.
using ServiceFactory = std::function<std::shared_ptr<PlatformService>()>;
/// Service modules by `src` name: the explicit table of what a build can start.
using ServiceModules = std::map<std::string, ServiceFactory, std::less<>>;

/// What the registry needs from the program around it.
struct ServiceRegistryContext {
    SignalBus& bus;
    Logger log;
    ServiceClock clock;                                   ///< the engine's monotonic clock
    std::function<std::optional<double>()> launch_count;  ///< the global save's count
    bool debug_build = false;
    /// Whether services that track the player may start (consent given, of
    /// age); entries with `init_cond.needs_adult_consent` wait for it. None: yes.
    std::function<bool()> may_track{};
};

/// The registry. Main thread only.
class ServiceRegistry {
public:
    /// Time-out in seconds of a request whose record has none.
    static constexpr double PLATFORM_SERVICE_TIMEOUT = 60;

    /// A registry over `features` (the build's feature table).
    ServiceRegistry(ServiceRegistryContext context, ServiceModules modules, Value features);
    /// Takes its deferred-start handlers off the bus.
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    /// Starts the entries in rank order; only the essential ones when asked.
    void init(bool only_essential = false);
    /// One frame of `dt` seconds.
    void update(double dt);
    /// Stops every service and takes the deferred-start handlers off the bus.
    void shutdown();
    /// The deferred start of one entry on `signal`.
    void on_init_signal(const std::string& role, const Value& entry, const std::string& signal);

    /// A started service by role key or name; null when none.
    PlatformService* find(std::string_view key) const;
    /// Started services by key.
    const std::map<std::string, std::shared_ptr<PlatformService>, std::less<>>& services() const { return m_services; }
    /// Roles waiting for a signal, in rank order; empty when none.
    std::vector<std::string> waiting_for(std::string_view signal) const;
    /// The rank of an entry: its order, else 10 when essential, else 50.
    static double rank_of(const Value& entry);

    /// Set by the game screen while a stage runs; the event services read it.
    bool paused = false;

private:
    struct DeferredStart {
        std::vector<std::string> services;
        Subscription handler;
    };

    const Table* entries() const;
    const Value& entry_of(std::string_view role) const;
    std::shared_ptr<PlatformService> load(const std::string& role, const std::string& src);
    void start(const std::string& role, const Value& entry, std::shared_ptr<PlatformService> service);
    void defer(const std::string& role, const Value& signals);
    bool adult_consent_allows(const std::string& role, const Value& cond) const;
    void full_pass(PlatformService& service, double dt);
    void poll_requests(PlatformService& service);

    ServiceRegistryContext m_ctx;
    ServiceModules m_modules;
    Value m_features;
    std::map<std::string, std::shared_ptr<PlatformService>, std::less<>> m_services;
    std::map<std::string, std::shared_ptr<PlatformService>, std::less<>> m_loaded;  // by src
    std::vector<PlatformService*> m_seen;  // every object ever registered, for ts
    std::map<std::string, DeferredStart, std::less<>> m_signal_handlers;
};

}  // namespace zq

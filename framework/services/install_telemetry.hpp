#pragma once
// The maker's install telemetry (platform_services_qf_wardenry): a random
// install id kept in global data and an "events/install" post carrying the
// attribution id, through the buffered delivery with a doubling back-off.

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include "framework/services/event_delivery.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// What the attribution adapter answers: started or not, and its id.
struct AttributionId {
    bool inited = false;
    std::optional<std::string> id;
};

/// What the service is made from. Credentials given here are settings and
/// win over the entry's; an unset or placeholder one keeps the service off.
struct InstallTelemetrySetup {
    SignalBus& bus;
    Logger log;
    Random& rng;
    ServiceClock engine_clock;                                  ///< engine seconds
    std::function<std::time_t()> wall_clock = [] { return std::time(nullptr); };
    std::function<HttpClientService*()> http;
    std::function<AttributionId()> attribution = [] { return AttributionId{}; };
    std::function<TablePtr()> load_global, load_cache;
    std::function<void(const TablePtr&)> save_global, save_cache;
    std::function<bool()> may_send = [] { return false; };  ///< consent given and of age
    std::function<bool()> registry_paused = [] { return false; };
    bool debug_build = false;
    std::string bundle_id;
    std::string version;  ///< the short version text
    std::string api_url{}, api_key{}, shared_secret{};
};

/// The service.
class InstallTelemetryService final : public PlatformService {
public:
    static constexpr double k_timeout_error_retry = 300;
    static constexpr double k_debug_timeout_error_retry = 15;

    explicit InstallTelemetryService(InstallTelemetrySetup setup);

    bool init(const std::string& role, const Value& params) override;
    void shutdown(const std::optional<std::string>& role) override;
    Value get_status() override { return inited; }
    /// The delivery cycle.
    void late_update(double) override;

    /// Builds the flat body and queues a record.
    void queue_event(const std::string& event, const TablePtr& payload);
    /// The install event, with the attribution id when there is one.
    void queue_event_install();
    /// The install id of global data, made once.
    std::string get_install_id();
    /// The service clock in whole seconds.
    double get_ts() const;

    EventDelivery* delivery() { return m_delivery.get(); }
    const std::string& api_url() const { return m_api_url; }

private:
    Value get_global(const std::string& key) const;
    void set_global(const std::string& key, const Value& value);

    InstallTelemetrySetup m_setup;
    std::unique_ptr<EventDelivery> m_delivery;
    std::string m_api_url;
    std::string m_install_id;
    bool m_appsflyer_disabled = false;
    double m_start_engine = 0;
    std::time_t m_start_wall = 0;
    std::vector<Subscription> m_subs;
};

}  // namespace zq

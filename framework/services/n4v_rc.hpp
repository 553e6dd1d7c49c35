#pragma once
// The remote-configuration provider over the HTTP client
// (platform_services_n4v_rc): one GET of the partner's endpoint answering a
// JSON list of {name, value} rows.

#include <functional>
#include <map>

#include "framework/core/signal.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/platform_service.hpp"
#include "framework/services/remote_config.hpp"

namespace zq {

/// The build's identity as the endpoint asks for it; from settings.
struct N4vBuildInfo {
    std::string platform;  ///< the build's platform name
    std::string bundle_id;
    std::string version;   ///< the short version text
    std::string rc_url{};  ///< from settings; when set it wins over the entry's placeholder
};

/// The provider. Its request lives in the HTTP client's queue.
class N4vRemoteConfigService final : public PlatformService, public RemoteConfigProvider {
public:
    /// A provider fetching through the HTTP client that `http` finds.
    N4vRemoteConfigService(std::function<HttpClientService*()> http, SignalBus& bus, ServiceClock clock, Logger log,
                           N4vBuildInfo build);

    /// Needs a started HTTP client and `params.rc_url`.
    bool init(const std::string& role, const Value& params) override;
    /// Clears `names` and `inited`.
    void shutdown(const std::optional<std::string>& role) override;
    /// `inited`, so each role is announced.
    Value get_status() override { return inited; }
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }

    std::vector<std::string> get_keys() override;
    Value get_string(const std::string& key) override;
    /// One GET with a 60 s time-out.
    void sync() override;
    /// The address sync asks.
    std::string endpoint() const;

private:
    void on_answer(int status, PendingRequest& record, const std::string& url, int code,
                   const std::optional<std::string>& body);

    std::function<HttpClientService*()> m_http;
    SignalBus* m_bus;
    ServiceClock m_clock;
    Logger m_log;
    N4vBuildInfo m_build;
    std::string m_rc_url;
    std::optional<PendingQueue> m_queue;
    std::map<std::string, Value> m_rc_data;
    std::vector<std::string> m_key_order;
};

}  // namespace zq

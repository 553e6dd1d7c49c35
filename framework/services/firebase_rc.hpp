#pragma once
// The remote-configuration provider over the native side
// (platform_services_firebase_rc; role "remoteconfig", name "fbrc").

#include "framework/core/signal.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/platform_service.hpp"
#include "framework/services/remote_config.hpp"

namespace zq {

/// The provider: fetches through a native request, then reads keys and
/// texts from the native side.
class FirebaseRemoteConfigService final : public PlatformService, public RemoteConfigProvider {
public:
    /// The native id of the service.
    static constexpr int k_srv_id = 50;

    /// A provider over `proxy`; in debug builds the native side is told so.
    FirebaseRemoteConfigService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log, bool debug_build);

    /// Starts the native side and the queue.
    bool init(const std::string& role, const Value& params) override;
    /// Clears `inited`.
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }
    int get_request_status(int rid) override;
    void cancel_request(int rid) override;

    /// The native key text split at ",".
    std::vector<std::string> get_keys() override;
    /// The native text of a key.
    Value get_string(const std::string& key) override;
    /// Starts the native fetch; its end emits the sync signal with its success.
    void sync() override;
    /// The request id of the last sync; none when it was refused.
    std::optional<int> last_sync() const { return m_last_sync; }

private:
    NativeBridge* m_proxy;
    SignalBus* m_bus;
    ServiceClock m_clock;
    Logger m_log;
    bool m_debug_build;
    std::optional<PendingQueue> m_queue;
    std::optional<int> m_last_sync;
};

}  // namespace zq

#pragma once
// What the services that only ask the native side share: the start (once,
// with the role noted), the request queue, its status and cancel calls, and
// queuing a native request whose end calls back on the main thread.

#include <optional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/services/native_side.hpp"
#include "framework/services/platform_service.hpp"

namespace zq {

/// Whether a native boolean answered yes (the bridge gives 1 or 0).
bool native_yes(const Value& answer);

/// A platform service over native requests. Derived services set SRV_ID and
/// their display name, and add their own operations.
class NativeRequestService : public PlatformService {
public:
    /// Seconds a request that waits on the player may take (a form).
    static constexpr double LONG_TIMEOUT = 900;

    NativeRequestService(NativeBridge& proxy, ServiceClock clock, Logger log, int srv_id, std::string display_name);

    /// Starts the native side once; later roles are only noted.
    bool init(const std::string& role, const Value& params) override;
    /// Clears `inited` only: the native side is not told.
    void shutdown(const std::optional<std::string>&) override { inited = false; }
    Value get_status() override { return inited; }
    PendingQueue* get_pending_requests() override { return m_queue ? &*m_queue : nullptr; }
    /// The native status: 1 pending, 0 success, -1 unknown, else a failure.
    int get_request_status(int rid) override;
    /// Drops the record (an unknown id is fine) and the native request.
    void cancel_request(int rid) override;

protected:
    /// After the native side started: the service's own parameters.
    virtual void started(const Value& params) { (void)params; }
    /// Queues a created request; a negative id logs `refused` and queues
    /// nothing. `done` runs with the status when it ends, unless it was
    /// cancelled meanwhile.
    std::optional<int> queue_request(int rid, const std::string& kind, const char* refused,
                                     std::function<void(int status, int rid)> done,
                                     std::optional<double> timeout = std::nullopt);
    /// A native call with the service's id first.
    Value native(std::string_view op, std::vector<Value> args = {});

    NativeBridge* m_proxy;
    ServiceClock m_clock;
    Logger m_log;
    std::optional<PendingQueue> m_queue;
};

}  // namespace zq

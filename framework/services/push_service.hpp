#pragma once
// Push messaging (platform_services_firebase_m): starts the messaging kit
// on the native side, answers its token and installation ids, and on
// Android walks the player through the notification permission.

#include <optional>
#include <string>

#include "framework/core/signal.hpp"
#include "framework/services/native_request_service.hpp"

namespace zq {

class PushService final : public NativeRequestService {
public:
    static constexpr int k_srv_id = 52;

    /// `platform`: "android", "ios" or another; the permission walk is Android's.
    PushService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log, std::string platform);

    bool init(const std::string& role, const Value& params) override;
    /// The messaging token; nil when none.
    Value get_token();
    /// The installation ids as one text; nil when none.
    Value get_ids();
    /// Granted: nothing; a rationale first: the rationale signal; else asks.
    void check_permission();
    /// Asks the system; the request id, negative when refused.
    int request_permission();

private:
    SignalBus& m_bus;
    std::string m_platform;
};

}  // namespace zq

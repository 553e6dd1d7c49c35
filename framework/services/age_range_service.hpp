#pragma once
// The declared age range of the player's account, asked of the platform
// (platform_services_age_range; role "agerange"): a lower and an upper bound
// in whole years, reported on the signal bus when a sync ends.

#include <optional>

#include "framework/core/signal.hpp"
#include "framework/services/native_request_service.hpp"

namespace zq {

/// The service. Sync status: 0 not started, below 2 no usable range, 2
/// bounds known, 3 bounds known with a problem the player must resolve in
/// the store; -1 when the native side fails.
class AgeRangeService final : public NativeRequestService {
public:
    /// The native id of the service.
    static constexpr int k_srv_id = 8;

    AgeRangeService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log);

    /// The platform's eligibility answer.
    bool is_eligible();
    /// The bounds in whole years; -1 when the native side fails.
    int get_lower_bound();
    int get_upper_bound();
    /// 0 before init (the native side is not asked), else the native status.
    int get_sync_status();
    /// Emits the started signal, then asks for the bounds; the request id,
    /// or none when the native side refused (the started signal went out).
    std::optional<int> sync_bounds(int gate_age = 13);

protected:
    void started(const Value& params) override;

private:
    SignalBus* m_bus;
};

}  // namespace zq

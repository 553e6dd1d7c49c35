/*
 * Asks the native side for the player's age bounds and reports them on the signal bus. The getters
 * are direct native queries that fall back to -1 when the answer is not a number. `sync_bounds`
 * announces the start, queues a native request and lets the base class poll it; the completion
 * callback then calls the same getters and emits the finished signal.
 */
#include "framework/services/age_range_service.hpp"

namespace zq {

AgeRangeService::AgeRangeService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log)
    : NativeRequestService(proxy, std::move(clock), std::move(log), k_srv_id, "Declared Age Range"), m_bus(&bus) {}

void AgeRangeService::started(const Value& params) {
    const Table* p = params.if_table();
    // The test value is forwarded only when it is a string; anything else is ignored.
    if (const std::string* test = p ? p->get("test").if_string() : nullptr)
        m_proxy->call("set_service_param", {"agerange_test", *test});
}

bool AgeRangeService::is_eligible() { return native_yes(native("is_agerange_eligible")); }
int AgeRangeService::get_lower_bound() { return static_cast<int>(native("get_agerange_lower_bound").number_or(-1)); }
int AgeRangeService::get_upper_bound() { return static_cast<int>(native("get_agerange_upper_bound").number_or(-1)); }

int AgeRangeService::get_sync_status() {
    if (!inited) return 0;
    return static_cast<int>(native("get_agerange_sync_status").number_or(-1));
}

std::optional<int> AgeRangeService::sync_bounds(int gate_age) {
    m_bus->emit(SGN_PS_SYNC_AGE_RANGE_BOUNDS_STARTED, "agerange");
    // This platform's bridge carries no gate age: its native side applies its own.
    (void)gate_age;
    const int rid = static_cast<int>(native("create_request_agerange_sync_bounds").number_or(-1));
    return queue_request(rid, "sync_bounds", "error creating sync_bounds request", [this](int status, int id) {
        // Read when the request ends, not when it started.
        const int sync = get_sync_status();
        const bool eligible = is_eligible();
        const int lower = get_lower_bound(), upper = get_upper_bound();
        m_log.info("sync_bounds complete for req.id:%s status:%s srv.status:%s bounds:%s-%s", id, status, sync, lower,
                   upper);
        // Emitted for a failed request too, so listeners must check the success flag before using
        // the bounds, which may be -1.
        m_bus->emit(SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED, "agerange", status == request_status::success, sync,
                    eligible, lower, upper);
    });
}

}  // namespace zq

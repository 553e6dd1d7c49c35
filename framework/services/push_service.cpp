/*
 * Starts the native messaging kit, reads its token and ids, and runs the notification permission
 * walk. check_permission takes at most one step, chosen by the native answers; its last step calls
 * request_permission, whose result comes back later through the request queue that init creates,
 * as a signal on the bus.
 */
#include "framework/services/push_service.hpp"

namespace zq {

PushService::PushService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock, Logger log, std::string platform)
    : NativeRequestService(proxy, std::move(clock), std::move(log), k_srv_id, "Firebase Messaging"),
      m_bus(bus),
      m_platform(std::move(platform)) {
    update_interval = 5;
}

bool PushService::init(const std::string& role, const Value&) {
    if (already_inited(role, m_log)) return true;
    if (!native_yes(m_proxy->call("init_service", {SRV_ID}))) {
        m_log.error("%s native init failed", role);
        return false;
    }
    m_bus.emit("ftue-step", "push_notification");
    m_queue.emplace(m_clock);
    return mark_started(role);
}

Value PushService::get_token() { return native("get_messaging_token"); }

Value PushService::get_ids() { return native("get_messaging_ids"); }

void PushService::check_permission() {
    if (m_platform != "android") return;
    // The order decides: the rationale comes before the ask, so while a rationale is due the walk
    // only signals and does not ask the system itself.
    if (native_yes(native("get_messaging_permission_granted"))) {
        m_log.debug("permission granted... done");
    } else if (native_yes(native("get_messaging_should_show_rationale"))) {
        m_log.debug("should show rationale...");
        m_bus.emit(SGN_PS_PUSH_NOTI_SHOULD_SHOW_RATIONALE, name.empty() ? std::string("fbm") : name);
    } else if (native_yes(native("get_messaging_should_request_permission"))) {
        m_log.debug("should request permission...");
        request_permission();
    }
}

int PushService::request_permission() {
    if (m_platform == "ios") {
        m_log.error("create_request_messaging_ask_permission() not implemented on iOS");
        return -1;
    }
    const int rid = static_cast<int>(native("create_request_messaging_ask_permission").number_or(-1));
    m_log.debug("showing push noti permission with request: %s", rid);
    // A negative id means no request was made, and without a queue nothing would wait for the
    // answer; in both cases no finished signal follows.
    if (rid < 0 || !m_queue) return rid;
    m_queue->add(rid, "push_noti_permission", [this](int status, PendingRequest& r) {
        if (!m_queue || !m_queue->contains(r.id)) return;
        m_bus.emit(SGN_PS_PUSH_NOTI_PERMISSION_FINISHED, "push_noti", status == request_status::success, r.id);
    });
    return rid;
}

}  // namespace zq

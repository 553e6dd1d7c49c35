#include "framework/services/native_request_service.hpp"

namespace zq {

bool native_yes(const Value& answer) { return answer == Value(1) || answer == Value(true); }

NativeRequestService::NativeRequestService(NativeBridge& proxy, ServiceClock clock, Logger log, int srv_id,
                                           std::string display_name)
    : m_proxy(&proxy), m_clock(std::move(clock)), m_log(std::move(log)) {
    SRV_ID = srv_id;
    SRV_DISPLAY_NAME = std::move(display_name);
    can_be_paused = true;
    update_interval = 1;
    offers.status = true;
    offers.requests = true;
}

bool NativeRequestService::init(const std::string& role, const Value& params) {
    if (!already_inited(role, m_log, false)) {
        if (!native_yes(m_proxy->call("init_service", {SRV_ID}))) {
            m_log.error("service %s init failed", role);
            return false;
        }
        m_queue.emplace(m_clock);
        inited = true;
        started(params);
    }
    note_role(role);
    return true;
}

int NativeRequestService::get_request_status(int rid) {
    const Value status = m_proxy->call("get_request_status", {rid});
    m_log.paranoid("get_request_status (%s) result: %s", rid, status);
    return static_cast<int>(status.number_or(request_status::no_request));
}

void NativeRequestService::cancel_request(int rid) {
    if (!m_queue || !m_queue->contains(rid)) return;
    m_queue->remove(rid);
    m_proxy->call("delete_request", {rid});
}

std::optional<int> NativeRequestService::queue_request(int rid, const std::string& kind, const char* refused,
                                                       std::function<void(int, int)> done,
                                                       std::optional<double> timeout) {
    if (rid < 0 || !m_queue) {
        m_log.error("%s", refused);
        return std::nullopt;
    }
    m_queue->add(
        rid, kind,
        [this, done = std::move(done)](int status, PendingRequest& record) {
            if (!m_queue || !m_queue->contains(record.id)) return;
            done(status, record.id);
        },
        timeout);
    return rid;
}

Value NativeRequestService::native(std::string_view op, std::vector<Value> args) {
    // The service's id leads the arguments; built afresh rather than
    // inserted at the front, which moves every argument up one.
    std::vector<Value> all;
    all.reserve(args.size() + 1);
    all.push_back(Value(SRV_ID));
    for (Value& a : args) all.push_back(std::move(a));
    return m_proxy->call(op, std::move(all));
}

}  // namespace zq

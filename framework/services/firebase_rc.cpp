/*
 * Forwards remote config work to the native side by method name through m_proxy, passing SRV_ID to
 * say which service is meant. init has to succeed once before sync can do anything, because it
 * creates the queue that sync hands its requests to. sync is asynchronous and reports through the
 * bus, while get_keys and get_string read at once whatever the native side answers.
 */
#include "framework/services/firebase_rc.hpp"

namespace zq {

FirebaseRemoteConfigService::FirebaseRemoteConfigService(NativeBridge& proxy, SignalBus& bus, ServiceClock clock,
                                                         Logger log, bool debug_build)
    : m_proxy(&proxy), m_bus(&bus), m_clock(std::move(clock)), m_log(std::move(log)), m_debug_build(debug_build) {
    SRV_ID = k_srv_id;
    SRV_DISPLAY_NAME = "Firebase Remote Config";
    can_be_paused = true;
    update_interval = 3;
    offers.requests = true;
}

bool FirebaseRemoteConfigService::init(const std::string& role, const Value&) {
    if (already_inited(role, m_log, false)) return true;
    // Sent ahead of init_service, so the native side has the debug flag before it is asked to
    // start.
    if (m_debug_build) m_proxy->call("set_service_param", {"firebase_rc_debug_on", "true"});
    // Only an answer equal to 1 counts as success; otherwise no queue is created and a later init
    // can try again.
    if (m_proxy->call("init_service", {SRV_ID}) != Value(1)) {
        m_log.error("service %s: native init_service failed", role);
        return false;
    }
    m_queue.emplace(m_clock);
    inited = true;
    return true;
}

int FirebaseRemoteConfigService::get_request_status(int rid) {
    const Value status = m_proxy->call("get_request_status", {rid});
    m_log.paranoid("request %s status %s", rid, status);
    // A non-numeric answer is read as no_request.
    return static_cast<int>(status.number_or(request_status::no_request));
}

void FirebaseRemoteConfigService::cancel_request(int rid) {
    m_log.debug("cancel request %s", rid);
    // Before a successful init there is no queue, yet the native delete is still sent.
    if (m_queue) m_queue->remove(rid);
    m_proxy->call("delete_request", {rid});
}

std::vector<std::string> FirebaseRemoteConfigService::get_keys() {
    std::vector<std::string> keys;
    const Value text = m_proxy->call("get_remote_config_keys", {SRV_ID});
    const std::string* s = text.if_string();
    if (!s) return keys;
    std::size_t start = 0;
    // Empty items are dropped: "a,,b" has size 4, start moves 0, 2, 3, 5 and the result is "a",
    // "b". Empty text gives no keys.
    while (start <= s->size()) {
        std::size_t end = s->find(',', start);
        if (end == std::string::npos) end = s->size();
        if (end > start) keys.push_back(s->substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

Value FirebaseRemoteConfigService::get_string(const std::string& key) {
    return m_proxy->call("get_remote_config_string", {SRV_ID, key});
}

void FirebaseRemoteConfigService::sync() {
    if (!m_queue) return;
    // A non-numeric answer becomes -1 and takes the error path; 0 is a valid id.
    const int rid = static_cast<int>(m_proxy->call("create_request_sync_remote_config", {SRV_ID}).number_or(-1));
    if (rid < 0) {
        m_log.error("remote config sync error: %s", rid);
        // Forgets the previous id, so last_sync() doesn't present an older request as the latest.
        m_last_sync.reset();
        return;
    }
    // The callback captures this, which holds because the queue is a member of the service. Any
    // final status but success is emitted as false.
    m_queue->add(rid, "sync_remote_config", [this](int status, PendingRequest&) {
        m_bus->emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", status == request_status::success);
    });
    m_last_sync = rid;
}

}  // namespace zq

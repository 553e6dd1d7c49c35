#include "framework/services/n4v_rc.hpp"

#include <algorithm>

#include "framework/core/format.hpp"

namespace zq {
namespace {

// Build values are plain words; anything that could end the query value or
// start another is percent-encoded.
std::string query_value(std::string_view s) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += k_hex[c >> 4];
            out += k_hex[c & 15];
        }
    }
    return out;
}

}  // namespace

N4vRemoteConfigService::N4vRemoteConfigService(std::function<HttpClientService*()> http, SignalBus& bus,
                                               ServiceClock clock, Logger log, N4vBuildInfo build)
    : m_http(std::move(http)),
      m_bus(&bus),
      m_clock(std::move(clock)),
      m_log(std::move(log)),
      m_build(std::move(build)) {
    SRV_DISPLAY_NAME = "N4V Remote Config";
    can_be_paused = true;
    update_interval = 3;
    offers.status = true;
    offers.requests = true;
}

bool N4vRemoteConfigService::init(const std::string& role, const Value& params) {
    if (!already_inited(role, m_log, false)) {
        if (!require_http(m_http, m_log, SRV_DISPLAY_NAME)) return false;
        const Table* p = params.if_table();
        const std::string url =
            !m_build.rc_url.empty() ? m_build.rc_url : std::string(p ? p->get("rc_url").string_or("") : "");
        if (url.empty()) {
            m_log.error("%s requires rc_url", SRV_DISPLAY_NAME);
            return false;
        }
        m_rc_url = url;
        m_queue.emplace(m_clock);
        inited = true;
    }
    note_role(role);
    return true;
}

void N4vRemoteConfigService::shutdown(const std::optional<std::string>&) {
    names.clear();
    inited = false;
}

std::vector<std::string> N4vRemoteConfigService::get_keys() {
    return m_key_order;
}

Value N4vRemoteConfigService::get_string(const std::string& key) {
    auto it = m_rc_data.find(key);
    return it == m_rc_data.end() ? Value() : it->second;
}

std::string N4vRemoteConfigService::endpoint() const {
    return m_rc_url + "/get_all_key_value_pairs?platform_type=" + query_value(m_build.platform) +
           "&game_bundle_id=" + query_value(m_build.bundle_id) + "&game_version=" + query_value(m_build.version);
}

void N4vRemoteConfigService::sync() {
    HttpClientService* http = m_http ? m_http() : nullptr;
    if (!inited || !http) return;
    http->get(
        endpoint(), {},
        [this](int status, PendingRequest& record, const std::string& url, int code,
               const std::optional<HttpHeaderMap>&,
               const std::optional<std::string>& body) { on_answer(status, record, url, code, body); },
        60.0);
}

void N4vRemoteConfigService::on_answer(int status, PendingRequest& record, const std::string& url, int code,
                                       const std::optional<std::string>& body) {
    std::string state = "ok";
    if (status != request_status::success) state = "unknown_error";
    if (code >= 400 && code <= 499) state = "client_error";
    if (code >= 500 && code <= 599) state = "server_error";
    if (state != "ok") {
        m_log.error("cb_sync_rc error: %s - status:%s req.id:%s code:%s url:%s data:%s", state, status, record.id, code,
                    url, body.value_or(""));
        return;
    }
    HttpClientService* http = m_http ? m_http() : nullptr;
    const JsonRead json = http ? http->parse_json(body.value_or("")) : JsonRead{};
    const Table* rows = json.ok ? json.value.if_table() : nullptr;
    if (!rows) {
        m_log.error("cb_sync_rc: error parsing json data:%s", body.value_or(""));
        return;
    }
    rows->for_each([&](const Key&, const Value& row) {
        const Table* r = row.if_table();
        const std::string* key = r ? r->get("name").if_string() : nullptr;
        if (!key) return;
        if (!m_rc_data.count(*key)) m_key_order.push_back(*key);
        m_rc_data[*key] = r->get("value");
    });
    m_log.debug("remote config success");
    m_bus->emit(SGN_PS_REMOTE_CONFIG_SYNC_FINISHED, "remoteconfig", true);
}

}  // namespace zq

#include "framework/services/deep_links.hpp"

#include "framework/core/pattern.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/native_request_service.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

constexpr int k_deep_links_id = 90;
constexpr int k_dynamic_links_id = 53;
// A tracked part longer than this is no link of ours.
constexpr std::size_t k_max_tracked = 512;

// The first capture of `m`, else its whole span.
std::string capture_or_match(std::string_view subject, const PatternMatch& m) {
    const PatternSpan s = m.captures.empty() ? m.span : m.captures.front();
    return std::string(subject.substr(s.first, s.second - s.first));
}

}  // namespace

std::optional<std::string> tracked_part(const std::string& link, const Value& filter, const Value& extract,
                                        const Value& format, const Logger& log) {
    const std::string* f = filter.if_string();
    if (link.empty() || !f || !format.is_string()) return std::nullopt;
    if (!link_within_cap(link, log, "deep link")) return std::nullopt;
    std::string part;
    try {
        const std::optional<PatternMatch> m = Pattern(*f).match(link);
        if (!m) return std::nullopt;
        part = capture_or_match(link, *m);
        if (const std::string* e = extract.if_string()) {
            if (const std::optional<PatternMatch> x = Pattern(*e).match(link)) part = capture_or_match(link, *x);
        }
    } catch (const PatternError& err) {
        log.error("deep link pattern error: %s", err.what());
        return std::nullopt;
    }
    if (part.size() > k_max_tracked) return std::nullopt;
    // Each segment is encoded on its own, so the part cannot climb out of
    // the tracking path or add a query, a fragment or a header line.
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t slash = part.find('/', at);
        const std::string segment = part.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (segment == "." || segment == "..") return std::nullopt;
        out += percent_encode(segment);
        if (slash == std::string::npos) break;
        out += '/';
        at = slash + 1;
    }
    return out;
}

DeepLinkService::DeepLinkService(ClientServiceSetup setup) : m_s(std::move(setup)) {
    can_be_paused = true;
    update_interval = 3;
    SRV_ID = k_deep_links_id;
    SRV_DISPLAY_NAME = "Deep Links";
    offers.status = true;
    offers.late_update = true;
}

bool DeepLinkService::init(const std::string& role, const Value& params) {
    if (already_inited(role, m_s.log, false)) return true;
    const Table* p = params.if_table();
    const std::string* url = p ? p->get("url").if_string() : nullptr;
    if (!url || url->empty()) {
        m_s.log.error("%s requires url param", role);
        return false;
    }
    m_s.bridge.call("set_service_param", {"url", *url});
    if (!native_yes(m_s.bridge.call("init_service", {SRV_ID}))) {
        m_s.log.error("%s native init failed", role);
        return false;
    }
    m_url = *url;
    m_last_epoch.reset();
    m_changed = false;
    return mark_started(role);
}

std::pair<Value, double> DeepLinkService::get_deep_link() {
    Value link = m_s.bridge.call("get_deep_link", {SRV_ID});
    if (link.is_string() && link.as_string().empty()) link = Value();
    return {link, m_s.bridge.call("get_deep_link_epoch", {SRV_ID}).number_or(0)};
}

void DeepLinkService::late_update(double) {
    if (!inited) return;
    auto [link, epoch] = get_deep_link();
    // A link too long to be one of ours counts as none, refused once per epoch.
    if (const std::string* l = link.if_string(); l && l->size() > k_max_link_length) {
        if (m_last_epoch && *m_last_epoch == epoch && m_last_link.is_nil()) return;
        link_within_cap(*l, m_s.log, "deep link");
        link = Value();
    }
    if (m_last_epoch && *m_last_epoch == epoch && link == m_last_link) return;
    m_changed = true;
    m_last_link = link;
    m_last_epoch = epoch;
    m_s.bus.emit(SGN_PS_DEEP_LINK_CHANGED, name.empty() ? std::string("deep_links") : name, link);
    if (const std::string* l = link.if_string()) track(*l);
}

void DeepLinkService::track(const std::string& link) {
    const Value format = m_s.remote("open_url_fmt");
    const std::optional<std::string> part =
        tracked_part(link, m_s.remote("open_filter_fmt"), m_s.remote("open_extract_regex"), format, m_s.log);
    if (!part) return;
    std::string url = format.as_string();
    if (const std::size_t at = url.find("%s"); at != std::string::npos) url.replace(at, 2, *part);
    HttpClientService* http = m_s.http();
    if (!http || !http->inited) {
        m_s.log.error("http service not inited. skipping open request for %s", link);
        return;
    }
    const Logger log = m_s.log;
    http->get(url, {{"accept", "*/*"}},
              [log](int status, PendingRequest&, const std::string& u, int code, const auto&, const auto&) {
                  if (status != request_status::success)
                      log.error("http error: request failed. status:%s url:%s", status, u);
                  else
                      log.debug("http get ok. url:%s code:%s", u, code);
              });
}

Value DeepLinkService::get_link() const { return m_changed ? m_last_link : Value(); }

Value DeepLinkService::get_epoch() const {
    return m_changed && m_last_epoch ? Value(*m_last_epoch) : Value();
}

void DeepLinkService::accept_link(const Value& link) {
    if (m_changed && link == m_last_link) m_changed = false;
}

DynamicLinkService::DynamicLinkService(ClientServiceSetup setup) : m_s(std::move(setup)) {
    can_be_paused = true;
    update_interval = 5;
    SRV_ID = k_dynamic_links_id;
    SRV_DISPLAY_NAME = "Firebase Dynamic Links";
    offers.status = true;
}

bool DynamicLinkService::init(const std::string& role, const Value&) {
    if (already_inited(role, m_s.log, false)) return true;
    if (!native_yes(m_s.bridge.call("init_service", {SRV_ID}))) {
        m_s.log.error("%s native init failed", role);
        return false;
    }
    return mark_started(role);
}

Value DynamicLinkService::get_deep_link() {
    Value link = m_s.bridge.call("get_dynamic_link", {SRV_ID});
    return link.is_string() && link.as_string().empty() ? Value() : link;
}

}  // namespace zq

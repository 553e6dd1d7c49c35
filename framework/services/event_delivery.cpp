/*
 * Moves buffered event records through their statuses: "new" or "failed" becomes "sending" when
 * posted, and the answer turns that into "sent", "failed" or "invalid". cycle() drives it: it
 * prunes, trims to the limit, times out old posts, sends a few records and saves. send() gives the
 * HTTP client a callback that leads to on_answer(), which works on the same record the buffer
 * holds, so the next cycle sees its changes. Both time-outs and answers call set_online(), and
 * that state decides through check_online() whether further records may go.
 */
#include "framework/services/event_delivery.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/notation.hpp"

namespace zq {

// Draws 32 random hex digits and overwrites two positions. With a draw of 13 at digit 16, 13 & 3
// is 1 and the digit becomes 9, so that place holds 8, 9, a or b. The dashes go in before digits
// 8, 12, 16 and 20, which gives groups of 8-4-4-4-12.
std::string uuid_v4(Random& rng) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        int digit = static_cast<int>(rng.integer(0, 15));
        if (i == 12) digit = 4;                  // the version
        if (i == 16) digit = 8 + (digit & 3);   // the variant: 10xx
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        out.push_back(k_hex[digit]);
    }
    return out;
}

AnswerClass classify_answer(int status, int code) {
    if (status != request_status::success) return AnswerClass::unknown_error;
    if (code >= 200 && code <= 299) return AnswerClass::ok;
    if (code >= 400 && code <= 499) return AnswerClass::client_error;
    if (code >= 500 && code <= 599) return AnswerClass::server_error;
    return AnswerClass::unknown_error;
}

std::string_view answer_class_name(AnswerClass c) {
    switch (c) {
        case AnswerClass::ok: return "ok";
        case AnswerClass::client_error: return "client_error";
        case AnswerClass::server_error: return "server_error";
        case AnswerClass::unknown_error: break;
    }
    return "unknown_error";
}

EventDelivery::EventDelivery(EventDeliveryConfig config, EventDeliveryHooks hooks, UrlOf url_of,
                             EventDeliveryRules rules)
    : m_config(std::move(config)), m_hooks(std::move(hooks)), m_url_of(std::move(url_of)), m_rules(std::move(rules)) {}

// A record saved as "sending" comes back with that status; cycle() marks it "failed" once its
// status_ts is older than timeout_sending.
void EventDelivery::restore() {
    m_online = true;
    m_last_offline_ts = 0;
    m_offline_count.reset();
    m_changed = false;
    m_buffer = Table::make();
    const TablePtr cache = m_hooks.load_cache ? m_hooks.load_cache() : nullptr;
    const Table* sub = cache ? cache->get(m_config.cache_key).if_table() : nullptr;
    const Table* stored = sub ? sub->get("event_buffer").if_table() : nullptr;
    if (!stored) return;
    // Only records survive the copy: a hand-edited cache holds anything.
    const TablePtr copy = stored->deep_copy();
    for (const Value& v : copy->array())
        if (v.is_table() && v.as_table()->get("status").is_string()) m_buffer->push(v);
}

// The buffer may grow past max_events_stored here; the limit is applied in cycle().
void EventDelivery::queue(const std::string& name, TablePtr body) {
    m_buffer->push(Table::make_record({{"status", "new"},
                                       {"event", name},
                                       {"body", std::move(body)},
                                       {"random", m_hooks.rng.real()}}));
    m_changed = true;
}

void EventDelivery::cycle() {
    // Prune, newest first, what was delivered or can never be.
    for (std::size_t i = m_buffer->length(); i >= 1; --i) {
        const Table& r = *m_buffer->at(i).as_table();
        const std::string_view status = r.get("status").string_or("");
        if (m_rules.known && !m_rules.known(r)) {
            m_hooks.log.error("dropping event %s with unknown game_id:%s", r.get("event"), r.get("game_id"));
            m_buffer->remove_at(i);
            m_changed = true;
        } else if (status == "sent" || status == "invalid") {
            if (status == "invalid") m_hooks.log.debug("Dropping invalid event %s", r.get("event"));
            m_buffer->remove_at(i);
            m_changed = true;
        }
    }
    // Runs after the pruning so that finished records do not push out waiting ones. Index 1 is the
    // oldest: with 52 records and a limit of 50, the first two go.
    while (m_buffer->length() > m_config.max_events_stored) {
        m_hooks.log.warning("Dropping event because MAX_EVENTS_STORED was exceeded");
        m_buffer->remove_at(1);
        m_changed = true;
    }
    // While held, changes are still saved, but nothing below runs, so no post is timed out either.
    if (m_rules.hold && m_rules.hold()) {
        if (m_changed && !m_hooks.registry_paused()) persist();
        return;
    }
    const bool may_send = m_hooks.may_send();
    int sent_new = 0, sent_failed = 0;
    // Oldest first; the copy keeps the walk steady while answers arrive.
    const std::vector<Value> records = m_buffer->array();
    const double now = m_hooks.now();
    for (const Value& v : records) {
        const TablePtr& record = v.as_table();
        const std::string status(record->get("status").string_or(""));
        // With a limit of 60, a record posted at 100 is still waiting at 160 and fails at 161.
        // Going offline here also holds back the records after it until the retry wait has passed.
        if (status == "sending" && now - record->get("status_ts").number_or(now) > m_config.timeout_sending) {
            record->set("status", "failed");
            set_online(false);
            m_changed = true;
            continue;
        }
        // check_online() stands last because it can switch the service back online; it is reached
        // only for a record whose status and consent allow sending.
        if (!may_send || (status != "new" && status != "failed") || !check_online()) continue;
        // New and failed records have separate quotas. With the defaults, 7 new and 4 failed
        // records give 5 and 2 attempts, and the rest wait for a later cycle.
        if (status == "failed" ? sent_failed >= m_config.max_failed_per_cycle
                               : sent_new >= m_config.max_new_per_cycle)
            continue;
        ++(status == "failed" ? sent_failed : sent_new);
        send(record);
        m_changed = true;
    }
    if (m_changed && !m_hooks.registry_paused()) persist();
}

void EventDelivery::persist() {
    if (!m_hooks.load_cache || !m_hooks.save_cache) return;
    m_hooks.log.debug("saving event_buffer...");
    // Loads the whole cache table and replaces just this service's event_buffer, so what others
    // keep there survives the save.
    TablePtr cache = m_hooks.load_cache();
    if (!cache) cache = Table::make();
    if (!cache->get(m_config.cache_key).is_table()) cache->set(m_config.cache_key, Table::make());
    cache->get(m_config.cache_key).as_table()->set("event_buffer", m_buffer);
    m_hooks.save_cache(cache);
    m_changed = false;
    m_hooks.log.debug("done saving event_buffer");
}

std::map<std::string, std::string> EventDelivery::headers(const std::string& msg) const {
    return headers(msg, {"", m_config.api_key, m_config.shared_secret});
}

// The checksum is the base64 text of the raw HMAC-SHA1 of msg, so msg must be the exact text that
// is posted. The url of the signing plays no part here.
std::map<std::string, std::string> EventDelivery::headers(const std::string& msg, const EventSigning& signing) const {
    return {{"cache-control", "no-cache"},
            {"content-type", "application/json"},
            {"apikey", signing.api_key},
            {"checksum", base64_encode(hmac_sha1(signing.shared_secret, msg))}};
}

void EventDelivery::set_online(bool value) {
    m_online = value;
    if (value) {
        if (m_config.backoff && m_offline_count) m_hooks.log.debug("resetting backoff");
        m_offline_count.reset();
        return;
    }
    m_last_offline_ts = m_hooks.now();
    if (m_config.backoff) {
        // The first failure gives 2 * 0.5 = 1, the next ones 2, 4, 8, 16 and then 24, where the
        // default max_backoff cuts off 32. With a retry time of 300 seconds the waits run from 300
        // to 7200.
        m_offline_count = std::min(m_config.max_backoff, 2 * m_offline_count.value_or(0.5));
        m_hooks.log.debug("increasing backoff to %s", *m_offline_count);
    }
}

double EventDelivery::retry_wait() const {
    return m_config.timeout_error_retry * (m_config.backoff ? m_offline_count.value_or(1) : 1);
}

bool EventDelivery::check_online() {
    if (m_online) return true;
    const double now = m_hooks.now();
    if (now - m_last_offline_ts < retry_wait()) return false;
    // Back by waiting: the multiplier stays until an answer clears it.
    m_online = true;
    m_last_offline_ts = now;
    return true;
}

void EventDelivery::send(const TablePtr& record) {
    const std::string name(record->get("event").string_or(""));
    // prepare changes the stored body itself and has to run before the encoding, since the
    // signature covers the encoded text.
    if (m_rules.prepare && record->get("body").is_table()) m_rules.prepare(*record->get("body").as_table());
    const std::optional<std::string> msg = encode_json(record->get("body"));
    if (!msg) {
        m_hooks.log.error("error json encoding event %s: %s", name, write_notation(record->get("body")));
        record->set("status", "invalid");
        return;
    }
    EventSigning signing{"", m_config.api_key, m_config.shared_secret};
    // With a signing rule the address comes from it and m_url_of is not called, so it may then be
    // null.
    if (m_rules.signing) {
        const std::optional<EventSigning> own = m_rules.signing(*record);
        if (!own) {
            m_hooks.log.error("dropping event %s with unknown game_id:%s", name, record->get("game_id"));
            record->set("status", "invalid");
            return;
        }
        signing = *own;
    } else {
        signing.url = m_url_of(*record);
    }
    HttpClientService* http = m_hooks.http ? m_hooks.http() : nullptr;
    const std::string& url = signing.url;
    if (!http || !http->inited) {
        // Nothing left the device: the record waits for the next cycle.
        m_hooks.log.error("%s: no http client to send %s", m_config.display_name, name);
        return;
    }
    // The callback holds the record by shared pointer, so an answer can still be noted after the
    // buffer dropped it. The weak pointer expires with this object and must be checked before any
    // member is touched.
    const int rid = http->post(
        url, headers(*msg, signing), *msg,
        [this, alive = std::weak_ptr<bool>(m_alive), record](int status, PendingRequest&, const std::string& u,
                                                              int code, const std::optional<HttpHeaderMap>&,
                                                              const std::optional<std::string>& body) {
            if (alive.expired()) return;
            on_answer(record, status, u, code, body);
        },
        m_config.timeout_sending);
    record->set("rid", rid);
    // Set after post() has returned, which relies on the answer coming later; otherwise "sending"
    // would replace the status the answer had set.
    record->set("status", "sending");
    record->set("status_ts", m_hooks.now());
    m_hooks.log.debug("sent event %s %s with rid:%s", name, record->get("random"), rid);
}

void EventDelivery::on_answer(const TablePtr& record, int status, const std::string& url, int code,
                              const std::optional<std::string>& body) {
    const AnswerClass c = classify_answer(status, code);
    const std::string data = body.value_or("");
    const std::string logged_url = scrub_url(url);
    const char* line = "cb_send_event classified as:%s - status:%s req.id:%s code:%s url:%s data:%s";
    m_changed = true;
    switch (c) {
        case AnswerClass::ok:
            // Marked before the answer is parsed: an unreadable answer is logged, but the event is
            // not sent again.
            record->set("status", "sent");
            set_online(true);
            m_hooks.log.debug(line, answer_class_name(c), status, record->get("rid"), code, logged_url, data);
            if (m_rules.on_ok) {
                const JsonRead answer = parse_json(data, m_hooks.log);
                if (!answer.ok)
                    m_hooks.log.error("cb_send_event: error parsing response for req.id:%s : %s : %s",
                                      record->get("rid"), answer.error, data);
                else
                    m_rules.on_ok(*record, answer.value);
            }
            return;
        case AnswerClass::client_error:
            record->set("status", "invalid");
            // The server did answer, so the service counts as online; just this record is refused,
            // and the next cycle prunes it.
            set_online(true);
            m_hooks.log.error(line, answer_class_name(c), status, record->get("rid"), code, logged_url, data);
            m_hooks.bus.emit(SGN_HTTP_CLIENT_ERROR, m_config.client_tag, logged_url, code, data);
            return;
        case AnswerClass::server_error:
        case AnswerClass::unknown_error:
            record->set("status", "failed");
            set_online(false);
            m_hooks.log.error(line, answer_class_name(c), status, record->get("rid"), code, logged_url, data);
            // The flag lives in the record, so an event that fails on several tries emits the
            // signal once, even if it was saved and restored in between.
            if (!record->get("_signal_emitted").truthy()) {
                record->set("_signal_emitted", true);
                m_hooks.bus.emit(SGN_HTTP_CLIENT_ERROR, m_config.other_tag, logged_url, code, data);
            }
            return;
    }
}

}  // namespace zq

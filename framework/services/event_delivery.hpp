#pragma once
// The buffered delivery the event services share: each event is a record of
// a bounded buffer, a cycle posts a few of them as signed JSON through the
// HTTP client, failed ones wait until the service believes it is online
// again, and the buffer lives on in the cache file across runs.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"
#include "framework/services/http_client.hpp"

namespace zq {

/// A random version-4 UUID text (lower-case hex, 36 characters).
std::string uuid_v4(Random& rng);

/// The "http-client-error" signal: (tag, url, code, data).
inline constexpr std::string_view SGN_HTTP_CLIENT_ERROR = "http-client-error";

/// What differs between the services that deliver.
struct EventDeliveryConfig {
    std::string display_name;  ///< the service's name in log lines
    std::string cache_key;     ///< its sub-table of the cache file
    std::size_t max_events_stored = 50;
    int max_new_per_cycle = 5;
    int max_failed_per_cycle = 2;
    double timeout_sending = 60;       ///< seconds a post may stay unanswered; also the HTTP time-out
    double timeout_error_retry = 300;  ///< seconds offline before the next try
    bool backoff = false;              ///< the retry wait grows with every failure in a row
    double max_backoff = 24;           ///< the largest multiplier of the retry wait
    std::string client_tag{};          ///< "http-client-error" tag of client errors
    std::string other_tag{};           ///< of every other failure
    std::string api_key{};
    std::string shared_secret{};  ///< the signing key; never logged or sent
};

/// What the delivery reaches. `now` is the service clock in seconds.
struct EventDeliveryHooks {
    SignalBus& bus;
    Logger log;
    Random& rng;
    std::function<double()> now;
    std::function<HttpClientService*()> http;
    std::function<TablePtr()> load_cache;
    std::function<void(const TablePtr&)> save_cache;
    std::function<bool()> may_send = [] { return false; };  ///< consent given and of age
    std::function<bool()> registry_paused = [] { return false; };
};

/// Where one record goes and how it is signed.
struct EventSigning {
    std::string url, api_key, shared_secret;
};

/// What a service that keeps records of several schemas adds to the cycle;
/// every rule is optional.
struct EventDeliveryRules {
    /// False for a record whose schema is gone: it is removed at the next cycle.
    std::function<bool(const Table& record)> known{};
    /// True while nothing may be sent or timed out (an identity still pending).
    std::function<bool()> hold{};
    /// The address and keys of a record; none makes it "invalid".
    std::function<std::optional<EventSigning>(const Table& record)> signing{};
    /// Last changes of a body before it is encoded.
    std::function<void(Table& body)> prepare{};
    /// The decoded answer of a delivered record.
    std::function<void(const Table& record, const Value& answer)> on_ok{};
};

/// How an answer is taken.
enum class AnswerClass { ok, client_error, server_error, unknown_error };
/// Only a 2xx answer of a finished transfer delivered the event; 4xx is the
/// client's fault, 5xx the server's, anything else (a failed transfer, a
/// redirection, an unknown code) is retried as an unknown error.
AnswerClass classify_answer(int status, int code);
/// "ok", "client_error", "server_error", "unknown_error".
std::string_view answer_class_name(AnswerClass c);

/// One service's buffer and delivery state.
class EventDelivery {
public:
    /// The address a record is posted to.
    using UrlOf = std::function<std::string(const Table& record)>;

    EventDelivery(EventDeliveryConfig config, EventDeliveryHooks hooks, UrlOf url_of, EventDeliveryRules rules = {});

    /// A fresh state and the buffer as a deep copy of the cache file's.
    void restore();
    /// Appends a record with status "new".
    void queue(const std::string& name, TablePtr body);
    /// One delivery cycle; writes the buffer when it changed and the
    /// registry is not paused.
    void cycle();
    /// Writes the buffer into the cache file.
    void persist();
    /// The four headers of a post of `msg`.
    std::map<std::string, std::string> headers(const std::string& msg) const;
    std::map<std::string, std::string> headers(const std::string& msg, const EventSigning& signing) const;

    void set_online(bool value);
    /// Online, or back online once the retry wait (times the back-off
    /// multiplier) has passed since going offline.
    bool check_online();

    const TablePtr& buffer() const { return m_buffer; }
    bool online() const { return m_online; }
    std::optional<double> offline_count() const { return m_offline_count; }
    /// The seconds the service waits offline now.
    double retry_wait() const;

private:
    void send(const TablePtr& record);
    void on_answer(const TablePtr& record, int status, const std::string& url, int code,
                   const std::optional<std::string>& body);

    EventDeliveryConfig m_config;
    EventDeliveryHooks m_hooks;
    UrlOf m_url_of;
    EventDeliveryRules m_rules;
    TablePtr m_buffer = Table::make();
    bool m_online = true;
    double m_last_offline_ts = 0;
    std::optional<double> m_offline_count;
    bool m_changed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  ///< answers may come after the delivery
};

}  // namespace zq

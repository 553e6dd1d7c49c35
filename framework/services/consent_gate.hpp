#pragma once
// The privacy consent and age gate: whether the player has consented and is
// of age, kept as a token in the global save, refreshed from the consent
// server over the HTTP client, built from a declared age range where the
// platform has one, and made on the device when the server cannot be
// reached. Main thread only: answers arrive through the registry's frames.

#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/value.hpp"

namespace zq {

class HttpClientService;
class AgeRangeService;

/// A moment as the consent token writes it: "YYYY-MM-DDThh:mm:ssZ" in UTC.
std::string consent_time_text(std::time_t time);
/// A token's date or date-time text read as UTC ("YYYY-MM-DD" alone is
/// midnight); none when it holds no date.
std::optional<std::time_t> consent_text_time(std::string_view text);
/// `time` with whole years, months and days added in UTC, normalised by the
/// calendar (29 February plus a year is 1 March).
std::time_t consent_add_ymd(std::time_t time, int years, int months = 0, int days = 0);
/// The birth date of a month and year chosen on the age gate: the month's
/// last day, so that a birth known only to the month never comes of age early.
std::string consent_birthdate(int month, int year);

/// The server ages of consent taken: ages of consent in law run from 13 to 21.
inline constexpr int k_consent_age_min = 13;
inline constexpr int k_consent_age_max = 21;

/// What the gate is made from. The key and address are settings of the
/// build read at start; the gate neither logs nor stores the key.
struct ConsentGateSetup {
    SignalBus& bus;
    Logger log;
    bool required = true;                            ///< the feature `requires_privacy_policy`
    std::vector<std::string> hidden_for_underage{};  ///< features an under-age player may not see
    std::function<HttpClientService*()> http{};      ///< the registry's "http"; none: not started
    std::function<AgeRangeService*()> age_range{};   ///< the registry's "agerange"; none in this build
    std::function<TablePtr()> load_global{};         ///< the global save record
    std::function<void(const TablePtr&)> save_global{};
    std::string api_url{};    ///< where the token is asked for
    std::string api_key{};    ///< sent as "x-functions-key" only
    std::string bundle_id{};  ///< the build's bundle identifier
    std::function<std::time_t()> now = [] { return std::time(nullptr); };
    double request_timeout = 15;  ///< seconds
};

/// The gate. `init` runs it; the rest of the run asks it.
class ConsentGate {
public:
    /// The phases of the gate, as the log names them.
    enum class Phase { none, init, age_range_init, age_gate_init, remote_token_error, remote_token_success, store_token, services };

    explicit ConsentGate(ConsentGateSetup setup);
    ~ConsentGate();
    ConsentGate(const ConsentGate&) = delete;
    ConsentGate& operator=(const ConsentGate&) = delete;

    /// Starts the gate: the age range, else the stored token and a refresh.
    void init();
    /// A valid token is in force (always, when consent is not required).
    bool has_consent() const;
    /// The token in force (or `token`) belongs to a player under the age of
    /// consent; a missing or invalid token counts as under age.
    bool is_underage() const;
    bool is_underage(const Value& token) const;
    /// The consent screen must ask.
    bool should_ask() const;
    /// Whether an under-age player may see the feature `name`.
    bool can_show(std::string_view name) const;
    /// Consent with the birth month (1-12) and year the player chose.
    /// Refused when consent is not required or the values are no month and year.
    void give_consent_with_age(int month, int year);
    /// Whether services that track the player may start: consent given and
    /// the player of age. A minor's own answer never starts them.
    bool may_track() const { return has_consent() && !is_underage(); }

    /// The token in force; nil when none.
    const Value& token() const { return m_token; }
    /// The last phase entered.
    Phase phase() const { return m_phase; }
    /// The token request out now; none.
    std::optional<int> pending_request() const { return m_request; }

private:
    void do_phase(Phase phase);
    void request_remote_token();
    void on_remote_token(int status, int code, const std::optional<std::string>& body);
    void on_age_range(std::span<const Value> args);
    bool is_token_valid(const Value& token) const;
    std::time_t time_of_consent(const Value& token) const;
    std::time_t time_overage(const Value& token) const;
    bool is_token_now_overage(const Value& token) const;
    bool was_overage_with_updated_age(const Value& local, const Value& remote) const;
    Value template_token() const;
    TablePtr token_table();
    Value load_token() const;
    void save_token(const Value& token);

    ConsentGateSetup m_setup;
    Phase m_phase = Phase::none;
    bool m_should_ask_player = true;
    Value m_token, m_remote_token;
    std::optional<int> m_request;
    int m_lower = -1, m_upper = -1;  ///< the declared age range's bounds
    Subscription m_age_range_sub;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);  ///< the token answer may come after the gate
};

/// The name the log gives a phase ("INIT", "AGE_GATE_INIT" ...).
std::string_view consent_phase_name(ConsentGate::Phase phase);

}  // namespace zq

/*
 * Decides whether the player has consented and is of age, by moving one token through a chain of
 * phases. init starts do_phase, which either waits for the age range signal or loads the saved
 * token and, where needed, asks the server for a newer age of consent. The answers come back
 * through on_age_range and on_remote_token, which enter the next phase. The chain ends in the
 * services phase, or pauses with m_should_ask_player set until give_consent_with_age completes the
 * token. The public questions are answered from m_token, the setup and that flag, so their results
 * can change as phases pass.
 */
#include "framework/services/consent_gate.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/services/age_range_service.hpp"
#include "framework/services/http_client.hpp"
#include "framework/services/http_codecs.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

// Used in a token made on the device, and for a token whose age is not a number.
constexpr int k_default_age_of_consent = 16;
constexpr std::size_t k_logged_body_bytes = 120;

const Table* table_of(const Value& v) { return v.if_table(); }

// The result is a view and not a copy, so use it before the token changes or goes away.
std::optional<std::string_view> text_field(const Value& token, std::string_view key) {
    const Table* t = table_of(token);
    const std::string* s = t ? t->get(key).if_string() : nullptr;
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

// A server's age of consent counts only as a whole number of years in the
// range ages of consent have in law.
std::optional<int> whole_age(const Value& v) {
    const double* d = v.if_number();
    if (!d || !std::isfinite(*d) || std::floor(*d) != *d) return std::nullopt;
    // Both ends count: 13 and 21 pass, 12 and 22 give none, and 16.5 has already failed the whole
    // number test. The range also keeps the cast below from overflowing.
    if (*d < k_consent_age_min || *d > k_consent_age_max) return std::nullopt;
    return static_cast<int>(*d);
}

}  // namespace

std::string consent_time_text(std::time_t time) { return time_to_utc_date(time); }

std::optional<std::time_t> consent_text_time(std::string_view text) {
    std::optional<std::tm> tm = date_fields(text);
    // timegm would accept fields out of range and roll them over, turning a thirteenth month into
    // January of the next year, so they are refused first.
    if (!tm || tm->tm_mon < 0 || tm->tm_mon > 11 || tm->tm_mday < 1 || tm->tm_mday > 31) return std::nullopt;
    return timegm(&*tm);
}

// Negative amounts go back in time. 15 January 2024 with -13 years and -1 month gives month -1 of
// 2011, which timegm turns into 15 December 2010.
std::time_t consent_add_ymd(std::time_t time, int years, int months, int days) {
    std::tm tm{};
    gmtime_r(&time, &tm);
    tm.tm_year += years;
    tm.tm_mon += months;
    tm.tm_mday += days;
    return timegm(&tm);
}

std::string consent_birthdate(int month, int year) {
    // Day 0 of the next month is the last day of this one.
    std::tm tm{};
    tm.tm_year = year - 1900;
    // tm_mon counts from 0 while month counts from 1, so the same number already means the next
    // month. For month 2 of 2008 this is March, and day 0 gives 29 February 2008; month 12 rolls
    // over to 31 December in the same way.
    tm.tm_mon = month;
    tm.tm_mday = 0;
    const std::time_t last = timegm(&tm);
    // The first ten characters are the date part, "YYYY-MM-DD".
    return consent_time_text(last).substr(0, 10);
}

std::string_view consent_phase_name(ConsentGate::Phase phase) {
    using P = ConsentGate::Phase;
    switch (phase) {
        case P::none: return "NONE";
        case P::init: return "INIT";
        case P::age_range_init: return "AGE_RANGE_INIT";
        case P::age_gate_init: return "AGE_GATE_INIT";
        case P::remote_token_error: return "REMOTE_TOKEN_ERROR";
        case P::remote_token_success: return "REMOTE_TOKEN_SUCCESS";
        case P::store_token: return "STORE_TOKEN";
        case P::services: return "SERVICES";
    }
    return "NONE";
}

ConsentGate::ConsentGate(ConsentGateSetup setup) : m_setup(std::move(setup)) {}

// The request callback holds a weak pointer to this flag and returns before it touches the gate
// once the flag is false or gone.
ConsentGate::~ConsentGate() { *m_alive = false; }

void ConsentGate::init() {
    if (!m_setup.required) {
        m_setup.log.info("privacy policy not enabled. skipping init.");
        m_should_ask_player = false;
        return;
    }
    if (!m_setup.http || !m_setup.http()) {
        m_setup.log.error("privacy_policy_consent requires platform_services_http.");
        return;
    }
    const std::string signal(SGN_PS_SYNC_AGE_RANGE_BOUNDS_FINISHED);
    m_setup.log.debug("registering signal %s", signal);
    // The subscription must come before the init phase, because that phase may call sync_bounds,
    // whose result arrives through this signal.
    m_age_range_sub = m_setup.bus.subscribe(signal, [this](std::span<const Value> args) { on_age_range(args); });
    do_phase(Phase::init);
}

bool ConsentGate::has_consent() const { return !m_setup.required || is_token_valid(m_token); }

bool ConsentGate::is_underage() const { return is_underage(m_token); }

bool ConsentGate::is_underage(const Value& token) const {
    if (!m_setup.required) return false;
    if (!is_token_valid(token)) return true;
    // The player is of age from the exact moment time_overage gives, since only an earlier time
    // counts as under age.
    return m_setup.now() < time_overage(token);
}

bool ConsentGate::should_ask() const { return m_setup.required && m_should_ask_player; }

bool ConsentGate::can_show(std::string_view name) const {
    const auto& hidden = m_setup.hidden_for_underage;
    if (is_underage() && std::find(hidden.begin(), hidden.end(), name) != hidden.end()) {
        m_setup.log.debug("underage players cannot see %s", std::string(name));
        return false;
    }
    return true;
}

void ConsentGate::give_consent_with_age(int month, int year) {
    if (!m_setup.required) {
        m_setup.log.error("ignoring consent as features.requires_privacy_policy is disabled");
        return;
    }
    std::tm today{};
    const std::time_t now = m_setup.now();
    gmtime_r(&now, &today);
    if (month < 1 || month > 12 || year < 1900 || year > today.tm_year + 1900) {
        m_setup.log.error("ignoring consent without a birth month and year (%s-%s)", year, month);
        return;
    }
    // The age already in the token stays: the server's if its answer was taken over, otherwise the
    // default of the device token. The new birthdate is measured against it.
    TablePtr token = token_table();
    token->set("birthdate", consent_birthdate(month, year));
    token->set("dateOfConsent", consent_time_text(now));
    do_phase(Phase::store_token);
}

// The returned table is the one m_token holds, so what the caller sets in it becomes part of the
// token in force.
TablePtr ConsentGate::token_table() {
    if (!m_token.is_table()) m_token = template_token();
    return m_token.as_table();
}

// Without dateOfConsent this token is not valid yet. Its offline mark stays when consent is added,
// which makes age_gate_init ask the server again after a later load.
Value ConsentGate::template_token() const {
    return Value(Table::make_record({{"deviceId", "NONE"},
                                     {"offline", true},
                                     {"bundleId", m_setup.bundle_id},
                                     {"age", k_default_age_of_consent}}));
}

// The presence of dateOfConsent alone makes a token valid; its text is not parsed here.
bool ConsentGate::is_token_valid(const Value& token) const {
    const Table* t = table_of(token);
    return t && t->has("dateOfConsent");
}

std::time_t ConsentGate::time_of_consent(const Value& token) const {
    const auto text = text_field(token, "dateOfConsent");
    const auto time = text ? consent_text_time(*text) : std::nullopt;
    if (!time) {
        m_setup.log.error("token has no dateOfConsent");
        return consent_add_ymd(m_setup.now(), 1);
    }
    return *time;
}

std::time_t ConsentGate::time_overage(const Value& token) const {
    const auto text = text_field(token, "birthdate");
    const auto birth = text ? consent_text_time(*text) : std::nullopt;
    if (!birth) {
        m_setup.log.error("token has no birthdate");
        // Without a readable birthdate the coming of age is put a year ahead of now, so the player
        // counts as under age however often this is asked.
        return consent_add_ymd(m_setup.now(), 1);
    }
    const double age = table_of(token)->get("age").number_or(k_default_age_of_consent);
    // A birthdate of 2008-03-31 with age 16 gives 2024-03-31.
    return consent_add_ymd(*birth, static_cast<int>(age));
}

// True when consent was given under age and the player has come of age since. With birthdate
// 2007-03-31 and age 16 the limit is 2023-03-31: consent from May 2022 makes this true after that
// date, while consent from April 2023 does not.
bool ConsentGate::is_token_now_overage(const Value& token) const {
    const std::time_t overage = time_overage(token);
    return overage < m_setup.now() && time_of_consent(token) < overage;
}

// Tests whether the player was already of age when consenting, measured by the server's age. With
// birthdate 2009-06-30 and consent on 2023-01-10, a remote age of 13 gives 2022-06-30 and true,
// while 16 gives 2025-06-30 and false.
bool ConsentGate::was_overage_with_updated_age(const Value& local, const Value& remote) const {
    const Table* r = table_of(remote);
    const std::optional<int> age = r ? whole_age(r->get("age")) : std::nullopt;
    // A missing consent date has to stop here, because time_of_consent would answer with a year
    // from now and the comparison below could then hold by mistake.
    if (!age || !text_field(local, "birthdate") || !text_field(local, "dateOfConsent")) return false;
    const auto birth = consent_text_time(*text_field(local, "birthdate"));
    if (!birth) return false;
    return consent_add_ymd(*birth, *age) < time_of_consent(local);
}

void ConsentGate::request_remote_token() {
    // An answer from an earlier request must not be taken for the result of this one.
    m_remote_token = Value();
    HttpClientService* http = m_setup.http ? m_setup.http() : nullptr;
    if (!http || m_setup.api_url.empty()) {
        m_setup.log.debug("no consent server; the token is made on the device");
        do_phase(Phase::remote_token_error);
        return;
    }
    // The key goes with the request: never in clear.
    if (!https_endpoint_or_refuse(m_setup.api_url, m_setup.log, "privacy_policy_consent")) {
        do_phase(Phase::remote_token_error);
        return;
    }
    // Nothing else identifies the device; the key goes in its header only.
    const std::map<std::string, std::string> headers{{"Accept", "application/json"},
                                                     {"qf-deviceId", "NONE"},
                                                     {"x-functions-key", m_setup.api_key},
                                                     {"qf-bundleId", m_setup.bundle_id}};
    std::weak_ptr<bool> alive = m_alive;
    const int rid = http->get(
        m_setup.api_url, headers,
        [this, alive](int status, PendingRequest& record, const std::string&, int code,
                      const std::optional<HttpHeaderMap>&, const std::optional<std::string>& body) {
            if (auto a = alive.lock(); !a || !*a) return;
            // Cleared before the answer is handled, so pending_request reports none during the
            // phases that follow.
            m_request.reset();
            m_setup.log.debug("cb_remote_token(status:%s, req.id:%s http_code:%s)", status, record.id, code);
            on_remote_token(status, code, body);
            // Sent after the phases have run, so listeners find the gate already updated.
            m_setup.bus.emit(SGN_PS_HTTP_GET_FINISHED, "http", status == request_status::success, record.id);
        },
        m_setup.request_timeout);
    m_request = rid;
    m_setup.log.debug("requesting pp token %s", rid);
}

// Each check that fails leads to remote_token_error, which falls back on the stored token or a
// device token. m_remote_token is set only after the last check has passed.
void ConsentGate::on_remote_token(int status, int code, const std::optional<std::string>& body) {
    const std::string& url = m_setup.api_url;
    if (status != request_status::success) {
        m_setup.log.debug("http error: request failed. status:%s url:%s", status, url);
        return do_phase(Phase::remote_token_error);
    }
    // An error page is no answer, whatever its body says.
    if (code != 200) {
        m_setup.log.debug("http error: answer %s for url:%s", code, url);
        return do_phase(Phase::remote_token_error);
    }
    if (!body || body->empty()) {
        m_setup.log.debug("http error: data is empty for url:%s", url);
        return do_phase(Phase::remote_token_error);
    }
    const JsonRead read = parse_json(*body, m_setup.log);
    if (!read.ok) {
        m_setup.log.error("http error: failed parsing json %s", body->substr(0, k_logged_body_bytes));
        return do_phase(Phase::remote_token_error);
    }
    const Table* answer = read.value.if_table();
    // A table with list entries is refused here. An empty one gets past this test and fails at the
    // age check below.
    if (!answer || answer->length() != 0) {
        m_setup.log.warning("http error: the consent answer is not a json object");
        return do_phase(Phase::remote_token_error);
    }
    // remote_token_success copies this age into the token without checking it again, so it must be
    // a whole number in range by now.
    if (!whole_age(answer->get("age"))) {
        m_setup.log.warning("http error: the consent answer has no whole age of consent in %s-%s: %s",
                            k_consent_age_min, k_consent_age_max, answer->get("age"));
        return do_phase(Phase::remote_token_error);
    }
    m_remote_token = read.value;
    do_phase(Phase::remote_token_success);
}

// Arguments are read by position: 2 is the sync status, 4 the lower bound and 5 the upper. Missing
// ones become 0 for the status and -1 for a bound, and a status below 2 leads to the age gate.
void ConsentGate::on_age_range(std::span<const Value> args) {
    auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : Value(); };
    const int sync = static_cast<int>(arg(2).number_or(0));
    m_lower = static_cast<int>(arg(4).number_or(-1));
    m_upper = static_cast<int>(arg(5).number_or(-1));
    m_setup.log.debug("get bounds finished. status:%s bounds:%s-%s", sync, m_lower, m_upper);
    if (sync < 2) return do_phase(Phase::age_gate_init);
    if (sync == 3) m_setup.log.debug("the player should resolve the age range in the store app");
    do_phase(Phase::age_range_init);
}

// Phases chain by direct calls, so one call can run through several and m_phase ends as the last
// one entered. The chain pauses where a case returns without entering another phase: waiting for
// the age range, for the server or for the player.
void ConsentGate::do_phase(Phase phase) {
    m_phase = phase;
    const std::string name(consent_phase_name(phase));
    if (phase != Phase::remote_token_error && phase != Phase::remote_token_success)
        m_setup.log.debug("phase:%s", name);
    switch (phase) {
        case Phase::none: return;
        case Phase::init: {
            AgeRangeService* range = m_setup.age_range ? m_setup.age_range() : nullptr;
            if (range && range->get_status().truthy()) {
                range->sync_bounds(k_consent_age_min);
                return;
            }
            return do_phase(Phase::age_gate_init);
        }
        case Phase::age_range_init: {
            const std::time_t now = m_setup.now();
            TablePtr t = template_token().as_table();
            t->set("age", k_consent_age_min);
            t->set("offline", Value());
            t->set("agerange", true);
            // The birthdate is made up so that the lower bound decides the result. On 2024-06-15 a
            // lower bound of 13 gives 2011-05-15, which with age 13 came of age a month ago; a
            // lower bound of 10 gives 2014-05-15, still under age.
            t->set("birthdate", consent_time_text(consent_add_ymd(now, -m_lower, -1)));
            // A consent date one day after that birthdate makes the token valid without asking the
            // player.
            t->set("dateOfConsent", consent_time_text(consent_add_ymd(now, -m_lower, -1, 1)));
            m_setup.log.debug("phase:%s - fake birthdate:%s for age range token", name, t->get("birthdate"));
            const Value stored = load_token();
            if (m_upper < k_consent_age_min) {
                m_setup.log.debug("phase:%s - underage according to agerange. ephemeral token.", name);
                m_token = Value(t);
            } else if (!is_token_valid(stored) || is_token_now_overage(stored)) {
                m_token = Value(t);
                m_setup.log.debug(
                    "phase:%s - consent was never given, or is now overage. ephemeral token (underage:%s)", name,
                    is_underage());
            } else {
                // The stored token is valid and is either still under age by its own birthdate or
                // was consented to when of age, so the player's own answer outweighs the made-up
                // one.
                m_token = stored;
                m_setup.log.debug("phase:%s - consent was given before, so keep it (underage:%s)", name,
                                  is_underage());
            }
            // This goes to services and not to store_token, so a token built from the age range
            // lives in memory and the saved one stays as it was.
            return do_phase(Phase::services);
        }
        case Phase::age_gate_init: {
            m_token = load_token();
            const bool valid = is_token_valid(m_token);
            const bool offline = valid && m_token.as_table()->get("offline").truthy();
            // An offline token was made without the server's age, and one that is now of age was
            // consented to as a minor, so both are refreshed although they are valid.
            if (!valid || offline || is_token_now_overage(m_token)) {
                // Set before the request, which can enter the error phase at once. A player with a
                // valid token is not asked while the refresh is running.
                m_should_ask_player = !valid;
                return request_remote_token();
            }
            m_setup.log.debug("phase:%s - valid token found. underage:%s dateOfConsent:%s ", name, is_underage(),
                              m_token.as_table()->get("dateOfConsent"));
            return do_phase(Phase::services);
        }
        case Phase::remote_token_error:
            if (is_token_valid(m_token)) {
                m_setup.log.debug("phase:%s - failed, but have valid stored token", name);
                return do_phase(Phase::services);
            }
            m_setup.log.debug("phase:%s - failed, so a new offline token", name);
            // m_should_ask_player is still true from age_gate_init, so the gate now waits for
            // give_consent_with_age to fill in this token.
            m_token = template_token();
            return;
        case Phase::remote_token_success:
            if (is_token_valid(m_token) && was_overage_with_updated_age(m_token, m_remote_token)) {
                m_setup.log.info("phase:%s - local token underage + remote token over age => silent consent ", name);
                TablePtr t = m_token.as_table();
                // The birthdate and consent date stay as the player gave them; with the new age
                // they already prove consent given when of age.
                t->set("age", m_remote_token.as_table()->get("age"));
                t->set("offline", Value());
                m_should_ask_player = false;
                return do_phase(Phase::store_token);
            }
            m_setup.log.debug("phase:%s - store token and ask player for consent", name);
            // The new token has replaced the old one in memory but not in the save. The copy keeps
            // m_remote_token unchanged when the birthdate and consent date are added.
            m_token = Value(m_remote_token.as_table()->deep_copy());
            m_should_ask_player = true;
            return;
        case Phase::store_token:
            // The one phase that writes the save; it is reached from the player's answer or from
            // the silent consent above.
            save_token(m_token);
            return do_phase(Phase::services);
        case Phase::services:
            // Nothing to configure in this build: the registry starts the
            // services, and those that track the player ask may_track.
            m_should_ask_player = false;
            return;
    }
}

// The copy keeps later changes to m_token out of the global record until save_token runs. Without
// a record or a token table the result is nil, which counts as not valid.
Value ConsentGate::load_token() const {
    TablePtr global = m_setup.load_global ? m_setup.load_global() : nullptr;
    const Table* t = global ? global->get("privacy_policy_token").if_table() : nullptr;
    return t ? Value(t->deep_copy()) : Value();
}

void ConsentGate::save_token(const Value& token) {
    if (!m_setup.load_global || !m_setup.save_global) return;
    // The whole record is loaded, one entry replaced and the record written back, so the other
    // entries of the global save are kept.
    TablePtr global = m_setup.load_global();
    if (!global) global = Table::make();
    global->set("privacy_policy_token", token.is_table() ? Value(token.as_table()->deep_copy()) : Value());
    m_setup.save_global(global);
}

}  // namespace zq

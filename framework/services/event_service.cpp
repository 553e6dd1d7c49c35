/*
 * Turns game signals into analytics events and passes them to an EventDelivery, which posts them.
 * init() chooses the schema, builds the delivery with its rules, settles the user id and starts a
 * session; from then on the subscribed handlers queue events and late_update() runs the delivery
 * cycles. Session, match and background times are all taken from get_ts(). While the user id is
 * "PENDING" events are queued but held, and the id is filled in just before they are sent. Ids and
 * flags that must outlast a run go through get_global() and set_global().
 */
#include "framework/services/event_service.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "framework/core/constants.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

constexpr const char* k_service = "platform_services_wq_varrow";
constexpr const char* k_key = "wq_varrow";
constexpr const char* k_schema_error = "platform_services_wq_varrow requires: api_key, game_id, shared_secret, platform";

// The funnel's steps the firm counts as mandatory; any other is complementary.
constexpr std::string_view k_mandatory_steps[] = {
    "click_archers_build", "click_instacall_confirm_1_wave", "click_on_slot", "click_paladin_build",
    "kill_first_enemy",    "launch_game",                    "private_policy_age_gate", "screen_slots",
    "tutorial_begins",     "tutorial_ends",
};

// The cast matters: isalpha() is undefined for negative values, which a plain char may hold.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string hex(std::string_view bytes) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(k_hex[b >> 4]);
        out.push_back(k_hex[b & 15]);
    }
    return out;
}

// An index past the end gives an empty text, so the numbered fields of a match event exist even
// for a short list.
std::string nth(const std::vector<std::string>& list, std::size_t i) { return i < list.size() ? list[i] : ""; }

TablePtr list_of(const std::vector<double>& values) {
    auto t = Table::make();
    for (const double v : values) t->push(v);
    return t;
}

}  // namespace

// Brings two spellings to one form: "zh-Hant_TW" stays as it is, and "zh_TW_#Hant" becomes the
// same text, its script moved forward. Anything that does not begin with two letters, or no text
// at all, gives "unknown". A region is read as letters, so "es_419" comes out as "es".
std::string device_locale_text(const std::optional<std::string>& native) {
    if (!native || native->size() < 2 || !is_letter((*native)[0]) || !is_letter((*native)[1])) return "unknown";
    const std::string& s = *native;
    std::string lang = s.substr(0, 2), script, region;
    std::size_t i = 2;
    // Reads letters from i up to the limit and moves i past them; the steps below rely on i
    // standing at the next separator.
    const auto letters = [&](std::size_t limit) {
        std::string out;
        while (i < s.size() && is_letter(s[i]) && out.size() < limit) out.push_back(s[i++]);
        return out;
    };
    if (i < s.size() && s[i] == '-') {
        ++i;
        script = letters(64);
    }
    if (i < s.size() && s[i] == '_') {
        ++i;
        region = letters(2);
    }
    if (i + 1 < s.size() && s[i] == '_' && s[i + 1] == '#') {  // the second form's script at the end
        i += 2;
        script = letters(64);
    }
    return lang + (script.empty() ? "" : "-" + script) + (region.empty() ? "" : "_" + region);
}

// Wants exactly two characters after the first underscore: "zh-Hant_TW" gives "TW", while "en" and
// "unknown" have no country.
std::optional<std::string> device_country(const std::string& locale) {
    const auto at = locale.find('_');
    if (at == std::string::npos || locale.size() - at - 1 != 2) return std::nullopt;
    return locale.substr(at + 1);
}

// The sign is taken from the original value and the digits from its absolute value. For 19800 that
// is 5 hours and 1800 / 60 = 30 minutes, so "GMT+05:30"; -12600 gives "GMT-03:30".
std::string gmt_offset_text(long seconds) {
    const long a = std::labs(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "GMT%s%02ld:%02ld", seconds >= 0 ? "+" : "-", a / 3600, a % 3600 / 60);
    return buf;
}

// The facts are functions, so they are read when a session starts, not here. identity is not
// assigned; init() takes a forced user id at once when it is empty.
DeviceFacts system_device_facts() {
    DeviceFacts d;
    d.locale = []() -> std::optional<std::string> {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            if (v && *v) {
                std::string s(v);
                // Cuts off encoding and modifier: "de_DE.UTF-8" becomes "de_DE".
                return s.substr(0, s.find_first_of(".@"));
            }
        }
        return std::nullopt;
    };
    d.model = []() -> std::optional<std::string> {
        utsname u{};
        if (uname(&u) != 0) return std::nullopt;
        return std::string(u.machine);
    };
    d.os_version = []() -> std::optional<std::string> {
        utsname u{};
        if (uname(&u) != 0) return std::nullopt;
        return std::string(u.release);
    };
    d.timezone = []() -> std::optional<std::string> {
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        if (!localtime_r(&now, &tm)) return std::nullopt;
        return gmt_offset_text(tm.tm_gmtoff);
    };
    d.ram_mb = [] {
        const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        // The product is formed in double, so it does not overflow a narrow long: 2097152 pages of
        // 4096 bytes give 8192. A failed query counts as 0.
        return pages > 0 && size > 0 ? std::floor(static_cast<double>(pages) * static_cast<double>(size) / 1048576.0)
                                     : 0.0;
    };
    return d;
}

EventService::EventService(EventServiceSetup setup) : m_setup(std::move(setup)) {
    SRV_DISPLAY_NAME = "Varrow events";
    update_interval = 5;
    can_be_paused = true;
    offers.status = true;
    offers.late_update = true;
}

// Works on local values and sets m_schemas and m_current near the end, so a refusal leaves the
// former ones in place. One incomplete entry refuses the whole set, and FORCE_PRODUCTION outweighs
// both a debug build and FORCE_STAGING.
bool EventService::parse_schemas(const Table* params) {
    const bool staging = (m_setup.debug_build || params->get("FORCE_STAGING").truthy()) &&
                         !params->get("FORCE_PRODUCTION").truthy();
    std::vector<const Table*> entries;
    if (const Table* list = params->get("schemas").if_table()) {
        for (const Value& v : list->array())
            if (const Table* t = v.if_table()) entries.push_back(t);
    } else {
        entries.push_back(params);
    }
    std::map<std::string, EventSchema> schemas;
    std::vector<std::string> marked;
    for (const Table* e : entries) {
        const Table* env = e->get(staging ? "staging" : "production").if_table();
        EventSchema s{event_text(e->get("game_id")), event_text(e->get("platform")),
                      env ? event_text(env->get("api_key")) : "", env ? event_text(env->get("shared_secret")) : "",
                      env ? event_text(env->get("api_url")) : ""};
        // An ordinary build has none of them, or only the placeholders.
        if (s.game_id.empty() || s.platform.empty() || s.api_key.empty() || s.shared_secret.empty() ||
            s.api_url.empty() || is_placeholder_address(s.api_url)) {
            m_setup.log.info("%s", k_schema_error);
            return false;
        }
        // The key and the checksum go with every post: never in clear.
        if (!https_endpoint_or_refuse(s.api_url, m_setup.log, k_service)) return false;
        // A lone schema is current without a mark. The id is noted before s is moved into the map,
        // where a repeated game_id replaces the earlier entry.
        if (entries.size() == 1 || e->get("current").truthy()) marked.push_back(s.game_id);
        schemas[s.game_id] = std::move(s);
    }
    if (schemas.empty()) {
        m_setup.log.info("%s", k_schema_error);
        return false;
    }
    std::string current;
    // Exactly one mark decides; none or several fall back to the highest number, so "2478" and
    // "2488" give "2488".
    if (marked.size() == 1) {
        current = marked.front();
    } else {
        // The highest numeric game id; ids that are not numbers never win.
        double best = -1;
        for (const auto& [id, _] : schemas) {
            char* end = nullptr;
            // strtod() has to use up the whole id: "24x" stops at the x and is passed over.
            const double n = std::strtod(id.c_str(), &end);
            if (end && *end == '\0' && !id.empty() && n > best) best = n, current = id;
        }
    }
    if (current.empty()) {
        m_setup.log.info("%s", k_schema_error);
        return false;
    }
    m_schemas = std::move(schemas);
    m_current = current;
    // Production is the ordinary case; staging is worth a look.
    if (staging)
        m_setup.log.warning("%s: setting to STAGING environment", k_service);
    else
        m_setup.log.info("%s: setting to PRODUCTION environment", k_service);
    return true;
}

// On a first call the order counts: the schemas and clocks come before the delivery, and the
// delivery and the user id before start_session(), which queues events carrying that id. A
// repeated call skips the setup but still notes the role, subscribes if needed and emits the
// launch step.
bool EventService::init(const std::string& role, const Value& params) {
    if (!already_inited(role, m_setup.log, false)) {
        if (!require_http(m_setup.http, m_setup.log, k_service)) return false;
        const Table* p = params.if_table();
        // Keys unset (every ordinary build): this one line says the service is off.
        if (!p) {
            m_setup.log.info("%s", k_schema_error);
            return false;
        }
        if (!parse_schemas(p)) return false;
        if (!m_setup.device) {
            m_setup.log.error("Error loading zsystem library");
            return false;
        }
        m_start_engine = m_setup.engine_clock();
        m_start_wall = m_setup.wall_clock();
        EventDeliveryConfig config{
            .display_name = k_service,
            .cache_key = k_key,
            .max_events_stored = 250,
            .timeout_error_retry = m_setup.debug_build ? k_debug_timeout_error_retry : k_timeout_error_retry,
            .backoff = false,
            .client_tag = "varrow_client",
            .other_tag = "varrow_other"};
        EventDeliveryRules rules{
            .known = [this](const Table& r) { return !r.has("game_id") || get_schema(event_text(r.get("game_id"))); },
            .hold = [this] { return m_user_id == "PENDING"; },
            .signing = [this](const Table& r) -> std::optional<EventSigning> {
                // A record without a game_id is signed with the current schema, which get_schema()
                // takes nullopt to mean.
                const EventSchema* s =
                    get_schema(r.has("game_id") ? std::optional<std::string>(event_text(r.get("game_id"))) : std::nullopt);
                if (!s) return std::nullopt;
                return EventSigning{s->api_url, s->api_key, s->shared_secret};
            },
            .prepare = [this](Table& body) {
                // Events queued while the id was pending carry that word in their body; it is
                // replaced here when they are first sent.
                if (Table* g = body.get("global_parameters").if_table(); g && g->get("user_id") == Value("PENDING"))
                    g->set("user_id", m_user_id);
            },
            .on_ok = [this](const Table& r, const Value& answer) {
                if (r.get("event") != Value("client_init")) return;
                const Table* a = answer.if_table();
                const Table* content = a ? a->get("content").if_table() : nullptr;
                // An answer without a content table still refreshes, with an empty value, and
                // listeners are told of that too.
                if (!content) return refresh_active_trials(Value());
                auto trials = Table::make();
                content->for_each([&](const Key&, const Value& v) {
                    const Table* e = v.if_table();
                    if (e && e->get("type") == Value("user_property") && e->has("name") && e->has("value"))
                        trials->set(event_text(e->get("name")), e->get("value").deep_copy());
                });
                refresh_active_trials(trials);
            }};
        m_delivery = std::make_unique<EventDelivery>(
            std::move(config),
            EventDeliveryHooks{m_setup.bus, m_setup.log, m_setup.rng, [this] { return get_ts(); }, m_setup.http,
                               m_setup.load_cache, m_setup.save_cache, m_setup.may_send, m_setup.registry_paused},
            nullptr, std::move(rules));
        // Has to precede start_session(): restore() replaces the buffer, and events queued before
        // it would be lost.
        m_delivery->restore();
        m_session_ts = m_bg_ts = 0;
        m_match_ts.reset();
        m_match_complete = false;
        m_user_id = get_user_id();
        if (m_user_id == "PENDING") {
            // Counts the starts that found no id. The count is stored, so it adds up over the runs
            // until it passes k_max_sessions_with_pending_user_id.
            const double count = get_global("pending_sessions_count").number_or(0) + 1;
            set_global("pending_sessions_count", count);
            // A machine with no platform identity at all (this desktop) would
            // only wait for the forced id of the sixth run: it takes it now.
            const bool no_identity_here = !m_setup.device || !m_setup.device->identity;
            if (no_identity_here || count > k_max_sessions_with_pending_user_id) m_user_id = get_user_id(true);
        }
        m_ftue_complete = get_global("ftue_complete").truthy();
        start_session();
        inited = true;
    }
    note_role(role);
    // Subscribed before the emit below, so that the service hears its own launch step.
    subscribe();
    m_setup.bus.emit("ftue-step", "launch_game");
    return true;
}

void EventService::subscribe() {
    // A filled list means a repeated init(); without this check a signal would be handled twice.
    if (!m_subs.empty()) return;
    auto on = [this](std::string_view signal, std::function<void(std::span<const Value>)> f) {
        m_setup.log.debug("registering signal %s", signal);
        m_subs.push_back(m_setup.bus.subscribe(std::string(signal), std::move(f)));
    };
    const auto arg = [](std::span<const Value> a, std::size_t i) { return i < a.size() ? a[i] : Value(); };
    const auto stage = [this] { return m_setup.stage ? m_setup.stage() : std::nullopt; };
    on("quit", [this](auto) { on_quit(); });
    on("focus-changed", [this, arg](std::span<const Value> a) { on_focus(arg(a, 0).truthy()); });
    on("game-start", [this](auto) {
        m_match_ts = get_ts();
        m_match_uuid = uuid_v4(m_setup.rng);
        m_match_complete = false;
        for (double& n : m_item_uses) n = 0;
    });
    on("item-used", [this, arg](std::span<const Value> a) {
        const double i = arg(a, 0).number_or(0);
        // Slots are whole numbers from 1 to 3: slot 2 raises index 1, while 0, 2.5 and 4 are
        // ignored. The range is checked before the cast.
        if (i >= 1 && i <= 3 && i == std::floor(i)) m_item_uses[static_cast<int>(i) - 1] += 1;
    });
    on("game-victory", [this, stage](auto) {
        // Set so that a later quit or restart of this finished match is not reported as well.
        m_match_complete = true;
        queue_match_event(stage(), "victory");
    });
    on("game-defeat", [this, stage](auto) {
        m_match_complete = true;
        queue_match_event(stage(), "defeat");
    });
    on("game-restart", [this, stage](auto) { queue_match_event(stage(), "restart"); });
    on("game-quit", [this, stage](auto) {
        m_ftue_complete = true;
        queue_match_event(stage(), "quit");
    });
    on("ftue-step", [this, arg](std::span<const Value> a) { queue_ftue_step(event_text(arg(a, 0))); });
    on(SGN_PS_NEWS_URL_SHOWN, [this, arg](std::span<const Value> a) {
        queue_event("promo_impression",
                    Table::make_record({{"placement", event_text(arg(a, 1))}, {"url", event_text(arg(a, 0))}}));
    });
    on(SGN_PS_NEWS_URL_CLICKED, [this, arg](std::span<const Value> a) {
        queue_event("promo_click", Table::make_record({{"action_id", "openUrl"},
                                                       {"action_type", "openUrl"},
                                                       {"interaction_type", "action"},
                                                       {"placement", event_text(arg(a, 1))},
                                                       {"action_target", event_text(arg(a, 0))}}));
    });
    for (const std::string_view signal : {SGN_PS_SYNC_SLOTS_FINISHED, SGN_PS_PUSH_SLOT_FINISHED}) {
        on(signal, [this, arg](std::span<const Value> a) {
            // Looks the user id up again when the signal reports success; once one is found, the
            // delivery is no longer held.
            if (arg(a, 1).truthy() && m_user_id == "PENDING") m_user_id = get_user_id();
        });
    }
}

void EventService::shutdown(const std::optional<std::string>&) {
    // Emptied so that the next init() subscribes again. The delivery object stays, but
    // late_update() checks inited and leaves it alone.
    m_subs.clear();
    names.clear();
    inited = false;
}

void EventService::late_update(double) {
    if (inited && m_delivery) m_delivery->cycle();
}

// Seconds of the wall clock at init() plus what the engine clock has run since. From 1000, with
// the engine going from 5 to 12.5, it gives 1007.5, and a later change of the wall clock has no
// effect on it.
double EventService::get_ts() const {
    return static_cast<double>(m_start_wall) + (m_setup.engine_clock() - m_start_engine);
}

const EventSchema* EventService::get_schema(const std::optional<std::string>& game_id) const {
    const auto it = m_schemas.find(game_id.value_or(m_current));
    return it == m_schemas.end() ? nullptr : &it->second;
}

// Builds the body as global parameters plus an events table in which the event's name leads to a
// list with one parameter table. Session id and time are fixed now, not at sending; the time is in
// whole milliseconds.
void EventService::queue_event(const std::string& event, const TablePtr& params) {
    if (!m_delivery) return;
    if (event.empty()) {
        m_setup.log.error("event without a name not queued");
        return;
    }
    // Nothing about a player who has not consented or is under age is kept.
    if (!m_setup.may_send()) {
        m_setup.log.debug("%s: no consent, event %s not queued", k_service, event);
        return;
    }
    auto events = Table::make();
    auto list = Table::make();
    list->push(params ? params : Table::make());
    events->set(event, list);
    auto body = Table::make_record(
        {{"global_parameters", Table::make_record({{"user_id", m_user_id},
                                                   {"session_id", m_session_id},
                                                   {"timestamp", std::floor(get_ts() * 1000)}})},
         {"events", events}});
    m_delivery->queue(event, std::move(body));
    // Follows queue() directly, since it relies on the new record being last. The id belongs to
    // the record, not to the posted body, and picks the schema at sending.
    m_delivery->buffer()->array().back().as_table()->set("game_id", m_current);
}

// The new session id is set before the events are queued, since both carry it. m_setup.device must
// be present, which init() has checked.
void EventService::start_session() {
    m_session_id = uuid_v4(m_setup.rng);
    m_session_ts = get_ts();
    m_bg_ts = 0;
    const DeviceFacts& d = *m_setup.device;
    const auto text = [](const std::function<std::optional<std::string>()>& f) -> std::string {
        // A missing function, no value and an empty text all end as "unknown".
        const std::optional<std::string> v = f ? f() : std::nullopt;
        return v && !v->empty() ? *v : "unknown";
    };
    const std::string locale = device_locale_text(d.locale ? d.locale() : std::nullopt);
    auto init = Table::make_record({{"platform", get_schema()->platform}});
    if (auto country = device_country(locale)) init->set("country", *country);
    queue_event("init", init);
    queue_event("client_init", Table::make_record({{"timezone", text(d.timezone)},
                                                   {"device_id", get_device_id()},
                                                   {"device_name", text(d.model)},
                                                   {"bundle_id", m_setup.bundle_id},
                                                   {"os_version", text(d.os_version)},
                                                   {"os_name", m_setup.os_name},
                                                   {"device_ram", d.ram_mb ? d.ram_mb() : 0.0},
                                                   {"device_language", locale},
                                                   {"client_game_version", m_setup.version},
                                                   {"advertising_tracking_enabled", false}}));
}

// Keeps the session id and restarts the timer: the part before the background period has already
// been reported by on_focus().
void EventService::resume_session() {
    m_session_ts = get_ts();
    m_bg_ts = 0;
}

// Rounds up, so 12.2 seconds count as 13. m_session_ts is 0 in the background, and -1 then says
// that no session is running.
double EventService::get_session_length() const {
    return m_session_ts > 0 ? std::ceil(get_ts() - m_session_ts) : -1;
}

void EventService::on_focus(bool focus) {
    if (!inited) return;
    const double now = get_ts();
    if (!focus) {
        const std::optional<StageFacts> stage = m_setup.stage ? m_setup.stage() : std::nullopt;
        if (m_match_ts && stage && stage->level_init_finished) queue_match_event(stage, "away");
        queue_event("session", Table::make_record({{"session_length", get_session_length()}, {"game_played", 0}}));
        // Written at once, not at the next cycle, so the events are kept if the process ends in
        // the background.
        m_delivery->persist();
        // Cleared after the session event is queued, as its length is measured from this value.
        m_session_ts = 0;
        m_bg_ts = now;
        return;
    }
    if (m_bg_ts <= 0) {
        // The window's first focus comes without a background period: not a fault.
        m_setup.log.warning("recovering focus without previous background change... ignoring");
        return;
    }
    // Moves the match start forward by the absence. A match begun at 100 and left from 200 to 260
    // now starts at 160, so ending at 300 gives a duration of 140.
    if (m_match_ts) *m_match_ts += now - m_bg_ts;
    if (now - m_bg_ts < k_session_resume_seconds)
        resume_session();
    else
        start_session();
}

void EventService::on_quit() {
    // In the background the length is -1, so a session that on_focus() has reported is not
    // reported again.
    if (!inited || get_session_length() <= 0) return;
    queue_event("session", Table::make_record({{"session_length", get_session_length()}, {"game_played", 0}}));
    m_delivery->persist();
}

// Both ends of a range are included and the first match wins. Where the names run out, the
// zero-based position is returned: stage 18 in the ranges 1-15 and 16-20 with a single name gives
// "1".
std::string EventService::stage_expansion(double stage) const {
    for (std::size_t i = 0; i < m_setup.level_ranges.size(); ++i) {
        const auto [lo, hi] = m_setup.level_ranges[i];
        if (stage < lo || stage > hi) continue;
        if (i < m_setup.level_range_names.size()) return m_setup.level_range_names[i];
        return std::to_string(static_cast<int>(i));  // its position less one
    }
    return "?";
}

void EventService::queue_match_event(const std::optional<StageFacts>& stage, const std::string& result) {
    if (!IS_SEQUEL) {
        m_setup.log.error("queue_match_event() not implemented for this game");
        return;
    }
    if (m_match_complete && (result == "quit" || result == "restart")) return;
    const StageFacts s = stage.value_or(StageFacts{});
    const double now = get_ts();
    // Measured from the session start when no match start is known.
    auto p = Table::make_record({{"duration", std::ceil(now - m_match_ts.value_or(m_session_ts))},
                                 {"match_id", m_match_uuid},
                                 {"game_mode", event_text(s.level_mode)},
                                 {"stage_id", s.level_idx},
                                 {"level_difficulty", s.level_difficulty},
                                 {"lives", std::floor(s.lives)},
                                 {"wave", s.wave_group_number},
                                 {"result", result},
                                 {"gold", std::floor(s.player_gold)},
                                 {"stage_expansion", stage_expansion(s.level_idx)}});
    // A fixed set of numbered fields, hero_1 to hero_4 and so on: short lists are filled up with
    // empty texts, longer ones cut.
    for (std::size_t i = 0; i < 4; ++i) p->set("hero_" + std::to_string(i + 1), nth(s.team, i));
    for (std::size_t i = 0; i < 5; ++i) p->set("tower_" + std::to_string(i + 1), nth(s.towers, i));
    for (std::size_t i = 0; i < 3; ++i) p->set("item_" + std::to_string(i + 1), nth(s.items, i));
    for (std::size_t i = 0; i < 3; ++i) p->set("spell_" + std::to_string(i + 1), nth(s.powers, i));
    for (std::size_t i = 0; i < 3; ++i) p->set("item_" + std::to_string(i + 1) + "_uses", m_item_uses[i]);
    // The hero and spell lists follow the order of the team and the powers. The two xp lists have
    // the same length as these, with 0 for a missing value; when upgrades are not offered, the
    // tree lists stay empty.
    std::vector<double> towers, heroes, spells, hero_xps, spell_xps;
    const UpgradeTreeSource& u = m_setup.upgrades;
    const auto bits = [&](const std::string& tree) { return static_cast<double>(u.bitfield(tree)); };
    if (u.offered())
        for (const std::string& tree : u.tower_trees()) towers.push_back(bits(tree));
    for (std::size_t i = 0; i < s.team.size(); ++i) {
        if (u.offered()) heroes.push_back(bits(s.team[i]));
        hero_xps.push_back(std::floor(i < s.team_xp.size() ? s.team_xp[i] : 0));
    }
    for (std::size_t i = 0; i < s.powers.size(); ++i) {
        if (u.offered()) spells.push_back(bits("power_" + s.powers[i]));
        spell_xps.push_back(std::floor(i < s.powers_xp.size() ? s.powers_xp[i] : 0));
    }
    p->set("tower_upgrade_trees", list_of(towers));
    p->set("hero_upgrade_trees", list_of(heroes));
    p->set("spell_upgrade_trees", list_of(spells));
    p->set("hero_xps", list_of(hero_xps));
    p->set("spell_xps", list_of(spell_xps));
    queue_event("match", p);
}

// Two flags work together: the stored one is set at the first step reported, and init() copies it,
// so later runs report no steps; m_ftue_complete ends the funnel within this run.
void EventService::queue_ftue_step(const std::string& step) {
    if (m_ftue_complete) return;
    if (!get_global("ftue_complete").truthy()) {
        set_global("ftue_complete", true);
        // An install updated from an older version has played the tutorial already.
        if (m_setup.first_stage_played && m_setup.first_stage_played()) {
            m_ftue_complete = true;
            return;
        }
    }
    bool mandatory = false;
    for (const std::string_view m : k_mandatory_steps) mandatory = mandatory || m == step;
    queue_event("tutorial_funnel", Table::make_record({{"step", step}, {"complementary", !mandatory}}));
    // Set after queueing, so the last step itself is still reported.
    if (step == "tutorial_ends") m_ftue_complete = true;
}

// Tries the stored id, then the platform identity; force makes up a random one that replaces even
// a found identity. The identity goes in as a keyed hash of 40 hex digits after its prefix.
// "PENDING" is returned without being stored, so a later call tries again.
std::string EventService::get_user_id(bool force) {
    const Value stored = get_global("user_id");
    if (stored.is_string() && !stored.as_string().empty()) return stored.as_string();
    std::optional<std::string> id;
    if (m_setup.device && m_setup.device->identity)
        if (auto who = m_setup.device->identity(); who && !who->second.empty())
            id = who->first + hex(hmac_sha1(m_setup.user_id_key, who->second));
    if (force) id = "OFFL" + uuid_v4(m_setup.rng);
    if (!id) return "PENDING";
    set_global("user_id", *id);
    return *id;
}

// A random id made once and then read back from the stored value; it is not derived from the
// hardware.
std::string EventService::get_device_id() {
    const Value stored = get_global("device_id");
    if (stored.is_string() && !stored.as_string().empty()) return stored.as_string();
    const std::string id = uuid_v4(m_setup.rng);
    set_global("device_id", id);
    return id;
}

void EventService::refresh_active_trials(const Value& trials) {
    // Stored before the emit, so a listener that reads the global finds the new trials.
    set_global("active_trials", trials);
    m_setup.bus.emit(SGN_VARROW_ACTIVE_TRIALS, trials);
}

Value EventService::get_global(const std::string& key) const { return global_field(m_setup.load_global, k_key, key); }

void EventService::set_global(const std::string& key, const Value& value) {
    set_global_field(m_setup.load_global, m_setup.save_global, k_key, key, value);
}

}  // namespace zq

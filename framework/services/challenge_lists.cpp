/*
 * Keeps the player's challenge lists and turns codes into share links and back. The weekly list is
 * worked out from a remote schedule and the stages already won, while the created, received and
 * completed lists live in the save slot as tables keyed by code. Changes follow one path: load the
 * slot, edit its tables in place, then hand the slot to the save callback. Clock, storage and
 * remote settings come in through the context, and times are seconds since the epoch, so schedule
 * and list times compare directly.
 */
#include "framework/services/challenge_lists.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "framework/core/pattern.hpp"
#include "framework/services/service_settings.hpp"

namespace zq {

namespace {

// Here %? is a literal question mark, so acid has to be the first parameter, with some text before
// it. The capture runs to the end of the link: anything after the code becomes part of it and then
// fails validation.
constexpr const char* k_default_pattern = ".+%?acid=(.*)$";

std::optional<double> system_local_noon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative value lets mktime decide whether daylight saving applies on that date; a fixed 0
    // would move noon by an hour for part of the year in many zones.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<double>(at);
}

// Digits only: an empty piece, a sign or a space gives none. The cap of nine digits keeps the
// result at 999999999 or less, which fits a 32-bit int.
std::optional<int> whole_number(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    int n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The parent and the returned pointer share one table, so edits made through the result end up in
// the slot. A value under that name that is not a table is replaced by an empty one.
TablePtr child_table(Table& parent, std::string_view name) {
    if (const Value& v = parent.get(name); v.is_table()) return v.as_table();
    TablePtr t = Table::make();
    parent.set(name, Value(t));
    return t;
}

}  // namespace

ChallengeLists::ChallengeLists(const ChallengeCodes& codes, ChallengeListsContext context, Logger log)
    : m_codes(codes), m_ctx(std::move(context)), m_log(std::move(log)) {
    // Filled once here, so filter_schedule can call it without a check; the other callbacks may
    // stay empty and are tested at each use.
    if (!m_ctx.local_noon) m_ctx.local_noon = system_local_noon;
}

TablePtr ChallengeLists::slot() const { return m_ctx.load_slot ? m_ctx.load_slot() : nullptr; }

double ChallengeLists::now() const {
    if (m_ctx.now) return m_ctx.now();
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Collects the codes of the rows running now. A bad row is logged and skipped, so one mistake in
// the remote table does not empty the whole list.
ScheduleFilter ChallengeLists::filter_schedule(const Value& schedule) const {
    ScheduleFilter out;
    const double t = now();
    const Table* rows = schedule.if_table();
    if (!rows) {
        m_log.error("challenges_schedule is empty or not a table");
        return out;
    }
    for (const Value& row_v : rows->array()) {
        const Table* row = row_v.if_table();
        if (!row || !row->has("from") || !row->has("acids")) {
            m_log.error("challenges_schedule row is invalid. skipping...");
            continue;
        }
        const std::string from(row->get("from").string_or(""));
        std::vector<int> parts;
        bool ok = true;
        for (std::size_t start = 0;;) {
            const std::size_t dash = from.find('-', start);
            // On the last piece dash is npos, so the count is huge and substr stops at the end of
            // the text. For 2024-5-1 the pieces are 2024, 5 and 1; a doubled dash leaves an empty
            // piece, which clears ok for the whole date.
            const std::optional<int> n = whole_number(std::string_view(from).substr(start, dash - start));
            if (!n) ok = false;
            else parts.push_back(*n);
            if (dash == std::string::npos) break;
            start = dash + 1;
        }
        const std::optional<double> start =
            ok && parts.size() == 3 ? m_ctx.local_noon(parts[0], parts[1], parts[2]) : std::nullopt;
        if (!start) {
            m_log.error("challenges_schedule \"from\" key is invalid. skipping...");
            continue;
        }
        // A row with days that is not a number, or acids that are not a list, counts as having none.
        const Value& days = row->get("days");
        // With no days field a row lasts a week, 7 * 86400 = 604800 seconds. With days = 2 it
        // lasts 172800, and with 0 the test below can never pass.
        const double length = days.is_nil() ? 604800 : days.number_or(0) * 86400;
        const double since = t - *start;
        if (!(since > 0 && since < length)) continue;
        // Codes add up over overlapping rows, but the countdown is overwritten, so it shows the
        // end of the last running row in table order.
        out.countdown = *start + length;
        if (const Table* acids = row->get("acids").if_table())
            for (const Value& a : acids->array())
                if (a.is_string()) out.acids.push_back(a.as_string());
    }
    return out;
}

ChallengeList ChallengeLists::get_from_list(std::string_view list_name, bool decode) const {
    ChallengeList out;
    if (list_name == "weekly") {
        const Value schedule = m_ctx.remote_value ? m_ctx.remote_value("challenges_schedule") : Value();
        if (schedule.is_nil()) return out;
        const ScheduleFilter f = filter_schedule(schedule);
        out.countdown_to = f.countdown;
        const TablePtr s = slot();
        const Table* levels = s && s->get("levels").is_table() ? s->get("levels").if_table() : nullptr;
        for (const std::string& acid : f.acids) {
            // Decoded whatever the decode flag says, because the stage number is needed for the
            // star check below; the flag only decides whether the caller gets the data.
            const TablePtr data = m_codes.decode_acid(acid);
            if (!data) {
                m_log.error("could not read challenge data for %s", acid);
                continue;
            }
            const Table* level = levels ? levels->get(Key::from(data->get("level_idx"))).if_table() : nullptr;
            // A weekly challenge is listed only once its own stage has at least one star. Without
            // a slot or a levels table nothing qualifies, though the countdown is still returned.
            if (!level || level->get("stars").number_or(0) <= 0) continue;
            out.rows.push_back(ChallengeRow{acid, std::nullopt, std::nullopt, decode ? data : nullptr});
        }
    } else if (list_name == "created" || list_name == "received") {
        const TablePtr s = slot();
        const Table* lists = s ? s->get("challenges_lists").if_table() : nullptr;
        const Table* list = lists ? lists->get(list_name).if_table() : nullptr;
        if (list) {
            list->for_each([&](const Key& k, const Value& entry) {
                if (!k.is_string()) return;
                const Table* e = entry.if_table();
                ChallengeRow row{k.string(), std::nullopt, std::nullopt, nullptr};
                if (e && e->get("ts").is_number()) row.ts = e->get("ts").as_number();
                // Unlike the weekly branch, a code that does not decode keeps its row here, so
                // callers must expect null data even when they asked for it.
                if (decode) row.data = m_codes.decode_acid(row.acid);
                out.rows.push_back(std::move(row));
            });
        }
    }
    // An unknown list name reaches this point with no rows and returns an empty list without
    // logging.
    sort_list(out.rows);
    return out;
}

void ChallengeLists::add_to_list(std::string_view list_name, std::string_view acid) {
    if (list_name != "created" && list_name != "received") {
        m_log.error("list_name unknown %s", std::string(list_name));
        return;
    }
    const TablePtr s = slot();
    if (!s) return;
    TablePtr list = child_table(*child_table(*s, "challenges_lists"), list_name);
    // Adding a code that is already listed replaces its entry, which renews ts and moves it up in
    // the newest-first order.
    list->set(std::string(acid), Value(Table::make_record({{"ts", now()}})));
    if (m_ctx.save_slot) m_ctx.save_slot(s);
}

void ChallengeLists::remove_from_list(std::string_view list_name, std::string_view acid) {
    if (list_name != "created" && list_name != "received") {
        m_log.error("list_name unknown %s", std::string(list_name));
        return;
    }
    const TablePtr s = slot();
    const Value lists = s ? s->get("challenges_lists") : Value();
    // Looks the tables up without child_table, so removing from a list that does not exist neither
    // creates it nor saves the slot.
    const TablePtr list = lists.is_table() && lists.as_table()->get(list_name).is_table()
                              ? lists.as_table()->get(list_name).as_table()
                              : nullptr;
    if (!list) return;
    // Setting nil deletes the key.
    list->set(std::string(acid), Value());
    if (m_ctx.save_slot) m_ctx.save_slot(s);
}

std::vector<ChallengeRow> ChallengeLists::list_completed() const {
    std::vector<ChallengeRow> rows;
    const TablePtr s = slot();
    const Table* done = s ? s->get("challenges_completed").if_table() : nullptr;
    if (done) {
        done->for_each([&](const Key& k, const Value& entry) {
            const Table* e = entry.if_table();
            if (!k.is_string() || !e) return;
            ChallengeRow row{k.string(), std::nullopt, std::nullopt, nullptr};
            if (e->get("ts").is_number()) row.ts = e->get("ts").as_number();
            if (e->get("stars").is_number()) row.stars = e->get("stars").as_number();
            rows.push_back(std::move(row));
        });
    }
    sort_list(rows);
    return rows;
}

ChallengeCompletion ChallengeLists::is_completed(std::string_view acid) const {
    ChallengeCompletion out;
    const TablePtr s = slot();
    const Table* done = s ? s->get("challenges_completed").if_table() : nullptr;
    const Table* e = done ? done->get(acid).if_table() : nullptr;
    // Zero stars, or stars that are not a number, count as not completed. Past this check stars is
    // known to be a number, so as_number needs no fallback.
    if (!e || e->get("stars").number_or(0) <= 0) return out;
    out.completed = true;
    out.stars = e->get("stars").as_number();
    if (e->get("lives").is_number()) out.lives = e->get("lives").as_number();
    return out;
}

void ChallengeLists::set_completed(std::string_view acid, double stars) {
    const TablePtr s = slot();
    if (!s) return;
    TablePtr done = child_table(*s, "challenges_completed");
    // Only a lower score is skipped: with 3 stars stored, 2 leaves the entry alone, while another
    // 3 is saved and renews ts.
    if (const Table* e = done->get(acid).if_table(); e && e->get("stars").is_number() && stars < e->get("stars").as_number()) {
        m_log.debug("previous challenge has more stars, skipping save");
        return;
    }
    done->set(std::string(acid), Value(Table::make_record({{"stars", stars}, {"ts", now()}})));
    if (m_ctx.save_slot) m_ctx.save_slot(s);
}

std::string ChallengeLists::get_share_url(std::string_view acid) const {
    const std::string code = m_codes.ofuscate(acid);
    const Value fmt = m_ctx.remote_value ? m_ctx.remote_value("challenges_share_url_fmt") : Value();
    std::string url(fmt.string_or(""));
    const std::size_t at = url.find("%s");
    // With no format, or one without a placeholder, the code is appended, so an unset setting
    // gives the bare code.
    if (at == std::string::npos) return url + code;
    // A plain text replacement of the first %s, not a printf call, so percent escapes elsewhere in
    // the link stay as they are.
    return url.replace(at, 2, code);
}

// Returns the link's code rebuilt without rewards, always in scrambled form, or none with a log
// line when no step yields a valid code.
std::optional<std::string> ChallengeLists::extract_acid_from_url(std::string_view url) const {
    if (url.empty()) {
        m_log.info("empty url");
        return std::nullopt;
    }
    // The length cap comes before the pattern, so an overlong link is never matched.
    if (!link_within_cap(url, m_log, "challenge link")) return std::nullopt;
    const Value configured = m_ctx.remote_value ? m_ctx.remote_value("challenges_share_url_pattern") : Value();
    const std::string pattern(configured.is_string() ? configured.as_string() : std::string(k_default_pattern));
    std::optional<std::string> captured;
    // The pattern may come from remote settings and be malformed. The error is logged and captured
    // stays unset, so the check below turns it into an ordinary refusal.
    try {
        const std::optional<PatternMatch> m = pattern_match(url, pattern);
        if (m && !m->captures.empty())
            captured = std::string(url.substr(m->captures[0].first, m->captures[0].second - m->captures[0].first));
    } catch (const PatternError& e) {
        m_log.error("challenges_share_url_pattern: %s", std::string(e.what()));
    }
    if (!captured || captured->empty() || !m_codes.validate(*captured)) {
        m_log.error("could not find acid parameter in %s", std::string(url));
        return std::nullopt;
    }
    const TablePtr data = m_codes.decode_acid(*captured);
    if (!data) {
        m_log.error("could not find acid parameter in %s", std::string(url));
        return std::nullopt;
    }
    m_codes.strip_rewards(*data);
    // Encoding from the stripped record is what shortens the code: a scrambled one with rewards
    // goes from 65 characters to 49.
    const std::string clean = m_codes.encode(*data, true);
    // Also fires for codes without rewards when the link held plain text or an older layout, since
    // encode writes the current version scrambled.
    if (clean != *captured) m_log.warning("cleanup modified the acid from %s --> %s", *captured, clean);
    m_log.info("-- link pasted ---");
    m_log.info("ofuscated   acid: %s", clean);
    m_log.info("deofuscated acid: %s", m_codes.deofuscate(clean));
    m_log.info("------------------");
    return clean;
}

void ChallengeLists::sort_list(std::vector<ChallengeRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const ChallengeRow& a, const ChallengeRow& b) {
        // Two rows with different ts go newest first; equal or missing times fall back to the
        // code. Weekly rows carry no ts, so that list comes out in code order.
        if (a.ts && b.ts && *a.ts != *b.ts) return *a.ts > *b.ts;
        return a.acid < b.acid;
    });
}

}  // namespace zq

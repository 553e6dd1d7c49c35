/*
 * Downloads named sheets of one online spreadsheet over HTTP and keeps them in memory as
 * tab-separated text. init must succeed first, because requests are refused until then; sync asks
 * for the index, and on_index parses the answer into levels and modes. A deep sync goes on to
 * cache_wave_sheets, which notes each accepted request id in m_in_progress, and on_sheet converts
 * and stores the answers. A sheet that ends, by an answer or because update_requests finds its
 * request gone, leaves that map through end_sheet, and the last one to leave emits the cached
 * signal.
 */
#include "framework/services/remote_wave_sheets.hpp"

#include <cctype>
#include <cmath>

#include "framework/core/format.hpp"

namespace zq {

namespace {
constexpr const char* k_index_sheet = "waves_index";

std::string trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// A cell as the sheet gave it: texts as they are, numbers in their shortest
// form, holes and other values empty.
std::string cell_text(const Value& v) {
    if (const std::string* s = v.if_string()) return *s;
    if (const double* d = v.if_number()) return format("%s", *d);
    if (const bool* b = v.if_bool()) return *b ? "true" : "false";
    return {};
}

// Reads a cell as an int, or none when it is not a whole number: " 3 " and "3.0" give 3, while
// "3.5", "six" and "3x" give none.
std::optional<int> whole_number(const std::string& text) {
    const std::string t = trim(text);
    // Needed before strtod: with an empty text its end pointer equals the end of the text, so the
    // check below would let a blank cell pass as 0.
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    // The end pointer must reach the end of the text, which rejects trailing letters. The bound of
    // 1e9 keeps the cast below within a 32-bit int.
    if (end != t.c_str() + t.size() || !std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

// Joins the cells of a row with tabs, without a line end. Table positions start at 1, and an empty
// cell still gets its tab, so later cells keep their column.
std::string row_text(const Table& row) {
    std::string out;
    for (std::size_t i = 1; i <= row.length(); ++i) {
        if (i > 1) out += '\t';
        out += cell_text(row.at(i));
    }
    return out;
}
}  // namespace

std::string percent_encode_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned: a negative char would be invalid for isalnum and would index
    // hex out of range. A space, 0x20, becomes "%20" from its high half 2 and low half 0.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

RemoteWaveSheetsService::RemoteWaveSheetsService(RemoteWaveSheetsSetup setup) : m_setup(std::move(setup)) {
    can_be_paused = true;
    update_interval = 1;
    SRV_DISPLAY_NAME = "Remote Balance Google Sheets";
    offers.status = true;
    offers.update_requests = true;
}

bool RemoteWaveSheetsService::init(const std::string& role, const Value& params) {
    // A repeated init succeeds but ignores its params; the sheet id and settings of the first
    // successful one stay in force.
    if (inited) {
        m_setup.log.debug("service %s already inited", role);
        note_role(role);
        return true;
    }
    // The client is fetched through the setup's function at each use, not kept, and it must
    // already be started when this service is.
    HttpClientService* http = m_setup.http ? m_setup.http() : nullptr;
    if (!http || !http->inited) {
        m_setup.log.error("%s requires platform_services_http inited", role);
        return false;
    }
    const Table* p = params.if_table();
    const std::string* given = p ? p->get("sheet_id").if_string() : nullptr;
    // An entry's sheet id that is missing, not a text or empty falls back to the setting.
    const std::string& sheet_id = given && !given->empty() ? *given : m_setup.sheet_id;
    if (m_setup.api_key.empty() || sheet_id.empty()) {
        // A build without the settings is normal (a developer's, a test's):
        // the service stays off and says so once, as information.
        m_setup.log.info("%s requires: api_key, sheet_id", role);
        return false;
    }
    // The host is a setting; a key must never travel in the clear.
    if (!m_setup.host.starts_with("https://")) {
        m_setup.log.error("%s requires an https host", role);
        return false;
    }
    // Members change only from here on, after the checks have passed, so a refused init leaves the
    // service as it was.
    m_role = role;
    m_sheet_id = sheet_id;
    if (const std::string* s = p ? p->get("settings_sheet_name").if_string() : nullptr) m_settings_sheet_name = *s;
    // Must be set before the sync below, because request_sheet answers -1 while the service is not
    // inited.
    inited = true;
    note_role(role);
    if (p && p->get("sync_on_init").truthy()) sync(true);
    return true;
}

// Drops only the flag: new requests are refused from here on, while the index, the texts and the
// outstanding ids stay as they are.
void RemoteWaveSheetsService::shutdown(const std::optional<std::string>&) { inited = false; }

// Adds only the query to the loggable address, so the two cannot drift apart. A '?' in the sheet
// name is already encoded, so the one added here starts the query.
std::string RemoteWaveSheetsService::get_sheet_url(const std::string& sheet) const {
    return loggable_sheet_url(sheet) + "?key=" + percent_encode_segment(m_setup.api_key);
}

std::string RemoteWaveSheetsService::loggable_sheet_url(const std::string& sheet) const {
    // Trailing slashes are cut so that a host set with or without one gives the same address.
    // Sheet "A" of document "doc 1" ends in "/v4/spreadsheets/doc%201/values/A".
    std::string host = m_setup.host;
    while (host.ends_with('/')) host.pop_back();
    return host + "/v4/spreadsheets/" + percent_encode_segment(m_sheet_id) + "/values/" + percent_encode_segment(sheet);
}

// Starts one download and passes its answer to done together with the request id. A negative
// result means nothing was started; when the service is off or has no client, done is dropped
// uncalled, so the caller must deal with that case itself.
int RemoteWaveSheetsService::request_sheet(
    const std::string& sheet, std::function<void(int, int, int, const std::optional<std::string>&)> done) {
    HttpClientService* http = m_setup.http ? m_setup.http() : nullptr;
    if (!inited || !http) return -1;
    // The callback has to exist before get() returns the id, so both share this int, filled in
    // right afterwards. An answer delivered from inside get() would still read -1.
    auto rid = std::make_shared<int>(-1);
    const int id = http->get(get_sheet_url(sheet), {},
                             [done = std::move(done), rid](int status, PendingRequest&, const std::string&, int code,
                                                           const std::optional<HttpHeaderMap>&,
                                                           const std::optional<std::string>& body) {
                                 done(status, *rid, code, body);
                             });
    *rid = id;
    if (id < 0) m_setup.log.error("request of sheet %s refused: %s", sheet, loggable_sheet_url(sheet));
    return id;
}

std::vector<int> RemoteWaveSheetsService::sync(bool deep) {
    // The errors shown are those of the latest deep sync, its index's included.
    if (deep) m_errors.reset();
    // The deep flag travels in the callback, not in a member, so a shallow and a deep sync in
    // flight together do not mix up their modes.
    const int rid = request_sheet(k_index_sheet, [this, deep](int status, int id, int code,
                                                              const std::optional<std::string>& body) {
        on_index(deep, status, id, code, body);
    });
    // A refused index request emits neither signal, so a listener that saw the start is not left
    // waiting on one that never began.
    if (rid < 0) return {};
    m_setup.bus.emit(SGN_PS_REMOTE_BALANCE_SYNC_STARTED, Value("rgbs"), Value(rid));
    return {rid};
}

void RemoteWaveSheetsService::on_index(bool deep, int status, int rid, int code,
                                       const std::optional<std::string>& body) {
    // Success of the request and success of the HTTP answer are separate: a 404 arrives with
    // status success and is caught only by the code range.
    bool ok = status == request_status::success && code >= 200 && code < 300;
    std::vector<std::string> sheets;
    if (status == request_status::success && !ok) log_sync_error(format("waves index answered HTTP %s", code));
    if (ok && body) {
        std::optional<WaveIndex> index = parse_json_waves_index(*body);
        if (index) {
            // A shallow sync replaces the index too, but leaves the sheet texts of an earlier deep
            // sync in place.
            m_index = std::move(index);
            for (const auto& [level, modes] : *m_index) {
                for (const auto& [mode, entry] : modes) {
                    // An entry may have an empty default and still name alternatives; asking for
                    // an empty sheet name is avoided here.
                    if (!entry.default_sheet.empty()) sheets.push_back(entry.default_sheet);
                    if (entry.alternatives) sheets.insert(sheets.end(), entry.alternatives->begin(), entry.alternatives->end());
                }
            }
        } else {
            // Only a body that is no index wipes what was held. A failed download or an HTTP error
            // keeps the earlier index and texts.
            m_index.reset();
            m_waves.clear();
            m_desc.clear();
            ok = false;
        }
    } else if (status != request_status::success) {
        log_sync_error(format("waves index download failed with status %s", status));
    }
    // A deep sync that has sheets to fetch ends with their last answer;
    // any other ends here, so the panel always leaves its progress view.
    if (deep && ok && !sheets.empty()) {
        // No signal here: cache_wave_sheets and the answers to its requests now decide when the
        // sync ends.
        cache_wave_sheets(sheets);
        return;
    }
    // Nothing will be fetched, so ids left from an earlier deep sync are forgotten; a late answer
    // to one of them is then logged by on_sheet as unknown.
    if (deep) m_in_progress.clear();
    m_setup.bus.emit(SGN_PS_REMOTE_BALANCE_WAVES_CACHED, Value("rgbs"), Value(ok), Value(rid));
}

// Columns are found by their header names, so they may stand in any order with others between
// them. A header of level, #note, mode, default, alternatives gives positions 1, 3, 4 and 5 to the
// needed ones.
std::optional<WaveIndex> RemoteWaveSheetsService::parse_json_waves_index(const std::string& body) {
    const JsonRead json = parse_json(body, m_setup.log);
    if (!json.ok) {
        log_sync_error(format("Error parsing waves index for data %s", body));
        return std::nullopt;
    }
    const Table* root = json.value.if_table();
    const Table* values = root ? root->get("values").if_table() : nullptr;
    const Table* header = values && values->length() >= 1 ? values->at(1).if_table() : nullptr;
    if (!header) {
        log_sync_error("Sheet has no first row");
        return std::nullopt;
    }
    std::map<std::string, std::size_t> columns;
    for (std::size_t i = 1; i <= header->length(); ++i) {
        const std::string sheet = trim(cell_text(header->at(i)));
        // Headers starting with '#' are notes and are left out. When a name occurs twice, the
        // later column wins.
        if (!sheet.empty() && !sheet.starts_with("#")) columns[sheet] = i;
    }
    for (const char* needed : {"level", "mode", "default", "alternatives"}) {
        if (!columns.contains(needed)) {
            log_sync_error(
                "Sheet should have the first row defining colums named: level, mode, default, alternatives");
            return std::nullopt;
        }
    }
    WaveIndex index;
    for (std::size_t r = 2; r <= values->length(); ++r) {
        const Table* row = values->at(r).if_table();
        if (!row) continue;
        // Only the first cell of the row is tested for '#', whichever column it belongs to.
        if (row->length() >= 1 && trim(cell_text(row->at(1))).starts_with("#")) continue;
        // A row may be shorter than the header; cells past its end read as nil, the same as
        // missing ones.
        const auto cell = [row](std::size_t c) { return c <= row->length() ? row->at(c) : Value(); };
        const std::optional<int> level = whole_number(cell_text(cell(columns["level"])));
        const std::optional<int> mode = whole_number(cell_text(cell(columns["mode"])));
        const Value def = cell(columns["default"]);
        // A default that is an empty text is accepted, while a nil one is not. A rejected row is
        // recorded and skipped, and the rest of the index stays usable.
        if (!level || !mode || def.is_nil()) {
            log_sync_error(format("waves_index row %s is empty: %s", r, row_text(*row)));
            continue;
        }
        WaveIndexEntry entry{cell_text(def), std::nullopt};
        const Value alts = cell(columns["alternatives"]);
        // A missing cell leaves the alternatives unset, while an empty text gives an empty list;
        // data() shows that difference.
        if (!alts.is_nil()) {
            // Several blanks in a row make no empty sheets.
            std::vector<std::string> sheets;
            std::string word;
            // The appended blank flushes the last word: "B C" yields B and C. Names are split at
            // blanks, so an alternative cannot contain one, whereas the default is taken whole.
            for (char c : cell_text(alts) + " ") {
                if (c != ' ') {
                    word += c;
                } else if (!word.empty()) {
                    sheets.push_back(std::move(word));
                    word.clear();
                }
            }
            entry.alternatives = std::move(sheets);
        }
        // A later row with the same level and mode replaces the earlier one.
        index[*level][*mode] = std::move(entry);
    }
    return index;
}

// Errors here go to the log only, not to m_errors. Rows [gold, 500], [] and [wave, "", x] become
// "gold\t500\n\nwave\t\tx\n".
std::optional<std::string> RemoteWaveSheetsService::json2tsv(const std::string& body) {
    const JsonRead json = parse_json(body, m_setup.log);
    if (!json.ok) {
        m_setup.log.error("Error converting json to tsv for data %s", body);
        return std::nullopt;
    }
    const Table* root = json.value.if_table();
    const Table* values = root ? root->get("values").if_table() : nullptr;
    if (!values) {
        m_setup.log.error("Error. data.values is nil for data %s", body);
        return std::nullopt;
    }
    std::string out;
    for (std::size_t r = 1; r <= values->length(); ++r) {
        const Table* row = values->at(r).if_table();
        if (row) out += row_text(*row);
        // The line end is written even for an entry that is no row, so line positions match those
        // of the sheet.
        out += "\n";
    }
    return out;
}

// Takes the first non-empty cell that follows a description cell. An empty one does not end the
// search: in "description\t\tdescription\tgood one" the second match is the one returned.
std::optional<std::string> RemoteWaveSheetsService::get_sheet_desc(const std::string& text) {
    constexpr std::string_view key = "description\t";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const std::size_t from = at + key.size();
        std::size_t to = from;
        while (to < text.size() && text[to] != '\t' && text[to] != '\r' && text[to] != '\n') ++to;
        if (to > from) return text.substr(from, to - from);
    }
    return std::nullopt;
}

// The old ids are dropped along with the texts, so a late answer from an earlier sync cannot store
// its text among the new ones.
void RemoteWaveSheetsService::cache_wave_sheets(const std::vector<std::string>& sheets) {
    m_in_progress.clear();
    m_waves.clear();
    m_desc.clear();
    for (const std::string& sheet : sheets) {
        const int rid = request_sheet(sheet, [this](int status, int id, int code, const std::optional<std::string>& body) {
            on_sheet(status, id, code, body);
        });
        // A refused sheet is recorded and does not stop the others; it never enters the map, since
        // no answer would take it out again.
        if (rid >= 0) m_in_progress[rid] = sheet;
        else log_sync_error(format("sheet %s could not be requested", sheet));
    }
    // With no request accepted there is no answer to end the sync, so it ends here as failed, with
    // -1 for the missing id.
    if (m_in_progress.empty())
        m_setup.bus.emit(SGN_PS_REMOTE_BALANCE_WAVES_CACHED, Value("rgbs"), Value(false), Value(-1));
}

void RemoteWaveSheetsService::on_sheet(int status, int rid, int code, const std::optional<std::string>& body) {
    auto it = m_in_progress.find(rid);
    // Returns without end_sheet: an unknown id must not end the sync that is running now.
    if (it == m_in_progress.end()) {
        log_sync_error(format("sheet was not found in rids_waves_in_progress for rid %s", rid));
        return;
    }
    const std::string sheet = it->second;
    bool ok = status == request_status::success;
    if (!ok) {
        log_sync_error(format("sheet %s download failed with status %s", sheet, status));
    } else if (code < 200 || code >= 300) {
        log_sync_error(format("sheet %s answered HTTP %s", sheet, code));
        ok = false;
    } else if (body) {
        // A body that cannot be converted stores no text but leaves ok as it is, so the sheet is
        // absent while its download counts as a success.
        if (std::optional<std::string> rows = json2tsv(*body)) {
            const std::string text = "\tsheet_name\t" + sheet + "\n" + *rows;
            m_waves[sheet] = text;
            // The descriptions follow the texts: a sheet stored without one must not keep an older
            // one.
            if (std::optional<std::string> desc = get_sheet_desc(text)) m_desc[sheet] = *desc;
            else m_desc.erase(sheet);
        }
    }
    end_sheet(rid, ok);
}

// The signal goes out once, when the last sheet leaves the map, and carries the result and id of
// that sheet rather than a sum over the others.
void RemoteWaveSheetsService::end_sheet(int rid, bool ok) {
    m_in_progress.erase(rid);
    if (m_in_progress.empty())
        m_setup.bus.emit(SGN_PS_REMOTE_BALANCE_WAVES_CACHED, Value("rgbs"), Value(ok), Value(rid));
}

void RemoteWaveSheetsService::update_requests(double) {
    // The HTTP client drops a request at its time-out without an answer:
    // such a sheet ends as a failure instead of staying outstanding.
    HttpClientService* http = m_setup.http ? m_setup.http() : nullptr;
    // Without a client or a queue no answer can be expected, so each outstanding sheet counts as
    // lost.
    const PendingQueue* queue = http ? http->get_pending_requests() : nullptr;
    // Lost ids are collected first because end_sheet erases from the map, which would invalidate
    // the iterator of the loop below.
    std::vector<int> lost;
    for (const auto& [rid, sheet] : m_in_progress)
        if (!queue || !queue->contains(rid)) lost.push_back(rid);
    for (int rid : lost) {
        log_sync_error(format("sheet %s download timed out", m_in_progress[rid]));
        end_sheet(rid, false);
    }
}

void RemoteWaveSheetsService::log_sync_error(const std::string& text) {
    // The list exists from the first error on, so none means that no error was recorded since the
    // last deep sync began.
    if (!m_errors) m_errors.emplace();
    m_errors->push_back(text);
    // The text is passed as an argument, not as the format, because it may hold a sheet's body
    // with '%' in it.
    m_setup.log.error("%s", text);
}

// Builds new tables at each call. The index and error entries appear only when there is something
// behind them, while the two sheet tables are present even when empty.
Value RemoteWaveSheetsService::data() const {
    TablePtr d = Table::make();
    if (m_index) {
        TablePtr index = Table::make();
        for (const auto& [level, modes] : *m_index) {
            TablePtr by_mode = Table::make();
            for (const auto& [mode, entry] : modes) {
                TablePtr e = Table::make();
                e->set("default", entry.default_sheet);
                if (entry.alternatives) {
                    TablePtr alts = Table::make();
                    for (const std::string& a : *entry.alternatives) alts->push(a);
                    e->set("alternatives", Value(alts));
                }
                by_mode->set(Key(mode), Value(e));
            }
            index->set(Key(level), Value(by_mode));
        }
        d->set("waves_index", Value(index));
    }
    TablePtr waves = Table::make(), desc = Table::make();
    for (const auto& [sheet, text] : m_waves) waves->set(sheet, text);
    for (const auto& [sheet, text] : m_desc) desc->set(sheet, text);
    d->set("waves", Value(waves));
    d->set("waves_desc", Value(desc));
    if (m_errors) {
        TablePtr errors = Table::make();
        for (const std::string& e : *m_errors) errors->push(e);
        d->set("sync_errors", Value(errors));
        d->set("errors", Value(errors));
    }
    d->set("in_progress", is_in_progress());
    return Value(d);
}

}  // namespace zq

/*
 * Loads a stage's waves from a tab-separated sheet or a notation table and answers questions about
 * them. load tries the sheet first and the table second; m_format records which one holds, and
 * queries such as initial_gold branch on it. A sheet becomes m_cmds, addressed by positions from
 * 1. parse_cmd looks back through the commands already stored for its context, so rows must be
 * parsed in order. Named cursors in m_status then walk that list through peek_next_cmd and
 * get_next_cmd. The table form keeps its groups in m_table, and endless mode leaves group building
 * to m_endless.
 */
#include "framework/world/wave_defs.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/endless_waves.hpp"

namespace zq {
namespace {

constexpr std::string_view blank_chars = " \t\n\r\f\v";

// The result is a view into s, so it must not outlive the text behind it. A text of blanks alone
// gives an empty view.
std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(blank_chars);
    if (first == std::string_view::npos) return {};
    const std::size_t last = s.find_last_not_of(blank_chars);
    return s.substr(first, last - first + 1);
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for most negative values, which a plain char can hold; the cast to
    // unsigned char prevents that.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A cell read as a number, surrounding white space allowed; only finite numbers count.
std::optional<double> number_of(const std::string* cell) {
    if (!cell) return std::nullopt;
    const auto d = parse_number(*cell);
    if (!d || !std::isfinite(*d)) return std::nullopt;
    return d;
}

// A null command and a value of another type both give nothing, so parse_cmd can chain fallbacks
// without testing each lookup first.
std::optional<double> number_value(const WaveCmd* cmd) {
    if (!cmd || !cmd->value.is_number()) return std::nullopt;
    return cmd->value.as_number();
}

std::string cell_text(const TsvRow& row, std::size_t index) {
    const std::string* c = tsv_cell(row, index);
    return c ? *c : std::string();
}

// Paths and lanes of a column header: whole numbers within these bounds.
constexpr double max_path_index = 1e6;

// The range is checked before the cast, since converting a double that int cannot hold is
// undefined; lo and hi must fit an int. With bounds 1 and 3, 2 gives 2, while 2.5, 0 and 4 give
// nothing.
std::optional<int> whole_in(std::optional<double> d, double lo, double hi) {
    if (!d || !is_integral(*d) || *d < lo || *d > hi) return std::nullopt;
    return static_cast<int>(*d);
}

// A sheet command and whether it needs a column header row above it.
struct CmdEntry {
    std::string_view name;
    WaveCmdKind kind;
    bool needs_header;
};

// The size must match the entries: a larger number would leave entries with empty names at the
// end. needs_header is also what lets parse_cmd use header without a null test in the flags and
// spawn cases, so those two must keep it true.
constexpr std::array<CmdEntry, 22> tsv_cmds{{
    {"#", WaveCmdKind::comment, false},
    {"sheet_name", WaveCmdKind::sheet_name, false},
    {"description", WaveCmdKind::description, false},
    {"lives", WaveCmdKind::lives, false},
    {"gold", WaveCmdKind::gold, false},
    {"gems", WaveCmdKind::gems, false},
    {"gem_keepers", WaveCmdKind::gem_keepers, false},
    {"enemy_prefix", WaveCmdKind::enemy_prefix, false},
    {"default_increment", WaveCmdKind::default_increment, false},
    {"default_interval", WaveCmdKind::default_interval, false},
    {"interval", WaveCmdKind::interval, false},
    {"column_names", WaveCmdKind::column_names, false},
    {"flags", WaveCmdKind::flags, true},
    {"wave", WaveCmdKind::wave, true},
    {"spawn", WaveCmdKind::spawn, true},
    {"wait", WaveCmdKind::wait, true},
    {"event", WaveCmdKind::event, true},
    {"signal", WaveCmdKind::signal, true},
    {"wait_signal", WaveCmdKind::wait_signal, true},
    {"manual_wave", WaveCmdKind::manual_wave, true},
    {"manual_wave_repeat", WaveCmdKind::manual_wave_repeat, true},
    {"call_manual_wave", WaveCmdKind::call_manual_wave, false},
}};

// Names match exactly, case included. The pointer goes into the constant table, so it stays valid.
const CmdEntry* find_cmd_entry(std::string_view name) {
    for (const CmdEntry& e : tsv_cmds) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

// A cell of a header's path column holds something when it is neither empty
// nor a lone carriage return (the line end some sheets leave).
bool has_path_cell(const WaveCmd& header, const TsvRow& row) {
    for (const auto& [pi, lanes] : header.path_columns) {
        for (const auto& [spi, col] : lanes) {
            const std::string* c = tsv_cell(row, col);
            if (c && !c->empty() && *c != "\r") return true;
        }
    }
    return false;
}

// Four words hide a flag, in any letter case; a missing cell, an empty one or other text shows it.
// "HIDE" hides, "no" shows.
bool flag_shown(const std::string* cell) {
    if (!cell) return true;
    const std::string l = lower(*cell);
    return !(l == "n" || l == "false" || l == "hide" || l == "hidden");
}

// The name becomes part of a file name that wave_file joins to a directory. The accepted
// characters include no separator and no dot, so the name cannot lead out of that directory.
bool valid_level_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; });
}

TablePtr table_of(const Value& v) {
    return v.is_table() ? v.as_table() : TablePtr();
}

}  // namespace

std::string_view wave_format_name(WaveFormat format) {
    return format == WaveFormat::tsv ? "tsv" : "table";
}

std::string_view wave_state_name(WaveState state) {
    switch (state) {
        case WaveState::idle:
            return WS_IDLE;
        case WaveState::pending:
            return WS_PENDING;
        case WaveState::running:
            return WS_RUNNING;
        case WaveState::done:
            return WS_DONE;
        case WaveState::removed:
            return WS_REMOVED;
    }
    return WS_IDLE;
}

// Spreadsheet letters have no zero digit, so one is subtracted before each division by 26. For 28,
// 27 % 26 is 1 and gives B, then 27 / 26 leaves 1, which puts A in front: AB. 26 gives Z, and 0 an
// empty text.
std::string column_letters(std::size_t column) {
    std::string out;
    while (column > 0) {
        const std::size_t rest = (column - 1) % 26;
        out.insert(out.begin(), static_cast<char>('A' + rest));
        column = (column - 1) / 26;
    }
    return out;
}

WaveDb::WaveDb(LogHub& logs, std::filesystem::path waves_dir, bool developer_build)
    : WaveDb(logs, std::vector<std::filesystem::path>{std::move(waves_dir)}, developer_build) {}

WaveDb::WaveDb(LogHub& logs, std::vector<std::filesystem::path> waves_dirs, bool developer_build)
    : m_log(logs, "wave_db"), m_waves_dirs(std::move(waves_dirs)), m_developer_build(developer_build) {
    // wave_file falls back on front(), so the list must not be empty. The empty path added here
    // makes file names relative to the working directory.
    if (m_waves_dirs.empty()) m_waves_dirs.emplace_back();
}

// Earlier directories win, so a file in the first one hides its namesakes in later ones. When none
// has the file, the path in the first directory comes back, which gives the caller a name for its
// message.
std::filesystem::path WaveDb::wave_file(const std::string& name) const {
    for (const std::filesystem::path& dir : m_waves_dirs) {
        std::error_code ec;
        if (std::filesystem::exists(dir / name, ec)) return dir / name;
    }
    return m_waves_dirs.front() / name;
}

// Defined here, where EndlessWaves is a complete type, as destroying m_endless needs.
WaveDb::~WaveDb() = default;

// The suffix ends the base name of the files: level x in heroic mode reads x_waves_heroic.tsv or
// x_waves_heroic.tbl. load refuses a mode without a suffix.
std::optional<std::string_view> WaveDb::mode_suffix(double game_mode) {
    if (game_mode == GAME_MODE_CAMPAIGN) return "campaign";
    if (game_mode == GAME_MODE_HEROIC) return "heroic";
    if (game_mode == GAME_MODE_IRON) return "iron";
    if (game_mode == GAME_MODE_ENDLESS) return "endless";
    if (game_mode == GAME_MODE_NO_HEROES) return "no_hero";
    if (game_mode == GAME_MODE_EXTRA_HEROES) return "extra_heroes";
    if (game_mode == GAME_MODE_BLITZ) return "blitz";
    if (game_mode == GAME_MODE_ZQ1) return "zq1";
    return std::nullopt;
}

// Drops what belongs to the parsed sheet. Pointers to commands or wave statuses handed out earlier
// dangle after this.
void WaveDb::clear_sheet() {
    m_rows.clear();
    m_cmds.clear();
    m_status.clear();
    m_flags.clear();
    m_time_columns = {};
    m_path_columns.clear();
    m_sheet_downloaded = false;
}

// Leaves m_parse_errors alone, so the messages outlast both the switch to the table form and the
// clear that load makes after a failure.
void WaveDb::clear() {
    clear_sheet();
    m_format.reset();
    m_game_mode = 0;
    m_table.reset();
    m_endless.reset();
}

// Both conditions count: a tab-separated sheet loaded in endless mode does not make this true.
// load_table creates m_endless in this same case.
bool WaveDb::is_endless() const {
    return m_format == WaveFormat::table && m_game_mode == GAME_MODE_ENDLESS;
}

// ---------------------------------------------------------------------------
// Loading

bool WaveDb::load(std::string_view level_name, double game_mode, const Value& sheet) {
    // Stays empty unless a developer build got a string. A refused sheet is logged, and loading
    // goes on with the stage's files.
    std::optional<std::string> text;
    if (!sheet.is_nil()) {
        // A downloaded sheet may raise any event and emit signals: only a
        // developer build runs one; a release build plays its own files.
        if (!m_developer_build) {
            m_log.warning("wave sheet text ignored: only developer builds replace the stage's wave files");
        } else if (!sheet.is_string()) {
            m_log.error("wave sheet is a %s, expected a text", sheet.type_name());
        } else {
            text = sheet.as_string();
        }
    }
    bool loaded = false;
    // load_table sets this when just the extra file fails. It has to start false, or an earlier
    // load's outcome would keep old waves alive below.
    m_main_table_kept = false;
    if (!valid_level_name(level_name)) {
        m_log.error("bad level name for wave files: %q", level_name);
    } else if (!mode_suffix(game_mode)) {
        m_log.error("no wave files for game mode %s", game_mode);
    } else {
        // The table is tried only when the sheet fails, a downloaded one included. Both loaders
        // clear the old stage only once they have new data, so after two failures the old waves
        // can still be there for the clear below.
        loaded = load_tsv(level_name, game_mode, text ? &*text : nullptr) || load_table(level_name, game_mode);
    }
    if (!loaded && m_main_table_kept) {
        m_log.error("waves of %s: the extra waves failed to load; the main table is kept", level_name);
    } else if (!loaded) {
        // The stage must not play the previous stage's waves.
        clear();
        m_log.error("waves of %s failed to load: the stage has no waves", level_name);
    }
    return loaded;
}

void WaveDb::record_parse_error(const std::string& sheet_name, std::size_t row_idx, const std::string& why,
                                LogLevel level) {
    const std::string text = zq::format("%s at %s#%s:  %s", level == LogLevel::error ? "error" : "warning",
                                        sheet_name, row_idx, why);
    // The list comes into being with its first entry, so an empty optional means nothing was
    // recorded since load_tsv last began.
    if (!m_parse_errors) m_parse_errors.emplace();
    m_parse_errors->push_back(text);
    m_log.write(level, text);
}

bool WaveDb::load_tsv(std::string_view level_name, double game_mode, const std::string* sheet_text) {
    // Reset before the early returns, so a failed attempt does not show the messages of an earlier
    // load.
    m_parse_errors.reset();
    const auto suffix = mode_suffix(game_mode);
    if (!suffix || !valid_level_name(level_name)) return false;
    TsvRows rows;
    std::string source;
    if (sheet_text) {
        source = "the downloaded wave sheet";
        // A text over the limit leaves rows empty and so ends in the same failure below as an
        // empty text.
        if (sheet_text->size() <= tsv_max_bytes) rows = parse_tsv(*sheet_text);
    } else {
        const std::filesystem::path file = wave_file(zq::format("%s_waves_%s.tsv", level_name, *suffix));
        source = file.string();
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            // An absent sheet is ordinary, since the stage may come as a table; it is logged as
            // information and records no parse error.
            m_log.info("wave file in tsv format not found: %s", source);
            return false;
        }
        if (auto read = zq::load_tsv(file)) rows = std::move(*read);
    }
    if (rows.empty()) {
        const std::string text = zq::format("Failed to load %s", source);
        m_parse_errors.emplace().push_back(text);
        m_log.write(LogLevel::error, text);
        return false;
    }

    // The old stage stays untouched until the new rows are in hand. The members set below must
    // come after this call, which resets them.
    clear();
    m_format = WaveFormat::tsv;
    m_game_mode = game_mode;
    m_sheet_downloaded = sheet_text != nullptr;
    m_rows = std::move(rows);
    // The main wave's entry exists before any row is parsed, so a manual_wave that uses
    // main_wave_name meets the uniqueness test in parse_cmd and is refused.
    create_wave_status(std::string(main_wave_name)).state = WaveState::running;

    std::string sheet_name = "nil";
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const std::size_t row_idx = i + 1;
        ParsedRow parsed = parse_cmd(m_rows[i], row_idx);
        // A bad row costs only itself: it is recorded and left out of m_cmds, and the rows after
        // it are still parsed.
        if (parsed.error) {
            record_parse_error(sheet_name, row_idx, *parsed.error);
            continue;
        }
        for (const std::string& w : parsed.warnings) record_parse_error(sheet_name, row_idx, w, LogLevel::warning);
        // Blank rows and comments get no position, so positions in m_cmds and sheet row numbers
        // drift apart; tsv_row_idx keeps the row.
        if (!parsed.cmd || parsed.cmd->kind == WaveCmdKind::comment) continue;
        WaveCmd& cmd = m_cmds.emplace_back(std::move(*parsed.cmd));
        // Taken after the append, the size is the position, from 1, of the command just stored.
        const std::size_t pos = m_cmds.size();
        if (cmd.kind == WaveCmdKind::sheet_name && cmd.value.is_string()) sheet_name = cmd.value.as_string();
        if (cmd.kind == WaveCmdKind::manual_wave) {
            WaveStatus& s = create_wave_status(cmd.wave_name);
            // The cursor rests on the manual_wave command itself. peek_next_cmd looks one past it,
            // so a block at position 4 starts with command 5.
            s.first_idx = pos;
            s.current_idx = pos;
        } else if (cmd.kind == WaveCmdKind::manual_wave_repeat) {
            if (WaveStatus* s = get_wave_status(cmd.wave_name)) {
                s->repeat_count = cmd.repeat_count;
                s->repeat_remaining = cmd.repeat_count;
            }
        }
    }
    return true;
}

// Writes out only on success. eval_error is a format text with two places, the file and then the
// position and message of the fault; both texts passed by load_table have that shape.
bool WaveDb::read_table_file(const std::filesystem::path& file, TablePtr& out, const char* eval_error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        m_log.error("Failed to load %s: error: %s", file.string(), "file not found");
        return false;
    }
    const auto text = read_text_file(file, ReadLimits{}.max_bytes);
    if (!text) {
        m_log.error("Failed to load %s: error: %s", file.string(), "cannot read the file or it is too large");
        return false;
    }
    const ReadResult r = read_notation(*text, NotationMode::data);
    if (!r.ok()) {
        m_log.error(eval_error, file.string(),
                    zq::format("%s:%s: %s", r.error->line, r.error->column, r.error->message));
        return false;
    }
    out = r.value.as_table();
    return true;
}

bool WaveDb::load_table(std::string_view level_name, double game_mode) {
    const auto suffix = mode_suffix(game_mode);
    if (!suffix || !valid_level_name(level_name)) return false;
    const std::string base = zq::format("%s_waves_%s", level_name, *suffix);
    TablePtr table;
    // Read into a local first, so a missing or broken file returns with the current waves
    // unchanged.
    if (!read_table_file(wave_file(base + ".tbl"), table, "Failed to eval chunk for %s: error: %s")) {
        return false;
    }
    clear();
    m_format = WaveFormat::table;
    m_game_mode = game_mode;
    m_table = table;
    if (game_mode == GAME_MODE_ENDLESS) m_endless = std::make_unique<EndlessWaves>(m_log, m_table);

    const std::filesystem::path extra_file = wave_file(base + "_extra.tbl");
    std::error_code ec;
    // The extra file is optional and its absence is no error. One that exists but cannot be read
    // makes the load return false, although the main waves are usable; m_main_table_kept tells
    // load the difference.
    if (std::filesystem::exists(extra_file, ec)) {
        m_log.info("Found extra waves: %s", extra_file.string());
        TablePtr extra;
        if (!read_table_file(extra_file, extra, "Failed to eval extra waves chunk for %s: error: %s")) {
            // The main table stays: a stage without its extra waves can still be won.
            m_main_table_kept = true;
            return false;
        }
        add_waves_to_groups(extra);
    }
    return true;
}

std::optional<double> WaveDb::starting_lives() const {
    // Other modes give nothing here, even when initial_lives would find a number in their table.
    return is_endless() ? initial_lives() : std::nullopt;
}

// ---------------------------------------------------------------------------
// Parsing rows

ParsedRow WaveDb::parse_cmd(const TsvRow& row, std::size_t row_idx) const {
    // A comment: the first cell with something in it begins with "#".
    for (const std::string& c : row) {
        // Blank cells before the mark are skipped, but the mark is tested on the untrimmed cell,
        // so a space in front of # makes it no comment.
        if (trim(c).empty()) continue;
        if (c.front() == '#') {
            ParsedRow out;
            out.cmd.emplace();
            out.cmd->name = "#";
            out.cmd->kind = WaveCmdKind::comment;
            out.cmd->tsv_row = row;
            out.cmd->tsv_row_idx = row_idx;
            return out;
        }
        break;
    }

    // Context is positional: each row sees the nearest context rows above it.
    const auto prev = [this](WaveCmdKind kind) -> const WaveCmd* {
        // Without a position, find_prev_cmd starts at the end of m_cmds, which during loading is
        // the last command stored before this row. The pointers stay good for this call, since
        // load_tsv appends the new command only after it returns.
        const auto pos = find_prev_cmd(kind);
        return pos ? cmd_at(*pos) : nullptr;
    };
    const WaveCmd* header = prev(WaveCmdKind::column_names);
    const std::string* name_cell = tsv_cell(row, tsv_cmd_col);
    std::string name;
    // An empty command cell with something under a path column makes a spawn row. Without a
    // header, or with nothing in its path columns, the row counts as blank and returns neither
    // command nor error.
    if (header && (!name_cell || name_cell->empty()) && has_path_cell(*header, row)) {
        name = "spawn";
    } else {
        if (!name_cell || name_cell->empty()) return {};
        name = *name_cell;
    }
    const CmdEntry* entry = find_cmd_entry(name);
    if (!entry) return {std::nullopt, zq::format("cmd %s not found in tsv_cmds", name), {}};
    if (entry->needs_header && !header)
        return {std::nullopt, zq::format("%s cmd requires a path command before", name), {}};

    WaveCmd cmd;
    std::vector<std::string> warnings;
    cmd.name = name;
    cmd.kind = entry->kind;
    cmd.tsv_row = row;
    cmd.tsv_row_idx = row_idx;
    const std::string* value_cell = tsv_cell(row, tsv_value_col);

    // Only the nearest header counts: if it has no inc column, an older header's is not consulted.
    const std::optional<std::size_t> inc_col = header ? header->time_columns.inc : std::nullopt;
    const auto inc_cell = [&]() -> const std::string* { return inc_col ? tsv_cell(row, *inc_col) : nullptr; };
    // Spawn and wait rows: the increment, else the default increment, else 1 second.
    const auto increment = [&]() -> double {
        // Each step falls through on text that is not a number. With x in the increment cell and a
        // default increment of 2, a spawn row waits 2 seconds; an event row with the same cell
        // gets no wait.
        if (auto d = number_of(inc_cell())) return *d;
        if (auto d = number_value(prev(WaveCmdKind::default_increment))) return *d;
        return 1;
    };
    // Event and signal rows: an increment cell that is there but not a number means no wait.
    const auto event_wait = [&]() -> std::optional<double> {
        if (const std::string* c = inc_cell()) return number_of(c);
        if (auto d = number_value(prev(WaveCmdKind::default_increment))) return d;
        return 1.0;
    };

    switch (entry->kind) {
        case WaveCmdKind::comment:
        case WaveCmdKind::sheet_name:
        case WaveCmdKind::description:
        case WaveCmdKind::enemy_prefix:
        case WaveCmdKind::call_manual_wave:
            if (value_cell) cmd.value = *value_cell;
            break;
        case WaveCmdKind::lives:
        case WaveCmdKind::gold:
        case WaveCmdKind::gems:
        case WaveCmdKind::gem_keepers:
        case WaveCmdKind::default_increment:
        case WaveCmdKind::default_interval:
        case WaveCmdKind::interval:
            // A cell without a finite number still gives a command, only without a number in it.
            // The row remains the nearest of its kind, so it hides an older one from prev.
            if (auto d = number_of(value_cell)) cmd.value = *d;
            break;
        case WaveCmdKind::column_names:
            for (std::size_t col = 1; col <= row.size(); ++col) {
                const std::string_view cell = trim(row[col - 1]);
                // The command cell is one of the row's cells and has to be stepped over. Trimming
                // also takes the carriage return off the last heading.
                if (cell.empty() || cell == "column_names") continue;
                const std::size_t colon = cell.find(':');
                const std::string_view first = cell.substr(0, colon);
                std::optional<std::string_view> second;
                // Text after a second colon is dropped: 2:1:x gives path 2, lane 1. A plain 2, or
                // 2:x, gives path 2 with any_lane.
                if (colon != std::string_view::npos) {
                    const std::string_view rest = cell.substr(colon + 1);
                    second = rest.substr(0, rest.find(':'));
                }
                if (first == "inc") {
                    cmd.time_columns.inc = col;
                } else if (first == "abs") {
                    cmd.time_columns.abs = col;
                } else if (parse_number(first)) {
                    // Paths are whole numbers from 1 and lanes 1 to 3; a lane
                    // that is not a number stands for any lane.
                    const auto pi = whole_in(parse_number(first), 1, max_path_index);
                    const auto lane_number = second ? parse_number(*second) : std::nullopt;
                    const auto spi = lane_number ? whole_in(lane_number, 1, 3) : std::optional<int>(any_lane);
                    // A path or lane out of range loses its own column only:
                    // the rest of the header still serves the rows below.
                    if (!pi || !spi) {
                        // 0:1 comes here for its path and 2:5 for its lane.
                        warnings.push_back(
                            zq::format("column %s out of range: %s (paths from 1, lanes 1 to 3); the column is ignored",
                                       column_letters(col), cell));
                        continue;
                    }
                    // When a header repeats a path and lane, the later column replaces the earlier
                    // one.
                    cmd.path_columns[*pi][*spi] = col;
                } else {
                    // An unknown heading refuses the whole row. The header is then not stored, and
                    // the rows below go on using the one before it, or fail where they need one
                    // and none exists.
                    return {std::nullopt,
                            zq::format("unknown column type: %s at column %s", cell, column_letters(col)), {}};
                }
            }
            break;
        case WaveCmdKind::flags:
            for (const auto& [pi, lanes] : header->path_columns) {
                // A lane without a column of its own has no flag, and no flag is hidden.
                std::array<bool, 3> shown{false, false, false};
                const auto any = lanes.find(any_lane);
                if (any != lanes.end()) {
                    // A column for any lane decides all three, and separate lane columns of that
                    // path are then not read.
                    shown.fill(flag_shown(tsv_cell(row, any->second)));
                } else {
                    // The header case admits lanes 1 to 3 only, and any_lane is ruled out by the
                    // branch above, so spi - 1 stays inside the array.
                    for (const auto& [spi, col] : lanes)
                        shown[static_cast<std::size_t>(spi - 1)] = flag_shown(tsv_cell(row, col));
                }
                cmd.flags_visibility[pi] = shown;
            }
            break;
        case WaveCmdKind::wave:
            // The wait comes from this row, else the nearest interval, else the nearest
            // default_interval, else stays empty. If the nearest interval has no number, the
            // search moves on to default_interval, not to an older interval.
            if (auto d = number_of(inc_cell())) {
                cmd.wait_time = d;
            } else if (auto i = number_value(prev(WaveCmdKind::interval))) {
                cmd.wait_time = i;
            } else {
                cmd.wait_time = number_value(prev(WaveCmdKind::default_interval));
            }
            break;
        case WaveCmdKind::spawn: {
            cmd.wait_time = increment();
            if (header->time_columns.abs) cmd.absolute = cell_text(row, *header->time_columns.abs);
            const WaveCmd* prefix_cmd = prev(WaveCmdKind::enemy_prefix);
            const std::string prefix = prefix_cmd && prefix_cmd->value.is_string() ? prefix_cmd->value.as_string() : "";
            // Entries go in path by path, so those of one path lie side by side;
            // create_wave_group_from_tsv counts on that when it closes a wave at each change of
            // path. With prefix p_ and cell orc the enemy is p_orc.
            for (const auto& [pi, lanes] : header->path_columns) {
                for (const auto& [spi, col] : lanes) {
                    const std::string* c = tsv_cell(row, col);
                    const std::string_view enemy = c ? trim(*c) : std::string_view();
                    if (!enemy.empty()) cmd.spawns.push_back({pi, spi, prefix + std::string(enemy)});
                }
            }
            break;
        }
        case WaveCmdKind::wait:
            cmd.wait_time = increment();
            break;
        case WaveCmdKind::event:
        case WaveCmdKind::signal: {
            std::vector<std::string> params;
            for (std::size_t col = tsv_value_col + 1; col <= row.size(); ++col) {
                // Parameters are the cells right of the value column, without the increment. Empty
                // cells are kept, so a blank one does not shift those after it.
                if (inc_col && col == *inc_col) continue;
                params.push_back(row[col - 1]);
            }
            cmd.wait_time = event_wait();
            if (entry->kind == WaveCmdKind::event) {
                cmd.event_name = cell_text(row, tsv_value_col);
                cmd.event_params = std::move(params);
            } else {
                cmd.signal_name = cell_text(row, tsv_value_col);
                cmd.signal_params = std::move(params);
            }
            break;
        }
        case WaveCmdKind::wait_signal:
            cmd.signal_name = cell_text(row, tsv_value_col);
            cmd.wait_time = event_wait();
            break;
        case WaveCmdKind::manual_wave: {
            const std::string wave_name(value_cell ? trim(*value_cell) : std::string_view());
            if (wave_name.empty()) {
                return {std::nullopt, zq::format("%s cmd requires a value with the name of the manual_wave", name), {}};
            }
            // load_tsv enters the name in m_status once this row is accepted, so a second block of
            // the same name fails here and the first one stays.
            if (m_status.contains(wave_name)) {
                return {std::nullopt, zq::format("manual waves must be unique. name: %s already exists", wave_name), {}};
            }
            cmd.wave_name = wave_name;
            cmd.wait_time = 0;
            break;
        }
        case WaveCmdKind::manual_wave_repeat: {
            // A repeat row belongs to the nearest manual_wave above it, whatever rows lie between.
            const WaveCmd* block = prev(WaveCmdKind::manual_wave);
            if (!block) return {std::nullopt, zq::format("%s cmd requires a manual command before", name), {}};
            if (!m_status.contains(block->wave_name)) {
                return {std::nullopt, zq::format("%s cmd requires manual_wave %s before", name, block->wave_name), {}};
            }
            cmd.wave_name = block->wave_name;
            // A missing or unreadable count becomes 0. load_tsv copies the count to the block's
            // status, where start_manual_wave takes it up again at each start.
            cmd.repeat_count = number_of(value_cell).value_or(0);
            break;
        }
    }
    return {std::move(cmd), std::nullopt, std::move(warnings)};
}

// ---------------------------------------------------------------------------
// Commands and cursors

const WaveCmd* WaveDb::cmd_at(std::size_t idx) const {
    // Positions count from 1, so 0 and a position past the end give null.
    return idx >= 1 && idx <= m_cmds.size() ? &m_cmds[idx - 1] : nullptr;
}

// Compares addresses, not contents: two equal rows are still two commands, and a copy of a command
// is not found.
std::optional<std::size_t> WaveDb::get_cmd_idx(const WaveCmd* cmd) const {
    for (std::size_t i = 0; i < m_cmds.size(); ++i) {
        if (&m_cmds[i] == cmd) return i + 1;
    }
    return std::nullopt;
}

// The search includes position at itself and runs back to 1. A missing or out-of-range at starts
// from the last command. i is unsigned, so the loop has to stop at 0 and cannot test for a
// negative value.
std::optional<std::size_t> WaveDb::find_prev_cmd(std::string_view name, std::optional<std::size_t> at) const {
    if (name.empty()) return std::nullopt;
    std::size_t i = at && *at >= 1 && *at <= m_cmds.size() ? *at : m_cmds.size();
    for (; i >= 1; --i) {
        if (m_cmds[i - 1].name == name) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> WaveDb::find_prev_cmd(WaveCmdKind kind, std::optional<std::size_t> at) const {
    std::size_t i = at && *at >= 1 && *at <= m_cmds.size() ? *at : m_cmds.size();
    for (; i >= 1; --i) {
        if (m_cmds[i - 1].kind == kind) return i;
    }
    return std::nullopt;
}

// Gives the earliest match. initial_gold reads it, so a second gold row further down does not
// change the starting gold.
std::optional<std::size_t> WaveDb::find_first_cmd(WaveCmdKind kind) const {
    for (std::size_t i = 1; i <= m_cmds.size(); ++i) {
        if (m_cmds[i - 1].kind == kind) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> WaveDb::find_first_cmd(std::string_view name) const {
    for (std::size_t i = 1; i <= m_cmds.size(); ++i) {
        if (m_cmds[i - 1].name == name) return i;
    }
    return std::nullopt;
}

// Looks one past the cursor without moving it. A manual_wave command ends the walk, for the main
// wave as for the block above it: with a block starting at position 4, a cursor on 3 gets nothing.
// An unknown name is logged as an error, a finished wave only as debug text.
std::optional<CmdAt> WaveDb::peek_next_cmd(std::string_view wave_name) {
    if (wave_name.empty()) wave_name = main_wave_name;
    const WaveStatus* s = get_wave_status(wave_name);
    if (!s) {
        m_log.error("wave %s does not exist", wave_name);
        return std::nullopt;
    }
    if (s->state == WaveState::done || s->state == WaveState::removed) {
        m_log.debug("wave %s finished", wave_name);
        return std::nullopt;
    }
    const std::size_t next = s->current_idx + 1;
    const WaveCmd* cmd = cmd_at(next);
    if (!cmd || cmd->kind == WaveCmdKind::manual_wave) return std::nullopt;
    return CmdAt{cmd, next};
}

std::optional<CmdAt> WaveDb::get_next_cmd(std::string_view wave_name) {
    auto next = peek_next_cmd(wave_name);
    WaveStatus* s = next ? get_wave_status(wave_name) : nullptr;
    // The cursor moves only when there is a command, so at the end it stays on the last one and
    // further calls keep returning nothing.
    if (s) s->current_idx = next->idx;
    return next;
}

// Builds a group in table form from the commands after the wave at idx, up to the next wave or
// manual_wave. Each spawn row yields one wave table per path that has enemies in it, and times in
// seconds are multiplied by FPS.
TablePtr WaveDb::create_wave_group_from_tsv(std::size_t idx, EntityDb* registry) const {
    const WaveCmd* wave_cmd = cmd_at(idx);
    if (!wave_cmd) return {};
    const auto flying = [registry](const std::string& name) {
        // Without a registry, a template or its vis, an enemy counts as not flying.
        if (!registry) return false;
        const EntityPtr t = registry->get_template(name);
        return t && t->vis && (t->vis->flags & F_FLYING) != 0;
    };
    TablePtr group = Table::make();
    group->set("interval", wave_cmd->wait_time.value_or(0) * FPS);
    TablePtr waves = Table::make();
    double delay = 0;
    for (std::size_t i = idx + 1; i <= m_cmds.size(); ++i) {
        const WaveCmd& c = m_cmds[i - 1];
        if (c.kind == WaveCmdKind::wave || c.kind == WaveCmdKind::manual_wave) break;
        if (c.kind != WaveCmdKind::spawn) continue;
        const double inc = c.wait_time.value_or(0);
        // Increments add up, so delays run from the start of the group: rows of 2 and 3 give
        // delays of 2 and 5 seconds. A spawn row with no enemies still moves the time on.
        delay += inc;
        TablePtr open;
        TablePtr open_spawns;
        int open_pi = 0;
        bool some_flying = false;
        // Finishes the wave table being filled, if there is one. The paths of one row share a
        // delay, as delay changes only between rows.
        const auto close = [&] {
            if (!open) return;
            open->set("delay", delay * FPS);
            open->set("some_flying", some_flying);
            waves->push(open);
            open.reset();
            some_flying = false;
        };
        for (const SpawnEntry& e : c.spawns) {
            if (open && e.pi != open_pi) close();
            if (!open) {
                open = Table::make();
                open_spawns = Table::make();
                open->set("path_index", e.pi);
                // The spawn list goes in while still empty and is filled through open_spawns,
                // which refers to the same table.
                open->set("spawns", open_spawns);
                open_pi = e.pi;
            }
            const bool any = e.spi == any_lane;
            // An entry for any lane gets fixed_sub_path 0 and path 1; one for lane 3 gets 1 and 3.
            open_spawns->push(Table::make_record({{"creep", e.enemy},
                                                  {"max", 1},
                                                  {"max_same", 0},
                                                  {"interval", inc * FPS},
                                                  {"interval_next", 0},
                                                  {"fixed_sub_path", any ? 0 : 1},
                                                  {"path", any ? 1 : e.spi}}));
            some_flying = some_flying || flying(e.enemy);
        }
        close();
    }
    group->set("waves", waves);
    return group;
}

// Waves count from 1 in sheet order. A wave without spawns gives an empty list, while a number
// below 1 or beyond the last wave gives none.
std::optional<std::vector<SpawnEntry>> WaveDb::get_spawns_for_wave(int n) const {
    int count = 0;
    std::optional<std::vector<SpawnEntry>> out;
    for (const WaveCmd& c : m_cmds) {
        if (c.kind == WaveCmdKind::wave) {
            if (out) break;
            if (++count == n) out.emplace();
        } else if (out && c.kind == WaveCmdKind::spawn) {
            out->insert(out->end(), c.spawns.begin(), c.spawns.end());
        }
    }
    if (!out) m_log.paranoid("wave %s not found", n);
    return out;
}

// ---------------------------------------------------------------------------
// Wave lists

WaveStatus& WaveDb::create_wave_status(const std::string& name) {
    WaveStatus& s = m_status[name];
    // An entry that already has this name goes back to defaults, cursor and repeat counts
    // included.
    s = WaveStatus{};
    s.name = name;
    return s;
}

WaveStatus* WaveDb::get_wave_status(std::string_view name) {
    if (name.empty()) name = main_wave_name;
    const auto it = m_status.find(name);
    return it == m_status.end() ? nullptr : &it->second;
}

// Marks the block pending and spawns nothing itself. A pending, running or done block is refused;
// from another state it is rewound to its manual_wave command with its full repeat count.
void WaveDb::start_manual_wave(std::string_view name) {
    if (name.empty() || name == main_wave_name) {
        m_log.error("cannot start main waves");
        return;
    }
    WaveStatus* s = get_wave_status(name);
    if (!s) {
        m_log.error("manual wave %s does not exist", name);
        return;
    }
    if (s->state == WaveState::pending || s->state == WaveState::running || s->state == WaveState::done) {
        m_log.error("manual wave %s pending or still running. cannot have more than one at a time.", name);
        return;
    }
    s->state = WaveState::pending;
    s->current_idx = s->first_idx;
    s->repeat_remaining = s->repeat_count;
}

void WaveDb::stop_manual_wave(std::string_view name) {
    if (name.empty() || name == main_wave_name) {
        m_log.error("cannot stop main waves");
        return;
    }
    WaveStatus* s = get_wave_status(name);
    if (!s) {
        m_log.error("manual wave %s does not exist", name);
        return;
    }
    if (s->state == WaveState::pending || s->state == WaveState::running) {
        // Once done, the block gets nothing more from peek_next_cmd, even with rows left.
        s->state = WaveState::done;
        return;
    }
    m_log.error("manual wave %s cannot be stopped in state %s", name, wave_state_name(s->state));
}

bool WaveDb::has_pending_manual_waves() const {
    return std::any_of(m_status.begin(), m_status.end(), [](const auto& kv) {
        return kv.first != main_wave_name && kv.second.state == WaveState::pending;
    });
}

std::vector<std::string> WaveDb::list_pending_manual_waves() const {
    std::vector<std::string> out;
    for (const auto& [name, s] : m_status) {
        if (name != main_wave_name && s.state == WaveState::pending) out.push_back(name);
    }
    return out;
}

// Without a lane, lane 1 is asked. A path with no entry in m_flags is visible, while a lane
// outside 1 to 3 is not.
bool WaveDb::is_flag_visible(int pi, std::optional<int> spi) const {
    const auto it = m_flags.find(pi);
    if (it == m_flags.end()) return true;
    const int lane = spi.value_or(1);
    // A lane without a stored flag counts as hidden.
    return lane >= 1 && lane <= 3 && it->second[static_cast<std::size_t>(lane - 1)];
}

void WaveDb::set_columns(const TimeColumns& time, const PathColumns& paths) {
    m_time_columns = time;
    m_path_columns = paths;
}

// ---------------------------------------------------------------------------
// Counts and starting values

double WaveDb::initial_gold() const {
    if (m_format == WaveFormat::tsv) {
        const auto pos = find_first_cmd(WaveCmdKind::gold);
        return pos ? number_value(cmd_at(*pos)).value_or(0) : 0;
    }
    if (m_format == WaveFormat::table) {
        // cash wins when it is a number. gold is read only otherwise, and 0 stands in when neither
        // is a number.
        const Value& cash = m_table->get("cash");
        return cash.is_number() ? cash.as_number() : m_table->get("gold").number_or(0);
    }
    return 0;
}

std::optional<double> WaveDb::initial_lives() const {
    // A sheet gives nothing here, even one with a lives row.
    if (m_format != WaveFormat::table) return std::nullopt;
    const Value& lives = m_table->get("lifes");
    return lives.is_number() ? std::optional<double>(lives.as_number()) : std::nullopt;
}

int WaveDb::get_gem_keepers() const {
    if (m_format != WaveFormat::tsv) return 1;
    const auto pos = find_first_cmd(WaveCmdKind::gem_keepers);
    const auto k = pos ? number_value(cmd_at(*pos)) : std::nullopt;
    // Clamping comes before the cast, which is undefined for doubles too large for int. 2.7 gives
    // 2 and -4 gives 0; without a number the answer is 1.
    return k ? static_cast<int>(std::clamp(std::floor(*k), 0.0, 1e6)) : 1;
}

// Endless mode reports 0, since its groups are made on request; has_group accepts any positive
// index there instead.
int WaveDb::groups_count() const {
    if (m_format == WaveFormat::tsv) {
        return static_cast<int>(
            std::count_if(m_cmds.begin(), m_cmds.end(), [](const WaveCmd& c) { return c.kind == WaveCmdKind::wave; }));
    }
    if (m_format == WaveFormat::table && !is_endless()) {
        const TablePtr g = table_of(m_table->get("groups"));
        return g ? static_cast<int>(g->length()) : 0;
    }
    return 0;
}

// A table group can hold several waves: groups of 2 and 3 waves give 5 here and 2 from
// groups_count. For a sheet the two counts are the same.
int WaveDb::all_waves_count() const {
    if (m_format == WaveFormat::tsv) return groups_count();
    if (m_format != WaveFormat::table || is_endless()) return 0;
    const TablePtr g = table_of(m_table->get("groups"));
    if (!g) return 0;
    int n = 0;
    for (const Value& group : g->array()) {
        if (const Table* t = group.if_table()) {
            if (const Table* w = t->get("waves").if_table()) n += static_cast<int>(w->length());
        }
    }
    return n;
}

bool WaveDb::has_group(int i) const {
    if (is_endless()) return i > 0;
    return i >= 1 && i <= groups_count();
}

// random and registry serve endless mode alone. For a sheet, create_wave_group_from_tsv builds the
// group, from a command position and not a group number.
TablePtr WaveDb::get_group(int i, Random& random, EntityDb* registry) {
    if (m_format == WaveFormat::tsv) {
        m_log.error("Not implemented for tsv format");
        return {};
    }
    if (is_endless()) return get_endless_group(i, random, registry);
    return group(i);
}

// A missing list gives a new empty table, so callers need no null test, but what they add to that
// one does not reach m_table.
TablePtr WaveDb::groups() const {
    if (m_format != WaveFormat::table) {
        m_log.error("groups() serves the table form only");
        return Table::make();
    }
    const TablePtr g = table_of(m_table->get("groups"));
    return g ? g : Table::make();
}

TablePtr WaveDb::group(int i) const {
    if (m_format != WaveFormat::table) {
        m_log.error("group() serves the table form only");
        return {};
    }
    const TablePtr g = table_of(m_table->get("groups"));
    // An index below 1, or one that holds no table, gives an empty pointer, which callers have to
    // test.
    return g && i >= 1 ? table_of(g->get(Key(i))) : TablePtr();
}

// Appends to the groups held in m_table, so group and all_waves_count see the extra waves too. An
// extra entry under key 2 with three waves lengthens group 2 by three, after its own.
void WaveDb::add_waves_to_groups(const TablePtr& extra) {
    if (m_format != WaveFormat::table) {
        m_log.error("add_waves_to_groups serves the table form only");
        return;
    }
    const TablePtr groups_list = table_of(m_table->get("groups"));
    if (!groups_list || groups_list->length() == 0) {
        m_log.error("Unable to add waves. No wave groups have been loaded yet.");
        return;
    }
    if (!extra) return;
    extra->for_each([&](const Key& k, const Value& v) {
        const Table* entry = v.if_table();
        const Table* waves = entry ? entry->get("waves").if_table() : nullptr;
        // The return leaves only this entry out; the other extra entries are still added.
        if (!k.is_number() || !is_integral(k.number()) || k.number() < 1 || !waves) {
            m_log.error("extra waves entry %s is not a group index with waves", k.to_value());
            return;
        }
        m_log.info("adding %d extra waves to group %d", waves->length(), k.number());
        TablePtr group = table_of(groups_list->get(k));
        if (!group) {
            m_log.warning("Adding waves to inexistent group %d", k.number());
            group = Table::make_record({{"waves", Table::make()}});
            groups_list->set(k, group);
        }
        TablePtr target = table_of(group->get("waves"));
        // A group without a waves table gets one first, so the pushes below have a target that
        // belongs to the group.
        if (!target) {
            target = Table::make();
            group->set("waves", target);
        }
        for (const Value& w : waves->array()) target->push(w);
    });
}

// ---------------------------------------------------------------------------
// Endless mode

TablePtr WaveDb::get_endless_group(int i, Random& random, EntityDb* registry) {
    // m_endless exists only after load_table in endless mode. Without it, this method and those
    // below answer neutrally: no table, an unchanged entity, a factor of 1.
    return m_endless ? m_endless->group(i, random, registry) : TablePtr();
}

void WaveDb::set_entity_progression(Entity& e, double wave_idx) {
    if (m_endless) m_endless->set_entity_progression(e, wave_idx);
}

TablePtr WaveDb::get_endless_score_config() const {
    return m_endless ? m_endless->score_config() : TablePtr();
}

double WaveDb::get_endless_early_wave_reward_factor() const {
    return m_endless ? m_endless->early_wave_reward_factor() : 1.0;
}

TablePtr WaveDb::get_endless_boss_config(int i, Random& random) const {
    return m_endless ? m_endless->boss_config(i, random) : TablePtr();
}

// The cast gives null when the store has no wave service or one of another class, so the result
// needs a test before use.
WaveDb* wave_db_of(const Store& store) {
    return dynamic_cast<WaveDb*>(store.services.waves);
}

}  // namespace zq

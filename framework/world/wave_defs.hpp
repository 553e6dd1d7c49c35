#pragma once
// The wave database of the stage being played (`W` in stage scripts). A
// stage's waves are either a command sheet (tab-separated rows of wave
// countdowns, spawn rows, waits, events, signals and manual wave blocks, run
// by the `wave_spawn_tsv` system) or a wave table (groups of waves in the
// data notation, run by `wave_spawn`; endless mode generates its groups from
// the table, see endless_waves.hpp). The database also keeps one status
// record per wave list of a sheet: "main" and each named manual wave, which
// stage scripts start and stop by name.
//
// Positions of commands are 1-based, as cursors and messages count them.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/sim/services.hpp"
#include "framework/world/tsv.hpp"

namespace zq {

class EntityDb;
class EndlessWaves;
class Random;
class Store;
struct Entity;

/// The two forms of wave definitions.
enum class WaveFormat { tsv, table };
/// The text of a format, as messages show it: "tsv" or "table".
std::string_view wave_format_name(WaveFormat format);

/// States of a wave list; transitions are the runner's (wave_sheet_system.hpp).
enum class WaveState { idle, pending, running, done, removed };
inline constexpr std::string_view WS_IDLE = "idle";
inline constexpr std::string_view WS_PENDING = "pending";
inline constexpr std::string_view WS_RUNNING = "running";
inline constexpr std::string_view WS_DONE = "done";
inline constexpr std::string_view WS_REMOVED = "removed";
/// WS_IDLE ... WS_REMOVED.
std::string_view wave_state_name(WaveState state);

/// The wave list that is not a manual wave.
inline constexpr std::string_view main_wave_name = "main";

/// Column of the command name and of its value in a sheet row.
inline constexpr std::size_t tsv_cmd_col = 2;
inline constexpr std::size_t tsv_value_col = 3;

/// A spawn entry's lane when the column stands for any lane ("*").
inline constexpr int any_lane = 0;

/// The time columns of a column header row.
struct TimeColumns {
    std::optional<std::size_t> inc;  ///< the increment: a wait in seconds
    std::optional<std::size_t> abs;  ///< the absolute time, kept as text only
    friend bool operator==(const TimeColumns&, const TimeColumns&) = default;
};

/// Path index -> lane (1..3, or any_lane) -> column.
using PathColumns = std::map<int, std::map<int, std::size_t>>;
/// Path index -> shown flags of lanes 1 to 3.
using FlagsVisibility = std::map<int, std::array<bool, 3>>;

/// One enemy of a spawn row.
struct SpawnEntry {
    int pi = 1;
    int spi = any_lane;  ///< lane 1..3, or any_lane
    std::string enemy;   ///< template name, the sheet's enemy prefix included
    friend bool operator==(const SpawnEntry&, const SpawnEntry&) = default;
};

/// The 22 commands of a sheet, named in the sheet as the enumerators ("#" is `comment`).
enum class WaveCmdKind {
    comment,
    sheet_name,
    description,
    lives,
    gold,
    gems,
    gem_keepers,
    enemy_prefix,
    default_increment,
    default_interval,
    interval,
    column_names,
    flags,
    wave,
    spawn,
    wait,
    event,
    signal,
    wait_signal,
    manual_wave,
    manual_wave_repeat,
    call_manual_wave,
};

/// One kept row of a sheet. Which fields mean something depends on `kind`.
struct WaveCmd {
    std::string name;  ///< the command's name in the sheet ("wave", "spawn", ...)
    WaveCmdKind kind = WaveCmdKind::comment;
    TsvRow tsv_row;
    std::size_t tsv_row_idx = 0;  ///< row number in the sheet, from 1, every row counted
    /// The value cell: text for text commands (nil when the row has none),
    /// a number for number commands (nil when the cell is not a number).
    Value value;
    std::optional<double> wait_time;   ///< seconds; negative on a wave row: until the player calls it
    TimeColumns time_columns;          ///< column_names rows
    PathColumns path_columns;          ///< column_names rows
    FlagsVisibility flags_visibility;  ///< flags rows
    std::string absolute;              ///< spawn rows: the "abs" cell
    std::vector<SpawnEntry> spawns;    ///< spawn rows, by path then lane
    std::string event_name;            ///< event rows
    std::vector<std::string> event_params;
    std::string signal_name;  ///< signal and wait_signal rows
    std::vector<std::string> signal_params;
    std::string wave_name;    ///< manual_wave and manual_wave_repeat rows
    double repeat_count = 0;  ///< manual_wave_repeat rows
};

/// What parse_cmd made of a row: a command, a rejection, or (neither) an empty row.
struct ParsedRow {
    std::optional<WaveCmd> cmd;
    std::optional<std::string> error;
    std::vector<std::string> warnings;  ///< parts of a kept row that were ignored
};

/// The cursor and state of one wave list.
struct WaveStatus {
    std::string name;
    WaveState state = WaveState::idle;
    std::size_t first_idx = 0;    ///< manual waves: position of the wave's own manual_wave command
    std::size_t current_idx = 0;  ///< position of the command last taken; 0 before the first
    double repeat_count = 0;      ///< 0: play once; -1: until stopped
    double repeat_remaining = 0;
};

/// A command and its position, as the cursor gives it.
struct CmdAt {
    const WaveCmd* cmd = nullptr;
    std::size_t idx = 0;
};

/// The column in spreadsheet letters: 1 is "A", 26 "Z", 27 "AA", 28 "AB".
std::string column_letters(std::size_t column);

/// The wave database. One lives for the program's run; each load replaces
/// everything it held, and a load that fails leaves it empty (but for a
/// table whose extra file alone is broken: the main table stays).
class WaveDb final : public WaveSource {
public:
    /// Reads "<level>_waves_<mode suffix>.tsv" and ".tbl" from `waves_dir`.
    /// Only a developer build takes a downloaded sheet in place of the files.
    WaveDb(LogHub& logs, std::filesystem::path waves_dir, bool developer_build);
    /// The same over several folders: each file is taken from the first
    /// folder that has it.
    WaveDb(LogHub& logs, std::vector<std::filesystem::path> waves_dirs, bool developer_build);
    ~WaveDb() override;
    WaveDb(const WaveDb&) = delete;
    WaveDb& operator=(const WaveDb&) = delete;

    // Loading.

    /// The sheet first (the downloaded `sheet` text, when given in a developer
    /// build, else the sheet file), then the table. False, with an error log
    /// and nothing kept from an earlier load, when neither loads; false with
    /// the main table kept when only the table's extra file is broken.
    bool load(std::string_view level_name, double game_mode, const Value& sheet) override;
    /// Reads and parses a sheet: from `sheet_text` when given, else the file.
    /// Rows that fail to parse are recorded in parse_errors and dropped.
    bool load_tsv(std::string_view level_name, double game_mode, const std::string* sheet_text);
    /// Reads the table file and its "_extra" file (data mode).
    bool load_table(std::string_view level_name, double game_mode);

    double starting_gold() const override { return initial_gold(); }
    std::optional<int> wave_groups() const override { return groups_count(); }
    std::optional<bool> has_manual_wave(std::string_view name) const override {
        return name != main_wave_name && m_status.contains(name);
    }
    /// The table's lives in endless mode; none otherwise.
    std::optional<double> starting_lives() const override;

    std::optional<WaveFormat> format() const { return m_format; }
    double game_mode() const { return m_game_mode; }
    bool developer_build() const { return m_developer_build; }
    /// Whether the loaded sheet came from outside the stage's own files.
    bool sheet_downloaded() const { return m_sheet_downloaded; }
    /// The file-name suffix of a game mode ("campaign", "heroic" ...); none when unknown.
    static std::optional<std::string_view> mode_suffix(double game_mode);

    // The sheet.

    const TsvRows& rows() const { return m_rows; }
    const std::vector<WaveCmd>& cmds() const { return m_cmds; }
    /// The errors of the last sheet load, "error at <sheet>#<row>:  <why>"; none when it had none.
    const std::optional<std::vector<std::string>>& parse_errors() const { return m_parse_errors; }
    void clear_parse_errors() { m_parse_errors.reset(); }

    /// Classifies and parses one row against the commands kept so far.
    ParsedRow parse_cmd(const TsvRow& row, std::size_t row_idx) const;
    /// Position of the nearest command `name` at or before `at` (from the last command without `at`).
    std::optional<std::size_t> find_prev_cmd(std::string_view name, std::optional<std::size_t> at = {}) const;
    std::optional<std::size_t> find_first_cmd(std::string_view name) const;
    /// As find_prev_cmd and find_first_cmd, by kind.
    std::optional<std::size_t> find_prev_cmd(WaveCmdKind kind, std::optional<std::size_t> at = {}) const;
    std::optional<std::size_t> find_first_cmd(WaveCmdKind kind) const;
    /// The command at a position; nullptr outside 1..cmds().size().
    const WaveCmd* cmd_at(std::size_t idx) const;
    /// The position of a command of cmds() (by identity); none for any other.
    std::optional<std::size_t> get_cmd_idx(const WaveCmd* cmd) const;

    /// The next command of a wave list without moving its cursor: none at the
    /// end of the sheet, at the next manual_wave row, or when the list is done
    /// or removed.
    std::optional<CmdAt> peek_next_cmd(std::string_view wave_name = main_wave_name);
    /// As peek_next_cmd, moving the cursor onto it.
    std::optional<CmdAt> get_next_cmd(std::string_view wave_name = main_wave_name);

    /// The group record of the wave command at `idx` (without group_idx).
    /// The flying test reads templates from `registry` when given.
    TablePtr create_wave_group_from_tsv(std::size_t idx, EntityDb* registry) const;
    /// The spawn entries after the n-th wave command, up to the next one.
    std::optional<std::vector<SpawnEntry>> get_spawns_for_wave(int n) const;

    WaveStatus& create_wave_status(const std::string& name);
    /// The status record of a list; nullptr when it has none.
    WaveStatus* get_wave_status(std::string_view name = main_wave_name);
    const std::map<std::string, WaveStatus, std::less<>>& wave_statuses() const { return m_status; }

    /// Puts an idle or removed manual wave pending from its first command,
    /// its repeats restored; refusals are logged.
    void start_manual_wave(std::string_view name);
    /// Marks a pending or running manual wave done; refusals are logged.
    void stop_manual_wave(std::string_view name);
    bool has_pending_manual_waves() const;
    std::vector<std::string> list_pending_manual_waves() const;

    /// Whether the wave flag of a path's lane (lane 1 without one) is shown.
    bool is_flag_visible(int pi, std::optional<int> spi = {}) const;
    /// The flags map; stage scripts hide a path's flags by writing it.
    FlagsVisibility& flags_visibility() { return m_flags; }
    /// What a column_names row run by the runner leaves for the stage.
    void set_columns(const TimeColumns& time, const PathColumns& paths);
    const TimeColumns& time_columns() const { return m_time_columns; }
    const PathColumns& path_columns() const { return m_path_columns; }

    // Counts and starting values.

    double initial_gold() const;
    std::optional<double> initial_lives() const;
    /// Gem keepers per wave of a sheet (1 without a gem_keepers row); 1 for a table.
    int get_gem_keepers() const;
    int groups_count() const;
    int all_waves_count() const;
    bool has_group(int i) const;
    /// Group i of a table; generated in endless mode (each call advances the
    /// generation, see endless_waves.hpp). None for a sheet (logged).
    TablePtr get_group(int i, Random& random, EntityDb* registry);
    /// The table's list of groups; an empty list for a sheet (logged).
    TablePtr groups() const;
    /// Group i of the table; none for a sheet (logged) or a missing group.
    TablePtr group(int i) const;
    /// Appends the waves of an extra record (group index -> {waves}) to the table's groups.
    void add_waves_to_groups(const TablePtr& extra);
    /// The loaded table; none for a sheet.
    const TablePtr& table() const { return m_table; }

    // Endless mode (endless_waves.hpp). Without an endless table each answers nothing.

    TablePtr get_endless_group(int i, Random& random, EntityDb* registry);
    void set_entity_progression(Entity& e, double wave_idx);
    TablePtr get_endless_score_config() const;
    double get_endless_early_wave_reward_factor() const;
    TablePtr get_endless_boss_config(int i, Random& random) const;

private:
    void clear();
    void clear_sheet();
    bool read_table_file(const std::filesystem::path& file, TablePtr& out, const char* eval_error);
    void record_parse_error(const std::string& sheet_name, std::size_t row_idx, const std::string& why,
                            LogLevel level = LogLevel::error);
    bool is_endless() const;

    Logger m_log;
    std::filesystem::path wave_file(const std::string& name) const;

    std::vector<std::filesystem::path> m_waves_dirs;
    bool m_developer_build = false;
    bool m_main_table_kept = false;  ///< the last load failed on its extra file only

    std::optional<WaveFormat> m_format;
    double m_game_mode = 0;
    bool m_sheet_downloaded = false;

    // Sheet form.
    TsvRows m_rows;
    std::vector<WaveCmd> m_cmds;
    std::map<std::string, WaveStatus, std::less<>> m_status;
    std::optional<std::vector<std::string>> m_parse_errors;
    FlagsVisibility m_flags;
    TimeColumns m_time_columns;
    PathColumns m_path_columns;

    // Table form.
    TablePtr m_table;
    std::unique_ptr<EndlessWaves> m_endless;
};

/// The stage's wave database, when its wave source is one.
WaveDb* wave_db_of(const Store& store);

}  // namespace zq

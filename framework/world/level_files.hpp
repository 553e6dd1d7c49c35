#pragma once
// The files of a stage and the stage script that goes with them. A stage is
// named "level" and two digits ("level01"); its files lie in the levels
// folder: `<level>_data.tbl` (level data, data notation), `<level>_loc.tbl`
// (locations), `<level>_paths.tbl` and `<level>_grid.tbl` (literal
// notation). Stage scripts are C++ records the game registers by level name;
// no file ever becomes code, and a level name becomes a file name only
// after `is_level_name` accepted it.

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/reflect.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq {

struct StageScript;
struct WidenedFrames;

/// A hook of a stage script, called with the stage script and the store.
using StageHook = void (*)(StageScript& level, Store& store);
/// The stage routine, resumed once per tick by the level system. Its
/// parameters are by value: they live in the routine's frame across waits.
using StageRoutine = Task<> (*)(std::shared_ptr<StageScript> level, Store& store);
/// Extra test that lets a power be cast off the paths: (store, the power's GUI mode, point).
using PowerPointTest = bool (*)(Store& store, std::string_view gui_mode, Vec2 point);

/// What a stage script needs of its level files in the modes it names
/// (none: every mode). The level system checks it when the stage loads; a
/// need the files do not meet is an error and the stage cannot be won.
struct LevelNeed {
    std::vector<double> modes;
    std::vector<std::string> patches;       ///< keys of the level data's `level_patches`
    std::vector<std::string> grids;         ///< named terrain grids
    std::vector<std::string> manual_waves;  ///< manual waves of the mode's sheet
    struct Entities {
        std::string template_name;
        int at_least = 1;
    };
    std::vector<Entities> entities;  ///< entities of the level data placed in the mode
    struct Path {
        int pi = 1;
        int at_least_nodes = 1;
    };
    std::vector<Path> paths;  ///< paths with at least that many nodes
    int wave_groups = 0;      ///< wave groups the mode's sheet has at least
};

/// The stage script of a level run (`store.level`). The game registers one
/// per level name; `load_level` hands out a copy filled with the level's data.
struct StageScript {
    // Hooks, in the order a run calls them; each may be absent.
    StageHook preprocess = nullptr;  ///< inside load_level, after the data keys are copied
    StageHook init = nullptr;        ///< at run start, before the template patches
    StageHook load = nullptr;        ///< after the level's entities are queued
    StageRoutine update = nullptr;   ///< the stage routine; none: the run is complete at once
    StageHook destroy = nullptr;     ///< when the stage is left
    PowerPointTest fn_can_power = nullptr;

    TablePtr data;       ///< level data with the mode's overrides; none: the stage has no data
    TablePtr locations;  ///< {holders, exits, _patched_y}; filled by defend points during play
    /// The locations file's exits, kept when the level data empties the
    /// locations: heroes placed before any defend point registers stand there.
    Value file_exits;

    // Replaced from the level data on load, also when the data lacks them;
    // stage scripts that want their own set them in `preprocess`.
    Value required_textures;
    Value required_sounds;
    bool locked_hero = false;  ///< no hero is inserted by insert_hero
    Value locked_powers;
    Value locked_towers;
    Value available_towers;
    std::optional<double> max_upgrade_level;
    Value custom_spawn_pos;  ///< list of {pos}: hero start positions by team index
    Value pan_extension;
    std::optional<double> show_comic_idx;
    Value nav_mesh;
    Value custom_start_pos;  ///< {zoom, pos}: camera start
    Value ignore_walk_backwards_paths;
    std::optional<std::string> grid;  ///< named terrain grid selected at stage start

    bool manual_hero_insertion = false;  ///< the script inserts and announces the heroes
    std::optional<double> max_heroes;    ///< cap on the hero team's size
    Value tower_menu_hiding;
    Value hide_notifications;
    Value skippable_cutscenes;
    Value points_spawner;
    bool test_case = false;
    /// Checked by the level system when the stage loads.
    std::vector<LevelNeed> needs;

    // The level system's.
    RoutinePtr co;              ///< the running stage routine
    bool run_complete = false;  ///< the stage routine ended, failed, or there is none
    /// The stage routine failed or the level files lack what the script
    /// needs: the run ends in a defeat where it would have been won.
    bool broken = false;

    /// Keys without a field (a stage's own state, challenge restrictions).
    FreeFields extra;
    /// Background frames already widened, shared by every stage script of
    /// one loader so a stage played again does not widen them once more.
    std::shared_ptr<WidenedFrames> widened_frames;
};

/// Sets a key of the stage script by the name data gives it: a field when
/// one is declared (a value of the wrong type clears it and answers false),
/// a free field otherwise. Tables are taken as they are.
bool set_stage_key(StageScript& script, std::string_view key, const Value& v);

/// The keys of the level data that `load_level` copies onto the stage script.
inline constexpr std::array<std::string_view, 14> STAGE_DATA_KEYS{"required_textures",
                                                                  "required_sounds",
                                                                  "locked_hero",
                                                                  "locked_powers",
                                                                  "locked_towers",
                                                                  "available_towers",
                                                                  "max_upgrade_level",
                                                                  "custom_spawn_pos",
                                                                  "pan_extension",
                                                                  "show_comic_idx",
                                                                  "nav_mesh",
                                                                  "custom_start_pos",
                                                                  "ignore_walk_backwards_paths",
                                                                  "grid"};

/// Flags of the level data that `load_level` sets on the stage script only
/// where the data names them, so a script that sets one itself keeps it.
inline constexpr std::array<std::string_view, 1> STAGE_DATA_FLAGS{"skippable_cutscenes"};

/// The game's stage scripts by level name, copied for each load.
using StageScriptTable = std::map<std::string, StageScript, std::less<>>;

/// Where the level files lie.
struct LevelFolders {
    std::filesystem::path levels;         ///< `data/levels/` of the game's folder
    std::filesystem::path source_levels;  ///< the same in the full source folder; `save_data` writes there
};

/// Marks a key an override added: the data had none before.
inline constexpr std::string_view LEVEL_NULL_MARK = "__NULL__";

/// Whether a level name may become file names: "level" and two digits, or
/// (for the editor's own stages) a plain name of letters, digits and
/// underscores whose data file exists in `levels_dir`.
bool is_level_name(std::string_view name, const std::filesystem::path& levels_dir);

/// A data file read, or why not.
struct LevelFileRead {
    TablePtr data;  ///< none when the file could not be read
    std::string error;
};

/// Reads a file of the notation in `mode`; never runs anything from it.
LevelFileRead read_level_file(const std::filesystem::path& file, NotationMode mode);

/// `eval_file`: reads a data file (data notation); when it cannot be read,
/// logs at info level "Error loading file %s: %s" (when `log` is given).
LevelFileRead eval_file(const std::filesystem::path& file, const Logger* log);

/// The level utilities' file side (`LU`): stage scripts, level data,
/// locations and the editor's writer. One per program; lines go to the
/// logger "level_utils".
class LevelLoader {
public:
    /// `dev_tools` turns on `save_data`; released builds leave it off.
    LevelLoader(LogHub& logs, LevelFolders folders, StageScriptTable scripts, bool dev_tools = false);

    /// A fresh stage script of the level (an empty one when none is
    /// registered) with its data and locations; nothing for a name that may
    /// not become a file name ("Error loading level %s: %s").
    std::shared_ptr<StageScript> load_level(Store& store, std::string_view level_name);
    /// The level data with the overrides of `level_mode` applied; none when
    /// the file cannot be read. Each overridden key's former value (a deep
    /// copy, or LEVEL_NULL_MARK) is kept under `_before_ov`.
    TablePtr load_data(std::string_view level_name, double level_mode) const;
    /// The locations record: `holders` and `exits` always lists, holders
    /// moved up by 4 units once (mark `_patched_y`), exits sorted by id. None
    /// when the file cannot be read.
    TablePtr load_locations(std::string_view level_name) const;
    /// Developer builds: writes `<level>_data.tbl` under the source folder
    /// (see level_data_text); false, logged, when it cannot.
    bool save_data(const TablePtr& data, std::string_view level_name) const;

    const LevelFolders& folders() const { return m_folders; }

private:
    Logger m_log;
    LevelFolders m_folders;
    StageScriptTable m_scripts;
    bool m_dev_tools;
    std::shared_ptr<WidenedFrames> m_widened;
};

/// The editor's text of level data: "return ", the data in multi-line form
/// and a line break. Keys `_before_ov`, `_id`, `_idx`, `frames` and
/// `locations` are left out at every level; entity items of a list are
/// ordered by template, then y, then x, then game mode or tunnel name; a
/// `flags` value equal to one node flag is written as its name. Throws
/// NotationWriteError for values the notation cannot hold.
std::string level_data_text(const Table& data);

/// The game screen's camera, in screen pixels with y downward.
struct GameCamera {
    double x = 0;
    double y = 0;
    double zoom = 1;
    bool pin_y_center = false;  ///< the vertical centre is fixed at y_center
    double y_center = 0;
    double game_scale = 1;  ///< screen pixels per world unit
};

/// Puts the camera at the start position {pos, zoom} (nothing for nil);
/// the zoom too unless `ignore_zoom`.
void set_custom_start_pos(GameCamera& camera, const Value& start_pos, bool ignore_zoom);

/// Name of the level utilities' logger.
inline constexpr std::string_view LEVEL_UTILS_LOGGER = "level_utils";

/// Logs under LEVEL_UTILS_LOGGER through the store's hub; a store without
/// one drops the line.
template <typename... A>
void level_log(const Store& store, LogLevel level, std::string_view fmt, const A&... args) {
    if (store.services.logs) Logger(*store.services.logs, std::string(LEVEL_UTILS_LOGGER)).log(level, fmt, args...);
}

}  // namespace zq

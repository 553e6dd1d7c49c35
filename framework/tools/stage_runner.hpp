#pragma once
// The headless stage runner behind zq6-sim: plays one stage from its level
// files with the real systems in their real order, applies a plan of player
// actions at their times through the player commands the in-game GUI uses
// too (framework/stage/player_commands.hpp), and reports the outcome as one
// JSON object. The same seed, data and plan give the same report, byte for
// byte.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/world/level_files.hpp"

namespace zq {

class Store;

/// What a program puts into a run: its entity registrations in load order
/// (components, behaviours, templates) and its stage scripts by level name.
/// A level without a script of its own gets the plain one: holders and
/// defend points from its locations file, no stage routine.
struct StageProgram {
    std::vector<Registration> registrations;
    StageScriptTable scripts;
    /// Makes the program's upgrade tree for a run over its data folder (none:
    /// the world's, which owns nothing).
    std::function<std::unique_ptr<UpgradeTree>(LogHub&, const std::filesystem::path& data_dir)> upgrades;
    /// Buys nodes of a hero's tree into the run's slot, in order, as the
    /// program's hero room buys them with the points the hero's experience
    /// gives (`xp`, when given, is written as the hero's experience first).
    /// Answers why a node cannot be bought (empty: all were); none: a plan
    /// cannot buy tree nodes.
    std::function<std::string(Table& slot, const std::filesystem::path& data_dir, const std::string& hero,
                              std::optional<double> xp, const std::vector<std::string>& nodes)>
        learn;
    /// What the program's game screen listens to on a stage and the runner
    /// has no part for (an item's hearts and gold it credits), held for the
    /// run; none: nothing.
    std::function<std::shared_ptr<void>(Store&)> listeners;
};

struct StageRunOptions {
    /// The game's data folder: level files under `levels/`, wave files under
    /// `waves/` (else beside the level files), the game settings table
    /// `game_settings.tbl` and the mode patches `modes.tbl`.
    std::filesystem::path data_dir;
    std::string level;
    double mode = 1;                 ///< GAME_MODE_*
    double difficulty = 2;           ///< DIFFICULTY_*
    std::uint64_t seed = 1;
    std::optional<std::filesystem::path> plan;
    double max_seconds = 3600;       ///< simulated seconds before the run counts as a timeout
    bool log_to_stderr = true;       ///< warnings and errors of the run on the error stream
    /// Puts the program's automatic test player (template `tool_auto_player`)
    /// into the stage at its start, so a stage plays without a plan.
    bool auto_player = false;
    /// With `auto_player`: it plays with the stage's own lives and gold, as a
    /// player would (no refills, no enemies of its own, no random sales).
    bool auto_player_real = false;
    /// Developer start switches set on the stage script, as the game's start
    /// parameters set them ("skip_to_boss", "skip_cutscenes").
    std::vector<std::string> start_switches;
    /// Edits the copy of the new-slot table the run plays with, for a player
    /// who has come further (heroes' learnt skills, towers, powers).
    std::function<void(Table& slot)> edit_slot;
    /// When set, the run's animation stand-in answers only these keys, as
    /// the game's tables do (a key they lack has no frame, and a routine
    /// waiting for its end waits on); the keys refused are reported.
    std::shared_ptr<const std::set<std::string, std::less<>>> known_animations;
    /// The animations are the data folder's tables (`animations/`, every
    /// group, and `game_animations.tbl`), so each lasts its own frames as in
    /// the window: doors, entrances and deaths take their real time. Off:
    /// every animation lasts 10 frames.
    bool animation_tables = false;
};

/// The template the runner's `auto_player` option puts into the stage.
inline constexpr std::string_view AUTO_PLAYER_TEMPLATE = "tool_auto_player";

/// One timed player action.
struct PlanAction {
    enum class Kind { build, upgrade, sell, rally, next_wave, power, mode, hero, choose, tap, buy, move, item, bag };
    double at = 0;  ///< simulated seconds
    Kind kind = Kind::build;
    std::string holder;         ///< build spot id (build, upgrade, sell, rally, mode, buy)
    std::string template_name;  ///< tower (build, upgrade), power control (power), hero (hero, move),
                                ///< stage tower (choose), tapped object (tap) or item control (item)
    std::string arg;            ///< the offer a stage tower's ring button takes (choose; it waits, as the
                                ///< button does, until the tower offers it and the gold pays it), or
                                ///< the power it sells there ("skill_a"), bought for its price; the power
                                ///< an ordinary tower's ring sells (buy, waiting alike); the item (item)
    Vec2 pos;                   ///< rally point, power or item target, or where a hero walks (move)
    /// The path node a hero walks to (move with `path` and `node`; 0: `pos`).
    int path = 0;
    int node = 0;
    std::optional<double> xp;        ///< the hero's experience before the stage (hero)
    std::vector<std::string> nodes;  ///< the hero's tree nodes, bought in this order (hero)
    std::vector<std::pair<std::string, double>> bag;  ///< items bought before the stage, by count (bag)
    int line = 0;               ///< where the action starts in its file
};

/// Bad input: a missing folder or file, a file that does not parse, a plan
/// naming an unknown template. The message names the file and the line.
class StageRunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The actions of a plan file, in time order (equal times keep file order).
/// Throws StageRunError.
std::vector<PlanAction> read_plan(const std::filesystem::path& file);

struct StageReport {
    std::string outcome;  ///< "victory", "defeat" or "timeout"
    double lives = 0;
    double gold = 0;
    double stars = 0;
    double ticks = 0;
    double sim_seconds = 0;
    double wave_group_number = 0;
    bool waves_finished = false;
    double enemies_killed = 0;
    /// What the stage put against the player: every enemy that entered the
    /// world (also those spawned by others), their hit points as they entered
    /// and the gold their bounties are worth; the gold the stage started with.
    double enemies = 0;
    double enemy_hp = 0;
    double enemy_gold = 0;
    double start_gold = 0;
    double errors = 0;  ///< error lines logged during the run
    std::uint64_t seed = 0;
    /// Keys asked for that `known_animations` lacks, in order of name (not
    /// in the JSON).
    std::vector<std::string> refused_animations;

    /// One JSON object, keys in a fixed order, numbers written exactly.
    std::string json() const;
};

class Store;
class Logger;

/// Applies one plan line through its player command (player_commands.hpp);
/// a command refused is logged as an error naming the line.
void apply_plan_action(const PlanAction& a, Store& store, const Logger& log);

/// One run, tick by tick (run_stage plays it whole; benchmarks and tests
/// poke its store between ticks).
class StageRun {
public:
    /// Checks the files, loads the stage and starts its systems. Throws StageRunError.
    StageRun(const StageProgram& program, const StageRunOptions& options);
    ~StageRun();
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;

    /// The stage has its outcome or reached `max_seconds`.
    bool over() const;
    /// Applies the plan's actions that are due, then runs one tick.
    void tick();
    Store& store();
    StageReport report() const;

private:
    struct State;
    std::unique_ptr<State> m;
};

/// Plays the stage to its outcome or to `max_seconds`. The first wave group
/// is sent at the first tick, as by a player who taps its flag at once.
/// Throws StageRunError.
StageReport run_stage(const StageProgram& program, const StageRunOptions& options);

/// The command line of zq6-sim: 0 after a run (whatever its outcome), 2 for
/// bad arguments or bad input, with the reason on `err`.
int run_sim_tool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
                 const StageProgram& program);

}  // namespace zq

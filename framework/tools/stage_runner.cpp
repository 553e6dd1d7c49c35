#include "framework/tools/stage_runner.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/random.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/persist/storage.hpp"
#include "framework/entity/entity.hpp"
#include "framework/screen/stage_setup.hpp"
#include "framework/sim/health_system.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/store.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "framework/stage/level_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/stage/stage_systems.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {
namespace {

// Every texture group that has animation tables in the data folder: a
// headless run loads no textures, so it cannot tell which groups the window
// would load, and a key of a group the stage leaves out lasts as long as in
// its own. A group's tables lie in `g/` and `all/g/`; later tables replace
// earlier keys, so the groups go in one order on every machine.
std::vector<std::string> animation_groups(const std::filesystem::path& root) {
    std::set<std::string> groups;
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) throw StageRunError(root.string() + ": no animation tables");
    for (const std::filesystem::path& dir : {root, root / "all"}) {
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) && it->path().filename() != "all") groups.insert(it->path().filename().string());
        }
    }
    return {groups.begin(), groups.end()};
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw StageRunError(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

[[noreturn]] void refuse_file(const std::filesystem::path& file, const NotationError& error) {
    throw StageRunError(file.string() + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) + ": " +
                        error.message);
}

Value read_table_file(const std::filesystem::path& file, NotationMode mode) {
    const ReadResult r = read_notation(read_file(file), mode);
    if (!r.ok()) refuse_file(file, *r.error);
    return r.value;
}

// The line on which each entry of the outer table opens: a plan's semantic
// errors name the line of their action. The text already parsed, so only
// strings, comments and braces need telling apart.
std::vector<int> entry_lines(std::string_view text) {
    std::vector<int> lines;
    int line = 1;
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            if (text.substr(i + 2, 2) == "[[") {
                const std::size_t end = text.find("]]", i + 4);
                const std::size_t stop = end == std::string_view::npos ? text.size() : end + 2;
                line += static_cast<int>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                    text.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
                i = stop - 1;
            } else {
                while (i < text.size() && text[i] != '\n') ++i;
                --i;
            }
        } else if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i) {
                if (text[i] == '\\') ++i;
                else if (text[i] == '\n') ++line;
            }
        } else if (c == '{') {
            if (depth == 1) lines.push_back(line);
            ++depth;
        } else if (c == '}') {
            --depth;
        }
    }
    return lines;
}

std::string at_line(const std::filesystem::path& file, int line) {
    return file.string() + ":" + std::to_string(line) + ": ";
}

std::optional<Vec2> point_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t || !t->get("x").is_number() || !t->get("y").is_number()) return std::nullopt;
    return Vec2{t->get("x").as_number(), t->get("y").as_number()};
}

PlanAction action_of(const Table& t, const std::filesystem::path& file, int line) {
    const std::string where = at_line(file, line);
    PlanAction a;
    a.line = line;
    const Value& at = t.get("at");
    if (!at.is_number() || !std::isfinite(at.as_number()) || at.as_number() < 0)
        throw StageRunError(where + "an action needs `at`, a time in seconds from 0");
    a.at = at.as_number();
    const auto text = [&](std::string_view key) -> std::string {
        const Value& v = t.get(key);
        if (v.is_number() && std::floor(v.as_number()) == v.as_number()) return write_notation(v);
        if (!v.is_string() || v.as_string().empty())
            throw StageRunError(where + "`" + std::string(key) + "` must be a name");
        return v.as_string();
    };
    const auto point = [&](std::string_view key) {
        const std::optional<Vec2> p = point_of(t.get(key));
        if (!p) throw StageRunError(where + "`" + std::string(key) + "` must be a point v(x, y)");
        return *p;
    };
    int kinds = 0;
    for (const char* k : {"build", "upgrade", "sell", "rally", "next_wave", "power", "mode", "hero", "choose", "tap",
                          "buy", "move", "item", "bag"})
        kinds += !t.get(k).is_nil();
    if (kinds != 1)
        throw StageRunError(where + "an action has exactly one of build, upgrade, sell, rally, next_wave, power, mode, "
                                    "hero, choose, tap, buy, move, item, bag");
    if (!t.get("build").is_nil()) {
        a.kind = PlanAction::Kind::build;
        a.template_name = text("build");
        a.holder = text("holder");
    } else if (!t.get("upgrade").is_nil()) {
        a.kind = PlanAction::Kind::upgrade;
        a.holder = text("upgrade");
        a.template_name = text("to");
    } else if (!t.get("sell").is_nil()) {
        a.kind = PlanAction::Kind::sell;
        a.holder = text("sell");
    } else if (!t.get("rally").is_nil()) {
        a.kind = PlanAction::Kind::rally;
        a.holder = text("rally");
        a.pos = point("pos");
    } else if (!t.get("mode").is_nil()) {
        a.kind = PlanAction::Kind::mode;
        a.holder = text("mode");
    } else if (!t.get("next_wave").is_nil()) {
        if (t.get("next_wave") != Value(true)) throw StageRunError(where + "`next_wave` must be true");
        a.kind = PlanAction::Kind::next_wave;
    } else if (!t.get("choose").is_nil()) {
        // The button of a stage tower's ring that takes an offer (a bet on a side).
        a.kind = PlanAction::Kind::choose;
        a.template_name = text("choose");
        a.arg = text("arg");
    } else if (!t.get("tap").is_nil()) {
        // The first object of that template in the stage, tapped as the GUI does.
        a.kind = PlanAction::Kind::tap;
        a.template_name = text("tap");
    } else if (!t.get("hero").is_nil()) {
        // The hero the run's slot takes into the stage, chosen before it starts,
        // with the experience it has and the tree nodes the hero room bought.
        if (a.at != 0) throw StageRunError(where + "a hero is chosen `at = 0`");
        a.kind = PlanAction::Kind::hero;
        a.template_name = text("hero");
        if (const Value& xp = t.get("xp"); !xp.is_nil()) {
            if (!xp.is_number() || !std::isfinite(xp.as_number()) || xp.as_number() < 0)
                throw StageRunError(where + "`xp` must be a number from 0");
            a.xp = xp.as_number();
        }
        if (const Value& tree = t.get("tree"); !tree.is_nil()) {
            const Table* list = tree.if_table();
            if (!list || list->size() != list->array().size())
                throw StageRunError(where + "`tree` must be a list of node names");
            for (const Value& n : list->array()) {
                if (!n.is_string() || n.as_string().empty())
                    throw StageRunError(where + "`tree` must be a list of node names");
                a.nodes.push_back(n.as_string());
            }
        }
    } else if (!t.get("buy").is_nil()) {
        // A power of an ordinary tower's ring ("skill_a"), bought for its price.
        a.kind = PlanAction::Kind::buy;
        a.arg = text("buy");
        a.holder = text("holder");
    } else if (!t.get("move").is_nil()) {
        // The hero walks to a point, or to a node of a path (`path`, `node`).
        a.kind = PlanAction::Kind::move;
        a.template_name = text("move");
        if (t.get("path").is_nil() && t.get("node").is_nil()) {
            a.pos = point("pos");
        } else {
            const Value& pi = t.get("path");
            const Value& ni = t.get("node");
            const auto whole = [](const Value& v) {
                return v.is_number() && v.as_number() >= 1 && v.as_number() < 1e6 && std::floor(v.as_number()) == v.as_number();
            };
            if (!whole(pi) || !whole(ni) || !t.get("pos").is_nil())
                throw StageRunError(where + "a hero moves to `pos`, or to `path` and `node` (whole numbers from 1)");
            a.path = static_cast<int>(pi.as_number());
            a.node = static_cast<int>(ni.as_number());
        }
    } else if (!t.get("item").is_nil()) {
        // An item of the bag, used at a point as the item buttons do.
        a.kind = PlanAction::Kind::item;
        a.arg = text("item");
        a.template_name = item_control(a.arg);
        a.pos = point("pos");
    } else if (!t.get("bag").is_nil()) {
        // Items the shop sold before the stage: in the run's bag.
        if (a.at != 0) throw StageRunError(where + "the bag is filled `at = 0`");
        a.kind = PlanAction::Kind::bag;
        const Table* bag = t.get("bag").if_table();
        bool ok = bag && bag->array().empty() && bag->size() > 0;
        if (ok) {
            bag->for_each([&](const Key& k, const Value& v) {
                if (!k.is_string() || !v.is_number() || v.as_number() < 0 || std::floor(v.as_number()) != v.as_number()) {
                    ok = false;
                    return;
                }
                a.bag.emplace_back(k.string(), v.as_number());
            });
        }
        if (!ok) throw StageRunError(where + "`bag` must name items with whole counts from 0, {hearts = 2}");
    } else {
        a.kind = PlanAction::Kind::power;
        a.template_name = text("power");
        a.pos = point("pos");
    }
    return a;
}

// Beside the levels folder, as the game's own data lays it out.
constexpr std::string_view k_settings_file = "game_settings.tbl";
// The game's new-slot table, which a run plays from.
constexpr std::string_view k_slot_file = "slot_template.tbl";

// Every level file of the stage is read once before the run, so a file that
// does not parse stops the run with its line instead of an empty stage; the
// load then takes the tables read here.
void check_level_files(KeptReads& kept, const std::filesystem::path& levels, const std::string& level) {
    const std::string prefix = level + "_";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(levels)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with(prefix) && name.ends_with(".tbl")) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string kind = file.filename().string().substr(prefix.size());
        // The wave loader reads a stage's extra waves itself and plays on
        // without them when they are broken, as the game does.
        if (kind.starts_with("waves_") && kind.ends_with("_extra.tbl")) continue;
        const bool literal = kind == "paths.tbl" || kind == "grid.tbl" || kind == "loc.tbl";
        if (auto error = kept.check(read_file(file), literal ? NotationMode::literal : NotationMode::data))
            refuse_file(file, *error);
    }
}

// At init, while the locations file is still on the stage script: the level
// system empties it before the level data's entities come in.
void plain_stage_init(StageScript& level, Store& store) {
    const Table* loc = level.locations.get();
    insert_holders(store, loc ? loc->get("holders") : Value());
    insert_defend_points(store, loc ? loc->get("exits") : Value(), 0);
}

// Counts the error lines of a run; the hub's level lets every error through.
class ErrorCounter final : public LogSink {
public:
    void write(const LogRecord& record) override {
        ++lines;
        if (record.level == LogLevel::error) ++count;
    }
    double count = 0;
    std::size_t lines = 0;  ///< every line written
};

// The first entity of a template in the world (lowest id, not on its way
// out); none when there is none.
EntityPtr first_of_template(const Store& store, std::string_view name) {
    EntityPtr first;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() != name || e->pending_removal) continue;
        if (!first || id < first->id) first = e;
    }
    return first;
}

// The spot of a stage tower that sells power `power` in its ring; none
// for a tower without that power.
std::optional<std::string> power_holder(const EntityPtr& tower, const std::string& power) {
    if (!tower || !tower->powers || !tower->tower || !tower->tower->holder_id) return std::nullopt;
    if (!tower->powers->extra.get(power).is_table()) return std::nullopt;
    return *tower->tower->holder_id;
}

// Node `ni` of lane 1 of path `pi` (a move's target); none past its ends.
std::optional<Vec2> path_node(const Store& store, int pi, int ni) {
    const PathDb* paths = store.services.path_db;
    const auto* lane = paths ? paths->path(pi) : nullptr;
    if (!lane || ni < 1 || ni > static_cast<int>(lane->size())) return std::nullopt;
    return paths->node_pos(PathAddress{pi, 1, ni});
}

// What a plan line names, checked against the loaded templates before the
// run: its templates, the hero it moves, the item it uses, and for a power
// bought in a ring, that the tower the plan has put on that spot by then
// sells it.
void check_plan_line(const EntityDb& db, const std::vector<PlanAction>& plan, const PlanAction& a,
                     const std::filesystem::path& file) {
    const std::string where = at_line(file, a.line);
    if (a.kind == PlanAction::Kind::item) {
        if (!db.has_template(a.template_name)) throw StageRunError(where + "unknown item " + a.arg);
        return;
    }
    if (!a.template_name.empty() && !db.has_template(a.template_name))
        throw StageRunError(where + (a.kind == PlanAction::Kind::move ? "unknown hero " : "unknown template ") +
                            a.template_name);
    if (a.kind == PlanAction::Kind::move) {
        const EntityPtr hero = db.find_template(a.template_name);
        if (!hero || !hero->hero) throw StageRunError(where + "unknown hero " + a.template_name);
        return;
    }
    if (a.kind != PlanAction::Kind::buy) return;
    const PlanAction* placed = nullptr;
    for (const PlanAction& b : plan) {
        if (&b == &a) break;
        if ((b.kind == PlanAction::Kind::build || b.kind == PlanAction::Kind::upgrade) && b.holder == a.holder)
            placed = &b;
    }
    if (!placed) return;  // a tower the stage puts there; the ring answers when bought
    const EntityPtr tower = db.find_template(placed->template_name);
    const Powers* powers = tower ? tower->powers.get() : nullptr;
    if (powers && powers->extra.get(a.arg).is_table()) return;
    std::string sold;
    if (const Table* all = powers ? powers->extra.view() : nullptr) {
        all->for_each([&](const Key& k, const Value& v) {
            if (k.is_string() && v.is_table()) sold += (sold.empty() ? "" : ", ") + k.string();
        });
    }
    throw StageRunError(where + "holder " + a.holder + " holds " + placed->template_name + " by then, which sells no " +
                        a.arg + (sold.empty() ? std::string(" (it sells no power)") : " (it sells " + sold + ")"));
}

}  // namespace

// The first entity of `template_name` in the world, tapped.
CommandResult tap_first(Store& store, const std::string& template_name) {
    return tap_entity(store, first_of_template(store, template_name));
}

void apply_plan_action(const PlanAction& a, Store& store, const Logger& log) {
    const CommandResult done = [&] {
        switch (a.kind) {
        case PlanAction::Kind::build:
            return build_tower(store, a.holder, a.template_name);
        case PlanAction::Kind::upgrade:
            return upgrade_tower(store, a.holder, a.template_name);
        case PlanAction::Kind::sell:
            return sell_tower(store, a.holder);
        case PlanAction::Kind::rally:
            return set_rally_point(store, a.holder, a.pos);
        case PlanAction::Kind::next_wave:
            return call_next_wave(store);
        case PlanAction::Kind::power:
            return use_power(store, a.template_name, a.pos);
        case PlanAction::Kind::mode:
            return change_tower_mode(store, a.holder);
        case PlanAction::Kind::hero:
            return CommandResult{};  // taken into the slot before the run
        case PlanAction::Kind::choose: {
            // A power the tower sells in its ring is bought as its button does.
            const EntityPtr tower = first_of_template(store, a.template_name);
            if (const std::optional<std::string> holder = power_holder(tower, a.arg))
                return buy_tower_power(store, *holder, a.arg);
            return choose_stage_offer(store, tower, Value(a.arg));
        }
        case PlanAction::Kind::tap:
            return tap_first(store, a.template_name);
        case PlanAction::Kind::buy:
            return buy_tower_power(store, a.holder, a.arg);
        case PlanAction::Kind::move: {
            Vec2 at = a.pos;
            if (a.path) {
                const std::optional<Vec2> node = path_node(store, a.path, a.node);
                if (!node) return CommandResult{Refusal::bad_point, "the stage has no node " + std::to_string(a.node) +
                                                                        " on path " + std::to_string(a.path)};
                at = *node;
            }
            return move_hero(store, first_of_template(store, a.template_name), at);
        }
        case PlanAction::Kind::item:
            return use_item(store, a.arg, a.pos);
        case PlanAction::Kind::bag:
            return CommandResult{};  // put into the slot before the run
        }
        return CommandResult{};
    }();
    if (!done.ok()) log.error("plan line %s: %s", a.line, done.message);
}

std::vector<PlanAction> read_plan(const std::filesystem::path& file) {
    const std::string text = read_file(file);
    const ReadResult r = read_notation(text, NotationMode::data);
    if (!r.ok()) {
        throw StageRunError(file.string() + ":" + std::to_string(r.error->line) + ":" +
                            std::to_string(r.error->column) + ": " + r.error->message);
    }
    const Table& list = *r.value.if_table();
    if (list.size() != list.array().size()) throw StageRunError(at_line(file, 1) + "a plan is a list of actions");
    const std::vector<int> lines = entry_lines(text);
    std::vector<PlanAction> actions;
    for (std::size_t i = 0; i < list.array().size(); ++i) {
        const int line = i < lines.size() ? lines[i] : 1;
        const Table* t = list.array()[i].if_table();
        if (!t) throw StageRunError(at_line(file, line) + "an action is a table");
        const PlanAction a = action_of(*t, file, line);
        actions.push_back(a);
        // A tap may repeat `every` seconds up to `last`, as a player keeps
        // tapping an object that answers only now and then.
        const Value& every = t->get("every");
        if (every.is_nil()) continue;
        const Value& last = t->get("last");
        if (a.kind != PlanAction::Kind::tap || !every.is_number() || every.as_number() <= 0 || !last.is_number())
            throw StageRunError(at_line(file, line) + "`every` (seconds above 0) and `last` repeat a tap");
        for (double at = a.at + every.as_number(); at <= last.as_number() + 1e-9; at += every.as_number()) {
            PlanAction again = a;
            again.at = at;
            actions.push_back(again);
        }
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [](const PlanAction& a, const PlanAction& b) { return a.at < b.at; });
    return actions;
}

std::string StageReport::json() const {
    std::string out = "{";
    const auto key = [&out](std::string_view k) {
        if (out.size() > 1) out += ",";
        out += "\"";
        out += k;
        out += "\":";
    };
    const auto number = [&](std::string_view k, double v) {
        key(k);
        append_notation_number(out, v);
    };
    key("outcome");
    out += "\"" + outcome + "\"";
    number("lives", lives);
    number("gold", gold);
    number("stars", stars);
    number("ticks", ticks);
    number("sim_seconds", sim_seconds);
    number("wave_group_number", wave_group_number);
    key("waves_finished");
    out += waves_finished ? "true" : "false";
    number("enemies_killed", enemies_killed);
    number("enemies", enemies);
    number("enemy_hp", enemy_hp);
    number("enemy_gold", enemy_gold);
    number("start_gold", start_gold);
    number("errors", errors);
    key("seed");
    out += std::to_string(seed);
    return out + "}";
}

// Everything one run owns, in construction order: the services outlive the
// store and the driver, which is destroyed first.
struct StageRun::State {
    State(const StageProgram& program, const StageRunOptions& o, StageFolders folders, StageScriptTable scripts)
        : options(o),
          hub(LogOptions{.level = LogLevel::warning, .to_stderr = o.log_to_stderr}),
          log(hub, "zq6-sim"),
          db(hub, program.registrations),
          signals(Logger(hub, "signals")),
          random(Random::from_seed(o.seed)),
          world(hub, std::move(folders), std::move(scripts)),
          sim(hub),
          upgrades(program.upgrades ? program.upgrades(hub, o.data_dir) : nullptr) {
        hub.add_sink(errors);
        // A run plays as a new player would: from the game's new-slot table
        // (its hero team, towers and powers) when the data folder has one.
        const std::filesystem::path slot_template = o.data_dir / k_slot_file;
        std::error_code ec;
        if (std::filesystem::exists(slot_template, ec)) {
            std::string why;
            if (const TablePtr t = load_slot_template(slot_template, &why)) {
                const TablePtr slot = t->deep_copy();
                if (o.edit_slot) o.edit_slot(*slot);
                slots = MemorySlots(slot);
            } else
                log.warning("%s", why);
        }
    }
    ~State() {
        listening.reset();
        store.reset();
    }

    StageRunOptions options;
    LogHub hub;
    std::shared_ptr<ErrorCounter> errors = std::make_shared<ErrorCounter>();
    Logger log;
    EntityDb db;
    SignalBus signals;
    Random random;
    MemorySlots slots;
    StageWorld world;
    FixedAnimationDb animations;
    // With animation_tables: the tables, the skeletal figures that add their
    // own entries, and the level system's loader of both.
    std::optional<AnimationTableDb> tables;
    std::optional<SkeletalRuntime> skeletons;
    std::optional<EngineStageAssets> assets;
    std::optional<CheckedAnimationDb> checked;  ///< with known_animations
    MemoryImageDb images;
    RecordingSoundDb sounds;
    RecordingTextRenderer texts;
    Simulation sim;
    std::unique_ptr<UpgradeTree> upgrades;
    std::unique_ptr<Store> store;
    SystemTable systems;
    std::vector<PlanAction> plan;
    std::size_t next = 0;
    // What an order asks every tick while it waits: its spot's tower and
    // its template, kept with it.
    struct Kept {
        EntityPtr tower;
        KeptTemplate upgrade;
    };
    struct Waiting {
        const PlanAction* action;  ///< in `plan`, which stays as it is through the run
        Kept kept;
    };
    // What every tick reads, side by side.
    std::vector<Waiting> waiting;  ///< builds and upgrades due but not yet paid for
    /// A tick's spots whose earlier order still waits, named in `plan`; kept for its room.
    std::vector<std::string_view> held;
    std::vector<EntityId> joined;  ///< entities that entered the world this tick
    /// When `plan[next]` is due, infinite past the plan's end: the tick reads no action before its time.
    double next_at = std::numeric_limits<double>::infinity();
    bool towers_joined = true;  ///< a tower entered the world since the kept ones were found
    bool saving = false;        ///< an order before this one waits this tick
    void note_towers_joined() {
        for (const EntityId id : joined) {
            const auto it = store->entities.find(id);
            if (it != store->entities.end() && it->second->tower) towers_joined = true;
        }
    }
    // A plain loop: a plan keeps few orders waiting, and the tick runs this
    // code cold.
    bool is_held(std::string_view holder) const {
        for (const std::string_view h : held) {
            if (h == holder) return true;
        }
        return false;
    }
    bool affordable(const PlanAction& a, Kept& kept, double& committed) {
        if (a.kind == PlanAction::Kind::choose) return offer_open(a, committed);
        // A ring power comes in its turn: the player saves for what the plan
        // names before it, where a build may go ahead of a dearer one.
        if (a.kind == PlanAction::Kind::buy) return !saving && !blocked_on(a) && power_offered(a, committed);
        if (a.kind == PlanAction::Kind::move) {
            // A fallen hero's portrait takes no orders until it stands again.
            const EntityPtr hero = first_of_template(*store, a.template_name);
            return !hero || !hero->health || !hero->health->dead;
        }
        if (a.kind == PlanAction::Kind::sell || a.kind == PlanAction::Kind::rally || a.kind == PlanAction::Kind::mode)
            return !blocked_on(a);
        if (a.kind != PlanAction::Kind::build && a.kind != PlanAction::Kind::upgrade) return true;
        const Entity* on = kept.tower.get();
        EntityPtr found;  // holds a tower that is not kept through the call
        if (!on || !on->tower || on->tower->holder_id != a.holder || on->pending_removal) {
            kept.tower.reset();
            found = tower_on_holder(*store, a.holder);
            if (!found) return true;  // applying it reports the missing tower
            if (find_entity(*store, found->id) == found) kept.tower = found;
            on = found.get();
        }
        // A spot the stage keeps closed, or a tower it blocks, takes the order
        // once it opens, as a player waits for it.
        if (on->tower && on->tower->blocked) return false;
        const std::optional<double> cost =
            tower_upgrade_cost(*store->services.db, *on, a.template_name, log, &kept.upgrade);
        if (!cost) return true;
        if (committed + *cost > store->player_gold) return false;
        committed += *cost;
        return true;
    }
    // A blocked tower takes no click, so its orders wait until it is free.
    bool blocked_on(const PlanAction& a) {
        const EntityPtr on = tower_on_holder(*store, a.holder);
        return on && on->tower && on->tower->blocked;
    }
    // A stage tower's offer waits, as its ring button does, while the tower
    // withholds it or the player cannot pay its cost.
    bool offer_open(const PlanAction& a, double& committed) {
        const EntityPtr tower = first_of_template(*store, a.template_name);
        if (power_holder(tower, a.arg)) {
            // A power waits for its price; one at its top is refused when applied.
            const double price = tower_power_price(*tower, a.arg).value_or(0);
            if (committed + price > store->player_gold) return false;
            committed += price;
            return true;
        }
        if (!tower || !tower->user_selection) return true;  // applying it reports the missing tower
        const Table* act = tower->extra.get("tower_action").if_table();
        const double cost = act ? act->get("cost").number_or(0) : 0;
        if (!tower->user_selection->allowed || (act && act->get("active").truthy()) ||
            committed + cost > store->player_gold)
            return false;
        committed += cost;
        return true;
    }
    // A ring's power button shows once the tower offers the power, and
    // lights up when the gold pays it; one at its top is refused when applied.
    bool power_offered(const PlanAction& a, double& committed) {
        const EntityPtr on = tower_on_holder(*store, a.holder);
        if (!on) return true;  // applying it reports the missing tower
        const Table* p = on->powers ? on->powers->extra.get(a.arg).if_table() : nullptr;
        if (!p) return false;
        if (p->get("level").number_or(0) >= p->get("max_level").number_or(3)) return true;
        const double price = tower_power_price(*on, a.arg).value_or(0);
        if (committed + price > store->player_gold) return false;
        committed += price;
        return true;
    }
    // The orders the player gives before the tick's systems run. Out of
    // the tick, so it keeps no frame of its own across them.
    [[gnu::noinline]] void give_orders() {
        // A build or upgrade the player cannot pay for yet waits until the gold
        // is there, as a player waits for its button to light up; the actions
        // after it keep their own times.
        double committed = 0;  // gold the orders given this tick will take
        // A tower's spot is set before it enters the world and a leaving one is
        // marked first, so a kept tower is still the one on its spot while it is
        // still marked so and no tower has entered since. One only queued is not
        // kept: its insertion may be called off. A leaving one is let go at once.
        if (!waiting.empty()) note_towers_joined();
        const bool joined_since = std::exchange(towers_joined, false);
        for (Waiting& w : waiting) {
            if (joined_since || (w.kept.tower && w.kept.tower->pending_removal)) w.kept.tower.reset();
        }
        held.clear();
        saving = false;
        for (auto it = waiting.begin(); it != waiting.end();) {
            const PlanAction& a = *it->action;
            const bool behind = is_held(a.holder);
            if (behind || !affordable(a, it->kept, committed)) {
                if (!behind) held.push_back(a.holder);
                saving = true;
                ++it;
                continue;
            }
            apply_plan_action(a, *store, log);
            held.push_back(a.holder);  // the tower changes only when the systems run
            it = waiting.erase(it);
        }
        if (due(next_at)) give_due_orders(committed);
    }
    // The plan's actions whose time has come; out of the tick's way, as
    // most ticks bring none.
    [[gnu::noinline]] void give_due_orders(double& committed) {
        while (next < plan.size() && due(plan[next].at)) {
            const PlanAction& a = plan[next++];
            // An action on a spot whose earlier order still waits comes after
            // it: every waiting order's spot is held.
            const bool behind = !a.holder.empty() && is_held(a.holder);
            Kept kept;
            if (!behind && affordable(a, kept, committed)) {
                apply_plan_action(a, *store, log);
            } else {
                if (!behind) held.push_back(a.holder);
                waiting.push_back(Waiting{&a, std::move(kept)});
                saving = true;
            }
        }
        note_next();
    }
    bool due(double at) const { return at <= store->tick_ts + 1e-9; }
    void note_next() { next_at = next < plan.size() ? plan[next].at : std::numeric_limits<double>::infinity(); }
    // Only this tick's newcomers can be enemies not yet counted; in id order,
    // as the world holds them. Most ticks bring none.
    [[gnu::noinline]] void count_newcomers() {
        std::sort(joined.begin(), joined.end());
        std::optional<double> gold_factor;  // read when a new enemy needs it
        const bool towers_kept = !waiting.empty();
        for (const EntityId id : joined) {
            const auto it = store->entities.find(id);
            if (it == store->entities.end()) continue;  // gone again within the tick
            const EntityPtr& e = it->second;
            if (towers_kept && e->tower) towers_joined = true;
            if (!e->enemy || !e->health || !enemies_seen.insert(id).second) continue;
            if (!gold_factor) gold_factor = enemy_gold_factor(*store);
            enemy_hp += e->health->hp_max;
            enemy_gold += round_half_up(e->enemy->gold * *gold_factor);
        }
        joined.clear();
    }
    double killed = 0;
    std::set<EntityId> enemies_seen;
    double enemy_hp = 0;
    double enemy_gold = 0;
    double start_gold = 0;
    double max_ticks = 0;
    Subscription kills;
    std::vector<Subscription> gold;
    std::shared_ptr<void> listening;  ///< the program's listeners, before the store ends
};

StageRun::StageRun(const StageProgram& program, const StageRunOptions& options) {
    namespace fs = std::filesystem;
    if (!fs::is_directory(options.data_dir))
        throw StageRunError(options.data_dir.string() + ": no such data folder");
    const fs::path levels = options.data_dir / "levels";
    if (!fs::is_directory(levels)) throw StageRunError(levels.string() + ": no such level folder");
    const fs::path data_file = levels / (options.level + "_data.tbl");
    if (!is_level_name(options.level, levels) || !fs::is_regular_file(data_file))
        throw StageRunError(data_file.string() + ": no such level file");
    KeptReads kept;
    check_level_files(kept, levels, options.level);
    if (fs::is_directory(options.data_dir / "waves"))
        check_level_files(kept, options.data_dir / "waves", options.level);
    if (fs::is_regular_file(options.data_dir / "modes.tbl"))
        read_table_file(options.data_dir / "modes.tbl", NotationMode::data);
    // The game settings table: the lives, factors and hero levels of every mode and difficulty.
    const fs::path settings_file = options.data_dir / k_settings_file;
    const Value settings =
        fs::is_regular_file(settings_file) ? read_table_file(settings_file, NotationMode::data) : Value();
    std::vector<PlanAction> plan = options.plan ? read_plan(*options.plan) : std::vector<PlanAction>{};
    // The plan's heroes make the slot's team, the first one selected, with
    // their experience and tree as the hero room left them; its bag holds
    // what the shop sold.
    std::vector<std::string> heroes;
    std::vector<PlanAction> slot_lines;  // lines that name what the slot must know
    for (const PlanAction& a : plan) {
        if (a.kind == PlanAction::Kind::hero) heroes.push_back(a.template_name);
        if (a.kind == PlanAction::Kind::hero || a.kind == PlanAction::Kind::bag || a.kind == PlanAction::Kind::item)
            slot_lines.push_back(a);
    }
    StageRunOptions run_options = options;
    for (const PlanAction& a : slot_lines) {
        const bool needs_slot = a.kind != PlanAction::Kind::hero || a.xp || !a.nodes.empty();
        if (needs_slot && !fs::exists(options.data_dir / k_slot_file))
            throw StageRunError(at_line(*options.plan, a.line) + "the data folder has no " + std::string(k_slot_file) +
                                " to keep " +
                                (a.kind == PlanAction::Kind::hero ? "a hero's tree" : "a bag") + " in");
    }
    if (!slot_lines.empty()) {
        run_options.edit_slot = [heroes, slot_lines, file = *options.plan, data_dir = options.data_dir,
                                 edit = options.edit_slot, learn = program.learn](Table& slot) {
            if (edit) edit(slot);
            const auto refuse = [&](const PlanAction& a, const std::string& why) {
                throw StageRunError(at_line(file, a.line) + why);
            };
            Table* h = slot.get("heroes").if_table();
            const Table* known_heroes = h ? h->get("status").if_table() : nullptr;
            Table* items = slot.get("items").if_table();
            Table* bag = items ? items->get("status").if_table() : nullptr;
            for (const PlanAction& a : slot_lines) {
                if (a.kind == PlanAction::Kind::hero) {
                    if (known_heroes && !known_heroes->get(a.template_name).is_table())
                        refuse(a, "unknown hero " + a.template_name);
                    if (!a.xp && a.nodes.empty()) continue;
                    if (!learn) refuse(a, "this program's heroes learn no tree nodes");
                    if (const std::string why = learn(slot, data_dir, a.template_name, a.xp, a.nodes); !why.empty())
                        refuse(a, why);
                    continue;
                }
                const std::vector<std::pair<std::string, double>> one{{a.arg, 0}};
                for (const auto& [item, count] : a.kind == PlanAction::Kind::bag ? a.bag : one) {
                    if (!bag || bag->get(item).is_nil()) refuse(a, "unknown item " + item);
                    if (a.kind == PlanAction::Kind::bag) bag->set(item, count);
                }
            }
            if (!h || heroes.empty()) return;
            TablePtr team = Table::make();
            for (const std::string& name : heroes) team->push(Value(name));
            h->set("team", Value(team));
            h->set("selected", Value(heroes.front()));
        };
    }

    StageScriptTable scripts = program.scripts;
    if (!scripts.contains(options.level)) {
        StageScript plain;
        plain.init = &plain_stage_init;
        scripts.emplace(options.level, plain);
    }
    StageFolders folders{options.data_dir, levels, {options.data_dir / "waves", levels}};
    m = std::make_unique<State>(program, run_options, std::move(folders), std::move(scripts));
    State& p = *m;
    const std::size_t lines_before = p.errors->lines;
    p.db.target = data_target();  // the templates' phone and desktop values, as the program's other data
    try {
        p.db.load();
    } catch (const std::runtime_error& e) {
        throw StageRunError(e.what());  // a template binds a hook no record provides
    }
    // The level's start would load the same again; a load that logged must
    // log again there, so only a silent one is kept.
    if (p.errors->lines == lines_before) p.db.keep_load();
    for (const PlanAction& a : plan) check_plan_line(p.db, plan, a, *options.plan);
    p.plan = std::move(plan);
    p.note_next();
    if (options.auto_player && !p.db.has_template(AUTO_PLAYER_TEMPLATE))
        throw StageRunError("the program has no " + std::string(AUTO_PLAYER_TEMPLATE) + " template for --auto");

    if (settings.is_nil()) p.log.warning("%s: no game settings; every factor is 1", settings_file.string());
    StageServices shared;
    shared.settings = settings.is_table() ? settings.as_table() : TablePtr();
    shared.db = &p.db;
    shared.simulation = &p.sim;
    shared.signals = &p.signals;
    shared.random = &p.random;
    shared.logs = &p.hub;
    shared.slots = &p.slots;
    shared.animations = &p.animations;
    if (options.known_animations) shared.animations = &p.checked.emplace(p.animations, options.known_animations);
    if (options.animation_tables) {
        const std::filesystem::path global = options.data_dir / "game_animations.tbl";
        const std::filesystem::path root = options.data_dir / "animations";
        p.tables.emplace(p.hub,
                         AnimationFolders{root, std::filesystem::exists(global) ? global : std::filesystem::path()});
        p.skeletons.emplace(p.hub, options.data_dir / "exoskeletons", &p.tables->db);
        p.assets.emplace(&*p.tables, &*p.skeletons, [groups = animation_groups(root)] { return groups; });
        shared.animations = &*p.tables;
        shared.skeletons = &*p.skeletons;
    }
    shared.images = &p.images;
    shared.sounds = &p.sounds;
    shared.texts = &p.texts;
    shared.upgrades = p.upgrades.get();
    p.store = make_stage_store(p.world, shared,
                               StageIdentity{options.level, 0, options.mode, options.difficulty});
    Store& store = *p.store;
    store.drawn = false;
    store.visible_coords = VisibleCoords{0, REF_W, 0, REF_H};
    if (!store.level) throw StageRunError(data_file.string() + ": the level does not load");
    for (const std::string& name : options.start_switches) store.level->extra.set(name, Value(true));

    p.kills = p.signals.subscribe("entity-killed", [&p](std::span<const Value> args) {
        const EntityPtr e = args.empty() || !args[0].is_number()
                                ? EntityPtr()
                                : find_entity(*p.store, static_cast<EntityId>(args[0].as_number()));
        if (e && e->enemy) ++p.killed;
    });

    // Bonus gold (the miners' payout, kill bonuses, a stage object's) is
    // signalled for the game's screen to credit; without one, the runner does.
    for (const char* name : {"got-gold", "got-gold-generic"}) {
        p.gold.push_back(p.signals.subscribe(name, [&p](std::span<const Value> args) {
            if (args.size() >= 2) p.store->player_gold += std::max(0.0, args[1].number_or(0));
        }));
    }

    if (program.listeners) p.listening = program.listeners(store);

    LevelSystemParts parts = p.world.level_parts();
    if (p.assets) parts.assets = &*p.assets;
    parts.wall_clock = [] { return 0.0; };
    p.systems = make_stage_systems(p.hub, std::move(parts));
    const double tick_length = 1.0 / 30;
    p.sim.note_joins(&p.joined);
    p.sim.init(store, p.systems, stage_system_names({.spatial_index = true, .power_xp_tracking = false}),
               tick_length);
    // The paths are in once the level's systems started.
    for (const PlanAction& a : p.plan) {
        if (a.kind == PlanAction::Kind::move && a.path && !path_node(store, a.path, a.node))
            throw StageRunError(at_line(*options.plan, a.line) + "the stage has no node " + std::to_string(a.node) +
                                " on path " + std::to_string(a.path));
    }
    p.start_gold = store.player_gold;
    // The player taps the first wave's flag at once; the plan's next_wave
    // actions call the later groups early.
    call_next_wave(store);
    if (options.auto_player) {
        if (EntityPtr player = p.db.create_entity(AUTO_PLAYER_TEMPLATE)) {
            if (options.auto_player_real) player->extra.set("auto_player_real", Value(true));
            p.sim.queue_insert_entity(player);
        }
    }
    p.max_ticks = std::ceil(options.max_seconds / tick_length - 1e-9);
}

StageRun::~StageRun() {
    if (m) m->sim.destroy();
}

// An outcome without `victory` is a stage's ending holding the end view
// back while it plays (stage 11's collapse): the run goes on through it, as
// the window does.
bool StageRun::over() const {
    const Table* outcome = m->store->game_outcome.if_table();
    return (outcome && !outcome->get("victory").is_nil()) || m->store->tick >= m->max_ticks;
}

void StageRun::tick() {
    State& p = *m;
    p.give_orders();
    p.sim.do_tick();
    if (!p.joined.empty()) p.count_newcomers();
}

Store& StageRun::store() {
    return *m->store;
}

StageReport StageRun::report() const {
    const State& p = *m;
    const Store& store = *p.store;
    StageReport report;
    const Table* outcome = store.game_outcome.if_table();
    report.outcome = !outcome || outcome->get("victory").is_nil() ? "timeout"
                     : outcome->get("victory").truthy()             ? "victory"
                                                                    : "defeat";
    report.stars = outcome ? outcome->get("stars").number_or(0) : 0;
    report.lives = store.lives;
    report.gold = store.player_gold;
    report.ticks = store.tick;
    report.sim_seconds = store.tick_ts;
    report.wave_group_number = store.wave_group_number;
    report.waves_finished = store.waves_finished;
    report.enemies_killed = p.killed;
    report.enemies = static_cast<double>(p.enemies_seen.size());
    report.enemy_hp = p.enemy_hp;
    report.enemy_gold = p.enemy_gold;
    report.start_gold = p.start_gold;
    report.errors = p.errors->count;
    report.seed = p.options.seed;
    if (p.checked) report.refused_animations.assign(p.checked->refused().begin(), p.checked->refused().end());
    return report;
}

StageReport run_stage(const StageProgram& program, const StageRunOptions& options) {
    StageRun run(program, options);
    while (!run.over()) run.tick();
    return run.report();
}

namespace {

std::optional<double> named(std::string_view text, const std::map<std::string_view, double>& names) {
    if (auto it = names.find(text); it != names.end()) return it->second;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    for (const auto& [k, n] : names) {
        if (n == v) return v;
    }
    return std::nullopt;
}

constexpr std::string_view k_usage =
    "usage: zq6-sim --data DIR --level NAME [--mode campaign|heroic|iron|endless|no_heroes|extra_heroes|"
    "blitz|first_edition] [--difficulty easy|normal|hard|impossible] [--seed N] [--plan FILE] [--auto] [--auto-real] "
    "[--max-seconds S] [--report FILE|-] [--skip-to-boss]\n"
    "  --auto-real     the automatic test player with the stage's own lives and gold\n"
    "  --skip-to-boss  a stage with a boss starts at its boss fight (stage 8)\n"
    "Animations last as DIR/animations and DIR/game_animations.tbl give them (10 frames each without both).\n";

}  // namespace

int run_sim_tool(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
                 const StageProgram& program) {
    static const std::map<std::string_view, double> modes = {
        {"campaign", GAME_MODE_CAMPAIGN},   {"heroic", GAME_MODE_HEROIC},
        {"iron", GAME_MODE_IRON},           {"endless", GAME_MODE_ENDLESS},
        {"no_heroes", GAME_MODE_NO_HEROES}, {"extra_heroes", GAME_MODE_EXTRA_HEROES},
        {"blitz", GAME_MODE_BLITZ},         {"first_edition", GAME_MODE_ZQ1}};
    static const std::map<std::string_view, double> difficulties = {{"easy", DIFFICULTY_EASY},
                                                                    {"normal", DIFFICULTY_NORMAL},
                                                                    {"hard", DIFFICULTY_HARD},
                                                                    {"impossible", DIFFICULTY_IMPOSSIBLE}};
    StageRunOptions options;
    std::string report_to = "-";
    bool has_data = false;
    const auto fail = [&](const std::string& why) {
        err << "zq6-sim: " << why << "\n" << k_usage;
        return 2;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view flag = args[i];
        if (flag == "--help" || flag == "-h") {
            out << k_usage;
            return 0;
        }
        if (flag == "--auto") {
            options.auto_player = true;
            continue;
        }
        if (flag == "--auto-real") {
            options.auto_player = options.auto_player_real = true;
            continue;
        }
        if (flag == "--skip-to-boss") {
            options.start_switches.emplace_back("skip_to_boss");
            continue;
        }
        if (i + 1 >= args.size()) return fail("missing value after " + std::string(flag));
        const std::string_view value = args[++i];
        if (flag == "--data") {
            options.data_dir = std::string(value);
            has_data = true;
        } else if (flag == "--level") {
            options.level = std::string(value);
        } else if (flag == "--mode") {
            const std::optional<double> m = named(value, modes);
            if (!m) return fail("unknown mode " + std::string(value));
            options.mode = *m;
        } else if (flag == "--difficulty") {
            const std::optional<double> d = named(value, difficulties);
            if (!d) return fail("unknown difficulty " + std::string(value));
            options.difficulty = *d;
        } else if (flag == "--seed") {
            std::uint64_t seed = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (ec != std::errc() || end != value.data() + value.size())
                return fail("--seed takes a whole number, not " + std::string(value));
            options.seed = seed;
        } else if (flag == "--plan") {
            options.plan = std::string(value);
        } else if (flag == "--max-seconds") {
            double s = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), s);
            if (ec != std::errc() || end != value.data() + value.size() || !(s > 0) || !std::isfinite(s))
                return fail("--max-seconds takes a number above 0, not " + std::string(value));
            options.max_seconds = s;
        } else if (flag == "--report") {
            report_to = std::string(value);
        } else {
            return fail("unknown option " + std::string(flag));
        }
    }
    if (!has_data || options.level.empty()) return fail("--data and --level are required");
    // The game's data has its animation tables and the global table beside
    // them; a fixture folder (none, or a few of its own) plays fixed frames.
    options.animation_tables = std::filesystem::is_directory(options.data_dir / "animations") &&
                               std::filesystem::is_regular_file(options.data_dir / "game_animations.tbl");
    StageReport report;
    try {
        report = run_stage(program, options);
    } catch (const StageRunError& e) {
        err << "zq6-sim: " << e.what() << "\n";
        return 2;
    }
    const std::string text = report.json() + "\n";
    if (report_to == "-") {
        out << text;
        return 0;
    }
    std::ofstream file(report_to, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) {
        err << "zq6-sim: " << report_to << ": the report cannot be written\n";
        return 2;
    }
    return 0;
}

}  // namespace zq

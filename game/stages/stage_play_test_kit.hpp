// Shared set-up of the tests that play a stage for real: a quiet, seeded
// campaign play on the game's full registration, and runs whose animations
// are those of the game's own tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/sim/editor_systems.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/store.hpp"
#include "framework/templates/templates.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/stages/stage_paths.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

/// `o` with the animations of the game's tables: a key they lack has no frame.
inline StageRunOptions strict_animations(StageRunOptions o) {
    o.known_animations = game_test::game_animation_keys();
    return o;
}

/// Keys the stages meet that other families' templates play and their
/// tables lack, left to those families: the orc wildling rides on names
/// its sheet does not have, and the twilight harasser lands its dodge on one.
inline const std::set<std::string>& pending_animation_keys() {
    static const std::set<std::string> keys = {"wildling_enemy_rideDown", "wildling_enemy_rideRightLeft",
                                               "wildling_enemy_rideUp"};
    return keys;
}

/// The keys of a run that the game's tables lack, but for the pending ones.
inline std::vector<std::string> refused_keys(const StageReport& r) {
    std::vector<std::string> out;
    for (const std::string& k : r.refused_animations)
        if (!pending_animation_keys().contains(k)) out.push_back(k);
    return out;
}

/// A run on the game's animation tables; it fails the test when the stage
/// played a key they lack (a template or routine naming an animation its
/// sprite does not have).
class StrictStageRun : public StageRun {
public:
    StrictStageRun(const StageProgram& program, const StageRunOptions& options)
        : StageRun(program, strict_animations(options)) {}
    ~StrictStageRun() {
        EXPECT_EQ(refused_keys(report()), std::vector<std::string>{}) << "animations played that the game's tables lack";
    }
};

/// run_stage on the game's animation tables, failing as StrictStageRun does.
inline StageReport strict_run_stage(const StageProgram& program, const StageRunOptions& options) {
    StageReport r = run_stage(program, strict_animations(options));
    EXPECT_EQ(refused_keys(r), std::vector<std::string>{}) << "animations played that the game's tables lack";
    return r;
}

}  // namespace zq::game

namespace zq::game::stage_play_kit {

/// The game's load list split where a behaviour scene puts the framework's
/// templates: the game's behaviours before them (the scene registers the
/// framework's own first), the game's templates after. A scene of the game's
/// own templates: `behaviour_test::BehaviourStage b(parts.behaviours, parts.templates)`.
struct SceneParts {
    std::vector<Registration> behaviours, templates;
};
inline SceneParts game_scene_parts() {
    const std::vector<Registration> all = game_registrations();
    const auto at = std::find(all.begin(), all.end(), Registration(&register_framework_templates));
    if (at == all.end()) {
        ADD_FAILURE() << "the game's load list has no framework templates";
        return {};
    }
    return {{all.begin() + 1, at}, {at + 1, all.end()}};
}

/// Starts `b` with the level editor's routines over the world systems:
/// an object's editor hooks run after its own insertion and update.
inline void start_with_editor(behaviour_test::BehaviourStage& b, double tick_length = 1.0 / 30) {
    b.systems["editor_script"] = make_editor_script_system(b.stage.hub);
    std::vector<std::string> names = world_system_names({});
    names.push_back("editor_script");
    b.stage.start(b.systems, names, tick_length);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

/// How a point of a stage object may stand in the data, and where the
/// editor's marker of it goes: on a point set with both coordinates, else
/// at the default beside the object.
struct EditorPointCase {
    const char* name;
    Value point;
    Vec2 marker;
};
inline std::vector<EditorPointCase> editor_point_cases(Vec2 set, Vec2 fallback) {
    const auto point = [](double x, double y) { return Value(Table::make_record({{"x", x}, {"y", y}})); };
    return {{"set", point(set.x, set.y), set},
            {"unset", Value(), fallback},
            {"a zero coordinate counts as unset", point(0, set.y), fallback}};
}

/// An object of `name` at `at` with its point `key` as `point`, put into
/// `b` as the editor inserts it; its one marker of `marker_t` two ticks on
/// (null, and a failure, unless there is exactly one).
inline std::pair<EntityPtr, EntityPtr> insert_in_editor(behaviour_test::BehaviourStage& b, std::string_view name, Vec2 at,
                                                        std::string_view key, const Value& point,
                                                        std::string_view marker_t) {
    EntityPtr object = b.db().create_entity(name);
    if (!object || !object->pos) {
        ADD_FAILURE() << "no " << name << " with a position";
        return {};
    }
    object->pos->x = at.x;
    object->pos->y = at.y;
    object->extra.set(key, point);
    b.stage.sim.queue_insert_entity(object);
    b.ticks(2);
    const std::vector<EntityPtr> markers = b.made(marker_t);
    EXPECT_EQ(markers.size(), 1u) << "the editor marks " << name << "'s " << key << " with one " << marker_t;
    return {object, markers.size() == 1 ? markers.front() : EntityPtr()};
}

/// Options of a quiet play of `level` with random stream `seed`.
inline StageRunOptions quiet_play_options(std::string_view level, std::uint64_t seed) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = level;
    o.seed = seed;
    o.log_to_stderr = false;
    return o;
}

/// Options of a seeded play of `level` in `mode`, logging to stderr when
/// ZQ_STAGE_LOGS is set.
inline StageRunOptions seeded_options(std::string_view level, double mode) {
    StageRunOptions o = quiet_play_options(level, 1);
    o.mode = mode;
    o.log_to_stderr = std::getenv("ZQ_STAGE_LOGS") != nullptr;
    return o;
}

/// The seeded plays of one level: `options(mode)` is seeded_options(level, mode).
struct LevelOptions {
    std::string_view level;
    StageRunOptions operator()(double mode = GAME_MODE_CAMPAIGN) const { return seeded_options(level, mode); }
};

/// The whole text of a file; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The game's stage program, made once for a test program's stage plays.
inline const StageProgram& shared_stage_program() {
    static const StageProgram p = game_stage_program();
    return p;
}

/// The shared program under the short name the stage tests call it by.
inline const StageProgram& program() { return shared_stage_program(); }

/// Ticks a run until `done` holds or the run is over, at most `max_ticks`.
inline void tick_until(StageRun& run, const std::function<bool()>& done, int max_ticks = 30 * 900) {
    for (int i = 0; i < max_ticks && !done() && !run.over(); ++i) run.tick();
}

/// A stage's stored path lanes are the generator's output of its curves;
/// returns the file's text for further checks.
inline std::string expect_lanes_regenerated(std::string_view level) {
    const std::string text = read_text(std::filesystem::path("data/levels") / (std::string(level) + "_paths.tbl"));
    std::string error;
    const std::optional<std::string> again = regenerate_path_lanes(text, error);
    EXPECT_TRUE(again) << error;
    if (again) {
        EXPECT_EQ(*again, text) << "curves changed without regenerating the lanes (zq6-stage-paths-06-08)";
    }
    return text;
}

/// Two normal plays of a stage: with its plan `<level>_win.plan`, and with none.
struct PlanPlays {
    StageReport with_plan;
    StageReport without_plan;
};
inline PlanPlays play_with_and_without_plan(std::string_view level) {
    StageRunOptions won = seeded_options(level, GAME_MODE_CAMPAIGN);
    won.plan = std::filesystem::path("game/stages/testdata") / (std::string(level) + "_win.plan");
    return {strict_run_stage(shared_stage_program(), won),
            strict_run_stage(shared_stage_program(), seeded_options(level, GAME_MODE_CAMPAIGN))};
}

/// The first entity of template `t` (by id); none.
inline EntityPtr first(Store& store, std::string_view t) {
    const std::vector<EntityPtr> all = find_all_t(&store, t);
    return all.empty() ? EntityPtr() : all.front();
}

/// Takes every enemy off the stage (a scene that looks at one object alone).
inline void clear_enemies(Store& store) {
    for (const auto& [id, e] : store.entities)
        if (e->enemy && !e->pending_removal) queue_remove(store, e);
}

/// A quiet play of one stage, ticked by hand.
struct QuietStagePlay {
    QuietStagePlay(std::string_view level, std::uint64_t seed)
        : run{game_stage_program(), quiet_play_options(level, seed)} {}
    StrictStageRun run;
    Store& store() { return run.store(); }
    /// Up to `n` ticks, fewer when the play ends first.
    void ticks(int n) {
        for (int i = 0; i < n && !run.over(); ++i) run.tick();
    }
};

}  // namespace zq::game::stage_play_kit

#pragma once
// Test fixture of the enemy steps: one straight path, an enemy on it and
// soldiers to meet it, on a stage ticking 1/8 s. Tests only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "framework/core/routine.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq::enemy_test {

inline void with_sprite(EntityDb& db, const EntityPtr& t) {
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
}

inline void register_fixture(EntityDb& db) {
    EntityPtr e = db.register_t("enemy");
    db.add_comps(e, {"pos", "render", "unit", "health", "vis", "enemy", "nav_path", "motion", "ranged", "melee",
                     "sound_events", "dodge"});
    with_sprite(db, e);
    e->ranged->attacks.clear();
    e->ranged->order.clear();
    e->melee->attacks.clear();
    e->melee->order.clear();
    e->motion->max_speed = 16;  // 2 units a tick; nodes lie 6 apart
    EntityPtr s = db.register_t("soldier");
    db.add_comps(s, {"pos", "render", "unit", "health", "vis", "soldier", "nav_rally", "motion", "dodge"});
    with_sprite(db, s);
    db.add_comps(db.register_t("damage"), {"damage"});
    db.add_comps(db.register_t("arrow"), {"pos", "bullet"});
    db.add_comps(db.register_t("mod_hit"), {"modifier"});
    for (const char* name : {"fx_hit", "decal_hit", "fx_area", "pop_miss"}) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"pos", "render"});
        with_sprite(db, t);
    }
}

// One path of 100 nodes along y = 300 from x = 0, 6 units apart, three lanes.
inline std::filesystem::path write_paths() {
    const auto lane = [](double y) {
        std::string s = "{";
        for (int i = 0; i < 100; ++i) s += "{x = " + std::to_string(6 * i) + ", y = " + std::to_string(y) + "},";
        return s + "}";
    };
    const std::string text = "return {paths = {{" + lane(300) + "," + lane(310) + "," + lane(290) + "}}}";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_enemy_steps_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / paths_file_name("stage")) << text;
    return dir;
}

struct EnemyStage : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture}};
    std::filesystem::path dir = write_paths();
    PathDb paths{stage.hub, dir};
    TerrainGrid grid{stage.hub, GridFolders{dir, dir}};
    RecordingSoundDb sounds;
    EntityPtr enemy;
    double anim_len = 0.5;  ///< seconds a single-run animation plays

    void SetUp() override {
        ASSERT_TRUE(paths.load("stage", std::nullopt, {}));
        ASSERT_TRUE(grid.init_grid(64, 64, 0, 0));
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 64; ++y) grid.set_cell_type(x * 16.0, y * 16.0, TERRAIN_LAND);
        }
        stage.store.services.path_db = &paths;
        stage.store.services.grid = &grid;
        stage.store.services.sounds = &sounds;
        stage.start({}, {}, 0.125);
        stage.ticks(8);  // time 1: clocks at 0 are told apart from fresh starts
        enemy = put("enemy", {60, 300});
        enemy->nav_path->ni = 11;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    EntityPtr put(const char* name, Vec2 at) { return stage.put(name, at); }
    EntityPtr soldier(Vec2 at) {
        EntityPtr s = put("soldier", at);
        s->motion->arrived = true;
        return s;
    }
    double now() const { return stage.store.tick_ts; }

    // Plays the task to its end; `each_tick(n)` runs after the n-th yield.
    // Single-run animations of every entity end `anim_len` after their start.
    template <class T, class F>
    T play(Task<T> task, F each_tick, int* yields_out = nullptr) {
        const auto between = [&](int n) {
            end_animations();
            each_tick(n);
        };
        return play_task(stage, std::move(task), between, 400, yields_out).value_or(T{});
    }
    template <class T>
    T play(Task<T> task, int* yields_out = nullptr) {
        return play(
            std::move(task), [](int) {}, yields_out);
    }
    void end_animations() {
        for (const auto& [id, e] : stage.store.entities) {
            if (!e->render) continue;
            for (const Ref<Sprite>& s : e->render->sprites) {
                if (!s->loop && now() - s->ts >= anim_len - 1e-9) s->runs = 1;
            }
        }
    }
    // Entities of a template made so far, inserted or still queued, in id order.
    std::vector<EntityPtr> made(std::string_view template_name) const { return stage.made(template_name); }
};

}  // namespace zq::enemy_test

#pragma once
// Test scenes of the game's enemies: the behaviour stage with the
// framework's records, the game's modifiers and enemies, still targets,
// and helpers that place, hurt, stun and block units. Tests only.

#include <string_view>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/modifiers/game_modifiers.hpp"
#include "game/modifiers/tower_auras.hpp"

namespace zq::game::enemy_test {

/// Targets without a routine: an enemy of 100 hit points and a soldier of 1000.
/// Their pictures are still, so a strict scene asks no animation of them.
inline void register_scene_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    const auto still = [](Entity& e) {
        if (e.render)
            for (auto& s : e.render->sprites) s->animated = false;
    };
    c.t("scene_enemy", "enemy").set(still).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100;
        e.motion->max_speed = 0;
    });
    c.t("scene_soldier", "soldier").set(still).set([](Entity& e) {
        e.main_script->update = nullptr;
        e.health->hp_max = 1000;
    });
    c.t("scene_tower", "tower").set(still).set([](Entity& e) { e.main_script->update = nullptr; });
}

/// A stage of the game's enemies at `tick` seconds a tick.
struct EnemyScene {
    behaviour_test::BehaviourStage b;
    explicit EnemyScene(std::vector<Registration> templates, double tick = 1.0 / 30,
                        std::vector<behaviour_test::Lane> paths = {behaviour_test::Lane{}})
        : b({&register_framework_behaviours, &register_game_modifier_behaviours, &register_tower_aura_behaviours,
             &register_game_enemy_behaviours},
            with_targets(std::move(templates)), std::move(paths)) {
        b.start(tick);
    }
    static std::vector<Registration> with_targets(std::vector<Registration> t) {
        t.insert(t.begin(), &register_scene_targets);
        return t;
    }
    /// An enemy put on path 1, lane 1 at node `ni`, inserted.
    EntityPtr enemy_at_node(std::string_view name, int ni) {
        EntityPtr e = b.db().create_entity(name);
        e->nav_path->ni = ni;
        const Vec2 at = *b.path_db.node_pos({1, 1, ni});
        e->pos->x = at.x;
        e->pos->y = at.y;
        b.stage.sim.queue_insert_entity(e);
        b.ticks(1);
        return e;
    }
    /// A unit at `at`, inserted.
    EntityPtr unit_at(std::string_view name, Vec2 at) {
        EntityPtr e = b.spawn_at(name, at);
        b.ticks(1);
        return e;
    }
    /// Seconds as whole ticks of this stage.
    int ticks_of(double seconds) { return static_cast<int>(seconds / b.store().tick_length + 0.5); }
    void run(double seconds) { b.ticks(ticks_of(seconds)); }
    Store& store() { return b.store(); }
};

/// The two tick rates every timing scene runs at.
inline const double k_tick_rates[] = {1.0 / 30, 1.0 / 60};

}  // namespace zq::game::enemy_test

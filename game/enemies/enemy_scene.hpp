#pragma once
// Test scenes of the game's enemies: the behaviour stage with the
// framework's records, the game's modifiers and enemies, still targets,
// and helpers that place, hurt, stun and block units. Tests only.

#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/enemy_kit.hpp"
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
        // Drawn as a goblin and a militia soldier: what they play is in the real tables.
        e.render->sprites.front()->prefix = Name("goblin_creep");
    });
    c.t("scene_soldier", "soldier").set(still).set([](Entity& e) {
        e.main_script->update = nullptr;
        e.health->hp_max = 1000;
        e.render->sprites.front()->prefix = Name("soldiermilitia");
    });
    c.t("scene_tower", "tower").set(still).set([](Entity& e) {
        e.main_script->update = nullptr;
        e.render->sprites.front()->prefix = Name("towermagelvl1");
    });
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
        return behaviour_test::registered_first(&register_scene_targets, t);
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
    /// `name` at `at`, inserted standing: its own walk would take it away.
    EntityPtr standing_at(std::string_view name, Vec2 at) {
        EntityPtr e = b.db().create_entity(name);
        e->pos->x = at.x;
        e->pos->y = at.y;
        if (e->motion) e->motion->max_speed = 0;
        b.stage.sim.queue_insert_entity(e);
        b.ticks(1);
        return e;
    }
    /// Seconds as whole ticks of this stage.
    int ticks_of(double seconds) { return static_cast<int>(seconds / b.store().tick_length + 0.5); }
    void run(double seconds) { b.ticks(ticks_of(seconds)); }
    Store& store() { return b.store(); }
};

/// The game's enemy templates on its balance table, read from its data
/// folder as the game loads them; a file that does not load stops the scene.
inline void register_game_enemy_data(EntityDb& db) { load_game_enemy_files(db, "enemy scene"); }

/// The scene's templates patched for `difficulty` (1 easy .. 4 impossible), as a stage at it.
inline void play_at_difficulty(EnemyScene& s, int difficulty) {
    DifficultyPatcher patcher(s.b.stage.hub);
    patcher.set_level(difficulty);
    s.store().level_difficulty = difficulty;
    patcher.patch_templates(s.store());
}

/// `target` killed by a hit of `type` (true damage unless given) from
/// nowhere, as a tower's would land.
inline void kill_by_damage(EnemyScene& s, const EntityPtr& target, std::uint32_t type = DAMAGE_TRUE) {
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = 1e6;
    d->damage->damage_type = type;
    d->damage->target_id = target->id;
    queue_damage(s.store(), d);
}

/// Two soldiers by an enemy that falls where it stands: one 30 units beside
/// it, one `far_off` units above it.
struct Bystanders {
    EntityPtr near, far;
};
/// `enemy` put standing at node 30, the two soldiers placed, the enemy
/// killed by a hit.
inline Bystanders fall_among_soldiers(EnemyScene& s, std::string_view enemy, double far_off) {
    EntityPtr e = s.enemy_at_node(enemy, 30);
    e->motion->max_speed = 0;
    const Vec2 at = where(*e);
    Bystanders out{s.unit_at("scene_soldier", at + Vec2{30, 0}), s.unit_at("scene_soldier", at + Vec2{0, far_off})};
    kill_by_damage(s, e);
    return out;
}

/// The two tick rates every timing scene runs at.
inline const double k_tick_rates[] = {1.0 / 30, 1.0 / 60};

}  // namespace zq::game::enemy_test

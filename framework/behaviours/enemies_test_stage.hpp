#pragma once
// Test templates of the enemy records, on the framework's base enemy: a
// walker, one that never moves, a fighter with one melee blow, a swimmer, a
// climber, a passive walker, a soldier that only stands, an aura and a
// bullet. Tests only.

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/enemies.hpp"
#include "framework/behaviours/enemy_routines.hpp"
#include "framework/script/blocking.hpp"

namespace zq::enemy_records_test {

inline void register_test_templates(EntityDb& db) {
    const BehaviourTable& scripts = db.scripts();
    EntityPtr walker = db.register_t("enemy_walker", "enemy");
    walker->motion->max_speed = 60;  // 2 units a tick; nodes lie 6 apart

    EntityPtr fighter = db.register_t("enemy_fighter", "enemy_walker");
    db.add_comps(fighter, {"melee"});
    Ref<Attack> blow = db.clone_c<Attack>("melee_attack");
    blow->cooldown = 1;
    blow->damage_min = 5;
    blow->damage_max = 5;
    blow->hit_time = 0.1;
    fighter->melee->attacks = {blow};

    EntityPtr swimmer = db.register_t("enemy_swimmer", "enemy_walker");
    db.add_comps(swimmer, {"water"});
    swimmer->main_script->update = scripts.get("enemy_mixed_water").update;

    EntityPtr climber = db.register_t("enemy_climber", "enemy_walker");
    db.add_comps(climber, {"cliff"});
    climber->main_script->update = scripts.get("enemy_mixed_cliff").update;

    EntityPtr passive = db.register_t("enemy_idler", "enemy_fighter");
    passive->main_script->update = scripts.get("enemy_passive").update;

    // A soldier without a routine: it stands where it is put and blocks when told.
    EntityPtr soldier = db.register_t("soldier_post", "soldier");
    soldier->main_script->update = nullptr;
    soldier->health->hp_max = 1000;

    EntityPtr aura = db.register_t("aura_test", "aura");
    aura->aura->duration = -1;
    EntityPtr bullet = db.register_t("arrow_test");
    db.add_comps(bullet, {"pos", "bullet"});
    bullet->bullet->damage_min = 2.2;
    bullet->bullet->damage_max = 4.1;
    bullet->bullet->damage_type = DAMAGE_MAGICAL;

    // A walker that never moves, worth 10 gold: spawns stay where they are put.
    EntityPtr standing = db.register_t("enemy_standing", "enemy_walker");
    standing->motion->max_speed = 0;
    standing->enemy->gold = 10;
}

/// A soldier standing at `at` that blocks `enemy`.
inline EntityPtr blocking_soldier(behaviour_test::BehaviourStage& b, const EntityPtr& enemy, Vec2 at) {
    EntityPtr s = b.spawn_at("soldier_post", at);
    b.ticks(1);
    block_enemy(b.store(), *s, *enemy);
    return s;
}

}  // namespace zq::enemy_records_test

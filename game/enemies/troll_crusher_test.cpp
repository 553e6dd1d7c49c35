#include "game/enemies/troll_crusher.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

// A 1 s wave over 100 units, a 3 s block.
void stun_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_tower_stun", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 3;
            e.extra.set("max_delay", 1);
            e.extra.set("max_range", 100);
            e.extra.set("end_anim_duration", 0);
        })
        .main_script({"mod_troll_crusher_tower_stun.insert", "mod_troll_crusher_tower_stun.update",
                      "mod_troll_crusher_tower_stun.remove"});
    c.t("t_pound", "decal");
}

EntityPtr stun(EnemyScene& s, const EntityPtr& tower, const EntityPtr& pound) {
    EntityPtr m = s.b.db().create_entity("t_tower_stun");
    m->modifier->target_id = tower->id;
    if (pound) m->modifier->source_id = pound->id;
    s.store().services.simulation->queue_insert_entity(m);
    return m;
}

TEST(CrusherTowerStun, ReachesFartherTowersLaterAndBlocksForItsDuration) {
    struct Case {
        const char* name;
        double dist;
        bool pound_gone;
        double lands_at;  ///< seconds after insertion
    };
    const Case cases[] = {
        {"at the pound", 0, false, 0},
        {"half the range away", 50, false, 0.5},
        {"at the range", 100, false, 1},
        {"the pound already gone", 100, true, 0},
    };
    for (double tick : k_tick_rates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            EnemyScene s({&stun_templates}, tick);
            EntityPtr pound = s.unit_at("t_pound", {300, 300});
            EntityPtr tower = s.unit_at("scene_tower", {300 + c.dist, 300});
            if (c.pound_gone) {
                queue_remove(s.store(), pound);
                s.b.ticks(1);
            }
            EntityPtr m = stun(s, tower, pound);
            const int landed = s.b.ticks_until([&] { return tower->tower->blocked; }, s.ticks_of(3));
            EXPECT_NEAR(landed * tick, c.lands_at, 2 * tick);
            EXPECT_EQ(m->pos, tower->pos);
            const int freed = s.b.ticks_until([&] { return !tower->tower->blocked; }, s.ticks_of(5));
            EXPECT_NEAR(freed * tick, 3, 2 * tick);
            EXPECT_FALSE(s.b.in_world(m));
        }
    }
}

TEST(CrusherTowerStun, NestsWithOtherBlocksAndNeedsItsTower) {
    EnemyScene s({&stun_templates});
    EntityPtr pound = s.unit_at("t_pound", {300, 300});
    EntityPtr tower = s.unit_at("scene_tower", {300, 300});
    tower_block_inc(tower);
    EntityPtr m = stun(s, tower, pound);
    s.run(4);
    EXPECT_FALSE(s.b.in_world(m));
    EXPECT_TRUE(tower->tower->blocked);
    tower_block_dec(tower);
    EXPECT_FALSE(tower->tower->blocked);

    // Its tower gone before the wave arrives: it leaves without a block.
    EntityPtr far = s.unit_at("scene_tower", {400, 300});
    EntityPtr late = stun(s, far, pound);
    s.run(0.5);
    queue_remove(s.store(), far);
    s.run(1);
    EXPECT_FALSE(s.b.in_world(late));
    EXPECT_EQ(far->tower->block_count, 0);
    // Refused outright without a tower.
    EntityPtr none = s.b.db().create_entity("t_tower_stun");
    s.store().services.simulation->queue_insert_entity(none);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(none));
}

void crusher_templates(EntityDb& db) {
    stun_templates(db);
    Catalogue c(db, TemplateOptions{});
    // The pound's aura gives every tower in its radius one stun, once.
    c.t("t_pound_aura", "aura")
        .set([](Entity& e) {
            e.aura->radius = 100;
            e.aura->mod = Name("t_tower_stun");
            e.aura->cycles = 1;
            e.aura->duration = -1;
        })
        .main_script({"aura_apply_mod_towers.insert", "aura_apply_mod_towers.update"});
    c.t("t_crusher", "enemy")
        .comps({"timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 500;
            e.motion->max_speed = 0;
            auto a = Ref<Attack>::make();
            a->cooldown = 1;
            a->animation = Name("pound");
            a->hit_time = 0.5;
            a->damage_radius = 60;
            a->damage_min = 30;
            a->damage_max = 30;
            a->damage_type = DAMAGE_TRUE;
            a->extra.set("aura", "t_pound_aura");
            a->extra.set("stun_radius_offset", 20);
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_troll_crusher.update"});
}

TEST(TrollCrusher, PoundsNearTowersAndStunsTheFartherOnesLater) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&crusher_templates}, tick);
        EntityPtr crusher = s.enemy_at_node("t_crusher", 30);
        const Vec2 at = where(*crusher);
        EntityPtr near = s.unit_at("scene_tower", at + Vec2{20, 0});
        EntityPtr far = s.unit_at("scene_tower", at + Vec2{90, 0});
        EntityPtr soldier = s.unit_at("scene_soldier", at + Vec2{30, 0});
        EntityPtr distant = s.unit_at("scene_soldier", at + Vec2{0, 200});
        // Wound up and untouchable until the hit, once its first cooldown ran.
        s.b.ticks_until([&] { return crusher->health->ignore_damage; }, s.ticks_of(2));
        const double hp = crusher->health->hp.value_or(0);
        EntityPtr d = s.b.db().create_entity("damage");
        d->damage->value = 10000;
        d->damage->damage_type = DAMAGE_TRUE;
        d->damage->target_id = crusher->id;
        queue_damage(s.store(), d);
        const int hit = s.b.ticks_until([&] { return !crusher->health->ignore_damage; }, s.ticks_of(1));
        EXPECT_NEAR(hit * tick, 0.5, 2 * tick);
        EXPECT_FALSE(crusher->health->dead);
        EXPECT_DOUBLE_EQ(crusher->health->hp.value_or(0), hp);
        s.b.ticks(2);
        EXPECT_DOUBLE_EQ(soldier->health->hp.value_or(0), 1000 - 30);
        EXPECT_DOUBLE_EQ(distant->health->hp.value_or(0), 1000);
        // The wave: 1 s over 100 units.
        const int near_at = s.b.ticks_until([&] { return near->tower->blocked; }, s.ticks_of(2));
        const int far_at = near_at + s.b.ticks_until([&] { return far->tower->blocked; }, s.ticks_of(2));
        EXPECT_NEAR((far_at - near_at) * tick, 0.7, 3 * tick);
    }
}

TEST(TrollCrusher, HoldsItsPoundForTowersOutOfReachOrBlockedAndRetriesACutWindUp) {
    struct Case {
        const char* name;
        double tower_dist;
        bool blocked;
        bool stun_in_wind_up;
        double first_pound;  ///< seconds to the first completed pound; 0: none within 6 s
    };
    const Case cases[] = {
        {"a tower in reach", 50, false, false, 1.5},
        {"a tower in the aura's radius but beyond the search's", 90, false, false, 0},
        {"a blocked tower", 50, true, false, 0},
        // Retried 3 s after the cut, not after a cooldown.
        {"stunned during the wind-up", 50, false, true, 4.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&crusher_templates});
        EntityPtr crusher = s.enemy_at_node("t_crusher", 30);
        EntityPtr tower = s.unit_at("scene_tower", where(*crusher) + Vec2{c.tower_dist, 0});
        if (c.blocked) tower_block_inc(tower);
        const double start = s.b.now();
        if (c.stun_in_wind_up) {
            s.b.ticks_until([&] { return crusher->health->ignore_damage; }, s.ticks_of(2));
            crusher->unit->is_stunned = true;
            s.b.ticks(2);
            EXPECT_FALSE(crusher->health->ignore_damage);
            s.run(0.5);
            crusher->unit->is_stunned = false;
        }
        bool pounded = false;
        for (int t = 0; t < s.ticks_of(6) && !pounded; ++t) {
            s.b.ticks(1);
            pounded = !s.b.made("t_pound_aura").empty();
        }
        EXPECT_EQ(pounded, c.first_pound > 0);
        if (c.first_pound > 0) {
            EXPECT_NEAR(s.b.now() - start, c.first_pound, 0.3);
        }
    }
}

// The game's crusher: a soldier its pound kills shows the pound's pop.
TEST(TrollCrusher, TheGamesPoundShowsItsPopOnASoldierItKills) {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    EntityPtr crusher = s.enemy_at_node("enemy_troll_crusher", 30);
    crusher->motion->max_speed = 0;
    crusher->timed_attacks->list[0]->ts = -1000;
    const Vec2 at = where(*crusher);
    s.unit_at("scene_tower", at + Vec2{40, 0});
    EntityPtr frail = s.unit_at("scene_soldier", at + Vec2{30, 0});
    frail->health->hp = 10;
    EntityPtr sturdy = s.unit_at("scene_soldier", at + Vec2{30, 10});
    s.b.ticks_until([&] { return frail->health->dead; }, s.ticks_of(3));
    EXPECT_TRUE(frail->health->dead);
    EXPECT_LT(sturdy->health->hp.value_or(1000), 1000);
    s.b.ticks(2);
    // One pop, for the kill only.
    EXPECT_EQ(s.b.made("pop_kapow").size(), 1u);
}

}  // namespace
}  // namespace zq::game

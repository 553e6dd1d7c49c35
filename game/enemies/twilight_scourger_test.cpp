#include "game/enemies/twilight_scourger.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::GameEnemyScene;
using enemy_test::balance;

// The game's lash (after its first cooldown of 2 s, with itself and at least
// two allies in reach) wounds its allies but never kills them and speeds
// them up; held by a soldier it lashes nobody.
TEST(TwilightScourger, LashesItsAlliesWithoutKillingAndSpeedsThemUp) {
    struct Case {
        const char* name;
        int allies;
        bool blocked;
        bool lashes;
    };
    const Case cases[] = {
        {"itself and two allies", 2, false, true},
        {"too few around", 1, false, false},
        {"held by a soldier", 2, true, false},
    };
    const double lash_factor = balance("enemies.update2.twilight_scourger.lash.damage_factor");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr scourger = s.enemy_at_node("enemy_twilight_scourger", 30);
        scourger->motion->max_speed = 0;
        std::vector<EntityPtr> allies;
        for (int i = 0; i < c.allies; ++i) {
            EntityPtr a = s.enemy_at_node("scene_enemy", 32 + i);
            a->health->hp_max = 15;  // weaker than the lash's two blows of 10 at least
            a->health->hp = 15;
            allies.push_back(a);
        }
        if (c.blocked) {
            EntityPtr holder = s.unit_at("scene_soldier", where(*scourger) + Vec2{10, 0});
            block_enemy(s.store(), *holder, *scourger);
        }
        s.run(balance("enemies.update2.twilight_scourger.lash.first_cooldown") + 1.5);
        for (const EntityPtr& a : allies) {
            EXPECT_FALSE(a->health->dead);
            EXPECT_DOUBLE_EQ(a->health->hp.value_or(15), c.lashes ? 1 : 15);
        }
        EXPECT_EQ(!s.b.made("mod_twilight_scourger_lash").empty(), c.lashes);
        if (c.lashes) {
            // The scourger is one of its own targets here.
            EXPECT_DOUBLE_EQ(scourger->unit->damage_factor, lash_factor);
        }
    }
}

// The game's scourger leaves its banshee, with its spirit's sound, unless an
// outright kill or a silence takes it.
TEST(TwilightScourger, LeavesItsSpiritUnlessKilledOutrightOrSilenced) {
    struct Case {
        const char* name;
        std::uint32_t type;
        bool silenced;
        bool spirit;
    };
    const Case cases[] = {
        {"plain kill", DAMAGE_TRUE, false, true},
        {"instakill", DAMAGE_INSTAKILL, false, false},
        {"silenced", DAMAGE_TRUE, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr scourger = s.enemy_at_node("enemy_twilight_scourger", 30);
        scourger->enemy->can_do_magic = !c.silenced;
        EntityPtr d = s.b.db().create_entity("damage");
        d->damage->value = 1e6;
        d->damage->damage_type = c.type;
        d->damage->target_id = scourger->id;
        queue_damage(s.store(), d);
        s.run(2);
        EXPECT_EQ(s.b.made("enemy_twilight_scourger_banshee").size(), c.spirit ? 1u : 0u);
        std::size_t freed = 0;
        for (const auto& r : s.b.sounds.requests) freed += r.id == "TwilightScourgerSpirit";
        EXPECT_EQ(freed, c.spirit ? 1u : 0u);
        if (c.type == DAMAGE_INSTAKILL) {
            EXPECT_EQ(scourger->unit->death_animation, Name("insta_death"));
        }
    }
}

// The game's spirit flies at the nearest tower not yet taken and blocks it
// for its possession's time, its closing included, then leaves it free.
TEST(ScourgerSpirit, TheGamesSpiritFliesAtAFreeTowerAndBlocksItForThePossession) {
    GameEnemyScene s;
    EntityPtr taken = s.unit_at("scene_tower", {300, 360});
    taken->extra.set("_is_banshee_target", true);
    EntityPtr tower = s.unit_at("scene_tower", {330, 360});
    EntityPtr spirit = s.enemy_at_node("enemy_twilight_scourger_banshee", 30);
    s.b.ticks_until([&] { return tower->tower->blocked; }, s.ticks_of(4));
    EXPECT_FALSE(taken->tower->blocked);
    EXPECT_FALSE(tower->extra.get("_is_banshee_target").truthy());
    s.run(1);
    EXPECT_FALSE(s.b.in_world(spirit));
    EXPECT_TRUE(tower->tower->blocked);
    const double possession = balance("enemies.update2.twilight_scourger_banshee.possession.duration");
    s.run(possession - 1.5);
    EXPECT_TRUE(tower->tower->blocked);
    s.run(1);
    EXPECT_FALSE(tower->tower->blocked);
}

// Its balance record's ranged attack: one magical bolt of 28-42 (the
// soldier has no magic armour).
TEST(TwilightScourger, TheGamesScourgerShootsABoltAtASoldierInReach) {
    enemy_test::expect_one_shot("enemy_twilight_scourger", "bolt_twilight_scourger", 28, 42);
}

}  // namespace
}  // namespace zq::game

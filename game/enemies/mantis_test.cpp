#include "game/enemies/mantis.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::balance;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// A hero to leap on: the game's own, from its hero templates.
constexpr const char* k_hero = "hero_connor";

// The game's assassin mantis at normal, held still at node 20 so only its
// leap moves it.
struct MantisScene {
    GameEnemyScene s;
    EntityPtr mantis;
    double start_x = 0;  ///< where it stands until it leaps
    explicit MantisScene(double tick = 1.0 / 30) : s(2, tick, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game}) {
        mantis = s.enemy_at_node("enemy_assassin_mantis", 20);
        mantis->motion->max_speed = 0;
        start_x = mantis->pos->x;
    }
    EntityPtr soldier_at_node(int ni, double dy = 0, std::string_view name = "scene_soldier") {
        const Vec2 at = *s.b.path_db.node_pos({1, 1, ni}) + Vec2{0, dy};
        EntityPtr e = s.b.db().create_entity(name);
        e->pos->x = at.x;
        e->pos->y = at.y;
        if (e->nav_rally) {
            // A hero holds where it was placed, as the stage places it.
            e->nav_rally->center = at;
            e->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        }
        s.b.stage.sim.queue_insert_entity(e);
        s.b.ticks(1);
        return e;
    }
    double hurt_of(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
    const Ref<Attack>& leap() { return mantis->timed_attacks->list[0]; }
    double leap_cooldown() { return *leap()->cooldown; }
};

// The game's leap (range 150, cooldown 8 at normal) onto a soldier 120 ahead
// that bans outright kills: the landing hit alone is the leap's damage.
TEST(AssassinMantis, LeapsOntoAFreeSoldierAheadAndMakesItItsBlockerAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        MantisScene m(tick);
        EntityPtr soldier = m.soldier_at_node(40);
        set_bans(*soldier->vis, soldier->vis->bans | F_INSTAKILL);
        m.s.run(m.leap_cooldown() - 0.2);
        EXPECT_NEAR(m.mantis->pos->x, m.start_x, 1e-6);  // a full cooldown first
        m.s.b.ticks_until([&] { return m.hurt_of(soldier) > 0; }, m.s.ticks_of(3));
        const double landing = m.hurt_of(soldier);
        EXPECT_GE(landing, balance("enemies.update2.assassin_mantis.leap.damage_min"));
        EXPECT_LE(landing, balance("enemies.update2.assassin_mantis.leap.damage_max"));
        // It came from the left: it lands on the soldier's left at its melee slot.
        EXPECT_NEAR(m.mantis->pos->x, soldier->pos->x - 38, 1e-6);
        m.s.run(0.2);
        EXPECT_EQ(soldier->soldier->target_id, m.mantis->id);
        EXPECT_EQ(m.mantis->nav_path->ni, 34);  // the node where it landed
        EXPECT_FALSE(m.mantis->vis->bans & F_BLOCK);
        EXPECT_TRUE(m.mantis->render->sprites[1]->hidden);
    }
}

TEST(AssassinMantis, NeverPreysOnBusyOffPathNearOrBehindSoldiers) {
    struct Case {
        const char* what;
        int ni;
        double dy;
        bool busy;
    };
    const Case cases[] = {
        {"blocking another enemy", 40, 0, true},
        {"off the path", 40, 70, false},
        {"less than min_range ahead", 28, 0, false},
        {"beyond its range", 48, 0, false},
        {"behind it", 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MantisScene m;
        EntityPtr soldier = m.soldier_at_node(c.ni, c.dy);
        if (c.busy) {
            EntityPtr other = m.s.unit_at("scene_enemy", {soldier->pos->x + 20, soldier->pos->y});
            block_enemy(m.s.store(), *soldier, *other);
        }
        m.s.run(m.leap_cooldown() + 2);
        EXPECT_NEAR(m.mantis->pos->x, m.start_x, 1e-6);
        EXPECT_EQ(m.hurt_of(soldier), 0);
    }
}

TEST(AssassinMantis, KillsOutrightOnlyPlainSoldiersAndThenDiesWithoutItsSignal) {
    struct Case {
        const char* what;
        const char* name;
        bool banned;
        bool outright;
    };
    const Case cases[] = {
        {"a plain soldier", "scene_soldier", false, true},
        {"a hero", k_hero, false, false},
        {"a soldier banning outright kills", "scene_soldier", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MantisScene m;
        SignalLog clean(*m.s.store().services.signals, "mantis-killed-without-instakill");
        EntityPtr soldier = m.soldier_at_node(40, 0, c.name);
        if (c.banned) set_bans(*soldier->vis, soldier->vis->bans | F_INSTAKILL);
        m.s.b.ticks_until([&] { return m.hurt_of(soldier) > 0 || soldier->health->dead; },
                          m.s.ticks_of(m.leap_cooldown() + 3));
        EXPECT_EQ(soldier->health->dead, c.outright);
        if (!c.outright) {
            EXPECT_GE(m.hurt_of(soldier), balance("enemies.update2.assassin_mantis.leap.damage_min"));
            EXPECT_LE(m.hurt_of(soldier), balance("enemies.update2.assassin_mantis.leap.damage_max"));
        }
        EntityPtr d = m.s.b.db().create_entity("damage");
        d->damage->value = 100000;
        d->damage->target_id = m.mantis->id;
        queue_damage(m.s.store(), d);
        m.s.run(0.3);
        EXPECT_TRUE(m.mantis->health->dead);
        EXPECT_EQ(clean.calls.size(), c.outright ? 0u : 1u);
    }
}

// With its strike certain, every attack on its blocker is the strike: a
// soldier standing near, which its melee never reaches, takes each blow.
TEST(AssassinMantis, WithAStrikeChanceOfOneEveryBlockedAttackIsTheStrike) {
    MantisScene m;
    m.leap()->extra.set("max_nodes_to_exit", 1000);  // no jumps
    m.mantis->timed_attacks->list[1]->chance = 1;
    EntityPtr blocker = m.s.unit_at("scene_soldier", {m.mantis->pos->x + 38, m.mantis->pos->y});
    EntityPtr near = m.s.unit_at("scene_soldier", {m.mantis->pos->x + 30, m.mantis->pos->y + 10});
    block_enemy(m.s.store(), *blocker, *m.mantis);
    m.s.run(3.5);
    EXPECT_GE(m.hurt_of(near), 2 * balance("enemies.update2.assassin_mantis.strike.damage_min"));
    EXPECT_GT(m.hurt_of(blocker), 0);
}

}  // namespace
}  // namespace zq::game

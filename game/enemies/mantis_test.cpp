#include "game/enemies/mantis.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

void mantis_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_mantis", "enemy")
        .comps({"timed_attacks", "melee", "heading"})
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 400;
            e.render->sprites.push_back(Ref<Sprite>::make());
            e.render->sprites[1]->hidden = true;
            e.melee->attacks.front()->cooldown = 1;
            e.melee->attacks.front()->damage_min = 1;
            e.melee->attacks.front()->damage_max = 1;
            Ref<Attack> jump = Ref<Attack>::make();
            jump->cooldown = 2;
            jump->min_range = 60;
            jump->max_range = 250;
            jump->damage_min = 30;
            jump->damage_max = 30;
            jump->damage_type = DAMAGE_TRUE;
            jump->extra.set("animations", Value(Table::make({"jump_in", "jump_loop", "jump_down", "jump_out"})));
            jump->extra.set("flight_time", 0.5);
            jump->extra.set("max_height", 60);
            jump->extra.set("max_nodes_to_exit", 10);
            jump->extra.set("land_hit_time", 0.1);
            jump->extra.set("hit_radius", 80);
            Ref<Attack> strike = Ref<Attack>::make();
            strike->chance = 0;
            strike->animation = Name("strike");
            strike->hit_times = {0.1};
            strike->damage_radius = 60;
            strike->damage_min = 50;
            strike->damage_max = 50;
            strike->damage_type = DAMAGE_TRUE;
            e.timed_attacks->list = {jump, strike};
            e.extra.set("signal_killed_without_instakill", "mantis-clean");
        })
        .main_script({"enemy_basic.insert", "enemy_assassin_mantis.update"});
    c.t("t_hero", "scene_soldier").comps({"hero"});
}

struct MantisScene {
    EnemyScene s;
    EntityPtr mantis;
    explicit MantisScene(double tick = 1.0 / 30) : s({&mantis_templates}, tick) { mantis = s.enemy_at_node("t_mantis", 20); }
    EntityPtr soldier_at_node(int ni, double dy = 0, std::string_view name = "scene_soldier") {
        const Vec2 at = *s.b.path_db.node_pos({1, 1, ni});
        return s.unit_at(name, {at.x, at.y + dy});
    }
    double hurt_of(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
};

TEST(AssassinMantis, LeapsOntoAFreeSoldierAheadAndMakesItItsBlockerAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        MantisScene m(tick);
        EntityPtr soldier = m.soldier_at_node(50);
        m.s.run(1.9);
        EXPECT_NEAR(m.mantis->pos->x, 214, 1e-6);  // a full cooldown first
        // take-off (1/3 s), flight 0.5 s, landing hit 0.1 s later
        m.s.run(1.3);
        // It came from the left: it lands on the soldier's left at its melee slot.
        EXPECT_NEAR(m.mantis->pos->x, soldier->pos->x - 38, 1e-6);
        EXPECT_GE(m.hurt_of(soldier), 30);
        EXPECT_LT(m.hurt_of(soldier), 40);  // the landing hit and at most a few melee blows
        EXPECT_EQ(soldier->soldier->target_id, m.mantis->id);
        EXPECT_EQ(m.mantis->nav_path->ni, 44);  // the node where it landed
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
        {"blocking another enemy", 50, 0, true},
        {"off the path", 50, 70, false},
        {"less than min_range ahead", 28, 0, false},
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
        m.s.run(4);
        EXPECT_NEAR(m.mantis->pos->x, 214, 1e-6);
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
        {"a hero", "t_hero", false, false},
        {"a soldier banning outright kills", "scene_soldier", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MantisScene m;
        SignalLog clean(*m.s.store().services.signals, "mantis-clean");
        m.mantis->timed_attacks->list[0]->instakill = true;
        EntityPtr soldier = m.soldier_at_node(50, 0, c.name);
        if (c.banned) set_bans(*soldier->vis, soldier->vis->bans | F_INSTAKILL);
        m.s.run(3.2);
        EXPECT_EQ(soldier->health->dead, c.outright);
        if (!c.outright) {
            EXPECT_EQ(m.hurt_of(soldier), 30);
        }
        EntityPtr d = m.s.b.db().create_entity("damage");
        d->damage->value = 10000;
        d->damage->target_id = m.mantis->id;
        queue_damage(m.s.store(), d);
        m.s.run(0.3);
        EXPECT_EQ(clean.calls.size(), c.outright ? 0u : 1u);
    }
}

TEST(AssassinMantis, WithAStrikeChanceOfOneEveryBlockedAttackIsTheStrike) {
    MantisScene m;
    m.mantis->timed_attacks->list[0]->extra.set("max_nodes_to_exit", 1000);  // no jumps
    m.mantis->timed_attacks->list[1]->chance = 1;
    EntityPtr blocker = m.s.unit_at("scene_soldier", {m.mantis->pos->x + 38, m.mantis->pos->y});
    EntityPtr near = m.s.unit_at("scene_soldier", {m.mantis->pos->x + 30, m.mantis->pos->y + 10});
    block_enemy(m.s.store(), *blocker, *m.mantis);
    m.s.run(3.5);
    EXPECT_GE(m.hurt_of(near), 100);  // hit by the strike's area, never by the melee attack
    EXPECT_EQ(static_cast<int>(m.hurt_of(blocker)) % 50, 0);
}

}  // namespace
}  // namespace zq::game

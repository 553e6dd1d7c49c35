#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

int ticks_of(double seconds, double tick) {
    return static_cast<int>(std::lround(seconds / tick));
}

void kill(PowerScene& scene, const EntityPtr& target) {
    EntityPtr d = scene.db().create_entity("damage");
    d->damage->value = 10000;
    d->damage->damage_type = DAMAGE_TRUE;
    d->damage->target_id = target->id;
    queue_damage(scene.store(), d);
}

// The special soldier's buff aura follows him and gives the squad armour and
// harder blows; when he leaves, their armour goes at once and the buff's mark
// fades before it is removed.
class SpecialAtTickRate : public testing::TestWithParam<double> {};

TEST_P(SpecialAtTickRate, HisAuraStrengthensTheSquadUntilHeLeavesThenTheBuffFades) {
    const double tick = GetParam();
    PowerScene scene(tick);
    scene.tpl("power_reinforcements_control")->extra.set("upgrade_special_unit", true);
    scene.tpl("soldier_reinforcement_special")->reinforcement->duration = 3;
    scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
    scene.ticks(ticks_of(1, tick));
    const std::vector<EntityPtr> special = scene.made("soldier_reinforcement_special");
    const std::vector<EntityPtr> squad = scene.made("re_current");
    ASSERT_EQ(special.size(), 1u);
    ASSERT_EQ(squad.size(), 2u);
    ASSERT_EQ(scene.made("aura_soldier_reinforcement_special_in").size(), 1u);
    const std::vector<EntityPtr> auras = scene.made("aura_soldier_reinforcement_special_buff");
    ASSERT_EQ(auras.size(), 1u);
    EXPECT_EQ(auras[0]->aura->source_id, special[0]->id);
    for (const EntityPtr& s : squad) {
        EXPECT_NEAR(s->health->armor, 0.15, 1e-9);
        EXPECT_NEAR(s->unit->damage_factor, 1.2, 1e-9);
    }
    const std::vector<EntityPtr> buffs = scene.made("mod_armor_buff_soldier_reinforcement_special");
    // Renewed each cycle, not stacked: one per soldier in reach (his own too).
    EXPECT_EQ(buffs.size(), 3u);

    scene.ticks_until([&] { return !scene.in_world(auras[0]); }, ticks_of(4, tick));
    // The armour goes with the end of the hold; the mark still fades.
    scene.ticks_until([&] { return squad[0]->health->armor < 0.1; }, ticks_of(1, tick));
    EXPECT_NEAR(squad[0]->health->armor, 0, 1e-9);
    const EntityPtr fading = [&] {
        for (const EntityPtr& b : buffs)
            if (b->modifier->target_id == squad[0]->id) return b;
        return EntityPtr();
    }();
    ASSERT_TRUE(fading);
    ASSERT_TRUE(scene.in_world(fading));
    EXPECT_FALSE(fading->tween->disabled);
    scene.ticks_until([&] { return !scene.in_world(fading); }, ticks_of(1, tick));
    EXPECT_NEAR(squad[0]->unit->damage_factor, 1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpecialAtTickRate, testing::Values(1.0 / 30, 1.0 / 60));

// A killed soldier falls where he stands; one whose time is up keeps his hp,
// loses his modifiers and walks off to the side fading.
TEST(Reinforcements, AKilledSoldierDiesInPlaceAndATimedOutOneLosesHisModifiersAndWalksOff) {
    struct Case {
        bool killed;
        double moved;  // horizontal distance walked after the end
    };
    for (const Case c : {Case{true, 0}, Case{false, 50}}) {
        SCOPED_TRACE(c.killed);
        PowerScene scene;
        scene.tpl("re_current")->reinforcement->duration = 2;
        scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
        scene.ticks(15);
        const EntityPtr s = scene.made("re_current")[0];
        EntityPtr mod = scene.db().create_entity("mod_aspect_of_sol_armor");
        mod->modifier->target_id = s->id;
        scene.stage.sim.queue_insert_entity(mod);
        scene.ticks(2);
        ASSERT_TRUE(scene.in_world(mod));
        const double x = pos_of(*s).x;
        if (c.killed) kill(scene, s);
        scene.ticks(ticks_of(c.killed ? 1 : 1.6, 1.0 / 30));
        ASSERT_TRUE(s->health->dead);
        EXPECT_FALSE(scene.in_world(mod));
        EXPECT_FALSE(s->ui->can_click);
        scene.ticks(60);
        EXPECT_NEAR(std::abs(pos_of(*s).x - x), c.moved, 0.5);
        EXPECT_EQ(s->reinforcement->hp_before_timeout.has_value(), !c.killed);
    }
}

// A creator's entry animation keeps him untargetable and unhurt until it
// ends; his own "in" (the special soldier's) leaves him open meanwhile.
TEST(Reinforcements, OnlyACreatorsEntryAnimationProtectsHimWhileItPlays) {
    struct Case {
        bool creators;
        const char* soldier;
    };
    for (const Case c : {Case{true, "re_current"}, Case{false, "soldier_reinforcement_special"}}) {
        SCOPED_TRACE(c.soldier);
        PowerScene scene;
        scene.tpl("power_reinforcements_control")->extra.set("upgrade_special_unit", true);
        if (c.creators) scene.tpl("re_current")->extra.set("_entry_animation", "attack");
        scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
        scene.ticks(3);
        const EntityPtr s = scene.made(c.soldier)[0];
        EXPECT_EQ(s->vis->bans == F_ALL, c.creators);
        EXPECT_EQ(s->health->ignore_damage, c.creators);
        EXPECT_TRUE(s->health_bar->hidden);
        scene.ticks(15);
        EXPECT_NE(s->vis->bans, F_ALL);
        EXPECT_FALSE(s->health->ignore_damage);
        EXPECT_FALSE(s->health_bar->hidden);
    }
}

// The player's rally order: he walks there (running on a long move when his
// template has a run rule) and stands there; a dodge is announced.
TEST(Reinforcements, ARallyOrderMovesHimRunningWhenFarAndADodgeIsAnnounced) {
    struct Case {
        double distance;
        bool runs;
    };
    for (const Case c : {Case{40, false}, Case{120, true}}) {
        SCOPED_TRACE(c.distance);
        PowerScene scene;
        const TablePtr run = Table::make();
        run->set("min_dist", 80.0);
        run->set("speed_factor", 2.0);
        run->set("animation", "walk");
        run->set("end_animation", "idle");
        scene.tpl("re_current")->extra.set("rally_run", Value(run));
        scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
        scene.ticks(15);
        const EntityPtr s = scene.made("re_current")[0];
        const double speed = s->motion->max_speed;
        const Vec2 to = pos_of(*s) + Vec2{c.distance, 0};
        s->nav_rally->pos->x = to.x;
        s->nav_rally->pos->y = to.y;
        s->nav_rally->new_ = true;
        scene.ticks(3);
        EXPECT_DOUBLE_EQ(s->motion->max_speed, c.runs ? 2 * speed : speed);
        scene.ticks_until([&] { return distance(pos_of(*s), to) < 1; }, 150);
        scene.ticks(12);
        EXPECT_DOUBLE_EQ(s->motion->max_speed, speed);
        EXPECT_LT(distance(pos_of(*s), to), 1);
    }
    PowerScene scene;
    SignalLog dodged(scene.stage.signals, "soldier-dodge");
    scene.launch("reinforcements", *scene.path_db.node_pos({1, 1, 30}));
    scene.ticks(15);
    const EntityPtr s = scene.made("re_current")[0];
    if (!s->dodge) s->dodge = Ref<Dodge>::make();
    s->dodge->active = true;
    scene.ticks(2);
    EXPECT_FALSE(s->dodge->active);
    EXPECT_EQ(dodged.calls.size(), 1u);
}

}  // namespace
}  // namespace zq::game

/*
 * Runs both modifiers in a small simulated world and compares the enemy before, during and after.
 * The fixture lays out three paths and registers the test templates; a test puts an enemy on a
 * node, queues a modifier on it and advances the world by ticks. Queue hooks act as soon as the
 * modifier is queued, while insertion and everything later need ticks, so many tests look at the
 * state both before and after a tick.
 */
#include "framework/behaviours/transforms.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/behaviours/decor_test_stage.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq {
namespace {

using decor_test::BehaviourStage;
using decor_test::Lane;
using decor_test::unit_on_node;

// Each template changes one or two fields of the real modifiers, so that a test depends on a
// single feature. Setting `max_times_applied` to an empty Value removes the limit the base
// template brings.
void transform_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    // Two teleport kinds that pick targets by a flag, 20 nodes back.
    c.t("test_teleport_back", "mod_teleport").set([](Entity& e) {
        e.modifier->vis_flags = F_MOD;
        e.extra.set("nodes_offset", -20);
        e.extra.set("max_times_applied", Value());
    });
    // Same settings under a second name, so two teleports on one enemy are not of the same
    // template.
    c.t("test_teleport_other", "test_teleport_back");
    // Picks every target (no flags), so its queue hook always claims.
    c.t("test_teleport_any", "mod_teleport").set([](Entity& e) { e.extra.set("nodes_offset", -20); });
    // Keeps the limit of the base template, like test_teleport_any, which the limit test relies
    // on.
    c.t("test_teleport_limited", "mod_teleport").set([](Entity& e) { e.extra.set("nodes_offset", 5); });
    c.t("test_teleport_jump", "mod_teleport").set([](Entity& e) {
        e.extra.set("jump_connection", true);
        e.extra.set("max_times_applied", Value());
    });
    c.t("test_form", "enemy");
    // Names and scales differ for each size, so a test can tell from the sprite which size was
    // chosen.
    c.t("test_fx_sized", "decal").set([](Entity& e) {
        sprite(e).size_names = std::vector<Name>{"fx_small", "fx_medium", "fx_large"};
        sprite(e).size_scales = std::vector<Vec2>{{1, 1}, {2, 2}, {3, 3}};
    });
    c.t("test_teleport_shown", "test_teleport_any").set([](Entity& e) {
        e.extra.set("fx_start", "test_fx_sized");
        e.extra.set("fx_end", "test_fx_sized");
        e.extra.set("delay_start", 0.2);
    });
    c.t("test_polymorph", "mod_polymorph").set([](Entity& e) {
        e.polymorph->custom_entity_names = Table::make_record({{"default", "test_form"}});
        e.polymorph->transfer_health_factor = 0.5;
        e.polymorph->transfer_gold_factor = 0.5;
        e.polymorph->transfer_speed_factor = 1.0;
        e.polymorph->transfer_lives_cost_factor = 1.0;
    });
    // Carries the type and factor that polymorph looks for; the tests lower `max_speed`
    // themselves.
    c.t("test_slow", "modifier").comps({"slow"}).set([](Entity& e) {
        e.modifier->type = Name(MOD_TYPE_SLOW);
        e.modifier->duration = 100.0;
    });
}

// A fresh world for each test. The paths run along positive x with 6 units between nodes, so node
// n of path 3 is at x = 100 + 6 (n - 1), y = 500.
class Transforms : public ::testing::Test {
protected:
    Transforms() : b({&register_transform_behaviours}, {&transform_test_templates}) {
        // Path 1 (50 nodes) continues into path 2 (50 nodes); path 3 stands alone.
        decor_test::load_paths(
            b, {Lane{{100, 300}, {6, 0}, 50}, Lane{{400, 300}, {6, 0}, 50}, Lane{{100, 500}, {6, 0}, 60}}, {{1, 2}});
        b.start();
    }

    // Queues without ticking: on return the queue hook has run and the claim can be checked, but
    // the modifier is not yet inserted.
    EntityPtr modifier_on(std::string_view name, const EntityPtr& target) {
        EntityPtr m = b.stage.db.create_entity(name);
        m->modifier->target_id = target->id;
        b.stage.sim.queue_insert_entity(m);
        return m;
    }
    EntityPtr enemy_on(int pi, int ni) {
        EntityPtr e = unit_on_node(b, "enemy", pi, ni);
        // The tick lets the enemy enter the world before a modifier is aimed at it.
        b.ticks(1);
        return e;
    }
    // Ticks until the unit is back in play with no teleport left.
    void finish(const std::string& name) {
        // Stops after 120 ticks at the latest, so a teleport that never ends shows up in the
        // checks that follow and does not hang the test.
        b.ticks_until([&] { return b.made(name).empty(); }, 120);
    }

    BehaviourStage b;
};

// The second teleport fails its filter against the bans of the first, and its insertion is then
// refused for want of a claim. Node 20 proves a single move of 20 nodes back from 40; two moves
// would have ended on node 10, the lower bound.
TEST_F(Transforms, TwoTeleportsQueuedInOneTickMoveTheEnemyOnce) {
    EntityPtr enemy = enemy_on(3, 40);
    behaviour_test::SignalLog applied{b.stage.signals, "mod-applied"};
    const std::uint32_t bans_before = enemy->vis->bans;
    EntityPtr first = modifier_on("test_teleport_back", enemy);
    EntityPtr second = modifier_on("test_teleport_other", enemy);
    EXPECT_EQ(enemy->vis->bans, F_ALL) << "the first claims the enemy at queue time";
    EXPECT_TRUE(second->extra.get("_pushed_bans").is_nil()) << "the second finds it claimed";
    b.ticks(1);
    EXPECT_TRUE(b.in_world(first));
    EXPECT_FALSE(b.in_world(second));
    finish("test_teleport_back");
    EXPECT_EQ(enemy->nav_path->ni, 20);
    EXPECT_EQ(enemy->vis->bans, bans_before);
    EXPECT_EQ(enemy->unit->stun_count, 0);
    EXPECT_FALSE(enemy->health->ignore_damage);
    // The claim row must be gone from the stack, not just cancelled out in the resulting bans.
    EXPECT_FALSE(BanStack(*enemy->vis).stacked());
    EXPECT_EQ(applied.calls, (std::vector<std::vector<Value>>{{Value(first->id), Value(enemy->id)}}))
        << "once, on arrival";
}

// Two ticks are enough for the departure effect to appear, while `delay_start` still holds back
// the hiding.
TEST_F(Transforms, EffectsAtDepartureAndArrivalTakeTheTargetsSize) {
    EntityPtr enemy = enemy_on(3, 40);
    enemy->unit->size = UNIT_SIZE_MEDIUM;
    enemy->unit->mod_offset = Vec2{0, 10};
    const Vec2 from = pos_of(*enemy);
    modifier_on("test_teleport_shown", enemy);
    b.ticks(2);
    std::vector<EntityPtr> fx = b.made("test_fx_sized");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0]->render->sprites[0]->name.str(), "fx_medium");
    EXPECT_EQ(fx[0]->render->sprites[0]->scale, (Vec2{2, 2}));
    EXPECT_EQ(pos_of(*fx[0]), from + Vec2(0, 10));
    EXPECT_FALSE(enemy->render->sprites[0]->hidden) << "still shown during delay_start";
    finish("test_teleport_shown");
    fx = b.made("test_fx_sized");
    ASSERT_EQ(fx.size(), 2u);
    EXPECT_EQ(fx[1]->render->sprites[0]->name.str(), "fx_medium");
    // The second effect is measured from the enemy's new position, which shows that it was placed
    // after the move.
    EXPECT_EQ(pos_of(*fx[1]), pos_of(*enemy) + Vec2(0, 10));
}

// Two equal claim rows lie on the stack here, and dropping the second teleport must pop one of
// them and leave the other for the first.
TEST_F(Transforms, TeleportRefusedByAdmissionLeavesTheBansAsTheyWere) {
    EntityPtr enemy = enemy_on(3, 40);
    modifier_on("test_teleport_any", enemy);
    b.ticks(1);
    EntityPtr again = modifier_on("test_teleport_any", enemy);
    EXPECT_FALSE(again->extra.get("_pushed_bans").is_nil()) << "no flags: it claims too";
    b.ticks(1);
    EXPECT_FALSE(b.in_world(again));
    EXPECT_TRUE(again->extra.get("_pushed_bans").is_nil()) << "its dequeue popped its row";
    finish("test_teleport_any");
    EXPECT_EQ(enemy->vis->bans, 0u);
    EXPECT_EQ(enemy->nav_path->ni, 20) << "moved once";
}

// The health bar is hidden beforehand to show that the return restores the earlier state and does
// not simply show the bar.
TEST_F(Transforms, DuringTheHoldTheEnemyIsOutOfPlay) {
    EntityPtr enemy = enemy_on(3, 40);
    enemy->health_bar->hidden = true;
    modifier_on("test_teleport_back", enemy);
    // By the third tick the teleport has hidden the enemy and is in its hold.
    b.ticks(3);
    EXPECT_TRUE(enemy->health->ignore_damage);
    EXPECT_TRUE(enemy->unit->is_stunned);
    EXPECT_FALSE(enemy->ui->can_click);
    EXPECT_TRUE(enemy->render->sprites[0]->hidden);
    EntityPtr d = b.stage.db.create_entity("damage");
    d->damage->value = 5;
    d->damage->target_id = enemy->id;
    // Put straight into the queue, past any targeting filter, so that `ignore_damage` alone must
    // stop it.
    b.store().damage_queue.push_back(d);
    b.ticks(1);
    EXPECT_EQ(enemy->health->hp, enemy->health->hp_max);
    finish("test_teleport_back");
    EXPECT_TRUE(enemy->health_bar->hidden) << "keeps the hidden state it had";
    EXPECT_TRUE(enemy->ui->can_click);
    EXPECT_FALSE(enemy->render->sprites[0]->hidden);
    EXPECT_FALSE(enemy->unit->is_stunned);
}

// Where an offset or a jump puts an enemy.
TEST_F(Transforms, ArrivalNodes) {
    // `prev` becomes the enemy's `prev_pis`, the paths it came from. Both limits follow from the
    // default `nodeslimit` of 10 on the 60 nodes of path 3: 55 + 20 = 75 is cut to 60 - 10 = 50,
    // and 5 - 20 = -15 is raised to 10.
    struct Case {
        const char* name;
        int pi, ni;
        double offset;
        std::vector<double> prev;
        int want_pi, want_ni;
    } cases[] = {
        {"backwards within the path", 3, 40, -20, {}, 3, 20},
        {"backwards past the start onto the path it came from", 2, 5, -20, {1}, 1, 50 - 15},
        {"forwards near the end stops nodeslimit before it", 3, 55, 20, {}, 3, 50},
        {"backwards past the start of a first path clamps", 3, 5, -20, {}, 3, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr enemy = enemy_on(c.pi, c.ni);
        enemy->nav_path->prev_pis = c.prev;
        // Built by hand, not through modifier_on, because the offset has to be set before the
        // modifier is queued.
        EntityPtr m = b.stage.db.create_entity("test_teleport_any");
        m->extra.set("nodes_offset", c.offset);
        m->modifier->target_id = enemy->id;
        b.stage.sim.queue_insert_entity(m);
        finish("test_teleport_any");
        EXPECT_EQ(enemy->nav_path->pi, c.want_pi);
        EXPECT_EQ(enemy->nav_path->ni, c.want_ni);
        // The position is checked as well as the node number, since the two are set in separate
        // steps.
        const Vec2 node = *b.path_db.node_pos(PathAddress{c.want_pi, 1, c.want_ni});
        EXPECT_NEAR(enemy->pos->x, node.x, 1e-9);
        EXPECT_NEAR(enemy->pos->y, node.y, 1e-9);
    }
}

TEST_F(Transforms, FixedDestinationTakesTheNearestValidNode) {
    EntityPtr enemy = enemy_on(1, 10);
    // Path 1 passes 20 units from the chosen point and would win if inactive paths were
    // considered.
    b.path_db.deactivate_path(1);
    EntityPtr m = b.stage.db.create_entity("test_teleport_any");
    // Nearest to path 1, which is inactive: path 3's node 18 is the nearest valid node.
    m->extra.set("custom_tp_destination", Table::make_record({{"pos", vec(200, 320)}}));
    m->modifier->target_id = enemy->id;
    b.stage.sim.queue_insert_entity(m);
    finish("test_teleport_any");
    EXPECT_EQ(enemy->nav_path->pi, 3);
    // Node 18 is at x = 202, 2 from the point's 200, while node 17 at 196 is 4 away. Path 2 is
    // active too, but it starts about 201 units from the point, against 180 for path 3.
    EXPECT_EQ(enemy->nav_path->ni, 18);
    EXPECT_NEAR(enemy->pos->x, 100 + 6 * 17, 1e-9);
    EXPECT_NEAR(enemy->pos->y, 500, 1e-9);
    EXPECT_NEAR(enemy->heading->angle, 0, 1e-9) << "faces along its new path";
}

// Path 1 leads into path 2, and path 3 leads nowhere, so the same template is accepted on one
// enemy and refused on the other.
TEST_F(Transforms, JumpConnectionNeedsAContinuation) {
    EntityPtr joined = enemy_on(1, 30);
    EntityPtr alone = enemy_on(3, 30);
    EntityPtr on_joined = modifier_on("test_teleport_jump", joined);
    EntityPtr on_alone = modifier_on("test_teleport_jump", alone);
    b.ticks(1);
    EXPECT_TRUE(b.in_world(on_joined));
    EXPECT_FALSE(b.in_world(on_alone));
    EXPECT_EQ(alone->vis->bans, 0u) << "the refusal popped its claim";
    EXPECT_EQ(alone->unit->stun_count, 0);
    finish("test_teleport_jump");
    EXPECT_EQ(joined->nav_path->pi, 2);
    // The path left behind is recorded, as a later backward teleport needs it.
    EXPECT_EQ(joined->nav_path->prev_pis, std::vector<double>{1});
}

// The two templates differ, yet the second is refused, because the count belongs to the enemy and
// not to a template. The first moves it from node 20 to 25, and it must stay there.
TEST_F(Transforms, ALimitedEnemyIsTeleportedOnceByAnyLimitedTemplate) {
    EntityPtr enemy = enemy_on(3, 20);
    modifier_on("test_teleport_limited", enemy);
    finish("test_teleport_limited");
    EXPECT_EQ(enemy->nav_path->ni, 25);
    EntityPtr other = modifier_on("test_teleport_any", enemy);  // also limited to 1
    b.ticks(2);
    EXPECT_FALSE(b.in_world(other));
    EXPECT_EQ(enemy->nav_path->ni, 25);
    // The refused teleport must not raise the count.
    EXPECT_EQ(enemy->enemy->counts.if_table()->get("mod_teleport").as_number(), 1);
    EXPECT_EQ(enemy->vis->bans, 0u);
}

TEST_F(Transforms, ATeleportCutShortPutsTheUnitBack) {
    EntityPtr enemy = enemy_on(3, 40);
    EntityPtr m = modifier_on("test_teleport_any", enemy);
    b.ticks(3);
    ASSERT_TRUE(enemy->render->sprites[0]->hidden);
    // Removes the modifier during its hold, so the coroutine never reaches the arrival and the
    // removal hooks alone have to undo the hiding, the stun, the shield and the claim.
    b.stage.sim.queue_remove_entity(m);
    b.ticks(1);
    EXPECT_FALSE(b.in_world(m));
    EXPECT_FALSE(enemy->render->sprites[0]->hidden);
    EXPECT_TRUE(enemy->ui->can_click);
    EXPECT_FALSE(enemy->health->ignore_damage);
    EXPECT_EQ(enemy->unit->stun_count, 0);
    EXPECT_EQ(enemy->vis->bans, 0u);
}

// The slows stay on the victim, so the form walks at the victim's own
// speed, a slow to 0 included.
TEST_F(Transforms, PolymorphDropsEverySlowFromTheSpeedItCarries) {
    // Several zeros and mixed orders are tried because a factor of 0 cannot be divided out of the
    // speed afterwards. With {0.5, 0, 0} on 40, the zeros must give back 20, and 20 / 0.5 is 40
    // again.
    const std::vector<std::vector<double>> cases = {{0.5}, {0}, {0, 0.5}, {0.5, 0, 0}};
    for (const std::vector<double>& slows : cases) {
        SCOPED_TRACE(::testing::PrintToString(slows));
        EntityPtr enemy = enemy_on(3, 30);
        enemy->motion->max_speed = 40;
        for (const double f : slows) {
            EntityPtr slow = modifier_on("test_slow", enemy);
            slow->slow->factor = f;
            // Lets several slows of the same template stay on one enemy.
            slow->modifier->allows_duplicates = true;
            // As mod_slow's insert does.
            modkit::apply_factor(enemy->motion->max_speed, enemy->motion->extra, "max_speed", f);
        }
        // Polymorph looks for modifiers that are on the target, so the slows must be in the world
        // before it is queued.
        b.ticks(2);
        // Forms from earlier rounds stay in the world, so the check is for one more than before,
        // and the newest is taken from the back.
        const std::size_t before = b.made("test_form").size();
        modifier_on("test_polymorph", enemy);
        b.ticks(1);
        const std::vector<EntityPtr> forms = b.made("test_form");
        ASSERT_EQ(forms.size(), before + 1);
        EXPECT_DOUBLE_EQ(forms.back()->motion->max_speed, 40);
    }
}

// The factors are 0.5 for health and gold and 1.0 for speed and lives, so 400 and 100 hit points
// become 200 and 50.
TEST_F(Transforms, PolymorphCarriesHealthGoldAndUnchangedSpeed) {
    EntityPtr enemy = enemy_on(3, 30);
    enemy->health->hp_max = 400;
    enemy->health->hp = 100;
    enemy->enemy->gold = 15;
    enemy->enemy->lives_cost = 2;
    enemy->motion->max_speed = 20;  // slowed from 40 by the slow below
    EntityPtr slow = modifier_on("test_slow", enemy);
    b.ticks(2);
    ASSERT_TRUE(b.in_world(slow));
    // Read before the kill, so that a reward for the victim would show as a difference.
    const double gold_before = b.store().player_gold;
    behaviour_test::SignalLog applied{b.stage.signals, "mod-applied"};
    EntityPtr m = modifier_on("test_polymorph", enemy);
    b.ticks(1);
    const std::vector<EntityPtr> forms = b.made("test_form");
    ASSERT_EQ(forms.size(), 1u);
    const EntityPtr form = forms[0];
    EXPECT_EQ(form->health->hp_max, 200);
    EXPECT_EQ(form->health->hp, 50);
    // 15 * 0.5 = 7.5, rounded down.
    EXPECT_EQ(form->enemy->gold, 7);
    EXPECT_EQ(form->enemy->lives_cost, 2);
    EXPECT_DOUBLE_EQ(form->motion->max_speed, 40);
    EXPECT_EQ(form->nav_path->ni, 30);
    EXPECT_FALSE(form->nav_path == enemy->nav_path) << "a copy, not the victim's record";
    // The checks on the form come first; these further ticks let the queued damage land, so the
    // victim's death and the unchanged player gold can be checked.
    b.ticks(2);
    EXPECT_EQ(applied.calls, (std::vector<std::vector<Value>>{{Value(m->id), Value(enemy->id)}}));
    EXPECT_TRUE(enemy->health->dead);
    EXPECT_EQ(enemy->enemy->gold, 0);
    EXPECT_EQ(b.store().player_gold, gold_before) << "the victim awards nothing";
    EXPECT_EQ(enemy->vis->bans, F_ALL);
    EXPECT_FALSE(b.in_world(m));
}

// The ban is tested before anything is changed, so a refused polymorph leaves the enemy alive and
// makes no form.
TEST_F(Transforms, PolymorphRefusedByItsBan) {
    EntityPtr enemy = enemy_on(3, 30);
    set_bans(*enemy->vis, F_POLYMORPH);
    modifier_on("test_polymorph", enemy);
    b.ticks(3);
    EXPECT_TRUE(b.made("test_form").empty());
    EXPECT_FALSE(enemy->health->dead);
}

}  // namespace
}  // namespace zq

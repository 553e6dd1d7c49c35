#include "game/enemies/cauldron.hpp"

#include <gtest/gtest.h>

#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

void potion_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_potion", "decal")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.extra.set("trail", "t_potion_trail");
            e.extra.set("speed", 200);
            e.extra.set("arc_height", 50);
            e.extra.set("attack_cooldown_factor", 0.5);
            e.extra.set("damage_factor", 2);
            e.extra.set("duration", 3);
            e.extra.set("scale", 1.3);
            e.extra.set("scale_duration", 0.5);
            e.extra.set("buff_fx", "t_potion_burst");
        })
        .main_script({"decal_stage_23_brewer_potion.update"});
    c.t("t_potion_trail", "particle_system");
    c.t("t_potion_burst", "decal");
    c.t("t_druid_tower", "scene_tower").set([](Entity& e) { e.extra.set("attack_cooldown", 2); });
}

EntityPtr throw_potion(EnemyScene& s, const EntityPtr& tower, Vec2 from) {
    EntityPtr p = s.b.spawn_at("t_potion", from);
    p->extra.set("_target_id", static_cast<double>(tower->id));
    return p;
}

TEST(CauldronPotion, BoostsTheTowerAfterItsArcAndSendsItsSignalOnceGrownAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&potion_templates}, tick);
        SignalLog fix(*s.store().services.signals, "get-your-fix-stage23");
        EntityPtr tower = s.unit_at("t_druid_tower", {500, 300});
        EntityPtr potion = throw_potion(s, tower, {300, 300});
        s.run(0.5);  // 200 units at 200 / s: half way, raised by the arc
        EXPECT_NEAR(potion->pos->x, 400, 8);
        EXPECT_GT(potion->pos->y, 340);
        EXPECT_EQ(s.b.made("t_potion_trail").size(), 1u);
        s.run(0.6);
        EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 2);
        EXPECT_DOUBLE_EQ(tower->extra.get("attack_cooldown").as_number(), 1);
        EXPECT_TRUE(fix.calls.empty());  // sent once the growth is over
        EXPECT_FALSE(s.b.made("t_potion_trail")[0]->particle_system->emit);
        s.run(0.5);
        EXPECT_EQ(fix.calls.size(), 1u);
        EXPECT_NEAR(tower->render->sprites[0]->scale->x, 1.3, 1e-9);
        s.run(3);
        EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1);
        EXPECT_DOUBLE_EQ(tower->extra.get("attack_cooldown").as_number(), 2);
        EXPECT_NEAR(tower->render->sprites[0]->scale->x, 1, 1e-9);
        EXPECT_FALSE(s.b.in_world(potion));
    }
}

TEST(CauldronPotion, OverlappingBoostsUndoToTheTowerAsItWas) {
    EnemyScene s({&potion_templates});
    EntityPtr tower = s.unit_at("t_druid_tower", {500, 300});
    throw_potion(s, tower, {300, 300});
    s.run(1);
    throw_potion(s, tower, {400, 300});
    s.run(1);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 4);
    s.run(6);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1);
    EXPECT_DOUBLE_EQ(tower->extra.get("attack_cooldown").as_number(), 2);
}

TEST(CauldronPotion, WithoutItsTowerItDoesNothing) {
    EnemyScene s({&potion_templates});
    SignalLog fix(*s.store().services.signals, "get-your-fix-stage23");
    EntityPtr potion = s.b.spawn_at("t_potion", {300, 300});
    potion->extra.set("_target_id", 999);
    s.run(0.2);
    EXPECT_FALSE(s.b.in_world(potion));
    EXPECT_TRUE(s.b.made("t_potion_trail").empty());
    EXPECT_TRUE(fix.calls.empty());
}

}  // namespace
}  // namespace zq::game

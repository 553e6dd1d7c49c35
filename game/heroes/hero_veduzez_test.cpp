// Veduzez's scenes on her templates, at 30 and 60 ticks a second: the
// volley's targets in turn, the wait in the stage's cinematic, the cat and
// the tree's blessing on it, and no levels ever.
#include "game/heroes/hero_veduzez.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_veduzez_enemy", 5000);
    Catalogue c(db, TemplateOptions{});
    // Stands in for the stage tree's blessing, which only these fields of.
    c.t("mod_stage_05_tree_buff", "modifier").set([](Entity& e) {
        e.modifier->duration = 100;
        e.extra.set("cat_hp_buff", 2);
        e.extra.set("cat_dmg_buff", 1.5);
    });
}

// `strict` takes `b`, so `b` must be declared, and thereby built, first. `before` alters the hero
// as she is placed, which lets a scene switch attacks off or hold her in the cinematic from the
// outset.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr hero;
    Scene(double tick, const std::function<void(Entity&)>& before) {
        b.start(tick);
        hero = hero_kit::place_stage_hero(b, "hero_stage_05_veduzez", {300, 420}, before);
    }
    EntityPtr enemy(double x) {
        EntityPtr e = b.db().create_entity("test_veduzez_enemy");
        e->pos->x = x;
        e->pos->y = 300;
        // Nodes are 6 units apart from x = 100 and numbered from 1, so x = 200 is node 17. It must
        // match the position for searches that go by the path.
        e->nav_path->ni = (x - 100) / 6 + 1;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Arrows of one template as they are made, in order.
    std::vector<EntityPtr> gather(std::string_view name, std::size_t count, int limit) {
        return hero_kit::gather_made(b, name, count, limit);
    }
};

class VeduzezScenes : public ::testing::TestWithParam<double> {};

// One enemy is not enough, so the first try only delays the volley. The second enemy completes the
// count, and three arrows over two targets must then go first, second, first.
TEST_P(VeduzezScenes, VolleyTakesItsTargetsInTurnAndWaitsLongerWithTooFew) {
    Scene s(GetParam(), [](Entity& v) {
        v.timed_attacks->list[0]->extra.set("shots", 3);
        v.timed_attacks->list[1]->disabled = true;
        v.ranged->attacks[0]->disabled = true;
    });
    EntityPtr first = s.enemy(200);
    s.b.ticks(3);
    Ref<Attack> volley = s.hero->timed_attacks->list[0];
    // This is the time until the volley is ready again. Three ticks are at most 0.1 s, so about
    // 1.4 s should be left of the 1.5, which explains the lower bound of 1.3.
    const double wait = volley->ts + *volley->cooldown - s.b.now();
    EXPECT_GT(wait, 1.3) << "one enemy is too few; asked again in 1.5 s, not every tick";
    EXPECT_LE(wait, 1.5 + 1e-6);
    EntityPtr second = s.enemy(420);
    const auto arrows = s.gather("arrow_stage_05_veduzez_volley", 3, 200);
    ASSERT_EQ(arrows.size(), 3u);
    std::vector<EntityId> aimed;
    for (const EntityPtr& a : arrows) aimed.push_back(a->bullet->target_id.value_or(0));
    EXPECT_EQ(aimed, (std::vector<EntityId>{first->id, second->id, first->id}));
}

TEST_P(VeduzezScenes, HeldByTheCinematicUntilReleasedThenNeverLevels) {
    Scene s(GetParam(), [](Entity& v) {
        // Clearing this field lets her entrance play, so the scene covers both the entrance and
        // the hold that follows it.
        v.extra.set("ignore_in_animation", Value());
        v.extra.set("in_cinematic", true);
    });
    s.enemy(200);
    s.enemy(420);
    s.b.ticks(60);
    EXPECT_TRUE(s.b.made("arrow_stage_05_veduzez_volley").empty()) << "she only idles while held";
    EXPECT_TRUE(s.hero->render->sprites[0]->flip_x);
    EXPECT_EQ(s.hero->render->sprites[0]->name, Name("idle"));
    s.hero->extra.set("in_cinematic", false);
    EXPECT_FALSE(s.gather("arrow_stage_05_veduzez_volley", 1, 60).empty()) << "both attacks ready once released";

    // The experience is far more than a level could cost, yet level and maximum health must stay
    // as they were.
    hero_gain_xp(s.b.store(), s.hero, 100000, "test");
    s.b.ticks(30);
    EXPECT_EQ(s.hero->hero->level, 1);
    EXPECT_EQ(s.hero->health->hp_max, 300);
}

TEST_P(VeduzezScenes, CatSummonedUnderTheBlessingIsStrongerAtFullHealth) {
    // With the volley disabled, the summon is the special attack left to run.
    Scene s(GetParam(), [](Entity& v) { v.timed_attacks->list[0]->disabled = true; });
    // The blessing is queued before the enemy that provokes the summon, so it is already in the
    // world when the cat is made.
    EntityPtr buff = s.b.db().create_entity("mod_stage_05_tree_buff");
    buff->modifier->target_id = s.hero->id;
    s.b.stage.sim.queue_insert_entity(buff);
    s.enemy(350);
    const auto cats = s.gather("soldier_stage_05_veduzez_cat", 1, 120);
    ASSERT_EQ(cats.size(), 1u);
    const EntityPtr& cat = cats[0];
    // The factor of 2 doubles a maximum of 150. Current health must match it, since a cat with
    // more maximum health but unscaled current health would appear wounded.
    EXPECT_EQ(cat->health->hp_max, 300);
    s.b.ticks(1);
    EXPECT_EQ(*cat->health->hp, 300);
    // The factor of 1.5 turns a range of 6 to 10 into 9 to 15.
    EXPECT_EQ(*cat->melee->attacks[0]->damage_min, 9);
    EXPECT_EQ(*cat->melee->attacks[0]->damage_max, 15);
}

INSTANTIATE_TEST_SUITE_P(TickRates, VeduzezScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game

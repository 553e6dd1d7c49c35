// Rizador's scenes, on her real templates and balance numbers, at 30 and 60
// ticks a second: her level-up and her dragon's, the ride beyond her
// transfer distance, the walk within it, and the death and return she and
// her dragon share.
#include "game/heroes/hero_rizador.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/animation.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_rizador_enemy", 5000);
}

struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr rizador;
    EntityPtr dragon;
    explicit Scene(double tick, double level = 1) {
        b.start(tick);
        rizador = hero_kit::place_hero(b, "hero_rizador", {200, 300}, [level](Entity& e) { e.hero->level = level; });
        dragon = b.made("decal_rizador_dragon").at(0);
    }
    double tick_length() const { return b.stage.store.tick_length; }
    void rally(Vec2 to) {
        rizador->nav_rally->pos->x = to.x;
        rizador->nav_rally->pos->y = to.y;
        rizador->nav_rally->new_ = true;
    }
    bool at(Vec2 p) const { return rizador->pos->x == p.x && rizador->pos->y == p.y; }
};

class RizadorScenes : public ::testing::TestWithParam<double> {};

TEST(RizadorLevelUp, TheHeroRoomsCallSetsHerShotAndLeavesTheDragonsAlone) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    b.start();
    const EntityPtr dragon_bolt = b.db().find_template("bolt_rizador_dragon");
    const Value before = dragon_bolt->bullet->damage_min;
    EntityPtr r = b.db().create_entity("hero_rizador");
    r->hero->level = 10;
    hero_level_up_for("hero_rizador")(r, b.store(), true);
    EXPECT_EQ(r->health->hp_max, 230);
    EXPECT_EQ(b.db().find_template("arrow_rizador")->bullet->damage_max.number_or(0), 31);
    EXPECT_EQ(dragon_bolt->bullet->damage_min, before) << "no dragon yet";
}

TEST_P(RizadorScenes, HerDragonShootsHerLevelsDamageFromItsFirstBolt) {
    Scene s(GetParam(), 5);
    const EntityPtr bolt = s.b.db().find_template("bolt_rizador_dragon");
    EXPECT_EQ(bolt->bullet->damage_min.number_or(0), 8);
    EXPECT_EQ(bolt->bullet->damage_max.number_or(0), 13);
    EXPECT_EQ(s.dragon->extra.get("id_rizador").number_or(0), static_cast<double>(s.rizador->id));
}

TEST_P(RizadorScenes, AFarRallyIsRiddenOnTheDragonAndANearOneWalked) {
    Scene s(GetParam());
    s.b.ticks(30);
    const Vec2 far{520, 300};
    s.rally(far);
    bool rode = false;
    s.b.ticks_until(
        [&] {
            rode = rode || s.rizador->pos == s.dragon->pos;
            return s.at(far) || (rode && s.rizador->pos != s.dragon->pos);
        },
        static_cast<int>(6 / s.tick_length()));
    EXPECT_TRUE(rode) << "she rode on the dragon's back, sharing its position";
    s.b.ticks_until([&] { return s.rizador->pos != s.dragon->pos; }, 200);
    EXPECT_NEAR(s.rizador->pos->x, far.x, 6) << "set down at her rally point";
    EXPECT_LT(s.b.now(), 1 + 320.0 / 70) << "faster than walking the way";
    EXPECT_FALSE(sprite_at(s.rizador, 1).hidden);
    EXPECT_EQ(sprite_at(s.rizador, 1).prefix, Name("hero_rizadorDef"));
    // Exactly the transfer distance away: a walk, no ride.
    s.b.ticks(60);
    const Vec2 near{s.rizador->pos->x - 160, s.rizador->pos->y};
    s.rally(near);
    bool mounted = false;
    s.b.ticks_until(
        [&] {
            mounted = mounted || s.rizador->pos == s.dragon->pos || !s.rizador->extra.get("mount_ts").is_nil();
            return s.at(near);
        },
        static_cast<int>(4 / s.tick_length()));
    EXPECT_TRUE(s.at(near));
    EXPECT_FALSE(mounted);
}

TEST_P(RizadorScenes, SheAndHerDragonDieAndComeBackTogether) {
    Scene s(GetParam());
    s.b.ticks(30);
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->target_id = s.rizador->id;
    d->damage->value = 1e6;
    queue_damage(s.b.store(), d);
    s.b.ticks_until([&] { return sprite_at(s.dragon, 1).hidden; }, static_cast<int>(10 / s.tick_length()));
    EXPECT_TRUE(s.rizador->health->dead);
    EXPECT_LT(distance(pos_of(*s.dragon), pos_of(*s.rizador)), 6) << "it landed by her body";
    EXPECT_TRUE(s.rizador->extra.get("trigger_death_animation").truthy());
    s.b.ticks_until([&] { return !s.rizador->health->dead; }, static_cast<int>(40 / s.tick_length()));
    s.b.ticks(3);
    EXPECT_FALSE(s.rizador->health->dead);
    EXPECT_FALSE(sprite_at(s.dragon, 1).hidden) << "the dragon is back with her";
}

INSTANTIATE_TEST_SUITE_P(TickLengths, RizadorScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game

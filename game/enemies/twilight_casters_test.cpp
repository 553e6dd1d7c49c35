#include "game/enemies/twilight_casters.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

void caster_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_avenger", "enemy")
        .comps({"timed_attacks", "melee"})
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 500;
            e.health->armor = 0.2;
            Ref<Attack> a = Ref<Attack>::make();
            a->cooldown = 6;
            a->max_range = 120;
            a->cast_time = 0.5;
            a->animation = Name("cast");
            a->mod = Name("t_last_service");
            a->extra.set("first_cooldown", 1);
            a->min_count = 2;
            a->extra.set("sound_time", 0.2);
            a->extra.set("excluded_templates", Value(Table::make({"t_avenger"})));
            e.timed_attacks->list = {a};
            e.extra.set("shield_extra_armor", 0.3);
        })
        .main_script({"enemy_basic.insert", "enemy_twilight_avenger.update"});
    c.t("t_last_service", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 4;
            e.extra.set("explode_range", 80);
            e.extra.set("explode_damage", 25);
            e.extra.set("explode_vis_bans", static_cast<double>(F_FLYING));
        })
        .main_script({"mod_track_target.update", "mod_twilight_avenger_last_service.remove"});
}

double hurt_of(const EntityPtr& e) {
    return e->health->hp_max - e->health->hp.value_or(e->health->hp_max);
}

TEST(TwilightAvenger, ShieldsWhileFreeMarksItsAlliesAndAMarkedAllyExplodesAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&caster_templates}, tick);
        EntityPtr avenger = s.enemy_at_node("t_avenger", 20);
        EntityPtr a1 = s.unit_at("scene_enemy", {avenger->pos->x + 30, avenger->pos->y});
        EntityPtr a2 = s.unit_at("scene_enemy", {avenger->pos->x + 60, avenger->pos->y});
        EntityPtr soldier = s.unit_at("scene_soldier", {avenger->pos->x + 90, avenger->pos->y});
        s.run(0.2);
        EXPECT_DOUBLE_EQ(avenger->health->armor, 0.5);
        s.run(1.5);
        ASSERT_EQ(s.b.made("t_last_service").size(), 2u);
        EXPECT_TRUE(free_field(*a1, "_last_service_marked").is_number());
        EXPECT_TRUE(free_field(*avenger, "_last_service_marked").is_nil());  // its own template is excluded
        a1->health->hp = 0;
        s.run(0.3);
        EXPECT_EQ(hurt_of(a2), 25);
        EXPECT_EQ(hurt_of(soldier), 25);
        EXPECT_EQ(hurt_of(avenger), 25);  // magical: its shield of armour does not help
        // Blocked, it drops its shield.
        EntityPtr blocker = s.unit_at("scene_soldier", {avenger->pos->x - 30, avenger->pos->y});
        block_enemy(s.store(), *blocker, *avenger);
        s.run(0.3);
        EXPECT_DOUBLE_EQ(avenger->health->armor, 0.2);
    }
}

TEST(TwilightAvenger, WithTooFewAlliesItCastsNothingAndAnAllyThatEndsAliveDoesNotExplode) {
    EnemyScene s({&caster_templates});
    EntityPtr avenger = s.enemy_at_node("t_avenger", 20);
    EntityPtr a1 = s.unit_at("scene_enemy", {avenger->pos->x + 30, avenger->pos->y});
    s.run(2);
    EXPECT_TRUE(s.b.made("t_last_service").empty());
    EntityPtr a2 = s.unit_at("scene_enemy", {avenger->pos->x + 60, avenger->pos->y});
    s.run(1);
    ASSERT_EQ(s.b.made("t_last_service").size(), 2u);
    s.run(4.5);  // the marks run out on living allies
    EXPECT_TRUE(s.b.made("t_last_service").empty());
    EXPECT_EQ(hurt_of(a1), 0);
    EXPECT_EQ(hurt_of(a2), 0);
    EXPECT_TRUE(free_field(*a1, "_last_service_marked").is_nil());
}

}  // namespace
}  // namespace zq::game

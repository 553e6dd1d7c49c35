#include "game/enemies/spider_hunters.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;

Value marker_keys(double v) {
    TablePtr keys = Table::make();
    keys->push(Value(Table::make({0, v})));
    return Value(keys);
}

void spider_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_stage_11_spider", "enemy")
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 60;
            e.extra.set("chance", 1);
            e.extra.set("eyes_t", "t_eyes");
        })
        .main_script({"enemy_stage_11_spider.insert", "enemy_mixed.update"});
    c.t("t_eyes", "decal")
        .comps({"main_script", "tween"})
        .set([](Entity& e) {
            e.tween->remove = false;
            e.tween->props = {Ref<TweenProp>::make()};
            e.extra.set("shadow_t", "t_shadow");
            e.extra.set("remove_keys", marker_keys(0));
            e.extra.set("insert_keys", marker_keys(255));
        })
        .main_script({"decal_stage_11_spider_eyes.update"});
    c.t("t_shadow", "aura").set([](Entity& e) { e.aura->radius = 50; });
    c.t("t_dropped", "enemy")
        .comps({"melee"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.extra.set("drop_anim", "drop");
        })
        .main_script({"enemy_basic.insert", "enemy_giant_spider_dropped.update"});
    c.t("t_leaper", "enemy")
        .comps({"melee", "timed_attacks", "bullet"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 30;
            e.bullet->flight_time = 0.6;
            e.bullet->g = -600;
            auto a = Ref<Attack>::make();
            a->cooldown = 3;
            a->extra.set("max_nodes_to_exit", 10);
            a->extra.set("min_nodes", 5);
            a->extra.set("max_nodes", 25);
            TablePtr anims = Table::make();
            for (const char* n : {"leap_start", "leap_up", "leap_down", "leap_end"}) anims->push(Value(n));
            a->extra.set("animations", Value(anims));
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_leaper_spider.update"});
    c.t("t_son", "enemy")
        .comps({"melee", "timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 0;
            auto a = Ref<Attack>::make();
            a->cooldown = 2;
            a->animation = Name("cocoon");
            a->extra.set("trap_time", 0.3);
            a->mod = Name("t_cocoon");
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_son_of_zedivodi.update"});
    c.t("t_cocoon", "modifier").set([](Entity& e) { e.modifier->duration = 3; });
}

TEST(Stage11Spider, CarriesEyesOnlyInTheEarlyWaveGroups) {
    for (double group : {3.0, 10.0}) {
        SCOPED_TRACE(group);
        EnemyScene s({&spider_templates});
        s.store().wave_group_number = group;
        s.enemy_at_node("t_stage_11_spider", 10);
        s.b.ticks(1);
        EXPECT_EQ(s.b.made("t_eyes").size(), group < 10 ? 1u : 0u);
    }
}

TEST(Stage11SpiderEyes, FadeOutOnceNearTheShadowAndInOnceBeyondIt) {
    EnemyScene s({&spider_templates});
    // The shadow's reach: 50 + 110 units along x around x = 400.
    s.unit_at("t_shadow", {400, 300});
    EntityPtr spider = s.enemy_at_node("t_stage_11_spider", 2);
    s.b.ticks(1);
    ASSERT_EQ(s.b.made("t_eyes").size(), 1u);
    EntityPtr eyes = s.b.made("t_eyes").front();
    int outs = 0;
    int ins = 0;
    double faded_at = 0;
    double shown_at = 0;
    double last_ts = -1;
    for (int t = 0; t < s.ticks_of(12) && s.b.in_world(spider); ++t) {
        s.b.ticks(1);
        const double ts = eyes->tween->ts.value_or(-1);
        if (ts == last_ts || eyes->tween->props.empty() || eyes->tween->props[0]->keys.empty()) continue;
        last_ts = ts;
        const double v = eyes->tween->props[0]->keys[0].if_table()->at(2).number_or(-1);
        if (v == 0) {
            ++outs;
            faded_at = spider->pos->x;
        }
        if (v == 255) {
            ++ins;
            shown_at = spider->pos->x;
        }
    }
    EXPECT_EQ(outs, 1);
    EXPECT_EQ(ins, 1);
    EXPECT_NEAR(faded_at, 400 - 160, 4);
    EXPECT_NEAR(shown_at, 400 + 160, 4);
}

TEST(DroppedGiantSpider, DropsFacingItsWay) {
    for (bool leftwards : {false, true}) {
        SCOPED_TRACE(leftwards);
        const behaviour_test::Lane lane = leftwards ? behaviour_test::Lane{{700, 300}, {-6, 0}, 100} : behaviour_test::Lane{};
        EnemyScene s({&spider_templates}, 1.0 / 30, {lane});
        EntityPtr spider = s.enemy_at_node("t_dropped", 10);
        EXPECT_EQ(spider->render->sprites[0]->name, Name("drop"));
        EXPECT_EQ(spider->render->sprites[0]->flip_x, leftwards);
    }
}

TEST(LeaperSpider, LeapsOnlyOntoAFreeSoldierAheadWithinItsWindowWhileFree) {
    struct Case {
        const char* name;
        int soldier_node;
        bool engaged;
        bool blocked;
        bool leaps;
    };
    const Case cases[] = {
        {"free soldier 15 nodes ahead", 35, false, false, true},
        {"soldier fighting another enemy", 35, true, false, false},
        {"soldier beyond the window", 60, false, false, false},
        {"soldier too near", 22, false, false, false},
        {"spider held by a blocker", 35, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnemyScene s({&spider_templates});
        EntityPtr spider = s.enemy_at_node("t_leaper", 20);
        spider->motion->max_speed = 0;
        EntityPtr soldier = s.unit_at("scene_soldier", *s.b.path_db.node_pos({1, 1, c.soldier_node}));
        EntityPtr other = s.enemy_at_node("scene_enemy", 80);
        if (c.engaged) soldier->soldier->target_id = other->id;
        if (c.blocked) {
            EntityPtr holder = s.unit_at("scene_soldier", where(*spider) + Vec2{10, 0});
            block_enemy(s.store(), *holder, *spider);
        }
        // Its first leap waits a full cooldown.
        s.run(2.5);
        EXPECT_FALSE(free_field(*spider, "_flying").truthy());
        bool flew = false;
        for (int t = 0; t < s.ticks_of(2.5); ++t) {
            s.b.ticks(1);
            flew = flew || free_field(*spider, "_flying").truthy();
        }
        EXPECT_EQ(flew, c.leaps);
        if (c.leaps) {
            // Beside the soldier, on the side it came from.
            EXPECT_NEAR(spider->pos->x, soldier->pos->x - spider->enemy->melee_slot.x, 10);
            EXPECT_GE(spider->nav_path->ni, c.soldier_node - 8);
        }
    }
}

TEST(SonOfZedivodi, CocoonsTheFirstBlockerThatCanBeHeldAndIsFreedOfIt) {
    EnemyScene s({&spider_templates});
    EntityPtr son = s.enemy_at_node("t_son", 30);
    EntityPtr immune = s.unit_at("scene_soldier", where(*son) + Vec2{10, 0});
    immune->unit->ignore_stun = true;
    EntityPtr plain = s.unit_at("scene_soldier", where(*son) + Vec2{12, 0});
    block_enemy(s.store(), *immune, *son);
    block_enemy(s.store(), *plain, *son);
    s.run(1.8);
    EXPECT_TRUE(s.b.made("t_cocoon").empty());
    s.run(1);
    const std::vector<EntityPtr> cocoons = s.b.made("t_cocoon");
    ASSERT_EQ(cocoons.size(), 1u);
    EXPECT_EQ(cocoons[0]->modifier->target_id, plain->id);
    const auto& blockers = son->enemy->blockers;
    EXPECT_EQ(std::find(blockers.begin(), blockers.end(), plain->id), blockers.end());
    EXPECT_NE(std::find(blockers.begin(), blockers.end(), immune->id), blockers.end());
}

}  // namespace
}  // namespace zq::game

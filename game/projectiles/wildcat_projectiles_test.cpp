// The wildcat's skill projectiles and ultimate: where the rain's arrows land,
// the blade's bounces and their damage, falling arrows without damage
// factors, the rain that misses the path, and panthers from alternate sides.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullets.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/projectiles/wildcat_projectiles.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

void wildcat_test_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("wc_test_blade", "bullet")
        .set([](Entity& e) {
            e.bullet->extra.set("fixed_speed", 600);
            e.bullet->damage_min = 10;
            e.bullet->damage_max = 30;
            e.extra.set("max_bounces", 3);
            e.extra.set("bounce_range", 120);
            e.extra.set("bounce_speed_mult", 1);
            e.extra.set("bounce_damage_mult", 1);
        })
        .main_script({"bullet_skill_a_wildcat.update"});
    c.t("wc_test_arrow", "bullet")
        .set([](Entity& e) {
            e.bullet->min_speed = 300;
            e.bullet->max_speed = 900;
            e.bullet->acceleration_factor = 0.1;
            e.bullet->damage_radius = 30;
            e.bullet->damage_min = 15;
            e.bullet->damage_max = 24;
            e.bullet->damage_factor = 3;  // never applied to falling arrows
        })
        .main_script({"bullet_skill_c_wildcat_arrows.insert", "bullet_skill_c_wildcat_arrows.update"});
    c.t("wc_test_rain", "bullet")
        .fresh_sprite(1)
        .set([](Entity& e) {
            e.bullet->flight_time = 1;
            e.extra.set("arrow_t", "wc_test_arrow");
            e.extra.set("arrow_count", 4);
            e.extra.set("nodes_between_arrows", 2);
            e.extra.set("default_pi", 1);
        })
        .main_script({"bullet_skill_c_wildcat.insert", "bullet_skill_c_wildcat.update"});
    c.t("wc_test_trail", "particle_system");
    c.t("wc_test_panther", "decal").comps({"main_script"}).set([](Entity& e) {
        e.extra.set("hit_time", 0.2);
        e.extra.set("damage_min", 100);
        e.extra.set("damage_max", 100);
    }).main_script({"decal_wildcat_ult_panther.update"});
    c.t("wc_test_target", "decal").comps({"main_script"}).main_script({"decal_wildcat_ult_target.update"});
    c.t("wc_test_controller", "decal").comps({"main_script"}).set([](Entity& e) {
        e.extra.set("strikes", 4);
        e.extra.set("wait_time", 0.3);
        e.extra.set("cast_time", 0.5);
        e.extra.set("decal_panther", "wc_test_panther");
        e.extra.set("decal_target", "wc_test_target");
    }).main_script({"controller_wildcat_ult.update"});
    c.t("wc_test_tower", "tower");
}

struct WildcatStage {
    BehaviourStage b{{&register_bullet_behaviours, &register_modifier_behaviours, &register_wildcat_projectile_behaviours},
                     {&wildcat_test_templates}};
    WildcatStage() { b.start(); }
    ~WildcatStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }

    EntityPtr enemy(Vec2 at, double hp = 100000) {
        EntityPtr e = b.db().create_entity("enemy");
        e->pos->x = at.x;
        e->pos->y = at.y;
        e->health->hp_max = hp;
        e->unit->hit_offset = {0, 0};
        e->nav_path->ni = std::round((at.x - 100) / 6) + 1;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // Damage records queued by entities of `sources`, by target, per tick.
    std::vector<std::pair<EntityId, double>> hits;
    void collect(const std::set<EntityId>& sources) {
        for (const EntityPtr& d : b.store().damage_queue)
            if (sources.count(d->damage->source_id.value_or(0))) hits.emplace_back(*d->damage->target_id, d->damage->value);
    }
};

TEST(WildcatArrows, StepsDropBehindAndAhead) {
    struct Case {
        int step;
        double k;
        int behind;
        std::optional<int> ahead;
    };
    for (const Case& c : {Case{1, 2, 20, std::nullopt}, Case{2, 2, 16, 26}, Case{3, 2, 14, 29},
                          Case{2, 0.5, 19, 23}, Case{3, 0.5, 19, 25}}) {
        SCOPED_TRACE(c.step);
        const ArrowStep s = wildcat_arrow_step(20, c.step, c.k);
        EXPECT_EQ(s.behind, c.behind);
        EXPECT_EQ(s.ahead, c.ahead);
    }
}

// Three bounces over two enemies: the blade goes back to the one hit before
// but never twice in a row onto the one it has just hit; with a bounce
// damage factor of 1 every hit deals the first hit's damage.
TEST(WildcatBlade, BouncesBackWithTheFirstHitsDamage) {
    WildcatStage s;
    const EntityPtr a = s.enemy({400, 300});
    const EntityPtr c = s.enemy({460, 300});
    s.b.ticks(1);
    EntityPtr blade = s.b.db().create_entity("wc_test_blade");
    blade->pos->x = 300;
    blade->pos->y = 300;
    blade->bullet->from = Vec2{300, 300};
    blade->bullet->to = pos_of(*a);
    blade->bullet->target_id = a->id;
    s.b.stage.sim.queue_insert_entity(blade);
    for (int n = 0; n < 200 && (n < 2 || s.b.in_world(blade)); ++n) {
        s.b.ticks(1);
        s.collect({blade->id});
    }
    ASSERT_EQ(s.hits.size(), 4u) << "the first hit and three bounces";
    const std::vector<EntityId> order{a->id, c->id, a->id, c->id};
    for (std::size_t i = 0; i < s.hits.size(); ++i) {
        EXPECT_EQ(s.hits[i].first, order[i]) << i;
        EXPECT_EQ(s.hits[i].second, s.hits[0].second) << i;
    }
}

// A target dead on the way: the blade still reaches the point, deals nothing
// there, and bounces on to the next enemy.
TEST(WildcatBlade, DeadTargetGetsNothingAndTheBladeBouncesOn) {
    WildcatStage s;
    const EntityPtr a = s.enemy({400, 300});
    const EntityPtr c = s.enemy({460, 300});
    s.b.ticks(1);
    EntityPtr blade = s.b.db().create_entity("wc_test_blade");
    blade->pos->x = 300;
    blade->pos->y = 300;
    blade->bullet->from = Vec2{300, 300};
    blade->bullet->to = pos_of(*a);
    blade->bullet->target_id = a->id;
    blade->extra.set("max_bounces", 1);
    s.b.stage.sim.queue_insert_entity(blade);
    s.b.ticks(2);
    a->health->dead = true;
    for (int n = 0; n < 200 && s.b.in_world(blade); ++n) {
        s.b.ticks(1);
        s.collect({blade->id});
    }
    ASSERT_EQ(s.hits.size(), 1u);
    EXPECT_EQ(s.hits[0].first, c->id);
}

// Arrows of a rain whose aim lies on the path: two on the first step, then
// up to two per step, each dealing its own damage range with no factor; an
// aim far from the path drops none.
TEST(WildcatRain, ArrowsFallAlongThePathOnlyNearIt) {
    for (const double aim_y : {300.0, 420.0}) {
        SCOPED_TRACE(aim_y);
        WildcatStage s;
        const EntityPtr foe = s.enemy({400, 300});
        s.b.ticks(1);
        EntityPtr rain = s.b.db().create_entity("wc_test_rain");
        rain->pos->x = 300;
        rain->pos->y = 250;
        rain->bullet->from = Vec2{300, 250};
        rain->bullet->to = Vec2{400, aim_y};
        rain->bullet->target_id = foe->id;
        s.b.stage.sim.queue_insert_entity(rain);
        std::set<EntityId> arrows;
        for (int n = 0; n < 200; ++n) {
            s.b.ticks(1);
            for (const EntityPtr& e : s.b.made("wc_test_arrow")) arrows.insert(e->id);
            s.collect(arrows);
        }
        EXPECT_FALSE(s.b.in_world(rain));
        if (aim_y > 400) {
            EXPECT_TRUE(arrows.empty());
            continue;
        }
        EXPECT_GE(arrows.size(), 4u);
        EXPECT_LE(arrows.size(), 8u);
        ASSERT_FALSE(s.hits.empty()) << "the arrows by the aim point hurt the enemy there";
        for (const auto& [target, value] : s.hits) {
            EXPECT_GE(value, 15);
            EXPECT_LE(value, 24) << "no damage factor";
        }
    }
}

// A rain shot with a trail has it follow the shot and takes it away at its
// end; the trail stops emitting while the shot is hidden near its ends.
TEST(WildcatRain, TrailFollowsTheShotAndGoesWithIt) {
    WildcatStage s;
    const EntityPtr foe = s.enemy({400, 300});
    s.b.ticks(1);
    EntityPtr rain = s.b.db().create_entity("wc_test_rain");
    rain->pos->x = 300;
    rain->pos->y = 250;
    rain->bullet->from = Vec2{300, 250};
    rain->bullet->to = Vec2{400, 300};
    rain->bullet->particles_name = Name("wc_test_trail");
    rain->bullet->hide_radius = 60;
    s.b.stage.sim.queue_insert_entity(rain);
    s.b.ticks(2);
    const std::vector<EntityPtr> trails = s.b.made("wc_test_trail");
    ASSERT_EQ(trails.size(), 1u);
    EXPECT_EQ(trails[0]->particle_system->track_id, rain->id);
    std::vector<bool> emits;
    for (int n = 0; n < 200 && s.b.in_world(rain); ++n) {
        emits.push_back(trails[0]->particle_system->emit);
        s.b.ticks(1);
    }
    std::string seen;
    for (bool e : emits) seen += e ? '1' : '0';
    EXPECT_NE(seen.find("01"), std::string::npos) << "off next to its launch point, then on: " << seen;
    s.b.ticks(1);
    EXPECT_FALSE(s.b.in_world(trails[0]));
}

// Panthers take turns from the left (unflipped) and the right (flipped),
// each dealing its damage times the tower's factor; an enemy dead during
// the cast gets none.
TEST(WildcatUltimate, PanthersAlternateSidesWithTheTowersFactor) {
    for (const bool dies_in_cast : {false, true}) {
        SCOPED_TRACE(dies_in_cast);
        WildcatStage s;
        const EntityPtr foe = s.enemy({400, 300});
        const EntityPtr tower = s.b.spawn_at("wc_test_tower", {300, 200});
        tower->tower->damage_factor = 1.5;
        const EntityPtr ctl = s.b.spawn_at("wc_test_controller", {300, 212});
        s.b.ticks(2);
        ctl->extra.set("info_tower", static_cast<double>(tower->id));
        ctl->extra.set("enemy", static_cast<double>(foe->id));
        ctl->extra.set("cast_ult", true);
        s.b.ticks(3);
        if (dies_in_cast) foe->health->dead = true;
        std::set<EntityId> panthers;
        std::vector<std::pair<double, bool>> sides;  // (x, flipped) in the order they came
        for (int n = 0; n < 120; ++n) {
            s.b.ticks(1);
            for (const EntityPtr& p : s.b.made("wc_test_panther")) {
                if (panthers.insert(p->id).second) sides.emplace_back(pos_of(*p).x, sprite_at(p, 1).flip_x);
            }
            s.collect({ctl->id});  // the panthers strike in the controller's name
        }
        EXPECT_FALSE(ctl->extra.get("cast_ult").truthy());
        EXPECT_TRUE(s.b.in_world(ctl)) << "the controller lives until its tower removes it";
        if (dies_in_cast) {
            EXPECT_TRUE(panthers.empty());
            continue;
        }
        ASSERT_EQ(panthers.size(), 4u);
        for (std::size_t i = 0; i < sides.size(); ++i) {
            const bool right = i % 2 == 1;
            EXPECT_EQ(sides[i].second, right) << i;
            EXPECT_EQ(sides[i].first, right ? 438 : 362) << i;
        }
        ASSERT_EQ(s.hits.size(), 4u);
        for (const auto& [target, value] : s.hits) {
            EXPECT_EQ(target, foe->id);
            EXPECT_EQ(value, 150);
        }
    }
}

}  // namespace
}  // namespace zq::game

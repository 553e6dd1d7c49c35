// The first update's starts: a hunter shot flies as two projectiles with arcs
// of their own, a shot at a gone target leaves none, every second floor mark
// is shifted, and a mirrored hunter tower mirrors its soldiers' door.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullets.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/templates/template_files.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/projectiles/update1_projectiles.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// Handed to the stage after register_bullet_behaviours. The update1 starts end in the arrow start
// or the barrack start, so the arrow and barrack records are registered beside them.
void update1_records(EntityDb& db) {
    register_game_arrow_behaviours(db);
    register_barrack_behaviours(db);
    register_update1_projectile_behaviours(db);
}

// The game's own file of the first update's projectiles, with the real
// balance table.
void update1_templates(EntityDb& db) {
    // The shared pointer keeps the balance table alive while the lambda reads it by reference. A
    // path that the table lacks gives nullopt, not an empty value.
    const std::shared_ptr<const BalanceRead> balance = shared_balance_file("data/balance/balance.btbl");
    const std::filesystem::path files[] = {"data/templates/towers/update1_projectiles.tbl"};
    register_template_files(db, files, [&balance](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(*balance->root, path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    });
}

// The hunter outpost's start, on a stand-in of the tower that later work
// brings: a barrack tower with a door offset.
void hunter_outpost_stand_in(EntityDb& db) {
    // The offset (12, -8) set here is the one MirroredTowerMirrorsItsDoor expects back, with 12 or
    // -12 in x.
    Catalogue c(db, TemplateOptions{});
    c.t("tower_update1_hunter_outpost", "tower")
        .comps({"barrack"})
        .set([](Entity& e) { e.barrack->extra.set("respawn_offset", vec(12, -8)); })
        .main_script({"tower_update1_hunter_outpost.insert"});
}

// Each instance registers everything anew, which puts the floor marks' shared count back to 0, so
// a test does not depend on how many marks another one spawned.
struct Update1Stage {
    BehaviourStage b{{&register_bullet_behaviours, &update1_records},
                     {&register_game_projectile_templates, &update1_templates, &hunter_outpost_stand_in}};
    Update1Stage() { b.start(); }
    // Runs when the test's stage goes out of scope, so an error logged at any tick fails the test
    // even if its own checks pass.
    ~Update1Stage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }
    // The template's arc height and spin, before a shot varies them.
    double height() { return b.db().find_template("celtic_tower_projectile")->bullet->extra.get("fixed_height").as_number(); }
    double spin() { return *b.db().find_template("celtic_tower_projectile")->bullet->rotation_speed; }

    // The enemy is only queued here. Tests tick once before they shoot, so that the shot's start
    // can find its target in the world.
    EntityPtr enemy(Vec2 at) {
        EntityPtr e = b.db().create_entity("enemy");
        e->pos->x = at.x;
        e->pos->y = at.y;
        e->health->hp_max = 1000;
        b.stage.sim.queue_insert_entity(e);
        return e;
    }
    // The aim point comes from `target` and the id from `target_id`, so a test can aim at a real
    // place with an id that no entity has. Level and damage factor are set so that a twin can be
    // checked for the same values.
    EntityPtr shot(std::string_view name, Vec2 from, const EntityPtr& target, EntityId target_id) {
        EntityPtr s = b.db().create_entity(name);
        s->pos->x = from.x;
        s->pos->y = from.y;
        s->bullet->from = from;
        s->bullet->to = pos_of(*target);
        s->bullet->target_id = target_id;
        s->bullet->level = 2;
        s->bullet->damage_factor = 1.5;
        b.stage.sim.queue_insert_entity(s);
        return s;
    }
};

TEST(Update1Arc, ArcAndSpinFactorsSpanTheirRanges) {
    struct Case {
        double r1, r2, height, spin;
    };
    // The reals 0, 0.5 and just under 1 reach the low end, the middle and the high end: a height
    // of 100 becomes 60, 100 and about 140, a spin of 10 becomes 8, 10 and about 12.
    for (const Case& c : {Case{0, 0, 0.6, 0.8}, Case{0.5, 0.5, 1.0, 1.0}, Case{0.999999, 0.999999, 1.4, 1.2}}) {
        SCOPED_TRACE(c.r1);
        Bullet b;
        b.g = -900;
        b.extra.set("fixed_height", 100);
        b.rotation_speed = 10;
        randomize_arc_and_spin(b, c.r1, c.r2);
        EXPECT_NEAR(b.extra.get("fixed_height").as_number(), 100 * c.height, 1e-3);
        EXPECT_NEAR(*b.rotation_speed, 10 * c.spin, 1e-3);
    }
}

TEST(Update1Shots, HunterShotFliesAsTwoProjectilesAndTheHerosAsOne) {
    Update1Stage s;
    const EntityPtr foe = s.enemy({400, 300});
    s.b.ticks(1);
    const EntityPtr first = s.shot("celtic_tower_projectile", {300, 250}, foe, foe->id);
    // The twin is queued by the first projectile's start, so it needs time to enter after the
    // first one has.
    s.b.ticks(2);
    const std::vector<EntityPtr> shots = s.b.made("celtic_tower_projectile");
    ASSERT_EQ(shots.size(), 2u) << "the twin makes no twin of its own";
    // The order of the list is not relied on: the twin is whichever of the two is not the
    // projectile queued by the test.
    const EntityPtr twin = shots[0] == first ? shots[1] : shots[0];
    EXPECT_TRUE(twin->extra.get("_is_twin").truthy());
    EXPECT_FALSE(first->extra.get("_is_twin").truthy());
    EXPECT_EQ(twin->bullet->to, first->bullet->to);
    EXPECT_EQ(twin->bullet->target_id, foe->id);
    EXPECT_EQ(twin->bullet->level, 2);
    EXPECT_EQ(twin->bullet->damage_factor, 1.5);
    for (const EntityPtr& p : shots) {
        const double h = p->bullet->extra.get("fixed_height").as_number();
        // The reals are drawn from [0, 1), so the lower bound can be met exactly while the upper
        // one cannot.
        EXPECT_GE(h, 0.6 * s.height());
        EXPECT_LT(h, 1.4 * s.height());
        // The arrow start turns the spin toward the flight's side.
        EXPECT_GE(std::abs(*p->bullet->rotation_speed), 0.8 * s.spin());
        EXPECT_LT(std::abs(*p->bullet->rotation_speed), 1.2 * s.spin());
        // The time is checked against each projectile's own height, which fails if the height is
        // varied after the flight time was worked out. A missing time reads as -1 and fails too.
        EXPECT_NEAR(p->bullet->flight_time.value_or(-1), fixed_height_flight_time(h, p->bullet->g), 1e-9) << "a higher arc flies longer";
    }
    EXPECT_NE(first->bullet->extra.get("fixed_height").as_number(), twin->bullet->extra.get("fixed_height").as_number());

    s.shot("hero_raduz_projectile", {300, 250}, foe, foe->id);
    s.b.ticks(2);
    EXPECT_EQ(s.b.made("hero_raduz_projectile").size(), 1u);
    // Still the two from the first shot, so the hero's projectile has queued no hunter projectile
    // either.
    EXPECT_EQ(s.b.made("celtic_tower_projectile").size(), 2u);
}

// On the game's templates both projectiles of a shot fly their arcs: at a
// target that stays they hit it and leave the hit effect, at one that
// stepped away they come down as floor marks, one of them moved aside.
TEST(Update1Shots, BothProjectilesOfAShotLandAsHitsOrFloorMarks) {
    for (const bool stays : {true, false}) {
        SCOPED_TRACE(stays);
        Update1Stage s;
        const EntityPtr foe = s.enemy({400, 300});
        s.b.ticks(1);
        s.shot("celtic_tower_projectile", {300, 250}, foe, foe->id);
        s.b.ticks(1);
        // The shot is already in flight toward the old spot at x 400, so moving the enemy 300 to
        // the right makes both projectiles miss.
        if (!stays) foe->pos->x = 700;
        std::vector<EntityPtr> hits;
        std::vector<EntityPtr> marks;
        // Effects are gathered on every tick, since one may be gone again before the last tick;
        // the search by pointer counts each of them once.
        for (int n = 0; n < 90; ++n) {
            s.b.ticks(1);
            for (const EntityPtr& e : s.b.made("fx_celtic_tower_projectile_hit")) {
                if (std::find(hits.begin(), hits.end(), e) == hits.end()) hits.push_back(e);
            }
            for (const EntityPtr& e : s.b.made("fx_celtic_tower_projectile_hit_floor")) {
                if (std::find(marks.begin(), marks.end(), e) == marks.end()) marks.push_back(e);
            }
        }
        EXPECT_TRUE(s.b.made("celtic_tower_projectile").empty()) << "both have landed";
        EXPECT_EQ(hits.size(), stays ? 2u : 0u);
        ASSERT_EQ(marks.size(), stays ? 0u : 2u);
        if (!stays) {
            EXPECT_EQ(pos_of(*marks[1]), (pos_of(*marks[0]) + Vec2{-5, 5}));
        }
    }
}

TEST(Update1Shots, ShotAtAGoneTargetLeavesNeitherProjectile) {
    Update1Stage s;
    const EntityPtr foe = s.enemy({400, 300});
    s.b.ticks(1);
    // The id 987654 belongs to no entity, while the aim point is still the enemy's place, so it is
    // the missing target alone that makes the start refuse.
    const EntityPtr first = s.shot("celtic_tower_projectile", {300, 250}, foe, 987654);
    s.b.ticks(3);
    EXPECT_FALSE(s.b.in_world(first));
    EXPECT_EQ(s.b.made("celtic_tower_projectile").size(), 0u) << "the twin is refused by its own start";
}

TEST(Update1Shots, EverySecondFloorMarkIsShifted) {
    Update1Stage s;
    std::vector<EntityPtr> marks;
    for (int i = 0; i < 5; ++i) marks.push_back(s.b.spawn_at("fx_celtic_tower_projectile_hit_floor", {200, 200}));
    s.b.ticks(1);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        SCOPED_TRACE(i);
        // Indexes count from 0, so the second and fourth marks (1 and 3) move from (200, 200) to
        // (195, 205), and the first, third and fifth stay.
        const bool shifted = i % 2 == 1;
        EXPECT_EQ(pos_of(*marks[i]), shifted ? (Vec2{195, 205}) : (Vec2{200, 200}));
    }
}

TEST(Update1Tower, MirroredTowerMirrorsItsDoor) {
    for (const bool flipped : {false, true}) {
        SCOPED_TRACE(flipped);
        Update1Stage s;
        EntityPtr t = s.b.db().create_entity("tower_update1_hunter_outpost");
        t->pos->x = 300;
        t->pos->y = 250;
        // The flip has to be set before the tower is queued, because its start reads it once to
        // decide on mirroring.
        sprite_at(t, 1).flip_x = flipped;
        t->tower->default_rally_pos = Ref<Pos>::make();
        t->tower->default_rally_pos->x = 310;
        t->tower->default_rally_pos->y = 320;
        s.b.stage.sim.queue_insert_entity(t);
        s.b.ticks(2);
        ASSERT_TRUE(s.b.in_world(t));
        const Table& offset = *t->barrack->extra.get("respawn_offset").as_table();
        // Only x changes sign; the door stays 8 below the tower on either side.
        EXPECT_EQ(offset.get("x").as_number(), flipped ? -12 : 12);
        EXPECT_EQ(offset.get("y").as_number(), -8);
        ASSERT_TRUE(t->barrack->rally_pos);
        // The rally point shows that the barrack start still ran after the offset was handled.
        EXPECT_EQ(t->barrack->rally_pos->y, 320);
    }
}

}  // namespace
}  // namespace zq::game

// The culverine tower on a test stage with every record of the game: its
// templates against the balance table, the barrel's quadrants, a level-1
// cannon's shot and rest, the reload window that gates the level-4 skills,
// the ultimate after its count of shots, the magic armour breaker, what its
// removal takes with it, and damage per second by level.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/culverine_tower.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;

void register_culverine_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("culverine_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
}

class CulverineStage : public tower_kit::TowerKitStage {
public:
    // Off until its routines' keys are in the animation tables.
    CulverineStage() : TowerKitStage(&register_culverine_targets, "culverine_test_enemy") {}
    // The times at which entities of each name first appear, over `n` ticks.
    std::map<std::string, std::vector<double>> births(const std::vector<std::string>& names, int n) {
        std::map<std::string, std::vector<double>> out;
        std::map<EntityId, bool> seen;
        for (; n > 0; --n) {
            ticks(1);
            for (const std::string& name : names) {
                for (const EntityPtr& e : made(name)) {
                    if (seen.emplace(e->id, true).second) out[name].push_back(now());
                }
            }
        }
        return out;
    }
};

TEST(CulverineTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    CulverineStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_culverine_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.culverine.price" + i));
        EXPECT_EQ(t->attacks->range, kit_balance("towers.culverine.basic_attack.range" + i));
        const EntityPtr shot = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(shot);
        EXPECT_EQ(shot->bullet->damage_max, Value(kit_balance("towers.culverine.basic_attack.damage_max" + i)));
        // The info record reports the shot record's damage type.
        const TablePtr info = tower_culverine_get_info(t, b.store());
        EXPECT_EQ(info->get("damage_type"), Value(kit_balance("towers.culverine.basic_attack.damage_type")));
    }
}

TEST(CulverineRules, QuadrantAndFlipByAimAngle) {
    const TablePtr bounds = Table::make({0, 45, 90, 135, 180});
    struct Case {
        Vec2 point;
        int quadrant;
        bool flip;
    };
    const Case cases[] = {
        {{0, 100}, 1, true},     // straight up: angle 0, flipped
        {{0, -100}, 4, false},   // straight below: 180, not flipped
        {{100, 60}, 2, false},   // right and up
        {{100, -60}, 3, false},  // right and down
        {{-100, -60}, 3, true},  // left and down
        {{-30, 100}, 1, true},
        {{100, 100}, 2, false},  // 45 belongs to the quadrant it opens
    };
    for (const Case& c : cases) {
        const auto [q, flip] = culverine_quadrant({0, 0}, c.point, bounds.get());
        EXPECT_EQ(q, c.quadrant) << c.point.x << "," << c.point.y;
        EXPECT_EQ(flip, c.flip) << c.point.x << "," << c.point.y;
    }
}

// A level-1 culverine fires at once at the first enemy, then rests its
// time plus 4 frames and waits its cooldown less the reload animation's
// time before it is loaded again; it never uses a skill.
TEST(CulverineScene, LevelOneShootsRestsAndReloads) {
    CulverineStage b;
    b.start();
    b.spawn_at("tower_culverine_lvl1", {300, 250});
    b.ticks(b.secs(1));
    b.enemy_at(40);
    const double t0 = b.now();
    const auto seen = b.births({"bullet_culverine_lvl1", "bullet_culverine_skill_a_lvl1", "aura_culverine_ultimate"},
                               b.secs(12));
    ASSERT_GE(seen.at("bullet_culverine_lvl1").size(), 3u);
    const std::vector<double>& shots = seen.at("bullet_culverine_lvl1");
    EXPECT_LE(shots[0] - t0, 0.3 + 3 * b.store().tick_length) << "no delay on spawn: the shot waits only its load";
    const double least = kit_balance("towers.culverine.basic_attack.time_to_rest") + 4.0 / 30 +
                         kit_balance("towers.culverine.basic_attack.cooldown") -
                         kit_balance("towers.culverine.basic_attack.animation_duration");
    for (std::size_t k = 1; k < shots.size(); ++k) EXPECT_GE(shots[k] - shots[k - 1], least - 1e-6);
    EXPECT_EQ(seen.count("bullet_culverine_skill_a_lvl1"), 0u);
    EXPECT_EQ(seen.count("aura_culverine_ultimate"), 0u);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// The gunner shows only while the barrel points into the third quadrant.
TEST(CulverineScene, GunnerShowsOnlyForTheThirdQuadrant) {
    // The enemy at (334, 300): up and right of a tower below the path is
    // the second quadrant, down and right of one above it the third.
    for (const double tower_y : {270.0, 330.0}) {
        SCOPED_TRACE(tower_y);
        CulverineStage b;
        b.start();
        b.enemy_at(40);
        const EntityPtr t = b.spawn_at("tower_culverine_lvl1", {250, tower_y});
        b.ticks(2);
        EXPECT_EQ(t->render->sprites[4]->hidden, tower_y == 270.0);
    }
}

// After a shell or an ultimate the gunner shows and plays "shoot" whatever
// the quadrant (here the second, where the barrel alone would show).
TEST(CulverineScene, GunnerShootsAfterAShellOrAnUltimateInAnyQuadrant) {
    for (const bool ultimate : {false, true}) {
        SCOPED_TRACE(ultimate ? "ultimate" : "shell");
        CulverineStage b;
        b.start();
        for (int ni : {40, 38, 36}) b.enemy_at(ni);
        EntityPtr t = b.db().create_entity("tower_culverine_lvl4");
        if (ultimate) {
            tower_power(*t, "ultimate")->set("active", true);
            t->timed_attacks->list[2]->extra.set("attacks_to_trigger", 1);
        }
        t->pos->x = 250;
        t->pos->y = 270;
        b.stage.sim.queue_insert_entity(t);
        b.ticks(1);
        if (!ultimate) b.buy(t, "skill_a");
        const std::string after = ultimate ? "aura_culverine_ultimate" : "bullet_culverine_skill_a_lvl1";
        b.ticks_until([&] { return !b.made(after).empty(); }, b.secs(30));
        const Sprite& gunner = *t->render->sprites[4];
        const int shown = b.ticks_until([&] { return !gunner.hidden && gunner.name.view() == "shoot"; }, b.secs(4));
        EXPECT_LT(shown, b.secs(4));
    }
}

// The shell fires only in the window after a cannon shot: never while a
// shot is loaded, so each shell follows a shot and comes before the next.
TEST(CulverineScene, ReloadGatesTheShell) {
    CulverineStage b;
    b.start();
    for (int ni : {40, 38, 36, 34}) b.enemy_at(ni);
    const EntityPtr t = b.spawn_at("tower_culverine_lvl4", {300, 250});
    b.ticks(1);
    b.buy(t, "skill_a");
    const auto seen = b.births({"bullet_culverine_lvl4", "bullet_culverine_skill_a_lvl1"}, b.secs(30));
    ASSERT_TRUE(seen.count("bullet_culverine_skill_a_lvl1"));
    const std::vector<double>& shots = seen.at("bullet_culverine_lvl4");
    for (double shell : seen.at("bullet_culverine_skill_a_lvl1")) {
        const auto after = std::upper_bound(shots.begin(), shots.end(), shell);
        ASSERT_NE(after, shots.begin()) << "a shell before any cannon shot";
        if (after != shots.end()) {
            EXPECT_GE(*after - shell, kit_balance("towers.culverine.basic_attack.cooldown") -
                                          kit_balance("towers.culverine.basic_attack.animation_duration") - 1e-6)
                << "the cannon fired again before its reload";
        }
    }
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// The ultimate explodes after its count of shots, and the count restarts.
TEST(CulverineScene, UltimateFollowsItsCountOfShots) {
    CulverineStage b;
    b.start();
    for (int ni : {40, 36}) b.enemy_at(ni);
    EntityPtr t = b.db().create_entity("tower_culverine_lvl4");
    tower_power(*t, "ultimate")->set("active", true);
    t->timed_attacks->list[2]->extra.set("attacks_to_trigger", 3);
    t->pos->x = 300;
    t->pos->y = 250;
    b.stage.sim.queue_insert_entity(t);
    behaviour_test::SignalLog used(*b.store().services.signals, "tower-ultimate-used");
    const auto seen = b.births({"bullet_culverine_lvl4", "aura_culverine_ultimate", "decal_culverine_ultimate_small"},
                               b.secs(40));
    ASSERT_TRUE(seen.count("aura_culverine_ultimate"));
    const std::vector<double>& shots = seen.at("bullet_culverine_lvl4");
    const std::vector<double>& booms = seen.at("aura_culverine_ultimate");
    const auto before = [&](double at) { return std::lower_bound(shots.begin(), shots.end(), at) - shots.begin(); };
    EXPECT_EQ(before(booms[0]), 3);
    if (booms.size() > 1) {
        EXPECT_EQ(before(booms[1]) - before(booms[0]), 3);
    }
    EXPECT_EQ(used.calls.size(), booms.size());
    // The tower stands off the path: the explosions above it find no path.
    const std::size_t small = seen.count("decal_culverine_ultimate_small") ? seen.at("decal_culverine_ultimate_small").size() : 0;
    EXPECT_LT(small, 8 * booms.size());
}

// The breaker takes its share of the armour it finds and gives exactly that
// back; a magic-immune or dead target refuses it.
TEST(CulverineArmorBreaker, TakesItsShareAndGivesItBack) {
    CulverineStage b;
    b.start();
    const EntityPtr e = b.enemy_at(40);
    e->health->magic_armor = 0.6;
    b.ticks(1);
    const auto breaker = [&](const EntityPtr& target) {
        EntityPtr m = b.spawn_at("mod_bullet_culverine_skill_a", pos_of(*target));
        m->modifier->target_id = target->id;
        m->modifier->duration = 100;
        m->modifier->allows_duplicates = true;
        return m;
    };
    const EntityPtr first = breaker(e);
    b.ticks(1);
    EXPECT_NEAR(e->health->magic_armor, 0.3, 1e-9);
    const EntityPtr second = breaker(e);
    b.ticks(1);
    EXPECT_NEAR(e->health->magic_armor, 0.15, 1e-9);
    b.stage.sim.queue_remove_entity(second);
    b.ticks(1);
    EXPECT_NEAR(e->health->magic_armor, 0.3, 1e-9);
    b.stage.sim.queue_remove_entity(first);
    b.ticks(1);
    EXPECT_NEAR(e->health->magic_armor, 0.6, 1e-9);

    const EntityPtr immune = b.enemy_at(30);
    immune->enemy->can_accept_magic = false;
    immune->health->magic_armor = 0.6;
    const EntityPtr dead = b.enemy_at(20);
    dead->health->dead = true;
    b.ticks(1);
    const EntityPtr on_immune = breaker(immune);
    const EntityPtr on_dead = breaker(dead);
    b.ticks(1);
    EXPECT_FALSE(b.in_world(on_immune));
    EXPECT_FALSE(b.in_world(on_dead));
    EXPECT_NEAR(immune->health->magic_armor, 0.6, 1e-9);
}

// Skill B's shot becomes the cannon shot for good; skill C fires its
// count of shots between a shot and its reload, its cooldown counted from
// the volley's end.
TEST(CulverineScene, BoughtShotsTakeOver) {
    struct Case {
        const char* skill;
        const char* bullet;  // what the cannon fires after the purchase
    };
    for (const Case c : {Case{"skill_b", "bullet_culverine_skill_b_lvl1"}, Case{"skill_c", "bullet_culverine_lvl4"}}) {
        SCOPED_TRACE(c.skill);
        CulverineStage b;
        b.start();
        for (int ni : {40, 38, 36, 34}) b.enemy_at(ni);
        const EntityPtr t = b.spawn_at("tower_culverine_lvl4", {300, 250});
        b.ticks(1);
        b.buy(t, c.skill);
        const auto seen = b.births({"bullet_culverine_lvl4", "bullet_culverine_skill_b_lvl1",
                                    "decal_culverine_skill_c_buff_fg"},
                                   b.secs(30));
        ASSERT_TRUE(seen.count(c.bullet));
        if (std::string(c.skill) == "skill_b") {
            // The shot loaded before the purchase still leaves; none after.
            const double first_b = seen.at(c.bullet).front();
            if (seen.count("bullet_culverine_lvl4")) {
                for (double at : seen.at("bullet_culverine_lvl4")) EXPECT_LT(at, first_b) << "the plain shot came back";
            }
            continue;
        }
        ASSERT_TRUE(seen.count("decal_culverine_skill_c_buff_fg")) << "no volley";
        const std::vector<double>& shots = seen.at("bullet_culverine_lvl4");
        const double start = seen.at("decal_culverine_skill_c_buff_fg").front();
        const auto in_volley = std::count_if(shots.begin(), shots.end(), [&](double at) {
            return at > start && at < start + 3;
        });
        EXPECT_EQ(static_cast<double>(in_volley), kit_balance("towers.culverine.skill_c.shots[1]"));
        ASSERT_FALSE(shots.empty());
        EXPECT_LT(shots.front(), start) << "the volley came before the first shot left the cannon";
    }
}

// Removed during a skill C volley, the tower takes its buff decorations.
TEST(CulverineScene, RemoveDuringAVolleyLeavesNothing) {
    CulverineStage b;
    b.start();
    for (int ni : {40, 38, 36, 34}) b.enemy_at(ni);
    const EntityPtr t = b.spawn_at("tower_culverine_lvl4", {300, 250});
    b.ticks(1);
    b.buy(t, "skill_c");
    const int n = b.ticks_until([&] { return !b.made("decal_culverine_skill_c_buff_bg").empty(); }, b.secs(20));
    (void)n;
    ASSERT_FALSE(b.made("decal_culverine_skill_c_buff_fg").empty());
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    EXPECT_TRUE(b.made("decal_culverine_skill_c_buff_fg").empty());
    EXPECT_TRUE(b.made("decal_culverine_skill_c_buff_bg").empty());
}

TEST(CulverineFight, DamagePerSecondGrowsWithTheLevel) {
    tower_kit::expect_dps_rises_with_level<CulverineStage>("culverine", {28, 32, 36, 40},
        [](auto& b, int level) { b.spawn_at("tower_culverine_lvl" + std::to_string(level), {300, 250}); });
}

}  // namespace
}  // namespace zq::game

#include "framework/behaviours/missiles.hpp"

#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "framework/behaviours/projectiles_test_stage.hpp"
#include "framework/core/random.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::behaviour_test {
namespace {

double wrapped(double a) {
    while (a > std::numbers::pi) a -= 2 * std::numbers::pi;
    while (a <= -std::numbers::pi) a += 2 * std::numbers::pi;
    return a;
}

TEST(ProjectileKit, SpeedGrowthAddsAtLeastThirtyPerTick) {
    struct Case {
        double m, factor, min, max, expected;
    };
    const Case cases[] = {
        {30, 0.05, 30, 300, 60},    // ceil(0.05) is 1
        {290, 0.05, 30, 300, 300},  // clamped to the cap
        {600, 0.05, 30, 900, 630},  // still 1 step up to 600
        {610, 0.05, 30, 900, 670},  // ceil(1.0167) is 2 steps
        {30, 0, 30, 300, 30},       // no factor, no growth
        {0, 0.05, 30, 300, 30},     // raised to the floor
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(accelerated_speed(c.m, c.factor, c.min, c.max), c.expected) << c.m << " " << c.factor;
    }
}

// Each projectile that flies at a speed of its own: without a positive
// speed it would never arrive and never leave, so it logs and goes.
TEST(ProjectileKit, WithoutASpeedEachProjectileLeavesInsteadOfHanging) {
    struct Case {
        const char* name;
        double min_speed;
    };
    const Case cases[] = {
        {"test_missile", 0},      {"test_enemy_missile", 0}, {"bolt", 0},
        {"bolt_enemy", 0},        {"test_fireball", 0},      {"test_illusion", 0},
        {"test_missile", -30},    {"bolt", std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.min_speed));
        ProjectileStage b;
        b.start();
        const EntityPtr target = b.unit_at("enemy", {600, 300});
        b.tick();
        EntityPtr p = b.shoot(c.name, {100, 300}, {600, 300}, target);
        p->bullet->min_speed = c.min_speed;
        p->bullet->max_speed.reset();
        b.launch(p);
        for (int i = 0; i < 3; ++i) b.tick();
        EXPECT_FALSE(b.in_world(p));
        EXPECT_EQ(b.logs(LogLevel::error).size(), 1u);
        EXPECT_EQ(b.hits_on(target).size(), 0u);
    }
}

// Aim point under the launch point: no approach, homing from the first tick
// straight at a target far ahead, so every tick is aligned.
TEST(Missile, GainsThirtyPerAlignedTickUntilMaxSpeed) {
    for (const double tick_length : {1.0 / 30, 1.0 / 60}) {
        ProjectileStage b;
        b.start(tick_length);
        const EntityPtr target = b.unit_at("enemy", {900, 300});
        EntityPtr m = b.shoot("test_missile", {100, 300}, {100, 300}, target);
        m->bullet->min_speed = 30.0;
        m->bullet->max_speed = 300.0;
        b.launch(m);
        std::vector<double> speeds;  // it moves in the tick it enters
        for (int i = 0; i < 12; ++i) {
            b.tick();
            speeds.push_back(length(m->bullet->speed));
        }
        const std::vector<double> expected{60, 90, 120, 150, 180, 210, 240, 270, 300, 300, 300, 300};
        ASSERT_EQ(speeds.size(), expected.size());
        for (std::size_t i = 0; i < speeds.size(); ++i) EXPECT_NEAR(speeds[i], expected[i], 1e-9) << i;
    }
}

struct TurnCase {
    const char* what;
    Vec2 launch_step;    // aim point relative to the launch point
    Vec2 target_offset;  // target relative to the aim point
    bool rot_dir_from_long_angle;
    std::optional<double> helicoidal;
    double expected_turn;  // radians in the first homing tick
};

// turn_speed 3 rad/s at 30 ticks a second: 0.1 rad per tick.
const TurnCase turn_cases[] = {
    {"rightwards: counter-clockwise", {100, 0}, {0, 80}, false, {}, 0.1},
    {"leftwards: clockwise, even toward a target on the other side", {-100, 0}, {0, -80}, false, {}, -0.1},
    {"leftwards, side rule, target to the right", {-100, 0}, {60, 80}, true, {}, 0.1},
    {"leftwards, side rule, target to the left", {-100, 0}, {-60, 80}, true, {}, -0.1},
    {"upwards: 1.5 times by default", {0, 100}, {80, 0}, false, {}, 0.15},
    {"upwards with its own factor", {0, 100}, {80, 0}, false, 2.0, 0.2},
};

TEST(Missile, TurnsByItsDirectionAndFasterUpward) {
    for (const TurnCase& c : turn_cases) {
        SCOPED_TRACE(c.what);
        ProjectileStage b;
        b.start();
        const Vec2 from{500, 300};
        const Vec2 aim = from + c.launch_step;
        const EntityPtr target = b.unit_at("enemy", aim + c.target_offset);
        EntityPtr m = b.shoot("test_missile", from, aim, target);
        m->bullet->max_speed = 300.0;
        if (c.rot_dir_from_long_angle) m->bullet->extra.set("rot_dir_from_long_angle", true);
        if (c.helicoidal) m->bullet->extra.set("turn_helicoidal_factor", *c.helicoidal);
        b.launch(m);
        b.tick();
        const double launch_angle = std::atan2(c.launch_step.y, c.launch_step.x);
        std::optional<double> first_turn;
        for (int i = 0; i < 40 && !first_turn; ++i) {
            b.tick();
            const double delta = wrapped(angle(m->bullet->speed) - launch_angle);
            if (std::abs(delta) > 1e-9) first_turn = delta;
        }
        ASSERT_TRUE(first_turn);
        EXPECT_NEAR(*first_turn, c.expected_turn, 1e-9);
    }
}

TEST(Missile, TargetDeadAtTheAimPointIsReplacedAroundIt) {
    ProjectileStage b;
    b.start();
    const EntityPtr first = b.unit_at("enemy", {400, 300});
    const EntityPtr near_it = b.unit_at("enemy", {450, 320});
    const EntityPtr near_launch = b.unit_at("enemy", {120, 300});
    EntityPtr m = b.shoot("test_missile", {100, 300}, {400, 300}, first);
    b.launch(m);
    b.tick();
    b.tick();
    first->health->dead = true;
    b.tick_until_gone(m);
    EXPECT_EQ(m->bullet->target_id, near_it->id);
    EXPECT_EQ(b.hits_on(first).size(), 0u);
    EXPECT_EQ(b.hits_on(near_launch).size(), 0u);
    ASSERT_EQ(b.hits_on(near_it).size(), 1u);
    EXPECT_EQ(b.hits_on(near_it)[0].source_id, m->id);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Nothing near the lost target: the next searches look around the missile.
TEST(Missile, AfterAFruitlessSearchItLooksAroundItself) {
    ProjectileStage b;
    b.start();
    const EntityPtr first = b.unit_at("enemy", {600, 300});
    EntityPtr m = b.shoot("test_missile", {100, 300}, {110, 300}, first);
    b.launch(m);
    for (int i = 0; i < 4; ++i) b.tick();
    const EntityPtr near_missile = b.unit_at("enemy", pos_of(*m) + Vec2{30, 50});
    b.tick();
    first->health->dead = true;
    b.tick_until_gone(m);
    EXPECT_EQ(m->bullet->target_id, near_missile->id);
    EXPECT_EQ(b.hits_on(first).size(), 0u);
    EXPECT_EQ(b.hits_on(near_missile).size(), 1u);
}

TEST(Missile, WithoutTargetFliesToTheAimPointAndHitsNobody) {
    ProjectileStage b;
    b.start();
    const EntityPtr far_away = b.unit_at("enemy", {700, 300});
    EntityPtr m = b.shoot("test_missile", {100, 300}, {300, 300});
    b.launch(m);
    b.tick_until_gone(m);
    EXPECT_LE(distance(pos_of(*m), {300, 300}), 10 + 1e-9);
    EXPECT_EQ(b.hits.size(), 0u);
    EXPECT_EQ(b.made("fx_bolt_hit").size(), 1u);
    EXPECT_EQ(b.sounds_played(), std::vector<std::string>{"MissileHit"});
}

// A blast at the launch point: the missile explodes in its first tick,
// exactly on its aim point, so the falloff is measured from there. With
// draws the stage's generator is scripted: one draw too many fails the
// routine, which the error log shows.
struct Blast {
    ProjectileStage b;
    EntityPtr centre, half, edge_above, soldier, flyer, boss, stun_proof, missile;

    explicit Blast(std::vector<double> draws = {}, std::map<std::string, double, std::less<>> owned = {}) {
        if (!draws.empty()) b.stage.random = Random::scripted(std::move(draws));
        b.upgrades.chances = std::move(owned);
        b.start();
        centre = b.unit_at("enemy", {300, 300});
        half = b.unit_at("enemy", {325, 300});
        edge_above = b.unit_at("enemy", {300, 336});  // 0.7 x 50 = 35 up is the edge
        soldier = b.unit_at("soldier", {300, 310});
        flyer = b.unit_at("enemy", {310, 300}, F_FLYING);
        boss = b.unit_at("boss", {275, 300});
        stun_proof = b.unit_at("enemy", {300, 295});
        set_bans(*stun_proof->vis, F_STUN);
        missile = b.shoot("test_missile", {300, 300}, {300, 300});
        missile->bullet->damage_radius = 50;
        missile->bullet->damage_bans = F_FLYING;
        missile->bullet->extra.set("retarget_range", 0);
        b.tick();  // the units enter first
        b.launch(missile);
        b.tick_until_gone(missile);
    }
    double value_on(const EntityPtr& e) const {
        const std::vector<Damage> h = b.hits_on(e);
        return h.size() == 1 ? h[0].value : -1;
    }
};

TEST(Missile, BlastHurtsEnemiesInTheEllipseWithFalloff) {
    const Blast t;
    EXPECT_EQ(t.value_on(t.centre), 30);
    EXPECT_EQ(t.value_on(t.half), 20);  // floor(30 - 20 x 0.5)
    EXPECT_EQ(t.b.hits_on(t.edge_above).size(), 0u);
    EXPECT_EQ(t.b.hits_on(t.soldier).size(), 0u);
    EXPECT_EQ(t.b.hits_on(t.flyer).size(), 0u);
    EXPECT_EQ(t.b.hits_on(t.centre)[0].damage_type, DAMAGE_EXPLOSION);
    EXPECT_EQ(t.b.hits_on(t.centre)[0].source_id, t.missile->id);
}

TEST(Missile, OnePowderRollDecidesMaximumDamageForTheWholeBlast) {
    struct Case {
        double draw;
        double half;  // the centre takes 30 either way
    };
    for (const Case c : {Case{0.1, 30}, Case{0.6, 20}}) {
        SCOPED_TRACE(c.draw);
        const Blast t({c.draw}, {{"engineer_alchemical_powder", 0.5}});
        EXPECT_EQ(t.value_on(t.centre), 30);
        EXPECT_EQ(t.value_on(t.half), c.half);
        EXPECT_EQ(t.value_on(t.boss), c.half);
        EXPECT_EQ(t.b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

TEST(Missile, ShockAndAweRollsOnlyForStunnableGroundEnemies) {
    // Victims in id order: centre, half, boss, stun_proof; only the first two roll.
    const Blast t({0.1, 0.9}, {{"engineer_shock_and_awe", 0.5}});
    const std::vector<EntityPtr> mods = t.b.made("mod_shock_and_awe");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]->modifier->target_id, t.centre->id);
    EXPECT_FALSE(mods[0]->modifier->source_id);
    EXPECT_EQ(t.b.logs(LogLevel::error), std::vector<std::string>{});
}

struct ImpactCase {
    const char* what;
    bool target;
    bool flying;
    bool water;
    bool ignore_hit_offset;
    const char* fx;
    const char* sound;
    bool fx_at_feet;
};

const ImpactCase impact_cases[] = {
    {"ground target", true, false, false, false, "fx_bolt_hit", "MissileHit", false},
    {"ground target, effect at its feet", true, false, false, true, "fx_bolt_hit", "MissileHit", true},
    {"flying target", true, true, false, true, "test_air_fx", "MissileHit", false},
    {"no target over water", false, false, true, false, "fx_splash_small", "MissileWater", false},
    {"no target on land", false, false, false, false, "fx_bolt_hit", "MissileHit", false},
};

TEST(Missile, SingleHitAndTheImpactEffectItChooses) {
    for (const ImpactCase& c : impact_cases) {
        SCOPED_TRACE(c.what);
        ProjectileStage b;
        b.start();
        const Vec2 aim{400, 300};
        EntityPtr target;
        if (c.target) {
            target = b.unit_at("enemy", aim, c.flying ? F_FLYING : 0);
            target->unit->hit_offset = {0, 20};
        }
        if (c.water) b.grid.set_cell_type(aim.x, aim.y, TERRAIN_WATER);
        // A shooter aims at the target's hit point.
        EntityPtr m = b.shoot("test_missile", {100, 300}, target ? aim + Vec2{0, 20} : aim, target);
        m->bullet->extra.set("hit_fx_air", "test_air_fx");
        m->bullet->extra.set("hit_fx_water", "fx_splash_small");
        m->bullet->hit_fx_ignore_hit_offset = c.ignore_hit_offset;
        m->bullet->mod = Value("mod_slow");
        b.launch(m);
        b.tick_until_gone(m);
        const std::vector<EntityPtr> fx = b.made(c.fx);
        ASSERT_EQ(fx.size(), 1u);
        EXPECT_EQ(b.sounds_played(), std::vector<std::string>{c.sound});
        if (c.fx_at_feet) {
            EXPECT_EQ(pos_of(*fx[0]), aim);
        } else {
            EXPECT_EQ(pos_of(*fx[0]), pos_of(*m));
        }
        if (target) {
            ASSERT_EQ(b.hits_on(target).size(), 1u);
            EXPECT_GE(b.hits_on(target)[0].value, 10);
            const std::vector<EntityPtr> slows = b.made("mod_slow");
            ASSERT_EQ(slows.size(), 1u);
            EXPECT_EQ(slows[0]->modifier->target_id, target->id);
        } else {
            EXPECT_EQ(b.hits.size(), 0u);
        }
    }
}

TEST(Missile, InsertCreatesItsTrackingTrail) {
    ProjectileStage b;
    b.start();
    EntityPtr m = b.shoot("test_missile", {100, 300}, {300, 300});
    m->bullet->particles_name = Name("ps_missile");
    b.launch(m);
    b.tick();
    const std::vector<EntityPtr> trails = b.made("ps_missile");
    ASSERT_EQ(trails.size(), 1u);
    EXPECT_EQ(trails[0]->particle_system->track_id, m->id);
}

TEST(EnemyMissile, AreaDamageOnlyAndAgainstAnyUnitItsFlagsAllow) {
    struct Case {
        double radius;
        bool hurts;
    };
    for (const Case c : {Case{0, false}, Case{50, true}}) {
        SCOPED_TRACE(c.radius);
        ProjectileStage b;
        b.start();
        const EntityPtr soldier = b.unit_at("soldier", {400, 300});
        const EntityPtr enemy = b.unit_at("enemy", {410, 300});
        EntityPtr m = b.shoot("test_enemy_missile", {100, 300}, {400, 300}, soldier);
        m->bullet->damage_radius = c.radius;
        b.launch(m);
        b.tick_until_gone(m);
        EXPECT_EQ(b.hits_on(soldier).size(), c.hurts ? 1u : 0u);
        EXPECT_EQ(b.hits_on(enemy).size(), c.hurts ? 1u : 0u);
        EXPECT_EQ(b.made("fx_bolt_hit").size(), 1u);
    }
}

TEST(EnemyMissile, ReplacesALostTargetByARandomUnitItsFiltersAllow) {
    ProjectileStage b;
    b.start();
    const EntityPtr enemy = b.unit_at("enemy", {400, 310});
    const EntityPtr soldier = b.unit_at("soldier", {420, 300});
    EntityPtr m = b.shoot("test_enemy_missile", {100, 300}, {400, 300});
    m->bullet->vis_bans = F_ENEMY;
    b.launch(m);
    b.tick_until_gone(m);
    EXPECT_EQ(m->bullet->target_id, soldier->id);
    EXPECT_LE(distance(pos_of(*m), pos_of(*soldier)), 20 + 1e-9);
    (void)enemy;
}

}  // namespace
}  // namespace zq::behaviour_test

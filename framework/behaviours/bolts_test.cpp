/*
 * Runs the three bolt behaviours inside a ticking ProjectileStage and checks what they leave in
 * the world. A test starts the stage, places units, builds a bolt with `shoot`, adjusts its Bullet
 * fields, and only then calls `launch`, after which ticks run the insert and update hooks. Results
 * are read from the damage on a unit, from the entities made from a template and from the bolt
 * itself, which stays readable through its pointer after it has left the world.
 */
#include "framework/behaviours/bolts.hpp"

#include <algorithm>

#include "framework/behaviours/projectiles_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::behaviour_test {
namespace {

TEST(Bolt, SpeedRisesByThirtyPerTickToItsCap) {
    for (const char* name : {"bolt", "bolt_enemy"}) {
        SCOPED_TRACE(name);
        ProjectileStage b;
        b.start();
        // The target stands 900 units off so that the bolt is still in flight when the loop ends:
        // the eleven expected speeds add up to 2220, which at 30 ticks a second is 74 units.
        const EntityPtr target = b.unit_at("enemy", {1000, 300});
        EntityPtr bolt = b.shoot(name, {100, 300}, {1000, 300}, target);
        b.launch(bolt);
        std::vector<double> speeds;
        for (int i = 0; i < 12; ++i) {
            b.tick();
            // The insert leaves a unit vector; flight speeds start at 60.
            if (length(bolt->bullet->speed) > 1.5) speeds.push_back(length(bolt->bullet->speed));
        }
        const std::vector<double> expected{60, 90, 120, 150, 180, 210, 240, 270, 300, 300, 300};
        // Stops the test here if too few speeds were recorded, since the loop below indexes
        // `speeds` by the expected count.
        ASSERT_GE(speeds.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(speeds[i], expected[i], 1e-9) << i;
    }
}

// One target movement and whether the bolt should still strike. The one-unit walk per tick goes on
// in all three cases, so a zero jump means plain walking.
struct TrackCase {
    const char* what;
    Vec2 jump;  // where the target goes after three ticks, relative to where it stands
    bool struck;
};

TEST(Bolt, FollowsAWalkingTargetAndDropsOneThatJumps) {
    const TrackCase cases[] = {
        {"walks", {0, 0}, true},
        {"teleports up", {0, 200}, false},
        {"teleports back", {-130, 0}, false},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectileStage b;
        b.start();
        const EntityPtr target = b.unit_at("enemy", {400, 300});
        target->unit->hit_offset = {0, 15};
        b.tick();
        // The aim (400, 315) is the target's hit point, its position plus the offset of 15, so the
        // flight starts with no gap between aim and target.
        EntityPtr bolt = b.shoot("bolt", {100, 300}, {400, 315}, target);
        bolt->bullet->damage_min = 10;
        bolt->bullet->damage_max = 10;
        bolt->bullet->hit_payload.template_name = Name("test_air_fx");
        bolt->bullet->payload.template_name = Name("test_crater");
        bolt->bullet->mod = Value("mod_slow");
        b.launch(bolt);
        Vec2 aim_before_jump;
        for (int n = 0; n < 200; ++n) {
            if (n == 3) {
                aim_before_jump = *bolt->bullet->to;
                // The jump must land while the bolt is on its way. For the jump back, the walk
                // adds 1 in the same tick, so the hit point ends up 129 from the aim, still enough
                // to drop the target.
                target->pos->x += c.jump.x;
                target->pos->y += c.jump.y;
            }
            target->pos->x += 1;  // walking
            b.tick();
            // The first tick is exempt because the launch may still be waiting for its insertion.
            if (n > 0 && !b.in_world(bolt)) break;
        }
        ASSERT_FALSE(b.in_world(bolt));
        const std::vector<Damage> hits = b.hits_on(target);
        const std::vector<EntityPtr> fx = b.made("fx_bolt_hit");
        // The effect and the plain payload appear on a hit and on a miss alike; the hit payload
        // and the modifier need a struck target.
        ASSERT_EQ(fx.size(), 1u);
        ASSERT_EQ(b.made("test_crater").size(), 1u);
        EXPECT_EQ(pos_of(*b.made("test_crater")[0]), pos_of(*bolt));
        EXPECT_EQ(pos_of(*fx[0]), pos_of(*bolt));
        if (c.struck) {
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits[0].source_id, bolt->id);
            EXPECT_EQ(hits[0].value, 10);
            EXPECT_EQ(hits[0].damage_type, DAMAGE_MAGICAL);
            // Arrived on the hit point; the target walked on one more tick meanwhile.
            EXPECT_EQ(pos_of(*bolt), (hit_point(*target) - Vec2{1, 0}));
            ASSERT_EQ(b.made("test_air_fx").size(), 1u);
            ASSERT_EQ(b.made("mod_slow").size(), 1u);
            EXPECT_EQ(b.made("mod_slow")[0]->modifier->target_id, target->id);
        } else {
            EXPECT_EQ(hits.size(), 0u);
            EXPECT_EQ(b.made("test_air_fx").size(), 0u);
            EXPECT_EQ(b.made("mod_slow").size(), 0u);
            // The aim was last moved onto the target just before it jumped.
            EXPECT_LE(distance(pos_of(*bolt), aim_before_jump), 1 + 1e-9);
        }
    }
}

TEST(Bolt, RefusesALaunchAtAGoneOrRangedBannedTarget) {
    struct Case {
        const char* what;
        bool gone, banned, aimed;
        bool accepted;
    };
    const Case cases[] = {
        {"live target", false, false, true, true},
        {"target gone", true, false, true, false},
        {"target bans ranged attacks", false, true, true, false},
        {"no target at all", false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectileStage b;
        b.start();
        const EntityPtr target = b.unit_at("enemy", {400, 300});
        if (c.banned) set_bans(*target->vis, F_RANGED);
        b.tick();
        if (c.gone) {
            // The removal is queued, so a tick has to pass before the target is really gone at
            // launch.
            b.stage.sim.queue_remove_entity(target);
            b.tick();
        }
        EntityPtr bolt = b.shoot("bolt", {100, 300}, {400, 300}, c.aimed ? target : EntityPtr());
        b.launch(bolt);
        b.tick();
        // One tick is far too short to cover 300 units, so a bolt missing from the world here was
        // refused, not spent.
        EXPECT_EQ(b.in_world(bolt), c.accepted);
    }
}

TEST(Bolt, PenetrationUpgradeTurnsTheHitIntoTrueDamage) {
    struct Case {
        std::optional<double> chance;
        std::uint32_t type;
    };
    // Chances of 1 and 0 make the roll certain either way, so the result does not hang on the
    // random sequence. The empty case stands for an upgrade that was not bought, shown as -1 on
    // failure.
    for (const Case c : {Case{1.0, DAMAGE_TRUE}, Case{0.0, DAMAGE_MAGICAL}, Case{{}, DAMAGE_MAGICAL}}) {
        ProjectileStage b;
        if (c.chance) b.upgrades.chances["mage_spell_of_penetration"] = *c.chance;
        b.start();
        const EntityPtr target = b.unit_at("enemy", {300, 300});
        EntityPtr bolt = b.shoot("bolt", {100, 300}, {300, 300}, target);
        b.launch(bolt);
        b.tick_until_gone(bolt);
        const std::vector<Damage> hits = b.hits_on(target);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].damage_type, c.type) << c.chance.value_or(-1);
    }
}

TEST(Bolt, StoredBoltWaitsIdleUntilGivenATarget) {
    ProjectileStage b;
    b.start();
    const EntityPtr target = b.unit_at("enemy", {600, 300});
    const Vec2 rest{300, 400};
    // No target is passed, so the bolt flies to `rest` and stays there.
    EntityPtr bolt = b.shoot("bolt", {100, 300}, rest);
    bolt->bullet->extra.set("store", true);
    bolt->bullet->extra.set("store_sort_y_offset", -12);
    bolt->sound_events->extra.set("summon", "BoltSummon");
    bolt->sound_events->extra.set("travel", "BoltTravel");
    b.launch(bolt);
    b.tick();
    // A reference, so the checks after the release read the sprite's current state.
    const Sprite& s = *bolt->render->sprites.front();
    const std::vector<std::string> first_sounds = b.sounds_played();
    EXPECT_EQ(std::count(first_sounds.begin(), first_sounds.end(), "BoltSummon"), 1);
    EXPECT_EQ(std::count(first_sounds.begin(), first_sounds.end(), "BoltTravel"), 0);
    EXPECT_EQ(s.z, Z_OBJECTS);
    EXPECT_EQ(s.sort_y_offset, -12);
    EXPECT_EQ(s.name.view(), "idle");
    // The way to `rest` is about 224 units. The speed-up covers 74 in 11 steps and the remainder
    // takes about 15 more at 10 a tick, so 60 ticks are plenty.
    for (int i = 0; i < 60; ++i) b.tick();
    const Vec2 resting = pos_of(*bolt);
    // A waiting bolt is not moved onto its aim; it stops within one step, 300 / 30 = 10 units.
    EXPECT_LE(distance(resting, rest), 10 + 1e-9);
    for (int i = 0; i < 30; ++i) b.tick();
    EXPECT_EQ(pos_of(*bolt), resting);
    EXPECT_TRUE(b.in_world(bolt));

    bolt->bullet->target_id = target->id;
    // The aim is set along with the target, as a releaser must do; the bolt would otherwise begin
    // its second flight from the old resting aim.
    bolt->bullet->to = pos_of(*target);
    b.tick();
    EXPECT_EQ(b.sounds_played().back(), "BoltTravel");
    EXPECT_EQ(s.z, Z_BULLETS);
    EXPECT_FALSE(s.sort_y_offset);
    EXPECT_EQ(s.name.view(), "flying");
    // The release tick changes sound, layer and animation; the first step follows one tick later,
    // because the flight waits before it moves.
    b.tick();
    EXPECT_NEAR(length(bolt->bullet->speed), 60, 1e-9);  // from min_speed again
    b.tick_until_gone(bolt);
    EXPECT_EQ(b.hits_on(target).size(), 1u);
}

TEST(BoltEnemy, KeepsItsAimAndStrikesOnlyATargetThatStayedNearIt) {
    struct Case {
        Vec2 walk;
        bool struck;
    };
    // The last walk is about 134 units in a straight line yet counts as near, while 130 along one
    // axis is too far: the tolerance is not measured as straight-line distance.
    for (const Case c : {Case{{130, 0}, false}, Case{{0, -130}, false}, Case{{100, 0}, true}, Case{{-60, 120}, true}}) {
        SCOPED_TRACE(testing::Message() << c.walk.x << "," << c.walk.y);
        ProjectileStage b;
        b.start();
        const EntityPtr soldier = b.unit_at("soldier", {400, 300});
        b.tick();
        EntityPtr bolt = b.shoot("bolt_enemy", {100, 300}, {400, 300}, soldier);
        bolt->bullet->damage_min = 5;
        bolt->bullet->damage_max = 5;
        b.launch(bolt);
        b.tick();
        soldier->pos->x += c.walk.x;
        soldier->pos->y += c.walk.y;
        b.tick_until_gone(bolt);
        EXPECT_EQ(*bolt->bullet->to, (Vec2{400, 300}));
        EXPECT_EQ(b.hits_on(soldier).size(), c.struck ? 1u : 0u);
        // A target that strays has its id cleared in flight, while a struck one keeps it.
        EXPECT_EQ(bolt->bullet->target_id.has_value(), c.struck);
        ASSERT_EQ(b.made("fx_bolt_hit").size(), 1u);
        EXPECT_EQ(pos_of(*b.made("fx_bolt_hit")[0]), (Vec2{400, 300}));
    }
}

TEST(BoltEnemy, WithoutToleranceFollowsItsTarget) {
    ProjectileStage b;
    b.start();
    const EntityPtr soldier = b.unit_at("soldier", {400, 300});
    b.tick();
    EntityPtr bolt = b.shoot("bolt_enemy", {100, 300}, {400, 300}, soldier);
    // Zero turns the tolerance off. The move of 150 below is more than the 130 that loses the
    // target in the test above, so a hit shows that the aim followed.
    bolt->bullet->max_track_distance = 0;
    bolt->sound_events->extra.set("summon", "BoltSummon");
    bolt->sound_events->extra.set("travel", "BoltTravel");
    b.launch(bolt);
    b.tick();
    soldier->pos->y += 150;
    b.tick_until_gone(bolt);
    EXPECT_EQ(*bolt->bullet->to, (Vec2{400, 450}));
    EXPECT_EQ(b.hits_on(soldier).size(), 1u);
    const std::vector<std::string> sounds = b.sounds_played();
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "BoltTravel"), 1);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "BoltSummon"), 0);
}

TEST(BoltBlast, OneDrawHurtsEveryEnemyAroundItsLoweredCentre) {
    ProjectileStage b;
    b.start();
    // Level 2: radius 40 + 2 x 10 = 60 (0.7 x 60 = 42 up and down), damage 20..30,
    // centred 8 below the blast at (500, 292).
    const EntityPtr side = b.unit_at("enemy", {555, 292});
    // 41 below the lowered centre, just inside the vertical reach of 42.
    const EntityPtr below = b.unit_at("enemy", {500, 251});
    // 44 above the lowered centre but 36 above the blast itself, so it tells the two centres
    // apart.
    const EntityPtr above = b.unit_at("enemy", {500, 336});  // inside if it were centred on the blast
    // Standing on the centre, the soldier can be spared for its side alone; the flyer, 10 units
    // away, is spared by the ban on F_FLYING.
    const EntityPtr soldier = b.unit_at("soldier", {500, 292});
    const EntityPtr flyer = b.unit_at("enemy", {510, 292}, F_FLYING);
    b.tick();
    EntityPtr blast = b.shoot("test_bolt_blast", {500, 300}, {500, 300});
    blast->bullet->level = 2;
    blast->bullet->damage_bans = F_FLYING;
    b.launch(blast);
    const int ticks = b.tick_until_gone(blast);
    EXPECT_GE(ticks, 10);  // its hit animation lasts 10 ticks

    const std::vector<Damage> a = b.hits_on(side);
    const std::vector<Damage> c = b.hits_on(below);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(c.size(), 1u);
    // Equal values on both victims show the shared draw; separate draws would usually differ.
    EXPECT_EQ(a[0].value, c[0].value);
    EXPECT_GE(a[0].value, 20);
    EXPECT_LE(a[0].value, 30);
    EXPECT_TRUE(a[0].track_damage);
    EXPECT_EQ(a[0].source_id, blast->id);
    EXPECT_EQ(a[0].damage_type, DAMAGE_MAGICAL);
    EXPECT_EQ(b.hits_on(above).size(), 0u);
    EXPECT_EQ(b.hits_on(soldier).size(), 0u);
    EXPECT_EQ(b.hits_on(flyer).size(), 0u);
}

}  // namespace
}  // namespace zq::behaviour_test

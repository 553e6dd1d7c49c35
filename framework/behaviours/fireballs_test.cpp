/*
 * Flies both bullets on a ProjectileStage and checks what they leave behind: damage, modifiers,
 * effects, sounds and positions. Tests that need units place them and tick once, so that they are
 * in the world before the shot. The bullet's fields are then adjusted and it is launched, since
 * the routine reads most of them at its start. Expected values follow from the stage's round
 * numbers, such as nodes 6 apart and 30 ticks per second.
 */
#include "framework/behaviours/fireballs.hpp"

#include <algorithm>
#include <string_view>

#include "framework/behaviours/projectiles_test_stage.hpp"
#include "framework/core/property_path.hpp"

namespace zq::behaviour_test {
namespace {

// The test path runs from (100, 300) in steps of 6: node n lies at x = 94 + 6n.
constexpr double node_x(int n) {
    // Node 20 is therefore at x 214 and node 25 at x 244, the two nodes the prediction tests use.
    return 94.0 + 6.0 * n;
}

// The planned time is read from the shadow the fireball emits, which receives it as a free field.
TEST(Fireball, PlansItsFlightTimeFromItsSpeed) {
    struct Case {
        const char* what;
        bool target;
        bool flying;
        std::optional<double> flight_time;
        double expected;
    };
    const Case cases[] = {
        {"ground target 100 away at 200 per second", true, false, {}, 0.5},
        {"flying target: measured to its hit point", true, true, {}, 0.5},
        {"its own flight time", true, false, 1.2, 1.2},
        {"no target", false, false, {}, 0.5},
        {"no speed to estimate with", true, false, {}, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectileStage b;
        b.start();
        // From (100, 300): the target's feet are 100 away, or 80 across and
        // 60 up to a flyer's hit point.
        EntityPtr target;
        if (c.target) {
            // The flyer's hit point is (180, 360), and 80 across with 60 up is again 100 away, so
            // 0.5 is expected. Measuring to its feet would give 80 / 200 = 0.4 and fail the case.
            target = b.unit_at("enemy", {c.flying ? 180.0 : 200.0, 300}, c.flying ? F_FLYING : 0);
            target->unit->hit_offset = {0, 60};
        }
        b.tick();
        EntityPtr fb = b.shoot("test_fireball", {100, 300}, {200, 360}, target);
        fb->bullet->flight_time = c.flight_time;
        fb->bullet->source_id = 77;
        // The case is recognised by its label, so this text and the one in the table must change
        // together.
        if (std::string_view(c.what) == "no speed to estimate with") {
            fb->bullet->min_speed.reset();
            fb->bullet->g = -900;  // an arc, which needs no speed
        }
        b.launch(fb);
        // One tick is enough, because the companion is queued before the flight first waits.
        b.tick();
        const std::vector<EntityPtr> shadows = b.made("test_shadow");
        ASSERT_EQ(shadows.size(), 1u);
        EXPECT_DOUBLE_EQ(shadows[0]->extra.get("flight_time").number_or(-1), c.expected);
        EXPECT_EQ(shadows[0]->extra.get("source_id").number_or(-1), 77);
        // The shadow must carry the same aim as the fireball, whichever way the time was found.
        EXPECT_EQ(shadows[0]->extra.get("to").as_table()->get("x").number_or(-1), fb->bullet->to->x);
    }
}

// A target walking at 60 per second on node 20: in 0.5 s it passes
// ceil(0.5 x 60 / 6) = 5 nodes, to node 25.
struct Predicted {
    ProjectileStage b;
    // The two bystanders show at which height the blast went off. Its vertical reach is 21, so a
    // centre at 300 hits only the one at 300, while a centre at 340 would hit only the one at 330.
    EntityPtr target, under_node, above_node, fireball;

    // `prediction` is written as data would write it: seconds or a flag.
    explicit Predicted(bool flying, const Value& prediction = Value(1.0)) {
        b.start();
        target = b.unit_at("enemy", {node_x(20), 300}, flying ? F_FLYING : 0);
        // The node index is set by hand to match the x position, because the prediction counts on
        // from the index.
        target->nav_path->ni = 20;
        target->motion->speed = {60, 0};
        target->unit->hit_offset = {0, 40};
        under_node = b.unit_at("enemy", {node_x(25), 300});
        above_node = b.unit_at("enemy", {node_x(25), 330});
        b.tick();
        // 100 from the target's feet: 0.5 s at 200 per second.
        fireball = b.shoot("test_fireball", {node_x(20) - 100, 300}, {node_x(20), 340}, target);
        std::string error;
        // Setting the field by its property name also covers the conversion of a flag, which a
        // direct assignment would skip.
        EXPECT_TRUE(set_property(node_of(*fireball->bullet), "node_prediction", prediction, error)) << error;
        // A flyer's hit point is about 107.7 away, which would mean 0.54 seconds and 6 nodes. The
        // fixed 0.5 keeps the landing on node 25 for both kinds of target.
        fireball->bullet->flight_time = flying ? std::optional<double>(0.5) : std::nullopt;
        b.launch(fireball);
        // The flight is over when the constructor returns, so the tests only read results.
        b.tick_until_gone(fireball);
    }
};

TEST(Fireball, NodePredictionLandsOnTheNodeTheTargetWillReach) {
    // Both spellings must lead to the same landing, since the value only switches the prediction
    // on.
    for (const Value& prediction : {Value(1.0), Value(true)}) {
        SCOPED_TRACE(prediction.is_bool() ? "written as a flag" : "written in seconds");
        const Predicted ground(false, prediction);
        // For a walker the aim is the bare node, without the hit offset of 40.
        EXPECT_EQ(*ground.fireball->bullet->to, (Vec2{node_x(25), 300}));
        EXPECT_EQ(ground.b.hits_on(ground.under_node).size(), 1u);
        EXPECT_EQ(ground.b.made("fx_bolt_hit").size(), 1u);
        ASSERT_EQ(ground.b.made("test_crater").size(), 1u);
        EXPECT_EQ(pos_of(*ground.b.made("test_crater")[0]), (Vec2{node_x(25), 300}));
        EXPECT_EQ(ground.b.made("test_air_fx").size(), 0u);
    }
}

TEST(Fireball, AtAFlyerAimsAboveThePredictedNodeAndBlastsAtItsGroundLevel) {
    const Predicted air(true);
    // 300 for the node plus the hit offset of 40.
    EXPECT_EQ(*air.fireball->bullet->to, (Vec2{node_x(25), 340}));
    // The blast is back at height 300: the bystander on the node is hit and the one 30 above it is
    // not.
    EXPECT_EQ(air.b.hits_on(air.under_node).size(), 1u);
    EXPECT_EQ(air.b.hits_on(air.above_node).size(), 0u);
    ASSERT_EQ(air.b.made("test_air_fx").size(), 1u);
    // The effect stays up at the aim point, although the blast was lowered to the ground.
    EXPECT_EQ(pos_of(*air.b.made("test_air_fx")[0]), (Vec2{node_x(25), 340}));
    EXPECT_EQ(air.b.made("fx_bolt_hit").size(), 0u);
    EXPECT_EQ(air.b.made("test_crater").size(), 0u);  // no decal after an air hit
    EXPECT_EQ(air.b.sounds_played(), std::vector<std::string>{"FireballHit"});
}

// The soldier is no walker on a path, so the aim must stay at (300, 330). The empty error log
// shows that the routine did not fail over it.
TEST(Fireball, NodePredictionAtATargetOffThePathsKeepsTheShootersAim) {
    ProjectileStage b;
    b.start();
    const EntityPtr soldier = b.unit_at("soldier", {300, 320});
    b.tick();
    EntityPtr fb = b.shoot("test_fireball", {200, 320}, {300, 330}, soldier);
    fb->bullet->node_prediction = 1;
    b.launch(fb);
    b.tick_until_gone(fb);
    EXPECT_EQ(*fb->bullet->to, (Vec2{300, 330}));
    EXPECT_EQ(b.made_ever("fx_bolt_hit").size(), 1u);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(Fireball, WithoutGravityFliesAtItsSpeedAndStopsWithinOneStep) {
    ProjectileStage b;
    b.start();
    EntityPtr fb = b.shoot("test_fireball", {100, 300}, {200, 340});
    fb->bullet->min_speed = 90.0;  // 3 per tick
    b.launch(fb);
    std::vector<Vec2> track{{100, 300}};
    // The first round runs unconditionally, because a launched bullet is not yet in the world
    // before a tick.
    for (int n = 0; n < 100 && (n == 0 || b.in_world(fb)); ++n) {
        b.tick();
        // Ticks without movement are left out, or they would show up as steps of length 0 below.
        if (track.back() != pos_of(*fb)) track.push_back(pos_of(*fb));
    }
    ASSERT_FALSE(b.in_world(fb));
    // The way is about 107.7 long, which makes 35 steps of 3 and leaves less than one step over.
    ASSERT_GT(track.size(), 30u);
    for (std::size_t i = 1; i < track.size(); ++i) EXPECT_NEAR(distance(track[i - 1], track[i]), 3, 1e-9) << i;
    EXPECT_LE(distance(track.back(), {200, 340}), 3 + 1e-9);
}

TEST(Fireball, WithGravityArcsForItsFlightTimeAndBlastsAtItsAim) {
    ProjectileStage b;
    b.start();
    EntityPtr fb = b.shoot("test_fireball", {100, 300}, {250, 300});
    fb->bullet->g = -900;
    fb->bullet->flight_time = 1.0;
    b.launch(fb);
    double highest = 300;
    int ticks = 0;
    for (; ticks < 100 && (ticks == 0 || b.in_world(fb)); ++ticks) {
        b.tick();
        highest = std::max(highest, fb->pos->y);
    }
    EXPECT_GE(ticks, 30);  // the last step comes one tick before the flight time
    EXPECT_LE(ticks, 32);
    // The peak lies at 412.5; the bound is lower because the height is only sampled once per tick.
    EXPECT_GT(highest, 400);  // 450 per second up at launch: a peak of 112.5
    ASSERT_EQ(b.made("fx_bolt_hit").size(), 1u);
    // The effect is exactly at the aim, although the fireball's own last position falls one tick
    // short of it.
    EXPECT_EQ(pos_of(*b.made("fx_bolt_hit")[0]), (Vec2{250, 300}));
}

TEST(Fireball, BlastCreditsTheShooterAndSparesWhatItsFiltersBan) {
    struct Case {
        std::uint32_t type;
        bool damages;
    };
    for (const Case c : {Case{DAMAGE_MAGICAL, true}, Case{DAMAGE_NONE, false}}) {
        ProjectileStage b;
        b.start();
        const EntityPtr hit = b.unit_at("enemy", {300, 300});
        // Only 10 away and well inside the radius, so nothing but the ban on flyers can spare it.
        const EntityPtr flyer = b.unit_at("enemy", {310, 300}, F_FLYING);
        const EntityPtr outside = b.unit_at("enemy", {300, 325});  // 0.7 x 30 = 21 up is the edge
        b.tick();
        // Start and aim are the same point, so there is no flight and the blast comes at once.
        EntityPtr fb = b.shoot("test_fireball", {300, 300}, {300, 300});
        fb->bullet->source_id = 42;
        fb->bullet->vis_bans = F_FLYING;
        fb->bullet->damage_type = c.type;
        fb->bullet->mod = Value("mod_slow");
        b.launch(fb);
        b.tick_until_gone(fb);
        const std::vector<Damage> hits = b.hits_on(hit);
        ASSERT_EQ(hits.size(), c.damages ? 1u : 0u);
        if (c.damages) {
            EXPECT_EQ(hits[0].xp_dest_id, 42);
            // The damage names the fireball as its source, while the experience goes to the
            // shooter's id 42.
            EXPECT_EQ(hits[0].source_id, fb->id);
            EXPECT_EQ(hits[0].value, 20);
        }
        EXPECT_EQ(b.hits_on(flyer).size(), 0u);
        EXPECT_EQ(b.hits_on(outside).size(), 0u);
        const std::vector<EntityPtr> mods = b.made("mod_slow");
        // Checked for both damage types: DAMAGE_NONE drops the damage but not the modifier.
        ASSERT_EQ(mods.size(), 1u);
        EXPECT_EQ(mods[0]->modifier->target_id, hit->id);
        EXPECT_EQ(mods[0]->extra.get("xp_dest_id").number_or(-1), 42);
    }
}

TEST(BulletIllusion, RefusesAMissingTarget) {
    ProjectileStage b;
    b.start();
    EntityPtr ill = b.shoot("test_illusion", {100, 300}, {300, 300});
    // An id that belongs to no unit on this stage, so the lookup at insertion finds nothing.
    ill->bullet->target_id = 999;
    b.launch(ill);
    b.tick();
    EXPECT_FALSE(b.in_world(ill));
}

std::size_t count_of(const std::vector<std::string>& list, std::string_view s) {
    return static_cast<std::size_t>(std::count(list.begin(), list.end(), s));
}

TEST(BulletIllusion, RunsToItsTargetAttacksWithinItsLeadAndStrikes) {
    ProjectileStage b;
    b.start();
    const EntityPtr target = b.unit_at("enemy", {300, 300});
    target->unit->hit_offset = {0, 10};
    target->unit->blood_color = Name("green");
    b.tick();
    // The aim of (0, 0) is deliberately wrong, as insertion replaces it with the target's
    // position.
    EntityPtr ill = b.shoot("test_illusion", {100, 300}, {0, 0}, target);
    ill->bullet->source_id = 42;
    ill->bullet->mod = Value("mod_slow");
    b.launch(ill);
    std::vector<std::string> names;
    // The distances at the first attack frame and one tick before it must lie on either side of
    // the threshold of 50.
    std::optional<double> attack_at, before_attack;
    double last_distance = 200;
    for (int n = 0; n < 200 && (n == 0 || b.in_world(ill)); ++n) {
        b.tick();
        const std::string name = ill->render->sprites.front()->name.str();
        // Repeated names are collapsed, leaving the order in which the animations were played.
        if (names.empty() || names.back() != name) names.push_back(name);
        const double d = distance(pos_of(*ill), pos_of(*target));
        if (name == "attack" && !attack_at) {
            attack_at = d;
            before_attack = last_distance;
        }
        last_distance = d;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"raise", "run", "attack", "death"}));
    ASSERT_TRUE(attack_at);
    EXPECT_LT(*attack_at, 50);  // lead_time 0.5 at 100 per second
    EXPECT_GE(*before_attack, 50);

    const std::vector<Damage> hits = b.hits_on(target);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].value, 7);
    EXPECT_EQ(hits[0].source_id, ill->id);
    const std::vector<EntityPtr> mods = b.made("mod_slow");
    ASSERT_EQ(mods.size(), 1u);
    // The modifier names the shooter as its source, unlike the damage, which names the illusion.
    EXPECT_EQ(mods[0]->modifier->source_id, 42);
    const std::vector<EntityPtr> splats = b.made_ever("fx_blood_splat");
    ASSERT_EQ(splats.size(), 1u);
    EXPECT_EQ(pos_of(*splats[0]), (Vec2{300, 310}));
    // The splat's sprite took the name of the target's blood colour.
    EXPECT_EQ(splats[0]->render->sprites.front()->name.view(), "green");
    const std::vector<std::string> sounds = b.sounds_played();
    EXPECT_EQ(count_of(sounds, "IllusionHit"), 1u);
    EXPECT_EQ(count_of(sounds, "IllusionMiss"), 0u);
    EXPECT_EQ(count_of(sounds, "IllusionDeath"), 1u);
}

TEST(BulletIllusion, TargetDyingHalfwayMakesItMissAndDie) {
    ProjectileStage b;
    b.start();
    const EntityPtr target = b.unit_at("enemy", {300, 300});
    b.tick();
    EntityPtr ill = b.shoot("test_illusion", {100, 300}, {0, 0}, target);
    b.launch(ill);
    std::vector<std::string> names;
    for (int n = 0; n < 200 && (n == 0 || b.in_world(ill)); ++n) {
        // About one second in, the illusion has covered roughly 100 of the 200. The target stays
        // in the world but is dead, so this tests the death check and not a failed lookup.
        if (n == 30) target->health->dead = true;
        b.tick();
        const std::string name = ill->render->sprites.front()->name.str();
        if (names.empty() || names.back() != name) names.push_back(name);
    }
    EXPECT_FALSE(b.in_world(ill));
    // "fade" is the miss animation; "attack" is absent because the run ended more than 50 away
    // from the target.
    EXPECT_EQ(names, (std::vector<std::string>{"raise", "run", "fade", "death"}));
    EXPECT_EQ(b.hits.size(), 0u);
    const std::vector<EntityPtr> miss = b.made_ever("test_air_fx");
    ASSERT_EQ(miss.size(), 1u);
    EXPECT_LT(pos_of(*miss[0]).x, 250);  // where the illusion stopped
    const std::vector<std::string> sounds = b.sounds_played();
    EXPECT_EQ(count_of(sounds, "IllusionHit"), 0u);
    EXPECT_EQ(count_of(sounds, "IllusionMiss"), 1u);
    EXPECT_EQ(count_of(sounds, "IllusionDeath"), 1u);
}

}  // namespace
}  // namespace zq::behaviour_test

/*
 * Flies arrows on a simulated stage and checks where they land, what they damage and what they
 * leave behind. A test puts an enemy on the stage, runs one tick so that it is in the world,
 * queues a shot aimed by the enemy's id, then advances tick by tick or with fly_out until the
 * arrow has resolved. Looped cases build a fresh stage for every pass, so no health, decals or
 * queue entries carry over. The tick counts assume 30 ticks a second, and an unmodified shot
 * arrives on the 22nd tick after it is queued.
 */
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "framework/behaviours/bullets_test_stage.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::bullet_test {
namespace {

// Both ends lie at the same height, 100 units apart, so a y above 300 during the flight comes from
// the arc alone.
constexpr Vec2 k_from{200, 300};
constexpr Vec2 k_to{300, 300};

// No lead, no random aim: the arrow flies exactly to `to`.
void plain(Bullet& b) {
    // With either switch on, insertion may move `to`, and the checks that compare positions with
    // k_to would no longer hold exactly.
    b.predict_target_pos = false;
    b.prediction_error = false;
}

Vec2 pos_of(const EntityPtr& e) {
    return {e->pos->x, e->pos->y};
}

// A value that is not a number yields an empty optional, so comparing it with an id fails the
// expectation instead of reading a wrong type.
std::optional<double> extra_number(const EntityPtr& e, std::string_view field) {
    const Value& v = e->extra.get(field);
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

TEST(Arrow, FrameworkArrowHitsAStandingEnemyAndItsHealthDrops) {
    BulletStage s;
    const EntityPtr enemy = s.put("enemy", k_to);
    s.b.ticks(1);
    // The aim includes the hit offset, so the arc ends at the point of the body that arrows are
    // meant to strike rather than at the enemy's position.
    const Vec2 aim = k_to + enemy->unit->hit_offset;
    const EntityPtr arrow = s.shoot("arrow", k_from, aim, enemy->id);
    const double hp = *enemy->health->hp;

    bool queued = false;
    // The damage queue is inspected after every single tick because a record may not stay in it
    // for long. The loop ends on the tick that shows the record, and the health read below must
    // already have dropped by then.
    for (int n = 0; n < 60 && !queued; ++n) {
        s.b.ticks(1);
        for (const EntityPtr& d : s.store().damage_queue)
            queued = queued || (d->damage->source_id == arrow->id && d->damage->target_id == enemy->id);
    }
    EXPECT_TRUE(queued);
    EXPECT_LT(*enemy->health->hp, hp);
    EXPECT_TRUE(s.played("ArrowSound"));
    EXPECT_TRUE(s.b.made("decal_tween").empty());
    EXPECT_EQ(s.b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(Arrow, IsRefusedWhenItsTargetIsGoneBeforeInsertion) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    // Removals are processed before insertions of the same tick.
    s.b.stage.sim.queue_remove_entity(enemy);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id);
    // Longer than the 22 ticks of a normal flight, so an arrow accepted by mistake would have had
    // time to land and leave its decal.
    s.b.ticks(30);
    EXPECT_FALSE(s.b.in_world(arrow));
    // An empty launch time shows that the insertion gave up before it set up the arc.
    EXPECT_FALSE(arrow->bullet->ts);
    EXPECT_TRUE(s.b.made("decal_tween").empty());
}

struct AimCase {
    const char* name;
    Vec2 target_speed;
    bool prediction_error;
    // Which components get a random error.
    bool error_x, error_y;
};

// The expected lead is the target's speed times the flight time. At 30 units a second along x and
// a flight of 0.7 s, for example, the exact aim is 300 + 21 = 321, and the error may add from 0 up
// to, but not including, 10. An axis without speed gets no error even when errors are switched on.
TEST(Arrow, LeadsItsTargetWithAnErrorOnlyAlongTheAxesItMoves) {
    const AimCase cases[] = {
        {"standing, error on", {0, 0}, true, false, false},
        {"along x, error on", {30, 0}, true, true, false},
        {"along y, error on", {0, -30}, true, false, true},
        {"both, error off", {30, -30}, false, false, false},
    };
    for (const AimCase& c : cases) {
        SCOPED_TRACE(c.name);
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        s.b.ticks(1);
        // The speed is written by hand after the enemy has entered the world, and the expected
        // value still starts from k_to.
        enemy->motion->speed = c.target_speed;
        const EntityPtr arrow =
            s.shoot("arrow", k_from, k_to, enemy->id, [&](Bullet& b) { b.prediction_error = c.prediction_error; });
        s.b.ticks(1);
        const double t = *arrow->bullet->flight_time;
        const Vec2 exact = k_to + c.target_speed * t;
        const Vec2 got = *arrow->bullet->to;
        // The error takes the sign of the speed, so it only lengthens the lead: positive here, and
        // negative for the y case, whose speed is -30.
        if (c.error_x) {
            EXPECT_GE(got.x - exact.x, 0);
            EXPECT_LT(got.x - exact.x, 10);
        } else {
            EXPECT_DOUBLE_EQ(got.x, exact.x);
        }
        if (c.error_y) {
            EXPECT_LE(got.y - exact.y, 0);
            EXPECT_GT(got.y - exact.y, -10);
        } else {
            EXPECT_DOUBLE_EQ(got.y, exact.y);
        }
    }
}

TEST(Arrow, ResetsItsAimToTheTargetWithOrWithoutItsHitOffset) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "hit offset ignored" : "hit offset added");
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        enemy->unit->hit_offset = {0, 12};
        s.b.ticks(1);
        // The shot is aimed at the origin on purpose: a final aim of 300, or 312 with the offset
        // of 12, can then only come from the target's own position.
        const EntityPtr arrow = s.shoot("arrow", k_from, {0, 0}, enemy->id, [&](Bullet& b) {
            plain(b);
            b.extra.set("reset_to_target_pos", true);
            b.ignore_hit_offset = ignore;
        });
        s.b.ticks(1);
        EXPECT_EQ(*arrow->bullet->to, (Vec2{300, ignore ? 300.0 : 312.0}));
    }
}

TEST(Arrow, LandsExactlyOnItsAimPointAfterAWholeNumberOfTicks) {
    BulletStage s;
    // The enemy stands far from the aim point, so the flight is observed without a hit.
    const EntityPtr enemy = s.put("test_enemy", {600, 600});
    s.b.ticks(1);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, plain);
    s.b.ticks(1);  // inserted; its routine starts and does not move yet
    EXPECT_EQ(pos_of(arrow), k_from);
    // 22 frames of flight from the insertion tick's time.
    s.b.ticks(20);
    // After 1 + 20 ticks the arrow is still on its way; the one tick that follows is the last
    // step.
    EXPECT_NE(pos_of(arrow), k_to);
    EXPECT_GT(pos_of(arrow).y, 300);  // the arc rises above the straight line
    s.b.ticks(1);
    EXPECT_EQ(pos_of(arrow), k_to);
}

TEST(Arrow, HitsOnlyStrictlyWithinItsHitDistance) {
    struct Case {
        double offset;
        bool hit;
    };
    // The limit itself is a miss on either side: a target 22 units away is spared, while one at
    // 21.99 is struck.
    const Case cases[] = {{22, false}, {21.99, true}, {0, true}, {-22, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to + Vec2{c.offset, 0});
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
            plain(b);
            // Equal bounds leave 5 as the only possible damage, so the health lost tells a hit
            // from a miss exactly.
            b.damage_min = 5;
            b.damage_max = 5;
        });
        s.fly_out(arrow);
        EXPECT_EQ(s.hp_lost(enemy), c.hit ? 5 : 0);
        // A miss over land leaves the stuck arrow.
        EXPECT_EQ(s.b.made("decal_tween").size(), c.hit ? 0u : 1u);
    }
}

// A flight of 0.01 s is over before the first tick of 1/30 s, so the arrow never leaves k_from.
// The enemy there is still hit although `to` is 100 units away, which shows that the hit is
// measured from where the bullet is and not from its aim point.
TEST(Arrow, FlightShorterThanATickResolvesAtTheLaunchPoint) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_from);
    s.b.ticks(1);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
        plain(b);
        b.flight_time = 0.01;
    });
    // Resolved in its first tick, removed in the next.
    EXPECT_EQ(s.fly_out(arrow), 2);
    EXPECT_EQ(pos_of(arrow), k_from);
    EXPECT_EQ(s.hp_lost(enemy), 1);
}

TEST(Arrow, WithoutAFlightTimeResolvesAtOnceInsteadOfFailing) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_from);
    s.b.ticks(1);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
        plain(b);
        // An empty flight time must behave like one that has already run out: the target at the
        // launch point is hit and no error is logged.
        b.flight_time.reset();
    });
    s.fly_out(arrow);
    EXPECT_EQ(s.hp_lost(enemy), 1);
    EXPECT_EQ(s.b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(Arrow, FlightTimesChangedWhileQueuedLandTwoFramesApart) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    const EntityPtr early = s.shoot("arrow", k_from, k_to, enemy->id, plain);
    const EntityPtr late = s.shoot("arrow", k_from, k_to, enemy->id, plain);
    // The bullets are queued but not yet inserted, so the arc must be set up from these changed
    // values and not from those at the time of the shot.
    early->bullet->flight_time = *early->bullet->flight_time - fts(1);
    late->bullet->flight_time = *late->bullet->flight_time + fts(1);
    int early_at = 0;
    int late_at = 0;
    // Each arrow takes 1 hit point, so a loss of 1 dates the first arrival and a loss of 2 the
    // second. Zero stands for not yet seen, which works because n starts at 1. One frame less and
    // one frame more than the usual 22 ticks give 21 and 23.
    for (int n = 1; n <= 40; ++n) {
        s.b.ticks(1);
        if (!early_at && s.hp_lost(enemy) >= 1) early_at = n;
        if (!late_at && s.hp_lost(enemy) >= 2) late_at = n;
    }
    // The routine's first tick is already one tick into the flight.
    EXPECT_EQ(early_at, 21);
    EXPECT_EQ(late_at - early_at, 2);
    EXPECT_EQ(pos_of(late), k_to);
}

TEST(Arrow, TargetKilledInFlightLeavesTheMissEffectsAndStillDeliversThePayload) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
        plain(b);
        b.level = 3;
        b.payload.template_name = Name("test_payload");
    });
    s.b.ticks(5);
    // The enemy dies after the arrow has been accepted, so the flight goes on to k_to and ends as
    // a miss.
    enemy->health->dead = true;
    s.fly_out(arrow);
    EXPECT_EQ(s.hp_lost(enemy), 0);
    const auto decals = s.b.made("decal_tween");
    ASSERT_EQ(decals.size(), 1u);
    EXPECT_EQ(pos_of(decals[0]), k_to);
    const auto payloads = s.b.made("test_payload");
    ASSERT_EQ(payloads.size(), 1u);
    EXPECT_EQ(pos_of(payloads[0]), k_to);
    EXPECT_EQ(payloads[0]->aura->level, 3);
    // The payload still names the dead enemy as its target. Ids travel in the free fields as
    // numbers, hence the conversion to double.
    EXPECT_EQ(extra_number(payloads[0], "target_id"), static_cast<double>(enemy->id));
    EXPECT_EQ(extra_number(payloads[0], "source_id"), static_cast<double>(arrow->id));
}

TEST(Arrow, MissOverWaterSplashesAndOverLandLeavesAFadingDecal) {
    for (const bool water : {true, false}) {
        SCOPED_TRACE(water ? "water" : "land");
        BulletStage s;
        if (water) s.set_water(k_to);
        const EntityPtr enemy = s.put("test_enemy", {600, 600});
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, plain);
        s.fly_out(arrow);
        const auto splashes = s.b.made("fx_splash_small");
        const auto decals = s.b.made("decal_tween");
        EXPECT_EQ(splashes.size(), water ? 1u : 0u);
        ASSERT_EQ(decals.size(), water ? 0u : 1u);
        if (water) {
            EXPECT_EQ(pos_of(splashes[0]), k_to);
            // A splash leaves no decal, so the checks below would index an empty list.
            continue;
        }
        const Sprite& sprite = *decals[0]->render->sprites.front();
        EXPECT_EQ(sprite.name, Name("decal_arrow"));
        EXPECT_FALSE(sprite.animated);
        EXPECT_EQ(sprite.z, Z_DECALS);
        // Pointing down, within 15.75 degrees of the vertical.
        EXPECT_LE(std::abs(sprite.r + std::numbers::pi / 2), std::numbers::pi / 2 * 0.175 + 1e-12);
        const auto& keys = decals[0]->tween->props.front()->keys;
        ASSERT_EQ(keys.size(), 2u);
        EXPECT_EQ(keys[0], Value(Table::make({0.0, 255.0})));
        EXPECT_EQ(keys[1], Value(Table::make({2.1, 0.0})));
        // The tween removes the decal once faded.
        s.b.ticks(70);
        // 70 ticks are about 2.33 s, just past the last key at 2.1 s.
        EXPECT_FALSE(s.b.in_world(decals[0]));
    }
}

TEST(Arrow, SpinSignFollowsTheShotAndMirrorsSpriteAndDecalLeftwards) {
    struct Case {
        const char* name;
        Vec2 to;
        double signed_speed;
        bool mirrored;
    };
    // A shot to the right turns the given speed of 5 into -5, and one to the left keeps it
    // positive. The positive sign is also what mirrors the sprite and the decal.
    const Case cases[] = {{"to the right", {300, 300}, -5, false}, {"to the left", {100, 300}, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", {600, 600});
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, c.to, enemy->id, [](Bullet& b) {
            plain(b);
            b.rotation_speed = 5;
        });
        s.b.ticks(1);
        EXPECT_EQ(*arrow->bullet->rotation_speed, c.signed_speed);
        EXPECT_EQ(arrow->render->sprites.front()->flip_x, c.mirrored);
        s.b.ticks(3);
        // Spinning, not pointing along the path: three steps of the signed speed.
        EXPECT_NEAR(arrow->render->sprites.front()->r, 3 * c.signed_speed / 30, 1e-9);
        s.fly_out(arrow);
        const auto decals = s.b.made("decal_tween");
        ASSERT_EQ(decals.size(), 1u);
        EXPECT_EQ(decals[0]->render->sprites.front()->flip_x, c.mirrored);
        // The decal of a spinning arrow is left unrotated, unlike the downward-pointing one of the
        // miss over land.
        EXPECT_EQ(decals[0]->render->sprites.front()->r, 0);
    }
}

TEST(Arrow, EachModifierOfAHitHoldsTheSameDamageRecord) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
        plain(b);
        b.level = 2;
        b.mod = Value(Table::make({"test_mod_a", "test_mod_b"}));
    });
    EntityPtr record;
    // The record is picked up while it is in the damage queue and kept, so that the modifiers can
    // be compared with that very entity afterwards.
    for (int n = 0; n < 40 && !record; ++n) {
        s.b.ticks(1);
        for (const EntityPtr& d : s.store().damage_queue)
            if (d->damage->source_id == arrow->id) record = d;
    }
    ASSERT_TRUE(record);
    for (const char* name : {"test_mod_a", "test_mod_b"}) {
        SCOPED_TRACE(name);
        const auto mods = s.b.made(name);
        ASSERT_EQ(mods.size(), 1u);
        const Modifier& m = *mods[0]->modifier;
        EXPECT_EQ(m.target_id, enemy->id);
        EXPECT_EQ(m.source_id, arrow->id);
        EXPECT_EQ(m.level, 2);
        // The record itself, so the modifier reads the hit's damage from it.
        EXPECT_TRUE(m.source_damage == record);
        EXPECT_EQ(m.source_damage->damage->value, record->damage->value);
        // The record must arrive in the declared field and not be left among the free fields under
        // the same name.
        EXPECT_TRUE(m.extra.get("source_damage").is_nil());
    }
}

TEST(Arrow, BloodEffectTakesTheTargetsColourAndIsLeftOutForBloodless) {
    for (const bool bloodless : {false, true}) {
        SCOPED_TRACE(bloodless ? "bloodless" : "bleeding");
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        enemy->unit->blood_color = bloodless ? Name(BLOOD_NONE) : Name("green");
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
            plain(b);
            b.hit_fx = Name("fx_bolt_hit");
        });
        s.fly_out(arrow);
        // The hit effect appears in both cases; only the blood depends on the target.
        ASSERT_EQ(s.b.made("fx_bolt_hit").size(), 1u);
        EXPECT_EQ(pos_of(s.b.made("fx_bolt_hit")[0]), k_to);
        const auto blood = s.b.made("fx_blood_splat");
        ASSERT_EQ(blood.size(), bloodless ? 0u : 1u);
        if (!bloodless) {
            EXPECT_EQ(blood[0]->render->sprites.front()->name, Name("green"));
            // The splat is turned to the angle the arrow had when it struck.
            EXPECT_EQ(blood[0]->render->sprites.front()->r, arrow->render->sprites.front()->r);
        }
    }
}

TEST(Arrow, DodgeOrFailedHitChanceIsAMissWithoutDamageOrModifiers) {
    struct Case {
        const char* name;
        bool dodges;
        std::optional<double> hit_chance;
        bool hit;
    };
    // Chances of 0 and 1 make each outcome certain, so the test does not depend on the random
    // sequence. The last case shows that a hit chance which succeeds still deals damage and
    // applies the modifier.
    const Case cases[] = {
        {"ranged dodge", true, {}, false},
        {"hit chance 0", false, 0.0, false},
        {"hit chance 1", false, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        if (c.dodges) {
            enemy->dodge = Ref<Dodge>::make();
            enemy->dodge->chance = 1;
            enemy->dodge->ranged = true;
        }
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [&](Bullet& b) {
            plain(b);
            b.mod = "test_mod_a";
            if (c.hit_chance) b.extra.set("hit_chance", *c.hit_chance);
        });
        s.fly_out(arrow);
        EXPECT_EQ(s.hp_lost(enemy), c.hit ? 1 : 0);
        EXPECT_EQ(s.b.made("test_mod_a").size(), c.hit ? 1u : 0u);
        EXPECT_EQ(s.b.made("decal_tween").size(), c.hit ? 0u : 1u);
        if (c.dodges) {
            EXPECT_TRUE(enemy->dodge->active);
        }
    }
}

TEST(Arrow, TrailFollowsAndFadesWhileTheArrowStaysHidden) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [](Bullet& b) {
        plain(b);
        // Without a hide radius the sprite can only be hidden by the wind-down after the hit.
        b.hide_radius.reset();
        b.particles_name = Name("ps_missile");
    });
    s.b.ticks(22);
    const auto trails = s.b.made("ps_missile");
    ASSERT_EQ(trails.size(), 1u);
    EXPECT_EQ(trails[0]->particle_system->track_id, arrow->id);
    EXPECT_EQ(s.hp_lost(enemy), 1);
    EXPECT_TRUE(s.b.in_world(arrow));
    EXPECT_TRUE(arrow->render->sprites.front()->hidden);
    EXPECT_FALSE(trails[0]->particle_system->emit);
    // Stays for the trail's longest particle lifetime (1.8 s), then goes.
    s.b.ticks(53);
    // 1.8 s are 54 ticks: the arrow is still there 53 ticks after the hit and gone by the 56th,
    // which leaves a little room for rounding.
    EXPECT_TRUE(s.b.in_world(arrow));
    s.b.ticks(3);
    EXPECT_FALSE(s.b.in_world(arrow));
}

// Follows the trail over three ticks. Just before arrival the plain trail has already stopped
// inside the hide radius, while the extended one still emits. The extended trail keeps emitting
// through the arrival tick and stops on the next, and the arrow then stays in the world for its
// particles.
TEST(Arrow, ExtendedTrailCutoffKeepsEmittingNearTheTargetAndOneTickAfter) {
    for (const bool extend : {false, true}) {
        SCOPED_TRACE(extend ? "extended" : "plain cutoff");
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [&](Bullet& b) {
            plain(b);
            b.hide_radius = 30;
            b.particles_name = Name("ps_missile");
            b.extra.set("extend_particles_cutoff", extend);
        });
        s.b.ticks(21);  // one tick short of arrival, within the hide radius of `to`
        const EntityPtr trail = s.b.made("ps_missile").at(0);
        EXPECT_TRUE(arrow->render->sprites.front()->hidden);
        EXPECT_EQ(trail->particle_system->emit, extend);
        s.b.ticks(1);  // arrival
        EXPECT_EQ(s.hp_lost(enemy), 1);
        EXPECT_EQ(trail->particle_system->emit, extend);
        s.b.ticks(1);
        EXPECT_FALSE(trail->particle_system->emit);
        // A trail that had stopped already is not waited for.
        EXPECT_EQ(s.b.in_world(arrow), extend);
    }
}

// The radius is compared with the distance as hypot rounds it: a radius of
// exactly that distance shows the sprite, the next double above hides it.
TEST(Arrow, HidesOnlyStrictlyWithinItsHideRadiusOfEitherEnd) {
    struct Case {
        const char* name;
        int ticks;  // after the insertion tick
        bool from_end;
    };
    // Both moments lie in mid-flight, since landing comes 21 ticks after the insertion tick.
    const Case cases[] = {{"near the start", 1, false}, {"near the aim point", 20, true}};
    // Returns the arrow's position and whether its sprite is hidden after the given ticks. It runs
    // first without a radius to measure the distance, then twice with a radius derived from it.
    // That works only because `plain` removes the random aim, so every flight passes through the
    // same points.
    const auto fly = [](int ticks, std::optional<double> radius) {
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        s.b.ticks(1);
        const EntityPtr arrow = s.shoot("arrow", k_from, k_to, enemy->id, [&](Bullet& b) {
            plain(b);
            b.hide_radius = radius;
        });
        s.b.ticks(1 + ticks);
        return std::pair{pos_of(arrow), arrow->render->sprites.front()->hidden};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec2 at = fly(c.ticks, std::nullopt).first;
        const double d = distance(at, c.from_end ? k_to : k_from);
        // A distance of zero would mean the arrow sits on the end itself, and the comparison at
        // the boundary would show nothing.
        ASSERT_GT(d, 0);
        EXPECT_FALSE(fly(c.ticks, d).second);
        EXPECT_TRUE(fly(c.ticks, std::nextafter(d, 1e9)).second);
    }
}

}  // namespace
}  // namespace zq::bullet_test

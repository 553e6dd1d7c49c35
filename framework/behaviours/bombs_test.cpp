/*
 * Plays bombs through a staged simulation and checks the damage, mods, effects and timing they
 * leave behind. Most tests place units, shoot from k_from to k_to, let fly_out run the bomb to its
 * end and then read the lost hit points, the damage records or the entities made. Bullet fields
 * are adjusted in the callback given to shoot, while upgrade fields are set on the bomb
 * afterwards, which works because the blast reads them at landing. Ticks are 1/30 s long, and the
 * expected counts and positions rest on that.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/behaviours/bombs.hpp"
#include "framework/behaviours/bullets_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq::bullet_test {
namespace {

// Both points have the same height and lie 200 units apart along x, which the flight time test
// relies on.
constexpr Vec2 k_from{200, 300};
constexpr Vec2 k_to{400, 300};

// Takes the entity pointer, so the tests can read positions straight from what the stage returns.
Vec2 pos_of(const EntityPtr& e) {
    return {e->pos->x, e->pos->y};
}

// A victim on the rim of an ellipse of `radius` at polar angle `theta`.
Vec2 on_rim(double radius, double theta) {
    // Polar form of an ellipse whose height is 0.7 of its width, hence 0.49 = 0.7 * 0.7. For
    // radius 50 it gives 50 at angle 0 and 35 at a right angle.
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double r = 1 / std::sqrt(c * c / (radius * radius) + s * s / (0.49 * radius * radius));
    // Pulls the point inwards by a tiny share, so that rounding cannot push it outside the blast.
    return k_to + Vec2{r * c, r * s} * (1 - 1e-12);
}

// The blast reaches its victims through the range queries, so it strikes the
// same units alike with the spatial index on or off.
TEST(Bomb, BlastStrikesTheSameUnitsWithTheSpatialIndexOnOrOff) {
    using Strikes = std::vector<std::pair<std::size_t, double>>;  // crowd index, damage
    // Plays one full shot on a fresh stage, so that the two runs differ in the index alone.
    const auto play = [](std::string_view bomb_name, bool with_index) {
        BulletStage s;
        // Removed before any unit is placed, so the whole run goes without it.
        if (!with_index) s.store().services.index = nullptr;
        std::vector<EntityPtr> crowd;
        for (int i = 0; i < 16; ++i) {
            // Spreads the crowd from -60 to 60 along x and from -40 to 37 along y, wider than the
            // blast of radius 50, so some units are in and some out. Every third one is a soldier.
            const Vec2 at = k_to + Vec2{-60.0 + 8 * i, -40.0 + 11 * (i % 8)};
            crowd.push_back(s.put(i % 3 == 0 ? "test_soldier" : "test_enemy", at));
        }
        s.b.ticks(1);
        const EntityPtr bomb = s.shoot(bomb_name, k_from, k_to, {}, [](Bullet& b) {
            b.damage_radius = 50;
            b.damage_min = 10;
            b.damage_max = 40;
        });
        s.fly_out(bomb);
        Strikes out;
        for (const EntityPtr& d : s.records) {
            for (std::size_t i = 0; i < crowd.size(); ++i) {
                if (crowd[i]->id == d->damage->target_id) out.emplace_back(i, d->damage->value);
            }
        }
        // The order in which victims are found may differ between the two ways of searching; only
        // who was hit and how hard should count.
        std::sort(out.begin(), out.end());
        return out;
    };
    for (const std::string_view name : {"bomb", "test_enemy_bomb"}) {
        SCOPED_TRACE(name);
        const Strikes on = play(name, true);
        EXPECT_EQ(on, play(name, false));
        // Two empty results would be equal too. These bounds make sure the blast hit several units
        // but not the whole crowd.
        EXPECT_GT(on.size(), 3u);
        EXPECT_LT(on.size(), 16u);
    }
}

TEST(Bomb, BlastDamageFallsOffFromTheCentreOnAndOffTheAxes) {
    // One victim and one blast per row. `expected` keeps 0 and -1 apart: a victim on the rim may
    // lose nothing and still get a damage record, while one outside gets none.
    struct Case {
        const char* name;
        Vec2 victim;
        double radius, damage_min, damage_max, factor, level;
        double expected;  // hit points lost, -1 for untouched
    };
    // Falloff is rounded down: half way out, 15 - 7 * 0.5 = 11.5 gives 11. On the diagonal the rim
    // lies about 40.55 from the centre, while the falloff divides by 50 * hypot(cos, 0.7 * sin),
    // about 43.16; that is 0.94 and leaves 6 of 100 rather than 0.
    const Case cases[] = {
        {"centre takes the most", k_to, 62.4, 8, 15, 1, 0, 15},
        {"centre times 1.5, rounded up", k_to, 62.4, 8, 15, 1.5, 0, 23},
        {"half way along x", k_to + Vec2{31.2, 0}, 62.4, 8, 15, 1, 0, 11},
        {"rim on the horizontal axis takes the least", k_to + Vec2{-50, 0}, 50, 8, 15, 1, 0, 8},
        {"rim on the vertical axis (0.7 of the radius)", k_to + Vec2{0, 35}, 50, 0, 100, 1, 0, 0},
        {"rim on the diagonal: factor about 0.94", on_rim(50, std::numbers::pi / 4), 50, 0, 100, 1, 0, 6},
        {"just outside the vertical rim", k_to + Vec2{0, 35.01}, 50, 0, 100, 1, 0, -1},
        {"level 2 raises the centre by its increase", k_to, 62.4, 8, 15, 1, 2, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", c.victim);
        s.b.ticks(1);
        const EntityPtr bomb = s.shoot("bomb", k_from, k_to, {}, [&](Bullet& b) {
            b.damage_radius = c.radius;
            b.damage_min = c.damage_min;
            b.damage_max = c.damage_max;
            b.damage_factor = c.factor;
            b.level = c.level;
            // Set in every row, but it counts only in the one with level 2, where 15 + 2 * 5 makes
            // 25.
            b.extra.set("damage_max_inc", 5);
        });
        s.fly_out(bomb);
        // Turns the -1 of an untouched victim into a loss of 0; the record count below then tells
        // the two apart.
        EXPECT_EQ(s.hp_lost(enemy), std::max(c.expected, 0.0));
        ASSERT_EQ(s.records.size(), c.expected >= 0 ? 1u : 0u);
        if (c.expected >= 0) {
            EXPECT_EQ(s.records[0]->damage->target_id, enemy->id);
        }
    }
}

TEST(Bomb, RecordsCarryTypeAndArmourReductionsWithTheBombAsSource) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    const EntityPtr bomb = s.shoot("bomb", k_from, k_to, {}, [](Bullet& b) {
        // The two reductions differ, so mixing them up would show in the record.
        b.reduce_armor = 0.25;
        b.reduce_magic_armor = 0.5;
    });
    s.fly_out(bomb);
    ASSERT_EQ(s.records.size(), 1u);
    const Damage& d = *s.records[0]->damage;
    EXPECT_EQ(d.target_id, enemy->id);
    EXPECT_EQ(d.damage_type, DAMAGE_EXPLOSION);
    EXPECT_EQ(d.reduce_armor, 0.25);
    EXPECT_EQ(d.reduce_magic_armor, 0.5);
    EXPECT_EQ(d.value, 15);
}

TEST(Bomb, EngineerUpgradesGiveEveryVictimTheMostDamage) {
    // The centre loses 15 with or without upgrades, so only the victim near the rim tells the
    // cases apart.
    struct Case {
        const char* name;
        bool efficiency;
        std::optional<double> powder_chance;
        double near_rim;  // loss of the victim near the horizontal rim
    };
    // A roll is below 1 and at least 0, and the blast compares with a strict less-than, so chance
    // 1.0 succeeds every time and 0.0 never does.
    const Case cases[] = {
        {"no upgrade: falloff", false, {}, 8},
        {"engineer_efficiency owned", true, {}, 15},
        {"alchemical powder always", false, 1.0, 15},
        {"alchemical powder never", false, 0.0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletStage s;
        // The entry's value is 0, yet the upgrade still counts as owned, because the blast asks
        // only whether get_upgrade finds it.
        if (c.efficiency) s.upgrades.chances["engineer_efficiency"] = 0;
        const EntityPtr centre = s.put("test_enemy", k_to);
        const EntityPtr rim = s.put("test_enemy", k_to + Vec2{60, 0});
        s.b.ticks(1);
        const EntityPtr bomb = s.shoot("bomb", k_from, k_to);
        if (c.powder_chance) bomb->extra.set("up_alchemical_powder_chance", *c.powder_chance);
        s.fly_out(bomb);
        EXPECT_EQ(s.hp_lost(centre), 15);
        EXPECT_EQ(s.hp_lost(rim), c.near_rim);
    }
}

TEST(Bomb, AlchemicalPowderIsRolledForEachVictim) {
    BulletStage s;
    std::vector<EntityPtr> victims;
    // All twelve stand on the same spot, so any difference in their losses comes from the roll and
    // not from the falloff.
    for (int i = 0; i < 12; ++i) victims.push_back(s.put("test_enemy", k_to + Vec2{60, 0}));
    s.b.ticks(1);
    const EntityPtr bomb = s.shoot("bomb", k_from, k_to);
    bomb->extra.set("up_alchemical_powder_chance", 0.5);
    s.fly_out(bomb);
    int most = 0;
    int falloff = 0;
    for (const EntityPtr& v : victims) {
        const double lost = s.hp_lost(v);
        EXPECT_TRUE(lost == 15 || lost == 8) << lost;
        (lost == 15 ? most : falloff) += 1;
    }
    // The stage's seed is fixed: one roll for all would give twelve of a kind.
    EXPECT_GT(most, 0);
    // Together with the check before it, this shows that both outcomes occurred within a single
    // blast.
    EXPECT_GT(falloff, 0);
}

TEST(Bomb, WithoutAFlightTimeOrWithAStoppedClockStillLands) {
    BulletStage s;
    const EntityPtr enemy = s.put("test_enemy", k_to);
    s.b.ticks(1);
    // With no flight time the arc counts as 0 seconds long, so the bomb takes no step and blasts
    // from where it started. The victim at `to` still loses the full 15, since this kind of bomb
    // measures from `to`.
    const EntityPtr untimed = s.shoot("bomb", k_from, k_to, {}, [](Bullet& b) { b.flight_time.reset(); });
    EXPECT_EQ(s.fly_out(untimed), 2);
    EXPECT_EQ(s.hp_lost(enemy), 15);
    // A clock that does not run forward is taken as the simulation's.
    const EntityPtr stopped = s.shoot("test_enemy_bomb", k_from, k_to, {}, [](Bullet& b) {
        b.flight_time = 1;
        // Multiplying the elapsed time by 0 would keep it at 0 for good, and the flight time of 1
        // would never be reached.
        b.extra.set("warp_time", 0);
    });
    // One second at 1/30 s per tick, the same count as for a bomb without a warped clock.
    EXPECT_EQ(s.fly_out(stopped), 30);
}

TEST(Bomb, ShockAndAweStunsOnlyUnitsItMay) {
    BulletStage s;
    const EntityPtr plain = s.put("test_enemy", k_to);
    const EntityPtr flyer = s.put("test_flyer", k_to);
    const EntityPtr stun_proof = s.put("test_enemy", k_to);
    // Adds the stun ban to those the unit already has instead of replacing them.
    set_bans(*stun_proof->vis, stun_proof->vis->bans | F_STUN);
    s.b.ticks(1);
    const EntityPtr bomb = s.shoot("bomb", k_from, k_to);
    bomb->extra.set("up_shock_and_awe_chance", 1.0);
    s.fly_out(bomb);
    const auto mods = s.b.made("mod_shock_and_awe");
    // Three units stand in the blast and the chance is certain, so a single mod means the flyer
    // and the banned unit were passed over.
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]->modifier->target_id, plain->id);
    // Being spared the stun does not spare the flyer the damage.
    EXPECT_EQ(s.hp_lost(flyer), 15);
}

TEST(Bomb, HurtsEnemiesOnlyWhileAnEnemyBombHurtsEveryoneItsFlagsAllow) {
    for (const char* name : {"bomb", "test_enemy_bomb"}) {
        SCOPED_TRACE(name);
        // Tells which of the two rules applies: the thrown bomb also hurts the soldier, the other
        // one leaves it alone.
        const bool thrown = std::string_view(name) == "test_enemy_bomb";
        BulletStage s;
        const EntityPtr enemy = s.put("test_enemy", k_to);
        const EntityPtr soldier = s.put("test_soldier", k_to);
        const EntityPtr spared = s.put("test_soldier", k_to);
        // This soldier differs from the other just by the flag that `damage_bans` names, so its
        // escape is due to the ban.
        spared->vis->flags |= F_HERO;
        s.b.ticks(1);
        const EntityPtr bomb = s.shoot(name, k_from, k_to, {}, [](Bullet& b) {
            b.damage_bans = F_HERO;
            b.mod = "test_mod_a";
        });
        s.fly_out(bomb);
        EXPECT_GT(s.hp_lost(enemy), 0);
        EXPECT_EQ(s.hp_lost(soldier) > 0, thrown);
        EXPECT_EQ(s.hp_lost(spared), 0);
        const auto mods = s.b.made("test_mod_a");
        // One mod for each unit hurt: the enemy alone, or the enemy and the soldier. The spared
        // unit gets neither damage nor mod.
        ASSERT_EQ(mods.size(), thrown ? 2u : 1u);
        EXPECT_EQ(mods[0]->modifier->target_id, enemy->id);
        EXPECT_EQ(mods[0]->modifier->source_id, bomb->id);
    }
}

TEST(EnemyBomb, AimedAtAFlyerHitsItAloneWithTheFalloffFromItsLastPosition) {
    BulletStage s;
    const EntityPtr flyer = s.put("test_flyer", {500, 400});
    // Stands exactly where the bomb lands and would be hit by an area blast, so its zero loss
    // shows that the flyer was struck alone.
    const EntityPtr below = s.put("test_enemy", k_to);
    s.b.ticks(1);
    const EntityPtr bomb = s.shoot("test_enemy_bomb", k_from, k_to, flyer->id, [](Bullet& b) {
        b.damage_min = 0;
        b.damage_max = 100;
        // Wide enough to keep the flyer, 100 units away from `to` on each axis, well within the
        // falloff.
        b.damage_radius = 400;
    });
    s.b.ticks(1);
    Vec2 last{};
    // Notes the position before each tick, so when the bomb is gone `last` holds the place it
    // blasted from. The limit of 60 ends the loop even if the bomb never lands.
    for (int n = 0; n < 60 && s.b.in_world(bomb); ++n) {
        last = pos_of(bomb);
        s.b.ticks(1);
    }
    ASSERT_FALSE(s.b.in_world(bomb));
    EXPECT_EQ(s.hp_lost(below), 0);
    // One step short of `to`, not at it.
    EXPECT_NE(last, k_to);
    const Vec2 v = Vec2{500, 400} - last;
    const double theta = std::atan2(v.y, v.x);
    // Repeats the falloff by hand: the distance from the last position divided by the blast's
    // reach in that direction, which is 400 along x and 280 along y.
    const double f = std::hypot(v.x, v.y) / (400 * std::hypot(std::cos(theta), 0.7 * std::sin(theta)));
    // Guards the expected value below, which holds only for a victim inside the reach.
    ASSERT_LT(f, 1);
    EXPECT_EQ(s.hp_lost(flyer), std::floor(100 - 100 * f));
}

TEST(EnemyBomb, TakesItsFlightTimeFromTheDistanceAndAWarpedClockLandsInHalfTheTime) {
    BulletStage s;
    // The two bombs differ only in `warp_time`, and both fly on the same stage, so their landings
    // can be compared tick by tick.
    const auto throw_one = [&](std::optional<double> warp) {
        return s.shoot("test_enemy_bomb", k_from, k_to, {}, [&](Bullet& b) {
            b.flight_time_base = 0.2;
            b.flight_time_factor = 0.004;  // 200 units: 0.8 s more
            if (warp) b.extra.set("warp_time", *warp);
        });
    };
    const EntityPtr normal = throw_one({});
    const EntityPtr warped = throw_one(2.0);
    s.b.ticks(1);
    // Read after the first tick, when the insert step has replaced the flight time with 0.2 + 200
    // * 0.004.
    EXPECT_DOUBLE_EQ(*normal->bullet->flight_time, 1.0);
    s.b.ticks(5);
    // Six ticks of the warped clock stand where twelve of the normal one would.
    const Bullet& b = *warped->bullet;
    // Six ticks at double speed are 12/30 = 0.4 seconds on the arc's clock.
    const double t = 12.0 / 30;
    EXPECT_NEAR(warped->pos->x, k_from.x + b.speed.x * t, 1e-9);
    EXPECT_NEAR(warped->pos->y, k_from.y + b.speed.y * t + b.g * t * t / 2, 1e-9);
    int warped_gone = 0;
    int normal_gone = 0;
    // Six ticks have already passed, so counting goes on at 7 and `n` is the total since the
    // throw.
    for (int n = 7; n <= 40; ++n) {
        s.b.ticks(1);
        if (!warped_gone && !s.b.in_world(warped)) warped_gone = n;
        if (!normal_gone && !s.b.in_world(normal)) normal_gone = n;
    }
    // Blasts at the last tick before the flight time; removed at the next.
    EXPECT_EQ(warped_gone, 15);
    // The normal bomb makes its last step at 29/30 s and the warped one after 14 ticks; each is
    // found gone one tick later.
    EXPECT_EQ(normal_gone, 30);
}

TEST(Bomb, WaterLandingSplashesWithoutACrater) {
    struct Case {
        const char* name;
        bool water;
        bool water_fx;  // the bomb has hit_fx_water
        const char* fx;
        const char* sound;
        bool crater;
    };
    // The last row separates the two effects of water: without a splash of its own the bomb uses
    // the ordinary effect and sound, but still leaves no crater.
    const Case cases[] = {
        {"land", false, true, "fx_explosion_small", "BombExplosionSound", true},
        {"water", true, true, "fx_explosion_water", "RTWaterExplosion", false},
        {"water without water effect", true, false, "fx_explosion_small", "BombExplosionSound", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletStage s;
        if (c.water) s.set_water(k_to);
        const EntityPtr bomb = s.shoot("bomb", k_from, k_to, {}, [&](Bullet& b) {
            // An empty value hides the water effect the bomb would otherwise have, so the blast
            // reads an empty name.
            if (!c.water_fx) b.extra.set("hit_fx_water", Value());
            b.extra.set("hit_fx_sort_y_offset", -4);
        });
        s.fly_out(bomb);
        const auto fx = s.b.made(c.fx);
        ASSERT_EQ(fx.size(), 1u);
        EXPECT_EQ(pos_of(fx[0]), k_to);
        // The offset comes from the bomb and replaces the effect's own, for the splash as well as
        // the ordinary explosion.
        EXPECT_EQ(fx[0]->render->sprites.front()->sort_y_offset, -4);
        EXPECT_TRUE(s.played(c.sound));
        EXPECT_EQ(s.b.made("decal_bomb_crater").size(), c.crater ? 1u : 0u);
    }
}

TEST(Bomb, ShowsItsPopAndPayloadEvenWhenNothingWasHit) {
    BulletStage s;
    // No unit is placed, so the pop and payload cannot depend on having a victim.
    const EntityPtr bomb = s.shoot("bomb", k_from, k_to, {}, [](Bullet& b) {
        b.level = 2;
        b.hit_payload.template_name = Name("test_payload");
    });
    s.fly_out(bomb);
    EXPECT_EQ(s.b.made("pop_kboom").size(), 1u);
    const auto payloads = s.b.made("test_payload");
    ASSERT_EQ(payloads.size(), 1u);
    // The payload appears at the target itself, although the bomb stops one step before it.
    EXPECT_EQ(pos_of(payloads[0]), k_to);
    // The bullet's level is handed on to the aura that the payload creates.
    EXPECT_EQ(payloads[0]->aura->level, 2);
}

TEST(Bomb, SpinsAgainstTheDirectionOfTheShotFromARandomStart) {
    struct Case {
        Vec2 to;
        double sign;
    };
    // One shot to the right and one to the left; the sign of the spin is opposite to the direction
    // along x.
    for (const Case& c : {Case{k_to, -1}, Case{{0, 300}, 1}}) {
        BulletStage s;
        const EntityPtr bomb = s.shoot("bomb", k_from, c.to);
        s.b.ticks(1);
        // 600 degrees per second in radians, which makes 20 degrees for each tick.
        const double speed = 600 * std::numbers::pi / 180;
        EXPECT_DOUBLE_EQ(*bomb->bullet->rotation_speed, c.sign * speed);
        const double start = bomb->render->sprites.front()->r;
        EXPECT_GE(start, -std::numbers::pi / 2);
        EXPECT_LT(start, std::numbers::pi / 2);
        EXPECT_TRUE(bomb->render->sprites.front()->hidden);
        s.b.ticks(10);
        // Ten ticks turn the sprite by 200 degrees; the angle is simply added up and not wrapped
        // to a full circle.
        EXPECT_NEAR(bomb->render->sprites.front()->r, start + 10 * c.sign * speed / 30, 1e-9);
        // By now the bomb is outside the hide radius of both ends, so the sprite hidden at launch
        // has come into view.
        EXPECT_FALSE(bomb->render->sprites.front()->hidden);
    }
}

}  // namespace
}  // namespace zq::bullet_test

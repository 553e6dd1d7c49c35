/*
 * Runs the frost enemies and the magma elemental in small simulated scenes and compares what
 * happens with the balance records. A typical scene puts an enemy on a lane node, often with its
 * speed at 0, adds soldiers around it, advances by ticks or seconds, then reads positions, health,
 * bans and the entities made. Node n of the first lane lies at x = 100 + 6n, y = 300, and the
 * distances below rest on that. Flags that hold only for a moment are sampled every tick and
 * latched. The check of the ice caller's frost returns a bool, so it can run on the game's data
 * and on deliberately broken data alike.
 */
#include "game/enemies/frost.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/balance/data_fault_test_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

using enemy_test::GameEnemyScene;

constexpr const char* k_icicle = "decal_frost_icecaller_icicle";

// The key is appended as it stands, so it may carry an index: `cooldown[2]` reads one entry of a
// list.
double icicles_record(std::string_view key) {
    return enemy_test::balance(std::string("enemies.deep_trolls.frost_icecaller.icicles_attack.") + std::string(key));
}

// The game's ice caller at `node`, standing, its bolts put away so only
// its icicles strike.
EntityPtr still_caller(EnemyScene& s, int node) {
    // A caller that walked would change its distance to the target during the cooldown; held still
    // at node 20 it stays 15 nodes, 90 units, from a soldier at node 35.
    EntityPtr caller = s.enemy_at_node("enemy_frost_icecaller", node);
    caller->motion->max_speed = 0;
    caller->ranged->attacks[0]->disabled = true;
    return caller;
}

std::vector<EntityPtr> icicles(const EnemyScene& s, std::string_view icicle = k_icicle) {
    return s.b.made(icicle);
}

// Every icicle made over `seconds`, in order, with the time each appeared.
struct Fallen {
    // The two lists run in parallel: `at[k]` is the scene time at which `icicles[k]` was first
    // seen.
    std::vector<EntityPtr> icicles;
    std::vector<double> at;
};
// Steps one tick at a time, so each time is exact to a tick. `each_tick` runs after the tick but
// before the scan, and is given the time since the watch began, while the recorded times are the
// scene's own clock.
Fallen watch_icicles(EnemyScene& s, double seconds, const std::function<void(double)>& each_tick = {},
                     std::string_view icicle = k_icicle) {
    Fallen f;
    std::set<EntityId> seen;
    const double start = s.b.now();
    for (int t = 0; t < s.ticks_of(seconds); ++t) {
        s.b.ticks(1);
        if (each_tick) each_tick(s.b.now() - start);
        for (const EntityPtr& i : icicles(s, icicle)) {
            // An icicle can be listed on many ticks; the insertion fails for an id met before, so
            // only its first sighting is recorded.
            if (!seen.insert(i->id).second) continue;
            f.icicles.push_back(i);
            f.at.push_back(s.b.now());
        }
    }
    return f;
}

// Once its cooldown is over the caller's icicles fall in rows a spread of
// nodes apart, from short of its target on, each row on lanes 2, 1, 3, at
// even gaps over the pattern's time; the row on the target strikes it.
TEST(FrostIcecaller, RainsRowsOfIciclesOnLanesTwoOneThreeEvenlySpaced) {
    const int rows = static_cast<int>(icicles_record("rows"));
    const int per_row = static_cast<int>(icicles_record("amount_per_row"));
    const double spread = icicles_record("spread");
    // The lane and row arithmetic below (k % 3 and k / 3) holds for three icicles a row only, so
    // another count in the record ends the test here.
    ASSERT_EQ(per_row, 3);
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr caller = still_caller(s, 20);
        // The soldier stands at node 35 of lane 1.
        EntityPtr soldier = s.unit_at("scene_soldier", {100 + 35 * 6, 300});
        // The three seconds beyond the cooldown must hold the cast and the whole pattern; a longer
        // `duration` in the record may need a longer watch.
        const Fallen f = watch_icicles(s, icicles_record("cooldown[2]") + 3);
        const std::vector<EntityPtr>& all = f.icicles;
        const std::vector<double>& made_at = f.at;
        ASSERT_EQ(all.size(), static_cast<std::size_t>(rows * per_row));
        // The pattern's time is shared out over all its icicles, not over its rows: 4 rows of 3
        // over 1.2 s would give one icicle each 0.1 s, across row ends too.
        const double every = icicles_record("duration") / (rows * per_row);
        for (std::size_t k = 0; k < all.size(); ++k) {
            SCOPED_TRACE(k);
            // Lane 2 lies 10 units above lane 1, lane 3 10 below; each icicle
            // is drawn a little off its node.
            const double lane_y[] = {310, 300, 290};
            // The shift off the node may reach `spread` on either axis, so it serves as the
            // tolerance; the small extra only absorbs rounding.
            EXPECT_NEAR(all[k]->pos->y, lane_y[k % 3] + icicles_record("y_offset"), spread + 1e-9);
            // Rows from short of the target on, away from the caller.
            const int row_node = 35 - static_cast<int>(icicles_record("row_anticipation")) +
                                 static_cast<int>(k / 3) * static_cast<int>(icicles_record("row_spread"));
            // Icicle k belongs to row k / 3. With an anticipation of 3 and a row spread of 5, for
            // example, k = 0 to 2 would lie at node 35 - 3 = 32, k = 3 to 5 at node 37, and so on
            // towards larger x.
            EXPECT_NEAR(all[k]->pos->x, 100 + row_node * 6, spread + 1e-9);
            if (k > 0) {
                // Icicles can appear on tick boundaries only, so a gap may miss the even spacing
                // by up to one tick.
                EXPECT_NEAR(made_at[k] - made_at[k - 1], every, tick + 1e-9);
            }
        }
        // The last icicles still have their delay to wait out before they strike.
        s.run(1);
        // An unset `hp` is read as full health, so a soldier that was never struck fails this
        // check.
        EXPECT_LT(soldier->health->hp.value_or(soldier->health->hp_max), soldier->health->hp_max);
        EXPECT_GT(caller->timed_attacks->list[0]->ts, 0);
    }
}

// A stand-in caller: no template of the game's data casts one icicle a row.
// Its icicles strike every soldier within 8 units.
void one_lane_caller_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_icecaller", "enemy")
        .comps({"melee", "timed_attacks"})
        .set([](Entity& e) {
            e.health->hp_max = 100;
            e.motion->max_speed = 20;
            auto a = Ref<Attack>::make();
            a->cooldown = 10;
            // The last use is set 100 s back against a cooldown of 10 s, so the attack is ready as
            // soon as the scene starts.
            a->ts = -100;
            // The test that uses this caller puts its soldier 15 nodes away, 90 units, well inside
            // 20 to 150.
            a->min_range = 20;
            a->max_range = 150;
            a->animation = Name("cast");
            a->cast_time = 0.3;
            a->extra.set("icicle_t", "t_icicle");
            a->extra.set("icicle_rows", 4);
            a->extra.set("icicle_row_spread", 5);
            a->extra.set("icicles_row_anticipation", 3);
            a->extra.set("icicles_per_row", 3);
            a->duration = 1.2;
            e.timed_attacks->list.push_back(a);
        })
        .main_script({"enemy_basic.insert", "enemy_frost_icecaller.update"});
    c.t("t_icicle", "decal")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.extra.set("damage_delay", 0.2);
            e.extra.set("damage_radius", 8);
            e.extra.set("damage_min", 10);
            e.extra.set("damage_max", 20);
            e.extra.set("damage_type", DAMAGE_TRUE);
        })
        .main_script({"decal_frost_icecaller_icicle.update"});
}

// Counts over many rows which lane the single icicle takes. The draw is random, so the counts are
// compared with wide margins rather than exactly.
TEST(FrostIcecaller, OneLaneARowIsDrawnOutOfTheOrder) {
    // With one icicle a row, two draws take lanes out of 2, 1, 3: lane 2 is
    // left unless drawn (4 in 9), then lane 1 (3 in 9), then lane 3.
    EnemyScene s({&one_lane_caller_templates});
    EntityPtr caller = s.b.db().create_entity("t_icecaller");
    caller->timed_attacks->list[0]->extra.set("icicles_per_row", 1);
    caller->timed_attacks->list[0]->extra.set("icicle_rows", 90);
    // With no spread all 90 rows fall at the same node. At the template's 5 the last would be due
    // at node 35 - 3 + 89 * 5 = 477, far beyond the lane.
    caller->timed_attacks->list[0]->extra.set("icicle_row_spread", 0);
    caller->timed_attacks->list[0]->duration = 9;
    caller->nav_path->ni = 20;
    caller->pos->x = 100 + 20 * 6;
    caller->pos->y = 300;
    s.store().services.simulation->queue_insert_entity(caller);
    s.unit_at("scene_soldier", {100 + 35 * 6, 300});
    // Ten seconds hold the cast of 0.3 s and the pattern of 9 s, and end before the 10 s cooldown
    // can bring a second pattern, which would upset the count of 90.
    const Fallen f = watch_icicles(s, 10, {}, "t_icicle");
    std::map<double, int> by_y;
    for (const EntityPtr& i : f.icicles) ++by_y[i->pos->y];
    ASSERT_EQ(f.icicles.size(), 90u);
    // The shares follow if each draw may name any of the three lanes, the same one twice included.
    // Lane 2 is missed twice in 2/3 * 2/3 = 4/9 of rows. Lane 1 is left by the draws 2-2, 2-3 and
    // 3-2, 3/9, and lane 3 by 2-1 and 1-2, 2/9. Over 90 rows that makes 40, 30 and 20.
    EXPECT_NEAR(by_y[310], 40, 15);
    EXPECT_NEAR(by_y[300], 30, 15);
    EXPECT_NEAR(by_y[290], 20, 15);
}

// Each case changes one condition of the same scene and expects either the full pattern or no
// icicle at all; a pattern cut short fails as well.
TEST(FrostIcecaller, CastsOnlyWhenFreeAndLetsThePatternFallWhenKilled) {
    struct Case {
        const char* name;
        bool blocked;
        bool killed;  ///< killed once its first icicle fell
        bool behind;  ///< the soldier stands behind the caller
        bool rains;
    };
    const Case cases[] = {
        {"free", false, false, false, true},
        {"blocked by a soldier", true, false, false, false},
        {"killed once the pattern began", false, true, false, true},
        {"target behind: rows run back", false, false, true, true},
    };
    const auto all_of_them = static_cast<std::size_t>(icicles_record("rows") * icicles_record("amount_per_row"));
    const double spread = icicles_record("spread");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr caller = still_caller(s, 50);
        // The target is 20 nodes, 120 units, from the caller on either side, so the cases differ
        // in direction and not in range.
        const double target_x = c.behind ? 100 + 30 * 6 : 100 + 70 * 6;
        if (c.blocked) {
            EntityPtr b = s.unit_at("scene_soldier", {caller->pos->x + 10, 300});
            // The distant target is still added below, so in this case being blocked is what holds
            // the cast back, not the lack of anyone to aim at.
            block_enemy(s.store(), *b, *caller);
        }
        s.unit_at("scene_soldier", {target_x, 300});
        const Fallen f = watch_icicles(s, icicles_record("cooldown[2]") + 3, [&](double) {
            // Waiting for the first icicle makes sure the pattern has begun; the rest must then
            // fall without a living caller.
            if (c.killed && !icicles(s).empty()) caller->health->hp = 0;
        });
        const std::vector<EntityPtr>& all = f.icicles;
        EXPECT_EQ(all.size(), c.rains ? all_of_them : 0u);
        if (c.killed) {
            EXPECT_TRUE(caller->health->dead);
        }
        // The size check also keeps `front` and `back` off an empty list when the count above has
        // already failed.
        if (c.behind && all.size() == all_of_them) {
            const double first = all.front()->pos->x;
            EXPECT_GT(all.back()->pos->x, 0);
            EXPECT_LT(all.back()->pos->x, first);
            // Facing back, the rows begin on the caller's side of the target, at larger x: an
            // anticipation of 3 would put the first row 18 units beyond x = 280, at 298, and later
            // rows run down from there.
            EXPECT_NEAR(first, target_x + icicles_record("row_anticipation") * 6, spread + 1e-9);
        }
    }
}

// The soldiers stand 2 and 2 units (a) and 2 and 6 units (b) from the two icicles, so both are
// struck twice as long as `damage_radius` is at least 6. The far one is 3 units beyond the reach
// of the nearer icicle.
TEST(FrostIcicle, HitsEachSoldierUnderItOnceWithItsOwnDamage) {
    GameEnemyScene s;
    const double reach = icicles_record("damage_radius");
    EntityPtr a = s.unit_at("scene_soldier", {300, 300});
    EntityPtr b = s.unit_at("scene_soldier", {304, 300});
    EntityPtr far = s.unit_at("scene_soldier", {302 + reach + 3, 300});
    s.b.spawn_at(k_icicle, {302, 300});
    s.b.spawn_at(k_icicle, {298, 300});
    s.run(1);
    // Damage is counted from 1000, the health the scene's soldier starts with; an unset `hp`
    // counts as no loss.
    const auto lost = [](const EntityPtr& e) { return 1000 - e->health->hp.value_or(1000); };
    // a stands under both icicles, b under both too; each hit is the record's.
    EXPECT_GE(lost(a), 2 * icicles_record("damage_min"));
    EXPECT_LE(lost(a), 2 * icicles_record("damage_max"));
    EXPECT_GE(lost(b), 2 * icicles_record("damage_min"));
    EXPECT_EQ(lost(far), 0);
    s.run(3);
    // Either outcome will do: the icicle is no longer listed, or it is listed but has left the
    // world.
    EXPECT_TRUE(icicles(s).empty() || !s.b.in_world(icicles(s).front()));
}

TEST(FrostBaiter, LeavesItsBlockersToADecoyAndLeapsAheadUnlessNearTheGoal) {
    struct Case {
        const char* name;
        int node;
        bool baits;
    };
    // The goal is taken to be at node 100. If `max_nodes_to_exit` were 20, this would be node 80,
    // and the second case would stand at node 85 with 15 nodes to go, too few to bait.
    const int near_goal =
        100 - static_cast<int>(enemy_test::balance("enemies.deep_trolls.frost_baiter.bait.max_nodes_to_exit"));
    const Case cases[] = {
        {"far from the goal", 20, true},
        {"near the goal", near_goal + 5, false},
    };
    const double least = enemy_test::balance("enemies.deep_trolls.frost_baiter.bait.min_jump_distance");
    const double most = enemy_test::balance("enemies.deep_trolls.frost_baiter.bait.max_jump_distance");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameEnemyScene s;
        EntityPtr baiter = s.enemy_at_node("enemy_frost_baiter", c.node);
        // Without walking, any progress in `ni` comes from the leap alone, and can be held against
        // the jump distances of the record.
        baiter->motion->max_speed = 0;
        EntityPtr one = s.unit_at("scene_soldier", {baiter->pos->x + 10, 300});
        EntityPtr two = s.unit_at("scene_soldier", {baiter->pos->x + 12, 300});
        block_enemy(s.store(), *one, *baiter);
        block_enemy(s.store(), *two, *baiter);
        const int start = static_cast<int>(baiter->nav_path->ni);
        bool flew = false;
        bool blockable_in_air = false;
        for (int t = 0; t < s.ticks_of(1.5); ++t) {
            s.b.ticks(1);
            // `_flying` is set during the leap only, so it has to be looked at on every tick; a
            // single look at the end would miss the flight.
            if (free_field(*baiter, "_flying").truthy()) {
                flew = true;
                // Latched: one tick in the air without the block ban is enough to fail the test.
                blockable_in_air = blockable_in_air || !(baiter->vis->bans & F_BLOCK);
            }
        }
        const std::vector<EntityPtr> decoys = s.b.made("enemy_frost_baiter_decoy");
        EXPECT_EQ(flew, c.baits);
        EXPECT_FALSE(blockable_in_air);
        if (!c.baits) {
            EXPECT_TRUE(decoys.empty());
            EXPECT_EQ(baiter->enemy->blockers.size(), 2u);
            continue;
        }
        ASSERT_EQ(decoys.size(), 1u);
        // The baiter may have been blocked anew after landing, so its list need not be empty; it
        // just must not still hold the first soldier it left behind.
        EXPECT_TRUE(baiter->enemy->blockers.empty() ||
                    std::find(baiter->enemy->blockers.begin(), baiter->enemy->blockers.end(), one->id) ==
                        baiter->enemy->blockers.end());
        EXPECT_EQ(decoys[0]->enemy->blockers.size(), 2u);
        const double leapt = baiter->nav_path->ni - start;
        EXPECT_GE(leapt, least);
        EXPECT_LE(leapt, most);
        // The leap does not snap the baiter onto its destination, so it is compared with the node
        // it now counts itself at, within 15 units, or two and a half nodes.
        const Vec2 aim = *s.b.path_db.node_pos({1, 1, static_cast<int>(baiter->nav_path->ni)});
        EXPECT_NEAR(baiter->pos->x, aim.x, 15);
        EXPECT_NEAR(baiter->pos->y, aim.y, 15);
    }
}

// The same jumper is sent down two paths. On the path its jump point is meant for it must fly; on
// the other it must never take off.
TEST(FrostBaiterJumper, CrossesItsJumpPointThenGoesOnAsABaiter) {
    for (bool other_path : {false, true}) {
        SCOPED_TRACE(other_path ? "on another path than its first" : "on its first path");
        GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}, behaviour_test::Lane{{100, 500}}});
        EntityPtr j = s.b.db().create_entity("enemy_frost_baiter_jumper");
        // From its jump point's first node to its last.
        const Table& jump = *j->extra.get("jump_points").as_table()->at(1).as_table();
        const double from = jump.at(1).as_number();
        const double to = jump.at(2).as_number();
        // `_jump_pi` stays at path 1 while the jumper itself is put on path 2, so its jump point
        // does not apply to it. It is set before the entity is queued.
        if (other_path) j->extra.set("_jump_pi", 1);
        j->nav_path->pi = other_path ? 2 : 1;
        j->nav_path->ni = 10;
        // The position has to agree with the path and node set above, hence it is taken from the
        // second lane when the jumper walks there.
        const Vec2 at = *s.b.path_db.node_pos({other_path ? 2 : 1, 1, 10});
        j->pos->x = at.x;
        j->pos->y = at.y;
        s.store().services.simulation->queue_insert_entity(j);
        bool flew = false;
        bool stunnable_in_air = false;
        // The time to walk from node 10 to the take-off at 6 units a node: to node 40 at speed 30
        // it would be 30 * 6 / 30 = 6 s. The loop adds 2 s for the flight.
        const double walk = (from - 10) * 6 / j->motion->max_speed;
        for (int t = 0; t < s.ticks_of(walk + 2); ++t) {
            s.b.ticks(1);
            if (free_field(*j, "_flying").truthy()) {
                flew = true;
                stunnable_in_air = stunnable_in_air || !(j->vis->bans & F_STUN);
            }
        }
        EXPECT_EQ(flew, !other_path);
        EXPECT_FALSE(stunnable_in_air);
        if (!other_path) {
            // It may already have walked on after landing, so the landing node is a lower bound.
            EXPECT_GE(j->nav_path->ni, to);
            EXPECT_FALSE(j->vis->flags & F_BLOCK);
        }
    }
}

TEST(FrostBaiterDecoy, PicksOneOfEightImagesAndDiesAtTheEndOfItsTime) {
    std::set<std::string> names;
    for (int round = 0; round < 6; ++round) {
        GameEnemyScene s;
        EntityPtr d = s.unit_at("enemy_frost_baiter_decoy", {300, 300});
        const double lasts = enemy_test::balance("enemies.deep_trolls.frost_baiter.decoy.duration");
        const std::string name(d->render->sprites.front()->name.view());
        names.insert(name);
        // The image name is the prefix, `_000` and one digit. With the length checked first,
        // `back()` is that digit and must lie from 1 to 8.
        const std::string prefix = std::string(d->render->sprites.front()->prefix->view()) + "_000";
        ASSERT_EQ(name.size(), prefix.size() + 1);
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        EXPECT_GE(name.back(), '1');
        EXPECT_LE(name.back(), '8');
        // Half a second before its time is up the decoy must still live; the second run below ends
        // half a second past it, by when it must be gone.
        s.run(lasts - 0.5);
        EXPECT_FALSE(d->health->dead);
        // Its death sequence over, it is gone at once.
        s.run(1);
        EXPECT_FALSE(s.b.in_world(d));
    }
}

TEST(MagmaElemental, SpawnedToDieIsUntouchableUntilItsShowEndsThenDiesForItsGold) {
    GameEnemyScene s;
    EntityPtr m = s.b.db().create_entity("enemy_magma_elemental");
    // Both requests are put on the entity before it is queued, so that they are there when it is
    // inserted.
    m->extra.set("play_spawn_animation", true);
    m->extra.set("die_after_spawn", true);
    m->nav_path->ni = 20;
    m->pos->x = 220;
    m->pos->y = 300;
    // Read before the elemental enters, so the gain checked at the end covers its whole life.
    const double gold = s.store().player_gold;
    s.store().services.simulation->queue_insert_entity(m);
    s.run(0.3);
    EXPECT_EQ(m->vis->bans, F_ALL);
    EXPECT_TRUE(m->health->ignore_damage);
    EXPECT_TRUE(m->health_bar->hidden);
    EXPECT_FALSE(m->health->dead);
    // The time limit keeps a show that never ends from hanging the test; the check of `dead` below
    // then fails instead.
    s.b.ticks_until([&] { return m->health->dead; },
                    s.ticks_of(enemy_test::balance("enemies.demons.magma_elemental.spawn_loop_time") + 3));
    EXPECT_TRUE(m->health->dead);
    EXPECT_EQ(s.store().player_gold, gold + enemy_test::balance("enemies.demons.magma_elemental.gold"));
    EXPECT_FALSE(m->health->ignore_damage);
}

// The game's brute breathes, once its cooldown is over, only at more soldiers
// in front of it than its count, each free to be frozen; its breath lies
// half its radius in front, its effect at the record's offset.
TEST(FrostBrute, TheGamesBruteBreathesOnlyAtMoreThanItsCountOfSoldiersInFrontFreeToFreeze) {
    struct Soldier {
        double dx;
        bool stunned = false;
        bool stun_immune = false;
    };
    struct Case {
        const char* name;
        std::vector<Soldier> soldiers;
        bool breathes;
    };
    const Case cases[] = {
        {"two in front", {{40}, {60}}, true},
        {"one in front: not more than its count", {{40}}, false},
        {"one in front, one behind", {{40}, {-40}}, false},
        {"one of two stunned", {{40}, {60, true}}, false},
        {"one of two never stunned", {{40}, {60, false, true}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enemy_test::GameEnemyScene s;
        EntityPtr brute = s.enemy_at_node("enemy_frost_brute", 30);
        brute->motion->max_speed = 0;
        const Attack& breath = *brute->timed_attacks->list[0];
        // The cases are laid out for a count of 1, where two soldiers suffice and one does not;
        // another value in the record would make them meaningless, so the test stops here.
        ASSERT_EQ(breath.extra.get("min_targets").as_number(), 1);
        const Vec2 offset = *point_of(breath.extra.get("offset"));
        for (const Soldier& sd : c.soldiers) {
            EntityPtr u = s.unit_at("scene_soldier", where(*brute) + Vec2{sd.dx, 5});
            u->unit->is_stunned = sd.stunned;
            u->unit->ignore_stun = sd.stun_immune;
        }
        // Runs to half a second before the cooldown ends, then watches for 1.5 s. Stopping at the
        // first breath lets its place be read as soon as it is made.
        s.run(breath.cooldown.value_or(0) - 0.5);
        for (int t = 0; t < s.ticks_of(1.5) && s.b.made("aura_frost_brute_breath").empty(); ++t) s.b.ticks(1);
        const std::vector<EntityPtr> auras = s.b.made("aura_frost_brute_breath");
        ASSERT_EQ(auras.size(), c.breathes ? 1u : 0u);
        if (!c.breathes) continue;
        // The aura is centred half its radius ahead, so a radius of 100 would put it at the
        // brute's x + 50, with its rear edge reaching back behind the brute.
        EXPECT_NEAR(auras[0]->pos->x, brute->pos->x + auras[0]->aura->radius / 2, 1);
        const std::vector<EntityPtr> fx = s.b.made("fx_frost_brute_breath");
        ASSERT_EQ(fx.size(), 1u);
        EXPECT_NEAR(fx[0]->pos->x, brute->pos->x + offset.x, 1e-6);
        EXPECT_NEAR(fx[0]->pos->y, brute->pos->y + offset.y, 1e-6);
    }
}

TEST(FrostBrute, FightsUnarmouredAndRearmsOnlyWhenTheLastBlockerIsGone) {
    for (int blockers : {1, 2}) {
        SCOPED_TRACE(blockers);
        GameEnemyScene s;
        EntityPtr brute = s.enemy_at_node("enemy_frost_brute", 30);
        brute->motion->max_speed = 0;
        const double armour = brute->health->armor;
        ASSERT_GT(armour, 0);
        std::vector<EntityPtr> held;
        // Both hold it from the start.
        for (int i = 0; i < blockers; ++i) held.push_back(s.b.spawn_at("scene_soldier", where(*brute) + Vec2{10.0 + i, 0}));
        s.b.ticks(1);
        for (const EntityPtr& h : held) block_enemy(s.store(), *h, *brute);
        // Being blocked does not strip the armour by itself; it goes while the simulation runs on,
        // within the next half second.
        EXPECT_DOUBLE_EQ(brute->health->armor, armour);
        s.run(0.5);
        EXPECT_DOUBLE_EQ(brute->health->armor, 0);
        EXPECT_EQ(brute->render->sprites[0]->prefix, Name("frost_brute_creep_combat"));
        // The first blocker falls and, as a soldier's death does, lets go.
        held[0]->health->hp = 0;
        unblock_target(s.store(), *held[0]);
        // Latched over the whole second: with a second blocker still holding it, the brute must
        // not put its armour on even for a tick, which a check at the end could miss.
        bool rearmed = false;
        for (int t = 0; t < s.ticks_of(1); ++t) {
            s.b.ticks(1);
            rearmed = rearmed || brute->health->armor > 0;
        }
        EXPECT_EQ(rearmed, blockers == 1);
        if (blockers == 1) {
            EXPECT_DOUBLE_EQ(brute->health->armor, armour);
        }
    }
}

// The game's brute leaves a patch of frost where it dies: for 16 s a soldier
// on it walks at half speed, an enemy on it at its own.
TEST(FrostBrute, TheGamesBruteLeavesAPatchOfFrostThatSlowsSoldiersOnIt) {
    // The soldier's 40 is halved to 20, while the enemy starts at 20 and must keep it. After 1 +
    // 14 = 15 s the 16 s patch still slows; after another 2.5 s it is gone and the soldier has its
    // own speed back.
    enemy_test::GameEnemyScene s;
    EntityPtr brute = s.enemy_at_node("enemy_frost_brute", 30);
    EntityPtr soldier = s.unit_at("scene_soldier", where(*brute) + Vec2{0, 30});
    soldier->motion->max_speed = 40;
    EntityPtr ally = s.unit_at("scene_enemy", where(*brute) + Vec2{20, 0});
    ally->motion->max_speed = 20;
    brute->health->hp = 0;
    s.run(1);
    ASSERT_EQ(s.b.made("aura_frost_brute_death").size(), 1u);
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, 20);
    EXPECT_DOUBLE_EQ(ally->motion->max_speed, 20);
    s.run(14);
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, 20);
    s.run(2.5);
    EXPECT_TRUE(s.b.made("aura_frost_brute_death").empty());
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, 40);
}

// The game's frost enemies as they die: the ice caller leaves a frost that
// slows the soldiers in it while it lasts, the baiter's burst stuns those
// beside it for a second; soldiers beyond the reach of either keep going.
// The ice caller's half, as a check the fault table below runs again: the
// soldiers walk (a halved 0 would still be 0), the near one at half speed
// while the frost lasts.
bool the_ice_callers_frost_slows_the_soldier_beside_it() {
    EnemyScene s({&enemy_test::register_game_enemy_data});
    enemy_test::on_game_data(s);
    const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_frost_icecaller", 90);
    constexpr double speed = 40;
    near->motion->max_speed = speed;
    far->motion->max_speed = speed;
    s.run(1);
    // The results are kept in bools because the speeds change as the scene runs on: they are read
    // at 1, 14 and 18 s. Comparing doubles exactly is sound here, since 40 * 0.5 is exactly 20.
    const bool slowed = near->motion->max_speed == speed * 0.5 && far->motion->max_speed == speed;
    // Still there late in its 16 s, gone after.
    s.run(13);
    const bool lasts = near->motion->max_speed == speed * 0.5;
    s.run(4);
    return slowed && lasts && near->motion->max_speed == speed;
}

// Each entry gives a name, the data file, the text to find and what replaces it. The first drops
// the death spawn altogether, the second points it at an effect instead of the frost. The text
// must match the file to the letter, indent included.
const zq::game_test::DataFault k_frost_faults[] = {
    {"icecaller_no_death", "templates/enemies/frost.tbl",
     "            [\"death_spawns.name\"] = \"aura_frost_icecaller_death\",\n", ""},
    {"icecaller_renamed_death", "templates/enemies/frost.tbl",
     "[\"death_spawns.name\"] = \"aura_frost_icecaller_death\"",
     "[\"death_spawns.name\"] = \"fx_frost_icecaller_hit\""},
};

TEST(FrostDeaths, TheIceCallersFrostIsMissedWithEachKnownFaultPutBack) {
    for (const zq::game_test::DataFault& f : k_frost_faults) {
        SCOPED_TRACE(f.name);
        // The faulty data is set up before the check builds its scene and is held until the check
        // is done, because the scene loads the game's data itself.
        const zq::game_test::FaultyData data(f);
        // If the template's wording has changed, the fault no longer fits; this fails first and
        // points to the table rather than to the check.
        ASSERT_TRUE(data.applied);
        EXPECT_FALSE(the_ice_callers_frost_slows_the_soldier_beside_it());
    }
}

TEST(FrostDeaths, TheGamesIceCallerSlowsAndItsBaiterStunsTheSoldiersNearWhereTheyFall) {
    EXPECT_TRUE(the_ice_callers_frost_slows_the_soldier_beside_it());
    {
        EnemyScene s({&enemy_test::register_game_enemy_data});
        enemy_test::on_game_data(s);
        const auto [near, far] = enemy_test::fall_among_soldiers(s, "enemy_frost_baiter", 80);
        // A stun of one second is still on at 0.3 s and over at 1.3 s, when the last check is
        // made.
        s.run(0.3);
        EXPECT_TRUE(near->unit->is_stunned);
        EXPECT_FALSE(far->unit->is_stunned);
        s.run(1);
        EXPECT_FALSE(near->unit->is_stunned);
    }
}

}  // namespace
}  // namespace zq::game

// Stages 6 to 8 played whole through the headless runner, and their
// objects poked inside a running stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_06_varor.hpp"
#include "game/stages/stage_08_boss.hpp"
#include "game/stages/stage_paths.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

const StageProgram& program() { return stage_play_kit::shared_stage_program(); }

StageRunOptions options(const char* level, double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options(level, mode);
}

using stage_play_kit::read_text;

TEST(Stages0608Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    for (const char* level : {"level06", "level07", "level08"}) {
        SCOPED_TRACE(level);
        stage_play_kit::expect_lanes_regenerated(level);
    }
}

// Ties the path files to the numbers the stage scripts use. The ASSERTs guard the dereferences
// that follow, and print the reader's error when a file cannot be read.
TEST(Stages0608Paths, TheScriptsFindThePathsTheyExpect) {
    std::string error;
    const std::optional<PathFile> six = read_paths_file(read_text("data/levels/level06_paths.tbl"), error);
    ASSERT_TRUE(six && six->paths) << error;
    ASSERT_GE(six->paths->size(), 3u);
    // The stored lists count from 0 while the scripts count paths from 1, so index 1 here is path
    // 2, the one whose canopy nodes the targeting test below checks.
    EXPECT_GE((*six->paths)[1][0].size(), 110u);  // its canopy stretch, nodes 90 to 110
    const std::optional<PathFile> eight = read_paths_file(read_text("data/levels/level08_paths.tbl"), error);
    ASSERT_TRUE(eight && eight->paths) << error;
    EXPECT_EQ(eight->paths->size(), 7u);
    EXPECT_FALSE(eight->active.at(k_stage_08_boss_path));  // opened for the boss only
}

// A plan wins with three stars and no plan loses, on normal.
TEST(Stages0608Play, APlanWinsWithThreeStarsAndNoPlanLoses) {
    // Each level is played twice, once with its plan and once without. Only the winning run is
    // also checked for logged errors.
    for (const char* level : {"level06", "level07", "level08"}) {
        SCOPED_TRACE(level);
        const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan(level);
        const StageReport& w = plays.with_plan;
        EXPECT_EQ(w.outcome, "victory");
        EXPECT_EQ(w.stars, 3);
        EXPECT_EQ(w.errors, 0);
        const StageReport& l = plays.without_plan;
        EXPECT_EQ(l.outcome, "defeat");
    }
}

using stage_play_kit::tick_until;

// Checks both sides of each border. On path 2 nodes 90 and 110 are refused while 89 and 111 are
// accepted, so the canopy range includes its ends. At the gate, with an end node of 200, node 196
// would be refused and 195 accepted.
TEST(Stage06Script, EnemiesUnderTheCanopyAndAtTheGateCannotBeTargeted) {
    StrictStageRun run(program(), options("level06"));
    run.tick();
    run.tick();
    const PathDb& paths = *run.store().services.path_db;
    for (const int ni : {90, 100, 110}) EXPECT_FALSE(paths.is_node_valid(2, ni, NF_RANGE)) << ni;
    EXPECT_TRUE(paths.is_node_valid(2, 89, NF_RANGE));
    EXPECT_TRUE(paths.is_node_valid(2, 111, NF_RANGE));
    for (int pi = 1; pi <= 3; ++pi) {
        const int end = *paths.get_end_node(pi);
        EXPECT_FALSE(paths.is_node_valid(pi, end - 4, NF_RANGE)) << pi;
        EXPECT_TRUE(paths.is_node_valid(pi, end - 5, NF_RANGE)) << pi;
    }
}

// Calls the target choice directly with a hand-made list. The orcs are never queued into the
// world, so no system moves or hurts them between cases.
TEST(Stage06Varor, DisintegrationTakesTheForemostInItsWindowElseTheHealthiest) {
    StrictStageRun run(program(), options("level06"));
    Store& store = run.store();
    run.tick();
    // Three orcs on path 1, the first one furthest along.
    std::vector<EntityPtr> orcs;
    for (const int ni : {120, 80, 40}) {
        EntityPtr e = make_at(store, "enemy_orc_warrior", Vec2{});
        e->nav_path->pi = 1;
        e->nav_path->ni = ni;
        orcs.push_back(e);
    }
    struct Case {
        double hp[3];
        double min_hp, max_hp;
        int want;  // index into orcs, -1 for none
    };
    // In the second case 300 lies above the window of 50 to 150, which leaves the orcs at nodes 80
    // and 40, and node 80 wins. In the third, 10 and 20 are too low and 500 too high, so the
    // highest hit points decide and the orc at node 40 is taken.
    const Case cases[] = {
        {{100, 100, 100}, 50, 150, 0},   // all inside: the foremost
        {{300, 100, 100}, 50, 150, 1},   // the foremost is too healthy: the next one
        {{10, 20, 500}, 50, 150, 2},     // none inside: the healthiest
        {{100, 400, 400}, 200, 500, 1},  // a tie inside: the one further along
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) orcs[static_cast<std::size_t>(i)]->health->hp = c.hp[i];
        const EntityPtr got = stage_06_disintegrate_target(store, orcs, c.min_hp, c.max_hp);
        EXPECT_EQ(got, orcs[static_cast<std::size_t>(c.want)]) << c.min_hp << ".." << c.max_hp;
    }
    // An empty list must give no target, even though the fallback otherwise ignores the window.
    EXPECT_FALSE(stage_06_disintegrate_target(store, {}, 0, 1));
}

// Follows one controller through a whole cycle: waiting, a missile volley, a first tap that gives
// the books, then a second tap that kills the parked enemy.
TEST(Stage06Varor, ShootsMissilesWhileWaitingAndErasesOnATap) {
    StageRunOptions o = options("level06");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    tick_until(run, [&] { return !find_all_t(&store, "controller_stage_06_varor").empty(); });
    const EntityPtr varor = find_all_t(&store, "controller_stage_06_varor").front();
    // An ogre-sized target parked in reach: the first volley comes after the missiles' cooldown.
    NearestQuery q;
    // The search is limited to path 1 so that the node found matches the path number given to the
    // enemy further down.
    q.paths = std::vector<int>{1};
    const NearestNode near = store.services.path_db->nearest_nodes(512, 470, q).front();
    const Vec2 spot = *store.services.path_db->node_pos({1, 1, near.ni});
    // Guards the setup: if the path data moved away from this point, the test stops here and not
    // later with a missing volley.
    ASSERT_LT(std::hypot(spot.x - 512, spot.y - 470), 100);
    EntityPtr big = make_at(store, "enemy_orc_warrior", spot);
    big->nav_path->pi = 1;
    big->nav_path->ni = near.ni;
    // Enough hit points that a volley shows as a partial loss, while the zero speed keeps the
    // enemy from walking out of reach.
    big->health->hp_max = 5000;
    big->health->hp = 5000;
    big->motion->max_speed = 0;
    queue_insert(store, big);
    // Read from the entity, so the timing below follows the data when the cooldown is changed
    // there.
    const double cooldown = num(rec(free_field(*varor, "magic_missiles"), "cooldown"));
    // The wait for the tap, and the missile clock, begin once three books hover.
    tick_until(run, [&] { return find_all_t(&store, "decal_varor_book_charge").size() == 3; }, 30 * 10);
    tick_until(run, [&] { return !find_all_t(&store, "decal_stage_06_varor_bubble_books").front()->render->sprites.front()->hidden; }, 30 * 4);
    // The moment the book bubble first shows is taken as the start of the wait; the missile timing
    // is measured from here.
    const double waiting = store.tick_ts;
    // Stops one second short of the cooldown, where the target must still be unhurt. That proves
    // the volley is not fired early.
    tick_until(run, [&] { return store.tick_ts > waiting + cooldown - 1; });
    EXPECT_EQ(*big->health->hp, 5000);
    // Clears away wave enemies that have walked in meanwhile, so the volley cannot go to one of
    // them instead.
    for (const auto& [id, e] : store.entities)
        if (e->enemy && e != big) queue_remove(store, e);
    tick_until(run, [&] { return *big->health->hp < 5000; }, 30 * 5);
    EXPECT_LT(*big->health->hp, 5000);
    // The first spell is the books; the second, after the pause, the disintegration.
    varor->ui->clicked = true;
    // The controller resetting the flag is the sign that it has taken the tap; only then is it
    // worth waiting for the next bubble.
    tick_until(run, [&] { return !varor->ui->clicked; }, 10);
    tick_until(run, [&] { return !find_all_t(&store, "decal_stage_06_varor_bubble_disintegrate").empty(); }, 30 * 25);
    // Lowered before the tap, so the spell makes its choice with this value and no longer with the
    // thousands left after the missiles.
    big->health->hp = 300;
    varor->ui->clicked = true;
    tick_until(run, [&] { return big->health->dead; }, 30 * 6);
    EXPECT_TRUE(big->health->dead);
}

// Links enemies to a bush through the source_id they carry. It sees only enemies already in the
// world, so one still queued is not counted yet.
std::vector<EntityPtr> from_spawner(Store& store, EntityId spawner) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (e->enemy && num(free_field(*e, "source_id")) == static_cast<double>(spawner)) out.push_back(e);
    return out;
}

// Starts level 7 afresh for each test. `run` has to be declared before `store`, because members
// are initialised in that order and the reference points into the run.
struct BushStage : ::testing::Test {
    StrictStageRun run{program(), options("level07")};
    Store& store = run.store();
    void SetUp() override {
        tick_until(run, [&] { return !find_all_t(&store, "controller_stage_07_bush_spawner").empty(); });
        run.tick();
    }
    // The spawners, leftmost bush first.
    std::vector<EntityPtr> spawners() {
        std::vector<EntityPtr> s = find_all_t(&store, "controller_stage_07_bush_spawner");
        // Sorting by x makes the index predictable: bush "1" is the front element and bush "2" is
        // index 1, which is how the tests below pair a request with its spawner.
        std::sort(s.begin(), s.end(), [](const EntityPtr& a, const EntityPtr& b) { return where(*a).x < where(*b).x; });
        return s;
    }
    // Sends bush, path and number of enemies as text. For example "2", "1", "3" asks bush 2 for
    // three enemies on path 1.
    void bush(const char* b, const char* p, const char* n) {
        const Value args[] = {Value(b), Value(p), Value(n)};
        dispatch_event(store, "bush", args);
    }
};

TEST_F(BushStage, AmbushersStayHiddenUntilTheyReachTheirPath) {
    bush("1", "1", "2");
    const EntityPtr left = spawners().front();
    tick_until(run, [&] { return !from_spawner(store, left->id).empty(); });
    const std::vector<EntityPtr> out = from_spawner(store, left->id);
    // Two enemies were asked for, but they come out one at a time, so the list holds one when the
    // wait ends.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->vis->bans, F_ALL);
    // Not before the bush's rustle and the spawn delay.
    EXPECT_GE(store.tick_ts, 3.0);
    const double ni = out[0]->nav_path->ni;
    // A changed node shows that the enemy has started along its path. The extra tick after it
    // gives the bans time to be lifted.
    tick_until(run, [&] { return out[0]->nav_path->ni != ni; });
    run.tick();
    EXPECT_NE(out[0]->vis->bans, F_ALL);
}

TEST_F(BushStage, ASecondRequestForABusyBushWaitsForTheRunningSpawn) {
    bush("2", "1", "3");
    // This tick lets the spawner take up the first request, so the second one really meets a busy
    // bush.
    run.tick();
    bush("2", "2", "2");
    const EntityPtr mid = spawners()[1];
    tick_until(run, [&] { return from_spawner(store, mid->id).size() == 3; });
    std::vector<EntityPtr> first = from_spawner(store, mid->id);
    ASSERT_EQ(first.size(), 3u);
    for (const EntityPtr& e : first) EXPECT_EQ(e->nav_path->pi, 1) << "the running spawn kept its path";
    // The second request adds its two enemies to the first three. Had it been dropped, the count
    // would stay at 3; had it taken over the running spawn, the path check above would fail.
    tick_until(run, [&] { return from_spawner(store, mid->id).size() == 5; });
    const std::vector<EntityPtr> all = from_spawner(store, mid->id);
    ASSERT_EQ(all.size(), 5u);
    int on_two = 0;
    for (const EntityPtr& e : all) on_two += e->nav_path->pi == 2;
    EXPECT_EQ(on_two, 2);
}

// Covers a path that is no number, a missing third argument and a fractional bush number.
TEST_F(BushStage, ARequestThatIsNotThreeWholeNumbersIsDropped) {
    for (const auto& args : std::vector<std::vector<Value>>{{Value("1"), Value("x"), Value("2")},
                                                            {Value("1"), Value("1")},
                                                            {Value("1.5"), Value("1"), Value("2")}}) {
        dispatch_event(store, "bush", args);
    }
    // Runs 240 ticks after all three bad requests, so that even a delayed spawn would have come
    // out before the spawners are checked.
    for (int i = 0; i < 30 * 8; ++i) run.tick();
    for (const EntityPtr& s : spawners()) EXPECT_TRUE(from_spawner(store, s->id).empty());
}

// Each tap decoration reacts to its first tap only.
TEST(Stage0607Decals, EachAnswersTheFirstTapOnly) {
    struct Case {
        const char* level;
        const char* decal;
        const char* gone;  // an entity the tap removes, or nullptr
    };
    const Case cases[] = {
        {"level06", "decal_stage_06_mushroom_mage", nullptr},
        {"level06", "decal_stage_06_flush_stick", "decal_stage_06_flush_wave"},
        {"level07", "decal_stage_07_bonfire", nullptr},
    };
    // Every case gets its own run, so a tap in one cannot affect the state another starts from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decal);
        StrictStageRun run(program(), options(c.level));
        Store& store = run.store();
        tick_until(run, [&] { return !find_all_t(&store, c.decal).empty(); });
        const EntityPtr d = find_all_t(&store, c.decal).front();
        ASSERT_TRUE(d->ui);
        EXPECT_TRUE(d->ui->can_click);
        d->ui->clicked = true;
        for (int i = 0; i < 30; ++i) run.tick();
        // The two flags say different things: the cleared click shows that the tap was handled,
        // and the cleared can_click that the decoration takes no further one.
        EXPECT_FALSE(d->ui->clicked);
        EXPECT_FALSE(d->ui->can_click) << "a second tap is not taken";
        if (c.gone) {
            EXPECT_TRUE(find_all_t(&store, c.gone).empty());
        }
    }
}

// Returns the last controller found, or none while the stage has not created it yet, which callers
// must check.
EntityPtr phases(Store& store) {
    const std::vector<EntityPtr> c = find_all_t(&store, "controller_stage_08_phases");
    return c.empty() ? EntityPtr() : c.back();
}

// Puts the boss on its road by hand instead of playing up to it, then walks it through its states:
// pushing the cart, enraged, exploded and thrown back, on foot, dead.
TEST(Stage08Boss, RagesAtTheGateExplodesIntoItsWaveAndItsDeathEndsTheWaves) {
    StrictStageRun run(program(), options("level08"));
    Store& store = run.store();
    run.tick();
    EntityPtr boss = make_at(store, "enemy_boss_stage_08", Vec2{});
    ASSERT_TRUE(boss);
    PathDb& paths = *store.services.path_db;
    // The level data keeps this path closed, so the test must open it before the boss can walk
    // there.
    paths.activate_path(k_stage_08_boss_path);
    const int end = *paths.get_end_node(k_stage_08_boss_path);
    boss->nav_path->pi = k_stage_08_boss_path;
    boss->nav_path->ni = end - 60;
    // Node and position are set together, because the boss would otherwise stand at the origin
    // while its path says it is 60 nodes from the gate.
    const Vec2 at = *paths.node_pos({k_stage_08_boss_path, 1, end - 60});
    boss->pos->x = at.x;
    boss->pos->y = at.y;
    queue_insert(store, boss);
    run.tick();
    run.tick();
    // While it pushes the cart, the boss has its first melee attack switched off and the nodes
    // ahead of it are invalid.
    EXPECT_FALSE(free_field(*boss, "enraged").truthy());
    EXPECT_TRUE(boss->melee->attacks.front()->disabled);
    EXPECT_FALSE(paths.is_node_valid(k_stage_08_boss_path, end - 50)) << "the road ahead of the cart is closed";

    // Falling to 30 percent of its hit points sets off the rage. From then on it ignores damage
    // and bans everything, so it cannot be killed during the charge.
    boss->health->hp = boss->health->hp_max * 0.3;
    run.tick();
    run.tick();
    EXPECT_TRUE(free_field(*boss, "enraged").truthy());
    EXPECT_TRUE(boss->health->ignore_damage);
    EXPECT_EQ(boss->vis->bans, F_ALL);

    tick_until(run, [&] { return free_field(*boss, "triggered_explosion").truthy(); });
    ASSERT_TRUE(free_field(*boss, "triggered_explosion").truthy());
    EXPECT_GE(boss->nav_path->ni, end - 75) << "the charge ends 75 nodes before the gate";
    // Kept because the throw-back is measured from here: exploding at node 300 with a knockback of
    // 20 would put the boss at node 280.
    const double exploded_at = boss->nav_path->ni;
    EXPECT_TRUE(paths.is_node_valid(k_stage_08_boss_path, end - 30)) << "the road opens with the explosion";
    // Thrown back, it lands untouchable and unblockable until it has got up.
    tick_until(run, [&] { return boss->nav_path->ni < exploded_at; }, 30 * 5);
    EXPECT_EQ(boss->nav_path->ni, exploded_at - num(free_field(*boss, "nodes_knockback")));
    EXPECT_EQ(boss->nav_path->spi, 1);
    EXPECT_EQ(boss->vis->bans, F_ALL);
    // The wave must still be idle at the landing. It is found started further down, once the boss
    // is up and no longer pushing the cart.
    EXPECT_EQ(wave_db_of(store)->get_wave_status(k_stage_08_boss_wave)->state, WaveState::idle);
    tick_until(run, [&] { return !free_field(*boss, "is_pushing_cart").truthy(); }, 30 * 10);
    EXPECT_FALSE(boss->health->ignore_damage);
    EXPECT_FALSE(boss->vis->bans & F_BLOCK) << "soldiers may block it on foot";
    EXPECT_NE(boss->vis->bans, F_ALL);
    EXPECT_FALSE(boss->melee->attacks.front()->disabled);
    EXPECT_TRUE(paths.is_node_valid(k_stage_08_boss_path, end - 30));
    const WaveStatus* wave = wave_db_of(store)->get_wave_status(k_stage_08_boss_wave);
    ASSERT_TRUE(wave);
    EXPECT_NE(wave->state, WaveState::idle);

    // Setting the hit points to zero lets the boss die by the ordinary route. Its death must both
    // finish the stage's waves and mark its own wave as done.
    boss->health->hp = 0;
    tick_until(run, [&] { return store.waves_finished; }, 30 * 10);
    EXPECT_TRUE(store.waves_finished);
    EXPECT_EQ(wave_db_of(store)->get_wave_status(k_stage_08_boss_wave)->state, WaveState::done);
}

// Campaign: phase 0 through the opening, 1 after it, 2 with wave group 5,
// 3 after the boss's explosion; the boss's death ends the stage into
// "level_08_end".
TEST(Stage08Script, PhasesOneToThreeAndTheBossFightEndTheStage) {
    StageRunOptions o = options("level08");
    o.plan = "game/stages/testdata/level08_win.plan";
    StrictStageRun run(program(), o);
    Store& store = run.store();
    // Notes a phase only when it changes, so the final comparison requires all four phases, in
    // this order and without a return to an earlier one.
    std::vector<int> seen;
    bool exploded_before_3 = false;
    while (!run.over()) {
        run.tick();
        if (const EntityPtr c = phases(store)) {
            const int p = static_cast<int>(num(free_field(*c, "current_phase")));
            if (seen.empty() || seen.back() != p) {
                seen.push_back(p);
                if (p == 2) {
                    EXPECT_GE(store.wave_group_number, 5);
                }
                if (p == 3) {
                    const std::vector<EntityPtr> b = find_all_t(&store, "enemy_boss_stage_08");
                    // Must be read on the very tick phase 3 is first seen, since the boss may be
                    // gone from the world by the end of the run. An absent boss counts as not
                    // exploded.
                    exploded_before_3 = !b.empty() && free_field(*b.front(), "triggered_explosion").truthy();
                }
            }
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(exploded_before_3);
    EXPECT_EQ(run.report().outcome, "victory");
    const Table* outcome = store.custom_game_outcome.if_table();
    ASSERT_TRUE(outcome);
    // The campaign win leaves a custom outcome in the store, and this entry names what follows the
    // stage.
    EXPECT_EQ(outcome->get("next_item_name"), Value("level_08_end"));
}

// In iron mode paths 1 to 4 must be closed and paths 5 and 7 open within ten ticks, without the
// phases of the campaign being played first. The path fixer must be there even though no boss is.
TEST(Stage08Script, OutsideTheCampaignTheCityLayoutComesAtOnceWithoutABoss) {
    StrictStageRun run(program(), options("level08", GAME_MODE_IRON));
    Store& store = run.store();
    for (int i = 0; i < 10; ++i) run.tick();
    const PathDb& paths = *store.services.path_db;
    for (const int pi : {1, 2, 3, 4}) EXPECT_FALSE(paths.is_path_active(pi)) << pi;
    for (const int pi : {5, 7}) EXPECT_TRUE(paths.is_path_active(pi)) << pi;
    EXPECT_TRUE(find_all_t(&store, "enemy_boss_stage_08").empty());
    EXPECT_FALSE(find_all_t(&store, "controller_stage_08_path_fixer").empty());
}

}  // namespace
}  // namespace zq::game

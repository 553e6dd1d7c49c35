// The barn of stage 7 inside a running stage: purchases, horses, knights.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_07_barn.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

// Building the program is done once, on the first call, and every test shares the result; what a
// test changes lives in the run that its own fixture makes.
const StageProgram& barn_program() {
    static const StageProgram p = game_stage_program();
    return p;
}

// The seed is fixed so that each run draws the same random numbers. Setting `ZQ_STAGE_LOGS` to
// anything, even an empty value, sends the stage's log to stderr.
StageRunOptions barn_options() {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level07";
    o.mode = GAME_MODE_CAMPAIGN;
    o.seed = 1;
    o.log_to_stderr = std::getenv("ZQ_STAGE_LOGS") != nullptr;
    return o;
}

// A fresh stage run for each test. `run` must stay declared before `store`, because members are
// initialised in declaration order and `store` is a reference taken from it.
struct BarnStage : ::testing::Test {
    StrictStageRun run{barn_program(), barn_options()};
    Store& store = run.store();
    EntityPtr tower, barn;
    std::vector<EntityPtr> horses;

    void SetUp() override {
        until([&] { return !find_all_t(&store, "controller_stage_07_barn").empty(); });
        run.tick();
        run.tick();
        tower = find_all_t(&store, "tower_stage_07_barn").front();
        barn = find_all_t(&store, "controller_stage_07_barn").front();
        horses = find_all_t(&store, "controller_stage_07_horse");
        // The tests index the horses and count on the limit of three, so a different number stops
        // here.
        ASSERT_EQ(horses.size(), 3u);
        // Keep the stage free of enemies: only what a test puts in.
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
    }
    // Ticks until `done` holds, the stage ends or the limit is reached, 3600 ticks by default. It
    // returns the same way in all three cases, so a caller that depends on the condition has to
    // check it again afterwards.
    void until(const std::function<bool()>& done, int max_ticks = 30 * 120) {
        for (int i = 0; i < max_ticks && !done() && !run.over(); ++i) run.tick();
    }
    double alive() const { return num(free_field(*tower, "soldiers_alive")); }
    std::vector<EntityPtr> soldiers() { return find_all_t(&store, "soldier_stage_07_barn"); }
    // Asks for one soldier the way a tap on the tower does and reports whether one appeared. The
    // sale is seen as a rise in the number of soldiers, so no other soldier may leave during these
    // two ticks.
    bool buy() {
        tower->user_selection->in_progress = true;
        const std::size_t before = soldiers().size();
        run.tick();
        run.tick();
        EXPECT_FALSE(tower->user_selection->in_progress) << "every request is answered";
        return soldiers().size() > before;
    }
};

// The rows sit on the edges of each rule: the price is 60, so 59 is refused and 60 leaves 0, and
// the count stops at 3, so 2 still sells and becomes 3. A refusal must leave both gold and count
// untouched.
TEST_F(BarnStage, APurchaseIsRefusedBeforeTheWavesAtFullCountAndWithoutGold) {
    struct Case {
        const char* what;
        int wave_group;
        double alive;
        double gold;
        bool sold;
    };
    const Case cases[] = {
        {"before the first wave", 0, 0, 1000, false},
        {"at the full count", 1, 3, 1000, false},
        {"without the gold", 1, 0, 59, false},
        {"available", 1, 2, 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row overwrites all three inputs, so nothing carries over from the row before.
        store.wave_group_number = c.wave_group;
        tower->extra.set("soldiers_alive", Value(c.alive));
        store.player_gold = c.gold;
        EXPECT_EQ(buy(), c.sold);
        EXPECT_EQ(store.player_gold, c.sold ? c.gold - 60 : c.gold);
        EXPECT_EQ(alive(), c.sold ? c.alive + 1 : c.alive);
    }
}

TEST_F(BarnStage, AnArrivalReadiesAHorseAndATapReleasesAKnightWhoHitsOnItsWay) {
    int released = 0;
    const Subscription sub = store.services.signals->subscribe(
        std::string(k_stage_07_horse_signal), [&](std::span<const Value>) { ++released; });
    store.wave_group_number = 1;
    store.player_gold = 1000;
    ASSERT_TRUE(buy());
    const EntityPtr soldier = soldiers().front();
    // Speeds up the walk so that the arrival falls well inside the tick limit.
    soldier->motion->max_speed = 900;
    EXPECT_FALSE(barn->ui->can_click);
    until([&] { return !store.entities.count(soldier->id); });
    until([&] { return free_field(*horses.front(), "horse_ready").truthy(); });
    ASSERT_TRUE(free_field(*horses.front(), "horse_ready").truthy()) << "the first horse takes the arrival";
    run.tick();
    EXPECT_FALSE(free_field(*horses[1], "horse_busy").truthy());
    EXPECT_TRUE(barn->ui->can_click);
    EXPECT_EQ(alive(), 1) << "a ready horse keeps its place";
    EXPECT_EQ(find_all_t(&store, "decal_stage_07_barn_bubble").size(), 1u);

    // A goblin upstream on the knight's road, and the tap.
    const PathDb& paths = *store.services.path_db;
    NearestQuery q;
    q.paths = std::vector<int>{1};
    // The knight rides towards lower node numbers, so 40 nodes before the horse's nearest node
    // puts the goblin ahead of him: a horse nearest to node 100 gives node 60. The query is
    // limited to path 1, the one the goblin is set on.
    const int ni = paths.nearest_nodes(where(*horses.front()).x, where(*horses.front()).y, q).front().ni - 40;
    EntityPtr goblin = make_at(store, "enemy_goblin", *paths.node_pos({1, 1, ni}));
    goblin->nav_path->pi = 1;
    goblin->nav_path->ni = ni;
    // Standing still with 5000 health, the goblin stays on the knight's way and outlives the blow,
    // so a second hit would show as a further loss.
    goblin->motion->max_speed = 0;
    goblin->health->hp_max = 5000;
    goblin->health->hp = 5000;
    queue_insert(store, goblin);
    barn->ui->clicked = true;
    run.tick();
    run.tick();
    EXPECT_EQ(released, 1);
    // Releasing the horse is what frees the place: the count was 1 while the horse stood ready.
    EXPECT_EQ(alive(), 0);
    EXPECT_FALSE(barn->ui->can_click) << "no horse is ready any more";
    until([&] { return !find_all_t(&store, "aura_stage_07_knight").empty(); });
    ASSERT_FALSE(find_all_t(&store, "aura_stage_07_knight").empty());
    until([&] { return *goblin->health->hp < 5000; }, 30 * 20);
    // Health after the first blow, compared again once the knight has left the stage.
    const double once = *goblin->health->hp;
    EXPECT_LT(once, 5000);
    until([&] { return find_all_t(&store, "aura_stage_07_knight").empty(); }, 30 * 30);
    EXPECT_EQ(*goblin->health->hp, once) << "each enemy is hit once";
    until([&] { return !free_field(*horses.front(), "horse_busy").truthy(); });
    EXPECT_FALSE(free_field(*horses.front(), "horse_busy").truthy());
}

TEST_F(BarnStage, AnArrivalWithEveryHorseBusyGivesItsPlaceBack) {
    // Horses and count are set by hand and the handler is called directly, with the barn
    // controller standing in for the soldier, so no walk has to be played.
    for (const EntityPtr& h : horses) h->extra.set("horse_busy", Value(true));
    tower->extra.set("soldiers_alive", Value(3.0));
    stage_07_barn_soldier_arrived(barn, store);
    run.tick();
    run.tick();
    // The arrival finds no horse, so the count drops from 3 to 2.
    EXPECT_EQ(alive(), 2);
    for (const EntityPtr& h : horses) EXPECT_FALSE(free_field(*h, "soldier_arrived").truthy());
    // The freed place sells again.
    store.wave_group_number = 1;
    store.player_gold = 100;
    EXPECT_TRUE(buy());
}

}  // namespace
}  // namespace zq::game

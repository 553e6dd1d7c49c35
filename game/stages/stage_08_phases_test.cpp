/*
 * Plays stage 8 through the stage runner with the game's own data and checks what the store holds
 * after a number of ticks. Each stage test builds its own PhaseStage, places enemies or sets the
 * phase by hand, and ticks until the result should be there. Some tests cover the phase layouts,
 * others the opening's lines and the boss. Time limits are written as ticks, 30 to the second, and
 * queued inserts need a tick before the test can rely on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_boss.hpp"
#include "game/stages/stage_08_phases.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

// Built on first use and shared by all tests as a constant, so no test can change it for the next.
const StageProgram& phase_program() {
    static const StageProgram p = game_stage_program();
    return p;
}

// The fixed seed makes runs repeatable, and the data directory is relative to where the tests are
// started. Setting ZQ_STAGE_LOGS to any value sends the log to stderr.
StageRunOptions phase_options(double mode, std::vector<std::string> switches = {}) {
    StageRunOptions o;
    o.data_dir = "data";
    o.level = "level08";
    o.mode = mode;
    o.seed = 1;
    o.log_to_stderr = std::getenv("ZQ_STAGE_LOGS") != nullptr;
    o.start_switches = std::move(switches);
    return o;
}

// Judges by the first sprite alone. A missing entity counts as not shown, so an expectation of
// false also holds once the entity has been removed.
bool shown(const EntityPtr& e) {
    return e && e->render && !e->render->sprites.front()->hidden;
}

struct PhaseStage {
    // The order of these members matters: store refers into run, and paths is reached through
    // store, so run has to be built first.
    StrictStageRun run;
    Store& store = run.store();
    PathDb& paths = *store.services.path_db;

    explicit PhaseStage(StageRunOptions o) : run(phase_program(), std::move(o)) {}

    void ticks(int n) {
        for (int i = 0; i < n; ++i) run.tick();
    }
    // The condition is checked before each tick, so no tick follows once it holds. Running out of
    // ticks is silent; the caller has to check the result itself.
    void tick_until(const std::function<bool()>& done, int max_ticks) {
        for (int i = 0; i < max_ticks && !done(); ++i) run.tick();
    }
    // With several entities of the name the last one found is returned, with none a null pointer.
    EntityPtr one(std::string_view name) {
        const std::vector<EntityPtr> all = find_all_t(&store, name);
        return all.empty() ? EntityPtr() : all.back();
    }
    EntityPtr controller() { return one("controller_stage_08_phases"); }
    // Works only while the controller exists, which is no longer so once the city is set up.
    void set_phase(double phase) { controller()->extra.set("current_phase", Value(phase)); }
    // An enemy standing on node `ni` of path `pi`, lane 1.
    EntityPtr enemy_on(int pi, int ni) {
        // The enemy is only queued here, so tests run a tick before they rely on its being in the
        // world. Path and node are set beforehand, so it enters already on its road.
        const Vec2 at = *paths.node_pos({pi, 1, ni});
        EntityPtr e = make_at(store, "enemy_orc_warrior", at);
        e->nav_path->pi = pi;
        e->nav_path->ni = ni;
        queue_insert(store, e);
        return e;
    }
    // The markers (flags and defend points) shown, by the phase their x gives.
    std::vector<int> shown_marker_phases() {
        std::vector<int> out;
        for (std::string_view t : {"decal_defense_flag5", "decal_defend_point5"})
            for (const EntityPtr& e : find_all_t(&store, t))
                if (shown(e)) out.push_back(stage_08_phase_of_x(where(*e).x, 540, 200));
        return out;
    }
    // Holders usable, by the phase their x gives.
    std::vector<int> usable_holder_phases() {
        std::vector<int> out;
        for (const auto& [id, e] : store.entities)
            if (e->tower_holder && e->ui && e->ui->can_click) out.push_back(stage_08_phase_of_x(where(*e).x, 620, 450));
        // Reduced to the distinct phases in order, as the tests ask which phases can be built in
        // and not how many holders there are.
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    std::string link(const char* holder, double dir) {
        // Holders are looked up by a string key and directions by a number. A missing mesh, holder
        // or link all give an empty string.
        const Table* mesh = store.level->nav_mesh.if_table();
        const Table* links = mesh ? mesh->get(holder).if_table() : nullptr;
        return links ? std::string(links->get(dir).string_or("")) : std::string();
    }
};

TEST(Stage08Phases, APositionsPhaseFollowsTheOrderOfItsLimits) {
    struct Case {
        double x, first, second;
        int want;
    };
    // Both orders are tried on the limits themselves, where x equal to a limit has to give the
    // later phase.
    const Case cases[] = {
        {100, 200, 400, 1}, {200, 200, 400, 2}, {399, 200, 400, 2}, {400, 200, 400, 3},  // westward stage
        {700, 620, 450, 1}, {620, 620, 450, 2}, {451, 620, 450, 2}, {450, 620, 450, 3},  // eastward, ours
    };
    for (const Case& c : cases)
        EXPECT_EQ(stage_08_phase_of_x(c.x, c.first, c.second), c.want) << c.x << " " << c.first << " " << c.second;
}

// The heroic mode too: it plays the same waves on the city's roads.
TEST(Stage08Phases, TheModesWithoutABossOpenInTheCityLayout) {
    // The controller raises the phase by itself for iron but not for heroic, so the second round
    // checks that the stage reaches the city by another way.
    for (const double mode : {GAME_MODE_IRON, GAME_MODE_HEROIC}) {
        SCOPED_TRACE(mode);
        PhaseStage s(phase_options(mode));
        s.ticks(10);
        EXPECT_FALSE(shown(s.one("decal_stage_08_wall_1")));
        EXPECT_FALSE(shown(s.one("decal_stage_08_wall_2")));
        EXPECT_FALSE(shown(s.one("decal_stage_08_wall_2_broken")));
        EXPECT_TRUE(shown(s.one("decal_stage_08_no_walls")));
        EXPECT_TRUE(shown(s.one("decal_stage_08_mask_no_walls")));
        EXPECT_FALSE(shown(s.one("decal_stage_08_mask_wall_1")));
        EXPECT_EQ(s.shown_marker_phases(), std::vector<int>({3, 3, 3}));
        EXPECT_EQ(s.usable_holder_phases(), std::vector<int>({1, 2, 3}));
        // Roads of both earlier phases have to be closed, since the inner wall's set-up opens 3
        // and 4 on the way to the city.
        for (const int pi : {1, 2, 3, 4}) EXPECT_FALSE(s.paths.is_path_active(pi)) << pi;
        for (const int pi : {5, 7}) EXPECT_TRUE(s.paths.is_path_active(pi)) << pi;
        // Both link patches: the inner spots' and the city's.
        EXPECT_EQ(s.link("3", 3), "5");
        EXPECT_EQ(s.link("5", 3), "8");
        EXPECT_EQ(s.link("8", 3), "10");
        EXPECT_FALSE(s.controller()) << "the controller goes once the city is set up";
        EXPECT_TRUE(s.one("controller_stage_08_path_fixer"));
        EXPECT_FALSE(s.one("enemy_boss_stage_08"));
    }
}

TEST(Stage08Phases, TheFixerMovesStragglersOntoTheCityRoadsAndKillsThoseTooFarFromThem) {
    PhaseStage s(phase_options(GAME_MODE_IRON));
    s.ticks(10);
    const EntityPtr straggler = s.enemy_on(1, 30);
    const EntityPtr lost = s.enemy_on(2, 30);
    // Brings both enemies into the world before one of them is moved by hand.
    s.ticks(1);
    // Only the position changes, not the path, so the fixer still finds the enemy on path 2 and
    // then measures it too far from its new road.
    lost->pos->x = 512;
    lost->pos->y = 720;
    // Four seconds at most, enough for one full pause of the fixer.
    s.tick_until([&] { return straggler->nav_path->pi != 1; }, 30 * 4);
    EXPECT_EQ(straggler->nav_path->pi, 5);
    EXPECT_LT(s.store.tick_ts, 10.0 / 30 + 3.5) << "a pass comes every 3 s";
    // Gives the killing damage time to take effect before the check.
    s.ticks(2);
    EXPECT_TRUE(lost->health->dead) << "no node of its new road lies within the road's width";
}

// Campaign, its opening skipped: the outer wall, then each wall's fall.
TEST(Stage08Phases, EachWallsFallMovesTheEnemiesOnAndOpensTheNextLayout) {
    PhaseStage s(phase_options(GAME_MODE_CAMPAIGN, {"skip_cutscenes"}));
    s.ticks(5);
    EXPECT_EQ(num(free_field(*s.controller(), "current_phase")), 1);
    EXPECT_TRUE(shown(s.one("decal_stage_08_wall_1")));
    EXPECT_TRUE(shown(s.one("decal_stage_08_mask_wall_1")));
    EXPECT_EQ(s.shown_marker_phases(), std::vector<int>({1, 1, 1, 1}));
    EXPECT_EQ(s.usable_holder_phases(), std::vector<int>({1}));
    EXPECT_TRUE(s.paths.is_path_active(1));
    EXPECT_FALSE(s.paths.is_path_active(3));

    const int end_1 = *s.paths.get_end_node(1);
    const EntityPtr on_1 = s.enemy_on(1, 30);
    const EntityPtr on_2 = s.enemy_on(2, 30);
    // Two nodes before the end, to check that the fall of the wall skips an enemy whose node is no
    // longer valid.
    const EntityPtr at_gate = s.enemy_on(1, end_1 - 2);
    s.ticks(1);
    // Put on lane 2 so that the later check for lane 1 shows a real change.
    on_1->nav_path->spi = 2;
    s.set_phase(2);
    // Two ticks are enough because the controller moves the enemies before its first wait, well
    // before path 3 opens.
    s.ticks(2);
    EXPECT_EQ(on_1->nav_path->pi, 3);
    EXPECT_EQ(on_1->nav_path->spi, 1);
    EXPECT_EQ(on_2->nav_path->pi, 4);
    EXPECT_EQ(at_gate->nav_path->pi, 1) << "the last nodes of a road are out of the search";
    s.tick_until([&] { return s.paths.is_path_active(3); }, 30 * 5);
    // The controller waits 1.2 seconds, then 10 and 30 frames, about 2.53 seconds in all, so the
    // bound of 2.4 fails if one of the waits is dropped.
    EXPECT_GT(s.store.tick_ts, 5.0 / 30 + 2.4) << "the second barrage and its shake come first";
    EXPECT_FALSE(s.paths.is_path_active(1));
    EXPECT_FALSE(shown(s.one("decal_stage_08_wall_1")));
    EXPECT_TRUE(shown(s.one("decal_stage_08_wall_2_broken")));
    EXPECT_EQ(s.usable_holder_phases(), std::vector<int>({1, 2}));
    EXPECT_EQ(s.link("3", 3), "5");
    EXPECT_EQ(s.link("8", 3), "") << "the city's links wait for the city";

    const int end_3 = *s.paths.get_end_node(3);
    // With 40 nodes left this enemy falls below the controller's limit of 52, while the one at
    // node 20 of path 4 is far enough away to be moved.
    const EntityPtr near_goal = s.enemy_on(3, end_3 - 40);
    const EntityPtr far_off = s.enemy_on(4, 20);
    s.ticks(1);
    s.set_phase(3);
    s.ticks(3);
    EXPECT_TRUE(near_goal->health->dead) << "fewer than 52 nodes to its goal";
    EXPECT_EQ(far_off->nav_path->pi, 7);
    EXPECT_TRUE(s.paths.is_path_active(5));
    EXPECT_FALSE(s.paths.is_path_active(3));
    EXPECT_TRUE(shown(s.one("decal_stage_08_no_walls")));
    EXPECT_EQ(s.usable_holder_phases(), std::vector<int>({1, 2, 3}));
    EXPECT_FALSE(s.controller());
    EXPECT_TRUE(s.one("controller_stage_08_path_fixer"));
    EXPECT_EQ(s.link("8", 3), "10");
}

TEST(Stage08Boss, TheCartsTrailIsLaidAlongItsRoadAndClearedWhenTheBossMayGetUp) {
    PhaseStage s(phase_options(GAME_MODE_CAMPAIGN, {"skip_cutscenes"}));
    s.ticks(2);
    // The boss is placed by hand and not by a wave, so its road has to be opened by hand too.
    s.paths.activate_path(k_stage_08_boss_path);
    EntityPtr boss = make_at(s.store, "enemy_boss_stage_08", Vec2{});
    const Vec2 start = *s.paths.node_pos({k_stage_08_boss_path, 1, 1});
    boss->pos->x = start.x;
    boss->pos->y = start.y;
    boss->nav_path->pi = k_stage_08_boss_path;
    boss->nav_path->ni = 1;
    queue_insert(s.store, boss);
    const auto trail = [&] { return find_all_t(&s.store, "decal_stage_08_boss_trail").size(); };
    s.tick_until([&] { return trail() == 2; }, 30 * 20);
    EXPECT_EQ(trail(), 2u) << "a picture for every stretch the cart has passed";
    const int ni = static_cast<int>(boss->nav_path->ni);
    // The road is valid up to a fixed number of nodes ahead of the boss and closed beyond it. The
    // checks stand one node to either side and leave the limit itself open.
    EXPECT_TRUE(s.paths.is_node_valid(k_stage_08_boss_path, ni + k_stage_08_open_ahead - 1));
    EXPECT_FALSE(s.paths.is_node_valid(k_stage_08_boss_path, ni + k_stage_08_open_ahead + 1));

    // Health is cut to 30 percent so that the explosion comes without a fight, and up to a minute
    // is allowed for it.
    boss->health->hp = boss->health->hp_max * 0.3;
    s.tick_until([&] { return free_field(*boss, "triggered_explosion").truthy(); }, 30 * 60);
    ASSERT_TRUE(free_field(*boss, "triggered_explosion").truthy());
    s.ticks(2);
    EXPECT_EQ(trail(), 10u) << "the rest of the trail at once";
    // Set by hand in place of the boss's own progress. After that both the trail and the entity
    // that looks after the path have to be gone.
    boss->extra.set("ready_to_get_up", Value(true));
    s.ticks(2);
    EXPECT_EQ(trail(), 0u);
    EXPECT_TRUE(find_all_t(&s.store, "controller_stage_08_boss_path").empty());
}

// The opening's lines: the hero's own when the locale has it, else the
// default line; the balloon by the height of the hero's health bar.
TEST(Stage08Script, TheOpeningsLinesFallBackToTheDefaultLine) {
    struct Case {
        bool ravazu_has_a_line;
        double ravazu_bar;
        std::string want_balloon_1, want_key_1, want_key_2;
    };
    // The first row has no line for the hero and a low health bar, the second has both a line and
    // a high bar. Only the first balloon can change; the second uses the default line in both.
    const Case cases[] = {
        {false, 40, "S08_INTRO_01_NORMAL", "DEFAULT_TAUNT_STAGE_08_INTRO_0001", "DEFAULT_TAUNT_STAGE_08_INTRO_0002"},
        {true, 120, "S08_INTRO_01_TALL", "RAVAZU_TAUNT_STAGE_08_INTRO", "DEFAULT_TAUNT_STAGE_08_INTRO_0002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want_balloon_1);
        PhaseStage s(phase_options(GAME_MODE_CAMPAIGN));
        const bool known = c.ravazu_has_a_line;
        // Returning the key itself stands for a locale that lacks the line, so only the one known
        // key gives a real text.
        s.store.services.text = [known](std::string_view key) {
            return known && key == "RAVAZU_TAUNT_STAGE_08_INTRO" ? std::string("Ours now.") : std::string(key);
        };
        std::vector<std::pair<std::string, std::string>> balloons;
        // Declared after the list it fills, so the subscription ends before the list is destroyed.
        const Subscription sub =
            s.store.services.signals->subscribe("show-balloon_tutorial-pos", [&](std::span<const Value> args) {
                balloons.emplace_back(args[0].string_or(""), args.size() > 3 ? args[3].string_or("") : "");
            });
        // The hero enters the world in this tick. Its bar has to be changed before the first
        // balloon picks its size.
        s.ticks(1);
        const EntityPtr ravazu = s.one("hero_ravazu");
        ASSERT_TRUE(ravazu);
        ravazu->health_bar->offset.y = c.ravazu_bar;
        s.tick_until([&] { return balloons.size() == 2; }, 30 * 6);
        ASSERT_EQ(balloons.size(), 2u);
        EXPECT_EQ(balloons[0].first, c.want_balloon_1);
        EXPECT_EQ(balloons[0].second, c.want_key_1);
        EXPECT_EQ(balloons[1].second, c.want_key_2);
        EXPECT_EQ(num(free_field(*s.controller(), "current_phase")), 0) << "the phase waits for the opening";
        s.tick_until([&] { return num(free_field(*s.controller(), "current_phase")) == 1; }, 30 * 4);
        EXPECT_EQ(num(free_field(*s.controller(), "current_phase")), 1);
    }
}

// The developer start at the boss: the waves before its group go at once,
// and its steps shake the screen weaker each cycle for four cycles.
TEST(Stage08Script, TheBossesStepsShakeTheScreenWeakerEachCycleForFourCycles) {
    PhaseStage s(phase_options(GAME_MODE_CAMPAIGN, {"skip_to_boss"}));
    s.tick_until([&] { return static_cast<bool>(s.one("enemy_boss_stage_08")); }, 30 * 20);
    const EntityPtr boss = s.one("enemy_boss_stage_08");
    ASSERT_TRUE(boss);
    EXPECT_EQ(s.store.wave_group_number, 15);
    EXPECT_LT(s.store.tick_ts, 10);
    std::vector<double> beats;
    std::set<EntityId> seen;
    const auto listen = [&] {
        // The duration of 0.2 picks out the shakes of the steps. An aura lives for several ticks,
        // so its id is remembered and it is counted once; the insert stands last so that only
        // matching auras are remembered.
        for (const auto& [id, e] : s.store.entities)
            if (e->template_name.view() == "aura_screen_shake" && e->aura->duration == 0.2 && seen.insert(id).second)
                beats.push_back(num(e->aura->extra.get("amplitude")));
    };
    const double cycle = 221.0 / 30;
    const double start = s.store.tick_ts;
    // Five cycles of 221 ticks and ten more, about 1115 ticks. The fifth cycle is there to show
    // that no further shake comes.
    for (int i = 0; i < static_cast<int>(5 * cycle * 30) + 10; ++i) {
        s.run.tick();
        listen();
    }
    // Four beats for each of four cycles. The strength falls by 0.2 a cycle from 0.6 and stays at
    // 0.2 in the fourth.
    const std::vector<double> want = {0.6, 0.6, 0.6, 0.6, 0.4, 0.4, 0.4, 0.4, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2};
    ASSERT_EQ(beats.size(), want.size()) << "no beats from the fifth cycle on";
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(beats[i], want[i], 1e-9) << i;
    EXPECT_GT(s.store.tick_ts - start, 5 * cycle);
}

// On foot the boss cries out only with enough of its army around it (itself
// counted); with too few it looks again a second later.
TEST(Stage08Boss, TheWarCryNeedsEnoughEnemiesAround) {
    PhaseStage s(phase_options(GAME_MODE_CAMPAIGN, {"skip_cutscenes"}));
    s.ticks(2);
    s.paths.activate_path(k_stage_08_boss_path);
    const int end = *s.paths.get_end_node(k_stage_08_boss_path);
    // The orc only serves to find the position of the node. It is queued for removal at once, but
    // the pointer still gives its place for the boss made next.
    EntityPtr boss = s.enemy_on(k_stage_08_boss_path, end - 80);
    queue_remove(s.store, boss);
    boss = make_at(s.store, "enemy_boss_stage_08", where(*boss));
    boss->nav_path->pi = k_stage_08_boss_path;
    boss->nav_path->ni = end - 80;
    queue_insert(s.store, boss);
    s.ticks(2);
    boss->health->hp = boss->health->hp_max * 0.3;
    s.tick_until([&] { return free_field(*boss, "triggered_explosion").truthy(); }, 30 * 30);
    s.tick_until([&] { return !free_field(*boss, "is_pushing_cart").truthy(); }, 30 * 10);
    ASSERT_FALSE(free_field(*boss, "is_pushing_cart").truthy());
    // Keeps the boss where it is, so the enemies put on its node stay around it.
    boss->motion->max_speed = 0;
    const Ref<Attack> cry = first_timed_attack(*boss);
    const double cooldown = *cry->cooldown;
    const int min_targets = static_cast<int>(num(cry->extra.get("min_targets")));
    std::vector<EntityPtr> army;
    // The boss counts itself, so with a minimum of 6 this adds 4 and makes 5, one too few.
    for (int i = 0; i < min_targets - 2; ++i) {
        army.push_back(s.enemy_on(k_stage_08_boss_path, static_cast<int>(boss->nav_path->ni)));
        army.back()->motion->max_speed = 0;
    }
    const auto cries = [&] { return find_all_t(&s.store, "aura_boss_stage_08_war_cry").size(); };
    const double landed = cry->ts;
    // Half a second past the cooldown: late enough for the first look to have failed, too early
    // for the next one.
    s.tick_until([&] { return s.store.tick_ts > landed + cooldown + 0.5; }, 30 * 20);
    EXPECT_EQ(cries(), 0u) << "one short of its count";
    EXPECT_GT(cry->ts, landed) << "the next look comes a second later";
    // A failed look moves the attack's time so that it is ready a second later. Half of that
    // second has passed here, so about 0.5 is left, with a wide margin for ticks.
    EXPECT_NEAR(cry->ts + cooldown - s.store.tick_ts, 0.5, 0.6);
    // This one enemy makes up the count, so the cry has to come at the next look, well within the
    // three seconds allowed.
    army.push_back(s.enemy_on(k_stage_08_boss_path, static_cast<int>(boss->nav_path->ni)));
    army.back()->motion->max_speed = 0;
    s.tick_until([&] { return cries() > 0; }, 30 * 3);
    EXPECT_EQ(cries(), 1u);
}

}  // namespace
}  // namespace zq::game

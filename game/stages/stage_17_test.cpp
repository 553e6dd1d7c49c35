// Stage 17 on the game's own data: played whole by its plan and without
// one, its joust's bets placed by clicks on the ring, the paladins of the
// barracks and the castle, the duel decided by taps on the duel ground,
// and the decorations that answer taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_17.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stages_16_18.hpp"

namespace zq::game {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

using stage_play_kit::program;

// The runs without a GUI take their options from this object by calling it, while the GUI plays
// name the same level themselves. Both tick the real stage and then read its state through the
// entities' extra fields, signals and sprite names. Enemies are cleared before most ticks or
// frames, so that waiting for an event does not cost the stage.
constexpr stage_play_kit::LevelOptions options{"level17"};

using stage_play_kit::first;

// Needs an entity that carries a "tower_action" table. A missing cost reads as 0, which the
// betting test rejects before it does any arithmetic with it.
double joust_stake(const EntityPtr& joust) {
    return joust->extra.get("tower_action").if_table()->get("cost").number_or(0);
}

// The same table that holds the price also holds the running state, so this turns false when the
// joust has been settled, before the knights are back in their idle.
bool jousting(const EntityPtr& joust) {
    return joust->extra.get("tower_action").if_table()->get("active").truthy();
}

using stage_play_kit::clear_enemies;

// ---- the whole stage ----

TEST(Stage17Play, TheScriptNamesWhatItsLevelDataMustHold) {
    const StageScript s = stage_17_script();
    // Asserted rather than expected, because only the first entry is read below and front() needs
    // one to exist.
    ASSERT_EQ(s.needs.size(), 1u);
    std::vector<std::string> named;
    for (const LevelNeed::Entities& e : s.needs.front().entities) named.push_back(e.template_name);
    for (const char* t : {"tower_stage_17_joust", "tower_stage_17_paladin_barracks",
                          "controller_stage_17_castle_paladins", "controller_stage_17_duel", "decal_stage_17_duel",
                          "controller_stage_17_slayers"})
        EXPECT_NE(std::find(named.begin(), named.end(), t), named.end()) << t;
    std::set<int> paths;
    for (const LevelNeed::Path& p : s.needs.front().paths) paths.insert(p.pi);
    // The duel test further down checks the live alert against this same path number.
    EXPECT_TRUE(paths.contains(11)) << "the duel's alert stands on path 11";
    // The second half runs the stage itself, so a need that the level data does not meet would
    // turn up as an error in the report.
    StageRun run(program(), options());
    run.tick();
    run.tick();
    EXPECT_EQ(run.report().errors, 0) << "the game's level data meets them";
}

// The plan's bet is a step of its own: the ring's button, by the stage
// tower's template and the offer's argument.
TEST(Stage17Play, ThePlanBetsThroughTheRingsCommand) {
    const std::vector<PlanAction> plan = read_plan("game/stages/testdata/level17_win.plan");
    // Takes the first choose action of the plan; later ones are not looked at.
    const auto bet = std::find_if(plan.begin(), plan.end(),
                                  [](const PlanAction& a) { return a.kind == PlanAction::Kind::choose; });
    ASSERT_NE(bet, plan.end());
    EXPECT_EQ(bet->template_name, "tower_stage_17_joust");
    EXPECT_EQ(bet->arg, "red");
    // The same choice with its side left out has to be refused while the plan is read, before a
    // stage is started from it.
    const std::filesystem::path bad = std::filesystem::temp_directory_path() / "level17_bet_without_arg.plan";
    {
        std::ofstream out(bad);
        out << "return {\n    {at = 10, choose = \"tower_stage_17_joust\"},\n}\n";
    }
    EXPECT_THROW(read_plan(bad), StageRunError) << "a bet names its side";
    std::filesystem::remove(bad);
}

// A plan play in which `tapper` may tap the duel ground each tick, through
// the player's tap command; the signals of the run are counted.
struct DuelPlan {
    // The options are built in a lambda because the run must be complete when the store reference
    // below binds to it. The subscriptions are declared last and so are destroyed first, while the
    // run still exists. Their callback keeps `this`, so a DuelPlan must stay where it was built.
    StrictStageRun run{program(), [] {
                           StageRunOptions o = options();
                           o.plan = "game/stages/testdata/level17_win.plan";
                           return o;
                       }()};
    Store& store = run.store();
    int duels = 0, lost = 0, only_one = 0;
    std::vector<Subscription> subs;
    DuelPlan() {
        subs.push_back(store.services.signals->subscribe(std::string(k_stage_17_only_one_signal),
                                                         [this](std::span<const Value>) { ++only_one; }));
    }
    // Plays the plan to its end and fills in the counters, which mean nothing before it returns. A
    // failed assertion in here leaves only this function, and the caller's checks still run.
    void play(bool taps) {
        // The duel's entities are looked up only once the controller exists; before that the
        // lookups could come back empty.
        stage_play_kit::tick_until(run, [&] { return first(store, "controller_stage_17_duel") != nullptr; });
        const EntityPtr duel = first(store, "decal_stage_17_duel");
        const EntityPtr controller = first(store, "controller_stage_17_duel");
        ASSERT_TRUE(duel && controller);
        bool running = false;
        while (!run.over()) {
            const bool now = duel->extra.get("duel_started").truthy();
            // Counts rising edges, so a duel that lasts many ticks counts once: the readings
            // false, true, true, false, true make two duels.
            if (now && !running) ++duels;
            running = now;
            // Taps only while the hint is on the field, and on at most one tick in three. At 30
            // ticks a second, ticks 30, 31 and 32 leave remainders 0, 1 and 2, so only the first
            // of them taps.
            if (taps && !find_all_t(&store, "decal_stage_17_duel_tap").empty() && static_cast<int>(store.tick_ts * 30) % 3 == 0)
                (void)tap_entity(store, duel);
            run.tick();
        }
        // Read after the run is over. It is a flag and not a count: one lost duel and five lost
        // duels both give 1.
        lost = controller->extra.get("paladin_lost").truthy() ? 1 : 0;
    }
};

// The level script's achievement: a campaign won without a lost duel.
TEST(Stage17Play, ACampaignWonWithEveryDuelWonEarnsTheAchievementAndOneLostDuelForfeitsIt) {
    // Both campaigns end in victory, so the taps are the only difference that can explain the
    // achievement's signal.
    for (const bool taps : {true, false}) {
        SCOPED_TRACE(taps ? "every duel tapped" : "no taps");
        DuelPlan p;
        p.play(taps);
        EXPECT_EQ(p.run.report().outcome, "victory");
        EXPECT_EQ(p.run.report().errors, 0) << "the duels' auras and visuals run clean";
        // Without a lower bound the checks on lost duels would also pass in a campaign that never
        // held one.
        EXPECT_GE(p.duels, 5) << "the sheet's duels were fought";
        EXPECT_EQ(p.lost, taps ? 0 : 1);
        EXPECT_EQ(p.only_one, taps ? 1 : 0);
    }
}

// ---- the joust, played through the GUI ----

struct JoustPlay : ::testing::Test {
    // The member order matters: the joust is looked up through `play`, so `play` has to be built
    // first, and `sub` comes last so that it is dropped before the `paid` list its callback fills.
    GuiPlay play{GuiPlayOptions{.level = "level17"}};
    EntityPtr joust = play.find("tower_stage_17_joust");
    std::vector<double> paid;
    Subscription sub;
    void SetUp() override {
        ASSERT_TRUE(joust);
        // Plenty of lives, so that an enemy getting through cannot end the stage in the middle of
        // a long series of jousts.
        play.store().lives = 1000;
        // The signal's first argument is the place of the payment and the second its amount; only
        // the amount is kept here.
        sub = play.store().services.signals->subscribe(
            "got-gold-generic", [this](std::span<const Value> a) { paid.push_back(a[1].number_or(0)); });
    }
    // Frames with the enemies taken away, so only the joust moves the gold.
    // The first wave is called by its flag; later ones come by themselves
    // (an early call would pay its bonus).
    bool quietly_until(const std::function<bool()>& done, double seconds) {
        return play.play_until([&] {
            clear_enemies(play.store());
            // A new enemy's notice covers the field until the player closes it.
            if (!play.gui->notification_shown().empty()) play.key("escape");
            if (play.store().wave_group_number == 0 && play.shown("wave_flag")) play.click_view("wave_flag");
            return done();
        }, seconds);
    }
    bool open() {
        // Both switches are awaited, since a bet needs the joust to be selectable and its body to
        // take clicks.
        return quietly_until([&] { return joust->user_selection->allowed && joust->ui->can_click; }, 60);
    }
    // A bet on `colour` by the ring's button and its confirmation.
    void bet(const std::string& colour) {
        tap(play, joust);
        ASSERT_EQ(play.gui->menu_entity(), joust) << "a tap on the joust opens its ring";
        const std::string button = "tower_menu_tw_custom_close_" + colour;
        play.click_view(button);
        play.click_view(button);
    }
};

TEST_F(JoustPlay, BeforeTheFirstWaveTheJoustCannotBeChosen) {
    EXPECT_EQ(play.store().wave_group_number, 0);
    // The tap is made through the GUI, so the test covers what the player meets and not only the
    // flag behind it.
    tap(play, joust);
    EXPECT_EQ(play.gui->menu_entity(), nullptr);
    EXPECT_FALSE(joust->user_selection->allowed);
}

// Red every time: the knight that wins is drawn, so both outcomes come.
TEST_F(JoustPlay, ABetPaysItsMultipleWhenItsKnightWinsAndNothingWhenItLoses) {
    SignalCount lucky(play, {std::string(k_stage_17_lucky_signal)});
    ASSERT_TRUE(open());
    const double stake = joust_stake(joust);
    const double mult = joust->extra.get("bet").if_table()->get("payout_mult").number_or(0);
    ASSERT_GT(stake, 0);
    int won = 0, lost = 0;
    // Stops as soon as both outcomes have been seen. If the draw is even, twelve jousts with the
    // same result happen about once in 2048 runs.
    for (int i = 0; i < 12 && (won == 0 || lost == 0); ++i) {
        // The purse is reset for each joust, so every round's sums start from 500 whatever the
        // round before paid.
        play.store().player_gold = 500;
        bet("red");
        play.frames(2);
        ASSERT_TRUE(jousting(joust)) << "joust " << i;
        EXPECT_EQ(play.store().player_gold, 500 - stake) << "the stake is taken when the bet is placed";
        // The winner is already settled when the joust starts: the animation playing names it, so
        // the expected payout is known before the wait.
        const bool red_won = joust->render->sprites[0]->name == Name("redWin");
        // Emptied before the wait, so the list compared below holds this joust's payments alone
        // and a double payment would show.
        paid.clear();
        ASSERT_TRUE(quietly_until([&] { return !jousting(joust); }, 30));
        // The knights ride back in; the idle starts on the next tick.
        ASSERT_TRUE(quietly_until([&] { return joust->render->sprites[0]->name == Name("idle"); }, 10));
        if (red_won) {
            ++won;
            EXPECT_EQ(paid, std::vector<double>{mult * stake});
            // With a stake of 100 and a multiple of 2, for example, the purse goes from 500 to 400
            // and then to 600.
            EXPECT_EQ(play.store().player_gold, 500 - stake + mult * stake) << "the GUI credits the payout";
        } else {
            ++lost;
            EXPECT_TRUE(paid.empty());
            EXPECT_EQ(play.store().player_gold, 500 - stake);
        }
        play.frames(1);
    }
    EXPECT_GT(won, 0);
    EXPECT_GT(lost, 0);
    // The signal has to come once for each won bet and not at all for lost ones.
    EXPECT_EQ(lucky[std::string(k_stage_17_lucky_signal)], won);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// A won bet shows its amount where the joust pays it, rising there for a
// moment; a lost one shows none.
TEST_F(JoustPlay, AWonBetShowsTheAmountWhereItIsPaid) {
    Vec2 paid_at{};
    // A second listener beside the fixture's own. This one keeps the place of the payment, and
    // `paid` still tells when it happened.
    const Subscription where_paid = play.store().services.signals->subscribe("got-gold-generic", [&](std::span<const Value> a) {
        if (const Table* t = a[0].if_table()) paid_at = {t->get("x").number_or(0), t->get("y").number_or(0)};
    });
    ASSERT_TRUE(open());
    const double stake = joust_stake(joust);
    const double mult = joust->extra.get("bet").if_table()->get("payout_mult").number_or(0);
    auto* amount = dynamic_cast<ZLabel*>(play.view("gold_reward_label"));
    ASSERT_TRUE(amount);
    bool seen_win = false;
    for (int i = 0; i < 12 && !seen_win; ++i) {
        play.store().player_gold = 500;
        bet("red");
        play.frames(2);
        ASSERT_TRUE(jousting(joust));
        paid.clear();
        // Ends on whichever comes first, the payment or the end of the joust. Waiting for the end
        // alone could miss the label's first moments.
        ASSERT_TRUE(quietly_until([&] { return !paid.empty() || !jousting(joust); }, 30));
        if (paid.empty()) {
            EXPECT_FALSE(play.shown("gold_reward_label")) << "a lost bet pays nothing to show";
            // The knights must be back in their idle before the next bet is placed.
            ASSERT_TRUE(quietly_until([&] { return joust->render->sprites[0]->name == Name("idle"); }, 10));
            continue;
        }
        seen_win = true;
        play.frames(1);
        ASSERT_TRUE(play.shown("gold_reward_label")) << "the amount shows as it is paid";
        // The cast drops any fraction, so a payout of 150.0 is expected as "+150".
        EXPECT_EQ(amount->text, "+" + std::to_string(static_cast<int>(mult * stake)));
        // The payment is reported in world coordinates and the label stands in screen pixels, so
        // the point is converted before they are compared.
        const Vec2 at = play.screen_of(paid_at);
        const PixelRect r = amount->screen_rect();
        // The tolerance is half the label's width: a label from x 100 to 140 has its centre at 120
        // and accepts a point from 100 to 140. Upwards and downwards it may be off by one and a
        // half label heights.
        EXPECT_NEAR(r.x + r.w / 2.0, at.x, r.w / 2.0) << "over the point it was paid at";
        EXPECT_NEAR(r.y + r.h / 2.0, at.y, r.h * 1.5);
        const double y0 = r.y;
        play.frames(15);
        // Screen y grows downwards, so a smaller value means higher up.
        EXPECT_LT(amount->screen_rect().y, y0) << "it rises";
        play.frames(60);
        EXPECT_FALSE(play.shown("gold_reward_label")) << "and is gone a moment later";
    }
    // Keeps the test from passing on twelve lost bets, where none of the label checks would have
    // run.
    EXPECT_TRUE(seen_win);
}

// The knight that wins is drawn whatever the bet: over many jousts, on
// both colours, each wins about half.
TEST_F(JoustPlay, EachKnightWinsAboutHalfTheJoustsWhateverTheBet) {
    ASSERT_TRUE(open());
    int red_wins = 0, bets_won = 0;
    constexpr int k_jousts = 24;  // well inside the stage: its last wave ends it
    for (int i = 0; i < k_jousts; ++i) {
        play.store().player_gold = 500;
        // The colours alternate, so each is bet on twelve times.
        const std::string colour = i % 2 == 0 ? "red" : "blue";
        bet(colour);
        play.frames(2);
        ASSERT_TRUE(jousting(joust)) << "joust " << i;
        const bool red = joust->render->sprites[0]->name == Name("redWin");
        red_wins += red;
        // Adds one when the result matches the bet, which includes blue winning a bet on blue.
        // Kept apart from red_wins because a winner that followed the bet would still give red 12
        // of 24, but would win all 24 bets.
        bets_won += red == (colour == "red");
        ASSERT_TRUE(quietly_until([&] { return joust->render->sprites[0]->name == Name("idle"); }, 30));
    }
    // For 24 jousts the bounds are 6 and 18, both excluded, so 7 to 17 wins pass.
    EXPECT_GT(red_wins, k_jousts / 4);
    EXPECT_LT(red_wins, k_jousts * 3 / 4);
    EXPECT_GT(bets_won, k_jousts / 4);
    EXPECT_LT(bets_won, k_jousts * 3 / 4);
}

TEST_F(JoustPlay, AStakeThePlayerCannotPayIsRefused) {
    ASSERT_TRUE(open());
    const double stake = joust_stake(joust);
    // One gold short is the closest case that must still be refused.
    play.store().player_gold = stake - 1;
    tap(play, joust);
    ASSERT_EQ(play.gui->menu_entity(), joust);
    // The ring gets a frame to set the button's state from the new purse before it is read.
    play.frames(1);
    ASSERT_TRUE(play.view("tower_menu_tw_custom_close_blue"));
    EXPECT_TRUE(play.view_at("tower_menu_tw_custom_close_blue").disabled()) << "the ring offers no bet it cannot pay";
    // Clicks at the button's place on the screen, twice as for a real bet, so a disabled button
    // that still reacted would be caught.
    play.click(play.centre_of("tower_menu_tw_custom_close_blue"));
    play.click(play.centre_of("tower_menu_tw_custom_close_blue"));
    play.frames(3);
    EXPECT_FALSE(jousting(joust));
    EXPECT_EQ(play.store().player_gold, stake - 1);
    // The command behind the button refuses it too, and a joust running refuses the next.
    EXPECT_EQ(choose_stage_offer(play.store(), joust, Value("red")).refusal, Refusal::no_gold);
    // Exactly the stake is enough: the bet is accepted and the purse ends at 0.
    play.store().player_gold = stake;
    EXPECT_TRUE(choose_stage_offer(play.store(), joust, Value("red")).ok());
    play.frames(2);
    EXPECT_EQ(play.store().player_gold, 0);
    // The purse is empty here, yet the refusal is not_offered and not no_gold, so a running joust
    // is reported ahead of missing gold.
    EXPECT_EQ(choose_stage_offer(play.store(), joust, Value("blue")).refusal, Refusal::not_offered);
}

// ---- the paladins ----

TEST(Stage17Paladins, ABoughtRecruitWalksToTheCastleWhichSendsAPaladinBackAlongARoad) {
    GuiPlay play{GuiPlayOptions{.level = "level17"}};
    play.store().lives = 1000;
    const EntityPtr barracks = play.find("tower_stage_17_paladin_barracks");
    ASSERT_TRUE(barracks);
    // Gets the first wave going before the barracks is tapped. The flag is clicked whenever it is
    // on screen, until the wave count leaves 0.
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(play.store());
        if (play.shown("wave_flag")) play.click_view("wave_flag");
        return play.store().wave_group_number > 0;
    }, 60));
    play.frames(2);
    play.store().player_gold = 1000;
    tap(play, barracks);
    ASSERT_EQ(play.gui->menu_entity(), barracks);
    // As with the bets, one click picks and the next confirms; the two together must buy a single
    // recruit and take a single price.
    play.click_view("tower_menu_tw_custom_no_close");
    play.click_view("tower_menu_tw_custom_no_close");
    play.frames(2);
    const double cost = barracks->extra.get("tower_action").if_table()->get("cost").number_or(0);
    EXPECT_EQ(play.store().player_gold, 1000 - cost);
    ASSERT_EQ(play.find_all("soldier_stage_17_paladin_recruit").size(), 1u) << "one recruit on its road";
    // Enemies are still cleared while the recruit walks, so the castle's choice of road is left
    // open and any of its three is accepted below.
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(play.store());
        return play.find("soldier_stage_17_paladin") != nullptr;
    }, 60)) << "the recruit arrives and the castle answers";
    EXPECT_TRUE(play.find_all("soldier_stage_17_paladin_recruit").empty()) << "the arrived recruit left";
    const EntityPtr paladin = play.find("soldier_stage_17_paladin");
    const EntityPtr castle = play.find("controller_stage_17_castle_paladins");
    ASSERT_TRUE(paladin->soldier && castle);
    EXPECT_EQ(paladin->soldier->tower_id, castle->id);
    const double pi = paladin->extra.get("pi").number_or(0);
    EXPECT_TRUE(pi == 1 || pi == 2 || pi == 3);
    // The recruit entity is gone by now, so this count does not follow the entities on the field.
    EXPECT_EQ(barracks->extra.get("soldiers_alive").number_or(0), 1) << "an arrived recruit still counts";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Drives the castle directly by raising its "spawn_paladin" flag, without buying recruits. The
// store reference depends on `run` being declared before it.
struct CastleStage : ::testing::Test {
    StrictStageRun run{program(), options()};
    Store& store = run.store();
    EntityPtr castle;
    void SetUp() override {
        stage_play_kit::tick_until(run, [&] { return first(store, "controller_stage_17_castle_paladins") != nullptr; });
        castle = first(store, "controller_stage_17_castle_paladins");
        ASSERT_TRUE(castle);
        store.lives = 1000;
    }
    // Clears enemies before every tick, so a test that places its own enemies has to call
    // run.tick() instead or lose them.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clear_enemies(store);
            run.tick();
        }
    }
    // An enemy of `t` standing still on path `pi` at node `ni`.
    EntityPtr enemy_at(std::string_view t, int pi, int ni) {
        const std::optional<Vec2> at = store.services.path_db->node_pos({pi, 1, ni});
        EntityPtr e = make_at(store, t, at.value_or(Vec2{}));
        e->nav_path->pi = pi;
        e->nav_path->ni = ni;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        return e;
    }
    // Raises the flag, gives the castle and the insert queue two ticks, and notes each paladin's
    // road. Paladins are then removed and one more tick run, so the next request counts only its
    // own. The enemies in `keep` must still be there at the end, or the roads would not reflect
    // them.
    std::vector<double> paladin_paths(int requests, const std::vector<EntityPtr>& keep) {
        std::vector<double> out;
        for (int i = 0; i < requests; ++i) {
            castle->extra.set("spawn_paladin", Value(true));
            run.tick();
            run.tick();
            for (const EntityPtr& p : find_all_t(&store, "soldier_stage_17_paladin")) {
                out.push_back(p->extra.get("pi").number_or(0));
                queue_remove(store, p);
            }
            run.tick();
        }
        for (const EntityPtr& e : keep) EXPECT_TRUE(store.entities.contains(e->id));
        return out;
    }
};

TEST_F(CastleStage, APaladinTakesARoadWhereGroundEnemiesTheCanBlockStand) {
    ticks(2);
    struct Case {
        const char* what;
        const char* enemy;
        int pi;
        // True when the enemy should draw every paladin to its road, false when it should not
        // influence the choice.
        bool only_there;
    };
    for (const Case& c : {Case{"a skeleton on the knights' road", "enemy_skeleton", 2, true},
                          Case{"a gargoyle flies over the slayers' road", "enemy_gargoyle", 3, false}}) {
        SCOPED_TRACE(c.what);
        // Empties the field and lets the removal take effect, so that no enemy of the previous
        // case can make a road worthy.
        clear_enemies(store);
        run.tick();
        const EntityPtr e = enemy_at(c.enemy, c.pi, 40);
        run.tick();
        const std::vector<double> paths = paladin_paths(8, {e});
        ASSERT_EQ(paths.size(), 8u);
        const std::set<double> distinct(paths.begin(), paths.end());
        if (c.only_there) {
            EXPECT_EQ(distinct, std::set<double>{static_cast<double>(c.pi)});
        } else {
            // If three roads are drawn evenly, eight draws on one and the same road happen about
            // once in 2187 runs.
            EXPECT_GT(distinct.size(), 1u) << "no worthy road: any of them";
        }
        queue_remove(store, e);
        run.tick();
    }
}

TEST_F(CastleStage, RequestsInOneTickGiveOnePaladinAndOnTwoTicksTwo) {
    ticks(2);
    castle->extra.set("spawn_paladin", Value(true));
    // Set twice with no tick in between, the flag is still only true, so the castle sees one
    // request.
    castle->extra.set("spawn_paladin", Value(true));
    ticks(2);
    EXPECT_EQ(find_all_t(&store, "soldier_stage_17_paladin").size(), 1u);
    castle->extra.set("spawn_paladin", Value(true));
    ticks(2);
    EXPECT_EQ(find_all_t(&store, "soldier_stage_17_paladin").size(), 2u);
}

// A paladin walks its road back node by node, and leaves at its start.
TEST_F(CastleStage, APaladinWalksBackTowardsTheRoadsStartAndLeavesThere) {
    ticks(2);
    castle->extra.set("spawn_paladin", Value(true));
    ticks(2);
    const EntityPtr p = first(store, "soldier_stage_17_paladin");
    ASSERT_TRUE(p);
    const int pi = static_cast<int>(p->extra.get("pi").number_or(1));
    const Vec2 start = where(*p);
    // Measures progress as the nearest node on the paladin's own road, which is the same search
    // its update uses to find its starting node.
    const auto node = [&] {
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        return store.services.path_db->nearest_nodes(where(*p).x, where(*p).y, q).front().ni;
    };
    const int first_node = node();
    // Five seconds at 30 ticks a second, with the field kept empty so no fight holds the paladin
    // up.
    ticks(30 * 5);
    EXPECT_LT(node(), first_node - 10) << "against the enemies' way";
    EXPECT_GT(distance(where(*p), start), 100);
    // Gives the walk up to 120 seconds, but stops as soon as the paladin is gone.
    for (int i = 0; i < 30 * 120 && store.entities.contains(p->id); ++i) ticks(1);
    EXPECT_FALSE(store.entities.contains(p->id)) << "it leaves the field at the road's start";
    // The pointer held by the test keeps the entity readable after its removal. Not being dead
    // shows that it walked off and was not killed.
    EXPECT_FALSE(p->health->dead);
}

// A paladin put down near its road's start leaves at once; a stunned one
// stands where it is.
TEST_F(CastleStage, APaladinNearTheStartLeavesAtOnceAndAStunnedOneStandsStill) {
    ticks(2);
    // Places a paladin without the castle, so the starting node can be chosen. "pi" is set by
    // hand, as the castle would do.
    const auto paladin_at = [&](int ni) {
        EntityPtr p = make_at(store, "soldier_stage_17_paladin", *store.services.path_db->node_pos({1, 1, ni}));
        p->extra.set("pi", Value(1.0));
        queue_insert(store, p);
        return p;
    };
    // Node 3 minus the three nodes skipped at the start is 0, which is the leaving condition.
    const EntityPtr near_start = paladin_at(3);
    ticks(3);
    EXPECT_FALSE(store.entities.contains(near_start->id)) << "fewer than 4 nodes from the start";
    // Starting at node 60 leaves plenty of road, so standing still cannot be confused with having
    // left.
    const EntityPtr stunned = paladin_at(60);
    ticks(2);
    ASSERT_TRUE(store.entities.contains(stunned->id));
    stunned->unit->is_stunned = true;
    const Vec2 at = where(*stunned);
    ticks(60);
    EXPECT_LT(distance(where(*stunned), at), 1) << "stunned, it does not advance";
    // Freeing the same paladin proves that the stun, and nothing else on the road, was holding it.
    stunned->unit->is_stunned = false;
    ticks(60);
    EXPECT_GT(distance(where(*stunned), at), 20) << "and walks on once free";
}

// ---- the duel ----

// A duel called by its event, played on the duel ground through the GUI's taps.
struct DuelCase {
    const char* name;
    int taps_before;  ///< taps during the fight, before the window opens
    int taps_in;      ///< taps inside the window
    const char* winner;
};

// GoogleTest finds this by its name and argument type and uses it to print the case by name
// instead of by its raw bytes.
void PrintTo(const DuelCase& c, std::ostream* os) { *os << c.name; }

class Stage17Duel : public ::testing::TestWithParam<DuelCase> {};

TEST_P(Stage17Duel, TheTapsInTheClashDecideTheDuel) {
    const DuelCase& c = GetParam();
    GuiPlay play{GuiPlayOptions{.level = "level17"}};
    play.store().lives = 1000;
    const EntityPtr duel = play.find("decal_stage_17_duel");
    const EntityPtr controller = play.find("controller_stage_17_duel");
    ASSERT_TRUE(duel && controller);
    const int required = static_cast<int>(duel->extra.get("required_taps").number_or(0));
    // Early taps are worth one tap at most, however many there are. The sum is checked against the
    // template first, so a changed requirement fails here and not as a puzzling duel result.
    const bool enough = std::min(c.taps_before, 1) + c.taps_in >= required;
    ASSERT_EQ(enough ? "paladin" : "slayer", std::string(c.winner)) << "the case's counts against the template's";
    // The sheet's first duel comes with the third wave.
    ASSERT_TRUE(play.play_until([&] {
        clear_enemies(play.store());
        if (play.shown("wave_flag")) play.click_view("wave_flag");
        return duel->extra.get("duel_started").truthy();
    }, 200)) << "the sheet calls a duel";
    // The early taps must fall inside the fight, so the test waits for the fight animation before
    // making them.
    ASSERT_TRUE(play.play_until([&] { return duel->render->sprites[0]->name == Name("fight"); }, 5));
    for (int i = 0; i < c.taps_before; ++i) {
        tap(play, duel);
        play.frames(3);
    }
    ASSERT_TRUE(play.play_until([&] { return play.find("enemy_stage_17_duel_alert") != nullptr; }, 10))
        << "the alert rises while the duel runs";
    const EntityPtr alert = play.find("enemy_stage_17_duel_alert");
    EXPECT_EQ(alert->nav_path->pi, 11);
    // The hint marks the opening of the window. Taps made after this line are the ones that count
    // in full.
    ASSERT_TRUE(play.play_until([&] { return play.find("decal_stage_17_duel_tap") != nullptr; }, 15))
        << "the clash shows its tap hint";
    for (int i = 0; i < c.taps_in; ++i) {
        tap(play, duel);
        play.frames(4);
    }
    // The result stays nil until the duel is decided. With too few taps that is only when the
    // window has run out, hence the ten seconds.
    ASSERT_TRUE(play.play_until([&] { return !controller->extra.get("duel_result").is_nil(); }, 10));
    EXPECT_EQ(controller->extra.get("duel_result"), Value(c.winner));
    play.frames(2);  // the controller takes the result on its next tick
    EXPECT_FALSE(play.store().entities.contains(alert->id)) << "the alert goes with the result";
    const bool paladin = std::string(c.winner) == "paladin";
    // Each side leaves its own aura behind, one for soldiers when the paladin wins and one for
    // enemies when the slayer does.
    EXPECT_TRUE(play.find(paladin ? "aura_stage_17_duel_soldiers" : "aura_stage_17_duel_enemies"));
    ASSERT_TRUE(play.play_until([&] {
        // The loser's side sends nobody, so the search is for the winner's reinforcement only.
        return paladin ? play.find("soldier_stage_17_paladin") != nullptr : play.find("enemy_dark_slayer") != nullptr;
    }, 10));
    if (!paladin) {
        const EntityPtr slayer = play.find("enemy_dark_slayer");
        EXPECT_EQ(slayer->enemy->gold, 0) << "the duel's slayer is worth no gold";
        EXPECT_EQ(slayer->nav_path->pi, controller->extra.get("path_slayers").number_or(0));
    }
    // This is the flag the campaign's achievement depends on, so it must follow the result of a
    // single duel exactly.
    EXPECT_EQ(controller->extra.get("paladin_lost").truthy(), !paladin);
    EXPECT_TRUE(play.play_until([&] { return duel->render->sprites[0]->name == Name("Idle"); }, 5));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// The clash's hint shows where to tap, on a wide window and on a 4:3 one:
// no button of the HUD lies over it, and taps on it win the duel.
TEST(Stage17DuelHint, IsClearOfTheHudAndTapsOnItWin) {
    for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{1024, 768}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        GuiPlay play{GuiPlayOptions{.level = "level17", .width = w, .height = h}};
        play.store().lives = 1000;
        const EntityPtr duel = play.find("decal_stage_17_duel");
        const EntityPtr controller = play.find("controller_stage_17_duel");
        ASSERT_TRUE(duel && controller);
        // Waits through the waves for the hint itself and not just for the start of a duel, so the
        // limit is a little longer than in the duel test.
        ASSERT_TRUE(play.play_until(
            [&] {
                clear_enemies(play.store());
                if (play.shown("wave_flag")) play.click_view("wave_flag");
                return play.find("decal_stage_17_duel_tap") != nullptr;
            },
            220))
            << "the clash shows its tap hint";
        const EntityPtr hint = play.find("decal_stage_17_duel_tap");
        // Taken once: all the clicks below go to this same screen point.
        const Vec2 at = play.screen_of({hint->pos->x, hint->pos->y});
        // The bottom row's buttons: the powers, the bag, the heroes.
        for (const char* row : {"powers_view", "bag_view", "hero_portraits_view"}) {
            const ZView* group = play.view(row);
            // Rows that this layout does not show cannot cover the hint, so they are passed over.
            if (!group || !play.shown(row)) continue;
            for (const auto& b : group->children()) {
                if (b->hidden) continue;
                const PixelRect r = b->screen_rect();
                // The edges count as covered, so a hint exactly on a button's border fails too.
                EXPECT_FALSE(at.x >= r.x && at.x <= r.x + r.w && at.y >= r.y && at.y <= r.y + r.h)
                    << row << "/" << b->id << " covers the hint at " << at.x << "," << at.y;
            }
        }
        const int required = static_cast<int>(duel->extra.get("required_taps").number_or(0));
        for (int i = 0; i < required; ++i) {
            // Clicks the screen point and not the duel entity, so anything lying on top would
            // swallow the click and the duel would be lost.
            play.click(at);
            play.frames(4);
        }
        ASSERT_TRUE(play.play_until([&] { return !controller->extra.get("duel_result").is_nil(); }, 10));
        EXPECT_EQ(controller->extra.get("duel_result"), Value("paladin"));
    }
}

// The cases add up to 5, 3, 1 + 3 = 4 and 1 + 4 = 5 counted taps. With 4 losing and 5 winning,
// they hold only for a requirement of exactly 5.
INSTANTIATE_TEST_SUITE_P(Taps, Stage17Duel,
                         ::testing::Values(DuelCase{"enough_in_the_window", 0, 5, "paladin"},
                                           DuelCase{"too_few", 0, 3, "slayer"},
                                           DuelCase{"early_taps_count_once", 3, 3, "slayer"},
                                           DuelCase{"an_early_tap_and_four", 1, 4, "paladin"}),
                         [](const ::testing::TestParamInfo<DuelCase>& i) { return std::string(i.param.name); });

// Adds nothing to the fixture; it gives the duel test a suite name of its own.
class DuelStage : public CastleStage {};

// The sheet's events reach the controller through its events list; one
// that comes while a duel runs is dropped.
TEST_F(DuelStage, ADuelCalledWhileOneRunsStartsNoSecond) {
    const EntityPtr controller = first(store, "controller_stage_17_duel");
    const EntityPtr duel = first(store, "decal_stage_17_duel");
    ASSERT_TRUE(controller && controller->events && duel);
    ASSERT_EQ(controller->events->list.size(), 1u);
    // The tests call the event's handler themselves, so no wave has to be played to bring a duel
    // about.
    const Ref<Event>& ev = controller->events->list.front();
    EXPECT_EQ(ev->name, Name(k_stage_17_duel_event));
    ticks(2);
    ev->on_event(controller, store, k_stage_17_duel_event, {});
    ticks(2);
    ASSERT_TRUE(duel->extra.get("duel_started").truthy());
    // Starts at one because the assertion above has already seen the first duel running; only
    // further starts are added.
    int starts = 1;
    bool running = true;
    for (int i = 0; i < 30 * 40; ++i) {
        // The second call comes 90 ticks, or three seconds, into the loop, while the first duel is
        // still running.
        if (i == 30 * 3) ev->on_event(controller, store, k_stage_17_duel_event, {});
        const bool now = duel->extra.get("duel_started").truthy();
        if (now && !running) ++starts;
        running = now;
        ticks(1);
    }
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(controller->extra.get("duel_call").truthy()) << "the call made meanwhile is dropped";
    // No tap is made in this test, so the duel that ran has to end for the slayer.
    EXPECT_EQ(controller->extra.get("duel_result"), Value("slayer")) << "no taps, no paladin";
}

// The keeper moves dark slayers off the knights' road only.
TEST_F(CastleStage, DarkSlayersOnTheKnightsRoadTakeTheSlayersRoad) {
    const EntityPtr keeper = first(store, "controller_stage_17_slayers");
    ASSERT_TRUE(keeper);
    // The road numbers come from the keeper's own fields, so the test follows the level data if
    // those are changed.
    const int knights = static_cast<int>(keeper->extra.get("path_knights").number_or(0));
    const int slayers = static_cast<int>(keeper->extra.get("path_slayers").number_or(0));
    ticks(2);
    // One enemy that must move and two controls: a slayer on another road and a different enemy on
    // the knights' road.
    const EntityPtr on_knights = enemy_at("enemy_dark_slayer", knights, 60);
    const EntityPtr on_west = enemy_at("enemy_dark_slayer", 1, 60);
    const EntityPtr knight = enemy_at("enemy_dark_knight", knights, 60);
    // Uses run.tick() because the fixture's ticks() would clear the three enemies away.
    for (int i = 0; i < 30; ++i) run.tick();
    EXPECT_EQ(on_knights->nav_path->pi, slayers);
    EXPECT_EQ(on_west->nav_path->pi, 1) << "another road's slayer stays";
    EXPECT_EQ(knight->nav_path->pi, knights) << "only slayers move";
}

// ---- decorations that answer taps ----

TEST(Stage17Taps, TheBlacksmithTurnsToHisTappedIdleAndStaysThere) {
    GuiPlay play{GuiPlayOptions{.level = "level17"}};
    const EntityPtr smith = play.find("stage_17_blacksmith");
    ASSERT_TRUE(smith && smith->ui);
    const double loop = smith->extra.get("loop_time").number_or(0);
    // Half a second past one loop time, so the hammering has begun but is still going on when the
    // sprite is read.
    play.frames(static_cast<int>((loop + 0.5) * 30));
    EXPECT_EQ(smith->render->sprites[0]->name, Name("hamer")) << "he hammers now and then";
    tap(play, smith);
    play.frames(2);
    EXPECT_EQ(smith->render->sprites[0]->name, Name("click")) << "a tap during the hammering answers at once";
    // A second and a half is allowed for the click animation to play out before the resting idle
    // is expected.
    play.frames(45);
    EXPECT_EQ(smith->render->sprites[0]->name, Name("idle_yunke"));
    tap(play, smith);
    // Waits longer than a whole loop after the second tap, so a hammering that still came round
    // would have started by then.
    play.frames(static_cast<int>((loop + 2) * 30));
    EXPECT_EQ(smith->render->sprites[0]->name, Name("idle_yunke")) << "he keeps it, and hammers no more";
    EXPECT_TRUE(play.store().entities.contains(smith->id));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game

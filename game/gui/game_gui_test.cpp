// The in-game GUI on the runner's test stage through the game screen, driven
// by synthetic taps at the screen points of what the player would touch.

#include "game/gui/game_gui.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/core/random.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/stage/level_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/tools/stage_fixture.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/level_entities.hpp"
#include "game/gui/player_input_test_kit.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq {
namespace {

// Each template extends a parent by name, so this registration has to run after the ones that
// define those parents; gui_stage_program appends it to the end of the fixture's list for that
// reason. The setter lambdas run on top of the parent's components and change just the fields a
// test reads.
void register_gui_fixture_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("tower_archer_fixture_2", "tower_archer_fixture").set([](Entity& e) {
        // The fixture archer costs 100, so a build followed by this upgrade takes 100 + 50 = 150
        // gold in all. The ring test checks both sums.
        e.tower->price = 50;
        e.tower->level = 2;
    });
    // A barrack without soldiers: only its rally point matters here.
    c.t("tower_barrack_fixture", "tower_archer_fixture").comps({"barrack"}).set([](Entity& e) {
        e.tower->type = Name("barracks");
        e.barrack->max_soldiers = 0;
        // The range is measured against the rally test's points. From a barrack near (620, 390),
        // the point (660, 305) is about 94 units away and fits, while (900, 300) is about 294 away
        // and does not.
        e.barrack->rally_range = 150;
    });
    // A stage tower on no build spot, repaired for gold from its menu.
    c.t("tower_repairable_fixture", "tower_archer_fixture").comps({"user_selection"}).set([](Entity& e) {
        e.tower->type = Name("repairable");
        // Without a holder id the tower belongs to no build spot, so tower_at cannot find it by
        // holder. The test keeps the entity that put returns instead.
        e.tower->holder_id.reset();
        e.user_selection->allowed = true;
        // The menu's repair button takes its price from this record. With a cost of 100, the
        // test's 50 gold leaves the button disabled and 150 enables it.
        e.extra.set("repair", Value(Table::make_record({{"cost", 100.0}, {"active", false}})));
    });
    c.t("hero_fixture", "hero");
    // A bag item that acts at once, with no point to choose.
    c.t("controller_item_hearts", "user_item").set([](Entity& e) { e.user_selection->ignore_point = true; });
    // The shared "re_" prefix is what GuiPowers::soldiers counts by, so a renamed template here
    // would drop out of that count.
    for (const char* name : {"re_current_1", "re_current_2", "re_current_3"}) c.t(name, "soldier");
}

// Build spots offer the fixture's archer (and a tower the stage lacks);
// an archer upgrades once and sells at both levels.
constexpr std::string_view k_menus = R"(return {
    holder = { {
        {action = "tw_upgrade", action_arg = "tower_archer_fixture", type = "archer", image = "icon_archer", halo = "icon_halo", check = "icon_confirm", tt_title = "TT_ARCHER", tt_desc = "TT_ARCHER_DESC"},
        {action = "tw_upgrade", action_arg = "tower_build_knights", type = "knights", image = "icon_knights"},
    } },
    archer = {
        { {action = "tw_upgrade", action_arg = "tower_archer_fixture_2", image = "icon_up", check = "icon_confirm", place = 12},
          {action = "tw_sell", image = "icon_sell", check = "icon_confirm", place = 9, tt_title = "TT_SELL", tt_phrase = "TT_SELL_PHRASE"} },
        { {action = "tw_sell", image = "icon_sell", check = "icon_confirm", place = 9, tt_title = "TT_SELL", tt_phrase = "TT_SELL_PHRASE"} },
    },
    repairable = { { {action = "tw_repair", image = "icon_repair", check = "icon_confirm", place = 12} } },
    barracks = { {
        {action = "tw_rally", image = "icon_rally", place = 8},
        {action = "tw_sell", image = "icon_sell", check = "icon_confirm", place = 9},
    } },
})";

// The same window size serves the fixture and the picture test. Screen positions depend on it,
// which is why the tests derive their taps from g2s or from a view's rectangle instead of fixed
// pixels.
constexpr int k_w = 1024, k_h = 768;

// The stage puts in the build spots and the exit of its locations file, as
// a level without a script of its own does in the program.
void spots_stage_init(StageScript& level, Store& store) {
    // A level may have no locations table. In that case both inserts receive a nil value instead
    // of a lookup through a null pointer.
    const Table* loc = level.locations.get();
    insert_holders(store, loc ? loc->get("holders") : Value());
    insert_defend_points(store, loc ? loc->get("exits") : Value(), 0);
}

// Builds on a copy of the shared fixture program, so the extra templates and the level script stay
// local to these GUI tests. The script key "level01" must equal the name in the StageIdentity used
// by start() and by the picture test, or the stage would run without its build spots.
StageProgram gui_stage_program() {
    StageProgram p = stage_fixture_program();
    p.registrations.push_back(&register_gui_fixture_templates);
    StageScript spots;
    spots.init = &spots_stage_init;
    p.scripts.emplace("level01", spots);
    return p;
}

// Owns a whole running stage: services that live as long as the test, and a session, GUI and
// screen that start() can replace. Tests act through taps, keys and signals, advance time with
// frames(), then read the store or the views. Services such as slots, signals and random survive a
// start(), so saved slots carry over and the random sequence continues instead of beginning again.
class GuiStage : public ::testing::Test {
protected:
    GuiStage() {
        // Templates have to be loaded before start(), since the session creates its entities from
        // them. The shared struct then receives plain pointers to members, which stay valid
        // because the fixture object does not move.
        db.load();
        shared.db = &db;
        shared.signals = &signals;
        shared.random = &random;
        shared.logs = &hub;
        shared.slots = &slots;
        shared.sounds = &sounds;
        shared.animations = &animations;
        start();
    }
    // The destructor body runs before any member is destroyed, so the screen shuts down while the
    // GUI and the session it points to still exist. The constructor has already called start(), so
    // game is set here.
    ~GuiStage() override { game->destroy(); }

    // A fresh stage, window and screen (a restart keeps the level's files
    // emptied, so cases that need the build spots start anew).
    void start() {
        // The screen holds raw pointers to the GUI and the session, so it is shut down and freed
        // first, then the GUI, and the old session goes last when the new one is assigned. On the
        // first call, from the constructor, there is nothing to release. Any ZView pointer or
        // Store reference taken before a start() is dead afterwards and must be fetched again.
        if (game) game->destroy();
        game.reset();
        gui.reset();
        const std::filesystem::path dir = k_stage_fixture_dir;
        session = std::make_unique<StageSession>(
            make_stage_session(hub, StageFolders{dir, dir / "levels", {dir / "waves", dir / "levels"}},
                               program.scripts, shared, StageIdentity{"level01", 1, 1, 2}));
        GameGuiSetup gs;
        gs.logs = &hub;
        // This path and the data file below are relative, so the tests must run from the directory
        // that contains data/.
        gs.zui_folders = {"data/zui_templates"};
        gs.menus = *read_tower_menus(k_menus, "test_menus").table;
        std::ifstream data_file("data/game_gui_data.tbl");
        std::stringstream data_text;
        data_text << data_file.rdbuf();
        gs.data = read_game_gui_data(data_text.str(), "game_gui_data.tbl").data;
        // Copied at this moment, so a test that wants the developer panel sets remote_balance and
        // then calls start() again. Left empty, it yields a window without the panel.
        gs.remote_balance = remote_balance;
        // The setup is moved into the GUI, so every field of gs has to be filled in before this
        // line.
        gui = std::make_unique<StageGameGui>(std::move(gs));
        GameScreenSetup setup;
        setup.logs = &hub;
        // Matches the 1/30 second step that frames() feeds to update, so 30 calls stand for one
        // second of play.
        setup.draw_fps = 30;
        setup.gui = gui.get();
        game = std::make_unique<GameScreen>(setup);
        // The stage is attached before init, because init is where the screen starts up with both
        // its stage and its GUI.
        game->stage = session.get();
        game->init(k_w, k_h, [this](const Value& v) { done = v; });
        frames(1);  // the build spots enter the world
    }

    // Looked up through the current session on each call, so it stays right after start() has
    // replaced the session. Keeping the returned reference across a start() would leave it
    // dangling.
    Store& store() { return *session->store; }
    // Time passes in the stage through these calls alone, never by the wall clock, so waits are
    // exact: frames(60) is two seconds however slow the machine is.
    void frames(int n) {
        for (int i = 0; i < n; ++i) game->update(1.0 / 30);
    }
    // Press and release at one point make a tap with no drag. The frame afterwards lets the stage
    // and the views react, so a check right after a tap sees its result; it also means each tap
    // costs 1/30 second of play.
    void tap(Vec2 p) {
        game->mousepressed(p.x, p.y, 1, false);
        game->mousereleased(p.x, p.y, 1, false);
        frames(1);
    }
    // Converts world coordinates to screen coordinates through the current GUI, so callers can aim
    // at an entity's own position whatever the window's scale and offset are.
    void tap_world(double x, double y) { tap(gui->g2s(x, y)); }
    // A new entity of `name` at (x, y), in the world after one frame.
    EntityPtr put(const char* name, double x, double y) {
        EntityPtr e = db.create_entity(name);
        // An unknown template name gives a null pointer, which is passed back for the caller to
        // assert on.
        if (!e) return e;
        // The position is set before the entity is queued, so it already stands in the right place
        // when it enters the world.
        e->pos->x = x;
        e->pos->y = y;
        // Insertion is queued and not immediate. The single frame below is what brings the entity
        // into the store before a test taps on it.
        store().services.simulation->queue_insert_entity(e);
        frames(1);
        return e;
    }
    // Gives null when there is no window or no view of that id. Tests use that to check that a
    // view is absent; view_at suits the cases where it must exist.
    ZView* view(std::string_view id) {
        ZWindow* root = gui->root();
        return root ? root->ci(id) : nullptr;
    }
    // The view a check reads through: a missing one fails the test here.
    ZView& view_at(std::string_view id) { return gui_play_kit::found(view(id), id); }
    template <class T>
    T& view_as(std::string_view id) {
        return gui_play_kit::found<T>(view(id), id);
    }
    // Works out the middle from the current screen rectangle, for example x = 100 and w = 40 give
    // 120. A view that is moving has to be measured again just before the tap. Being hidden or
    // disabled makes no difference to the result.
    Vec2 centre_of(std::string_view id) {
        ZView* v = view(id);
        // A missing view gives a point outside the window, so the tap that follows touches nothing
        // and the test fails at its next check instead of crashing here.
        if (!v) return {-1, -1};
        const PixelRect r = v->screen_rect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    EntityPtr tower_at(const std::string& holder) { return tower_on_holder(store(), holder); }
    std::string tower_template(const std::string& holder) {
        EntityPtr t = tower_at(holder);
        // An empty string stands for no tower on the holder, so comparisons fail with a readable
        // message and no null access. A free build spot is itself a tower, with the template
        // "tower_holder".
        return t ? t->template_name.str() : "";
    }
    // Opens the ring menu of a spot and taps one of its buttons twice.
    void use_menu(const std::string& holder, double x, std::string_view button) {
        // Both build spots lie at y = 390, spot 1 at x = 300 and spot 2 at x = 620, so the caller
        // passes the x alone. The x must belong to the holder named, which the second assertion
        // verifies. A failed ASSERT leaves this helper but not the calling test, so callers check
        // the resulting template themselves.
        tap_world(x, 390);
        ASSERT_TRUE(gui->menu_entity()) << "the tap opens the spot's menu";
        ASSERT_EQ(gui->menu_entity(), tower_at(holder));
        // Measured once, so both taps land on exactly the same point: the first arms the button
        // and the second confirms it.
        const Vec2 at = centre_of(button);
        tap(at);
        EXPECT_TRUE(gui->armed_button().has_value()) << "the first tap only arms " << button;
        tap(at);
        EXPECT_FALSE(gui->menu_entity()) << "the second tap acts and closes the menu";
        // One more frame lets the command given by the second tap take effect, so the caller can
        // read the new tower and the gold at once.
        frames(1);
    }
    // Build spot 2 with the barrack on it; the spot's menu offers none, so
    // it is built by the command a plan's build line takes.
    void build_barrack() { ASSERT_TRUE(build_tower(store(), "2", "tower_barrack_fixture").ok()); }
    // Runs until the stage has an outcome, for at most 30 * 200 = 6000 frames or 200 seconds of
    // play, so a stage that never ends cannot hang the test. The caller must still check that an
    // outcome exists. The two extra frames give the GUI time to put up its end view.
    void play_to_outcome() {
        for (int i = 0; i < 30 * 200 && store().game_outcome.is_nil(); ++i) frames(1);
        frames(2);
    }

    // Declared first because the members below are built in declaration order, and the database
    // and the signal bus take the hub in their initialisers.
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    // Has to stand before db, which is constructed from its registrations.
    StageProgram program = gui_stage_program();
    EntityDb db{hub, program.registrations};
    SignalBus signals{Logger(hub, "signals")};
    // A fixed seed makes a test's run repeatable.
    Random random = Random::from_seed(5);
    MemorySlots slots;
    RecordingSoundDb sounds;
    FixedAnimationDb animations;
    StageServices shared;
    std::function<Value()> remote_balance;  ///< set before start(): the developer panel's data
    // Session, GUI and screen stand in this order so that they are destroyed in reverse: the
    // screen first, then the GUI it points to, then the session.
    std::unique_ptr<StageSession> session;
    std::unique_ptr<StageGameGui> gui;
    std::unique_ptr<GameScreen> game;
    Value done;
};

// Covers the menu's whole cycle: open, move to another spot, close on open ground, then build and
// upgrade through the two-tap confirmation. The menu view is reused and merely hidden, so one
// pointer to it serves for the entire first half.
TEST_F(GuiStage, TwoTapsOnTheRingBuildThenUpgradeTheArcher) {
    const double gold = store().player_gold;
    tap_world(300, 390);
    ASSERT_TRUE(gui->menu_entity());
    ZView* menu = view("tower_menu");
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->hidden);
    // The holder menu in k_menus lists two buttons, but "tower_build_knights" is not a registered
    // template, so one child remains.
    EXPECT_EQ(menu->children().size(), 1u) << "a tower the stage has no template for is not offered";
    tap_world(620, 390);
    EXPECT_EQ(gui->menu_entity(), tower_at("2")) << "a tap on another spot moves the menu there";
    tap_world(460, 600);
    EXPECT_FALSE(gui->menu_entity()) << "a tap on open ground closes it";
    EXPECT_TRUE(menu->hidden);

    use_menu("1", 300, "tower_menu_tw_upgrade");
    EXPECT_EQ(tower_template("1"), "tower_archer_fixture");
    EXPECT_EQ(store().player_gold, gold - 100);

    use_menu("1", 300, "tower_menu_tw_upgrade");
    EXPECT_EQ(tower_template("1"), "tower_archer_fixture_2");
    // Counted from the starting gold: 100 for the archer plus 50 for its second level.
    EXPECT_EQ(store().player_gold, gold - 150);
    EXPECT_EQ(tower_template("2"), "tower_holder") << "the other spot stays free";
}

// With 60 gold the archer's price of 100 is out of reach. Two taps are tried because one would
// merely arm an enabled button; neither may build anything or touch the gold.
TEST_F(GuiStage, AnUpgradeThePlayerCannotPayIsDisabled) {
    store().player_gold = 60;
    tap_world(300, 390);
    ZView* build = view("tower_menu_tw_upgrade");
    ASSERT_TRUE(build);
    EXPECT_TRUE(build->disabled());
    tap(centre_of("tower_menu_tw_upgrade"));
    tap(centre_of("tower_menu_tw_upgrade"));
    frames(1);
    EXPECT_EQ(tower_template("1"), "tower_holder");
    EXPECT_EQ(store().player_gold, 60);
}

TEST_F(GuiStage, SellingRefundsAllBeforeTheFirstWaveAndSixTenthsAfter) {
    struct Case {
        const char* what;
        bool wave_first;
        double refund;
    };
    // The archer costs 100, so the full refund is 100 and six tenths of it is 60.
    for (const Case& c : {Case{"before wave 1", false, 100}, Case{"after wave 1", true, 60}}) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh stage, so spot 1 is free again and no wave has been called yet.
        start();
        use_menu("1", 300, "tower_menu_tw_upgrade");
        ASSERT_EQ(tower_template("1"), "tower_archer_fixture");
        if (c.wave_first) {
            tap(centre_of("wave_flag"));
            // Half a second, enough for the called wave to be counted; the assertion below makes
            // sure the sale really happens after wave 1 began.
            frames(15);
            ASSERT_EQ(store().wave_group_number, 1);
        }
        // Read after the build and the wave call, so the difference measures the sale and not the
        // price paid earlier.
        const double before = store().player_gold;
        use_menu("1", 300, "tower_menu_tw_sell");
        EXPECT_EQ(tower_template("1"), "tower_holder");
        EXPECT_EQ(store().player_gold - before, c.refund);
    }
}

TEST_F(GuiStage, TheWaveFlagCallsTheNextWaveEarly) {
    // Two seconds without input show that the first wave waits for the player and is not started
    // by the clock.
    frames(60);
    EXPECT_EQ(store().wave_group_number, 0) << "no wave comes before the player calls it";
    ZView* flag = view("wave_flag");
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->hidden);
    tap(centre_of("wave_flag"));
    frames(2);
    EXPECT_EQ(store().wave_group_number, 1);
    EXPECT_TRUE(flag->hidden) << "the stage's only wave is out";
}

TEST_F(GuiStage, TheHudShowsGoldLivesAndWaves) {
    // The labels are refreshed during an update, so a frame has to pass after each change of the
    // store before their text can be compared.
    frames(1);
    const auto text = [&](std::string_view id) {
        // The cast gives null both for a missing view and for one that is no label; either way the
        // comparison fails showing "(none)".
        auto* l = dynamic_cast<ZLabel*>(view(id));
        return l ? l->text : std::string("(none)");
    };
    EXPECT_EQ(text("hud_gold_label"), std::to_string(static_cast<int>(store().player_gold)));
    EXPECT_EQ(text("hud_lives_label"), std::to_string(static_cast<int>(store().lives)));
    // No wave called yet, out of the one wave this stage has.
    EXPECT_EQ(text("hud_waves_label"), "0/1");
    store().player_gold = 1234;
    frames(1);
    EXPECT_EQ(text("hud_gold_label"), "1234");
}

TEST_F(GuiStage, PauseStopsTheStageAndResumesIt) {
    tap(centre_of("pause_button"));
    EXPECT_TRUE(store().paused);
    // Ten frames would normally move the stage clock on by a third of a second. An unchanged
    // tick_ts shows that the screen keeps updating while the stage stands still.
    const double ts = store().tick_ts;
    frames(10);
    EXPECT_EQ(store().tick_ts, ts);
    // The pause is entered by the button and left by the key, so both controls are shown to act on
    // the same flag.
    EXPECT_TRUE(gui->keypressed("p", false));
    EXPECT_FALSE(store().paused);
}

// Plays the same wave twice: with two archers the stage is won, with none it is lost. The end
// views are built from shared parts, so each case checks both what must show and what the other
// outcome must keep hidden.
TEST_F(GuiStage, VictoryShowsStarsByLivesAndDefeatItsOwnView) {
    struct Case {
        const char* what;
        bool towers;
        const char* shown;
        const char* hidden;
    };
    for (const Case& c : {Case{"victory", true, "victory_view", "defeat_view"},
                          Case{"defeat", false, "defeat_view", "victory_view"}}) {
        SCOPED_TRACE(c.what);
        start();
        if (c.towers) {
            // Pays for two archers at 100 each, with plenty to spare.
            store().player_gold = 1000;
            use_menu("1", 300, "tower_menu_tw_upgrade");
            use_menu("2", 620, "tower_menu_tw_upgrade");
        }
        tap(centre_of("wave_flag"));
        play_to_outcome();
        ASSERT_FALSE(store().game_outcome.is_nil());
        ASSERT_TRUE(view(c.shown));
        EXPECT_FALSE(view_at(c.shown).hidden);
        EXPECT_TRUE(view_at(c.hidden).hidden);
        if (c.towers) {
            // The expected number comes from the same rule applied to the lives actually left, so
            // the test does not depend on how many enemies got through.
            EXPECT_EQ(gui->stars_shown(), stars_for_lives(store().level_mode, store().lives));
            EXPECT_GT(gui->stars_shown(), 0);
            EXPECT_TRUE(view("star_1"));
        } else {
            EXPECT_EQ(gui->stars_shown(), 0);
        }
        // Each outcome's own figures; the gem count on both, once its timeline reaches it.
        ZView* group = view(c.towers ? "group_victory" : "group_defeat");
        // Both end groups contain the figures of either outcome, so being present proves nothing.
        // The hidden flag has to be true exactly when the figure belongs to the other result.
        for (const char* id : {"vd_exo_zudova", "vd_exo_victory_panel", "vd_exo_victory_flag", "vd_exo_stars"}) {
            EXPECT_EQ(group->ci(id)->hidden, !c.towers) << id;
        }
        for (const char* id : {"vd_exo_vuduva", "vd_exo_defeat_panel"}) EXPECT_EQ(group->ci(id)->hidden, c.towers) << id;
        EXPECT_FALSE(group->ci("vd_exo_gems")->hidden);
        // Five seconds let the end view's timeline reach the gem count and the plates, which are
        // checked only after this wait.
        frames(30 * 5);
        EXPECT_FALSE(group->ci("group_gems_amount")->hidden);
        EXPECT_FALSE(group->ci(c.towers ? "l2_group_vd_plate" : "l1_group_vd_platedefeat")->hidden);
        EXPECT_TRUE(group->ci(c.towers ? "l1_group_vd_platedefeat" : "l2_group_vd_plate")->hidden);
        EXPECT_EQ(group->ci(c.towers ? "group_mode_completed_txt" : "group_mode_failed_txt")->hidden, false);
        if (c.towers) {
            // The completed group also holds a "failed" label on the same spot, so the two texts
            // would overlap if this one were visible.
            EXPECT_TRUE(group->ci("group_mode_completed_txt")->ci("label_defeat_mode_failed")->hidden);
        }
    }
}

// Without any tower the wave leads to defeat, the shortest way to an end view that offers a
// restart.
TEST_F(GuiStage, RestartFromTheEndViewRebuildsTheStage) {
    tap(centre_of("wave_flag"));
    play_to_outcome();
    ASSERT_FALSE(view_at("defeat_view").hidden);
    ZView* restart = view_at("group_defeat").ci("button_vd_restart");
    ASSERT_TRUE(restart);
    EXPECT_TRUE(view_at("group_defeat").ci("l4_group_vd_restart")->hidden) << "the buttons drop in later";
    // Eight seconds for the buttons to drop in. The rectangle is read after that, because a
    // position taken earlier would miss the button's resting place.
    frames(30 * 8);
    EXPECT_FALSE(view_at("group_defeat").ci("l4_group_vd_restart")->hidden);
    const PixelRect r = restart->screen_rect();
    tap({r.x + r.w / 2, r.y + r.h / 2});
    frames(2);
    // From here on the test goes through store() and view_at again and does not touch the restart
    // pointer, which belonged to the window that the restart replaced.
    EXPECT_TRUE(store().game_outcome.is_nil());
    EXPECT_EQ(store().restart_count, 1);
    EXPECT_EQ(store().wave_group_number, 0);
    EXPECT_TRUE(view_at("defeat_view").hidden) << "the window is built afresh";
}

// Aims three times with the same barrack. Only the first point may move the rally point, so the
// two bad points are compared with the place the first one set.
TEST_F(GuiStage, TheRallyButtonMovesTheBarrackRallyPointOnlyToAPathWithinItsRange) {
    build_barrack();
    frames(2);
    // Repeats the check of the build, because a failed ASSERT inside build_barrack would not stop
    // this test.
    ASSERT_EQ(tower_template("2"), "tower_barrack_fixture");
    struct Case {
        const char* what;
        Vec2 to;
        bool moves;
    };
    // The order matters: the first case sets the rally point to (660, 305), which the later cases
    // must leave alone. The last point lies about 94 units from the spot, well inside 150, so the
    // path rule alone can refuse it.
    const Case cases[] = {
        {"on the path, in range", {660, 305}, true},
        {"on the path, out of range", {900, 300}, false},
        {"in range, off the path", {700, 440}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityPtr tower = tower_at("2");
        // The rally point may still be unset before the first case. The zero value then goes
        // unused, as that case compares with its target and not with the earlier position.
        const Vec2 before = tower->barrack->rally_pos ? Vec2{tower->barrack->rally_pos->x, tower->barrack->rally_pos->y} : Vec2{};
        tap_world(620, 390);
        ASSERT_EQ(gui->menu_entity(), tower);
        EXPECT_EQ(store().ephemeral->get("selected_entity_id"), Value(static_cast<double>(tower->id)));
        // The rally entry in k_menus has no check image, and so it acts on the first tap, unlike
        // the build and sell buttons.
        tap(centre_of("tower_menu_tw_rally"));
        EXPECT_EQ(gui->aim(), GuiAim::rally) << "one tap on the rally button, no confirmation";
        tap_world(c.to.x, c.to.y);
        // A refused point ends the aiming as well. Powers behave differently: they stay in hand
        // after a wrong point.
        EXPECT_EQ(gui->aim(), GuiAim::none) << "the point is chosen, good or not";
        ASSERT_TRUE(tower->barrack->rally_pos);
        const Vec2 after{tower->barrack->rally_pos->x, tower->barrack->rally_pos->y};
        if (c.moves) {
            EXPECT_EQ(after.x, c.to.x);
            EXPECT_EQ(after.y, c.to.y);
        } else {
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.y, before.y);
        }
        EXPECT_FALSE(view_at(c.moves ? "feedback_ok_view" : "feedback_error_view").hidden);
        frames(30);
    }
    EXPECT_TRUE(store().ephemeral->get("selected_entity_id").is_nil()) << "nothing stays selected";
}

// Arms a button without confirming and reads the tooltip, first for a tower to build and then for
// the sell button. The two use different bottom parts, so each half also checks that the others
// are hidden.
TEST_F(GuiStage, AnArmedRingButtonExplainsItselfInTheTooltip) {
    ZView* tip = view("tower_menu_tooltip");
    ASSERT_TRUE(tip);
    for (const char* id : {"bg", "bottom_views", "bottom_type_tower", "bottom_type_barrack", "bottom_type_phrase",
                           "label_title", "label_desc", "label_damage", "label_cooldown", "label_health", "label_armor",
                           "label_phrase", "title", "desc", "image_tower_stats_icon_damage",
                           "image_tower_stats_icon_cooldown", "image_tower_stats_icon_health",
                           "image_tower_stats_icon_armor"}) {
        EXPECT_TRUE(tip->ci(id)) << id;
    }
    EXPECT_TRUE(tip->hidden);
    // Searches inside the tooltip and not the whole window, so a label with the same id elsewhere
    // cannot answer for it.
    const auto text = [tip](std::string_view id) { return gui_play_kit::found<ZLabel>(tip->ci(id), id).text; };
    tap_world(300, 390);
    tap(centre_of("tower_menu_tw_upgrade"));
    ASSERT_FALSE(tip->hidden);
    EXPECT_EQ(text("label_title"), "TT_ARCHER");
    EXPECT_EQ(text("label_desc"), "TT_ARCHER_DESC");
    EXPECT_FALSE(tip->ci("bottom_type_tower")->hidden) << "a tower to build shows its stats";
    EXPECT_TRUE(tip->ci("bottom_type_barrack")->hidden);
    EXPECT_TRUE(tip->ci("bottom_type_phrase")->hidden);
    const PixelRect t = tip->screen_rect(), ring = view_at("tower_menu_tw_upgrade").screen_rect();
    // True when the horizontal extents do not overlap on either side. With the button from 100 to
    // 140, a tooltip starting at 150 or one ending at 90 passes, while one from 120 to 200 fails.
    EXPECT_TRUE(t.x >= ring.x + ring.w || t.x + t.w <= ring.x) << "beside the ring, not over it";
    // This second tap is also the confirmation: it builds the archer whose sell button the rest of
    // the test uses.
    tap(centre_of("tower_menu_tw_upgrade"));
    EXPECT_TRUE(tip->hidden) << "closing the ring hides it";

    // Gives the new archer time to replace the free spot; tapped too early, the ring would not be
    // the archer's.
    frames(2);
    tap_world(300, 390);
    tap(centre_of("tower_menu_tw_sell"));
    ASSERT_FALSE(tip->hidden);
    EXPECT_EQ(text("label_title"), "TT_SELL");
    EXPECT_FALSE(tip->ci("bottom_type_phrase")->hidden);
    EXPECT_EQ(text("label_phrase"), "TT_SELL_PHRASE");
    EXPECT_TRUE(tip->ci("bottom_type_tower")->hidden);
}

// Signals are handled as they are emitted, so the popup and the pause are checked without a frame
// in between. The first report of a name opens the popup, pauses the stage and marks the name as
// seen; later reports of it are dropped.
TEST_F(GuiStage, ANewEnemyIsToldOnceInItsPopupWhileTheStageWaits) {
    // Declared before the subscription, whose callback writes to it by reference, so the vector is
    // destroyed after the subscription.
    std::vector<Value> shown;
    Subscription sub = signals.subscribe("notification-shown", [&shown](std::span<const Value> a) { shown.push_back(a[0]); });
    ZView* popup = view("popup_notification_enemy");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(view_at("notification_view").hidden);
    EXPECT_TRUE(popup->hidden);

    signals.emit("wave-notification", Value("view"), Value("enemy_crowcaller"));
    EXPECT_EQ(gui->notification_shown(), "enemy_crowcaller");
    EXPECT_FALSE(popup->hidden);
    EXPECT_FALSE(view_at("popup_notification_overlay").hidden) << "the overlay comes with the popup";
    EXPECT_TRUE(view_at("popup_notification_hero").hidden) << "one popup at a time";
    EXPECT_EQ(view_at("ingame_notifications_image_enemy_polaroid").image_name, "enemy_polaroid_0006");
    EXPECT_EQ(view_as<ZLabel>("label_enemy_desc_title").text, "ENEMY_CROWCALLER_NAME");
    EXPECT_EQ(view_as<ZLabel>("label_enemy_desc_bullets").text, "") << "no extra text, no bullets";
    EXPECT_TRUE(store().paused);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].as_table()->get("image"), Value("enemy_polaroid_0006"));
    EXPECT_TRUE(store().seen->get("enemy_crowcaller").truthy());

    // Closing the popup by its button is also what lifts the pause.
    tap(centre_of("button_done"));
    EXPECT_EQ(gui->notification_shown(), "");
    EXPECT_TRUE(popup->hidden);
    EXPECT_FALSE(store().paused) << "the stage goes on";

    // Two different reasons for showing nothing: the first name is already marked as seen, the
    // second has no row in the GUI data. The count of shown signals must stay at one for both.
    signals.emit("wave-notification", Value("view"), Value("enemy_crowcaller"));
    signals.emit("wave-notification", Value("view"), Value("enemy_no_such_row"));
    EXPECT_EQ(gui->notification_shown(), "") << "seen once, and a name without a row, show nothing";
    EXPECT_EQ(shown.size(), 1u);
}

// Icons, unlike the popups, do not open by themselves. A tap on one opens its popup and takes it
// out of the column.
TEST_F(GuiStage, AnIconWaitsInTheColumnUntilTapped) {
    ZView* column = view("notification_queue_view");
    ASSERT_TRUE(column);
    // Four signals leave two icons: the second bandit is a repeat, and the last name has a row
    // without an icon. The goblin came after the first bandit, so it stands at index 0 and is the
    // one the tap below opens.
    for (const char* name : {"enemy_bandit", "enemy_goblin", "enemy_bandit", "enemy_varor_broom"}) {
        signals.emit("wave-notification", Value("icon"), Value(name));
    }
    ASSERT_EQ(column->children().size(), 2u) << "one icon a name; a row without an icon has none";
    EXPECT_EQ(column->children()[0]->image_name, "notification_enemies_0008") << "the newest on top";
    EXPECT_EQ(gui->notification_shown(), "");
    tap(centre_of("notification_icon"));
    EXPECT_EQ(gui->notification_shown(), "enemy_goblin");
    EXPECT_EQ(column->children().size(), 1u);
    gui->keypressed("escape", false);
    EXPECT_EQ(gui->notification_shown(), "");
}

// Emits two achievements at once to show that they queue: the second waits until the first has
// slid down, stayed and gone back up, and the view ends where it began.
TEST_F(GuiStage, AnEarnedAchievementSlidesDownThenBackOneAfterAnother) {
    ZView* notice = view("achievement_view");
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->hidden);
    EXPECT_EQ(notice->pos.y, -90) << "above the top edge by 90 scaled units";
    for (const char* id : {"image_ingame_achievements_icon_ui", "label_achievement_name", "label_achievement_desc",
                           "animation_ingame_achievements_ui_glow_fx", "animation_ingame_achievements_ui_fx"}) {
        EXPECT_TRUE(notice->ci(id)) << id;
    }
    signals.emit("got-achievement", Value("FIRST_BLOOD"));
    signals.emit("got-achievement", Value("SECOND_WIND"));
    // The queue is taken up during an update, so the first notice appears one frame after its
    // signal.
    frames(1);
    EXPECT_EQ(gui->achievement_shown(), "FIRST_BLOOD");
    EXPECT_FALSE(notice->hidden);
    const auto& name = gui_play_kit::found<ZLabel>(notice->ci("label_achievement_name"), "label_achievement_name");
    EXPECT_EQ(name.text, "ACHIEVEMENT_FIRST_BLOOD_NAME");
    frames(30);
    EXPECT_EQ(notice->pos.y, 15) << "down at its shown place";
    // Four more seconds outlast the first notice, and the same wait again outlasts the second.
    frames(30 * 4);
    EXPECT_EQ(gui->achievement_shown(), "SECOND_WIND") << "the next one follows";
    frames(30 * 4);
    EXPECT_EQ(gui->achievement_shown(), "");
    EXPECT_TRUE(notice->hidden);
    EXPECT_EQ(notice->pos.y, -90);
}

TEST_F(GuiStage, TheEdictTrumpetsAndTheIceFrameShowOnTheirSignalsAndLetTapsThrough) {
    ZView* trumpets = view("power_royal_edict_trumpets");
    ZView* confetti = view("power_royal_edict_confetti_m");
    ZView* ice = view("layer_user_power_wintersongs_wrath");
    ASSERT_TRUE(trumpets && confetti && ice && view("item_bomb_red_screen"));
    EXPECT_TRUE(trumpets->hidden);
    EXPECT_EQ(view_at("power_royal_edict_trumpets_m").scale.x, -1) << "the right pair is mirrored";
    // The two values are times in seconds, written as frames over 30: about 1.33 for the confetti
    // and 1.93. After 1 + 45 frames, or 1.53 seconds, the first has passed, so the confetti show
    // while the trumpets are still there.
    signals.emit("royal-edict-trumpet-sequence", Value(40.0 / 30), Value(58.0 / 30));
    frames(1);
    EXPECT_FALSE(trumpets->hidden);
    EXPECT_TRUE(confetti->hidden) << "the confetti wait for the first time";
    frames(45);
    EXPECT_FALSE(confetti->hidden);
    // Made while the trumpets are on screen, so it shows that the overlay does not swallow input.
    // The same tap again closes the ring before the wait.
    tap_world(300, 390);
    EXPECT_TRUE(gui->menu_entity()) << "a tap reaches the battlefield through the overlay";
    tap_world(300, 390);
    frames(30 * 4);
    EXPECT_TRUE(trumpets->hidden);
    EXPECT_TRUE(confetti->hidden);

    EXPECT_TRUE(ice->hidden);
    signals.emit("wintersongs-ice-sequence-start");
    frames(30);
    EXPECT_FALSE(ice->hidden);
    EXPECT_EQ(ice->alpha, 1);
    signals.emit("wintersongs-ice-sequence-end");
    // The ice frame fades over time in both directions, so a second passes before its alpha is
    // expected to be fully 1 or 0.
    frames(30);
    EXPECT_TRUE(ice->hidden);
    EXPECT_EQ(ice->alpha, 0);
}

// Puts up three balloons and removes them in three ways: the taunt when its time runs out, the
// build hint when a tower is built, and the wave hint when a signal asks for it.
TEST_F(GuiStage, TextBalloonsStandAtTheirOriginAndGoByTimeConditionOrRequest) {
    signals.emit("show-balloon_tutorial-pos", Value("TB_BUILD"), Value(false),
                 Value(Table::make_record({{"x", 300}, {"y", 390}})));
    signals.emit("show-balloon_tutorial", Value("TB_WAVE"));
    signals.emit("show-balloon_tutorial-pos", Value("S01_INTRO_01"), Value(false),
                 Value(Table::make_record({{"x", 600}, {"y", 300}})));
    signals.emit("show-balloon_tutorial", Value("NO_SUCH_BALLOON"));
    // The list keeps the order of the signals, and the unknown id adds nothing to it.
    EXPECT_EQ(gui->balloons_shown(), (std::vector<std::string>{"TB_BUILD", "TB_WAVE", "S01_INTRO_01"}));
    const Vec2 spot = gui->g2s(300, 390);
    const PixelRect r = view_at("balloon_TB_BUILD").screen_rect();
    // The balloon is anchored at the middle of its bottom edge: half its width is added to x and
    // its whole height to y. The tolerance of 1 absorbs rounding of the screen rectangle.
    EXPECT_NEAR(r.x + r.w / 2, spot.x, 1) << "the hint stands over its world point";
    EXPECT_NEAR(r.y + r.h, spot.y, 1);
    EXPECT_EQ(view_as<ZLabel>("balloon_TB_BUILD").text, "INGAME_BALLOON_TAP_TWICE_BUILD");
    // Its text keeps the row's outline and shadow.
    const auto* fx = dynamic_cast<GGShaderLabel*>(view("balloon_TB_BUILD"));
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->shaders, (std::vector<std::string>{"p_drop_shadow_2", "p_outline_tint"}));

    frames(50);  // past the taunt's 1.5 s
    EXPECT_EQ(gui->balloons_shown(), (std::vector<std::string>{"TB_BUILD", "TB_WAVE"}));
    use_menu("1", 300, "tower_menu_tw_upgrade");
    EXPECT_EQ(gui->balloons_shown(), (std::vector<std::string>{"TB_WAVE"})) << "building hides the tap-twice hint";
    signals.emit("hide-balloon-tutorial");
    EXPECT_TRUE(gui->balloons_shown().empty());
    // A balloon that has gone is removed from the window and not merely hidden, so looking it up
    // gives null.
    EXPECT_FALSE(view("balloon_TB_WAVE"));
}

// Selects an archer, a barrack and an enemy in turn and checks which stats layout the bar picks:
// 3, 4 and 1. The bar slides, so its position is compared only after some frames.
TEST_F(GuiStage, TheInfoBarTellsTheSelectedTowerOrEnemy) {
    ZView* bar = view("infobar_view");
    ASSERT_TRUE(bar);
    // Kept as the reference for the end of the tower part, where the bar must be back at exactly
    // this height.
    const double hidden_y = bar->pos.y;
    EXPECT_GT(hidden_y, k_h) << "below the screen until something is selected";
    // Before any selection, layout 2 is the one left visible within the bar; the bar itself is
    // still off the screen.
    for (int n : {1, 2, 3, 4, 5, 6, 8, 9}) {
        EXPECT_EQ(view_at("infobar_stats_type_" + std::to_string(n)).hidden, n != 2) << n;
    }
    EXPECT_FALSE(view_at("with_portrait").hidden);
    EXPECT_FALSE(view_at("with_health").hidden);
    EXPECT_TRUE(view_at("text_only").hidden);

    use_menu("1", 300, "tower_menu_tw_upgrade");
    build_barrack();
    frames(2);
    struct Case {
        double x;
        int type;
    };
    for (const Case c : {Case{300, 3}, Case{620, 4}}) {
        tap_world(c.x, 390);
        frames(20);
        EXPECT_EQ(gui->infobar_type(), c.type) << c.x;
        EXPECT_FALSE(view_at("infobar_stats_type_" + std::to_string(c.type)).hidden);
        EXPECT_LT(bar->pos.y, k_h) << "slid up into view";
        tap_world(c.x, 390);  // closes the ring
    }
    frames(20);
    EXPECT_EQ(gui->infobar_type(), 0);
    EXPECT_EQ(bar->pos.y, hidden_y);

    tap(centre_of("wave_flag"));
    EntityPtr enemy;
    // Waits up to 20 seconds of play for a walker between x = 100 and 250. That places it inside
    // the field but short of the build spot at 300, so the tap below should hit the enemy and not
    // open a ring.
    for (int i = 0; i < 30 * 20 && !enemy; ++i) {
        frames(1);
        for (const auto& [id, e] : store().entities) {
            if (e->enemy && e->pos && e->pos->x > 100 && e->pos->x < 250) enemy = e;
        }
    }
    ASSERT_TRUE(enemy);
    // No frame passes between finding the enemy and pressing on it, so the position is still exact
    // although the enemy is walking.
    tap_world(enemy->pos->x, enemy->pos->y);
    EXPECT_EQ(gui->infobar_type(), 1);
    EXPECT_EQ(gui->selected_entity(), enemy);
    signals.emit("hide-bottom-info");
    frames(1);
    EXPECT_EQ(gui->infobar_type(), 0);
}

// Runs first without the tool and then with it, because the panel and its button exist only when
// the setup carries a data source. Applying a sheet goes through a restart, so the result shows in
// the restart count.
TEST_F(GuiStage, TheRemoteBalancePanelListsTheSheetsAndAppliesOneByARestart) {
    EXPECT_FALSE(view("remote_balance_view")) << "a window without the tool has no panel";
    EXPECT_FALSE(view("remote_balance_button"));
    const TablePtr data = Table::make_record(
        {{"waves_index", Table::make()},
         {"waves", Table::make_record({{"sheet_a", Table::make()}, {"sheet_b", Table::make()}})},
         {"errors", Table::make({"row 3: no such creep"})}});
    // The index is keyed by numbers at two levels, so it is filled in step by step here;
    // make_record takes named fields.
    data->get("waves_index").as_table()->set(Key(1.0), Table::make());
    data->get("waves_index").as_table()->get(Key(1.0)).as_table()->set(
        Key(1.0), Table::make_record({{"default", "sheet_a"}, {"alternatives", Table::make({"sheet_b"})}}));
    // The lambda shares ownership of the data, and it has to be set before start(), which copies
    // it into the GUI's setup.
    remote_balance = [data] { return Value(data); };
    start();
    ZView* panel = view("remote_balance_view");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->hidden);
    tap(centre_of("remote_balance_button"));
    ASSERT_FALSE(panel->hidden);
    EXPECT_TRUE(view_at("rb_progress").hidden) << "the sheets are there: no progress";
    EXPECT_FALSE(view_at("rb_waves").hidden);
    // The stage's own file, the default "sheet_a" and the single alternative "sheet_b".
    ASSERT_EQ(view_at("waves_config_list").children().size(), 3u) << "the stage's file, the default and one more";

    tap(centre_of("rb_tab_errors"));
    EXPECT_FALSE(view_at("rb_errors").hidden);
    EXPECT_TRUE(view_at("rb_waves").hidden);
    EXPECT_FALSE(view_at("rb_tabs").hidden);
    EXPECT_EQ(view_at("errors_list").children().size(), 1u);
    tap(centre_of("rb_tab_waves"));
    EXPECT_FALSE(view_at("rb_waves").hidden);

    // Index 2 is the last row, "sheet_b". The tap lands 5 pixels inside the row's left edge, at
    // half its height, and merely chooses the sheet; rb_apply then puts it to use.
    const PixelRect row = view_at("waves_config_list").children()[2]->screen_rect();
    tap({row.x + 5, row.y + row.h / 2});
    tap(centre_of("rb_apply"));
    frames(2);
    EXPECT_EQ(store().restart_count, 1) << "the battle starts again with the sheet";
    // Looked up afresh, as the earlier panel pointer dates from before the restart.
    EXPECT_TRUE(view_at("remote_balance_view").hidden);
}

// The same stage with a saved slot that has one power and one bag item chosen, so power button 1
// and bag slot 1 are filled and the others stay empty.
class GuiPowers : public GuiStage {
protected:
    GuiPowers() {
        // The base constructor has already started a stage without this slot. Saving it and then
        // starting again is what gets the selection into the GUI. The item count is 0 on purpose,
        // for the test of an empty bag.
        slots.save_slot(Table::make_record(
            {{"powers", Table::make_record({{"selected", Table::make({"reinforcements"})}})},
             {"items", Table::make_record({{"selected", Table::make({"hearts"})}, {"status", Table::make_record({{"hearts", 0}})}})}}));
        start();
    }
    // Goes over all entities of the store and counts those whose template name begins with "re_",
    // which covers the three reinforcement templates whichever ones are called.
    int soldiers() {
        int n = 0;
        for (const auto& [id, e] : store().entities) n += e->template_name.str().starts_with("re_") ? 1 : 0;
        return n;
    }
};

// Follows a power through its whole cycle: aimed by its button, kept after a wrong point, used on
// the path, refused while cooling down and ready again once the stage ends the cooldown.
TEST_F(GuiPowers, ReinforcementsAreAimedAtThePathThenCoolDown) {
    ZView* button = view("power_button_1");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->hidden) << "the selected power has its button";
    EXPECT_TRUE(view_at("power_button_2").hidden) << "an empty slot has none";
    tap(centre_of("power_button_1"));
    ASSERT_EQ(gui->aim(), GuiAim::power);
    EXPECT_FALSE(button->ci("selected")->hidden);

    tap_world(300, 600);  // far from the path
    EXPECT_EQ(gui->aim(), GuiAim::power) << "a wrong point keeps the power in hand";
    EXPECT_FALSE(view_at("feedback_error_view").hidden);
    EXPECT_EQ(soldiers(), 0);

    tap_world(500, 300);
    // The soldiers enter through the stage's queue, so a few frames pass before they are counted.
    frames(3);
    EXPECT_EQ(gui->aim(), GuiAim::none);
    EXPECT_EQ(soldiers(), 2) << "the reinforcements stand on the path";
    const double left = gui->power_cooldown_left(1);
    EXPECT_GT(left, 90);
    EXPECT_TRUE(button->disabled());
    // Tries both ways of aiming, the button and its key, since each could skip the cooldown check
    // on its own.
    tap(centre_of("power_button_1"));
    gui->keypressed("1", false);
    EXPECT_EQ(gui->aim(), GuiAim::none) << "a power cooling down cannot be aimed";
    frames(30);
    EXPECT_LT(gui->power_cooldown_left(1), left);

    // The stage may end a cooldown at once.
    signals.emit("power-cooldown-reduce", Value(1));
    frames(1);
    // The whole remaining time goes at once, although more than 90 seconds were left.
    EXPECT_EQ(gui->power_cooldown_left(1), 0);
    EXPECT_FALSE(button->disabled());
    gui->keypressed("1", false);
    EXPECT_EQ(gui->aim(), GuiAim::power) << "its key aims it as the button does";
    gui->keypressed("escape", false);
    EXPECT_EQ(gui->aim(), GuiAim::none);
}

// Wins with two archers and reads the cards dealt in the victory view. The cards come from the
// powers_xp table in the store's ephemeral data, which has to be in place before the outcome is
// reached.
TEST_F(GuiPowers, AVictoryDealsACardForEachPowerOfTheRun) {
    store().player_gold = 1000;
    use_menu("1", 300, "tower_menu_tw_upgrade");
    use_menu("2", 620, "tower_menu_tw_upgrade");
    // What the power tracking of a full program leaves for the end of the run.
    store().ephemeral->set("powers_xp", Table::make_record({{"reinforcements", Table::make_record({{"xp", 0}, {"xp_gain", 30}, {"level", 1}})}}));
    tap(centre_of("wave_flag"));
    play_to_outcome();
    ASSERT_FALSE(view_at("victory_view").hidden);
    ZView* cards = view("vd_cards");
    ASSERT_TRUE(cards);
    ASSERT_EQ(cards->children().size(), 1u) << "one power, no hero";
    ZView* card = cards->children()[0].get();
    EXPECT_EQ(card->id, "vd_card_reinforcements");
    EXPECT_TRUE(card->ci("timeline_vd_smallcard")) << "a power gets the small card";
    EXPECT_EQ(card->ci("smallcard_image")->image_name, "victory_defeat_zui_image_power_reinforcements");
    // The card starts its entrance hidden or transparent, so two seconds pass before its group is
    // expected to be visible.
    frames(30 * 2);
    EXPECT_FALSE(card->ci("group_vd_smallcard")->hidden);
    EXPECT_GT(card->ci("group_vd_smallcard")->alpha, 0.5) << "the card has made its entrance";
}

// The saved count of 0 keeps the slot on display but puts the purchase button over it. Key "4"
// belongs to the first bag slot.
TEST_F(GuiPowers, AnItemWithNoneLeftCannotBeUsed) {
    ZView* bag = view("bag_item_1");
    ASSERT_TRUE(bag);
    EXPECT_FALSE(bag->hidden);
    EXPECT_FALSE(bag->ci("bag_item_purchase")->hidden) << "an empty slot offers the shop instead";
    EXPECT_EQ(gui_play_kit::found<ZLabel>(bag->ci("bag_item_qty"), "bag_item_qty").text, "0");
    EXPECT_EQ(bag->ci("item")->image_name, "item_icons_hearts");
    gui->keypressed("4", false);
    EXPECT_EQ(gui->aim(), GuiAim::none);
}

TEST_F(GuiPowers, AnItemInTheBagActsAtOnceAndSpendsOneOfItsCount) {
    // Saves a slot with two hearts in place of the one from the constructor; the GUI has to be
    // started again to read it, and bag is fetched after that.
    slots.save_slot(Table::make_record(
        {{"items", Table::make_record({{"selected", Table::make({"hearts"})}, {"status", Table::make_record({{"hearts", 2}})}})}}));
    start();
    // Each use puts one controller entity into the world, so counting them proves the item acted,
    // apart from the number on the label.
    const auto used = [&] {
        int n = 0;
        for (const auto& [id, e] : store().entities) n += e->template_name.view() == "controller_item_hearts" ? 1 : 0;
        return n;
    };
    ZView* bag = view("bag_item_1");
    ASSERT_TRUE(bag);
    const auto qty = [&] { return gui_play_kit::found<ZLabel>(bag->ci("bag_item_qty"), "bag_item_qty").text; };
    EXPECT_FALSE(bag->disabled());
    EXPECT_EQ(qty(), "2");
    EXPECT_TRUE(bag->ci("bag_item_purchase")->hidden) << "a slot with items offers no purchase";
    // One by a tap on the button, one by its key.
    for (const bool by_tap : {true, false}) {
        if (by_tap) {
            tap(centre_of("bag_item_1"));
        } else {
            gui->keypressed("4", false);
            frames(1);
        }
        EXPECT_EQ(gui->aim(), GuiAim::none) << "hearts need no point";
        EXPECT_EQ(qty(), by_tap ? "1" : "0") << (by_tap ? "a tap" : "the key");
    }
    EXPECT_EQ(used(), 2);
    EXPECT_FALSE(bag->ci("bag_item_purchase")->hidden);
    // With the count at 0 the key must leave the number of controllers at 2.
    gui->keypressed("4", false);
    frames(1);
    EXPECT_EQ(used(), 2) << "none left, none used";
}

// The stage-4 crane's menu: open only while the tower lets itself be
// chosen, its repair offered when the player can pay, and confirmed into
// the tower's own request; the tower may ask to be let go.
TEST_F(GuiStage, AStageTowerOnNoSpotOffersItsRepairAndIsLetGoWhenItAsks) {
    EntityPtr crane = put("tower_repairable_fixture", 150, 600);
    ASSERT_TRUE(crane);
    // Refers to the component inside the entity. The crane pointer keeps the entity alive, so the
    // reference holds for the whole test, and changes made by the GUI can be read through it
    // directly.
    UserSelection& us = *crane->user_selection;

    us.allowed = false;
    tap_world(150, 600);
    EXPECT_FALSE(gui->menu_entity()) << "an armed crane is not chosen";
    us.allowed = true;

    store().player_gold = 50;
    tap_world(150, 600);
    ASSERT_EQ(gui->menu_entity(), crane);
    EXPECT_TRUE(us.menu_shown);
    // Whether the button can be paid for is worked out during updates while the ring is open, so a
    // frame follows each change of the gold.
    frames(1);
    ASSERT_TRUE(view("tower_menu_tw_repair"));
    EXPECT_TRUE(view_at("tower_menu_tw_repair").disabled()) << "50 gold does not pay a repair of 100";
    store().player_gold = 150;
    frames(1);
    EXPECT_FALSE(view_at("tower_menu_tw_repair").disabled());
    // A request from the tower to the GUI: within a frame the ring closes and menu_shown is taken
    // back. The GUI also clears the flag, otherwise the next ring opened on this tower would close
    // again at once.
    crane->extra.set("trigger_deselect", Value(true));
    frames(1);
    EXPECT_FALSE(gui->menu_entity()) << "the wall's blast lets the crane go";
    EXPECT_FALSE(us.menu_shown);
    EXPECT_FALSE(crane->extra.get("trigger_deselect").truthy());

    tap_world(150, 600);
    ASSERT_EQ(gui->menu_entity(), crane);
    const Vec2 at = centre_of("tower_menu_tw_repair");
    tap(at);
    EXPECT_FALSE(us.in_progress) << "the first tap only arms";
    tap(at);
    // Confirming merely sets the request on the tower's own component and closes the ring.
    EXPECT_TRUE(us.in_progress);
    EXPECT_FALSE(gui->menu_entity());
    EXPECT_FALSE(us.menu_shown);
}

// Checks that portrait, tap and key lead to the same state: the hero selected, its id in the store
// and the next tap on the field taken as its destination.
TEST_F(GuiStage, AHeroIsSelectedByItsPortraitOrByATapAndWalksWhereThePlayerPoints) {
    EntityPtr hero = put("hero_fixture", 400, 300);
    ASSERT_TRUE(hero);
    // The GUI learns of the hero from this signal, which carries the entity id as a number;
    // placing the entity in the world is not by itself what fills portrait 1.
    signals.emit("hero-added", Value(static_cast<double>(hero->id)));
    frames(1);
    ZView* portrait = view("hero_portrait_1");
    ASSERT_TRUE(portrait);
    EXPECT_FALSE(portrait->hidden);
    EXPECT_TRUE(view_at("hero_portrait_2").hidden);

    struct Way {
        const char* what;
        std::function<void()> select;
    };
    // The lambdas read the hero's position when they run and not when the table is built. By the
    // second way the hero may already be walking from the first order.
    const Way ways[] = {
        {"portrait", [&] { tap(centre_of("hero_portrait_1")); }},
        {"tap on the hero", [&] { tap_world(hero->pos->x, hero->pos->y); }},
        {"key", [&] { gui->keypressed("f1", false); frames(1); }},
    };
    // The target moves on by 20 each round, 450, 470 and 490, so a destination left over from the
    // round before cannot pass the check.
    double x = 450;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        w.select();
        ASSERT_EQ(gui->aim(), GuiAim::hero);
        EXPECT_EQ(gui->selected_entity(), hero);
        EXPECT_EQ(store().ephemeral->get("selected_entity_id"), Value(static_cast<double>(hero->id)));
        EXPECT_FALSE(portrait->ci("outline")->hidden);
        tap_world(x, 320);
        EXPECT_EQ(gui->aim(), GuiAim::none);
        ASSERT_TRUE(hero->nav_rally->pos);
        EXPECT_EQ(hero->nav_rally->pos->x, x);
        EXPECT_EQ(hero->nav_rally->pos->y, 320);
        // The order flag may already have been consumed in the frame that tap_world runs, so a
        // hero that has left its starting x of 400 counts as well.
        EXPECT_TRUE(hero->nav_rally->new_ || hero->pos->x != 400) << "the hero walks";
        x += 20;
    }
}

// Drives the stage with no tap at all: arrows move the focus between spots, return opens the ring,
// an arrow arms a button and return confirms it.
TEST_F(GuiStage, TheKeyboardAloneBuildsOnASpotAndCallsTheWave) {
    gui->keypressed("left", false);
    ASSERT_TRUE(gui->focus_point());
    EXPECT_FALSE(view_at("mouse_pointer").hidden) << "the focus shows";
    // From the first spot, "left" and "right" reach the other.
    const double first = gui->focus_point()->x;
    // The test does not rely on which spot gets the focus first. It steps away from it, 300 to 620
    // or the reverse, and then goes back to x = 300 if needed, so the rest runs on spot 1.
    gui->keypressed(first < 500 ? "right" : "left", false);
    EXPECT_NE(gui->focus_point()->x, first);
    if (gui->focus_point()->x > 500) gui->keypressed("left", false);
    EXPECT_EQ(gui->focus_point()->x, 300);
    gui->keypressed("return", false);
    frames(1);
    ASSERT_EQ(gui->menu_entity(), tower_at("1"));
    gui->keypressed("right", false);
    ASSERT_TRUE(gui->armed_button());
    // Index 0 is the first entry of the holder menu, the archer.
    EXPECT_EQ(*gui->armed_button(), 0u);
    gui->keypressed("return", false);
    frames(2);
    EXPECT_EQ(tower_template("1"), "tower_archer_fixture");

    EXPECT_FALSE(store().send_next_wave);
    gui->gamepadpressed(0, "x");
    // Read with no frame in between, as the flag is a request that the stage takes up in a later
    // update.
    EXPECT_TRUE(store().send_next_wave) << "the pad's wave button calls it";
    gui->gamepadpressed(0, "start");
    EXPECT_TRUE(store().paused);
}

TEST_F(GuiStage, TheStageSignalsCreditGoldAndDriveTheBossBar) {
    const double gold = store().player_gold;
    // The first value is where the reward is shown, the second the amount, which is credited as
    // soon as the signal is emitted.
    signals.emit("got-gold", Value(Table::make_record({{"x", 10}, {"y", 10}})), Value(25));
    EXPECT_EQ(store().player_gold, gold + 25);

    ZView* bar = view("boss_health_bar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->hidden);
    const TablePtr boss = Table::make_record({{"info", Table::make_record({{"i18n_key", "BOSS_FIXTURE"}})},
                                              {"health", Table::make_record({{"hp", 50}, {"hp_max", 200}})}});
    signals.emit("boss_fight_start", Value(boss));
    frames(1);
    EXPECT_FALSE(bar->hidden);
    // The front piece is scaled by hp over hp_max: 50 / 200 = 0.25, and after the change below 100
    // / 200 = 0.5.
    EXPECT_DOUBLE_EQ(bar->ci("boss_health_bar_front")->scale.x, 0.25);
    // Changes the very table that was passed with the signal. The GUI reads it again on each
    // update, so no second signal is needed for the bar to move.
    boss->get("health").as_table()->set("hp", 100);
    frames(1);
    EXPECT_DOUBLE_EQ(bar->ci("boss_health_bar_front")->scale.x, 0.5) << "the bar follows the record";
    signals.emit("boss_fight_end");
    EXPECT_TRUE(bar->hidden);
}

// The layouts keep every id, class and order the GUI and its callers rely on.
TEST(GameGuiLayout, TheWindowHoldsItsPartsOnEveryTarget) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    ZuiDb zui(hub);
    zui.set_folders({"data/zui_templates"});
    // The layouts drop or swap parts depending on is_mobile, so the whole tree is checked once for
    // each value.
    for (bool mobile : {false, true}) {
        SCOPED_TRACE(mobile ? "mobile" : "desktop");
        // Gives the templates the scales they look up by name, all set to 1 so that laid-out
        // numbers come through unscaled.
        TablePtr bs = Table::make();
        for (const char* k : {"hud", "victory", "defeat", "feedback", "boss_bar", "bottom", "noti_icons", "achievement", "info"}) {
            TablePtr one = Table::make();
            one->set("x", 1.0);
            one->set("y", 1.0);
            bs->set(k, Value(one));
        }
        bs->set("tower_menu", 1.0);
        TablePtr sf = Table::make();
        for (const char* k : {"l", "r", "t", "b"}) sf->set(k, 10.0);
        TablePtr ctx = Table::make();
        ctx->set("sw", 1024.0);
        ctx->set("sh", 768.0);
        ctx->set("is_mobile", mobile);
        ctx->set("safe_frame", Value(sf));
        ctx->set("bs", Value(bs));
        const std::optional<TablePtr> tree = zui.get_table("game_gui", Value(ctx));
        ASSERT_TRUE(tree) << (zui.last_error() ? zui.last_error()->text() : "");
        // Lists the ids of the direct children in order. A child without a string id counts as "",
        // which keeps the positions in step with the indices passed to node.
        const auto kids = [](const Table& t) {
            std::vector<std::string> ids;
            const Value& c = t.get("children");
            if (!c.is_table()) return ids;
            for (const Value& n : c.as_table()->array()) ids.push_back(n.as_table()->get("id").is_string() ? n.as_table()->get("id").as_string() : "");
            return ids;
        };
        // Returns a copy of the child table, so nested calls such as node(node(top, 3), 0) leave
        // no reference into a temporary. An index past the end throws and fails the test.
        const auto node = [](const Table& t, std::size_t i) { return *t.get("children").as_table()->array().at(i).as_table(); };
        const Table& root = **tree;
        EXPECT_EQ(root.get("class"), Value("ZWindow"));
        EXPECT_EQ(kids(root), (std::vector<std::string>{"touch_view", "layer_gui"}));
        const Table layer = node(root, 1);
        EXPECT_EQ(kids(layer), (std::vector<std::string>{"layer_gui_world", "layer_gui_hud", "layer_gui_top"}));
        EXPECT_EQ(kids(node(layer, 0)),
                  (std::vector<std::string>{"layer_wave_flags", "incoming_tooltip", "feedback_error_view",
                                            "gold_reward_label", "feedback_ok_view", "tower_menu_tooltip",
                                            "tower_menu"}));
        const Table tooltip = node(node(layer, 0), 5);
        EXPECT_EQ(tooltip.get("class"), Value("TowerMenuTooltip6")) << "the including node's class wins";
        EXPECT_EQ(tooltip.get("hidden"), Value(true));
        EXPECT_EQ(tooltip.get("wide_offset"), Value(25));
        const Table hud_layer = node(layer, 1);
        std::vector<std::string> hud_ids{"safe_area", "hud_view", "pause_button_view", "boss_health_bar",
                                         "infobar_view", "hero_powers_bg", "hero_portraits_view",
                                         "stage_hero_portraits_view", "powers_view", "bag_view",
                                         "notification_queue_view", "alerts_view", "letterbox_top", "letterbox_bottom",
                                         "skip_cinematic_button_view", "overlay_view", "item_fx_container",
                                         "power_fx_container", "mouse_pointer"};
        // Removing entry 5 moves the later ones up by one. That is why powers_view is child 8 on
        // the desktop but 7 on mobile, and the portraits and the bag shift in the same way.
        if (mobile) hud_ids.erase(hud_ids.begin() + 5);  // the bottom bar is the desktop's
        EXPECT_EQ(kids(hud_layer), hud_ids) << "one twin each";
        const Table powers = node(hud_layer, mobile ? 7 : 8);
        EXPECT_EQ(kids(powers), (std::vector<std::string>{"power_button_1", "power_button_2", "power_button_3"}));
        const Table power = node(powers, 0);
        EXPECT_EQ(power.get("class"), Value("PowerButton"));
        EXPECT_EQ(power.get("power_id"), Value(1));
        EXPECT_EQ(power.get("can_be_unlocked"), Value(true));
        std::vector<std::string> power_parts{"hover", "mask", "timer_mask", "left_door", "right_door", "power_frame",
                                             "instant_reload", "selected", "input_frame", "input_text", "xp_bar", "xp_level"};
        // Takes out entries 8 and 9, input_frame and input_text; the end of the range is
        // exclusive.
        if (mobile) power_parts.erase(power_parts.begin() + 8, power_parts.begin() + 10);  // no key on a touch screen
        EXPECT_EQ(kids(power), power_parts);
        EXPECT_EQ(node(power, 4).get("pos"), Value(Table::make_record({{"x", 0.0}, {"y", 0.0}})))
            << "the later of the right door's two positions";
        const Table portraits = node(hud_layer, mobile ? 5 : 6);
        EXPECT_EQ(kids(portraits), (std::vector<std::string>{"hero_portrait_1", "hero_portrait_2", "hero_portrait_3", "hero_portrait_4"}));
        EXPECT_EQ(kids(node(portraits, 0)), (std::vector<std::string>{"hover", "hero_face", "group_hero_face_black", "health_bar",
                                                                      "xp_bar", "xp_level", "outline", "door"}));
        const Table bag = node(hud_layer, mobile ? 8 : 9);
        EXPECT_EQ(kids(bag), (std::vector<std::string>{"bag_item_1", "bag_item_2", "bag_item_3"}));
        EXPECT_EQ(kids(node(bag, 2)), (std::vector<std::string>{"item", "bag_item_purchase_hover", "bag_item_purchase", "hover",
                                                                "hover_selected", "selected", "bag_item_door", "bag_item_button",
                                                                "bag_item_qty_back", "bag_item_qty"}));
        // The ids count from 1, so the third slot at index 2 has item_id 3.
        EXPECT_EQ(node(bag, 2).get("item_id"), Value(3));
        const Table hud = node(hud_layer, 1);
        EXPECT_EQ(hud.get("image_name"), Value(mobile ? "ingame_ui_gui_top_info_background"
                                                      : "ingame_ui_gui_top_info_background_DESKTOP"));
        EXPECT_EQ(kids(hud), (std::vector<std::string>{"hud_lives_label", "hud_gold_label", "hud_waves_label",
                                                        "hud_lives_label_highlight", "hud_gold_label_highlight",
                                                        "hud_waves_label_highlight", "cheat_button"}));
        const Table top = node(layer, 2);
        EXPECT_EQ(kids(top), (std::vector<std::string>{"modal_bg_transparent_view", "curtain_top_view", "curtain_bottom_view",
                                                       "victory_view", "defeat_view", "achievement_view",
                                                       "popup_ingame_shop_container"}));
        const Table victory = node(node(top, 3), 0);
        EXPECT_EQ(victory.get("id"), Value("group_victory"));
        EXPECT_EQ(victory.get("class"), Value("VictoryView6"));
        EXPECT_EQ(kids(victory), (std::vector<std::string>{"timeline_buttons", "vd_exo_vuduva", "vd_exo_zudova",
                                                            "vd_exo_victory_flag", "vd_exo_gems", "vd_exo_defeat_panel",
                                                            "vd_exo_victory_panel", "vd_exo_stars", "timeline_txt",
                                                            "timeline_vd_modes_badge"}))
            << "the end view's own template is included";
        EXPECT_EQ(kids(node(victory, 9)),
                  (std::vector<std::string>{"l5_image_mode_defeat_glow", "l4_image_mode_badge_victory_bg",
                                            "image_mode_bagde", "group_mode_completed_txt", "group_mode_failed_txt",
                                            "l1_image_mode_badge_shine"}));
        // Index 3 of the badge timeline is group_mode_completed_txt. The end-view test relies on
        // its second label being there and hidden after a victory.
        EXPECT_EQ(kids(node(node(victory, 9), 3)),
                  (std::vector<std::string>{"label_victory_mode_completed", "label_defeat_mode_failed"}))
            << "the completed group keeps a failed label on the same spot";
        EXPECT_EQ(node(victory, 7).get("exo_animation"), Value("1star"));
        EXPECT_EQ(kids(node(victory, 7)), (std::vector<std::string>{"MovieClip580"}));
        EXPECT_EQ(node(node(top, 4), 0).get("class"), Value("DefeatView6"));
    }
}

TEST(GameGuiLayout, TheRemoteBalancePanelTakesItsMetricsFromTheContext) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    ZuiDb zui(hub);
    zui.set_folders({"data/zui_templates"});
    // Small round numbers, so the sizes can be checked by hand: the panel's width of 420 is
    // rb_prop_w plus twice rb_m, 400 + 2 * 10.
    const TablePtr ctx = Table::make_record({{"rb_prop_w", 400.0}, {"rb_prop_h", 20.0}, {"rb_m", 10.0},
                                             {"rb_font_name", "body"}, {"rb_font_size", 14.0}});
    const std::optional<TablePtr> tree = zui.get_table("remote_balance_view", Value(ctx));
    ASSERT_TRUE(tree) << (zui.last_error() ? zui.last_error()->text() : "");
    const auto size_of = [](const Table& t) {
        const Table& s = *t.get("size").as_table();
        return std::pair{s.get("x").as_number(), s.get("y").as_number()};
    };
    // Finds a direct child by id and returns a pointer into the tree, which stays valid as long as
    // tree lives. Null means there is no such child; deeper views are reached by calling it again
    // on the result.
    const auto child = [](const Table& t, std::string_view id) -> const Table* {
        for (const Value& c : t.get("children").as_table()->array()) {
            if (c.as_table()->get("id") == Value(std::string(id))) return c.as_table().get();
        }
        return nullptr;
    };
    EXPECT_EQ(size_of(**tree), (std::pair{420.0, 460.0}));
    ASSERT_TRUE(child(**tree, "rb_title"));
    EXPECT_EQ(size_of(*child(**tree, "rb_title")), (std::pair{400.0, 20.0}));
    const Table* ui = child(**tree, "rb_ui");
    ASSERT_TRUE(ui);
    EXPECT_EQ(ui->get("hidden"), Value(true));
    const Table* errors = child(*ui, "rb_errors");
    ASSERT_TRUE(errors);
    EXPECT_EQ(size_of(*child(*errors, "errors_list")), (std::pair{400.0, 370.0}));
}

// The simpler end-screen groups nothing builds by name keep their ids.
TEST(GameGuiLayout, TheSimplerEndGroupsKeepTheirIds) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    ZuiDb zui(hub);
    zui.set_folders({"data/zui_templates"});
    struct Group {
        const char* name;
        std::vector<std::string> ids;
    };
    // An empty string in a list stands for a child without an id, matching the string_or default
    // used below. The order is compared too.
    const Group groups[] = {
        {"group_victory", {"", "animation_star_3", "animation_star_2", "animation_star_1", "label_victory",
                           "label_gems_amount", "button_restart", "button_continue"}},
        {"group_defeat", {"", "label_defeat", "label_gems_amount", "button_restart", "button_continue"}},
        {"group_victorytext", {"label_victor", "label_gems_amount"}},
        {"group_victorytext1", {"label_victor"}},
        {"group_victorytextchallenges", {"group_victorytext1", "label_gems_amount"}},
        {"group_defeattext", {"label_defeat", "label_gems_amount"}},
        {"group_defeattext1", {"label_defeat"}},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.name);
        const std::optional<TablePtr> tree = zui.get_table(g.name, Value(Table::make()));
        ASSERT_TRUE(tree) << (zui.last_error() ? zui.last_error()->text() : "");
        std::vector<std::string> ids;
        for (const Value& c : (*tree)->get("children").as_table()->array()) {
            ids.emplace_back(c.as_table()->get("id").string_or(""));
        }
        EXPECT_EQ(ids, g.ids);
        EXPECT_EQ((*tree)->get("class"), Value("ZView"));
    }
    // The first child comes from another template by inclusion, so its own first child must be
    // that template's title.
    const std::optional<TablePtr> challenge = zui.get_table("group_victorytextchallenges", Value(Table::make()));
    const Table& inner = *(*challenge)->get("children").as_table()->array()[0].as_table();
    EXPECT_EQ(inner.get("children").as_table()->array()[0].as_table()->get("id"), Value("label_victor"))
        << "the included title";
}

// The level-up cards and the point marker play their sequences as laid out.
TEST(GameGuiLayout, TheVictoryCardsPlayTheirSequences) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    ZuiDb zui(hub);
    zui.set_folders({"data/zui_templates"});
    UiEnv env;
    env.logs = &hub;
    UiFactory factory(env);
    WidgetHost host;
    // Both sets of classes have to be registered before the first build, since the factory creates
    // views by the class names found in the tables.
    register_kit_classes(factory);
    register_widget_classes(factory, host);
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
    // missing template gives null, which the callers assert on.
    const auto build = [&](std::string_view name) {
        const std::optional<TablePtr> tree = zui.get_table(name, Value(Table::make()));
        EXPECT_TRUE(tree) << name << ": " << (zui.last_error() ? zui.last_error()->text() : "");
        return tree ? factory.new_from_table(**tree, "ZView") : nullptr;
    };
    const auto timeline = [](ZView& root, std::string_view id) { return dynamic_cast<GGTimeline*>(root.ci(id)); };
    // Advances the view's timelines in steps of 1/30 second, one sequence frame per call.
    const auto run = [](ZView& v, int frames) {
        for (int i = 0; i < frames; ++i) v.update(1.0 / 30);
    };

    std::unique_ptr<ZView> card = build("group_vd_cardtimeline");
    ASSERT_TRUE(card);
    GGTimeline* t = timeline(*card, "group_vd_smallcard");
    ASSERT_TRUE(t);
    for (const char* id : {"card_image", "label_vd_lvl_number", "image_vd_xp_bar", "image_vd_xp_bargolden"}) {
        EXPECT_TRUE(card->ci(id)) << id;
    }
    EXPECT_TRUE(card->ci("group_vd_card")->hidden) << "the frame-1 state shows nothing";
    EXPECT_FALSE(card->ci("group_vd_cardbar")->hidden);
    EXPECT_EQ(card->ci("group_vd_cardbar")->alpha, 0);
    // Starting a sequence applies its first state at once, so the next checks need no update.
    t->start("anim_lvlup");
    ZView* label = card->ci("l1_group_txt_level_up");
    EXPECT_FALSE(card->ci("group_vd_card")->hidden);
    EXPECT_EQ(card->ci("group_vd_card")->alpha, 1);
    EXPECT_EQ(card->ci("group_vd_card")->scale.x, 1);
    EXPECT_TRUE(card->ci("l5_group_vd_cardbright")->hidden);
    EXPECT_NEAR(label->scale.x, 2.6716, 1e-9);
    EXPECT_EQ(label->alpha, 0);
    // Six updates bring the sequence to its frame 23, where the level-up text has gone from
    // transparent to opaque.
    run(*card, 6);
    EXPECT_NEAR(label->alpha, 1, 1e-6) << "opaque at frame 23";

    std::unique_ptr<ZView> small = build("group_vd_smallcardtimeline");
    ASSERT_TRUE(small);
    ASSERT_TRUE(small->ci("smallcard_image"));
    for (const char* id : {"group_vd_smallcard", "l6_group_vd_smallcard_xpbar", "l5_group_vd_smallcardbright"}) {
        // These parts begin visible but fully transparent, so hidden alone would not tell whether
        // the card can be seen.
        EXPECT_FALSE(small->ci(id)->hidden) << id;
        EXPECT_EQ(small->ci(id)->alpha, 0) << id;
    }
    EXPECT_TRUE(small->ci("l8_image_level_up_card_glow")->hidden);
    GGTimeline* st = timeline(*small, "timeline_vd_smallcard");
    st->start("anim_lvlup");
    run(*small, 20);
    EXPECT_TRUE(small->ci("l8_image_level_up_card_glow")->hidden) << "the glow is gone from frame 38";
    EXPECT_FALSE(small->ci("l7_image_level_up_frame")->hidden);

    std::unique_ptr<ZView> mark = build("group_vd_cardtimeline_gainpoint");
    ASSERT_TRUE(mark);
    ZView* point = mark->ci("l1_group_vd_card_wonpoint");
    EXPECT_FALSE(point->hidden) << "a marker never started shows";
    EXPECT_EQ(point->alpha, 1);
    ASSERT_TRUE(mark->ci("label_upgrade_points_won"));
    timeline(*mark, "group_vd_smallcardgainpoint")->start("anim_gainpoint");
    // Long enough for the marker to finish: it has drifted up to y = -108 and faded out
    // completely.
    run(*mark, 70);
    EXPECT_NEAR(point->alpha, 0, 1e-6);
    EXPECT_NEAR(point->pos.y, -108, 1e-6);
}

// One block of colour per image family, so a frame shows where each part
// is: GUI icons blue, HUD plates brown, the wave flag red; on the stage,
// walking units red and standing towers yellow.
constexpr double k_block = 64;
// Gives the column of the colour in the atlas, counted from 0. Anything not matched falls to
// column 0, yellow, which is how the "idle" images of standing towers get their colour.
int block_of(std::string_view name) {
    if (name.starts_with("icon")) return 1;
    if (name.starts_with("ingame_ui")) return 2;
    if (name.starts_with("wave") || name.starts_with("walking")) return 3;
    return 0;
}

// One object answers for GUI images, stage images and atlas textures, so everything in the picture
// is drawn from the same small texture. Its tex must be set after the texture is created and
// before anything is drawn.
class BlockImages final : public UiImages, public ImageDb, public AtlasTextures {
public:
    // Answers every name with a block of 64 by 64, so no GUI image is ever missing. For
    // "wave_flag" block_of gives 3, and the source rectangle starts at x = 64 * 3 = 192.
    std::optional<UiImage> find(std::string_view name, bool) const override {
        UiImage img;
        img.texture = tex;
        img.w = img.h = k_block;
        img.quad = {k_block * block_of(name), 0, k_block, k_block};
        return img;
    }
    std::shared_ptr<const ImageDesc> s(std::string_view name) const override {
        // Other stage images are reported as missing, which limits the picture to walking and idle
        // frames.
        if (!name.starts_with("walking") && !name.starts_with("idle")) return nullptr;
        auto d = std::make_shared<ImageDesc>();
        d->name = std::string(name);
        d->atlas = "gui_play";
        // Towers are drawn larger than walkers. Both sides stay below 64, so the rectangle does
        // not run into the next colour.
        const double side = name.starts_with("idle") ? 40 : 24;
        d->quad = {k_block * block_of(name), 0, side, side};
        d->size = {side, side};
        return d;
    }
    void add(std::string_view, std::shared_ptr<const ImageDesc>, std::string_view, double) override {}
    void remove(std::string_view) override {}
    TextureId texture(std::string_view atlas) const override { return atlas == "gui_play" ? tex : 0; }
    TextureId tex = 0;
};

// Builds the same stage as the fixture but with images and a software renderer, plays it for a few
// seconds and reads pixels back at the places where the GUI says its parts are. The locals are
// ordered so that the session and the GUI outlive the screen that points to them.
TEST(GameGuiPicture, TheTestStageInPlayWithTheHudAndAnOpenMenu) {
    std::unique_ptr<Renderer> renderer = make_software_renderer({k_w, k_h});
    RgbaImage atlas(256, 64);
    // The four columns in the order block_of numbers them: yellow, blue, brown and red.
    const std::array<std::array<std::uint8_t, 4>, 4> colours{{{240, 220, 40, 255}, {60, 140, 230, 255},
                                                              {120, 80, 40, 230}, {230, 40, 40, 255}}};
    for (int y = 0; y < 64; ++y) {
        // Each column is 64 pixels wide, so x from 0 to 63 takes the first colour and x from 192
        // to 255 the last.
        for (int x = 0; x < 256; ++x) std::copy(colours[x / 64].begin(), colours[x / 64].end(), atlas.at(x, y));
    }
    BlockImages blocks;
    blocks.tex = renderer->create_texture(atlas);

    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    GameGuiSetup gs;
    gs.logs = &hub;
    gs.zui_folders = {"data/zui_templates"};
    gs.menus = *read_tower_menus(k_menus, "test_menus").table;
    gs.env.images = &blocks;
    StageProgram program = gui_stage_program();
    EntityDb db{hub, program.registrations};
    db.load();
    SignalBus signals{Logger(hub, "signals")};
    Random random = Random::from_seed(5);
    MemorySlots slots;
    RecordingSoundDb sounds;
    FixedAnimationDb animations;
    StageServices shared;
    shared.db = &db;
    shared.signals = &signals;
    shared.random = &random;
    shared.logs = &hub;
    shared.slots = &slots;
    shared.sounds = &sounds;
    shared.animations = &animations;
    // The stage draws its units through this, while the GUI gets the same object through
    // gs.env.images and the renderer through setup.images.
    shared.images = &blocks;
    const std::filesystem::path dir = k_stage_fixture_dir;
    StageSession session = make_stage_session(hub, StageFolders{dir, dir / "levels", {dir / "waves", dir / "levels"}},
                                              program.scripts, shared, StageIdentity{"level01", 1, 1, 2});
    StageGameGui gui(std::move(gs));
    GameScreenSetup setup;
    setup.logs = &hub;
    setup.draw_fps = 30;
    setup.gui = &gui;
    setup.images = RenderBatchSources{&blocks, &blocks, nullptr, &hub};
    GameScreen game(setup);
    game.stage = &session;
    game.init(k_w, k_h, [](const Value&) {});
    game.update(1.0 / 30);
    const auto tap = [&](Vec2 p) {
        game.mousepressed(p.x, p.y, 1, false);
        game.mousereleased(p.x, p.y, 1, false);
        game.update(1.0 / 30);
    };
    const auto centre = [&](std::string_view id) {
        const PixelRect r = gui.root()->ci(id)->screen_rect();
        return Vec2{r.x + r.w / 2, r.y + r.h / 2};
    };
    tap(gui.g2s(300, 390));
    // Two taps to build, as in the fixture's use_menu: the first arms and the second confirms. The
    // centre is measured again for the second.
    tap(centre("tower_menu_tw_upgrade"));
    tap(centre("tower_menu_tw_upgrade"));
    tap(centre("wave_flag"));
    // Six seconds of play bring walkers onto the path before the picture is taken. The ring is
    // opened after that, so it is open when the frame is drawn.
    for (int i = 0; i < 30 * 6; ++i) game.update(1.0 / 30);
    tap(gui.g2s(300, 390));
    ASSERT_TRUE(gui.menu_entity());
    // The first-level archer is needed here, because its ring has both the upgrade and the sell
    // button whose pixels are checked below.
    ASSERT_EQ(gui.menu_entity()->template_name.str(), "tower_archer_fixture");

    renderer->clear({40, 60, 40, 255});
    game.draw(*renderer);
    const std::optional<RgbaImage> pixels = renderer->read_pixels();
    ASSERT_TRUE(pixels);
    // The picture is saved under build/ in the working directory for a person to look at; the
    // folder is created if it does not exist.
    const std::filesystem::path shot = std::filesystem::current_path() / "build" / "game_gui_play.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(save_png(*pixels, shot.string()));
    // Both ring buttons and the counters plate show where the GUI put them.
    for (const char* id : {"tower_menu_tw_upgrade", "tower_menu_tw_sell"}) {
        const Vec2 c = centre(id);
        const std::uint8_t* p = pixels->at(static_cast<int>(c.x), static_cast<int>(c.y));
        // The icon colour is red 60, green 140, blue 230, so a high blue with a low red tells it
        // from the yellow, brown and red blocks and from the green ground.
        EXPECT_GT(p[2], 200) << id;
        EXPECT_LT(p[0], 100) << id;
    }
    const PixelRect hud = gui.root()->ci("hud_view")->screen_rect();
    // Sampled 8 pixels in from the plate's corner, to stay clear of its edge. The brown is
    // slightly transparent; over the clear colour it gives a red of about 112 against a blue of
    // 40.
    const std::uint8_t* p = pixels->at(static_cast<int>(hud.x + 8), static_cast<int>(hud.y + 8));
    EXPECT_GT(p[0], p[2]) << "the brown plate";
    // Shut down by hand while the GUI, the session and the renderer still exist, as the fixture's
    // destructor does for its own screen.
    game.destroy();
}

}  // namespace
}  // namespace zq

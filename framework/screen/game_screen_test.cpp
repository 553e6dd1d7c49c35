/*
 * Drives a GameScreen through init, update, draw, key presses, restart and destroy, then checks
 * what it left in the stage's store and what it asked of recording fakes for the GUI, the pause
 * service, sound and the renderer. ScreenRig builds the set-up, the screen and a stage session
 * over a fixture level, and points the screen at that session; a test adjusts the store, calls
 * init and reads the results back. Whatever init looks at, such as the pan extension or the comic
 * index, is put in the store before init. The two derived rigs add a renderer that keeps its
 * operations, so batches and canvases can be counted. An entity queued into the simulation is
 * followed by an update before the draw that should show it.
 */
#include "framework/screen/game_screen.hpp"

#include <gtest/gtest.h>

#include "framework/core/random.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "framework/templates/templates.hpp"

namespace zq {
namespace {

// A relative path, so it is resolved against the directory the tests are run from.
const std::filesystem::path k_levels = "framework/world/testdata/level_fixture";

// Remembers what the game screen asked of the GUI; takes the keys it is told to.
class RecordingGui final : public InGameGui {
public:
    // The methods with empty bodies leave no trace, so the lists compared in the tests hold
    // however often the screen makes those calls.
    void show_notification(std::string_view, const Value&) override {}
    // Keeps the ids in the order they came, so a test sees both that the hero was shown and that
    // it was shown only once.
    void show_hero(EntityId id) override { heroes.push_back(id); }
    void show_end(bool) override {}
    void init(int, int, GameScreen&) override { calls.push_back("init"); }
    // Records the quantity asked for and answers with the list the test prepared, which decides
    // what the screen goes on to write into the slot.
    std::vector<std::string> fill_bag_view(double qty) override {
        bag_qty = qty;
        return bag_items;
    }
    // The names the test set beforehand; the reload test expects the screen to drop exactly these,
    // in this order.
    std::vector<std::string> reload_list() const override { return modules; }
    void destroy() override { calls.push_back("destroy"); }
    // Updates are counted apart from calls, so an expected list such as init, destroy, init does
    // not depend on how many frames ran.
    void update(double) override { ++updates; }
    ItemWindow* window() override { return nullptr; }
    void draw_layer_gui(Renderer&) override { calls.push_back("draw"); }
    // Null unless a test sets it; the range overlay and the damage key work on this unit.
    EntityPtr selected_entity() const override { return selected; }
    std::optional<Vec2> s2g(double, double) const override { return std::nullopt; }
    // The key is recorded whether or not it is taken, so keys shows what reached the GUI, while
    // takes_keys decides what the screen reports back to its caller.
    bool keypressed(std::string_view key, bool) override {
        keys.emplace_back(key);
        return takes_keys;
    }
    void keyreleased(std::string_view) override {}
    void mousepressed(double, double, int, bool) override { calls.push_back("mousepressed"); }
    void mousereleased(double, double, int, bool) override {}
    void wheelmoved(double, double) override { calls.push_back("wheelmoved"); }
    void touchpressed(std::int64_t, double, double, double, double, double) override {}
    void touchreleased(std::int64_t, double, double, double, double, double) override {}
    void touchmoved(std::int64_t, double, double, double, double, double) override {}
    void gamepadaxis(int, std::string_view, double) override {}
    void gamepadpressed(int, std::string_view) override { calls.push_back("gamepadpressed"); }
    void gamepadreleased(int, std::string_view) override {}
    void joystickadded(int) override {}
    void joystickremoved(int) override {}
    void focus(bool) override {}

    // Names of the recorded calls in the order they came. The rig's signal handlers read the last
    // entry to tell whether a signal came before or after the GUI was destroyed, so this must hold
    // at least one entry when such a signal arrives; init supplies it.
    std::vector<std::string> calls;
    std::vector<std::string> keys;
    int updates = 0;
    bool takes_keys = false;
    EntityPtr selected;
    std::vector<EntityId> heroes;
    std::vector<std::string> bag_items, modules;
    double bag_qty = 0;
};

// Keeps each change as well as the last state: a pause that is set and released again ends as
// false, and only the list of changes shows that it happened.
class RecordingPause final : public ServicesPause {
public:
    void set_paused(bool p) override {
        paused = p;
        changes.push_back(p);
    }
    bool paused = false;
    std::vector<bool> changes;
};

// What a test may vary before the rig is built. The defaults give a release build on the desktop
// in campaign mode, with no features and no wave sheet, so a test names only what it changes.
struct ScreenOptions {
    std::string target = "desktop";
    Value features;
    bool debug = false;
    double mode = GAME_MODE_CAMPAIGN;
    Value wave_sheet;
    std::function<void(GameScreenSetup&)> adjust;  ///< last changes to the set-up
};

// This helper and the three after it each change one field from the defaults, so a rig can be
// built in a single expression.
ScreenOptions on(const char* target) {
    ScreenOptions o;
    o.target = target;
    return o;
}
ScreenOptions debug_build() {
    ScreenOptions o;
    o.debug = true;
    return o;
}
ScreenOptions with_features(Value features) {
    ScreenOptions o;
    o.features = std::move(features);
    return o;
}
ScreenOptions in_mode(double mode) {
    ScreenOptions o;
    o.mode = mode;
    return o;
}

// A game screen over the world layer's fixture level, with recording media.
struct ScreenRig {
    // Takes debug messages too, and keeps them off stderr; tests read them from the capture sink.
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    // Built on the hub above, so the hub must stay declared first. Members are constructed in the
    // order they are declared, and the signal bus takes its logger from the same hub.
    EntityDb db{hub, {&register_components, &register_framework_templates}};
    SignalBus signals{Logger(hub, "signals")};
    // A fixed seed, so that a run draws the same random numbers each time the test is run.
    Random random = Random::from_seed(3);
    MemorySlots slots;
    RecordingSoundDb sounds;
    FixedAnimationDb animations;
    MemoryImageDb images;
    RecordingGui gui;
    RecordingPause pause;
    int stop_alls = 0;
    std::vector<double> animation_tick_lengths;
    int game_starts = 0;
    // Counts runs begun, by init or by a restart: init followed by two restarts gives 3.
    Subscription starts = signals.subscribe("game-start", [this](std::span<const Value>) { ++game_starts; });
    // The run's leaving signals, with what the GUI had done when each came.
    std::vector<std::string> leaves;
    // Noting the GUI's last call fixes the order. "restart after init" means the old GUI was still
    // up when the signal came; a signal sent after the teardown would read "restart after
    // destroy".
    Subscription restarts = signals.subscribe("game-restart", [this](std::span<const Value>) {
        leaves.push_back("restart after " + gui.calls.back());
    });
    Subscription quits = signals.subscribe("game-quit", [this](std::span<const Value>) {
        leaves.push_back("quit after " + gui.calls.back());
    });
    // Declared before the session, so by default it would be destroyed after it. The destructor
    // resets it by hand for that reason.
    std::unique_ptr<GameScreen> game;
    // The screen holds a pointer to this member. A new stage is assigned into the same object, so
    // that pointer keeps its address.
    StageSession session;

    // Builds everything up to, but not including, init. The test can therefore still change the
    // store or the level before the screen reads them.
    explicit ScreenRig(ScreenOptions o = {}) {
        // Added before the database loads, so that messages from loading are captured as well.
        hub.add_sink(capture);
        // Must be set before load. Templates whose hooks have no function bound are then accepted.
        db.allow_unbound_hooks = true;
        db.load();
        GameScreenSetup setup;
        setup.logs = &hub;
        setup.target = o.target;
        setup.draw_fps = 60;
        setup.features = o.features;
        setup.gui = &gui;
        setup.services = &pause;
        // Counted so that a test can tell a restart, which stops the sounds once, from an init,
        // which does not.
        setup.stop_all_sounds = [this] { ++stop_alls; };
        setup.set_animation_tick_length = [this](double t) { animation_tick_lengths.push_back(t); };
        setup.debug = o.debug;
        setup.debug_wave_sheet = o.wave_sheet;
        // Two pages of enemies for the debug keys. The first has seven entries, so "q" finds one
        // and "i", the eighth key of the row, finds none and passes on to the GUI.
        setup.debug_data = Table::make_record(
            {{"enemy_pages", Table::make({Table::make({"enemy", "enemy", "enemy", "enemy", "enemy", "enemy", "enemy"}),
                                          Table::make({"enemy"})})}});
        // Comes after the rig's own settings, so a test can override them, and before the screen
        // is built, because the set-up is moved into it. Variables that the test's callbacks
        // capture by reference must be declared before the rig, so that they outlive it.
        if (o.adjust) o.adjust(setup);
        game = std::make_unique<GameScreen>(std::move(setup));
        new_stage(o.mode);
    }
    // Ends the run while the GUI, the signals and the session still exist, then deletes the screen
    // before the session it points to goes. A test may have called destroy already; a second call
    // sends no further quit signal.
    ~ScreenRig() {
        game->destroy();
        game.reset();
    }
    // Makes a fresh session from the rig's shared services and hands it to the screen. The old
    // session is replaced in place, so a run still standing must be destroyed first, as the forced
    // rate test does.
    void new_stage(double mode = GAME_MODE_CAMPAIGN) {
        StageServices shared;
        shared.db = &db;
        shared.signals = &signals;
        shared.random = &random;
        shared.logs = &hub;
        shared.slots = &slots;
        shared.sounds = &sounds;
        shared.animations = &animations;
        shared.images = &images;
        // The level number 7 turns up again in the expectations: the preparation cue is
        // "MusicBattlePrep_07" and the remote balance is looked up under waves_index[7].
        session = make_stage_session(hub, StageFolders{k_levels / "no_data_here", k_levels, {k_levels}}, {}, shared,
                                     StageIdentity{"level01", 7, mode, 1});
        game->stage = &session;
    }
    Store& store() { return *session.store; }
    // Filters the sound requests down to the preparation cues, so other sounds asked for during
    // init do not disturb the comparison.
    std::vector<std::string> music() const {
        std::vector<std::string> out;
        for (const auto& r : sounds.requests) {
            if (r.id.starts_with("MusicBattlePrep")) out.push_back(r.id);
        }
        return out;
    }
};

// The scale is the smaller of width / 1024 and height / 768, and the spare space is split evenly.
// For 2340 by 1080 that is 1080 / 768 = 1.40625, the stage is 1440 wide and (2340 - 1440) / 2 =
// 450 is left on each side. For 1280 by 1024 the width decides: 1.25, a height of 960 and 32 above
// and below.
TEST(GameScreen, InitScalesTheReferenceStageAndSetsTheVisibleArea) {
    struct Case {
        const char* target;
        int w, h;
        Value pan;
        double scale, ox, oy, top, bottom;
    };
    const Case cases[] = {
        {"phone", 2340, 1080, Value(), 1.40625, 450, 0, 768, 0},
        {"tablet", 1280, 1024, Value(), 1.25, 0, 32, 768, 0},
        {"desktop", 1024, 768, Table::make_record({{"top", 40}, {"bottom", -30}}), 1, 0, 0, 808, -30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ScreenRig rig(on(c.target));
        // Has to be set before init, which works out the visible area. A top of 40 raises 768 to
        // 808, and a bottom of -30 lowers 0 to -30.
        rig.store().level->pan_extension = c.pan;
        rig.game->init(c.w, c.h, [](const Value&) {});
        EXPECT_DOUBLE_EQ(rig.game->game_scale(), c.scale);
        EXPECT_DOUBLE_EQ(rig.game->game_ref_origin().x, c.ox);
        EXPECT_DOUBLE_EQ(rig.game->game_ref_origin().y, c.oy);
        const VisibleCoords& v = rig.store().visible_coords;
        EXPECT_DOUBLE_EQ(v.top, c.top);
        EXPECT_DOUBLE_EQ(v.bottom, c.bottom);
        // The same on each target, whatever the window: the visible width is 768 * 16 / 9 =
        // 1365.33, which reaches 170.67 past either side of the 1024 wide stage.
        EXPECT_NEAR(v.left, -170.6666667, 1e-6);
        EXPECT_NEAR(v.right, 1194.6666667, 1e-6);
        EXPECT_EQ(rig.game_starts, 1);
        EXPECT_EQ(rig.gui.calls, std::vector<std::string>{"init"});
        EXPECT_EQ(rig.store().services.simulation, &rig.game->simulation());
    }
}

// Checks the ends and a few fixed neighbours of the order rather than the whole list, so a system
// can be added elsewhere without changing the test.
TEST(GameScreen, RunsTheStageSystemsInOrderLeavingOutTheSpatialIndexWhenAbsent) {
    for (bool index : {true, false}) {
        SCOPED_TRACE(index);
        ScreenRig rig;
        // Taken away before init, which puts the list of systems together. Both "sso" and
        // "sso_post" depend on the index and must go together.
        if (!index) rig.store().services.index = nullptr;
        rig.game->init(1024, 768, [](const Value&) {});
        std::vector<std::string> names;
        for (const System& s : rig.game->simulation().active_systems()) names.push_back(s.name);
        EXPECT_EQ(names.front(), "level");
        EXPECT_EQ(std::count(names.begin(), names.end(), "sso"), index ? 1 : 0);
        EXPECT_EQ(std::count(names.begin(), names.end(), "sso_post"), index ? 1 : 0);
        // Gives the position of a name, or the size of the list if it is missing. A missing
        // "main_script" or "health" therefore fails the comparison in which it stands on the left.
        const auto at = [&](const char* n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
        EXPECT_LT(at("main_script"), at("health"));
        EXPECT_LT(at("health"), at("render"));
    }
}

TEST(GameScreen, PreparationMusicUnlessACampaignStageOpensWithAComic) {
    struct Case {
        double mode;
        bool comic;
        bool music_at_init;
    };
    const Case cases[] = {
        {GAME_MODE_CAMPAIGN, false, true}, {GAME_MODE_CAMPAIGN, true, false}, {GAME_MODE_HEROIC, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.comic);
        ScreenRig rig(in_mode(c.mode));
        // Set before init, where the choice about the music is made. In heroic mode the comic
        // makes no difference and the cue plays at once.
        if (c.comic) rig.store().level->show_comic_idx = 2;
        rig.game->init(1024, 768, [](const Value&) {});
        EXPECT_EQ(rig.music(),
                  c.music_at_init ? std::vector<std::string>{"MusicBattlePrep_07"} : std::vector<std::string>{});
        rig.game->restart();  // after a restart the cue plays whatever the comic
        EXPECT_EQ(rig.music().back(), "MusicBattlePrep_07");
        EXPECT_EQ(rig.stop_alls, 1);
    }
}

TEST(GameScreen, RestartCountsAndStartsAFreshRunWithoutLeavingServicesPaused) {
    ScreenRig rig;
    rig.game->init(1024, 768, [](const Value&) {});
    const Table* first = rig.store().ephemeral.get();
    // An outcome left over from the run that is ending; a restart has to clear it, or the new run
    // would begin with it.
    rig.store().custom_game_outcome = Table::make();
    rig.game->restart();
    const Table* second = rig.store().ephemeral.get();
    rig.game->restart();
    EXPECT_TRUE(rig.store().restarted);
    EXPECT_EQ(rig.store().restart_count, 2);
    EXPECT_NE(first, second);
    EXPECT_NE(second, rig.store().ephemeral.get());
    EXPECT_TRUE(rig.store().custom_game_outcome.is_nil());
    EXPECT_EQ(rig.game_starts, 3);
    EXPECT_EQ(rig.gui.calls, (std::vector<std::string>{"init", "destroy", "init", "destroy", "init"}));
    // Held while the run is rebuilt, then released: saving goes on.
    EXPECT_EQ(rig.pause.changes, (std::vector<bool>{true, false, true, false}));
    // The last word on the pause service: a restart that held it and did not let go would leave it
    // paused for the run that follows.
    EXPECT_FALSE(rig.pause.paused);
    rig.game->update(1.0 / 60);
    EXPECT_EQ(rig.store().tick, 1);  // the new run ticks from its start
}

// The achievements keep a run's counters on these signals: each comes while
// the run still stands, and an ended run is not quit again.
TEST(GameScreen, ARestartAndLeavingAnUnfinishedRunAreSignalledBeforeTheRunGoes) {
    {
        ScreenRig rig;
        rig.game->init(1024, 768, [](const Value&) {});
        rig.game->restart();
        rig.game->destroy();
        // The second destroy adds no "quit", so leaving twice ends the run once. The rig's
        // destructor relies on this too.
        rig.game->destroy();
        EXPECT_EQ(rig.leaves, (std::vector<std::string>{"restart after init", "quit after init"}));
    }
    {
        ScreenRig rig;
        rig.game->init(1024, 768, [](const Value&) {});
        // With an outcome set the run counts as finished, so destroy leaves without the quit
        // signal.
        rig.store().game_outcome = Table::make_record({{"victory", true}});
        rig.game->destroy();
        EXPECT_TRUE(rig.leaves.empty());
    }
}

// The threshold is 1.5 * 1/60 = 0.025 seconds, and a frame is slow only above it. The fallback
// engages when the count of slow frames in a row exceeds 10, that is on the eleventh.
TEST(GameScreen, FallsBackToThirtyTicksAfterElevenSlowFrames) {
    const Value features = Table::make_record(
        {{"fps_fallback", 30}, {"fps_fallback_time_threshold_factor", 1.5}, {"fps_fallback_count_threshold", 10}});
    ScreenRig rig(with_features(features));
    rig.game->init(1024, 768, [](const Value&) {});
    for (int i = 0; i < 5; ++i) rig.game->update(0.026);
    rig.game->update(0.025);  // exactly the threshold is not slow: the count starts again
    EXPECT_EQ(rig.game->fps_fallback_frames_under(), 0);
    // Ten slow frames from zero are not yet enough. Had the five earlier ones still counted, the
    // total would be 15 and the fallback would already be on.
    for (int i = 0; i < 10; ++i) rig.game->update(0.026);
    EXPECT_FALSE(rig.game->forced_fps_value());
    rig.game->update(0.026);
    EXPECT_EQ(rig.game->forced_fps_value(), 30);
    EXPECT_DOUBLE_EQ(rig.store().tick_length, 1.0 / 30);
    // The animations must follow the new tick length as well as the store, or they would run at a
    // different speed from the simulation.
    EXPECT_EQ(rig.animation_tick_lengths.back(), 1.0 / 30);
    EXPECT_EQ(rig.game->fps_fallback_frames_under(), 0);
    // Engaged, it lasts until the stage restarts.
    for (int i = 0; i < 20; ++i) rig.game->update(0.05);
    EXPECT_EQ(rig.game->forced_fps_value(), 30);
    rig.game->restart();
    EXPECT_FALSE(rig.game->forced_fps_value());
    EXPECT_DOUBLE_EQ(rig.store().tick_length, 1.0 / 60);
}

// An update of 2/60 = 0.0333 seconds is above 1.5/60 = 0.025 and counts as slow. With a factor of
// 2 it equals the threshold, and equal is not slow.
TEST(GameScreen, DirectorsFirstDoubleTickUpdateCountsAsSlowBelowFactorTwo) {
    for (double factor : {1.5, 2.0}) {
        SCOPED_TRACE(factor);
        ScreenRig rig(with_features(Table::make_record({{"fps_fallback", 30},
                                                        {"fps_fallback_time_threshold_factor", factor},
                                                        {"fps_fallback_count_threshold", 10}})));
        rig.game->init(1024, 768, [](const Value&) {});
        rig.game->update(2.0 / 60);
        EXPECT_EQ(rig.game->fps_fallback_frames_under(), factor < 2 ? 1 : 0);
    }
}

TEST(GameScreen, ForcedRateRescalesTheTickSoTimeStaysContinuous) {
    ScreenRig rig;
    rig.game->init(1024, 768, [](const Value&) {});
    // Twelve ticks at 60 a second are 0.2 seconds of game time. At 30 a second the same time is 6
    // ticks, so the tick number is halved and tick_ts stays put.
    for (int i = 0; i < 12; ++i) rig.game->update(1.0 / 60);
    const double ts = rig.store().tick_ts;
    rig.game->force_fps(30);
    EXPECT_DOUBLE_EQ(rig.store().tick, 6);
    EXPECT_DOUBLE_EQ(rig.store().tick_ts, ts);
    rig.game->update(1.0 / 30);
    EXPECT_NEAR(rig.store().tick_ts, ts + 1.0 / 30, 1e-12);
    rig.game->force_fps(60);
    // One tick at the lower rate made it 7, and going back to 60 doubles that to 14. As 60 is the
    // normal drawing rate, no forced value remains.
    EXPECT_DOUBLE_EQ(rig.store().tick, 14);
    EXPECT_FALSE(rig.game->forced_fps_value());
    // A rate forced in one stage is gone at the start of the next.
    rig.game->force_fps(30);
    // The run is ended before its session is replaced, since new_stage overwrites the session the
    // screen points to.
    rig.game->destroy();
    rig.new_stage();
    rig.game->init(1024, 768, [](const Value&) {});
    EXPECT_FALSE(rig.game->forced_fps_value());
    EXPECT_DOUBLE_EQ(rig.store().tick_length, 1.0 / 60);
    EXPECT_EQ(rig.animation_tick_lengths.back(), 1.0 / 60);
}

// Frames on one atlas, so the batches show where each pass starts.
struct PassRig : ScreenRig {
    RecordingRenderer renderer{{2340, 1080}};
    explicit PassRig(const char* target = "desktop") : ScreenRig(on(target)) {}
    // Replaces the store's frames with one 16 by 16 sprite per z, at the stage's centre. Call it
    // after init, and draw without an update in between, as the tests here do. The values are
    // passed in ascending z, the order in which the passes take them.
    void frames_at(std::initializer_list<double> zs) {
        auto ss = std::make_shared<ImageDesc>();
        ss->atlas = "a";
        ss->quad = {0, 0, 16, 16};
        ss->size = {16, 16};
        store().render_frames.clear();
        for (double z : zs) {
            auto f = std::make_shared<RenderFrame>();
            f->ss = ss;
            f->z = z;
            f->pos = {512, 384};
            store().render_frames.push_back(f);
        }
    }
    // Keeps just the submitted batches. As the frames share one atlas, a new batch shows a new
    // pass rather than a change of texture.
    std::vector<RecordingRenderer::Op> submits() const {
        std::vector<RecordingRenderer::Op> out;
        for (const auto& op : renderer.ops) {
            if (op.kind == RecordingRenderer::Op::submit) out.push_back(op);
        }
        return out;
    }
    // Sprites per batch: a sprite is a quad of 4 vertices, so a batch of 8 vertices counts as 2.
    std::vector<std::size_t> sprites() const {
        std::vector<std::size_t> out;
        for (const auto& op : submits()) out.push_back(op.vertices / 4);
        return out;
    }
};

// The first case shows the borders: 1000 falls in the first pass, 1999 and 3000 in the second and
// 3899 in the third. A pass with nothing to draw submits no batch, so the other cases give fewer
// counts than there are passes.
TEST(GameScreen, PassesSplitByLayerAndEachPicksUpWhereTheLastStopped) {
    struct Case {
        const char* name;
        std::initializer_list<double> zs;
        std::vector<std::size_t> sprites;  // per batch, in pass order
    };
    const Case cases[] = {
        {"1999 in pass 2, 3899 in pass 3, 4000 not drawn", {1000, 1999, 3000, 3899, 4000}, {1, 2, 1}},
        {"nothing below 1999", {3000, 3100}, {2}},
        {"nothing in pass 2", {1000, 3900}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassRig rig;
        rig.game->init(1024, 768, [](const Value&) {});
        rig.frames_at(c.zs);
        rig.game->draw(rig.renderer);
        EXPECT_EQ(rig.sprites(), c.sprites);
        EXPECT_EQ(rig.gui.calls.back(), "draw");  // the GUI's layer comes last
    }
}

TEST(GameScreen, WorldOffsetAndZoomMoveOnlyTheCameraPasses) {
    PassRig rig("phone");
    rig.game->init(2340, 1080, [](const Value&) {});
    // One sprite in the first pass, which follows the camera, and one in the last, which does not.
    // The index 0 or 1 below tells them apart.
    rig.frames_at({1000, 3899});
    rig.game->draw(rig.renderer);
    const auto before = rig.submits();
    // The recorded operations pile up over draws, so they are cleared before each new one;
    // otherwise the two batches of the earlier draw would be counted again.
    rig.renderer.ops.clear();
    rig.store().world_offset = Vec2{7, -3};
    rig.game->draw(rig.renderer);
    const auto after = rig.submits();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(after.size(), 2u);
    // The sprite moves by exactly 7 and -3 although the scale is 1.40625, so the offset is added
    // in screen units and is not scaled.
    EXPECT_FLOAT_EQ(after[0].first_quad[0].x - before[0].first_quad[0].x, 7);
    EXPECT_FLOAT_EQ(after[0].first_quad[0].y - before[0].first_quad[0].y, -3);
    EXPECT_FLOAT_EQ(after[1].first_quad[0].x, before[1].first_quad[0].x);
    EXPECT_FLOAT_EQ(after[1].first_quad[0].y, before[1].first_quad[0].y);

    // Takes the offset away again, so that the zoom is the one thing that differs in the next
    // draw.
    rig.store().world_offset.reset();
    ScreenCamera* camera = rig.game->camera();
    ASSERT_TRUE(camera);
    camera->zoom = 2;
    rig.renderer.ops.clear();
    rig.game->draw(rig.renderer);
    const auto zoomed = rig.submits();
    ASSERT_EQ(zoomed.size(), 2u);
    const auto width = [](const RecordingRenderer::Op& op) { return op.first_quad[1].x - op.first_quad[0].x; };
    // 16 * 1.40625 * 2 = 45 under the doubled zoom, against 22.5 for the sprite in fixed space.
    EXPECT_FLOAT_EQ(width(zoomed[0]), 16 * 1.40625 * 2);
    EXPECT_FLOAT_EQ(width(zoomed[1]), 16 * 1.40625);
    // Fixed space: the reference stage centred, the camera ignored.
    EXPECT_FLOAT_EQ(zoomed[1].first_quad[0].x, 450 + 512 * 1.40625);
}

TEST(GameScreen, InputReachesTheGuiAndHandledKeysAreReported) {
    ScreenRig rig;
    rig.game->init(1024, 768, [](const Value&) {});
    // The GUI is asked but does not take the key, so the screen reports it as not consumed. With
    // takes_keys on, the same key is reported as consumed.
    EXPECT_FALSE(rig.game->keypressed_consumed("a", false));
    rig.gui.takes_keys = true;
    EXPECT_TRUE(rig.game->keypressed_consumed("a", false));
    EXPECT_FALSE(rig.store().paused);  // no debug keys in a release build
    rig.game->mousepressed(1, 2, 1, false);
    rig.game->wheelmoved(0, 1);
    rig.game->gamepadpressed(1, "a");
    EXPECT_EQ(rig.gui.keys, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(rig.gui.calls, (std::vector<std::string>{"init", "mousepressed", "wheelmoved", "gamepadpressed"}));
}

TEST(GameScreen, DebugKeysComeBeforeTheGui) {
    ScreenRig rig(debug_build());
    rig.game->init(1024, 768, [](const Value&) {});
    EXPECT_TRUE(rig.game->keypressed_consumed("a", false));
    // "a" toggles the pause in a debug build and is used up there, so the GUI does not see it.
    EXPECT_TRUE(rig.store().paused);
    EXPECT_TRUE(rig.gui.keys.empty());
    // With the pages panel off the enemy keys are the GUI's.
    EXPECT_FALSE(rig.game->keypressed_consumed("q", false));
    // Opens the pages panel and is itself taken by the debug keys: the GUI's list below holds "q"
    // from before and "i" from after, but no "`".
    rig.game->keypressed_consumed("`", false);
    EXPECT_TRUE(rig.game->keypressed_consumed("q", false));
    EXPECT_FALSE(rig.game->keypressed_consumed("i", false));  // eighth key, page of seven
    EXPECT_EQ(rig.gui.keys, (std::vector<std::string>{"q", "i"}));
    // "/" turns the debug keys off and still reaches the GUI.
    EXPECT_FALSE(rig.game->keypressed_consumed("/", false));
    EXPECT_FALSE(rig.game->keypressed_consumed("a", false));
    // Still paused because this "a" went to the GUI; had the debug keys handled it, the pause
    // would have been toggled off.
    EXPECT_TRUE(rig.store().paused);
    EXPECT_EQ(rig.gui.keys.back(), "a");
}

TEST(GameScreen, DebugLivesTimeAndPathKeys) {
    struct Press {
        std::vector<std::string> keys;  // "shift+x" holds shift for x
        double lives_before;
        double lives_after;
        bool outcome_empty_table;
    };
    const Press lives[] = {
        {{"shift+l"}, 150, 20, false},
        {{"shift+l"}, 1, 0, false},
        {{"l"}, 50, 150, false},
        {{"l"}, 150, 1000, true},  // 250, past 200: the defeat check stops
    };
    for (const Press& p : lives) {
        SCOPED_TRACE(p.keys.front() + " at " + std::to_string(p.lives_before));
        ScreenRig rig(debug_build());
        rig.game->init(1024, 768, [](const Value&) {});
        rig.store().lives = p.lives_before;
        // Starts with no outcome, so a table found afterwards can only have come from the key
        // press.
        rig.store().game_outcome = Value();
        for (const std::string& k : p.keys) {
            // The prefix "shift+" is 6 characters long, so substr(6) is the key itself. Shift is
            // released again, or it would still be held for the next key.
            if (k.starts_with("shift+")) {
                rig.game->keypressed_consumed("lshift", false);
                rig.game->keypressed_consumed(k.substr(6), false);
                rig.game->keyreleased("lshift");
            } else {
                rig.game->keypressed_consumed(k, false);
            }
        }
        EXPECT_EQ(rig.store().lives, p.lives_after);
        const Table* outcome = rig.store().game_outcome.if_table();
        EXPECT_EQ(outcome != nullptr, p.outcome_empty_table);
        // The table has to be there but empty: it stands for an outcome without naming a victory
        // or a defeat.
        if (outcome) {
            EXPECT_TRUE(outcome->empty());
        }
    }

    ScreenRig rig(debug_build());
    rig.game->init(1024, 768, [](const Value&) {});
    // Each press doubles the multiplier: 2, 4, 8, 16, 32. The sixth gives 64 and the seventh
    // leaves it there, so 64 is the upper limit.
    for (int i = 0; i < 5; ++i) rig.game->keypressed_consumed("z", false);
    EXPECT_EQ(rig.game->debug_state().time_mult, 32);
    rig.game->keypressed_consumed("z", false);
    rig.game->keypressed_consumed("z", false);
    EXPECT_EQ(rig.game->debug_state().time_mult, 64);
    // The fixture level has two paths, which the next lines need: "j" goes from 1 to 2 and then
    // wraps round to 1.
    ASSERT_EQ(rig.store().services.path_db->path_count(), 2);
    rig.game->keypressed_consumed("j", false);
    EXPECT_EQ(rig.game->debug_state().active_pi, 2);
    rig.game->keypressed_consumed("j", false);
    EXPECT_EQ(rig.game->debug_state().active_pi, 1);
    // The set-up at restart puts the switches back.
    rig.game->restart();
    EXPECT_EQ(rig.game->debug_state().time_mult, 1);
}

TEST(GameScreen, DebugTimeMultiplierRunsSeveralUpdatesOrAShorterOne) {
    ScreenRig rig(debug_build());
    rig.game->init(1024, 768, [](const Value&) {});
    rig.game->keypressed_consumed("z", false);
    rig.game->update(1.0 / 60);
    // At a multiplier of 2, a single update of one tick's length advances the simulation two
    // ticks.
    EXPECT_EQ(rig.store().tick, 2);
    rig.game->keypressed_consumed("lshift", false);
    rig.game->keypressed_consumed("z", false);
    // Two presses with shift held halve it twice: 2 to 1, then 1 to 0.5. At 0.5 an update brings
    // half a tick, so it takes two of them to get from tick 2 to tick 3.
    rig.game->keypressed_consumed("z", false);
    rig.game->keyreleased("lshift");
    EXPECT_EQ(rig.game->debug_state().time_mult, 0.5);
    rig.game->update(1.0 / 60);
    rig.game->update(1.0 / 60);
    EXPECT_EQ(rig.store().tick, 3);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// The same sheet is given to both builds; a release build ignores it and the name stays empty.
TEST(GameScreen, DeveloperWaveSheetReplacesTheStagesWavesOnlyInDebugBuilds) {
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        ScreenOptions o;
        o.debug = debug;
        o.wave_sheet = "sheet text";
        ScreenRig rig(o);
        rig.game->init(1024, 768, [](const Value&) {});
        EXPECT_EQ(rig.store().current_wave_ss_name, debug ? "manual" : "");
        // Cleared by hand, so the name read after the restart is one that the restart itself wrote
        // and not one left from init.
        rig.store().current_wave_ss_name.clear();
        rig.game->restart();
        EXPECT_EQ(rig.store().current_wave_ss_name, debug ? "manual" : "");
    }
}

TEST(GameScreen, OverlaysDrawOnlyInDebugBuilds) {
    for (const char* key : {"c", "b"}) {  // centres and click rectangles; the selected unit's ranges
        for (bool debug : {false, true}) {
            SCOPED_TRACE(std::string(key) + (debug ? " debug" : " release"));
            ScreenOptions o;
            o.debug = debug;
            ScreenRig rig(o);
            RecordingRenderer renderer;
            rig.game->init(1024, 768, [](const Value&) {});
            EntityPtr unit = rig.db.create_entity("enemy");
            unit->melee = Ref<Melee>::make();
            // Gives the unit a range, so that the overlay on "b" has something to draw for the
            // selected unit.
            unit->melee->range = 50;
            rig.game->simulation().queue_insert_entity(unit);
            rig.gui.selected = unit;
            // Brings the queued unit into the store before the overlays look for it.
            rig.game->update(1.0 / 60);
            rig.game->keypressed_consumed(key, false);
            rig.game->draw(renderer);
            // Without a debug build the key falls through to the GUI and no polygon is drawn, even
            // though the same unit is there and selected.
            EXPECT_EQ(renderer.stats().polygons > 0, debug);
        }
    }
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// Counts the entities in the store itself. One that is still queued for insertion is not included
// until an update has taken it in.
std::size_t count_template(const Store& s, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(
        s.entities.begin(), s.entities.end(), [&](const auto& kv) { return kv.second->template_name.view() == name; }));
}

TEST(GameScreen, AutoSendListsAnEnemyKeyAndSendsItOnceTheIntervalHasPassed) {
    ScreenRig rig(debug_build());
    rig.game->init(1024, 768, [](const Value&) {});
    rig.game->keypressed_consumed("`", false);  // the pages panel
    rig.game->keypressed_consumed("=", false);  // auto-send on
    EXPECT_TRUE(rig.game->keypressed_consumed("q", false));
    // Proves that the key put the template on the list instead of sending an enemy: a sent one
    // would be in the store after this update.
    rig.game->update(1.0 / 60);
    EXPECT_EQ(count_template(rig.store(), "enemy"), 0u);  // listed, not sent
    EXPECT_EQ(rig.game->debug_state().auto_send_list.count("enemy"), 1u);
    while (rig.store().tick_ts <= 5) rig.game->update(1.0 / 60);
    // One more tick after the interval has passed, which gives the enemy that was sent time to be
    // taken into the store.
    rig.game->update(1.0 / 60);
    EXPECT_EQ(count_template(rig.store(), "enemy"), 1u);
    // Sixty updates are one second, well short of the next interval, so the count has to stay at
    // 1.
    for (int i = 0; i < 60; ++i) rig.game->update(1.0 / 60);
    EXPECT_EQ(count_template(rig.store(), "enemy"), 1u);  // the next one after another interval
    rig.game->keypressed_consumed("q", false);            // a listed template comes off the list
    EXPECT_TRUE(rig.game->debug_state().auto_send_list.empty());
}

// Four combinations on a unit with 40 of 100 hp. The plain key queues 40, all it has; shift queues
// 35; shift and ctrl queue 40 of the eating type; ctrl alone queues nothing and sets hp to the
// maximum of 100.
TEST(GameScreen, DamageKeyHurtsKillsOrHealsTheSelectedUnit) {
    struct Case {
        bool shift, ctrl;
        double queued_value;  // -1: nothing queued
        std::uint32_t type;
        double hp_after;
    };
    const Case cases[] = {{false, false, 40, DAMAGE_TRUE, 40},
                          {true, false, 35, DAMAGE_TRUE, 40},
                          {true, true, 40, DAMAGE_EAT, 40},
                          {false, true, -1, 0, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift * 2 + c.ctrl);
        ScreenRig rig(debug_build());
        rig.game->init(1024, 768, [](const Value&) {});
        EntityPtr unit = rig.db.create_entity("enemy");
        unit->health->hp_max = 100;
        unit->health->hp = 40;
        // Being selected is enough: the key takes its target from the GUI, so the unit need not be
        // inserted into the simulation.
        rig.gui.selected = unit;
        if (c.shift) rig.game->keypressed_consumed("lshift", false);
        if (c.ctrl) rig.game->keypressed_consumed("rctrl", false);
        EXPECT_TRUE(rig.game->keypressed_consumed("d", false));
        if (c.queued_value < 0) {
            EXPECT_TRUE(rig.store().damage_queue.empty());
        } else {
            ASSERT_EQ(rig.store().damage_queue.size(), 1u);
            const Damage& d = *rig.store().damage_queue[0]->damage;
            EXPECT_EQ(d.value, c.queued_value);
            EXPECT_EQ(d.damage_type, c.type);
            EXPECT_EQ(d.target_id, unit->id);
        }
        // No update runs, so the damage is still waiting in the queue and hp remains 40. Healing
        // does not pass through the queue and shows at once.
        EXPECT_EQ(unit->health->hp, c.hp_after);
    }
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

// Draws into canvases (target changes to a canvas) and shows them (submits
// with a canvas bound), so an overlay's cache can be watched.
struct OverlayRig : ScreenRig {
    RecordingRenderer renderer;
    // Calls init right away, unlike the base rig. What init reads must therefore come in through
    // the options; later changes to the store affect only what is read after init.
    explicit OverlayRig(ScreenOptions o = debug_build()) : ScreenRig(std::move(o)) {
        game->init(1024, 768, [](const Value&) {});
    }
    // Shift is pressed and released around the key, so the next press starts without it.
    void press(std::string_view key, bool shift = false) {
        if (shift) game->keypressed_consumed("lshift", false);
        game->keypressed_consumed(key, false);
        if (shift) game->keyreleased("lshift");
    }
    // Canvases drawn into, counted over the draws since the last call.
    std::size_t canvas_fills() {
        std::size_t n = 0;
        for (const auto& op : renderer.ops) n += op.kind == RecordingRenderer::Op::target && op.texture != 0;
        renderer.ops.clear();
        return n;
    }
};

// The grid's own key has to be pressed twice to see it drawn afresh, since the first press
// switches it off. For the paths, choosing another path with "j" is enough. The path overlays keep
// two canvases, the grid one.
TEST(GameScreen, OverlayCanvasesAreFilledOnceAndRedrawnOnlyAfterTheirKey) {
    struct Case {
        const char* name;
        std::vector<std::string> on;      // keys that switch the overlay on
        std::vector<std::string> change;  // keys after which it is drawn afresh
        std::size_t canvases;
    };
    const Case cases[] = {
        {"grid", {"g"}, {"g", "g"}, 1},
        {"paths and their flags", {"h"}, {"j"}, 2},
        {"paths in mode 2", {"h", "h"}, {"j"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRig rig;
        // Taken before an overlay has been drawn, so that later counts show the canvases alone.
        const std::size_t before = rig.renderer.live_textures();
        for (const std::string& k : c.on) rig.press(k);
        rig.game->draw(rig.renderer);
        EXPECT_EQ(rig.canvas_fills(), c.canvases);
        EXPECT_EQ(rig.game->debug_canvas_count(), c.canvases);
        rig.game->draw(rig.renderer);
        rig.game->draw(rig.renderer);
        EXPECT_EQ(rig.canvas_fills(), 0u) << "a kept canvas is only shown";
        for (const std::string& k : c.change) rig.press(k);
        rig.game->draw(rig.renderer);
        EXPECT_EQ(rig.canvas_fills(), c.canvases);
        // The dropped canvases must be given back when new ones are made; otherwise the count
        // would grow by c.canvases with each key press.
        EXPECT_EQ(rig.renderer.live_textures(), before + c.canvases) << "the dropped canvases are freed";
        // Switched off, the canvases go.
        rig.game->restart();
        // The restart resets the switches, and the draw after it is what the test relies on to
        // release the canvases.
        rig.game->draw(rig.renderer);
        EXPECT_EQ(rig.game->debug_canvas_count(), 0u);
        EXPECT_EQ(rig.renderer.live_textures(), before);
    }
}

TEST(GameScreen, GridOverlayShowsItsCanvasAfterTheFirstPassAtAlphaHundred) {
    OverlayRig rig;
    rig.press("g");
    const PixelRect letterbox{10, 0, 1004, 768};
    // A clip that differs from the whole window, so that a draw which reset the clip instead of
    // restoring it would be noticed.
    rig.renderer.set_scissor(letterbox);
    rig.game->draw(rig.renderer);
    EXPECT_EQ(rig.renderer.scissor(), letterbox) << "filling a canvas keeps the director's clip";
    // The first draw both filled and showed the canvas. Only the second, which merely shows it, is
    // examined.
    rig.renderer.ops.clear();
    rig.game->draw(rig.renderer);
    std::vector<RecordingRenderer::Op> shown;
    for (const auto& op : rig.renderer.ops) {
        // Texture 0 means a batch without an image, so what remains here is the canvas being
        // shown.
        if (op.kind == RecordingRenderer::Op::submit && op.texture != 0) shown.push_back(op);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first_quad[0].a, 100);
    // The canvas's corner is the reference point (-256, -128) in the camera's view.
    const ViewTransform v = rig.game->camera_view();
    EXPECT_NEAR(shown[0].first_quad[0].x, v.origin.x - 256 * v.scale, 1e-3);
}

TEST(GameScreen, BulletTrailsGatherOnACanvasWhileTheirSwitchIsOn) {
    OverlayRig rig;
    EntityPtr shot = rig.db.create_entity("enemy");
    shot->bullet = Ref<Bullet>::make();
    shot->bullet->from = Vec2{100, 100};
    // Gives the trail two separate ends, 200 apart on a level line.
    shot->bullet->to = Vec2{300, 100};
    rig.game->simulation().queue_insert_entity(shot);
    rig.game->update(1.0 / 60);
    rig.press("c", true);
    rig.game->draw(rig.renderer);
    rig.game->draw(rig.renderer);
    // Two fills but one canvas: unlike the grid, the trails are drawn into it again on each frame
    // and earlier ones are kept.
    EXPECT_EQ(rig.canvas_fills(), 2u) << "every frame adds to the same canvas";
    EXPECT_EQ(rig.game->debug_canvas_count(), 1u);
    rig.press("c", true);
    rig.game->draw(rig.renderer);
    EXPECT_EQ(rig.game->debug_canvas_count(), 0u);
    EXPECT_EQ(rig.canvas_fills(), 0u);
}

// The mesh is indexed by holder id, and each entry lists that holder's neighbours by direction.
// Holder 1 at x = 100 names 2 in the first place, to its right; holder 2 at x = 300 names 1 in the
// third, with nil for directions that have none. Ids match whether written as text or as numbers,
// and an id without a holder gives no arrow.
TEST(GameScreen, NavMeshOverlayDrawsAnArrowPerNeighbourItNames) {
    struct Case {
        const char* name;
        Value mesh;
        std::size_t arrows;
    };
    const Case cases[] = {
        {"1 -> 2 to the right", Table::make({Table::make({"2"})}), 1},
        {"both ways, by number", Table::make({Table::make({2}), Table::make({Value(), Value(), 1})}), 2},
        {"a neighbour no holder has", Table::make({Table::make({"9"})}), 0},
        {"no mesh", Value(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayRig rig;
        rig.store().level->nav_mesh = c.mesh;
        for (const char* id : {"1", "2"}) {
            EntityPtr h = rig.db.create_entity("enemy");
            h->ui = Ref<Ui>::make();
            h->ui->nav_mesh_id = id;
            h->pos->x = id[0] == '1' ? 100 : 300;
            rig.game->simulation().queue_insert_entity(h);
        }
        rig.game->update(1.0 / 60);
        rig.game->draw(rig.renderer);
        // The polygons drawn without the overlay; taking them off leaves the arrows alone. The
        // statistics are reset so that the second draw is not added to the first.
        const std::size_t plain = rig.renderer.stats().polygons;
        rig.renderer.reset_stats();
        rig.press("n", true);
        rig.game->draw(rig.renderer);
        EXPECT_EQ(rig.renderer.stats().polygons - plain, 3 * c.arrows);  // a shaft and two barbs each
    }
}

TEST(GameScreen, ShiftVFillsTheBagInTheGuiAndTheSlot) {
    OverlayRig rig;
    TablePtr slot = rig.slots.load_slot();
    // Makes "owned_item" one that the slot already keeps under its items, while "bag_item" is
    // unknown there. That difference decides where each one is written.
    slot->set(Key("items"), Table::make_record({{"status", Table::make_record({{"owned_item", 2}})}}));
    rig.gui.bag_items = {"owned_item", "bag_item"};
    const int saves = rig.slots.saves;
    rig.press("v", true);
    EXPECT_EQ(rig.gui.bag_qty, 9999);
    // The known item is raised from 2 to 999 where it stands and is not put in the bag as well.
    // The other goes into the bag with the full 9999.
    EXPECT_EQ(slot->get("items").as_table()->get("status").as_table()->get("owned_item").as_number(), 999);
    EXPECT_EQ(slot->get("bag").as_table()->get("bag_item").as_number(), 9999);
    EXPECT_TRUE(slot->get("bag").as_table()->get("owned_item").is_nil());
    // Both changes are written with a single save.
    EXPECT_EQ(rig.slots.saves, saves + 1);
}

TEST(GameScreen, GuiReloadStartsAFreshGuiWithTheLocaleAgainAndTheHero) {
    // Declared before the rig because the rig's destructor still calls destroy on the screen,
    // which by then uses this GUI.
    RecordingGui fresh;
    int locale_sets = 0;
    std::vector<std::string> dropped;
    ScreenOptions o = debug_build();
    o.adjust = [&](GameScreenSetup& s) {
        s.reload_locale = [&] { ++locale_sets; };
        s.drop_gui_module = [&](const std::string& m) { dropped.push_back(m); };
        s.load_gui = [&]() -> InGameGui* { return &fresh; };
    };
    OverlayRig rig(o);
    // The list is asked of the old GUI, and its modules are dropped so that the new GUI is loaded
    // from fresh ones.
    rig.gui.modules = {"gui_views", "gui_popups"};
    rig.store().main_hero = rig.db.create_entity("enemy");
    rig.game->reload_gui();
    // The old GUI is taken down and gets nothing more; the key pressed below reaches only the new
    // one.
    EXPECT_EQ(rig.gui.calls.back(), "destroy");
    EXPECT_EQ(locale_sets, 1);
    EXPECT_EQ(dropped, (std::vector<std::string>{"gui_views", "gui_popups"}));
    EXPECT_EQ(fresh.calls, std::vector<std::string>{"init"});
    EXPECT_EQ(fresh.heroes, std::vector<EntityId>{rig.store().main_hero->id});
    rig.game->keypressed_consumed("k", false);
    EXPECT_EQ(fresh.keys, std::vector<std::string>{"k"});
    EXPECT_TRUE(rig.gui.keys.empty());
    // The screen must now end the GUI it was given by the reload, not the one from its set-up.
    rig.game->destroy();
    EXPECT_EQ(fresh.calls.back(), "destroy");
}

// The pick comes from waves_index[7][mode].default and is then looked up by name among the waves.
// "sheet_b" is found and gives "remote sheet"; "sheet_x" has no entry, so the stage keeps its own
// waves. The developer's sheet is preferred when both are present.
TEST(GameScreen, RemoteBalanceNamesTheWaveSheetAtInitOnly) {
    struct Case {
        const char* name;
        Value pick;           // waves_index[7][mode].default
        Value manual;         // the developer's own sheet
        std::string at_init;  // current_wave_ss_name after init
        std::string at_restart;
    };
    const Case cases[] = {
        {"a sheet of waves", "sheet_b", Value(), "sheet_b", ""},
        {"no such sheet", "sheet_x", Value(), "", ""},
        {"the manual sheet wins", "sheet_b", "manual text", "manual", "manual"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TablePtr mode = Table::make();
        mode->set(Key("default"), c.pick);
        TablePtr level = Table::make();
        level->set(Key(GAME_MODE_CAMPAIGN), mode);
        TablePtr index = Table::make();
        index->set(Key(7), level);
        const Value data =
            Table::make_record({{"waves_index", index}, {"waves", Table::make_record({{"sheet_b", "remote sheet"}})}});
        ScreenOptions o = debug_build();
        o.wave_sheet = c.manual;
        // Passed in through the options because this rig calls init in its constructor; setting it
        // afterwards would be too late.
        o.adjust = [&](GameScreenSetup& s) { s.remote_balance = [data] { return data; }; };
        OverlayRig rig(o);
        EXPECT_EQ(rig.store().current_wave_ss_name, c.at_init);
        if (c.at_init == "sheet_b") {
            EXPECT_EQ(rig.store().current_wave_ss_data.as_string(), "remote sheet");
            const auto warnings = rig.capture->texts(LogLevel::warning);
            EXPECT_NE(std::find(warnings.begin(), warnings.end(), "REMOTE BALANCE: setting wave to sheet_b"),
                      warnings.end());
        }
        // Emptied so that the restart has to show what it sets: the remote pick is not applied
        // again, while the manual sheet is.
        rig.store().current_wave_ss_name.clear();
        rig.game->restart();
        EXPECT_EQ(rig.store().current_wave_ss_name, c.at_restart);
    }
}

// The order for a key is debug keys, then the test case's own handler, then the GUI. "k" is taken
// by the handler, "9" is asked and passed on, and "a" pauses the game before the handler is asked.
TEST(GameScreen, TestCaseStagesMayTakeKeysBeforeTheGui) {
    for (bool test_case : {false, true}) {
        SCOPED_TRACE(test_case);
        std::vector<std::string> asked;
        ScreenOptions o = debug_build();
        o.adjust = [&](GameScreenSetup& s) {
            s.test_case_keypressed = [&](Store&, std::string_view key, bool) {
                asked.emplace_back(key);
                return key == "k";
            };
        };
        OverlayRig rig(o);
        // Set after init, so the flag is read when the key comes. On other stages the handler is
        // not called, even though it is installed.
        rig.store().level->test_case = test_case;
        EXPECT_EQ(rig.game->keypressed_consumed("k", false), test_case);
        EXPECT_FALSE(rig.game->keypressed_consumed("9", false));
        EXPECT_TRUE(rig.game->keypressed_consumed("a", false));  // a debug key is not asked
        const std::vector<std::string> asked_keys = test_case ? std::vector<std::string>{"k", "9"}
                                                              : std::vector<std::string>{};
        const std::vector<std::string> gui_keys = test_case ? std::vector<std::string>{"9"}
                                                            : std::vector<std::string>{"k", "9"};
        EXPECT_EQ(asked, asked_keys);
        EXPECT_EQ(rig.gui.keys, gui_keys);
    }
}

}  // namespace
}  // namespace zq

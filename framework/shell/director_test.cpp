#include "framework/shell/director.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "framework/shell/director_test_rig.hpp"
#include "framework/ui/zui_db.hpp"

namespace zq {
namespace {

TablePtr params_of(std::initializer_list<std::pair<std::string_view, Value>> fields) {
    return Table::make_record(fields);
}

TEST(DirectorStart, LaunchCountIsCountedAndSavedBeforeTheServicesStart) {
    DirectorRig rig;
    rig.start();
    EXPECT_EQ(rig.persistence.global->get("launch_count"), Value(1));
    // The order matters as much as the count: the new number has to be saved before the first
    // service starts.
    EXPECT_LT(rig.at("save global launch_count=1"), rig.at("services essential"));
    // The flag is true for the essential services and false for the rest, so with consent both
    // groups start, essential ones first.
    EXPECT_EQ(rig.services.inits, (std::vector<bool>{true, false}));
    DirectorRig again;
    // Sharing the first rig's global record stands for a second launch with the same saved data,
    // so the count goes from 1 to 2.
    again.persistence.global = rig.persistence.global;
    again.consent.consent = false;
    again.start();
    EXPECT_EQ(again.persistence.global->get("launch_count"), Value(2));
    // Without consent only the essential services start.
    EXPECT_EQ(again.services.inits, (std::vector<bool>{true}));
}

TEST(DirectorStart, StartParametersChooseTheFirstItem) {
    struct Case {
        TablePtr params;
        const char* item;
        Value level_idx, mode, difficulty;
    };
    // Numbers arrive as text and must come out as numbers. A level alone gets campaign mode and
    // normal difficulty. In the last case the screen wins over the level, so no level fields reach
    // the map's args.
    const Case cases[] = {
        {Table::make(), "splash", {}, {}, {}},
        {params_of({{"level", "3"}}), "game", 3, GAME_MODE_CAMPAIGN, DIFFICULTY_NORMAL},
        {params_of({{"level", "5"}, {"mode", "2"}, {"diff", "3"}}), "game", 5, 2, 3},
        {params_of({{"screen", "map"}, {"level", "2"}, {"custom", "7"}}), "map", {}, {}, {}},
    };
    for (const Case& c : cases) {
        DirectorRig rig;
        Director& d = rig.start(c.params);
        ASSERT_TRUE(d.next_item_name());
        EXPECT_EQ(*d.next_item_name(), c.item);
        const Table& args = *d.next_item_args().as_table();
        EXPECT_EQ(args.get("level_idx"), c.level_idx);
        EXPECT_EQ(args.get("level_mode"), c.mode);
        EXPECT_EQ(args.get("level_difficulty"), c.difficulty);
        // Naming a level or a screen skips the slot choice, so slot 1 is created and made active.
        // A plain start leaves the slot open.
        const bool named = c.params->has("level") || c.params->has("screen");
        EXPECT_EQ(rig.persistence.active_slot, named ? std::optional<int>(1) : std::nullopt);
        EXPECT_EQ(rig.persistence.created, named ? std::vector<int>{1} : std::vector<int>{});
    }
}

// The challenge is looked up by id in the remote records, and its own game_mode and difficulty
// fields describe the stage. The slot parameter replaces the default slot 1.
TEST(DirectorStart, ChallengeComesFromTheRemoteRecordsElseTheProgramQuits) {
    TablePtr record = Table::make_record({{"id", "c7"}, {"level_idx", 4}, {"game_mode", 3}, {"difficulty", 1}});
    DirectorRig found;
    found.remote.values->set("challenges", Table::make({Value(record)}));
    Director& d = found.start(params_of({{"challenge", "c7"}, {"slot", "2"}}));
    EXPECT_EQ(*d.next_item_name(), "game");
    EXPECT_TRUE(same(d.next_item_args().as_table()->get("level_challenge"), Value(record)));
    EXPECT_EQ(d.next_item_args().as_table()->get("level_mode"), Value(3));
    EXPECT_EQ(found.persistence.active_slot, std::optional<int>(2));

    // With no challenge records at all, both errors are logged, quit is asked for and no item is
    // left to go to.
    DirectorRig undefined;
    Director& u = undefined.start(params_of({{"challenge", "c7"}}));
    EXPECT_TRUE(undefined.logged(LogLevel::error, "challenges are not defined"));
    EXPECT_TRUE(undefined.logged(LogLevel::error, "could not find challenge definition for c7"));
    EXPECT_TRUE(undefined.system.quit_asked);
    EXPECT_FALSE(u.next_item_name());
}

// Without the debug build, asking for a developer screen acts like a plain start and leads to
// splash.
TEST(DirectorStart, DeveloperScreensOpenOnlyInADebugBuild) {
    for (bool debug : {false, true}) {
        DirectorRig rig(debug);
        Director& d = rig.start(params_of({{"screen", "tester"}}));
        EXPECT_EQ(*d.next_item_name(), debug ? "tester" : "splash");
    }
}

TEST(DirectorStart, LocaleSetsTheWindowTitleOnlyWhenNamed) {
    DirectorRig plain;
    plain.start();
    EXPECT_EQ(plain.window.title, "");
    DirectorRig named;
    // The title text is set in this rig alone, so the expected window title can come from nowhere
    // but the locale's texts.
    named.locale.texts["GAME_TITLE_ZQ6"] = "Le jeu";
    named.start(params_of({{"locale", "fr"}}));
    EXPECT_EQ(named.locale.locale_code, "fr");
    EXPECT_EQ(named.window.title, "Le jeu");
}

// An unknown name gets through start and is replaced when the next frame tries to queue it, so
// each error is checked after a frame.
TEST(DirectorItems, UnknownItemNamesGoToTheFlowsDefault) {
    DirectorRig rig;
    Director& d = rig.start(params_of({{"screen", "no_such_screen"}}));
    rig.frame();
    EXPECT_TRUE(rig.logged(LogLevel::error, "unknown item no_such_screen: going to splash"));
    ASSERT_TRUE(d.queued_item());
    EXPECT_EQ(d.queued_item()->item_name, "splash");
    ASSERT_TRUE(rig.run_until_shown("splash"));
    // From an outcome: where the flow would have gone from the ended item.
    DirectorItem* splash = d.active_item().get();
    // The default depends on where the flow stands: the same kind of mistake led to splash at the
    // start, but leads to slots after splash has ended.
    d.item_done_callback(splash, "splash", Value(Table::make_record({{"next_item_name", "nowhere"}})));
    rig.frame();
    EXPECT_TRUE(rig.logged(LogLevel::error, "unknown item nowhere: going to slots"));
    EXPECT_TRUE(rig.run_until_shown("slots"));
}

// One outcome given to the splash screen and its expected effects. An empty next means that no
// item may follow, and consents is the number of times consent must have been recorded.
struct OutcomeCase {
    const char* what;
    TablePtr outcome;
    std::optional<std::string> next;
    bool quits = false;
    std::size_t consents = 0;
};

TEST(DirectorItems, OutcomesDecideWhatFollows) {
    const OutcomeCase cases[] = {
        {"quit beats next", Table::make_record({{"quit", true}, {"next_item_name", "map"}}), std::nullopt, true},
        {"next keeps acceptance",
         Table::make_record({{"next_item_name", "map"}, {"privacy_policy_accepted", true}, {"birth_month", 3},
                             {"birth_year", 1990}}),
         "map", false, 1},
        {"no outcome follows the flow", nullptr, "slots"},
        {"acceptance alone follows the flow",
         Table::make_record({{"privacy_policy_accepted", true}, {"birth_month", 3}, {"birth_year", 1990}}), "slots",
         false, 1},
    };
    for (const OutcomeCase& c : cases) {
        DirectorRig rig;
        Director& d = rig.start();
        ASSERT_TRUE(rig.run_until_shown("splash")) << c.what;
        // Forgets the services started at launch, so the check below sees just those started by
        // the acceptance.
        rig.services.inits.clear();
        // A case without a table passes a null Value, which is how an item ends without saying
        // what follows.
        d.item_done_callback(d.active_item().get(), "splash", c.outcome ? Value(c.outcome) : Value());
        EXPECT_EQ(d.next_item_name(), c.next) << c.what;
        EXPECT_EQ(rig.system.quit_asked, c.quits) << c.what;
        ASSERT_EQ(rig.consent.given.size(), c.consents) << c.what;
        if (c.consents) {
            EXPECT_EQ(rig.consent.given[0], (std::pair<double, double>{3, 1990}));
            // Accepting the policy starts the services outside the essential group, which are the
            // ones marked false; the essential ones are not started a second time.
            EXPECT_EQ(rig.services.inits, std::vector<bool>{false}) << c.what;
        }
    }
}

// The simple acceptance is a flag saved in the global record. It does not name a next item, so the
// flow decides, and with consent still to be asked for it picks consent where it would otherwise
// pick slots.
TEST(DirectorItems, SimpleAcceptanceIsSavedAndSplashFollowsTheConsentState) {
    DirectorRig rig;
    rig.consent.ask = true;
    Director& d = rig.start();
    ASSERT_TRUE(rig.run_until_shown("splash"));
    d.item_done_callback(d.active_item().get(), "splash",
                         Value(Table::make_record({{"simple_privacy_policy_accepted", true}})));
    EXPECT_EQ(rig.persistence.global->get("simple_privacy_policy_accepted"), Value(true));
    EXPECT_EQ(*d.next_item_name(), "consent");
}

TEST(DirectorItems, TheDoneGuardIsTheCallingItemsOwn) {
    DirectorRig rig;
    Director& d = rig.start();
    ASSERT_TRUE(rig.run_until_shown("splash"));
    // Held by shared pointer, so the item and its raw address stay valid for the second call,
    // whatever the Director does with it in between.
    std::shared_ptr<DirectorItem> splash = d.active_item();
    d.item_done_callback(splash.get(), "splash", Value());
    EXPECT_EQ(*d.next_item_name(), "slots");
    // A second call from the same item only logs.
    rig.frame();
    d.item_done_callback(splash.get(), "splash", Value(Table::make_record({{"next_item_name", "map"}})));
    EXPECT_TRUE(rig.logged(LogLevel::error, "Done callback already called... Ignoring!"));
    // The frame has already turned the name slots into a queued item, so an empty name here proves
    // that the second outcome was dropped and map was not taken.
    EXPECT_FALSE(d.next_item_name());
    // The queued slots screen ending while splash is still active is not
    // blocked by the splash's flag.
    ASSERT_TRUE(d.queued_item());
    std::shared_ptr<DirectorItem> slots = d.queued_item();
    // Each item has its own done flag, so an outcome from slots counts even before slots becomes
    // active. A single flag in the Director would lose it.
    d.item_done_callback(slots.get(), "slots", Value(Table::make_record({{"next_item_name", "map"}})));
    EXPECT_EQ(d.next_item_name(), std::optional<std::string>("map"));
}

TEST(DirectorItems, PreventLoadingSkipsTheCoverOnce) {
    DirectorRig rig;
    Director& d = rig.start();
    ASSERT_TRUE(rig.run_until_shown("splash"));
    // The outcome names no next item, so the flow still chooses slots; the flag changes the way
    // there and not the destination.
    d.item_done_callback(d.active_item().get(), "splash", Value(Table::make_record({{"prevent_loading", true}})));
    rig.frame();
    EXPECT_EQ(d.active_item()->item_name, "splash");
    EXPECT_FALSE(rig.journaled("cover closing"));
    // The flag is used up by this one change. Were it to stay set, the move from slots to map
    // below would skip the cover too.
    EXPECT_FALSE(d.next_item_prevent_loading());
    ASSERT_TRUE(rig.run_until_shown("slots"));
    d.item_done_callback(d.active_item().get(), "slots", Value(Table::make_record({{"next_item_name", "map"}})));
    rig.frame();
    EXPECT_TRUE(d.active_item()->is_transition());
}

// A stage played with a hero, towers, items and powers from the slot.
TablePtr playing_slot() {
    // The hero is a single name, while towers, items and powers are lists. Two towers are selected
    // so that a stage which permits one of them shows the difference.
    return Table::make_record({
        {"heroes", Table::make_record({{"selected", "hero_a"}})},
        {"towers", Table::make_record({{"selected", Table::make({"archer", "mage"})}})},
        {"items", Table::make_record({{"selected", Table::make({"bomb"})}})},
        {"powers", Table::make_record({{"selected", Table::make({"fire"})}})},
    });
}

TEST(DirectorStage, LeavingAStageReleasesExactlyWhatItLoaded) {
    DirectorRig rig;
    rig.persistence.slots[1] = playing_slot();
    // The first two lists are the stage's own textures and sounds. The third limits the towers to
    // archer, so the mage selected in the slot must not be loaded.
    rig.stages.stages[2] = {{"stage_02_art"}, {"stage_02"}, std::vector<std::string>{"tower_build_archer"}, {}, {}, {}};
    Director& d = rig.start(params_of({{"level", "2"}}));
    ASSERT_TRUE(rig.run_until_shown("game"));
    // One use each: game_common and the gui group come from the game item, with LOCALE replaced by
    // the current code en, stage_02_art comes from the stage, and the go_ groups come from the
    // slot's selection.
    for (const char* g : {"game_common", "stage_02_art", "gui_common_en", "go_hero_a", "go_towers_archer",
                          "go_items_bomb", "go_power_fire"}) {
        EXPECT_EQ(rig.textures.uses[g], 1) << g;
    }
    EXPECT_EQ(rig.textures.uses.count("go_towers_mage"), 0u);
    for (const char* g : {"common", "stage_02", "hero_a", "tower_archer", "item_bomb", "powers_fire"}) {
        EXPECT_EQ(rig.sounds.uses[g], 1) << g;
    }
    // The locale changes while the stage runs; the release still matches.
    rig.locale.locale_code = "de";
    d.item_done_callback(d.active_item().get(), "game", Value());
    ASSERT_TRUE(rig.run_until_shown("map"));
    // Walks all counted groups rather than a fixed list, so a group left behind by the stage or
    // the cover fails here as well. What remains is the map's own group with one use.
    for (const auto& [g, uses] : rig.textures.uses) EXPECT_EQ(uses, g == "screen_map" ? 1 : 0) << g;
    for (const auto& [g, uses] : rig.sounds.uses) EXPECT_EQ(uses, 0) << g;
    EXPECT_TRUE(rig.journaled("destroy game"));
}

// The stage's own art is all read before its first frame (its enemies come
// later, mid-fight); a sheet it shares with the menus is read page by page as
// drawn, and leaves with the stage like the rest.
TEST(DirectorStage, AStageReadsItsOwnArtAtOnceAndItsSharedSheetOnlyAsDrawn) {
    DirectorRig rig;
    rig.persistence.slots[1] = playing_slot();
    rig.stages.stages[2] = {{"stage_02_art"}, {"stage_02"}, std::vector<std::string>{"tower_build_archer"}, {}, {}, {}};
    // Replaces the game factory before start, so that the item can name a sheet to be read as it
    // is drawn.
    rig.setup.screens.game = [&rig] {
        auto game = std::make_shared<StandInGame>(Value(), 2, &rig.journal);
        game->textures_when_drawn = {"gui_sheet"};
        return game;
    };
    Director& d = rig.start(params_of({{"level", "2"}}));
    ASSERT_TRUE(rig.run_until_shown("game"));
    EXPECT_EQ(rig.textures.uses["gui_sheet"], 1);
    // The set must hold the shared sheet and nothing else; stage_02_art in it would mean that the
    // stage's own art was put off too.
    EXPECT_EQ(rig.textures.read_when_drawn, (std::set<std::string, std::less<>>{"gui_sheet"}));
    d.item_done_callback(d.active_item().get(), "game", Value());
    ASSERT_TRUE(rig.run_until_shown("map"));
    EXPECT_EQ(rig.textures.uses["gui_sheet"], 0);
}

TEST(DirectorStage, AStageWhoseScriptFailsGoesBackToThePreviousScreen) {
    DirectorRig rig;
    rig.stages.stages[4].fails = "no stage script";
    Director& d = rig.start();
    ASSERT_TRUE(rig.run_until_shown("slots"));
    // Keeping the old item alive stops its address from being reused, so the comparison below
    // really proves that a new slots screen was made.
    std::shared_ptr<DirectorItem> old_slots = d.active_item();
    d.item_done_callback(old_slots.get(), "slots",
                         Value(Table::make_record({{"next_item_name", "game"}, {"level_idx", 4}})));
    rig.frame();
    EXPECT_TRUE(rig.logged(LogLevel::error, "level04: no stage script"));
    ASSERT_TRUE(rig.run_until_shown("slots"));
    EXPECT_NE(d.active_item(), old_slots);
    // The new screen receives the reason in its args, so it can be shown to the player.
    EXPECT_EQ(d.active_item()->args.as_table()->get("error"), Value("level04: no stage script"));
    // The failed attempt must leave nothing loaded: slots was released and loaded again, so its
    // group stands at one use and all others at zero.
    for (const auto& [g, uses] : rig.textures.uses) EXPECT_EQ(uses, g == "screen_slots" ? 1 : 0) << g;
}

// The -auto start switch reaches the stage's request; without it the player plays.
TEST(DirectorStage, TheAutomaticPlayerIsAskedForOnlyByItsSwitch) {
    for (const bool on : {false, true}) {
        DirectorRig rig;
        TablePtr params = params_of({{"level", "1"}});
        if (on) params->set("auto_player", true);
        rig.start(params);
        ASSERT_TRUE(rig.run_until_shown("game"));
        // The stage handle belongs to GameScreenItem, not to the base item, hence the cast; it
        // gives null if another kind of item is active.
        auto* game = dynamic_cast<GameScreenItem*>(rig.director->active_item().get());
        ASSERT_TRUE(game && game->stage());
        EXPECT_EQ(game->stage()->request().auto_player, on);
    }
}

TEST(DirectorStage, LoadingImageIsChosenForTheStageBeingQueued) {
    DirectorRig rig;
    Director& d = rig.start(params_of({{"level", "1"}}));
    ASSERT_TRUE(rig.run_until_shown("game"));
    // Goes straight from stage 1 to stage 9, so an image chosen by the stage being left instead of
    // the one being queued would show up here.
    d.item_done_callback(d.active_item().get(), "game",
                         Value(Table::make_record({{"next_item_name", "game"}, {"level_idx", 9}})));
    rig.frame();
    EXPECT_TRUE(rig.journaled("loading image loading_02_1"));
    ASSERT_TRUE(rig.run_until_shown("game"));
    // The stage that follows a stage keeps its own store past the release of the first.
    auto* game = dynamic_cast<GameScreenItem*>(d.active_item().get());
    ASSERT_TRUE(game && game->stage());
    EXPECT_EQ(game->stage()->request().level_idx, 9);
    d.item_done_callback(d.active_item().get(), "game", Value());
    rig.frame();
    // Leaving a stage for a screen keeps the stage's image.
    auto last = std::find_if(rig.journal.rbegin(), rig.journal.rend(),
                             [](const std::string& line) { return line.starts_with("loading image"); });
    ASSERT_NE(last, rig.journal.rend());
    EXPECT_EQ(*last, "loading image loading_02_1");
}

// The same stage with the same comic is started in two modes. In campaign mode the comic comes
// first; in heroic mode the game opens without it.
TEST(DirectorStage, ComicBeforeACampaignStageIsShownFirst) {
    for (double mode : {GAME_MODE_CAMPAIGN, GAME_MODE_HEROIC}) {
        DirectorRig rig;
        rig.stages.stages[3].comic = 2;
        Director& d = rig.start(params_of({{"level", "3"}, {"mode", mode}}));
        if (mode == GAME_MODE_CAMPAIGN) {
            ASSERT_TRUE(rig.run_until_shown("comics"));
            EXPECT_EQ(rig.textures.uses["comic_2"], 1);
        }
        ASSERT_TRUE(rig.run_until_shown("game"));
        EXPECT_EQ(rig.journaled("init comic 2"), mode == GAME_MODE_CAMPAIGN);
        // The comic must not cause the stage to be requested twice: one request and one use of the
        // game's textures are left once the game is shown.
        EXPECT_EQ(rig.stages.requests.size(), 1u);
        EXPECT_EQ(rig.textures.uses["game_common"], 1);
        (void)d;
    }
}

// With postpone_unload the game item is destroyed at once, but its texture uses wait in
// pending_unloads until a later change of item. The end screen can therefore still draw with the
// stage's art.
TEST(DirectorStage, PostponedReleaseKeepsTheStageArtPastTheEndScreen) {
    DirectorRig rig;
    rig.stages.stages[1] = {{"stage_01_art"}, {}, {}, {}, {}, {}};
    Director& d = rig.start(params_of({{"level", "1"}}));
    ASSERT_TRUE(rig.run_until_shown("game"));
    d.item_done_callback(d.active_item().get(), "game",
                         Value(Table::make_record({{"next_item_name", "level_01_end"}, {"postpone_unload", true}})));
    ASSERT_TRUE(rig.run_until_shown("level_01_end"));
    // The end screen follows the stage directly, so no cover has closed up to this point.
    EXPECT_FALSE(rig.journaled("cover closing"));
    EXPECT_TRUE(rig.journaled("destroy game"));
    EXPECT_EQ(rig.textures.uses["stage_01_art"], 1);
    EXPECT_FALSE(d.pending_unloads().empty());
    ASSERT_TRUE(rig.run_until_shown("map"));
    EXPECT_EQ(rig.textures.uses["stage_01_art"], 0);
    EXPECT_TRUE(d.pending_unloads().empty());
}

TEST(DirectorSwap, HoldingCoverKeepsTheQueuedItemWaiting) {
    DirectorRig rig;
    Director& d = rig.start();
    ASSERT_TRUE(rig.run_until_shown("slots"));
    d.item_done_callback(d.active_item().get(), "slots", Value(Table::make_record({{"next_item_name", "map"}})));
    rig.frame();
    auto* cover = dynamic_cast<LoadingCover*>(d.active_item().get());
    ASSERT_TRUE(cover);
    // The journal must show no init of the map while hold is set, however many frames pass;
    // clearing hold is enough to let the change finish.
    cover->hold = true;
    for (int i = 0; i < 20; ++i) rig.frame();
    EXPECT_FALSE(rig.journaled("init map"));
    cover->hold = false;
    EXPECT_TRUE(rig.run_until_shown("map"));
}

TEST(DirectorScreen, TextureScaleAndScissorFollowTheRow) {
    DirectorRig rig(true);
    rig.window.drawable = {2560, 1080};
    Director& d = rig.start(params_of({{"texture_size", "iphonehd"}, {"screen", "game_editor"}}));
    // The size named in the start parameters applies when no third argument is given. The second
    // call names ipadhd itself, so it does not use iphonehd.
    EXPECT_NEAR(d.get_texture_scale("game", 768), 0.842105, 1e-6);
    EXPECT_NEAR(d.get_texture_scale("map", 768, std::string("ipadhd")), 0.5, 1e-12);
    EXPECT_TRUE(d.letterbox().enabled);
    // The width in the parameters is taken from the window's drawable size, which the test set to
    // 2560 by 1080.
    EXPECT_EQ(d.params()->get("width"), Value(2560));
    rig.frame();
    EXPECT_FALSE(d.letterbox().enabled);
    // The first frame has turned the letterbox off, and a resize, even to the same size, works it
    // out again.
    d.resize(2560, 1080);
    EXPECT_TRUE(d.letterbox().enabled);
    // An offset of 65 on both sides leaves 2560 - 130 = 2430, which is 2.25 times the height of
    // 1080.
    EXPECT_NEAR(d.letterbox().x, 65, 1e-9);
}

TEST(DirectorInput, KeysTouchesAndPadsReachTheNavigationAsThePlatformMeantThem) {
    DirectorRig rig;
    Director& d = rig.start();
    // No active item: a pad press does not navigate.
    d.gamepadpressed(1, "a");
    EXPECT_EQ(rig.ism.last_input(), InputKind::gamepad);
    ASSERT_TRUE(rig.run_until_shown("splash"));
    d.touchpressed(1, 5, 5, 0, 0, 1);
    EXPECT_EQ(rig.ism.last_input(), InputKind::touch);
    // The last argument marks a mouse event that the platform made from a touch. It must not
    // change the input kind to mouse, while the same press without the mark does.
    d.mousepressed(5, 5, 1, true);
    EXPECT_EQ(rig.ism.last_input(), InputKind::touch);
    d.mousepressed(5, 5, 1, false);
    EXPECT_EQ(rig.ism.last_input(), InputKind::mouse);
    d.keypressed("a", false);
    EXPECT_EQ(rig.ism.last_input(), InputKind::keyboard);
}

// Consumes "x" and records the order of focus and signal.
class KeyEater final : public DirectorItem {
public:
    void init(int, int, DoneCallback) override {}
    void update(double) override {}
    void draw(Renderer&) override {}
    // Claims the one key x, so the test can compare a key the item keeps with one that goes on to
    // the navigation.
    bool keypressed_consumed(std::string_view key, bool) override { return key == "x"; }
    const IsmState* get_ism_state() override { return &state; }
    void focus(bool f) override { order->push_back(f ? "item focus" : "item blur"); }
    // Window w holds two boxes side by side, at x 0 and x 20, so a press of right has something to
    // move to.
    IsmState state{"w", {{"one", {0, 0, 10, 10}}, {"two", {20, 0, 10, 10}}}, "", {}, {}, {}, {}};
    // Has to be set before focus is called, which writes through it without a check.
    std::vector<std::string>* order = nullptr;
};

TEST(DirectorInput, ConsumedKeysStayWithTheItemAndFocusReachesItFirst) {
    DirectorRig rig;
    std::vector<std::string> order;
    rig.setup.screens.screens["screen_splash"] = [&order] {
        auto eater = std::make_shared<KeyEater>();
        eater->order = &order;
        return eater;
    };
    Subscription sub = rig.signals.subscribe("focus-changed", [&](std::span<const Value>) { order.push_back("signal"); });
    Director& d = rig.start();
    ASSERT_TRUE(rig.run_until_shown("splash"));
    d.keypressed("x", false);
    // Had x been passed on as well, the navigation could have reacted to it; window w must still
    // be without a focused entry.
    EXPECT_EQ(rig.ism.focused("w"), std::nullopt);
    d.keypressed("right", false);
    EXPECT_TRUE(rig.ism.focused("w"));
    d.focus(false);
    // The item hears of the lost focus before the signal goes out, so subscribers find the item
    // already told.
    EXPECT_EQ(order, (std::vector<std::string>{"item blur", "signal"}));
}

TEST(DirectorInput, ReloadKeyAsksForTheLastItemAgainInDebugBuilds) {
    for (bool debug : {false, true}) {
        DirectorRig rig(debug);
        Director& d = rig.start();
        ASSERT_TRUE(rig.run_until_shown("splash"));
        // Shift has to be held first, since r counts as the reload key together with it. In a
        // debug build this reloads the remote values and asks for splash again; otherwise both
        // stay untouched.
        d.keypressed("lshift", false);
        d.keypressed("r", false);
        EXPECT_EQ(rig.remote.reloads, debug ? 1 : 0);
        EXPECT_EQ(d.next_item_name(), debug ? std::optional<std::string>("splash") : std::nullopt);
    }
}

// One quit must emit the signal once and shut the services down once, and on_quit returns false.
TEST(DirectorQuit, QuitEmitsAndShutsTheServicesDown) {
    DirectorRig rig;
    int quits = 0;
    Subscription sub = rig.signals.subscribe("quit", [&](std::span<const Value>) { ++quits; });
    Director& d = rig.start();
    EXPECT_FALSE(d.on_quit());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(rig.services.shutdowns, 1);
}

// Layout templates come from the game's folders before the framework's, each
// under data/zui_templates; the debug switch reads an edited file again.
TEST(DirectorStart, LayoutTemplatesAreSearchedInTheGameFoldersFirst) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time apart, and the removal clears
    // what an earlier run with the same id may have left.
    const fs::path root = fs::temp_directory_path() / ("zq_director_zui_" + std::to_string(::getpid()));
    fs::remove_all(root);
    const auto write = [&root](const std::string& folder, const std::string& name, const std::string& text) {
        fs::create_directories(root / folder / "data/zui_templates");
        std::ofstream(root / folder / "data/zui_templates" / (name + ".zui")) << text;
    };
    write("game", "shared", "return { from = \"game\" }");
    write("all", "shared", "return { from = \"all\" }");
    write("all", "own", "return { from = \"all\" }");
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        DirectorRig rig(debug);
        ZuiDb zui(rig.logs);
        // The store has to be handed to the rig before start, because the search folders are given
        // to it during the start.
        rig.zui = &zui;
        // The two target folders are never created, so the search also has to pass over folders
        // that do not exist.
        rig.setup.path_game_target = (root / "game_target").string();
        rig.setup.path_game = (root / "game").string();
        rig.setup.path_all_target = (root / "all_target").string();
        rig.setup.path_all = (root / "all").string();
        rig.start();
        const auto from = [&zui](std::string_view name) {
            const std::optional<TablePtr> t = zui.get_table(name);
            return t ? std::string((*t)->get("from").string_or("")) : std::string("none");
        };
        // The name shared exists in both folders and game wins; own exists in all alone, so the
        // search must go on to the later folder.
        EXPECT_EQ(from("shared"), "game");
        EXPECT_EQ(from("own"), "all");
        EXPECT_EQ(from("missing"), "none");
        write("game", "shared", "return { from = \"edited\" }");
        // Without debug the table read earlier is returned again, although the file has changed;
        // with debug the file is read anew.
        EXPECT_EQ(from("shared"), debug ? "edited" : "game");
        // Puts the first text back, because the second round starts by expecting game from this
        // file.
        write("game", "shared", "return { from = \"game\" }");
    }
    // The checks above are EXPECTs, which do not end the test, so the folder is removed even when
    // one of them fails.
    fs::remove_all(root);
}

// Desktop pointers: up and down images from the game's assets, switched by
// the mouse buttons; the editor's crosshair alone; none on a phone.
TEST(DirectorStart, DesktopCursorsFollowTheMouseButtons) {
    using Set = std::array<int, 3>;  // width, hot spot
    struct Case {
        const char* what;
        const char* target;
        TablePtr params;
        int height;
        std::vector<std::string> files;  // images that exist, by width 30 + index
        std::vector<Set> at_start, after_press, after_release;
    };
    const std::string hand = "assets/cursors/pointer_hand_";
    // The cursor lists grow with each change. In the plain case the up image 30 is set at start,
    // the down image 31 on press and 30 again on release. On the tall screen the 64 set has no
    // down image: the press adds nothing, the 48 one is not borrowed, and the release sets the up
    // image again. The editor's crosshair ignores the buttons.
    const Case cases[] = {
        {"plain", "desktop", Table::make(), 768, {hand + "32_0001.png", hand + "32_0002.png"},
         {{30, 3, 2}}, {{30, 3, 2}, {31, 3, 2}}, {{30, 3, 2}, {31, 3, 2}, {30, 3, 2}}},
        {"large on a small screen", "desktop", params_of({{"large_pointer", true}}), 768,
         {hand + "48_0001.png", hand + "48_0002.png"}, {{30, 3, 2}}, {{30, 3, 2}, {31, 3, 2}},
         {{30, 3, 2}, {31, 3, 2}, {30, 3, 2}}},
        {"large on a tall screen", "desktop", params_of({{"large_pointer", true}}), 1080,
         {hand + "64_0001.png", hand + "48_0002.png"}, {{30, 3, 2}}, {{30, 3, 2}}, {{30, 3, 2}, {30, 3, 2}}},
        {"editor", "desktop", params_of({{"screen", "game_editor"}}), 768,
         {"all/cursors/crosshair.png", hand + "32_0001.png"}, {{30, 16, 16}}, {{30, 16, 16}}, {{30, 16, 16}}},
        {"phone", "phone", Table::make(), 768, {hand + "32_0001.png", hand + "32_0002.png"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectorRig rig;
        rig.setup.target.target = c.target;
        rig.setup.assets_all_target = "all";
        rig.window.drawable = {1600, c.height};
        // A path outside the case's list gives no image, which is how a missing file looks to the
        // Director.
        rig.load_image = [&c](const std::string& path) -> std::optional<RgbaImage> {
            const auto it = std::find(c.files.begin(), c.files.end(), path);
            if (it == c.files.end()) return std::nullopt;
            // The first listed file becomes 30 wide and the second 31, so a recorded width tells
            // which file was used.
            return RgbaImage(30 + static_cast<int>(it - c.files.begin()), 4);
        };
        Director& d = rig.start(c.params);
        EXPECT_EQ(rig.window.cursors, c.at_start);
        d.mousepressed(5, 5, 1, false);
        EXPECT_EQ(rig.window.cursors, c.after_press);
        d.mousereleased(5, 5, 1, false);
        EXPECT_EQ(rig.window.cursors, c.after_release);
    }
}

}  // namespace
}  // namespace zq

// The program's adapters: saves through the storage service, stages made
// from level files or refused with their reason, the game screen as the
// director's game item, the data folder chain and the images of a folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framework/engine/media_fakes.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/persist/memory_file_system.hpp"
#include "framework/persist/persist_test_kit.hpp"
#include "framework/tools/stage_fixture.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/app/app_platform.hpp"
#include "game/app/app_services.hpp"
#include "game/app/app_stage.hpp"
#include "game/app/zq6_app.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/stages/stages.hpp"

namespace zq {
namespace {

class AppPersistence : public persist_test::SaveFolderKit {};

TEST_F(AppPersistence, SlotsAndTheGlobalSaveGoThroughTheStorageService) {
    StoragePersistence persistence(*storage, nullptr);
    StorageSaveSlots slots(*storage);
    EXPECT_EQ(slots.load_slot(), nullptr);         // no slot is active yet
    EXPECT_FALSE(persistence.set_active_slot(2));  // one that does not exist stays inactive
    ASSERT_NE(persistence.create_slot(2), nullptr);
    ASSERT_TRUE(persistence.set_active_slot(2));

    TablePtr slot = slots.load_slot();
    ASSERT_NE(slot, nullptr);
    slot->set("crowns", 7);
    slots.save_slot_synced(slot);
    TablePtr global = persistence.load_global();
    global->set("launch_count", 3);
    EXPECT_TRUE(persistence.save_global(global, false));
    persistence.import_plist("NSUserDefaults");  // without an importer nothing happens

    restart();  // a new run reads what was written
    StoragePersistence next_run(*storage, nullptr);
    StorageSaveSlots again(*storage);
    ASSERT_TRUE(next_run.set_active_slot(2));
    EXPECT_EQ(again.reload_slot()->get("crowns"), Value(7));
    EXPECT_EQ(next_run.load_global()->get("launch_count"), Value(3));
}

// The test stage's program with a stand-in for the automatic test player.
StageProgram fixture_with_auto_player() {
    StageProgram p = stage_fixture_program();
    p.registrations.push_back([](EntityDb& db) { Catalogue(db, TemplateOptions{}).t(AUTO_PLAYER_TEMPLATE, "decal"); });
    return p;
}

bool has_auto_player(const Store& store) {
    return std::any_of(store.entities.begin(), store.entities.end(),
                       [](const auto& kv) { return kv.second->template_name.view() == AUTO_PLAYER_TEMPLATE; });
}

struct FixtureStages : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    StageProgram program = fixture_with_auto_player();
    EntityDb db{hub, program.registrations};
    SignalBus signals{Logger(hub, "signals")};
    Random random = Random::from_seed(3);
    MemorySlots slots;
    std::unique_ptr<SessionStageMaker> maker;

    void SetUp() override {
        db.load();
        maker = std::make_unique<SessionStageMaker>(maker_setup());
    }
    // The test stage's folder and this fixture's shared services; `params`
    // are the start parameters the maker copies onto each stage.
    StageMakerSetup maker_setup(TablePtr params = {}) {
        StageMakerSetup setup;
        setup.logs = &hub;
        setup.data_dir = k_stage_fixture_dir;
        setup.shared.db = &db;
        setup.shared.signals = &signals;
        setup.shared.random = &random;
        setup.shared.logs = &hub;
        setup.shared.slots = &slots;
        setup.params = std::move(params);
        return setup;
    }
    // A game screen playing the stage made for `r`, started.
    std::unique_ptr<GameScreenHost> started(const StageRequest& r) {
        StageMade made = maker->make_stage(r);
        EXPECT_NE(made.stage, nullptr) << made.error;
        GameScreenSetup setup;
        setup.logs = &hub;
        auto host = std::make_unique<GameScreenHost>(setup);
        host->set_stage(made.stage);
        host->init(1024, 768, [](const Value&) {});
        return host;
    }
    static StageRequest request(int idx) {
        StageRequest r;
        r.level_idx = idx;
        r.level_name = format("level%02i", idx);
        r.level_mode = GAME_MODE_CAMPAIGN;
        r.level_difficulty = DIFFICULTY_NORMAL;
        return r;
    }
};

TEST_F(FixtureStages, AStageWithoutLevelFilesIsRefusedWithTheMissingFile) {
    for (int idx : {3, 8}) {
        const StageMade made = maker->make_stage(request(idx));
        EXPECT_EQ(made.stage, nullptr) << idx;
        EXPECT_NE(made.error.find(format("level%02i_data.tbl", idx)), std::string::npos) << made.error;
    }
}

TEST_F(FixtureStages, TheStartParametersAStageReadsArePutOnItsScript) {
    SessionStageMaker with_params(maker_setup(
        Table::make_record({{"skip_cutscenes", true}, {"adv_hide_buy_av", true}, {"skip_to_boss", false}})));
    StageMade made = with_params.make_stage(request(1));
    ASSERT_NE(made.stage, nullptr) << made.error;
    const auto& extra = dynamic_cast<SessionStage&>(*made.stage).session().store->level->extra;
    EXPECT_TRUE(extra.get("skip_cutscenes").truthy());
    EXPECT_TRUE(extra.get("adv_hide_buy_av").truthy()) << "the player's advanced setting";
    EXPECT_FALSE(extra.get("skip_to_boss").truthy());
}

TEST_F(FixtureStages, TheGameScreenPlaysTheMadeStageAndUnbindsItWhenReleased) {
    StageMade made = maker->make_stage(request(1));
    ASSERT_NE(made.stage, nullptr) << made.error;
    EXPECT_EQ(made.stage->request().level_name, "level01");
    EXPECT_FALSE(made.stage->show_comic_idx());

    GameScreenSetup setup;
    setup.logs = &hub;
    GameScreenHost host(setup);
    EXPECT_EQ(host.required_textures, host.game().required_textures);
    EXPECT_EQ(host.ref_res, host.game().ref_res);
    host.set_stage(made.stage);
    ASSERT_NE(host.game().store(), nullptr);
    host.item_name = "game";
    host.args = Value(Table::make_record({{"level_idx", 1}}));
    host.init(1024, 768, [](const Value&) {});
    Store* const played = host.game().store();
    ASSERT_NE(played, nullptr);
    Store& store = *played;
    EXPECT_FALSE(store.send_next_wave);  // the first wave waits for the player's call
    EXPECT_EQ(host.game().args, host.args);
    for (int i = 0; i < 60; ++i) host.update(1.0 / 30);
    EXPECT_GT(store.tick, 0);
    EXPECT_FALSE(has_auto_player(store));
    EXPECT_FALSE(host.keypressed_consumed("a", false));  // no GUI and no debug layer take keys

    host.destroy();
    host.set_stage(nullptr);
    EXPECT_EQ(host.game().store(), nullptr);
}

// The -auto start switch sets `auto_player` on the stage's request.
TEST_F(FixtureStages, AStageAskedForTheAutomaticPlayerHasItPlaying) {
    StageRequest asked = request(1);
    asked.auto_player = true;
    const std::unique_ptr<GameScreenHost> host = started(asked);
    ASSERT_NE(host->game().store(), nullptr);
    host->update(1.0 / 30);
    EXPECT_TRUE(has_auto_player(*host->game().store()));
    host->destroy();
    host->set_stage(nullptr);
}

TEST_F(FixtureStages, ARestartOfAStageWithoutItsOwnScriptPutsItsBuildSpotsBack) {
    const std::unique_ptr<GameScreenHost> started_host = started(request(1));
    ASSERT_NE(started_host->game().store(), nullptr);
    GameScreenHost& host = *started_host;
    const auto holders = [&host] {
        host.update(1.0 / 30);
        const Store* store = host.game().store();
        if (!store) throw std::logic_error("the game screen lost its stage");
        return std::count_if(store->entities.begin(), store->entities.end(),
                             [](const auto& kv) { return kv.second->tower_holder != nullptr; });
    };
    const auto first = holders();
    ASSERT_GT(first, 0);
    for (int run = 0; run < 2; ++run) {
        host.game().restart();
        EXPECT_EQ(holders(), first) << "restart " << run + 1;
    }
    host.destroy();
    host.set_stage(nullptr);
}

// An in-game GUI that counts its starts and ends.
struct CountingGui final : NullGameGui {
    int inits = 0, destroys = 0;
    void init(int, int, GameScreen&) override { ++inits; }
    void destroy() override { ++destroys; }
};

// The director's GUI reload key asks the game item to rebuild its GUI: the
// program's game item starts its GUI again over the stage, which plays on.
TEST_F(FixtureStages, TheGuiReloadStartsTheGameScreensGuiAgainOverTheRunningStage) {
    StageMade made = maker->make_stage(request(1));
    ASSERT_NE(made.stage, nullptr) << made.error;
    CountingGui gui;
    GameScreenSetup setup;
    setup.logs = &hub;
    setup.gui = &gui;
    GameScreenHost host(setup);
    host.set_stage(made.stage);
    host.init(1024, 768, [](const Value&) {});
    for (int i = 0; i < 10; ++i) host.update(1.0 / 30);
    const Store* store = host.game().store();
    ASSERT_NE(store, nullptr);
    const auto tick = store->tick;
    ASSERT_EQ(gui.inits, 1);
    GameScreenItem& item = host;
    item.rebuild_gui();
    EXPECT_EQ(gui.destroys, 1);
    EXPECT_EQ(gui.inits, 2);
    host.update(1.0 / 30);
    EXPECT_EQ(host.game().store(), store) << "the same stage";
    EXPECT_GT(store->tick, tick);
    host.destroy();
    host.set_stage(nullptr);
}

TEST(AppFolders, EachFileComesFromTheDataFolderElseFromTheCheckout) {
    const auto env = [](std::string_view name) -> std::optional<std::string> {
        if (name == "ZQ6_DATA_DIR") return std::string(k_stage_fixture_dir);
        if (name == "ZQ6_ASSETS_DIR") return std::string("/tmp/zq6-assets");
        return std::nullopt;
    };
    const Zq6Folders f = zq6_folders(env);
    EXPECT_EQ(f.assets, "/tmp/zq6-assets");
    EXPECT_EQ(f.find("levels"), k_stage_fixture_dir / "levels");
    EXPECT_EQ(f.find("features.tbl"), f.base_data / "features.tbl");
    EXPECT_TRUE(std::filesystem::exists(f.find("features.tbl")));
    const Zq6Folders plain = zq6_folders([](std::string_view) { return std::nullopt; });
    EXPECT_EQ(plain.data, plain.base_data);
}

// The registrations take the folder they are given as the game's data
// folder for the whole process; this gives back the one in use before, so a
// folder a test deletes leaves no later test reading from it.
struct KeepDataDir {
    std::filesystem::path was = game::game_data_dir();
    ~KeepDataDir() { game::use_game_data_dir(was); }
};

// The game's program of stages, played headless from the data folder `data`.
StageReport play_game_stage(const std::filesystem::path& data, const char* level, double seconds) {
    const KeepDataDir keep;
    StageProgram program;
    program.registrations = zq6_registrations(data);
    program.scripts = game::game_stage_scripts();
    StageRunOptions o;
    o.data_dir = data;
    o.level = level;
    o.max_seconds = seconds;
    o.log_to_stderr = false;
    return run_stage(program, o);
}

// A program started outside the checkout reads every file of the game from
// its data folder: the registrations too, not "data/" under the working folder.
TEST(AppFolders, AStagePlaysFromAnotherWorkingFolder) {
    const std::filesystem::path data = std::filesystem::absolute("data");
    const std::filesystem::path here = std::filesystem::current_path();
    const std::filesystem::path elsewhere = std::filesystem::temp_directory_path();
    struct Back {
        std::filesystem::path to;
        ~Back() { std::filesystem::current_path(to); }
    } back{here};
    std::filesystem::current_path(elsewhere);
    const StageReport report = play_game_stage(data, "level01", 20);
    EXPECT_EQ(report.errors, 0);
    EXPECT_GT(report.ticks, 0);
}

// A stage's broken extra wave file: the game plays on without it, and so
// does the headless runner (it refused the whole stage before).
TEST(AppFolders, ABrokenExtraWaveFilePlaysAsTheGamePlaysIt) {
    namespace fs = std::filesystem;
    const fs::path data = fs::temp_directory_path() / ("zq6_extra_waves_" + std::to_string(::getpid()));
    const fs::path before = game::game_data_dir();
    fs::remove_all(data);
    fs::copy(fs::absolute("data"), data, fs::copy_options::recursive);
    const StageReport whole = play_game_stage(data, "level03", 40);
    std::ofstream(data / "waves" / "level03_waves_campaign_extra.tbl") << "return {[3] = {{delay = 1,\n";
    const StageReport broken = play_game_stage(data, "level03", 40);
    EXPECT_EQ(broken.json(), whole.json());
    EXPECT_EQ(broken.errors, 0);
    EXPECT_EQ(game::game_data_dir(), before) << "the copy is no longer the game's data folder";
    fs::remove_all(data);
}

// The start's first phases on the game's own data with no key built in:
// the settings name the services left without keys in one info line, and
// the services start as the director starts them without consent; nothing
// of that is a warning.
TEST(AppStart, WithoutKeysTheStartSaysSoInOneInfoLineAndWarnsOfNothing) {
    LogHub hub{LogOptions{.level = LogLevel::info, .to_stderr = false}};
    const auto sink = std::make_shared<CaptureSink>();
    hub.add_sink(sink);
    SignalBus signals{Logger(hub, "signals")};
    const Zq6Folders folders = zq6_folders([](std::string_view) { return std::nullopt; });
    std::string error;
    const std::optional<Zq6Settings> settings =
        load_zq6_settings(folders, BuildSettings(), Logger(hub, "main"), &error);
    ASSERT_TRUE(settings) << error;
    double now = 0;
    const std::unique_ptr<AppPlatformServices> services = make_zq6_services(
        hub, signals, *settings, folders, [&now] { return now; }, [] { return std::optional<double>(1); },
        make_curl_transport({.loopback_only = true}));
    services->init(true);
    RemoteConfigValues& remote = *services;
    remote.init();
    for (int i = 0; i < 3; ++i, now += 1) services->update(1);
    services->shutdown();

    std::vector<std::string> about_keys;
    for (const LogRecord& r : sink->records()) {
        if (r.text.find("key") != std::string::npos || r.text.find("build setting") != std::string::npos)
            about_keys.push_back(log_line(r));
    }
    EXPECT_EQ(about_keys, std::vector<std::string>{"[I] main: services: no keys built in for appsflyer, deep_links, "
                                                   "varrow (14 build settings unset): those services stay off"});
    EXPECT_EQ(sink->texts(LogLevel::warning), std::vector<std::string>{});
    EXPECT_EQ(sink->texts(LogLevel::error), std::vector<std::string>{});
}

// A data folder's own file stands in for the checkout's; a broken one stops
// the start with the file named.
TEST(AppStart, TheSettingsRefuseABrokenFileWithItsName) {
    struct Case {
        const char* file;
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"features.tbl", "return {\n  default_locale = ,\n}\n", "features.tbl:2:"},
        {"game_settings.tbl", "return {", "game_settings.tbl"},
        {"slot_template.tbl", "return {", "slot_template.tbl"},
        {"screen_flow.tbl", "return 3\n", "screen_flow.tbl: no screen flow"},
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq6_app_settings_" + std::to_string(::getpid()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / c.file) << c.text;
        const Zq6Folders folders = zq6_folders([&dir](std::string_view name) -> std::optional<std::string> {
            return name == "ZQ6_DATA_DIR" ? std::optional<std::string>(dir.string()) : std::nullopt;
        });
        LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
        std::string error;
        EXPECT_FALSE(load_zq6_settings(folders, BuildSettings(), Logger(hub, "main"), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(dir.string()), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

TEST(AppDisplay, AWindowIsTriedOnlyWhenADisplayOrADriverIsNamed) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> env;
        bool named;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"SDL_VIDEODRIVER", "offscreen"}}, true},
        {{{"HOME", "/home/a"}}, false},
        {{{"DISPLAY", ""}}, false},
    };
    for (const Case& c : cases) {
        const auto env = [&c](std::string_view name) -> std::optional<std::string> {
            for (const auto& [k, v] : c.env) {
                if (k == name) return v;
            }
            return std::nullopt;
        };
        EXPECT_EQ(display_named(env), c.named) << (c.env.empty() ? "nothing" : c.env[0].first);
    }
}

TEST(AppImages, AFolderWithoutLoadedGroupsHasOnlyTheImagesAddedAtRunTime) {
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    AtlasTextureGroups groups(hub, nullptr);
    FolderImages images(groups, "no/such/folder");
    EXPECT_EQ(images.s("anything"), nullptr);
    EXPECT_EQ(images.texture("atlas.png"), 0u);
    auto text = std::make_shared<ImageDesc>();
    text->name = "text_1";
    images.add("text_1", text, "texts", 1);
    EXPECT_EQ(images.s("text_1"), text);
    images.remove("text_1");
    EXPECT_EQ(images.s("text_1"), nullptr);
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

struct SimRun {
    int code = 0;
    std::string out, err;
};

SimRun run_headless(const std::filesystem::path& data, std::vector<std::string_view> extra) {
    std::vector<std::string_view> args{"--data", data.native(), "--level", "level01"};
    args.insert(args.end(), extra.begin(), extra.end());
    const KeepDataDir keep;
    StageProgram program;
    program.registrations = zq6_registrations(data);
    std::ostringstream out, err;
    SimRun r;
    r.code = run_sim_tool(args, out, err, program);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The runner's test stage, in a scratch folder with or without the marker
// that adds its templates.
struct ScratchStage {
    explicit ScratchStage(bool marker) {
        std::filesystem::remove_all(dir);
        std::filesystem::copy(k_stage_fixture_dir, dir, std::filesystem::copy_options::recursive);
        if (marker) std::ofstream(dir / k_test_stage_marker) << "";
    }
    ~ScratchStage() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("zq6_app_sim_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                 "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
};

TEST(AppRegistrations, TheHeadlessRunnerPlaysTheTestStageWithTheGamesAutomaticPlayer) {
    ScratchStage stage(true);
    const SimRun a = run_headless(stage.dir, {"--auto", "--seed", "3"});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out.find("\"outcome\":\"victory\""), std::string::npos) << a.out;
    // Equal inputs give equal reports with the game's records too.
    EXPECT_EQ(run_headless(stage.dir, {"--auto", "--seed", "3"}).out, a.out);

    // The game's registrations hold the game's templates, never the test stage's.
    const KeepDataDir keep;
    const std::vector<Registration> regs = zq6_registrations(stage.dir);
    EXPECT_EQ(std::count(regs.begin(), regs.end(), &register_stage_fixture_templates), 1);
    ScratchStage plain(false);
    const std::vector<Registration> game_only = zq6_registrations(plain.dir);
    EXPECT_EQ(std::count(game_only.begin(), game_only.end(), &register_stage_fixture_templates), 0);
    EXPECT_EQ(game_only.size() + 1, regs.size());
}

}  // namespace
}  // namespace zq

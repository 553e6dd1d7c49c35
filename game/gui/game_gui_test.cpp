// The in-game GUI on the runner's test stage through the game screen, driven
// by synthetic taps at the screen points of what the player would touch.

#include "game/gui/game_gui.hpp"

#include <gtest/gtest.h>

#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/stage/level_system.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/tools/stage_fixture.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/level_entities.hpp"

namespace zq {
namespace {

void register_gui_fixture_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("tower_archer_fixture_2", "tower_archer_fixture").set([](Entity& e) {
        e.tower->price = 50;
        e.tower->level = 2;
    });
}

// Build spots offer the fixture's archer (and a tower the stage lacks);
// an archer upgrades once and sells at both levels.
constexpr std::string_view k_menus = R"(return {
    holder = { {
        {action = "tw_upgrade", action_arg = "tower_archer_fixture", type = "archer", image = "icon_archer", halo = "icon_halo", check = "icon_confirm"},
        {action = "tw_upgrade", action_arg = "tower_build_knights", type = "knights", image = "icon_knights"},
    } },
    archer = {
        { {action = "tw_upgrade", action_arg = "tower_archer_fixture_2", image = "icon_up", check = "icon_confirm", place = 12},
          {action = "tw_sell", image = "icon_sell", check = "icon_confirm", place = 9} },
        { {action = "tw_sell", image = "icon_sell", check = "icon_confirm", place = 9} },
    },
})";

constexpr int k_w = 1024, k_h = 768;

// The stage puts in the build spots and the exit of its locations file, as
// a level without a script of its own does in the program.
void spots_stage_init(StageScript& level, Store& store) {
    const Table* loc = level.locations.get();
    insert_holders(store, loc ? loc->get("holders") : Value());
    insert_defend_points(store, loc ? loc->get("exits") : Value(), 0);
}

StageProgram gui_stage_program() {
    StageProgram p = stage_fixture_program();
    p.registrations.push_back(&register_gui_fixture_templates);
    StageScript spots;
    spots.init = &spots_stage_init;
    p.scripts.emplace("level01", spots);
    return p;
}

class GuiStage : public ::testing::Test {
protected:
    GuiStage() {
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
    ~GuiStage() override { game->destroy(); }

    // A fresh stage, window and screen (a restart keeps the level's files
    // emptied, so cases that need the build spots start anew).
    void start() {
        if (game) game->destroy();
        game.reset();
        gui.reset();
        const std::filesystem::path dir = k_stage_fixture_dir;
        session = std::make_unique<StageSession>(
            make_stage_session(hub, StageFolders{dir, dir / "levels", {dir / "waves", dir / "levels"}},
                               program.scripts, shared, StageIdentity{"level01", 1, 1, 2}));
        GameGuiSetup gs;
        gs.logs = &hub;
        gs.zui_folders = {"data/zui_templates"};
        gs.menus = *read_tower_menus(k_menus, "test_menus").table;
        gui = std::make_unique<StageGameGui>(std::move(gs));
        GameScreenSetup setup;
        setup.logs = &hub;
        setup.draw_fps = 30;
        setup.gui = gui.get();
        game = std::make_unique<GameScreen>(setup);
        game->stage = session.get();
        game->init(k_w, k_h, [this](const Value& v) { done = v; });
        frames(1);  // the build spots enter the world
    }

    Store& store() { return *session->store; }
    void frames(int n) {
        for (int i = 0; i < n; ++i) game->update(1.0 / 30);
    }
    void tap(Vec2 p) {
        game->mousepressed(p.x, p.y, 1, false);
        game->mousereleased(p.x, p.y, 1, false);
        frames(1);
    }
    void tap_world(double x, double y) { tap(gui->g2s(x, y)); }
    ZView* view(std::string_view id) { return gui->root() ? gui->root()->ci(id) : nullptr; }
    Vec2 centre_of(std::string_view id) {
        ZView* v = view(id);
        if (!v) return {-1, -1};
        const PixelRect r = v->screen_rect();
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    EntityPtr tower_at(const std::string& holder) { return tower_on_holder(store(), holder); }
    std::string tower_template(const std::string& holder) {
        EntityPtr t = tower_at(holder);
        return t ? t->template_name.str() : "";
    }
    // Opens the ring menu of a spot and taps one of its buttons twice.
    void use_menu(const std::string& holder, double x, std::string_view button) {
        tap_world(x, 390);
        ASSERT_TRUE(gui->menu_entity()) << "the tap opens the spot's menu";
        ASSERT_EQ(gui->menu_entity(), tower_at(holder));
        const Vec2 at = centre_of(button);
        tap(at);
        EXPECT_TRUE(gui->armed_button().has_value()) << "the first tap only arms " << button;
        tap(at);
        EXPECT_FALSE(gui->menu_entity()) << "the second tap acts and closes the menu";
        frames(1);
    }
    void play_to_outcome() {
        for (int i = 0; i < 30 * 200 && store().game_outcome.is_nil(); ++i) frames(1);
        frames(2);
    }

    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    StageProgram program = gui_stage_program();
    EntityDb db{hub, program.registrations};
    SignalBus signals{Logger(hub, "signals")};
    Random random = Random::from_seed(5);
    MemorySlots slots;
    RecordingSoundDb sounds;
    FixedAnimationDb animations;
    StageServices shared;
    std::unique_ptr<StageSession> session;
    std::unique_ptr<StageGameGui> gui;
    std::unique_ptr<GameScreen> game;
    Value done;
};

TEST_F(GuiStage, TwoTapsOnTheRingBuildThenUpgradeTheArcher) {
    const double gold = store().player_gold;
    tap_world(300, 390);
    ASSERT_TRUE(gui->menu_entity());
    ZView* menu = view("tower_menu");
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->hidden);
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
    EXPECT_EQ(store().player_gold, gold - 150);
    EXPECT_EQ(tower_template("2"), "tower_holder") << "the other spot stays free";
}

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
    for (const Case& c : {Case{"before wave 1", false, 100}, Case{"after wave 1", true, 60}}) {
        SCOPED_TRACE(c.what);
        start();
        use_menu("1", 300, "tower_menu_tw_upgrade");
        ASSERT_EQ(tower_template("1"), "tower_archer_fixture");
        if (c.wave_first) {
            tap(centre_of("wave_flag"));
            frames(15);
            ASSERT_EQ(store().wave_group_number, 1);
        }
        const double before = store().player_gold;
        use_menu("1", 300, "tower_menu_tw_sell");
        EXPECT_EQ(tower_template("1"), "tower_holder");
        EXPECT_EQ(store().player_gold - before, c.refund);
    }
}

TEST_F(GuiStage, TheWaveFlagCallsTheNextWaveEarly) {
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
    frames(1);
    const auto text = [&](std::string_view id) {
        auto* l = dynamic_cast<ZLabel*>(view(id));
        return l ? l->text : std::string("(none)");
    };
    EXPECT_EQ(text("hud_gold_label"), std::to_string(static_cast<int>(store().player_gold)));
    EXPECT_EQ(text("hud_lives_label"), std::to_string(static_cast<int>(store().lives)));
    EXPECT_EQ(text("hud_waves_label"), "0/1");
    store().player_gold = 1234;
    frames(1);
    EXPECT_EQ(text("hud_gold_label"), "1234");
}

TEST_F(GuiStage, PauseStopsTheStageAndResumesIt) {
    tap(centre_of("pause_button"));
    EXPECT_TRUE(store().paused);
    const double ts = store().tick_ts;
    frames(10);
    EXPECT_EQ(store().tick_ts, ts);
    EXPECT_TRUE(gui->keypressed("p", false));
    EXPECT_FALSE(store().paused);
}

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
            store().player_gold = 1000;
            use_menu("1", 300, "tower_menu_tw_upgrade");
            use_menu("2", 620, "tower_menu_tw_upgrade");
        }
        tap(centre_of("wave_flag"));
        play_to_outcome();
        ASSERT_FALSE(store().game_outcome.is_nil());
        ASSERT_TRUE(view(c.shown));
        EXPECT_FALSE(view(c.shown)->hidden);
        EXPECT_TRUE(view(c.hidden)->hidden);
        if (c.towers) {
            EXPECT_EQ(gui->stars_shown(), stars_for_lives(store().level_mode, store().lives));
            EXPECT_GT(gui->stars_shown(), 0);
            EXPECT_TRUE(view("star_1"));
        } else {
            EXPECT_EQ(gui->stars_shown(), 0);
        }
    }
}

TEST_F(GuiStage, RestartFromTheEndViewRebuildsTheStage) {
    tap(centre_of("wave_flag"));
    play_to_outcome();
    ASSERT_FALSE(view("defeat_view")->hidden);
    ZView* restart = view("group_defeat")->ci("button_vd_restart");
    ASSERT_TRUE(restart);
    const PixelRect r = restart->screen_rect();
    tap({r.x + r.w / 2, r.y + r.h / 2});
    frames(2);
    EXPECT_TRUE(store().game_outcome.is_nil());
    EXPECT_EQ(store().restart_count, 1);
    EXPECT_EQ(store().wave_group_number, 0);
    EXPECT_TRUE(view("defeat_view")->hidden) << "the window is built afresh";
}

// The layouts keep every id, class and order the GUI and its callers rely on.
TEST(GameGuiLayout, TheWindowHoldsItsPartsOnEveryTarget) {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    ZuiDb zui(hub);
    zui.set_folders({"data/zui_templates"});
    for (bool mobile : {false, true}) {
        SCOPED_TRACE(mobile ? "mobile" : "desktop");
        TablePtr bs = Table::make();
        for (const char* k : {"hud", "victory", "defeat", "feedback"}) {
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
        const auto kids = [](const Table& t) {
            std::vector<std::string> ids;
            const Value& c = t.get("children");
            if (!c.is_table()) return ids;
            for (const Value& n : c.as_table()->array()) ids.push_back(n.as_table()->get("id").is_string() ? n.as_table()->get("id").as_string() : "");
            return ids;
        };
        const auto node = [](const Table& t, std::size_t i) { return *t.get("children").as_table()->array().at(i).as_table(); };
        const Table& root = **tree;
        EXPECT_EQ(root.get("class"), Value("ZWindow"));
        EXPECT_EQ(kids(root), (std::vector<std::string>{"touch_view", "layer_gui"}));
        const Table layer = node(root, 1);
        EXPECT_EQ(kids(layer), (std::vector<std::string>{"layer_gui_world", "layer_gui_hud", "layer_gui_top"}));
        EXPECT_EQ(kids(node(layer, 0)), (std::vector<std::string>{"layer_wave_flags", "feedback_error_view",
                                                                   "feedback_ok_view", "tower_menu"}));
        const Table hud_layer = node(layer, 1);
        EXPECT_EQ(kids(hud_layer), (std::vector<std::string>{"hud_view", "pause_button_view"})) << "one twin each";
        const Table hud = node(hud_layer, 0);
        EXPECT_EQ(hud.get("image_name"), Value(mobile ? "ingame_ui_gui_top_info_background"
                                                      : "ingame_ui_gui_top_info_background_DESKTOP"));
        EXPECT_EQ(kids(hud), (std::vector<std::string>{"hud_lives_label", "hud_gold_label", "hud_waves_label",
                                                        "hud_lives_label_highlight", "hud_gold_label_highlight",
                                                        "hud_waves_label_highlight", "cheat_button"}));
        const Table top = node(layer, 2);
        EXPECT_EQ(kids(top), (std::vector<std::string>{"modal_bg_transparent_view", "victory_view", "defeat_view"}));
        const Table victory = node(node(top, 1), 0);
        EXPECT_EQ(victory.get("id"), Value("group_victory"));
        EXPECT_EQ(victory.get("class"), Value("VictoryView6"));
        EXPECT_EQ(kids(victory), (std::vector<std::string>{"timeline_buttons", "vd_exo_stars", "timeline_txt"}))
            << "the end view's own template is included";
        EXPECT_EQ(node(node(top, 2), 0).get("class"), Value("DefeatView6"));
    }
}

// One block of colour per image family, so a frame shows where each part
// is: GUI icons blue, HUD plates brown, the wave flag red; on the stage,
// walking units red and standing towers yellow.
constexpr double k_block = 64;
int block_of(std::string_view name) {
    if (name.starts_with("icon")) return 1;
    if (name.starts_with("ingame_ui")) return 2;
    if (name.starts_with("wave") || name.starts_with("walking")) return 3;
    return 0;
}

class BlockImages final : public UiImages, public ImageDb, public AtlasTextures {
public:
    std::optional<UiImage> find(std::string_view name, bool) const override {
        UiImage img;
        img.texture = tex;
        img.w = img.h = k_block;
        img.quad = {k_block * block_of(name), 0, k_block, k_block};
        return img;
    }
    std::shared_ptr<const ImageDesc> s(std::string_view name) const override {
        if (!name.starts_with("walking") && !name.starts_with("idle")) return nullptr;
        auto d = std::make_shared<ImageDesc>();
        d->name = std::string(name);
        d->atlas = "gui_play";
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

TEST(GameGuiPicture, TheTestStageInPlayWithTheHudAndAnOpenMenu) {
    std::unique_ptr<Renderer> renderer = make_software_renderer({k_w, k_h});
    RgbaImage atlas(256, 64);
    const std::array<std::array<std::uint8_t, 4>, 4> colours{{{240, 220, 40, 255}, {60, 140, 230, 255},
                                                              {120, 80, 40, 230}, {230, 40, 40, 255}}};
    for (int y = 0; y < 64; ++y) {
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
    tap(centre("tower_menu_tw_upgrade"));
    tap(centre("tower_menu_tw_upgrade"));
    tap(centre("wave_flag"));
    for (int i = 0; i < 30 * 6; ++i) game.update(1.0 / 30);
    tap(gui.g2s(300, 390));
    ASSERT_TRUE(gui.menu_entity());
    ASSERT_EQ(gui.menu_entity()->template_name.str(), "tower_archer_fixture");

    renderer->clear({40, 60, 40, 255});
    game.draw(*renderer);
    const std::optional<RgbaImage> pixels = renderer->read_pixels();
    ASSERT_TRUE(pixels);
    const std::filesystem::path shot = std::filesystem::current_path() / "build" / "game_gui_play.png";
    std::filesystem::create_directories(shot.parent_path());
    EXPECT_TRUE(save_png(*pixels, shot.string()));
    // Both ring buttons and the counters plate show where the GUI put them.
    for (const char* id : {"tower_menu_tw_upgrade", "tower_menu_tw_sell"}) {
        const Vec2 c = centre(id);
        const std::uint8_t* p = pixels->at(static_cast<int>(c.x), static_cast<int>(c.y));
        EXPECT_GT(p[2], 200) << id;
        EXPECT_LT(p[0], 100) << id;
    }
    const PixelRect hud = gui.root()->ci("hud_view")->screen_rect();
    const std::uint8_t* p = pixels->at(static_cast<int>(hud.x + 8), static_cast<int>(hud.y + 8));
    EXPECT_GT(p[0], p[2]) << "the brown plate";
    game.destroy();
}

}  // namespace
}  // namespace zq

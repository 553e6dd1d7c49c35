// A stage of the game on its real data (templates, balance, settings, level
// and wave files, animation tables, tower menus, locale and GUI layout) with
// the in-game GUI in front of the game screen, for tests that play it as a
// player does: taps, clicks, pointer motion, keys and gamepad buttons reach
// the screen's own input, never the fields the GUI would set. The GUI's
// images are the build's generated art (ZQ_ART_DIR), read without textures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/signal_test_kit.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/persist/storage.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/screen/stage_setup.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/locale.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/ui/kit_views.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/gui/game_gui.hpp"
#include "game/gui/game_gui_data.hpp"
#include "game/gui/player_input_test_kit.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::gui_play_kit {

/// Which stage, and the player who plays it.
struct GuiPlayOptions {
    std::string level = "level01";
    double level_idx = 0;  ///< 0: the number in the level's name
    double mode = 1;        ///< GAME_MODE_*
    double difficulty = 2;  ///< DIFFICULTY_*
    std::uint64_t seed = 1;
    /// The active slot; none: a copy of the game's new-slot table.
    TablePtr slot{};
    bool is_mobile = false;
    /// The build target the GUI and the screen lay out for ("phone",
    /// "tablet", "desktop"); empty: a phone when is_mobile, else a desktop.
    std::string target{};
    int width = 1280;
    int height = 720;
    /// Start switches set on the stage script, as the program's start parameters do.
    std::vector<std::string> start_switches{};
    /// Lowest level kept by `lines()`.
    LogLevel capture = LogLevel::warning;
    /// The GUI's views get the skeletal runtime over data/exoskeletons (the
    /// skeletons the layouts name and the data lacks are logged as errors).
    bool view_skeletons = false;
    /// The remote wave-balance tool's data ({waves_index, waves, errors});
    /// none: the tool is off, as in the program.
    std::function<Value()> remote_balance{};
    /// Texture groups loaded besides the stage's own, as the required
    /// textures of a stage that places a stage tower name its group.
    std::vector<std::string> extra_texture_groups{};
    /// A layer the game screen talks to in front of the GUI (the developer
    /// tools); none: the GUI itself.
    std::function<InGameGui*(StageGameGui&)> wrap_gui{};
    /// What the stage's sprites and the screen draw with (atlases with
    /// textures, for a frame drawn); none: nothing is drawn, as above.
    ImageDb* stage_images = nullptr;
    RenderBatchSources draw_images{};
    /// Makes the GUI art's textures and the views' canvases (a pixel
    /// renderer, for tests of what the GUI's frame shows); none: none.
    Renderer* gui_renderer = nullptr;
    /// The faces the GUI's labels measure and draw with (the program's, for
    /// tests of how texts fit); none: the labels' stand-in font.
    FontDb* fonts = nullptr;
    /// The texts' language, handed to the GUI as the program hands it the
    /// language in effect.
    std::string language = "en";
};

/// The GUI's groups of the build's generated art (ZQ_ART_DIR), without textures.
/// Options `o` for a player whose slot brings the tower type `deck` to the
/// stage (the stage loads the animations of the deck's towers).
inline GuiPlayOptions with_deck(GuiPlayOptions o, const std::string& deck) {
    std::string why;
    o.slot = load_slot_template("data/slot_template.tbl", &why);
    EXPECT_TRUE(o.slot) << why;
    if (!o.slot) return o;
    o.slot = o.slot->deep_copy();
    TablePtr towers = Table::make();
    towers->push(Value(deck));
    o.slot->get("towers").as_table()->set("selected", Value(towers));
    return o;
}

inline void load_gui_art(AtlasDb& atlases) {
    for (const auto& f : std::filesystem::directory_iterator(ZQ_ART_DIR)) {
        const std::string stem = f.path().stem().string();
        if (f.path().extension() == ".atlas" && stem.starts_with("gui")) {
            const std::optional<std::string> error = atlases.load_group(stem);
            EXPECT_FALSE(error) << *error;
        }
    }
}

/// Reads a data table of the game; a broken file fails the test.
inline Value read_game_table(const std::filesystem::path& file) {
    const ShellTableRead r = read_shell_table(file);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.ok() ? Value(r.table) : Value();
}

/// One stage of the game played through its GUI; frames run at the
/// screen's 1/30 s unless a case asks for another tick length.
class GuiPlay : public PlayerInput<GuiPlay> {
public:
    explicit GuiPlay(GuiPlayOptions o = {})
        : options(std::move(o)),
          hub(LogOptions{.level = options.capture, .to_stderr = false}),
          db(hub, game::game_registrations()),
          signals(Logger(hub, "signals")),
          random(Random::from_seed(options.seed)),
          animations(hub, AnimationFolders{"data/animations", global_animations()}),
          locale("data/locale", "en", build_target()) {
        hub.add_sink(captured);
        load_gui_art(atlases);
        // The templates see the target the program would run for.
        db.target = build_target();
        db.load();
        std::string why;
        TablePtr slot = options.slot;
        if (!slot) {
            slot = load_slot_template("data/slot_template.tbl", &why);
            EXPECT_TRUE(slot) << why;
            if (slot) slot = slot->deep_copy();
        }
        slots = std::make_unique<MemorySlots>(slot ? slot : Table::make());
        EXPECT_TRUE(locale.load_locale(options.language, &why)) << why;
        const Value settings = read_game_table("data/game_settings.tbl");
        const Value features = read_game_table("data/features.tbl");
        shared.db = &db;
        shared.signals = &signals;
        shared.random = &random;
        shared.logs = &hub;
        shared.slots = slots.get();
        shared.sounds = &sounds;
        shared.animations = &animations;
        shared.skeletons = &skeletons;
        shared.settings = settings.is_table() ? settings.as_table() : TablePtr();
        shared.features = features.is_table() ? features.as_table() : TablePtr();
        shared.text = locale.lookup();
        if (options.stage_images) shared.images = options.stage_images;
        start();
    }
    ~GuiPlay() {
        if (game) game->destroy();
    }
    GuiPlay(const GuiPlay&) = delete;
    GuiPlay& operator=(const GuiPlay&) = delete;

    /// The stage afresh: a new session, GUI and screen.
    void start() {
        if (game) game->destroy();
        game.reset();
        gui.reset();
        session.reset();
        const std::filesystem::path data = "data";
        const StageProgram program = game::game_stage_program();
        // The game's upgrade tree, as the program gives its stages.
        if (!upgrade_tree && program.upgrades) upgrade_tree = program.upgrades(hub, data);
        shared.upgrades = upgrade_tree.get();
        double idx = options.level_idx;
        if (idx == 0 && options.level.size() > 5) idx = std::atof(options.level.c_str() + 5);
        session = std::make_unique<StageSession>(
            make_stage_session(hub, StageFolders{data, data / "levels", {data / "waves", data / "levels"}},
                               program.scripts, shared,
                               StageIdentity{options.level, idx, options.mode, options.difficulty}));
        ASSERT_TRUE(session->store->level) << options.level << " does not load";
        for (const std::string& s : options.start_switches) session->store->level->extra.set(s, Value(true));

        GameGuiSetup gs;
        gs.logs = &hub;
        gs.env.text = locale.lookup();
        gs.env.sounds = &sounds;
        gs.env.images = &images;  // as the program's: quiet
        gs.env.renderer = options.gui_renderer;
        gs.env.fonts = options.fonts;
        gs.locale = [this] { return locale.current(); };
        if (options.view_skeletons) gs.env.skeletons = &skeletons;
        gs.zui_folders = {"data/zui_templates"};
        // The program's own reading of the GUI's files; none may warn.
        const std::size_t before = captured->records().size();
        read_game_gui_files(gs, [](const std::filesystem::path& name) { return std::filesystem::path("data") / name; },
                            locale.lookup(), Logger(hub, "gui_play"));
        for (std::size_t i = before; i < captured->records().size(); ++i)
            EXPECT_NE(captured->records()[i].logger, "gui_play") << captured->records()[i].text;
        gs.target = build_target();
        gs.remote_balance = options.remote_balance;
        const std::string screen_target = gs.target.target;
        gui = std::make_unique<StageGameGui>(std::move(gs));

        GameScreenSetup setup;
        setup.logs = &hub;
        setup.draw_fps = 30;
        setup.target = screen_target;
        setup.gui = options.wrap_gui ? options.wrap_gui(*gui) : gui.get();
        setup.features = shared.features ? Value(shared.features) : Value();
        setup.set_animation_tick_length = [this](double t) { animations.tick_length = t; };
        setup.assets = &assets;
        setup.images = options.draw_images;
        game = std::make_unique<GameScreen>(setup);
        game->stage = session.get();
        game->init(options.width, options.height, [this](const Value& v) { done = v; });
        frames(1);
    }

    /// The build target of the options: the GUI's, the screen's, the templates' and the texts'.
    BuildTarget build_target() const {
        GameGuiSetup gs;
        gs.is_mobile = options.is_mobile;
        if (!options.target.empty()) gs.target.target = options.target;
        return normalized_gui_setup(std::move(gs)).target;
    }

    Store& store() { return *session->store; }
    /// `n` screen updates of `dt` seconds.
    void frames(int n, double dt = 1.0 / 30) {
        for (int i = 0; i < n; ++i) game->update(dt);
    }
    /// Plays until `until` holds or `max_seconds` of screen time pass; whether it held.
    template <class F>
    bool play_until(F until, double max_seconds, double dt = 1.0 / 30) {
        for (int i = 0; i < static_cast<int>(max_seconds / dt); ++i) {
            if (until()) return true;
            game->update(dt);
        }
        return until();
    }

    /// The screen point of a world point.
    Vec2 screen_of(Vec2 world) { return gui->g2s(world.x, world.y); }
    void click_world(Vec2 world) { click(screen_of(world)); }
    void click_entity(const EntityPtr& e) {
        ASSERT_TRUE(e && e->pos);
        click_world({e->pos->x, e->pos->y});
    }

    // What the player's input drives: the screen, its frames and the GUI's window.
    GameScreen& screen_input() { return *game; }
    ZWindow* root() const { return gui ? gui->root() : nullptr; }

    /// The first entity of the world whose template is `name`.
    EntityPtr find(std::string_view name) {
        for (const auto& [id, e] : store().entities)
            if (e->template_name.str() == name) return e;
        return nullptr;
    }
    std::vector<EntityPtr> find_all(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : store().entities)
            if (e->template_name.str() == name) out.push_back(e);
        return out;
    }
    /// Texts of the captured lines at `level`.
    std::vector<std::string> lines(LogLevel level) const { return captured->texts(level); }

    GuiPlayOptions options;
    LogHub hub;
    std::shared_ptr<CaptureSink> captured = std::make_shared<CaptureSink>();
    EntityDb db;
    SignalBus signals;
    Random random;
    AnimationTableDb animations;
    /// The stage's skeletal figures, as the program loads them.
    SkeletalRuntime skeletons{hub, "data/exoskeletons", &animations.db};
    RecordingSoundDb sounds;
    /// The GUI's groups of the build's generated art, without textures.
    AtlasDb atlases{hub, ZQ_ART_DIR, options.gui_renderer};
    QuietAtlasImages images{[this] { return &atlases; }};
    Locale locale;
    std::unique_ptr<MemorySlots> slots;
    std::unique_ptr<UpgradeTree> upgrade_tree;
    StageServices shared;
    std::unique_ptr<StageSession> session;
    std::unique_ptr<StageGameGui> gui;
    std::unique_ptr<GameScreen> game;
    Value done;

private:
    // The texture groups the director would preload: the screen's, the
    // stage's and the GUI's; the stage's animations are loaded from them.
    std::vector<std::string> preloaded_groups() const {
        std::vector<std::string> out;
        if (!game) return out;
        out = game->required_textures;
        if (const Table* t = session->store->level->required_textures.if_table())
            for (const Value& v : t->array())
                if (const std::string* s = v.if_string()) out.push_back(*s);
        const Deck deck = deck_for_mode(slots->load_slot(), options.mode, session->store->level->max_heroes,
                                        shared.settings);
        for (const std::string& hero : deck.heroes) out.push_back("go_" + hero);
        // The deck's towers, powers and items, as the director loads them.
        const TablePtr slot = slots->load_slot();
        const auto selected = [&](std::string_view kind) {
            std::vector<std::string> names;
            const Table* t = slot ? slot->get(kind).if_table() : nullptr;
            const Table* list = t ? t->get("selected").if_table() : nullptr;
            if (list)
                for (const Value& v : list->array())
                    if (const std::string* s = v.if_string()) names.push_back(*s);
            return names;
        };
        for (const std::string& t : deck.towers.value_or(selected("towers"))) out.push_back("go_towers_" + t);
        for (const std::string& p : deck.powers.value_or(selected("powers"))) out.push_back("go_power_" + p);
        for (const std::string& i : selected("items")) out.push_back("go_items_" + i);
        for (const std::string& g : options.extra_texture_groups) out.push_back(g);
        return out;
    }
    EngineStageAssets assets{&animations, &skeletons, [this] { return preloaded_groups(); }};

    static std::filesystem::path global_animations() {
        const std::filesystem::path p = "data/game_animations.tbl";
        return std::filesystem::exists(p) ? p : std::filesystem::path();
    }
};

/// The middle of the entity's click rectangle, where a player aims.
inline Vec2 rect_centre(const Entity& e) {
    const Rect& r = e.ui->click_rect;
    return {e.pos->x + r.pos.x + r.size.x / 2, e.pos->y + r.pos.y + r.size.y / 2};
}

/// A tap in the middle of the entity's click rectangle.
inline void tap(GuiPlay& play, const EntityPtr& e) {
    play.click_world(rect_centre(*e));
}

/// The player builds on spot `holder` by its ring: a click on the spot, then
/// two on the ring's build button (choose, confirm); the tower on the spot
/// after, or none.
inline EntityPtr build_by_ring(GuiPlay& play, const std::string& holder) {
    const EntityPtr spot = tower_on_holder(play.store(), holder);
    if (!spot) return nullptr;
    play.click_entity(spot);
    EXPECT_EQ(play.gui->menu_entity(), spot) << "a click on the spot opens its ring";
    const Vec2 build = play.centre_of("tower_menu_tw_upgrade");
    play.click(build);
    play.click(build);
    play.frames(3);
    return tower_on_holder(play.store(), holder);
}

/// The player calls the next wave from its flag whenever it shows, and puts
/// away the notice of a new enemy, which pauses the stage.
inline void call_wave_if_offered(GuiPlay& play) {
    if (!play.gui->notification_shown().empty()) play.key("escape");
    if (play.shown("wave_flag")) play.click_view("wave_flag");
}

/// The player calls waves from the flag until `until` holds; the towers a
/// player would have built by then are left out, and the lives they would
/// have kept are given instead.
template <class F>
bool play_calling_waves(GuiPlay& play, F until, double seconds) {
    play.store().lives = std::max(play.store().lives, 1000.0);
    return play.play_until([&] {
        call_wave_if_offered(play);
        return until();
    }, seconds);
}

/// A screen point of the battlefield far from every entity and the HUD: a
/// click there only lets the keys' focus go.
inline Vec2 empty_ground(GuiPlay& play) {
    Vec2 best{play.options.width / 2.0, play.options.height / 2.0};
    double best_d = -1;
    for (double x = 120; x <= play.options.width - 120; x += 20) {
        for (double y = 120; y <= play.options.height - 160; y += 20) {
            double d = 1e18;
            for (const auto& [id, e] : play.store().entities) {
                if (!e->pos) continue;
                const Vec2 at = play.screen_of({e->pos->x, e->pos->y});
                d = std::min(d, std::hypot(at.x - x, at.y - y));
            }
            if (d > best_d) {
                best_d = d;
                best = {x, y};
            }
        }
    }
    return best;
}

/// A unit of template `t` standing still on the road node nearest `at`,
/// queued into the stage; none when the template has no road to walk.
inline EntityPtr stand_on_road(GuiPlay& play, const std::string& t, Vec2 at) {
    EntityPtr e = play.store().services.db->create_entity(t);
    if (!e || !e->nav_path || !e->pos) return nullptr;
    const PathDb& paths = *play.store().services.path_db;
    NearestQuery q;
    const std::vector<NearestNode> n = paths.nearest_nodes(at.x, at.y, q);
    if (n.empty()) return nullptr;
    const NearestNode best = *std::min_element(n.begin(), n.end(), [](auto& a, auto& b) { return a.dist < b.dist; });
    e->nav_path->pi = best.pi;
    e->nav_path->spi = 1;
    e->nav_path->ni = best.ni;
    const Vec2 p = *paths.node_pos({best.pi, 1, best.ni});
    e->pos->x = p.x;
    e->pos->y = p.y;
    if (e->motion) e->motion->max_speed = 0;
    play.store().services.simulation->queue_insert_entity(e);
    return e;
}

/// Counts the emissions of some signals on the stage's bus.
struct SignalCount : SignalCounts {
    SignalCount(GuiPlay& play, const std::vector<std::string>& names) : SignalCounts(play.signals, names) {}
};

}  // namespace zq::gui_play_kit

#include "game/app/zq6_app.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <sstream>

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/data_target.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/font_db.hpp"
#include "framework/engine/input_script.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/null_audio.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/engine/sound_service.hpp"
#include "framework/persist/plist_reader.hpp"
#include "framework/persist/save_folder.hpp"
#include "framework/persist/storage_io.hpp"
#include "framework/persist/storage_mappings.hpp"
#include "framework/platform/draw_dump.hpp"
#include "framework/platform/openal_backend.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_font.hpp"
#include "framework/platform/sdl_gamepads.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"
#include "framework/platform/sdl_services.hpp"
#include "framework/platform/sdl_window.hpp"
#include "framework/shell/apply_params.hpp"
#include "framework/shell/director.hpp"
#include "framework/shell/director_stand_ins.hpp"
#include "framework/shell/display_metrics.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/shell/window_helpers.hpp"
#include "game/balance/build_target.hpp"
#include "game/menus/options_apply.hpp"
#include "framework/templates/templates.hpp"
#include "framework/core/build_flags.hpp"
#include "framework/ui/zui_db.hpp"
#include "framework/tools/stage_fixture.hpp"
#include "game/app/app_platform.hpp"
#include "game/app/app_services.hpp"
#include "game/app/app_stage.hpp"
#include "game/stages/stage_test_case.hpp"
#include "game/stages/stages.hpp"
#include "game/progress/achievements.hpp"
#include "game/gui/game_gui.hpp"
#include "game/devtools/dev_game_gui.hpp"
#include "game/devtools/level_proxy_screen.hpp"
#include "game/devtools/view_tweak.hpp"
#include "game/balance/debug_pages.hpp"
#include "framework/core/build_flags.hpp"
#include "framework/services/remote_wave_sheets.hpp"
#include "game/map/level_select_view.hpp"
#include "game/map/map_screens.hpp"
#include "game/menus/menu_screens.hpp"
#include "game/rooms/room_classes.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "game/screens/comic_screen.hpp"
#include "game/screens/credits_screen.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/end_screens.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/editor/editor_screen.hpp"
#include "game/registration/game_registration.hpp"
#include "game/registration/game_upgrade_setup.hpp"
#include "zq6_build_paths.hpp"

namespace zq {

std::filesystem::path Zq6Folders::find(const std::filesystem::path& name) const {
    std::error_code ec;
    if (std::filesystem::exists(data / name, ec)) return data / name;
    return base_data / name;
}

Zq6Folders zq6_folders(const Zq6Env& env) {
    Zq6Folders f;
    f.base_data = std::filesystem::path(ZQ6_SOURCE_DIR) / "data";
    f.data = f.base_data;
    if (auto d = env("ZQ6_DATA_DIR")) f.data = *d;
    f.assets = std::filesystem::path(ZQ6_BUILD_DIR) / "assets";
    if (auto a = env("ZQ6_ASSETS_DIR")) f.assets = *a;
    return f;
}

bool display_named(const Zq6Env& env) {
    const auto named = [&env](std::string_view name) {
        const std::optional<std::string> v = env(name);
        return v && !v->empty();
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY") || named("SDL_VIDEODRIVER");
}

namespace {

constexpr std::string_view k_version = "0.1.0";

constexpr std::string_view k_no_display =
    "zq6: no display available (%s); to play a stage without one, use the headless runner zq6-sim";

std::optional<long> whole_number(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    long v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || v < 0) return std::nullopt;
    return v;
}

// Ends the loop when the window is closed: the director itself ignores the
// platform's quit event. In a developer build the view tweak tool's key
// works over every screen with views, before the director's own keys.
class ProgramDirector final : public Director {
public:
    ProgramDirector(DirectorDeps deps, DirectorSetup setup, SystemServices& system)
        : Director(deps, std::move(setup)), m_system(system), m_view_tweak(deps.logs) {}
    void quit() override { m_system.quit(); }
    void keypressed(std::string_view key, bool repeat) override {
        if (k_developer_build && m_view_tweak.keypressed(active_item().get(), key, repeat)) return;
        Director::keypressed(key, repeat);
    }
    void keyreleased(std::string_view key) override {
        if (k_developer_build) m_view_tweak.keyreleased(key);
        Director::keyreleased(key);
    }

private:
    SystemServices& m_system;
    devtools::ViewTweakSwitch m_view_tweak;
};

// `displays` answers the fit test and the best full-screen mode; it must
// outlive the returned functions' use.
StartServices start_services(const Features& features, const Window& displays, const Logger& log) {
    StartServices s;
    s.device_preset = [](std::string_view id) -> std::optional<TablePtr> {
        const DevicePreset* preset = get_device_preset(id);
        if (!preset) return std::nullopt;
        TablePtr frame = Table::make();
        for (double v : preset->safe_frame) frame->push(Value(v));
        return Table::make_record({{"width", preset->width}, {"height", preset->height}, {"safe_frame", frame}});
    };
    s.resolution_fits = [&displays](double w, double h, bool fullscreen, std::string_view type) {
        const FitAnswer a = resolution_fits_any_display(displays, Value(w), Value(h), fullscreen, type);
        StartServices::Fit fit;
        fit.fits = a.fits;
        if (a.largest) fit.largest_w = a.largest->w, fit.largest_h = a.largest->h;
        return fit;
    };
    // The parameter counts displays from 1, the window from 0.
    s.best_fullscreen_resolution = [&displays, log](int display) -> std::optional<std::pair<double, double>> {
        const std::optional<Resolution> r = get_best_fullscreen_resolution(displays, std::max(0, display - 1), log);
        if (!r) return std::nullopt;
        return std::pair<double, double>(r->w, r->h);
    };
    s.features = Value(features.table());
    s.is_supported_locale = [](std::string_view code) { return locale_display_name(code).has_value(); };
    s.find_fallback_locale = [](std::string_view lang, std::string_view script, std::string_view region) {
        const auto opt = [](std::string_view v) { return v.empty() ? std::nullopt : std::optional(v); };
        return find_fallback_locale(opt(lang), opt(script), opt(region));
    };
    s.best_texture_size = [log](double w, double h, const Value& list, bool highdpi, const Value& clamp) {
        (void)w;
        const std::vector<TextureSizeRow> rows = texture_size_rows(list);
        const std::optional<std::string_view> c =
            clamp.is_string() ? std::optional<std::string_view>(clamp.as_string()) : std::nullopt;
        return get_best_texture_size(w, h, &rows, highdpi, c, log);
    };
    s.device = probe_linux_machine();
    return s;
}

WindowSettings window_settings(const Table& p, const std::string& title) {
    WindowSettings w;
    w.title = title;
    w.w = static_cast<int>(p.get("width").number_or(1280));
    w.h = static_cast<int>(p.get("height").number_or(720));
    if (p.get("fullscreen").truthy()) {
        w.fullscreen =
            p.get("fullscreentype").string_or("") == "desktop" ? FullscreenMode::desktop : FullscreenMode::exclusive;
    }
    w.vsync = !p.has("vsync") || p.get("vsync").truthy();
    w.highdpi = p.get("highdpi").truthy();
    if (const auto d = p.get("display").number_or(1); d >= 1) w.display = static_cast<int>(d) - 1;
    return w;
}

// A machine without a sound device is played on silently: that is the
// machine's state, not a fault of the game or its data, so it is said, not
// warned of.
std::unique_ptr<AudioBackend> open_audio(const Logger& log) {
    try {
        return std::make_unique<OpenAlBackend>();
    } catch (const std::exception& e) {
        log.info("no sound device (%s); playing silently", e.what());
        return std::make_unique<NullAudioBackend>();
    }
}

// The phases of a start follow, in the order run_zq6 calls them. Each sets
// up one part and takes the parts it builds on as arguments. Later parts
// hold earlier ones by reference, so a part never moves once made (it lives
// behind a unique_ptr); run_zq6 keeps the parts in the order they were
// made, and they end in the reverse one.

// SDL, when a display is named and answers; else none, with the reason on `err`.
std::unique_ptr<SdlContext> open_display(const Zq6Env& env, std::ostream& err) {
    if (!display_named(env)) {
        err << format(k_no_display, std::string("neither DISPLAY nor WAYLAND_DISPLAY is set")) << "\n";
        return nullptr;
    }
    try {
        return std::make_unique<SdlContext>(SdlParts::all);
    } catch (const std::exception& e) {
        err << format(k_no_display, std::string(e.what())) << "\n";
        return nullptr;
    }
}

// What every phase shares: the folders, the log hub with the program's own
// log, and the signal bus.
struct Zq6Core {
    explicit Zq6Core(Zq6Folders f) : folders(std::move(f)) {}
    const Zq6Folders folders;
    LogHub hub;
    Logger log{hub, "main"};
    SignalBus signals{Logger(hub, "signals")};
};

// The save folder's root and the settings the last run saved there.
struct Zq6SavedSettings {
    PosixFileSystem files;
    std::filesystem::path root;
    StorageConfig storage_config;
    Value settings;
};

// Saved settings come from the save folder's root; the identity the
// parameters choose may then move the saves into a subfolder (Zq6Saves).
std::unique_ptr<Zq6SavedSettings> read_saved_settings(const Zq6Settings& settings, LogHub& hub, std::ostream& err) {
    auto saved = std::make_unique<Zq6SavedSettings>();
    const std::optional<std::filesystem::path> root = save_folder(SavePlatform::linux_desktop, "zq6", "");
    if (!root) {
        err << "zq6: no save folder (HOME is not set)\n";
        return nullptr;
    }
    saved->root = *root;
    saved->storage_config = StorageConfig{
        settings.game.table, settings.slot_template, nullptr, k_developer_build, "zq6-desktop-" + std::string(k_version), "zq6"};
    GenericStorageIo io(saved->files, saved->root, hub);
    if (io.start()) {
        Storage root_storage(io, nullptr, hub, saved->storage_config);
        saved->settings = Value(root_storage.load_settings());
    }
    return saved;
}

// The start parameters and the platform they were chosen for, with the game
// controllers the defaults registered mappings on (the event pump reads them).
struct Zq6Start {
    explicit Zq6Start(LogHub& hub) : pads(hub) {}
    Gamepads pads;
    StartPlatform platform;
    TablePtr params;
    DeviceInfo device;
};

// The displays are asked through a small window of their own, closed
// before the real one opens with what the parameters chose.
std::unique_ptr<Zq6Start> choose_start_params(const std::vector<std::string>& args, const Zq6Settings& settings,
                                              const Zq6SavedSettings& saved, Zq6Core& core, std::ostream& err) {
    auto start = std::make_unique<Zq6Start>(core.hub);
    try {
        WindowSettings probe_settings;
        probe_settings.w = probe_settings.h = 64;
        probe_settings.resizable = false;
        SdlWindow probe(core.hub, probe_settings);
        start->platform.display_count = std::max(1, probe.display_count());
        StartServices services = start_services(settings.features, probe, core.log);
        services.register_gamepad_mapping = [&pads = start->pads](const std::string& mapping) {
            pads.add_mappings(mapping);
        };
        StartParams chosen = make_start_params(saved.settings, args, start->platform, services, core.log);
        start->params = std::move(chosen.params);
        start->device = std::move(chosen.device);
    } catch (const StartParamsError& e) {
        err << "zq6: " << e.what() << "\n";
        return nullptr;
    } catch (const std::exception& e) {
        err << format(k_no_display, std::string(e.what())) << "\n";
        return nullptr;
    }
    return start;
}

// What applying the parameters fixed for the whole run.
struct Zq6Applied {
    VersionRecord version;
    AppliedParams params;
};

// Applies the parameters (frame rate and switches, log level, colour space,
// debugger), then logs the version and the machine.
Zq6Applied apply_start_params(const Zq6Start& start, Zq6Core& core) {
    Zq6Applied applied;
    applied.version.string = std::string(k_version);
    Table& params = *start.params;
    applied.params = apply_params(params, start.platform, applied.version, core.log);
    apply_log_level(params, core.hub, core.log);
    apply_colorspace(params, start.platform, core.log);
    // The network console (`repl`) is the developer layer's own (make_game_screen).
    if (!(k_developer_build && params.has("repl"))) start_debugger(params, k_developer_build, core.log);
    core.log.info("%s", get_version_info(applied.version));
    OsFacts os{"Linux", "Linux", "linux", std::string(OV_DESKTOP), "zq6"};
    os.sdl = "2";
    os.cpu_count = static_cast<int>(start.device.cpu_cores.value_or(1));
    core.log.info("%s", get_os_info(os));
    return applied;
}

// The saves of the identity the parameters chose, with the one-time imports
// of older saves.
struct Zq6Saves {
    Zq6Saves(Zq6SavedSettings& saved, const std::filesystem::path& folder, const Zq6Settings& settings, Zq6Core& core)
        : io(saved.files, folder, core.hub),
          storage(io, &core.signals, core.hub, saved.storage_config),
          mappings(core.hub, settings.game.table, "zq6", LegacyPlatform::other),
          legacy(
              storage, mappings, legacy_sources, [](std::string_view text) { return read_plist(text); }, saved.files,
              core.hub) {}
    GenericStorageIo io;
    Storage storage;
    StorageMappings mappings;
    UnavailableLegacySources legacy_sources;
    LegacyImport legacy;
};

// Makes the save folder and, when the parameters ask, moves the log beside
// it. The storage and the imports touch no file before they are used.
std::unique_ptr<Zq6Saves> open_saves(Zq6SavedSettings& saved, const Zq6Settings& settings, const Zq6Start& start,
                                     const Zq6Applied& applied, Zq6Core& core) {
    const std::string& identity = applied.version.identity;
    const std::filesystem::path folder =
        identity == "zq6" ? saved.root : save_folder(SavePlatform::linux_desktop, "zq6", identity).value_or(saved.root);
    auto saves = std::make_unique<Zq6Saves>(saved, folder, settings, core);
    if (!saves->io.start()) core.log.error("the save folder %s cannot be made", folder.string());
    redirect_output(*start.params, folder, core.hub, core.log);
    return saves;
}

// The texts of the locale the parameters or the device chose.
std::unique_ptr<Locale> load_texts(const Zq6Settings& settings, const Zq6Start& start, Zq6Core& core) {
    auto locale = std::make_unique<Locale>(core.folders.find("locale"), settings.features.text("default_locale", "en"),
                                           settings.target);
    locale->set_logger(Logger(core.hub, "locale"));
    DeviceLanguage device_language;
    if (start.device.locale) device_language = device_language_of(*start.device.locale);
    const Value& asked = start.params->get("locale");
    const std::string first =
        startup_locale(asked.if_string() ? std::optional<std::string_view>(asked.as_string()) : std::nullopt,
                       device_language, locale->default_locale());
    std::string error;
    // A language the game has no texts for (the device's, most often) shows
    // the default locale's texts.
    if (!locale->load_locale(first, &error))
        core.log.info("locale %s: %s; the %s texts show", first, error, locale->default_locale());
    else
        core.log.info("texts in %s", first);
    return locale;
}

// The game's window with its renderer, the engine's clock and its events.
struct Zq6Window {
    Zq6Window(std::unique_ptr<SdlWindow> w, std::unique_ptr<Renderer> r, LogHub& hub, Gamepads& pads)
        : window(std::move(w)), renderer(std::move(r)), system(hub), pump(window.get(), &pads) {}
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Renderer> renderer;
    SdlServices system;
    SdlEventPump pump;
    InputStateMachine ism;
};

std::unique_ptr<Zq6Window> open_window(const Zq6Env& env, Zq6Start& start, const Zq6Applied& applied, Zq6Core& core,
                                       std::ostream& err) {
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Renderer> renderer;
    try {
        window = std::make_unique<SdlWindow>(core.hub, window_settings(*start.params, applied.version.title));
        renderer = window->create_renderer(env("SDL_VIDEODRIVER") == "offscreen" || env("ZQ6_RENDERER") == "software");
    } catch (const std::exception& e) {
        err << format(k_no_display, std::string(e.what())) << "\n";
        return nullptr;
    }
    if (!renderer) {
        err << format(k_no_display, std::string("no renderer")) << "\n";
        return nullptr;
    }
    return std::make_unique<Zq6Window>(std::move(window), std::move(renderer), core.hub, start.pads);
}

// The animation tables, with the game's own table of shared animations when it has one.
AnimationFolders animation_folders(const Zq6Folders& folders) {
    const std::filesystem::path global_animations = folders.find("game_animations.tbl");
    return AnimationFolders{folders.find("animations"),
                            std::filesystem::exists(global_animations) ? global_animations : std::filesystem::path()};
}

// What the screens play and draw: sounds, animations, images, fonts and layouts.
struct Zq6Media {
    Zq6Media(Zq6Core& core, const Zq6Settings& settings, const Table& params, Zq6Window& window, const Locale& locale)
        : random(Random::from_seed(static_cast<std::uint64_t>(window.system.time() * 1e6) + 1)),
          audio(open_audio(core.log)),
          sound_db(*audio, core.hub, random),
          sound_service(sound_db),
          sound_groups(sound_db, core.folders.find("sounds"), core.folders.assets / "sounds" / "files"),
          animations(core.hub, animation_folders(core.folders)),
          skeletons(core.hub, core.folders.find("exoskeletons"), &animations.db),
          textures(core.hub, window.renderer.get(), {}, {}, &decode_png_rgba8,
                   InPlaceDecoder{&decode_png_rgba8_into, &ready_surface_memory}),
          images(
              textures,
              (core.folders.assets / "images" / std::string(params.get("texture_size").string_or("ipadhd"))).string(),
              window.renderer.get()),
          fonts(core.hub, font_loader, system_font_folders()),
          zui(core.hub, settings.target),
          stage_assets(&animations, &skeletons, [this] { return textures.last_preloaded_group_names(); }) {
        // Texts name roles; the table maps them to families, the stand-in
        // faces serve every family it names. (The layouts and the stage
        // assets above read no file when made.)
        // A glyph the face lacks draws as an empty box: a fault of the face
        // chosen for the locale, told once per face and code point.
        font_loader.on_missing_glyph([log = Logger(core.hub, "fonts")](const std::string& file, char32_t cp,
                                                                       std::string_view text) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
            log.warning("font %s has no glyph %s, drawn as a box in \"%s\"", file, std::string(code),
                        std::string(text));
        });
        if (!fonts.load_role_table(core.folders.find("font_subst.tbl")))
            core.log.warning("fonts: no role table; roles are families");
        fonts.add_default_roles();
        fonts.set_locale(locale.current());
    }
    Random random;
    std::unique_ptr<AudioBackend> audio;
    SoundDatabase sound_db;
    SoundDbService sound_service;
    SoundFolderGroups sound_groups;
    AnimationTableDb animations;
    SkeletalRuntime skeletons;
    AtlasTextureGroups textures;
    FolderImages images;
    EffectShaderDb shaders;
    TtfFontLoader font_loader;
    FontDb fonts;
    ZuiDb zui;
    EngineStageAssets stage_assets;
};

std::unique_ptr<Zq6Media> load_media(Zq6Core& core, const Zq6Settings& settings, const Zq6Start& start,
                                     Zq6Window& window, const Locale& locale) {
    return std::make_unique<Zq6Media>(core, settings, *start.params, window, locale);
}

// The game's templates and behaviours, registered and loaded.
std::unique_ptr<EntityDb> load_templates(Zq6Core& core, const Zq6Settings& settings, std::ostream& err) {
    auto db = std::make_unique<EntityDb>(core.hub, zq6_registrations(core.folders.data));
    // Phone and tablet values of the templates differ from desktop ones.
    db->target = settings.target;
    try {
        db->load();
    } catch (const std::exception& e) {
        err << "zq6: " << e.what() << "\n";
        return nullptr;
    }
    return db;
}

// What every stage is made with: the shared services over the parts above.
StageMakerSetup stage_maker_setup(Zq6Core& core, const Zq6Settings& settings, const Zq6Start& start, Locale& locale,
                                  Zq6Media& media, EntityDb& templates, SaveSlots& slots, UpgradeTree& upgrades) {
    StageMakerSetup setup;
    setup.logs = &core.hub;
    setup.data_dir = core.folders.data;
    setup.scripts = game::game_stage_scripts();
    setup.params = start.params;
    setup.developer_build = k_developer_build;
    StageServices& shared = setup.shared;
    shared.db = &templates;
    shared.signals = &core.signals;
    shared.random = &media.random;
    shared.logs = &core.hub;
    shared.settings = settings.game.table;
    shared.features = settings.features.table();
    shared.slots = &slots;
    shared.text = locale.lookup();
    shared.animations = &media.animations;
    shared.images = &media.images;
    shared.shaders = &media.shaders;
    shared.skeletons = &media.skeletons;
    shared.sounds = &media.sound_service;
    shared.upgrades = &upgrades;
    // Debug writers and the stages' developer entities (the path picture).
    shared.dev.debug = k_developer_build;
    return setup;
}

// The stages the director asks for, made from level files; their slot is
// the storage's active one.
struct Zq6Stages {
    Zq6Stages(Zq6Core& core, const Zq6Settings& settings, const Zq6Start& start, Zq6Saves& saves, Locale& locale,
              Zq6Media& media, EntityDb& templates)
        : slots(saves.storage),
          upgrades(game::make_game_upgrade_tree(core.hub, core.folders.data)),
          maker(stage_maker_setup(core, settings, start, locale, media, templates, slots, *upgrades)),
          achievements(core.hub, core.signals, slots,
                       read_achievement_rows_file(core.folders.find("achievements_data.tbl"), settings.target.target,
                                                  settings.features.on("censored_cn"), core.log)) {
        maker.shared().achievements = &achievements.stage_face();
    }
    StorageSaveSlots slots;
    std::unique_ptr<UpgradeTree> upgrades;
    SessionStageMaker maker;
    // The director starts it (init) before the first slot is chosen.
    AchievementsEngine achievements;
};

std::unique_ptr<Zq6Stages> make_stages(Zq6Core& core, const Zq6Settings& settings, const Zq6Start& start,
                                       Zq6Saves& saves, Locale& locale, Zq6Media& media, EntityDb& templates) {
    return std::make_unique<Zq6Stages>(core, settings, start, saves, locale, media, templates);
}

// The global save's launch count, which some services wait for.
std::function<std::optional<double>()> launch_count_of(Storage& storage) {
    return [&storage]() -> std::optional<double> {
        const TablePtr global = storage.load_global();
        const Value n = global ? global->get("launch_count") : Value();
        return n.is_number() ? std::optional<double>(n.as_number()) : std::nullopt;
    };
}

// The game screen and the in-game GUI drawn over it.
struct Zq6GameScreen {
    explicit Zq6GameScreen(FolderImages& images)
        : gui_images([&images]() -> const AtlasDb* { return images.atlases(); }) {}
    GameScreenSetup setup;
    QuietAtlasImages gui_images;
    std::unique_ptr<StageGameGui> gui;
    /// The developer layer in front of the GUI; it does nothing in a release build.
    std::unique_ptr<devtools::DevGameGui> dev;
    /// The enemy pages panel's text (developer builds).
    std::shared_ptr<Font> debug_font;
};

std::unique_ptr<Zq6GameScreen> make_game_screen(Zq6Core& core, const Zq6Settings& settings, const Zq6Start& start,
                                                const Zq6Applied& applied, Locale& locale, Zq6Window& window,
                                                Zq6Media& media, AppPlatformServices& services) {
    auto game = std::make_unique<Zq6GameScreen>(media.images);
    GameScreenSetup& setup = game->setup;
    setup.services = &services;
    setup.logs = &core.hub;
    setup.target = settings.target.target;
    setup.draw_fps = applied.params.draw_fps;
    setup.features = Value(settings.features.table());
    setup.params = Value(start.params);
    setup.images = RenderBatchSources{&media.images, &media.images, &media.shaders, &core.hub};
    setup.set_animation_tick_length = [&animations = media.animations](double t) { animations.tick_length = t; };
    setup.stop_all_sounds = [&sound_db = media.sound_db] { sound_db.stop_all(); };
    setup.assets = &media.stage_assets;
    // Debug builds offer key presses to the test stage's test case.
    setup.test_case_keypressed = &game::stage_test_case_keypressed;
    // The developer layer of the screen: debug keys, sending, enemy pages, overlays.
    setup.debug = k_developer_build;
    if (k_developer_build) {
        const DebugPagesRead pages = load_debug_pages(core.folders.find("balance/game_debug_data.tbl"));
        setup.debug_data = devtools::debug_pages_value(pages.pages);
        game->debug_font = media.fonts.get("body", 14).font;
        setup.debug_font = game->debug_font.get();
        // The GUI reload key reads the texts again too.
        setup.reload_locale = [&locale, log = core.log] {
            std::string why;
            if (!locale.load_locale(locale.current(), &why)) log.error("texts not read again: %s", why);
        };
        // A downloaded sheet of the remote wave-balance service, when the feature table starts one.
        setup.remote_balance = [&services] { return services.remote_balance_data(); };
    }

    GameGuiSetup gui;
    gui.logs = &core.hub;
    // The GUI lays out for the build's target, with the device and the
    // start parameters' safe frame.
    gui.target = settings.target;
    gui.device_model = start.device.model.value_or("");
    if (const Table* frame = start.params->get("safe_frame").if_table()) {
        std::vector<double> px;
        for (std::size_t i = 1; i <= frame->length(); ++i) px.push_back(frame->at(i).number_or(0));
        gui.safe_frame = std::move(px);
    }
    gui.env.images = &game->gui_images;
    gui.env.fonts = &media.fonts;
    gui.env.renderer = window.renderer.get();
    gui.env.text = locale.lookup();
    gui.locale = [&locale] { return locale.current(); };
    // The end views' and overlays' figures and the views' sound cues.
    gui.env.skeletons = &media.skeletons;
    gui.env.sounds = &media.sound_service;
    for (std::string_view binding : gui_key_bindings()) {
        if (const std::string* key = start.params->get(binding).if_string(); key && !key->empty())
            gui.keys.emplace(binding, *key);
    }
    const Zq6Folders& folders = core.folders;
    gui.zui_folders = {folders.data / "zui_templates", folders.base_data / "zui_templates"};
    if (k_developer_build && devtools::remote_balance_listed(settings.features.table())) {
        gui.remote_balance = setup.remote_balance;
        gui.remote_balance_reload = [&services] {
            if (auto* rb = dynamic_cast<RemoteWaveSheetsService*>(services.registry().find("remote_balance")))
                rb->sync(true);
        };
    }
    read_game_gui_files(gui, [&folders](const std::filesystem::path& name) { return folders.find(name); },
                        locale.lookup(), core.log);
    game->gui = std::make_unique<StageGameGui>(std::move(gui));
    devtools::DevToolsSetup dev;
    dev.enabled = k_developer_build;
    dev.logs = &core.hub;
    dev.target = settings.target;
    if (dev.enabled) {
        const DebugPagesRead pages = load_debug_pages(folders.find("balance/game_debug_data.tbl"));
        for (const std::string& e : pages.errors) core.log.error("%s", e);
        dev.pages = pages.pages;
        dev.missing_keys = [&locale] {
            return std::vector<std::string>(locale.missing_keys().begin(), locale.missing_keys().end());
        };
        // The network console listens on this machine's own address only.
        if (const std::string* repl = start.params->get("repl").if_string()) {
            std::string why;
            dev.console_port = devtools::console_port(*repl, &why);
            if (!dev.console_port) core.log.error("console not started: %s", why);
        }
    }
    game->dev = std::make_unique<devtools::DevGameGui>(*game->gui, std::move(dev));
    setup.gui = game->dev.get();
    return game;
}

// The victory, defeat and comic screens and the credits.
EndScreenServices end_screen_services(const Zq6Core& core, const Zq6Settings& settings, Locale& locale,
                                      Zq6Media& media) {
    const Zq6Folders& folders = core.folders;
    EndScreenServices end;
    end.features = Value(settings.features.table());
    const std::vector<std::filesystem::path> comic_dirs{folders.data, folders.base_data};
    end.comic_text = [comic_dirs](int comic) { return load_comic_text(comic_dirs, comic); };
    end.stop_all_sounds = [&sound_db = media.sound_db] { sound_db.stop_all(); };
    end.comics = std::make_shared<PlaceholderComicScreen>();
    std::vector<CreditsRow> credit_rows;
    if (LoadedTable credits = load_data_table(folders.find("credits.tbl")); credits.table) {
        std::vector<std::string> warnings;
        credit_rows = read_credits(
            *credits.table, [&locale](std::string_view k) { return locale.text(k); }, &warnings);
        for (const std::string& w : warnings) core.log.warning("credits: %s", w);
    } else {
        core.log.warning("%s", credits.error);
    }
    // In the game's own lettering, as the menus' captions.
    end.credits = std::make_shared<PlaceholderCreditsScreen>(credit_rows, media.fonts.get("fla_h2", 24).font);
    return end;
}

// The campaign's stages: level01, level02 ... as long as their files follow on.
int campaign_stage_count(const std::filesystem::path& levels) {
    int n = 0;
    while (std::filesystem::exists(levels / format("level%02d_data.tbl", n + 1))) ++n;
    return n;
}

// The director's screens: real ones where they exist, stand-ins for the rest.
// What the menu screens are built with: the GUI's art, fonts and texts, the
// saves, the layouts, the browser, and the view classes of the rooms.
std::unique_ptr<MenuServices> make_menu_services(Zq6Core& core, const Zq6Settings& settings, Zq6Window& window,
                                                 Zq6Media& media, Zq6GameScreen& game, Locale& locale,
                                                 Storage& storage, const TablePtr& params) {
    auto menus = std::make_unique<MenuServices>();
    const GameGuiSetup& gui = game.gui->setup();
    menus->logs = &core.hub;
    menus->signals = &core.signals;
    menus->env = gui.env;
    menus->zui_folders = gui.zui_folders;
    menus->target = settings.target;
    menus->device_model = gui.device_model;
    menus->safe_frame = gui.safe_frame;
    menus->storage = &storage;
    menus->signals = &core.signals;
    menus->locale = &locale;
    menus->data = core.folders.data;
    menus->game_settings = settings.game.table;
    menus->features = settings.features.table();
    menus->open_url = [&system = window.system](std::string_view url) { return system.open_url(url); };
    // A changed setting takes effect at once: mixer gains, window, texts, keys, start parameters.
    menus->params = params;
    menus->version = std::string(k_version);
    SettingsSinks sinks{&media.sound_db, settings.game.voices_muted, window.window.get(), &locale, params,
                        [gui = game.gui.get()](const auto& keys) { gui->set_key_bindings(keys); }};
    menus->apply_settings = [sinks](const TablePtr& t, const TablePtr& before) {
        if (t) apply_player_settings(*t, sinks, before.get());
    };
    // The video page lists the display's own sizes, each once, up to the desktop's.
    const std::optional<DisplayMode> desktop = window.window->desktop_mode(0);
    for (const DisplayMode& m : window.window->fullscreen_modes(0)) {
        const std::pair<int, int> size{m.w, m.h};
        // A driver without real modes (the off-screen one) reports 0 x 0.
        if (m.w <= 0 || m.h <= 0 || (desktop && desktop->w > 0 && (m.w > desktop->w || m.h > desktop->h))) continue;
        if (std::find(menus->resolutions.begin(), menus->resolutions.end(), size) == menus->resolutions.end())
            menus->resolutions.push_back(size);
    }
    std::sort(menus->resolutions.begin(), menus->resolutions.end());
    menus->display_count = std::max(1, window.window->display_count());
    menus->window_size = [shown = window.window.get()] {
        const PixelSize s = shown->size();
        return std::pair<int, int>{s.w, s.h};
    };
    OptionsServices& options = game.gui->options_services();
    options.resolutions = menus->resolutions;
    options.display_count = menus->display_count;
    options.window_size = menus->window_size;
    options.load_settings = [&storage] { return storage.load_settings(); };
    options.save_settings = [&storage](const TablePtr& t) { return storage.save_settings(t, false); };
    options.apply_settings = [sinks](const Table& t, const Table& before) { apply_player_settings(t, sinks, &before); };
    options.params = params;
    options.version = menus->version;
    options.open_url = menus->open_url;
    options.features = menus->features;
    options.text = locale.lookup();
    add_room_classes(*menus);
    add_level_select_classes(*menus);
    return menus;
}

DirectorSetup make_screens(Zq6Core& core, const Zq6Settings& settings, Locale& locale, Zq6Media& media,
                           const GameScreenSetup& game, Storage& storage, MenuServices& menus, SystemServices& system) {
    const Zq6Folders& folders = core.folders;
    const ScreenFlow& flow = settings.flow;
    (void)storage;  // the start screen makes the player's slot the active one
    DirectorSetup setup;
    setup.target = settings.target;
    setup.art.assets_game_target = folders.assets.string();
    setup.assets_all_target = folders.assets.string();
    setup.art.fallback = {AssetFallback{folders.assets.string(), "ipadhd"}};
    setup.path_game = folders.data.string();
    setup.path_game_target = folders.data.string();
    // The director looks for layouts under <folder>/data/zui_templates.
    setup.path_all_target = setup.path_all = folders.base_data.parent_path().string();
    setup.features = settings.features.table();
    // Developer screens (the level editor ...) open only in a developer build.
    setup.debug = k_developer_build;
    setup.flow = flow;
    // Stand-ins for the screens not built yet; the real ones replace them
    // below (the map: add_map_screens).
    setup.screens = make_stand_in_screens(flow, 20, nullptr, campaign_stage_count(folders.find("levels")));
    setup.screens.game = [game] {
        auto host = std::make_shared<GameScreenHost>(game);
        // The in-game GUI's images share a sheet with every menu's: the
        // stage reads only the pages its frames draw.
        host->textures_when_drawn.push_back("gui");
        return host;
    };
    const EndScreenServices end = end_screen_services(core, settings, locale, media);
    add_end_screens(setup.screens, flow, end);
    add_menu_screens(setup.screens, menus);
    add_map_screens(setup.screens, menus);
    // Developer screens (the level editor, the developer tools): the
    // director opens them only in a developer build.
    add_editor_screen(setup.screens, menus, folders.find("levels"), &system);
    devtools::add_devtools_screens(setup.screens, menus);
    return setup;
}

// The director over every part, with the services it only hands on.
struct Zq6Director {
    Zq6Director(Zq6Core& core, Zq6Window& window, Zq6Media& media, Zq6Saves& saves, AppPlatformServices& services,
                Locale& locale, Zq6Stages& stages, DirectorSetup setup)
        : persistence(saves.storage, &saves.legacy),
          locale_service(locale,
                         [&animations = media.animations, &fonts = media.fonts, &shown = *window.window,
                          &locale](const std::string& code) {
                             animations.locale = code;
                             fonts.set_locale(code);
                             shown.set_title(locale.text("GAME_TITLE_ZQ6"));
                         }),
          director(
              DirectorDeps{core.hub, core.signals, window.system, media.textures, media.sound_groups, services,
                           services.consent(),
                           services, stages.achievements, persistence, locale_service, stages.maker, window.window.get(),
                           &window.ism, &media.zui, [](const std::string& path) { return load_png(path); }},
              std::move(setup), window.system) {}
    StoragePersistence persistence;
    LocaleServiceOf locale_service;
    ProgramDirector director;
};

// Makes the director and starts it on the parameters' first screen.
std::unique_ptr<Zq6Director> start_director(Zq6Core& core, const Zq6Settings& settings, const Zq6Start& start,
                                            Zq6Window& window, Zq6Media& media, Zq6Saves& saves,
                                            AppPlatformServices& services, Locale& locale, Zq6Stages& stages,
                                            DirectorSetup screens) {
    auto director =
        std::make_unique<Zq6Director>(core, window, media, saves, services, locale, stages, std::move(screens));
    director->director.init(start.params);
    if (settings.game.voices_muted) mute_taunt_voices(media.sound_db);
    return director;
}

// The input file ZQ6_INPUT_SCRIPT names, if any: nothing, with an error
// logged, when it cannot be read or holds a malformed step.
std::optional<InputScript> input_script_of(const Zq6Env& env, const Logger& log, bool& bad) {
    const std::optional<std::string> file = env("ZQ6_INPUT_SCRIPT");
    if (!file || file->empty()) return std::nullopt;
    constexpr std::size_t k_max_bytes = 1u << 20;
    const SizedRead read = read_file_by_size(*file, k_max_bytes);
    std::string error = read.error;
    std::optional<InputScript> script;
    if (read.text) script = InputScript::read(*read.text, *file, error);
    if (!script) {
        log.error("input script %s not played: %s", *file, error);
        bad = true;
    }
    return script;
}

// The name of the screen showing, for the input script's waits.
std::string showing_screen(const Director& director) {
    const std::shared_ptr<DirectorItem>& item = director.active_item();
    return item ? item->item_name : std::string();
}

// How the stage showing ended, for the input script's stage_end steps:
// "victory", "defeat", or nothing while it plays or no stage shows.
std::string_view showing_stage_outcome(const Director& director) {
    const auto* game = dynamic_cast<const GameScreenHost*>(director.active_item().get());
    const Store* store = game ? game->store() : nullptr;
    const Table* outcome = store ? store->game_outcome.if_table() : nullptr;
    if (!outcome) return {};
    return outcome->get("victory").truthy() ? "victory" : "defeat";
}

// ZQ6_DUMP_DRAWS=WHICH:FILE, for measuring what SDL alone needs to draw a
// frame: the SDL calls of one counted frame (frame N is the Nth line of
// ZQ6_FRAME_TIMES), written to FILE when the run ends. WHICH is N, or A-B
// for the frame of A to B that asks SDL to fill the most pixels, or
// "busiest" for that frame of the whole run. Recording costs a copy of each
// frame's vertices, so it is on only for the frames asked for.
class DrawDumpRequest {
public:
    static std::optional<DrawDumpRequest> of(const Zq6Env& env, const Logger& log) {
        const std::optional<std::string> text = env("ZQ6_DUMP_DRAWS");
        if (!text || text->empty()) return std::nullopt;
        const std::size_t colon = text->find(':');
        DrawDumpRequest r;
        bool read = false;
        if (colon != std::string::npos && colon + 1 < text->size()) {
            const std::string which = text->substr(0, colon);
            const std::size_t dash = which.find('-');
            r.m_file = text->substr(colon + 1);
            if (which == "busiest") {
                r.m_to = std::numeric_limits<long>::max();
                read = true;
            } else if (const std::optional<long> n = whole_number(which); n && *n > 0) {
                r.m_from = r.m_to = *n;
                read = true;
            } else if (dash != std::string::npos) {
                const std::optional<long> a = whole_number(which.substr(0, dash)), b = whole_number(which.substr(dash + 1));
                read = a && b && *a > 0 && *a <= *b;
                if (read) r.m_from = *a, r.m_to = *b;
            }
        }
        if (!read) {
            log.error("ZQ6_DUMP_DRAWS=%s: wanted N:FILE, A-B:FILE or busiest:FILE (counted frames from 1); no dump", *text);
            return std::nullopt;
        }
        return r;
    }
    // Before a frame is drawn that would be counted as frame `next`.
    void before(Renderer& renderer, long next) const {
        if (next == m_from) record_sdl_draws(renderer, true);
    }
    // After counted frame `counted`, which took `ms`, was presented.
    void after(Renderer& renderer, long counted, double ms) {
        if (counted < m_from || counted > m_to) return;
        const DrawDump* last = last_sdl_frame(renderer);
        const double pixels = last ? covered_pixels(*last) : 0;
        if (last && (!m_kept.frame || pixels > m_kept_pixels)) {
            m_kept = *last;
            m_kept.frame = counted;
            m_kept.ms = ms;
            m_kept_pixels = pixels;
        }
        if (counted == m_to) record_sdl_draws(renderer, false);
    }
    void write(const Logger& log) const {
        std::string error;
        if (!m_kept.frame)
            log.error("draw calls not written to %s: frame %s was not drawn", m_file, m_from);
        else if (!write_draw_dump(m_kept, m_file, &error))
            log.error("draw calls not written: %s", error);
        else
            log.info("draw calls of frame %s (%s ms, %s calls, %s Mpx) written to %s", m_kept.frame,
                     std::round(m_kept.ms * 100) / 100, m_kept.calls.size(), std::round(m_kept_pixels / 1e4) / 100, m_file);
    }

private:
    long m_from = 1, m_to = 1;  ///< counted frames, both included
    std::string m_file;
    DrawDump m_kept;
    double m_kept_pixels = 0;
};

// The frame loop, until the window is closed or a counted run
// (ZQ6_EXIT_AFTER_FRAMES) has drawn its frames. With an input script
// (ZQ6_INPUT_SCRIPT) the program ends with 1 when the script fails.
int run_frames(Director& director, Zq6Window& window, const Zq6Env& env, double draw_fps, const Logger& log) {
    SdlServices& system = window.system;
    Renderer& renderer = *window.renderer;
    bool script_failed = false, script_done = false;
    std::optional<InputScript> script = input_script_of(env, log, script_failed);
    if (script_failed) return 1;
    const std::optional<long> exit_after = whole_number(env("ZQ6_EXIT_AFTER_FRAMES"));
    const std::optional<std::string> screenshot = env("ZQ6_SCREENSHOT");
    // Frame times for measuring, one line of milliseconds per counted frame.
    std::ofstream frame_times;
    if (const std::optional<std::string> file = env("ZQ6_FRAME_TIMES"); file && !file->empty()) {
        frame_times.open(*file);
        if (!frame_times) log.error("frame times %s not written: cannot open it", *file);
    }
    std::optional<DrawDumpRequest> dump = DrawDumpRequest::of(env, log);
    // A counted run is a recording: every frame is one frame time long and
    // nothing sleeps, so the same frames show the same stage on any machine.
    // Frames spent loading are not counted: groups load on threads at the
    // machine's own pace, and a busy machine would otherwise end the run on
    // the loading cover. A run that never finishes loading still ends.
    constexpr double k_counted_run_wall_limit = 300;
    const double frame_time = 1 / draw_fps;
    const double first_ts = system.time();
    double last = first_ts;
    long counted = 0;
    double played = 0;
    std::string error;
    while (!system.quit_requested()) {
        const double start_ts = system.time();
        window.pump.pump(director);
        if (script) {
            // The script keeps the program's time: a counted run's frames are
            // one frame time each, however fast the machine draws them.
            const double script_now = exit_after ? played : system.time() - first_ts;
            const InputScript::State st = script->feed(script_now, showing_screen(director), director, showing_stage_outcome(director));
            if (st == InputScript::State::failed) {
                log.error("input script: %s", script->failure());
                script_failed = true;
                break;
            }
            script_done = st == InputScript::State::done;
        }
        const double now = system.time();
        director.update(exit_after ? frame_time : now - last);
        played += exit_after ? frame_time : now - last;
        last = now;
        if (dump) dump->before(renderer, counted + 1);
        renderer.clear({0, 0, 0, 255});
        director.draw(renderer);
        if (!director.queued_item()) ++counted;
        // A scripted run is bounded by its script's own time-outs.
        const bool out_of_time = exit_after && !script && now - first_ts > k_counted_run_wall_limit;
        if (out_of_time) log.error("counted run still loading after %s s; ending it", k_counted_run_wall_limit);
        // A finished script's last frame is drawn, and shot when asked; a
        // script's shot step takes the frame drawn after it.
        const bool last_frame = (exit_after && (counted >= *exit_after || out_of_time)) || script_done;
        const auto shoot = [&](const std::string& file) {
            std::optional<RgbaImage> pixels = renderer.read_pixels();
            if (!pixels || !save_png(*pixels, file, &error))
                log.error("screenshot %s not written: %s", file, pixels ? error : "no pixels");
        };
        if (script) {
            if (const std::optional<std::string> file = script->take_shot()) shoot(*file);
        }
        if (last_frame && screenshot) shoot(*screenshot);
        renderer.present();
        if (!director.queued_item()) {
            const double ms = (system.time() - start_ts) * 1000;
            if (frame_times.is_open()) frame_times << ms << "\n";
            if (dump) dump->after(renderer, counted, ms);
        }
        if (last_frame) break;
        if (!exit_after) director.limit_fps(start_ts, 0.001);
    }
    if (dump) dump->write(log);
    director.on_quit();
    return script_failed ? 1 : 0;
}

}  // namespace

std::optional<Zq6Settings> load_zq6_settings(const Zq6Folders& folders, const BuildSettings& build, const Logger& log,
                                             std::string* error) {
    std::optional<Features> features = Features::load(folders.find("features.tbl"), build, log, error);
    if (!features) return std::nullopt;
    game::read_data_for_this_build();
    const BuildTarget target = data_target();
    std::optional<LoadedGameSettings> game =
        load_game_settings(folders.find("game_settings.tbl"), GameSettingsBuild{target, "", {}}, *features, error);
    if (!game) return std::nullopt;
    TablePtr slot_template = load_slot_template(folders.find("slot_template.tbl"), error);
    if (!slot_template) return std::nullopt;
    FlowRead flow = read_screen_flow_file(folders.find("screen_flow.tbl"));
    for (const std::string& w : flow.warnings) log.warning("%s", w);
    if (!flow.flow) {
        if (error) *error = folders.find("screen_flow.tbl").string() + ": no screen flow";
        return std::nullopt;
    }
    return Zq6Settings{std::move(*features), target, std::move(*game), std::move(slot_template), std::move(*flow.flow)};
}

std::unique_ptr<AppPlatformServices> make_zq6_services(LogHub& hub, SignalBus& signals, const Zq6Settings& settings,
                                                       const Zq6Folders& folders, std::function<double()> clock,
                                                       std::function<std::optional<double>()> launch_count,
                                                       std::shared_ptr<HttpTransport> transport, Storage* storage,
                                                       const std::filesystem::path& save_dir, const Locale* locale) {
    AppPlatformSetup setup{hub, signals, std::move(clock), Value(settings.features.table()), Value(settings.game.table),
                           folders.find("remote_config_defaults.tbl"), std::move(launch_count), std::move(transport)};
    setup.debug_build = k_developer_build;
    if (storage) {
        setup.load_global = [storage] { return storage->load_global(); };
        setup.save_global = [storage](const TablePtr& global) { storage->save_global(global, false); };
        setup.load_cache = [storage] { return storage->load_cache(); };
        setup.save_cache = [storage](const TablePtr& cache) { storage->save_cache(cache, false); };
    }
    setup.save_dir = save_dir;
    if (locale) setup.locale = [locale] { return locale->current(); };
    return std::make_unique<AppPlatformServices>(std::move(setup));
}

int run_zq6(const std::vector<std::string>& args, const Zq6Env& env, std::ostream& out, std::ostream& err) {
    if (wants_help(args)) {
        out << "usage: zq6 [switches]\n" << params_help_text();
        return 0;
    }
    const std::unique_ptr<SdlContext> sdl = open_display(env, err);
    if (!sdl) return 2;
    Zq6Core core(zq6_folders(env));
    std::string error;
    const std::optional<Zq6Settings> settings =
        load_zq6_settings(core.folders, BuildSettings::from_environment(), core.log, &error);
    if (!settings) {
        err << "zq6: " << error << "\n";
        return 2;
    }
    const std::unique_ptr<Zq6SavedSettings> saved = read_saved_settings(*settings, core.hub, err);
    if (!saved) return 2;
    const std::unique_ptr<Zq6Start> start = choose_start_params(args, *settings, *saved, core, err);
    if (!start) return 2;
    const Zq6Applied applied = apply_start_params(*start, core);
    const std::unique_ptr<Zq6Saves> saves = open_saves(*saved, *settings, *start, applied, core);
    const std::unique_ptr<Locale> locale = load_texts(*settings, *start, core);
    const std::unique_ptr<Zq6Window> window = open_window(env, *start, applied, core, err);
    if (!window) return 2;
    const std::unique_ptr<Zq6Media> media = load_media(core, *settings, *start, *window, *locale);
    apply_sound_volumes(media->sound_db, *start->params, settings->game.voices_muted);
    const std::unique_ptr<EntityDb> templates = load_templates(core, *settings, err);
    if (!templates) return 2;
    const std::unique_ptr<Zq6Stages> stages = make_stages(core, *settings, *start, *saves, *locale, *media, *templates);
    // Every address the services know by default is on .invalid, which the
    // transport refuses before any name query; real ones come from settings.
    const std::unique_ptr<AppPlatformServices> services = make_zq6_services(
        core.hub, core.signals, *settings, core.folders, [&window] { return window->system.time(); },
        launch_count_of(saves->storage), make_curl_transport(), &saves->storage, saves->io.path_of("crash").parent_path(),
        locale.get());
    const std::unique_ptr<Zq6GameScreen> game =
        make_game_screen(core, *settings, *start, applied, *locale, *window, *media, *services);
    const std::unique_ptr<MenuServices> menus =
        make_menu_services(core, *settings, *window, *media, *game, *locale, saves->storage, start->params);
    menus->templates = templates.get();
    // The menus choose the language through the director's locale service
    // (texts, fonts, the window's title) and read the documents' addresses
    // from the remote configuration.
    Zq6Director* shown = nullptr;
    menus->set_locale = [&shown](const std::string& code) {
        if (shown) shown->locale_service.set_locale(code);
    };
    menus->remote_value = [&services](std::string_view name) { return services->value(std::string(name)); };
    menus->bundle_id = services->bundle_id();
    // Asked at the moment of use: the age gate may have answered since.
    menus->is_underage = [&services] { return services->consent_gate().is_underage(); };
    menus->can_show = [&services](std::string_view feature) { return services->consent_gate().can_show(feature); };
    game->gui->options_services().can_show = menus->can_show;
    // The client services the menus show (news, the restore from a link)
    // and the storage's restore of a slot.
    menus->platform_service = [&services](std::string_view role) { return services->registry().find(role); };
    menus->restore_slot = [&legacy = saves->legacy](const Value& data, bool& gems_only) {
        std::optional<RestoredSlot> r = legacy.restore_slot(data);
        if (!r) return TablePtr();
        gems_only = r->gems_only;
        return r->slot;
    };
    DirectorSetup screens = make_screens(core, *settings, *locale, *media, game->setup, saves->storage, *menus, window->system);
    // The reporting services read the running stage from the game screen the director last made.
    auto shown_game = std::make_shared<std::weak_ptr<GameScreenHost>>();
    screens.screens.game = [make_game = screens.screens.game, shown_game] {
        std::shared_ptr<GameScreenItem> item = make_game();
        *shown_game = std::dynamic_pointer_cast<GameScreenHost>(item);
        return item;
    };
    services->set_stage_source([shown_game]() -> std::optional<StageFacts> {
        const std::shared_ptr<GameScreenHost> host = shown_game->lock();
        const Store* s = host ? host->store() : nullptr;
        if (!s) return std::nullopt;
        return stage_facts_of(*s);
    });
    const std::unique_ptr<Zq6Director> director = start_director(core, *settings, *start, *window, *media, *saves,
                                                                 *services, *locale, *stages, std::move(screens));
    shown = director.get();
    return run_frames(director->director, *window, env, applied.params.draw_fps, core.log);
}

}  // namespace zq

#include "game/app/zq6_app.hpp"

#include <charconv>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/font_db.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/null_audio.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/engine/sound_service.hpp"
#include "framework/persist/plist_reader.hpp"
#include "framework/persist/save_folder.hpp"
#include "framework/persist/storage_io.hpp"
#include "framework/persist/storage_mappings.hpp"
#include "framework/platform/openal_backend.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_font.hpp"
#include "framework/platform/sdl_gamepads.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_services.hpp"
#include "framework/platform/sdl_window.hpp"
#include "framework/shell/apply_params.hpp"
#include "framework/shell/director.hpp"
#include "framework/shell/director_stand_ins.hpp"
#include "framework/shell/display_metrics.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/shell/window_helpers.hpp"
#include "framework/templates/templates.hpp"
#include "framework/ui/zui_db.hpp"
#include "framework/tools/stage_fixture.hpp"
#include "game/app/app_platform.hpp"
#include "game/app/app_services.hpp"
#include "game/app/app_stage.hpp"
#include "game/app/null_services.hpp"
#include "game/stages/stages.hpp"
#include "game/gui/game_gui.hpp"
#include "game/screens/comic_screen.hpp"
#include "game/screens/credits_screen.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/end_screens.hpp"
#include "game/registration/game_registration.hpp"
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

std::vector<Registration> zq6_registrations(const std::filesystem::path& data_dir) {
    std::vector<Registration> registrations = game::game_registrations();
    std::error_code ec;
    if (std::filesystem::exists(data_dir / k_test_stage_marker, ec))
        registrations.push_back(&register_stage_fixture_templates);
    return registrations;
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
// platform's quit event.
class ProgramDirector final : public Director {
public:
    ProgramDirector(DirectorDeps deps, DirectorSetup setup, SystemServices& system)
        : Director(std::move(deps), std::move(setup)), m_system(system) {}
    void quit() override { m_system.quit(); }

private:
    SystemServices& m_system;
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

std::unique_ptr<AudioBackend> open_audio(const Logger& log) {
    try {
        return std::make_unique<OpenAlBackend>();
    } catch (const std::exception& e) {
        log.warning("no sound device (%s); playing silently", e.what());
        return std::make_unique<NullAudioBackend>();
    }
}

}  // namespace

int run_zq6(const std::vector<std::string>& args, const Zq6Env& env, std::ostream& out, std::ostream& err) {
    if (wants_help(args)) {
        out << "usage: zq6 [switches]\n" << params_help_text();
        return 0;
    }
    std::unique_ptr<SdlContext> sdl;
    if (!display_named(env)) {
        err << format(k_no_display, std::string("neither DISPLAY nor WAYLAND_DISPLAY is set")) << "\n";
        return 2;
    }
    try {
        sdl = std::make_unique<SdlContext>(SdlParts::all);
    } catch (const std::exception& e) {
        err << format(k_no_display, std::string(e.what())) << "\n";
        return 2;
    }

    const Zq6Folders folders = zq6_folders(env);
    LogHub hub;
    Logger log(hub, "main");
    SignalBus signals{Logger(hub, "signals")};

    std::string error;
    const BuildSettings build_settings = BuildSettings::from_environment();
    std::optional<Features> loaded_features = Features::load(folders.find("features.tbl"), build_settings, log, &error);
    if (!loaded_features) {
        err << "zq6: " << error << "\n";
        return 2;
    }
    Features& features = *loaded_features;
    const BuildTarget target{"zq6", std::string(OV_DESKTOP), "linux", "Linux"};
    std::optional<LoadedGameSettings> settings =
        load_game_settings(folders.find("game_settings.tbl"), GameSettingsBuild{target, "", {}}, features, &error);
    if (!settings) {
        err << "zq6: " << error << "\n";
        return 2;
    }
    TablePtr slot_template = load_slot_template(folders.find("slot_template.tbl"), &error);
    if (!slot_template) {
        err << "zq6: " << error << "\n";
        return 2;
    }
    FlowRead flow_read = read_screen_flow_file(folders.find("screen_flow.tbl"));
    for (const std::string& w : flow_read.warnings) log.warning("%s", w);
    if (!flow_read.flow) {
        err << "zq6: " << folders.find("screen_flow.tbl").string() << ": no screen flow\n";
        return 2;
    }
    const ScreenFlow flow = *flow_read.flow;

    // Saved settings come from the save folder's root; the identity chosen
    // by the parameters may then move the saves into a subfolder.
    PosixFileSystem files;
    const std::optional<std::filesystem::path> save_root = save_folder(SavePlatform::linux_desktop, "zq6", "");
    if (!save_root) {
        err << "zq6: no save folder (HOME is not set)\n";
        return 2;
    }
    StorageConfig storage_config{
        settings->table, slot_template, nullptr, false, "zq6-desktop-" + std::string(k_version), "zq6"};
    Value saved_settings;
    {
        GenericStorageIo io(files, *save_root, hub);
        if (io.start()) {
            Storage root(io, nullptr, hub, storage_config);
            saved_settings = Value(root.load_settings());
        }
    }

    // The displays are asked through a small window of their own, closed
    // before the real one opens with what the parameters chose.
    Gamepads pads(hub);
    StartPlatform platform;
    StartParams start;
    try {
        WindowSettings probe_settings;
        probe_settings.w = probe_settings.h = 64;
        probe_settings.resizable = false;
        SdlWindow probe(hub, probe_settings);
        platform.display_count = std::max(1, probe.display_count());
        StartServices services = start_services(features, probe, log);
        services.register_gamepad_mapping = [&pads](const std::string& mapping) { pads.add_mappings(mapping); };
        start = make_start_params(saved_settings, args, platform, services, log);
    } catch (const StartParamsError& e) {
        err << "zq6: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        err << format(k_no_display, std::string(e.what())) << "\n";
        return 2;
    }
    Table& params = *start.params;
    VersionRecord version;
    version.string = std::string(k_version);
    const AppliedParams applied = apply_params(params, platform, version, log);
    apply_log_level(params, hub, log);
    apply_colorspace(params, platform, log);
    start_debugger(params, false, log);
    log.info("%s", get_version_info(version));
    OsFacts os{"Linux", "Linux", "linux", std::string(OV_DESKTOP), "zq6"};
    os.sdl = "2";
    os.cpu_count = static_cast<int>(start.device.cpu_cores.value_or(1));
    log.info("%s", get_os_info(os));
    const std::optional<std::filesystem::path> save_dir =
        version.identity == "zq6" ? save_root : save_folder(SavePlatform::linux_desktop, "zq6", version.identity);
    GenericStorageIo storage_io(files, save_dir.value_or(*save_root), hub);
    if (!storage_io.start()) log.error("the save folder %s cannot be made", save_dir.value_or(*save_root).string());
    redirect_output(params, save_dir.value_or(*save_root), hub, log);
    Storage storage(storage_io, &signals, hub, storage_config);
    StorageMappings mappings(hub, settings->table, "zq6", LegacyPlatform::other);
    UnavailableLegacySources legacy_sources;
    LegacyImport legacy(
        storage, mappings, legacy_sources, [](std::string_view text) { return read_plist(text); }, files, hub);

    Locale locale(folders.find("locale"), features.text("default_locale", "en"), target);
    DeviceLanguage device_language;
    if (start.device.locale) device_language.lang = *start.device.locale;
    const std::string first_locale = startup_locale(
        params.get("locale").if_string() ? std::optional<std::string_view>(params.get("locale").as_string())
                                         : std::nullopt,
        device_language, locale.default_locale());
    if (!locale.load_locale(first_locale, &error)) log.warning("locale %s: %s", first_locale, error);

    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Renderer> renderer;
    try {
        window = std::make_unique<SdlWindow>(hub, window_settings(params, version.title));
        renderer = window->create_renderer(env("SDL_VIDEODRIVER") == "offscreen" || env("ZQ6_RENDERER") == "software");
    } catch (const std::exception& e) {
        err << format(k_no_display, std::string(e.what())) << "\n";
        return 2;
    }
    if (!renderer) {
        err << format(k_no_display, std::string("no renderer")) << "\n";
        return 2;
    }
    SdlServices system(hub);
    SdlEventPump pump(window.get(), &pads);
    InputStateMachine ism;

    Random random = Random::from_seed(static_cast<std::uint64_t>(system.time() * 1e6) + 1);
    std::unique_ptr<AudioBackend> audio = open_audio(log);
    SoundDatabase sound_db(*audio, hub, random);
    SoundDbService sound_service(sound_db);
    SoundFolderGroups sound_groups(sound_db, folders.find("sounds"), folders.assets / "sounds" / "files");

    const std::filesystem::path global_animations = folders.find("game_animations.tbl");
    AnimationTableDb animations(
        hub,
        AnimationFolders{folders.find("animations"),
                         std::filesystem::exists(global_animations) ? global_animations : std::filesystem::path()});
    SkeletalRuntime skeletons(hub, folders.find("exoskeletons"), &animations.db);
    AtlasTextureGroups textures(hub, renderer.get(), {}, {}, &decode_png_rgba8,
                                InPlaceDecoder{&decode_png_rgba8_into, &ready_surface_memory});
    const std::string texture_size(params.get("texture_size").string_or("ipadhd"));
    FolderImages images(textures, (folders.assets / "images" / texture_size).string());
    EffectShaderDb shaders;
    // Texts name roles; the table maps them to families, the stand-in faces
    // serve every family it names.
    TtfFontLoader font_loader;
    FontDb fonts(hub, font_loader, system_font_folders());
    if (!fonts.load_role_table(folders.find("font_subst.tbl"))) log.warning("fonts: no role table; roles are families");
    fonts.add_default_roles();
    fonts.set_locale(locale.current());
    ZuiDb zui(hub, target);
    EngineStageAssets stage_assets(&animations, &skeletons,
                                   [&textures] { return textures.last_preloaded_group_names(); });

    EntityDb db(hub, zq6_registrations(folders.data));
    try {
        db.load();
    } catch (const std::exception& e) {
        err << "zq6: " << e.what() << "\n";
        return 2;
    }

    StorageSaveSlots slots(storage);
    StageMakerSetup maker_setup;
    maker_setup.logs = &hub;
    maker_setup.data_dir = folders.data;
    maker_setup.scripts = game::game_stage_scripts();
    maker_setup.params = start.params;
    StageServices& shared = maker_setup.shared;
    shared.db = &db;
    shared.signals = &signals;
    shared.random = &random;
    shared.logs = &hub;
    shared.settings = settings->table;
    shared.features = features.table();
    shared.slots = &slots;
    shared.text = locale.lookup();
    shared.animations = &animations;
    shared.images = &images;
    shared.shaders = &shaders;
    shared.skeletons = &skeletons;
    shared.sounds = &sound_service;
    SessionStageMaker stages(std::move(maker_setup));

    // Every address the services know by default is on .invalid, which the
    // transport refuses before any name query; real ones come from settings.
    AppPlatformServices services(AppPlatformSetup{
        hub, signals, [&system] { return system.time(); }, Value(features.table()), Value(settings->table),
        folders.find("remote_config_defaults.tbl"),
        [&storage]() -> std::optional<double> {
            const TablePtr global = storage.load_global();
            const Value n = global ? global->get("launch_count") : Value();
            return n.is_number() ? std::optional<double>(n.as_number()) : std::nullopt;
        },
        make_curl_transport()});

    GameScreenSetup game_setup;
    game_setup.services = &services;
    game_setup.logs = &hub;
    game_setup.target = std::string(OV_DESKTOP);
    game_setup.draw_fps = applied.draw_fps;
    game_setup.features = Value(features.table());
    game_setup.params = Value(start.params);
    game_setup.images = RenderBatchSources{&images, &images, &shaders, &hub};
    game_setup.set_animation_tick_length = [&animations](double t) { animations.tick_length = t; };
    game_setup.stop_all_sounds = [&sound_db] { sound_db.stop_all(); };
    game_setup.assets = &stage_assets;
    QuietAtlasImages gui_images([&images]() -> const AtlasDb* { return images.atlases(); });
    GameGuiSetup gui_setup;
    gui_setup.logs = &hub;
    gui_setup.env.images = &gui_images;
    gui_setup.env.fonts = &fonts;
    gui_setup.env.renderer = renderer.get();
    gui_setup.env.text = locale.lookup();
    for (std::string_view binding : gui_key_bindings()) {
        if (const std::string* key = params.get(binding).if_string(); key && !key->empty()) gui_setup.keys.emplace(binding, *key);
    }
    gui_setup.zui_folders = {folders.data / "zui_templates", folders.base_data / "zui_templates"};
    TowerMenusRead menus_read = load_tower_menus(folders.find("menus/tower_menus.tbl"), locale.lookup());
    for (const std::string& e : menus_read.errors) log.warning("%s", e);
    if (menus_read.table) gui_setup.menus = std::move(*menus_read.table);
    {
        std::ifstream gui_data_file(folders.find("game_gui_data.tbl"));
        std::stringstream gui_data_text;
        gui_data_text << gui_data_file.rdbuf();
        GameGuiDataRead gui_data = read_game_gui_data(gui_data_text.str(), "game_gui_data.tbl");
        for (const std::string& e : gui_data.errors) log.warning("%s", e);
        gui_setup.data = std::move(gui_data.data);
    }
    StageGameGui game_gui(std::move(gui_setup));
    game_setup.gui = &game_gui;

    // Real screens where they exist; stand-ins for the rest.
    DirectorSetup setup;
    setup.target = target;
    setup.art.assets_game_target = folders.assets.string();
    setup.assets_all_target = folders.assets.string();
    setup.art.fallback = {AssetFallback{folders.assets.string(), "ipadhd"}};
    setup.path_game = folders.data.string();
    setup.path_game_target = folders.data.string();
    // The director looks for layouts under <folder>/data/zui_templates.
    setup.path_all_target = setup.path_all = folders.base_data.parent_path().string();
    setup.features = features.table();
    setup.flow = flow;
    setup.screens = make_stand_in_screens(flow, 20, nullptr);
    setup.screens.game = [game_setup] {
        auto host = std::make_shared<GameScreenHost>(game_setup, true);
        host->required_textures.push_back("gui");  // the in-game GUI's images
        return host;
    };
    if (auto it = flow.rows.find("slots"); it != flow.rows.end()) {
        auto make = setup.screens.screens[it->second.src];
        setup.screens.screens[it->second.src] = [make, &hub] { return std::make_shared<StageErrorHold>(make(), hub); };
    }
    EndScreenServices end_services;
    end_services.features = Value(features.table());
    const std::vector<std::filesystem::path> comic_dirs{folders.data, folders.base_data};
    end_services.comic_text = [comic_dirs](int comic) { return load_comic_text(comic_dirs, comic); };
    end_services.stop_all_sounds = [&sound_db] { sound_db.stop_all(); };
    end_services.comics = std::make_shared<PlaceholderComicScreen>();
    std::vector<CreditsRow> credit_rows;
    if (LoadedTable credits = load_data_table(folders.find("credits.tbl")); credits.table) {
        std::vector<std::string> warnings;
        credit_rows = read_credits(
            *credits.table, [&locale](std::string_view k) { return locale.text(k); }, &warnings);
        for (const std::string& w : warnings) log.warning("credits: %s", w);
    } else {
        log.warning("%s", credits.error);
    }
    end_services.credits = std::make_shared<PlaceholderCreditsScreen>(credit_rows);
    for (const auto& [item, row] : flow.rows) {
        if (!find_end_screen(item)) continue;
        const std::string name = item;
        setup.screens.screens[row.src] = [name, end_services] {
            return std::shared_ptr<DirectorItem>(make_end_screen(name, end_services));
        };
    }
    if (auto it = flow.rows.find("credits"); it != flow.rows.end()) {
        auto credits = end_services.credits;
        setup.screens.screens[it->second.src] = [credits] { return std::make_shared<CreditsItem>(credits); };
    }

    NullConsentService consent;
    NullAchievementsInit achievements;
    StoragePersistence persistence(storage, &legacy);
    LocaleServiceOf locale_service(locale, [&animations, &fonts, &window, &locale](const std::string& code) {
        animations.locale = code;
        fonts.set_locale(code);
        window->set_title(locale.text("GAME_TITLE_ZQ6"));
    });
    ProgramDirector director(DirectorDeps{hub, signals, system, textures, sound_groups, services, consent, services,
                                          achievements, persistence, locale_service, stages, window.get(), &ism, &zui,
                                          [](const std::string& path) { return load_png(path); }},
                             std::move(setup), system);
    director.init(start.params);
    if (settings->voices_muted) mute_taunt_voices(sound_db);

    const std::optional<long> exit_after = whole_number(env("ZQ6_EXIT_AFTER_FRAMES"));
    const std::optional<std::string> screenshot = env("ZQ6_SCREENSHOT");
    // Frame times for measuring, one line of milliseconds per counted frame.
    std::ofstream frame_times;
    if (const std::optional<std::string> file = env("ZQ6_FRAME_TIMES"); file && !file->empty()) {
        frame_times.open(*file);
        if (!frame_times) log.error("frame times %s not written: cannot open it", *file);
    }
    // A counted run is a recording: every frame is one frame time long and
    // nothing sleeps, so the same frames show the same stage on any machine.
    // Frames spent loading are not counted: groups load on threads at the
    // machine's own pace, and a busy machine would otherwise end the run on
    // the loading cover. A run that never finishes loading still ends.
    constexpr double k_counted_run_wall_limit = 300;
    const double frame_time = 1 / applied.draw_fps;
    const double first_ts = system.time();
    double last = first_ts;
    long counted = 0;
    while (!system.quit_requested()) {
        const double start_ts = system.time();
        pump.pump(director);
        const double now = system.time();
        director.update(exit_after ? frame_time : now - last);
        last = now;
        renderer->clear({0, 0, 0, 255});
        director.draw(*renderer);
        if (!director.queued_item()) ++counted;
        const bool out_of_time = exit_after && now - first_ts > k_counted_run_wall_limit;
        if (out_of_time) log.error("counted run still loading after %s s; ending it", k_counted_run_wall_limit);
        const bool last_frame = exit_after && (counted >= *exit_after || out_of_time);
        if (last_frame && screenshot) {
            std::optional<RgbaImage> pixels = renderer->read_pixels();
            if (!pixels || !save_png(*pixels, *screenshot, &error))
                log.error("screenshot %s not written: %s", *screenshot, pixels ? error : "no pixels");
        }
        renderer->present();
        if (frame_times.is_open() && !director.queued_item()) frame_times << (system.time() - start_ts) * 1000 << "\n";
        if (last_frame) break;
        if (!exit_after) director.limit_fps(start_ts, 0.001);
    }
    director.on_quit();
    return 0;
}

}  // namespace zq

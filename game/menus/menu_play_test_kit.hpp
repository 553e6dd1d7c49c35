// A menu screen of the game on its real data (layouts, locale, the GUI's
// generated art, game settings, the new-slot table) over a real save folder
// of its own, for tests that use it as a player does: clicks, taps, pointer
// motion, the wheel, keys and gamepad buttons reach the screen's own input.
// The screen is any MenuScreen; `open<T>(args...)` makes one with the kit's
// services and shows it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/file_io.hpp"
#include "framework/core/log.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/persist/storage.hpp"
#include "framework/persist/storage_io.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/locale.hpp"
#include "game/gui/game_gui.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/gui/player_input_test_kit.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq::menu_play_kit {

struct MenuPlayOptions {
    /// "desktop", "phone" or "tablet": the layouts' twins and the safe frame.
    std::string target = "desktop";
    int width = 1280;
    int height = 720;
    /// Lowest level kept by `lines()`.
    LogLevel capture = LogLevel::warning;
    /// The save folder; empty: a fresh one for the test, removed at the end.
    std::filesystem::path saves{};
    /// Makes the art's textures and the views' canvases (a pixel renderer,
    /// for tests of what the frame shows); none: frames without textures.
    Renderer* renderer = nullptr;
};

inline TablePtr read_table_or_fail(const std::filesystem::path& file) {
    const ShellTableRead r = read_shell_table(file);
    EXPECT_TRUE(r.ok()) << file << ": " << r.error;
    return r.table;
}

class MenuPlay : public gui_play_kit::PlayerInput<MenuPlay> {
public:
    explicit MenuPlay(MenuPlayOptions o = {})
        : options(std::move(o)),
          hub(LogOptions{.level = options.capture, .to_stderr = false}),
          folder(options.saves.empty() ? fresh_folder() : options.saves),
          locale("data/locale", "en", target()) {
        hub.add_sink(captured);
        gui_play_kit::load_gui_art(atlases);
        std::string why;
        EXPECT_TRUE(locale.load_locale("en", &why)) << why;
        game_settings = read_table_or_fail("data/game_settings.tbl");
        features = read_table_or_fail("data/features.tbl");
        TablePtr slot_template = load_slot_template("data/slot_template.tbl", &why);
        EXPECT_TRUE(slot_template) << why;
        io = std::make_unique<GenericStorageIo>(fs, folder, hub);
        EXPECT_TRUE(io->start());
        storage = std::make_unique<Storage>(*io, &signals, hub,
                                            StorageConfig{game_settings, slot_template, nullptr, false,
                                                          "zq6-desktop-test", "zq6"});
        services.logs = &hub;
        services.env.images = &images;
        services.env.renderer = options.renderer;
        services.env.text = locale.lookup();
        services.env.sounds = &sounds;
        services.zui_folders = {"data/zui_templates"};
        services.target = target();
        services.storage = storage.get();
        services.signals = &signals;
        services.locale = &locale;
        services.game_settings = game_settings;
        services.features = features;
        services.open_url = [this](std::string_view url) {
            opened_urls.emplace_back(url);
            return true;
        };
    }
    ~MenuPlay() {
        if (screen) screen->destroy();
        screen.reset();
        storage.reset();
        io.reset();
        if (options.saves.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    }
    MenuPlay(const MenuPlay&) = delete;
    MenuPlay& operator=(const MenuPlay&) = delete;

    BuildTarget target() const { return BuildTarget{"zq6", options.target, "linux", "Linux"}; }

    /// Makes the screen with the kit's services and shows it.
    template <class T, class... A>
    T& open(A&&... args) {
        if (screen) screen->destroy();
        auto s = std::make_shared<T>(services, std::forward<A>(args)...);
        T& out = *s;
        screen = std::move(s);
        outcome.reset();
        screen->init(options.width, options.height, [this](const Value& v) { outcome = v; });
        frames(1);
        return out;
    }

    /// `n` screen updates of `dt` seconds.
    void frames(int n, double dt = 1.0 / 30) {
        for (int i = 0; i < n && screen; ++i) {
            screen->update(dt);
            storage->update(dt);
        }
    }
    template <class F>
    bool play_until(F until, double max_seconds, double dt = 1.0 / 30) {
        for (int i = 0; i < static_cast<int>(max_seconds / dt); ++i) {
            if (until()) return true;
            frames(1, dt);
        }
        return until();
    }

    /// A press at `from`, moves in `steps` to `to`, a release there.
    void drag(Vec2 from, Vec2 to, int steps = 8) {
        screen->mousemoved(from.x, from.y, 0, 0, false);
        screen->mousepressed(from.x, from.y, 1, false);
        Vec2 at = from;
        for (int i = 1; i <= steps; ++i) {
            const Vec2 next{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
            screen->mousemoved(next.x, next.y, next.x - at.x, next.y - at.y, false);
            at = next;
            frames(1);
        }
        screen->mousereleased(to.x, to.y, 1, false);
        frames(1);
    }
    void wheel(Vec2 at, double dy) {
        screen->mousemoved(at.x, at.y, 0, 0, false);
        screen->wheelmoved(0, dy);
        frames(1);
    }
    // Input, as the window hands it to the screen (click, touch, key, pad,
    // click_view ... from PlayerInput), and the screen's views.
    DirectorItem& screen_input() { return *screen; }
    ZWindow* root() const { return screen ? dynamic_cast<MenuScreen&>(*screen).root() : nullptr; }
    /// The id of the view the keyboard's focus is on; empty for none.
    std::string focused() const {
        ZView* f = root() ? root()->focused_view() : nullptr;
        return f ? f->id : std::string();
    }
    /// Texts of the captured lines at `level`.
    std::vector<std::string> lines(LogLevel level) const { return captured->texts(level); }

    MenuPlayOptions options;
    LogHub hub;
    std::shared_ptr<CaptureSink> captured = std::make_shared<CaptureSink>();
    std::filesystem::path folder;
    SignalBus signals{Logger(hub, "signals")};
    PosixFileSystem fs;
    std::unique_ptr<GenericStorageIo> io;
    std::unique_ptr<Storage> storage;
    /// The GUI's groups of the build's generated art, with textures only
    /// when the options give a renderer.
    AtlasDb atlases{hub, ZQ_ART_DIR, options.renderer};
    QuietAtlasImages images{[this] { return &atlases; }};
    RecordingSoundDb sounds;
    Locale locale;
    TablePtr game_settings, features;
    MenuServices services;
    std::shared_ptr<DirectorItem> screen;
    std::optional<Value> outcome;
    std::vector<std::string> opened_urls;

private:
    static std::filesystem::path fresh_folder() {
        static int n = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "menu";
        auto dir = std::filesystem::temp_directory_path() /
                   ("zq_menus_" + std::to_string(getpid()) + "_" + std::to_string(n++) + "_" + name);
        std::filesystem::remove_all(dir);
        return dir;
    }
};

}  // namespace zq::menu_play_kit

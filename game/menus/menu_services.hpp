#pragma once
// What every menu screen of the game needs of the program around it: the
// saves, the texts, the layouts and their art, the build it lays out for,
// and the view classes of the game's other families (rooms, flags ...) that
// its layouts name. The program fills one in (game/app) and so do the
// tests (menu_play_test_kit.hpp), with the game's own data in both.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/ui/ui_env.hpp"

namespace zq {

class Storage;
class EntityDb;
class Locale;
class SignalBus;
class UiFactory;
class MenuScreen;
class PlatformService;

/// Registers view classes on a menu screen's factory (called for every
/// screen built, with the screen that will own the views).
using MenuClassHook = std::function<void(UiFactory& factory, MenuScreen& screen)>;

struct MenuServices {
    LogHub* logs = nullptr;  ///< required
    /// Images, fonts, texts and sounds of the views (logs filled in by the screen).
    UiEnv env;
    /// Where the layouts and their includes lie.
    std::vector<std::filesystem::path> zui_folders;
    /// The build the layouts are chosen for (phone, tablet or desktop twins).
    BuildTarget target{"zq6", std::string(OV_DESKTOP), "linux", "Linux"};
    /// The build's bundle identifier (per-build addresses); empty: none.
    std::string bundle_id;
    /// The device model and the start parameter `safe_frame`, for the safe frame.
    std::string device_model;
    std::optional<std::vector<double>> safe_frame;
    /// The saves: settings, the global record and the three slots; none in
    /// tests that need no save.
    Storage* storage = nullptr;
    /// The program's signals (the start screen's "ftue-step" and
    /// "screen_slots-ready"); none: the screens emit nothing.
    SignalBus* signals = nullptr;
    /// The texts and the current language; none: keys show as themselves.
    Locale* locale = nullptr;
    /// The game's data folder (`map_data.tbl`, `game_settings.tbl` ...).
    std::filesystem::path data = "data";
    /// The game's settings and features tables as the program read them.
    TablePtr game_settings, features;
    /// Opens a web address in the system's browser; false when refused or
    /// failed. The program's opener takes http and https only.
    std::function<bool(std::string_view url)> open_url;
    /// Makes a changed settings record take effect now (volumes, window,
    /// language, key bindings) given the record it replaced, of which only
    /// what changed is applied; none: saved only.
    std::function<void(const TablePtr& settings, const TablePtr& before)> apply_settings;
    /// The running start parameters (the advanced settings write them).
    TablePtr params;
    /// The build's version (the options show it).
    std::string version;
    /// Makes a language current everywhere (texts, fonts, the window's
    /// title); none: only `locale` is told.
    std::function<void(const std::string& code)> set_locale;
    /// The sizes the display offers (smallest first), the number of
    /// displays and the window's size now, for the video page.
    std::vector<std::pair<int, int>> resolutions;
    int display_count = 1;
    std::function<std::pair<int, int>()> window_size;
    /// Whether the player counts as under age now (the consent's birth
    /// date); none: of age.
    std::function<bool()> is_underage;
    /// Whether a feature ("achievements" ...) may be shown to this player:
    /// the build hides some from under-age players; none: every one.
    std::function<bool(std::string_view feature)> can_show;
    /// A remote configuration value (its default until one is fetched);
    /// none, or nil: not configured.
    std::function<Value(std::string_view name)> remote_value;
    /// The game's templates, for views that show a unit's figures (the
    /// encyclopedia); none where no screen needs them.
    EntityDb* templates = nullptr;
    /// A running platform service by role ("deep_links", "news", "http");
    /// none, or null: it does not run, and what needs it stays hidden.
    std::function<PlatformService*(std::string_view role)> platform_service;
    /// A new slot from checked restore data (`gems_only` set when it gives
    /// gems only); null when the data is refused; none: no restore.
    std::function<TablePtr(const Value& data, bool& gems_only)> restore_slot;
    /// View classes of the families above the menus (rooms, map views),
    /// registered on every menu screen after the kit's own.
    std::vector<MenuClassHook> classes;

    /// Whether the layouts are the phone and tablet twins.
    bool is_mobile() const { return target.target == OV_PHONE || target.target == OV_TABLET; }
};

}  // namespace zq

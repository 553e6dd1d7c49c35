#include "game/menus/options_apply.hpp"

#include "framework/engine/platform_services.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/shell/locale.hpp"
#include "game/gui/options_pages.hpp"

namespace zq {

void apply_player_settings(const Table& settings, const SettingsSinks& sinks) {
    if (sinks.params) {
        for (std::string_view k : SETTINGS_PARAMS) {
            if (const Value& v = settings.get(k); !v.is_nil()) sinks.params->set(k, v);
        }
    }
    if (sinks.sounds) apply_sound_volumes(*sinks.sounds, settings, sinks.voices_muted);
    if (sinks.window) {
        const bool full = settings.get("fullscreen").truthy();
        const FullscreenMode mode = !full ? FullscreenMode::windowed
                                    : settings.get("fullscreentype").string_or("desktop") == "desktop" ? FullscreenMode::desktop
                                                                                                      : FullscreenMode::exclusive;
        if (sinks.window->fullscreen() != mode) sinks.window->set_fullscreen(mode);
        const double w = settings.get("width").number_or(0), h = settings.get("height").number_or(0);
        if (!full && w > 0 && h > 0) {
            const PixelSize now = sinks.window->size();
            if (now.w != static_cast<int>(w) || now.h != static_cast<int>(h)) sinks.window->set_size(static_cast<int>(w), static_cast<int>(h));
        }
    }
    if (sinks.locale) {
        if (const std::string* l = settings.get("locale").if_string(); l && *l != sinks.locale->current()) sinks.locale->load_locale(*l);
    }
    if (sinks.keys) {
        std::map<std::string, std::string, std::less<>> keys;
        for (std::string_view b : customizable_key_bindings()) keys.emplace(std::string(b), bound_key(settings, b));
        sinks.keys(keys);
    }
}

}  // namespace zq

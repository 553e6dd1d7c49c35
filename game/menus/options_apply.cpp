/*
 * Pushes a settings record into the running program one sink at a time, passing over a sink that
 * is null or empty. A key counts as changed when its value differs from the one in `before`. The
 * window and the locale are also asked for their present state, so a value they already hold
 * causes no second call.
 */
#include "game/menus/options_apply.hpp"

#include "framework/engine/platform_services.hpp"
#include "framework/persist/storage.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/shell/locale.hpp"
#include "game/gui/options_pages.hpp"

namespace zq {

namespace {

// Whether any of `keys` differs between the record and the one it replaced
// (always, without one).
bool changed(const Table& settings, const Table* before, std::initializer_list<std::string_view> keys) {
    if (!before) return true;
    for (std::string_view k : keys) {
        if (!(settings.get(k) == before->get(k))) return true;
    }
    return false;
}

}  // namespace

void apply_player_settings(const Table& settings, const SettingsSinks& sinks, const Table* before) {
    if (sinks.params) {
        for (std::string_view k : SETTINGS_PARAMS) {
            // A key the record lacks is skipped, so the parameter keeps its earlier value instead
            // of being cleared.
            if (const Value& v = settings.get(k); !v.is_nil() && changed(settings, before, {k})) sinks.params->set(k, v);
        }
    }
    if (sinks.sounds && changed(settings, before, {"volume_fx", "volume_music"}))
        apply_sound_volumes(*sinks.sounds, settings, sinks.voices_muted);
    if (sinks.window && changed(settings, before, {"fullscreen", "fullscreentype", "width", "height"})) {
        const bool full = settings.get("fullscreen").truthy();
        // `fullscreen` decides first: when false, a type of "desktop" still gives windowed. When
        // true, a missing type gives desktop and any other string exclusive.
        const FullscreenMode mode = !full ? FullscreenMode::windowed
                                    : settings.get("fullscreentype").string_or("desktop") == "desktop" ? FullscreenMode::desktop
                                                                                                      : FullscreenMode::exclusive;
        if (sinks.window->fullscreen() != mode) sinks.window->set_fullscreen(mode);
        const double w = settings.get("width").number_or(0), h = settings.get("height").number_or(0);
        // A missing width or height reads as 0 and leaves the window's size alone, as does
        // fullscreen.
        if (!full && w > 0 && h > 0) {
            const PixelSize now = sinks.window->size();
            if (now.w != static_cast<int>(w) || now.h != static_cast<int>(h)) sinks.window->set_size(static_cast<int>(w), static_cast<int>(h));
        }
    }
    if (sinks.locale && changed(settings, before, {"locale"})) {
        if (const std::string* l = settings.get("locale").if_string(); l && *l != sinks.locale->current()) sinks.locale->load_locale(*l);
    }
    bool keys_changed = !before;
    // One changed binding is enough to send the whole map, unchanged bindings included.
    for (std::string_view b : customizable_key_bindings()) keys_changed = keys_changed || changed(settings, before, {b});
    if (sinks.keys && keys_changed) {
        std::map<std::string, std::string, std::less<>> keys;
        for (std::string_view b : customizable_key_bindings()) keys.emplace(std::string(b), bound_key(settings, b));
        sinks.keys(keys);
    }
}

}  // namespace zq

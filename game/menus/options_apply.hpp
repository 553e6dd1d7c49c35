#pragma once
// How a changed settings record takes effect in the running program: the
// volumes reach the sound database's gains, the window takes its size and
// fullscreen mode, the language its texts, the stage's GUI its keys, and
// the start parameters keep every value for what reads them later (the
// next stage, the frame rate and image quality at the next start).

#include <functional>
#include <map>
#include <string>

#include "framework/core/value.hpp"

namespace zq {

class SoundDatabase;
class Window;
class Locale;

/// What a settings record reaches; each part may be left out.
struct SettingsSinks {
    SoundDatabase* sounds = nullptr;
    bool voices_muted = false;
    Window* window = nullptr;
    Locale* locale = nullptr;
    /// The running start parameters.
    TablePtr params;
    /// The stage GUI's key bindings by settings name.
    std::function<void(const std::map<std::string, std::string, std::less<>>&)> keys;
};

/// Applies `settings` to every sink; given the record it replaced, only
/// what changed (a volume change leaves the window mode alone).
void apply_player_settings(const Table& settings, const SettingsSinks& sinks, const Table* before = nullptr);

}  // namespace zq

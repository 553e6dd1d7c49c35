// A stage of the game played through its GUI with the developer layer in
// front of it, on or off, for the developer tools' tests.
#pragma once

#include <memory>

#include "game/balance/debug_pages.hpp"
#include "game/devtools/dev_game_gui.hpp"
#include "game/gui/gui_play_test_kit.hpp"

namespace zq::devtools {

struct DevPlay {
    explicit DevPlay(bool enabled, gui_play_kit::GuiPlayOptions o = {}, std::optional<int> port = {}) {
        o.wrap_gui = [this, enabled, port](StageGameGui& gui) -> InGameGui* {
            DevToolsSetup setup;
            setup.enabled = enabled;
            setup.logs = &play_hub();
            setup.pages = load_debug_pages("data/balance/game_debug_data.tbl").pages;
            setup.console_port = port;
            setup.achievement_names = [] { return std::vector<std::string>{"FIRST_BLOOD", "SECOND"}; };
            dev = std::make_unique<DevGameGui>(gui, std::move(setup));
            return dev.get();
        };
        play = std::make_unique<gui_play_kit::GuiPlay>(std::move(o));
    }
    ~DevPlay() {
        play.reset();  // the screen first, then the layer it talked to
        dev.reset();
    }
    LogHub& play_hub() { return *hub; }

    // The kit's log hub outlives the layer: the layer is made during the kit's start.
    std::unique_ptr<LogHub> hub = std::make_unique<LogHub>(LogOptions{.level = LogLevel::warning, .to_stderr = false});
    std::unique_ptr<DevGameGui> dev;
    std::unique_ptr<gui_play_kit::GuiPlay> play;
};

}  // namespace zq::devtools

#pragma once
// A director on fakes and stand-in screens with the build's flow table, for
// the director's tests. Frames advance by `frame()`; nothing waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "framework/shell/director.hpp"
#include "framework/shell/director_fakes.hpp"
#include "framework/shell/director_stand_ins.hpp"

namespace zq {

/// Everything a director needs, in memory.
struct DirectorRig {
    explicit DirectorRig(bool debug = false, int frames = 2) {
        logs.add_sink(capture);
        logs.set_level(LogLevel::paranoid);
        FlowRead read = read_screen_flow_file("data/screen_flow.tbl");
        EXPECT_TRUE(read.warnings.empty());
        flow = std::make_unique<ScreenFlow>(*read.flow);
        setup.target = {"zq6", "phone", "android", "Android"};
        setup.debug = debug;
        setup.art.assets_game_target = "assets";
        setup.features = Table::make();
        setup.flow = *flow;
        setup.screens = make_stand_in_screens(*flow, frames, &journal);
        window.drawable = {2400, 1080};
        persistence.slot_template = Table::make_record({{"heroes", Table::make()}});
    }

    Director& make() {
        director = std::make_unique<Director>(
            DirectorDeps{logs, signals, system, textures, sounds, services, consent, remote, achievements, persistence,
                         locale, stages, &window, &ism, zui, load_image},
            setup);
        return *director;
    }

    /// Starts with start parameters `params`.
    Director& start(TablePtr params = Table::make()) {
        make().init(std::move(params));
        return *director;
    }

    /// One frame: update, then draw.
    void frame(double dt = 1.0 / 60) {
        director->update(dt);
        director->draw(renderer);
    }

    /// Frames until the active item is `name` (at most `limit`); false when it never is.
    bool run_until_shown(std::string_view name, int limit = 200) {
        for (int i = 0; i < limit; ++i) {
            frame();
            const auto& active = director->active_item();
            if (active && active->item_name == name && !director->queued_item()) return true;
        }
        return false;
    }

    /// Whether a line of the journal equals `line`.
    bool journaled(std::string_view line) const {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
    /// Position of the first line equal to `line`; journal size when none.
    std::size_t at(std::string_view line) const {
        return static_cast<std::size_t>(std::find(journal.begin(), journal.end(), line) - journal.begin());
    }
    /// Whether some log line at `level` contains `text`.
    bool logged(LogLevel level, std::string_view text) const {
        for (const std::string& line : capture->texts(level)) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }

    DirectorJournal journal;
    LogHub logs;
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    SignalBus signals{Logger(logs, "signals")};
    FakeSystem system;
    FakeTextureGroups textures{&journal};
    FakeSoundGroups sounds{&journal};
    FakePlatformServices services{&journal};
    FakeConsent consent;
    FakeRemoteConfig remote;
    FakeAchievements achievements;
    MemoryPersistence persistence{&journal};
    FakeLocale locale;
    FakeStageMaker stages{&journal};
    FakeWindow window;
    InputStateMachine ism;
    ZuiDb* zui = nullptr;
    std::function<std::optional<RgbaImage>(const std::string&)> load_image;
    RecordingRenderer renderer;
    std::unique_ptr<ScreenFlow> flow;
    DirectorSetup setup;
    std::unique_ptr<Director> director;
};

}  // namespace zq

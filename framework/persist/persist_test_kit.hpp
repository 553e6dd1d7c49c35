#pragma once
// The save folder tests build on: files in memory, a hub that keeps every
// line, a signal bus that records what it carried, a fixed clock and a small
// slot template.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/signal.hpp"
#include "framework/persist/memory_file_system.hpp"
#include "framework/persist/storage.hpp"
#include "framework/persist/storage_io.hpp"

namespace zq::persist_test {

/// 2026-12-28 10:20:30 UTC.
inline constexpr std::int64_t k_fixed_time = 1798453230;

/// A table from a literal text; fails the test when it does not read.
inline TablePtr tbl(std::string_view text) {
    const ReadResult r = read_notation(std::string("return ") + std::string(text), NotationMode::data);
    EXPECT_TRUE(r.ok()) << text;
    return r.ok() ? r.value.as_table() : Table::make();
}

/// A slot template with two heroes in the team rules, towers and powers.
inline TablePtr small_template() {
    return tbl(R"({
        levels = {[1] = {}}, upgrades = {}, achievements_claimed = {},
        heroes = {status = {hero_zudova = {xp = 0, skills = {skill_a = 0, ultimate = 1}},
                            hero_ravazu = {xp = 0, skills = {skill_a = 0, talent = {false}}},
                            hero_gyro = {xp = 0, skills = {skill_a = 0}},
                            hero_wilbur = {xp = 0, skills = {skill_a = 0}}},
                  selected = "hero_zudova", team = {"hero_zudova", "hero_ravazu"}},
        towers = {status = {archers = {xp = 0}, knights = {xp = 0}, wizard = {xp = 0}},
                  selected = {"archers", "knights"}},
        powers = {status = {reinforcements = {xp = 0}, rain_of_fire = {xp = 0}}, selected = {"reinforcements"}},
        progression = {last_stars = 0, shown = false},
        crowns = 0,
    })");
}

/// This game's settings as the slot rules read them.
inline TablePtr small_settings() {
    return tbl(R"({
        default_team = {"hero_zudova", "hero_ravazu"}, claimable_achievements = true, last_level = 24,
        default_hero_ultimate_level = 1, max_hero_ultimate_level = 3, campaign_only_levels = {},
        star_counting_modes = {GAME_MODE_IRON, GAME_MODE_NO_HEROES, GAME_MODE_EXTRA_HEROES, GAME_MODE_BLITZ,
                               GAME_MODE_ZQ1},
        hero_xp_thresholds = {1000, 4000, 8500, 15000, 22000, 30000, 40000, 52000, 72000},
        powers_xp_thresholds = {500, 1500, 3000, 5000, 8000},
        endless_levels_count = 2,
    })");
}

/// One signal as the bus carried it.
struct SeenSignal {
    std::string name;
    std::vector<Value> args;
};

/// A save folder at "/save" in memory and the service over it.
class SaveFolderKit : public ::testing::Test {
protected:
    SaveFolderKit() { restart(); }

    /// A new run on the same files: new caches, temporaries cleaned.
    void restart() {
        storage.reset();
        io.reset();
        io = std::make_unique<GenericStorageIo>(
            fs, "/save", hub, [this] { return now; }, limits);
        io->start();
        StorageConfig config;
        config.game_settings = settings;
        config.slot_template = slot_template;
        config.version = "zq6-desktop-1.2.3";
        config.clock = [this] { return now; };
        storage = std::make_unique<Storage>(*io, &bus, hub, config);
    }

    /// Lines logged at a level that contain a text.
    std::size_t lines_with(LogLevel level, std::string_view text) const {
        std::size_t n = 0;
        for (const auto& t : sink->texts(level)) n += t.find(text) != std::string::npos;
        return n;
    }

    /// The names of the signals seen so far.
    std::vector<std::string> signal_names() const {
        std::vector<std::string> out;
        for (const auto& s : seen) out.push_back(s.name);
        return out;
    }

    std::int64_t now = k_fixed_time;
    SaveLimits limits;
    TablePtr settings = small_settings();
    TablePtr slot_template = small_template();
    MemoryFileSystem fs;
    LogHub hub{LogOptions{LogLevel::paranoid, false}};
    std::shared_ptr<CaptureSink> sink = [this] {
        auto s = std::make_shared<CaptureSink>();
        hub.add_sink(s);
        return s;
    }();
    SignalBus bus{[](const std::string& m) { ADD_FAILURE() << m; }};
    std::vector<SeenSignal> seen;
    std::vector<Subscription> subs = [this] {
        std::vector<Subscription> out;
        for (const char* name : {"slot-saved", "slot-deleted", "slot-changed", "settings-saved"}) {
            out.push_back(bus.subscribe(name, [this, name](std::span<const Value> args) {
                seen.push_back({name, std::vector<Value>(args.begin(), args.end())});
            }));
        }
        return out;
    }();
    std::unique_ptr<GenericStorageIo> io;
    std::unique_ptr<Storage> storage;
};

}  // namespace zq::persist_test

// Feeds arbitrary bytes to the save-slot reader as the file of slot 1. A
// slot that loads must save, read back and repair to the very same table:
// repair is a fixed point, and nothing the reader lets through breaks the
// writer. Anything else aborts so the fuzzer keeps the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/persist/memory_file_system.hpp"
#include "framework/persist/storage.hpp"
#include "framework/persist/storage_io.hpp"

namespace {

// Parses a fixture in data mode. A fixture that fails to read aborts at once, since no input could
// be judged against a missing table.
zq::TablePtr literal(std::string_view text) {
    const zq::ReadResult r = zq::read_notation(text, zq::NotationMode::data);
    if (!r.ok()) std::abort();
    return r.value.as_table();
}

const zq::TablePtr& slot_template() {
    // Parsed on the first call and shared by every later input, so a change made to this table
    // would carry over into later runs. Each selected or team name also has a status entry, and
    // the two heroes differ in shape: one has an ultimate, the other a talent list.
    static const zq::TablePtr t = literal(R"(return {
        levels = {[1] = {}}, upgrades = {}, achievements_claimed = {},
        heroes = {status = {hero_zudova = {xp = 0, skills = {skill_a = 0, ultimate = 1}},
                            hero_ravazu = {xp = 0, skills = {skill_a = 0, talent = {false}}}},
                  selected = "hero_zudova", team = {"hero_zudova", "hero_ravazu"}},
        towers = {status = {archers = {xp = 0}, knights = {xp = 0}}, selected = {"archers", "knights"}},
        items = {status = {bomb = 0}, selected = {"bomb"}},
        powers = {status = {reinforcements = {xp = 0}}, selected = {"reinforcements"}},
        progression = {last_stars = 0}, crowns = 0, bag = {},
    })");
    return t;
}

const zq::TablePtr& game_settings() {
    static const zq::TablePtr t = literal(R"(return {
        default_team = {"hero_zudova", "hero_ravazu"}, claimable_achievements = true,
        default_hero_ultimate_level = 1, max_hero_ultimate_level = 3,
    })");
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zq::MemoryFileSystem fs;
    fs.files["/save/slot_1.tbl"] = std::string(reinterpret_cast<const char*>(data), size);
    zq::LogHub hub{zq::LogOptions{zq::LogLevel::error, false}};
    // The clock is fixed at zero here and in the config, so a kept input replays without depending
    // on the time.
    zq::GenericStorageIo io(fs, "/save", hub, [] { return std::int64_t{0}; });
    if (!io.start()) std::abort();
    zq::StorageConfig config;
    config.slot_template = slot_template();
    config.game_settings = game_settings();
    config.clock = [] { return std::int64_t{0}; };
    zq::Storage storage(io, nullptr, hub, config);

    const zq::TablePtr slot = storage.load_slot(1);
    // Refusing arbitrary bytes is a normal result; after this point every failure aborts.
    if (!slot) return 0;
    // Copied before saving, so nothing save_slot does to the slot can alter the expected table.
    const zq::Value repaired = slot->deep_copy();
    if (!storage.save_slot(slot, 1)) std::abort();
    const zq::TablePtr again = storage.load_slot(1, true);
    if (!again) std::abort();
    // Cleared on both sides, so a differing version string alone does not count as a mismatch.
    again->set("version_string", zq::Value());
    const zq::TablePtr expected = repaired.as_table()->deep_copy();
    expected->set("version_string", zq::Value());
    // These are two separate table objects, so the check has to compare contents through Value,
    // not pointers.
    if (!(zq::Value(again) == zq::Value(expected))) std::abort();
    return 0;
}

// The game's sound data is complete: every sound a template names is
// defined and loaded by some group, and every tower, hero, power and item a
// player can take has the group a stage loads for it. A missing one would
// play silence in the window and log an error at every stage start.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "framework/core/notation.hpp"
#include "framework/core/value.hpp"

namespace zq {
namespace {

Value read_data_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    ReadResult r = read_notation(text.str(), NotationMode::data);
    EXPECT_TRUE(r.ok()) << file << ": " << (r.error ? r.error->message : "");
    return r.value;
}

// Sound ids stand under keys that begin with "sound": one name or a list.
// A key ending in "_t" names a template (`sound_steps_t`), not a sound.
void collect_sound_ids(const Value& v, std::set<std::string>& ids) {
    const Table* t = v.if_table();
    if (!t) return;
    t->for_each([&](const Key& k, const Value& e) {
        // "sound_events" maps event names to sounds; the path form "sound_events.death" names one.
        const bool events = k.is_string() && k.string() == "sound_events";
        const bool sound_key =
            k.is_string() && k.string().starts_with("sound") && !k.string().ends_with("_t") && !events;
        if (sound_key && e.is_string()) ids.insert(e.as_string());
        if (events && e.is_table())
            for (const auto& [event, s] : e.as_table()->keyed())
                if (s.is_string()) ids.insert(s.as_string());
        if (sound_key && e.is_table())
            for (const Value& item : e.as_table()->array())
                if (item.is_string()) ids.insert(item.as_string());
        collect_sound_ids(e, ids);
    });
}

std::set<std::string> keys_of(const Value& v) {
    std::set<std::string> keys;
    if (const Table* t = v.if_table())
        for (const auto& [k, e] : t->keyed())
            if (k.is_string()) keys.insert(k.string());
    return keys;
}

TEST(SoundData, EveryTemplateSoundIsDefinedAndInAGroup) {
    std::set<std::string> used;
    for (const auto& e : std::filesystem::recursive_directory_iterator("data/templates"))
        if (e.path().extension() == ".tbl") collect_sound_ids(read_data_file(e.path()), used);
    ASSERT_FALSE(used.empty());

    const std::set<std::string> defined = keys_of(read_data_file("data/sounds/sounds.tbl"));
    std::set<std::string> grouped;
    const Value groups = read_data_file("data/sounds/groups.tbl");
    for (const auto& [name, g] : groups.as_table()->keyed())
        if (g.is_table())
            for (const Value& s : g.as_table()->get("sounds").is_table() ? g.as_table()->get("sounds").as_table()->array()
                                                                        : std::vector<Value>{})
                if (s.is_string()) grouped.insert(s.as_string());

    for (const std::string& id : used) {
        EXPECT_TRUE(defined.contains(id)) << id << " is named by a template but not defined in sounds.tbl";
        EXPECT_TRUE(grouped.contains(id)) << id << " is in no sound group";
    }
}

TEST(SoundData, EverySelectableUnitHasItsGroup) {
    const Value slot = read_data_file("data/slot_template.tbl");
    const std::set<std::string> groups = keys_of(read_data_file("data/sounds/groups.tbl"));
    struct Family {
        const char* slot_key;
        const char* group_prefix;
    };
    for (const Family f : {Family{"towers", "tower_"}, Family{"heroes", ""}, Family{"powers", "powers_"},
                           Family{"items", "item_"}}) {
        const Value status = slot.as_table()->get(f.slot_key).as_table()->get("status");
        ASSERT_TRUE(status.is_table()) << f.slot_key;
        for (const std::string& name : keys_of(status))
            EXPECT_TRUE(groups.contains(f.group_prefix + name)) << "no sound group " << f.group_prefix << name;
    }
}

}  // namespace
}  // namespace zq

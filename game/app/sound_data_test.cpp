// The game's sound data is complete: every sound a template names is
// defined and loaded by some group, every sound a stage's own objects play
// is in a group that stage loads, and every tower, hero, power and item a
// player can take has the group a stage loads for it. A missing one would
// play silence in the window and log an error at every stage start.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// Whether a key names sounds: its last path step (`timed_attacks.list[1].sound_prep`)
// has the word "sound" or "sounds" (`sound_hit`, `recover_sound`,
// `intro_in_boss_sounds`). A key ending in "_t" names a template
// (`sound_steps_t`), not a sound.
bool names_sounds(std::string_view key) {
    if (key.ends_with("_t")) return false;
    if (key.starts_with("sound_events.")) return true;
    if (const auto dot = key.rfind('.'); dot != std::string_view::npos) key.remove_prefix(dot + 1);
    if (const auto bracket = key.find('['); bracket != std::string_view::npos) key = key.substr(0, bracket);
    while (!key.empty()) {
        const auto cut = key.find('_');
        const std::string_view word = key.substr(0, cut);
        if (word == "sound" || word == "sounds") return true;
        if (cut == std::string_view::npos) break;
        key.remove_prefix(cut + 1);
    }
    return false;
}

// The texts of a list, also inside nested lists ({{0.2, "BossBanditLaugh"}}).
void collect_list_texts(const Table& list, std::set<std::string>& ids) {
    for (const Value& item : list.array()) {
        if (item.is_string()) ids.insert(item.as_string());
        if (const Table* inner = item.if_table()) collect_list_texts(*inner, ids);
    }
}

// Sound ids stand under keys that name sounds: one name or a list.
void collect_sound_ids(const Value& v, std::set<std::string>& ids) {
    const Table* t = v.if_table();
    if (!t) return;
    t->for_each([&](const Key& k, const Value& e) {
        // "sound_events" maps event names to sounds; the path form "sound_events.death" names one.
        const bool events = k.is_string() && k.string() == "sound_events";
        const bool sound_key = k.is_string() && !events && names_sounds(k.string());
        if (sound_key && e.is_string()) ids.insert(e.as_string());
        if (events && e.is_table())
            for (const auto& [event, s] : e.as_table()->keyed())
                if (s.is_string()) ids.insert(s.as_string());
        if (sound_key && e.is_table()) collect_list_texts(*e.as_table(), ids);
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

// Template name -> definition, over every template file of the game.
std::map<std::string, Value> game_templates() {
    std::map<std::string, Value> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator("data/templates")) {
        if (e.path().extension() != ".tbl") continue;
        const Value file = read_data_file(e.path());
        if (const Table* t = file.if_table())
            for (const auto& [name, def] : t->keyed())
                if (name.is_string()) out.emplace(name.string(), def);
    }
    return out;
}

TEST(SoundData, EveryTemplateSoundIsDefinedAndInAGroup) {
    std::set<std::string> used;
    for (const auto& [name, def] : game_templates()) collect_sound_ids(def, used);
    ASSERT_FALSE(used.empty());

    const std::set<std::string> defined = keys_of(read_data_file("data/sounds/sounds.tbl"));
    std::set<std::string> grouped;
    const Value groups = read_data_file("data/sounds/groups.tbl");
    for (const auto& [name, g] : groups.as_table()->keyed())
        if (const Table* sounds = g.is_table() ? g.as_table()->get("sounds").if_table() : nullptr)
            collect_list_texts(*sounds, grouped);

    for (const std::string& id : used) {
        EXPECT_TRUE(defined.contains(id)) << id << " is named by a template but not defined in sounds.tbl";
        EXPECT_TRUE(grouped.contains(id)) << id << " is in no sound group";
    }
}

// The sounds of every group named, with the groups every stage loads.
std::set<std::string> sounds_loaded(const Table& groups, const Value& names) {
    std::set<std::string> out;
    std::vector<std::string> wanted = {"common"};
    if (const Table* t = names.if_table())
        for (const Value& n : t->array())
            if (n.is_string()) wanted.push_back(n.as_string());
    for (const std::string& g : wanted) {
        const Table* group = groups.get(g).if_table();
        const Table* sounds = group ? group->get("sounds").if_table() : nullptr;
        if (sounds) collect_list_texts(*sounds, out);
    }
    return out;
}

// A stage's own objects are the templates named after it (`stage_05` in
// `controller_stage_05_tree`, `hero_stage_05_veduzez`) and those its level
// data places; their sounds, and those the placed entries set, play only
// when a group in the stage's `required_sounds` holds them.
TEST(SoundData, EverySoundAStagesOwnObjectsPlayIsInAGroupTheStageLoads) {
    const std::map<std::string, Value> templates = game_templates();
    const Value groups = read_data_file("data/sounds/groups.tbl");
    ASSERT_TRUE(groups.is_table());
    std::size_t stages = 0;
    for (const auto& f : std::filesystem::directory_iterator("data/levels")) {
        const std::string file = f.path().filename().string();
        if (!file.starts_with("level") || !file.ends_with("_data.tbl")) continue;
        ++stages;
        const Value level = read_data_file(f.path());
        ASSERT_TRUE(level.is_table()) << file;
        const std::string stage = "stage_" + file.substr(5, file.size() - 5 - 9);
        const std::set<std::string> loaded =
            sounds_loaded(*groups.as_table(), level.as_table()->get("required_sounds"));

        std::map<std::string, std::string> played;  // sound -> who plays it
        const auto add = [&played](const Value& v, const std::string& who) {
            std::set<std::string> ids;
            collect_sound_ids(v, ids);
            for (const std::string& id : ids) played.emplace(id, who);
        };
        const Value entries = level.as_table()->get("entities_list");
        add(entries, file);
        if (const Table* list = entries.if_table())
            for (const Value& e : list->array())
                if (const Table* t = e.if_table(); t && t->get("template").is_string())
                    if (auto it = templates.find(t->get("template").as_string()); it != templates.end())
                        add(it->second, it->first);
        for (const auto& [name, def] : templates)
            if (name.find(stage) != std::string::npos) add(def, name);

        for (const auto& [id, who] : played)
            EXPECT_TRUE(loaded.contains(id)) << file << ": " << who << " plays " << id
                                             << ", which no group of the stage's required_sounds holds";
    }
    EXPECT_GE(stages, 8u);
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

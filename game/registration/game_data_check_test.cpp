// Checks of the game's own data as the program loads it: what a template
// binds and names must be there, and what every stage places, or the
// behaviour silently does nothing in play.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/reflect.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/shell/features.hpp"
#include "framework/sim/test_stage.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

Value read_data(const std::string& file) {
    const ShellTableRead r = read_shell_table(file);
    EXPECT_TRUE(r.ok()) << r.error;
    return r.ok() ? Value(r.table) : Value();
}

// A template that binds a record's routine but leaves out the insertion or
// removal hook every record with that routine has: the routine then runs on
// fields the missing hook would have set (an aura whose clock never starts
// ends on its first pass).
TEST(GameData, EveryModifierAndAuraBindsTheHooksItsRoutineNeeds) {
    // Routines that start their own clock and need nothing of their
    // record's insert: the slow's target tracker serves marks on its own.
    const std::set<std::string, std::less<>> stand_alone = {"mod_slow"};
    TestStage stage(game_registrations());
    const BehaviourTable& scripts = stage.db.scripts();
    std::vector<std::string> faults;
    std::size_t checked = 0;
    for (const char* component : {"modifier", "aura"}) {
        for (const EntityPtr& t : stage.db.filter_templates({component})) {
            const auto& ms = t->main_script;
            if (!ms || !ms->update) continue;
            ++checked;
            bool some_without_insert = false, some_without_remove = false, any = false;
            std::string record;
            scripts.for_each([&](const std::string& name, const BehaviourRecord& r) {
                if (r.update != ms->update) return;
                any = true;
                if (record.empty() || name < record) record = name;
                if (!r.insert) some_without_insert = true;
                if (!r.remove) some_without_remove = true;
            });
            if (!any || stand_alone.contains(record)) continue;
            if (!ms->insert && !some_without_insert)
                faults.push_back("template " + t->template_name.str() + " binds " + record + ".update without its insert");
            if (!ms->remove && !some_without_remove)
                faults.push_back("template " + t->template_name.str() + " binds " + record + ".update without its remove");
        }
    }
    EXPECT_GT(checked, 100u);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << faults.size() << " templates:\n" << all;
}

// Calls `fn(key, text)` for every string under `v`, with the key of the
// nearest keyed entry above it (a list's entries take the list's key).
void each_string(const Value& v, const std::string& key,
                 const std::function<void(const std::string&, const std::string&)>& fn) {
    if (const std::string* text = v.if_string()) {
        fn(key, *text);
    } else if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) each_string(e, key, fn);
        for (const auto& [k, e] : t->keyed()) each_string(e, k.is_string() ? k.string() : key, fn);
    }
}

// Every template a template names (its bullets, modifiers, auras, effects,
// decals, death spawns: a field that names a template anywhere in the data,
// or whose name ends in "_t") is one the registry holds.
TEST(GameData, EveryTemplateATemplateNamesExists) {
    // Fields of other kinds whose texts may equal a template's name.
    const std::set<std::string, std::less<>> not_names = {"name", "prefix", "type", "power_id", "animation"};
    // Objects of stages still to come name their own templates.
    const std::set<std::string, std::less<>> later = {"decal_stage_11_shadow", "stage_13_sunray_obelisk"};
    TestStage stage(game_registrations());
    std::map<std::string, std::vector<std::string>, std::less<>> misses;
    std::set<std::string, std::less<>> naming;
    for (const EntityPtr& t : stage.db.filter_templates({})) {
        const TablePtr whole = record_to_table(schema_of<Entity>(), t.get());
        each_string(Value(whole), "", [&](const std::string& key, const std::string& text) {
            if (text.empty() || not_names.contains(key)) return;
            if (stage.db.has_template(text)) {
                naming.insert(key);
            } else if (!later.contains(text)) {
                misses[key].push_back(t->template_name.str() + " names " + text);
            }
        });
    }
    EXPECT_GT(naming.size(), 100u);
    std::string all;
    for (const auto& [key, list] : misses) {
        if (!naming.contains(key) && !key.ends_with("_t")) continue;
        for (const std::string& m : list) all += key + ": " + m + "\n";
    }
    EXPECT_TRUE(all.empty()) << all;
}

// The highlight of what the player can buy shows on every stage (each has
// build spots, from its locations file or its script).
TEST(GameData, EveryStageHasTheBuyHighlight) {
    std::size_t stages = 0;
    for (const auto& f : std::filesystem::directory_iterator("data/levels")) {
        const std::string file = f.path().filename().string();
        if (!file.ends_with("_data.tbl")) continue;
        ++stages;
        const Value data = read_data(f.path().string());
        bool found = false;
        const Table* list = data.is_table() ? data.as_table()->get("entities_list").if_table() : nullptr;
        for (const Value& e : list ? list->array() : std::vector<Value>{})
            if (const Table* t = e.if_table(); t && t->get("template") == Value("controller_show_buy_available"))
                found = true;
        EXPECT_TRUE(found) << file;
    }
    EXPECT_GE(stages, 8u);
}

// No build spot stands on a road: a tower there is walked through by the
// enemies (and a boss's cart). Its centre keeps 40 units from every road's
// centre line (the spots of stages 1-8 keep 44 or more).
TEST(GameData, EveryBuildSpotStandsOffTheRoads) {
    const auto distance = [](Vec2 p, Vec2 a, Vec2 b) {
        const Vec2 ab{b.x - a.x, b.y - a.y};
        const double len2 = ab.x * ab.x + ab.y * ab.y;
        const double t = len2 > 0 ? std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2, 0.0, 1.0) : 0.0;
        return std::hypot(p.x - a.x - t * ab.x, p.y - a.y - t * ab.y);
    };
    const auto point = [](const Value& v) {
        const Table* t = v.if_table();
        return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : Vec2{};
    };
    std::size_t spots = 0;
    for (const auto& f : std::filesystem::directory_iterator("data/levels")) {
        const std::string file = f.path().filename().string();
        if (!file.ends_with("_loc.tbl")) continue;
        const std::string level = file.substr(0, file.size() - std::string("_loc.tbl").size());
        const Value loc = read_data(f.path().string());
        const Value paths = read_data("data/levels/" + level + "_paths.tbl");
        const Table* holders = loc.is_table() ? loc.as_table()->get("holders").if_table() : nullptr;
        const Table* curves = paths.is_table() ? paths.as_table()->get("curves").if_table() : nullptr;
        if (!holders || !curves) continue;
        for (const Value& h : holders->array()) {
            const Vec2 at = point(h.as_table()->get("pos"));
            ++spots;
            double nearest = 1e9;
            for (const Value& c : curves->array()) {
                const Table* nodes = c.as_table()->get("nodes").if_table();
                for (std::size_t i = 1; nodes && i < nodes->array().size(); ++i)
                    nearest = std::min(nearest, distance(at, point(nodes->array()[i - 1]), point(nodes->array()[i])));
            }
            EXPECT_GE(nearest, 40) << level << " spot " << h.as_table()->get("id").string_or("?");
        }
    }
    EXPECT_GT(spots, 50u);
}

}  // namespace
}  // namespace zq::game

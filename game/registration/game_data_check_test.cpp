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
#include "game/registration/game_animation_keys.hpp"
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
// whose name ends in "_t", or a death spawn's name) is one the registry holds.
TEST(GameData, EveryTemplateATemplateNamesExists) {
    // Fields of other kinds whose texts may equal a template's name (a power's
    // kind "damage" is also the damage record's template); the
    // stage-11 loss controller's camp_prefix_t is the part its camps share.
    const std::set<std::string, std::less<>> not_names = {"name", "prefix", "type", "stat_type", "power_id", "animation",
                                                          "camp_prefix_t"};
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
        // A death spawn names its template in a field called "name".
        if (t->death_spawns && !t->death_spawns->name.empty() && !stage.db.has_template(t->death_spawns->name.str()) &&
            !later.contains(t->death_spawns->name.str()))
            misses["death_spawns.name"].push_back(t->template_name.str() + " names " + t->death_spawns->name.str());
    }
    EXPECT_GT(naming.size(), 100u);
    std::string all;
    for (const auto& [key, list] : misses) {
        if (!naming.contains(key) && !key.ends_with("_t") && key != "death_spawns.name") continue;
        for (const std::string& m : list) all += key + ": " + m + "\n";
    }
    EXPECT_TRUE(all.empty()) << all;
}

using Names = std::set<std::string, std::less<>>;

std::string text_of(const Table& t, std::string_view key) { return std::string(t.get(key).string_or("")); }

// The names a sprite's facing table gives for `group`, or the group itself.
std::vector<std::string> facing_names(const Table& sprite, const std::string& group) {
    const Table* angles = sprite.get("angles").if_table();
    const Table* names = angles ? angles->get(group).if_table() : nullptr;
    if (!names) return {group};
    std::vector<std::string> out;
    for (const Value& n : names->array()) out.emplace_back(n.string_or(""));
    return out;
}

// The animated sprites of a template with what their keys answer. A sprite
// sized by its target either takes the size's name or joins the size to
// its prefix ("stun_small"). Sprites whose prefix is made at run time (a
// level number appended) are checked in play; one with neither prefix nor
// name of its own is named by its routine.
struct SpriteKeys {
    SpriteKeys(const Names& known, const Entity& t)
        : keys(known), whole(record_to_table(schema_of<Entity>(), &t)) {
        const Table* render = whole->get("render").if_table();
        const Table* list = render ? render->get("sprites").if_table() : nullptr;
        for (const Value& v : list ? list->array() : std::vector<Value>{}) {
            const Table& sprite = *v.as_table();
            if (!sprite.get("animated").truthy() || sprite.get("animation").is_table()) continue;
            const std::string prefix = text_of(sprite, "prefix");
            if (prefix.ends_with("_") || (prefix.empty() && text_of(sprite, "name") == "idle")) continue;
            sprites.push_back(&sprite);
            if (!prefix.empty()) prefixed.push_back(&sprite);
        }
    }
    static std::vector<std::string> sizes(const Table& sprite) {
        std::vector<std::string> out;
        if (const Table* sized = sprite.get("size_names").if_table())
            for (const Value& n : sized->array()) out.emplace_back(n.string_or(""));
        return out;
    }
    bool has(const Table& sprite, const std::string& prefix, const std::string& anim) const {
        for (const std::string& n : facing_names(sprite, anim))
            if (!keys.contains(prefix.empty() ? n : prefix + "_" + n)) return false;
        return true;
    }
    /// `anim` played on `sprite`, for every size it joins to its prefix.
    bool knows(const Table& sprite, const std::string& anim) const {
        const std::string prefix = text_of(sprite, "prefix");
        const std::vector<std::string> sized = sizes(sprite);
        if (sized.empty()) return has(sprite, prefix, anim);
        return std::all_of(sized.begin(), sized.end(),
                           [&](const std::string& z) { return has(sprite, prefix + "_" + z, anim); });
    }
    /// The sprite shows its size's name as the name.
    bool takes_sizes(const Table& sprite) const {
        const std::vector<std::string> sized = sizes(sprite);
        return !sized.empty() && std::all_of(sized.begin(), sized.end(), [&](const std::string& z) {
            return has(sprite, text_of(sprite, "prefix"), z);
        });
    }
    /// Some sprite with a prefix of its own has `anim`.
    bool any_knows(const std::string& anim) const {
        return std::any_of(prefixed.begin(), prefixed.end(), [&](const Table* s) { return knows(*s, anim); });
    }

    const Names& keys;
    TablePtr whole;
    std::vector<const Table*> sprites, prefixed;
};

// Every animation a template plays exists for its sprite's prefix: each
// animated sprite's own name and facing names, and the names its attacks,
// auras, deaths, spawns and other parts play (any field named for an
// animation), each as the facing table of a sprite expands it. A missing key
// draws nothing, and a routine waiting for its end waits for good.
TEST(GameData, EveryAnimationATemplatePlaysExistsForItsSprite) {
    // Fields whose strings are animation names the template's sprites
    // play: "animation", "animations", "animation_*" and "*_animation";
    // an "animation_*_fx" names the effect shown with one.
    const auto played = [](const std::string& f) {
        return (f.starts_with("animation") && !f.ends_with("_fx")) || f.ends_with("_animation");
    };
    // Fields played on what the template spawns, checked below on that.
    const Names for_spawns = {"spawn_animation", "initial_spawn_animation"};
    // Templates of the towers, enemies, heroes and powers whose keys their
    // tables lack, left to those families; each must still fault, so the
    // list only shrinks.
    const Names elsewhere = {
        // plays "bomb" on the smoke prefix its routine takes for the cast
        "enemy_trickster",
    };
    const Names& keys = *game_test::game_animation_keys();
    ASSERT_GT(keys.size(), 1000u);
    TestStage stage(game_registrations());
    std::vector<std::string> faults;
    std::size_t checked = 0;
    for (const EntityPtr& t : stage.db.filter_templates({"render"})) {
        const SpriteKeys own(keys, *t);
        if (own.sprites.empty()) continue;
        const std::string name = t->template_name.str();
        for (const Table* sprite : own.sprites) {
            ++checked;
            const std::string prefix = text_of(*sprite, "prefix");
            const std::string first = text_of(*sprite, "name");
            if (!first.empty() && !own.takes_sizes(*sprite) && !own.knows(*sprite, first))
                faults.push_back(name + " sprite " + prefix + " plays " + first);
            if (const Table* angles = sprite->get("angles").if_table())
                for (const auto& [group, list] : angles->keyed())
                    if (group.is_string() && !own.knows(*sprite, group.string()))
                        faults.push_back(name + " sprite " + prefix + " faces " + group.string());
        }
        if (own.prefixed.empty()) continue;
        for (const auto& [key, part] : own.whole->keyed()) {
            if (!key.is_string() || key.string() == "render") continue;
            each_string(part, key.string(), [&](const std::string& field, const std::string& anim) {
                if (!played(field) || anim.empty() || for_spawns.contains(field) || own.any_knows(anim)) return;
                faults.push_back(name + " " + key.string() + "." + field + " plays " + anim + " on " +
                                 text_of(*own.prefixed.front(), "prefix"));
            });
        }
        // The first animation of what it spawns, on the spawned template.
        const auto spawned = [&](const auto& part, Name spawn, std::optional<Name> anim) {
            const EntityPtr s = spawn.empty() ? nullptr : stage.db.find_template(spawn.str());
            if (!s || !anim) return;
            const SpriteKeys theirs(keys, *s);
            if (!theirs.prefixed.empty() && !theirs.any_knows(anim->str()))
                faults.push_back(name + " " + part + " plays " + anim->str() + " on " + spawn.str());
        };
        if (t->death_spawns) spawned("death_spawns", t->death_spawns->name, t->death_spawns->spawn_animation);
        if (t->spawner) spawned("spawner", t->spawner->entity, t->spawner->initial_spawn_animation);
    }
    EXPECT_GT(checked, 500u);
    std::string all;
    Names faulty;
    for (const std::string& f : faults) {
        const std::string t = f.substr(0, f.find(' '));
        faulty.insert(t);
        if (!elsewhere.contains(t)) all += f + "\n";
    }
    EXPECT_TRUE(all.empty()) << "animations missing:\n" << all;
    for (const std::string& t : elsewhere) EXPECT_TRUE(faulty.contains(t)) << t << " plays only known keys now";
}

// A skeletal figure shows only when its stage loads its definition: every
// definition a stage's objects show (those its level data places, with their
// own prefixes, and the stage's own templates that its routines spawn) is in
// the stage's `required_exoskeletons`.
TEST(GameData, EveryStageLoadsTheSkeletonsItsObjectsShow) {
    TestStage stage(game_registrations());
    const auto skeletons_of = [](const Entity& t) {
        Names out;
        if (t.render)
            for (const auto& s : t.render->sprites)
                if (s->exo && s->prefix.get()) out.insert(s->prefix.get()->str());
        return out;
    };
    std::size_t stages = 0, shown = 0;
    for (const auto& f : std::filesystem::directory_iterator("data/levels")) {
        const std::string file = f.path().filename().string();
        if (!file.starts_with("level") || !file.ends_with("_data.tbl")) continue;
        ++stages;
        const std::string number = file.substr(5, 2);
        const Value data = read_data(f.path().string());
        const Table* level = data.as_table().get();
        Names required;
        if (const Table* list = level->get("required_exoskeletons").if_table())
            for (const Value& n : list->array()) required.emplace(n.string_or(""));
        Names needed;
        for (const EntityPtr& t : stage.db.filter_templates({"render"})) {
            const std::string name = t->template_name.str();
            if (name.find("_stage_" + number + "_") != std::string::npos || name.starts_with("stage_" + number + "_"))
                needed.merge(skeletons_of(*t));
        }
        const Table* list = level->get("entities_list").if_table();
        for (const Value& e : list ? list->array() : std::vector<Value>{}) {
            const Table& placed = *e.as_table();
            const EntityPtr t = stage.db.find_template(std::string(placed.get("template").string_or("")));
            if (!t) continue;
            Names own = skeletons_of(*t);
            if (const std::string prefix = text_of(placed, "render.sprites[1].prefix"); !prefix.empty() && !own.empty())
                own = {prefix};
            needed.merge(own);
        }
        for (const std::string& n : needed) {
            ++shown;
            EXPECT_TRUE(required.contains(n)) << file << " shows " << n << " without loading it";
        }
    }
    EXPECT_GE(stages, 8u);
    EXPECT_GT(shown, 40u);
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

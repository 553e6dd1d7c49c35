// Every picture a stage can show is in a texture group it loads: for each
// stage and each mode it has a wave sheet for, the templates it can spawn
// (its level data's things, its sheet's enemies, the templates its own
// routines make by name, the heroes, towers, powers and items of a deck, and
// every template those name in turn) ask only for images the groups of the
// game screen, of the level data and of the deck hold. A picture outside
// them is drawn as the missing-image checker, a skeleton's part not at all.
// Likewise every animation they are sure to play is in a table of those
// groups: one that is not is drawn as nothing and logs an error line.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/format.hpp"
#include "framework/core/log.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/reflect.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/art_catalogue.hpp"
#include "framework/screen/game_screen.hpp"
#include "framework/shell/features.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "game/registration/game_registration.hpp"

namespace zq {
namespace {

namespace fs = std::filesystem;

const fs::path k_data = "data";

std::string text_of(const fs::path& file) {
    SizedRead r = read_file_by_size(file, std::size_t{64} << 20);
    EXPECT_TRUE(r.text) << file.string() << ": " << r.error;
    return r.text ? std::move(*r.text) : std::string();
}

void each_string(const Value& v, const std::function<void(const std::string&)>& f) {
    if (const std::string* s = v.if_string()) {
        f(*s);
    } else if (const Table* t = v.if_table()) {
        t->for_each([&](const Key&, const Value& e) { each_string(e, f); });
    }
}

// What one stage in one mode can spawn and what it loads.
struct StagePlay {
    std::string level;  // "level07"
    std::string sheet;  // its wave sheet's file stem
    std::set<std::string> seeds;
    std::set<std::string> groups;
};

// The names a stage's own routines create by a literal (game/stages/stage_NN*.cpp).
std::set<std::string> literals_of_stage(int n) {
    std::set<std::string> out;
    // The first name a creation call is given (a record's name is no template).
    const std::regex quoted(
        R"re(\b\w*(?:create|make|insert|spawn)\w*\(\s*(?:\*?store\s*,\s*)?"([a-z][a-z0-9_]*[a-z0-9])")re");
    // A name a stage keeps as a constant (`k_boss = "enemy_boss_bandit"`), in its sources or its kit.
    const std::regex constant(R"re(std::string_view\s+\w+\s*=\s*"([a-z][a-z0-9_]*[a-z0-9])")re");
    const std::string stem = format("stage_%02i", n);
    for (const auto& e : fs::directory_iterator("game/stages")) {
        const std::string name = e.path().filename().string();
        const bool source = e.path().extension() == ".cpp" || e.path().extension() == ".hpp";
        if (!name.starts_with(stem) || !source || name.ends_with("_test.cpp")) continue;
        std::string text = text_of(e.path());
        // A file may hold the script of a later stage too (stage 20's in
        // stage 19's): that script's body names what the other stage needs.
        for (std::size_t at = text.find("StageScript stage_"); at != std::string::npos;
             at = text.find("StageScript stage_", at + 1)) {
            if (text.compare(at + 18, 2, stem.substr(6)) == 0) continue;
            const std::size_t end = text.find("\n}\n", at);
            text.erase(at, end == std::string::npos ? std::string::npos : end - at);
        }
        for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) out.insert((*it)[1].str());
        for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) out.insert((*it)[1].str());
    }
    return out;
}

// The names of a slot record's `group.status` keys.
std::vector<std::string> status_names(const Table& slot, std::string_view group) {
    std::vector<std::string> out;
    const Table* g = slot.get(group).if_table();
    const Table* status = g ? g->get("status").if_table() : nullptr;
    if (!status) return out;
    for (const auto& [k, v] : status->keyed()) {
        if (k.is_string()) out.push_back(k.string());
    }
    return out;
}

std::vector<StagePlay> stage_plays() {
    std::vector<StagePlay> out;
    const std::vector<std::string> base = game_screen_textures();
    // The deck: each hero, tower, power and item the slot can take, with the
    // group the director loads for it; a mode with a deck of its own (the
    // first edition) takes its towers and powers instead.
    struct Deck {
        std::set<std::string> seeds, groups;
        void tower(const std::string& t) {
            seeds.insert("tower_build_" + t);
            groups.insert("go_towers_" + t);
        }
        void power(const std::string& p) {
            seeds.insert("power_" + p + "_control");
            groups.insert("go_power_" + p);
        }
    };
    Deck deck, own_deck;
    const ReadResult slot = read_notation(text_of(k_data / "slot_template.tbl"), NotationMode::data);
    if (!slot.ok() || !slot.value.is_table()) {
        ADD_FAILURE() << "slot_template.tbl does not read";
        return out;
    }
    const Table& st = *slot.value.as_table();
    for (const std::string& h : status_names(st, "heroes")) {
        deck.seeds.insert(h);
        deck.groups.insert("go_" + h);
    }
    for (const std::string& i : status_names(st, "items")) {
        deck.seeds.insert("controller_item_" + i);
        deck.groups.insert("go_items_" + i);
    }
    own_deck = deck;
    for (const std::string& t : status_names(st, "towers")) deck.tower(t);
    for (const std::string& p : status_names(st, "powers")) deck.power(p);
    std::string error;
    const std::optional<LoadedGameSettings> settings =
        load_game_settings(k_data / "game_settings.tbl", {}, Features(), &error);
    EXPECT_TRUE(settings) << error;
    const Table* overrides = settings ? settings->table->get("deck_overrides").if_table() : nullptr;
    const Table* first_edition = overrides ? overrides->get(Key(GAME_MODE_ZQ1)).if_table() : nullptr;
    EXPECT_TRUE(first_edition) << "the first edition plays with a deck of its own";
    if (first_edition) {
        each_string(first_edition->get("towers"), [&](const std::string& t) { own_deck.tower(t); });
        each_string(first_edition->get("powers"), [&](const std::string& p) { own_deck.power(p); });
    }
    for (int n = 1; n <= 24; ++n) {
        const std::string level = format("level%02i", n);
        const ReadResult data = read_notation(text_of(k_data / "levels" / (level + "_data.tbl")), NotationMode::data);
        if (!data.ok() || !data.value.is_table()) {
            ADD_FAILURE() << level << ": level data does not read";
            continue;
        }
        const Table& top = *data.value.as_table();
        std::set<std::string> seeds = literals_of_stage(n);
        if (const Table* list = top.get("entities_list").if_table()) {
            for (const Value& v : list->array()) {
                if (const Table* e = v.if_table()) each_string(e->get("template"), [&](const std::string& s) { seeds.insert(s); });
            }
        }
        std::set<std::string> groups(base.begin(), base.end());
        groups.insert("gui");
        each_string(top.get("required_textures"), [&](const std::string& g) { groups.insert(g); });
        LogHub hub{LogOptions{LogLevel::error, false}};
        WaveDb waves(hub, k_data / "waves", false);
        for (const auto& e : fs::directory_iterator(k_data / "waves")) {
            const std::string stem = e.path().stem().string();
            if (!stem.starts_with(level + "_waves_") || e.path().extension() != ".tsv") continue;
            StagePlay play{level, stem, seeds, groups};
            const bool zq1 = stem.ends_with("_zq1");
            const Deck& d = zq1 ? own_deck : deck;
            // The first edition builds only its own towers: a stage's lesson
            // on the others (stage 1's) is the campaign's.
            if (zq1) std::erase_if(play.seeds, [](const std::string& t) { return t.starts_with("tower_build_"); });
            play.seeds.insert(d.seeds.begin(), d.seeds.end());
            play.groups.insert(d.groups.begin(), d.groups.end());
            const std::string text = text_of(e.path());
            waves.load_tsv(stem, 1, &text);
            for (const WaveCmd& cmd : waves.cmds()) {
                for (const SpawnEntry& s : cmd.spawns) play.seeds.insert(s.enemy);
            }
            out.push_back(std::move(play));
        }
    }
    std::sort(out.begin(), out.end(), [](const StagePlay& a, const StagePlay& b) { return a.sheet < b.sheet; });
    return out;
}

// The animation keys each sprite prefix plays: a key goes to the longest
// start it has among the templates' prefixes and the sheets of the frames
// (so "bandit" does not take the keys of sheet "bandit_princess_bandit"); a
// prefix ending in "_" takes its looks' numbers.
using KeysByPrefix = std::map<std::string, std::vector<std::string>, std::less<>>;

KeysByPrefix keys_by_prefix(const std::vector<TablePtr>& templates, const ArtCatalogue& art) {
    std::map<std::string, std::string, std::less<>> owner;  // a key's start -> the prefix
    for (const TablePtr& whole : templates) {
        const Table* render = whole->get("render").if_table();
        const Table* sprites = render ? render->get("sprites").if_table() : nullptr;
        for (const Value& sv : sprites ? sprites->array() : std::vector<Value>{}) {
            const Table* sp = sv.if_table();
            const std::string prefix(sp ? sp->get("prefix").string_or("") : "");
            if (prefix.empty()) continue;
            if (prefix.ends_with('_')) {
                for (int look = 1; look <= 9; ++look) owner.emplace(prefix + std::to_string(look), prefix);
            } else {
                owner.emplace(prefix, prefix);
            }
        }
    }
    // The sheets frames are cut from start keys too ("bandit_princess_bandit_run"
    // plays sheet "bandit_princess_bandit", no unit of prefix "bandit").
    for (const auto& [key, frames] : art.animations()) {
        for (const std::string& f : frames) {
            const std::size_t at = f.rfind('_');
            if (at != std::string::npos) owner.emplace(f.substr(0, at), "");
        }
    }
    KeysByPrefix out;
    for (const auto& [key, frames] : art.animations()) {
        for (std::size_t at = key.rfind('_'); at != std::string::npos && at > 0; at = key.rfind('_', at - 1)) {
            if (const auto it = owner.find(std::string_view(key).substr(0, at)); it != owner.end()) {
                if (!it->second.empty()) out[it->second].push_back(key);
                break;
            }
        }
    }
    return out;
}

// The image names the sprites of a template (as a table) can show: a still
// sprite its name, an animated one the frames of its key, or of every key
// its prefix plays.
void images_of(const Table& whole, const ArtCatalogue& art, const KeysByPrefix& by_prefix,
               std::set<std::string>& out) {
    const Table* render = whole.get("render").if_table();
    const Table* sprites = render ? render->get("sprites").if_table() : nullptr;
    if (!sprites) return;
    const auto& keys = art.animations();
    for (const Value& sv : sprites->array()) {
        const Table* s = sv.if_table();
        if (!s) continue;
        const std::string name(s->get("name").string_or(""));
        const std::string prefix(s->get("prefix").string_or(""));
        if (s->get("exo").truthy()) {
            // A skeleton (the prefix names it) shows its parts' images.
            if (const auto it = art.skeleton_parts().find(prefix); it != art.skeleton_parts().end())
                out.insert(it->second.begin(), it->second.end());
            continue;
        }
        if (!s->get("animated").truthy()) {
            if (!name.empty() && name.find('%') == std::string::npos) out.insert(name);
            continue;
        }
        std::vector<std::string> played;
        if (prefix.empty()) {
            played.push_back(name);
        } else if (const auto it = by_prefix.find(prefix); it != by_prefix.end()) {
            played = it->second;
        }
        for (const std::string& key : played) {
            if (const auto it = keys.find(key); it != keys.end()) out.insert(it->second.begin(), it->second.end());
        }
    }
}

struct StagePictures : ::testing::Test {
    static void SetUpTestSuite() {
        art = new ArtCatalogue;
        art->collect(k_data);
        art->finish();
        stage = new TestStage(game::game_registrations());
        std::vector<TablePtr> all;
        for (const std::string& name : stage->db.search_entity(""))
            if (const EntityPtr t = stage->db.find_template(name)) all.push_back(record_to_table(schema_of<Entity>(), t.get()));
        by_prefix = new KeysByPrefix(keys_by_prefix(all, *art));
    }
    static void TearDownTestSuite() {
        delete by_prefix;
        delete stage;
        delete art;
    }
    static ArtCatalogue* art;
    static TestStage* stage;
    static KeysByPrefix* by_prefix;

    // The templates `seeds` reach through the template names their fields
    // hold, each with the template that first named it ("" for a seed).
    static std::map<std::string, std::string> reach(const std::set<std::string>& seeds,
                                                    std::map<std::string, TablePtr>& tables) {
        std::map<std::string, std::string> done;
        std::vector<std::pair<std::string, std::string>> todo;
        for (const std::string& s : seeds) todo.emplace_back(s, "");
        while (!todo.empty()) {
            const auto [name, from] = todo.back();
            todo.pop_back();
            if (done.contains(name)) continue;
            const EntityPtr t = stage->db.find_template(name);
            if (!t) continue;
            done.emplace(name, from);
            auto [it, fresh] = tables.try_emplace(name);
            if (fresh) it->second = record_to_table(schema_of<Entity>(), t.get());
            each_string(Value(it->second), [&](const std::string& s) {
                if (s == name) return;
                if (!done.contains(s)) todo.emplace_back(s, name);
                // A stem a routine numbers by level ("aura_..._lvl" + 1).
                if (s.ends_with("_lvl"))
                    for (int level = 1; level <= 4; ++level) todo.emplace_back(s + std::to_string(level), name);
            });
        }
        return done;
    }
    // How a template was reached: "a <- b <- seed".
    static std::string chain(const std::map<std::string, std::string>& reached, std::string name) {
        std::string out = name;
        for (int depth = 0; depth < 12; ++depth) {
            const auto it = reached.find(name);
            if (it == reached.end() || it->second.empty()) break;
            name = it->second;
            out += " <- " + name;
        }
        return out;
    }
};
ArtCatalogue* StagePictures::art = nullptr;
TestStage* StagePictures::stage = nullptr;
KeysByPrefix* StagePictures::by_prefix = nullptr;

TEST_F(StagePictures, EveryPictureAStageCanSpawnIsInAGroupItLoads) {
    const std::vector<StagePlay> plays = stage_plays();
    ASSERT_GE(plays.size(), 24u * 2) << "every stage has wave sheets";
    std::map<std::string, TablePtr> tables;
    std::size_t checked = 0;
    for (const StagePlay& play : plays) {
        std::map<std::string, std::string> missing;  // image -> template
        const std::map<std::string, std::string> reached = reach(play.seeds, tables);
        for (const auto& [name, from] : reached) {
            std::set<std::string> images;
            images_of(*tables.at(name), *art, *by_prefix, images);
            for (const std::string& image : images) {
                ++checked;
                const auto it = art->images().find(image);
                // A name the art has no image for is the art checks' to find.
                if (it == art->images().end() || play.groups.contains(it->second.group)) continue;
                missing.emplace(image, chain(reached, name) + " (group " + it->second.group + ")");
            }
        }
        std::string all;
        for (const auto& [image, who] : missing) all += "  " + image + " of " + who + "\n";
        EXPECT_TRUE(missing.empty()) << play.sheet << ": " << missing.size() << " pictures in no loaded group:\n" << all;
    }
    EXPECT_GT(checked, 10000u);
}


// The actions the shared routines are sure to start on every sprite of a
// template that does not keep its own (`ignore_start`): a unit that walks
// (it moves and can die) its walk; a first-edition tower, whose routines are
// the shared ones, the `animation` each of its attacks names. Other routines
// pick their sprites themselves. A sprite's first name is left out: an
// effect's routine starts its own before it is drawn.
std::set<std::string> actions_of(const Table& whole) {
    std::set<std::string> out;
    if (whole.get("motion").is_table() && whole.get("health").is_table()) out.insert("walk");
    const Table* tower = whole.get("tower").if_table();
    const Table* attacks = whole.get("attacks").if_table();
    const Table* list = attacks ? attacks->get("list").if_table() : nullptr;
    if (tower && std::string_view(tower->get("type").string_or("")).ends_with("_zq1") && list) {
        for (const Value& a : list->array())
            if (const Table* at = a.if_table()) each_string(at->get("animation"), [&](const std::string& s) { out.insert(s); });
    }
    return out;
}

// The animation keys a template's animated sprites play.
std::set<std::string> animations_of(const Table& whole, const std::set<std::string>& known_prefixes) {
    std::set<std::string> out;
    const Table* render = whole.get("render").if_table();
    const Table* sprites = render ? render->get("sprites").if_table() : nullptr;
    if (!sprites) return out;
    const std::set<std::string> actions = actions_of(whole);
    for (const Value& sv : sprites->array()) {
        const Table* s = sv.if_table();
        if (!s || s->get("exo").truthy() || !s->get("animated").truthy()) continue;
        const std::string name(s->get("name").string_or(""));
        const std::string prefix(s->get("prefix").string_or(""));
        if (prefix.empty()) {
            // A bare action ("idle") is a base template's, never shown itself.
            if (name.find('_') != std::string::npos && name.find('%') == std::string::npos) out.insert(name);
            continue;
        }
        if (s->get("ignore_start").truthy() || s->get("hidden").truthy()) continue;
        // A prefix no table has a key of draws from a skeleton or a look of
        // its own: the pictures' test above checks those.
        if (!known_prefixes.contains(prefix) || prefix.ends_with('_')) continue;
        const Table* angles = s->get("angles").if_table();
        for (const std::string& action : actions) {
            const Table* named = angles ? angles->get(action).if_table() : nullptr;
            if (named && !named->array().empty()) {
                for (const Value& n : named->array())
                    if (const std::string* a = n.if_string()) out.insert(prefix + "_" + *a);
            } else {
                out.insert(prefix + "_" + action);
            }
        }
    }
    return out;
}

// Every animation a stage can play is in a table of a group it loads: a
// key the stage's groups lack is drawn as nothing and logs an error line,
// whether the key is in another group's table or in none.
TEST_F(StagePictures, EveryAnimationAStageCanPlayIsInAGroupItLoads) {
    const std::vector<StagePlay> plays = stage_plays();
    ASSERT_GE(plays.size(), 24u * 2) << "every stage has wave sheets";
    // Which prefixes play keyed actions at all, over every table of the game.
    std::set<std::string> everywhere, prefixes;
    for (const auto& [key, frames] : art->animations()) {
        everywhere.insert(key);
        for (std::size_t at = key.find('_'); at != std::string::npos; at = key.find('_', at + 1))
            prefixes.insert(key.substr(0, at));
    }
    std::map<std::string, TablePtr> tables;
    std::size_t checked = 0;
    LogHub hub{LogOptions{LogLevel::error, false}};
    for (const StagePlay& play : plays) {
        AnimationTableDb db(hub, AnimationFolders{k_data / "animations", k_data / "game_animations.tbl"});
        db.load(std::vector<std::string>(play.groups.begin(), play.groups.end()));
        std::map<std::string, std::string> missing;  // key -> template and why
        const std::map<std::string, std::string> reached = reach(play.seeds, tables);
        for (const auto& [name, from] : reached) {
            for (const std::string& key : animations_of(*tables.at(name), prefixes)) {
                ++checked;
                if (db.db.find(key) != db.db.end()) continue;
                missing.emplace(key, chain(reached, name) +
                                         (everywhere.contains(key) ? " (in a group the stage does not load)"
                                                                   : " (in no table)"));
            }
        }
        std::string all;
        for (const auto& [key, who] : missing) all += "  " + key + " of " + who + "\n";
        EXPECT_TRUE(missing.empty()) << play.sheet << ": " << missing.size() << " animations not loaded:\n" << all;
    }
    EXPECT_GT(checked, 10000u);
}


// Every unit a stage can put on the field is named: an enemy (its boss bar
// and info bar show its name, its first sight a popup with its name and
// description), a stage's own hero and a stage's own tower. An enemy a wave
// sheet sends has a row of the first-sight popup, else its first
// appearance shows nothing; a key the locale lacks shows as the raw key.
TEST_F(StagePictures, EveryUnitAStageCanPutOnTheFieldIsNamed) {
    const ReadResult en = read_notation(text_of(k_data / "locale" / "en.tbl"), NotationMode::data);
    const ReadResult gui = read_notation(text_of(k_data / "game_gui_data.tbl"), NotationMode::data);
    ASSERT_TRUE(en.ok() && en.value.is_table() && gui.ok() && gui.value.is_table());
    const Table& texts = *en.value.as_table();
    const Table* rows = gui.value.as_table()->get("notifications").if_table();
    ASSERT_TRUE(rows);
    std::map<std::string, TablePtr> tables;
    std::map<std::string, std::string> missing;  // what is missing -> where it was met
    std::size_t checked = 0;
    for (const StagePlay& play : stage_plays()) {
        std::set<std::string> sent;
        LogHub hub{LogOptions{LogLevel::error, false}};
        WaveDb waves(hub, k_data / "waves", false);
        const std::string text = text_of(k_data / "waves" / (play.sheet + ".tsv"));
        waves.load_tsv(play.sheet, 1, &text);
        for (const WaveCmd& cmd : waves.cmds())
            for (const SpawnEntry& e : cmd.spawns) sent.insert(e.enemy);
        const std::map<std::string, std::string> reached = reach(play.seeds, tables);
        for (const auto& [name, from] : reached) {
            const Table& t = *tables.at(name);
            const bool enemy = t.get("enemy").is_table() && t.get("health").is_table();
            // A build spot opens its ring and shows no name.
            const bool own = name.find("_stage_") != std::string::npos && !name.starts_with("tower_holder") &&
                             (name.starts_with("hero_") || t.get("tower").is_table());
            if (!enemy && !own) continue;
            const EntityPtr tpl = stage->db.find_template(name);
            if (!tpl) continue;
            ++checked;
            const std::string key = unit_name_key(*tpl);
            const std::string stem = key.substr(0, key.size() - 5);
            const std::string where = play.sheet + ": " + chain(reached, name);
            if (!texts.get(key).is_string()) missing.emplace(key, where);
            if (enemy && !texts.get(stem + "_DESCRIPTION").is_string()) missing.emplace(stem + "_DESCRIPTION", where);
            // The lesson's enemy of stage 1 comes with the lesson's own balloons.
            if (sent.contains(name) && !rows->get(name).is_table() && name != "enemy_stage_01_tutorial")
                missing.emplace("notification row " + name, where);
        }
    }
    std::string all;
    for (const auto& [what, where] : missing) all += "  " + what + " (" + where + ")\n";
    EXPECT_TRUE(missing.empty()) << missing.size() << " texts missing:\n" << all;
    EXPECT_GT(checked, 1000u);
}

}  // namespace
}  // namespace zq

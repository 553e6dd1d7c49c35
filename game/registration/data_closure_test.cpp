// The closure of the game's data: every template name a data file or a stage
// script names is a template of the game's registry, or a stage sends an
// enemy, builds a tower or places an object that fails with "not found".

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/core/log.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/shell/features.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

// Where a name was met: a file and a line.
struct Mention {
    std::string name;
    std::string where;
};

std::string text_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The line of the first quoted or keyed appearance of `name` in `text`.
int line_of(const std::string& text, const std::string& name) {
    std::size_t at = text.find("\"" + name + "\"");
    if (at == std::string::npos) at = text.find(name + " =");
    if (at == std::string::npos) at = text.find(name);
    if (at == std::string::npos) return 0;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

std::vector<fs::path> files_in(const fs::path& dir, const std::string& ending) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0)
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void strings_of(const Value& v, const std::function<void(const std::string&)>& each) {
    if (const std::string* s = v.if_string()) {
        each(*s);
    } else if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) strings_of(e, each);
    }
}

// Walks a data table: the strings under keys that hold template names, and
// the keys of the tables whose keys are template names.
void walk(const Value& v, const std::set<std::string, std::less<>>& name_keys,
          const std::set<std::string, std::less<>>& keyed_by_name, const std::function<void(const std::string&)>& each) {
    const Table* t = v.if_table();
    if (!t) return;
    for (const Value& e : t->array()) walk(e, name_keys, keyed_by_name, each);
    for (const auto& [k, e] : t->keyed()) {
        if (!k.is_string()) continue;
        const std::string& key = k.string();
        if (name_keys.contains(key)) {
            strings_of(e, each);
        } else if (keyed_by_name.contains(key) && e.is_table()) {
            for (const auto& [name, row] : e.if_table()->keyed()) {
                // Rows that are not units (tips) are keyed in capitals.
                if (name.is_string() && !name.string().empty() && std::islower(name.string()[0])) each(name.string());
            }
        }
        walk(e, name_keys, keyed_by_name, each);
    }
}

using NameSink = std::function<void(const std::string&)>;

// Reads `file` with the shell's reader and lets `collect` walk its table,
// each name it hands the sink kept with the file and its line.
void read_mentions(const fs::path& file, std::vector<Mention>& out,
                   const std::function<void(const Value&, const NameSink&)>& collect) {
    const ShellTableRead r = read_shell_table(file);
    EXPECT_TRUE(r.ok()) << file << ": " << r.error;
    if (!r.ok()) return;
    const std::string text = text_of(file);
    collect(Value(r.table), [&](const std::string& name) {
        out.push_back({name, file.string() + ":" + std::to_string(line_of(text, name))});
    });
}

std::vector<Mention> mentions_in_tables(const fs::path& data) {
    std::vector<Mention> out;
    const auto from = [&](const fs::path& file, const std::set<std::string, std::less<>>& name_keys,
                          const std::set<std::string, std::less<>>& keyed_by_name) {
        read_mentions(file, out, [&](const Value& v, const NameSink& each) { walk(v, name_keys, keyed_by_name, each); });
    };
    for (const fs::path& f : files_in(data / "levels", "_data.tbl"))
        from(f, {"template", "locked_towers", "available_towers"}, {});
    from(data / "game_gui_data.tbl", {}, {"notifications"});
    from(data / "map_data.tbl", {"hero_order_free"}, {"hero_data_free"});
    // The menus name a tower to build or upgrade to in an upgrade's argument.
    read_mentions(data / "menus" / "tower_menus.tbl", out, [](const Value& root, const NameSink& each) {
        std::function<void(const Value&)> items = [&](const Value& v) {
            const Table* t = v.if_table();
            if (!t) return;
            if (t->get("action").string_or("") == "tw_upgrade" && t->get("action_arg").is_string())
                each(t->get("action_arg").as_string());
            t->for_each([&](const auto&, const Value& e) { items(e); });
        };
        items(root);
    });
    // The encyclopedia's enemy pages (rows naming their enemy) and the debug spawner's pages (lists of names).
    const auto subtree = [&](const fs::path& file, const char* key, const char* field) {
        read_mentions(file, out, [&](const Value& root, const NameSink& each) {
            std::function<void(const Value&)> names = [&](const Value& v) {
                if (const std::string* n = v.if_string()) {
                    each(*n);
                } else if (const Table* t = v.if_table()) {
                    if (field && t->get(field).is_string()) return names(t->get(field));
                    for (const Value& e : t->array()) names(e);
                }
            };
            names(root.as_table()->get(key));
        });
    };
    subtree(data / "game_settings.tbl", "encyclopedia_enemies", "name");
    subtree(data / "balance" / "game_debug_data.tbl", "enemy_pages", nullptr);
    // The encyclopedia's tower pages: a typed entry names its template, any
    // other one the stem of its four level templates.
    read_mentions(data / "game_settings.tbl", out, [](const Value& root, const NameSink& each) {
        const Table* order = root.as_table()->get("tower_order").if_table();
        for (const Value& v : order ? order->array() : std::vector<Value>{}) {
            const Table* t = v.if_table();
            const std::string* name = t ? t->get("name").if_string() : nullptr;
            if (!name) continue;
            if (t->get("type").is_string()) {
                each(*name);
            } else {
                for (int level = 1; level <= 4; ++level) each(*name + "_lvl" + std::to_string(level));
            }
        }
    });
    return out;
}

std::vector<Mention> mentions_in_waves(const fs::path& data) {
    std::vector<Mention> out;
    LogHub hub;
    WaveDb waves(hub, data / "waves", false);
    for (const fs::path& file : files_in(data / "waves", ".tsv")) {
        const std::string text = text_of(file);
        waves.load_tsv(file.stem().string(), 1, &text);
        for (const WaveCmd& cmd : waves.cmds()) {
            for (const SpawnEntry& s : cmd.spawns)
                out.push_back({s.enemy, file.string() + ":" + std::to_string(cmd.tsv_row_idx)});
        }
    }
    return out;
}

// The names the game's routines make by a literal: the first argument of a
// creation call.
std::vector<Mention> mentions_in_code(const fs::path& game) {
    std::vector<Mention> out;
    const std::regex call(R"((create_entity|make_at)\(\s*(?:store\s*,\s*)?"([a-z][a-z0-9_]*[a-z0-9])\")");
    for (const auto& e : fs::recursive_directory_iterator(game)) {
        const std::string n = e.path().filename().string();
        if (e.path().extension() != ".cpp" || n.ends_with("_test.cpp")) continue;
        std::ifstream in(e.path());
        std::string line;
        for (int ln = 1; std::getline(in, line); ++ln) {
            for (std::sregex_iterator it(line.begin(), line.end(), call), end; it != end; ++it)
                out.push_back({(*it)[2].str(), e.path().string() + ":" + std::to_string(ln)});
        }
    }
    return out;
}

// Content the data already names and later work builds: the second set of
// towers and heroes and the stages past 8. Each leaves this list when it is
// built, so the list only shrinks.
const std::set<std::string, std::less<>> k_not_built_yet = {
    // Towers of the second set.
    "tower_build_alchemist", "tower_alchemist_lvl2", "tower_alchemist_lvl3", "tower_alchemist_lvl4",
    "tower_build_light_priestess", "tower_light_priestess_lvl2", "tower_light_priestess_lvl3", "tower_light_priestess_lvl4",
    "tower_build_miners", "tower_miners_lvl2", "tower_miners_lvl3", "tower_miners_lvl4",
    "tower_build_sniper", "tower_sniper_lvl2", "tower_sniper_lvl3", "tower_sniper_lvl4",
    // Objects, variants and bosses of stages 9 to 24.
    "enemy_troll_champion_jumper_stage_09", "enemy_troll_champion_jumper_stage_12",
    "enemy_frost_baiter_jumper_stage_12", "mod_boss_stage_10_tower_freeze",
    "tower_stage_13_sunray_obelisk", "tower_stage_14_armory", "decal_stage_21_kingpin_bomb", "fx_stage_21_destroy_camp",
    "enemy_boss_stage_24",
};

TEST(GameDataClosure, EveryTemplateTheDataAndTheStageScriptsNameExists) {
    TestStage stage(game_registrations());
    std::vector<Mention> all = mentions_in_tables("data");
    for (Mention& m : mentions_in_waves("data")) all.push_back(std::move(m));
    for (Mention& m : mentions_in_code("game")) all.push_back(std::move(m));
    EXPECT_GT(all.size(), 500u) << "the scan found the data";
    std::map<std::string, std::string> missing;  // name -> first place
    for (const Mention& m : all) {
        if (stage.db.find_template(m.name) || k_not_built_yet.contains(m.name)) continue;
        missing.emplace(m.name, m.where);
    }
    for (const auto& [name, where] : missing) ADD_FAILURE() << where << ": template " << name << " not found";
}

// One wave of every enemy that has an animation table of its own: each is a
// template the wave system can make and play, on a stage of the game.
TEST(GameDataClosure, AWaveOfEveryEnemyWithItsOwnSheetsPlaysWithoutAnError) {
    std::vector<std::string> names;
    for (const auto& group : fs::directory_iterator("data/animations")) {
        if (!group.is_directory() || !group.path().filename().string().starts_with("go_enemies")) continue;
        for (const fs::path& f : files_in(group.path(), ".tbl")) {
            if (f.stem().string().starts_with("enemy_")) names.push_back(f.stem().string());
        }
    }
    std::sort(names.begin(), names.end());
    ASSERT_GE(names.size(), 58u);
    // The game's data with a sheet of one wave in place of stage 3's campaign.
    const fs::path dir = fs::temp_directory_path() / ("zq_roster_wave_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "waves");
    for (const auto& e : fs::directory_iterator("data")) {
        if (e.path().filename() != "waves") fs::create_directory_symlink(fs::absolute(e.path()), dir / e.path().filename());
    }
    for (const auto& e : fs::directory_iterator("data/waves")) {
        if (e.path().filename() != "level03_waves_campaign.tsv")
            fs::create_symlink(fs::absolute(e.path()), dir / "waves" / e.path().filename());
    }
    {
        std::ofstream sheet(dir / "waves" / "level03_waves_campaign.tsv");
        sheet << "\tsheet_name\tlevel03_campaign\n\tgold\t800\n\tcolumn_names\t\tinc\t1\t2\n\twave\t\t-1\n";
        for (std::size_t i = 0; i < names.size(); ++i) sheet << "\t\t\t" << (i ? "1" : "0") << "\t" << names[i] << "\t\n";
    }
    StageRunOptions o;
    o.data_dir = dir;
    o.level = "level03";
    o.auto_player = true;
    o.max_seconds = 200;
    const StageReport report = run_stage(game_stage_program(), o);
    fs::remove_all(dir);
    EXPECT_EQ(report.errors, 0) << "an enemy of the sheet failed to play";
    EXPECT_GE(report.enemies, static_cast<double>(names.size()));
}

// A template's own field that names another template by the `_t` ending
// (`bullet_t`, `sunray_t`, ...) names one the registry has: a routine that
// finds nothing under such a name quietly skips what it should do. A
// `_prefix_t` field is the start of numbered names, not a name.
TEST(GameDataClosure, EveryTemplateFieldEndingInTNamesATemplate) {
    TestStage stage(game_registrations());
    const std::vector<std::string> names = stage.db.search_entity("");
    ASSERT_GT(names.size(), 500u);
    for (const std::string& name : names) {
        const EntityPtr t = stage.db.find_template(name);
        const Table* extra = t ? t->extra.view() : nullptr;
        if (!extra) continue;
        extra->for_each([&](const Key& k, const Value& v) {
            if (!k.is_string() || !k.string().ends_with("_t") || k.string().ends_with("_prefix_t")) return;
            const std::string* target = v.if_string();
            if (!target || stage.db.find_template(*target) || k_not_built_yet.contains(*target)) return;
            ADD_FAILURE() << name << "." << k.string() << " names " << *target << ", which is no template";
        });
    }
}

}  // namespace
}  // namespace zq::game

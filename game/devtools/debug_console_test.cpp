#include "game/devtools/debug_console.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/devtools/devtools_test_kit.hpp"

namespace zq::devtools {
namespace {

struct LoneConsole : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::warning, .to_stderr = false}};
    std::vector<std::string> keys;
    DebugConsole console{hub, target()};
    ConsoleTarget target() {
        ConsoleTarget t;
        t.push_key = [this](std::string_view k) { keys.emplace_back(k); };
        t.notification_names = [] { return std::vector<std::string>{"zeta", "alpha"}; };
        return t;
    }
};

TEST_F(LoneConsole, CommandsAnswerAsWritten) {
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"dump_terrains(5)", "{{\"TERRAIN_LAND\",\"TERRAIN_CLIFF\"},\"0000 0000 0000 0000 0000 0000 0000 0101 \"}\n"},
        {"dd.dump_terrains 0", "{{},\"0000 0000 0000 0000 0000 0000 0000 0000 \"}\n"},  // NONE never listed
        {"dump_flags(4294967295)", "{\"F_ALL\"}\n"},
        {"dump_flags(2176)", "{{\"F_FLYING\",\"F_ENEMY\"},\"0000 0000 0000 0000 0000 1000 1000 0000 \"}\n"},
        {"d(12)", "12\n"},
        {"d 'a b'", "a b\n"},
        {"hex('AB', 1, 1)",
         "00000000  41 42                                             AB\n"},  // the row shows all it holds
        {"nn()", "(1) alpha\n"},
        {"nn", "(2) zeta\n"},
        {"nn", "(0) \n"},  // past the end: nothing shown, back to the first
        {"nn", "(1) alpha\n"},
        {"sid()", ""},  // no GUI: nothing selected
        {"ft('enemy_goblin')", "{}\n"},
        {"dl(ft('enemy_goblin'))", "\n"},
        {"get_local('x')", "not found\n"},
        {"get_local('self', 2)", "not found\n"},
        // Outside any routine the stack is the console's own native frame.
        {"trace()", "-- ++++++++++++++++++++++++++++++++++++++++++++\n1 C function\n"},
        {"trace('co')", "-- ++++++++++++++++++++++++++++++++++++++++++++\n1 C function\n"},  // a text is no routine
        {"trace(e(7))", "-- ++++++++++++++++++++++++++++++++++++++++++++\n1 C function\n"},  // no stage: e(7) is nil
        {"trace(7)", "no routine\n"},
        // Builds without step hooks say so instead of setting one.
        {"hook_count(0)", k_routine_step_hooks ? "" : "no step hooks in this build\n"},
        {"dump_hierarchy_c()", ""},  // no stage: no registry to reload
        {"dump_component_usage", ""},
        {"spawn_animation('ground_hit_smoke')", ""},
        {"no_such_command()", "unknown command no_such_command (help lists them)\n"},
        {"ft('a'", "error: expected , or )\n"},
        {"\"ft\"", "error: a line starts with a command\n"},
        {"ft(1) + 2", "error: text after the call\n"},
        {"", "error: empty line\n"},
        {"d('unfinished)", "error: unfinished text\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(console.run(c.line), c.answer) << c.line;
}

TEST_F(LoneConsole, HelpPrintsItsTextAndSendKeysPushesEachKeyInOrder) {
    const std::string help = console.run("help()");
    EXPECT_EQ(help, DebugConsole::help_text());
    EXPECT_TRUE(help.starts_with(" \ndd.aa(force_id)  : show achievement (force_id is optional)\n"));
    EXPECT_NE(help.find("dd.sk(string)    : send the key names, separated by space(eg: \"tab f q =\")\n"),
              std::string::npos);
    EXPECT_TRUE(help.ends_with("\n-- debug.debug() utils\ndd.get_local(name) : returns local variable with name\n"));
    console.run("sk(\"tab f q =\")");
    EXPECT_EQ(keys, (std::vector<std::string>{"tab", "f", "q", "="}));
}

TEST(ConsoleDumps, HexDumpRowsAndBitPatterns) {
    const std::string twenty = "0123456789abcdef\x01wxy";
    EXPECT_EQ(DebugConsole::hex_dump(twenty),
              "00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  0123456789abcdef\n"
              "00000010  01 77 78 79                                       .wxy\n");
    EXPECT_TRUE(DebugConsole::hex_dump(twenty, 20).starts_with("00000010  "));
    EXPECT_EQ(DebugConsole::hex_dump(""), "");
    const auto [names, pattern] = DebugConsole::dump_bitnames(5, DebugConsole::terrain_names());
    EXPECT_EQ(names, (std::vector<std::string>{"TERRAIN_LAND", "TERRAIN_CLIFF"}));
    EXPECT_TRUE(pattern.ends_with(" 0101 "));
    EXPECT_EQ(DebugConsole::flag_names().size(), 32u);
}

// File commands use directory functions: a name is a name, never a command line.
TEST_F(LoneConsole, FileCommandsReadListAndCopyThroughMemoryWithoutAShell) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_console_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.txt") << "hello";
    std::ofstream(dir / ".hidden") << "";
    EXPECT_EQ(console.run("ls('" + dir.string() + "')"), ".\n..\n.hidden\na.txt\n");
    EXPECT_EQ(console.run("cat('" + (dir / "a.txt").string() + "')"), "hello\n");
    EXPECT_EQ(console.run("cat('" + (dir / "none; touch x").string() + "')"), "file could not be found\n");
    console.run("copy_file('" + (dir / "a.txt").string() + "', '" + (dir / "b.txt").string() + "')");
    EXPECT_EQ(console.run("cat('" + (dir / "b.txt").string() + "')"), "hello\n");
    console.run("copy_file('" + (dir / "gone").string() + "', '" + (dir / "c.txt").string() + "')");
    EXPECT_FALSE(std::filesystem::exists(dir / "c.txt"));
    EXPECT_FALSE(std::filesystem::exists("x"));
    std::filesystem::remove_all(dir);
}

TEST(ConsoleOnAStage, EntityCommandsVictoryAndDefeatActOnTheRunningStage) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    DebugConsole& c = dev.dev->console();
    const std::vector<EntityPtr> holders = p.find_all("tower_holder_terrain_1_1");
    ASSERT_FALSE(holders.empty());
    std::string lines;
    for (const EntityPtr& h : holders) lines += format("(%d) tower_holder_terrain_1_1\n", h->id);
    // Store order is id order, as the lines are.
    EXPECT_EQ(c.run("dl(ft('tower_holder_terrain_1_1'))"), lines);
    const std::string id = std::to_string(holders.front()->id);
    EXPECT_EQ(c.run("dd.e(" + id + ")"), "{id=" + id + ",template_name=\"tower_holder_terrain_1_1\"}\n");
    EXPECT_NE(c.run("ed(" + id + ", 'pos')").find("x="), std::string::npos);
    EXPECT_EQ(c.run("ed(999999)"), "nil\n");
    // Views of the GUI's window: the bounds overlay and the tree.
    EXPECT_EQ(c.run("draw_bounds('no_such_view')"), "");
    const std::string entry = c.run("draw_bounds('cheat_button')");
    EXPECT_TRUE(entry.starts_with("{h=")) << entry;
    EXPECT_EQ(dev.dev->console().bounds_overlays().size(), 1u);
    c.run("clear_bounds()");
    EXPECT_TRUE(dev.dev->console().bounds_overlays().empty());
    EXPECT_TRUE(c.run("dh('cheat_button', '>', 7)").starts_with(">(7) ZView cheat_button\n"));
    EXPECT_EQ(c.run("view_tree('cheat_button')").substr(0, 9), " ZWindow\n");
    c.run("victory()");
    const Table* outcome = p.store().game_outcome.if_table();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->get("victory").truthy());
    EXPECT_EQ(outcome->get("lives_left").number_or(0), 10);
}

TEST(ConsoleOnAStage, DefeatEndsTheStageInADefeat) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    dev.dev->console().run("defeat");
    EXPECT_EQ(p.store().lives, 0);
    p.frames(2);
    const Table* outcome = p.store().game_outcome.if_table();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->get("victory").truthy());
}

// The registry dumps reload a registry of their own with its debug
// information: the stage's entities keep their ids and the next ones follow.
TEST(ConsoleOnAStage, RegistryDumpsListBaseChainsAndComponentUsersWithoutRestartingIds) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    DebugConsole& c = dev.dev->console();
    EntityDb& db = *p.store().services.db;
    const EntityId next = db.last_id();
    const std::size_t entities = p.store().entities.size();
    // The stage's registry was loaded without its debug information.
    EXPECT_EQ(c.run("dump_hierarchy_e()"), "");

    const std::string chains = c.run("dump_hierarchy_c()");
    EXPECT_NE(chains.find("\npos\n"), std::string::npos);
    std::vector<std::string> lines;
    std::istringstream in(chains);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines.size(), db.component_count());
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));

    const std::string usage = c.run("dump_component_usage()");
    const std::size_t heading = usage.find("Dump Entities That Use Each Component\n");
    ASSERT_NE(heading, std::string::npos);
    // The template names come first, one a line, in name order.
    EXPECT_NE(usage.substr(0, heading).find("\nfx\n"), std::string::npos);
    EXPECT_NE(usage.substr(0, heading).find("\ntower_holder_terrain_1_1\n"), std::string::npos);
    const ReadResult list = read_notation("return " + usage.substr(heading + 38), NotationMode::literal);
    ASSERT_TRUE(list.ok()) << list.error->message;
    const Table* records = list.value.if_table();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->array().size(), db.component_count());
    std::map<std::string, std::vector<std::string>> users;
    for (const Value& r : records->array()) {
        std::vector<std::string>& u = users[r.if_table()->get("component").as_string()];
        for (const Value& n : r.if_table()->get("users").if_table()->array()) u.push_back(n.as_string());
        EXPECT_TRUE(std::is_sorted(u.begin(), u.end()));
    }
    const auto uses = [&](const char* component, const char* tpl) {
        const std::vector<std::string>& u = users[component];
        return std::find(u.begin(), u.end(), tpl) != u.end();
    };
    EXPECT_TRUE(uses("timed", "fx"));
    EXPECT_TRUE(uses("sprite", "fx"));  // a record in the list of its render component
    EXPECT_TRUE(uses("pos", "tower_holder_terrain_1_1"));
    EXPECT_FALSE(uses("timed", "tower_holder_terrain_1_1"));

    // The stage's own registry and entities are as they were.
    EXPECT_EQ(db.last_id(), next);
    EXPECT_EQ(p.store().entities.size(), entities);
    EXPECT_EQ(c.run("ft('tower_holder_terrain_1_1')").find("{id=1,"), std::string::npos);

    // The stage's registry took the switch: its next load carries the chains.
    db.load();
    const std::string templates = c.run("dump_hierarchy_e()");
    EXPECT_NE(templates.find("\nfx|fx_fireball_explosion\n"), std::string::npos);
    EXPECT_EQ(std::count(templates.begin(), templates.end(), '\n'), static_cast<long>(db.template_count()));
}

// A right click spawns the named animation, or the clipboard's, where it lands.
TEST(ConsoleOnAStage, SpawnAnimationInstallsTheRightClickHook) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    DebugConsole& c = dev.dev->console();
    EXPECT_FALSE(c.right_click(100, 200));  // no hook yet
    const auto spawned = [&](const char* animation) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : p.find_all("fx"))
            if (e->render->sprites.front()->name == Name(animation)) out.push_back(e);
        return out;
    };
    struct Case {
        const char* line;
        const char* clipboard;
        const char* animation;
    } cases[] = {
        {"spawn_animation('ground_hit_smoke')", "ignored", "ground_hit_smoke"},
        {"spawn_animation()", "explode_m", "explode_m"},  // none given: the clipboard at the click
    };
    for (const Case& k : cases) {
        c.run(k.line);
        c.target().clipboard = [&k] { return std::string(k.clipboard); };
        const double ts = p.store().tick_ts;
        EXPECT_TRUE(c.right_click(100, 200)) << k.line;
        p.frames(1);
        const std::vector<EntityPtr> fx = spawned(k.animation);
        ASSERT_EQ(fx.size(), 1u) << k.line;
        EXPECT_EQ(fx[0]->pos->x, 100);
        EXPECT_EQ(fx[0]->pos->y, 200);
        EXPECT_EQ(fx[0]->render->sprites.front()->ts, ts);
    }
    c.target().clipboard = [] { return std::string(); };
    EXPECT_FALSE(c.right_click(100, 200));  // nothing to spawn
}

// The console over a stage is typed at through the keyboard.
TEST(ConsoleOnAStage, F2OpensItKeysTypeALineAndReturnRunsIt) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    p.key("f2");
    ASSERT_TRUE(dev.dev->console_view());
    ASSERT_TRUE(p.shown("dev_console"));
    for (const char* k : {"d", "space", "4", "2"}) p.key(k);
    EXPECT_EQ(dev.dev->console_line(), "d 42");
    p.key("return");
    EXPECT_EQ(dev.dev->console_line(), "");
    bool answered = false;
    for (int i = 1; i <= 14; ++i) {
        auto* row = dynamic_cast<ZLabel*>(p.view("dev_console_row_" + std::to_string(i)));
        if (row && row->text == "42") answered = true;
    }
    EXPECT_TRUE(answered);
    const double gold = p.store().player_gold;
    p.key("f2");
    EXPECT_FALSE(p.view("dev_console"));
    EXPECT_EQ(p.store().player_gold, gold);
}

TEST(ConsoleOnAStage, ARightClickSpawnsTheAnimationTheConsoleNamed) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    const auto smokes = [&] {
        int n = 0;
        for (const auto& [id, e] : p.store().entities)
            if (e->template_name.view() == "fx" && e->render && !e->render->sprites.empty() &&
                e->render->sprites.front()->name.view() == "ground_hit_smoke")
                ++n;
        return n;
    };
    const Vec2 at{300, 400};
    p.click(p.screen_of(at), 2);  // no hook yet: the right click reaches the HUD
    p.frames(2);
    EXPECT_EQ(smokes(), 0);
    (void)dev.dev->console().run("spawn_animation ground_hit_smoke");
    p.click(p.screen_of(at), 2);
    p.frames(2);
    EXPECT_EQ(smokes(), 1);
}


// Types a line into the console the way a player's keyboard would.
void type_line(gui_play_kit::GuiPlay& p, std::string_view line) {
    for (const char c : line) {
        if (c == '_') {
            p.screen_input().keypressed("lshift", false);
            p.key("-");
            p.screen_input().keyreleased("lshift");
        } else {
            p.key(c == ' ' ? std::string("space") : std::string(1, c));
        }
    }
    p.key("return");
}

// `build` on a stage: holders get the named tower; built towers get every
// power they have not bought at its highest level, which their behaviour
// then applies; a power already bought keeps its level.
TEST(ConsoleOnAStage, BuildPutsTowersOnTheHoldersThenRaisesTheirUnboughtPowers) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    const auto holders_left = [&p] {
        std::size_t n = 0;
        for (const auto& [id, e] : p.store().entities) n += e->tower_holder ? 1 : 0;
        return n;
    };
    ASSERT_GT(holders_left(), 0u);
    // Gold for every holder's tower, from the cheat panel.
    p.click_view("cheat_button");
    p.click_view("cheat_gold_button");
    p.click_view("close");
    p.key("f2");
    ASSERT_TRUE(dev.dev->console_view());
    type_line(p, "build tower_archers_lvl4");
    p.frames(2);
    EXPECT_EQ(holders_left(), 0u);
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
    const std::vector<EntityPtr> archers = p.find_all("tower_archers_lvl4");
    ASSERT_FALSE(archers.empty());

    // Every built tower's powers before the second build: level and highest level.
    std::map<EntityId, std::map<std::string, std::pair<double, double>>> before;
    for (const auto& [id, e] : p.store().entities) {
        if (!e->tower || !e->powers || !e->powers->extra.table()) continue;
        e->powers->extra.table()->for_each([&](const Key& k, const Value& v) {
            if (const Table* power = v.if_table())
                before[id][k.string()] = {power->get("level").number_or(0), power->get("max_level").number_or(3)};
        });
    }
    type_line(p, "build");
    const auto power = [](const EntityPtr& t, const std::string& key) { return t->powers->extra.get(key).if_table(); };
    for (const auto& [id, powers] : before) {
        const EntityPtr& t = p.store().entities.at(id);
        for (const auto& [key, levels] : powers) {
            SCOPED_TRACE(t->template_name.str() + " " + key);
            ASSERT_TRUE(power(t, key));
            EXPECT_EQ(power(t, key)->get("level").number_or(-1), levels.first == 0 ? levels.second : levels.first);
        }
    }
    // The archers' own numbers: three skills bought to 3, the ultimate kept at its 1.
    struct Case {
        const char* key;
        double level;
    } cases[] = {{"skill_a", 3}, {"skill_b", 3}, {"skill_c", 3}, {"ultimate", 1}};
    for (const EntityPtr& t : archers)
        for (const Case& c : cases) EXPECT_EQ(power(t, c.key)->get("level"), Value(c.level)) << c.key;
    // Nothing new is built, and the towers applied what they were given.
    p.frames(2);
    EXPECT_EQ(p.find_all("tower_archers_lvl4").size(), archers.size());
    for (const EntityPtr& t : archers) EXPECT_FALSE(power(t, "skill_a")->get("changed").truthy());
}

// `build` without a name puts this game's towers on the spots, in turn.
TEST(ConsoleOnAStage, BuildWithoutANameBuildsTowersOfThisGame) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    p.click_view("cheat_button");
    p.click_view("cheat_gold_button");
    p.click_view("close");
    p.key("f2");
    type_line(p, "build");
    p.frames(2);
    std::size_t holders = 0, towers = 0;
    for (const auto& [id, e] : p.store().entities) {
        holders += e->tower_holder ? 1 : 0;
        towers += e->tower && !e->tower_holder ? 1 : 0;
    }
    EXPECT_EQ(holders, 0u) << "every spot has its tower";
    EXPECT_GT(towers, 0u);
    EXPECT_FALSE(p.find_all("tower_archers_lvl4").empty());
    EXPECT_TRUE(p.lines(LogLevel::error).empty()) << p.lines(LogLevel::error).front();
}

// `sshot` hides what a screenshot should not show: holders, towers,
// soldiers and the defend marks move off screen, soldiers' first sprites
// hide, and the main hero's rally point moves off the other side; a stage
// without a main hero skips that step.
TEST(ConsoleOnAStage, ScreenshotSetUpMovesAndHidesWhatAShotLeavesOut) {
    struct Case {
        const char* level;
        bool hero;
    } cases[] = {{"level01", false}, {"level03", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        DevPlay dev(true, gui_play_kit::GuiPlayOptions{.level = c.level});
        gui_play_kit::GuiPlay& p = *dev.play;
        Store& s = p.store();
        // The stages of this game bring a team; the single main hero of the
        // older flow is one of them where a stage names it.
        ASSERT_FALSE(s.main_hero);
        if (c.hero) {
            ASSERT_FALSE(s.hero_team.empty());
            s.main_hero = s.hero_team.front();
        }
        std::vector<EntityPtr> soldiers, holders, marks;
        for (const auto& [id, e] : s.entities) {
            if (e->soldier) soldiers.push_back(e);
            if (e->tower_holder) holders.push_back(e);
            if (e->template_name.view() == "decal_defend_point") marks.push_back(e);
        }
        ASSERT_FALSE(holders.empty());
        ASSERT_FALSE(soldiers.empty() && c.hero);
        dev.dev->console().run("sshot");
        for (const EntityPtr& h : holders) EXPECT_EQ(h->pos->x, 10000);
        for (const EntityPtr& m : marks) EXPECT_EQ(m->pos->x, 10000);
        // The hero is a soldier: its first sprite hides and the last step
        // moves it with the others; its rally point stays off the other side.
        for (const EntityPtr& e : soldiers) {
            EXPECT_EQ(e->pos->x, 10000);
            ASSERT_TRUE(e->render && !e->render->sprites.empty());
            EXPECT_TRUE(e->render->sprites.front()->hidden);
        }
        if (c.hero) {
            ASSERT_TRUE(s.main_hero->nav_rally && s.main_hero->nav_rally->pos);
            EXPECT_EQ(s.main_hero->nav_rally->pos->x, -1000);
        }
    }
}

// A routine's trace names its frames, innermost first, at the lines they
// wait at; the step hook prints the current stack every n steps until 0.
TEST(ConsoleOnAStage, TraceAndTheStepHookReadTheRunningRoutines) {
    DevPlay dev(true);
    gui_play_kit::GuiPlay& p = *dev.play;
    DebugConsole& c = dev.dev->console();
    std::vector<std::string> printed;
    c.target().print = [&](const std::string& text) { printed.push_back(text); };
    std::size_t traced = 0;
    for (const auto& [id, e] : p.store().entities) {
        const Routine* co = e->main_script ? e->main_script->co.get() : nullptr;
        if (!co || co->frames().empty()) continue;
        SCOPED_TRACE(e->template_name.str());
        const std::string text = c.run("trace(e(" + std::to_string(id) + "))");
        std::istringstream lines(text);
        std::size_t n = 0;
        for (std::string l; std::getline(lines, l); ++n) {
            // "[folder/file.cpp]:line", a line of that file: where the hooks
            // are built, a co_await; elsewhere the routine's own line.
            ASSERT_TRUE(l.starts_with("[") && l.find("]:") != std::string::npos) << l;
            const std::string file = l.substr(1, l.find("]:") - 1);
            const int line = std::stoi(l.substr(l.find("]:") + 2));
            std::ifstream source(file);
            ASSERT_TRUE(source) << file;
            std::string at;
            for (int i = 0; i < line; ++i) ASSERT_TRUE(std::getline(source, at)) << l << ": past the file's end";
            if constexpr (k_routine_step_hooks) {
                EXPECT_NE(at.find("co_await"), std::string::npos) << l << ": " << at;
            }
        }
        EXPECT_EQ(n, co->frames().size());
        ++traced;
    }
    EXPECT_GT(traced, 0u);
    if constexpr (!k_routine_step_hooks) {
        // Nothing to hook: the console says so and a frame prints no stack.
        EXPECT_EQ(c.run("hook_count(1)"), "no step hooks in this build\n");
        p.frames(1);
        EXPECT_TRUE(printed.empty());
        return;
    }
    const std::string header = "-- " + std::string(44, '+') + "\n";
    c.run("hook_count(1)");
    p.frames(1);
    ASSERT_FALSE(printed.empty());
    for (const std::string& t : printed) {
        ASSERT_TRUE(t.starts_with(header)) << t;
        const std::size_t frames = static_cast<std::size_t>(std::count(t.begin(), t.end(), '['));
        EXPECT_TRUE(t.ends_with("\n" + std::to_string(frames + 1) + " C function\n")) << t;
    }
    const std::size_t every_step = printed.size();
    for (const char* off : {"hook_count(0)", "hook_count(nil)", "hook_count"}) {
        c.run("hook_count(1)");
        c.run(off);
        printed.clear();
        p.frames(1);
        EXPECT_TRUE(printed.empty()) << off;
    }
    c.run("hook_count(1000000)");
    p.frames(1);
    EXPECT_LT(printed.size(), every_step);
}

}  // namespace
}  // namespace zq::devtools

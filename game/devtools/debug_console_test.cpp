#include "game/devtools/debug_console.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>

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
        {"hex('AB', 1, 1)", "00000000  41 42                                             AB\n"},  // the row shows all it holds
        {"nn()", "(1) alpha\n"},
        {"nn", "(2) zeta\n"},
        {"nn", "(0) \n"},  // past the end: nothing shown, back to the first
        {"nn", "(1) alpha\n"},
        {"sid()", ""},  // no GUI: nothing selected
        {"ft('enemy_goblin')", "{}\n"},
        {"dl(ft('enemy_goblin'))", "\n"},
        {"get_local('x')", "not found\n"},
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
    for (const EntityPtr& h : holders) lines += "(" + std::to_string(h->id) + ") tower_holder_terrain_1_1\n";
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

}  // namespace
}  // namespace zq::devtools

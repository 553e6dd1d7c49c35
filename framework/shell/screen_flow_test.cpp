/*
 * Checks the screen flow table reader and the lookups on what it read. The tests of the table's
 * contents, successors and loading images go through build_flow, which reads the real data file by
 * a relative path, so they must run from the directory that holds data. The two reader tests feed
 * short texts instead, to see which rows survive and which warnings come out. An edit to the data
 * file can therefore fail the first three tests without any code change.
 */
#include "framework/shell/screen_flow.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

// The text after the stream operator is evaluated only when the expectation fails, so front() is
// not called on an empty warning list.
ScreenFlow build_flow() {
    FlowRead read = read_screen_flow_file("data/screen_flow.tbl");
    EXPECT_TRUE(read.warnings.empty()) << read.warnings.front();
    return *read.flow;
}

TEST(ScreenFlow, TheBuildTableHoldsEveryRow) {
    const ScreenFlow flow = build_flow();
    EXPECT_EQ(flow.rows.size(), 26u);
    const FlowRow* game = flow.row("game");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->type, FlowItemType::game);
    EXPECT_EQ(game->next, "map");
    EXPECT_TRUE(game->show_loading);
    const FlowRow* editor = flow.row("game_editor");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->scissor, std::optional<bool>(false));
    EXPECT_TRUE(editor->developer);
    ASSERT_TRUE(flow.row("level_proxy"));
    EXPECT_TRUE(flow.row("level_proxy")->developer);
    // No value and false are different answers here: game_editor forces the switch to false, while
    // tester leaves it alone.
    EXPECT_EQ(flow.row("tester")->scissor, std::nullopt);
    EXPECT_EQ(flow.row("comic")->type, FlowItemType::comic);
    EXPECT_EQ(flow.row("consent")->skip_check, "check_skip_consent");
    EXPECT_EQ(flow.start_item, "splash");
    EXPECT_EQ(flow.loading_image_align.at("loading_00_1"), "LEFT");
}

TEST(ScreenFlow, SuccessorPassesOverItemsWhoseCheckHolds) {
    const ScreenFlow flow = build_flow();
    LogHub logs;
    Logger log(logs, "director");
    struct Case {
        const char* item;
        bool skip_message, skip_consent;
        std::optional<std::string> expected;
    };
    // The rows chain splash, splash_message, consent, slots. With both checks true a start at
    // splash passes over two rows and lands on slots; with only the message check true it stops at
    // consent.
    const Case cases[] = {
        {"splash", true, true, "slots"},
        {"splash", true, false, "consent"},
        {"splash", false, true, "splash_message"},
        {"consent", true, true, "slots"},
        {"slots", true, true, std::nullopt},
        {"map", true, true, std::nullopt},
        {"game", true, true, "map"},
        {"level_13_end_cn", true, true, "map"},
        {"no_such_item", true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // The checks capture the loop variable by reference, so they are rebuilt for each case and
        // must not outlive the iteration.
        SkipChecks checks{{"check_skip_splash_message", [&] { return c.skip_message; }},
                          {"check_skip_consent", [&] { return c.skip_consent; }}};
        EXPECT_EQ(flow.successor(c.item, checks, log), c.expected) << c.item;
    }
    // A check the director does not have counts as false.
    EXPECT_EQ(flow.successor("splash", {}, log), std::optional<std::string>("splash_message"));
}

// The stages sit on both sides of each change of image: 8 and 9, then 13 and 14. A missing stage
// must give the default, and prints as -1 on failure.
TEST(ScreenFlow, LoadingImageByStage) {
    const ScreenFlow flow = build_flow();
    const std::pair<std::optional<int>, const char*> cases[] = {
        {1, "loading_01_1"},  {8, "loading_01_1"},  {9, "loading_02_1"}, {13, "loading_02_1"},
        {14, "loading_00_1"}, {27, "loading_00_1"}, {28, "loading_00_1"}, {std::nullopt, "loading_00_1"},
    };
    for (const auto& [stage, image] : cases) EXPECT_EQ(flow.loading_image(stage), image) << stage.value_or(-1);
}

TEST(ScreenFlow, ReaderWarnsWithTheLineAndLeavesBadRowsOut) {
    const char* text =
        "return {\n"
        "  item_props = {\n"
        "    a = {type = \"screen\", src = \"screen_a\", next = \"b\"},\n"
        "    b = {type = \"sprite\"},\n"
        "    c = {type = \"screen\"},\n"
        "    d = {type = \"game\", colour = 3, show_loading = \"yes\"},\n"
        "  },\n"
        "}\n";
    FlowRead read = read_screen_flow(text, "flow.tbl");
    ASSERT_TRUE(read.flow);
    EXPECT_TRUE(read.flow->row("a"));
    EXPECT_FALSE(read.flow->row("b"));
    EXPECT_FALSE(read.flow->row("c"));
    ASSERT_TRUE(read.flow->row("d"));
    EXPECT_FALSE(read.flow->row("d")->show_loading);
    auto warned = [&](std::string_view text_part) {
        return std::any_of(read.warnings.begin(), read.warnings.end(),
                           [&](const std::string& w) { return w.find(text_part) != std::string::npos; });
    };
    EXPECT_TRUE(warned("flow.tbl:4: row b left out"));
    EXPECT_TRUE(warned("flow.tbl:5: row c left out"));
    EXPECT_TRUE(warned("flow.tbl:6: unknown key colour in row d"));
    EXPECT_TRUE(warned("d.show_loading must be true or false"));
    // Row b stands in the text but was left out, so the check of next names must look at the rows
    // that were kept. Row a itself stays.
    EXPECT_TRUE(warned("row a names next b, which has no row"));
    EXPECT_TRUE(warned("item splash has no row"));
}

TEST(ScreenFlow, TextThatDoesNotParseGivesNoFlow) {
    // In turn: a syntax error, a table without item_props, and an item_props that is no table.
    for (const char* text : {"return {item_props = {a = }", "return {}", "return {item_props = 3}"}) {
        FlowRead read = read_screen_flow(text, "flow.tbl");
        EXPECT_FALSE(read.flow) << text;
        EXPECT_FALSE(read.warnings.empty()) << text;
    }
}

}  // namespace
}  // namespace zq

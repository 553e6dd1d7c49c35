/*
 * Checks the label's size fitting, character line breaking, vertical placement, font role
 * adjustment, shadow and construction from a layout table. The expected numbers come from a test
 * font whose glyph widths and line heights are plain multiples of the size, so a box can be filled
 * exactly and one step more would overflow it. Tests that depend on a locale set it in the shared
 * environment before they make the label. They then call the fitting or wrapping method directly,
 * or draw through a recording renderer and read its counts.
 */
#include "game/widgets/gg_label.hpp"

#include <gtest/gtest.h>

#include "framework/engine/font_roles.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "game/widgets/widget_test_kit.hpp"

namespace zq {
namespace {

struct Labels : ::testing::Test {
    // The window owns the label, so the reference stays good for the whole test, and a second call
    // adds another label beside the first under the same id. That id is part of the message the
    // failed-fit test looks for.
    GGLabel& label(std::string text, double font_size, Vec2 box) {
        auto& l = kit.win.add(std::make_unique<GGLabel>());
        l.env = &kit.env;
        l.id = "l";
        l.font_name = "body";
        l.font_size = font_size;
        l.size = box;
        l.text = std::move(text);
        return l;
    }
    WidgetKit kit;
};

// The fit goes down from the declared size by the default step of 0.5 and stops at the first size
// that passes. The 20 letters of the long word need 20 x 9 = 180 units at 18 and come down to the
// box width of 100 at 10. In Japanese those 180 units may be cut between letters, so two lines
// hold them at 18. With fit_size false the height does not count: these two lines are 43.2 high in
// a box of 40.
TEST_F(Labels, FittingLowersTheSizeInStepsUntilTheTextFits) {
    struct Case {
        const char* what;
        const char* locale;
        const char* text;
        double size;
        Vec2 box;
        std::optional<int> fit_lines;
        bool fit_size;
        double fitted;  // the size drawn at
    };
    // A code point is half its pixel size wide; a line is 1.2 x the size high.
    const Case cases[] = {
        {"one English word may not be split: one line", "en", "Supercalifragilistic", 18, {100, 40}, 2, false, 10},
        {"the same word in Japanese may take two lines", "ja", "Supercalifragilistic", 18, {100, 40}, 2, false, 18},
        {"a text with spaces keeps two lines", "en", "aaaa bbbb cccc dddd", 18, {100, 40}, 2, false, 18},
        // Sizes keep their fraction: two lines of 1.2 x 12.5 fill the 30 exactly.
        {"lines and height together", "en", "aaaa bbbb cccc dddd", 18, {100, 30}, 2, true, 12.5},
        {"height alone", "en", "aaaaaaaaaa", 20, {100, 12}, std::nullopt, true, 10},
        // Two lines of "UPGRADE" and "S" would fit the height at 26; the word must fit the width.
        {"a height-fitted word is never split", "en", "UPGRADES", 26, {80, 64}, std::nullopt, true, 20},
        {"words wrap whole at the declared size", "en", "Siege Catapult", 14, {60, 64}, std::nullopt, true, 14},
    };
    for (const Case& c : cases) {
        kit.env.locale = c.locale;
        GGLabel& l = label(c.text, c.size, c.box);
        l.fit_lines = c.fit_lines;
        l.fit_size = c.fit_size;
        l.fit_text();
        // Exact comparison works because the sizes are multiples of 0.5, which a double holds
        // without rounding.
        EXPECT_EQ(l.get_fitted_font_size(), c.fitted) << c.what;
        EXPECT_EQ(l.font_size, c.size) << "the declared size stays: " << c.what;
    }
}

TEST_F(Labels, ALabelFitsOnceAndFitsAgainOnlyWhenAnInputChanges) {
    // Four digits take 4 x 10 = 40 units at size 20; at 15.5 they still take 31, and at 15 they
    // fill the 30 exactly.
    GGLabel& counter = label("1000", 20, {30, 40});
    counter.fit_lines = 1;
    counter.fit_text();
    EXPECT_EQ(counter.get_fitted_font_size(), 15);
    counter.fit_text();
    counter.fit_text();
    EXPECT_EQ(counter.fit_runs(), 1) << "the fit memory holds while nothing changes";
    // The text is one of the remembered inputs, so this assignment is enough to make the next
    // fit_text() run again.
    counter.text = "10";
    counter.fit_text();
    EXPECT_EQ(counter.get_fitted_font_size(), 20) << "a shorter text grows back to the declared size";
    EXPECT_FALSE(counter.is_fitted());
    EXPECT_EQ(counter.fit_runs(), 2);
    EXPECT_EQ(counter.do_fit_lines(std::nullopt, std::nullopt, std::nullopt).count, 0)
        << "a text that fits at its starting size gives (0, 0)";
    // The text is still "10", which is 40 units wide at the new starting size of 40. Steps of 1
    // bring it down to 30, and since a reduced size is now in effect the measured line is returned
    // instead of (0, 0).
    const GGWrapLines w = counter.do_fit_lines(1, 40, 1);
    EXPECT_EQ(counter.get_fitted_font_size(), 30);
    EXPECT_EQ(w.count, 1);
    EXPECT_EQ(w.width, 30);
}

TEST_F(Labels, AFitAtNoSizeLogsOnceAndDrawsAtTheDeclaredSize) {
    // No step down from 16 can pass: even at size 0.5 the line is 0.6 high in a box of 0.5. The
    // failure has to be remembered like a success, or the second draw would fit and log again.
    GGLabel& l = label("tall", 16, {100, 0.5});
    l.fit_size = true;
    RecordingRenderer r;
    UiDrawCtx ctx{r, 1};
    l.draw(ctx);
    l.draw(ctx);
    EXPECT_EQ(kit.logged(LogLevel::error, "Could not fit label l for text tall"), 1);
    EXPECT_EQ(l.get_fitted_font_size(), 16);
    EXPECT_EQ(l.fit_runs(), 1);
}

// In the first case the opening word takes 10 + 5 + 5 = 20 units and the next one 20 more, which
// passes 30 and starts a second line. The reported width is that of the widest line, and it may
// exceed the box when a single word does.
TEST_F(Labels, ChineseAndJapaneseBreakByCharacterSoNoLineStartsWithADigitOrAStop) {
    struct Case {
        const char* what;
        const char* text;
        double box;
        std::vector<std::string> lines;
        double width;
    };
    // At size 10 a wide character is 10 units, a digit 5.
    const Case cases[] = {
        {"digits and the full stop stay with the character before them", "中12文。", 30, {"中12", "文。"}, 20},
        {"a word wider than the box stands alone, with no empty line before it", "文中1234567890", 30,
         {"文", "中1234567890"}, 60},
        {"a wide first word does not leave an empty first line", "中1234567890文", 30, {"中1234567890", "文"}, 60},
        {"each newline closes a line, an empty one too", "中\n\n文", 100, {"中", "", "文"}, 10},
        {"Latin letters may be parted", "abcdefgh", 20, {"abcd", "efgh"}, 20},
    };
    kit.env.locale = "zh-Hans";
    for (const Case& c : cases) {
        GGLabel& l = label(c.text, 10, {c.box, 100});
        const GGWrapLines w = l.get_wrap_lines();
        EXPECT_EQ(w.lines, c.lines) << c.what;
        EXPECT_EQ(w.width, c.width) << c.what;
        l.wrap_text_cjk();
        // Lines are joined by newlines, one fewer than there are lines: the case with an empty
        // middle line has three lines and two newlines.
        EXPECT_EQ(std::count(l.printed_text().begin(), l.printed_text().end(), '\n'), c.lines.size() - 1) << c.what;
    }
    EXPECT_EQ(gg_cjk_words("中12文。"), (std::vector<std::string>{"中12", "文。"}));
    kit.env.locale = "ko";
    // The first word is 4 x 10 = 40 units wide and fits the 45; the three characters after the
    // space no longer fit beside it.
    GGLabel& korean = label("가나다라 마바사", 10, {45, 100});
    korean.wrap_text_cjk();
    EXPECT_EQ(korean.printed_text(), "가나다라 마바사") << "Korean is wrapped by the font, at its spaces";
    EXPECT_EQ(korean.get_wrap_lines().lines, (std::vector<std::string>{"가나다라", "마바사"}));
}

// One line of 12 leaves 100.5 - 12 = 88.5 units free. The bottom offset is all of that, the middle
// one is half of it, 44.25, given as a whole 44, and bottom-caps adds the descent of 3 to reach
// 91.5. An unknown name places the text as "top" does.
TEST_F(Labels, VerticalAlignmentPlacesTheTextInItsBox) {
    struct Case {
        const char* align;
        double offset;
    };
    // Size 10: line height 12, descent 3, baseline 9; the box is 100.5 high.
    const Case cases[] = {
        {"", 0},          {"top", 0},          {"middle", 44},   {"middle-caps", 45},
        {"bottom", 88.5}, {"bottom-caps", 91.5}, {"base", -9 + 2}, {"sideways", 0},
    };
    for (const Case& c : cases) {
        GGLabel& l = label("one line", 10, {200, 100.5});
        l.vertical_align = c.align;
        EXPECT_DOUBLE_EQ(l.vertical_offset(), c.offset) << c.align;
    }
    GGLabel& two = label("one\ntwo", 10, {200, 100.5});
    two.line_height = 0.5;
    two.vertical_align = "bottom";
    EXPECT_DOUBLE_EQ(two.vertical_offset(), 100.5 - (12 + 6)) << "a further line counts the line height";
}

TEST_F(Labels, TheRoleTableScalesTheFontAndShiftsTheTextByLocale) {
    const std::optional<FontRoleTable> roles = FontRoleTable::read(R"(return {
        default = { {"body", "Face", {size = 0.5, top = 0.2, middle = -0.1}} },
        ja = { {"body", "FaceJa"} } })");
    ASSERT_TRUE(roles.has_value());
    kit.env.font_roles = &*roles;
    GGLabel& l = label("x", 20, {100, 100});
    EXPECT_EQ(l.get_font_height(), 12) << "made at half the asked size";
    EXPECT_DOUBLE_EQ(l.vertical_offset(), 4) << "top shift: 0.2 of the size 20";
    l.vertical_align = "middle";
    // The shift is -0.1 of the asked size 20, not of the size 10 the font is made at, so it comes
    // to -2.
    EXPECT_DOUBLE_EQ(l.vertical_offset(), 44 - 2);
    kit.env.locale = "ja";
    GGLabel& ja = label("x", 20, {100, 100});
    EXPECT_EQ(ja.get_font_height(), 24) << "the locale's own row has no factor";
    EXPECT_DOUBLE_EQ(ja.vertical_offset(), 0);
    // The role table is a local of this test, while the environment and its labels live on in the
    // fixture, so the pointer is cleared before the table goes.
    kit.env.font_roles = nullptr;
}

TEST_F(Labels, TheShadowAndTheTextPrintTheSameBrokenLines) {
    kit.env.locale = "zh-Hans";
    // The box of 30 breaks this text into two lines. A shadow printed from the unbroken text would
    // give a count of 3, not 4.
    GGLabel& l = label("中12文。", 10, {30, 100});
    l.text_shadow = true;
    l.colors["text"] = Color{255, 255, 255, 255};
    RecordingRenderer r;
    UiDrawCtx ctx{r, 1};
    l.draw(ctx);
    EXPECT_EQ(r.stats().texts, 4u) << "two lines for the shadow, two for the text";
}

TEST_F(Labels, BuiltFromALayoutTheKeyGivesTheTextAndTemplateKeysWin) {
    kit.env.text = [](std::string_view key) { return key == "HELLO" ? std::string("Hello") : std::string(key); };
    auto node = Table::make_record({{"class", "GGLabel"},
                                    {"text_key", "HELLO"},
                                    {"text", "sample"},
                                    {"fit_step", 1},
                                    {"colors", Value(Table::make_record({{"text", Value(Table::make({1, 2, 3}))}}))}});
    // The colours are merged role by role: naming "text" leaves "text_shadow" at its default, and
    // a colour of three numbers gets alpha 255.
    auto v = kit.factory.new_from_table_as<GGLabel>(*node, "GGLabel");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->text, "Hello");
    EXPECT_EQ(v->fit_step, 1);
    EXPECT_EQ(v->color("text_shadow"), (Color{0, 0, 0, 255})) << "the default shadow colour stays";
    EXPECT_EQ(v->color("text"), (Color{1, 2, 3, 255}));
}

}  // namespace
}  // namespace zq

/*
 * Tests the font role table and label placement, first against the game's own data file and then
 * against small inputs written in place. The file is read through `game_table`, which the first
 * three tests share. Most tests walk a list of cases, and `SCOPED_TRACE` names the failing case.
 * The data path is relative, so the tests depend on the directory they are run from.
 */
#include "framework/engine/font_roles.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zq {
namespace {

// The game's table, read once for every test.
const FontRoleTable& game_table() {
    // The lambda runs on the first call only, so a failed read is reported in whichever test asks
    // for the table first.
    static const FontRoleTable table = [] {
        std::ifstream in("data/font_subst.tbl");
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        std::vector<std::string> warnings;
        auto t = FontRoleTable::read(text.str(), &error, &warnings);
        EXPECT_TRUE(t) << error;
        // The streamed part is evaluated only when the expectation fails, so `front()` is not
        // called on an empty list.
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        // After a failed read the tests go on with an empty table, in which each name resolves to
        // itself as a family.
        return t ? *t : FontRoleTable{};
    }();
    return table;
}

TEST(FontRoles, GameTableResolvesRolesPerLocale) {
    const FontRoleTable& t = game_table();
    // The `fr` case below relies on the second check: a locale without a section reads `default`
    // first.
    EXPECT_TRUE(t.has_section("ru"));
    EXPECT_FALSE(t.has_section("fr"));
    struct Case {
        const char* role;
        const char* locale;
        const char* family;
        double middle;
    };
    const Case cases[] = {
        {"body", "ru", "Comic Book Italic", 0},
        {"body", "en", "TiltWarp", -0.15},
        {"body", "fr", "TiltWarp", -0.15},
        {"fla_h", "ru", "GroboldovPoulos", 0},
        {"fla_h", "de", "ObelixPro", 0},
        // Global rows hold in every locale, with or without a section.
        {"numbers_bold", "ru", "GroboldovPoulos", -0.075},
        {"numbers_bold", "es", "GroboldovPoulos", -0.075},
        {"currency", "ru", "NotoSansCJKkr-Regular", 0},
        // A name that is no role is taken as a family.
        {"DroidSansMono", "en", "DroidSansMono", 0},
        {"h_button", "ru", "h_button", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " in " + c.locale);
        const FontRole r = t.resolve(c.role, c.locale);
        EXPECT_EQ(r.family, c.family);
        // `resolve` returns the fraction as the table holds it, with no font size multiplied in.
        EXPECT_EQ(r.adjust.shift("middle"), c.middle);
    }
    // `shift` returns 0 both for a missing entry and for a stored 0, so the map itself is checked
    // here.
    EXPECT_TRUE(t.resolve("body", "ru").adjust.shifts.empty());
    // `resolve` would answer with the name as a family; only `find` shows that no row exists.
    EXPECT_EQ(t.find("h_button", "en"), nullptr);
}

// A label passes its font size times its font scale and divides the
// shifts by the scale: text moves by the table's fraction of the label's size.
TEST(FontRoles, LabelShiftsAreFractionsOfTheFontSize) {
    const FontRoleTable& t = game_table();
    struct Case {
        const char* role;
        const char* locale;
        const char* valign;
        double size;
        double font_scale;
        double shift;
    };
    const Case cases[] = {
        {"fla_body2", "en", "top", 28, 1, 8.4},
        {"fla_body2", "en", "", 28, 2, 8.4},
        {"fla_body2", "ru", "top", 28, 1, 2.24},
        {"fla_body2", "ru", "top", 28, 0.5, 2.24},
        {"body", "en", "middle", 20, 1, -3},
        {"body", "en", "top", 20, 1, 0},
        {"numbers_bold", "en", "middle", 20, 1, -1.5},
        {"taunts", "en", "middle-caps", 30, 1, 0},
        {"fla_h", "en", "middle-caps", 40, 1, 3.8},
        // `top` reaches only top-aligned text.
        {"fla_h", "en", "middle", 40, 1, 0},
        {"locales_list", "ja", "top", 16, 1, -4},
    };
    // A box the text fills exactly, so only the shift moves it.
    const LabelTextMetrics fills{.box_height = 10, .font_height = 10, .descent = 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " " + c.locale + " " + c.valign);
        // For `fla_body2` at size 28 and scale 2, the fraction 0.3 is taken of 56, giving 16.8,
        // and `label_text_y` divides by 2 to reach 8.4. The scale therefore cancels out.
        const FontRoleAdjustAt adjust = t.adjust_at(c.role, c.size * c.font_scale, c.locale);
        // Multiplying by the scaled size and dividing again can round, so the comparison allows a
        // small tolerance.
        EXPECT_NEAR(label_text_y(c.valign, fills, adjust, c.font_scale), c.shift, 1e-9);
    }
}

TEST(FontRoles, SizeFactorMakesTheFontAtAScaledSize) {
    const FontRoleTable& t = game_table();
    EXPECT_DOUBLE_EQ(t.font_size("numbers_bold", 20, "en"), 19.4);
    // `adjust_at` passes the factor on unscaled, whereas `font_size` above applies it: 20 * 0.97 =
    // 19.4.
    EXPECT_DOUBLE_EQ(t.adjust_at("numbers_bold", 20, "en").size, 0.97);
    EXPECT_DOUBLE_EQ(t.adjust_at("numbers_bold", 20, "en").shift("middle"), -1.5);
    EXPECT_DOUBLE_EQ(t.font_size("hud", 20, "en"), 20);
    // An unknown role has no row, so the asked size comes back unchanged.
    EXPECT_DOUBLE_EQ(t.font_size("no such role", 20, "en"), 20);
}

TEST(FontRoles, LabelPlacementByVerticalAlignment) {
    // Two lines of a 10-pixel font at line height 1.5: 25 pixels of text.
    const LabelTextMetrics m{.box_height = 40, .font_height = 10, .descent = 3, .baseline = 8, .line_height = 1.5, .lines = 2};
    EXPECT_EQ(label_text_height(m), 25);
    FontRoleAdjustAt adjust;
    // Each alignment has a shift of its own value, so picking up the wrong one changes the result.
    adjust.shifts = {{"top", 1}, {"middle", 2}, {"middle-caps", 4}, {"bottom", -1}, {"bottom-caps", -2}, {"base", 0.5}};
    struct Case {
        const char* valign;
        double y;
    };
    const Case cases[] = {
        {"", 1},                    // no alignment: as top
        {"top", 1},
        {"middle", 7 + 2},          // floor((40 - 25) / 2) + middle
        {"middle-caps", 9 + 4},     // floor((40 - 25 + 3) / 2) + middle-caps
        {"bottom", 15 - 1},
        {"bottom-caps", 18 - 2},
        {"base", -8 + 0.5},
    };
    // The second check takes the shift back out of the expected value: for `middle`, 9 - 2 = 7. An
    // empty alignment subtracts the `top` shift, because that is the one `label_text_y` uses for
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valign);
        EXPECT_DOUBLE_EQ(label_text_y(c.valign, m, adjust), c.y);
        // Without a row there is no shift at all.
        EXPECT_DOUBLE_EQ(label_text_y(c.valign, m, FontRoleAdjustAt{}), c.y - adjust.shift(*c.valign ? c.valign : "top"));
    }
}

TEST(FontRoles, BadRowsAreLeftOutAndABadTableIsRefused) {
    std::vector<std::string> warnings;
    // The second, third and fourth rows are each bad in a different way: no family, adjustments
    // that are not a table, and a shift that is not a number. The good rows around them must
    // survive.
    auto t = FontRoleTable::read(
        R"(return {default = {{"a", "FamA"}, {"b"}, {"c", "FamC", 3}, {"d", "FamD", {top = "x"}}, {"e", "FamE", {top = 0.5}}}})",
        nullptr, &warnings);
    // Stops the test here on failure, since the lines below dereference the optional.
    ASSERT_TRUE(t);
    EXPECT_EQ(warnings, (std::vector<std::string>{"default[2]: a row needs a role and a family",
                                                  "default[3]: adjustments are a record",
                                                  "default[4]: adjustments are named numbers"}));
    EXPECT_EQ(t->resolve("a", "en").family, "FamA");
    EXPECT_EQ(t->resolve("e", "en").adjust.shift("top"), 0.5);
    // `find` is used because `resolve` would hide the dropped row by returning `c` as a family.
    EXPECT_EQ(t->find("c", "en"), nullptr);

    std::string error;
    EXPECT_FALSE(FontRoleTable::read("return {default = 3}", &error));
    EXPECT_EQ(error, "sections are named lists of rows");
    // This text breaks off inside the table, so the notation reader refuses it before any section
    // is looked at.
    EXPECT_FALSE(FontRoleTable::read("return {", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zq

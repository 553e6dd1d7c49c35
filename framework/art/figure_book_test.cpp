/*
 * Feeds small table texts to a FigureBook and checks the errors it collects, then the look that
 * resolve() picks for sample image names. One test instead reads the real tables under data/art.
 * The calls go in a fixed order: tables are read first, finish() then checks the references
 * between them, and only then are looks asked for. Errors gather in a single vector across those
 * calls, so its front is the earliest fault found. The last test leaves the book aside and checks,
 * on files in a temporary folder, when input_hash changes and when outputs_current accepts
 * generated files.
 */
#include "framework/art/figure_book.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/art/input_hash.hpp"

namespace zq::art {
namespace {

// The smallest whole book: a palette, a unit, the looks with every fallback.
constexpr std::string_view k_palettes = "return {\n    p = { skin = \"#102030\" },\n}\n";
constexpr std::string_view k_units = "return {\n    goblins = { palette = \"p\", body = \"humanoid\" },\n}\n";
// The three texts lean on each other: the looks name unit.goblins from k_units, whose palette p
// stands in k_palettes. Renaming one of these alone makes finish() report a missing reference in
// every test built on read_book.
constexpr std::string_view k_looks =
    "return {\n"
    "    fallbacks = { unit = \"unit.goblins\", tower = \"unit.goblins\", bullet = \"unit.goblins\", decal = \"unit.goblins\", gui = \"unit.goblins\" },\n"
    "    rules = {\n"
    "        { match = { \"goblin\" }, look = \"unit.goblins\" },\n"
    "    },\n"
    "}\n";

// Puts `text` in place of the good units or looks table, or reads it after the three good ones
// when `file` is another table. The rest of the book stays whole, so the first error comes from
// the text under test. Errors of reading precede those of finish().
std::vector<std::string> read_book(FigureBook& book, std::string_view file, std::string_view text) {
    std::vector<std::string> errors;
    book.read_text("art/palettes.tbl", k_palettes, errors);
    book.read_text("art/units.tbl", file == "art/units.tbl" ? text : k_units, errors);
    book.read_text("art/looks.tbl", file == "art/looks.tbl" ? text : k_looks, errors);
    if (file != "art/units.tbl" && file != "art/looks.tbl") book.read_text(file, text, errors);
    book.finish(errors);
    return errors;
}

// The path is relative, so the test has to run from the folder that holds data/art. Comparing with
// an empty vector, rather than asking empty(), makes a failure print the messages themselves.
TEST(FigureBook, ReadsTheGamesBookWhole) {
    FigureBook book;
    const std::vector<std::string> errors = book.read("data/art");
    EXPECT_EQ(errors, std::vector<std::string>{});
    for (const char* look : {"unit.goblins", "unit.soldier", "unit.hero", "tower.archers", "tower.mages", "tower.barracks",
                             "tower.artillery", "object.plinth", "shot.arrow", "effect.explosion", "icon.lives", "gui.panel"}) {
        EXPECT_NE(book.find(look), nullptr) << look;
    }
    // A base lends its parts: a knight is a soldier with another helmet.
    const Look* knight = book.find("unit.knight");
    ASSERT_NE(knight, nullptr);
    // word() gives "none" for an absent field, so a part that was not lent would show up here as
    // "none".
    EXPECT_EQ(knight->word("weapon"), "sword");
    EXPECT_EQ(knight->word("headgear"), "plume");
}

TEST(FigureBook, RefusesABadFileWithItsFileAndLine) {
    struct Case {
        const char* file;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"art/units.tbl", "return {\n    goblins = { palette = \"p\",\n        colour = \"#ffffff\" },\n}\n",
         "art/units.tbl:3: unknown field 'colour' of unit 'goblins'"},
        {"art/units.tbl", "return {\n    goblins = { body = \"tentacles\" },\n}\n",
         "art/units.tbl:2: 'tentacles' is no body ("},
        {"art/units.tbl", "return {\n    goblins = { skin = \"green\" },\n}\n", "art/units.tbl:2: 'skin' is a colour"},
        {"art/units.tbl", "return {\n    goblins = { palette = \"nope\" },\n}\n", "art/units.tbl:2: no palette.nope"},
        {"art/units.tbl", "return {\n    goblins = { size = \"big\" },\n}\n", "art/units.tbl:2: 'size' is a number"},
        {"art/units.tbl", "return {\n    goblins = { body = \"humanoid\" \n", "art/units.tbl:3: "},
        {"art/looks.tbl", "return {\n    rules = {\n        { match = \"x\" },\n    },\n}\n",
         "art/looks.tbl:3: a rule needs a look and a match or a group"},
        {"art/looks.tbl", "return {\n    rules = {\n        { match = \"x\", look = \"unit.nobody\" },\n    },\n}\n",
         "art/looks.tbl:3: no unit.nobody"},
        {"art/looks.tbl", "return {\n    rules = {\n        { match = \"x\", look = \"unit.goblins\", colour = 1 },\n    },\n}\n",
         "art/looks.tbl:3: unknown or bad rule field 'colour'"},
        {"art/looks.tbl", "return {\n    fallbacks = { wizard = \"unit.goblins\" },\n}\n",
         "art/looks.tbl:2: fallback 'wizard' is no family"},
        {"art/hats.tbl", "return {\n    top = { shape = \"tall\" },\n}\n", "art/hats.tbl:1: unknown figure table"},
        {"art/portraits.tbl", "return {\n    notifications = {\n        enemy_goblin = \"gui.panel\",\n    },\n}\n",
         "art/portraits.tbl:3: 'enemy_goblin' shows a unit"},
        {"art/portraits.tbl", "return {\n    notifications = { enemy_goblin = \"unit.nobody\" },\n}\n",
         "art/portraits.tbl:2: no unit.nobody"},
        {"art/portraits.tbl", "return {\n    heroes = {},\n}\n", "art/portraits.tbl:2: unknown or bad entry 'heroes'"},
        {"art/portraits.tbl", "return {\n    towers = {\n        tower_archers = \"unit.goblins\",\n    },\n}\n",
         "art/portraits.tbl:3: 'tower_archers' shows a tower"},
        {"art/portraits.tbl", "return {\n    skills = { \"icon.sword\", \"tower.archers\" },\n}\n",
         "art/portraits.tbl:2: every skill shows an icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new book for each case keeps one case's definitions from satisfying another's
        // references.
        FigureBook book;
        const std::vector<std::string> errors = read_book(book, c.file, c.text);
        // front() on an empty vector is undefined, so this must stop the test first; the cases
        // after it are then not run.
        ASSERT_FALSE(errors.empty());
        // Position 0 means the message starts with the expected text. What follows is free, such
        // as whatever comes after "is no body (".
        EXPECT_EQ(errors.front().find(c.error), 0u) << errors.front();
    }
}

TEST(FigureBook, TheFirstRuleWhoseWordsStartAWordOfTheNameWins) {
    FigureBook book;
    std::vector<std::string> errors;
    book.read_text("art/palettes.tbl", k_palettes, errors);
    book.read_text("art/units.tbl",
                   "return { goblins = { palette = \"p\" }, mages = { palette = \"p\" }, riders = { palette = \"p\" },"
                   " gui_mage = { palette = \"p\" } }",
                   errors);
    // Order decides here. "rider_goblin_creep" fits both the rider rule and the goblin rule, and
    // gets riders because that rule stands earlier; with the goblin rule first it would get
    // goblins.
    book.read_text("art/looks.tbl",
                   "return { fallbacks = { unit = \"unit.goblins\", tower = \"unit.goblins\", bullet = \"unit.goblins\","
                   " decal = \"unit.goblins\", gui = \"unit.goblins\" }, rules = {"
                   " { family = \"gui\", match = \"mage\", look = \"unit.gui_mage\" },"
                   " { match = \"rider\", all = \"goblin\", look = \"unit.riders\" },"
                   " { match = { \"mage\", \"wizard\" }, unless = \"tower\", look = \"unit.mages\" },"
                   " { match = \"goblin\", look = \"unit.goblins\" } } }",
                   errors);
    book.finish(errors);
    ASSERT_EQ(errors, std::vector<std::string>{});
    struct Case {
        const char* name;
        ArtFamily family;
        const char* look;  // "" for the fallback
    };
    const Case cases[] = {
        {"rider_goblin_creep", ArtFamily::unit, "riders"},
        {"goblin_creep", ArtFamily::unit, "goblins"},
        {"arcane_mage_lvl1", ArtFamily::unit, "mages"},
        {"archerWizardFx", ArtFamily::unit, "mages"},     // a capital starts a word
        {"gui_tooltip_image_stats", ArtFamily::gui, ""},  // "mage" inside "image" is no word
        {"mage_tower_lvl1", ArtFamily::unit, ""},         // unless
        {"quickmenu_mage", ArtFamily::gui, "gui_mage"},   // a GUI-only rule
        {"quickmenu_mage", ArtFamily::unit, "mages"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No rule above names a group, so "go_x" has no say in the result.
        const Resolved r = book.resolve(c.name, "go_x", c.family);
        ASSERT_NE(r.look, nullptr);
        // The flag has to be checked by itself: the fallback look is unit.goblins, the same one
        // the goblin rule gives, so the name could not tell the two apart.
        EXPECT_EQ(r.fallback, std::string_view(c.look).empty());
        if (!r.fallback) {
            EXPECT_EQ(r.look->name, c.look);
        }
    }
}

// A folder of files in the temporary folder, removed afterwards.
struct TempFolder {
    // The running test's name keeps tests from sharing a folder. current_test_info() is null
    // outside a test, so build this only inside one, and once per test, since a second would get
    // the same path.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("zq_art_hash_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Only "in" is hashed by the test; the hash file and the outputs go beside it in the root, so
    // writing them leaves the hash alone.
    TempFolder() { std::filesystem::create_directories(root / "in"); }
    ~TempFolder() { std::filesystem::remove_all(root); }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next call reads it. Writing an existing name replaces its content.
    void write(const std::string& rel, const std::string& text) const { std::ofstream(root / rel) << text; }
};

TEST(InputHash, ChangesWithAnyInputFileAndKeepsOtherwise) {
    TempFolder f;
    f.write("in/a.tbl", "return {}");
    f.write("in/b.tbl", "return { x = 1 }");
    const std::string first = input_hash({f.root / "in"}, "");
    EXPECT_EQ(input_hash({f.root / "in"}, ""), first);
    // The new text is as long as the old one, so a hash that looked at sizes alone would miss the
    // change.
    f.write("in/b.tbl", "return { x = 2 }");
    const std::string changed = input_hash({f.root / "in"}, "");
    EXPECT_NE(changed, first);
    f.write("in/c.tbl", "");
    EXPECT_NE(input_hash({f.root / "in"}, ""), changed) << "a new empty file counts";

    // Current only with the same hash and every listed group's files there.
    const auto hash_file = f.root / "inputs.hash";
    // The hash stands on the first line, the list of groups after it.
    f.write("inputs.hash", changed + "\n" + group_list({"gui", "common"}));
    // Empty files will do, as the check asks whether they are there, not what they hold.
    f.write("gui.atlas", "");
    f.write("gui_1.png", "");
    f.write("common.atlas", "");
    EXPECT_FALSE(outputs_current(f.root, hash_file, changed)) << "common_1.png is missing";
    f.write("common_1.png", "");
    EXPECT_TRUE(outputs_current(f.root, hash_file, changed));
    // The files are now complete, so the older hash alone makes this fail.
    EXPECT_FALSE(outputs_current(f.root, hash_file, first));
}

}  // namespace
}  // namespace zq::art

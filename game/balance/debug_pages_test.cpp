/*
 * Checks the page reader from both ends: the game's own table must load without an error and give
 * the expected pages, titles and starting pages, and a small inline text must lose its bad entries
 * while the good ones stay. The first test opens a path relative to the working folder, so it has
 * to run from the folder that holds "data".
 */
#include "game/balance/debug_pages.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"

namespace zq {
namespace {

TEST(DebugPages, TheGamesPagesAndWhereStagesStart) {
    const auto r = load_debug_pages("data/balance/game_debug_data.tbl");
    for (const auto& e : r.errors) ADD_FAILURE() << e;
    const DebugEnemyPages& p = r.pages;
    // The checks below index straight into twelve pages, so a wrong count has to end the test
    // here.
    ASSERT_EQ(p.pages.size(), 12u);
    const std::size_t sizes[] = {7, 8, 10, 5, 10, 10, 6, 5, 10, 6, 5, 3};
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(p.pages[i].size(), sizes[i]) << "page " << i + 1;
    EXPECT_EQ(p.pages[0][0], "enemy_bandit");
    EXPECT_EQ(p.pages[2][9], "enemy_troll_glider_stage_13_suicide");
    EXPECT_EQ(p.pages[11][2], "mod_boss_stage_10_tower_freeze");

    const int sea = static_cast<int>(TERRAIN_STYLE_SEA_OF_TREES);
    const int grass = static_cast<int>(TERRAIN_STYLE_GRASS);
    struct Case {
        int level;
        int terrain;
        int page;
    } cases[] = {{1, sea, 1}, {6, grass, 1}, {7, sea, 2}, {11, grass, 2}, {12, sea, 3}, {18, grass, 4},
                 {19, sea, 6}, {27, grass, 6}, {28, grass, 7}, {35, grass, 8}, {36, sea, 1}};
    for (const auto& c : cases) EXPECT_EQ(p.default_page(c.level, c.terrain), c.page) << "stage " << c.level;
    EXPECT_EQ(p.page_for_level.size(), 29u);
    EXPECT_EQ(p.title(1), "Shadow Order");
    EXPECT_EQ(p.title(10), "Twilight 1");
    EXPECT_EQ(p.title(12), "Mods");
    EXPECT_EQ(p.title(13), "13") << "a page past the names is titled by its number";
}

TEST(DebugPages, PagesBeyondTheSpawnKeysAreRefused) {
    const auto r = read_debug_pages(R"(return { enemy_pages = {
        {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, {"x", 5},
    }, default_page_for_level = {[7] = "two"} })",
                                    "d.tbl");
    // The overlong page is cut to ten names and kept, so the page after it keeps its number.
    ASSERT_EQ(r.pages.pages.size(), 2u);
    EXPECT_EQ(r.pages.pages[0].size(), 10u);
    EXPECT_EQ(r.pages.pages[1], (std::vector<std::string>{"x"}));
    // Order counts here: the stage map's error comes before those of the pages, although the text
    // has the pages first.
    EXPECT_EQ(r.errors, (std::vector<std::string>{
                            "d.tbl: default_page_for_level holds an entry that is no page number",
                            "d.tbl: page 1 has more entries than spawn keys",
                            "d.tbl: page 2 holds an entry that is no name",
                        }));
    // The refused "two" leaves stage 7 without a page of its own, and no terrain page is given, so
    // it starts on page 1.
    EXPECT_EQ(r.pages.default_page(7, 0), 1);
}

}  // namespace
}  // namespace zq

// The upgrade trees' nodes (the game's map data) show texts of their own:
// no title or description the English locale gives a node of a hero's or a
// tower family's tree is a stand-in such as "Skill A" or "Ulti 2".
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "framework/core/notation.hpp"
#include "game/rooms/room_test_kit.hpp"

namespace zq {
namespace {

using room_test_kit::RoomsPlay;

TEST(TreeTexts, NoNodeOfAHeroOrTowerTreeShowsAStandInName) {
    RoomsPlay r("desktop");
    std::ifstream in("data/map_data.tbl");
    std::stringstream text;
    text << in.rdbuf();
    const ReadResult read = read_notation(text.str(), NotationMode::data);
    ASSERT_TRUE(read.ok());
    const Table* trees = read.value.as_table()->get("data_upgrades").if_table();
    ASSERT_TRUE(trees);
    // A title that is only the node's slot, or a description that opens so.
    const std::regex stand_in(R"((Skill [A-D]|Ulti|Ulti 2)(:.*)?)");
    int looked = 0;
    for (const auto& [tree_name, tree] : trees->keyed()) {
        const std::string name = tree_name.is_string() ? tree_name.string() : "";
        if (!name.starts_with("hero_") && !name.starts_with("tower_")) continue;
        const Table* nodes = tree.if_table();
        if (!nodes) continue;
        for (const auto& [node_name, node] : nodes->keyed()) {
            const Table* n = node.if_table();
            if (!n) continue;
            for (const char* field : {"title_key", "description_key"}) {
                const std::string* key = n->get(field).if_string();
                if (!key) continue;
                ++looked;
                const std::string shown = r.play.locale.text(*key);
                EXPECT_NE(shown, *key) << *key << " has no English text";
                EXPECT_FALSE(std::regex_match(shown, stand_in)) << *key << " reads \"" << shown << "\"";
            }
        }
    }
    EXPECT_GT(looked, 200) << "the heroes' and the tower families' trees";
}

}  // namespace
}  // namespace zq

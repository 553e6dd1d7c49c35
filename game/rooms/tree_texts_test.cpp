// The upgrade trees' nodes (the game's map data) show texts of their own:
// no title or description the English locale gives a node of any tree is a
// stand-in such as "Skill A", "Ulti 2", the node's own key spelt out
// ("Branch A 1", "Skill Area", "Talent 1") or the stock "...: bought with
// upgrade points" sentence that says nothing of what the node does.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

#include "framework/core/notation.hpp"
#include "game/rooms/room_test_kit.hpp"

namespace zq {
namespace {

using room_test_kit::RoomsPlay;

TEST(TreeTexts, NoNodeOfAnyTreeShowsAStandInText) {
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
    const std::regex stock(R"([^:]*: bought with upgrade points, it takes effect in the next stage\.)");
    // "skill_1_2" -> "skill 1 2": a key spelt out, as a title made of it reads.
    const auto spelt = [](std::string key) {
        for (char& c : key) c = c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return key;
    };
    int looked = 0;
    for (const auto& [tree_name, tree] : trees->keyed()) {
        const std::string name = tree_name.is_string() ? tree_name.string() : "";
        const Table* nodes = tree.if_table();
        if (!nodes) continue;
        for (const auto& [node_name, node] : nodes->keyed()) {
            const Table* n = node.if_table();
            if (!n || !node_name.is_string()) continue;
            const std::string* title = n->get("title_key").if_string();
            const std::string* desc = n->get("description_key").if_string();
            if (!title || !desc) continue;
            looked += 2;
            const std::string shown_title = r.play.locale.text(*title), shown_desc = r.play.locale.text(*desc);
            EXPECT_NE(shown_title, *title) << *title << " has no English text";
            EXPECT_NE(shown_desc, *desc) << *desc << " has no English text";
            EXPECT_FALSE(std::regex_match(shown_title, stand_in)) << *title << " reads \"" << shown_title << "\"";
            EXPECT_FALSE(std::regex_match(shown_desc, stand_in)) << *desc << " reads \"" << shown_desc << "\"";
            EXPECT_NE(spelt(shown_title), spelt(node_name.string())) << *title << " only spells its node out: \"" << shown_title << "\"";
            EXPECT_NE(spelt(shown_title), spelt(name)) << *title << " only spells its tree out: \"" << shown_title << "\"";
            EXPECT_FALSE(std::regex_match(shown_desc, stock)) << *desc << " says nothing of its node: \"" << shown_desc << "\"";
        }
    }
    EXPECT_GT(looked, 400) << "every tree: heroes, tower families, powers, the global upgrades";
}

}  // namespace
}  // namespace zq

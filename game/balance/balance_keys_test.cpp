/*
 * Checks reading of the balance table at two levels: against small tables and menus written
 * inline, where each expected path is spelled out, and against the shipped data files, where menus
 * and balance must agree. The inline cases fix what the reader returns and notes, and how menu
 * items turn into price paths. The shipped-data cases then build paths the same way and look them
 * up in the real table, so an edit to either data file can fail here.
 */
#include "game/balance/balance_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/balance/balance_table.hpp"

namespace zq {
namespace {

TablePtr small_table() {
    const auto r = read_balance_text(R"(b.towers = {}
b.towers.archers = {price = {70, 110, 160, 230}, cooldown = 0.8, name = "archers"}
)",
                                     "t.tbl");
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(r.ok());
    return r.root;
}

TEST(BalanceReader, ReadsOnceAndNotesWhatItCouldNotServe) {
    // Held in a local for the whole test because the reader keeps only a plain pointer to the
    // table.
    const TablePtr root = small_table();
    BalanceReader read(*root);
    EXPECT_EQ(read.number("towers.archers.cooldown"), 0.8);
    EXPECT_EQ(read.entry("towers.archers.price", 3), 160);
    // A plain number serves every index.
    EXPECT_EQ(read.entry("towers.archers.cooldown", 4), 0.8);
    // The leading "b." is optional: this path reaches the same block as the ones above without it.
    EXPECT_EQ(read.value("b.towers.archers.name"), Value("archers"));
    EXPECT_TRUE(read.missing().empty());

    // Four ways to miss: an absent key, a string where a number is wanted, index 5 of a four-entry
    // list, and an absent block. The list miss is noted with its index, as "price[5]".
    EXPECT_EQ(read.number("towers.archers.range", 160), 160);
    EXPECT_EQ(read.number("towers.archers.name", -1), -1);
    EXPECT_EQ(read.entry("towers.archers.price", 5, -1), -1);
    EXPECT_TRUE(read.value("towers.knights").is_nil());
    EXPECT_EQ(read.missing(), (std::vector<std::string>{"towers.archers.range", "towers.archers.name",
                                                        "towers.archers.price[5]", "towers.knights"}));
    // The value handed out is a copy: the table stays as loaded.
    Value list = read.value("towers.archers.price");
    // Overwrites the first price in the copy with 0; the table must still give 70.
    list.as_table()->set(Key(1), 0);
    EXPECT_EQ(read.entry("towers.archers.price", 1), 70);
}

TEST(BalanceKeys, MissingKeysAreNamedInOrder) {
    const TablePtr root = small_table();
    const std::vector<std::string> keys = {"towers.archers.price", "towers.knights.price", "towers.archers.skill_a.price"};
    EXPECT_EQ(missing_balance_keys(*root, keys),
              (std::vector<std::string>{"towers.knights.price", "towers.archers.skill_a.price"}));
}

TEST(BalanceKeys, MenuKeysFollowTheirItems) {
    const auto r = read_tower_menus(R"(return {
        holder = { { {action = "tw_upgrade", action_arg = "tower_build_knights", type = "knights", preview = "knights", image = "i"} } },
        knights = { { {action = "tw_upgrade", action_arg = "tower_knights_lvl2", image = "i", place = 12},
                      {action = "tw_sell", image = "s", place = 9} },
                    { {action = "upgrade_power", action_arg = "skill_b", image = "i", place = 16,
                       tt_list = {{tt_title = "a", tt_desc = "b"}}} } },
        holder_blocked_sea_of_trees = { { {action = "tw_unblock", action_arg = "tower_holder", image = "i", place = 12} } },
        stage_04_crane = { { {action = "tw_repair", action_arg = "", image = "i", place = 12} } },
        unheard_of = { { {action = "tw_sell", image = "s", place = 9} } },
    })",
                                    "m.tbl");
    ASSERT_TRUE(r.table);
    // The message is evaluated only on failure, so errors[0] is never read from an empty list.
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    std::vector<std::string> unknown;
    // Building knights and upgrading to level 2 share one price list, so its path is expected
    // once. Selling and the crane's repair add no path.
    EXPECT_EQ(menu_balance_keys(*r.table, &unknown),
              (std::vector<std::string>{"towers.knights.price", "specials.terrain_1.blocked_holders.price",
                                        "towers.knights.skill_b.price"}));
    // Reported for the menu key itself, though its only item is a sale; the crane's key is known
    // and stays out.
    EXPECT_EQ(unknown, (std::vector<std::string>{"unheard_of"}));
}

// Every key the game's menus, templates, behaviours and scripts read is in
// the table; a reader added without its keys fails here, not in play.
TEST(BalanceKeys, TheGameReadsOnlyKeysTheTableHolds) {
    const auto balance = load_balance_file("data/balance/balance.btbl");
    const auto menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(balance.ok());
    ASSERT_TRUE(menus.table);
    std::vector<std::string> unknown;
    std::vector<std::string> keys = menu_balance_keys(*menus.table, &unknown);
    for (const auto& u : unknown) ADD_FAILURE() << "menu key without a balance block: " << u;
    // Guards against passing on a nearly empty menu table, which would leave little to check.
    EXPECT_GE(keys.size(), 100u);
    for (std::string_view k : content_balance_keys()) keys.emplace_back(k);
    for (const auto& k : missing_balance_keys(*balance.root, keys)) ADD_FAILURE() << "missing balance key: " << k;
}

// A power item shows one tip per level and the table sells one price per
// level, so the two must agree.
TEST(BalanceKeys, EveryPowerHasOnePricePerTip) {
    const auto balance = load_balance_file("data/balance/balance.btbl");
    const auto menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(balance.ok());
    ASSERT_TRUE(menus.table);
    int checked = 0;
    for (const auto& [key, list] : menus.table->menus) {
        const auto block = menu_balance_block(key);
        // Unknown keys are reported by the test above; an empty block has no prices to compare.
        if (!block || block->empty()) continue;
        for (const auto& menu : list) {
            for (const auto& it : menu) {
                if (it.action != "upgrade_power") continue;
                // For example, block "towers.knights" and argument "skill_b" give
                // "towers.knights.skill_b.price".
                const std::string path = std::string(*block) + "." + it.action_arg.as_string() + ".price";
                const Value* price = balance_find(*balance.root, path);
                // A single number fails here, although the reader would accept it for every index:
                // one price per level needs a list.
                ASSERT_TRUE(price && price->is_table()) << path;
                EXPECT_EQ(price->as_table()->length(), it.tt_list.size()) << path;
                ++checked;
            }
        }
    }
    // The sum is 78. Pinning it catches powers the loop skipped, and it must change whenever the
    // menus gain or lose a power item.
    EXPECT_EQ(checked, 17 * 3 + 2 + 1 + 2 + 3 + 3 + 6 * 2 + 2 * 2);
}

}  // namespace
}  // namespace zq

/*
 * Checks the screens' data tables in two ways: against the data files themselves, where exact
 * rows, prices and ids are expected, and against small tables built in place, where each rule can
 * be forced. The map tests that need the real file share one read-only instance loaded once per
 * suite; the others build their own input. Tests that expect log output each make a fresh
 * capturing logger, so no record carries over. An intended change to a data file may need the
 * expected numbers here changed with it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "game/screens/credits_data.hpp"
#include "game/screens/data_tables.hpp"
#include "game/screens/map_data.hpp"
#include "game/screens/shop_data.hpp"

namespace zq {
namespace {

// Collects log records in memory for a test to compare. The hub must stay declared before the
// logger, which is constructed from it, as members are initialized in declaration order.
struct DataLog {
    LogHub hub{LogOptions{.level = LogLevel::paranoid, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    Logger log{hub, "map"};
    DataLog() { hub.add_sink(capture); }
};

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
// After a failed load the caller gets an empty table, so it goes on without a null pointer.
TablePtr load(const char* file) {
    LoadedTable t = load_data_table(file);
    EXPECT_TRUE(t.table) << t.error;
    return t.table ? t.table : Table::make();
}

// Builds a list table, the shape in which bought nodes, tiers and sub-decisions are kept.
TablePtr ids(std::initializer_list<Value> v) { return Table::make(v); }

// The game's map data, read once for every test of the suite.
class MapDataFile : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Tests reach the data through a const
    // reference, so they can share it without affecting one another.
    static void SetUpTestSuite() { s_map = std::make_unique<MapData>(load("data/map_data.tbl")); }
    static void TearDownTestSuite() { s_map.reset(); }
    const MapData& map() const { return *s_map; }
    static std::unique_ptr<MapData> s_map;
};
std::unique_ptr<MapData> MapDataFile::s_map;

TEST_F(MapDataFile, HeroRosterAsShipped) {
    const auto roster = map().hero_roster();
    // Must be an ASSERT: `front()` below is undefined on an empty roster.
    ASSERT_EQ(roster.size(), 15u);
    std::map<std::string, HeroRosterRow> by;
    for (const auto& r : roster) by[r.hero] = r;
    EXPECT_EQ(roster.front().hero, "hero_zudova");
    EXPECT_EQ(by["hero_princess"].icon_idx, 14);
    EXPECT_EQ(by["hero_dazazad"].icon_idx, 14);
    EXPECT_EQ(by["hero_rizador"].icon_idx, 12);
    for (const char* h : {"hero_zudova", "hero_raduz", "hero_princess"})
        EXPECT_FALSE(by[h].available_at_stage.has_value()) << h;
    EXPECT_EQ(by["hero_oni"].available_at_stage, 3);
    for (const auto& r : roster) EXPECT_FALSE(r.coming_soon) << r.hero;

    // If the copy shared its rows with the map, hero_oni would no longer have one, the roster
    // would skip it and the count would fall to 14.
    auto copy = map().hero_data_copy();
    copy->set("hero_oni", Value());
    EXPECT_EQ(map().hero_roster().size(), 15u);
}

TEST_F(MapDataFile, EveryRosterHeroAndGroupHasACompleteTree) {
    for (const auto& r : map().hero_roster()) EXPECT_NE(map().upgrade_group(r.hero), nullptr) << r.hero;
    const Table* groups = map().table().get("data_upgrades").if_table();
    ASSERT_NE(groups, nullptr);
    for (const char* g : {"barracks", "archers", "mages", "artillery", "tower_archers", "power_fireball"})
        EXPECT_NE(map().upgrade_group(g), nullptr) << g;
    // Walks every group in the file, not just those named above, so a newly added group is checked
    // without touching this test.
    groups->for_each([&](const Key& gk, const Value& gv) {
        const Table& group = *gv.as_table();
        EXPECT_TRUE(group.get("balance_name").is_string()) << gk.string();
        EXPECT_TRUE(group.get("origin").is_table()) << gk.string();
        group.for_each([&](const Key& nk, const Value& nv) {
            // Leaves only this callback, like a continue. The balance name is the one key of a
            // group that is not a node; `origin` has to pass the node check below.
            if (nk.string() == "balance_name") return;
            const Table* n = nv.if_table();
            // In a lambda a failed ASSERT ends just this call, so the remaining nodes are still
            // checked.
            ASSERT_NE(n, nullptr) << gk.string() << "." << nk.string();
            EXPECT_TRUE(n->get("cost").is_number() && n->get("img").is_string() && n->get("title_key").is_string() &&
                        n->get("description_key").is_string())
                << gk.string() << "." << nk.string();
        });
    });
}

// Every id the slot maps, tiers and sub-decisions name is a node of some
// group, and every blocked mode is a game mode, so a typo cannot hide a node.
TEST_F(MapDataFile, NamedNodesAndModesExist) {
    // Ids are gathered from all groups together, because the panel maps below name nodes without
    // saying which group they belong to.
    std::set<std::string> nodes;
    map().table().get("data_upgrades").as_table()->for_each([&](const Key&, const Value& g) {
        g.as_table()->for_each([&](const Key& k, const Value& n) {
            if (n.is_table()) nodes.insert(k.string());
            // Sub-decisions are looked up in their own group, since a branch swap stays within one
            // group.
            if (const Table* subs = n.is_table() ? n.as_table()->get("sub_decisions").if_table() : nullptr) {
                for (const Value& id : subs->array()) EXPECT_TRUE(g.as_table()->has(id.as_string())) << id.as_string();
            }
        });
    });
    for (const char* map_key : {"tower_info_panel_upgrade_show", "hero_info_panel_upgrade_show",
                                "power_info_panel_upgrade_show", "hero_info_panel_upgrade_tiers"})
        map().table().get(map_key).as_table()->for_each([&](const Key& k, const Value& v) {
            EXPECT_TRUE(nodes.contains(k.string())) << map_key << " " << k.string();
            // The tier map holds lists of ids, the three slot maps hold plain numbers. A value
            // that is neither reads as 0 and fails the range check.
            if (const Table* tiers = v.if_table()) {
                for (const Value& id : tiers->array()) EXPECT_TRUE(nodes.contains(id.as_string())) << id.as_string();
            } else {
                EXPECT_TRUE(v.number_or(0) >= 1 && v.number_or(0) <= 5) << k.string();
            }
        });
    map().table().get("blocked_level_modes").as_table()->for_each([&](const Key& stage, const Value& modes) {
        EXPECT_TRUE(stage.is_number() && stage.number() >= 1 && stage.number() <= 24);
        for (const Value& m : modes.as_table()->array())
            EXPECT_TRUE(m.number_or(0) >= GAME_MODE_CAMPAIGN && m.number_or(0) <= GAME_MODE_ZQ1);
    });
    // Stage 1 must offer every mode from campaign to zq1, so its entry, if there is one, blocks
    // none of them.
    for (double m = GAME_MODE_CAMPAIGN; m <= GAME_MODE_ZQ1; ++m) EXPECT_FALSE(map().is_mode_blocked(1, m)) << m;
}

TEST_F(MapDataFile, RatingsAndBlockedModesDefaultWhereTheTableIsSilent) {
    EXPECT_FALSE(map().is_mode_blocked(1, GAME_MODE_ZQ1));
    EXPECT_TRUE(map().is_mode_blocked(19, GAME_MODE_ZQ1));
    EXPECT_EQ(map().difficulty_rating(7, GAME_MODE_CAMPAIGN), 2);
    EXPECT_EQ(map().difficulty_rating(1, GAME_MODE_ENDLESS), 2);
    EXPECT_EQ(map().difficulty_rating(99, GAME_MODE_CAMPAIGN), 2);
    // The value 1 differs from the default 2, which proves that the table is really read.
    EXPECT_EQ(map().difficulty_rating(1, GAME_MODE_CAMPAIGN), 1);
    // Covers 24 stages by 8 modes, with or without an entry, to show that no rating leaves 1 to 3.
    for (int s = 1; s <= 24; ++s)
        for (double m = 1; m <= 8; ++m) {
            const int r = map().difficulty_rating(s, m);
            EXPECT_TRUE(r >= 1 && r <= 3) << s << " " << m;
        }

    // Stage 19 blocks the zq1 mode: it is complete without it.
    auto won_all_but_zq1 = [](double mode) -> std::optional<int> {
        if (mode == GAME_MODE_ZQ1) return std::nullopt;
        return 3;
    };
    EXPECT_TRUE(map().stage_complete(19, won_all_but_zq1));
    // Stage 1 does offer zq1, so the same results leave it incomplete.
    EXPECT_FALSE(map().stage_complete(1, won_all_but_zq1));
    // Everything is won here, but the campaign with 2 stars only. One star would do for the other
    // modes; the campaign needs 3.
    EXPECT_FALSE(map().stage_complete(1, [](double mode) { return std::optional(mode == GAME_MODE_CAMPAIGN ? 2 : 1); }));
}

TEST_F(MapDataFile, TowerRoomTutorialSteps) {
    const Table* t = map().tutorial("tower_room_tutorial");
    // These two checks guard the lookups below, which dereference the steps without testing them.
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->length(), 6u);
    auto step = [&](std::size_t i) { return t->at(i).as_table(); };
    // Gives nil for a step that names no button, which is how a step that waits for a tap is
    // recognized.
    auto click = [&](std::size_t i) { return step(i)->get("requires_button_click_id"); };
    EXPECT_EQ(click(1).as_table()->get("hierarchy"), "button_map_towers");
    // A tower room has no upgrades: its last steps show the skills and the panel and wait for a tap.
    for (std::size_t i : {2, 3, 4, 5, 6}) EXPECT_TRUE(click(i).is_nil()) << i;
    const auto focus = [&](std::size_t i) {
        return step(i)->get("focus_effect").as_table()->get("focus_element").as_table()->get("hierarchy");
    };
    // The expected list is a newly built table, so this compares contents, not identity.
    EXPECT_EQ(focus(4), Value(ids({"group_tower_skills"})));
    EXPECT_EQ(focus(6), Value(ids({"group_unit_info"})));
    EXPECT_EQ(step(5)->get("tooltip_title_key"), "HERO_ROOM_TUTORIAL_TITLE_STEP_4");
    const Table& focus5 = *step(5)->get("focus_effect").as_table();
    EXPECT_EQ(focus5.get("radius"), 0.18);
    EXPECT_EQ(focus5.get("deformation"), 1.5);
    EXPECT_EQ(step(6)->get("tooltip_timeline_id"), "timeline_tower_room_tutorial_tooltip_5");
    for (std::size_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(step(i)->get("timeline_in_anim"), "tooltip_in");
        EXPECT_EQ(step(i)->get("timeline_out_anim"), "tooltip_out");
    }
    const Table& global = *map().table().get("data_tutorials_global").as_table();
    EXPECT_EQ(global.get("inner_radius_factor"), 0.7);
    EXPECT_EQ(global.get("max_alpha"), 0.85);
}

// The nil case stands for a node without an index and must give form 5. Index 7 checks that an
// unknown form is passed on unchanged but placed above.
TEST(MapData, TooltipPlaceByIndex) {
    const std::vector<std::tuple<Value, int, double, double>> cases = {
        {Value(), 5, 0, 90}, {1, 1, 100, 0}, {2, 2, 100, 0}, {3, 3, -100, 0}, {4, 4, -100, 0}, {7, 7, 0, 90},
    };
    for (const auto& [index, form, dx, above] : cases) {
        Table node;
        node.set("tooltip_index", index);
        const TooltipPlace p = tooltip_place(node);
        EXPECT_EQ(p.form, form);
        EXPECT_EQ(p.dx, dx);
        EXPECT_EQ(p.above, above);
    }
}

// A small map made to collide: a, b and c want slot 2, d wants slot 3, e and f want the last slot.
// t2 and t3 appear only as tiers of t, so they claim no slot of their own.
MapData panel_map() {
    auto t = Table::make_record({
        {"hero_info_panel_upgrade_show",
         Table::make_record({{"a", 2}, {"b", 2}, {"c", 2}, {"d", 3}, {"e", 5}, {"f", 5}, {"t", 1}})},
        {"hero_info_panel_upgrade_tiers", Table::make_record({{"t", ids({"t2", "t3"})}})},
        {"power_info_panel_upgrade_show", Table::make_record({{"p", 1}})},
    });
    return MapData(t);
}

// Flattens each entry to slot:node/shown, so 1:t/t3 reads as node t in slot 1 showing t3.
std::vector<std::string> panel_text(const std::vector<PanelEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(std::to_string(e.slot) + ":" + e.node + "/" + e.shown);
    return out;
}

TEST(MapData, InfoPanelSlotsNeverReplaceAShownNode) {
    const MapData m = panel_map();
    struct Case {
        TablePtr bought;
        std::vector<std::string> shown;
    };
    // Purchase order matters: with d bought first, slot 3 is gone when b looks for it, so b is
    // dropped although it is shown in the first case. f cannot move on from slot 5. In the fifth
    // case t3 shows without t2 being bought, and zz, listed nowhere, is ignored.
    const std::vector<Case> cases = {
        {ids({"a", "b"}), {"2:a/a", "3:b/b"}},
        // The third node of slot 2 finds slot 3 taken: the second stays.
        {ids({"a", "b", "c"}), {"2:a/a", "3:b/b"}},
        {ids({"d", "a", "b"}), {"2:a/a", "3:d/d"}},
        {ids({"e", "f"}), {"5:e/e"}},
        {ids({"t", "t3", "zz"}), {"1:t/t3"}},
        {ids({"t", "t2"}), {"1:t/t2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(panel_text(m.info_panel(InfoPanel::hero, *c.bought)), c.shown);
    // The power panel reads its own slot list, which does not name t, so only p is left.
    EXPECT_EQ(panel_text(m.info_panel(InfoPanel::power, *ids({"t", "p"}))), std::vector<std::string>{"1:p/p"});
}

TEST(MapData, SwapBranchCarriesSubDecisionsOver) {
    auto group = Table::make_record({
        {"old", Table::make_record({{"sub_decisions", ids({"o1", "o2"})}})},
        {"new", Table::make_record({{"sub_decisions", ids({"n1", "n2"})}})},
        {"bare", Table::make()},
    });
    {
        DataLog log;
        auto bought = ids({"x", "old", "o1"});
        // The list goes from x, old, o1 to x, o1, new and then to x, new. One sub-decision was
        // removed, so only n1 is added and n2 stays unbought.
        swap_branch(*bought, *group, "old", "new", log.log);
        EXPECT_EQ(Value(bought), Value(ids({"x", "new", "n1"})));
        EXPECT_TRUE(log.capture->records().empty());
    }
    {
        DataLog log;
        auto bought = ids({"old", "o1", "o2"});
        // bare has a record but no sub-decisions: o1 and o2 are still taken away, nothing replaces
        // them, and the error is logged once.
        swap_branch(*bought, *group, "old", "bare", log.log);
        EXPECT_EQ(Value(bought), Value(ids({"bare"})));
        EXPECT_EQ(log.capture->texts(LogLevel::error),
                  std::vector<std::string>{"In swappable branches, both need sub-decision specifications"});
    }
}

TEST_F(MapDataFile, PointsSpentSkipsNodesWithoutRecord) {
    DataLog log;
    // ghost has no record, so it adds nothing to the sum of 3 and leaves one log line. The true
    // flag selects the hero wording of that line.
    const double spent = map().points_spent("hero_oni", *ids({"skill_1", "skill_2_2", "ghost"}), true, log.log);
    EXPECT_EQ(spent, 1 + 2);
    EXPECT_EQ(log.capture->texts(LogLevel::error),
              std::vector<std::string>{"skill ghost from slot missing in hero hero_oni template."});
    const auto panel = map().tower_info_panel("tower_archers");
    EXPECT_EQ(panel, (std::map<int, std::string>{{1, "skill_a"}, {2, "skill_b"}, {3, "skill_c"}, {4, "skill_d"}}));
}

TEST(CreditsData, RowsAsShipped) {
    std::vector<std::string> warnings;
    // Wrapping each looked-up key in angle brackets lets the checks tell text that came from a key
    // from text written directly in the file.
    auto rows = read_credits(*load("data/credits.tbl"), [](std::string_view k) { return format("<%s>", k); },
                             &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(rows.size(), 98u);
    EXPECT_EQ(rows[0].text, "<CREDITS_TITLE_LOGO>");
    EXPECT_EQ(rows[0].style, "logo_title");
    EXPECT_TRUE(rows[1].image);
    EXPECT_EQ(rows[1].style, "image");
    EXPECT_EQ(rows[1].text, "credits_logo");
    EXPECT_EQ(rows[96].text, "<CREDITS_TEXT_18>");
    EXPECT_EQ(rows[97].text, "<CREDITS_TEXT_18_2>");
    EXPECT_EQ(rows[97].style, "h3");
    EXPECT_EQ(rows[95].text, "<CREDITS_TITLE_18>");
    std::map<std::string, int> headings;
    for (const auto& r : rows)
        if (r.style == "h1") ++headings[r.text];
    // Indexing the map with a missing heading yields 0, so an absent title fails the comparison
    // instead of crashing the test.
    for (const char* twice : {"20_PRODUCER", "02", "06", "07", "08", "09"})
        EXPECT_EQ(headings["<CREDITS_TITLE_" + std::string(twice) + ">"], 2) << twice;
    EXPECT_EQ(headings["-"], 3);
}

TEST(CreditsData, OddRowsAreSkippedWithTheirPosition) {
    // Row 1 is valid, row 2 is a number, row 3 gives both text and key, and row 4 gives neither.
    // Reported positions count from 1 and include the skipped rows.
    auto data = Table::make_record(
        {{"rows", Table::make({Table::make_record({{"text", "a"}}), 7, Table::make_record({{"text", "b"}, {"key", "K"}}),
                               Table::make_record({{"colour", "red"}})})}});
    std::vector<std::string> warnings;
    auto rows = read_credits(*data, nullptr, &warnings);
    EXPECT_EQ(rows.size(), 1u);
    EXPECT_EQ(warnings, (std::vector<std::string>{"credits row 2: not a table", "credits row 3: unknown form",
                                                  "credits row 4: unknown form"}));
}

TEST(ShopData, PricesOrderAndPurchases) {
    std::vector<std::string> warnings;
    const ShopData shop = read_shop(*load("data/shop.tbl"), &warnings);
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(shop.items.size(), 3u);
    EXPECT_EQ(shop.items[0].name, "hearts");
    EXPECT_EQ(shop.items[1].name, "gold");
    EXPECT_EQ(shop.items[2].name, "bomb");
    EXPECT_EQ(shop.cost_of("hearts"), 400);
    EXPECT_EQ(shop.cost_of("gold"), 750);
    EXPECT_EQ(shop.cost_of("bomb"), 999);
    EXPECT_EQ(shop.cheapest_item_cost, 150);
    EXPECT_EQ(item_name_key("bomb"), "ITEM_BOMB_NAME");
    EXPECT_EQ(item_description_key("gold"), "ITEM_GOLD_DESCRIPTION");
    // freeze is not sold in this shop, so two of the three names come back.
    EXPECT_EQ(popup_items(shop, {"bomb", "freeze", "hearts"}).size(), 2u);

    struct Case {
        double gems;
        BuyResult result;
        double gems_after, owned_after;
    };
    // Tests both sides of the bomb's price of 999: the exact amount buys it and leaves 0 gems,
    // while one gem less changes neither the gems nor the 2 bombs owned.
    for (const auto& c : std::vector<Case>{{999, BuyResult::bought, 0, 3}, {998, BuyResult::not_enough_gems, 998, 2}}) {
        auto slot = Table::make_record(
            {{"gems", c.gems}, {"items", Table::make_record({{"status", Table::make_record({{"bomb", 2}})}})}});
        EXPECT_EQ(buy_item(*slot, shop, "bomb"), c.result);
        EXPECT_EQ(slot->get("gems"), c.gems_after);
        EXPECT_EQ(slot->get("items").as_table()->get("status").as_table()->get("bomb"), c.owned_after);
    }
    // This slot has no items table at all, so the purchase has to create the nested tables before
    // it can count the first item.
    auto empty_slot = Table::make_record({{"gems", 400}});
    EXPECT_EQ(buy_item(*empty_slot, shop, "hearts"), BuyResult::bought);
    EXPECT_EQ(empty_slot->get("items").as_table()->get("status").as_table()->get("hearts"), 1);
    // The 400 gems went on the hearts, yet the answer is unknown item: that outcome is told apart
    // from a lack of gems.
    EXPECT_EQ(buy_item(*empty_slot, shop, "freeze"), BuyResult::unknown_item);
    EXPECT_EQ(buy_sound(BuyResult::bought), "GUIBuyUpgrade");
    EXPECT_EQ(buy_sound(BuyResult::not_enough_gems), "GUIButtonUnavailable");
}

TEST(DataTables, RefusedFileNamesItsLine) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("zq_bad_table_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".tbl");
    { std::ofstream(file) << "return {\n  a = 1,\n  b = ,\n}\n"; }
    // The braces around the stream above close the file, so its text is fully written before this
    // read. The stray comma stands on the file's third line, hence the 3 expected in the error.
    LoadedTable t = load_data_table(file);
    EXPECT_FALSE(t.table);
    EXPECT_NE(t.error.find(file.string() + ":3:"), std::string::npos) << t.error;
    // Cleans up and also sets up the next check, where the same path must now fail as unreadable,
    // not as badly formed.
    std::filesystem::remove(file);
    EXPECT_NE(load_data_table(file).error.find("cannot be read"), std::string::npos);
}

}  // namespace
}  // namespace zq

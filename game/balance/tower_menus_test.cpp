/*
 * Tests the menu table in three ways. The TowerMenuData fixture loads the game's real table once
 * and its tests compare keys, items, images, sounds and tips with expected values. The plain
 * TowerMenus tests feed small inline texts to the reader to see lookups, errors and ring offsets.
 * The last test joins the menus, the balance prices and the real upgrade system on a small stage
 * and follows the gold. The game's files are opened by relative path, so the tests must run from
 * the folder that holds "data".
 */
#include "game/balance/tower_menus.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "game/balance/balance_keys.hpp"
#include "game/balance/balance_table.hpp"

namespace zq {
namespace {

// The towers with four menus and the same layout of upgrade, powers and sale. The zq1 lines are
// left out, as they have three menus and fork; they get a test of their own.
const char* const k_game_towers[] = {
    "wizard",        "catapult", "knights", "owl",     "elven_barrack", "archers",   "ranger",  "culverine", "sunray_master",
    "light_priestess", "tree",   "alchemist", "wildcat", "forger",      "miners",    "crossbows", "sniper",
};

// Shares one loaded table among its tests through a static pointer. They only read it, so their
// order doesn't matter.
class TowerMenuData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto r = load_tower_menus("data/menus/tower_menus.tbl");
        // Any error the reader reports in the game's own table is a failure, even though the rest
        // of the table has loaded.
        for (const auto& e : r.errors) ADD_FAILURE() << e;
        // Without a table this returns before s_table is set, which is the case menu() guards
        // against.
        ASSERT_TRUE(r.table);
        s_table = new TowerMenuTable(std::move(*r.table));
    }
    static void TearDownTestSuite() {
        delete s_table;
        s_table = nullptr;
    }
    // Returns a reference in any case: a missing menu is recorded as a failure and answered with
    // an empty static one, so the calling test can go on without a null check. A table that never
    // loaded throws instead.
    static const TowerMenu& menu(std::string_view key, int level) {
        static const TowerMenu none;
        if (!s_table) throw std::logic_error("the tower menus did not load");
        const TowerMenu* m = s_table->menu(key, level);
        EXPECT_TRUE(m) << key << " " << level;
        return m ? *m : none;
    }
    static std::vector<std::string> actions(const TowerMenu& m) {
        std::vector<std::string> out;
        for (const auto& it : m) out.push_back(it.action);
        return out;
    }
    // Gives null for a place with no button, which lets tests also assert that a place is free.
    // Looking up by place keeps them independent of the stored order, which differs between
    // towers.
    static const TowerMenuItem* at_place(const TowerMenu& m, int place) {
        for (const auto& it : m)
            if (it.place == place) return &it;
        return nullptr;
    }
    // The item a check reads through: a missing one fails the test here.
    static const TowerMenuItem& item_at(const TowerMenu& m, int place) {
        // A null here would be dereferenced by the caller; the exception ends just this test and
        // names the place.
        const TowerMenuItem* it = at_place(m, place);
        if (!it) throw std::logic_error(format("no item at place %d", place));
        return *it;
    }

    static TowerMenuTable* s_table;
};
TowerMenuTable* TowerMenuData::s_table = nullptr;

// The totals guard against quiet losses, such as an item dropped from the file, which the tests of
// single towers might not notice.
TEST_F(TowerMenuData, HoldsEveryKeyMenuAndItem) {
    std::size_t menus = 0, items = 0;
    for (const auto& [key, list] : s_table->menus) {
        menus += list.size();
        for (const auto& m : list) items += m.size();
    }
    EXPECT_EQ(s_table->menus.size(), 52u);
    EXPECT_EQ(menus, 108u);
    EXPECT_EQ(items, 315u);
    // These keys are in the table but have no menus, so find() must give an empty list and not
    // null.
    for (const char* key : {"stage_11_camp", "stage_13_sunray_tower", "stage_13_sunray_obelisk"})
        EXPECT_TRUE(s_table->find(key)->empty()) << key;
    // Outside the build menu every item stands at one of these places.
    const std::set<int> used = {6, 7, 8, 9, 12, 13, 16, 17, 18, 19};
    for (const auto& [key, list] : s_table->menus) {
        // Build items carry no ring place and read as 0, which is not in the set.
        if (key == "holder") continue;
        for (const auto& m : list)
            for (const auto& it : m) EXPECT_TRUE(used.count(it.place)) << key << " " << it.action << " " << it.place;
    }
}

// The order is part of what is tested: entry i of the menu must build types[i], so a new tower
// needs its name at the matching position.
TEST_F(TowerMenuData, HolderBuildMenuInOrder) {
    const char* const types[] = {
        "archers", "knights", "wizard",    "catapult",  "ranger",     "culverine",    "sunray_master",
        "light_priestess", "tree", "wildcat", "alchemist", "forger", "crossbows", "owl",
        "elven_barrack", "archer_zq1", "barrack_zq1", "mage_zq1", "engineer_zq1", "miners", "sniper",
    };
    ASSERT_EQ(s_table->find("holder")->size(), 1u);
    const TowerMenu& build = menu("holder", 1);
    // Has to hold before the loop, which uses the menu's size to index types.
    ASSERT_EQ(build.size(), std::size(types));
    for (std::size_t i = 0; i < build.size(); ++i) {
        const auto& it = build[i];
        EXPECT_EQ(it.type, types[i]);
        EXPECT_EQ(it.preview, types[i]);
        EXPECT_EQ(it.action, "tw_upgrade");
        EXPECT_EQ(it.action_arg, Value(std::string("tower_build_") + types[i]));
        EXPECT_EQ(it.place, 0);
        EXPECT_EQ(it.halo, "glow_ico_main");
        EXPECT_EQ(it.check, "quickmenu_main_icon_confirm");
    }
    // The fixture loads without a lookup, so the texts are still the locale keys.
    EXPECT_EQ(build[0].tt_title, "TOWER_ARCHERS_1_NAME");
    EXPECT_EQ(build[4].image, "quickmenu_main_icon_rangers");
    EXPECT_EQ(build[19].tt_title, "TOWER_MINERS_NAME");
    EXPECT_EQ(build[19].tt_desc, "TOWER_MINERS_DESC");
}

// Walks the shared pattern level by level: below level 4 the top place, 12, sells the next level,
// and at level 4 it holds a power beside those at 16 and 17.
TEST_F(TowerMenuData, GameTowersFollowTheirPattern) {
    for (const char* key : k_game_towers) {
        ASSERT_EQ(s_table->find(key)->size(), 4u) << key;
        for (int n = 1; n <= 4; ++n) {
            const TowerMenu& m = menu(key, n);
            const TowerMenuItem* top = at_place(m, 12);
            ASSERT_TRUE(top) << key << n;
            if (n < 4) {
                EXPECT_EQ(top->action, "tw_upgrade") << key << n;
                // The wizard's level 2 menu, for example, must ask for "tower_wizard_lvl3".
                EXPECT_EQ(top->action_arg, Value("tower_" + std::string(key) + "_lvl" + std::to_string(n + 1)));
            } else {
                EXPECT_EQ(top->action, "upgrade_power") << key;
                // The three powers must list the same shared places, in this order, and carry one
                // sound apiece.
                for (int place : {16, 12, 17}) {
                    const TowerMenuItem* p = at_place(m, place);
                    ASSERT_TRUE(p) << key << place;
                    EXPECT_EQ(p->shared_places, (std::vector<int>{6, 7, 12})) << key;
                    EXPECT_EQ(p->sounds.size(), 1u) << key;
                }
            }
            const TowerMenuItem* sell = at_place(m, 9);
            ASSERT_TRUE(sell) << key << n;
            EXPECT_EQ(sell->action, "tw_sell");
            EXPECT_EQ(sell->image, "ingame_ui_ico_sell_0001");
        }
    }
}

// Pins each listed button's skill, image, sound and phrase separately, because none can be worked
// out from the others. The knights' place 16 buys skill_b with image 0002, yet has the SkillATaunt
// sound and the SKILL_A note. An edit that makes the letters agree fails here.
TEST_F(TowerMenuData, LevelFourDepartures) {
    struct Case {
        const char* key;
        int place;
        const char* buys;
        const char* image;
        const char* sound;
        const char* phrase;
        std::size_t tips;
    } cases[] = {
        {"wizard", 16, "skill_a", "quickmenu_special_icons_wizard_0001", "TowerScholarMageSkillATaunt",
         "TOWER_WIZARD_4_SKILL_A_NOTE", 3},
        {"knights", 16, "skill_b", "quickmenu_special_icons_knights_0002", "TowerKnightsOrderSkillATaunt",
         "TOWER_KNIGHTS_4_SKILL_A_NOTE", 3},
        {"knights", 12, "skill_a", "quickmenu_special_icons_knights_0001", "TowerKnightsOrderSkillBTaunt",
         "TOWER_KNIGHTS_4_SKILL_B_NOTE", 3},
        {"owl", 16, "skill_a", "quickmenu_special_icons_owlmasters_0003", "TowerOwlRidersSkillCTaunt",
         "TOWER_OWL_4_SKILL_A_NOTE", 3},
        {"owl", 17, "skill_c", "quickmenu_special_icons_owlmasters_0001", "TowerOwlRidersSkillATaunt",
         "TOWER_OWL_4_SKILL_C_NOTE", 3},
        {"archers", 16, "skill_c", "quickmenu_special_icons_archers_0003", "TowerArcherGarrisonSkillATaunt",
         "TOWER_ARCHERS_4_SKILL_C_NOTE", 3},
        {"archers", 17, "skill_a", "quickmenu_special_icons_archers_0001", "TowerArcherGarrisonSkillCTaunt",
         "TOWER_ARCHERS_4_SKILL_A_NOTE", 3},
        {"culverine", 16, "skill_c", "quickmenu_special_icons_culverine_0003", "TowerDwarvenCulverinSkillATaunt",
         "TOWER_CULVERINE_4_SKILL_C_NOTE", 3},
        {"ranger", 17, "skill_c", "quickmenu_special_icons_rangers_0003", "TowerElvenRangerSkillCTaunt",
         "TOWER_ARCHERS_4_SKILL_C_NOTE", 3},
        {"miners", 16, "skill_a", "quickmenu_special_icons_dwarven_miners_0001", "TowerGoldProspectorskSkillATaunt",
         "TOWER_MINERS_4_SKILL_A_NOTE", 3},
        {"miners", 12, "skill_b", "quickmenu_special_icons_dwarven_miners_0002", "TowerGoldProspectorsSkillBTaunt",
         "TOWER_MINERS_4_SKILL_B_NOTE", 3},
        {"elven_barrack", 17, "skill_c", "quickmenu_special_icons_elven_barrack_0003",
         "TowerSylvanElfHallSkillCTaunt", "TOWER_ELVEN_BARRACK_4_SKILL_C_NOTE", 1},
    };
    for (const auto& c : cases) {
        const TowerMenuItem* it = at_place(menu(c.key, 4), c.place);
        ASSERT_TRUE(it) << c.key << " " << c.place;
        EXPECT_EQ(it->action_arg, Value(c.buys)) << c.key << " " << c.place;
        EXPECT_EQ(it->image, c.image) << c.key << " " << c.place;
        EXPECT_EQ(it->sounds, (std::vector<std::string>{c.sound})) << c.key << " " << c.place;
        EXPECT_EQ(it->tt_phrase, c.phrase) << c.key << " " << c.place;
        // The tip count is the number of levels the power has: three for most of these rows, one
        // for the elven barrack's skill_c.
        ASSERT_EQ(it->tt_list.size(), c.tips) << c.key << " " << c.place;
        // back() below must not be called on an empty list.
        ASSERT_FALSE(it->tt_list.empty()) << c.key << " " << c.place;
        // Checks the order of the tips too: with three tips the last description must contain
        // "_3_DESCRIPTION", with one tip "_1_DESCRIPTION".
        EXPECT_NE(it->tt_list.back().desc.find(format("_%d_DESCRIPTION", c.tips)), std::string::npos)
            << it->tt_list.back().desc;
    }
    // The title repeats from level to level; the description carries the level number.
    const auto& tips = item_at(menu("wizard", 4), 16).tt_list;
    EXPECT_EQ(tips[0].title, "TOWER_WIZARD_4_SKILL_A_NAME");
    EXPECT_EQ(tips[2].title, "TOWER_WIZARD_4_SKILL_A_NAME");
    EXPECT_EQ(tips[2].desc, "TOWER_WIZARD_4_SKILL_A_3_DESCRIPTION");
}

// Compares whole action lists in stored order, then the flags of the mode switch and the rally
// button. The towers differ in both: the sunray master's mode switch is disableable at level 1 and
// not at level 4.
TEST_F(TowerMenuData, ModeSwitchesAndRalliesStandWhereTheirTowersPutThem) {
    using Actions = std::vector<std::string>;
    const Actions upgrade_sell_mode = {"tw_upgrade", "tw_sell", "tw_change_mode"};
    const Actions powers = {"upgrade_power", "upgrade_power", "upgrade_power"};
    // Takes the first list by value and appends the second to it, so the shared `powers` list
    // stays as it is for the next case.
    const auto join = [](Actions a, const Actions& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* key;
        int level;
        Actions order;
        bool disableable;
        bool dynamic_rally;
    } cases[] = {
        {"sunray_master", 1, upgrade_sell_mode, true, false},
        {"sunray_master", 4, join(powers, {"tw_rally", "tw_sell", "tw_change_mode"}), false, true},
        {"tree", 2, {"tw_upgrade", "tw_change_mode", "tw_rally", "tw_sell"}, true, true},
        {"tree", 4, join(powers, {"tw_change_mode", "tw_rally", "tw_sell"}), true, true},
        {"sniper", 3, upgrade_sell_mode, true, false},
        {"sniper", 4, join(powers, {"tw_sell", "tw_change_mode"}), true, false},
        {"owl", 1, {"tw_upgrade", "tw_rally", "tw_sell"}, false, true},
        {"knights", 2, {"tw_upgrade", "tw_rally", "tw_sell"}, false, false},
        {"wizard", 3, {"tw_upgrade", "tw_sell"}, false, false},
    };
    for (const auto& c : cases) {
        const TowerMenu& m = menu(c.key, c.level);
        EXPECT_EQ(actions(m), c.order) << c.key << " " << c.level;
        // Nothing at place 13 means no mode switch, and the case's disableable value then goes
        // unused. The rally check at place 8 works the same way with dynamic_rally.
        if (const TowerMenuItem* mode = at_place(m, 13)) {
            EXPECT_EQ(mode->disableable, c.disableable) << c.key << " " << c.level;
            ASSERT_EQ(mode->image_modes.size(), 2u);
            // The button's plain image must be the one for mode 0.
            EXPECT_EQ(mode->image, mode->image_modes[0]);
        }
        if (const TowerMenuItem* rally = at_place(m, 8)) {
            EXPECT_EQ(rally->dynamic_rally, c.dynamic_rally) << c.key;
        }
    }
    const TowerMenuItem& sunray = item_at(menu("sunray_master", 1), 13);
    EXPECT_EQ(sunray.mode_tips[1].title, "TOWER_SUNRAY_CHANGE_MODE_RAPID_FIRE_NAME");
    EXPECT_EQ(sunray.mode_phrases[0], "TOWER_SUNRAY_CHANGE_MODE_RAY_NOTE");
}

TEST_F(TowerMenuData, StageObjectsAndZq1Towers) {
    // The treants offer each other's places, never their own.
    for (const char* self : {"attacker", "healer", "rooter"}) {
        // The treants' menus have two buttons, and neither may name the treant whose menu it is.
        const TowerMenu& m = menu(std::string("stage_16_treant_") + self, 1);
        ASSERT_EQ(m.size(), 2u);
        for (const auto& it : m) {
            EXPECT_EQ(it.action, "tw_free_action");
            EXPECT_NE(it.action_arg, Value(self));
        }
    }
    EXPECT_EQ(actions(menu("stage_17_joust", 1)), (std::vector<std::string>{"tw_custom_close", "tw_custom_close"}));
    EXPECT_EQ(item_at(menu("stage_17_joust", 1), 19).action_arg, Value("blue"));
    // This argument is a whole number where most are texts, so it is compared with a numeric
    // Value.
    EXPECT_EQ(menu("stage_08_catapult", 1)[0].action_arg, Value(1));
    EXPECT_TRUE(menu("stage_14_blacksmith", 1)[0].sounds.empty());
    EXPECT_TRUE(menu("stage_23_druid", 1)[0].shared_places.empty());
    EXPECT_EQ(menu("stage_23_druid", 1)[0].tt_list.size(), 2u);
    EXPECT_EQ(menu("stage_14_armory", 1)[0].tt_list.size(), 1u);
    // The zq1 lines fork at the third level, nothing at the top place.
    struct Fork {
        const char* key;
        const char* left;
        const char* right;
    } forks[] = {
        {"barrack_zq1", "tower_paladin_zq1", "tower_barbarian_zq1"},
        {"archer_zq1", "tower_ranger_zq1", "tower_musketeer_zq1"},
        {"mage_zq1", "tower_arcane_wizard_zq1", "tower_sorcerer_zq1"},
        {"engineer_zq1", "tower_bfg_zq1", "tower_tesla_zq1"},
    };
    // At level 3 the barrack offers the paladin at place 6 and the barbarian at place 7. Place 12,
    // where the four-level towers upgrade, must be free, and the sale stays at 9.
    for (const auto& f : forks) {
        ASSERT_EQ(s_table->find(f.key)->size(), 3u) << f.key;
        const TowerMenu& m = menu(f.key, 3);
        EXPECT_EQ(item_at(m, 6).action_arg, Value(f.left));
        EXPECT_EQ(item_at(m, 7).action_arg, Value(f.right));
        EXPECT_FALSE(at_place(m, 12)) << f.key;
        EXPECT_TRUE(at_place(m, 9)) << f.key;
    }
    // The order of the shared places counts, and it differs from the {6, 7, 12} of the four-level
    // towers.
    EXPECT_EQ(item_at(menu("paladin_zq1", 1), 16).shared_places, (std::vector<int>{16, 17, 12}));
    EXPECT_EQ(item_at(menu("paladin_zq1", 1), 12).tt_list.size(), 1u);
    EXPECT_EQ(item_at(menu("paladin_zq1", 1), 16).tt_list[0].title, "TOWER_PALADINS_HEALING_NAME_1");
    EXPECT_EQ(item_at(menu("tesla_zq1", 1), 6).tt_list.size(), 2u);
    EXPECT_EQ(item_at(menu("sorcerer_zq1", 1), 7).sounds, (std::vector<std::string>{""}));
    EXPECT_TRUE(item_at(menu("sorcerer_zq1", 1), 8).dynamic_rally);
    // These two can be rallied but not sold, so place 9 must be free.
    for (const char* key : {"update_1_hunter_outpost", "barracks_stage_19"}) {
        const TowerMenu& m = menu(key, 1);
        EXPECT_FALSE(at_place(m, 9)) << key;
        EXPECT_TRUE(at_place(m, 8)) << key;
        EXPECT_TRUE(item_at(m, 6).shared_places.empty()) << key;
    }
    EXPECT_EQ(item_at(menu("update_1_hunter_outpost", 1), 7).tt_list.size(), 1u);
    EXPECT_EQ(item_at(menu("barracks_stage_19", 1), 6).tt_list[1].desc, "SPECIAL_KNIGHT_STAGE_19_AREA_2_DESCRIPTION");
}

// Follows the ring from left to right instead of the alphabet: the archers have skill_c at place
// 16 and skill_a at 17, so their order runs c, b, a. A type the table lacks gives an empty order
// rather than a failure.
TEST_F(TowerMenuData, EncyclopediaOrdersPowersByTheirPlace) {
    using Order = std::vector<std::string>;
    struct Case {
        const char* type;
        Order want;
    } cases[] = {
        {"archers", {"skill_c", "skill_b", "skill_a"}},
        {"culverine", {"skill_c", "skill_b", "skill_a"}},
        {"knights", {"skill_b", "skill_a", "skill_c"}},
        {"wizard", {"skill_a", "skill_b", "skill_c"}},
        {"owl", {"skill_a", "skill_b", "skill_c"}},
        {"ranger_zq1", {"poison", "thorn"}},
        {"no_such_tower", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(tower_power_order(*s_table, c.type), c.want) << c.type;
}

// Place 1 is the pair -92, -146 times 0.52, so -47.84, -75.92. The tolerance allows for rounding
// in the product, and 0 and 20 are the first values off either end.
TEST(TowerMenus, RingPlacesAreTheStoredPairsScaled) {
    struct Case {
        int place;
        double x, y;
    } cases[] = {{1, -47.84, -75.92}, {8, 77.48, 39}, {12, 0, -80.6}, {16, -75.4, -40.56}, {19, -88.4, -5.2}};
    for (const auto& c : cases) {
        const auto o = tower_menu_place_offset(c.place);
        ASSERT_TRUE(o) << c.place;
        EXPECT_NEAR(o->x, c.x, 1e-9) << c.place;
        EXPECT_NEAR(o->y, c.y, 1e-9) << c.place;
    }
    EXPECT_FALSE(tower_menu_place_offset(0));
    EXPECT_FALSE(tower_menu_place_offset(20));
}

// The lookup knows one key and returns others unchanged, so the two tips show both outcomes: a
// translated title and a description left as its key. The item has no place, which a build menu
// allows.
TEST(TowerMenus, TextsAreLookedUpAtLoad) {
    const auto lookup = [](std::string_view key) {
        return key == "T_NAME" ? std::string("Archers") : std::string(key);
    };
    const auto r = read_tower_menus(R"(return { holder = { {
        {action = "tw_upgrade", action_arg = "tower_build_archers", type = "archers", preview = "archers",
         image = "i", tt_title = "T_NAME", tt_desc = "T_MISSING"},
    } } })",
                                    "m.tbl", lookup);
    ASSERT_TRUE(r.table);
    EXPECT_TRUE(r.errors.empty());
    const auto& it = (*r.table->menu("holder", 1))[0];
    EXPECT_EQ(it.tt_title, "Archers");
    EXPECT_EQ(it.tt_desc, "T_MISSING");
}

// The lookup marks what passes through it with " shown", so each mode text proves that it was read
// from its own field and then looked up.
TEST(TowerMenus, ModeSwitchTipsAreReadPerModeAndLookedUp) {
    const auto lookup = [](std::string_view key) { return std::string(key) + " shown"; };
    const auto r = read_tower_menus(R"(return { t = { {
        {action = "tw_change_mode", image = "i", place = 13, image_modes = {"a", "b"},
         tt_title_mode0 = "T0", tt_desc_mode0 = "D0", tt_phrase_mode0 = "P0",
         tt_title_mode1 = "T1", tt_desc_mode1 = 5, tt_phrase_mode1 = "P1"},
    } } })",
                                    "m.tbl", lookup);
    ASSERT_TRUE(r.table);
    ASSERT_EQ(r.errors.size(), 1u);
    // The number in tt_desc_mode1 costs one error and that one text. The item stays, and the
    // description lacks the mark because an empty text isn't looked up.
    EXPECT_EQ(r.errors[0], "m.tbl: t menu 1 item 1: tt_desc_mode1 is not a text");
    const auto& it = (*r.table->menu("t", 1))[0];
    EXPECT_EQ(it.mode_tips[0].title, "T0 shown");
    EXPECT_EQ(it.mode_tips[0].desc, "D0 shown");
    EXPECT_EQ(it.mode_phrases[0], "P0 shown");
    EXPECT_EQ(it.mode_tips[1].title, "T1 shown");
    EXPECT_EQ(it.mode_tips[1].desc, "");
    EXPECT_EQ(it.mode_phrases[1], "P1 shown");
}

// Each case puts one faulty item after a sound one and expects exactly one error, so a fault must
// not set off a second message. Place 20, for instance, must not also be reported as no place.
TEST(TowerMenus, UnsoundItemsAreErrorsAndTheRestLoads) {
    struct Case {
        const char* item;
        const char* message_part;
    } cases[] = {
        {R"({action = "tw_fly", image = "i", place = 12})", "unknown action 'tw_fly'"},
        {R"({action = "tw_sell", image = "i", place = 20})", "place 20 is not a ring place"},
        {R"({action = "tw_sell", image = "i", place = 9, colour = "red"})", "unknown field colour"},
        {R"({action = "tw_sell", place = 9})", "no image"},
        {R"({action = "tw_sell", image = "i"})", "no place"},
        {R"({action = "upgrade_power", action_arg = "skill_a", image = "i", place = 12})", "one tip per level"},
        {R"({action = "tw_change_mode", image = "i", place = 13, image_modes = {"i"}})", "two images"},
        {R"({action = "tw_buy_attack", action_arg = 1.5, image = "i", place = 12})", "neither a text nor a whole"},
    };
    for (const auto& c : cases) {
        const std::string text = std::string("return { t = { { {action = \"tw_sell\", image = \"s\", place = 9}, ") +
                                 c.item + " } } }";
        const auto r = read_tower_menus(text, "m.tbl");
        ASSERT_TRUE(r.table) << c.item;
        // The faulty item is still in the menu; the error reports it but doesn't remove it.
        EXPECT_EQ(r.table->menu("t", 1)->size(), 2u) << c.item;
        ASSERT_EQ(r.errors.size(), 1u) << c.item;
        // rfind with position 0 matches only at the start, so this tests the prefix that names
        // file, key, menu and item.
        EXPECT_EQ(r.errors[0].rfind("m.tbl: t menu 1 item 2: ", 0), 0u) << r.errors[0];
        EXPECT_NE(r.errors[0].find(c.message_part), std::string::npos) << r.errors[0];
    }
    const auto bad = read_tower_menus("return { t = { {", "m.tbl");
    // A text that doesn't parse gives no table at all, and its error carries line and column
    // instead of a menu and item.
    EXPECT_FALSE(bad.table);
    ASSERT_EQ(bad.errors.size(), 1u);
    EXPECT_EQ(bad.errors[0].rfind("m.tbl:1:", 0), 0u) << bad.errors[0];
    const auto build = read_tower_menus(
        R"(return { holder = { { {action = "tw_upgrade", action_arg = "tower_build_owl", type = "wizard", preview = "wizard", image = "i"} } } })",
        "m.tbl");
    // The type is wizard but the argument builds an owl: valid fields one by one, refused because
    // they don't agree.
    ASSERT_EQ(build.errors.size(), 1u);
    EXPECT_NE(build.errors[0].find("build item"), std::string::npos);
}

// The knights' level templates, priced from the table before registration.
double g_knight_prices[5] = {};
// Registers the few templates the sale and upgrade need. The level names have to match the menus'
// arguments, such as "tower_knights_lvl2". Prices are indexed by level, so entry 0 is unused, and
// they must be filled in before a stage is built with this function.
void register_knights(EntityDb& db) {
    for (const char* name : {"tower_holder", "fx_tower_sell_dust", "fx_tower_buy_dust"})
        db.add_comps(db.register_t(name), {"tower", "pos", "render"});
    for (int n = 1; n <= 4; ++n) {
        EntityPtr t = db.register_t("tower_knights_lvl" + std::to_string(n));
        db.add_comps(t, {"tower", "pos", "render"});
        t->tower->type = Name("knights");
        t->tower->level = n;
        t->tower->price = g_knight_prices[n];
    }
}

// A menu's upgrade and sale carried out by the real tower-upgrade system at
// the table's prices: everything spent comes back before the first wave,
// 0.6 of it after.
TEST(TowerMenus, UpgradeAndSaleSettleTheTablesPrices) {
    const auto balance = load_balance_file("data/balance/balance.btbl");
    const auto menus = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(balance.ok());
    ASSERT_TRUE(menus.table);
    BalanceReader read(*balance.root);
    double* price = g_knight_prices;
    for (std::size_t n = 1; n <= 4; ++n) price[n] = read.entry("towers.knights.price", n);
    // A price missing from the balance table is noticed here, before any stage uses it.
    ASSERT_TRUE(read.missing().empty());
    ASSERT_EQ(price[1], 70);
    ASSERT_EQ(price[2], 110);

    // Levels 1 and 2 cost 70 + 110 = 180 together: all of it returns at wave 0, and 0.6 * 180 =
    // 108 at wave 1.
    struct Case {
        double wave_group_number;
        double refund;
    } cases[] = {{0, 180}, {1, 108}};
    for (const auto& c : cases) {
        // A new stage for each case keeps gold, towers and wave number from carrying over.
        TestStage stage({&register_components, &register_knights});
        stage.start(SystemTable{{"tower_upgrade", make_tower_upgrade_system(stage.hub)}}, {"tower_upgrade"});
        stage.store.player_gold = 500;
        EntityPtr tower = stage.spawn("tower_knights_lvl1");
        // The tower is spawned rather than bought, so what was spent on it has to be set by hand
        // or the refund would miss the first 70.
        tower->tower->spent = price[1];
        stage.ticks(1);

        const TowerMenu& first = *menus.table->menu("knights", 1);
        ASSERT_EQ(first[0].action, "tw_upgrade");
        // The menu's argument goes to the system unchanged as the template to upgrade to; this is
        // the link between the two tables that the test is after.
        tower->tower->upgrade_to = Name(first[0].action_arg.as_string());
        stage.ticks(2);
        // 500 - 110 leaves 390; the first level was never charged to this purse.
        EXPECT_EQ(stage.store.player_gold, 500 - price[2]);
        EntityPtr upgraded;
        // The upgraded tower is looked up by template name, since `tower` still refers to the
        // level 1 entity.
        for (const auto& [id, e] : stage.store.entities)
            if (e->template_name.view() == "tower_knights_lvl2") upgraded = e;
        ASSERT_TRUE(upgraded);
        // The sum must pass from the old tower to the new one, as the refund is worked out from
        // it.
        EXPECT_EQ(upgraded->tower->spent, price[1] + price[2]);

        // The menu is picked by the new tower's own level, 2, so a template registered with the
        // wrong level would show up here.
        const TowerMenu& second = *menus.table->menu("knights", static_cast<int>(upgraded->tower->level.value_or(0)));
        ASSERT_EQ(second.back().action, "tw_sell");
        // Set just before the sale, so the upgrade runs under the same conditions in both cases.
        stage.store.wave_group_number = c.wave_group_number;
        upgraded->tower->sell = true;
        stage.ticks(2);
        // 390 + 180 = 570 at wave 0 and 390 + 108 = 498 at wave 1.
        EXPECT_EQ(stage.store.player_gold, 500 - price[2] + c.refund) << "wave " << c.wave_group_number;
    }
}

}  // namespace
}  // namespace zq

// The game's own balance table, as the game loads it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/debug_pages.hpp"

namespace zq {
namespace {

// Loads the table once for the whole suite and shares it through s_root, so the tests must only
// read it. Paths run relative to the working directory, which has to hold the data folder.
class BalanceData : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto r = load_balance_file("data/balance/balance.btbl");
        // Each problem becomes a failure with its own text, and whatever root came back is still
        // kept, so the tests can show what else is wrong.
        for (std::size_t i = 0; i < r.problems.size(); ++i) ADD_FAILURE() << r.problem_text(i);
        s_root = r.root;
    }
    static void TearDownTestSuite() { s_root.reset(); }

    // Gives a nil value when the path is absent or no table was loaded, so a check fails with its
    // path in the message instead of following a null pointer. The nil is static because the
    // result is a reference.
    static const Value& at(std::string_view path) {
        static const Value nil;
        const Value* v = s_root ? balance_find(*s_root, path) : nullptr;
        return v ? *v : nil;
    }
    // Reads the array part of a table. An entry that is no number becomes -1, which breaks the
    // rising order after a positive value; a path that holds no table gives an empty list, which
    // the size checks catch.
    static std::vector<double> list(std::string_view path) {
        std::vector<double> out;
        if (const Table* t = at(path).if_table())
            for (const Value& v : t->array()) out.push_back(v.number_or(-1));
        return out;
    }

    static TablePtr s_root;
};
TablePtr BalanceData::s_root;

TEST_F(BalanceData, SpotValuesReadBackAsGiven) {
    struct Case {
        const char* path;
        double want;
    } cases[] = {
        {"towers.knights.soldier.hp[2]", 80},
        {"heroes.hero_zudova.skill_a.xp_gain[2]", 32},
        {"heroes.hero_zudova.hp_max[10]", 400},
        {"heroes.hero_vizoz.melee_attack_range", 40},
        {"heroes.hero_drakkan.skill_c.clone.basic_attack.max_range", 220},
        {"heroes.hero_drakkan.skill_c.clone.spawn_offset.x", -50},
        {"heroes.hero_oni.skill_b.duration", 3},
        {"heroes.hero_princess.upgrades.upg_e.dead_lifetime", 20},
        {"heroes.hero_dazazad.skill_a.dot.s_damage", 8},
        {"heroes.hero_dazazad.skill_b.poison.s_damage_min", 48},
        {"heroes.hero_dazazad.skill_b.poison.s_damage_max", 72},
        {"heroes.hero_dazazad.ultimate.poison.s_damage_min", 96},
        {"heroes.hero_dazazad.ultimate.poison.s_damage_max", 160},
        {"heroes.hero_dazazad.talent_1.s_dead_lifetime", 10},
        {"heroes.hero_dazazad.hp_max[10]", 520},
        {"enemies.common.max_speed_clamp", 150},
        {"enemies.deep_trolls.troll_crusher.pound_attack.cooldown[4]", 20},
        {"enemies.deep_trolls.troll_boss.jump_progression.right[6]", 38},
        {"enemies.jt_boss.basic_attack.damage_type", static_cast<double>(DAMAGE_EAT)},
        {"enemies.deep_trolls.troll_glider.suicide.damage_type", static_cast<double>(DAMAGE_INSTAKILL)},
        {"enemies.update1.boss_bandit.shadow_spawn_cast_time", 2.6},
        {"towers.elven_barrack.skill_c.price[1]", 200},
        {"towers.sniper.basic_attack.max_range[1]", 1e99},
        {"towers.crossbows.skill_a.time_between_shots", 0},
        {"towers.upgrades.mages.l4b.dmg_factors[9]", 1.32},
        {"specials.stage_05.tree.cooldown_iron", 10},
        {"specials.towers.stage_14_armory.skill_b.respawn_times[3]", 10},
        {"powers.soaring_shop.bottom_info_stats.cooldown", 50},
        {"powers.knight_patrol.stats.cooldown", 45},
        {"upgrades.power_sheepmorph.l2a.s_new_total_duration", 8},
        {"upgrades.power_sheepmorph.l2b.s_new_total_targets", 6},
        {"upgrades.power_roravi.l2a.s_new_instakill_hp_max", 1300},
        {"upgrades.power_roravi.l2b.s_cooldown_reduction", 45},
        {"items.bomb.damage_max", 2000},
        {"zq1_mode.towers.ranger.thorn.mod.s_damage_min_max", 40},
        {"zq1_mode.towers.musketeers.shrapnel.s2_damage_max_base", 720},
        {"zq1_mode.towers.musketeers.sniper.s2_instakill_chance", 0.6},
    };
    // The ASSERT comes first because as_number needs a number. The tolerance of 1e-9 is for
    // fractions such as 1.32 that have no exact binary form.
    for (const auto& c : cases) {
        ASSERT_TRUE(at(c.path).is_number()) << c.path;
        EXPECT_NEAR(at(c.path).as_number(), c.want, 1e-9) << c.path;
    }
    EXPECT_DOUBLE_EQ(at("heroes.common.melee_attack_range").as_number(), 86.4);
    EXPECT_EQ(list("enemies.shadow_order.bandit.hp"), (std::vector<double>{40, 40, 50, 100}));
    EXPECT_NEAR(at("upgrades.power_sheepmorph.l4b.hp_factor").as_number(), 0.402, 1e-12);
    EXPECT_NEAR(at("powers.royal_edict.s_buff_dmg_factor").as_number(), 0.75, 1e-12);
    // Comparing whole values checks the type as well as the content, so the next line wants a real
    // false and not just an absent entry.
    EXPECT_EQ(at("powers.rain_of_fire.stats.type"), Value("damage"));
    EXPECT_EQ(at("powers.aspect_of_sol.spawn_with_beam"), Value(false));
    // The sparse steps keep their holes.
    EXPECT_EQ(at("heroes.common.xp_level_steps").as_table()->size(), 4u);
    // Index 2 is empty although the table's size is 4; a loader that closed the gaps would put a
    // number here. The three paths after it must be absent as well.
    EXPECT_TRUE(at("heroes.common.xp_level_steps[2]").is_nil());
    EXPECT_TRUE(at("heroes.hero_ruvuva.talent_2").is_nil());
    EXPECT_TRUE(at("heroes.hero_ignus.basic_melee.cooldown").is_nil());
    EXPECT_TRUE(at("specials.stage_04").is_nil());
}

// Room texts fill their references from the game's table.
TEST_F(BalanceData, RoomTextsFillFromTheTable) {
    // These words stand in for path segments: hero_name becomes hero_zudova and upgrade_name
    // becomes upg_sa1, so the row with both reads heroes.hero_zudova.upgrades.upg_sa1.duration and
    // gives 6.
    const BalanceWord node[] = {{"upgrade_name", "upg_sa1"}, {"hero_name", "hero_zudova"}};
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"{b.heroes.hero_zudova.skill_a.xp_gain[2]}", "32"},
        {"{heroes.common.mixed_attack_range}", "72"},
        {"{b.heroes.common.melee_attack_range}", "86.4"},
        {"{b.heroes.hero_zudova.upgrades.upg_b.s_dmg_factor}%", "10%"},
        {"+{b.heroes.hero_zudova.upgrades.upg_a.s_xp_inc_factor}% xp", "+30% xp"},
        {"{b.powers.royal_edict.s_buff_dmg_factor}%", "75%"},
        {"{b.heroes.hero_name.upgrades.upgrade_name.duration} s", "6 s"},
        {"{b.heroes.hero_zudova.upgrades.upg_z.duration}", "{heroes.hero_zudova.upgrades.upg_z.duration}"},
    };
    // The rows show three rules: a leading "b." is optional, a factor directly before a percent
    // sign is shown times 100 (0.75 gives 75%), and a path with no entry stays in the text in
    // braces, without its "b.".
    for (const auto& c : cases) EXPECT_EQ(fill_balance_text(c.text, *s_root, node), c.want) << c.text;
}

TEST_F(BalanceData, GlobalTowerUpgradeTreesHaveTheirNodes) {
    const char* groups[] = {"barracks", "archers", "mages", "artillery"};
    const char* nodes[] = {"l1", "l2", "l3a", "l3b", "l4a", "l4b"};
    // Four groups with six nodes each make 24 tables that must exist, even where a node holds no
    // values.
    for (const char* g : groups)
        for (const char* n : nodes)
            EXPECT_TRUE(at(std::string("towers.upgrades.") + g + "." + n).is_table()) << g << "." << n;
    // This node is present but holds nothing; deleting it as useless would fail the loop above.
    EXPECT_TRUE(at("towers.upgrades.archers.l4b").as_table()->empty());
    struct Case {
        const char* path;
        double want;
    } cases[] = {
        {"towers.upgrades.barracks.l2.spawn_reduction_miners", 0.5},
        {"towers.upgrades.barracks.l4b.dmg_received_factor", 0.8},
        {"towers.upgrades.archers.l3a.disabled_dmg_factor", 1.15},
        {"towers.upgrades.mages.l4b.dmg_factors[1]", 1},
        {"towers.upgrades.artillery.l4b.s_dmg_factor", 0.15},
    };
    // A missing entry reads as -1, which no row expects, so it shows up as a plain mismatch.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(at(c.path).number_or(-1), c.want) << c.path;
}

// The filled stretches keep the table's own rules: lists by level never
// fall, lists by difficulty have four entries that never fall.
TEST_F(BalanceData, ListsByLevelAndDifficultyNeverFall) {
    // Equal neighbours are allowed, so {40, 40, 50, 100} passes. An empty list passes too, which
    // is why each use also checks the size.
    const auto rises = [](const std::vector<double>& v) {
        for (std::size_t i = 1; i < v.size(); ++i)
            if (v[i] < v[i - 1]) return false;
        return true;
    };
    const Table& heroes = *at("heroes").as_table();
    int hero_count = 0;
    for (const auto& [name, block] : heroes.keyed()) {
        // The common block holds values shared by heroes, not a hero, and is left out of the count
        // too.
        if (name.string() == "common") continue;
        ++hero_count;
        const std::string h = "heroes." + name.string();
        for (const char* key : {".hp_max", ".armor", ".regen_health"}) {
            const auto v = list(h + key);
            EXPECT_EQ(v.size(), 10u) << h << key;
            EXPECT_TRUE(rises(v)) << h << key;
        }
        for (const char* attack : {".basic_melee", ".basic_ranged", ".basic_attack"}) {
            // An attack block is optional, but one that exists must have both damage lists with
            // ten entries.
            if (!at(h + attack).is_table()) continue;
            for (const char* key : {".damage_min", ".damage_max"}) {
                const auto v = list(h + attack + key);
                EXPECT_EQ(v.size(), 10u) << h << attack << key;
                EXPECT_TRUE(rises(v)) << h << attack << key;
            }
        }
    }
    // An exact count, so adding or removing a hero block means changing this number.
    EXPECT_EQ(hero_count, 15);
    int enemy_count = 0;
    const Table& enemies = *at("enemies").as_table();
    for (const auto& [group, records] : enemies.keyed()) {
        if (group.string() == "common") continue;
        const std::string g = "enemies." + group.string();
        // jt_boss is a record of its own, not a faction.
        const bool single = at(g + ".hp").is_table();
        // Counts the record at path e and checks its four hit point values and its speed. Both
        // kinds of group go through it, so the total covers single records as well.
        const auto check = [&](const std::string& e) {
            ++enemy_count;
            const auto hp = list(e + ".hp");
            EXPECT_EQ(hp.size(), 4u) << e;
            EXPECT_TRUE(rises(hp)) << e;
            EXPECT_TRUE(at(e + ".speed").is_number()) << e;
        };
        // A group with an hp table directly under it is checked as one enemy; going into its
        // members would take hp and speed for enemies.
        if (single) {
            check(g);
            continue;
        }
        // Each member of a faction is taken as an enemy, so a block of shared values placed inside
        // a faction would fail here.
        for (const auto& [name, record] : records.as_table()->keyed()) check(g + "." + name.string());
    }
    // A lower bound: new enemies need no change, while losing a large part of the table is
    // noticed.
    EXPECT_GE(enemy_count, 75);
    for (const auto& [type, block] : at("towers").as_table()->keyed()) {
        // The upgrades block sits among the towers but is the global upgrade tree and has no price
        // list.
        if (type.string() == "upgrades") continue;
        const auto price = list("towers." + type.string() + ".price");
        EXPECT_EQ(price.size(), 4u) << type.string();
        EXPECT_TRUE(rises(price)) << type.string();
    }
}

// Every hero block has the shape all of them share.
TEST_F(BalanceData, EveryHeroBlockHasItsShape) {
    for (const auto& [name, block] : at("heroes").as_table()->keyed()) {
        if (name.string() == "common") continue;
        const std::string h = "heroes." + name.string();
        for (const char* key : {".stats.hp", ".stats.armor", ".stats.damage", ".stats.cooldown"})
            EXPECT_TRUE(at(h + key).is_number()) << h << key;
        EXPECT_EQ(at(h + ".dead_lifetime"), Value(30)) << h;
        EXPECT_EQ(at(h + ".regen_cooldown"), Value(1)) << h;
        EXPECT_TRUE(at(h + ".speed").is_number()) << h;
        for (const char* key : {".skill_a", ".skill_b", ".skill_c", ".ultimate", ".talent_1"})
            EXPECT_TRUE(at(h + key).is_table()) << h << key;
        for (const char* key : {".skill_a", ".skill_b", ".skill_c"}) {
            // vizoz's passive third skill gives no experience.
            if (name.string() == "hero_vizoz" && std::string_view(key) == ".skill_c") continue;
            // One amount for each of the three skill levels; the ultimate below has a single one.
            EXPECT_EQ(list(h + key + ".xp_gain").size(), 3u) << h << key;
        }
        EXPECT_EQ(list(h + ".ultimate.xp_gain").size(), 1u) << h;
        const bool skill_nodes = name.string() != "hero_raduz";
        for (const char* node : {"upg_a", "upg_b", "upg_c", "upg_d", "upg_e", "upg_sa1", "upg_sa2", "upg_sb1",
                                 "upg_sb2", "upg_sc1", "upg_sc2"}) {
            // Length tells the two kinds apart: upg_sa1 has seven characters and belongs to a
            // skill, upg_a has five.
            const bool skill_node = std::string_view(node).size() == 7;
            // Tests both directions: for hero_raduz the six skill nodes must be absent, so adding
            // one there fails just as removing one from another hero does.
            EXPECT_EQ(at(h + ".upgrades." + node).is_table(), !skill_node || skill_nodes) << h << " " << node;
        }
    }
}

// Every enemy the debug spawner's pages name has a record: the names come
// from the pages, so an enemy added there is checked without a line here.
TEST_F(BalanceData, EveryNamedEnemyHasARecord) {
    const DebugPagesRead read = load_debug_pages("data/balance/game_debug_data.tbl");
    // Stops here on a read error, as the pages would be incomplete. The front error is only read
    // when the check fails, so the list is not empty then.
    ASSERT_TRUE(read.errors.empty()) << read.errors.front();
    // Forms of another enemy, named after it, that take its record.
    const std::map<std::string, std::string, std::less<>> forms = {
        {"cloud_of_crows_exalted_shadow_archer", "exalted_shadow_archer"},
        {"cloud_of_crows_exalted_shadow_blades", "exalted_shadow_blades"},
        {"frost_baiter_jumper_stage_12", "frost_baiter"},
        {"troll_champion_jumper_stage_09", "troll_champion"},
        {"troll_champion_jumper_stage_12", "troll_champion"},
        {"troll_glider_stage_13_suicide", "troll_glider"},
    };
    const Table& enemies = *at("enemies").as_table();
    // A set, because the same enemy may stand on several pages; the stored names have lost the six
    // characters of "enemy_".
    std::set<std::string> named;
    for (const std::vector<std::string>& page : read.pages.pages)
        for (const std::string& t : page)
            if (t.starts_with("enemy_")) named.insert(t.substr(6));  // the pages also hold modifiers
    // Without a minimum, pages that yielded no names would let the loop below pass without
    // checking anything.
    EXPECT_GE(named.size(), 78u);
    for (const std::string& n : named) {
        // A name in the forms map is looked up under its base, so troll_glider_stage_13_suicide
        // needs only the troll_glider record; other names are used as they are.
        const auto form = forms.find(n);
        const std::string& record = form == forms.end() ? n : form->second;
        bool found = false;
        // The pages give no faction, so every group is searched and a record in any one of them is
        // enough.
        for (const auto& [group, records] : enemies.keyed())
            if (const Table* t = records.if_table(); t && t->get(record).is_table()) found = true;
        EXPECT_TRUE(found) << n;
    }
}

}  // namespace
}  // namespace zq

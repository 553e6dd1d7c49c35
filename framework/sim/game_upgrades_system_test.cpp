/*
 * Builds and sells towers on a stage that runs only the `game_upgrades` system and reads the
 * damage off the bolt templates after each change. The upgrade tree is a stand-alone map, so a
 * test decides which upgrade is owned and what its record holds. `build` and `sell` each let a
 * tick pass, so the templates are already rescaled when they return.
 */
#include "framework/sim/game_upgrades_system.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/sim/test_stage.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {
namespace {

// An upgrade tree that owns what the test gives it.
class OwnedUpgrades final : public UpgradeTree {
public:
    // A null result means not owned, which is how the system tells that there is nothing to scale.
    TablePtr get_upgrade(std::string_view name) const override {
        auto it = owned.find(std::string(name));
        return it == owned.end() ? nullptr : it->second;
    }
    std::map<std::string, TablePtr> owned;
};

TablePtr factors(std::initializer_list<Value> list) {
    return Table::make_record({{"damage_factors", Table::make(list)}});
}

void register_fixture_templates(EntityDb& db) {
    // "sorcerer" is not among the tower types the system falls back on, nor is "spark" below among
    // its bolt names, so both react only to an upgrade that names them.
    const std::vector<std::pair<const char*, const char*>> towers = {
        {"mage_tower", "mage"}, {"archer_tower", "archer"}, {"sorcerer_tower", "sorcerer"}};
    for (const auto& [name, type] : towers) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"tower"});
        t->tower->type = Name(type);
    }
    for (const char* name : {"bolt_1", "spark"}) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"bullet"});
        t->bullet->damage_min = 10.0;
        t->bullet->damage_max = 20.0;
    }
    EntityPtr archmage = db.register_t("bolt_archmage");
    // Has both components, so one template covers the scaling of a bullet and that of an aura,
    // whose range is saved separately.
    db.add_comps(archmage, {"bullet", "aura"});
    archmage->bullet->damage_min = 30.0;
    archmage->bullet->damage_max = 40.0;
    archmage->aura->damage_min = 5;
    archmage->aura->damage_max = 7;
}

struct MageStage : TestStage {
    OwnedUpgrades upgrades;

    MageStage() : TestStage({&register_components, &register_fixture_templates}) {
        // The store gets a plain pointer to the member, set before `start` so that the systems
        // find it from the first tick on.
        store.services.upgrades = &upgrades;
        start(SystemTable{{"game_upgrades", make_game_upgrades_system(hub)}}, {"game_upgrades"});
    }
    EntityPtr build(std::string_view name = "mage_tower") {
        EntityPtr e = spawn(name);
        ticks(1);
        return e;
    }
    void sell(const EntityPtr& e) {
        sim.queue_remove_entity(e);
        ticks(1);
    }
    // min and max of a bolt's bullet
    std::pair<double, double> bolt(std::string_view name) const {
        const Bullet& b = *db.find_template(name)->bullet;
        // -1 stands for a damage value that is not a number, so a mismatch shows in the
        // expectation.
        return {b.damage_min.number_or(-1), b.damage_max.number_or(-1)};
    }
};

TEST(GameUpgradesSystem, InitStartsTheMageTowerCount) {
    MageStage stage;
    ASSERT_TRUE(stage.store.game_upgrades_data.is_table());
    EXPECT_EQ(stage.store.game_upgrades_data.as_table()->get("mage_towers_count"), Value(0.0));
}

TEST(GameUpgradesSystem, BoltsFollowTheMageTowersStanding) {
    MageStage stage;
    stage.upgrades.owned["mage_brilliance"] = factors({1.0, 1.1, 1.2});
    // A reference to the template itself, which the system changes in place, so each step reads
    // the current aura.
    const Entity& archmage = *stage.db.find_template("bolt_archmage");
    struct Step {
        bool build;
        std::pair<double, double> bolt_1;
        std::pair<double, double> aura;
    };
    // Rounded up: 7 x 1.1 = 7.7 gives 8, 7 x 1.2 = 8.4 gives 9; past the last factor it stays.
    const std::vector<Step> steps = {
        {true, {10, 20}, {5, 7}},  {true, {11, 22}, {6, 8}},  {true, {12, 24}, {6, 9}},  {true, {12, 24}, {6, 9}},
        {false, {12, 24}, {6, 9}}, {false, {11, 22}, {6, 8}}, {false, {10, 20}, {5, 7}}, {false, {10, 20}, {5, 7}},
    };
    std::vector<EntityPtr> towers;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].build) {
            towers.push_back(stage.build());
        } else {
            // The last tower built goes first, though only the number left standing matters for
            // the factor.
            stage.sell(towers.back());
            towers.pop_back();
        }
        EXPECT_EQ(stage.bolt("bolt_1"), steps[i].bolt_1) << "step " << i;
        EXPECT_EQ(std::make_pair(*archmage.aura->damage_min, *archmage.aura->damage_max), steps[i].aura)
            << "step " << i;
    }
    // With no tower left the first factor applies, here 1.0, which brings the saved 30 to 40 back.
    EXPECT_EQ(stage.bolt("bolt_archmage"), std::make_pair(30.0, 40.0));
}

TEST(GameUpgradesSystem, NothingChangesWithoutTheUpgradeOrForOtherTowers) {
    MageStage stage;
    stage.build();
    stage.build();
    EXPECT_EQ(stage.bolt("bolt_1"), std::make_pair(10.0, 20.0));

    MageStage owned;
    owned.upgrades.owned["mage_brilliance"] = factors({1.0, 2.0});
    owned.build("archer_tower");
    owned.build("archer_tower");
    // The first mage tower next to two archers. Were archers counted, it would be the third tower
    // and the factor 2.0 would give 20 to 40.
    owned.build("mage_tower");
    EXPECT_EQ(owned.bolt("bolt_1"), std::make_pair(10.0, 20.0));
}

// Once every mage tower is gone the templates hold scaled values; the next
// first mage tower must not take them for the unscaled ones.
TEST(GameUpgradesSystem, FactorsNeverCompound) {
    MageStage stage;
    stage.upgrades.owned["mage_brilliance"] = factors({1.5, 2.0});
    EntityPtr a = stage.build();
    // The first tower only has the range saved, so the factor 1.5 does not show yet.
    EXPECT_EQ(stage.bolt("bolt_1"), std::make_pair(10.0, 20.0));
    EntityPtr b = stage.build();
    EXPECT_EQ(stage.bolt("bolt_1"), std::make_pair(20.0, 40.0));
    stage.sell(a);
    stage.sell(b);
    // Selling one tower leaves one, and 10 x 1.5 = 15; selling the other counts 0, which uses the
    // same first factor.
    EXPECT_EQ(stage.bolt("bolt_1"), std::make_pair(15.0, 30.0));
    stage.build();
    stage.build();
    // Scaled from the saved 10 and 20. Had the first new tower saved the 15 and 30 it found, this
    // would be 30 and 60.
    EXPECT_EQ(stage.bolt("bolt_1"), std::make_pair(20.0, 40.0));
    const Bullet& bullet = *stage.db.find_template("bolt_1")->bullet;
    EXPECT_EQ(bullet.extra.get("_orig_damage_min"), Value(10.0));
    EXPECT_EQ(bullet.extra.get("_orig_damage_max"), Value(20.0));
}

TEST(GameUpgradesSystem, UpgradeMayNameItsOwnTowersAndBolts) {
    MageStage stage;
    auto record = factors({1.0, 2.0});
    // The record's lists replace the built-in ones and do not add to them: the two mage towers
    // below change nothing, and bolt_1 keeps its range even with two sorcerer towers standing.
    record->set("tower_types", Table::make({"sorcerer"}));
    record->set("bullet_names", Table::make({"spark"}));
    // Stored under the second name the system asks for, which is reached because "mage_brilliance"
    // is not owned.
    stage.upgrades.owned["mages_l4b"] = record;
    stage.build("mage_tower");
    stage.build("mage_tower");
    EXPECT_EQ(stage.bolt("spark"), std::make_pair(10.0, 20.0));
    stage.build("sorcerer_tower");
    stage.build("sorcerer_tower");
    EXPECT_EQ(stage.bolt("spark"), std::make_pair(20.0, 40.0));
    EXPECT_EQ(stage.bolt("bolt_1"), std::make_pair(10.0, 20.0));
}

}  // namespace
}  // namespace zq

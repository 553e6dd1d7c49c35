// The game's two shared information records: the portrait text's key and
// the magic-tower record's unrounded damage.

#include <gtest/gtest.h>

#include <string>

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/templates/templates.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/towers/tower_info.hpp"

namespace zq::game {
namespace {

// Both tests share these templates. A bolt of 10 to 15 under a factor of 1.25 comes to fractions,
// so rounding at either bound would show.
void register_info_towers(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("info_bolt", "bullet").set([](Entity& e) {
        e.bullet->damage_min = 10;
        e.bullet->damage_max = 15;
        e.bullet->damage_type = DAMAGE_MAGICAL;
    });
    c.t("info_mage_tower", "tower").comps({"attacks"}).set([](Entity& e) {
        e.tower->damage_factor = 1.25;
        e.attacks->range = 170;
        Attack& a = *e.attacks->list.emplace_back(Ref<Attack>::make());
        a.cooldown = 2;
        a.bullet = Name("info_bolt");
    });
    // Inherits the parent's attack, so `front()` has an entry here and that entry still names
    // `info_bolt`.
    c.t("info_mage_tower_own_damage", "info_mage_tower").set([](Entity& e) {
        e.attacks->list.front()->damage_min = 1;  // overruled by the bolt's
        e.attacks->list.front()->damage_max = 2;
    });
}

TEST(TowerInfo, PortraitTextKeyFromTheStemOrTheTemplateName) {
    TestStage stage({&register_components, &register_framework_behaviours, &register_framework_templates,
                     &register_info_towers});
    // This text service echoes the key it is asked for, so the description reveals which key was
    // built.
    stage.store.services.text = [](std::string_view key) { return "text of " + std::string(key); };
    const EntityPtr t = stage.db.create_entity("info_mage_tower");
    struct Case {
        std::optional<std::string> stem;
        std::string desc;
    };
    // With no stem the template name is upper-cased; with one, the stem is used as it stands.
    for (const Case& c : {Case{std::nullopt, "text of INFO_MAGE_TOWER_DESCRIPTION"},
                          Case{std::string("TOWER_KNIGHTS_1"), "text of TOWER_KNIGHTS_1_DESCRIPTION"}}) {
        // One entity serves both cases, so the stem is written again, nullopt included, before the
        // record is read.
        t->info->i18n_key = c.stem;
        const TablePtr info = towers_portrait_get_info(t, stage.store);
        EXPECT_EQ(info->get("type").as_number(), STATS_TYPE_TEXT_PORTRAIT);
        EXPECT_EQ(info->get("desc").as_string(), c.desc);
    }
}

TEST(TowerInfo, MageRecordShowsTheBoltsDamageUnrounded) {
    TestStage stage({&register_components, &register_framework_behaviours, &register_framework_templates,
                     &register_info_towers});
    // The common record of the same tower rounds up: 13 to 19.
    for (const char* name : {"info_mage_tower", "info_mage_tower_own_damage"}) {
        // Names the template in a failure, since both towers run through the same expectations.
        SCOPED_TRACE(name);
        const EntityPtr t = stage.db.create_entity(name);
        const TablePtr info = tower_mage_zq6_get_info(t, stage.store);
        EXPECT_EQ(info->get("type").as_number(), STATS_TYPE_TOWER_MAGE);
        // 10 * 1.25 and 15 * 1.25. The second tower must match: its own 1 to 2 would give 1.25 and
        // 2.5 if the bolt did not overrule it.
        EXPECT_DOUBLE_EQ(info->get("damage_min").as_number(), 12.5);
        EXPECT_DOUBLE_EQ(info->get("damage_max").as_number(), 18.75);
        EXPECT_EQ(info->get("range").as_number(), 170);
        EXPECT_EQ(info->get("cooldown").as_number(), 2);
    }
    // The bolt's damage type comes from the common record, which reads the
    // bolt only when the attack has no damage of its own.
    const EntityPtr plain = stage.db.create_entity("info_mage_tower");
    EXPECT_EQ(tower_mage_zq6_get_info(plain, stage.store)->get("damage_type").as_number(), DAMAGE_MAGICAL);
}

}  // namespace
}  // namespace zq::game

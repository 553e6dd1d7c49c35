/*
 * Loads the full registration list into a test stage and checks what came out. The first test
 * looks at the behaviour table and the hooks bound to templates, the second compares damage
 * numbers on loaded templates with the balance table entries they come from.
 */
#include "game/registration/game_registration.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/sim/test_stage.hpp"
#include "game/balance/balance_table.hpp"
#include "game/script/game_balance.hpp"

namespace zq::game {
namespace {

TEST(GameModule, RegistersAfterTheFrameworkAndBindsItsTemplates) {
    static_assert(IS_ZQ6);
    EXPECT_EQ(chained_scripts(), (std::vector<std::string_view>{"scripts", "scripts_game"}));
    TestStage stage(game_registrations());
    const BehaviourTable& s = stage.db.scripts();
    // The stun with a chance borrows the framework stun's routine: only there
    // when the framework's records were registered first.
    ASSERT_NE(s.find("mod_stun"), nullptr);
    // Sharing the update but not the insert shows that the chance variant runs the plain stun's
    // routine behind an entry hook of its own.
    EXPECT_EQ(s.get("mod_utils_stun_chance").update, s.get("mod_stun").update);
    EXPECT_NE(s.get("mod_utils_stun_chance").insert, s.get("mod_stun").insert);
    for (std::string_view name : {"arrow_zq6", "arrow_zq6_45", "bullet_ricochet_zq6", "bullet_demon_flareon",
                                  "mod_ray_arcane_zq6"}) {
        // Names the template in a failure message, since the assertions in the loop read the same
        // for each one.
        SCOPED_TRACE(name);
        const EntityPtr t = stage.db.find_template(name);
        // Stops the test on a missing template, because the next line reads through the pointer.
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->main_script->update);
    }
    EXPECT_TRUE(stage.db.unbound_hooks().empty());
    for (std::string_view name : {"aura_apply_mod_towers", "enemy_ranged", "mod_track_fx", "ray5_simple",
                                  "decal_utils_animation_on_tap", "decal_utils_censor_cn", "delayed_play_zq5",
                                  "click_play_and_idle", "decal_scripted_loop_play", "screen_focus_circle"})
        EXPECT_NE(s.find(name), nullptr) << name;
}

TEST(GameModule, ProjectileTemplatesTakeTheirNumbersFromTheBalanceTable) {
    TestStage stage(game_registrations());
    const Table& b = game_balance();
    // The path must exist in the table, as the result is dereferenced directly.
    const auto number = [&](std::string_view path) { return balance_find(b, path)->as_number(); };
    struct Case {
        const char* template_name;
        double value;
        const char* key;
    };
    const auto t = [&](std::string_view name) { return stage.db.find_template(name); };
    // The wizard bolt keeps its minimum damage as a table, so key 2.0 picks the entry that the
    // path ending in [2] names.
    const Case cases[] = {
        {"bullet_ricochet_zq6", t("bullet_ricochet_zq6")->bullet->damage_min.as_number(), "projectiles.ricochet.damage_min"},
        {"bullet_demon_flareon", t("bullet_demon_flareon")->bullet->damage_max.as_number(),
         "enemies.shadow_order.demon_flareon.ranged_attack.damage_max"},
        {"missile_zq6", t("missile_zq6")->bullet->damage_max.as_number(), "projectiles.missile.damage_max"},
        {"mod_ray_arcane_zq6", t("mod_ray_arcane_zq6")->dps->damage_min,
         "zq1_mode.towers.arcane_wizard.basic_attack.damage_min"},
        {"bolt_tower_wizard_zq6", t("bolt_tower_wizard_zq6")->bullet->damage_min.if_table()->get(Key(2.0)).as_number(),
         "towers.wizard.basic_attack.damage_min[2]"},
    };
    // The comparison is exact, so a number rounded or scaled on its way into a template fails
    // here.
    for (const Case& c : cases) EXPECT_EQ(c.value, number(c.key)) << c.template_name;
}

}  // namespace
}  // namespace zq::game

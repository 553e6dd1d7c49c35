#include "game/script/game_behaviours.hpp"

#include <gtest/gtest.h>

#include "framework/sim/test_stage.hpp"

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
    EXPECT_EQ(s.get("mod_utils_stun_chance").update, s.get("mod_stun").update);
    EXPECT_NE(s.get("mod_utils_stun_chance").insert, s.get("mod_stun").insert);
    for (std::string_view name : {"arrow_zq6", "arrow_zq6_45", "bullet_ricochet_zq6", "bullet_demon_flareon",
                                  "mod_ray_arcane_zq6"}) {
        SCOPED_TRACE(name);
        const EntityPtr t = stage.db.find_template(name);
        ASSERT_TRUE(t);
        EXPECT_TRUE(t->main_script->update);
    }
    EXPECT_TRUE(stage.db.unbound_hooks().empty());
}

}  // namespace
}  // namespace zq::game

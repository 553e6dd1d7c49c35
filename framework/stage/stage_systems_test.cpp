#include "framework/stage/stage_systems.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(StageSystems, EveryPlaceIsKeptAndEveryNameIsBuilt) {
    struct Case {
        StageSystemOptions options;
        std::string fifth, fourteenth, last;
    };
    const Case cases[] = {
        {{.spatial_index = true, .power_xp_tracking = false}, "sso", "", "sso_post"},
        {{.spatial_index = false, .power_xp_tracking = true}, "", "power_xp_tracking", ""},
    };
    LogHub hub{LogOptions{.to_stderr = false}};
    const SystemTable table = make_stage_systems(hub, {});
    for (const Case& c : cases) {
        const std::vector<std::string> names = stage_system_names(c.options);
        ASSERT_EQ(names.size(), 25u);
        EXPECT_EQ(names[0], "level");
        EXPECT_EQ(names[4], c.fifth);
        EXPECT_EQ(names[6], "main_script");
        EXPECT_EQ(names[10], "health");
        EXPECT_EQ(names[13], c.fourteenth);
        EXPECT_EQ(names[24], c.last);
        for (const std::string& n : names) {
            if (!n.empty()) {
                EXPECT_TRUE(table.contains(n)) << n;
            }
        }
        const std::vector<std::string> world = world_system_names(c.options);
        EXPECT_EQ(world.size(), 22u);
        EXPECT_EQ(world[0], "mod_lifecycle");
    }
}

}  // namespace
}  // namespace zq

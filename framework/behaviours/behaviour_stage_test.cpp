#include "framework/behaviours/behaviour_stage.hpp"

#include "framework/behaviours/framework_behaviours.hpp"

namespace zq::behaviour_test {
namespace {

TEST(BehaviourStage, StartsTheWorldWithPathsAndTicks) {
    BehaviourStage b({&register_framework_behaviours});
    b.start();
    b.ticks(3);
    EXPECT_NEAR(b.now(), 0.1, 1e-9);
    const std::optional<Vec2> first = b.path_db.node_pos(PathAddress{1, 1, 1});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x, 100);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::behaviour_test

#include "framework/behaviours/behaviour_stage.hpp"

#include <set>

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

// With every framework record registered, each hook the base templates bind
// is provided: the registry loads and lists none unbound.
TEST(FrameworkBehaviours, ProvideEveryHookTheBaseTemplatesBind) {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db(hub, {&register_components, &register_framework_behaviours, &register_framework_templates});
    EXPECT_NO_THROW(db.load());
    std::set<std::string> unbound;
    for (const UnboundHook& u : db.unbound_hooks()) unbound.insert(u.hook);
    EXPECT_EQ(unbound, std::set<std::string>{});
}

}  // namespace
}  // namespace zq::behaviour_test

// What runs is what the registration tables show: the game replaces a hook of
// a framework record (by registering the same record name after it) only
// through a row that says it replaces, and every such row does.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/entity/entity_db.hpp"
#include "game/registration/game_registration.hpp"

namespace zq::game {
namespace {

// The hooks `was` has set that `now` holds differently, as "record.hook"; a
// hook the framework left empty may be added without a word.
void changed_hooks(const std::string& name, const BehaviourRecord& was, BehaviourRecord now,
                   std::set<std::string>& out) {
    for_each_hook(now, was, [&](auto slot, auto hook, std::string_view hook_name) {
        if (hook && hook != slot) out.insert(name + "." + std::string(hook_name));
    });
}

TEST(ReplacedRecords, TheGameReplacesFrameworkHooksOnlyThroughRowsThatSaySo) {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb framework(hub, {&register_components, &register_framework_behaviours});
    framework.allow_unbound_hooks = true;
    framework.load();
    EntityDb game(hub, game_registrations());
    game.load();

    std::set<std::string> changed;
    framework.scripts().for_each([&](const std::string& name, const BehaviourRecord& was) {
        const BehaviourRecord* now = game.scripts().find(name);
        ASSERT_TRUE(now) << name;
        changed_hooks(name, was, *now, changed);
    });
    std::set<std::string> declared;
    for (const std::string& hook : game.scripts().replaced()) {
        if (framework.scripts().find(hook.substr(0, hook.find('.')))) declared.insert(hook);
    }
    EXPECT_EQ(changed, declared) << "a framework hook changed with no row saying it replaces";
}

}  // namespace
}  // namespace zq::game

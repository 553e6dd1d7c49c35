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
void changed_hooks(const std::string& name, const BehaviourRecord& was, const BehaviourRecord& now,
                   std::set<std::string>& out) {
    const auto check = [&](auto a, auto b, std::string_view hook) {
        if (a && a != b) out.insert(name + "." + std::string(hook));
    };
    check(was.insert, now.insert, "insert");
    check(was.update, now.update, "update");
    check(was.remove, now.remove, "remove");
    check(was.queue, now.queue, "queue");
    check(was.dequeue, now.dequeue, "dequeue");
    check(was.get_info, now.get_info, "get_info");
    check(was.can_select_point, now.can_select_point, "can_select_point");
    check(was.editor_insert, now.editor_insert, "editor_insert");
    check(was.editor_update, now.editor_update, "editor_update");
    check(was.editor_remove, now.editor_remove, "editor_remove");
    for (const auto& [event, hook] : was.events) {
        auto it = now.events.find(event);
        check(hook, it == now.events.end() ? nullptr : it->second, event);
    }
    for (const auto& [info, hook] : was.infos) {
        auto it = now.infos.find(info);
        check(hook, it == now.infos.end() ? nullptr : it->second, info);
    }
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

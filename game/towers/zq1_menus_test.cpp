// Every entry the zq1 tower menus offer builds: walking from the
// build spot's zq1 items through every upgrade, each tower template
// exists and runs a while against enemies with every power bought to the
// levels its menu sells, without an error.

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/tower_menus.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The enemy that the towers shoot at. Its main script's insert and update are cleared, so the
// stage test decides where it stands, and 100000 health lets it outlast a run in which powers are
// bought to their top level.
void register_menu_walk_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("menu_walk_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
    });
}

// The length test is strict, so a bare "_zq1" does not count. It filters just the build spot's
// menu; upgrades found later in the walk are queued whatever their name ends in.
bool zq1_item(std::string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == "_zq1";
}

// Two phases: a walk over templates in one probe stage that is not started, then a run of each
// tower found in a stage of its own, so that no tower's errors or purchases leak into the next.
TEST(Zq1Menus, EveryEntryBuildsAndRuns) {
    const TowerMenusRead read = load_tower_menus("data/menus/tower_menus.tbl");
    ASSERT_TRUE(read.table);
    const TowerMenuTable& menus = *read.table;
    std::deque<std::string> queue;
    // A missing holder menu becomes an empty one, which then fails the size check below instead of
    // dereferencing null.
    for (const TowerMenuItem& it : menus.menu("holder", 1) ? *menus.menu("holder", 1) : TowerMenu{}) {
        if (it.action == "tw_upgrade" && zq1_item(it.action_arg.string_or(""))) queue.emplace_back(it.action_arg.string_or(""));
    }
    ASSERT_EQ(queue.size(), 4u);
    std::set<std::string> seen;
    std::vector<std::string> towers;
    BehaviourStage probe({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, static_cast<Registration>(&register_game_tower_templates)});
    while (!queue.empty()) {
        const std::string name = queue.front();
        queue.pop_front();
        // Several menus may offer the same name; without this check a tower would be counted
        // twice, and menus that led back to each other would keep the walk going forever.
        if (!seen.insert(name).second) continue;
        EntityPtr t = probe.db().find_template(name);
        ASSERT_TRUE(t) << name << " is offered but has no template";
        // Such a template is a step on the way to a tower. The tower named in its build_name is
        // queued in its place, and the step itself stays out of the list and the count.
        if (t->tower && t->tower->type && t->tower->type->view() == "build_animation") {
            const std::string built(t->extra.get("build_name").string_or(""));
            ASSERT_TRUE(probe.db().find_template(built)) << name << " builds " << built << ", which has no template";
            queue.push_back(built);
            continue;
        }
        towers.push_back(name);
        ASSERT_TRUE(t->tower) << name;
        const std::string type(t->tower->type ? t->tower->type->view() : "");
        const TowerMenu* menu = menus.menu(type, static_cast<int>(t->tower->level.value_or(1)));
        ASSERT_TRUE(menu) << name << " of type " << type << " has no menu at its level";
        for (const TowerMenuItem& it : *menu) {
            if (it.action == "tw_upgrade") queue.emplace_back(it.action_arg.string_or(""));
            if (it.action == "upgrade_power") {
                const Table* p = named_power(*t, it.action_arg.string_or(""));
                ASSERT_TRUE(p) << name << " lacks the power " << it.action_arg.string_or("") << " its menu sells";
                // The menu may not sell more levels than the power has: three entries in tt_list
                // need a max_level of at least 3.
                EXPECT_GE(p->get("max_level").number_or(0), static_cast<double>(it.tt_list.size())) << name;
            }
        }
    }
    // 20 distinct towers. This is an EXPECT, so a changed count is reported and the towers found
    // still run.
    EXPECT_EQ(towers.size(), 3u * 4 + 4u * 2);
    for (const std::string& name : towers) {
        SCOPED_TRACE(name);
        BehaviourStage b({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, &register_menu_walk_targets,
                          static_cast<Registration>(&register_game_tower_templates)});
        b.start();
        b.store().player_gold = tower_kit::k_starting_gold;
        // Both x and ni come from the same index, so position and path node agree: x is 214, 274,
        // 334 and 394 at y 300, which puts two enemies on either side of the tower at x 300.
        for (int ni = 20; ni <= 50; ni += 10) {
            EntityPtr e = b.spawn_at("menu_walk_enemy", {100 + 6.0 * (ni - 1), 300});
            e->nav_path->ni = ni;
        }
        const EntityPtr t = b.spawn_at(name, {300, 250});
        b.ticks(1);
        if (const Table* all = t->powers ? t->powers->extra.table() : nullptr) {
            for (const auto& [key, value] : all->keyed()) {
                const Table* p = named_power(*t, key.string());
                // Levels are bought in order from 1 to max_level inclusive, with three ticks after
                // each. A key that names no power gives a null p and ends the loop at once.
                for (double level = 1; p && level <= p->get("max_level").number_or(0); ++level) {
                    tower_kit::buy_power(b, t, key.string(), level);
                    b.ticks(3);
                }
            }
        }
        // Time for the fully bought tower to act before the log is read; an error from any earlier
        // tick of this stage fails the test too.
        b.ticks(150);
        EXPECT_TRUE(b.in_world(t));
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace zq::game

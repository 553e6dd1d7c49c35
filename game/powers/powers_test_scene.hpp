#pragma once
// The scene the powers' tests play in: one straight path, land everywhere,
// the framework's behaviours, the hero frame's launcher and the game's
// power templates with the balance table's numbers.

#include <string_view>
#include <utility>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/powers/power_templates.hpp"
#include "game/registration/game_animation_keys.hpp"

namespace zq::game::powers_test {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

/// Test enemies that stand still and the GUI's launchers.
inline void scene_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    // Stands where it is put: only the powers move it.
    c.t("power_test_enemy", "enemy").set([](Entity& e) {
        e.health->hp_max = 1000;
        e.motion->max_speed = 0;
        // A goblin's look, so it plays the keys the game's tables hold.
        e.render->sprites[0]->prefix = Name("goblin_creep");
        TablePtr angles = Table::make();
        angles->set("walk", Value(Table::make({"walk", "walk_back", "walk_front"})));
        e.render->sprites[0]->angles = Value(angles);
    });
    c.t("power_test_boss", "power_test_enemy").set([](Entity& e) { e.vis->flags |= F_BOSS; });
    c.t("power_test_stun", "modifier");
    // A tower that only stands and aims.
    c.t("power_test_tower", "tower").comps({"attacks"}).set([](Entity& e) {
        e.attacks->range = 100;
        e.render->sprites[0]->prefix = Name("tower_sorcerer");  // a real tower's look
    });
    c.t("power_test_tower_2", "power_test_tower");
    // Still images: no animation of theirs is asked for.
    const auto still = [](Entity& e) { e.render->sprites[0]->animated = false; };
    // The alliance upgrades' controller, with its covers.
    c.t("controller_upgrades_alliance", "decal").set([still](Entity& e) {
        still(e);
        e.extra.set("seal", "power_test_seal");
        e.extra.set("coil", "power_test_coil");
    });
    c.t("power_test_seal", "decal").set(still);
    c.t("power_test_coil", "decal").set(still);
    // A summoned unit some meteors end whatever its flags.
    c.t("hero_lava", "power_test_enemy").set([](Entity& e) { e.vis->flags |= F_FLYING; });
    // The GUI's launcher, as the hero frame's records serve it.
    c.t("power_control_custom").comps({"pos", "main_script"}).main_script({"power_control_custom.insert"});
    c.t("item_control_custom").comps({"pos", "main_script"}).main_script({"item_control_custom.insert"});
}

/// A started stage with the powers registered, whose animations are the
/// game's tables' keys: the scene fails its test on any other.
struct PowerScene : BehaviourStage {
    explicit PowerScene(double tick = 1.0 / 30, std::vector<behaviour_test::Lane> paths = {behaviour_test::Lane{}})
        : BehaviourStage({&register_framework_behaviours, &register_hero_frame_behaviours, &register_power_behaviours_zq6},
                         {&register_power_templates, &scene_templates}, std::move(paths)) {
        // Only the animations the game's tables hold have frames.
        strict_animations(game_test::game_animation_keys());
        start(tick);
    }
    // An enemy on the centre lane of path 1 at node `ni`.
    EntityPtr enemy_at(int ni, std::string_view name = "power_test_enemy") {
        const Vec2 at = *path_db.node_pos({1, 1, ni});
        EntityPtr e = spawn_at(name, at);
        e->nav_path->pi = 1;
        e->nav_path->spi = 1;
        e->nav_path->ni = ni;
        return e;
    }
    EntityPtr launch(std::string_view id, Vec2 at) {
        EntityPtr l = make_power_launcher(store(), id, at);
        stage.sim.queue_insert_entity(l);
        return l;
    }
    EntityPtr tpl(std::string_view name) { return db().find_template(name); }
};

}  // namespace zq::game::powers_test

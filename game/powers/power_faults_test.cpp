// Powers cast late in a stage, as a player casts them, on the game's own
// templates; each check is also played with a known fault put back into a
// copy of the data and must then fail.

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

#include "framework/script/step_kit.hpp"
#include "game/balance/data_fault_test_kit.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;
using zq::game_test::expect_each_check_holds;
using zq::game_test::expect_each_fault_seen;
using zq::game_test::FaultCheck;

int seconds(PowerScene& scene, double s) {
    return static_cast<int>(std::lround(s / scene.store().tick_length));
}

bool has_mod(PowerScene& scene, const EntityPtr& e, std::string_view mod) {
    for (const EntityPtr& m : scene.made(mod)) {
        if (m->modifier->target_id == e->id && scene.in_world(m)) return true;
    }
    return false;
}

// The clock stands well past every aura's own length, as it does a minute
// into a stage: an aura that never stamps its start ends on its first tick.
void late_in_the_stage(PowerScene& scene) {
    scene.ticks(seconds(scene, 20));
}

// The sigil's portal stays open and sends back an enemy that walks in a
// second after the cast.
bool the_sigil_catches_a_latecomer() {
    PowerScene scene;
    late_in_the_stage(scene);
    const EntityPtr first = scene.enemy_at(40);
    scene.launch("teleportation_sigil", *scene.path_db.node_pos({1, 1, 40}));
    scene.ticks(seconds(scene, 1));
    const EntityPtr late = scene.enemy_at(40);
    scene.ticks(seconds(scene, 2));
    return first->nav_path->ni < 40 && late->nav_path->ni < 40;
}

// The time prison cages the enemy it is cast on.
bool the_prison_cages_its_enemy() {
    PowerScene scene;
    late_in_the_stage(scene);
    const EntityPtr e = scene.enemy_at(50);
    scene.launch("time_prison", {pos_of(*e).x, pos_of(*e).y + 5});
    scene.ticks(seconds(scene, 0.5));
    return e->unit->is_stunned && e->render->sprites[0]->hidden;
}

// A meteor with the slowing-floor upgrade leaves a floor that slows the
// enemies standing on it.
bool the_slowing_floor_slows() {
    PowerScene scene;
    late_in_the_stage(scene);
    scene.tpl("power_rain_of_fire_control")->extra.set("meteor_count", 1);
    scene.tpl("bullet_power_rain_of_fire")->extra.set("upgrade_slow_floor", true);
    const EntityPtr e = scene.enemy_at(50);
    scene.launch("rain_of_fire", pos_of(*e));
    scene.ticks_until([&] { return !scene.made("aura_rain_of_fire_slow_floor").empty(); }, seconds(scene, 4));
    scene.ticks(seconds(scene, 1));
    return has_mod(scene, e, "mod_rain_of_fire_slow");
}

// Wintersong's last upgrade freezes every enemy on the map.
bool the_wintersong_freezes() {
    PowerScene scene;
    late_in_the_stage(scene);
    scene.tpl("wintersongs_wrath")->extra.set("l6_disabled", false);
    const EntityPtr far = scene.enemy_at(90);
    scene.launch("wintersongs_wrath", *scene.path_db.node_pos({1, 1, 50}));
    scene.ticks(seconds(scene, 0.6));
    return far->unit->is_stunned;
}

const FaultCheck k_faults[] = {
    {{"sigil_mod_update_only", "templates/powers/powers.tbl",
      R"(main_script = {"mod_teleport.queue", "mod_teleport.dequeue", "mod_teleport.insert",
                       "power_teleportation_sigil_mod.update", "mod_teleport.remove"},)",
      R"(main_script = {"power_teleportation_sigil_mod.update"},)"},
     &the_sigil_catches_a_latecomer},
    {{"prison_no_insert", "templates/powers/powers.tbl",
      R"(            ["aura.vis_bans"] = 1024,
        },
        main_script = {"aura_apply_mod.insert", "aura_apply_mod.update"},)",
      R"(            ["aura.vis_bans"] = 1024,
        },
        main_script = {"aura_apply_mod.update"},)"},
     &the_prison_cages_its_enemy},
    {{"slowfloor_no_insert", "templates/powers/powers.tbl",
      R"(            ["aura.mod"] = "mod_rain_of_fire_slow",
            ["aura.vis_bans"] = 1152,
        },
        main_script = {"aura_apply_mod.insert", "aura_apply_mod.update"},)",
      R"(            ["aura.mod"] = "mod_rain_of_fire_slow",
            ["aura.vis_bans"] = 1152,
        },
        main_script = {"aura_apply_mod.update"},)"},
     &the_slowing_floor_slows},
    {{"freeze_no_insert", "templates/powers/summons.tbl",
      R"(            ["aura.mod"] = "mod_wintersongs_wrath_global_ice",
            ["aura.vis_bans"] = F_FRIEND + F_BOSS,
        },
        main_script = {"aura_apply_mod.insert", "aura_apply_mod.update"},)",
      R"(            ["aura.mod"] = "mod_wintersongs_wrath_global_ice",
            ["aura.vis_bans"] = F_FRIEND + F_BOSS,
        },
        main_script = {"aura_apply_mod.update"},)"},
     &the_wintersong_freezes},
};

TEST(PowerFaults, EachPowerCastLateDoesItsWorkOnTheGamesData) { expect_each_check_holds(k_faults); }

TEST(PowerFaults, EachKnownFaultPutBackIsSeen) { expect_each_fault_seen(k_faults); }

}  // namespace
}  // namespace zq::game

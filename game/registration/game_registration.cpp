/*
 * Puts the game together as one ordered list of registrations and wraps that list, with the stage
 * scripts and upgrade builders, for the headless runner. Behaviour records go in before the
 * templates that bind them, and the framework's records before the game's. The enemy templates and
 * the plain build spot can also be registered alone, for small scenes.
 */
#include "game/registration/game_registration.hpp"

#include <stdexcept>

#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/templates/templates.hpp"
#include "game/controllers/controller_templates.hpp"
#include "game/controllers/controllers.hpp"
#include "game/decals/decal_templates.hpp"
#include "game/decals/decal_utils.hpp"
#include "game/decals/tap_decals.hpp"
#include "game/enemies/game_enemies.hpp"
#include "game/heroes/heroes.hpp"
#include "game/modifiers/game_modifiers.hpp"
#include "game/modifiers/tower_auras.hpp"
#include "game/modifiers/track_fx.hpp"
#include "game/powers/items.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/powers/power_templates.hpp"
#include "game/registration/game_upgrade_setup.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/projectiles/game_missiles.hpp"
#include "game/projectiles/game_rays.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/projectiles/ricochet_bullets.hpp"
#include "game/projectiles/simple_rays.hpp"
#include "game/projectiles/update1_projectiles.hpp"
#include "game/projectiles/wildcat_projectiles.hpp"
#include "game/projectiles/wizard_bolts.hpp"
#include "framework/templates/template_files.hpp"
#include "game/stages/build_spot_template.hpp"
#include "game/stages/stages.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {

std::vector<std::string_view> chained_scripts() {
    return {"scripts", "scripts_game"};
}

// The towers' records are not among these: game_registrations lists register_game_tower_behaviours
// as its own entry, so a caller that runs only this function has no tower behaviours. The
// framework's records must already be in the table, because some game records borrow a routine
// from them, as mod_utils_stun_chance does from mod_stun.
void register_game_behaviours(EntityDb& db) {
    register_game_modifier_behaviours(db);
    register_tower_aura_behaviours(db);
    register_track_fx_behaviours(db);
    register_game_arrow_behaviours(db);
    register_ricochet_behaviours(db);
    register_game_ray_behaviours(db);
    register_simple_ray_behaviours(db);
    register_wizard_bolt_behaviours(db);
    register_game_missile_behaviours(db);
    register_game_controller_behaviours(db);
    register_decal_behaviours(db);
    register_hero_behaviours(db);
    register_power_behaviours_zq6(db);
    register_game_enemy_behaviours(db);
    register_tap_decal_behaviours(db);
    register_stage_behaviours(db);
    register_update1_projectile_behaviours(db);
    register_wildcat_projectile_behaviours(db);
}

void register_game_enemy_templates(EntityDb& db) { load_game_enemy_files(db, "enemy templates"); }

void register_game_build_spot(EntityDb& db) {
    // The loader hands its errors back in the result. Throwing its report stops a scene at once
    // instead of letting it run without the spot. game_registrations does not list this function,
    // so a scene that needs the spot registers it itself.
    const TemplateFileLoad load = load_template_text(db, plain_build_spot_template("tower_holder"), "build_spot", {});
    if (!load.ok()) throw std::runtime_error(load.report());
}

std::vector<Registration> game_registrations() {
    // Order matters here: a later record replaces an earlier one of the same name, so moving the
    // game's behaviours above the framework's would undo the game's replacements. New behaviour
    // registrations belong before the first template entry.
    return {&register_components, &register_framework_behaviours, &register_game_behaviours,
            &register_game_tower_behaviours,
            &register_framework_templates, &register_game_projectile_templates,
            static_cast<Registration>(&register_game_tower_templates),
            &register_game_controller_templates, &register_game_decal_templates, &register_power_templates,
            &register_game_enemy_templates,      &register_game_hero_templates,   &register_stage_templates};
}

// The tree functions are passed uncalled, for the runner to use, and the last member makes a new
// driver for each store it is given.
StageProgram game_stage_program() {
    // The game screen credits the hearts and gold the items announce; a headless run needs the same.
    return StageProgram{game_registrations(), game_stage_scripts(), make_game_upgrade_tree, learn_hero_tree,
                        [](Store& store) { return std::make_shared<ItemCreditDriver>(store); }};
}

}  // namespace zq::game

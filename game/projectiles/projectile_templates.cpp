/*
 * Defines the projectile templates as a base template, a callback that sets fields and the scripts
 * to run. The public entry point wraps the shared balance table in a reader, lets the second
 * function build the templates from it, and then checks which keys the reader could not serve.
 * Keys are gathered instead of stopping at the first, so one failed start names them together.
 */
#include "game/projectiles/projectile_templates.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_keys.hpp"
#include "game/balance/balance_table.hpp"

namespace zq::game {

void register_game_projectile_templates(EntityDb& db) {
    // The table the other registration steps read, not a second parse of the file.
    const std::shared_ptr<const BalanceRead> read = shared_game_balance("projectile templates");
    BalanceReader balance(*read->root);
    register_game_projectile_templates_from(db, balance);
    // This check has to follow the registration, since the reader learns of a missing key when a
    // template asks for it. The templates are already in `db` when the exception leaves.
    if (balance.missing().empty()) return;
    std::string keys;
    for (const std::string& k : balance.missing()) keys += " " + k;
    throw std::runtime_error("the balance table lacks what the projectile templates read:" + keys);
}

// Does not throw for missing keys itself; a caller with its own reader has to look at `missing()`
// afterwards.
void register_game_projectile_templates_from(EntityDb& db, BalanceReader& balance) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("arrow_zq6", "arrow")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.extra.set("fixed_height", 50);  // apex of every tower arrow: 20 frames of flight
            b.predict_target_pos = false;
            b.prediction_error = false;
        })
        .main_script({"arrow_ZQ6_fixed_height.insert", "arrow_ZQ6.update"});
    // Takes its fields from `arrow_zq6` and differs in the insert step; the flight itself runs the
    // same update.
    c.t("arrow_zq6_45", "arrow_zq6").main_script({"arrow_ZQ6_45_degrees.insert", "arrow_ZQ6.update"});
    c.t("bullet_ricochet_zq6", "bullet")
        .set([&](Entity& e) {
            Bullet& b = *e.bullet;
            b.extra.set("fixed_speed", 600);
            b.damage_min = balance.number("projectiles.ricochet.damage_min");
            b.damage_max = balance.number("projectiles.ricochet.damage_max");
            b.damage_type = DAMAGE_PHYSICAL;
            b.vis_bans = F_FLYING;
            // The update reads these two from the entity's free fields but `fixed_speed` from the
            // bullet part's. Set on the wrong one, a field reads as 0: no bounces, no range or no
            // speed.
            e.extra.set("max_bounces", balance.number("projectiles.ricochet.max_bounces"));
            e.extra.set("bounce_range", balance.number("projectiles.ricochet.bounce_range"));
        })
        .main_script({"bullet_ricochet.update"});
    c.t("bullet_demon_flareon", "bullet")
        .set([&](Entity& e) {
            Bullet& b = *e.bullet;
            // The flight lasts this long whatever the distance, so a farther target means a faster
            // shot.
            b.flight_time = 0.8;
            b.damage_min = balance.number("enemies.shadow_order.demon_flareon.ranged_attack.damage_min");
            b.damage_max = balance.number("enemies.shadow_order.demon_flareon.ranged_attack.damage_max");
            b.damage_type = DAMAGE_MAGICAL;
        })
        .main_script({"arrow.insert", "bullet_demon_flareon.update"});
    c.t("bolt_tower_wizard_zq6", "bullet")
        .comps({"force_motion"})
        .set([&](Entity& e) {
            Bullet& b = *e.bullet;
            // Lists by tower level: the bolt's level picks its entry.
            b.damage_min = balance.value("towers.wizard.basic_attack.damage_min");
            b.damage_max = balance.value("towers.wizard.basic_attack.damage_max");
            b.damage_type = DAMAGE_MAGICAL;
            b.max_track_distance = REF_H / 12;
            b.align_with_trajectory = true;
            b.extra.set("chance_to_ignore_mr", balance.number("towers.wizard.basic_attack.chance_to_ignore_mr"));
            e.force_motion->max_v = 360;
            e.force_motion->max_a = 1800;
            e.force_motion->a_step = 10;
            // A default: the insert step replaces it when the entity has `impulse_per_distance`.
            e.extra.set("initial_impulse", 1200);
            e.extra.set("initial_impulse_duration", 0.3);
            e.extra.set("initial_impulse_angle", 0.8);
        })
        .main_script({"bolt_tower_wizard.insert", "bolt_tower_wizard.update"});
    c.t("missile_zq6", "bullet")
        .set([&](Entity& e) {
            Bullet& b = *e.bullet;
            b.min_speed = 300;
            b.max_speed = 600;
            b.acceleration_factor = 0.05;
            // The turning circle has a radius of speed / turn speed: 50 units at the lowest speed
            // and 100 at the highest. Raising the speeds alone widens it and makes near targets
            // harder to reach.
            b.turn_speed = 6;
            b.damage_min = balance.number("projectiles.missile.damage_min");
            b.damage_max = balance.number("projectiles.missile.damage_max");
            b.damage_type = DAMAGE_EXPLOSION;
            // No radius means one hit on the target instead of area damage.
            b.damage_radius = 0;
            b.extra.set("retarget_range", 150);
        })
        .main_script({"missile_ZQ6.update"});
    c.t("mod_ray_arcane_zq6", "modifier")
        .comps({"dps", "render"})
        .set([&](Entity& e) {
            e.modifier->duration = 1.0;
            e.dps->damage_min = balance.number("zq1_mode.towers.arcane_wizard.basic_attack.damage_min");
            e.dps->damage_max = balance.number("zq1_mode.towers.arcane_wizard.basic_attack.damage_max");
            // With the duration of 1 s this makes four payments. It must stay above 0, or the
            // update refuses to run.
            e.dps->damage_every = 0.25;
            e.dps->damage_type = DAMAGE_MAGICAL;
        })
        .main_script({"mod_ray_arcane.update"});
}

}  // namespace zq::game

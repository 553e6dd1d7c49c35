#include "game/projectiles/projectile_templates.hpp"

#include "framework/templates/template_builder.hpp"

namespace zq::game {

void register_game_projectile_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("arrow_zq6", "arrow")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.extra.set("fixed_height", 50);  // apex of every tower arrow: 20 frames of flight
            b.predict_target_pos = false;
            b.prediction_error = false;
        })
        .main_script({"arrow_ZQ6_fixed_height.insert", "arrow_ZQ6.update"});
    c.t("arrow_zq6_45", "arrow_zq6").main_script({"arrow_ZQ6_45_degrees.insert", "arrow_ZQ6.update"});
    c.t("bullet_ricochet_zq6", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.extra.set("fixed_speed", 600);
            b.damage_min = 40;  // balance: towers.ricochet.damage_min
            b.damage_max = 40;  // balance: towers.ricochet.damage_max
            b.damage_type = DAMAGE_PHYSICAL;
            b.vis_bans = F_FLYING;
            e.extra.set("max_bounces", 3);      // balance: towers.ricochet.max_bounces
            e.extra.set("bounce_range", 150);   // balance: towers.ricochet.bounce_range
        })
        .main_script({"bullet_ricochet.update"});
    c.t("bullet_demon_flareon", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.flight_time = 0.8;
            b.damage_min = 20;  // balance: enemies.demon_flareon.ranged.damage_min
            b.damage_max = 30;  // balance: enemies.demon_flareon.ranged.damage_max
            b.damage_type = DAMAGE_MAGICAL;
        })
        .main_script({"arrow.insert", "bullet_demon_flareon.update"});
    c.t("mod_ray_arcane_zq6", "modifier")
        .comps({"dps", "render"})
        .set([](Entity& e) {
            e.modifier->duration = 1.0;
            e.dps->damage_min = 76;  // balance: towers.arcane_wizard.ray.damage_min
            e.dps->damage_max = 140; // balance: towers.arcane_wizard.ray.damage_max
            e.dps->damage_every = 0.25;
            e.dps->damage_type = DAMAGE_MAGICAL;
        })
        .main_script({"mod_ray_arcane.update"});
}

}  // namespace zq::game

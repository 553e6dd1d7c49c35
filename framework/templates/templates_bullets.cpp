// Projectiles and spells. A shooter creates one from the name in its attack,
// sets pos, bullet.from, bullet.to, target and source, and queues it; the
// bound behaviour flies it and deals the damage. Fields the behaviours read
// that the bullet component does not declare are its own fields (extra).

#include <numbers>

#include "framework/templates/templates.hpp"

namespace zq {

namespace {

void register_arrows(Catalogue& c) {
    // Derivatives set their damage: the base leaves it at 0.
    c.t("arrow", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.flight_time = frames(22);
            b.predict_target_pos = true;
            b.prediction_error = true;
            b.hide_radius = 6.0;
            b.extra.set("hit_distance", 22);
            b.damage_type = DAMAGE_PHYSICAL;
            b.extra.set("hit_blood_fx", "fx_blood_splat");
            b.miss_decal = Name("decal_arrow");
            b.extra.set("miss_fx_water", "fx_splash_small");
            b.pop = {"pop_shunt", "pop_oof"};
            b.pop_chance = 1.0;
            b.pop_conds = DR_KILL;
            static_picture(e, 1, "arrow");
            e.sound_events->insert = "ArrowSound";
        })
        .main_script({"arrow.insert", "arrow.update"});

    c.t("arrow_legionnaire", "arrow").set([](Entity& e) {
        e.bullet->flight_time = frames(20);
        e.bullet->damage_min = 15;
        e.bullet->damage_max = 30;
    });

    // Derivatives set bullet.min_speed, the speed of the straight flight.
    c.t("shotgun", "bullet")
        .set([](Entity& e) {
            e.bullet->max_track_distance = 128;
            e.bullet->hide_radius = 25.0;
            e.bullet->pop = {"pop_aack"};
            e.bullet->pop_chance = 1.0;
            e.bullet->pop_conds = DR_KILL;
            static_picture(e, 1, "bullet");
        })
        .main_script({"shotgun.insert", "shotgun.update"});
}

void register_bombs(Catalogue& c) {
    // No pop chance nor conditions: the pop shows at every impact.
    c.t("bomb", "bullet")
        .comps({"sound_events"})
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.flight_time = frames(31);
            b.rotation_speed = 600 * std::numbers::pi / 180;  // the sign follows the flight
            b.hide_radius = 8.0;
            b.damage_type = DAMAGE_EXPLOSION;
            b.damage_min = 8;
            b.damage_max = 15;
            b.damage_radius = 62.4;
            b.damage_flags = F_AREA;
            b.hit_fx = Name("fx_explosion_small");
            b.hit_decal = Name("decal_bomb_crater");
            b.extra.set("hit_fx_water", "fx_explosion_water");
            b.pop = {"pop_kboom"};
            static_picture(e, 1, "bombs_0001");
            e.sound_events->insert = "BombShootSound";
            e.sound_events->extra.set("hit", "BombExplosionSound");
            e.sound_events->extra.set("hit_water", "RTWaterExplosion");
        })
        .main_script({"bomb.insert", "bomb.update"});

    struct Variant {
        const char* name;
        const char* picture;
        double damage_min, damage_max, radius;
        bool align;  // turns with its velocity instead of spinning
    };
    const Variant variants[] = {
        {"bomb_dynamite", "bombs_0002", 20, 40, 62.4, false},
        {"bomb_black", "bombs_0003", 30, 60, 67.2, true},
    };
    for (const Variant& v : variants) {
        c.t(v.name, "bomb").set([&](Entity& e) {
            e.bullet->damage_min = v.damage_min;
            e.bullet->damage_max = v.damage_max;
            e.bullet->damage_radius = v.radius;
            if (v.align) e.bullet->align_with_trajectory = true;
            sprite(e).name = v.picture;
        });
    }
}

void register_bolts(Catalogue& c) {
    // Derivatives set their damage: the base leaves it at 0.
    c.t("bolt", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.min_speed = 30.0;
            b.max_speed = 300.0;
            b.acceleration_factor = 0.05;
            b.max_track_distance = 128;
            b.damage_type = DAMAGE_MAGICAL;
            b.hit_fx = Name("fx_bolt_hit");
            b.pop = {"pop_zap"};
            b.pop_conds = DR_KILL;
            // Animated: the behaviour plays its "flying" animation.
            Sprite& s = sprite(e);
            s.prefix = Name("bolt");
            s.anchor = {39.0 / 80, 23.0 / 52};
            e.sound_events->insert = "BoltSound";
        })
        .main_script({"bolt.insert", "bolt.update"});

    c.t("bolt_enemy", "bolt")
        .set([](Entity& e) {
            e.bullet->damage_type = DAMAGE_PHYSICAL;
            e.bullet->pop.clear();
            e.bullet->pop_conds.reset();
        })
        .main_script({"bolt_enemy.insert", "bolt_enemy.update"});
}

}  // namespace

void register_bullet_templates(Catalogue& c) {
    // Created from spell_attack.spell with source and target set; the game's
    // spells bind the behaviour.
    c.t("spell").comps({"spell", "main_script"});

    c.t("bullet").comps({"bullet", "pos", "render", "sound_events", "main_script"}).set([](Entity& e) {
        sprite(e).z = Z_BULLETS;
    });
    register_arrows(c);
    register_bombs(c);
    register_bolts(c);
}

}  // namespace zq

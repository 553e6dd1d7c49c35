// Auras (entities acting on every unit inside an elliptic area, periodically,
// for a time) and the framework's user powers and items: the fireball rain
// with its projectile, explosion, shadow, trail and scorched ground, and the
// reinforcements. The creator of an aura sets pos, as a rule aura.source_id,
// aura.level and aura.ts.

#include <numbers>

#include "framework/templates/templates.hpp"

namespace zq {

namespace {

void register_auras(Catalogue& c) {
    c.t("aura").comps({"aura", "pos", "sound_events", "main_script"});

    // Every cycle renews the 2 s lava modifier of each unit still inside;
    // spares friends, flyers and units that ban modifiers or lava.
    c.t("lava", "aura")
        .set([](Entity& e) {
            Aura& a = *e.aura;
            a.mod = Name("mod_lava");
            a.duration = 3;
            a.cycle_time = 0.3;
            a.radius = 70.4;
            a.vis_bans = F_FRIEND | F_FLYING;
            a.vis_flags = F_MOD | F_LAVA;
        })
        .main_script({"aura_apply_mod.insert", "aura_apply_mod.update"});

    // A derivative sets tunnel.pick_pi and tunnel.place_pi.
    c.t("tunnel", "aura")
        .comps({"tunnel"})
        .set([](Entity& e) { e.tunnel->speed_factor = 2; })
        .main_script({"tunnel.update"});

    c.t("aura_screen_shake", "aura")
        .set([](Entity& e) {
            e.aura->duration = 0.5;
            e.aura->extra.set("amplitude", 1);
            e.aura->extra.set("freq_factor", 1);
        })
        .main_script({"aura_screen_shake.update"});
}

void register_scorched_ground(Catalogue& c) {
    // 10-20 physical damage a second for 5 s. The fade's last two key times
    // are texts the tween system evaluates at insertion with `this` the
    // entity: in over 10 frames, opaque, out over the last 0.5 s.
    c.t("power_scorched_water", "aura")
        .comps({"render", "tween"})
        .set([](Entity& e) {
            Aura& a = *e.aura;
            a.duration = 5;
            a.radius = 65;
            a.cycle_time = 1;
            a.damage_min = 10.0;
            a.damage_max = 20.0;
            a.damage_type = DAMAGE_PHYSICAL;
            a.vis_flags = F_MOD;
            a.vis_bans = F_FRIEND | F_FLYING;
            Sprite& s = sprite(e);
            s.name = "fireball_vapor";
            s.z = Z_OBJECTS;
            s.sort_y_offset = -2.0;
            e.tween->remove = false;
            tween_prop(e).keys = {key(0, 0), key(frames(10), 255), key("this.aura.duration-0.5", 255),
                                  key("this.aura.duration", 0)};
        })
        .main_script({"aura_apply_damage.update"});

    // The flames of the second sprite pulse once a second.
    c.t("power_scorched_earth", "power_scorched_water").fresh_sprite(2).fresh_tween_prop(2).set([](Entity& e) {
        static_picture(e, 1, "decal_scorched_earth_base").z = Z_DECALS;
        static_picture(e, 2, "decal_scorched_earth_fire").z = Z_DECALS;
        TweenProp& flames = tween_prop(e, 2);
        flames.sprite_id = 2;
        flames.loop = true;
        flames.keys = {key(0, 0), key(0.5, 255), key(1, 0)};
    });
}

void register_fireball(Catalogue& c) {
    // Drops fireball_count fireballs 0.33 s apart around the chosen point;
    // cooldown is the power's recharge time in seconds.
    c.t("power_fireball_control")
        .comps({"user_power", "pos", "main_script", "user_selection"})
        .set([](Entity& e) {
            e.extra.set("cooldown", 80);
            e.extra.set("max_spread", 20);
            e.extra.set("fireball_count", 3);
            e.extra.set("cataclysm_count", 0);
        })
        .main_script({"power_fireball_control.update"})
        .can_select_point_fn("power_fireball_control.can_select_point");

    // With scorch_earth it leaves burning ground where it lands.
    c.t("power_fireball", "bullet")
        .set([](Entity& e) {
            Bullet& b = *e.bullet;
            b.min_speed = 0.0;
            b.max_speed = 15.0 * FPS;
            b.acceleration_factor = 0.05;
            b.hit_fx = Name("fx_fireball_explosion");
            b.hit_decal = Name("decal_bomb_crater");
            b.damage_type = DAMAGE_TRUE;
            b.damage_radius = 60;
            b.damage_min = 30;
            b.damage_max = 60;
            b.damage_flags = F_AREA;
            e.extra.set("scorch_earth", false);  // read from the fireball, not its bullet
            sprite(e).name = "fireball_proyectile";
            e.sound_events->insert = "FireballRelease";
            e.sound_events->extra.set("hit", "FireballHit");
        })
        .main_script({"power_fireball.update"});

    c.t("fx_fireball_explosion", "fx").set([](Entity& e) {
        Sprite& s = sprite(e);
        s.name = "fireball_explosion";
        s.anchor.y = 0.15;
        s.z = Z_OBJECTS;
    });
    c.t("decal_fireball_shadow", "decal").set([](Entity& e) {
        Sprite& s = sprite(e);
        s.name = "fireball_shadow";
        s.loop = false;
    });
    c.t("ps_power_fireball", "particle_system").set([](Entity& e) {
        ParticleSystem& ps = *e.particle_system;
        ps.name = Name("fireball_particle");
        ps.animated = true;
        ps.loop = false;
        ps.particle_lifetime = {0.25, 0.35};
        ps.alphas = {255, 0};
        ps.scales_x = {1, 2.5};
        ps.scales_y = {1, 2.5};
        ps.scale_var = MinMax{0.4, 0.9};
        ps.scale_same_aspect = false;
        ps.emit_spread = std::numbers::pi;
        ps.emission_rate = 60;
    });
}

}  // namespace

void register_aura_templates(Catalogue& c) {
    register_auras(c);
    // The base of the game's consumable items.
    c.t("user_item").comps({"user_item", "pos", "main_script", "user_selection"});
    register_fireball(c);
    register_scorched_ground(c);

    // Two soldiers "re_current_" 1, 2 or 3, 10 units to either side of the point.
    c.t("power_reinforcements_control")
        .comps({"user_power", "pos", "main_script", "user_selection"})
        .set([](Entity& e) { e.extra.set("cooldown", 99); })
        .main_script({"power_reinforcements_control.insert"})
        .can_select_point_fn("power_reinforcements_control.can_select_point");
}

}  // namespace zq

// Short-lived visuals: one-shot effects, the comic pops, particle emitters
// and the debug damage number. Their creators set the sprite time stamp to
// the current tick; they remove themselves when their animation, tween or
// emission is over.

#include <numbers>
#include <optional>

#include "framework/templates/templates.hpp"

namespace zq {

namespace {

// One row of the effect table: an animation named by prefix and name (or
// name alone), where it is anchored and drawn, and what else the effect
// carries. Empty cells keep the base's.
struct Effect {
    const char* name;
    const char* base;
    const char* prefix;
    const char* animation;
    std::vector<Name> size_names;
    std::optional<double> anchor_x, anchor_y;
    double z;
    std::optional<double> draw_order, sort_y_offset;
    void (*more)(TemplateBuilder&) = nullptr;
};

// The creators replace the sprite name by the blood colour of the unit hit:
// the splat's (an own field of the entity, turned like the projectile), or
// appended to a damage-over-time effect's (an own field of its sprite).
void bleeding(TemplateBuilder& b) {
    b.set([](Entity& e) { sprite(e).extra.set("use_blood_color", true); });
}
void blood_splat(TemplateBuilder& b) {
    b.comps({"sound_events"}).set([](Entity& e) {
        e.extra.set("use_blood_color", true);
        e.sound_events->insert = "HitSound";
    });
}
// Lives until its one animation run or its 0.8 s tween ends, whichever is first.
void coin_jump(TemplateBuilder& b) {
    b.comps({"tween", "sound_events"}).set([](Entity& e) {
        sprite(e).offset.y = 40;
        tween_prop(e).keys = {key(0, 255), key(0.5, 255), key(0.8, 0)};
        e.sound_events->insert = "AssassinGold";
    });
}

void spider_offset(TemplateBuilder& b) {
    b.set([](Entity& e) { sprite(e).offset = {0, 12}; });
}

std::vector<Effect> effects() {
    const std::vector<Name> sm_big_big = {"small", "big", "big"};
    const std::vector<Name> sm_sm_big = {"small", "small", "big"};
    // clang-format off
    // Rows: name, base, prefix, animation, size names, anchor x and y, z, draw order, sort y offset, the rest.
    return {
        {"fx_unit_explode", "fx", "explode", "small", sm_big_big, {}, 0.22, Z_OBJECTS, 1, {}},
        {"fx_soldier_desintegrate", "fx", nullptr, "desintegrate_soldier", {}, {}, 0.24, Z_OBJECTS, 1, {}},
        {"fx_enemy_desintegrate", "fx_fade", "desintegrate_enemy", "small", sm_sm_big, {}, 0.22, Z_OBJECTS, 1, {}},
        {"fx_enemy_desintegrate_air", "fx", "desintegrate_enemy_air", "small", {}, {}, 24.0 / 65, Z_OBJECTS, 1, {}},
        {"fx_spider_explode", "fx", "spider_explode", "small", sm_sm_big, {}, {}, Z_OBJECTS, 1, {}, spider_offset},
        {"fx_bleeding", "fx", "bleeding", "big_red", sm_big_big, {}, {}, Z_OBJECTS, 20, {}, bleeding},
        {"fx_blood_splat", "fx", "blood_splat", "red", {}, 3.0 / 7, {}, Z_EFFECTS, {}, {}, blood_splat},
        {"fx_explosion_big", "fx", "explosion", "big", {}, {}, 0.13, Z_OBJECTS, {}, -2},
        {"fx_explosion_fragment", "fx", "explosion", "fragment", {}, {}, 0.13, Z_OBJECTS, {}, -2},
        {"fx_explosion_air", "fx", "explosion", "air", {}, {}, {}, Z_EFFECTS, {}, {}},
        {"fx_explosion_water", "fx", "explosion", "water", {}, {}, 0.2, Z_OBJECTS, {}, -2},
        {"fx_splash_small", "fx", "water_splash", "small", {}, {}, 0.286, Z_EFFECTS, {}, {}},
        {"fx_enemy_splash", "fx", "enemy_water_splash", "small", sm_sm_big, {}, 9.0 / 38, Z_OBJECTS, {}, -8},
        {"fx_smoke_bullet", "fx", "smoke", "bullet", {}, {}, 0, Z_EFFECTS, {}, {}},
        {"fx_rifle_smoke", "fx", nullptr, "fx_rifle_smoke", {}, -0.2, 0.5, Z_EFFECTS, {}, {}},
        {"fx_tower_buy_dust", "fx", nullptr, "tower_build_dust", {}, {}, {}, Z_EFFECTS, {}, {}},
        {"fx_tower_sell_dust", "fx", nullptr, "tower_sell_dust", {}, {}, {}, Z_EFFECTS, {}, {}},
        {"fx_bolt_hit", "fx", nullptr, "bolt_hit", {}, {}, {}, Z_EFFECTS, {}, {}},
        {"fx_coin_jump", "fx", nullptr, "fx_coin_jump", {}, {}, {}, Z_BULLETS, {}, {}, coin_jump},
        {"fx_ground_hit", "fx", nullptr, "ground_hit_smoke", {}, {}, 0.27, Z_EFFECTS, {}, {}},
    };
    // clang-format on
}

void register_effects(Catalogue& c) {
    // Removed by the timed system after one run of its animation.
    c.t("fx").comps({"pos", "render", "timed"}).set([](Entity& e) {
        e.timed->runs = 1.0;
        Sprite& s = sprite(e);
        s.loop = false;
        s.z = Z_EFFECTS;
    });
    // Shows for 1.5 s and fades out during the last second.
    c.t("fx_fade").comps({"pos", "render", "tween"}).set([](Entity& e) {
        Sprite& s = sprite(e);
        s.loop = false;
        s.z = Z_EFFECTS;
        tween_prop(e).keys = {key(0.5, 255), key(1.5, 0)};
    });

    for (const Effect& fx : effects()) {
        TemplateBuilder b = c.t(fx.name, fx.base);
        b.set([&](Entity& e) {
            Sprite& s = sprite(e);
            if (fx.prefix) s.prefix = Name(fx.prefix);
            s.name = fx.animation;
            if (!fx.size_names.empty()) s.size_names = fx.size_names;
            if (fx.anchor_x) s.anchor.x = *fx.anchor_x;
            if (fx.anchor_y) s.anchor.y = *fx.anchor_y;
            s.z = fx.z;
            if (fx.draw_order) s.draw_order = fx.draw_order;
            if (fx.sort_y_offset) s.sort_y_offset = fx.sort_y_offset;
        });
        if (fx.more) fx.more(b);
    }
    c.t("fx_explosion_small", "fx_explosion_big").set([](Entity& e) { sprite(e).scale = Vec2{0.9, 0.9}; });

    // A burst of coins, one coin_fx every coin_delay seconds, each sliding
    // sideways by a random offset over a random time; then it goes.
    c.t("fx_coin_shower", "decal_scripted")
        .set([](Entity& e) {
            e.extra.set("coin_count", 10);
            e.extra.set("coin_delay", frames(5));
            e.extra.set("coin_fx", "fx_coin_jump");
            e.extra.set("coin_tween_time", list({frames(7), frames(10)}));
            e.extra.set("coin_tween_x_offset", list({13, 25}));
        })
        .main_script({"fx_coin_shower.update"});
}

void register_pops(Catalogue& c) {
    // Bounces in and is removed after 0.9 s. A build whose features hide
    // pops registers them hidden: they are still made, never drawn.
    c.t("pop").comps({"pos", "render", "tween"}).set([&](Entity& e) {
        e.extra.set("pop_y_offset", 30);
        Sprite& s = sprite(e);
        s.animated = false;
        s.z = Z_EFFECTS;
        s.hidden = c.options().pops_hidden;
        e.tween->remove = true;
        TweenProp& bounce = tween_prop(e);
        bounce.name = "scale";
        bounce.keys = {key(0, vec(0.75, 0.75)), key(0.1, vec(1.2, 1.2)), key(0.2, vec(1, 1)),
                       key(0.3, vec(1.1, 1.1)), key(0.4, vec(1, 1)),     key(0.9, vec(1, 1))};
    });

    struct Pop {
        const char* name;
        const char* picture;
        std::optional<double> y_offset;
        bool over_target;
    };
    const Pop pops[] = {
        {"pop_aack", "pop_0015", {}, false},         {"pop_bzzt", "pop_0011", {}, false},
        {"pop_instakill", "pop_0020", {}, true},     {"pop_kapow", "pop_0008", 40, false},
        {"pop_kboom", "pop_0004", {}, false},        {"pop_oof", "pop_0002", {}, false},
        {"pop_pow", "pop_0005", 40, false},          {"pop_puff", "pop_0010", {}, false},
        {"pop_shunt", "pop_0013", {}, false},        {"pop_shunt_violet", "pop_0016", {}, false},
        {"pop_sishh", "pop_0018", {}, false},        {"pop_slurp", "pop_0021", {}, false},
        {"pop_sok", "pop_0006", 40, false},          {"pop_splat", "pop_0020", {}, true},
        {"pop_thunk", "pop_0019", {}, false},        {"pop_whaam", "pop_0009", 40, false},
        {"pop_zap", "pop_0001", {}, false},          {"pop_zap_arcane", "pop_0012", {}, false},
        {"pop_zap_sorcerer", "pop_0014", {}, false}, {"pop_zapow", "pop_0017", {}, false},
    };
    for (const Pop& p : pops) {
        c.t(p.name, "pop").set([&](Entity& e) {
            sprite(e).name = p.picture;
            if (p.y_offset) e.extra.set("pop_y_offset", *p.y_offset);
            if (p.over_target) e.extra.set("pop_over_target", true);
        });
    }
}

void register_particles(Catalogue& c) {
    c.t("particle_system").comps({"pos", "particle_system"});
    // Trails a water-walking enemy, emitting only while it is in water.
    c.t("ps_water_trail", "particle_system").set([](Entity& e) {
        ParticleSystem& ps = *e.particle_system;
        ps.name = Name("UnderwaterParticle2");
        ps.animated = false;
        ps.particle_lifetime = {0.3, 1.2};
        ps.alphas = {255, 10};
        ps.scales_x = {1, 0.05};
        ps.scales_y = {1, 0.05};
        ps.scale_var = MinMax{0.9, 1.1};
        ps.emission_rate = 30;
        ps.z = Z_OBJECTS;
    });
    c.t("ps_missile").comps({"pos", "particle_system"}).set([](Entity& e) {
        ParticleSystem& ps = *e.particle_system;
        ps.name = Name("particle_smokelet");
        ps.animated = false;
        ps.particle_lifetime = {1.6, 1.8};
        ps.alphas = {255, 0};
        ps.scales_x = {1, 3};
        ps.scales_y = {1, 3};
        ps.scale_var = MinMax{0.4, 0.95};
        ps.scale_same_aspect = false;
        ps.emit_spread = std::numbers::pi;
        ps.emission_rate = 30;
    });
}

}  // namespace

void register_effect_templates(Catalogue& c) {
    register_effects(c);
    register_pops(c);
    register_particles(c);

    // One per applied damage record while the damage display is on: it
    // rises 20 units in 1 s and goes.
    c.t("debug_damage_text").comps({"texts", "pos", "render", "tween"}).set([](Entity& e) {
        Text& t = *e.texts->list.at(0);
        t.size = {40, 20};
        t.extra.set("font_name", "hud");
        t.extra.set("font_size", 15);
        t.color = list({0, 0, 0});
        t.sprite_id = 1.0;
        sprite(e).z = Z_BULLETS;
        TweenProp& rise = tween_prop(e);
        rise.name = "offset";
        rise.keys = {key(0, vec(0, 0)), key(0.5, vec(0, 10)), key(1, vec(0, 20))};
        e.tween->remove = true;
    });
}

}  // namespace zq

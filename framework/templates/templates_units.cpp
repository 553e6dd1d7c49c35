// The damage record, the unit templates (soldiers, the barrack soldiers,
// heroes, enemies, bosses) and the two tower templates.

#include "framework/templates/templates.hpp"

namespace zq {

namespace {

// The militia's art: a 52-unit image anchored at 0.17 of its height, so
// heights above the feet are measured from 0.17 x 52 below the anchor.
constexpr double k_militia_anchor_y = 0.17;
constexpr double k_militia_image_h = 52;

void register_soldiers(Catalogue& c) {
    c.t("soldier", "unit")
        .comps({"soldier", "motion", "nav_rally", "main_script", "vis", "regen", "idle_flip", "sound_events", "info"})
        .set([](Entity& e) {
            e.vis->flags = F_FRIEND;
            e.sound_events->death_by_explosion = "DeathEplosion";
        });

    c.t("soldier_militia", "soldier")
        .comps({"melee"})
        .fresh_sprite(1)
        .set([&](Entity& e) {
            e.health->hp_max = 50;
            e.health->dead_lifetime = 10;  // also the respawn time shown
            e.health_bar->offset = {0, 25.16};
            e.health_bar->type = HEALTH_BAR_SIZE_SMALL;
            e.idle_flip->chance = 0.4;
            e.idle_flip->cooldown = 5;
            e.info->portrait = c.on_mobile<Name>("portraits_sc_0001", "info_portraits_soldiers_0001");
            e.info->extra.set("random_name_count", 40);
            e.info->extra.set("random_name_format", "SOLDIER_RANDOM_%i_NAME");
            e.melee->range = 60.0;
            Attack& a = melee_attack(e);
            a.cooldown = 1.0;
            a.damage_min = 1.0;
            a.damage_max = 3.0;
            a.hit_time = frames(5);
            a.sound = Name("MeleeSword");
            a.vis_bans = F_CLIFF;
            a.vis_flags = F_BLOCK;
            e.motion->max_speed = 75;
            if constexpr (IS_SEQUEL) {
                e.nav_rally->delay_min = 0.0;
                e.nav_rally->delay_max = 0.25;
            }
            e.regen->cooldown = 1;
            e.regen->health = 5;
            Sprite& s = sprite(e);
            s.prefix = Name("soldiermilitia");
            s.anchor.y = k_militia_anchor_y;
            s.angles = Table::make_record({{"walk", list({"running"})}});
            e.soldier->melee_slot_offset = {5, 0};
            e.ui->click_rect = c.on_mobile(rect(-20, -5, 40, 40), rect(-10, -2, 20, 25));
            if constexpr (IS_SEQUEL) {
                e.unit->fade_time_after_death = e.health->dead_lifetime - 1;
                e.unit->fade_duration_after_death = 0.3;
            }
            e.unit->hit_offset = {0, 12};
            e.unit->marker_offset = {0, 8 - k_militia_anchor_y * k_militia_image_h};
            e.unit->mod_offset = {0, 21 - k_militia_anchor_y * k_militia_image_h};
        })
        .info_fn("soldier_barrack.get_info")
        .main_script({"soldier_barrack.insert", "soldier_barrack.update", "soldier_barrack.remove"});

    // The two upgraded barrack soldiers change only these; the rest, the
    // dead lifetime and the fade after it included, comes from the militia.
    struct BarrackSoldier {
        const char* name;
        const char* portrait_number;
        const char* prefix;
        double hp_max, armor, regen_health, cooldown, damage_min, damage_max;
    };
    const BarrackSoldier upgrades[] = {
        {"soldier_footmen", "0002", "soldierfootmen", 100, 0.15, 7, 1 + frames(11), 3, 4},
        {"soldier_knight", "0003", "soldierknight", 150, 0.3, 10, 1 + frames(11), 6, 10},
    };
    for (const BarrackSoldier& u : upgrades) {
        c.t(u.name, "soldier_militia").set([&](Entity& e) {
            const std::string number = u.portrait_number;
            e.info->portrait = c.on_mobile<Name>("portraits_sc_" + number, "info_portraits_soldiers_" + number);
            sprite(e).prefix = Name(u.prefix);
            e.health->hp_max = u.hp_max;
            e.health->armor = u.armor;
            e.regen->health = u.regen_health;
            Attack& a = melee_attack(e);
            a.cooldown = u.cooldown;
            a.damage_min = u.damage_min;
            a.damage_max = u.damage_max;
        });
    }
}

void register_heroes(Catalogue& c) {
    // Each game hero binds its own update and provides hero.fn_level_up.
    c.t("hero", "soldier")
        .comps({"hero", "nav_grid"})
        .set([&](Entity& e) {
            e.health_bar->hidden = true;
            e.vis->flags = F_HERO | F_FRIEND;
            write_vis_bans(*e.vis, F_POLYMORPH | F_DISINTEGRATED | F_CANNIBALIZE | F_SKELETON);
            e.regen->last_hit_standoff_time = 1;
            Sprite& s = sprite(e);
            s.angles = Table::make_record({{"walk", list({"running"})}});
            s.name = "idle";
            e.ui->click_rect = c.on_mobile(rect(-35, -15, 70, 70), rect(-20, -5, 40, 40));
            e.ui->z = 2;  // heroes win clicks over units of lower z
            e.unit->hit_offset = {0, 12};
        })
        .main_script({"hero_basic.insert"});

    // A hero the stage provides rather than one the player chose.
    c.t("stage_hero", "hero").set([](Entity& e) { e.hero->stage_hero = true; });
}

void register_enemies(Catalogue& c) {
    c.t("enemy", "unit")
        .comps({"enemy", "motion", "nav_path", "main_script", "sound_events", "vis", "info"})
        .set([&](Entity& e) {
            e.vis->flags = F_ENEMY;
            Sprite& s = sprite(e);
            s.angles = Table::make_record({{"walk", list({"walkingRightLeft", "walkingUp", "walkingDown"})}});
            // The walk keeps its facing until the heading is 10 degrees past a border.
            s.angles_stickiness = Table::make_record({{"walk", 10}});
            e.ui->click_rect = c.on_mobile(rect(-25, -10, 50, 50), rect(-10, -5, 20, 30));
            e.sound_events->death = "DeathHuman";
            e.sound_events->death_by_explosion = "DeathEplosion";
            if constexpr (IS_SEQUEL) {
                e.unit->fade_time_after_death = 3.0;
                e.unit->fade_duration_after_death = 0.3;
            }
        })
        .info_fn("enemy_basic.get_info")
        .main_script({"enemy_basic.insert", "enemy_mixed.update"});

    // Each boss of the game binds its own behaviour.
    c.t("boss", "unit")
        .comps({"enemy", "motion", "nav_path", "main_script", "vis", "info", "sound_events"})
        .set([](Entity& e) {
            e.vis->flags = F_ENEMY | F_BOSS;
            e.ui->click_rect = rect(-20, -5, 40, 90);
        })
        .info_fn("enemy_basic.get_info");
}

void register_towers(Catalogue& c) {
    // The game's towers bind their own update.
    c.t("tower")
        .comps({"tower", "pos", "render", "main_script", "ui", "info", "sound_events", "editor", "editor_script"})
        .set([](Entity& e) {
            e.tower->level = 1.0;
            sprite(e).z = Z_TOWER_BASES;
            e.ui->click_rect = rect(-40, -12, 80, 70);
            e.ui->has_nav_mesh = true;
            e.sound_events->extra.set("sell", "GUITowerSell");
            e.editor->props = list({
                prop("tower.terrain_style", PT_NUMBER), prop("tower.default_rally_pos", PT_COORDS),
                prop("tower.holder_id", PT_STRING), prop("ui.nav_mesh_id", PT_STRING),
                prop("editor.game_mode", PT_NUMBER),  // 0: every game mode
            });
        })
        .info_fn("tower_common.get_info")
        .editor_script({"editor_tower.insert", "editor_tower.remove"});

    // The construction standing on a spot while a bought tower is built. A
    // derived template names the tower in build_name and its picture in
    // sprite 2; the tower upgrade system reads build_name at creation.
    c.t("tower_build")
        .comps({"pos", "tower", "main_script", "render", "tween", "sound_events", "ui"})
        .fresh_sprite(2)
        .fresh_sprite(3)
        .fresh_sprite(4)
        .set([](Entity& e) {
            e.tower->type = Name("build_animation");
            e.tower->can_be_mod = false;
            e.extra.set("build_name", "");
            e.extra.set("build_duration", 0.8);
            struct StaticSprite {
                const char* name;
                Vec2 offset;
            };
            // "%04i" takes the terrain style when the entity is placed.
            const StaticSprite sprites[] = {
                {"terrain_archer_%04i", {0, 15}}, {"", {0, 39}}, {"buildbar_bg", {0, 50}}, {"buildbar", {-21, 50}}};
            for (std::size_t i = 0; i < 4; ++i) {
                Sprite& s = sprite(e, i + 1);
                s.name = sprites[i].name;
                s.animated = false;
                s.offset = sprites[i].offset;
            }
            sprite(e, 4).anchor = {0, 0.5};
            // The bar grows from its left end, timed from sprite 4's time
            // stamp, which the update routine sets when it starts.
            TweenProp& grow = tween_prop(e);
            grow.name = "scale";
            grow.sprite_id = 4;
            grow.keys = {key(0, vec(0, 1)), key(0.8, vec(1, 1))};
            e.tween->remove = false;
            e.ui->can_click = false;
            e.ui->can_select = false;
            e.sound_events->insert = "GUITowerBuilding";
        })
        .main_script({"tower_build.update"});
}

}  // namespace

void register_unit_templates(Catalogue& c) {
    // The damage record is the `damage` component alone: creators fill
    // d->damage and append the record to the store's damage queue.
    c.t("damage").comps({"damage"});

    c.t("unit").comps({"unit", "pos", "heading", "health", "health_bar", "render", "ui"}).set([&](Entity& e) {
        e.ui->click_rect = c.on_mobile(rect(-20, -5, 40, 40), rect(-15, 0, 30, 30));
    });
    register_soldiers(c);
    register_heroes(c);
    register_enemies(c);
    register_towers(c);
}

}  // namespace zq

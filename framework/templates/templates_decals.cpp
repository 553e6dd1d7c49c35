// Decals (scenery, ground marks, flags, range circles, tombstones), the
// selection markers and the controllers the in-game GUI creates to manage
// other entities. The GUI sets a controller's `target` (or `pi`) and its
// `done`; both start unset.

#include "framework/templates/templates.hpp"

namespace zq {

namespace {

// The level editor's props of a placed picture: its name, scale and turn.
Value picture_props() {
    return list({
        prop("render.sprites[1].name", PT_STRING),
        prop("render.sprites[1].scale", PT_COORDS),
        prop("render.sprites[1].r", PT_NUMBER, ONE_DEGREE),
    });
}

void register_generic_decals(Catalogue& c) {
    // Removed by the timed system after one run of its animation.
    c.t("decal_timed", "decal").comps({"timed"}).set([](Entity& e) { sprite(e).loop = false; });
    // Removed once its non-looping tween props reach their last key.
    c.t("decal_tween", "decal").comps({"tween"}).set([](Entity& e) { e.tween->remove = true; });
    // Derived templates bind their routine.
    c.t("decal_scripted", "decal").comps({"main_script"});

    c.t("decal_static", "decal").comps({"editor"}).set([](Entity& e) {
        Sprite& s = sprite(e);
        s.animated = false;
        s.z = Z_DECALS;
        s.scale = Vec2{1, 1};
        e.editor->props = picture_props();
    });
    // The render system starts each copy at a random phase.
    c.t("decal_loop", "decal").comps({"editor"}).set([](Entity& e) {
        Sprite& s = sprite(e);
        s.random_ts = 1.0;
        s.z = Z_DECALS;
        s.scale = Vec2{1, 1};
        e.editor->props = picture_props();
    });

    // In the editor the decal always shows and loops, whatever a derived
    // template sets.
    c.t("decal_delayed_play", "decal")
        .comps({"main_script", "delayed_play", "editor"})
        .set([](Entity& e) {
            Sprite& s = sprite(e);
            s.loop = false;
            s.scale = Vec2{1, 1};
            e.editor->props = list({
                prop("render.sprites[1].r", PT_NUMBER, ONE_DEGREE),
                prop("render.sprites[1].scale", PT_COORDS),
                prop("delayed_play.min_delay", PT_NUMBER),
                prop("delayed_play.max_delay", PT_NUMBER),
            });
            e.editor->extra.set("overrides", Table::make_record({{"render.sprites[1].hidden", false},
                                                                 {"render.sprites[1].loop", true}}));
        })
        .main_script({"delayed_play.update"});

    c.t("decal_delayed_click_play", "decal")
        .comps({"main_script", "delayed_play", "ui"})
        .set([](Entity& e) {
            sprite(e).loop = false;
            e.ui->can_click = true;
        })
        .main_script({"delayed_play.update"});
    c.t("decal_click_play", "decal")
        .comps({"main_script", "click_play", "ui"})
        .set([](Entity& e) {
            sprite(e).loop = false;
            e.ui->can_click = true;
        })
        .main_script({"click_play.update"});
    c.t("decal_click_pause", "decal")
        .comps({"main_script", "ui"})
        .set([](Entity& e) { e.ui->can_click = true; })
        .main_script({"click_pause.update"});
    c.t("decal_sequence", "decal")
        .comps({"main_script", "sequence"})
        .set([](Entity& e) { sprite(e).loop = false; })
        .main_script({"sequence.update"});
    c.t("decal_delayed_sequence", "decal")
        .comps({"main_script", "delayed_sequence"})
        .set([](Entity& e) { sprite(e).loop = false; })
        .main_script({"delayed_sequence.update"});

    c.t("decal_background", "decal").comps({"editor"}).set([](Entity& e) {
        sprite(e).animated = false;
        e.pos->x = REF_W / 2;
        e.pos->y = REF_H / 2;
        e.editor->props = list({
            prop("render.sprites[1].name", PT_STRING),
            prop("render.sprites[1].z", PT_NUMBER, 1),
            prop("render.sprites[1].sort_y", PT_NUMBER, 1),
        });
    });
}

void register_stage_marks(Catalogue& c) {
    // An exit of the stage. The second flag's tween runs on that sprite's
    // time stamp, so it fades out between 2 s and 5 s of stage time.
    c.t("decal_defend_point", "decal_tween")
        .comps({"main_script", "editor"})
        .fresh_sprite(2)
        .set([](Entity& e) {
            static_picture(e, 1, "defendFlag_0069").z = Z_DECALS;
            static_picture(e, 2, "defendFlag_0060").z = Z_DECALS;
            TweenProp& fade = tween_prop(e);
            fade.sprite_id = 2;
            fade.keys = {key(2, 255), key(5, 0)};
            e.tween->remove = false;
            e.editor->extra.set("exit_id", 1);
            e.editor->props = list({prop("editor.exit_id", PT_NUMBER)});
        })
        .main_script({"decal_defend_point.insert"});

    // editor.tag lets stage scripts find placed entities.
    c.t("decal_defense_flag", "decal").comps({"editor"}).set([](Entity& e) {
        static_picture(e, 1, "DefenseFlag").anchor = {0.5, 0.17};
        e.editor->extra.set("tag", 0);
        e.editor->props = list({prop("editor.tag", PT_NUMBER)});
    });
    c.t("decal_defense_flag_water", "decal").set([](Entity& e) {
        Sprite& s = sprite(e);
        s.name = "decal_defense_flag_water";
        s.anchor = {0.5, 7.0 / 54};
    });

    c.t("decal_bomb_crater", "decal_tween").set([](Entity& e) {
        static_picture(e, 1, "decal_bomb_crater");
        tween_prop(e).keys = {key(1, 255), key(2.5, 0)};
    });
    // The unit death steps name it by the blood colour and set its z.
    c.t("decal_blood_pool", "decal_tween").set([](Entity& e) {
        Sprite& s = sprite(e);
        s.prefix = Name("blood_pool");
        s.name = "red";
        s.z = Z_DECALS;
        tween_prop(e).keys = {key(1, 255), key(5, 0)};
    });
    c.t("decal_ground_hit", "decal_timed").set([](Entity& e) {
        Sprite& s = sprite(e);
        s.name = "ground_hit_decal";
        s.z = Z_DECALS;
    });
    // The hero component's default tombstone.
    c.t("decal_hero_tombstone", "decal").set([](Entity& e) {
        Sprite& s = static_picture(e, 1, "hero_death_0039");
        s.anchor = {0.5, 0.16};
        s.z = Z_OBJECTS;
    });
    c.t("decal_rally_feedback", "decal").comps({"timed"}).set([](Entity& e) {
        e.timed->runs = 1.0;
        Sprite& s = sprite(e);
        s.name = "decal_rally_feedback";
        s.loop = false;
        s.z = Z_OBJECTS;
    });

    // Four mirrored quarters make one circle; actual_radius is the radius
    // the pictures show at scale 1.
    c.t("decal_rally_range", "decal").fresh_sprite(2).fresh_sprite(3).fresh_sprite(4).set([](Entity& e) {
        const Vec2 mirrors[] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
        for (std::size_t i = 0; i < 4; ++i) {
            Sprite& s = static_picture(e, i + 1, "rally_circle");
            s.anchor = {1, 0};
            s.z = Z_OBJECTS_SKY;
            s.scale = mirrors[i];
        }
        e.extra.set("actual_radius", 137);
    });
    c.t("decal_tower_range", "decal_rally_range").set([](Entity& e) {
        for (std::size_t i = 1; i <= 4; ++i) sprite(e, i).name = "range_circle";
    });
}

void register_markers(Catalogue& c) {
    // The marker controller names them "decal_entity_marker_" and a size
    // word; the medium and large soldier and hero markers are the game's.
    c.t("decal_entity_marker_small", "decal").set([](Entity& e) {
        static_picture(e, 1, "selected_small").z = Z_DECALS;
    });
    struct Marker {
        const char* name;
        const char* picture;
    };
    const Marker markers[] = {{"decal_entity_marker_med", "selected_med"},
                              {"decal_entity_marker_big", "selected_big"},
                              {"decal_entity_marker_soldier_small", "selected_soldier_small"}};
    for (const Marker& m : markers) {
        c.t(m.name, "decal_entity_marker_small").set([&](Entity& e) { sprite(e).name = m.picture; });
    }
}

void register_controllers(Catalogue& c) {
    c.t("entity_marker_controller")
        .comps({"main_script"})
        .main_script({"entity_marker_controller.insert", "entity_marker_controller.update"});

    // Drawn just under the tower bases, pulsing at the in-game hover alpha.
    c.t("clickable_hover_controller")
        .comps({"main_script", "render", "tween"})
        .set([](Entity& e) {
            Sprite& s = sprite(e);
            s.animated = false;
            s.z = Z_TOWER_BASES - 1;
            s.draw_order = -1.0;
            TweenProp& pulse = tween_prop(e);
            pulse.loop = true;
            pulse.keys = {key(0, HOVER_PULSE_ALPHA_MAX_INGAME),
                          key(HOVER_PULSE_PERIOD / 2, HOVER_PULSE_ALPHA_MIN_INGAME),
                          key(HOVER_PULSE_PERIOD, HOVER_PULSE_ALPHA_MAX_INGAME)};
            e.tween->remove = false;
        })
        .main_script({"clickable_hover_controller.insert", "clickable_hover_controller.update",
                      "clickable_hover_controller.remove"});
    c.t("clickable_hover_circle_controller")
        .comps({"main_script", "render"})
        .set([](Entity& e) {
            Sprite& s = sprite(e);
            s.prefix = Name("decal_tower_hover");
            s.name = "default";
            s.z = Z_TOWER_BASES - 1;
            s.draw_order = -1.0;
        })
        .main_script({"clickable_hover_controller.insert", "clickable_hover_controller.update",
                      "clickable_hover_controller.remove"});

    // An arrow walking a path for its controller (own field `owner`).
    c.t("decal_path_marching_ant", "decal")
        .comps({"motion", "nav_path", "main_script", "heading", "tween"})
        .set([](Entity& e) {
            e.motion->max_speed = 45;
            static_picture(e, 1, "waveflag_path_arrow").z = Z_DECALS;
            tween_prop(e).keys = {key(0, 0), key(0.25, 255)};
            e.tween->remove = false;
        })
        .main_script({"decal_path_marching_ant.insert", "decal_path_marching_ant.update"});
    c.t("path_marching_ants_controller")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.extra.set("skip_nodes", 4);
            e.extra.set("ant_template", "decal_path_marching_ant");
        })
        .main_script({"path_marching_ants_controller.update"});
}

}  // namespace

void register_decal_templates(Catalogue& c) {
    // One animated, looping sprite at Z_OBJECTS: the sprite defaults.
    c.t("decal").comps({"pos", "render"});
    register_generic_decals(c);
    register_stage_marks(c);
    register_markers(c);
    register_controllers(c);
}

}  // namespace zq

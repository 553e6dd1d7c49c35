/*
 * Registers three decal templates on top of `decal_scripted`, each a set of free fields plus the
 * routine that reads them. The field keys and script names are plain text, so they must match what
 * the routines in decal_utils look up and register.
 */
#include "game/decals/decal_templates.hpp"

#include "framework/templates/template_builder.hpp"

namespace zq::game {

void register_game_decal_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("decal_track_target_zq6", "decal_scripted")
        .set([](Entity& e) {
            e.extra.set("flip", true);
            e.extra.set("string_front", "walk");
            // "walkingUp" also contains "walk", so without this exclusion the front kind would
            // match it too.
            e.extra.set("exclude_front", "walkingUp");
            e.extra.set("animation_front", "front");
            e.extra.set("string_back", "walkingUp");
            e.extra.set("animation_back", "back");
        })
        .main_script({"decal_utils_track_target.update"});
    c.t("decal_in_loop_out_zq6", "decal_scripted")
        .set([](Entity& e) {
            e.extra.set("animation_start", "start");
            e.extra.set("animation_idle", "idle");
            e.extra.set("animation_end", "end");
            // Seconds of idling between the start and end animations.
            e.extra.set("duration", 1);
        })
        .main_script({"animation_in_loop_out.update"});
    c.t("fx_in_loop_out_zq6", "decal_scripted")
        .set([](Entity& e) {
            e.extra.set("animation_in", "in");
            e.extra.set("animation_loop", "loop");
            e.extra.set("animation_end", "end");
            e.extra.set("loop_time", 1);
        })
        .main_script({"fx_utils_in_loop_out.update"});
}

}  // namespace zq::game

#include "game/controllers/controller_templates.hpp"

#include "framework/templates/template_builder.hpp"

namespace zq::game {

void register_game_controller_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("debug_path_renderer", "decal_scripted")
        .set([](Entity& e) { e.extra.set("path_debug", Value(Table::make({}))); })
        .main_script({"debug_path_renderer.insert"});
    // The tween fades the hint in and out; the routine turns removal on at its end.
    c.t("stage_01_drag_tutorial", "decal_tween")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.tween->remove = false;
            e.tween->disabled = true;
            e.extra.set("time_limit", 8);
        })
        .main_script({"stage_01_drag_tutorial.update"});
    // Fades in at insertion and stays until its creator removes it.
    c.t("screen_focus_circle", "decal_tween")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.tween->remove = false;
            e.tween->disabled = true;
            e.extra.set("radius", 60);
            Sprite& s = *e.render->sprites.front();
            s.z = Z_SCREEN_FIXED;
            s.extra.set("shader", "focus_circle");
            s.extra.set("shader_args", Value(Table::make()));
        })
        .main_script({"screen_focus_circle.insert", "screen_focus_circle.update"});
}

}  // namespace zq::game

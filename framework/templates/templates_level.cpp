// Objects that level files place without being units or scenery (the mega
// spawner, the ambient sound player, the wave flags at path entrances) and
// the shapes the level editor shows around placed objects.

#include "framework/templates/templates.hpp"

namespace zq {

void register_level_templates(Catalogue& c) {
    // Spawns from the points, groups and waves of its load_file (or of
    // spawner data set directly); interrupt stops it for good. Its own
    // field manual_wave starts unset.
    c.t("mega_spawner")
        .comps({"main_script", "editor", "editor_script"})
        .set([](Entity& e) { e.extra.set("interrupt", false); })
        .main_script({"mega_spawner.insert", "mega_spawner.update"})
        .editor_script({"editor_mega_spawner.insert", "editor_mega_spawner.remove"});

    // Plays one of `sounds` (filled by a derived template or the level data)
    // every min_delay to max_delay whole seconds.
    c.t("background_sounds")
        .comps({"main_script"})
        .set([](Entity& e) {
            e.extra.set("min_delay", 15);
            e.extra.set("max_delay", 25);
            e.extra.set("sounds", Table::make());
        })
        .main_script({"background_sounds.update"});

    // One per path entrance. Its insertion records the entrance and refuses
    // the entity, so a wave flag never stays in a stage. In the editor the
    // flag's line (sprite 3, `_width` its picture's width) runs editor.len
    // units in the direction editor.r to the second flag.
    c.t("editor_wave_flag")
        .comps({"pos", "editor", "editor_script", "main_script", "render"})
        .fresh_sprite(2)
        .fresh_sprite(3)
        .set([](Entity& e) {
            e.editor->extra.set("path_id", 1);
            e.editor->extra.set("r", 0);
            e.editor->extra.set("len", 240);
            static_picture(e, 1, "waveFlag_0001");
            static_picture(e, 2, "waveFlag_0004");
            Sprite& line = static_picture(e, 3, "line_red_dotted");
            line.anchor.x = 0;
            line.extra.set("_width", 128);
            line.z = sprite(e, 1).z - 1;
            e.editor->props = list({
                prop("editor.path_id", PT_NUMBER),
                prop("editor.r", PT_NUMBER, ONE_DEGREE),
                prop("editor.len", PT_NUMBER),
            });
        })
        .main_script({"editor_wave_flag.insert"})
        .editor_script({"editor_wave_flag.editor_update"});

    // Drawn at a spawn point's start, its line stretched toward the end by
    // distance / line_image_width, the arrow head at the end.
    c.t("editor_spawner_arrow").comps({"pos", "render", "editor"}).fresh_sprite(2).fresh_sprite(3).set([](Entity& e) {
        static_picture(e, 1, "editor_square_blue").z = Z_OBJECTS_SKY;
        static_picture(e, 2, "line_blue_dotted_thin").anchor.x = 0;
        static_picture(e, 3, "editor_triangle_blue");
        e.extra.set("line_image_width", 128);
    });

    c.t("editor_shape_square_blue").comps({"pos", "render", "editor"}).set([](Entity& e) {
        static_picture(e, 1, "editor_square_blue");
    });
    c.t("editor_shape_triangle_blue").comps({"pos", "render", "editor"}).set([](Entity& e) {
        static_picture(e, 1, "editor_triangle_blue");
    });

    // Made by the editor routine of every placed tower, at its default
    // rally point; its own field tower_id (unset here) names the tower.
    c.t("editor_rally_point")
        .comps({"pos", "editor", "editor_script", "render"})
        .fresh_sprite(2)
        .set([](Entity& e) {
            static_picture(e, 1, "rally_feedback_0002");
            static_picture(e, 2, "line_white_dotted").anchor.x = 0;
            e.extra.set("image_width", 128);
        })
        .editor_script({"editor_rally_point.update", "editor_rally_point.remove"});
}

}  // namespace zq

#pragma once
// The in-game GUI's fixed presentation data (data/game_gui_data.tbl): what
// each notification shows, the text balloons, the ring of tower-menu button
// places, the level marks of skill buttons, the hit-area factors of menu
// actions, the range indicator's offset, the damage icons and the looks of
// blocked power buttons, and how the player's gestures move the camera.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

/// What one notification shows (an enemy by its template name, or a tip).
struct GuiNotification {
    std::string icon;      ///< icon image of the announcement; empty: it has no icon form
    std::string image;     ///< the popup's picture
    std::string kind;      ///< the popup that shows it: "popup_notification_" + kind
    std::string text_key;  ///< base of its texts (+ "_NAME", "_DESCRIPTION", "_EXTRA")
    std::string ach_id;    ///< achievement told of the showing; empty: none
    double ach_flag = 0;
};

/// How the player's gestures move the camera.
struct GuiCameraData {
    double drag_threshold = 0;  ///< window pixels a press moves before it pans instead of tapping
    double pan_damping = 0;     ///< seconds in which the camera closes most of the way to a pan's target
    double wheel_zoom_step = 1;  ///< zoom factor of one wheel step
    double frame_margin = 0;    ///< world units kept in view around the build spots after a cinematic
    double frame_time = 0;      ///< seconds of the move that brings them back when no camera move runs
    // The keyboard's and the pad's pan and zoom, and the view following the keys' focus.
    double key_pan_speed = 0;    ///< window pixels per second a held pan key moves the view
    double stick_pan_speed = 0;  ///< window pixels per second of the right stick pushed all the way
    double stick_dead_zone = 0;  ///< the stick's deflection below which it is at rest
    double follow_margin = 0;    ///< world units the focus keeps from the view's edges
    double follow_time = 0;      ///< seconds of the move that brings the focus in, and of the pad's zoom
};

/// The whole table, read once.
struct GameGuiData {
    std::map<std::string, GuiNotification, std::less<>> notifications;
    std::map<std::string, TablePtr, std::less<>> balloons;  ///< balloon id -> its record
    std::vector<Vec2> ring_places;   ///< place 1..19, GUI units, y down
    std::vector<Vec2> power_places;  ///< one per skill level, from the skill button
    std::map<std::string, double, std::less<>> hit_rect_factors;  ///< menu action -> factor
    Vec2 range_center_offset;
    /// Damage icon name, or a damage type written as its number, -> image.
    std::map<std::string, std::string, std::less<>> damage_icons;
    TablePtr block_styles;  ///< style name -> {image, animations = {block, unblock}}
    /// The camera's gestures; none: the player neither pans nor zooms.
    std::optional<GuiCameraData> camera;

    /// The ring offset of a place; none outside 1..19.
    std::optional<Vec2> ring_place(int place) const;
    /// The hit-area factor of a menu button's action (1 when none is given).
    double hit_rect_factor(std::string_view action) const;
};

/// The table, or what was wrong with it (file:line:column for text that
/// does not read, the key for a field of the wrong form).
struct GameGuiDataRead {
    std::optional<GameGuiData> data;
    std::vector<std::string> errors;
};

/// Reads the text of the table; `file` names it in errors.
GameGuiDataRead read_game_gui_data(std::string_view text, std::string_view file);

}  // namespace zq

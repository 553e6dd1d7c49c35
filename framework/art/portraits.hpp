#pragma once
// Which figure each portrait shows: an enemy's notification icon and popup
// picture show the enemy its notification row names (figures of ours in
// data/art/portraits.tbl); heroes' portraits show the hero their names name.

#include <string>
#include <vector>

#include "framework/art/figure_book.hpp"
#include "framework/core/notation.hpp"

namespace zq::art {

struct NotificationPictures {
    std::vector<std::string> icons, images;  ///< the rows' `icon` and `image` names
    /// The encyclopedia's thumbnail and detail picture of each row's enemy,
    /// numbered as its `image` ("enemy_polaroid_0007" ->
    /// "encyclopedia_enemies_thumb_0007", "encyclopedia_creeps_0007").
    std::vector<std::string> thumbs, details;
    std::vector<std::string> errors;
};

/// Binds the pictures (`icon`, `image`) of every enemy row of the GUI
/// data's `notifications` to the row's figure; an enemy row with no figure
/// in portraits.tbl is an error naming it.
NotificationPictures bind_notification_pictures(FigureBook& book, const Table& gui_data);

/// The encyclopedia's tower pictures and skill icons.
struct EncyclopediaTowerPictures {
    std::vector<std::string> thumbs, details;  ///< "encyclopedia_towers_thumb_%04i", "polaroids_towers_%04i"
    std::vector<std::string> skills;           ///< "room_encyclopedia_image_skill_<tower>_%04i"
    std::vector<std::string> errors;
};

/// Binds the pictures of every tower template under `templates` that gives
/// `info.enc_icon` to the building portraits.tbl's `towers` gives its entry
/// of the game settings' `tower_order`, at the template's level (an entry
/// that is a template of its own, the top of its line: level 4); and each
/// entry's skill icons 1..n to portraits.tbl's `skills`. Errors: a number
/// given twice, a numbered template of no entry, an entry with no building.
EncyclopediaTowerPictures bind_encyclopedia_towers(FigureBook& book, const Table& game_settings,
                                                   const std::filesystem::path& templates);

/// The shop's items (shop.tbl's `shop_order`): the bag's icon and thumb,
/// and the shop room's card and portrait, which show the item as its thumb
/// does (bound to its look).
struct ShopPictures {
    std::vector<std::string> icons, thumbs, cards, portraits;
};
ShopPictures bind_shop_pictures(FigureBook& book, const Table& shop);

/// The units' room icons, by the new-slot table's groups: a tower's
/// "icon_room_tower_<t>" its building at level 1, a hero's "icon_room_<h>"
/// the hero's face, a power's "icon_room_power_<p>" the look of its victory
/// card; the room's big portrait "room_portrait_big_<full name>" the same.
/// Errors: a unit with no figure of its own.
struct RoomIcons {
    std::vector<std::string> icons, bigs;
    std::vector<std::string> errors;
};
RoomIcons bind_room_icons(FigureBook& book, const Table& slot_template);

/// The portrait names the templates under `folder` give their units
/// (`info.portrait`, `info.hero_portrait`), sorted, each once.
std::vector<std::string> template_portraits(const std::filesystem::path& folder);

}  // namespace zq::art

#pragma once
// The tower menu table: for each menu key (the selected entity's tower type)
// one ring menu per tower level, each a list of buttons with an action and
// its argument, images, ring place, sounds and tooltip texts. Read once in
// data mode; texts are locale keys resolved while the table loads.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// A tooltip's title and description.
struct MenuTip {
    std::string title;
    std::string desc;
};

/// One button of a ring menu; fields a kind of item does not carry stay empty.
struct TowerMenuItem {
    std::string action;               ///< "tw_upgrade", "tw_sell", "upgrade_power" ...
    Value action_arg;                 ///< a string, a whole number, or nil
    std::string image, halo, check;   ///< image names
    int place = 0;                    ///< ring place 1-19; 0 on the build items of "holder"
    std::string type, preview;        ///< build items: the tower type built
    std::vector<std::string> sounds;
    std::vector<int> shared_places;
    std::string tt_title, tt_desc, tt_phrase;
    std::vector<MenuTip> tt_list;     ///< power items: one tip per power level
    std::vector<std::string> image_modes;  ///< mode switches: the image of mode 0 and 1
    MenuTip mode_tips[2];                  ///< mode switches: title and description per mode
    std::string mode_phrases[2];
    bool disableable = false;
    bool dynamic_rally = false;
};

/// The buttons of one menu, in stored order.
using TowerMenu = std::vector<TowerMenuItem>;

/// Every menu key with its menus, entry 0 for tower level 1.
struct TowerMenuTable {
    std::map<std::string, std::vector<TowerMenu>, std::less<>> menus;

    /// The menus of a key; nullptr for a key the table lacks.
    const std::vector<TowerMenu>* find(std::string_view key) const;
    /// The menu of a key at a tower level (1-based); nullptr when there is none.
    const TowerMenu* menu(std::string_view key, int level) const;
};

/// Looks a locale key up; the key itself when the locale lacks it.
using MenuTextLookup = std::function<std::string(std::string_view key)>;

/// The table read from a text, and what was wrong with it.
struct TowerMenusRead {
    std::optional<TowerMenuTable> table;  ///< none when the text does not parse
    std::vector<std::string> errors;      ///< "FILE: key menu N item I: message", in order
};

/// The stage script's key naming the menu entries a stage leaves live
/// (their `action_arg`: one text or a list of them; a lesson may add one
/// while it runs); the GUI then plays them with menus_with_live_entries.
inline constexpr std::string_view TOWER_MENUS_LIVE_ENTRY = "tower_menus_live_entry";

/// A copy of `menus` in which every entry is inert ("tw_none") but those
/// whose argument is one of `live_args`; `menus` itself is left alone.
TowerMenuTable menus_with_live_entries(const TowerMenuTable& menus, const std::vector<std::string>& live_args);
/// The entries a stage script's TOWER_MENUS_LIVE_ENTRY value names; none:
/// the stage plays the shared menus.
std::optional<std::vector<std::string>> live_menu_entries(const Value& value);

/// Reads the table; an item that is not sound (an unknown action or field, a
/// place off the ring, a build item that names no type) is an error, and the
/// rest of the table still loads. Without a lookup the texts stay keys.
TowerMenusRead read_tower_menus(std::string_view text, std::string_view file_name, const MenuTextLookup& lookup = {});

/// Reads the table from a file.
TowerMenusRead load_tower_menus(const std::filesystem::path& file, const MenuTextLookup& lookup = {});

/// The offset of a ring place from the menu's centre, in view units (y down).
struct RingOffset {
    double x = 0;
    double y = 0;
};

/// The offset of ring place 1-19 (the stored pair times the ring scale 0.52);
/// nothing for any other place.
std::optional<RingOffset> tower_menu_place_offset(int place);

/// A tower type's powers left to right, as the encyclopedia shows them: by the
/// x offset of the first item that buys each (menus in level order, items in
/// stored order), ties by name. Empty for a type the table lacks.
std::vector<std::string> tower_power_order(const TowerMenuTable& table, std::string_view type);

}  // namespace zq

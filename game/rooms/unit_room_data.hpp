#pragma once
// What the unit rooms read of the game's data besides the slot: the map
// data (upgrade data, hero order), read once per data folder, and the
// level rules of heroes and powers from the game settings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "game/screens/map_data.hpp"

namespace zq {

class MenuScreen;
class ZView;

struct RoomData {
    MapData map;
    /// The balance table's root (the units' rated stats, the skills' values); none without the file.
    TablePtr balance;
    /// A unit's ratings, 0 to 10 (`damage`, `hp`, ...): the balance's
    /// `<group>.<unit>.stats`, `group` "towers", "heroes" or "powers".
    const Table* unit_stats(std::string_view group, std::string_view unit) const;
    /// The kind of damage a unit's own attack deals (`DAMAGE_*` bits): the
    /// balance's `<group>.<unit>` record `basic_attack`, else `basic_ranged`,
    /// else `basic_melee`; none when the balance gives no `damage_type`.
    std::optional<double> damage_kind(std::string_view group, std::string_view unit) const;
    /// The map data's `data_upgrades`; none without the file.
    const Table* upgrades() const { return map.table().get("data_upgrades").if_table(); }
    const Table* upgrade_node(std::string_view tree, std::string_view node) const { return map.upgrade_node(tree, node); }
};

/// The data of the screen's data folder.
const RoomData& room_data(MenuScreen& screen);

/// A unit's level, the progress within it (0..1) and its points left.
struct RoomUnitLevel {
    double xp = 0;
    double level = 1;
    double progress = 0;
    double remaining_points = 0;
};

/// Builds `layout` into the room's content view (`content_id`; none: the
/// room itself), named after the layout; none when it does not build.
ZView* add_room_layout(MenuScreen& screen, ZView& room, const std::string& content_id, const std::string& layout);

/// The numbers of a game setting's list.
std::vector<double> setting_numbers(const TablePtr& settings, std::string_view key);

}  // namespace zq

#pragma once
// The map screen's fixed data (`data/map_data.tbl`): the hero roster, the
// upgrade-tree nodes by group, the info-panel slots, the modes a stage does
// not offer, the level select's ratings and the room tutorials, with the
// rules its readers share.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// One hero of the roster.
struct HeroRosterRow {
    std::string hero;
    int icon_idx = 0;
    std::optional<int> available_at_stage;
    bool coming_soon = false;
};

/// Where a node's tooltip opens, relative to the node, and its form.
struct TooltipPlace {
    int form = 5;
    double dx = 0;     ///< units to the right (negative: left)
    double above = 0;  ///< units above
};
/// The tooltip of a node record (form 5 when it names none).
TooltipPlace tooltip_place(const Table& node);

/// A bought node shown in an info panel.
struct PanelEntry {
    int slot = 0;
    std::string node;   ///< the bought node listed for the panel
    std::string shown;  ///< the node whose icon and texts show (its highest bought tier)
};

/// Which room's info panel.
enum class InfoPanel { hero, power };

/// The map data table with its accessors; it keeps the table and shares it.
class MapData {
public:
    /// Wraps a table read from the data file.
    explicit MapData(TablePtr table) : m_table(std::move(table)) {}

    /// The whole table, shared.
    const Table& table() const { return *m_table; }
    /// The roster in the order of `hero_order_free`.
    std::vector<HeroRosterRow> hero_roster() const;
    /// A copy of `hero_data_free` the hero room may change.
    TablePtr hero_data_copy() const;
    /// An upgrade group by its unit's full name; none when unknown.
    const Table* upgrade_group(std::string_view group) const;
    /// A node record of a group; none for decision points and unknown ids.
    const Table* upgrade_node(std::string_view group, std::string_view node) const;

    /// Upgrade points spent on a group's bought nodes (a list of ids). A
    /// bought node without a record counts nothing and is logged, as a hero
    /// room (`hero_room`) or a tower, power or global room names it.
    double points_spent(std::string_view group, const Table& bought, bool hero_room, const Logger& log) const;

    /// The bought nodes a hero or power info panel shows, by slot. Bought
    /// nodes are taken in purchase order; a node whose slot is taken moves
    /// one slot on, once, never past slot 5, and is not shown when that one
    /// is taken too: a node never replaces one already shown.
    std::vector<PanelEntry> info_panel(InfoPanel panel, const Table& bought) const;
    /// The tower room's panel: every listed skill node of a tower group, by slot.
    std::map<int, std::string> tower_info_panel(std::string_view group) const;

    /// Whether a stage does not offer a game mode.
    bool is_mode_blocked(int stage, double mode) const;
    /// The level select's rating 1-3; 2 for a stage or mode without one.
    int difficulty_rating(int stage, double mode) const;
    /// Whether a stage counts as complete: every offered mode of campaign,
    /// iron, no heroes, extra heroes, blitz and zq1 is won, the
    /// campaign with 3 stars or more. `stars` gives a mode's best result
    /// (none: not won).
    bool stage_complete(int stage, const std::function<std::optional<int>(double mode)>& stars) const;

    /// The steps of a room tutorial; none when unknown.
    const Table* tutorial(std::string_view id) const;

private:
    const Table* sub(std::string_view key) const { return m_table->get(key).if_table(); }
    TablePtr m_table;
};

/// Swaps a taken branch of a decision for the other: adds `new_node` to
/// the bought list and removes `old_node`, then replaces the old node's
/// bought sub-decisions by as many of the new node's, in list order. When
/// only the old node lists sub-decisions, that is logged and none is added.
void swap_branch(Table& bought, const Table& group, std::string_view old_node, std::string_view new_node,
                 const Logger& log);

}  // namespace zq

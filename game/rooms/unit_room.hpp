#pragma once
// The frame shared by the tower, hero and power rooms over the map: the
// unit room layout ("room_tower") built into the room's content, trimmed to
// the room's kind; the roster of every unit, the detail panel of the shown
// unit, pick mode (select, then a slot) that equips through the map, and,
// for heroes and powers, the unit's level, its points, the upgrades panel
// with its hex tree and the level-up-with-gems popup. Every refresh reads
// the active save slot; every change is written to it at once.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/menus/room_view.hpp"
#include "game/rooms/unit_room_data.hpp"

namespace zq {

class HexTreeView;
class RoomStrip;
class PopUpLvlUpGems;

/// A slot's or a skill's number as the layouts' ids write it ("01").
std::string two_digits(int i);

/// What tells the three rooms apart.
struct UnitRoomKind {
    std::string menu_type;       ///< "tower", "hero", "power"
    std::string group;           ///< slot group: "towers", "heroes", "powers"
    std::string selection;       ///< "selected" or "team"
    std::string slots_setting;   ///< game setting with the number of equipped slots
    std::string full_prefix;     ///< "tower_", "", "power_"
    std::string title_key;       ///< the room's title
    bool upgrades = false;       ///< levels, points, tree and gems
    std::vector<std::string> own;    ///< the template's parts that are this kind's
};

class UnitRoomView : public RoomView {
public:
    UnitRoomView(MenuScreen& screen, std::string class_name, UnitRoomKind kind);
    void show() override;
    void hide() override;
    void update(double dt) override;

    /// Opens the room on `unit` (none: the first of the saved selection).
    void show_room(std::optional<std::string> unit);
    /// Shows a unit in the detail panel.
    void show_unit(const std::string& unit);
    /// Everything that depends on the slot.
    void refresh();
    /// Opens / closes the upgrades panel; the second says whether it was open.
    void show_upgrades_panel();
    bool hide_upgrades_panel();

    const std::string& unit_shown() const { return m_shown_unit; }
    bool picking() const { return m_picking; }
    const UnitRoomKind& kind() const { return m_kind; }

    /// Every unit of the room in roster order.
    virtual std::vector<std::string> units() const;
    /// The unit's full name: its tree, its list in `upgrades_trees`.
    std::string full_name(const std::string& unit) const { return m_kind.full_prefix + unit; }
    /// The unit's own face, as the level select's roster shows it.
    std::string portrait_name(const std::string& unit) const { return "icon_room_" + full_name(unit); }
    /// The same face at the info panel's size.
    std::string big_portrait_name(const std::string& unit) const { return "room_portrait_big_" + full_name(unit); }
    /// The unit's level and points from the slot; level 1 and no points for towers.
    virtual RoomUnitLevel unit_level(const std::string& unit) const;
    /// The saved selection.
    std::vector<std::string> selection() const;
    /// Some equipped, unlocked unit can buy a node of its tree now.
    bool has_something_to_take() const override;
    /// The unit is open and the room has not shown it yet (the slot's seen marks).
    bool is_new(const std::string& unit) const;
    /// The unit is open and can buy a node of its tree now; never a tower.
    bool has_points_to_spend(const std::string& unit) const;
    /// The unit lags the player's progress (its level at most the expected
    /// one less `show_xp_offset`), so its experience comes faster.
    bool extra_xp(const std::string& unit) const;
    /// The tooltip of a skill preview over the skill row; hidden again.
    void show_skill_tooltip(ZView& preview);
    void hide_skill_tooltip();
    /// The selection frame on `selected` (none: on no preview) and off the others.
    void mark_preview(const ZView* selected);

protected:
    /// The unit's name and description texts.
    virtual std::string unit_name(const std::string& unit) const;
    virtual std::string unit_description(const std::string& unit) const;
    /// The skill previews of the shown unit (tower: its four skills; others: what the tree bought).
    virtual void refresh_skills();
    TablePtr slot() const;
    std::string text(const std::string& key) const;
    /// A localised text with the balance's values filled in.
    std::string balance_text(const std::string& key) const;
    /// Gives a skill preview the texts of its tooltip and its place (1..5).
    static void set_preview(ZView& preview, int slot, const std::string& name, const std::string& desc);
    void fade_out(UiTweens& tweens, std::function<void()> gone) override;
    /// After the layout is trimmed to the room's kind.
    virtual void configured() {}
    /// The equipped slots from the saved selection.
    virtual void refresh_slots();
    /// Pick mode's dimmer under the slots, shown or hidden.
    void show_pick_overlay(bool on);
    /// Pick mode: the select button asked for a slot to equip the shown unit into.
    virtual void pick_start();
    virtual void pick_stop();
    /// The room's content, once built.
    ZView* content() const { return m_content; }

private:
    void build_content();
    void configure_kind();
    void refresh_roster();
    void refresh_level();
    /// The stat bars and the XP-boost notice of the shown unit.
    void refresh_stats();
    /// Tweens a stat bar's fill to `share` (0..1) of its length.
    static void fill_bar(ZView& bar, double share);
    /// The damage row's icon of the unit's kind of damage: "magic_damage",
    /// "true_damage" or "damage".
    std::string damage_icon(const std::string& unit) const;
    /// The empty skill slots under the previews; each opens the tree.
    void refresh_empty_slots();
    /// The previews answer the pointer, a click and the keys' focus.
    void bind_previews();
    void slot_tapped(int index);
    bool back_step();
    void scope_input();
    static void set_leaving(ZView& v, bool leaving);
    /// Scrolls the roster so that `button` (one of its portraits) is in view.
    void scroll_roster_to(const ZView& button);
    /// The white flash of an image; of the big portrait and the shown unit's roster portrait.
    void glow(ZView* image);
    void glow_portrait();
    struct Flash {
        ZView* view;
        double t;  ///< seconds since it started
    };
    static void flash_step(Flash& f);

    UnitRoomKind m_kind;
    std::string m_shown_unit;
    bool m_picking = false;
    bool m_showing_upgrades = false;
    ZView* m_content = nullptr;
    HexTreeView* m_tree = nullptr;
    PopUpLvlUpGems* m_gems = nullptr;
    RoomStrip* m_roster = nullptr;
    std::vector<Flash> m_flashes;
    const ZView* m_last_focus = nullptr;
    /// The preview whose tooltip shows.
    ZView* m_tip_of = nullptr;
    /// The focus each lower layer had when a layer opened over it (0: the room, 1: the panel).
    std::vector<std::pair<std::size_t, ZView*>> m_focus_under;
    /// The unknown bought nodes already named in the log.
    std::set<std::string> m_warned_nodes;
};

}  // namespace zq

#pragma once
// The encyclopedia room over the map (class "EncyclopediaRoomView"): the
// game's enemies and towers as thumbnails, locked until the slot's seen
// marks hold them, and the details of the one selected. On desktop an open
// book with two tabs, pages of twenty thumbnails and a pager; on phones and
// tablets the enemies in a scrolling roster beside the detail card. The
// lists come from the game settings (`encyclopedia_enemies`, `tower_order`);
// the details from a fresh entity of the entry's template
// (encyclopedia_details.cpp).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "game/menus/room_view.hpp"

namespace zq {

class EntityDb;
class RoomPager;
struct Entity;
struct EncyclopediaData;
class RoomStrip;
class UiFactory;

inline constexpr std::string_view ENC_TAB_ENEMIES = "enemies";
inline constexpr std::string_view ENC_TAB_TOWERS = "towers";
inline constexpr std::string_view ENC_LOCKED_THUMB = "room_encyclopedia_image_encyclopedia_thumb_0001";
/// The details' damage icon, "%s" being the damage type's suffix of the
/// game settings' `damage_icon_suffix`; the art draws one per suffix.
inline constexpr std::string_view ENC_DAMAGE_ICON_FMT = "room_encyclopedia_image_stat_icon_damage_%s_";
inline constexpr int ENC_TOWER_LEVELS = 4;
inline constexpr int ENC_SKILL_COUNT = 4;
inline constexpr int ENC_MOBILE_COLUMNS = 4;
inline constexpr std::string_view BG_ROOMS_ID = "zq6_rooms_bg_illustration";

/// An entry of `encyclopedia_enemies` or `tower_order`.
struct EncEntry {
    std::string name;
    std::string type;  ///< a single-template tower's kind ("classic"); empty: levelled
    bool always_shown = false;
    bool empty = false;  ///< a row of four empty tower slots
};

/// A place of the towers' list: an entry's template, or empty.
struct EncTowerSlot {
    int entry = -1;  ///< index into the tower entries; -1: empty
    std::string template_name;
};

/// The enemies of the game settings for `target`: entries whose `target`
/// names another build are left out.
std::vector<EncEntry> encyclopedia_enemies(const Table& game_settings, std::string_view target);
/// The tower entries of the game settings' `tower_order`.
std::vector<EncEntry> encyclopedia_towers(const Table& game_settings);
/// The places the tower entries make: four empty ones for an empty entry,
/// one for a typed entry, the four level templates ("_lvl1" ...) otherwise.
std::vector<EncTowerSlot> tower_thumb_slots(const std::vector<EncEntry>& towers);
/// Whether a levelled tower has been seen: its name without "tower_", or
/// any of its level templates, is marked.
bool tower_seen(const Table* seen, std::string_view entry_name);
/// Pages of `count` entries at `per_page` a page (at least 1).
int encyclopedia_pages(std::size_t count, std::size_t per_page);

class EncyclopediaRoomView final : public RoomView {
public:
    explicit EncyclopediaRoomView(MenuScreen& screen);
    ~EncyclopediaRoomView() override;
    void built() override;
    void show() override;
    void hide() override;
    bool on_key(std::string_view key, bool repeat) override;

    /// Switches the desktop tab ("enemies" or "towers").
    void set_tab(std::string_view kind);
    /// Fills desktop page `page` of the current tab.
    void show_page(int page);
    /// One page on ("next") or back ("prev"), within the tab's pages.
    void change_page(std::string_view dir);
    /// Fills the detail panel with `template_name` (none: clears it).
    void show_detail(const std::optional<std::string>& template_name);
    /// Shows the active skill tooltip over place `skill_idx` (1-4).
    void show_encyclopedia_skill_tooltip(int skill_idx, const std::string& name, const std::string& desc);
    void hide_encyclopedia_skill_tooltip(bool instant = false);
    /// Power name -> x of its button in the tower type's ring menu.
    const std::map<std::string, double>& get_skill_order(const std::string& tower_type);

    std::string_view type() const { return m_type; }
    int page_idx() const { return m_page_idx; }
    int page_count() const;
    const std::optional<std::string>& selected_template_name() const { return m_selected; }
    /// The enemy thumbnail of a template; none (and an error logged) without one.
    std::optional<std::string> enemy_thumb(const std::string& template_name);

    /// Every entry unlocked, whatever the seen marks (the debug switch).
    void show_all(bool on) { m_show_all = on; }

protected:
    void on_hide() override;

private:
    /// The room's own set-up, at its first opening.
    void initialize();
    bool m_initialized = false;
    struct Tooltip {
        double title_x = 0, desc_x = 0, pad_top = 0, gap = 0, pad_bottom = 0, bottom_y = 0;
        double min_height = 0;  ///< the layout's own box: its nine-slice cannot be built smaller
    };
    struct RosterThumb {
        ZView* button = nullptr;
        std::size_t enemy = 0;
    };

    void init_desktop();
    void init_mobile();
    void toggle_tabs(std::string_view kind);
    void update_pager();
    void update_title_thumbs(int page);
    void create_mobile_roster();
    void refresh_mobile_roster();
    void select(ZView* button, const std::string& template_name);
    /// After a tab change or the first fill: the first unlocked entry, or none.
    void select_first(ZView* button, const std::string& template_name);
    bool enemy_unlocked(const EncEntry& e, const Table* seen) const;
    bool tower_unlocked(const EncEntry& e, const Table* seen, bool modes_unlocked) const;
    bool modes_unlocked() const;
    TablePtr seen_marks() const;
    const std::vector<EncTowerSlot>& get_tower_thumb_slots();
    void wire_tooltips();
    void measure_tooltip();
    // encyclopedia_details.cpp
    void detail_enemy(const std::string& template_name, const Table& info, const Entity& e);
    void detail_tower(const std::string& template_name, const Table& info, const Entity& e);
    void set_damage_icon(ZView* host, std::string_view icon_id, const Table& info);
    std::string tr(std::string_view key) const;
    std::optional<std::string> tr_opt(std::string_view key) const;

    std::unique_ptr<EncyclopediaData> m_data;
    bool m_show_all = false;
    bool m_mobile = false;
    bool m_off = false;  ///< the features switch the encyclopedia off
    std::vector<EncEntry> m_enemies, m_towers;
    std::optional<std::vector<EncTowerSlot>> m_tower_slots;
    std::vector<std::string> m_item_positions;  ///< the page's slot ids
    std::vector<RosterThumb> m_roster;
    RoomStrip* m_roster_slider = nullptr;
    int m_page_idx = 1;
    std::string m_type{ENC_TAB_ENEMIES};
    bool m_select_first_item = true;
    std::optional<std::string> m_selected;
    ZView* m_selected_button = nullptr;
    std::string m_title_thumbs_key = "ENCYCLOPEDIA_ENEMIES_TITLE";
    std::map<std::string, std::map<std::string, double>> m_skill_order;
    std::optional<Tooltip> m_tooltip_layout;
    std::optional<int> m_arrow_count;
    ZView* m_tooltip = nullptr;  ///< the active skill tooltip
    bool m_shifted_back_button = false;
};

}  // namespace zq

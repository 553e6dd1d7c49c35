/*
 * Fits the shared unit room to towers, heroes and powers: each constructor hands the base a kind
 * record, and the overrides supply what differs. Towers have no levels here; on desktop they swap
 * the plain slot row for a ring whose slots can be picked or reordered. Heroes and powers work out
 * level and points left from the saved experience and the bought nodes, each with its own points
 * rule. The base drives all of it through its virtual refresh and pick methods.
 */
#include "game/rooms/unit_rooms.hpp"

#include <algorithm>
#include <cstdio>

#include "framework/core/text_case.hpp"
#include "framework/shell/game_settings.hpp"
#include "framework/sim/xp_tracking_systems.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/upgrades/game_upgrade_tree.hpp"

namespace zq {
namespace {

const std::vector<std::string> k_upgrade_parts = {"group_name_lvl_xp", "button_upgrade", "button_upgrades_lvlup_gems",
                                                  "label_upgrade_points_info", "label_gems"};

std::vector<std::string> with_upgrades(std::vector<std::string> own) {
    own.insert(own.end(), k_upgrade_parts.begin(), k_upgrade_parts.end());
    return own;
}

// The saved experience of a unit, its level by the thresholds and the points
// its level gives less those its tree spent.
RoomUnitLevel level_of(const TablePtr& slot, const std::string& group, const std::string& unit,
                       const std::string& full, const std::vector<double>& thresholds, double max_level,
                       const std::function<double(double level)>& points, bool hero_room, MenuScreen& screen) {
    // Each lookup tolerates a missing table, so a unit with no saved record starts from 0
    // experience. For a power at level 4 whose bought nodes cost 2 points, the points rule gives 4
    // - 1 = 3 and 3 - 2 = 1 is left.
    RoomUnitLevel out;
    const Table* g = slot ? slot->get(group).if_table() : nullptr;
    const Table* status = g ? g->get("status").if_table() : nullptr;
    const Table* u = status ? status->get(unit).if_table() : nullptr;
    out.xp = u ? u->get("xp").number_or(0) : 0;
    // A hero enters every stage at its starting level at least, so the room counts it so too.
    if (hero_room) out.xp = GameSettings(screen.services().game_settings).hero_entry_xp(unit, out.xp);
    const UnitLevel l = zq::unit_level(out.xp, thresholds, max_level);
    out.level = l.level;
    out.progress = l.progress;
    const Table* trees = slot ? slot->get("upgrades_trees").if_table() : nullptr;
    const Table* bought = trees ? trees->get(full).if_table() : nullptr;
    const double spent = bought ? room_data(screen).map.points_spent(full, *bought, hero_room, screen.log()) : 0;
    out.remaining_points = points(out.level) - spent;
    return out;
}

}  // namespace

TowerRoomView::TowerRoomView(MenuScreen& screen)
    : UnitRoomView(screen, "TowerRoomView",
                   UnitRoomKind{"tower", "towers", "selected", "number_of_towers", "tower_", "MAP_BUTTON_TOWER_ROOM", false,
                                {"group_tower_skills", "group_tower_type", "group_tower_stats", "label_description"}}) {}

void TowerRoomView::configured() {
    // The ring is the desktop's; it is built where the screen knows its slot class.
    ZView* holder = content() ? content()->ci("group_tower_ring") : nullptr;
    // Without the ring the two roster_sel lists stay empty, and the loops over them in
    // refresh_slots and shake_ring do nothing.
    if (!holder || screen().services().is_mobile() || !screen().factory().has("TowerRingItemButton")) return;
    std::unique_ptr<ZView> wheel = screen().build("group_towers_wheel");
    if (!wheel) return;
    ZView& ring = holder->add_child(std::move(wheel));
    // The swap happens only once the ring has been built, so a layout that fails to build leaves
    // the plain row showing.
    holder->hidden = false;
    if (ZView* row = content()->ci("group_tower_selected")) row->hidden = true;
    for (int i = 1; i <= 5; ++i) {
        ZView* slot = ring.ci("button_tower_ring_sel_" + two_digits(i));
        // A slot that is missing or of another class is skipped; the cast of a null pointer gives
        // null as well.
        if (!dynamic_cast<TowerRingSlot*>(slot)) continue;
        roster_sel_items.push_back(slot);
        // Pushed together with the slot so that both lists share an index. It records where the
        // slot stood when the ring was built.
        roster_sel_positions.push_back(slot->pos);
    }
}

void TowerRoomView::refresh_slots() {
    UnitRoomView::refresh_slots();
    // The ring's code reads its own copy of the shown unit, which is brought up to date on each
    // slot refresh. The qualifiers are needed because both bases use this name.
    TowerRingRoom::unit_shown = UnitRoomView::unit_shown();
    const std::vector<std::string> sel = selection();
    const TablePtr& settings = screen().services().game_settings;
    // The number of open slots is 1 when the settings or the entry are missing.
    const std::size_t open = static_cast<std::size_t>(settings ? settings->get(kind().slots_setting).number_or(1) : 1);
    // The slots in their ring order, which a drag may have changed, with the saved towers by place.
    for (std::size_t i = 0; i < roster_sel_items.size(); ++i) {
        auto* slot = dynamic_cast<TowerRingSlot*>(roster_sel_items[i]);
        if (!slot) continue;
        // A slot needs both a saved tower at its place and to be within the open count. With 5
        // saved towers and a setting of 3, places 0 to 2 show their towers and places 3 and 4 are
        // locked. The highlight goes to the slot of the shown unit.
        if (i < sel.size() && i < open) {
            slot->set_unit(full_name(sel[i]));
            slot->set_state(sel[i] == UnitRoomView::unit_shown());
        } else {
            slot->set_locked();
        }
    }
}

void TowerRoomView::shake_ring(bool on) {
    for (ZView* v : roster_sel_items)
        if (auto* slot = dynamic_cast<TowerRingSlot*>(v)) slot->shake(on);
}

void TowerRoomView::pick_start() {
    // The base goes first because picking() tells afterwards whether pick mode really began; the
    // ring flags and the shaking follow only then.
    UnitRoomView::pick_start();
    if (!has_ring() || !picking()) return;
    picking_units_slot = true;
    drag_reordering = false;
    shake_ring(true);
}

void TowerRoomView::pick_stop() {
    // The flag is remembered before it is cleared, so a stop without a start does not touch the
    // slots. The base's stop runs in either case, which lets this one method end both picking and
    // reordering.
    const bool was = picking_units_slot;
    picking_units_slot = drag_reordering = false;
    if (was) shake_ring(false);
    UnitRoomView::pick_stop();
}

void TowerRoomView::pick_unit_start(bool reordering) {
    // Reordering moves equipped towers and equips no new one, so it bypasses the base's pick mode
    // and sets only the ring's flags.
    if (!reordering) return pick_start();
    picking_units_slot = drag_reordering = true;
    shake_ring(true);
}

void TowerRoomView::pick_unit_stop() { pick_stop(); }

void TowerRoomView::show_unit(std::string_view tower) { UnitRoomView::show_unit(std::string(tower)); }

void TowerRoomView::refresh_selected() { refresh(); }

void TowerRoomView::refresh_skills() {
    // Every tower shows its four fixed skills, whatever the slot holds.
    ZView* skills = ci("group_tower_skills");
    if (!skills) return;
    static const char* const names[] = {"skill_a", "skill_b", "skill_c", "skill_d"};
    for (int i = 1; i <= 4; ++i) {
        ZView* b = skills->ci("button_upgrade_equipped_slot_" + two_digits(i));
        if (!b) continue;
        // The skill's node of the tower's tree gives its picture and title.
        const Table* entry = room_data(screen()).upgrade_node(full_name(unit_shown()), names[i - 1]);
        // For a unit "archer" and i = 2 the stem is TOWER_ARCHER_SKILL_B, giving
        // TOWER_ARCHER_SKILL_B_TITLE and TOWER_ARCHER_SKILL_B_DESCRIPTION. The node's own keys,
        // where it has them, replace these one by one.
        const std::string stem = ascii_upper("TOWER_" + unit_shown() + "_" + names[i - 1]);
        std::string key = stem + "_TITLE", desc = stem + "_DESCRIPTION";
        if (const std::string* k = entry ? entry->get("title_key").if_string() : nullptr) key = *k;
        if (const std::string* k = entry ? entry->get("description_key").if_string() : nullptr) desc = *k;
        if (auto* l = dynamic_cast<ZLabel*>(b->ci("label_skill_level"))) l->text = text(key);
        set_preview(*b, i, balance_text(key), balance_text(desc));
        // A tower with no tree of its own shows the encyclopedia's picture of that skill.
        const std::string* img = entry ? entry->get("img").if_string() : nullptr;
        char own[96];
        // The slot number is padded to four digits, so the third skill ends in _0003. The name is
        // cut to 95 characters if it is longer.
        std::snprintf(own, sizeof own, "room_encyclopedia_image_skill_%s_%04d", unit_shown().c_str(), i);
        if (auto* icon = dynamic_cast<ZImageView*>(b->ci("image_equipped_icon"))) icon->image_name = img ? *img : own;
    }
    const std::string type = tower_type_key(unit_shown());
    if (auto* l = dynamic_cast<ZLabel*>(ci("label_tower_type"))) l->text = text(type);
    // One icon says the kind; a tower of no kind shows none.
    static const char* const kinds[] = {"TOWER_TYPE_MARKSMAN", "TOWER_TYPE_BARRACK", "TOWER_TYPE_ARTILLERY", "TOWER_TYPE_MAGE"};
    for (int i = 1; i <= 4; ++i)
        if (ZView* icon = ci("image_tower_type_icon_" + std::to_string(i))) icon->hidden = type != kinds[i - 1];
}

std::string TowerRoomView::tower_type_key(const std::string& tower) const {
    // The type is the family whose global upgrades reach the tower, as the
    // stage applies them.
    static const TablePtr effects =
        game::GameUpgradeTree::load_effects(screen().services().data / "upgrade_effects.tbl", screen().log());
    static const std::pair<const char*, const char*> keys[] = {{"archers", "TOWER_TYPE_MARKSMAN"},
                                                               {"barracks", "TOWER_TYPE_BARRACK"},
                                                               {"artillery", "TOWER_TYPE_ARTILLERY"},
                                                               {"mages", "TOWER_TYPE_MAGE"}};
    const Table* families = effects ? effects->get("families").if_table() : nullptr;
    // Families are tried in the order of the list, so a tower named in two of them takes the
    // earlier one's type.
    for (const auto& [family, key] : keys) {
        const Table* types = families ? families->get(family).if_table() : nullptr;
        for (const Value& v : types ? types->array() : std::vector<Value>{})
            if (v == Value(tower)) return key;
    }
    screen().log().error("tower %s is in no upgrade family: no type line", tower);
    return std::string();
}

HeroRoomView::HeroRoomView(MenuScreen& screen)
    : UnitRoomView(screen, "HeroRoomView",
                   UnitRoomKind{"hero", "heroes", "team", "number_of_heroes", "", "MAP_BUTTON_HERO_ROOM", true,
                                with_upgrades({"group_hero_skills", "group_hero_stats", "label_description_hero", "group_hero_lvl_tree"})}) {}

std::vector<std::string> HeroRoomView::units() const {
    std::vector<std::string> out;
    // Keeps the map data's roster order and leaves out heroes marked as coming soon. If that
    // leaves nobody, the base's list is used so that the room is not empty.
    for (const HeroRosterRow& row : room_data(screen()).map.hero_roster())
        if (!row.coming_soon) out.push_back(row.hero);
    return out.empty() ? UnitRoomView::units() : out;
}

RoomUnitLevel HeroRoomView::unit_level(const std::string& unit) const {
    const TablePtr& settings = screen().services().game_settings;
    const std::vector<double> points = setting_numbers(settings, "skill_points_for_hero_level");
    const std::vector<double> thresholds = setting_numbers(settings, "hero_xp_thresholds");
    // Each threshold opens one level above the first, so 9 thresholds give a top level of 10.
    return level_of(slot(), "heroes", unit, full_name(unit), thresholds, static_cast<double>(thresholds.size()) + 1,
                    [&](double level) {
                        // The list is indexed from level 1: level 3 reads entry 2. Each entry is
                        // the total for that level, not the gain, because everything spent is
                        // taken off it at once. The lower bound of 1 keeps the unsigned index from
                        // wrapping, and a level past the list gives 0 points.
                        const std::size_t i = static_cast<std::size_t>(std::max(1.0, level)) - 1;
                        return i < points.size() ? points[i] : 0.0;
                    },
                    true, screen());
}

PowerRoomView::PowerRoomView(MenuScreen& screen)
    : UnitRoomView(screen, "PowerRoomView",
                   UnitRoomKind{"power", "powers", "selected", "number_of_powers", "power_", "MAP_BUTTON_POWERS", true,
                                with_upgrades({"group_power_skills", "group_power_type", "group_power_stats",
                                               "label_power_description", "group_power_lvl_tree"})}) {}

RoomUnitLevel PowerRoomView::unit_level(const std::string& unit) const {
    const std::vector<double> thresholds = setting_numbers(screen().services().game_settings, "powers_xp_thresholds");
    // A power earns one point per level after the first, so level 1 has none. Its top level is a
    // constant and does not follow the length of the threshold list as a hero's does.
    return level_of(slot(), "powers", unit, full_name(unit), thresholds, POWER_MAX_LEVEL,
                    [](double level) { return level - 1; }, false, screen());
}

void PowerRoomView::refresh_skills() {
    // The base fills the previews from the bought nodes first; only the type line and its icons
    // are added here.
    UnitRoomView::refresh_skills();
    if (unit_shown().empty()) return;
    // The kind is the power's rated `type` (its launcher reads the same
    // record); a power without one leaves the line as it was.
    const Table* stats = room_data(screen()).unit_stats("powers", unit_shown());
    const std::string* t = stats ? stats->get("type").if_string() : nullptr;
    // Returning here leaves the icons as they were too, not just the text.
    if (!t) return;
    // The type is upper-cased for the text key, so "summon" reads POWER_TYPE_SUMMON, while the
    // icons below compare it as written and need it in lower case.
    if (auto* l = dynamic_cast<ZLabel*>(ci("label_power_type_desc"))) l->text = text("POWER_TYPE_" + ascii_upper(*t));
    // One icon says the kind; a kind of no icon shows none.
    static const char* const kinds[] = {"damage", "utility", "summon"};
    for (int i = 1; i <= 3; ++i)
        if (ZView* icon = ci("image_power_type_icon_" + std::to_string(i))) icon->hidden = *t != kinds[i - 1];
}

}  // namespace zq

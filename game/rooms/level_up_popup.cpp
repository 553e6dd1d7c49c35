/*
 * Sells levels for gems from a cached copy of one unit's numbers. refresh_unit stores that copy,
 * step moves the target level, and both end in refresh_gems, which reads the gems afresh from the
 * slot. buy loads the slot again and repeats the price test itself before it writes and saves. It
 * leaves m_xp and m_level alone, so the popup shows the new level only after the next
 * refresh_unit, which on_bought gives the owner a chance to call.
 */
#include "game/rooms/level_up_popup.hpp"

#include <cmath>

#include "framework/persist/storage.hpp"
#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/rooms/room_widgets.hpp"

namespace zq {
namespace {

void set_text(ZView* v, const std::string& s) {
    if (auto* l = dynamic_cast<ZLabel*>(v)) l->text = s;
}

}  // namespace

PopUpLvlUpGems::PopUpLvlUpGems(MenuScreen& screen) : m_screen(screen) {}

void PopUpLvlUpGems::built() {
    // The body is built only when the view came without children. The bindings below need it in
    // place, because a button that is not found is skipped silently.
    if (children().empty()) {
        if (std::unique_ptr<ZView> body = m_screen.build("group_popup_lvlup_gems")) add_child(std::move(body));
    }
    const auto bind = [this](const char* button, std::function<void()> fn) {
        if (ZView* b = ci(button)) b->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
    };
    bind("button_level_up_plus", [this] { step(1); });
    bind("button_level_up_minus", [this] { step(-1); });
    bind("button_lvlup_gems", [this] { buy(); });
    bind("button_close_popup_gems", [this] {
        queue_sound(*this, "GUIButtonOut");
        hidden = true;
    });
}

void PopUpLvlUpGems::refresh_unit(const std::string& group, const std::string& unit, const std::string& caption,
                                  const std::string& portrait, const RoomUnitLevel& level, std::vector<double> thresholds) {
    m_group = group;
    m_unit = unit;
    m_thresholds = std::move(thresholds);
    // Level 1 has no threshold, so level k starts at m_thresholds[k - 2]. Three thresholds give
    // m_max = 4, and level 4 starts at index 2.
    m_max = static_cast<int>(m_thresholds.size()) + 1;
    m_xp = level.xp;
    m_level = static_cast<int>(level.level);
    m_target = std::min(m_level + 1, m_max);
    set_text(ci("label_name"), caption);
    if (auto* face = dynamic_cast<ZImageView*>(ci("image_lvlup_portrait"))) face->image_name = portrait;
    set_text(ci("label_lvlup_now"), m_screen.text("ROOM_LEVEL") + " " + std::to_string(m_level) + "   " +
                                       std::to_string(static_cast<long long>(m_xp)) + " " + m_screen.text("ROOM_XP"));
    refresh_gems();
}

// Missing experience divided by gems_xp_ratio, rounded to tens by adding a half before the floor.
// With 1234 missing and a ratio of 3 it is 411.33, then 41.63, floored to 41, so 410 gems. A
// target without a threshold costs 0, and a ratio of zero or less counts as 1.
double PopUpLvlUpGems::calculate_gems() const {
    if (m_target < 2 || m_target - 2 >= static_cast<int>(m_thresholds.size())) return 0;
    const double missing = m_thresholds[static_cast<std::size_t>(m_target - 2)] - m_xp;
    const TablePtr& settings = m_screen.services().game_settings;
    const double ratio = settings ? settings->get("gems_xp_ratio").number_or(1) : 1;
    return std::floor(missing / (ratio > 0 ? ratio : 1) / 10 + 0.5) * 10;
}

void PopUpLvlUpGems::refresh_gems() {
    set_text(ci("label_lvl_number"), std::to_string(m_target));
    const double price = calculate_gems();
    const TablePtr slot = m_screen.services().storage ? m_screen.services().storage->load_slot() : nullptr;
    const double gems = slot ? slot->get("gems").number_or(0) : 0;
    ZView* yes = ci("button_lvlup_gems");
    ZView* no = ci("button_lvlup_gems_disabled");
    for (ZView* b : {yes, no})
        if (b) set_text(b->ci("label_lvlup_gems_cost"), std::to_string(static_cast<long long>(price)));
    // With exactly the price in gems the grey form shows.
    const bool top = m_level >= m_max;
    if (no) no->hidden = top || price < gems;
    if (yes) yes->hidden = top || !(price < gems);
}

void PopUpLvlUpGems::step(int by) {
    // The lower bound is capped at m_max because std::clamp needs low <= high. At the top level
    // both bounds are m_max and the target stays put.
    m_target = std::clamp(m_target + by, std::min(m_level + 1, m_max), m_max);
    refresh_gems();
}

void PopUpLvlUpGems::buy() {
    Storage* storage = m_screen.services().storage;
    TablePtr slot = storage ? storage->load_slot() : nullptr;
    const double price = calculate_gems();
    const double gems = slot ? slot->get("gems").number_or(0) : 0;
    if (!slot || m_level >= m_max || !(price < gems)) return;
    // These pointers lead into the loaded slot, so the set calls below change what save_slot
    // writes. A missing group, status or unit table ends the purchase before anything is changed.
    Table* group = slot->get(m_group).if_table();
    Table* status = group ? group->get("status").if_table() : nullptr;
    Table* unit = status ? status->get(m_unit).if_table() : nullptr;
    if (!unit) return;
    unit->set("xp", m_thresholds[static_cast<std::size_t>(m_target - 2)]);
    slot->set("gems", gems - price);
    if (!storage->save_slot(slot)) return;
    if (MapHost* map = map_host_of(m_screen)) map->update_gems(gems - price);
    queue_sound(*this, "GUIBuyLevel");
    if (on_bought) on_bought();
}

}  // namespace zq

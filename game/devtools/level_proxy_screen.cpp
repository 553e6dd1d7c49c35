/*
 * Turns a click on one of three numbered buttons into a rebuilt save slot and ends the screen with
 * the map as the next item. built() wires the buttons, and reset_slot() then does the storage work
 * in order: read the old slot, create the new one, fill it in, save it, make it active, finish.
 * The number on a button is the slot number and, less one, the index into the preset table.
 */
#include "game/devtools/level_proxy_screen.hpp"

#include "framework/core/constants.hpp"
#include "framework/persist/storage.hpp"

namespace zq::devtools {

namespace {
// A null `selected` leaves the heroes of the new slot alone, and `team` is then not read.
struct Preset {
    const char* selected;
    const char* team[2];
};
// Slot 1 keeps the slot template's heroes; the others start with a dragon or a mage in front.
constexpr Preset k_presets[] = {{nullptr, {nullptr, nullptr}},
                                {"hero_drakkan", {"hero_drakkan", "hero_zudova"}},
                                {"hero_vizoz", {"hero_vizoz", "hero_ravazu"}}};
// The shown buttons must not outnumber the presets, as reset_slot() indexes the presets by n - 1.
constexpr int k_shown_buttons = 3, k_buttons = 8;

std::string button_id(int n) { return n < 10 ? "button_level_debug_0" + std::to_string(n) : "button_level_debug_" + std::to_string(n); }
}  // namespace

// The popup's images are in the GUI's group, which a menu screen loads.
LevelProxyScreen::LevelProxyScreen(MenuServices& services)
    : MenuScreen(services, "level_select_debug", "level_select_debug") {}

void LevelProxyScreen::built() {
    for (int n = 1; n <= k_buttons; ++n) {
        if (n <= k_shown_buttons) {
            on_click(button_id(n), [this, n] { reset_slot(n); });
        } else if (ZView* b = view(button_id(n))) {
            b->hidden = true;
        }
    }
}

void LevelProxyScreen::reset_slot(int n) {
    Storage* storage = services().storage;
    if (!storage || finished()) return;
    // Read before create_slot(), so that the old difficulty can be carried over the reset.
    const TablePtr old = storage->load_slot(n);
    const Value difficulty = old && old->get("difficulty").is_number() ? old->get("difficulty") : Value(DIFFICULTY_NORMAL);
    TablePtr slot = storage->create_slot(n);
    if (!slot) {
        log().error("slot %s could not be made", n);
        return;
    }
    slot->set("difficulty", difficulty);
    const Preset& preset = k_presets[n - 1];
    if (preset.selected) {
        const Value& h = slot->get("heroes");
        // Only the selected hero and the team are replaced; other entries of the heroes table
        // stay.
        TablePtr heroes = h.is_table() ? h.as_table() : Table::make();
        heroes->set("selected", preset.selected);
        heroes->set("team", Value(Table::make({Value(preset.team[0]), Value(preset.team[1])})));
        slot->set("heroes", Value(heroes));
    }
    storage->save_slot(slot, n);
    storage->set_active_slot(n);
    finish(Value(Table::make_record({{"next_item_name", "map"}})));
}

void add_devtools_screens(ScreenModules& modules, MenuServices& services) {
    modules.screens["screen_level_proxy"] = [&services] { return std::make_shared<LevelProxyScreen>(services); };
}

}  // namespace zq::devtools

// The slot of the map's tests: a player who won the first three stages
// (every hero and tower of the rosters is open) and has gems to spend.
#pragma once

#include <functional>

#include "framework/core/constants.hpp"
#include "game/menus/menu_play_test_kit.hpp"

namespace zq::map_slot_kit {

/// Slot 1, active: with `difficulty` the difficulty question was answered;
/// with `tutorial` the tower room's tutorial is still to be seen; `fill`
/// changes the slot further before it is saved.
inline void start_slot(menu_play_kit::MenuPlay& p, bool difficulty, bool tutorial,
                       const std::function<void(Table&)>& fill = {}) {
    const TablePtr slot = p.storage->create_slot(1);
    p.storage->set_active_slot(1);
    TablePtr levels = Table::make();
    for (double i : {1.0, 2.0, 3.0}) {
        TablePtr r = Table::make();
        r->set(Key(GAME_MODE_CAMPAIGN), DIFFICULTY_NORMAL);
        r->set("stars", 3);
        levels->set(Key(i), Value(r));
    }
    levels->set(Key(4.0), Value(Table::make()));
    slot->set("levels", Value(levels));
    slot->set("gems", 500);
    // The star rewards of those nine stars were shown when they were won.
    if (Table* progression = slot->get("progression").if_table()) progression->set("last_stars", 9);
    // The tower room's tutorial was seen, but where a test plays it.
    if (!tutorial)
        if (Table* seen = slot->get("seen").if_table()) seen->set("tower_room_tutorial", true);
    if (difficulty) slot->set("difficulty", DIFFICULTY_NORMAL);
    if (fill) fill(*slot);
    p.storage->save_slot(slot);
}

}  // namespace zq::map_slot_kit

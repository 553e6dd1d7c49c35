#pragma once
// Decorations and controllers: behaviours of things that dress a stage or
// mark something for the player and take no part in the fight. Animated
// decorations that play on their own or when tapped (`sequence`,
// `delayed_sequence`, `delayed_play`, `click_play`, `click_run_tween`,
// `click_pause`), the coin shower (`fx_coin_shower`), the hover highlight
// and the selection markers of the in-game GUI
// (`clickable_hover_controller`, `entity_marker_controller`), and the
// marching arrows that preview an enemy path (`path_marching_ants_controller`,
// `decal_path_marching_ant`).
//
// A tap reaches a decoration as its `ui.clicked`, which the behaviour clears.
// The controllers' free fields `target` (an entity id) and `done` are set by
// their creator; the marker controller keeps `markers`, a list of
// {marker = id, unit = id}; the ants controller keeps `_joined_pis`, path
// index -> true for each path whose ants walk on into the next path.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers the decorations and controllers; called by
/// register_decor_behaviours (decor.hpp).
void register_decorations(EntityDb& db);

}  // namespace zq

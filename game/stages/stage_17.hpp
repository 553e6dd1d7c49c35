#pragma once
// Stage 17, the tourney field before the castle. The joust takes the
// player's bets on its red or blue knight; the paladin barracks sells
// recruits who walk to the castle, which sends a paladin back along the
// road where ground enemies are; at the sheet's "duel" events a paladin
// and a slayer fight on the duel ground, and the player's taps in the
// clash decide who wins; the slayers' keeper moves the dark slayers off
// the knights' road onto their own; the blacksmith answers a tap.

#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// The signal of every won bet.
inline constexpr std::string_view k_stage_17_lucky_signal = "feeling-lucky-stage17";
/// The signal of a campaign win without a lost duel.
inline constexpr std::string_view k_stage_17_only_one_signal = "there-can-only-be-one-stage17";
/// The wave-sheet event that calls a duel.
inline constexpr std::string_view k_stage_17_duel_event = "duel";

/// The stage script of stage 17.
StageScript stage_17_script();
/// The behaviours of stage 17's objects.
void register_stage_17_behaviours(EntityDb& db);
/// Binds the duel controller to the sheet's duel event (after its templates load).
void bind_stage_17_duel_event(EntityDb& db);

// Each family's records (stage_17_joust.cpp, stage_17_paladins.cpp,
// stage_17_duel.cpp, stage_17_blacksmith.cpp).
void register_stage_17_joust_behaviours(EntityDb& db);
void register_stage_17_paladin_behaviours(EntityDb& db);
void register_stage_17_duel_behaviours(EntityDb& db);
void register_stage_17_blacksmith_behaviours(EntityDb& db);

}  // namespace zq::game

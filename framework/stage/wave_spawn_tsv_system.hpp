#pragma once
// The `wave_spawn_tsv` system: runs a stage's command sheet (wave_defs.hpp).
// One routine runs the main list and one each running manual wave; each is
// resumed once per tick and runs commands back to back until one waits.
// Through the commands it counts down to each wave and sends it (by itself,
// or early when the player calls it, for gold), creates the enemies of spawn
// rows at the path entrances, raises the stage's events, emits and waits for
// signals, starts manual waves and picks each wave's gem keepers. When the
// main list has run to its end it sets `waves_finished`.
//
// Signals: "next-wave-ready" (group record) when a wave's countdown starts;
// "early-wave-called" (group, gold, seconds left, nil) when the player calls
// a wave other than the first before its countdown ends; "next-wave-sent"
// (group) when a wave is sent; "wave-notification" ("icon", template) before
// an enemy template the player has not seen spawns; and the signal of each
// `signal` row with its parameter texts. A downloaded sheet (developer
// builds only) may emit only the signals of `downloaded_sheet_signals`: its
// notifications; the stage's own files may emit any.
//
// A wave row without any wait (no increment, interval or default interval)
// is sent at once. Stage scripts reach the database through wave_db_of() to
// start and stop manual waves, and set `force_next_wave` to send the next
// wave at once: the running wave's remaining rows then spawn nothing.
//
// It stands second in the tick order, after `level`, and drops itself for
// waves in table form and in endless mode (`wave_spawn` then runs).

#include <array>
#include <functional>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// Kills every enemy but the bosses when a wave is forced, keeping their gold
/// and leaving spawners running. Tests hand in their own.
using KillAllEnemies = std::function<void(Store& store)>;

/// The level utilities' kill_all_enemies(store, false, true).
void kill_enemies_for_forced_wave(Store& store);

/// What the `signal` rows of a downloaded sheet may emit.
inline constexpr std::array<std::string_view, 1> downloaded_sheet_signals{"wave-notification"};

/// The `wave_spawn_tsv` system; logs under "wave_spawn_tsv".
System make_wave_spawn_tsv_system(LogHub& logs, KillAllEnemies kill_all_enemies = kill_enemies_for_forced_wave);

/// Whether a `wait_signal` row is waiting for that signal now (stage scripts
/// check for "all_enemies_died").
bool sheet_waits_for_signal(const Store& store, std::string_view signal);

// Shared by both wave systems.

/// Gems of each wave: the stage's gems (`gems_per_level`, 100 without an
/// entry) times the mode's factor, spread over `waves` waves; 0 without waves.
double wave_gems_per_wave(const Store& store, int waves);
/// Gold per second left when the player calls a wave early (1 without a setting).
double early_wave_reward_per_second(const Store& store);
/// Puts a spawned entity on the start node of path `pi`, lane `spi`.
void place_at_path_start(Store& store, Entity& e, int pi, int spi);
/// A lane drawn with equal odds among a path's three.
int random_lane(Store& store);
/// The "icon" notification of a template the player has not seen yet, which
/// then counts as seen.
void announce_if_new(Store& store, std::string_view template_name);

}  // namespace zq

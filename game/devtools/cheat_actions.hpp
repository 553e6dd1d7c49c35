#pragma once
// What the developer's cheats do to a running stage, shared by the cheat
// panel and the console: gold, lives, the next wave, a forced victory or
// defeat, the selected unit killed or wounded, the automatic player.

#include <string>

#include "framework/entity/entity.hpp"
#include "framework/sim/store.hpp"

namespace zq {
class GameScreen;
}

namespace zq::devtools {

/// Gold set by "+Gold" and lives by "+Lives".
inline constexpr double k_cheat_gold = 9999;
inline constexpr double k_cheat_lives = 999;

/// The stage won at once: the outcome record (10 lives left, 3 stars in
/// campaign, else 1), the active slot's last victory saved, then
/// "game-victory" and "game-victory-after".
void forced_victory(Store& store);
/// The stage lost: no lives and no outcome, so the level system ends it.
void forced_defeat(Store& store);
/// Queues a damage record on a living selected unit: all its hit points as
/// true damage (`kill`), else 90 % of them less one of the default type.
/// False when there is none to hit.
bool hurt_selected(Store& store, const EntityPtr& selected, bool kill);
/// Clamps a spawn rate to 0.25..16 a second.
double clamp_auto_player_rate(double rate);
/// Whether the store holds an automatic player.
bool auto_player_running(const Store& store);
/// Starts an automatic player spawning `rate` times a second, or stops every one.
void toggle_auto_player(GameScreen& game, Store& store, double rate);
/// Sets every automatic player's spawn interval to 1 / rate.
void set_auto_player_rate(Store& store, double rate);
/// Sends an enemy of `template_name` onto path `pi` (a random lane when
/// `random_lane`); false when it is no enemy or cannot be made.
bool spawn_enemy(GameScreen& game, Store& store, const std::string& template_name, int pi, bool random_lane);

}  // namespace zq::devtools

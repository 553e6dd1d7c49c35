#pragma once
// The player's commands on a stage: one function per action the player
// takes, each applied through the fields the stage's systems read (a
// tower's request, a barrack's rally point, the wave call, a control put
// into the world) and answered with what it did. The in-game GUI and the
// headless runner's plans both act through here, so a stage plays alike
// by hand and by plan. A command checks what every caller needs checked
// (a rally point within the tower's reach, a power's point); what only a
// screen needs (an aim gone stale, a button still cooling down) stays with
// the screen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

class Store;

/// Why a command did not apply.
enum class Refusal {
    none,
    no_tower,        ///< no tower stands on the build spot
    no_rally_point,  ///< the tower has no rally point to move
    out_of_reach,    ///< the point is beyond the tower's rally range, off its ground or off the paths
    bad_point,       ///< the power, item or hero cannot be sent to that point
    unknown,         ///< no such template
    none_left,       ///< no item of the kind is left in the bag
    no_choice,       ///< the entity takes no orders of that kind
    stage_over,      ///< the stage has its outcome
    no_cutscene,     ///< no cinematic the stage lets be skipped is playing
    short_of_gems,   ///< the slot's gems do not reach the price
    no_slot,         ///< no save slot is active
    locked,          ///< the stage stops that tower where it stands
    no_gold,         ///< the player cannot pay the price
    max_level,       ///< the power is at its highest level
    busy,            ///< the tower cannot switch now
    not_offered,     ///< the entity offers it, but not now (disabled, or not clickable)
};

/// What a command did: applied, or refused with the reason in words for a
/// log line or a notice ("no tower stands on holder 3").
struct CommandResult {
    Refusal refusal = Refusal::none;
    std::string message;  ///< empty when applied

    bool ok() const { return refusal == Refusal::none; }
};

/// The tower on build spot `holder` (the spot's holder while it is free),
/// also one still queued for insertion; none.
EntityPtr tower_on_holder(Store& store, const std::string& holder);

/// Builds tower template `tower` on the free spot `holder`: the spot asks
/// the tower upgrade system for it, which takes the gold or refuses.
CommandResult build_tower(Store& store, const std::string& holder, std::string_view tower);
/// Turns the tower on spot `holder` into template `tower`, as build_tower;
/// refused for a template the stage's `locked_towers` lists.
CommandResult upgrade_tower(Store& store, const std::string& holder, std::string_view tower);
/// The tower types the mode offers on this stage: the stage's own list for
/// the mode (`available_towers`, build orders "tower_build_" + type) when
/// it gives one, else the deck's (`selected_towers`).
std::vector<std::string> offered_tower_types(const Store& store);
/// Whether the stage's `locked_towers` lists template `tower`.
bool tower_locked(const Store& store, std::string_view tower);
/// The gold the next level of power `power` of `tower` costs: the entry
/// for that level of the record's `price` list (or its single number),
/// else `price_base` + `price_inc` times the levels bought; none without
/// the record.
std::optional<double> tower_power_price(const Entity& tower, std::string_view power);
/// Buys the next level of power record `power` ("skill_a", "poison" ...)
/// of the tower on spot `holder`: pays its price, raises its `level` and
/// marks it `changed`; the tower's routine answers the purchase on its
/// next tick.
CommandResult buy_tower_power(Store& store, const std::string& holder, std::string_view power);
/// Asks the tower on spot `holder` to switch its mode (`change_mode`,
/// which its routine clears); refused while the tower's persistent data
/// says it cannot (`disable_change_mode`).
CommandResult change_tower_mode(Store& store, const std::string& holder);
/// Sells the tower on spot `holder`; the tower upgrade system refunds it.
CommandResult sell_tower(Store& store, const std::string& holder);
/// Moves the rally point of the barrack on spot `holder` to `at`, which must
/// lie within its rally range, on its rally ground and by a path; the
/// barrack's routine sends its soldiers there.
CommandResult set_rally_point(Store& store, const std::string& holder, Vec2 at);
/// Calls the next wave group now; the wave systems send it at the next tick.
CommandResult call_next_wave(Store& store);
/// Launches power control template `control` at `at` when its point check
/// lets it; the control enters the world at the next tick.
CommandResult use_power(Store& store, std::string_view control, Vec2 at);

/// The template an item of the bag launches ("controller_item_" + item).
std::string item_control(std::string_view item);
/// How many of `item` the bag of the active slot holds.
double items_left(const Store& store, std::string_view item);
/// Uses one `item` of the bag at `at`: launched as a power is, and one fewer
/// left in the active slot, which is saved.
CommandResult use_item(Store& store, std::string_view item, Vec2 at);
/// Buys one `item` for `cost` gems (the game's shop table prices it) with the
/// active slot's gems: one more in the bag, the gems taken, the slot saved.
/// Refused, with nothing changed, when the gems fall short of the cost.
CommandResult buy_item(Store& store, std::string_view item, double cost);

/// Sends `hero` walking to `at`, which must be ground the hero may stand on.
CommandResult move_hero(Store& store, const EntityPtr& hero, Vec2 at);
/// Sends a unit the player may move (a summoned soldier: one that answers
/// no tower) to `at`, with the rest of its squad keeping their places
/// around it; the point must be ground it may stand on by a path, or for a
/// flying unit open sky.
CommandResult move_unit(Store& store, const EntityPtr& unit, Vec2 at);
/// The player confirms the choice a stage object offers (a repair, a
/// purchase); the object's own routine pays and acts on its next tick.
CommandResult tap_stage_object(const EntityPtr& object);
/// The player takes the offer `arg` of a stage tower's ring (a bet on one
/// side): refused while the tower withholds its offers (`user_selection`
/// not allowed, `tower_action.active` set) and when its `tower_action.cost`
/// is more than the player's gold; the tower's routine takes the gold and
/// acts on its next tick.
CommandResult choose_stage_offer(Store& store, const EntityPtr& tower, const Value& arg);
/// A tap on `object` (a decoration, a stage object, an enemy that answers
/// taps): sets its `ui.clicked` and that of every entity it stands in for
/// (`ui.click_proxies`); the object's routine reads and clears it. Refused
/// for an entity without `ui` or one that cannot be clicked now.
CommandResult tap_entity(Store& store, const EntityPtr& object);
/// Buys one use of attack `attack` (1 for the first) of a stage tower at
/// `at`: refused while the attack is disabled, when its `price` is more
/// than the player's gold or when the tower's point check refuses `at`;
/// the tower's routine takes the gold and fires on its next tick.
CommandResult buy_tower_attack(Store& store, const EntityPtr& tower, int attack, Vec2 at);
/// Tells a stage object that its menu is open or closed (its hints hide
/// while the player looks at it); nothing for an entity without a choice.
void set_menu_shown(const EntityPtr& object, bool shown);
/// The entity the player has chosen (none: nothing), where the stage's
/// powers and effects read it.
void set_selected_entity(Store& store, const EntityPtr& chosen);
/// Skips the cinematic playing: the screen plays the rest of it at once, so
/// the stage stands where the cinematic would have left it. Refused when
/// none plays or the stage does not let its cutscenes be skipped.
CommandResult skip_cutscene(Store& store);
/// Pauses a running stage or resumes it; refused once it has its outcome.
CommandResult toggle_pause(Store& store);

}  // namespace zq

#pragma once
// The sunray master: a mage tower with two modes switched from the tower
// menu. In beam mode its gem fires a channelled ray, then breaks and forms
// again; in rapid fire the gem's fragments shoot bolts in turn. The mode and
// the last attack time live in the data the tower upgrade hands on, so an
// upgrade keeps both. At level 4: golems kept alive by a controller (A), an
// overcharged gem that leaves an aura after each beam (B), a special bolt
// every n-th shot (C), and a rain of beams around the foremost enemy.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Beam mode and rapid fire, as kept in `current_mode`.
inline constexpr double SUNRAY_MODE_BEAM = 0;
inline constexpr double SUNRAY_MODE_RAPID_FIRE = 1;

/// The gem letter and bolt start place (1 to 4) of a rapid-fire bolt by
/// tower level, mage letter ('a' or 'b') and a draw r in {0, 1}.
struct SunrayBoltPlace {
    char gem = 'a';
    int place = 1;
};
SunrayBoltPlace sunray_bolt_place(int tower_level, char mage_letter, int r);

/// [info] the mode's damage times the tower's factor; a cooldown of 2 in
/// beam mode.
TablePtr tower_sunray_master_get_info(const EntityPtr& self, const Store& store);
/// [update] the tower routine.
Task<> tower_sunray_master_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] the beam of its level and what it left, the glow, the golem
/// controller (with its golems) and the gem effect.
bool tower_sunray_master_remove(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] the beam's hit decal places its payload.
bool decal_sunray_master_beam_hit_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [insert] a falling beam of the ultimate places its aura and hit decal.
bool decal_sunray_master_beam_ult_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the golem controller: re-forms, respawns one golem per tick.
Task<> controller_sunray_master_soldiers_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] the golems go with their controller.
bool controller_sunray_master_soldiers_remove(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the sunray master's records.
void register_sunray_master_behaviours(EntityDb& db);

}  // namespace zq::game

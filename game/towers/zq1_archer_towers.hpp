#pragma once
// The archer line of zq1 mode: the archer tower of levels 1 to 3 (its row
// replaces the framework's `tower_archer` update with the framework's archer
// loop and an arrow of its own), the ranger with its poison arrows and the
// druid's thorn aura, and the musketeer with its sniper and shrapnel shots.
// Their upgrades are named power records polled every tick.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the archer: archer_shooters_loop (up to three shooters take
/// turns at the foremost enemy, searching again at release), ready without
/// the clock's slack; the arrow leaves from the shooter sprite.
Task<> zq1_archer_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the ranger: two shooters alternate; poison arrows prefer an
/// enemy not yet poisoned; the first thorn level raises the thorn aura.
Task<> zq1_ranger_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the musketeer: sniper shots (the instakill chance first), the
/// shrapnel burst, then the basic musket shot.
Task<> zq1_musketeer_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [update] the thorn aura: every cooldown, with enough enemies in its
/// radius below their cap, the druid casts thorns on up to
/// `max_count` + `max_count_inc` x thorn level of them.
Task<> thorn_aura_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// [queue] pushes the thorn ban on a target the filter passes; on removal
/// pops it.
void thorn_mod_queue(const EntityPtr& self, Store& store, bool insertion);
/// [dequeue] a refused insertion pops the ban at once.
void thorn_mod_dequeue(const EntityPtr& self, Store& store, bool insertion);
/// [insert] holds a living target below its thorn cap and stuns it.
bool thorn_mod_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] start, then damage every `damage_every` for the duration, end.
Task<> thorn_mod_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [remove] releases the stun.
bool thorn_mod_remove(const EntityPtr& self, Store& store, MainScript& script);

/// Registers the zq1 archer line's records (after the framework's).
void register_zq1_archer_behaviours(EntityDb& db);

}  // namespace zq::game

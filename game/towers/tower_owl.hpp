#pragma once
// The owl tower: a barrack of one flying owl that stands at a rally point the
// player moves and shoots arrows that split in two. At level 4 the owl gains
// an area strike (A), a screech that weakens and slows (B), a long shot that
// lobs a bomb far ahead (C) and, when the ultimate is active, the tornado.
// The tower keeps the owl alive, hands it the bought levels and its damage
// factor, and shows the skills on its decoration sprites.

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

Task<> tower_owl_update(EntityPtr self, Store& store, Ref<MainScript> script);
TablePtr tower_owl_get_info(const EntityPtr& self, const Store& store);
TablePtr soldier_owl_get_info(const EntityPtr& self, const Store& store);
bool owl_basic_projectile_insert(const EntityPtr& self, Store& store, MainScript& script);
bool soldier_owl_screech_can(const EntityPtr& owl, Store& store, const Ref<Attack>& a, const EntityPtr& target);
bool soldier_owl_ultimate_can(const EntityPtr& owl, Store& store, const Ref<Attack>& a, const EntityPtr& target);
bool aura_owl_ultimate_insert(const EntityPtr& self, Store& store, MainScript& script);
bool mod_owl_screech_weak_insert(const EntityPtr& self, Store& store, MainScript& script);
Task<> mod_owl_screech_weak_update(EntityPtr self, Store& store, Ref<MainScript> script);
bool mod_owl_screech_weak_remove(const EntityPtr& self, Store& store, MainScript& script);
bool aura_owl_longshot_insert(const EntityPtr& self, Store& store, MainScript& script);

void register_owl_behaviours(EntityDb& db);
/// Binds the owls' action tests, which data cannot name, on their templates.
void bind_owl_templates(EntityDb& db);

}  // namespace zq::game

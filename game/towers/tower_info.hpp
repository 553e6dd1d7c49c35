#pragma once
// The game's information records not tied to one tower: a text record with
// a portrait, and the game's magic-tower record, which replaces the
// framework's for every template that binds it.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [info] `towers_portrait`: STATS_TYPE_TEXT_PORTRAIT with the localised
/// text of the `info.i18n_key` stem (else the upper-case template name)
/// followed by "_DESCRIPTION".
TablePtr towers_portrait_get_info(const EntityPtr& self, const Store& store);
/// [info] `tower_mage`: the common record typed STATS_TYPE_TOWER_MAGE, its
/// damage the bolt template's times the tower's factor, unrounded.
TablePtr tower_mage_zq6_get_info(const EntityPtr& self, const Store& store);

/// Registers both, after the framework's records.
void register_tower_info_behaviours(EntityDb& db);

}  // namespace zq::game

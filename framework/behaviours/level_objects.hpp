#pragma once
// Objects a level's data places: ambient sounds (`background_sounds`), the
// defend point flags at the path ends (`decal_defend_point`), the wave
// entrance flags (`editor_wave_flag`) and the level editor's tower and rally
// point markers (`editor_tower`, `editor_rally_point`).
//
// The level's `locations.exits` and `locations.entrances` (store.level) get
// one row per flag: {pos = {x, y}, exit_id} and {pos = {x, y}, r, len,
// path_id}, kept sorted by id. In the editor a tower, its default rally
// position, a barrack's rally position and the marker's position are one
// shared record, so moving the marker moves all of them.

#include "framework/entity/entity_db.hpp"

namespace zq {

/// Registers the level objects' records (called from register_decor_behaviours, decor.hpp).
void register_level_objects(EntityDb& db);

}  // namespace zq

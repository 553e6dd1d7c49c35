#pragma once
// The spider matriarch and its eggs. `enemy_spider_matriarch` lays an egg
// (its first timed attack's `entity`) behind itself every `cooldown`
// seconds while at least `max_nodes_to_exit` nodes remain to the goal; the
// first egg waits a full cooldown, and a silenced matriarch lays none. `decal_spider_egg` hatches `hatch_amount`
// spiders of `spawn_e` after `time_to_spawn` seconds, along its path or
// scattered around it, unless `burn` is set first; hatched spiders give no
// gold. An egg held by a nest (`source_id`) clears the nest's `has_eggs`
// once it is spent.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the matriarch and the egg.
void register_spider_behaviours(EntityDb& db);

}  // namespace zq::game

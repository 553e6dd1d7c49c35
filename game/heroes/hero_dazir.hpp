#pragma once
// Dazir, the stage-18 mounted hero: melee only, a bombardment from the edge
// of the screen onto the densest cluster of enemies, squads of two royal
// guards summoned ahead of the foremost enemy, faster long moves, and a
// cinematic ride into the stage that he and the stage script hand over to
// each other through flags on him.
//
// Free fields read: the bombardment's `edge_margin`, `hero_margin`,
// `cluster_radius`, `min_targets`, `shots`, `min_spread`, `max_spread`,
// `burst_interval`; the guards' `range_nodes_min`, `range_nodes_max`,
// `max_path_dist`, `ahead_nodes`, `initial_entity`; the hero's
// `rally_speed_boost`, `cinematic_gallop_lead`, `cinematic_neigh_delay`,
// `ignore_in_animation`, `in_cinematic`, `initial_squads_pos`,
// `cinematic_entrance_to` and the four cinematic flags;
// `sound_events.cinematic_gallop`, `cinematic_neigh`, `cinematic_entrance`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `hero_stage_18_dazir`.
void register_dazir_behaviours(EntityDb& db);

}  // namespace zq::game

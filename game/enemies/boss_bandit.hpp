#pragma once
// The bandit boss in two forms. The first rides a cart: a scripted intro,
// a bomb thrown at the bandit camp's tent when it passes a node, a cart
// that crushes the player's units, a buff on the enemies around it and
// shadows summoned on the lanes behind it; its death leaves the second
// form, on foot, which jumps onto groups of soldiers, buffs too, and sends
// "boss-killed" when it dies.
//
// Records: `enemy_boss_bandit` (update and get_info),
// `enemy_boss_bandit_spawn`, `aura_boss_bandit_march`,
// `aura_boss_bandit_buff` (insert), `mod_boss_bandit_buff_floor_fx`.
//
// Free fields of the first form: `intro_speed`, `intro_sound`,
// `intro_in_boss_sounds` (list of {seconds, sound}),
// `intro_bomb_release_time`, `intro_bomb_offset`, `bomb_throw_sound`,
// `death_screenshake_amplitude`, `_duration`, `_freq_factor`,
// `death_sound`, `death_spawn_time`, `death_spawn_fx`,
// `death_cart_hide_time`, `death_cart_fade_duration`; the records its
// buff and summon attacks carry (`safe_nodes`, `range`, `min_targets`,
// `sound_time`, `kiss_time`, `kiss_sound`, `aura`, `nodes_back`,
// `spawns_qty`, `spawn_fx`). `intro` is handed over by the stage
// before insertion: `points`, `land_idx`, `throne` (an entity id), `bomb`
// ({ni, to, on_hit}) and `done`, which the boss sets. `on_hit` is whatever
// the stage put there; the boss hands it unchanged to the thrown bomb
// ("decal_stage_21_kingpin_bomb", its `on_hit`) or, when it cannot throw,
// to the camp's explosion ("fx_stage_21_destroy_camp", its `on_cover`), and
// so the tent's cover always runs. The second form reads its jump record's
// `range`, `min_targets`, `shake_amplitude`, `shake_duration`, its
// `intro_sound` and `death_sound`.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers the records above on the shared table.
void register_boss_bandit_behaviours(EntityDb& db);

}  // namespace zq::game

#pragma once
// `enemy_mixed_timed`: the plain walking, fighting and shooting enemy with
// an optional life time. Once `duration` seconds have passed since its
// routine started it leaves with its `timeout_fx`, removed without a death,
// so it gives no gold and costs no lives; the test comes before the stun
// test, so a stunned enemy leaves on time too. An enemy created with the
// "raise" animation plays its entrance first (within its life time).

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_mixed_timed` on the shared table.
void register_timed_enemy_behaviours(EntityDb& db);

}  // namespace zq::game

#pragma once
// The soaring shop: a flying unit called to a point for a while. It comes
// down from the sky, bobs while it hovers, flies where the player sends it
// and bombs enemies from the air with a main throw (every few shots a
// special one), a carpet laid backwards along an enemy's path and a heavy
// close drop; then it flies up and away.

#include <cstdint>

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Nodes between two bombs of the carpet, counted back along the path.
inline constexpr int SOARING_SHOP_CARPET_STEP = 10;

/// The main throw's kind for shot number `n` (from 1): 1 and 2 the specials,
/// 0 the plain throw. The first special wins when both rates divide `n`.
int soaring_shop_shot_kind(std::int64_t n, std::int64_t special_1_rate, std::int64_t special_2_rate);

/// Registers the launcher, the unit and its bobbing controller.
void register_soaring_shop(EntityDb& db);

}  // namespace zq::game

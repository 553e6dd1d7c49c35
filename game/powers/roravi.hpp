#pragma once
// Roravi: an assassin summoned onto one enemy near the point. He arrives
// beside it, holds it, cuts it several times and either kills it outright
// or takes a share of its hp maximum, then walks off. With no enemy near the
// point he shows his frustration and the power's cooldown is given back.

#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// How far beyond `target_radius` enemies are considered at all.
inline constexpr double RORAVI_SEARCH_MARGIN = 100;

/// The target of a Roravi use at `at` under the launcher's search fields;
/// empty when no enemy qualifies.
EntityPtr roravi_find_target(const Store& store, const Entity& launcher, Vec2 at);

/// Registers the launcher, Roravi, his hold and his mark.
void register_roravi(EntityDb& db);

}  // namespace zq::game

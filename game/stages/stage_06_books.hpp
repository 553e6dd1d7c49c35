#pragma once
// The book spell of stage 6's allied wizard: flying books land on a road and
// each becomes a book soldier; the squad controller gathers the soldiers of
// one cast into a triangle around the first of them.

#include <optional>
#include <vector>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Where the wizard's books land when he aims where none or a bad cell
/// (water, cliff, unwalkable) is.
inline constexpr Vec2 STAGE_06_BOOKS_FALLBACK{575, 235};

/// The landing points of `count` books aimed at `aim`: from the nearest
/// valid centre-lane node of any active path to the aim (or to the fallback
/// point), book i on lane i, books 2 and 3 three nodes further along.
std::vector<Vec2> stage_06_book_landings(const Store& store, std::optional<Vec2> aim, int count);

/// Registers the flying book, the book soldier and the squad controller.
void register_stage_06_book_behaviours(EntityDb& db);

}  // namespace zq::game

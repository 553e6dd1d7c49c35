#pragma once
// The book spell of stage 6's allied wizard: flying books land on a road and
// each becomes a book soldier; the squad controller gathers the soldiers of
// one cast into a triangle around the first of them.

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Sends the wizard's books from `from` toward `landing`: the nearest valid
/// centre-lane node of any active path, book i on lane i (books 2 and 3
/// three nodes further), then queues the squad controller for them.
/// Returns how many books flew.
int stage_06_cast_books(Store& store, const EntityPtr& wizard, Vec2 from, Vec2 landing);

/// Registers the flying book, the book soldier and the squad controller.
void register_stage_06_book_behaviours(EntityDb& db);

}  // namespace zq::game

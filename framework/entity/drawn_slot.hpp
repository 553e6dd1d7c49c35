#pragma once
// The entity's handles of what the render system draws for it (its render
// and its health bar). Every write of one moves a counter, so the headless
// render walk need not visit every entity each tick to see one given late.

#include <cstdint>

#include "framework/core/reflect.hpp"
#include "framework/entity/counted_writes.hpp"

namespace zq {

/// Out of line: an entity's render or health-bar handle was written (any entity, in any store).
void drawn_slot_written();
/// Moves on with every write of an entity's render or health-bar handle.
std::uint64_t drawn_slot_writes();

/// A component handle whose writes move the drawn-slot writes.
template <class R>
using DrawnSlot = CountedWrites<Ref<R>, &drawn_slot_written>;

}  // namespace zq

#pragma once
// The entity's handle of its health record. Every write of one moves a
// counter, so a walk that keeps each unit's record beside it need not read
// the entity's handle every tick to see one given or taken late.

#include <atomic>
#include <cstdint>

#include "framework/entity/components_core.hpp"
#include "framework/entity/counted_writes.hpp"

namespace zq {

namespace health_slot_detail {
// Any entity's, in any store or thread.
inline std::atomic<std::uint64_t> writes{0};
}  // namespace health_slot_detail

/// An entity's health handle was written.
inline void health_slot_written() {
    health_slot_detail::writes.fetch_add(1, std::memory_order_relaxed);
}
/// Moves on with every write of an entity's health handle.
inline std::uint64_t health_slot_writes() {
    return health_slot_detail::writes.load(std::memory_order_relaxed);
}

/// The health handle, whose writes move the health-slot writes.
using HealthSlot = CountedWrites<Ref<Health>, &health_slot_written>;

}  // namespace zq

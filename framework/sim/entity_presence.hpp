#pragma once
// Whether a script's entity is still part of the stage. An entity queued for
// insertion is not in `entities` until the next tick but counts as present:
// a wait on it must not end in the tick it was made.

#include <algorithm>

#include "framework/sim/store.hpp"

namespace zq {

/// True for an entity in the world or queued to enter it, unless it is
/// queued to leave; false for an empty handle.
inline bool present(const Store& store, const EntityPtr& e) {
    if (!e || e->pending_removal) return false;
    if (store.entities.contains(e->id)) return true;
    return std::find(store.pending_inserts.begin(), store.pending_inserts.end(), e) != store.pending_inserts.end();
}

}  // namespace zq

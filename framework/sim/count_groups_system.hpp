#pragma once
// The `count_groups` system: named counters of entities per run. An entity
// with a `count_group` is counted when it is queued for insertion; a
// concurrent group uncounts it when it leaves, a cumulative one never does.
// Spawners cap their units by these counters; listeners hear every change as
// "count-group-changed" (entity id, new count, +1 or -1).

#include <string_view>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `count_groups` system record.
System make_count_groups_system(LogHub& logs);

/// The counter `name` of kind `kind` (COUNT_GROUP_*); 0 when never counted.
double count_group_count(const Store& store, std::string_view kind, std::string_view name);

/// For code that gives up for good on an entity it took out of the world
/// with `in_limbo` set: clears the flag and uncounts the entity from its
/// concurrent group, with the clamp and the signal of a removal.
void count_group_abandon(Store& store, const EntityPtr& e);

}  // namespace zq

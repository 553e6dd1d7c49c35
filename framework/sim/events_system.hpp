#pragma once
// The `events` system and the event dispatcher. Stage objects carry named
// handlers in their `events` component; the system registers them in
// `store.event_handlers` while the object is in the world, and the
// dispatcher calls every handler of a name: wave-sheet `event` commands, the
// goal line and stage scripts raise events through it.

#include <span>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `events` system record; registrations are logged at the debug level
/// under "events" on `logs`, which must outlive the record.
System make_events_system(LogHub& logs);

/// Calls each handler registered under `name`, in order of registration, as
/// on_event(its entity, store, the record's name, args); entities travel in
/// `args` as ids. A record whose entity is no longer in the world is
/// skipped. Handlers registered or removed meanwhile count from the next
/// call. A handler that throws is logged under "events" and the others
/// still run. Returns the number of handlers called.
int dispatch_event(Store& store, std::string_view name, std::span<const Value> args = {});

}  // namespace zq

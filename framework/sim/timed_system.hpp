#pragma once
// The `timed` system: removes an entity once one of its sprites has played
// its animation a given number of times or for a given time. It runs before
// the render system in the tick, so it sees the run counts of the previous
// tick.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `timed` system record.
System make_timed_system(LogHub& logs);

}  // namespace zq

#pragma once
// The `main_script` system: the bridge between the simulation driver and the
// behaviour hooks that entities carry in their `main_script` component. It
// lets the hooks veto insertion and removal and resumes each entity's routine
// by one step per tick.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `main_script` system record. Routine failures are logged under
/// "main_script" on `logs`, which must outlive the record.
System make_main_script_system(LogHub& logs);

}  // namespace zq

#pragma once
// The systems of a stage run and the order they tick in, as the game screen
// and the headless runner hand them to the driver.

#include <memory>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/sim/keyframe_expr.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/stage/level_system.hpp"

namespace zq {

struct StageSystemOptions {
    /// The engine layer offers the spatial index: "sso" and "sso_post" run.
    bool spatial_index = true;
    /// The game settings ask for power experience tracking.
    bool power_xp_tracking = false;
};

/// Every system a stage can run, by name. The level system gets `level`.
SystemTable make_stage_systems(LogHub& logs, LevelSystemParts level,
                               std::shared_ptr<const KeyframeFunctions> keyframes = nullptr);

/// The places of the tick order; a place whose system is not in this run
/// holds an empty name, which the driver skips.
std::vector<std::string> stage_system_names(const StageSystemOptions& options);

/// The order without the level and wave systems: a world driven by hand, as
/// behaviour tests and tools need it.
std::vector<std::string> world_system_names(const StageSystemOptions& options);

}  // namespace zq

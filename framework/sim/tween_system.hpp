#pragma once
// The `tween` system: sets sprite fields (alpha, scale, offset, rotation or
// any named field) from keyframes each tick, and removes the entity or
// disables the tween when every property has played through. Keyframe texts
// are evaluated once, at insertion (keyframe_expr.hpp).

#include <memory>

#include "framework/core/log.hpp"
#include "framework/sim/keyframe_expr.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `tween` system record. Data errors of keyframes are logged under
/// "tween" on `logs`, which must outlive the record; `functions` serves the
/// "@name" keyframe texts of templates written in C++ (none: every such text
/// is a data error).
System make_tween_system(LogHub& logs, std::shared_ptr<const KeyframeFunctions> functions = nullptr);

}  // namespace zq

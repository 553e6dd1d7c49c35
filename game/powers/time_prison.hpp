#pragma once
// The time prison: a field on the road freezes the enemies it catches. Each
// prisoner is hidden behind a fading still copy, stunned, untargetable and
// unhurt while a prison levitates at its place; it walks on afterwards, or
// dies when the prison is interrupted.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Frames before the prison's end at which its closing starts.
inline constexpr double TIME_PRISON_CLOSING_FRAMES = 10;

/// Registers the launcher and the prison modifier.
void register_time_prison(EntityDb& db);

}  // namespace zq::game

#pragma once
// Fear: while `mod_fear` lasts its enemy walks its path backwards, slowed,
// and no soldier can block it. The enemy's running routine is stopped and
// replaced by `enemy_with_fear` for the time of the fear; afterwards its own
// routine starts afresh. A new fear clears the mark an earlier one's walk
// left, so it lasts its full time.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// The flag the fear walk leaves on its enemy when the walk ends.
inline constexpr const char* FEAR_END_FLAG = "_end_fear";

/// Registers `mod_fear` and `enemy_with_fear`.
void register_fear(EntityDb& db);

}  // namespace zq::game

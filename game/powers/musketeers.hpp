#pragma once
// The musketeers: two timed soldiers with muskets. They fight like
// reinforcements and shoot with a bullet their upgrades choose: a first
// special ray that scorches the ground, a heavier bullet on held enemies,
// an instant kill on weakened ones, the plain bullet otherwise (which may
// reduce armour). Each shot ejects a casing.

#include "framework/entity/entity.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The bullet template key the musketeer's next shot at `target` uses:
/// "bullet_l6" (its special shot still due), "bullet_l4a", "bullet_l5b" or
/// "bullet_basic", by the soldier's switches; `roll` is the draw in [0, 1)
/// the instant kill must not exceed.
const char* musketeer_bullet_key(const Store& store, const Entity& soldier, const EntityPtr& target, bool special_due,
                                 double roll);

/// Registers the launcher, the soldier and the special shot's ray.
void register_musketeers(EntityDb& db);

}  // namespace zq::game

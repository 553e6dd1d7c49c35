#pragma once
// What the wildcat tower and its soldiers create for their skills and their
// ultimate: the thrown blade that bounces from enemy to enemy, the arrow
// rain (a shot that rises, then drops arrows along the enemies' path), and
// the ultimate's controller that shows an elf at the tower, marks an enemy
// and sends panthers at it from alternate sides.

#include <optional>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// [update] the thrown blade: flies to its target, hits, bounces to the
/// nearest enemy it has not hit (or, with none left, to earlier ones).
Task<> bullet_skill_a_wildcat_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] the arrow-rain shot: its launch time and the parabola's start
/// velocity from `from` to `to` in its flight time.
bool bullet_skill_c_wildcat_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] the arrow-rain shot: rises for half its flight, then drops its
/// arrows one step per frame along the path nearest its aim point.
Task<> bullet_skill_c_wildcat_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [insert] a falling arrow: its sprite starts now.
bool bullet_skill_c_wildcat_arrows_insert(const EntityPtr& self, Store& store, MainScript& script);
/// [update] a falling arrow: speeds up toward its point, hurts what is
/// there without any damage factor, lies on the floor a second.
Task<> bullet_skill_c_wildcat_arrows_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the ultimate's controller: serves one order at a time.
Task<> controller_wildcat_ult_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] one panther: its strike after `hit_time`, scaled by the tower.
Task<> decal_wildcat_ult_panther_update(EntityPtr self, Store& store, Ref<MainScript> script);
/// [update] the ultimate's target decal: lasts its `duration`.
Task<> decal_wildcat_ult_target_update(EntityPtr self, Store& store, Ref<MainScript> script);

/// Where arrow step `step` (from 1) of a rain lands, as node indexes from
/// the base node `base` with `k` nodes between arrows: the first step twice
/// on the base node, later steps one behind (base - step k) and one ahead
/// (base + step (k + 1)), fractions rounded to the nearest node.
struct ArrowStep {
    int behind = 0;
    std::optional<int> ahead;  ///< none on the first step (both land behind)
};
ArrowStep wildcat_arrow_step(int base, int step, double k);

/// Registers the wildcat's projectile, controller and decal records.
void register_wildcat_projectile_behaviours(EntityDb& db);

}  // namespace zq::game

#pragma once
// The spiders that hunt soldiers and the stage-11 spider's eyes.

#include "framework/entity/entity_db.hpp"

namespace zq::game {

/// Registers `enemy_stage_11_spider` (an insertion that, by `chance` and
/// before wave group 10, gives the spider its eyes), `decal_stage_11_spider_eyes`
/// (follow the spider, fade out near the stage's `shadow_t` and back in),
/// `enemy_giant_spider_dropped` (its drop facing its way, then a mixed
/// enemy), `enemy_leaper_spider` (leaps onto a free soldier ahead on its
/// path) and `enemy_son_of_zedivodi` (wraps a blocker in a cocoon).
void register_spider_hunter_behaviours(EntityDb& db);

}  // namespace zq::game

#pragma once
// What the files of stage 11 share: the names its objects find each other
// by, the small readers of their template fields and the records each
// file registers.

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

inline constexpr std::string_view k_s11_camp_prefix = "tower_stage_11_camp_lvl";
inline constexpr std::string_view k_s11_spiders = "controller_stage_11_spider_block_and_spawn";
inline constexpr std::string_view k_s11_loss = "controller_stage_11_loss";
inline constexpr std::string_view k_s11_boss = "enemy_boss_stage_11";
inline constexpr std::string_view k_s11_shadows = "controller_stage_11_shadows";
inline constexpr std::string_view k_s11_aura = "aura_stage_11_shadow";

double s11_num(const Entity& e, std::string_view key, double fallback = 0);
std::string s11_text(const Entity& e, std::string_view key);
bool s11_flag(const Entity& e, std::string_view key);
void s11_set(Entity& e, std::string_view key, bool on);
/// Entry `i` (from 1) of a list field, as a number.
double s11_nth(const Entity& e, std::string_view key, int i, double fallback = 0);
/// The camp of whatever level stands now; none.
EntityPtr s11_camp(Store& store);
/// Queues the sound named by the free field `sound_<key>`.
void s11_sound(Store& store, const Entity& e, std::string_view key);

/// The camp's hold of the level system's outcome: an empty record, and
/// whether `outcome` is that hold.
void s11_hold_outcome(Store& store);
bool s11_is_hold(const Store& store);

/// Records of the camp, its barracks, nests, fire, and the loss controller.
void register_stage_11_camp_behaviours(EntityDb& db);
/// Records of the darkness, the lighting, the torches and the eyes.
void register_stage_11_dark_behaviours(EntityDb& db);
/// Records of the spider's visits, its decals and the boss.
void register_stage_11_spider_behaviours(EntityDb& db);

}  // namespace zq::game

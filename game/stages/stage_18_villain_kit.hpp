// What the villain's illusions and his real form share: the shared record,
// the aura fades, the blocking windows, the wind-up, bolts and souls.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/sim/store.hpp"

namespace zq::game::stage_18_foes {

/// The record the three illusions and the real form share (made when absent).
TablePtr shared_of(const EntityPtr& self);
/// Whether `other` stands in front of `self` as its body faces.
bool in_front(const Entity& self, const Entity& other);
/// Soldiers in a record's `min_radius`..`radius` ring in front of `self`.
std::vector<EntityPtr> ring_in_front(const Store& store, const Entity& self, const Value& record,
                                     std::uint32_t flags, std::uint32_t bans);
/// Lets go of every soldier that blocks `self`.
void release_blockers(Store& store, Entity& self);
void set_ban(Entity& self, std::uint32_t flag, bool on);
double aura_start_alpha(const Entity& e);
/// Fades the aura (sprites 2 and on) out over `aura_fade_time`; not broken.
Task<> y_aura_fade_out(Store& store, EntityPtr self);
void aura_fade_in_start(Store& store, Entity& self);
void aura_fade_in_step(Store& store, Entity& self);
/// The blocking windows: closed `melee_engage.cooldown`, open `.duration`.
void melee_cycle(Store& store, Entity& self);
void close_melee_window(Store& store, Entity& self);
/// Sound, animation, aura fade-out and the rest of the wind-up; false when
/// death, a stun or a burst broke it.
Task<bool> y_cast_windup(Store& store, EntityPtr self, std::string_view sound_key, std::string_view anim_key,
                         std::optional<double> time);
/// A gem-blast bolt at `to` (aimed at `target` when given).
EntityPtr fire_bolt(Store& store, const EntityPtr& self, Vec2 to, EntityPtr target, const Value& gem_blast);
std::uint32_t u32(const Entity& e, std::string_view key);
/// The gem blast of the walking forms: bolts at the soldiers in front;
/// stamps its cooldown at the start and the rest after a completed cast.
Task<> y_cast_gem_blast(Store& store, EntityPtr self, double& cooldown_ts, double& rest_ts);
/// The jail cast of the walking forms: unblockable and unhurt while it lasts.
Task<> y_cast_disable(Store& store, EntityPtr self, double& cooldown_ts, double& rest_ts);
/// A soul bullet from `from` to `to` arriving in `soul_time`.
void send_soul(Store& store, const EntityPtr& self, std::string_view soul_t, Vec2 from, Vec2 to, double soul_time,
               double heal = 0);
/// A random point off `from` by a record's `soul_offset_x` and `soul_offset_y`.
Vec2 soul_point(Store& store, Vec2 from, const Value& record);

}  // namespace zq::game::stage_18_foes

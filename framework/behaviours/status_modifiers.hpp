#pragma once
// The status modifiers (`mod_mark_flags`, `mod_track_target`, `mod_freeze`,
// `mod_stun`, `mod_silence`, `mod_slow`) and the rules every framework
// modifier shares: the vis filter, sizing by the target's unit size,
// following the target, "mod-applied" and self-ending.
//
// Every change is undone by its inverse, so overlapping modifiers come off
// in any order. Silence is counted too: each silence raises
// `silence_count` in the free fields of the target's `enemy` (or `tower`)
// record and lowers it on removal; the magic flags come back only when the
// last silence ends, so one silence ending never cancels another.
//
// A freeze or phased stun that hid its target notes it (`_target_hidden`)
// and shows it again once, whether its routine ends or it is removed
// early. The freeze inserts its still copy at once (not queued), so a
// removal in any later tick finds the copy in the world and takes it away.
//
// Fields the component schemas do not type (custom_offsets, duration_heroes,
// excluded_templates ...) are read from the modifier record's free fields,
// then from the entity's.

#include <optional>
#include <string_view>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The pieces of the modifier families, each registered by
/// register_modifier_behaviours (modifiers.hpp).
void register_status_modifier_behaviours(EntityDb& db);
void register_damage_modifier_behaviours(EntityDb& db);
void register_stat_modifier_behaviours(EntityDb& db);

/// The modifier kit: the helpers every modifier family shares, also used by
/// the auras and the teleport and polymorph modifiers.
namespace modkit {

/// The behaviours' logger ("scripts"); the store must have a log hub.
Logger log_of(Store& store);

/// A free field as a number; none when unset or not a number.
std::optional<double> number_field(const FreeFields& f, std::string_view key);
/// A free field's truth.
bool flag_field(const FreeFields& f, std::string_view key);

/// Whether the entity draws at least one sprite.
bool has_render(const Entity& e);

/// The modifier's target in the world, or none.
EntityPtr target_of(const Store& store, const EntityPtr& self);

/// A field the schemas leave untyped: the modifier record's free field, else the entity's.
const Value& mod_field(const Entity& self, std::string_view key);
std::optional<double> mod_number(const Entity& self, std::string_view key);

/// A point written as {x = , y = } (or a two-entry list); none otherwise.
std::optional<Vec2> vec_of(const Value& v);

/// The entry of a table keyed by the target's template name, else its `default`.
const Value& entry_for(const Value& table, const Entity& target);

/// The vis filter: true when the modifier may not act on the target, logged
/// at paranoid level.
bool vis_filter_fails(Store& store, const Entity& self, const Entity& target);

/// The 0-based entry for the target's unit size; none without a unit or out of range.
std::optional<std::size_t> size_slot(const Entity& target, std::size_t entries);

/// The sprite named (and scaled) by the target's unit size, where it has tables for it.
void size_sprite(Sprite& s, const Entity& target, bool with_scale);

/// The modifier's position becomes the target's own position record.
void follow(const EntityPtr& self, const EntityPtr& target);

/// With `use_mod_offset`, the sprite takes the target's mod offset.
void sprite_follows_mod_offset(const EntityPtr& self, const Entity& target, std::size_t index = 1);

/// Emits "mod-applied" with (modifier, target).
void mod_applied(Store& store, const EntityPtr& self, const EntityPtr& target);

/// Whether the target is missing or dead.
bool gone_or_dead(const EntityPtr& target);

/// Multiplies `field` by `factor` so that remove_factor takes exactly this
/// factor off again, in any order among the others on the field, a factor
/// of 0 included: while a 0 holds the field at 0, the free fields of its
/// record (`owner`) keep, under `key`, the value the other factors give.
void apply_factor(double& field, FreeFields& owner, std::string_view key, double factor);
/// Takes off a factor apply_factor put on `field`.
void remove_factor(double& field, FreeFields& owner, std::string_view key, double factor);
/// What `field` would be without the factors of 0 on it: the value the
/// other factors give.
double without_zero_factors(double field, const FreeFields& owner, std::string_view key);

/// Counted silences in the free fields of a record.
double silence_count(const FreeFields& extra);
/// Raises the count; returns the new count.
double silence_inc(FreeFields& extra);
/// Lowers the count (never below 0); returns the new count.
double silence_dec(FreeFields& extra);

}  // namespace modkit

}  // namespace zq

// What stage 18's foe families share: their registrations and small readers
// and makers over template fields.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "game/enemies/enemy_kit.hpp"

namespace zq::game {

void register_stage_18_villain_behaviours(EntityDb& db);
void bind_stage_18_villain_events(EntityDb& db);
void register_stage_18_illusion_behaviours(EntityDb& db);
void register_stage_18_final_boss_behaviours(EntityDb& db);
void register_stage_18_bell_behaviours(EntityDb& db);
void register_stage_18_lava_behaviours(EntityDb& db);
void bind_stage_18_lava_events(EntityDb& db);

namespace stage_18_foes {

/// Binds each handler under the event name the template's `event_names`
/// record gives it; a handler without a name there is not bound.
void bind_events(EntityDb& db, std::string_view template_name,
                 std::initializer_list<std::pair<std::string_view, EventHook>> handlers);

/// A number of the entity's fields, or of a record among them.
double fnum(const Entity& e, std::string_view key, double fallback = 0);
double rnum(const Value& record, std::string_view key, double fallback = 0);
/// A text field; empty when unset.
std::string ftext(const Entity& e, std::string_view key);
/// A wave cell read as a number (cells arrive as text); none otherwise.
std::optional<double> cell_number(std::span<const Value> args, std::size_t i);

/// Creates `name` at `at` with its animations starting now, turned by `r`,
/// and queues it; none for an empty or unknown name.
EntityPtr place_fx(Store& store, std::string_view name, Vec2 at, double r = 0);
/// A screen shake.
void shake(Store& store, double amplitude, double duration, double freq_factor, bool reverse_fade = false);
/// A screen shake from a record {amplitude, duration, freq_factor}.
void shake(Store& store, const Value& record);
/// A damage record, queued.
void hurt(Store& store, EntityId source, EntityId target, double value, std::uint32_t type);
/// A modifier of `name` on `target` from `source`, queued; none for an unknown name.
EntityPtr put_mod(Store& store, std::string_view name, EntityId source, EntityId target,
                  std::optional<double> duration = std::nullopt);
/// The first-seen notice of a template.
void notice(Store& store, std::string_view template_name);
/// Towers the jails and the claw may take: built, not blocked, modifiable,
/// their holder free and no protection on them.
bool jailable(const Store& store, const Entity& tower);
/// The jailable towers within `radius` of `at`.
std::vector<EntityPtr> jailable_towers(const Store& store, Vec2 at, double radius);
/// Every entity of one template still in the store.
std::vector<EntityPtr> of_template(const Store& store, std::string_view name);
/// The shuffled copy of a list, from the stage's random stream.
std::vector<EntityPtr> shuffled(Store& store, std::vector<EntityPtr> list);
/// Whether a sprite has run its animation once since it started.
bool sprite_done(Store& store, const EntityPtr& e, std::size_t index = 1);
/// Insertion and removal of a modifier that blocks its tower while it lives,
/// as the common tower stun does.
bool tower_block_insert(const EntityPtr& self, Store& store, MainScript& script);
bool tower_block_remove(const EntityPtr& self, Store& store, MainScript& script);
/// The command queue `_queue` of a controller (made when absent).
TablePtr queue_of(const EntityPtr& self);
/// Alpha of sprites 2 and on.
void aura_alpha(Entity& e, double alpha);

}  // namespace stage_18_foes
}  // namespace zq::game

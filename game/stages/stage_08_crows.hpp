#pragma once
// Stage 8's crow clouds: controllers that answer wave events with a cloud at
// the start of a path, and the cloud itself, which flies a stretch of the
// path and bursts into enemies around its node.

#include <span>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The wave event of the stage-8 crow controller: kind ("sb" for shadow blades), count.
inline constexpr std::string_view k_stage_08_crows_event = "stage_08_crows";
/// The wave event of the general crow-cloud controller: path index, count.
inline constexpr std::string_view k_cloud_of_crows_event = "cloud_of_crows";

/// Handler of the stage-8 crow event; a count that is no whole number drops the event.
void stage_08_crows_on_event(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args);
/// Handler of the general cloud event; a path or count that is no whole number drops the event.
void cloud_of_crows_on_event(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args);

/// Registers the two crow controllers and the cloud.
void register_stage_08_crow_behaviours(EntityDb& db);
/// Lists the handlers in the controller templates' events (after the templates are loaded).
void bind_stage_08_crow_events(EntityDb& db);

}  // namespace zq::game

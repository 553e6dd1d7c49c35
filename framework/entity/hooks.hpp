#pragma once
// Shapes of the behaviour hooks that components carry. Hooks are plain
// function pointers bound when a template is registered; entities copy them.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "framework/core/reflect.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"

namespace zq {

struct Entity;
/// Entities are shared handles: a routine holding a removed target reads
/// stale data, never freed memory.
using EntityPtr = Ref<Entity>;
/// Links between entities are ids, looked up in the store.
using EntityId = std::int64_t;

class Store;
class EntityDb;
struct MainScript;
struct Attack;

/// A running behaviour routine (core/routine.hpp).
using RoutinePtr = std::shared_ptr<Routine>;

/// Called on insertion or removal; false refuses.
using InsertHook = bool (*)(const EntityPtr& self, Store& store, MainScript& script);
using RemoveHook = bool (*)(const EntityPtr& self, Store& store, MainScript& script);
/// The body of an entity's routine, started by the behaviour system. Its
/// parameters are by value: they live in the routine's frame across waits.
using UpdateHook = Task<> (*)(EntityPtr self, Store& store, Ref<MainScript> script);
/// Called when the entity is queued (insertion true) or a queued insertion is dropped.
using QueueHook = void (*)(const EntityPtr& self, Store& store, bool insertion);
/// Editor simulation hooks, called with the entity and the store only.
using EditorInsertHook = bool (*)(const EntityPtr& self, Store& store);
using EditorUpdateHook = Task<> (*)(EntityPtr self, Store& store);
/// Information panel record of a unit. Asked on demand, outside the tick, by
/// the GUI with the stage at hand: the store gives the registry
/// (`services.db`, for bullet and soldier templates) and the locale.
using InfoHook = TablePtr (*)(const EntityPtr& self, const Store& store);
/// Whether a point may be chosen for a power or item.
using PointCheckHook = bool (*)(const EntityPtr& control, double x, double y, Store& store);
/// A named event handler of a stage object.
using EventHook = void (*)(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args);
/// Sees a damage record before it is applied; false drops it.
using DamageHook = bool (*)(const EntityPtr& self, Store& store, const EntityPtr& damage);
/// Attack tests and damage functions: (attacker, store, attack, target).
using AttackTestHook = bool (*)(const EntityPtr& attacker, Store& store, const Ref<Attack>& attack, const EntityPtr& target);
using AttackValueHook = double (*)(const EntityPtr& attacker, Store& store, const Ref<Attack>& attack, const EntityPtr& target);
/// An extra target test of searches: (entity, origin) style filters.
using TargetFilterHook = bool (*)(const EntityPtr& candidate, const EntityPtr& origin, Store& store);

}  // namespace zq

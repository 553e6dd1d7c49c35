/*
 * Finds the modifiers and auras attached to an entity, then reports them, queues their removal or
 * switches their sprites. Queries take their list from modifiers_on and strike out what does not
 * match. Removals and visibility changes walk the store's entities instead and collect their
 * matches before acting on them. Removal is handed to the simulation's queue, so the entities are
 * still in the store when the call returns.
 */
#include "framework/script/modifier_ops.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "framework/script/animation.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/spatial_queries.hpp"

namespace zq {
namespace {

bool contains(const std::vector<Name>& names, Name n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// Reads m.modifier unchecked, so it may be called only for entities that have that component. A
// modifier with no type matches no list.
bool has_type(const Entity& m, const std::vector<Name>& types) {
    return m.modifier->type && contains(types, *m.modifier->type);
}

std::vector<EntityPtr> all_on(const Store& store, const EntityPtr& e) {
    if (!e) return {};
    return modifiers_on(store, e->id);
}

// The store's own entities, matched first and acted on after, so an action
// that touches the world cannot disturb the scan.
std::vector<EntityPtr> scan(const Store& store, const std::function<bool(const Entity&)>& match) {
    std::vector<EntityPtr> found;
    for (const auto& [id, x] : store.entities) {
        if (match(*x)) found.push_back(x);
    }
    return found;
}

// The modifier component is tested before match runs, which lets the callers' filters read
// m.modifier freely. An empty match accepts every modifier on the entity; it is tested first
// because calling an empty std::function throws.
std::vector<EntityPtr> scan_modifiers(const Store& store, const EntityPtr& e,
                                      const std::function<bool(const Entity&)>& match = {}) {
    if (!e) return {};
    const EntityId id = e->id;
    return scan(store,
                [&](const Entity& x) { return x.modifier && x.modifier->target_id == id && (!match || match(x)); });
}

std::vector<EntityPtr> scan_auras(const Store& store, const EntityPtr& e) {
    if (!e) return {};
    const EntityId id = e->id;
    return scan(store, [&](const Entity& x) { return x.aura && x.aura->track_source && x.aura->source_id == id; });
}

// The empty list returns before the simulation is looked at, so a removal that matches nothing
// works without one. With matches and no simulation it throws before anything is queued.
void queue_removals(Store& store, const std::vector<EntityPtr>& list) {
    if (list.empty()) return;
    // A failure here ends only the routine or hook that asked.
    if (!store.services.simulation) throw std::logic_error("store has no simulation");
    for (const EntityPtr& x : list) store.services.simulation->queue_remove_entity(x);
}

// A null b, the default for `excluded`, equals nothing, so nothing is left out. a must not be
// null.
bool same_entity(const EntityPtr& a, const EntityPtr& b) {
    return b && a->id == b->id;
}

ModifierMatch match_of(std::vector<EntityPtr> list) {
    // Read before the list is moved into the result, since a moved-from vector no longer tells
    // whether it held anything.
    const bool found = !list.empty();
    return {found, std::move(list)};
}

}  // namespace

std::vector<EntityPtr> get_modifiers(const Store& store, const EntityPtr& e,
                                     const std::optional<std::vector<Name>>& templates) {
    std::vector<EntityPtr> list = all_on(store, e);
    // No `templates` keeps every modifier, while a list that is given but empty drops them all.
    if (templates) std::erase_if(list, [&](const EntityPtr& m) { return !contains(*templates, m->template_name); });
    return list;
}

ModifierMatch has_modifiers(const Store& store, const EntityPtr& e, std::optional<Name> template_name) {
    std::vector<EntityPtr> list = all_on(store, e);
    if (template_name) std::erase_if(list, [&](const EntityPtr& m) { return m->template_name != *template_name; });
    return match_of(std::move(list));
}

bool has_modifier_in_list(const Store& store, const EntityPtr& e, const std::vector<Name>& templates) {
    const std::vector<EntityPtr> list = all_on(store, e);
    return std::any_of(list.begin(), list.end(),
                       [&](const EntityPtr& m) { return contains(templates, m->template_name); });
}

// Empty `types` finds nothing, unlike has_modifiers without a template, which finds every
// modifier.
ModifierMatch has_modifier_types(const Store& store, const EntityPtr& e, const std::vector<Name>& types) {
    std::vector<EntityPtr> list = all_on(store, e);
    std::erase_if(list, [&](const EntityPtr& m) { return !has_type(*m, types); });
    return match_of(std::move(list));
}

// Both filters must pass, so the exclusion wins: naming the same template in both arguments
// removes nothing.
void remove_modifiers(Store& store, const EntityPtr& e, std::optional<Name> template_name,
                      std::optional<Name> excluded) {
    queue_removals(store, scan_modifiers(store, e, [&](const Entity& m) {
                       return (!template_name || m.template_name == *template_name) &&
                              (!excluded || m.template_name != *excluded);
                   }));
}

// Selects by type but excludes by template name, so one template can be kept while others of its
// type go.
void remove_modifiers_by_type(Store& store, const EntityPtr& e, Name type, std::optional<Name> excluded) {
    queue_removals(store, scan_modifiers(store, e, [&](const Entity& m) {
                       return m.modifier->type == type && (!excluded || m.template_name != *excluded);
                   }));
}

void remove_auras(Store& store, const EntityPtr& e) {
    queue_removals(store, scan_auras(store, e));
}

// Pair a counted hide with a show that has `restore` set and the same `excluded`; otherwise the
// modifiers' hide counts drift apart.
void hide_modifiers(Store& store, const EntityPtr& e, bool counting, const EntityPtr& excluded) {
    for (const EntityPtr& m : scan_modifiers(store, e)) {
        if (!same_entity(m, excluded)) sprites_hide(m, std::nullopt, std::nullopt, counting);
    }
}

// Without `restore` a modifier hidden by several counted hides shows at once, whatever the other
// causes were.
void show_modifiers(Store& store, const EntityPtr& e, bool restore, const EntityPtr& excluded) {
    for (const EntityPtr& m : scan_modifiers(store, e)) {
        if (!same_entity(m, excluded)) sprites_show(m, std::nullopt, std::nullopt, restore);
    }
}

void hide_auras(Store& store, const EntityPtr& e, bool counting) {
    for (const EntityPtr& a : scan_auras(store, e)) sprites_hide(a, std::nullopt, std::nullopt, counting);
}

void show_auras(Store& store, const EntityPtr& e, bool restore) {
    for (const EntityPtr& a : scan_auras(store, e)) sprites_show(a, std::nullopt, std::nullopt, restore);
}

}  // namespace zq

/*
 * Keeps the named counters in `store.count_groups`, first by kind and then by name. An entity is
 * counted when its insertion is queued and, in a concurrent group, uncounted when that insertion
 * is dropped or the entity is removed. The `in_limbo` flag suspends both steps, so an entity can
 * leave and come back without a change in its count.
 */
#include "framework/sim/count_groups_system.hpp"

#include <algorithm>
#include <string>

#include "framework/core/signal.hpp"

namespace zq {
namespace {

constexpr double max_count = 1e9;

void announce(Store& store, const Entity& e, double count, double change) {
    emit_signal(store, "count-group-changed", e.id, count, change);
}

// Adds `change` to the entity's counter, starting from 0.
void add(Store& store, const Entity& e, double change) {
    const CountGroup& group = *e.count_group;
    // A group without a name counts nothing: there is no counter to keep.
    if (!group.name) return;
    auto& counters = store.count_groups[group.type.str()];
    auto it = counters.find(group.name->view());
    // The key string is built only for a name seen for the first time.
    if (it == counters.end()) it = counters.emplace(group.name->str(), 0.0).first;
    // A decrease stops at 0: a counter at 0 stays there, and the signal still carries the change
    // of -1.
    it->second = change < 0 ? std::clamp(it->second + change, 0.0, max_count) : it->second + change;
    announce(store, e, it->second, change);
}

// Does nothing for an entity without a group, in a group of another kind, or in limbo.
void uncount(Store& store, const Entity& e) {
    if (e.count_group && e.count_group->type == COUNT_GROUP_CONCURRENT && !e.count_group->in_limbo) {
        add(store, e, -1);
    }
}

}  // namespace

System make_count_groups_system(LogHub&) {
    System system;
    system.name = "count_groups";
    system.init = [](Store& store) {
        store.count_groups.clear();
        // Indexing creates the empty kind, so both exist before the first entity is counted.
        store.count_groups[std::string(COUNT_GROUP_CONCURRENT)];
        store.count_groups[std::string(COUNT_GROUP_CUMULATIVE)];
        return SystemInit::keep;
    };
    system.on_queue = [](const EntityPtr& e, Store& store, bool insertion) {
        // A queued removal changes nothing yet; the entity is uncounted when it really leaves.
        if (!insertion || !e->count_group) return;
        // Back from a temporary absence: it was never uncounted.
        if (e->count_group->in_limbo) {
            e->count_group->in_limbo = false;
            return;
        }
        add(store, *e, 1);
    };
    system.on_dequeue = [](const EntityPtr& e, Store& store, bool insertion) {
        // The entity was counted when queued but will not enter, so its count is taken back.
        if (insertion) uncount(store, *e);
    };
    system.on_remove = [](const EntityPtr& e, Store& store) {
        uncount(store, *e);
        return true;
    };
    return system;
}

double count_group_count(const Store& store, std::string_view kind, std::string_view name) {
    // Uses `find` rather than indexing, so asking about an unknown kind or name does not create
    // it.
    const auto of_kind = store.count_groups.find(kind);
    if (of_kind == store.count_groups.end()) return 0;
    const auto it = of_kind->second.find(name);
    return it == of_kind->second.end() ? 0 : it->second;
}

void count_group_abandon(Store& store, const EntityPtr& e) {
    if (!e || !e->count_group) return;
    // Cleared first, because `uncount` skips entities in limbo. Each call takes one off a
    // concurrent group, so call this once per entity.
    e->count_group->in_limbo = false;
    uncount(store, *e);
}

}  // namespace zq

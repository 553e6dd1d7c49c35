/*
 * Keeps the store's spatial index in step with its entities through two systems. `sso` rebuilds
 * the positional targets list on update, while `sso_post` files entities in the persistent lists
 * at insertion and takes them out at removal. The latter also empties those lists when a run
 * starts and releases the index when it ends. The hooks look up the index at each call and leave
 * it alone when none is set.
 */
#include "framework/sim/sso_systems.hpp"

#include <memory>
#include <utility>

#include "framework/sim/spatial_queries.hpp"

namespace zq {
namespace {

// The four persistent lists, interned once.
struct PersistentLists {
    Name alive_enemies{SSO_ALIVE_ENEMIES};
    Name graveyards{SSO_GRAVEYARDS};
    Name modifiers{SSO_MODIFIERS};
    Name towers{SSO_TOWERS};
    Name modifier_targets{SSO_MODIFIER_TARGETS};
};

// Every search candidate has health.
void rebuild_targets(Store& store, SpatialIndex& index, HealthMembers& members, Name targets) {
    // Ties the index to this table, which live_index checks before a query may use it.
    index.reset(store.entities);
    const VisibleCoords& v = store.visible_coords;
    SpatialIndex::PositionalList& list = index.create(targets, v.left, v.bottom, v.right - v.left, v.top - v.bottom);
    SpatialIndex::Inserter insert(list);
    members.for_each(store, [&](const EntityPtr& e) {
        // Members are never empty handles, and a candidate has its position:
        // read through the pointers, without the checks.
        const Entity& c = *e.get();
        if (is_search_candidate(c)) insert(*c.pos.get(), e);
    });
}

void add_to_lists(const EntityPtr& e, SpatialIndex& index, const PersistentLists& names) {
    if (is_alive_enemies_member(*e)) index.get_p_list(names.alive_enemies)[e->id] = e;
    if (e->graveyard) index.get_p_list(names.graveyards)[e->id] = e;
    if (e->modifier) {
        index.get_p_list(names.modifiers)[e->id] = e;
        // Filed under the present target and refiled when `target_id` is written later, so
        // modifiers_on needs no tick to see a change.
        index.get_keyed_list(names.modifier_targets).file_following(e, e->modifier->target_id);
    }
    if (e->tower) index.get_p_list(names.towers)[e->id] = e;
}

// By the components it has now: an enemy that lost its health meanwhile
// still leaves "alive_enemies" through its main_script.
void take_from_lists(const EntityPtr& e, SpatialIndex& index, const PersistentLists& names) {
    if (e->main_script) index.get_p_list(names.alive_enemies).erase(e->id);
    if (e->graveyard) index.get_p_list(names.graveyards).erase(e->id);
    if (e->modifier) {
        index.get_p_list(names.modifiers).erase(e->id);
        // Erased by id alone, since the target may have changed since insertion.
        index.get_keyed_list(names.modifier_targets).erase(e->id);
    }
    if (e->tower) index.get_p_list(names.towers).erase(e->id);
}

}  // namespace

// `main_script` is required whichever clause holds. An enemy without health still counts if it has
// `death_spawns`; an eternal spawner counts only through another clause.
bool is_alive_enemies_member(const Entity& e) {
    if (!e.main_script) return false;
    return (e.enemy && (e.health || e.death_spawns)) || (e.spawner && !e.spawner->eternal) ||
           e.extra.get("picked_enemies").truthy() || e.tunnel;
}

System make_sso_system(LogHub&, std::shared_ptr<HealthMembers> candidates) {
    System system;
    system.name = "sso";
    const auto members = keep_members(system, std::move(candidates));
    system.on_update = [members, targets = Name(SSO_TARGETS)](double, double, Store& store) {
        if (SpatialIndex* index = store.services.index) {
            rebuild_targets(store, *index, *members, targets);
        } else {
            // With no index there is no rebuild to walk the members, so they are settled here
            // instead.
            members->settle(store);
        }
    };
    return system;
}

System make_sso_post_system(LogHub&) {
    System system;
    system.name = "sso_post";
    system.init = [](Store& store) {
        if (store.services.index) store.services.index->reset_p_lists();
        return SystemInit::keep;
    };
    system.destroy = [](Store& store) {
        // Unties the index from the store's table: live_index then returns null and queries scan.
        if (store.services.index) store.services.index->reset();
    };
    system.on_insert = [names = PersistentLists{}](const EntityPtr& e, Store& store) {
        if (store.services.index) add_to_lists(e, *store.services.index, names);
        return true;
    };
    system.on_remove = [names = PersistentLists{}](const EntityPtr& e, Store& store) {
        if (store.services.index) take_from_lists(e, *store.services.index, names);
        return true;
    };
    return system;
}

}  // namespace zq

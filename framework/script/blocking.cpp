/*
 * Keeps both sides of a block in step by going through ids: a soldier's target id is looked up in
 * the store to reach the enemy, whose list is then searched for the soldier's id. Moving a soldier
 * to another enemy runs the release first and the listing second. List order is rank, so each edit
 * of the list either preserves the order or changes it on purpose.
 */
#include "framework/script/blocking.hpp"

#include <algorithm>

#include "framework/core/log.hpp"

namespace zq {
namespace {

std::vector<EntityId>::iterator find_id(std::vector<EntityId>& list, EntityId id) {
    return std::find(list.begin(), list.end(), id);
}

}  // namespace

EntityPtr get_blocker(const Store& store, const Entity& enemy) {
    const std::vector<EntityId>& list = enemy.enemy->blockers;
    return list.empty() ? EntityPtr() : find_entity(store, list.front());
}

EntityPtr get_blocked(const Store& store, const Entity& soldier) {
    return find_entity(store, soldier.soldier->target_id);
}

std::optional<int> blocker_rank_in(const Entity& target, const Entity& soldier) {
    if (!target.enemy) return std::nullopt;
    // The const on the entity does not reach through its component, so this binds as the mutable
    // list find_id takes; nothing is written.
    std::vector<EntityId>& list = target.enemy->blockers;
    const auto it = find_id(list, soldier.id);
    if (it == list.end()) return std::nullopt;
    // The offset counts from 0 and ranks from 1, so the second id listed gives 1 + 1 = 2.
    return static_cast<int>(it - list.begin()) + 1;
}

std::optional<int> blocker_rank(const Store& store, const Entity& soldier) {
    const EntityPtr target = get_blocked(store, soldier);
    return target ? blocker_rank_in(*target, soldier) : std::nullopt;
}

bool is_blockable(const Entity& target) {
    if (target.health && target.health->dead) return false;
    return !target.vis || (target.vis->bans & F_BLOCK) == 0;
}

bool is_blocked_valid(const Store& store, const Entity& soldier) {
    const EntityPtr target = get_blocked(store, soldier);
    return target && is_blockable(*target);
}

void block_enemy(const Store& store, Entity& soldier, Entity& enemy) {
    // Must run before target_id is overwritten below, since the release finds the old enemy
    // through it. Skipping it for the same enemy keeps the soldier's rank.
    if (soldier.soldier->target_id != enemy.id) unblock_target(store, soldier);
    std::vector<EntityId>& list = enemy.enemy->blockers;
    if (find_id(list, soldier.id) == list.end()) {
        list.push_back(soldier.id);
        soldier.soldier->target_id = enemy.id;
    }
}

void unblock_target(const Store& store, Entity& soldier) {
    const EntityPtr target = get_blocked(store, soldier);
    if (target && target->enemy) {
        std::vector<EntityId>& list = target->enemy->blockers;
        // Only a real departure promotes the last blocker: a soldier that was
        // not listed must not reshuffle the others' slots.
        if (std::erase(list, soldier.id) > 0 && list.size() > 1) {
            // Moves the last id to the front and shifts the others back: A, B, C, D losing A
            // leaves B, C, D, which becomes D, B, C.
            std::rotate(list.begin(), list.end() - 1, list.end());
        }
    }
    // Stands outside the test so that an id whose entity has left the world is cleared too.
    soldier.soldier->target_id.reset();
}

void unblock_all(const Store& store, Entity& enemy) {
    for (const EntityId id : enemy.enemy->blockers) {
        const EntityPtr s = find_entity(store, id);
        // One paired with another enemy meanwhile keeps that pairing.
        if (s && s->soldier && s->soldier->target_id == enemy.id) s->soldier->target_id.reset();
    }
    enemy.enemy->blockers = {};
}

void replace_blocker(const Store& store, Entity& old_soldier, Entity& new_soldier) {
    const EntityPtr target = get_blocked(store, old_soldier);
    if (!target || !target->enemy) return;
    std::vector<EntityId>& list = target->enemy->blockers;
    const auto it = find_id(list, old_soldier.id);
    if (it == list.end()) return;
    *it = new_soldier.id;
    new_soldier.soldier->target_id = target->id;
    old_soldier.soldier->target_id.reset();
}

void cleanup_blockers(const Store& store, Entity& enemy) {
    if (!enemy.enemy) return;
    std::vector<EntityId>& list = enemy.enemy->blockers;
    // Walks from the end because an erase shifts only the entries after it, which have already
    // been checked. The test reads i before the decrement, so an empty list never enters the body.
    // Survivors keep their order and nobody is promoted.
    for (std::size_t i = list.size(); i-- > 0;) {
        if (store.entities.contains(list[i])) continue;
        if (store.services.logs) {
            Logger(*store.services.logs, "utils")
                .debug("cleanup_blockers for (%s) %s removing id %s", enemy.id, enemy.template_name, list[i]);
        }
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace zq

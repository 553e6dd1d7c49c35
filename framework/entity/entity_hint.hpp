#pragma once
// A routine that looks the same entity up by id every tick (a soldier its
// tower, a barrack its squad) pays a binary search over the world each time;
// the slot it was found at nearly always still holds it.

#include <cstddef>
#include <limits>
#include <optional>

#include "framework/entity/entity.hpp"

namespace zq {

/// Answers as `find_entity` does, reading the slot of the last answer first.
/// A slot keeps its id until the map compacts, and an emptied slot's handle
/// is released, so a slot that still carries the id gives the same answer
/// a search would. Otherwise it searches the slots below `size()` (all of
/// them unless some are empty) and, failing that, the map itself.
class EntityHint {
public:
    EntityPtr find(const EntityMap& world, std::optional<EntityId> id) {
        const EntityPtr* p = lookup(world, id);
        return p ? *p : EntityPtr();
    }

    /// Whether `find` would give an entity, without taking a handle.
    bool holds(const EntityMap& world, std::optional<EntityId> id) {
        const EntityPtr* p = lookup(world, id);
        return p && *p;
    }

    /// The entity `find` would give, without taking a handle (an atomic
    /// count here); null for none. Good until the world next changes.
    Entity* get(const EntityMap& world, std::optional<EntityId> id) {
        const EntityPtr* p = lookup(world, id);
        return p ? p->get() : nullptr;
    }

private:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();
    // Slots below size() exist whatever is empty: the map never has fewer
    // slots than live entities.
    static const EntityMap::value_type& slot(const EntityMap& world, std::size_t at) {
        return *EntityMap::const_iterator(&world, at);
    }

    // The world's own handle of the answer, null for none.
    const EntityPtr* lookup(const EntityMap& world, std::optional<EntityId> id) {
        if (!id) return nullptr;
        const std::size_t n = world.size();
        if (m_at < n && slot(world, m_at).first == *id) return &slot(world, m_at).second;
        std::size_t lo = 0;
        std::size_t hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (slot(world, mid).first < *id) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo < n && slot(world, lo).first == *id) {
            m_at = lo;
            return &slot(world, lo).second;
        }
        m_at = npos;
        const auto it = world.find(*id);
        return it == world.end() ? nullptr : &it->second;
    }

    std::size_t m_at = npos;
};

}  // namespace zq

#pragma once
// The entities of the world that one system acts on, in id order, so that
// its tick walks those instead of the whole world. A system notes every
// entity its on_insert and on_remove see; the next walk settles them by
// where they are then, so an insertion or removal that a later system
// refused leaves the member list as the world is.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/sim/simulation.hpp"

namespace zq {

/// What a member list keeps beside each handle: nothing.
struct KeepNothing {
    using Record = void;
};

/// What a member list keeps beside each handle: the health record the
/// entity's handle holds. The handle's writes are counted, so the records
/// are taken from the handles again only after one was written.
struct KeepHealth {
    using Record = Health;
    static Health* of(const Entity& e) { return e.health.get(); }
    static std::uint64_t writes() { return health_slot_writes(); }
};

/// Members are the entities for which `Wants` held when they were settled.
/// `Wants` must test components that are only ever set before insertion;
/// a member that lost its component meanwhile is still visited.
template <bool (*Wants)(const Entity&), class Keep = KeepNothing>
class WorldMembers {
    static constexpr bool k_keeps = !std::is_same_v<Keep, KeepNothing>;
    using Record = typename Keep::Record;

public:
    /// Forgets everything: the world starts empty (system init).
    void clear() {
        m_members.clear();
        m_ids.clear();
        m_noted.clear();
        if constexpr (k_keeps) m_kept.records.clear();
    }
    /// An entity that entered or left the world, or asked to. Systems that
    /// share the list note each change in turn: a note the same as the last
    /// would settle the same way, and is not taken again.
    void note(const EntityPtr& e) {
        if (m_noted.empty() || m_noted.back().get() != e.get()) m_noted.push_back(e);
    }

    /// Visits the members in the world, in ascending id order, as a walk of
    /// the world would; entities that join meanwhile with a larger id are
    /// visited after, as a walk of the world would.
    template <class F>
    void for_each(const Store& store, F&& visit) {
        walk<false>(store, visit);
    }

    /// As for_each, each member visited with the record `Keep` keeps for it
    /// (`visit(member, record)`): the one its handle holds now, read without
    /// the entity while no handle was written since the records were taken.
    /// The visit returns whether it may have written a handle (it wrote one,
    /// or ran a hook or a signal): the records are then checked before the next.
    template <class F>
        requires k_keeps
    void for_each_kept(const Store& store, F&& visit) {
        walk<true>(store, visit);
    }

    /// Takes in what was noted. A tick that walks nothing calls it, so that
    /// the notes keep no entity that left alive.
    void settle(const Store& store) {
        for (const EntityPtr& e : m_noted) {
            const EntityId id = e->id;
            const auto at_id = std::lower_bound(m_ids.begin(), m_ids.end(), id);
            const bool listed = at_id != m_ids.end() && *at_id == id;
            if (!listed && !Wants(*e)) continue;
            const auto place = at_id - m_ids.begin();
            const auto it = m_members.begin() + place;
            const auto in = store.entities.find(id);
            const bool member = in != store.entities.end() && in->second == e && Wants(*e);
            if (member && !listed) {
                m_members.insert(it, e);
                m_ids.insert(at_id, id);
                if constexpr (k_keeps) m_kept.records.insert(m_kept.records.begin() + place, Keep::of(*e));
            } else if (member) {
                *it = e;
                if constexpr (k_keeps) m_kept.records[static_cast<std::size_t>(place)] = Keep::of(*e);
            } else if (listed && !(in != store.entities.end() && in->second == *it && *it != e)) {
                m_members.erase(it);
                m_ids.erase(at_id);
                if constexpr (k_keeps) m_kept.records.erase(m_kept.records.begin() + place);
            }
        }
        m_noted.clear();
    }

private:
    template <bool with_records, class F>
    void walk(const Store& store, F& visit) {
        settle(store);
        if constexpr (with_records) {
            if (k_sprite_lazy_check) [[unlikely]] check_kept();
        }
        std::size_t at = 0;
        while (at < m_members.size()) {
            // No visit changes the list (only settle and clear do, and the
            // simulation refuses init and destroy under a running hook):
            // its size and buffers are read once a pass, not after each
            // visit; a retake writes the records in place.
            const EntityPtr* members = m_members.data();
            if constexpr (with_records) {
                if (Keep::writes() != m_kept.writes) retake();
                Record* const* kept = m_kept.records.data();
                for (const std::size_t n = m_members.size(); at < n; ++at) {
                    if (visit(members[at], kept[at]) && Keep::writes() != m_kept.writes) [[unlikely]] retake();
                }
            } else {
                for (const std::size_t n = m_members.size(); at < n; ++at) visit(members[at]);
            }
            if (m_noted.empty()) break;
            const EntityId last = m_ids.empty() ? EntityId() : m_ids.back();
            settle(store);
            at = static_cast<std::size_t>(std::upper_bound(m_ids.begin(), m_ids.end(), last) - m_ids.begin());
        }
    }

    void retake()
        requires k_keeps
    {
        m_kept.writes = Keep::writes();
        for (std::size_t i = 0; i < m_members.size(); ++i) m_kept.records[i] = Keep::of(*m_members[i]);
    }
    // Under the checking switch: a kept record that is not its handle's was
    // left by a write that was not counted.
    void check_kept() const
        requires k_keeps
    {
        if (Keep::writes() != m_kept.writes) return;
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            if (m_kept.records[i] != Keep::of(*m_members[i])) {
                std::fprintf(stderr, "member list keeps a record its handle no longer holds (entity %lld)\n",
                             static_cast<long long>(m_ids[i]));
                std::abort();
            }
        }
    }

    std::vector<EntityPtr> m_members;  // ascending id
    // The members' ids, index for index: a note is placed without reading
    // any member's entity, and the walk reads only the handles.
    std::vector<EntityId> m_ids;
    std::vector<EntityPtr> m_noted;
    // The kept records, index for index, and the handle writes they stand at.
    struct Kept {
        std::vector<Record*> records;
        std::uint64_t writes = 0;
    };
    [[no_unique_address]] std::conditional_t<k_keeps, Kept, KeepNothing> m_kept;
};

/// A `Wants` for the entities holding one component: `has_component<&Entity::health>`.
template <auto Component>
bool has_component(const Entity& e) {
    return (e.*Component).get() != nullptr;
}

/// The entities with health: the search candidates of `sso` and the units of
/// `health`. A stage's two systems share one list: both note every change,
/// and each walk settles the list by the world as it is then.
using HealthMembers = WorldMembers<has_component<&Entity::health>, KeepHealth>;

/// Gives a system the hooks that keep `members` (a list of its own when
/// null), around the hooks it already has (set those first): init and
/// destroy empty the list, on_insert and on_remove note the entity before the
/// system's own hook runs. Gives the list back.
template <class Members>
std::shared_ptr<Members> keep_members(System& system, std::shared_ptr<Members> members) {
    if (!members) members = std::make_shared<Members>();
    system.init = [members, own = std::move(system.init)](Store& store) {
        members->clear();
        return own ? own(store) : SystemInit::keep;
    };
    // The run's entities are not kept alive past its end.
    system.destroy = [members, own = std::move(system.destroy)](Store& store) {
        members->clear();
        if (own) own(store);
    };
    system.on_insert = [members, own = std::move(system.on_insert)](const EntityPtr& e, Store& store) {
        members->note(e);
        return !own || own(e, store);
    };
    system.on_remove = [members, own = std::move(system.on_remove)](const EntityPtr& e, Store& store) {
        members->note(e);
        return !own || own(e, store);
    };
    return members;
}

/// As above, with a list of its own.
template <class Members>
std::shared_ptr<Members> keep_members(System& system) {
    return keep_members(system, std::shared_ptr<Members>());
}

}  // namespace zq

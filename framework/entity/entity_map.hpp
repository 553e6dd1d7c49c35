#pragma once
// Entities by id in one sorted array: the world walks every entity several
// times a tick, and a walk over contiguous slots costs a fraction of a tree's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/entity/hooks.hpp"

namespace zq {

/// Entities by id, iterated in ascending id order, with the interface of an
/// ordered map. Ids come from one counter, so an insertion is nearly always
/// an append; an id below the largest moves the later slots up.
///
/// Erasing leaves an empty slot until `compact()`, so erasing never
/// invalidates an iterator (other than to the erased entity). Appending (an
/// id above the largest) keeps iterators valid and a walk sees the new
/// entity. An insertion below the largest id, and `compact()`, move slots:
/// a walk that may cause them must find its place again by id, as
/// `visit_world` does. The owner compacts where no walk is in progress.
///
/// A walk may leave a mark on a slot (`Slot::mark`) to pass over it next
/// time. A slot made, revived or handed out for writing (`operator[]`, `at`)
/// loses its mark; replacing a handle through an iterator keeps it, so
/// replace by `insert_or_assign` or those.
class EntityMap {
public:
    /// A position of the array: an id and its handle, and whether the entity
    /// is still there (`live`) or left since the last `compact()`.
    struct Slot {
        std::pair<EntityId, EntityPtr> kv;
        bool live = true;
        /// The walk's stamp when it last found nothing to do here; 0 for none.
        /// In the padding after `live`; written by walks over const slots.
        mutable std::uint32_t mark = 0;
    };
    static_assert(sizeof(Slot) == sizeof(std::pair<EntityId, EntityPtr>) + 8, "the mark lies in padding");

    using key_type = EntityId;
    using mapped_type = EntityPtr;
    using value_type = std::pair<EntityId, EntityPtr>;
    using size_type = std::size_t;

    /// A position: a slot index, or the end. Holds the map, not the slot, so
    /// appending (which may move the array) keeps it valid.
    template <bool Const>
    class basic_iterator {
        using Map = std::conditional_t<Const, const EntityMap, EntityMap>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = EntityMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        basic_iterator() = default;
        basic_iterator(Map* map, std::size_t at) : m_map(map), m_at(at) {}
        // A mutable position converts to a read-only one, as the map's do.
        template <bool C>
        basic_iterator(const basic_iterator<C>& other)
            requires(Const && !C)
            : m_map(other.m_map), m_at(other.m_at) {}

        reference operator*() const { return m_map->m_slots[m_at].kv; }
        pointer operator->() const { return &m_map->m_slots[m_at].kv; }
        basic_iterator& operator++() {
            m_at = m_map->next_live(m_at + 1);
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator before = *this;
            ++*this;
            return before;
        }
        template <bool C>
        bool operator==(const basic_iterator<C>& other) const {
            return m_at == other.m_at;
        }

    private:
        friend class EntityMap;
        friend class basic_iterator<!Const>;
        Map* m_map = nullptr;
        std::size_t m_at = npos;
    };
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;

    iterator begin() { return {this, next_live(0)}; }
    const_iterator begin() const { return {this, next_live(0)}; }
    const_iterator cbegin() const { return begin(); }
    iterator end() { return {this, npos}; }
    const_iterator end() const { return {this, npos}; }
    const_iterator cend() const { return end(); }

    bool empty() const { return m_live == 0; }
    size_type size() const { return m_live; }
    /// Drops every entity and empty slot.
    void clear() {
        if (m_pin.entity) {
            for (Slot& s : m_slots) release(s.kv.second);
        }
        m_slots.clear();
        m_live = 0;
        m_first_dead = npos;
    }
    void reserve(size_type n) { m_slots.reserve(n); }

    iterator find(EntityId id) { return {this, live_at(id)}; }
    const_iterator find(EntityId id) const { return {this, live_at(id)}; }
    bool contains(EntityId id) const { return live_at(id) != npos; }
    size_type count(EntityId id) const { return contains(id) ? 1 : 0; }
    /// The first entity whose id is not below / above `id`.
    iterator lower_bound(EntityId id) { return {this, next_live(slot_not_below(id))}; }
    const_iterator lower_bound(EntityId id) const { return {this, next_live(slot_not_below(id))}; }
    iterator upper_bound(EntityId id) { return {this, next_live(slot_above(id))}; }
    const_iterator upper_bound(EntityId id) const { return {this, next_live(slot_above(id))}; }

    /// The entity of the largest id; the end when empty.
    const_iterator last() const {
        std::size_t at = m_slots.size();
        while (at > 0 && !m_slots[at - 1].live) --at;
        return {this, at > 0 ? at - 1 : npos};
    }

    /// The first entity above `id`, where `hint` was its position: cheap when
    /// nothing moved the slots since, a search otherwise.
    iterator next_after(const_iterator hint, EntityId id) { return {this, next_live(slot_after(hint.m_at, id))}; }

    /// Slots by position, for a walk that steps by index: the count may grow
    /// while it walks, and a slot whose entity left is not live.
    std::size_t slot_count() const { return m_slots.size(); }
    bool slot_live(std::size_t at) const { return m_slots[at].live; }
    const value_type& slot(std::size_t at) const { return m_slots[at].kv; }
    /// The slots as one array, for a walk that steps by address: good until
    /// the next insertion, `clear()` or `compact()` (an erasure moves nothing).
    const Slot* slot_data() const { return m_slots.data(); }
    /// The slot after the one `id` held at `at`, as `next_after` finds it.
    std::size_t slot_after(std::size_t at, EntityId id) const {
        return at < m_slots.size() && m_slots[at].kv.first == id ? at + 1 : slot_above(id);
    }

    /// The handle of that id; std::out_of_range when absent.
    EntityPtr& at(EntityId id) { return unmarked(checked_at(id)).kv.second; }
    const EntityPtr& at(EntityId id) const { return m_slots[checked_at(id)].kv.second; }

    /// The handle of that id, added empty when absent.
    EntityPtr& operator[](EntityId id) { return m_slots[place(id)].kv.second; }
    /// Adds the entity unless the id is present; either way, where it is.
    std::pair<iterator, bool> try_emplace(EntityId id, const EntityPtr& e) {
        const size_type before = m_live;
        const std::size_t at = place(id);
        const bool added = m_live != before;
        if (added) m_slots[at].kv.second = e;
        return {iterator(this, at), added};
    }
    std::pair<iterator, bool> emplace(EntityId id, const EntityPtr& e) { return try_emplace(id, e); }
    std::pair<iterator, bool> insert(const value_type& kv) { return try_emplace(kv.first, kv.second); }
    /// Adds or replaces.
    std::pair<iterator, bool> insert_or_assign(EntityId id, const EntityPtr& e) {
        auto result = try_emplace(id, e);
        if (!result.second && result.first->second != e) {
            release(result.first->second);
            result.first->second = e;
        }
        return result;
    }

    /// Takes the entity out; its handle is released now, its slot stays
    /// empty until `compact()`.
    size_type erase(EntityId id) {
        const std::size_t at = live_at(id);
        if (at == npos) return 0;
        kill(at);
        return 1;
    }
    iterator erase(const_iterator pos) {
        kill(pos.m_at);
        return {this, next_live(pos.m_at + 1)};
    }
    /// `erase(id)`, where `hint` was found for `id`: no search while the
    /// slot there still holds it.
    size_type erase(const_iterator hint, EntityId id) {
        const std::size_t at = hint.m_at;
        if (at >= m_slots.size() || !m_slots[at].live || m_slots[at].kv.first != id) return erase(id);
        kill(at);
        return 1;
    }
    /// Pins the entity a walk visits, so that a visit need not hold a handle
    /// of its own: while pinned, erasing it, `clear()` or replacing it by
    /// `insert_or_assign` keeps its handle here instead of releasing it, until
    /// `unpin()`. Replacing it through a reference (`operator[]`, `at`, an
    /// iterator) is not seen. One pin at a time.
    void pin(const Entity& e) { m_pin.entity = &e; }
    void unpin() {
        m_pin.entity = nullptr;
        // Tested first: a visit nearly never takes its entity out.
        if (m_pin.kept) m_pin.kept.reset();
    }

    /// Starts a walk's marks of stamps whose high half is `era`: when it moved
    /// since the last walk, every mark goes, for a mark holds the low half.
    void begin_marks(std::uint32_t era) {
        if (era == m_mark_era) return;
        for (Slot& s : m_slots) s.mark = 0;
        m_mark_era = era;
    }

    /// Drops the mark of the slot of that id while it holds `e`, so the next
    /// walk, or this one if it has not passed it, looks at it again.
    void unmark(EntityId id, const Entity* e) {
        if (const std::size_t at = live_at(id); at != npos && m_slots[at].kv.second.get() == e) m_slots[at].mark = 0;
    }

    /// Drops the empty slots. Moves entities: never during a walk.
    void compact() {
        if (m_live == m_slots.size()) return;
        // Entities that leave are mostly the young ones near the end.
        const auto first = m_slots.begin() + static_cast<std::ptrdiff_t>(std::min(m_first_dead, m_slots.size()));
        m_slots.erase(std::remove_if(first, m_slots.end(), [](const Slot& s) { return !s.live; }), m_slots.end());
        m_first_dead = npos;
    }

    friend bool operator==(const EntityMap& a, const EntityMap& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    std::size_t next_live(std::size_t at) const {
        while (at < m_slots.size() && !m_slots[at].live) ++at;
        return at < m_slots.size() ? at : npos;
    }
    std::size_t slot_not_below(EntityId id) const {
        const auto it = std::partition_point(m_slots.begin(), m_slots.end(), [id](const Slot& s) { return s.kv.first < id; });
        return static_cast<std::size_t>(it - m_slots.begin());
    }
    std::size_t slot_above(EntityId id) const {
        const auto it = std::partition_point(m_slots.begin(), m_slots.end(), [id](const Slot& s) { return s.kv.first <= id; });
        return static_cast<std::size_t>(it - m_slots.begin());
    }
    std::size_t live_at(EntityId id) const {
        const std::size_t at = slot_not_below(id);
        return at < m_slots.size() && m_slots[at].live && m_slots[at].kv.first == id ? at : npos;
    }
    std::size_t checked_at(EntityId id) const {
        const std::size_t at = live_at(id);
        if (at == npos) throw std::out_of_range("no entity of that id");
        return at;
    }
    // The slot of that id, made (empty handle) or revived when absent; unmarked.
    std::size_t place(EntityId id) {
        if (m_slots.empty() || m_slots.back().kv.first < id) {
            m_slots.push_back(Slot{{id, EntityPtr()}, true});
            ++m_live;
            return m_slots.size() - 1;
        }
        const std::size_t at = slot_not_below(id);
        if (m_slots[at].kv.first == id) {
            if (!m_slots[at].live) {
                m_slots[at].live = true;
                ++m_live;
            }
            m_slots[at].mark = 0;  // its handle may be replaced
            return at;
        }
        m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(at), Slot{{id, EntityPtr()}, true});
        ++m_live;
        return at;
    }
    Slot& unmarked(std::size_t at) {
        m_slots[at].mark = 0;
        return m_slots[at];
    }
    void kill(std::size_t at) {
        m_slots[at].live = false;
        m_first_dead = std::min(m_first_dead, at);
        release(m_slots[at].kv.second);
        --m_live;
    }
    // Empties a handle, keeping it when it holds the pinned entity.
    void release(EntityPtr& handle) {
        if (m_pin.entity && handle.get() == m_pin.entity) {
            m_pin.kept = std::move(handle);
        }
        handle.reset();
    }

    // A copy of the map is not walked: it starts without a pin.
    struct Pin {
        Pin() = default;
        Pin(const Pin&) {}
        Pin& operator=(const Pin&) { return *this; }
        const Entity* entity = nullptr;
        EntityPtr kept;
    };

    std::vector<Slot> m_slots;  // ascending id; empty slots keep their id
    size_type m_live = 0;
    // No empty slot lies below it (an insertion only moves slots up).
    std::size_t m_first_dead = npos;
    std::uint32_t m_mark_era = 0;
    Pin m_pin;
};

/// Erases every entity for which `pred(id and handle)` holds, as for a map.
template <class Pred>
EntityMap::size_type erase_if(EntityMap& m, Pred pred) {
    EntityMap::size_type erased = 0;
    for (auto it = m.begin(); it != m.end();) {
        if (pred(*it)) {
            it = m.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    return erased;
}

}  // namespace zq

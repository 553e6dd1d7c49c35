#pragma once
// The spatial index of entities: positional lists, rebuilt every tick, that
// answer range queries by visiting only the cells near the point, and
// persistent lists of entities by kind, kept in step with insertions and
// removals. Searches over the whole store ask it instead of scanning every
// entity; without it they scan.

#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// Positional lists over a uniform grid of cells, and persistent id-to-entity
/// maps. One per stage; the game screen (or a test) owns it and points
/// `store.services.index` at it.
class SpatialIndex {
public:
    /// Extra test of `filter`: (entity id, entity); false leaves the entity out.
    using Test = std::function<bool(EntityId, const EntityPtr&)>;
    /// A positional list: entities at points. Only the index looks inside.
    class PositionalList;

    SpatialIndex();
    ~SpatialIndex();
    SpatialIndex(const SpatialIndex&) = delete;
    SpatialIndex& operator=(const SpatialIndex&) = delete;

    /// Forgets the positional lists of the previous tick and notes the table
    /// they are built from. Keeps their memory for the next build. Compacts
    /// the persistent lists, so no walk of them may be in progress.
    void reset(const EntityMap& entities);
    /// An empty positional list of that name over the rectangle (lower-left
    /// corner x, y; width w, height h), replacing one of the same name. The
    /// rectangle only sizes the cells: points outside it are kept too.
    PositionalList& create(Name name, double x, double y, double w, double h);
    /// Puts the entity into the list at the point.
    void insert(PositionalList& list, double x, double y, const EntityPtr& e);
    /// Whether `table` is the one the last `reset` was given.
    bool is_all_entities(const EntityMap& table) const { return m_entities == &table; }
    /// Appends to `out` at least every entity of the positional list `name`
    /// within `radius` of the point (x, y) at the point it was inserted, and
    /// for which `test` (when given) holds. More may come: the entities of the
    /// cells the circle touches, so callers repeat their own range test. The
    /// order is unspecified. Nothing for a list not created since the reset.
    void filter(std::vector<EntityPtr>& out, Name name, double x, double y, double radius, const Test& test = {}) const;
    /// As `filter` without a test, appending the list's own handles instead
    /// of copies, for searches that look at many and keep few. The pointers
    /// stay valid until the list is next reset, created or inserted into.
    void gather(std::vector<const EntityPtr*>& out, Name name, double x, double y, double radius) const;
    /// The handles `gather` would append, as the stretches of the index's own
    /// storage that hold them, in the same order; valid as `gather`'s.
    void stretches(std::vector<std::span<const EntityPtr* const>>& out, Name name, double x, double y,
                   double radius) const;
    /// Whether the cells `gather` would look in, or the points in no cell,
    /// held an entity with `enemy` and `nav_path` when it was inserted. When
    /// not, no enemy on a path lies within `radius` of the point (unless one
    /// gained those components since), so an enemy search can stop here.
    /// False for a list not created since the reset.
    bool has_walkers_near(Name name, double x, double y, double radius) const;
    /// The persistent list of that name, empty on first use; the same map on
    /// every call (its address stays valid for the index's life).
    EntityMap& get_p_list(Name name);
    /// Empties every persistent list.
    void reset_p_lists();
    /// Releases every entity the index holds and forgets the table.
    void reset();

private:
    PositionalList* find_list(Name name) const;
    template <class Visit>
    void visit_cells(Name name, double x, double y, double radius, Visit&& visit) const;

    const EntityMap* m_entities = nullptr;
    /// Lists made so far; those not created since the last reset are idle.
    std::vector<std::unique_ptr<PositionalList>> m_lists;
    std::unordered_map<Name, EntityMap> m_p_lists;
};

}  // namespace zq

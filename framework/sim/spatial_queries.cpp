#include "framework/sim/spatial_queries.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace zq {
namespace {

bool within(const Entity& e, Vec2 centre, double radius) {
    // A negative radius holds nothing, as a NaN one does by the comparison.
    if (!(radius >= 0)) return false;
    const double dx = e.pos->x - centre.x;
    const double dy = e.pos->y - centre.y;
    return dx * dx + dy * dy <= radius * radius;
}

bool in_range(const Entity& e, Vec2 centre, double radius) {
    return is_search_candidate(e) && within(e, centre, radius);
}

struct Scratch {
    std::vector<const EntityPtr*> offered;
    std::vector<std::pair<EntityId, const EntityPtr*>> keyed;
};

}  // namespace

SpatialIndex* live_index(const Store& store) {
    SpatialIndex* index = store.services.index;
    return index && index->is_all_entities(store.entities) ? index : nullptr;
}

bool is_search_candidate(const Entity& e) {
    return e.health && e.vis && e.pos && !e.pending_removal;
}

std::vector<EntityPtr> entities_in_range(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                                         const EntityTest& test) {
    std::vector<EntityPtr> found;
    SpatialIndex* index = store.services.index;
    if (index && index->is_all_entities(entities)) {
        static const Name targets{SSO_TARGETS};
        // The index's own handles, not copies: most are dropped at once. The
        // buffers are reused, one pair per nesting depth (a test may search).
        thread_local std::vector<std::unique_ptr<Scratch>> scratches;
        thread_local std::size_t depth = 0;
        if (scratches.size() <= depth) scratches.push_back(std::make_unique<Scratch>());
        Scratch& scratch = *scratches[depth];
        const struct Nest {
            std::size_t& d;
            explicit Nest(std::size_t& depth_) : d(depth_) { ++d; }
            ~Nest() { --d; }
        } nest(depth);
        scratch.offered.clear();
        scratch.keyed.clear();
        index->gather(scratch.offered, targets, centre.x, centre.y, radius);
        for (const EntityPtr* e : scratch.offered) {
            if (in_range(**e, centre, radius)) scratch.keyed.emplace_back((*e)->id, e);
        }
        // The test sees the candidates in the scan's order, once each: a test
        // that draws random numbers draws them alike either way. Ids are
        // copied beside the handles so the sort follows no pointer.
        std::sort(scratch.keyed.begin(), scratch.keyed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        scratch.keyed.erase(std::unique(scratch.keyed.begin(), scratch.keyed.end(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; }),
                            scratch.keyed.end());
        for (const auto& [id, e] : scratch.keyed) {
            if (!test || test(*e)) found.push_back(*e);
        }
        return found;
    }
    for (const auto& [id, e] : entities) {
        if (in_range(*e, centre, radius) && (!test || test(e))) found.push_back(e);
    }
    return found;
}

std::vector<EntityPtr> entities_in_range(const Store& store, Vec2 centre, double radius, const EntityTest& test) {
    return entities_in_range(store, store.entities, centre, radius, test);
}

std::vector<EntityPtr> modifiers_on(const Store& store, std::optional<EntityId> target) {
    std::vector<EntityPtr> found;
    const auto take = [&](const EntityMap& entities) {
        for (const auto& [id, e] : entities) {
            if (e->modifier && e->modifier->target_id == target) found.push_back(e);
        }
    };
    if (SpatialIndex* index = live_index(store)) {
        static const Name modifiers{SSO_MODIFIERS};
        take(index->get_p_list(modifiers));
    } else {
        take(store.entities);
    }
    return found;
}

}  // namespace zq

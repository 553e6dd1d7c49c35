#include "framework/sim/spatial_queries.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zq {
namespace {

struct Scratch {
    std::vector<std::span<const EntityPtr* const>> offered;
    std::vector<const EntityPtr*> kept;
    std::vector<std::pair<EntityId, const EntityPtr*>> keyed;
};

// The buffers are reused, one pair per nesting depth (a visit may search).
thread_local std::vector<std::unique_ptr<Scratch>> scratches;
thread_local std::size_t depth = 0;

}  // namespace

SpatialIndex* live_index(const Store& store) {
    SpatialIndex* index = store.services.index;
    return index && index->is_all_entities(store.entities) ? index : nullptr;
}

std::span<const std::span<const EntityPtr* const>> offered_stretches(const SpatialIndex& index, Vec2 centre,
                                                                     double radius) {
    static const Name targets{SSO_TARGETS};
    // One buffer is enough: its callers read it through before searching again.
    thread_local std::vector<std::span<const EntityPtr* const>> offered;
    offered.clear();
    index.stretches(offered, targets, centre.x, centre.y, radius);
    return offered;
}

IndexedCandidates::IndexedCandidates(const SpatialIndex& index, Vec2 centre, double radius) {
    static const Name targets{SSO_TARGETS};
    if (scratches.size() <= depth) scratches.push_back(std::make_unique<Scratch>());
    Scratch& scratch = *scratches[depth++];
    // The index's own handles, not copies: most are dropped at once.
    scratch.offered.clear();
    index.stretches(scratch.offered, targets, centre.x, centre.y, radius);
    keep(scratch.offered, centre, radius);
}

IndexedCandidates::IndexedCandidates(std::span<const std::span<const EntityPtr* const>> offered, Vec2 centre,
                                     double radius) {
    if (scratches.size() <= depth) scratches.push_back(std::make_unique<Scratch>());
    ++depth;
    keep(offered, centre, radius);
}

void IndexedCandidates::keep(std::span<const std::span<const EntityPtr* const>> offered, Vec2 centre,
                             double radius) {
    Scratch& scratch = *scratches[depth - 1];
    scratch.keyed.clear();
    for (const std::span<const EntityPtr* const> stretch : offered) {
        for (const EntityPtr* e : stretch) {
            if (in_search_range(**e, centre, radius)) scratch.keyed.emplace_back((*e)->id, e);
        }
    }
    // Visited in the scan's order, once each: a test that draws random
    // numbers draws them alike either way. Ids are copied beside the handles
    // so the sort follows no pointer.
    std::sort(scratch.keyed.begin(), scratch.keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    scratch.keyed.erase(std::unique(scratch.keyed.begin(), scratch.keyed.end(),
                                    [](const auto& a, const auto& b) { return a.first == b.first; }),
                        scratch.keyed.end());
    scratch.kept.clear();
    for (const auto& [id, e] : scratch.keyed) scratch.kept.push_back(e);
    m_begin = scratch.kept.data();
    m_end = m_begin + scratch.kept.size();
}

IndexedCandidates::~IndexedCandidates() {
    --depth;
}

std::vector<EntityPtr> entities_in_range(const Store& store, const EntityMap& entities, Vec2 centre, double radius,
                                         const EntityTest& test) {
    std::vector<EntityPtr> found;
    visit_in_range(store, entities, centre, radius, [&](const EntityPtr& e) {
        if (!test || test(e)) found.push_back(e);
    });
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

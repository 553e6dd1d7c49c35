#include "framework/sim/spatial_queries.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace zq {
namespace {

// The buffers, one set per nesting depth.
thread_local std::vector<std::unique_ptr<query_detail::Scratch>> scratches;
thread_local std::size_t depth = 0;

}  // namespace

query_detail::Scratch& query_detail::enter() {
    if (scratches.size() <= depth) scratches.push_back(std::make_unique<Scratch>());
    return *scratches[depth++];
}

void query_detail::leave() {
    --depth;
}

SpatialIndex* live_index(const Store& store) {
    SpatialIndex* index = store.services.index;
    return index && index->is_all_entities(store.entities) ? index : nullptr;
}

void IndexedCandidates::take(const SpatialIndex& index, Name targets, Vec2 centre, double radius) {
    query_detail::Scratch& scratch = query_detail::enter();
    m_held = true;
    scratch.kept.clear();
    const SpatialIndex::Handles handles = index.handles(targets);
    const EntityPtr* const first = handles.all.data();
    if (handles.ids_ascend) {
        // A handle's place is its rank by id: a bit per place orders them,
        // and drops repeats, without a comparison.
        scratch.marks.assign((handles.all.size() + 63) / 64, 0);
        index.for_each_stretch(targets, centre.x, centre.y, radius, [&](std::span<const EntityPtr* const> stretch) {
            for (const EntityPtr* e : stretch) {
                if (!in_search_range(*e->get(), centre, radius)) continue;
                const auto at = static_cast<std::size_t>(e - first);
                scratch.marks[at / 64] |= std::uint64_t{1} << (at % 64);
            }
        });
        for (std::size_t w = 0; w < scratch.marks.size(); ++w) {
            for (std::uint64_t bits = scratch.marks[w]; bits != 0; bits &= bits - 1) {
                scratch.kept.push_back(first + w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        }
    } else {
        scratch.keyed.clear();
        index.for_each_stretch(targets, centre.x, centre.y, radius, [&](std::span<const EntityPtr* const> stretch) {
            for (const EntityPtr* e : stretch) {
                if (in_search_range(*e->get(), centre, radius)) scratch.keyed.emplace_back(e->get()->id, e);
            }
        });
        // Visited in the scan's order, once each: a test that draws random
        // numbers draws them alike either way. Ids are copied beside the
        // handles so the sort follows no pointer.
        std::sort(scratch.keyed.begin(), scratch.keyed.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        scratch.keyed.erase(std::unique(scratch.keyed.begin(), scratch.keyed.end(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; }),
                            scratch.keyed.end());
        for (const auto& [id, e] : scratch.keyed) scratch.kept.push_back(e);
    }
    m_begin = scratch.kept.data();
    m_end = m_begin + scratch.kept.size();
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
        // Every insertion admits its modifier against the others on its
        // target: a walk of all of them would grow with the square of a crowd.
        static const Name by_target{SSO_MODIFIER_TARGETS};
        for (const EntityPtr& e : index->get_keyed_list(by_target).of(target)) {
            if (e->modifier && e->modifier->target_id == target) found.push_back(e);
        }
    } else {
        take(store.entities);
    }
    return found;
}

}  // namespace zq

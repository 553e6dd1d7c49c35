#include "framework/sim/routine_step.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zq {
namespace {

using Edit = std::function<void(EntityMap&)>;

// A fresh entity of that id joins the map.
void join(EntityMap& m, EntityId id) {
    EntityPtr e = EntityPtr::make();
    e->id = id;
    m.try_emplace(id, e);
}

// A fresh entity of that id replaces the one there, as the simulation does
// on an id clash.
Edit insert_again(EntityId id) {
    return [id](EntityMap& m) {
        EntityPtr e = EntityPtr::make();
        e->id = id;
        m.insert_or_assign(id, e);
    };
}

// The map still holds this very entity.
bool holds(const EntityMap& m, const Entity& e) {
    const auto it = m.find(e.id);
    return it != m.end() && it->second.get() == &e;
}

struct WalkCase {
    const char* name;
    std::vector<EntityId> world;
    std::map<EntityId, Edit> on_visit;
    std::vector<EntityId> visited;
};

// What a visit may do to the world, and the ids the walk then visits.
std::vector<WalkCase> walk_cases() {
    const auto erase = [](EntityId id) { return Edit([id](EntityMap& m) { m.erase(id); }); };
    const auto insert = [](EntityId id) { return Edit([id](EntityMap& m) { join(m, id); }); };
    // Enough appends that the slot array moves under the walk.
    const auto append_many = [](EntityId from) {
        return Edit([from](EntityMap& m) {
            for (EntityId id = from; id < from + 40; ++id) join(m, id);
        });
    };
    std::vector<EntityId> many{1, 2};
    for (EntityId id = 100; id < 140; ++id) many.push_back(id);
    return {
        WalkCase{"nothing changes", {1, 2, 3}, {}, {1, 2, 3}},
        WalkCase{"takes itself out", {1, 2, 3}, {{2, erase(2)}}, {1, 2, 3}},
        WalkCase{"takes the next out", {1, 2, 3}, {{1, erase(2)}}, {1, 3}},
        WalkCase{"takes the last out", {1, 2, 3}, {{1, erase(3)}}, {1, 2}},
        WalkCase{"takes an earlier one out", {1, 2, 3}, {{2, erase(1)}}, {1, 2, 3}},
        WalkCase{"one joins after it", {2, 4, 6}, {{2, insert(3)}}, {2, 3, 4, 6}},
        WalkCase{"one joins before it and moves it", {2, 4, 6}, {{4, insert(1)}}, {2, 4, 6}},
        WalkCase{"leaves and one joins before it",
                 {2, 4, 6},
                 {{4,
                   [](EntityMap& m) {
                       m.erase(4);
                       join(m, 3);
                   }}},
                 {2, 4, 6}},
        WalkCase{"the array moves", {1, 2}, {{1, append_many(100)}}, many},
        WalkCase{"one left and comes back after", {1, 2, 3}, {{1, erase(2)}, {3, insert(2)}}, {1, 3}},
        WalkCase{"another of its id takes its place", {1, 2, 3}, {{2, insert_again(2)}}, {1, 2, 3}},
        WalkCase{"the world is emptied", {1, 2, 3}, {{2, [](EntityMap& m) { m.clear(); }}}, {1, 2}},
        // The array and its end where they were, another id in the visited slot.
        WalkCase{"the world is filled again, as many but others",
                 {1, 2, 3},
                 {{2,
                   [](EntityMap& m) {
                       m.clear();
                       for (EntityId id : {1, 3, 4}) join(m, id);
                   }}},
                 {1, 2, 3, 4}},
        // Far from the end, where a pinned walk looks ahead of its slot.
        WalkCase{"takes the next out, far from the end", {1, 2, 3, 4, 5, 6, 7, 8}, {{1, erase(2)}}, {1, 3, 4, 5, 6, 7, 8}},
        WalkCase{"one joins after it, far from the end",
                 {2, 4, 6, 8, 10, 12, 14},
                 {{2, insert(3)}, {4, erase(10)}},
                 {2, 3, 4, 6, 8, 12, 14}},
        WalkCase{"the world is emptied, far from the end",
                 {1, 2, 3, 4, 5, 6, 7, 8},
                 {{2, [](EntityMap& m) { m.clear(); }}},
                 {1, 2}},
    };
}

// Plays a case through `walk(world, visit)`, a walk calling
// `visit(entity, handle)` with a handle good until the world changes.
template <class Walk>
void play(const WalkCase& c, Walk&& walk) {
    SCOPED_TRACE(c.name);
    EntityMap world;
    for (EntityId id : c.world) join(world, id);
    std::vector<EntityId> visited;
    std::vector<std::weak_ptr<Entity>> left;
    walk(world, [&](const Entity& e, const EntityPtr& handle) {
        EXPECT_EQ(handle.get(), &e);
        const std::weak_ptr<Entity> watch = handle.shared();
        const auto edit = c.on_visit.find(e.id);
        if (edit != c.on_visit.end()) edit->second(world);
        // Read after the edit: the entity it took out is still whole here.
        visited.push_back(e.id);
        if (!holds(world, e)) {
            EXPECT_FALSE(watch.expired());
            left.push_back(watch);
        }
    });
    EXPECT_EQ(visited, c.visited);
    // What left the world during its own visit is released after it.
    for (const auto& gone : left) EXPECT_TRUE(gone.expired());
}

bool everything(const Entity&) { return true; }

TEST(VisitWorld, GoesOnAfterTheVisitedIdWhateverTheVisitDidToTheWorld) {
    for (const WalkCase& c : walk_cases()) {
        play(c, [](EntityMap& world, const auto& visit) {
            visit_world(world, everything, [&](const EntityPtr& e) { visit(*e, e); });
        });
    }
}

TEST(VisitWorld, APinnedWalkKeepsTheVisitedWholeWithoutAHandleOfItsOwn) {
    for (const WalkCase& c : walk_cases()) {
        play(c, [](EntityMap& world, const auto& visit) {
            visit_world_pinned(world, everything, visit, [](const EntityMap::Slot*, const EntityMap::Slot*) {});
        });
    }
}

TEST(VisitWorld, APinnedWalkShowsAheadOnlySlotsOfTheArrayAsItStands) {
    for (const WalkCase& c : walk_cases()) {
        play(c, [&c](EntityMap& world, const auto& visit) {
            std::optional<EntityId> last;
            visit_world_pinned(world, everything, visit, [&](const EntityMap::Slot* s, const EntityMap::Slot* end) {
                // A visit may have moved the array: what is shown is where the slots are now.
                EXPECT_EQ(end, world.slot_data() + world.slot_count());
                EXPECT_TRUE(s >= world.slot_data() && end - s > static_cast<std::ptrdiff_t>(k_ahead_reach));
                // Each slot once, in id order.
                if (last) {
                    EXPECT_GT(s->kv.first, *last);
                }
                last = s->kv.first;
            });
            // A world wider than the reach shows at least its first slot.
            if (c.world.size() > k_ahead_reach) {
                EXPECT_TRUE(last.has_value());
            }
        });
    }
}

TEST(VisitWorld, VisitsOnlyWhatItWantsAndShowsAheadEverySlotInTurn) {
    EntityMap world;
    for (EntityId id = 1; id <= 6; ++id) join(world, id);
    world.erase(3);  // an empty slot, as between a removal and the next compaction
    std::vector<EntityId> visited;
    std::vector<std::size_t> ahead;
    visit_world(
        world, [](const Entity& e) { return e.id % 2 == 0; }, [&](const EntityPtr& e) { visited.push_back(e->id); },
        [&](const EntityMap& m, std::size_t at) {
            EXPECT_LT(at, m.slot_count());
            ahead.push_back(at);
        });
    EXPECT_EQ(visited, (std::vector<EntityId>{2, 4, 6}));
    EXPECT_EQ(ahead, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace zq

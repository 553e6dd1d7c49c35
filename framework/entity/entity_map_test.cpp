/*
 * Drives EntityMap through its calls and checks the walk order, the lookups, the slots left behind
 * and who still owns an entity. Erasing empties a slot that stays in the array until compact drops
 * it, so the tests erase first and then walk, look up, insert or compact around the gap. Ownership
 * is watched through weak handles, which expire only when the map, and its pin if there is one,
 * have let go.
 */
#include "framework/entity/entity_map.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/entity/entity.hpp"

namespace zq {
namespace {

EntityPtr made(EntityId id) {
    EntityPtr e = EntityPtr::make();
    e->id = id;
    return e;
}

// Also checks at each step that the entity stored under a key carries that id, so handles put in
// the wrong slots fail even when the keys come out in order.
std::vector<EntityId> ids(const EntityMap& m) {
    std::vector<EntityId> out;
    for (const auto& [id, e] : m) {
        EXPECT_EQ(e->id, id);
        out.push_back(id);
    }
    return out;
}

TEST(EntityMap, WalksInIdOrderWhateverTheInsertionOrder) {
    struct Case {
        const char* name;
        std::vector<EntityId> inserted;
        std::vector<EntityId> walked;
    };
    for (const Case& c : {
             Case{"appends", {1, 2, 5, 9}, {1, 2, 5, 9}},
             Case{"one made earlier, inserted later", {1, 2, 5, 3}, {1, 2, 3, 5}},
             Case{"before the first", {7, 8, 2}, {2, 7, 8}},
             Case{"descending", {4, 3, 2, 1}, {1, 2, 3, 4}},
             Case{"clash keeps one", {3, 1, 3}, {1, 3}},
         }) {
        SCOPED_TRACE(c.name);
        EntityMap m;
        // A clash is refused, not stored twice: inserting 3, 1, 3 leaves two entries, walked as 1,
        // 3.
        for (EntityId id : c.inserted) m.try_emplace(id, made(id));
        EXPECT_EQ(ids(m), c.walked);
        EXPECT_EQ(m.size(), c.walked.size());
        for (EntityId id : c.walked) EXPECT_EQ(m.find(id)->second->id, id);
        // The largest id, past the empty slot its erasure leaves.
        EXPECT_EQ(m.last()->first, c.walked.back());
        m.erase(c.walked.back());
        // Guards the unsigned subtraction below: with a single id, size() - 2 would wrap round.
        if (c.walked.size() > 1) {
            EXPECT_EQ(m.last()->first, c.walked[c.walked.size() - 2]);
        }
        // The largest id is already gone, so this also erases an absent id. With every slot
        // emptied, last() must give end().
        for (EntityId id : c.walked) m.erase(id);
        EXPECT_TRUE(m.last() == m.end());
    }
}

TEST(EntityMap, AClashKeepsTheFirstUnlessAssigned) {
    EntityMap m;
    const EntityPtr first = made(4);
    // Same id but a different entity, so comparing handles shows which of the two the map holds.
    const EntityPtr second = made(4);
    EXPECT_TRUE(m.try_emplace(4, first).second);
    const auto [it, added] = m.try_emplace(4, second);
    EXPECT_FALSE(added);
    EXPECT_EQ(it->second, first);
    m.insert_or_assign(4, second);
    EXPECT_EQ(m.at(4), second);
    m[4] = first;
    EXPECT_EQ(m.find(4)->second, first);
    EXPECT_EQ(m.size(), 1u);
    EXPECT_THROW(m.at(5), std::out_of_range);
}

TEST(EntityMap, ErasingDuringAWalkSkipsTheErasedAndReleasesThemAtOnce) {
    EntityMap m;
    for (EntityId id = 1; id <= 6; ++id) m[id] = made(id);
    // A weak handle does not keep the entity alive, so it expires only if the erase itself lets
    // go, without waiting for a compaction.
    std::weak_ptr<Entity> fifth = m.at(5).shared();
    std::vector<EntityId> walked;
    for (auto& [id, e] : m) {
        walked.push_back(id);
        // At 3 the walk has already visited 2 and has yet to reach 5, so `walked` still lists 2
        // but must miss 5.
        if (id == 3) {
            EXPECT_EQ(m.erase(2), 1u);  // behind the walk
            EXPECT_EQ(m.erase(5), 1u);  // ahead of it
            EXPECT_EQ(m.erase(5), 0u);
        }
    }
    EXPECT_EQ(walked, (std::vector<EntityId>{1, 2, 3, 4, 6}));
    EXPECT_TRUE(fifth.expired());
    EXPECT_EQ(ids(m), (std::vector<EntityId>{1, 3, 4, 6}));
    EXPECT_EQ(m.size(), 4u);
    EXPECT_FALSE(m.contains(5));
    EXPECT_EQ(m.count(2), 0u);
    EXPECT_EQ(m.find(2), m.end());
    // The erased id and its neighbours are found by the bounds as in a map.
    EXPECT_EQ(m.lower_bound(2)->first, 3);
    // The slot of 5 is empty, so the first id above 4 is 6.
    EXPECT_EQ(m.upper_bound(4)->first, 6);
    EXPECT_EQ(m.upper_bound(6), m.end());
}

TEST(EntityMap, AnAppendDuringAWalkIsVisitedEvenWhenTheArrayMoves) {
    EntityMap m;
    m[1] = made(1);
    std::vector<EntityId> walked;
    // end() is read again on each step, so appended ids are reached: 1 adds 2, 2 adds 3, until 99
    // adds 100, which adds nothing and ends the walk.
    for (auto it = m.begin(); it != m.end(); ++it) {
        walked.push_back(it->first);
        // Enough appends to outgrow any first capacity.
        if (it->first < 100) m.try_emplace(it->first + 1, made(it->first + 1));
    }
    EXPECT_EQ(walked.size(), 100u);
    EXPECT_EQ(walked.back(), 100);
}

TEST(EntityMap, AnErasedIdComesBackInItsPlaceAndCompactKeepsOrder) {
    EntityMap m;
    for (EntityId id : {1, 2, 3, 4}) m[id] = made(id);
    m.erase(2);
    m.erase(4);
    const EntityPtr back = made(2);
    // An erased id counts as absent, so this inserts and reports true.
    EXPECT_TRUE(m.try_emplace(2, back).second);
    EXPECT_EQ(ids(m), (std::vector<EntityId>{1, 2, 3}));
    m.compact();
    EXPECT_EQ(ids(m), (std::vector<EntityId>{1, 2, 3}));
    EXPECT_EQ(m.at(2), back);
    // An append after a compaction, then a gap at the very front: begin() must land on 2 once the
    // slot of 1 is dropped.
    m.try_emplace(4, made(4));
    m.erase(1);
    m.compact();
    EXPECT_EQ(ids(m), (std::vector<EntityId>{2, 3, 4}));
    EXPECT_EQ(m.begin()->first, 2);
    m.erase(m.find(3));
    m.erase(m.begin());
    m.erase(4);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.begin(), m.end());
}

TEST(EntityMap, CompactDropsEveryEmptySlotWhateverTheOrderTheyEmptiedIn) {
    struct Case {
        const char* name;
        // The first of these is erased before the insertion in between, the rest after it.
        std::vector<EntityId> erased;
        EntityId inserted_between;  // 0: none
        std::vector<EntityId> kept;
    };
    for (const Case& c : {
             Case{"ascending", {2, 5}, 0, {1, 3, 4, 6}},
             Case{"a lower one after a higher one", {5, 2}, 0, {1, 3, 4, 6}},
             Case{"the first and the last", {6, 1}, 0, {2, 3, 4, 5}},
             Case{"every one, highest first", {6, 5, 4, 3, 2, 1}, 0, {}},
             Case{"an insertion below moves the empty slots up", {5, 3}, 2, {1, 2, 4, 6}},
             Case{"a revived slot below an empty one", {4, 2}, 4, {1, 3, 4, 5, 6}},
         }) {
        SCOPED_TRACE(c.name);
        EntityMap m;
        for (EntityId id : {1, 3, 4, 5, 6}) m[id] = made(id);
        // Id 2 is held back when the case inserts it later, so that it lands below the slot
        // emptied by 5 and shifts it.
        if (c.inserted_between != 2) m[2] = made(2);
        m.erase(c.erased.front());
        if (c.inserted_between) m.try_emplace(c.inserted_between, made(c.inserted_between));
        for (std::size_t i = 1; i < c.erased.size(); ++i) m.erase(c.erased[i]);
        m.compact();
        // Counts slots, not entities: a leftover empty slot shows here, while the walk below would
        // pass over it unnoticed.
        EXPECT_EQ(m.slot_count(), c.kept.size());
        EXPECT_EQ(ids(m), c.kept);
        // What the next compaction may skip is measured from the slots as they are now.
        if (!c.kept.empty()) {
            m.erase(c.kept.front());
            m.compact();
            EXPECT_EQ(m.slot_count(), c.kept.size() - 1);
        }
    }
}

TEST(EntityMap, AHintedEraseFindsItsEntityWhenSlotsMovedAndSparesAnotherOne) {
    EntityMap m;
    for (EntityId id : {2, 4, 6}) m[id] = made(id);
    const auto at4 = m.find(4);
    // An id made earlier lands before the hint and moves it onto 3.
    m.try_emplace(3, made(3));
    // The slots now hold 2, 3, 4, 6 and the hint stands on 3, so the id has to decide which one
    // goes.
    EXPECT_EQ(m.erase(at4, 4), 1u);
    EXPECT_EQ(ids(m), (std::vector<EntityId>{2, 3, 6}));
    // Gone already: nothing else goes.
    EXPECT_EQ(m.erase(m.find(6), 6), 1u);
    // The hint still names a slot, but 4 is no longer in the map: the count is 0 and 3 stays.
    EXPECT_EQ(m.erase(at4, 4), 0u);
    EXPECT_EQ(ids(m), (std::vector<EntityId>{2, 3}));
}

TEST(EntityMap, NextAfterFindsItsPlaceWhenSlotsMoved) {
    EntityMap m;
    for (EntityId id : {2, 4, 6}) m[id] = made(id);
    auto at4 = m.find(4);
    EXPECT_EQ(m.next_after(at4, 4)->first, 6);
    // An id made earlier lands before the hint and moves it.
    m.try_emplace(3, made(3));
    // Going by the slot alone would give 4, the one after 3; the answer must follow the id.
    EXPECT_EQ(m.next_after(at4, 4)->first, 6);
    m.erase(4);
    m.compact();
    // Even with 4 erased and its slot dropped, the answer is the first id above it.
    EXPECT_EQ(m.next_after(at4, 4)->first, 6);
    EXPECT_EQ(m.next_after(m.find(6), 6), m.end());
}

TEST(EntityMap, APinnedEntityLeavingTheMapIsKeptUntilUnpinnedAndOnlyIt) {
    using Edit = std::function<void(EntityMap&)>;
    struct Case {
        const char* name;
        Edit edit;             // takes entity 2 out of the map, or replaces it
        bool still_listed_as;  // id 2 is still in the map, held by another
    };
    for (const Case& c : {
             Case{"erased by id", [](EntityMap& m) { m.erase(2); }, false},
             Case{"erased at its position", [](EntityMap& m) { m.erase(m.find(2)); }, false},
             Case{"erased among others", [](EntityMap& m) { erase_if(m, [](const auto& kv) { return kv.first <= 2; }); },
                  false},
             Case{"the map cleared", [](EntityMap& m) { m.clear(); }, false},
             Case{"replaced by another of its id", [](EntityMap& m) { m.insert_or_assign(2, made(2)); }, true},
             Case{"erased, then back, then erased",
                  [](EntityMap& m) {
                      // This handle keeps the entity alive between the two erasures, so the same
                      // one leaves the map twice, and a single unpin must still release it.
                      const EntityPtr again = m.at(2);
                      m.erase(2);
                      m.try_emplace(2, again);
                      m.erase(2);
                  },
                  false},
         }) {
        SCOPED_TRACE(c.name);
        EntityMap m;
        for (EntityId id = 1; id <= 3; ++id) m[id] = made(id);
        const std::weak_ptr<Entity> pinned = m.at(2).shared();
        const std::weak_ptr<Entity> other = m.at(1).shared();
        // The pin is on the entity, not on its id, so a replacement under id 2 does not take it
        // over.
        m.pin(*m.at(2));
        c.edit(m);
        {
            // Held only while read: the checks below see the pin's own hold.
            const std::shared_ptr<Entity> kept = pinned.lock();
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->id, 2);
        }
        EXPECT_EQ(m.contains(2), c.still_listed_as);
        // True for the cases that also take out entity 1: the erasure among others and the clear.
        if (!m.contains(1)) {
            EXPECT_TRUE(other.expired());  // not pinned: released at once
        }
        m.unpin();
        EXPECT_TRUE(pinned.expired());
    }
}

TEST(EntityMap, AReplacementByTheSameHandleOrACopyOfAPinnedMapKeepsNothing) {
    EntityMap m;
    for (EntityId id = 1; id <= 2; ++id) m[id] = made(id);
    const std::weak_ptr<Entity> second = m.at(2).shared();
    m.pin(*m.at(2));
    m.insert_or_assign(2, m.at(2));  // the same handle: nothing left to keep
    // Copied while the pin stands: a pin carried along would be untouched by unpinning `m` and
    // would keep the entity past both erasures.
    EntityMap copy = m;
    m.unpin();
    copy.erase(2);
    EXPECT_FALSE(second.expired());  // still in `m`
    m.erase(2);
    EXPECT_TRUE(second.expired());  // the copy kept no pin of its own
}

}  // namespace
}  // namespace zq

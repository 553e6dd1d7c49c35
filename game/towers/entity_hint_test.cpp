#include "game/towers/entity_hint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

namespace zq::game {
namespace {

EntityPtr made(EntityId id) {
    EntityPtr e = EntityPtr::make();
    e->id = id;
    return e;
}

EntityPtr searched(const EntityMap& world, std::optional<EntityId> id) {
    if (!id) return {};
    const auto it = world.find(*id);
    return it == world.end() ? EntityPtr() : it->second;
}

// Every way the map moves or empties slots, in random order: each kept hint
// must give the answer a fresh search gives, also while emptied slots wait
// for compaction and after an entity of the same id comes back.
TEST(EntityHint, AnswersAsASearchWhateverTheWorldDid) {
    std::mt19937 rng(7);
    constexpr EntityId k_ids = 24;
    auto pick = [&] { return std::uniform_int_distribution<EntityId>(1, k_ids)(rng); };
    EntityMap world;
    for (EntityId id = 4; id <= k_ids; id += 2) world.try_emplace(id, made(id));
    std::array<EntityHint, 6> hints;
    std::array<EntityId, 6> watched{1, 4, 5, 12, 23, 24};
    for (int step = 0; step < 4000; ++step) {
        const EntityId id = pick();
        switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
            case 0:
            case 1:
            case 2: world.try_emplace(id, made(id)); break;
            case 3:
            case 4:
            case 5: world.erase(id); break;
            case 6: world.compact(); break;
            case 7: world.insert_or_assign(id, made(id)); break;
            case 8: (void)world[id]; break;  // a live slot with no handle
            case 9:
                if (std::uniform_int_distribution<int>(0, 19)(rng) == 0) world.clear();
                break;
        }
        for (std::size_t h = 0; h < hints.size(); ++h) {
            SCOPED_TRACE("step " + std::to_string(step) + ", id " + std::to_string(watched[h]));
            ASSERT_EQ(hints[h].find(world, watched[h]), searched(world, watched[h]));
        }
    }
}

TEST(EntityHint, NoIdOrAnAbsentOneIsNone) {
    EntityMap world;
    EntityHint hint;
    EXPECT_EQ(hint.find(world, std::nullopt), EntityPtr());
    EXPECT_EQ(hint.find(world, 3), EntityPtr());
    world.try_emplace(3, made(3));
    const EntityPtr three = hint.find(world, 3);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->id, 3);
    EXPECT_EQ(hint.find(world, std::nullopt), EntityPtr());
    EXPECT_EQ(hint.find(world, 0), EntityPtr());
    EXPECT_EQ(hint.find(world, 3), three);
}

// `holds` reads the kept slot without taking a handle: after each change to
// the world it answers as a search, whichever way the slot was kept.
TEST(EntityHint, HoldsExactlyWhenASearchFindsAnEntity) {
    struct Step {
        const char* what;
        void (*change)(EntityMap&);
    };
    const Step steps[] = {
        {"present", [](EntityMap& w) { w.try_emplace(5, made(5)); }},
        {"erased, awaiting compaction", [](EntityMap& w) { w.erase(5); }},
        {"back in its slot", [](EntityMap& w) { w.try_emplace(5, made(5)); }},
        {"a live slot with no handle", [](EntityMap& w) { w[5] = EntityPtr(); }},
        {"given again", [](EntityMap& w) { w.insert_or_assign(5, made(5)); }},
        {"a lower id joins", [](EntityMap& w) { w.try_emplace(2, made(2)); }},
        {"erased and compacted", [](EntityMap& w) {
             w.erase(5);
             w.compact();
         }},
    };
    EntityMap world;
    world.try_emplace(3, made(3));
    EntityHint hint;
    for (const Step& s : steps) {
        s.change(world);
        for (int ask = 0; ask < 2; ++ask) {  // the second ask reads the slot the first kept
            EXPECT_EQ(hint.holds(world, 5), static_cast<bool>(searched(world, 5))) << s.what;
        }
        EXPECT_FALSE(hint.holds(world, std::nullopt)) << s.what;
    }
}

// `get` gives the world's own entity as a search would, also when the kept
// slot was emptied, refilled, left with no handle or compacted away.
TEST(EntityHint, GetGivesTheEntityASearchGives) {
    std::mt19937 rng(11);
    EntityMap world;
    EntityHint hint;
    for (int step = 0; step < 600; ++step) {
        const EntityId id = std::uniform_int_distribution<EntityId>(1, 8)(rng);
        switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
            case 0: world.try_emplace(id, made(id)); break;
            case 1: world.erase(id); break;
            case 2: world.compact(); break;
            case 3: world.insert_or_assign(id, made(id)); break;
            case 4: world[id] = EntityPtr(); break;
        }
        ASSERT_EQ(hint.get(world, 5), searched(world, 5).get()) << "step " << step;
    }
    EXPECT_EQ(hint.get(world, std::nullopt), nullptr);
}

}  // namespace
}  // namespace zq::game

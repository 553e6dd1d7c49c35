#include "framework/sim/world_members.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zq {
namespace {

using Members = WorldMembers<has_component<&Entity::health>>;

// A bare world: entities enter and leave by hand, as the driver would, and
// every change is noted, as a system's on_insert and on_remove would.
struct WorldMembersTest : ::testing::Test {
    Store store;
    Members members;

    EntityPtr unit(EntityId id, bool health = true) {
        EntityPtr e = EntityPtr::make();
        e->id = id;
        if (health) e->health = Ref<Health>::make();
        return e;
    }
    void enter(const EntityPtr& e) {
        store.entities.insert_or_assign(e->id, e);
        members.note(e);
    }
    void leave(const EntityPtr& e) {
        store.entities.erase(e->id);
        members.note(e);
    }
    std::vector<EntityId> walk() {
        std::vector<EntityId> seen;
        members.for_each(store, [&](const EntityPtr& e) { seen.push_back(e->id); });
        return seen;
    }
};

TEST_F(WorldMembersTest, VisitsTheWantedEntitiesOfTheWorldInIdOrder) {
    const EntityPtr a = unit(3), b = unit(5, false), c = unit(7);
    enter(a);
    enter(b);
    enter(c);
    EXPECT_EQ(walk(), (std::vector<EntityId>{3, 7}));

    // Entering below the largest id takes its place by id.
    enter(unit(4));
    EXPECT_EQ(walk(), (std::vector<EntityId>{3, 4, 7}));

    leave(a);
    EXPECT_EQ(walk(), (std::vector<EntityId>{4, 7}));

    // An entity of the same id replaces the one before it.
    const EntityPtr c2 = unit(7);
    enter(c2);
    std::vector<EntityPtr> seen;
    members.for_each(store, [&](const EntityPtr& e) { seen.push_back(e); });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], c2);
    // The one it replaced leaving later takes nothing with it.
    members.note(c);
    EXPECT_EQ(walk(), (std::vector<EntityId>{4, 7}));
}

// A later system may refuse an insertion or a removal after this one's hook
// noted it: the members follow where the entity is, not what was asked.
TEST_F(WorldMembersTest, RefusedInsertionsAndRemovalsLeaveTheMembersAsTheWorldIs) {
    const EntityPtr kept = unit(2);
    enter(kept);
    EXPECT_EQ(walk(), (std::vector<EntityId>{2}));
    members.note(kept);  // removal asked, then refused: still in the world
    EXPECT_EQ(walk(), (std::vector<EntityId>{2}));

    members.note(unit(9));  // insertion asked, then refused: never in the world
    EXPECT_EQ(walk(), (std::vector<EntityId>{2}));

    // Left and came back before anyone walked.
    leave(kept);
    enter(kept);
    EXPECT_EQ(walk(), (std::vector<EntityId>{2}));
}

TEST_F(WorldMembersTest, EntitiesThatJoinDuringAWalkWithALargerIdAreVisitedAfter) {
    enter(unit(1));
    enter(unit(2));
    std::vector<EntityId> seen;
    members.for_each(store, [&](const EntityPtr& e) {
        seen.push_back(e->id);
        if (e->id == 1) {
            enter(unit(8));
            enter(unit(0));  // below: a walk of the world has passed its place
        }
        if (e->id == 8) enter(unit(9));
    });
    EXPECT_EQ(seen, (std::vector<EntityId>{1, 2, 8, 9}));
    EXPECT_EQ(walk(), (std::vector<EntityId>{0, 1, 2, 8, 9}));
}

TEST_F(WorldMembersTest, NeitherMembersNorNotesKeepEntitiesAlive) {
    EntityPtr member = unit(1);
    EntityPtr noted = unit(2);
    enter(member);
    walk();
    enter(noted);
    const std::weak_ptr<Entity> held_member = member.shared();
    const std::weak_ptr<Entity> held_noted = noted.shared();
    store.entities.clear();
    member = EntityPtr();
    noted = EntityPtr();
    members.clear();
    EXPECT_TRUE(held_member.expired());
    EXPECT_TRUE(held_noted.expired());

    // Settling without a walk lets a departed entity go as well.
    EntityPtr gone = unit(3);
    enter(gone);
    leave(gone);
    const std::weak_ptr<Entity> held_gone = gone.shared();
    gone = EntityPtr();
    members.settle(store);
    EXPECT_TRUE(held_gone.expired());
}

// A walk that keeps each unit's health record beside it visits each with the
// record its handle holds then, however the handle was written since the
// records were taken: the record kept from before was freed with the handle.
TEST(KeptHealthMembers, EachUnitIsVisitedWithTheRecordItsHandleHoldsThen) {
    using Write = void (*)(Entity& e);
    struct Case {
        const char* what;
        Write write;
        bool by_the_visit_before;
    };
    const Case cases[] = {
        {"assigned", [](Entity& e) { e.health = Ref<Health>::make(); }, false},
        {"taken away", [](Entity& e) { e.health.reset(); }, false},
        {"set through reflection",
         [](Entity& e) {
             schema_of<Entity>().find("health")->set_record(&e, AnyRecord{std::make_shared<Health>(), &schema_of<Health>()});
         },
         false},
        {"cleared by a patch",
         [](Entity& e) {
             std::string error;
             EXPECT_TRUE(schema_of<Entity>().find("health")->set(&e, Value(), error)) << error;
         },
         false},
        {"deep-copied in place", [](Entity& e) { schema_of<Entity>().deepen(&e); }, false},
        {"assigned by the visit before", [](Entity& e) { e.health = Ref<Health>::make(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store store;
        HealthMembers members;
        std::vector<EntityPtr> units;
        for (EntityId id : {1, 2}) {
            units.push_back(EntityPtr::make());
            units.back()->id = id;
            units.back()->health = Ref<Health>::make();
            store.entities.insert_or_assign(id, units.back());
            members.note(units.back());
        }
        const auto walk = [&] {
            std::vector<const Health*> seen;
            members.for_each_kept(store, [&](const EntityPtr& e, Health* h) {
                seen.push_back(h);
                if (!c.by_the_visit_before || e != units[0]) return false;
                c.write(*units[1]);
                return true;
            });
            return seen;
        };
        walk();  // the records are taken
        const std::weak_ptr<Health> was = units[1]->health.shared();
        if (!c.by_the_visit_before) c.write(*units[1]);
        const std::vector<const Health*> seen = walk();
        EXPECT_TRUE(was.expired());
        EXPECT_EQ(seen, (std::vector<const Health*>{units[0]->health.get(), units[1]->health.get()}));
    }
}

}  // namespace
}  // namespace zq

#include "game/towers/tower_skill_loop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/property_path.hpp"

namespace zq::game {
namespace {

TablePtr power_record(double level, bool changed) {
    return Table::make_record({{"level", level}, {"changed", changed}});
}

// A tower with two skills bought and the ultimate not, nothing pending.
EntityPtr tower_with_powers() {
    EntityPtr t = EntityPtr::make();
    t->powers = Ref<Powers>::make();
    Table& powers = t->powers->extra.ensure();
    powers.set("skill_a", power_record(1, false));
    powers.set("skill_b", power_record(2, false));
    powers.set("ultimate", power_record(0, false));
    return t;
}

// A watch kept across ticks answers as a fresh look would, whatever was
// written between them and by whatever way: in place, through the powers
// table, by a property path, by reflection, by assignment, or by a new
// powers record altogether.
TEST(PowerWatch, AKeptWatchAnswersAsAFreshLookAfterEachWrite) {
    struct Case {
        std::string name;
        std::function<void(Entity&)> write;
        bool changed;
    };
    const auto record = [](Entity& t, const char* key) { return t.powers->extra.get(key).if_table(); };
    const std::vector<Case> cases = {
        {"nothing", [](Entity&) {}, false},
        {"a mark set in place", [&](Entity& t) { record(t, "skill_b")->set("changed", true); }, true},
        {"the ultimate marked", [&](Entity& t) { record(t, "ultimate")->set("changed", true); }, true},
        {"another field of a record", [&](Entity& t) { record(t, "skill_a")->set("level", 2.0); }, false},
        {"a record replaced by a marked one",
         [](Entity& t) { t.powers->extra.set("skill_a", power_record(2, true)); }, true},
        {"a marked record added", [](Entity& t) { t.powers->extra.set("skill_c", power_record(1, true)); }, true},
        {"an unmarked record added", [](Entity& t) { t.powers->extra.set("skill_c", power_record(1, false)); }, false},
        {"the powers replaced",
         [](Entity& t) {
             t.powers = Ref<Powers>::make();
             t.powers->extra.set("skill_a", power_record(1, true));
         },
         true},
        {"the powers removed", [](Entity& t) { t.powers = Ref<Powers>(); }, false},
        {"a mark set by a property path",
         [](Entity& t) {
             std::string error;
             ASSERT_TRUE(set_property(node_of(t), "powers.skill_a.changed", true, error)) << error;
         },
         true},
        {"a record set to a marked one by a property path",
         [](Entity& t) {
             std::string error;
             ASSERT_TRUE(set_property(node_of(t), "powers.skill_b", power_record(1, true), error)) << error;
         },
         true},
        {"the powers set by reflection",
         [](Entity& t) {
             const FieldInfo* field = schema_of<Entity>().find("powers");
             ASSERT_TRUE(field && field->set_record);
             auto powers = std::make_shared<Powers>();
             powers->extra.set("skill_b", power_record(3, true));
             field->set_record(&t, AnyRecord{powers, &schema_of<Powers>()});
         },
         true},
        {"a record assigned a marked copy", [&](Entity& t) { *record(t, "skill_a") = *power_record(2, true); }, true},
        {"a record assigned a marked one moved",
         [&](Entity& t) {
             const TablePtr marked = power_record(2, true);
             *record(t, "skill_a") = std::move(*marked);
         },
         true},
        {"the powers' fields assigned a marked copy",
         [](Entity& t) {
             Powers marked;
             marked.extra.set("ultimate", power_record(1, true));
             t.powers->extra = marked.extra.deepened();
         },
         true},
        {"the powers record assigned a marked one",
         [](Entity& t) {
             Powers marked;
             marked.extra.set("ultimate", power_record(1, true));
             *t.powers = marked;
         },
         true},
        // Made first, so an allocator that hands back the block just freed
        // makes the new table at the old one's address.
        {"the powers table ended and made again marked",
         [](Entity& t) {
             t.powers->extra.clear();
             t.powers->extra.ensure().set("skill_a", power_record(1, true));
         },
         true},
        {"a record ended and a marked one put in its place",
         [](Entity& t) {
             t.powers->extra.set("skill_b", Value());
             t.powers->extra.set("skill_b", power_record(2, true));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityPtr t = tower_with_powers();
        PowerWatch kept;
        ASSERT_FALSE(any_power_changed(*t, kept));
        ASSERT_FALSE(any_power_changed(*t, kept));  // now answered from the stamps
        c.write(*t);
        PowerWatch fresh;
        EXPECT_EQ(any_power_changed(*t, fresh), c.changed);
        EXPECT_EQ(any_power_changed(*t, kept), c.changed);
        // A found mark is never kept: it is found again until answered.
        EXPECT_EQ(any_power_changed(*t, kept), c.changed);
    }
}

// The watch holds the stamps of a few records itself and lists the rest: a
// mark on any record, held or listed, is found again by a kept watch, and
// one record more or fewer between the looks is no stale stamp.
TEST(PowerWatch, AMarkIsFoundOnEveryRecordOfALargeTable) {
    const std::vector<std::string> keys = {"p1", "p2", "p3", "p4", "p5", "p6"};
    for (std::size_t count : {3, 4, 5, 6}) {
        for (std::size_t marked = 0; marked < count; ++marked) {
            SCOPED_TRACE(std::to_string(count) + " records, mark on " + keys[marked]);
            const EntityPtr t = EntityPtr::make();
            t->powers = Ref<Powers>::make();
            Table& powers = t->powers->extra.ensure();
            for (std::size_t i = 0; i < count; ++i) powers.set(keys[i], power_record(1, false));
            PowerWatch kept;
            ASSERT_FALSE(any_power_changed(*t, kept));
            ASSERT_FALSE(any_power_changed(*t, kept));
            powers.get(keys[marked]).if_table()->set("changed", true);
            EXPECT_TRUE(any_power_changed(*t, kept));
            powers.get(keys[marked]).if_table()->set("changed", false);
            EXPECT_FALSE(any_power_changed(*t, kept));
            // A record added past the held ones, then marked, is watched too.
            powers.set("extra", power_record(1, false));
            EXPECT_FALSE(any_power_changed(*t, kept));
            powers.get("extra").if_table()->set("changed", true);
            EXPECT_TRUE(any_power_changed(*t, kept));
        }
    }
}

// Answering a purchase clears its mark, so the next look finds nothing; a
// tick with nothing bought calls nothing.
TEST(PowerWatch, PurchasesAreAnsweredOnceAndQuietTicksCallNothing) {
    const EntityPtr t = tower_with_powers();
    PowerWatch watch;
    std::vector<std::string> bought;
    const auto answer = [&] {
        answer_purchases(t, watch, [&](std::string_view key, double level, Table&) {
            bought.push_back(std::string(key) + "@" + std::to_string(static_cast<int>(level)));
        });
    };
    answer();
    answer();
    EXPECT_TRUE(bought.empty());
    t->powers->extra.get("skill_b").if_table()->set("level", 3.0);
    t->powers->extra.get("skill_b").if_table()->set("changed", true);
    answer();
    answer();
    EXPECT_EQ(bought, std::vector<std::string>{"skill_b@3"});
    EXPECT_FALSE(any_power_changed(*t, watch));
}

}  // namespace
}  // namespace zq::game

/*
 * Drives the queue through its public calls with a hand-set clock: one test follows an id through
 * replacement and removal, the other checks the iteration order.
 */
#include "framework/services/pending_requests.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(PendingQueue, AddStampsReplacesAndRemoves) {
    double now = 5;
    PendingQueue q([&] { return now; });
    q.add(7, "first");
    now = 9;
    PendingRequest& second = q.add(7, "second", {}, -1.0);
    second.fields->set("slot", 2);
    EXPECT_EQ(q.size(), 1u);
    const auto taken = q.remove(7);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->kind, "second");
    // 9 and not 5: filing an id again stamps it anew.
    EXPECT_EQ(taken->ts, 9);
    EXPECT_EQ(taken->timeout, -1.0);
    EXPECT_EQ(taken->fields->get("slot"), Value(2));
    EXPECT_FALSE(q.contains(7));
    EXPECT_FALSE(q.remove(7).has_value());
    EXPECT_EQ(q.find(7), nullptr);
}

TEST(PendingQueue, IterationYieldsExactlyTheRecords) {
    PendingQueue q([] { return 0.0; });
    q.add(-1, "refused");
    q.add(3, "three");
    std::vector<std::string> kinds;
    for (const auto& [id, record] : q) kinds.push_back(record.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"refused", "three"}));
    // The map sorts by key, so -1 precedes 3 whatever the order of the adds.
    EXPECT_EQ(q.ids(), (std::vector<int>{-1, 3}));
}

}  // namespace
}  // namespace zq

/*
 * Runs real threads against Channel to check that values come out in the order they were pushed,
 * that try_pop on an empty channel returns nothing, and that supply holds its thread until another
 * thread takes the value.
 */
#include "framework/engine/sound_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zq {
namespace {

TEST(Channel, KeepsOrderAcrossThreadsAndTryPopNeverWaits) {
    Channel<int> ch;
    EXPECT_FALSE(ch.try_pop().has_value());
    std::thread producer([&] {
        for (int i = 1; i <= 500; ++i) ch.push(i);
    });
    std::vector<int> got;
    for (int i = 0; i < 500; ++i) got.push_back(ch.pop());
    producer.join();
    for (int i = 0; i < 500; ++i) ASSERT_EQ(got[i], i + 1);
    EXPECT_FALSE(ch.try_pop().has_value());
}

TEST(Channel, SupplyReturnsOnlyOnceItsValueIsTaken) {
    Channel<std::string> ch;
    ch.push("first");
    std::atomic<bool> returned{false};
    std::thread supplier([&] {
        ch.supply("DONE");
        returned = true;
    });
    while (ch.size() < 2) std::this_thread::yield();
    // Two waiting values mean supply has pushed with ticket 2; this pop raises the taken count
    // only to 1.
    EXPECT_EQ(ch.pop(), "first");
    // The supplied value is still waiting, so its supplier is too.
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(ch.try_pop(), std::optional<std::string>("DONE"));
    supplier.join();
    EXPECT_TRUE(returned.load());
}

}  // namespace
}  // namespace zq

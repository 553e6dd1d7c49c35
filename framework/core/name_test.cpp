/*
 * Checks that equal texts give one Name whichever way they arrive: a literal, an owned string, a
 * slice, a reused buffer or another thread. Interning looks first in a per-thread table of recent
 * texts, then in one pool behind a mutex, and the tests drive both. Names compare by pointer, so
 * two equal Names share one pooled string.
 */
#include "framework/core/name.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace zq {
namespace {

TEST(Name, EqualTextsAreOneNameWhateverBufferHoldsThem) {
    // Lengths 16 and 17 straddle a bound: up to 16 bytes the ends alone settle a recent match,
    // beyond that memcmp must agree too.
    const char* const texts[] = {"", "a", "idle", "1234567", "12345678", "sixteen_bytes_ab", "seventeen_bytes_a", "fx_enemy_desintegrate",
                                 "a name longer than any short string kept inline"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const Name literal(text);
        const std::string owned(text);
        const std::string padded = std::string("<<") + text + ">>";
        const Name from_owned(owned);
        // The slice is followed by ">>", not a terminator, so only the view's length bounds the
        // text.
        const Name from_slice(std::string_view(padded).substr(2, owned.size()));
        EXPECT_EQ(literal.view(), text);
        EXPECT_EQ(from_owned, literal);
        EXPECT_EQ(from_slice, literal);
        EXPECT_EQ(&from_slice.str(), &literal.str());
    }
    EXPECT_EQ(Name(""), Name());
}

// Texts of one length that share their first and last eight bytes, written
// one after another into one buffer: each must still give its own name.
TEST(Name, ABufferRewrittenWithAnotherTextGivesThatText) {
    std::vector<std::string> texts;
    for (char middle = 'a'; middle <= 'z'; ++middle) texts.push_back(std::string("prefix__") + middle + "__suffix");
    // With the 26 texts above this makes 626, more than a thread's 256 recent slots, so some must
    // evict others.
    for (int i = 0; i < 600; ++i) texts.push_back(std::string("n").append(std::to_string(i)));
    char buffer[64];
    std::vector<Name> first;
    for (const std::string& t : texts) {
        std::memcpy(buffer, t.data(), t.size());
        first.emplace_back(std::string_view(buffer, t.size()));
        ASSERT_EQ(first.back().view(), t);
    }
    // An evicted text goes back to the pool here and must return its first pointer.
    for (std::size_t i = texts.size(); i-- > 0;) {
        std::memcpy(buffer, texts[i].data(), texts[i].size());
        ASSERT_EQ(Name(std::string_view(buffer, texts[i].size())), first[i]) << texts[i];
    }
    EXPECT_NE(first[0], first[1]);
}

TEST(Name, EveryThreadGetsTheSameNames) {
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        texts.push_back(std::string("threaded_").append(std::to_string(i % 7)).append("_").append(std::to_string(i)));
    }
    // Sized before the threads start, so each thread's reference to its own vector stays valid.
    std::vector<std::vector<Name>> seen(4);
    std::vector<std::thread> threads;
    for (auto& names : seen) {
        threads.emplace_back([&texts, &names] {
            for (int round = 0; round < 3; ++round) {
                names.clear();
                for (const std::string& t : texts) names.emplace_back(std::string(t));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Name here(texts[i]);
        for (const auto& names : seen) ASSERT_EQ(names[i], here) << texts[i];
    }
}

}  // namespace
}  // namespace zq

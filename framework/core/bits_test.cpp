/*
 * Pins the bit helpers at their edges: the combining functions are checked at compile time, the
 * set tests, shifts and number conversion at run time.
 */
#include "framework/core/bits.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace zq {
namespace {

constexpr std::uint32_t k_a = 1u << 0;
constexpr std::uint32_t k_b = 1u << 1;
// The top bit, 0x80000000. The shift tests use it for both ends of the word, and the conversion
// test for 2147483648 and -2147483648, which give the same bits.
constexpr std::uint32_t k_c = 1u << 31;

TEST(Bits, CombineAndTest) {
    static_assert(bor(k_a, k_b, k_c) == 0x80000003u);
    static_assert(band(0xFFu, 0x0Fu, 0x3Cu) == 0x0Cu);
    static_assert(bxor(k_a, k_b, k_a) == k_b);
    static_assert(bnot(0u) == 0xFFFFFFFFu);
    const std::uint32_t flags = bor(k_a, k_c);
    EXPECT_TRUE(has_any(flags, bor(k_b, k_c)));
    EXPECT_FALSE(has_any(flags, k_b));
    EXPECT_TRUE(has_all(flags, bor(k_a, k_c)));
    EXPECT_FALSE(has_all(flags, bor(k_a, k_b)));
    EXPECT_TRUE(has_all(flags, 0u));
}

TEST(Bits, ShiftsPastTheWidthGiveZero) {
    EXPECT_EQ(lshift(1u, 31), k_c);
    EXPECT_EQ(lshift(1u, 32), 0u);
    EXPECT_EQ(rshift(k_c, 31), 1u);
    EXPECT_EQ(rshift(k_c, 40), 0u);
    EXPECT_EQ(lshift(0x80000001u, 1), 2u);  // the high bit falls off
}

TEST(Bits, NumbersFromDataConvertOnlyWhenWhole) {
    struct Case {
        double d;
        std::optional<std::uint32_t> bits;
    };
    // Range ends stand beside the first whole numbers outside them: 4294967295 converts and
    // 4294967296 does not, -2147483648 converts and -2147483649 does not.
    const Case cases[] = {
        {0, 0u},
        {5, 5u},
        {4294967295.0, 0xFFFFFFFFu},
        {2147483648.0, k_c},
        {-1, 0xFFFFFFFFu},
        {-2147483648.0, k_c},
        {4294967296.0, std::nullopt},
        {-2147483649.0, std::nullopt},
        {1.5, std::nullopt},
        {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(to_bits(c.d), c.bits) << c.d;
}

}  // namespace
}  // namespace zq

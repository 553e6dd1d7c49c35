#pragma once
// Bit operations on 32-bit flag sets (vis flags and bans, node flags, terrain
// bits), and the checked reading of a flag set that data gives as a number.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>

namespace zq {

/// Bitwise AND of all arguments.
template <std::same_as<std::uint32_t>... Rest>
constexpr std::uint32_t band(std::uint32_t a, Rest... rest) {
    return (a & ... & rest);
}
/// Bitwise OR of all arguments.
template <std::same_as<std::uint32_t>... Rest>
constexpr std::uint32_t bor(std::uint32_t a, Rest... rest) {
    return (a | ... | rest);
}
/// Bitwise exclusive OR of all arguments.
template <std::same_as<std::uint32_t>... Rest>
constexpr std::uint32_t bxor(std::uint32_t a, Rest... rest) {
    return (a ^ ... ^ rest);
}
/// Bitwise complement.
constexpr std::uint32_t bnot(std::uint32_t a) { return ~a; }

/// a shifted left by n bits; 0 for n of 32 or more (no undefined shift).
constexpr std::uint32_t lshift(std::uint32_t a, unsigned n) { return n < 32 ? a << n : 0u; }
/// a shifted right by n bits, zeros coming in; 0 for n of 32 or more.
constexpr std::uint32_t rshift(std::uint32_t a, unsigned n) { return n < 32 ? a >> n : 0u; }

/// True when the two sets share at least one bit.
constexpr bool has_any(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) != 0; }
/// True when every bit of mask is in flags (always for an empty mask).
constexpr bool has_all(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) == mask; }

/// The flag set held by a number: a whole number in [0, 2^32), or in
/// [-2^31, 0) read as 32-bit two's complement (so -1 is every bit). Nothing
/// for fractions, NaN, infinities and numbers out of range.
inline std::optional<std::uint32_t> to_bits(double d) {
    if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
    if (d >= 0 && d <= 4294967295.0) return static_cast<std::uint32_t>(d);
    if (d < 0 && d >= -2147483648.0) return static_cast<std::uint32_t>(static_cast<std::int64_t>(d) + 4294967296LL);
    return std::nullopt;
}

}  // namespace zq

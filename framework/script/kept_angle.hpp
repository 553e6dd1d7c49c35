#pragma once
// An angle kept by the bits of its vector: facing asks the same few
// directions again and again (the segments of a lane, a unit facing a still
// target), and atan2 answers the same again.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "framework/core/vec2.hpp"

namespace zq {

/// angle(d), to the bit.
[[gnu::noinline]] inline double kept_angle(Vec2 d) {
    struct Kept {
        std::uint64_t dx = 0, dy = 0;
        double radians = 0;  // an untouched slot: the zero vector's own angle
    };
    constexpr int k_bits = 10;
    thread_local std::array<Kept, std::size_t{1} << k_bits> kept;
    const auto dx = std::bit_cast<std::uint64_t>(d.x);
    const auto dy = std::bit_cast<std::uint64_t>(d.y);
    Kept& k = kept[(dx * 0x9E3779B97F4A7C15ull ^ dy * 0xC2B2AE3D27D4EB4Full) >> (64 - k_bits)];
    if (k.dx != dx || k.dy != dy) k = Kept{dx, dy, angle(d)};
    return k.radians;
}

}  // namespace zq

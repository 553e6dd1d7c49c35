#pragma once
// The one source of randomness of the game, passed to whoever draws. A fixed
// seed gives the same draws on every machine and compiler: the generator and
// every derivation from it are our own, never the standard distributions,
// whose output differs between standard libraries.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// Thrown when a scripted source has no draw left.
class RandomError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Uniform random draws from a seeded generator or from a scripted list.
/// Move-only, so that two holders never replay one sequence by accident.
class Random {
public:
    /// A generator seeded from the operating system.
    Random();
    /// A generator that always gives the same sequence for `seed`.
    static Random from_seed(std::uint64_t seed);
    /// A source that answers real() with `reals` in turn and throws RandomError
    /// when they run out; whole numbers are derived from the next real.
    /// Throws std::invalid_argument for a real outside [0, 1).
    static Random scripted(std::vector<double> reals);
    /// A fresh seed from the operating system, to log and replay a run.
    static std::uint64_t os_seed();

    Random(Random&&) noexcept = default;
    Random& operator=(Random&&) noexcept = default;
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    /// A real in [0, 1), from 53 random bits.
    double real();
    /// A whole number in [lo, hi], both included, without bias. The scripted
    /// source gives floor(lo + real * (hi - lo + 1)). Throws
    /// std::invalid_argument when lo > hi.
    std::int64_t integer(std::int64_t lo, std::int64_t hi);

    /// Puts the array part of `t` in a random order; the keyed part stays.
    void shuffle(Table& t);
    /// Puts `v` in a random order (Fisher-Yates, one draw per position).
    template <typename T>
    void shuffle(std::vector<T>& v) {
        for (std::size_t i = v.size(); i > 1; --i) {
            const std::size_t j = index_below(i);
            std::swap(v[i - 1], v[j]);
        }
    }

    /// An entry of the array part of `list` with equal odds; nil when empty.
    Value pick(const Table& list);
    /// An element of `list` with equal odds. Throws std::out_of_range when empty.
    template <typename T>
    const T& pick(const std::vector<T>& list) {
        if (list.empty()) throw std::out_of_range("pick from an empty list");
        return list[index_below(list.size())];
    }

private:
    explicit Random(std::uint64_t seed);
    explicit Random(std::vector<double> reals);

    std::uint64_t next_bits();
    double next_scripted();
    // A position in [0, n), n > 0.
    std::size_t index_below(std::size_t n);

    std::array<std::uint64_t, 4> m_state{};
    bool m_scripted = false;
    std::vector<double> m_script;
    std::size_t m_next = 0;
};

}  // namespace zq

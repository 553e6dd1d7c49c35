/*
 * Produces random numbers from one of two sources fixed at construction: a seeded generator or a
 * scripted list of reals. real() and integer() are where the two part, and shuffling and picking
 * reach them through index_below, so they work alike with both. Each draw advances the source, so
 * the order of calls decides what a caller gets.
 */
#include "framework/core/random.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace zq {

namespace {

// splitmix64: spreads one seed over the generator's four state words.
std::uint64_t splitmix64(std::uint64_t& x) {
    // Advances the caller's x, so four calls on one seed give four different words. The
    // generator's state is therefore never all zero, where it would stay stuck.
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// k must lie in 1 to 63, as a shift by 64 is undefined; the calls here use 7 and 45.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Random::Random() : Random(os_seed()) {}

Random::Random(std::uint64_t seed) {
    for (auto& word : m_state) word = splitmix64(seed);
}

Random::Random(std::vector<double> reals) : m_scripted(true), m_script(std::move(reals)) {
    for (std::size_t i = 0; i < m_script.size(); ++i) {
        const double r = m_script[i];
        // Negated so that NaN, for which both comparisons are false, is refused too.
        if (!(r >= 0 && r < 1)) {
            throw std::invalid_argument("scripted random draw " + std::to_string(i + 1) + " is " +
                                        std::to_string(r) + ", outside [0, 1)");
        }
    }
}

Random Random::from_seed(std::uint64_t seed) { return Random(seed); }

Random Random::scripted(std::vector<double> reals) { return Random(std::move(reals)); }

std::uint64_t Random::os_seed() {
    std::random_device device;
    const auto high = static_cast<std::uint64_t>(device());
    const auto low = static_cast<std::uint64_t>(device());
    return (high << 32) ^ low;
}

// xoshiro256**
std::uint64_t Random::next_bits() {
    const std::uint64_t result = rotl(m_state[1] * 5, 7) * 9;
    // Taken before the lines below change word 1; the order of these updates defines the sequence.
    const std::uint64_t t = m_state[1] << 17;
    m_state[2] ^= m_state[0];
    m_state[3] ^= m_state[1];
    m_state[1] ^= m_state[2];
    m_state[0] ^= m_state[3];
    m_state[2] ^= t;
    m_state[3] = rotl(m_state[3], 45);
    return result;
}

double Random::next_scripted() {
    if (m_next >= m_script.size()) {
        throw RandomError("scripted random source ran out after " + std::to_string(m_script.size()) + " draws");
    }
    return m_script[m_next++];
}

double Random::real() {
    if (m_scripted) return next_scripted();
    // The top 53 bits fit a double exactly, and the largest result is 1 - 2^-53, so 1 is never
    // reached.
    return static_cast<double>(next_bits() >> 11) * 0x1.0p-53;
}

std::int64_t Random::integer(std::int64_t lo, std::int64_t hi) {
    if (lo > hi) {
        throw std::invalid_argument("random whole number in an empty range [" + std::to_string(lo) + ", " +
                                    std::to_string(hi) + "]");
    }
    // Unsigned arithmetic: the span of [INT64_MIN, INT64_MAX] does not fit in a signed number.
    const std::uint64_t span = static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo);
    std::uint64_t offset = 0;
    if (m_scripted) {
        const double count = static_cast<double>(span) + 1;
        // One draw per number: 0.5 over [1, 10] gives floor(0.5 * 10) = 5, and adding lo makes 6.
        const double scaled = std::floor(next_scripted() * count);
        // A draw just below 1 can round the product up to count.
        offset = scaled >= count ? span : std::min(static_cast<std::uint64_t>(scaled), span);
    } else if (span == UINT64_MAX) {
        // Here span + 1 would wrap to 0 and the remainder below would divide by zero; any 64 bits
        // are a valid offset.
        offset = next_bits();
    } else {
        // Rejecting the lowest 2^64 mod n values leaves a multiple of n
        // outcomes, so every remainder is equally likely.
        const std::uint64_t n = span + 1;
        // Equals 2^64 mod n without needing 2^64 itself: for n = 6 it is 4, so the values 0 to 3
        // are drawn again.
        const std::uint64_t threshold = (0 - n) % n;
        std::uint64_t x = next_bits();
        while (x < threshold) x = next_bits();
        offset = x % n;
    }
    // Adds modulo 2^64, so negative bounds work: lo = -4 with offset 1 gives -3.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset);
}

std::size_t Random::index_below(std::size_t n) {
    return static_cast<std::size_t>(integer(0, static_cast<std::int64_t>(n) - 1));
}

void Random::shuffle(Table& t) {
    std::vector<Value> items = t.array();
    shuffle(items);
    for (std::size_t i = 0; i < items.size(); ++i) t.set(Key(i + 1), std::move(items[i]));
}

Value Random::pick(const Table& list) {
    // Tested first because index_below(0) would ask for the empty range [0, -1] and throw. No draw
    // is used.
    if (list.length() == 0) return {};
    return list.at(index_below(list.length()) + 1);
}

}  // namespace zq

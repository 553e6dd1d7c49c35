/*
 * Turns draws from the store's generator into scaled reals, signs and weighted indices, with every
 * draw reached through store_random.
 */
#include "framework/script/random_values.hpp"

#include <stdexcept>

namespace zq {

Random& store_random(Store& store) {
    if (!store.services.random) throw std::logic_error("store has no random generator");
    return *store.services.random;
}

double frandom(Store& store, double from, double to) {
    return store_random(store).real() * (to - from) + from;
}

double random_sign(Store& store) {
    return store_random(store).real() < 0.5 ? -1.0 : 1.0;
}

std::size_t random_table_idx(Store& store, std::span<const double> weights) {
    if (weights.empty()) throw std::invalid_argument("random_table_idx of an empty list");
    const double r = store_random(store).real();
    double before = 0;
    // Weights {0.2, 0.3} and r = 0.4: 0.4 exceeds 0.2, then 0.4 <= 0.5 returns 2.
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (r <= weights[i] + before) return i + 1;
        before += weights[i];
    }
    return weights.size();
}

}  // namespace zq

/*
 * Reads numbers out of loosely typed settings, checking the type at each level before going
 * deeper.
 */
#include "framework/sim/services.hpp"

#include <cmath>

namespace zq {

std::optional<double> settings_entry(const TablePtr& settings, std::string_view key, double index) {
    if (!settings) return std::nullopt;
    const Value& list = settings->get(key);
    // A fractional index such as 1.5 differs from its floor, 1, and yields none rather than a
    // neighbouring entry.
    if (!list.is_table() || std::floor(index) != index) return std::nullopt;
    const Value& entry = list.as_table()->get(Key(index));
    if (!entry.is_number()) return std::nullopt;
    return entry.as_number();
}

double settings_factor(const TablePtr& settings, std::string_view key, double index, double fallback) {
    return settings_entry(settings, key, index).value_or(fallback);
}

}  // namespace zq

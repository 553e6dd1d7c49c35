#pragma once
// Helpers over tables used as lists and maps, and over std::vector where
// typed code keeps its lists. Values are found by identity (`same`): a table
// is found only as that very table, numbers and strings by value.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

/// A new list of the values of `t` for which pred(key, value) holds, in the
/// table's visiting order (array part, then keyed part).
template <typename Pred>
TablePtr filter_list(const Table& t, Pred&& pred) {
    TablePtr out = Table::make();
    t.for_each([&](const Key& k, const Value& v) {
        if (pred(k, v)) out->push(v);
    });
    return out;
}

/// The first key (in visiting order) whose value is `v`; nothing when absent.
std::optional<Key> key_of(const Table& t, const Value& v);

/// True when some entry of `t` holds `v`.
bool contains(const Table& t, const Value& v);

/// Removes the first entry holding `v`: from the array part with the later
/// entries shifting down, or from the keyed part. False when absent.
bool remove_value(Table& t, const Value& v);

/// Entry `index` (1-based) of a per-level list, the index held within
/// 1..length: a level past the end reads the last entry, 0 the first. Nil for
/// an empty list.
const Value& safe_index(const Table& list, std::size_t index);

/// Entry `index` (1-based) of a per-level list, the index held within
/// 1..size. Throws std::out_of_range for an empty list.
template <typename T>
const T& safe_index(const std::vector<T>& list, std::size_t index) {
    if (list.empty()) throw std::out_of_range("safe_index: empty per-level list");
    return list[std::clamp<std::size_t>(index, 1, list.size()) - 1];
}

/// True when `list` holds a value equal to `v`.
template <typename T>
bool contains(const std::vector<T>& list, const T& v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

/// Removes the first element equal to `v`, keeping the order of the rest.
/// False when absent.
template <typename T>
bool remove_value(std::vector<T>& list, const T& v) {
    const auto it = std::find(list.begin(), list.end(), v);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

/// 1-based position of the first element equal to `v`; nothing when absent.
template <typename T>
std::optional<std::size_t> index_of(const std::vector<T>& list, const T& v) {
    const auto it = std::find(list.begin(), list.end(), v);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin()) + 1;
}

}  // namespace zq

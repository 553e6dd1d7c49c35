/*
 * Finds and removes table values by scanning the array part first and then the keyed part with
 * same(), stopping at the first match.
 */
#include "framework/core/list.hpp"

namespace zq {

std::optional<Key> key_of(const Table& t, const Value& v) {
    const auto& array = t.array();
    for (std::size_t i = 0; i < array.size(); ++i) {
        // Array positions count from 0, keys from 1.
        if (same(array[i], v)) return Key(i + 1);
    }
    for (const auto& [k, value] : t.keyed()) {
        if (same(value, v)) return k;
    }
    return std::nullopt;
}

bool contains(const Table& t, const Value& v) { return key_of(t, v).has_value(); }

bool remove_value(Table& t, const Value& v) {
    const auto& array = t.array();
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (same(array[i], v)) {
            t.remove_at(i + 1);
            return true;
        }
    }
    for (const auto& [k, value] : t.keyed()) {
        if (same(value, v)) {
            const Key found = k;  // set() erases the entry the loop refers to
            t.set(found, Value());
            return true;
        }
    }
    return false;
}

// With three entries, index 0 reads entry 1 and index 100 reads entry 3. The inner max keeps the
// upper bound at 1 or more, since clamp needs low <= high.
const Value& safe_index(const Table& list, std::size_t index) {
    // at() gives nil for an empty list, whatever the index.
    return list.at(std::clamp<std::size_t>(index, 1, std::max<std::size_t>(list.length(), 1)));
}

}  // namespace zq

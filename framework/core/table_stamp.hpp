#pragma once
// A memo's proof that a table it read is unchanged, without reading it again.

#include <cstdint>

#include "framework/core/value.hpp"

namespace zq {

/// A table as it was: while its address and revision still match, no entry
/// of it was written since (see TableRevision). None stamps no table.
struct TableStamp {
    const Table* table = nullptr;
    std::uint64_t revision = 0;

    static TableStamp of(const Table* t) { return t ? TableStamp{t, t->revision()} : TableStamp{}; }
    static TableStamp of(const Value& v) { return of(v.table_probe()); }
    /// The table `v` holds, or nullptr, without reading the table.
    static const Table* table_of(const Value& v) { return v.table_probe(); }
    /// Whether `t` is the table stamped, unchanged; never for none.
    bool holds(const Table* t) const { return t && t == table && t->revision() == revision; }
    bool holds(const Value& v) const { return holds(v.table_probe()); }
    /// Whether the stamped table, alive because what holds it is unchanged,
    /// is unchanged itself; true for none.
    bool still() const { return !table || table->revision() == revision; }
    friend bool operator==(const TableStamp&, const TableStamp&) = default;
};

}  // namespace zq

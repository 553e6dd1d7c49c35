#pragma once
// A point kept as an {x, y} record in a table: searches and shots write one
// per enemy or shot each tick, and a new record costs more than the write.

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

/// Writes `p` into the {x, y} record `v` holds when nothing but `v` holds
/// it, so no one else can see the change; false when `v` holds no such
/// record or it is shared: the caller then puts a new one in its place (a
/// two-entry table of other keys may have been written, but nothing else
/// holds it). Written first and counted after: cheaper than asking for both keys.
inline bool rewrite_point(const Value& v, Vec2 p) {
    static const Key x{"x"};
    static const Key y{"y"};
    if (!v.is_table() || v.as_table().use_count() != 1) return false;
    Table& t = *v.as_table();
    if (t.size() != 2) return false;
    t.set(x, p.x);
    t.set(y, p.y);
    return t.size() == 2;
}

/// Writes the point record {x, y} at `k` of `fields`: in place where
/// `rewrite_point` may, else a new record. `fields` takes a write either way,
/// so its revision moves as a new record's would.
inline void write_point(Table& fields, const Key& k, Vec2 p) {
    const Value& old = fields.get(k);
    fields.set(k, rewrite_point(old, p) ? Value(old) : Value(Table::make_record({{"x", p.x}, {"y", p.y}})));
}

}  // namespace zq

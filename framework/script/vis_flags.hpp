#pragma once
// Flag bits and the ban stack of a `vis` record. Several effects (a rally's
// invulnerability, a teleport, a stun...) may change one unit's bans at once
// and end in any order; each pushes a row and later pops its own, and the
// bans in force are always the base value changed by the rows still there,
// in push order.
//
// The stack lives in the record itself (free fields `_bans_stack`, a list of
// rows {op = name, value = bits}, and `_bans_stack_value`, their fold), so a
// copied entity copies it. `vis.bans` always holds the bans in force, which is
// what every search reads. Its type lets no code assign it: writes go through
// `set_bans` (or BanStack::write); data, property paths and reflection reach
// the same write (`write_vis_bans`), so each of them wins over the rows even
// when it equals the fold.
//
// Seen marks (`mark_seen`, `is_seen`) are the seen tracker's and come with
// this header.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// `value` with the bits of `flag` set.
constexpr std::uint32_t flag_set(std::uint32_t value, std::uint32_t flag) {
    return value | flag;
}
/// `value` with the bits of `flag` cleared.
constexpr std::uint32_t flag_clear(std::uint32_t value, std::uint32_t flag) {
    return value & ~flag;
}
/// True when `value` and `flag` share a bit.
constexpr bool flag_has(std::uint32_t value, std::uint32_t flag) {
    return (value & flag) != 0;
}

/// How a ban row changes the fold of the rows before it.
enum class BanOp : std::uint8_t {
    set,   ///< the row's value replaces the fold
    bor,   ///< union
    band,  ///< intersection
    bxor,  ///< exclusive or
};

/// The row operation called `name` ("set", "bor", "band", "bxor"); none for any other name.
std::optional<BanOp> ban_op_from_name(std::string_view name);
/// The name of a row operation, as rows store it.
std::string_view ban_op_name(BanOp op);

/// One row of a ban stack.
struct BanRow {
    BanOp op = BanOp::bor;
    std::uint32_t value = 0;
    friend bool operator==(const BanRow&, const BanRow&) = default;
};

/// Names one pushed row, even among rows of equal content; the pusher keeps
/// it to pop exactly its own row. An empty handle names nothing.
class BanHandle {
public:
    BanHandle() = default;
    /// The row it names; an empty handle reads as a default row.
    BanRow row() const;
    explicit operator bool() const { return m_row != nullptr; }
    /// Identity: equal when both name the same row.
    friend bool operator==(const BanHandle& a, const BanHandle& b) { return a.m_row == b.m_row; }

private:
    friend class BanStack;
    explicit BanHandle(TablePtr row) : m_row(std::move(row)) {}
    TablePtr m_row;
};

/// What a pop did.
enum class BanPop : std::uint8_t {
    popped,     ///< the row left the stack
    no_stack,   ///< the record's bans are plain: nothing to pop
    base_only,  ///< the stack holds only its base row
    not_found,  ///< no such row (popped already, or dropped by a write)
};

/// The fold of a stack: from 0, each row in order; the base row ("set") comes first.
std::uint32_t calc_vis_stack(std::span<const BanRow> stack);

/// The ban stack of one `vis` record: a view that reads and writes the
/// record, so several views of one record agree. The record must outlive it.
class BanStack {
public:
    explicit BanStack(Vis& vis) : m_vis(vis) {}

    /// Whether pushed rows are in force.
    bool stacked() const;
    /// The bans in force.
    std::uint32_t bans() const { return m_vis.bans; }
    /// The base row and the pushed rows in push order; empty while plain.
    /// Rows whose operation is not one of BanOp (written by data) are left out,
    /// as the fold passes over them.
    std::vector<BanRow> rows() const;

    /// Appends a row; the first push makes the base row ("set", current bans).
    BanHandle push(BanRow row);
    /// Removes the row the handle names, wherever it stands. When only the
    /// base row is left, its value becomes the plain bans and the stack goes.
    BanPop pop(const BanHandle& handle);
    /// Removes the latest pushed row equal to `row` (never the base row), for
    /// a pusher that kept the row's content rather than its handle.
    BanPop pop(BanRow row);
    /// A direct write: drops every pushed row and stores `bans` plainly;
    /// later pops of their handles do nothing.
    void write(std::uint32_t bans);

private:
    // Drops a stack whose stored fold data changed behind it.
    void settle();
    // Stores the fold of the rows as the bans in force.
    void refold(const Table& stack);
    BanPop remove_at(Table& stack, std::size_t index);

    Vis& m_vis;
};

/// Pushes (value, op) onto the record's bans; `op` is "set", "bor", "band"
/// or "bxor". Any other operation changes nothing and returns none; with the
/// developer switch `debug` on it throws std::logic_error instead, so the
/// routine that did it stops.
std::optional<BanHandle> push_bans(Store& store, Vis& vis, std::uint32_t value, std::string_view op = "bor");

/// Pops a row pushed by push_bans. With the developer switch `debug` on, a
/// pop from plain bans is logged under "utils" and a pop from a stack
/// holding only its base row throws std::logic_error.
void pop_bans(Store& store, Vis& vis, const BanHandle& handle);

/// Writes the record's bans directly; a stack in force is dropped.
void set_bans(Vis& vis, std::uint32_t bans);

}  // namespace zq

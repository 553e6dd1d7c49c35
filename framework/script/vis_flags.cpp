/*
 * Works out a record's bans by folding its stored rows in order, and undoes one row by removing it
 * and folding the rest again. Push and pop both settle first, so rows that no longer agree with
 * the bans are gone before the table is edited. The state sits in the record's bans and two free
 * fields, which must change together. The free functions at the end parse operation names and, in
 * debug, report misuse.
 */
#include "framework/script/vis_flags.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "framework/core/bits.hpp"
#include "framework/core/format.hpp"
#include "framework/core/log.hpp"
#include "framework/core/reflect.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "utils";
constexpr std::string_view k_stack = VIS_BANS_STACK;
constexpr std::string_view k_value = VIS_BANS_STACK_VALUE;

constexpr std::array<std::pair<BanOp, std::string_view>, 4> k_op_names{{
    {BanOp::set, "set"},
    {BanOp::bor, "bor"},
    {BanOp::band, "band"},
    {BanOp::bxor, "bxor"},
}};

// A fold of 6 under bxor 3 gives 5, and under set 3 gives 3. A value outside the four operations
// leaves the fold alone.
std::uint32_t apply(BanOp op, std::uint32_t fold, std::uint32_t value) {
    switch (op) {
        case BanOp::set:
            return value;
        case BanOp::bor:
            return bor(fold, value);
        case BanOp::band:
            return band(fold, value);
        case BanOp::bxor:
            return bxor(fold, value);
    }
    return fold;
}

// A stored row; none for a row data filled with something else.
std::optional<BanRow> read_row(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const std::optional<BanOp> op = ban_op_from_name(t->get("op").string_or(""));
    const double* value = t->get("value").if_number();
    const std::optional<std::uint32_t> bits = value ? to_bits(*value) : std::nullopt;
    // A row counts only when both its operation and its bits can be read; a half-readable row is
    // passed over whole.
    if (!op || !bits) return std::nullopt;
    return BanRow{*op, *bits};
}

TablePtr make_row(BanRow row) {
    // A double holds every 32-bit value exactly, so the bits read back as they were stored.
    return Table::make_record({{"op", ban_op_name(row.op)}, {"value", static_cast<double>(row.value)}});
}

Table* stack_of(const Vis& vis) {
    return vis.extra.get(k_stack).if_table();
}

std::uint32_t fold_table(const Table& stack) {
    std::uint32_t fold = 0;
    for (const Value& v : stack.array()) {
        if (const std::optional<BanRow> row = read_row(v)) fold = apply(row->op, fold, row->value);
    }
    return fold;
}

void drop_stack(Vis& vis) {
    vis.extra.set(k_stack, Value());
    vis.extra.set(k_value, Value());
}

// The fold last written, as stored: a mismatch with `bans` means a direct write.
std::optional<std::uint32_t> stored_fold(const Vis& vis) {
    const double* v = vis.extra.get(k_value).if_number();
    return v ? to_bits(*v) : std::nullopt;
}


std::string describe(const Vis& vis) {
    const Value table(record_to_table(schema_of<Vis>(), &vis));
    return format("%s", table);
}

}  // namespace

std::optional<BanOp> ban_op_from_name(std::string_view name) {
    for (const auto& [op, n] : k_op_names) {
        if (n == name) return op;
    }
    return std::nullopt;
}

std::string_view ban_op_name(BanOp op) {
    for (const auto& [o, n] : k_op_names) {
        if (o == op) return n;
    }
    return "bor";
}

BanRow BanHandle::row() const {
    return m_row ? read_row(Value(m_row)).value_or(BanRow{}) : BanRow{};
}

std::uint32_t calc_vis_stack(std::span<const BanRow> stack) {
    std::uint32_t fold = 0;
    for (const BanRow& row : stack) fold = apply(row.op, fold, row.value);
    return fold;
}

bool BanStack::stacked() const {
    // An absent stored fold is an empty optional, which equals no value, so rows without one are
    // not in force. Nothing is dropped here; that waits for settle().
    return stack_of(m_vis) && stored_fold(m_vis) == m_vis.bans;
}

std::vector<BanRow> BanStack::rows() const {
    std::vector<BanRow> out;
    if (!stacked()) return out;
    for (const Value& v : stack_of(m_vis)->array()) {
        if (const std::optional<BanRow> row = read_row(v)) out.push_back(*row);
    }
    return out;
}

void BanStack::refold(const Table& stack) {
    // Sets the inner value directly, because write_vis_bans would drop the very stack being
    // folded. The copy is then taken from `bans`, so the two agree at the next settle().
    m_vis.bans.m_v = fold_table(stack);
    m_vis.extra.set(k_value, static_cast<double>(m_vis.bans));
}

void BanStack::settle() {
    // With a stored fold of 5 and bans of 2, the rows go and 2 stays. A write equal to the fold
    // cannot be noticed here.
    if (stack_of(m_vis) && stored_fold(m_vis) != m_vis.bans) drop_stack(m_vis);
}

BanHandle BanStack::push(BanRow row) {
    settle();
    Table* stack = stack_of(m_vis);
    if (!stack) {
        // The base row must capture the bans before refold() overwrites them: bans of 4 and a
        // pushed bor 1 give rows set 4, bor 1 and a fold of 5.
        TablePtr fresh = Table::make({Value(make_row({BanOp::set, m_vis.bans}))});
        stack = fresh.get();
        m_vis.extra.set(k_stack, std::move(fresh));
    }
    TablePtr handle = make_row(row);
    // Stack and handle share this one table, which lets pop() find the row by identity.
    stack->push(handle);
    refold(*stack);
    return BanHandle(std::move(handle));
}

BanPop BanStack::remove_at(Table& stack, std::size_t index) {
    stack.remove_at(index);
    if (stack.length() <= 1) {
        // Indexes start at 1 and both callers pass 2 or more, so the survivor is the base row. Its
        // value is read before drop_stack() lets go of the table.
        const std::optional<BanRow> base = stack.length() == 1 ? read_row(stack.at(1)) : std::nullopt;
        m_vis.bans.m_v = base ? base->value : 0;
        drop_stack(m_vis);
    } else {
        refold(stack);
    }
    return BanPop::popped;
}

BanPop BanStack::pop(const BanHandle& handle) {
    settle();
    Table* stack = stack_of(m_vis);
    if (!stack) return BanPop::no_stack;
    if (stack->length() <= 1) return BanPop::base_only;
    // The base row is never a pusher's handle, so the search starts after it.
    for (std::size_t i = 2; i <= stack->length(); ++i) {
        if (handle && same(stack->at(i), Value(handle.m_row))) return remove_at(*stack, i);
    }
    return BanPop::not_found;
}

BanPop BanStack::pop(BanRow row) {
    settle();
    Table* stack = stack_of(m_vis);
    if (!stack) return BanPop::no_stack;
    if (stack->length() <= 1) return BanPop::base_only;
    for (std::size_t i = stack->length(); i >= 2; --i) {
        // Going from the top down meets the latest of several equal rows first; an unreadable row
        // equals none.
        if (read_row(stack->at(i)) == row) return remove_at(*stack, i);
    }
    return BanPop::not_found;
}

void BanStack::write(std::uint32_t bans) {
    write_vis_bans(m_vis, bans);
}

std::optional<BanHandle> push_bans(Store& store, Vis& vis, std::uint32_t value, std::string_view op) {
    // Parsed before a BanStack is made, so a refused operation does not even settle the record.
    const std::optional<BanOp> parsed = ban_op_from_name(op);
    if (!parsed) {
        if (store.services.dev.debug) {
            throw std::logic_error(format("error in push_ban: invalid bit op %s for vis table %s", op, describe(vis)));
        }
        return std::nullopt;
    }
    return BanStack(vis).push({*parsed, value});
}

void pop_bans(Store& store, Vis& vis, const BanHandle& handle) {
    // The pop runs whatever the debug switch says; only the reporting depends on it. A not_found
    // result is passed over even in debug.
    const BanPop result = BanStack(vis).pop(handle);
    if (!store.services.dev.debug) return;
    if (result == BanPop::no_stack && store.services.logs) {
        Logger(*store.services.logs, std::string(k_logger))
            .error("error in pop_ban: nil _bans_stack for vis table %s", describe(vis));
    }
    if (result == BanPop::base_only) {
        throw std::logic_error(format("error in pop_ban: popping with stack size <= 1 for vis %s", describe(vis)));
    }
}

void set_bans(Vis& vis, std::uint32_t bans) {
    BanStack(vis).write(bans);
}

}  // namespace zq

#pragma once
// A routine that answers power purchases asks every tick whether any power
// record of its entity is marked `changed`, and nearly every tick none is:
// the watch answers that without reading a record. Towers, barracks and
// their soldiers each keep one in their routine.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "framework/core/value.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

/// What any_power_changed saw the last time it found nothing bought: the
/// powers table it walked and counted_table_writes before the walk. The walk
/// makes the table and each record in it count their writes, so while the
/// table is the one kept and no counted write came since, none of them was
/// written or ended, and no `changed` needs reading. Each routine keeps its own.
struct PowerWatch {
    const Table* powers = nullptr;  // null while unknown or a mark was found
    std::uint64_t writes = 0;
};

namespace power_watch_detail {

// Whether any record of the powers is marked; with `count`, each record and
// the table count their writes from now on.
inline bool marked_record(const Table& powers, bool count) {
    bool found = false;
    const auto visit = [&](const Value& v) {
        Table* p = v.if_table();
        if (!p) return;
        if (count) p->count_writes();
        found = found || p->get("changed").truthy();
    };
    for (const Value& v : powers.array()) visit(v);
    for (const auto& entry : powers.keyed()) visit(entry.second);
    return found;
}

}  // namespace power_watch_detail

/// any_power_changed's walk over the powers once the watch proved nothing.
/// Out of line: the every-tick answer keeps its registers.
[[gnu::noinline]] inline bool look_for_power_marks(const Table* powers, PowerWatch& watch) {
    // Taken first: a write between this and the walk finds the watch stale.
    const std::uint64_t writes = counted_table_writes();
    // Counting changes no entry; the table is only read here otherwise.
    const_cast<Table*>(powers)->count_writes();
    const bool found = power_watch_detail::marked_record(*powers, true);
    watch.powers = found ? nullptr : powers;
    watch.writes = writes;
    return found;
}

/// Under ZQ_LAZY_CHECK: stops the run when a record the watch proved
/// unchanged is marked.
[[gnu::noinline]] inline void check_power_watch(const Table& powers) {
    if (!power_watch_detail::marked_record(powers, false)) return;
    std::fprintf(stderr, "a power record the watch proved unchanged is marked\n");
    std::abort();
}

/// Whether any power record of the entity has `changed` set: one walk over
/// its powers, without a lookup by name, for the ticks nothing was bought;
/// none while `watch` proves the records unchanged. Inline, as most towers
/// and soldiers ask every tick and most have no powers or a proving watch.
[[gnu::always_inline]] inline bool any_power_changed(const Entity& e, PowerWatch& watch) {
    const Table* powers = e.powers ? e.powers->extra.view() : nullptr;
    if (!powers) return false;
    if (powers == watch.powers && counted_table_writes() == watch.writes) [[likely]] {
        if (k_sprite_lazy_check) [[unlikely]] check_power_watch(*powers);
        return false;
    }
    return look_for_power_marks(powers, watch);
}

}  // namespace zq

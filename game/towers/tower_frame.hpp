#pragma once
// The steps the zq1 towers share: named power records polled every
// tick (and through their waits), strict stamps, bullets fired from the
// tower, and the archer upgrades that change an arrow on its way out; the
// archer and ranger towers take their attack places, entities and searches
// from here too.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/entity.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The named power record `name` of the tower (`powers.<name>`); null when
/// it has none.
Table* named_power(const Entity& tower, std::string_view name);
/// The bought level of a named power; 0 without the record.
double named_power_level(const Entity& tower, std::string_view name);

/// A power answered by the poll: its name, level and record.
using NamedPowerFn = std::function<void(std::string_view name, double level, Table& power)>;
/// Clears `changed` on every power record that has it and calls `react`
/// for each, in the order of the names.
void poll_named_powers(const EntityPtr& tower, const NamedPowerFn& react);

/// Whether strictly more than the attack's cooldown has passed since its
/// stamp.
bool stamp_passed(const Store& store, const Attack& attack);
/// Whether `elapsed` seconds since a stamp have reached the cooldown,
/// compared without the clock's slack: the zq1 archer's and artillery's
/// readiness in the framework's shooting loops.
bool cooldown_over(double elapsed, double cooldown);
/// Makes the attack ready now: its stamp one cooldown back.
void make_ready(const Store& store, Attack& attack);

/// Writes the point record `{x, y}` at `k` of `fields`: rewritten in place
/// when nothing but `fields` holds it (no one else can see the change), else
/// a new record. `fields` takes a write either way, so its revision moves as
/// a new record's would; a record costs more than the write.
void set_point(Table& fields, const Key& k, Vec2 p);

/// Waits `seconds` from `start`, running `poll` once per tick.
Task<> polling_wait(Store& store, double start, double seconds, std::function<void()> poll);
/// Waits until sprite `sid` has finished its animation, running `poll`
/// after each tick.
Task<> polling_animation_wait(Store& store, EntityPtr e, std::size_t sid, std::function<void()> poll);

/// A bullet of template `name` at `at` with `from` there; none (logged)
/// for an unknown template or one without a bullet.
EntityPtr tower_bullet(Store& store, std::string_view name, Vec2 at);
/// The entity of `name` at `at`; none (logged) when unknown or unnamed.
EntityPtr tower_entity(Store& store, std::string_view name, Vec2 at);
/// The entity of `name` at `at`; none when unknown, logged as an error of
/// the tower kind `who`.
EntityPtr tower_entity_of(Store& store, std::string_view who, std::string_view name, Vec2 at);
/// What tower_attack_at answers for a place the list does not have.
inline const Ref<Attack> k_no_attack;

/// The attack at place `i` (from 1) of the tower's `attacks.list`; none
/// when the list is shorter. The handle in the list itself, inline, as the
/// routines ask for their skills every tick and most towers have none: a
/// copy keeps it past a change of the list.
[[gnu::always_inline]] inline const Ref<Attack>& tower_attack_at(const EntityPtr& tower, std::size_t i) {
    if (!tower->attacks || tower->attacks->list.size() < i) return k_no_attack;
    return tower->attacks->list[i - 1];
}

/// What a tower's routine found of its tower at a count of the tower-request
/// writes: unblocked and without upgrade data. Both stand while the count
/// does, so most ticks read neither the Tower record nor the handle. Lives in
/// the routine's frame, beside what its idle tick reads.
class TowerQuiet {
public:
    /// Whether the tower is blocked. Unchecked under ZQ_LAZY_CHECK: the
    /// same tick's `swappable` checks what the count proved, unless a write
    /// between the two moved it (then it reads both itself).
    [[gnu::always_inline]] bool blocked(const EntityPtr& tower) const {
        return tower_request_writes() != m_at && tower->tower->blocked;
    }
    /// Whether the tower keeps upgrade data (and so may have been swapped).
    /// Asked after the block on each tick; found unblocked and without, the
    /// tower is quiet from this count on.
    [[gnu::always_inline]] bool swappable(const EntityPtr& tower) {
        // Taken before the reads: a write after them moves it again.
        const std::uint64_t writes = tower_request_writes();
        if (writes == m_at) [[likely]] {
            if (k_sprite_lazy_check) [[unlikely]] check(*tower);
            return false;
        }
        if (tower->tower_upgrade_persistent_data) return true;
        if (!tower->tower->blocked) m_at = writes;
        return false;
    }

private:
    // Under ZQ_LAZY_CHECK: stops the run when what the count proved is false.
    [[gnu::noinline]] static void check(const Entity& tower) {
        if (!tower.tower->blocked && !tower.tower_upgrade_persistent_data) return;
        std::fprintf(stderr, "tower %lld changed with no tower-request write\n", static_cast<long long>(tower.id));
        std::abort();
    }

    // No count yet: the counter would need every value below first.
    std::uint64_t m_at = ~std::uint64_t{0};
};

/// The archer upgrades that change an arrow before it leaves: obsidian
/// heads (the least damage becomes the most on an unarmoured target) and
/// precision (a critical hit); each only when the tower asks for it.
void apply_arrow_upgrades(Store& store, Bullet& arrow, const Entity& target, bool obsidian);
/// A shot's own critical roll (`critical_chance` of the bullet): double
/// damage shown as a critical pop, and no armour when it has
/// `crit_ignores_armor`.
void roll_critical(Store& store, Bullet& b);
/// Queues the arrow; with the twin-shot upgrade a copy lands two frames
/// after it.
void queue_arrow_with_twin(Store& store, const EntityPtr& arrow);

/// The foremost enemy within `range` of the tower's range origin that
/// passes the attack's vis test and `filter`.
std::optional<ForemostEnemy> tower_foremost(const Store& store, const EntityPtr& tower, double range,
                                            std::optional<double> prediction, const Attack& a,
                                            const TargetFilter& filter = {});
/// The same within the tower's `attacks.range`.
std::optional<ForemostEnemy> tower_foremost_in_range(const Store& store, const EntityPtr& tower, const Attack& a,
                                                     std::optional<double> prediction, const TargetFilter& filter = {});

}  // namespace zq::game

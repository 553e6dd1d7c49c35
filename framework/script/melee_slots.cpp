#include "framework/script/melee_slots.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/script/ranges.hpp"

namespace zq {
namespace {

// Whether the heading, brought into (-pi, pi], lies within a quarter turn of
// +x. Inside that range and clear of the quarter turns the heading answers
// itself: sine and cosine are off by an ulp at most, far too little to cross
// the margin, so the trigonometry (about 300 instructions a blocker a tick)
// is left for the headings where it can decide.
bool faces_right(double heading) {
    constexpr double quarter = std::numbers::pi / 2;
    constexpr double margin = 1e-6;
    const double a = std::abs(heading);
    if (a <= quarter - margin) return true;
    if (a >= quarter + margin && a <= std::numbers::pi) return false;
    return std::abs(std::atan2(std::sin(heading), std::cos(heading))) < quarter;
}

}  // namespace

std::optional<MeleeSlot> melee_slot_position(const Entity& soldier, const Entity& enemy, std::optional<int> rank,
                                             bool back) {
    if (!rank) {
        if (!enemy.enemy) return std::nullopt;
        const std::vector<EntityId>& list = enemy.enemy->blockers;
        const auto it = std::find(list.begin(), list.end(), soldier.id);
        if (it == list.end()) return std::nullopt;
        rank = static_cast<int>(it - list.begin()) + 1;
    }
    // Floored, so a rank below 1 still names a slot.
    const int slot = ((*rank - 1) % 3 + 3) % 3 + 1;
    const Vec2 spread =
        soldier.soldier ? soldier.soldier->melee_slot_spread.or_default(MELEE_SLOT_SPREAD) : MELEE_SLOT_SPREAD;
    const Vec2 offset = slot == 1 ? Vec2{} : slot == 2 ? spread : Vec2{spread.x, -spread.y};
    const Vec2 own = soldier.soldier ? soldier.soldier->melee_slot_offset : Vec2{};
    const Vec2 base = enemy.enemy ? enemy.enemy->melee_slot : Enemy{}.melee_slot;

    const double heading = enemy.heading ? enemy.heading->angle : 0;
    const bool right = faces_right(heading) != back;
    const double s = right ? 1 : -1;
    return MeleeSlot{{enemy.pos->x + s * (base.x + offset.x + own.x), enemy.pos->y + base.y + offset.y + own.y}, right};
}

RallyPlace rally_formation_position(int index, const Barrack& barrack, std::optional<int> count, double angle_offset) {
    const Vec2 center{barrack.rally_pos->x, barrack.rally_pos->y};
    const int n = count.value_or(static_cast<int>(barrack.soldiers.size()));
    // A count of 0 would divide by zero: a barrack with no soldiers listed yet
    // places its first one on the point.
    if (n <= 1) return {center, center};
    const double angle = (index - 1) * 2 * std::numbers::pi / n - std::numbers::pi / 2 + angle_offset;
    return {point_on_ellipse(center, barrack.rally_radius, angle), center};
}

}  // namespace zq

#include "framework/script/movement.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/core/math.hpp"
#include "framework/core/vec2_bounds.hpp"

namespace zq {
namespace {

Vec2 position(const Entity& e) {
    return {e.pos->x, e.pos->y};
}

void place(Entity& e, Vec2 p) {
    e.pos->x = p.x;
    e.pos->y = p.y;
}

// A step's heading and move, kept by the bits of the difference and the step
// length: units of one wave walk one lane at one speed, so most steps repeat
// an earlier one bit for bit, and atan2 and sincos answer the same again. An
// untouched slot holds the zero difference's own answer. A slot a line: at
// 48 bytes half of them spanned two.
struct alignas(64) KeptTurn {
    std::uint64_t dx = 0, dy = 0, len = 0;
    double theta = 0;
    Vec2 move;
};

KeptTurn& kept_turn(std::uint64_t dx, std::uint64_t dy, std::uint64_t len) {
    constexpr int k_bits = 14;
    thread_local std::array<KeptTurn, std::size_t{1} << k_bits> turns;
    const std::uint64_t h =
        dx * 0x9E3779B97F4A7C15ull ^ dy * 0xC2B2AE3D27D4EB4Full ^ len * 0x165667B19E3779F9ull;
    return turns[h >> (64 - k_bits)];
}

}  // namespace

void set_destination(const EntityPtr& e, Vec2 pos) { set_destination(*e->motion, pos); }

void set_heading(const EntityPtr& e, Vec2 point) {
    if (!e->heading) return;
    e->heading->angle = angle(point - position(*e));
}

bool walk(const EntityPtr& e, double dt, std::optional<double> accel, bool unsnapped) {
    Motion& m = *e->motion;
    if (m.arrived) return true;

    const Vec2 from = position(*e);
    const Vec2 d = m.dest - from;

    if (accel) m.max_speed += *accel * dt;
    if (m.accel && m.speed_limit && m.max_speed < *m.speed_limit) {
        m.max_speed = clamp(m.max_speed + *m.accel * dt, 0, *m.speed_limit);
    }
    const double speed = walking_speed(m);
    const double step = speed * dt;

    if (!surely_longer(d, step)) {
        if (const double dist = length(d); dist <= step) {
            // Standing on the destination gives no direction to overshoot along.
            if (!unsnapped)
                place(*e, m.dest);
            else if (dist > 0)
                place(*e, from + polar(step, angle(d)));
            m.speed = {};
            m.arrived = true;
            return true;
        }
    }

    const auto dx = std::bit_cast<std::uint64_t>(d.x);
    const auto dy = std::bit_cast<std::uint64_t>(d.y);
    const auto len = std::bit_cast<std::uint64_t>(step);
    KeptTurn& kept = kept_turn(dx, dy, len);
    if (kept.dx != dx || kept.dy != dy || kept.len != len) {
        kept.theta = angle(d);
        kept.move = polar(step, kept.theta);
        kept.dx = dx;
        kept.dy = dy;
        kept.len = len;
    }
    const double theta = kept.theta;
    const Vec2 move = kept.move;
    if (e->heading) e->heading->angle = theta;
    place(*e, from + move);
    // A zero-length tick moves nothing; its speed must not become NaN.
    m.speed = dt > 0 ? move * (1 / dt) : Vec2{};
    m.arrived = false;
    return false;
}

void force_motion_step(const EntityPtr& e, double dt, Vec2 dest) {
    ForceMotion& fm = *e->force_motion;
    // The friction below divides by dt.
    if (!(dt > 0)) return;

    const Vec2 d = dest - position(*e);
    const double dist = length(d);

    double factor = 1;
    if (fm.ramp_radius) {
        const double r = *fm.ramp_radius;
        // A zero radius at the point itself would divide 0 by 0.
        factor = dist > r ? fm.ramp_max_factor : std::max(r > 0 ? dist / r : 0, fm.ramp_min_factor);
    }

    Vec2 pull = d * (fm.a_step * factor);
    if (fm.max_a) pull = limit(pull, *fm.max_a);
    fm.a += pull;

    fm.v += fm.a * dt;
    if (fm.max_v) fm.v = limit(fm.v, *fm.max_v);

    place(*e, position(*e) + fm.v * dt);
    fm.a = fm.v * (-fm.fr / dt);
}

}  // namespace zq

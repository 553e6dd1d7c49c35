#include "framework/script/movement.hpp"

#include <algorithm>
#include <cmath>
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

}  // namespace

void set_destination(const EntityPtr& e, Vec2 pos) {
    Motion& m = *e->motion;
    m.dest = pos;
    m.arrived = false;
}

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
    const double speed = m.max_speed_clamp ? std::min(m.max_speed, *m.max_speed_clamp) : m.max_speed;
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

    const double theta = angle(d);
    if (e->heading) e->heading->angle = theta;
    const Vec2 move = polar(step, theta);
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

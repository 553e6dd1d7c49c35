/*
 * Holds two coroutines shared by heroes: one runs pending rally moves until none is left or the
 * hero dies, the other steps a bullet towards a point with growing speed.
 */
#include "game/heroes/hero_kit.hpp"

#include <algorithm>

namespace zq::game::herokit {

Task<bool> y_rally_moves(Store& store, EntityPtr self) {
    while (rally_pending(*self)) {
        const std::optional<bool> r = co_await y_hero_new_rally(store, self);
        if (r && *r) co_return true;
    }
    co_return false;
}

Task<> y_fly_accelerated(Store& store, EntityPtr self, Vec2 to, double& speed, double accel, bool snap, bool turn) {
    Bullet& b = *self->bullet;
    const double dt = store.tick_length;
    // Tested with the last step's speed, before it grows: at 600 units a second and 1/30 second
    // ticks the flight ends within 20 units. `speed` belongs to the caller and must outlive the
    // coroutine.
    while (distance(pos_of(*self), to) > speed * dt) {
        speed = std::clamp(speed + accel * dt, b.min_speed.value_or(0), b.max_speed.value_or(1e9));
        const Vec2 d = to - pos_of(*self);
        const double len = std::max(1e-9, std::hypot(d.x, d.y));
        b.speed = d * (speed / len);
        self->pos->x += b.speed.x * dt;
        self->pos->y += b.speed.y * dt;
        if (const Ref<Sprite> s = turn ? first_sprite(*self) : Ref<Sprite>()) s->r = std::atan2(d.y, d.x);
        co_await next_tick();
    }
    if (snap) {
        self->pos->x = to.x;
        self->pos->y = to.y;
    }
}

}  // namespace zq::game::herokit

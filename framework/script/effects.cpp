/*
 * Builds entities from the registry, gives them a position and a sprite start time, and queues
 * them in some functions, while the two create functions leave queuing to the caller. Random draws
 * come from the store's generator in a fixed order: the chance of a bullet pop, then the pick from
 * the list, then the tilt. Start times are based on `store.tick_ts`. The parabola functions and
 * the click proxy list use neither the registry nor the generator.
 */
#include "framework/script/effects.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/random_values.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "script_utils";
// A pop tilts by a whole number of degrees within this.
constexpr std::int64_t k_pop_max_tilt_degrees = 21;
// Ends closer than this count as level: the arc is then symmetric.
constexpr double k_level_ends = 0.0001;
constexpr double k_opaque = 255;

// Without a log service in the store the message is dropped and the caller carries on.
void log_error(Store& store, std::string_view fmt, const auto&... args) {
    if (store.services.logs) Logger(*store.services.logs, std::string(k_logger)).error(fmt, args...);
}

// Adds a `pos` when the template brought none, so callers need not check for one.
void place(const EntityPtr& e, Vec2 at) {
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = at.x;
    e->pos->y = at.y;
}

// Lifts, tilts and starts a pop made at `at`.
void dress_pop(Store& store, const EntityPtr& pop, Vec2 at) {
    at.y += pop->extra.get("pop_y_offset").number_or(0);
    place(pop, at);
    if (pop->render && !pop->render->sprites.empty()) {
        Sprite& s = *pop->render->sprites.front();
        const std::int64_t degrees = store_random(store).integer(-k_pop_max_tilt_degrees, k_pop_max_tilt_degrees);
        s.r = deg_to_rad(static_cast<double>(degrees));
        s.ts = store.tick_ts;
    }
}

Value key(double time, double value) {
    return Value(Table::make({time, value}));
}

// A failure here ends only the routine that asked.
EntityDb& registry(Store& store) {
    if (!store.services.db) throw std::logic_error("store has no registry");
    return *store.services.db;
}

}  // namespace

EntityPtr create_pop(Store& store, Vec2 pos, std::span<const Name> names) {
    if (names.empty()) return {};
    const std::int64_t last = static_cast<std::int64_t>(names.size());
    // The draw covers 1 to the list's size, both included, hence the step back to a zero-based
    // index. The early return above keeps the range from being empty.
    const Name name = names[static_cast<std::size_t>(store_random(store).integer(1, last) - 1)];
    const EntityPtr pop = registry(store).create_entity(name.view());
    if (pop) dress_pop(store, pop, pos);
    return pop;
}

EntityPtr create_bullet_pop(Store& store, const EntityPtr& bullet) {
    const Bullet& b = *bullet->bullet;
    if (b.pop.empty()) return {};
    // The strict comparison makes a chance of 0 fail on a draw of 0, and a chance of 1 pass on
    // every draw in [0, 1).
    if (b.pop_chance && !(store_random(store).real() < *b.pop_chance)) return {};
    return create_pop(store, {bullet->pos->x, bullet->pos->y}, b.pop);
}

void show_dodge_pop(Store& store, const EntityPtr& unit) {
    if (!unit->dodge) return;
    Dodge& dodge = *unit->dodge;
    Vec2 at{unit->pos->x, unit->pos->y};
    if (unit->unit && unit->unit->pop_offset) at.y += unit->unit->pop_offset->y;
    if (const EntityPtr pop = registry(store).create_entity(dodge.pop.view())) {
        dress_pop(store, pop, at);
        queue_insert(store, pop);
    }
    // Stands outside the block above, so the dodge also ends when its pop could not be created.
    if (dodge.silent && !dodge.animation) dodge.active = false;
}

EntityPtr insert_sprite(Store& store, std::string_view name, Vec2 pos, bool flip_x, double time_offset) {
    const EntityPtr e = registry(store).create_entity(name);
    if (!e) return {};
    place(e, pos);
    if (e->render) {
        for (const Ref<Sprite>& s : e->render->sprites) {
            s->ts = store.tick_ts + time_offset;
            s->flip_x = flip_x;
        }
    }
    queue_insert(store, e);
    return e;
}

void fade_out_entity(Store& store, const EntityPtr& e, double delay, double duration, bool delete_after) {
    if (e->tween) {
        log_error(store, "entity %s already has tween. cannot be faded out", e->id);
        return;
    }
    std::vector<Ref<TweenProp>> props;
    const std::size_t sprites = e->render ? e->render->sprites.size() : 0;
    for (std::size_t i = 1; i <= sprites; ++i) {
        Ref<TweenProp> prop = Ref<TweenProp>::make();
        prop->name = Name("alpha");
        // Sprite ids count from 1, unlike the indices of the sprite list.
        prop->sprite_id = static_cast<double>(i);
        // With a delay of 1 and a duration of 2 the keys are 255 at 0, 255 at 1 and 0 at 3.
        prop->keys = {key(0, k_opaque), key(delay, k_opaque), key(delay + duration, 0)};
        props.push_back(std::move(prop));
    }
    // Takes the registered component when there is one, else a plain default; the fields that
    // define the fade are then set either way.
    Ref<Tween> tween = registry(store).clone_c<Tween>("tween");
    if (!tween) tween = Ref<Tween>::make();
    tween->props = std::move(props);
    tween->remove = true;
    tween->ts = store.tick_ts;
    e->tween = std::move(tween);
    // Called after the tween is attached, so the receiver finds it on the entity.
    if (store.tween_given) store.tween_given(e);
    if (delete_after && e->health) e->health->ignore_delete_after = true;
}

Vec2 initial_parabola_speed(Vec2 from, Vec2 to, double flight_time, double g) {
    if (!(flight_time > 0)) throw std::invalid_argument("initial_parabola_speed needs a flight time above 0");
    const double t = flight_time;
    // Solves to = from + v t + g t^2 / 2 for v on each axis; x has no acceleration.
    return {(to.x - from.x) / t, (to.y - from.y - g * t * t / 2) / t};
}

Vec2 position_in_parabola(double t, Vec2 from, Vec2 speed, double g) {
    return {from.x + speed.x * t, from.y + speed.y * t + g * t * t / 2};
}

double parabola_y(double phase, double start, double end, double peak) {
    const double low = std::min(start, end);
    const double high = std::max(start, end);
    // Keeps m >= c, without which the square root below would be taken of a negative number.
    peak = std::max(peak, high);
    const double m = peak - low;
    const double c = high - low;
    // The curve is worked out from the lower end to the higher; a falling arc runs through it
    // backwards.
    const double x = start > end ? 1 - phase : phase;
    // The curve is 0 at x = 0 and x = b, with its top m at b / 2; b is chosen so that x = 1 gives
    // c. Of the two solutions this is the smaller, between 1 and 2, which keeps the top within the
    // flight. For m = c = 10, b is 2 and the top falls on x = 1. Level ends need their own case
    // because c divides.
    const double b = c < k_level_ends ? 1 : (2 / c) * (m - std::sqrt(m * m - m * c));
    return low + (4 * m / (b * b)) * x * (b - x);
}

void ui_click_proxy_add(Store& store, const EntityPtr& proxy, EntityId destination) {
    if (!proxy->ui) {
        log_error(store, "cannot proxy. entity has no ui component: (%s)%s", proxy->id, proxy->template_name);
        return;
    }
    // Duplicates are kept: a destination added twice is listed twice.
    proxy->ui->click_proxies.push_back(destination);
}

void ui_click_proxy_remove(const EntityPtr& proxy, EntityId destination) {
    if (!proxy->ui) return;
    std::vector<EntityId>& list = proxy->ui->click_proxies;
    // Finds the first match, so one call takes out one entry of a repeated destination.
    const auto it = std::find(list.begin(), list.end(), destination);
    if (it != list.end()) list.erase(it);
}

}  // namespace zq

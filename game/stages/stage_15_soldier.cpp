// Lord Zeduravur as a soldier: he fights for the player where the wave
// sheet's waypoint events send him, and each death brings his next form at
// the same spot, walking on to the dead form's rally point. The last form's
// death is the end: rays fall on half the player's towers (their build
// spots gone with them) and on points of the stage, and the lives run out.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/death_spawns.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;

void sound(Store& store, const Entity& e, std::string_view key) {
    queue_sound(store, name_of(free_field(e, key)));
}

// Lets go of his opponent first, then hands him a fresh rally position marked as new. The rally
// centre keeps its old value, unlike in soldier_insert, which sets both.
void send_to(Store& store, const EntityPtr& soldier, Vec2 to) {
    unblock_target(store, *soldier);
    soldier->nav_rally->new_ = true;
    soldier->nav_rally->pos = Ref<Pos>::make(Pos{to.x, to.y, {}});
}

// Takes up the rally point that y_death left on the relay. Without a relay or a stored point he
// rallies where he stands. For example, a form that died with its rally at x 640 makes the next
// one start with 640 too.
bool soldier_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (!self->nav_rally) return false;
    const EntityPtr relay = s35_find(store, k_s15_relay);
    const std::optional<Vec2> kept = relay ? point_of(free_field(*relay, "nav_rally_pos")) : std::nullopt;
    const Vec2 to = kept.value_or(where(*self));
    self->nav_rally->pos = Ref<Pos>::make(Pos{to.x, to.y, {}});
    self->nav_rally->center = to;
    // Marked as a new order just for an inherited point; otherwise he is already at his rally and
    // has nowhere to walk.
    if (kept) self->nav_rally->new_ = true;
    s15_order_attacks(*self);
    return true;
}

bool accept(const EntityPtr&, Store&, MainScript&) {
    return true;
}

// Empty build spots are towers of type "holder" and don't count; a tower without a type does. One
// already queued for removal is left out.
bool is_tower(const EntityPtr& e) {
    return e->tower && !e->pending_removal && !(e->tower->type && e->tower->type->view() == "holder");
}

// Drops rays first on half the towers, then on p free points, with the same pause after each. With
// 7 towers and p = 4 the pause is (3.5 + 4) / 42, about 0.18 s, and 3 + 4 = 7 rays fall in about
// 1.25 s.
Task<> y_rays(Store& store, const EntityPtr& self) {
    std::vector<EntityPtr> towers;
    for (const auto& [id, e] : store.entities)
        if (is_tower(e)) towers.push_back(e);
    const double t = static_cast<double>(towers.size());
    const int p = stage_object_kit::irand(store, 3, 5);
    const double pause = (t / 2 + p) / 42;
    const std::string ray_t(free_field(*self, "decal_ray").string_or(""));
    const auto drop = [&](Vec2 at, const EntityPtr& tower) {
        EntityPtr ray = make_at(store, ray_t, at);
        if (!ray) return;
        // The sprites' clock is set to now so that the animation starts at its first frame.
        if (ray->render)
            for (const Ref<Sprite>& s : ray->render->sprites) s->ts = store.tick_ts;
        // The ray carries the tower's id, not a pointer; ray_update reads it back when it hits.
        // Rays on free points go without it and take no tower.
        if (tower) ray->extra.set("_tower", static_cast<double>(tower->id));
        queue_insert(store, ray);
    };
    const int hits = static_cast<int>(std::floor(t / 2));
    for (int i = 0; i < hits && !towers.empty(); ++i) {
        const std::size_t k = static_cast<std::size_t>(stage_object_kit::irand(store, 0, static_cast<int>(towers.size()) - 1));
        const EntityPtr tower = towers[k];
        // A chosen tower leaves the list, so no tower is picked twice. The pause and the number of
        // hits were worked out before and do not shrink with it.
        towers.erase(towers.begin() + static_cast<std::ptrdiff_t>(k));
        drop(tpos(tower), tower);
        co_await y_wait(store, pause);
    }
    const double ox = REF_OX;
    const std::vector<Vec2> points = generate_blue_noise_cluster(
        store, p, 3, [&](Store& s) { return random_point_in_ellipse(s, ox, ox, 250, 250); });
    for (const Vec2& at : points) {
        drop(at, {});
        co_await y_wait(store, pause);
    }
}

// Plays the death and then either hands over to the next form or ends the stage. The waits run one
// after another, so each time field counts from the step before it, not from the start of the
// animation.
Task<> y_death(Store& store, EntityPtr self) {
    // The last form is told by a 3 anywhere in its template name, so a new form's name must keep
    // to that.
    const bool last = self->template_name.view().find('3') != std::string_view::npos;
    if (last) s35_open_cinematic(store);
    stage_object_kit::set_clickable(*self, false);
    // From here on he can take no damage and holds no enemy while the long death plays.
    self->health->ignore_damage = true;
    unblock_target(store, *self);
    remove_modifiers(store, self);
    animation_start(self, Name("death"), std::nullopt, store.tick_ts, false, 1);
    co_await y_wait(store, field(*self, "death_sound_time"));
    sound(store, *self, "sound_explosion");
    co_await y_wait(store, field(*self, "death_time"));
    co_await y_wait(store, field(*self, "death_drink_time"));
    sound(store, *self, "sound_drink");
    co_await y_wait(store, field(*self, "death_time_explosion_ground"));
    if (EntityPtr d = make_at(store, free_field(*self, "explosion_ground_decal").string_or(""), where(*self))) {
        if (d->render)
            for (const Ref<Sprite>& s : d->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, d);
    }
    sound(store, *self, "sound_power_up");
    // Waits for what is left of the death animation begun above; the timed steps ran alongside it.
    co_await y_animation_wait(store, self);
    // Must come before do_death_spawns: the next form reads this point in soldier_insert.
    if (const EntityPtr relay = s35_find(store, k_s15_relay); relay && self->nav_rally->pos)
        relay->extra.set("nav_rally_pos",
                         Value(Table::make_record({{"x", self->nav_rally->pos->x}, {"y", self->nav_rally->pos->y}})));
    // The last form stays on the stage in its ending loop: it spawns no successor and is not
    // removed.
    if (last) {
        animation_start(self, Name("ending_loop"), std::nullopt, store.tick_ts, true, 1);
        co_await y_wait(store, fts(10));
        co_await y_rays(store, self);
        co_await y_wait(store, 2);
        // No lives left means defeat; the short wait before it lets the last rays be seen.
        store.lives = 0;
        co_return;
    }
    do_death_spawns(store, self);
    queue_remove(store, self);
}

Task<> soldier_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // With the flag set, the timed sounds and the wait for the entrance animation are both left
    // out and he is ready at once.
    if (!flag(*self, "skip_cutscene")) {
        if (const std::optional<Name>& prefix = self->render->sprites.front()->prefix.get();
            prefix && prefix->view().find('1') != std::string_view::npos) {
            co_await y_wait(store, field(*self, "intro_drink_time"));
            sound(store, *self, "sound_drink");
            co_await y_wait(store, field(*self, "intro_explosion_time"));
            sound(store, *self, "sound_power_up");
        }
        co_await y_animation_wait(store, self);
    }
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, false, 1);
    while (true) {
        // Looked at before each round of the fight. y_death runs once, since the script ends with
        // it.
        if (self->health->dead) {
            co_await y_death(store, self);
            co_return;
        }
        co_await y_s15_fight(store, self, false);
        co_await next_tick();
    }
}

// ---- a ray ----

Task<> ray_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The ray is on screen for `hit_time` before anything happens on the ground.
    co_await y_wait(store, field(*self, "hit_time"));
    const Vec2 at = where(*self);
    s35_spawn(store, free_field(*self, "decal_explosion_ground").string_or(""), at);
    s35_spawn(store, free_field(*self, "ray_aura").string_or(""), at);
    if (const double* id = self->extra.get("_tower").if_number()) {
        // The tower is looked up anew because it may have gone between the drop and the hit; then
        // the ray does no more than its ground effects.
        if (const EntityPtr tower = find_entity(store, static_cast<EntityId>(*id)); tower && tower->tower) {
            remove_modifiers(store, tower);
            queue_remove(store, tower);
            // The build spot goes with it, for good.
            const std::optional<std::string> spot = tower->tower->holder_id;
            for (const auto& [hid, e] : store.entities) {
                if (e == tower || !e->tower || !e->tower->type || e->tower->type->view() != "holder") continue;
                // The test on `spot` is needed: two empty optionals compare equal, so a tower
                // without a holder id would otherwise take a build spot that has none either.
                if (spot && e->tower->holder_id == spot) {
                    queue_remove(store, e);
                    break;
                }
            }
        }
    }
    co_await y_animation_wait(store, self);
    emit_signal(store, "hide-stage-hero", Value(static_cast<double>(self->id)));
    queue_remove(store, self);
}

// ---- the waypoint event ----

// A wave cell read as a number (cells arrive as text); none otherwise.
std::optional<double> number_in(const Value& v) {
    if (const double* n = v.if_number()) return *n;
    const std::string* s = v.if_string();
    if (!s || s->empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(s->c_str(), &end);
    // The whole text must be a number: "640" gives 640, while "640x" stops before its end and
    // gives none.
    if (end != s->c_str() + s->size()) return std::nullopt;
    return d;
}

// Without a soldier on the stage or with fewer than two arguments the event is dropped silently;
// arguments that are no numbers are logged.
void waypoint_on_event(const EntityPtr&, Store& store, std::string_view, std::span<const Value> args) {
    const std::vector<EntityPtr> forms = find_all_t(&store, k_s15_soldier, true);
    if (forms.empty() || args.size() < 2) return;
    const std::optional<double> x = number_in(args[0]);
    const std::optional<double> y = number_in(args[1]);
    if (!x || !y) {
        game_log(store).info("stage 15 waypoint: the event needs x and y");
        return;
    }
    // Just the first form found gets the order. Its rally is then what y_death passes on to the
    // next form.
    if (forms.front()->nav_rally) send_to(store, forms.front(), Vec2{*x, *y});
}

}  // namespace

void register_stage_15_soldier_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s15_soldier].insert = &soldier_insert;
    s[k_s15_soldier].update = &soldier_update;
    s[k_s15_soldier].remove = &accept;
    s[k_s15_ray].update = &ray_update;
}

void bind_stage_15_waypoint_event(EntityDb& db) {
    stage_08_kit::bind_event(db, k_s15_waypoints, k_s15_event_waypoint, &waypoint_on_event);
}

}  // namespace zq::game

// The elves of stage 22: archers on their perches above the roads, the
// horn-blower at the door who calls them down, the controller that tells
// them when to show and when to jump, and the walking elf an archer becomes
// on the road (or that comes in from a door in the woods). A harasser
// attacks some archers: taps save them, otherwise they are lost for good.

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_22.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::set;

// Used in two directions: as -k_never it is a shot time so far back that every cooldown has
// passed, and as an archer's _harass_ts it is a time that is set but never reached.
constexpr double k_never = std::numeric_limits<double>::infinity();

std::string text(const Entity& e, std::string_view key) {
    return std::string(free_field(e, key).string_or(""));
}

// Entities are held by shared pointers across ticks, so a handle can outlive its entity. Null,
// marked for removal and no longer in the store all count as gone.
bool gone(const Store& store, const EntityPtr& e) {
    return !e || e->pending_removal || !store.entities.contains(e->id);
}

// An unset time field reads as none.
std::optional<double> time_of(const Entity& e, std::string_view key) {
    // Infinity is still a number here, so a _harass_ts of k_never reads as set. Only a cleared or
    // non-number field reads as none.
    const Value& v = free_field(e, key);
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// Storing an empty Value makes time_of read none and a text comparison on the field fail, which is
// how a request or a timer is used up.
void clear(Entity& e, std::string_view key) {
    e.extra.set(key, Value());
}

// When b is not above a the result is a itself and no random number is drawn, so a stagger of zero
// in the data gives exact times.
double rnd(Store& store, double a, double b) {
    return b > a ? frandom(store, a, b) : a;
}

// Requires a render component with at least one sprite; there is no check, so call it only for
// templates that have one.
Sprite& sprite1(const EntityPtr& e) {
    return *e->render->sprites.front();
}

// ---- the controller ----

struct Tracked {
    EntityPtr archer;
};

// One random cooldown is drawn for the whole group and each archer adds its own stagger to it.
// With a cooldown of 10 to 14 that comes out at 12 and a stagger of 2, all of them appear between
// 12 and 14 seconds from now. An appearance already scheduled is overwritten.
void schedule_archers(Store& store, const Entity& self, const std::vector<EntityPtr>& archers) {
    const double common = store.tick_ts + rnd(store, field(self, "archer_appear_cooldown_min"),
                                              field(self, "archer_appear_cooldown_max"));
    for (const EntityPtr& a : archers)
        a->extra.set("_appear_ts", common + rnd(store, 0, field(self, "archer_appear_stagger")));
}

struct Spawn {
    Vec2 pos;
    int pi = 1;
    int spi = 1;
};

// Entries that are not tables are skipped, and missing fields fall back to the origin and to 1.
// The position in the returned list is the key that horn_blown stores in `pending`, so both
// callers must build the list from the same data.
std::vector<Spawn> spawns_of(const Entity& self) {
    std::vector<Spawn> out;
    if (const Table* list = free_field(self, "walker_spawns").if_table())
        for (const Value& v : list->array())
            if (const Table* t = v.if_table())
                out.push_back({point_of(t->get("pos")).value_or(Vec2{}), static_cast<int>(t->get("pi").number_or(1)),
                               static_cast<int>(t->get("spi").number_or(1))});
    return out;
}

void spawn_walker(Store& store, const Entity& self, const Spawn& s) {
    EntityPtr w = make_at(store, text(self, "walker_t"), s.pos);
    if (!w || !w->nav_path) {
        game_log(store).error("stage 22 elves: no walking elf %s", text(self, "walker_t"));
        return;
    }
    // The elf starts at the first node and walks forward; turn_at_end later sends it up the road
    // that follows.
    w->nav_path->pi = s.pi;
    w->nav_path->spi = s.spi;
    w->nav_path->ni = 1;
    w->nav_path->dir = 1;
    // Must be set before the elf runs its first update: walker_update reads it once to choose
    // standing idle over the landing animation that an archer's jump ends in.
    w->extra.set("_spawn_idle", true);
    queue_insert(store, w);
}

// The horn was blown: the archers on their perches jump in turn, the doors
// send their elves, and everyone comes back later.
void horn_blown(Store& store, const EntityPtr& self, std::vector<EntityPtr>& archers, const EntityPtr& trigger,
                std::map<std::size_t, double>& pending) {
    const double now = store.tick_ts;
    std::vector<EntityPtr> jumpers;
    for (const EntityPtr& a : archers)
        if (!flag(*a, "_harassing") && !flag(*a, "_defeated")) jumpers.push_back(a);
    // Shuffled so that the order of the jumps differs from one horn call to the next.
    shuffle_table(store, jumpers);
    const double delay = field(*self, "jump_delay"), interval = field(*self, "jump_interval");
    int slot = 0;
    std::optional<double> earliest;
    const auto counts = [&](double t) { earliest = earliest ? std::min(*earliest, t) : t; };
    for (const EntityPtr& a : jumpers) {
        // With a delay of 1, an interval of 0.5 and no stagger, three visible archers jump 1, 1.5
        // and 2 seconds after the horn.
        const double t = now + delay + slot * interval + rnd(store, 0, field(*self, "jump_stagger"));
        a->extra.set("_jump_ts", t);
        // Only visible archers use up a slot, so hidden ones leave no gaps in the sequence and do
        // not bring the war cry forward.
        if (flag(*a, "_visible")) {
            ++slot;
            counts(t);
        }
    }
    // The doors spread their elves over the same span as the jumps: three visible archers at an
    // interval of 0.5 give 1.5 seconds. With nobody visible the span is still one interval.
    const double window = std::max(slot, 1) * interval;
    if (free_field(*self, "walker_spawns_enabled").truthy()) {
        const std::vector<Spawn> spawns = spawns_of(*self);
        for (std::size_t i = 0; i < spawns.size(); ++i) {
            const double t = now + delay + rnd(store, 0, window);
            // Keyed by door, so a door holds at most one waiting elf; a second call before it came
            // out replaces its time.
            pending[i] = t;
            counts(t);
        }
    }
    // The war cry is timed from the first jump or door elf. If no visible archer and no door takes
    // part, there is no cry.
    if (earliest)
        queue_sound(store, name_of(free_field(*self, "sound_warcry")),
                    Value(Table::make_record({{"delay", *earliest - now + field(*self, "sound_warcry_delay")}})));
    // The next appearance counts from the horn, not from each jump. Lost archers are scheduled as
    // well; archer_update drops the request for them.
    schedule_archers(store, *self, archers);
    if (trigger) trigger->extra.set("_appear_ts", now + field(*self, "trigger_cooldown"));
}

Task<> controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> archers = find_all_t(&store, text(*self, "archer_t"));
    // Sorting by id fixes the order in which the archers receive their random times, whatever
    // order the search returned them in.
    std::sort(archers.begin(), archers.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->id < b->id; });
    // Counted once, before any archer can leave the list, so an archer removed later still counts
    // towards the number that has to be saved.
    const auto harassed = static_cast<int>(
        std::count_if(archers.begin(), archers.end(), [](const EntityPtr& a) { return field(*a, "harasser_wave") > 0; }));
    const std::vector<EntityPtr> triggers = find_all_t(&store, text(*self, "trigger_t"));
    const EntityPtr trigger = triggers.empty() ? EntityPtr() : triggers.front();
    int saved = 0;
    std::map<std::size_t, double> pending;
    const std::vector<Spawn> spawns = spawns_of(*self);
    while (store.wave_group_number < 1) co_await next_tick();
    // Nothing is scheduled before the first wave group has begun, so the perches and the door stay
    // empty until then.
    schedule_archers(store, *self, archers);
    if (trigger) {
        // The trigger keeps the controller's id rather than a pointer and looks it up again at
        // each tap.
        trigger->extra.set("controller_id", static_cast<double>(self->id));
        trigger->extra.set("_appear_ts", store.tick_ts + field(*self, "trigger_cooldown"));
    }
    while (true) {
        const double now = store.tick_ts;
        const bool hold = flag(*self, "_appear_hold");
        // Other scripts can remove archers at any time, so the list is cleaned before anything in
        // this tick touches an entry.
        std::erase_if(archers, [&](const EntityPtr& a) { return gone(store, a); });
        for (const EntityPtr& a : archers) {
            if (flag(*a, "_saved")) {
                set(*a, "_saved", false);
                // The archer raises _saved and the controller takes it down, so each win counts
                // once. Comparing for equality makes the signal go out a single time, on the win
                // that completes the count.
                if (++saved == harassed) emit_signal(store, text(*self, "signal_all_saved"));
            }
            // While the hold is on, an appearance that falls due is turned into _appear_held
            // instead of a show request. Times that are not yet due keep running. When the hold
            // ends, each held archer gets a new time from the hold delay plus its own stagger, so
            // they do not all pop up at once.
            if (hold) {
                if (const std::optional<double> t = time_of(*a, "_appear_ts"); t && *t <= now) {
                    set(*a, "_appear_held", true);
                    clear(*a, "_appear_ts");
                }
            } else if (flag(*a, "_appear_held")) {
                set(*a, "_appear_held", false);
                a->extra.set("_appear_ts", now + field(*self, "archer_appear_hold_delay") +
                                               rnd(store, 0, field(*self, "archer_appear_stagger")));
            }
            // This has to follow the hold step, which has already cleared any time that fell due
            // during a hold.
            if (const std::optional<double> t = time_of(*a, "_appear_ts"); t && *t <= now) {
                clear(*a, "_appear_ts");
                set(*a, "_want", "show");
            }
            // Tested after the appearance, so if both fall due in one tick on a visible archer the
            // jump replaces the show in _want, which holds a single request.
            if (const std::optional<double> t = time_of(*a, "_jump_ts"); t && *t <= now) {
                clear(*a, "_jump_ts");
                // If the archer is not on its perch at that moment the jump is lost, not
                // postponed, since its time has just been cleared.
                if (flag(*a, "_visible")) set(*a, "_want", "jump");
            }
        }
        if (trigger && !gone(store, trigger))
            if (const std::optional<double> t = time_of(*trigger, "_appear_ts"); t && *t <= now) {
                clear(*trigger, "_appear_ts");
                set(*trigger, "_want", "show");
            }
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second > now) {
                ++it;
                continue;
            }
            // The index was stored on an earlier tick, hence the bounds check before it is used.
            if (it->first < spawns.size()) spawn_walker(store, *self, spawns[it->first]);
            it = pending.erase(it);
        }
        // Handled last, so the times set by the horn are first looked at on the next tick, even
        // with delays of zero.
        if (flag(*self, "_tapped")) {
            set(*self, "_tapped", false);
            horn_blown(store, self, archers, trigger, pending);
        }
        co_await next_tick();
    }
}

// ---- the archer ----

double arrow_flight_time(Store& store, const Entity& self) {
    // Time for a shot to rise to fixed_height and fall back to the level it left. With a height of
    // 50 and g of -100 the launch speed is sqrt(2 * 50 * 100) = 100, so it rises for 1 second and
    // falls for 1, giving 2. A missing template or a g that is not negative gives 0, meaning no
    // lead for flight.
    const EntityPtr t = store.services.db ? store.services.db->find_template(text(self, "bullet_t")) : EntityPtr();
    if (!t || !t->bullet || t->bullet->g >= 0) return 0;
    const double h = t->bullet->extra.get("fixed_height").number_or(0);
    const double g = t->bullet->g;
    return 2 * std::sqrt(2 * h * -g) / -g;
}

// `lead` is how many seconds ahead the search should look: the time until release plus the flight.
// Returns null when nobody qualifies.
EntityPtr foremost(Store& store, const EntityPtr& self, double lead) {
    const std::optional<ForemostHead> found =
        find_foremost_head(store, store.entities, where(*self), 0, field(*self, "attack_range"), lead, F_RANGED, 0, {},
                           0, NF_RANGE);
    return found ? found->enemy : EntityPtr();
}

// Judges the side by where the target will be. An archer at x 500 turns left for a target at 520
// moving at -40 per second with a lead of 1, since 480 is below 500.
bool faces_left_of(const Entity& self, const Entity& target, double lead) {
    const double vx = target.motion ? target.motion->speed.x : 0;
    return where(target).x + vx * lead < where(self).x;
}

// Lives in archer_update's coroutine and is passed by reference to the steps it awaits. last_shot
// is also reset when the archer appears and when it wins a fight, so both the attack cooldown and
// the turn back to rest_left count from there.
struct ArcherState {
    bool rest_left = false;
    bool left = false;
    double last_shot = -k_never;
    double flight = 0;
};

void shoot_arrow(Store& store, const EntityPtr& self, const EntityPtr& target, bool left) {
    EntityPtr b = store.services.db->create_entity(text(*self, "bullet_t"));
    // Without a usable bullet the shot is skipped; the caller still plays its animation to the
    // end.
    if (!b || !b->bullet) return;
    Vec2 off = point_of(free_field(*self, "bullet_start_offset")).value_or(Vec2{});
    // The start offset is written for an archer facing right, so it is mirrored for one facing
    // left.
    if (left) off.x = -off.x;
    const Vec2 from = where(*self) + off;
    stage_08_kit::put_at(*b, from);
    b->bullet->from = from;
    b->bullet->to = where(*target) + (target->unit ? target->unit->hit_offset : Vec2{});
    b->bullet->target_id = target->id;
    b->bullet->source_id = self->id;
    b->bullet->ts = store.tick_ts;
    queue_insert(store, b);
}

Task<> y_shoot(Store& store, EntityPtr self, ArcherState& st) {
    const double shoot_time = field(*self, "shoot_time");
    EntityPtr target = foremost(store, self, shoot_time + st.flight);
    // Returns before last_shot is stamped, so an archer without a target searches again on the
    // next tick instead of waiting out a cooldown.
    if (!target) co_return;
    // Stamped at the start of the draw, so the cooldown includes the animation.
    st.last_shot = store.tick_ts;
    st.left = faces_left_of(*self, *target, shoot_time + st.flight);
    animation_start(self, Name("attack"), st.left, store.tick_ts, false, 1, true);
    co_await y_wait(store, shoot_time);
    // The target may die or vanish during the draw. The replacement is searched with the flight
    // time alone as lead, because the draw is over, and the sprite is flipped directly so the
    // running animation is not restarted. With no replacement, the animation ends without an
    // arrow.
    if (gone(store, target) || is_dead(*target)) {
        target = foremost(store, self, st.flight);
        if (target) {
            st.left = faces_left_of(*self, *target, st.flight);
            sprite1(self).flip_x = st.left;
        }
    }
    if (target) shoot_arrow(store, self, target, st.left);
    co_await y_animation_wait(store, self);
    animation_start(self, Name("idle"), st.left, store.tick_ts, true, 1);
}

// Runs inside archer_update, which does nothing else until it returns. With _visible off and
// _harassing on, the controller drops jumps that fall due and a horn call passes this archer over.
Task<> y_harasser_fight(Store& store, EntityPtr self, ArcherState& st) {
    set(*self, "_harassing", true);
    set(*self, "_visible", false);
    queue_sound(store, name_of(free_field(*self, "sound_harasser_in")));
    st.left = st.rest_left;
    animation_start(self, Name("harraser_in"), st.left, store.tick_ts, false, 1, true);
    co_await y_animation_wait(store, self);
    animation_start(self, Name("harraser_fight"), st.left, store.tick_ts, true, 1, true);
    const double fight_start = store.tick_ts;
    // Mirrors the click area around the archer's own x: a rectangle from -10 with width 30 covers
    // -10 to 20 and becomes -20 to 10. The flag keeps it from being mirrored back.
    if (self->ui && st.left && !self->extra.get("_rect_mirrored").truthy()) {
        self->ui->click_rect.pos.x = -self->ui->click_rect.pos.x - self->ui->click_rect.size.x;
        set(*self, "_rect_mirrored", true);
    }
    // Taps made before the fight are thrown away here, before the archer becomes clickable, so
    // they cannot count towards the number needed.
    stage_object_kit::clear_tap(*self);
    stage_object_kit::set_clickable(*self, true);
    const int needed = static_cast<int>(field(*self, "harasser_taps"));
    const double duration = field(*self, "harasser_fight_duration");
    // A tap counts on every tick before the fight's time is up, the last one
    // too; from then on none does.
    int taps = 0;
    while (taps < needed) {
        co_await next_tick();
        // The time check stands before the tap check, so a tap that arrives on the tick the time
        // runs out is not counted.
        if (time_reached(store.tick_ts - fight_start, duration)) break;
        // The click flag is a plain yes or no, so one tick yields at most one tap, and it has to
        // be lowered for the next one to be seen.
        if (self->ui && self->ui->clicked) {
            self->ui->clicked = false;
            ++taps;
        }
    }
    stage_object_kit::set_clickable(*self, false);
    set(*self, "_harassing", false);
    const double start = store.tick_ts;
    if (taps >= needed) {
        set(*self, "_saved", true);
        set(*self, "_visible", true);
        animation_start(self, Name("elf_win"), st.left, start, false, 1, true);
        queue_sound(store, name_of(free_field(*self, "sound_harasser_death")),
                    Value(Table::make_record({{"delay", field(*self, "sound_harasser_death_time")}})));
        co_await y_animation_wait(store, self);
        animation_start(self, Name("idle"), st.left, store.tick_ts, true, 1);
        // The cooldown starts again after the victory animation, so the archer does not shoot in
        // the same moment.
        st.last_shot = store.tick_ts;
        co_return;
    }
    set(*self, "_defeated", true);
    // _visible stays off and _defeated is never lowered here, so later show requests are dropped
    // and the archer is lost for the rest of the stage.
    animation_start(self, Name("harraser_win"), st.left, start, false, 1, true);
    queue_sound(store, name_of(free_field(*self, "sound_elf_death")),
                Value(Table::make_record({{"delay", field(*self, "sound_elf_death_time")}})));
    // The sound of the harasser's arrival is used a second time, delayed, for its departure.
    queue_sound(store, name_of(free_field(*self, "sound_harasser_in")),
                Value(Table::make_record({{"delay", field(*self, "sound_harasser_out_time")}})));
    co_await y_animation_wait(store, self);
    sprite1(self).hidden = true;
}

// The arc that carries the elf down: the flight a throw from `from` to
// `to` takes under `g` over an apex of at least `jump_height`.
double jump_flight_time(Vec2 d, double g, double jump_height) {
    // The apex is measured from the start and lies above the higher of the two ends; wide jumps
    // arc higher, by a quarter of their width. With g -100, an apex of 50 and a landing 150 below,
    // vy is 100 and the time (100 + 200) / 100 = 3: one second up 50, two seconds down 200.
    // Requires a negative g.
    const double apex = std::max(d.y, 0.0) + std::max(jump_height, std::abs(d.x) / 4);
    const double vy = std::sqrt(2 * -g * apex);
    // The apex is never below the landing point, so the inner maximum only guards against a
    // rounding error under the root.
    return (vy + std::sqrt(std::max(0.0, vy * vy + 2 * g * d.y))) / -g;
}

Task<> y_jump(Store& store, EntityPtr self, ArcherState& st) {
    set(*self, "_visible", false);
    const int pi = static_cast<int>(field(*self, "walk_path_id", 1));
    const int spi = static_cast<int>(field(*self, "walk_subpath_id", 1));
    const int ni = static_cast<int>(field(*self, "walk_node_id", 1));
    const PathDb* paths = store.services.path_db;
    std::optional<Vec2> land;
    // `land` stays empty when there is no path database or the node is not valid, for example on a
    // road that is still closed. The archer then leaves its perch without an elf.
    if (paths && paths->is_node_valid(pi, ni)) land = paths->node_pos({pi, spi, ni});
    if (land) st.left = land->x < where(*self).x;
    animation_start(self, Name("jump_in"), st.left, store.tick_ts, false, 1, true);
    if (!land) {
        game_log(store).error("stage 22 elf walker: invalid path/node %s/%s for archer %s", pi, ni, self->id);
    } else {
        EntityPtr elf = store.services.db->create_entity(text(*self, "walker_t"));
        EntityPtr arc = store.services.db->create_entity(text(*self, "jump_bullet"));
        // The arc is queued only if both entities could be made; otherwise the archer still
        // disappears below.
        if (elf && elf->nav_path && arc && arc->bullet) {
            elf->nav_path->pi = pi;
            elf->nav_path->spi = spi;
            elf->nav_path->ni = ni;
            stage_08_kit::put_at(*elf, *land);
            const Vec2 from = where(*self);
            const Vec2 d = *land - from;
            arc->bullet->flight_time = jump_flight_time(d, arc->bullet->g, field(*self, "jump_height"));
            arc->bullet->from = from;
            arc->bullet->to = *land;
            // Only the arc is queued here. The elf travels as its hit payload, with its road, node
            // and landing place already filled in.
            arc->bullet->hit_payload = BulletPayload{Name(), elf};
            stage_08_kit::put_at(*arc, from);
            arc->bullet->ts = store.tick_ts;
            if (arc->render && !arc->render->sprites.empty()) arc->render->sprites.front()->ts = store.tick_ts;
            if (elf->render && !elf->render->sprites.empty()) elf->render->sprites.front()->flip_x = land->x < from.x;
            queue_insert(store, arc);
        }
    }
    // The archer's sprite stays one more tick, so the queued arc can enter before it is hidden.
    co_await next_tick();
    sprite1(self).hidden = true;
}

Task<> archer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    ArcherState st;
    st.rest_left = self->editor && self->editor->extra.get("flip").number_or(0) > 0;
    st.left = st.rest_left;
    st.flight = arrow_flight_time(store, *self);
    sprite1(self).hidden = true;
    set(*self, "_visible", false);
    stage_object_kit::set_clickable(*self, false);
    while (true) {
        const double harasser_wave = field(*self, "harasser_wave");
        // Set once, when the harasser's wave is reached. If the archer is off its perch when the
        // time comes, the fight waits until it is visible again.
        if (!time_of(*self, "_harass_ts") && harasser_wave > 0 && store.wave_group_number >= harasser_wave)
            self->extra.set("_harass_ts", store.tick_ts + field(*self, "harasser_start_delay") +
                                              rnd(store, 0, field(*self, "harasser_start_stagger")));
        const std::string want(free_field(*self, "_want").string_or(""));
        const bool visible = flag(*self, "_visible");
        const std::optional<double> harass = time_of(*self, "_harass_ts");
        // One action per pass, in this order: show, jump, harasser, shot. Each is awaited to its
        // end, so a jump requested during a shot begins after that shot is finished.
        if (want == "show" && (visible || flag(*self, "_defeated"))) {
            clear(*self, "_want");
        } else if (want == "show") {
            clear(*self, "_want");
            sprite1(self).hidden = false;
            st.left = st.rest_left;
            queue_sound(store, name_of(free_field(*self, "sound_in")));
            animation_start(self, Name("in"), st.left, store.tick_ts, false, 1, true);
            co_await y_animation_wait(store, self);
            animation_start(self, Name("idle"), st.left, store.tick_ts, true, 1);
            set(*self, "_visible", true);
            st.last_shot = store.tick_ts;
        } else if (want == "jump") {
            clear(*self, "_want");
            if (visible) co_await y_jump(store, self, st);
        } else if (visible && harass && time_reached(store.tick_ts, *harass)) {
            // Set before the fight starts. Because the field stays a number, the block at the top
            // of the loop does not arm it again, and each archer is harassed once at most.
            self->extra.set("_harass_ts", k_never);
            co_await y_harasser_fight(store, self, st);
        } else if (visible && time_reached(store.tick_ts - st.last_shot, field(*self, "attack_cooldown"))) {
            co_await y_shoot(store, self, st);
        }
        // After a while without a shot the archer turns back to the side it faced at first.
        // Searches that find nobody do not delay this, since they leave last_shot alone.
        if (flag(*self, "_visible") && st.left != st.rest_left &&
            time_reached(store.tick_ts - st.last_shot, field(*self, "face_reset_time"))) {
            st.left = st.rest_left;
            animation_start(self, Name("idle"), st.left, store.tick_ts, true, 1);
        }
        co_await next_tick();
    }
}

// ---- the trigger ----

Task<> trigger_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Also passed to y_wait as the condition that ends a wait early, so a tap is answered in any
    // part of the idle cycle.
    const auto tapped = [self] { return self->ui && self->ui->clicked; };
    const auto both = [&](const char* one, const char* two, bool loop) {
        animation_start(self, Name(one), std::nullopt, store.tick_ts, loop, 1, true);
        // animation_start counts sprites from 1 while the vector counts from 0, so animation index
        // 2 and sprites[1] are the same sprite.
        if (self->render->sprites.size() > 1) animation_start(self, Name(two), std::nullopt, store.tick_ts, loop, 2, true);
    };
    const auto bubble = [&](bool shown) {
        if (self->render->sprites.size() > 1) self->render->sprites[1]->hidden = !shown;
    };
    while (true) {
        while (free_field(*self, "_want").string_or("") != "show") co_await next_tick();
        clear(*self, "_want");
        queue_sound(store, name_of(free_field(*self, "sound_door_open")));
        animation_start(self, Name("enteropen"), std::nullopt, store.tick_ts, false, 1, true);
        co_await y_animation_wait(store, self);
        // A tap left over from earlier would blow the horn as soon as the door opens, so it is
        // cleared first.
        stage_object_kit::clear_tap(*self);
        stage_object_kit::set_clickable(*self, true);
        // Cycles through standing, bubble in, bubble loop and bubble out until tapped. Every wait
        // can break out of the middle, which is why the bubble is hidden once more after the loop.
        while (!tapped()) {
            animation_start(self, Name("openidle"), std::nullopt, store.tick_ts, true, 1, true);
            if (co_await y_wait(store, field(*self, "idle_anim_cooldown"), tapped)) break;
            bubble(true);
            both("in_loop", "in", false);
            if (co_await y_wait(store, field(*self, "idle_anim_in_duration"), tapped)) break;
            both("loop", "loop", true);
            if (co_await y_wait(store, field(*self, "idle_anim_loop_duration"), tapped)) break;
            both("out_loop", "out", false);
            if (co_await y_wait(store, field(*self, "idle_anim_out_duration"), tapped)) break;
            bubble(false);
        }
        stage_object_kit::clear_tap(*self);
        stage_object_kit::set_clickable(*self, false);
        bubble(false);
        // This flag is the whole message to the controller, which also sets the time of the next
        // opening. If the controller is gone the door closes and no new time is set.
        if (const EntityPtr c = stage_08_kit::by_id(store, free_field(*self, "controller_id")); !gone(store, c))
            set(*c, "_tapped", true);
        queue_sound(store, name_of(free_field(*self, "sound_horn")),
                    Value(Table::make_record({{"delay", field(*self, "sound_horn_delay")}})));
        animation_start(self, Name("activate"), std::nullopt, store.tick_ts, false, 1, true);
        co_await y_animation_wait(store, self);
        animation_start(self, Name("closed"), std::nullopt, store.tick_ts, false, 1, true);
    }
}

// ---- the walking elf ----

bool walker_filter(const EntityPtr& e, const EntityPtr&, Store& store) {
    if (!e->nav_path) return true;
    if (e->nav_path->dir > 0) return true;
    const PathDb* paths = store.services.path_db;
    // Reached only by candidates that do not walk forward; without a path database they are
    // refused.
    return paths && paths->is_node_valid(static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->ni), NF_RANGE);
}

std::optional<Vec2> next_target(Store& store, const EntityPtr& self) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    return paths->next_entity_node(*self, store.tick_length).node;
}

// The elf is done: it walks off to the side while it fades.
Task<> y_leave(Store& store, EntityPtr self) {
    if (self->health) self->health->hp = 0;
    remove_modifiers(store, self);
    // Done before the fade is awaited, so an enemy is not kept in place by an elf that is leaving.
    unblock_target(store, *self);
    if (self->health_bar) self->health_bar->hidden = true;
    co_await y_reinforcement_fade_out(store, self);
    queue_remove(store, self);
}

Task<> y_die(Store& store, EntityPtr self) {
    if (self->health) self->health->hp = 0;
    remove_modifiers(store, self);
    // Its own tween fades it, timed to its deletion.
    if (self->unit) self->unit->fade_time_after_death.reset();
    co_await y_soldier_death(store, self);
    double fade = 0;
    if (self->tween && !self->tween->props.empty()) {
        // The time of the tween's second key is taken as the length of the fade. With delete_after
        // at 40 and a key time of 2, the wait ends at 38 and the reversed tween fills the last 2
        // seconds. Without delete_after the fade starts at once.
        const auto& keys = self->tween->props.front()->keys;
        const Table* second = keys.size() >= 2 ? keys[1].if_table() : nullptr;
        fade = second ? second->at(1).number_or(0) : 0;
    }
    const double until = self->health && self->health->delete_after ? *self->health->delete_after - fade : store.tick_ts;
    while (!time_reached(store.tick_ts, until)) co_await next_tick();
    if (self->tween) {
        self->tween->reverse = true;
        self->tween->ts = store.tick_ts;
        self->tween->disabled = false;
    }
}

// Walking forward onto the last node of a road that continues into another,
// the elf turns onto that road at its nearest node and walks it upstream.
bool turn_at_end(const PathDb& paths, const EntityPtr& self, std::optional<Vec2>& target) {
    NavPath& nav = *self->nav_path;
    const int pi = static_cast<int>(nav.pi);
    const std::optional<int> end = paths.get_end_node(pi);
    const std::optional<int> next_pi = paths.get_next_pi(pi);
    // Because a turn sets dir to -1, this test fails from then on and an elf turns only once.
    // Roads without a successor keep their elf going forward until it runs out of nodes.
    if (nav.dir <= 0 || !end || nav.ni < *end || !next_pi) return false;
    NearestQuery q;
    q.paths = std::vector<int>{*next_pi};
    const std::vector<NearestNode> near = paths.nearest_nodes(where(*self).x, where(*self).y, q);
    nav.pi = *next_pi;
    // The nearest node is searched on the following road alone; if the search finds none, the elf
    // joins at node 1.
    nav.ni = near.empty() ? 1 : near.front().ni;
    nav.dir = -1;
    target = paths.node_pos({*next_pi, static_cast<int>(nav.spi), static_cast<int>(nav.ni)});
    return true;
}

Task<> walker_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !self->nav_path) co_return;
    std::optional<Vec2> target = next_target(store, self);
    if (free_field(*self, "_spawn_idle").truthy()) {
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    } else {
        // An elf that jumped down cannot be hurt until its landing animation is over.
        if (self->health) self->health->ignore_damage = true;
        animation_start(self, Name("jump_out"), std::nullopt, store.tick_ts, false, 1, true);
        co_await y_animation_wait(store, self);
        if (self->health) self->health->ignore_damage = false;
    }
    while (true) {
        // Each pass tries things in order of urgency: death, stun, melee, ranged attack and last a
        // step along the road. Every branch that repeats the loop awaits a tick first, so it
        // cannot spin within one tick.
        if (is_dead(*self)) {
            co_await y_die(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
            co_await next_tick();
            continue;
        }
        // The elf has no fixed post, so its rally point is moved along to wherever it stands
        // before the melee code runs.
        stage_08_kit::place_rally(*self, where(*self));
        StepResult fight;
        if (auto step = start_soldier_melee_attacks(store, self, fight)) fight = co_await std::move(*step);
        // Anything but "no target" from the melee step keeps the elf where it is, so it neither
        // shoots nor walks while it has someone to fight.
        if (fight.busy || fight.status != A_NO_TARGET) {
            co_await next_tick();
            continue;
        }
        StepResult shot;
        if (self->ranged)
            if (auto step = start_soldier_ranged_attacks(store, self, shot)) shot = co_await std::move(*step);
        // Only a shot made or in progress holds the elf back; with any other result it walks on.
        if (shot.busy || shot.status == A_DONE) {
            co_await next_tick();
            continue;
        }
        const Vec2 dest = target.value_or(where(*self));
        set_destination(self, dest);
        if (const std::optional<AngleAnimation> a = animation_name_facing_point(self, Name("walk"), dest))
            animation_start(self, a->name, a->flip, store.tick_ts, true, 1);
        (void)walk(self, store.tick_length);
        co_await next_tick();
        // turn_at_end fills in `target` itself, so the rest of the pass is skipped to keep
        // next_target from replacing it.
        if (turn_at_end(*paths, self, target)) continue;
        target = next_target(store, self);
        if (turn_at_end(*paths, self, target)) continue;
        const NavPath& nav = *self->nav_path;
        const int ahead = static_cast<int>(nav.ni) + static_cast<int>(nav.dir);
        // Going forward, having a next node is enough. Going upstream, the node ahead must be
        // valid too: at node 73 with dir -1 that is 72. Otherwise the way has ended and the elf
        // leaves.
        if (target && (nav.dir > 0 || paths->is_node_valid(static_cast<int>(nav.pi), ahead))) continue;
        co_await y_leave(store, self);
        co_return;
    }
}

}  // namespace

void bind_stage_22_walker_filter(EntityDb& db) {
    // The template must be registered before this is called; if it is missing or has no ranged
    // attacks, nothing is bound and nothing is logged.
    const EntityPtr t = db.find_template("soldier_stage_22_elf_walker");
    if (!t || !t->ranged) return;
    for (const Ref<Attack>& a : t->ranged->attacks)
        if (a) a->filter_fn = &walker_filter;
    // It reads only the candidate's node and the paths.
    mark_ranged_filter_without_effects(&walker_filter);
}

// Gives code outside this file access to the same filter that the attacks use.
bool stage_22_walker_filter(const EntityPtr& candidate, const EntityPtr& origin, Store& store) {
    return walker_filter(candidate, origin, store);
}

void register_stage_22_elf_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    // The keys must match the script names used by the templates; only the update function of each
    // is set here.
    s["controller_stage_22_elves"].update = &controller_update;
    s["decal_stage_22_elf_archer"].update = &archer_update;
    s["decal_stage_22_elf_trigger"].update = &trigger_update;
    s["soldier_stage_22_elf_walker"].update = &walker_update;
}

}  // namespace zq::game

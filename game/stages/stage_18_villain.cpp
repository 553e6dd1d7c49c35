// The villain of stage 18 on his balcony: an unseen controller casts his
// spells (bolts at soldiers near the sigil, jails on towers, demons out of
// the sigil, a bolt at the statue) and plays them on his body; between casts
// the body taunts. Also his bolts and souls, the summoning circle and the
// tower jail the player taps open.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_18_boss_kit.hpp"

namespace zq::game {
namespace {

using namespace stage_18_foes;

// Runs the villain as one long coroutine that takes commands from a queue on the controller entity
// and plays them one at a time. Event handlers only add to or prune that queue; villain_update
// removes the front command, awaits its cast and then a shared cooldown. Casts act through other
// entities: bolts and souls with their own flight coroutines, a circle steered by the flags _cast
// and _out, and jails that time themselves. The controller holds the logic while a separate body
// decal, which may be missing, shows the animations.
Sprite* body_sprite(const EntityPtr& e) {
    return e && e->render && !e->render->sprites.empty() ? e->render->sprites.front().get() : nullptr;
}

// ---- the gem blast's bolt ----

bool bolt_insert(const EntityPtr& self, Store& store, MainScript&) {
    // A bolt whose target is gone or bans ranged hits is refused, unless keep_on_target_loss is
    // set; then it forgets the target and flies to its stored point. The speed set here is only a
    // direction, and bolt_update keeps its own velocity instead of reading it.
    Bullet& b = *self->bullet;
    if (b.target_id) {
        const EntityPtr target = find_entity(store, *b.target_id);
        if (!target || bans_ranged(*target)) {
            if (!free_field(*self, "keep_on_target_loss").truthy()) return false;
            b.target_id.reset();
        }
    }
    const Vec2 from = b.from.value_or(where(*self));
    const Vec2 to = b.to.value_or(from);
    b.speed = normalize(to - from);
    if (Sprite* s = body_sprite(self); s && !b.ignore_rotation) s->r = angle(to - where(*self));
    return true;
}

// Shortens a vector to the cap and keeps its direction: (300, 400) with a cap of 250 has length
// 500 and becomes (150, 200). The test for l > 0 rules out a division by zero.
Vec2 capped(Vec2 v, double cap) {
    const double l = length(v);
    return l > cap && l > 0 ? v * (cap / l) : v;
}

// Flies in two phases, a sideways impulse that fades and then steering at the target, and deals
// its damage on arrival. Position, velocity and acceleration are integrated once per tick from
// tick_length.
Task<> bolt_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    ForceMotion* fm = self->force_motion.get();
    const double max_v = fm && fm->max_v ? *fm->max_v : 400;
    const double max_a = fm && fm->max_a ? *fm->max_a : 2000;
    const double a_step = fm ? fm->a_step : 4;
    Vec2 v = fm ? fm->v : Vec2{};
    Vec2 a = fm ? fm->a : Vec2{};
    EntityPtr trail = b.particles_name ? create_trail(store, self) : EntityPtr();
    Vec2 to = b.to.value_or(where(*self));
    // The launch direction is fixed here, so the impulse keeps its bearing even if the target
    // moves during it.
    const Vec2 initial = normalize(to - where(*self));
    Vec2 last = where(*self);
    b.ts = store.tick_ts;
    bool flying_target = false;
    const double impulse = fnum(*self, "initial_impulse");
    const double impulse_time = fnum(*self, "initial_impulse_duration");
    const double impulse_angle = fnum(*self, "initial_impulse_angle");
    const Value& side_v = free_field(*self, "initial_impulse_side");
    const bool straight = free_field(*self, "straight_flight").truthy();
    while (true) {
        const double dt = store.tick_length;
        if (const EntityPtr target = find_entity(store, b.target_id.value_or(0))) {
            if (target->health && !is_dead(*target) && !bans_ranged(*target)) {
                flying_target = target->vis && (target->vis->flags & F_FLYING);
                Vec2 hit = where(*target);
                // A flying target is aimed at by its hit offset even when the bolt is set to
                // ignore offsets.
                if (target->unit && (!b.ignore_hit_offset || flying_target)) hit = hit + target->unit->hit_offset;
                if (track_gap(hit, to) > b.max_track_distance) {
                    // A target that jumps farther than max_track_distance between two looks is
                    // given up, and the bolt goes on to the last point it knew. A target that
                    // merely dies keeps its id, but the aim stays where it was.
                    b.target_id.reset();
                } else {
                    to = hit;
                }
            }
        }
        const double t = store.tick_ts - *b.ts;
        if (impulse > 0 && t < impulse_time) {
            // A number in initial_impulse_side decides the side; otherwise a bolt heading left
            // bends with -1 and any other with 1.
            const double side = side_v.is_number() ? side_v.number_or(1) : (initial.x < 0 ? -1 : 1);
            // The push fades with the seconds flown: a quarter of a second in, 75 percent of it is
            // left. Arrival is not tested during this phase.
            a = rotate(initial, impulse_angle * side) * ((1 - t) * impulse);
            v = capped(v + a * dt, max_v);
            place(self, where(*self) + v * dt);
        } else {
            last = where(*self);
            const Vec2 d = to - where(*self);
            const double dl = length(d);
            if (straight) {
                v = normalize(d) * max_v;
                place(self, where(*self) + v * dt);
            } else {
                Vec2 steer = normalize(d) * max_v - v;
                // Within four ticks of flight the correction is raised to max_a before scaling, so
                // that the bolt turns hard instead of circling its target. At a speed of 400 and
                // 30 ticks a second that is the last 53 units or so.
                if (dl <= 4 * max_v * dt) steer = normalize(steer) * max_a;
                a = a + capped(steer * a_step, max_a);
                v = capped(v + a * dt, max_v);
                place(self, where(*self) + v * dt);
                // Acceleration is cleared after each steering step, so what the impulse left
                // behind counts in the first step only.
                a = Vec2{};
            }
            // The distance was measured before this tick's move, so a bolt that could cover it in
            // one tick has arrived: about 13 units at a speed of 400 and 30 ticks a second.
            if (dl <= max_v * dt) break;
        }
        if (b.align_with_trajectory)
            if (Sprite* s = body_sprite(self); s && length(where(*self) - last) > 0) s->r = angle(where(*self) - last);
        co_await next_tick();
    }
    b.to = to;
    const EntityPtr target = find_entity(store, b.target_id.value_or(0));
    // Only the tracked target can be hurt. A bolt that lost its target, or whose target died on
    // the way, still shows its effect and plays its sound.
    if (target && !is_dead(*target))
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) queue_damage(store, d);
    if (Sprite* s = body_sprite(self)) s->hidden = true;
    const std::string air = ftext(*self, "hit_fx_air");
    const std::string fx = flying_target && !air.empty() ? air : (b.hit_fx ? b.hit_fx->str() : std::string());
    place_fx(store, fx, to);
    queue_sound(store, name_of(free_field(*self, "hit_sfx")));
    if (trail) {
        // The hidden bolt stays for one more second after emission stops, so that particles
        // already in the air can fade out.
        set_trail_emission(trail, false);
        co_await y_wait(store, 1);
    }
    queue_remove(store, self);
}

// ---- souls ----

bool soul_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(where(*self));
    b.speed = normalize(b.to.value_or(from) - from);
    if (body_sprite(self)) animation_start(self, Name("in"), std::nullopt, store.tick_ts, false, 1);
    return true;
}

void arrive_effects(Store& store, const EntityPtr& self) {
    place_fx(store, ftext(*self, "arrive_fx"), where(*self));
    const EntityPtr source = find_entity(store, self->bullet->source_id.value_or(0));
    // The second effect belongs at the soul's source and falls back to the soul's own place when
    // the source is gone.
    place_fx(store, ftext(*self, "arrive_pump_fx"), source ? where(*source) : where(*self));
}

// Drifts towards its goal at min_speed for soul_in_time seconds, then hands the same entity to the
// update registered as bolt_enemy for the rest of the flight. The arrival effects have to wait for
// that coroutine, since it decides where the soul ends.
Task<> soul_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    Bullet& b = *self->bullet;
    const double slow = fnum(*self, "soul_in_time");
    const double start = store.tick_ts;
    const double min_speed = b.min_speed.value_or(60);
    while (!time_reached(store.tick_ts - start, slow)) {
        const Vec2 d = b.to.value_or(where(*self)) - where(*self);
        place(self, where(*self) + normalize(d) * (min_speed * store.tick_length));
        if (Sprite* s = body_sprite(self); s && b.align_with_trajectory) s->r = angle(d);
        co_await next_tick();
    }
    if (body_sprite(self)) animation_start(self, Name("flying"), std::nullopt, store.tick_ts, true, 1);
    // Looked up when the soul flies rather than at registration, so the order in which behaviours
    // are registered does not matter.
    const UpdateHook homing = store.services.db ? store.services.db->scripts().get("bolt_enemy").update : nullptr;
    if (homing) co_await homing(self, store, script);
    arrive_effects(store, self);
}

// Follows a quadratic curve by elapsed time, not by steering, so the end point is fixed at the
// start and always reached.
Task<> soul_reveal_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(where(*self));
    const Vec2 to = b.to.value_or(from);
    const double speed = b.min_speed.value_or(100);
    // The time comes from the straight distance: 200 units at a speed of 100 take 2 seconds,
    // however far the curve bulges. A speed or distance of zero gives zero time, and the soul
    // arrives on its first pass.
    const double flight = speed > 0 ? length(to - from) / speed : 0;
    const Value& offsets = free_field(*self, "curve_offset");
    const Table* ot = offsets.if_table();
    const double lo = ot && ot->length() >= 1 ? ot->at(1).number_or(0) : 0;
    // With a single entry both limits are equal and the bulge has a fixed size; with no table it
    // is zero and the path is straight.
    const double hi = ot && ot->length() >= 2 ? ot->at(2).number_or(lo) : lo;
    const Vec2 dir = normalize(to - from);
    const Vec2 normal{-dir.y, dir.x};
    const double sign = frandom(store, 0, 1) < 0.5 ? -1 : 1;
    // The control point is pushed sideways from the middle, to a random side. The curve itself
    // bulges half as far: an offset of 80 takes it 40 units off the straight line at half time.
    const Vec2 control = (from + to) * 0.5 + normal * (sign * frandom(store, lo, hi));
    const double in_time = fnum(*self, "soul_in_time");
    const double start = store.tick_ts;
    bool flying = false;
    EntityPtr trail;
    while (true) {
        const double e = store.tick_ts - start;
        const double s = flight > 0 ? std::min(1.0, e / flight) : 1.0;
        const Vec2 p = from * ((1 - s) * (1 - s)) + control * (2 * (1 - s) * s) + to * (s * s);
        place(self, p);
        // The derivative of the curve gives the heading for both sprite and trail.
        const Vec2 tangent = (control - from) * (2 * (1 - s)) + (to - control) * (2 * s);
        if (Sprite* sp = body_sprite(self); sp && b.align_with_trajectory) sp->r = angle(tangent);
        if (trail) set_trail_emission(trail, std::nullopt, angle(tangent));
        if (!flying && e >= in_time) {
            flying = true;
            if (body_sprite(self)) animation_start(self, Name("flying"), std::nullopt, store.tick_ts, true, 1);
            if (b.particles_name) trail = create_trail(store, self);
        }
        if (s >= 1) break;
        co_await next_tick();
    }
    arrive_effects(store, self);
    const EntityPtr source = find_entity(store, b.source_id.value_or(0));
    const double heal = fnum(*self, "reveal_heal");
    // The heal goes to the source and is clamped to its maximum health; a source that is gone gets
    // nothing.
    if (source && source->health && heal > 0)
        source->health->hp = std::clamp(source->health->hp.value_or(0) + heal, 0.0, source->health->hp_max);
    queue_remove(store, self);
}

// ---- the controller ----

void push_command(const EntityPtr& self, TablePtr command) {
    queue_of(self)->push(Value(std::move(command)));
}

// Arguments are count, holder group and duration. A missing count or an empty group takes the
// controller's default, while a missing duration is left out of the command, so the jail later
// falls back on its own lock time.
void on_disable_towers(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    TablePtr c = Table::make_record({{"skill", "disable_towers"}});
    c->set("count", cell_number(args, 0).value_or(fnum(*self, "disable_default_count", 1)));
    const std::string* group = args.size() > 1 ? args[1].if_string() : nullptr;
    c->set("holder_group", group && !group->empty() ? *group : ftext(*self, "disable_default_group"));
    if (const std::optional<double> d = cell_number(args, 2)) c->set("duration", *d);
    push_command(self, c);
}

void on_summon_demons(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    const double fallback = fnum(*self, "summon_default_group", 1);
    double group = cell_number(args, 1).value_or(fallback);
    // A group must be a whole number from 1 to the number of groups; 0, 2.5 or one past the end
    // all become the default. The path is not checked here, since y_cast_summon has its own
    // fallback for it.
    const Table* groups = free_field(*self, "summon_groups").if_table();
    if (!groups || group < 1 || group > static_cast<double>(groups->length()) || group != std::floor(group))
        group = fallback;
    TablePtr c = Table::make_record({{"skill", "summon_demons"}, {"group", group}});
    c->set("path", cell_number(args, 0).value_or(fnum(*self, "summon_default_path", 1)));
    push_command(self, c);
}

void on_bolts_off(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // Stops new blasts and clears those still queued; a blast already being cast runs to its end.
    self->extra.set("_bolts_off", true);
    TablePtr q = queue_of(self);
    // Counting down keeps the entries not yet looked at in place when one is removed. Positions
    // start at 1, so the unsigned index stops at 0 without wrapping.
    for (std::size_t i = q->length(); i >= 1; --i)
        if (rec(q->at(i), "skill") == Value("gem_blast")) q->remove_at(i);
}

void on_explode_statue(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    // Each coordinate is stored only if given, and the cast fills in a missing one from
    // statue_target_pos.
    TablePtr c = Table::make_record({{"skill", "explode_statue"}});
    if (const std::optional<double> x = cell_number(args, 0)) c->set("x", *x);
    if (const std::optional<double> y = cell_number(args, 1)) c->set("y", *y);
    push_command(self, c);
}

// State shared by the casts of one controller: the logic entity, the decal that shows it (null if
// none was found) and the path node nearest the sigil, used when a requested path has none.
struct Villain {
    EntityPtr self;
    EntityPtr body;
    NearestNode sigil_node;
};

Vec2 sigil(const Entity& self) {
    return point_of(free_field(self, "sigil_pos")).value_or(where(self));
}

void body_start(Store& store, const EntityPtr& body, const std::string& anim, bool loop) {
    if (body && !anim.empty()) animation_start(body, Name(anim), std::nullopt, store.tick_ts, loop, 1, true);
}

// Returns at the moment of release, with the animation possibly still running. Callers produce
// their effect next and then let y_body_recover wait for the end.
Task<> y_body_cast(Store& store, Villain& v, std::string_view sound_key, std::string_view anim_key, double time) {
    queue_sound(store, name_of(free_field(*v.self, sound_key)));
    body_start(store, v.body, ftext(*v.self, anim_key), false);
    co_await y_wait(store, time);
}

Task<> y_body_recover(Store& store, Villain& v) {
    if (!v.body) co_return;
    while (!sprite_done(store, v.body)) co_await next_tick();
    body_start(store, v.body, "idle", true);
}

std::vector<EntityPtr> gem_targets(Store& store, const Entity& self) {
    const Value& gb = free_field(self, "gem_blast");
    return find_soldiers_in_range(store, store.entities, sigil(self), 0, rnum(gb, "radius"),
                                  static_cast<std::uint32_t>(fnum(self, "gem_blast_vis_flags")),
                                  static_cast<std::uint32_t>(fnum(self, "gem_blast_vis_bans")));
}

// Returns false before any sound or movement when nobody is in range, which lets villain_update
// retry soon instead of spending the full cooldown.
Task<bool> y_cast_gem_blast(Store& store, Villain& v) {
    const EntityPtr& self = v.self;
    std::vector<EntityPtr> targets = gem_targets(store, *self);
    if (targets.empty()) co_return false;
    queue_sound(store, name_of(free_field(*self, "gem_blast_sound")));
    body_start(store, v.body, ftext(*self, "gem_blast_animation"), false);
    targets = shuffled(store, targets);
    auto hit_of = [](const Entity& t) { return t.unit ? where(t) + t.unit->hit_offset : where(t); };
    // A first aim is kept from the start, so the shots still have a point to fly to if the area
    // empties during the cast.
    Vec2 aim = where(*targets.front());
    Vec2 hit = hit_of(*targets.front());
    std::vector<EntityId> attacked;
    const Table* frames = free_field(*self, "gem_blast_shot_frames").if_table();
    const Table* sides = free_field(*self, "gem_blast_curve_sides").if_table();
    const Value& muzzles = free_field(*self, "gem_blast_muzzle_offsets");
    double counted = 0;
    for (std::size_t n = 1; frames && n <= frames->length(); ++n) {
        const double f = frames->at(n).number_or(0);
        // Shot frames count from the start of the animation, so each wait covers only the
        // difference: frames 10 and 18 wait 10 and then 8. An entry out of order waits for
        // nothing.
        co_await y_wait(store, fts(std::max(0.0, f - counted)));
        counted = f;
        EntityPtr chosen;
        std::vector<EntityPtr> now = gem_targets(store, *self);
        if (!now.empty()) {
            now = shuffled(store, now);
            chosen = now.front();
            // Prefers a soldier not yet shot at in this cast. With two soldiers and three shots
            // each gets one, and the third goes to a random one of them.
            for (const EntityPtr& t : now)
                if (std::find(attacked.begin(), attacked.end(), t->id) == attacked.end()) {
                    chosen = t;
                    break;
                }
            attacked.push_back(chosen->id);
            aim = where(*chosen);
            hit = hit_of(*chosen);
        }
        // The muzzle follows the aim, with one offset each for left, centre and right, so that the
        // bolt leaves from the side the villain fires to.
        const char* side = aim.x < fnum(*self, "gem_blast_zone_left_x")    ? "left"
                           : aim.x > fnum(*self, "gem_blast_zone_right_x") ? "right"
                                                                          : "center";
        const Vec2 muzzle = where(*self) + point_of(rec(muzzles, side)).value_or(Vec2{});
        queue_sound(store, name_of(free_field(*self, "gem_blast_release_sound")));
        EntityPtr bolt = make_at(store, ftext(*self, "gem_blast_bullet_t"), muzzle);
        if (!bolt || !bolt->bullet) continue;
        bolt->bullet->from = muzzle;
        bolt->bullet->to = hit;
        if (chosen) bolt->bullet->target_id = chosen->id;
        bolt->bullet->source_id = self->id;
        // Without this, bolt_insert would refuse a bolt whose target is lost between this line and
        // its insertion.
        bolt->extra.set("keep_on_target_loss", true);
        if (sides && n <= sides->length()) bolt->extra.set("initial_impulse_side", sides->at(n));
        double r = angle(hit - muzzle);
        const Value& bside = bolt->extra.get("initial_impulse_side");
        // Turns the muzzle flash by the same angle and side that bolt_update applies to the
        // impulse, so that it points where the bolt really leaves.
        if (bside.is_number() && !free_field(*bolt, "initial_impulse_angle").is_nil())
            r += fnum(*bolt, "initial_impulse_angle") * bside.number_or(1);
        place_fx(store, ftext(*self, "gem_blast_spawn_fx"), muzzle, r);
        queue_insert(store, bolt);
    }
    co_await y_body_recover(store, v);
    co_return true;
}

std::vector<std::string> split_groups(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // The comparison includes the end of the text, so "a+b" gives two names, "a+" gives "a" and an
    // empty one, and an empty text gives one empty name.
    while (from <= text.size()) {
        const std::size_t plus = text.find('+', from);
        out.push_back(text.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    return out;
}

// Candidates are gathered before the cast, so that without any the villain does not even move. A
// group of "*" takes every jailable tower; otherwise the tower's holder_id has to be among the
// names joined by plus signs.
Task<bool> y_cast_disable_towers(Store& store, Villain& v, const Value& command) {
    const EntityPtr& self = v.self;
    const std::string group(rec(command, "holder_group").string_or("*"));
    const std::vector<std::string> tokens = split_groups(group);
    std::vector<EntityPtr> candidates;
    for (const auto& [id, e] : store.entities) {
        if (!e->tower || !jailable(store, *e)) continue;
        if (group != "*") {
            const std::optional<std::string>& holder = e->tower->holder_id;
            if (!holder || std::find(tokens.begin(), tokens.end(), *holder) == tokens.end()) continue;
        }
        candidates.push_back(e);
    }
    if (candidates.empty()) co_return false;
    co_await y_body_cast(store, v, "disable_cast_sound", "disable_animation", fnum(*self, "cast_time"));
    candidates = shuffled(store, candidates);
    // The count is limited to the towers available and never falls below zero: 3 asked with 2
    // candidates jails 2.
    const std::size_t n = std::min(candidates.size(), static_cast<std::size_t>(std::max(0.0, rnum(command, "count"))));
    const Value& duration = rec(command, "duration");
    for (std::size_t i = 0; i < n; ++i)
        put_mod(store, ftext(*self, "disable_mod_t"), self->id, candidates[i]->id,
                duration.is_number() ? std::optional<double>(duration.number_or(0)) : std::nullopt);
    co_await y_body_recover(store, v);
    co_return true;
}

// Opens the circle, plays the cast and then brings in the group row by row. This can last far
// longer than the animation, so the body goes back to idle during the waits instead of at the end.
Task<> y_cast_summon(Store& store, Villain& v, const Value& command) {
    const EntityPtr& self = v.self;
    const Vec2 at = sigil(*self);
    EntityPtr circle;
    if (const std::string ct = ftext(*self, "summon_circle_t"); !ct.empty()) {
        // The circle's id is remembered between casts, and a new circle is placed only when the
        // old one is gone, because circle_update returns to waiting after each use.
        circle = find_entity(store, static_cast<EntityId>(fnum(*self, "_circle", -1)));
        if (!circle || circle->pending_removal) {
            circle = place_fx(store, ct, at);
            if (circle) self->extra.set("_circle", static_cast<double>(circle->id));
        }
        if (circle) circle->extra.set("_cast", true);
    }
    co_await y_body_cast(store, v, "summon_cast_sound", "summon_animation", fts(fnum(*self, "summon_shot_frame")));
    bool restored = false;
    // Called by the waits below to send the body back to idle as soon as its animation is done;
    // restored makes sure this happens once.
    auto watch = [&]() {
        if (!restored && v.body && sprite_done(store, v.body)) {
            restored = true;
            body_start(store, v.body, "idle", true);
        }
        return false;
    };
    place_fx(store, ftext(*self, "sigil_burst_fx"), at);
    NearestNode node = v.sigil_node;
    const int path = static_cast<int>(rnum(command, "path", 1));
    if (const PathDb* paths = store.services.path_db) {
        NearestQuery q;
        q.paths = std::vector<int>{path};
        q.lanes = {1};
        // Nodes are taken even from a path that is not open at the moment, as demons enter in its
        // middle at the sigil.
        q.valid_only = false;
        const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
        if (near.empty()) {
            game_log(store).info("controller_stage_18_vuduva: path %s sin nodos cerca del sigil, uso path %s", path,
                                 v.sigil_node.pi);
        } else {
            node = near.front();
        }
    }
    const Table* groups = free_field(*self, "summon_groups").if_table();
    const std::size_t group = static_cast<std::size_t>(rnum(command, "group", 1));
    const Table* rows = groups && group >= 1 && group <= groups->length() ? groups->at(group).if_table() : nullptr;
    const double ranged_delay = fnum(*self, "summon_ranged_delay");
    std::vector<Ref<Attack>> held;
    for (std::size_t i = 1; rows && i <= rows->length(); ++i) {
        const Value& row = rows->at(i);
        // The effect comes five frames before its demon, taken out of the row's delay: a delay
        // worth 20 frames waits 15 and then 5. Delays add up from row to row, and a shorter one
        // still takes five frames.
        co_await y_wait(store, std::max(0.0, rnum(row, "delay") - fts(5)), watch);
        place_fx(store, ftext(*self, "summon_spawn_fx"), at);
        queue_sound(store, name_of(free_field(*self, "summon_spawn_sound")));
        co_await y_wait(store, fts(5), watch);
        const std::string t(rec(row, "enemy").string_or(""));
        notice(store, t);
        EntityPtr demon = make_at(store, t, at);
        if (!demon) continue;
        if (demon->nav_path) {
            demon->nav_path->pi = node.pi;
            demon->nav_path->spi = rnum(row, "lane", 1);
            demon->nav_path->ni = node.ni;
        }
        if (ranged_delay > 0 && demon->ranged)
            for (const Ref<Attack>& a : demon->ranged->attacks) {
                // Sets the clock back so that the cooldown runs out exactly when ranged_delay has
                // passed: at time 100, with a delay of 3 and a cooldown of 5, ts becomes 98 and
                // the attack is due at 103.
                a->ts = store.tick_ts + ranged_delay - a->cooldown.value_or(0);
                if (a->hold_advance) {
                    // While the attack cannot fire it must not hold the demon in place either. The
                    // attack is remembered so that hold_advance can be put back.
                    a->hold_advance = false;
                    held.push_back(a);
                }
            }
        queue_insert(store, demon);
    }
    if (circle) circle->extra.set("_out", true);
    if (!held.empty()) {
        // Counted from the last demon, so those that came earlier walk on without holding for
        // longer than ranged_delay.
        co_await y_wait(store, ranged_delay, watch);
        for (const Ref<Attack>& a : held) a->hold_advance = true;
    }
    if (!restored) co_await y_body_recover(store, v);
}

Task<bool> y_cast_explode_statue(Store& store, Villain& v, const Value& command) {
    const EntityPtr& self = v.self;
    Sprite* s = body_sprite(v.body);
    const std::string prefix = s && s->prefix ? std::string(s->prefix->view()) : std::string("nil");
    // Only the body with this prefix can play the cast. With any other the command is logged and
    // lost, since it has already left the queue.
    if (prefix != "vuduva_fase2_balconDef") {
        game_log(store).info(
            "controller_stage_18_vuduva: vuduva_explode_statue con exo %s (necesita vuduva_fase2_balconDef), evento "
            "descartado",
            prefix);
        co_return false;
    }
    co_await y_body_cast(store, v, "statue_cast_sound", "statue_animation", fts(fnum(*self, "statue_shot_frame")));
    queue_sound(store, name_of(free_field(*self, "statue_bolt_sound")));
    const Vec2 muzzle = where(*self) + point_of(free_field(*self, "statue_muzzle_offset")).value_or(Vec2{});
    const Vec2 def = point_of(free_field(*self, "statue_target_pos")).value_or(muzzle);
    const Vec2 to{rnum(command, "x", def.x), rnum(command, "y", def.y)};
    if (EntityPtr bolt = make_at(store, ftext(*self, "statue_bullet_t"), muzzle); bolt && bolt->bullet) {
        // The bolt gets a point and no target, so bolt_update flies it there for its effect and
        // sound.
        bolt->bullet->from = muzzle;
        bolt->bullet->to = to;
        bolt->bullet->source_id = self->id;
        queue_insert(store, bolt);
    }
    co_await y_body_recover(store, v);
    co_return true;
}

// Each prefix draws its taunts without repetition for the whole stage.
Task<> y_taunt(Store& store, Villain& v, std::map<std::string, std::vector<int>>& bags) {
    Sprite* s = body_sprite(v.body);
    if (!s || !s->prefix) co_return;
    const std::string prefix(s->prefix->view());
    const Table* pool = rec(free_field(*v.self, "taunt_animations"), prefix).if_table();
    if (!pool || pool->length() == 0) co_return;
    std::vector<int>& bag = bags[prefix];
    // An empty bag is refilled with all the indices and shuffled: with three taunts, three draws
    // show each once before any returns.
    if (bag.empty()) {
        for (int i = 1; i <= static_cast<int>(pool->length()); ++i) bag.push_back(i);
        store_random(store).shuffle(bag);
    }
    const int index = bag.back();
    bag.pop_back();
    const Name anim(pool->at(static_cast<std::size_t>(index)).string_or("idle"));
    animation_start(v.body, anim, std::nullopt, store.tick_ts, false, 1, true);
    const double ts = s->ts;
    while (true) {
        Sprite* now = body_sprite(v.body);
        // The name and start time identify this very taunt. If something else has started an
        // animation meanwhile, setting idle would cut it off.
        if (!now || now->name != anim || now->ts != ts) co_return;  // replaced: leave it be
        if (sprite_done(store, v.body)) break;
        co_await next_tick();
    }
    body_start(store, v.body, "idle", true);
}

// Waits for the first wave before it looks for the body and the sigil's node, then loops once per
// tick. Casts and taunts are awaited inside the loop, so they never overlap, and commands that
// arrive meanwhile stay queued.
Task<> villain_update(EntityPtr self, Store& store, Ref<MainScript>) {
    queue_of(self);
    while (store.wave_group_number <= 0) co_await next_tick();
    Villain v{self, {}, {}};
    const std::vector<EntityPtr> bodies = of_template(store, ftext(*self, "body_decal_t"));
    if (!bodies.empty()) v.body = bodies.front();
    body_start(store, v.body, "idle", true);
    const Vec2 at = sigil(*self);
    const PathDb* paths = store.services.path_db;
    std::vector<NearestNode> near;
    if (paths) {
        NearestQuery q;
        q.lanes = {1};
        q.valid_only = false;
        near = paths->nearest_nodes(at.x, at.y, q);
    }
    // Without a node near the sigil there is no fallback for summoning, so the controller removes
    // itself.
    if (near.empty()) {
        game_log(store).error("controller_stage_18_vuduva: no path nodes near sigil %s,%s", at.x, at.y);
        queue_remove(store, self);
        co_return;
    }
    v.sigil_node = *std::min_element(near.begin(), near.end(),
                                     [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
    const Value& gb = free_field(*self, "gem_blast");
    // Starting the clock now makes the first blast wait a full cooldown.
    double gem_ts = store.tick_ts;
    double taunt_ts = store.tick_ts;
    auto draw_wait = [&] {
        return frandom(store, fnum(*self, "taunt_cooldown_min"), fnum(*self, "taunt_cooldown_max"));
    };
    double taunt_wait = draw_wait();
    std::map<std::string, std::vector<int>> bags;
    while (true) {
        const bool story = store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_NO_HEROES ||
                           store.level_mode == GAME_MODE_ZQ1;
        TablePtr q = queue_of(self);
        if (story) {
            // A blast is queued only when nothing else is waiting, so commands from events go
            // first and blasts never pile up.
            if (!free_field(*self, "_bolts_off").truthy() && store.wave_group_number >= rnum(gb, "start_wave") &&
                time_reached(store.tick_ts - gem_ts, rnum(gb, "cooldown")) && q->length() == 0)
                q->push(Value(Table::make_record({{"skill", "gem_blast"}})));
            // While hold_casts is set, commands stay in the queue and are played in order once it
            // is lifted.
            if (!free_field(*self, "hold_casts").truthy() && q->length() > 0) {
                const Value command = q->remove_at(1);
                const std::string skill(rec(command, "skill").string_or(""));
                if (skill == "gem_blast") {
                    const bool cast = co_await y_cast_gem_blast(store, v);
                    // After a blast that found nobody the clock is set back to leave two seconds:
                    // with a cooldown of 10 it reads 8 seconds ago. A cooldown under 2 is simply
                    // waited in full.
                    gem_ts = cast ? store.tick_ts : store.tick_ts - std::max(0.0, rnum(gb, "cooldown") - 2);
                } else if (skill == "disable_towers") {
                    co_await y_cast_disable_towers(store, v, command);
                } else if (skill == "summon_demons") {
                    co_await y_cast_summon(store, v, command);
                } else if (skill == "explode_statue") {
                    co_await y_cast_explode_statue(store, v, command);
                }
                // Paid after every command taken from the queue, even one whose cast came to
                // nothing.
                co_await y_wait(store, fnum(*self, "global_cooldown"));
                taunt_ts = store.tick_ts;
            }
        }
        if (free_field(*self, "hold_casts").truthy()) {
            // Keeps the taunt clock at zero during the hold, so that a full wait follows its end.
            taunt_ts = store.tick_ts;
        } else if (Sprite* s = body_sprite(v.body);
                   s && queue_of(self)->length() == 0 && s->name == Name("idle") &&
                   time_passed(store.tick_ts - taunt_ts, taunt_wait)) {
            co_await y_taunt(store, v, bags);
            taunt_ts = store.tick_ts;
            taunt_wait = draw_wait();
        }
        co_await next_tick();
    }
}

// ---- the summoning circle ----

Task<> circle_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Each flag is cleared as it is read, which leaves the circle ready for the next cast. One set
    // during an animation is not lost, because it is read only after that animation ends.
    while (true) {
        while (!free_field(*self, "_cast").truthy()) co_await next_tick();
        self->extra.set("_cast", false);
        co_await y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1, 1);
        animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, 1, true);
        while (!free_field(*self, "_out").truthy()) co_await next_tick();
        self->extra.set("_out", false);
        co_await y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1, 1);
    }
}

// ---- the tower jail ----

std::string pair_entry(const Entity& e, std::string_view key, std::size_t i) {
    // Entries count from 1; a missing table or entry gives an empty text.
    const Table* t = free_field(e, key).if_table();
    return t && t->length() >= i ? std::string(t->at(i).string_or("")) : std::string();
}

// Gives the player a window to tap the jail open, and locks it if the taps fall short. Both ways
// end in the closing animation and removal; the registered insert and remove hooks do the rest.
Task<> jail_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr tower = find_entity(store, self->modifier->target_id.value_or(0));
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    // Taken before the first animation, because a duration from the event counts from here.
    const double start = store.tick_ts;
    co_await y_animation_play(store, self, Name(pair_entry(*self, "anim_tap", 1)), std::nullopt, store.tick_ts, 1, 1);
    animation_start(self, Name(pair_entry(*self, "anim_tap", 2)), std::nullopt, store.tick_ts, true);
    const EntityPtr hint = place_fx(store, ftext(*self, "tap_tutorial"),
                                    where(*self) + point_of(free_field(*self, "tut_offset")).value_or(Vec2{}));
    const double window = fnum(*self, "click_time");
    const int needed = static_cast<int>(fnum(*self, "taps_to_thaw", 1));
    const double opened = store.tick_ts;
    double last_tap = opened;
    int taps = 0;
    bool freed = false;
    if (self->ui) self->ui->can_click = true;
    while (!time_reached(store.tick_ts - opened, window)) {
        // Taps count at least 0.11 seconds apart, the first measured from the opening of the
        // window, so one press cannot count several times.
        if (self->ui && self->ui->clicked && time_passed(store.tick_ts - last_tap, 0.11)) {
            last_tap = store.tick_ts;
            ++taps;
            put_mod(store, ftext(*self, "tap_shake_mod_t"), self->id, self->id);
            if (taps >= needed) {
                freed = true;
                queue_sound(store, name_of(free_field(*self, "sound_events.interrupted")));
            }
        }
        // Cleared every tick, so a click that came too soon is dropped instead of counting later.
        if (self->ui) self->ui->clicked = false;
        if (freed) break;
        co_await next_tick();
    }
    // Clicks are turned off and the hint removed before the lock begins, whether or not the tower
    // was freed.
    if (self->ui) self->ui->can_click = false;
    if (hint) queue_remove(store, hint);
    if (!freed) {
        queue_sound(store, name_of(free_field(*self, "sound_events.locked")));
        const double lock_start = store.tick_ts;
        // The jail lasts the event's duration when the event gave one (from
        // its insertion); otherwise the lock lasts its own time.
        const std::optional<double> event = self->modifier->duration;
        // With an event duration of 10 and 5 seconds already spent on the animation and the
        // window, the lock has 5 left. If the duration is already used up, the jail opens right
        // after its locking animation.
        const double lock_end = event ? start + *event : lock_start + fnum(*self, "lock_duration");
        co_await y_animation_play(store, self, Name(pair_entry(*self, "anim_locked", 1)), std::nullopt, store.tick_ts,
                                  1, 1);
        animation_start(self, Name(pair_entry(*self, "anim_locked", 2)), std::nullopt, store.tick_ts, true);
        while (!time_reached(store.tick_ts, lock_end)) co_await next_tick();
        queue_sound(store, name_of(free_field(*self, "sound_events.free_tower")));
    }
    co_await y_animation_play(store, self, Name(ftext(*self, "anim_end")), std::nullopt, store.tick_ts, 1, 1);
    queue_remove(store, self);
}

}  // namespace

// Keys are the script names under which the hooks are found. The reveal soul gets no insert hook
// here because its update works out the whole curve itself.
void register_stage_18_villain_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["bullet_stage_18_vuduva_bolt"].insert = &bolt_insert;
    s["bullet_stage_18_vuduva_bolt"].update = &bolt_update;
    s["bullet_stage_18_vuduva_soul"].insert = &soul_insert;
    s["bullet_stage_18_vuduva_soul"].update = &soul_update;
    s["bullet_stage_18_vuduva_soul_reveal"].update = &soul_reveal_update;
    s["controller_stage_18_vuduva"].update = &villain_update;
    s["decal_stage_18_demon_circle"].update = &circle_update;
    s["mod_stage_18_vuduva_tower_jail"].insert = &tower_block_insert;
    s["mod_stage_18_vuduva_tower_jail"].update = &jail_update;
    s["mod_stage_18_vuduva_tower_jail"].remove = &tower_block_remove;
}

// Connects event names to the handlers above, which never cast by themselves: a command waits
// until villain_update takes it.
void bind_stage_18_villain_events(EntityDb& db) {
    bind_events(db, "controller_stage_18_vuduva",
                {{"on_disable_towers", &on_disable_towers},
                 {"on_summon_demons", &on_summon_demons},
                 {"on_bolts_off", &on_bolts_off},
                 {"on_explode_statue", &on_explode_statue}});
}

}  // namespace zq::game

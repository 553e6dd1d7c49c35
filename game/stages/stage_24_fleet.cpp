// Stage 24's fleet: the flagship that comes and goes on the sheet's events
// and, docked, calls tideshifters onto the roads and orders airstrikes on
// the densest group of soldiers; the troop ships; the airstrike's rain of
// arrows, whose first arrow alone hurts; the archers on the ships' decks,
// who follow their attach point and shoot the nearest soldier; and the
// landing's ships and bridges, which then stay as scenery.

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/engine/render_frame.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_24.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

bool flag(const Entity& e, std::string_view key) {
    return free_field(e, key).truthy();
}

double number(const Entity& e, std::string_view key, double fallback = 0) {
    return free_field(e, key).number_or(fallback);
}

// The entity must have a render part with at least one sprite; nothing is checked here.
Sprite& body(const EntityPtr& e) {
    return *e->render->sprites.front();
}

// Starts a flagship animation on the prefix its table names for it.
void flagship_start(Store& store, const EntityPtr& self, std::string_view anim, bool loop) {
    // The prefix has to be switched before the animation starts. An animation without an entry in
    // the table keeps the prefix already set.
    if (const std::optional<Name> prefix = name_of(rec(free_field(*self, "anim_prefixes"), anim)))
        body(self).prefix = *prefix;
    animation_start(self, Name(anim), std::nullopt, store.tick_ts, loop, 1);
}

// ---- wave events ----

void flagship_on_event(const EntityPtr& self, Store& store, std::string_view name, std::span<const Value> args) {
    // The hook only records requests in the entity's fields; flagship_update polls them and does
    // the work. Arrive and leave are noted in any state, the other events only between the start
    // of an arrival and the departure.
    if (name == "flagship_arrive") {
        self->extra.set("arrive_requested", true);
        return;
    }
    if (name == "flagship_leave") {
        self->extra.set("leave_requested", true);
        return;
    }
    if (!flag(*self, "_arriving_or_docked")) {
        game_log(store).error(format("stage 24: %s requested while the flagship is not docked or arriving", std::string(name)));
        return;
    }
    if (name == "flagship_airstrike") {
        // A counter rather than a flag, so two requests in a row give two strikes.
        self->extra.set("airstrikes_pending", number(*self, "airstrikes_pending") + 1);
        return;
    }
    // tideshifters: path, smallest node, largest node, tries, clear range
    const auto cell = [&](std::size_t i) { return i < args.size() ? kit::whole(args[i]) : std::nullopt; };
    // A missing argument or one that is not a whole number comes back empty. The first three are
    // required, while tries and clear range fall back to the sheet's values below.
    const std::optional<int> pi = cell(0), lo = cell(1), hi = cell(2);
    if (!pi || !lo || !hi) {
        game_log(store).error("stage 24: flagship_tideshifters needs a path and two nodes");
        return;
    }
    const std::optional<int> tries = cell(3), range = cell(4);
    TablePtr order = Table::make_record({{"pi", *pi}, {"min_ni", *lo}, {"max_ni", *hi},
                                         {"max_tries", tries ? *tries : number(*self, "spawn_max_tries", 1)},
                                         {"clear_range", range ? *range : number(*self, "spawn_clear_range")}});
    TablePtr queue = free_field(*self, "spawn_queue").if_table() ? free_field(*self, "spawn_queue").as_table() : Table::make();
    // The queue counts from 1, so length + 1 appends: the first order gets key 1, the next key 2.
    queue->set(Key(static_cast<double>(queue->length() + 1)), Value(order));
    self->extra.set("spawn_queue", Value(queue));
}

// The ships share this hook, and the first argument says which one is meant; a ship whose ship_id
// differs ignores the event. Any name other than ship_arrive counts as a leave, so a new event
// bound here needs its own branch.
void ship_on_event(const EntityPtr& self, Store&, std::string_view name, std::span<const Value> args) {
    const std::optional<int> id = args.empty() ? std::nullopt : kit::whole(args[0]);
    if (!id || *id != static_cast<int>(number(*self, "ship_id"))) return;
    self->extra.set(name == "ship_arrive" ? "arrive_requested" : "leave_requested", true);
}

void bind(EntityDb& db, std::string_view t, std::initializer_list<const char*> events, EventHook hook) {
    const EntityPtr tp = db.find_template(t);
    if (!tp) return;
    if (!tp->events) tp->events = Ref<Events>::make();
    // Clearing first makes the binding repeatable: a second call replaces the list instead of
    // making the hook fire twice.
    tp->events->list.clear();
    for (const char* e : events) {
        Ref<Event> ev = Ref<Event>::make();
        ev->name = Name(e);
        ev->on_event = hook;
        tp->events->list.push_back(ev);
    }
}

// ---- the flagship ----

// The soldier with the most such soldiers inside the ellipse around it.
EntityPtr airstrike_target(Store& store, const Entity& self) {
    const auto flags = static_cast<std::uint32_t>(number(self, "airstrike_vis_flags"));
    const auto bans = static_cast<std::uint32_t>(number(self, "airstrike_vis_bans"));
    const double radius = number(self, "airstrike_radius");
    // The range runs from 0 to infinity, so the centre point excludes nobody and only the vis
    // masks narrow the list.
    const std::vector<EntityPtr> all =
        find_soldiers_in_range(store, store.entities, {512, 384}, 0, std::numeric_limits<double>::infinity(), flags, bans);
    EntityPtr best;
    std::size_t most = 0;
    for (const EntityPtr& s : all) {
        std::size_t n = 0;
        for (const EntityPtr& o : all)
            if (is_inside_ellipse(where(*o), where(*s), radius)) ++n;
        // The strict comparison keeps the first soldier found on a tie: counts of 2, 3 and 3 pick
        // the second. With no soldiers the result is null, which callers must check.
        if (n > most) {
            most = n;
            best = s;
        }
    }
    return best;
}

bool enemy_near(Store& store, Vec2 at, double range) {
    // A clear range of zero or less switches the check off, so any node counts as free.
    if (range <= 0) return false;
    for (const auto& [id, e] : store.entities) {
        // Only living enemies that walk a path can block a node.
        if (!e->enemy || !e->health || e->health->dead || !e->nav_path) continue;
        if (is_inside_ellipse(where(*e), at, range)) return true;
    }
    return false;
}

// Draws a node between lo and hi until one is clear of enemies or the tries run out, then places a
// new enemy there on a random lane.
void carry_out(Store& store, const EntityPtr& self, const Table& order) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return;
    const int pi = static_cast<int>(order.get("pi").number_or(1));
    const int lo = static_cast<int>(order.get("min_ni").number_or(1));
    // A largest node below the smallest is raised to it, which keeps the draw's range valid: 12
    // and 8 become 12 and 12.
    const int hi = std::max(lo, static_cast<int>(order.get("max_ni").number_or(lo)));
    const int tries = std::max(1, static_cast<int>(order.get("max_tries").number_or(1)));
    const double clear = order.get("clear_range").number_or(0);
    int ni = lo;
    for (int i = 0; i < tries; ++i) {
        ni = kit::irand(store, lo, hi);
        // The clearance test uses lane 1, as the real lane is drawn only afterwards. When no try
        // finds a clear node, the last one drawn is used all the same, so an order is not lost to
        // crowding.
        const std::optional<Vec2> at = paths->node_pos({pi, 1, ni});
        if (at && !enemy_near(store, *at, clear)) break;
    }
    const std::string t(free_field(*self, "spawn_t").string_or(""));
    EntityPtr e = store.services.db->create_entity(t);
    if (!e || !e->nav_path) return;
    const int lane = kit::irand(store, 1, 3);
    // Path, lane and node are set together with the position below, so the enemy stands on the
    // very node its path state names.
    e->nav_path->pi = pi;
    e->nav_path->spi = lane;
    e->nav_path->ni = ni;
    if (const std::optional<Vec2> at = paths->node_pos({pi, lane, ni})) {
        e->pos->x = at->x;
        e->pos->y = at->y;
    }
    queue_insert(store, e);
    // The notification goes out only for a kind not seen before; marking it straight away keeps
    // the next order in the same batch from repeating it.
    if (!is_seen(store, t)) {
        emit_signal(store, "wave-notification", "icon", t);
        (void)mark_seen(store, t);
    }
    if (EntityPtr fx = make_at(store, free_field(*self, "spawn_fx").string_or(""), where(*e))) {
        for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, fx);
    }
}

// One pass of the outer loop is one visit: hidden, arriving, docked, leaving. While docked it
// handles one piece of work at a time, and the leave and boss flags are looked at only between two
// pieces, so a cast under way is finished first.
Task<> flagship_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        body(self).hidden = true;
        while (!flag(*self, "arrive_requested") && !flag(*self, "_boss_requested")) co_await next_tick();
        // Both flags are cleared on arrival, so a leave asked for while the ship was away does not
        // send it off as soon as it docks.
        self->extra.set("arrive_requested", false);
        self->extra.set("leave_requested", false);
        body(self).hidden = false;
        // Set before the start animation, so orders that come in during the arrival are queued
        // rather than refused.
        self->extra.set("_arriving_or_docked", true);
        flagship_start(store, self, "start", false);
        queue_sound(store, name_of(free_field(*self, "sound_arrive")));
        co_await y_animation_wait(store, self);
        flagship_start(store, self, "idlespawning", true);
        while (!flag(*self, "leave_requested") && !flag(*self, "_boss_requested")) {
            // Waiting tideshifter orders go before airstrikes.
            if (const Table* q = free_field(*self, "spawn_queue").if_table(); q && q->length() > 0) {
                flagship_start(store, self, "calltideshifters", false);
                queue_sound(store, name_of(free_field(*self, "sound_whip")),
                            Value(Table::make_record({{"delay", number(*self, "sound_whip_delay")}})));
                co_await y_wait(store, number(*self, "cast_delay"));
                // The queue is taken after the cast delay, so orders that came in during the cast
                // are carried out with it. The field is emptied before the orders run, and later
                // ones start a fresh queue for the next cast.
                const Value taken = free_field(*self, "spawn_queue");
                self->extra.set("spawn_queue", Value());
                queue_sound(store, name_of(free_field(*self, "spawn_sound")));
                if (const Table* orders = taken.if_table())
                    for (std::size_t i = 1; i <= orders->length(); ++i)
                        if (const Table* o = orders->at(i).if_table()) carry_out(store, self, *o);
                co_await y_animation_wait(store, self);
                flagship_start(store, self, "idlespawning", true);
            } else if (number(*self, "airstrikes_pending") > 0) {
                // Without a target nothing is cast and the request stays pending, to be tried
                // again on the next tick.
                if (airstrike_target(store, *self)) {
                    flagship_start(store, self, "airstrike", false);
                    co_await y_wait(store, number(*self, "cast_delay"));
                    // The target of that moment: the group may have moved.
                    if (const EntityPtr target = airstrike_target(store, *self)) {
                        if (EntityPtr strike = make_at(store, free_field(*self, "airstrike_t").string_or(""), where(*target))) {
                            // The strike credits its damage to this id, so the hits count as the
                            // flagship's.
                            strike->extra.set("source_id", static_cast<double>(self->id));
                            queue_insert(store, strike);
                        }
                    }
                    // The request is spent once the cast delay has run, even if the last soldier
                    // has gone by then and no strike was made.
                    self->extra.set("airstrikes_pending", number(*self, "airstrikes_pending") - 1);
                    co_await y_animation_wait(store, self);
                    flagship_start(store, self, "idlespawning", true);
                }
            }
            co_await next_tick();
        }
        // The flag drops before the ship moves off, so new orders are refused from here on.
        // Unserved orders and strikes are discarded and do not carry over to the next visit.
        self->extra.set("_arriving_or_docked", false);
        self->extra.set("spawn_queue", Value());
        self->extra.set("airstrikes_pending", 0.0);
        if (flag(*self, "_boss_requested")) {
            // For the boss the ship stays visible: it skips the leave animation, marks itself in
            // position, and this coroutine ends for good.
            self->extra.set("_in_position", true);
            co_return;
        }
        flagship_start(store, self, "leave", false);
        co_await y_animation_wait(store, self);
    }
}

// ---- the troop ships ----

Task<> ship_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Only the first pass can skip the arrival. The flag is reset below, so a ship that began
    // docked comes in the normal way after its first departure.
    bool docked = flag(*self, "_start_docked");
    while (true) {
        if (!docked) {
            sprites_hide(self);
            while (!flag(*self, "arrive_requested")) co_await next_tick();
            // As with the flagship, a leave request from before the arrival is dropped.
            self->extra.set("arrive_requested", false);
            self->extra.set("leave_requested", false);
            sprites_show(self);
            animation_start(self, Name("start"), std::nullopt, store.tick_ts, false, 1);
            queue_sound(store, name_of(free_field(*self, "sound_arrive")));
            queue_sound(store, name_of(free_field(*self, "sound_ramp_drop")),
                        Value(Table::make_record({{"delay", number(*self, "sound_ramp_drop_delay")}})));
            co_await y_animation_wait(store, self);
        } else {
            sprites_show(self);
        }
        docked = false;
        animation_start(self, Name("idlespawning"), std::nullopt, store.tick_ts, true, 1);
        while (!flag(*self, "leave_requested")) co_await next_tick();
        animation_start(self, Name("leave"), std::nullopt, store.tick_ts, false, 1);
        queue_sound(store, name_of(free_field(*self, "sound_ramp_up")));
        queue_sound(store, name_of(free_field(*self, "sound_depart")));
        co_await y_animation_wait(store, self);
    }
}

// ---- the airstrike ----

struct StrikeEvent {
    // Seconds after the volley's release at t0, not a stage time.
    double t;
    int kind;  // 0 damage, 1 arrow, 2 stuck arrow
    Vec2 at;
};

// Builds the whole volley as a list of timed events, sorts it, then plays it back against the
// clock. The entity removes itself after its closing animation.
Task<> airstrike_update(EntityPtr self, Store& store, Ref<MainScript>) {
    queue_sound(store, name_of(free_field(*self, "sound_signal")));
    animation_start(self, Name("in"), std::nullopt, store.tick_ts, false, 1);
    const double in_ts = store.tick_ts;
    co_await y_animation_wait(store, self);
    body(self).name = Name("loop");
    body(self).loop = true;
    // Counted from the start of the opening animation, so that animation's length does not add to
    // the delay. If the moment has already passed, the wait below ends at once.
    const double strike_at = in_ts + number(*self, "strike_delay") - fts(76);
    while (!time_reached(store.tick_ts, strike_at)) co_await next_tick();
    const std::string arrow_t(free_field(*self, "arrow_fx").string_or(""));
    const std::string stuck_t(free_field(*self, "stuck_arrow_fx").string_or(""));
    const EntityPtr arrow_tpl = store.services.db->get_template(arrow_t);
    // The fall time comes from the arrow's own template, so the landing matches the arrow that is
    // drawn. Without a template it is 0.
    const double fall = arrow_tpl ? arrow_tpl->extra.get("fall_time").number_or(0) : 0;
    Random& rnd = store_random(store);
    const Vec2 spread = point_of(free_field(*self, "spread")).value_or(Vec2{0, 0});
    // The one damage event is due after a single fall time. The first arrow starts at 0, so the
    // damage comes as that arrow lands, but it is centred on the strike itself, not on the arrow's
    // random spot.
    std::vector<StrikeEvent> events{{fall, 0, where(*self)}};
    const int impacts = static_cast<int>(number(*self, "impacts"));
    for (int i = 0; i < impacts; ++i) {
        const double start = i == 0 ? 0 : rnd.real() * number(*self, "strike_duration");
        const double angle = rnd.real() * 2 * std::numbers::pi;
        // The square root spreads the arrows evenly over the ellipse; the bare draw would crowd
        // them in the middle. A draw of 0.25 gives 0.5, since half the radius encloses a quarter
        // of the area.
        const double dist = std::sqrt(rnd.real());
        const Vec2 at = where(*self) + Vec2{std::cos(angle) * dist * spread.x, std::sin(angle) * dist * spread.y};
        events.push_back({start, 1, at});
        // The stuck arrow appears where and when its falling arrow lands: with a fall of 0.5, one
        // started at 1.2 sticks at 1.7.
        events.push_back({start + fall, 2, at});
    }
    // The sort must be stable: damage was pushed first, so on equal times it stays ahead of the
    // first stuck arrow.
    std::stable_sort(events.begin(), events.end(), [](const StrikeEvent& a, const StrikeEvent& b) { return a.t < b.t; });
    queue_sound(store, name_of(free_field(*self, "sound_cast")));
    const double t0 = store.tick_ts;
    const Value& src = free_field(*self, "source_id");
    // A strike placed without a source counts as its own source.
    const EntityId source = src.is_number() ? static_cast<EntityId>(src.as_number()) : self->id;
    // The list is in time order, so one pass is enough, and events due on the same tick run
    // without a wait between them.
    for (const StrikeEvent& ev : events) {
        while (!time_reached(store.tick_ts - t0, ev.t)) co_await next_tick();
        if (ev.kind == 0) {
            queue_sound(store, name_of(free_field(*self, "sound_impact")));
            const auto flags = static_cast<std::uint32_t>(number(*self, "vis_flags"));
            const auto bans = static_cast<std::uint32_t>(number(*self, "vis_bans"));
            const double radius = number(*self, "radius");
            // Soldiers are looked up at the moment of impact, so those who walked in are hit and
            // those who left are spared. The search takes in the whole stage; the ellipse test
            // does the narrowing.
            for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, where(*self), 0,
                                                             std::numeric_limits<double>::infinity(), flags, bans)) {
                if (!is_inside_ellipse(where(*s), where(*self), radius)) continue;
                const int dmg = kit::irand(store, static_cast<int>(number(*self, "damage_min")),
                                           static_cast<int>(number(*self, "damage_max")));
                s35_damage(store, source, s->id, dmg, static_cast<std::uint32_t>(number(*self, "damage_type")));
            }
        } else if (EntityPtr fx = make_at(store, ev.kind == 1 ? arrow_t : stuck_t, ev.at)) {
            for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    animation_start(self, Name("out"), std::nullopt, store.tick_ts, false, 1);
    co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

// ---- the ship archers ----

struct Follow {
    // True while the ship is visible, the point is found and the archer is not on hold;
    // archer_update shoots only then.
    bool active = false;
    // True once the ship is missing or about to be removed; the archer then removes itself.
    bool gone = false;
};

// Keeps the archer on its attach point of the ship's current frame.
Follow follow(Store& store, const EntityPtr& self) {
    Follow f;
    // The ship is looked up by id on each call, so one that has left the store is noticed at the
    // next tick.
    const Value& sid = free_field(*self, "ship_id");
    const EntityPtr ship = sid.is_number() ? find_entity(store, static_cast<EntityId>(sid.as_number())) : EntityPtr();
    if (!ship || ship->pending_removal) {
        f.gone = true;
        return f;
    }
    // With the ship hidden the archer keeps its last position and is neither active nor gone, so
    // it waits for the next arrival.
    if (!ship->render || ship->render->sprites.empty() || ship->render->sprites.front()->hidden) return f;
    const std::string point(free_field(*self, "attach_point").string_or(""));
    if (!store.services.skeletons) {
        // A run that draws no skeletons (the headless one) has no frame to
        // follow: the archer stands on its point of the docked frame, which
        // the ship's template keeps.
        const std::optional<Vec2> deck = point_of(rec(free_field(*ship, "archer_deck"), point));
        if (!deck)
            throw std::runtime_error(format("attach point %s not found in %s", point, std::string(body(ship).prefix->view())));
        self->pos->x = ship->pos->x + deck->x;
        // The point's y runs opposite to the entity's, hence the minus: a ship at y 300 with a
        // point at 40 puts the archer at 260. The skeleton branch below does the same.
        self->pos->y = ship->pos->y - deck->y;
        // On hold the archer still moves with the ship but may not shoot.
        f.active = !flag(*self, "_hold");
        return f;
    }
    if (ship->render->frames.empty() || !ship->render->frames.front() || !ship->render->frames.front()->exo_frame)
        return f;
    const SkeletalFrame& frame = *ship->render->frames.front()->exo_frame;
    // Without an exo the iterator is only a placeholder, so the next line must test frame.exo
    // before comparing it. A name the exo does not know is a data error and throws.
    const auto idx = frame.exo ? frame.exo->attach_idx.find(point) : decltype(frame.exo->attach_idx)::const_iterator{};
    if (!frame.exo || idx == frame.exo->attach_idx.end())
        throw std::runtime_error(format("attach point %s not found in %s", point, std::string(body(ship).prefix->view())));
    const auto at = frame.a.find(idx->second);
    // The frame stores a position counted from 1: with 12 entries, 12 reads entries[11]. A point
    // this frame lacks, or one out of range, leaves the archer where it was and inactive for the
    // tick.
    if (at == frame.a.end() || at->second < 1 || static_cast<std::size_t>(at->second) > frame.entries.size()) return f;
    const SkeletalEntry& e = frame.entries[static_cast<std::size_t>(at->second - 1)];
    self->pos->x = ship->pos->x + e.x;
    self->pos->y = ship->pos->y - e.y;
    f.active = !flag(*self, "_hold");
    return f;
}

EntityPtr nearest_soldier(Store& store, const EntityPtr& self) {
    const std::vector<EntityPtr> found =
        find_soldiers_in_range(store, store.entities, where(*self), number(*self, "min_range"), number(*self, "max_range"),
                               static_cast<std::uint32_t>(number(*self, "vis_flags")),
                               static_cast<std::uint32_t>(number(*self, "vis_bans")));
    EntityPtr best;
    double best_d = std::numeric_limits<double>::infinity();
    for (const EntityPtr& s : found) {
        const double d = distance(where(*self), where(*s));
        // On equal distances the first soldier found wins; with nobody in range the result is
        // null.
        if (d < best_d) {
            best_d = d;
            best = s;
        }
    }
    return best;
}

bool lost(Store& store, const EntityPtr& t) {
    // The pointer keeps a soldier's object alive after it has left the store, so being non-null is
    // not enough and the store is asked as well.
    return !t || is_dead(*t) || !store.entities.contains(t->id);
}

void face(const EntityPtr& self, const EntityPtr& target) {
    // The flip also decides the side the bullet starts from, so a caller must face the target
    // before working out the offset.
    body(self).flip_x = target->pos->x < self->pos->x;
}

// Follows the ship on each tick and shoots in volleys: opening animation, a number of loops with
// one bullet each, closing animation. The inner waits call follow too, not just for its answer but
// because it moves the archer; a wait without it would leave the archer behind a moving ship.
Task<> archer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    body(self).hidden = false;
    // The second sprite is shown only by the archer whose attach point it tracks. This is settled
    // once, then applied on each pass of the main loop.
    const bool flag_shown = self->render->sprites.size() > 1 &&
                            self->render->sprites[1]->track_attach_point &&
                            self->render->sprites[1]->track_attach_point->view() ==
                                free_field(*self, "attach_point").string_or("");
    animation_start(self, Name("idle"), true, store.tick_ts, true, 1);
    double next = std::numeric_limits<double>::infinity();
    bool was_active = false;
    while (true) {
        const Follow f = follow(store, self);
        if (f.gone) {
            queue_remove(store, self);
            co_return;
        }
        if (self->render->sprites.size() > 1) self->render->sprites[1]->hidden = !flag_shown;
        // Each time the archer becomes active its first shot is drawn from 0 to one full cooldown,
        // so archers on one deck do not all start together.
        if (f.active && !was_active) next = store.tick_ts + store_random(store).real() * number(*self, "attack_cooldown");
        was_active = f.active;
        if (f.active && time_reached(store.tick_ts, next)) {
            EntityPtr target = nearest_soldier(store, self);
            if (target) {
                // A short random pause before the volley, cut off if the archer turns inactive.
                const double wait_until = store.tick_ts + store_random(store).real() * number(*self, "fire_delay_max");
                while (!time_reached(store.tick_ts, wait_until) && follow(store, self).active) co_await next_tick();
                // The target may have died during the pause, so a new one is sought before giving
                // up.
                if (lost(store, target)) target = nearest_soldier(store, self);
            }
            // When this fails, next stays in the past and the search is repeated on the following
            // tick instead of after a cooldown.
            if (target && follow(store, self).active) {
                const double v = number(*self, "attack_cooldown_variance");
                // The factor runs from 1 - v to 1 + v: with a cooldown of 2 and v of 0.25, the gap
                // lies between 1.5 and 2.5. It counts from the start of the volley, so the
                // volley's length is part of it.
                next = store.tick_ts + number(*self, "attack_cooldown") * (1 - v + 2 * v * store_random(store).real());
                face(self, target);
                animation_start(self, Name("shootStart"), std::nullopt, store.tick_ts, false, 1);
                while (!animation_finished(store, self) && !follow(store, self).gone) co_await next_tick();
                const int loops = static_cast<int>(number(*self, "loops", 1));
                for (int i = 0; i < loops; ++i) {
                    if (!follow(store, self).active) break;
                    // Each shot may change target, so a volley goes on after its first soldier
                    // falls and ends early only when nobody is left in range.
                    if (lost(store, target)) target = nearest_soldier(store, self);
                    if (!target) break;
                    face(self, target);
                    animation_start(self, Name("shootLoop"), std::nullopt, store.tick_ts, false, 1);
                    const double shot = store.tick_ts;
                    // The bullet leaves shoot_time into the loop animation; the rest of that
                    // animation plays after it.
                    while (!time_reached(store.tick_ts - shot, number(*self, "shoot_time")) && follow(store, self).active)
                        co_await next_tick();
                    // Checked at the moment of release: a target that by now bans ranged attacks
                    // ends the volley without this bullet.
                    if (!follow(store, self).active || (target->vis && (target->vis->bans & F_RANGED))) break;
                    Vec2 off = point_of(free_field(*self, "bullet_start_offset")).value_or(Vec2{0, 0});
                    // The offset is mirrored with the sprite: 12 to the right becomes 12 to the
                    // left.
                    if (body(self).flip_x) off.x = -off.x;
                    EntityPtr b = store.services.db->create_entity(free_field(*self, "bullet_t").string_or(""));
                    if (b && b->bullet) {
                        const Vec2 from = where(*self) + off;
                        const Vec2 hit = target->unit ? target->unit->hit_offset : Vec2{0, 0};
                        b->pos->x = from.x;
                        b->pos->y = from.y;
                        b->bullet->from = from;
                        // Aimed at where the target stands now plus its hit offset, or at its bare
                        // position if it has no unit part.
                        b->bullet->to = where(*target) + hit;
                        b->bullet->target_id = target->id;
                        b->bullet->source_id = self->id;
                        queue_insert(store, b);
                    }
                    while (!animation_finished(store, self) && !follow(store, self).gone) co_await next_tick();
                }
                // The breaks above lead here as well, so a volley cut short still closes properly
                // before going idle. If the ship is gone the waits end at once and the main loop
                // removes the archer.
                animation_start(self, Name("shootEnd"), std::nullopt, store.tick_ts, false, 1);
                while (!animation_finished(store, self) && !follow(store, self).gone) co_await next_tick();
                animation_start(self, Name("idle"), true, store.tick_ts, true, 1);
            }
        }
        co_await next_tick();
    }
}

// ---- the landing's ships and bridges ----

Task<> intro_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (flag(*self, "play_intro")) {
        // Backdating the start skips the first intro_skip seconds of the animation.
        animation_start(self, Name("start"), std::nullopt, store.tick_ts - number(*self, "intro_skip"), false, 1);
        co_await y_animation_wait(store, self);
        // Emptied so that the frame rate used for the intro does not carry over into the idle
        // animation.
        body(self).fps = std::nullopt;
    }
    // Runs with or without the intro: once this piece is idle, the first sprite of each entity of
    // the named template is hidden.
    if (const std::optional<Name> hide = name_of(free_field(*self, "idle_hide_template")))
        for (const EntityPtr& e : find_all_t(&store, hide->view()))
            if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->hidden = true;
    animation_start(self, name_of(free_field(*self, "idle_animation")), std::nullopt, store.tick_ts, true, 1);
}

}  // namespace

void register_stage_24_fleet_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s24_flagship].update = &flagship_update;
    s["decal_stage_24_ship"].update = &ship_update;
    s["decal_stage_24_flagship_airstrike"].update = &airstrike_update;
    s[k_s24_archer].update = &archer_update;
    s["decal_stage_24_intro"].update = &intro_update;
}

void bind_stage_24_fleet_events(EntityDb& db) {
    // flagship_on_event treats a name it does not test for as tideshifters, so an event added to
    // this list needs its own branch there.
    bind(db, k_s24_flagship, {"flagship_arrive", "flagship_leave", "flagship_airstrike", "flagship_tideshifters"},
         &flagship_on_event);
    // Both ships hear both events; ship_on_event sorts them out by ship_id.
    for (const char* t : {"decal_stage_24_ship_1", "decal_stage_24_ship_2"})
        bind(db, t, {"ship_arrive", "ship_leave"}, &ship_on_event);
}

}  // namespace zq::game

// Stage 16's treant killers: golden oaks that eat the enemies by their
// road on a tap until the corruption reaches them, then throw bombs that
// let skeletons out onto the roads on the wave sheet's word; and the
// editor's oak that marks the three throw zones.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_16.hpp"
#include "game/stages/stage_16_kit.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::set;
using stage_object_kit::clear_tap;
using stage_object_kit::set_clickable;
using stage_object_kit::tapped;
using namespace stage_16_kit;

// Runs each killer as one loop, killer_update, which sleeps until the first wave, answers taps
// with instakill_area and, once corrupted, throws volleys with fire_bullets. The event hooks do
// not act themselves beyond starting the transformation: they leave `ability`, `transforming` and
// `pending_bullets_zone` for the loop to pick up between actions. A bomb carries its landing node
// in its own fields, and killer_bomb_update hands that node to the payload it drops. The editor
// hooks keep `bullets_zone_1` to `bullets_zone_3`, which the volleys aim at, in step with three
// movable markers.
std::string tree_name(const Entity& e) {
    if (e.tower) {
        // A name set on the tower part wins over the entity's own field. With neither the name is
        // empty.
        const Value& v = e.tower->extra.get("tree_name");
        if (v.is_string()) return v.as_string();
    }
    return std::string(free_field(e, "tree_name").string_or(""));
}

// Where one bomb comes down and the node its payload walks on from: path, lane and node number,
// all counted from 1.
struct Landing {
    Vec2 pos;
    int pi = 0, spi = 1, ni = 1;
};

// ---- the treant killer ----

std::optional<std::vector<Landing>> zone_landing_nodes(Store& store, const Entity& self, const Attack& a, int zone) {
    const std::optional<Vec2> centre = point_of(free_field(self, "bullets_zone_" + std::to_string(zone)));
    // A zone at (0, 0) counts as not set. Returning nothing makes fire_bullets aim at the foremost
    // enemies instead.
    if (!centre || (centre->x == 0 && centre->y == 0)) return std::nullopt;
    const std::optional<NearestNode> base = stage_08_kit::nearest_valid_node(store, *centre);
    const PathDb* paths = store.services.path_db;
    if (!base || !paths) return std::nullopt;
    // Path numbers start at 1 and the list at 0, hence the - 1. At most three lanes are used even
    // if the path has more.
    const int lanes = std::min(3, static_cast<int>(paths->paths()[static_cast<std::size_t>(base->pi - 1)].size()));
    const double radius = self.tower ? self.tower->extra.get("bullets_zone_radius").number_or(90) : 90;
    const double min_dist = self.tower ? self.tower->extra.get("bullets_min_dist").number_or(50) : 50;
    std::vector<int> candidates;
    const int end = paths->get_end_node(base->pi).value_or(1);
    // Nodes are tested on lane 1 only. The lane is drawn later, so a bomb on another lane may land
    // a little outside the radius.
    for (int ni = 1; ni <= end; ++ni)
        if (const std::optional<Vec2> p = paths->node_pos({base->pi, 1, ni}); p && distance(*p, *centre) <= radius)
            candidates.push_back(ni);
    // When no node of the path is within the radius, the one nearest to the zone's centre still
    // gives the bombs a place to land.
    if (candidates.empty()) candidates.push_back(base->ni);
    std::vector<Landing> out;
    std::vector<int> pool;
    bool refilled = false;
    const int count = static_cast<int>(attack_field(a, "projectile_count", 1));
    // Draws nodes without putting them back, so bombs spread over the zone before a node repeats.
    // The guard ends the loop after 1000 draws whatever the spacing allows.
    for (int guard = 0; static_cast<int>(out.size()) < count && guard < 1000; ++guard) {
        if (pool.empty()) {
            // False for the first filling and true for later ones. Once each candidate has been
            // tried, the minimum distance no longer counts: with one candidate and three bombs,
            // the first takes it and the other two share its node, where the rule would otherwise
            // turn them away.
            refilled = !out.empty() || guard > 0;
            pool = candidates;
        }
        const int k = rand_index(store, pool.size());
        const int ni = pool[static_cast<std::size_t>(k)];
        pool.erase(pool.begin() + k);
        const int spi = static_cast<int>(store_random(store).integer(1, lanes));
        const Vec2 p = paths->node_pos({base->pi, spi, ni}).value_or(*centre);
        const bool crowded = !refilled && std::any_of(out.begin(), out.end(), [&](const Landing& l) {
            return distance(l.pos, p) < min_dist;
        });
        if (!crowded) out.push_back({p, base->pi, spi, ni});
    }
    return out;
}

void throw_bomb(Store& store, const Entity& self, const Attack& a, const Landing& l) {
    const std::string bomb(a.bullet ? a.bullet->view() : "");
    const Vec2 off = a.bullet_start_offset.empty() ? Vec2{0, 0} : a.bullet_start_offset.front();
    const Vec2 from = range_centre(self) + off;
    EntityPtr b = make_at(store, bomb, from);
    if (!b) return;
    // These fields are the whole contract with killer_bomb_update, which reads the flight from
    // `from` and `to` and the payload's node from `_pi`, `_spi` and `_ni`.
    b->extra.set("from", Value(Table::make({from.x, from.y})));
    b->extra.set("to", Value(Table::make({l.pos.x, l.pos.y})));
    b->extra.set("_pi", static_cast<double>(l.pi));
    b->extra.set("_spi", static_cast<double>(l.spi));
    b->extra.set("_ni", static_cast<double>(l.ni));
    b->extra.set("source_id", static_cast<double>(self.id));
    queue_insert(store, b);
}

// Fixes the landing points before the animation starts, so enemies moving during the wind-up do
// not change them. A zone comes first; without one, or when it yields no points, the volley goes
// for the foremost enemies.
Task<> fire_bullets(Store& store, EntityPtr self, Ref<Attack> a, std::optional<int> zone) {
    std::vector<Landing> points;
    if (zone)
        if (std::optional<std::vector<Landing>> z = zone_landing_nodes(store, *self, *a, *zone)) points = *z;
    if (points.empty()) {
        // Aims ahead by the wind-up plus the bomb's own time: 0.5 seconds of cast and 1 of flight
        // mean 1.5 seconds of walking.
        const double prediction = a->cast_time.value_or(0) + time_to_blow(store, a->bullet ? a->bullet->view() : "");
        for (const Vec2& p : volley_points(store, *self, static_cast<int>(attack_field(*a, "projectile_count", 1)),
                                           foremost_aims(store, *self, *a, prediction))) {
            Landing l{p};
            // The nearest node gives the path and node number; the lane stays 1.
            if (const std::optional<NearestNode> n = stage_08_kit::nearest_valid_node(store, p)) {
                l.pi = n->pi;
                l.ni = n->ni;
            }
            points.push_back(l);
        }
    }
    animation_start(self, Name("attack_corrupted"), std::nullopt, store.tick_ts, false, 2, true);
    queue_sound(store, a->sound);
    co_await y_wait(store, a->cast_time.value_or(0));
    for (const Landing& l : points) {
        throw_bomb(store, *self, *a, l);
        // Three frames between throws make the volley a stream instead of one burst.
        co_await y_wait(store, fts(3));
    }
    // Lets the throw finish, since the caller puts the body back to its idle as soon as this
    // returns.
    co_await y_animation_wait(store, self, 2);
}

// What the killer can eat: enemies in range that are neither bosses nor flying and do not ban
// instant kills. An enemy without a vis part passes the filter.
std::vector<EntityPtr> prey_near(Store& store, Vec2 at, double radius) {
    return find_enemies_in_range(store, store.entities, at, 0, radius, 0, F_BOSS | F_FLYING,
                                 [](const EntityPtr& e, Vec2) {
                                     return !(e->vis && ((e->vis->flags & (F_BOSS | F_FLYING)) || (e->vis->bans & F_INSTAKILL)));
                                 });
}

// One bite: aims where most of the prey will be, strikes, and eats what is really there. Returns
// true when the strike caught something, even if a victim dies before the damage lands; the caller
// then sends the oak to sleep.
Task<bool> instakill_area(Store& store, EntityPtr self, Ref<Attack> a) {
    const Vec2 point = self->tower && self->tower->default_rally_pos
                           ? Vec2{self->tower->default_rally_pos->x, self->tower->default_rally_pos->y}
                           : where(*self);
    const double detect = attack_field(*a, "instakill_detection_radius", 90);
    const double radius = attack_field(*a, "instakill_radius", 45);
    const double ahead = a->node_prediction.value_or(0);
    // This first search only chooses the aim. The victims are looked up again at the strike, as
    // the enemies walk on during the wind-up.
    const std::vector<EntityPtr> prey = prey_near(store, point, detect);
    Vec2 aim = point;
    if (!prey.empty()) {
        std::vector<Vec2> predicted;
        const PathDb* paths = store.services.path_db;
        for (const EntityPtr& e : prey)
            predicted.push_back(paths ? paths->predict_enemy_pos(*e, ahead).value_or(where(*e)) : where(*e));
        // Tries each predicted position as the centre of the bite and keeps the one that covers
        // the most others, or on a tie the one nearer to the oak's point. With prey in a row at x
        // 0, 30 and 60 and a radius of 45, the middle one covers all three and wins.
        std::size_t best = 0, best_count = 0;
        std::vector<Vec2> best_group;
        for (std::size_t i = 0; i < predicted.size(); ++i) {
            std::vector<Vec2> group;
            for (const Vec2& q : predicted)
                if (is_inside_ellipse(q, predicted[i], radius)) group.push_back(q);
            const bool nearer = distance(predicted[i], point) < distance(predicted[best], point);
            if (group.size() > best_count || (group.size() == best_count && nearer)) {
                best = i;
                best_count = group.size();
                best_group = group;
            }
        }
        Vec2 sum{0, 0};
        for (const Vec2& q : best_group) sum = sum + q;
        // The bite goes to the middle of the best group, not to one enemy. Without prey this is
        // skipped and the tongue shoots at the oak's own point.
        aim = sum * (1.0 / static_cast<double>(std::max<std::size_t>(1, best_group.size())));
    }
    animation_start(self, Name(a->animation ? a->animation->view() : "attack"), std::nullopt, store.tick_ts, false, 2,
                    true);
    queue_sound(store, name_of(free_field(*self, "sound_instakill")));
    co_await y_wait(store, fts(6));
    const Vec2 origin = range_centre(*self) + Vec2{0, 40};
    if (EntityPtr tongue = make_at(store, "fx_stage_16_treant_killer_tongue", origin)) {
        Sprite& s = *tongue->render->sprites.front();
        // Turned towards the aim and stretched along its length only: a distance of 129 gives a
        // scale of 1 and 258 gives 2.
        s.r = std::atan2(aim.y - origin.y, aim.x - origin.x);
        s.scale = Vec2{distance(origin, aim) / 129.0, 1};
        s.ts = store.tick_ts;
        queue_insert(store, tongue);
    }
    co_await y_wait(store, fts(2));
    // Eight frames after the start, the wider detection radius no longer matters; only prey within
    // the smaller one around the aim is caught.
    const std::vector<EntityPtr> victims = prey_near(store, aim, radius);
    if (!victims.empty()) {
        queue_sound(store, name_of(free_field(*self, "sound_eat")));
        for (const EntityPtr& v : victims) {
            // The victims are tangled first and killed five frames later, so the effect is seen to
            // close around them.
            s35_modifier(store, "mod_stage_16_treant_killer_tangle", self->id, v->id);
            if (EntityPtr fx = make_at(store, "fx_stage_16_treant_killer_tangle", where(*v))) {
                fx->render->sprites.front()->flip_x = v->render && !v->render->sprites.empty() &&
                                                      v->render->sprites.front()->flip_x;
                fx->render->sprites.front()->ts = store.tick_ts;
                queue_insert(store, fx);
            }
        }
        co_await y_wait(store, fts(5));
        for (const EntityPtr& v : victims) {
            // A victim may have died or left during those five frames; it is skipped, so it
            // neither takes damage nor counts as eaten.
            if (!store.entities.contains(v->id) || v->pending_removal || !v->health || v->health->dead) continue;
            if (v->unit) v->unit->can_explode = false;
            // Set before the damage, because it governs how the death that follows is shown.
            if (v->unit) v->unit->hide_during_death = true;
            s35_damage(store, self->id, v->id, 0, DAMAGE_EAT | DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS);
            // Sent once per enemy eaten, not once per bite.
            emit_signal(store, k_s16_eaten_signal);
        }
    }
    co_await y_animation_wait(store, self, 2);
    if (!victims.empty()) co_await y_body(store, self, "eat");
    co_return !victims.empty();
}

// The corruption is kept as the attack's `ability`, so an oak whose attack already says "bullets"
// when its script starts is corrupted from the beginning. Nothing here turns it back.
bool corrupted(const Attack& a) {
    return a.extra.get("ability").string_or("") == "bullets";
}

void killer_on_corrupt(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    // The event names one tree, and each killer compares that name with its own to see whether it
    // is meant.
    if (args.empty() || args[0].string_or("") != tree_name(*self)) return;
    const Ref<Attack> a = attack_of(*self);
    if (!a) return;
    a->extra.set("ability", "bullets");
    set_clickable(*self, false);
    if (self->tower) self->tower->can_hover = false;
    set(*self, "transforming", true);
    animation_start(self, Name("transformation"), std::nullopt, store.tick_ts, false, 2, true);
    // An oak corrupted before its script has run makes no sound; killer_update then goes straight
    // to the corrupted idle.
    if (flag(*self, "update_started")) queue_sound(store, name_of(free_field(*self, "sound_transformation")));
}

// Only notes the zone; the loop throws when it is next free. There is one slot, so a second call
// before that replaces the first. An oak not yet corrupted ignores the call, and a call without a
// zone means zone 1.
void killer_on_throw(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    if (args.empty() || args[0].string_or("") != tree_name(*self)) return;
    const Ref<Attack> a = attack_of(*self);
    if (!a || !corrupted(*a)) return;
    const std::optional<int> zone = args.size() > 1 ? stage_object_kit::whole(args[1]) : std::nullopt;
    set(*self, "pending_bullets_zone", static_cast<double>(zone.value_or(1)));
}

// The corruption event can arrive during any wait here, so corrupted(*a) is asked again after each
// one before the golden look or the click area is restored.
Task<> killer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set(*self, "update_started", true);
    const Ref<Attack> a = attack_of(*self);
    if (!a) co_return;
    bool available = false;
    // Already corrupted at the start: no sleep, no waking and no transformation, and the throws
    // may begin before the first wave.
    if (corrupted(*a)) {
        available = true;
        set_clickable(*self, false);
        set(*self, "transforming", false);
        body(self, "idle_corrupted", true);
    } else {
        set_clickable(*self, false);
        body(self, "sleep_loop", true, true);
        while (store.wave_group_number < 1) co_await next_tick();
        if (!corrupted(*a)) co_await y_body(store, self, "wake_up");
        available = true;
        // Drops a tap left over from the time asleep, which would otherwise set off a bite on
        // waking.
        clear_tap(*self);
        if (!corrupted(*a)) {
            set_clickable(*self, true);
            body(self, "idle", true);
        }
    }
    while (true) {
        // The hook started the animation and the loop waits for its end here, before it takes up a
        // throw that is already pending.
        if (flag(*self, "transforming")) {
            co_await y_animation_wait(store, self, 2);
            set(*self, "transforming", false);
            body(self, "idle_corrupted", true);
        }
        std::string action;
        std::optional<int> zone;
        // A pending throw goes before a tap and is cleared when taken, so it is thrown once.
        if (available && !free_field(*self, "pending_bullets_zone").is_nil()) {
            zone = static_cast<int>(field(*self, "pending_bullets_zone", 1));
            set(*self, "pending_bullets_zone", Value());
            action = "bullets_zone";
        } else if (tapped(*self)) {
            clear_tap(*self);
            if (available) action = "click";
        }
        if (!action.empty()) {
            available = false;
            set_clickable(*self, false);
            // A tap made just before the corruption may still be waiting. It becomes a volley
            // without a zone, so the foremost enemies are the target.
            if (action == "bullets_zone" || corrupted(*a)) {
                co_await fire_bullets(store, self, a, zone);
                body(self, "idle_corrupted", true);
                available = true;
            } else if (!(co_await instakill_area(store, self, a))) {
                // A bite that caught nothing costs no cooldown: the oak can be tapped again at
                // once.
                body(self, "idle", true);
                available = true;
                set_clickable(*self, true);
            } else {
                if (!corrupted(*a)) {
                    // After a meal the oak falls asleep, sleeps through its cooldown and wakes.
                    // The corruption breaks off each of these waits, and the top of the loop then
                    // finishes the transformation.
                    animation_start(self, Name("sleep_start"), std::nullopt, store.tick_ts, false, 2, true);
                    while (!animation_finished(store, self, 2) && !corrupted(*a)) co_await next_tick();
                }
                if (!corrupted(*a)) {
                    body(self, "sleep_loop", true, true);
                    co_await y_wait(store, a->cooldown.value_or(0), [&] { return corrupted(*a); });
                }
                if (corrupted(*a)) {
                    // The cooldown belongs to the golden oak; a corrupted one may throw right
                    // away.
                    available = true;
                } else {
                    co_await y_body(store, self, "wake_up");
                    available = true;
                    if (!corrupted(*a)) {
                        set_clickable(*self, true);
                        body(self, "idle", true);
                    }
                }
            }
        }
        co_await next_tick();
    }
}

// The bomb flies its arc, then lets its payload out onto the road it fell on.
Task<> killer_bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 from = point_of(free_field(*self, "from")).value_or(where(*self));
    const Vec2 to = point_of(free_field(*self, "to")).value_or(where(*self));
    // The lower bound keeps the division below from hitting zero.
    const double flight = std::max(0.1, field(*self, "flight_time", 1));
    const double height = field(*self, "arc_height", 60);
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, flight)) {
        const double t = (store.tick_ts - start) / flight;
        // A straight line plus a parabola that is 0 at both ends and full in the middle: with a
        // height of 60 the bomb is 45 up at a quarter of the way and 60 at half.
        stage_08_kit::put_at(*self, from + (to - from) * t + Vec2{0, height * 4 * t * (1 - t)});
        co_await next_tick();
    }
    // The loop ends before it reaches t = 1, so the bomb is set down exactly on its target.
    stage_08_kit::put_at(*self, to);
    // The payload starts on the node chosen at the throw, so it walks on from where the bomb fell.
    // One without a nav_path is not inserted, and the bomb still goes.
    if (EntityPtr e = make_at(store, free_field(*self, "payload_t").string_or(""), to); e && e->nav_path) {
        e->nav_path->pi = static_cast<int>(field(*self, "_pi", 1));
        e->nav_path->spi = static_cast<int>(field(*self, "_spi", 1));
        e->nav_path->ni = static_cast<int>(field(*self, "_ni", 1));
        queue_insert(store, e);
    }
    queue_remove(store, self);
}

// ---- the editor's oak and its three throw zones ----

std::string zone_key(int i) {
    return "bullets_zone_" + std::to_string(i);
}

bool editor_killer_insert(const EntityPtr& self, Store& store) {
    if (!store.services.db) return true;
    // The general tower hook runs first, so the oak is set up like other editor towers before its
    // markers are added.
    if (const EditorInsertHook base = store.services.db->scripts()["editor_tower"].editor_insert) base(self, store);
    TablePtr ids = Table::make();
    const Vec2 at = where(*self);
    for (int i = 1; i <= 3; ++i) {
        const std::optional<Vec2> set_at = point_of(free_field(*self, zone_key(i)));
        // The same test zone_landing_nodes uses, so a zone the game would ignore gets a starting
        // place here.
        const bool unset = !set_at || (set_at->x == 0 && set_at->y == 0);
        // Unset zones are laid out in a row 60 below the oak and 60 apart: for an oak at (400,
        // 300) they are (340, 240), (400, 240) and (460, 240).
        const Vec2 p = unset ? Vec2{at.x + 60.0 * (i - 2), at.y - 60} : *set_at;
        EntityPtr marker = make_at(store, "editor_treant_killer_zone_point", p);
        if (!marker) continue;
        marker->extra.set("tower_id", static_cast<double>(self->id));
        marker->extra.set("zone", static_cast<double>(i));
        self->extra.set(zone_key(i), Value(Table::make({p.x, p.y})));
        queue_insert(store, marker);
        ids->set(static_cast<double>(i), static_cast<double>(marker->id));
    }
    // Kept on the editor part so that editor_killer_remove can take the markers away together with
    // the oak.
    if (self->editor) self->editor->extra.set("killer_zone_ids", Value(ids));
    return true;
}

bool editor_killer_remove(const EntityPtr& self, Store& store) {
    if (store.services.db)
        if (const EditorInsertHook base = store.services.db->scripts()["editor_tower"].editor_remove) base(self, store);
    const Table* ids = self->editor ? self->editor->extra.get("killer_zone_ids").if_table() : nullptr;
    // The markers are looked up by id, so one that is already gone is simply passed over.
    for (const Value& id : ids ? ids->array() : std::vector<Value>{})
        if (const EntityPtr m = stage_08_kit::by_id(store, id)) queue_remove(store, m);
    return true;
}

// A zone marker and its oak's zone are one point: moving the marker moves the zone.
Task<> editor_zone_point_update(EntityPtr self, Store& store) {
    // Works one way, each tick: the marker's position overwrites the oak's zone, so a zone edited
    // on the oak itself does not last while its marker is there.
    while (true) {
        if (const EntityPtr oak = stage_08_kit::by_id(store, free_field(*self, "tower_id")))
            oak->extra.set(zone_key(static_cast<int>(field(*self, "zone", 1))),
                           Value(Table::make({where(*self).x, where(*self).y})));
        co_await next_tick();
    }
}


void bind_two_events(EntityDb& db, std::string_view tmpl) {
    const EntityPtr t = db.find_template(tmpl);
    if (!t) return;
    if (!t->events) t->events = Ref<Events>::make();
    // The template's list is replaced, not added to. Binding twice therefore does not make a hook
    // run twice, but events the template had before are dropped.
    t->events->list.clear();
    for (const auto& [name, hook] : {std::pair{k_s16_corrupt_event, &killer_on_corrupt}, std::pair{k_s16_throw_event, &killer_on_throw}}) {
        Ref<Event> ev = Ref<Event>::make();
        ev->name = Name(name);
        ev->on_event = hook;
        t->events->list.push_back(ev);
    }
}


}  // namespace

void register_stage_16_killer_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s16_killer].update = &killer_update;
    t["bomb_stage_16_treant_killer"].update = &killer_bomb_update;
    t["editor_treant_killer"].editor_insert = &editor_killer_insert;
    t["editor_treant_killer"].editor_remove = &editor_killer_remove;
    t["editor_treant_killer_zone_point"].editor_update = &editor_zone_point_update;
}

void bind_stage_16_killer_events(EntityDb& db) {
    // Has to find the killer's template in the database; without it nothing is bound.
    bind_two_events(db, k_s16_killer);
}

}  // namespace zq::game

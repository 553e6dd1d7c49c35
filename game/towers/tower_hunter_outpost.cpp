/*
 * Runs an outpost that keeps two kinds of unit in one list, `barrack->soldiers`: hunters in the
 * first `max_soldiers` places, crows behind them. outpost_update refills both, arms the units,
 * works the door and passes on a new rally point; each unit it makes comes through y_spawn. A crow
 * runs its own routine, circling the outpost it finds through `tower_id` and diving at enemies
 * through y_chase. Hunters rely on the framework's barrack soldier, with a filter that spreads
 * their shots. Spawn counts and the ranged switch sit in the tower's persistent data, while the
 * `extra` fields of tower and units carry the rest of what they share.
 */
#include "game/towers/tower_hunter_outpost.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// Slots count from 1. The unit in this slot goes for the foremost enemy, while the others choose
// at random.
constexpr double k_crow_foremost_slot = 1;
constexpr double k_hunter_foremost_slot = 1;
// Seconds from `start_ts`, which is set before the spawn animation, so that animation counts
// towards the delay.
constexpr double k_crow_engage_delay = 0.7;
constexpr std::size_t k_door_sid = 3;
const char* const k_armed_prefix = "celtic_tower_hunter_lvl2";

std::string crow_template(const Entity& tower) {
    return tk::text_field(tower.extra.get("crow_template"));
}

// Id 0 marks an empty place in the soldier list and is answered without a search.
EntityPtr in_store(const Store& store, EntityId id) {
    return id ? find_entity(store, id) : EntityPtr{};
}

// A unit's slot in its outpost's list (from 1).
double slot_of(const Entity& unit) {
    return unit.soldier ? unit.soldier->extra.get("tower_soldier_idx").number_or(1) : 1;
}

// A value below 1 falls back to the default before the cast, as a negative number has no meaning
// as an unsigned sprite index: -1 gives 3.
std::size_t door_sid(const Entity& tower) {
    const double sid = tower.render ? tower.render->extra.get("door_sid").number_or(k_door_sid) : k_door_sid;
    return sid >= 1 ? static_cast<std::size_t>(sid) : k_door_sid;
}

double power_level_of(const Entity& tower, std::string_view power) {
    const Table* p = tower.powers ? tower.powers->extra.get(power).if_table() : nullptr;
    return p ? p->get("level").number_or(0) : 0;
}

// Creates the table on first use and adds a zero for a template only where no count exists, so it
// can be called again at any time without losing counts.
Table& spawns_count(const EntityPtr& tower) {
    Table& data = tk::persistent(tower);
    if (!data.get("spawns_count").is_table()) data.set("spawns_count", Value(Table::make()));
    Table& counts = *data.get("spawns_count").as_table();
    for (const std::string& name : {crow_template(*tower), tk::text_field(tower->extra.get("soldier_template"))}) {
        if (!name.empty() && counts.get(name).is_nil()) counts.set(name, 0.0);
    }
    return counts;
}

bool ranged_enabled(const EntityPtr& tower) {
    return tk::persistent(tower).get("ranged_enabled").truthy();
}

// A unit takes the ranged attack and the armed look once the power is bought.
void apply_ranged(const EntityPtr& tower, const EntityPtr& unit) {
    // Runs for each new unit and again for the whole list when the power is bought. A unit without
    // a ranged attack leaves here and keeps its look.
    if (!ranged_enabled(tower) || !unit->ranged || unit->ranged->attacks.empty()) return;
    unit->ranged->attacks[0]->disabled = false;
    if (unit->render && !unit->render->sprites.empty()) sprite_at(unit, 1).prefix = Name(k_armed_prefix);
}

void enable_ranged(Store& store, const EntityPtr& tower) {
    // Set before the loop, because apply_ranged does nothing until it reads this flag.
    tk::persistent(tower).set("ranged_enabled", true);
    for (EntityId id : tower->barrack->soldiers) {
        if (const EntityPtr u = in_store(store, id)) apply_ranged(tower, u);
    }
    if (const Table* repair = tower->extra.get("repair").if_table()) queue_sounds(store, repair->get("sound"));
}

// `i` counts from 1 over the whole list, so crows get places after the hunters. The rally is not
// flagged as new here; callers that want the unit told of a new rally set `new_` themselves.
void place_in_formation(const Entity& tower, Entity& unit, std::size_t i) {
    if (!unit.nav_rally) return;
    const RallyPlace place = rally_formation_position(static_cast<int>(i), *tower.barrack,
                                                      static_cast<int>(tower.barrack->max_soldiers), 0);
    // A fresh record takes the place of the old one, so whoever still holds the old position does
    // not see it move.
    Ref<Pos> p = Ref<Pos>::make();
    p->x = place.pos.x;
    p->y = place.pos.y;
    unit.nav_rally->pos = p;
    unit.nav_rally->center = place.center;
}

// Needed when the list shrinks or grows, since a unit's place follows from its index. Empty places
// are skipped but still count.
void refresh_formation(const Store& store, const EntityPtr& tower) {
    const std::vector<EntityId>& list = tower->barrack->soldiers;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (const EntityPtr u = in_store(store, list[i])) place_in_formation(*tower, *u, i + 1);
    }
}

// Makes a hunter or a crow at the door, opening it first (the routine waits).
Task<> y_spawn(Store& store, EntityPtr tower, std::string name, std::optional<double> slot, EntityPtr& out) {
    out = {};
    Table& counts = spawns_count(tower);
    // The number is kept by value, as the routine may be suspended at the door before it is
    // written on the unit. The first unit of a template gets 1.
    const double n = counts.get(name).number_or(0) + 1;
    counts.set(name, n);
    // Only the first spawn of a batch waits for the door; those after it find it open and go on at
    // once. The hold time runs from this opening and later spawns do not renew it.
    if (tower->barrack->has_door && !tower->barrack->door_open) {
        co_await tk::play_wait(store, tower, door_sid(*tower), "open");
        tower->barrack->door_open = true;
        tower->barrack->door_open_ts = now(store);
    }
    // An unknown template leaves `out` empty, which is how the callers learn that nothing was
    // made.
    EntityPtr u = store.services.db && store.services.db->find_template(name) ? store.services.db->create_entity(name)
                                                                             : EntityPtr{};
    if (!u) co_return;
    if (u->soldier) {
        // The crow's routine finds its outpost through this id, and hunter_insert reads the slot,
        // so both must be written before the unit is queued.
        u->soldier->tower_id = tower->id;
        if (slot) u->soldier->extra.set("tower_soldier_idx", *slot);
    }
    place(u, pos_of(*tower) + tk::vec_field(tower->barrack->extra.get("respawn_offset")));
    if (u->nav_rally) u->nav_rally->new_ = true;
    u->extra.set("mercenary_spawn_number", n);
    if (const Value& off = tower->extra.get("spawn_waypoint_offset"); !off.is_nil() && u->motion)
        u->motion->forced_waypoint = pos_of(*tower) + tk::vec_field(off);
    // Units made after the power was bought are armed here, before they enter the store;
    // enable_ranged reaches only those already there.
    apply_ranged(tower, u);
    queue_insert(store, u);
    emit_signal(store, "tower-spawn", Value(static_cast<double>(tower->id)), Value(static_cast<double>(u->id)));
    out = u;
}

// The first free crow slot; slot 1 again when all are taken.
double choose_crow_slot(const Store& store, const Entity& tower) {
    // The number of crow slots is looked up under the crow's template name, with 1 when there is
    // no entry.
    const Table* by_type = tower.barrack->max_soldiers_by_type.if_table();
    const double slots = by_type ? by_type->get(crow_template(tower)).number_or(1) : 1;
    std::vector<double> taken;
    // Starts behind the hunters' places, whose slot numbers would otherwise be taken for crow
    // slots. With three slots and crows in 1 and 3, the answer is 2.
    for (std::size_t i = static_cast<std::size_t>(tower.barrack->max_soldiers); i < tower.barrack->soldiers.size(); ++i) {
        if (const EntityPtr c = in_store(store, tower.barrack->soldiers[i]); c && c->soldier)
            taken.push_back(slot_of(*c));
    }
    for (double s = 1; s <= slots; ++s) {
        if (std::find(taken.begin(), taken.end(), s) == taken.end()) return s;
    }
    return 1;
}

void rally_moved(Store& store, const EntityPtr& tower) {
    Barrack& b = *tower->barrack;
    // Cleared first, so the loop answers each new rally point once.
    b.rally_new = false;
    emit_signal(store, "rally-point-changed", Value(static_cast<double>(tower->id)));
    std::vector<Value> sounds;
    bool any_alive = false;
    bool any_unit = false;
    for (std::size_t i = 0; i < b.soldiers.size(); ++i) {
        const EntityPtr u = in_store(store, b.soldiers[i]);
        if (!u || !u->nav_rally) continue;
        any_unit = true;
        any_alive = any_alive || !is_dead(*u);
        // Formation places count from 1, while `group_index` below counts from 0.
        place_in_formation(*tower, *u, i + 1);
        u->nav_rally->new_ = true;
        u->nav_rally->extra.set("group_index", static_cast<double>(i));
        u->nav_rally->extra.set("group_total", static_cast<double>(b.soldiers.size()));
        if (u->sound_events && !u->sound_events->change_rally_point.is_nil()) sounds.push_back(u->sound_events->change_rally_point);
    }
    // An outpost whose units are all dead stays silent. One with no units at all goes on and plays
    // the tower's own sound.
    if (any_unit && !any_alive) return;
    if (!sounds.empty()) {
        // The upper bound is inclusive, hence the size less one; the list is known not to be empty
        // here.
        const auto k = store_random(store).integer(0, static_cast<std::int64_t>(sounds.size()) - 1);
        queue_sounds(store, sounds[static_cast<std::size_t>(k)]);
    } else if (tower->sound_events) {
        queue_sounds(store, tower->sound_events->change_rally_point);
    }
}

bool outpost_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // On a mirrored tower the door is on the other side, so the horizontal offset changes sign:
    // {12, -5} becomes {-12, -5}. This is done before the barrack's own insert, and so before any
    // unit is placed with it.
    if (self->render && !self->render->sprites.empty() && sprite_at(self, 1).flip_x) {
        Vec2 off = tk::vec_field(self->barrack->extra.get("respawn_offset"));
        off.x = -off.x;
        self->barrack->extra.set("respawn_offset", Codec<Vec2>::get(off));
    }
    return tower_barrack_insert(self, store, script);
}

Task<> outpost_update(EntityPtr self, Store& store, Ref<MainScript>) {
    (void)spawns_count(self);
    const std::string hunter_t = tk::text_field(self->extra.get("soldier_template"));
    const std::string crow_t = crow_template(*self);
    while (true) {
        Barrack& b = *self->barrack;
        const auto slots = static_cast<std::size_t>(b.max_soldiers);
        // 1. Crows that left the store leave the list; hunter slots stay.
        const std::size_t before = b.soldiers.size();
        std::vector<EntityId> kept;
        for (std::size_t i = 0; i < b.soldiers.size(); ++i) {
            // A hunter's index is its slot, so its place is kept even when the id is stale. With
            // two hunter slots and h1, h2, c1, c2, losing c1 leaves h1, h2, c2, and c2 moves up
            // one place in the formation.
            if (i < slots || in_store(store, b.soldiers[i])) kept.push_back(b.soldiers[i]);
        }
        b.soldiers = kept;
        if (b.soldiers.size() != before) refresh_formation(store, self);
        // 2. Hunter slots whose hunter is dead and gone, unless blocked.
        if (!(self->tower && self->tower->blocked)) {
            for (std::size_t i = 1; i <= slots; ++i) {
                // A list still shorter than the slot count reads as 0, an empty place.
                const EntityId id = i <= self->barrack->soldiers.size() ? self->barrack->soldiers[i - 1] : 0;
                const EntityPtr u = in_store(store, id);
                // A dead hunter still in the store holds its slot; the replacement is made only
                // once it has left.
                if (u) continue;
                EntityPtr made;
                co_await y_spawn(store, self, hunter_t, static_cast<double>(i), made);
                if (!made) continue;
                place_in_formation(*self, *made, i);
                // Fetched after the spawn, which may have been suspended at the door, so the size
                // tested next is the current one.
                std::vector<EntityId>& list = self->barrack->soldiers;
                // Places skipped by a failed spawn are filled with 0, so the hunter still lands at
                // the index of its slot.
                if (list.size() < i) list.resize(i, 0);
                list[i - 1] = made->id;
            }
        }
        // 3. As many crows as the owls power asks, also while blocked.
        const auto crows_alive = [&] {
            std::size_t n = 0;
            const std::vector<EntityId>& list = self->barrack->soldiers;
            for (std::size_t i = slots; i < list.size(); ++i) n += in_store(store, list[i]) ? 1 : 0;
            return n;
        };
        // Counted once: crows made now are in the store only from the next
        // tick, so those made together all take the first free slot.
        for (auto n = static_cast<double>(crows_alive()); n < power_level_of(*self, "owls"); ++n) {
            EntityPtr made;
            co_await y_spawn(store, self, crow_t, choose_crow_slot(store, *self), made);
            if (!made) break;
            std::vector<EntityId>& list = self->barrack->soldiers;
            // Pads the hunters' places, or a crow could land in one of them. With two slots and an
            // empty list the result is 0, 0, crow.
            if (list.size() < slots) list.resize(slots, 0);
            list.push_back(made->id);
            refresh_formation(store, self);
        }
        // 4. The ranged power arms the hunters once.
        if (power_level_of(*self, "ranged") >= 1 && !ranged_enabled(self)) enable_ranged(store, self);
        // 5. The door shuts after its hold time.
        if (self->barrack->door_open &&
            time_passed(now(store) - self->barrack->door_open_ts, self->barrack->door_hold_time)) {
            co_await tk::play_wait(store, self, door_sid(*self), "close");
            // Marked shut only after the animation. Spawning happens in this same routine, so no
            // unit can be made while the door is closing.
            self->barrack->door_open = false;
        }
        // 6. A new rally point.
        if (self->barrack->rally_new) rally_moved(store, self);
        // Units queued in this pass enter the store by the next tick. Without the wait, step 2
        // would find their places empty and make them again.
        co_await next_tick();
    }
}

// ---- the crow ----

bool in_cover(const Store& store, const Entity& e) {
    // Cover means standing on a path node that is not valid. A unit without a path, or a store
    // without a path database, never counts as in cover.
    if (!e.nav_path || !store.services.path_db) return false;
    return !store.services.path_db->is_node_valid(static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->ni));
}

// What one crow remembers between ticks. It lives in the frame of crow_update and is lent by
// reference to y_chase, which that routine awaits, so it outlasts each chase.
struct Crow {
    EntityPtr owner;
    Ref<Attack> strike;
    // Rolled once per crow, so that it comes at its targets from one side throughout its life.
    Vec2 strike_offset;
    // Radians flown since the start. It stands still during a chase, and the circle goes on from
    // the same angle afterwards.
    double phase = 0;
};

double crow_number(const Entity& crow, std::string_view key, double fallback = 0) {
    return crow.extra.get(key).number_or(fallback);
}

// Closes a fixed share of the gap on each call, so it is meant to run once a tick: from 40 towards
// 60 with a factor of 0.1 it reaches 42, then 43.8. Without a factor it jumps straight to the
// wanted height.
void shadow_toward(Entity& crow, double wanted) {
    double h = crow_number(crow, "_current_height");
    const double f = wanted < h ? crow_number(crow, "shadow_lerp_descend", 1) : crow_number(crow, "shadow_lerp_ascend", 1);
    h += (wanted - h) * f;
    crow.extra.set("_current_height", h);
    // Index 1 of the list is the second sprite, whereas sprite_at counts from 1 and would call it
    // 2.
    if (crow.render && crow.render->sprites.size() > 1) crow.render->sprites[1]->offset.y = -h;
}

void steer(Store& store, const EntityPtr& crow, Vec2 dest) {
    sprite_at(crow, 1).flip_x = dest.x < crow->pos->x;
    force_motion_step(crow, store.tick_length, dest);
}

Vec2 strike_point(const Entity& target, const Crow& c) {
    return pos_of(target) + c.strike_offset + hit_offset_of(target);
}

// Whether the chase after `t` is over for reasons of the target itself.
bool target_lost(const Store& store, const Crow& c, const EntityPtr& t, const Entity& crow) {
    // Membership in the store is tested as well as the pointer, because the handle keeps a removed
    // enemy's record readable.
    if (!t || !store.entities.contains(t->id) || is_dead(*t) || in_cover(store, *t)) return true;
    if (t->vis && (t->vis->bans & c.strike->vis_flags)) return true;
    // Measured from the outpost and not from the crow, so an enemy cannot draw the crow along the
    // path without end.
    return distance(pos_of(*t), pos_of(*c.owner)) > crow_number(crow, "chase_range");
}

EntityPtr search_target(Store& store, const EntityPtr& self, const Crow& c) {
    const Attack& a = *c.strike;
    const auto not_in_cover = [&store](const EntityPtr& e, Vec2) { return !in_cover(store, *e); };
    // The search is centred on the outpost, so the enemies found do not depend on where the crow
    // is on its circle.
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*c.owner), 0, crow_number(*self, "target_range"),
                                           0.0, a.vis_flags, a.vis_bans, not_in_cover);
    if (!found) return {};
    const double slot = slot_of(*self);
    // The random choice covers the whole list, the foremost included. With a single enemy no draw
    // is taken.
    if (found->sorted.size() > 1 && slot != k_crow_foremost_slot) {
        const auto k = store_random(store).integer(0, static_cast<std::int64_t>(found->sorted.size()) - 1);
        return found->sorted[static_cast<std::size_t>(k)];
    }
    return found->enemy;
}

void orbit_step(Store& store, const EntityPtr& self, Crow& c) {
    const double fh = crow_number(*self, "flight_height");
    shadow_toward(*self, fh);
    // An orbit speed of 2 with a tick of 0.05 s adds 0.1 radians.
    c.phase += crow_number(*self, "orbit_speed") * store.tick_length;
    const double angle = std::fmod(std::numbers::pi + c.phase, 2 * std::numbers::pi);
    const Vec2 centre = pos_of(*c.owner) + Vec2{0, fh};
    // The crow is steered towards the moving point and not set on it, so after a dive it flies
    // back to the circle without a jump.
    steer(store, self, point_on_ellipse(centre, crow_number(*self, "orbit_radius"), angle, 0.7));
    c.owner->extra.set("raise_arms", false);
    c.owner->extra.set("crows_idle", true);
}

// A dive on `target` and the strikes and follow-ups after it; returns when
// the crow goes back to circling.
Task<> y_chase(Store& store, EntityPtr self, Crow& c, EntityPtr target) {
    const double fh = crow_number(*self, "flight_height");
    const double ah = crow_number(*self, "attack_height");
    const double range = crow_number(*self, "range", c.strike->extra.get("range").number_or(10));
    // One pass is one dive. After a strike the same target is dived at again, after a loss the
    // nearest other enemy is taken, and the chase ends when none is left or the struck target is
    // dead or out of reach.
    while (target) {
        Vec2 dest = strike_point(*target, c);
        // Kept at 1 or more because the progress below divides by it, and a dive may begin right
        // at the target.
        const double start = std::max(distance(pos_of(*self), dest), 1.0);
        bool close = false;
        while (true) {
            // While the target is in cover the destination stays where it was last seen.
            if (!in_cover(store, *target)) dest = strike_point(*target, c);
            steer(store, self, dest);
            co_await next_tick();
            // Share of the dive done, from 0 to 1: starting 100 away with 25 to go gives 0.75, so
            // between a flight height of 60 and an attack height of 20 the wanted height is 30. A
            // target running away would make it negative, hence the clamp.
            const double t = std::clamp(1 - distance(pos_of(*self), dest) / start, 0.0, 1.0);
            shadow_toward(*self, fh + (ah - fh) * t);
            if (distance(pos_of(*self), dest) < range) {
                close = true;
                break;
            }
            if (target_lost(store, c, target, *self)) break;
        }
        // Being close is not enough: the target may have died, left the store, gone into cover or
        // become banned in the tick that brought the crow into range.
        if (close && !(store.entities.contains(target->id) && (is_dead(*target) || in_cover(store, *target) ||
                                                               (target->vis && (target->vis->bans & c.strike->vis_flags)))) &&
            store.entities.contains(target->id)) {
            const Attack& a = *c.strike;
            if (store_random(store).real() < a.extra.get("sound_chance").number_or(1)) queue_sound(store, a.sound, a.sound_args);
            animation_start(self, a.animation, target->pos->x < self->pos->x, now(store), false, 1, true);
            (void)co_await y_wait(store, a.hit_time.value_or(0));
            // Queued after the hit time, so the damage falls at the moment of the animation that
            // shows the blow.
            if (EntityPtr d = create_attack_damage(store, a, target->id, self->id)) queue_damage(store, d);
            if (a.hit_fx) {
                if (EntityPtr fx = tk::make_at(store, a.hit_fx->view(), pos_of(*target) + hit_offset_of(*target))) queue_insert(store, fx);
            }
            while (!animation_finished(store, self)) {
                steer(store, self, dest);
                // Comes after steer, which turns the crow towards its destination; during the blow
                // it has to face the enemy instead.
                sprite_at(self, 1).flip_x = target->pos->x < self->pos->x;
                shadow_toward(*self, ah);
                co_await next_tick();
            }
            animation_start(self, Name("idle"), std::nullopt, now(store), true, 1);
            (void)co_await y_wait(store, a.cooldown.value_or(0));
            // This exit leaves `raise_arms` set; the next orbit_step clears it, unless a new chase
            // starts first.
            if (is_dead(*target) || distance(pos_of(*target), pos_of(*c.owner)) > crow_number(*self, "chase_range"))
                co_return;
            continue;
        }
        // No strike: the flight to the last destination is finished first.
        while (distance(pos_of(*self), dest) >= range) {
            steer(store, self, dest);
            shadow_toward(*self, ah);
            co_await next_tick();
        }
        const Attack& a = *c.strike;
        const auto not_in_cover = [&store](const EntityPtr& e, Vec2) { return !in_cover(store, *e); };
        // This search starts from the crow itself, unlike the first one, so it goes on to an enemy
        // close by without returning to the circle.
        const auto next = find_nearest_enemy(store, store.entities, pos_of(*self), 0, crow_number(*self, "chase_range"),
                                             a.vis_flags, a.vis_bans, not_in_cover);
        target = next ? next->target : EntityPtr{};
    }
    c.owner->extra.set("raise_arms", false);
}

Task<> crow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Crow c;
    c.owner = find_entity(store, self->soldier ? self->soldier->tower_id.value_or(0) : 0);
    c.strike = self->melee && !self->melee->attacks.empty() ? self->melee->attacks[0] : Ref<Attack>();
    // Without an outpost to circle or an attack to strike with there is nothing to run, and the
    // code below uses both unchecked.
    if (!c.owner || !c.strike) {
        queue_remove(store, self);
        co_return;
    }
    self->extra.set("_current_height", crow_number(*self, "flight_height"));
    // A whole number from -3 to 3, so that crows of one template do not all fly alike.
    self->force_motion->a_step += static_cast<double>(store_random(store).integer(-3, 3));
    c.strike_offset = store_random(store).integer(0, 1) == 0 ? Vec2{-20, 0} : Vec2{20, 7};
    if (self->tween) self->tween->ts = now(store);
    self->extra.set("start_ts", now(store));
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("spawn"));
    co_await y_animation_play(store, self, Name("spawn"), std::nullopt, now(store), 1, 1);
    animation_start(self, Name("idle"), std::nullopt, now(store), true, 1);
    while (true) {
        // A crow outlives no tower: it goes with the outpost.
        if (!store.entities.contains(c.owner->id)) {
            queue_remove(store, self);
            co_return;
        }
        const EntityPtr target = search_target(store, self, c);
        if (target && time_passed(now(store) - crow_number(*self, "start_ts"), k_crow_engage_delay)) {
            c.owner->extra.set("raise_arms", true);
            co_await y_chase(store, self, c, target);
            // No tick is awaited here because y_chase yields at least once when given a target, so
            // the loop cannot spin.
            continue;
        }
        orbit_step(store, self, c);
        co_await next_tick();
    }
}

// ---- the hunter ----

// Hunters past the first spread their shots: each tick a random one of the
// enemies their attack would take.
bool spread_filter(const EntityPtr& candidate, const EntityPtr& hunter, Store& store) {
    // The filter is asked once per candidate, so the draw is kept for the whole tick. With a new
    // draw each time, the candidates would be measured against different picks and all of them
    // might be refused.
    if (hunter->extra.get("_pick_ts").number_or(-1) != now(store)) {
        hunter->extra.set("_pick_ts", now(store));
        // No pick means no limit: with one enemy or none found, whichever candidate is asked about
        // passes.
        hunter->extra.set("_pick_id", Value());
        const Attack& a = *hunter->ranged->attacks[0];
        const std::optional<double> pred =
            a.node_prediction ? std::optional<double>(*a.node_prediction) : std::optional<double>(0.0);
        // Searches with an empty filter; handing over the attack's own filter would lead back into
        // this function.
        const auto found = find_foremost_enemy(store, store.entities, pos_of(*hunter), a.min_range.value_or(0),
                                               a.max_range.value_or(0), pred, a.vis_flags, a.vis_bans, {}, F_FLYING);
        if (found && found->sorted.size() > 1) {
            const auto k = store_random(store).integer(0, static_cast<std::int64_t>(found->sorted.size()) - 1);
            hunter->extra.set("_pick_id", static_cast<double>(found->sorted[static_cast<std::size_t>(k)]->id));
        }
    }
    const Value& pick = hunter->extra.get("_pick_id");
    return pick.is_nil() || pick.as_number() == static_cast<double>(candidate->id);
}

// The slot is read once, at insertion, and must be on the unit by then; without it the hunter
// counts as slot 1 and gets no filter.
bool hunter_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const double slot = slot_of(*self);
    if (slot != k_hunter_foremost_slot && self->ranged && !self->ranged->attacks.empty())
        self->ranged->attacks[0]->filter_fn = &spread_filter;
    return soldier_barrack_insert(self, store, script);
}

}  // namespace

// The tower takes its info from the barrack unchanged. For the crow only the update is set here,
// and for the hunter only the insert.
void register_hunter_outpost_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& tower = s["tower_update1_hunter_outpost"];
    tower.insert = &outpost_insert;
    tower.update = &outpost_update;
    tower.get_info = &tower_barrack_get_info;
    s["crow_tower_update1_hunter_outpost"].update = &crow_update;
    s["soldier_tower_update1_hunter_outpost"].insert = &hunter_insert;
}

}  // namespace zq::game

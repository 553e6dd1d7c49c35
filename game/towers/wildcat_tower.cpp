/*
 * A tower routine and a soldier routine run side by side and talk through fields on the entities.
 * The tower copies purchases into each soldier's `powers` with a `changed` mark, fills empty
 * places in the squad, works the door, hands out rally places and passes ultimate orders to a
 * separate controller entity. Each soldier turns its power levels into attack fields and picks one
 * action at a time by priority. The arrow rain is the exception to per-soldier cooldowns: its time
 * stamp, `skill_c_ts`, lives on the tower and is shared by the squad.
 */
#include "game/towers/wildcat_tower.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/reflect.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/entity_hint.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// The order matters: the soldier routine pairs the first three keys with its timed attacks 1 to 3
// by index.
constexpr std::array<std::string_view, 4> k_wildcat_powers{"skill_a", "skill_b", "skill_c", "ultimate"};
constexpr double k_blade_retry_frames = 5;
constexpr double k_ult_retry_frames = 5;
constexpr double k_rain_prediction_frames = 30;
constexpr double k_rain_reach = 1.2;
constexpr std::size_t k_door = 3;

// Counts from 1, so `i` = 1 is the first attack of the list and `i` must not be 0. A missing list
// or one that is too short gives an empty reference, which callers test for.
Ref<Attack> timed_of(const EntityPtr& e, std::size_t i) {
    if (!e->timed_attacks || e->timed_attacks->list.size() < i) return {};
    return e->timed_attacks->list[i - 1];
}

// Id 0 stands for an empty place. Pending inserts are searched as well, so a soldier queued this
// tick already counts as present and is not made twice.
EntityPtr squad_at(const Store& store, EntityId id) {
    if (id == 0) return {};
    for (const auto& [eid, e] : store.entities)
        if (eid == id) return e;
    for (const EntityPtr& e : store.pending_inserts)
        if (e->id == id) return e;
    return {};
}

Vec2 offset_of(const Value& v) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : Vec2{0, 0};
}

// Without a rally point the formation is laid out around the tower itself, through a temporary
// barrack that carries just the radius and that centre.
RallyPlace wildcat_formation(const Entity& tower, int i) {
    const Barrack& b = *tower.barrack;
    const int n = static_cast<int>(b.max_soldiers);
    if (b.rally_pos) return rally_formation_position(i, b, n, b.rally_angle_offset);
    Barrack here;
    here.rally_radius = b.rally_radius;
    here.rally_pos = Ref<Pos>::make();
    here.rally_pos->x = pos_of(tower).x;
    here.rally_pos->y = pos_of(tower).y;
    return rally_formation_position(i, here, n, b.rally_angle_offset);
}

// The position is a fresh object for each soldier, and `new_` is what makes the soldier's routine
// start walking to it.
void give_place(Entity& s, const Entity& tower, int i) {
    const RallyPlace place = wildcat_formation(tower, i);
    Ref<Pos> p = Ref<Pos>::make();
    p->x = place.pos.x;
    p->y = place.pos.y;
    s.nav_rally->pos = p;
    s.nav_rally->center = place.center;
    s.nav_rally->new_ = true;
}

// Creates the record and the row when they are missing. `changed` separates a purchase made during
// the soldier's life from a level it was created with; only the first can make a skill ready at
// once.
void set_power(Entity& s, std::string_view key, double level, bool changed) {
    if (!s.powers) s.powers = Ref<Powers>::make();
    Table& powers = s.powers->extra.ensure();
    if (!powers.get(key).if_table()) powers.set(key, Table::make());
    Table& p = *powers.get(key).if_table();
    p.set("level", level);
    p.set("changed", changed);
}

// Reads the squad's shared arrow-rain time stamp; 0 when the tower is no longer found.
double tower_clock(const Store& store, const EntityPtr& self) {
    const EntityPtr tower = find_entity(store, self->soldier->tower_id.value_or(0));
    return tower ? tower->extra.get("skill_c_ts").number_or(0) : 0;
}

void set_tower_clock(const Store& store, const EntityPtr& self, double ts) {
    if (const EntityPtr tower = find_entity(store, self->soldier->tower_id.value_or(0)))
        tower->extra.set("skill_c_ts", ts);
}

// How far ahead enemy positions are predicted: the projectile's flight time less 30 frames. A
// missing template counts as no flight time.
double rain_prediction(const Store& store, const Attack& rain) {
    const EntityPtr t = rain.bullet && store.services.db ? store.services.db->find_template(rain.bullet->view())
                                                         : EntityPtr();
    const double flight = t && t->bullet ? t->bullet->flight_time.value_or(0) : 0;
    return flight - fts(k_rain_prediction_frames);
}

// An attack that is absent or still disabled is never ready, so callers may pass an empty
// reference.
bool skill_ready(const Store& store, const Ref<Attack>& a) {
    return a && !a->disabled && time_reached(now(store) - a->ts, a->cooldown.value_or(0));
}

// The arrow rain: one per tower per cooldown. True when it was cast.
Task<bool> wildcat_rain(Store& store, EntityPtr self, Ref<Attack> rain, double prediction) {
    // The first search uses the true range and decides whether to cast at all: fewer enemies than
    // `min_targets` ends the attempt with the clock untouched.
    const auto first = find_foremost_enemy(store, store.entities, pos_of(*self), rain->min_range.value_or(0),
                                           rain->max_range.value_or(0), prediction, rain->vis_flags, rain->vis_bans,
                                           {}, 0, NF_NO_BACKWARDS);
    const double min_targets = rain->extra.get("min_targets").number_or(1);
    if (!first || static_cast<double>(first->sorted.size()) < min_targets) co_return false;
    // The shared clock is set before the first wait. Set after it, a squad mate running in the
    // meantime could start a second rain.
    set_tower_clock(store, self, now(store));
    // Once the cast is decided, a search with 1.2 times the range gathers more of the crowd: a
    // range of 200 becomes 240. The first result serves if this one is empty.
    const auto wide = find_foremost_enemy(store, store.entities, pos_of(*self), rain->min_range.value_or(0),
                                          rain->max_range.value_or(0) * k_rain_reach, prediction, rain->vis_flags,
                                          rain->vis_bans, {}, 0, NF_NO_BACKWARDS);
    const ForemostEnemy& list = wide ? *wide : *first;
    Vec2 aim{0, 0};
    // The aim is the average of the positions the search left in `FFE_POS`. Enemies at x 100, 120
    // and 200 give 420 / 3 = 140. The list cannot be empty at the division, since a found result
    // has at least its foremost enemy.
    for (const EntityPtr& e : list.sorted) {
        Vec2 p = pos_of(*e);
        std::string error;
        Codec<Vec2>::set(p, e->extra.get(FFE_POS), error);
        aim = aim + p;
    }
    aim = aim * (1.0 / static_cast<double>(list.sorted.size()));
    const bool flip = pos_of(*list.enemy).x < pos_of(*self).x;
    animation_start(self, rain->animation, flip, now(store), false, 1);
    // Aim, targets and facing were fixed before this wait, so the shot follows the prediction made
    // when the cast began.
    co_await y_wait(store, rain->cast_time.value_or(0));
    EntityPtr shot = rain->bullet && store.services.db ? store.services.db->create_entity(rain->bullet->view())
                                                       : EntityPtr();
    if (shot && shot->bullet) {
        Vec2 offset = rain->bullet_start_offset.empty() ? Vec2{0, 0} : rain->bullet_start_offset.front();
        // The start offset is written for a soldier facing right: 12 to the right becomes 12 to
        // the left when flipped.
        if (flip) offset.x = -offset.x;
        const Vec2 start = pos_of(*self) + offset;
        shot->pos->x = start.x;
        shot->pos->y = start.y;
        shot->bullet->from = start;
        shot->bullet->to = aim;
        shot->bullet->target_id = list.enemy->id;
        shot->bullet->source_id = self->id;
        TablePtr ids = Table::make();
        for (const EntityPtr& e : list.sorted) ids->push(static_cast<double>(e->id));
        shot->extra.set("enemies", Value(ids));
        shot->extra.set("default_pi", list.enemy->nav_path ? list.enemy->nav_path->pi : 1.0);
        queue_insert(store, shot);
        queue_sound(store, rain->sound);
    }
    co_await y_animation_wait(store, self, 1);
    co_return true;
}

}  // namespace

// Each pass handles purchases first, then the squad, the door, the rally point and the ultimate.
// Waits on the door animation hold up the later steps of the same pass.
Task<> tower_wildcat_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // A new tower starts with a full arrow-rain cooldown, until a first-level purchase winds the
    // clock back.
    self->extra.set("skill_c_ts", now(store));
    Ref<Attack> ult;
    // `ult` stays empty unless the power is active, and that alone switches off every ultimate
    // step below.
    if (const Table* p = tower_power(*self, "ultimate"); p && p->get("active").truthy()) ult = timed_of(self, 1);
    bool waits_first_wave = false;
    EntityPtr controller;
    if (ult) {
        ult->ts = now(store);
        waits_first_wave = store.wave_group_number == 0;
        const Value& name = ult->extra.get("controller");
        controller = name.is_string() && store.services.db ? store.services.db->create_entity(name.as_string())
                                                           : EntityPtr();
        if (controller) {
            const Vec2 centre = tpos(self);
            if (controller->pos) {
                controller->pos->x = centre.x;
                controller->pos->y = centre.y;
            }
            controller->extra.set("info_tower", static_cast<double>(self->id));
            // A `source_id` already given by the controller's template is kept.
            if (controller->extra.get("source_id").is_nil())
                controller->extra.set("source_id", static_cast<double>(self->id));
            queue_insert(store, controller);
            self->extra.set("controller_ult", static_cast<double>(controller->id));
        }
    }
    for (;;) {
        Barrack& b = *self->barrack;
        // The ultimate's cooldown starts over when the first wave comes, so time spent waiting
        // before it does not count.
        if (waits_first_wave && store.wave_group_number > 0) {
            waits_first_wave = false;
            ult->ts = now(store);
        }
        for (std::string_view key : k_wildcat_powers) {
            Table* p = tower_power(*self, key);
            if (!p || !p->get("changed").truthy()) continue;
            // The tower's mark is cleared and a new one set on each soldier, so every soldier
            // consumes the purchase in its own routine.
            p->set("changed", false);
            for (EntityId id : b.soldiers)
                if (EntityPtr s = squad_at(store, id)) set_power(*s, key, p->get("level").number_or(0), true);
        }
        // Being blocked stops reinforcements only; door, rally and ultimate carry on.
        if (!self->tower->blocked) {
            for (int i = 1; i <= static_cast<int>(self->barrack->max_soldiers); ++i) {
                Barrack& bb = *self->barrack;
                const auto k = static_cast<std::size_t>(i);
                // Places are fixed by number. A dead soldier keeps his place until he has left the
                // store, and his replacement takes the same index and so the same spot in the
                // formation.
                if (k <= bb.soldiers.size() && squad_at(store, bb.soldiers[k - 1])) continue;
                // The door opens once for several soldiers: with two places empty, the first waits
                // for the animation and the second finds `door_open` already set.
                if (!bb.door_open) {
                    queue_sound(store, Name("GUITowerOpenDoor"));
                    animation_start(self, Name("open"), std::nullopt, now(store), false, k_door);
                    co_await y_animation_wait(store, self, k_door);
                    self->barrack->door_open = true;
                    self->barrack->door_open_ts = now(store);
                }
                EntityPtr s = store.services.db->create_entity(self->barrack->soldier_type.view());
                if (!s || !s->soldier || !s->nav_rally) {
                    behaviour_log(store).error("wildcat: %s is not a soldier template", self->barrack->soldier_type);
                    // Leaves the loop because the remaining places would use the same template.
                    break;
                }
                const Vec2 at = pos_of(*self) + offset_of(self->barrack->extra.get("respawn_offset"));
                s->pos->x = at.x;
                s->pos->y = at.y;
                s->soldier->tower_id = self->id;
                s->soldier->extra.set("tower_soldier_idx", static_cast<double>(i));
                give_place(*s, *self, i);
                // Levels are passed on with `changed` false, so a soldier made after the purchase
                // gets the skill but waits out its cooldown.
                for (std::string_view key : k_wildcat_powers)
                    if (tower_power(*self, key)) set_power(*s, key, game::power_level(*self, key), false);
                queue_insert(store, s);
                Barrack& nb = *self->barrack;
                // The list grows to reach the place, with 0 for an empty one.
                if (nb.soldiers.size() < k) nb.soldiers.resize(k, 0);
                nb.soldiers[k - 1] = s->id;
                emit_signal(store, "tower-spawn", self->id, s->id);
            }
        }
        if (self->barrack->door_open &&
            time_passed(now(store) - self->barrack->door_open_ts, self->barrack->door_hold_time)) {
            animation_start(self, Name("close"), std::nullopt, now(store), false, k_door);
            co_await y_animation_wait(store, self, k_door);
            self->barrack->door_open = false;
        }
        if (self->barrack->rally_new) {
            Barrack& rb = *self->barrack;
            rb.rally_new = false;
            emit_signal(store, "rally-point-changed", self->id);
            bool all_dead = true;
            // Stops at the first empty place, while an id whose soldier is gone is passed over so
            // the others keep their formation index.
            for (std::size_t k = 0; k < rb.soldiers.size() && rb.soldiers[k] != 0; ++k) {
                EntityPtr s = squad_at(store, rb.soldiers[k]);
                if (!s) continue;
                give_place(*s, *self, static_cast<int>(k + 1));
                s->nav_rally->delay_max = self->extra.get("delay_max").number_or(0);
                if (!is_dead(*s)) all_dead = false;
            }
            // The rally sound needs at least one living soldier.
            if (!all_dead && self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
        }
        if (ult && !waits_first_wave && attack_ready(store, *ult)) {
            const auto found = find_foremost_enemy(store, store.entities, tpos(self), 0, ult->max_range.value_or(0),
                                                   std::nullopt, 0, 0);
            const EntityPtr ctl =
                find_entity(store, static_cast<EntityId>(self->extra.get("controller_ult").number_or(0)));
            // With no living target the next search comes after 5 frames. The full cooldown is
            // spent only when an order is given.
            if (!found || is_dead(*found->enemy)) {
                delay_attack(store, *ult, fts(k_ult_retry_frames));
            } else if (ctl) {
                // The order is just these two fields on the controller; the tower neither creates
                // the attack nor waits for it.
                ctl->extra.set("cast_ult", true);
                ctl->extra.set("enemy", static_cast<double>(found->enemy->id));
                ult->ts = now(store);
                emit_signal(store, "tower-ultimate-used", self->id);
            }
        }
        co_await next_tick();
    }
}

// Soldiers are looked up with pending inserts included, so one queued in the same tick goes too.
// Each is marked dead first, so code still holding a reference sees it as dead.
bool tower_wildcat_remove(const EntityPtr& self, Store& store, MainScript&) {
    for (EntityId id : self->barrack->soldiers) {
        EntityPtr s = squad_at(store, id);
        if (!s) continue;
        if (s->health) s->health->dead = true;
        queue_remove(store, s);
    }
    if (EntityPtr c = find_entity(store, static_cast<EntityId>(self->extra.get("controller_ult").number_or(0))))
        queue_remove(store, c);
    return true;
}

// Runs at insertion and again on every pass of the soldier routine. That is harmless because
// values are set from the level and never added up, and `ts` is left alone, so running cooldowns
// go on. At level 0 the attack keeps its template state.
void soldier_wildcat_apply_skills(const EntityPtr& self) {
    if (const Table* a = tower_power(*self, "skill_a")) {
        const double level = a->get("level").number_or(0);
        if (Ref<Attack> blade = timed_of(self, 1); blade && level > 0) {
            blade->disabled = false;
            // The level is part of the template name: level 2 gives "bullet_wildcat_skill_a_lvl2".
            // A cooldown missing from the power's table leaves the current one in force.
            blade->bullet = Name("bullet_wildcat_skill_a_lvl" + std::to_string(static_cast<int>(level)));
            blade->cooldown = power_value(*a, "cooldown", level, blade->cooldown.value_or(0));
        }
    }
    if (const Table* b = tower_power(*self, "skill_b")) {
        const double level = b->get("level").number_or(0);
        if (Ref<Attack> strike = timed_of(self, 2); strike && level > 0) {
            strike->disabled = false;
            strike->damage_min = power_value(*b, "damage_min", level);
            strike->damage_max = power_value(*b, "damage_max", level);
            strike->cooldown = power_value(*b, "cooldown", level, strike->cooldown.value_or(0));
        }
    }
    if (const Table* c = tower_power(*self, "skill_c")) {
        const double level = c->get("level").number_or(0);
        if (Ref<Attack> rain = timed_of(self, 3); rain && level > 0) {
            rain->disabled = false;
            rain->bullet = Name("bullet_wildcat_skill_c_lvl" + std::to_string(static_cast<int>(level)));
            rain->cooldown = power_value(*c, "cooldown", level, rain->cooldown.value_or(0));
        }
    }
}

bool soldier_wildcat_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // A refusal by the common barrack insertion is passed on before any skill is applied.
    if (!soldier_barrack_insert(self, store, script)) return false;
    soldier_wildcat_apply_skills(self);
    return true;
}

Task<> soldier_wildcat_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<Attack> blade = timed_of(self, 1);
    const Ref<Attack> strike = timed_of(self, 2);
    const Ref<Attack> rain = timed_of(self, 3);
    // Skills already enabled at this point came with the soldier, so they begin with a full
    // cooldown.
    for (const Ref<Attack>& a : {blade, strike, rain})
        if (a && !a->disabled) a->ts = now(store);
    double prediction = rain ? rain_prediction(store, *rain) : 0;
    // Done once: the ban row is popped and `_bans` cleared only if that mark is present.
    if (self->vis && !self->vis->extra.get("_bans").is_nil()) {
        BanStack(*self->vis).pop(BanRow{BanOp::set, F_ALL});
        self->vis->extra.set("_bans", Value());
    }
    double last_factor = 1;
    EntityHint tower_at;
    // Swaps the tower's old share of the damage factor for the new one and keeps other
    // multipliers. With a unit factor of 1.5, a tower going from 1 to 2 gives 3; back at 1, 3 / 2
    // * 1 restores 1.5.
    const auto follow_factor = [&] {
        const EntityPtr tower = tower_at.find(store.entities, self->soldier->tower_id.value_or(0));
        if (!tower || !tower->tower || tower->tower->damage_factor == last_factor) return;
        self->unit->damage_factor = self->unit->damage_factor / last_factor * tower->tower->damage_factor;
        last_factor = tower->tower->damage_factor;
    };
    for (;;) {
        // Has to come before the purchase check, which reads the cooldown of the level just
        // applied.
        soldier_wildcat_apply_skills(self);
        for (std::size_t i = 0; i < 3; ++i) {
            Table* p = tower_power(*self, k_wildcat_powers[i]);
            if (!p || !p->get("changed").truthy()) continue;
            p->set("changed", false);
            // Only a first level makes the skill ready; upgrades leave the running cooldown as it
            // is.
            if (p->get("level").number_or(0) != 1) continue;
            const Ref<Attack> a = timed_of(self, i + 1);
            if (!a) continue;
            // Moves the stamp back by one cooldown: at time 50 with a cooldown of 12 it becomes
            // 38, so the wait is already over. The rain needs the tower's clock moved too, as that
            // is the one tested before casting.
            a->ts = now(store) - a->cooldown.value_or(0);
            if (i == 2) {
                set_tower_clock(store, self, now(store) - a->cooldown.value_or(0));
                prediction = rain_prediction(store, *a);
            }
        }
        // Death is tested before everything else and ends the routine for good.
        if (is_dead(*self)) {
            if (self->ui) self->ui->can_click = false;
            co_await y_soldier_death(store, self);
            co_return;
        }
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        bool cut = false;
        while (self->nav_rally->new_ && !cut) cut = co_await y_soldier_new_rally(store, self);
        if (cut) {
            co_await next_tick();
            continue;
        }
        follow_factor();
        if (skill_ready(store, blade)) {
            const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), blade->min_range.value_or(0),
                                                   blade->max_range.value_or(0), blade->node_prediction,
                                                   blade->vis_flags, blade->vis_bans, {}, F_FLYING);
            if (!found) {
                delay_attack(store, *blade, fts(k_blade_retry_frames));
            } else {
                const bool thrown = co_await y_soldier_do_ranged_attack(store, self, found->enemy, blade, std::nullopt);
                // The cooldown starts only after a completed throw; an interrupted one leaves the
                // blade ready.
                if (thrown) blade->ts = now(store);
            }
        }
        if (skill_ready(store, strike)) {
            const EntityPtr target = find_entity(store, self->soldier->target_id);
            // The strike needs a melee target the soldier already has. While he is still moving to
            // his slot it is put off without losing its cooldown.
            if (target && !soldier_move_to_slot_step(store, self, target)) {
                const bool hit = co_await y_soldier_do_single_melee_attack(store, self, target, strike);
                if (hit) strike->ts = now(store);
            }
        }
        // Tested against the tower's clock rather than the attack's own `ts`, which holds the
        // squad to one rain per cooldown.
        if (rain && !rain->disabled && time_passed(now(store) - tower_clock(store, self), rain->cooldown.value_or(0))) {
            const bool cast = co_await wildcat_rain(store, self, rain, prediction);
            (void)cast;
        }
        if (self->melee) {
            StepResult r;
            // The call either fills `r` itself or returns a step whose awaited result becomes `r`.
            if (auto step = start_soldier_melee_attacks(store, self, r)) r = co_await std::move(*step);
            // A busy or finished melee step ends the pass, so ranged attacks and the walk back
            // wait. A melee cooldown ends it as well unless `continue_in_cooldown` is set.
            if (r.busy || r.status == A_DONE || (r.status == A_IN_COOLDOWN && !self->melee->continue_in_cooldown)) {
                co_await next_tick();
                continue;
            }
        }
        bool skip_walk = false;
        if (self->ranged) {
            StepResult r;
            if (auto step = start_soldier_ranged_attacks(store, self, r)) r = co_await std::move(*step);
            if (r.busy || r.status == A_DONE) {
                co_await next_tick();
                continue;
            }
            // While the ranged attack cools down the soldier stays where he is instead of walking
            // back, but still idles and regenerates.
            skip_walk = r.status == A_IN_COOLDOWN;
        }
        if (!skip_walk && soldier_go_back_step(store, self)) {
            co_await next_tick();
            continue;
        }
        soldier_idle(store, self);
        // Reached only when nothing above ended the pass, so a soldier who is fighting or walking
        // back does not regenerate.
        soldier_regen(store, self);
        co_await next_tick();
    }
}

// Entities reach these routines through the two record names. Insertion of the tower and both
// `get_info` entries are the common barrack functions.
void register_wildcat_tower_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_wildcat",
         {.insert = &tower_barrack_insert,
          .update = &tower_wildcat_update,
          .remove = &tower_wildcat_remove,
          .get_info = &tower_barrack_get_info}},
        {"soldier_wildcat",
         {.insert = &soldier_wildcat_insert,
          .update = &soldier_wildcat_update,
          .remove = [](const EntityPtr&, Store&, MainScript&) { return true; },
          .get_info = &soldier_barrack_get_info}},
    });
}

}  // namespace zq::game

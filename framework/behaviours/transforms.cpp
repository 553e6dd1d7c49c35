/*
 * Runs a teleport as a set of hooks on one modifier, and a polymorph as a single insert hook. A
 * teleport claims its target when queued, checks and stuns it on insertion, then a coroutine hides
 * the unit, rewrites its path record, moves it to the matching node and shows it again. What must
 * be undone later is noted in the modifier's `extra` fields, and each undo clears its note first,
 * so a normal end and a teleport cut short share the same steps. The target is looked up again
 * after each wait, because it may have left meanwhile.
 */
#include "framework/behaviours/transforms.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/log.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

using namespace modkit;

constexpr const char* k_teleport_count = "mod_teleport";
// The claim row: every ban bit, so every filter that names a flag fails.
constexpr BanRow k_claim_row{BanOp::bor, F_ALL};

// Does nothing when the store has no log service, so the hooks can call it unconditionally.
void debug_line(Store& store, const char* fmt, const EntityPtr& self) {
    if (store.services.logs) log_of(store).debug(fmt, self->template_name, self->id);
}

// A missing field, a value that is not a string and an empty string all give no name, which
// callers read as "no effect here".
std::optional<Name> name_field(const Entity& e, std::string_view key) {
    const std::string* s = e.extra.get(key).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

// No value means the target was never counted, and teleport_insert lets such a target past the
// limit.
std::optional<double> teleport_count(const Entity& target) {
    if (!target.enemy) return std::nullopt;
    const Table* counts = target.enemy->counts.if_table();
    if (!counts) return std::nullopt;
    if (const double* n = counts->get(k_teleport_count).if_number()) return *n;
    return std::nullopt;
}

// The table is made on first use and a missing entry reads as 0, so the first teleport stores 1.
void add_teleport_count(Entity& target) {
    if (!target.enemy) return;
    if (!target.enemy->counts.if_table()) target.enemy->counts = Table::make();
    Table& counts = *target.enemy->counts.if_table();
    const double now = counts.get(k_teleport_count).number_or(0);
    counts.set(k_teleport_count, now + 1);
}

// The field is cleared before the target is looked up, so a second call returns at once and one
// claim never pops two rows. When the target is gone, clearing the field is all that is left to
// do.
void pop_claim(Store& store, const EntityPtr& self) {
    if (self->extra.get("_pushed_bans").is_nil()) return;
    self->extra.set("_pushed_bans", Value());
    const EntityPtr target = target_of(store, self);
    if (target && target->vis) BanStack(*target->vis).pop(k_claim_row);
}

// An effect or decal at the target, started now and queued.
void place_effect(Store& store, const std::optional<Name>& name, const EntityPtr& self, const Entity& target,
                  bool with_offset, bool with_scale) {
    if (!name || !target.pos) return;
    EntityPtr fx = store.services.db->create_entity(name->view());
    if (!fx) return;
    // Sprite 1 named and scaled by the target's unit size.
    if (modkit::has_render(*fx)) size_sprite(*fx->render->sprites[0], target, with_scale);
    Vec2 at = pos_of(target);
    // The offset needs the caller's consent, the modifier's `use_mod_offset` and a `unit`
    // component; decals pass false and stay at the target's feet position.
    if (with_offset && self->modifier->use_mod_offset && target.unit) at += target.unit->mod_offset;
    if (fx->pos) {
        fx->pos->x = at.x;
        fx->pos->y = at.y;
    }
    if (fx->render) {
        for (const Ref<Sprite>& s : fx->render->sprites) s->ts = store.tick_ts;
    }
    queue_insert(store, fx);
}

// Out of play: no blockers, not clickable, drawn nowhere. The health bar's
// hidden state is kept in `_health_bar_hidden` for the return.
void take_out_of_play(Store& store, const EntityPtr& self, const EntityPtr& target) {
    if (target->enemy) unblock_all(store, *target);
    if (target->soldier) unblock_target(store, *target);
    if (target->ui) target->ui->can_click = false;
    if (target->health_bar) {
        // Kept because a bar may have been hidden before the teleport; put_back_in_play restores
        // this value instead of showing every bar.
        self->extra.set("_health_bar_hidden", static_cast<bool>(target->health_bar->hidden));
        target->health_bar->hidden = true;
    }
    sprites_hide(target, std::nullopt, std::nullopt, true);
    hide_modifiers(store, target, true, self);
    hide_auras(store, target, true);
    // Tells put_back_in_play that there is something to undo. A teleport removed before this point
    // leaves the unit's visibility alone.
    self->extra.set("_out_of_play", true);
}

// Both teleport_update and teleport_remove call this. The flag is cleared first, so after a normal
// arrival the call from the removal does nothing, and the hide and show calls stay paired.
void put_back_in_play(Store& store, const EntityPtr& self, const EntityPtr& target) {
    if (!flag_field(self->extra, "_out_of_play")) return;
    self->extra.set("_out_of_play", Value());
    if (target->ui) target->ui->can_click = true;
    if (target->health_bar) target->health_bar->hidden = self->extra.get("_health_bar_hidden").bool_or(false);
    sprites_show(target, std::nullopt, std::nullopt, true);
    show_modifiers(store, target, true, self);
    show_auras(store, target, true);
}

// Makes the position agree with the path record, which the arrival functions change. Without a
// path record, a path database or a known node the unit keeps the position it has.
void place_on_node(Store& store, Entity& target) {
    if (!target.nav_path || !target.pos || !store.services.path_db) return;
    const std::optional<Vec2> at = store.services.path_db->node_pos(path_address(*target.nav_path));
    if (!at) return;
    target.pos->x = at->x;
    target.pos->y = at->y;
}

// The arrival at a fixed point: the nearest valid node of the allowed paths and lanes.
void arrive_at_point(Store& store, const Table& dest, Entity& target) {
    const PathDb* paths = store.services.path_db;
    const Table* point = dest.get("pos").if_table();
    if (!paths || !point) return;
    NearestQuery query;
    query.valid_only = true;
    query.flags = NF_ALL;
    // `use_unit_path` keeps the search on the unit's present path and lane and takes precedence
    // over `pi` and `spi`. Otherwise each of those two narrows the search when given, and with
    // neither the query names no path or lane.
    if (dest.get("use_unit_path").truthy() && target.nav_path) {
        const PathAddress a = path_address(*target.nav_path);
        query.paths = std::vector<int>{a.pi};
        query.lanes = {a.spi};
    } else {
        if (const double* pi = dest.get("pi").if_number()) query.paths = std::vector<int>{static_cast<int>(*pi)};
        if (const double* spi = dest.get("spi").if_number()) query.lanes = {static_cast<int>(*spi)};
    }
    const std::vector<NearestNode> found =
        paths->nearest_nodes(point->get("x").number_or(0), point->get("y").number_or(0), query);
    // No valid node at all: the unit comes back where it left.
    if (found.empty()) return;
    const NearestNode& n = found.front();
    place_on_path(target, {.at = PathAddress{n.pi, n.spi, n.ni}, .pos = std::nullopt, .to_node = true}, paths);
}

// Moves the unit along its path by a number of nodes, negative being backwards. The offset is a
// random one when both range bounds are set, else the boss offset for a boss, else `nodes_offset`;
// a missing field counts as 0 and leaves the unit near where it was.
void arrive_by_offset(Store& store, const EntityPtr& self, Entity& target) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !target.nav_path) return;
    NavPath& nav = *target.nav_path;
    const std::optional<double> lo = number_field(self->extra, "nodes_offset_min");
    const std::optional<double> hi = number_field(self->extra, "nodes_offset_max");
    double offset = 0;
    if (lo && hi) {
        // The level shifts both bounds by the same amount: with a range of -10 to -5, an increment
        // of -2 and level 3, the draw is from -16 to -11.
        const double inc = number_field(self->extra, "nodes_offset_inc").value_or(0) * self->modifier->level;
        const auto a = static_cast<std::int64_t>(std::lround(*lo + inc));
        const auto b = static_cast<std::int64_t>(std::lround(*hi + inc));
        // The bounds are sorted because the fields may come in either order, as is easy with
        // negative offsets.
        offset = static_cast<double>(store_random(store).integer(std::min(a, b), std::max(a, b)));
    } else if (target.vis && flag_has(target.vis->flags, F_BOSS)) {
        offset = number_field(self->extra, "boss_nodes_offset").value_or(0);
    } else {
        offset = number_field(self->extra, "nodes_offset").value_or(0);
    }
    // Node numbers start at 1, so a result below 1 has run off the start. On node 3 with an offset
    // of -10 it is -7; if the path before has 80 nodes, the unit goes to node 73 of that path. One
    // path back is the furthest this goes.
    double ni = nav.ni + offset;
    if (ni < 1 && !nav.prev_pis.empty()) {
        // Backwards past the start of a path it came from: go on from that path's end.
        nav.pi = nav.prev_pis.back();
        nav.prev_pis.pop_back();
        const double end = paths->get_end_node(static_cast<int>(nav.pi)).value_or(1);
        // Set before the search below, so that if no valid node is found the unit stands at the
        // end of the earlier path and not on a node number that belonged to the later one.
        nav.ni = end;
        ni = end + ni;
    }
    const int pi = static_cast<int>(nav.pi);
    if (self->extra.get("dest_valid_node").truthy()) {
        const int dir = static_cast<int>(number_field(self->extra, "dest_node_valid_dir").value_or(1));
        const auto flags = static_cast<std::uint32_t>(
            number_field(self->extra, "dest_node_valid_flags").value_or(static_cast<double>(NF_ALL)));
        // The search starts from the wanted node and goes by `dest_node_valid_dir`. When it finds
        // nothing, `nav.ni` keeps its value; the `nodeslimit` bounds do not apply in this branch.
        if (const std::optional<PathNode> found = paths->find_valid_node(pi, static_cast<int>(ni), dir, flags)) {
            nav.ni = found->ni;
        }
    } else {
        const double limit = number_field(self->extra, "nodeslimit").value_or(10);
        // Keeps the arrival at least `limit` nodes away from both ends. The outer max decides when
        // the two bounds cross: with 15 nodes and a limit of 10 the upper bound is 5, and the unit
        // lands on node 10.
        const double end = paths->get_end_node(pi).value_or(1);
        // A path shorter than twice the limit keeps the lower bound.
        nav.ni = std::max(limit, std::min(ni, end - limit));
    }
}

// The first kind of destination that is set decides alone: a fixed point, then a jump to the next
// path, then the node offset. When the chosen kind finds no destination, the path record stays as
// it was and nothing falls through to the next kind.
void choose_arrival(Store& store, const EntityPtr& self, Entity& target) {
    if (const Table* dest = self->extra.get("custom_tp_destination").if_table()) {
        arrive_at_point(store, *dest, target);
        return;
    }
    if (flag_field(self->extra, "jump_connection")) {
        if (!target.nav_path || !store.services.path_db) return;
        NavPath& nav = *target.nav_path;
        const std::optional<int> next = store.services.path_db->get_next_pi(static_cast<int>(nav.pi));
        if (!next) return;
        // Remembers the path left behind, so that a later backward offset can return to it through
        // `prev_pis`.
        nav.prev_pis.push_back(nav.pi);
        nav.pi = *next;
        nav.ni = 1;
        return;
    }
    arrive_by_offset(store, self, target);
}

// Turns a unit on a path towards its next node, using the position that place_on_node has just
// set; called earlier, it would measure the angle from the departure point. The angle is in
// radians, 0 along positive x.
void face_onward(Store& store, Entity& target) {
    if (target.nav_path && store.services.path_db) {
        const NextNode next = store.services.path_db->next_entity_node(target, store.tick_length);
        if (next.node && target.heading && target.pos) {
            target.heading->angle = std::atan2(next.node->y - target.pos->y, next.node->x - target.pos->x);
        }
    } else if (target.motion && target.nav_rally && target.pos) {
        // It stays where it landed: a fresh record, so a barrack sharing the old one keeps its point.
        target.nav_rally->center = pos_of(target);
        Pos here;
        here.x = target.pos->x;
        here.y = target.pos->y;
        target.nav_rally->pos = Ref<Pos>::make(here);
    }
}

// ---- mod_teleport ----

void teleport_queue(const EntityPtr& self, Store& store, bool insertion) {
    // Runs both when the insertion is queued and when the removal is queued. On removal the claim
    // goes at once, before the modifier has actually left the world.
    if (!insertion) {
        pop_claim(store, self);
        debug_line(store, "%s (%s) queue/removal", self);
        return;
    }
    const EntityPtr target = target_of(store, self);
    // The filter is tested before the push, since the pushed row would make the modifier's own
    // flags fail. A teleport that fails here stays queued without a claim, and teleport_insert
    // turns it away.
    if (target && target->vis && flags_pass(*target->vis, *self->modifier)) {
        BanStack(*target->vis).push(k_claim_row);
        // Later hooks test this field just for being set; the row they pop is `k_claim_row`, so
        // the two must stay in step.
        self->extra.set("_pushed_bans", static_cast<double>(F_ALL));
    }
    debug_line(store, "%s (%s) queue/insertion", self);
}

// An insertion that was queued but did not go through gives its claim back here, otherwise the
// target would keep every ban.
void teleport_dequeue(const EntityPtr& self, Store& store, bool insertion) {
    if (!insertion) return;
    pop_claim(store, self);
    debug_line(store, "%s (%s) dequeue/insertion", self);
}

// All the refusals come before the first change to the target, so a refused teleport has nothing
// but its claim to give back.
bool teleport_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (!target || !target->health || target->health->dead) return false;
    // No claim means the filter failed at queue time, for example because another teleport already
    // held the target.
    if (self->extra.get("_pushed_bans").is_nil()) return false;
    if (const std::optional<double> most = number_field(self->extra, "max_times_applied")) {
        const std::optional<double> done = teleport_count(*target);
        // The count is shared, so teleports by other templates use up this limit as well.
        if (done && *done >= *most) return false;
    }
    // Checked here because choose_arrival could merely leave the unit in place once it had been
    // stunned and hidden.
    if (flag_field(self->extra, "jump_connection")) {
        if (!target->nav_path || !store.services.path_db) return false;
        if (!store.services.path_db->get_next_pi(static_cast<int>(target->nav_path->pi))) return false;
    }
    // The shield and the stun last from here to teleport_remove, through every wait of the
    // coroutine.
    target->health->ignore_damage = true;
    stun_inc(target);
    return true;
}

// The counterpart of teleport_insert: stun_dec matches its stun_inc, so stuns from other sources
// keep their count.
bool teleport_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (const EntityPtr target = target_of(store, self)) {
        // Cut short while the unit was hidden (removed by another effect): it comes back.
        put_back_in_play(store, self, target);
        if (target->health) target->health->ignore_damage = false;
        stun_dec(target);
    }
    return true;
}

// Waits `key` seconds when set; the target afterwards, none when it left.
Task<EntityPtr> y_pause(Store& store, EntityPtr self, std::string_view key) {
    // The coroutine holds a view of `key`, not a copy, so pass a string that outlives it, such as
    // the literals used below.
    if (const std::optional<double> t = number_field(self->extra, key)) {
        const bool broken = co_await y_wait(store, *t);
        (void)broken;
    }
    co_return target_of(store, self);
}

// The order matters: departure effects while the unit is still at the old place, then hiding, the
// hold, the move, the arrival effects, and showing the unit last. Every early exit queues the
// removal, which also gives up the claim.
Task<> teleport_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Task<EntityPtr> pause = y_pause(store, self, "begin_wait");
    EntityPtr target = co_await std::move(pause);
    if (!target || !target->health || target->health->dead) {
        queue_remove(store, self);
        co_return;
    }
    // Counted once `begin_wait` is over and the target is still alive. A teleport cut short after
    // this counts all the same, and templates without a limit add nothing.
    if (number_field(self->extra, "max_times_applied")) add_teleport_count(*target);

    place_effect(store, name_field(*self, "fx_start"), self, *target, true, true);
    place_effect(store, name_field(*self, "decal_start"), self, *target, false, true);
    pause = y_pause(store, self, "delay_start");
    target = co_await std::move(pause);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }

    take_out_of_play(store, self, target);
    const double hold = number_field(self->extra, "hold_time").value_or(0.3);
    const bool broken = co_await y_wait(store, hold);
    (void)broken;
    target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }

    // Dropped before the move so that a waypoint set for the old place does not go along to the
    // new one.
    if (target->motion) target->motion->forced_waypoint.reset();
    // Arrival by offset or by jump changes just the path record; place_on_node then brings the
    // position into line with it.
    choose_arrival(store, self, *target);
    place_on_node(store, *target);

    // Queued after the move, so these appear at the arrival point, while the unit itself stays
    // hidden until `delay_end` has passed.
    place_effect(store, name_field(*self, "fx_end"), self, *target, true, false);
    place_effect(store, name_field(*self, "decal_end"), self, *target, false, true);
    pause = y_pause(store, self, "delay_end");
    target = co_await std::move(pause);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }

    put_back_in_play(store, self, target);
    face_onward(store, *target);
    // Reported on arrival, so a teleport that is refused or cut short sends no signal from here.
    mod_applied(store, self, target);
    queue_remove(store, self);
}

// ---- mod_polymorph ----

double speed_without_changes(const Store& store, const Entity& target, const EntityPtr& target_ptr) {
    // A slow to 0 keeps the speed it took away beside the field.
    double speed = 0;
    if (target.motion) speed = without_zero_factors(target.motion->max_speed, target.motion->extra, "max_speed");
    // Each remaining fast or slow is divided out of the speed. Factors of 0 cannot be divided by
    // and were already handled above. With slows of 0 and 0.5 on a speed of 40, the first step
    // gives 20, and 20 / 0.5 is 40.
    const ModifierMatch changes = has_modifier_types(store, target_ptr, {Name(MOD_TYPE_FAST), Name(MOD_TYPE_SLOW)});
    for (const EntityPtr& m : changes.list) {
        const Name type = m->modifier->type.value_or(Name(""));
        if (type == MOD_TYPE_FAST && m->fast && m->fast->factor != 0) speed /= m->fast->factor;
        if (type == MOD_TYPE_SLOW && m->slow && m->slow->factor != 0) speed /= m->slow->factor;
    }
    return speed;
}

std::optional<Name> form_name(const Polymorph& p, Name target_template) {
    const Table* names = p.custom_entity_names.if_table();
    if (!names) return std::nullopt;
    const Value& own = names->get(target_template.view());
    // "default" is used when the target's own entry is not a string. An own entry that is an empty
    // string does not fall back to it, so that template gets no form.
    const std::string* s = own.if_string() ? own.if_string() : names->get("default").if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

// Does the whole change in one call: takes the gold, queues the killing damage, bans the victim,
// then builds the form from the victim's values. If no form can be named or created, the victim is
// still eaten and nothing takes its place.
bool polymorph_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, self);
    if (!target || (target->vis && flag_has(target->vis->bans, F_POLYMORPH))) return false;
    const Polymorph& p = *self->polymorph;

    double taken_gold = 0;
    if (p.transfer_gold_factor && target->enemy) {
        // Saved before it is zeroed, because the form's gold is worked out from it further down.
        taken_gold = target->enemy->gold;
        target->enemy->gold = 0;  // the victim awards nothing
    }

    if (EntityPtr d = store.services.db->create_entity("damage")) {
        d->damage->damage_type = DAMAGE_EAT | DAMAGE_NO_LIFESTEAL;
        d->damage->source_id = self->id;
        d->damage->target_id = target->id;
        // `pop` may be a list of names or one name; entries in the list that are not strings are
        // skipped.
        if (const Table* pops = self->polymorph->extra.get("pop").if_table()) {
            for (const Value& v : pops->array())
                if (const std::string* s = v.if_string()) d->damage->pop.emplace_back(*s);
        } else if (const std::string* one = self->polymorph->extra.get("pop").if_string()) {
            d->damage->pop.emplace_back(*one);
        }
        // The damage is queued, not dealt here, so the victim's health read below is still what it
        // had before the kill.
        queue_damage(store, d);
    }
    // Keeps filters that name a flag from picking the victim while it waits for the damage.
    if (target->vis) set_bans(*target->vis, F_ALL);

    if (const Table* sizes = p.hit_fx_sizes.if_table(); sizes && target->pos) {
        // `hit_fx_sizes` is keyed by the size number; a target without a `unit` component counts
        // as small.
        const double size = target->unit ? target->unit->size : UNIT_SIZE_SMALL;
        if (const std::string* fx_name = sizes->get(Key(size)).if_string()) {
            Vec2 at = pos_of(*target);
            if (self->modifier->use_mod_offset && target->unit) at += target->unit->mod_offset;
            if (EntityPtr fx = insert_sprite(store, *fx_name, at)) {
                if (fx->render && !fx->render->sprites.empty()) fx->render->sprites[0]->draw_order = 2;
            }
        }
    }

    if (const std::optional<Name> name = form_name(p, target->template_name)) {
        if (EntityPtr form = store.services.db->create_entity(name->view())) {
            if (form->pos && target->pos) {
                form->pos->x = target->pos->x;
                form->pos->y = target->pos->y;
            }
            // A deep copy, because a shared record would let the form and the victim move each
            // other along the path.
            if (target->nav_path) form->nav_path = target->nav_path.deep_copy();
            if (p.transfer_lives_cost_factor && form->enemy && target->enemy) {
                form->enemy->lives_cost = std::floor(target->enemy->lives_cost * *p.transfer_lives_cost_factor);
            }
            if (p.transfer_gold_factor && form->enemy) {
                // Rounded down, so 15 gold at a factor of 0.5 gives 7.
                form->enemy->gold = std::floor(taken_gold * *p.transfer_gold_factor);
            }
            if (p.transfer_health_factor && form->health && target->health) {
                const double f = *p.transfer_health_factor;
                form->health->hp_max = std::floor(target->health->hp_max * f);
                // A unit never hurt may have no `hp` yet and then counts as full. Maximum and
                // current points take the same factor, so the share of health left carries over,
                // apart from rounding.
                form->health->hp = std::floor(target->health->hp.value_or(target->health->hp_max) * f);
            }
            if (p.transfer_speed_factor && form->motion && target->motion) {
                form->motion->max_speed = speed_without_changes(store, *target, target) * *p.transfer_speed_factor;
            }
            queue_insert(store, form);
        }
    }

    mod_applied(store, self, target);
    queue_remove(store, self);
    return true;
}

}  // namespace

void register_transform_behaviours(EntityDb& db) {
    BehaviourRecord& teleport = db.scripts()["mod_teleport"];
    teleport.queue = &teleport_queue;
    teleport.dequeue = &teleport_dequeue;
    teleport.insert = &teleport_insert;
    teleport.update = &teleport_update;
    teleport.remove = &teleport_remove;
    // Insertion is the one hook needed, since polymorph_insert finishes its work and queues its
    // own removal.
    db.scripts()["mod_polymorph"].insert = &polymorph_insert;
}

}  // namespace zq

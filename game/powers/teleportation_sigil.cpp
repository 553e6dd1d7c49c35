/*
 * Opens a portal on a path and moves the enemies it catches along that path. The launcher snaps
 * the tap to the nearest path and spawns what its template names. The portal then searches its
 * range again and again, queueing one modifier per catch, until its time or its catches run out.
 * Each modifier runs its own coroutine: it hides its target, changes the path position and shows
 * it again, or kills it, while the portal carries on. Portal and modifier share the `mod_teleport`
 * count on the enemy, which limits how often one enemy can be taken.
 */
#include "game/powers/teleportation_sigil.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// How often this enemy has been taken so far. An enemy with no record or no entry counts as 0, so
// it is still open to a first catch.
double teleport_count(const Entity& enemy) {
    const Table* counts = enemy.enemy ? enemy.enemy->counts.if_table() : nullptr;
    return counts ? counts->get("mod_teleport").number_or(0) : 0;
}

// ---- the launcher ----

bool sigil_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check(store, x, y);
}

// Moves the launcher to the node nearest the tap, on subpath 1, before spawning, so the portal
// opens on the path even when the tap was beside it. Without path data or a near node nothing is
// spawned, yet the launcher itself is still inserted.
bool sigil_insert(const EntityPtr& self, Store& store, MainScript&) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return true;
    const std::vector<NearestNode> near = paths->nearest_nodes(pos_of(*self).x, pos_of(*self).y);
    if (near.empty()) return true;
    if (const std::optional<Vec2> at = paths->node_pos({near[0].pi, 1, near[0].ni})) {
        self->pos->x = at->x;
        self->pos->y = at->y;
    }
    (void)power_spawn_named(store, *self, "teleportation_controller", pos_of(*self));
    return true;
}

// ---- the portal ----

Task<> sigil_aura_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // A missing field reads as 0, and a `duration` or `max_count` of 0 closes the portal at its
    // first check.
    const double duration = power_number(*self, "duration").value_or(0);
    const double max_count = power_number(*self, "max_count").value_or(0);
    const double range = power_number(*self, "range").value_or(0);
    const auto vis_bans = static_cast<std::uint32_t>(power_number(*self, "vis_bans").value_or(0));
    std::optional<double> cap;
    if (const std::string* mod = power_text(*self, "mod_teleport")) {
        // The limit belongs to the modifier, so it is read from that template once, before any
        // modifier exists. Without it `cap` stays empty and an enemy can be caught any number of
        // times.
        if (const EntityPtr t = store.services.db->find_template(*mod)) cap = power_number(*t, "max_times_applied");
    }
    double caught = 0;
    // Taken before the opening wait, so that wait uses up part of the duration: with 5 s and a
    // wait of 1 s, about 4 s remain for catching.
    const double opened = store.tick_ts;
    self->extra.set("ts", opened);
    queue_sounds(store, self->extra.get("sound_in_out"));
    const Vec2 at = pos_of(*self);
    EntityPtr decal = power_spawn_named(store, *self, "portal_decal", at);
    // The decal's lifetime is matched to the portal's, and cut to 0 below when the portal closes
    // early.
    if (decal && decal->timed) decal->timed->duration = duration;
    EntityPtr fx = power_spawn_named(store, *self, "portal_fx", {at.x, at.y - 20});
    if (fx) animation_start(fx, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true));
    if (const std::optional<double> w = power_number(*self, "wait_before_teleport")) co_await power_wait(store, *w);

    for (;;) {
        // Checked between searches, so enemies already found are gone through before the portal
        // closes.
        if (time_reached(store.tick_ts - opened, duration) || caught >= max_count) {
            queue_sounds(store, self->extra.get("sound_in_out"));
            if (fx) {
                Task<> out = y_animation_play(store, fx, Name("out"), std::nullopt, store.tick_ts, 1);
                // The closing animation has to finish before the effect and the portal are
                // removed, or it would be cut off.
                co_await std::move(out);
            }
            if (decal && decal->timed) decal->timed->duration = 0;
            if (fx) queue_remove(store, fx);
            queue_remove(store, self);
            co_return;
        }
        const std::vector<EntityPtr> found =
            find_enemies_in_range(store, store.entities, at, 0, range, F_TELEPORT, vis_bans);
        for (const EntityPtr& target : found) {
            // The list was made before the waits below, so an enemy in it may have died since.
            if (is_dead(*target)) continue;
            // Skips an enemy that has used up its jumps, so it costs the portal none of its
            // catches.
            if (cap && teleport_count(*target) >= *cap) continue;
            queue_sounds(store, self->extra.get("sound_teleport"));
            if (const std::string* mod = power_text(*self, "mod_teleport")) {
                if (EntityPtr m = store.services.db->create_entity(*mod)) {
                    m->modifier->target_id = target->id;
                    m->modifier->source_id = self->id;
                    queue_insert(store, m);
                }
            }
            // Spaces the catches two frames apart, so a group vanishes one after another instead
            // of all at once.
            co_await power_wait(store, fts(2));
            caught += 1;
        }
        // Gives the tick back after each search; with nobody in range the loop would otherwise
        // spin without time moving on.
        co_await next_tick();
    }
}

// ---- one teleport ----

struct HiddenTarget {
    bool bar_hidden = false;
};

void hide_target(Store& store, const EntityPtr& t, HiddenTarget& h) {
    // Fights are broken off first, as the soldiers holding this enemy would otherwise stay tied to
    // one about to be moved away.
    unblock_all(store, *t);
    if (t->ui) t->ui->can_click = false;
    if (t->health_bar) {
        h.bar_hidden = t->health_bar->hidden;
        t->health_bar->hidden = true;
    }
    sprites_hide(t, std::nullopt, std::nullopt, true);
    hide_modifiers(store, t, true);
    hide_auras(store, t, true);
}

// Undoes `hide_target` part by part, so anything newly hidden there has to be shown again here.
// Blocking is not restored, and the enemy arrives free.
void show_target(Store& store, const EntityPtr& t, const HiddenTarget& h) {
    if (t->ui) t->ui->can_click = true;
    if (t->health_bar) t->health_bar->hidden = h.bar_hidden;
    sprites_show(t, std::nullopt, std::nullopt, true);
    show_modifiers(store, t, true);
    show_auras(store, t, true);
}

// The point is worked out from the target's present position, so a call before the jump gives the
// departure and one after it the arrival.
Vec2 effect_point(const Entity& mod, const Entity& target) {
    Vec2 at = pos_of(target);
    if (mod.modifier->use_mod_offset && target.unit) at = at + target.unit->mod_offset;
    return at;
}

void place_effect(Store& store, const Entity& mod, std::string_view key, const Entity& target) {
    EntityPtr fx = power_spawn_named(store, mod, key, effect_point(mod, target));
    // Flying targets are drawn high, so their effect is raised to that layer to keep it from
    // showing beneath them.
    if (fx && fx->render && target.vis && (target.vis->flags & F_FLYING)) {
        for (auto& s : fx->render->sprites) s->z = Z_FLYING_HEROES;
    }
}

// Hangs one more modifier on the target. A field that is not set means the upgrade is missing, and
// the call does nothing.
void follow_up(Store& store, const EntityPtr& self, const EntityPtr& target, std::string_view key) {
    const std::string* name = power_text(*self, key);
    EntityPtr m = name ? store.services.db->create_entity(*name) : EntityPtr();
    if (!m || !m->modifier) return;
    m->modifier->target_id = target->id;
    m->modifier->source_id = self->id;
    queue_insert(store, m);
}

// The destination on the target's path (steps 12 of the jump).
void move_along(Store& store, const EntityPtr& self, const EntityPtr& target, bool second_jump) {
    const PathDb* paths = store.services.path_db;
    NavPath& nav = *target->nav_path;
    if (!paths) return;
    // This variant goes to the start of the connected path instead of counting nodes. The old path
    // is remembered in `prev_pis`, the same stack that a backward jump takes from below.
    if (self->extra.get("jump_connection").truthy()) {
        nav.prev_pis.push_back(nav.pi);
        if (const std::optional<int> next = paths->get_next_pi(static_cast<int>(nav.pi))) nav.pi = *next;
        nav.ni = 1;
    } else {
        const bool boss = target->vis && (target->vis->flags & F_BOSS);
        double ni = nav.ni + sigil_node_offset(store, *self, boss, second_jump);
        // A jump back past the first node continues from the end of the path walked before. From
        // node 5 with an offset of -20 the result is -15; if the previous path ends at node 100,
        // the enemy lands on node 85.
        if (ni < 1 && !nav.prev_pis.empty()) {
            nav.pi = nav.prev_pis.back();
            nav.prev_pis.pop_back();
            ni += paths->get_end_node(static_cast<int>(nav.pi)).value_or(1);
        }
        const int pi = static_cast<int>(nav.pi);
        if (self->extra.get("dest_valid_node").truthy()) {
            const int dir = static_cast<int>(power_number(*self, "dest_node_valid_dir").value_or(1));
            const auto flags = static_cast<std::uint32_t>(power_number(*self, "dest_node_valid_flags").value_or(NF_ALL));
            if (const std::optional<PathNode> found = paths->find_valid_node(pi, static_cast<int>(ni), dir, flags))
                nav.ni = found->ni;
        } else {
            const double limit = power_number(*self, "nodeslimit").value_or(0);
            const double end = paths->get_end_node(pi).value_or(1);
            // Keeps the landing `nodeslimit` nodes away from both ends: with a limit of 5 and an
            // end at 100, node 98 becomes 95. On a path shorter than twice the limit, `max` stops
            // the upper bound from falling below the lower one, which `std::clamp` does not allow.
            nav.ni = std::clamp(ni, limit, std::max(limit, end - limit));
        }
    }
    // The path position is the source and the world position follows from it; changing one without
    // the other would make the enemy walk off from the wrong place.
    if (const std::optional<Vec2> at = paths->node_pos(path_address(nav))) {
        target->pos->x = at->x;
        target->pos->y = at->y;
    }
}

Task<> sigil_mod_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const std::optional<double> w = power_number(*self, "begin_wait")) co_await power_wait(store, *w);
    // Looked up after the wait, since the target may have died or left during it.
    EntityPtr target = self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : EntityPtr();
    if (!target || !target->health || is_dead(*target) || !target->nav_path) {
        queue_remove(store, self);
        co_return;
    }
    Random& random = store_random(store);
    const std::uint32_t flags = target->vis ? target->vis->flags : 0;
    bool instakill = false;
    if (const std::optional<double> chance = power_number(*self, "instakill_chance")) {
        const bool eligible = target->health->hp.value_or(0) >= power_number(*self, "instakill_min_hp").value_or(0) &&
                              (flags & (F_MINIBOSS | F_BOSS)) == 0;
        // The dice are rolled for eligible targets alone, because `&&` stops early. Reordering the
        // terms would change how many random numbers are drawn.
        instakill = eligible && random.real() < *chance;
    }
    bool second = false;
    if (!instakill) {
        // A target marked for disintegration never rolls for the second jump, so the two outcomes
        // exclude each other.
        if (const std::optional<double> chance = power_number(*self, "second_tp_chance")) second = random.real() < *chance;
    }
    if (const std::optional<double> cap = power_number(*self, "max_times_applied")) {
        Table& counts = *target->enemy->counts.if_table();
        const double n = counts.get("mod_teleport").number_or(0) + 1;
        counts.set("mod_teleport", n);
        // The portal reads the count before a queued modifier has raised it, so two catches can
        // pass its check together. This second check settles it: with a cap of 3, the modifier
        // that raises the count to 4 removes itself without a jump.
        if (n > *cap) {
            queue_remove(store, self);
            co_return;
        }
    }
    const char* fx_key = instakill ? "fx_instakill" : second ? "fx_second_tp" : "fx_default";
    if (instakill) queue_sounds(store, self->extra.get("instakill_sound"));
    place_effect(store, *self, fx_key, *target);
    (void)power_spawn_named(store, *self, "decal_start", pos_of(*target));
    if (const std::optional<double> w = power_number(*self, "delay_start")) co_await power_wait(store, *w);

    HiddenTarget hidden;
    hide_target(store, target, hidden);
    co_await power_wait(store, power_number(*self, "hold_time").value_or(0));
    // A waypoint forced on the enemy before the jump would pull it back towards the old place.
    if (target->motion) target->motion->forced_waypoint.reset();
    // Done while the target is hidden, so the change of place is not seen.
    move_along(store, self, target, second);

    if (instakill) {
        if (EntityPtr fx = power_spawn_named(store, *self, "fx_instakill", effect_point(*self, *target))) {
            // The same effect as at the start is used again, with its first sprite switched to the
            // closing animation.
            if (fx->render && !fx->render->sprites.empty()) fx->render->sprites[0]->name = Name("instakill_out");
            co_await power_wait(store, fts(44));
            (void)power_spawn_named(store, *self, "fx_instakill_ashes", pos_of(*target));
        }
        // Cleared just before the kill, since a target set to ignore damage would shrug it off.
        target->health->ignore_damage = false;
        if (target->unit) target->unit->show_blood_pool = false;
        if (EntityPtr d = store.services.db->create_entity("damage")) {
            d->damage->damage_type = DAMAGE_INSTAKILL | DAMAGE_DISINTEGRATE | DAMAGE_NO_SPAWNS;
            d->damage->value = 1e99;
            d->damage->source_id = self->id;
            d->damage->target_id = target->id;
            queue_damage(store, d);
        }
        emit_signal(store, "mod-applied", static_cast<double>(self->id), static_cast<double>(target->id));
        queue_remove(store, self);
        co_return;
    }
    // The target has moved by now, so this effect and the decal after it appear at the arrival
    // point.
    place_effect(store, *self, second ? "fx_second_tp" : "fx_default", *target);
    (void)power_spawn_named(store, *self, "decal_end", effect_point(*self, *target));
    if (const std::optional<double> w = power_number(*self, "delay_end")) co_await power_wait(store, *w);
    show_target(store, target, hidden);
    if (store.services.path_db) {
        const NextNode next = store.services.path_db->next_entity_node(*target, store.tick_length);
        if (next.node && target->heading) {
            // The old angle belongs to the place it left, so it is turned towards its next node: a
            // node straight to the right gives 0.
            target->heading->angle = std::atan2(next.node->y - pos_of(*target).y, next.node->x - pos_of(*target).x);
        }
    }
    follow_up(store, self, target, "mod_slow");
    // These two come as one upgrade; if either name is missing, neither is applied.
    if (power_text(*self, "mod_silence") && power_text(*self, "mod_damage_red")) {
        follow_up(store, self, target, "mod_silence");
        follow_up(store, self, target, "mod_damage_red");
    }
    if (second) follow_up(store, self, target, "mod_stun");
    emit_signal(store, "mod-applied", static_cast<double>(self->id), static_cast<double>(target->id));
    queue_remove(store, self);
}

}  // namespace

int sigil_node_offset(Store& store, const Entity& mod, bool boss, bool second_jump) {
    const std::optional<double> lo = power_number(mod, "nodes_offset_min");
    const std::optional<double> hi = power_number(mod, "nodes_offset_max");
    double offset = 0;
    if (lo && hi) {
        // The increment moves both bounds alike: from -30 to -20 with an increment of -5 at level
        // 2 gives -40 to -30. A modifier entity without its component counts as level 1.
        const double inc = power_number(mod, "nodes_offset_inc").value_or(0) * (mod.modifier ? mod.modifier->level : 1);
        offset = static_cast<double>(store_random(store).integer(static_cast<std::int64_t>(*lo + inc),
                                                                 static_cast<std::int64_t>(*hi + inc)));
    } else if (boss && power_number(mod, "boss_nodes_offset")) {
        // Reached when the random range is incomplete, so with both bounds set a boss jumps like
        // any other enemy.
        offset = *power_number(mod, "boss_nodes_offset");
    } else {
        offset = power_number(mod, "nodes_offset").value_or(0);
    }
    // Doubling comes before the cut to a whole number, which goes towards zero: -12.5 gives -12
    // for one jump but -25 for a doubled one.
    return static_cast<int>(second_jump ? offset * 2 : offset);
}

void register_teleportation_sigil(EntityDb& db) {
    db.scripts().add({
        {"power_teleportation_sigil_control",
         {.insert = &sigil_insert, .update = &power_control_update, .can_select_point = &sigil_can_select_point}},
        {"aura_teleportation_sigil", {.update = &sigil_aura_update}},
        {"power_teleportation_sigil_mod", {.update = &sigil_mod_update}},
    });
}

}  // namespace zq::game

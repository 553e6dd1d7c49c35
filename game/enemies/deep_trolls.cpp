/*
 * Hooks stored by name in the behaviour table drive these units, which hand state to one another
 * through the store and through extra fields. The slide modifier marks its target with `_on_ice`
 * by way of change_ground, and the pathfinder's update reads that mark at death to choose how to
 * die. The sliding body works out its way and stopping point once, then walks there. The chieftain
 * gives a shared enemy loop a latched trigger and a drum beat that queues a decal and an aura. The
 * drums buff is put together from the hooks of `mod_damage_factors` and `mod_slow`, looked up by
 * name.
 */
#include "game/enemies/deep_trolls.hpp"

#include <cmath>
#include <memory>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/enemies/frost.hpp"

namespace zq::game {
namespace {

constexpr double k_drum_sound_delay = 10.0 / 30;  // the drum is heard a third of a second into the beat
// The way of the slide is measured from one node to the node this many further on.
constexpr int k_slide_direction_nodes = 2;

using modkit::target_of;

// ---------------------------------------------------------------------------
// Troll pathfinder

Sprite* body_sprite(const Entity& e) {
    // Null when there is no render part or its sprite list is empty, so callers test the pointer
    // before use.
    return e.render && !e.render->sprites.empty() ? e.render->sprites.front().get() : nullptr;
}

bool on_ice(const Store& store, const Entity& self) {
    // The mark set by change_ground answers first. The terrain state on the on-ice modifier is the
    // fallback for a troll that carries no mark.
    if (free_field(self, "_on_ice").truthy()) return true;
    const EntityPtr mod = on_ice_modifier(store, self);
    return mod && free_field(*mod, "on_terrain").truthy();
}

// The walk names of the troll become `names`; the first change keeps the
// troll's own walk names to come back to.
void set_walk_names(Entity& troll, const Value& names) {
    Sprite* body = body_sprite(troll);
    if (!body || !body->angles.is_table()) return;
    // The change goes into a deep copy which then replaces the table, so another holder of the old
    // angles table keeps its own walk names.
    Value angles = body->angles.deep_copy();
    angles.if_table()->set("walk", names);
    body->angles = angles;
}

// Runs on both steps, onto the ice and off it. Going off clears the mark to nil rather than false,
// and the kept walk names stay on the troll for the next time.
void change_ground(Store& store, Entity& troll, bool iced) {
    troll.extra.set("_on_ice", iced ? Value(true) : Value());
    if (Sprite* body = body_sprite(troll)) {
        if (iced) {
            // Saved once, while nothing is kept yet. A second save while iced would store the
            // slide names as the walk, and the troll would slide on land from then on.
            if (free_field(troll, "_walk_names").is_nil()) troll.extra.set("_walk_names", rec(body->angles, "walk"));
            set_walk_names(troll, rec(body->angles, "slide"));
        } else if (!free_field(troll, "_walk_names").is_nil()) {
            set_walk_names(troll, free_field(troll, "_walk_names"));
        }
    }
    // Blockers are let go on either change of ground, whether or not the troll has a sprite.
    if (troll.enemy && !troll.enemy->blockers.empty()) unblock_all(store, troll);
}

// The slide is the speed modifier the on-ice modifier gives the troll while
// it stands on ice, so its insertion and removal are the troll's steps onto
// and off the ice, on the tick they happen.
bool slide_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The speed change is borrowed from `mod_slow`. If that hook refuses, the modifier is refused
    // too and the ground stays unmarked; with no such hook the mark is still set.
    const InsertHook speed = store.services.db ? store.services.db->scripts().get("mod_slow").insert : nullptr;
    if (speed && !speed(self, store, script)) return false;
    if (const EntityPtr troll = target_of(store, self)) change_ground(store, *troll, true);
    return true;
}

// Gives the speed back first, then the walk names.
bool slide_remove(const EntityPtr& self, Store& store, MainScript& script) {
    const RemoveHook speed = store.services.db ? store.services.db->scripts().get("mod_slow").remove : nullptr;
    if (speed) speed(self, store, script);
    // A troll that died on ice keeps the mark its death reads.
    if (const EntityPtr troll = target_of(store, self); troll && !is_dead(*troll)) change_ground(store, *troll, false);
    return true;
}

Task<> slide_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // The slide's lifetime is that of `mod_slow`, whose update does the waiting here. Without one
    // this coroutine ends at once.
    const UpdateHook follow = store.services.db ? store.services.db->scripts().get("mod_slow").update : nullptr;
    if (!follow) co_return;
    Task<> following = follow(self, store, script);
    co_await std::move(following);
}

// Sets up the death before y_enemy_death runs, so it must be called ahead of it: the troll itself
// is hidden with an empty death animation, and one spawn comes at the same time as the death
// instead of after it.
void die_on_ice(Store& store, const EntityPtr& self) {
    if (self->unit) {
        self->unit->hide_during_death = true;
        self->unit->death_animation = Name("");
    }
    if (self->death_spawns) {
        self->death_spawns->concurrent_with_death = true;
        self->death_spawns->quantity = 1;
    }
    emit_signal(store, "trolls-on-ice");
}

Task<> enemy_troll_pathfinder_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    for (;;) {
        // Death is tested before stun, so a troll killed while stunned still dies. This branch
        // ends the coroutine, which is why the ice signal goes out once per troll.
        if (is_dead(*self)) {
            if (on_ice(store, *self)) die_on_ice(store, self);
            Task<> death = y_enemy_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (is_stunned(*self)) {
            Task<> stun = y_enemy_stun(store, self);
            co_await std::move(stun);
        } else {
            // The result is not needed: whether the step was broken off or ran its course, the
            // next pass looks at death and stun again.
            Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, {}, {}, {});
            co_await std::move(step);
        }
        co_await next_tick();
    }
}

// The body slides on the path's way from where it fell, slowing evenly to a stop.
Task<> decal_dead_sliding_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const PathDb* paths = store.services.path_db;
    Motion& m = *self->motion;
    Vec2 dir{};
    if (paths && self->nav_path) {
        const int pi = static_cast<int>(self->nav_path->pi);
        const int spi = static_cast<int>(self->nav_path->spi);
        const Lane* lane = paths->path(pi, 1);
        const int n = lane ? static_cast<int>(lane->size()) : 0;
        // Held back near the end of the path so that the second node still exists. With 100 nodes
        // and the body at node 99, start becomes 98 and the way runs from node 98 to node 100.
        const int start = std::min(static_cast<int>(self->nav_path->ni), n - k_slide_direction_nodes);
        const std::optional<Vec2> a = paths->node_pos({pi, spi, start});
        const std::optional<Vec2> b = paths->node_pos({pi, spi, start + k_slide_direction_nodes});
        // Scaled to length one. If a node is not found or the two coincide, dir stays zero, which
        // avoids a division by zero and makes the body's own place its destination.
        if (a && b && distance(*a, *b) > 0) dir = (*b - *a) * (1 / distance(*a, *b));
    }
    const double v = m.max_speed;
    const double accel = m.accel.value_or(0);
    // Time until the speed reaches zero, for a negative accel. At speed 120 and accel -150 this is
    // 0.8 s, and the destination lies 120 * 0.8 - 75 * 0.64 = 48 units on. The speed is read
    // before the first walk because the loop waits for max_speed to fall to zero.
    const double t = accel < 0 ? -v / accel : 0;
    set_destination(self, where(*self) + dir * (v * t + accel / 2 * t * t));
    if (Sprite* s = body_sprite(*self)) s->ts = store.tick_ts;
    queue_sounds(store, free_field(*self, "sound_in"));
    for (;;) {
        walk(self, store.tick_length);
        co_await next_tick();
        // An accel of zero or more would never bring the speed down to zero, so such a body leaves
        // the loop after one step.
        if (m.max_speed == 0 || accel >= 0) break;
    }
    Task<bool> resting = y_wait(store, num(free_field(*self, "wait_time_after_stop")));
    co_await std::move(resting);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Troll chieftain

Task<> enemy_troll_chieftain_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Range, cooldown, animation, sound and aura names are read from this attack record. A
    // chieftain without one lives as a plain enemy.
    const Ref<Attack> drums = first_timed_attack(*self);
    if (!drums) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    // One trigger is shared by the walk break, the melee break and the special's own test, so what
    // interrupts a walk or a fight is the same latch that then lets the beat start.
    auto trigger = std::make_shared<LatchedTrigger>(
        [drums](Store& s, const EntityPtr& e) {
            const std::vector<EntityPtr> around = find_enemies_in_range(
                s, s.entities, where(*e), 0, drums->max_range.value_or(0), drums->vis_flags, 0);
            // The chieftain is counted as well. With min_targets at 3, it and two others are
            // enough, while it and one other are not.
            return static_cast<double>(around.size()) >= num(drums->extra.get("min_targets"));
        },
        [drums](const Store& s, const EntityPtr&) { return !cooldown_reached(s, *drums); }, store.tick_ts);
    EnemyBreakFn latched = LatchedTrigger::as_break(trigger);
    EnemyCastFn beat = [drums, trigger](Store& s, EntityPtr e) -> Task<bool> {
        if (drums->sound && s.services.sounds) {
            TablePtr args = Table::make();
            args->set("delay", k_drum_sound_delay);
            s.services.sounds->queue(drums->sound->view(), Value(args));
        }
        animation_start(e, drums->animation, std::nullopt, s.tick_ts, false, 1, true);
        // Latch and cooldown are spent as the beat begins, so a beat broken off during the wait
        // below has to cool down again like a finished one.
        trigger->take();
        drums->ts = s.tick_ts;
        Task<bool> casting = y_enemy_wait(s, e, num(drums->extra.get("aura_time")));
        // A true result means the wait was broken off; neither decal nor aura has been made by
        // then.
        if (co_await std::move(casting)) co_return false;
        if (const std::optional<Name> decal = name_of(drums->extra.get("aura_decal"))) {
            if (EntityPtr d = make_at(s, decal->view(), where(*e))) {
                if (Sprite* sp = body_sprite(*d)) sp->ts = s.tick_ts;
                queue_insert(s, d);
            }
        }
        if (const std::optional<Name> aura = name_of(drums->extra.get("aura"))) {
            // An entity without an aura part is not queued. The source id ties the aura to this
            // chieftain, and its clock starts now rather than at the start of the beat.
            if (EntityPtr a = make_at(s, aura->view(), where(*e)); a && a->aura) {
                a->aura->source_id = e->id;
                a->aura->ts = s.tick_ts;
                queue_insert(s, a);
            }
        }
        Task<> ending = y_animation_wait(s, e);
        co_await std::move(ending);
        co_return true;
    };
    EnemyLoop loop;
    loop.specials.push_back({[trigger](Store&, const EntityPtr&) { return trigger->latched(); }, beat});
    // The same latch breaks off walking and melee, so the chieftain can drum in the middle of a
    // fight.
    loop.walk_break = latched;
    loop.melee_break = latched;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// ---------------------------------------------------------------------------
// Drums buff

InsertHook hook_insert(const Store& store, std::string_view record) {
    // Null without an entity database or when the record has no insert, so callers test the hook
    // before calling it.
    return store.services.db ? store.services.db->scripts().get(record).insert : nullptr;
}
RemoveHook hook_remove(const Store& store, std::string_view record) {
    return store.services.db ? store.services.db->scripts().get(record).remove : nullptr;
}

// Both effects or neither: a refused half undoes the half that took.
bool drums_buff_insert(const EntityPtr& self, Store& store, MainScript& script) {
    const InsertHook factors = hook_insert(store, "mod_damage_factors");
    const InsertHook speed = hook_insert(store, "mod_slow");
    // Both hooks must be there before either effect is applied, or there would be a half to undo.
    if (!factors || !speed) return false;
    if (!factors(self, store, script)) return false;
    if (speed(self, store, script)) return true;
    // The speed hook refused after the damage factors took. A target whose motion is invulnerable
    // is such a case, and its damage factor goes back to 1.
    if (const RemoveHook undo = hook_remove(store, "mod_damage_factors")) undo(self, store, script);
    return false;
}

// Keeps the buff beside its target until the target is gone or dead, the duration has run out or
// the target has walked past `last_node`. It then queues the removal, and drums_buff_remove
// decides when the effect really ends.
Task<> drums_buff_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Modifier& mod = *self->modifier;
    mod.ts = store.tick_ts;
    EntityPtr target = target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    if (self->tween) self->tween->ts = store.tick_ts;
    const Value& last_node = free_field(*self, "last_node");
    const std::optional<Vec2> bar_offset = point_of(free_field(*self, "health_bar_offset"));
    const bool use_mod_offset = free_field(*self, "use_mod_offset").truthy();
    for (;;) {
        target = target_of(store, self);
        // A missing duration becomes -1, which turns the time limit off.
        const double duration = mod.duration.value_or(-1);
        const bool ended = !target || is_dead(*target) || (duration >= 0 && time_passed(store.tick_ts - mod.ts, duration)) ||
                           (last_node.is_number() && target->nav_path && target->nav_path->ni > last_node.as_number());
        if (ended) {
            // The tween's clock starts again here, so the fade-out is timed from this tick and not
            // from the buff's start.
            if (self->tween) self->tween->ts = store.tick_ts;
            queue_remove(store, self);
            co_return;
        }
        Sprite* own = body_sprite(*self);
        if (own && target->unit) {
            const Sprite* theirs = body_sprite(*target);
            // Offsets are given for a target facing the unflipped way, so x changes sign with it:
            // an offset of (5, 20) becomes (-5, 20) on a flipped one. The health bar's place wins
            // over the unit's mod offset.
            const double sign = theirs && theirs->flip_x ? -1 : 1;
            if (bar_offset && target->health_bar) {
                own->offset = target->health_bar->offset + Vec2{bar_offset->x * sign, bar_offset->y};
            } else if (use_mod_offset) {
                own->offset = Vec2{target->unit->mod_offset.x * sign, target->unit->mod_offset.y};
            }
        }
        co_await next_tick();
    }
}

// The effect stays on while the buff fades out; the tween system's removal
// at the end of the fade comes back here with the tween running.
bool drums_buff_remove(const EntityPtr& self, Store& store, MainScript& script) {
    // Read before the fade hook is called, since the test is whether the tween was already running
    // when the removal came. The first removal after a finished fade-in finds it at rest and keeps
    // the effects; the one at the end of the fade undoes them.
    const bool fading = self->tween && !self->tween->disabled;
    const RemoveHook fade = hook_remove(store, "tween_utils_reverse");
    const bool gone = !fade || fade(self, store, script);
    if (fading || gone) {
        if (const RemoveHook undo = hook_remove(store, "mod_damage_factors")) undo(self, store, script);
        if (const RemoveHook undo = hook_remove(store, "mod_slow")) undo(self, store, script);
    }
    // False keeps the buff in the world while it fades.
    return gone;
}

}  // namespace

// Fills in hooks by record name. A hook that is not assigned here, such as an update for
// `mod_speed_damage_buff`, is left as the table has it.
void register_deep_troll_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_troll_pathfinder"].insert = &on_ice_insert;
    s["enemy_troll_pathfinder"].update = &enemy_troll_pathfinder_update;
    s["mod_troll_pathfinder_slide"].insert = &slide_insert;
    s["mod_troll_pathfinder_slide"].update = &slide_update;
    s["mod_troll_pathfinder_slide"].remove = &slide_remove;
    s["decal_enemy_dead_sliding"].update = &decal_dead_sliding_update;
    s["enemy_troll_chieftain"].update = &enemy_troll_chieftain_update;
    s["mod_troll_chieftain_drums_buff"].insert = &drums_buff_insert;
    s["mod_troll_chieftain_drums_buff"].update = &drums_buff_update;
    s["mod_troll_chieftain_drums_buff"].remove = &drums_buff_remove;
    // The same speed and damage buff for any modifier that fades: the orc warrior's rage.
    s["mod_speed_damage_buff"].insert = &drums_buff_insert;
    s["mod_speed_damage_buff"].remove = &drums_buff_remove;
}

}  // namespace zq::game

/*
 * Runs the prison in two scripts. The launcher snaps to the nearest valid road node, spawns there
 * what its own data names and leaves. The modifier holds one target: its queue hook bans targeting
 * and damage before it enters the world, insert adds the stun, and update hides the target behind
 * a still copy, shows the cage, waits and undoes the hiding. Two values in the modifier's extra
 * data, the pushed bans and the copy's id, record what is still to be given back, so that the
 * normal end and the removal hook do not do it twice.
 */
#include "game/powers/time_prison.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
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
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

constexpr std::string_view k_pushed = "_pushed_bans";
constexpr std::string_view k_copy = "_decal_timelapse";

bool prison_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check_walkable_or_not(store, x, y);
}

// Places the field on lane 1 of the node, not where the power was aimed. With no paths, no node
// near or no position for the node it spawns nothing, but still removes itself.
Task<> prison_launcher_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const PathDb* paths = store.services.path_db) {
        NearestQuery query;
        query.valid_only = true;
        const std::vector<NearestNode> near = paths->nearest_nodes(pos_of(*self).x, pos_of(*self).y, query);
        if (!near.empty() && paths->is_node_valid(near[0].pi, near[0].ni)) {
            if (const std::optional<Vec2> at = paths->node_pos({near[0].pi, 1, near[0].ni})) {
                (void)power_spawn_named(store, *self, "entity", *at);
                (void)power_spawn_named(store, *self, "decal", *at);
            }
        }
    }
    queue_remove(store, self);
    co_return;
}

// Looked up by id afresh, as the target can leave the world while the prison waits; the result may
// then be empty.
EntityPtr target_of(const Store& store, const Entity& mod) { return find_entity(store, mod.modifier->target_id); }

// Takes back what prison_queue pushed. Clearing the mark first makes a second call do nothing. The
// bans travel through a double, which holds any 32-bit value exactly, so the popped row equals the
// pushed one.
void lift_protection(Store& store, const EntityPtr& self) {
    const Value pushed = self->extra.get(k_pushed);
    if (pushed.is_nil()) return;
    self->extra.set(k_pushed, Value());
    const EntityPtr target = target_of(store, *self);
    if (!target) return;
    if (target->vis) BanStack(*target->vis).pop(BanRow{BanOp::bor, static_cast<std::uint32_t>(pushed.number_or(0))});
    if (target->health) target->health->ignore_damage = false;
}

// The reverse steps are in show_prisoner, except for unblock_all: a fight broken off here is not
// taken up again.
void hide_prisoner(Store& store, const EntityPtr& self, const EntityPtr& t) {
    unblock_all(store, *t);
    if (t->ui) t->ui->can_click = false;
    if (t->health_bar) t->health_bar->hidden = true;
    sprites_hide(t, std::nullopt, std::nullopt, true);
    hide_modifiers(store, t, true, self);
    hide_auras(store, t, true);
}

void show_prisoner(Store& store, const EntityPtr& self, const EntityPtr& t) {
    if (t->ui) t->ui->can_click = true;
    if (t->health_bar) t->health_bar->hidden = false;
    sprites_show(t, std::nullopt, std::nullopt, true);
    show_modifiers(store, t, true, self);
    show_auras(store, t, true);
}

void drop_copy(Store& store, const EntityPtr& self) {
    const std::optional<double> id = power_number(*self, k_copy);
    if (!id) return;
    self->extra.set(k_copy, Value());
    if (EntityPtr copy = find_entity(store, static_cast<EntityId>(*id))) queue_remove(store, copy);
}

void prison_queue(const EntityPtr& self, Store& store, bool insertion) {
    behaviour_log(store).debug(insertion ? "%s (%s) queue/insertion" : "%s (%s) queue/removal",
                               self->template_name.view(), self->id);
    const EntityPtr target = target_of(store, *self);
    if (!target) return;
    if (insertion) {
        // Protected from the moment it is queued, before it enters the world.
        if (!target->vis || !target->health || !flags_pass(*target->vis, self->modifier->vis_flags, self->modifier->vis_bans)) {
            return;
        }
        // The mark is set only when the push worked; a target that fails the checks above gets
        // none, and prison_insert then refuses the prison.
        if (push_bans(store, *target->vis, F_ALL, "bor")) {
            self->extra.set(k_pushed, static_cast<double>(F_ALL));
            target->health->ignore_damage = true;
        }
        return;
    }
    lift_protection(store, self);
    // A copy id still stored here means prison_update was cut off before its end, so the prisoner
    // has to be shown from here. After a normal end the id is already cleared and only the
    // protection is lifted.
    if (power_number(*self, k_copy)) {
        drop_copy(store, self);
        show_prisoner(store, self, target);
    }
}

void prison_dequeue(const EntityPtr& self, Store& store, bool insertion) {
    behaviour_log(store).debug("%s (%s) dequeue/insertion", self->template_name.view(), self->id);
    if (insertion) lift_protection(store, self);
}

// Refuses a target that died or vanished since queueing, or one the queue hook did not mark. The
// stun added here is matched by the stun_dec in prison_remove.
bool prison_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = target_of(store, *self);
    if (!target || !target->health || target->health->dead || self->extra.get(k_pushed).is_nil()) return false;
    stun_inc(target);
    return true;
}

bool prison_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (const EntityPtr target = target_of(store, *self)) stun_dec(target);
    return true;
}

// Drops y_wait's result, so callers carry on the same way whether the time ran out or `until`
// ended the wait. The test is taken by value because the coroutine keeps it while suspended.
Task<> prison_wait(Store& store, double seconds, BreakTest until = {}) {
    Task<bool> w = y_wait(store, seconds, std::move(until));
    (void)co_await std::move(w);
}

TweenProp* levitation(const EntityPtr& self) {
    return self->tween && self->tween->props.size() >= 2 ? self->tween->props[1].get() : nullptr;
}

// The cage floats from its offset up by the height of the second key and
// back, each prison with its own period of 30 to 40 frames each way.
void levitate(Store& store, const EntityPtr& self) {
    TweenProp* lev = levitation(self);
    if (!lev || self->render->sprites.empty()) return;
    // The height is the y of the second key's point, given by name or as its second element, else
    // 0. This works once per prison: after the rewrite below, that key holds offset plus height.
    double rise = 0;
    if (lev->keys.size() >= 2) {
        if (const Table* key = Value(lev->keys[1]).if_table()) {
            if (const Table* v = key->at(2).if_table()) rise = v->get("y").number_or(v->at(2).number_or(0));
        }
    }
    const Vec2 at = self->render->sprites[0]->offset;
    const double t = fts(static_cast<double>(store_random(store).integer(30, 40)));
    const auto point = [](double x, double y) {
        const TablePtr p = Table::make();
        p->set("x", x);
        p->set("y", y);
        return Value(p);
    };
    // With an offset y of 10, a height of 6 and a draw of 30 frames, the keys are y 10 at 0 s, 16
    // at 1 s and 10 at 2 s.
    lev->keys = TweenList<Value>(std::vector<Value>{Value(Table::make({0.0, point(at.x, at.y)})),
                                                   Value(Table::make({t, point(at.x, at.y + rise)})),
                                                   Value(Table::make({2 * t, point(at.x, at.y)}))});
    lev->ts = store.tick_ts;
    lev->disabled = false;
}

Task<> prison_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    EntityPtr target = target_of(store, *self);
    if (!target || !target->health || target->health->dead) {
        queue_remove(store, self);
        co_return;
    }
    m.ts = store.tick_ts;
    const Vec2 at = pos_of(*target);
    self->pos->x = at.x;
    self->pos->y = at.y;
    const bool drawn = self->render && !self->render->sprites.empty();
    if (drawn) {
        Sprite& s = *self->render->sprites[0];
        if (target->unit) s.offset.y = target->unit->hit_offset.y;
        // The cage's size follows the prisoner's.
        const Table* sizes = self->extra.get("size_names").if_table();
        // Sizes are clamped to the list before indexing: with three names, size 0 takes the first
        // and size 5 the third. The empty check must stay, since std::clamp needs its lower bound
        // not above its upper.
        if (sizes && !sizes->array().empty() && target->unit && s.prefix) {
            const auto n = static_cast<double>(sizes->array().size());
            const auto i = static_cast<std::size_t>(std::clamp(target->unit->size, 1.0, n)) - 1;
            if (const std::string* suffix = sizes->array()[i].if_string())
                s.prefix = Name(std::string(s.prefix->view()) + "_" + *suffix);
        }
        s.hidden = true;
    }
    // The still copy; a skeletal unit has none.
    const bool skeletal = target->render && !target->render->sprites.empty() && target->render->sprites[0]->exo;
    if (const std::string* decal = power_text(*self, "decal"); decal && target->render && !skeletal) {
        EntityPtr copy = store.services.db->create_entity(*decal);
        if (copy && copy->pos) {
            copy->pos->x = at.x;
            copy->pos->y = at.y;
            // A clone, so hiding the prisoner later leaves the copy's sprites visible; it must be
            // made before hide_prisoner.
            copy->render = store.services.db->clone_entity(target)->render;
            // Every copied sprite fades by the keys of the copy's first property.
            if (copy->tween && !copy->tween->props.empty() && copy->render) {
                const TweenProp first = *copy->tween->props[0];
                TweenList<Ref<TweenProp>> props;
                for (std::size_t i = 1; i <= copy->render->sprites.size(); ++i) {
                    Ref<TweenProp> prop = Ref<TweenProp>::make(first);
                    prop->sprite_id = static_cast<double>(i);
                    props.push_back(prop);
                }
                copy->tween->props = std::move(props);
            }
            // Stored before the first wait, so an early removal can find the copy. The one-frame
            // wait lets the copy appear before the prisoner is hidden.
            self->extra.set(k_copy, static_cast<double>(copy->id));
            queue_insert(store, copy);
            co_await prison_wait(store, fts(1));
        }
    }
    target = target_of(store, *self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    hide_prisoner(store, self, target);
    // The cage fades in as the still copy fades out.
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = store.tick_ts;
    }
    if (const std::optional<double> id = power_number(*self, k_copy)) {
        if (EntityPtr copy = find_entity(store, static_cast<EntityId>(*id)); copy && copy->tween) {
            copy->tween->disabled = false;
            copy->tween->ts = store.tick_ts;
        }
    }
    // One to eight frames, drawn per prison, so cages that start together need not appear in step.
    co_await prison_wait(store, fts(static_cast<double>(store_random(store).integer(1, 8))));
    if (drawn) {
        self->render->sprites[0]->hidden = false;
        Task<> in = y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1);
        co_await std::move(in);
        levitate(store, self);
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, LoopMode(true));
    }
    // Time already spent is taken off: with a duration of 2 s, 0.5 s gone and 10 closing frames
    // (1/3 s), about 1.17 s are left. A missing duration counts as 0.
    const double left = m.duration.value_or(0) - (store.tick_ts - m.ts) - fts(TIME_PRISON_CLOSING_FRAMES);
    {
        // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
        BreakTest interrupted = [self] { return self->extra.get("interrupt").truthy(); };
        Task<> closing = prison_wait(store, left, std::move(interrupted));
        co_await std::move(closing);
    }
    if (TweenProp* lev = levitation(self)) lev->disabled = true;
    if (drawn) animation_start(self, Name("out"), std::nullopt, store.tick_ts, LoopMode(false));
    if (self->tween) {
        self->tween->reverse = true;
        self->tween->ts = store.tick_ts;
    }
    // These 23 frames run past the prison's time, as closing began only 10 before its end; then
    // the copy's fade is played backwards to bring it back.
    co_await prison_wait(store, fts(23));
    if (const std::optional<double> id = power_number(*self, k_copy)) {
        if (EntityPtr copy = find_entity(store, static_cast<EntityId>(*id)); copy && copy->tween) {
            copy->tween->reverse = true;
            copy->tween->ts = store.tick_ts;
        }
    }
    queue_sounds(store, self->extra.get("out_sfx"));
    if (drawn) {
        Task<> out = y_animation_wait(store, self);
        co_await std::move(out);
    }
    // Showing the prisoner and dropping the copy before the removal is queued leaves no copy id
    // for prison_queue, which would otherwise show it a second time.
    target = target_of(store, *self);
    if (target) show_prisoner(store, self, target);
    drop_copy(store, self);
    queue_remove(store, self);
    // Read here as well as in the wait, so an interrupt set during the closing kills too. Health
    // is set straight to 0 instead of going through damage.
    if (target && self->extra.get("interrupt").truthy()) {
        target->health->hp = 0.0;
        if (target->death_spawns) target->health->last_damage_types = DAMAGE_NO_SPAWNS;
    }
    // Sent when the prison is over, not when it catches; nothing is sent if the target is gone.
    if (target) emit_signal(store, "mod-applied", static_cast<double>(self->id), static_cast<double>(target->id));
}

}  // namespace

void register_time_prison(EntityDb& db) {
    db.scripts().add({
        {"power_time_prison_control",
         {.update = &prison_launcher_update, .can_select_point = &prison_can_select_point}},
        {"mod_power_time_prison",
         {.insert = &prison_insert,
          .update = &prison_update,
          .remove = &prison_remove,
          .queue = &prison_queue,
          .dequeue = &prison_dequeue}},
    });
}

}  // namespace zq::game

/*
 * Picks and performs what a soldier does at a distance: ranged attacks with single or looped
 * shots, timed spells and timed actions on itself. A step first looks for an attack that is ready
 * and has a target, then plays it as a coroutine that waits tick by tick for its mark and gives up
 * when the soldier is interrupted. Cooldowns are counted from the start of an attack but written
 * only once it has gone through, so one that is broken off early stays ready. The outcome goes
 * back to the caller as a StepResult of done, busy, no target or in cooldown.
 */
#include "framework/script/soldier_ranged.hpp"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/engine/media.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/aim.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {

namespace {

constexpr std::string_view k_logger = "script_utils";
// Made once: a name made from text takes the pool's lock and a lookup.
const Name k_shoot("shoot");
// The fallbacks for attacks that name no animation of their own: shoot for ranged ones, cast for
// spells.
const Name k_cast("cast");

bool interrupted(const EntityPtr& self) {
    return soldier_interrupted(*self);
}

void log_debug(Store& store, std::string_view fmt, std::span<const Value> args) {
    // Without a log service the message is dropped.
    if (store.services.logs) Logger(*store.services.logs, std::string(k_logger)).log(LogLevel::debug, fmt, args);
}

double draw(Store& store) {
    return store_random(store).real();
}

// A ranged attack's own cooldown; absent, the holder's.
double ranged_cooldown(const Ranged& ranged, const Attack& a) {
    // With neither cooldown set the result is 0, so the attack does not have to wait.
    return a.cooldown.value_or(ranged.cooldown.value_or(0));
}

// The free field `key` of an attack as a name; none when it is not text.
std::optional<Name> extra_name(const Attack& a, std::string_view key) {
    // Free fields can hold other kinds of values, so the type is tested before the text is read.
    const Value& v = a.extra.get(key);
    if (v.is_string()) return Name(v.as_string());
    return std::nullopt;
}

EntityPtr create(Store& store, const std::optional<Name>& name) {
    // Empty without a name or a database; callers test the result before they fill it in.
    if (!name || !store.services.db) return {};
    return store.services.db->create_entity(name->view());
}

bool in_store(const Store& store, const EntityPtr& e) {
    // Compares the entity itself and not only its id, so a target counts as gone unless the store
    // still holds this very one.
    return find_entity(store, e->id) == e;
}

// Puts a bullet of the attack on its way; none when its template is unknown.
EntityPtr launch(Store& store, const EntityPtr& self, const EntityPtr& target, const Attack& a, Vec2 start, Vec2 to) {
    EntityPtr b = create(store, a.bullet);
    // A template without a bullet component gives nothing, which the callers treat as no shot.
    if (!b || !b->bullet) return {};
    if (b->pos) {
        b->pos->x = start.x;
        b->pos->y = start.y;
    }
    // The caller queues the bullet and not this function, as the level or the shot and loop
    // numbers still have to be set.
    b->bullet->from = start;
    b->bullet->to = to;
    b->bullet->target_id = target->id;
    b->bullet->source_id = self->id;
    b->bullet->xp_dest_id = self->id;
    // Without a factor on the attack the bullet keeps the one from its template.
    if (a.xp_gain_factor) b->bullet->xp_gain_factor = a.xp_gain_factor;
    if (b->bullet->use_unit_damage_factor && self->unit) b->bullet->damage_factor = self->unit->damage_factor;
    return b;
}

// The hero earns the experience of its skill `skill`, when it has one.
void earn(Store& store, const EntityPtr& self, const std::optional<Name>& skill, const SkillXpFn& xp) {
    if (!skill || !self->hero) return;
    const Table* skills = self->hero->skills.if_table();
    // A hero without a skill table, or without this skill in it, earns nothing and raises no
    // error.
    const Value record = skills ? skills->get(skill->view()) : Value();
    if (!record.is_nil()) earn_skill_xp(store, self, record, xp);
}

// How a wait inside a looped attack ended: at its mark, by a stun (the end
// part still plays), or by death or a rally order (straight to the finish).
enum class LoopWait { reached, stunned, left };

Task<LoopWait> y_loop_wait(EntityPtr self, std::function<bool()> reached) {
    for (;;) {
        // Tested first and before any yield: a mark that is already reached costs no tick, and a
        // shot that falls due in the same tick as a stun is still fired.
        if (reached()) co_return LoopWait::reached;
        // Before death and the rally order, so a unit that is stunned and has a rally order
        // pending reports the stun.
        if (self->unit->is_stunned) co_return LoopWait::stunned;
        if (self->health->dead || rally_pending(*self)) co_return LoopWait::left;
        co_await next_tick();
    }
}

}  // namespace

// --- ranged ---------------------------------------------------------------

namespace {

// The hooks mark_ranged_filter_without_effects was told of. Atomic: nothing
// keeps two threads from binding templates at once.
std::atomic<TargetFilterHook> g_filters_without_effects[4];

bool without_effects(TargetFilterHook fn) {
    for (const std::atomic<TargetFilterHook>& held : g_filters_without_effects) {
        const TargetFilterHook h = held.load(std::memory_order_relaxed);
        if (h == fn) return true;
        // The slots are filled from the front, so the first empty one ends the search. Relaxed
        // loads are enough: a hook that is not seen yet only sends the search down the ordered
        // path, with the same result.
        if (!h) return false;
    }
    return false;
}

// Inlined into the ranged step's start, which every archer calls every idle tick.
// `from`: the places of the order before it find none, and the quick answer
// of its own search was asked (first_offered).
[[gnu::always_inline]] inline RangedChoice pick_ranged(Store& store, const EntityPtr& self,
                                                       std::optional<std::size_t> from = std::nullopt) {
    const Ranged& ranged = *self->ranged;
    const Vec2 origin = pos_of(*self);
    // Remembers a target whose attack is still cooling down. Returned without an attack, it lets
    // the caller tell waiting from having no target at all; a later attack in the order may
    // replace it.
    EntityPtr waiting;
    for (std::size_t place = from.value_or(0); place < ranged.order.size(); ++place) {
        const Ref<Attack>* in_turn = soldier_ranged_detail::attack_in_turn(self, place);
        // An empty place in the order is passed over and the next one tried.
        if (!in_turn) continue;
        const Ref<Attack>& a = *in_turn;
        Attack& at = *a;
        // Holds for the first place only, since no quick answer was asked for the places after it.
        const bool asked = from && place == *from;
        const auto search = [&](TargetFilterRef filter) {
            return find_foremost_head(store, store.entities, origin, at.min_range.value_or(0),
                                      at.max_range.value_or(0), at.node_prediction, at.vis_flags, at.vis_bans, filter,
                                      F_FLYING, NF_ALL, asked);
        };
        // Kept as a named local because the search is handed only a reference to it and must find
        // it alive.
        const auto filtered = [&, fn = at.filter_fn](const EntityPtr& e, Vec2) { return fn(e, self, store); };
        // Most attacks have no filter and build none.
        std::optional<ForemostHead> found;
        if (!at.filter_fn) {
            found = search({});
        } else if (without_effects(at.filter_fn)) {
            found = search(TargetFilterRef::without_effects(filtered));
        } else {
            found = search(filtered);
        }
        // No target here does not end the pick: the next attack may have another range or other
        // flags and filters.
        if (!found) continue;
        std::optional<Vec2> pred;
        // The predicted point is passed on only when the attack asks for one; otherwise the aim is
        // taken from the target later.
        if (at.node_prediction) {
            pred = found->pos;
            if (store.services.logs) {
                const Vec2 p = pos_of(*found->enemy);
                Logger(*store.services.logs, std::string(k_logger))
                    .paranoid(" target.pos:%s,%s  pred_pos:%s,%s", p.x, p.y, pred->x, pred->y);
            }
        }
        // At least the cooldown: ranged readiness is not strict.
        bool ready = time_reached(now(store) - at.ts, ranged_cooldown(ranged, at));
        // The forced cooldown belongs to the holder and spans its attacks, so both it and the
        // attack's own time must be over.
        if (ranged.forced_cooldown) ready = ready && time_reached(now(store) - ranged.forced_ts, *ranged.forced_cooldown);
        if (!ready) {
            // The search continues, so an attack later in the order that is ready can still be
            // chosen over this one.
            waiting = std::move(found->enemy);
            continue;
        }
        // A draw equal to the chance passes here, while the timed attacks below need a smaller
        // one.
        if (draw(store) <= at.chance.value_or(1)) return {std::move(found->enemy), a, pred};
        // A failed draw costs the full cooldown; otherwise the unit would draw again on the next
        // tick and the chance would mean little.
        at.ts = now(store);
    }
    // Reached when no attack was chosen: a target without an attack means cooling down, and both
    // empty means that nobody was found.
    return {std::move(waiting), {}, std::nullopt};
}

}  // namespace

void mark_ranged_filter_without_effects(TargetFilterHook fn) {
    for (std::atomic<TargetFilterHook>& held : g_filters_without_effects) {
        TargetFilterHook expected = nullptr;
        // A hook that is already held counts as success and takes no second slot. The strong
        // exchange matters: a weak one may fail without cause and skip an empty slot, and the
        // reader stops at that gap.
        if (held.compare_exchange_strong(expected, fn) || expected == fn) return;
    }
    // No room left: the hook keeps the ordered search, which finds the same enemy.
}

RangedChoice soldier_pick_ranged_target_and_attack(Store& store, const EntityPtr& self) {
    return pick_ranged(store, self);
}

RangedChoice soldier_ranged_detail::pick_from(Store& store, const EntityPtr& self, std::size_t from) {
    // The caller vouches for the places before `from`; they are not looked at again.
    return pick_ranged(store, self, from);
}

std::optional<Task<StepResult>> soldier_ranged_detail::start_from(Store& store, const EntityPtr& self,
                                                                    StepResult& ready, std::size_t from) {
    // Either a started attack comes back or `ready` holds the answer, so a call that finds nothing
    // to do creates no coroutine.
    return start_on_ranged_choice(pick_ranged(store, self, from), ready, [&](RangedChoice choice) {
        return y_soldier_ranged_attack_with(store, self, std::move(choice));
    });
}

Task<StepResult> y_soldier_ranged_attacks(Store& store, EntityPtr self, SkillXpFn xp) {
    // Filled in by start_on_ranged_pick and returned when no attack was started.
    StepResult ready;
    auto step = start_on_ranged_pick(store, self, ready, [&](RangedChoice choice) {
        // xp is moved into the attack's coroutine, which keeps it alive across its waits.
        return y_soldier_ranged_attack_with(store, self, std::move(choice), std::move(xp));
    });
    if (step) co_return co_await std::move(*step);
    co_return ready;
}

Task<StepResult> y_soldier_ranged_attack_with(Store& store, EntityPtr self, RangedChoice choice, SkillXpFn xp) {
    // Taken before the attack plays, so the cooldown runs from its start and not from its end.
    const double start = now(store);
    // Replaces an earlier destination by the place where the unit stands.
    set_destination(self, pos_of(*self));
    Ref<Attack> attack = choice.attack;
    bool fired = false;
    if (attack->loops) {
        fired = co_await y_soldier_do_loopable_ranged_attack(store, self, choice.target, attack, xp);
    } else {
        // The aim is fixed here even without a prediction, as the target's place at the start. A
        // target that moves on before the shot is therefore not followed on this path.
        const Vec2 aim = choice.pred_pos.value_or(pos_of(*choice.target));
        fired = co_await y_soldier_do_ranged_attack(store, self, choice.target, attack, aim, xp);
    }
    // No timestamp has been written yet, so an attack broken off before its shot is ready again at
    // once.
    if (!fired) co_return StepResult::busy_now();
    Ranged& ranged = *self->ranged;
    attack->ts = start;
    // Attacks with a shared cooldown start it together. For example, a shot at time 12 sets 12 on
    // the others with the flag as well, whatever their own state was.
    if (attack->shared_cooldown) {
        for (const Ref<Attack>& other : ranged.attacks) {
            if (other->shared_cooldown) other->ts = start;
        }
    }
    if (ranged.forced_cooldown) ranged.forced_ts = start;
    co_return StepResult::done();
}

Task<bool> y_soldier_do_ranged_attack(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> attack,
                                      std::optional<Vec2> pred_pos, SkillXpFn xp) {
    const double start = now(store);
    // Without a predicted point the aim follows the target until the shot.
    auto aim = [&] { return pred_pos.value_or(pos_of(*target)); };
    // Kept for the whole attack: the facing uses it now, and the tracking limit compares with it
    // at the time of the shot.
    const Vec2 aim_then = aim();
    const AngleAnimation an = facing(self, attack->animation.value_or(k_shoot), aim_then);
    animation_start(self, an.name, an.flip, start, false);
    queue_sound(store, attack->sound, attack->sound_args);

    while (!time_reached(now(store) - start, attack->shoot_time.value_or(0))) {
        // Until the shot an interruption gives false, which costs no cooldown.
        if (interrupted(self)) co_return false;
        co_await next_tick();
    }
    // The target can die or leave during the wait. Without this flag the shot is fired at its last
    // known place all the same.
    if (attack->check_target_before_shot && (target->health->dead || !in_store(store, target))) {
        const Value args[] = {Value(target->id)};
        log_debug(store, "target (%s) is dead or removed from store", args);
        co_return false;
    }
    const Vec2 target_pos = pos_of(*target);
    // Limits how far the target may have moved since the attack began: with a limit of 50, an aim
    // at x = 100 and the target now at x = 160, the 60 units cancel the shot.
    if (attack->max_track_distance && distance(target_pos, aim_then) > *attack->max_track_distance) {
        const Value args[] = {Value(target->id),           target_pos.x, target_pos.y,
                              *attack->max_track_distance, aim_then.x,   aim_then.y};
        log_debug(store, "target (%s) at %s,%s  exceeds attack.max_track_distance %s to %s,%s", args);
        co_return false;
    }

    if (const std::optional<Name> shoot = extra_name(*attack, "sound_shoot")) queue_sound(store, shoot);
    // The muzzle depends on the direction shown, so the animation's index and flip choose the
    // offset.
    const Vec2 from = pos_of(*self) + offset_at(attack->bullet_start_offset, an.index, an.flip);
    // The hit offset moves the aim from the target's position to the point to be hit; some attacks
    // aim at the position itself.
    const Vec2 to = aim() + (attack->ignore_hit_offset ? Vec2{} : hit_offset_of(*target));
    EntityPtr bullet = launch(store, self, target, *attack, from, to);
    if (!bullet) co_return false;
    // Set before the bullet is queued, so it enters the store with its level.
    if (attack->level) bullet->bullet->level = *attack->level;
    queue_insert(store, bullet);
    // Earned per bullet and only once it is queued. From here on an interruption merely shortens
    // the follow-through, and the result stays true.
    earn(store, self, attack->xp_from_skill, xp);

    while (!animation_finished(store, self, 1) && !interrupted(self)) co_await next_tick();
    co_return true;
}

Task<bool> y_soldier_do_loopable_ranged_attack(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> attack,
                                               SkillXpFn xp) {
    const std::optional<Name> group = attack->sprite_group;
    // Becomes true with the first bullet and stays so, which means that an attack cut after one
    // shot still costs its cooldown.
    bool result = false;
    queue_sound(store, attack->sound, attack->sound_args);
    if (const std::optional<Name> intro = attack_animation(*attack, 1)) {
        const AngleAnimation an = facing(self, *intro, pos_of(*target));
        co_await y_animation_play_group(store, self, an.name, an.flip, now(store), 1, group);
    }

    // Exits: `ending` plays the end part (after the last loop or a stun);
    // otherwise death or a rally order goes straight to the finish.
    bool ending = true;
    // With 0 loops only the first and last parts play, and the result is false.
    const int loops = static_cast<int>(attack->loops.value_or(0));
    for (int i = 1; i <= loops && ending; ++i) {
        // Chosen anew for each loop, so the soldier turns with a moving target between loops but
        // not within one.
        const AngleAnimation an = facing(self, attack_animation(*attack, 2).value_or(k_shoot), pos_of(*target));
        animation_start_group(self, an.name, an.flip, now(store), false, group);
        LoopWait cut = LoopWait::reached;
        // Counts from 1 because the shot offset and the bullet's shot_index do; the list of times
        // is read at si - 1.
        for (std::size_t si = 1; si <= attack->shoot_times.size(); ++si) {
            const double shot_at = attack->shoot_times[si - 1];
            const std::function<bool()> due = [&] {
                // Shot times are measured from the start of the loop's animation. If the group has
                // no time yet, the elapsed time is 0.
                return time_reached(now(store) - get_animation_ts(self, group).value_or(now(store)), shot_at);
            };
            Task<LoopWait> wait = y_loop_wait(self, due);
            cut = co_await std::move(wait);
            if (cut != LoopWait::reached) break;
            // Two offsets add up: one for the direction faced and one for the number of the shot
            // within the loop.
            const Vec2 from = pos_of(*self) + offset_at(attack->bullet_start_offset, an.index, an.flip) +
                              offset_at(attack->bullet_shot_start_offset, si, an.flip);
            // Read for each shot, so the bullets of one loop follow a moving target.
            const Vec2 to = hit_point(*target);
            // A bullet that cannot be made skips its shot only; the loop carries on.
            if (EntityPtr bullet = launch(store, self, target, *attack, from, to)) {
                bullet->bullet->shot_index = static_cast<double>(si);
                bullet->bullet->loop_index = i;
                // This edition leaves looped bullets at their template's level.
                queue_insert(store, bullet);
                earn(store, self, attack->xp_from_skill, xp);
                result = true;
            }
        }
        if (cut == LoopWait::reached) {
            // After the last shot the loop still plays to its end before the next one starts.
            const std::function<bool()> finished = [&] { return animation_finished_group(store, self, group); };
            Task<LoopWait> wait = y_loop_wait(self, finished);
            cut = co_await std::move(wait);
        }
        if (cut == LoopWait::left) ending = false;
        // Take three loops of two shots with a stun before the second shot of loop 2: three
        // bullets have flown, loop 3 is skipped, the end part plays and the result is true.
        if (cut != LoopWait::reached) break;
    }

    if (ending) {
        if (const std::optional<Name> outro = attack_animation(*attack, 3)) {
            const AngleAnimation an = facing(self, *outro, pos_of(*target));
            animation_start_group(self, an.name, an.flip, now(store), false, group);
            // A stun is not tested here, so the end part plays on through the very stun that led
            // to it.
            while (!animation_finished_group(store, self, group) && !self->health->dead && !rally_pending(*self)) {
                co_await next_tick();
            }
        }
    }
    // Granted once for the whole attack if at least one bullet flew, in addition to the experience
    // per bullet above.
    if (result) earn(store, self, extra_name(*attack, "xp_from_skill_once"), xp);
    co_return result;
}

// --- timed attacks --------------------------------------------------------

Task<StepResult> y_soldier_timed_attacks(Store& store, EntityPtr self) {
    // A copy of the references, so the loop and the attack it runs do not depend on the entity's
    // list staying unchanged.
    const std::vector<Ref<Attack>> list = self->timed_attacks->list;
    for (const Ref<Attack>& a : list) {
        // At least the cooldown, as for ranged attacks.
        if (!time_reached(now(store) - a->ts, a->cooldown.value_or(0))) continue;
        const std::optional<ForemostHead> found =
            find_foremost_head(store, store.entities, pos_of(*self), a->min_range.value_or(0),
                               a->max_range.value_or(0), std::nullopt, a->vis_flags, a->vis_bans);
        // The first attack that is off cooldown decides: without a target for it the step ends
        // here, and later entries are not tried.
        if (!found) co_return StepResult::no_target();
        // A draw equal to the chance fails, unlike in the ranged pick.
        if (draw(store) < a->chance.value_or(1)) {
            const bool cast = co_await y_soldier_do_timed_attack(store, self, found->enemy, a);
            co_return cast ? StepResult::done() : StepResult::busy_now();
        }
        // The failed draw costs this attack its cooldown, and the next one in the list gets its
        // turn.
        a->ts = now(store);
    }
    co_return StepResult::in_cooldown();
}

Task<bool> y_soldier_do_timed_attack(Store& store, EntityPtr self, EntityPtr target, Ref<Attack> attack) {
    const double start = now(store);
    const AngleAnimation an = facing(self, attack->animation.value_or(k_cast), pos_of(*target));
    animation_start(self, an.name, an.flip, start, false);
    queue_sound(store, attack->sound, attack->sound_args);
    bool cast = false;
    bool cut = false;
    while (!time_reached(now(store) - start, attack->cast_time.value_or(0))) {
        if (interrupted(self)) {
            // Leaves by a flag and not by co_return, because the sound has to be stopped at the
            // end in either case.
            cut = true;
            break;
        }
        co_await next_tick();
    }
    if (!cut) {
        // Written once the cast time is reached, so the cooldown is spent even if no spell can be
        // made; a cast cut before that keeps it.
        attack->ts = start;
        // A missing name or a template without a spell component gives no spell, and the result
        // stays false.
        if (EntityPtr spell = create(store, attack->spell); spell && spell->spell) {
            spell->spell->source_id = self->id;
            spell->spell->target_id = target->id;
            queue_insert(store, spell);
            cast = true;
        }
        // A stun does not end the follow-through of a cast.
        while (!animation_finished(store, self, 1) && !self->health->dead && !rally_pending(*self)) {
            co_await next_tick();
        }
    }
    // Runs after a cut as well as after a full cast, so a long sound does not outlast the cast.
    stop_sound(store, attack->sound);
    co_return cast;
}

// --- timed actions --------------------------------------------------------

Task<StepResult> y_soldier_timed_actions(Store& store, EntityPtr self) {
    const std::vector<Ref<Attack>> list = self->timed_actions->list;
    for (const Ref<Attack>& a : list) {
        // A disabled action is passed over like one in cooldown, so a list with nothing else ends
        // in in_cooldown.
        if (a->disabled || !time_reached(now(store) - a->ts, a->cooldown.value_or(0))) continue;
        // The check gets an empty target, as these actions work on the soldier itself. A refusal
        // ends the step; later actions are not tried.
        if (a->fn_can && !a->fn_can(self, store, a, EntityPtr())) co_return StepResult::no_target();
        // An action without a chance goes ahead without using a random number.
        if (!a->chance || draw(store) < *a->chance) {
            const bool done = co_await y_soldier_do_timed_action(store, self, a);
            co_return done ? StepResult::done() : StepResult::busy_now();
        }
        a->ts = now(store);
    }
    co_return StepResult::in_cooldown();
}

Task<bool> y_soldier_do_timed_action(Store& store, EntityPtr self, Ref<Attack> action) {
    const double start = now(store);
    if (action->animation) animation_start(self, action->animation, std::nullopt, start, false);
    queue_sound(store, action->sound, action->sound_args);
    if (action->cast_time) {
        const bool cut = co_await y_soldier_wait(store, self, *action->cast_time);
        // Returned before the timestamp is written, so a cut action can be tried again at once.
        if (cut) co_return false;
    }
    // From here on the action counts as done and its cooldown runs from the start, even if no
    // effect can be made below.
    action->ts = start;
    EntityPtr effect;
    // A modifier takes precedence: the aura field is read only when the action has no mod.
    if (action->mod) {
        effect = create(store, action->mod);
        if (effect && effect->modifier) {
            // Target and source are both the soldier, since the action is applied to itself.
            effect->modifier->target_id = self->id;
            effect->modifier->source_id = self->id;
            if (action->level) effect->modifier->level = *action->level;
        }
    } else if (const std::optional<Name> aura = extra_name(*action, "aura")) {
        effect = create(store, aura);
        if (effect && effect->aura) {
            effect->aura->source_id = self->id;
            if (action->level) effect->aura->level = *action->level;
        }
        if (effect && effect->pos) {
            // The coordinates are copied, so this assignment alone does not make the aura follow
            // the soldier.
            effect->pos->x = self->pos->x;
            effect->pos->y = self->pos->y;
        }
    }
    if (effect) queue_insert(store, effect);
    (void)co_await y_soldier_animation_wait(store, self);
    // The result of the wait above is ignored: an interruption after the effect was queued only
    // ends the animation early.
    co_return true;
}

}  // namespace zq

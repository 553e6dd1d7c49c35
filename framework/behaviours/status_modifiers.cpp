/*
 * Holds the hooks of the status modifiers (flag marks, target tracking, freeze, stun, silence,
 * slow) and the `modkit` helpers they are built from. An `insert` hook checks the target and
 * applies the effect, returning false to refuse; an `update` coroutine follows the target tick by
 * tick and queues the modifier's removal; a `remove` hook undoes what was applied. Effects from
 * several modifiers meet in counters and factors kept on the target, and a modifier's private
 * notes sit in `extra` fields. Each undo has to run once for each apply, whether the routine
 * reached its end or was cut short, and the notes are what ensures that.
 */
#include "framework/behaviours/status_modifiers.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/log.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

namespace modkit {

Logger log_of(Store& store) {
    return behaviour_log(store);
}

// A missing field and a field of another type both give nullopt, so callers cannot tell them
// apart.
std::optional<double> number_field(const FreeFields& f, std::string_view key) {
    if (const double* n = f.get(key).if_number()) return *n;
    return std::nullopt;
}

bool flag_field(const FreeFields& f, std::string_view key) {
    return f.get(key).truthy();
}

bool has_render(const Entity& e) {
    return e.render && !e.render->sprites.empty();
}

// Looks the target up by id on each call, so the result is null once the target has left the
// world. `self` must have a modifier part.
EntityPtr target_of(const Store& store, const EntityPtr& self) {
    return find_entity(store, self->modifier->target_id);
}

// The modifier part's own field wins and the entity's field is the fallback. Only nil falls
// through: a `false` set on the modifier part still hides a `true` on the entity.
const Value& mod_field(const Entity& self, std::string_view key) {
    if (self.modifier) {
        const Value& v = self.modifier->extra.get(key);
        if (!v.is_nil()) return v;
    }
    return self.extra.get(key);
}

std::optional<double> mod_number(const Entity& self, std::string_view key) {
    if (const double* n = mod_field(self, key).if_number()) return *n;
    return std::nullopt;
}

// Nil and a value that does not decode as a vector both give nullopt; the error text is dropped,
// so a bad entry simply leaves the caller's old value in place.
std::optional<Vec2> vec_of(const Value& v) {
    if (v.is_nil()) return std::nullopt;
    Vec2 out;
    std::string error;
    if (!Codec<Vec2>::set(out, v, error)) return std::nullopt;
    return out;
}

// Picks the entry under the target's template name, then the one under "default", then nil. The
// result is a reference, so the nil for a value that is no table has to be a static.
const Value& entry_for(const Value& table, const Entity& target) {
    static const Value none;
    const Table* t = table.if_table();
    if (!t) return none;
    const Value& own = t->get(target.template_name.view());
    return own.is_nil() ? t->get("default") : own;
}

// True means refuse. The test runs both ways: the modifier's flags against the target's bans, and
// the modifier's bans against the target's flags. A target without `vis` has nothing to match and
// passes.
bool vis_filter_fails(Store& store, const Entity& self, const Entity& target) {
    if (!target.vis) return false;
    const Modifier& m = *self.modifier;
    if (!flag_has(m.vis_flags, target.vis->bans) && !flag_has(m.vis_bans, target.vis->flags)) return false;
    if (store.services.logs) {
        log_of(store).paranoid("mod %s cannot be applied to entity %s:%s because of vis flags/bans", self.template_name,
                               target.id, target.template_name);
    }
    return true;
}

// Unit sizes count from 1 and slots from 0: with three entries, size 2 gives slot 1 and size 4
// gives nothing. No unit or a size below 1 gives nothing too, and callers then keep what the
// sprite had.
std::optional<std::size_t> size_slot(const Entity& target, std::size_t entries) {
    if (!target.unit || target.unit->size < 1) return std::nullopt;
    const auto i = static_cast<std::size_t>(target.unit->size) - 1;
    if (i >= entries) return std::nullopt;
    return i;
}

void size_sprite(Sprite& s, const Entity& target, bool with_scale) {
    if (s.size_names) {
        if (const auto i = size_slot(target, s.size_names->size())) s.name = (*s.size_names)[*i];
    }
    if (with_scale && s.size_scales) {
        if (const auto i = size_slot(target, s.size_scales->size())) s.scale = (*s.size_scales)[*i];
    }
}

// Shares the target's position object instead of copying its numbers, so one call is enough for
// the modifier to move along. `move_to` below copies the coordinates and has to be repeated.
void follow(const EntityPtr& self, const EntityPtr& target) {
    if (target && target->pos) self->pos = target->pos;
}

// `index` counts from 1, so 2 means `sprites[1]` and needs at least two sprites.
void sprite_follows_mod_offset(const EntityPtr& self, const Entity& target, std::size_t index) {
    if (!self->render || self->render->sprites.size() < index || !self->modifier->use_mod_offset || !target.unit)
        return;
    self->render->sprites[index - 1]->offset = target.unit->mod_offset;
}

void mod_applied(Store& store, const EntityPtr& self, const EntityPtr& target) {
    emit_signal(store, "mod-applied", Value(static_cast<double>(self->id)), Value(static_cast<double>(target->id)));
}

bool gone_or_dead(const EntityPtr& target) {
    return !target || is_dead(*target);
}

namespace {
constexpr std::string_view k_silence_count = "silence_count";
}

double silence_count(const FreeFields& extra) {
    return extra.get(k_silence_count).number_or(0);
}

namespace {

// Each factor field has two notes in its owner's fields: how many zeros are on it, and the value
// it would have without them. Applying and removing must therefore pass the same owner and key,
// and two fields of one owner need different keys.
std::string zeros_key(std::string_view key) {
    return "_zero_factors_" + std::string(key);
}
std::string held_key(std::string_view key) {
    return "_held_by_zero_" + std::string(key);
}

}  // namespace

// Multiplies so that even a 0 can be undone. Take a field of 10: a factor 0 stores 10 as held and
// sets the field to 0, and a factor 0.5 then turns the held value into 5. Removing the 0 puts 5 in
// the field, and removing the 0.5 gives 10 again.
void apply_factor(double& field, FreeFields& owner, std::string_view key, double factor) {
    const std::string zeros = zeros_key(key);
    const std::string held = held_key(key);
    const double n = owner.get(zeros).number_or(0);
    if (factor == 0) {
        // Only the first zero saves the field. A second one would find 0 there and overwrite the
        // real value with it.
        if (n == 0) owner.set(held, field);
        owner.set(zeros, n + 1);
        field = 0;
    } else if (n > 0) {
        owner.set(held, owner.get(held).number_or(0) * factor);
    } else {
        field *= factor;
    }
}

// Takes off a factor that was applied before, in any order. It must be the same number that was
// passed to apply_factor. While a zero is on, the field is rebuilt from the held value later, so
// anything written straight to it in between is lost.
void remove_factor(double& field, FreeFields& owner, std::string_view key, double factor) {
    const std::string zeros = zeros_key(key);
    const std::string held = held_key(key);
    const double n = owner.get(zeros).number_or(0);
    if (factor == 0) {
        // With no zero counted there is no held value to bring back, so the field stays as it is.
        if (n <= 0) return;
        // The last zero gives the value back and clears both notes. With two zeros on, the first
        // removal just counts down to 1 and the field stays 0.
        if (n == 1) {
            field = owner.get(held).number_or(field);
            owner.set(held, Value());
            owner.set(zeros, Value());
        } else {
            owner.set(zeros, n - 1);
        }
    } else if (n > 0) {
        owner.set(held, owner.get(held).number_or(0) / factor);
    } else {
        field /= factor;
    }
}

// Reads the value with the zeros lifted and the other factors still in: a field of 0 with 5 held
// gives 5. Without zeros it is the field itself.
double without_zero_factors(double field, const FreeFields& owner, std::string_view key) {
    if (owner.get(zeros_key(key)).number_or(0) <= 0) return field;
    return owner.get(held_key(key)).number_or(field);
}

double silence_inc(FreeFields& extra) {
    const double n = silence_count(extra) + 1;
    extra.set(k_silence_count, n);
    return n;
}

// Stops at 0, so an unmatched call cannot push the count below zero and make the next silence
// count for nothing. The returned count tells the caller whether any silence is left.
double silence_dec(FreeFields& extra) {
    const double n = std::max(0.0, silence_count(extra) - 1);
    extra.set(k_silence_count, n);
    return n;
}

}  // namespace modkit

namespace {

using namespace modkit;

bool first_sprite_flipped(const Entity& e) {
    return has_render(e) && e.render->sprites[0]->flip_x;
}

// A missing or negative duration never ends. The freeze and stun routines differ: they read a
// missing duration as 0.
bool duration_over(const Store& store, const Modifier& m) {
    return m.duration && *m.duration >= 0 && time_passed(store.tick_ts - m.ts, *m.duration);
}

// ---------------------------------------------------------------------------
// mod_mark_flags

constexpr std::string_view k_pushed = "_pushed_bans";

// Takes the pushed bans off the target, at most once. More than one hook can get here, and the
// `_pushed_bans` note decides whether there is anything left to undo.
void mark_pop(Store& store, const EntityPtr& self) {
    if (!self->mark_flags) return;
    const Value row = self->mark_flags->extra.get(k_pushed);
    if (row.is_nil()) return;
    // Cleared before the target is looked up, so the pop is spent even if the target has gone.
    // `row` is a copy and keeps the bans for the line that pops them.
    self->mark_flags->extra.set(k_pushed, Value());
    const EntityPtr target = target_of(store, self);
    if (target && target->vis)
        BanStack(*target->vis).pop(BanRow{BanOp::bor, static_cast<std::uint32_t>(row.number_or(0))});
}

// The bans go on when the modifier is queued for insertion and come off when its removal is
// queued, so they do not wait for the insertion or the removal itself.
void mark_flags_queue(const EntityPtr& self, Store& store, bool insertion) {
    if (!insertion) {
        mark_pop(store, self);
        return;
    }
    const EntityPtr target = target_of(store, self);
    if (!target || !target->vis || !self->mark_flags) return;
    const std::uint32_t bans = self->mark_flags->vis_bans;
    // Noted only if the push took place; otherwise mark_pop would take off bans this modifier
    // never added. A 32-bit mask fits a double exactly, so none of its bits are lost.
    if (push_bans(store, *target->vis, bans, "bor"))
        self->mark_flags->extra.set(k_pushed, Value(static_cast<double>(bans)));
}

// Covers an insertion leaving the queue. A removal needs nothing here, as its bans came off when
// it was queued.
void mark_flags_dequeue(const EntityPtr& self, Store& store, bool insertion) {
    if (insertion) mark_pop(store, self);
}

// Applies nothing itself. It waits for the target's death or the end of the duration, and queueing
// the removal then pops the bans through mark_flags_queue.
Task<> mark_flags_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    self->modifier->ts = store.tick_ts;
    for (;;) {
        const EntityPtr target = target_of(store, self);
        if (gone_or_dead(target) || duration_over(store, *self->modifier)) break;
        co_await next_tick();
    }
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// mod_track_target

bool track_target_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // The target is tested for null before vis_filter_fails dereferences it. Sprites are sized by
    // name alone; any size scales stay unused here.
    const EntityPtr target = target_of(store, self);
    if (gone_or_dead(target) || vis_filter_fails(store, *self, *target)) return false;
    if (target->unit && self->render) {
        const bool flip = first_sprite_flipped(*target);
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->flip_x = flip;
            s->ts = store.tick_ts;
            size_sprite(*s, *target, false);
        }
    }
    return true;
}

// Sprite 1's offset on the target: health bar, mod offset or head, mirrored with it.
void place_track_sprite(const EntityPtr& self, const Entity& target) {
    // The caller must have checked that the modifier has a sprite and the target a unit. With a
    // health bar, the modifier's offset is mirrored but the bar's own is not: bar x 2 and offset x
    // 5 give 7, or -3 on a flipped target.
    const Modifier& m = *self->modifier;
    Sprite& s = *self->render->sprites[0];
    const double sign = first_sprite_flipped(target) ? -1 : 1;
    if (m.health_bar_offset && target.health_bar) {
        s.offset = target.health_bar->offset + Vec2{m.health_bar_offset->x * sign, m.health_bar_offset->y};
    } else if (m.use_mod_offset) {
        s.offset = Vec2{target.unit->mod_offset.x * sign, target.unit->mod_offset.y};
    } else if (m.use_head_offset) {
        const Vec2 head = target.unit->head_offset;
        s.offset = Vec2{head.x * sign, head.y};
        if (!has_render(target)) return;
        const Sprite& ts = *target.render->sprites[0];
        const Table* angles = ts.angles.if_table();
        const Table* walk = angles ? angles->get("walk").if_table() : nullptr;
        // The mirrored head offset fits the first walk animation. While the target shows the
        // second or third one, x drops to 0: a head at (6, 20) gives (6, 20) or (-6, 20) in the
        // first and (0, 20) in the others.
        if (!walk || walk->length() < 3) return;
        const std::string name(ts.name.view());
        if (name != walk->at(1).string_or("") &&
            (name == walk->at(2).string_or("") || name == walk->at(3).string_or("")))
            s.offset = Vec2{0, head.y};
    }
}

// Serves mod_slow as well. The position is shared once before the loop; the loop then looks the
// target up each tick, because it may have left the world while the coroutine slept.
Task<> track_target_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    self->modifier->ts = store.tick_ts;
    const EntityPtr first = target_of(store, self);
    if (!first || !first->pos) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, first);
    for (;;) {
        const EntityPtr target = target_of(store, self);
        const Modifier& m = *self->modifier;
        if (gone_or_dead(target) || duration_over(store, m)) break;
        // The limit node itself still counts: with `last_node` 40 the modifier lasts through node
        // 40 and ends at 41.
        if (m.last_node && target->nav_path && target->nav_path->ni > *m.last_node) break;
        if (has_render(*self) && target->unit) place_track_sprite(self, *target);
        co_await next_tick();
    }
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// mod_freeze

constexpr std::string_view k_frames = "_entity_frame_names";
// Holds the frozen copy's id, so that freeze_remove can find the copy when the routine is cut
// short.
constexpr std::string_view k_decal = "_decal_freeze";
// Set once freeze_update has undone the freeze itself; freeze_remove then leaves the target alone.
constexpr std::string_view k_not_interrupted = "_not_interrupted";
// Used by freeze and stun while they keep the target out of sight. It pairs each hide with one
// show, whichever hook comes first.
constexpr std::string_view k_target_hidden = "_target_hidden";

// `i` counts from 1: entry 1 is played at the start of a freeze and entry 2 at its end. A missing,
// empty or non-text entry means no animation.
std::optional<Name> custom_animation(const Entity& self, std::size_t i) {
    const Table* list = mod_field(self, "custom_animations").if_table();
    if (!list || list->length() < i) return std::nullopt;
    const std::string* s = list->at(i).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

bool freeze_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target) return false;
    if (target->vis && flag_has(target->vis->flags, self->modifier->vis_bans)) return false;
    // The frames are recorded now, while the copy is made a tick later, so the still image shows
    // the target as the freeze caught it. An animated sprite gives its current frame, any other
    // its plain name.
    TablePtr frames = Table::make();
    if (target->render) {
        for (const Ref<Sprite>& s : target->render->sprites) {
            const Name shown = s->animated && s->frame_name ? *s->frame_name : s->name;
            frames->push(Value(shown.str()));
        }
    }
    self->extra.set(k_frames, Value(frames));
    stun_inc(target);
    if (has_render(*self)) {
        Sprite& s = *self->render->sprites[0];
        const Value& offsets = mod_field(*self, "custom_offsets");
        // A flying target takes the "flying" suffix and offset. Any other target, and a flying one
        // when no such suffix is given, takes "_ground".
        if (const Table* suffixes = mod_field(*self, "custom_suffixes").if_table()) {
            const std::string prefix = s.prefix ? s.prefix->str() : std::string();
            const std::string* flying = suffixes->get("flying").if_string();
            if (flying && target->vis && flag_has(target->vis->flags, F_FLYING)) {
                s.prefix = Name(prefix + *flying);
                if (const Table* t = offsets.if_table()) {
                    if (const auto o = vec_of(t->get("flying"))) s.offset = *o;
                }
            } else {
                s.prefix = Name(prefix + "_ground");
            }
        }
        // The offset for the target's template comes after the flying one and so overrides it.
        // Mirroring has to come last, to act on whichever offset won: x 4 becomes -4.
        if (const Table* t = offsets.if_table()) {
            if (const auto o = vec_of(t->get(target->template_name.view()))) s.offset = *o;
        }
        if (s.flip_x) s.offset.x = -s.offset.x;
    }
    mod_applied(store, self, target);
    return true;
}

void move_to(Entity& e, const Entity& target) {
    if (!e.pos || !target.pos) return;
    e.pos->x = target.pos->x;
    e.pos->y = target.pos->y;
}

// The tinted still image of the target, showing the frames recorded at insert.
EntityPtr make_frozen_copy(Store& store, const EntityPtr& self, const Entity& target) {
    const std::string* name = mod_field(*self, "freeze_decal_name").if_string();
    EntityPtr copy = store.services.db->create_entity(name ? std::string_view(*name) : "decal_freeze_enemy");
    if (!copy) return {};
    if (!copy->pos) copy->pos = Ref<Pos>::make();
    move_to(*copy, target);
    // Read from the decal before its render part is replaced by a copy of the target's. Each
    // sprite gets its own deep copy, so changing one sprite's shader arguments leaves the others
    // as they are.
    const Value shader = copy->extra.get("shader");
    const Value shader_args = copy->extra.get("shader_args");
    const Table* frames = self->extra.get(k_frames).if_table();
    copy->render = target.render ? target.render.deep_copy() : Ref<Render>::make();
    copy->render->frames.clear();
    for (std::size_t i = 0; i < copy->render->sprites.size(); ++i) {
        Sprite& s = *copy->render->sprites[i];
        s.extra.set("shader", shader.deep_copy());
        s.extra.set("shader_args", shader_args.deep_copy());
        // Turns the sprite into a still: animation, prefix and tracking go, and the recorded frame
        // becomes its name. Recorded frames count from 1, so sprite 0 takes entry 1; a sprite
        // beyond the list keeps its own name.
        s.animated = false;
        s.prefix.reset();
        if (frames && i < frames->length()) s.name = Name(frames->at(i + 1).string_or(s.name.view()));
        s.track_id.reset();
        s.track_sprite_id.reset();
        s.track_attach_point.reset();
    }
    // Inserted at once rather than queued: a freeze removed in the tick the
    // copy would be inserted could not reach it any more, and the image
    // would stay for good.
    Simulation& sim = *store.services.simulation;
    // Inserting directly bypasses the queue, so the systems' on_queue hooks are called by hand
    // first.
    for (const System* system : sim.systems_on_queue()) system->on_queue(copy, store, true);
    sim.insert_entity(copy);
    return copy;
}

// The note is cleared first, so a second call does nothing. A dead target whose unit hides during
// death stays hidden; showing it here would bring the body back.
void show_frozen_target(const EntityPtr& self, const EntityPtr& target) {
    if (!self->extra.get(k_target_hidden).truthy()) return;
    self->extra.set(k_target_hidden, Value());
    if (!(is_dead(*target) && target->unit && target->unit->hide_during_death))
        sprites_show(target, std::nullopt, std::nullopt, true);
}

void remove_frozen_copy(Store& store, const EntityPtr& self) {
    const Value id = self->extra.get(k_decal);
    if (const double* n = id.if_number()) {
        if (EntityPtr copy = find_entity(store, static_cast<EntityId>(*n))) queue_remove(store, copy);
    }
    self->extra.set(k_decal, Value());
}

// Spreads the start over three ticks: place the effect, insert the frozen copy, then hide the
// target. The copy is in the world before the real sprites vanish, so there is no gap between
// them. After each wait the target is looked up again, since it may be gone.
Task<> freeze_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const EntityId target_id = self->modifier->target_id.value_or(0);
    EntityPtr target = find_entity(store, target_id);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    self->modifier->ts = store.tick_ts;
    move_to(*self, *target);
    const std::optional<Name> first_anim = custom_animation(*self, 1);
    const std::optional<Name> last_anim = custom_animation(*self, 2);
    if (has_render(*self)) {
        if (first_anim) {
            animation_start(self, first_anim, std::nullopt, store.tick_ts, false, 1, true);
        } else {
            self->render->sprites[0]->ts = store.tick_ts;
        }
    }
    co_await next_tick();

    EntityPtr copy;
    target = find_entity(store, target_id);
    if (target) {
        copy = make_frozen_copy(store, self, *target);
        if (copy) self->extra.set(k_decal, Value(static_cast<double>(copy->id)));
    }
    co_await next_tick();
    target = find_entity(store, target_id);
    if (target) {
        sprites_hide(target, std::nullopt, std::nullopt, true);
        self->extra.set(k_target_hidden, true);
    }
    for (;;) {
        target = find_entity(store, target_id);
        if (!target || is_dead(*target)) break;
        // A missing duration counts as 0 and ends the freeze at this first check.
        if (time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0))) break;
        move_to(*self, *target);
        if (copy) {
            move_to(*copy, *target);
            // The copy stands in for the target, so its first sprite hides and shows together with
            // the freeze effect's own.
            if (has_render(*self) && has_render(*copy))
                copy->render->sprites[0]->hidden = self->render->sprites[0]->hidden;
        }
        co_await next_tick();
    }
    target = find_entity(store, target_id);
    if (target) {
        show_frozen_target(self, target);
        stun_dec(target);
    }
    remove_frozen_copy(store, self);
    // Set before the end animation is awaited. A removal during that animation would otherwise
    // lower the stun count a second time.
    self->extra.set(k_not_interrupted, true);
    if (has_render(*self) && last_anim) {
        EntityPtr me = self;
        co_await y_animation_play(store, me, last_anim, std::nullopt, store.tick_ts, 1, 1);
    }
    queue_remove(store, self);
}

// Undoes a freeze cut short at any step. The notes cover steps not reached yet: without the hidden
// note nothing is shown, and without a copy id nothing is queued for removal.
bool freeze_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (self->extra.get(k_not_interrupted).truthy()) {
        if (store.services.logs) log_of(store).debug("NOT INTERRUPTED");
        return true;
    }
    if (store.services.logs) log_of(store).debug("INTERRUPTED");
    if (const EntityPtr target = target_of(store, self)) {
        show_frozen_target(self, target);
        stun_dec(target);
    }
    remove_frozen_copy(store, self);
    return true;
}

// ---------------------------------------------------------------------------
// mod_stun

bool stun_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (gone_or_dead(target) || vis_filter_fails(store, *self, *target)) return false;
    Modifier& m = *self->modifier;
    if (target->unit && self->render) {
        const bool flip = first_sprite_flipped(*target);
        const Value& offsets = mod_field(*self, "custom_offsets");
        const Value& scales = mod_field(*self, "custom_scales");
        for (const Ref<Sprite>& s : self->render->sprites) {
            if (!s->extra.get("keep_flip_x").truthy()) s->flip_x = flip;
            if (s->size_names) {
                // Unlike size_sprite, this extends the prefix instead of replacing the name:
                // prefix "fx" with size name "big" gives "fx_big".
                if (const auto i = size_slot(*target, s->size_names->size()))
                    s->prefix = Name((s->prefix ? s->prefix->str() : std::string()) + "_" + (*s->size_names)[*i].str());
            }
            if (const Table* anchors = s->extra.get("size_anchors").if_table()) {
                if (const auto i = size_slot(*target, anchors->length())) {
                    if (const auto a = vec_of(anchors->at(*i + 1))) s->anchor = *a;
                }
            }
            if (scales.if_table()) {
                if (const auto sc = vec_of(entry_for(scales, *target))) s->scale = *sc;
            }
            // A table of custom offsets settles the matter even if it has no entry for this
            // target: the sprite then keeps its offset and the health bar and mod offsets are not
            // tried.
            if (offsets.if_table()) {
                if (auto o = vec_of(entry_for(offsets, *target))) {
                    if (s->flip_x) o->x = -o->x;
                    s->offset = *o;
                }
            } else if (m.health_bar_offset && target->health_bar) {
                s->offset = target->health_bar->offset + *m.health_bar_offset;
            } else if (m.use_mod_offset) {
                s->offset = target->unit->mod_offset;
            }
        }
    }
    m.ts = store.tick_ts;
    // Replaces the duration before stun_update reads it. Heroes keep the normal one if no number
    // is given.
    if (target->hero) {
        if (const auto d = mod_number(*self, "duration_heroes")) m.duration = *d;
    }
    stun_inc(target);
    mod_applied(store, self, target);
    return true;
}

// Out of sight while the stun's start animation covers it: not clickable, no
// health bar, its sprites, modifiers and tracking auras hidden (counted).
void hide_stunned(Store& store, const EntityPtr& self, const EntityPtr& target) {
    if (target->ui) target->ui->can_click = false;
    if (target->health_bar) target->health_bar->hidden = true;
    sprites_hide(target, std::nullopt, std::nullopt, true);
    hide_modifiers(store, target, true, self);
    hide_auras(store, target, true);
    self->extra.set(k_target_hidden, true);
}

void show_stunned(Store& store, const EntityPtr& self, const EntityPtr& target) {
    if (!self->extra.get(k_target_hidden).truthy()) return;
    // Cleared first, because both the end phase of stun_update and stun_remove call this; the
    // counted sprites, modifiers and auras must come back once per hide.
    self->extra.set(k_target_hidden, Value());
    if (target->ui) target->ui->can_click = true;
    // A dead target's health bar stays hidden.
    if (target->health_bar && !is_dead(*target)) target->health_bar->hidden = false;
    sprites_show(target, std::nullopt, std::nullopt, true);
    show_modifiers(store, target, true, self);
    show_auras(store, target, true);
}

// Plays start, loop and end when `animation_phases` is set, otherwise just the loop. The duration
// runs from the time noted at insert, so the start animation uses it up: with 2 seconds and a
// start of 0.5, the loop gets 1.5.
Task<> stun_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, target);
    const double start = store.tick_ts;
    const bool phases = mod_field(*self, "animation_phases").truthy() && has_render(*self);
    if (phases) {
        const std::optional<double> hide_delay = mod_number(*self, "hide_target_delay");
        animation_start(self, Name("start"), std::nullopt, store.tick_ts, false, std::nullopt, true);
        while (!animation_finished(store, self, 1)) {
            // Without a `hide_target_delay` the target stays visible. The delay counts from the
            // start of this routine, and the note keeps the hide from repeating each tick.
            if (!self->extra.get(k_target_hidden).truthy() && hide_delay && time_passed(store.tick_ts - start, *hide_delay))
                hide_stunned(store, self, target);
            co_await next_tick();
        }
    }
    if (has_render(*self)) animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true);
    // Custom offsets were placed at insert. Following the unit's mod offset in the loop would
    // overwrite them.
    const bool custom_offsets = !mod_field(*self, "custom_offsets").is_nil();
    while (!time_reached(store.tick_ts - self->modifier->ts, self->modifier->duration.value_or(0)) && !is_dead(*target)) {
        if (has_render(*self) && self->modifier->use_mod_offset && target->unit && !custom_offsets) {
            for (const Ref<Sprite>& s : self->render->sprites) s->offset = target->unit->mod_offset;
        }
        co_await next_tick();
    }
    if (phases) {
        animation_start(self, Name("end"), std::nullopt, store.tick_ts, false, std::nullopt, true);
        // The target is back in sight while the end animation plays, but it stays stunned until
        // stun_remove lowers the count.
        show_stunned(store, self, target);
        EntityPtr me = self;
        co_await y_animation_wait(store, me, 1);
    }
    queue_remove(store, self);
}

// The single place where a stun's count comes off, both after a finished routine and after an
// early removal, so stun_update must not lower it too.
bool stun_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (const EntityPtr target = target_of(store, self)) {
        // A stun dropped while its target was out of sight gives it back.
        show_stunned(store, self, target);
        stun_dec(target);
    }
    return true;
}

// ---------------------------------------------------------------------------
// mod_silence

bool silence_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // Anything but a living enemy is refused. The count goes up with each silence, while the two
    // flags just stay false.
    const EntityPtr target = target_of(store, self);
    if (gone_or_dead(target) || !target->enemy) return false;
    silence_inc(target->enemy->extra);
    target->enemy->can_do_magic = false;
    target->enemy->can_accept_magic = false;
    if (has_render(*self)) {
        Sprite& s = *self->render->sprites[0];
        s.ts = store.tick_ts;
        size_sprite(s, *target, false);
        const Value& offsets = mod_field(*self, "custom_offsets");
        if (offsets.if_table()) {
            if (auto o = vec_of(entry_for(offsets, *target))) {
                // The custom offset is mirrored before the unit's mod offset is added, so the
                // latter keeps its side: (3, 0) flipped plus (1, 10) gives (-2, 10).
                if (s.flip_x) o->x = -o->x;
                if (target->unit && self->modifier->use_mod_offset) *o += target->unit->mod_offset;
                s.offset = *o;
            }
        }
    }
    mod_applied(store, self, target);
    return true;
}

bool silence_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    // With two silences on an enemy, the first removal brings the count to 1 and changes no flag;
    // the second reaches 0 and gives magic back.
    if (target && target->enemy && silence_dec(target->enemy->extra) == 0) {
        target->enemy->can_do_magic = true;
        target->enemy->can_accept_magic = true;
    }
    return true;
}

// ---------------------------------------------------------------------------
// mod_slow

bool slow_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    if (gone_or_dead(target) || !target->motion || target->motion->invulnerable || !self->slow) return false;
    if (const Table* excluded = mod_field(*self, "excluded_templates").if_table()) {
        for (const Value& v : excluded->array()) {
            if (v.string_or("") == target->template_name.view()) {
                if (store.services.logs)
                    log_of(store).paranoid("mod_slow.insert not inserted to %s because of excluded_templates",
                                           target->template_name);
                return false;
            }
        }
    }
    // slow_remove divides by the same `slow->factor` under the same key, so the factor must not
    // change while the slow is on. A speed of 40 with factor 0.5 runs at 20 and returns to 40.
    apply_factor(target->motion->max_speed, target->motion->extra, "max_speed", self->slow->factor);
    self->modifier->ts = store.tick_ts;
    mod_applied(store, self, target);
    return true;
}

bool slow_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    const EntityPtr target = target_of(store, self);
    // A target that has already gone has no speed to restore, so that case is merely logged.
    if (target && target->health && target->motion && self->slow) {
        remove_factor(target->motion->max_speed, target->motion->extra, "max_speed", self->slow->factor);
    } else if (store.services.logs) {
        log_of(store).debug("mod_slow.remove target is nil for id %s", self->id);
    }
    return true;
}

}  // namespace

void register_status_modifier_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["mod_mark_flags"].queue = &mark_flags_queue;
    s["mod_mark_flags"].dequeue = &mark_flags_dequeue;
    s["mod_mark_flags"].update = &mark_flags_update;

    s["mod_track_target"].insert = &track_target_insert;
    s["mod_track_target"].update = &track_target_update;

    s["mod_freeze"].insert = &freeze_insert;
    s["mod_freeze"].update = &freeze_update;
    s["mod_freeze"].remove = &freeze_remove;

    s["mod_stun"].insert = &stun_insert;
    s["mod_stun"].update = &stun_update;
    s["mod_stun"].remove = &stun_remove;

    s["mod_silence"].insert = &silence_insert;
    s["mod_silence"].remove = &silence_remove;

    s["mod_slow"].insert = &slow_insert;
    // Slow borrows the tracking routine to follow the target and to end on death or duration. The
    // speed itself comes back in slow_remove, so an early removal restores it too.
    s["mod_slow"].update = &track_target_update;
    s["mod_slow"].remove = &slow_remove;
}

}  // namespace zq

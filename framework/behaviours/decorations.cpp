/*
 * Drives decorations and helper controllers as coroutines that resume once a tick and keep their
 * state in locals. Taps arrive as the `clicked` flag on the entity, which `take_click` consumes.
 * Controllers refer to other entities by ids stored in free fields, look them up again when
 * needed, and wind down once their own `done` field is set. An ants controller and its ants share
 * more: each ant stores its owner's id and reads the owner's `done` field and its table of joined
 * paths.
 */
#include "framework/behaviours/decorations.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

// Sprite ids count from 1 here, as in the animation calls, while direct access to `sprites` counts
// from 0.
Sprite& first_sprite(const EntityPtr& e) {
    return sprite_at(e, 1);
}

// Reading the tap clears it, so one tap is counted once. The flag does not count: several taps
// between two looks are taken as one.
bool take_click(const EntityPtr& e) {
    if (!e->ui || !e->ui->clicked) return false;
    e->ui->clicked = false;
    return true;
}

// Free fields hold numbers as doubles, so an id is cast back here. A field that is missing or not
// a number gives no id.
std::optional<EntityId> id_field(const Entity& e, std::string_view key) {
    if (const double* n = e.extra.get(key).if_number()) return static_cast<EntityId>(*n);
    return std::nullopt;
}

bool done(const Entity& e) {
    return e.extra.get("done").truthy();
}

// An empty string is treated like a missing field, so callers need only one test.
std::optional<Name> extra_name(const FreeFields& extra, std::string_view key) {
    const std::string* s = extra.get(key).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

// An entity in the world or still waiting for its insertion.
EntityPtr find_or_pending(const Store& store, EntityId id) {
    if (EntityPtr e = find_entity(store, id)) return e;
    for (const EntityPtr& e : store.pending_inserts)
        if (e->id == id) return e;
    return {};
}

// `flag` is expected as a list of an id and a value, with 0 standing in for a missing value;
// anything else is ignored. Without the achievements service nothing happens.
void grant(Store& store, const std::optional<Name>& achievement, const Value& flag) {
    Achievements* a = store.services.achievements;
    if (!a) return;
    if (achievement) a->got(achievement->view());
    if (const Table* f = flag.if_table()) {
        if (const std::string* id = f->at(1).if_string()) a->flag_check(*id, f->at(2).number_or(0));
    }
}

// An effect of the decoration: at its position, its first sprite starting now.
void insert_decoration_fx(Store& store, const EntityPtr& self, const Value& name) {
    const std::string* s = name.if_string();
    if (!s || s->empty() || !self->pos) return;
    const EntityPtr fx = insert_sprite(store, *s, pos_of(*self));
    (void)fx;
}

// ---- sequence ----

Task<> sequence_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Holding the handle keeps the component alive across the waits below, even if the entity's
    // own one is replaced.
    const Ref<Sequence> seq_ref = self->sequence;
    const Sequence& seq = *seq_ref;
    const Table* fxs = seq.fxs.if_table();
    // Effects are indexed around the steps: 0 before the first pass, i just before step i, and one
    // past the last step at the very end. Three steps thus use 0 to 4. Gaps in the table show
    // nothing.
    const auto fx_at = [&](std::size_t i) {
        if (fxs) insert_decoration_fx(store, self, fxs->get(Key(static_cast<double>(i))));
    };
    const auto sprite_id = static_cast<std::size_t>(seq.sprite_id);
    fx_at(0);
    // The first pass runs even without `loop`. When looping, effects 1 to n repeat with each pass,
    // effect 0 does not, and the closing one waits until looping stops.
    do {
        const double pass_start = store.tick_ts;
        for (std::size_t i = 1; i <= seq.steps.size(); ++i) {
            fx_at(i);
            const Value& step = seq.steps[i - 1];
            // A number is a pause in seconds and a string is an animation to play through. Other
            // kinds are logged and skipped, so the sequence goes on.
            if (const double* seconds = step.if_number()) {
                const bool broken = co_await y_wait(store, *seconds);
                (void)broken;
            } else if (const std::string* animation = step.if_string()) {
                Task<> play =
                    y_animation_play(store, self, Name(*animation), std::nullopt, store.tick_ts, 1, sprite_id);
                co_await std::move(play);
            } else if (store.services.logs) {
                behaviour_log(store).error("id:%s - unknown step type for %s", self->id, step);
            }
        }
        // A looping pass that took no time would never give the tick back.
        if (seq.loop && store.tick_ts == pass_start) co_await next_tick();
    } while (seq.loop);
    fx_at(seq.steps.size() + 1);
    queue_remove(store, self);
}

// ---- delayed_sequence ----

Task<> delayed_sequence_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Ref<DelayedSequence> ds_ref = self->delayed_sequence;
    const DelayedSequence& ds = *ds_ref;
    std::size_t next = 0;
    for (;;) {
        // Delays are cut to whole seconds before the draw, so 0.5 and 2.9 give 0, 1 or 2. The
        // minimum and maximum below accept the two fields in either order.
        const auto lo = static_cast<std::int64_t>(ds.min_delay);
        const auto hi = static_cast<std::int64_t>(ds.max_delay);
        const double pause = static_cast<double>(store_random(store).integer(std::min(lo, hi), std::max(lo, hi)));
        const bool broken = co_await y_wait(store, pause);
        (void)broken;
        if (ds.animations.empty()) {
            // With nothing to play and no pause, the loop would spin without giving the tick back.
            if (pause <= 0) co_await next_tick();
            continue;
        }
        first_sprite(self).hidden = false;
        std::size_t pick = next;
        // Random picks may repeat. Otherwise the animations take turns, for example 0, 1, 2 and 0
        // again for three of them.
        if (ds.random) {
            pick = static_cast<std::size_t>(
                store_random(store).integer(0, static_cast<std::int64_t>(ds.animations.size()) - 1));
        } else {
            next = (next + 1) % ds.animations.size();
        }
        Task<> play = y_animation_play(store, self, ds.animations[pick], std::nullopt, store.tick_ts, 1, 1);
        co_await std::move(play);
    }
}

// ---- delayed_play ----

Task<> delayed_play_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Alternates between idling and playing, with taps handled on the side. Each round looks at
    // taps first and then at the play timer. Without an idle animation the sprite is hidden
    // between plays.
    const Ref<DelayedPlay> dp = self->delayed_play;
    const std::optional<Name> idle = dp->idle_animation;
    const auto roll_flip = [&] { return store_random(store).real() < dp->flip_chance; };
    if (roll_flip()) first_sprite(self).flip_x = true;
    if (idle) {
        animation_start(self, idle, std::nullopt, store.tick_ts, dp->loop_idle, 1);
    } else {
        first_sprite(self).hidden = true;
    }
    // Drawn once: the same pause is used before each play, although the flip is rolled afresh.
    dp->delay = frandom(store, dp->min_delay, dp->max_delay);
    double clicks = 0;
    // Looks at the tap without consuming it, so a tap that cuts a play short is still there for
    // the tap branch on the next tick.
    const BreakTest tapped = [self] { return self->ui && self->ui->clicked; };

    for (;;) {
        // Taps.
        if (!dp->disabled && self->ui && dp->required_clicks && take_click(self)) {
            clicks += 1;
            // Taps short of the required number only give feedback: a sound and, if asked for, the
            // tween restarted from now.
            if (clicks < *dp->required_clicks) {
                queue_sound(store, dp->click_sound);
                if (dp->extra.get("click_tweens").truthy() && self->tween && !self->tween->props.empty()) {
                    self->tween->props[0]->ts = store.tick_ts;
                    self->tween->disabled = false;
                }
            } else {
                if (!idle) first_sprite(self).hidden = false;
                queue_sound(store, dp->clicked_sound);
                if (dp->required_clicks_fx) insert_decoration_fx(store, self, Value(*dp->required_clicks_fx));
                if (dp->required_clicks_hides) {
                    first_sprite(self).hidden = true;
                } else {
                    Task<> play =
                        y_animation_play(store, self, dp->clicked_animation, std::nullopt, store.tick_ts, 1, 1);
                    co_await std::move(play);
                }
                grant(store, dp->achievement, dp->achievement_flag);
                if (const std::optional<Name> inc = extra_name(dp->extra, "achievement_inc");
                    inc && store.services.achievements) {
                    store.services.achievements->inc_check(inc->view());
                }
                // `play_once` ends the entity after the required taps; plays started by the timer
                // do not count towards it.
                if (dp->play_once) {
                    queue_remove(store, self);
                    co_return;
                }
                if (idle) {
                    animation_start(self, idle, std::nullopt, store.tick_ts, dp->loop_play, 1);
                } else {
                    first_sprite(self).hidden = true;
                }
                clicks = 0;
                // Drops a tap made while the clicked animation ran, so the new count starts from
                // nothing.
                self->ui->clicked = false;
            }
        }

        // Play timer: the pause runs from sprite 1's animation start.
        Sprite& s = first_sprite(self);
        if (time_passed(store.tick_ts - s.ts, dp->delay.value_or(0))) {
            // The pause restarts even while disabled, so enabling the decoration later does not
            // set off a play that was long overdue.
            s.ts = store.tick_ts;
            if (!dp->disabled) {
                if (!idle) s.hidden = false;
                s.flip_x = roll_flip();
                bool cut_short = false;
                if (!dp->play_animation.view().empty()) {
                    queue_sound(store, dp->play_sound);
                    // An empty test means the play cannot be interrupted, which is why it is
                    // checked before being called below.
                    const BreakTest stop = dp->click_interrupts ? tapped : BreakTest{};
                    // With a set duration the animation loops until the time is up; without one it
                    // plays through once.
                    if (dp->play_duration) {
                        animation_start(self, dp->play_animation, std::nullopt, store.tick_ts, true, 1);
                        Task<bool> wait = y_wait(store, *dp->play_duration, stop);
                        cut_short = co_await std::move(wait);
                    } else {
                        animation_start(self, dp->play_animation, std::nullopt, store.tick_ts, false, 1);
                        while (!animation_finished(store, self, 1)) {
                            if (stop && stop()) {
                                cut_short = true;
                                break;
                            }
                            co_await next_tick();
                        }
                    }
                }
                // After an interruption the sprite and the tap are left alone, because the tap
                // branch takes over next tick. If taps do not interrupt, any made during the play
                // are thrown away.
                if (!cut_short) {
                    if (idle) {
                        animation_start(self, idle, std::nullopt, store.tick_ts, dp->loop_idle, 1);
                    } else {
                        first_sprite(self).hidden = true;
                    }
                    if (self->ui && !dp->click_interrupts) self->ui->clicked = false;
                }
            }
        }
        co_await next_tick();
    }
}

// ---- click_play ----

Task<> click_play_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Counts taps and plays once the required number is reached. A requirement of 0 is met without
    // any tap.
    const Ref<ClickPlay> cp = self->click_play;
    double clicks = 0;
    for (;;) {
        if (take_click(self)) clicks += 1;
        if (clicks >= cp->required_clicks) {
            // A tween, when there is one, is simply switched on and the sprite's hidden flag is
            // left alone. Otherwise a sprite without an idle animation is hidden at rest and must
            // be shown before playing.
            if (self->tween) {
                self->tween->disabled = false;
            } else if (!cp->idle_animation) {
                first_sprite(self).hidden = false;
            }
            queue_sound(store, extra_name(cp->extra, "clicked_sound"));
            Task<> play = y_animation_play(store, self, cp->click_animation, std::nullopt, store.tick_ts, 1, 1);
            co_await std::move(play);
            // Taps made during the animation do not count towards the next play.
            if (self->ui) self->ui->clicked = false;
            clicks = 0;
            // With `play_once` the sprite is hidden even if it has an idle animation, since the
            // removal below is only queued.
            if (!cp->idle_animation || cp->play_once) {
                first_sprite(self).hidden = true;
            } else {
                animation_start(self, cp->idle_animation, std::nullopt, store.tick_ts, true, 1);
            }
            grant(store, cp->achievement, cp->achievement_flag);
            if (cp->play_once) {
                queue_remove(store, self);
                co_return;
            }
        }
        co_await next_tick();
    }
}

// ---- click_run_tween ----

Task<> click_run_tween_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Starts the tween from now on a tap and turns off further clicks, so it runs once unless
    // something sets `can_click` again. On an entity without a tween the tap is still used up.
    for (;;) {
        if (take_click(self) && self->tween) {
            self->tween->disabled = false;
            self->tween->ts = store.tick_ts;
            self->ui->can_click = false;
        }
        co_await next_tick();
    }
}

// ---- click_pause ----

Task<> click_pause_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Freezes and resumes the animation by moving its start time. A tap 2.5 s into the animation
    // stores 2.5, and each later tick sets the start to now minus 2.5, so the same frame stays up.
    // The next tap stops the moving, and the animation runs on from that frame instead of jumping
    // ahead.
    first_sprite(self).ts = store.tick_ts;
    std::optional<double> frozen_at;  // animation time held while frozen
    for (;;) {
        Sprite& s = first_sprite(self);
        if (take_click(self)) {
            if (frozen_at) {
                frozen_at.reset();
            } else {
                frozen_at = store.tick_ts - s.ts;
            }
        }
        if (frozen_at) s.ts = store.tick_ts - *frozen_at;
        co_await next_tick();
    }
}

// ---- fx_coin_shower ----

double range_draw(Store& store, const Value& range, double fallback) {
    // A list gives a random value between its first two entries, a plain number is used as it is,
    // and anything else gives the fallback. An entry missing from the list takes the fallback too.
    const Table* t = range.if_table();
    if (!t) return range.number_or(fallback);
    return frandom(store, t->at(1).number_or(fallback), t->at(2).number_or(fallback));
}

Value point(double x, double y) {
    return Table::make_record({{"x", x}, {"y", y}});
}

Task<> coin_shower_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double count = self->extra.get("coin_count").number_or(10);
    const double delay = self->extra.get("coin_delay").number_or(fts(5));
    const std::string coin = std::string(self->extra.get("coin_fx").string_or("fx_coin_jump"));
    // The counter is a double like the count, so a fractional count rounds up: 2.5 makes three
    // coins.
    for (double i = 0; i < count; ++i) {
        const double time = range_draw(store, self->extra.get("coin_tween_time"), fts(7));
        // The random sign sends coins to either side by the same range of distances.
        const double distance = range_draw(store, self->extra.get("coin_tween_x_offset"), 13) * random_sign(store);
        if (EntityPtr fx = store.services.db->create_entity(coin)) {
            // The coordinates are copied, not the handle, so a coin does not share its position
            // with the shower.
            if (fx->pos && self->pos) {
                fx->pos->x = self->pos->x;
                fx->pos->y = self->pos->y;
            }
            // Rolled once per coin, so all its sprites face the same way.
            const bool flip = store_random(store).real() < 0.5;
            if (fx->render) {
                for (const Ref<Sprite>& s : fx->render->sprites) {
                    s->flip_x = flip;
                    s->ts = store.tick_ts;
                }
            }
            if (fx->tween) {
                // The slide is added to the coin's own tween properties and not put in their
                // place. It moves the offset from 0 to `distance` along x over `time` seconds and
                // leaves y at 0.
                TweenProp slide;
                slide.name = Name("offset");
                slide.keys = {Value(Table::make({0.0, point(0, 0)})), Value(Table::make({time, point(distance, 0)}))};
                fx->tween->props.push_back(Ref<TweenProp>::make(slide));
            }
            queue_insert(store, fx);
        }
        // Waits even when the template gave no coin, and once more after the last, so the
        // controller outlives the final coin by one delay.
        const bool broken = co_await y_wait(store, delay);
        (void)broken;
    }
    queue_remove(store, self);
}

// ---- clickable_hover_controller ----

bool hover_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Without a target, or a sprite of its own to dress up, the highlight is refused.
    const EntityPtr target = find_entity(store, id_field(*self, "target"));
    if (!target || !self->render || self->render->sprites.empty()) return false;
    Sprite& s = first_sprite(self);
    const std::optional<Name> hover_name = target->ui ? target->ui->hover_sprite_name : std::nullopt;
    if (target->render && !target->render->sprites.empty()) {
        // Copies the look of the target's first sprite so that the highlight lies exactly over it.
        // A target without sprites needs a hover name, as there is nothing else to go by.
        const Sprite& t = *target->render->sprites[0];
        s.name = hover_name ? *hover_name : Name("default");
        s.offset = t.offset;
        s.scale = t.scale;
        s.flip_x = t.flip_x;
    } else if (hover_name) {
        s.name = *hover_name;
    } else {
        return false;
    }
    // The handle is shared, so the highlight follows a moving target.
    self->pos = target->pos;
    s.ts = store.tick_ts;
    if (target->ui) {
        Ui& ui = *target->ui;
        // These settings come after the copy so that they win over it. A scale or offset that
        // cannot be read as a vector is passed over and the copied value stays.
        if (ui.hover_sprite_anchor) s.anchor = *ui.hover_sprite_anchor;
        Vec2 v;
        std::string error;
        if (!ui.extra.get("hover_sprite_scale").is_nil() &&
            Codec<Vec2>::set(v, ui.extra.get("hover_sprite_scale"), error)) {
            s.scale = v;
        }
        if (!ui.extra.get("hover_sprite_offset").is_nil() &&
            Codec<Vec2>::set(v, ui.extra.get("hover_sprite_offset"), error)) {
            s.offset = v;
        }
        // Set after the last refusal, so a highlight that is not admitted leaves no mark on the
        // target.
        ui.hover_controller_active = true;
    }
    return true;
}

Task<> hover_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The handle keeps the target object alive after it leaves the world, so its mark can still be
    // cleared at the end.
    const EntityPtr target = find_entity(store, id_field(*self, "target"));
    while (!done(*self) && target && store.entities.contains(target->id)) co_await next_tick();
    // The target may have left already; its mark goes with the highlight.
    if (target && target->ui) target->ui->hover_controller_active = false;
    queue_remove(store, self);
}

bool hover_remove(const EntityPtr& self, Store& store, MainScript&) {
    // Covers a highlight removed from outside, whose update does not reach its own clean-up.
    // Clearing the mark twice does no harm.
    if (const EntityPtr target = find_entity(store, id_field(*self, "target")); target && target->ui) {
        target->ui->hover_controller_active = false;
    }
    return true;
}

// ---- entity_marker_controller ----

std::string size_word(const Entity& unit) {
    // An entity without a unit component, or with a size that is neither medium nor large, counts
    // as small.
    const double size = unit.unit ? unit.unit->size : UNIT_SIZE_SMALL;
    if (size == UNIT_SIZE_MEDIUM) return "med";
    if (size == UNIT_SIZE_LARGE) return "big";
    return "small";
}

std::optional<std::string> marker_template(const Entity& unit) {
    // The order decides for entities with several components: one that is both hero and soldier
    // gets the hero marker. A medium soldier gives `decal_entity_marker_soldier_med`, while
    // enemies have no kind in the name, as in `decal_entity_marker_big`.
    if (unit.hero) return "decal_entity_marker_hero_" + size_word(unit);
    if (unit.soldier) return "decal_entity_marker_soldier_" + size_word(unit);
    if (unit.enemy) return "decal_entity_marker_" + size_word(unit);
    return std::nullopt;
}

void add_marker(Store& store, const EntityPtr& self, const EntityPtr& unit) {
    const std::optional<std::string> name = marker_template(*unit);
    if (!name) return;
    EntityPtr marker = store.services.db->create_entity(*name);
    if (!marker) return;
    // Sharing the handle makes the marker follow its unit without any update here.
    marker->pos = unit->pos;
    if (marker->render && !marker->render->sprites.empty() && unit->unit) {
        marker->render->sprites[0]->offset = unit->unit->marker_offset;
    }
    queue_insert(store, marker);
    if (!self->extra.get("markers").is_table()) self->extra.set("markers", Table::make());
    // The pair of ids lets `marker_update` drop a marker when its unit goes. The marker is
    // recorded while still queued, so a later lookup by id must also search the pending inserts.
    self->extra.get("markers").if_table()->push(Table::make_record({{"marker", marker->id}, {"unit", unit->id}}));
}

bool marker_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = find_entity(store, id_field(*self, "target"));
    self->extra.set("markers", Table::make());
    // The controller is admitted even without a target; its list stays empty, and the update ends
    // on its first look.
    if (!target) return true;
    if (target->barrack) {
        // A barrack is marked through its soldiers, not itself. Those missing, without sprites or
        // with a hidden first sprite are passed over.
        for (const EntityId id : target->barrack->soldiers) {
            const EntityPtr soldier = find_entity(store, id);
            if (!soldier || !soldier->unit || !soldier->render || soldier->render->sprites.empty()) continue;
            if (soldier->render->sprites[0]->hidden) continue;
            add_marker(store, self, soldier);
        }
    } else {
        add_marker(store, self, target);
    }
    return true;
}

bool marker_unit_gone(const Store& store, EntityId unit_id) {
    const EntityPtr unit = find_entity(store, unit_id);
    if (!unit) return true;
    // A unit that can no longer be selected loses its marker although it is still in the world. A
    // dead one keeps it while its health ignores damage.
    if (unit->ui && !unit->ui->can_select) return true;
    return is_dead(*unit) && !unit->health->ignore_damage;
}

void drop_marker(Store& store, EntityId marker_id) {
    // A marker may be dropped in the tick it was made, before it has entered the world, so pending
    // entities are searched too.
    if (EntityPtr marker = find_or_pending(store, marker_id)) queue_remove(store, marker);
}

Task<> marker_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        // Fetched again each tick because the field may have been given another table during the
        // wait.
        Table* markers = self->extra.get("markers").if_table();
        if (done(*self) || !markers || markers->length() == 0) break;
        // Runs from the end because removing a row shifts the later ones down; going forward would
        // skip the row after each removal. The index is unsigned, so the loop has to stop at 1.
        for (std::size_t i = markers->length(); i >= 1; --i) {
            const Table* row = markers->at(i).if_table();
            if (!row) continue;
            if (marker_unit_gone(store, static_cast<EntityId>(row->get("unit").number_or(0)))) {
                drop_marker(store, static_cast<EntityId>(row->get("marker").number_or(0)));
                markers->remove_at(i);
            }
        }
        co_await next_tick();
    }
    // After `done` there may be rows left, and their markers have to go with the controller.
    if (const Table* markers = self->extra.get("markers").if_table()) {
        for (const Value& v : markers->array())
            if (const Table* row = v.if_table())
                drop_marker(store, static_cast<EntityId>(row->get("marker").number_or(0)));
    }
    self->extra.set("markers", Table::make());
    queue_remove(store, self);
}

// ---- path_marching_ants_controller and decal_path_marching_ant ----

struct AntSource {
    // The path and node where new ants enter. A chain of paths has one source for its beginning
    // and one after each gap that ants cannot cross.
    int pi = 0;
    int ni = 0;
};

void put_ant(Store& store, const EntityPtr& self, const std::string& ant_template, int pi, int ni) {
    EntityPtr ant = store.services.db->create_entity(ant_template);
    // An ant without a path component could not be placed, so it is dropped before being queued.
    if (!ant || !ant->nav_path) return;
    ant->nav_path->pi = pi;
    ant->nav_path->spi = 1;
    ant->nav_path->ni = ni;
    // The ant uses this id to find out which paths are joined and when to fade.
    ant->extra.set("owner", self->id);
    queue_insert(store, ant);
}

// Lays ants along a chain of connected paths, then keeps feeding new ones in at each source until
// `done`. The first part runs without a wait, so the whole line appears in one go.
Task<> ants_controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    const int first = static_cast<int>(self->extra.get("pi").number_or(0));
    // At least 1, because the laying loop would not advance with 0 and the remainder below would
    // divide by it.
    const int skip = std::max(1, static_cast<int>(self->extra.get("skip_nodes").number_or(4)));
    const std::string ant_template(self->extra.get("ant_template").string_or("decal_path_marching_ant"));
    const TablePtr joined = Table::make();
    // The ants read this table through their owner, so entries added to `joined` further down
    // reach them.
    self->extra.set("_joined_pis", joined);
    std::vector<AntSource> sources;

    const std::vector<int> chain = paths ? paths->get_connected_paths(first) : std::vector<int>{};
    if (!chain.empty()) {
        int start = paths->get_start_node(first).value_or(1);
        sources.push_back({first, start});
        for (std::size_t k = 0; k < chain.size(); ++k) {
            const int pi = chain[k];
            const int end = paths->get_end_node(pi).value_or(0);
            std::optional<int> last_ant;
            // The first ants cover the whole path at once, one every `skip` nodes, so the line
            // does not have to grow from the source.
            for (int ni = start; ni <= end; ni += skip) {
                put_ant(store, self, ant_template, pi, ni);
                last_ant = ni;
            }
            if (k + 1 == chain.size()) break;
            const int next = chain[k + 1];
            const std::optional<Vec2> last = paths->node_pos(PathAddress{pi, 1, end});
            NearestQuery query;
            query.paths = std::vector<int>{next};
            const std::vector<NearestNode> near =
                last ? paths->nearest_nodes(last->x, last->y, query) : std::vector<NearestNode>{};
            const double width = paths->path_width(next).value_or(PathDb::default_path_width);
            // Two paths count as joined when the next one has a node within 2.5 of its widths from
            // the end of this one: with a width of 20, closer than 50. Ants then walk across, and
            // no new source is needed.
            if (!near.empty() && near.front().dist < 2.5 * width) {
                joined->set(Key(static_cast<double>(pi)), true);
                start = std::max(paths->get_start_node(next).value_or(1), near.front().ni);
                if (last_ant) {
                    const Lane* lane = paths->path(pi);
                    const int nodes = lane ? static_cast<int>(lane->size()) : end;
                    // Keeps the spacing even across the joint. With 50 nodes, the last ant at 48
                    // and a skip of 4, two nodes of the gap are already used, so the next path
                    // begins 2 nodes further on. If nothing is left over, a full skip is added.
                    start += skip - ((nodes - *last_ant) % skip);
                }
            } else {
                // Ants cannot cross this gap, so the next path is fed from its own start.
                start = paths->get_start_node(next).value_or(1);
                sources.push_back({next, start});
            }
        }
    }

    const EntityPtr ant = store.services.db->get_template(ant_template);
    const double speed = ant && ant->motion && ant->motion->max_speed > 0 ? ant->motion->max_speed : 45;
    // Time an ant needs to walk `skip` nodes at its template's speed, so that each new ant enters
    // as the one before it has moved one gap ahead. The test for a positive speed keeps this from
    // dividing by 0.
    const double spacing = PathDb::average_node_dist * skip / speed;
    while (!done(*self)) {
        const BreakTest finished = [self] { return done(*self); };
        // The wait breaks off when `done` is set, so the controller does not sit out the rest of
        // the interval.
        Task<bool> wait = y_wait(store, spacing, finished);
        const bool broken = co_await std::move(wait);
        if (broken) break;
        for (const AntSource& s : sources) put_ant(store, self, ant_template, s.pi, s.ni);
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool ant_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (self->render) {
        // Starts invisible; the tween that `ant_update` switches on brings the sprites in.
        for (const Ref<Sprite>& s : self->render->sprites) s->alpha = 0;
    }
    if (self->nav_path && self->pos && store.services.path_db) {
        // Puts the ant on its node before the first step, using the path, lane and node that
        // `put_ant` filled in.
        if (const std::optional<Vec2> at = store.services.path_db->node_pos(path_address(*self->nav_path))) {
            self->pos->x = at->x;
            self->pos->y = at->y;
        }
    }
    return true;
}

// Once the owner has left the world no path counts as joined, so its ants stop at the end of the
// path they are on.
bool ant_path_joined(const Store& store, const Entity& ant) {
    const EntityPtr owner = find_entity(store, id_field(ant, "owner"));
    if (!owner || !ant.nav_path) return false;
    const Table* joined = owner->extra.get("_joined_pis").if_table();
    return joined && joined->get(Key(ant.nav_path->pi)).truthy();
}

Task<> ant_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb* paths = store.services.path_db;
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = store.tick_ts;
    }
    for (;;) {
        NextNode next = paths ? paths->next_entity_node(*self, store.tick_length) : NextNode{};
        // When no node comes back, a second request is made only if the owner marked this path as
        // joined. On any other path the ant has reached its end and is removed below.
        if (!next.node && ant_path_joined(store, *self)) next = paths->next_entity_node(*self, store.tick_length);
        if (!next.node) {
            queue_remove(store, self);
            co_return;
        }
        const EntityPtr owner = find_entity(store, id_field(*self, "owner"));
        if ((!owner || done(*owner)) && !done(*self)) {
            // Fade out from now and go.
            self->extra.set("done", true);
            if (self->tween) {
                self->tween->reverse = true;
                self->tween->remove = true;
                self->tween->ts = store.tick_ts;
            }
        }
        set_destination(self, *next.node);
        const bool arrived = walk(self, store.tick_length);
        (void)arrived;
        if (self->render && !self->render->sprites.empty()) {
            // Turns the sprite towards the node, as an angle in radians measured from the position
            // after the step.
            self->render->sprites[0]->r = std::atan2(next.node->y - self->pos->y, next.node->x - self->pos->x);
        }
        co_await next_tick();
        // Cleared only after the wait, so the speed of this step can still be read during the rest
        // of the tick.
        self->motion->speed = Vec2{0, 0};
    }
}

}  // namespace

// Only the hover controller has a remove function, because it leaves a mark on another entity that
// must not outlast it. Entries without an insert function set themselves up at the start of their
// update.
void register_decorations(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["sequence"].update = &sequence_update;
    s["delayed_sequence"].update = &delayed_sequence_update;
    s["delayed_play"].update = &delayed_play_update;
    s["click_play"].update = &click_play_update;
    s["click_run_tween"].update = &click_run_tween_update;
    s["click_pause"].update = &click_pause_update;
    s["fx_coin_shower"].update = &coin_shower_update;
    s["clickable_hover_controller"].insert = &hover_insert;
    s["clickable_hover_controller"].update = &hover_update;
    s["clickable_hover_controller"].remove = &hover_remove;
    s["entity_marker_controller"].insert = &marker_insert;
    s["entity_marker_controller"].update = &marker_update;
    s["path_marching_ants_controller"].update = &ants_controller_update;
    s["decal_path_marching_ant"].insert = &ant_insert;
    s["decal_path_marching_ant"].update = &ant_update;
}

}  // namespace zq

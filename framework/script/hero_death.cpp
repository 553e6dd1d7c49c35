/*
 * Carries a hero from the tick of its death to standing again, as one coroutine that lives through
 * the whole time. Both public routines first run `death_phase`, which plays the death by its cause
 * and returns how long the hero stays dead, then show a tombstone, wait out that lifetime, move
 * the hero and play the respawn animation. The waits for the tombstone and the respawn are
 * measured from the tick of death, so time spent on animations counts toward them. Damage is
 * ignored from just before the respawn animation until `stand_up`, the last step that makes the
 * hero alive again. The second routine follows the same course but lets flags in the hero's extra
 * fields change the order and the handling of the tombstone.
 */
#include "framework/script/hero_death.hpp"

#include <optional>
#include <string_view>

#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/hero_support.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

using hero_detail::insert_fx_at;
using hero_detail::text_of;

// Causes of death that leave nothing to blow up.
constexpr std::uint32_t k_no_selfdestruct = DAMAGE_EAT | DAMAGE_HOST | DAMAGE_DISINTEGRATE_BOSS;
// Causes after which there is no death animation to wait for.
constexpr std::uint32_t k_no_death_animation = DAMAGE_EAT | DAMAGE_DISINTEGRATE_BOSS;

Vec2 pos_of(const EntityPtr& e) {
    return {e->pos->x, e->pos->y};
}

bool flag(const FreeFields& extra, std::string_view name) {
    return extra.get(name).truthy();
}

// False for an entity without a hero component, so the routines can ask for options without
// testing for it first.
bool hero_flag(const EntityPtr& e, std::string_view name) {
    return e->hero && flag(e->hero->extra, name);
}

// An empty text counts as not set, which lets the caller fall back on its own default.
std::optional<Name> hero_name_field(const EntityPtr& e, std::string_view name) {
    if (!e->hero) return std::nullopt;
    const std::string_view text = text_of(e->hero->extra.get(name));
    if (text.empty()) return std::nullopt;
    return Name(text);
}

void queue_death_sound(Store& store, const EntityPtr& e) {
    if (e->sound_events) queue_sounds(store, e->sound_events->death, e->sound_events->death_args);
}

// Every enemy inside the blast radius gets a record of the blast.
void blast(Store& store, const EntityPtr& e, const Selfdestruct& sd) {
    // Without a radius or an entity database the self-destruct still plays, but harms nobody.
    if (!sd.damage_radius || !store.services.db) return;
    const auto targets =
        find_enemies_in_range(store, store.entities, pos_of(e), 0, *sd.damage_radius, sd.vis_flags, sd.vis_bans);
    for (const EntityPtr& target : targets) {
        EntityPtr d = store.services.db->create_entity("damage");
        // Failing to make one record ends the blast; records queued before it stay queued.
        if (!d || !d->damage) return;
        d->damage->damage_type = sd.damage_type;
        // A fixed damage wins over the range. Otherwise the value is rolled inside the loop, so
        // two enemies in one blast can take different amounts; a missing bound counts as 0 and
        // both are cast to integers before the roll.
        d->damage->value = sd.damage ? *sd.damage
                                     : static_cast<double>(store_random(store).integer(
                                           static_cast<std::int64_t>(sd.damage_min.value_or(0)),
                                           static_cast<std::int64_t>(sd.damage_max.value_or(0))));
        d->damage->target_id = target->id;
        d->damage->source_id = e->id;
        // The damage is only queued here, so no target's health changes while the loop runs.
        queue_damage(store, d);
    }
}

Task<> self_destruct(Store& store, EntityPtr e) {
    // Needs both `selfdestruct` and `unit`. The reference is used after each wait below, so the
    // component must stay in place until the routine ends; the handle `e`, taken by value, keeps
    // the entity itself.
    const Selfdestruct& sd = *e->selfdestruct;
    e->unit->hide_after_death = true;
    if (e->health_bar) e->health_bar->hidden = true;
    animation_start(e, sd.animation, std::nullopt, store.tick_ts, false);
    queue_death_sound(store, e);
    if (sd.sound) queue_sounds(store, Value(*sd.sound), sd.sound_args);
    // Nothing interrupts the fuse.
    const bool broken = co_await y_wait(store, sd.hit_time.value_or(0));
    (void)broken;
    if (sd.sound_hit) queue_sounds(store, Value(*sd.sound_hit));
    if (sd.hit_fx) insert_sprite(store, sd.hit_fx->view(), pos_of(e));
    // The experience comes from the named skill and is given once per self-destruct, whether or
    // not the blast finds a target.
    if (sd.xp_from_skill && e->hero) hero_gain_xp_from_skill_named(store, e, *sd.xp_from_skill);
    blast(store, e, sd);
    co_await y_animation_wait(store, e, 1);
}

void explode(Store& store, const EntityPtr& e) {
    e->unit->hide_after_death = true;
    queue_sounds(store, Value("DeathEplosion"));
    const Vec2 at = pos_of(e);
    if (EntityPtr fx = insert_fx_at(store, "fx_unit_explode", at); fx && fx->render && !fx->render->sprites.empty()) {
        Sprite& s = *fx->render->sprites.front();
        // Sizes count from 1, the names from index 0: size 2 takes `size_names[1]`. Size 0 or one
        // past the list leaves the effect's own sprite name, and a negative size turns into a huge
        // unsigned number that fails the upper test.
        const auto size = static_cast<std::size_t>(e->unit->size);
        if (s.size_names && size >= 1 && size <= s.size_names->size()) s.name = (*s.size_names)[size - 1];
    }
    if (e->unit->show_blood_pool && e->unit->blood_color != BLOOD_NONE) {
        EntityPtr pool = insert_fx_at(store, "decal_blood_pool", at);
        if (pool && pool->render && !pool->render->sprites.empty())
            pool->render->sprites.front()->name = e->unit->blood_color;
    }
}

// Plays the death by its cause; returns the dead lifetime, which a
// self-destruct may replace.
Task<double> death_phase(Store& store, EntityPtr e, bool zq5) {
    // Read before any wait, as the value to return unless the self-destruct brings its own.
    double lifetime = e->health->dead_lifetime;
    if (e->ui) e->ui->can_click = false;
    // Done before the first wait, so the target is let go in the tick of death and not after the
    // animation.
    if (e->soldier) unblock_target(store, *e);
    const std::uint32_t types = e->health->last_damage_types;
    // The causes are bits and the first matching branch wins. A hit that is both `DAMAGE_EAT` and
    // `DAMAGE_HOST` takes the eaten branch, without an explosion; any of the three excluded causes
    // skips the self-destruct and its lifetime too.
    if (e->selfdestruct && !flag(e->selfdestruct->extra, "disabled") && !(types & k_no_selfdestruct)) {
        if (e->selfdestruct->dead_lifetime) lifetime = *e->selfdestruct->dead_lifetime;
        co_await self_destruct(store, e);
    } else if (types & DAMAGE_DISINTEGRATE_BOSS) {
        e->unit->hide_after_death = true;
        insert_fx_at(store, "fx_soldier_desintegrate", pos_of(e));
    } else if (types & DAMAGE_EAT) {
        e->unit->hide_after_death = true;
    } else if (types & DAMAGE_HOST) {
        explode(store, e);
    } else {
        queue_death_sound(store, e);
        // Here the animation is only started, and the caller decides when to wait for it, which
        // lets the tombstone appear meanwhile. The other routine waits for it on the spot and
        // takes no custom name from `unit`.
        if (zq5) {
            const Name death =
                e->unit && !e->unit->death_animation.view().empty() ? e->unit->death_animation : Name("death");
            animation_start(e, death, std::nullopt, store.tick_ts, false);
        } else {
            co_await y_animation_play(store, e, Name("death"), std::nullopt, store.tick_ts);
        }
    }
    co_return lifetime;
}

// Stores the current tick when on and an empty value when off, so the field is set only between
// the end of the death and the respawn.
void set_death_finished(Store& store, const EntityPtr& e, bool on) {
    e->health->extra.set("death_finished_ts", on ? Value(store.tick_ts) : Value());
}

bool hides_after_death(const EntityPtr& e) {
    return e->unit && e->unit->hide_after_death;
}

// Waits until `seconds` have passed since `since`.
Task<bool> wait_since(Store& store, double since, double seconds, BreakTest test = {}) {
    // Turns a span from a past moment into the time still left: for a death at 10 s, a lifetime of
    // 5 s and a call at 12 s it waits 10 + 5 - 12 = 3 s.
    co_return co_await y_wait(store, since + seconds - store.tick_ts, std::move(test));
}

// Only creates the entity; the caller has to give it a position before queueing the insert. Null
// without a database or a hero component, so the result must be tested.
EntityPtr make_tombstone(Store& store, const EntityPtr& e) {
    if (!store.services.db || !e->hero) return {};
    return store.services.db->create_entity(e->hero->tombstone_decal.view());
}

// The nearest valid node over the three lanes of every active path.
std::optional<Vec2> nearest_path_point(const Store& store, Vec2 at) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    NearestQuery q;
    q.lanes = {1, 2, 3};
    // Leaves out nodes marked invalid, so the point may lie farther off than the very nearest
    // node.
    q.valid_only = true;
    const std::vector<NearestNode> nodes = paths->nearest_nodes(at.x, at.y, q);
    if (nodes.empty()) return std::nullopt;
    return paths->node_pos(PathAddress{nodes.front().pi, nodes.front().spi, nodes.front().ni});
}

void move_to_respawn_point(const EntityPtr& e) {
    // Without a respawn point the hero gets up where it fell, and its rally data stays as it was.
    if (!e->hero || !e->hero->respawn_point) return;
    const Vec2 p = *e->hero->respawn_point;
    e->pos->x = p.x;
    e->pos->y = p.y;
    // The rally position and centre move along, so they do not go on naming a place from before
    // the death; `new_` is cleared so that the move is not taken for a fresh rally order.
    if (e->nav_rally) {
        if (e->nav_rally->pos) {
            e->nav_rally->pos->x = p.x;
            e->nav_rally->pos->y = p.y;
        }
        if (e->nav_rally->center) e->nav_rally->center = p;
        e->nav_rally->new_ = false;
    }
}

// Runs after the respawn animation, so until then the hero still counts as dead, cannot be clicked
// and ignores damage.
void stand_up(const EntityPtr& e) {
    if (e->health_bar) e->health_bar->hidden = false;
    if (e->ui) e->ui->can_click = true;
    e->health->dead = false;
    e->health->hp = e->health->hp_max;
    e->health->ignore_damage = false;
}

void queue_respawn_sound(Store& store, const EntityPtr& e) {
    if (e->sound_events) queue_sounds(store, e->sound_events->extra.get("respawn"));
}

// The tombstone is removed once, whichever step gets to it first.
struct Tombstone {
    EntityPtr entity;
    void remove(Store& store) {
        if (entity) queue_remove(store, entity);
        // Dropping the handle makes a second call do nothing, and makes later tests of `entity`
        // see that the stone is gone.
        entity = {};
    }
};

}  // namespace

Task<> y_hero_death_and_respawn(Store& store, EntityPtr hero) {
    // Taken before the first wait, since `tick_ts` moves on while the death plays.
    const double death_ts = store.tick_ts;
    const double lifetime = co_await death_phase(store, hero, false);
    set_death_finished(store, hero, true);
    if (hides_after_death(hero)) sprites_hide(hero);
    Tombstone tomb;
    if (hero->hero && hero->hero->tombstone_show_time) {
        const bool broken = co_await wait_since(store, death_ts, *hero->hero->tombstone_show_time);
        (void)broken;
        if ((tomb.entity = make_tombstone(store, hero))) {
            // The stone shares the hero's position component instead of copying it. That is why
            // its removal is queued below before the hero moves to the respawn point.
            tomb.entity->pos = hero->pos;
            queue_insert(store, tomb.entity);
        }
        // Outside the test for the stone: once the show time has come the hero is hidden, even if
        // no tombstone could be made.
        sprites_hide(hero);
    }
    const bool broken = co_await wait_since(store, death_ts, lifetime);
    (void)broken;
    set_death_finished(store, hero, false);
    tomb.remove(store);
    move_to_respawn_point(hero);
    sprites_show(hero);
    // Set before the animation, during which the hero is already visible; `stand_up` lifts it
    // again.
    hero->health->ignore_damage = true;
    queue_respawn_sound(store, hero);
    co_await y_animation_play(store, hero, Name("respawn"), std::nullopt, store.tick_ts);
    stand_up(hero);
}

Task<> y_hero_death_and_respawn_zq5(Store& store, EntityPtr hero) {
    const double death_ts = store.tick_ts;
    const double lifetime = co_await death_phase(store, hero, true);
    const bool concurrent = hero_flag(hero, "tombstone_concurrent_with_death");
    const bool over_path = hero_flag(hero, "tombstone_force_over_path");
    const bool animated_death = !(hero->health->last_damage_types & k_no_death_animation);
    // In this order the body finishes first and the stone follows. With a show time of 1 s and a
    // death animation of 3 s, the stone comes no earlier than 3 s; with the concurrent flag it can
    // stand at 1 s, beside the falling hero.
    if (!concurrent) {
        if (animated_death) co_await y_animation_wait(store, hero, 1);
        set_death_finished(store, hero, true);
        if (hides_after_death(hero)) sprites_hide(hero);
    }
    Tombstone tomb;
    if (hero->hero && hero->hero->tombstone_show_time) {
        const bool broken = co_await wait_since(store, death_ts, *hero->hero->tombstone_show_time);
        (void)broken;
        if ((tomb.entity = make_tombstone(store, hero))) {
            const std::optional<Vec2> on_path = over_path ? nearest_path_point(store, pos_of(hero)) : std::nullopt;
            if (on_path) {
                // A new component, because writing the path point into the hero's shared one would
                // move the body as well.
                tomb.entity->pos = Ref<Pos>::make();
                tomb.entity->pos->x = on_path->x;
                tomb.entity->pos->y = on_path->y;
            } else if (over_path) {
                // No node was found: the stone gets a copy of the hero's place, so it still stays
                // put when the hero moves later.
                tomb.entity->pos = Ref<Pos>::make(Pos{hero->pos->x, hero->pos->y, {}});
            } else {
                tomb.entity->pos = hero->pos;
            }
            const bool flip = hero->render && !hero->render->sprites.empty() && hero->render->sprites.front()->flip_x;
            if (tomb.entity->render) {
                // The stone's animation starts at the tick it is queued, and it faces the same way
                // as the hero's first sprite.
                for (const Ref<Sprite>& s : tomb.entity->render->sprites) {
                    s->ts = store.tick_ts;
                    s->flip_x = flip;
                }
            }
            queue_insert(store, tomb.entity);
        }
    }
    if (concurrent) {
        if (animated_death) co_await y_animation_wait(store, hero, 1);
        set_death_finished(store, hero, true);
    }
    if (hides_after_death(hero)) sprites_hide(hero);
    // Other code may bring the respawn forward; the request is read once per tick.
    // A named test, not a temporary in the awaited call: the compiler must not
    // destroy a captured handle twice.
    BreakTest force_respawn = [hero]() {
        if (!hero->extra.get("force_respawn").truthy()) return false;
        // Reading the request uses it up, so one request brings forward one respawn.
        hero->extra.set("force_respawn", Value());
        return true;
    };
    const bool forced = co_await wait_since(store, death_ts, lifetime, std::move(force_respawn));
    (void)forced;
    set_death_finished(store, hero, false);
    // The hero gets up at the stone on the path. This must come before any removal, which empties
    // the handle, and before the move, which reads the point.
    if (over_path && tomb.entity && hero->hero) hero->hero->respawn_point = pos_of(tomb.entity);
    // A tween on the stone is held back until now and starts with the respawn.
    if (tomb.entity && tomb.entity->tween) {
        tomb.entity->tween->disabled = false;
        tomb.entity->tween->ts = store.tick_ts;
    }
    if (tomb.entity) {
        // Started but not waited for, so the stone's animation runs alongside the steps that
        // follow.
        if (const std::optional<Name> anim = hero_name_field(hero, "tombstone_respawn_animation"))
            animation_start(tomb.entity, *anim, std::nullopt, store.tick_ts, false);
    }
    // The stone can go at three moments: here, before the hero is moved and shown; below, once it
    // is shown but before its animation; or after that animation, when neither flag is set.
    if (hero_flag(hero, "tombstone_remove_before_respawn")) tomb.remove(store);
    move_to_respawn_point(hero);
    if (hero->extra.get("use_hidden_count_on_respawn").truthy() && hero->render) {
        // Hides counted by other effects outlive the respawn.
        for (const Ref<Sprite>& s : hero->render->sprites) s->hidden = s->hidden_count > 0;
    } else {
        sprites_show(hero);
    }
    hero->health->ignore_damage = true;
    queue_respawn_sound(store, hero);
    if (hero_flag(hero, "remove_tombstone_before_respawn")) tomb.remove(store);
    const Name respawn = hero_name_field(hero, "respawn_animation").value_or(Name("respawn"));
    co_await y_animation_play(store, hero, respawn, std::nullopt, store.tick_ts);
    tomb.remove(store);
    stand_up(hero);
    // Drops a request that came in after the wait had ended; left in place, it would cut the next
    // death short.
    hero->extra.set("force_respawn", Value());
}

}  // namespace zq

/*
 * Drives a stage hero through one endless update loop: entrance, an optional hold in the
 * cinematic, then death, holds, the volley, the summon and basic attacks in that order on a pass.
 * The volley and the summon are coroutines awaited inside the loop, so nothing else in it runs
 * until they finish. Both stamp their cooldown at the start and are tried only while she has no
 * melee target. The cat is set up completely, the tree's blessing included, before it is queued
 * for insertion.
 */
#include "game/heroes/hero_veduzez.hpp"

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"

namespace zq::game {

namespace {

constexpr double k_retry = 1.5;  // stage heroes ask again later than roster heroes
const Name k_idle("idle");

// Attack orders are the one thing prepared here. No level-up function is set on her.
bool veduzez_insert(const EntityPtr& self, Store&, MainScript&) {
    compute_attack_orders(*self);
    return true;
}

// Entries are counted from 1, as in the tables they come from. A value that is no table, or an
// entry that is no text, gives no name instead of an error.
std::optional<Name> entry_name(const Value& list, std::size_t i) {
    const Table* t = list.if_table();
    const std::string* s = t ? t->get(Key(static_cast<double>(i))).if_string() : nullptr;
    return s ? std::optional<Name>(Name(*s)) : std::nullopt;
}

// The sprite is flipped for points to the left. A point straight above or below counts as right.
void face(const EntityPtr& self, Vec2 at) {
    if (const Ref<Sprite> s = first_sprite(*self)) s->flip_x = at.x < self->pos->x;
}

// The volley: arrows at the enemies found, in turn. Runs to its end.
Task<> y_volley(Store& store, EntityPtr self, Ref<Attack> a, std::vector<EntityPtr> targets) {
    // The cooldown runs from the start of the volley, so a long volley uses up part of it.
    a->ts = now(store);
    // `targets` must not be empty: the first entry is read here and the size is a divisor below.
    // The caller checks this.
    face(self, pos_of(*targets.front()));
    const Value& anims = a->extra.get("animations");
    co_await y_animation_play(store, self, entry_name(anims, 1), std::nullopt, now(store), 1, 1);
    const auto shots = static_cast<std::size_t>(a->extra.get("shots").number_or(1));
    for (std::size_t i = 0; i < shots; ++i) {
        // The index wraps around, so two targets and three shots give targets 0, 1 and 0 again.
        const EntityPtr& t = targets[i % targets.size()];
        queue_sound(store, a->sound, a->sound_args);
        animation_start(self, entry_name(anims, 2), std::nullopt, now(store), false, 1);
        (void)co_await y_wait(store, a->shoot_time.value_or(0));
        // Without a bullet template the shot still has its sound, animation and wait, but no arrow
        // is made.
        if (a->bullet && store.services.db->find_template(a->bullet->view())) {
            EntityPtr b = store.services.db->create_entity(a->bullet->view());
            Vec2 off = a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset.front();
            // The offset is written for the unflipped sprite, so it is mirrored when she faces
            // left. Otherwise the arrow would start behind her.
            if (const Ref<Sprite> s = first_sprite(*self); s && s->flip_x) off.x = -off.x;
            const Vec2 from = pos_of(*self) + off;
            place(b, from);
            b->bullet->from = from;
            b->bullet->to = a->ignore_hit_offset ? pos_of(*t) : hit_point(*t);
            b->bullet->target_id = t->id;
            b->bullet->source_id = self->id;
            if (b->bullet->use_unit_damage_factor) b->bullet->damage_factor = self->unit->damage_factor;
            queue_insert(store, b);
        }
        // The shot's animation ends before the next one starts, so the pace of the volley is the
        // shoot time plus what is left of the animation.
        co_await y_animation_wait(store, self);
    }
    co_await y_animation_play(store, self, entry_name(anims, 3), std::nullopt, now(store), 1, 1);
}

// The blessing is a modifier entity that targets her, so it is looked up by template name and
// target. An empty pointer means she is not blessed.
EntityPtr tree_blessing(const Store& store, const EntityPtr& self) {
    for (const auto& [id, e] : store.entities) {
        if (e->template_name == Name("mod_stage_05_tree_buff") && e->modifier &&
            e->modifier->target_id == std::optional<EntityId>(self->id))
            return e;
    }
    return {};
}

Task<> y_summon(Store& store, EntityPtr self, Ref<Attack> a, Vec2 facing) {
    a->ts = now(store);
    face(self, facing);
    if (a->animation) animation_start(self, a->animation, std::nullopt, now(store), false, 1);
    (void)co_await y_wait(store, a->cast_time.value_or(0));
    if (a->entity && store.services.db->find_template(a->entity->view())) {
        EntityPtr cat = store.services.db->create_entity(a->entity->view());
        const Vec2 at = pos_of(*self) + modkit::vec_of(a->extra.get("spawn_offset")).value_or(Vec2{});
        place(cat, at);
        // The rally point is moved to the spot where the cat appears, with a `Pos` of its own, so
        // that the cat holds that place.
        if (cat->nav_rally) {
            cat->nav_rally->center = at;
            cat->nav_rally->pos = Ref<Pos>::make();
            cat->nav_rally->pos->x = at.x;
            cat->nav_rally->pos->y = at.y;
        }
        // A missing factor counts as 1 and changes nothing. Health is refilled after the maximum
        // is scaled: with a factor of 2, a cat of 150 starts at 300 of 300.
        if (const EntityPtr buff = tree_blessing(store, self)) {
            const double hp = buff->extra.get("cat_hp_buff").number_or(1);
            const double dmg = buff->extra.get("cat_dmg_buff").number_or(1);
            cat->health->hp_max *= hp;
            cat->health->hp = cat->health->hp_max;
            if (cat->melee && !cat->melee->attacks.empty()) scale_damage(*cat->melee->attacks[0], dmg);
        }
        queue_insert(store, cat);
        queue_sound(store, a->sound, a->sound_args);
        animation_start(cat, Name("in"), std::nullopt, now(store), false, 1);
    }
    co_await y_animation_wait(store, self);
}

Task<> veduzez_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, std::nullopt, {1, 2});
    // `held` is read once, so the forced flip covers the entrance and the first idle animation,
    // while the wait below reads the field afresh each tick.
    const bool held = self->extra.get("in_cinematic").truthy();
    const std::optional<bool> flip = held ? std::optional<bool>(true) : std::nullopt;
    if (!self->extra.get("ignore_in_animation").truthy()) {
        co_await y_animation_play(store, self, Name("in"), flip, now(store), 1, 1);
    }
    animation_start(self, k_idle, flip, now(store), true, 1);
    while (self->extra.get("in_cinematic").truthy()) co_await next_tick();
    while (true) {
        if (self->health->dead) co_await y_hero_frame_death(store, self, st);
        if (hero_frame_holds(*self)) {
            // A handled hold starts the pass again, so death is checked before she attacks.
            if (co_await y_hero_frame_hold(store, self)) continue;
        }
        Ref<Attack> volley = hero_timed(*self, 1);
        if (volley && !self->soldier->target_id && hero_attack_ready(store, *volley)) {
            const std::vector<EntityPtr> found =
                find_enemies_in_range(store, store.entities, pos_of(*self), volley->min_range.value_or(0),
                                      volley->max_range.value_or(0), volley->vis_flags, volley->vis_bans);
            const auto needed = static_cast<std::size_t>(volley->extra.get("min_targets").number_or(1));
            // The check for an empty list matters even when `min_targets` is 0, because the volley
            // reads the first target. Too few enemies put the next search off by `k_retry` instead
            // of repeating it every tick.
            if (found.empty() || found.size() < needed) {
                delay_attack(store, *volley, k_retry);
            } else {
                co_await y_volley(store, self, volley, found);
            }
        }
        Ref<Attack> summon = hero_timed(*self, 2);
        // This runs in the same pass as the volley above, so the target and readiness are checked
        // again after it. A failed search does not delay the summon, which is tried again on the
        // next pass.
        if (summon && !self->soldier->target_id && hero_attack_ready(store, *summon)) {
            const std::vector<EntityPtr> found = find_enemies_in_range(
                store, store.entities, pos_of(*self), 0, summon->extra.get("range_check").number_or(0),
                summon->vis_flags, summon->vis_bans);
            const auto needed = static_cast<std::size_t>(summon->extra.get("min_targets").number_or(1));
            if (!found.empty() && found.size() >= needed) co_await y_summon(store, self, summon, pos_of(*found.front()));
        }
        StepResult basic;
        if (auto step = start_hero_basic_attacks(store, self, true, basic)) basic = co_await std::move(*step);
        co_await next_tick();
    }
}

}  // namespace

void register_veduzez_behaviours(EntityDb& db) {
    BehaviourRecord& r = db.scripts()["hero_stage_05_veduzez"];
    r.insert = &veduzez_insert;
    r.update = &veduzez_update;
}

}  // namespace zq::game

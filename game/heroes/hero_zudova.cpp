/*
 * Drives the hero with one endless coroutine that tries things in a fixed order: fall, hold and
 * level-up, then the ultimate, skill A, melee with skill B, and last the walk back or rest. The
 * ultimate and skill A answer with a boolean whether they used up the tick; if so the loop waits a
 * tick and starts again at the top. Their effects leave as queued modifiers, auras, decals and
 * damage that refer to units by id. The armour modifiers run their own coroutines, and their
 * remove hooks take back the amounts their insert hooks added.
 */
#include "game/heroes/hero_zudova.hpp"

#include <cmath>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"

namespace zq::game {

namespace {

const Name k_idle("idle");

// The view points into the value's own string, so use it before that value changes or goes away.
// Anything but a string gives an empty view, which make() answers with no entity.
std::string_view text(const Value& v) {
    const std::string* s = v.if_string();
    return s ? std::string_view(*s) : std::string_view();
}

// An empty name, no database or an unknown template gives a null pointer instead of an entity.
// Effects named in the data are therefore optional, and callers test the result before they touch
// it.
EntityPtr make(Store& store, std::string_view name) {
    if (name.empty() || !store.services.db || !store.services.db->find_template(name)) return {};
    return store.services.db->create_entity(name);
}

// Stamps every sprite with the same time, so the parts of a many-layered effect start their
// animations together.
void start_sprites(const EntityPtr& e, double ts) {
    if (!e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) {
        if (s) s->ts = ts;
    }
}

// A decal that shares the hero's position record, so it follows him.
void decal_on(Store& store, const EntityPtr& self, std::string_view name) {
    EntityPtr d = make(store, name);
    if (!d) return;
    // The record is shared, not copied: writing to the decal's x or y would move the hero too.
    // Where a decal must stay behind, copy the coordinates as the ultimate does.
    d->pos = self->pos;
    if (d->render && !d->render->sprites.empty()) d->render->sprites[0]->ts = now(store);
    queue_insert(store, d);
}

// Links the modifier by id before it is queued, because its insert hook looks the target up.
// Returns null when the name is empty, unknown or not a modifier, so data without that modifier
// just skips the effect.
EntityPtr mod_on(Store& store, std::string_view name, const EntityPtr& target, const EntityPtr& source) {
    EntityPtr m = make(store, name);
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = source->id;
    queue_insert(store, m);
    return m;
}

// Does nothing until talent 2 is on. The source id has to be set before queuing, since
// regen_aura_insert finds him through it to size the regeneration.
void make_regen_aura(Store& store, const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_2")) return;
    EntityPtr a = make(store, text(hero_skill(*self, "talent_2")->get("aura")));
    if (!a || !a->aura) return;
    a->aura->source_id = self->id;
    queue_insert(store, a);
}

// Serves the stage and the hero room alike. The form is where his difference from the common
// level-up is stated: two melee attacks.
void zudova_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.melee_attacks = 2;
    hero_level_up_common(self, store, initial, form);
}

bool zudova_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Set before the common insert, so the hero record already carries his level-up while that
    // runs.
    self->hero->fn_level_up = &zudova_level_up;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// Skill C: rises on the spot, sending the enemy he held away.
Task<> y_revive(Store& store, EntityPtr self, Ref<Attack> a) {
    self->health->ignore_damage = true;
    // The cooldown counts from the start of the rise, right at the death, not from the moment he
    // stands.
    a->ts = now(store);
    if (a->animation) animation_start(self, a->animation, std::nullopt, now(store), false, 1);
    queue_sound(store, a->sound, a->sound_args);
    (void)co_await y_wait(store, a->cast_time.value_or(0));
    decal_on(store, self, text(a->extra.get("decal")));
    // Looked up only after the cast wait, as the foe may have died or left meanwhile. He is sent
    // away only if he is found, alive and still among the store's entities.
    const EntityPtr held = find_entity(store, self->soldier->target_id);
    if (held && !is_dead(*held) && store.entities.find(held->id) != store.entities.end()) mod_on(store, a->mod ? a->mod->view() : "", held, self);
    hero_skill_xp(store, self, "skill_c");
    // The share of full health he rises with: 0.4 means 40% of hp_max, and a missing value means
    // all of it.
    hero_stand_up(store, self, a->extra.get("hp_ptg").number_or(1));
    (void)co_await y_hero_animation_wait(store, self);
}

// The ultimate: a stun around him, then the blow on the held enemy. True
// when the tick ends here.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    const EntityPtr target = find_entity(store, self->soldier->target_id);
    // Answers false, so the same tick can still go to skill A or melee.
    if (!target || is_dead(*target)) co_return false;
    if (u->animation) animation_start(self, u->animation, std::nullopt, now(store), false, 1);
    queue_sounds(store, u->extra.get("sound_cast"));
    queue_sounds(store, u->extra.get("sound_taunt"));
    // When this wait reports true, the tick ends with the cooldown stamp untouched, so the
    // ultimate is not spent.
    if (co_await y_hero_wait(store, self, fts(16))) co_return true;

    const double radius = u->extra.get("initial_stun_radius").number_or(0);
    std::vector<EntityPtr> stunned =
        find_enemies_in_range(store, store.entities, pos_of(*self), 0, radius, u->vis_flags, u->vis_bans);
    // The search may miss the held enemy, through the radius or the flags, yet the blow is meant
    // for him. He is added only when absent, so he never gets the stun twice.
    if (std::find(stunned.begin(), stunned.end(), target) == stunned.end()) stunned.insert(stunned.begin(), target);
    for (const EntityPtr& e : stunned) mod_on(store, text(u->extra.get("mod_initial_stun")), e, self);
    queue_sound(store, u->sound_hit);
    const double hit_ts = now(store);
    // hit_time counts from the start of the animation and 16 frames have already gone, so only the
    // rest is waited. A hit time of 30 frames leaves 14; a missing one gives a negative rest and
    // no wait.
    while (!time_reached(now(store) - hit_ts, u->hit_time.value_or(0) - fts(16))) {
        // Breaking off here also leaves the cooldown unspent, but answers false, so the loop goes
        // on with his other actions in this tick.
        if (hero_interrupted(*self)) co_return false;
        co_await next_tick();
    }
        // Spent only now that the blow is certain, yet dated back to the stun, so the cooldown
        // includes the time between stun and blow.
        u->ts = hit_ts;
    if (u->shared_cooldown) {
        // Melee attacks marked as sharing the cooldown get the same stamp, so they wait as if they
        // had just been used.
        for (const Ref<Attack>& m : self->melee->attacks) {
            if (m && m->shared_cooldown) m->ts = hit_ts;
        }
    }
    // The bounds are cut to whole numbers for an integer roll, and an upper bound below the lower
    // one is lifted to it so the range stays valid. The factor comes after the roll and the result
    // is rounded up: a roll of 205 with factor 1.1 gives 225.5, so 226.
    const auto lo = static_cast<std::int64_t>(u->damage_min.value_or(0));
    const auto hi = static_cast<std::int64_t>(u->damage_max.value_or(0));
    EntityPtr d = store.services.db->create_entity("damage");
    // A blow without a type in its data counts as true damage.
    d->damage->damage_type = u->damage_type.value_or(DAMAGE_TRUE);
    d->damage->value =
        std::ceil(self->unit->damage_factor * static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
    d->damage->source_id = self->id;
    d->damage->target_id = target->id;
    queue_damage(store, d);
    mod_on(store, text(u->extra.get("mod_hit_stun")), target, self);

    Vec2 at = pos_of(*self);
    if (u->hit_offset) {
        // The offset is written for a hero who isn't mirrored, so its x changes sign when the
        // first sprite is flipped: (20, 5) becomes (-20, 5).
        const bool flip = self->render && !self->render->sprites.empty() && self->render->sprites[0]->flip_x;
        at += Vec2{flip ? -u->hit_offset->x : u->hit_offset->x, u->hit_offset->y};
    }
    if (EntityPtr aura = make(store, u->hit_aura ? u->hit_aura->view() : "")) {
        aura->pos->x = at.x;
        aura->pos->y = at.y;
        aura->aura->source_id = self->id;
        // The splash deals its share of the blow to the others.
        if (const Value& share = u->extra.get("damage_ptg_to_others"); share.is_number()) {
            aura->aura->damage_min = u->damage_min.value_or(0) * share.number_or(0);
            aura->aura->damage_max = u->damage_max.value_or(0) * share.number_or(0);
        }
        // The held enemy has already taken the full blow; without this entry the splash could
        // strike him as well.
        aura->aura->extra.set("excluded_entities", Value(Table::make({static_cast<double>(target->id)})));
        queue_insert(store, aura);
    }
    if (u->hit_decal) {
        if (EntityPtr decal = make(store, u->hit_decal->view())) {
            // Coordinates are copied here, so the mark stays where the blow fell when he walks on.
            decal->pos->x = self->pos->x;
            decal->pos->y = self->pos->y;
            if (decal->render && self->render) {
                for (std::size_t i = 0; i < decal->render->sprites.size(); ++i) {
                    decal->render->sprites[i]->ts = now(store);
                    // Facing is matched sprite by sprite; decal sprites beyond the hero's own
                    // count keep the facing of their template.
                    if (i < self->render->sprites.size()) decal->render->sprites[i]->flip_x = self->render->sprites[i]->flip_x;
                }
            }
            queue_insert(store, decal);
        }
    }
    hero_skill_xp(store, self, "ultimate");
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// Skill A: armour for the soldiers fighting around him. True when the tick ends.
Task<bool> y_skill_a(Store& store, EntityPtr self, Ref<Attack> a) {
    // Leaves himself out and keeps only soldiers who hold a target, so bystanders neither count
    // towards the minimum nor get the armour.
    const TargetFilter fighting = [&](const EntityPtr& e, Vec2) {
        return e != self && e->soldier && e->soldier->target_id.has_value();
    };
    const std::vector<EntityPtr> soldiers =
        find_soldiers_in_range(store, store.entities, pos_of(*self), a->min_range.value_or(0),
                               a->max_range.value_or(0), a->vis_flags, a->vis_bans, fighting);
    const auto needed = static_cast<std::size_t>(a->extra.get("min_targets").number_or(1));
    // Emptiness is tested by itself because a min_targets of 0 would otherwise let him cry to
    // nobody.
    if (soldiers.empty() || soldiers.size() < needed) {
        // Puts the next try ten frames off, so the area search isn't repeated each tick while
        // nobody fights nearby.
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    const double start = now(store);
    if (!co_await y_hero_cast(store, self, a)) co_return true;
    // Stamped only after a completed cast, but with the time it began. A cast that was broken off
    // leaves the cooldown unspent.
    a->ts = start;
    hero_skill_xp(store, self, "skill_a");
    decal_on(store, self, text(a->extra.get("decal")));
    // These are the soldiers found before the cast; one who joins the fight during it gets
    // nothing.
    for (const EntityPtr& s : soldiers) mod_on(store, a->mod ? a->mod->view() : "", s, self);
    co_await y_hero_cast_end(store, self);
    co_return true;
}

// Puts the modifier on himself, as both target and source. The caller has already checked that he
// holds a foe and stands at his slot.
Task<> y_skill_b(Store& store, EntityPtr self, Ref<Attack> b) {
    const double start = now(store);
    if (!co_await y_hero_cast(store, self, b)) co_return;
    b->ts = start;
    hero_skill_xp(store, self, "skill_b");
    mod_on(store, b->mod ? b->mod->view() : "", self, self);
    co_await y_hero_cast_end(store, self);
}

// Her death (or the revive), the hold and the level-up, in the loop's order;
// true when the tick ends at the hold. A routine of its own: nearly every
// tick has none of them, and their awaits inline would spread the loop's
// code over more lines.
Task<bool> y_fall_hold_level(Store& store, EntityPtr self, HeroFrameState st) {
    if (self->health->dead) {
        Ref<Attack> revive = hero_timed(*self, k_skill_c);
        // A ready skill C takes the place of the ordinary death; with the skill missing or cooling
        // down, the common death routine runs.
        if (revive && hero_attack_ready(store, *revive)) {
            co_await y_revive(store, self, revive);
        } else {
            co_await y_hero_frame_death(store, self, st);
        }
        // Both ways out of the fall come through here, because the earlier aura ended with his
        // death. The new one is sized from his present hp_max.
        make_regen_aura(store, self);
    }
    if (hero_frame_holds(*self)) {
        if (co_await y_hero_frame_hold(store, self)) co_return true;
    }
    // Comes after the hold, so a stunned hero keeps his pending level until he is free.
    if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("level_up"));
    co_return false;
}

// Everything above the loop happens once per run of the routine; inside it, the order of the
// blocks is the order of priority.
Task<> zudova_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_b, k_skill_c, k_ultimate});
    // The dodge chance is read once, before the loop, and only if the unit has a dodge record to
    // hold it.
    if (hero_skill_on(*self, "talent_1") && self->dodge) {
        self->dodge->chance = hero_skill(*self, "talent_1")->get("chance").number_or(0);
    }
    make_regen_aura(store, self);
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead || hero_frame_holds(*self) || hero_frame_levels(*self)) [[unlikely]] {
            // No next_tick is awaited before this `continue`, because a true answer means the hold
            // has already ended the tick.
            if (co_await y_fall_hold_level(store, self, st)) continue;
        }

        // The ultimate needs a held foe and him at the slot, most ticks not so:
        // its readiness is asked after them.
        if (self->soldier->target_id && self->motion->arrived) {
            if (Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate)) [[unlikely]] {
                if (co_await y_ultimate(store, self, u)) {
                    co_await next_tick();
                    continue;
                }
            }
        }
        if (Ref<Attack> a = hero_ready_timed(store, *self, k_skill_a)) [[unlikely]] {
            if (co_await y_skill_a(store, self, a)) {
                co_await next_tick();
                continue;
            }
        }
        StepResult melee;
        // An empty `step` means there is nothing to wait for and the outcome is already in
        // `melee`. Only a real attack costs an awaited coroutine, whose result then replaces it.
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        // While melee is busy or has a target he neither walks back nor rests; this is the one
        // place where skill B is tried, and it also needs a held foe and his arrival at the slot.
        if (melee.busy || melee.status != A_NO_TARGET) {
            Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b);
            if (b && self->soldier->target_id && self->motion->arrived) {
                co_await y_skill_b(store, self, b);
            }
        } else if (!soldier_go_back_step(store, self)) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- modifiers and aura ----

bool armor_mod_insert(const EntityPtr& self, Store& store, bool spikes) {
    const EntityPtr target = modkit::target_of(store, self);
    // A refusal comes before any armour is added, so there is nothing to undo for a target that is
    // gone, dead or barred by its flags.
    if (modkit::gone_or_dead(target) || modkit::vis_filter_fails(store, *self, *target)) return false;
    const double inc = self->extra.get("armor_inc").number_or(0);
    // One amount goes to both kinds of armour: 0.4 raises armour and magic armour by 0.4 each.
    armor_inc(target, inc);
    magic_armor_inc(target, inc);
    if (spikes) spiked_armor_inc(target, self->extra.get("spiked_armor").number_or(0));
    modkit::mod_applied(store, self, target);
    return true;
}

// Subtracts what the same fields say now, so `armor_inc` and `spiked_armor` must not change while
// the modifier lives. Death is not tested, only absence: a fallen unit loses the bonus too and
// can't carry it into its next life.
bool armor_mod_remove(const EntityPtr& self, Store& store, bool spikes) {
    const EntityPtr target = modkit::target_of(store, self);
    if (!target) return true;
    const double inc = self->extra.get("armor_inc").number_or(0);
    armor_dec(target, inc);
    magic_armor_dec(target, inc);
    if (spikes) spiked_armor_dec(target, self->extra.get("spiked_armor").number_or(0));
    return true;
}

// The two hooks of a modifier must pass the same `spikes` flag, or spiked armour would be added
// without being taken off, or the reverse.
bool mod_a_insert(const EntityPtr& self, Store& store, MainScript&) { return armor_mod_insert(self, store, false); }
bool mod_a_remove(const EntityPtr& self, Store& store, MainScript&) { return armor_mod_remove(self, store, false); }
bool mod_b_insert(const EntityPtr& self, Store& store, MainScript&) { return armor_mod_insert(self, store, true); }
bool mod_b_remove(const EntityPtr& self, Store& store, MainScript&) { return armor_mod_remove(self, store, true); }

// A missing duration counts as 0, which ends the modifier at its first test. The update loops
// fetch the target anew for each test, so one that has left the world ends it as well.
bool mod_over(const Store& store, const EntityPtr& self, const EntityPtr& target) {
    return modkit::gone_or_dead(target) || time_reached(now(store) - self->modifier->ts, self->modifier->duration.value_or(0));
}

Task<> mod_a_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr target = modkit::target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    if (EntityPtr fx = make(store, text(self->extra.get("fx")))) {
        // Placed by copied coordinates, so this effect stays where the buff began while the
        // modifier itself follows the soldier.
        fx->pos->x = target->pos->x;
        fx->pos->y = target->pos->y;
        start_sprites(fx, now(store));
        queue_insert(store, fx);
    }
    co_await y_animation_play(store, self, Name("start"), std::nullopt, now(store), 1, 1);
    animation_start(self, Name("idle"), std::nullopt, now(store), true, 1);
    while (!mod_over(store, self, modkit::target_of(store, self))) co_await next_tick();
    // Removal is queued only after the closing animation, so the modifier outlasts its duration by
    // that long.
    co_await y_animation_play(store, self, Name("end"), std::nullopt, now(store), 1, 1);
    queue_remove(store, self);
}

Task<> mod_b_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr target = modkit::target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    co_await y_animation_play(store, self, Name("start"), std::nullopt, now(store), 1, 1);
    animation_start(self, Name("loop"), std::nullopt, now(store), true, 1);
    while (!mod_over(store, self, modkit::target_of(store, self))) co_await next_tick();
    // With a tween the routine's last act is to start it from the present moment, and it queues no
    // removal of its own. Without one the modifier is removed at once.
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = now(store);
    } else {
        queue_remove(store, self);
    }
}

// The amount is fixed when the aura enters: hp_max 200 with `regen_ptg` 0.03 gives 6, and a later
// change of hp_max doesn't touch it. Without a source the aura still enters, with its template's
// amount.
bool regen_aura_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr source = find_entity(store, self->aura->source_id);
    if (self->regen && source && source->health) {
        self->regen->health = source->health->hp_max * self->extra.get("regen_ptg").number_or(0);
    }
    return true;
}

}  // namespace

// The keys must equal the names the templates use, since these strings are the only link between
// the two. The aura gets just an insert hook here; its other hooks are left as they were.
void register_zudova_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_zudova"];
    hero.insert = &zudova_insert;
    hero.update = &zudova_update;
    BehaviourRecord& a = s["mod_zudova_skill_a"];
    a.insert = &mod_a_insert;
    a.update = &mod_a_update;
    a.remove = &mod_a_remove;
    BehaviourRecord& b = s["mod_zudova_skill_b"];
    b.insert = &mod_b_insert;
    b.update = &mod_b_update;
    b.remove = &mod_b_remove;
    s["aura_zudova_talent_2_regeneration"].insert = &regen_aura_insert;
}

// Hands out the same function that the insert hook puts on the hero, so both places compute his
// level the same way.
HeroLevelUpFn zudova_level_up_fn() {
    return &zudova_level_up;
}

}  // namespace zq::game

// The villain's real form, the last boss of stage 18. Handed over by the
// last illusion, it walks on unkillable until both burst illusions are done,
// reveals itself (at the centre of the stage with a purge, as a cinematic),
// then fights with bolts, jails and a soul siphon. Its death is the stage's
// final cinematic: the field is wiped and its souls leave it.

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_18_boss_kit.hpp"
#include "game/stages/stage_18_villain_kit.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using namespace stage_18_foes;

// Drives the boss as one coroutine, `boss_update`, from the hand-over to its death. It applies the
// overrides, walks until the `shared` table counts two finished reveals, awaits `y_reveal`, then
// alternates between walking and casting until the boss is dead and ends in `y_on_death`. While it
// walks, `can_cast` serves as the break test and leaves the picked skill in `Fight::chosen`, which
// the loop takes and casts. The reveal has to come before the fight, because it lifts the
// protection from death, restarts the skill clocks and starts the boss's wave. Numbers and names
// come from the entity's fields, while progress flags such as `_death_started` are kept in its
// `extra`.
constexpr const char* k_boss = "enemy_stage_18_vuduva";

// Starts or stops a wave by name. With no wave database or an empty name nothing happens, so a
// boss without such a field needs no check at the call.
void wave(Store& store, const std::string& name, bool start) {
    WaveDb* waves = wave_db_of(store);
    if (!waves || name.empty()) return;
    const WaveStatus* w = waves->get_wave_status(name);
    if (start) {
        waves->start_manual_wave(name);
    } else if (w && (w->state == WaveState::pending || w->state == WaveState::running)) {
        waves->stop_manual_wave(name);
    }
}

// Returning false drops the damage. The prediction decides: at 100 hit points a hit of 99 is taken
// and one of 100 is refused, so the boss can be worn down but not killed while this is set.
bool boss_on_damage(const EntityPtr& self, Store&, const EntityPtr& damage) {
    if (is_dead(*self)) return false;
    return !damage->damage || predict_damage(*self, *damage->damage) < self->health->hp.value_or(0);
}

void apply_overrides(Store& store, const EntityPtr& self) {
    const Value& o = free_field(*self, "real_overrides");
    Health& h = *self->health;
    // The maximum is set before the current hit points, since the clamp below uses it as its upper
    // limit.
    if (const Value& hp = rec(o, "hp_max"); !hp.is_nil()) h.hp_max = get_difficulty_field_value(store, hp);
    const Value& inherited = self->extra.get("_inherited_hp");
    // Takes over what the last illusion had left, kept between 0 and the new maximum; without an
    // inherited number the boss starts full.
    h.hp = std::clamp(inherited.is_number() ? inherited.number_or(0) : h.hp_max, 0.0, h.hp_max);
    if (const Value& s = rec(o, "speed"); s.is_number() && self->motion) self->motion->max_speed = s.number_or(0);
    const Value& basic = rec(o, "basic_attack");
    if (basic.is_table() && self->melee) {
        // The cooldown is kept both on the melee part and on its single attacks, so both are
        // written.
        if (const Value& c = rec(basic, "cooldown"); c.is_number()) self->melee->cooldown = c.number_or(0);
        for (const Ref<Attack>& a : self->melee->attacks) {
            if (const Value& c = rec(basic, "cooldown"); c.is_number()) a->cooldown = c.number_or(0);
            if (const Value& v = rec(basic, "damage_min"); v.is_number()) a->damage_min = v.number_or(0);
            if (const Value& v = rec(basic, "damage_max"); v.is_number()) a->damage_max = v.number_or(0);
            if (const Value& v = rec(basic, "damage_radius"); v.is_number()) a->damage_radius = v.number_or(0);
        }
    }
    // Pairs the name in the overrides with the boss's own field: `disable_towers` there goes into
    // `disable` here.
    for (const auto& [from, to] : {std::pair{"gem_blast", "gem_blast"}, std::pair{"disable_towers", "disable"}}) {
        const Table* over = rec(o, from).if_table();
        if (!over) continue;
        const Value& own = free_field(*self, to);
        // Merges into a deep copy, so the boss's own record stays as it was. Keys missing from the
        // override survive: own {cooldown 10, radius 200} with an override {cooldown 6} gives
        // {cooldown 6, radius 200}.
        TablePtr merged = own.is_table() ? own.as_table()->deep_copy() : Table::make();
        over->for_each([&](const Key& k, const Value& v) { merged->set(k, v); });
        self->extra.set(to, Value(merged));
    }
}

// The state of one boss's fight. It lives in the frame of `boss_update`, and the break test and
// the casts work on it by reference. The first four times are readings of the stage clock.
struct Fight {
    double gem_ts = 0;
    double disable_ts = 0;
    double siphon_ts = 0;
    // The end of the last cast of any skill; `skill_master_delay` counts from it, on top of the
    // cooldown of the skill itself.
    double last_cast = 0;
    // Negative until the first look, so that one is not held back by the 0.25 s gap.
    double last_check = -1;
    // The skill picked by `can_cast`, empty for none. The loop in `boss_update` empties it before
    // it casts.
    std::string chosen;
};

// Lets the third sprite come and go: hidden when its animation has run out, and shown again after
// a random 1 to 2 s.
void ray_flicker(Store& store, Entity& self, const EntityPtr& e) {
    if (!self.render || self.render->sprites.size() < 3) return;
    Sprite& ray = *self.render->sprites[2];
    // The animation call counts sprites from 1, so its 3 is the same sprite as index 2 above.
    if (!ray.hidden && animation_finished(store, e, 3)) {
        ray.hidden = true;
        self.extra.set("_ray_next_ts", store.tick_ts + frandom(store, 1, 2));
    } else if (ray.hidden && time_reached(store.tick_ts, fnum(self, "_ray_next_ts"))) {
        ray.hidden = false;
        // Clock and run count are both reset; otherwise the animation would still count as
        // finished and the ray would vanish again at once.
        ray.ts = store.tick_ts;
        ray.runs = 0;
    }
}

// The break test of the walk, where true ends the walk so that the main loop can act. It also
// carries the work to be done on each step of the walk: the aura's fade, the flicker of the ray
// and the melee cycle.
bool can_cast(Store& store, const EntityPtr& self, Fight& f) {
    aura_fade_in_step(store, *self);
    // During a cinematic, or with a skill already picked, the walk has to end at once; the main
    // loop then idles or casts.
    if (free_field(*self, "cinematic").truthy() || !f.chosen.empty()) return true;
    ray_flicker(store, *self, self);
    melee_cycle(store, *self);
    // The target searches below run at most every 0.25 s, though this is asked far more often.
    if (f.last_check >= 0 && !time_reached(store.tick_ts - f.last_check, 0.25)) return false;
    f.last_check = store.tick_ts;
    if (!time_reached(store.tick_ts - f.last_cast, fnum(*self, "skill_master_delay"))) return false;
    const Value& gb = free_field(*self, "gem_blast");
    // A skill is picked when its cooldown is over and it has a target now. Without a target the
    // clock is left alone, so it is ready as soon as one appears. The order of the three checks
    // sets the priority: gem blast, then jails, then siphon.
    if (time_reached(store.tick_ts - f.gem_ts, rnum(gb, "cooldown")) &&
        !ring_in_front(store, *self, gb, u32(*self, "gem_blast_vis_flags"), u32(*self, "gem_blast_vis_bans")).empty()) {
        f.chosen = "gem_blast";
        return true;
    }
    const Value& dis = free_field(*self, "disable");
    if (!free_field(*self, "disable_towers_off").truthy() && time_reached(store.tick_ts - f.disable_ts, rnum(dis, "cooldown")) &&
        !jailable_towers(store, where(*self), rnum(dis, "radius")).empty()) {
        f.chosen = "disable";
        return true;
    }
    const Value& si = free_field(*self, "siphon");
    if (time_reached(store.tick_ts - f.siphon_ts, rnum(si, "cooldown")) &&
        !find_soldiers_in_range(store, store.entities, where(*self), rnum(si, "min_radius"), rnum(si, "radius"),
                                u32(*self, "siphon_vis_flags"), u32(*self, "siphon_vis_bans"))
             .empty()) {
        f.chosen = "siphon";
        return true;
    }
    return false;
}

Vec2 catch_point(const Entity& self, std::string_view key) {
    Vec2 off = point_of(free_field(self, key)).value_or(self.unit ? self.unit->hit_offset : Vec2{});
    // The offset is meant for the unflipped sprite, so x is mirrored when the boss faces the other
    // way: (10, 40) becomes (-10, 40).
    if (flipped(self)) off.x = -off.x;
    return where(self) + off;
}

// Reads a text from a list field, counting from 1. A field that is no list, a short list or an
// entry that is no text gives an empty string.
std::string nth(const Entity& e, std::string_view key, std::size_t i) {
    const Table* t = free_field(e, key).if_table();
    return t && t->length() >= i ? std::string(t->at(i).string_or("")) : std::string();
}

// Looks the entity up by id, as a kept pointer would still be valid after the entity has left the
// store. It is asked again after each wait on a soldier.
bool gone(const Store& store, EntityId id) {
    const EntityPtr e = find_entity(store, id);
    return !e || e->pending_removal || is_dead(*e);
}

// Runs in three parts of animation: the opening, a loop in which the souls are drawn one soldier
// after another, and the close after the heal. A wait that returns true means the boss was
// interrupted, and the cast ends there.
Task<> y_cast_siphon(Store& store, EntityPtr self, Fight& f) {
    // Set before the search, so a cast that finds nobody or is interrupted has used up its
    // cooldown too.
    f.siphon_ts = store.tick_ts;
    const Value& si = free_field(*self, "siphon");
    std::vector<EntityPtr> found =
        find_soldiers_in_range(store, store.entities, where(*self), rnum(si, "min_radius"), rnum(si, "radius"),
                               u32(*self, "siphon_vis_flags"), u32(*self, "siphon_vis_bans"));
    if (found.empty()) co_return;
    found = shuffled(store, found);
    // Shuffled first and then cut to `count`, so the victims are a random pick from those in
    // range. With 2 soldiers near and a count of 4, n is 2.
    const std::size_t n = std::min(found.size(), static_cast<std::size_t>(rnum(si, "count", 1)));
    queue_sound(store, name_of(free_field(*self, "siphon_sound")));
    place_fx(store, ftext(*self, "siphon_cast_decal"), where(*self));
    animation_start(self, Name(nth(*self, "siphon_animations", 1)), std::nullopt, store.tick_ts, false, 1, true);
    co_await y_aura_fade_out(store, self);
    if (co_await y_enemy_wait(store, self,
                              std::max(0.0, fnum(*self, "siphon_shoot_time") - fnum(*self, "aura_fade_time"))))
        co_return;
    animation_start(self, Name(nth(*self, "siphon_animations", 2)), std::nullopt, store.tick_ts, true, 1, true);
    std::vector<EntityPtr> souls;
    for (std::size_t i = 0; i < n; ++i) {
        const EntityPtr s = found[i];
        if (gone(store, s->id)) continue;
        const Vec2 to = catch_point(*self, "siphon_catch_offset");
        EntityPtr d = store.services.db ? store.services.db->create_entity("damage") : EntityPtr();
        if (!d || !d->damage) co_return;
        d->damage->damage_type = DAMAGE_TRUE;
        // Rolled once and kept in the damage record, so the prediction below and the hit that
        // follows use the same number.
        d->damage->value = std::ceil(frandom(store, rnum(si, "damage_min"), rnum(si, "damage_max")));
        d->damage->target_id = s->id;
        d->damage->source_id = self->id;
        // Settled before the flash: the roll would take all the hit points of a soldier that is no
        // hero. Such a soldier disintegrates instead of dying in the usual way.
        const bool doomed = !s->hero && s->unit && predict_damage(*s, *d->damage) >= s->health->hp.value_or(0);
        const double raise = s->unit ? s->unit->hit_offset.y : 0;
        place_fx(store, ftext(*self, "siphon_flash_fx"), where(*s) + Vec2{0, raise},
                 angle(to - (where(*s) + Vec2{0, raise})));
        if (co_await y_enemy_wait(store, self, fnum(*self, "siphon_flash_soul_time"))) co_return;
        if (gone(store, s->id)) continue;
        // The position is read again, since the soldier may have walked on during the flash.
        const Vec2 from = where(*s) + Vec2{0, raise};
        EntityPtr soul = make_at(store, ftext(*self, "siphon_bullet_t"), from);
        if (soul && soul->bullet) {
            soul->bullet->from = from;
            soul->bullet->to = to;
            soul->bullet->source_id = self->id;
            // Distance over time, so a soul takes `soul_time` from wherever it starts: 200 units
            // in 0.5 s make a speed of 400. The 0.01 avoids a division by zero, and the minimum of
            // 1 keeps a soul moving that starts at its goal.
            const double speed = std::max(1.0, length(to - from) / std::max(0.01, rnum(si, "soul_time", 1)));
            soul->bullet->min_speed = speed;
            soul->bullet->max_speed = speed;
            queue_insert(store, soul);
            souls.push_back(soul);
        }
        if (doomed) {
            if (co_await y_enemy_wait(store, self, fnum(*self, "siphon_soul_disintegrate_time"))) co_return;
            if (gone(store, s->id)) continue;
            // The body is to disappear, so the damage type, the hidden unit and the missing blood
            // pool are set before the damage is queued.
            d->damage->damage_type = DAMAGE_TRUE | DAMAGE_EAT;
            s->unit->hide_during_death = true;
            s->unit->show_blood_pool = false;
            place_fx(store, ftext(*self, "siphon_disintegrate_fx"), where(*s));
            if (co_await y_enemy_wait(store, self, fnum(*self, "siphon_disintegrate_kill_time"))) co_return;
            if (gone(store, s->id)) continue;
        }
        // Queued last, after the waits, so a soldier who left in the meantime takes no damage.
        queue_damage(store, d);
        // The pause lies between two soldiers; after the last one there is none.
        if (i + 1 < n && rnum(si, "stagger") > 0)
            if (co_await y_enemy_wait(store, self, rnum(si, "stagger"))) co_return;
    }
    // Waits for the last soul to arrive, with three frames to spare. The result is ignored on
    // purpose: even after an interruption the souls below still have to be removed.
    co_await y_enemy_wait(store, self, rnum(si, "soul_time") + fts(3));
    for (const EntityPtr& soul : souls) {
        // A soul that has already left, or is about to, gets no arrival effect and is not removed
        // twice.
        if (!store.entities.count(soul->id) || soul->pending_removal) continue;
        place_fx(store, ftext(*self, "siphon_arrive_fx"), where(*soul));
        place_fx(store, ftext(*soul, "arrive_pump_fx"), where(*self));
        queue_remove(store, soul);
    }
    if (is_dead(*self)) co_return;
    place_fx(store, ftext(*self, "siphon_heal_fx"), where(*self));
    // Heals for the number of soldiers picked at the start, never above the maximum: 3 soldiers at
    // 50 each give 150.
    self->health->hp = std::min(self->health->hp_max,
                                self->health->hp.value_or(0) + static_cast<double>(n) * rnum(si, "heal_per_soul"));
    const double runs = self->render->sprites.front()->runs;
    // Lets the current round of the loop animation play out before the closing one starts, so the
    // picture does not jump. The run count changes when a round is over.
    while (self->render->sprites.front()->runs == runs) {
        if (is_dead(*self)) co_return;
        co_await next_tick();
    }
    animation_start(self, Name(nth(*self, "siphon_animations", 3)), std::nullopt, store.tick_ts, false, 1, true);
    // Just starts the fade; `can_cast` carries it on step by step once the boss walks again.
    aura_fade_in_start(store, *self);
    f.last_cast = store.tick_ts;
}

void loop_idle(Store& store, const EntityPtr& self) {
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1, true);
}

void pan(Store& store, double time, Vec2 at, double zoom) {
    TablePtr p = Table::make_record({{"x", at.x}, {"y", at.y}});
    emit_signal(store, "pan-zoom-camera", time, Value(p), zoom);
}

// Plays the reveal in order: the move to the centre if the data asks for it, the taunt, the purge,
// and a loop in which souls fly in and heal. The bans, the damage flag and the GUI changed at the
// start are all set back at the end.
Task<> y_reveal(Store& store, EntityPtr self, Fight& f) {
    release_blockers(store, *self);
    const std::uint32_t bans = self->vis ? self->vis->bans : 0;
    // With all bans set nothing can pick the boss as a target. The old bans are kept in the
    // coroutine and put back once the reveal is over.
    if (self->vis) set_bans(*self->vis, F_ALL);
    self->health->ignore_damage = true;
    const Value& r = free_field(*self, "reveal");
    const bool centre = free_field(*self, "center_reveal").truthy();
    if (centre) {
        emit_signal(store, "hide-gui");
        emit_signal(store, "start-cinematic");
        // Set for the length of the cinematic and cleared when the GUI comes back.
        store.ephemeral->set("disable_live_costs", true);
        const Value& cam = free_field(*self, "death_teleport_cam");
        const Vec2 to = point_of(free_field(*self, "center_reveal_pos")).value_or(where(*self));
        // The camera and the vanishing run side by side, and each is waited for from its own
        // start. With a pan of 1.5 s and a show time of 0.8 s the boss is moved at 0.8 s and
        // reappears from 1.5 s on, not from 2.3 s.
        const double cam_ts = store.tick_ts;
        if (cam.is_table()) pan(store, rnum(cam, "time"), to, rnum(cam, "zoom", 1));
        loop_idle(store, self);
        if (self->health_bar) self->health_bar->hidden = true;
        const double show = fnum(*self, "center_reveal_show_time");
        const double sound_ts = store.tick_ts;
        queue_sound(store, name_of(free_field(*self, "center_reveal_sound")));
        place_fx(store, ftext(*self, "center_reveal_fx"), where(*self));
        co_await y_aura_fade_out(store, self);
        while (!time_reached(store.tick_ts - sound_ts, show)) co_await next_tick();
        // Hidden before the jump and shown again after the second effect, so the boss is not seen
        // sliding or popping across the stage.
        sprites_hide(self);
        stage_08_kit::put_at(*self, to);
        if (cam.is_table())
            while (!time_reached(store.tick_ts - cam_ts, rnum(cam, "time"))) co_await next_tick();
        queue_sound(store, name_of(free_field(*self, "center_reveal_sound")));
        place_fx(store, ftext(*self, "center_reveal_fx"), to);
        co_await y_wait(store, show);
        sprites_show(self);
    }
    loop_idle(store, self);
    co_await y_wait(store, rnum(r, "taunt_pre_delay"));
    const Vec2 balloon = where(*self) + point_of(free_field(*self, "reveal_taunt_balloon_offset")).value_or(Vec2{});
    emit_signal(store, "show-balloon_tutorial-pos", ftext(*self, "reveal_taunt_balloon"), false,
                Value(Table::make_record({{"x", balloon.x}, {"y", balloon.y}})));
    if (const std::string t = ftext(*self, "reveal_taunt_animation"); !t.empty())
        co_await y_animation_play(store, self, Name(t), std::nullopt, store.tick_ts, 1, 1);
    loop_idle(store, self);
    co_await y_wait(store, rnum(r, "taunt_post_delay"));
    queue_sound(store, name_of(free_field(*self, "reveal_in_sound")));
    co_await y_animation_play(store, self, Name(nth(*self, "reveal_animations", 1)), std::nullopt, store.tick_ts, 1, 1);
    animation_start(self, Name(nth(*self, "reveal_animations", 2)), std::nullopt, store.tick_ts, true, 1, true);
    // The souls and the wait below are timed from here, the start of the loop animation.
    const double loop_start = store.tick_ts;
    if (centre) {
        place_fx(store, ftext(*self, "center_reveal_shockwave_fx"), where(*self));
        kill_all_enemies(store, false, false);
        // Damage and modifiers are queued, so the entity map does not change while it is being
        // walked.
        for (const auto& [id, e] : store.entities) {
            if (!e->soldier || !e->health || is_dead(*e) || e->pending_removal || !e->vis) continue;
            // Soldiers that carry the enemy flag or are banned from instant kills are spared by
            // the purge.
            if ((e->vis->flags & F_ENEMY) || (e->vis->bans & F_INSTAKILL)) continue;
            // Heroes take a rolled amount of damage and a stun instead of being killed outright.
            if (e->hero) {
                hurt(store, self->id, e->id,
                     std::ceil(frandom(store, rnum(r, "hero_damage_min"), rnum(r, "hero_damage_max"))), DAMAGE_TRUE);
                put_mod(store, ftext(*self, "reveal_hero_stun_mod"), self->id, e->id);
            } else {
                // The value is 0 because the damage type does the killing.
                hurt(store, self->id, e->id, 0, DAMAGE_INSTAKILL);
            }
        }
    }
    place_fx(store, ftext(*self, "reveal_cast_decal"), where(*self));
    // A listener that throws must not end the coroutine here, where the boss still ignores damage
    // and is banned as a target; the error is logged and the reveal goes on.
    try {
        emit_signal(store, "boss_fight_start_tweened", static_cast<double>(self->id), 0.3);
    } catch (const std::exception& ex) {
        game_log(store).error(
            "enemy_stage_18_vuduva: boss_fight_start_tweened fallo (widget destruido tras restart?): %s", ex.what());
    }
    const Vec2 catch_at = catch_point(*self, "reveal_catch_offset");
    const double loop_time = rnum(r, "loop_time");
    const double soul_time = rnum(r, "soul_time");
    const int count = std::max(1, static_cast<int>(rnum(r, "soul_count", 1)));
    // Spreads the launches so that the last soul arrives as the loop ends: with a loop of 3 s, a
    // flight of 1 s and 5 souls they start 0.5 s apart, the last at 2 s. A single soul divides by
    // 1 and uses no gap.
    const double stagger = (loop_time - soul_time) / std::max(1, count - 1);
    const bool full = free_field(*self, "reveal_full_heal").truthy();
    // Each soul brings an equal share of what is missing: 4000 missing points over 5 souls are 800
    // each.
    const double heal = full ? (self->health->hp_max - self->health->hp.value_or(0)) / count : 0;
    for (int i = 0; i < count; ++i) {
        const Vec2 from = soul_point(store, where(*self), r);
        send_soul(store, self, ftext(*self, "reveal_bullet_t"), from, catch_at, soul_time, heal);
        if (i + 1 < count) co_await y_wait(store, stagger);
    }
    while (!time_reached(store.tick_ts - loop_start, loop_time)) co_await next_tick();
    // Set outright at the end, so that rounding of the shares or a soul still in flight cannot
    // leave the boss short of full.
    if (full) self->health->hp = self->health->hp_max;
    co_await y_animation_play(store, self, Name(nth(*self, "reveal_animations", 3)), std::nullopt, store.tick_ts, 1, 1);
    if (centre) {
        emit_signal(store, "show-gui");
        emit_signal(store, "end-cinematic");
        store.ephemeral->set("disable_live_costs", Value());
        aura_fade_in_start(store, *self);
    }
    // Tells `y_on_death` that the wave was started and has to be stopped.
    self->extra.set("_wave_real_started", true);
    wave(store, ftext(*self, "wave_real"), true);
    if (self->vis) set_bans(*self->vis, bans);
    self->health->ignore_damage = false;
    // From here on a lethal hit counts, since the handler that refused it is gone.
    self->health->on_damage = nullptr;
    // Both clocks restart now, so neither skill is ready the moment the fight begins; the siphon's
    // clock follows at the end.
    f.gem_ts = f.disable_ts = store.tick_ts;
    if (free_field(*self, "melee_engage").is_table()) close_melee_window(store, *self);
    self->extra.set("_ray_next_ts", store.tick_ts + frandom(store, 1, 2));
    if (centre && self->nav_path && store.services.path_db) {
        const int path = static_cast<int>(fnum(*self, "center_reveal_path", 1));
        NearestQuery q;
        // The search is limited to the one path named in the data, as another road may run closer
        // to the centre.
        q.paths = std::vector<int>{path};
        const std::vector<NearestNode> near = store.services.path_db->nearest_nodes(where(*self).x, where(*self).y, q);
        if (near.empty()) {
            game_log(store).error("enemy_stage_18_vuduva: sin nodos del path %s cerca del centro, sigue con el heredado",
                                  path);
        } else {
            // The boss was moved by hand, so its place on the road has to follow; otherwise it
            // would walk on towards its old path.
            self->nav_path->pi = near.front().pi;
            self->nav_path->spi = near.front().spi;
            self->nav_path->ni = near.front().ni;
        }
    }
    f.siphon_ts = store.tick_ts;
}

Task<> y_on_death(Store& store, EntityPtr self) {
    self->extra.set("_death_started", true);
    // A boss killed before its reveal has ended has started no wave, so there is none to stop.
    if (free_field(*self, "_wave_real_started").truthy()) wave(store, ftext(*self, "wave_real"), false);
    try {
        emit_signal(store, "boss_fight_end");
    } catch (const std::exception&) {  // a failing listener is no reason to stop the end
    }
    // Set before the wipe below, so that it already holds for the enemies killed there.
    store.kill_tunnel_releases = true;
    kill_all_enemies(store, true, false);
    shake(store, 1, 2, 3);
    emit_signal(store, "boss-killed", static_cast<double>(self->id));
    // There is no matching show-gui further down: the GUI stays hidden into the victory.
    emit_signal(store, "hide-gui");
    store.ephemeral->set("stage_18_final_cinematic", true);
    emit_signal(store, "start-cinematic");
    const Value& cam_in = free_field(*self, "death_cam_in");
    if (cam_in.is_table()) pan(store, rnum(cam_in, "time"), where(*self), rnum(cam_in, "zoom", 1));
    loop_idle(store, self);
    co_await y_aura_fade_out(store, self);
    // The fade of the aura has used part of the pan's time, so only the rest is waited for, or
    // nothing if the fade took longer.
    if (cam_in.is_table()) co_await y_wait(store, std::max(0.0, rnum(cam_in, "time") - fnum(*self, "aura_fade_time")));
    queue_sound(store, name_of(free_field(*self, "death_sound")));
    co_await y_animation_play(store, self, Name(nth(*self, "death_animations", 1)), std::nullopt, store.tick_ts, 1, 1);
    animation_start(self, Name(nth(*self, "death_animations", 2)), std::nullopt, store.tick_ts, true, 1, true);
    const double loop_ts = store.tick_ts;
    self->extra.set("_death_loop_ts", loop_ts);
    const Vec2 soul_from = where(*self) + point_of(free_field(*self, "death_loop_soul_offset")).value_or(Vec2{});
    place_fx(store, ftext(*self, "death_loop_shockwave_fx"), soul_from);
    const Value& cam_out = free_field(*self, "death_cam_out");
    if (cam_out.is_table())
        pan(store, rnum(cam_out, "time"), point_of(rec(cam_out, "pos")).value_or(where(*self)),
            rnum(cam_out, "zoom", 1));
    shake(store, free_field(*self, "death_loop_shake"));
    const double loop_time = fnum(*self, "death_loop_time");
    const Table* delays = free_field(*self, "death_loop_soul_delay").if_table();
    // The field holds two delays between souls, for the start and the end of the ramp. Without the
    // first it is 0.2 s, and without the second the delay stays constant.
    const double first = delays && delays->length() >= 1 ? delays->at(1).number_or(0.2) : 0.2;
    const double last = delays && delays->length() >= 2 ? delays->at(2).number_or(first) : first;
    // The ramp ends before the loop does, and the rest runs at the last delay. With a loop of 5 s
    // and a tail of 0.2 the ramp takes 4 s; from 0.2 s to 0.04 s, the delay at 2 s is 0.12 s.
    const double ramp = loop_time * (1 - fnum(*self, "death_loop_soul_delay_tail_ptg"));
    double delay = first;
    double last_soul = loop_ts;
    bool end_shaken = false;
    const VisibleCoords& vc = store.visible_coords;
    // An empty visible area gives no range for x; the souls then rise straight up from the boss.
    const bool has_area = vc.right > vc.left;
    while (!time_reached(store.tick_ts - loop_ts, loop_time)) {
        const double t = store.tick_ts - loop_ts;
        // Fires once, a set lead before the loop ends, so that the shake runs into the last
        // animation.
        if (!end_shaken && t >= loop_time - fnum(*self, "death_end_shake_lead")) {
            end_shaken = true;
            shake(store, free_field(*self, "death_end_shake"));
        }
        if (time_reached(store.tick_ts - last_soul, delay)) {
            last_soul = store.tick_ts;
            const double k = ramp > 0 ? std::min(1.0, t / ramp) : 1.0;
            delay = first + (last - first) * k;
            const double x = has_area ? frandom(store, vc.left, vc.right) : soul_from.x;
            // 100 beyond the top edge, so the souls are out of sight when they arrive.
            const double y = (has_area ? vc.top : REF_H) + 100;
            send_soul(store, self, ftext(*self, "death_loop_soul_t"), soul_from, Vec2{x, y},
                      fnum(*self, "death_loop_soul_time", 1));
        }
        co_await next_tick();
    }
    // The flash over the whole screen is left out where the feature flag asks for the censored
    // form.
    const bool censored = store.services.features && store.services.features->get("censored_cn").truthy();
    if (!censored) place_fx(store, ftext(*self, "death_end_flash_fx"), Vec2{REF_W / 2, REF_H / 2});
    co_await y_animation_play(store, self, Name(nth(*self, "death_animations", 3)), std::nullopt, store.tick_ts, 1, 1);
    // A second wipe for enemies that came in while the loop was playing.
    kill_all_enemies(store, true, false);
    emit_signal(store, "end-cinematic");
    store.ephemeral->set("stage_18_final_cinematic", Value());
    // Set before the common death takes over, because the boss may leave the store during it.
    self->extra.set("_death_finished", true);
    if (self->unit) self->unit->death_animation = Name("");
    co_await y_enemy_death(store, self);
}

Task<> boss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Runs first, as the walk, the hit points and the skill records used below all depend on it.
    apply_overrides(store, self);
    notice(store, k_boss);
    wave(store, ftext(*self, "wave_illusions"), false);
    // The stage's boss cinematic starts the fight's music; without it the
    // boss does, in place of whatever music plays.
    const bool story = store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_NO_HEROES ||
                       store.level_mode == GAME_MODE_ZQ1;
    if (!story || s35_cutscenes_skipped(store)) {
        for (const char* m : {"MusicBattlePrep_18", "MusicBattle_2_18", "MusicBossPreFight_18"})
            stop_sound(store, Name(m));
        queue_sound(store, Name("MusicBossFight_18"));
    }
    // Protects the boss from death until `y_reveal` removes it again.
    self->health->on_damage = &boss_on_damage;
    Fight f;
    const Value& shared = self->extra.get("shared");
    auto may_reveal = [&shared]() {
        // Without a `shared` table there are no illusions to wait for, so the reveal comes at
        // once; otherwise both burst illusions must have finished.
        return !shared.is_table() || shared.as_table()->get("reveals_done").number_or(0) >= 2;
    };
    // Ends the walk in the middle when the second illusion is done, so the reveal does not wait
    // for the end of the road or of a melee.
    const EnemyBreakFn walk_break = [&](Store&, const EntityPtr&) { return may_reveal(); };
    while (!may_reveal()) {
        if (is_dead(*self)) break;
        if (enemy_interrupted(*self)) {
            co_await y_enemy_stun(store, self);
            co_await next_tick();
            continue;
        }
        if (co_await y_enemy_mixed_walk_melee_ranged(store, self, false, walk_break, walk_break)) co_await next_tick();
    }
    if (!is_dead(*self)) co_await y_reveal(store, self, f);
    // Holds `f` by reference, which is sound because the fight state lives in this coroutine for
    // as long as the loop runs.
    const EnemyBreakFn brk = [&f](Store& s, const EntityPtr& e) { return can_cast(s, e, f); };
    while (!is_dead(*self)) {
        // `can_cast` breaks the walk during a cinematic, so the boss waits here one tick at a time
        // until the flag is cleared.
        if (free_field(*self, "cinematic").truthy()) {
            co_await next_tick();
            continue;
        }
        if (!f.chosen.empty()) {
            // Copied and cleared before the cast; a name left behind would break the next walk at
            // once and repeat the skill.
            const std::string skill = f.chosen;
            f.chosen.clear();
            if (skill == "gem_blast") {
                co_await y_cast_gem_blast(store, self, f.gem_ts, f.last_cast);
            } else if (skill == "disable") {
                co_await y_cast_disable(store, self, f.disable_ts, f.last_cast);
            } else {
                co_await y_cast_siphon(store, self, f);
            }
            continue;
        }
        if (enemy_interrupted(*self)) {
            co_await y_enemy_stun(store, self);
            co_await next_tick();
            continue;
        }
        if (co_await y_enemy_mixed_walk_melee_ranged(store, self, false, brk, brk)) co_await next_tick();
    }
    // Reached whenever the boss is dead, even if that happened before or during the reveal, so the
    // final cinematic plays in those cases too.
    co_await y_on_death(store, self);
}

}  // namespace

void register_stage_18_final_boss_behaviours(EntityDb& db) {
    // Binds just the update. The damage handler is not registered here, as `boss_update` sets it
    // and `y_reveal` takes it away during play.
    db.scripts()[k_boss].update = &boss_update;
}

}  // namespace zq::game

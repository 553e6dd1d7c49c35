// The villain's three illusions of the final fight. They walk their roads as
// enemies, fire bolts at soldiers in front of them and jail towers near
// them. The first two to take a lethal hit burst, taking what stands around
// with them; the third then turns into the real villain where it stands.

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/death_spawns.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_18_boss_kit.hpp"
#include "game/stages/stage_18_villain_kit.hpp"

namespace zq::game {

namespace stage_18_foes {

// Returns the counter table kept under "shared", creating one with both counts at zero when the
// entity has none. It hands out the table itself, not a copy, so entities given the same table see
// each other's counts; one that had to create its own counts alone until that table is passed on.
TablePtr shared_of(const EntityPtr& self) {
    const Value& v = self->extra.get("shared");
    if (v.is_table()) return v.as_table();
    TablePtr t = Table::make_record({{"illusions_killed", 0}, {"reveals_done", 0}});
    self->extra.set("shared", Value(t));
    return t;
}

// Multiplying by the facing sign makes one test serve both directions. Flipped at x 100 with the
// other at x 80, dx is -20, times -1 gives 20, so it is in front. Equal x also counts as in front.
bool in_front(const Entity& self, const Entity& other) {
    const double dx = where(other).x - where(self).x;
    return dx * (flipped(self) ? -1 : 1) >= 0;
}

// Narrows the search between min_radius and radius to the facing side, keeping the order the
// search returned. can_cast uses it to see whether a bolt is worthwhile, and y_cast_gem_blast uses
// it again to pick targets.
std::vector<EntityPtr> ring_in_front(const Store& store, const Entity& self, const Value& record,
                                     std::uint32_t flags, std::uint32_t bans) {
    std::vector<EntityPtr> out;
    for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, where(self), rnum(record, "min_radius"),
                                                     rnum(record, "radius"), flags, bans))
        if (in_front(self, *s)) out.push_back(s);
    return out;
}

void release_blockers(Store& store, Entity& self) {
    if (!self.enemy) return;
    // The ids are copied so that the walk stays valid even if unblock_target edits the live list.
    // Ids that no longer resolve are skipped, and the clear below drops them too.
    std::vector<EntityId> ids = self.enemy->blockers;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        if (const EntityPtr s = find_entity(store, *it)) unblock_target(store, *s);
    self.enemy->blockers.clear();
}

// Changes one ban bit and leaves the others alone. With F_BLOCK, on means soldiers may not block
// the illusion; entities without vis are left as they are.
void set_ban(Entity& self, std::uint32_t flag, bool on) {
    if (!self.vis) return;
    if (on) {
        set_bans(*self.vis, self.vis->bans | flag);
    } else {
        set_bans(*self.vis, self.vis->bans & ~flag);
    }
}

// The aura is the second sprite. Fades start from its current alpha, so one that begins halfway
// through another does not jump; 255 stands in when there is no such sprite.
double aura_start_alpha(const Entity& e) {
    return e.render && e.render->sprites.size() > 1 ? e.render->sprites[1]->alpha : 255;
}

Task<> y_aura_fade_out(Store& store, EntityPtr self) {
    const double time = fnum(*self, "aura_fade_time");
    if (!self->render || self->render->sprites.size() < 2 || time <= 0) co_return;
    // Cancels a running fade-in, which would otherwise resume from its old timestamp after this
    // fade and overwrite the alpha.
    self->extra.set("_aura_fade_in_ts", Value());
    const double from = aura_start_alpha(*self);
    const double start = store.tick_ts;
    while (!time_reached(store.tick_ts - start, time)) {
        // Linear fall from the starting alpha: from 128 over 0.5 seconds, 0.25 seconds in gives
        // 64.
        aura_alpha(*self, from * (1 - (store.tick_ts - start) / time));
        co_await next_tick();
    }
    // The loop ends once the time is reached, so its last value can be slightly above zero; this
    // sets it exactly.
    aura_alpha(*self, 0);
}

// Only stamps the start time, so the caller need not wait. The fade itself is advanced by
// aura_fade_in_step, which can_cast calls while the illusion walks.
void aura_fade_in_start(Store& store, Entity& self) {
    if (!self.render || self.render->sprites.size() < 2 || fnum(self, "aura_fade_time") <= 0) return;
    self.extra.set("_aura_fade_in_ts", store.tick_ts);
}

void aura_fade_in_step(Store& store, Entity& self) {
    const Value& ts = self.extra.get("_aura_fade_in_ts");
    if (!ts.is_number()) return;
    const double time = fnum(self, "aura_fade_time");
    // The share of the fade that has passed, taken from the clock and not from a count of calls,
    // so calling it twice in one tick does no harm. A zero fade time counts as finished.
    const double k = time > 0 ? (store.tick_ts - ts.number_or(0)) / time : 1;
    if (k >= 1) {
        aura_alpha(self, 255);
        self.extra.set("_aura_fade_in_ts", Value());
    } else {
        aura_alpha(self, 255 * k);
    }
}

// Alternates between a window in which soldiers may block the illusion and a pause in which they
// may not. The cooldown runs from the last closing and the duration from the opening: closed at 0
// with cooldown 6 and duration 3, it opens at 6, closes at 9 and opens again at 15. Without a
// melee_engage table nothing changes.
void melee_cycle(Store& store, Entity& self) {
    const Value& me = free_field(self, "melee_engage");
    if (!me.is_table()) return;
    const bool open = free_field(self, "_melee_window").truthy();
    if (!open && time_reached(store.tick_ts - fnum(self, "_melee_engage_ts"), rnum(me, "cooldown"))) {
        self.extra.set("_melee_window", true);
        self.extra.set("_melee_window_ts", store.tick_ts);
        set_ban(self, F_BLOCK, false);
    } else if (open && time_reached(store.tick_ts - fnum(self, "_melee_window_ts"), rnum(me, "duration"))) {
        self.extra.set("_melee_window", false);
        self.extra.set("_melee_engage_ts", store.tick_ts);
        set_ban(self, F_BLOCK, true);
        // The ban alone stops new blocks; soldiers already holding the illusion have to be let go
        // as well.
        release_blockers(store, self);
    }
}

// Puts the cycle in its closed state as of now, so a full cooldown passes before the first window.
// Unlike the closing in melee_cycle, it does not release blockers.
void close_melee_window(Store& store, Entity& self) {
    if (!free_field(self, "melee_engage").is_table()) return;
    self.extra.set("_melee_window", false);
    self.extra.set("_melee_engage_ts", store.tick_ts);
    set_ban(self, F_BLOCK, true);
}

// Shared opening of both casts: sound, animation, aura fade, then the rest of the wait. True means
// the cast may go on; false means the wait was broken or a reveal has begun, and the caller must
// not release its effect.
Task<bool> y_cast_windup(Store& store, EntityPtr self, std::string_view sound_key, std::string_view anim_key,
                         std::optional<double> time) {
    queue_sound(store, name_of(free_field(*self, sound_key)));
    const std::string anim = ftext(*self, anim_key);
    if (!anim.empty()) animation_start(self, Name(anim), std::nullopt, store.tick_ts, false, 1, true);
    co_await y_aura_fade_out(store, self);
    // The fade is part of the windup, not added to it: a time of 0.5 with a fade of 0.2 leaves 0.3
    // to wait. A fade longer than the windup leaves zero, not a negative wait.
    const double rest =
        std::max(0.0, time.value_or(fnum(*self, "cast_time")) - fnum(*self, "aura_fade_time"));
    const bool broken = co_await y_enemy_wait(store, self, rest);
    co_return !broken && !free_field(*self, "_revealing").truthy();
}

EntityPtr fire_bolt(Store& store, const EntityPtr& self, Vec2 to, EntityPtr target, const Value& gem_blast) {
    Vec2 off = point_of(free_field(*self, "gem_blast_muzzle_offset")).value_or(Vec2{});
    // The muzzle offset is written for the unflipped sprite, so x is mirrored when the illusion
    // faces the other way.
    if (flipped(*self)) off.x = -off.x;
    const Vec2 muzzle = where(*self) + off;
    EntityPtr bolt = make_at(store, ftext(*self, "gem_blast_bullet_t"), muzzle);
    if (!bolt || !bolt->bullet) return {};
    bolt->bullet->from = muzzle;
    bolt->bullet->to = to;
    if (target) bolt->bullet->target_id = target->id;
    bolt->bullet->source_id = self->id;
    // An aimed bolt takes its damage from the gem_blast record where that holds numbers. A bolt
    // without a target keeps the template's damage and is marked to live on with no one to follow.
    if (target) {
        if (const Value& d = rec(gem_blast, "damage_min"); d.is_number()) bolt->bullet->damage_min = d;
        if (const Value& d = rec(gem_blast, "damage_max"); d.is_number()) bolt->bullet->damage_max = d;
    } else {
        bolt->extra.set("keep_on_target_loss", true);
    }
    place_fx(store, ftext(*self, "gem_blast_spawn_fx"), muzzle, angle(to - muzzle));
    queue_insert(store, bolt);
    return bolt;
}

std::uint32_t u32(const Entity& e, std::string_view key) {
    return static_cast<std::uint32_t>(fnum(e, key));
}

// The victims of a burst, one by one, each through its flash, soul,
// disintegration and death.
struct Victim {
    EntityId id = 0;
    double start = 0;
    // The next step to run, 0 to 3; 4 means finished, either after the death or because the victim
    // was already gone.
    int stage = 0;
    // True for units that are not heroes, which go through all the steps. The others are struck
    // down as soon as their soul leaves.
    bool doomed = false;
    // Fixed at the flash together with release, so the flash angle and the later soul share one
    // line even if the victim moves in between.
    Vec2 soul_to{};
    Vec2 release{};
};

void send_soul(Store& store, const EntityPtr& self, std::string_view soul_t, Vec2 from, Vec2 to, double soul_time,
               double heal) {
    EntityPtr soul = make_at(store, soul_t, from);
    if (!soul || !soul->bullet) return;
    soul->bullet->from = from;
    soul->bullet->to = to;
    soul->bullet->source_id = self->id;
    // The speed is chosen so that the flight lasts soul_time: 120 units in 0.6 seconds gives 200.
    // The floor of 1 keeps a soul with almost no distance moving, and 300 is used when no time is
    // set. Equal minimum and maximum keep it constant.
    const double speed = soul_time > 0 ? std::max(1.0, length(to - from) / soul_time) : 300;
    soul->bullet->min_speed = speed;
    soul->bullet->max_speed = speed;
    if (heal > 0) soul->extra.set("reveal_heal", heal);
    if (soul->tween) soul->tween->ts = store.tick_ts;
    queue_insert(store, soul);
}

// Picks a random end point for a soul: x up to soul_offset_x to either side, y between the two
// entries of soul_offset_y. A single entry serves as both bounds, and a missing table gives zero.
Vec2 soul_point(Store& store, Vec2 from, const Value& blast) {
    const double ox = rnum(blast, "soul_offset_x");
    const Value& oy = rec(blast, "soul_offset_y");
    const Table* t = oy.if_table();
    const double lo = t && t->length() >= 1 ? t->at(1).number_or(0) : 0;
    const double hi = t && t->length() >= 2 ? t->at(2).number_or(lo) : lo;
    return from + Vec2{frandom(store, -ox, ox), frandom(store, lo, hi)};
}

Task<> y_cast_gem_blast(Store& store, EntityPtr self, double& cooldown_ts, double& rest_ts) {
    // The cooldown starts with the cast, so a broken windup still uses it up. Both references
    // point into the Skills held by illusion_update, which outlives this call because it awaits
    // it.
    cooldown_ts = store.tick_ts;
    const Value& gb = free_field(*self, "gem_blast");
    const std::uint32_t flags = u32(*self, "gem_blast_vis_flags");
    const std::uint32_t bans = u32(*self, "gem_blast_vis_bans");
    std::vector<EntityPtr> first = ring_in_front(store, *self, gb, flags, bans);
    // Remembers where one soldier stood before the windup, so the shot still has somewhere to go
    // if all have left by the time of release.
    const std::optional<Vec2> remembered = first.empty() ? std::nullopt : std::optional<Vec2>(where(*first.front()));
    const Value& shot = free_field(*self, "gem_blast_shot_time");
    if (!co_await y_cast_windup(store, self, "gem_blast_sound", "gem_blast_animation",
                                shot.is_number() ? std::optional<double>(shot.number_or(0)) : std::nullopt))
        co_return;
    queue_sound(store, name_of(free_field(*self, "gem_blast_release_sound")));
    // Targets are searched afresh after the windup, as soldiers may have moved or died. The
    // shuffle spreads the bolts over random soldiers when there are more than count.
    std::vector<EntityPtr> found = shuffled(store, ring_in_front(store, *self, gb, flags, bans));
    if (!found.empty()) {
        const std::size_t n = std::min(found.size(), static_cast<std::size_t>(rnum(gb, "count", 1)));
        for (std::size_t i = 0; i < n; ++i) {
            fire_bolt(store, self, where(*found[i]), found[i], gb);
            // Bolts leave four frames apart, and a stun, death or reveal in a gap drops the
            // remaining ones.
            if (co_await y_enemy_wait(store, self, fts(4)) || free_field(*self, "_revealing").truthy()) co_return;
        }
    } else if (remembered) {
        fire_bolt(store, self, *remembered, {}, gb);
    }
    // Lets the animation play out before walking resumes, unless death or a reveal needs the loop
    // in illusion_update sooner.
    while (!sprite_done(store, self) && !is_dead(*self) && !free_field(*self, "_revealing").truthy())
        co_await next_tick();
    aura_fade_in_start(store, *self);
    rest_ts = store.tick_ts;
}

// Jails up to count random towers in range. During the cast the illusion can be neither blocked
// nor hurt; the lines after the if undo this whether or not the windup succeeded.
Task<> y_cast_disable(Store& store, EntityPtr self, double& cooldown_ts, double& rest_ts) {
    cooldown_ts = store.tick_ts;
    release_blockers(store, *self);
    set_ban(*self, F_BLOCK, true);
    self->health->ignore_damage = true;
    const Value& dis = free_field(*self, "disable");
    if (co_await y_cast_windup(store, self, "disable_cast_sound", "disable_animation", std::nullopt)) {
        std::vector<EntityPtr> towers = shuffled(store, jailable_towers(store, where(*self), rnum(dis, "radius")));
        const std::size_t n = std::min(towers.size(), static_cast<std::size_t>(rnum(dis, "count", 1)));
        for (std::size_t i = 0; i < n; ++i) put_mod(store, ftext(*self, "disable_mod_t"), self->id, towers[i]->id);
        while (!sprite_done(store, self)) co_await next_tick();
    }
    // Blocking is allowed again only if the melee cycle has its window open, or if there is no
    // such cycle. Lifting the ban regardless would let soldiers block during the pause.
    const bool closed = free_field(*self, "melee_engage").is_table() && !free_field(*self, "_melee_window").truthy();
    if (!closed) set_ban(*self, F_BLOCK, false);
    self->health->ignore_damage = false;
    aura_fade_in_start(store, *self);
    rest_ts = store.tick_ts;
}

}  // namespace stage_18_foes

namespace {

using namespace stage_18_foes;

// Lets ordinary hits through and refuses lethal ones, so an illusion does not die of them but is
// marked for its reveal. Further hits on a revealing illusion are refused too.
bool illusion_on_damage(const EntityPtr& self, Store&, const EntityPtr& damage) {
    if (is_dead(*self) || free_field(*self, "_revealing").truthy()) return false;
    // A hit equal to the remaining health is already lethal: at 50 health, 49 passes and 50 does
    // not.
    if (!damage->damage || predict_damage(*self, *damage->damage) < self->health->hp.value_or(0)) return true;
    TablePtr shared = shared_of(self);
    const double killed = shared->get("illusions_killed").number_or(0);
    if (killed < 2) {
        // Counted at the hit, not at the end of the burst, so two illusions struck in the same
        // tick take the first and second place. With the count at 2 a lethal hit is merely
        // refused, and illusion_update then performs the swap.
        shared->set("illusions_killed", killed + 1);
        self->extra.set("_revealing", true);
        self->health->ignore_damage = true;
    }
    return false;
}

// Cast state of one illusion, living in the frame of illusion_update. The timestamps mark when
// each cooldown and the rest between skills began; chosen carries the pick of can_cast back to the
// main loop.
struct Skills {
    double gem_ts = 0;
    double tower_ts = 0;
    double rest_ts = 0;
    double last_check = -1;
    std::string chosen;
};

// Break test for the walk: true makes it yield so that the main loop can act, on a chosen skill or
// on a change of state. It also moves the aura fade and the melee cycle along, so those stand
// still whenever the walk is not polling it.
bool can_cast(Store& store, const EntityPtr& self, Skills& k) {
    aura_fade_in_step(store, *self);
    if (free_field(*self, "cinematic").truthy() || free_field(*self, "_revealing").truthy() ||
        shared_of(self)->get("illusions_killed").number_or(0) >= 2 || !k.chosen.empty())
        return true;
    melee_cycle(store, *self);
    // The searches below run at most every 0.25 seconds; the initial -1 lets the first one
    // through.
    if (k.last_check >= 0 && !time_reached(store.tick_ts - k.last_check, 0.25)) return false;
    if (!time_reached(store.tick_ts - k.rest_ts, fnum(*self, "skill_master_delay"))) return false;
    k.last_check = store.tick_ts;
    const Value& gb = free_field(*self, "gem_blast");
    // The bolt is tested first, so it wins when both skills are ready.
    if (time_reached(store.tick_ts - k.gem_ts, rnum(gb, "cooldown")) &&
        !ring_in_front(store, *self, gb, u32(*self, "gem_blast_vis_flags"), u32(*self, "gem_blast_vis_bans")).empty()) {
        k.chosen = "gem_blast";
        return true;
    }
    const Value& dis = free_field(*self, "disable");
    if (time_reached(store.tick_ts - k.tower_ts, rnum(dis, "cooldown")) &&
        !jailable_towers(store, where(*self), rnum(dis, "radius")).empty()) {
        k.chosen = "disable";
        return true;
    }
    return false;
}

// Victims' stages come due on the burst clock; several may pass in one tick.
void advance_victim(Store& store, const EntityPtr& self, Victim& v, double clock, const Value& blast) {
    // Due times add up from the victim's start. With start 1.0 and gaps of 0.2, 0.3 and 0.4, the
    // steps fall at 1.0, 1.2, 1.5 and 1.9; the small tolerance keeps rounding from delaying a step
    // by a tick.
    while (v.stage < 4) {
        const EntityPtr e = find_entity(store, v.id);
        // A victim that died or vanished otherwise counts as finished; without this the burst
        // would wait for it forever.
        if (!e || e->pending_removal || is_dead(*e)) {
            v.stage = 4;
            return;
        }
        double due = v.start;
        if (v.stage >= 1) due += fnum(*self, "death_blast_flash_soul_time");
        if (v.stage >= 2) due += fnum(*self, "death_blast_soul_disintegrate_time");
        if (v.stage >= 3) due += fnum(*self, "death_blast_disintegrate_kill_time");
        if (clock + 1e-9 < due) return;
        if (v.stage == 0) {
            v.release = where(*e) + Vec2{0, e->unit ? e->unit->hit_offset.y : 0};
            v.soul_to = soul_point(store, v.release, blast);
            v.doomed = e->unit && !e->hero;
            place_fx(store, ftext(*self, "death_blast_flash_fx"), v.release, angle(v.soul_to - v.release));
        } else if (v.stage == 1) {
            send_soul(store, self, ftext(*self, "death_blast_bullet_t"), v.release, v.soul_to,
                      rnum(blast, "soul_time"));
            if (!v.doomed) {
                hurt(store, self->id, e->id, 0, DAMAGE_INSTAKILL);
                v.stage = 4;
                return;
            }
        } else if (v.stage == 2) {
            if (e->unit) {
                // Set before the killing hit of the next stage, so the body is already hidden when
                // the death plays and only the disintegration is seen.
                e->unit->hide_during_death = true;
                e->unit->show_blood_pool = false;
            }
            place_fx(store, ftext(*self, "death_blast_disintegrate_fx"), where(*e));
        } else {
            // One more than the current health, so the hit exceeds what is left.
            hurt(store, self->id, e->id, e->health ? e->health->hp.value_or(0) + 1 : 1, DAMAGE_TRUE | DAMAGE_EAT);
        }
        ++v.stage;
    }
}

// Plays the burst on one clock that starts at zero here. Victims, shockwave, souls and death
// spawns each have their own time on it and may overlap; the illusion is removed only when all of
// them and the animation are done.
Task<> y_reveal_illusion(Store& store, EntityPtr self) {
    TablePtr shared = shared_of(self);
    game_log(store).debug("stage_18 vuduva: ilusion revelada (%s/2)", shared->get("illusions_killed").number_or(0));
    queue_sound(store, name_of(free_field(*self, "illusion_death_sound")));
    if (self->health_bar) self->health_bar->hidden = true;
    const std::string anim = ftext(*self, "illusion_death_animation");
    animation_start(self, Name(anim), std::nullopt, store.tick_ts, false, 1, true);
    const double start = store.tick_ts;
    const Sprite* body = self->render->sprites.front().get();
    // The animation's length, looked up as prefix, underscore, name. If it is unknown the length
    // is 0, and the death spawns come on the first pass.
    const double length_l = store.services.animations && body->prefix
                                ? store.services.animations->duration(std::string(body->prefix->view()) + "_" + anim)
                                      .value_or(0)
                                : 0;
    const Value& blast = free_field(*self, "death_blast");
    const double fade = fnum(*self, "aura_fade_time");
    const double alpha0 = aura_start_alpha(*self);
    const double action = fnum(*self, "death_blast_action_time");
    const double stagger = fnum(*self, "death_blast_stagger");
    const double souls_at = fnum(*self, "death_souls_action_time");
    // The illusion's own souls may have their own spacing; without one they use that of the
    // victims.
    const double souls_stagger = free_field(*self, "death_souls_stagger").is_number()
                                     ? fnum(*self, "death_souls_stagger")
                                     : stagger;
    const int soul_count = static_cast<int>(rnum(blast, "death_soul_count"));
    bool built = false;
    bool shockwave = false;
    bool spawned = false;
    int souls = 0;
    std::vector<Victim> victims;
    while (true) {
        const double clock = store.tick_ts - start;
        aura_alpha(*self, fade > 0 ? alpha0 * std::max(0.0, 1 - clock / fade) : 0);
        if (!built && clock + 1e-9 >= action) {
            built = true;
            std::vector<EntityPtr> caught;
            const double radius = rnum(blast, "radius");
            // Victims are gathered once, at the action time; whoever walks in later is spared.
            // Other enemies are caught as well as soldiers, except soldiers flagged F_ENEMY and
            // anything that bans F_INSTAKILL.
            for (const auto& [id, e] : store.entities) {
                if (e.get() == self.get() || e->pending_removal || !e->health || is_dead(*e) || !e->vis) continue;
                if (!is_inside_ellipse(where(*e), where(*self), radius)) continue;
                if (e->vis->bans & F_INSTAKILL) continue;
                if (e->enemy || (e->soldier && !(e->vis->flags & F_ENEMY))) caught.push_back(e);
            }
            caught = shuffled(store, caught);
            // Each victim starts one stagger after the one before: action 0.5 and stagger 0.1 give
            // 0.5, 0.6, 0.7. The shuffle above makes that order random.
            for (std::size_t i = 0; i < caught.size(); ++i)
                victims.push_back(Victim{caught[i]->id, action + static_cast<double>(i) * stagger});
        }
        for (Victim& v : victims) advance_victim(store, self, v, clock, blast);
        if (!shockwave && clock + 1e-9 >= fnum(*self, "death_blast_shockwave_action_time")) {
            shockwave = true;
            place_fx(store, ftext(*self, "death_blast_shockwave_fx"), where(*self));
        }
        // A loop and not an if, so that a long tick sends every soul that came due in it.
        while (souls < soul_count && clock + 1e-9 >= souls_at + souls * souls_stagger) {
            const Vec2 from = where(*self) + Vec2{0, self->unit ? self->unit->hit_offset.y : 0};
            send_soul(store, self, ftext(*self, "death_blast_bullet_t"), from, soul_point(store, from, blast),
                      rnum(blast, "soul_time"));
            ++souls;
        }
        // Spawns arrive a little before the animation ends: length 2.0 with a lead of 0.3 gives
        // 1.7.
        if (!spawned && clock + 1e-9 >= length_l - fnum(*self, "death_spawns_lead_time")) {
            spawned = true;
            self->render->sprites.front()->sort_y_offset = -10;
            do_death_spawns(store, self);
        }
        const bool victims_done =
            built && std::all_of(victims.begin(), victims.end(), [](const Victim& v) { return v.stage >= 4; });
        if (sprite_done(store, self) && victims_done && souls >= soul_count && shockwave && spawned) break;
        co_await next_tick();
    }
    // Raised only when the whole burst is over, while illusions_killed went up at the hit; between
    // the two a reveal is still playing.
    shared->set("reveals_done", shared->get("reveals_done").number_or(0) + 1);
    queue_remove(store, self);
}

// Replaces the illusion with the real villain without a visible break: same place, same point on
// the road, same animation frame and the health that was left.
void swap_to_real(Store& store, const EntityPtr& self) {
    EntityPtr real = make_at(store, ftext(*self, "real_template"), where(*self));
    if (!real) {
        game_log(store).error("stage_18 vuduva: no real template %s", ftext(*self, "real_template"));
        return;
    }
    if (real->nav_path && self->nav_path) {
        real->nav_path->pi = self->nav_path->pi;
        real->nav_path->spi = self->nav_path->spi;
        real->nav_path->ni = self->nav_path->ni;
    }
    const Sprite& from = *self->render->sprites.front();
    Sprite& to = *real->render->sprites.front();
    // Name, start time and offset together fix the frame shown, so the new sprite carries on in
    // mid-animation instead of starting over.
    to.name = from.name;
    to.ts = from.ts;
    to.time_offset = from.time_offset;
    to.loop = from.loop;
    to.flip_x = from.flip_x;
    real->extra.set("_inherited_hp", self->health->hp.value_or(0));
    // Passes on the same table, so the real villain sees the counts of the two bursts, including a
    // reveals_done that may still rise.
    real->extra.set("shared", Value(shared_of(self)));
    queue_insert(store, real);
    queue_remove(store, self);
}

Task<> illusion_update(EntityPtr self, Store& store, Ref<MainScript>) {
    TablePtr shared = shared_of(self);
    if (free_field(*self, "melee_engage").is_table()) close_melee_window(store, *self);
    Skills k;
    const double stagger = fnum(*self, "stagger_idx") * fnum(*self, "skill_stagger");
    // Half the gem cooldown is credited in advance, and the stagger keeps the illusions from
    // casting together. With cooldown 10 and stagger 2, the first bolt is possible after 7
    // seconds; a tower skill with the same cooldown waits the full 12.
    k.gem_ts = store.tick_ts + stagger - rnum(free_field(*self, "gem_blast"), "cooldown") / 2;
    k.tower_ts = store.tick_ts + stagger;
    // Far in the past, so the rest between skills does not hold back the first cast.
    k.rest_ts = -1e9;
    self->health->on_damage = &illusion_on_damage;
    // Captures k by reference, which holds because both live in this coroutine's frame until it
    // ends.
    const EnemyBreakFn brk = [&k](Store& s, const EntityPtr& e) { return can_cast(s, e, k); };
    while (true) {
        if (free_field(*self, "cinematic").truthy()) {
            co_await next_tick();
            continue;
        }
        // Must come before the count check below: the second illusion to fall has itself raised
        // the count to 2 and would otherwise turn into the real villain instead of bursting.
        if (free_field(*self, "_revealing").truthy()) {
            co_await y_reveal_illusion(store, self);
            co_return;
        }
        if (is_dead(*self)) {
            co_await y_enemy_death(store, self);
            co_return;
        }
        // The last illusion changes as soon as the count reaches 2, with no lethal hit of its own
        // needed.
        if (shared->get("illusions_killed").number_or(0) >= 2) {
            swap_to_real(store, self);
            co_return;
        }
        if (!k.chosen.empty()) {
            // Taken and cleared before the cast, since can_cast keeps breaking the walk as long as
            // a choice is pending.
            const std::string skill = k.chosen;
            k.chosen.clear();
            if (skill == "gem_blast") {
                co_await y_cast_gem_blast(store, self, k.gem_ts, k.rest_ts);
            } else {
                co_await y_cast_disable(store, self, k.tower_ts, k.rest_ts);
            }
            continue;
        }
        if (enemy_interrupted(*self)) {
            co_await y_enemy_stun(store, self);
            co_await next_tick();
            continue;
        }
        // A false result goes straight back to the top without waiting, so the checks above run
        // again in the same tick.
        if (co_await y_enemy_mixed_walk_melee_ranged(store, self, false, brk, brk)) co_await next_tick();
    }
}

}  // namespace

// Only the update function is registered; it attaches the damage handler itself when it starts.
void register_stage_18_illusion_behaviours(EntityDb& db) {
    db.scripts()["enemy_stage_18_vuduva_illusion"].update = &illusion_update;
}

}  // namespace zq::game

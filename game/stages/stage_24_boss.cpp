// Stage 24's mantis boss: landed by the flagship, it holds until the
// script frees it, then walks its road segments, leaping out of sight at
// each segment's end and landing at the next one's start; blocked, it
// whips its blocker, strikes soldiers in front of it to eat them (healing
// once for each eaten), and far from the exit it lays eggs that hatch onto
// its road. And the whiplash's hit effect, whose blood follows it.

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_24.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

// State of one boss's fight, shared by the lambdas of its enemy loop through a shared_ptr. The
// three attacks refer to entries of the entity's own timed_attacks, so a cooldown written here is
// written there. segment counts from 1, like the path_segments table.
struct Boss {
    Ref<Attack> whiplash, predator, brood;
    double heal = 0;
    int segment = 1;
    std::shared_ptr<LatchedTrigger> brood_check;
};

const Value& attack_field(const Attack& a, std::string_view key) {
    return a.extra.get(key);
}

// The heal may be one number for all difficulties or a table keyed by the difficulty; a difficulty
// missing from the table heals 0. Any other type is logged and heals 0 as well.
double heal_of(Store& store, const Attack& predator) {
    const Value& h = attack_field(predator, "heal");
    if (const double* n = h.if_number()) return *n;
    if (const Table* t = h.if_table()) return t->get(Key(static_cast<double>(store.level_difficulty))).number_or(0);
    game_log(store).error("ERROR FIELD TYPE NOT RECOGNIZED");
    return 0;
}

// Null for an index outside 1 to the table's length. The boss relies on this after its last
// segment: no segment means no end to reach and no place to leap to.
const Table* segment(const Entity& self, int i) {
    const Table* all = free_field(self, "path_segments").if_table();
    return all && i >= 1 && static_cast<std::size_t>(i) <= all->length() ? all->at(static_cast<std::size_t>(i)).if_table()
                                                                         : nullptr;
}

// Compares with >=, so a boss that has stepped past the end node between two checks still leaps. A
// segment without a numeric end_node never ends, and the boss simply walks on along its road.
bool at_segment_end(const Entity& self, const Boss& b) {
    const Table* s = segment(self, b.segment);
    return s && s->get("end_node").is_number() && self.nav_path && self.nav_path->ni >= s->get("end_node").as_number();
}

EntityPtr first_blocker(Store& store, const Entity& self) {
    if (!self.enemy || self.enemy->blockers.empty()) return {};
    return find_entity(store, self.enemy->blockers.front());
}

// Checks both directions: the blocker must not ban what the attack is, and the attack must not ban
// what the blocker is. One shared bit in either pair is enough to refuse. A missing or dead
// blocker, or one without vis, fails too.
bool blocker_passes(Store& store, const Entity& self, const Attack& a) {
    const EntityPtr b = first_blocker(store, self);
    if (!b || is_dead(*b) || !b->vis) return false;
    return (a.vis_flags & b->vis->bans) == 0 && (a.vis_bans & b->vis->flags) == 0;
}

// Needs a blocker as well as a passed cooldown, so it is false whenever the boss walks freely.
bool ready(Store& store, const Entity& self, const Attack& a) {
    return cooldown_passed(store, a) && blocker_passes(store, self, a);
}

void set_hidden_fight(const EntityPtr& self, bool on) {
    if (self->health_bar) self->health_bar->hidden = on;
    if (self->ui) {
        self->ui->can_click = !on;
        self->ui->can_hover = !on;
    }
}

// Moves the boss to the next segment in three parts: jump out, stay hidden, land. Meanwhile it
// cannot be targeted, hurt or clicked. The old bans and flags are kept in locals and put back at
// the end, so every way through has to reach the last lines.
Task<> y_leap(Store& store, EntityPtr self, std::shared_ptr<Boss> b) {
    // Blockers are let go first, or soldiers would stay tied to a boss that turns up on another
    // road.
    unblock_all(store, *self);
    remove_modifiers(store, self);
    const std::uint32_t bans = self->vis->bans, flags = self->vis->flags;
    set_bans(*self->vis, F_ALL);
    self->vis->flags = F_BOSS;
    self->health->ignore_damage = true;
    set_hidden_fight(self, true);
    queue_sound(store, name_of(free_field(*self, "sound_jump_out")));
    co_await y_animation_play(store, self, name_of(free_field(*self, "jump_out_animation")), true, store.tick_ts, 1);
    self->render->sprites.front()->hidden = true;
    co_await y_wait(store, free_field(*self, "jump_hidden_time").number_or(1));
    // Advanced while the boss is out of sight. From here at_segment_end tests the new segment,
    // whose start_node has to lie before its end_node, or the boss would leap again as soon as it
    // landed.
    ++b->segment;
    if (const Table* s = segment(*self, b->segment); s && store.services.path_db) {
        const int pi = static_cast<int>(s->get("path").number_or(1));
        const int ni = static_cast<int>(s->get("start_node").number_or(1));
        const PathDb& paths = *store.services.path_db;
        // If the node has no position the boss stays where it is, though its road and node are
        // still changed below.
        if (const std::optional<Vec2> at = paths.node_pos({pi, 1, ni})) {
            self->pos->x = at->x;
            self->pos->y = at->y;
        }
        self->nav_path->pi = pi;
        self->nav_path->spi = 1;
        self->nav_path->ni = ni;
        // The landing faces the node after the start node, so the boss comes down looking along
        // its new road; without such a node its own position is used.
        const Vec2 toward = paths.node_pos({pi, 1, ni + 1}).value_or(where(*self));
        self->render->sprites.front()->hidden = false;
        queue_sound(store, name_of(free_field(*self, "sound_jump_in")));
        const std::optional<AngleAnimation> in = animation_name_facing_point(
            self, name_of(free_field(*self, "jump_in_animation")).value_or(Name("jump_in")), toward);
        if (in) co_await y_animation_play(store, self, in->name, in->flip, store.tick_ts, 1);
    } else {
        // No further segment: the boss reappears where it jumped and keeps to its present road.
        self->render->sprites.front()->hidden = false;
    }
    set_bans(*self->vis, bans);
    self->vis->flags = flags;
    self->health->ignore_damage = false;
    set_hidden_fight(self, false);
}

// Waits for the animation's end unless the boss dies or is stunned.
Task<> y_finish(Store& store, EntityPtr self) {
    while (!animation_finished(store, self) && !enemy_interrupted(*self)) co_await next_tick();
}

// True once the time is up, false as soon as the boss dies or is stunned; callers then drop the
// blow. A time of 0 returns true without waiting a tick.
Task<bool> y_hit_wait(Store& store, EntityPtr self, double time) {
    const double from = store.tick_ts;
    while (!time_reached(store.tick_ts - from, time)) {
        co_await next_tick();
        if (enemy_interrupted(*self)) co_return false;
    }
    co_return true;
}

// Strikes at the first blocker but hits every fitting soldier within the radius, then watches the
// victims to see which were really eaten.
Task<> y_predator(Store& store, EntityPtr self, std::shared_ptr<Boss> b) {
    Attack& a = *b->predator;
    const EntityPtr blocker = first_blocker(store, *self);
    if (!blocker || !co_await y_wait_for_blocker(store, self, blocker)) co_return;
    // Set after the blocker has come into place, so a strike that never begins costs no cooldown.
    // One broken off before its hit time still does. The whiplash does the same.
    a.ts = store.tick_ts;
    const std::optional<AngleAnimation> anim =
        animation_name_facing_point(self, a.animation.value_or(Name("predator")), where(*blocker));
    if (anim) animation_start(self, anim->name, anim->flip, store.tick_ts, false, 1);
    queue_sound(store, a.sound);
    if (!co_await y_hit_wait(store, self, a.hit_time.value_or(0))) co_return;
    Vec2 off = a.hit_offset.value_or(Vec2{0, 0});
    // The offset is written for the unflipped sprite; flipped, an x of 30 becomes -30 and the
    // strike still lands in front.
    if (anim && anim->flip) off.x = -off.x;
    const Vec2 at = where(*self) + off;
    struct Hit {
        EntityPtr victim;
        EntityPtr damage;
    };
    std::vector<Hit> hits;
    for (const EntityPtr& s : find_soldiers_in_range(store, store.entities, at, 0,
                                                     a.damage_radius.value_or(0), a.vis_flags,
                                                     a.vis_bans)) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = a.damage_type.value_or(DAMAGE_EAT);
        // The value is 0 because the damage type, eating by default, is what is meant to kill. The
        // damage entity is kept with its victim so that its result can be read after it has been
        // dealt.
        d->damage->value = 0;
        d->damage->source_id = self->id;
        d->damage->target_id = s->id;
        queue_damage(store, d);
        hits.push_back({s, d});
    }
    // The damage is only queued, so its outcome shows on later ticks. The loop ends when no victim
    // is left to judge, when the confirm time has passed or when the boss dies; victims still
    // undecided by then bring no heal.
    const double from = store.tick_ts;
    const double confirm = attack_field(a, "eat_confirm_time").number_or(0);
    while (!hits.empty() && !is_dead(*self) && !time_passed(store.tick_ts - from, confirm)) {
        co_await next_tick();
        // Runs backwards, so erasing entry i does not shift those still to be looked at.
        for (std::size_t i = hits.size(); i-- > 0;) {
            const Hit& h = hits[i];
            // Still alive after a tick, so the strike did not kill this one: it is dropped without
            // effect or heal.
            if (!is_dead(*h.victim)) {
                hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // Eaten: killed by the strike and its death played out (or no
            // death to play: taken off the stage at once).
            const bool finished = h.victim->health->extra.get("death_finished_ts").is_number() ||
                                  !store.entities.contains(h.victim->id);
            // DR_KILL ties the death to this strike. A victim that died of something else stays in
            // the list, unhealed for, until the confirm time runs out.
            if ((h.damage->damage->damage_result & DR_KILL) && finished) {
                const Vec2 hit = where(*h.victim) + (h.victim->unit ? h.victim->unit->hit_offset : Vec2{0, 0});
                if (EntityPtr fx = make_at(store, a.hit_fx ? a.hit_fx->view() : std::string_view(), hit)) {
                    for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
                    queue_insert(store, fx);
                }
                // One modifier for each soldier eaten, with minimum and maximum both set to the
                // boss's heal: three eaten give three modifiers of that fixed amount. The entry is
                // then erased, so no victim pays twice.
                if (EntityPtr m = s35_modifier(store, attack_field(a, "self_mod").string_or(""), self->id, self->id);
                    m && m->hps) {
                    m->hps->heal_min = b->heal;
                    m->hps->heal_max = b->heal;
                }
                hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    co_await y_finish(store, self);
}

// Hits the first blocker alone, with a random damage, the attack's modifiers and a hit effect.
Task<> y_whiplash(Store& store, EntityPtr self, std::shared_ptr<Boss> b) {
    Attack& a = *b->whiplash;
    const EntityPtr blocker = first_blocker(store, *self);
    if (!blocker || !co_await y_wait_for_blocker(store, self, blocker)) co_return;
    a.ts = store.tick_ts;
    const std::optional<AngleAnimation> anim =
        animation_name_facing_point(self, a.animation.value_or(Name("whiplash")), where(*blocker));
    if (anim) animation_start(self, anim->name, anim->flip, store.tick_ts, false, 1);
    queue_sound(store, a.sound, a.sound_args);
    if (!co_await y_hit_wait(store, self, a.hit_time.value_or(0))) co_return;
    // The blocker may have died or walked off during the swing, so it has to be alive and still
    // among the blockers, or the blow misses without damage, modifiers or effect.
    const bool still = !is_dead(*blocker) && self->enemy &&
                       std::find(self->enemy->blockers.begin(), self->enemy->blockers.end(), blocker->id) !=
                           self->enemy->blockers.end();
    if (!still) co_return;
    const int dmg = kit::irand(store, static_cast<int>(a.damage_min.value_or(0)), static_cast<int>(a.damage_max.value_or(0)));
    // The whole-number roll is scaled by the unit's damage factor: a roll of 40 with a factor of
    // 1.5 deals 60. Without a unit the factor is 1.
    s35_damage(store, self->id, blocker->id, dmg * (self->unit ? self->unit->damage_factor : 1),
               a.damage_type.value_or(DAMAGE_PHYSICAL));
    if (const Table* mods = attack_field(a, "mods").if_table())
        for (std::size_t i = 1; i <= mods->length(); ++i)
            (void)s35_modifier(store, mods->at(i).string_or(""), self->id, blocker->id);
    const Vec2 hit = where(*blocker) + (blocker->unit ? blocker->unit->hit_offset : Vec2{0, 0});
    if (EntityPtr fx = make_at(store, a.hit_fx ? a.hit_fx->view() : std::string_view(), hit)) {
        // The sprites' clock is set to now, so the effect plays from its first frame.
        for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, fx);
    }
    co_await y_finish(store, self);
}

// Lays one egg after the cast time. The cooldown starts with the animation, so a stun before the
// egg appears costs the whole brood.
Task<> y_brood(Store& store, EntityPtr self, std::shared_ptr<Boss> b) {
    Attack& a = *b->brood;
    (void)b->brood_check->take();
    a.ts = store.tick_ts;
    animation_start(self, a.animation.value_or(Name("brood")), std::nullopt, store.tick_ts, false, 1);
    queue_sound(store, a.sound, a.sound_args);
    if (!co_await y_hit_wait(store, self, a.cast_time.value_or(0))) co_return;
    Vec2 off = point_of(attack_field(a, "spawn_offset")).value_or(Vec2{0, 0});
    if (self->render->sprites.front()->flip_x) off.x = -off.x;
    if (EntityPtr egg = make_at(store, a.entity ? a.entity->view() : std::string_view(), where(*self) + off)) {
        // The egg is given the road the boss is on at this moment, which changes with each leap.
        egg->extra.set("path_id", static_cast<double>(self->nav_path->pi));
        for (auto& s : egg->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, egg);
    }
    co_await y_finish(store, self);
}

// Takes the boss through its landing in step with the stage script, then hands it to the enemy
// loop. The script opens two gates in turn: it shows the sprite, which starts the landing, and
// later clears _hold, which starts the fight.
Task<> boss_update(EntityPtr self, Store& store, Ref<MainScript>) {
    auto b = std::make_shared<Boss>();
    // The attacks are told apart by their place in the list alone: whiplash, predator, brood.
    // Reordering them in the template would swap their roles; fewer than three is an error.
    if (self->timed_attacks && self->timed_attacks->list.size() >= 3) {
        b->whiplash = self->timed_attacks->list[0];
        b->predator = self->timed_attacks->list[1];
        b->brood = self->timed_attacks->list[2];
    }
    if (!b->whiplash || !b->predator || !b->brood) throw std::runtime_error("stage 24's boss lacks its three attacks");
    b->heal = heal_of(store, *b->predator);
    const std::uint32_t bans = self->vis->bans;
    // Until the fight starts nothing may target the boss, and its bar and clicks are off; all
    // three are restored once _hold is cleared.
    set_bans(*self->vis, F_ALL);
    if (self->health_bar) self->health_bar->hidden = true;
    if (self->ui) self->ui->can_click = false;
    while (self->render->sprites.front()->hidden) co_await next_tick();
    co_await y_animation_play(store, self, name_of(free_field(*self, "landing_animation")), true, store.tick_ts, 1);
    animation_start(self, Name("idle"), true, store.tick_ts, true, 1);
    while (free_field(*self, "_hold").truthy()) co_await next_tick();
    set_bans(*self->vis, bans);
    if (self->health_bar) self->health_bar->hidden = false;
    if (self->ui) self->ui->can_click = true;
    // Cooldowns count from the start of the fight. Without this the time spent landing and holding
    // would count towards them.
    for (const Ref<Attack>& a : {b->whiplash, b->predator, b->brood}) a->ts = store.tick_ts;
    const Ref<Attack> brood = b->brood;
    // The lambdas capture the brood attack and not b: b owns this trigger, and a trigger owning b
    // in turn would keep both alive for ever.
    b->brood_check = std::make_shared<LatchedTrigger>(
        [brood](Store& s, const EntityPtr& e) {
            // Despite its name the field is a lower bound: with a value of 60, a boss 75 nodes
            // from the exit may lay and one at 59 may not. A boss whose remaining nodes are
            // unknown does not lay.
            const std::optional<int> left = nodes_left(s, *e);
            return left && *left >= attack_field(*brood, "max_nodes_to_exit").number_or(0);
        },
        [brood](const Store& s, const EntityPtr&) { return !cooldown_passed(s, *brood); }, store.tick_ts);
    const EnemyBreakFn brood_break = LatchedTrigger::as_break(b->brood_check);
    EnemyLoop loop;
    // Announces the kill by id from the loop's before_death hook.
    loop.before_death = [](Store& s, EntityPtr e) -> Task<> {
        emit_signal(s, "boss-killed", Value(static_cast<double>(e->id)));
        co_return;
    };
    // The specials pair a test with its action. The leap is listed first, ahead of the attacks,
    // and its test needs no blocker.
    loop.specials.push_back({[b](Store&, const EntityPtr& e) { return at_segment_end(*e, *b); },
                             [b](Store& s, EntityPtr e) -> Task<bool> {
                                 co_await y_leap(s, e, b);
                                 co_return false;
                             }});
    loop.specials.push_back({[b](Store& s, const EntityPtr& e) { return ready(s, *e, *b->predator); },
                             [b](Store& s, EntityPtr e) -> Task<bool> {
                                 co_await y_predator(s, e, b);
                                 co_return false;
                             }});
    loop.specials.push_back({[b](Store& s, const EntityPtr& e) { return ready(s, *e, *b->whiplash); },
                             [b](Store& s, EntityPtr e) -> Task<bool> {
                                 co_await y_whiplash(s, e, b);
                                 co_return false;
                             }});
    loop.specials.push_back({[b](Store&, const EntityPtr&) { return b->brood_check->latched(); },
                             [b](Store& s, EntityPtr e) -> Task<bool> {
                                 co_await y_brood(s, e, b);
                                 co_return false;
                             }});
    // Names what may interrupt the walk: the segment's end and the brood. The two blocker attacks
    // are left out because ready is false without a blocker.
    loop.walk_break = [b, brood_break](Store& s, const EntityPtr& e) {
        return at_segment_end(*e, *b) || brood_break(s, e);
    };
    // In a melee all four specials may break in. A new special needs its test here, and in
    // walk_break too if it can fire without a blocker.
    loop.melee_break = [b, brood_break](Store& s, const EntityPtr& e) {
        return at_segment_end(*e, *b) || ready(s, *e, *b->predator) || ready(s, *e, *b->whiplash) || brood_break(s, e);
    };
    co_await y_enemy_special_loop(store, self, loop);
}

// Waits out the delay, then puts the blood where the hit effect stands, with its sprites started
// from now.
Task<> whiplash_hit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    co_await y_wait(store, free_field(*self, "blood_delay").number_or(0));
    if (EntityPtr fx = make_at(store, free_field(*self, "blood_fx").string_or(""), where(*self))) {
        for (auto& s : fx->render->sprites) s->ts = store.tick_ts;
        queue_insert(store, fx);
    }
}

}  // namespace

void register_stage_24_boss_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s[k_s24_boss].update = &boss_update;
    s["fx_boss_stage_24_whiplash_hit"].update = &whiplash_hit_update;
}

}  // namespace zq::game

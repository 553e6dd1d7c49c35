/*
 * Runs an archer tower whose update coroutine tries its attacks in a fixed order on each pass,
 * together with what the shots leave behind: thorn decals, a stun, a bouncing clone and a ray. An
 * attack picks a trigger enemy, plays the shooter animation, then searches again just before the
 * arrow leaves through release_arrow. Purchases are answered at the start of a pass and during the
 * skills' casts, and they rewrite the Attack records the shots read. RangerState lives in the
 * tower's coroutine and is lent to each attack by reference.
 */
#include "game/towers/ranger_tower.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Attack places: basic, poison volley, bramble shot, bouncing shot, ultimate.
constexpr std::size_t k_basic = 1;
constexpr std::size_t k_volley = 2;
constexpr std::size_t k_bramble = 3;
constexpr std::size_t k_bounce = 4;
constexpr std::size_t k_ultimate = 5;
// The shooter stands on sprite 3 and plays every shot there.
constexpr std::size_t k_shooter = 3;
// The volley aims a little further ahead than its arrows fly.
constexpr double k_volley_extra_frames = 2;
// Used in two ways: with a level appended it names the marker put on a bramble target, and as a
// bare stem it lets bramble_marked recognise a marker of whatever level.
constexpr std::string_view k_marker_stem = "mod_ranger_skill_b_ignore_lvl";
constexpr double k_bramble_scatter = 6;
// Decal names end in _1 to _5, so each bramble stem needs a template for every one of these
// numbers.
constexpr int k_bramble_variants = 5;

constexpr std::string_view k_who = "ranger tower";

const Name k_idle("idle");

// The flight time of an arrow template: the time of its parabola.
double arrow_time(const Store& store, const std::optional<Name>& bullet) {
    // The time is read from the template, before an arrow exists, because the target search needs
    // it first. Without a name, database, template or bullet it is 0 and the aim gets no lead.
    const EntityPtr t = bullet && store.services.db ? store.services.db->find_template(bullet->view()) : EntityPtr();
    if (!t || !t->bullet) return 0;
    return fixed_height_flight_time(t->bullet->extra.get("fixed_height").number_or(0), t->bullet->g);
}

// A tower with fewer than three sprites gets a zero offset, so effects and arrows start from its
// position.
Vec2 shooter_offset(const EntityPtr& t) {
    return t->render->sprites.size() >= k_shooter ? sprite_at(t, k_shooter).offset : Vec2{};
}

// The level comes as a double and is cut to a whole number: the stem "bullet_ranger_skill_a_lvl"
// with 2.0 gives "bullet_ranger_skill_a_lvl2".
std::string level_name(std::string_view stem, double level) {
    return std::string(stem) + std::to_string(static_cast<int>(level));
}

// Starts the shooter animation of `group` facing `aim`, with an optional
// prefix; returns the full name started, which keys the start offset.
std::string shooter_play(Store& store, const EntityPtr& t, Name group, Vec2 aim, std::string_view prefix = {}) {
    std::optional<bool> flip;
    std::string name(group.view());
    // If no facing is found for the aim point, the plain group name is played and the flip is left
    // unset.
    if (auto f = animation_name_facing_point(t, group, aim, k_shooter, shooter_offset(t))) {
        name = std::string(f->name.view());
        flip = f->flip;
    }
    // The prefix goes in front of the facing name: "start" with the group "shoot" gives a name
    // that begins with "start_shoot".
    if (!prefix.empty()) name = std::string(prefix) + "_" + name;
    animation_start(t, Name(name), flip, now(store), false, k_shooter);
    return name;
}

// The key is the animation name that was started, so each facing can have its own release point.
// Without an entry for it the first listed offset serves, and without a list the offset is zero.
Vec2 start_offset_for(const Attack& a, std::string_view key) {
    if (const Table* offsets = a.extra.get("bullet_start_offsets").if_table()) {
        if (auto p = modkit::vec_of(offsets->get(key))) return *p;
    }
    return a.bullet_start_offset.empty() ? Vec2{} : a.bullet_start_offset.front();
}

// Fires `a`'s bullet at `target` from the shooter, then waits for the
// shooter's animation to end.
Task<> release_arrow(Store& store, EntityPtr t, const Attack& a, EntityPtr target, std::string key,
                     std::optional<Name> fx) {
    // The flip is set anew because the second search may have chosen an enemy on the other side
    // from the one the animation was started for. The start offset is mirrored along with it.
    Sprite& shooter = sprite_at(t, k_shooter);
    shooter.flip_x = target->pos->x < t->pos->x;
    Vec2 offset = start_offset_for(a, key);
    if (shooter.flip_x) offset.x = -offset.x;
    const Vec2 from = pos_of(*t) + shooter.offset + offset;
    // If the arrow cannot be made, the shot is dropped but the animation below is still waited
    // for, so the attack keeps its rhythm.
    if (EntityPtr b = tower_entity_of(store, k_who, a.bullet ? a.bullet->view() : "", from); b && b->bullet) {
        Bullet& bl = *b->bullet;
        Vec2 hit = hit_offset_of(*target);
        // The hit offset is given for the unflipped sprite, so it is mirrored when the enemy faces
        // the other way.
        if (target->render && !target->render->sprites.empty() && sprite_at(target, 1).flip_x) hit.x = -hit.x;
        // The arrow lands where a walking target will be when it comes
        // down; aimed at where it stands, it misses everything that moves.
        Vec2 at = pos_of(*target);
        const PathDb* paths = store.services.path_db;
        if (paths && target->nav_path && target->motion) {
            if (auto p = paths->predict_enemy_pos(*target, arrow_time(store, a.bullet))) at = *p;
        }
        bl.from = from;
        bl.to = at + hit;
        bl.target_id = target->id;
        bl.source_id = t->id;
        bl.damage_factor = t->tower ? t->tower->damage_factor : 1;
        roll_critical(store, bl);
        const Value& h = bl.extra.get("fixed_height");
        // This is the same formula arrow_time uses, so the arrow comes down at the moment its
        // landing point was predicted for. Changing one without the other makes arrows miss
        // walking enemies.
        if (h.is_number()) bl.flight_time = fixed_height_flight_time(h.as_number(), bl.g);
        queue_insert(store, b);
        if (fx) {
            if (EntityPtr e = create_effect(store, *fx, from)) queue_insert(store, e);
        }
    }
    Task<> wait = y_animation_wait(store, t, k_shooter);
    co_await std::move(wait);
}

// What the routine keeps between ticks.
struct RangerState {
    bool bounce_is_basic = false;  ///< skill C bought: the bouncing shot is the basic attack
    // Time at which the idle loop was last started over; basic_shot measures the long idle pause
    // from it.
    double idle_reset = 0;
    PowerWatch powers;  ///< what the last look at the power records saw
};

// Carries newly bought levels into the attack records. It is called from the main loop and from
// the waits inside the casts, so a record may change between the start of a cast and its release.
void ranger_purchases(Store& store, const EntityPtr& t, RangerState& st) {
    answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
        if (key == "skill_a" || key == "skill_b") {
            Ref<Attack> a = tower_attack_at(t, key == "skill_a" ? k_volley : k_bramble);
            if (!a) return;
            // A power without a cooldown value leaves the attack's old one in place. This comes
            // before the line that back-dates ts, which needs the new cooldown.
            a->cooldown = power_value(power, "cooldown", level, a->cooldown.value_or(0));
            a->bullet = Name(level_name(key == "skill_a" ? "bullet_ranger_skill_a_lvl" : "bullet_ranger_skill_b_lvl", level));
            if (key == "skill_b") a->extra.set("ignore_mod", level_name(k_marker_stem, level));
            // At level 1 the last use is set one full cooldown back, so the new skill is ready at
            // once: bought at 30 with a cooldown of 12, ts becomes 18. Higher levels leave the
            // running cooldown alone.
            if (level == 1) a->ts = now(store) - a->cooldown.value_or(0);
            return;
        }
        Ref<Attack> bounce = tower_attack_at(t, k_bounce);
        // On the first purchase this is the plain shot, whose cooldown the bouncing shot takes
        // over. After that both handles point to the bouncing shot, so the cooldown stays as it is
        // and only the bullet changes.
        Ref<Attack> basic = tower_attack_at(t, st.bounce_is_basic ? k_bounce : k_basic);
        if (!bounce || !basic) return;
        bounce->cooldown = basic->cooldown;
        bounce->bullet = Name(level_name("bullet_ranger_skill_c_lvl", level));
        st.bounce_is_basic = true;
    });
}

// The wait is counted from the caller's start time, so time already spent counts towards it. If it
// is already over, the coroutine ends without giving up a tick.
Task<> wait_answering(Store& store, EntityPtr t, RangerState& st, double start, double seconds) {
    while (!time_reached(now(store) - start, seconds)) {
        ranger_purchases(store, t, st);
        co_await next_tick();
    }
}

// Waits for the shooter's sprite instead of a set number of seconds, so the length of the opening
// is decided by the animation alone.
Task<> animation_answering(Store& store, EntityPtr t, RangerState& st) {
    while (!animation_finished(store, t, k_shooter)) {
        ranger_purchases(store, t, st);
        co_await next_tick();
    }
}

// Finds the foremost enemy whose health is at or below the threshold share. With a share of 0.2,
// an enemy of 500 full health qualifies at 100 or less. Health that has not been set counts as
// full.
std::optional<ForemostEnemy> weakened(Store& store, const EntityPtr& t, const Attack& u) {
    const Table* power = tower_power(*t, "ultimate");
    const double share = power ? power->get("instakill_hp_threshold").number_or(0) : 0;
    return tower_foremost_in_range(store, t, u, std::nullopt, [share](const EntityPtr& e, Vec2) {
        return e->health && e->health->hp.value_or(e->health->hp_max) <= share * e->health->hp_max;
    });
}

Task<> ranger_ultimate(Store& store, EntityPtr t, Ref<Attack> u, RangerState& st) {
    const std::optional<ForemostEnemy> trigger = weakened(store, t, *u);
    if (!trigger) {
        // A search that finds nobody only puts off the next try by a few frames; the full cooldown
        // starts further down, once there is a target.
        retry_attack(store, *u, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    u->ts = now(store);
    emit_signal(store, "tower-ultimate-used", t->id);
    const std::string name = shooter_play(store, t, u->animation.value_or(Name("ultimate")), pos_of(*trigger->enemy));
    queue_sounds(store, u->extra.get("sound_cast"));
    Task<> cast = wait_answering(store, t, st, u->ts, u->shoot_time.value_or(0));
    co_await std::move(cast);
    // During the cast the first enemy may have died or another may have become weak, so the search
    // is repeated. If it finds nobody, the shot still goes to the enemy that triggered it.
    const std::optional<ForemostEnemy> again = weakened(store, t, *u);
    Task<> shot = release_arrow(store, t, *u, again ? again->enemy : trigger->enemy, name, std::nullopt);
    co_await std::move(shot);
}

// Modifiers already marked for removal do not count. If the given mod is not a string, the first
// remaining modifier is enough for a match.
bool carries_mod(Store& store, const EntityPtr& e, const Value& mod) {
    for (const EntityPtr& m : modifiers_on(store, e->id)) {
        if (m->pending_removal) continue;
        if (!mod.is_string() || m->template_name.view() == mod.string_or("")) return true;
    }
    return false;
}

Task<> poison_volley(Store& store, EntityPtr t, Ref<Attack> a, RangerState& st) {
    // The look-ahead here is the shoot time alone; the searches inside the loop use the arrow's
    // flight time, when the release is imminent.
    const std::optional<ForemostEnemy> trigger = tower_foremost_in_range(store, t, *a, a->shoot_time.value_or(0));
    if (!trigger) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    const Table* power = tower_power(*t, "skill_a");
    // The effect names are optional entries of the power record; a missing one yields no name and
    // the effect is skipped.
    const auto fx_of = [power](std::string_view key) -> std::optional<Name> {
        if (!power || !power->get(key).is_string()) return std::nullopt;
        return Name(power->get(key).string_or(""));
    };
    if (auto start_fx = fx_of("start_fx")) {
        if (EntityPtr e = create_effect(store, *start_fx, pos_of(*t) + shooter_offset(t))) queue_insert(store, e);
    }
    const Name group = a->animation.value_or(Name("shoot"));
    // The cooldown starts here, before the opening animation, so the time the volley takes is part
    // of it.
    a->ts = now(store);
    shooter_play(store, t, group, pos_of(*trigger->enemy), "start");
    Task<> opening = animation_answering(store, t, st);
    co_await std::move(opening);
    // The poison's name is read from the arrow template, so the search below can pass over enemies
    // that already carry it.
    const EntityPtr arrow = a->bullet && store.services.db ? store.services.db->find_template(a->bullet->view()) : EntityPtr();
    const Value poison = arrow && arrow->bullet ? arrow->bullet->mod : Value();
    const double p = arrow_time(store, a->bullet) + fts(k_volley_extra_frames);
    std::vector<EntityId> shot;
    // The number of arrows is settled after the opening animation: a level bought during the
    // opening still adds its arrows, one bought during the loop counts from the next volley.
    const auto count = static_cast<int>(power ? power_value(*power, "arrow_count", power_level(*t, "skill_a"), 1) : 1);
    for (int k = 1; k <= count; ++k) {
        // The first enemy may have left the store between two arrows; the shooter then faces the
        // position recorded when the volley was triggered.
        const Vec2 aim = find_entity(store, trigger->enemy->id) ? pos_of(*trigger->enemy) : trigger->pos;
        const std::string name = shooter_play(store, t, group, aim, "loop");
        Task<> wait = wait_answering(store, t, st, now(store), a->shoot_time.value_or(0));
        co_await std::move(wait);
        // Each arrow looks for an enemy that this volley has not yet shot at and that is not
        // poisoned, which spreads the poison over the group.
        const std::optional<ForemostEnemy> fresh = tower_foremost_in_range(store, t, *a, p, [&](const EntityPtr& e, Vec2) {
            return std::find(shot.begin(), shot.end(), e->id) == shot.end() && !carries_mod(store, e, poison);
        });
        // When no fresh enemy is left, the remaining arrows go to the first one. With four arrows
        // and two unpoisoned enemies in range, each gets one and the last two both fly at the
        // trigger.
        const EntityPtr target = fresh ? fresh->enemy : trigger->enemy;
        shot.push_back(target->id);
        Task<> release = release_arrow(store, t, *a, target, name, fx_of("poison_shot_fx"));
        co_await std::move(release);
    }
    shooter_play(store, t, group, pos_of(*trigger->enemy), "end");
    Task<> closing = y_animation_wait(store, t, k_shooter);
    co_await std::move(closing);
}

// The marker's source is not compared, so a marker set by another tower also counts. Matching on
// the stem keeps a marker of an older level valid after an upgrade.
bool bramble_marked(const Store& store, const EntityPtr& e) {
    for (const auto& [id, m] : store.entities) {
        if (m->modifier && m->modifier->target_id == e->id &&
            m->template_name.view().find(k_marker_stem) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

Task<> bramble_shot(Store& store, EntityPtr t, Ref<Attack> a, RangerState& st) {
    const PathDb* paths = store.services.path_db;
    const std::optional<ForemostEnemy> trigger =
        tower_foremost_in_range(store, t, *a, a->shoot_time.value_or(0), [&](const EntityPtr& e, Vec2) {
            // The brambles grow around a path node, so the trigger must stand at a valid one.
            // Without a path database no enemy passes this test and the skill only retries.
            return e->nav_path && paths &&
                   paths->is_node_valid(static_cast<int>(e->nav_path->pi), static_cast<int>(e->nav_path->ni)) &&
                   !bramble_marked(store, e);
        });
    if (!trigger) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    a->ts = now(store);
    const Table* power = tower_power(*t, "skill_b");
    const std::string name(power ? power->get("animation_name").string_or("shoot") : "shoot");
    // The flip is set by hand and the name comes straight from the power record, with no facing
    // added; the same plain name later serves as the key for the start offset.
    animation_start(t, Name(name), trigger->pos.x < t->pos->x, now(store), false, k_shooter);
    Task<> cast = wait_answering(store, t, st, a->ts, a->shoot_time.value_or(0));
    co_await std::move(cast);
    // The second search leads by the arrow's flight time and leaves out enemies marked during the
    // cast, perhaps by another tower. If it finds nobody, the trigger is shot at all the same.
    const std::optional<ForemostEnemy> fresh = tower_foremost_in_range(
        store, t, *a, arrow_time(store, a->bullet), [&](const EntityPtr& e, Vec2) { return !bramble_marked(store, e); });
    const EntityPtr target = fresh ? fresh->enemy : trigger->enemy;
    // The marker is queued before the arrow is released, not when it lands, so that towers
    // searching during the flight choose somebody else.
    if (EntityPtr m = tower_entity_of(store, k_who, a->extra.get("ignore_mod").string_or(""), pos_of(*target)); m && m->modifier) {
        m->modifier->target_id = target->id;
        m->modifier->source_id = t->id;
        queue_insert(store, m);
    }
    Task<> release = release_arrow(store, t, *a, target, name, std::nullopt);
    co_await std::move(release);
}

// Unlike the skills, this shot does not answer purchases while it waits, so the flight time worked
// out at its start still belongs to the bullet that is fired.
Task<> basic_shot(Store& store, EntityPtr t, Ref<Attack> a, RangerState& st) {
    const double p = arrow_time(store, a->bullet);
    const std::optional<ForemostEnemy> trigger = tower_foremost_in_range(store, t, *a, p);
    if (!trigger) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        // With nobody in range the idle loop is started over, unflipped, once per long idle pause
        // and not on every failed search, which would hold it at its first frames.
        if (time_passed(now(store) - st.idle_reset, t->tower->long_idle_cooldown)) {
            st.idle_reset = now(store);
            animation_start(t, k_idle, false, now(store), true, k_shooter);
        }
        co_return;
    }
    a->ts = now(store);
    const std::string name = shooter_play(store, t, a->animation.value_or(Name("shoot")), pos_of(*trigger->enemy));
    const double from = now(store);
    while (!time_reached(now(store) - from, a->shoot_time.value_or(0))) co_await next_tick();
    const std::optional<ForemostEnemy> fresh = tower_foremost_in_range(store, t, *a, p);
    Task<> release = release_arrow(store, t, *a, fresh ? fresh->enemy : trigger->enemy, name, std::nullopt);
    co_await std::move(release);
    // A shot animation with "_3" in its name is left as it ended; after the others the shooter
    // goes back to idle, keeping its flip.
    if (name.find("_3") == std::string::npos) animation_start(t, k_idle, std::nullopt, now(store), true, k_shooter);
}

}  // namespace

// Rounds down but never below 1, so a long chain of jumps still hurts: 25 at 0.5 gives 12, and 1
// at 0.5 stays 1.
double bounce_damage(double bound, double mult) {
    return std::max(1.0, std::floor(bound * mult));
}

// Splits the count into shares of 50, 30 and 20 percent from the inner ring outwards. Each share
// is rounded up, so the total can exceed the count: 12 gives 6, 4 and 3, which is 13.
std::array<int, 3> bramble_rings(double count) {
    return {static_cast<int>(std::ceil(count * 0.5)), static_cast<int>(std::ceil(count * 0.3)),
            static_cast<int>(std::ceil(count * 0.2))};
}

Task<> tower_ranger_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> basic = tower_attack_at(self, k_basic);
    // The skill loop is built from the basic attack, so a template without one stops here; the
    // other attacks may be absent and are tested before use.
    if (!basic) throw std::runtime_error("ranger tower has no attack");
    SkillLoop loop = start_skill_loop(store, self, *basic, tower_attack_at(self, k_ultimate));
    RangerState st;
    st.idle_reset = now(store);
    for (;;) {
        skill_loop_first_wave(store, loop);
        // A blocked tower neither answers purchases nor attacks. The bookkeeping for the first
        // wave stands before this test and so goes on meanwhile.
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        // Purchases are answered before the attacks are looked at, so a skill bought at level 1
        // can fire in this same pass.
        ranger_purchases(store, self, st);
        towers_swaped(store, self, self->attacks->list);
        // Besides its cooldown the ultimate must be bought, not switched off and no longer waiting
        // for the first wave. It comes first, so it is not held up by a volley that is ready at
        // the same time.
        if (loop.ultimate && tower_power(*self, "ultimate") && !loop.ultimate->disabled &&
            !loop.ultimate_waits_first_wave && attack_ready(store, *loop.ultimate)) {
            Task<> t = ranger_ultimate(store, self, loop.ultimate, st);
            co_await std::move(t);
        }
        // An attack that fires does not restart the pass: the next one
        // follows in the same tick.
        if (Ref<Attack> a = tower_attack_at(self, k_volley); a && power_level(*self, "skill_a") > 0 && attack_ready(store, *a)) {
            Task<> t = poison_volley(store, self, a, st);
            co_await std::move(t);
        }
        if (Ref<Attack> a = tower_attack_at(self, k_bramble);
            a && power_level(*self, "skill_b") > 0 && attack_ready(store, *a)) {
            Task<> t = bramble_shot(store, self, a, st);
            co_await std::move(t);
        }
        // The place is chosen anew on each pass because buying skill C, even during a cast above,
        // moves the basic attack from place 1 to place 4.
        if (Ref<Attack> a = tower_attack_at(self, st.bounce_is_basic ? k_bounce : k_basic); a && attack_ready(store, *a)) {
            Task<> t = basic_shot(store, self, a, st);
            co_await std::move(t);
        }
        // Gives up one tick even when nothing was ready; without it the loop would spin forever
        // inside a single tick.
        co_await next_tick();
    }
}

// Modifiers that name this tower as their source, such as the bramble markers, are taken away with
// it.
bool tower_ranger_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    remove_sourced_modifiers(store, self);
    return true;
}

// Does its whole work at insertion and returns false on every path, so the spawner does not stay
// in the store; only the aura and the brambles it queued do.
bool bramble_spawner_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const PathDb* paths = store.services.path_db;
    if (!paths) return false;
    const Value& target_id = self->extra.get("target_id");
    const EntityPtr target = target_id.is_number() ? find_entity(store, static_cast<EntityId>(target_id.as_number())) : EntityPtr();
    // A target that is still alive draws the patch to where it stands now; otherwise it grows at
    // the spawner's own position.
    const Vec2 point = target && target->pos && !is_dead(*target) ? pos_of(*target) : pos_of(*self);
    std::vector<NearestNode> near = paths->nearest_nodes(point.x, point.y);
    std::stable_sort(near.begin(), near.end(), [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
    // The nodes are sorted by distance, so the first valid one is also the nearest valid one. If
    // there is none, nothing grows.
    const auto valid = std::find_if(near.begin(), near.end(),
                                    [paths](const NearestNode& n) { return paths->is_node_valid(n.pi, n.ni); });
    if (valid == near.end()) return false;
    // The middle index is fixed at 1 whichever node was found. If that node has no position, the
    // landing point becomes the centre.
    const Vec2 centre = paths->node_pos({valid->pi, 1, valid->ni}).value_or(point);
    const EntityPtr aura = tower_entity_of(store, k_who, self->extra.get("slow_aura").string_or(""), centre);
    // Radius and duration of the patch come from the aura, so without it no brambles are laid out
    // either.
    if (!aura || !aura->aura) return false;
    if (self->aura) aura->aura->level = self->aura->level;
    queue_insert(store, aura);
    const double radius = aura->aura->radius;
    const double duration = aura->aura->duration;
    const std::string stem(self->extra.get("brambles").string_or(""));
    std::vector<int> bag;
    const std::array<int, 3> rings = bramble_rings(self->extra.get("bramble_count").number_or(0));
    for (int i = 1; i <= 3; ++i) {
        const int count = rings[static_cast<std::size_t>(i - 1)];
        // The rings lie at 0.5, 0.8 and 1.1 times 85 percent of the aura's radius. For a radius of
        // 100 that is 42.5, 68 and 93.5, all within the slowed area before the scatter is added.
        const double r = 0.85 * radius * (0.2 + 0.3 * i);
        for (int k = 1; k <= count; ++k) {
            // Spreads the ring evenly over the full turn: with a count of 4 the brambles stand at
            // 90, 180, 270 and 360 degrees. A count of 0 never enters the loop, so the division is
            // not reached.
            const Vec2 p = point_on_ellipse(centre, r, k * 2 * std::numbers::pi / count);
            // A place off the path is dropped without a substitute, so fewer brambles than the
            // ring's count may appear.
            if (!paths->valid_node_nearby(p.x, p.y)) continue;
            // Variants are drawn from a bag without being put back, so all five appear before one
            // repeats. The bag is shared by the three rings and refilled only when empty.
            if (bag.empty()) {
                for (int v = 1; v <= k_bramble_variants; ++v) bag.push_back(v);
            }
            // The draw includes both ends, from 1 to the size of the bag; taking off 1 turns it
            // into an index.
            const auto pick = static_cast<std::size_t>(store_random(store).integer(1, static_cast<std::int64_t>(bag.size())) - 1);
            const int variant = bag[pick];
            bag.erase(bag.begin() + static_cast<std::ptrdiff_t>(pick));
            const Vec2 at{p.x + frandom(store, -k_bramble_scatter, k_bramble_scatter),
                          p.y + frandom(store, -k_bramble_scatter, k_bramble_scatter)};
            if (EntityPtr b = tower_entity_of(store, k_who, stem + "_" + std::to_string(variant), at)) {
                b->extra.set("duration", duration);
                // The rings start 0, 0.1 and 0.2 seconds after insertion, so the patch grows
                // outwards from its centre.
                b->extra.set("delay_animation_start", 0.1 * (i - 1));
                queue_insert(store, b);
            }
        }
    }
    return false;
}

namespace {

// An empty string counts as no name, so a template can switch an animation off by leaving its name
// empty.
std::optional<Name> name_of(const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    if (!v.is_string() || v.string_or("").empty()) return std::nullopt;
    return Name(v.string_or(""));
}

// Sprite places start at 1; a missing, zero or negative entry therefore becomes the first sprite.
std::size_t sprite_index(const Entity& e, std::string_view key) {
    return static_cast<std::size_t>(std::max(1.0, e.extra.get(key).number_or(1)));
}

// Without a path database nothing counts as off the path, and the brambles live out their full
// time.
bool off_path(const Store& store, const EntityPtr& self) {
    return store.services.path_db && !store.services.path_db->valid_node_nearby(self->pos->x, self->pos->y);
}

// Common end for a bramble that ran its time and one that lost the path: it withers if it has an
// end animation and is then removed.
Task<> bramble_end(Store& store, EntityPtr self) {
    if (auto end = name_of(*self, "animation_end")) {
        Task<> t = y_animation_play(store, self, end, std::nullopt, now(store), 1, sprite_index(*self, "end_sprite_idx"));
        co_await std::move(t);
    }
    queue_remove(store, self);
}

}  // namespace

Task<> bramble_decal_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const double delay = self->extra.get("delay_animation_start").number_or(0);
    if (delay > 0) {
        const double from = now(store);
        while (!time_reached(now(store) - from, delay)) co_await next_tick();
    }
    // The sprite is set moving only after the delay, which is what makes the outer rings grow
    // later than the inner one.
    sprite_at(self, 1).animated = true;
    if (auto start = name_of(*self, "animation_start")) {
        animation_start(self, start, std::nullopt, now(store), false, 1);
        // The path is tested on every tick while the bramble grows; if it is no longer valid here,
        // the growth is cut short and the idle phase below is skipped as well.
        while (!animation_finished(store, self, 1)) {
            if (off_path(store, self)) break;
            co_await next_tick();
        }
    }
    if (auto idle = name_of(*self, "animation_idle"); idle && !off_path(store, self)) {
        animation_start(self, idle, std::nullopt, now(store), true, sprite_index(*self, "idle_sprite_idx"),
                        self->extra.get("idle_force_ts").truthy());
        const double ts = now(store);
        self->extra.set("ts", ts);
        // The duration is read again on each tick, so a value changed while the bramble stands
        // takes effect at once.
        while (!time_reached(now(store) - ts, self->extra.get("duration").number_or(0)) && !off_path(store, self)) {
            co_await next_tick();
        }
    }
    Task<> end = bramble_end(store, self);
    co_await std::move(end);
}

Task<> bramble_stun_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    EntityPtr target = modkit::target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    Task<> start = y_animation_play(store, self, name_of(*self, "animation_start"), std::nullopt, now(store));
    co_await std::move(start);
    animation_start(self, name_of(*self, "animation_idle"), std::nullopt, now(store), false);
    const Modifier& m = *self->modifier;
    // The end animation starts `out_before` seconds early, so that it plays within the stun: a
    // duration of 3 with 0.5 ends the loop 2.5 seconds after the modifier's ts.
    const double until = m.duration.value_or(0) - self->extra.get("out_before").number_or(0);
    for (;;) {
        // The target is looked up on each tick because it may leave the store meanwhile; its loss
        // or death ends the idle phase early, but the end animation still plays.
        target = modkit::target_of(store, self);
        if (!target || is_dead(*target) || time_reached(now(store) - m.ts, until)) break;
        // The sprites follow the unit's modifier offset as it changes, unless the template brings
        // offsets of its own.
        if (m.use_mod_offset && target->unit && m.extra.get("custom_offsets").is_nil()) {
            for (const Ref<Sprite>& s : self->render->sprites) s->offset = target->unit->mod_offset;
        }
        co_await next_tick();
    }
    Task<> end = y_animation_play(store, self, name_of(*self, "animation_end"), std::nullopt, now(store));
    co_await std::move(end);
    queue_remove(store, self);
}

namespace {

// Lists the enemies a clone may jump to from where it is now, nearest first. Those already struck
// are left out, so one clone does not hit the same enemy twice.
std::vector<EntityPtr> jump_candidates(const Store& store, const EntityPtr& self, const std::vector<EntityId>& struck) {
    const Bullet& b = *self->bullet;
    std::vector<EntityPtr> found = find_enemies_in_range(
        store, store.entities, pos_of(*self), 0, self->extra.get("bounce_range").number_or(0), b.vis_flags, b.vis_bans,
        [&struck](const EntityPtr& e, Vec2) { return std::find(struck.begin(), struck.end(), e->id) == struck.end(); });
    const Vec2 at = pos_of(*self);
    std::stable_sort(found.begin(), found.end(), [at](const EntityPtr& x, const EntityPtr& y) {
        return distance(pos_of(*x), at) < distance(pos_of(*y), at);
    });
    return found;
}

// Lowers the damage on every jump, the first included. A clone that starts with 40 to 60 and a
// factor of 0.5 strikes its first enemy with 20 to 30 and the next with 10 to 15.
void jump_to(const EntityPtr& self, const EntityPtr& target) {
    Bullet& b = *self->bullet;
    const double mult = self->extra.get("bounce_damage_mult").number_or(1);
    b.to = hit_point(*target);
    b.target_id = target->id;
    b.damage_min = bounce_damage(b.damage_min.number_or(0), mult);
    b.damage_max = bounce_damage(b.damage_max.number_or(0), mult);
}

// Only a hit expected to kill pays extra gold. The payment is announced by the got-gold signal
// with place and amount; the coin effect is optional and does not affect it.
void got_gold(Store& store, const Bullet& b, Vec2 to, bool kill) {
    const double gold = b.extra.get("extra_gold").number_or(0);
    if (gold <= 0 || !kill) return;
    if (auto coins = name_field(b.extra, "hit_fx_coins")) {
        if (EntityPtr fx = create_effect(store, *coins, to)) queue_insert(store, fx);
    }
    emit_signal(store, "got-gold", Codec<Vec2>::get(to), gold);
}

}  // namespace

bool bounce_clone_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    // A clone of an arrow that missed is refused, as is one that finds nobody to jump to, so the
    // update can count on having a target point.
    if (self->extra.get("missed").truthy()) return false;
    const Value& arrow_target = self->extra.get("target_id");
    std::vector<EntityId> skip;
    // The arrow has already struck this enemy, so the first jump must lead to another one.
    if (arrow_target.is_number()) skip.push_back(static_cast<EntityId>(arrow_target.as_number()));
    const std::vector<EntityPtr> found = jump_candidates(store, self, skip);
    if (found.empty()) return false;
    self->bullet->from = pos_of(*self);
    jump_to(self, found.front());
    return true;
}

Task<> bounce_clone_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    // Counting starts at 1 because the insertion has already made the first jump. With a maximum
    // of 3 the clone reaches three targets and ends after the third.
    double bounces = 1;
    std::vector<EntityId> struck;
    if (const Value& first = self->extra.get("target_id"); first.is_number()) {
        struck.push_back(static_cast<EntityId>(first.as_number()));
    }
    // The trail is ours: its handle is kept while the clone flies.
    const EntityPtr trail = create_trail(store, self);
    const double speed = self->extra.get("fixed_speed").number_or(0);
    const double max_bounces = self->extra.get("max_bounces").number_or(1);
    for (;;) {
        const double step = speed * store.tick_length;
        // At or within one step of its goal the clone counts as arrived, so it does not fly past
        // and turn back. A speed of 600 with a tick of 0.05 seconds makes a step of 30.
        if (distance(pos_of(*self), *b.to) > step) {
            // The goal follows a living target. If the target dies or vanishes, the clone flies on
            // to the last known point and looks for its next jump from there.
            if (EntityPtr t = find_entity(store, b.target_id); t && !is_dead(*t)) b.to = hit_point(*t);
            const Vec2 dir = normalize(*b.to - pos_of(*self));
            b.speed = dir * speed;
            self->pos->x += dir.x * step;
            self->pos->y += dir.y * step;
            if (!b.ignore_rotation && self->render && !self->render->sprites.empty()) {
                sprite_at(self, 1).r = std::atan2(dir.y, dir.x);
            }
            co_await next_tick();
            continue;
        }
        if (EntityPtr t = find_entity(store, b.target_id); t && !is_dead(*t)) {
            if (EntityPtr d = create_bullet_damage(store, b, t->id, self->id)) {
                // The kill is predicted before the damage is queued and compared with the health
                // the enemy has at this moment; health that is not set counts as full.
                const bool kill = predict_damage(t, d) >= t->health->hp.value_or(t->health->hp_max);
                queue_damage(store, d);
                got_gold(store, b, *b.to, kill);
            }
            struck.push_back(t->id);
            queue_sounds(store, self->extra.get("sound_hit"));
        }
        if (b.hit_fx) {
            if (EntityPtr fx = create_effect(store, *b.hit_fx, *b.to)) queue_insert(store, fx);
        }
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
        if (bounces >= max_bounces) break;
        // The range is measured from the clone, not from the tower, so a chain may lead well away
        // from where the arrow was shot.
        const std::vector<EntityPtr> next = jump_candidates(store, self, struck);
        if (next.empty()) break;
        bounces += 1;
        jump_to(self, next.front());
    }
    self->extra.set("bounces", bounces);
    queue_remove(store, self);
}

namespace {

// Turns and stretches the ray's sprite so that it reaches from the ray to the aim point. Target
// and aim belong to the caller: a target that has moved too far is cleared there, and the aim then
// stays at its last value.
void ray_aim(Store& store, const EntityPtr& self, EntityPtr& target, Vec2& aim) {
    const Bullet& b = *self->bullet;
    const bool track = self->extra.get("track_target").truthy();
    if (track && target && target->motion) {
        const Vec2 tracked = b.ignore_hit_offset ? pos_of(*target) : hit_point(*target);
        const Vec2 d = tracked - *b.to;
        // The distance is taken per axis from `to`, which this function does not move. With a
        // limit of 100, a target 60 across and 80 down from that point is still followed, because
        // only the larger value counts.
        if (std::max(std::abs(d.x), std::abs(d.y)) > b.max_track_distance) {
            behaviour_log(store).paranoid("(%s) ray_simple target (%s) out of max_track_distance", self->id, target->id);
            target.reset();
        } else {
            aim = hit_point(*target);
        }
    }
    Sprite& s = sprite_at(self, 1);
    const Vec2 d = aim - pos_of(*self);
    s.r = std::atan2(d.y, d.x);
    const double width = self->extra.get("image_width").number_or(1);
    Vec2 scale = s.scale.value_or(Vec2{1, 1});
    // The image is stretched along its length only: 200 wide and a target 300 away give a scale of
    // 1.5. A width of zero or less counts as 1, which avoids dividing by zero.
    scale.x = std::hypot(d.x, d.y) / (width > 0 ? width : 1);
    s.scale = scale;
}

void ray_hit(Store& store, const EntityPtr& self, const EntityPtr& target) {
    const Bullet& b = *self->bullet;
    if (target) {
        ModOrders orders;
        orders.source_id = b.source_id;
        (void)queue_mods(store, b.mod, target->id, orders);
        if (EntityPtr d = create_bullet_damage(store, b, target->id, self->id)) {
            const bool kill = target->health && predict_damage(target, d) > target->health->hp.value_or(target->health->hp_max);
            queue_damage(store, d);
            got_gold(store, b, *b.to, kill);
        }
        if (b.hit_fx) {
            if (EntityPtr fx = create_effect(store, *b.hit_fx, hit_point(*target))) {
                // The hit effect takes over the ray's rotation, so it points the way the shot
                // came.
                if (fx->render && !fx->render->sprites.empty()) sprite_at(fx, 1).r = sprite_at(self, 1).r;
                queue_insert(store, fx);
            }
        }
        return;
    }
    // Without a target the ray leaves marks on the ground only if its template asks for them.
    if (!self->extra.get("missed_shot").truthy()) return;
    const Vec2 to = *b.to;
    // The ground test is made at the ray's origin beside the tower.
    if (store.services.grid && !store.services.grid->cell_is_only(self->pos->x, self->pos->y, TERRAIN_LAND)) return;
    for (const char* key : {"missed_arrow_decal", "missed_arrow_dust", "missed_arrow"}) {
        const std::string name(self->extra.get(key).string_or(""));
        if (name.empty()) continue;
        // Only the arrow stuck in the ground is turned, and only when the shot went to the right.
        // With no known origin the comparison is equal and nothing is flipped.
        const bool flip = std::string_view(key) == "missed_arrow" && to.x > b.from.value_or(to).x;
        (void)insert_sprite(store, name, to, flip);
    }
}

}  // namespace

Task<> ranger_ray_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Bullet& b = *self->bullet;
    EntityPtr target = find_entity(store, b.target_id);
    const std::optional<EntityId> source = b.source_id;
    // A ray without a goal is aimed at its target, or at its own position if the target is already
    // gone.
    if (!b.to) b.to = target ? hit_point(*target) : pos_of(*self);
    Vec2 aim = *b.to;
    const bool track = self->extra.get("track_target").truthy();
    if (track && target && target->motion && !b.ignore_hit_offset) b.to = hit_point(*target);
    Sprite& s = sprite_at(self, 1);
    if (!s.scale) s.scale = Vec2{1, 1};
    // Restarts the sprite's clock. Every wait below, the hit delay included, is measured from this
    // moment.
    s.ts = now(store);
    ray_aim(store, self, target, aim);
    const double hit_time = self->extra.get("hit_time").number_or(0);
    // A hit time of one tick or less skips this phase. Otherwise the ray is held here, following
    // its target, and the blow can only fall afterwards.
    if (hit_time > store.tick_length) {
        while (!time_reached(now(store) - s.ts, hit_time)) {
            co_await next_tick();
            target = target ? find_entity(store, target->id) : EntityPtr();
            // An enemy that can no longer be struck by ranged attacks is let go, and the ray then
            // counts as having no target.
            if (target && target->vis && (target->vis->bans & F_RANGED)) target.reset();
            if (track) ray_aim(store, self, target, aim);
        }
    }
    const double hit_delay = self->extra.get("hit_delay").number_or(0);
    const Value& ray_duration = self->extra.get("ray_duration");
    bool hit = false;
    for (;;) {
        // A numeric duration decides how long the ray stays; without one it lasts as long as its
        // animation.
        if (ray_duration.is_number() ? time_reached(now(store) - s.ts, ray_duration.as_number())
                                     : animation_finished(store, self, 1)) {
            break;
        }
        if (track) ray_aim(store, self, target, aim);
        // The ray does not outlive the tower that shot it: if the source is gone before the blow,
        // no damage is done.
        if (!find_entity(store, source)) break;
        // The flag keeps the blow to a single one, though the ray stays visible for more ticks.
        // The target is looked up once more, since it may have left during the wait.
        if (!hit && time_passed(now(store) - s.ts, hit_delay)) {
            hit = true;
            target = target ? find_entity(store, target->id) : EntityPtr();
            ray_hit(store, self, target);
        }
        co_await next_tick();
        // A ray whose sprite starts hidden is shown only after the first tick of this loop, when
        // it has already been turned and stretched.
        s.hidden = false;
    }
    queue_remove(store, self);
}

// The names are the keys under which the behaviours are found, so they must match those the
// templates use. The bramble spawner has no update because it never stays in the store.
void register_ranger_tower_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_ranger", {.update = &tower_ranger_update, .remove = &tower_ranger_remove}},
        {"controller_bramble_spawner", {.insert = &bramble_spawner_insert}},
        {"decal_ranger_skill_b", {.update = &bramble_decal_update}},
        {"mod_ranger_skill_b_stun", {.update = &bramble_stun_update}},
        {"bullet_tower_ranger_skill_c_bounce_clone", {.insert = &bounce_clone_insert, .update = &bounce_clone_update}},
        {"bullet_tower_ranger_ultimate", {.update = &ranger_ray_update}},
    });
}

}  // namespace zq::game

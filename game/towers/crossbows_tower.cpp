/*
 * Drives a tower whose shooters take turns at an aimed burst, a barrage of volleys and a heavy
 * bolt that may kill outright. One XbowState lives in the tower's update coroutine and is passed
 * by reference to each attack, so turn, mark and idle clock carry over. A completed attack stamps
 * its ts, while a failed search asks for a short retry. Skill B's mark rides on the bolts and on
 * the ultimate's soldier. The ultimate runs as a separate controller that raises the soldier and
 * picks its path; tower, controller and soldier find one another through ids kept in extra.
 */
#include "game/towers/crossbows_tower.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Every retry of this tower: five frames.
constexpr double k_retry_frames = 5;

// Slots count from 1, so i must be at least 1; a missing list or slot gives an empty Ref. Slot 1
// is the barrage, 2 holds skill B's names, 3 is the heavy bolt and 4 the ultimate.
Ref<Attack> timed_at(const EntityPtr& e, std::size_t i) {
    if (!e->timed_attacks || e->timed_attacks->list.size() < i) return {};
    return e->timed_attacks->list[i - 1];
}
std::string text_of(const FreeFields& f, std::string_view k) { return std::string(f.get(k).string_or("")); }
// The fallback works per coordinate: a table with x but no y keeps its x and takes fallback.y.
Vec2 point_of(const Value& v, Vec2 fallback = {}) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(fallback.x), t->get("y").number_or(fallback.y)} : fallback;
}
// The order of the list matters: shooters and crossbows are paired by position, so the second
// crossbow belongs to the second shooter.
std::vector<std::size_t> sids_of(const Entity& t, std::string_view key) {
    std::vector<std::size_t> out;
    if (const Table* list = t.extra.get(key).if_table()) {
        for (const Value& v : list->array()) out.push_back(static_cast<std::size_t>(v.number_or(0)));
    }
    return out;
}
// The result holds a value either way: without a node_prediction it is 0.
std::optional<double> prediction_of(const Attack& a) {
    return a.node_prediction ? std::optional<double>(*a.node_prediction) : std::optional<double>(0.0);
}

// Creates and places an entity but does not insert it, so callers can fill in fields first and
// then queue it. An empty name quietly gives nothing; a name that yields no entity is logged as an
// error.
EntityPtr make(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = name.empty() || !store.services.db ? EntityPtr() : store.services.db->create_entity(name);
    if (!e) {
        if (!name.empty()) behaviour_log(store).error("crossbows: template %s not found", name);
        return {};
    }
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = at.x;
    e->pos->y = at.y;
    return e;
}

// Working state of one tower, owned by tower_crossbows_update. The attacks hold references to it
// across waits, which holds because the update awaits each of them to its end.
struct XbowState {
    std::vector<std::size_t> shooters;
    std::vector<std::size_t> crossbows;
    std::size_t current = 0;  ///< index into shooters
    // Restarted by the basic burst, the heavy bolt and the long idle itself, so the long idle
    // begins only after a quiet spell.
    double long_idle_ts = 0;
    std::string mark;  ///< skill B's mark, once bought
    // Stays 0 until skill C is bought.
    double instakill_chance = 0;
};

// Without any shooters listed it falls back to sprite 1, so waits and start offsets still have a
// sprite to read.
std::size_t current_sid(const XbowState& st) { return st.shooters.empty() ? 1 : st.shooters[st.current]; }

// The shooters' step: the group's animation facing `point` on the current
// shooter or all; a crossbow shows over its shooter only from the front.
// The name last taken, for the bolt's start offset.
Name shooters_play(Store& store, const EntityPtr& t, XbowState& st, Name group, bool flip, Vec2 point, bool all,
                   bool loop) {
    // If no shooter gets played, the caller receives the plain group name back.
    Name last = group;
    for (std::size_t i = 0; i < st.shooters.size(); ++i) {
        if (!all && i != st.current) continue;
        const std::size_t sid = st.shooters[i];
        const auto a = animation_name_facing_point(t, group, point, sid);
        const Name name = a ? a->name : group;
        // Without the flip a sprite keeps its own.
        const auto start = [&](std::size_t at) {
            if (flip && a) {
                animation_start(t, name, a->flip, now(store), loop, at, true);
            } else {
                animation_start(t, name, std::nullopt, now(store), loop, at, true);
            }
        };
        start(sid);
        // There may be fewer crossbows than shooters; the ones without a partner skip this step.
        if (i < st.crossbows.size()) {
            Sprite& bow = sprite_at(t, st.crossbows[i]);
            // A facing whose animation name contains "back" hides the crossbow, and a hidden one
            // is not started either.
            const bool back = name.view().find("back") != std::string_view::npos;
            bow.hidden = back;
            if (!back) start(st.crossbows[i]);
        }
        last = name;
    }
    return last;
}

// Waits on the current shooter's sprite alone. Callers must therefore wait before next_shooter, or
// they would wait on a shooter that did not fire.
Task<> shooter_wait(Store& store, EntityPtr t, const XbowState& st) {
    co_await y_animation_wait(store, t, current_sid(st));
}

// Wraps around, so two shooters go 0, 1, 0. The guard keeps an empty list from dividing by zero.
void next_shooter(XbowState& st) {
    if (!st.shooters.empty()) st.current = (st.current + 1) % st.shooters.size();
}

// Decides how fire_bolt treats a bolt: basic and barrage bolts roll for a critical hit and scatter
// a little, while a heavy bolt does neither but may kill outright.
enum class BoltKind { basic, barrage, heavy };

// Builds one bolt completely and queues it last. If the template gives no entity or no bullet,
// nothing is fired and the caller's routine simply goes on.
void fire_bolt(Store& store, const EntityPtr& t, XbowState& st, std::string_view tmpl, const EntityPtr& target,
               Vec2 predicted, Name anim, BoltKind kind) {
    EntityPtr b = make(store, tmpl, tpos(t));
    if (!b || !b->bullet) return;
    Bullet& bullet = *b->bullet;
    bullet.damage_factor = t->tower->damage_factor;
    if (kind != BoltKind::heavy) roll_critical(store, bullet);
    const Sprite& s = sprite_at(t, current_sid(st));
    // Start offsets come from the basic attack for all three kinds and are keyed by animation
    // name, which is why callers pass on the name shooters_play returned.
    const Ref<Attack>& basic = tower_attack_at(t, 1);
    const Table* offsets = basic ? basic->extra.get("bullet_start_offsets").if_table() : nullptr;
    const Vec2 o = offsets ? point_of(offsets->get(anim.view())) : Vec2{};
    const Vec2 origin = tpos(t);
    // A flipped sprite mirrors only the x offset. With origin x 100, sprite offset 5 and start
    // offset 12 the bolt starts at 117, or at 93 when flipped.
    const Vec2 from{origin.x + s.offset.x + (s.flip_x ? -o.x : o.x), origin.y + s.offset.y + o.y};
    b->pos->x = from.x;
    b->pos->y = from.y;
    bullet.from = from;
    Vec2 to = predicted;
    if (target && target->unit) to = {to.x + target->unit->hit_offset.x, to.y + target->unit->hit_offset.y};
    if (kind != BoltKind::heavy) {
        Random& rnd = store_random(store);
        // Each axis is shifted by at most one unit, so bolts of one burst do not all hit the same
        // spot.
        to.x += static_cast<double>(rnd.integer(-1, 1));
        to.y += static_cast<double>(rnd.integer(-1, 1));
        if (b->render && !b->render->sprites.empty()) {
            const Vec2 p = pos_of(*t);
            b->render->sprites[0]->r = std::atan2(to.y - p.y, to.x - p.x);
        }
    }
    bullet.to = to;
    bullet.source_id = t->id;
    if (target) bullet.target_id = target->id;
    // Before skill B is bought the mark is empty and the template's own mod is left alone.
    if (!st.mark.empty()) bullet.mod = Value(st.mark);
    if (kind == BoltKind::heavy && target) {
        // Drawn before the target is judged, so a boss uses up a random number just as any other
        // target does.
        const double r = store_random(store).real();
        const bool big = target->vis && (target->vis->flags & (F_BOSS | F_MINIBOSS)) != 0;
        const bool banned = target->vis && (target->vis->bans & F_INSTAKILL) != 0;
        // Bosses, minibosses and enemies that ban instant kills take the normal damage. Otherwise
        // the draw must be below the chance: at 0.2 a draw of 0.15 kills and one of 0.2 does not.
        if (!big && !banned && r < st.instakill_chance) {
            bullet.damage_min = 1e99;
            bullet.damage_max = 1e99;
            bullet.damage_type = DAMAGE_INSTAKILL;
        }
    }
    queue_insert(store, b);
}

// Between bolts: a dead target gives way to the foremost enemy near the old
// aim; a living one is aimed at where it will be.
void re_aim(const Store& store, const Attack& basic, double reach, EntityPtr& target, Vec2& predicted) {
    // The search is centred on the old aim, not on the tower, so the replacement stands near where
    // the shooter already points. If nobody is there, the dead target and its aim stay and the
    // bolt still flies to that spot.
    if (target && is_dead(*target)) {
        if (auto f = find_foremost_enemy(store, store.entities, predicted, 0, reach, prediction_of(basic), basic.vis_flags,
                                         basic.vis_bans)) {
            target = f->enemy;
        }
    }
    // Also runs for a target just swapped in, which is how the new aim is set. When no prediction
    // can be made, the previous aim stands.
    if (target && !is_dead(*target) && store.services.path_db) {
        if (auto p = store.services.path_db->predict_enemy_pos(*target, prediction_of(basic))) predicted = *p;
    }
}

Task<> basic_burst(Store& store, EntityPtr t, Ref<Attack> a, XbowState& st) {
    auto found = find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, prediction_of(*a),
                                     a->vis_flags, a->vis_bans);
    if (!found) {
        // An empty range costs five frames rather than a whole cooldown.
        retry_attack(store, *a, fts(k_retry_frames));
        co_return;
    }
    EntityPtr target = found->enemy;
    Vec2 predicted = found->pos;
    // Played once for the whole burst; its name fixes the start offset of all its bolts, even if
    // the aim moves meanwhile.
    const Name anim = shooters_play(store, t, st, Name("shoot"), true, predicted, false, false);
    const std::string bolt(a->bullet ? a->bullet->view() : std::string_view());
    const double reach = a->extra.get("retarget_range").number_or(0);
    // The entries are gaps, not clock times: 0.2 and 0.1 fire at 0.2 s and 0.3 s.
    for (std::size_t k = 0; k < a->shoot_times.size(); ++k) {
        co_await y_wait(store, a->shoot_times[k]);
        re_aim(store, *a, reach, target, predicted);
        fire_bolt(store, t, st, bolt, target, predicted, anim, BoltKind::basic);
        // Checked after the bolt, so a block during a gap still lets that one bolt go and ends the
        // burst there.
        if (t->tower->blocked) break;
    }
    co_await shooter_wait(store, t, st);
    shooters_play(store, t, st, Name("idle"), true, predicted, false, false);
    next_shooter(st);
    // Stamped at the end, so the cooldown counts from the finished animation, not from the first
    // bolt.
    a->ts = now(store);
    st.long_idle_ts = now(store);
}

Task<> barrage(Store& store, EntityPtr t, Ref<Attack> a, Ref<Attack> basic, XbowState& st) {
    // This search only decides whether the barrage is worth starting, with its own range and
    // flags. Volleys then pick their targets by the basic attack's rules.
    const auto trigger =
        find_foremost_enemy(store, store.entities, pos_of(*t), 0, a->extra.get("detection_range").number_or(0),
                            a->extra.get("prediction").number_or(0), a->vis_flags, a->vis_bans);
    const auto least = static_cast<std::size_t>(a->extra.get("min_targets").number_or(1));
    // Too few enemies is treated like none: no animation starts and a short retry follows.
    if (!trigger || trigger->sorted.size() < least) {
        retry_attack(store, *a, fts(k_retry_frames));
        co_return;
    }
    queue_sound(store, a->sound);
    const Vec2 facing = pos_of(*trigger->enemy);
    shooters_play(store, t, st, Name("skill_a_in"), false, facing, true, false);
    co_await shooter_wait(store, t, st);
    shooters_play(store, t, st, Name("skill_a_idle"), true, facing, true, true);
    const double start = now(store);
    const double duration = a->duration.value_or(0);
    // So far in the past that the first volley is due at once.
    double last_volley = -1e99;
    const std::string bolt(a->bullet ? a->bullet->view() : std::string_view());
    const int shots = static_cast<int>(a->extra.get("shots_per_attack").number_or(1));
    const double reach = a->extra.get("retarget_range").number_or(0);
    // The duration is checked between volleys, so one already under way is finished even if it
    // runs over.
    while (!time_passed(now(store) - start, duration) && !t->tower->blocked) {
        if (time_passed(now(store) - last_volley, a->extra.get("attack_cooldown").number_or(0))) {
            // With nobody in range the stance is held and the search repeats next tick;
            // last_volley stays put, so a volley starts as soon as an enemy appears.
            if (auto f = find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, prediction_of(*basic),
                                             basic->vis_flags, basic->vis_bans)) {
                EntityPtr target = f->enemy;
                Vec2 predicted = f->pos;
                for (int j = 0; j < shots; ++j) {
                    const Name anim = shooters_play(store, t, st, Name("shoot_skill_a"), true, predicted, false, false);
                    co_await y_wait(store, a->shoot_time.value_or(0));
                    re_aim(store, *basic, reach, target, predicted);
                    fire_bolt(store, t, st, bolt, target, predicted, anim, BoltKind::barrage);
                    co_await y_wait(store, a->extra.get("time_between_shots").number_or(0));
                    if (t->tower->blocked) break;
                }
                co_await shooter_wait(store, t, st);
                // Only the shooter that fired returns to the barrage stance, so this must come
                // before the turn passes on.
                shooters_play(store, t, st, Name("skill_a_idle"), true, predicted, false, true);
                next_shooter(st);
                // Taken after the volley, so attack_cooldown is the pause between volleys, not the
                // distance between their starts.
                last_volley = now(store);
            }
        }
        co_await next_tick();
    }
    // Stamped before the closing animation, so that animation already counts toward the cooldown.
    a->ts = now(store);
    shooters_play(store, t, st, Name("skill_a_out"), false, t->tower->long_idle_pos, true, false);
    co_await shooter_wait(store, t, st);
}

Task<> heavy_bolt(Store& store, EntityPtr t, Ref<Attack> c, XbowState& st) {
    auto found = find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, prediction_of(*c),
                                     c->vis_flags, c->vis_bans);
    if (!found) {
        retry_attack(store, *c, fts(k_retry_frames));
        co_return;
    }
    const Name anim = shooters_play(store, t, st, Name("skill_c"), true, found->pos, false, false);
    queue_sound(store, c->sound);
    co_await y_wait(store, c->shoot_time.value_or(0));
    // Unlike the other attacks there is no second aim: the bolt goes to the point predicted before
    // the wind-up, with the target chosen then.
    fire_bolt(store, t, st, c->bullet ? c->bullet->view() : std::string_view(), found->enemy, found->pos, anim,
              BoltKind::heavy);
    co_await shooter_wait(store, t, st);
    shooters_play(store, t, st, Name("idle"), true, found->pos, false, false);
    next_shooter(st);
    c->ts = now(store);
    st.long_idle_ts = now(store);
}

void answer_purchases(Store& store, const EntityPtr& t, XbowState& st) {
    if (!t->powers) return;
    answer_changed_powers(t, [&](std::string_view key, double level, Table& power) {
        const std::string n = std::to_string(static_cast<int>(level));
        // Reads a per-level list counting from 1, holding the level within its ends: level 3 of a
        // two-entry list takes entry 2. A plain number serves for every level.
        const auto level_of = [&](const Value& list) {
            const Table* l = list.if_table();
            if (!l || l->length() == 0) return list.number_or(0);
            return l->at(static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(l->length())))).number_or(0);
        };
        if (key == "skill_a") {
            if (Ref<Attack> a = timed_at(t, 1)) {
                enable_skill_attack(store, *a, level, power);
                // Template names are the stem plus the level, so level 2 looks for the stem
                // followed by "2".
                a->bullet = Name(text_of(a->extra, "bullet_stem") + n);
                a->duration = level_of(a->extra.get("durations"));
            }
        } else if (key == "skill_b") {
            // Skill B has no attack of its own; slot 2 merely supplies the stem of the mark that
            // other hits carry.
            if (Ref<Attack> b = timed_at(t, 2)) st.mark = text_of(b->extra, "mod_stem") + n;
            // The controller keeps the mark for soldiers it raises later, while the soldier
            // already raised is updated directly below. Either may still be waiting in the
            // insertion queue, hence the lookup that covers both.
            if (EntityPtr c = find_live_or_queued(store, static_cast<EntityId>(t->extra.get("controller_ult").number_or(0)))) {
                c->extra.set("mod", st.mark);
            }
            const EntityPtr s = find_live_or_queued(store, static_cast<EntityId>(t->extra.get("soldier_id").number_or(0)));
            if (s && s->melee && !s->melee->attacks.empty()) s->melee->attacks[0]->mod = Name(st.mark);
        } else if (key == "skill_c") {
            if (Ref<Attack> c = timed_at(t, 3)) {
                enable_skill_attack(store, *c, level, power);
                c->bullet = Name(text_of(c->extra, "bullet_stem") + n);
                st.instakill_chance = level_of(c->extra.get("instakill_chances"));
            }
        }
    });
}

// ---- the mark and the weakening ----

Task<> mark_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Modifier& m = *self->modifier;
    m.ts = now(store);
    EntityPtr target = find_entity(store, m.target_id.value_or(0));
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    for (;;) {
        // Looked up by id on every tick, so a target that has left the world is noticed.
        target = find_entity(store, m.target_id.value_or(0));
        // Death is tested before expiry, so a target that dies on the tick the mark runs out still
        // bursts.
        if (target && is_dead(*target)) {
            Vec2 at = pos_of(*target);
            // For a flying target the decals move to its modifier offset, while the burst aura
            // below is placed at the plain position.
            if (target->vis && (target->vis->flags & F_FLYING) != 0 && target->unit) {
                at = {at.x + target->unit->mod_offset.x, at.y + target->unit->mod_offset.y};
            }
            for (const char* k : {"decal_hit", "decal_ground"}) {
                if (EntityPtr d = make(store, text_of(self->extra, k), at)) {
                    if (d->render) {
                        for (const Ref<Sprite>& s : d->render->sprites) s->ts = now(store);
                    }
                    queue_insert(store, d);
                }
            }
            if (EntityPtr a = make(store, text_of(self->extra, "burst_aura"), pos_of(*target))) {
                // Credits the burst to whoever placed the mark, not to the mark.
                if (a->aura) a->aura->source_id = m.source_id;
                queue_insert(store, a);
            }
            queue_remove(store, self);
            co_return;
        }
        // An unset or negative duration means the mark does not run out by time.
        const bool expired = m.duration && *m.duration >= 0 && time_passed(now(store) - m.ts, *m.duration);
        // With last_node set, the mark also ends once its target has gone beyond that node;
        // neither this nor expiry causes a burst.
        const bool passed = m.last_node && target && target->nav_path && target->nav_path->ni > *m.last_node;
        if (!target || expired || passed) {
            queue_remove(store, self);
            co_return;
        }
        if (self->pos && target->pos) {
            self->pos->x = target->pos->x;
            self->pos->y = target->pos->y;
        }
        co_await next_tick();
    }
}

// The weakening: on a boss its own factor; the framework's damage-factor
// modifier applies and, on removal, undoes exactly that.
bool weak_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // Returning false refuses the modifier, here for a target that is gone, dead or without a
    // unit.
    const EntityPtr target = modkit::target_of(store, self);
    if (!target || is_dead(*target) || !target->unit) return false;
    const Value& boss = modkit::mod_field(*self, "boss_inflicted_damage_factor");
    if (target->vis && (target->vis->flags & F_BOSS) != 0 && boss.is_number()) {
        // The boss factor replaces the ordinary one, and the modifier's entry of the same name is
        // blanked so that two values do not compete. Both must happen before the framework's
        // insert runs.
        self->extra.set("inflicted_damage_factor", boss.as_number());
        if (self->modifier) self->modifier->extra.set("inflicted_damage_factor", Value());
    }
    const auto& insert = store.services.db->scripts()["mod_damage_factors"].insert;
    return insert && insert(self, store, script);
}

// ---- the ultimate ----

Task<> controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double cooldown = self->extra.get("cooldown").number_or(0);
    // Starts one second past the cooldown so the first soldier comes at once: at time 100 with a
    // cooldown of 30 the clock reads 69.
    double clock = now(store) - cooldown - 1;
    EntityId soldier = 0;
    bool path_set = false;
    const EntityPtr tower = find_entity(store, static_cast<EntityId>(self->extra.get("tower_id").number_or(0)));
    for (;;) {
        const bool blocked = tower && tower->tower && tower->tower->blocked;
        if (!soldier && time_passed(now(store) - clock, cooldown) && !blocked) {
            if (EntityPtr s = make(store, text_of(self->extra, "soldier_t"), point_of(self->extra.get("soldier_spawn_pos")))) {
                // The soldier gets the controller's id so that it can report its own death through
                // soldier_dead.
                s->extra.set("controller", static_cast<double>(self->id));
                if (const std::string mark = text_of(self->extra, "mod"); !mark.empty() && s->melee &&
                                                                         !s->melee->attacks.empty()) {
                    s->melee->attacks[0]->mod = Name(mark);
                }
                queue_insert(store, s);
                soldier = s->id;
                // Lets the tower hand a new mark to this soldier and remove it when the tower
                // goes.
                if (tower) tower->extra.set("soldier_id", static_cast<double>(s->id));
            }
        } else if (soldier) {
            const EntityPtr s = find_live_or_queued(store, soldier);
            // A soldier that vanished counts like one that reported its death. The cooldown starts
            // from this moment, not from when it was raised.
            if (!s || self->extra.get("soldier_dead").truthy()) {
                clock = now(store);
                soldier = 0;
                path_set = false;
                self->extra.set("soldier_dead", false);
            } else if (!path_set && !blocked && store.services.path_db) {
                const double reach = self->extra.get("detection_range").number_or(0);
                const auto flags = static_cast<std::uint32_t>(self->extra.get("flags").number_or(0));
                const auto bans = static_cast<std::uint32_t>(self->extra.get("bans").number_or(0));
                const std::vector<EntityPtr> near =
                    find_enemies_in_range(store, store.entities, pos_of(*self), 0, reach, flags, bans, {}, NF_NO_BACKWARDS);
                std::map<int, int> per_path;
                for (const EntityPtr& e : near) {
                    if (e->nav_path) ++per_path[static_cast<int>(e->nav_path->pi)];
                }
                // The map is ordered by path and max_element keeps the first of equals, so with
                // two enemies each on paths 1 and 2, path 1 wins.
                const auto busiest = std::max_element(per_path.begin(), per_path.end(),
                                                      [](const auto& a, const auto& b) { return a.second < b.second; });
                // The minimum applies to all enemies in reach together, not to those on the
                // busiest path.
                if (near.size() >= static_cast<std::size_t>(self->extra.get("min_targets").number_or(1)) &&
                    busiest != per_path.end()) {
                    NearestQuery q;
                    q.paths = std::vector<int>{busiest->first};
                    q.valid_only = true;
                    q.flags = NF_NO_BACKWARDS;
                    const Vec2 at = pos_of(*self);
                    const auto nodes = store.services.path_db->nearest_nodes(at.x, at.y, q);
                    // A path whose nearest usable node lies beyond reach is not taken; path_set
                    // stays false and the choice is tried again next tick.
                    if (!nodes.empty() && nodes.front().dist <= reach) {
                        s->extra.set("pi", static_cast<double>(nodes.front().pi));
                        s->extra.set("ni", static_cast<double>(nodes.front().ni));
                        // The soldier waits for this flag and then reads pi and ni, so they have
                        // to be set with it.
                        s->extra.set("move", true);
                        path_set = true;
                    }
                }
            }
        }
        co_await next_tick();
    }
}

// The spectre: waits as an armour nothing can hit, rises, then walks back
// up its path three nodes at a time, fighting what it meets.
Task<> spectre_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::optional<BanHandle> armour;
    // The handle remembers this change so that exactly it can be undone once the spectre has
    // risen.
    if (self->vis) armour = push_bans(store, *self->vis, F_ALL, "set");
    self->health->ignore_damage = true;
    Task<> in = y_animation_play(store, self, Name("in_armor"), std::nullopt, now(store));
    co_await std::move(in);
    animation_start(self, Name("idle_armor"), std::nullopt, now(store), true);
    while (!self->extra.get("move").truthy()) co_await next_tick();
    self->reinforcement->extra.set("ts", now(store));
    // Its lifetime counts from here, so the time spent waiting as armour costs nothing.
    const double rose = now(store);
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("raise"));
    Task<> rise = y_animation_play(store, self, Name("in_spectre"), std::nullopt, now(store));
    co_await std::move(rise);
    if (const Table* r = self->extra.get("click_rect_soldier").if_table(); r && self->ui) {
        self->ui->click_rect = Rect{point_of(r->get("pos")), point_of(r->get("size"))};
    }
    // Damage and targeting are allowed only after the rising animation has finished.
    self->health->ignore_damage = false;
    if (armour && self->vis) pop_bans(store, *self->vis, *armour);
    const int pi = static_cast<int>(self->extra.get("pi").number_or(1));
    // Begins three nodes before the chosen one: ni 40 gives a first rally at node 37.
    int rally_node = static_cast<int>(self->extra.get("ni").number_or(1)) - 3;
    const PathDb* paths = store.services.path_db;
    const auto set_rally = [&] {
        if (!paths) return;
        if (auto p = paths->node_pos(PathAddress{pi, 1, rally_node})) {
            // A new position object is made for each rally instead of changing the old one. If the
            // node has no position, the previous rally stays.
            Ref<Pos> r = Ref<Pos>::make();
            r->x = p->x;
            r->y = p->y;
            self->nav_rally->pos = r;
        }
    };
    set_rally();
    self->nav_rally->center.reset();
    self->nav_rally->new_ = false;
    const EntityPtr controller = find_entity(store, static_cast<EntityId>(self->extra.get("controller").number_or(0)));
    for (;;) {
        bool ends = is_dead(*self) || time_passed(now(store) - rose, self->reinforcement->duration);
        if (!ends && paths) {
            const Vec2 at = pos_of(*self);
            NearestQuery q;
            q.paths = std::vector<int>{pi};
            const auto near = paths->nearest_nodes(at.x, at.y, q);
            // Checks the ground under the spectre: a valid node, an active path and, where a
            // terrain grid exists, land or ice.
            const bool on_ground = !near.empty() && paths->is_node_valid(pi, near.front().ni, NF_NO_BACKWARDS) &&
                                   paths->is_path_active(pi) &&
                                   (!store.services.grid ||
                                    store.services.grid->cell_is(at.x, at.y, TERRAIN_LAND | TERRAIN_ICE));
            // Walking back lowers rally_node step by step, so running out of valid nodes toward
            // the path's start also ends the spectre.
            ends = !on_ground || !paths->is_node_valid(pi, rally_node, NF_NO_BACKWARDS);
        }
        if (ends) {
            // A timeout or the path's end is turned into a regular death: health, bans, clicks and
            // modifiers are settled before the death routine plays.
            self->health->hp = 0.0;
            if (self->vis) set_bans(*self->vis, F_ALL);
            if (self->ui) self->ui->can_click = false;
            if (self->health_bar) self->health_bar->hidden = true;
            remove_modifiers(store, self);
            self->health->dead = true;
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            co_await y_wait(store, 2);
            // Reported two seconds after the death routine, so the controller's cooldown begins
            // only then.
            if (controller) controller->extra.set("soldier_dead", true);
            queue_remove(store, self);
            co_return;
        }
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
        } else {
            Task<StepResult> melee = y_soldier_melee_block_and_attacks(store, self);
            const StepResult step = co_await std::move(melee);
            // A fight that is busy or just done holds the spectre in place; an attack cooling down
            // does so too unless continue_in_cooldown is set.
            const bool stop = step.busy || step.ended(A_DONE) ||
                              (step.ended(A_IN_COOLDOWN) && !self->melee->continue_in_cooldown);
            if (!stop) {
                const Vec2 at = pos_of(*self);
                const Pos& r = *self->nav_rally->pos;
                // Compares squared distances: 25 means closer than 5 units. The rally then moves
                // on before arrival, say from node 37 to 34, which keeps the walk going.
                if ((at.x - r.x) * (at.x - r.x) + (at.y - r.y) * (at.y - r.y) < 25) {
                    rally_node -= 3;
                    set_rally();
                }
                // Regenerates only on ticks when the walking step returns false.
                if (!soldier_go_back_step(store, self)) soldier_regen(store, self);
            }
        }
        soldier_idle(store, self);
        co_await next_tick();
    }
}

}  // namespace

bool tower_crossbows_remove(const EntityPtr& self, Store& store, MainScript&) {
    // The controller's loop has no end of its own, so without this it would outlive the tower and
    // go on raising soldiers.
    if (EntityPtr c = find_live_or_queued(store, static_cast<EntityId>(self->extra.get("controller_ult").number_or(0)))) {
        queue_remove(store, c);
    }
    if (EntityPtr s = find_live_or_queued(store, static_cast<EntityId>(self->extra.get("soldier_id").number_or(0)))) {
        queue_remove(store, s);
    }
    return true;
}

Task<> tower_crossbows_update(EntityPtr self, Store& store, Ref<MainScript>) {
    XbowState st;
    st.shooters = sids_of(*self, "shooters_sids");
    st.crossbows = sids_of(*self, "crossbows_sids");
    st.long_idle_ts = now(store);
    const Ref<Attack> basic = tower_attack_at(self, 1);
    // Moved back by one cooldown so that the first burst is ready at once.
    if (basic) basic->ts = now(store) - basic->cooldown.value_or(0);
    const Ref<Attack> a = timed_at(self, 1);
    const Ref<Attack> c = timed_at(self, 3);
    const Ref<Attack> u = timed_at(self, 4);
    const Table* ultimate = tower_power(*self, "ultimate");
    // The ultimate's flag is read here, before the main loop, and is not looked at again by this
    // routine.
    if (u && ultimate && ultimate->get("active").truthy()) {
        const Vec2 p = pos_of(*self);
        const Vec2 o = point_of(u->extra.get("soldier_spawn_pos"));
        if (EntityPtr ctl = make(store, text_of(u->extra, "controller"), p)) {
            ctl->extra.set("tower_id", static_cast<double>(self->id));
            // The template holds an offset and the controller needs a map point: a tower at (300,
            // 250) with offset (20, -10) gives (320, 240).
            ctl->extra.set("soldier_spawn_pos", Value(Table::make_record({{"x", p.x + o.x}, {"y", p.y + o.y}})));
            queue_insert(store, ctl);
            self->extra.set("controller_ult", static_cast<double>(ctl->id));
        }
    }
    for (;;) {
        // A blocked tower neither attacks nor answers purchases; they are taken up once the block
        // ends.
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        // Purchases come before the attacks, so a new mark or level already counts for the next
        // bolt.
        answer_purchases(store, self, st);
        if (basic && attack_ready(store, *basic)) {
            const double before = basic->ts;
            co_await basic_burst(store, self, basic, st);
            // A ts that changed and equals the present time means the burst ended on this very
            // tick. The loop then starts over without losing a tick, checking the block and
            // purchases first.
            if (basic->ts != before && basic->ts == now(store)) continue;
        }
        if (a && !a->disabled && attack_ready(store, *a)) {
            const double before = a->ts;
            co_await barrage(store, self, a, basic, st);
            if (a->ts != before && a->ts == now(store)) continue;
        }
        if (c && !c->disabled && attack_ready(store, *c)) {
            const double before = c->ts;
            co_await heavy_bolt(store, self, c, st);
            if (c->ts != before && c->ts == now(store)) continue;
        }
        // Reached only when no attack has restarted the loop, so the idle turn of all shooters
        // does not cut into a shot.
        if (time_passed(now(store) - st.long_idle_ts, self->tower->long_idle_cooldown)) {
            shooters_play(store, self, st, Name("idle"), true, self->tower->long_idle_pos, true, true);
            st.long_idle_ts = now(store);
        }
        co_await next_tick();
    }
}

void register_crossbows_tower_behaviours(EntityDb& db) {
    // Binds the routines to script names. Only the tower has a remove hook, since it is the one
    // that clears away the controller and the soldier.
    db.scripts().add({
        {"tower_crossbows",
         {.update = &tower_crossbows_update, .remove = &tower_crossbows_remove, .get_info = &tower_common_get_info}},
        {"mod_crossbows_skill_b", {.update = &mark_update}},
        {"mod_weak_crossbows", {.insert = &weak_insert}},
        {"controller_crossbows_ult", {.update = &controller_update}},
        {"soldier_crossbows_ult", {.update = &spectre_update}},
    });
}

}  // namespace zq::game

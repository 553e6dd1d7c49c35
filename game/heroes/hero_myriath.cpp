/*
 * Runs a hero who fights beside copies of herself, from her own loop down to the entities her
 * skills put into the world. A pass of the loop first finishes pending moves, then offers itself
 * to the ultimate, the dodge, the mirror slash and the throw in that order, and falls back to
 * level-up, melee, walking back and shooting. The skills answer with a bool that says whether they
 * took the pass. Clones enter their ids in the hero's `clone_ids`, through which her slash calls
 * on them. Makers and new entities talk through free fields such as `target_block`, set before the
 * entity is queued.
 */
#include "game/heroes/hero_myriath.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/modifiers/game_modifiers.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::num;
using herokit::text;

const Name k_idle("idle");
const Name k_clone_ids("clone_ids");

void myriath_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.melee_attacks = 2;
    form.ranged = true;
    hero_level_up_common(self, store, initial, form);
}

// Entity ids are kept in free fields as numbers; a nil or non-number field gives none, which
// callers pass on to find_entity as it is.
std::optional<EntityId> id_field(const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    return v.is_number() ? std::optional<EntityId>(static_cast<EntityId>(v.as_number())) : std::nullopt;
}

// Zero for anything that is not an enemy, so callers can add it without a check of their own.
Vec2 melee_slot_of(const Entity& e) {
    return e.enemy ? e.enemy->melee_slot : Vec2{};
}

// The dodge's last word: with skill B ready, a dodge only when the attacker
// is far enough from its goal and the landing point down its road is
// walkable; otherwise the plain dodge of her upgrade.
bool myriath_can_dodge(Store& store, const EntityPtr& self, bool, const Ref<Attack>&, const EntityPtr& enemy) {
    // While skill B is ready its road check replaces the chance roll altogether: a failed check
    // returns false and does not fall through to the plain dodge.
    const Ref<Attack> b = hero_timed(*self, k_skill_b);
    if (b && hero_attack_ready(store, *b)) {
        if (!enemy || !enemy->health || is_dead(*enemy) || !enemy->nav_path || !store.services.path_db) return false;
        const PathDb& paths = *store.services.path_db;
        const double node = PathDb::average_node_dist;
        // Both distances are turned into whole path nodes, rounded down. With nodes 5 units apart,
        // a `distance` of 52 is a jump of 10 nodes.
        const int limit = static_cast<int>(std::floor(num(*b, "min_distance_from_end") / node));
        const int jump = static_cast<int>(std::floor(num(*b, "distance") / node));
        const PathAddress a = path_address(*enemy->nav_path);
        const std::optional<GoalDistance> n = paths.nodes_to_goal(a);
        if (!n || n->nodes <= limit) return false;
        // The jump is cut so that she lands at least one node short of the goal: with 8 nodes left
        // and a jump of 12 she lands 7 nodes ahead of the enemy.
        const std::optional<Vec2> land = paths.node_pos({a.pi, a.spi, a.ni + std::min(n->nodes - 1, jump)});
        if (!land) return false;
        if (store.services.grid && (store.services.grid->cell_type(land->x, land->y).value & TERRAIN_NOWALK)) return false;
        // This field is the signal to the hero's loop: a non-nil `new_pos` makes it try y_dodge,
        // which reads the point and clears it.
        self->dodge->extra.set("new_pos", Codec<Vec2>::get(*land));
        return true;
    }
    return store_random(store).real() <= self->dodge->extra.get("upg_d_chance").number_or(0);
}

bool myriath_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &myriath_level_up;
    if (self->dodge) self->dodge->can_dodge = &myriath_can_dodge;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// Returns a copy, so a change to the list takes effect through set_clone_ids; a hero without the
// table has no clones.
std::vector<EntityId> clone_ids(const Entity& hero) {
    std::vector<EntityId> out;
    if (const Table* t = hero.extra.get(k_clone_ids.view()).if_table()) {
        for (const Value& v : t->array()) out.push_back(static_cast<EntityId>(v.number_or(0)));
    }
    return out;
}

void set_clone_ids(Entity& hero, const std::vector<EntityId>& ids) {
    TablePtr t = Table::make();
    for (EntityId id : ids) t->push(Value(static_cast<double>(id)));
    hero.extra.set(k_clone_ids.view(), Value(t));
}

// Her move: untargetable and untouchable all the way, a dash of her own.
Task<> y_move(Store& store, EntityPtr self) {
    // The bans are remembered and put back after the closing animation. A `co_return` added in
    // between would leave her untargetable and immune to damage.
    const std::uint32_t bans = self->vis->bans;
    set_bans(*self->vis, F_ALL);
    self->health->ignore_damage = true;
    // Cleared before the walk starts, so that a rally order given on the way raises it again and
    // can be told from this one.
    self->nav_rally->new_ = false;
    unblock_target(store, *self);
    const auto rally = [&] { return Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y}; };
    animation_start(self, Name("walk_in"), rally().x < self->pos->x, now(store), false, 1);
    if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
    while (true) {
        // An order during the walk leaves the inner loop and comes back here with the new point.
        // She keeps walking to it without a second "walk_in".
        set_destination(self, rally());
        bool again = false;
        while (!walk(self, store.tick_length)) {
            co_await next_tick();
            self->motion->speed = Vec2{};
            if (rally_pending(*self)) {
                self->nav_rally->new_ = false;
                again = true;
                break;
            }
            // "walk_in" plays once and then hands over to the looping "walk"; testing the sprite's
            // name keeps the loop from being started anew on later ticks.
            if (sprite_at(self, 1).name == Name("walk_in") && animation_finished(store, self))
                animation_start(self, Name("walk"), rally().x < self->pos->x, now(store), true, 1, true);
        }
        if (!again) break;
        if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
        animation_start(self, Name("walk"), rally().x < self->pos->x, now(store), true, 1, true);
    }
    // She is still protected while this plays. An order that arrives now stays pending, and the
    // `while` in myriath_update runs another move for it.
    co_await y_animation_play(store, self, Name("walk_out"), std::nullopt, now(store), 1, 1);
    set_bans(*self->vis, bans);
    self->health->ignore_damage = false;
}

// The ultimate's candidates: enemies yet to pass her on their roads.
Task<bool> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u) {
    // Without path data there is no road to send runners down, so the pass goes on to the next
    // skill.
    if (!store.services.path_db) co_return false;
    const PathDb& paths = *store.services.path_db;
    // The filter below asks for the nearest node once per enemy, so the answer is kept per path.
    // She does not move during the search, which keeps it valid until the cast uses it again.
    std::map<int, int> nearest;  // path -> node nearest to her
    const auto near_node = [&](int pi) {
        if (auto it = nearest.find(pi); it != nearest.end()) return it->second;
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        const auto n = paths.nearest_nodes(self->pos->x, self->pos->y, q);
        // A path without a node near her yields 0, so enemies with a positive node index on it do
        // not count as ahead.
        return nearest[pi] = n.empty() ? 0 : n.front().ni;
    };
    const Value& pred = u->extra.get("prediction");
    // Node indices grow towards the goal. With her nearest node at 40, an enemy at 32 has yet to
    // pass her and counts; one at 45 does not.
    const TargetFilter ahead = [&](const EntityPtr& e, Vec2) {
        return e->nav_path && e->nav_path->ni < near_node(static_cast<int>(e->nav_path->pi));
    };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), num(*u, "min_detection_range"),
                                           num(*u, "max_detection_range"),
                                           pred.is_number() ? std::optional<double>(pred.as_number()) : std::nullopt, 0,
                                           static_cast<std::uint32_t>(num(*u, "bans")), ahead, 0, NF_NO_BACKWARDS);
    // With too few enemies the attack is put off a little, so the search is not repeated on the
    // very next pass, and false lets the other skills try.
    if (!found || found->sorted.size() < static_cast<std::size_t>(num(*u, "min_targets", 1))) {
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    std::map<int, int> counts;
    for (const EntityPtr& e : found->sorted) ++counts[static_cast<int>(e->nav_path->pi)];
    // Picks the path with the most candidates. The map is sorted and max_element keeps the first
    // of equals, so with two enemies each on paths 1 and 2 it takes path 1. The filter has already
    // made sure that `nav_path` is there.
    const int pi = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const int ni = near_node(pi);
    if (u->animation) animation_start(self, u->animation, herokit::flipped(*self), now(store), false, 1);
    queue_sounds(store, u->extra.get("sound_taunt"));
    // When she is interrupted here the pass is used up, but `ts` is untouched and no experience is
    // given, so the ultimate stays ready.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0))) co_return true;
    queue_sounds(store, u->extra.get("sound_cast"));
    // One runner for each of the three lanes, with a short pause after each. The result of the
    // pause is ignored, so an interruption does not hold back the remaining runners.
    for (int lane = 1; lane <= 3; ++lane) {
        if (EntityPtr r = make(store, text(u->extra.get("soldier")))) {
            r->pos->x = self->pos->x;
            r->pos->y = self->pos->y;
            r->extra.set("pi", pi);
            r->extra.set("spi", lane);
            // The start is scattered by up to 4 nodes either way: from node 40 the runners begin
            // anywhere between 36 and 44.
            r->extra.set("ni", ni + static_cast<double>(store_random(store).integer(-4, 4)));
            queue_insert(store, r);
        }
        (void)co_await y_wait(store, fts(3));
    }
    hero_skill_xp(store, self, "ultimate");
    co_await y_animation_wait(store, self);
    // The cooldown counts from the end of the animation, not from the cast.
    u->ts = now(store);
    co_return true;
}

// Skill B: the dodge's clone stays, she reappears down the road. True when it took the pass.
Task<bool> y_dodge(Store& store, EntityPtr self, Ref<Attack> b) {
    // Point and enemy are read first and the field is cleared whatever follows, so one dodge is
    // answered at most once. If the enemy has gone, skill B is not spent.
    const std::optional<Vec2> land = modkit::vec_of(self->dodge->extra.get("new_pos"));
    const EntityPtr enemy = find_entity(store, self->soldier->target_id);
    self->dodge->extra.set("new_pos", Value());
    if (!land || !enemy || !store.entities.contains(enemy->id)) co_return false;
    const auto anim = [&](std::string_view key) { return Name(b->extra.get(key).string_or("idle")); };
    animation_start(self, anim("animation_out"), std::nullopt, now(store), false, 1);
    // Nothing has been changed at this moment, so an interruption can leave without anything to
    // restore.
    if (co_await y_hero_wait(store, self, fts(6))) co_return true;
    // She lets go of the enemy before the clone is queued, because the clone blocks the same enemy
    // on insertion.
    unblock_target(store, *self);
    const std::uint32_t bans = self->vis->bans;
    set_bans(*self->vis, F_ALL);
    // What she carries is hidden while she is gone and shown again below together with her bans;
    // the two groups of calls have to stay paired.
    hide_modifiers(store, self, true);
    hide_auras(store, self, true);
    queue_sound(store, b->sound, b->sound_args);
    const Ref<Attack> a = hero_timed(*self, k_skill_a);
    if (EntityPtr clone = make(store, a ? text(a->extra.get("clone")) : "")) {
        clone->pos->x = self->pos->x;
        clone->pos->y = self->pos->y;
        // Read by clone_insert, which takes over the block. It has to be set before the clone is
        // queued.
        clone->extra.set("target_block", Value(static_cast<double>(enemy->id)));
        clone->extra.set("animation_spawn", "in");
        sprite_at(clone, 1).flip_x = herokit::flipped(*self);
        queue_insert(store, clone);
    }
    co_await y_animation_wait(store, self);
    self->pos->x = land->x;
    self->pos->y = land->y;
    // Her rally point moves with her, or she would walk back to the old one once she has no
    // target. A pending order by the player is left alone and wins.
    if (!rally_pending(*self)) {
        self->nav_rally->center = *land;
        self->nav_rally->pos->x = land->x;
        self->nav_rally->pos->y = land->y;
    }
    hero_skill_xp(store, self, "skill_b");
    animation_start(self, anim("animation_in"), std::nullopt, now(store), false, 1);
    (void)co_await y_wait(store, fts(3));
    (void)co_await y_hero_animation_wait(store, self);
    // Targetable again as soon as the hero wait ends, even if it was cut short; the plain wait
    // below then lets the animation finish before the cooldown starts.
    set_bans(*self->vis, bans);
    show_modifiers(store, self, true);
    show_auras(store, self, true);
    co_await y_animation_wait(store, self);
    b->ts = now(store);
    co_return true;
}

// The hits of a mirror slash on the slasher's target.
Task<> y_slash_hits(Store& store, EntityPtr self, Ref<Attack> c) {
    // Shared by the hero and her clones. It reads damage, effects and times from the record it is
    // given and the target from the slasher's `soldier`, so the caller must already have placed
    // the slasher on the target.
    queue_sound(store, c->sound_hit);
    if (c->animation) animation_start(self, c->animation, herokit::flipped(*self), now(store), false, 1);
    const auto lo = static_cast<std::int64_t>(c->damage_min.value_or(0));
    const auto hi = static_cast<std::int64_t>(c->damage_max.value_or(0));
    // The times are pauses one after another, not moments from the start: 0.2 and 0.3 strike after
    // 0.2 and 0.5 seconds.
    for (double t : c->hit_times) {
        (void)co_await y_wait(store, t);
        // The target may be lost between two hits. That hit is skipped, while the later pauses
        // still run, so the slash keeps its length.
        if (!self->soldier->target_id) continue;
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = c->damage_type.value_or(DAMAGE_MAGICAL);
        // The bounds lose their fraction before the roll and the product is rounded up: a roll of
        // 7 with a factor of 1.5 deals 11. The larger of the two bounds is used as the upper one,
        // so the range cannot be reversed.
        d->damage->value = std::ceil(self->unit->damage_factor *
                                     static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
        d->damage->source_id = self->id;
        d->damage->target_id = self->soldier->target_id;
        d->damage->track_damage = c->track_damage;
        queue_damage(store, d);
        const Vec2 off = c->hit_offset.value_or(Vec2{});
        if (EntityPtr fx = herokit::made_at(store, c->hit_fx ? c->hit_fx->view() : "", pos_of(*self) + off))
            queue_insert(store, fx);
    }
}

// She must have a target and have arrived beside it. Otherwise the skill is put off for a moment
// and the pass stays free for the throw.
Task<bool> y_mirror_slash(Store& store, EntityPtr self, Ref<Attack> c) {
    const EntityPtr target = find_entity(store, self->soldier->target_id);
    if (!target || !self->motion->arrived || (store.entities.contains(target->id) && is_dead(*target))) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    // From here to the end she takes no damage and shows no health bar. Both are restored below
    // the `if`, on the one path that every outcome shares.
    self->health->ignore_damage = true;
    if (self->health_bar) self->health_bar->hidden = true;
    queue_sounds(store, c->extra.get("sound_cast"));
    const auto anim = [&](std::string_view key) { return Name(c->extra.get(key).string_or("idle")); };
    animation_start(self, anim("animation_in"), herokit::flipped(*self), now(store), false, 1);
    for (EntityId id : clone_ids(*self)) {
        // The flag is a request; a clone acts on it in its own loop. The list can hold ids of
        // entities that have left the store, hence the check.
        if (const EntityPtr clone = find_entity(store, id); clone && store.entities.contains(id))
            clone->extra.set("cast_mirror_slash", true);
    }
    // If she is interrupted, or the target died during the opening, the jump and the hits are left
    // out, yet the cooldown and the experience are still booked.
    const bool cut = co_await y_hero_animation_wait(store, self);
    if (!cut && store.entities.contains(target->id) && !is_dead(*target)) {
        // She stands on the target just for the hits and returns to this spot, so her rally point
        // needs no change.
        const Vec2 home = pos_of(*self);
        self->pos->x = target->pos->x;
        self->pos->y = target->pos->y;
        co_await y_slash_hits(store, self, c);
        (void)co_await y_wait(store, fts(3));
        self->pos->x = home.x;
        self->pos->y = home.y;
        animation_start(self, anim("animation_out"), herokit::flipped(*self), now(store), false, 1);
        (void)co_await y_wait(store, fts(3));
        (void)co_await y_hero_animation_wait(store, self);
    }
    self->health->ignore_damage = false;
    if (self->health_bar) self->health_bar->hidden = false;
    hero_skill_xp(store, self, "skill_c");
    c->ts = now(store);
    co_return true;
}

Task<bool> y_throw(Store& store, EntityPtr self, Ref<Attack> a) {
    // The throw leaves a clone where it lands, so targets over ground that cannot be walked are
    // passed over. Without a grid any ground will do.
    const TargetFilter walkable = [&](const EntityPtr& e, Vec2) {
        return !store.services.grid || !(store.services.grid->cell_type(e->pos->x, e->pos->y).value & TERRAIN_NOWALK);
    };
    const std::optional<double> pred = a->node_prediction ? std::optional<double>(*a->node_prediction) : std::nullopt;
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), a->min_range.value_or(0),
                                           a->max_range.value_or(0), pred, a->vis_flags, a->vis_bans, walkable);
    if (!found) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    const EntityPtr target = found->enemy;
    herokit::face(self, pos_of(*target));
    if (a->animation) animation_start(self, a->animation, std::nullopt, now(store), false, 1);
    // Interrupted before the bullet exists: the pass is used up, the cooldown is not.
    if (co_await y_hero_wait(store, self, fts(19))) co_return true;
    if (EntityPtr b = make(store, a->bullet); b && b->bullet) {
        const EntityPtr tpl = store.services.db->find_template(a->bullet->view());
        // The flight time serves to look ahead, so the throw is aimed at where the target will be
        // on landing rather than where it stands now. Without a prediction its present position is
        // used.
        const double flight = tpl->bullet->flight_time.value_or(0.5);
        Vec2 to = pos_of(*target);
        if (store.services.path_db && target->nav_path) {
            if (auto p = store.services.path_db->predict_enemy_pos(*target, flight)) to = *p;
        }
        const double f = herokit::flipped(*target) ? -1 : 1;
        // Aims beside the target, on the side it faces. With a slot of 20 and an offset of 5 the
        // point lies 25 to the right, or 25 to the left when its sprite is flipped.
        to.x += (melee_slot_of(*target).x + self->soldier->melee_slot_offset.x) * f;
        b->pos->x = self->pos->x;
        b->pos->y = self->pos->y;
        b->bullet->from = pos_of(*self);
        b->bullet->to = to;
        b->bullet->target_id = target->id;
        b->bullet->source_id = self->id;
        queue_insert(store, b);
        queue_sound(store, a->sound, a->sound_args);
    }
    (void)co_await y_hero_animation_wait(store, self);
    hero_skill_xp(store, self, "skill_a");
    a->ts = now(store);
    co_return true;
}

// Writes the talents into the clone's template, so every clone made from it afterwards has them.
// The health and duration bonuses are added to what is there, so this must run once per template;
// the hero's update calls it before its loop.
void apply_talents_to_clone(Store& store, const EntityPtr& self) {
    const Ref<Attack> a = hero_timed(*self, k_skill_a);
    const EntityPtr clone = a ? store.services.db->find_template(text(a->extra.get("clone"))) : nullptr;
    if (!clone) return;
    if (hero_skill_on(*self, "talent_1")) {
        const Table& t1 = *hero_skill(*self, "talent_1");
        clone->health->hp_max += t1.get("health_inc").number_or(0);
        clone->extra.set("duration", clone->extra.get("duration").number_or(0) + t1.get("duration_inc").number_or(0));
    }
    if (hero_skill_on(*self, "talent_2")) clone->extra.set("aura_explosion", hero_skill(*self, "talent_2")->get("aura"));
}

Task<> myriath_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {k_skill_a, k_skill_b, k_skill_c, k_ultimate});
    // The list starts empty here; clones enter themselves once they have appeared.
    set_clone_ids(*self, {});
    apply_talents_to_clone(store, self);
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) [[unlikely]] co_await y_hero_frame_death(store, self, st);
        if (is_stunned(*self)) {
            soldier_idle(store, self);
        } else {
            while (rally_pending(*self)) co_await y_move(store, self);
            // The first skill that answers true ends the chain. One that answers false has changed
            // nothing lasting but its own delay, and the next in line is asked.
            bool used = false;
            if (Ref<Attack> u = hero_ready_timed(store, *self, k_ultimate)) used = co_await y_ultimate(store, self, u);
            // The dodge needs a landing point left by myriath_can_dodge, and waits while she is
            // fully untargetable.
            if (!used && self->vis->bans != F_ALL && !self->dodge->extra.get("new_pos").is_nil()) {
                if (Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b)) used = co_await y_dodge(store, self, b);
            }
            if (!used) {
                if (Ref<Attack> c = hero_ready_timed(store, *self, k_skill_c)) used = co_await y_mirror_slash(store, self, c);
            }
            if (!used) {
                if (Ref<Attack> a = hero_ready_timed(store, *self, k_skill_a)) used = co_await y_throw(store, self, a);
            }
            if (!used) {
                // Level-ups are shown on a pass without a skill, so their animation does not cut
                // into one.
                if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("lvl_up"));
                StepResult melee;
                if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
                if (!melee.busy && melee.status == A_DONE) {
                    animation_start(self, k_idle, std::nullopt, now(store), true, 1, true);
                } else if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
                    StepResult shot;
                    if (auto s = start_hero_ranged_attacks(store, self, shot)) shot = co_await std::move(*s);
                    if (!shot.busy) {
                        soldier_idle(store, self);
                        soldier_regen(store, self);
                    }
                }
            }
        }
        // Cleared at the end of each pass, whichever branch ran, so the mark of a dodge does not
        // carry over into the next one.
        self->dodge->active = false;
        co_await next_tick();
    }
}

// ---- the clone ----

bool clone_insert(const EntityPtr& self, Store& store, MainScript&) {
    EntityPtr hero;
    // The hero is found by her template name, and the search stops at the first match. Without her
    // the clone keeps its template's own damage and is not entered in any list.
    for (const auto& [id, e] : store.entities) {
        if (e->template_name == Name("hero_myriath")) {
            hero = e;
            break;
        }
    }
    if (hero) {
        self->extra.set("hero_myriath", Value(static_cast<double>(hero->id)));
        // The clone's damage is a share of hers, taken once on insertion: 12 to 18 at a share of
        // 0.5 becomes 6 to 9. A level she gains later does not reach the melee damage of a clone
        // already standing.
        const double melee = self->extra.get("basic_melee_attack_ptg").number_or(1);
        if (!self->melee->attacks.empty() && !hero->melee->attacks.empty()) {
            self->melee->attacks[0]->damage_min = hero->melee->attacks[0]->damage_min.value_or(0) * melee;
            self->melee->attacks[0]->damage_max = hero->melee->attacks[0]->damage_max.value_or(0) * melee;
        }
        EntityDb& db = *store.services.db;
        const EntityPtr mine = self->ranged && !self->ranged->attacks.empty() && self->ranged->attacks[0]->bullet
                                   ? db.find_template(self->ranged->attacks[0]->bullet->view())
                                   : nullptr;
        const EntityPtr hers = hero->ranged && !hero->ranged->attacks.empty() && hero->ranged->attacks[0]->bullet
                                   ? db.find_template(hero->ranged->attacks[0]->bullet->view())
                                   : nullptr;
        if (mine && hers && mine->bullet && hers->bullet) {
            const double ranged = self->extra.get("basic_ranged_attack_ptg").number_or(1);
            // Shots are made from a template, so the share is written into the template of the
            // clone's bullet. That changes the later shots of all clones using it, not just this
            // one's.
            mine->bullet->damage_min = hers->bullet->damage_min.number_or(0) * ranged;
            mine->bullet->damage_max = hers->bullet->damage_max.number_or(0) * ranged;
        }
        const Ref<Attack> own = hero_timed(*self, 1);
        const Ref<Attack> slash = hero_timed(*hero, k_skill_c);
        if (own && slash) {
            const double share = self->extra.get("skill_c_attack_ptg").number_or(1);
            // Used by y_slash_hits when the clone joins the mirror slash. A share of 0.5 of 25
            // stays 12.5 here and loses its fraction at the roll.
            own->damage_min = slash->damage_min.value_or(0) * share;
            own->damage_max = slash->damage_max.value_or(0) * share;
        }
    }
    // Its rally point is the spot where it appeared, so the step back after a fight brings it
    // here.
    self->nav_rally->pos->x = self->pos->x;
    self->nav_rally->pos->y = self->pos->y;
    // The maker may name an enemy to hold. The clone blocks it at once and turns to face it;
    // without one it looks the way the hero does.
    const EntityPtr block = find_entity(store, id_field(*self, "target_block"));
    if (block && store.entities.contains(block->id)) {
        block_enemy(store, *self, *block);
        sprite_at(self, 1).flip_x = !herokit::flipped(*block);
    } else if (hero) {
        sprite_at(self, 1).flip_x = herokit::flipped(*hero);
    }
    return true;
}

Task<> clone_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The lifetime counts from here and so includes the spawn animation, though the loop first
    // tests it once that has ended.
    const double born = now(store);
    if (self->health_bar) self->health_bar->hidden = false;
    const Ref<Attack> slash = hero_timed(*self, 1);
    const std::string spawn(self->extra.get("animation_spawn").string_or("in"));
    animation_start(self, Name(spawn), std::nullopt, now(store), false, 1);
    // The throw spawns its clones with "ultimate_attack_1" to "ultimate_attack_3", which land a
    // blow with an effect of its own; a plain "in" skips this.
    if (spawn.find("ultimate") != std::string::npos) {
        (void)co_await y_wait(store, self->extra.get("animation_spawn_hit_time").number_or(0));
        if (!self->melee->attacks.empty()) {
            const Vec2 o = self->melee->attacks[0]->hit_offset.value_or(Vec2{});
            const double f = herokit::flipped(*self) ? -1 : 1;
            if (EntityPtr fx = herokit::made_at(store, text(self->extra.get("animation_spawn_hit_fx")),
                                               pos_of(*self) + Vec2{o.x * f, o.y}))
                queue_insert(store, fx);
        }
    }
    co_await y_animation_wait(store, self);
    const EntityPtr hero = find_entity(store, id_field(*self, "hero_myriath"));
    // Entered after the spawn animation, so a mirror slash does not call on a clone that is still
    // appearing.
    if (hero) {
        std::vector<EntityId> ids = clone_ids(*hero);
        ids.push_back(self->id);
        set_clone_ids(*hero, ids);
    }
    const double duration = self->extra.get("duration").number_or(0);
    while (true) {
        // Tested at the head of every pass, before the stun check, so a stunned clone still ends
        // on time.
        if (self->health->dead || time_passed(now(store) - born, duration)) {
            std::string sfx(self->extra.get("death_sfx").string_or(""));
            std::string anim(self->extra.get("death_anim").string_or("death"));
            // `aura_explosion` comes from talent 2 by way of the template. Sound and animation
            // then switch to the explosion's, and each falls back to the plain one when its field
            // is absent.
            if (const std::string_view boom = text(self->extra.get("aura_explosion")); !boom.empty()) {
                if (EntityPtr aura = herokit::made_at(store, boom, pos_of(*self))) {
                    aura->aura->source_id = self->id;
                    queue_insert(store, aura);
                }
                sfx = self->extra.get("death_explosion_sfx").string_or(sfx);
                anim = self->extra.get("death_anim_explosion").string_or(anim);
            }
            // Taken off the hero's list before the death animation, so no further slash is asked
            // of a dying clone.
            if (hero) {
                std::vector<EntityId> ids = clone_ids(*hero);
                ids.erase(std::remove(ids.begin(), ids.end(), self->id), ids.end());
                set_clone_ids(*hero, ids);
            }
            if (self->ui) self->ui->can_click = false;
            queue_sound(store, Name(sfx));
            // Modifiers and the blocked enemy are let go first; the entity stays until its
            // animation has played.
            remove_modifiers(store, self);
            unblock_target(store, *self);
            co_await y_animation_play(store, self, Name(anim), herokit::flipped(*self), now(store), 1, 1);
            queue_remove(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        const EntityPtr target = find_entity(store, self->soldier->target_id);
        // The request stays raised while the clone has no living target and is served when it gets
        // one. It is cleared before the slash begins, so one request gives one slash.
        if (slash && self->extra.get("cast_mirror_slash").truthy() && target && store.entities.contains(target->id) &&
            !is_dead(*target)) {
            self->extra.set("cast_mirror_slash", false);
            self->health->ignore_damage = true;
            if (self->health_bar) self->health_bar->hidden = true;
            co_await next_tick();
            queue_sounds(store, slash->extra.get("sound_cast"));
            co_await y_animation_play(store, self, Name(slash->extra.get("animation_in").string_or("idle")),
                                      herokit::flipped(*self), now(store), 1, 1);
            Vec2 back = pos_of(*self);
            if (store.entities.contains(target->id) && !is_dead(*target)) {
                // A clone still on its way has no place of its own to return to, so it goes to its
                // melee slot beside the target. One that had arrived goes back to where it stood.
                if (!self->motion->arrived) {
                    const double f = herokit::flipped(*target) ? -1 : 1;
                    const Vec2 slot = self->soldier->melee_slot_offset;
                    back = pos_of(*target) + Vec2{(melee_slot_of(*target).x + slot.x) * f, melee_slot_of(*target).y + slot.y};
                }
                self->pos->x = target->pos->x;
                self->pos->y = target->pos->y;
                co_await y_slash_hits(store, self, slash);
            }
            (void)co_await y_wait(store, fts(6));
            // Reached whether or not the hits took place; without them `back` is its own position
            // and nothing moves.
            self->pos->x = back.x;
            self->pos->y = back.y;
            co_await y_animation_play(store, self, Name(slash->extra.get("animation_out").string_or("idle")),
                                      herokit::flipped(*self), now(store), 1, 1);
            self->health->ignore_damage = false;
            if (self->health_bar) self->health_bar->hidden = false;
        }
        // The same fallbacks as the hero's, but without regeneration.
        StepResult melee;
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        if (!melee.busy && melee.status == A_DONE) {
            animation_start(self, k_idle, std::nullopt, now(store), true, 1, true);
        } else if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
            StepResult shot;
            if (auto s = start_hero_ranged_attacks(store, self, shot)) shot = co_await std::move(*s);
            if (!shot.busy) soldier_idle(store, self);
        }
        co_await next_tick();
    }
}

// ---- the thrown clone, the glow, the runners and their aura ----

bool throw_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    // The start speed is worked out so that the arc leads from `from` to `to` in exactly the
    // flight time; throw_update relies on this to land on the point.
    b.speed = initial_parabola_speed(from, to, b.flight_time.value_or(0.5), b.g);
    b.ts = now(store);
    self->extra.set("last_pos", Codec<Vec2>::get(from));
    if (b.rotation_speed) {
        // Starts at a random angle within a quarter turn either way. The spin is reversed for a
        // throw to the right.
        sprite_at(self, 1).r = (store_random(store).real() - 0.5) * std::numbers::pi;
        if (to.x > from.x) b.rotation_speed = -*b.rotation_speed;
    }
    // The trail's template faces the throw.
    if (b.particles_name && store.services.db) {
        // The direction is set on the template during insertion because throw_update makes the
        // trail from it afterwards. Both directions are written, so the last throw's does not
        // linger.
        if (const EntityPtr ps = store.services.db->find_template(b.particles_name->view()); ps && ps->particle_system) {
            const EntityPtr target = find_entity(store, b.target_id);
            const EntityPtr source = find_entity(store, b.source_id);
            const bool left = target && source && target->pos->x < source->pos->x;
            ps->particle_system->scales_x = {left ? -1.0 : 1.0};
        }
    }
    return true;
}

Task<> throw_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    (void)herokit::trail_on(store, self, b.particles_name);
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    const double flight = b.flight_time.value_or(0.5);
    const double start = b.ts.value_or(now(store));
    // Ends one tick before the flight time: with 0.5 seconds and ticks of 0.1 the last drawn point
    // is at 0.4, and the impact follows at once. The position comes from the elapsed time, so
    // rounding does not add up along the way.
    while (!time_reached(now(store) - start + store.tick_length, flight)) {
        co_await next_tick();
        const Vec2 p = position_in_parabola(now(store) - start, from, b.speed, b.g);
        self->pos->x = p.x;
        self->pos->y = p.y;
        if (b.rotation_speed) sprite_at(self, 1).r += *b.rotation_speed * store.tick_length;
    }
    const EntityPtr target = find_entity(store, b.target_id);
    // Damage goes to the chosen target by its id, wherever it is by now, while the effect appears
    // at the aimed point.
    if (b.target_id) {
        const auto lo = static_cast<std::int64_t>(b.damage_min.number_or(0));
        const auto hi = static_cast<std::int64_t>(b.damage_max.number_or(0));
        herokit::deal(store, b.source_id.value_or(self->id), *b.target_id, b.damage_type,
                      static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
    }
    if (b.hit_fx) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("hit"));
        if (EntityPtr fx = herokit::made_at(store, b.hit_fx->view(), to)) queue_insert(store, fx);
    }
    if (EntityPtr clone = make(store, b.hit_payload.template_name.view())) {
        Vec2 at = to;
        const bool present = target && store.entities.contains(target->id);
        // If the target is still there the clone takes its slot at the target's present position
        // and is told to block it. Otherwise it stands at the landing point and holds no one.
        if (present) {
            const EntityPtr source = find_entity(store, b.source_id);
            const double f = herokit::flipped(*target) ? -1 : 1;
            const double off = source && source->soldier ? source->soldier->melee_slot_offset.x : 0;
            at = Vec2{target->pos->x + (melee_slot_of(*target).x + off) * f, target->pos->y + melee_slot_of(*target).y};
            clone->extra.set("target_block", Value(static_cast<double>(target->id)));
        }
        clone->pos->x = at.x;
        clone->pos->y = at.y;
        if (b.source_id) clone->extra.set("source_id", Value(static_cast<double>(*b.source_id)));
        // The word "ultimate" in this name is what makes clone_update play the landing blow.
        clone->extra.set("animation_spawn", "ultimate_attack_" + std::to_string(store_random(store).integer(1, 3)));
        queue_insert(store, clone);
    }
    queue_remove(store, self);
}

// The opening animation starts on insertion, so glow_update has just to wait for it, play the
// second one once and remove the entity. A nil `flip_x` leaves the sprite's own direction alone.
bool glow_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Value& flip = self->extra.get("flip_x");
    animation_start(self, Name(self->extra.get("animation_in").string_or("in")),
                    flip.is_nil() ? std::nullopt : std::optional<bool>(flip.truthy()), now(store), false, 1, true);
    return true;
}

Task<> glow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Value& flip = self->extra.get("flip_x");
    const std::optional<bool> f = flip.is_nil() ? std::nullopt : std::optional<bool>(flip.truthy());
    co_await y_animation_wait(store, self);
    co_await y_animation_play(store, self, Name(self->extra.get("animation").string_or("idle")), f, now(store), 1, 1);
    queue_remove(store, self);
}

Task<> runner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto pi = static_cast<int>(self->extra.get("pi").number_or(1));
    const auto spi = static_cast<int>(self->extra.get("spi").number_or(1));
    // Runners go towards lower nodes, against the enemies' march. One starting at node 40 heads
    // for 37, then 34, and so on.
    int node = static_cast<int>(self->extra.get("ni").number_or(1)) - 3;
    int covered = 0;
    // Its life counts from its start.
    self->extra.set("ts", now(store));
    const PathDb* paths = store.services.path_db;
    // A node that does not exist gives the runner's own position; the validity test in the loop
    // then ends the run.
    const auto node_at = [&](int n) { return paths ? paths->node_pos({pi, spi, n}).value_or(pos_of(*self)) : pos_of(*self); };
    Vec2 goal = node_at(node);
    // Just the runner of lane 1 carries the aura, so three runners side by side do not strike
    // three times.
    if (spi == 1) {
        if (EntityPtr aura = make(store, text(self->extra.get("damage_aura")))) {
            // The aura shares the runner's position object instead of copying it, so it moves
            // along without any update. Its id is kept for runner_remove.
            aura->pos = self->pos;
            if (aura->aura) aura->aura->source_id = self->id;
            self->extra.set("aura", Value(static_cast<double>(aura->id)));
            queue_insert(store, aura);
        }
    }
    (void)herokit::trail_on(store, self, Name(self->extra.get("particles").string_or("")));
    const double distance_nodes = self->extra.get("distance").number_or(0);
    const Value& dur = self->extra.get("duration");
    animation_start(self, sprite_at(self, 1).name, goal.x < self->pos->x, now(store), true, 1);
    while (true) {
        // Without a grid all ground counts as land.
        const std::uint32_t cell = store.services.grid ? store.services.grid->cell_type(self->pos->x, self->pos->y).value
                                                       : TERRAIN_LAND;
        // The run ends when its time is up, when the ground is neither land nor ice or cannot be
        // walked, when the road ends, or when the distance is covered. That is counted in steps of
        // 3 nodes, so a distance of 10 ends at 12.
        const bool over = (dur.is_number() && time_passed(now(store) - self->extra.get("ts").number_or(0), dur.as_number())) ||
                          !(cell & (TERRAIN_LAND | TERRAIN_ICE)) || (cell & TERRAIN_NOWALK) ||
                          (paths && !paths->is_node_valid(pi, node, NF_NO_BACKWARDS)) || distance_nodes <= covered;
        if (over) {
            queue_remove(store, self);
            co_return;
        }
        const Vec2 d = goal - pos_of(*self);
        // 25 is a distance of 5 squared: this close to the goal, the next one is taken, so she
        // does not stop at every node.
        if (d.x * d.x + d.y * d.y < 25) {
            node -= 3;
            covered += 3;
            goal = node_at(node);
        }
        set_destination(self, goal);
        (void)walk(self, store.tick_length);
        co_await next_tick();
    }
}

bool runner_remove(const EntityPtr& self, Store& store, MainScript& script) {
    if (const std::optional<EntityId> aura = id_field(*self, "aura")) {
        if (const EntityPtr a = find_entity(store, aura); a && store.entities.contains(*aura)) queue_remove(store, a);
        // Clearing the field makes a repeated call for the same runner skip the aura.
        self->extra.set("aura", Value());
    }
    // The runner fades out before it goes.
    return reverse_remove(self, store, script);
}

// Strikes everyone in its ellipse once during its life and leaves up to `clone_count` clones
// beside the enemies it hits.
Task<> ult_aura_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Aura& a = *self->aura;
    a.ts = now(store);
    // Far in the past, so the first cycle runs at once instead of after a full `cycle_time`.
    double last = -1e9;
    double cycles = 0;
    std::vector<EntityId> hit;
    double made = 0;
    const double clone_count = self->extra.get("clone_count").number_or(0);
    const std::string_view clone_t = text(self->extra.get("clone_t"));
    const EntityPtr clone_tpl = store.services.db->find_template(clone_t);
    const Vec2 slot = clone_tpl && clone_tpl->soldier ? clone_tpl->soldier->melee_slot_offset : Vec2{};
    while (true) {
        // A given number of cycles decides alone. Otherwise the duration grows with the level: 2
        // seconds plus 0.5 per level make 3 at level 2. A negative duration sets no end.
        if (a.cycles ? cycles >= *a.cycles
                     : a.duration >= 0 && time_reached(now(store) - a.ts, a.duration + a.level * a.duration_inc))
            break;
        if (time_reached(now(store) - last, a.cycle_time)) {
            ++cycles;
            last = now(store);
            // Targets are gathered before the first is struck, so the entity map is not being
            // walked while damage, clones and effects are queued.
            std::vector<EntityPtr> targets;
            for (const auto& [id, e] : store.entities) {
                if (!e->unit || !e->vis || !e->health || e->health->dead || !e->pos) continue;
                // Either side can refuse: the aura bans some of the target's flags, or the target
                // bans some of the aura's.
                if ((e->vis->flags & a.vis_bans) || (e->vis->bans & a.vis_flags)) continue;
                if (!is_inside_ellipse(pos_of(*e), pos_of(*self), a.radius)) continue;
                // `hit` is kept across cycles, so later cycles strike just those who have newly
                // come into range.
                if (std::find(hit.begin(), hit.end(), id) != hit.end()) continue;
                targets.push_back(e);
            }
            for (const EntityPtr& t : targets) {
                const auto lo = static_cast<std::int64_t>(a.damage_min.value_or(0));
                const auto hi = static_cast<std::int64_t>(a.damage_max.value_or(0));
                herokit::deal(store, self->id, t->id, a.damage_type.value_or(DAMAGE_MAGICAL),
                              static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
                hit.push_back(t->id);
                // Counts clones really made. With a `clone_count` of 2 and five enemies struck,
                // the first two gathered get one; the rest take the damage alone.
                if (made < clone_count && t->enemy) {
                    if (EntityPtr c = make(store, clone_t)) {
                        const double f = herokit::flipped(*t) ? -1 : 1;
                        c->pos->x = t->pos->x + (t->enemy->melee_slot.x + slot.x) * f;
                        c->pos->y = t->pos->y + t->enemy->melee_slot.y + slot.y;
                        c->extra.set("target_block", Value(static_cast<double>(t->id)));
                        c->extra.set("animation_spawn", "in");
                        queue_insert(store, c);
                        ++made;
                    }
                }
                if (a.mod) herokit::mod_on(store, a.mod->view(), t, self);
                if (EntityPtr fx = herokit::made_at(store, text(a.extra.get("hit_fx")), pos_of(*t) + hit_offset_of(*t)))
                    queue_insert(store, fx);
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

// The keys are the names under which the behaviours are looked up, so they must match those used
// by the templates.
void register_myriath_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_myriath"];
    hero.insert = &myriath_insert;
    hero.update = &myriath_update;
    BehaviourRecord& clone = s["soldier_myriath_clone"];
    clone.insert = &clone_insert;
    clone.update = &clone_update;
    BehaviourRecord& thrown = s["bullet_hero_myriath_skill_a"];
    thrown.insert = &throw_insert;
    thrown.update = &throw_update;
    BehaviourRecord& glow = s["hero_myriath_skill_c_glow"];
    glow.insert = &glow_insert;
    glow.update = &glow_update;
    BehaviourRecord& runner = s["soldier_myriath_ult"];
    runner.update = &runner_update;
    runner.remove = &runner_remove;
    s["aura_myriath_ult"].update = &ult_aura_update;
}

// Hands out the same function that myriath_insert gives the live hero, so both level up by one
// rule.
HeroLevelUpFn myriath_level_up_fn() {
    return &myriath_level_up;
}

}  // namespace zq::game

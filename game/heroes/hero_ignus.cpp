/*
 * Runs one hero from insertion to death, together with the fireball of his skill C, its strikes
 * and a hit effect. ignus_update loops over death, stun, rally orders, level-ups, skills and
 * melee, in that order. The skill coroutines share a contract: false means nothing was started and
 * another skill may be tried, true means the turn is spent, even if the cast was broken off. Skill
 * C hands over to fireball_update, whose strike decals deal the damage, and waits for the
 * end_skill_c flag in the hero's extra table. Flight and skills change his bans and speed
 * temporarily and undo that themselves.
 */
#include "game/heroes/hero_ignus.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::num;
using herokit::text;

// Compared with Ignus::last_rally in the main loop. Melee is not held back by it.
constexpr double k_time_forcing_block = 0.2;  // no skill this soon after a rally order
const Name k_idle("idle");

void ignus_level_up(const EntityPtr& self, Store& store, bool initial) {
    hero_level_up_common(self, store, initial, HeroLevelUpForm{});
}

bool ignus_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Set before hero_insert_common runs, so the function is already in place for whatever that
    // call does with levels.
    self->hero->fn_level_up = &ignus_level_up;
    return hero_insert_common(self, store, k_ultimate,
                              {{"skill_a", k_skill_a}, {"skill_b", k_skill_b}, {"skill_c", k_skill_c}});
}

// What his routine keeps between passes.
struct Ignus {
    HeroFrameState frame;
    // Read once when the routine starts, before a flight or the ultimate scales max_speed. The
    // flight derives its slide distance from it.
    double base_speed = 0;
    // Stamped after a rally order has been carried out, not when it is given, so a long walk or
    // flight does not use up k_time_forcing_block.
    double last_rally = 0;
    EntityPtr aura;  // talent 1
};

// The skills call this right after stamping their own ts, once they have run to the end. A hero
// without throttled_cooldown passes 0.
void delayed_cooldowns(Store& store, const EntityPtr& self) {
    apply_delayed_cooldowns(store, self->hero->extra.get("throttled_cooldown").number_or(0), self->timed_attacks->list);
}

// Runs after a skill has taken effect. The modifier's source and target are both the hero, and
// nothing is inserted if the talent is off, he is dead, or the template has no hps part.
void talent_2_heal(Store& store, const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_2") || is_dead(*self)) return;
    const Table& t2 = *hero_skill(*self, "talent_2");
    EntityPtr m = make(store, text(t2.get("mod")));
    if (!m || !m->hps) return;
    // The heal is a share of maximum health, not of what is missing: hp_max 400 with heal_ptg 0.1
    // gives 40. Equal bounds leave no random spread.
    m->hps->heal_min = m->hps->heal_max = self->health->hp_max * t2.get("heal_ptg").number_or(0);
    m->modifier->target_id = self->id;
    m->modifier->source_id = self->id;
    queue_insert(store, m);
}

void queue_delayed(Store& store, const Value& sound, double delay) {
    queue_sounds(store, sound, Value(Table::make_record({{"delay", delay}})));
}

// The two delays are counted from the same moment, so out is not added on top of in.
void transformation_sounds(Store& store, const Entity& self, double in, double out) {
    queue_delayed(store, self.extra.get("sound_transformation_in"), in);
    queue_delayed(store, self.extra.get("sound_transformation_out"), out);
}

// ---- the flight ----

struct FlightSave {
    // Values that y_flight overwrites and must put back on landing. They are copied before the
    // first change, otherwise the flying values would become permanent.
    std::uint32_t bans = 0, immune = 0;
    double z = 0;
};

// A far rally point flown to: fast, untargetable, immune, sliding in at the
// end. His speed is exactly what it was before once he lands.
Task<> y_flight(Store& store, EntityPtr self, Ignus& st, const Table& fly) {
    // Cleared first, so that rally_pending inside the flight reports a newer order and not the one
    // being flown.
    self->nav_rally->new_ = false;
    unblock_target(store, *self);
    Sprite& body = sprite_at(self, 1);
    const FlightSave save{self->vis->bans, self->health->immune_to, body.z};
    set_bans(*self->vis, F_ALL);
    self->health->immune_to = F_ALL;
    body.z = Z_FLYING_HEROES;
    // max_speed is divided by this later, so the template must not give 0.
    const double extra = fly.get("extra_speed_factor").number_or(1);
    // Holds the product of the changes this flight has made to max_speed. Dividing by it on
    // landing undoes just those and keeps a change made by something else in the meantime. With
    // extra 2, factor is 2 in flight, 2 / 4 = 0.5 in the slide, and dividing by 0.5 brings back
    // the full speed.
    double factor = extra;
    self->motion->max_speed *= factor;
    if (self->unit) self->unit->marker_hidden = true;
    if (self->health_bar) self->health_bar->hidden = true;
    if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
    queue_sounds(store, fly.get("sound"));
    // Three animations are indexed below: take-off, flight loop and landing slide. A short or
    // absent list is filled up with idle so the indices stay valid.
    std::vector<Name> anims;
    if (const Table* a = fly.get("animations").if_table()) {
        for (const Value& v : a->array()) anims.emplace_back(v.string_or("idle"));
    }
    while (anims.size() < 3) anims.push_back(k_idle);
    // Placed where he is at the moment of the call and mirrored against his sprite. Used at
    // take-off and again when a new order turns him in the air.
    const auto fire_decal = [&] {
        if (EntityPtr d = herokit::made_at(store, text(fly.get("fire_decal")), pos_of(*self))) {
            sprite_at(d, 1).flip_x = !body.flip_x;
            queue_insert(store, d);
        }
    };
    // Reads the rally point afresh on each call, because a new order can move it while this
    // coroutine is suspended.
    const auto rally = [&] { return Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y}; };
    co_await y_animation_play(store, self, anims[0], rally().x < self->pos->x, now(store), 1, 1);
    set_destination(self, rally());
    fire_decal();
    // Six steps within one tick, with no wait between them, so he has already left the fire decal
    // when the trail is created.
    for (int i = 0; i < 6; ++i) (void)walk(self, store.tick_length);
    EntityPtr trail = herokit::made_at(store, text(fly.get("particles")), pos_of(*self));
    if (trail) queue_insert(store, trail);
    // The distance covered in fts(18) at half of base speed, which is the pace of the slide, so
    // the landing takes about as long as that whatever the flight speed was. A base speed of 100
    // gives 50 * fts(18).
    const double slide = st.base_speed / 2 * fts(18);
    bool leg_after_order = false;
    // Once set it stays set: there is one slide per flight and no turning back to full speed after
    // it.
    bool sliding = false;
    Vec2 dest = rally();
    do {
        // A flight leg, from the start or after a new order in the air.
        dest = rally();
        set_destination(self, dest);
        body.flip_x = dest.x < self->pos->x;
        const Vec2 d = dest - pos_of(*self);
        // The sprite is drawn for flying right, so a mirrored one needs half a turn more. Flying
        // straight left, atan2 gives pi, and adding pi makes a full turn, which leaves the
        // mirrored sprite level.
        body.r = std::atan2(d.y, d.x) + (body.flip_x ? std::numbers::pi : 0);
        if (trail && trail->particle_system) trail->particle_system->emit = true;
        if (leg_after_order) fire_decal();
        animation_start(self, anims[1], std::nullopt, now(store), true, 1);
        leg_after_order = false;
        while (!self->motion->arrived) {
            // A new order in the air ends this leg and the outer loop starts another from here.
            // During the slide the order is left pending: he lands first, and the loop in
            // y_rallies then picks it up.
            if (rally_pending(*self) && !sliding) {
                self->nav_rally->new_ = false;
                leg_after_order = true;
                break;
            }
            const Vec2 left = rally() - pos_of(*self);
            // Squared lengths are compared, which saves the square root. If the rally point is
            // closer than the slide distance from the start, he slides at once.
            if (!sliding && left.x * left.x + left.y * left.y <= slide * slide) {
                sliding = true;
                // Divides out the flight bonus and halves what remains. factor takes the same
                // division so that the landing below still comes out even.
                self->motion->max_speed /= extra * 2;
                factor /= extra * 2;
                animation_start(self, anims[2], std::nullopt, now(store), false, 1);
                // The slide is along the ground, so the tilt and the flying draw layer end here
                // and not at the landing.
                body.r = 0;
                body.z = save.z;
                if (trail && trail->particle_system) trail->particle_system->emission_rate = 2;
            }
            (void)walk(self, store.tick_length);
            // The trail is a separate entity and does not follow him by itself, so its position is
            // copied after each step.
            if (trail) {
                trail->pos->x = self->pos->x;
                trail->pos->y = self->pos->y;
            }
            co_await next_tick();
            self->motion->speed = Vec2{};
        }
    } while (leg_after_order);
    if (trail && trail->particle_system) trail->particle_system->emit = false;
    // Snaps to the point this leg was flown to. dest is used and not rally(), since an order given
    // during the slide may have moved the rally point already.
    self->pos->x = dest.x;
    self->pos->y = dest.y;
    show_modifiers(store, self, true);
    self->motion->max_speed /= factor;
    // Rotation and layer are set again for a flight whose loop ended without reaching the slide
    // branch.
    body.r = 0;
    body.z = save.z;
    set_bans(*self->vis, save.bans);
    self->health->immune_to = save.immune;
    if (self->unit) self->unit->marker_hidden = false;
    if (self->health_bar) self->health_bar->hidden = false;
    if (trail) queue_remove(store, trail);
}

// The rally orders; true when he was killed on the way.
Task<bool> y_rallies(Store& store, EntityPtr self, Ignus& st) {
    // A reference into his own extra table, and y_flight keeps using the table behind it across
    // its waits. The flywalk entry must therefore not be replaced during a flight.
    const Value& fly = self->extra.get("flywalk");
    // A loop, because another order may arrive while the last one is carried out, for instance
    // during the landing slide.
    while (rally_pending(*self)) {
        const Table* f = fly.if_table();
        const Vec2 to{self->nav_rally->pos->x, self->nav_rally->pos->y};
        // He flies only when the way is strictly longer than min_distance. A shorter way, a
        // disabled entry or no flywalk table means the ordinary walk.
        if (f && !f->get("disabled").truthy() && distance(pos_of(*self), to) > f->get("min_distance").number_or(0)) {
            co_await y_flight(store, self, st, *f);
        } else {
            const std::optional<bool> r = co_await y_hero_new_rally(store, self);
            if (r && *r) co_return true;
        }
        st.last_rally = now(store);
    }
    co_return false;
}

// ---- the skills ----

Task<bool> y_ultimate(Store& store, EntityPtr self, Ignus&, Ref<Attack> u) {
    const auto near = find_enemies_in_range(store, store.entities, pos_of(*self), 0, u->max_range.value_or(0), 0, 0);
    // The check for empty stands apart from min_targets because near.front() is used below, and a
    // min_targets of 0 would otherwise let an empty list through.
    if (near.empty() || near.size() < static_cast<std::size_t>(num(*u, "min_targets", 1)) || !self->motion->arrived) {
        // Pushes the next attempt back a little, so the search is not repeated every tick while
        // there is nothing to hit.
        delay_attack(store, *u, fts(10));
        co_return false;
    }
    // The enemy he is fighting comes first, and any enemy in range serves if there is none. This
    // has to be read before unblock_target ends the fight.
    EntityPtr chosen = find_entity(store, self->soldier->target_id);
    if (!chosen || !store.entities.contains(chosen->id)) chosen = near.front();
    unblock_target(store, *self);
    std::vector<Name> anims;
    if (const Table* a = u->extra.get("animations").if_table()) {
        for (const Value& v : a->array()) anims.emplace_back(v.string_or("idle"));
    }
    while (anims.size() < 3) anims.push_back(k_idle);
    queue_sounds(store, u->extra.get("taunt"));
    queue_sounds(store, u->extra.get("sound_cast"));
    animation_start(self, anims[0], std::nullopt, now(store), false, 1);
    // If broken off here, ts has not been stamped and bans and ignore_damage have not been
    // touched, so there is nothing to undo.
    if (co_await y_hero_wait(store, self, u->cast_time.value_or(0)) || is_dead(*self)) co_return true;
    animation_start(self, anims[1], std::nullopt, now(store), true, 1);
    queue_sounds(store, u->extra.get("sound_loop"));
    // From here to the end of the closing animation he cannot be targeted or hurt. The old bans
    // are kept because F_ALL overwrites them.
    const std::uint32_t bans = self->vis->bans;
    set_bans(*self->vis, F_ALL);
    self->health->ignore_damage = true;
    if (EntityPtr aura = herokit::made_at(store, text(u->extra.get("aura")), pos_of(*self))) {
        aura->aura->source_id = self->id;
        queue_insert(store, aura);
    }
    // He heads for the node nearest to himself on the chosen enemy's path, not for the enemy.
    // Without a path database, a path on the enemy or a node found, target stays his own position
    // and he burns where he stands.
    Vec2 target = pos_of(*self);
    if (store.services.path_db && chosen->nav_path) {
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(chosen->nav_path->pi)};
        const auto n = store.services.path_db->nearest_nodes(self->pos->x, self->pos->y, q);
        if (!n.empty()) {
            if (auto p = store.services.path_db->node_pos({n.front().pi, 1, n.front().ni})) target = *p;
        }
    }
    set_destination(self, target);
    // Multiplied in here and divided out after the loop, so movement_speed must not be 0.
    const double factor = num(*u, "movement_speed", 1);
    self->motion->max_speed *= factor;
    const double start = now(store);
    // The duration alone ends the loop. Reaching the target early just stops the walking, and he
    // waits there for the rest of the time.
    while (!time_passed(now(store) - start, u->duration.value_or(0))) {
        if (self->pos->x != target.x || self->pos->y != target.y) (void)walk(self, store.tick_length);
        co_await next_tick();
    }
    // The time may run out on the way. Marking him as arrived lets the skills, which refuse to
    // start while he is moving, be used again.
    self->motion->arrived = true;
    self->motion->max_speed /= factor;
    if (EntityPtr decal = herokit::made_at(store, text(u->extra.get("ground_decal")), pos_of(*self))) queue_insert(store, decal);
    stop_sounds(store, u->extra.get("sound_loop"));
    queue_sounds(store, u->extra.get("sound_end"));
    transformation_sounds(store, *self, fts(13), fts(39));
    co_await y_animation_play(store, self, anims[2], std::nullopt, now(store), 1, 1);
    set_bans(*self->vis, bans);
    self->health->ignore_damage = false;
    hero_skill_xp(store, self, "ultimate");
    talent_2_heal(store, self);
    // Stamped at the end, so the cooldown counts from when he is himself again and not from the
    // cast.
    u->ts = now(store);
    delayed_cooldowns(store, self);
    co_return true;
}

Task<bool> y_skill_b(Store& store, EntityPtr self, Ref<Attack> b) {
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, b->max_range.value_or(0), fts(10), 0, 0);
    // min_targets is compared with the number of enemies found, so a value of 3 makes him wait
    // until three are in range together.
    if (!found || found->sorted.size() < static_cast<std::size_t>(num(*b, "min_targets", 1)) || !self->motion->arrived) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    // A cast that was broken off spends the turn but inserts no aura, gives no experience and
    // leaves ts alone.
    if (!co_await y_hero_cast(store, self, b)) co_return true;
    if (EntityPtr aura = herokit::made_at(store, text(b->extra.get("aura")), pos_of(*self))) {
        aura->aura->source_id = self->id;
        queue_insert(store, aura);
    }
    if (EntityPtr decal = herokit::made_at(store, text(b->extra.get("decal_ground")), pos_of(*self))) queue_insert(store, decal);
    queue_delayed(store, self->extra.get("sound_transformation_in"), fts(27));
    hero_skill_xp(store, self, "skill_b");
    talent_2_heal(store, self);
    co_await y_animation_wait(store, self);
    // Stamped after the animation has played out, so its length comes on top of the cooldown.
    b->ts = now(store);
    delayed_cooldowns(store, self);
    co_return true;
}

// The fireball's first target, or its aim point when it flies again.
struct Throw {
    EntityPtr target;
    Vec2 to;
};

// Returns nothing when the held enemy is the sole one in range: that one is filtered out because
// skill C stuns it instead. With predicted set, the aim starts from where the enemy is expected in
// fts(20), otherwise from where it stands.
std::optional<Throw> fireball_target(Store& store, const EntityPtr& self, const Attack& c, bool predicted) {
    const std::optional<EntityId> held = self->soldier->target_id;
    const TargetFilter not_held = [&](const EntityPtr& e, Vec2) { return !held || e->id != *held; };
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, num(c, "detection_range"), fts(20),
                                           0, static_cast<std::uint32_t>(num(c, "bans")), not_held);
    if (!found) return std::nullopt;
    const EntityPtr e = found->enemy;
    const Vec2 base = predicted ? found->pos : pos_of(*e);
    // Turns the sideways offset towards the hero, so the ball stops on his side of the enemy. With
    // him at x 200, the enemy at 100 and hit.x + slot.x of 20, f is 1 and the aim is 120. With the
    // enemy at 300, f is -1 and the aim is 280.
    const double f = e->pos->x < self->pos->x ? 1 : -1;
    const Vec2 slot = self->soldier->melee_slot_offset;
    const Vec2 hit = hit_offset_of(*e);
    return Throw{e, base + Vec2{f * (hit.x + slot.x), hit.y + slot.y}};
}

Task<bool> y_skill_c(Store& store, EntityPtr self, Ref<Attack> c) {
    if (!fireball_target(store, self, *c, false) || !self->motion->arrived) {
        delay_attack(store, *c, fts(10));
        co_return false;
    }
    // Needed for the facing alone. The actual aim is searched again after the wait, when the
    // enemies have moved on.
    const auto first = fireball_target(store, self, *c, false);
    const bool left = first->target->pos->x < self->pos->x;
    if (const Value& in = c->extra.get("animation_in"); in.is_string())
        animation_start(self, Name(in.as_string()), left, now(store), false, 1);
    if (co_await y_hero_wait(store, self, num(*c, "dissapear_time")) || is_dead(*self)) co_return true;
    queue_sound(store, c->sound, c->sound_args);
    if (self->health_bar) self->health_bar->hidden = true;
    EntityPtr stun;
    // Looked up after the wait, so the stun goes to whoever he holds when he vanishes. This enemy
    // is not released: the stun keeps it in place while he is away.
    const EntityPtr held = find_entity(store, self->soldier->target_id);
    if (held && store.entities.contains(held->id)) stun = herokit::mod_on(store, text(c->extra.get("mod_stun")), held, self);
    const std::uint32_t bans = self->vis->bans;
    set_bans(*self->vis, F_ALL);
    self->health->ignore_damage = true;
    if (stun) {
        // The stun effect appears where his first melee attack would hit, mirrored with his
        // facing. Without such an offset it appears at his feet.
        Vec2 p = pos_of(*self);
        if (!self->melee->attacks.empty() && self->melee->attacks[0]->hit_offset) {
            const Vec2 o = *self->melee->attacks[0]->hit_offset;
            p += Vec2{herokit::flipped(*self) ? -o.x : o.x, o.y};
        }
        if (EntityPtr fx = herokit::made_at(store, text(c->extra.get("fx_stun")), p)) {
            sprite_at(fx, 1).flip_x = herokit::flipped(*self);
            queue_insert(store, fx);
        }
    }
    // Must be false before the ball goes in. A value left at true would end the wait below at once
    // and bring him back while the ball is still flying.
    self->extra.set("end_skill_c", false);
    // If the enemies are gone by now, no ball is thrown. He stays away for fts(10) and returns
    // without experience or heal, yet the cooldown still starts.
    if (const auto aim = fireball_target(store, self, *c, true)) {
        if (EntityPtr ball = make(store, c->bullet); ball && ball->bullet) {
            ball->pos->x = self->pos->x;
            ball->pos->y = self->pos->y;
            ball->bullet->from = pos_of(*self);
            ball->bullet->to = aim->to;
            ball->bullet->target_id = aim->target->id;
            ball->bullet->source_id = self->id;
            // The ball puts this id on its list of enemies already hit, so its bounces pass over
            // the stunned one.
            if (held) ball->extra.set("blocked_id", Value(static_cast<double>(held->id)));
            queue_insert(store, ball);
            while (!self->extra.get("end_skill_c").truthy()) co_await next_tick();
            hero_skill_xp(store, self, "skill_c");
            talent_2_heal(store, self);
        }
    } else {
        (void)co_await y_wait(store, fts(10));
    }
    // From here on the changes made when he vanished are undone, whether or not a ball was thrown.
    self->extra.set("end_skill_c", false);
    if (self->health_bar) self->health_bar->hidden = false;
    set_bans(*self->vis, bans);
    self->health->ignore_damage = false;
    if (const Value& out = c->extra.get("animation_out"); out.is_string())
        animation_start(self, Name(out.as_string()), std::nullopt, now(store), false, 1);
    transformation_sounds(store, *self, fts(8), fts(28));
    (void)co_await y_wait(store, num(*c, "invincible_time"));
    // A duration of 0 lets the stun run out now. Its length thus follows the skill and not its own
    // template. It may have ended earlier, hence the lookup in the store.
    if (stun && store.entities.contains(stun->id)) stun->modifier->duration = 0;
    co_await y_animation_wait(store, self);
    c->ts = now(store);
    delayed_cooldowns(store, self);
    co_return true;
}

Task<bool> y_skill_a(Store& store, EntityPtr self, Ref<Attack> a) {
    // Without a number in the template the search gets no prediction time at all, which is not the
    // same as passing 0.
    const std::optional<double> pred = a->extra.get("prediction").is_number()
                                           ? std::optional<double>(a->extra.get("prediction").as_number())
                                           : std::nullopt;
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), a->min_range.value_or(0),
                                           a->max_range.value_or(0), pred, a->vis_flags, a->vis_bans);
    if (!found || !self->motion->arrived) {
        delay_attack(store, *a, fts(10));
        co_return false;
    }
    const EntityPtr target = found->enemy;
    herokit::face(self, pos_of(*target));
    if (a->animation) animation_start(self, a->animation, std::nullopt, now(store), false, 1);
    if (co_await y_hero_wait(store, self, a->cast_time.value_or(0))) co_return true;
    queue_sound(store, a->sound, a->sound_args);
    const Vec2 from = pos_of(*self) + modkit::vec_of(a->extra.get("offset")).value_or(Vec2{});
    if (EntityPtr b = make(store, a->bullet); b && b->bullet) {
        b->pos->x = from.x;
        b->pos->y = from.y;
        b->bullet->from = from;
        // Aims at the position the search returned before the cast, prediction included, while
        // target_id names the enemy itself.
        b->bullet->to = found->pos + hit_offset_of(*target);
        b->bullet->target_id = target->id;
        b->bullet->source_id = self->id;
        b->bullet->xp_dest_id = self->id;
        queue_insert(store, b);
    }
    if (EntityPtr fx = herokit::made_at(store, text(a->extra.get("fx")), from)) {
        // The flash turns along the throw.
        const Vec2 d = pos_of(*target) - from;
        sprite_at(fx, 1).r = std::atan2(d.y, d.x);
        queue_insert(store, fx);
    }
    hero_skill_xp(store, self, "skill_a");
    talent_2_heal(store, self);
    // Stamped before the animation wait, unlike in the other skills, so cutting the animation
    // short still costs the cooldown.
    a->ts = now(store);
    delayed_cooldowns(store, self);
    (void)co_await y_hero_animation_wait(store, self);
    co_return true;
}

Task<> y_death(Store& store, EntityPtr self, Ignus& st) {
    std::optional<double> cycle;
    if (st.aura && st.aura->aura) {
        // The talent's aura stops burning while he is dead.
        cycle = st.aura->aura->cycle_time;
        // An interval so long that the next cycle never comes due. The aura entity itself stays,
        // so it can resume with the old interval after y_hero_frame_death returns.
        st.aura->aura->cycle_time = 1e99;
    }
    co_await y_hero_frame_death(store, self, st.frame);
    if (cycle && st.aura) st.aura->aura->cycle_time = *cycle;
}

Task<> ignus_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Ignus st;
    // A skill disabled at the start is never tried: only enabled ones are bound.
    std::vector<std::size_t> bound;
    for (std::size_t i : {k_skill_a, k_skill_b, k_skill_c, k_ultimate}) {
        if (Ref<Attack> a = hero_timed(*self, i); a && !a->disabled) bound.push_back(i);
    }
    st.frame = hero_frame_start(store, self, std::find(bound.begin(), bound.end(), k_ultimate) != bound.end()
                                                 ? std::optional<std::size_t>(k_ultimate)
                                                 : std::nullopt,
                                bound);
    st.base_speed = self->motion->max_speed;
    self->extra.set("end_skill_c", false);
    // Checked once, when the routine starts. The aura follows him through track_source, and st
    // keeps the pointer so that y_death can pause it.
    if (hero_skill_on(*self, "talent_1")) {
        if ((st.aura = make(store, text(hero_skill(*self, "talent_1")->get("aura")))) && st.aura->aura) {
            st.aura->aura->track_source = true;
            st.aura->aura->source_id = self->id;
            st.aura->pos->x = self->pos->x;
            st.aura->pos->y = self->pos->y;
            queue_insert(store, st.aura);
            self->extra.set("t1a", Value(static_cast<double>(st.aura->id)));
        }
    }
    // Gives an empty reference for a skill that was not bound at the start, even if it has been
    // enabled since.
    const auto bound_ready = [&](std::size_t i) {
        return std::find(bound.begin(), bound.end(), i) != bound.end() ? hero_ready_timed(store, *self, i) : Ref<Attack>();
    };
    while (true) {
        hero_ultimate_lock(store, self, st.frame);
        // Comes before the stun check, so a hero who dies stunned goes to the death routine and
        // does not stand idle.
        if (self->health->dead) [[unlikely]] co_await y_death(store, self, st);
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        // True means he died on the way, and the next pass handles that. After a completed order
        // the pass goes on, but last_rally is fresh, so skills wait while melee may start.
        if (rally_pending(*self) && co_await y_rallies(store, self, st)) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("lvlup"));
        if (time_passed(now(store) - st.last_rally, k_time_forcing_block)) {
            // Skills are tried in the order ultimate, B, C, A. One that declines returns false and
            // the next is tried in the same tick, so at most one is carried out per pass.
            bool used = false;
            if (Ref<Attack> u = bound_ready(k_ultimate)) used = co_await y_ultimate(store, self, st, u);
            if (!used) {
                if (Ref<Attack> b = bound_ready(k_skill_b)) used = co_await y_skill_b(store, self, b);
            }
            if (!used) {
                Ref<Attack> c = bound_ready(k_skill_c);
                const EntityPtr held = find_entity(store, self->soldier->target_id);
                // Skill C is held back while he is fighting a boss.
                const bool boss = held && store.entities.contains(held->id) && held->vis && (held->vis->flags & F_BOSS);
                if (c && !boss) used = co_await y_skill_c(store, self, c);
            }
            if (!used) {
                if (Ref<Attack> a = bound_ready(k_skill_a)) used = co_await y_skill_a(store, self, a);
            }
            if (used) {
                co_await next_tick();
                continue;
            }
        }
        StepResult melee;
        // An empty step leaves melee at its defaults. He idles and regenerates only when melee is
        // not busy, has no target, and there is no walk back to his post to make.
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        if (!melee.busy && melee.status == A_NO_TARGET && !soldier_go_back_step(store, self)) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- the hit effect, the fireball and its strikes ----

bool hit_fx_insert(const EntityPtr& self, Store& store, MainScript&) {
    // Read before the loop below copies the source's facing to the sprites, so the tilt follows
    // the facing the effect was inserted with.
    const double f = herokit::flipped(*self) ? -1 : 1;
    const EntityPtr source = find_entity(store, self->extra.get("source_id").is_number()
                                                    ? std::optional<EntityId>(static_cast<EntityId>(
                                                          self->extra.get("source_id").as_number()))
                                                    : std::nullopt);
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) {
            // Restarts the animation at the moment of insertion.
            s->ts = now(store);
            if (source) s->flip_x = herokit::flipped(*source);
        }
    }
    const double idx = self->extra.get("hit_idx").number_or(1);
    if (idx == 2 || idx == 3) {
        // Effects 2 and 3 are tilted an eighth of a turn in opposite directions and shifted by 5.
        // Unflipped, index 2 gives -pi/4 and y - 5, index 3 gives pi/4 and y + 5. Other indices
        // stay as they are.
        const double r = (idx == 2 ? -1 : 1) * std::numbers::pi / 4 * f;
        for (const Ref<Sprite>& s : self->render->sprites) s->r = r;
        self->pos->y += idx == 2 ? -5 : 5;
    }
    return true;
}

Task<> fireball_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const EntityPtr ignus = find_entity(store, b.source_id);
    // Facing, melee offset and the end flag all come from the hero, so the ball cannot do its work
    // without him.
    if (!ignus) {
        queue_remove(store, self);
        co_return;
    }
    const Vec2 from = b.from.value_or(pos_of(*self));
    Vec2 to = b.to.value_or(from);
    const double travel = b.extra.get("travel_time").number_or(0.3);
    const double accel = b.extra.get("acceleration").number_or(0);
    // Derived from the first leg. The bounces and the way back do not compute a new start speed.
    double speed = herokit::accelerated_start_speed(from, to, travel, accel);
    const double s = herokit::flipped(*ignus) ? -1 : 1;
    Vec2 ret = from + modkit::vec_of(self->extra.get("return_offset")).value_or(Vec2{});
    // Mirrors the sideways part of return_offset with his facing. With from.x 100 and an offset of
    // 30, the ball comes back to 130, or to 70 if he is flipped.
    ret.x = from.x + s * (ret.x - from.x);
    // Enemies the search must pass over. It starts with the one he was holding and grows with each
    // target, so no enemy is struck twice.
    std::vector<EntityId> hit;
    if (self->extra.get("blocked_id").is_number()) hit.push_back(static_cast<EntityId>(self->extra.get("blocked_id").as_number()));
    const EntityPtr trail = herokit::trail_on(store, self, b.particles_name);
    const auto emit = [&](bool on) {
        if (trail && trail->particle_system) trail->particle_system->emit = on;
    };
    int counter = 0;
    int hits = 0;
    const int max_hits = static_cast<int>(self->extra.get("max_hits").number_or(1));
    const double bounce = self->extra.get("bounce_range").number_or(0);
    const auto bans = static_cast<std::uint32_t>(self->extra.get("bans").number_or(0));
    while (true) {
        emit(true);
        co_await herokit::y_fly_accelerated(store, self, to, speed, accel, true, false);
        // Runs 1, 2, 3, 1 and so on, and picks the strike animation. It is separate from hits,
        // which keeps counting up to max_hits.
        counter = counter % 3 + 1;
        emit(false);
        if (EntityPtr strike = make(store, b.payload.template_name.view())) {
            strike->pos->x = self->pos->x;
            strike->pos->y = self->pos->y;
            Sprite& sp = sprite_at(strike, 1);
            sp.prefix = Name("skill0" + std::to_string(counter) + "Def");
            sp.ts = now(store);
            sp.flip_x = herokit::flipped(*ignus);
            // Ids travel in the extra table as numbers, and strike_update turns them back. The
            // ball deals no damage itself.
            strike->extra.set("ignus", Value(static_cast<double>(ignus->id)));
            if (b.target_id) strike->extra.set("target_id", Value(static_cast<double>(*b.target_id)));
            queue_insert(store, strike);
        }
        (void)co_await y_wait(store, fts(8));
        // Has to come before the search, or the enemy just struck could be found again as the
        // foremost one.
        if (b.target_id) hit.push_back(*b.target_id);
        ++hits;
        const TargetFilter fresh = [&](const EntityPtr& e, Vec2) {
            return std::find(hit.begin(), hit.end(), e->id) == hit.end();
        };
        const auto next = find_foremost_enemy(store, store.entities, pos_of(*self), 0, bounce, fts(20), 0, bans, fresh);
        // hits already includes this strike: with max_hits 3 the ball strikes three times and then
        // turns back. It also turns back early when no fresh enemy is within bounce_range.
        if (!next || hits >= max_hits) break;
        const EntityPtr e = next->enemy;
        b.target_id = e->id;
        // The same aim as in fireball_target, but measured from the ball, so it lands on the side
        // it comes from.
        const double f = e->pos->x < self->pos->x ? 1 : -1;
        const Vec2 slot = ignus->soldier->melee_slot_offset;
        const Vec2 ho = hit_offset_of(*e);
        to = next->pos + Vec2{f * (ho.x + slot.x), ho.y + slot.y};
        b.from = pos_of(*self);
    }
    // Back to him along an arc bowed to his side.
    emit(true);
    const Vec2 start = pos_of(*self);
    const Vec2 d = ret - start;
    // The lower bound prevents a division by zero when the ball is already at the return point.
    const double len = std::max(1e-9, std::hypot(d.x, d.y));
    const Vec2 u{d.x / len, d.y / len};
    // A right angle to the way back, its side chosen by his facing. From (100, 0) to (0, 0)
    // unflipped, n is (0, -1), so the middle control point lies at (50, -50) and the ones beside
    // it at (75, -25) and (25, -25).
    const Vec2 n{-u.y * s, u.x * s};
    const std::vector<CurvePoint> controls = {
        {start.x, start.y, 1},
        {start.x + d.x * 0.25 + n.x * 25, start.y + d.y * 0.25 + n.y * 25, 5},
        {start.x + d.x * 0.5 + n.x * 50, start.y + d.y * 0.5 + n.y * 50, 10},
        {start.x + d.x * 0.75 + n.x * 25, start.y + d.y * 0.75 + n.y * 25, 35},
        {ret.x, ret.y, 1},
    };
    if (EntityPtr back = herokit::made_at(store, text(self->extra.get("decal_return")), pos_of(*self))) {
        sprite_at(back, 1).flip_x = self->pos->x < ret.x;
        queue_insert(store, back);
    }
    for (const Vec2& p : generate_bezier_curve(controls, 6))
        co_await herokit::y_fly_accelerated(store, self, p, speed, accel, false, false);
    if (trail && trail->particle_system) trail->particle_system->source_lifetime = 0;
    self->pos->x = ret.x;
    self->pos->y = ret.y;
    // Releases y_skill_c, which has been waiting tick by tick since the launch. It is set last,
    // with the ball already at the return point.
    ignus->extra.set("end_skill_c", true);
    queue_remove(store, self);
}

Task<> strike_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto id_of = [&](std::string_view key) -> std::optional<EntityId> {
        const Value& v = self->extra.get(key);
        return v.is_number() ? std::optional<EntityId>(static_cast<EntityId>(v.as_number())) : std::nullopt;
    };
    (void)co_await y_wait(store, self->extra.get("hit_time").number_or(0));
    // Looked up after hit_time, because either may have gone in the meantime. Without the target
    // no damage is dealt, but effect and sound still play.
    const EntityPtr ignus = find_entity(store, id_of("ignus"));
    const EntityPtr target = find_entity(store, id_of("target_id"));
    if (target && store.entities.contains(target->id)) {
        // The hero's damage factor at the moment of the hit, or 1 without him. A range of 20 to 30
        // with a factor of 1.5 is rolled between 30 and 45.
        const double f = ignus && ignus->unit ? ignus->unit->damage_factor : 1;
        const double v = frandom(store, self->extra.get("damage_min").number_or(0) * f,
                                 self->extra.get("damage_max").number_or(0) * f);
        herokit::deal(store, self->id, target->id,
                      static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_TRUE)), v);
    }
    const Vec2 off = modkit::vec_of(self->extra.get("hit_offset")).value_or(Vec2{});
    if (EntityPtr fx = herokit::made_at(store, text(self->extra.get("hit_fx")), pos_of(*self) + off)) {
        // Set before the insertion, since an insert hook such as hit_fx_insert reads the facing at
        // that point.
        sprite_at(fx, 1).flip_x = herokit::flipped(*self);
        queue_insert(store, fx);
    }
    queue_sounds(store, self->extra.get("sound"));
    co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

}  // namespace

// Ties the functions to entities by name. The hit effect needs just one call at insertion, while
// the fireball and the strike run as coroutines until they remove themselves.
void register_ignus_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_ignus"];
    hero.insert = &ignus_insert;
    hero.update = &ignus_update;
    s["fx_ignus_hit"].insert = &hit_fx_insert;
    s["bullet_ignus_skill_c"].update = &fireball_update;
    s["decal_ignus_hit_skill_c"].update = &strike_update;
}

// Gives code outside access to the level-up function, which the unnamed namespace hides. It is the
// same function ignus_insert stores on the hero.
HeroLevelUpFn ignus_level_up_fn() {
    return &ignus_level_up;
}

}  // namespace zq::game

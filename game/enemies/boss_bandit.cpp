/*
 * Runs a boss with two forms, his auras and the effect under buffed units. The first form plays an
 * intro, starts an aura that crushes what is near him, then loops: death, stun, bomb, buff and
 * summons are checked in that order before he walks or fights. While he walks, break functions
 * look for the next action and set latches, which the loop then reads to carry it out. The first
 * form's death brings out the second, whose loop has the same shape with a buff and a jump.
 */
#include "game/enemies/boss_bandit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/enemy_routines.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::target_of;

// Sprite positions count from 1. The first form draws the chief and his cart as separate sprites,
// so one can act while the other walks or stands.
constexpr std::size_t k_chief = 1;
constexpr std::size_t k_cart = 2;

// Counts from 1, so i must not be 0. A list that is too short gives an empty reference, which is
// why the callers test it before use.
Ref<Attack> attack_no(const Entity& e, std::size_t i) {
    if (!e.timed_attacks || e.timed_attacks->list.size() < i) return {};
    return e.timed_attacks->list[i - 1];
}

// Starts each sprite's animation at the current tick, so a new effect plays from its first frame.
void start_all_now(Store& store, const EntityPtr& e) {
    if (e && e->render)
        for (auto& s : e->render->sprites) s->ts = store.tick_ts;
}

// Returns an empty pointer when the value is no name or no entity can be made, so callers can pass
// optional effect fields straight in.
EntityPtr place_fx(Store& store, const Value& name, Vec2 at) {
    const std::optional<Name> n = name_of(name);
    if (!n) return {};
    EntityPtr fx = make_at(store, n->view(), at);
    if (!fx) return {};
    start_all_now(store, fx);
    queue_insert(store, fx);
    return fx;
}

// Only the duration is a field of the aura itself; amplitude and frequency travel as free fields.
void screen_shake(Store& store, const EntityPtr& self, double amplitude, double duration, double freq) {
    EntityPtr shake = make_at(store, "aura_screen_shake", where(*self));
    if (!shake || !shake->aura) return;
    shake->aura->extra.set("amplitude", amplitude);
    shake->aura->duration = duration;
    shake->aura->extra.set("freq_factor", freq);
    queue_insert(store, shake);
}

// Holds the cart still while the chief plays an action of his own; cart_resume sets it walking
// again.
void cart_idle(Store& store, const EntityPtr& self) {
    if (Sprite* cart = find_sprite(*self, k_cart)) {
        cart->animated = true;
        cart->name = Name("idle");
        cart->loop = true;
        cart->ts = store.tick_ts;
    }
}

void cart_resume(const EntityPtr& self) {
    Sprite* cart = find_sprite(*self, k_cart);
    const Sprite* chief = find_sprite(*self, k_chief);
    if (!cart || !chief) return;
    cart->animated = true;
    cart->name = Name("walk");
    cart->loop = true;
    // Taking over the chief's start time keeps the two walking loops in step.
    cart->ts = chief->ts;
}

// Without paths or an end node the end counts as 0, so the result is zero or negative on the way:
// at node 10 it is -10, and actions that need nodes left are held back.
int nodes_to_end(const Store& store, const Entity& e) {
    const PathDb* paths = store.services.path_db;
    const std::optional<int> end = paths ? paths->get_end_node(static_cast<int>(e.nav_path->pi)) : std::nullopt;
    return end.value_or(0) - static_cast<int>(e.nav_path->ni);
}

// The camp goes up at once, the stage's cover handed to the explosion.
void explode_tent(Store& store, const Value& bomb) {
    // Used when no bomb entity reaches the camp, so the sound of the hit is read from the bomb's
    // template instead.
    if (store.services.db) {
        if (EntityPtr t = store.services.db->find_template("decal_stage_21_kingpin_bomb"))
            queue_sounds(store, free_field(*t, "hit_sound"));
    }
    const std::optional<Vec2> to = point_of(rec(bomb, "to"));
    EntityPtr camp = make_at(store, "fx_stage_21_destroy_camp", to.value_or(Vec2{}));
    if (!camp) return;
    camp->extra.set("on_cover", rec(bomb, "on_hit"));
    queue_insert(store, camp);
}

// A latched check without the magic test: a silenced boss still casts.
struct Latch {
    // Stays true from the moment the action is chosen until it takes effect, so an interruption
    // before that point leads to another attempt.
    bool latched = false;
    // Time of the last search for targets, which keeps the searches apart by LATCH_CHECK_INTERVAL.
    double last_check = 0;
};

// The cheap conditions come before the search. With safe_nodes at 10 the buff is still allowed
// with 10 nodes left and refused with 9.
bool can_buff(Store& store, const EntityPtr& self, const Attack& buff, Latch& l) {
    if (l.latched) return true;
    if (!time_reached(store.tick_ts - l.last_check, LATCH_CHECK_INTERVAL)) return false;
    if (!cooldown_reached(store, buff)) return false;
    if (nodes_to_end(store, *self) < buff.extra.get("safe_nodes").number_or(0)) return false;
    // Moved only when a search really takes place; a refusal above does not delay the next try.
    l.last_check = store.tick_ts;
    const EntityId me = self->id;
    // The boss himself must not count towards min_targets.
    TargetFilter others = [me](const EntityPtr& e, Vec2) { return e->id != me; };
    const std::vector<EntityPtr> found = find_targets_in_range(store, store.entities, where(*self), 0,
                                                               buff.extra.get("range").number_or(0), 0, F_FRIEND, others);
    l.latched = static_cast<double>(found.size()) >= buff.extra.get("min_targets").number_or(1);
    return l.latched;
}

// The buff from its sound to its kiss; false when a broken wait ended the
// pass (before the aura the buff stays latched).
Task<bool> y_buff(Store& store, EntityPtr self, Ref<Attack> buff, std::shared_ptr<Latch> latch, bool on_cart) {
    // The times are all measured from the start of the cast, so each wait covers only the
    // remainder. With sound at 0.3, cast at 0.8 and kiss at 1.2 the waits are 0.3, 0.5 and 0.4.
    // Without a kiss time the last one is 0.
    const double sound_time = buff->extra.get("sound_time").number_or(0);
    const double cast_time = buff->cast_time.value_or(0);
    if (co_await y_enemy_wait(store, self, sound_time)) co_return false;
    queue_sound(store, buff->sound);
    if (co_await y_enemy_wait(store, self, cast_time - sound_time)) co_return false;
    // The cooldown starts here and not at the beginning, so a cast broken earlier does not use it
    // up.
    buff->ts = store.tick_ts;
    if (const std::optional<Name> aura_name = name_of(buff->extra.get("aura"))) {
        if (EntityPtr aura = make_at(store, aura_name->view(), where(*self)); aura && aura->aura) {
            // Set before the aura is queued: aura_boss_bandit_buff_insert looks up the boss by
            // this id and refuses the aura without him.
            aura->aura->source_id = self->id;
            aura->aura->ts = store.tick_ts;
            queue_insert(store, aura);
        }
    }
    // From here on an interruption ends only the rest of the animation; the buff is not cast
    // again.
    latch->latched = false;
    if (co_await y_enemy_wait(store, self, buff->extra.get("kiss_time").number_or(cast_time) - cast_time))
        co_return false;
    queue_sounds(store, buff->extra.get("kiss_sound"));
    if (co_await y_enemy_animation_wait(store, self)) co_return false;
    if (on_cart) cart_resume(self);
    co_return true;
}

// Played once on every sprite, with each listed sound at its time.
Task<> y_animation_play_sounds(Store& store, EntityPtr self, Name animation, Value sounds) {
    const double start = store.tick_ts;
    animation_start(self, animation, std::nullopt, start, false, std::nullopt, true);
    std::vector<bool> played;
    const Table* list = sounds.if_table();
    // One flag per entry, so each sound plays once. Without a list there are no flags, and the
    // loop below never touches the null pointer.
    if (list) played.assign(list->length(), false);
    for (;;) {
        for (std::size_t i = 0; i < played.size(); ++i) {
            // Each entry is a pair of time and sound. The table counts from 1 and the flags from
            // 0, hence i + 1.
            const Table* pair = list->at(i + 1).if_table();
            if (!pair || played[i] || !time_reached(store.tick_ts - start, pair->at(1).number_or(0))) continue;
            played[i] = true;
            queue_sounds(store, pair->at(2));
        }
        // The first sprite decides when this ends. Sounds due in this same tick have been queued
        // already; those timed after the end are not played.
        if (animation_finished(store, self, 1)) co_return;
        co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// First form

Task<> y_cart_walk_step(Store& store, EntityPtr self) {
    const PathDb* paths = store.services.path_db;
    const NextNode next = paths ? paths->next_entity_node(*self, store.tick_length) : NextNode{};
    if (!next.node) {
        // Even with nowhere to go a tick must pass, or the caller's loop would spin without time
        // moving on.
        co_await next_tick();
        co_return;
    }
    set_destination(self, *next.node);
    const PathNodePos node_pos = [paths](const NavPath& nav) {
        return paths->node_pos(path_address(nav)).value_or(Vec2{});
    };
    const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name("walk"), *next.node, 1, std::nullopt, node_pos);
    const bool flip = facing && facing->flip;
    if (Sprite* chief = find_sprite(*self, k_chief)) chief->flip_x = flip;
    if (find_sprite(*self, k_cart)) animation_start(self, Name("walk"), flip, store.tick_ts, true, k_cart);
    walk(self, store.tick_length);
    co_await next_tick();
    // Cleared after the tick, so no speed is left over when the summoning ends or is cut short.
    self->motion->speed = Vec2{};
}

void summon_shadows(Store& store, const EntityPtr& self, Attack& summon) {
    // Set before the early return, so the cooldown restarts even when nothing can be summoned.
    summon.ts = store.tick_ts;
    const PathDb* paths = store.services.path_db;
    const std::optional<Name> entity = summon.entity;
    if (!paths || !entity) return;
    const int pi = static_cast<int>(self->nav_path->pi);
    // The shadows appear behind the boss: at node 40 with nodes_back at 5 they start from node 35.
    const int n = static_cast<int>(self->nav_path->ni) - static_cast<int>(summon.extra.get("nodes_back").number_or(0));
    int front = 2;
    int back = 3;
    const std::optional<Vec2> p2 = paths->node_pos({pi, 2, n});
    const std::optional<Vec2> p3 = paths->node_pos({pi, 3, n});
    // The lane with the smaller y is the front one. If either position is unknown, lane 2 stays in
    // front.
    if (p2 && p3 && p3->y < p2->y) std::swap(front, back);
    std::vector<int> lanes{front};
    // A quantity of 1 uses the front lane alone; any other value gives one shadow in each of the
    // two lanes.
    if (summon.extra.get("spawns_qty").number_or(1) != 1) lanes.push_back(back);
    for (int lane : lanes) {
        EntityPtr e = store.services.db->create_entity(entity->view());
        if (!e || !e->nav_path) continue;
        e->nav_path->pi = pi;
        e->nav_path->spi = lane;
        e->nav_path->ni = n;
        const Vec2 at = paths->node_pos({pi, lane, n}).value_or(where(*self));
        if (e->pos) {
            e->pos->x = at.x;
            e->pos->y = at.y;
        }
        // The shadows pay no gold when they are killed.
        if (e->enemy) e->enemy->gold = 0;
        queue_insert(store, e);
        place_fx(store, summon.extra.get("spawn_fx"), at);
    }
}

Task<> y_intro(Store& store, EntityPtr self, Value intro) {
    // Bans and speed are changed for the intro and put back at its end, so the original values are
    // kept here.
    const std::uint32_t kept_bans = self->vis->bans;
    const double kept_speed = self->motion->max_speed;
    const double intro_speed = num(free_field(*self, "intro_speed"), kept_speed);
    if (Sprite* chief = find_sprite(*self, k_chief)) chief->hidden = true;
    if (self->health_bar) self->health_bar->hidden = true;
    if (self->ui) self->ui->can_click = false;
    // With every flag banned, searches that respect bans pass him over until the intro ends.
    set_bans(*self->vis, F_ALL);
    self->motion->max_speed = intro_speed;
    // The frame rate follows the speed, so the steps match the ground covered: twice the normal
    // speed gives twice FPS. The check on kept_speed avoids a division by zero.
    if (self->render && kept_speed > 0)
        for (auto& s : self->render->sprites) s->fps = FPS * intro_speed / kept_speed;
    queue_sounds(store, free_field(*self, "intro_sound"));
    const Table* points = rec(intro, "points").if_table();
    // Without a land_idx he walks all the points; a larger one is cut off by the length check in
    // the loop.
    const std::size_t land = static_cast<std::size_t>(num(rec(intro, "land_idx"), points ? static_cast<double>(points->length()) : 0));
    for (std::size_t i = 1; points && i <= land && i <= points->length(); ++i) {
        const std::optional<Vec2> to = point_of(points->at(i));
        if (!to) continue;
        set_destination(self, *to);
        const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name("walk"), *to);
        animation_start(self, facing ? facing->name : Name("walk"), facing ? std::optional<bool>(facing->flip) : std::nullopt,
                        store.tick_ts, true);
        while (!walk(self, store.tick_length)) co_await next_tick();
    }
    const Value& throne_id = rec(intro, "throne");
    if (throne_id.is_number()) {
        cart_idle(store, self);
        for (;;) {
            // Looked up again each tick, because the throne may leave the world meanwhile; a
            // missing throne counts as finished, so the intro cannot hang on it.
            EntityPtr throne = find_entity(store, static_cast<EntityId>(throne_id.as_number()));
            const bool finished = !throne || (throne->delayed_play ? throne->delayed_play->extra.get("finished").truthy()
                                                                   : free_field(*throne, "finished").truthy());
            if (finished) break;
            co_await next_tick();
        }
    }
    // The chief has been hidden since the start and appears only now, for the landing on the cart.
    if (Sprite* chief = find_sprite(*self, k_chief)) chief->hidden = false;
    if (self->render)
        for (auto& s : self->render->sprites) s->fps.reset();
    self->motion->max_speed = kept_speed;
    Task<> landing = y_animation_play_sounds(store, self, Name("in_boss"), free_field(*self, "intro_in_boss_sounds"));
    co_await std::move(landing);
    cart_resume(self);
    if (self->health_bar) self->health_bar->hidden = false;
    if (self->ui) self->ui->can_click = true;
    set_bans(*self->vis, kept_bans);
    // Hands the bomb to the main loop, where bomb_due waits for its node.
    self->extra.set("bomb", rec(intro, "bomb"));
    if (Table* t = intro.if_table()) t->set("done", true);
    self->extra.set("intro", Value());
}

// Plays the defeat of the first form, lets the second one out and then gets rid of the cart,
// either by a fade or at a fixed time.
Task<> y_first_form_death(Store& store, EntityPtr self) {
    const Value bomb = free_field(*self, "bomb");
    // He died before throwing the bomb, so the camp goes up now; otherwise it would remain
    // standing.
    if (bomb.is_table()) {
        explode_tent(store, bomb);
        self->extra.set("bomb", Value());
    }
    if (Sprite* chief = find_sprite(*self, k_chief)) chief->hidden = true;
    if (Sprite* cart = find_sprite(*self, k_cart)) cart->animated = true;
    screen_shake(store, self, num(free_field(*self, "death_screenshake_amplitude")),
                 num(free_field(*self, "death_screenshake_duration")), num(free_field(*self, "death_screenshake_freq_factor"), 1));
    queue_sounds(store, free_field(*self, "death_sound"));
    // Without a cart sprite the defeat is played on the first sprite instead.
    const std::size_t cart = find_sprite(*self, k_cart) ? k_cart : k_chief;
    co_await y_animation_play(store, self, Name("defeat_in"), std::nullopt, store.tick_ts, 1, cart);
    co_await y_animation_play(store, self, Name("defeat_loop"), std::nullopt, store.tick_ts, 1, cart);
    // Only started, not awaited: the second form is due at death_spawn_time, whether or not this
    // animation is over.
    animation_start(self, Name("defeat_out"), std::nullopt, store.tick_ts, false, cart, true);
    co_await y_wait(store, num(free_field(*self, "death_spawn_time")));
    place_fx(store, free_field(*self, "death_spawn_fx"), where(*self));
    const double effect_ts = store.tick_ts;
    // Lets the second form come out while y_enemy_death is still running.
    if (self->death_spawns) self->death_spawns->concurrent_with_death = true;
    // The second form comes out whatever killed the first.
    self->health->last_damage_types &= ~(DAMAGE_NO_SPAWNS | DAMAGE_EAT);
    // The cart has to remain visible through the death, since it is hidden or faded out below.
    if (self->unit) self->unit->hide_during_death = false;
    co_await y_enemy_death(store, self);
    const double hide_time = num(free_field(*self, "death_cart_hide_time"));
    if (self->tween && self->tween->props.size() >= 2) {
        // Tween keys count from the tween's own start, so the time already gone since the effect
        // is taken off. With hide_time 3 and a tween started 1 after the effect, the cart stays
        // opaque until 2; a fade of 0.5 then ends at 2.5.
        const double t0 = std::max(0.0, hide_time - (self->tween->ts.value_or(store.tick_ts) - effect_ts));
        const double fade = num(free_field(*self, "death_cart_fade_duration"));
        self->tween->props[1]->keys = {Value(Table::make({0, 255})), Value(Table::make({t0, 255})),
                                       Value(Table::make({t0 + fade, 0}))};
        // The tween does the rest, so there is nothing to wait for.
        co_return;
    }
    while (!time_reached(store.tick_ts - effect_ts, hide_time)) co_await next_tick();
    if (Sprite* c = find_sprite(*self, k_cart)) c->hidden = true;
}

Task<> enemy_boss_bandit_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> buff = attack_no(*self, 1);
    const Ref<Attack> summon = attack_no(*self, 2);
    auto buff_latch = std::make_shared<Latch>();
    // Puts the first search for the buff one interval after the start.
    buff_latch->last_check = store.tick_ts;
    bool spawn_latched = false;
    // The summons count their cooldown from his arrival, the intro included.
    if (summon) summon->ts = store.tick_ts;
    const Value intro = free_field(*self, "intro");
    if (intro.is_table()) {
        Task<> opening = y_intro(store, self, intro);
        co_await std::move(opening);
    }
    // Added after the intro, so nothing is crushed while he rides in. The aura finds him through
    // source_id and leaves when he is dead or gone.
    if (EntityPtr march = make_at(store, "aura_boss_bandit_march", where(*self)); march && march->aura) {
        march->aura->source_id = self->id;
        queue_insert(store, march);
    }
    auto bomb_due = [](const EntityPtr& e) {
        const Value& bomb = free_field(*e, "bomb");
        // A bomb without a node is compared with infinity and so never comes due.
        return bomb.is_table() && e->nav_path->ni >= num(rec(bomb, "ni"), std::numeric_limits<double>::infinity());
    };
    auto can_spawn = [summon, &spawn_latched](Store& s, const EntityPtr& e) {
        if (spawn_latched) return true;
        if (!summon || !cooldown_reached(s, *summon)) return false;
        // Strictly less, unlike the buff: with safe_nodes at 10 the summons need at least 11 nodes
        // left.
        spawn_latched = summon->extra.get("safe_nodes").number_or(0) < nodes_to_end(s, *e);
        return spawn_latched;
    };
    // Tells the walk when to hand control back. The order matters: a due bomb ends the test before
    // the buff's search is run. The latches it refers to live in this coroutine, which outlasts
    // each walk.
    EnemyBreakFn walk_break = [&, bomb_due, can_spawn](Store& s, const EntityPtr& e) mutable {
        return bomb_due(e) || (buff && can_buff(s, e, *buff, *buff_latch)) || can_spawn(s, e);
    };
    for (;;) {
        // Death and stun come first, because the actions below leave with continue when
        // interrupted and rely on these checks to deal with the cause.
        if (is_dead(*self)) {
            co_await y_first_form_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        if (bomb_due(self)) {
            const Value bomb = free_field(*self, "bomb");
            // Cleared before the wait, so the bomb is used once even if the throw is interrupted;
            // the local copy carries on.
            self->extra.set("bomb", Value());
            cart_idle(store, self);
            animation_start(self, Name("bomb"), std::nullopt, store.tick_ts, false, k_chief, true);
            queue_sounds(store, free_field(*self, "bomb_throw_sound"));
            const bool broken = co_await y_enemy_wait(store, self, num(free_field(*self, "intro_bomb_release_time")));
            if (broken) {
                // An interrupted throw still destroys the camp, as the stage's cover depends on
                // it.
                explode_tent(store, bomb);
                continue;
            }
            const Vec2 off = point_of(free_field(*self, "intro_bomb_offset")).value_or(Vec2{});
            // Mirrors only the horizontal part: an offset of (10, 40) becomes (-10, 40) when he
            // faces the other way.
            const double side = flipped(*self) ? -1 : 1;
            const Vec2 from = where(*self) + Vec2{side * off.x, off.y};
            if (EntityPtr thrown = make_at(store, "decal_stage_21_kingpin_bomb", from)) {
                thrown->extra.set("from", Value(Table::make_record({{"x", from.x}, {"y", from.y}})));
                thrown->extra.set("to", rec(bomb, "to").deep_copy());
                thrown->extra.set("on_hit", rec(bomb, "on_hit"));
                queue_insert(store, thrown);
            } else {
                // The bomb could not be made, so its result is brought about directly.
                explode_tent(store, bomb);
            }
            if (co_await y_enemy_animation_wait(store, self)) continue;
            cart_resume(self);
        }
        if (buff && buff_latch->latched) {
            cart_idle(store, self);
            animation_start(self, buff->animation, std::nullopt, store.tick_ts, false, k_chief, true);
            Task<bool> casting = y_buff(store, self, buff, buff_latch, true);
            // After an interruption before the aura the latch is still set, and the cast starts
            // again once the stun is over.
            if (!co_await std::move(casting)) continue;
        }
        if (summon && spawn_latched) {
            // He keeps walking while he summons, so this loop advances the path itself instead of
            // waiting for an animation.
            const double s0 = store.tick_ts;
            animation_start(self, Name("summon_redshadow"), std::nullopt, s0, false, k_chief, true);
            bool appeared = false;
            bool cut = false;
            // The shadows come at the cast time even when the chief's
            // animation is shorter; it then holds its last frame until they do.
            while (!appeared || !animation_finished(store, self, k_chief)) {
                // Checked before the cast time, so a stun or death in the same tick still prevents
                // the shadows. The latch then stays set, and the summoning is tried again later.
                if (enemy_interrupted(*self)) {
                    cut = true;
                    break;
                }
                if (!appeared && time_reached(store.tick_ts - s0, summon->cast_time.value_or(0))) {
                    appeared = true;
                    spawn_latched = false;
                    summon_shadows(store, self, *summon);
                }
                co_await y_cart_walk_step(store, self);
            }
            if (cut) continue;
            const Sprite* cart = find_sprite(*self, k_cart);
            // The chief rejoins the walk at the cart's start time, which puts both sprites back in
            // step.
            animation_start(self, Name("walk"), flipped(*self), cart ? cart->ts : store.tick_ts, true, k_chief, true);
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, walk_break);
        // When the step returns true a tick passes before the checks above run again.
        if (co_await std::move(step)) co_await next_tick();
    }
}

// When the first form's info has no damage_min, the damage is shown from the second form's
// template. If that template or its info cannot be had, the info stays unchanged.
TablePtr enemy_boss_bandit_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = enemy_basic_get_info(self, store);
    if (!info || info->has("damage_min") || !store.services.db) return info;
    EntityPtr second = store.services.db->find_template("enemy_boss_bandit_spawn");
    if (!second) return info;
    const TablePtr other = enemy_basic_get_info(second, store);
    if (!other) return info;
    for (const char* key : {"damage_min", "damage_max", "damage_type"}) info->set(key, other->get(key));
    return info;
}

// ---------------------------------------------------------------------------
// Second form

bool can_jump(Store& store, const EntityPtr& self, const Attack& jump, Latch& l) {
    // Works like can_buff, but counts soldiers by the jump's own flags and bans, and sets no limit
    // on the nodes left.
    if (l.latched) return true;
    if (!time_reached(store.tick_ts - l.last_check, LATCH_CHECK_INTERVAL) || !cooldown_reached(store, jump)) return false;
    l.last_check = store.tick_ts;
    const std::vector<EntityPtr> found = find_soldiers_in_range(store, store.entities, where(*self), 0,
                                                                jump.extra.get("range").number_or(0), jump.vis_flags, jump.vis_bans);
    l.latched = static_cast<double>(found.size()) >= jump.extra.get("min_targets").number_or(1);
    return l.latched;
}

void jump_shake(Store& store, const EntityPtr& self, const Attack& jump) {
    // Every jump shakes at the fixed frequency factor 3; only strength and length come from the
    // data.
    screen_shake(store, self, jump.extra.get("shake_amplitude").number_or(0), jump.extra.get("shake_duration").number_or(0), 3);
}

Task<> enemy_boss_bandit_spawn_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> buff = attack_no(*self, 1);
    const Ref<Attack> jump = attack_no(*self, 2);
    // He enters as if from a jump, so the same shake accompanies his arrival.
    if (jump) jump_shake(store, self, *jump);
    queue_sounds(store, free_field(*self, "intro_sound"));
    co_await y_animation_play(store, self, Name("in_out"), std::nullopt, store.tick_ts, 1);
    // Made after the entrance, so its length does not count towards the first search.
    auto buff_latch = std::make_shared<Latch>();
    auto jump_latch = std::make_shared<Latch>();
    buff_latch->last_check = store.tick_ts;
    jump_latch->last_check = store.tick_ts;
    // The latches are shared with the loop below, which reads what is set here during the walk. If
    // the buff is ready, the jump is not checked in that pass.
    EnemyBreakFn breaks = [buff, jump, buff_latch, jump_latch](Store& s, const EntityPtr& e) {
        return (buff && can_buff(s, e, *buff, *buff_latch)) || (jump && can_jump(s, e, *jump, *jump_latch));
    };
    for (;;) {
        if (is_dead(*self)) {
            // Sent as soon as the death is noticed, ahead of the long death animations.
            emit_signal(store, "boss-killed", Value(static_cast<double>(self->id)));
            queue_sounds(store, free_field(*self, "death_sound"));
            co_await y_animation_play(store, self, Name("death_in"), std::nullopt, store.tick_ts, 1);
            co_await y_animation_play(store, self, Name("death_loop"), std::nullopt, store.tick_ts, 1);
            // The first two parts are played here, and y_enemy_death is left with the last one as
            // the unit's death animation.
            if (self->unit) self->unit->death_animation = Name("death_out");
            co_await y_enemy_death(store, self);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_enemy_stun(store, self);
            continue;
        }
        if (buff && buff_latch->latched) {
            // Soldiers holding him are released before he casts.
            if (!self->enemy->blockers.empty()) unblock_all(store, *self);
            animation_start(self, buff->animation, std::nullopt, store.tick_ts, false, std::nullopt, true);
            Task<bool> casting = y_buff(store, self, buff, buff_latch, false);
            if (!co_await std::move(casting)) continue;
        }
        if (jump && jump_latch->latched) {
            if (!self->enemy->blockers.empty()) unblock_all(store, *self);
            animation_start(self, jump->animation, std::nullopt, store.tick_ts, false, std::nullopt, true);
            // Once started the jump lands and hits, stunned or not.
            co_await y_wait(store, jump->hit_time.value_or(0));
            // Cooldown and latch are settled at the landing, which always comes once the jump has
            // started.
            jump->ts = store.tick_ts;
            jump_latch->latched = false;
            if (jump->hit_fx) {
                place_fx(store, Value(jump->hit_fx->view()), where(*self));
                // The decal belongs to the hit effect: without hit_fx it is not placed.
                if (jump->hit_decal) place_fx(store, Value(jump->hit_decal->view()), where(*self));
            }
            jump_shake(store, self, *jump);
            queue_sound(store, jump->sound_hit);
            // Searched afresh at the landing, since soldiers may have moved, come or died since
            // can_jump counted them. An empty result just hits nobody.
            const std::vector<EntityPtr> hit = find_soldiers_in_range(
                store, store.entities, where(*self), 0, jump->extra.get("range").number_or(0), jump->vis_flags, jump->vis_bans);
            const double factor = self->unit ? self->unit->damage_factor : 1;
            for (const EntityPtr& soldier : hit) {
                EntityPtr d = store.services.db->create_entity("damage");
                // Bounds lose their fraction before the roll, and a missing or smaller maximum is
                // raised to the minimum so the range stays valid. Each soldier gets a roll of his
                // own: 45 with a factor of 1.5 gives 67.5, rounded up to 68.
                const auto lo = static_cast<std::int64_t>(jump->damage_min.value_or(0));
                const auto hi = static_cast<std::int64_t>(jump->damage_max.value_or(static_cast<double>(lo)));
                d->damage->value = std::ceil(factor * static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))));
                if (jump->damage_type) d->damage->damage_type = *jump->damage_type;
                d->damage->source_id = self->id;
                d->damage->target_id = soldier->id;
                queue_damage(store, d);
                if (jump->mod) {
                    if (EntityPtr m = make_at(store, jump->mod->view(), where(*soldier)); m && m->modifier) {
                        m->modifier->target_id = soldier->id;
                        m->modifier->source_id = self->id;
                        queue_insert(store, m);
                    }
                }
            }
            co_await y_animation_wait(store, self);
        }
        Task<bool> step = y_enemy_mixed_walk_melee_ranged(store, self, false, breaks, breaks);
        if (co_await std::move(step)) co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Auras and the floor effect

Task<> aura_boss_bandit_march_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Aura& aura = *self->aura;
    // Set back by one whole cycle, so the first crushing happens at once and not after a full
    // cycle.
    double last = store.tick_ts - aura.cycle_time;
    for (;;) {
        EntityPtr source = find_entity(store, aura.source_id);
        // The aura has no lifetime of its own here; it ends with the boss.
        if (!source || (source->health && is_dead(*source))) break;
        modkit::follow(self, source);
        if (time_reached(store.tick_ts - last, aura.cycle_time)) {
            last = store.tick_ts;
            // Enemies are banned from the search, so the boss's own side is spared.
            const std::vector<EntityPtr> crushed =
                find_targets_in_range(store, store.entities, where(*self), 0, aura.radius, 0, F_ENEMY);
            for (const EntityPtr& t : crushed) {
                // The search result may hold units that are already dead; they get no second blow.
                if (is_dead(*t)) continue;
                EntityPtr d = store.services.db->create_entity("damage");
                // Kills outright, and units crushed this way leave nothing behind that a normal
                // death would spawn.
                d->damage->damage_type = DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS;
                d->damage->source_id = source->id;
                d->damage->target_id = t->id;
                queue_damage(store, d);
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Moves the aura onto the boss before the general insertion runs, so that it works from where he
// stands now. Without a source the aura is refused.
bool aura_boss_bandit_buff_insert(const EntityPtr& self, Store& store, MainScript& script) {
    EntityPtr source = find_entity(store, self->aura->source_id);
    if (!source) return false;
    self->pos->x = source->pos->x;
    self->pos->y = source->pos->y;
    return aura_apply_mod_insert(self, store, script);
}

Task<> mod_boss_bandit_buff_floor_fx_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Modifier& m = *self->modifier;
    // Restarts the clock, so the duration counts from the first run of this routine.
    m.ts = store.tick_ts;
    EntityPtr target = target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    modkit::follow(self, target);
    if (modkit::has_render(*self)) animation_start(self, Name("run"), std::nullopt, store.tick_ts, true);
    const double fade = num(free_field(*self, "fade_out"));
    for (;;) {
        // Looked up each tick, because the target can vanish between two of them.
        target = target_of(store, self);
        const double elapsed = store.tick_ts - m.ts;
        // A missing duration becomes -1, which switches off both the time limit and the fade; the
        // effect then lasts until the target is gone, dead or past last_node.
        const double duration = m.duration.value_or(-1);
        if (!target || (target->health && is_dead(*target)) || (duration >= 0 && time_passed(elapsed, duration)) ||
            (m.last_node && target->nav_path && target->nav_path->ni > *m.last_node)) {
            break;
        }
        modkit::follow(self, target);
        if (duration >= 0 && fade > 0 && duration - elapsed < fade && self->render) {
            // The share left of the fade sets the opacity: with a fade of 0.5 and 0.25 to go it is
            // 0.5, and 127.5 is rounded down to 127.
            const double share = std::clamp((duration - elapsed) / fade, 0.0, 1.0);
            for (auto& s : self->render->sprites) s->alpha = std::floor(255 * share);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

// Must run before entities of these templates are used, as the names here are how their routines
// are found.
void register_boss_bandit_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_boss_bandit"].update = &enemy_boss_bandit_update;
    s["enemy_boss_bandit"].get_info = &enemy_boss_bandit_get_info;
    s["enemy_boss_bandit_spawn"].update = &enemy_boss_bandit_spawn_update;
    s["aura_boss_bandit_march"].update = &aura_boss_bandit_march_update;
    s["aura_boss_bandit_buff"].insert = &aura_boss_bandit_buff_insert;
    s["mod_boss_bandit_buff_floor_fx"].update = &mod_boss_bandit_buff_floor_fx_update;
}

}  // namespace zq::game

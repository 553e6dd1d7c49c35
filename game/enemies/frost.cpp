/*
 * Runs the per-tick behaviour of a group of enemies and their props: an icicle caster, a leaping
 * baiter with its decoy and a variant that jumps at set points, a magma elemental with its flames,
 * and a brute that sheds armour to fight. Each behaviour is an insert hook, an update coroutine or
 * both, bound by name in register_frost_behaviours. The coroutines keep their progress in local
 * variables, in small state structs shared with their checks, and in underscore-named extra fields
 * on the entity. Both baiters fly through y_frost_jump, and the jumper turns into a plain baiter
 * once its jumps are done.
 */
#include "game/enemies/frost.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/enemies/troll_jumps.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {
constexpr double k_shadow_height = 90;    // height over which the leap shadow shrinks to half
constexpr int k_decoy_images = 8;
// Turns a jump counted in nodes into a search distance: 20 nodes plus a tolerance of 5 give 25 * 6
// = 150.
constexpr double k_node_length = 6;       // average distance between two path nodes
}  // namespace

// Creates the modifier named in on_ice_mod, if there is one, before the common enemy insert. The
// target id is set before the modifier is queued, and the modifier's own id is kept on the enemy
// so that on_ice_modifier can find it later.
bool on_ice_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (const std::optional<Name> mod_name = name_of(free_field(*self, "on_ice_mod"))) {
        if (EntityPtr mod = make_at(store, mod_name->view(), where(*self)); mod && mod->modifier) {
            mod->modifier->target_id = self->id;
            self->extra.set("_on_ice_mod", Value(mod->id));
            queue_insert(store, mod);
        }
    }
    return enemy_basic_insert(self, store, script);
}

// Looks the modifier up by its stored id on each call instead of keeping a pointer, and gives null
// when on_ice_insert stored no id.
EntityPtr on_ice_modifier(const Store& store, const Entity& enemy) {
    const Value& id = free_field(enemy, "_on_ice_mod");
    return id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : nullptr;
}

namespace {

void show_sprite(Entity& e, std::size_t index, bool shown) {
    if (Sprite* s = find_sprite(e, index)) s->hidden = !shown;
}

double attack_field(const Attack& a, std::string_view key, double fallback = 0) {
    return a.extra.get(key).number_or(fallback);
}

// Writes x and y in place, so anything else held in pos stays as it was; an entity without a
// position is left alone.
void place(Entity& e, Vec2 at) {
    if (!e.pos) return;
    e.pos->x = at.x;
    e.pos->y = at.y;
}

// ---------------------------------------------------------------------------
// Ice caller

struct IcicleCheck {
    // Set by icicle_check to stop the walk, read by the special's ready test, and cleared once the
    // cast has begun.
    bool cast = false;
    Vec2 target;
};

// Used as the walk's break test: returning true stops the walk so that the loop can start the
// cast. The target is refreshed whenever a soldier is in range, even if the cooldown or a blocker
// still forbids casting.
bool icicle_check(Store& store, const EntityPtr& self, const Attack& a, IcicleCheck& state) {
    if (!can_do_magic(*self)) return false;
    const Vec2 at = where(*self);
    std::vector<EntityPtr> found = find_soldiers_in_range(
        store, store.entities, at, a.min_range.value_or(0), a.max_range.value_or(0), a.vis_flags, a.vis_bans,
        [](const EntityPtr& s, Vec2) { return !s->pending_removal; });
    std::sort(found.begin(), found.end(), [&](const EntityPtr& l, const EntityPtr& r) {
        return distance(where(*l), at) < distance(where(*r), at);
    });
    if (!found.empty()) state.target = where(*found.front());
    // The caster does not start a pattern while a soldier is holding it.
    state.cast = !found.empty() && cooldown_passed(store, a) && self->enemy->blockers.empty();
    return state.cast;
}

// Lanes a row strikes: the order 2, 1, 3 less the lanes drawn out of it.
std::vector<int> row_lanes(Store& store, int per_row) {
    // With per_row 2 there is one draw: drawing 1 leaves 2, 3. With per_row 1 there are two draws,
    // and drawing 2 twice leaves 1, 3, which the resize below cuts to 1. A repeated draw removes
    // nothing, so the list can end up too long but not too short. A per_row above 3 still gives
    // three lanes.
    std::vector<int> order{2, 1, 3};
    for (int i = 0; i < 3 - per_row; ++i) {
        const int drawn = static_cast<int>(game_random(store).integer(1, 3));
        order.erase(std::remove(order.begin(), order.end(), drawn), order.end());
    }
    if (static_cast<int>(order.size()) > per_row) order.resize(static_cast<std::size_t>(std::max(0, per_row)));
    return order;
}

// Every icicle of the pattern falls, whatever happens to the caller meanwhile.
Task<> y_icicle_pattern(Store& store, EntityPtr self, Ref<Attack> a, Vec2 target) {
    const PathDb* paths = store.services.path_db;
    if (!paths) co_return;
    const NavPath& np = *self->nav_path;
    // The first query is limited to the caller's own path and serves to tell whether the target
    // lies behind or ahead. A target at a lower node than the caller's makes the rows run
    // backwards; without a nearest node they run forwards.
    NearestQuery own;
    own.paths = std::vector<int>{static_cast<int>(np.pi)};
    const std::vector<NearestNode> mine = paths->nearest_nodes(target.x, target.y, own);
    const int dir = !mine.empty() && mine.front().ni < np.ni ? -1 : 1;
    // The second query may choose another path, so the icicles follow the valid path nearest to
    // the target rather than the one the caller walks.
    NearestQuery valid;
    valid.valid_only = true;
    valid.flags = NF_NO_BACKWARDS;
    const std::vector<NearestNode> start = paths->nearest_nodes(target.x, target.y, valid);
    if (start.empty()) co_return;
    const int pi = start.front().pi;
    // The first row starts short of the target and later rows sweep over it. With the target at
    // node 40, an anticipation of 3 and a row spread of 5, the rows fall at 37, 42, 47 going
    // forwards and at 43, 38, 33 going backwards.
    const int first = start.front().ni - dir * static_cast<int>(attack_field(*a, "icicles_row_anticipation"));
    const Value fall = a->extra.get("sound_fall");
    if (const std::string* s = fall.if_string(); s && store.services.sounds) {
        TablePtr args = Table::make();
        args->set("delay", attack_field(*a, "stalactite_fall_time"));
        store.services.sounds->queue(*s, Value(args));
    }
    const int rows = static_cast<int>(attack_field(*a, "icicle_rows"));
    const int per_row = static_cast<int>(attack_field(*a, "icicles_per_row", 1));
    const int spread = static_cast<int>(attack_field(*a, "icicle_spread"));
    const int row_spread = static_cast<int>(attack_field(*a, "icicle_row_spread"));
    const double y_offset = attack_field(*a, "icicles_y_offset");
    // Spreads the attack's duration evenly over the icicles: 4 rows of 2 over a duration of 2 give
    // a gap of 0.25. The test avoids dividing by zero when the pattern is empty.
    const double every = rows * per_row > 0 ? a->duration.value_or(0) / (rows * per_row) : 0;
    const std::optional<Name> icicle = name_of(a->extra.get("icicle_t"));
    // Taken once before the first wait, so all icicles of a pattern choose their flip from the
    // same point.
    const Vec2 caller = where(*self);
    Random& random = game_random(store);
    for (int k = 0; k < rows; ++k) {
        const int ni = first + k * row_spread * dir;
        // An invalid node drops the whole row without its waits, so a pattern that runs off the
        // path ends sooner than its duration.
        if (!paths->is_node_valid(pi, ni, NF_NO_BACKWARDS)) continue;
        for (int lane : row_lanes(store, per_row)) {
            const std::optional<Vec2> node = paths->node_pos({pi, lane, ni});
            if (node && icicle) {
                // Both axes get their own whole-number shift within plus or minus spread, so lanes
                // and rows do not look ruled.
                const Vec2 at{node->x + static_cast<double>(random.integer(-spread, spread)),
                              node->y + y_offset + static_cast<double>(random.integer(-spread, spread))};
                if (EntityPtr e = make_at(store, icicle->view(), at)) {
                    const double scale = frandom(store, attack_field(*a, "scale_min", 1), attack_field(*a, "scale_max", 1));
                    if (Sprite* s = find_sprite(*e, 1)) {
                        s->flip_x = at.x < caller.x;
                        s->scale = Vec2{scale, scale};
                    }
                    queue_insert(store, e);
                }
            }
            // The wait stands outside the tests above, so a lane without a node still takes up its
            // slot and the rhythm of the row holds.
            Task<bool> gap = y_wait(store, every);
            co_await std::move(gap);
        }
    }
}

// Links the walk and the cast through one shared IcicleCheck: the walk break fills it in, and the
// special reads it. An enemy without a timed attack falls back to the plain loop.
Task<> enemy_frost_icecaller_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> a = first_timed_attack(*self);
    if (!a) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    auto state = std::make_shared<IcicleCheck>();
    EnemyBreakFn check = [a, state](Store& s, const EntityPtr& e) { return icicle_check(s, e, *a, *state); };
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the closure held by the loop must outlive a cast that is still running.
    EnemyCastFn cast = [a, state](Store& s, EntityPtr e) -> Task<bool> {
        queue_sound(s, a->sound);
        animation_start(e, a->animation, state->target.x < where(*e).x, s.tick_ts, false, 1, true);
        // The flag is cleared and the cooldown started before the cast time runs, so an
        // interrupted cast still costs its cooldown and is not retried at once.
        state->cast = false;
        a->ts = s.tick_ts;
        Task<bool> casting = y_enemy_wait(s, e, a->cast_time.value_or(0));
        if (co_await std::move(casting)) co_return false;
        // Awaited in place, so the caster goes on to its closing animation and back to walking
        // after the last icicle has been placed.
        Task<> pattern = y_icicle_pattern(s, e, a, state->target);
        co_await std::move(pattern);
        Task<> ending = y_animation_wait(s, e);
        co_await std::move(ending);
        co_return true;
    };
    EnemyLoop loop;
    // The ready test just reads the flag and does not search again; the search happens in
    // walk_break, so the two must share the same state.
    loop.specials.push_back({[state](Store&, const EntityPtr&) { return state->cast; }, cast});
    loop.walk_break = check;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// Plays the fall, strikes once, lingers, fades out and removes itself.
Task<> decal_frost_icicle_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    animation_start(self, name_of(free_field(*self, "anim_in")), std::nullopt, store.tick_ts, false, 1, true);
    Task<bool> falling = y_wait(store, num(free_field(*self, "damage_delay")));
    co_await std::move(falling);
    const std::uint32_t flags = static_cast<std::uint32_t>(num(free_field(*self, "vis_flags")));
    const std::uint32_t bans = static_cast<std::uint32_t>(num(free_field(*self, "vis_bans")));
    // Searched after the delay, so the icicle hits whoever stands there on impact, not those who
    // were there when it appeared.
    const std::vector<EntityPtr> hit = find_soldiers_in_range(
        store, store.entities, where(*self), 0, num(free_field(*self, "damage_radius")), flags, bans,
        [](const EntityPtr& s, Vec2) { return !s->pending_removal; });
    for (const EntityPtr& s : hit) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = static_cast<std::uint32_t>(num(free_field(*self, "damage_type"), DAMAGE_PHYSICAL));
        // Rolled inside the loop, so soldiers struck by the same icicle can take different
        // amounts.
        d->damage->value = frandom(store, num(free_field(*self, "damage_min")), num(free_field(*self, "damage_max")));
        d->damage->source_id = self->id;
        d->damage->target_id = s->id;
        queue_damage(store, d);
    }
    animation_start(self, name_of(free_field(*self, "anim_loop")), std::nullopt, store.tick_ts, false, 1, true);
    // A random stay between 1 and 2 keeps icicles that fell together from vanishing together.
    Task<bool> lingering = y_wait(store, frandom(store, 1, 2));
    co_await std::move(lingering);
    Task<> out = y_animation_play(store, self, name_of(free_field(*self, "anim_out")), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(out);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Frost baiter

// Where the leap lands: the first stage well ahead on the baiter's path
// within reach, else n nodes on.
Vec2 bait_landing(const Store& store, const Entity& self, int n) {
    const NavPath& np = *self.nav_path;
    const PathDb* paths = store.services.path_db;
    const Vec2 at = where(self);
    // For a jump of 20 nodes and a tolerance of 5, wells within 150 of the baiter are considered.
    const double reach = (n + num(free_field(self, "node_water_tolerance"))) * k_node_length;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name != Name("decal_stage_10_well") || !e->pos) continue;
        if (!is_inside_ellipse(where(*e), at, reach)) continue;
        // A well with a list of paths counts only for baiters on one of them; a well without a
        // list serves any path.
        if (const Table* listed = free_field(*e, "paths").if_table()) {
            const std::vector<Value> items = listed->array();
            if (std::none_of(items.begin(), items.end(), [&](const Value& v) { return v.number_or(-1) == np.pi; }))
                continue;
        }
        if (!paths) continue;
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(np.pi)};
        q.lanes = {static_cast<int>(np.spi)};
        q.valid_only = true;
        const std::vector<NearestNode> near = paths->nearest_nodes(e->pos->x, e->pos->y, q);
        // The well's nearest node on the baiter's own path and lane must lie ahead of it, so a
        // leap to a well does not lose ground. The first well that passes wins, not the closest
        // one.
        if (!near.empty() && near.front().ni > np.ni) return where(*e);
    }
    if (paths) {
        if (const std::optional<Vec2> p = paths->node_pos({static_cast<int>(np.pi), static_cast<int>(np.spi),
                                                          static_cast<int>(np.ni) + n}))
            return *p;
    }
    // With no path data or no such node the landing is the present position, so the leap goes
    // straight up and down.
    return at;
}

// The decoy takes over every soldier that held the baiter.
void leave_decoy(Store& store, const EntityPtr& self) {
    const std::optional<Name> decoy_t = name_of(free_field(*self, "decoy_t"));
    EntityPtr decoy = decoy_t ? make_at(store, decoy_t->view(), where(*self)) : nullptr;
    if (decoy) {
        const bool flip = flipped(*self);
        if (Sprite* s = find_sprite(*decoy, 1)) s->flip_x = flip;
        if (decoy->heading) decoy->heading->angle = flip ? std::acos(0.0) : 0;
        queue_insert(store, decoy);
    }
    // A copy, since releasing a soldier may change the baiter's own list while this loop is
    // walking over it.
    const std::vector<EntityId> blockers = self->enemy->blockers;
    for (EntityId id : blockers) {
        const EntityPtr soldier = find_entity(store, id);
        if (!soldier) continue;
        // The soldier is freed from the baiter first and tied to the decoy after that. If no decoy
        // could be made, the soldiers are simply released.
        unblock_target(store, *soldier);
        if (decoy && decoy->enemy) block_enemy(store, *soldier, *decoy);
    }
}

// Wraps the flight in state that has to be undone on landing: the shadow sprite, the block ban and
// the raised drawing layer. A change made before the flight needs its counterpart after it.
Task<> y_bait_leap(Store& store, EntityPtr self, int n, Vec2 landing) {
    if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("jump"));
    animation_start(self, Name("jumpball"), std::nullopt, store.tick_ts, true, 1, true);
    show_sprite(*self, 2, true);
    std::optional<BanHandle> bans;
    // Keeps soldiers from blocking the baiter in mid-air. The handle lets exactly this ban be
    // taken back on landing without touching others in force.
    if (self->vis) bans = push_bans(store, *self->vis, F_BLOCK);
    if (Sprite* body = find_sprite(*self, 1)) body->z = Z_BULLETS;
    Task<> flight = y_frost_jump(store, self, landing);
    co_await std::move(flight);
    if (Sprite* body = find_sprite(*self, 1)) body->z = Z_OBJECTS;
    if (bans && self->vis) pop_bans(store, *self->vis, *bans);
    show_sprite(*self, 2, false);
    // The path index moves on by the jump length for a well landing as well, so the next walk does
    // not head back to the take-off point.
    self->nav_path->ni += n;
}

// Walks until blocked, then fights; the leap is tried before each round of blows, so it is used
// against blockers and not on an open road.
Task<> enemy_frost_baiter_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const double cooldown = num(free_field(*self, "bait_cooldown"));
    // Set back by a whole cooldown so that the first leap is available from the start.
    double bait_ts = store.tick_ts - cooldown;
    show_sprite(*self, 2, false);
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false);
        const EnemyWalkResult walked = co_await std::move(walking);
        bool ready = walked.stopped && walked.blocker;
        if (ready) {
            Task<bool> facing = y_wait_for_blocker(store, self, walked.blocker);
            ready = co_await std::move(facing);
        }
        if (!ready) {
            co_await next_tick();
            continue;
        }
        // Asked again before every round, so the fight ends when the blocker can no longer be
        // fought.
        while (EntityPtr blocker = can_melee_blocker(store, *self, walked.blocker)) {
            const std::optional<int> left = nodes_left(store, *self);
            // The leap also needs more than bait_max_nodes_to_exit nodes left on the path, so near
            // the exit the baiter just fights on.
            if (can_do_magic(*self) && time_passed(store.tick_ts - bait_ts, cooldown) && left &&
                *left > num(free_field(*self, "bait_max_nodes_to_exit"))) {
                bait_ts = store.tick_ts;
                // The decoy must be left before the leap begins: it appears at the baiter's
                // current position and takes the soldiers from its blocker list.
                leave_decoy(store, self);
                const int n = static_cast<int>(game_random(store).integer(
                    static_cast<std::int64_t>(num(free_field(*self, "min_jump_distance"))),
                    static_cast<std::int64_t>(num(free_field(*self, "max_jump_distance")))));
                // The same n feeds both the landing point and the later index step, which keeps
                // position and path index in agreement when the leap lands on the path.
                Task<> leap = y_bait_leap(store, self, n, bait_landing(store, *self, n));
                co_await std::move(leap);
                break;
            }
            Task<bool> blows = y_enemy_melee_attacks(store, self, blocker);
            if (!(co_await std::move(blows))) break;
            co_await next_tick();
        }
        co_await next_tick();
    }
}

// ---------------------------------------------------------------------------
// Decoy

bool decoy_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    if (Sprite* s = find_sprite(*self, 1); s && s->prefix) {
        char digits[8];
        // Picks one of the decoy pictures by name: a draw of 3 gives the prefix followed by _0003.
        // Four digits and the terminator fit the buffer of eight.
        std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(game_random(store).integer(1, k_decoy_images)));
        s->name = Name(std::string(s->prefix->view()) + "_" + digits);
    }
    // The effect listed under death_spawns is played here, as the decoy appears.
    if (self->death_spawns && self->death_spawns->fx) {
        if (EntityPtr fx = make_at(store, self->death_spawns->fx->view(), where(*self))) {
            if (self->pos) fx->pos = self->pos;
            if (Sprite* s = find_sprite(*fx, 1)) s->ts = store.tick_ts;
            queue_insert(store, fx);
        }
    }
    return true;
}

// The decoy lasts until it is killed or its duration runs out; both ends go through the same
// sound, death routine and removal.
Task<> decoy_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const double start = store.tick_ts;
    const double duration = num(free_field(*self, "duration"));
    while (!is_dead(*self) && !(time_passed(store.tick_ts - start, duration))) co_await next_tick();
    if (self->sound_events) queue_sounds(store, self->sound_events->death, self->sound_events->death_args);
    Task<> death = y_enemy_death(store, self);
    co_await std::move(death);
    queue_remove(store, self);
}

// ---------------------------------------------------------------------------
// Magma elemental

bool magma_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The enemy is first set up normally and then, if it is to play its spawn animation, made
    // untouchable. The earlier values go into extra fields, from which magma_update restores them.
    if (!enemy_basic_insert(self, store, script)) return false;
    if (free_field(*self, "play_spawn_animation").truthy()) {
        if (self->vis) {
            self->extra.set("_spawn_vis_bans", Value(static_cast<double>(self->vis->bans)));
            // Bans everything while the elemental rises, so the previous bans have to be saved on
            // the line before this one runs.
            set_bans(*self->vis, F_ALL);
        }
        self->extra.set("_spawn_ignore_damage", Value(self->health->ignore_damage));
        self->health->ignore_damage = true;
        if (self->health_bar) self->health_bar->hidden = true;
    }
    return true;
}

// Plays the rise, undoes what magma_insert changed, then hands the rest of the enemy's life to the
// enemy_mixed script.
Task<> magma_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    if (free_field(*self, "play_spawn_animation").truthy()) {
        animation_start(self, Name("spawn_loop"), true, store.tick_ts, true, 1, true);
        Task<bool> looping = y_wait(store, num(free_field(*self, "spawn_loop_time")));
        co_await std::move(looping);
        Task<> rising = y_animation_play(store, self, Name("spawn"), true, store.tick_ts, 1, 1);
        co_await std::move(rising);
        if (self->health_bar) self->health_bar->hidden = false;
        // Restored after the spawn animation has finished, so nothing can target the elemental
        // half-way out.
        if (self->vis) set_bans(*self->vis, static_cast<std::uint32_t>(num(free_field(*self, "_spawn_vis_bans"))));
        self->health->ignore_damage = free_field(*self, "_spawn_ignore_damage").truthy();
        // Clearing the flag keeps the spawn sequence from playing again if the update is started
        // anew on this entity.
        self->extra.set("play_spawn_animation", Value());
        // Here hp is set to zero and the loop waits until the entity counts as dead; the death
        // itself is left to the enemy_mixed script below.
        if (free_field(*self, "die_after_spawn").truthy()) {
            if (self->health_bar) self->health_bar->hidden = true;
            self->health->hp = 0;
            while (!is_dead(*self)) co_await next_tick();
        }
    }
    // Fetched by name at run time, so that script must be registered in the same table; without it
    // the update ends here.
    const UpdateHook mixed = store.services.db ? store.services.db->scripts().get("enemy_mixed").update : nullptr;
    if (!mixed) co_return;
    Task<> rest = mixed(self, store, script);
    co_await std::move(rest);
}

Task<> magma_fire_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Task<> in = y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(in);
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1, true);
    Task<bool> burning = y_wait(store, num(free_field(*self, "idle_duration")));
    co_await std::move(burning);
    Task<> out = y_animation_play(store, self, Name("out"), std::nullopt, store.tick_ts, 1, 1);
    co_await std::move(out);
    queue_remove(store, self);
}


// ---------------------------------------------------------------------------
// Frost brute

constexpr std::string_view k_brute_prefix = "frost_brute_creep";
constexpr std::string_view k_brute_combat_prefix = "frost_brute_creep_combat";

// Shared through one pointer by the breath check, the armour steps and the fighting pass, so a
// decision taken in one pass survives into the next.
struct BruteState {
    // Set when breath_check has found its targets and cleared when the breath animation starts;
    // while it is set the check does not search again.
    bool latched = false;
    double last_check = 0;
    // A copy of the nearest soldier's position at the moment of latching, so the breath still has
    // an aim if that soldier moves or dies.
    decltype(Entity::pos) target;
    bool armoured = true;
    // The amount taken off by y_disarm, which y_rearm gives back unchanged.
    double saved_armor = 0;
};

void set_prefix(Entity& e, std::string_view prefix) {
    if (Sprite* body = find_sprite(e, 1)) body->prefix = Name(prefix);
}

bool listed_in(const std::vector<Name>& names, Name n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// Decides whether the brute should breathe, and latches a yes. It serves both as the walk's break
// test and as a check between blows.
bool breath_check(Store& store, const EntityPtr& self, const Attack& breath, BruteState& st) {
    if (st.latched) return true;
    if (!time_reached(store.tick_ts - st.last_check, LATCH_CHECK_INTERVAL) || !cooldown_reached(store, breath))
        return false;
    // Stamped before the search, so a search that finds too few soldiers also waits out the
    // interval before the next one.
    st.last_check = store.tick_ts;
    const std::optional<Name> aura_name = name_of(breath.extra.get("aura"));
    const EntityPtr aura = aura_name && store.services.db ? store.services.db->find_template(aura_name->view()) : nullptr;
    const Vec2 at = where(*self);
    const double facing = flipped(*self) ? -1 : 1;
    const double above = num(breath.extra.get("ignore_offset_y"));
    std::vector<EntityPtr> found = find_soldiers_in_range(
        store, store.entities, at, 0, num(breath.extra.get("trigger_radius")), breath.vis_flags, breath.vis_bans,
        [&](const EntityPtr& s, Vec2) {
            const Vec2 p = where(*s);
            // Leaves out soldiers standing at or above the brute's height plus ignore_offset_y.
            if (!(p.y < at.y + above)) return false;
            const double d = distance(p, at);
            // Keeps the half-plane the brute faces: facing right, a soldier to its left gives a
            // negative value and is dropped, while one straight above or below gives zero and
            // stays.
            if (d > 0 && facing * (p.x - at.x) / d < 0) return false;
            if (s->unit && (s->unit->ignore_stun || s->unit->is_stunned)) return false;
            // Applies the aura's own template lists, so soldiers the aura is set to exclude do not
            // help to trigger the breath.
            if (aura && aura->aura) {
                if (aura->aura->allowed_templates && !listed_in(*aura->aura->allowed_templates, s->template_name))
                    return false;
                if (listed_in(aura->aura->excluded_templates, s->template_name)) return false;
            }
            return true;
        });
    // Equality also refuses, so a min_targets of 0 still asks for one soldier, and found.front()
    // below has an element to read.
    if (static_cast<double>(found.size()) <= num(breath.extra.get("min_targets"))) return false;
    std::sort(found.begin(), found.end(), [&](const EntityPtr& l, const EntityPtr& r) {
        return distance(where(*l), at) < distance(where(*r), at);
    });
    st.latched = true;
    st.target = found.front()->pos;
    return true;
}

// Marks deaths by being eaten or by instant kill, which cut an armour animation short; after other
// deaths the animation plays to its end.
bool died_at_once(const Entity& e) {
    return is_dead(e) && e.health && (e.health->last_damage_types & (DAMAGE_EAT | DAMAGE_INSTAKILL)) != 0;
}

// Plays an armour change once to its end; false when an instant death cut it.
Task<bool> y_armour_animation(Store& store, EntityPtr self, const Value& animation) {
    animation_start(self, name_of(animation), std::nullopt, store.tick_ts, false, 1, true);
    for (;;) {
        if (died_at_once(*self)) co_return false;
        if (animation_finished(store, self)) co_return true;
        co_await next_tick();
    }
}

// Takes the armour off once per fight: later calls return true at once. False means the brute died
// at once in the animation and the caller should end its pass.
Task<bool> y_disarm(Store& store, EntityPtr self, std::shared_ptr<BruteState> st) {
    if (!st->armoured) co_return true;
    Task<bool> playing = y_armour_animation(store, self, free_field(*self, "animation_start_combat"));
    if (!(co_await std::move(playing))) co_return false;
    // The flag and the armour value change together and only after the animation, so a cut
    // animation leaves the brute recorded as armoured with its value intact.
    st->armoured = false;
    st->saved_armor = self->health->armor;
    armor_dec(self, st->saved_armor);
    co_return true;
}

Task<bool> y_rearm(Store& store, EntityPtr self, std::shared_ptr<BruteState> st) {
    if (st->armoured) co_return true;
    // The plain prefix must be back before the animation starts, because the closing animation is
    // played under it rather than under the combat prefix.
    set_prefix(*self, k_brute_prefix);
    Task<bool> playing = y_armour_animation(store, self, free_field(*self, "animation_end_combat"));
    if (!(co_await std::move(playing))) co_return false;
    st->armoured = true;
    // Adds back the saved amount instead of overwriting the field, so changes made to the armour
    // during the fight are not wiped out.
    armor_inc(self, st->saved_armor);
    co_return true;
}

// Breathes with armour on, so a brute that latched in mid-fight first puts it back on. The aura
// and the effect appear after aura_time, and an interruption before then produces neither.
Task<> y_breathe(Store& store, EntityPtr self, Ref<Attack> breath, std::shared_ptr<BruteState> st) {
    Task<bool> rearming = y_rearm(store, self, st);
    if (!(co_await std::move(rearming))) co_return;
    animation_start(self, breath->animation, std::nullopt, store.tick_ts, false, 1, true);
    // Latch and cooldown are settled before the wait; an interrupted breath is spent and does not
    // fire again on the next pass.
    st->latched = false;
    breath->ts = store.tick_ts;
    Task<bool> casting = y_enemy_wait(store, self, num(breath->extra.get("aura_time")));
    if (co_await std::move(casting)) co_return;
    const Vec2 at = where(*self);
    const Vec2 aim = st->target ? Vec2{st->target->x, st->target->y} : at;
    const double len = distance(aim, at);
    // If the aim coincides with the brute, the direction falls back to the side it faces, which
    // avoids dividing by zero.
    const Vec2 dir = len > 0 ? (aim - at) * (1 / len) : Vec2{flipped(*self) ? -1.0 : 1.0, 0};
    if (const std::optional<Name> aura_name = name_of(breath->extra.get("aura"))) {
        const EntityPtr t = store.services.db->find_template(aura_name->view());
        const double radius = t && t->aura ? t->aura->radius : 0;
        // Places the aura's centre half a radius towards the aim: a radius of 80 and a direction
        // of (1, 0) put it 40 to the right.
        if (EntityPtr aura = make_at(store, aura_name->view(), at + dir * (radius / 2)); aura && aura->aura) {
            aura->aura->source_id = self->id;
            aura->aura->ts = store.tick_ts;
            queue_insert(store, aura);
        }
    }
    queue_sound(store, breath->sound);
    if (const std::optional<Name> fx_name = name_of(breath->extra.get("fx"))) {
        const bool flip = flipped(*self);
        const Vec2 offset = point_of(breath->extra.get("offset")).value_or(Vec2{});
        if (EntityPtr fx = make_at(store, fx_name->view(), at + Vec2{flip ? -offset.x : offset.x, offset.y})) {
            if (Sprite* s = find_sprite(*fx, 1)) {
                s->flip_x = flip;
                s->ts = store.tick_ts;
                // The sprite is already mirrored when flipped, so half a turn is added to make up
                // for it: aiming straight left gives pi + pi, a full turn, and the picture shows
                // no tilt.
                s->r = std::atan2(dir.y, dir.x) + (flip ? std::acos(-1.0) : 0);
            }
            queue_insert(store, fx);
        }
    }
    Task<> ending = y_animation_wait(store, self);
    co_await std::move(ending);
}

// Looks past ids whose soldier is gone, dying or about to be removed, since the blocker list may
// still hold them.
bool any_blocker_left(const Store& store, const Entity& self) {
    for (EntityId id : self.enemy->blockers) {
        const EntityPtr b = find_entity(store, id);
        if (b && !b->pending_removal && !is_dead(*b)) return true;
    }
    return false;
}

// One pass after the death and stun checks; it ends where the pass ends.
Task<> y_brute_pass(Store& store, EntityPtr self, Ref<Attack> breath, std::shared_ptr<BruteState> st) {
    // A breath latched in the previous pass comes first, so the check can end a walk or fight by
    // returning and leave the breath to the next pass.
    if (st->latched) {
        Task<> breathing = y_breathe(store, self, breath, st);
        co_await std::move(breathing);
        co_return;
    }
    // Covers a pass that ended early without its armour, for instance when blows were broken off:
    // the brute is armoured again before it walks.
    Task<bool> rearming = y_rearm(store, self, st);
    if (!(co_await std::move(rearming))) co_return;
    EnemyBreakFn check = [breath, st](Store& s, const EntityPtr& e) { return breath_check(s, e, *breath, *st); };
    for (;;) {
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false, check);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (!walked.stopped) co_return;
        // Stopped without a blocker, which is how a latched breath ends the walk; the next pass
        // picks it up.
        if (!walked.blocker) {
            co_await next_tick();
            co_return;
        }
        Task<bool> facing = y_wait_for_blocker(store, self, walked.blocker);
        if (!(co_await std::move(facing))) co_return;
        // Noted before the blows, because the list may have shrunk by the time the fight with this
        // blocker is over.
        const bool crowd = self->enemy->blockers.size() > 1;
        while (EntityPtr blocker = can_melee_blocker(store, *self, walked.blocker)) {
            // Tested before each round, so the brute can leave a melee to breathe.
            if (check(store, self)) co_return;
            Task<bool> disarming = y_disarm(store, self, st);
            if (!(co_await std::move(disarming))) co_return;
            set_prefix(*self, k_brute_combat_prefix);
            // The shedding's last picture names no picture of the fighting
            // body: it stands in its fighting pose until the first blow.
            animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1, true);
            Task<bool> blows = y_enemy_melee_attacks(store, self, blocker);
            if (!(co_await std::move(blows))) co_return;
            co_await next_tick();
        }
        // If several soldiers held the brute and one still stands, the loop goes back for the next
        // one without re-arming in between; otherwise the fight is over.
        if (!(crowd && any_blocker_left(store, *self))) break;
        co_await next_tick();
    }
    Task<bool> rearm_after = y_rearm(store, self, st);
    if (!(co_await std::move(rearm_after))) co_return;
    co_await next_tick();
}

Task<> enemy_frost_brute_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> breath = first_timed_attack(*self);
    if (!breath) {
        Task<> plain = y_enemy_plain_loop(store, self);
        co_await std::move(plain);
        co_return;
    }
    auto st = std::make_shared<BruteState>();
    // Unlike the baiter's leap, the first breath has to wait a full cooldown from here.
    breath->ts = store.tick_ts;
    st->last_check = store.tick_ts;
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::free) {
            Task<> pass = y_brute_pass(store, self, breath, st);
            co_await std::move(pass);
        }
        // Reached after a pass and after a stun alike, so the combat prefix does not outlive the
        // pass that set it.
        set_prefix(*self, k_brute_prefix);
    }
}

// ---------------------------------------------------------------------------
// Jumping frost baiter

Task<> enemy_frost_baiter_jumper_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    NavPath& np = *self->nav_path;
    // Remembers the path the enemy first ran on, because the jump points are node numbers on that
    // path. An enemy now on another path skips the jumps altogether.
    if (!free_field(*self, "_jump_pi").is_number()) self->extra.set("_jump_pi", Value(np.pi));
    const int jump_pi = static_cast<int>(free_field(*self, "_jump_pi").number_or(0));
    const PathDb* paths = store.services.path_db;
    const std::vector<JumpPoint> jumps = jump_points_of(*self);
    // The list's size stands for no jump left, which also covers an empty list.
    std::size_t next = jumps.size();
    if (static_cast<int>(np.pi) == jump_pi) {
        for (std::size_t i = 0; i < jumps.size(); ++i) {
            // Takes the first jump whose landing is still ahead: with landings at 20 and 50, an
            // enemy at node 30 begins with the second.
            if (jumps[i].landing > np.ni) {
                next = i;
                break;
            }
        }
    }
    auto node_at = [&](int ni) {
        return paths ? paths->node_pos({jump_pi, static_cast<int>(np.spi), ni}) : std::optional<Vec2>{};
    };
    const bool fading = free_field(*self, "disappearing_shadows").truthy();
    if (next < jumps.size()) {
        // An enemy already past the take-off node jumps from where it stands instead of walking
        // back.
        Vec2 dest = np.ni > jumps[next].take_off ? where(*self) : node_at(jumps[next].take_off).value_or(where(*self));
        // Stays set for the whole jumping stretch and is cleared after it, before the ordinary
        // baiter behaviour takes over.
        if (self->vis) self->vis->flags |= F_BLOCK;
        set_destination(self, dest);
        while (next < jumps.size()) {
            // This stretch handles death and stun itself, since the baiter loop that normally does
            // so has not started yet.
            if (is_dead(*self)) {
                self->tween.reset();
                Task<> death = y_enemy_death(store, self);
                co_await std::move(death);
                co_return;
            }
            if (is_stunned(*self)) {
                Task<> stun = y_enemy_stun(store, self);
                co_await std::move(stun);
                continue;
            }
            const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name("walk"), dest);
            animation_start(self, facing ? facing->name : Name("walk"), facing ? std::optional(facing->flip) : std::nullopt,
                            store.tick_ts, true);
            // True once the take-off point has been reached; until then the loop takes one walking
            // step per tick.
            if (walk(self, store.tick_length)) {
                const JumpPoint& jump = jumps[next];
                const Vec2 landing = node_at(jump.landing).value_or(where(*self));
                if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("jump"));
                animation_start(self, Name("jumpball"), std::nullopt, store.tick_ts, true, 1, true);
                show_sprite(*self, 2, true);
                std::optional<BanHandle> bans;
                if (self->vis) bans = push_bans(store, *self->vis, F_FLYING | F_STUN);
                if (Sprite* body = find_sprite(*self, 1)) body->z = Z_BULLETS;
                const std::optional<Vec2> gap_first = jump.gap ? node_at(jump.gap->first) : std::nullopt;
                const std::optional<Vec2> gap_last = jump.gap ? node_at(jump.gap->second) : std::nullopt;
                EntityPtr me = self;
                // The callback returns false throughout and so never ends the flight; it is there
                // to update the shadow each tick. With fading on, the shadow hides for the whole
                // flight over a void or when the gap's ends are unknown, and otherwise only inside
                // the gap.
                Task<> flight = y_frost_jump(store, self, landing, [&store, me, jump, gap_first, gap_last, fading] {
                    const bool hide = fading && (jump.void_below || !gap_first || !gap_last ||
                                                 in_jump_gap(where(*me), *gap_first, *gap_last));
                    fade_jump_shadow(store, *me, hide);
                    return false;
                });
                co_await std::move(flight);
                if (Sprite* body = find_sprite(*self, 1)) body->z = Z_OBJECTS;
                if (bans && self->vis) pop_bans(store, *self->vis, *bans);
                show_sprite(*self, 2, false);
                // Runs the shadow's tween backwards from this tick, so a shadow that faded in
                // flight comes back after landing.
                if (self->tween) {
                    self->tween->reverse = true;
                    self->tween->disabled = false;
                    self->tween->ts = store.tick_ts;
                }
                // The index must match the landing before the next take-off is looked up or the
                // jumps end.
                np.ni = jump.landing;
                ++next;
                if (next < jumps.size()) {
                    dest = node_at(jumps[next].take_off).value_or(where(*self));
                    set_destination(self, dest);
                }
            }
            co_await next_tick();
        }
    }
    // The tween may still be running when the last jump is over, so the shadow is made opaque by
    // hand before the tween is dropped.
    if (Sprite* shadow = find_sprite(*self, 2)) shadow->alpha = 255;
    self->tween.reset();
    if (self->vis) self->vis->flags &= ~F_BLOCK;
    if (paths) {
        NearestQuery q;
        q.paths = std::vector<int>{static_cast<int>(np.pi)};
        const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
        // Sets the index to the node nearest the actual position, as an enemy that joins late or
        // has just landed need not stand on its recorded node.
        if (!near.empty()) np.ni = near.front().ni;
    }
    const std::optional<Vec2> ahead =
        paths ? paths->node_pos({static_cast<int>(np.pi), static_cast<int>(np.spi), static_cast<int>(np.ni) + 1})
              : std::nullopt;
    // With no next node there is nowhere to walk, so the update ends here and the baiter behaviour
    // is not started.
    if (!ahead) {
        behaviour_log(store).debug("(%s) %s has no valid next node", self->id, self->template_name.view());
        co_return;
    }
    set_destination(self, *ahead);
    set_heading(self, *ahead);
    Task<> rest = enemy_frost_baiter_update(self, store, script);
    co_await std::move(rest);
}

}  // namespace

// Flies the entity along a parabola using its own bullet data, so the entity needs a bullet
// component. The stop callback, when given, runs once per tick after the sprites are placed and
// can end the flight early.
Task<> y_frost_jump(Store& store, EntityPtr self, Vec2 dest, std::function<bool()> stop) {
    Bullet& b = *self->bullet;
    // Marks the entity as airborne until the coroutine ends normally; the mark is removed on the
    // last line.
    self->extra.set("_flying", Value(true));
    const Vec2 from = where(*self);
    b.from = from;
    b.to = dest;
    b.ts = store.tick_ts;
    const double flight = b.flight_time.value_or(0);
    b.speed = initial_parabola_speed(from, dest, flight, b.g);
    Vec2 last = from;
    // Looks one tick ahead: with a tick of 0.1 and a flight of 1.0 the last position is the one
    // for 0.9. A flight time of zero skips the loop, so the division by flight below is not
    // reached.
    while (!time_reached(store.tick_ts - *b.ts + store.tick_length, flight)) {
        co_await next_tick();
        const double t = store.tick_ts - *b.ts;
        last = where(*self);
        const Vec2 p = position_in_parabola(t, from, b.speed, b.g);
        place(*self, p);
        // The ground runs in a straight line between the ends: from 100 to 140, half-way through,
        // it is 120.
        const double ground = from.y + (dest.y - from.y) * t / flight;
        if (Sprite* shadow = find_sprite(*self, 2)) {
            // Pushes the shadow down to the ground line. With the body at 160 over ground at 120
            // the offset is -40 and the scale is (90 - 40) / 90, about 0.56; from a height of 45
            // upwards the scale stays at 0.5.
            shadow->offset.y = ground - p.y;
            const double scale = std::clamp((k_shadow_height - (p.y - ground)) / k_shadow_height, 0.5, 1.0);
            shadow->scale = Vec2{scale, scale};
        }
        if (Sprite* body = find_sprite(*self, 1)) {
            if (b.align_with_trajectory) {
                // Uses the step just made, which is why the old position is read before the entity
                // is placed.
                body->r = std::atan2(p.y - last.y, p.x - last.x);
            } else if (b.rotation_speed) {
                body->r += *b.rotation_speed * store.tick_length;
            }
            // Hides the body near both ends of the flight, leaving the shadow visible there.
            if (b.hide_radius) body->hidden = distance(p, from) < *b.hide_radius || distance(p, dest) < *b.hide_radius;
        }
        if (stop && stop()) break;
    }
    self->extra.set("_flying", Value());
}

// Binds the hooks to the script names. The baiter and the brute share on_ice_insert, while the
// caster, the jumper and the two effects get only an update here.
void register_frost_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_frost_icecaller"].update = &enemy_frost_icecaller_update;
    s["decal_frost_icecaller_icicle"].update = &decal_frost_icicle_update;
    s["enemy_frost_baiter"].insert = &on_ice_insert;
    s["enemy_frost_baiter"].update = &enemy_frost_baiter_update;
    s["enemy_frost_baiter_decoy"].insert = &decoy_insert;
    s["enemy_frost_baiter_decoy"].update = &decoy_update;
    s["enemy_magma_elemental"].insert = &magma_insert;
    s["enemy_magma_elemental"].update = &magma_update;
    s["fx_magma_elemental_fire"].update = &magma_fire_update;
    s["enemy_frost_baiter_jumper"].update = &enemy_frost_baiter_jumper_update;
    s["enemy_frost_brute"].insert = &on_ice_insert;
    s["enemy_frost_brute"].update = &enemy_frost_brute_update;
}

}  // namespace zq::game

/*
 * Casters here share one pattern: a ready test serves as the special's condition and as the break
 * for walking, and a cast coroutine does the work inside the shared enemy loop. What a cast leaves
 * behind, such as a shield, smoke or crows, is queued as a separate entity with its own hooks.
 * Modifiers find their target through its id in the store, change it on insertion and put it back
 * on removal, keeping what they replaced on themselves. The flyers use the same loop but only
 * walk. The remaining hooks prepare attacks and damage values as a unit or modifier enters.
 */
#include "game/enemies/demons_crows.hpp"

#include <algorithm>
#include <memory>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/enemy_routines.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::follow;
using modkit::gone_or_dead;
using modkit::target_of;

// False when the value is not a table, so a missing list allows nothing. Entries that are not
// strings are passed over.
bool template_listed(const Value& names, const Entity& e) {
    const Table* t = names.if_table();
    if (!t) return false;
    for (const Value& v : t->array()) {
        if (const std::string* s = v.if_string(); s && Name(*s) == e.template_name) return true;
    }
    return false;
}

// A modifier of `name` on `target` from `source`, queued.
EntityPtr queue_mod_on(Store& store, Name name, const EntityPtr& target, EntityId source) {
    EntityPtr mod = make_at(store, name.view(), where(*target));
    // An entity without a modifier part is dropped before it is queued, and the empty result tells
    // the caller that nothing was applied.
    if (!mod || !mod->modifier) return {};
    // The link is kept as ids, so the modifier has to look its target up again and notices when it
    // is gone.
    mod->modifier->target_id = target->id;
    mod->modifier->source_id = source;
    queue_insert(store, mod);
    return mod;
}

// A puff of smoke at `at`, its sprite started up to `max_frames` frames early.
EntityPtr queue_puff(Store& store, Name name, Vec2 at, int max_frames) {
    EntityPtr puff = make_at(store, name.view(), at);
    if (!puff) return {};
    if (puff->render && !puff->render->sprites.empty()) {
        const double early = static_cast<double>(game_random(store).integer(0, max_frames));
        // A random head start keeps puffs queued together from playing in step. With max_frames at
        // 15 the sprite is between 0 and 15 frames into its animation.
        puff->render->sprites.front()->ts = store.tick_ts - early / FPS;
    }
    // The tween is not moved back with the sprite, so its fade is timed from now.
    if (puff->tween) puff->tween->ts = store.tick_ts;
    queue_insert(store, puff);
    return puff;
}

// ---------------------------------------------------------------------------
// Demon lord and its shield

std::vector<EntityPtr> shield_targets(Store& store, const EntityPtr& self, const Attack& shield) {
    // Used both to decide whether a cast is worth starting and to pick the targets once it is
    // done, so the two agree on range, flags and allowed templates.
    const Value allowed = shield.extra.get("allowed_templates");
    TargetFilter kinds = [allowed](const EntityPtr& e, Vec2) { return template_listed(allowed, *e); };
    return find_enemies_in_range(store, store.entities, where(*self), 0, shield.max_range.value_or(0),
                                 shield.vis_flags, shield.vis_bans, kinds);
}

Task<> enemy_demon_lord_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> shield = first_timed_attack(*self);
    if (!shield) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // The cooldown counts from the demon lord's start, so it does not shield on its first tick.
    shield->ts = store.tick_ts;
    EnemyBreakFn ready = [shield](Store& s, const EntityPtr& e) {
        return can_do_magic(*e) && cooldown_passed(s, *shield);
    };
    EnemyCastFn cast = [shield](Store& s, EntityPtr e) -> Task<bool> {
        if (shield_targets(s, e, *shield).empty()) {
            // With nobody to shield the full cooldown is not spent; the next try is put off by
            // half a second instead, which also keeps the search from running on each tick.
            delay_attack(s, *shield, 0.5);
            co_return true;
        }
        // Set before the cast, so a cast that is broken off still costs a full cooldown.
        shield->ts = s.tick_ts;
        const Value sound = shield->sound ? Value(shield->sound->view()) : Value();
        Task<bool> casting = y_enemy_cast(s, e, shield->animation, sound, shield->cast_time.value_or(0));
        if (!co_await std::move(casting)) co_return false;
        const std::optional<Name> mod = shield->mod;
        // Without a `max_count` a single target is shielded.
        const auto most = static_cast<std::size_t>(shield->extra.get("max_count").number_or(1));
        std::size_t made = 0;
        // Searched again because targets may have died or walked out of range during the cast. A
        // modifier that could not be made does not count towards the limit, so the next target
        // gets its chance.
        for (const EntityPtr& target : shield_targets(s, e, *shield)) {
            if (made >= most || !mod) break;
            if (queue_mod_on(s, *mod, target, e->id)) ++made;
        }
        const bool broken = co_await y_enemy_animation_wait(s, e);
        co_return !broken;
    };
    EnemyLoop loop;
    loop.specials.push_back({ready, cast});
    loop.walk_break = ready;
    // The same test breaks off melee, so the demon lord can cast while it is blocked.
    loop.melee_break = ready;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// Damage with one of these flags is not counted as a hit; it takes the whole shield away.
constexpr std::uint32_t k_shield_breakers = DAMAGE_INSTAKILL | DAMAGE_DISINTEGRATE | DAMAGE_EAT | DAMAGE_IGNORE_SHIELD;

// Installed on the shielded unit's health, so `self` is that unit and the shield is found through
// the id in `_shield_mod`. It returns true when the shield is missing or broken through and false
// when the shield dealt with the damage.
bool demon_shield_on_damage(const EntityPtr& self, Store& store, const EntityPtr& damage) {
    EntityPtr shield = find_entity(store, static_cast<EntityId>(free_field(*self, "_shield_mod").number_or(0)));
    if (!shield) {
        game_log(store).error("mod_demon_shield.on_damage for enemy %s has no mod pointer", self->id);
        return true;
    }
    const Damage& d = *damage->damage;
    if (d.damage_type & k_shield_breakers) {
        // The removal is queued, so the unit gets its blood colour and hook back when the
        // modifier's remove hook runs, not here.
        queue_remove(store, shield);
        return true;
    }
    double hits = free_field(*shield, "_hits").number_or(0);
    // Damage that comes in many parts counts once for each source. If source 7 lands five parts,
    // the first adds a hit and the other four add none. Damage without a source is filed under 0
    // and shares that one entry.
    if (d.damage_type & DAMAGE_ONE_SHIELD_HIT) {
        if (!shield->extra.get("_hit_sources").is_table()) shield->extra.set("_hit_sources", Value(Table::make()));
        Table& sources = *shield->extra.get("_hit_sources").as_table();
        const double source = static_cast<double>(d.source_id.value_or(0));
        if (!sources.get(source).truthy()) {
            sources.set(source, Value(true));
            ++hits;
        }
    } else if (!(d.damage_type & DAMAGE_NO_SHIELD_HIT)) {
        // Damage marked as no shield hit adds nothing, yet still ends in the false below.
        ++hits;
    }
    shield->extra.set("_hits", Value(hits));
    // The hit that reaches the limit is itself still met by the shield. With a limit of 3, the
    // third hit queues the removal and returns false. A missing limit counts as 1.
    if (hits >= free_field(*shield, "shield_ignore_hits").number_or(1)) queue_remove(store, shield);
    return false;
}

// Refuses a target that is gone, dead or without health. Otherwise it takes over the damage hook,
// resets the hit count and leaves its own id on the target, without which demon_shield_on_damage
// could not find the shield.
bool mod_demon_shield_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = target_of(store, self);
    if (!target || !target->health || is_dead(*target)) return false;
    self->modifier->ts = store.tick_ts;
    target->health->on_damage = &demon_shield_on_damage;
    self->extra.set("_hits", Value(0.0));
    self->extra.set("_hit_sources", Value(Table::make()));
    if (target->unit) {
        // The old colour is kept on the modifier before it is overwritten, because the removal has
        // no other place to read it from.
        self->extra.set("_blood_color", Value(target->unit->blood_color.view()));
        target->unit->blood_color = Name(BLOOD_NONE);
    }
    target->extra.set("_shield_mod", Value(static_cast<double>(self->id)));
    return true;
}

Task<> mod_demon_shield_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    EntityPtr target = target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, target);
    if (self->modifier->use_mod_offset) modkit::sprite_follows_mod_offset(self, *target);
    if (modkit::has_render(*self)) {
        // Plays to its end before the loop below first looks at the target and the duration. The
        // clock was started on insertion, so this animation counts towards the shield's time.
        co_await y_animation_play(store, self, Name("start"), std::nullopt, store.tick_ts, 1, 1);
        animation_start(self, Name("loop"), std::nullopt, store.tick_ts, true, 1);
    }
    for (;;) {
        target = target_of(store, self);
        // A missing duration becomes -1 and sets no time limit; the shield then stays until it is
        // broken or its target dies.
        const double duration = self->modifier->duration.value_or(-1);
        if (gone_or_dead(target) || (duration >= 0 && time_passed(store.tick_ts - self->modifier->ts, duration))) break;
        follow(self, target);
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Puts the target back as it was before the insertion. With the target gone there is nothing to
// restore, and no end effect is shown either.
bool mod_demon_shield_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = target_of(store, self);
    if (!target) return true;
    if (target->health) target->health->on_damage = nullptr;
    target->extra.set("_shield_mod", Value());
    if (target->unit) {
        if (const std::string* blood = free_field(*self, "_blood_color").if_string()) target->unit->blood_color = Name(*blood);
    }
    if (EntityPtr fx = make_at(store, "fx_demon_lord_shield_end", where(*self))) {
        if (fx->render && !fx->render->sprites.empty()) {
            Sprite& s = *fx->render->sprites.front();
            // The shield's sprite may have been moved by a mod offset; copying it puts the end
            // effect in the same place.
            if (modkit::has_render(*self)) s.offset = self->render->sprites.front()->offset;
            s.ts = store.tick_ts;
        }
        queue_insert(store, fx);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Shadow blade and its smoke

bool smoke_ready(const Store& store, const Entity& e, const Value& bomb) {
    // The smoke is for a living unit that may use magic, has lost enough health and is far enough
    // from the exit.
    if (is_dead(e) || !e.health || !can_do_magic(e)) return false;
    // Strictly below the threshold. With 200 hp and a threshold of 0.5, the unit is ready at 99
    // and not at 100. Hit points that are not set count as full.
    if (e.health->hp.value_or(e.health->hp_max) >= e.health->hp_max * num(rec(bomb, "hp_threshold"))) return false;
    const std::optional<int> left = nodes_left(store, e);
    return left && *left >= num(rec(bomb, "min_nodes_to_exit"));
}

Task<> enemy_shadow_blades_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // The lambdas hold their own copy of this value, so they do not depend on this local.
    const Value bomb = free_field(*self, "smokebomb");
    EnemyBreakFn ready = [bomb](Store& s, const EntityPtr& e) { return smoke_ready(s, *e, bomb); };
    EnemyCastFn vanish = [bomb](Store& s, EntityPtr e) -> Task<bool> {
        animation_start(e, name_of(rec(bomb, "animation")), std::nullopt, s.tick_ts, false, 1, true);
        // Nothing on the unit has changed yet, so a break here leaves it an ordinary enemy that
        // can try again.
        if (co_await y_enemy_wait(s, e, num(rec(bomb, "delay")))) co_return false;
        if (e->health_bar) e->health_bar->alpha = 0;
        // From here on the unit is out of play: full health, no damage taken, barred from
        // targeting and with its health bar hidden. These changes are not undone, because the unit
        // leaves the world below.
        e->health->hp = e->health->hp_max;
        e->health->ignore_damage = true;
        if (e->vis) set_bans(*e->vis, F_ALL);
        e->extra.set("trigger_deselect", Value(true));
        queue_sounds(s, rec(bomb, "sound"));
        if (const std::optional<Name> smoke_name = name_of(rec(bomb, "smoke_t"))) {
            if (EntityPtr smoke = make_at(s, smoke_name->view(), where(*e))) {
                if (smoke->aura) {
                    // The smoke is a separate entity and stays behind; its source id is what still
                    // names the unit that dropped it.
                    smoke->aura->source_id = e->id;
                    smoke->aura->ts = s.tick_ts;
                }
                queue_insert(s, smoke);
            }
        }
        // Unlike the wait before the smoke, this one gives back no break result, so the departure
        // is always queued after it.
        co_await y_animation_wait(s, e);
        // Leaves without dying: no gold, no death, no lives.
        queue_remove(s, e);
        co_return false;
    };
    EnemyLoop loop;
    loop.specials.push_back({ready, vanish});
    loop.walk_break = ready;
    loop.melee_break = ready;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

bool aura_shadow_blades_smoke_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The shared aura set-up runs first; the steps below then replace its duration and place.
    aura_apply_mod_insert(self, store, script);
    Aura& a = *self->aura;
    const Value& by_difficulty = a.extra.get("duration");
    // A duration in the extra fields is picked by difficulty and wins over the aura's plain one.
    // The value chosen is written to both places, so they agree.
    const double duration = by_difficulty.is_nil() ? a.duration : get_difficulty_field_value(store, by_difficulty);
    a.duration = duration;
    self->extra.set("actual_duration", Value(duration));
    const PathDb* paths = store.services.path_db;
    // Without paths, a position or a node nearby, the aura still works where it is, just without
    // its puffs.
    if (!paths || !self->pos) return true;
    const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, NearestQuery{});
    if (near.empty()) return true;
    const int pi = near.front().pi;
    const int ni = near.front().ni;
    if (const std::optional<Vec2> at = paths->node_pos({pi, 1, ni})) {
        // Moved onto lane 1 of the nearest path, so the aura sits in the middle of the puffs laid
        // out below.
        self->pos->x = at->x;
        self->pos->y = at->y;
    }
    const std::optional<Name> decal = name_of(free_field(*self, "decal_t"));
    if (!decal) return true;
    // Pairs of lane and node step. Around node 40 they give nodes 36, 40 and 44 on lane 1 and
    // nodes 38 and 42 on lanes 2 and 3, seven spots in all.
    constexpr int k_spots[][2] = {{1, -4}, {1, 0}, {1, 4}, {2, -2}, {2, 2}, {3, -2}, {3, 2}};
    TablePtr decals = Table::make();
    TablePtr spots = Table::make();
    for (const auto& [lane, step] : k_spots) {
        const std::optional<Vec2> at = paths->node_pos({pi, lane, ni + step});
        // Near either end of a path some of these nodes do not exist, and their puffs are left
        // out.
        if (!at) continue;
        // Ids are stored rather than pointers. A spot is recorded even when its puff could not be
        // made, so the two lists need not be the same length.
        if (EntityPtr puff = queue_puff(store, *decal, *at, 15)) decals->push(Value(static_cast<double>(puff->id)));
        spots->push(Value(Table::make_record({{"x", at->x}, {"y", at->y}})));
    }
    self->extra.set("decals", Value(decals));
    self->extra.set("decals_pos", Value(spots));
    return true;
}

bool fading_smoke_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // Takes the ids that the insertion stored in `decals`, so the puffs fade when the aura goes.
    fade_out_decals(store, free_field(*self, "decals"));
    return true;
}

bool mod_shadow_blades_smoke_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = target_of(store, self);
    // Visibility flags are checked before anything is changed, so a refused modifier leaves the
    // target's dodge alone.
    if (gone_or_dead(target) || modkit::vis_filter_fails(store, *self, *target)) return false;
    if (target->unit && self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) {
            s->flip_x = flipped(*target);
            s->ts = store.tick_ts;
            modkit::size_sprite(*s, *target, false);
        }
    }
    // The target's own record rides on the modifier, whole (hooks included),
    // until the removal hands it back.
    self->dodge = target->dodge;
    // A new record is made instead of changing the old one, since the old one is now held by the
    // modifier and has to come back unaltered.
    Ref<Dodge> dodge = Ref<Dodge>::make();
    dodge->chance = 1;
    dodge->ranged = true;
    dodge->show_pop = true;
    dodge->silent = true;
    target->dodge = dodge;
    return true;
}


bool mod_shadow_blades_smoke_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    // An empty record is handed back too, so a target that could not dodge before cannot do so
    // afterwards.
    if (EntityPtr target = target_of(store, self)) target->dodge = self->dodge;
    self->dodge = {};
    return true;
}

// ---------------------------------------------------------------------------
// Crow caller, crows and imps

bool below_cap(const Store& store, const Attack& spawn) {
    // No numeric maximum means no cap, and a group that has not been counted yet is below it. With
    // a maximum of 5, a count of 4 passes and a count of 5 does not.
    const Value& max = spawn.extra.get("count_group_max");
    if (!max.is_number()) return true;
    const std::string kind(spawn.extra.get("count_group_type").string_or(COUNT_GROUP_CONCURRENT));
    const std::string group(spawn.extra.get("count_group_name").string_or(""));
    const auto by_kind = store.count_groups.find(kind);
    if (by_kind == store.count_groups.end()) return true;
    const auto count = by_kind->second.find(group);
    return count == by_kind->second.end() || count->second < max.as_number();
}

// A crow on the caller's path at `lane`, `ahead` nodes past the caller.
void queue_crow(Store& store, const EntityPtr& caller, Name name, int lane, int ahead) {
    // Does nothing when there is no path data, the caller is not on a path or the node lies off
    // its end, so a caller near the exit may get fewer crows than it asked for.
    const PathDb* paths = store.services.path_db;
    if (!paths || !caller->nav_path) return;
    const int pi = static_cast<int>(caller->nav_path->pi);
    const int ni = static_cast<int>(caller->nav_path->ni) + ahead;
    const std::optional<Vec2> at = paths->node_pos({pi, lane, ni});
    if (!at) return;
    EntityPtr crow = make_at(store, name.view(), {at->x, at->y + 1});
    if (!crow) return;
    if (crow->nav_path) {
        // The path position has to match the place where the crow appears, or it would set off
        // from another node.
        crow->nav_path->pi = pi;
        crow->nav_path->spi = lane;
        crow->nav_path->ni = ni;
    }
    crow->extra.set("source_id", Value(static_cast<double>(caller->id)));
    // Summoned crows pay nothing, so a caller left alive is no source of gold.
    if (crow->enemy) crow->enemy->gold = 0;
    if (crow->render && !crow->render->sprites.empty()) crow->render->sprites.front()->flip_x = flipped(*caller);
    queue_insert(store, crow);
}

Task<> enemy_crowcaller_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    const Ref<Attack> spawn = first_timed_attack(*self);
    if (!spawn) {
        co_await y_enemy_plain_loop(store, self);
        co_return;
    }
    // The first summons comes a full cooldown after the caller starts.
    spawn->ts = store.tick_ts;
    // Read once for the caller's whole life, from the value for the current difficulty.
    const int count = static_cast<int>(get_difficulty_field_value(store, spawn->extra.get("spawn_count")));
    const double node_limit = free_field(*self, "spawn_crow_node_limit").number_or(0);
    EnemyBreakFn ready = [spawn, node_limit](Store& s, const EntityPtr& e) {
        // The cheap tests come before the count of nodes left. That count must be strictly above
        // the limit, so at a limit of 20 the caller needs at least 21.
        if (!cooldown_passed(s, *spawn) || !can_do_magic(*e) || !below_cap(s, *spawn)) return false;
        const std::optional<int> left = nodes_left(s, *e);
        return left && *left > node_limit;
    };
    EnemyCastFn summon = [spawn, count](Store& s, EntityPtr e) -> Task<bool> {
        spawn->ts = s.tick_ts;
        const Value sound = spawn->sound ? Value(spawn->sound->view()) : Value();
        Task<bool> casting = y_enemy_cast(s, e, spawn->animation, sound, spawn->cast_time.value_or(0));
        if (!co_await std::move(casting)) co_return false;
        // A caller that was blocked during the cast gives up the crows. Its cooldown was already
        // restarted above, so it has to wait again.
        if (e->enemy && !e->enemy->blockers.empty()) co_return false;
        if (spawn->entity) {
            if (count == 1) {
                // A single crow goes 6 nodes ahead on the caller's own lane.
                queue_crow(s, e, *spawn->entity, static_cast<int>(e->nav_path ? e->nav_path->spi : 1), 6);
            } else {
                // These lists live outside the loop because the round robin keeps its state in
                // them between draws. Crows are spread over lanes 1 to 3 and over 4 to 8 nodes
                // ahead; with fresh lists on each pass, several could land on the same spot.
                std::vector<double> lanes;
                std::vector<double> nodes;
                for (int i = 0; i < count; ++i) {
                    const int lane = static_cast<int>(get_random_round_robin(s, lanes, 1, 3).value_or(1));
                    const int ahead = static_cast<int>(get_random_round_robin(s, nodes, 4, 8).value_or(6));
                    queue_crow(s, e, *spawn->entity, lane, ahead);
                }
            }
        }
        co_await y_animation_wait(s, e);
        co_return true;
    };
    EnemyLoop loop;
    loop.specials.push_back({ready, summon});
    // No melee break is set, so the caller does not leave a fight to summon.
    loop.walk_break = ready;
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

// The life shared by crows and imps. With `enters` set, the "in" animation plays to its end before
// the walk begins.
Task<> y_flyer_life(Store& store, EntityPtr self, bool enters) {
    if (enters && modkit::has_render(*self)) co_await y_animation_play(store, self, Name("in"), std::nullopt, store.tick_ts, 1, 1);
    if (modkit::has_render(*self)) animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true, 1);
    EnemyLoop loop;
    loop.walk_only = true;
    loop.before_death = [](Store&, EntityPtr e) -> Task<> {
        // The second sprite is hidden just before the death, so it does not stay visible beside
        // the dying body. Units with a single sprite are left as they are.
        if (e->render && e->render->sprites.size() >= 2) e->render->sprites[1]->hidden = true;
        co_return;
    };
    Task<> life = y_enemy_special_loop(store, self, std::move(loop));
    co_await std::move(life);
}

Task<> enemy_crow_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Crows appear out of a summons and play their entrance first.
    co_await y_flyer_life(store, self, true);
}

Task<> enemy_demon_imp_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    // Imps start walking at once, without an entrance.
    co_await y_flyer_life(store, self, false);
}

// ---------------------------------------------------------------------------
// Headhunter and the configurable damage over time

bool enemy_headhunter_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // Attacks that carry an `hp_threshold` get can_instakill as their condition; the others keep
    // the one they have. This is done before the common insertion, so the attacks are complete
    // when it runs.
    if (self->melee) {
        for (const Ref<Attack>& a : self->melee->attacks) {
            if (!a->extra.get("hp_threshold").is_nil()) a->fn_can = &can_instakill;
        }
    }
    return enemy_basic_insert(self, store, script);
}

bool mod_configurable_dps_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = target_of(store, self);
    // Without a damage part there is nothing to set up, so the modifier is refused along with dead
    // or filtered targets.
    if (gone_or_dead(target) || !self->dps || modkit::vis_filter_fails(store, *self, *target)) return false;
    if (target->unit && modkit::has_render(*self)) {
        Sprite& s = *self->render->sprites.front();
        s.ts = store.tick_ts;
        modkit::size_sprite(s, *target, true);
        // Drawn at the target's own depth, so it does not end up behind it or in front of its
        // neighbours.
        if (modkit::has_render(*target)) s.z = target->render->sprites.front()->z;
    }
    double damage = 0;
    if (const Table* config = self->dps->extra.get("damage_config").if_table(); config && config->size() > 0) {
        // The level is held within the table, which counts from 1. With three entries, level 0
        // reads the first and level 5 the third. The size test above keeps the upper bound from
        // falling below the lower.
        const auto level = static_cast<std::size_t>(std::clamp(self->modifier->level, 1.0, static_cast<double>(config->size())));
        damage = config->at(level).number_or(0);
    }
    // Equal bounds make the damage fixed. Without a config, or with an entry that is not a number,
    // it is 0.
    self->dps->damage_min = damage;
    self->dps->damage_max = damage;
    // Set one whole interval back, so the first damage is due at once instead of after the first
    // interval.
    self->dps->ts = store.tick_ts - self->dps->damage_every;
    self->modifier->ts = store.tick_ts;
    modkit::mod_applied(store, self, target);
    return true;
}

}  // namespace

// Lengthens ranged attacks by a random amount after the common insertion has succeeded, so units
// of the same kind do not stop at one distance. It has a place outside the unnamed namespace, as
// can_instakill does, so it can be used elsewhere.
bool enemy_basic_with_random_range_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!enemy_basic_insert(self, store, script)) return false;
    if (!self->ranged) return true;
    for (const Ref<Attack>& a : self->ranged->attacks) {
        const double variance = a->extra.get("max_range_variance").number_or(0);
        // Attacks without a variance or without a range are left alone. The variance is cut to a
        // whole number and the draw is never negative: 20.7 adds between 0 and 20, so the range
        // can grow but not shrink.
        if (variance <= 0 || !a->max_range) continue;
        *a->max_range += static_cast<double>(game_random(store).integer(0, static_cast<std::int64_t>(variance)));
    }
    return true;
}

bool can_instakill(const EntityPtr& /*attacker*/, Store& store, const Ref<Attack>& attack, const EntityPtr& target) {
    // The test on hp_max also guards the division below.
    if (!target || !target->health || target->health->hp_max <= 0) return false;
    const double share = target->health->hp.value_or(target->health->hp_max) / target->health->hp_max;
    // A share equal to the threshold still qualifies: 30 of 100 hp passes at 0.3 and 31 does not.
    // The threshold can differ by difficulty.
    if (share > get_difficulty_field_value(store, attack->extra.get("hp_threshold"))) return false;
    // Low health is not enough: a target with a flag that the attack bans is refused. One without
    // a vis part has no flags to ban.
    return !(target->vis && (attack->vis_bans & target->vis->flags));
}

// Must run before entities with these names are expected to act, since their hooks are looked up
// in this table. Several records get a single hook here, and their other hooks are left untouched.
void register_demon_crow_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["enemy_demon_lord"].update = &enemy_demon_lord_update;
    BehaviourRecord& shield = s["mod_demon_shield"];
    shield.insert = &mod_demon_shield_insert;
    shield.update = &mod_demon_shield_update;
    shield.remove = &mod_demon_shield_remove;
    s["enemy_shadow_blades"].update = &enemy_shadow_blades_update;
    s["aura_shadow_blades_smoke"].insert = &aura_shadow_blades_smoke_insert;
    s["aura_shadow_blades_smoke"].remove = &fading_smoke_remove;
    s["mod_shadow_blades_smoke"].insert = &mod_shadow_blades_smoke_insert;
    s["mod_shadow_blades_smoke"].remove = &mod_shadow_blades_smoke_remove;
    s["enemy_crowcaller"].update = &enemy_crowcaller_update;
    s["enemy_crow"].update = &enemy_crow_update;
    s["enemy_demon_imp"].update = &enemy_demon_imp_update;
    s["enemy_headhunter"].insert = &enemy_headhunter_insert;
    s["enemy_basic_with_random_range"].insert = &enemy_basic_with_random_range_insert;
    s["mod_configurable_dps"].insert = &mod_configurable_dps_insert;
}

}  // namespace zq::game

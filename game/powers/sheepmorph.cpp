#include "game/powers/sheepmorph.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/sim/health_system.hpp"
#include "framework/world/paths.hpp"
#include "game/powers/knight_patrol.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

// The cursed enemy is out of the world while the curse lasts: only the
// curse holds it, here, by curse until its removal.
std::mutex g_held_mutex;
// Handed out by value, so a caller keeps both entities alive even after the entry is erased. An
// empty sheep means there is no entry.
struct Held {
    EntityPtr enemy;
    EntityPtr sheep;  // or the ninja
    bool ninja = false;
};
// The key is the curse's address, so the entry has to be erased before the curse is freed;
// curse_remove does that.
std::map<const Entity*, Held> g_held;

constexpr const char* k_hidden = "_hidden";
constexpr const char* k_clickable = "_clickable";
constexpr const char* k_seen = "_sheepmorph_inserted";
// Set on a sheep to the curse's template name, which launch passes on to the super sheep.
constexpr const char* k_contagion = "_sheepmorph_contagion_mod_t";
// Set by a ninja that has run out of path; curse_update takes it as the end of the curse.
constexpr const char* k_path_end = "_sheepmorph_path_end";

// An hp that was never set counts as full health.
double hp_of(const Entity& e) {
    return e.health ? e.health->hp.value_or(e.health->hp_max) : 0;
}

// A cursed enemy's speed with every fast and slow modifier taken out.
double base_speed(const Store& store, const EntityPtr& e) {
    // Works backwards from the current speed: 15 under a slow factor of 0.5 gives 30. Zero factors
    // cannot be divided out, so they are dealt with first and skipped in the loop. The modifiers
    // must still be on the enemy when this runs.
    double speed = modkit::without_zero_factors(e->motion->max_speed, e->motion->extra, "max_speed");
    for (const EntityPtr& m : has_modifier_types(store, e, {Name(MOD_TYPE_FAST), Name(MOD_TYPE_SLOW)}).list) {
        const Name type = m->modifier->type.value_or(Name(""));
        if (type == MOD_TYPE_FAST && m->fast && m->fast->factor > 0) speed /= m->fast->factor;
        if (type == MOD_TYPE_SLOW && m->slow && m->slow->factor > 0) speed /= m->slow->factor;
    }
    return speed;
}

// `e` raised by its flight height.
Vec2 base_pos(const Entity& e) {
    return pos_of(e) + Vec2{0, e.extra.get("flight_height").number_or(0)};
}

// The effect stores the id of the entity to follow, and follow_update looks it up each tick.
// Without one the effect gets no id.
EntityPtr insert_fx(Store& store, const Entity& owner, std::string_view key, Vec2 at, const Entity* follow) {
    EntityPtr fx = power_spawn_named(store, owner, key, at);
    if (fx && follow) fx->extra.set("_follow_id", static_cast<double>(follow->id));
    return fx;
}

bool in_world(const Store& store, const Entity& e) {
    const EntityPtr found = find_entity(store, e.id);
    // Comparing addresses as well rules out another entity found under the same id.
    return found.get() == &e && !e.pending_removal;
}

// Gives up for good on an enemy that will not come back.
void release_count_group(Store& store, const EntityPtr& enemy) {
    // The limbo flag is set by curse_insert; a group without it is left alone.
    if (enemy->count_group && enemy->count_group->in_limbo) count_group_abandon(store, enemy);
}

// ---- launcher ----

bool spawn_barbarian(Store& store, const Entity& launcher, const EntityPtr& target) {
    // This is the only refusal, and it comes before anything has changed, so the launcher can
    // still curse the target. Once the target is eaten the result is true even if no barbarian can
    // be made.
    if (target->health->immune_to & DAMAGE_EAT) return false;
    const std::string name = *power_text(launcher, "barbarian_t");
    const double max_alive = launcher.extra.get("barbarian_max_alive").number_or(1);
    std::vector<EntityPtr> alive;
    for (const auto& [id, e] : store.entities) {
        if (e->template_name.view() == name && !is_dead(*e)) alive.push_back(e);
    }
    if (static_cast<double>(alive.size()) >= max_alive) {
        const auto born = [&store](const EntityPtr& e) {
            return e->reinforcement ? e->reinforcement->extra.get("ts").number_or(store.tick_ts) : store.tick_ts;
        };
        std::stable_sort(alive.begin(), alive.end(),
                         [&](const EntityPtr& a, const EntityPtr& b) { return born(a) < born(b); });
        // Makes room for the newcomer by ending the oldest: with a limit of 2 and 3 alive, 3 - 1 =
        // 2 expire, and one old and one new remain.
        const auto expire = static_cast<std::size_t>(static_cast<double>(alive.size()) - std::max(0.0, max_alive - 1));
        for (std::size_t i = 0; i < expire && i < alive.size(); ++i) {
            if (alive[i]->reinforcement) alive[i]->reinforcement->duration = 0;
        }
    }
    (void)power_damage(store, launcher, *target, 0, DAMAGE_EAT | DAMAGE_NO_LIFESTEAL);
    EntityPtr barbarian = store.services.db->create_entity(name);
    if (!barbarian || !barbarian->pos) return true;
    const Vec2 at = pos_of(*target);
    barbarian->pos->x = at.x;
    barbarian->pos->y = at.y;
    if (barbarian->nav_rally) {
        // The rally point gets a fresh record at the spot where the target stood, so the barbarian
        // holds that place.
        barbarian->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        barbarian->nav_rally->center = at;
    }
    queue_insert(store, barbarian);
    (void)insert_fx(store, launcher, "barbarian_fx", at, barbarian.get());
    return true;
}

bool launcher_insert(const EntityPtr&, Store&, MainScript&) {
    return true;
}

Task<> launcher_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 at = pos_of(*self);
    if (const std::string* mod_t = power_text(*self, "mod_t")) {
        if (const EntityPtr mod = store.services.db->find_template(*mod_t)) {
            std::vector<EntityPtr> targets =
                sheepmorph_find_targets(store, *mod, at, self->extra.get("radius").number_or(0));
            // The strongest enemies come first, so the cap on targets drops the weakest. Equal
            // ones keep the order of the search, and sheepmorph_find_targets has made sure that
            // each has health.
            std::stable_sort(targets.begin(), targets.end(),
                             [](const EntityPtr& a, const EntityPtr& b) { return a->health->hp_max > b->health->hp_max; });
            // A missing max_targets counts as 0 and curses nobody.
            const auto n = std::min(targets.size(), static_cast<std::size_t>(self->extra.get("max_targets").number_or(0)));
            std::optional<std::size_t> eaten;
            // At most one of the chosen targets is eaten, drawn with equal chances. Minibosses are
            // left out of the draw but are still cursed.
            if (power_text(*self, "barbarian_t")) {
                std::vector<std::size_t> candidates;
                for (std::size_t i = 0; i < n; ++i) {
                    if (!(targets[i]->vis && (targets[i]->vis->flags & F_MINIBOSS))) candidates.push_back(i);
                }
                if (!candidates.empty()) {
                    const auto k = store_random(store).integer(0, static_cast<std::int64_t>(candidates.size()) - 1);
                    eaten = candidates[static_cast<std::size_t>(k)];
                }
            }
            for (std::size_t i = 0; i < n; ++i) {
                // A refused meal falls through to the curse, so the target does not get away
                // unharmed.
                if (eaten == i && spawn_barbarian(store, *self, targets[i])) continue;
                (void)power_insert_mod(store, *mod_t, *targets[i], self->id);
            }
        }
    }
    (void)power_spawn_named(store, *self, "cast_fx", at);
    queue_remove(store, self);
    co_return;
}

// ---- curse ----

bool curse_insert(const EntityPtr& self, Store& store, MainScript&) {
    Modifier& m = *self->modifier;
    const EntityPtr target = find_entity(store, m.target_id);
    // An enemy that is already swapped is refused, so one enemy is never held by two curses. The
    // path and the motion are needed further down.
    if (!target || is_dead(*target) || target->extra.get(SHEEPMORPH_SWAPPED).truthy() || !target->nav_path ||
        !target->motion) {
        return false;
    }
    // Has to be read before remove_modifiers, as base_speed finds the factors through the
    // modifiers.
    const double speed = base_speed(store, target);
    if (target->render) {
        const TablePtr hidden = Table::make();
        // The old flags are kept in sprite order, since a sprite may have been hidden before the
        // curse and must be so again afterwards.
        for (const Ref<Sprite>& s : target->render->sprites) {
            hidden->push(s->hidden);
            s->hidden = true;
        }
        self->extra.set(k_hidden, Value(hidden));
    }
    self->extra.set(k_clickable, target->ui ? target->ui->can_click : false);
    remove_modifiers(store, target);
    remove_auras(store, target);
    queue_remove(store, target);
    unblock_all(store, *target);
    if (target->ui) target->ui->can_click = false;
    // Drops the suspended script, so the enemy does not resume in the middle of an old step.
    // restore lets it run again from the top.
    if (target->main_script) {
        target->main_script->co.reset();
        target->main_script->runs = 0;
    }
    // Marks the enemy as away but expected back. curse_remove settles the matter if it does not
    // return.
    if (target->count_group) target->count_group->in_limbo = true;
    target->extra.set("trigger_deselect", true);
    target->extra.set(SHEEPMORPH_SWAPPED, true);
    // Done before curse_update reads the duration: 10 seconds with a factor of 0.5 become 5.
    if (target->vis && (target->vis->flags & F_MINIBOSS) && m.duration) {
        *m.duration *= self->extra.get("miniboss_duration_factor").number_or(1);
    }

    const bool flying = target->vis && (target->vis->flags & F_FLYING);
    const std::string* ninja_t = power_text(*self, "ninja_t");
    const PathDb* paths = store.services.path_db;
    // A ninja has to walk, so flyers never become one, and the enemy's node must be valid for it.
    // Otherwise the enemy becomes a sheep.
    const bool ninja = ninja_t && !flying && paths &&
                       paths->is_node_valid(path_address(*target->nav_path).pi, path_address(*target->nav_path).ni, NF_NO_BACKWARDS);
    const std::string* sheep_t = ninja ? ninja_t : power_text(*self, flying ? "sheep_flying_t" : "sheep_t");
    EntityPtr sheep = sheep_t ? store.services.db->create_entity(*sheep_t) : EntityPtr();
    if (!sheep || !sheep->health || !sheep->pos) {
        game_log(store).error("sheepmorph: no sheep template for %s", target->template_name);
        return false;
    }
    if (ninja) {
        // Its own record: the ninja walks the enemy's path the other way.
        if (sheep->nav_path) {
            sheep->nav_path->pi = target->nav_path->pi;
            sheep->nav_path->spi = target->nav_path->spi;
            sheep->nav_path->ni = target->nav_path->ni;
        }
    } else {
        // The record is shared and not copied: as the sheep walks, the enemy's node moves along,
        // and restore relies on that.
        sheep->nav_path = target->nav_path;
        if (sheep->enemy && target->enemy) {
            // The sheep stands in for the enemy in what it pays and costs. A ninja gets neither,
            // so pay_gold steps in at its death.
            sheep->enemy->gold = target->enemy->gold;
            sheep->enemy->lives_cost = target->enemy->lives_cost;
        }
        if (sheep->motion) sheep->motion->max_speed = speed * self->extra.get("speed_factor").number_or(1);
    }
    const double factor = self->extra.get("hp_factor").number_or(1);
    sheep->pos->x = pos_of(*target).x;
    sheep->pos->y = pos_of(*target).y;
    // Rounded down but never below 1, so that no sheep enters the world dead: 31 of 75 hp with a
    // factor of 0.5 become 15 of 37.
    sheep->health->hp_max = std::max(1.0, std::floor(target->health->hp_max * factor));
    sheep->health->hp = std::max(1.0, std::floor(hp_of(*target) * factor));
    if (self->extra.get("contagion").truthy()) sheep->extra.set(k_contagion, self->template_name.view());
    queue_insert(store, sheep);
    {
        // Update and remove find the pair only through this entry. Without it the curse ends at
        // once and restores nothing.
        const std::lock_guard<std::mutex> lock(g_held_mutex);
        g_held[self.get()] = Held{target, sheep, ninja};
    }
    (void)insert_fx(store, *self, "transform_fx", base_pos(*target), sheep.get());
    if (const std::string* sound = power_text(*self, "sound_transform")) queue_sound(store, Name(*sound));
    return true;
}

Held held_of(const Entity& self) {
    const std::lock_guard<std::mutex> lock(g_held_mutex);
    const auto it = g_held.find(&self);
    return it == g_held.end() ? Held{} : it->second;
}

// A ninja's death pays the enemy's gold: the ninja carries none of its own.
void pay_gold(Store& store, const EntityPtr& enemy) {
    if (!enemy->enemy) return;
    const double gold = std::round(enemy->enemy->gold * enemy_gold_factor(store));
    // Cleared before paying, so the same enemy cannot pay twice. The sum is rounded to whole gold,
    // for example 7 * 1.5 = 10.5 to 11.
    enemy->enemy->gold = 0;
    if (gold <= 0) return;
    store.player_gold += gold;
    emit_signal(store, "got-enemy-gold", static_cast<double>(enemy->id), gold);
}

}  // namespace

// The curse is taken by value so that it outlives the wait below even if it leaves the world
// meanwhile. A missing contagion_chance counts as 0 and spreads nothing.
Task<> sheepmorph_spread_curse(Store& store, EntityPtr mod, Vec2 at, Vec2 fx_at, EntityId source) {
    if (store_random(store).real() >= mod->extra.get("contagion_chance").number_or(0)) co_return;
    (void)power_spawn_named(store, *mod, "death_fx", fx_at);
    co_await power_wait(store, mod->extra.get("contagion_delay").number_or(0));
    // Searched after the delay, so it strikes whoever is near the spot by then and not whoever
    // stood there at the death.
    std::vector<EntityPtr> targets =
        sheepmorph_find_targets(store, *mod, at, mod->extra.get("contagion_radius").number_or(0));
    // Nearest first, so the cap on targets favours those beside the spot.
    std::stable_sort(targets.begin(), targets.end(), [&](const EntityPtr& a, const EntityPtr& b) {
        return distance_sq(pos_of(*a), at) < distance_sq(pos_of(*b), at);
    });
    const auto n = std::min(targets.size(), static_cast<std::size_t>(mod->extra.get("contagion_max_targets").number_or(0)));
    for (std::size_t i = 0; i < n; ++i) (void)power_insert_mod(store, mod->template_name.view(), *targets[i], source);
}

namespace {

// Ends the curse when the sheep dies, leaves the world or reports the end of its path, or when the
// time is up. The swap back is left to curse_remove, which runs the same way for all of these.
Task<> curse_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    const double duration = self->modifier->duration.value_or(0);
    for (;;) {
        const Held held = held_of(*self);
        const EntityPtr sheep = held.sheep;
        if (!sheep) break;
        // The curse moves with its sheep, in a position record of its own.
        self->pos = Ref<Pos>::make(Pos{pos_of(*sheep).x, pos_of(*sheep).y, {}});
        if (is_dead(*sheep)) {
            // A dead sheep needs no such payment, because it was given the enemy's gold at the
            // swap.
            if (held.ninja) pay_gold(store, held.enemy);
            // A super sheep spreads the curse where it lands instead.
            if (self->extra.get("contagion").truthy() && !power_text(*sheep, "launch_t")) {
                Task<> spread = sheepmorph_spread_curse(store, self, pos_of(*sheep), base_pos(*sheep), self->id);
                co_await std::move(spread);
            }
            break;
        }
        const bool here = in_world(store, *sheep);
        if ((!here && sheep->extra.get(k_seen).truthy()) || time_passed(store.tick_ts - start, duration) ||
            sheep->extra.get(k_path_end).truthy()) {
            break;
        }
        // Seen only once it is really in: a sheep still waiting in the queue
        // has not left.
        if (here) sheep->extra.set(k_seen, true);
        co_await next_tick();
    }
    queue_remove(store, self);
}

void restore(Store& store, const Entity& self, const EntityPtr& enemy, const EntityPtr& sheep, bool ninja) {
    // An empty value clears the mark, so the enemy can be cursed again.
    enemy->extra.set(SHEEPMORPH_SWAPPED, Value());
    enemy->extra.set("trigger_deselect", Value());
    if (enemy->render) {
        if (const Table* hidden = self.extra.get(k_hidden).if_table()) {
            // Bounded by both lists, in case the number of sprites changed in the meantime.
            for (std::size_t i = 0; i < enemy->render->sprites.size() && i < hidden->array().size(); ++i) {
                enemy->render->sprites[i]->hidden = hidden->array()[i].truthy();
            }
        }
    }
    if (enemy->ui) enemy->ui->can_click = self.extra.get(k_clickable).truthy();
    if (enemy->main_script) enemy->main_script->runs = 1;
    enemy->pos = Ref<Pos>::make(Pos{pos_of(*sheep).x, pos_of(*sheep).y, {}});
    // The ninja's record is separate, so its place on the path has to be copied over. The node is
    // kept at 1 or above.
    if (ninja && sheep->nav_path && enemy->nav_path) {
        enemy->nav_path->pi = sheep->nav_path->pi;
        enemy->nav_path->spi = sheep->nav_path->spi;
        enemy->nav_path->ni = std::max(1.0, sheep->nav_path->ni);
    }
    // The shared path record holds the sheep's node; snap to the nearest
    // node around it so the enemy walks on from where the sheep stood.
    if (const PathDb* paths = store.services.path_db; paths && enemy->nav_path) {
        const PathAddress a = path_address(*enemy->nav_path);
        double best = -1;
        // Looks up to 20 nodes either way on the same subpath, starting no lower than 1: from node
        // 8 it tries 1 to 28. The address was copied beforehand, so changing the node inside the
        // loop does not shift the bounds. If no node has a position, the old one stays.
        for (int ni = std::max(1, a.ni - 20); ni <= a.ni + 20; ++ni) {
            const std::optional<Vec2> p = paths->node_pos({a.pi, a.spi, ni});
            if (!p) continue;
            const double d = distance_sq(*p, pos_of(*enemy));
            if (best < 0 || d < best) {
                best = d;
                enemy->nav_path->ni = ni;
            }
        }
    }
    // The enemy returns with the sheep's share of health: 15 of 37 on an enemy with 75 gives about
    // 30.4.
    const double ratio = sheep->health && sheep->health->hp_max > 0 ? hp_of(*sheep) / sheep->health->hp_max : 1;
    enemy->health->hp = sheepmorph_restored_hp(enemy->health->hp_max, ratio, 1);
    stun_dec(enemy, true);
    queue_insert(store, enemy);
    sheep->extra.set("trigger_deselect", true);
    remove_modifiers(store, sheep);
    // Only a ninja can be a soldier here; it lets go of the enemy it was fighting before it
    // leaves.
    if (sheep->soldier) unblock_target(store, *sheep);
    // A sheep that has already left or is on its way out is not queued a second time.
    if (find_entity(store, sheep->id) && !sheep->pending_removal) queue_remove(store, sheep);
    (void)insert_fx(store, self, "transform_fx", base_pos(*enemy), enemy.get());
    if (const std::string* s = self.extra.get("sound_transform_out").if_string()) queue_sound(store, Name(*s));
}

bool curse_remove(const EntityPtr& self, Store& store, MainScript&) {
    EntityPtr enemy;
    EntityPtr sheep;
    bool ninja = false;
    {
        // The entry is taken out under the lock and the rest runs after it is released. A curse
        // that never got an entry, such as one refused early, ends here.
        const std::lock_guard<std::mutex> lock(g_held_mutex);
        const auto it = g_held.find(self.get());
        if (it == g_held.end()) return true;
        enemy = it->second.enemy;
        sheep = it->second.sheep;
        ninja = it->second.ninja;
        g_held.erase(it);
    }
    if (!enemy) return true;
    const bool sheep_alive = sheep && !is_dead(*sheep);
    // A living sheep not yet seen in the world is still waiting in the queue, so its enemy comes
    // back. One that was seen and is gone has left, and its enemy is given up like that of a dead
    // sheep.
    if (sheep_alive && (in_world(store, *sheep) || !sheep->extra.get(k_seen).truthy())) {
        restore(store, *self, enemy, sheep, ninja);
    } else {
        release_count_group(store, enemy);
    }
    return true;
}

// ---- sheep ----

// Turns the dead sheep into a super sheep flying at an enemy up the path.
Task<> launch(Store& store, EntityPtr self) {
    if (self->ui) self->ui->can_click = false;
    if (const std::string* sound = power_text(*self, "sound_launch")) {
        queue_sound(store, Name(*sound), self->extra.get("sound_launch_args"));
    }
    if (const std::string* anim = power_text(*self, "launch_animation"); anim && self->render && !self->render->sprites.empty()) {
        Task<> play = y_animation_play(store, self, Name(*anim), !self->render->sprites[0]->flip_x, store.tick_ts, 1, 1);
        co_await std::move(play);
    }
    // The animation is over and the bullet takes the sheep's place, so the body must not show
    // beside it.
    sprites_hide(self);
    // sheep_update launches only sheep with a launch_t, so the text is there. The bullet receives
    // the path position, the start height and the curse's name.
    if (EntityPtr bullet = store.services.db->create_entity(*power_text(*self, "launch_t")); bullet && bullet->pos) {
        bullet->pos->x = pos_of(*self).x;
        bullet->pos->y = pos_of(*self).y;
        if (self->nav_path) {
            bullet->extra.set("_path_pi", self->nav_path->pi);
            bullet->extra.set("_path_ni", self->nav_path->ni);
        }
        bullet->extra.set("_start_h", self->extra.get("launch_height").number_or(0));
        bullet->extra.set("_contagion_mod_t", self->extra.get(k_contagion));
        queue_insert(store, bullet);
    }
    self->health->delete_now = true;
}

// Lives in the frame of sheep_update, one per sheep. The time in last is that of the spawn or the
// latest drop, and wait is the pause drawn for the next one.
struct BombTiming {
    int dropped = 0;
    double last = 0;
    double wait = 0;
};

void reset_bomb_timing(Store& store, const Entity& self, BombTiming& t) {
    t.last = store.tick_ts;
    // The pause is drawn anew each time: a cooldown of 2 with a random delay of 1 gives between 2
    // and 3 seconds.
    t.wait = self.extra.get("bomb_cooldown").number_or(0) + frandom(store, 0, self.extra.get("bomb_random_delay").number_or(0));
}

// Also asked from inside the walk, so it only reads the timing. Without bomb_t or with no bomb_max
// it is false.
bool bomb_due(const Store& store, const Entity& self, const BombTiming& t) {
    return power_text(self, "bomb_t") && t.dropped < self.extra.get("bomb_max").number_or(0) &&
           time_reached(store.tick_ts - t.last, t.wait);
}

void drop_bomb(Store& store, const Entity& self) {
    // Relies on bomb_due having found bomb_t.
    EntityPtr bomb = store.services.db->create_entity(*power_text(self, "bomb_t"));
    if (!bomb || !bomb->pos) return;
    bomb->pos->x = pos_of(self).x;
    bomb->pos->y = pos_of(self).y;
    if (self.nav_path) {
        bomb->extra.set("_path_pi", self.nav_path->pi);
        bomb->extra.set("_path_spi", self.nav_path->spi);
        bomb->extra.set("_path_ni", self.nav_path->ni);
    }
    bomb->extra.set("_start_h", self.unit ? self.unit->hit_offset.y : 0);
    queue_insert(store, bomb);
}

Task<> sheep_update(EntityPtr self, Store& store, Ref<MainScript>) {
    BombTiming timing;
    reset_bomb_timing(store, *self, timing);
    for (;;) {
        // Comes before the common death check, which would otherwise play an ordinary death and
        // end the script without a launch.
        if (is_dead(*self) && power_text(*self, "launch_t")) {
            Task<> flight = launch(store, self);
            co_await std::move(flight);
            co_return;
        }
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        if (bomb_due(store, *self, timing)) {
            // Counted and timed before the drop, so the condition is false again when the walk
            // asks next.
            ++timing.dropped;
            reset_bomb_timing(store, *self, timing);
            drop_bomb(store, *self);
        }
        if (self->ui && self->ui->clicked) {
            // The click has to be used up here, or it would break off every following walk at
            // once.
            self->ui->clicked = false;
            if (self->tween) {
                self->tween->ts = store.tick_ts;
                self->tween->disabled = false;
            }
        }
        // Breaks the walk off for a click or a due bomb, and the next turn of the loop deals with
        // it. The timing is captured by reference so that the walk sees the current values; it
        // outlives the walk because this coroutine awaits it.
        EnemyBreakFn interrupted = [&timing](Store& s, const EntityPtr& e) {
            return (e->ui && e->ui->clicked) || bomb_due(s, *e, timing);
        };
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, true, std::move(interrupted));
        (void)co_await std::move(walking);
        co_await next_tick();
    }
}

// ---- ninja ----

Task<> ninja_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (const std::string* orf = power_text(*self, "innate_orf_mod")) {
        if (EntityPtr m = store.services.db->create_entity(*orf); m && m->modifier && m->dps) {
            m->modifier->target_id = self->id;
            m->modifier->source_id = self->id;
            const double per_second = m->extra.get("hp_percent_per_second").number_or(0);
            // A share of the full health that curse_insert has set, rounded up and at least 1: 37
            // hp at 0.05 per second give 1.85, so 2.
            const double damage = std::max(1.0, std::ceil(self->health->hp_max * per_second));
            m->dps->damage_min = damage;
            m->dps->damage_max = damage;
            queue_insert(store, m);
        }
    }
    power_loop(store, self, "idle");
    {
        // Death cuts the wait short, so the loop below can deal with it right away.
        Task<bool> wait = y_wait(store, self->extra.get("spawn_wait").number_or(0), [self] { return is_dead(*self); });
        (void)co_await std::move(wait);
    }
    // Kept across turns, so a walk broken off by a fight or a stun goes on from the same point.
    Vec2 target = pos_of(*self);
    bool at_end = false;
    for (;;) {
        if (is_dead(*self)) {
            remove_modifiers(store, self);
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            queue_remove(store, self);
            co_return;
        }
        // After the end of the path it only idles until the curse removes it. The death check
        // stands above this, so it can still die while waiting.
        if (is_stunned(*self) || at_end) {
            power_loop(store, self, "idle");
            co_await next_tick();
            continue;
        }
        if (self->melee) {
            StepResult step;
            if (auto fight = start_soldier_melee_attacks(store, self, step)) step = co_await std::move(*fight);
            // Fighting goes before walking: the ninja moves on only when the melee step found no
            // target and is not busy.
            if (step.busy || step.status != A_NO_TARGET) {
                co_await next_tick();
                continue;
            }
        }
        Task<bool> walking = y_knight_patrol_walk(store, self, &target);
        const bool more = co_await std::move(walking);
        if (!more) {
            // The curse ends on it: the enemy comes back where it stands.
            self->extra.set(k_path_end, true);
            at_end = true;
        }
    }
}

// ---- following effect ----

Task<> follow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Never ends by itself. If the followed entity is not found, the effect stays where it last
    // was.
    for (;;) {
        const Value id = self->extra.get("_follow_id");
        if (const EntityPtr e = id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : EntityPtr()) {
            const Vec2 at = base_pos(*e);
            self->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        }
        co_await next_tick();
    }
}

bool can_select(const EntityPtr&, double x, double y, Store& store) {
    return power_ground_check_walkable_or_not(store, x, y);
}

}  // namespace

std::vector<EntityPtr> sheepmorph_find_targets(const Store& store, const Entity& mod, Vec2 at, double radius) {
    // The curse may be a template or a live modifier; either way its flags and bans decide who can
    // be hit.
    const std::uint32_t flags = mod.modifier ? mod.modifier->vis_flags : 0;
    const std::uint32_t bans = mod.modifier ? mod.modifier->vis_bans : 0;
    return find_enemies_in_range(store, store.entities, at, 0, radius, flags, bans, [](const EntityPtr& e, Vec2) {
        // Callers rely on this filter: the launcher sorts by health without a check. Swapped
        // enemies are left out, so a cast does not waste one of its places on them.
        return e->motion && e->health && !e->health->ignore_damage && !e->extra.get(SHEEPMORPH_SWAPPED).truthy();
    });
}

double sheepmorph_restored_hp(double hp_max, double sheep_hp, double sheep_hp_max) {
    const double ratio = sheep_hp_max > 0 ? sheep_hp / sheep_hp_max : 1;
    // Keeps a returning enemy alive with at least 1 hp and never above its maximum: 200 at 30 of
    // 100 gives 60. The lower bound shrinks with a maximum below 1, since std::clamp needs its
    // bounds in order.
    return std::clamp(hp_max * ratio, std::min(1.0, hp_max), hp_max);
}

void register_sheepmorph(EntityDb& db) {
    // Only the curse has a remove handler, as it alone holds an enemy that must be brought back or
    // given up.
    db.scripts().add({
        {"power_sheepmorph_control",
         {.insert = &launcher_insert, .update = &launcher_update, .can_select_point = &can_select}},
        {"mod_power_sheepmorph", {.insert = &curse_insert, .update = &curse_update, .remove = &curse_remove}},
        {"enemy_power_sheepmorph_sheep", {.update = &sheep_update}},
        {"soldier_power_sheepmorph_ninja", {.insert = &power_soldier_insert, .update = &ninja_update}},
        {"fx_power_sheepmorph_spawn_in", {.update = &follow_update}},
    });
}

}  // namespace zq::game

#include "game/powers/sheepmorph.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/world/paths.hpp"
#include "game/script/game_utils.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"

namespace zq::game {

namespace {

// The cursed enemy is out of the world while the curse lasts: only the
// curse holds it, here, by curse until its removal.
std::mutex g_held_mutex;
struct Held {
    EntityPtr enemy;
    EntityPtr sheep;
};
std::map<const Entity*, Held> g_held;

constexpr const char* k_hidden = "_hidden";
constexpr const char* k_clickable = "_clickable";
constexpr const char* k_seen = "_sheepmorph_inserted";
constexpr const char* k_contagion = "_sheepmorph_contagion_mod_t";

double hp_of(const Entity& e) {
    return e.health ? e.health->hp.value_or(e.health->hp_max) : 0;
}

// A cursed enemy's speed with every fast and slow modifier taken out.
double base_speed(const Store& store, const EntityPtr& e) {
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

EntityPtr insert_fx(Store& store, const Entity& owner, std::string_view key, Vec2 at, const Entity* follow) {
    EntityPtr fx = power_spawn_named(store, owner, key, at);
    if (fx && follow) fx->extra.set("_follow_id", static_cast<double>(follow->id));
    return fx;
}

EntityPtr insert_mod(Store& store, std::string_view mod_t, const Entity& target, EntityId source) {
    EntityPtr m = store.services.db->create_entity(mod_t);
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target.id;
    m->modifier->source_id = source;
    queue_insert(store, m);
    return m;
}

bool in_world(const Store& store, const Entity& e) {
    const EntityPtr found = find_entity(store, e.id);
    return found.get() == &e && !e.pending_removal;
}

// Gives up for good on an enemy that will not come back.
void release_count_group(Store& store, const EntityPtr& enemy) {
    if (enemy->count_group && enemy->count_group->in_limbo) count_group_abandon(store, enemy);
}

// ---- launcher ----

bool launcher_insert(const EntityPtr&, Store&, MainScript&) {
    return true;
}

Task<> launcher_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 at = pos_of(*self);
    if (const std::string* mod_t = power_text(*self, "mod_t")) {
        if (const EntityPtr mod = store.services.db->find_template(*mod_t)) {
            std::vector<EntityPtr> targets =
                sheepmorph_find_targets(store, *mod, at, self->extra.get("radius").number_or(0));
            std::stable_sort(targets.begin(), targets.end(),
                             [](const EntityPtr& a, const EntityPtr& b) { return a->health->hp_max > b->health->hp_max; });
            const auto n = std::min(targets.size(), static_cast<std::size_t>(self->extra.get("max_targets").number_or(0)));
            for (std::size_t i = 0; i < n; ++i) (void)insert_mod(store, *mod_t, *targets[i], self->id);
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
    if (!target || is_dead(*target) || target->extra.get(SHEEPMORPH_SWAPPED).truthy() || !target->nav_path ||
        !target->motion) {
        return false;
    }
    const double speed = base_speed(store, target);
    if (target->render) {
        const TablePtr hidden = Table::make();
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
    if (target->main_script) {
        target->main_script->co.reset();
        target->main_script->runs = 0;
    }
    if (target->count_group) target->count_group->in_limbo = true;
    target->extra.set("trigger_deselect", true);
    target->extra.set(SHEEPMORPH_SWAPPED, true);
    if (target->vis && (target->vis->flags & F_MINIBOSS) && m.duration) {
        *m.duration *= self->extra.get("miniboss_duration_factor").number_or(1);
    }

    const bool flying = target->vis && (target->vis->flags & F_FLYING);
    const std::string* sheep_t = power_text(*self, flying ? "sheep_flying_t" : "sheep_t");
    EntityPtr sheep = sheep_t ? store.services.db->create_entity(*sheep_t) : EntityPtr();
    if (!sheep || !sheep->health || !sheep->pos) {
        game_log(store).error("sheepmorph: no sheep template for %s", target->template_name);
        return false;
    }
    sheep->nav_path = target->nav_path;
    if (sheep->enemy && target->enemy) {
        sheep->enemy->gold = target->enemy->gold;
        sheep->enemy->lives_cost = target->enemy->lives_cost;
    }
    if (sheep->motion) sheep->motion->max_speed = speed * self->extra.get("speed_factor").number_or(1);
    const double factor = self->extra.get("hp_factor").number_or(1);
    sheep->pos->x = pos_of(*target).x;
    sheep->pos->y = pos_of(*target).y;
    sheep->health->hp_max = std::max(1.0, std::floor(target->health->hp_max * factor));
    sheep->health->hp = std::max(1.0, std::floor(hp_of(*target) * factor));
    if (self->extra.get("contagion").truthy()) sheep->extra.set(k_contagion, self->template_name.view());
    queue_insert(store, sheep);
    {
        const std::lock_guard<std::mutex> lock(g_held_mutex);
        g_held[self.get()] = Held{target, sheep};
    }
    (void)insert_fx(store, *self, "transform_fx", base_pos(*target), sheep.get());
    if (const std::string* sound = power_text(*self, "sound_transform")) queue_sound(store, Name(*sound));
    return true;
}

EntityPtr curse_sheep(const Entity& self) {
    const std::lock_guard<std::mutex> lock(g_held_mutex);
    const auto it = g_held.find(&self);
    return it == g_held.end() ? EntityPtr() : it->second.sheep;
}

Task<> spread_curse(Store& store, const Entity& mod, Vec2 at, EntityId source) {
    if (store_random(store).real() >= mod.extra.get("contagion_chance").number_or(0)) co_return;
    (void)power_spawn_named(store, mod, "death_fx", at);
    co_await power_wait(store, mod.extra.get("contagion_delay").number_or(0));
    std::vector<EntityPtr> targets = sheepmorph_find_targets(store, mod, at, mod.extra.get("contagion_radius").number_or(0));
    std::stable_sort(targets.begin(), targets.end(), [&](const EntityPtr& a, const EntityPtr& b) {
        return distance_sq(pos_of(*a), at) < distance_sq(pos_of(*b), at);
    });
    const auto n = std::min(targets.size(), static_cast<std::size_t>(mod.extra.get("contagion_max_targets").number_or(0)));
    for (std::size_t i = 0; i < n; ++i) (void)insert_mod(store, mod.template_name.view(), *targets[i], source);
}

Task<> curse_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    const double duration = self->modifier->duration.value_or(0);
    for (;;) {
        const EntityPtr sheep = curse_sheep(*self);
        if (!sheep) break;
        self->pos = Ref<Pos>::make(Pos{pos_of(*sheep).x, pos_of(*sheep).y, {}});
        if (is_dead(*sheep)) {
            if (self->extra.get("contagion").truthy()) {
                Task<> spread = spread_curse(store, *self, pos_of(*sheep), self->id);
                co_await std::move(spread);
            }
            break;
        }
        const bool here = in_world(store, *sheep);
        if ((!here && sheep->extra.get(k_seen).truthy()) || store.tick_ts - start > duration) break;
        // Seen only once it is really in: a sheep still waiting in the queue
        // has not left.
        if (here) sheep->extra.set(k_seen, true);
        co_await next_tick();
    }
    queue_remove(store, self);
}

void restore(Store& store, const Entity& self, const EntityPtr& enemy, const EntityPtr& sheep) {
    enemy->extra.set(SHEEPMORPH_SWAPPED, Value());
    enemy->extra.set("trigger_deselect", Value());
    if (enemy->render) {
        if (const Table* hidden = self.extra.get(k_hidden).if_table()) {
            for (std::size_t i = 0; i < enemy->render->sprites.size() && i < hidden->array().size(); ++i) {
                enemy->render->sprites[i]->hidden = hidden->array()[i].truthy();
            }
        }
    }
    if (enemy->ui) enemy->ui->can_click = self.extra.get(k_clickable).truthy();
    if (enemy->main_script) enemy->main_script->runs = 1;
    enemy->pos = Ref<Pos>::make(Pos{pos_of(*sheep).x, pos_of(*sheep).y, {}});
    // The shared path record holds the sheep's node; snap to the nearest
    // node around it so the enemy walks on from where the sheep stood.
    if (const PathDb* paths = store.services.path_db; paths && enemy->nav_path) {
        const PathAddress a = path_address(*enemy->nav_path);
        double best = -1;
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
    const double ratio = sheep->health && sheep->health->hp_max > 0 ? hp_of(*sheep) / sheep->health->hp_max : 1;
    enemy->health->hp = sheepmorph_restored_hp(enemy->health->hp_max, ratio, 1);
    stun_dec(enemy, true);
    queue_insert(store, enemy);
    sheep->extra.set("trigger_deselect", true);
    remove_modifiers(store, sheep);
    if (find_entity(store, sheep->id) && !sheep->pending_removal) queue_remove(store, sheep);
    (void)insert_fx(store, self, "transform_fx", base_pos(*enemy), enemy.get());
    if (const std::string* s = self.extra.get("sound_transform_out").if_string()) queue_sound(store, Name(*s));
}

bool curse_remove(const EntityPtr& self, Store& store, MainScript&) {
    EntityPtr enemy;
    EntityPtr sheep;
    {
        const std::lock_guard<std::mutex> lock(g_held_mutex);
        const auto it = g_held.find(self.get());
        if (it == g_held.end()) return true;
        enemy = it->second.enemy;
        sheep = it->second.sheep;
        g_held.erase(it);
    }
    if (!enemy) return true;
    const bool sheep_alive = sheep && !is_dead(*sheep);
    if (sheep_alive && (in_world(store, *sheep) || !sheep->extra.get(k_seen).truthy())) {
        restore(store, *self, enemy, sheep);
    } else {
        release_count_group(store, enemy);
    }
    return true;
}

// ---- sheep ----

Task<> sheep_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        if (self->ui && self->ui->clicked) {
            self->ui->clicked = false;
            if (self->tween) {
                self->tween->ts = store.tick_ts;
                self->tween->disabled = false;
            }
        }
        EnemyBreakFn tapped = [](Store&, const EntityPtr& e) { return e->ui && e->ui->clicked; };
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, true, std::move(tapped));
        (void)co_await std::move(walking);
        co_await next_tick();
    }
}

// ---- following effect ----

Task<> follow_update(EntityPtr self, Store& store, Ref<MainScript>) {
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
    const std::uint32_t flags = mod.modifier ? mod.modifier->vis_flags : 0;
    const std::uint32_t bans = mod.modifier ? mod.modifier->vis_bans : 0;
    return find_enemies_in_range(store, store.entities, at, 0, radius, flags, bans, [](const EntityPtr& e, Vec2) {
        return e->motion && e->health && !e->health->ignore_damage && !e->extra.get(SHEEPMORPH_SWAPPED).truthy();
    });
}

double sheepmorph_restored_hp(double hp_max, double sheep_hp, double sheep_hp_max) {
    const double ratio = sheep_hp_max > 0 ? sheep_hp / sheep_hp_max : 1;
    return std::clamp(hp_max * ratio, std::min(1.0, hp_max), hp_max);
}

void register_sheepmorph(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& launcher = s["power_sheepmorph_control"];
    launcher.insert = &launcher_insert;
    launcher.update = &launcher_update;
    launcher.can_select_point = &can_select;
    BehaviourRecord& curse = s["mod_power_sheepmorph"];
    curse.insert = &curse_insert;
    curse.update = &curse_update;
    curse.remove = &curse_remove;
    s["enemy_power_sheepmorph_sheep"].update = &sheep_update;
    s["fx_power_sheepmorph_spawn_in"].update = &follow_update;
}

}  // namespace zq::game

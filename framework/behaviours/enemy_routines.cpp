#include "framework/behaviours/enemy_routines.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/enemy_attacks.hpp"
#include "framework/script/enemy_death.hpp"
#include "framework/script/enemy_terrain.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

bool raises(const Entity& e) {
    return e.render && !e.render->sprites.empty() && e.render->sprites.front()->name == Name("raise");
}

// Attacks are tried rare first, then slow first; their clocks start now, so
// none is ready before its cooldown has passed after insertion.
void time_attacks(std::vector<Ref<Attack>>& attacks, std::vector<std::int64_t>& order, double now) {
    if (attacks.empty()) return;
    order.clear();
    for (std::size_t i : attack_order(attacks)) order.push_back(static_cast<std::int64_t>(i));
    for (Ref<Attack>& a : attacks) a->ts = now;
}

void start_auras(const EntityPtr& self, Store& store) {
    if (!self->auras) return;
    for (Ref<AuraEntry>& entry : self->auras->list) {
        entry->ts = store.tick_ts;
        if (entry->cooldown.value_or(1) != 0 || !store.services.db) continue;
        EntityPtr aura = store.services.db->create_entity(entry->name.view());
        if (!aura) continue;  // the registry has logged the unknown template
        if (aura->pos) {
            aura->pos->x = self->pos->x;
            aura->pos->y = self->pos->y;
        }
        if (aura->aura) {
            aura->aura->level = self->unit ? self->unit->level : 0;
            aura->aura->source_id = self->id;
            aura->aura->ts = store.tick_ts;
        }
        queue_insert(store, aura);
    }
}

// The raise animation group played once toward `point`, waited for.
Task<> y_raise(Store& store, EntityPtr self, Vec2 point) {
    const std::optional<AngleAnimation> facing = animation_name_facing_point(self, Name("raise"), point);
    const Name name = facing ? facing->name : Name("raise");
    const std::optional<bool> flip = facing ? std::optional<bool>(facing->flip) : std::nullopt;
    co_await y_animation_play(store, self, name, flip, store.tick_ts, 1);
}

// Melee is tried only by enemies that have it; ranged never breaks here
// (an empty ranged test would fall back on the melee one).
bool lacks_melee(Store&, const EntityPtr& e) {
    return !e->melee;
}
bool never(Store&, const EntityPtr&) {
    return false;
}

// The rest of a pass once death and stun are ruled out: walk, then fight; a
// completed pass yields once, one cut short starts the next pass at once.
Task<> y_walk_and_fight(Store& store, EntityPtr self, bool ignore_soldiers) {
    Task<bool> pass = y_enemy_mixed_walk_melee_ranged(store, self, ignore_soldiers, {}, &lacks_melee, &never);
    const bool completed = co_await std::move(pass);
    if (completed) co_await next_tick();
}

Task<> enemy_mixed_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    if (raises(*self)) {
        if (self->sound_events) {
            const Value& raise = self->sound_events->extra.get("raise");
            queue_sounds(store, raise, self->sound_events->extra.get("raise_args"));
        }
        if (self->health_bar) self->health_bar->hidden = true;
        co_await y_raise(store, self, self->motion->dest);
        if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
    }
    for (;;) {
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        co_await y_walk_and_fight(store, self, false);
    }
}

// Idle looping with the flip the enemy has: water and cliff forms do not turn.
Task<> y_idle_tick(Store& store, EntityPtr self) {
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
    co_await next_tick();
}

/// The form's terrain step of one tick; true while the enemy is on the form's terrain.
using TerrainStep = std::function<bool(Store& store, const EntityPtr& self)>;
/// Told whether each pass is on the form's terrain, and false at death.
using FormHook = std::function<void(bool on_form)>;

// The life of a water or cliff form: each tick the terrain step, then death,
// a stun spent idle, or one pass that ignores blockers on the form's terrain.
Task<> y_form_life(Store& store, EntityPtr self, TerrainStep terrain_step, FormHook on_form) {
    for (;;) {
        const bool on_terrain = terrain_step(store, self);
        if (is_dead(*self)) {
            co_await y_enemy_death(store, self);
            on_form(false);
            co_return;
        }
        if (is_stunned(*self)) {
            co_await y_idle_tick(store, self);
            continue;
        }
        on_form(on_terrain);
        co_await y_walk_and_fight(store, self, on_terrain);
    }
}

Task<> enemy_mixed_water_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    EntityPtr trail = store.services.db ? store.services.db->create_entity("ps_water_trail") : EntityPtr();
    if (trail) {
        if (trail->pos) {
            trail->pos->x = self->pos->x;
            trail->pos->y = self->pos->y;
        }
        if (trail->particle_system) {
            trail->particle_system->track_id = self->id;
            trail->particle_system->emit = false;
        }
        queue_insert(store, trail);
    }
    FormHook on_form = [trail](bool on) {
        if (trail && trail->particle_system) trail->particle_system->emit = on;
    };
    TerrainStep on_water = [](Store& st, const EntityPtr& e) {
        return e->water && enemy_water_change(st, e) == TERRAIN_WATER;
    };
    Task<> life = y_form_life(store, self, std::move(on_water), std::move(on_form));
    co_await std::move(life);
}

Task<> enemy_mixed_cliff_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    TerrainStep on_cliff = [](Store& st, const EntityPtr& e) {
        return e->cliff && enemy_cliff_change(st, e) == TERRAIN_CLIFF;
    };
    FormHook on_form = [](bool) {};
    Task<> life = y_form_life(store, self, std::move(on_cliff), std::move(on_form));
    co_await std::move(life);
}

Task<> enemy_passive_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    if (raises(*self)) {
        std::optional<Vec2> point = self->motion->forced_waypoint;
        if (!point && store.services.path_db)
            point = store.services.path_db->next_entity_node(*self, store.tick_length).node;
        co_await y_raise(store, self, point.value_or(pos_of(*self)));
    }
    for (;;) {
        if (self->cliff) enemy_cliff_change(store, self);
        Task<EnemyHold> checks = y_enemy_death_or_stun(store, self);
        const EnemyHold hold = co_await std::move(checks);
        if (hold == EnemyHold::dead) co_return;
        if (hold == EnemyHold::stunned) continue;
        Task<EnemyWalkResult> walking = y_enemy_walk_until_blocked(store, self, false);
        const EnemyWalkResult walked = co_await std::move(walking);
        if (walked.blocker || walked.ranged_target) co_await next_tick();
    }
}

bool enemy_basic_remove(const EntityPtr&, Store&, MainScript&) {
    return true;
}

// The damage shown: the first melee attack with damage (times the unit's
// damage factor), else the first ranged attack whose bullet has both bounds.
ShownDamage shown_damage(const Entity& e, const EntityDb* db) {
    ShownDamage out;
    if (e.melee && !e.melee->attacks.empty()) {
        for (const Ref<Attack>& a : e.melee->attacks) {
            if (!a || !a->damage_min) continue;
            const double factor = e.unit ? e.unit->damage_factor : 1;
            out.min = *a->damage_min * factor;
            if (a->damage_max) out.max = *a->damage_max * factor;
            out.type = a->damage_type;
            break;
        }
        return out;
    }
    if (!e.ranged || !db) return out;
    for (const Ref<Attack>& a : e.ranged->attacks) {
        if (!a || !a->bullet) continue;
        const EntityPtr bullet = db->find_template(a->bullet->view());
        if (!bullet || !bullet->bullet) continue;
        const Bullet& b = *bullet->bullet;
        if (b.damage_min.is_nil() || b.damage_max.is_nil()) continue;
        // What a hit draws between: a list by level gives the bullet's level's entry.
        const DamageBounds bounds = bullet_damage_bounds(b);
        out.min = bounds.min;
        out.max = bounds.max;
        out.type = b.damage_type;
        break;
    }
    return out;
}

}  // namespace

bool enemy_basic_insert(const EntityPtr& self, Store& store, MainScript& script) {
    static_cast<void>(script);
    // A template without a position is placed like one at (0, 0).
    if (!self->pos) self->pos = Ref<Pos>::make();
    NextNode next;
    if (store.services.path_db) next = store.services.path_db->next_entity_node(*self, store.tick_length);
    if (!next.node) {
        behaviour_log(store).debug("(%s) %s has no valid next node", static_cast<double>(self->id),
                                   std::string(self->template_name.view()));
        return false;
    }
    if (self->pos->x == 0 && self->pos->y == 0) {
        place_on_path(*self, {.at = std::nullopt, .pos = std::nullopt, .to_node = true}, store.services.path_db);
    }
    set_destination(self, *next.node);
    set_heading(self, *next.node);
    if (self->render) {
        for (Ref<Sprite>& s : self->render->sprites) s->ts = store.tick_ts;
    }
    if (self->melee) time_attacks(self->melee->attacks, self->melee->order, store.tick_ts);
    if (self->ranged) time_attacks(self->ranged->attacks, self->ranged->order, store.tick_ts);
    start_auras(self, store);
    if (self->enemy) self->enemy->gold_bag = std::ceil(self->enemy->gold * 0.3);
    if (self->water) {
        if (const Table* data = self->extra.get("spawn_data").if_table()) {
            if (const double* pi = data->get("water_ignore_pi").if_number()) self->water->ignore_pi = *pi;
        }
    }
    return true;
}

TablePtr enemy_info_record(const Entity& self, const ShownDamage& d) {
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_ENEMY);
    if (const Health* h = self.health.get()) {
        info->set("hp", h->hp.value_or(h->hp_max));
        info->set("hp_max", h->hp_max);
        info->set("armor", (h->immune_to & DAMAGE_PHYSICAL) ? 1.0 : h->armor);
        info->set("magic_armor", (h->immune_to & DAMAGE_MAGICAL) ? 1.0 : h->magic_armor);
        info->set("immune", h->immune_to == DAMAGE_ALL_TYPES);
    }
    if (d.min && d.max) {
        info->set("damage_min", std::ceil(*d.min));
        info->set("damage_max", std::ceil(*d.max));
        if (d.type) info->set("damage_type", static_cast<double>(*d.type));
    }
    if (self.info && self.info->damage_icon) info->set("damage_icon", *self.info->damage_icon);
    if (self.enemy) info->set("lives", self.enemy->lives_cost);
    return info;
}

TablePtr enemy_basic_get_info(const EntityPtr& self, const Store& store) {
    return enemy_info_record(*self, shown_damage(*self, store.services.db));
}

void register_enemy_routine_behaviours(EntityDb& db) {
    BehaviourTable& scripts = db.scripts();
    BehaviourRecord& basic = scripts["enemy_basic"];
    basic.insert = &enemy_basic_insert;
    basic.remove = &enemy_basic_remove;
    basic.get_info = &enemy_basic_get_info;
    scripts["enemy_mixed"].update = &enemy_mixed_update;
    scripts["enemy_mixed_water"].update = &enemy_mixed_water_update;
    scripts["enemy_mixed_cliff"].update = &enemy_mixed_cliff_update;
    scripts["enemy_passive"].update = &enemy_passive_update;
}

}  // namespace zq

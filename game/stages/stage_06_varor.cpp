#include "game/stages/stage_06_varor.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_06_books.hpp"

namespace zq::game {
namespace {

constexpr const char* k_spells[] = {"books", "disintegrate", "brooms"};

double hp_of(const Entity& e) {
    return e.health ? e.health->hp.value_or(e.health->hp_max) : 0;
}

bool tapped(Entity& e) {
    return e.ui && e.ui->clicked;
}

void clear_tap(Entity& e) {
    if (e.ui) e.ui->clicked = false;
}

std::vector<EntityPtr> in_reach(const Store& store, Vec2 from, const Value& spell) {
    return find_enemies_in_range(store, store.entities, from, num(rec(spell, "min_range")), num(rec(spell, "max_range")),
                                 static_cast<std::uint32_t>(num(rec(spell, "vis_flags"), F_RANGED)),
                                 static_cast<std::uint32_t>(num(rec(spell, "vis_bans"))));
}

void hit(Store& store, const EntityPtr& target, EntityId source, double low, double high, std::uint32_t type) {
    Attack attack;
    attack.damage_min = low;
    attack.damage_max = high;
    attack.damage_type = type;
    if (EntityPtr d = create_attack_damage(store, attack, target->id, source)) queue_damage(store, d);
}

bool alive(const Store& store, const EntityPtr& e) {
    return e && store.entities.count(e->id) && e->health && !e->health->dead;
}

// One volley: `count` missiles, each at a random enemy still alive among
// those in reach when the volley began.
Task<> y_missile_volley(Store& store, EntityPtr self, Vec2 from) {
    const Value& mm = free_field(*self, "magic_missiles");
    std::vector<EntityPtr> candidates = in_reach(store, from, mm);
    if (candidates.empty()) co_return;
    const int count = static_cast<int>(num(rec(mm, "count"), 1));
    for (int shot = 0; shot < count; ++shot) {
        co_await y_wait(store, num(rec(mm, "shoot_time"), 0.2));
        std::erase_if(candidates, [&](const EntityPtr& e) { return !alive(store, e); });
        if (candidates.empty()) break;
        const auto pick = static_cast<std::size_t>(game_random(store).integer(0, static_cast<std::int64_t>(candidates.size()) - 1));
        hit(store, candidates[pick], self->id, num(rec(mm, "damage_min")), num(rec(mm, "damage_max")),
            static_cast<std::uint32_t>(num(rec(mm, "damage_type"), DAMAGE_MAGICAL)));
    }
}

void disintegrate(Store& store, const EntityPtr& self, Vec2 from) {
    const Value& spell = free_field(*self, "disintegrate");
    const EntityPtr target = stage_06_disintegrate_target(store, in_reach(store, from, spell), num(rec(spell, "min_hp")),
                                                          num(rec(spell, "max_hp"), std::numeric_limits<double>::max()));
    if (!target) return;
    queue_sound(store, name_of(rec(spell, "sound_cast")));
    hit(store, target, self->id, 1e99, 1e99, DAMAGE_EAT);
    if (const std::optional<Name> fx = name_of(rec(spell, "vanish_fx_t"))) {
        if (EntityPtr e = make_at(store, fx->view(), where(*target))) queue_insert(store, e);
    }
}

// The foremost enemy in reach at least `min_nodes` from the goal, else the
// foremost one.
EntityPtr broom_target(const Store& store, const std::vector<EntityPtr>& candidates, double min_nodes) {
    EntityPtr best, best_far;
    int fewest = std::numeric_limits<int>::max(), fewest_far = fewest;
    for (const EntityPtr& e : candidates) {
        const int left = nodes_left(store, *e).value_or(std::numeric_limits<int>::max());
        if (left < fewest) best = e, fewest = left;
        if (left >= min_nodes && left < fewest_far) best_far = e, fewest_far = left;
    }
    return best_far ? best_far : best;
}

// The ray from the wizard to the target; the rays of the cast record whom
// they hit in the controller's `chain_targets`.
void cast_brooms(Store& store, const EntityPtr& self, Vec2 from) {
    TablePtr hit_ids = Table::make();
    self->extra.set("chain_targets", Value(hit_ids));
    const Value& spell = free_field(*self, "brooms");
    const EntityPtr target = broom_target(store, in_reach(store, from, spell), num(rec(spell, "min_nodes")));
    const std::optional<Name> ray_t = name_of(rec(spell, "ray_t"));
    if (!ray_t) return;
    const Vec2 off = point_of(rec(spell, "bullet_start_offset")).value_or(Vec2{});
    const Vec2 start{from.x + off.x, from.y + off.y};
    Vec2 aim{575, 242};
    if (target) {
        const Vec2 t = where(*target);
        const Vec2 h = target->unit ? target->unit->hit_offset : Vec2{};
        aim = {t.x + h.x, t.y + h.y};
    }
    EntityPtr ray = make_at(store, ray_t->view(), start);
    if (!ray || !ray->bullet) return;
    ray->bullet->from = start;
    ray->bullet->to = aim;
    if (target) ray->bullet->target_id = target->id;
    ray->bullet->source_id = self->id;
    ray->extra.set("chain_pos", Value(1.0));
    queue_insert(store, ray);
    if (target) hit_ids->push(Value(static_cast<double>(target->id)));
}

Task<> controller_varor_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<Name> varor_t = name_of(free_field(*self, "varor_t"));
    std::size_t spell = 0;
    while (true) {
        const Value& record = free_field(*self, k_spells[spell]);
        const Vec2 at = point_of(rec(record, "spawn_pos")).value_or(where(*self));
        EntityPtr figure = varor_t ? make_at(store, varor_t->view(), at) : EntityPtr();
        if (figure) queue_insert(store, figure);
        clear_tap(*self);
        double missiles = store.tick_ts;
        const double cooldown = num(rec(free_field(*self, "magic_missiles"), "cooldown"), 17);
        while (!tapped(*self)) {
            if (store.tick_ts - missiles > cooldown) {
                missiles = store.tick_ts;
                co_await y_missile_volley(store, self, at);
            }
            co_await next_tick();
        }
        clear_tap(*self);
        if (spell == 1) disintegrate(store, self, at);
        if (spell == 0) {
            co_await y_wait(store, num(rec(record, "cast_time"), 0.5));
            const Value& books = free_field(*self, "books");
            const std::vector<EntityPtr> reach = in_reach(store, at, books);
            const EntityPtr first = broom_target(store, reach, 0);
            stage_06_cast_books(store, self, at, first ? where(*first) : Vec2{575, 235});
        }
        if (spell == 2) {
            co_await y_wait(store, num(rec(record, "cast_time"), 0.5));
            cast_brooms(store, self, at);
        }
        co_await y_wait(store, fts(15));
        if (figure) queue_remove(store, figure);
        co_await y_wait(store, num(free_field(*self, "delay_between_spells"), 15));
        spell = (spell + 1) % std::size(k_spells);
    }
}

}  // namespace

EntityPtr stage_06_disintegrate_target(const Store& store, const std::vector<EntityPtr>& candidates, double min_hp,
                                       double max_hp) {
    EntityPtr foremost;
    int fewest = std::numeric_limits<int>::max();
    EntityPtr healthiest;
    for (const EntityPtr& e : candidates) {
        const double hp = hp_of(*e);
        if (!healthiest || hp > hp_of(*healthiest)) healthiest = e;
        if (hp < min_hp || hp > max_hp) continue;
        const int left = nodes_left(store, *e).value_or(std::numeric_limits<int>::max());
        if (!foremost || left < fewest) {
            foremost = e;
            fewest = left;
        }
    }
    return foremost ? foremost : healthiest;
}

void register_stage_06_varor_behaviours(EntityDb& db) {
    db.scripts()["controller_stage_06_varor"].update = &controller_varor_update;
}

}  // namespace zq::game

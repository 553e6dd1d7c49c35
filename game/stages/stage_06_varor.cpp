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

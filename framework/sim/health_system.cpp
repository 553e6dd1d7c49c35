#include "framework/sim/health_system.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/list.hpp"
#include "framework/core/math.hpp"
#include "framework/core/signal.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/entity/entity_queries.hpp"
#include "framework/sim/damage.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {
namespace {

constexpr std::string_view DAMAGE_TEMPLATE = "damage";

// A return of spiked armour from `from` to `to`, resolved on the next tick.
void queue_spiked_return(Store& store, const Entity& from, const Entity& to, double incoming) {
    if (!store.services.db) return;
    EntityPtr r = store.services.db->create_entity(DAMAGE_TEMPLATE);
    if (!r || !r->damage) return;
    Damage& d = *r->damage;
    d.damage_type = DAMAGE_SPIKED_ARMOR;
    d.value = std::ceil(from.health->spiked_armor * incoming);
    d.source_id = from.id;
    d.target_id = to.id;
    store.damage_queue.push_back(r);
}

void spiked_armor(Store& store, const EntityPtr& target, const Damage& d) {
    if (!(target->health->spiked_armor > 0) || (d.damage_type & DAMAGE_SPIKED_ARMOR)) return;
    if (target->soldier && target->soldier->target_id) {
        const EntityPtr blocked = find_entity(store, target->soldier->target_id);
        if (alive(blocked)) queue_spiked_return(store, *target, *blocked, d.value);
        return;
    }
    const EntityPtr source = find_entity(store, d.source_id);
    if (alive(source) && source->soldier && target->enemy && contains(target->enemy->blockers, source->id)) {
        queue_spiked_return(store, *target, *source, d.value);
    }
}

// Hit points, armour or outright kill: the record's effect on a target that lets it through.
void apply(Store& store, const EntityPtr& record, const EntityPtr& target, double start, double now) {
    Damage& d = *record->damage;
    Health& h = *target->health;
    if (d.damage_type & (DAMAGE_INSTAKILL | DAMAGE_EAT)) {
        d.damage_applied = start;
        d.damage_result |= DR_KILL;
        h.hp = 0;
        return;
    }
    if (d.damage_type & DAMAGE_ARMOR) {
        armor_dec(h, d.value);
        d.damage_result |= DR_ARMOR;
        return;
    }
    if (d.damage_type & DAMAGE_MAGICAL_ARMOR) {
        magic_armor_dec(h, d.value);
        d.damage_result |= DR_MAGICAL_ARMOR;
        return;
    }
    const double a = predict_damage(*target, d);
    h.hp = start - a;
    d.damage_applied = a;
    if (start > 0 && *h.hp <= 0) d.damage_result |= DR_KILL;
    if (a > 0) {
        d.damage_result |= DR_DAMAGE;
        if (target->regen) target->regen->last_hit_ts = now;
        if (d.track_damage) {
            emit_signal(store, "entity-damaged", target->id, record->id);
            const EntityPtr source = find_entity(store, d.source_id);
            if (source && source->track_damage) {
                source->track_damage->damaged.push_back({static_cast<double>(target->id), a});
            }
        }
    }
    spiked_armor(store, target, d);
}

void resolve(Store& store, const EntityPtr& record, double now) {
    Damage& d = *record->damage;
    d.damage_applied = 0;
    const EntityPtr target = find_entity(store, d.target_id);
    if (!target || !target->health) return;
    Health& h = *target->health;
    if (h.dead || (h.immune_to & d.damage_type) || h.ignore_damage) return;
    // The hook may rewrite the record before letting it through.
    if (h.on_damage && !h.on_damage(target, store, record)) return;

    const double start = current_hp(h);
    h.last_damage_types |= d.damage_type;
    apply(store, record, target, start, now);

    // Only the record that crossed from above 0 reports the kill.
    if (start > 0 && current_hp(h) <= 0) {
        emit_signal(store, "entity-killed", target->id, record->id);
        if (d.track_kills) {
            const EntityPtr source = find_entity(store, d.source_id);
            if (source && source->track_kills) source->track_kills->killed.push_back(target->id);
        }
    }
}

// Newest records first; records appended meanwhile (spiked-armour returns)
// wait for the next tick, and those resolved last tick leave the queue.
void resolve_queue(Store& store, double now, std::vector<bool>& drop) {
    std::vector<EntityPtr>& queue = store.damage_queue;
    const std::size_t n = queue.size();
    if (n == 0) return;  // most ticks
    drop.assign(n, false);
    for (std::size_t i = n; i-- > 0;) {
        if (i >= queue.size()) continue;    // a listener shortened the queue
        const EntityPtr record = queue[i];  // a copy: appends may move the queue
        if (!record || !record->damage || record->damage->damage_applied) {
            drop[i] = true;
            continue;
        }
        resolve(store, record, now);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        if (i < n && drop[i]) continue;
        if (kept != i) queue[kept] = std::move(queue[i]);
        ++kept;
    }
    queue.resize(kept);
}

void pay_for_enemy(Store& store, const Entity& e, double gold_factor, const Logger& log) {
    const Enemy& enemy = *e.enemy;
    const double gold = round_half_up(enemy.gold * gold_factor);
    store.player_gold += gold;
    emit_signal(store, "got-enemy-gold", e.id, gold);
    if (enemy.gems > 0) {
        store.gems_collected += enemy.gems;
        emit_signal(store, "show-gems-reward", e.id, enemy.gems);
    }
    if (store.level_mode != GAME_MODE_ENDLESS || !store.endless_config) return;
    const Value& score_settings = store.endless_config->get("score");
    const Value multiplier =
        score_settings.is_table() ? score_settings.as_table()->get("scoreEnemyMultiplier") : Value();
    if (!multiplier.is_number()) return;
    const Health& h = *e.health;
    double score = (1 + std::max(h.armor, h.magic_armor)) * h.hp_max * multiplier.as_number();
    if (e.motion) score *= e.motion->max_speed / 30;
    score = round_half_up(score);
    store.player_score += score;
    log.debug("enemy %s killed: score %s added, player score %s", e.id, score, store.player_score);
}

void mark_dead(Store& store, const EntityPtr& e, double now, double gold_factor, const Logger& log) {
    Health& h = *e->health;
    h.hp = 0;
    h.dead = true;
    h.death_ts = now;
    h.delete_after = now + h.dead_lifetime;
    if (e->health_bar) e->health_bar->hidden = true;
    if (e->enemy) pay_for_enemy(store, *e, gold_factor, log);
}

void settle_units(Store& store, HealthMembers& units, double now, const Logger& log) {
    // Read at the first death: no step before it touches the settings or the mode.
    std::optional<double> gold_factor;
    // Each unit's record as kept beside it: its entity is read only for a death or a due removal,
    // and the walk is told when a visit ran hooks or signals (which may give a unit another record).
    units.for_each_kept(store, [&](const EntityPtr& e, Health* health) {
        if (!health) return false;
        Health& h = *health;
        bool called_out = false;
        if (!h.dead) {
            // A unit ignoring damage is declared dead only once it stops ignoring it. Nearly
            // every unit is alive and stays so: its hit points are read in place, and the
            // flag, further into the record, only for one at 0.
            if (!((h.hp ? *h.hp : h.hp_max) <= 0) || h.ignore_damage) [[likely]] {
                // The dead keep the types of their last hits for their death behaviour.
                h.last_damage_types = 0;
                return false;
            }
            if (!gold_factor) gold_factor = enemy_gold_factor(store);
            mark_dead(store, e, now, *gold_factor, log);
            called_out = true;
            if (!h.dead) h.last_damage_types = 0;  // a listener of the payment revived it
        }
        // Asked again every tick: a refused removal is retried. Heroes are never removed here;
        // the entity's hero handle, on a line of its own, is read only once the removal is due.
        const bool due = h.delete_now || (h.delete_after && now > *h.delete_after);
        if (h.dead && due && !h.ignore_delete_after && !e->hero && store.services.simulation) {
            store.services.simulation->queue_remove_entity(e);
            called_out = true;
        }
        return called_out;
    });
}

}  // namespace

double enemy_gold_factor(const Store& store) {
    const TablePtr& settings = store.services.settings;
    return settings_factor(settings, "gold_enemy_factor_per_mode", store.level_mode) *
           settings_factor(settings, "difficulty_enemy_gold_factor", store.level_difficulty);
}

System make_health_system(LogHub& logs, std::shared_ptr<HealthMembers> units) {
    System system;
    system.name = "health";
    system.init = [](Store& store) {
        store.damage_queue.clear();
        return SystemInit::keep;
    };
    system.on_insert = [](const EntityPtr& e, Store&) {
        if (e->health && !e->health->hp) e->health->hp = e->health->hp_max;
        return true;
    };
    const auto members = keep_members(system, std::move(units));
    system.on_update = [members, log = Logger(logs, "health"), drop = std::vector<bool>()](double, double ts,
                                                                                           Store& store) mutable {
        resolve_queue(store, ts, drop);
        settle_units(store, *members, ts, log);
    };
    return system;
}

}  // namespace zq

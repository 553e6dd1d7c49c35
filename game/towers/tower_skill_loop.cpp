/*
 * Keeps the state behind a tower's skills: power records read from the tower's own table, attack
 * timestamps that decide readiness, and the preview decals shown for a hovered skill. A routine
 * starts with start_skill_loop, then answers purchases as their marks appear; both work by writing
 * `ts`, `cooldown` and `disabled` on the attacks, which attack_ready later reads. Previews pick
 * towers, place decals marked with the placing tower's id, and are taken down either by the ids
 * kept or by that mark. The removal helpers also search entities still queued for insertion, so
 * something created and dropped in the same tick is found.
 */
#include "game/towers/tower_skill_loop.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "framework/core/clock.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

namespace {
constexpr std::array<std::string_view, 3> k_bought_powers{"skill_a", "skill_b", "skill_c"};
}  // namespace

// Points into the tower's own table, so a write through the result changes the tower's record.
Table* tower_power(const Entity& tower, std::string_view key) {
    if (!tower.powers) return nullptr;
    return tower.powers->extra.get(key).if_table();
}

double power_level(const Entity& tower, std::string_view key) {
    const Table* p = tower_power(tower, key);
    return p ? p->get("level").number_or(0) : 0;
}

double power_value(const Table& power, std::string_view field, double level, double fallback) {
    const Value& v = power.get(field);
    if (const double* n = v.if_number()) return *n;
    const Table* list = v.if_table();
    if (!list || list->length() == 0) return fallback;
    // Lists count from 1 and fractions are cut: with three entries, level 0 reads the first, 2.7
    // the second and 5 the third.
    const std::size_t i = level < 1 ? 1 : static_cast<std::size_t>(level);
    return list->at(i <= list->length() ? i : list->length()).number_or(fallback);
}

void retry_attack(Store& store, Attack& attack, double seconds) {
    delay_attack(store, attack, seconds);
}

SkillLoop start_skill_loop(Store& store, const EntityPtr& tower, Attack& basic, Ref<Attack> ultimate,
                           bool spawn_delay) {
    const double delay = spawn_delay && tower->attacks ? tower->attacks->extra.get("attack_delay_on_spawn").number_or(0) : 0;
    // Back-dating by the cooldown leaves just the delay to wait: at time 10 with cooldown 2 and
    // delay 0.5, `ts` is 8.5 and the cooldown has run at 10.5.
    basic.ts = now(store) - basic.cooldown.value_or(0) + delay;
    SkillLoop loop;
    loop.ultimate = std::move(ultimate);
    if (loop.ultimate) {
        const Table* power = tower_power(*tower, "ultimate");
        loop.ultimate->ts = now(store);
        loop.ultimate->disabled = !(power && power->get("active").truthy());
        // Before any wave group the `ts` set above is provisional; skill_loop_first_wave writes it
        // again when the first group begins.
        loop.ultimate_waits_first_wave = store.wave_group_number == 0;
    }
    return loop;
}

void answer_changed_powers(const EntityPtr& tower, const PurchaseFn& on_bought) {
    for (std::string_view key : k_bought_powers) {
        Table* power = tower_power(*tower, key);
        if (!power || !power->get("changed").truthy()) continue;
        // Cleared before the callback runs, so a mark the callback sets itself survives for a
        // later look.
        power->set("changed", false);
        on_bought(key, power->get("level").number_or(0), *power);
    }
}

void enable_skill_attack(Store& store, Attack& attack, double level, const Table& power) {
    attack.disabled = false;
    if (power.has("cooldown")) attack.cooldown = power_value(power, "cooldown", level, attack.cooldown.value_or(0));
    // Must follow the cooldown update, since the back-dating uses the new value. Other levels
    // leave `ts` alone, so an upgrade doesn't refund a cooldown in progress.
    if (level == 1) attack.ts = now(store) - attack.cooldown.value_or(0);
}

}  // namespace zq::game

namespace zq::game {

bool hovered_skill_unbought(const Entity& tower, std::string_view key) {
    if (tower.ui->args.string_or("") != key) return false;
    // power_level gives 0 for a missing record too, so the record is tested first; otherwise a
    // skill the tower lacks would count as unbought. The caller has already checked `ui`.
    return tower_power(tower, key) && power_level(tower, key) <= 0;
}

void clear_skill_preview(Store& store, SkillPreview& preview) {
    for (EntityId id : preview.decals) {
        // Decals are held by id, so one that has already left the world is simply skipped.
        if (EntityPtr d = find_entity(store, id)) queue_remove(store, d);
    }
    preview.decals.clear();
    preview.shown = false;
}

namespace {

constexpr std::string_view k_preview_of = "_preview_of";

// A value that is not a table lists nothing, so an attack without an exclusion list excludes no
// tower.
bool listed(const Value& list, const Value& v) {
    const Table* t = list.if_table();
    if (!t) return false;
    for (const Value& e : t->array()) {
        if (e == v) return true;
    }
    return false;
}

}  // namespace

bool buff_excludes(const Attack& a, const Entity& e) {
    if (listed(a.extra.get("excluded_templates"), Value(std::string(e.template_name.view())))) return true;
    return e.tower && listed(a.extra.get("exclude_tower_kind"), e.tower->extra.get("kind"));
}

std::vector<EntityPtr> buff_preview_towers(Store& store, const EntityPtr& tower, const Attack& a, double reach,
                                           bool with_self) {
    return find_towers(store, store.entities, tpos(tower), 0, reach, [&](const EntityPtr& e, Vec2) {
        // Build spots are decided here alone and skip the buff filters below.
        if (e->tower->type && e->tower->type->view() == "holder") return e->ui && e->ui->can_click;
        if (e->id == tower->id && !with_self) return false;
        if (!e->tower->can_be_mod || !e->vis) return false;
        if ((a.vis_flags & e->vis->bans) || (a.vis_bans & e->vis->flags)) return false;
        if (buff_excludes(a, *e)) return false;
        if (!a.mod) return true;
        for (const EntityPtr& m : modifiers_on(store, e->id)) {
            // A buff already on its way out doesn't count, so its tower is marked again.
            if (m->template_name == *a.mod && !m->pending_removal) return false;
        }
        return true;
    });
}

std::vector<EntityId> place_preview_decals(Store& store, const EntityPtr& tower, const std::vector<EntityPtr>& towers,
                                           std::string_view name, double below, bool share_pos) {
    std::vector<EntityId> ids;
    if (!store.services.db) return ids;
    for (const EntityPtr& t : towers) {
        EntityPtr d = store.services.db->create_entity(name);
        // Every pass creates the same template, so a failure ends the loop; the ids placed so far
        // are still returned.
        if (!d || !d->pos) break;
        if (share_pos) {
            // Shares the record instead of copying coordinates, so later changes to that record
            // move the decal too.
            d->pos = t->pos;
        } else {
            d->pos->x = t->pos->x;
            d->pos->y = t->pos->y - below;
        }
        if (d->render) {
            for (const Ref<Sprite>& s : d->render->sprites) s->ts = now(store);
        }
        if (d->tween) d->tween->ts = now(store);
        d->extra.set(k_preview_of, static_cast<double>(tower->id));
        queue_insert(store, d);
        ids.push_back(d->id);
    }
    return ids;
}

namespace {

// Queues for removal every entity, in the world or queued, that `test` picks.
template <class F>
void remove_where(Store& store, F test) {
    // Matches are gathered first and removed afterwards, so removal cannot disturb the containers
    // while they are being walked.
    std::vector<EntityPtr> picked;
    for (const auto& [id, e] : store.entities) {
        if (!e->pending_removal && test(*e)) picked.push_back(e);
    }
    for (const EntityPtr& e : store.pending_inserts) {
        // An entity found in both containers was handled by the first loop and is not picked
        // twice.
        if (!store.entities.contains(e->id) && test(*e)) picked.push_back(e);
    }
    for (const EntityPtr& e : picked) queue_remove(store, e);
}

}  // namespace

void remove_preview_decals(Store& store, const EntityPtr& tower) {
    const double me = static_cast<double>(tower->id);
    // Entities without the mark read as -1, which keeps them from matching a tower's id.
    remove_where(store, [me](const Entity& e) { return e.extra.get(k_preview_of).number_or(-1) == me; });
}

EntityPtr find_live_or_queued(const Store& store, EntityId id) {
    if (EntityPtr e = find_entity(store, id)) return e;
    for (const EntityPtr& e : store.pending_inserts) {
        if (e->id == id) return e;
    }
    return {};
}

void remove_sourced_modifiers(Store& store, const EntityPtr& tower) {
    const EntityId me = tower->id;
    remove_where(store, [me](const Entity& e) { return e.modifier && e.modifier->source_id == me; });
}

bool tower_leaving(const Entity& tower) {
    return tower.pending_removal || (tower.tower && (tower.tower->sell || tower.tower->upgrade_to));
}

}  // namespace zq::game

/*
 * Gives the barbarian his two-axe blow and lets a paladin heal only while wounded. Registration
 * adds the information and insert records by name, while binding hangs function hooks on soldier
 * templates and so needs those templates loaded first. The bought power's level and its
 * `multi_hit_factor` list feed both the displayed damage and the damage dealt, so the two must
 * change together. The power hook writes the hit times that the damage function later reads to
 * tell the second axe from the first.
 */
#include "game/towers/zq1_barrack_towers.hpp"

#include <cmath>
#include <string>

#include "framework/behaviours/arrows.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_frame.hpp"

namespace zq::game {

namespace {

constexpr std::string_view k_barbarian_soldiers[] = {"soldier_barbarian_zq1"};
constexpr std::string_view k_paladin_soldiers[] = {"soldier_paladin_zq1"};

// The list counts from 1, as the levels do: level 1 reads the first entry. Level 0, a level past
// the end or a missing list gives 0, meaning no share for a second hit.
double multi_hit_share(const Attack& blow) {
    const Table* list = blow.extra.get("multi_hit_factor").if_table();
    const auto level = static_cast<std::size_t>(blow.level.value_or(0));
    if (!list || level < 1 || level > list->length()) return 0;
    return list->at(level).number_or(0);
}

// Turns "walk" into "walk2". It does not check for an earlier suffix, so a second pass would give
// "walk22".
Name with_two(const Name& n) {
    return Name(std::string(n.view()) + "2");
}

}  // namespace

std::pair<double, double> barbarian_blow_damage(const Attack& blow, double factor) {
    // Both hits are summed before rounding. With bounds 10 and 15, a share of 0.5 and a factor of
    // 1.1, this gives 16.5 and 24.75, shown as 17 and 25.
    const double share = 1 + multi_hit_share(blow);
    return {std::ceil(blow.damage_min.value_or(0) * share * factor), std::ceil(blow.damage_max.value_or(0) * share * factor)};
}

TablePtr barbarian_tower_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_TOWER_BARRACK);
    // This soldier is built only to be read and is never queued into the world. Without a database
    // or a barrack the record holds its type alone.
    const EntityPtr s = store.services.db && self->barrack ? store.services.db->create_entity(self->barrack->soldier_type.view())
                                                           : EntityPtr();
    if (!s || !s->melee || s->melee->attacks.empty()) return info;
    if (const Table* powers = self->powers ? self->powers->extra.table() : nullptr) {
        for (const auto& [key, value] : powers->keyed()) {
            const Table* p = value.if_table();
            if (!key.is_string() || !p) continue;
            // Each call raises the soldier by one level, so a power at level 2 is applied twice.
            // Level 0 or a missing level leaves him as the template made him.
            for (double n = 0; n < p->get("level").number_or(0); ++n) soldier_power_upgrade(s, key.string());
        }
    }
    const auto [lo, hi] = barbarian_blow_damage(*s->melee->attacks.front(), self->tower ? self->tower->damage_factor : 1);
    info->set("damage_min", lo);
    info->set("damage_max", hi);
    if (s->health) {
        info->set("hp_max", s->health->hp_max);
        info->set("armor", s->health->armor);
        info->set("respawn", s->health->dead_lifetime);
    }
    return info;
}

TablePtr barbarian_soldier_get_info(const EntityPtr& self, const Store& store) {
    (void)store;
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_SOLDIER);
    if (self->melee && !self->melee->attacks.empty()) {
        // A soldier in play already carries his upgrades, so nothing is replayed here, and the
        // factor is his own unit's rather than the tower's.
        const auto [lo, hi] = barbarian_blow_damage(*self->melee->attacks.front(), self->unit ? self->unit->damage_factor : 1);
        info->set("damage_min", lo);
        info->set("damage_max", hi);
    }
    if (self->health) {
        info->set("hp", self->health->hp.value_or(self->health->hp_max));
        info->set("hp_max", self->health->hp_max);
        info->set("armor", self->health->armor);
        info->set("respawn", self->health->dead_lifetime);
    }
    if (self->info && self->info->damage_icon) info->set("damage_icon", std::string(self->info->damage_icon->view()));
    return info;
}

void barbarian_on_power_upgrade(const EntityPtr& soldier, std::string_view power_name, Power& power) {
    (void)power_name;
    (void)power;
    Entity& s = *soldier;
    // The flag is kept on the soldier himself. Without it each further level would add another "2"
    // to every animation name.
    if (s.extra.get("_on_power_upgrade_called").truthy()) return;
    s.extra.set("_on_power_upgrade_called", true);
    if (s.ranged && !s.ranged->attacks.empty() && s.ranged->attacks[0]->animation) {
        s.ranged->attacks[0]->animation = with_two(*s.ranged->attacks[0]->animation);
    }
    if (s.melee) {
        for (std::size_t i = 0; i < std::min<std::size_t>(2, s.melee->attacks.size()); ++i) {
            Attack& a = *s.melee->attacks[i];
            if (a.animation) a.animation = with_two(*a.animation);
        }
        if (!s.melee->attacks.empty()) {
            Attack& blow = *s.melee->attacks.front();
            // The single hit time is cleared so that the list alone sets the beats. With no
            // `hit_times_dual` table the list stays empty, and the damage function then treats
            // each hit as a first one.
            blow.hit_time.reset();
            blow.hit_times.clear();
            if (const Table* dual = blow.extra.get("hit_times_dual").if_table()) {
                for (std::size_t i = 1; i <= dual->length(); ++i) blow.hit_times.push_back(dual->at(i).number_or(0));
            }
            blow.loops = 1;
            TablePtr anims = Table::make();
            anims->set(Key(1), "");
            // Reads the blow's animation after the loop above has renamed it, so this step has to
            // stay below that loop to pick up the two-axe name.
            anims->set(Key(2), std::string(blow.animation ? blow.animation->view() : ""));
            anims->set(Key(3), "");
            blow.extra.set("animations", anims);
        }
    }
    if (s.render && !s.render->sprites.empty()) {
        if (Table* angles = s.render->sprites[0]->angles.if_table()) {
            if (Table* walk = angles->get("walk").if_table(); walk && walk->at(1).is_string()) {
                walk->set(Key(1), std::string(walk->at(1).string_or("")) + "2");
            }
        }
    }
    if (s.idle_flip) s.idle_flip->last_animation = with_two(s.idle_flip->last_animation);
    if (s.unit) s.unit->death_animation = with_two(s.unit->death_animation);
    if (s.soldier) s.soldier->melee_slot_offset = Vec2{7, 0};
    if (s.info) s.info->portrait = Name("gui_bottom_info_image_soldiers_0036");
}

double barbarian_attack_fn(const EntityPtr& soldier, Store& store, const Ref<Attack>& attack, const EntityPtr& target) {
    (void)target;
    const Attack& a = *attack;
    const double factor = soldier->unit ? soldier->unit->damage_factor : 1;
    const double lo = a.damage_min.value_or(0);
    const double hi = a.damage_max.value_or(0);
    // Without a bought level there is no second axe to weigh, so one roll between the bounds is
    // enough.
    if (!a.level || *a.level == 0) return std::ceil(frandom(store, lo, hi) * factor);
    // The framework's power upgrade has already raised the bounds by
    // `damage_inc` per level. The second axe of a blow hits with the
    // level's factor, so both together make (1 + factor) times the damage.
    double hit = 1;
    // The time since the blow's stamp tells which axe is landing. With hit times 0.3 and 0.7,
    // damage asked for at 0.3 keeps the factor 1 and at 0.7 takes the share: a roll of 10 and a
    // share of 0.5 give 10, then 5.
    if (a.hit_times.size() >= 2 && time_reached(now(store) - a.ts, a.hit_times[1])) {
        const double share = multi_hit_share(a);
        // A share of 0 means that no entry was found, so the second axe hits plainly instead of
        // for nothing.
        hit = share > 0 ? share : 1;
    }
    return std::ceil(frandom(store, lo, hi) * hit * factor);
}

bool paladin_can_heal(const EntityPtr& soldier, Store& store, const Ref<Attack>& action, const EntityPtr& target) {
    (void)store;
    (void)action;
    (void)target;
    const Health* h = soldier->health.get();
    // Health not yet set counts as full, so it gives no heal. The comparison is strict: a paladin
    // exactly at his maximum does not spend the action.
    return h && !h->dead && h->hp.value_or(h->hp_max) < h->hp_max;
}

void register_zq1_barrack_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_barbarian_zq1", {.get_info = &barbarian_tower_get_info}},
        {"soldier_barbarian", {.get_info = &barbarian_soldier_get_info}},
        // The axe flies as the framework's arrow does.
        {"axe_barbarian", {.insert = &arrow_insert}},
    });
}

void bind_zq1_barrack_templates(EntityDb& db) {
    for (std::string_view name : k_barbarian_soldiers) {
        const EntityPtr t = db.find_template(name);
        // A soldier absent from the loaded templates is passed over, so the other bindings still
        // take place.
        if (!t) continue;
        // Only the first melee attack gets this damage function; the others keep the damage their
        // data gives them.
        if (t->melee && !t->melee->attacks.empty()) t->melee->attacks.front()->fn_damage = &barbarian_attack_fn;
        if (t->power) {
            t->power->name = Name("dual");
            t->power->on_power_upgrade = &barbarian_on_power_upgrade;
        }
    }
    for (std::string_view name : k_paladin_soldiers) {
        const EntityPtr t = db.find_template(name);
        if (!t || !t->timed_actions) continue;
        // Every timed action of the paladin gets this test, so one added later would also wait
        // until he is wounded.
        for (const Ref<Attack>& a : t->timed_actions->list) a->fn_can = &paladin_can_heal;
    }
}

}  // namespace zq::game

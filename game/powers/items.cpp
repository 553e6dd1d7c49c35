/*
 * Carries out the items once their controller is created, and credits what two of them announce.
 * Hearts and gold send a signal with their point and amount, and the driver's callbacks turn it
 * into lives and gold on the store. The bomb plays a timed show, gathers its targets and strikes
 * them one by one in random order with random gaps. A separate controller scatters explosions over
 * a shuffled list of positions.
 */
#include "game/powers/items.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"

namespace zq::game {

// Without a signal bus nothing is subscribed and no item is credited. The callbacks hold a bare
// pointer to the store, so the store must outlive the driver.
ItemCreditDriver::ItemCreditDriver(Store& store) {
    SignalBus* bus = store.services.signals;
    if (!bus) return;
    Store* s = &store;
    m_subs.push_back(bus->subscribe("item-hearts-zq6", [s](std::span<const Value> a) {
        // The amount is the second argument, after the point; a shorter call is ignored. Lives
        // stop at the limit: 9999 and 5 more give 10000.
        if (a.size() > 1) s->lives = std::clamp(s->lives + a[1].number_or(0), 0.0, ITEM_LIVES_MAX);
    }));
    m_subs.push_back(bus->subscribe("item-gold-zq6", [s](std::span<const Value> a) {
        // Unlike the lives, the gold has no limit here.
        if (a.size() > 1) s->player_gold += a[1].number_or(0);
    }));
}

namespace {

Value point_of(const Entity& e) {
    const Vec2 p = pos_of(e);
    return Value(Table::make_record({{"x", p.x}, {"y", p.y}}));
}

// Every point will do; only the launcher's own conditions refuse a use.
bool item_can_fire(const EntityPtr&, double, double, Store&) { return true; }

Task<> hearts_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The credit comes at once; the entity lives on only to play its sound after the wait.
    emit_signal(store, "item-hearts-zq6", point_of(*self), self->extra.get("hearts").number_or(0));
    co_await power_wait(store, self->extra.get("wait_sound").number_or(0));
    queue_sounds(store, self->extra.get("sound_cast"));
    queue_remove(store, self);
}

// Does all its work here and never enters the world.
bool gold_insert(const EntityPtr& self, Store& store, MainScript&) {
    emit_signal(store, "item-gold-zq6", point_of(*self), self->extra.get("gold").number_or(0));
    queue_sounds(store, self->extra.get("sound_cast"));
    return false;
}

// Anything that is not a table lists nothing, so a missing exclusion list excludes nobody.
bool listed(const Value& list, std::string_view name) {
    const Table* t = list.if_table();
    if (!t) return false;
    return std::any_of(t->array().begin(), t->array().end(), [&](const Value& v) { return v.string_or("") == name; });
}

std::vector<EntityPtr> bomb_targets(const Store& store, const Entity& self) {
    const auto flags = static_cast<std::uint32_t>(self.extra.get("vis_flags").number_or(0));
    const auto bans = static_cast<std::uint32_t>(self.extra.get("vis_bans").number_or(0));
    const Value allowed = self.extra.get("allowed_templates");
    const Value excluded = self.extra.get("excluded_templates");
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities) {
        if (!e->enemy || !e->vis || !e->health || e->health->dead) continue;
        // The filter works both ways: the bomb may ban the enemy's kind, and the enemy may ban the
        // bomb's.
        if ((e->vis->flags & bans) != 0 || (e->vis->bans & flags) != 0) continue;
        const std::string_view name = e->template_name.view();
        // A missing list allows every template, while an empty table allows none.
        if (allowed.if_table() && !listed(allowed, name)) continue;
        if (listed(excluded, name)) continue;
        out.push_back(e);
    }
    return out;
}

// Rolls one blow for one enemy and queues it. A roll of 2000 wipes out an enemy with 1000 hp,
// while one with 5000 is left with 3000.
void bomb_strike(Store& store, const EntityPtr& self, const EntityPtr& enemy) {
    queue_sounds(store, self->extra.get("sound_ashes"));
    const bool flying = (enemy->vis->flags & F_FLYING) != 0;
    const Vec2 at = pos_of(*enemy) + (flying && enemy->unit ? enemy->unit->hit_offset : Vec2{});
    (void)power_spawn_named(store, *self, flying ? "fx_instakill_air" : "fx_instakill_ground", at);
    // Cleared before the blow is queued, so that an enemy which was ignoring damage still takes
    // it. It is not set again afterwards.
    enemy->health->ignore_damage = false;
    EntityPtr d = store.services.db->create_entity("damage");
    if (!d) return;
    const auto lo = static_cast<std::int64_t>(self->extra.get("damage_min").number_or(0));
    const auto hi = static_cast<std::int64_t>(self->extra.get("damage_max").number_or(static_cast<double>(lo)));
    // A maximum below the minimum is raised to it, so the range is never reversed.
    const auto value = static_cast<double>(store_random(store).integer(lo, std::max(lo, hi)));
    d->damage->value = value;
    // Only a roll above the hp counts as a wipe-out; an equal one deals true damage. An hp not yet
    // set counts as full.
    if (value > enemy->health->hp.value_or(enemy->health->hp_max)) {
        d->damage->damage_type = DAMAGE_INSTAKILL | DAMAGE_NO_SPAWNS;
        if (enemy->unit) {
            // The ashes effect stands in for the body, so the enemy neither explodes nor plays a
            // death animation.
            enemy->unit->can_explode = false;
            enemy->unit->death_animation = Name();
            enemy->unit->hide_during_death = true;
        }
    } else {
        d->damage->damage_type = DAMAGE_TRUE;
    }
    d->damage->source_id = self->id;
    d->damage->target_id = enemy->id;
    queue_damage(store, d);
}

Task<> bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    if (EntityPtr anim = power_spawn_named(store, *self, "decal_animation", pos_of(*self))) {
        if (anim->render && !anim->render->sprites.empty()) anim->render->sprites[0]->flip_x = pos_of(*anim).x > 512;
    }
    // The two waits make 96 frames, 3.2 s at 30 frames a second, before the first strike.
    co_await power_wait(store, fts(63));
    queue_sounds(store, self->extra.get("sound_in"));
    co_await power_wait(store, fts(33));
    if (const std::string* fx = power_text(*self, "extra_sounds_t")) {
        if (EntityPtr e = store.services.db->create_entity(*fx)) queue_insert(store, e);
    }
    // The feature drops just the overlay signal; the shake and the strikes go on. Without a
    // feature table nothing is dropped.
    const bool censored = store.services.features && store.services.features->get("censored_cn").truthy();
    if (!censored) emit_signal(store, "fat-boy-explosion-sequence");
    if (EntityPtr shake = store.services.db->create_entity("aura_screen_shake"); shake && shake->aura) {
        shake->aura->extra.set("amplitude", 0.4);
        shake->aura->duration = 3;
        shake->aura->extra.set("freq_factor", 2);
        queue_insert(store, shake);
    }
    // Gathered after the show, so enemies that arrived during it are struck too, but those that
    // come during the strikes are not.
    std::vector<EntityPtr> targets = bomb_targets(store, *self);
    // An empty list would make the gap below a division by zero.
    if (!targets.empty()) {
        store_random(store).shuffle(targets);
        // About two seconds of strikes, whatever their number.
        const double gap = 60.0 / static_cast<double>(targets.size());
        for (const EntityPtr& e : targets) {
            bomb_strike(store, self, e);
            // Half to twice the gap, in whole frames: 3 targets give a gap of 20 and waits of 10
            // to 40, while 100 give 0.6 and waits of 0 or 1.
            const auto lo = static_cast<std::int64_t>(std::floor(gap / 2));
            const auto hi = static_cast<std::int64_t>(std::floor(2 * gap));
            co_await power_wait(store, fts(static_cast<double>(store_random(store).integer(lo, hi))));
        }
    }
    queue_remove(store, self);
}

Task<> explosions_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<Value> spots;
    if (const Table* list = self->extra.get("possible_positions").if_table()) spots = list->array();
    // `spots` is the routine's own list, so the shuffle leaves the entity's table in its order.
    store_random(store).shuffle(spots);
    const auto amount = static_cast<std::size_t>(self->extra.get("amount_explosions").number_or(0));
    const double lo = self->extra.get("min_wait").number_or(0);
    const double hi = self->extra.get("max_wait").number_or(lo);
    // With no positions the loop never starts, which also keeps the modulo below from dividing by
    // zero.
    for (std::size_t i = 1; i <= amount && !spots.empty(); ++i) {
        // Beyond the list, positions come round again from the second one.
        const std::size_t j = i <= spots.size() ? i : (i % spots.size()) + 1;
        // `j` counts from 1. With three positions the fourth and fifth explosions take entries 2
        // and 3, and the sixth takes entry 1.
        const Table* p = spots[j - 1].if_table();
        queue_sounds(store, self->extra.get("sound_small_explosion"));
        // An entry that is not a table still costs its sound and its wait, but shows nothing.
        if (p) (void)power_spawn_named(store, *self, "decal_explosion", {p->get("x").number_or(0), p->get("y").number_or(0)});
        co_await power_wait(store, lo + store_random(store).real() * (hi - lo));
    }
    queue_remove(store, self);
}

}  // namespace

void register_items(EntityDb& db) {
    db.scripts().add({
        {"controller_item_hearts", {.update = &hearts_update, .can_select_point = &item_can_fire}},
        {"controller_item_gold", {.insert = &gold_insert, .can_select_point = &item_can_fire}},
        {"controller_item_bomb", {.update = &bomb_update, .can_select_point = &item_can_fire}},
        {"controller_item_bomb_explosions", {.update = &explosions_update}},
    });
}

}  // namespace zq::game

#include "game/heroes/hero_ravazu.hpp"

#include "framework/script/hero_moves.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {
namespace {

void ravazu_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.ranged = true;
    hero_level_up_common(self, store, initial, form);
}

bool ravazu_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &ravazu_level_up;
    return hero_insert_common(self, store, std::nullopt);
}

// Talent 2: a critical chance on her basic blow and on her bolt template.
void apply_talent_2(Store& store, const EntityPtr& self) {
    if (!hero_skill_on(*self, "talent_2")) return;
    const double chance = hero_skill(*self, "talent_2")->get("crit_chance").number_or(0);
    if (self->melee && !self->melee->attacks.empty()) self->melee->attacks.front()->extra.set("critical_chance", chance);
    if (self->ranged && !self->ranged->attacks.empty() && self->ranged->attacks.front()->bullet && store.services.db) {
        const EntityPtr bolt = store.services.db->find_template(self->ranged->attacks.front()->bullet->view());
        if (bolt && bolt->bullet) bolt->bullet->extra.set("critical_chance", chance);
    }
}

Task<> ravazu_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, std::nullopt, {});
    if (self->melee && !self->melee->attacks.empty()) {
        Attack& blow = *self->melee->attacks.front();
        blow.ts = now(store) - blow.cooldown.value_or(0);
    }
    apply_talent_2(store, self);
    while (true) {
        if (self->health->dead) co_await y_hero_frame_death(store, self, st);
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        bool killed = false;
        while (rally_pending(*self)) {
            const std::optional<bool> r = co_await y_hero_new_rally(store, self);
            if (r && *r) {
                killed = true;
                break;
            }
        }
        if (killed) {
            co_await next_tick();
            continue;
        }
        (void)co_await y_hero_frame_level_up(store, self, Name("level_up"));
        (void)co_await y_hero_basic_attacks(store, self, true);
        co_await next_tick();
    }
}

}  // namespace

void register_ravazu_behaviours(EntityDb& db) {
    BehaviourRecord& hero = db.scripts()["hero_ravazu"];
    hero.insert = &ravazu_insert;
    hero.update = &ravazu_update;
}

HeroLevelUpFn ravazu_level_up_fn() {
    return &ravazu_level_up;
}

}  // namespace zq::game

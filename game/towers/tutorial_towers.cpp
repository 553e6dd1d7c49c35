/*
 * Two controller behaviours are defined and registered by name: one runs once at insertion and
 * swaps a build spot for a finished knights tower, the other polls the store tick by tick until a
 * level-1 archer tower exists. Both find their spot through the same lookup by `holder_id`. Their
 * results outlast the call in `extra` values, in queued inserts and removals and, for the second,
 * in changes to the arrow template.
 */
#include "game/towers/tutorial_towers.hpp"

#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/reflect.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/level_files.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq::game {

namespace {

constexpr std::string_view k_tutorial_spot = "5";

// Skips entities already marked for removal, so a replaced spot that is still in the store is not
// found. Only the id is compared, so a tower that took over the spot's `holder_id` matches too.
// Empty when nothing matches.
EntityPtr spot_named(const Store& store, std::string_view holder) {
    for (const auto& [id, e] : store.entities) {
        if (e->tower && e->tower->holder_id && *e->tower->holder_id == holder && !e->pending_removal) return e;
    }
    return {};
}

}  // namespace

bool controller_tower_knights_tutorial_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const EntityPtr spot = spot_named(store, k_tutorial_spot);
    EntityPtr t = store.services.db ? store.services.db->create_entity("tower_knights_lvl1") : EntityPtr();
    if (!spot || !t || !t->tower || !t->barrack) {
        // A stage without the spot simply has no tutorial tower.
        behaviour_log(store).error("knights tutorial: no build spot %s or tower template", std::string(k_tutorial_spot));
        return true;
    }
    t->pos->x = spot->pos->x;
    t->pos->y = spot->pos->y;
    t->tower->holder_id = spot->tower->holder_id;
    t->tower->terrain_style = spot->tower->terrain_style;
    t->tower->default_rally_pos = spot->tower->default_rally_pos;
    if (t->ui && spot->ui) t->ui->nav_mesh_id = spot->ui->nav_mesh_id;
    t->tower->spent = self->extra.get("cost").number_or(0);
    t->tower->level = 1;
    // A deep copy, so moving the rally point later leaves the default position as it was.
    if (spot->tower->default_rally_pos) t->barrack->rally_pos = spot->tower->default_rally_pos.deep_copy();
    t->tower->can_be_mod = false;
    // Sold, it gives its own spot back.
    t->tower->holder_template = spot->template_name;
    if (t->render && !t->render->sprites.empty()) sprite_at(t, 1).name = "terrains_0002";
    if (t->sound_events) {
        // The sounds have to be saved as a table before the next step puts an empty record in
        // their place.
        self->extra.set("cloned_sound_events", Value(record_to_table(schema_of<SoundEvents>(), t->sound_events.get())));
    }
    t->sound_events = Ref<SoundEvents>::make();
    self->extra.set("k_tower", static_cast<double>(t->id));
    queue_insert(store, t);
    queue_remove(store, spot);
    // The removal is only queued, so the spot's click area is emptied for the time it remains.
    if (spot->ui) spot->ui->click_rect = Rect{{0, 0}, {0, 0}};
    return true;
}

Task<> controller_tutorial_build_tower_sequence_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::string holder(self->extra.get("holder_id").string_or("6"));
    const EntityPtr spot = spot_named(store, holder);
    EntityPtr indicator;
    const auto spot_clickable = [&spot](bool on) {
        if (spot && spot->ui) {
            spot->ui->can_click = on;
            spot->ui->can_hover = on;
        }
    };
    EntityPtr archers;
    // One pass per tick. The indicator handle doubles as state: empty means the next pass with a
    // closed menu may create one, set means a pass with the menu open or a tower ordered takes it
    // down.
    while (!archers) {
        const bool menu_closed = store.level && store.level->tower_menu_hiding.truthy();
        if (spot && menu_closed && !spot->tower->upgrade_to) {
            if (!indicator && store.services.db) {
                indicator = store.services.db->create_entity("stage_01_tower_build_indicator");
                if (indicator) {
                    indicator->pos = spot->pos;
                    if (indicator->tween) {
                        indicator->tween->ts = store.tick_ts;
                        indicator->tween->disabled = false;
                    }
                    queue_insert(store, indicator);
                }
                // Clicking and hovering are turned on only once an indicator exists, and off again
                // when it goes.
                spot_clickable(true);
            }
        } else if (indicator) {
            emit_signal(store, "show-balloon_tutorial-pos", "TB_BUILD", false,
                        Value(Table::make_record({{"x", 779.0}, {"y", 396.0}})));
            spot_clickable(false);
            // With a tween the indicator fades out by playing it backwards and is removed at its
            // end; without one it is removed directly.
            if (indicator->tween) {
                indicator->tween->reverse = true;
                indicator->tween->ts = store.tick_ts;
                indicator->tween->remove = true;
            } else {
                queue_remove(store, indicator);
            }
            // The handle is kept through this half second, so no second indicator can appear
            // meanwhile.
            co_await y_wait(store, 0.5);
            indicator.reset();
        }
        for (const auto& [id, e] : store.entities) {
            // Matches a level-1 archer tower anywhere on the stage, not just on the watched spot.
            if (e->tower && !e->tower_holder && e->template_name.view() == "tower_archers_lvl1") {
                archers = e;
                break;
            }
        }
        if (!archers) co_await next_tick();
    }
    if (archers->ui) {
        archers->ui->can_click = false;
        archers->ui->can_hover = false;
    }
    if (archers->attacks && !archers->attacks->list.empty()) {
        const Ref<Attack>& shot = archers->attacks->list.front();
        EntityDb* db = store.services.db;
        // This is the template, not one arrow, so the new damage reaches arrows created from it
        // afterwards. The old values are saved first because the originals are overwritten. With
        // 50 health, 50 / 4 = 12.5 gives 13 damage.
        const EntityPtr arrow = db && shot->bullet ? db->find_template(shot->bullet->view()) : EntityPtr();
        const std::string enemy(self->extra.get("enemy_health_t").string_or(""));
        const EntityPtr tutorial_enemy = db && !enemy.empty() ? db->find_template(enemy) : EntityPtr();
        if (arrow && arrow->bullet && tutorial_enemy && tutorial_enemy->health) {
            arrow->extra.set("_damage_min", arrow->bullet->damage_min);
            arrow->extra.set("_damage_max", arrow->bullet->damage_max);
            const double damage = std::ceil(tutorial_enemy->health->hp_max / 4);
            arrow->bullet->damage_min = damage;
            arrow->bullet->damage_max = damage;
        }
        // Replaces the whole ban mask of this tower's first attack; the tower template is not
        // touched.
        shot->vis_bans = F_CUSTOM;
    }
    emit_signal(store, "ftue-step", "click_archers_build");
    queue_remove(store, self);
}

void register_tutorial_tower_behaviours(EntityDb& db) {
    db.scripts().add({
        {"controller_tower_knights_tutorial", {.insert = &controller_tower_knights_tutorial_insert}},
        {"controller_tutorial_build_tower_sequence", {.update = &controller_tutorial_build_tower_sequence_update}},
    });
}

}  // namespace zq::game

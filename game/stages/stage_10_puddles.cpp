// Stage 10's holes in the ice: at an entrance puddle the enemies of its
// path dive under the ice (out of reach, shown only by a shadow), at the
// exit puddle of that path they come out as they were.

#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/powers/power_kit.hpp"
#include "game/stages/stage_10.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

// What stays under the ice: the enemy's bans become every flag but these.
constexpr std::uint32_t k_under_ice_bans = F_ALL & ~(F_ENEMY | F_WATER);

// Entrance and exit puddles are separate coroutines that scan for enemies in reach every tick and
// share their state through free fields on the enemy itself. The entrance saves flags and unit
// settings there, hides the enemy, narrows what can target it and spawns a shadow. The exit acts
// on enemies marked _passed_entrance, puts the saved values back and removes the shadow. It then
// leaves a grace mark that entrances respect, so an enemy coming out close to an entrance does not
// dive again at once.
bool ignored_sprite(const Sprite& s) {
    return s.extra.get("_ignore_stage_10_puddles").truthy();
}

// Showing does not recall which sprites were hidden before the dive, so a sprite that manages its
// own visibility must carry the ignore mark.
void show_sprites(Entity& e, bool on) {
    if (!e.render) return;
    for (const Ref<Sprite>& s : e.render->sprites)
        if (!ignored_sprite(*s)) s->hidden = !on;
}

bool excluded(const Aura& a, const Entity& e) {
    return std::find(a.excluded_templates.begin(), a.excluded_templates.end(), e.template_name) !=
           a.excluded_templates.end();
}

// Enemies of the puddle's path inside its reach that pass its vis filter.
std::vector<EntityPtr> walkers(Store& store, const Entity& self) {
    std::vector<EntityPtr> out;
    const Aura& a = *self.aura;
    // A puddle without a pid serves the path with index 0.
    const double pid = self.extra.get("pid").number_or(0);
    const Vec2 at = where(self);
    for (const auto& [id, e] : store.entities) {
        if (!e->enemy || !e->nav_path || !e->health || e->health->dead || e->pending_removal || !e->vis) continue;
        // The vis filter works both ways: the enemy's flags against the puddle's bans, and its
        // bans against the puddle's flags. To find a diver, an exit must therefore not ban
        // F_WATER, and its own flags may hold nothing beyond F_ENEMY and F_WATER.
        if (e->nav_path->pi != pid || (e->vis->flags & a.vis_bans) || (e->vis->bans & a.vis_flags)) continue;
        if (excluded(a, *e) || !is_inside_ellipse(where(*e), at, a.radius)) continue;
        out.push_back(e);
    }
    return out;
}

void splash(Store& store, const Entity& self, Vec2 at) {
    s35_spawn(store, self.extra.get("splash_fx").string_or(""), at);
    queue_sound(store, name_of(self.extra.get("sound_water_splash")));
}

Task<> entrance_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    while (true) {
        for (const EntityPtr& e : walkers(store, *self)) {
            FreeFields& x = e->extra;
            // Skips enemies already under the ice, those fresh out of an exit, and flyers.
            if (x.get("_passed_entrance").truthy() || !x.get("_exit_grace_period").is_nil() ||
                x.get("_flying").truthy())
                continue;
            x.set("_passed_entrance", true);
            splash(store, *self, where(*e));
            const Value forced = e->vis->extra.get("_force_old_flags");
            // Saved before F_WATER is added, or the exit would bring the enemy up with the water
            // flag still on. A number in _force_old_flags takes the place of the current flags.
            x.set("_old_vis_flags", forced.is_number() ? forced.as_number() : static_cast<double>(e->vis->flags));
            e->vis->flags |= F_WATER;
            BanStack(*e->vis).push(BanRow{BanOp::set, k_under_ice_bans});
            x.set("_puddle_pushed_bans", true);
            // Out of reach under the ice, it leaves the bottom panel too.
            power_hide_info_if_selected(store, e->id);
            if (e->health_bar && f.get("hide_healthbar").truthy()) e->health_bar->hidden = true;
            if (e->ui && f.get("remove_ui").truthy()) e->ui->can_click = false;
            if (e->unit) {
                // Both settings are switched off while under the ice, so their values are kept for
                // exit_update to restore.
                x.set("_orig_can_explode", e->unit->can_explode);
                x.set("_orig_show_blood_pool", e->unit->show_blood_pool);
                e->unit->can_explode = false;
                e->unit->show_blood_pool = false;
            }
            show_sprites(*e, false);
            if (EntityPtr shadow = store.services.db->create_entity(f.get("ice_shadow").string_or(""))) {
                // The id has to be in place before the insert, because shadow_update reads it once
                // at its start.
                shadow->extra.set("target_id", static_cast<double>(e->id));
                if (!shadow->pos) shadow->pos = Ref<Pos>::make();
                shadow->pos->x = where(*e).x;
                shadow->pos->y = where(*e).y;
                queue_insert(store, shadow);
                x.set("_ice_shadow_decal", static_cast<double>(shadow->id));
            }
        }
        co_await next_tick();
    }
}

Task<> exit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> grace;
    const double grace_period = self->extra.get("exit_grace_period").number_or(0);
    while (true) {
        // Ends the grace of enemies this exit let out. With an exit_grace_period of 2, one that
        // came out at 30 can dive again from about 32; setting the field to nil is what entrances
        // look for.
        std::erase_if(grace, [&](const EntityPtr& e) {
            if (!time_passed(store.tick_ts - e->extra.get("_exit_grace_period").number_or(0), grace_period)) return false;
            e->extra.set("_exit_grace_period", Value());
            return true;
        });
        for (const EntityPtr& e : walkers(store, *self)) {
            FreeFields& x = e->extra;
            if (!x.get("_passed_entrance").truthy()) continue;
            x.set("_passed_entrance", Value());
            x.set("_exit_grace_period", store.tick_ts);
            grace.push_back(e);
            splash(store, *self, where(*e));
            // Without a saved value the current flags are used with F_WATER taken off.
            e->vis->flags = static_cast<std::uint32_t>(x.get("_old_vis_flags").number_or(e->vis->flags & ~F_WATER));
            // The row must equal the one the entrance pushed, and the mark ensures that a pop
            // answers a push.
            if (x.get("_puddle_pushed_bans").truthy()) BanStack(*e->vis).pop(BanRow{BanOp::set, k_under_ice_bans});
            x.set("_puddle_pushed_bans", Value());
            // The bar and the click come back whether or not the entrance's hide_healthbar and
            // remove_ui had switched them off.
            if (e->health_bar) e->health_bar->hidden = false;
            if (e->ui) e->ui->can_click = true;
            if (e->unit) {
                e->unit->can_explode = x.get("_orig_can_explode").truthy();
                e->unit->show_blood_pool = x.get("_orig_show_blood_pool").truthy();
            }
            show_sprites(*e, true);
            if (const double* id = x.get("_ice_shadow_decal").if_number()) {
                // The shadow is looked up by id because it may have removed itself already.
                if (const EntityPtr shadow = find_entity(store, static_cast<EntityId>(*id))) queue_remove(store, shadow);
            }
            x.set("_ice_shadow_decal", Value());
        }
        co_await next_tick();
    }
}

// The shadow follows its enemy under the ice and goes with it.
Task<> shadow_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Read once, so a shadow stays with the same enemy for its whole life.
    const auto id = static_cast<EntityId>(self->extra.get("target_id").number_or(0));
    while (true) {
        const EntityPtr e = find_entity(store, id);
        // An enemy that dies or vanishes under the ice does not reach an exit, so the shadow has
        // to notice this and remove itself.
        if (!e || !e->pos || (e->health && e->health->dead)) break;
        self->pos->x = e->pos->x;
        self->pos->y = e->pos->y;
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

void register_stage_10_puddle_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t["aura_stage_10_puddle_entrance"].update = &entrance_update;
    t["aura_stage_10_puddle_exit"].update = &exit_update;
    t["decal_stage_10_ice_shadow"].update = &shadow_update;
}

}  // namespace zq::game

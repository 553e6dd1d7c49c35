/*
 * Runs a timed smoke aura, a modifier that switches off its target's mouse interaction, and an
 * archer with a decal shadow. The aura's insertion scatters puffs and keeps their ids in its
 * `extra`; its update queues modifiers on what it reaches, cycle by cycle, until an end condition
 * queues its removal, and the remove handler then fades the listed puffs. The handlers of one
 * entity share state through such `extra` fields, so what insertion writes must still be there for
 * update and removal. The archer's link runs the other way: its insertion writes its id into the
 * shadow, which looks the archer up again every tick.
 */
#include "game/enemies/exalted_shadows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/area_damage.hpp"
#include "game/enemies/demons_crows.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_loop.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {
namespace {

using modkit::flag_field;
using modkit::number_field;
using modkit::target_of;

// Puffs sit 10 units inside the aura's edge; 15 candidates each; their
// loops start up to 30 frames early so they do not pulse together.
constexpr double k_puff_margin = 10;
constexpr int k_puff_candidates = 15;
constexpr int k_puff_phase_frames = 30;

bool aura_exalted_smoke_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    Aura& a = *self->aura;
    a.ts = store.tick_ts;
    if (self->render) {
        for (const Ref<Sprite>& s : self->render->sprites) s->ts = store.tick_ts;
    }
    // The update measures the lifetime against this copy and falls back to `duration` only if it
    // isn't a number, so the lifetime can be changed per entity without touching the aura's own
    // field.
    self->extra.set("actual_duration", Value(a.duration));
    const std::optional<Name> decal = name_of(free_field(*self, "decal_t"));
    const int count = static_cast<int>(free_field(*self, "amount_of_clouds").number_or(0));
    // Without a decal name or a count of at least 1 the cloud still goes in and applies its
    // modifiers; it just has no puffs.
    if (!decal || count < 1 || !store.services.db) return true;
    const Vec2 centre = where(*self);
    // Clamped so that a radius under 10 puts the puffs on the centre instead of giving a negative
    // ellipse. A radius of 60 gives 50 across and 50 * RANGE_ASPECT down.
    const double rx = std::max(0.0, a.radius - k_puff_margin);
    const PointGenerator in_cloud = [centre, rx](Store& s) {
        return random_point_in_ellipse(s, centre.x, centre.y, rx, rx * RANGE_ASPECT);
    };
    TablePtr decals = Table::make();
    for (const Vec2& at : generate_blue_noise_cluster(store, count, k_puff_candidates, in_cloud)) {
        EntityPtr puff = make_at(store, decal->view(), at);
        if (!puff) continue;
        if (puff->render && !puff->render->sprites.empty()) {
            const double early = static_cast<double>(game_random(store).integer(0, k_puff_phase_frames));
            // Back-dating the start puts the loop part-way through: a draw of 15 makes it look
            // begun 15 / FPS seconds ago. Only the first sprite is shifted; the tween below starts
            // now for every puff.
            puff->render->sprites.front()->ts = store.tick_ts - early / FPS;
        }
        if (puff->tween) puff->tween->ts = store.tick_ts;
        queue_insert(store, puff);
        decals->push(Value(static_cast<double>(puff->id)));
    }
    self->extra.set("decals", Value(decals));
    return true;
}

bool listed(const std::vector<Name>& names, Name n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

// Anything with a unit, a health bar or a tower, and vis: no health test,
// so towers and the dead are reached too.
bool smoke_reaches(const Aura& a, const Entity& e, Vec2 centre) {
    // `where` needs a position, so this test has to come before the ellipse check.
    if (!(e.unit || e.health_bar || e.tower) || !e.vis || !e.pos) return false;
    // Bans work both ways: the target is skipped if it is of a kind the aura bans, or if it bans a
    // kind the aura is.
    if ((e.vis->flags & a.vis_bans) || (e.vis->bans & a.vis_flags)) return false;
    if (!is_inside_ellipse(where(e), centre, a.radius)) return false;
    // An absent allow list admits every template, but one that is present and empty admits none.
    // An empty exclusion list excludes nothing.
    if (a.allowed_templates && !listed(*a.allowed_templates, e.template_name)) return false;
    if (!a.excluded_templates.empty() && listed(a.excluded_templates, e.template_name)) return false;
    return !(a.filter_source && a.source_id && e.id == *a.source_id);
}

// The tick's source gates: true when this tick applies nothing.
bool source_gated(Store& store, const EntityPtr& self) {
    const Aura& a = *self->aura;
    const EntityPtr source = find_entity(store, a.source_id);
    if (a.requires_magic) {
        // With `requires_magic`, a source that is gone or isn't an enemy gates the tick. Otherwise
        // the first sprite is shown or hidden to match whether the source can do magic at the
        // moment.
        if (!source || !source->enemy) return true;
        const bool magic = source->enemy->can_do_magic;
        if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = !magic;
        if (!magic) return true;
    }
    if (const std::optional<double> bits = number_field(a.extra, "source_vis_flags"); bits && source && source->vis) {
        if (source->vis->bans & static_cast<std::uint32_t>(*bits)) return true;
    }
    // A missing source doesn't gate here; the update loop ends the aura for that, and only when
    // `track_source` is set.
    return flag_field(a.extra, "requires_alive_source") && source && is_dead(*source);
}

Task<> aura_exalted_smoke_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    {
        const EntityPtr source = find_entity(store, self->aura->source_id);
        if (self->aura->track_source && source && source->pos) self->pos = source->pos;
    }
    // These settings and the modifier list are read once, so later changes to them have no effect
    // on a running aura. `cycles`, `duration` and the source settings are read afresh each tick.
    const FreeFields& f = self->aura->extra;
    const std::optional<double> max_count = number_field(f, "max_count");
    const std::optional<double> window = number_field(f, "apply_duration");
    const std::optional<double> resets = number_field(f, "cast_resets_sprite_id");
    const bool stop_on_max = flag_field(f, "stop_on_max_count");
    const bool hide_source_fx = flag_field(f, "hide_source_fx");
    const std::vector<Name> mods = area_mod_names(*self->aura);
    // Set back by one cycle so that the first application falls `apply_delay` seconds after the
    // start. Starting at 10 with a cycle of 0.5 and a delay of 0.2, `last` is 9.7 and the cycle is
    // complete at 10.2.
    double last = store.tick_ts - self->aura->cycle_time + number_field(f, "apply_delay").value_or(0);
    std::optional<double> first;
    double cycles = 0;
    double victims = 0;
    for (;;) {
        const Aura& a = *self->aura;
        const double now = store.tick_ts;
        // A `last` this far ahead keeps the elapsed time negative, so nothing more is applied. The
        // aura itself lives on until one of the exits below.
        if (flag_field(self->extra, "interrupt")) last = 1e99;
        if (a.cycles && cycles >= *a.cycles) break;
        // A negative `duration` means no time limit, whatever `actual_duration` holds.
        if (a.duration >= 0 && time_passed(now - a.ts, free_field(*self, "actual_duration").number_or(a.duration))) break;
        // Without `stop_on_max_count`, reaching the maximum stops the handing out but leaves the
        // aura in place.
        if (stop_on_max && max_count && victims >= *max_count) break;
        if (a.track_source && a.source_id) {
            const EntityPtr source = find_entity(store, a.source_id);
            if (!source || (is_dead(*source) && !a.track_dead)) break;
        }
        // The window opens at the first application, not at insertion: with `apply_duration` 2 and
        // a first application at 10.2, it closes after 12.2.
        const bool window_over = window && first && time_passed(now - *first, *window);
        // The gate is called first so that its sprite switch is kept up to date every tick, not
        // only when a cycle is due.
        if (!source_gated(store, self) && time_reached(now - last, a.cycle_time) && !window_over) {
            if (resets && self->render && *resets >= 1 && *resets <= static_cast<double>(self->render->sprites.size())) {
                // The sprite id counts from 1, so 1 is `sprites[0]`; the test above keeps the
                // index in range.
                self->render->sprites[static_cast<std::size_t>(*resets) - 1]->ts = now;
            }
            if (!first) first = now;
            last = now;
            // Counted before the search for targets, so a cycle that finds nobody still uses up
            // one of `cycles`.
            ++cycles;
            const std::optional<double> per_cycle = a.targets_per_cycle;
            double served = 0;
            const Vec2 centre = where(*self);
            for (const auto& [id, e] : store.entities) {
                if (!smoke_reaches(a, *e, centre)) continue;
                // Limits are tested before each target, so a target that gets through receives the
                // whole modifier list. With `targets_per_cycle` 2 the third entity in reach ends
                // the scan.
                if ((per_cycle && served + 1 > *per_cycle) || (max_count && victims >= *max_count)) break;
                ++served;
                for (const Name& name : mods) {
                    EntityPtr m = store.services.db->create_entity(name.view());
                    if (!m || !m->modifier) continue;
                    m->modifier->level = a.level;
                    m->modifier->target_id = e->id;
                    // The modifier's source is the aura, not the entity that cast it.
                    m->modifier->source_id = self->id;
                    // The caster still receives the modifier, only without its visuals.
                    if (hide_source_fx && a.source_id && e->id == *a.source_id) m->render.reset();
                    queue_insert(store, m);
                    // Counts modifiers queued, not entities: one target given two modifiers adds 2
                    // towards `max_count` and to the total signalled at the end.
                    ++victims;
                }
            }
        }
        co_await next_tick();
    }
    emit_signal(store, "aura-apply-mod-victims", Value(static_cast<double>(self->id)), Value(victims));
    queue_remove(store, self);
}

bool aura_exalted_smoke_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    fade_out_decals(store, free_field(*self, "decals"));
    return true;
}

bool unselectable_insert(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = target_of(store, self);
    if (!target) return false;
    if (target->ui) {
        // The old values must be saved before the switches are cleared, since removal restores
        // from these fields.
        self->extra.set("_ui_can_click", Value(target->ui->can_click));
        self->extra.set("_ui_can_select", Value(target->ui->can_select));
        self->extra.set("_ui_can_hover", Value(target->ui->can_hover));
        target->ui->can_click = false;
        target->ui->can_select = false;
        target->ui->can_hover = false;
    }
    const Value selected = store.ephemeral ? store.ephemeral->get(SELECTED_ENTITY_KEY) : Value();
    if (selected.is_number() && static_cast<EntityId>(selected.as_number()) == target->id) {
        emit_signal(store, "hide-bottom-info");
    }
    return true;
}

bool unselectable_remove(const EntityPtr& self, Store& store, MainScript& /*script*/) {
    EntityPtr target = target_of(store, self);
    if (!target || !target->ui) return true;
    // Puts back the saved values instead of switching everything on, so a target that couldn't be
    // hovered before still can't be.
    target->ui->can_click = free_field(*self, "_ui_can_click").truthy();
    target->ui->can_select = free_field(*self, "_ui_can_select").truthy();
    target->ui->can_hover = free_field(*self, "_ui_can_hover").truthy();
    return true;
}

bool exalted_archer_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The shared insertion goes first; if it refuses the archer, no shadow is made.
    if (!enemy_basic_with_random_range_insert(self, store, script)) return false;
    if (const std::optional<Name> shadow = name_of(free_field(*self, "shadow_decal"))) {
        if (EntityPtr decal = make_at(store, shadow->view(), where(*self))) {
            // Must be set before the shadow starts running, because its update reads the id only
            // once.
            decal->extra.set("target_id", Value(static_cast<double>(self->id)));
            queue_insert(store, decal);
        }
    }
    return true;
}

// The archer's shadow: under the archer wherever it goes, side-on or
// front-on as it walks, fading out when the archer dies or is gone.
Task<> decal_exalted_archer_shadow_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    static const Name side("loop_side");
    static const Name front("loop_front");
    static const Name out("out");
    const std::optional<EntityId> archer_id =
        free_field(*self, "target_id").is_number()
            ? std::optional<EntityId>(static_cast<EntityId>(free_field(*self, "target_id").as_number()))
            : std::nullopt;
    for (;;) {
        const EntityPtr archer = find_entity(store, archer_id);
        // Leaving before the follow step keeps the shadow where it last stood while it fades.
        if (!archer || !archer->pos || is_dead(*archer)) break;
        modkit::follow(self, archer);
        const Vec2 heading = archer->motion ? archer->motion->dest - where(*archer) : Vec2{};
        // The larger part of the heading decides: (30, -40) is front-on, since 40 > 30. A tie, or
        // an archer without motion, gives the side view.
        const bool frontal = std::abs(heading.y) > std::abs(heading.x);
        animation_start(self, frontal ? front : side, std::nullopt, store.tick_ts, true);
        co_await next_tick();
    }
    // Awaited so that the shadow stays in the world until the fade has played once.
    co_await y_animation_play(store, self, out, std::nullopt, store.tick_ts, 1);
    queue_remove(store, self);
}

// The game's loop, so the archer takes its step between volleys that
// outlast their cooldown.
Task<> exalted_archer_update(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    Task<> loop = y_enemy_plain_loop(store, self);
    co_await std::move(loop);
}

}  // namespace

// Assigns only the handlers named here; other handlers in these records are left as they were.
void register_exalted_shadow_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& smoke = s["aura_exalted_shadow_blades_smoke"];
    smoke.insert = &aura_exalted_smoke_insert;
    smoke.update = &aura_exalted_smoke_update;
    smoke.remove = &aura_exalted_smoke_remove;
    BehaviourRecord& unselectable = s["mod_exalted_shadow_blades_smoke_make_unselectable"];
    unselectable.insert = &unselectable_insert;
    unselectable.remove = &unselectable_remove;
    s["enemy_exalted_shadow_archer"].insert = &exalted_archer_insert;
    s["enemy_exalted_shadow_archer"].update = &exalted_archer_update;
    s["decal_exalted_shadow_archer_shadow"].update = &decal_exalted_archer_shadow_update;
}

}  // namespace zq::game

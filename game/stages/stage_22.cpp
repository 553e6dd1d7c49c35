// Stage 22, the elf rescue: the script opens the stage in two phases. Two
// roads start closed; after wave 3 the top one burns open, after wave 8 the
// bottom one, and with it two build spots come free. Each phase plays a
// short camera cinematic (or applies at once with `skip_cutscenes`; from
// the start outside the campaign, blitz and first-edition modes; never in
// blitz). The script also brings the stage's Veduzez and the elves'
// controller, which it holds back while a phase is near.

#include "game/stages/stage_22.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

using stage_08_kit::set;

constexpr double k_cam_pan_time = 1.8;
constexpr std::string_view k_cam_pan_ease = "in-out-sine";
constexpr double k_cam_zoom = 1.3;
constexpr Vec2 k_cam_default_pos{REF_W / 2, REF_H / 2};
constexpr double k_cam_default_zoom = 1;
// How long the camera stays on the spot after the swap before it pans back.
constexpr double k_phase_hold_time = 1.5;
constexpr Vec2 k_centre{512, 384};
constexpr Vec2 k_hero_pos{240, 450};

// Works both ways despite its name: true opens the build spot, false closes it. Returns false when
// no spot has this id.
bool disable_holder(Store& store, std::string_view id, bool enabled);

void apply_phase(Store& store, const Stage22Phase& phase);

// Also looks through the entities still waiting to be inserted, because level22_update uses it in
// its first run, when parts of the level may not be in the store yet. Those already marked for
// removal are left out of that second part.
std::vector<EntityPtr> all_of(Store& store, std::string_view t) {
    std::vector<EntityPtr> out = find_all_t(&store, t);
    for (const EntityPtr& e : store.pending_inserts)
        if (e->template_name.view() == t && !e->pending_removal) out.push_back(e);
    return out;
}

// Only the sprites are switched; the entity stays in the store and can be shown again.
void show_sprites(const EntityPtr& e, bool shown) {
    if (!e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) s->hidden = !shown;
}

bool skip_cutscenes(const Store& store) {
    return store.level && store.level->extra.get("skip_cutscenes").truthy();
}

void set_hold(const EntityPtr& elves, bool on) {
    if (elves) set(*elves, "_appear_hold", on);
}

// Waits until wave group n is over: a later group is ready, a later one has started, or the waves
// are finished and no enemies remain. For n = 3, a ready group with index 4 ends the wait although
// the current number is still 3. Returns with the elves' hold on, and the caller must take it off.
Task<> y_wait_wave_end(Store& store, int n, EntityPtr elves) {
    const auto waiting = [&] {
        const bool ready_later =
            store.next_wave_group_ready && store.next_wave_group_ready->get("group_idx").number_or(0) > n;
        return !ready_later && store.wave_group_number <= n && (!store.waves_finished || enemies_remain(store));
    };
    while (waiting()) {
        // During group n itself the hold goes on early if something is waiting for the signal that
        // all enemies died. Setting it again each tick changes nothing.
        if (store.wave_group_number == n)
            for (const auto& [list, wait] : store.wait_signal_handlers)
                if (wait.first == "all_enemies_died") set_hold(elves, true);
        co_await next_tick();
    }
    set_hold(elves, true);
}

// The roads are switched first and the signal for an already announced wave group is sent again
// afterwards, so its listeners can take the new roads into account.
void open_paths(Store& store, const Stage22Phase& phase) {
    if (PathDb* paths = store.services.path_db)
        for (const int pi : phase.paths) paths->activate_path(pi);
    if (store.next_wave_group_ready) emit_signal(store, "next-wave-ready", Value(store.next_wave_group_ready));
}

// Only sends the signal and returns at once, so a caller that needs the camera in place has to
// wait k_cam_pan_time itself.
void pan(Store& store, Vec2 at, double zoom) {
    emit_signal(store, "pan-zoom-camera", Value(k_cam_pan_time), Value(Table::make_record({{"x", at.x}, {"y", at.y}})),
                Value(zoom), Value(std::string(k_cam_pan_ease)));
}

// Makes the entity with its animations starting now but does not insert it; that is left to the
// caller. Null when the template can't be made.
EntityPtr at_centre_now(Store& store, std::string_view t) {
    EntityPtr e = make_at(store, t, k_centre);
    if (!e) return {};
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
    return e;
}

// The phase is held by reference across the waits, which works because stage_22_phases returns a
// static array.
Task<> y_run_phase(Store& store, const Stage22Phase& phase) {
    if (EntityPtr fx = at_centre_now(store, phase.explosion)) queue_insert(store, fx);
    queue_sound(store, Name("EnemyTwilightStormcallerTeleport"));
    co_await y_wait(store, phase.sound_delay);
    queue_sound(store, Name(phase.sound));
    // Both delays count from the explosion, so only the difference is left to wait. With equal
    // delays, such as the first phase's 76 frames each, the swap follows the sound directly.
    co_await y_wait(store, phase.swap_delay - phase.sound_delay);
    apply_phase(store, phase);
}

// The roads open before the camera moves, and the explosion waits until it has arrived. The two
// pans and the hold take 1.8 + 1.5 + 1.8 = 5.1 seconds, plus the phase's swap delay.
Task<> y_phase_cinematic(Store& store, const Stage22Phase& phase) {
    emit_signal(store, "hide-gui");
    emit_signal(store, "start-cinematic");
    open_paths(store, phase);
    pan(store, phase.camera, k_cam_zoom);
    co_await y_wait(store, k_cam_pan_time);
    co_await y_run_phase(store, phase);
    co_await y_wait(store, k_phase_hold_time);
    pan(store, k_cam_default_pos, k_cam_default_zoom);
    co_await y_wait(store, k_cam_pan_time);
    emit_signal(store, "show-gui");
    emit_signal(store, "end-cinematic");
}

void insert_stage_hero(Store& store) {
    EntityPtr hero = insert_hero(store, k_stage_22_hero, k_hero_pos);
    if (hero && s35_cutscenes_skipped(store)) hero->extra.set("ignore_in_animation", true);
}

// First puts the stage in its closed state in every mode, then takes one of three courses:
// campaign and ZQ1 play the phases after their waves, blitz stays closed, and any other mode
// applies both phases at once.
Task<> level22_update(std::shared_ptr<StageScript>, Store& store) {
    EntityPtr elves = make_at(store, k_stage_22_elves, k_centre);
    if (elves) queue_insert(store, elves);
    const double mode = store.level_mode;
    const bool story = mode == GAME_MODE_CAMPAIGN || mode == GAME_MODE_ZQ1;
    if (story) insert_stage_hero(store);
    for (const Stage22Phase& p : stage_22_phases()) {
        for (const std::string_view t : p.show)
            for (const EntityPtr& e : all_of(store, t)) show_sprites(e, false);
        // A spot a phase frees must be in the level's locations, or the
        // phase would free nothing: the stage fails rather than plays on.
        for (const std::string_view h : p.holders)
            if (!disable_holder(store, h, false))
                throw std::runtime_error("the level has no build spot " + std::string(h) + " for its phase");
    }
    // This branch comes before the roads are closed, so they never need opening here; apply_phase
    // does not touch roads.
    if (!story && mode != GAME_MODE_BLITZ) {
        for (const Stage22Phase& p : stage_22_phases()) apply_phase(store, p);
        co_return;
    }
    if (PathDb* paths = store.services.path_db)
        for (const Stage22Phase& p : stage_22_phases())
            for (const int pi : p.paths) paths->deactivate_path(pi);
    // Blitz ends here, with the phases' roads and build spots closed for good.
    if (!story) co_return;
    // The first suspension of the script: everything above runs in one go, so no tick passes with
    // the stage half set up.
    co_await next_tick();
    // The phases are played strictly in array order, so their waves must ascend, as 3 and 8 do.
    for (const Stage22Phase& p : stage_22_phases()) {
        co_await y_wait_wave_end(store, p.after_wave, elves);
        level_log(store, LogLevel::debug, "phase after wave %s", p.after_wave);
        // Asked anew for each phase. The short way opens the roads and swaps the scenery with no
        // explosion, sound or camera move.
        if (skip_cutscenes(store)) {
            open_paths(store, p);
            apply_phase(store, p);
        } else {
            co_await y_phase_cinematic(store, p);
        }
        // Undoes the hold from y_wait_wave_end, but only once the phase is completely over.
        set_hold(elves, false);
    }
}

void level22_preprocess(StageScript& level, Store& store) {
    level.skippable_cutscenes = Value(true);
    if (store.level_mode == GAME_MODE_CAMPAIGN) level.show_comic_idx = 14;
}

// A spot of a phase is no build spot until the phase comes: hidden,
// blocked, and neither tapped nor hovered.
bool disable_holder(Store& store, std::string_view id, bool enabled) {
    std::vector<EntityPtr> all;
    for (const auto& [eid, e] : store.entities) all.push_back(e);
    all.insert(all.end(), store.pending_inserts.begin(), store.pending_inserts.end());
    bool found = false;
    for (const EntityPtr& e : all) {
        // The search does not stop at the first match, so every spot that carries the id is
        // switched.
        if (!e->tower || !e->tower_holder || e->pending_removal || !e->tower->holder_id || *e->tower->holder_id != id)
            continue;
        // Only the first two sprites are switched; the minimum covers an entity that has fewer,
        // and further ones keep their state.
        if (e->render)
            for (std::size_t i = 0; i < std::min<std::size_t>(2, e->render->sprites.size()); ++i)
                e->render->sprites[i]->hidden = !enabled;
        e->tower->blocked = !enabled;
        e->tower->can_hover = enabled;
        if (e->ui) e->ui->can_click = enabled;
        found = true;
    }
    if (!found) level_log(store, LogLevel::error, "the level has no build spot %s for its phase", id);
    return found;
}

// Swaps the scenery in one call, without waiting. New pieces go in before the old ones are
// removed.
void apply_phase(Store& store, const Stage22Phase& phase) {
    Simulation* sim = store.services.simulation;
    for (const std::string_view t : phase.add) {
        EntityPtr e = at_centre_now(store, t);
        if (!e) continue;
        // With a simulation at hand the new entity is passed to the systems and inserted right
        // here, instead of waiting in the queue.
        if (sim) {
            for (const System* s : sim->systems_on_queue()) s->on_queue(e, store, true);
            sim->insert_entity(e);
        } else {
            queue_insert(store, e);
        }
    }
    for (const std::string_view t : phase.remove)
        for (const EntityPtr& e : all_of(store, t)) {
            // The removal is only queued, so the sprites are hidden now to make the piece vanish
            // at once.
            show_sprites(e, false);
            queue_remove(store, e);
        }
    for (const EntityPtr& a : all_of(store, k_stage_22_archer))
        if (stage_08_kit::field(*a, "hide_at_wave") == phase.after_wave + 1) {
            show_sprites(a, false);
            queue_remove(store, a);
        }
    for (const std::string_view t : phase.fade)
        for (const EntityPtr& e : all_of(store, t))
            if (e->tween) {
                // The tween's clock must restart together with enabling it, or it would run from
                // an old time stamp and could jump ahead.
                e->tween->ts = store.tick_ts;
                e->tween->disabled = false;
            }
    for (const std::string_view t : phase.show)
        for (const EntityPtr& e : all_of(store, t)) show_sprites(e, true);
    // The result can be ignored because level22_update has already refused a level that lacks one
    // of these spots.
    for (const std::string_view h : phase.holders) disable_holder(store, h, true);
}

}  // namespace

// The array is built once and lives to the end of the program, so coroutines may keep references
// to its entries.
const std::array<Stage22Phase, 2>& stage_22_phases() {
    static const std::array<Stage22Phase, 2> phases = {{
        {3, "fx_stage_22_path_explosion_top", "Stage22PathAboveBurn", {420, 680}, {3}, fts(76), fts(76),
         {"decal_stage_22_mask_3", "decal_stage_22_mask_6"},
         {"decal_stage_22_path_fire_top", "decal_stage_22_path_fire_top_up"}, {}, {}, {}},
        {8, "fx_stage_22_path_explosion_down", "Stage22PathBelowBurn", {60, 300}, {5}, fts(72), fts(66),
         {"decal_stage_22_mask_1", "decal_stage_22_mask_2"},
         {"decal_stage_22_path_fire_down", "decal_stage_22_path_fire_down_up"}, {"decal_stage_22_mask_7"},
         {"12", "13"}, {}},
    }};
    return phases;
}

StageScript stage_22_script() {
    StageScript s;
    s.preprocess = &level22_preprocess;
    s.init = &stage_68_insert_locations;
    s.update = &level22_update;
    // The elves stand on their perches and land on the roads they name; the
    // phases open roads 3 and 5 and free build spots 12 and 13, which the
    // level's locations hold.
    LevelNeed every;
    every.entities = {{std::string(k_stage_22_archer), 4}, {"decal_stage_22_elf_trigger", 1}};
    // Taken from the phase table, so a template added to a phase's fade list is required of the
    // level too.
    for (const Stage22Phase& p : stage_22_phases())
        for (const std::string_view t : p.fade) every.entities.push_back({std::string(t), 1});
    every.entities.push_back({"decal_stage_22_mask_7", 1});
    for (const int pi : {1, 2, 3, 4, 5, 6, 7}) every.paths.push_back({pi, 8});
    s.needs.push_back(every);
    return s;
}

// An entry already stored under this name is replaced, so calling this twice does no harm.
void add_stage_scripts_22(StageScriptTable& table) {
    table.insert_or_assign("level22", stage_22_script());
}

void register_stage_22_behaviours(EntityDb& db) {
    register_stage_22_elf_behaviours(db);
}

void register_stage_22_templates(EntityDb& db) {
    register_stage_68_template_file(db, "stage_22.tbl");
    bind_stage_22_walker_filter(db);
}

}  // namespace zq::game

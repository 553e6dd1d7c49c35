#pragma once
// What the stages 3 to 5 share between their files: the registration of each
// stage's records and scripts, and the small steps their objects repeat
// (taps, finding another object, the cinematic signals).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/core/vec2.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// Records of the stage-3 fishing game, sheep and cow.
void register_stage_03_behaviours(EntityDb& db);
/// Records of the stage-4 crane, wall and mine cart.
void register_stage_04_behaviours(EntityDb& db);
/// Records of the stage-5 fire, upper path and town.
void register_stage_05_behaviours(EntityDb& db);
/// Records of the stage-5 tree, its blessing and the forest spirits.
void register_stage_05_tree_behaviours(EntityDb& db);
/// Binds the wave-event handlers of stage 4 and 5 controllers to their templates.
void bind_stage_03_05_events(EntityDb& db);

/// A wave event the sheets raise, and the handler of the template's record that takes it.
struct StageEventBinding {
    std::string_view tmpl, event, handler;
};
/// Gives each template the events bound to it here (in order), each to its
/// record's handler; a template none of whose handlers is registered is
/// left alone.
void bind_stage_event_handlers(EntityDb& db, std::span<const StageEventBinding> bindings);

/// The stage script of level04.
StageScript stage_04_script();
/// The stage script of level05.
StageScript stage_05_script();

/// The holders and defend points of the level's locations file, as every
/// stage of this group puts them in at init.
void insert_stage_locations(StageScript& level, Store& store);

/// Whether the player tapped the entity since its routine last looked.
bool s35_tapped(const Entity& e);
/// Forgets a tap.
void s35_clear_tap(Entity& e);
/// Switches taps on or off.
void s35_set_clickable(Entity& e, bool on);
/// The first (or, with `last`, the last) entity of that template in the
/// world or queued for it; none.
EntityPtr s35_find(Store& store, std::string_view template_name, bool last = false);
/// Creates an entity of the template at a point and queues it; none when
/// the template is unknown.
EntityPtr s35_spawn(Store& store, std::string_view template_name, std::optional<Vec2> pos = std::nullopt);
/// Queues a damage record of `value` points from `source` to `target`.
void s35_damage(Store& store, EntityId source, EntityId target, double value, std::uint32_t type);
/// Queues a modifier of the template on `target` from `source`; none when unknown.
EntityPtr s35_modifier(Store& store, std::string_view template_name, EntityId source, EntityId target);
/// Queues the framework's screen shake.
void s35_shake(Store& store, double amplitude, double duration, double freq_factor);
/// The camera's closing zoom: 1.3 on phones and tablets, 1 elsewhere.
double s35_closing_zoom(const Store& store);
/// The stage skips its intro: a restart, or `skip_cutscenes` on the stage script.
bool s35_cutscenes_skipped(const Store& store);
/// Emits "pan-zoom-camera" (seconds, {x, y}, zoom).
void s35_pan(Store& store, double seconds, Vec2 at, double zoom);
/// Opens a cinematic: "show-curtains", "hide-gui", "start-cinematic".
void s35_open_cinematic(Store& store);
/// Closes it: "hide-curtains", the camera back to `at` in `seconds` at the
/// closing zoom, "show-gui", "end-cinematic".
void s35_close_cinematic(Store& store, double seconds, Vec2 at);

/// Adds the scripts of stages 3 to 5 to `table`.
void add_stage_scripts_03_05(StageScriptTable& table);
/// Records of stages 3 to 5.
void register_stage_behaviours_03_05(EntityDb& db);
/// Templates of stages 3 to 5.
void register_stage_templates_03_05(EntityDb& db);

}  // namespace zq::game

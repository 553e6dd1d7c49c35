#pragma once
// What the pieces of stage 18's script share: the stage's objects by
// template, the phase table, the camera moves, the small routines that the
// transitions and the boss phase call, and the relocation of units that a
// grid change strands.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/store.hpp"

namespace zq::game::s18 {

inline constexpr std::string_view k_nightfall = "decal_stage_18_nightfall";
inline constexpr std::string_view k_body = "decal_stage_18_vuduva_body";
inline constexpr std::string_view k_vuduva_ctl = "controller_stage_18_vuduva";
inline constexpr std::string_view k_rurudu_ctl = "controller_stage_18_rurudu";
inline constexpr std::string_view k_rurudu_body = "decal_stage_18_rurudu_body";
inline constexpr std::string_view k_door = "decal_stage_18_puerta";
inline constexpr std::string_view k_overlay = "decal_nightfall_overlay";
inline constexpr std::string_view k_dazir = "hero_stage_18_dazir";
inline constexpr std::string_view k_boss = "enemy_stage_18_vuduva";
inline constexpr std::string_view k_illusion = "enemy_stage_18_vuduva_illusion";
inline constexpr std::string_view k_portal_event = "stage_18_portal";
inline constexpr std::string_view k_door_event = "stage_18_puerta";
inline constexpr std::string_view k_boss_wave = "Boss_1";
inline constexpr int k_max_path = 22;

struct Phase {
    std::vector<int> paths;
    int after_wave = 0;
    std::string_view grid;
    bool ensure_night = false;
};
/// The three phases, in order (index 0 is phase 1).
const std::array<Phase, 3>& phases();

struct Camera {
    double seconds;
    Vec2 at;
    double zoom;
};
inline constexpr Camera k_cam_balcony{0.8, {512, 768}, 1.3};
inline constexpr Camera k_cam_wide{0.6, {512, 400}, 1};
inline constexpr Camera k_cam_play{0.6, {512, 450}, 1};

// ---- shared routines ----
EntityPtr find_entity(Store& store, std::string_view template_name);
std::vector<EntityPtr> find_all(Store& store, std::string_view template_name);
bool is_story_mode(const Store& store);
bool cutscenes_skipped(const Store& store);
/// Offers `e` to the systems' insertion step, then puts it in the store at once.
void insert_now(Store& store, const EntityPtr& e);
Task<> y_wait_level_entities(Store& store);
void trigger_nightfall(Store& store, bool instant = false);
Vec2 balcony_balloon_pos(const Entity& body);
void launch_next_wave(Store& store);
/// Stops the stage's music.
void stop_music(Store& store);
void switch_to_phase_2_music(Store& store);
void pan(Store& store, const Camera& c);
void balloon(Store& store, std::string_view id, Vec2 at);
/// Plays `anim` once on sprite 1 and waits for its end (at most `cap` seconds).
Task<> y_play(Store& store, EntityPtr e, std::string_view anim, double cap = 12);
/// Starts `anim` on sprite 1, looping or once, from now.
void start_anim(Store& store, const EntityPtr& e, std::string_view anim, bool loop);
/// Waits for the end of sprite 1's animation (at most `cap` seconds).
Task<> y_anim_end(Store& store, EntityPtr e, double cap = 12);
bool shows(const Entity& e, std::string_view anim);
void hide_sprite_1(const EntityPtr& e, bool hidden);
void hide_all(const EntityPtr& e);
bool alive_here(const Store& store, const EntityPtr& e);

// ---- phases ----
void set_phase_paths(Store& store, int idx);
struct Relocation {
    std::vector<EntityPtr> units;
    std::vector<EntityPtr> towers;
};
std::optional<Relocation> apply_phase_terrain(Store& store, int idx, bool walk);
void set_background(Store& store);
void apply_phase_background(Store& store, int idx);
void apply_phase(Store& store, int idx);

// ---- relocation ----
Relocation relocate_stranded_units(Store& store, bool walk);
Task<> y_wait_relocation_settled(Store& store, Relocation tracked, double timeout = 6);
std::optional<Vec2> nearest_walkable_pos(const Store& store, double x, double y, std::uint32_t mask);
std::optional<Vec2> nearest_mid_path_pos(const Store& store, double x, double y, std::uint32_t mask);

// ---- the night, the portals, the door ----
void close_portals(Store& store);
void open_top_portals(Store& store, bool silent);
void set_front_portals_hidden(Store& store, bool hidden);
void swap_portals_to_phase_2(Store& store);
/// Starts the day water's fades (or removes it at once); the longest fade.
double start_water_fades(Store& store, bool instant);
Task<> y_fade_phase_1_water(Store& store, bool instant, std::optional<double> max_wait = std::nullopt);
void swap_body_to_phase_2(Store& store);
void hide_back_portal(Store& store);
void remove_balcon_masks(Store& store);
void remove_puerta_night_overlay(Store& store);
void apply_night_visuals(Store& store, bool sync);
/// Tells the door, as the wave sheet does: "open" or "close".
void fire_door(Store& store, std::string_view action);
/// The door's night look, looping by its state.
void door_on_nightfall(const EntityPtr& door, Store& store);
/// The nightfall's final state at once (once only).
void nightfall_apply_final(const EntityPtr& driver, Store& store);
void nightfall_set_day_bg_hidden(Store& store, bool hidden);

// ---- the transitions and the boss ----
EntityPtr spawn_dazir(Store& store, bool instant);
Task<> y_dazir_intro_sequence(Store& store);
Task<> y_phase_2_transition(Store& store);
Task<> y_phase_3_transition(Store& store);
void apply_rurudu_wasteland(Store& store);
Task<> y_boss_phase(Store& store);

}  // namespace zq::game::s18

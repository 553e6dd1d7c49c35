#pragma once
// What the files of stage 21 share: the names of its objects, free fields,
// the hunters' operations, bounded waits for placed entities, the grid
// overlays and the timed sound list.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/value.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game::s21 {

inline constexpr std::string_view k_controller = "controller_stage_21";
inline constexpr std::string_view k_throne = "decal_stage_21_boss_throne";
inline constexpr std::string_view k_slaves = "decal_stage_21_esclavos";
inline constexpr std::string_view k_boss_road = "decal_stage21_7_camino_boss";
inline constexpr std::string_view k_spawner = "decal_stage_21_spawner";
inline constexpr std::string_view k_captives = "decal_stage_21_princess_captives";
inline constexpr std::string_view k_hunter = "soldier_stage_21_hunter_reinforcement";
inline constexpr std::string_view k_boss = "enemy_boss_bandit";
inline constexpr std::string_view k_boss_spawn = "enemy_boss_bandit_spawn";
inline constexpr std::string_view k_grid_wave6 = "level21_grid_wave6";
inline constexpr std::string_view k_grid_boss = "level21_grid_wave_boss";
inline constexpr const char* k_princesses[] = {"bandit_princess_trickster", "bandit_princess_bandit",
                                               "bandit_princess_blackguard_stage_21"};
/// How long a wait for an entity the level data places may last.
inline constexpr double k_find_timeout = 5;

/// The stage's logger, "level21".
Logger log(const Store& store);

bool flag(const Entity& e, std::string_view key);
void set(Entity& e, std::string_view key, Value v);
double field(const Entity& e, std::string_view key, double fallback = 0);
/// The free field `key` of the entity's `delayed_play`.
bool dp_flag(const Entity& e, std::string_view key);
void dp_set(Entity& e, std::string_view key, bool on);
bool alive(const Store& store, const EntityPtr& e);
bool skip_cutscenes(const Store& store);
EntityPtr first_of(const Store& store, std::string_view tmpl);

// ---- hunters and units ----
EntityPtr spawn_hunter(Store& store, Vec2 at, bool silent);
EntityPtr place_hunter_at(Store& store, Vec2 at, bool silent);
void park_at(Entity& e, Vec2 at);
void move_to(Entity& e, Vec2 dest);
void freeze_idle(Entity& e, std::optional<bool> flip_x);
void set_idle_flip(const std::vector<EntityPtr>& units, double chance);
std::function<void()> silence_rally_vo(const std::vector<EntityPtr>& units);
/// Waits for an entity of the template: at most `timeout` seconds, then an
/// error is logged and nothing is returned.
/// `tmpl` must outlive the wait (a name of static text or of the store).
Task<EntityPtr> y_find_entity(Store& store, std::string_view tmpl, double timeout = k_find_timeout);
/// Waits until every unit stands within sqrt(threshold) of its rally centre.
Task<> y_wait_arrival(Store& store, std::vector<EntityPtr> units, double threshold = 100);
/// The hero of team slot `slot` (1, 2), waited for; none without one.
Task<EntityPtr> y_team_hero(Store& store, int slot);
/// The level data's spawn position of a team slot.
Vec2 slot_spawn_pos(const Store& store, int slot);

// ---- the grid ----
/// Copies the named grid of the level's grid file over the current one,
/// column by column, and forgets cached routes; false when it is missing.
bool overlay_grid(Store& store, std::string_view key);
void open_boss_grid(Store& store);
/// The tent's cover, as the camp explosion calls it: shows the boss road
/// named by the record and lays the boss grid.
void run_cover(Store& store, const Value& cover);

// ---- the wave-6 hunters ----
struct PendingHunters {
    std::size_t next = 0;
    double ts = 0;
    std::vector<EntityPtr> hunters;
    std::vector<std::function<void()>> restore_vo;
    EntityPtr throne;
    bool angry_released = false;
};
PendingHunters spawn_wave6_hunters(Store& store);
bool update_wave6_hunters(Store& store, PendingHunters& p);
void place_wave6_hunters(Store& store);

// ---- the captives ----
EntityPtr spawn_captives(Store& store, bool play_in);

// ---- animations ----
/// Plays `name` on every sprite once and queues each sound of the timed
/// list {{seconds, sound}, ...} as its time comes.
Task<> y_play_sounds(Store& store, EntityPtr e, Name name, Value sounds);
/// Fades sprite 1 from 255 to 0 over the entity's `fade_out` (quad-in) and removes it.
Task<> y_fade_out_and_go(Store& store, EntityPtr e);

// g++ 12 may destroy a co_await's temporaries twice: calls that would make
// one (a converted text, a lambda made a std::function) are named first.

// ---- the cinematics (stage_21_cinematics.cpp) ----
Task<> y_intro_cinematic(Store& store);
Task<PendingHunters> y_wave6_cinematic(Store& store, EntityPtr controller);

// Each family's records.
void register_controller_behaviours(EntityDb& db);
void register_throne_behaviours(EntityDb& db);
void register_deco_behaviours(EntityDb& db);
void register_cinematic_behaviours(EntityDb& db);
void bind_events(EntityDb& db);

}  // namespace zq::game::s21

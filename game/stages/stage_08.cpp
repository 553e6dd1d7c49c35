#include <functional>
#include <memory>
#include <optional>

#include "framework/core/constants.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_crows.hpp"
#include "game/stages/stage_08_objects.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

constexpr int k_paths = 7;
constexpr double k_phase_2_group = 5;
constexpr double k_boss_group = 15;

// The roads' last nodes lie under the walls: only towers near them may shoot there.
void mark_gate_nodes(Store& store) {
    PathDb* paths = store.services.path_db;
    if (!paths) return;
    for (int pi = 1; pi <= k_paths; ++pi) {
        const std::optional<int> end = paths->get_end_node(pi);
        if (!end) continue;
        paths->add_invalid_range(pi, *end - (pi == 2 ? 12 : 8), *end, NF_RANGE);
        paths->add_invalid_range(pi, *end - 4, *end, NF_ALL);
    }
}

EntityPtr phase_controller(Store& store) {
    const std::vector<EntityPtr> found = find_all_t(&store, "controller_stage_08_phases");
    return found.empty() ? EntityPtr() : found.back();
}

void set_phase(Store& store, double phase) {
    if (EntityPtr c = phase_controller(store)) c->extra.set("current_phase", Value(phase));
}

Task<> y_until(std::function<bool()> done) {
    while (!done()) co_await next_tick();
}

EntityPtr insert_boss(Store& store) {
    EntityPtr boss = make_at(store, "enemy_boss_stage_08", Vec2{});
    PathDb* paths = store.services.path_db;
    if (!boss || !boss->nav_path || !paths) return boss;
    boss->nav_path->pi = k_stage_08_boss_path;
    boss->nav_path->spi = 3;
    boss->nav_path->ni = 1;
    if (const std::optional<Vec2> at = paths->node_pos({k_stage_08_boss_path, 3, 1}); at && boss->pos) {
        boss->pos->x = at->x;
        boss->pos->y = at->y;
    }
    paths->activate_path(k_stage_08_boss_path);
    queue_insert(store, boss);
    return boss;
}

Task<> y_boss_fight(Store& store) {
    co_await y_until([&] { return store.wave_group_number >= k_phase_2_group; });
    set_phase(store, 2);
    co_await y_until([&] { return store.wave_group_number >= k_boss_group; });
    const EntityPtr boss = insert_boss(store);
    if (!boss) co_return;
    // A boss that left at the gate is over as well as a dead one.
    co_await y_until([&] { return store.entities.count(boss->id) > 0; });
    const auto gone = [&] { return !boss->health || boss->health->dead || !store.entities.count(boss->id); };
    co_await y_until([&] { return free_field(*boss, "triggered_explosion").truthy() || gone(); });
    co_await y_wait(store, fts(60));
    set_phase(store, 3);
    boss->extra.set("ready_to_get_up", Value(true));
    co_await y_until(gone);
    emit_signal(store, "boss_fight_end");
    co_await y_wait(store, 1);
    emit_signal(store, "acaroth-still-stands-stage08");
    co_await y_wait(store, 3);
    if (store.level_mode == GAME_MODE_CAMPAIGN)
        store.custom_game_outcome = Value(Table::make_record({{"after_victory_screen", Value(true)},
                                                              {"next_item_name", Value("level_08_end")},
                                                              {"postpone_unload", Value(true)}}));
}

Task<> level08_update(std::shared_ptr<StageScript>, Store& store) {
    mark_gate_nodes(store);
    const bool boss_modes = store.level_mode == GAME_MODE_CAMPAIGN || store.level_mode == GAME_MODE_ZQ1;
    if (boss_modes) {
        set_phase(store, 1);
        co_await y_boss_fight(store);
        level_log(store, LogLevel::debug, "-- WON");
        co_return;
    }
    set_phase(store, 3);
    co_await y_stage_68_until_won(store);
}

void level08_preprocess(StageScript& level, Store& store) {
    level.skippable_cutscenes = Value(true);
    if (store.level_mode == GAME_MODE_CAMPAIGN) level.show_comic_idx = 4;
}

}  // namespace

StageScript stage_08_script() {
    StageScript s;
    s.preprocess = &level08_preprocess;
    s.init = &stage_68_insert_locations;
    s.update = &level08_update;
    return s;
}

void register_stage_08_behaviours(EntityDb& db) {
    register_stage_08_object_behaviours(db);
    register_stage_08_crow_behaviours(db);
}

}  // namespace zq::game

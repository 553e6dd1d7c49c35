#include "game/stages/stage_17.hpp"

#include <memory>

#include "framework/core/constants.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

// Won by its waves in every mode; a campaign won without a lost duel earns
// its achievement.
Task<> level17_update(std::shared_ptr<StageScript>, Store& store) {
    co_await y_stage_68_until_won(store);
    if (store.level_mode != GAME_MODE_CAMPAIGN) co_return;
    const std::vector<EntityPtr> duels = find_all_t(&store, "controller_stage_17_duel");
    if (duels.empty() || !free_field(*duels.front(), "paladin_lost").truthy())
        emit_signal(store, k_stage_17_only_one_signal);
}

}  // namespace

StageScript stage_17_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level17_update;
    // Each object finds the others by template on its first tick; the
    // castle sends paladins back along roads 1 to 3, the barracks' recruits
    // walk road 4 and the duel's alert stands on road 11.
    LevelNeed objects;
    for (const char* t : {"tower_stage_17_joust", "decal_stage_17_joust_lady", "tower_stage_17_paladin_barracks",
                          "controller_stage_17_castle_paladins", "controller_stage_17_duel", "decal_stage_17_duel",
                          "controller_stage_17_slayers"})
        objects.entities.push_back({t, 1});
    for (const int pi : {1, 2, 3, 4, 11}) objects.paths.push_back({pi, 8});
    s.needs.push_back(objects);
    return s;
}

void register_stage_17_behaviours(EntityDb& db) {
    register_stage_17_joust_behaviours(db);
    register_stage_17_paladin_behaviours(db);
    register_stage_17_duel_behaviours(db);
    register_stage_17_blacksmith_behaviours(db);
}

}  // namespace zq::game

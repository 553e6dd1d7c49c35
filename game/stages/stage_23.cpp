#include "game/stages/stage_23.hpp"

#include <memory>

#include "game/stages/stages_06_08.hpp"

namespace zq::game {
namespace {

// Won by its waves in every mode.
Task<> level23_update(std::shared_ptr<StageScript>, Store& store) { co_await y_stage_68_until_won(store); }

StageScript stage_23_script() {
    StageScript s;
    s.init = &stage_68_insert_locations;
    s.update = &level23_update;
    // The brewer finds his cauldron, his mushrooms and the druid tower by
    // template on his first tick; the potion flies to that tower.
    LevelNeed objects;
    for (const char* t : {"tower_stage_23_druid", "decal_stage_23_brewer", "decal_stage_23_brewer_cauldron",
                          "decal_stage_23_brewer_mushroom_azul", "decal_stage_23_brewer_mushroom_amarillo",
                          "decal_stage_23_brewer_mushroom_rojo"})
        objects.entities.push_back({t, 1});
    // The druid's powers raise background layers.
    objects.entities.push_back({"decal_background", 5});
    for (const int pi : {1, 2, 3}) objects.paths.push_back({pi, 8});
    s.needs.push_back(objects);
    return s;
}

}  // namespace

void add_stage_scripts_23(StageScriptTable& table) { table.insert_or_assign("level23", stage_23_script()); }

void register_stage_23_behaviours(EntityDb& db) {
    register_stage_23_druid_behaviours(db);
    register_stage_23_bear_behaviours(db);
    register_stage_23_brewer_behaviours(db);
}

void register_stage_23_templates(EntityDb& db) { register_stage_68_template_file(db, "stage_23.tbl"); }

}  // namespace zq::game

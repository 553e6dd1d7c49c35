/*
 * Brings stages 13 to 15 into the game: scripts go into the stage table by level name, behaviour
 * records and templates into the entity database. For stages 14 and 15 the template file is read
 * before the event binding that goes with it.
 */
#include "game/stages/stages_13_15.hpp"

#include "game/stages/stage_13.hpp"
#include "game/stages/stage_13_obelisks.hpp"
#include "game/stages/stage_14_village.hpp"
#include "game/stages/stage_15.hpp"
#include "game/stages/stage_15_easter_eggs.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {

void add_stage_scripts_13_15(StageScriptTable& table) {
    // A later insert under the same level name replaces the script stored here.
    table.insert_or_assign("level13", stage_13_script());
    table.insert_or_assign("level14", stage_14_script());
    table.insert_or_assign("level15", stage_15_script());
}

void register_stage_behaviours_13_15(EntityDb& db) {
    register_stage_13_behaviours(db);
    register_stage_14_behaviours(db);
    // Stage 15 registers in six parts, where stages 13 and 14 need one call each.
    register_stage_15_easter_egg_behaviours(db);
    register_stage_15_zeduravur_behaviours(db);
    register_stage_15_soldier_behaviours(db);
    register_stage_15_boss_behaviours(db);
    register_stage_15_swamp_behaviours(db);
    register_stage_15_script_behaviours(db);
}

void register_stage_templates_13_15(EntityDb& db) {
    register_stage_13_templates(db);
    register_stage_68_template_file(db, "stage_14.tbl");
    bind_stage_14_house_event(db);
    register_stage_68_template_file(db, "stage_15.tbl");
    bind_stage_15_events(db);
}

}  // namespace zq::game

/*
 * Joins the stage groups into one script table, one set of records and one set of templates for
 * the program. Each of the three functions calls the same seven groups in the same order, from
 * stages 1 and 2 up to stages 19 to 24, so a new group needs its line in all three.
 */
#include "game/stages/stages.hpp"

#include "game/stages/stages_01_02.hpp"
#include "game/stages/stages_03_05.hpp"
#include "game/stages/stages_06_08.hpp"
#include "game/stages/stages_09_12.hpp"
#include "game/stages/stages_13_15.hpp"
#include "game/stages/stages_16_18.hpp"
#include "game/stages/stages_19_24.hpp"

namespace zq::game {

StageScriptTable game_stage_scripts() {
    StageScriptTable table;
    add_stage_scripts_01_02(table);
    add_stage_scripts_03_05(table);
    add_stage_scripts_06_08(table);
    add_stage_scripts_09_12(table);
    add_stage_scripts_13_15(table);
    add_stage_scripts_16_18(table);
    add_stage_scripts_19_24(table);
    return table;
}

void register_stage_behaviours(EntityDb& db) {
    // These files register records of their own and replace no framework
    // hook (the ReplacedRecords test in game/towers checks it).
    register_stage_behaviours_01_02(db);
    register_stage_behaviours_03_05(db);
    register_stage_behaviours_06_08(db);
    register_stage_behaviours_09_12(db);
    register_stage_behaviours_13_15(db);
    register_stage_behaviours_16_18(db);
    register_stage_behaviours_19_24(db);
}

// A group may read files here and throw, as stages 1 and 2 do when their enemy file fails to load;
// the exception passes through and the groups after it stay unregistered.
void register_stage_templates(EntityDb& db) {
    register_stage_templates_01_02(db);
    register_stage_templates_03_05(db);
    register_stage_templates_06_08(db);
    register_stage_templates_09_12(db);
    register_stage_templates_13_15(db);
    register_stage_templates_16_18(db);
    register_stage_templates_19_24(db);
}

}  // namespace zq::game

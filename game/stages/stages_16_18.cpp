/*
 * Forwards the registration of stages 16 to 18 to the stages' own functions in three separate
 * passes: one fills a script table, the others fill an entity database with behaviours and with
 * templates.
 */
#include "game/stages/stages_16_18.hpp"

#include "game/stages/stage_16.hpp"
#include "game/stages/stage_17.hpp"
#include "game/stages/stage_18.hpp"
#include "game/stages/stage_18_boss.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {

void add_stage_scripts_16_18(StageScriptTable& table) {
    // A script already stored under "level16" is replaced, not kept, so the last registration
    // wins.
    table.insert_or_assign("level16", stage_16_script());
    table.insert_or_assign("level17", stage_17_script());
    add_stage_scripts_18(table);
}

void register_stage_behaviours_16_18(EntityDb& db) {
    register_stage_16_corruption_behaviours(db);
    register_stage_16_killer_behaviours(db);
    register_stage_16_treant_behaviours(db);
    register_stage_16_sprout_behaviour(db);
    register_stage_17_behaviours(db);
    register_stage_18_behaviours(db);
    register_stage_18_boss_behaviours(db);
}

void register_stage_templates_16_18(EntityDb& db) {
    register_stage_68_template_file(db, "stage_16.tbl");
    // Comes after stage_16.tbl has gone into the same database.
    bind_stage_16_events(db);
    register_stage_68_template_file(db, "stage_17.tbl");
    bind_stage_17_duel_event(db);
    register_stage_18_templates(db);
    register_stage_18_boss_templates(db);
}

}  // namespace zq::game

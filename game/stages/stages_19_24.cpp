/*
 * Passes one script table or entity database through the per-stage functions of stages 19 to 24,
 * in rising order. Scripts, behaviours and templates are three separate passes, and stage 20 has
 * no call of its own in any of them.
 */
#include "game/stages/stages_19_24.hpp"

#include "game/stages/stage_19.hpp"
#include "game/stages/stage_21.hpp"
#include "game/stages/stage_22.hpp"
#include "game/stages/stage_23.hpp"
#include "game/stages/stage_24.hpp"

namespace zq::game {

void add_stage_scripts_19_24(StageScriptTable& table) {
    add_stage_scripts_19(table);
    add_stage_scripts_21(table);
    add_stage_scripts_22(table);
    add_stage_scripts_23(table);
    add_stage_scripts_24(table);
}

void register_stage_behaviours_19_24(EntityDb& db) {
    register_stage_19_behaviours(db);
    register_stage_21_behaviours(db);
    register_stage_22_behaviours(db);
    register_stage_23_behaviours(db);
    register_stage_24_behaviours(db);
}

void register_stage_templates_19_24(EntityDb& db) {
    register_stage_19_templates(db);
    register_stage_21_templates(db);
    register_stage_22_templates(db);
    register_stage_23_templates(db);
    register_stage_24_templates(db);
}

}  // namespace zq::game

#include "game/stages/stages_16_18.hpp"

#include "game/stages/stage_16.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {

void add_stage_scripts_16_18(StageScriptTable& table) {
    table.insert_or_assign("level16", stage_16_script());
}

void register_stage_behaviours_16_18(EntityDb& db) {
    register_stage_16_corruption_behaviours(db);
    register_stage_16_killer_behaviours(db);
    register_stage_16_treant_behaviours(db);
    register_stage_16_sprout_behaviour(db);
}

void register_stage_templates_16_18(EntityDb& db) {
    register_stage_68_template_file(db, "stage_16.tbl");
    bind_stage_16_events(db);
    // The automatic test player leaves stage 16's trees and the treants' spots alone: they are never built up or sold.
    if (const EntityPtr player = db.find_template("tool_auto_player")) {
        if (const Table* ap = player->extra.get("auto_player").if_table()) {
            if (Table* excluded = ap->get("excluded_towers").if_table())
                for (const char* t : {"tower_stage_16_treant_killer", "tower_stage_16_treant_attacker",
                                      "tower_stage_16_treant_healer", "tower_stage_16_treant_rooter",
                                      "tower_holder_stage_16_treant"})
                    excluded->push(Value(t));
        }
    }
}

}  // namespace zq::game

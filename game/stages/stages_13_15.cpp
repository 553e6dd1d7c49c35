#include "game/stages/stages_13_15.hpp"

#include <functional>
#include <set>

#include "game/stages/stage_14_village.hpp"
#include "game/stages/stages_06_08.hpp"

namespace zq::game {

std::vector<std::string> stage_level_data_lacks(const StageScript& level, std::span<const std::string_view> needs) {
    std::set<std::string, std::less<>> named;
    const Table* list = level.data ? level.data->get("entities_list").if_table() : nullptr;
    if (list) {
        for (const Value& v : list->array())
            if (const Table* t = v.if_table(); t && t->get("template").is_string()) named.insert(t->get("template").as_string());
    }
    std::vector<std::string> out;
    for (const std::string_view n : needs)
        if (!named.contains(n)) out.emplace_back(n);
    return out;
}

void add_stage_scripts_13_15(StageScriptTable& table) {
    table.insert_or_assign("level14", stage_14_script());
}

void register_stage_behaviours_13_15(EntityDb& db) {
    register_stage_14_behaviours(db);
}

void register_stage_templates_13_15(EntityDb& db) {
    register_stage_68_template_file(db, "stage_14.tbl");
    bind_stage_14_house_event(db);
}

}  // namespace zq::game

/*
 * Compares what a stage script asks of its level files with what was loaded and words each gap as
 * one line, changing nothing. Needs are taken in the script's order, and those meant for other
 * modes are passed over. A service that is absent counts as having nothing, whereas a wave source
 * that can't tell is given the benefit of the doubt. The level system runs this at the end of
 * loading and marks the script as broken on any line.
 */
#include "framework/stage/level_needs.hpp"

#include <algorithm>

#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// A need that names no modes holds in all of them.
bool holds_in(const LevelNeed& need, double mode) {
    return need.modes.empty() || std::find(need.modes.begin(), need.modes.end(), mode) != need.modes.end();
}

// Entities of the data's list that the run places: those of every mode and those of this one.
int placed(const Table* list, const std::string& template_name, double mode) {
    int count = 0;
    if (!list) return 0;
    for (const Value& item : list->array()) {
        const Table* t = item.if_table();
        const std::string* name = t ? t->get("template").if_string() : nullptr;
        if (!name || *name != template_name) continue;
        // An entity without a mode of its own reads as 0 and is placed in every mode.
        const double only = t->get("editor.game_mode").number_or(0);
        if (only == 0 || only == mode) ++count;
    }
    return count;
}

}  // namespace

std::vector<std::string> missing_level_needs(const StageScript& script, const Store& store) {
    std::vector<std::string> out;
    const Table* data = script.data.get();
    const Table* patches = data ? data->get("level_patches").if_table() : nullptr;
    const Table* list = data ? data->get("entities_list").if_table() : nullptr;
    const StageServices& sv = store.services;
    for (const LevelNeed& need : script.needs) {
        if (!holds_in(need, store.level_mode)) continue;
        for (const std::string& p : need.patches) {
            // With no script data `patches` is null, so each patch asked for is reported.
            if (!patches || !patches->get(p).is_table()) out.push_back("lacks the level patch " + p);
        }
        for (const std::string& g : need.grids) {
            if (!sv.grid || !sv.grid->grids().contains(g)) out.push_back("lacks the grid " + g);
        }
        for (const std::string& w : need.manual_waves) {
            // Three answers are possible: no wave source counts as lacking the wave, an empty
            // optional means unknown and reports nothing, and a plain false is reported.
            const std::optional<bool> has = sv.waves ? sv.waves->has_manual_wave(w) : std::optional<bool>(false);
            if (has && !*has) out.push_back("lacks the manual wave " + w);
        }
        for (const LevelNeed::Entities& e : need.entities) {
            const int n = placed(list, e.template_name, store.level_mode);
            if (n < e.at_least)
                out.push_back("places " + std::to_string(n) + " " + e.template_name + ", needs " +
                              std::to_string(e.at_least));
        }
        if (need.wave_groups > 0) {
            const std::optional<int> has = sv.waves ? sv.waves->wave_groups() : std::optional<int>(0);
            // An unknown count takes the needed number itself and so passes; without a wave source
            // the count is 0.
            const int n = has.value_or(need.wave_groups);
            if (n < need.wave_groups)
                out.push_back("has " + std::to_string(n) + " wave groups, needs " + std::to_string(need.wave_groups));
        }
        for (const LevelNeed::Path& p : need.paths) {
            const Lane* lane = sv.path_db ? sv.path_db->path(p.pi) : nullptr;
            // A path that doesn't exist counts as one with 0 nodes, so it is reported like a path
            // that is too short.
            const int n = lane ? static_cast<int>(lane->size()) : 0;
            if (n < p.at_least_nodes)
                out.push_back("path " + std::to_string(p.pi) + " has " + std::to_string(n) + " nodes, needs " +
                              std::to_string(p.at_least_nodes));
        }
    }
    return out;
}

}  // namespace zq

/*
 * Fills an entity database with the game's enemies: their templates from data files, and the
 * behaviours written in code. Loading takes the shared balance table as a lookup and reads the
 * template files in a fixed order. After each file it moves that file's lists by difficulty next
 * to the number fields they belong to. Problems are gathered over all files and turned into one
 * exception at the end. Behaviours are registered by a separate call on the same database.
 */
#include "game/enemies/game_enemies.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/core/property_path.hpp"
#include "game/balance/balance_table.hpp"
#include "game/balance/game_data_dir.hpp"
#include "game/enemies/area_damage.hpp"
#include "game/enemies/boss_bandit.hpp"
#include "game/enemies/cauldron.hpp"
#include "game/enemies/crow_alchemist.hpp"
#include "game/enemies/dark_army.hpp"
#include "game/enemies/dark_constructs.hpp"
#include "game/enemies/deep_trolls.hpp"
#include "game/enemies/demons_crows.hpp"
#include "game/enemies/exalted_shadows.hpp"
#include "game/enemies/frost.hpp"
#include "game/enemies/goblins_orcs.hpp"
#include "game/enemies/hammercrow.hpp"
#include "game/enemies/mantis.hpp"
#include "game/enemies/red_shadow.hpp"
#include "game/enemies/riders_landings.hpp"
#include "game/enemies/spider_hunters.hpp"
#include "game/enemies/spiders.hpp"
#include "game/enemies/timed_enemy.hpp"
#include "game/enemies/troll_crusher.hpp"
#include "game/enemies/troll_gliders.hpp"
#include "game/enemies/troll_jumps.hpp"
#include "game/enemies/twilight.hpp"
#include "game/enemies/twilight_casters.hpp"
#include "game/enemies/twilight_harasser.hpp"
#include "game/enemies/twilight_scourger.hpp"
#include "game/enemies/undead.hpp"

namespace zq::game {

// The order of this list is the order of loading, front to back, so a new file belongs after every
// file whose templates it builds on.
std::vector<std::filesystem::path> enemy_template_files(const std::filesystem::path& data_dir) {
    const std::filesystem::path dir = data_dir / "templates" / "enemies";
    // A base comes before the files that build on it: the troll warrior on
    // foot (trolls_ground) before its landing and glider forms.
    return {dir / "goblins_orcs.tbl", dir / "demons_crows.tbl", dir / "trolls_ground.tbl", dir / "riders_exalted.tbl",
            dir / "hammercrow.tbl", dir / "dark_army.tbl", dir / "undead.tbl",
            dir / "boss_bandit.tbl", dir / "cauldron.tbl", dir / "mantis.tbl", dir / "twilight.tbl",
            dir / "red_shadow.tbl", dir / "twilight_casters.tbl",
            dir / "trolls_air.tbl",
            dir / "spiders.tbl", dir / "frost.tbl", dir / "crow_alchemist.tbl",
            dir / "roster.tbl"};
}

// Throws with the full report if any file had a problem. The check comes after all the loading, so
// templates registered up to then are already in `db` when it throws.
void load_game_enemy_files(EntityDb& db, std::string_view who) {
    const std::shared_ptr<const BalanceRead> balance = shared_game_balance(who);
    // Holds `balance` by reference, which is enough because the lookup is used only while this
    // function runs. It hands out a copy of the value, and nothing for an unknown path, so a
    // missing entry can be told from a nil one.
    const BalanceLookup lookup = [&balance](std::string_view path) -> std::optional<Value> {
        const Value* v = balance_find(*balance->root, path);
        return v ? std::optional<Value>(*v) : std::nullopt;
    };
    const TemplateFileLoad load = load_enemy_templates(db, enemy_template_files(game_data_dir()), lookup);
    if (!load.ok()) throw std::runtime_error(load.report());
}

namespace {

// The list goes beside the typed field, which keeps its own default until
// the difficulty patch writes the chosen entry into it.
bool put_difficulty_list(const EntityPtr& t, const std::string& path, const Value& list, std::string& error) {
    const auto steps = parse_property_path(path, error);
    if (!steps || steps->empty()) return false;
    if (!list.is_table()) {
        error = "a list by difficulty expected";
        return false;
    }
    // Walks from the template down to the record that owns the field. For `motion.max_speed`, step
    // 0 descends into the motion record, and step 1 is the last, so the list is stored there under
    // `max_speed`.
    Node node = entity_node(t);
    for (std::size_t i = 0; i < steps->size(); ++i) {
        const PathStep& step = (*steps)[i];
        // A node without a schema has no fields to look up and ends in the same error as an
        // unknown name.
        const FieldInfo* f = node.schema ? node.schema->find(step.name) : nullptr;
        if (!f) {
            error = "no field " + step.name;
            return false;
        }
        if (i + 1 == steps->size()) {
            const Value now = f->get(node.record);
            // Nil is accepted because an optional number may be unset in the template. An index on
            // the last step is refused, since the list is stored under the field's plain name.
            if (!(now.is_number() || now.is_nil()) || step.index) {
                error = step.name + " is no number field";
                return false;
            }
            // The list goes into the extras of the record that owns the field, not into those of
            // the template as a whole.
            node.schema->extra(node.record).set(step.name, list);
            return true;
        }
        // A step with an index picks one record out of a list field, a plain step enters a single
        // one. A field that offers no such way down yields an empty node, which is reported just
        // below.
        node = step.index ? (f->index_descend ? f->index_descend(node.record, *step.index) : Node{})
                          : (f->descend ? f->descend(node.record) : Node{});
        if (!node.valid() || !node.schema) {
            error = "no record at " + step.name;
            return false;
        }
    }
    // Not reached with a path of at least one step, as the last step returns either way.
    return false;
}

}  // namespace

// A problem in one file or entry does not stop the rest, so one run reports them all.
TemplateFileLoad load_enemy_templates(EntityDb& db, const std::vector<std::filesystem::path>& files,
                                      const BalanceLookup& balance) {
    TemplateFileLoad all;
    for (const std::filesystem::path& file : files) {
        TemplateFileLoad load = load_template_file(db, file, balance);
        for (const std::string& name : load.registered) {
            EntityPtr t = db.find_template(name);
            // Most templates may have no such table; those are passed over untouched.
            const Table* lists = t ? t->extra.get("difficulty").if_table() : nullptr;
            if (!lists) continue;
            lists->for_each([&](const Key& k, const Value& list) {
                std::string error;
                if (!k.is_string()) error = "difficulty is keyed by property path";
                // The order of the tests matters: with a key that is no string the error is
                // already set, so `k.string()` is not called on it. Success returns here, and
                // anything else falls through to the report.
                if (error.empty() && put_difficulty_list(t, k.string(), list, error)) return;
                load.problems.push_back({file.string(), 0, "template " + name + ": difficulty: " + error});
            });
            // Cleared only after the loop, because `lists` points into this very entry. Entries
            // that failed go too; what is left of them is the reported problem.
            t->extra.set("difficulty", Value());
        }
        all.registered.insert(all.registered.end(), load.registered.begin(), load.registered.end());
        all.problems.insert(all.problems.end(), load.problems.begin(), load.problems.end());
    }
    return all;
}

// Templates name their hooks by text, such as `enemy_frost_icecaller.update`, and these calls
// supply them. A new family of enemies needs its own call here, or a database filled through this
// function lacks its hooks.
void register_game_enemy_behaviours(EntityDb& db) {
    // These files register records of their own and replace no framework
    // hook (the ReplacedRecords test in game/towers checks it).
    register_goblin_orc_behaviours(db);
    register_area_damage_behaviours(db);
    register_demon_crow_behaviours(db);
    register_timed_enemy_behaviours(db);
    register_exalted_shadow_behaviours(db);
    register_rider_landing_behaviours(db);
    register_hammercrow_behaviours(db);
    register_dark_army_behaviours(db);
    register_undead_behaviours(db);
    register_boss_bandit_behaviours(db);
    register_cauldron_behaviours(db);
    register_mantis_behaviours(db);
    register_twilight_behaviours(db);
    register_red_shadow_behaviours(db);
    register_twilight_caster_behaviours(db);
    register_troll_glider_behaviours(db);
    register_troll_jumper_behaviours(db);
    register_troll_crusher_behaviours(db);
    register_spider_behaviours(db);
    register_frost_behaviours(db);
    register_deep_troll_behaviours(db);
    register_spider_hunter_behaviours(db);
    register_dark_construct_behaviours(db);
    register_crow_alchemist_behaviours(db);
    register_twilight_harasser_behaviours(db);
    register_twilight_scourger_behaviours(db);
}

}  // namespace zq::game

/*
 * Carries a stage from loading to its outcome. Init loads the level files and assets, chooses the
 * deck, patches the templates, places the level data and sets gold and lives. Each update steps
 * the stage's routine, announces heroes, tracks whether enemies remain and then decides between
 * defeat and victory, which write the save slot. The hooks of the system share one LevelRun, while
 * the script, the outcome and the counters live in the store. The game interface is reached by
 * signals alone, which connect_game_gui turns into calls.
 */
#include "framework/stage/level_system.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/routine_step.hpp"
#include "framework/sim/template_patches.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/stage/level_needs.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/level_files.hpp"
#include "framework/world/level_patches.hpp"
#include "framework/world/level_progress.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// Accepts a null table and gives null for anything that is no table, so nested lookups can be
// chained without checks between them.
const Table* table_at(const Table* t, std::string_view key) {
    return t ? t->get(key).if_table() : nullptr;
}

// A deep copy, so that changes made during the run don't reach the slot or settings the value came
// from.
Value copy_of(const Table* t, std::string_view key) {
    return t ? t->get(key).deep_copy() : Value();
}

TablePtr list_of(const std::vector<std::string>& names) {
    TablePtr t = Table::make();
    for (const std::string& n : names) t->push(n);
    return t;
}

// Elements that are no strings are dropped, and a value that is no table gives an empty list.
std::vector<std::string> strings_of(const Value& v) {
    std::vector<std::string> out;
    if (const Table* t = v.if_table()) {
        for (const Value& e : t->array()) {
            if (const std::string* s = e.if_string()) out.push_back(*s);
        }
    }
    return out;
}

// Replaces whatever stands under `key` unless it is a table already. The table returned is the one
// held by the parent, so writes to it land in the slot or record it belongs to.
TablePtr child(Table& t, const Key& key) {
    if (!t.get(key).is_table()) t.set(key, Table::make());
    return t.get(key).as_table();
}

// One object serves every run of the system: init sets up the team and the lookup state again,
// update works on them, and destroy lets go of what refers to the world.
class LevelRun {
public:
    LevelRun(LogHub& logs, LevelSystemParts parts) : m_log(logs, "level"), m_parts(std::move(parts)) {}

    void init(Store& store);
    void update(Store& store);
    void destroy(Store& store);
    void entering(const Entity& e);

private:
    void run_hook(StageHook hook, std::string_view name, Store& store);
    template <class F>
    void timed(std::string_view what, F&& f);
    void load_world(Store& store, StageScript& script);
    void choose_deck(Store& store, const TablePtr& slot, StageScript& script);
    void patch_templates(Store& store, StageScript& script);
    void insert_level_data(Store& store, StageScript& script);
    void step_stage_routine(Store& store, StageScript& script);
    void announce_heroes(Store& store);
    void defeat(Store& store);
    void victory(Store& store);
    void record_xp(Store& store, const TablePtr& slot);
    void challenge_victory(Store& store, const TablePtr& slot, Table& outcome);
    TablePtr outcome_base(const Store& store, bool won) const;
    void finish(Store& store, const TablePtr& slot, std::string_view signal);

    Logger m_log;
    LevelSystemParts m_parts;
    std::vector<Name> m_team;  // selected_team as names, so the tick compares no texts
    // Per team name, what the last walk found: the first entity of that name
    // in id order, or none. It holds while that entity stays and no entity of
    // a team name enters; unknown (nullopt) otherwise.
    struct Found {
        EntityId id = 0;
        EntityPtr e;
        std::size_t slot = 0;  // where it stood in the world's slots; a hint, checked by id
    };
    // Runs parallel to m_team. An entry that is set but has an empty `e` means the world was
    // searched and nobody was there, which spares a new search each tick.
    std::vector<std::optional<Found>> m_found;
    static bool still_at(const EntityMap& world, Found& found);
    // The ephemeral "_had_enemies" as last read; it holds while that table
    // keeps the address and revision it had then.
    struct HadEnemies {
        TableStamp seen;
        bool truthy = false;
        bool is_true = false;
    };
    HadEnemies m_had;
};

const Table* challenge_restrictions(const Store& store) {
    return table_at(store.level_challenge.if_table(), "restrictions");
}

// Empty outside a challenge, or when the challenge sets no number, and then the player's own
// upgrades count.
std::optional<double> forced_upgrade_level(const Store& store) {
    const Table* r = challenge_restrictions(store);
    const double* level = r ? r->get("upgrade_level").if_number() : nullptr;
    return level ? std::optional<double>(*level) : std::nullopt;
}

// Needs store.level to be set. `name` serves the error line only.
void LevelRun::run_hook(StageHook hook, std::string_view name, Store& store) {
    if (!hook) return;
    // A failing hook must not take the level system out of the run.
    try {
        hook(*store.level, store);
    } catch (const std::exception& e) {
        m_log.error("stage script %s of %s failed: %s", name, store.level_name, e.what());
    }
}

template <class F>
void LevelRun::timed(std::string_view what, F&& f) {
    // The steady clock doesn't jump when the system time is changed.
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    m_log.debug("%s loaded in %.3f s", what, took.count());
}

// The grid is loaded and replaced before the paths, because loading the paths asks the grid for
// the terrain of cells.
void LevelRun::load_world(Store& store, StageScript& script) {
    StageServices& sv = store.services;
    // Level names reach file names only once checked.
    const bool files = is_level_name(store.level_name, m_parts.levels_dir);
    if (!files) m_log.error("level name %s is not a level: no level file is read", store.level_name);
    if (sv.grid && files) sv.grid->load(store.level_name);
    store.patches_active.clear();
    // A grid given by the script replaces the one from the files, and is used even when the level
    // name was refused. A bad grid is logged and the start goes on.
    if (sv.grid && script.grid) {
        try {
            sv.grid->set_grid(*script.grid);
        } catch (const GridError& e) {
            m_log.error("%s", e.what());
        }
    }
    if (sv.path_db && files) {
        TerrainGrid* grid = sv.grid;
        // With no grid each cell is reported as type 0.
        sv.path_db->load(store.level_name, store.visible_coords, [grid](double x, double y) -> std::uint32_t {
            return grid && grid->has_grid() ? grid->cell_type(x, y).value : 0;
        });
    }
    if (sv.waves && files && !sv.waves->load(store.level_name, store.level_mode, store.current_wave_ss_data))
        m_log.error("waves of %s could not be loaded", store.level_name);
}

// Fills the store's selections from the deck for this mode. Where the deck says nothing about
// towers or powers, copies of the slot's own selections are used.
void LevelRun::choose_deck(Store& store, const TablePtr& slot, StageScript& script) {
    const Table* s = slot.get();
    const Deck deck = deck_for_mode(slot, store.level_mode, script.max_heroes, store.services.settings);
    store.selected_team = list_of(deck.heroes);
    // Must be empty here: init later inserts the chosen heroes only if no hook has filled the team
    // in between.
    store.hero_team.clear();
    store.selected_towers = deck.towers ? Value(list_of(*deck.towers)) : copy_of(table_at(s, "towers"), "selected");
    store.selected_items = copy_of(table_at(s, "items"), "selected");
    store.selected_powers = deck.powers ? Value(list_of(*deck.powers)) : copy_of(table_at(s, "powers"), "selected");
    const Table* settings = store.services.settings.get();
    const Table* starting = table_at(settings, "heroes_starting_level");
    const Table* thresholds = table_at(settings, "hero_xp_thresholds");
    const Table* statuses = table_at(table_at(s, "heroes"), "status");
    TablePtr team_status = Table::make();
    for (const std::string& name : deck.heroes) {
        Value copy = copy_of(statuses, name);
        // Works on a copy, so raising the experience below changes this run's status and not the
        // saved one. A hero never played gets an empty status.
        TablePtr status = copy.is_table() ? copy.as_table() : Table::make();
        // A hero that starts above level 1 has at least the experience of the level below.
        const double level = starting ? starting->get(name).number_or(0) : 0;
        if (level >= 2 && thresholds && is_integral(level)) {
            // A starting level of 3 looks up position 2 of the thresholds, and a saved value above
            // that is kept.
            const double floor_xp = thresholds->at(static_cast<std::size_t>(level) - 1).number_or(0);
            status->set("xp", std::max(status->get("xp").number_or(0), floor_xp));
        }
        team_status->set(name, status);
    }
    store.selected_team_status = team_status;
}

// Each step works on the templates as the step before left them, so the order is part of the
// result: upgrades, mode patches, difficulty, then mode factors.
void LevelRun::patch_templates(Store& store, StageScript& script) {
    StageServices& sv = store.services;
    if (sv.upgrades) sv.upgrades->patch_templates(*sv.db, script.max_upgrade_level);
    const Value stage_patches = script.data ? script.data->get("level_mode_template_patches") : Value();
    if (m_parts.modes) m_parts.modes->patch_templates(store, store.level_mode, stage_patches);
    if (m_parts.difficulty) m_parts.difficulty->patch_templates(store);
    if (m_parts.modes) m_parts.modes->patch_template_factors(store, store.level_mode);
    // Previews of towers whose image the atlas lacks show nothing rather than a missing image.
    if (!sv.images) return;
    for (const EntityPtr& t : sv.db->filter_templates({"tower_holder"})) {
        if (!t->render) continue;
        for (double index : t->tower_holder->preview_ids) {
            // Preview ids count sprites from 1. With three sprites 1 to 3 are accepted; 0, 4 or a
            // fraction is skipped.
            if (!is_integral(index) || index < 1 || index > static_cast<double>(t->render->sprites.size())) continue;
            Sprite& sprite = *t->render->sprites[static_cast<std::size_t>(index) - 1];
            if (!sv.images->s(sprite.name.str())) sprite.name = Name("_1x1_transparent");
        }
    }
}

// Needs script.data, which init checks first.
void LevelRun::insert_level_data(Store& store, StageScript& script) {
    const Table& data = *script.data;
    // A restart finds the locations already emptied, so only a filled list replaces the kept one.
    const Value exits = script.locations ? script.locations->get("exits") : Value();
    if (const Table* list = exits.if_table(); list && list->length() > 0) script.file_exits = exits;
    // Emptied only after the exits were read from the old table above.
    script.locations = Table::make();
    insert_entities(store, data.get("entities_list").if_table() ? data.get("entities_list").as_table() : nullptr);
    insert_invalid_path_ranges(store, data.get("invalid_path_ranges"));
    for (const std::string& name : strings_of(data.get("start_level_patches"))) {
        try {
            // Each patch has its own try, so one that fails is logged and the others are still
            // applied.
            apply_patch(store, name);
        } catch (const std::exception& e) {
            m_log.error("%s", e.what());
        }
    }
    if (m_parts.camera) {
        const std::string& target = store.services.db->target.target;
        // The target decides the last argument below: false on phones and tablets, true elsewhere.
        const bool mobile = target == OV_PHONE || target == OV_TABLET;
        set_custom_start_pos(*m_parts.camera, data.get("custom_start_pos"), !mobile);
    }
}

// Much of the order matters here. The deck is known before the script's init hook, templates are
// patched before entities are placed, and the file check runs after the load hook, when everything
// it looks at has been set up.
void LevelRun::init(Store& store) {
    StageServices& sv = store.services;
    // Leaves before touching the store, since nearly everything below needs the registry.
    if (!sv.db) {
        m_log.error("level %s has no entity registry: the run does not start", store.level_name);
        return;
    }
    // A stage without a script gets an empty one, so the code below and update can use it without
    // checks.
    if (!store.level) store.level = std::make_shared<StageScript>();
    StageScript& script = *store.level;
    store.level_init_finished = false;
    // Kept for the rest of the program's run, as the registry is.
    const TablePtr& features = sv.features ? sv.features : sv.db->features;
    if (features && features->get("gray_blood").truthy()) sv.db->gray_blood = true;
    const TablePtr slot = sv.slots ? sv.slots->reload_slot() : nullptr;

    const std::optional<double> forced = forced_upgrade_level(store);
    if (sv.upgrades) {
        // Newer `upgrades_trees` win over `upgrades` when the slot has them. Both are copied,
        // because a challenge may overwrite the levels below and that must not end up in the save.
        const Value levels = slot && slot->has("upgrades_trees") ? slot->get("upgrades_trees").deep_copy()
                                                                 : copy_of(slot.get(), "upgrades");
        TablePtr table = levels.is_table() ? levels.as_table() : Table::make();
        if (forced) {
            m_log.debug("challenge: forcing all upgrades level to %s", *forced);
            // Keys are gathered first so that the table isn't written while it is being walked.
            // Only keys already present get the forced level.
            std::vector<Key> keys;
            table->for_each([&](const Key& k, const Value&) { keys.push_back(k); });
            for (const Key& k : keys) table->set(k, *forced);
        }
        sv.upgrades->set_levels(table);
    }
    if (m_parts.difficulty) m_parts.difficulty->set_level(store.level_difficulty);
    load_world(store, script);

    const std::vector<std::string> groups =
        m_parts.assets ? m_parts.assets->preloaded_groups() : std::vector<std::string>{};
    if (m_parts.assets) timed("animations", [&] { m_parts.assets->load_animations(groups); });
    sv.db->load_unless_kept();
    if (m_parts.assets) {
        timed("exoskeleton", [&] {
            m_parts.assets->load_skeletal_groups(groups);
            const Value required = script.data ? script.data->get("required_exoskeletons") : Value();
            m_parts.assets->load_skeletal(strings_of(required), "required_exoskeletons");
        });
    }
    // Before the init hook, so that the hook finds the chosen team and can still change it.
    choose_deck(store, slot, script);
    run_hook(script.init, "init", store);
    // After the init hook, so that the challenge's level replaces any maximum the hook has set.
    if (forced) script.max_upgrade_level = forced;
    patch_templates(store, script);
    if (script.data) insert_level_data(store, script);
    // Restrictions are written over the script's own keys once the level data is in, and before
    // the load hook, which thus sees them. The values are copied to keep the challenge record as
    // it was.
    if (const Table* restrictions = challenge_restrictions(store)) {
        restrictions->for_each([&](const Key& k, const Value& v) {
            if (k.is_string()) set_stage_key(script, k.string(), v.deep_copy());
        });
    }
    run_hook(script.load, "load", store);
    // A restart uses the same script object. Without these resets the routine of the last run
    // would go on, or a finished one would never start again.
    script.co.reset();
    script.run_complete = false;
    script.broken = false;
    // Unmet needs don't stop the run; they mark the script as broken, and update then turns what
    // would be a victory into a defeat.
    for (const std::string& missing : missing_level_needs(script, store)) {
        m_log.error("level file check: %s %s", store.level_name, missing);
        script.broken = true;
    }

    double gold = sv.waves ? sv.waves->starting_gold() : 0;
    if (sv.settings && sv.settings->get("gold_initial_factor_per_mode").is_table())
        gold *= settings_factor(sv.settings, "gold_initial_factor_per_mode", store.level_mode);
    // Set before the upgrades patch the level, so that they find the starting gold, mode factor
    // included, in the store.
    store.player_gold = gold;
    if (sv.upgrades) sv.upgrades->patch_level(store);
    store.lives = starting_lives(store);
    store.gems_collected = 0;
    store.player_score = 0;
    store.game_outcome = Value();
    store.main_hero.reset();

    // Passed over when a hook has already filled the hero team or the script inserts its heroes by
    // hand.
    if (store.level_mode != GAME_MODE_NO_HEROES && store.hero_team.empty() && !script.manual_hero_insertion) {
        const Table* statuses = store.selected_team_status.if_table();
        for (const std::string& name : strings_of(store.selected_team))
            insert_hero_zq5(store, name, std::nullopt, statuses ? statuses->get(name) : Value());
    }
    // The stage's hooks may have changed the team; the tick announces the final one.
    m_team.clear();
    for (const std::string& name : strings_of(store.selected_team)) m_team.emplace_back(name);
    // Anything found before belonged to the former team, so each name starts as unknown and the
    // first tick searches for it.
    m_found.assign(m_team.size(), std::nullopt);
    if (sv.settings && sv.settings->get("use_player_level").truthy())
        store.player_level = get_player_level(slot, sv.settings);
    // Set last, so the flag stays false while loading is under way, also if loading ends with an
    // exception.
    store.level_init_finished = true;
    m_log.info("level_idx:%02d, level_mode:%d, level_difficulty:%d", store.level_idx, store.level_mode,
               store.level_difficulty);
}

// Steps the script's routine once per tick and records its end in `run_complete`. A script without
// an update function is complete at once, so waves and enemies alone decide the victory.
void LevelRun::step_stage_routine(Store& store, StageScript& script) {
    if (!script.update) {
        script.run_complete = true;
        return;
    }
    // The test of `run_complete` keeps a routine that has ended from being started again on the
    // next tick.
    if (!script.co && !script.run_complete) script.co = Routine::start(script.update(store.level, store));
    if (!script.co) return;
    const RoutineState state = resume_handle(script.co, [&](Routine& co, RoutineState ended) {
        // A failed routine ends the stage script, and the stage can no longer be won.
        if (ended == RoutineState::failed) {
            m_log.error("Error running level coro: %s", failure_trace(co));
            script.broken = true;
        }
    });
    // A failed routine counts as complete too; `broken` tells the two apart when the outcome is
    // decided.
    if (state != RoutineState::suspended) script.run_complete = true;
}

// Forgets all names, not just the one that matches, and so also a found hero that is still there:
// if id 12 was found and id 5 of the same name enters, the first in id order is now 5.
void LevelRun::entering(const Entity& e) {
    if (std::find(m_team.begin(), m_team.end(), e.template_name) != m_team.end()) {
        m_found.assign(m_team.size(), std::nullopt);
    }
}

// Whether the entity found is in the world still. Its slot moves only when the
// world compacts below it, so the hint nearly always spares the search.
bool LevelRun::still_at(const EntityMap& world, Found& found) {
    // The bounds test has to come first, as the remembered slot may lie past the end after the
    // world has shrunk.
    const auto holds_id = [&](std::size_t at) {
        return at < world.slot_count() && world.slot_live(at) && world.slot(at).first == found.id;
    };
    if (!holds_id(found.slot)) {
        // Past the end, slot_after searches: the slot above the id's.
        const std::size_t above = world.slot_after(world.slot_count(), found.id);
        // If the entity stood in slot 7 and two slots below it were removed, the search gives 6
        // and the entity is found in slot 5. A result of 0 means there is no slot below to look
        // at.
        if (above == 0 || !holds_id(above - 1)) return false;
        found.slot = above - 1;
    }
    // The id alone isn't enough: a new entity may have replaced the old one under the same id, so
    // the pointers are compared as well.
    return world.slot(found.slot).second == found.e;
}

// Sends "hero-added" for each team hero present on every tick, not just on arrival, so listeners
// have to put up with repeats.
void LevelRun::announce_heroes(Store& store) {
    // The sizes differ after destroy has dropped the found entries while the team names remain.
    if (m_found.size() != m_team.size()) m_found.assign(m_team.size(), std::nullopt);
    for (std::size_t i = 0; i < m_team.size(); ++i) {
        std::optional<Found>& found = m_found[i];
        // An entry for "nobody there" is not checked again; it lasts until `entering` sees a team
        // name come in.
        if (found && found->e && !still_at(store.entities, *found)) found.reset();
        if (!found) {
            // Stored before the search, so that a search without result is remembered too.
            found = Found{};
            const EntityMap& world = store.entities;
            for (std::size_t at = 0; at < world.slot_count(); ++at) {
                if (!world.slot_live(at)) continue;
                const auto& [id, e] = world.slot(at);
                if (e->template_name == m_team[i]) {
                    found = Found{id, e, at};
                    break;
                }
            }
        }
        // A listener may let an entity in meanwhile, which forgets what was found.
        if (found->e) emit_signal(store, "hero-added", EntityId(found->id));
    }
}

// The routine is stepped first and enemies are counted after it, so a script that ends or spawns
// something in this tick already affects the outcome decided below.
void LevelRun::update(Store& store) {
    if (!store.level) return;
    StageScript& script = *store.level;
    step_stage_routine(store, script);

    // The flag is set in every mode, including those without a tip, so this runs once for a store.
    if (!store._common_notifications) {
        store._common_notifications = true;
        if (store.level_mode == GAME_MODE_IRON || store.level_mode == GAME_MODE_HEROIC) {
            emit_signal(store, "wave-notification", "view", "TIP_UPGRADES");
        } else if (store.level_mode == GAME_MODE_ENDLESS) {
            emit_signal(store, "wave-notification", "view", "TIP_SURVIVAL");
        }
    }
    if (!script.manual_hero_insertion) announce_heroes(store);

    const bool any_left = enemies_remain(store);
    const Table& ephemeral = *store.ephemeral;
    // The value is read again only if the table was replaced or written since, which makes the
    // usual tick cheap.
    if (!m_had.seen.holds(&ephemeral)) {
        const Value& had = ephemeral.get("_had_enemies");
        // Truthy and exactly true are kept apart: a value such as 1 counts as having had enemies
        // but is still rewritten to true below.
        m_had = HadEnemies{TableStamp::of(&ephemeral), had.truthy(), had.if_bool() && *had.if_bool()};
    }
    // Fires on the change from some enemies to none. Clearing the key stops the signal from
    // repeating until enemies have been seen again.
    if (m_had.truthy && !any_left) {
        emit_signal(store, "all_enemies_died");
        store.ephemeral->set("_had_enemies", Value());
    } else if (any_left && !m_had.is_true) {
        // Most ticks it holds true already, and a write would only cost a key and a new revision.
        store.ephemeral->set("_had_enemies", true);
    }

    // The outcome is decided once; later ticks still step the routine but can't change it.
    if (!store.game_outcome.is_nil()) return;
    // Defeat first: the tick that loses the last life and kills the last enemy is lost.
    if (store.lives < 1) {
        defeat(store);
    } else if (script.run_complete && store.waves_finished && !any_left) {
        // Script, waves and enemies are all done at this point, so a broken stage is played to its
        // end before it is lost.
        if (script.broken) {
            m_log.error("%s ends in a defeat: its stage script failed or its level files lack what it needs",
                        store.level_name);
            defeat(store);
        } else {
            victory(store);
        }
    }
}

TablePtr LevelRun::outcome_base(const Store& store, bool won) const {
    return Table::make_record({{"victory", won},
                               {"level_idx", store.level_idx},
                               {"level_mode", store.level_mode},
                               {"level_difficulty", store.level_difficulty}});
}

// Needs a slot, and changes it in memory only; `finish` does the saving. A challenge leaves both
// hero and power experience alone.
void LevelRun::record_xp(Store& store, const TablePtr& slot) {
    if (!store.level_challenge.is_nil()) {
        m_log.info("Playing challenge, so skip saving xp");
        return;
    }
    TablePtr statuses = child(*child(*slot, Key("heroes")), Key("status"));
    TablePtr gained = Table::make();
    for (const EntityPtr& hero : store.hero_team) {
        if (!hero || !hero->hero) continue;
        const std::string& name = hero->template_name.str();
        TablePtr status = child(*statuses, Key(name));
        const double saved = status->get("xp").number_or(0);
        // A hero saved with 1200 that ends with 1500 has gained 300. Taken before the status is
        // raised below, after which the old value is gone.
        gained->set(name, hero->hero->xp - saved);
        // The hero keeps what it earned: the rooms read its level from here.
        status->set("xp", std::max(saved, hero->hero->xp));
    }
    store.ephemeral->set("xp_gained", gained);
    const Table* powers = store.ephemeral->get("powers_xp").if_table();
    if (!powers) return;
    TablePtr power_statuses = child(*child(*slot, Key("powers")), Key("status"));
    powers->for_each([&](const Key& name, const Value& v) {
        const Table* p = v.if_table();
        if (!p || !name.is_string()) return;
        TablePtr status = child(*power_statuses, name);
        // Start plus gain, so 200 with a gain of 60 makes 260. The larger of this and the saved
        // value is kept, so saved experience never drops.
        const double earned = p->get("xp").number_or(0) + p->get("xp_gain").number_or(0);
        status->set("xp", std::max(status->get("xp").number_or(0), earned));
    });
}

// Expects a challenge that is a table, which victory checks. Without a slot or a usable id there
// is nothing to record and no reward.
void LevelRun::challenge_victory(Store& store, const TablePtr& slot, Table& outcome) {
    const Table& challenge = *store.level_challenge.if_table();
    const Value& id = challenge.get("id");
    if (!slot || !(id.is_number() || id.is_string())) return;
    TablePtr completed = child(*slot, Key("challenges_completed"));
    const Key key = Key::from(id);
    // Has to be read before `child` below, which creates the record and would make every first win
    // look like a repeat.
    const bool already_won = completed->get(key).is_table();
    outcome.set("already_won", already_won);
    TablePtr record = child(*completed, key);
    const double stars = outcome.get("stars").number_or(0);
    const bool first = record->get("stars").is_nil() || record->get("lives").is_nil();
    // A record gives way only if neither number gets worse. Over 2 stars and 10 lives, 3 stars and
    // 18 lives is written, while 3 stars and 9 lives is not.
    if (first || (record->get("stars").number_or(0) <= stars && record->get("lives").number_or(0) <= store.lives)) {
        // The clock can be supplied through the parts; otherwise it is the system time in seconds.
        const double now = m_parts.wall_clock
                               ? m_parts.wall_clock()
                               : static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count());
        record->set("ts", std::floor(now));
        record->set("stars", stars);
        record->set("lives", store.lives);
        record->set("diff", store.level_difficulty);
    }
    // A challenge pays once: winning it again adds nothing, gems included.
    const Table* rewards = challenge.get("rewards").if_table();
    if (!rewards || already_won) return;
    rewards->for_each([&](const Key& k, const Value& amount) {
        if (!k.is_string() || !amount.is_number()) return;
        // Gems go to the slot's own counter, other rewards into its bag under their name. Both add
        // to what is there, and a missing count starts from 0.
        if (k.string() == "gems") {
            slot->set("gems", slot->get("gems").number_or(0) + amount.as_number());
        } else {
            m_log.debug("adding reward %s of %s to slot", amount, k.string());
            TablePtr bag = child(*slot, Key("bag"));
            bag->set(k, bag->get(k).number_or(0) + amount.as_number());
        }
    });
}

void LevelRun::finish(Store& store, const TablePtr& slot, std::string_view signal) {
    // The store is no signal argument; the outcome record stands for it.
    const std::string after = std::string(signal) + "-after";
    // Both signals go out before the slot is saved, so the save comes after whatever their
    // listeners do.
    emit_signal(store, signal, store.game_outcome);
    emit_signal(store, after, store.game_outcome);
    // Without a slot the signals are still sent, but nothing is saved and `game_saved` isn't set.
    if (!slot) return;
    store.services.slots->save_slot_synced(slot);
    store.ephemeral->set("game_saved", true);
}

// Experience and collected gems are kept in a defeat as well; a stage record is written only in
// the endless mode.
void LevelRun::defeat(Store& store) {
    m_log.info("++++ DEFEAT ++++");
    store.game_outcome = outcome_base(store, false);
    store.paused = true;
    store.defeat_count += 1;
    const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : nullptr;
    if (slot) {
        // Cleared so that a victory from an earlier run isn't taken for the result of this one.
        slot->set("last_victory", Value());
        record_xp(store, slot);
        slot->set("gems", slot->get("gems").number_or(0) + store.gems_collected);
        if (store.level_mode == GAME_MODE_ENDLESS && is_integral(store.level_idx)) {
            TablePtr level = child(*child(*slot, Key("levels")), Key(store.level_idx));
            TablePtr best = child(*level, Key(store.level_difficulty));
            if (!best->has("high_score")) best->set("high_score", 0.0);
            if (!best->has("waves_survived")) best->set("waves_survived", 0.0);
            // `waves_survived` belongs to the run with the best score, so the two are written
            // together. An equal score changes nothing, even if more waves were survived.
            if (store.player_score > best->get("high_score").number_or(0)) {
                best->set("high_score", store.player_score);
                best->set("waves_survived", store.wave_group_number);
            }
        }
    }
    finish(store, slot, "game-defeat");
}

void LevelRun::victory(Store& store) {
    m_log.info("++++ VICTORY ++++");
    const double stars = stars_for_lives(store.level_mode, store.lives);
    TablePtr outcome = outcome_base(store, true);
    outcome->set("lives_left", store.lives);
    outcome->set("stars", stars);
    // The store and `outcome` share one table, so `already_won`, added by challenge_victory below,
    // is part of what the signals carry.
    store.game_outcome = outcome;
    const TablePtr slot = store.services.slots ? store.services.slots->load_slot() : nullptr;
    if (slot) {
        record_xp(store, slot);
        slot->set("gems", slot->get("gems").number_or(0) + store.gems_collected);
    }
    // A challenge keeps its own record and leaves `last_victory` as it is, so it gives the stage
    // itself no stars.
    if (store.level_challenge.is_table()) {
        challenge_victory(store, slot, *outcome);
    } else if (slot) {
        // The stars reach the stage's record through the slot progress, from last_victory.
        slot->set("last_victory", Table::make_record({{"level_idx", store.level_idx},
                                                      {"level_difficulty", store.level_difficulty},
                                                      {"level_mode", store.level_mode},
                                                      {"stars", stars}}));
    }
    finish(store, slot, "game-victory");
}

void LevelRun::destroy(Store& store) {
    // The entries hold entity pointers, which would keep those entities alive after the run.
    m_found.clear();
    if (store.level) {
        // The hook runs while the routine still exists; the routine is dropped only afterwards.
        run_hook(store.level->destroy, "destroy", store);
        // The routine holds the stage script; dropping it breaks the cycle.
        store.level->co.reset();
    }
    if (m_parts.assets) {
        // Skeletons are unloaded before the animations, because they were given a pointer to the
        // animation data.
        m_parts.assets->unload_skeletal();
        m_parts.assets->unload_animations();
    }
}

}  // namespace

// Either pointer may be null, and the matching calls then do nothing. Neither is owned, so both
// objects have to outlive this one.
EngineStageAssets::EngineStageAssets(AnimationTableDb* animations, SkeletalRuntime* skeletons,
                                     std::function<std::vector<std::string>()> preloaded)
    : m_animations(animations), m_skeletons(skeletons), m_preloaded(std::move(preloaded)) {
    // The skeletons keep working from this pointer, so it has to be set before any of them is
    // loaded.
    if (m_skeletons) m_skeletons->set_animations(m_animations ? &m_animations->db : nullptr);
}

std::vector<std::string> EngineStageAssets::preloaded_groups() const {
    return m_preloaded ? m_preloaded() : std::vector<std::string>{};
}

void EngineStageAssets::load_animations(const std::vector<std::string>& groups) {
    if (m_animations) m_animations->load(groups);
}

void EngineStageAssets::unload_animations() {
    if (m_animations) m_animations->unload_all();
}

void EngineStageAssets::load_skeletal_groups(const std::vector<std::string>& groups) {
    if (m_skeletons) m_skeletons->load_groups(groups);
}

void EngineStageAssets::load_skeletal(const std::vector<std::string>& names, std::string_view tag) {
    if (m_skeletons) m_skeletons->load(names, tag);
}

// Views keep their own uses of the skeletons they show.
void EngineStageAssets::unload_skeletal() {
    if (m_skeletons) m_skeletons->unload_all();
}

// In the campaign 18 lives give 3 stars, 17 down to 6 give 2, and anything below gives 1. Other
// modes always give 1.
double stars_for_lives(double mode, double lives) {
    if (mode != GAME_MODE_CAMPAIGN) return 1;
    if (lives >= 18) return 3;
    if (lives >= 6) return 2;
    return 1;
}

// The endless mode asks the waves and falls back to 10. The other modes read
// `mode_starting_lives`, with the built-in value for the mode as its default.
double starting_lives(const Store& store) {
    if (store.level_mode == GAME_MODE_ENDLESS) {
        const std::optional<double> lives =
            store.services.waves ? store.services.waves->starting_lives() : std::nullopt;
        return lives.value_or(10);
    }
    constexpr double fallback[] = {20, 1, 1, 10, 3, 3, 3, 20};
    const double mode = store.level_mode;
    // Modes count from 1, so mode 4 reads the fourth value, 10. A mode outside 1 to 8, or a
    // fraction, takes 20 and never indexes the array.
    const double own = is_integral(mode) && mode >= 1 && mode <= 8 ? fallback[static_cast<std::size_t>(mode) - 1] : 20;
    return settings_factor(store.services.settings, "mode_starting_lives", mode, own);
}

// The callbacks share ownership of one LevelRun, so its state passes from init to update and
// destroy and lasts as long as any copy of the system.
System make_level_system(LogHub& logs, LevelSystemParts parts) {
    auto run = std::make_shared<LevelRun>(logs, std::move(parts));
    System system;
    system.name = "level";
    system.init = [run](Store& store) {
        run->init(store);
        return SystemInit::keep;
    };
    system.on_insert = [run](const EntityPtr& e, Store&) {
        run->entering(*e);
        // Always lets the entity in; the hook only watches for team names.
        return true;
    };
    system.on_update = [run](double, double, Store& store) { run->update(store); };
    system.destroy = [run](Store& store) { run->destroy(store); };
    return system;
}

// Each handler keeps a reference to `gui`, so it has to outlive the subscriptions returned here.
std::vector<Subscription> connect_game_gui(SignalBus& bus, GameGui& gui) {
    std::vector<Subscription> subs;
    subs.push_back(bus.subscribe("wave-notification", [&gui](std::span<const Value> args) {
        // Signals with too few arguments or another type in front are ignored rather than passed
        // on.
        if (args.size() >= 2 && args[0].is_string()) gui.show_notification(args[0].as_string(), args[1]);
    }));
    subs.push_back(bus.subscribe("hero-added", [&gui](std::span<const Value> args) {
        if (!args.empty() && args[0].is_number()) gui.show_hero(static_cast<EntityId>(args[0].as_number()));
    }));
    subs.push_back(bus.subscribe("game-defeat", [&gui](std::span<const Value>) { gui.show_end(false); }));
    subs.push_back(bus.subscribe("game-victory", [&gui](std::span<const Value>) { gui.show_end(true); }));
    return subs;
}

void MemoryGameGui::show_notification(std::string_view kind, const Value& id) {
    notifications.push_back(Notification{std::string(kind), id});
}

void MemoryGameGui::show_hero(EntityId hero) {
    // The search for the id is needed because the level system announces the same hero on every
    // tick; without it the list would grow each time.
    if (std::find(portraits.begin(), portraits.end(), hero) == portraits.end()) portraits.push_back(hero);
}

}  // namespace zq

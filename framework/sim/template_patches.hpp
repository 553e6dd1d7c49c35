#pragma once
// Mode and difficulty patches of the freshly loaded templates. A level run
// applies them once, before any entity is made, in this order: upgrade tree,
// mode patches, difficulty patch, mode factors. Every behaviour then simply
// reads its numbers from its template.
//
// Per-difficulty values: a field listed by the difficulty patch may hold a
// list of values by difficulty (1 easy .. 4 impossible) instead of a number.
// A field typed as a dynamic value (`bullet.damage_max`) holds the list
// itself. A number field cannot, so its list sits in the record's free
// fields under the field's own name:
//
//     t->health->extra.set("hp_max", Table::make({50.0, 60.0, 70.0}));
//
// The patch writes the chosen entry into the typed field and drops the list.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

class EntityDb;
class Store;

/// The difficulty patcher (`difficulty`): resolves per-difficulty values and
/// scales enemies by the game settings' difficulty factors.
class DifficultyPatcher {
public:
    /// Lines go to the logger "difficulty".
    explicit DifficultyPatcher(LogHub& logs);

    /// Stores the run's difficulty (DIFFICULTY_*).
    void set_level(double level) { m_level = level; }
    double level() const { return m_level; }

    /// Patches every template of `store.services.db` with the stored
    /// difficulty and the factors of `store.services.settings`.
    void patch_templates(Store& store) const;
    /// Patches one record made from a template (a unit shown outside a
    /// stage) as `patch_templates` patches its template; `settings` holds
    /// the factors (none: 1).
    void patch_entity(const EntityPtr& e, const TablePtr& settings) const;

private:
    Logger m_log;
    double m_level = 1;
};

/// One property change of a mode patch: a path inside the template, an
/// operation ("set", "add" or "mul") and its argument.
struct PropertyChange {
    std::string path;
    std::string op;
    Value arg;
};

/// A mode patch: the changes, applied to each named template in turn.
struct ModePatch {
    std::vector<std::string> names;
    std::vector<PropertyChange> props;
};

/// Mode patch lists by game mode (GAME_MODE_*).
using ModePatches = std::map<double, std::vector<ModePatch>>;

/// Reads a table of the form {[mode] = {{names = {...}, props = {{path, op, arg}, ...}}, ...}}.
/// A mode entry or a patch of another shape is left out, its reason added to
/// `skipped`; nothing, with the reason in `error`, when the whole is not a table.
std::optional<ModePatches> parse_mode_patches(const Value& table, std::string& error,
                                              std::vector<std::string>* skipped = nullptr);

/// The game's mode data file `modes.tbl` in `data_dir`, its target selectors
/// choosing by `target`. A missing file gives no patches; an unreadable or
/// malformed one is logged at error level and gives none either.
ModePatches load_mode_patches(const std::filesystem::path& data_dir, const Logger& log,
                              const BuildTarget& target = {});

/// The mode patcher (`modes`): the mode patches of the game's data file and
/// of the stage, and the game settings' mode factors.
class ModePatcher {
public:
    /// Lines go to the logger "modes"; the data file is read from `data_dir`.
    ModePatcher(LogHub& logs, std::filesystem::path data_dir);

    /// Applies the data file's patches for `mode`, then the stage's
    /// (`stage_patches`: the level data's map from mode to patch list, nil
    /// for none), to the templates of `store.services.db`. The data file is
    /// read once, or afresh for every run in a developer build. A malformed
    /// stage patch is skipped without a line: the level loader reports it
    /// with its file and line.
    void patch_templates(Store& store, double mode, const Value& stage_patches = {});

    /// Scales every enemy template by the game settings' mode factors.
    void patch_template_factors(Store& store, double mode) const;

private:
    void apply(EntityDb& db, const std::vector<ModePatch>& patches) const;

    Logger m_log;
    std::filesystem::path m_data_dir;
    std::optional<ModePatches> m_file_patches;
};

}  // namespace zq

#pragma once
// Putting a level's data into play: the entities of its entity list, its
// invalid path ranges, and the level patches that stage scripts apply and
// remove while the stage runs. A patch changes entities (by `_patch_id`),
// path activity and the selected terrain grid; every change is recomputed
// from the level data and the active patches, so the outcome depends only
// on which patches are active and in what order.

#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Raised to the caller of a patch operation for a patch the level data
/// does not define, or one that changes an entity that is nowhere.
class LevelPatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Queues an entity for each item of `items` (a list of {template, key =
/// value ...}); dotted keys are property paths. Items without a template,
/// with an unknown one, of another game mode (`editor.game_mode`) or of the
/// debug path renderer outside developer builds are skipped and logged.
/// With `back_references` the list gets `_idx` (entity id -> item) and each
/// item `_id`; then, unless `copy_tables`, tables go to the entity uncopied
/// where the entity holds them as tables (typed records always copy).
void insert_entities(Store& store, const TablePtr& items, bool back_references = false, bool copy_tables = false);

/// Adds each {path_id, from, to, flags} of the list to the path database.
void insert_invalid_path_ranges(Store& store, const Value& ranges);

/// Makes the patch the last active one and applies it.
void apply_patch(Store& store, std::string_view name);
/// Takes the patch out of the active ones and recomputes what it changed.
void remove_patch(Store& store, std::string_view name);
/// Recomputes the entities, paths and grid the patch names.
void update_patch(Store& store, std::string_view name);

/// Sets a property of an entity: a path ("render.sprites[1].name") or a
/// top-level field. A record given a table keeps its identity and takes the
/// table's keys. False, with the reason, when nothing could be set.
bool set_prop(const EntityPtr& e, std::string_view path, const Value& v, std::string& error);
/// The value at a property path; nil when a step is missing.
Value eval_get_prop(const EntityPtr& e, std::string_view path);
/// A debugging aid: logs "prop_name:%s prop_value:%s" at error level, then sets.
void eval_set_prop(Store& store, const EntityPtr& e, std::string_view path, const Value& v);

}  // namespace zq

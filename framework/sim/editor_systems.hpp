#pragma once
// The systems of the level editor's simulation: `editor_overrides` applies
// an entity's editor data at insertion, `editor_script` runs the editor-only
// hooks (the editor's counterpart of `main_script`), `editor_entities` tells
// the editor's entity list to refresh.

#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `editor_overrides` system. On insertion of an entity with `editor`,
/// each component named in the free field `editor.components` (a list of
/// names) is replaced by a fresh copy of its prototype, then each entry of
/// `editor.overrides` (a table of property path to value) is set. Failed
/// entries are logged under "editor_overrides" and passed over; the
/// insertion is always accepted.
System make_editor_overrides_system(LogHub& logs);

/// The `editor_script` system. `editor_script.insert` and `remove` decide
/// insertion and removal (no hook accepts); each tick every routine due is
/// stepped once, as `main_script` steps its routines. A failure logs
/// "Error running editor_script coro: %s" under "editor_script" with the
/// message and the frames; the entity stays.
System make_editor_script_system(LogHub& logs);

/// The `editor_entities` system: every insertion and removal sets
/// `store.editor_entities_changed`, which the editor clears once its list
/// has been refreshed.
System make_editor_entities_system(LogHub& logs);

}  // namespace zq

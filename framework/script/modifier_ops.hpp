#pragma once
// Finding, removing, hiding and showing the modifiers that point at an
// entity (`modifier.target_id`) and the auras that track it as their source
// (`aura.source_id` with `track_source`; other auras are never touched).
//
// The queries read the spatial index's "modifiers" list when it is live and
// scan the store otherwise (modifiers_on), so they answer alike either way;
// removals and visibility always scan the store. A modifier counts until
// the driver has really removed it, so one queued for removal is still
// found, and one queued for insertion is not found before it is inserted.
// Lists are in id order; a null entity has no modifiers.

#include <optional>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// Whether something was found, and what.
struct ModifierMatch {
    bool found = false;
    std::vector<EntityPtr> list;

    explicit operator bool() const { return found; }
};

/// The entity's modifiers; with `templates`, only those of a template in it.
std::vector<EntityPtr> get_modifiers(const Store& store, const EntityPtr& e,
                                     const std::optional<std::vector<Name>>& templates = std::nullopt);

/// Whether the entity has a modifier (of template `template_name`, when
/// given), and those modifiers.
ModifierMatch has_modifiers(const Store& store, const EntityPtr& e, std::optional<Name> template_name = std::nullopt);

/// Whether one of the entity's modifiers has a template in `templates`.
bool has_modifier_in_list(const Store& store, const EntityPtr& e, const std::vector<Name>& templates);

/// Whether one of the entity's modifiers has a `type` (MOD_TYPE_*) in
/// `types`, and the modifiers of those types.
ModifierMatch has_modifier_types(const Store& store, const EntityPtr& e, const std::vector<Name>& types);

/// Queues the removal of the entity's modifiers (of `template_name` only,
/// when given), never of template `excluded`.
void remove_modifiers(Store& store, const EntityPtr& e, std::optional<Name> template_name = std::nullopt,
                      std::optional<Name> excluded = std::nullopt);

/// Queues the removal of the entity's modifiers of `type`, never of template `excluded`.
void remove_modifiers_by_type(Store& store, const EntityPtr& e, Name type, std::optional<Name> excluded = std::nullopt);

/// Queues the removal of every aura tracking the entity as its source.
void remove_auras(Store& store, const EntityPtr& e);

/// Hides every sprite of each of the entity's modifiers but `excluded`;
/// with `counting` the hides nest (see sprites_hide).
void hide_modifiers(Store& store, const EntityPtr& e, bool counting = false, const EntityPtr& excluded = {});

/// Shows them again; with `restore` undoes one nested hide (see sprites_show).
void show_modifiers(Store& store, const EntityPtr& e, bool restore = false, const EntityPtr& excluded = {});

/// hide_modifiers for the auras tracking the entity.
void hide_auras(Store& store, const EntityPtr& e, bool counting = false);

/// show_modifiers for the auras tracking the entity.
void show_auras(Store& store, const EntityPtr& e, bool restore = false);

}  // namespace zq

#pragma once
// The framework's base template catalogue: the templates that the game's
// own templates derive from and that framework code creates by name
// ("damage", "fx_tower_sell_dust", "decal_defend_point" ...). The registry's
// load list runs it after the behaviours, so its hooks bind the records the
// framework and the game registered, and before the game's templates.

#include <vector>

#include "framework/entity/entity_db.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq {

/// Registers the catalogue for the registry's build target and feature
/// switches. The form the registry's load list takes.
void register_framework_templates(EntityDb& db);

/// Registers the catalogue for a build target and feature switches; every
/// hook it binds is appended to `binds` when given.
void register_framework_templates(EntityDb& db, const TemplateOptions& options, std::vector<HookBind>* binds = nullptr);

// One family each, in registration order: every base before the templates
// derived from it (decals before the modifiers' frozen decal and the
// effects' coin shower; bullets, effects and particles before the powers).
void register_unit_templates(Catalogue& c);
void register_bullet_templates(Catalogue& c);
void register_decal_templates(Catalogue& c);
void register_modifier_templates(Catalogue& c);
void register_effect_templates(Catalogue& c);
void register_aura_templates(Catalogue& c);
void register_level_templates(Catalogue& c);

}  // namespace zq

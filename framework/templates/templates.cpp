/*
 * Turns the database's target and feature switches into options, then passes one shared catalogue
 * through the family registrars in dependency order.
 */
#include "framework/templates/templates.hpp"

namespace zq {

void register_framework_templates(EntityDb& db) {
    TemplateOptions options{.target = db.target};
    // Without a feature table this stays false, so the "pop" template's sprite, which copies the
    // flag, is not hidden.
    options.pops_hidden = db.features && db.features->get("pops_hidden").truthy();
    register_framework_templates(db, options);
}

void register_framework_templates(EntityDb& db, const TemplateOptions& options, std::vector<HookBind>* binds) {
    Catalogue c(db, options, binds);
    register_unit_templates(c);
    register_bullet_templates(c);
    register_decal_templates(c);
    register_modifier_templates(c);
    register_effect_templates(c);
    register_aura_templates(c);
    register_level_templates(c);
}

}  // namespace zq

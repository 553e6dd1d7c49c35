#pragma once
// The entity: an id, its template name, the removal mark, one shared handle
// per component (named as the component: `e->health->hp`) and free fields.
// Templates are entities too. A component is present when its handle is set.

#include "framework/entity/components_combat.hpp"
#include "framework/entity/components_core.hpp"
#include "framework/entity/components_effects.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/components_roles.hpp"
#include "framework/entity/entity_map.hpp"

namespace zq {

#define ZQ_ENTITY_FIELDS(X)                                                        \
    X(EntityId, id, 0, "unique within a level run; 0 on templates")               \
    X(Name, template_name, {}, "registration name of the template it copies")     \
    X(bool, pending_removal, false, "queued for removal")                         \
    X(BulletPayload, payload, {}, "a prepared entity it releases later")          \
    ZQ_CORE_ENTITY_COMPONENTS(X)                                                   \
    ZQ_PRESENTATION_ENTITY_COMPONENTS(X)                                           \
    ZQ_COMBAT_ENTITY_COMPONENTS(X)                                                 \
    ZQ_EFFECT_ENTITY_COMPONENTS(X)                                                 \
    ZQ_ROLE_ENTITY_COMPONENTS(X)

/// A simulation object of a stage, or a template.
struct Entity {
    ZQ_ENTITY_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Entity)

/// A property-path root for an entity.
inline Node entity_node(const EntityPtr& e) { return Node{e.get(), &schema_of<Entity>(), nullptr}; }

/// Registers the whole component catalogue, families in dependency order.
void register_components(EntityDb& db);

}  // namespace zq

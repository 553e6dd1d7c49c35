#include "framework/entity/entity.hpp"

namespace zq {

void register_components(EntityDb& db) {
    // Nested prototypes are cloned at registration, so the families that
    // hold element prototypes (events, sprites, attacks) come first.
    register_core_components(db);
    register_presentation_components(db);
    register_combat_components(db);
    register_effect_components(db);
    register_role_components(db);
}

ZQ_DEFINE_SCHEMA_LAID_OUT(Entity, "entity", ZQ_ENTITY_FIELDS, ZQ_ENTITY_LAYOUT)

}  // namespace zq

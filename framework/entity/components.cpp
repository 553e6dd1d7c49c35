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

// Fields listed in the schema's order, copied in member order: the copy is
// one aggregate, whose initialisers must follow the members.
_Pragma("GCC diagnostic push")
_Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")
template <>
const Schema& schema_of<Entity>() {
    using Self [[maybe_unused]] = Entity;
    static const Schema s = make_schema<Entity>("entity", {ZQ_ENTITY_FIELDS(ZQ_FIELD_INFO)}, ZQ_SCHEMA_COPIERS(ZQ_ENTITY_LAYOUT));
    return s;
}
_Pragma("GCC diagnostic pop")

}  // namespace zq

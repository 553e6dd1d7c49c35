/*
 * Fills one behaviour table by handing the same EntityDb to the status, damage and stat
 * registrations in turn.
 */
#include "framework/behaviours/modifiers.hpp"

#include "framework/behaviours/damage_modifiers.hpp"
#include "framework/behaviours/stat_modifiers.hpp"
#include "framework/behaviours/status_modifiers.hpp"

namespace zq {

void register_modifier_behaviours(EntityDb& db) {
    register_status_modifier_behaviours(db);
    register_damage_modifier_behaviours(db);
    register_stat_modifier_behaviours(db);
}

}  // namespace zq

/*
 * Passes one database in turn to three registrars, so a caller sets up the group with one call.
 */
#include "framework/behaviours/auras.hpp"

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/support_auras.hpp"
#include "framework/behaviours/tunnels.hpp"

namespace zq {

void register_aura_behaviours(EntityDb& db) {
    register_area_aura_behaviours(db);
    register_support_aura_behaviours(db);
    register_tunnel_behaviours(db);
}

}  // namespace zq

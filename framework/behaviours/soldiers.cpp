/*
 * Registers the soldier bases first, then the barracks, on the table of the given database.
 */
#include "framework/behaviours/soldiers.hpp"

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/soldier_bases.hpp"

namespace zq {

void register_soldier_behaviours(EntityDb& db) {
    register_soldier_base_behaviours(db);
    register_barrack_behaviours(db);
}

}  // namespace zq

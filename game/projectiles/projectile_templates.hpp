#pragma once
// The game's projectile templates that no tower or enemy defines itself:
// `arrow_zq6` (fixed-height arc), `arrow_zq6_45` (45-degree throw),
// `bullet_ricochet_zq6`, `bullet_demon_flareon`, `bolt_tower_wizard_zq6`,
// `missile_zq6` and `mod_ray_arcane_zq6`. Their tuning numbers are read
// from the balance table once, at registration.

#include "framework/entity/entity_db.hpp"

namespace zq {
class BalanceReader;
}

namespace zq::game {

/// Registers the templates (after the framework's base templates) with the
/// numbers of data/balance/balance.btbl (as `shared_balance_file` reads it);
/// throws std::runtime_error when it cannot be read or naming every key the
/// table lacks.
void register_game_projectile_templates(EntityDb& db);

/// The same with the numbers `balance` serves; the keys it could not serve
/// stay in its missing() list.
void register_game_projectile_templates_from(EntityDb& db, BalanceReader& balance);

}  // namespace zq::game

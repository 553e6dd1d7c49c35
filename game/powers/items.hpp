#pragma once
// The player's consumable items: hearts, gold and the bomb. The GUI's item
// launcher creates `controller_item_<item>` at the chosen point. Hearts and
// gold only announce themselves ("item-hearts-zq6", "item-gold-zq6" with
// the point and the amount) and the listening GUI credits them; the bomb
// plays its show and strikes every eligible enemy of the stage once.

#include <vector>

#include "framework/core/signal.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// Most lives a stage keeps, as the goal line holds them.
inline constexpr double ITEM_LIVES_MAX = 10000;

/// Credits the hearts and the gold the items announce: the in-game GUI,
/// their listener, holds one for its stage.
class ItemCreditDriver {
public:
    /// Listens on the store's signal bus for as long as it lives.
    explicit ItemCreditDriver(Store& store);

private:
    std::vector<Subscription> m_subs;
};

/// Registers the three item controllers and the bomb's explosions.
void register_items(EntityDb& db);

}  // namespace zq::game

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
// The `tower_upgrade` system carries out the requests set on towers
// (`tower.upgrade_to`, `tower.sell`, `tower.destroy`). A tower is never
// changed in place: building on a spot, upgrading, unblocking, selling and
// destroying all replace one entity by another, moving place, rally point,
// terrain style, soldiers and timers over and settling the gold.

#include "framework/core/log.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `tower_upgrade` system record. Lines go to the logger "tower_upgrade"
/// on `logs`, which must outlive the record.
System make_tower_upgrade_system(LogHub& logs);

/// The gold turning `old` into a tower of template `to` costs, as the
/// system takes it; none when it cannot be told.
/// `kept` holds the template found last time, taken again while the
/// registry's template stamp stands: a caller asking every tick spares the
/// lookup, and the price is still read from the live template.
/// It also keeps the old tower's price multiplier, read again once its free
/// fields are written or are another table.
struct KeptTemplate {
    std::uint64_t stamp = 0;
    std::string name;
    const Entity* record = nullptr;
    TableStamp fields;
    std::optional<double> multiplier;
};
std::optional<double> tower_upgrade_cost(EntityDb& db, const Entity& old, std::string_view to, const Logger& log,
                                         KeptTemplate* kept = nullptr);

/// Soldier `to` of tower `tower`, slot `idx`, takes over from `from` as an
/// upgrade's soldiers do: place, facing, animation frame, rally point,
/// cooldowns and the enemy it held.
void soldier_take_over(Store& store, const EntityPtr& from, const EntityPtr& to, const EntityPtr& tower, double idx);

}  // namespace zq

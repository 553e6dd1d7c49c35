#pragma once
// The ranged attacks the tests of the ranged steps give a unit: bows in
// turn order, each ready or cooling down.

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq::ranged_test {

struct Bow {
    double range;
    bool disabled;
    bool ready;  ///< else half of its one-second cooldown has passed
};

/// `unit`'s ranged attacks become `bows`, in turn order, shooting `bullet`.
inline void set_bows(EntityDb& db, Entity& unit, double now, const std::vector<Bow>& bows,
                     std::optional<Name> bullet = std::nullopt) {
    unit.ranged->attacks.clear();
    unit.ranged->order.clear();
    for (const Bow& b : bows) {
        Ref<Attack> a = db.clone_c<Attack>("bullet_attack");
        a->max_range = b.range;
        a->bullet = bullet;
        a->cooldown = 1;
        a->ts = now - (b.ready ? 10 : 0.5);
        a->disabled = b.disabled;
        unit.ranged->attacks.push_back(a);
        unit.ranged->order.push_back(static_cast<std::int64_t>(unit.ranged->attacks.size()));
    }
}

}  // namespace zq::ranged_test

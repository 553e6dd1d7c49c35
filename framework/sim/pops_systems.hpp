#pragma once
// Feedback over this tick's hits: `pops` shows comic pop words from the
// records' pop lists, `damage_texts` floating damage numbers while the
// developer switch `show_damages` is on. Both read the records the health
// system resolved this tick and queue the entities they make.
//
// Pop templates carry the free fields `pop_y_offset` (lift above the anchor,
// world units) and `pop_over_target` (always shown over the target).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/sim/simulation.hpp"

namespace zq {

/// The `pops` system.
System make_pops_system(LogHub& logs);

/// A damage-number colour of one damage type bit.
struct DamageTextColor {
    std::uint32_t type = 0;
    std::array<double, 3> rgb{};
};

/// Settings of the `damage_texts` system.
struct DamageTextsSettings {
    std::string template_name = "debug_damage_text";
    /// The first entry whose bit the record's type has gives the colour.
    std::vector<DamageTextColor> colors = {
        {DAMAGE_PHYSICAL, {255, 0, 0}},
        {DAMAGE_MAGICAL, {0, 0, 255}},
        {DAMAGE_TRUE, {255, 255, 0}},
        {DAMAGE_SPIKED_ARMOR, {255, 255, 0}},
    };
};

/// The `damage_texts` system.
System make_damage_texts_system(LogHub& logs, DamageTextsSettings settings = {});

}  // namespace zq

#pragma once
// What the reporting services share: what they read of the running stage
// (they sit below the simulation, so the program hands them these numbers
// rather than the store; a stage signal carries no store of its own here),
// how a value is written into an event, and their native calls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/services/native_side.hpp"

namespace zq {

/// A value as an event's text: numbers in decimal (up to 14 digits), texts
/// as they are, anything else empty.
std::string event_text(const Value& v);

/// A native call of service `srv_id`, its id leading the arguments.
Value native_call(NativeBridge& bridge, int srv_id, std::string_view op, std::vector<Value> args = {});

/// A field of a service's sub-table of global data; nil when absent.
Value global_field(const std::function<TablePtr()>& load, std::string_view sub, std::string_view key);
/// Writes a field of a service's sub-table and saves global data at once.
void set_global_field(const std::function<TablePtr()>& load, const std::function<void(const TablePtr&)>& save,
                      std::string_view sub, std::string_view key, const Value& value);

/// The running stage's numbers, as the reporting services send them.
struct StageFacts {
    double level_idx = 0, level_mode = 1, level_difficulty = 1;
    double lives = 0, player_gold = 0, gems_collected = 0, wave_group_number = 0;
    std::vector<std::string> team{}, towers{}, items{}, powers{};  ///< the selected lists, in order
    std::vector<double> team_xp{}, powers_xp{};                    ///< by the same positions; 0 when unknown
    bool level_init_finished = false;
};

/// The running stage's report; none between stages.
using StageFactsSource = std::function<std::optional<StageFacts>()>;

/// What the upgrade trees tell the reporting services; a build without
/// mapped bit fields leaves `bitfield` unset.
struct UpgradeTreeSource {
    std::function<std::vector<std::string>()> tower_trees{};
    std::function<std::int64_t(const std::string& tree)> bitfield{};
    bool offered() const { return tower_trees && bitfield; }
};

}  // namespace zq

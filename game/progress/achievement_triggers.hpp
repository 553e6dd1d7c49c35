#pragma once
// This game's half of the achievements: listeners that turn the signals of
// the simulation, the stages, bosses, enemies, towers and heroes, and the
// end of a won run, into the engine's checks on the table's names. They keep
// no state but the engine; everything counted is counted there.

#include <vector>

#include "framework/core/signal.hpp"

namespace zq {

class AchievementsEngine;

class AchievementTriggers {
public:
    /// Subscribes every listener on the engine's bus.
    explicit AchievementTriggers(AchievementsEngine& engine);

private:
    AchievementsEngine& m_engine;
    std::vector<Subscription> m_subs;
};

}  // namespace zq

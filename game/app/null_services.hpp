#pragma once
// Achievements that start nothing: the service framework has no module for
// them on this platform yet. The program swaps this for the real one once
// it exists.

#include "framework/shell/director_services.hpp"

namespace zq {

/// Achievements that start nothing.
class NullAchievementsInit final : public AchievementsInit {
public:
    void init() override {}
};

}  // namespace zq

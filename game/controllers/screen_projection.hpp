#pragma once
// The game screen as the stage's `screen` service: how a world point shows
// on the screen, for behaviours that work in screen terms. The owner of the
// game screen and the store sets `store.services.screen` to one of these.

#include "framework/screen/game_screen.hpp"
#include "framework/sim/services.hpp"

namespace zq::game {

/// The screen point (pixels, y down) of world point (x, y) under `view`.
std::pair<double, double> project_point(const ViewTransform& view, double x, double y);

/// The game screen's camera view as a ScreenProjection.
class GameScreenProjection final : public ScreenProjection {
public:
    explicit GameScreenProjection(GameScreen& screen) : m_screen(&screen) {}
    std::pair<double, double> g2s(double x, double y) const override;
    std::pair<double, double> screen_size() const override;
    std::pair<double, double> virtual_size() const override;
    double zoom() const override;
    double game_scale() const override;

private:
    GameScreen* m_screen;
};

}  // namespace zq::game

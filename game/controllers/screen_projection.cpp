/*
 * Maps world points to screen pixels through a game screen's camera view, and reports the sizes
 * and scales that go with it. Each query reads the screen anew, so nothing here goes stale when
 * the camera moves, but the screen must outlive the projection, which keeps a bare pointer.
 */
#include "game/controllers/screen_projection.hpp"

#include "framework/core/constants.hpp"

namespace zq::game {

std::pair<double, double> project_point(const ViewTransform& view, double x, double y) {
    // World y runs up from the bottom of the reference stage; the screen's runs down.
    return {view.origin.x + view.scale * x, view.origin.y + view.scale * (REF_H - y)};
}

std::pair<double, double> GameScreenProjection::g2s(double x, double y) const {
    return project_point(m_screen->camera_view(), x, y);
}

std::pair<double, double> GameScreenProjection::screen_size() const {
    return {static_cast<double>(m_screen->screen_w()), static_cast<double>(m_screen->screen_h())};
}

std::pair<double, double> GameScreenProjection::virtual_size() const {
    // A scale of zero or below counts as 1, which keeps the division finite.
    const double scale = m_screen->game_scale() > 0 ? m_screen->game_scale() : 1;
    return {m_screen->screen_w() / scale, m_screen->screen_h() / scale};
}

double GameScreenProjection::zoom() const {
    const ScreenCamera* camera = m_screen->camera();
    return camera ? camera->zoom : 1;
}

double GameScreenProjection::game_scale() const {
    return m_screen->game_scale();
}

}  // namespace zq::game

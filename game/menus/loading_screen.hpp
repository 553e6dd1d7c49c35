#pragma once
// The loading screen the director puts over a change of screens (flow rows
// with `show_loading`). Phones and tablets: two doors close over the old
// screen, the sword between them fills with the load, the doors open on the
// new screen. Desktop: a picture fades in with "LOADING" and a bar that fills
// with the load, and fades out on the new screen.

#include <memory>
#include <string>

#include "framework/shell/director_screens.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

class GGLoadingSword;

class LoadingScreen final : public LoadingItem {
public:
    /// How long the doors (or the desktop picture) take to close or open, s.
    static constexpr double k_cover_time = 0.4;

    explicit LoadingScreen(MenuServices& services);
    ~LoadingScreen() override;

    void init(int width, int height, DoneCallback done) override;
    void update(double dt) override;
    void draw(Renderer& renderer) override;
    void destroy() override;
    std::string transition_state() const override { return m_state; }
    void close() override;
    void open() override;
    bool hold_enabled() const override;
    void set_load_progress(double progress) override;

    /// The screen of the layout (its views, for tests).
    MenuScreen& screen() { return *m_screen; }
    /// The last progress taken, 0 to 1.
    double progress() const { return m_progress; }

private:
    void place_cover(double closed);

    std::unique_ptr<MenuScreen> m_screen;
    GGLoadingSword* m_sword = nullptr;
    std::string m_state = "open";
    double m_t = 0;  ///< seconds into the closing or opening
    double m_progress = 0;
    Vec2 m_left_closed, m_right_closed;
};

}  // namespace zq

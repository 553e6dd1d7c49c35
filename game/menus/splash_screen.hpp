#pragma once
// The first screens of a start: the maker's logo (item "splash") and the
// build's optional message after it (item "splash_message"). Each passes on
// after its time, or at once when the player clicks, taps or presses a key
// or a pad button.

#include "game/menus/menu_screen.hpp"

namespace zq {

/// A screen that shows its layout for a while, then ends with `outcome`.
class TimedMenuScreen : public MenuScreen {
public:
    TimedMenuScreen(MenuServices& services, std::string layout, double seconds, Value outcome);
    void gamepadpressed(int joystick, std::string_view button) override;
    void mousereleased(double x, double y, int button, bool touch) override;
    void touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) override;

protected:
    void built() override { m_shown = 0; }
    void tick(double dt) override;
    bool key(std::string_view key, bool repeat) override;
    bool back() override;

private:
    void pass_on();
    double m_seconds;
    double m_shown = 0;
    Value m_outcome;
};

/// The logo, two and a half seconds; ends with `splash_done`.
class SplashScreen final : public TimedMenuScreen {
public:
    explicit SplashScreen(MenuServices& services);
};

/// The build's message, six seconds; ends with nothing to hand on.
class SplashMessageScreen final : public TimedMenuScreen {
public:
    explicit SplashMessageScreen(MenuServices& services);
};

}  // namespace zq

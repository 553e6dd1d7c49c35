/*
 * Runs screens that end after a set time or on an earlier press, handing on the same outcome
 * either way. The tick adds up the time shown, while key, back, pad, mouse and touch input all
 * meet in one check that ignores early presses. The two concrete screens supply only a layout, a
 * duration and an outcome.
 */
#include "game/menus/splash_screen.hpp"

namespace zq {

namespace {
// A press this soon after the screen came is the one that started the
// program or ended the screen before; it does not skip.
constexpr double k_skip_after = 0.3;
}  // namespace

TimedMenuScreen::TimedMenuScreen(MenuServices& services, std::string layout, double seconds, Value outcome)
    : MenuScreen(services, std::move(layout), "splash"), m_seconds(seconds), m_outcome(std::move(outcome)) {}

void TimedMenuScreen::tick(double dt) {
    m_shown += dt;
    if (m_shown >= m_seconds) finish(m_outcome);
}

// A press at 0.2 s is dropped, not remembered for later; one at 0.3 s ends the screen.
void TimedMenuScreen::pass_on() {
    if (m_shown >= k_skip_after) finish(m_outcome);
}

bool TimedMenuScreen::key(std::string_view, bool repeat) {
    // Repeats of a held key don't count, so a key still down from before can't skip once the 0.3 s
    // have passed.
    if (!repeat) pass_on();
    return true;
}

bool TimedMenuScreen::back() {
    pass_on();
    return true;
}

void TimedMenuScreen::gamepadpressed(int joystick, std::string_view button) {
    MenuScreen::gamepadpressed(joystick, button);
    pass_on();
}

void TimedMenuScreen::mousereleased(double x, double y, int button, bool touch) {
    MenuScreen::mousereleased(x, y, button, touch);
    pass_on();
}

void TimedMenuScreen::touchreleased(std::int64_t id, double x, double y, double dx, double dy, double pressure) {
    MenuScreen::touchreleased(id, x, y, dx, dy, pressure);
    pass_on();
}

SplashScreen::SplashScreen(MenuServices& services)
    : TimedMenuScreen(services, "splash_screen", 2.5, Value(Table::make_record({{"splash_done", true}}))) {}

SplashMessageScreen::SplashMessageScreen(MenuServices& services)
    : TimedMenuScreen(services, "screen_splash_message", 6, Value(Table::make())) {}

}  // namespace zq

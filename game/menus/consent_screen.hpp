#pragma once
// The consent screen (item "consent"): the start screen's background and
// logo come out of black, and the age gate stands over them until the
// player confirms a birth month and year; the screen then ends with the
// consent outcome the director records.

#include "game/menus/menu_screen.hpp"
#include "game/menus/privacy_popup.hpp"

namespace zq {

class ConsentScreen final : public MenuScreen {
public:
    explicit ConsentScreen(MenuServices& services);

    /// Seconds the black overlay takes to fade.
    static constexpr double k_fade = 0.8;

protected:
    void built() override;
    void tick(double dt) override;
    /// The gate cannot be passed by going back.
    bool back() override { return true; }

private:
    void open_gate();
    AgeChoice m_choice;
    ZView* m_gate = nullptr;
    double m_shown = 0;
};

}  // namespace zq

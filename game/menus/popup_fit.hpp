#pragma once
// Scales a popup's `contents` down on a screen narrower than the popup was
// laid out for (4:3), keeping the shade `popup_overlay` under it over the
// whole screen.

#include "framework/ui/view.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

inline void fit_popup_contents(MenuScreen& screen, ZView& popup, double design_width) {
    ZView* contents = popup.ci("contents");
    if (!contents) return;
    const double k = screen.narrow_scale(design_width);
    contents->scale = {k, k};
    if (ZView* shade = contents->ci("popup_overlay")) {
        const VirtualScreen& vs = screen.screen();
        shade->pos = {-vs.sw / 2 / k, -vs.sh / 2 / k};
        shade->size = {vs.sw / k, vs.sh / k};
    }
}

}  // namespace zq

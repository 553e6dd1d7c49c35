// Whether a shown view lies whole inside a `w` x `h` window: every shown
// view of its tree that has a size counts, its shadows and bands too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "framework/ui/view.hpp"
#include "game/gui/focus_test_kit.hpp"

namespace zq::window_fit_kit {

struct Fit {
    int sized = 0;       ///< views with a size, the root included
    double bottom = 0;   ///< the lowest edge of them, pixels
};

/// Whether `r` lies whole inside a `w` x `h` window, give or take half a pixel.
inline bool inside_window(const PixelRect& r, int w, int h) {
    return r.x >= -0.5 && r.y >= -0.5 && r.x + r.w <= w + 0.5 && r.y + r.h <= h + 0.5;
}

/// Expects each shown view of `v`'s tree with a size inside the window;
/// `what` names the tree in the failures.
inline Fit expect_inside_window(const ZView& v, int w, int h, const std::string& what, Fit fit = {}) {
    if (v.hidden) return fit;
    const PixelRect r = v.screen_rect();
    if (r.w > 0 && r.h > 0) {
        ++fit.sized;
        fit.bottom = std::max(fit.bottom, r.y + r.h);
        EXPECT_TRUE(inside_window(r, w, h))
            << what << ": " << focus_kit::describe(v) << " is not inside the " << w << "x" << h << " window";
    }
    for (const auto& c : v.children()) fit = expect_inside_window(*c, w, h, what, fit);
    return fit;
}

}  // namespace zq::window_fit_kit

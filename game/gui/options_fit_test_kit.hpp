// Whether the desktop options popup fits the window it is open in: each
// page is shown by a click on the centre of its page button, every control
// of the popup then lies inside the window, and a click on the centre of
// each of the page's toggles flips it (a second click flips it back). At
// 16:9 the popup keeps the size it is laid out at; a narrower window shows
// it smaller.
//
// A kit gives `root()` (its window), `click(p)` and `frames(n)`, as
// gui_play_kit::PlayerInput does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/ui/window.hpp"
#include "game/gui/focus_test_kit.hpp"
#include "game/gui/window_fit_test_kit.hpp"
#include "game/widgets/widget_classes.hpp"

namespace zq::options_fit_kit {

using focus_kit::describe;
using focus_kit::shown_in_tree;

// Every shown control of `v` (it takes clicks or the focus and is not
// disabled), wherever it lies: one outside the window counts too.
inline void collect_controls(ZView& v, std::vector<ZView*>& out) {
    if (v.hidden || v.alpha <= 0) return;
    if ((v.on_click_fn || v.focusable) && !v.disabled()) out.push_back(&v);
    for (const auto& c : v.children()) collect_controls(*c, out);
}

inline void collect_toggles(ZView& v, std::vector<std::string>& out) {
    if (v.hidden || v.alpha <= 0) return;
    if (auto* t = dynamic_cast<GG5ToggleButton*>(&v); t && !t->disabled() && !t->id.empty()) out.push_back(t->id);
    for (const auto& c : v.children()) collect_toggles(*c, out);
}

// The popup's own views by id: the screen under it may hold views of the same names.
inline bool toggle_value(ZView& popup, const std::string& id) {
    auto* t = dynamic_cast<GG5ToggleButton*>(popup.ci(id));
    EXPECT_TRUE(t) << id;
    return t && t->value;
}

inline Vec2 centre(ZView& popup, const std::string& id) {
    ZView* v = popup.ci(id);
    EXPECT_TRUE(v) << "the popup has no " << id;
    if (!v) return {-1, -1};
    const PixelRect r = v->screen_rect();
    return {r.x + r.w / 2, r.y + r.h / 2};
}

/// The open options popup (the window's responder) in a `w` x `h` window.
/// `toggles_on_page` names toggles each page must show (page 1 first).
template <class Kit>
void expect_options_fit(Kit& k, int w, int h, const std::vector<std::vector<std::string>>& toggles_on_page) {
    ZWindow* root = k.root();
    ASSERT_TRUE(root);
    ZView* popup = root->responder();
    ASSERT_TRUE(popup) << "the options hold the input";
    for (int page = 1; page <= 5; ++page) {
        const std::string page_button = "button_page_0" + std::to_string(page);
        const std::string page_id = "page_0" + std::to_string(page);
        SCOPED_TRACE(page_id);
        ASSERT_TRUE(popup->ci(page_button) && shown_in_tree(popup->ci(page_button)));
        k.click(centre(*popup, page_button));
        k.frames(10);
        ASSERT_TRUE(popup->ci(page_id) && shown_in_tree(popup->ci(page_id)))
            << "a click on the centre of " << page_button << " shows its page";
        std::vector<ZView*> controls;
        collect_controls(*popup, controls);
        EXPECT_GE(controls.size(), 6u) << "the five page buttons and the close button at the least";
        for (const ZView* c : controls) {
            EXPECT_TRUE(window_fit_kit::inside_window(c->screen_rect(), w, h))
                << describe(*c) << " is not inside the " << w << "x" << h << " window";
        }
        std::vector<std::string> toggles;
        collect_toggles(*popup->ci(page_id), toggles);
        if (static_cast<std::size_t>(page) <= toggles_on_page.size()) {
            for (const std::string& id : toggles_on_page[static_cast<std::size_t>(page) - 1])
                EXPECT_NE(std::find(toggles.begin(), toggles.end(), id), toggles.end()) << id << " is on the page";
        }
        for (const std::string& id : toggles) {
            const bool before = toggle_value(*popup, id);
            k.click(centre(*popup, id));
            EXPECT_NE(toggle_value(*popup, id), before) << "a click on the centre of " << describe(*popup->ci(id)) << " flips it";
            k.click(centre(*popup, id));
            EXPECT_EQ(toggle_value(*popup, id), before) << id << " flips back";
        }
    }
    // The popup is laid out 1225 units wide, its close button beyond: a
    // 16:9 window shows it at the window's own scale, a 4:3 one smaller.
    ZView* close = popup->ci("button_close_popup");
    ASSERT_TRUE(close);
    const double window_scale = h / 768.0;
    if (w * 9 == h * 16) {
        EXPECT_NEAR(close->screen_rect().w, 90 * window_scale, 0.5) << "16:9 keeps the popup's size";
    } else {
        EXPECT_LT(close->screen_rect().w, 90 * window_scale - 1) << "a narrower window shrinks the popup";
    }
}

}  // namespace zq::options_fit_kit

// Whether keyboard and gamepad focus alone reach every control a pointer
// can use on a screen. A control is a shown view of the window's input
// subtree (the responder's, when a popup or room holds the input) that takes
// clicks (a click handler, or a focus stop) and is not disabled, with some
// of its rectangle on the screen. The walks press the real keys and pad
// buttons through the kit's input: tab and the pad's shoulder cycle; the
// arrows and the d-pad go by direction, so they are walked breadth first
// from every view they reached.
//
// A kit gives `root()` (its window), `key(k)`, `pad(b)` and `frames(n)`,
// as gui_play_kit::PlayerInput does.
//
// Reached is not enough: `expect_focus_seen_on_every_control` walks the
// screen with tab and draws it through a pixel renderer with the focus on
// each control and with no focus shown; the frame must change round the
// control, so a player sees where the focus is.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/engine/renderer.hpp"
#include "framework/ui/window.hpp"

namespace zq::focus_kit {

inline bool shown_in_tree(const ZView* v) {
    for (; v; v = v->parent())
        if (v->hidden || v->alpha <= 0) return false;
    return true;
}

inline void collect_controls(ZView& v, double sw, double sh, std::vector<ZView*>& out) {
    if (v.hidden) return;
    const PixelRect r = v.screen_rect();
    const bool on_screen = r.w > 0 && r.h > 0 && r.x < sw && r.y < sh && r.x + r.w > 0 && r.y + r.h > 0;
    if ((v.on_click_fn || v.focusable) && !v.disabled() && on_screen) out.push_back(&v);
    for (const auto& c : v.children()) collect_controls(*c, sw, sh, out);
}

/// The controls a pointer can use now, in the window's order.
inline std::vector<ZView*> pointer_controls(ZWindow& w, double sw, double sh) {
    std::vector<ZView*> out;
    ZView* from = w.responder();
    collect_controls(from ? *from : w, sw, sh, out);
    return out;
}

/// A control as it was when counted: the walks may rebuild views, so it is
/// compared by address and described from what was read then.
struct Control {
    const ZView* view;
    std::string id;
    std::string description;
};

/// Adds the focused view and the views it lies in: a control counts as
/// reached when the focus lands on it or on a part of it.
inline void note(std::set<const ZView*>& out, const ZView* v) {
    for (; v; v = v->parent()) out.insert(v);
}

inline std::string describe(const ZView& v) {
    const PixelRect r = v.screen_rect();
    std::ostringstream s;
    s << (v.id.empty() ? "<no id>" : v.id) << " (" << r.w << "x" << r.h << " at " << r.x << "," << r.y << ")";
    return s.str();
}

template <class Kit>
ZView* focused_view(Kit& k) {
    auto* root = k.root();
    return root ? root->focused_view() : nullptr;
}

template <class Kit>
void press(Kit& k, std::string_view what) {
    if (what.starts_with("pad:")) k.pad(what.substr(4));
    else k.key(what);
}

/// Cycles with `next` ("tab" or "pad:rightshoulder") from the screen's own
/// first focus until it comes round again.
template <class Kit>
std::set<const ZView*> cycle(Kit& k, std::string_view next, int limit = 200) {
    std::set<const ZView*> out;
    press(k, next);  // the first step shows the focus where the screen puts it
    const ZView* first = focused_view(k);
    if (!first) return out;
    note(out, first);
    for (int i = 0; i < limit; ++i) {
        press(k, next);
        const ZView* f = focused_view(k);
        if (!f || f == first) break;
        note(out, f);
    }
    return out;
}

/// Walks the four `dirs` (keys "up" ... or pad buttons "pad:dpup" ...)
/// breadth first: the focus machine keeps only the focused view, so a walk
/// from a view reached before starts by putting the focus back on it (the
/// next step shows it there) and pressing one direction.
template <class Kit>
std::set<const ZView*> directions(Kit& k, const std::vector<std::string>& dirs, int limit = 400) {
    std::set<const ZView*> seen, out;
    ZWindow* w = k.root();
    if (!w) return out;
    press(k, dirs.front());  // shows the first focus
    ZView* first = focused_view(k);
    if (!first) return out;
    std::deque<ZView*> todo{first};
    seen.insert(first);
    note(out, first);
    int steps = 0;
    while (!todo.empty() && steps < limit) {
        ZView* from = todo.front();
        todo.pop_front();
        for (const std::string& d : dirs) {
            if (!w->holds(from) || !shown_in_tree(from)) break;
            w->focus_view(from);
            press(k, d);  // shows `from`
            if (focused_view(k) != from) continue;
            press(k, d);
            ++steps;
            ZView* to = focused_view(k);
            if (to && seen.insert(to).second) {
                todo.push_back(to);
                note(out, to);
            }
        }
    }
    return out;
}

/// The controls of `controls` not in `reached`, but for those `exempt` names.
inline std::vector<std::string> missed(const std::vector<Control>& controls, const std::set<const ZView*>& reached,
                                       const std::vector<std::string>& exempt) {
    std::vector<std::string> out;
    for (const Control& c : controls) {
        if (reached.count(c.view)) continue;
        if (std::find(exempt.begin(), exempt.end(), c.id) != exempt.end()) continue;
        out.push_back(c.description);
    }
    return out;
}

inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : ", ") + e;
    return s;
}

/// The controls a pointer can use now, at least `at_least` of them
/// (ZQ_FOCUS_LIST prints them).
inline std::vector<Control> counted_controls(ZWindow& w, double sw, double sh, std::size_t at_least) {
    std::vector<Control> controls;
    for (const ZView* v : pointer_controls(w, sw, sh)) controls.push_back({v, v->id, describe(*v)});
    EXPECT_GE(controls.size(), at_least) << "the screen shows fewer controls than it should";
    if (std::getenv("ZQ_FOCUS_LIST")) {
        std::vector<std::string> all;
        for (const Control& c : controls) all.push_back(c.description);
        std::printf("controls: %s\n", joined(all).c_str());
    }
    return controls;
}

/// Every control of the screen as it is now is reached by tab, by the
/// shoulder (unless `shoulders` is false), by the arrows and by the d-pad; `exempt` names controls the
/// pointer alone works (each with its reason at the caller). The controls are
/// counted before the walks, which may move the focus but press nothing.
template <class Kit>
void expect_every_control_reached(Kit& k, double sw, double sh, const std::vector<std::string>& exempt = {},
                                  std::size_t at_least = 1, bool shoulders = true) {
    ZWindow* w = k.root();
    ASSERT_TRUE(w);
    const std::vector<Control> controls = counted_controls(*w, sw, sh, at_least);
    // Each walk starts where the screen puts the first focus (or where the
    // focus is when one shows): the next step shows it there.
    ZView* start = w->next_focus();
    const auto from_start = [&] {
        if (start && !w->holds(start)) start = nullptr;
        w->focus_view(start);
    };
    const char* hows[] = {"tab", "the pad's shoulder", "the arrows", "the d-pad"};
    for (int i = 0; i < 4; ++i) {
        if (i == 1 && !shoulders) continue;
        from_start();
        const std::set<const ZView*> reached =
            i == 0   ? cycle(k, "tab")
            : i == 1 ? cycle(k, "pad:rightshoulder")
            : i == 2 ? directions(k, {"down", "right", "up", "left"})
                     : directions(k, {"pad:dpdown", "pad:dpright", "pad:dpup", "pad:dpleft"});
        const std::vector<std::string> m = missed(controls, reached, exempt);
        EXPECT_TRUE(m.empty()) << hows[i] << " does not reach " << m.size() << " of " << controls.size()
                               << " controls: " << joined(m);
    }
    from_start();
}

/// From the control a page focuses first, Down and Right (each tried from
/// every control they reach) come to every control the page shows, so a
/// player who walks forward by the arrows alone can use the whole page.
/// `exempt`: controls that lie only to the right of a slider (which takes
/// Right itself), each reached by Left or Up instead.
template <class Kit>
void expect_down_and_right_reach_every_control(Kit& k, double sw, double sh, std::size_t at_least = 6,
                                               const std::vector<std::string>& exempt = {}) {
    ZWindow* w = k.root();
    ASSERT_TRUE(w);
    const std::vector<Control> controls = counted_controls(*w, sw, sh, at_least);
    w->focus_view(w->next_focus());
    const std::vector<std::string> m = missed(controls, directions(k, {"down", "right"}), exempt);
    EXPECT_TRUE(m.empty()) << "down and right miss " << m.size() << " of " << controls.size()
                           << " controls: " << joined(m);
}

/// The window drawn alone over black, as pixels.
inline RgbaImage drawn(ZWindow& w, Renderer& r) {
    r.clear({0, 0, 0, 255});
    w.draw_root(r);
    std::optional<RgbaImage> px = r.read_pixels();
    EXPECT_TRUE(px.has_value()) << "the renderer gives no pixels";
    return px ? std::move(*px) : RgbaImage(1, 1);
}

/// Pixels of `box` grown by `margin` (clipped to the images) that differ
/// between `a` and `b` by more than a faint shade; and how many it holds.
inline std::pair<int, int> changed_round(const RgbaImage& a, const RgbaImage& b, PixelRect box, int margin) {
    const int x0 = std::max(0, static_cast<int>(box.x) - margin), y0 = std::max(0, static_cast<int>(box.y) - margin);
    const int x1 = std::min(std::min(a.w, b.w), static_cast<int>(box.x + box.w) + margin);
    const int y1 = std::min(std::min(a.h, b.h), static_cast<int>(box.y + box.h) + margin);
    int changed = 0, all = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            ++all;
            const std::uint8_t* p = a.at(x, y);
            const std::uint8_t* q = b.at(x, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(q[c])));
            if (d > 40) ++changed;
        }
    }
    return {changed, all};
}

/// The box round the pixels that differ by more than a faint shade between
/// `a` and `b`; none when they are alike.
inline std::optional<PixelRect> changed_box(const RgbaImage& a, const RgbaImage& b) {
    int x0 = a.w, y0 = a.h, x1 = -1, y1 = -1;
    for (int y = 0; y < std::min(a.h, b.h); ++y) {
        for (int x = 0; x < std::min(a.w, b.w); ++x) {
            const std::uint8_t* p = a.at(x, y);
            const std::uint8_t* q = b.at(x, y);
            int d = 0;
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(q[c])));
            if (d <= 40) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return std::nullopt;
    return PixelRect{double(x0), double(y0), double(x1 - x0 + 1), double(y1 - y0 + 1)};
}

/// `next` (tab, or the pad's shoulder "pad:rightshoulder") walks the screen
/// from where it puts the first focus; at every control it lands on, the
/// frame with the focus there and the frame with no focus shown differ round
/// the control in at least a quarter of its rim's pixels. `margin`: how far
/// round the control the change may lie. The walk gives the focus back as
/// it found it. Returns the controls seen.
template <class Kit>
std::size_t expect_focus_seen_on_every_control(Kit& k, Renderer& r, std::size_t at_least = 1, int margin = 14,
                                               int limit = 200, std::string_view next = "tab") {
    ZWindow* w = k.root();
    EXPECT_TRUE(w);
    if (!w) return 0;
    ZView* start = w->next_focus();
    std::vector<std::string> unseen;
    std::set<const ZView*> seen;
    press(k, next);  // shows the focus where the screen puts it
    for (int i = 0; i < limit; ++i) {
        ZView* f = focused_view(k);
        if (!f || !seen.insert(f).second) break;
        const PixelRect box = f->screen_control_box();
        const RgbaImage with = drawn(*w, r);
        w->focus_view(nullptr);
        const RgbaImage without = drawn(*w, r);
        const auto [changed, all] = changed_round(with, without, box, margin);
        // The rim of the box as clipped: a mark round it changes a band of it.
        const double rim = 2.0 * (std::min<double>(box.w, with.w) + std::min<double>(box.h, with.h));
        if (all == 0 || changed < std::max(20.0, rim / 4))
            unseen.push_back(describe(*f) + ": " + std::to_string(changed) + " pixels changed");
        // Back on it, shown by the next step; then on to the next control.
        w->focus_view(f);
        press(k, next);
        if (focused_view(k) != f) break;
        press(k, next);
    }
    EXPECT_GE(seen.size(), at_least) << next << " reaches fewer controls than the screen shows";
    EXPECT_TRUE(unseen.empty()) << "the focus cannot be seen on " << unseen.size() << " of " << seen.size()
                                << " controls: " << joined(unseen);
    if (start && !w->holds(start)) start = nullptr;
    w->focus_view(start);
    return seen.size();
}

}  // namespace zq::focus_kit

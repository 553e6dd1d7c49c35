/*
 * Lets a developer click a view of a running screen and then move, resize, turn, restyle or print
 * it with keys. ViewTweakSwitch turns the tool on and off for one window and passes keys on;
 * ViewTweak wraps the click handlers of the views, keeps the selection highlighted and applies the
 * keys. The two share a TweakScreen, which holds the selected view. Raw view pointers are kept
 * while screens can rebuild their views, so the switch checks the window and the selection before
 * each use.
 */
#include "game/devtools/view_tweak.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/core/format.hpp"
#include "framework/screen/item_window.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/widgets/gg_buttons.hpp"

namespace zq::devtools {

namespace {
const Color k_highlight{255, 0, 0, 100};
const Color k_marker{0, 200, 200, 150};
constexpr const char* k_saved_bg = "_debug_old_bg_color";
// Marks each view whose click is wrapped, while k_on_mark below goes on the window itself.
constexpr const char* k_injected = "_debug_view_editor";
constexpr const char* k_on_mark = "_debug_view_editor_on";

bool is(const ZView& v, std::string_view cls) {
    return v.class_name() == cls;
}

// Cuts the fraction off towards zero because the formats take an int: -3.7 with "%3i" gives " -3".
std::string num(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, static_cast<int>(std::trunc(v)));
    return buf;
}

std::string number_text(double v) {
    return format("%s", v);
}

// Visits a view before its children; `f` must not add or remove children, as the loop is running
// over them.
void walk(ZView& v, const std::function<void(ZView&)>& f) {
    f(v);
    for (const auto& c : v.children()) walk(*c, f);
}
}  // namespace

ViewTweak::ViewTweak(LogHub& logs) : m_log(logs, "debug_view_editor") {}

void ViewTweak::inject_editor(ZView& root, TweakScreen& screen) {
    m_log.info("---- INJECTING EDITOR TO: %s (%s)", root.id, screen.name);
    m_screen = &screen;
    m_root = &root;
    for (const char* cls :
         {"ShopItemView", "ShopBagItemView", "GGLabel", "ZImageView", "GGImageButton", "ZImageButton"}) {
        // Class names are compared exactly, so a view of a derived class with a name of its own is
        // not picked up.
        walk(root, [&](ZView& v) {
            if (is(v, cls)) inject_on_click(v, screen);
        });
    }
}

// Puts a selecting handler over the view's own click. The old handler is kept twice: in m_own, for
// eject() to put back, and inside the new handler, for clicks while the tool is disabled or has
// left the tree.
void ViewTweak::inject_on_click(ZView& view, TweakScreen& screen) {
    // A view injected before keeps its first injection (a second would take
    // the selection click for the view's own).
    if (view.field(k_injected).truthy()) return;
    m_log.info(" + injecting %s %s", view.id, std::string(view.class_name()));
    view.set_field(k_injected, Value(true));
    m_own[&view] = view.on_click_fn;
    auto own = view.on_click_fn;
    // The handler holds the tool and `screen` by address, so both must outlive every view that
    // still carries it.
    view.on_click_fn = [this, own, &screen, root = m_root](ZView& v) {
        // Views of a tree the tool has left behave as before.
        const bool left = root != m_root;
        if ((left || !enabled) && own) {
            own(v);
            return;
        }
        if (!left) select(v, screen);
    };
}

// Undoes select() from what it saved: the string "none" means there was no background, a colour
// table is put back, and an empty field changes nothing. Clearing the field makes a second call
// harmless to a colour set since.
void ViewTweak::unhighlight(ZView& view) {
    const Value saved = view.field(k_saved_bg);
    if (saved.is_string()) {
        view.colors.erase("background");
    } else if (std::optional<Color> c = ui_color_of(saved)) {
        view.colors["background"] = *c;
    }
    view.set_field(k_saved_bg, Value());
}

// Walks the living tree and looks each view up in m_own, never the reverse, because m_own may hold
// addresses of views that no longer exist.
void ViewTweak::eject(ZView& root, TweakScreen& screen) {
    walk(root, [&](ZView& v) {
        if (&v == screen.selected) unhighlight(v);
        if (!v.field(k_injected).truthy()) return;
        v.set_field(k_injected, Value());
        if (auto it = m_own.find(&v); it != m_own.end()) v.on_click_fn = it->second;
    });
    // Views gone since their injection are dropped with the rest.
    m_own.clear();
    screen.selected = nullptr;
    detach();
}

// The wrapped handlers compare the root they captured with m_root, so a null here sends all of
// them back to their views' own clicks without touching a view.
void ViewTweak::detach() {
    m_root = nullptr;
}

void ViewTweak::select(ZView& view, TweakScreen& screen) {
    // Must come before the colour is saved: when the same view is picked twice, the red highlight
    // would otherwise be stored as its original background.
    if (ZView* old = screen.selected) unhighlight(*old);
    screen.selected = &view;
    if (auto it = view.colors.find("background"); it != view.colors.end()) {
        const Color c = it->second;
        view.set_field(k_saved_bg, Value(Table::make({Value(c.r), Value(c.g), Value(c.b), Value(c.a)})));
    } else {
        view.set_field(k_saved_bg, Value("none"));
    }
    view.colors["background"] = k_highlight;
    const auto* label = dynamic_cast<const ZLabel*>(&view);
    m_log.debug("SEL_VIEW: %s", label ? label->text : std::string());
}

bool ViewTweak::keypressed(ZView* v, std::string_view key, bool shift, bool ctrl) {
    if (!v) return false;
    const double step = shift ? 20 : 1;
    if (key == "/") {
        enabled = !enabled;
        m_log.debug("---- DEBUG_VIEW_EDITOR IS ENABLED: %s", enabled);
        return false;
    }
    // With ctrl the arrows change the size instead of the position, by 1 or, with shift, by 20.
    Vec2& target = ctrl ? v->size : v->pos;
    if (key == "up") return target.y -= step, false;
    if (key == "down") return target.y += step, false;
    if (key == "left") return target.x -= step, false;
    if (key == "right") return target.x += step, false;
    if (key == "7" || key == "8") {
        // Five degrees a press, kept in radians.
        v->r += (key == "7" ? -5 : 5) * std::numbers::pi / 180;
        return true;
    }
    auto* label = (is(*v, "GGLabel") || is(*v, "GGImageButton")) ? dynamic_cast<ZLabel*>(v) : nullptr;
    if (key == "-" || key == "=") {
        if (label) {
            // A label without a size counts as 1, so the first "=" makes it 2; the result stays
            // within 1 to 200.
            label->font_size = std::clamp(label->font_size.value_or(1) + (key == "-" ? -1 : 1), 1.0, 200.0);
            label->font.reset();  // loaded again at the new size
        }
        return true;
    }
    if (key == "0") {
        if (label) {
            std::string& a = label->text_align;
            // Cycles left, center, right and back to left; any other alignment is kept.
            a = a == "left" ? "center" : a == "center" ? "right" : a == "right" ? "left" : a;
        }
        return true;
    }
    if (key == "h") {
        v->hidden = !v->hidden;
        return true;
    }
    if (key == "9") {
        if (v->colors.empty()) return false;
        if (v->colors.contains("background"))
            v->colors.erase("background");
        else
            v->colors["background"] = k_marker;
        return true;
    }
    if (key == "s") {
        // The step is added, not multiplied: a scale of 1 goes to 1.01, or to 0.99 with shift.
        const double d = shift ? -0.01 : 0.01;
        v->scale = {v->scale.x + d, v->scale.y + d};
        return true;
    }
    if (key == "p") {
        if (m_screen && m_screen->selected && m_screen->selected->parent()) {
            ZView* parent = m_screen->selected->parent();
            m_log.info("selecting %s:%s parent of %s", parent->id, std::string(parent->class_name()),
                       m_screen->selected->id);
            m_screen->selected = parent;
        }
        return true;
    }
    if (key == "space" || key == "return") {
        dump(*v, key == "return");
        return true;
    }
    return false;
}

std::string ViewTweak::view_line(const ZView& v) {
    const auto* label = dynamic_cast<const ZLabel*>(&v);
    return format("pos=v(%s,%s), size=v(%s,%s), font_size=%s, text_align='%s', text='%s'", v.pos.x, v.pos.y, v.size.x,
                  v.size.y, label && label->font_size ? number_text(*label->font_size) : std::string("nil"),
                  label ? label->text_align : std::string("nil"), label ? label->text : std::string("nil"));
}

// One line for a view: the geometry first, with default rotation and scale left out, then the
// identity if asked for. A position of 12, -5 prints as "pos=v( 12, -5), ", so short numbers line
// up between siblings.
std::string ViewTweak::sibling_line(const ZView& v, bool with_identity) {
    const auto* label = dynamic_cast<const ZLabel*>(&v);
    const bool gg_label = is(v, "GGLabel"), gg_button = is(v, "GGImageButton");
    std::string geo = "pos=v(" + num("%3i", v.pos.x) + "," + num("%3i", v.pos.y) + "), ";
    if (gg_label) geo += "size=v(" + num("%3i", v.size.x) + "," + num("%3i", v.size.y) + "), ";
    if (v.r != 0) geo += num("r=rad(%i), ", v.r * 180 / std::numbers::pi);
    if (v.scale.x != 1 || v.scale.y != 1) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "scale=v(%.2f,%.2f), ", v.scale.x, v.scale.y);
        geo += buf;
    }
    if (label && (gg_label || (gg_button && !label->text.empty())))
        geo += num("font_size=%2i, ", label->font_size.value_or(0));
    if (!with_identity) return geo;
    std::string id;
    if (!v.id.empty()) id += "id='" + v.id + "', ";
    if (gg_label && label) {
        // A line break in the label's text would split the view's line in the log.
        std::string text = label->text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        id += "text_align='" + label->text_align + "', text='" + text + "'";
    }
    if (is(v, "ZImageView")) id += "image_name=" + v.image_name;
    if (const auto* b = gg_button ? dynamic_cast<const GGImageButton*>(&v) : nullptr)
        id += "default_image_name=" + b->default_image_name;
    // Pads the geometry to 70 characters so the identities start in one column; longer geometry is
    // not cut.
    if (geo.size() < 70) geo += std::string(70 - geo.size(), ' ');
    return geo + " || " + id;
}

void ViewTweak::dump(const ZView& v, bool with_identity) const {
    std::string out(1, '\n');  // built by appends: "\n" + string trips g++ 12's -Wrestrict
    out += view_line(v);
    out += '\n';
    // The list under the view's own line includes the view itself, in child order. A root has no
    // parent and gets its own line only.
    if (const ZView* parent = v.parent()) {
        out += std::string(27, '-') + "\n";
        for (const auto& c : parent->children()) out += sibling_line(*c, with_identity) + "\n";
        out += std::string(27, '-') + "\n";
    }
    m_log.info("%s", out);
}

namespace {
// Compares addresses and never reads through `wanted`, so it can be asked about a view that has
// already been destroyed.
bool in_tree(const ZView& root, const ZView* wanted) {
    if (&root == wanted) return true;
    for (const auto& c : root.children())
        if (in_tree(*c, wanted)) return true;
    return false;
}
}  // namespace

// Null when there is no item or its window is of another kind.
ZView* ViewTweakSwitch::root_of(DirectorItem* item) {
    auto* window = item ? dynamic_cast<ZWindowItem*>(item->window()) : nullptr;
    return window ? &window->window() : nullptr;
}

ZView* ViewTweakSwitch::selected() {
    // The screen may have rebuilt its views: only a view still in the window counts.
    if (m_screen.selected && !(m_on && in_tree(*m_on, m_screen.selected))) m_screen.selected = nullptr;
    return m_screen.selected;
}

void ViewTweakSwitch::switch_off() {
    if (m_on) {
        // Called for its effect: it clears a selection whose view is no longer in the window.
        selected();
        m_tool.eject(*m_on, m_screen);
        m_on->set_field(k_on_mark, Value());
    }
    m_on = nullptr;
    m_screen.selected = nullptr;
    m_log.info("---- view editor off");
}

bool ViewTweakSwitch::keypressed(ZView* window, std::string_view key, bool repeat) {
    // The modifiers are recorded before any early return, so a shift held down since before the
    // tool was switched on still counts.
    if (key == "lshift") m_lshift = true;
    if (key == "lctrl") m_lctrl = true;
    // A window made anew where the last one was is another window: it lacks the mark.
    if (m_on && (window != m_on || !window->field(k_on_mark).truthy())) {
        // Another screen: the views the tool was on may be gone, so they are
        // left alone; those still alive take their own clicks again.
        m_tool.detach();
        m_on = nullptr;
        m_screen.selected = nullptr;
    }
    if (key == k_view_tweak_key) {
        // A held key must not flip the tool on and off, so its repeats are consumed without
        // effect; with no window the key is passed on.
        if (repeat || !window) return window != nullptr;
        if (m_on) {
            switch_off();
        } else {
            m_screen.name = window->id;
            m_screen.selected = nullptr;
            m_tool.enabled = true;
            m_tool.inject_editor(*window, m_screen);
            // The mark lives on the window object, which is how a new window at the same address
            // is told from this one on the next key.
            window->set_field(k_on_mark, Value(true));
            m_on = window;
        }
        return true;
    }
    if (!m_on) return false;
    // Looks the selection up afresh for each key, so a view removed since the last one arrives as
    // null and the key does nothing.
    return m_tool.keypressed(selected(), key, m_lshift, m_lctrl);
}

void ViewTweakSwitch::keyreleased(std::string_view key) {
    if (key == "lshift") m_lshift = false;
    if (key == "lctrl") m_lctrl = false;
}

}  // namespace zq::devtools

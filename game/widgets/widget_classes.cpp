/*
 * Fills the UI factory with a maker for each widget class name a layout can use, and implements
 * the two GG5 buttons whose images and hit areas follow rules of their own. An entry pairs an
 * ordered list of layout keys with a function that receives their values in the same order and
 * builds the view. Names that need no behaviour of their own share a class and differ only in the
 * name they report. Some makers keep references to the factory and the host, so both must outlive
 * any later creation of views.
 */
#include "game/widgets/widget_classes.hpp"

#include "game/widgets/gg_ani.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_label.hpp"
#include "game/widgets/gg_layout.hpp"
#include "game/widgets/gg_popups.hpp"
#include "game/widgets/gg_timeline.hpp"

namespace zq {

namespace {

// Both `pos` and `size` must be readable as vectors; otherwise there is no rectangle at all, not a
// partly filled one.
std::optional<PixelRect> rect_value(const Value& v) {
    const Table* t = v.if_table();
    if (!t) return std::nullopt;
    const auto p = ui_vec_of(t->get("pos"));
    const auto s = ui_vec_of(t->get("size"));
    if (!p || !s) return std::nullopt;
    return PixelRect{p->x, p->y, s->x, s->y};
}

// The caller must have checked that `r` holds a value. Left and top edges belong to the rectangle,
// right and bottom do not, so two touching rectangles never both claim a point.
bool in_rect(const std::optional<PixelRect>& r, double x, double y) {
    return x >= r->x && y >= r->y && x < r->x + r->w && y < r->y + r->h;
}

std::string text_of(const Value& v) { return std::string(v.string_or("")); }
std::optional<Vec2> vec_arg(const Value& v) { return ui_vec_of(v); }

// Gives an existing widget class another reported name without changing its behaviour. The first
// constructor argument is that name; the rest are forwarded to T unchanged.
template <class T>
class Named : public T {
public:
    template <class... A>
    explicit Named(std::string name, A&&... args) : T(std::forward<A>(args)...), m_class(std::move(name)) {}
    // The returned view points into m_class, so it is valid only as long as the widget lives.
    std::string_view class_name() const override { return m_class; }

private:
    std::string m_class;
};

}  // namespace

GG5Button::GG5Button(std::string default_image, std::string focus_image)
    : ZImageButton(default_image, focus_image, focus_image) {
    // The base class was already built from focus_image at this point, so moving it away here is
    // safe only because this is its last use.
    focus_image_name = std::move(focus_image);
}

// Own keys are handled first and the rest go on to the base class. A hit_rect that cannot be read
// clears the rectangle, which brings back the view's normal hit test.
bool GG5Button::set_key(std::string_view key, const Value& v) {
    if (key == "hit_rect") {
        hit_rect = rect_value(v);
        return true;
    }
    if (key == "focus_image_order") {
        focus_image_order = v.number_or(0);
        return true;
    }
    return ZImageButton::set_key(key, v);
}

// A hover or click image equal to the default counts as not named, so a layout cannot keep the
// default image on hover by naming it; the focus image is used all the same.
void GG5Button::built() {
    // The focus image serves for hover and press too, unless the layout names others.
    if (hover_image_name.empty() || hover_image_name == default_image_name) hover_image_name = focus_image_name;
    if (click_image_name.empty() || click_image_name == default_image_name) click_image_name = focus_image_name;
    // Comes last so that the base class sees the final image names.
    ZImageButton::built();
}

// The hit rectangle replaces the view's own area instead of narrowing it, so it may also reach
// beyond the view. Without one, the plain ZView test applies.
bool GG5Button::inside(double x, double y) const { return hit_rect ? in_rect(hit_rect, x, y) : ZView::inside(x, y); }

bool GG5ToggleButton::set_key(std::string_view key, const Value& v) {
    if (key == "hit_rect") {
        hit_rect = rect_value(v);
        return true;
    }
    if (key == "focus_image_name") {
        focus_image_name = text_of(v);
        return true;
    }
    return GGToggleButton::set_key(key, v);
}

// Same rule as for GG5Button: a hit rectangle, when set, decides alone.
bool GG5ToggleButton::inside(double x, double y) const {
    return hit_rect ? in_rect(hit_rect, x, y) : ZView::inside(x, y);
}

// A focused toggle keeps showing its value (a check box ticked or not, a
// language chosen or not); the window's focus mark shows the focus.
void GG5ToggleButton::on_focus(bool) { image_name = value ? true_image_name : false_image_name; }

// Derived from `value` again instead of restoring an earlier image, since the toggle may have
// changed while it had the focus.
void GG5ToggleButton::on_defocus() { image_name = value ? true_image_name : false_image_name; }

// Names that layouts mention but that get only a plain ZNamedView carrying the name. The list is
// built once, on the first call, and returned by reference. A class that gains its own entry in
// register_widget_classes has to leave this list, because the loop at the end of that function
// registers every name in it.
const std::vector<std::string>& stand_in_view_classes() {
    static const std::vector<std::string> names{
        "GG5Slider",          "GG5Pager",         "GG5SelectList",        "GG6ToggleGroup",
        "GG5ShortcutsConfiguration", "GG5AlphaTweenView", "RoomBackgroundView", "UpgradeRoomUpgradeView",
        "UpgradeTooltipView", "SlotView",         "RestoreView",          "LevelSelectModeButton",
        "HeroSkillItemView",  "HeroSliderItemView", "TowerSkillItemView", "TowerSliderItemView",
        "ItemSliderItemView", "ItemRingItemButton", "ItemRingItemButtonThumb"};
    return names;
}

// The makers index their arguments without checking the size, so the factory has to pass one value
// for each listed key. Reordering a key list means reordering the indices in its maker too.
void register_widget_classes(UiFactory& f, WidgetHost& host) {
    using Args = std::vector<Value>;
    f.add_plain<GGLabel>("GGLabel");
    f.add_plain<GGShaderLabel>("GGShaderLabel");
    // Behaves exactly as GGLabel; only the reported class name differs.
    f.add("GG5Label", {{}, [](const Args&) { return std::make_unique<Named<GGLabel>>("GG5Label"); }});
    f.add("GG5ShaderLabel", {{}, [](const Args&) { return std::make_unique<Named<GGShaderLabel>>("GG5ShaderLabel"); }});
    const std::vector<std::string> three{"default_image_name", "hover_image_name", "click_image_name"};
    f.add("GGButton", {three, [](const Args& a) {
                           return std::make_unique<GGButton>(text_of(a[0]), text_of(a[1]), text_of(a[2]));
                       }});
    f.add("GGImageButton", {three, [](const Args& a) {
                                return std::make_unique<GGImageButton>(text_of(a[0]), text_of(a[1]), text_of(a[2]));
                            }});
    f.add("GGToggleButton", {{"true_image_name", "false_image_name"}, [](const Args& a) {
                                 return std::make_unique<GGToggleButton>(text_of(a[0]), text_of(a[1]));
                             }});
    f.add("GG5ToggleButton", {{"true_image_name", "false_image_name"}, [](const Args& a) {
                                  return std::make_unique<GG5ToggleButton>(text_of(a[0]), text_of(a[1]));
                              }});
    f.add("GG5Button", {{"default_image_name", "focus_image_name"}, [](const Args& a) {
                            return std::make_unique<GG5Button>(text_of(a[0]), text_of(a[1]));
                        }});
    const std::vector<std::string> nine{"image_name", "size", "slice_rect"};
    // Both nine-slice names share one maker. The inner lambda keeps the bare pointer, which is
    // fine for the string literals passed below since they live as long as the program; a
    // temporary string's buffer would not.
    auto make_nine = [](const char* name) {
        return [name](const Args& a) {
            return std::make_unique<Named<GG9View>>(name, text_of(a[0]), vec_arg(a[1]), rect_value(a[2]));
        };
    };
    f.add("GG9View", {nine, make_nine("GG9View")});
    f.add("GG59View", {nine, make_nine("GG59View")});
    f.add("GG9SlicesView", {{"size", "slices_prefix", "direction"}, [](const Args& a) {
                                return std::make_unique<GG9SlicesView>(vec_arg(a[0]), text_of(a[1]), text_of(a[2]));
                            }});
    f.add("GGExo", {{"size", "exo_name", "exo_animation", "exo_scale_factor"}, [](const Args& a) {
                        // An absent or non-numeric scale factor is passed on as no value, so GGExo
                        // can tell it from a given number.
                        return std::make_unique<GGExo>(vec_arg(a[0]), text_of(a[1]), text_of(a[2]),
                                                       a[3].is_number() ? std::optional<double>(a[3].as_number())
                                                                        : std::nullopt);
                    }});
    f.add_plain<GGExoPlaceholder>("GGExoPlaceholder");
    f.add_plain<GGAni>("GGAni");
    f.add_plain<GGTimeline>("GGTimeline");
    f.add_plain<GGLoadingSword>("GGLoadingSword");
    f.add_plain<SkipCinematicView>("SkipCinematicView");
    f.add_plain<GGLayout>("GGLayout");
    f.add_plain<GGEllipseText>("GGEllipseText");
    // The slideshow receives the factory and the host themselves, captured by reference.
    f.add("GGSlideshow", {{}, [&f, &host](const Args&) { return std::make_unique<GGSlideshow>(f, host); }});
    const std::vector<std::string> popup_args{"size", "image_name", "base_scale"};
    // These popups are one and the same class, told apart only by the class name set after
    // construction. A popup that needs its own behaviour has to come out of this list and get its
    // own entry, as the shop below has.
    for (const char* name : {"GG5PopUp", "GG5PopUpIngameOptions", "GG5PopUpOptionsDesktop", "GG5PopUpShortcutConfig",
                             "GG5PopUpMessage", "GG5PopUpOptions", "GG5PopUpLocaleList", "GG5PopUpBugReport",
                             "GG5PopUpNews", "GG5PopUpMessageLong", "GG5PopUpMessageGeneric", "GG5PopUpMessageChina",
                             "GG5PopUpConfirm", "GG5PopUpError", "GG5PopUpAcceptPrivacyPolicy",
                             "GG5PopupAcceptPPAgeyear", "GG5PopupAcceptPPAgemonth", "GG5PopUpAdvancedSettings"}) {
        // Each maker owns a copy of its name, independent of the loop variable.
        const std::string n = name;
        f.add(n, {popup_args, [n](const Args& a) {
                      auto p = std::make_unique<GG5PopUp>(vec_arg(a[0]), text_of(a[1]), vec_arg(a[2]));
                      p->set_class_name(n);
                      return p;
                  }});
    }
    // Takes the same layout keys as the other popups, but its constructor also needs the host.
    f.add("GG6PopupIngameShop", {popup_args, [&host](const Args& a) {
                                     return std::make_unique<GG6PopupIngameShop>(host, vec_arg(a[0]), text_of(a[1]),
                                                                                vec_arg(a[2]));
                                 }});
    for (const std::string& name : stand_in_view_classes()) {
        // `name` is captured by value, so a maker holds its own string and does not refer back to
        // the list.
        f.add(name, {{}, [name](const Args&) { return std::make_unique<ZNamedView>(name); }});
    }
}

}  // namespace zq

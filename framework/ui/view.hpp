#pragma once
// The base view of the UI kit: a node of a view tree with its transform
// (position of the anchor, anchor, scale times base scale, rotation), size,
// opacity, colours by role, an optional image or frame animation, input
// flags and handlers, and the free fields of its layout node.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/ui/ui_env.hpp"

namespace zq {

class Renderer;
class ZWindow;
class UiTweens;

/// State shared while a tree is drawn.
struct UiDrawCtx {
    Renderer& r;
    double alpha = 1;  ///< product of the ancestors' alphas
};

/// A frame animation: images "prefix_0001" ... of a range.
struct UiAnimation {
    std::string prefix;
    int from = 1, to = 1;
    bool hide_at_end = false;
};

/// What the frame choice gives for a moment of a range.
struct UiFrameChoice {
    int frame = 1;   ///< frame number in the prefix's numbering
    int count = 0;   ///< ceil(ts x fps): 1 during the first frame of a run
    int runs = 0;    ///< completed passes (0 or 1 without looping)
};

/// The frame of `anim` after `ts` seconds at `fps`: looping wraps, a range
/// played once holds its last frame.
UiFrameChoice ui_frame_choice(const UiAnimation& anim, double ts, bool loop, double fps);
/// The image name of frame `frame` of `prefix` ("prefix_0007").
std::string ui_frame_name(std::string_view prefix, int frame);

/// A colour from a layout value {r, g, b[, a]} (0..255, alpha 255 when left out).
std::optional<Color> ui_color_of(const Value& v);
/// A vector from a layout value {x, y} or {x = .., y = ..}.
std::optional<Vec2> ui_vec_of(const Value& v);
/// A flag from a layout value; the text "true" counts as true.
bool ui_flag_of(const Value& v);

/// The base view (class "ZView").
class ZView {
public:
    ZView();
    virtual ~ZView();
    ZView(const ZView&) = delete;
    ZView& operator=(const ZView&) = delete;

    /// The registered class name of the view.
    virtual std::string_view class_name() const { return "ZView"; }

    // --- the tree -------------------------------------------------------
    /// The parent view; none for a root.
    ZView* parent() const { return m_parent; }
    /// The children in drawing order (the first at the bottom).
    const std::vector<std::unique_ptr<ZView>>& children() const { return m_children; }
    /// Adds a child at the end (or at position `at`, from 0) and gives it.
    ZView& add_child(std::unique_ptr<ZView> child, std::optional<std::size_t> at = std::nullopt);
    /// Adds a child of a known class and gives it typed.
    template <class T>
    T& add(std::unique_ptr<T> child) {
        T& ref = *child;
        add_child(std::move(child));
        return ref;
    }
    /// Takes a child out of the tree; none when it is not a child.
    std::unique_ptr<ZView> remove_child(const ZView& child);
    /// Removes and destroys every child.
    void remove_children();
    /// The first view with `id` below this one (depth first, in child order).
    ZView* ci(std::string_view wanted) const;
    /// The same, when it is of class T.
    template <class T>
    T* ci_as(std::string_view wanted) const {
        return dynamic_cast<T*>(ci(wanted));
    }
    /// The window at the root of the tree; none when the root is no window.
    ZWindow* window() const;
    /// The ids from this view up to the root joined by "->".
    std::string id_path() const;

    // --- building from a layout node ---------------------------------------
    /// Applies one node key; false when the class does not know it (the
    /// caller keeps it as a free field).
    virtual bool set_key(std::string_view key, const Value& value);
    /// Runs after the node's keys and children are in place.
    virtual void built() {}
    /// Whether this view was built from a layout node.
    bool from_template = false;
    /// The node being applied, while the view is built from one; none after.
    const Table* deserialize_table = nullptr;

    // --- transform ---------------------------------------------------------
    /// From this view's units to its parent's.
    Affine local_transform() const;
    /// From this view's units to the root's parent (the screen).
    Affine world_transform() const;
    /// Whether the screen point lies in the view's rectangle; the point in
    /// the view's units goes to `local`.
    bool hit(double sx, double sy, Vec2* local = nullptr) const;
    /// Whether a point in the view's units takes input (its rectangle by default).
    virtual bool inside(double x, double y) const { return x >= 0 && y >= 0 && x < size.x && y < size.y; }
    /// The rectangle of the view and its shown descendants, in the parent's units.
    PixelRect bounds() const;
    /// The view's rectangle on the screen (axis-aligned around its corners).
    PixelRect screen_rect() const;
    /// Where the view shows itself as a control, in its units: its hit
    /// area where that lies off its rectangle; its rectangle by default.
    virtual PixelRect control_box() const { return {0, 0, size.x, size.y}; }
    /// The control box on the screen: what the focus mark rings.
    PixelRect screen_control_box() const;

    // --- frame and drawing ---------------------------------------------------
    /// Advances `ts` (and so the frame animation) and updates the children.
    virtual void update(double dt);
    /// Draws the view and its subtree unless hidden.
    void draw(UiDrawCtx& ctx);
    /// The view's own drawing: background colour, then image or frame.
    virtual void draw_self(UiDrawCtx& ctx);
    /// Draws the children in order.
    virtual void draw_children(UiDrawCtx& ctx);
    /// Draws an image at `at` (view units) scaled by `scale`, tinted by
    /// `colors.tint`, at the current alpha.
    void draw_image(UiDrawCtx& ctx, const UiImage& image, Vec2 at, Vec2 scale) const;

    // --- input -------------------------------------------------------------
    /// A press on the view (view units).
    virtual void on_down(int button, double x, double y);
    /// A release on the view.
    virtual void on_up(int button, double x, double y);
    /// A press and release on the view; calls `on_click_fn` unless disabled.
    virtual void on_click(int button, double x, double y);
    /// The pointer came over the view (`drag_view`: what is being dragged).
    virtual void on_enter(ZView* drag_view);
    /// The pointer left the view.
    virtual void on_exit(ZView* drag_view);
    /// Keyboard or gamepad focus arrived.
    virtual void on_focus(bool silent);
    /// The focus left.
    virtual void on_defocus();
    /// A key for the view; true when it used it.
    virtual bool on_key(std::string_view key, bool repeat);
    /// A dragged view was let go over this one; true when it took it.
    virtual bool on_drop(ZView& dragged);
    /// The view is dragged by (dx, dy) parent units; moves it.
    virtual void on_drag(double dx, double dy);
    /// The drag of this view ended (the button was let go).
    virtual void on_drag_end() {}
    /// The wheel over the view; true when it used it.
    virtual bool on_wheel(double dx, double dy);
    /// Stops taking clicks; tinted unless `tint` is false.
    virtual void disable(bool tint = true, std::optional<Color> color = std::nullopt);
    /// Takes clicks again.
    virtual void enable();
    /// Whether clicks are refused.
    bool disabled() const { return m_disabled; }

    /// Set by code: called on a click of an enabled view.
    std::function<void(ZView&)> on_click_fn;
    /// Set by code: called when the pointer comes over the view and leaves it.
    std::function<void(ZView&)> on_enter_fn, on_exit_fn;
    /// Set by code: called on a drop; true takes the dragged view.
    std::function<bool(ZView&, ZView&)> on_drop_fn;

    // --- fields --------------------------------------------------------------
    std::string id;
    Vec2 pos{0, 0};
    Vec2 anchor{0, 0};
    Vec2 scale{1, 1};
    Vec2 base_scale{1, 1};
    Vec2 size{0, 0};
    double r = 0;  ///< radians; positive turns counter-clockwise on screen
    double alpha = 1;
    bool hidden = false;
    bool clip = false;
    bool can_drag = false;
    bool disable_mouse_enter = false;
    bool focusable = false;  ///< keyboard and gamepad navigation stops here
    /// Drawn but never hit, it and its children: a window fading out after
    /// it closed, whose clicks belong to what lies beneath.
    bool input_through = false;
    /// A focus stop even wholly off the window, because whoever owns it
    /// brings it into view when it takes the focus (the map pans to a flag).
    bool focus_off_window = false;
    /// Events of each kind go on to the views behind when set.
    bool propagate_on_click = true, propagate_on_down = true, propagate_on_up = true, propagate_on_enter = true,
         propagate_drag = true, propagate_on_touch_move = true, propagate_on_touch_down = true,
         propagate_on_touch_up = true;
    /// Colours by role ("background", "text", "tint" ...).
    std::map<std::string, Color, std::less<>> colors;
    /// Tint of a disabled view.
    Color disabled_tint_color{0, 0, 0, 105};
    std::string image_name;
    Vec2 image_offset{0, 0};
    std::optional<double> image_scale;  ///< none: the image's own scale
    /// A drawn image of the view's own (nine-slice boxes, cached canvases);
    /// it wins over `image_name`. The view frees its texture.
    std::optional<UiImage> canvas;
    /// Frame animation, played by `ts`.
    std::optional<UiAnimation> animation;
    bool loop = false;
    std::optional<double> fps;
    double ts = 0;  ///< seconds since the view's current run began
    /// The frames of `animation`, one image name each; cleared to be made again.
    std::vector<std::string> frames;
    /// The node keys no class took, as copies.
    TablePtr fields;
    /// Services of the window; handed down to children added later.
    UiEnv* env = nullptr;

    /// A free field; nil when unset.
    const Value& field(std::string_view key) const;
    /// Sets a free field.
    void set_field(std::string_view key, Value v);
    /// The colour of `role`, when set.
    std::optional<Color> color(std::string_view role) const;
    /// Replaces the view's canvas, freeing the old texture.
    void set_canvas(std::optional<UiImage> image);
    /// A logger named after the class.
    Logger logger(std::string_view name = "ui") const;
    /// The window's tweens; none outside a window.
    UiTweens* tweens() const;
    /// Marks that the view has tweens in `runner`, which drops them when the view goes.
    void note_tweens(UiTweens* runner) { m_tweens = runner; }

protected:
    bool m_disabled = false;
    bool m_tinted = false;

private:
    void set_env_down(UiEnv* e);

    ZView* m_parent = nullptr;
    std::vector<std::unique_ptr<ZView>> m_children;
    UiTweens* m_tweens = nullptr;
};

}  // namespace zq

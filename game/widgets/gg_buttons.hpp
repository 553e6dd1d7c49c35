#pragma once
// Buttons, toggles and nine-slice boxes of the game's widget set. None plays
// a sound: screens queue theirs in their own click handlers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/ui/kit_views.hpp"
#include "game/widgets/gg_label.hpp"

namespace zq {

/// The kit's image button with a shader-drawn caption that changes colour
/// on hover, and a press that shrinks it (class "GGButton").
class GGButton : public ZImageButton {
public:
    /// The caption's keys, read at construction.
    static const std::vector<std::string>& label_keys();

    GGButton(std::string default_image = {}, std::string hover_image = {}, std::string click_image = {});
    std::string_view class_name() const override { return "GGButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void on_down(int button, double x, double y) override;
    void on_up(int button, double x, double y) override;
    void on_enter(ZView* drag_view) override;
    void on_exit(ZView* drag_view) override;
    void disable(bool tint = true, std::optional<Color> color = std::nullopt) override;
    void enable() override;

    std::optional<double> on_down_scale = 0.95;
    Color label_default{233, 233, 178, 255};
    Color label_hover{246, 228, 132, 255};
    /// The caption; none before construction ends.
    GGShaderLabel* label = nullptr;
    /// The scale from before the press, while pressed.
    std::optional<Vec2> saved_scale;

private:
    void restore_scale();
    TablePtr m_label_props = Table::make();
};

/// A fitting label showing one of three images by touch state (class "GGImageButton").
class GGImageButton : public GGLabel {
public:
    GGImageButton(std::string default_image = {}, std::string hover_image = {}, std::string click_image = {});
    std::string_view class_name() const override { return "GGImageButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void on_enter(ZView* drag_view) override;
    void on_exit(ZView* drag_view) override;
    void on_down(int button, double x, double y) override;
    void on_up(int button, double x, double y) override;
    void on_focus(bool silent) override;
    void on_defocus() override;

    std::string default_image_name, hover_image_name, click_image_name;
    std::optional<double> down_scale;

private:
    void settle();
};

/// A fitting label that flips a flag on each press (class "GGToggleButton").
class GGToggleButton : public GGLabel {
public:
    GGToggleButton(std::string true_image = {}, std::string false_image = {});
    std::string_view class_name() const override { return "GGToggleButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void on_down(int button, double x, double y) override;
    void on_up(int button, double x, double y) override;
    void on_exit(ZView* drag_view) override;
    /// Stores the value, shows its image and calls on_change, also when unchanged.
    void set_value(bool v);

    bool value = true;
    std::string true_image_name, false_image_name;
    std::optional<double> down_scale;
    std::function<void(bool)> on_change;
};

/// One cell of a nine-slice box: a region of the source drawn at a place and scale.
struct GG9Cell {
    PixelRect src;       ///< pixels of the source image
    double x = 0, y = 0;  ///< pixels of the box
    double sx = 1, sy = 1;
};

/// How a slice rectangle cuts an image into a box of a size.
struct GG9Plan {
    int cw = 0, ch = 0;       ///< whole middle counts
    double sw = 1, sh = 1;    ///< stretch of the middle
    double w1 = 0, w2 = 0, w3 = 0, h1 = 0, h2 = 0, h3 = 0;
    PixelSize canvas;          ///< pixels
    std::vector<GG9Cell> cells;
    std::optional<std::string> error;
};

/// The cells of a GG9View box: `slice` in UI units over an image of
/// `image` pixels at `ref` units per pixel, built at `size` units.
GG9Plan gg9_plan(const PixelRect& slice, PixelSize image, double ref, Vec2 size);

/// A box of any size cut from one image by a slice rectangle (class "GG9View").
class GG9View : public ZView {
public:
    GG9View(std::string image, std::optional<Vec2> size, std::optional<PixelRect> slice_rect);
    std::string_view class_name() const override { return "GG9View"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    /// Whether the box could be built; a failed one is hidden.
    bool ok() const { return m_ok; }
    /// Builds the box again at another size (a bar that grows with what it holds).
    void resize(Vec2 to);
    /// A box whose `size` was set, or whose canvas was wiped, since it was
    /// built is built again at its size before it is next drawn.
    void update(double dt) override;

    std::optional<PixelRect> slice_rect;

private:
    std::optional<Vec2> m_size;
    Vec2 m_built{-1, -1};  ///< `size` as the last build left it
    bool m_drawn = false;  ///< a build drew the box's canvas
    std::string m_image;  ///< the source image; `image_name` is cleared once the box is drawn
    bool m_ok = false;
};

/// One slice of a GG9SlicesView box.
struct GG9SliceCell {
    std::string image;    ///< the slice image drawn
    double x = 0, y = 0;  ///< top-left of its cell, pixels of the box
    double sx = 1, sy = 1;  ///< -1 mirrors a stand-in slice
};

/// How a GG9SlicesView box is assembled.
struct GG9SlicesPlan {
    int columns = 0, rows = 0;
    PixelSize canvas;
    double ref = 1;
    std::vector<GG9SliceCell> cells;
    std::optional<std::string> error;
};

/// The slices of a box of `size` units from `prefix` ("v", "h" or "" direction).
GG9SlicesPlan gg9_slices_plan(std::string_view prefix, std::string_view direction, Vec2 size, const UiImages& images);

/// A box from up to nine slice images; missing right and bottom slices are
/// mirrors (class "GG9SlicesView").
class GG9SlicesView : public ZView {
public:
    GG9SlicesView(std::optional<Vec2> size, std::string prefix, std::string direction);
    std::string_view class_name() const override { return "GG9SlicesView"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    /// Whether the box could be built; a failed one is hidden.
    bool ok() const { return m_ok; }
    /// Built again at its size when `size` was set or its canvas wiped, as GG9View.
    void update(double dt) override;

    std::string slices_prefix, direction;

private:
    std::optional<Vec2> m_size;
    bool m_ok = false;
    Vec2 m_built{-1, -1};
    bool m_drawn = false;
};

}  // namespace zq

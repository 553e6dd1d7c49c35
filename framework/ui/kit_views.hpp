#pragma once
// The UI kit's stock views: image views, labels, buttons, image buttons
// and scroll lists with inertia.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "framework/engine/font_db.hpp"
#include "framework/engine/text_layout.hpp"
#include "framework/ui/view.hpp"

namespace zq {

/// A view that shows its image; without a size it takes the image's (class "ZImageView").
class ZImageView : public ZView {
public:
    std::string_view class_name() const override { return "ZImageView"; }
};

/// A label's font corrections in font pixels: the first line's offset and
/// an extra offset per vertical alignment.
struct FontAdjust {
    double size = 1;  ///< factor on the asked size
    double top = 0;   ///< offset of the first line
    std::map<std::string, double, std::less<>> by_align;

    /// The role table's corrections at one size: its "top" shift is the
    /// first line's offset, the others stay by alignment.
    static FontAdjust from(const FontRoleAdjustAt& at);
};

/// Text aligned in a box with a font by role and size (class "ZLabel").
class ZLabel : public ZView {
public:
    ZLabel();
    std::string_view class_name() const override { return "ZLabel"; }
    bool set_key(std::string_view key, const Value& value) override;
    void draw_self(UiDrawCtx& ctx) override;

    /// The line-height factor of the text.
    double get_line_height() const { return line_height; }
    /// Loads the font of `font_name` at `size` x the label's font scale.
    bool load_font_at(double size);
    /// The box the text is laid out in: `text_size`, else the view's size.
    Vec2 text_box() const { return text_size.value_or(size); }
    /// The alignment as the renderer takes it.
    TextAlign align() const;

    std::string text;
    std::optional<Vec2> text_size;
    Vec2 text_offset{0, 0};
    std::string text_align = "left";
    std::string font_name;
    std::optional<double> font_size;
    double line_height = 1;
    double line_height_extra = 0;
    /// Font pixels per UI unit, copied from the environment at construction.
    double font_scale = 1;
    /// The loaded font; none until drawn or loaded.
    std::shared_ptr<Font> font;
    /// Its corrections; none without a font.
    const FontAdjust* font_adj = nullptr;

protected:
    FontAdjust m_font_adjust;
    std::string m_loaded_name;
    double m_loaded_size = -1;
};

/// A view that takes clicks and stops them (class "ZButton").
class ZButton : public ZView {
public:
    ZButton();
    std::string_view class_name() const override { return "ZButton"; }
};

/// A button with images by state: default, hover (and focus), click (class "ZImageButton").
class ZImageButton : public ZButton {
public:
    ZImageButton() = default;
    /// With its three images; hover falls back to default, click to hover.
    ZImageButton(std::string default_image, std::string hover_image, std::string click_image);
    std::string_view class_name() const override { return "ZImageButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void on_enter(ZView* drag_view) override;
    void on_exit(ZView* drag_view) override;
    void on_down(int button, double x, double y) override;
    void on_up(int button, double x, double y) override;
    void on_focus(bool silent) override;
    void on_defocus() override;

    std::string default_image_name, hover_image_name, click_image_name, focus_image_name;

protected:
    /// Fills the missing state images from the others.
    void settle_images();
};

/// A clipped list of items stacked along one axis, scrolled by dragging
/// (with inertia after the release) and by the wheel (class "ZScrollList").
class ZScrollList : public ZView {
public:
    ZScrollList();
    std::string_view class_name() const override { return "ZScrollList"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void update(double dt) override;
    void on_drag(double dx, double dy) override;
    void on_drag_end() override;
    bool on_wheel(double dx, double dy) override;
    void on_down(int button, double x, double y) override;

    /// Adds an item at the end of the list.
    ZView& add_item(std::unique_ptr<ZView> item);
    /// Places the items again.
    void layout_items();
    /// The view holding the items.
    ZView& content() { return *m_content; }
    /// How far the content is scrolled, units.
    double offset() const { return m_offset; }
    /// Scrolls to `offset`, clamped to the content.
    void scroll_to(double offset);
    /// The largest offset the content allows.
    double max_offset() const;
    /// The speed of the scroll after a release, units per second.
    double velocity() const { return m_velocity; }

    bool horizontal = false;
    double spacing = 0;
    double friction = 4;       ///< speed lost per second, as a factor of e
    double wheel_step = 40;    ///< units per wheel notch

private:
    ZView* m_content = nullptr;
    double m_offset = 0;
    double m_velocity = 0;
    double m_moved = 0;  ///< drag distance since the last update
    bool m_dragging = false;
    double m_extent = 0;
};

}  // namespace zq

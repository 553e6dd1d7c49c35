#pragma once
// The editor's windows and small tools built by code: a window dragged by
// its title bar, collapsed, resized and brought to the front, with a
// scrolling content area; a colour swatch; a slider of whole steps; a text
// field with step buttons; and a modal message box with a row of buttons.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/kit_views.hpp"
#include "game/editor/editor_widgets.hpp"

namespace zq {

namespace ze {
inline constexpr double WIN_TITLE_H = PROP_H + 4;
inline constexpr Color WIN_BG{0, 0, 0, 170};
inline constexpr Color WIN_TITLE_BG{0, 0, 0, 120};
inline constexpr double WIN_RESIZE_SIZE = 16;
inline constexpr Color WIN_RESIZE_COLOR{255, 255, 255, 170};
inline constexpr Color SWATCH_SELECTED{0, 170, 190, 255};
inline constexpr Color POPUP_BG{35, 35, 35, 245};
inline constexpr Color POPUP_ACCENT{70, 70, 70, 255};
inline constexpr Color POPUP_DIM_TEXT{160, 160, 160, 255};
}  // namespace ze

/// A floating window (class "ZEWindow").
class ZEWindow : public ZView {
public:
    ZEWindow(std::string title, Vec2 size);
    std::string_view class_name() const override { return "ZEWindow"; }
    bool on_wheel(double dx, double dy) override;
    void update(double dt) override;
    void set_content_size(double w, double h);
    void set_collapsed(bool collapsed);
    void set_size(double w, double h);
    void set_resizable(double min_w, double min_h);
    void start_resize();
    void start_drag();
    void set_visible(bool visible);
    void toggle() { set_visible(!shown); }
    void bring_to_front();

    double full_h = 0;
    bool shown = true;
    bool collapsed = false;
    ZScrollList* content = nullptr;
    Vec2 content_size{0, 0};
    ZELabel* title_label = nullptr;
    ZEButton* collapse_button = nullptr;
    ZView* resize_handle = nullptr;
    std::optional<Vec2> min_size;
    std::function<void(ZEWindow&, double, double)> on_resize;

private:
    Vec2 in_parent(Vec2 screen) const;
    std::optional<Vec2> m_grab;
    bool m_resizing = false;
    bool m_was_down = false;
    bool m_skip = false;
};

/// A colour square, optionally marked (class "ZESwatch").
class ZESwatch : public ZView {
public:
    ZESwatch(Vec2 size, Color color);
    std::string_view class_name() const override { return "ZESwatch"; }
    void set_mark(std::string text);
    void sync_mark();
    void on_down(int button, double x, double y) override;
    void draw_self(UiDrawCtx& ctx) override;
    bool selected = false;
    ZELabel* mark = nullptr;
    std::function<void(ZESwatch&)> on_click;
};

/// A bar of whole steps 0 .. max set by pressing and dragging (class "ZESlider").
class ZESlider : public ZView {
public:
    ZESlider(Vec2 size, int max, Color fill);
    std::string_view class_name() const override { return "ZESlider"; }
    void set_from_x(double x);
    void on_down(int button, double x, double y) override;
    void update(double dt) override;
    void draw_self(UiDrawCtx& ctx) override;
    int max = 1;
    int value = 0;
    Color fill_color;
    bool dragging = false;
    std::function<void(ZESlider&, int)> on_change;
};

/// A text field with "+" and "-" buttons and the wheel (class "ZEStepperField").
class ZEStepperField : public ZETextInput {
public:
    ZEStepperField(Vec2 size, std::string prefix, std::function<bool(std::string_view)> allowed,
                   std::function<void(const std::string&)> submit, std::function<void(int)> step);
    std::string_view class_name() const override { return "ZEStepperField"; }
    bool on_wheel(double dx, double dy) override;
    /// Puts both buttons at the right edge, once the field has its size.
    void place_children();
    std::function<void(int)> on_step;
};

/// A modal message: a dimmer over the screen holding a box with a title,
/// a scrolling message, a footer and a row of buttons (class "ZEPopup").
class ZEPopup : public ZView {
public:
    explicit ZEPopup(Vec2 size);
    std::string_view class_name() const override { return "ZEPopup"; }
    bool on_wheel(double dx, double dy) override { (void)dx, (void)dy; return true; }
    void on_drag(double dx, double dy) override { (void)dx, (void)dy; }
    void resize(double w, double h);
    void show(const std::string& title, Color title_color, const std::string& text, const std::string& footer,
              const std::vector<std::pair<std::string, std::function<void()>>>& buttons);
    ZView* box = nullptr;
    ZELabel* title = nullptr;
    ZELabel* footer = nullptr;
    ZScrollList* body = nullptr;
    ZELabel* text = nullptr;
    std::vector<ZEButton*> buttons;
    double buttons_y = 0;

private:
    std::unique_ptr<ZView> m_text_kept;
};

}  // namespace zq

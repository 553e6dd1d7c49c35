#pragma once
// Three small views: a layout that stacks its children from the top and
// fits labels to its width, a text set along an arch one turned letter per
// character, and a slideshow of label pages paged by the arrow keys that
// remembers its page in the global save.

#include <optional>
#include <string>

#include "framework/ui/factory.hpp"
#include "framework/ui/view.hpp"
#include "game/widgets/widget_host.hpp"

namespace zq {

/// Stacks its children from the top (class "GGLayout").
class GGLayout : public ZView {
public:
    GGLayout();
    std::string_view class_name() const override { return "GGLayout"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override { update_layout(); }
    /// Lays the children out again.
    void update_layout();

    std::string layout = "top";
    double space = 0;
};

/// A text along an arch (class "GGEllipseText").
class GGEllipseText : public ZView {
public:
    GGEllipseText();
    std::string_view class_name() const override { return "GGEllipseText"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void draw_self(UiDrawCtx& ctx) override;
    /// Builds the letters again (after a change of text or font).
    void redraw();

    std::string text, text_key, font_name;
    std::optional<double> font_size;
    double max_angle = 1.5707963267948966;

private:
    bool m_built = false;
    Vec2 m_arch{0, 0};
};

/// Pages of labels, one at a time (class "GGSlideshow").
class GGSlideshow : public ZView {
public:
    GGSlideshow(const UiFactory& factory, WidgetHost& host);
    std::string_view class_name() const override { return "GGSlideshow"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    bool on_key(std::string_view key, bool repeat) override;
    /// Shows page `index` (from 1); a page that does not exist is logged.
    void show_page(int index);
    /// The page shown.
    int current_page() const { return m_current; }

    TablePtr pages;
    std::string default_font_name;
    std::optional<double> default_font_size;

private:
    const UiFactory& m_factory;
    WidgetHost& m_host;
    int m_current = 1;
    std::optional<int> m_return_page;
    std::map<std::string, Color, std::less<>> m_own_colors;
    std::vector<std::unique_ptr<ZView>> m_retired;
};

}  // namespace zq

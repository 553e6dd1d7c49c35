#pragma once
// The fifth-generation widgets that later layouts name, and the one call
// that registers every class of the game's widget set with a factory.

#include <string>

#include "framework/ui/factory.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/widgets/gg_buttons.hpp"
#include "game/widgets/widget_host.hpp"

namespace zq {

/// A view registered under a class name of its own that adds no behaviour:
/// the layouts' keys stay fields for the code that reads them.
class ZNamedView : public ZView {
public:
    explicit ZNamedView(std::string name) : m_class(std::move(name)) {}
    std::string_view class_name() const override { return m_class; }

private:
    std::string m_class;
};

/// The button of the fifth-generation layouts: default and focus images, an
/// optional hit rectangle and image offset (class "GG5Button").
class GG5Button : public ZImageButton {
public:
    GG5Button(std::string default_image = {}, std::string focus_image = {});
    std::string_view class_name() const override { return "GG5Button"; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    bool inside(double x, double y) const override;

    std::optional<PixelRect> hit_rect;
    PixelRect control_box() const override { return hit_rect.value_or(ZView::control_box()); }
    double focus_image_order = 0;
};

/// The toggle of the fifth-generation layouts (class "GG5ToggleButton").
class GG5ToggleButton : public GGToggleButton {
public:
    using GGToggleButton::GGToggleButton;
    std::string_view class_name() const override { return "GG5ToggleButton"; }
    bool set_key(std::string_view key, const Value& value) override;
    bool inside(double x, double y) const override;
    void on_focus(bool silent) override;
    void on_defocus() override;

    std::string focus_image_name;
    std::optional<PixelRect> hit_rect;
    PixelRect control_box() const override { return hit_rect.value_or(ZView::control_box()); }
};

/// Registers the game's widget classes (GG, GG5 and GG6 families and the
/// stand-ins of the room views) on `factory`; views that need the screens
/// get `host`, which must outlive them.
void register_widget_classes(UiFactory& factory, WidgetHost& host);

/// Class names registered as plain stand-ins until their screens are built.
const std::vector<std::string>& stand_in_view_classes();

}  // namespace zq

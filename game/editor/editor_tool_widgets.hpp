#pragma once
// The editor's tool widgets: the picker, an invisible view over the whole
// screen beneath every panel that turns pointer input on the level into
// calls of the active tool, and two read-outs whose owner writes their
// texts each frame (the pointer's world position, the terrain cell under
// the pointer).

#include <functional>
#include <optional>

#include "framework/core/vec2.hpp"
#include "framework/ui/factory.hpp"
#include "game/editor/editor_widgets.hpp"

namespace zq {

/// What the picker calls; the editor GUI implements it.
class PickerTools {
public:
    virtual ~PickerTools() = default;
    virtual void click_tool(int button, double x, double y) = 0;
    virtual void down_tool(int button, double x, double y) = 0;
    virtual void up_tool(int button, double x, double y) = 0;
    /// `down`: 1 while the left button, 2 while the right one is held since a press here.
    virtual void move_tool(double x, double y, std::optional<int> down) = 0;
};

/// The stage area (class "ZEPicker").
class ZEPicker : public ZView {
public:
    ZEPicker();
    std::string_view class_name() const override { return "ZEPicker"; }
    void on_down(int button, double x, double y) override;
    void on_up(int button, double x, double y) override;
    void on_click(int button, double x, double y) override;
    /// Once a frame with the pointer in screen pixels and the held buttons:
    /// a moved pointer calls `move_tool`.
    void pointer_frame(Vec2 pointer, bool left_held, bool right_held);

    PickerTools* gui = nullptr;
    bool tracking = false;

private:
    std::optional<Vec2> m_last;
};

/// The pointer position read-out (class "ZEPointerPos").
class ZEPointerPos : public ZView {
public:
    ZEPointerPos();
    std::string_view class_name() const override { return "ZEPointerPos"; }
    ZELabel* lt = nullptr;
};

/// The cell read-out: indexes left, the cell's short text right (class "ZECellInfo").
class ZECellInfo : public ZView {
public:
    ZECellInfo();
    std::string_view class_name() const override { return "ZECellInfo"; }
    ZELabel* lt = nullptr;
    ZELabel* gt = nullptr;
};

void register_editor_tool_widget_classes(UiFactory& factory);

}  // namespace zq

/*
 * Passes pointer input to a shared tool interface by two paths: button events go on at once, while
 * movement is found by comparing the pointer with the last frame's point. The tracking flag joins
 * them, since it marks a press that began on the picker and so decides whether a move counts as a
 * drag. The read-outs only build their labels here and keep raw pointers to them for their owner
 * to fill.
 */
#include "game/editor/editor_tool_widgets.hpp"

namespace zq {

ZEPicker::ZEPicker() {
    propagate_on_down = propagate_on_up = propagate_on_click = false;
}

void ZEPicker::on_down(int button, double x, double y) {
    tracking = true;
    if (gui) gui->down_tool(button, x, y);
}

void ZEPicker::on_up(int button, double x, double y) {
    tracking = false;
    if (gui) gui->up_tool(button, x, y);
}

void ZEPicker::on_click(int button, double x, double y) {
    if (gui) gui->click_tool(button, x, y);
}

void ZEPicker::pointer_frame(Vec2 p, bool left_held, bool right_held) {
    // A release that did not arrive through on_up still ends the drag here.
    if (!left_held && !right_held) tracking = false;
    if (!m_last) {
        m_last = p;
        return;
    }
    if (p.x == m_last->x && p.y == m_last->y) return;
    m_last = p;
    std::optional<int> down;
    // With both buttons held, the left one wins.
    if (tracking && left_held) down = 1;
    else if (tracking && right_held) down = 2;
    if (gui) gui->move_tool(p.x, p.y, down);
}

ZEPointerPos::ZEPointerPos() {
    auto l = std::make_unique<ZELabel>();
    l->size = {ze::PROP_W, ze::PROP_H};
    l->pos = {ze::PROP_OX, 0};
    l->text_offset = {0, 4};
    lt = &add(std::move(l));
    size = {ze::PROP_W, ze::PROP_H};
}

ZECellInfo::ZECellInfo() {
    auto l = std::make_unique<ZELabel>();
    l->size = {ze::PROP_W / 2, ze::PROP_H};
    l->pos = {ze::PROP_OX, 0};
    l->text_offset = {0, 4};
    lt = &add(std::move(l));
    auto g = std::make_unique<ZELabel>();
    g->size = {ze::PROP_W / 2, ze::PROP_H};
    g->pos = {ze::PROP_OX + ze::PROP_W / 2, 0};
    g->text_offset = {0, 4};
    g->text_align = "right";
    gt = &add(std::move(g));
    size = {ze::PROP_W, ze::PROP_H};
}

void register_editor_tool_widget_classes(UiFactory& f) {
    f.add_plain<ZEPicker>("ZEPicker");
    f.add_plain<ZEPointerPos>("ZEPointerPos");
    f.add_plain<ZECellInfo>("ZECellInfo");
}

}  // namespace zq

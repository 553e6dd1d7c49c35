#include "framework/engine/input_state_machine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zq {

NavAction nav_action_for_key(std::string_view key) {
    if (key == "up") return NavAction::up;
    if (key == "down") return NavAction::down;
    if (key == "left") return NavAction::left;
    if (key == "right") return NavAction::right;
    if (key == "tab") return NavAction::next;
    if (key == "return" || key == "kpenter" || key == "space") return NavAction::confirm;
    if (key == "escape" || key == "backspace") return NavAction::back;
    return NavAction::none;
}

NavAction nav_action_for_button(std::string_view button) {
    if (button == "dpup") return NavAction::up;
    if (button == "dpdown") return NavAction::down;
    if (button == "dpleft") return NavAction::left;
    if (button == "dpright") return NavAction::right;
    if (button == "rightshoulder") return NavAction::next;
    if (button == "leftshoulder") return NavAction::previous;
    if (button == "a") return NavAction::confirm;
    if (button == "b" || button == "back") return NavAction::back;
    return NavAction::none;
}

void InputStateMachine::set_last_input(InputKind kind, const IsmState* state) {
    const bool was_nav = m_last == InputKind::keyboard || m_last == InputKind::gamepad;
    const bool is_nav = kind == InputKind::keyboard || kind == InputKind::gamepad;
    m_last = kind;
    if (was_nav && !is_nav && state) {
        auto it = m_focus.find(state->window);
        if (it != m_focus.end() && state->on_defocus) state->on_defocus(it->second);
    }
}

std::optional<std::string> InputStateMachine::focused(std::string_view window) const {
    if (m_last != InputKind::keyboard && m_last != InputKind::gamepad) return std::nullopt;
    auto it = m_focus.find(window);
    if (it == m_focus.end()) return std::nullopt;
    return it->second;
}

void InputStateMachine::focus(const IsmState& state, const std::string& id) {
    auto it = m_focus.find(state.window);
    if (it != m_focus.end() && it->second == id) return;
    if (it != m_focus.end()) {
        if (state.on_defocus) state.on_defocus(it->second);
        it->second = id;
    } else {
        m_focus.emplace(state.window, id);
    }
    if (state.on_focus) state.on_focus(id);
}

namespace {

// The items as a player reads them: rows from the top (an item whose centre
// lies within half the height of the row's first item joins that row), each
// row from the left.
std::vector<const NavItem*> reading_order(std::vector<const NavItem*> items) {
    const auto cy = [](const NavItem* i) { return i->rect.y + i->rect.h / 2; };
    const auto cx = [](const NavItem* i) { return i->rect.x + i->rect.w / 2; };
    std::stable_sort(items.begin(), items.end(), [&](const NavItem* a, const NavItem* b) { return cy(a) < cy(b); });
    for (std::size_t row = 0; row < items.size();) {
        std::size_t end = row + 1;
        while (end < items.size() && cy(items[end]) - cy(items[row]) <= items[row]->rect.h / 2) ++end;
        std::stable_sort(items.begin() + row, items.begin() + end,
                         [&](const NavItem* a, const NavItem* b) { return cx(a) < cx(b); });
        row = end;
    }
    return items;
}

}  // namespace

const NavItem* InputStateMachine::pick(const IsmState& state, const NavItem* from, NavAction dir) const {
    std::vector<const NavItem*> enabled;
    for (const NavItem& it : state.items) {
        if (it.enabled) enabled.push_back(&it);
    }
    if (enabled.empty()) return nullptr;
    if (!from) {
        for (const NavItem* it : enabled) {
            if (it->id == state.default_focus) return it;
        }
        return enabled.front();
    }
    if (dir == NavAction::next || dir == NavAction::previous) {
        std::size_t i = 0;
        while (i < enabled.size() && enabled[i] != from) ++i;
        const std::size_t n = enabled.size();
        return dir == NavAction::next ? enabled[(i + 1) % n] : enabled[(i + n - 1) % n];
    }
    const double fx = from->rect.x + from->rect.w / 2, fy = from->rect.y + from->rect.h / 2;
    const double ux = dir == NavAction::left ? -1 : dir == NavAction::right ? 1 : 0;
    const double uy = dir == NavAction::up ? -1 : dir == NavAction::down ? 1 : 0;
    // Views ahead within 60 degrees either side first; sideways offset costs
    // double so the view straight ahead wins over a nearer one aside. A view
    // whose side faces the current one's (in its row or its column) comes
    // first: in a staggered grid the nearer one aside would otherwise always
    // win, and the one straight ahead be out of reach. With none in that
    // cone, any view ahead: down from a flag in a map's corner still reaches
    // the bar along the bottom.
    for (const double cone : {1.732, std::numeric_limits<double>::infinity()}) {
        const NavItem* best = nullptr;
        double best_score = std::numeric_limits<double>::infinity();
        bool best_in_line = false;
        for (const NavItem* it : enabled) {
            if (it == from) continue;
            const double dx = it->rect.x + it->rect.w / 2 - fx, dy = it->rect.y + it->rect.h / 2 - fy;
            const double along = dx * ux + dy * uy;
            const double across = std::abs(dx * uy - dy * ux);
            if (along <= 0) continue;
            const bool in_line = ux != 0 ? it->rect.y < from->rect.y + from->rect.h && from->rect.y < it->rect.y + it->rect.h
                                         : it->rect.x < from->rect.x + from->rect.w && from->rect.x < it->rect.x + it->rect.w;
            // A view whose side faces this one's is ahead however far its
            // centre lies aside (a small box under the end of a wide row).
            if (!in_line && across > along * cone) continue;
            // Of the views facing this one the nearest ahead wins (the next
            // row down, though a view of the row after it lies straighter).
            const double score = along + (in_line ? across / 4 : 2 * across);
            if (in_line < best_in_line || (in_line == best_in_line && score >= best_score)) continue;
            best_score = score, best = it, best_in_line = in_line;
        }
        if (best) return best;
    }
    // Nothing lies that way. Down and up go round to the other end of the
    // item's column (the items whose sides face it); with none there, and
    // for right and left, on to the next item as a player reads the screen
    // (back for up and left), round the ends: the arrows alone reach every item.
    if (dir == NavAction::down || dir == NavAction::up) {
        const NavItem* end = nullptr;
        for (const NavItem* it : enabled) {
            if (it == from || !(it->rect.x < from->rect.x + from->rect.w && from->rect.x < it->rect.x + it->rect.w)) continue;
            if (!end || (dir == NavAction::down ? it->rect.y < end->rect.y : it->rect.y > end->rect.y)) end = it;
        }
        if (end) return end;
    }
    const std::vector<const NavItem*> order = reading_order(enabled);
    const std::size_t n = order.size();
    std::size_t i = 0;
    while (i < n && order[i] != from) ++i;
    if (n < 2 || i == n) return nullptr;
    const bool forward = dir == NavAction::down || dir == NavAction::right;
    return forward ? order[(i + 1) % n] : order[(i + n - 1) % n];
}

bool InputStateMachine::step(const IsmState& state, NavAction action) {
    if (action == NavAction::none) return false;
    const NavItem* current = nullptr;
    if (auto it = m_focus.find(state.window); it != m_focus.end()) {
        for (const NavItem& item : state.items) {
            if (item.id == it->second && item.enabled) current = &item;
        }
    }
    if (action == NavAction::back) {
        if (!state.on_back) return false;
        state.on_back();
        return true;
    }
    if (action == NavAction::confirm) {
        if (!current || !state.on_activate) return false;
        state.on_activate(current->id);
        return true;
    }
    if (!current) {
        // The first navigation key only shows the focus.
        const NavItem* first = pick(state, nullptr, action);
        if (!first) return false;
        m_focus.erase(state.window);
        focus(state, first->id);
        return true;
    }
    const NavItem* next = pick(state, current, action);
    if (!next) return false;
    focus(state, next->id);
    return true;
}

bool InputStateMachine::key_pressed(const IsmState* state, std::string_view key, bool repeat) {
    m_last = InputKind::keyboard;
    const NavAction a = nav_action_for_key(key);
    if (!state || (repeat && (a == NavAction::confirm || a == NavAction::back))) return false;
    return step(*state, a);
}

void InputStateMachine::key_released(std::string_view key) {
    if (nav_action_for_key(key) == m_held) m_held = NavAction::none;
}

bool InputStateMachine::button_pressed(const IsmState* state, int, std::string_view button) {
    m_last = InputKind::gamepad;
    if (!state) return false;
    return step(*state, nav_action_for_button(button));
}

void InputStateMachine::axis_moved(int, std::string_view axis, double value) {
    NavAction a = NavAction::none;
    if (axis == "leftx") a = value > 0.5 ? NavAction::right : value < -0.5 ? NavAction::left : NavAction::none;
    if (axis == "lefty") a = value > 0.5 ? NavAction::down : value < -0.5 ? NavAction::up : NavAction::none;
    if (axis != "leftx" && axis != "lefty") return;
    const bool same_axis = axis == "leftx" ? (m_held == NavAction::left || m_held == NavAction::right)
                                           : (m_held == NavAction::up || m_held == NavAction::down);
    if (a == NavAction::none) {
        if (same_axis) m_held = NavAction::none;
        return;
    }
    if (a != m_held) {
        m_held = a;
        m_held_for = -1;  // moves on the next update
        m_repeated = false;
        m_last = InputKind::gamepad;
    }
}

void InputStateMachine::joystick_removed(int joystick) {
    m_joysticks.erase(joystick);
    if (m_joysticks.empty()) m_held = NavAction::none;
}

void InputStateMachine::update(double dt, const IsmState* state) {
    if (!state) return;
    // A focused view that left the screen hands the focus to the default one.
    if (auto it = m_focus.find(state->window); it != m_focus.end()) {
        bool present = false;
        for (const NavItem& item : state->items) present = present || (item.id == it->second && item.enabled);
        if (!present) {
            m_focus.erase(it);
            if (focused(state->window) == std::nullopt && (m_last == InputKind::keyboard || m_last == InputKind::gamepad)) {
                if (const NavItem* first = pick(*state, nullptr, NavAction::none)) focus(*state, first->id);
            }
        }
    }
    if (m_held == NavAction::none) return;
    if (m_held_for < 0) {
        m_held_for = 0;
        step(*state, m_held);
        return;
    }
    m_held_for += dt;
    const double wait = m_repeated ? repeat_interval : repeat_delay;
    if (m_held_for >= wait) {
        m_held_for -= wait;
        m_repeated = true;
        step(*state, m_held);
    }
}

void InputStateMachine::forget(std::string_view window) {
    if (auto it = m_focus.find(window); it != m_focus.end()) m_focus.erase(it);
}

}  // namespace zq

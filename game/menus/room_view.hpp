#pragma once
// The common base of every full-screen room over the world map (the
// progression, achievements, encyclopedia, shop, difficulty, tower, hero,
// power and upgrades rooms): shown, it takes the window's input and focus
// (a modal popup of its screen) and shows the shared background behind it;
// hidden (its back button, escape, the pad's B), it gives them back and
// tells the map. A room not built yet is a `ComingRoomView`: a plain panel
// that says so, with a way back.

#include <functional>
#include <string>
#include <string_view>

#include "framework/ui/view.hpp"

namespace zq {

class MenuScreen;
class UiFactory;

class RoomView : public ZView {
public:
    explicit RoomView(MenuScreen& screen, std::string class_name = "RoomView");
    std::string_view class_name() const override { return m_class; }
    bool set_key(std::string_view key, const Value& value) override;

    /// Opens the room over the map.
    virtual void show();
    /// Closes it (the input goes back to what lies under it).
    virtual void hide();
    bool is_shown() const { return m_shown; }

    /// The child that slides in and out; its presence also makes the room fade.
    std::string content_id;
    /// The window's shared background shown behind the room; none on phones.
    std::string background_id;
    /// The child focused when the room opens; empty: the back or close button.
    std::string initial_focus_id;
    /// Called once the room has closed.
    std::function<void()> done_callback;

protected:
    /// After the room is shown / after it closed.
    virtual void on_show() {}
    virtual void on_hide() {}
    MenuScreen& screen() const { return m_screen; }

private:
    void closed();
    MenuScreen& m_screen;
    std::string m_class;
    bool m_shown = false;
};

/// A room the game does not have yet: the room's place in the layout with a
/// panel that says it is coming and a back button ("button_room_back").
class ComingRoomView final : public RoomView {
public:
    ComingRoomView(MenuScreen& screen, std::string class_name);
    void show() override;
};

/// Registers `class_name` as a coming room on `factory`, unless a room of
/// that name is registered already.
void add_coming_room(UiFactory& factory, MenuScreen& screen, const std::string& class_name);

}  // namespace zq

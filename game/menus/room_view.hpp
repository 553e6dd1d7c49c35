#pragma once
// The common base of every full-screen room over the world map (the
// progression, achievements, encyclopedia, shop, difficulty, tower, hero,
// power and upgrades rooms): shown, it takes the window's input and focus
// (a modal popup of its screen), shows the shared background behind it and,
// on desktop, slides its content up into place; hidden (its back button,
// escape, the pad's B), it gives input and focus back at once, tells the
// map, fades out and is gone from the screen. A room not built yet is a `ComingRoomView`: a plain
// panel that says so, with a way back. Also the rooms' full-window
// background image and the shared dark background behind desktop rooms.

#include <functional>
#include <string>
#include <optional>
#include <string_view>

#include "framework/ui/kit_views.hpp"

namespace zq {

class MenuScreen;
class UiFactory;

class RoomView : public ZView {
public:
    explicit RoomView(MenuScreen& screen, std::string class_name = "RoomView");
    std::string_view class_name() const override { return m_class; }
    bool set_key(std::string_view key, const Value& value) override;
    void built() override;
    void update(double dt) override;

    /// Opens the room over the map.
    virtual void show();
    /// Closes it (the input goes back to what lies under it).
    virtual void hide();
    bool is_shown() const { return m_shown; }
    /// Whether the room holds something the player can take now (points of
    /// an equipped unit or the global allowance that buy a node, a reward
    /// to claim): the map marks the room's button.
    virtual bool has_something_to_take() const { return false; }

    /// The child that slides in and out; its presence also makes the room fade.
    std::string content_id;
    /// The window's shared background shown behind the room; none on phones.
    std::string background_id;
    /// The child focused when the room opens; empty: the back or close button.
    std::string initial_focus_id;
    /// Called once the room has closed (after its fade, for a room with content).
    std::function<void()> done_callback;
    /// Passed to the background's show.
    Value background_params;
    /// Where the content rises from and goes to, layout units (down positive).
    double trans_slide_in_amp = 60, trans_slide_out_amp = -60;
    /// The content's resting place, taken on the first desktop show.
    std::optional<Vec2> pos_shown;

    /// Places `element` at the window point (px, py) through the room's scale.
    void descale_pos_element(ZView& element, double px, double py) const;

protected:
    /// After the room is shown / after it closed.
    virtual void on_show() {}
    virtual void on_hide() {}
    /// Fades the closed room out, then calls `gone` (which hides it); by
    /// default the whole room in 10/60 s.
    virtual void fade_out(UiTweens& tweens, std::function<void()> gone);
    MenuScreen& screen() const { return m_screen; }

    /// Whether the layout must name the content and the background (the coming panel need not).
    bool m_checks_keys = true;

private:
    void closed();
    void slide_in(ZView& content);
    void slide_out(ZView& content);
    bool desktop() const;
    MenuScreen& m_screen;
    std::string m_class;
    bool m_shown = false;
};

/// The full-window background image of the rooms: on its first frame in a
/// window it scales itself to cover the window without distortion, centred
/// (class "GGFullScreenImage").
class GGFullScreenImage : public ZImageView {
public:
    std::string_view class_name() const override { return "GGFullScreenImage"; }
    void update(double dt) override;
    bool needs_layout() const { return m_needs_layout; }

private:
    bool m_needs_layout = true;
};

/// The dark background shared by the desktop rooms: shown beneath the room
/// that opens, it stops input to the map (class "RoomBackgroundView").
class RoomBackgroundView : public ZView {
public:
    std::string_view class_name() const override { return "RoomBackgroundView"; }
    void show(const Value& params, RoomView& room);
    void hide();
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

/// Registers the rooms' shared classes on `factory`: GGFullScreenImage and RoomBackgroundView.
void add_room_base_classes(UiFactory& factory);

}  // namespace zq

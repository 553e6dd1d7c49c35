#pragma once
// The difficulty room (class "DifficultyRoomView"): the slot's difficulty
// chosen among four, impossible locked until the main campaign's last
// stage has been won in the campaign in one of the three slots. A choice
// saves the slot and closes the room.

#include "game/menus/room_view.hpp"

namespace zq {

class UiFactory;

class DifficultyRoomView final : public RoomView {
public:
    explicit DifficultyRoomView(MenuScreen& screen);
    void built() override;
    void show() override;
    void hide() override;

private:
    void choose(int difficulty);
    /// Fills the content group from the room's layout once.
    void build_content();
    /// The focus of the window under the room, handed back when it goes.
    ZView* m_focus_under = nullptr;
};

/// Registers the room's classes (and the rooms' full-screen background
/// image where no other family has) on a screen's factory.
void add_difficulty_room_classes(UiFactory& factory, MenuScreen& screen);

/// The map's difficulty room: the one its layout holds, else one built
/// into its window from the room's layout; none without a window.
DifficultyRoomView* difficulty_room_of(MenuScreen& screen);

}  // namespace zq

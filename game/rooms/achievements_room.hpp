#pragma once
// The achievements room over the map: one card per achievement of the
// table, in table order, built from the active slot: done and claimed, done
// with its gems to claim (a click claims them once), or not done with its
// progress. Desktops page twelve cards at a time in a frame with a pager;
// phones and tablets drag one strip of columns of three, with a button on
// each side counting the claimable cards off screen there.

#include <memory>
#include <string>
#include <vector>

#include "game/menus/room_view.hpp"
#include "game/progress/achievements.hpp"

namespace zq {

class AchievementsRoomView;

/// One card of the room.
class AchievementItem final : public ZView {
public:
    AchievementItem(AchievementsRoomView& room, AchievementRow row);
    std::string_view class_name() const override { return "AchievementItem"; }
    /// Builds the card's look from the active slot.
    void initialize();
    const AchievementRow& row() const { return m_row; }
    bool completed = false;
    bool claimed = false;

private:
    void claim(ZView& button);
    AchievementsRoomView& m_room;
    AchievementRow m_row;
};

class AchievementsRoomView final : public RoomView {
public:
    /// Cards on a desktop page; columns of cards on the phone strip.
    static constexpr int k_rows_per_column = 3;
    static constexpr double k_column_pitch = 559.7, k_row_pitch = 231, k_offset_x = 120;

    explicit AchievementsRoomView(MenuScreen& screen);
    void built() override;
    void update(double dt) override;

    /// Desktop: fills the page with the cards of page `page_idx` (from 1).
    void show_page(int page_idx);
    /// Desktop: "next" or "prev", held within the first and last page.
    void change_page(std::string_view dir);
    int page_idx() const { return m_page_idx; }
    int page_count() const;
    /// Phone: scrolls to the nearest claimable card off screen to the "left" or "right".
    void scroll_to_next_claimable(std::string_view direction);
    /// The cards built now (a desktop page, or the whole phone strip).
    std::vector<AchievementItem*> cards() const;

    MenuScreen& menu() const { return screen(); }
    const std::vector<AchievementRow>& rows() const { return m_rows; }
    /// An earned achievement's reward waits to be claimed.
    bool has_something_to_take() const override;
    /// Phone: the strip's x (0 at the start, negative when scrolled).
    double strip_x() const;

protected:
    void on_show() override;
    void on_hide() override;

private:
    struct Slot {
        std::string id;
        Vec2 pos, scale;
    };
    void build_strip();
    void refresh_indicators();
    bool is_mobile() const;

    std::vector<AchievementRow> m_rows;
    std::vector<Slot> m_slots;
    int m_page_idx = 1;
    ZView* m_strip = nullptr;
    double m_drag_limit_x = 0;
    double m_indicator_clock = 0;
};

}  // namespace zq

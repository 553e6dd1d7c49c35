#pragma once
// Rewards shown one full-screen card at a time: the reward's picture, title
// and name, then a line asking for a tap; a tap (a click, return, escape,
// the pad's A or B) after the reveal shows the next card and the last one
// closes the view, which fades and is gone. Showing a card writes what it
// means for the slot: a new tower, hero or power may be equipped into a
// free place, and a star reward records the stars claimed up to it.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "game/menus/map_host.hpp"
#include "game/menus/room_view.hpp"

namespace zq {

struct ProgressionReward;

/// One reward to show.
struct ClaimReward {
    std::string name;
    std::string sound;            ///< played with the reveal; empty: none
    std::optional<double> qty;    ///< shown before an item's or the gems' name
    bool auto_equip = false;      ///< into a free equipped place
    std::optional<double> stars;  ///< the star level it belongs to: written as claimed
    bool hide_reward = false;     ///< never shown
};

/// The star rewards reached (total at least their stars) and not yet claimed
/// (above `last_stars`), in order, as cards that record their stars.
std::vector<ClaimReward> pending_star_rewards(const std::vector<ProgressionReward>& rewards, double last_stars,
                                              double total_stars);

class ClaimRewardView final : public RoomView, public StarRewardPresenter {
public:
    /// Seconds of a card's reveal before a tap moves on.
    static constexpr double k_armed_after = 80.0 / 30;

    explicit ClaimRewardView(MenuScreen& screen);
    void built() override;
    void add_sequence(const std::vector<ClaimReward>& sequence);
    bool has_rewards() const { return !m_queue.empty(); }
    /// Starts showing the queue; nothing when it is empty.
    void show() override;
    /// The slot's star rewards reached and not yet claimed, queued and shown.
    bool present_pending_star_rewards() override;
    /// The card shown now; none between presentations.
    const std::optional<ClaimReward>& current() const { return m_current; }
    /// Whether a tap now moves on.
    bool armed() const { return m_armed; }

protected:
    void on_hide() override;
    void fade_out(UiTweens& tweens, std::function<void()> gone) override;

private:
    void show_rewards(bool first);
    void alter_slot(const ClaimReward& rd);
    void tapped();
    std::deque<ClaimReward> m_queue;
    std::optional<ClaimReward> m_current;
    ZView* m_overlay = nullptr;
    bool m_armed = false;
};

}  // namespace zq

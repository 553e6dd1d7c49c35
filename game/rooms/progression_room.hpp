#pragma once
// The star rewards room over the map: the campaign's reward levels along a
// line the player drags sideways, one box per level (the stars it needs,
// the reward's name and picture, a lit notch once claimed, a check once
// reached), the bar filled up to the player's stars with the star count at
// its tip, and the side panel with the lion at the line's start.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/persist/slot_stars.hpp"
#include "game/menus/room_view.hpp"
#include "game/rooms/encyclopedia_data.hpp"

namespace zq {

/// One reward level: its name (its first word its kind) and the stars it needs.
struct ProgressionReward {
    std::string name;
    double stars = 0;
    std::optional<double> qty;  ///< how many, for gems and items
};

/// The rewards of data/progression_rewards.tbl in file order; none (logged) when it does not read.
std::vector<ProgressionReward> read_progression_rewards(const std::filesystem::path& file, const Logger& log);


/// What comes next: the first level not reached, or "gems" when all are.
struct NextReward {
    double stars = 0;
    std::string type, reward;
    double prev_reward_stars = 0;
};

class ProgressionRoomView final : public RoomView {
public:
    explicit ProgressionRoomView(MenuScreen& screen);
    void built() override;
    void update(double dt) override;

    /// Lays out one bar piece and one box per level (once, before the first show).
    void load_rewards(std::vector<ProgressionReward> rewards, double total_stars);
    NextReward next_reward() const;
    /// Moves the strip so that box `reward_idx` (from 1) stands at the room's centre.
    void slide_to_reward(int reward_idx);

    int current_level() const { return m_current_level; }
    double current_stars() const { return m_current_stars; }
    const std::vector<ProgressionReward>& rewards() const { return m_rewards; }
    /// The strip's bar pieces and boxes, by level from 0.
    ZView* level_bar(std::size_t i) const { return i < m_bars.size() ? m_bars[i] : nullptr; }
    ZView* reward_box(std::size_t i) const { return i < m_boxes.size() ? m_boxes[i] : nullptr; }
    ZView* slider() const { return m_slider; }

protected:
    void on_show() override;
    void on_hide() override;

private:
    double sw() const;
    ZView* m_slider = nullptr;
    std::vector<ProgressionReward> m_rewards;
    std::vector<ZView*> m_bars, m_boxes;
    double m_current_stars = 0;
    int m_current_level = 0;
    double m_gap = 508;
    double m_offset = 0;
    double m_min_x = 0;
};

}  // namespace zq

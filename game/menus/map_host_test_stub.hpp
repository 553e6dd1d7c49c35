// A map host for tests of the views over the map: every question answered
// plainly, and what the views tell it kept for the test to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/menus/map_host.hpp"

namespace zq {

class MapHostStub : public MapHost {
public:
    void show_level(int) override {}
    void start_level(int, int) override {}
    StageDifficulty get_stage_max_difficulty(int) override { return {}; }
    bool is_content_stage_unlocked(std::string_view) override { return true; }
    bool equip_unit(std::string_view, std::string_view, int) override { return false; }
    bool is_seen(std::string_view) override { return false; }
    void set_seen(std::string_view) override {}
    void update_gems(double total) override { gems_shown.push_back(total); }
    void show_bars() override {}
    void hide_bars() override {}
    void check_new_units() override { ++checks; }
    void room_closed(std::string_view id) override { closed.emplace_back(id); }

    std::vector<double> gems_shown;  ///< every total update_gems was given
    std::vector<std::string> closed; ///< the rooms that closed, in order
    int checks = 0;                  ///< calls of check_new_units
};

}  // namespace zq

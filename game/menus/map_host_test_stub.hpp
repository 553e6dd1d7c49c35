// A map host for tests of the views over the map: it opens a room of its
// screen by id, answers every question plainly, and keeps what the views
// tell it for the test to read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/menus/map_host.hpp"
#include "game/menus/menu_screen.hpp"
#include "game/menus/room_view.hpp"

namespace zq {

/// The map host of a test screen that derives from both (the screen itself
/// must be the host: `map_host_of` looks for it there).
class StubMapHost : public MapHost {
public:
    explicit StubMapHost(MenuScreen& screen) : m_screen(screen) {}
    std::vector<std::string> closed;  ///< the rooms that closed, in order
    std::vector<double> gems_shown;   ///< every total update_gems showed
    int checks = 0;                   ///< calls of check_new_units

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
    void open_room(std::string_view id) override {
        if (auto* r = dynamic_cast<RoomView*>(m_screen.view(id))) r->show();
    }
    void hide_room(std::string_view id) override {
        if (auto* r = dynamic_cast<RoomView*>(m_screen.view(id))) r->hide();
    }
    void room_closed(std::string_view id) override { closed.emplace_back(id); }

private:
    MenuScreen& m_screen;
};

}  // namespace zq

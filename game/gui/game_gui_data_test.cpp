// The in-game GUI data table as the game ships it, and what a broken one
// reports.

#include "game/gui/game_gui_data.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zq {
namespace {

std::string shipped_text() {
    std::ifstream in("data/game_gui_data.tbl");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

const GameGuiData& shipped() {
    static const GameGuiDataRead read = read_game_gui_data(shipped_text(), "game_gui_data.tbl");
    static const GameGuiData none;
    return read.data ? *read.data : none;
}

TEST(GameGuiData, TheShippedTableReadsWithoutErrors) {
    const GameGuiDataRead read = read_game_gui_data(shipped_text(), "game_gui_data.tbl");
    for (const std::string& e : read.errors) ADD_FAILURE() << e;
    ASSERT_TRUE(read.data);
}

TEST(GameGuiData, NotificationRowsKeepTheirIconsAndPictures) {
    struct Row {
        const char* name;
        const char* icon;  // "" : no icon form
        const char* image;
    };
    const Row rows[] = {
        {"enemy_bandit", "notification_enemies_0001", "enemy_polaroid_0001"},
        {"enemy_crowcaller", "notification_enemies_0005", "enemy_polaroid_0006"},
        {"enemy_crow", "notification_enemies_0006", "enemy_polaroid_0005"},
        {"enemy_troll_warrior", "notification_enemies_0020", "enemy_polaroid_0018"},
        {"enemy_troll_champion", "notification_enemies_0018", "enemy_polaroid_0019"},
        {"enemy_boss_stage_08", "", "enemy_polaroid_0016"},
        {"enemy_varor_broom", "", "enemy_polaroid_0017"},
        {"enemy_varor_broom_flying", "", "enemy_polaroid_0017"},
        {"enemy_swamp_husk", "notification_enemies_0030", "enemy_polaroid_0030"},
        {"enemy_swamp_thing", "notification_enemies_0031", "enemy_polaroid_0031"},
    };
    const GameGuiData& d = shipped();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto it = d.notifications.find(r.name);
        ASSERT_NE(it, d.notifications.end());
        EXPECT_EQ(it->second.icon, r.icon);
        EXPECT_EQ(it->second.image, r.image);
        EXPECT_EQ(it->second.kind, "enemy");
        EXPECT_EQ(it->second.text_key, [&] {
            std::string up = r.name;
            for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return up;
        }()) << "without a text key the name in capitals is the base";
    }
    for (const char* tip : {"TIP_UPGRADES", "TIP_SURVIVAL", "enemy_death_rider", "enemy_boss_stage_24"}) {
        EXPECT_TRUE(d.notifications.contains(tip)) << tip;
    }
}

TEST(GameGuiData, RingPlacesHitAreasAndIcons) {
    const GameGuiData& d = shipped();
    ASSERT_EQ(d.ring_places.size(), 19u);
    for (const auto& [a, b] : {std::pair{1, 10}, std::pair{2, 11}, std::pair{5, 9}}) {
        EXPECT_EQ(d.ring_place(a)->x, d.ring_place(b)->x) << a << " and " << b << " are one point";
        EXPECT_EQ(d.ring_place(a)->y, d.ring_place(b)->y);
    }
    EXPECT_DOUBLE_EQ(d.ring_place(12)->y, -80.6);
    EXPECT_DOUBLE_EQ(d.ring_place(8)->x, 77.48);
    EXPECT_FALSE(d.ring_place(0));
    EXPECT_FALSE(d.ring_place(20));
    ASSERT_EQ(d.power_places.size(), 3u);
    EXPECT_DOUBLE_EQ(d.power_places[2].x, 53.5);
    EXPECT_EQ(d.hit_rect_factor("tw_rally"), 0.85);
    EXPECT_EQ(d.hit_rect_factor("tw_sell"), 0.65);
    EXPECT_EQ(d.hit_rect_factor("tw_upgrade"), 1);
    EXPECT_EQ(d.range_center_offset.y, -12);
    EXPECT_EQ(d.damage_icons.at("arrow"), "icon_0011");
    EXPECT_EQ(d.damage_icons.at("1"), "gui_bottom_info_icon_0010") << "true damage by its number";
    EXPECT_EQ(d.damage_icons.at("4"), "gui_bottom_info_icon_0008");
    EXPECT_EQ(d.damage_icons.size(), 11u);
    EXPECT_EQ(d.block_styles->get("eb_spider").as_table()->get("image"), Value("spiderQueen_powerNet_0001"));
}

TEST(GameGuiData, BalloonsOfEachLook) {
    const GameGuiData& d = shipped();
    EXPECT_EQ(d.balloons.size(), 46u) << "stage 18's reveal balloon among them";
    const Table& wave = *d.balloons.at("TB_WAVE");
    EXPECT_EQ(wave.get("origin"), Value("world-middle-right-safe"));
    EXPECT_EQ(wave.get("hide_cond"), Value("wave_sent"));
    const Table& power = *d.balloons.at("TB_POWER2");
    EXPECT_EQ(power.get("origin"), Value("id:power_button_2:top-center"));
    EXPECT_EQ(power.get("scale_world"), Value(false));
    const Table& taunt = *d.balloons.at("S08_INTRO_01_TALL");
    EXPECT_TRUE(taunt.get("text").is_nil()) << "its text comes with the request";
    EXPECT_EQ(taunt.get("time"), Value(1.5));
    EXPECT_EQ(d.balloons.at("S18_BOSS_02")->get("flags"), Value("callout-bottom bg_shadow-transparent centered dialog"));
}

TEST(GameGuiData, ABrokenTableSaysWhereAndWhat) {
    struct Case {
        const char* text;
        const char* error_part;
    };
    const Case cases[] = {
        {"return {notifications = {", "t.tbl:1:"},
        {"return {notifications = {a = {image = \"x\"}}, tower_menu_button_places = {}, tower_menu_power_places = {}}",
         "notifications.a: no template"},
        {"return {notifications = {}, tower_menu_button_places = {1, 2}, tower_menu_power_places = {}}",
         "every entry is a vector"},
        {"return {notifications = {}, camera = {drag_threshold = 10, pan_damping = 0.1, wheel_zoom_step = 0.9, "
         "frame_margin = 40, frame_time = 0.5}}",
         "camera.wheel_zoom_step: a number from 1"},
        {"return {notifications = {}, camera = {drag_threshold = 10}}", "camera.pan_damping"},
        {"return {notifications = {}, camera = {drag_threshold = 10, pan_damping = 0.1, wheel_zoom_step = 1.1, "
         "frame_margin = 40, frame_time = 0.5, key_pan_speed = 600, stick_pan_speed = 900, stick_dead_zone = 1, "
         "follow_margin = 60, follow_time = 0.3}}",
         "camera.stick_dead_zone: below 1"},
        {"return {notifications = {}, camera = 3}", "camera: a record"},
    };
    for (const Case& c : cases) {
        const GameGuiDataRead r = read_game_gui_data(c.text, "t.tbl");
        ASSERT_FALSE(r.errors.empty()) << c.text;
        bool found = false;
        for (const std::string& e : r.errors) found = found || e.find(c.error_part) != std::string::npos;
        EXPECT_TRUE(found) << c.text << " -> " << r.errors.front();
    }
}

}  // namespace
}  // namespace zq

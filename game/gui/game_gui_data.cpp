#include "game/gui/game_gui_data.hpp"

#include <fstream>
#include <sstream>

#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/text_case.hpp"
#include "game/gui/game_gui.hpp"
#include "game/gui/game_gui_texts.hpp"
#include "game/screens/data_tables.hpp"

namespace zq {
namespace {

std::optional<Vec2> vec_of(const Value& v) {
    const Table* t = v.if_table();
    if (!t || !t->get("x").is_number() || !t->get("y").is_number()) return std::nullopt;
    return Vec2{t->get("x").as_number(), t->get("y").as_number()};
}

std::string text_of(const Table& t, std::string_view key) { return std::string(t.get(key).string_or("")); }

}  // namespace

std::optional<Vec2> GameGuiData::ring_place(int place) const {
    if (place < 1 || place > static_cast<int>(ring_places.size())) return std::nullopt;
    return ring_places[static_cast<std::size_t>(place) - 1];
}

double GameGuiData::hit_rect_factor(std::string_view action) const {
    const auto it = hit_rect_factors.find(action);
    return it == hit_rect_factors.end() ? 1 : it->second;
}

GameGuiDataRead read_game_gui_data(std::string_view text, std::string_view file) {
    GameGuiDataRead out;
    const ReadResult r = read_notation(text, NotationMode::data);
    if (!r.ok()) {
        out.errors.push_back(std::string(file) + ":" + std::to_string(r.error->line) + ":" +
                             std::to_string(r.error->column) + ": " + r.error->message);
        return out;
    }
    const Table& top = *r.value.if_table();
    GameGuiData d;
    const auto bad = [&](const std::string& what) { out.errors.push_back(std::string(file) + ": " + what); };
    if (const Table* rows = top.get("notifications").if_table()) {
        for (const auto& [k, v] : rows->keyed()) {
            const Table* row = v.if_table();
            if (!k.is_string() || !row) {
                bad("notifications: a row is a record under its name");
                continue;
            }
            GuiNotification n;
            n.icon = text_of(*row, "icon");
            n.image = text_of(*row, "image");
            n.kind = text_of(*row, "template");
            n.text_key = row->get("text_key").is_string() ? text_of(*row, "text_key") : ascii_upper(k.string());
            n.ach_id = text_of(*row, "ach_id");
            n.ach_flag = row->get("ach_flag").number_or(0);
            if (n.kind.empty()) bad("notifications." + k.string() + ": no template");
            d.notifications.emplace(k.string(), std::move(n));
        }
    } else {
        bad("notifications: missing");
    }
    if (const Table* balloons = top.get("text_balloons").if_table()) {
        for (const auto& [k, v] : balloons->keyed()) {
            if (k.is_string() && v.is_table()) d.balloons.emplace(k.string(), v.as_table());
        }
    }
    const auto vectors = [&](std::string_view key, std::vector<Vec2>& to) {
        const Table* list = top.get(key).if_table();
        if (!list) return bad(std::string(key) + ": missing");
        for (const Value& p : list->array()) {
            if (const std::optional<Vec2> v = vec_of(p)) {
                to.push_back(*v);
            } else {
                bad(std::string(key) + ": every entry is a vector");
            }
        }
    };
    vectors("tower_menu_button_places", d.ring_places);
    vectors("tower_menu_power_places", d.power_places);
    if (d.ring_places.size() != 19) bad("tower_menu_button_places: 19 places, not " + std::to_string(d.ring_places.size()));
    if (const Table* f = top.get("tower_menu_buttons_hit_rect_factors").if_table()) {
        for (const auto& [k, v] : f->keyed()) {
            if (k.is_string() && v.is_number()) d.hit_rect_factors.emplace(k.string(), v.as_number());
        }
    }
    d.range_center_offset = vec_of(top.get("range_center_offset")).value_or(Vec2{});
    if (const Table* icons = top.get("damage_icons").if_table()) {
        icons->for_each([&](const Key& k, const Value& v) {
            if (!v.is_string()) return;
            d.damage_icons.emplace(k.is_string() ? k.string() : format_number(k.number()), v.as_string());
        });
    }
    d.block_styles = top.get("power_button_block_styles").is_table() ? top.get("power_button_block_styles").as_table()
                                                                     : Table::make();
    if (const Value& cam = top.get("camera"); cam.is_table()) {
        GuiCameraData c;
        const auto field = [&](std::string_view key, double& to, double least) {
            const double* n = cam.as_table()->get(key).if_number();
            if (!n || !(*n >= least)) return bad("camera." + std::string(key) + ": a number from " + format_number(least));
            to = *n;
        };
        field("drag_threshold", c.drag_threshold, 0);
        field("pan_damping", c.pan_damping, 0);
        field("wheel_zoom_step", c.wheel_zoom_step, 1);
        field("frame_margin", c.frame_margin, 0);
        field("frame_time", c.frame_time, 0);
        field("key_pan_speed", c.key_pan_speed, 0);
        field("stick_pan_speed", c.stick_pan_speed, 0);
        field("stick_dead_zone", c.stick_dead_zone, 0);
        field("follow_margin", c.follow_margin, 0);
        field("follow_time", c.follow_time, 0);
        if (c.stick_dead_zone >= 1) bad("camera.stick_dead_zone: below 1");
        d.camera = c;
    } else if (!cam.is_nil()) {
        bad("camera: a record");
    }
    out.data = std::move(d);
    return out;
}

void read_game_gui_files(GameGuiSetup& gui, const std::function<std::filesystem::path(const std::filesystem::path&)>& find,
                         const MenuTextLookup& text, const Logger& log) {
    TowerMenusRead menus = load_tower_menus(find("menus/tower_menus.tbl"), text);
    for (const std::string& e : menus.errors) log.warning("%s", e);
    if (menus.table) gui.menus = std::move(*menus.table);
    std::ifstream in(find("game_gui_data.tbl"));
    std::stringstream data_text;
    data_text << in.rdbuf();
    GameGuiDataRead data = read_game_gui_data(data_text.str(), "game_gui_data.tbl");
    for (const std::string& e : data.errors) log.warning("%s", e);
    gui.data = std::move(data.data);
    if (LoadedTable shop = load_data_table(find("shop.tbl")); shop.table) {
        if (const Value prices = shop.table->get("shop_data"); prices.is_table()) gui.shop_items = prices.as_table();
    } else {
        log.warning("%s", shop.error);
    }
    if (LoadedTable achievements = load_data_table(find("achievements_data.tbl")); achievements.table) {
        gui.achievement_icon = achievement_icon_lookup(*achievements.table);
    } else {
        log.warning("%s", achievements.error);
    }
}

}  // namespace zq

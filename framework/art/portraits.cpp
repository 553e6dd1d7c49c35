#include "framework/art/portraits.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace zq::art {

NotificationPictures bind_notification_pictures(FigureBook& book, const Table& gui_data) {
    NotificationPictures out;
    std::vector<std::string>& errors = out.errors;
    const Table* rows = gui_data.get("notifications").if_table();
    if (!rows) {
        errors.push_back("game_gui_data.tbl: no notifications");
        return out;
    }
    for (const auto& [key, value] : rows->keyed()) {
        const Table* row = value.if_table();
        const std::string* kind = row ? row->get("template").if_string() : nullptr;
        if (!key.is_string() || !kind || *kind != "enemy") continue;
        const std::string name = key.string();
        const Look* figure = book.notification_figure(name);
        if (!figure) {
            errors.push_back("portraits.tbl: no figure for the notification row '" + name + "'");
            continue;
        }
        for (const char* field : {"icon", "image"}) {
            if (const std::string* image = row->get(field).if_string()) {
                book.bind_subject(*image, figure->kind + "." + figure->name);
                (field[1] == 'c' ? out.icons : out.images).push_back(*image);
            }
        }
    }
    return out;
}

std::vector<std::string> template_portraits(const std::filesystem::path& folder) {
    std::set<std::string> names;
    const std::function<void(const Value&)> walk = [&](const Value& v) {
        const Table* t = v.if_table();
        if (!t) return;
        for (const auto& [k, e] : t->keyed()) {
            if (k.is_string() && (k.string() == "info.portrait" || k.string() == "info.hero_portrait")) {
                if (const std::string* s = e.if_string()) names.insert(*s);
            }
            walk(e);
        }
        for (const Value& e : t->array()) walk(e);
    };
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->path().extension() != ".tbl") continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const ReadResult r = read_notation(text.str(), NotationMode::data);
        if (r.ok()) walk(r.value);
    }
    return {names.begin(), names.end()};
}

}  // namespace zq::art

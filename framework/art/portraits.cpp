/*
 * Decides which figure each GUI picture name shows, and paints portraits. The bind functions read
 * names from notation tables, look up a figure or look in the FigureBook, store the link there
 * under the picture's name, and return the names sorted into lists. A row that lacks a figure goes
 * into an error list, where the result has one, and the rest are still bound. The drawing half
 * takes a frame look and a unit look, and measures the unit on a scratch canvas before painting it
 * to fit.
 */
#include "framework/art/portraits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "framework/art/figure_parts.hpp"
#include "framework/art/figures.hpp"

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
        // Rows of other templates are passed over without an error; from here on, a row that fails
        // is reported.
        if (!key.is_string() || !kind || *kind != "enemy") continue;
        const std::string name = key.string();
        const Look* figure = book.notification_figure(name);
        if (!figure) {
            errors.push_back("portraits.tbl: no figure for the notification row '" + name + "'");
            continue;
        }
        const std::string subject = figure->kind + "." + figure->name;
        // The second letter tells the two fields apart below: 'c' in "icon", 'm' in "image".
        for (const char* field : {"icon", "image"}) {
            if (const std::string* image = row->get(field).if_string()) {
                book.bind_subject(*image, subject);
                (field[1] == 'c' ? out.icons : out.images).push_back(*image);
            }
        }
        const std::string* image = row->get("image").if_string();
        constexpr std::string_view k_polaroid = "enemy_polaroid_";
        // The encyclopedia names are built from the digits after this prefix, so a row whose image
        // is named otherwise gets none.
        if (!image || !image->starts_with(k_polaroid)) continue;
        const std::string number = image->substr(k_polaroid.size());
        for (const auto& [prefix, list] : {std::pair{"encyclopedia_enemies_thumb_", &out.thumbs},
                                           std::pair{"encyclopedia_creeps_", &out.details}}) {
            const std::string picture = prefix + number;
            // Several rows may share one image. The first of them gives the encyclopedia pictures
            // their enemy, and each name is listed once.
            if (std::find(list->begin(), list->end(), picture) != list->end()) continue;
            book.bind_subject(picture, subject);
            // These names need both links: the subject says who is shown, the look says that it is
            // drawn as a framed portrait.
            book.bind_look(picture, "gui.portrait");
            list->push_back(picture);
        }
    }
    return out;
}

namespace {

// A file that cannot be opened reaches the reader as empty text; no separate error is raised for
// it here.
ReadResult read_table_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return read_notation(text.str(), NotationMode::data);
}

// Pads to four digits and does not cut longer numbers: 7 gives "0007", 12345 stays whole. The
// buffer limits the result to 95 characters, prefix included.
std::string four_digits(const char* prefix, int n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%04d", prefix, n);
    return buf;
}

}  // namespace

// Works in three passes: the entry names from tower_order, then the numbered templates matched to
// those entries, then the skill names of each entry. The last pass does not depend on the second,
// so an entry whose templates failed still gets its skills.
EncyclopediaTowerPictures bind_encyclopedia_towers(FigureBook& book, const Table& game_settings,
                                                   const std::filesystem::path& templates) {
    EncyclopediaTowerPictures out;
    std::vector<std::string> entries;
    if (const Table* order = game_settings.get("tower_order").if_table()) {
        for (const Value& v : order->array()) {
            const Table* t = v.if_table();
            if (const std::string* name = t ? t->get("name").if_string() : nullptr) entries.push_back(*name);
        }
    }
    // Finds the entry a template belongs to, and whether the template is that entry itself. With
    // "tower_a" in the order, "tower_a" gives {"tower_a", true} and "tower_a_lvl3" gives
    // {"tower_a", false}. The exact match comes first, so an entry whose own name holds "_lvl" is
    // not cut down to its family. An empty name means no entry.
    const auto entry_of = [&](const std::string& tmpl) -> std::pair<std::string, bool> {
        if (std::find(entries.begin(), entries.end(), tmpl) != entries.end()) return {tmpl, true};
        const std::size_t at = tmpl.rfind("_lvl");
        const std::string family = at == std::string::npos ? std::string() : tmpl.substr(0, at);
        if (std::find(entries.begin(), entries.end(), family) != entries.end()) return {family, false};
        return {{}, false};
    };
    std::set<int> taken;
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // A missing folder sets ec and gives an empty range, so no tower is bound and no error is
    // listed.
    for (const auto& f : std::filesystem::directory_iterator(templates / "towers", ec))
        if (f.path().extension() == ".tbl") files.push_back(f.path());
    // When two files claim one number, the earlier path keeps it; sorting makes that choice the
    // same on every run.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const ReadResult r = read_table_file(file);
        const Table* top = r.ok() ? r.value.if_table() : nullptr;
        // A file that does not parse, or does not hold a table, is skipped without an error.
        if (!top) continue;
        for (const auto& [key, value] : top->keyed()) {
            const Table* t = value.if_table();
            const Table* set = t ? t->get("set").if_table() : nullptr;
            const double* number = set ? set->get("info.enc_icon").if_number() : nullptr;
            if (!key.is_string() || !number) continue;
            const std::string tmpl = key.string();
            const int n = static_cast<int>(*number);
            const auto [entry, whole] = entry_of(tmpl);
            const Look* figure = entry.empty() ? nullptr : book.tower_figure(entry);
            if (!figure) {
                out.errors.push_back(file.filename().string() + ": '" + tmpl + "' has an encyclopedia number but " +
                                     (entry.empty() ? "no entry in tower_order" : "portraits.tbl no building for '" + entry + "'"));
                continue;
            }
            // A number is claimed after the figure is found, so a template without a building does
            // not block the number for a later one.
            if (!taken.insert(n).second) {
                out.errors.push_back(file.filename().string() + ": '" + tmpl + "' takes the encyclopedia number " +
                                     std::to_string(n) + " another tower has");
                continue;
            }
            // A level outside the range is pulled in: 0 becomes 1 and 6 becomes 4. A template that
            // gives no level counts as 1.
            const int level = whole ? 4 : std::clamp(static_cast<int>(set->get("tower.level").number_or(1)), 1, 4);
            const std::string look = figure->kind + "." + figure->name;
            for (const auto& [prefix, list] : {std::pair{"encyclopedia_towers_thumb_", &out.thumbs},
                                               std::pair{"polaroids_towers_", &out.details}}) {
                const std::string name = four_digits(prefix, n);
                book.bind_look(name, look, level);
                list->push_back(name);
            }
        }
    }
    // Every entry's skills by number, as the detail page names them: the
    // entry's name without "tower_" (and a level).
    const std::vector<std::string>& icons = book.skill_icons();
    for (const std::string& entry : entries) {
        std::string tower = entry.starts_with("tower_") ? entry.substr(6) : entry;
        for (std::size_t i = 0; i < icons.size(); ++i) {
            // Picture numbers start at 1, so icons[0] goes to the name ending in 0001. Every entry
            // gets the same icons in the same order.
            const std::string name = four_digits(("room_encyclopedia_image_skill_" + tower + "_").c_str(), static_cast<int>(i) + 1);
            book.bind_look(name, icons[i]);
            out.skills.push_back(name);
        }
    }
    return out;
}

ShopPictures bind_shop_pictures(FigureBook& book, const Table& shop) {
    ShopPictures out;
    const Table* order = shop.get("shop_order").if_table();
    // Without an order the result is empty; this function has no error list to report it in.
    if (!order) return out;
    for (const Value& v : order->array()) {
        const std::string* item = v.if_string();
        if (!item) continue;
        out.icons.push_back("item_icons_" + *item);
        out.thumbs.push_back("item_thumb_" + *item);
        // The thumb is resolved first because the card and portrait borrow whatever look it gets.
        const Resolved look = resolve_image(book, ArtImage{out.thumbs.back(), "gui", ArtFamily::gui, {}, 0});
        // A fallback is not the item's own look. Such an item keeps its icon and thumb in the
        // lists but gets no card or portrait.
        if (!look.look || look.fallback) continue;
        for (auto [prefix, list] : {std::pair{"shop_item_card_", &out.cards}, std::pair{"shop_item_portrait_", &out.portraits}}) {
            list->push_back(prefix + *item);
            book.bind_look(list->back(), look.look->kind + "." + look.look->name);
        }
    }
    return out;
}

RoomIcons bind_room_icons(FigureBook& book, const Table& slot_template) {
    RoomIcons out;
    // The units are the string keys under the group's `status` table; their values are not read. A
    // missing group or `status` gives an empty list and no error.
    const auto units = [&](const char* group) {
        std::vector<std::string> keys;
        const Table* g = slot_template.get(group).if_table();
        const Table* status = g ? g->get("status").if_table() : nullptr;
        if (status)
            for (const auto& [key, value] : status->keyed())
                if (key.is_string()) keys.push_back(key.string());
        return keys;
    };
    // The small icon and the big portrait of one unit, shown alike.
    const auto bind = [&](const std::string& full, const std::string& icon, const std::string& look, int level,
                          const std::string& subject) {
        // A tower or power is its own look and passes no subject. A hero passes the portrait frame
        // as the look and its face as the subject.
        for (const std::string& name : {icon, "room_portrait_big_" + full}) {
            book.bind_look(name, look, level);
            if (!subject.empty()) book.bind_subject(name, subject);
        }
        out.icons.push_back(icon);
        out.bigs.push_back("room_portrait_big_" + full);
    };
    const auto qualified = [](const Look& l) { return l.kind + "." + l.name; };
    for (const std::string& t : units("towers")) {
        if (const Look* building = book.tower_figure("tower_" + t))
            bind("tower_" + t, "icon_room_tower_" + t, qualified(*building), 1, "");
        else
            out.errors.push_back("portraits.tbl: no building for the room icon of 'tower_" + t + "'");
    }
    for (const std::string& h : units("heroes")) {
        const Resolved face = book.resolve(h, "go_hero", ArtFamily::unit);
        // A fallback would show some other figure under the hero's name, so it is reported as an
        // error and not bound.
        if (face.look && !face.fallback)
            bind(h, "icon_room_" + h, "gui.portrait", 0, qualified(*face.look));
        else
            out.errors.push_back("no figure of its own for the room icon of '" + h + "'");
    }
    for (const std::string& p : units("powers")) {
        // A power has no figure to look up by name, so its victory card picture is resolved and
        // that look reused.
        const Resolved card = resolve_image(book, ArtImage{"victory_defeat_zui_image_power_" + p, "gui", ArtFamily::gui, {}, 0});
        if (card.look && !card.fallback)
            bind("power_" + p, "icon_room_power_" + p, qualified(*card.look), 0, "");
        else
            out.errors.push_back("no look of its own for the room icon of power '" + p + "'");
    }
    return out;
}

std::vector<std::string> template_portraits(const std::filesystem::path& folder) {
    // The set does both the sorting and the dropping of repeats that the result promises.
    std::set<std::string> names;
    // Held in a std::function so that the lambda can call itself. It goes through keyed and array
    // values alike, so a portrait key is found at any depth.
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

namespace parts {

namespace {

// A portrait: the head and shoulders of a walking figure (a beast, bird or
// crawler whole), facing the viewer, over a backdrop in the frame. Where
// the figure's pixels lie is measured on a scratch drawing, so every body
// fits the same way.
void draw_bust(Canvas& cv, const FigureBook& book, const Look& unit, double x, double y, double w, double h) {
    const std::string_view body = unit.word("body", "humanoid");
    const bool whole = body == "beast" || body == "bird" || body == "spider" || body == "blob" || body == "insect" || body == "sheep";
    // A body shown whole is posed from the side, a humanoid from the front.
    const Pose pose{Action::idle, whole ? Facing::side : Facing::front, 0};
    constexpr int k_side = 256;
    constexpr double k_u = 2.5, k_feet_x = k_side / 2.0, k_feet_y = k_side - 16.0;
    // The drawing unit falls as the look's size grows: 2.5 at size 1, 1.25 at size 2.
    const double u0 = k_u / unit.number("size", 1.0);
    Canvas scratch(k_side, k_side);
    draw_unit(scratch, book, unit, pose, k_feet_x, k_feet_y, u0);
    const RgbaImage drawn = scratch.image();
    // The box starts inside out. If no pixel is solid enough to count, it stays so, and the check
    // after the loops returns with nothing drawn.
    int x0 = k_side, y0 = k_side, x1 = 0, y1 = 0;
    for (int py = 0; py < drawn.h; ++py) {
        for (int px = 0; px < drawn.w; ++px) {
            // Faint pixels, below 40 of 255 in alpha, do not widen the box.
            if (drawn.at(px, py)[3] < 40) continue;
            x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
        }
    }
    if (x1 <= x0 || y1 <= y0) return;
    // The part shown: a humanoid from the top of its head down a little
    // past the shoulders, about its middle; anything else whole.
    double cx = whole ? (x0 + x1) / 2.0 : k_feet_x, top = y0, ch = (y1 - y0) * (whole ? 1.15 : 0.5);
    if (whole) top -= (y1 - y0) * 0.08;
    // A whole body must fit both ways, so the smaller scale wins. A drawing 100 wide and 60 high
    // needs 115 by 69 with its margin; in a 115 by 115 box s is 1, and the 46 left over is split
    // above and below.
    const double s = whole ? std::min(w / ((x1 - x0) * 1.15), h / ch) : h / ch;
    cv.save();
    cv.rect(x, y, w, h);
    cv.clip();
    // draw_unit is placed by the feet, so the measured centre and top are turned into a feet
    // position. Pose and unit must match the scratch drawing apart from the factor s, or the
    // measured box no longer holds.
    const double tx = x + w / 2 + (k_feet_x - cx) * s;
    const double ty = y + (whole ? (h - ch * s) / 2 : 0) + (k_feet_y - top) * s;
    draw_unit(cv, book, unit, pose, tx, ty, u0 * s);
    cv.restore();
}

}  // namespace

// A portrait picture: a notification's round badge or a framed card, the
// figure inside.
void draw_portrait(Canvas& cv, const FigureBook& book, const Look& frame, const Look& unit, bool round) {
    const double w = cv.width(), h = cv.height();
    const Colour face = frame.colour("face", {0.29, 0.35, 0.48, 1});
    const Colour edge = frame.colour("edge", {0.88, 0.75, 0.31, 1});
    const Colour sky = mix(face, {0.75, 0.8, 0.9, 1}, 0.35);
    if (round) {
        // On a 100 by 100 canvas r is 46, the figure is clipped at radius 41.4, and the rim is
        // stroked at 42.78 with a width of 4.6.
        const double r = std::min(w, h) * 0.46;
        cv.ellipse(w / 2, h / 2, r, r);
        cv.fill_radial(w / 2, h * 0.35, 0, r * 1.2, sky, shade(face, 0.6));
        cv.save();
        cv.ellipse(w / 2, h / 2, r * 0.9, r * 0.9);
        cv.clip();
        // The box is as wide as the clip circle and ends at its lowest point (-0.75r + 1.65r =
        // 0.9r), but starts 0.15r below its top, which leaves air above the head.
        draw_bust(cv, book, unit, w / 2 - r * 0.9, h / 2 - r * 0.75, r * 1.8, r * 1.65);
        cv.restore();
        // The rim comes last, after the restore, so that it is neither clipped nor covered by the
        // figure.
        cv.ellipse(w / 2, h / 2, r * 0.93, r * 0.93);
        cv.stroke(edge, std::max(1.5, r * 0.1));
        return;
    }
    draw_panel(cv, 0, 0, w, h, shade(edge, 0.8), shade(edge, 0.4), 0, false);
    // The border is 8% of the shorter side and at least 2: a 100 by 140 card gets 8, leaving 84 by
    // 124 for the backdrop and figure.
    const double m = std::max(2.0, std::min(w, h) * 0.08);
    cv.rect(m, m, w - 2 * m, h - 2 * m);
    cv.fill_linear(0, m, 0, h - m, sky, shade(face, 0.7));
    draw_bust(cv, book, unit, m, m, w - 2 * m, h - 2 * m);
}

}  // namespace parts

}  // namespace zq::art

// zq6-art: draws our own art for every image name the game's data refers
// to, as figures of the figure book (<first data folder>/art/*.tbl), one
// description file and its PNG atlases per texture group. The same inputs
// always give the same files. The hash of the inputs (every data file and
// this program itself) is kept beside the atlases: when it has not changed
// nothing is drawn, and files whose contents would not change are left alone.
//
//   zq6-art --out DIR [--data DIR]... [--figures DIR] [--sheet PNG] [--list] [--jobs N]
//   zq6-art --cursors DIR                  (the desktop pointers, up and down; the editor's crosshair)
//
// --list prints every image with its group, family and look ("*" where no
// rule took it and its family's fallback did); --sheet writes a contact sheet.

#include <cstdio>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "framework/art/contact_sheet.hpp"
#include "framework/art/figures.hpp"
#include "framework/art/input_hash.hpp"
#include "framework/art/portraits.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/notation.hpp"
#include "framework/engine/placeholder_art.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/ui/focus_mark.hpp"
#include "game/screens/credits_screen.hpp"
#include "game/screens/end_screens.hpp"

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int usage() {
    std::cerr << "usage: zq6-art --out DIR [--data DIR]... [--figures DIR] [--sheet PNG] [--list] [--jobs N] | --cursors DIR\n";
    return 2;
}

// The pointer at `size` pixels; pressed, its face greys a little so the
// press shows.
zq::RgbaImage pointer_image(int size, bool pressed) {
    const zq::RgbaImage arrow = zq::cursor_arrow_image();
    zq::RgbaImage img(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint8_t* from = arrow.at(x * arrow.w / size, y * arrow.h / size);
            std::uint8_t* to = img.at(x, y);
            for (int i = 0; i < 4; ++i) to[i] = from[i];
            if (pressed && from[0] > 128)
                for (int i = 0; i < 3; ++i) to[i] = 200;
        }
    }
    return img;
}

// The level editor's pointer: a white cross with a dark rim, 32 pixels,
// its centre the hot spot.
zq::RgbaImage crosshair_image() {
    constexpr int size = 32, mid = 16;
    zq::RgbaImage img(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = std::abs(x - mid), dy = std::abs(y - mid);
            const bool line = (dx == 0 || dy == 0) && dx + dy >= 3;
            const bool rim = !line && (dx <= 1 || dy <= 1) && dx + dy >= 2;
            std::uint8_t* to = img.at(x, y);
            const std::uint8_t v = line ? 255 : 0;
            to[0] = to[1] = to[2] = v;
            to[3] = line || rim ? 255 : 0;
        }
    }
    return img;
}

// pointer_hand_<size>_0001.png (up) and _0002.png (down), and the editor's
// crosshair.png; files already there are kept, so art put in their place wins.
int write_cursors(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "zq6-art: " << dir.string() << ": " << ec.message() << "\n";
        return 1;
    }
    zq::SdlContext sdl;
    for (const int size : {32, 48, 64}) {
        for (const bool pressed : {false, true}) {
            const auto file = dir / ("pointer_hand_" + std::to_string(size) + (pressed ? "_0002.png" : "_0001.png"));
            if (std::filesystem::exists(file, ec)) continue;
            std::string error;
            if (!zq::save_png(pointer_image(size, pressed), file.string(), &error)) {
                std::cerr << "zq6-art: " << error << "\n";
                return 1;
            }
        }
    }
    const auto cross = dir / "crosshair.png";
    std::string error;
    if (!std::filesystem::exists(cross, ec) && !zq::save_png(crosshair_image(), cross.string(), &error)) {
        std::cerr << "zq6-art: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> data;
    std::filesystem::path out, figures, sheet;
    bool list = false;
    int jobs = 2;  // the build's own job count; more only where the machine is ours
    if (argc == 3 && std::string(argv[1]) == "--cursors") return write_cursors(argv[2]);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--data" || a == "--out" || a == "--figures" || a == "--sheet") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "--data") data.emplace_back(v);
            else if (a == "--out") out = v;
            else if (a == "--figures") figures = v;
            else sheet = v;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--jobs" && i + 1 < argc) {
            jobs = std::clamp(std::atoi(argv[++i]), 1, 64);
        } else {
            return usage();
        }
    }
    if (out.empty() && !list && sheet.empty()) return usage();
    if (data.empty()) data.emplace_back("data");
    if (figures.empty()) figures = data.front() / "art";

    // Nothing to do when no input changed and every atlas is there.
    std::vector<std::filesystem::path> inputs = data;
    inputs.push_back(figures);
    const std::string hash = zq::art::input_hash(inputs, argv[0]);
    const auto hash_file = out / "inputs.hash";
    if (!out.empty() && !list && sheet.empty() && zq::art::outputs_current(out, hash_file, hash)) {
        std::cout << "zq6-art: inputs unchanged, nothing drawn in " << out.string() << "\n";
        return 0;
    }

    zq::art::FigureBook book;
    const std::vector<std::string> book_errors = book.read(figures);
    for (const std::string& e : book_errors) std::cerr << "zq6-art: " << e << "\n";
    if (!book_errors.empty()) return 1;

    // An enemy's notification pictures show the enemy its row names: the
    // icon at a button's size, the popup's picture at the popup's.
    zq::ArtCatalogue catalogue;
    if (const std::string gui = read_text(data.front() / "game_gui_data.tbl"); !gui.empty()) {
        const zq::ReadResult r = zq::read_notation(gui, zq::NotationMode::data);
        if (const zq::Table* t = r.ok() ? r.value.if_table() : nullptr) {
            const zq::art::NotificationPictures pictures = zq::art::bind_notification_pictures(book, *t);
            for (const std::string& e : pictures.errors) std::cerr << "zq6-art: " << e << "\n";
            if (!pictures.errors.empty()) return 1;
            for (const std::string& name : pictures.icons) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {64, 64}, 0});
            for (const std::string& name : pictures.images) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {240, 240}, 0});
            // The encyclopedia's: a page's thumbnail and the detail page's picture.
            for (const std::string& name : pictures.thumbs) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {100, 97}, 0});
            for (const std::string& name : pictures.details) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {164, 164}, 0});
        }
    }
    // The encyclopedia's towers by their templates' numbers, and their skills' icons.
    if (const std::string settings = read_text(data.front() / "game_settings.tbl"); !settings.empty()) {
        const zq::ReadResult r = zq::read_notation(settings, zq::NotationMode::data);
        if (const zq::Table* t = r.ok() ? r.value.if_table() : nullptr) {
            const zq::art::EncyclopediaTowerPictures towers = zq::art::bind_encyclopedia_towers(book, *t, data.front() / "templates");
            for (const std::string& e : towers.errors) std::cerr << "zq6-art: " << e << "\n";
            if (!towers.errors.empty()) return 1;
            for (const std::string& name : towers.thumbs) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {100, 97}, 0});
            for (const std::string& name : towers.details) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {164, 164}, 0});
            for (const std::string& name : towers.skills) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {56, 56}, 0});
            // The details' damage icon of each damage type, named by its suffix in code.
            if (const zq::Table* suffixes = t->get("damage_icon_suffix").if_table()) {
                suffixes->for_each([&](const zq::Key&, const zq::Value& suffix) {
                    if (suffix.is_string())
                        catalogue.add(zq::ArtImage{"room_encyclopedia_image_stat_icon_damage_" + *suffix.if_string() + "_", "gui",
                                                   zq::ArtFamily::gui, {36, 36}, 0});
                });
            }
        }
    }
    // Nine-slices whose layouts name them at several sizes or with slice
    // rects of the images' own size: drawn at a size every box of theirs can
    // be cut from, whichever layout names them first.
    for (const auto& [name, w, h] : {std::tuple{"UI_settings_9slice_popup_bg_", 138, 396},
                                     std::tuple{"UI_settings_9slice_band_", 45, 30},
                                     std::tuple{"gui_popups_9slice_window_bg_", 118, 111},
                                     std::tuple{"UI_main_menu_9slice_popup_bg_", 120, 120},
                                     std::tuple{"UI_main_menu_9slice_gradient_shadow_window_", 120, 120},
                                     std::tuple{"UI_main_menu_9slice_band_", 60, 36},
                                     std::tuple{"level_select_9slice_bg_rules_", 48, 30},
                                     std::tuple{"level_select_9slice_bg_middle_items_", 48, 40},
                                     std::tuple{"level_select_9slice_bg_equip_window_", 96, 64},
                                     std::tuple{"level_select_9slice_bg_equip_window_overlay_", 96, 64},
                                     std::tuple{"level_select_9slice_bg_equip_confirm_", 40, 40},
                                     std::tuple{"level_select_9slice_image_title_bg_", 220, 96},
                                     std::tuple{"level_select_9slice_band_", 40, 25},
                                     std::tuple{"level_select_9slice_popup_bg copy 3_", 60, 50}}) {
        catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {w, h}, 0});
    }
    // The mark the UI kit draws round the focused control, its look's size.
    catalogue.add(zq::ArtImage{std::string(zq::k_focus_mark_image), "gui", zq::ArtFamily::gui, {}, 0});
    // The images the level select's code names: stage pictures, difficulty
    // icons, the units' portraits.
    for (int stage = 1; stage <= 24; ++stage) {
        char name[40];
        std::snprintf(name, sizeof name, "level_select_stage_preview%04d", stage);
        catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {445, 241}, 0});
    }
    // The victory and defeat view's badge of the stage's mode, by mode number.
    for (int mode = 1; mode <= 8; ++mode) {
        char name[48];
        std::snprintf(name, sizeof name, "victory_defeat_ZUI_image_mode_badge_%04d", mode);
        catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {110, 110}, 0});
    }
    for (int d = 1; d <= 4; ++d) {
        catalogue.add(zq::ArtImage{"level_select_difficulty_icons_000" + std::to_string(d), "gui", zq::ArtFamily::gui, {100, 90}, 0});
        catalogue.add(zq::ArtImage{"difficulty_room_icons_difficulty_icon_" + std::to_string(d) + "_0001", "gui",
                                   zq::ArtFamily::gui, {160, 160}, 0});
    }
    if (const std::string slot = read_text(data.front() / "slot_template.tbl"); !slot.empty()) {
        const zq::ReadResult r = zq::read_notation(slot, zq::NotationMode::data);
        const zq::Table* t = r.ok() ? r.value.if_table() : nullptr;
        if (t) {
            // Each unit's room icon shows that unit: the rooms' rosters and the level select's.
            const zq::art::RoomIcons icons = zq::art::bind_room_icons(book, *t);
            for (const std::string& e : icons.errors) std::cerr << "zq6-art: " << e << "\n";
            if (!icons.errors.empty()) return 1;
            for (const std::string& name : icons.icons) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {80, 80}, 0});
            for (const std::string& name : icons.bigs) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {160, 160}, 0});
        }
    }
    for (const auto& d : data) catalogue.collect(d);
    // The portraits the templates give their heroes, the size of a hero button's face.
    for (const std::string& name : zq::art::template_portraits(data.front() / "templates"))
        catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {80, 66}, 0});
    // The victory view's card of each hero, named by the hero's template.
    std::error_code hec;
    for (const auto& f : std::filesystem::directory_iterator(data.front() / "templates" / "heroes", hec)) {
        if (f.path().extension() != ".tbl") continue;
        const zq::ReadResult r = zq::read_notation(read_text(f.path()), zq::NotationMode::data);
        const zq::Table* t = r.ok() ? r.value.if_table() : nullptr;
        if (!t) continue;
        for (const auto& [key, value] : t->keyed()) {
            if (key.is_string() && key.string().starts_with("hero_") && value.is_table())
                catalogue.add(zq::ArtImage{"victory_defeat_zui_image_card_" + key.string(), "gui", zq::ArtFamily::gui, {104, 140}, 0});
        }
    }
    // The victory view's card of each power, named by the power's id in the new-slot table.
    if (const std::string slot = read_text(data.front() / "slot_template.tbl"); !slot.empty()) {
        const zq::ReadResult r = zq::read_notation(slot, zq::NotationMode::data);
        const zq::Table* t = r.ok() ? r.value.if_table() : nullptr;
        const zq::Table* powers = t ? t->get("powers").if_table() : nullptr;
        const zq::Table* status = powers ? powers->get("status").if_table() : nullptr;
        if (status) {
            for (const auto& [key, value] : status->keyed()) {
                if (key.is_string())
                    catalogue.add(
                        zq::ArtImage{"victory_defeat_zui_image_power_" + key.string(), "gui", zq::ArtFamily::gui, {80, 80}, 0});
            }
        }
    }
    // Images the in-game GUI names in its code rather than in a layout.
    for (const auto& [name, w, h] : {std::tuple{"waveFlag_0001", 60, 60}, std::tuple{"waveFlag_0002", 60, 60},
                                     std::tuple{"victory_defeat_ZUI_image_exo_stars_", 70, 70},
                                     std::tuple{"gui_tower_menu_tooltip_image_tower_stats_icons_0001", 22, 22},
                                     std::tuple{"gui_tower_menu_tooltip_image_tower_stats_icons_0002", 22, 22},
                                     std::tuple{"gui_tower_menu_tooltip_image_tower_stats_icons_0003", 22, 22},
                                     std::tuple{"gui_tower_menu_tooltip_image_tower_stats_icons_0004", 22, 22}}) {
        catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {w, h}, 0});
    }
    // The achievements' icons (earned and not), by the numbers of their table.
    if (const std::string text = read_text(data.front() / "achievements_data.tbl"); !text.empty()) {
        const zq::ReadResult r = zq::read_notation(text, zq::NotationMode::data);
        if (const zq::Table* t = r.ok() ? r.value.if_table() : nullptr) {
            for (const zq::Value& row : t->array()) {
                const zq::Table* a = row.if_table();
                if (!a || !a->get("icon").is_number()) continue;
                char name[40];
                std::snprintf(name, sizeof name, "achievements_icons_%03d", static_cast<int>(a->get("icon").as_number()));
                catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {120, 120}, 0});
                catalogue.add(zq::ArtImage{std::string(name) + "_disabled", "gui", zq::ArtFamily::gui, {120, 120}, 0});
            }
        }
    }
    // The star rewards' pictures: a box's small one and a reward card's big one.
    if (const std::string text = read_text(data.front() / "progression_rewards.tbl"); !text.empty()) {
        const zq::ReadResult r = zq::read_notation(text, zq::NotationMode::data);
        if (const zq::Table* t = r.ok() ? r.value.if_table() : nullptr) {
            for (const zq::Value& row : t->array()) {
                const std::string_view n = row.if_table() ? row.if_table()->get("name").string_or("") : "";
                if (n.empty()) continue;
                const std::string name(n);
                catalogue.add(zq::ArtImage{"progression_" + name, "gui", zq::ArtFamily::gui, {130, 130}, 0});
                const std::string big = name.starts_with("tower_")   ? "tower_portraits_big_" + name.substr(6)
                                        : name.starts_with("hero_")  ? "hero_portraits_big_" + name
                                        : name.starts_with("power_") ? "power_portraits_big_" + name.substr(6)
                                                                     : "portraits_big_" + name;
                catalogue.add(zq::ArtImage{big, "gui", zq::ArtFamily::gui, {360, 360}, 0});
            }
        }
    }
    for (const auto& [name, w, h] : {std::tuple{"item_portrait_small_gem", 130, 130}, std::tuple{"item_portrait_big_gem", 360, 360},
                                     std::tuple{"difficulty_impossible", 360, 360},
                                     std::tuple{"progression_difficulty_unlock", 130, 130}}) {
        catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {w, h}, 0});
    }
    // The items' bag icons and shop pictures, named by the item (shop.tbl's
    // `shop_order`); the shop room's card and portrait show the item as its thumb does.
    if (const std::string shop = read_text(data.front() / "shop.tbl"); !shop.empty()) {
        const zq::ReadResult r = zq::read_notation(shop, zq::NotationMode::data);
        if (const zq::Table* t = r.ok() ? r.value.if_table() : nullptr) {
            const zq::art::ShopPictures items = zq::art::bind_shop_pictures(book, *t);
            for (const auto& [names, w, h] : {std::tuple{&items.icons, 64, 64}, std::tuple{&items.thumbs, 300, 300},
                                             std::tuple{&items.cards, 320, 400}, std::tuple{&items.portraits, 360, 320}}) {
                for (const std::string& name : *names) catalogue.add(zq::ArtImage{name, "gui", zq::ArtFamily::gui, {w, h}, 0});
            }
        }
    }
    // The director loads a group per comic before a comic screen shows it;
    // ours draws its panels itself, so each group holds only its cover. The
    // end-of-chapter screens name comics up to the last.
    int last_comic = 0;
    for (const zq::EndScreenPlan& plan : zq::end_screen_plans()) {
        for (const zq::EndStep& step : plan.sequence) last_comic = std::max(last_comic, step.comic);
    }
    std::vector<int> comics;
    for (int comic = 1; comic <= last_comic; ++comic) comics.push_back(comic);
    // And those a stage shows before its campaign play (`show_comic_idx` of its level data).
    std::error_code levels_unread;
    for (const auto& entry : std::filesystem::directory_iterator(data.front() / "levels", levels_unread)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with("level") || !file.ends_with("_data.tbl")) continue;
        const zq::ReadResult r = zq::read_notation(read_text(entry.path()), zq::NotationMode::data);
        const zq::Table* t = r.ok() ? r.value.if_table() : nullptr;
        const zq::Value idx = t ? t->get("show_comic_idx") : zq::Value();
        if (idx.is_number() && idx.as_number() > last_comic) comics.push_back(static_cast<int>(idx.as_number()));
    }
    std::sort(comics.begin(), comics.end());
    comics.erase(std::unique(comics.begin(), comics.end()), comics.end());
    for (const int comic : comics) {
        const std::string name = "comic_" + std::to_string(comic);
        catalogue.add(zq::ArtImage{name, name, zq::ArtFamily::gui, {288, 128}, 0});
    }
    // The director loads each screen's module as a texture group, and the
    // loading screen's own; ours draw themselves, so each holds its cover.
    if (const std::string flow = read_text(data.front() / "screen_flow.tbl"); !flow.empty()) {
        const zq::ReadResult r = zq::read_notation(flow, zq::NotationMode::data);
        const zq::Table* items = r.ok() && r.value.is_table() ? r.value.as_table()->get("item_props").if_table() : nullptr;
        std::vector<std::string> screens = {"loading_common"};
        if (items) {
            for (const auto& [key, item] : items->keyed()) {
                const zq::Table* t = item.if_table();
                if (const std::string* src = t ? t->get("src").if_string() : nullptr) screens.push_back(*src);
            }
        }
        // The credits load their backdrop's group besides their screen's.
        for (const std::string_view g : zq::k_credits_texture_groups) screens.emplace_back(g);
        std::sort(screens.begin(), screens.end());
        screens.erase(std::unique(screens.begin(), screens.end()), screens.end());
        for (const std::string& g : screens) catalogue.add(zq::ArtImage{g + "_cover", g, zq::ArtFamily::gui, {288, 128}, 0});
        // The loading screen's picture of each stage (its row of
        // `loading_image_name`), with the loading screen's group.
        const zq::Table* loading = r.ok() && r.value.is_table() ? r.value.as_table()->get("loading_image_name").if_table() : nullptr;
        std::vector<std::string> pictures;
        if (const std::string* d = loading ? loading->get("default").if_string() : nullptr) pictures.push_back(*d);
        if (const zq::Table* rows = loading ? loading->get("list").if_table() : nullptr) {
            for (const zq::Value& row : rows->array()) {
                const zq::Table* t = row.if_table();
                if (const std::string* name = t && t->length() >= 1 ? t->at(1).if_string() : nullptr) pictures.push_back(*name);
            }
        }
        for (const std::string& name : pictures) catalogue.add(zq::ArtImage{name, "loading_common", zq::ArtFamily::gui, {}, 0});
    }
    catalogue.finish();
    for (const std::string& e : catalogue.errors()) std::cerr << "zq6-art: " << e << "\n";
    if (list) {
        for (const auto& [name, img] : catalogue.images()) {
            const zq::art::Resolved r = zq::art::resolve_image(book, img);
            std::cout << name << " " << img.group << " " << zq::art_family_name(img.family) << " "
                      << (r.look ? r.look->kind + "." + r.look->name : "-") << (r.fallback ? " *" : "") << "\n";
        }
        return 0;
    }
    const zq::ArtDrawer draw = [&book, &catalogue](const zq::ArtImage& img, const zq::RoadLines& roads) {
        // A level select picture shows its stage: the stage's own ground, shrunk.
        constexpr std::string_view preview = "level_select_stage_preview";
        if (img.name.starts_with(preview)) {
            char group[24];
            std::snprintf(group, sizeof group, "go_stage%02d_bg", std::atoi(img.name.c_str() + preview.size()));
            const std::vector<const zq::ArtImage*> grounds = catalogue.group(group);
            if (!grounds.empty()) {
                const zq::ArtImage& g = *grounds.front();
                const zq::PixelSize size = zq::art::figure_size(img, zq::art::resolve_image(book, img));
                return zq::art::stage_preview(
                    zq::art::draw_figure(book, g, catalogue.roads(group), catalogue.decorations(group)), size.w, size.h);
            }
        }
        // A region of a stage's ground (a mask a stage lays over it) is drawn
        // as that ground, its roads, things and marks, then cut to the region.
        const zq::art::Resolved r = zq::art::resolve_image(book, img);
        if (r.look && r.look->kind == "ground" && img.family != zq::ArtFamily::gui && !img.group.ends_with("_bg")) {
            zq::ArtImage as = img;
            as.group = img.group + "_bg";
            if (const std::vector<const zq::ArtImage*> grounds = catalogue.group(as.group); !grounds.empty())
                as.name = grounds.front()->name;
            return zq::art::draw_look(book, r, as, catalogue.roads(as.group), catalogue.decorations(as.group));
        }
        return zq::art::draw_look(book, r, img, roads, catalogue.decorations(img.group));
    };
    if (!sheet.empty()) {
        zq::SdlContext sdl;
        std::string error;
        if (!zq::save_png(zq::art::contact_sheet(book, catalogue), sheet.string(), &error)) {
            std::cerr << "zq6-art: " << error << "\n";
            return 1;
        }
        std::cout << "zq6-art: contact sheet " << sheet.string() << "\n";
        if (out.empty()) return 0;
    }

    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "zq6-art: " << out.string() << ": " << ec.message() << "\n";
        return 1;
    }
    zq::SdlContext sdl;
    const auto groups = catalogue.groups();
    // One group: drawn, packed, and written only where its files would change.
    // Returns the error, empty when it went well.
    const auto write_group = [&](const std::string& name, bool& wrote) -> std::string {
        std::error_code fec;
        const zq::GeneratedGroup g = zq::generate_group(catalogue, name, draw);
        const std::string text = zq::write_atlas_description(g.description);
        const auto desc = out / (name + ".atlas");
        // The pixels' hash beside the description: a drawing that changed
        // with the same layout (a stage's roads) still rewrites its atlases.
        // The word after it is the PNG writer's: a new writer rewrites them too.
        std::uint32_t sum = 2166136261u;
        for (const zq::RgbaImage& img : g.images) {
            for (const std::uint8_t b : img.pixels) sum = (sum ^ b) * 16777619u;
        }
        const std::string sum_text = std::to_string(sum) + " unfiltered stored\n";
        const auto sum_file = out / (name + ".sum");
        bool same = std::filesystem::exists(desc) && read_text(desc) == text && std::filesystem::exists(sum_file) &&
                    read_text(sum_file) == sum_text;
        for (const auto& a : g.description.atlases) same = same && std::filesystem::exists(out / a.file);
        if (same) return {};
        for (std::size_t i = 0; i < g.images.size(); ++i) {
            const auto file = out / g.description.atlases[i].file;
            const auto tmp = out / (g.description.atlases[i].file + ".tmp");
            std::string error;
            // Stored, not deflated: the start reads them at the speed of a copy.
            if (!zq::save_png(g.images[i], tmp.string(), &error, zq::PngPacking::fast)) return error;
            std::filesystem::rename(tmp, file, fec);
            if (fec) return file.string() + ": " + fec.message();
        }
        // The description last: a reader that finds it finds its atlases too.
        if (auto error = zq::write_file_replacing(desc, text)) return *error;
        if (auto error = zq::write_file_replacing(sum_file, sum_text)) return *error;
        wrote = true;
        return {};
    };
    // Groups are independent, so `jobs` threads take them in turn, the
    // largest first; each group's files are the same whoever draws them.
    std::vector<std::pair<std::size_t, std::string>> queue;
    for (const std::string& name : groups) queue.emplace_back(catalogue.group(name).size(), name);
    std::stable_sort(queue.begin(), queue.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::atomic<std::size_t> next{0};
    std::atomic<int> written{0};
    std::mutex errors_lock;
    std::vector<std::string> errors;
    const auto work = [&] {
        for (std::size_t i = next++; i < queue.size(); i = next++) {
            bool wrote = false;
            std::string error = write_group(queue[i].second, wrote);
            if (wrote) ++written;
            if (!error.empty()) {
                const std::lock_guard<std::mutex> hold(errors_lock);
                errors.push_back(std::move(error));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    for (const std::string& e : errors) std::cerr << "zq6-art: " << e << "\n";
    if (!errors.empty()) return 1;
    std::cout << "zq6-art: " << catalogue.images().size() << " images in " << groups.size() << " groups, "
              << written.load() << " written to " << out.string() << "\n";
    if (!catalogue.errors().empty()) return 1;
    // Last: a run cut short leaves the old hash, so the next run draws again.
    if (auto error = zq::write_file_replacing(hash_file, hash + "\n" + zq::art::group_list(groups))) {
        std::cerr << "zq6-art: " << *error << "\n";
        return 1;
    }
    return 0;
}

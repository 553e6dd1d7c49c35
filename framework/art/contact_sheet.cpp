/*
 * Draws a labelled cell for each figure and returns the grid as one image. contact_sheet counts
 * which look each catalogue image takes, makes an ArtImage for each look it shows and has
 * draw_look render it, then adds the portraits that show a unit. Cells gather in a list before any
 * layout, since their number sets the canvas height. The canvas draws ground, panels and labels;
 * the figures are pasted into its finished pixels.
 */
#include "framework/art/contact_sheet.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "framework/art/canvas.hpp"
#include "framework/art/figures.hpp"

namespace zq::art {

namespace {

constexpr int k_cell = 104, k_label = 26, k_columns = 16;

struct Cell {
    std::string label;
    RgbaImage image;
};

// Pastes `img` into the canvas' pixels centred in a cell, scaled to fit.
void paste(RgbaImage& sheet, const RgbaImage& img, int x0, int y0) {
    // Leaves at least 4 pixels free on each side and enlarges at most 1.5 times: 32x32 becomes
    // 48x48, 192x96 shrinks to 96x48. The inner max keeps a zero side from dividing by zero.
    const double s = std::min(1.5, std::min((k_cell - 8.0) / std::max(1, img.w), (k_cell - 8.0) / std::max(1, img.h)));
    const int w = std::max(1, static_cast<int>(img.w * s)), h = std::max(1, static_cast<int>(img.h * s));
    const int ox = x0 + (k_cell - w) / 2, oy = y0 + (k_cell - h) / 2;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = img.at(std::min(img.w - 1, static_cast<int>(x / s)), std::min(img.h - 1, static_cast<int>(y / s)));
            if (p[3] == 0 || ox + x < 0 || oy + y < 0 || ox + x >= sheet.w || oy + y >= sheet.h) continue;
            std::uint8_t* q = sheet.at(ox + x, oy + y);
            const int a = p[3];
            // Straight-alpha blend in whole numbers: 200 at alpha 128 over 100 gives (200*128 +
            // 100*127) / 255 = 150.
            for (int i = 0; i < 3; ++i) q[i] = static_cast<std::uint8_t>((p[i] * a + q[i] * (255 - a)) / 255);
            q[3] = 255;
        }
    }
}

}  // namespace

RgbaImage contact_sheet(const FigureBook& book, const ArtCatalogue& catalogue) {
    std::map<std::string, int, std::less<>> uses;
    for (const auto& [name, img] : catalogue.images()) {
        const Resolved r = resolve_image(book, img);
        // Images that reach a look through a fallback count too. The key has the "kind.name" form
        // that the book's looks are looked up by below.
        if (r.look) ++uses[r.look->kind + "." + r.look->name];
    }
    std::vector<Cell> cells;
    const auto add = [&](const Look& look, ArtImage img, const std::string& label) {
        // Names the look directly, so no rule or image name decides what is drawn: scale 1, not a
        // fallback.
        Resolved r{&look, 1, false, nullptr};
        cells.push_back({label, draw_look(book, r, img, {})});
    };
    // Sets the order of the sheet. Palettes, decos and grounds are not in the list and get no
    // cell.
    for (const std::string_view kind : {"unit", "tower", "object", "shot", "effect", "icon", "gui"}) {
        for (const auto& [key, look] : book.looks()) {
            if (look.kind != kind) continue;
            const std::string used = uses.contains(key) ? " (" + std::to_string(uses.at(key)) + ")" : "";
            if (kind == "unit") {
                ArtImage img{"sheet_" + look.name + "_0002", "sheet", ArtFamily::unit, {96, 96}, 2, "sheet_" + look.name + "_walk", 1, 4};
                add(look, img, look.name + used);
            } else if (kind == "tower") {
                // The level is carried in the image name; the use count goes on level 1 alone, as
                // it belongs to the whole type.
                for (int level = 1; level <= 4; ++level) {
                    ArtImage img{"tower_" + look.name + "_lvl" + std::to_string(level), "sheet", ArtFamily::tower, {}, 0};
                    add(look, img, look.name + " " + std::to_string(level) + (level == 1 ? used : ""));
                }
            } else if (kind == "icon" || kind == "gui") {
                ArtImage img{"sheet_" + look.name, "sheet", ArtFamily::gui, {kind == "gui" ? 90 : 64, 64}, 0};
                add(look, img, look.name + used);
            } else {
                ArtImage img{"sheet_" + look.name + "_0002", "sheet", kind == "object" ? ArtFamily::tower : ArtFamily::decal,
                             kind == "shot" ? PixelSize{48, 48} : PixelSize{80, 64}, 2, "sheet_" + look.name, 1, 4};
                add(look, img, look.name + used);
            }
        }
    }
    // Then every portrait with the figure it shows: enemies' notification
    // pictures and heroes' faces.
    for (const auto& [name, img] : catalogue.images()) {
        const Resolved r = resolve_image(book, img);
        const Look* subject = book.portrait_subject(img, r);
        if (subject && subject->kind == "unit") cells.push_back({name + ": " + subject->name, draw_look(book, r, img, {})});
    }
    // Rounds up, so 17 cells take (17 + 15) / 16 = 2 rows.
    const int rows = static_cast<int>((cells.size() + k_columns - 1) / k_columns);
    Canvas cv(k_columns * k_cell, rows * (k_cell + k_label));
    cv.rect(0, 0, cv.width(), cv.height());
    cv.fill({0.78, 0.8, 0.74, 1});
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const double x = static_cast<double>(i % k_columns) * k_cell, y = static_cast<double>(i / k_columns) * (k_cell + k_label);
        cv.rect(x + 2, y + 2, k_cell - 4, k_cell - 4);
        cv.fill({0.55, 0.62, 0.45, 1});
        const std::string& label = cells[i].label;
        // Shrinks a label wider than the 100-pixel panel: 200 pixels wide at size 11 is written at
        // 5.5.
        const double size = std::min(11.0, 11.0 * (k_cell - 4) / std::max(1.0, cv.text_width(11, label)));
        cv.text(x + (k_cell - cv.text_width(size, label)) / 2, y + k_cell + 15, size, label, {0.1, 0.1, 0.12, 1});
    }
    // Taken after the panels are painted, so that the figures land on top of them.
    RgbaImage sheet = cv.image();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        paste(sheet, cells[i].image, static_cast<int>(i % k_columns) * k_cell, static_cast<int>(i / k_columns) * (k_cell + k_label));
    }
    return sheet;
}

}  // namespace zq::art

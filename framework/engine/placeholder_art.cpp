/*
 * Draws simple pictures for catalogue images and packs a group's pictures into atlases.
 * draw_placeholder takes a size and a shape from the image's family and a colour from a hash of
 * its name, then writes text and frame marks on top. generate_group runs each image through that
 * or through the caller's own drawer, cuts off the transparent margins, sorts the results, lays
 * them out on shelves and records where each one landed. Pixel writes in the drawing code go
 * through put, which clips at the image's border, so shapes and text may overrun it.
 */
#include "framework/engine/placeholder_art.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"

namespace zq {

namespace {

// 3 x 5 glyphs, 15 cells row by row from the top, "#" set.
struct Glyph {
    char c;
    const char* rows;
};
// Letters are stored in lower case only, as glyph_rows folds capitals. Each string needs its full
// 15 cells, because draw_pixel_text indexes them up to 14 without a length check.
constexpr Glyph k_glyphs[] = {
    {'0', "####.##.##.####"},
    {'1', ".#.##..#..#.###"},
    {'2', "###..#####..###"},
    {'3', "###..####..####"},
    {'4', "#.##.####..#..#"},
    {'5', "####..###..####"},
    {'6', "####..####.####"},
    {'7', "###..#..#..#..#"},
    {'8', "####.#####.####"},
    {'9', "####.####..####"},
    {'a', ".#.#.#####.##.#"},
    {'b', "##.#.###.#.###."},
    {'c', ".###..#..#...##"},
    {'d', "##.#.##.##.###."},
    {'e', "####..##.#..###"},
    {'f', "####..##.#..#.."},
    {'g', ".###..#.##.#.##"},
    {'h', "#.##.#####.##.#"},
    {'i', "###.#..#..#.###"},
    {'j', "..#..#..##.#.#."},
    {'k', "#.##.###.#.##.#"},
    {'l', "#..#..#..#..###"},
    {'m', "#.########.##.#"},
    {'n', "##.#.##.##.##.#"},
    {'o', ".#.#.##.##.#.#."},
    {'p', "##.#.###.#..#.."},
    {'q', ".#.#.##.###..##"},
    {'r', "##.#.###.#.##.#"},
    {'s', ".###...#...###."},
    {'t', "###.#..#..#..#."},
    {'u', "#.##.##.##.####"},
    {'v', "#.##.##.##.#.#."},
    {'w', "#.##.########.#"},
    {'x', "#.##.#.#.#.##.#"},
    {'y', "#.##.#.#..#..#."},
    {'z', "###..#.#.#..###"},
    {'_', "............###"},
    {'-', "......###......"},
    {'.', ".............#."},
};

// Returns null for a character not in the table, a space included; draw_pixel_text then draws its
// box.
const char* glyph_rows(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const Glyph& g : k_glyphs) {
        if (g.c == c) return g.rows;
    }
    return nullptr;
}

// Overwrites all four bytes without blending, so whatever is drawn last wins.
void put(RgbaImage& img, int x, int y, const std::uint8_t c[4]) {
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return;
    std::uint8_t* p = img.at(x, y);
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = c[3];
}

struct Rgb {
    std::uint8_t v[4];
};

// Hue is in degrees and must not be negative, since fmod keeps the sign; s and v run from 0 to 1.
// For hue 120 with s and v at 1, c is 1, hp is 2 and x is 0, so the result is pure green.
Rgb hsv(double h, double s, double v) {
    const double c = v * s, hp = std::fmod(h / 60.0, 6.0), x = c * (1 - std::abs(std::fmod(hp, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (hp < 1) r = c, g = x;
    else if (hp < 2) r = x, g = c;
    else if (hp < 3) g = c, b = x;
    else if (hp < 4) g = x, b = c;
    else if (hp < 5) r = x, b = c;
    else r = c, b = x;
    // Added to each channel so that the largest one ends up equal to v.
    const double m = v - c;
    auto q = [&](double t) { return static_cast<std::uint8_t>(std::lround((t + m) * 255)); };
    return {{q(r), q(g), q(b), 255}};
}

Rgb darker(const Rgb& c) {
    return {{static_cast<std::uint8_t>(c.v[0] / 3), static_cast<std::uint8_t>(c.v[1] / 3),
             static_cast<std::uint8_t>(c.v[2] / 3), 255}};
}

// Inside tests in unit coordinates (-1..1 over the image), so every shape scales.
void fill_shape(RgbaImage& img, const Rgb& fill, const Rgb& edge, auto inside) {
    for (int y = 0; y < img.h; ++y) {
        for (int x = 0; x < img.w; ++x) {
            // Samples the pixel's centre, which keeps shapes symmetric: in a 64 px row the first
            // and last u are -0.984375 and 0.984375. v grows downwards with the rows.
            const double u = (x + 0.5) / img.w * 2 - 1, v = (y + 0.5) / img.h * 2 - 1;
            // 1 means fill, 2 means edge, and 0 leaves the pixel as it was.
            const int in = inside(u, v);
            if (in == 1) put(img, x, y, fill.v);
            if (in == 2) put(img, x, y, edge.v);
        }
    }
}

}  // namespace

// 32-bit FNV-1a. Colours, grid offsets and corner marks all derive from it, so changing it changes
// every named picture that draw_placeholder makes.
std::uint32_t name_hash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        // Without the cast, a char that is signed and negative would flip the upper bits too, and
        // the hash would differ between platforms.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Each character takes three cells and a gap, less the gap after the last: three characters at
// scale 2 give 3 * 4 * 2 - 2 = 22. Empty text is handled apart, or it would come out negative.
int pixel_text_width(std::string_view text, int scale) {
    return text.empty() ? 0 : static_cast<int>(text.size()) * 4 * scale - scale;
}

// x and y are the text's top left corner. The returned advance includes the gap after the last
// character, so it is `scale` more than pixel_text_width for text that is not empty.
int draw_pixel_text(RgbaImage& img, std::string_view text, int x, int y, int scale, const std::uint8_t c[4]) {
    int cx = x;
    for (char ch : text) {
        const char* rows = glyph_rows(ch);
        for (int gy = 0; gy < 5; ++gy) {
            for (int gx = 0; gx < 3; ++gx) {
                // Unknown characters show as a hollow box.
                const bool on = rows ? rows[gy * 3 + gx] == '#' : (gx != 1 || gy == 0 || gy == 4);
                if (!on) continue;
                for (int sy = 0; sy < scale; ++sy) {
                    for (int sx = 0; sx < scale; ++sx) put(img, cx + gx * scale + sx, y + gy * scale + sy, c);
                }
            }
        }
        cx += 4 * scale;
    }
    return cx - x;
}

PixelSize placeholder_size(const ArtImage& image) {
    // A catalogue size counts only when both sides are positive; otherwise the family decides.
    if (image.size.w > 0 && image.size.h > 0) return image.size;
    switch (image.family) {
        case ArtFamily::unit: return {64, 64};
        case ArtFamily::tower: return {96, 96};
        case ArtFamily::bullet: return {24, 24};
        // Wide enough for the name at scale 1 plus 8 px: ten characters give 39 + 8 = 47. A
        // three-letter name would give 19 and is raised to 24.
        case ArtFamily::gui: return {std::clamp(pixel_text_width(image.name, 1) + 8, 24, 512), 16};
        case ArtFamily::decal:
            // This size is over the 512 x 384 limit in draw_placeholder, so such a decal is drawn
            // as a ground with roads, not as a blot.
            if (image.name.find("background") != std::string::npos) return {1024, 768};
            return {64, 48};
    }
    return {32, 32};
}

void family_anchor(ArtFamily family, double& ax, double& ay) {
    ax = 0.5;
    ay = 0.5;
    if (family == ArtFamily::unit) ay = 0.15;
    if (family == ArtFamily::tower) ay = 0.2;
}

namespace {

// Lanes a few pixels wide each; a path's lanes run side by side, so together
// they cover its road. The image is centred on the stage's centre: the
// reference stage's bottom-left corner is (ox, oy) from the image's.
void draw_roads(RgbaImage& img, const RoadLines& roads, Rgb colour) {
    constexpr int r = 11;
    const double ox = (img.w - REF_W) / 2, oy = (img.h - REF_H) / 2;
    const auto stamp = [&](double wx, double wy) {
        const int cx = static_cast<int>(std::lround(wx));
        // Stage y runs up while image rows run down: in an image 768 px high, y = 0 lands on row
        // 767.
        const int cy = img.h - 1 - static_cast<int>(std::lround(wy));
        if (cx < -r || cy < -r || cx >= img.w + r || cy >= img.h + r) return;
        for (int y = std::max(0, cy - r); y <= std::min(img.h - 1, cy + r); ++y)
            for (int x = std::max(0, cx - r); x <= std::min(img.w - 1, cx + r); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) put(img, x, y, colour.v);
    };
    for (const auto& line : roads) {
        // The last node has no successor, so its dx and dy are zero and it gets stamps on the
        // spot; a line of a single node therefore still shows as a disc.
        for (std::size_t i = 0; i < line.size(); ++i) {
            double x0 = line[i].first + ox, y0 = line[i].second + oy;
            const double dx = (i + 1 < line.size() ? line[i + 1].first + ox : x0) - x0;
            const double dy = (i + 1 < line.size() ? line[i + 1].second + oy : y0) - y0;
            // Only the part over the image is stepped, so a far-off node costs nothing.
            double t0 = 0, t1 = 1;
            // Narrows t0..t1 to the part of the segment inside one border, widened by r so that
            // discs reaching in from outside are kept. A negative p means the segment is entering
            // and raises t0, a positive p means it is leaving and lowers t1. From x0 = -111 with
            // dx = 200, the left border gives -100 / -200, so t0 becomes 0.5 and the walk starts
            // at x = -11.
            const auto clip = [&](double p, double q) {
                if (p == 0) return q >= 0;
                const double t = q / p;
                if (p < 0) t0 = std::max(t0, t);
                else t1 = std::min(t1, t);
                return t0 <= t1;
            };
            if (!clip(-dx, x0 + r) || !clip(dx, img.w + r - x0) || !clip(-dy, y0 + r) || !clip(dy, img.h + r - y0))
                continue;
            // Moved only after all four clips, because their distances are measured from the
            // unclipped start.
            x0 += dx * t0;
            y0 += dy * t0;
            const double len = std::hypot(dx, dy) * (t1 - t0);
            // About one stamp per 3 px, well under the disc's radius, so the discs merge into a
            // band: 100 px make 33 steps and 34 stamps.
            const int steps = std::max(1, static_cast<int>(len / 3));
            for (int k = 0; k <= steps; ++k) {
                const double f = (t1 - t0) * k / steps;
                stamp(x0 + dx * f, y0 + dy * f);
            }
        }
    }
}

}  // namespace

RgbaImage draw_placeholder(const ArtImage& image, const RoadLines& roads) {
    const PixelSize size = placeholder_size(image);
    RgbaImage img(size.w, size.h);
    // Frames of one sheet share their colour, so an animation reads as one thing.
    std::string_view sheet = image.name;
    // Drops an underscore and the four characters after it, so "walk_0003" hashes as "walk". A
    // name of another form is hashed whole and gets a colour of its own.
    if (image.frame > 0 && sheet.size() > 5 && sheet[sheet.size() - 5] == '_') sheet.remove_suffix(5);
    const std::uint32_t h = name_hash(sheet);
    // Saturation falls between 0.55 and 0.94 and brightness is fixed, so the black text drawn
    // later stays readable on any hue.
    const Rgb fill = hsv(h % 360, 0.55 + (h >> 9) % 40 / 100.0, 0.85);
    const Rgb edge = darker(fill);
    // The image spans 2 units, so 4 / 64 = 0.0625 is two pixels on a 64 px side. The floor of 8
    // keeps the edge from swallowing tiny shapes.
    const double ew = 4.0 / std::max(8, std::min(size.w, size.h));  // edge width in unit coordinates
    switch (image.family) {
        case ArtFamily::unit:  // a body on feet
            fill_shape(img, fill, edge, [&](double u, double v) {
                const double d = u * u / 0.6 + (v + 0.1) * (v + 0.1) / 0.7;
                return d <= 1 - ew * 2 ? 1 : d <= 1 ? 2 : 0;
            });
            break;
        case ArtFamily::tower:  // a base with a roof
            fill_shape(img, fill, edge, [&](double u, double v) {
                if (v > -0.2 && std::abs(u) < 0.7) return (std::abs(u) > 0.7 - ew || v > 1 - ew) ? 2 : 1;
                // The roof's upper limit is -1, the top of the image, at u = 0 and falls to -0.2
                // at |u| = 0.8, so it overhangs the base by 0.1 on each side.
                const double roof = -0.2 - (0.8 - std::abs(u)) * 1.0;
                if (v <= -0.2 && v >= roof && std::abs(u) < 0.8) return v < roof + ew ? 2 : 1;
                return 0;
            });
            break;
        case ArtFamily::bullet:  // a diamond
            fill_shape(img, fill, edge, [&](double u, double v) {
                const double d = std::abs(u) + std::abs(v) * 1.6;
                return d <= 0.9 - ew ? 1 : d <= 0.9 ? 2 : 0;
            });
            break;
        case ArtFamily::decal:  // a flat blot
            if (size.w >= 512 && size.h >= 384) {
                // A stage's ground: a dark field with a faint grid every 64 px,
                // so units and paths stand out and a pan shows. The grid's
                // offset comes from the name too: a hue alone repeats among
                // many grounds.
                const Rgb ground = hsv(h % 360, 0.35, 0.3);
                const Rgb line = hsv(h % 360, 0.35, 0.38);
                // The grid keeps its place on the stage whatever band the image has round it.
                const int ox = static_cast<int>((h >> 16) % 64) - (img.w - static_cast<int>(REF_W)) / 2;
                const int oy = static_cast<int>((h >> 22) % 64) - (img.h - static_cast<int>(REF_H)) / 2;
                const auto on_line = [](int v) { return ((v % 64) + 64) % 64 == 0; };
                for (int y = 0; y < img.h; ++y)
                    for (int x = 0; x < img.w; ++x) put(img, x, y, on_line(x + ox) || on_line(y + oy) ? line.v : ground.v);
                // Painted after the field, so roads cover the grid.
                draw_roads(img, roads, hsv(35, 0.35, 0.5));
                break;
            }
            fill_shape(img, fill, edge, [&](double u, double v) {
                const double d = u * u + v * v * 1.2;
                return d <= 0.9 - ew ? 1 : d <= 0.9 ? 2 : 0;
            });
            break;
        case ArtFamily::gui:  // a panel with its name
            fill_shape(img, fill, edge, [&](double u, double v) {
                // One pixel in unit coordinates: the outermost centre lies at 1 - 1/w, beyond 1 -
                // ex, and the next at 1 - 3/w, within it. The frame is thus one pixel thick at any
                // size.
                const double ex = 2.0 / size.w, ey = 2.0 / size.h;
                return (std::abs(u) > 1 - ex || std::abs(v) > 1 - ey) ? 2 : 1;
            });
            break;
    }
    const std::uint8_t ink[4] = {0, 0, 0, 255};
    const std::uint8_t white[4] = {255, 255, 255, 255};
    if (image.family == ArtFamily::gui) {
        // Double size needs both the height and 6 px to spare in width; otherwise the name is
        // drawn at scale 1.
        const int scale = size.h >= 24 && pixel_text_width(image.name, 2) + 6 <= size.w ? 2 : 1;
        const int tw = pixel_text_width(image.name, scale);
        // A name too long for the panel starts at x = 2, so its beginning stays visible and put
        // cuts the end.
        draw_pixel_text(img, image.name, std::max(2, (size.w - tw) / 2), (size.h - 5 * scale) / 2, scale, ink);
    }
    if (image.frame > 0) {
        // The frame number, and a dot that circles with it so playback shows.
        const std::string digits = std::to_string(image.frame);
        const int scale = size.w >= 48 ? 2 : 1;
        const int tw = pixel_text_width(digits, scale);
        draw_pixel_text(img, digits, (size.w - tw) / 2, (size.h - 5 * scale) / 2, scale, ink);
        const double a = image.frame * 0.5235987755982988;  // 30 degrees a frame
        // On a 64 x 64 image the radius is 6 and the circle's 19.2; frame 3, at 90 degrees, puts
        // the dot at (32, 51). Frame 13 lands where frame 1 did, and only the number tells them
        // apart.
        const int r = std::max(1, std::min(size.w, size.h) / 10);
        const int cx = static_cast<int>(size.w / 2 + std::cos(a) * size.w * 0.3);
        const int cy = static_cast<int>(size.h / 2 + std::sin(a) * size.h * 0.3);
        for (int y = -r; y <= r; ++y) {
            for (int x = -r; x <= r; ++x) {
                if (x * x + y * y <= r * r) put(img, cx + x, cy + y, white);
            }
        }
        // Colours repeat among thousands of sheets; the sheet's hash as two
        // rows of 16 bits in the corner keeps every frame's picture its own.
        for (int bit = 0; bit < 32; ++bit) put(img, bit % 16, bit / 16, (h >> bit) & 1u ? ink : white);
    }
    return img;
}

RgbaImage cursor_arrow_image() {
    RgbaImage img(24, 24);
    const std::uint8_t white[4] = {255, 255, 255, 255}, edge[4] = {20, 20, 30, 255};
    // A triangle from the tip down and right, with a short tail.
    auto inside = [](int x, int y) { return x >= 1 && y >= 1 && y <= 18 && x <= y * 2 / 3 + 1 && x <= 19 - y / 2 + 3; };
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool in = inside(x, y) || (x >= 6 && x <= 8 && y >= 12 && y <= 22);
            if (!in) continue;
            // A pixel is border if its left, right or lower neighbour is outside. The upper one
            // needs no test: the slanted side grows by at most one pixel a row, so a pixel open
            // above is open on the right as well.
            const bool border = !(inside(x - 1, y) || (x - 1 >= 6 && x - 1 <= 8 && y >= 12 && y <= 22)) ||
                                !(inside(x + 1, y) || (x + 1 >= 6 && x + 1 <= 8 && y >= 12 && y <= 22)) ||
                                !(inside(x, y + 1) || (x >= 6 && x <= 8 && y + 1 >= 12 && y + 1 <= 22));
            put(img, x, y, border ? edge : white);
        }
    }
    return img;
}

RgbaImage window_icon_image() {
    // Frame 0 leaves out the number, dot and hash marks. The three characters fit at scale 2,
    // being 22 px wide, and start at (5, 11).
    ArtImage icon{"zq6", "gui", ArtFamily::gui, {32, 32}, 0};
    return draw_placeholder(icon);
}

namespace {

// A picture waiting to be placed. The image pointer is borrowed, so the catalogue's entry must
// outlive the packing. Left trim, pixel width and right trim add up to the full width, and
// likewise for the height.
struct Packed {
    const ArtImage* image;
    RgbaImage pixels;  // trimmed
    int trim_l, trim_t, trim_r, trim_b;
    PixelSize full;
};

Packed trimmed(const ArtImage& image, const RoadLines& roads, const ArtDrawer& draw) {
    RgbaImage full = draw ? draw(image, roads) : draw_placeholder(image, roads);
    // The bounds start inside out, so the first visible pixel sets all four, and x1 still at -1
    // means that none was found.
    int x0 = full.w, y0 = full.h, x1 = -1, y1 = -1;
    for (int y = 0; y < full.h; ++y) {
        for (int x = 0; x < full.w; ++x) {
            // Any alpha above zero counts as drawn. With columns 10 to 50 of 64 in use, the cut is
            // 41 wide, with 10 trimmed on the left and 13 on the right.
            if (full.at(x, y)[3] == 0) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) x0 = y0 = 0, x1 = y1 = 0;  // nothing drawn: keep one pixel
    RgbaImage cut(x1 - x0 + 1, y1 - y0 + 1);
    for (int y = 0; y < cut.h; ++y) {
        std::copy_n(full.at(x0, y0 + y), static_cast<std::size_t>(cut.w) * 4, cut.at(0, y));
    }
    return {&image, std::move(cut), x0, y0, full.w - 1 - x1, full.h - 1 - y1, {full.w, full.h}};
}

// Never less than 64; 65 gives 128 and 300 gives 512.
int pow2_at_least(int v) {
    int p = 64;
    while (p < v) p *= 2;
    return p;
}

}  // namespace

GeneratedGroup generate_group(const ArtCatalogue& catalogue, std::string_view group, const ArtDrawer& draw) {
    GeneratedGroup out;
    out.group = std::string(group);
    std::vector<Packed> items;
    for (const ArtImage* img : catalogue.group(group)) items.push_back(trimmed(*img, catalogue.roads(group), draw));
    // Tallest first, then by name: shelves fill well and the order is fixed.
    std::sort(items.begin(), items.end(), [](const Packed& a, const Packed& b) {
        if (a.pixels.h != b.pixels.h) return a.pixels.h > b.pixels.h;
        return a.image->name < b.image->name;
    });
    constexpr int pad = 1;
    struct Place {
        std::size_t item;
        int x, y;
    };
    std::vector<std::vector<Place>> atlases;
    std::vector<PixelSize> used;
    std::size_t next = 0;
    // The second condition makes one atlas even for a group without images, so the white block is
    // there in any case.
    while (next < items.size() || atlases.empty()) {
        std::vector<Place> places;
        // The white corner block comes first on the first shelf.
        int x = kCornerDotBlock + pad, y = 0, shelf = kCornerDotBlock, max_w = kCornerDotBlock;
        while (next < items.size()) {
            const RgbaImage& p = items[next].pixels;
            const int w = std::min(p.w, kMaxAtlasSide), h = std::min(p.h, kMaxAtlasSide);
            if (x + w > kMaxAtlasSide) {
                x = 0;
                y += shelf + pad;
                shelf = 0;
            }
            // The item is not counted as placed, so the outer loop opens the next atlas with it.
            if (y + h > kMaxAtlasSide) break;
            places.push_back({next, x, y});
            max_w = std::max(max_w, x + w);
            shelf = std::max(shelf, h);
            x += w + pad;
            ++next;
        }
        if (places.empty() && next < items.size()) ++next;  // cannot happen with sides capped; never loop
        atlases.push_back(std::move(places));
        used.push_back({max_w, y + shelf});
    }
    for (std::size_t a = 0; a < atlases.size(); ++a) {
        const PixelSize size{pow2_at_least(used[a].w), pow2_at_least(used[a].h)};
        RgbaImage atlas(size.w, size.h);
        for (int y = 0; y < kCornerDotBlock; ++y) {
            const auto row = atlas.pixels.begin() + static_cast<std::ptrdiff_t>(y) * size.w * 4;
            std::fill_n(row, kCornerDotBlock * 4, std::uint8_t{255});
        }
        const std::string file = out.group + "_" + std::to_string(a + 1) + ".png";
        out.description.atlases.push_back({file, size, 1});
        for (const Place& pl : atlases[a]) {
            const Packed& item = items[pl.item];
            // Limited to the room left in the atlas, so that a row's copy cannot run on into the
            // next row.
            const int w = std::min(item.pixels.w, size.w - pl.x), h = std::min(item.pixels.h, size.h - pl.y);
            for (int y = 0; y < h; ++y) {
                std::copy_n(item.pixels.at(0, y), static_cast<std::size_t>(w) * 4, atlas.at(pl.x, pl.y + y));
            }
            AtlasFrame f;
            f.name = item.image->name;
            // Counts from zero although the file names count from one. It indexes both
            // description.atlases and images, which are filled in the same order; the sort by name
            // below moves frames only, so it stays valid.
            f.atlas = a;
            f.rect = {static_cast<double>(pl.x), static_cast<double>(pl.y), static_cast<double>(w),
                      static_cast<double>(h)};
            // The size before trimming; together with the four trims it lets a reader put the cut
            // rectangle back in its original place.
            f.size = item.full;
            f.trim_l = item.trim_l, f.trim_t = item.trim_t, f.trim_r = item.trim_r, f.trim_b = item.trim_b;
            family_anchor(item.image->family, f.anchor_x, f.anchor_y);
            f.atlas_size = size;
            out.description.frames.push_back(std::move(f));
        }
        out.images.push_back(std::move(atlas));
    }
    // Frames listed by name, so the description reads the same whatever the packing order.
    std::sort(out.description.frames.begin(), out.description.frames.end(),
              [](const AtlasFrame& a, const AtlasFrame& b) { return a.name < b.name; });
    return out;
}

}  // namespace zq

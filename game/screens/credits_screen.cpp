#include "game/screens/credits_screen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "framework/engine/renderer.hpp"

namespace zq {

namespace {

constexpr double k_ref_h = 768;
constexpr PixelSize k_logo_size{256, 96};

// Text scale by style: headings stand out, the community line is small.
double style_scale(const std::string& style) {
    if (style == "logo_title") return 2;
    if (style == "h1") return 1.5;
    if (style == "h2") return 1.25;
    if (style == "body_all") return 0.75;
    return 1;
}

// The logo row: a crimson banner edged in gold with a crowned tower on it,
// drawn here, never a picture of the image's name.
RgbaImage credits_logo_image() {
    const int w = k_logo_size.w, h = k_logo_size.h;
    RgbaImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = img.at(x, y);
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            // The banner with swallow-tailed ends.
            const double notch = 0.06 * (1 - std::abs(v - 0.5) * 2);
            const bool banner = u > 0.04 + notch && u < 0.96 - notch && v > 0.1 && v < 0.9;
            const bool inner = u > 0.07 + notch && u < 0.93 - notch && v > 0.16 && v < 0.84;
            // The tower: a body, battlements, a door, a crown above.
            const double tx = std::abs(u - 0.5) * w, ty = v * h;
            const bool body = tx < 18 && ty > 34 && ty < 74;
            const bool merlons = tx < 24 && ty > 26 && ty <= 34 && static_cast<int>((u - 0.5) * w + 24) % 12 < 8;
            const bool door = tx < 6 && ty > 58 && ty < 74;
            const bool crown = ty > 14 && ty < 24 && tx < 14 && (ty > 19 || static_cast<int>(tx) % 7 < 3);
            int r = 0, g = 0, b = 0, a = 0;
            if (banner) r = 212, g = 170, b = 60, a = 255;
            if (inner) r = 140 + static_cast<int>(30 * (1 - v)), g = 24, b = 36;
            if (inner && (body || merlons || crown)) r = 232, g = 196, b = 90;
            if (inner && door) r = 60, g = 20, b = 24;
            p[0] = static_cast<std::uint8_t>(r);
            p[1] = static_cast<std::uint8_t>(g);
            p[2] = static_cast<std::uint8_t>(b);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    return img;
}

}  // namespace

PlaceholderCreditsScreen::PlaceholderCreditsScreen(std::vector<CreditsRow> rows, std::shared_ptr<const Font> font)
    : m_rows(std::move(rows)), m_font(font ? std::move(font) : std::make_shared<FixedFont>()) {}

double PlaceholderCreditsScreen::row_height(const CreditsRow& row) const {
    if (row.image) return k_logo_size.h;
    const double line = m_font->height() * m_font->line_height;
    if (row.blank()) return line * 0.5;
    // As many lines as the text takes wrapped at the screen's width, once
    // the screen is known; before, one a line of the text.
    const double sc = style_scale(row.style);
    const double width = m_h > 0 ? m_w / (m_h / k_ref_h) : 0;
    const std::size_t lines = width > 0 ? wrap_text(*m_font, row.text, width / sc).lines.size()
                                        : std::count(row.text.begin(), row.text.end(), '\n') + 1;
    return static_cast<double>(std::max<std::size_t>(lines, 1)) * line * sc;
}

double PlaceholderCreditsScreen::roll_height() const {
    double h = 0;
    for (const auto& r : m_rows) h += row_height(r);
    return h;
}

void PlaceholderCreditsScreen::start(int width, int height, OverCallback over) {
    m_w = width;
    m_h = height;
    m_over = std::move(over);
    m_offset = 0;
}

void PlaceholderCreditsScreen::end() {
    // The callback may start this screen again, so nothing follows it.
    OverCallback over = std::move(m_over);
    m_over = nullptr;
    if (over) over();
}

void PlaceholderCreditsScreen::update(double dt) {
    if (!m_over) return;
    m_offset += k_speed * dt;
    // Over once the last row has passed the top: the roll starts below the screen.
    if (m_offset >= roll_height() + k_ref_h) end();
}

void PlaceholderCreditsScreen::draw(Renderer& r) {
    if (m_renderer != &r) {
        destroy();
        m_renderer = &r;
    }
    r.clear(Color{12, 10, 24, 255});
    const double s = m_h / k_ref_h;
    const double width = m_w / s;
    r.push();
    r.scale(s, s);
    double y = k_ref_h - m_offset;
    for (const auto& row : m_rows) {
        const double h = row_height(row);
        if (y + h >= 0 && y <= k_ref_h && !row.blank()) {
            if (row.image) {
                if (!m_logo) m_logo = r.create_texture(credits_logo_image());
                SpriteXform xf;
                xf.x = (width - k_logo_size.w) / 2;
                xf.y = y;
                r.draw_image(m_logo, PixelRect{0, 0, double(k_logo_size.w), double(k_logo_size.h)}, xf);
            } else {
                const double sc = style_scale(row.style);
                r.print(*m_font, row.text, 0, y, width, TextAlign::center, sc);
            }
        }
        y += h;
    }
    r.pop();
}

void PlaceholderCreditsScreen::destroy() {
    if (m_renderer && m_logo) m_renderer->destroy_texture(m_logo);
    m_logo = 0;
    m_renderer = nullptr;
}

void PlaceholderCreditsScreen::keypressed(std::string_view, bool repeat) {
    if (!repeat) end();
}

void PlaceholderCreditsScreen::mousereleased(double, double, int, bool) { end(); }

CreditsItem::CreditsItem(std::shared_ptr<CreditsScreen> screen) : m_screen(std::move(screen)) {
    required_textures.assign(k_credits_texture_groups.begin(), k_credits_texture_groups.end());
    required_sounds = {"common"};
    ref_res = k_ref_h;
}

void CreditsItem::init(int width, int height, DoneCallback done) {
    m_rolling = true;
    m_screen->in_sequence = false;
    m_screen->start(width, height, [this, done = std::move(done)] {
        m_rolling = false;
        // Back to the screen that opened them (the start screen, the map);
        // after a chapter's end, on to the map.
        auto outcome = Table::make_record({{"next_item_name", "map"}});
        if (const Table* a = args.if_table()) {
            outcome->set("level_idx", a->get("level_idx"));
            if (const std::string* back = a->get("return_item_name").if_string()) outcome->set("next_item_name", *back);
        }
        if (done) done(Value(outcome));
    });
}

void CreditsItem::update(double dt) {
    if (m_rolling) m_screen->update(dt);
}

void CreditsItem::draw(Renderer& renderer) { m_screen->draw(renderer); }

void CreditsItem::destroy() { m_screen->destroy(); }

void CreditsItem::keypressed(std::string_view key, bool repeat) {
    if (m_rolling) m_screen->keypressed(key, repeat);
}

void CreditsItem::mousereleased(double x, double y, int button, bool touch) {
    if (m_rolling) m_screen->mousereleased(x, y, button, touch);
}

}  // namespace zq

/*
 * A comic text becomes a list of panels that play in order, and a callback runs once after the
 * last. The timer and the player's input both move on through advance(), and start() resets the
 * whole state for another run. Textures are made in draw(), the first place a renderer is at hand,
 * and m_stale tells it when they must be made again. The pictures are computed from a hash of the
 * panel's name, so no image file is read.
 */
#include "game/screens/comic_screen.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "framework/engine/renderer.hpp"

namespace zq {

namespace {

// Panels are drawn small and scaled up: their look carries no detail.
constexpr PixelSize k_panel_size{288, 128};

// A page of three frames, each a small landscape (sky, hills, a sun or a
// moon) whose colours and shapes follow the panel's name: pictures, never
// the name itself.
RgbaImage comic_panel_image(const std::string& name) {
    std::uint32_t seed = 2166136261u;
    // The product wraps at 32 bits, and the same name gives the same seed on each run. The cast
    // makes characters above 127 count alike whether char is signed or not.
    for (const char c : name) seed = (seed ^ static_cast<std::uint8_t>(c)) * 16777619u;
    RgbaImage img(k_panel_size.w, k_panel_size.h);
    const auto put = [&](int x, int y, int r, int g, int b) {
        std::uint8_t* p = img.at(x, y);
        // Clamping comes before the cast, which alone would turn 260 into 4.
        p[0] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
        p[2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        p[3] = 255;
    };
    // With these sizes a frame is (288 - 24) / 3 = 88 wide and 128 - 12 = 116 high; three frames
    // and four gaps fill the 288 exactly.
    const int frames = 3, gap = 6, fw = (k_panel_size.w - gap * (frames + 1)) / frames, fh = k_panel_size.h - 2 * gap;
    for (int y = 0; y < k_panel_size.h; ++y)
        for (int x = 0; x < k_panel_size.w; ++x) put(x, y, 236, 228, 206);  // the paper
    for (int f = 0; f < frames; ++f) {
        // The frame number changes the multiplier, so one name can give three different scenes.
        // The divisions and remainders below draw several features from this one value; about one
        // in four comes out as night.
        const std::uint32_t h = seed * (2654435761u + static_cast<std::uint32_t>(f) * 40503u);
        const bool night = (h >> 3) % 4 == 0;
        const int sky[3] = {night ? 30 : 110 + static_cast<int>(h % 60), night ? 36 : 160 + static_cast<int>(h / 60 % 50),
                            night ? 70 : 210};
        const int hill[3] = {50 + static_cast<int>(h / 7 % 60), 100 + static_cast<int>(h / 11 % 60), 40 + static_cast<int>(h / 13 % 30)};
        const double phase = (h % 628) / 100.0, sun_x = 0.2 + (h / 17 % 60) / 100.0;
        const int x0 = gap + f * (fw + gap), y0 = gap;
        for (int y = 0; y < fh; ++y) {
            for (int x = 0; x < fw; ++x) {
                const double u = static_cast<double>(x) / fw, v = static_cast<double>(y) / fh;
                const bool edge = x < 2 || y < 2 || x >= fw - 2 || y >= fh - 2;
                if (edge) {
                    put(x0 + x, y0 + y, 30, 26, 24);
                    continue;
                }
                const double far = 0.55 + 0.08 * std::sin(u * 7 + phase), near = 0.72 + 0.06 * std::sin(u * 11 + phase * 2);
                // The height ratio turns v into units of the width, which keeps the sun round:
                // 0.07 of 88 is a radius of about 6 pixels.
                const double sun = std::hypot(u - sun_x, (v - 0.25) * fh / fw);
                // The tests run from front to back, as v grows downwards. The near hills start
                // between 0.66 and 0.78 and the far ones between 0.47 and 0.63, so near has to be
                // tested first or far would cover it.
                if (v > near) put(x0 + x, y0 + y, hill[0] - 20, hill[1] - 25, hill[2] - 10);
                else if (v > far) put(x0 + x, y0 + y, hill[0] + 25, hill[1] + 20, hill[2] + 20);
                else if (sun < 0.07) put(x0 + x, y0 + y, 250, night ? 245 : 220, night ? 230 : 110);
                else put(x0 + x, y0 + y, sky[0] + static_cast<int>(v * 40), sky[1] + static_cast<int>(v * 30), sky[2]);
            }
        }
    }
    return img;
}

std::string trim(std::string s) {
    // The parameter is unsigned char because std::isspace is undefined for negative values other
    // than EOF.
    auto not_space = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
    // base() gives the position just after the last character that is not a space. An all-blank
    // string is already empty here.
    s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
    return s;
}

}  // namespace

std::vector<ComicPanel> parse_comic_text(const std::optional<std::string>& text, int level_idx) {
    std::vector<ComicPanel> out;
    if (text) {
        std::istringstream in(*text);
        std::string line;
        while (std::getline(in, line)) {
            line = trim(line);
            if (line.empty() || line.front() == '#') continue;
            ComicPanel p;
            auto comma = line.find(',');
            // Without a comma, find() gives npos and substr() takes the whole line.
            p.image = trim(line.substr(0, comma));
            if (comma != std::string::npos) {
                const std::string secs = trim(line.substr(comma + 1));
                char* end = nullptr;
                const double d = std::strtod(secs.c_str(), &end);
                // Text that is no number, or a time outside 0 to 600, leaves the default of 4
                // seconds. strtod stops at the first character it cannot use, so "2.5s" still
                // counts as 2.5.
                if (end != secs.c_str() && d > 0 && d < 600) p.seconds = d;
            }
            if (!p.image.empty()) out.push_back(p);
        }
    }
    // The result is never empty, which start() relies on when it reads the first panel. Level 3
    // without a text gives "comic_stage_3".
    if (out.empty()) out.push_back({"comic_stage_" + std::to_string(level_idx), 4});
    return out;
}

void PlaceholderComicScreen::start(int width, int height, OverCallback over) {
    m_w = width;
    m_h = height;
    m_over = std::move(over);
    m_panels = parse_comic_text(comic_data, level_idx);
    m_panel = 0;
    m_stale = true;
    m_left = m_panels.front().seconds;
    // Cleared first, so that a second start without a fade does not take over the earlier one.
    m_fade_total = m_fade_left = 0;
    if (const Table* f = fade_in.if_table()) {
        // The first entry of fade_in is the duration and the second the colour; a negative
        // duration counts as no fade.
        m_fade_total = m_fade_left = std::max(0.0, f->at(1).number_or(0));
        if (const Table* c = f->at(2).if_table())
            m_fade_color = Color{static_cast<float>(c->at(1).number_or(0)), static_cast<float>(c->at(2).number_or(0)),
                                 static_cast<float>(c->at(3).number_or(0)), static_cast<float>(c->at(4).number_or(255))};
    }
}

void PlaceholderComicScreen::advance() {
    if (m_panel >= m_panels.size()) return;
    // Stepping past the last panel leaves m_panel equal to the panel count, and update(), draw()
    // and further input then do nothing until start() runs again.
    if (++m_panel < m_panels.size()) {
        m_left = m_panels[m_panel].seconds;
        return;
    }
    // Last: the callback may start this screen again, so nothing follows it.
    OverCallback over = std::move(m_over);
    m_over = nullptr;
    if (over) over();
}

void PlaceholderComicScreen::update(double dt) {
    if (m_panel >= m_panels.size()) return;
    m_fade_left = std::max(0.0, m_fade_left - dt);
    m_left -= dt;
    // At most one panel passes per update, and the next begins with its full time, however large
    // dt was.
    if (m_left <= 0) advance();
}

void PlaceholderComicScreen::draw(Renderer& r) {
    if (m_panel >= m_panels.size()) return;
    if (m_renderer != &r) {
        // Textures belong to the renderer that made them, so they are freed there before the new
        // one is stored; destroy() also sets m_stale, which has them built again below.
        destroy();
        m_renderer = &r;
    }
    if (m_stale) {
        m_stale = false;
        for (TextureId t : m_textures) r.destroy_texture(t);
        m_textures.clear();
        for (const auto& p : m_panels) {
            // One texture per panel in the same order, so m_panel indexes both lists.
            m_textures.push_back(r.create_texture(comic_panel_image(p.image)));
        }
    }
    r.clear(Color{0, 0, 0, 255});
    // Fitted whole inside the screen, centred.
    const double s = std::min(m_w / double(k_panel_size.w), m_h / double(k_panel_size.h));
    SpriteXform xf;
    // On a 1024 by 768 screen the scale is 1024 / 288, about 3.56; the picture is then about 455
    // high, with about 156 of black above and below.
    xf.x = (m_w - k_panel_size.w * s) / 2;
    xf.y = (m_h - k_panel_size.h * s) / 2;
    xf.sx = xf.sy = s;
    r.set_color(Color{});
    r.draw_image(m_textures[m_panel], PixelRect{0, 0, double(k_panel_size.w), double(k_panel_size.h)}, xf);
    if (m_fade_left > 0 && m_fade_total > 0) {
        Color c = m_fade_color;
        // The cover thins out evenly: with 0.5 of 2 seconds left, an alpha of 255 becomes about
        // 64. The test above also keeps the division from having a zero total.
        c.a = static_cast<float>(c.a * (m_fade_left / m_fade_total));
        r.set_color(c);
        r.fill_rect(PixelRect{0, 0, double(m_w), double(m_h)});
        r.set_color(Color{});
    }
}

void PlaceholderComicScreen::destroy() {
    if (m_renderer)
        for (TextureId t : m_textures) m_renderer->destroy_texture(t);
    m_textures.clear();
    m_renderer = nullptr;
    m_stale = true;
}

void PlaceholderComicScreen::keypressed(std::string_view, bool repeat) {
    // Repeats from a held key are ignored, or holding it would run through the whole comic.
    if (!repeat) advance();
}

void PlaceholderComicScreen::mousereleased(double, double, int, bool) { advance(); }

void PlaceholderComicScreen::gamepadpressed(int, std::string_view button) {
    if (button == "a" || button == "start") advance();
}

}  // namespace zq

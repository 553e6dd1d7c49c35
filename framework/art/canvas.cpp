/*
 * Draws anti-aliased vector shapes, gradients and text on a cairo surface and hands the result out
 * as straight-alpha RGBA pixels. Shape methods only add to the context's current path; a later
 * clip, fill or stroke uses that path up, so the shape comes first and the paint second. Transform
 * and clip changes last until the restore() that matches an earlier save(). Layers nest in the
 * same way through push_layer() and pop_layer(). The colour helpers work on channels from 0 to 1.
 */
#include "framework/art/canvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/core/hex_digit.hpp"

namespace zq::art {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Accepts # followed by six or eight hex digits, alpha being 1 when left out. "#ff8000" gives 1,
// 128 / 255 = 0.502, 0 and 1. On any other text `ok` stays false and a default colour comes back.
Colour colour_from_hex(std::string_view text, bool& ok) {
    ok = false;
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return {};
    double ch[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        const int hi = hex_digit(text[1 + i * 2]), lo = hex_digit(text[2 + i * 2]);
        if (hi < 0 || lo < 0) return {};
        ch[i] = (hi * 16 + lo) / 255.0;
    }
    ok = true;
    return {ch[0], ch[1], ch[2], ch[3]};
}

// `t` is not clamped: 0 gives `a`, 1 gives `b`, and values outside that range go past them.
Colour mix(const Colour& a, const Colour& b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Up to 1 the factor darkens towards black; above 1 the excess is the share of the way to white,
// reached at 2. With f = 1.5 a channel of 0.4 becomes 0.4 + 0.6 * 0.5 = 0.7. Alpha is kept.
Colour shade(const Colour& c, double f) {
    if (f <= 1) return {c.r * f, c.g * f, c.b * f, c.a};
    const double t = std::min(1.0, f - 1);
    return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a};
}

Colour with_alpha(const Colour& c, double a) { return {c.r, c.g, c.b, clamp01(a)}; }

// Zero or negative sizes are raised to 1, so there is at least one pixel to draw on.
Canvas::Canvas(int w, int h)
    : m_w(std::max(1, w)), m_h(std::max(1, h)),
      m_surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_w, m_h)), m_cr(cairo_create(m_surface)) {
    cairo_set_antialias(m_cr, CAIRO_ANTIALIAS_GOOD);
}

Canvas::~Canvas() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

void Canvas::save() { cairo_save(m_cr); }
void Canvas::restore() { cairo_restore(m_cr); }
void Canvas::translate(double x, double y) { cairo_translate(m_cr, x, y); }
void Canvas::rotate(double radians) { cairo_rotate(m_cr, radians); }
// A zero factor would make the matrix impossible to invert and put the cairo context into an error
// state that stops later drawing, so a tiny factor stands in.
void Canvas::scale(double sx, double sy) { cairo_scale(m_cr, sx == 0 ? 1e-6 : sx, sy == 0 ? 1e-6 : sy); }

// Adds a unit circle under a scaled matrix. The path outlives the restore, which brings the old
// matrix back so that a later stroke has an even width. A radius of zero or less adds nothing.
void Canvas::ellipse(double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) return;
    cairo_save(m_cr);
    cairo_translate(m_cr, cx, cy);
    cairo_scale(m_cr, rx, ry);
    // Without this, cairo would draw a line from the current point to the start of the arc.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(m_cr);
    cairo_restore(m_cr);
}

void Canvas::rect(double x, double y, double w, double h) { cairo_rectangle(m_cr, x, y, w, h); }

void Canvas::rounded_rect(double x, double y, double w, double h, double r) {
    // Half the shorter side is the largest radius that fits: 15 on a 40 by 20 box becomes 10. The
    // straight sides come from cairo joining each arc to the one before.
    r = std::clamp(r, 0.0, std::min(w, h) / 2);
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(m_cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(m_cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(m_cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
}

void Canvas::polygon(const Points& points) {
    if (points.empty()) return;
    cairo_move_to(m_cr, points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(m_cr, points[i].first, points[i].second);
    cairo_close_path(m_cr);
}

void Canvas::move_to(double x, double y) { cairo_move_to(m_cr, x, y); }
void Canvas::line_to(double x, double y) { cairo_line_to(m_cr, x, y); }
void Canvas::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    cairo_curve_to(m_cr, x1, y1, x2, y2, x3, y3);
}
void Canvas::arc(double cx, double cy, double r, double a0, double a1) { cairo_arc(m_cr, cx, cy, r, a0, a1); }
void Canvas::close() { cairo_close_path(m_cr); }

// Narrows the clip already in force and clears the path; only restore() widens it again.
void Canvas::clip() { cairo_clip(m_cr); }

void Canvas::fill(const Colour& c) {
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    cairo_fill(m_cr);
}

void Canvas::stroke(const Colour& c, double width, bool round) {
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    cairo_set_line_width(m_cr, width);
    cairo_set_line_cap(m_cr, round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr, round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(m_cr);
}

// The fill keeps the path so that stroke() can use it. The edge is centred on the outline, so half
// its width covers the fill.
void Canvas::fill_edged(const Colour& fill, const Colour& edge, double width) {
    cairo_set_source_rgba(m_cr, fill.r, fill.g, fill.b, fill.a);
    cairo_fill_preserve(m_cr);
    stroke(edge, width);
}

void Canvas::fill_linear(double x0, double y0, double x1, double y1, const Colour& a, const Colour& b) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, a.r, a.g, a.b, a.a);
    cairo_pattern_add_color_stop_rgba(p, 1, b.r, b.g, b.b, b.a);
    cairo_set_source(m_cr, p);
    cairo_fill(m_cr);
    // Drops only this function's reference; the context holds its own while the pattern is its
    // source.
    cairo_pattern_destroy(p);
}

void Canvas::fill_radial(double cx, double cy, double r0, double r1, const Colour& inner, const Colour& outer) {
    // The outer radius is kept at least 0.001 above the inner, so equal radii such as 5 and 5
    // still leave a gradient between two distinct circles.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, std::max(0.0, r0), cx, cy, std::max(r0 + 1e-3, r1));
    cairo_pattern_add_color_stop_rgba(p, 0, inner.r, inner.g, inner.b, inner.a);
    cairo_pattern_add_color_stop_rgba(p, 1, outer.r, outer.g, outer.b, outer.a);
    cairo_set_source(m_cr, p);
    cairo_fill(m_cr);
    cairo_pattern_destroy(p);
}

void Canvas::polyline(const Points& points, const Colour& c, double width) {
    if (points.empty()) return;
    cairo_move_to(m_cr, points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i) cairo_line_to(m_cr, points[i].first, points[i].second);
    // A lone point gets a very short segment, so there is a line to stroke.
    if (points.size() == 1) cairo_line_to(m_cr, points[0].first + 0.01, points[0].second);
    stroke(c, width);
}

// `y` is the baseline, not the top of the letters.
void Canvas::text(double x, double y, double size, std::string_view text, const Colour& c) {
    const std::string s(text);
    cairo_select_font_face(m_cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, size);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    cairo_move_to(m_cr, x, y);
    cairo_show_text(m_cr, s.c_str());
    // Showing text leaves a current point at its end; without clearing it, the next line or arc
    // would start from there.
    cairo_new_path(m_cr);
}

double Canvas::text_width(double size, std::string_view text) {
    const std::string s(text);
    cairo_select_font_face(m_cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(m_cr, s.c_str(), &e);
    // The advance, not the inked width: it counts trailing spaces and tells where following text
    // would begin.
    return e.x_advance;
}

void Canvas::tint(const Colour& c) {
    cairo_save(m_cr);
    // ATOP colours only what is already drawn and keeps its alpha, so transparent areas stay
    // clear; the alpha of `c` sets how strong the tint is.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_ATOP);
    cairo_set_source_rgba(m_cr, c.r, c.g, c.b, c.a);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

void Canvas::push_layer() { cairo_push_group(m_cr); }

// Needs a matching push_layer(). The layer is painted as one picture, so shapes overlapping inside
// it fade together rather than showing through each other.
void Canvas::pop_layer(double alpha) {
    cairo_pop_group_to_source(m_cr);
    cairo_paint_with_alpha(m_cr, clamp01(alpha));
}

RgbaImage Canvas::image() const {
    // Finishes pending drawing before the pixels are read directly.
    cairo_surface_flush(m_surface);
    RgbaImage out(m_w, m_h);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    for (int y = 0; y < m_h; ++y) {
        // The stride is in bytes and may exceed four times the width, so the row offset is applied
        // before the cast to 32-bit pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < m_w; ++x) {
            const std::uint32_t p = row[x];
            // Cairo stores ARGB32 as a native 32-bit number with alpha on top, so shifts work in
            // either byte order.
            const std::uint32_t a = p >> 24;
            std::uint8_t* o = out.at(x, y);
            // Avoids dividing by zero below and leaves the pixel as the new image made it.
            if (a == 0) continue;
            // Premultiplied to straight alpha, rounded.
            const auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(std::min(255u, (c * 255 + a / 2) / a)); };
            // With alpha 128, a stored 64 becomes (64 * 255 + 64) / 128 = 128.
            o[0] = un((p >> 16) & 0xff);
            o[1] = un((p >> 8) & 0xff);
            o[2] = un(p & 0xff);
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    return out;
}

}  // namespace zq::art

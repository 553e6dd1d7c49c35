#pragma once
// Vector drawing onto an RGBA image: paths, fills, gradients, strokes and
// layers of their own opacity, over cairo. One canvas draws one image; the
// same calls always give the same bytes.

#include <string_view>
#include <utility>
#include <vector>

#include "framework/engine/gfx_types.hpp"

using cairo_t = struct _cairo;
using cairo_surface_t = struct _cairo_surface;

namespace zq::art {

/// A colour, channels 0..1.
struct Colour {
    double r = 0, g = 0, b = 0, a = 1;
};

/// "#rrggbb" or "#rrggbbaa"; nullopt-like: `ok` false on anything else.
Colour colour_from_hex(std::string_view text, bool& ok);
/// Linear mix of two colours (t = 0: a).
Colour mix(const Colour& a, const Colour& b, double t);
/// Brighter (f > 1) or darker (f < 1), alpha kept.
Colour shade(const Colour& c, double f);
/// The same colour at another opacity.
Colour with_alpha(const Colour& c, double a);

using Points = std::vector<std::pair<double, double>>;

class Canvas {
public:
    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int width() const { return m_w; }
    int height() const { return m_h; }

    void save();
    void restore();
    void translate(double x, double y);
    void rotate(double radians);
    void scale(double sx, double sy);

    // Paths (y down, pixels, under the current transform).
    void ellipse(double cx, double cy, double rx, double ry);
    void rect(double x, double y, double w, double h);
    void rounded_rect(double x, double y, double w, double h, double r);
    void polygon(const Points& points);
    void move_to(double x, double y);
    void line_to(double x, double y);
    void curve_to(double x1, double y1, double x2, double y2, double x3, double y3);
    void arc(double cx, double cy, double r, double a0, double a1);
    void close();
    /// Paints only inside the current path from here until `restore`; consumes the path.
    void clip();

    // Paints the current path, which each of these consumes.
    void fill(const Colour& c);
    void stroke(const Colour& c, double width, bool round = true);
    /// Fill, then an outline of `edge` over the same path.
    void fill_edged(const Colour& fill, const Colour& edge, double width);
    void fill_linear(double x0, double y0, double x1, double y1, const Colour& a, const Colour& b);
    void fill_radial(double cx, double cy, double r0, double r1, const Colour& inner, const Colour& outer);
    /// Strokes a polyline with round joins.
    void polyline(const Points& points, const Colour& c, double width);

    /// Writes `text` in a plain sans face, `size` pixels, its baseline
    /// starting at (x, y); for contact sheets only, never in game art.
    void text(double x, double y, double size, std::string_view text, const Colour& c);
    /// The width `text` takes at `size`.
    double text_width(double size, std::string_view text);

    /// Paints `c` over what is drawn already, nowhere else.
    void tint(const Colour& c);

    /// Everything drawn until `pop_layer` lands at `alpha` opacity.
    void push_layer();
    void pop_layer(double alpha);

    /// The picture as straight-alpha RGBA.
    RgbaImage image() const;

private:
    int m_w, m_h;
    cairo_surface_t* m_surface;
    cairo_t* m_cr;
};

}  // namespace zq::art

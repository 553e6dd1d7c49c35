#pragma once
// Small value types shared by the renderer, the sprite batches, the atlases
// and the backends. Cheap to include: no backend header, no containers
// beyond vector.

#include <cmath>
#include <cstdint>
#include <vector>

namespace zq {

/// A texture of a renderer; 0 is no texture.
using TextureId = std::uint32_t;

/// Colour with components 0..255 (alpha included).
struct Color {
    float r = 255, g = 255, b = 255, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

/// Axis-aligned rectangle on a texture or the screen, pixels or units.
struct PixelRect {
    double x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// Width and height in pixels.
struct PixelSize {
    int w = 0, h = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

/// 2D affine map: x' = a x + c y + tx, y' = b x + d y + ty.
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    /// This map after `inner`: (this * inner)(p) = this(inner(p)).
    Affine operator*(const Affine& inner) const {
        return {a * inner.a + c * inner.b, b * inner.a + d * inner.b, a * inner.c + c * inner.d,
                b * inner.c + d * inner.d, a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }
    /// The image of a point: x.
    double apply_x(double x, double y) const { return a * x + c * y + tx; }
    /// The image of a point: y.
    double apply_y(double x, double y) const { return b * x + d * y + ty; }

    /// A move by (x, y).
    static Affine translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    /// A scale along the axes.
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    /// Rotation by `r` radians; with y pointing down it turns clockwise on screen.
    static Affine rotate(double r) { return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0}; }
    /// Shear: x' = x + kx y, y' = ky x + y.
    static Affine shear(double kx, double ky) { return {1, ky, kx, 1, 0, 0}; }
};

/// Where and how one sprite is drawn: the usual sprite parameters of a 2D
/// engine. The sprite's origin (ox, oy, pixels of the quad) lands on (x, y).
struct SpriteXform {
    double x = 0, y = 0;    ///< position
    double r = 0;           ///< rotation, radians
    double sx = 1, sy = 1;  ///< scale; negative flips
    double ox = 0, oy = 0;  ///< origin within the quad, pixels
    double kx = 0, ky = 0;  ///< shear
};

/// translate(x, y) * rotate(r) * scale(sx, sy) * shear(kx, ky) * translate(-ox, -oy).
Affine sprite_affine(const SpriteXform& xf);

/// One corner of a drawn triangle: position, colour, texture coordinate
/// (0..1). The layout matches what the geometry call of the SDL backend takes.
struct Vertex {
    float x = 0, y = 0;
    std::uint8_t r = 255, g = 255, b = 255, a = 255;
    float u = 0, v = 0;
};

/// How drawn pixels combine with the target.
enum class BlendMode : std::uint8_t { alpha, additive, multiply, none };

/// RGBA pixels, 8 bits per channel, rows top to bottom, no padding.
struct RgbaImage {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;  ///< w * h * 4 bytes

    RgbaImage() = default;
    /// A transparent image of the size.
    RgbaImage(int width, int height) : w(width), h(height), pixels(static_cast<std::size_t>(width * height) * 4, 0) {}
    /// The four bytes of a pixel.
    std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * w + x) * 4]; }
    /// The four bytes of a pixel.
    const std::uint8_t* at(int x, int y) const { return &pixels[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

}  // namespace zq

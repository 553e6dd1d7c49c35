#pragma once
// 2D vectors of world positions, offsets and velocities. Angles are radians,
// counter-clockwise from the x axis (y points up in the world).

namespace zq {

/// A point or offset in world units.
struct Vec2 {
    double x = 0;
    double y = 0;

    friend bool operator==(const Vec2&, const Vec2&) = default;

    Vec2& operator+=(const Vec2& o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    Vec2& operator-=(const Vec2& o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    Vec2& operator*=(double s) {
        x *= s;
        y *= s;
        return *this;
    }
};

inline Vec2 operator+(Vec2 a, const Vec2& b) { return a += b; }
inline Vec2 operator-(Vec2 a, const Vec2& b) { return a -= b; }
inline Vec2 operator-(const Vec2& a) { return {-a.x, -a.y}; }
inline Vec2 operator*(Vec2 a, double s) { return a *= s; }
inline Vec2 operator*(double s, Vec2 a) { return a *= s; }

/// Dot product.
inline double dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
/// Squared length: compare it with a squared radius to avoid the root.
inline double length_sq(const Vec2& v) { return dot(v, v); }
/// Euclidean length.
double length(const Vec2& v);
/// Distance between two points.
double distance(const Vec2& a, const Vec2& b);
/// Squared distance between two points.
inline double distance_sq(const Vec2& a, const Vec2& b) { return length_sq(b - a); }
/// Angle of the vector, atan2(y, x), in (-pi, pi]; 0 for the zero vector.
double angle(const Vec2& v);
/// The vector turned counter-clockwise by `radians`.
Vec2 rotate(const Vec2& v, double radians);
/// The vector of length `len` pointing at `radians`.
Vec2 polar(double len, double radians);
/// Unit vector of the same direction; the zero vector stays zero.
Vec2 normalize(const Vec2& v);
/// The vector shortened to at most `max_length`, direction kept; zero for a
/// limit of 0 or less.
Vec2 limit(const Vec2& v, double max_length);

}  // namespace zq

#pragma once
// The wobbling front of the reveal effects ("p_corrupt_reveal", radial from
// a point of its mask, and "p_dissolve_reveal", a straight sweep): the
// renderer shows a point once the effect's threshold reaches the point's
// arrival value, and the scripts that drive a reveal use the same value to
// act when the front passes a point.

namespace zq {

/// A smooth wobble of the front at (px, py), between 0 and 1.
double front_noise(double px, double py);

/// What shapes a front over a mask, in the mask's own coordinates (u, v
/// from 0 to 1 across its trimmed image, v downwards).
struct RevealFront {
    bool straight = false;              ///< a straight sweep along `dir` instead of a radial one
    double origin_u = 0, origin_v = 0;  ///< where a radial front starts
    double dist_u = 1, dist_v = 0;      ///< per-axis scale of the radial distance
    double dir_u = 0, dir_v = 1;        ///< direction of a straight front, unit length
    double noise_amp = 0;
    double noise_scale = 6;
};

/// How far the front has to travel to (u, v), 0 at its start and 1 at the far side.
double reveal_progress(const RevealFront& front, double u, double v);
/// The threshold at which the front reaches mask point (u, v).
double reveal_arrival(const RevealFront& front, double u, double v);
/// The threshold by which the front has passed (u, v) whatever its wobble.
double reveal_latest_arrival(const RevealFront& front, double u, double v);

}  // namespace zq

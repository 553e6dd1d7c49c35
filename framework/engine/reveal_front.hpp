#pragma once
// The wobbling radial front of the reveal effect ("p_corrupt_reveal"): the
// renderer shows a mask point once the effect's threshold reaches the
// point's arrival value, and the scripts that drive a reveal use the same
// value to act when the front passes a point.

namespace zq {

/// A smooth wobble of the front at (px, py), between 0 and 1.
double front_noise(double px, double py);

/// What shapes a front over a mask, in the mask's own coordinates (u, v
/// from 0 to 1 across its trimmed image, v downwards).
struct RevealFront {
    double origin_u = 0, origin_v = 0;  ///< where the front starts
    double dist_u = 1, dist_v = 0;      ///< per-axis scale of the radial distance
    double noise_amp = 0;
    double noise_scale = 6;
};

/// The threshold at which the front reaches mask point (u, v).
double reveal_arrival(const RevealFront& front, double u, double v);

}  // namespace zq

#pragma once
// The lit-ellipse effect: a cover (a night, a fog) drawn everywhere but in
// an ellipse of light, with a soft rim. The backends have no shaders, so
// the cover's quads are cut into a grid whose corners carry the cover's
// depth there; the vertex colours blend it across each cell.

#include <vector>

#include "framework/core/value.hpp"
#include "framework/engine/gfx_types.hpp"

namespace zq {

/// The cover's depth at (x, y), 0 (lit) .. 1 (full cover), for the uniforms
/// `center` {x, y} and `radius` {rx, ry} in the vertices' own units and
/// `edge`, the rim's half width as a fraction of the radius (default 0.15):
/// 0 inside 1 - edge, 1 outside 1 + edge, smooth between. Without a radius
/// the cover is whole.
double lit_ellipse_cover(const Table* uniforms, double x, double y);

/// The quads (groups of four corners) as cells of the cover: cells wholly
/// lit are left out, runs of wholly covered cells along a row drawn as one.
std::vector<Vertex> lit_ellipse_cells(const std::vector<Vertex>& quads, const Table* uniforms);

}  // namespace zq

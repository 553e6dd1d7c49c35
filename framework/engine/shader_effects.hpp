#pragma once
// Named shader effects. The backends have no programmable shaders, so each
// effect the data names is emulated by extra passes of the same geometry
// with colour modulation and an offset. Uniforms are sent by name, as a
// shader would receive them; colours are 0..1 as the data writes them.

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/engine/reveal_front.hpp"

namespace zq {

/// What an effect does to what is drawn under it.
enum class EffectKind : std::uint8_t {
    plain,        ///< drawn as is ("p_bands" and unknown names the data may add)
    tint,         ///< colour multiplied by `tint_color`
    drop_shadow,  ///< a copy in `shadow_color` at `shadow_offset` first
    outline,      ///< eight copies in `outline_color` at `thickness` around it first
    glow,         ///< like outline, in `glow_color`, half opacity
    reveal,       ///< shown only where a wobbling radial front (`threshold`) has passed
    lit_ellipse,  ///< shown but in an ellipse of light (lit_ellipse.hpp)
};

/// A named effect of the shader database.
struct ShaderEffect {
    std::string_view name;
    EffectKind kind = EffectKind::plain;
};

/// The effect called `name`; none for a name no effect has.
const ShaderEffect* find_shader_effect(std::string_view name);
/// Every effect, in a fixed order.
const std::vector<ShaderEffect>& shader_effects();

/// One extra or final drawing of the geometry.
struct EffectPass {
    double dx = 0, dy = 0;  ///< offset, pixels of the target
    Color modulate;         ///< multiplies the vertex colours (0..255)
};

/// The passes that draw geometry under `effect` with `uniforms` (name ->
/// value; missing uniforms take the effect's defaults). The last pass is the
/// geometry itself.
std::vector<EffectPass> effect_passes(const ShaderEffect* effect, const Table* uniforms);

/// The front a reveal record describes: radial from `origin` {u, v} with
/// `dist_scale` {x, y} when it has both, else straight along `dir` (default
/// {0, 1}, top to bottom); `noise_amp`, `noise_scale`.
RevealFront reveal_front_of(const Table* uniforms);

/// Where a reveal's front reaches each cell of the quads it was cut from,
/// kept between frames (only the threshold moves during a sweep), by the
/// quad's corners and the front's shape.
class RevealCellCache {
public:
    /// The arrivals of the `nx` x `ny` cells under `key`, row by row; made by
    /// `arrival(i, j)` when not kept yet.
    const std::vector<float>& arrivals(const std::vector<double>& key, int nx, int ny,
                                       const std::function<float(int, int)>& arrival);
    void clear();

private:
    std::map<std::vector<double>, std::vector<float>> m_entries;
    std::size_t m_cells = 0;
};

/// The reveal effects' quads cut into cells, each shown as the front
/// reaches it (with `invert` = 1, each shown until the front reaches it):
/// the uniforms `threshold`, the front's keys, `edge_width` and
/// `edge_softness` of a reveal record. With `mask_rect` (else `bg_rect`),
/// {x, y, w, h} in the vertices' own units, a cell's place on the front is
/// its place in that rectangle, so every sprite sharing the record follows
/// one front; without either, each quad is its own mask. `quads` groups of
/// four corners in; the cells' corners out, a run of wholly shown cells of
/// a row as one quad. With `cache`, what the front's place needs is kept
/// for the next frame.
std::vector<Vertex> reveal_cells(const std::vector<Vertex>& quads, const Table* uniforms,
                                 RevealCellCache* cache = nullptr);

/// The point `t` of the way from `a` to `b`, place and texture place; `a`'s colour.
Vertex mix_vertex(const Vertex& a, const Vertex& b, float t);

/// A colour uniform ({r, g, b, a}, 0..1, alpha optional) as 0..255; `fallback` when not one.
Color uniform_color(const Value& v, Color fallback);

}  // namespace zq

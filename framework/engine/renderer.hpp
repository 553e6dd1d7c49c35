#pragma once
// The one narrow drawing interface of the engine. A backend supplies
// textures, pixel read-back and the submission of triangles with a bound
// texture; this base holds the state every backend shares (colour, blend
// mode, scissor, target, shader effect and uniforms, the transform stack),
// passes only real changes on to the backend, emulates the shader effects by
// passes and counts what it did.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/engine/shader_effects.hpp"
#include "framework/engine/text_layout.hpp"

namespace zq {

class SpriteBatch;

/// A texture's own pixels, written in place until Renderer::end_texture_write.
struct TextureWrite {
    TextureId texture = 0;
    std::uint8_t* pixels = nullptr;
    int pitch = 0;  ///< bytes from one row to the next
};

/// What a renderer did since the counts were last reset.
struct DrawStats {
    std::size_t draws = 0;          ///< geometry submissions (a batch under a shadow effect is several)
    std::size_t batches = 0;        ///< sprite batches drawn
    std::size_t sprites = 0;        ///< sprites in them
    std::size_t binds = 0;          ///< texture changes between submissions
    std::size_t state_changes = 0;  ///< colour, blend, scissor, target and shader changes that took effect
    std::size_t uniforms = 0;       ///< uniform values sent
    std::size_t polygons = 0;
    std::size_t texts = 0;  ///< text lines drawn
    std::size_t skipped = 0;  ///< submissions left out as they could not change a pixel
};

/// The renderer: one per window or off-screen surface.
class Renderer {
public:
    /// Starts with white colour, alpha blending, no clip, the screen as target.
    Renderer();
    /// Frees nothing of the backend's; backends free their textures.
    virtual ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // --- textures (the backend's) ---
    /// A texture from a PNG file; 0 when it cannot be read.
    virtual TextureId load_texture(const std::string& path) = 0;
    /// A texture of the PNG file `path`, of `size`, whose pixels are read
    /// when it is first drawn, so art that is never shown costs no memory;
    /// 0 when there is no such file. Backends that cannot wait read it now.
    virtual TextureId load_texture_when_drawn(const std::string& path, PixelSize size) {
        (void)size;
        return load_texture(path);
    }
    /// Reads at once, side by side, the pixels of those of `textures` that
    /// load_texture_when_drawn made and nothing has drawn yet.
    virtual void read_now(std::span<const TextureId> textures) { (void)textures; }
    /// A texture holding `image`.
    virtual TextureId create_texture(const RgbaImage& image) = 0;
    /// An off-screen canvas to draw into (see set_target), cleared to transparent.
    virtual TextureId create_canvas(PixelSize size) = 0;
    /// A transparent texture whose pixels any thread may write in place
    /// until end_texture_write; none where the backend cannot hand them out.
    virtual std::optional<TextureWrite> begin_texture_write(PixelSize size) {
        (void)size;
        return std::nullopt;
    }
    /// Ends the writing of a texture begin_texture_write made; it then draws what was written.
    virtual void end_texture_write(TextureId texture) { (void)texture; }
    /// Frees a texture; an unknown one does nothing.
    virtual void destroy_texture(TextureId texture) = 0;
    /// Size of a texture; 0 x 0 for an unknown one.
    virtual PixelSize texture_size(TextureId texture) const = 0;
    /// Size of what is drawn into now (the window, the surface or the canvas).
    virtual PixelSize output_size() const = 0;
    /// The pixels of the current target; none when the backend cannot read them.
    virtual std::optional<RgbaImage> read_pixels() = 0;
    /// Shows what was drawn (a window backend presents; the others do nothing).
    virtual void present() {}

    // --- state ---
    /// Colour that multiplies everything drawn (white: none).
    void set_color(Color c);
    /// The current colour.
    Color color() const { return m_color; }
    /// Blend mode of what is drawn next.
    void set_blend(BlendMode mode);
    /// The current blend mode.
    BlendMode blend() const { return m_blend; }
    /// Clip rectangle in pixels of the target; none: no clipping.
    void set_scissor(std::optional<PixelRect> rect);
    /// The current clip.
    const std::optional<PixelRect>& scissor() const { return m_scissor; }
    /// Draw into the canvas `canvas`; 0: back to the screen. The scissor is reset.
    void set_target(TextureId canvas);
    /// The canvas drawn into; 0: the screen.
    TextureId target() const { return m_target; }
    /// Fills the whole target with `c` (ignores scissor and transform).
    void clear(Color c);
    /// The effect every draw goes through from now on; none: plain. Changing
    /// the effect drops the uniforms sent before.
    void set_shader(const ShaderEffect* effect);
    /// The current effect.
    const ShaderEffect* shader() const { return m_shader; }
    /// Sends a uniform to the current effect by name.
    void send(std::string_view name, const Value& value);

    // --- transforms: the current map turns drawing units into target pixels ---
    /// Saves the current map.
    void push();
    /// Restores the map of the matching push; a pop without a push resets it.
    void pop();
    /// Back to the identity map.
    void origin() { m_transform = Affine{}; }
    /// Moves what is drawn next.
    void translate(double x, double y) { m_transform = m_transform * Affine::translate(x, y); }
    /// Scales what is drawn next.
    void scale(double sx, double sy) { m_transform = m_transform * Affine::scale(sx, sy); }
    /// Turns what is drawn next, radians.
    void rotate(double r) { m_transform = m_transform * Affine::rotate(r); }
    /// Shears what is drawn next.
    void shear(double kx, double ky) { m_transform = m_transform * Affine::shear(kx, ky); }
    /// Appends a map.
    void apply_transform(const Affine& m) { m_transform = m_transform * m; }
    /// The current map.
    const Affine& transform() const { return m_transform; }

    // --- drawing ---
    /// Draws every sprite of `batch` in one submission (per effect pass).
    void draw(const SpriteBatch& batch);
    /// Draws one region of a texture (a one-sprite batch).
    void draw_image(TextureId texture, const PixelRect& quad, const SpriteXform& xf);
    /// Fills a convex polygon given by its corners (drawing units).
    void fill_polygon(const std::vector<double>& xy);
    /// Draws the outline of a polygon as bands `width` units wide centred
    /// on its edges; `closed` joins the last corner to the first.
    void stroke_polygon(const std::vector<double>& xy, double width, bool closed = true);
    /// Outlines an ellipse.
    void stroke_ellipse(double x, double y, double rx, double ry, double width, int segments = 32);
    /// Fills a rectangle.
    void fill_rect(const PixelRect& r);
    /// Fills an ellipse of radii rx, ry around (x, y) with `segments` sides.
    void fill_ellipse(double x, double y, double rx, double ry, int segments = 32);
    /// Prints `text` from (x, y) (top-left of the first line), wrapped at
    /// `wrap_width` (0: no wrap) and aligned within it, scaled by `scale`.
    void print(const Font& font, std::string_view text, double x, double y, double wrap_width = 0,
               TextAlign align = TextAlign::left, double scale = 1);

    /// Whether submissions that cannot change a pixel (transparent under a
    /// blend that keeps the target, or wholly outside it) are left out; on
    /// by default.
    void set_skip_invisible(bool on) { m_skip_invisible = on; }

    /// Counts since the last reset.
    const DrawStats& stats() const { return m_stats; }
    /// Starts the counts again.
    void reset_stats() { m_stats = {}; }

protected:
    /// Submits triangles in target pixels with `texture` bound (0: untextured).
    virtual void submit(TextureId texture, const Vertex* vertices, std::size_t vertex_count, const int* indices,
                        std::size_t index_count) = 0;
    virtual void apply_blend(BlendMode mode) = 0;
    virtual void apply_scissor(const std::optional<PixelRect>& rect) = 0;
    virtual void apply_target(TextureId canvas) = 0;
    virtual void apply_clear(Color c) = 0;
    /// Called by a backend that destroys a texture, so no cached text line names it.
    void forget_texture(TextureId texture);

private:
    void draw_vertices(TextureId texture, const std::vector<Vertex>& local, std::size_t quads);
    TextureId text_line_texture(const Font& font, std::string_view line);
    bool shows_nothing(const Vertex* v, std::size_t n) const;

    Color m_color;
    BlendMode m_blend = BlendMode::alpha;
    std::optional<PixelRect> m_scissor;
    TextureId m_target = 0;
    const ShaderEffect* m_shader = nullptr;
    TablePtr m_uniforms;
    Affine m_transform;
    std::vector<Affine> m_stack;
    TextureId m_last_bound = 0;
    bool m_any_bound = false;
    bool m_skip_invisible = true;
    std::vector<Vertex> m_scratch;
    RevealCellCache m_reveal_cache;
    std::unordered_map<std::string, TextureId> m_text_cache;
    DrawStats m_stats;
};

}  // namespace zq

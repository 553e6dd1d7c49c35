#pragma once
// Draws the store's sorted render frames through a pool of sprite batches.
// Consecutive sprites that share an atlas texture, a shader and the same
// shader-argument table go into one batch of at most 50; a batch is drawn
// when it is full or one of the three changes. Skeletal frames are drawn
// part by part and their attach points written back on the frame; frames
// whose image has no atlas (health bars) draw a corner-dot region of the
// atlas already bound, so they never break a batch.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/engine/gfx_types.hpp"
#include "framework/engine/media.hpp"
#include "framework/engine/render_frame.hpp"

namespace zq {

class AtlasDb;
class EffectShaderDb;
class Renderer;
class SpriteBatch;
struct ShaderEffect;

/// Where the batcher finds the texture of an image record's `atlas`.
class AtlasTextures {
public:
    virtual ~AtlasTextures() = default;
    /// The texture of the atlas image called `atlas`; 0 when none is loaded.
    virtual TextureId texture(std::string_view atlas) const = 0;
};

/// The atlas database's loaded atlas images.
class AtlasDbTextures final : public AtlasTextures {
public:
    /// `atlases` must outlive it.
    explicit AtlasDbTextures(const AtlasDb& atlases) : m_atlases(atlases) {}
    TextureId texture(std::string_view atlas) const override;

private:
    const AtlasDb& m_atlases;
};

/// What the batcher reads besides the frames; each may be absent.
struct RenderBatchSources {
    const AtlasTextures* textures = nullptr;  ///< none: every batch untextured
    const ImageDb* images = nullptr;          ///< image records of skeletal parts; none: parts are passed over
    const EffectShaderDb* shaders = nullptr;  ///< effects behind frame shaders; none: shaders draw plain
    LogHub* logs = nullptr;                   ///< for the pool-size error; none: not logged
};

/// The corner-dot regions health bars draw, by atlas size class (longer
/// side up to 1024, 2048, 4096, larger). Each is one pixel square, so a
/// bar's scale is its size, and lies inside the white block every packed
/// atlas keeps at its top-left corner (kCornerDotBlock); the larger the
/// atlas, the nearer the block's centre, since large atlases are drawn at
/// small scales where filtering reaches further.
inline constexpr std::array<PixelRect, 4> k_health_bar_corner_dot_quads{
    PixelRect{1, 1, 1, 1}, PixelRect{1.25, 1.25, 1, 1}, PixelRect{1.375, 1.375, 1, 1}, PixelRect{1.5, 1.5, 1, 1}};

/// The quad and placement of one plain frame's sprite.
struct FrameSprite {
    PixelRect quad;
    SpriteXform xform;
};

/// The sprite of a frame that has an image record, in reference units with
/// y down. A record without atlas takes `bar_quad`.
FrameSprite frame_draw_params(const RenderFrame& f, const PixelRect& bar_quad);

/// The pool of sprite batches and the drawing of frame ranges. One per game
/// screen; lives from its init to its destroy.
class RenderBatcher {
public:
    static constexpr std::size_t k_batches_count = 30;  ///< batches made by init
    static constexpr std::size_t k_batch_size = 50;     ///< sprites per batch
    static constexpr std::size_t k_growth = 10;         ///< batches added when a frame runs out
    static constexpr std::size_t k_pool_alarm = 1000;   ///< pool size past which one error is logged

    /// The sources must outlive the batcher.
    explicit RenderBatcher(RenderBatchSources sources);
    ~RenderBatcher();
    RenderBatcher(const RenderBatcher&) = delete;
    RenderBatcher& operator=(const RenderBatcher&) = delete;

    /// Makes the pool of k_batches_count batches and forgets the last texture.
    void init();
    /// Empties the pool and forgets the last texture.
    void destroy();
    /// The first batch of the pool is used next; once at the start of every draw.
    void new_frame() { m_bi = 0; }
    /// Appends `count` batches (logging once per batcher when the pool is past k_pool_alarm).
    void add_batches(std::size_t count);

    /// Draws `frames` from `start` on, stopping before the first frame whose
    /// z is `max_z` or more. Returns the index of the first frame not
    /// handled (`start` when none was), where the next range starts.
    std::size_t draw_frames_range(Renderer& renderer, const std::vector<std::shared_ptr<RenderFrame>>& frames,
                                  std::size_t start, double max_z);

    /// Batches in the pool.
    std::size_t pool_size() const { return m_pool.size(); }
    /// Index of the batch used next in this frame.
    std::size_t batch_index() const { return m_bi; }
    /// Whether the pool-size error was logged.
    bool too_many_batches() const { return m_too_many; }
    /// The corner-dot quad bars take now (the size class of the last atlas).
    PixelRect bar_quad() const;

private:
    struct RangeState;
    SpriteBatch& current();
    void flush_and_advance(RangeState& st);
    void start_batch(RangeState& st, const RenderFrame& f, const ImageDesc* record);
    void add_sprite(RangeState& st, const RenderFrame& f, const ImageDesc& record, const PixelRect& quad,
                    const SpriteXform& xf, double part_alpha);
    void draw_skeletal(RangeState& st, RenderFrame& f);
    const ShaderEffect* effect_of(const Shader* shader) const;

    Renderer* m_renderer = nullptr;  ///< of the range being drawn
    RenderBatchSources m_sources;
    std::optional<Logger> m_log;
    std::unique_ptr<RangeState> m_range;
    std::vector<std::unique_ptr<SpriteBatch>> m_pool;
    std::size_t m_bi = 0;
    TextureId m_last_texture = 0;
    PixelSize m_last_texture_size;
    std::optional<std::size_t> m_last_hb_quad;  ///< index into k_health_bar_corner_dot_quads
    bool m_too_many = false;
};

}  // namespace zq

/*
 * Turns a z-sorted list of render frames into a small number of draw calls. draw_frames_range
 * walks the list: plain frames pass through frame_draw_params and skeletal ones through
 * draw_skeletal, and both end in add_sprite, which fills the current batch or has start_batch open
 * another. flush_and_advance draws a filled batch and moves m_bi on, so successive ranges use
 * successive batches until new_frame rewinds. What must match within a batch is kept in RangeState
 * and reset per range, while the last texture and its size class survive for bars to borrow.
 */
#include "framework/engine/render_batch.hpp"

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/renderer.hpp"
#include "framework/engine/sprite_batch.hpp"

namespace zq {

namespace {

constexpr Color k_white{};

PixelRect quad_of(const ImageDesc& d) {
    return {d.quad[0], d.quad[1], d.quad[2], d.quad[3]};
}

// Size class of an atlas by its longer side.
std::size_t size_class(PixelSize size) {
    // Upper bounds are inclusive: a side of 2048 is class 1, 2049 is class 2. The result indexes
    // k_health_bar_corner_dot_quads, so it must stay within 0 to 3.
    const int d = std::max(size.w, size.h);
    if (d > 4096) return 3;
    if (d > 2048) return 2;
    if (d > 1024) return 1;
    return 0;
}

}  // namespace

TextureId AtlasDbTextures::texture(std::string_view atlas) const {
    return m_atlases.atlas_texture(atlas);
}

// Needs f.ss to be set; draw_frames_range tests it before calling.
FrameSprite frame_draw_params(const RenderFrame& f, const PixelRect& bar_quad) {
    const ImageDesc& ss = *f.ss;
    FrameSprite out;
    SpriteXform& xf = out.xform;
    xf.x = f.pos.x + f.offset.x;
    // Frame positions run y up and sprites y down, so y is taken from REF_H and the rotation
    // changes sign. With REF_H at 768, pos.y 200 and offset.y -4 give 572.
    xf.y = REF_H - (f.pos.y + f.offset.y);
    xf.r = -f.r;
    xf.sx = (f.flip_x ? -1 : 1) * ss.ref_scale;
    xf.sy = (f.flip_y ? -1 : 1) * ss.ref_scale;
    if (f.scale) {
        xf.sx *= f.scale->x;
        xf.sy *= f.scale->y;
    }
    // The anchor is a fraction of the untrimmed image, its y counted from the bottom; taking off
    // the left and top trim moves it into the packed quad. Width 32, anchor 0.5 and left trim 6
    // give 10.
    xf.ox = f.anchor.x * ss.size.x - ss.trim[0];
    xf.oy = (1 - f.anchor.y) * ss.size.y - ss.trim[1];
    out.quad = ss.atlas.empty() ? bar_quad : quad_of(ss);
    return out;
}

// What one range keeps while it draws.
struct RenderBatcher::RangeState {
    // False at the start of a range, which makes a name left over in `atlas` irrelevant until
    // start_batch sets both.
    bool has_atlas = false;
    std::string atlas;  ///< kept across ranges, so its buffer is reused
    const Shader* shader = nullptr;
    // Compared by address, like the shader: two tables of equal content count as different.
    const Table* args = nullptr;
    std::optional<Color> batch_color;
};

RenderBatcher::RenderBatcher(RenderBatchSources sources) : m_sources(sources), m_range(std::make_unique<RangeState>()) {
    if (sources.logs) m_log.emplace(*sources.logs, "render_utils");
}

// Defined here because RangeState and SpriteBatch are incomplete in the header, and unique_ptr
// needs the full types to delete them.
RenderBatcher::~RenderBatcher() = default;

// m_too_many is not reset, so initialising again does not let the pool error be logged a second
// time.
void RenderBatcher::init() {
    m_pool.clear();
    add_batches(k_batches_count);
    m_bi = 0;
    m_last_texture = 0;
    m_last_texture_size = {};
    m_last_hb_quad.reset();
}

void RenderBatcher::destroy() {
    m_pool.clear();
    m_bi = 0;
    m_last_texture = 0;
    m_last_texture_size = {};
    m_last_hb_quad.reset();
}

void RenderBatcher::add_batches(std::size_t count) {
    if (m_pool.size() > k_pool_alarm && !m_too_many) {
        if (m_log) m_log->error("1000 sprite batches per frame exceeded! Way too many batches!");
        m_too_many = true;
    }
    // Batches are held by pointer, so a reference from current() stays valid when the vector
    // reallocates.
    for (std::size_t i = 0; i < count; ++i) m_pool.push_back(std::make_unique<SpriteBatch>(k_batch_size));
}

PixelRect RenderBatcher::bar_quad() const {
    return k_health_bar_corner_dot_quads[m_last_hb_quad.value_or(0)];
}

SpriteBatch& RenderBatcher::current() {
    // A batcher drawn before init grows a pool rather than failing.
    if (m_bi >= m_pool.size()) add_batches(k_growth);
    return *m_pool[m_bi];
}

void RenderBatcher::flush_and_advance(RangeState& st) {
    SpriteBatch& b = current();
    // An empty batch keeps its slot; m_bi moves only past batches that were drawn.
    if (b.size() == 0) return;
    m_renderer->draw(b);
    ++m_bi;
    if (m_bi >= m_pool.size()) add_batches(k_growth);
    SpriteBatch& next = current();
    next.clear();
    if (m_last_texture) next.set_texture(m_last_texture, m_last_texture_size);
    st.batch_color.reset();
}

const ShaderEffect* RenderBatcher::effect_of(const Shader* shader) const {
    return shader && m_sources.shaders ? m_sources.shaders->effect(shader) : nullptr;
}

void RenderBatcher::start_batch(RangeState& st, const RenderFrame& f, const ImageDesc* record) {
    // Pending sprites have to be drawn before the shader or its arguments change below, or they
    // would take on the new frame's.
    flush_and_advance(st);
    SpriteBatch& b = current();
    b.clear();
    st.batch_color.reset();
    if (record && !record->atlas.empty()) {
        st.has_atlas = true;
        // Kept even when no texture is found, so the next sprite of the same atlas does not break
        // the batch again.
        st.atlas = record->atlas;
        const TextureId tex = m_sources.textures ? m_sources.textures->texture(record->atlas) : 0;
        m_last_texture = tex;
        m_last_texture_size = tex ? m_renderer->texture_size(tex) : PixelSize{};
        b.set_texture(tex, m_last_texture_size);
        if (tex) m_last_hb_quad = size_class(m_last_texture_size);
    }
    const Shader* shader = f.shader.get();
    const bool shader_changed = shader != st.shader;
    if (shader_changed) {
        m_renderer->set_shader(effect_of(shader));
        st.shader = shader;
    }
    const Table* args = f.shader_args.if_table();
    // After a shader change the arguments are sent even if the table is the same, because the
    // earlier send was made under the other shader.
    if (shader && args && (shader_changed || args != st.args)) {
        args->for_each([&](const Key& k, const Value& v) {
            if (k.is_string()) m_renderer->send(k.string(), v);
        });
    }
    st.args = args;
}

void RenderBatcher::add_sprite(RangeState& st, const RenderFrame& f, const ImageDesc& record, const PixelRect& quad,
                               const SpriteXform& xf, double part_alpha) {
    // The first sprite with an atlas in a range counts as a change because has_atlas is still
    // false. A record without atlas never does.
    const bool other_atlas = !record.atlas.empty() && (!st.has_atlas || record.atlas != st.atlas);
    if (current().size() >= k_batch_size || f.shader.get() != st.shader || f.shader_args.if_table() != st.args ||
        other_atlas) {
        start_batch(st, f, &record);
    }
    SpriteBatch& b = current();
    Color c;
    if (f.color)
        c = {static_cast<float>((*f.color)[0]), static_cast<float>((*f.color)[1]), static_cast<float>((*f.color)[2]),
             255};
    c.a = static_cast<float>(f.alpha * part_alpha);
    if (!st.batch_color || *st.batch_color != c) {
        b.set_color(c);
        st.batch_color = c;
    }
    b.add(quad, xf);
}

void RenderBatcher::draw_skeletal(RangeState& st, RenderFrame& f) {
    const SkeletalFrame& sk = *f.exo_frame;
    const Skeleton* skeleton = f.exo ? f.exo.get() : sk.exo.get();
    const double fx = f.flip_x ? -1 : 1;
    const double fy = f.flip_y ? -1 : 1;
    const double flip = fx * fy;
    const double scx = f.scale ? f.scale->x : 1;
    const double scy = f.scale ? f.scale->y : 1;
    const double cr = std::cos(-f.r), sr = std::sin(-f.r);
    for (std::size_t j = 0; j < sk.entries.size(); ++j) {
        const SkeletalEntry& e = sk.entries[j];
        double px = e.x * fx * scx;
        double py = e.y * fy * scy;
        if (f.r != 0) {
            const double rx = px * cr - py * sr;
            py = px * sr + py * cr;
            px = rx;
        }
        // Equals e.r * flip - f.r, since flip squared is 1: mirroring one axis reverses the
        // entry's own rotation but not the frame's.
        const double rot = (-f.r * flip + e.r) * flip;
        // Attach points come before the hidden and image checks, so they are updated even when no
        // part is drawn. Indexes start at 1: index 2 writes slot 1 and grows the vector to 2.
        if (e.type == 8) {
            if (e.index < 1) continue;
            const auto slot = static_cast<std::size_t>(e.index) - 1;
            if (f.last_attach_point_xform.size() <= slot) f.last_attach_point_xform.resize(slot + 1);
            f.last_attach_point_xform[slot] = {px + f.pos.x + f.offset.x, -py + f.pos.y + f.offset.y, rot,
                                               e.sx * fx * scx, e.sy * fy * scy};
            continue;
        }
        if (j < f.exo_hidden.size() && f.exo_hidden[j]) continue;
        if (!skeleton || !m_sources.images || e.index < 1 ||
            static_cast<std::size_t>(e.index) > skeleton->parts.size()) {
            continue;
        }
        const SkeletonPart& part = skeleton->parts[static_cast<std::size_t>(e.index) - 1];
        const std::shared_ptr<const ImageDesc> ss = m_sources.images->s(part.name);
        if (!ss) continue;
        SpriteXform xf;
        xf.sx = e.sx * fx * ss->ref_scale * scx;
        xf.sy = e.sy * fy * ss->ref_scale * scy;
        // Parts pivot on the centre of the untrimmed image, shifted by the part's offset, which is
        // divided by ref_scale to become image pixels.
        xf.ox = 0.5 * ss->size.x - ss->trim[0] - part.offset.x / ss->ref_scale;
        xf.oy = 0.5 * ss->size.y - ss->trim[1] - part.offset.y / ss->ref_scale;
        xf.x = px + f.pos.x + f.offset.x;
        xf.y = REF_H - (-py + f.pos.y + f.offset.y);
        xf.r = rot;
        xf.kx = e.kx;
        xf.ky = e.ky;
        add_sprite(st, f, *ss, ss->atlas.empty() ? bar_quad() : quad_of(*ss), xf, e.alpha);
    }
}

std::size_t RenderBatcher::draw_frames_range(Renderer& renderer,
                                             const std::vector<std::shared_ptr<RenderFrame>>& frames, std::size_t start,
                                             double max_z) {
    m_renderer = &renderer;
    RangeState& st = *m_range;
    st.has_atlas = false;
    st.shader = nullptr;
    st.args = nullptr;
    st.batch_color.reset();
    SpriteBatch& first = current();
    first.clear();
    if (m_last_texture) first.set_texture(m_last_texture, m_last_texture_size);
    m_renderer->set_color(k_white);
    std::size_t i = start;
    for (; i < frames.size(); ++i) {
        RenderFrame& f = *frames[i];
        // Stopping here relies on the list being sorted by z; a lower z further on would be left
        // for a later range.
        if (f.z >= max_z) break;
        if (f.hidden) continue;
        if (f.exo_frame) {
            draw_skeletal(st, f);
        } else if (f.ss) {
            const FrameSprite s = frame_draw_params(f, bar_quad());
            add_sprite(st, f, *f.ss, s.quad, s.xform, 1);
        }
    }
    flush_and_advance(st);
    m_renderer->set_color(k_white);
    // A null st.shader means no shader was set in this range, or start_batch has already switched
    // back to none.
    if (st.shader) m_renderer->set_shader(nullptr);
    m_renderer = nullptr;
    return i;
}

}  // namespace zq

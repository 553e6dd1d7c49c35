/*
 * Draws batches of triangles with SDL's renderer, into a window or an off-screen surface. Textures
 * live in a map under integer ids, with 0 meaning none, and the current blend, scissor and target
 * come from the base class. An entry may start as just a path and a size, and gets its pixels from
 * read_now or from the first submit that uses it. With software rendering those files are decoded
 * straight into locked texture memory. While recording is on, clears and geometry are also copied
 * into a DrawDump, which present() makes the last finished frame.
 */
#include "framework/platform/sdl_renderer.hpp"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <future>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/platform/draw_dump.hpp"
#include "framework/platform/sdl_blend.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"

namespace zq {

// The batches hand their vertices to SDL as they are.
static_assert(sizeof(Vertex) == sizeof(SDL_Vertex));
// submit() casts Vertex pointers to SDL_Vertex, so reordering either type must stop the build
// instead of garbling the picture.
static_assert(offsetof(Vertex, x) == offsetof(SDL_Vertex, position));
static_assert(offsetof(Vertex, r) == offsetof(SDL_Vertex, color));
static_assert(offsetof(Vertex, u) == offsetof(SDL_Vertex, tex_coord));

namespace {

// Owns the SDL renderer and, when drawing off screen, the surface beneath it. For a window the
// surface is null.
class SdlRenderer final : public Renderer {
public:
    SdlRenderer(SDL_Renderer* renderer, SDL_Surface* surface) : m_renderer(renderer), m_surface(surface) {
        SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
        SDL_RendererInfo info;
        // Asks the renderer what it is instead of relying on the request, since
        // make_window_renderer may fall back to software.
        if (SDL_GetRendererInfo(m_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) {
            m_software = true;
            want_ready_surface_memory();
        }
    }
    ~SdlRenderer() override {
        // Order matters: SDL_DestroyRenderer frees the textures that remain, so they must go
        // first, and the surface goes after the renderer that draws into it.
        for (auto& [id, t] : m_textures) {
            if (t.texture) SDL_DestroyTexture(t.texture);
        }
        SDL_DestroyRenderer(m_renderer);
        if (m_surface) SDL_FreeSurface(m_surface);
        if (m_software) unwant_ready_surface_memory();
    }

    // Tries the direct 8-bit decoder first and leaves other kinds of file to load_png. Returns 0
    // when neither can read it.
    TextureId load_texture(const std::string& path) override {
        std::optional<RgbaImage> img = decode_png_rgba8(path);
        if (!img) img = load_png(path);
        return img ? create_texture(*img) : 0;
    }

    // Checks only that the file exists. The size is the caller's word until the pixels are read,
    // when a file of another size is refused.
    TextureId load_texture_when_drawn(const std::string& path, PixelSize size) override {
        std::error_code ec;
        // With an error code the check does not throw, and a failed lookup counts as no file.
        if (!std::filesystem::is_regular_file(path, ec)) return 0;
        const TextureId id = m_next++;
        m_textures.emplace(id, Entry{nullptr, size, BlendMode::alpha, path});
        return id;
    }

    void read_now(std::span<const TextureId> textures) override {
        // Pointers into the map stay valid, as nothing is added to or removed from it in this
        // call.
        std::vector<Entry*> pending;
        for (TextureId id : textures) {
            auto it = m_textures.find(id);
            // Skips unknown ids, textures that already have pixels, and those whose path was used
            // up by an earlier attempt.
            if (it != m_textures.end() && !it->second.texture && !it->second.path.empty()) pending.push_back(&it->second);
        }
        if (!m_software) {
            // The result can be dropped: a failed entry just stays without a texture and draws
            // nothing.
            for (Entry* e : pending) (void)read_when_drawn(*e);
            return;
        }
        // Tens of megabytes each: decoded on threads of their own straight
        // into the textures, which are made and locked on this thread.
        struct Read {
            Entry* entry;
            SDL_Texture* texture;
            void* pixels = nullptr;
            int pitch = 0;
        };
        std::vector<Read> reads;
        for (Entry* e : pending) {
            SDL_Texture* t =
                SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, e->size.w, e->size.h);
            if (!t) continue;
            Read r{e, t};
            // On failure the entry keeps its path, so the first draw still tries to read it.
            if (SDL_LockTexture(t, nullptr, &r.pixels, &r.pitch) != 0) {
                SDL_DestroyTexture(t);
                continue;
            }
            reads.push_back(r);
        }
        std::vector<std::future<bool>> decoded;
        for (const Read& r : reads) {
            // The thread works on copies of the path, the size and the locked pointer, and touches
            // neither the map nor the SDL renderer. The async policy rules out a deferred call
            // that would run inside get() on this thread.
            decoded.push_back(std::async(std::launch::async, [path = r.entry->path, size = r.entry->size, r] {
                return decode_png_rgba8_into(path, size, static_cast<std::uint8_t*>(r.pixels), r.pitch);
            }));
        }
        for (std::size_t i = 0; i < reads.size(); ++i) {
            // Waits for the decoder, which writes into the locked memory; unlocking or destroying
            // the texture any earlier would pull that memory from under it.
            const bool read = decoded[i].get();
            SDL_UnlockTexture(reads[i].texture);
            // One that cannot be read here is tried again, the slow way, when drawn.
            if (!read) {
                SDL_DestroyTexture(reads[i].texture);
                continue;
            }
            Entry& e = *reads[i].entry;
            // Brings SDL's mode in line with the entry, because submit() sets it only when the
            // entry's value differs.
            SDL_SetTextureBlendMode(reads[i].texture, sdl_blend(e.blend));
            e.texture = reads[i].texture;
            e.path.clear();
        }
    }

    TextureId create_texture(const RgbaImage& image) override {
        SDL_Texture* t =
            SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, image.w, image.h);
        if (!t) return 0;
        // Rows are tightly packed at four bytes a pixel, so a 1024-wide image has a pitch of 4096.
        SDL_UpdateTexture(t, nullptr, image.pixels.data(), image.w * 4);
        return add(t, {image.w, image.h});
    }

    std::optional<TextureWrite> begin_texture_write(PixelSize size) override {
        // Only a software texture is its own pixels; elsewhere locking keeps
        // a second copy of them for as long as the texture lives.
        if (!m_software) return std::nullopt;
        SDL_Texture* t =
            SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, size.w, size.h);
        if (!t) return std::nullopt;
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(t, nullptr, &pixels, &pitch) != 0) {
            SDL_DestroyTexture(t);
            return std::nullopt;
        }
        // The texture stays locked after this returns. The caller fills the rows, stepping by the
        // pitch and not by width times four, then calls end_texture_write before drawing with the
        // id.
        return TextureWrite{add(t, size), static_cast<std::uint8_t*>(pixels), pitch};
    }

    void end_texture_write(TextureId texture) override {
        if (auto it = m_textures.find(texture); it != m_textures.end()) SDL_UnlockTexture(it->second.texture);
    }

    TextureId create_canvas(PixelSize size) override {
        SDL_Texture* t =
            SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, size.w, size.h);
        if (!t) return 0;
        // Goes to SDL directly and puts the old target back, so the base class's idea of the
        // target stays true.
        SDL_Texture* before = SDL_GetRenderTarget(m_renderer);
        SDL_SetRenderTarget(m_renderer, t);
        // SDL does not promise what a new target texture holds, so it is cleared to transparent.
        SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 0);
        SDL_RenderClear(m_renderer);
        SDL_SetRenderTarget(m_renderer, before);
        const TextureId id = add(t, size);
        if (m_recording) [[unlikely]]
            record_clear(id, {0, 0, 0, 0});
        return id;
    }

    void destroy_texture(TextureId texture) override {
        auto it = m_textures.find(texture);
        if (it == m_textures.end()) return;
        // A canvas being drawn to is left first, so that neither SDL nor the base class keeps a
        // destroyed target.
        if (texture == target()) set_target(0);
        if (it->second.texture) SDL_DestroyTexture(it->second.texture);
        m_textures.erase(it);
        forget_texture(texture);
    }

    // Also right for a texture whose file has not been read yet. An unknown id gives an empty
    // size.
    PixelSize texture_size(TextureId texture) const override {
        auto it = m_textures.find(texture);
        return it == m_textures.end() ? PixelSize{} : it->second.size;
    }

    PixelSize output_size() const override {
        if (target()) return texture_size(target());
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(m_renderer, &w, &h);
        return {w, h};
    }

    std::optional<RgbaImage> read_pixels() override {
        const PixelSize size = output_size();
        if (size.w < 1 || size.h < 1) return std::nullopt;
        RgbaImage img(size.w, size.h);
        // Read-back is not clipped by the scissor.
        SDL_RenderSetClipRect(m_renderer, nullptr);
        const int rc = SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, img.pixels.data(), size.w * 4);
        // Puts the scissor back before the result is checked, so a failed read does not leave
        // clipping off.
        apply_scissor(scissor());
        if (rc != 0) return std::nullopt;
        return img;
    }

    void present() override {
        SDL_RenderPresent(m_renderer);
        if (m_recording) [[unlikely]]
            end_recorded_frame();
    }

    // Turning it on twice keeps what has been gathered. Turning it off frees both frames, and with
    // them the dump last_recorded() points to.
    void record(bool on) {
        if (!on) {
            m_recording.reset();
        } else if (!m_recording) {
            m_recording = std::make_unique<Recording>();
        }
    }
    // Null until a frame has been presented with recording on. The dump keeps its address, but
    // each later present() replaces its contents.
    const DrawDump* last_recorded() const { return m_recording && m_recording->has_last ? &m_recording->last : nullptr; }

protected:
    void submit(TextureId texture, const Vertex* vertices, std::size_t vertex_count, const int* indices,
                std::size_t index_count) override {
        // Texture 0 leaves this null, and SDL then fills the triangles with their vertex colours
        // alone.
        SDL_Texture* t = nullptr;
        if (texture) {
            auto it = m_textures.find(texture);
            if (it == m_textures.end()) return;
            // May read a file in the middle of a frame; read_now exists to do that beforehand. A
            // batch dropped here is not recorded either.
            if (!it->second.texture && !read_when_drawn(it->second)) return;
            t = it->second.texture;
            // SDL keeps the blend mode per texture; set it only when it differs.
            if (it->second.blend != blend()) {
                SDL_SetTextureBlendMode(t, sdl_blend(blend()));
                it->second.blend = blend();
            }
        }
        SDL_RenderGeometry(m_renderer, t, reinterpret_cast<const SDL_Vertex*>(vertices), static_cast<int>(vertex_count),
                           indices, static_cast<int>(index_count));
        if (m_recording) [[unlikely]]
            record_geometry(texture, vertices, vertex_count, indices, index_count);
    }

    // Governs untextured geometry. Textured geometry follows the mode of its texture, which
    // submit() sets.
    void apply_blend(BlendMode mode) override { SDL_SetRenderDrawBlendMode(m_renderer, sdl_blend(mode)); }

    void apply_scissor(const std::optional<PixelRect>& rect) override {
        if (!rect) {
            SDL_RenderSetClipRect(m_renderer, nullptr);
            return;
        }
        // Each value is cut towards zero by itself: x = 10.9 with w = 5.9 becomes x = 10 with w =
        // 5. record_geometry repeats these casts and must change with them.
        const SDL_Rect r{static_cast<int>(rect->x), static_cast<int>(rect->y), static_cast<int>(rect->w),
                         static_cast<int>(rect->h)};
        SDL_RenderSetClipRect(m_renderer, &r);
    }

    void apply_target(TextureId canvas) override {
        SDL_Texture* t = nullptr;
        if (canvas) {
            auto it = m_textures.find(canvas);
            // A null texture means the window or surface, so an unknown canvas id draws there too.
            if (it != m_textures.end()) t = it->second.texture;
        }
        SDL_SetRenderTarget(m_renderer, t);
    }

    void apply_clear(Color c) override {
        // Channels run from 0 to 255. Clamping comes first, because converting an out-of-range
        // float to a byte is undefined: 300 becomes 255, and 254.9 becomes 254.
        auto u8 = [](float v) { return static_cast<Uint8>(std::clamp(v, 0.0f, 255.0f)); };
        SDL_SetRenderDrawColor(m_renderer, u8(c.r), u8(c.g), u8(c.b), u8(c.a));
        SDL_RenderClear(m_renderer);
        if (m_recording) [[unlikely]]
            record_clear(target(), {u8(c.r), u8(c.g), u8(c.b), u8(c.a)});
    }

private:
    // Three states: a texture means ready, a path without a texture means still to be read, and
    // neither means the read failed and is not repeated.
    struct Entry {
        SDL_Texture* texture;  ///< none until a texture read when drawn is first drawn
        PixelSize size;
        // The mode last set on the SDL texture, compared in submit() to save a call.
        BlendMode blend = BlendMode::alpha;
        std::string path;  ///< the file of a texture read when drawn, until read
    };
    // Reads the pixels of a texture made by load_texture_when_drawn; false
    // when they cannot be read (the texture then draws nothing, and is not
    // tried again).
    bool read_when_drawn(Entry& e) {
        // Taken out before the attempt, so a failure leaves no path to retry. The clear() is
        // needed because a moved-from string may still hold text.
        const std::string path = std::move(e.path);
        e.path.clear();
        if (path.empty()) return false;
        SDL_Texture* t = nullptr;
        if (m_software) {
            // The software texture is its own pixels: decoded straight into them.
            t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, e.size.w, e.size.h);
            void* pixels = nullptr;
            int pitch = 0;
            if (t && SDL_LockTexture(t, nullptr, &pixels, &pitch) == 0) {
                const bool read = decode_png_rgba8_into(path, e.size, static_cast<std::uint8_t*>(pixels), pitch);
                // Unlocked whether or not the decode worked. A failure then clears t, which sends
                // the file on to the slower route below.
                SDL_UnlockTexture(t);
                if (!read) {
                    SDL_DestroyTexture(t);
                    t = nullptr;
                }
            } else if (t) {
                SDL_DestroyTexture(t);
                t = nullptr;
            }
        }
        if (!t) {
            std::optional<RgbaImage> img = decode_png_rgba8(path);
            if (!img) img = load_png(path);
            // texture_size() has already been answering with the promised size, so an image of
            // another size is refused.
            if (!img || img->w != e.size.w || img->h != e.size.h) return false;
            t = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, img->w, img->h);
            if (!t) return false;
            SDL_UpdateTexture(t, nullptr, img->pixels.data(), img->w * 4);
        }
        SDL_SetTextureBlendMode(t, sdl_blend(e.blend));
        e.texture = t;
        return true;
    }
    TextureId add(SDL_Texture* t, PixelSize size) {
        // Must match the alpha mode stored in the entry, or submit() would skip a change that is
        // needed.
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        const TextureId id = m_next++;
        m_textures.emplace(id, Entry{t, size, BlendMode::alpha, {}});
        return id;
    }

    // The calls of the frame being drawn and of the one presented last.
    struct Recording {
        DrawDump current, last;
        bool has_last = false;
    };
    // The reference points into the growing call list, so the caller must fill it in before
    // another call is added.
    DrawCall& recorded_call(DrawCall::Kind kind, TextureId into) {
        DrawDump& d = m_recording->current;
        DrawCall& c = d.calls.emplace_back();
        c.kind = kind;
        c.target = into;
        // The size is noted now, as the canvas may be destroyed before the frame ends.
        if (into) d.canvases.emplace(into, texture_size(into));
        return c;
    }
    void record_clear(TextureId into, std::array<Uint8, 4> rgba) {
        DrawCall& c = recorded_call(DrawCall::Kind::clear, into);
        std::copy(rgba.begin(), rgba.end(), c.color);
    }
    void record_geometry(TextureId texture, const Vertex* vertices, std::size_t vertex_count, const int* indices,
                         std::size_t index_count) {
        DrawCall& c = recorded_call(DrawCall::Kind::geometry, target());
        c.texture = texture;
        if (texture) m_recording->current.textures.emplace(texture, texture_size(texture));
        c.blend = blend();
        // As apply_scissor hands it to SDL: whole pixels.
        if (const std::optional<PixelRect>& s = scissor()) {
            c.clip = PixelRect{double(static_cast<int>(s->x)), double(static_cast<int>(s->y)),
                               double(static_cast<int>(s->w)), double(static_cast<int>(s->h))};
        }
        // Copied, because the dump outlives the batch the pointers belong to.
        c.vertices.assign(vertices, vertices + vertex_count);
        if (indices) c.indices.assign(indices, indices + index_count);
    }
    void end_recorded_frame() {
        Recording& r = *m_recording;
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(m_renderer, &w, &h);
        r.current.output = {w, h};
        // An off-screen renderer has no window, so its flags are recorded as 0.
        SDL_Window* window = m_surface ? nullptr : SDL_RenderGetWindow(m_renderer);
        r.current.window_flags = window ? SDL_GetWindowFlags(window) : 0;
        // The finished frame becomes the last one, and the older frame is emptied to collect the
        // next.
        std::swap(r.current, r.last);
        r.current.clear();
        r.has_last = true;
    }

    SDL_Renderer* m_renderer;
    SDL_Surface* m_surface;
    std::unique_ptr<Recording> m_recording;  ///< none unless measuring: no cost in a normal frame
    bool m_software = false;
    std::unordered_map<TextureId, Entry> m_textures;
    // Counts up from 1 and is not reused, so 0 stays free for "no texture" and an old id cannot
    // come to mean a newer one.
    TextureId m_next = 1;
};

}  // namespace

// Returns false, changing nothing, for a renderer of another kind.
bool record_sdl_draws(Renderer& renderer, bool on) {
    auto* r = dynamic_cast<SdlRenderer*>(&renderer);
    if (r) r->record(on);
    return r != nullptr;
}

// Null for another kind of renderer, with recording off, or before the first recorded frame is
// presented.
const DrawDump* last_sdl_frame(const Renderer& renderer) {
    const auto* r = dynamic_cast<const SdlRenderer*>(&renderer);
    return r ? r->last_recorded() : nullptr;
}

std::unique_ptr<Renderer> make_software_renderer(PixelSize size) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, size.w, size.h, 32, SDL_PIXELFORMAT_RGBA32);
    if (!surface) throw std::runtime_error("SDL surface: " + sdl_error());
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    if (!r) {
        // No SdlRenderer owns the surface yet, so it is freed here before throwing. After the
        // return below, the object frees both.
        SDL_FreeSurface(surface);
        throw std::runtime_error("SDL software renderer: " + sdl_error());
    }
    return std::make_unique<SdlRenderer>(r, surface);
}

std::unique_ptr<Renderer> make_window_renderer(SDL_Window* window, bool vsync, bool software) {
    // The software renderer draws into the window's surface. Left to itself
    // SDL shows that surface as a texture through the platform's GL (under X
    // without a GPU: a second software rasteriser, about 4 ms a frame at
    // 1024x768); copied to the window directly it is a plain blit (under
    // 0.5 ms). Set at default priority so the environment still decides.
    if (software) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    // Target textures are asked for because create_canvas draws into them.
    Uint32 flags = SDL_RENDERER_TARGETTEXTURE | (software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED);
    if (vsync) flags |= SDL_RENDERER_PRESENTVSYNC;
    // The index -1 lets SDL pick the first driver that supports these flags.
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, flags);
    // Without a GPU the software renderer still draws into the window.
    if (!r && !software) {
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        // Asks for neither acceleration nor vsync. The constructor finds the software flag and
        // takes the software paths from then on.
        r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (!r) throw std::runtime_error("SDL renderer: " + sdl_error());
    // No surface is passed, and the window stays the caller's to destroy.
    return std::make_unique<SdlRenderer>(r, nullptr);
}

}  // namespace zq

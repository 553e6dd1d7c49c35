// The floor of a frame: what SDL alone takes to draw the calls the game made
// for one frame (a file the game writes with ZQ6_DUMP_DRAWS). A bare SDL
// program: a window of the dump's size with the game's renderer settings
// (SDL's software renderer, the window surface copied to the window rather
// than drawn through the platform's GL, no vsync), textures of the dumped
// sizes, and every dumped call replayed for N frames; it prints the median
// time of a frame (the calls and the present).
//
// The textures hold soft-edged opaque discs, one in each region a triangle
// samples, so sprites blend about as the game's art does; a texture whose
// draws cover half the output or more (the stage's background) is opaque.
//
//   frame_floor DUMP [--frames N]
// The last line is "median_ms X" for scripts.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/platform/draw_dump.hpp"

namespace {

using zq::BlendMode;
using zq::DrawCall;
using zq::DrawDump;
using zq::PixelSize;
using zq::TextureId;
using zq::Vertex;

// The triangles of a call, as vertex indices.
std::vector<int> corners(const DrawCall& c) {
    if (!c.indices.empty()) return c.indices;
    std::vector<int> all(c.vertices.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    return all;
}

struct Coverage {
    double pixels = 0;
    bool invisible = false;  ///< cannot change a pixel: transparent under a blend that keeps the target, or outside it
};

Coverage coverage(const DrawCall& c, const DrawDump& d) {
    Coverage r;
    r.pixels = zq::covered_pixels(c, d);
    if (c.kind == DrawCall::Kind::clear) return r;
    const bool fades = c.blend == BlendMode::alpha || c.blend == BlendMode::additive;
    const bool transparent =
        fades && std::all_of(c.vertices.begin(), c.vertices.end(), [](const Vertex& v) { return v.a == 0; });
    r.invisible = transparent || r.pixels <= 0;
    return r;
}

// Soft-edged discs: opaque inside, fading over the outer fifth of the radius.
void paint_disc(std::vector<std::uint8_t>& px, PixelSize size, double u0, double v0, double u1, double v1) {
    const double x0 = std::clamp(std::min(u0, u1) * size.w, 0.0, double(size.w));
    const double x1 = std::clamp(std::max(u0, u1) * size.w, 0.0, double(size.w));
    const double y0 = std::clamp(std::min(v0, v1) * size.h, 0.0, double(size.h));
    const double y1 = std::clamp(std::max(v0, v1) * size.h, 0.0, double(size.h));
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    if (rx < 0.5 || ry < 0.5) return;
    for (int y = static_cast<int>(y0); y < static_cast<int>(std::ceil(y1)) && y < size.h; ++y) {
        for (int x = static_cast<int>(x0); x < static_cast<int>(std::ceil(x1)) && x < size.w; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            const double d = std::sqrt(dx * dx + dy * dy);
            const double a = std::clamp((1 - d) / 0.2, 0.0, 1.0);
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size.w + x) * 4];
            const auto alpha = static_cast<std::uint8_t>(std::lround(a * 255));
            if (alpha <= p[3]) continue;
            p[0] = static_cast<std::uint8_t>(90 + (x * 7) % 160);
            p[1] = static_cast<std::uint8_t>(60 + (y * 5) % 180);
            p[2] = 120;
            p[3] = alpha;
        }
    }
}

// The pixels of every texture the dump draws from.
std::map<TextureId, std::vector<std::uint8_t>> texture_pixels(const DrawDump& d) {
    std::map<TextureId, std::vector<std::uint8_t>> pixels;
    std::map<TextureId, double> covered;
    for (const auto& [id, size] : d.textures) {
        if (!d.canvases.count(id)) pixels[id].assign(static_cast<std::size_t>(size.w) * size.h * 4, 0);
    }
    for (const DrawCall& c : d.calls) {
        auto it = pixels.find(c.texture);
        if (c.kind != DrawCall::Kind::geometry || it == pixels.end()) continue;
        covered[c.texture] += coverage(c, d).pixels;
        const PixelSize size = d.textures.at(c.texture);
        const std::vector<int> idx = corners(c);
        for (std::size_t t = 0; t + 2 < idx.size(); t += 3) {
            const Vertex& a = c.vertices[idx[t]];
            const Vertex& b = c.vertices[idx[t + 1]];
            const Vertex& e = c.vertices[idx[t + 2]];
            paint_disc(it->second, size, std::min({a.u, b.u, e.u}), std::min({a.v, b.v, e.v}),
                       std::max({a.u, b.u, e.u}), std::max({a.v, b.v, e.v}));
        }
    }
    const double half_output = double(d.output.w) * d.output.h / 2;
    for (auto& [id, px] : pixels) {
        if (covered[id] < half_output) continue;
        for (std::size_t i = 0; i < px.size(); i += 4) px[i + 3] = 255;
    }
    return pixels;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "frame_floor: %s\n", what.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    long frames = 300;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            frames = std::strtol(argv[++i], &end, 10);
            if (*end || frames < 1) return fail("--frames wants a whole number from 1");
        } else if (path.empty() && !a.starts_with("--")) {
            path = a;
        } else {
            return fail("usage: frame_floor DUMP [--frames N]");
        }
    }
    if (path.empty()) return fail("usage: frame_floor DUMP [--frames N]");
    std::string error;
    const std::optional<DrawDump> dump = zq::read_draw_dump(path, &error);
    if (!dump) return fail(error);

    std::size_t triangles = 0, invisible = 0;
    double pixels = 0, invisible_pixels = 0;
    for (const DrawCall& c : dump->calls) {
        const Coverage cov = coverage(c, *dump);
        pixels += cov.pixels;
        if (c.kind == DrawCall::Kind::geometry) {
            triangles += (c.indices.empty() ? c.vertices.size() : c.indices.size()) / 3;
            if (cov.invisible) ++invisible, invisible_pixels += cov.pixels;
        }
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL: ") + SDL_GetError());
    // As the game's software renderer: the window surface is copied to the
    // window, not drawn as a texture through the platform's GL.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    const Uint32 kept_flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_FULLSCREEN |
                              SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
    SDL_Window* window = SDL_CreateWindow("frame floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, dump->output.w,
                                          dump->output.h, SDL_WINDOW_SHOWN | (dump->window_flags & kept_flags));
    if (!window) return fail(std::string("SDL window: ") + SDL_GetError());
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer) return fail(std::string("SDL renderer: ") + SDL_GetError());

    std::map<TextureId, SDL_Texture*> textures;
    for (const auto& [id, size] : dump->canvases) {
        textures[id] = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, size.w, size.h);
    }
    for (const auto& [id, px] : texture_pixels(*dump)) {
        const PixelSize size = dump->textures.at(id);
        SDL_Texture* t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, size.w, size.h);
        if (t) SDL_UpdateTexture(t, nullptr, px.data(), size.w * 4);
        textures[id] = t;
    }
    for (const auto& [id, t] : textures) {
        if (!t) return fail("SDL texture " + std::to_string(id) + ": " + SDL_GetError());
    }

    std::vector<double> ms;
    const double tick = 1000.0 / static_cast<double>(SDL_GetPerformanceFrequency());
    // Two frames first, so the window is mapped and every texture touched.
    for (long f = -2; f < frames; ++f) {
        SDL_PumpEvents();
        const Uint64 a = SDL_GetPerformanceCounter();
        zq::replay_draw_dump(renderer, *dump, textures);
        SDL_RenderPresent(renderer);
        const Uint64 b = SDL_GetPerformanceCounter();
        if (f >= 0) ms.push_back(static_cast<double>(b - a) * tick);
    }
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double mean = 0;
    for (double v : ms) mean += v / static_cast<double>(ms.size());

    std::printf("frame %ld of the game (%.2f ms there), %dx%d: %zu calls, %zu triangles, %.2f Mpx covered\n",
                dump->frame, dump->ms, dump->output.w, dump->output.h, dump->calls.size(), triangles, pixels / 1e6);
    if (invisible) {
        std::printf("of which %zu calls can change no pixel (%.2f Mpx: transparent, or outside their target)\n",
                    invisible, invisible_pixels / 1e6);
    } else {
        std::printf("every call can change a pixel\n");
    }
    std::printf("%ld frames: median %.2f ms, mean %.2f, min %.2f, max %.2f\n", frames, median, mean, sorted.front(),
                sorted.back());
    std::printf("median_ms %.3f\n", median);

    for (const auto& [id, t] : textures) SDL_DestroyTexture(t);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

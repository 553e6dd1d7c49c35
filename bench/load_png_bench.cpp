// Reading a placeholder atlas of the game as a stage load does: the largest
// atlas zq6-art makes from the game's data (2048 x 2048), written by our PNG
// writer, read back through SDL_image and through the direct libpng reader,
// and made into a software texture from the decoded image or written
// straight into it. Run from the source folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/placeholder_art.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"
#include "framework/platform/sdl_renderer.hpp"

namespace zq {
namespace {

struct LargestAtlas {
    LargestAtlas() {
        ArtCatalogue catalogue;
        catalogue.collect("data");
        catalogue.finish();
        RgbaImage largest;
        for (const std::string& name : catalogue.groups()) {
            GeneratedGroup g = generate_group(catalogue, name);
            for (RgbaImage& img : g.images) {
                if (img.pixels.size() > largest.pixels.size()) largest = std::move(img);
            }
            if (largest.w >= 2048 && largest.h >= 2048) break;
        }
        save_png(largest, file.string());
        pixels = largest.pixels.size();
        size = {largest.w, largest.h};
    }
    ~LargestAtlas() { std::filesystem::remove(file); }
    SdlContext sdl;
    std::filesystem::path file = std::filesystem::temp_directory_path() / "zq_bench_atlas.png";
    std::size_t pixels = 0;
    PixelSize size;
};

const LargestAtlas& atlas() {
    static const LargestAtlas a;
    return a;
}

void BM_DecodeAtlas(benchmark::State& state) {
    const LargestAtlas& a = atlas();
    const std::string path = a.file.string();
    const bool direct = state.range(0) == 1;
    for (auto _ : state) {
        auto img = direct ? decode_png_rgba8(path) : load_png(path);
        benchmark::DoNotOptimize(img);
    }
    state.counters["MB"] = static_cast<double>(a.pixels) / 1e6;
    state.counters["file_kB"] = static_cast<double>(std::filesystem::file_size(a.file)) / 1e3;
}
// 0: SDL_image; 1: decode_png_rgba8.
BENCHMARK(BM_DecodeAtlas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The atlas read and made into a texture of the software renderer; the
// counter is the share a stage load leaves on the main thread.
void BM_AtlasTexture(benchmark::State& state) {
    const LargestAtlas& a = atlas();
    const std::string path = a.file.string();
    const bool in_place = state.range(0) == 1;
    const std::unique_ptr<Renderer> r = make_software_renderer({64, 64});
    using Clock = std::chrono::steady_clock;
    Clock::duration main_thread{};
    for (auto _ : state) {
        TextureId t = 0;
        if (in_place) {
            const Clock::time_point made = Clock::now();
            const std::optional<TextureWrite> w = r->begin_texture_write(a.size);
            main_thread += Clock::now() - made;
            if (!w || !decode_png_rgba8_into(path, a.size, w->pixels, w->pitch)) {
                state.SkipWithError("not written in place");
                return;
            }
            const Clock::time_point ended = Clock::now();
            r->end_texture_write(w->texture);
            main_thread += Clock::now() - ended;
            t = w->texture;
        } else {
            const std::optional<RgbaImage> img = decode_png_rgba8(path);
            const Clock::time_point made = Clock::now();
            t = img ? r->create_texture(*img) : 0;
            main_thread += Clock::now() - made;
        }
        benchmark::DoNotOptimize(t);
        r->destroy_texture(t);
    }
    state.counters["main_thread_ms"] = benchmark::Counter(
        std::chrono::duration<double, std::milli>(main_thread).count(), benchmark::Counter::kAvgIterations);
}
// 0: decoded, then copied into a new texture; 1: written in place.
BENCHMARK(BM_AtlasTexture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zq

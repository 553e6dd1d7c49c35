// Reading a placeholder atlas of the game as a stage load does: the largest
// atlas zq6-art makes from the game's data (2048 x 2048), written by our PNG
// writer, read back through SDL_image and through the direct libpng reader.
// Run from the source folder.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/placeholder_art.hpp"
#include "framework/platform/sdl_context.hpp"
#include "framework/platform/sdl_image.hpp"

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
    }
    ~LargestAtlas() { std::filesystem::remove(file); }
    SdlContext sdl;
    std::filesystem::path file = std::filesystem::temp_directory_path() / "zq_bench_atlas.png";
    std::size_t pixels = 0;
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

}  // namespace
}  // namespace zq

// The render system's tick: refreshing 2,000 animated sprites from their
// entities and re-sorting the drawing list, with the units standing still
// and walking at different speeds (so neighbours overtake each other and
// units leaving at the bottom re-enter at the top). The images come from the
// test double (a plain map) or from the atlas database the game uses.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/engine/animation_db.hpp"
#include "framework/engine/atlas_media.hpp"
#include "framework/engine/image_atlas.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/render_order.hpp"
#include "framework/sim/render_system.hpp"

namespace zq {
namespace {

constexpr int k_sprites = 2000;
constexpr double k_tick = 1.0 / 30;

void register_walker(EntityDb& db) {
    EntityPtr t = db.register_t("bench_walker");
    db.add_comps(t, {"pos", "render"});
    t->render->sprites[0]->prefix = Name("bench_walker");
    t->render->sprites[0]->name = "walk";
}

struct RenderBenchStage {
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    EntityDb db{hub, {&register_components, &register_walker}};
    Random random = Random::from_seed(7);
    AnimationTableDb animations{hub, AnimationFolders{}};
    MemoryImageDb memory_images;
    AtlasDb atlases{hub, {}};
    AtlasImageDb atlas_images{atlases};
    Store store;
    System render = make_render_system(hub);
    std::vector<double> speeds;
    double ts = 0;

    /// Blocks of the heap held between the entities' allocations, as a stage
    /// load leaves it: the entities then lie scattered over it.
    std::vector<std::unique_ptr<char[]>> held;

    explicit RenderBenchStage(bool atlas = false, bool scattered = false) {
        if (scattered) scatter_heap();
        db.load();
        store.services.db = &db;
        store.services.random = &random;
        store.services.logs = &hub;
        store.services.animations = &animations;
        store.services.images = atlas ? static_cast<ImageDb*>(&atlas_images) : &memory_images;
        animations.db["bench_walker_walk"] = AnimationEntry{"bench_walker", 1, 24, {}, {}};
        for (int f = 1; f <= 24; ++f) {
            store.services.images->add(frame_image_name("bench_walker", f), std::make_shared<ImageDesc>(), "bench", 1);
        }
        (void)render.init(store);
        for (int i = 0; i < k_sprites; ++i) {
            EntityPtr e = db.create_entity("bench_walker");
            e->pos->x = random.real() * 1024;
            e->pos->y = random.real() * 768;
            e->render->sprites[0]->ts = -random.real();
            (void)render.on_insert(e, store);
            store.entities.emplace(e->id, e);
            speeds.push_back(20 + random.real() * 20);
        }
        tick();
    }
    void scatter_heap() {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 60000; ++i) {
            blocks.emplace_back(new char[16 + static_cast<std::size_t>(random.real() * 2000)]);
        }
        // Every other block, in random order, is freed for the entities to fill.
        for (std::size_t i = blocks.size() - 1; i > 0; --i) {
            std::swap(blocks[i], blocks[static_cast<std::size_t>(random.real() * static_cast<double>(i + 1))]);
        }
        for (std::size_t i = 0; i < blocks.size(); i += 2) held.push_back(std::move(blocks[i]));
    }
    void tick() {
        ts += k_tick;
        render.on_update(k_tick, ts, store);
    }
    void walk() {
        std::size_t i = 0;
        // Units leaving at the bottom come back at the top, as new ones would.
        for (auto& [id, e] : store.entities) {
            e->pos->y -= speeds[i++] * k_tick;
            if (e->pos->y < 0) e->pos->y += 768;
        }
    }
};

// Argument 1: images from the atlas database.
void BM_RenderTickStanding(benchmark::State& state) {
    RenderBenchStage stage(state.range(0) == 1);
    for (auto _ : state) {
        stage.tick();
        benchmark::DoNotOptimize(stage.store.render_frames.data());
    }
    state.SetItemsProcessed(state.iterations() * k_sprites);
}
BENCHMARK(BM_RenderTickStanding)->Arg(0)->Arg(1);

void BM_RenderTickWalking(benchmark::State& state) {
    RenderBenchStage stage(state.range(0) == 1);
    for (auto _ : state) {
        stage.walk();
        stage.tick();
        benchmark::DoNotOptimize(stage.store.render_frames.data());
    }
    state.SetItemsProcessed(state.iterations() * k_sprites);
}
BENCHMARK(BM_RenderTickWalking)->Arg(0)->Arg(1);

// As BM_RenderTickStanding/1 on a heap scattered as a stage load leaves it.
void BM_RenderTickScattered(benchmark::State& state) {
    RenderBenchStage stage(true, true);
    for (auto _ : state) {
        stage.tick();
        benchmark::DoNotOptimize(stage.store.render_frames.data());
    }
    state.SetItemsProcessed(state.iterations() * k_sprites);
}
BENCHMARK(BM_RenderTickScattered);

// The sort alone on a list that is already in order: the per-tick floor.
void BM_RenderSortSorted(benchmark::State& state) {
    RenderBenchStage stage;
    for (auto _ : state) {
        sort_render_frames(stage.store.render_frames);
        benchmark::DoNotOptimize(stage.store.render_frames.data());
    }
    state.SetItemsProcessed(state.iterations() * k_sprites);
}
BENCHMARK(BM_RenderSortSorted);

}  // namespace
}  // namespace zq

#pragma once
// The render tests' stage: the render system on a test stage with the
// engine's fakes, a few templates (a unit with a health bar, a decoration,
// a bar alone) and helpers to spawn entities and read their sprites and frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/animation_db.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/render_system.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq::render_test {

inline constexpr double k_tick = 1.0 / 30;

inline void register_render_fixtures(EntityDb& db) {
    EntityPtr unit = db.register_t("fx_unit");
    db.add_comps(unit, {"pos", "render", "health", "health_bar"});
    unit->health->hp_max = 1000;
    EntityPtr deco = db.register_t("fx_deco");
    db.add_comps(deco, {"pos", "render"});
    EntityPtr bar = db.register_t("fx_bar_only");
    db.add_comps(bar, {"pos", "health", "health_bar"});
    bar->health->hp_max = 1000;
}

// A system after render that refuses entities marked "refuse".
inline System make_refusing_system() {
    System sys;
    sys.name = "refuser";
    sys.on_insert = [](const EntityPtr& e, Store&) { return !e->extra.get("refuse").truthy(); };
    return sys;
}

inline AnimationEntry range(std::string prefix, int from, int to) {
    return AnimationEntry{std::move(prefix), from, to, {}, {}};
}

// An entity of `name` at (x, y), inserted by the next tick.
inline EntityPtr spawn_at(TestStage& stage, std::string_view name, double x, double y) {
    EntityPtr e = stage.db.create_entity(name);
    e->pos->x = x;
    e->pos->y = y;
    stage.sim.queue_insert_entity(e);
    return e;
}

/// A test stage with the render system, then a system that refuses what is
/// marked "refuse", and the engine's fakes for animations, images, skeletons and shaders.
struct RenderStage : ::testing::Test {
    TestStage stage{{&register_components, &register_render_fixtures}};
    AnimationTableDb animations{stage.hub, AnimationFolders{}};
    MemoryImageDb images;
    MemorySkeletalDb skeletons{&stage.hub};
    MemoryShaderDb shaders;
    SystemTable systems;

    void SetUp() override {
        StageServices& services = stage.store.services;
        services.animations = &animations;
        services.images = &images;
        services.skeletons = &skeletons;
        services.shaders = &shaders;
        systems["render"] = make_render_system(stage.hub);
        systems["refuser"] = make_refusing_system();
    }
    void start() { stage.start(systems, {"render", "refuser"}, k_tick); }

    /// An entity of `name` at (x, y), inserted by the next tick.
    EntityPtr spawn(std::string_view name, double x = 0, double y = 0) { return spawn_at(stage, name, x, y); }
    /// The tick time of the next tick: a sprite started then shows frame 1 on it.
    double next_ts() const { return stage.store.tick_ts + k_tick; }

    std::vector<std::shared_ptr<RenderFrame>>& list() { return stage.store.render_frames; }
    bool listed(const std::shared_ptr<RenderFrame>& f) {
        return std::find(list().begin(), list().end(), f) != list().end();
    }
    void add_image(const std::string& name) {
        auto image = std::make_shared<ImageDesc>();
        image->name = name;
        images.images[name] = MemoryImageDb::Entry{image, "test", 1};
    }
};

inline Sprite& sprite(const EntityPtr& e, std::size_t index = 1) {
    return *e->render->sprites.at(index - 1);
}
inline RenderFrame& frame(const EntityPtr& e, std::size_t index = 1) {
    return *e->render->frames.at(index - 1);
}

}  // namespace zq::render_test

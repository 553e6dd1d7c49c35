#pragma once
// Test fixture of the behaviours: a registry with the components, the
// behaviour families under test and the framework's templates, a stage
// ticking the world systems in their real order at 30 ticks a second, one
// or more paths on land, a spatial index, recording sounds and animations
// that all last `animation_frames` frames. Tests only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/engine/media_fakes.hpp"
#include "framework/core/format.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/stage/stage_systems.hpp"
#include "framework/templates/templates.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq::behaviour_test {

/// A path lane of `count` nodes from `from`, `step` apart.
struct Lane {
    Vec2 from{100, 300};
    Vec2 step{6, 0};
    int count = 100;
};

/// `first`, then `rest`: registrations in the order they are made.
inline std::vector<Registration> registered_first(Registration first, const std::vector<Registration>& rest) {
    std::vector<Registration> all{first};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

/// A path file's text: one path per lane, its three lanes 10 units apart
/// across the step, and `connections` (path -> the path it continues into).
inline std::string paths_text(const std::vector<Lane>& paths, const std::map<int, int>& connections = {}) {
    std::string text = "return {paths = {";
    for (const Lane& l : paths) {
        const double len = std::hypot(l.step.x, l.step.y);
        const Vec2 across = len > 0 ? Vec2{-l.step.y / len, l.step.x / len} : Vec2{0, 1};
        text += "{";
        for (double shift : {0.0, 10.0, -10.0}) {
            text += "{";
            for (int i = 0; i < l.count; ++i) {
                const double x = l.from.x + l.step.x * i + across.x * shift;
                const double y = l.from.y + l.step.y * i + across.y * shift;
                text += "{x = " + std::to_string(x) + ", y = " + std::to_string(y) + "},";
            }
            text += "},";
        }
        text += "},";
    }
    text += "}";
    if (!connections.empty()) {
        text += ", connections = {";
        for (const auto& [from, to] : connections)
            text += format("[%d] = %d,", from, to);
        text += "}";
    }
    return text + "}";
}

/// The registrations of a stage: components, `behaviours`, the framework's
/// templates, then `extra` (test templates built on the framework's).
inline std::vector<Registration> registrations_of(const std::vector<Registration>& behaviours,
                                                  const std::vector<Registration>& extra) {
    std::vector<Registration> out{&register_components};
    out.insert(out.end(), behaviours.begin(), behaviours.end());
    out.push_back(&register_framework_templates);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

/// The arguments of every emit of one signal. Not copied: the subscription
/// writes to this very record.
struct SignalLog {
    SignalLog(SignalBus& bus, std::string name)
        : sub(bus.subscribe(name, [this](std::span<const Value> a) { calls.emplace_back(a.begin(), a.end()); })) {}
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;
    std::vector<std::vector<Value>> calls;
    Subscription sub;
};

class BehaviourStage {
public:
    /// `paths`: one path per entry, its three lanes 10 units apart across the step.
    explicit BehaviourStage(const std::vector<Registration>& behaviours, const std::vector<Registration>& extra = {},
                            std::vector<Lane> paths = {Lane{}})
        // A test registers the groups it tests, not every record the
        // framework's templates bind.
        : stage(registrations_of(behaviours, extra), /*allow_unbound_hooks=*/true) {
        write_paths(paths);
        stage.store.services.path_db = &path_db;
        stage.store.services.grid = &grid;
        stage.store.services.sounds = &sounds;
        stage.store.services.animations = &animations;
        stage.store.services.images = &images;
        stage.store.services.index = &index;
        stage.store.visible_coords = VisibleCoords{0, 1024, 0, 768};
        stage.store.player_gold = 1000;
        stage.store.lives = 20;
    }
    ~BehaviourStage() {
        if (checked) {
            EXPECT_EQ(checked->refused(), std::set<std::string>{})
                << "animations played that the real tables lack";
        }
        stage.sim.destroy();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    BehaviourStage(const BehaviourStage&) = delete;
    BehaviourStage& operator=(const BehaviourStage&) = delete;

    /// Starts the world systems (no level or wave system); every system's
    /// start errors fail the test.
    void start(double tick_length = 1.0 / 30) {
        stage.start(systems, world_system_names({}), tick_length);
        EXPECT_EQ(stage.logs(LogLevel::error), std::vector<std::string>{});
    }

    /// From now on only the animations in `keys` (the real tables' keys)
    /// have frames; the stage fails its test if any other was asked for.
    void strict_animations(std::shared_ptr<const CheckedAnimationDb::Keys> keys) {
        checked.emplace(animations, std::move(keys));
        stage.store.services.animations = &*checked;
    }

    EntityPtr spawn(std::string_view name) { return stage.spawn(name); }
    /// A new entity of `name` at `at`, queued for insertion.
    EntityPtr spawn_at(std::string_view name, Vec2 at) {
        EntityPtr e = stage.db.create_entity(name);
        if (e->pos) {
            e->pos->x = at.x;
            e->pos->y = at.y;
        }
        stage.sim.queue_insert_entity(e);
        return e;
    }
    void ticks(int n) { stage.ticks(n); }
    /// Ticks until `done()` holds or `limit` ticks have passed; the ticks taken.
    template <class F>
    int ticks_until(F done, int limit) {
        for (int n = 0; n < limit; ++n) {
            if (done()) return n;
            stage.ticks(1);
        }
        ADD_FAILURE() << "condition still false after " << limit << " ticks";
        return limit;
    }
    double now() const { return stage.store.tick_ts; }
    bool in_world(const EntityPtr& e) const { return stage.in_world(e); }
    std::vector<std::string> logs(LogLevel level) const { return stage.logs(level); }
    Store& store() { return stage.store; }
    EntityDb& db() { return stage.db; }

    /// Entities of a template in the world or queued, in id order.
    std::vector<EntityPtr> made(std::string_view template_name) const { return stage.made(template_name); }

    TestStage stage;
    std::filesystem::path dir = unique_dir();
    PathDb path_db{stage.hub, dir};
    TerrainGrid grid{stage.hub, GridFolders{dir, dir}};
    RecordingSoundDb sounds;
    FixedAnimationDb animations{10};  ///< one pass: 1/3 s
    std::optional<CheckedAnimationDb> checked;  ///< set by strict_animations
    MemoryImageDb images;
    SpatialIndex index;
    SystemTable systems = make_stage_systems(stage.hub, {});

private:
    static std::filesystem::path unique_dir() {
        static std::atomic<int> counter{0};
        return std::filesystem::temp_directory_path() /
               ("zq_behaviours_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    }
    void write_paths(const std::vector<Lane>& paths) {
        std::filesystem::create_directories(dir);
        std::ofstream(dir / paths_file_name("stage")) << paths_text(paths);
        EXPECT_TRUE(path_db.load("stage", std::nullopt, {}));
        EXPECT_TRUE(grid.init_grid(64, 48, 0, 0));
        for (int x = 0; x < 64; ++x) {
            for (int y = 0; y < 48; ++y) grid.set_cell_type(x * 16.0, y * 16.0, TERRAIN_LAND);
        }
    }
};

}  // namespace zq::behaviour_test

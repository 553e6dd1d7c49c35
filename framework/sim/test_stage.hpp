#pragma once
// A stage for tests: a registry, a store wired to its services, a driver with
// the systems under test, and a log capture. Tests only.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/signal.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/store.hpp"

namespace zq {

struct TestStage {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    EntityDb db;
    SignalBus signals{Logger(hub, "signals")};
    Random random = Random::from_seed(1);
    MemorySlots slots;
    Store store;
    Simulation sim{hub};

    /// A registry loaded with `registrations` (the component catalogue alone by
    /// default); `allow_unbound_hooks` for one that leaves out behaviour
    /// records its templates bind.
    explicit TestStage(std::vector<Registration> registrations = {&register_components},
                       bool allow_unbound_hooks = false)
        : db(hub, std::move(registrations)) {
        hub.add_sink(capture);
        db.allow_unbound_hooks = allow_unbound_hooks;
        db.load();
        store.services.db = &db;
        store.services.simulation = &sim;
        store.services.signals = &signals;
        store.services.random = &random;
        store.services.logs = &hub;
        store.services.slots = &slots;
    }
    ~TestStage() { sim.destroy(); }
    TestStage(const TestStage&) = delete;
    TestStage& operator=(const TestStage&) = delete;

    /// Starts a run of `names` (in order) from `systems`.
    void start(const SystemTable& systems, const std::vector<std::string>& names, double tick_length = 1.0 / 30) {
        sim.init(store, systems, names, tick_length);
    }
    /// A new entity of template `name`, queued for insertion.
    EntityPtr spawn(std::string_view name) {
        EntityPtr e = db.create_entity(name);
        sim.queue_insert_entity(e);
        return e;
    }
    /// A new entity of template `name` at `at`, put straight into the world
    /// without its systems (for steps tested on their own).
    EntityPtr put(std::string_view name, Vec2 at) {
        EntityPtr e = db.create_entity(name);
        e->pos->x = at.x;
        e->pos->y = at.y;
        store.entities[e->id] = e;
        return e;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) sim.do_tick();
    }
    bool in_world(const EntityPtr& e) const {
        auto it = store.entities.find(e->id);
        return it != store.entities.end() && it->second == e;
    }
    std::vector<std::string> logs(LogLevel level) const { return capture->texts(level); }
    /// Entities of a template in the world, then those still queued, each once.
    std::vector<EntityPtr> made(std::string_view template_name) const {
        std::vector<EntityPtr> out;
        const Name wanted(template_name);
        for (const auto& [id, e] : store.entities) {
            if (e->template_name == wanted) out.push_back(e);
        }
        for (const EntityPtr& e : store.pending_inserts) {
            if (e->template_name == wanted && !store.entities.contains(e->id)) out.push_back(e);
        }
        return out;
    }
};

/// Plays `task` as a routine to its end: after each yield the stage runs one
/// tick and then `between(n)`, n the yields so far (tests end animations or
/// poke the world there). A failure or a routine still running after `limit`
/// yields fails the test. Returns the yields it took.
template <class Between>
int play_routine(TestStage& stage, Task<> task, Between&& between, int limit) {
    const std::shared_ptr<Routine> r = Routine::start(std::move(task));
    for (int yields = 0;; ++yields) {
        const RoutineState state = r->resume();
        if (state != RoutineState::suspended) {
            EXPECT_NE(state, RoutineState::failed) << r->error();
            return yields;
        }
        if (yields == limit) {
            ADD_FAILURE() << "still running after " << limit << " ticks";
            return yields;
        }
        stage.ticks(1);
        between(yields + 1);
    }
}

/// play_routine for a task with a result: the result, none when it did not end.
template <class T, class Between>
std::optional<T> play_task(TestStage& stage, Task<T> task, Between&& between, int limit, int* yields = nullptr) {
    std::optional<T> out;
    auto keep = [](Task<T> t, std::optional<T>& o) -> Task<> { o = co_await std::move(t); };
    const int n = play_routine(stage, keep(std::move(task), out), std::forward<Between>(between), limit);
    if (yields) *yields = n;
    return out;
}

/// The ids of a list of entities, in list order: what search tests compare.
inline std::vector<EntityId> ids_of(const std::vector<EntityPtr>& list) {
    std::vector<EntityId> ids;
    for (const EntityPtr& e : list) ids.push_back(e->id);
    return ids;
}

}  // namespace zq

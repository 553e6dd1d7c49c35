#pragma once
// A stage for tests: a registry, a store wired to its services, a driver with
// the systems under test, and a log capture. Tests only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/entity_db.hpp"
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

    /// A registry loaded with `registrations` (the component catalogue alone by default).
    explicit TestStage(std::vector<Registration> registrations = {&register_components})
        : db(hub, std::move(registrations)) {
        hub.add_sink(capture);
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
    void ticks(int n) {
        for (int i = 0; i < n; ++i) sim.do_tick();
    }
    bool in_world(const EntityPtr& e) const {
        auto it = store.entities.find(e->id);
        return it != store.entities.end() && it->second == e;
    }
    std::vector<std::string> logs(LogLevel level) const { return capture->texts(level); }
};

/// The ids of a list of entities, in list order: what search tests compare.
inline std::vector<EntityId> ids_of(const std::vector<EntityPtr>& list) {
    std::vector<EntityId> ids;
    for (const EntityPtr& e : list) ids.push_back(e->id);
    return ids;
}

}  // namespace zq

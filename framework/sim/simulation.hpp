#pragma once
// Systems and the simulation driver. A system is a named record of optional
// callbacks; the driver runs the active ones in a fixed order once per tick
// and owns the insertion and removal queues of the store.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// What a system's init answers: keep it for this run, or take it out.
enum class SystemInit { keep, skip };

/// A system: callbacks the driver calls at fixed moments. An absent callback
/// is not called; an absent on_insert or on_remove accepts. Callbacks may
/// capture the system's own state.
struct System {
    std::string name;
    std::function<SystemInit(Store& store)> init;
    std::function<void(Store& store)> destroy;
    /// At the moment an entity is queued (insertion true) or queued for removal (false).
    std::function<void(const EntityPtr& e, Store& store, bool insertion)> on_queue;
    /// A queued insertion was refused by some system: undo on_queue and on_insert.
    std::function<void(const EntityPtr& e, Store& store, bool insertion)> on_dequeue;
    /// Before the entity enters the world; false refuses it.
    std::function<bool(const EntityPtr& e, Store& store)> on_insert;
    /// While the entity is still in the world; false keeps it.
    std::function<bool(const EntityPtr& e, Store& store)> on_remove;
    /// Once per tick: the tick length, the tick's time and the store.
    std::function<void(double dt, double ts, Store& store)> on_update;
};

/// The systems table: every system by name.
using SystemTable = std::map<std::string, System>;

/// The simulation driver of one stage run.
class Simulation {
public:
    explicit Simulation(LogHub& logs);

    /// Empties the store's world and queue, restarts the clock, takes the
    /// named systems in list order (an empty name is skipped) and runs their
    /// init, dropping those that answer skip.
    void init(Store& store, const SystemTable& systems, const std::vector<std::string>& names, double tick_length);
    /// Advances time by dt in whole ticks, carrying the remainder; runs no
    /// tick while paused, except one when a step is asked for.
    void update(double dt);
    /// Runs one tick at once.
    void do_tick();
    /// Calls each active system's destroy.
    void destroy();

    /// Appends to the insertion queue and calls every on_queue before returning.
    void queue_insert_entity(const EntityPtr& e);
    /// Marks the entity pending removal and calls every on_queue before returning.
    void queue_remove_entity(const EntityPtr& e);
    /// Inserts at once; the caller has already called the on_queue of systems_on_queue().
    void insert_entity(const EntityPtr& e);
    /// The active systems that have on_queue, in order.
    const std::vector<const System*>& systems_on_queue() const { return m_on_queue; }
    const std::vector<System>& active_systems() const { return m_active; }

    Store* store() const { return m_store; }

private:
    LogHub& m_logs;
    Store* m_store = nullptr;
    std::vector<System> m_active;
    std::vector<const System*> m_on_queue;
};

}  // namespace zq

#pragma once
// Systems and the simulation driver. A system is a named record of optional
// callbacks; the driver runs the active ones in a fixed order once per tick
// and owns the insertion and removal queues of the store.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// What a system's init answers: keep it for this run, or take it out.
enum class SystemInit { keep, skip };

/// A system: callbacks the driver calls at fixed moments. An absent callback
/// is not called; an absent on_insert or on_remove accepts. Callbacks may
/// capture the system's own state. An exception a callback lets out is
/// logged by the driver; from on_insert it counts as a refusal, from
/// on_remove it is passed over and the removal goes on.
struct System {
    std::string name;
    /// Once per run, in system order; skip takes the system out of the run.
    std::function<SystemInit(Store& store)> init;
    /// Once at the end of the run, in system order.
    std::function<void(Store& store)> destroy;
    /// At the moment an entity is queued (insertion true) or queued for removal (false).
    std::function<void(const EntityPtr& e, Store& store, bool insertion)> on_queue;
    /// A queued insertion was dropped (refused or cancelled): undo on_queue and on_insert.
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

/// The simulation driver of one stage run. A tick first processes the
/// queues (removals, then insertions, each in queue order), then advances
/// the clock, then runs every active system's on_update in order; so the
/// first tick's time is one tick length. init, update, do_tick and destroy
/// asked for from inside a callback are refused and logged.
class Simulation {
public:
    /// Most ticks one update runs; the rest of a longer frame is dropped so
    /// that a stall cannot snowball.
    static constexpr int max_ticks_per_update = 10;

    /// A driver with no run; its lines go to the logger "simulation".
    explicit Simulation(LogHub& logs);

    /// Empties the store's world and queue, restarts the clock, clears the
    /// pause, takes the named systems in list order (an empty name is
    /// skipped, an unknown one logged) and runs their init, dropping those
    /// that answer skip. on_queue calls for entities queued meanwhile are
    /// held until every init has run, and reach only the kept systems.
    void init(Store& store, const SystemTable& systems, const std::vector<std::string>& names, double tick_length);
    /// Advances time by dt in whole ticks, carrying the remainder; runs no
    /// tick while paused (the time is dropped), except one when a step is
    /// asked for.
    void update(double dt);
    /// Runs one tick at once.
    void do_tick();
    /// Calls each active system's destroy; the entities stay where they are
    /// and the driver does nothing more until the next init.
    void destroy();
    /// Changes the tick length without a jump of the clock: `tick` is
    /// rescaled so that `tick_ts` stays. A direct write of
    /// `store.tick_length` is taken the same way at the next tick.
    void set_tick_length(double tick_length);

    /// Appends to the insertion queue and calls every on_queue before returning.
    void queue_insert_entity(const EntityPtr& e);
    /// Marks the entity pending removal and calls every on_queue before
    /// returning. A second request before the first is processed is ignored;
    /// one for an entity still queued for insertion cancels that insertion.
    void queue_remove_entity(const EntityPtr& e);
    /// Inserts at once; the caller has already called the on_queue of
    /// systems_on_queue(). While the systems start it queues instead.
    void insert_entity(const EntityPtr& e);
    /// The active systems that have on_queue, in order.
    const std::vector<const System*>& systems_on_queue() const { return m_on_queue; }
    /// The systems of this run that init kept, in order; their on_update is
    /// held by the driver from then on.
    const std::vector<System>& active_systems() const { return m_active; }

    /// The store of the run; none before init and after destroy.
    Store* store() const { return m_store; }

    /// From now on the id of every entity that enters the world is appended
    /// to `ids` (none: no longer), so an observer need not walk the world for
    /// newcomers. The caller empties it; init and destroy keep it.
    void note_joins(std::vector<EntityId>* ids) { m_joined = ids; }

private:
    /// Forgets the systems and queues of a run.
    void clear_run_state();
    void run_tick();
    void process_queues();
    void follow_tick_length();
    bool insert_now(const EntityPtr& e);
    void remove_now(const EntityPtr& e);
    void announce(const EntityPtr& e, bool insertion);
    void dequeue(const EntityPtr& e);
    bool cancel_insertion(const EntityPtr& e);
    /// Whether the entity is not queued for removal yet; notes it as queued.
    bool note_removal(const Entity* e);
    bool refuse_when_busy(const char* what) const;

    using Update = std::function<void(double dt, double ts, Store& store)>;

    Logger m_log;
    Store* m_store = nullptr;
    std::vector<System> m_active;
    std::vector<const System*> m_on_queue;
    std::vector<const System*> m_on_dequeue;
    std::vector<const System*> m_on_insert;
    std::vector<const System*> m_on_remove;
    std::vector<const System*> m_on_update;
    /// Their on_update, index for index, moved here side by side: read from
    /// each system's record, they missed a line each a tick.
    std::vector<Update> m_updates;

    std::vector<EntityPtr> m_removals;                ///< queued for removal, in queue order
    std::unordered_set<const Entity*> m_removal_set;  ///< the same once they are many, to ignore a second request
    std::vector<EntityPtr> m_removing;                ///< the removals being processed this tick
    std::vector<EntityPtr> m_inserting;               ///< the insertions being processed this tick

    /// Queue calls made while the systems start, announced once they all have.
    std::vector<std::pair<EntityPtr, bool>> m_held;
    std::size_t m_held_next = 0;  ///< first held call not yet announced
    bool m_holding = false;

    double m_carry = 0;        ///< seconds not yet run as a tick
    double m_tick_length = 0;  ///< the length `tick` was counted in
    int m_depth = 0;           ///< driver calls in progress (hooks may call back)
    bool m_destroying = false;  ///< the systems' destroy callbacks are running
    std::vector<EntityId>* m_joined = nullptr;

    /// A queue call the driver cannot take. From a destroy callback it is
    /// expected (a stage tidying up its own entities as the run ends; the
    /// world goes with the run); anywhere else a caller's fault.
    template <typename... A>
    void dropped_outside_run(std::string_view fmt, const A&... args) const {
        m_log.log(m_destroying ? LogLevel::debug : LogLevel::warning, fmt, args...);
    }
};

}  // namespace zq

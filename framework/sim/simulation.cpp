#include "framework/sim/simulation.hpp"

#include <algorithm>
#include <exception>
#include <string_view>

namespace zq {
namespace {

// Runs one callback. Whatever it lets out (a MissingRecord from a behaviour
// hook, say) is logged and reported as false: a faulty system must never end
// the program or leave the driver half-way through a tick.
// Out of line: a closure over the arguments would be built on every call.
[[gnu::cold, gnu::noinline]] void report_failure(const Logger& log, const System& s, std::string_view hook,
                                                 const Entity* e, const char* what) noexcept {
    if (e) {
        log.error("%s.%s failed for entity %s: %s", s.name, hook, e->id, what);
    } else {
        log.error("%s.%s failed: %s", s.name, hook, what);
    }
}

template <class F>
bool guarded(const Logger& log, const System& s, std::string_view hook, const Entity* e, F&& call) noexcept {
    try {
        call();
        return true;
    } catch (const std::exception& ex) {
        report_failure(log, s, hook, e, ex.what());
    } catch (...) {
        report_failure(log, s, hook, e, "unknown exception");
    }
    return false;
}

// As guarded() around each call(i) for i below n, in order, in one try
// block entered again past a failing call: the system's record is read only
// when its call fails, not before every call.
template <class F>
void guarded_each(const Logger& log, const System* const* systems, std::string_view hook, std::size_t n,
                  F&& call) noexcept {
    for (std::size_t i = 0; i < n;) {
        try {
            for (; i < n; ++i) call(i);
        } catch (const std::exception& ex) {
            report_failure(log, *systems[i++], hook, nullptr, ex.what());
        } catch (...) {
            report_failure(log, *systems[i++], hook, nullptr, "unknown exception");
        }
    }
}

// Counts a driver call in progress, so that hooks calling back into the
// driver can be told apart from the outside caller.
class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) { ++m_depth; }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& m_depth;
};

bool in_world(const Store& store, const EntityPtr& e) {
    const auto it = store.entities.find(e->id);
    return it != store.entities.end() && it->second == e;
}

}  // namespace

Simulation::Simulation(LogHub& logs) : m_log(logs, "simulation") {}

bool Simulation::refuse_when_busy(const char* what) const {
    if (m_depth == 0) return false;
    // Replacing the systems or ticking again under a running hook would pull
    // the lists it is iterated from away beneath it.
    m_log.error("%s called from inside the simulation: ignored", what);
    return true;
}

void Simulation::init(Store& store, const SystemTable& systems, const std::vector<std::string>& names,
                      double tick_length) {
    if (refuse_when_busy("init")) return;
    // A restart without destroy still lets the old systems release their
    // state (the behaviour system frees the routines of the old entities).
    if (m_store) destroy();
    DepthGuard busy(m_depth);

    m_store = &store;
    clear_run_state();

    store.entities.clear();
    store.pending_inserts.clear();
    store.tick = 0;
    store.tick_ts = 0;
    store.tick_length = tick_length;
    m_tick_length = tick_length;
    // A stage that ended paused (defeat) must tick again after a restart.
    store.paused = false;
    store.step = false;
    store.services.simulation = this;
    if (!(tick_length > 0)) m_log.error("tick length %s is not positive: update runs no tick", tick_length);

    std::vector<System> listed;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const auto it = systems.find(name);
        if (it == systems.end()) {
            m_log.error("system %s not found", name);
            continue;
        }
        listed.push_back(it->second);
    }

    // The level system starts first and queues the stage's entities; the
    // systems after it (counters, say) must have started before they hear of
    // them, and a system that answers skip must hear nothing.
    m_holding = true;
    std::vector<System> kept;
    for (System& s : listed) {
        SystemInit answer = SystemInit::keep;
        // A system whose start failed is in no state to run.
        const bool started = !s.init || guarded(m_log, s, "init", nullptr, [&] { answer = s.init(store); });
        if (started && answer == SystemInit::keep) kept.push_back(std::move(s));
    }
    m_active = std::move(kept);
    m_updates.reserve(m_active.size());
    for (System& s : m_active) {
        if (s.on_queue) m_on_queue.push_back(&s);
        if (s.on_dequeue) m_on_dequeue.push_back(&s);
        if (s.on_insert) m_on_insert.push_back(&s);
        if (s.on_remove) m_on_remove.push_back(&s);
        if (s.on_update) {
            m_on_update.push_back(&s);
            m_updates.push_back(std::move(s.on_update));
        }
    }

    // Announcements made by these on_queue calls join the end of the list,
    // so every queue call is announced in the order it was made.
    while (m_held_next < m_held.size()) {
        const auto [e, insertion] = m_held[m_held_next++];
        for (const System* s : m_on_queue) {
            guarded(m_log, *s, "on_queue", e.get(), [&] { s->on_queue(e, store, insertion); });
        }
    }
    m_held.clear();
    m_held_next = 0;
    m_holding = false;
}

void Simulation::clear_run_state() {
    m_active.clear();
    m_on_queue.clear();
    m_on_dequeue.clear();
    m_on_insert.clear();
    m_on_remove.clear();
    m_on_update.clear();
    m_updates.clear();
    m_removals.clear();
    m_removal_set.clear();
    m_removing.clear();
    m_inserting.clear();
    m_held.clear();
    m_held_next = 0;
    m_carry = 0;
}

void Simulation::destroy() {
    if (!m_store || refuse_when_busy("destroy")) return;
    Store& store = *m_store;
    const std::vector<System> active = std::move(m_active);
    // The updates' closures, as the records' own callbacks, outlive the destroy callbacks.
    const std::vector<Update> updates = std::move(m_updates);
    // Inert from here: queue calls made by the destroy callbacks are dropped.
    m_store = nullptr;
    clear_run_state();

    DepthGuard busy(m_depth);
    m_destroying = true;
    for (const System& s : active) {
        if (s.destroy) guarded(m_log, s, "destroy", nullptr, [&] { s.destroy(store); });
    }
    m_destroying = false;
    // The store may outlive this driver.
    if (store.services.simulation == this) store.services.simulation = nullptr;
}

void Simulation::update(double dt) {
    if (!m_store || refuse_when_busy("update")) return;
    Store& store = *m_store;
    if (store.paused) {
        // Time passed while paused is not made up later.
        m_carry = 0;
        if (store.step) {
            store.step = false;
            run_tick();
        }
        return;
    }
    if (dt > 0) m_carry += dt;
    for (int ran = 0;; ++ran) {
        // Re-read each time: a system may change the tick length or pause.
        const double length = store.tick_length;
        if (store.paused || !(length > 0)) {
            m_carry = 0;
            return;
        }
        // Sums of frame times fall a hair short of the whole ticks they make
        // (0.1 is not three times 1/30 in binary).
        if (m_carry < length * (1 - 1e-6)) break;
        if (ran == max_ticks_per_update) {
            m_carry = 0;
            return;
        }
        m_carry = std::max(0.0, m_carry - length);
        run_tick();
    }
}

void Simulation::do_tick() {
    if (!m_store || refuse_when_busy("do_tick")) return;
    run_tick();
}

void Simulation::set_tick_length(double tick_length) {
    if (!m_store) return;
    if (!(tick_length > 0)) {
        m_log.error("tick length %s is not positive: ignored", tick_length);
        return;
    }
    m_store->tick_length = tick_length;
    follow_tick_length();
}

void Simulation::follow_tick_length() {
    Store& store = *m_store;
    if (store.tick_length == m_tick_length || !(store.tick_length > 0)) return;
    store.tick = store.tick_ts / store.tick_length;
    m_tick_length = store.tick_length;
}

void Simulation::run_tick() {
    DepthGuard busy(m_depth);
    Store& store = *m_store;
    process_queues();
    follow_tick_length();
    store.tick += 1;
    store.tick_ts = store.tick * store.tick_length;
    const double dt = store.tick_length;
    const double ts = store.tick_ts;
    // Read once: no update changes the lists (init and destroy are refused meanwhile).
    const Update* const updates = m_updates.data();
    guarded_each(m_log, m_on_update.data(), "on_update", m_updates.size(),
                 [&](std::size_t i) { updates[i](dt, ts, store); });
}

void Simulation::process_queues() {
    Store& store = *m_store;
    // Most ticks queue nothing; a removal made straight in the map still
    // leaves a slot to drop.
    if (m_removals.empty() && store.pending_inserts.empty()) {
        store.entities.compact();
        return;
    }
    // Both queues are taken whole before any hook runs, so what the hooks
    // queue meanwhile waits for the next tick.
    m_removing.swap(m_removals);
    // clear() wipes every bucket even when empty, as it is on most ticks.
    if (!m_removal_set.empty()) m_removal_set.clear();
    m_inserting.swap(store.pending_inserts);
    for (const EntityPtr& e : m_removing) remove_now(e);
    for (const EntityPtr& e : m_inserting) insert_now(e);
    // Nothing here may keep a removed or refused entity alive.
    m_removing.clear();
    m_inserting.clear();
    // No system walks the world between ticks.
    store.entities.compact();
}

bool Simulation::insert_now(const EntityPtr& e) {
    Store& store = *m_store;
    for (const System* s : m_on_insert) {
        bool accepted = false;
        const bool ran = guarded(m_log, *s, "on_insert", e.get(), [&] { accepted = s->on_insert(e, store); });
        // The systems after a refusal (render frames, sounds) must not act
        // for an entity that never enters.
        if (!ran || !accepted) {
            dequeue(e);
            return false;
        }
    }
    const auto [it, added] = store.entities.try_emplace(e->id, e);
    if (!added && it->second != e) {
        // Ids are unique within a run: a clash means an entity made outside
        // the registry, and the one it pushes out leaves without on_remove.
        m_log.error("entity %s replaces another entity of the same id", e->id);
        // Through the map, which keeps the old handle if a walk is visiting it.
        store.entities.insert_or_assign(e->id, e);
    }
    if (m_joined) m_joined->push_back(e->id);
    return true;
}

void Simulation::remove_now(const EntityPtr& e) {
    Store& store = *m_store;
    const auto at = store.entities.find(e->id);
    // Gone meanwhile, or its insertion was refused after it asked.
    if (at == store.entities.end() || at->second != e) return;
    for (const System* s : m_on_remove) {
        bool accepted = false;
        const bool ran = guarded(m_log, *s, "on_remove", e.get(), [&] { accepted = s->on_remove(e, store); });
        // A hook that fails is logged and passed over: an entity kept by it
        // would go on acting while every search skips it.
        if (!ran) continue;
        // Kept, and not asked again: a hook that refuses to play a fade
        // queues the removal itself when the fade ends.
        if (!accepted) return;
    }
    // The hooks may have moved the slots: the hint is checked.
    store.entities.erase(at, e->id);
}

void Simulation::dequeue(const EntityPtr& e) {
    Store& store = *m_store;
    for (const System* s : m_on_dequeue) {
        guarded(m_log, *s, "on_dequeue", e.get(), [&] { s->on_dequeue(e, store, true); });
    }
}

void Simulation::announce(const EntityPtr& e, bool insertion) {
    if (m_holding) {
        m_held.emplace_back(e, insertion);
        return;
    }
    Store& store = *m_store;
    for (const System* s : m_on_queue) {
        guarded(m_log, *s, "on_queue", e.get(), [&] { s->on_queue(e, store, insertion); });
    }
}

void Simulation::queue_insert_entity(const EntityPtr& e) {
    if (!e) return;
    if (!m_store) {
        dropped_outside_run("entity %s queued for insertion outside a run: dropped", e->id);
        return;
    }
    DepthGuard busy(m_depth);
    // An entity that left the world and comes back is not leaving any more.
    e->pending_removal = false;
    m_store->pending_inserts.push_back(e);
    announce(e, true);
}

bool Simulation::note_removal(const Entity* e) {
    // A tick queues a few removals as a rule: looking along them costs less
    // than a node of the set, which takes over once they are many.
    constexpr std::size_t k_looked_along = 32;
    if (m_removal_set.empty()) {
        if (m_removals.size() < k_looked_along) {
            return std::none_of(m_removals.begin(), m_removals.end(), [e](const EntityPtr& r) { return r.get() == e; });
        }
        for (const EntityPtr& r : m_removals) m_removal_set.insert(r.get());
    }
    return m_removal_set.insert(e).second;
}

bool Simulation::cancel_insertion(const EntityPtr& e) {
    std::vector<EntityPtr>& pending = m_store->pending_inserts;
    // Searched only for entities outside the world, which is rare.
    const auto it = std::find(pending.begin(), pending.end(), e);
    if (it == pending.end()) return false;
    pending.erase(it);
    e->pending_removal = true;
    if (m_holding) {
        // Not announced yet: then nobody has anything to undo.
        const auto first = m_held.begin() + static_cast<std::ptrdiff_t>(m_held_next);
        const auto held = std::find(first, m_held.end(), std::pair<EntityPtr, bool>{e, true});
        if (held != m_held.end()) {
            m_held.erase(held);
            return true;
        }
    }
    dequeue(e);
    return true;
}

void Simulation::queue_remove_entity(const EntityPtr& e) {
    if (!e) return;
    if (!m_store) {
        dropped_outside_run("entity %s (%s) queued for removal outside a run: dropped", e->id, e->template_name.str());
        return;
    }
    DepthGuard busy(m_depth);
    if (!in_world(*m_store, e) && cancel_insertion(e)) return;
    if (!note_removal(e.get())) return;
    e->pending_removal = true;
    m_removals.push_back(e);
    announce(e, false);
}

void Simulation::insert_entity(const EntityPtr& e) {
    if (!e) return;
    if (!m_store) {
        dropped_outside_run("entity %s inserted outside a run: dropped", e->id);
        return;
    }
    DepthGuard busy(m_depth);
    e->pending_removal = false;
    if (m_holding) {
        // The world starts with the first tick, and the caller found no
        // system to tell while the systems were starting.
        m_store->pending_inserts.push_back(e);
        announce(e, true);
        return;
    }
    insert_now(e);
}

}  // namespace zq

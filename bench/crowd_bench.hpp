#pragma once
// What the crowded-battle and creation benchmarks share.

#include <benchmark/benchmark.h>

#include <utility>

#include "framework/entity/entity_db.hpp"
#include "framework/sim/simulation.hpp"
#include "framework/sim/store.hpp"
#include "framework/tools/stage_runner.hpp"

namespace zq {

/// A run with no time limit after its first tick, lives that never run
/// out, and the handles a benchmark fills the crowd through.
struct Crowd {
    Crowd(StageProgram p, StageRunOptions options)
        : program(std::move(p)), run(program, unlimited(std::move(options))), store(run.store()) {
        run.tick();
        store.lives = 1e9;
    }
    static StageRunOptions unlimited(StageRunOptions o) {
        o.max_seconds = 1e9;
        return o;
    }
    StageProgram program;
    StageRun run;
    Store& store;
    EntityDb& db = *store.services.db;
    Simulation& sim = *store.services.simulation;

    /// What is in the world after the measured ticks, as counters.
    void count(benchmark::State& state) const {
        double entities = 0, bullets = 0, enemies = 0, modifiers = 0, auras = 0;
        for (const auto& [id, e] : store.entities) {
            entities += 1;
            bullets += e->bullet ? 1 : 0;
            enemies += e->enemy ? 1 : 0;
            modifiers += e->modifier ? 1 : 0;
            auras += e->aura ? 1 : 0;
        }
        state.counters["entities"] = entities;
        state.counters["bullets"] = bullets;
        state.counters["enemies"] = enemies;
        state.counters["modifiers"] = modifiers;
        state.counters["auras"] = auras;
    }
};

/// Creates the template `name` once per iteration.
inline void create_each_iteration(benchmark::State& state, EntityDb& db, const char* name) {
    for (auto _ : state) {
        EntityPtr e = db.create_entity(name);
        benchmark::DoNotOptimize(e.get());
    }
    state.SetItemsProcessed(state.iterations());
}

/// Plays the stage whole once per iteration; `counter` is the simulated
/// seconds per wall second.
inline void play_whole(benchmark::State& state, const StageProgram& program, const StageRunOptions& options,
                       const char* counter) {
    double simulated = 0;
    for (auto _ : state) {
        const StageReport report = run_stage(program, options);
        simulated += report.sim_seconds;
        benchmark::DoNotOptimize(report.ticks);
    }
    state.counters[counter] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}

}  // namespace zq

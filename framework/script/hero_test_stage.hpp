#pragma once
// A stage for the hero step tests: the test stage driving one routine after
// every tick, with animations that end a fixed time after their start (no
// render system is needed). Tests only.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/routine.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {

struct HeroStage {
    TestStage stage;
    RecordingSoundDb sounds;
    std::shared_ptr<Routine> routine;
    /// Seconds an animation runs, by name; others run `default_length`.
    std::map<std::string, double, std::less<>> lengths;
    double default_length = 0.2;
    std::vector<EntityPtr> animated;

    explicit HeroStage(std::vector<Registration> registrations = {&register_components})
        : stage(std::move(registrations)) {
        stage.store.services.sounds = &sounds;
        stage.start({}, {});
    }

    Store& store() { return stage.store; }

    /// Starts the task; it runs its first pass at once, as a behaviour's step would.
    template <class T>
    void run(Task<T> task) {
        routine = Routine::start(std::move(task));
        resume();
    }
    /// The task's result lands in `out` once it ends.
    template <class T>
    void run_into(Task<T> task, std::shared_ptr<std::optional<T>> out) {
        run(capture(std::move(task), std::move(out)));
    }

    bool done() const { return !routine || routine->done(); }

    /// One tick: the driver, the animation clock, then the routine.
    void tick() {
        stage.sim.do_tick();
        for (const EntityPtr& e : animated) advance_runs(e);
        resume();
    }
    void ticks(int n) {
        for (int i = 0; i < n && !done(); ++i) tick();
    }
    /// Ticks until the routine ends; the number of ticks it took.
    int until_done(int limit = 3000) {
        int n = 0;
        while (!done() && n < limit) {
            tick();
            ++n;
        }
        return n;
    }
    double now() const { return stage.store.tick_ts; }

private:
    template <class T>
    static Task<> capture(Task<T> task, std::shared_ptr<std::optional<T>> out) {
        *out = co_await std::move(task);
    }
    void resume() {
        if (routine && !routine->done()) routine->resume();
        if (routine && routine->state() == RoutineState::failed) ADD_FAILURE() << routine->error();
    }
    void advance_runs(const EntityPtr& e) {
        if (!e->render) return;
        for (const Ref<Sprite>& s : e->render->sprites) {
            const auto it = lengths.find(s->name.view());
            const double length = it == lengths.end() ? default_length : it->second;
            const double elapsed = stage.store.tick_ts - s->ts + 1e-9;
            s->runs = elapsed < 0 ? 0 : std::floor(elapsed / length);
        }
    }
};

}  // namespace zq

/*
 * Plays a wave sheet as lists of commands: the main list runs in one routine and each started
 * manual wave in another, all with y_run_wave as their body. The wave database hands a list its
 * next command; y_run_wave does the waiting and fire carries out what needs no wait. The routines
 * share the store, above all send_next_wave and force_next_wave, which cut waits short and which
 * y_wave clears when it sends a wave. An update kills the enemies if a wave is forced, resumes the
 * main list, then starts and resumes the manual ones.
 */
#include "framework/stage/wave_spawn_tsv_system.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/core/random.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/routine_step.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/level_entities.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {

// ---------------------------------------------------------------------------
// Shared by both wave systems

double wave_gems_per_wave(const Store& store, int waves) {
    if (waves <= 0) return 0;
    const TablePtr& settings = store.services.settings;
    const double gems = settings_entry(settings, "gems_per_level", store.level_idx).value_or(100);
    const double factor = settings_factor(settings, "gems_factor_per_mode", store.level_mode, 1);
    // Rounded down to whole gems: 100 with factor 1 over 7 waves gives 14 each, and the 2 left
    // over are not handed out.
    return std::floor(gems * factor / waves);
}

double early_wave_reward_per_second(const Store& store) {
    const TablePtr& settings = store.services.settings;
    return settings ? settings->get("early_wave_reward_per_second").number_or(1) : 1;
}

void place_at_path_start(Store& store, Entity& e, int pi, int spi) {
    const PathDb* paths = store.services.path_db;
    const int start = paths ? paths->get_start_node(pi).value_or(1) : 1;
    place_on_path(e, {.at = PathAddress{pi, spi, start}, .pos = std::nullopt, .to_node = false, .make_nav = true},
                  paths);
}

// Lane 1 to 3, both ends included; without a random source it is always 1, so the result is
// repeatable.
int random_lane(Store& store) {
    return store.services.random ? static_cast<int>(store.services.random->integer(1, 3)) : 1;
}

void announce_if_new(Store& store, std::string_view template_name) {
    if (is_seen(store, template_name)) return;
    emit_signal(store, "wave-notification", "icon", template_name);
    mark_seen(store, template_name);
}

void kill_enemies_for_forced_wave(Store& store) {
    kill_all_enemies(store, false, true);
}

bool sheet_waits_for_signal(const Store& store, std::string_view signal) {
    return std::any_of(store.wait_signal_handlers.begin(), store.wait_signal_handlers.end(),
                       [&](const auto& kv) { return kv.second.first == signal; });
}

namespace {

// What the routines of one run share.
struct SheetRun {
    Logger log;
    KillAllEnemies kill_all_enemies;
    // Not owned. Null until init stores the stage's database, which it does before any row is run
    // or routine started.
    WaveDb* db = nullptr;
};
using RunPtr = std::shared_ptr<SheetRun>;

// True from the request until y_wave sends a wave or the update ends, whichever comes first, so
// code that runs later in the same update may get another answer.
bool is_forced(const Store& store) {
    return store.force_next_wave;
}

// Waits of spawn, event, signal and wait rows: a wait above 0, ended early by a forced wave.
Task<> y_wait_unless_forced(Store& store, std::optional<double> wait) {
    // Returns without giving up the tick, so a row with no wait runs in the same update as the row
    // before it.
    if (!wait || *wait <= 0) co_return;
    BreakTest forced = [&store] { return is_forced(store); };
    co_await y_wait(store, *wait, std::move(forced));
}

std::vector<Value> texts(const std::vector<std::string>& params) {
    return {params.begin(), params.end()};
}

void spawn_entries(Store& store, const SheetRun& run, const std::vector<SpawnEntry>& entries) {
    for (const SpawnEntry& entry : entries) {
        announce_if_new(store, entry.enemy);
        EntityPtr e = store.services.db ? store.services.db->create_entity(entry.enemy) : EntityPtr();
        if (!e) {
            run.log.error("Entity template %s not found", entry.enemy);
            continue;
        }
        // Raised before it is used: y_wave sets it to 0, so the first creep of a wave is 1,
        // matching the numbers 1 to n from pick_gem_keepers.
        store.current_spawn_idx += 1;
        place_at_path_start(store, *e, entry.pi, entry.spi == any_lane ? random_lane(store) : entry.spi);
        const auto& keepers = store.gems_spawn_idx;
        if (e->enemy && std::find(keepers.begin(), keepers.end(), store.current_spawn_idx) != keepers.end()) {
            const double keeper_count = std::max(1, run.db->get_gem_keepers());
            // The wave's gems are split among the keepers, then raised or cut by a fifth and
            // rounded down. With 7 gems and one keeper that is 7 x 0.8 = 5.6, so 5, or 7 x 1.2 =
            // 8.4, so 8.
            e->enemy->gems = std::floor(store.gems_per_wave / keeper_count * (1 + random_sign(store) * 0.2));
            run.log.debug("GEMS: %s gems to enemy: (%s)%s spawn_idx:%s", e->enemy->gems, e->id, e->template_name,
                          store.current_spawn_idx);
        }
        // Queued last, when path and gems are set, so the entity enters the world complete.
        if (store.services.simulation) store.services.simulation->queue_insert_entity(e);
    }
}

// The run operations that never wait, and what the waiting ones do once their wait is over.
void fire(Store& store, SheetRun& run, const WaveCmd& cmd) {
    WaveDb& db = *run.db;
    switch (cmd.kind) {
        case WaveCmdKind::spawn:
            // Tested after the row's wait: a forced wave ends that wait early and the creeps are
            // then dropped. Event and signal rows have no such test, so forcing only brings them
            // forward.
            if (is_forced(store)) {
                run.log.debug("skipping spawn command due to force_next_wave");
                return;
            }
            spawn_entries(store, run, cmd.spawns);
            return;
        case WaveCmdKind::event: {
            const std::vector<Value> args = texts(cmd.event_params);
            dispatch_event(store, cmd.event_name, args);
            return;
        }
        case WaveCmdKind::signal: {
            const auto& allowed = downloaded_sheet_signals;
            if (db.sheet_downloaded() && std::find(allowed.begin(), allowed.end(), cmd.signal_name) == allowed.end()) {
                run.log.error("signal %s refused: a downloaded sheet may emit only wave-notification", cmd.signal_name);
                return;
            }
            const std::vector<Value> args = texts(cmd.signal_params);
            if (store.services.signals) store.services.signals->emit(cmd.signal_name, args);
            return;
        }
        case WaveCmdKind::call_manual_wave:
            // Only asks for the wave; on_update starts its routine. A call from the main list is
            // picked up in the same update, one from a manual list in the next.
            db.start_manual_wave(cmd.value.string_or(""));
            return;
        case WaveCmdKind::manual_wave_repeat: {
            WaveStatus* s = db.get_wave_status(cmd.wave_name);
            if (!s) {
                run.log.error("manual_wave_repeat: manual_wave_index[%s] not found", cmd.wave_name);
            } else if (s->repeat_remaining == -1) {
                s->current_idx = s->first_idx;
            } else if (s->repeat_remaining > 0) {
                // Back to the first row with one repeat fewer. With 2 at the start the list runs 3
                // times: 2 to 1, 1 to 0, then done.
                s->current_idx = s->first_idx;
                s->repeat_remaining -= 1;
            } else {
                // The state on_update looks for: it drops such a routine instead of resuming it.
                s->state = WaveState::done;
            }
            return;
        }
        case WaveCmdKind::flags:
            db.flags_visibility() = cmd.flags_visibility;
            return;
        case WaveCmdKind::column_names:
            db.set_columns(cmd.time_columns, cmd.path_columns);
            return;
        default:
            // Context and header rows act at load; waves and signal waits run in routines.
            return;
    }
}

// K distinct spawn counts among 1..n at random in campaign mode; the last K
// counting down from n in the other modes. Never more than the n there are.
std::vector<double> pick_gem_keepers(Store& store, int n, int k) {
    std::vector<double> out;
    if (store.level_mode == GAME_MODE_CAMPAIGN) {
        std::vector<double> pool;
        for (int i = 1; i <= n; ++i) pool.push_back(i);
        while (static_cast<int>(out.size()) < k && !pool.empty()) {
            const auto at = store.services.random ? static_cast<std::size_t>(store.services.random->integer(
                                                        0, static_cast<std::int64_t>(pool.size()) - 1))
                                                  : 0;
            out.push_back(pool[at]);
            // Taken out of the pool so that no creep is picked twice. Without a random source the
            // first is taken each time, giving 1, 2, 3 and so on.
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(at));
        }
    } else {
        // For n = 5 and k = 2 this gives 5 and 4; for n = 2 and k = 3 the second test stops it
        // after 2 and 1.
        for (int i = n; i > n - k && i >= 1; --i) out.push_back(i);
    }
    return out;
}

// Countdown to a wave, then its sending.
Task<> y_wave(Store& store, RunPtr run, std::size_t idx, std::optional<double> wait_time) {
    WaveDb& db = *run->db;
    TablePtr group = db.create_wave_group_from_tsv(idx, store.services.db);
    group->set("group_idx", store.wave_group_number + 1);
    store.next_wave_group_ready = group;
    emit_signal(store, "next-wave-ready", Value(group));
    const double start = store.tick_ts;
    // A wave row without a wait is sent at once, as one whose wait is 0.
    const double wait = wait_time.value_or(0);
    // A negative wait has no clock: the wave goes when the player calls it or it is forced, the
    // first one included.
    if (wait < 0) {
        while (!store.send_next_wave && !store.force_next_wave) co_await next_tick();
    } else {
        BreakTest called = [&store] { return store.send_next_wave || store.force_next_wave; };
        co_await y_wait(store, wait, std::move(called));
    }

    store.next_wave_group_ready.reset();
    store.wave_group_number += 1;
    // Cleared at the moment of sending. Were it still set, the spawn rows that follow in this
    // update would be dropped and the next wave's countdown would break off at once.
    store.force_next_wave = false;
    const int number = static_cast<int>(store.wave_group_number);

    // A wave that waits for the player has no countdown to cut short: no early call.
    if (store.send_next_wave && number > 1 && wait >= 0) {
        // With a wait of 10 s and a call after 3.9 s, 6.1 rounds to 6 s; at 0.6 gold a second that
        // is 3.6, rounded up to 4.
        const double left = std::max(0.0, round_half_up(wait - (store.tick_ts - start)));
        const double reward = std::max(0.0, std::ceil(left * early_wave_reward_per_second(store)));
        store.early_wave_reward = reward;
        store.player_gold += reward;
        emit_signal(store, "early-wave-called", Value(group), reward, left, Value());
    } else {
        store.early_wave_reward = 0;
    }

    const auto entries = db.get_spawns_for_wave(number);
    const int count = entries ? static_cast<int>(entries->size()) : 0;
    store.gems_spawn_idx = pick_gem_keepers(store, count, db.get_gem_keepers());
    if (run->log.enabled(LogLevel::debug)) {
        TablePtr shown = Table::make();
        for (double i : store.gems_spawn_idx) shown->push(i);
        run->log.debug("GEMS: assigned gems to spawn indexes %s for wave %s", Value(shown), number);
    }

    store.current_spawn_idx = 0;
    store.send_next_wave = false;
    store.current_wave_group = group;
    emit_signal(store, "next-wave-sent", Value(group));
}

Task<> y_wait_signal(Store& store, std::string signal, std::optional<double> timeout, std::string list) {
    // One result for all lists: it stays empty after a time-out and otherwise reads arrived or
    // interrupted.
    store.wait_signal_done.reset();
    // Each wait has its own arrival: a signal that ends one list's wait must not end another's.
    auto arrived = std::make_shared<bool>(false);
    if (store.services.signals) {
        // The handler is kept in the store and can outlast this routine, so it shares ownership of
        // arrived and does not point into the routine's frame.
        Subscription handler = store.services.signals->subscribe(signal, [&store, arrived](std::span<const Value>) {
            *arrived = true;
            store.wait_signal_done = "arrived";
        });
        // Kept under the list's name so that sheet_waits_for_signal can find it and on_update can
        // remove it if the routine is dropped.
        store.wait_signal_handlers.insert_or_assign(list, std::pair(signal, std::move(handler)));
    }
    BreakTest done = [&store, arrived] { return *arrived || store.force_next_wave; };
    if (!timeout || *timeout < 0) {
        while (!done()) co_await next_tick();
    } else {
        co_await y_wait(store, *timeout, std::move(done));
    }
    if (!*arrived && store.force_next_wave) store.wait_signal_done = "interrupted";
    // Not reached when the routine is dropped in the middle of the wait; on_update and destroy
    // clear the entry then.
    store.wait_signal_handlers.erase(list);
}

// The body of every list routine: the list's commands in turn until it ends.
Task<bool> y_run_wave(Store& store, RunPtr run, std::string list) {
    for (;;) {
        // The list's place is kept in the database, not in this routine, which is how a repeat row
        // can send it back to the top.
        const auto at = run->db->get_next_cmd(list);
        if (!at) break;
        const std::size_t idx = at->idx;
        // A copy: the command must outlive the waits below even if the sheet is reloaded.
        const WaveCmd cmd = *at->cmd;
        if (cmd.kind == WaveCmdKind::wave) {
            // Rows below a wave row stay untouched until it is sent, so their waits count from
            // that moment.
            co_await y_wave(store, run, idx, cmd.wait_time);
        } else if (cmd.kind == WaveCmdKind::wait_signal) {
            std::optional<double> timeout = cmd.wait_time;
            if (!timeout) {
                // Waiting for the signal alone is written as a negative time-out;
                // a missing number would hold the list for good.
                run->log.error("wait_signal %s has no time-out number: not waiting", cmd.signal_name);
                timeout = 0;
            }
            co_await y_wait_signal(store, cmd.signal_name, timeout, list);
        } else {
            // For other kinds a wait in the row has no effect here. A wait row then finds nothing
            // to do in fire: the wait was all.
            if (cmd.kind == WaveCmdKind::spawn || cmd.kind == WaveCmdKind::event || cmd.kind == WaveCmdKind::signal ||
                cmd.kind == WaveCmdKind::wait) {
                co_await y_wait_unless_forced(store, cmd.wait_time);
            }
            fire(store, *run, cmd);
        }
    }
    co_return true;
}

// The rows at the top of the sheet that neither wait nor open a wave take
// effect before the first tick.
void header_pass(Store& store, SheetRun& run) {
    // Peeks first, so the row that stops the pass stays in place for the main routine.
    while (const auto at = run.db->peek_next_cmd()) {
        const WaveCmd& cmd = *at->cmd;
        // A wait that is present stops the pass even if it is 0, since the test is for the value
        // being there, not for its length.
        if (cmd.kind == WaveCmdKind::wave || cmd.kind == WaveCmdKind::manual_wave ||
            cmd.kind == WaveCmdKind::wait_signal || cmd.wait_time) {
            break;
        }
        fire(store, run, cmd);
        run.db->get_next_cmd();
    }
}

}  // namespace

System make_wave_spawn_tsv_system(LogHub& logs, KillAllEnemies kill_all_enemies) {
    if (!kill_all_enemies) kill_all_enemies = kill_enemies_for_forced_wave;
    auto run =
        std::make_shared<SheetRun>(SheetRun{Logger(logs, "wave_spawn_tsv"), std::move(kill_all_enemies), nullptr});
    System s;
    s.name = "wave_spawn_tsv";
    s.init = [run](Store& store) {
        WaveDb* db = wave_db_of(store);
        if (!db || db->format() != WaveFormat::tsv) {
            run->log.warning("Wave format is not tsv, skipping wave_spawn_tsv system");
            return SystemInit::skip;
        }
        if (store.level_mode == GAME_MODE_ENDLESS) {
            run->log.error("ENDLESS mode not supported yet in wave_spawn_tsv");
            return SystemInit::skip;
        }
        run->db = db;
        store.wave_group_number = 0;
        store.wave_group_total = db->groups_count();
        store.waves_finished = false;
        store.last_wave_ts = 0;
        store.send_next_wave = false;
        store.force_next_wave = false;
        store.next_wave_group_ready.reset();
        store.current_wave_group.reset();
        store.early_wave_reward = 0;
        store.gems_spawn_idx.clear();
        store.current_spawn_idx = 0;
        store.manual_wave_cos.clear();
        store.wait_signal_handlers.clear();
        store.wait_signal_done.reset();
        header_pass(store, *run);
        store.gems_per_wave = wave_gems_per_wave(store, db->all_waves_count());
        store.wave_spawn_co = Routine::start(y_run_wave(store, run, std::string(main_wave_name)));
        return SystemInit::keep;
    };
    s.destroy = [](Store& store) {
        store.wait_signal_handlers.clear();
        store.wave_spawn_co.reset();
        store.manual_wave_cos.clear();
    };
    s.on_update = [run](double, double, Store& store) {
        WaveDb& db = *run->db;
        // Has to come before the main list runs, because y_wave clears the flag when it sends the
        // wave.
        if (store.force_next_wave) run->kill_all_enemies(store);

        if (store.wave_spawn_co) {
            resume_handle(store.wave_spawn_co, [&](Routine& co, RoutineState state) {
                if (state == RoutineState::finished) {
                    // Set only when the list ran to its end. A failed routine is logged and leaves
                    // it false, so an error does not pass for the end of the waves.
                    store.waves_finished = true;
                    run->log.debug("wave_spawn_tsv: waves finished");
                } else {
                    run->log.error("wave_spawn_tsv: Error resuming wave_spawn_co co:%s", failure_trace(co));
                }
            });
        }
        // The main list is gone (ended, failed or dropped by the stage): so is its wait.
        if (!store.wave_spawn_co) store.wait_signal_handlers.erase(std::string(main_wave_name));

        for (const std::string& name : db.list_pending_manual_waves()) {
            db.get_wave_status(name)->state = WaveState::running;
            store.manual_wave_cos[name] = Routine::start(y_run_wave(store, run, name));
        }

        std::vector<std::string> drop;
        const auto running = store.manual_wave_cos;  // a copy: a routine may start another wave
        for (const auto& [name, co] : running) {
            const WaveStatus* status = db.get_wave_status(name);
            if (!status || status->state == WaveState::done) {
                drop.push_back(name);
                continue;
            }
            const RoutineState state = co->resume();
            if (state == RoutineState::failed) {
                run->log.error("wave_spawn_tsv: Error resuming manual_wave_cos[%s]:%s", name, failure_trace(*co));
            }
            // Finished and failed routines both go. A failure ends this manual wave alone; the
            // main list and the other manual waves carry on.
            if (state != RoutineState::suspended) drop.push_back(name);
        }
        for (const std::string& name : drop) {
            store.manual_wave_cos.erase(name);
            store.wait_signal_handlers.erase(name);
            if (WaveStatus* status = db.get_wave_status(name)) status->state = WaveState::removed;
        }
        // A forced wave lasts one update, even if no list sent a wave for it; otherwise the
        // enemies would be killed again in each update. Cleared last, since the manual lists above
        // read it too.
        store.force_next_wave = false;
    };
    return s;
}

}  // namespace zq

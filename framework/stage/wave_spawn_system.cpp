/*
 * Sends the wave groups of a level whose wave data has the table format. One main routine walks
 * the groups: it waits for the player, a forced call or the countdown, then starts a routine for
 * each wave of the group and waits until all of them have ended. The update resumes the main
 * routine first and the wave routines after it, so a wave sent in a tick also gets its first step
 * in that tick. Both sides meet in the store: `waves_active` holds the running waves, and the send
 * and force flags carry requests from outside.
 */
#include "framework/stage/wave_spawn_system.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/math.hpp"
#include "framework/core/random.hpp"
#include "framework/core/routine.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/routine_step.hpp"
#include "framework/world/wave_defs.hpp"

namespace zq {
namespace {

// State shared by the system's callbacks and its routines. `db` is not owned and stays null until
// init accepts the level, which happens before any routine starts.
struct TableRun {
    Logger log;
    KillAllEnemies kill_all_enemies;
    WaveDb* db = nullptr;
    bool endless = false;
};
using RunPtr = std::shared_ptr<TableRun>;

double number(const Table& t, std::string_view key, double fallback = 0) {
    return t.get(key).number_or(fallback);
}

// Turns a count from the data into an int: 3.9 gives 3, -2 gives 0, and NaN or infinity gives 0.
// The clamp comes before the cast because casting a double outside the int range is undefined.
int whole(double d) {
    return std::isfinite(d) ? static_cast<int>(std::clamp(std::floor(d), 0.0, 1e6)) : 0;
}

// Entries that are not tables are left out, and a value that is no list gives an empty result, so
// counts and positions refer to the tables only.
std::vector<TablePtr> tables_in(const Value& list) {
    std::vector<TablePtr> out;
    if (const Table* t = list.if_table()) {
        for (const Value& v : t->array()) {
            if (v.is_table()) out.push_back(v.as_table());
        }
    }
    return out;
}

// An empty string counts as absent. The pointer leads into the table, so use it before anything
// can change the record.
const std::string* text_of(const Table& t, std::string_view key) {
    const std::string* s = t.get(key).if_string();
    return s && !s->empty() ? s : nullptr;
}

// A copy: the record may change while the routine waits.
std::optional<std::string> text_copy(const Table& t, std::string_view key) {
    const std::string* s = text_of(t, key);
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Creates the creeps of one wave's spawn records, one by one.
Task<> y_spawner(Store& store, RunPtr run, TablePtr wave) {
    const std::vector<TablePtr> spawns = tables_in(wave->get("spawns"));
    const int pi = static_cast<int>(number(*wave, "path_index", 1));
    const int n = static_cast<int>(spawns.size());

    // The gem keeper: in campaign mode a random creep of a random record;
    // otherwise the last creep of the last record.
    int keeper_record = 0;
    // Zero matches no creep, since creeps count from 1; it stays so when the chosen record has a
    // `max` of 0.
    int keeper_creep = 0;
    if (n > 0) {
        if (store.level_mode == GAME_MODE_CAMPAIGN && store.services.random) {
            keeper_record = static_cast<int>(store.services.random->integer(1, n));
            const int max = whole(number(*spawns[static_cast<std::size_t>(keeper_record - 1)], "max"));
            if (max > 0) keeper_creep = static_cast<int>(store.services.random->integer(1, max));
        } else {
            keeper_record = n;
            keeper_creep = whole(number(*spawns.back(), "max"));
        }
    }

    for (int r = 1; r <= n; ++r) {
        const Table& s = *spawns[static_cast<std::size_t>(r - 1)];
        const std::optional<std::string> creep = text_copy(s, "creep");
        const std::optional<std::string> aux = text_copy(s, "creep_aux");
        if (creep) announce_if_new(store, *creep);
        if (aux) announce_if_new(store, *aux);
        const int max = whole(number(s, "max"));
        const int max_same = whole(number(s, "max_same"));
        const double interval = number(s, "interval") / FPS;
        // A record without creeps still takes one interval, so it can serve as a pause.
        if (max == 0) co_await y_wait(store, interval);

        bool on_aux = false;
        int in_a_row = 0;
        for (int j = 1; j <= max; ++j) {
            co_await y_wait(store, interval);
            // Switches between the two names after `max_same` creeps in a row. With `max` 5 and
            // `max_same` 2 the order is creep, creep, aux, aux, creep. Only creeps that were
            // really created count towards the row.
            if (j > 1 && aux && max_same > 0 && in_a_row == max_same) {
                on_aux = !on_aux;
                in_a_row = 0;
            }
            const std::string name = (on_aux ? aux : creep).value_or("");
            EntityPtr e = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
            if (!e) {
                run->log.error("Entity template not found for %s.", name);
                continue;
            }
            // The flag may be the number 1 or a true boolean. With it the creep takes the lane in
            // `path`, without it a random one.
            const Value& fixed = s.get("fixed_sub_path");
            const bool fixed_lane = fixed.number_or(0) == 1 || fixed.bool_or(false);
            place_at_path_start(store, *e, pi,
                                fixed_lane ? static_cast<int>(number(s, "path", 1)) : random_lane(store));
            const Value& spawn_data = s.get("spawn_data");
            // A deep copy, so that a creep changing its data touches neither the record nor the
            // other creeps.
            if (!spawn_data.is_nil()) e->extra.set("spawn_data", spawn_data.deep_copy());
            if (r == keeper_record && j == keeper_creep && e->enemy) {
                // The share varies by a fifth either way and is rounded down: with 12 gems per
                // wave and a sign of 1 or -1, the keeper carries 14 or 9.
                e->enemy->gems = std::floor(store.gems_per_wave * (1 + random_sign(store) * 0.2));
            }
            if (store.services.simulation) store.services.simulation->queue_insert_entity(e);
            ++in_a_row;
        }

        // Set once the record's last creep is queued, whether or not its creeps are still alive,
        // and before the pause that leads to the next record.
        if (const std::string* signal = text_of(s, "on_end_signal")) {
            store.wave_signals->set(*signal, Table::make());
            run->log.info("Sending spawner on_end_signal: %s", *signal);
        }
        if (r < n) co_await y_wait(store, number(s, "interval_next") / FPS);
    }
}

// A wave of a group starts its spawner after its delay, counted from its first resume.
Task<> y_wave(Store& store, RunPtr run, TablePtr wave) {
    co_await y_wait(store, number(*wave, "delay") / FPS);
    co_await y_spawner(store, run, wave);
}

// Pays the player for sending a group before its countdown ends. With an interval of 30 seconds
// and 12 passed, `left` is 18, and the gold is 18 times the rate per second, rounded up.
void early_call(Store& store, TableRun& run, const TablePtr& group, int i, double interval) {
    const double left = std::max(0.0, round_half_up(interval - (store.tick_ts - store.last_wave_ts)));
    double reward = std::ceil(left * early_wave_reward_per_second(store));
    Value score_reward;
    if (run.endless) {
        reward = std::ceil(left * early_wave_reward_per_second(store) * run.db->get_endless_early_wave_reward_factor());
        const TablePtr score = run.db->get_endless_score_config();
        const double per_wave = score ? number(*score, "scorePerWave") : 0;
        const double multiplier = score ? number(*score, "scoreNextWaveMultiplier") : 0;
        const double time_factor = interval > 0 ? clamp(left / interval, 0, 1) : 0;
        const double waves = static_cast<double>(tables_in(group->get("waves")).size());
        // For group 4 with 10 points per wave, a multiplier of 2, 18 of 30 seconds left and 2
        // waves: 3 * 10 * 2 * 0.6 * 2 = 72 points.
        const double points = round_half_up((i - 1) * per_wave * multiplier * time_factor * waves);
        store.player_score += points;
        score_reward = points;
    }
    reward = std::max(0.0, reward);
    store.early_wave_reward = reward;
    store.player_gold += reward;
    emit_signal(store, "early-wave-called", Value(group), reward, left, score_reward);
}

// Leaving the loop normally is what the update takes as the end of all waves; an exception ends
// the routine as failed and leaves `waves_finished` false.
Task<> y_groups(Store& store, RunPtr run) {
    run->log.info("Wave group spawn thread STARTING");
    WaveDb& db = *run->db;
    for (int i = 1; db.has_group(i); ++i) {
        // Without a random service the seed is the group number, so the same group draws the same
        // sequence in every run.
        Random fallback = Random::from_seed(static_cast<std::uint64_t>(i));
        Random& random = store.services.random ? *store.services.random : fallback;
        TablePtr group = db.get_group(i, random, store.services.db);
        // A failure, not the end of the waves: the stage must not be won by it.
        if (!group) throw std::runtime_error("wave group " + std::to_string(i) + " is missing");
        group->set("group_idx", i);
        store.next_wave_group_ready = group;
        emit_signal(store, "next-wave-ready", Value(group));
        store.tutorial_hold_wave = false;
        const std::vector<TablePtr> waves = tables_in(group->get("waves"));
        const double interval = number(*group, "interval") / FPS;

        if (i == 1) {
            for (const TablePtr& w : waves) {
                if (const std::string* view = text_of(*w, "notification"))
                    emit_signal(store, "wave-notification", "view", *view);
            }
            // Only the player sends the first group.
            while (!store.send_next_wave) co_await next_tick();
            run->log.debug("Sending first WAVE. (Started by player)");
        } else {
            // Any one of three things ends the wait: the player's call, a forced wave, or the
            // interval running out since the previous group finished spawning.
            while (!store.send_next_wave && !store.force_next_wave && !time_reached(store.tick_ts - store.last_wave_ts, interval)) {
                co_await next_tick();
            }
        }

        run->log.info("sending WAVE group %02d (%02d waves)", i, waves.size());
        store.next_wave_group_ready.reset();
        store.wave_group_number = i;
        // Group 1 has no countdown to cut short, so it pays nothing. Must run before
        // `send_next_wave` is cleared below, as that flag tells an early call from the other two
        // ways.
        if (store.send_next_wave && i > 1) {
            early_call(store, *run, group, i, interval);
        } else {
            store.early_wave_reward = 0;
        }
        if (run->endless && i > 1) {
            const TablePtr score = db.get_endless_score_config();
            // Endless mode also pays for each group sent, early or not: group 4 at 10 points per
            // wave adds 30.
            store.player_score += (i - 1) * (score ? number(*score, "scorePerWave") : 0);
            const TablePtr& settings = store.services.settings;
            store.gems_collected += (settings ? settings->get("endless_gems_for_wave").number_or(0) : 0) * (i - 1);
        }
        store.send_next_wave = false;
        store.current_wave_group = group;
        emit_signal(store, "next-wave-sent", Value(group));

        for (const TablePtr& w : waves) {
            w->set("group_idx", i);
            // The first group's view notices went out before the wait for the player, so they are
            // not repeated here.
            if (i > 1) {
                if (const std::string* view = text_of(*w, "notification"))
                    emit_signal(store, "wave-notification", "view", *view);
            }
            if (const std::string* icon = text_of(*w, "notification_second_level")) {
                emit_signal(store, "wave-notification", "icon", *icon);
            }
            // All waves of the group start together, so their delays run side by side and do not
            // add up.
            store.waves_active.push_back(Routine::start(y_wave(store, run, w)));
        }
        run->log.info("WAVE group %d about to wait for all its spawner threads to finish", i);
        while (store.tutorial_hold_wave || !store.waves_active.empty()) co_await next_tick();
        store.current_wave_group.reset();
        // The next countdown starts here, when the group has finished spawning, not when it was
        // sent.
        store.last_wave_ts = store.tick_ts;
    }
    run->log.info("WAVE spawn thread FINISHED");
}

}  // namespace

System make_wave_spawn_system(LogHub& logs, KillAllEnemies kill_all_enemies) {
    if (!kill_all_enemies) kill_all_enemies = kill_enemies_for_forced_wave;
    auto run =
        std::make_shared<TableRun>(TableRun{Logger(logs, "wave_spawn"), std::move(kill_all_enemies), nullptr, false});
    System s;
    s.name = "wave_spawn";
    s.init = [run](Store& store) {
        WaveDb* db = wave_db_of(store);
        if (!db || db->format() != WaveFormat::table) {
            run->log.warning("Wave format is not table, skipping wave_spawn system");
            return SystemInit::skip;
        }
        run->db = db;
        run->endless = store.level_mode == GAME_MODE_ENDLESS;
        store.wave_group_number = 0;
        store.wave_group_total = db->groups_count();
        store.waves_finished = false;
        store.last_wave_ts = 0;
        store.waves_active.clear();
        store.wave_signals = Table::make();
        store.send_next_wave = false;
        store.force_next_wave = false;
        store.next_wave_group_ready.reset();
        store.current_wave_group.reset();
        store.early_wave_reward = 0;
        store.tutorial_hold_wave = false;
        // With 0 gems per wave in endless mode, the gem keeper there carries none.
        store.gems_per_wave = run->endless ? 0 : wave_gems_per_wave(store, db->all_waves_count());
        store.endless_config = run->endless ? db->table() : TablePtr();
        // Started last, because the routine relies on `run->db` and on the wave fields reset
        // above.
        store.wave_spawn_thread = Routine::start(y_groups(store, run));
        return SystemInit::keep;
    };
    // The routines hold a reference to the store, so they are dropped when the system ends.
    s.destroy = [](Store& store) {
        store.wave_spawn_thread.reset();
        store.waves_active.clear();
    };
    s.on_insert = [run](const EntityPtr& e, Store& store) {
        // The mark on the entity keeps the progression from being applied twice if it is inserted
        // again. It covers every enemy or endless entity, not just those spawned here.
        if (run->endless && (e->enemy || e->endless) && !e->extra.get("_entity_progression_done").truthy()) {
            run->db->set_entity_progression(*e, store.wave_group_number);
            e->extra.set("_entity_progression_done", true);
        }
        return true;
    };
    s.on_update = [run](double, double, Store& store) {
        // Emptying the list first lets the main routine, resumed just below, leave its wait for
        // the current group and send the next one in the same tick, unless `tutorial_hold_wave`
        // holds it. The flag is therefore cleared only at the end of the update.
        if (store.force_next_wave) {
            // The current group's remaining creeps never come.
            store.waves_active.clear();
            run->kill_all_enemies(store);
        }
        // The local pointer keeps the routine alive while it runs, even if the code it resumes
        // replaces or resets the one in the store; hence the comparisons before each reset.
        if (RoutinePtr co = store.wave_spawn_thread) {
            const RoutineState state = co->resume();
            if (state == RoutineState::finished) {
                if (store.wave_spawn_thread == co) store.wave_spawn_thread.reset();
                store.waves_finished = true;
                run->log.debug("++++ WAVES FINISHED");
            } else if (state == RoutineState::failed) {
                run->log.error("Error resuming wave_spawn_thread co: %s", failure_trace(*co));
                if (store.wave_spawn_thread == co) store.wave_spawn_thread.reset();
            }
        }
        // Walks a copy, since a resumed spawner may lead to changes in `waves_active`. Ended
        // routines are then removed by identity, so ones added meanwhile stay.
        const std::vector<RoutinePtr> spawners = store.waves_active;
        std::vector<RoutinePtr> ended;
        for (std::size_t i = 0; i < spawners.size(); ++i) {
            const RoutineState state = spawners[i]->resume();
            if (state == RoutineState::failed) {
                run->log.error("Error resuming spawner thread (%s): %s", i + 1, failure_trace(*spawners[i]));
            }
            // A failed spawner leaves the list like a finished one, so one broken wave does not
            // hold up its group forever.
            if (state != RoutineState::suspended) ended.push_back(spawners[i]);
        }
        std::erase_if(store.waves_active,
                      [&](const RoutinePtr& co) { return std::find(ended.begin(), ended.end(), co) != ended.end(); });
        store.force_next_wave = false;
    };
    return s;
}

}  // namespace zq

/*
 * Plays the speech bubbles of a level in step with its waves. On insertion the taunts file is read
 * and its sequence is stored in the entity's extra table; a name or file that cannot be used is
 * logged and the insertion refused. The update coroutine then picks the part for the current mode
 * and, wave by wave, waits for each group's time, shows a bubble and moves on. The interrupt flag
 * in the extra table and the store's wave number can change while it waits, so both are read again
 * after waits.
 */
#include "framework/behaviours/taunts_controller.hpp"

#include <algorithm>
#include <filesystem>
#include <string>

#include "framework/behaviours/levels_folder.hpp"
#include "framework/core/log.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/taunts_spawner.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/level_files.hpp"

namespace zq {
namespace {

// A file name from data may name a file of the levels folder only.
bool safe_file_name(std::string_view name) {
    // Both kinds of slash are refused on every platform, and two dots in a row anywhere in the
    // name, so even "a..b" is turned down.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// Call this after the name check: joining an absolute path would replace the levels folder instead
// of extending it.
std::filesystem::path taunts_file(const Store& store, std::string_view load_file) {
    std::string name(load_file);
    if (std::filesystem::path(name).extension().empty()) name += ".tbl";
    return stage_levels_dir(store) / name;
}

bool taunts_insert(const EntityPtr& self, Store& store, MainScript&) {
    const std::string* load_file = self->extra.get("load_file").if_string();
    // Without a file name the entity is still accepted; it then has no groups from a file.
    if (!load_file) return true;
    std::string reason;
    TablePtr data;
    if (!safe_file_name(*load_file)) {
        reason = "not a file name of the levels folder";
    } else {
        LevelFileRead read = eval_file(taunts_file(store, *load_file), nullptr);
        data = read.data;
        reason = read.error;
    }
    // A refused name and a failed read both leave data null, so one branch reports either with its
    // reason.
    if (!data) {
        behaviour_log(store).error("taunts_controller failed loading file %s: %s", *load_file, reason);
        return false;
    }
    self->extra.set("sequence", data->get("sequence"));
    return true;
}

bool interrupted(const Entity& self) {
    return self.extra.get("interrupt").truthy();
}

// One set name of a group's set field: the name, or one drawn from the list.
std::optional<Name> draw_set(Store& store, const Value& field) {
    // A single name uses up no random value. An empty list or an entry that is not a string gives
    // no set, and the group then shows nothing.
    if (const std::string* one = field.if_string()) return Name(*one);
    if (const Table* list = field.if_table(); list && list->length() > 0) {
        const Value picked = store_random(store).pick(*list);
        if (const std::string* s = picked.if_string()) return Name(*s);
    }
    return std::nullopt;
}

Task<> taunts_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The values stay in locals because the table pointers taken from them are used across
    // suspensions.
    const Value sequence = self->extra.get("sequence");
    const Table* all_modes = sequence.if_table();
    const Value mode_value = all_modes ? all_modes->get(Key(store.level_mode)) : Value();
    const Table* waves = mode_value.if_table();
    const TauntTextLookup text = [&store](std::string_view key) { return localized(store, key); };

    while (!store.waves_finished && !interrupted(*self)) {
        const double wave_ts = store.tick_ts;
        const double wave = store.wave_group_number;
        // The wave number is captured by value, so the test compares the live number with the wave
        // this pass began with.
        const BreakTest wave_over = [&store, self, wave] {
            return store.wave_group_number != wave || interrupted(*self);
        };
        const Value groups_value = waves ? waves->get(Key(wave)) : Value();
        bool wave_changed = false;
        if (const Table* groups = groups_value.if_table()) {
            for (const Value& group_value : groups->array()) {
                const Table* group = group_value.if_table();
                if (!group) continue;
                const double time = group->at(1).number_or(0);
                // The time left until the group is due: due at 12 s and reached at 9 s gives 3,
                // due at 3 s and reached at 8 s gives 0. The upper bound is kept at 0 or more
                // because std::clamp needs its bounds in order, even for a negative time.
                double pause = std::clamp(time - (store.tick_ts - wave_ts), 0.0, std::max(time, 0.0));
                for (;;) {
                    const double started = store.tick_ts;
                    Task<bool> wait = y_wait(store, pause, wave_over);
                    const bool broken = co_await std::move(wait);
                    // An interrupt also breaks the wait and takes this path; the coroutine then
                    // ends once the wave number changes.
                    if (broken) {
                        wave_changed = true;
                        break;
                    }
                    if (interrupted(*self)) co_return;
                    if (const std::optional<Name> set = draw_set(store, group->at(2))) {
                        TauntRequest request;
                        request.wait = true;
                        if (const double idx = group->at(3).number_or(0); idx > 0) request.index = idx;
                        Task<EntityPtr> show = y_show_taunt_set(store, self->taunts, *set, request, text);
                        const EntityPtr bubble = co_await std::move(show);
                        (void)bubble;
                    }
                    // A repeat that took no time (no bubble, no pause) would spin inside one tick.
                    if (store.tick_ts == started) co_await next_tick();
                    // The bubble is not given the break test, so a wave that changed while it
                    // showed is noticed here.
                    if (store.wave_group_number != wave) {
                        wave_changed = true;
                        break;
                    }
                    // A repeating group keeps the loop until the wave changes, so groups listed
                    // after it are not reached.
                    if (!group->at(4).truthy()) break;
                    pause = frandom(store, self->taunts->delay_min, self->taunts->delay_max);
                }
                if (wave_changed) break;
            }
        }
        // After a wave change there is no pause here, so the new wave's times count from this same
        // tick.
        if (!wave_changed) co_await next_tick();
        while (store.wave_group_number == wave) co_await next_tick();
    }
}

}  // namespace

void register_taunts_controller(EntityDb& db) {
    BehaviourRecord& r = db.scripts()["taunts_controller"];
    r.insert = &taunts_insert;
    r.update = &taunts_update;
}

}  // namespace zq

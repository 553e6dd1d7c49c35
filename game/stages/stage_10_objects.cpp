// Stage 10's door with its bell, the grab that comes out when the player
// rings it, and the two decorations that answer taps; in the level editor
// the war walker shows the point it shoots at.

#include <string>
#include <utility>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/stages/stage_10.hpp"
#include "game/stages/stage_object_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

namespace kit = stage_object_kit;

// The door and the grab controller are two coroutines that pass control to each other through
// flags in their free fields. A tap on a ready door marks it in_use, plays its opening and raises
// _signal on the controller. The controller then animates the door, spawns the grab's aura if a
// target shows up, stamps the door's _swipe_ts and later clears in_use, after which the door can
// thaw and become ready again. The walker and the yeti stand apart from this: they count taps up
// to a limit and then stop being clickable.
double number_of(const Entity& e, std::string_view key, double fallback = 0) {
    return e.extra.get(key).number_or(fallback);
}

std::string text_of(const Entity& e, std::string_view key) {
    return std::string(e.extra.get(key).string_or(""));
}

// A positive delay travels as a record with one delay field; zero or less queues the sound without
// options.
void sound_of(Store& store, const Entity& e, const char* key, double delay = 0) {
    const Value v = e.extra.get(std::string("sound_") + key);
    if (delay <= 0) {
        queue_sounds(store, v);
    } else {
        queue_sounds(store, v, Value(Table::make_record({{"delay", delay}})));
    }
}

// ---- the door and its bell ----

Task<> door_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr swipe = s35_find(store, text_of(*self, "swipe_controller"));
    s10_set(*self, "ready", true);
    s10_set(*self, "in_use", false);
    self->extra.set("_swipe_ts", store.tick_ts);
    while (true) {
        // Taps are dropped while the door cannot serve them: no controller, an inactive one, or a
        // grab under way. This has to come before the test below, or such a tap would ring the
        // bell.
        if (!swipe || !s10_flag(*swipe, "swipe_active") || s10_flag(*self, "in_use")) s35_clear_tap(*self);
        if (s35_tapped(*self) && s10_flag(*self, "ready")) {
            s35_clear_tap(*self);
            // Raised before the first wait, and lowered by swipe_update at the end of its turn.
            s10_set(*self, "in_use", true);
            s10_set(*self, "ready", false);
            sound_of(store, *self, "bell_ring");
            sound_of(store, *self, "door_open", fts(27));
            co_await kit::play(store, self, "out");
            // Raised after the opening has played, because the controller then starts its own
            // animations on this door.
            if (swipe) s10_set(*swipe, "_signal", true);
            self->extra.set("_swipe_ts", store.tick_ts);
        }
        // Thawing needs both the cooldown over and the controller finished. Counted from the
        // controller's stamp, a swipe_cooldown of 10 with a time_to_free_door of 2 thaws after
        // about 10 seconds, while 3 with 5 thaws after about 5. A boss fight keeps the door
        // frozen.
        if (time_passed(store.tick_ts - number_of(*self, "_swipe_ts"), number_of(*self, "swipe_cooldown")) &&
            !s10_flag(*self, "ready") && !s10_flag(*self, "boss_fight") && !s10_flag(*self, "in_use")) {
            sound_of(store, *self, "bell_unfreeze");
            co_await kit::play(store, self, text_of(*self, "defrost_anim"));
            // A tap on the frozen door stays pending through the thaw and would ring the bell at
            // once if it were not dropped before ready is set.
            s35_clear_tap(*self);
            s10_set(*self, "ready", true);
        }
        co_await next_tick();
    }
}

// ---- the grab ----

bool someone_in_front(Store& store, const Entity& self) {
    // Radius and filters are read from the aura's template without creating an aura, so this look
    // uses the same values the spawned grab starts with. With no such template, or one without an
    // aura part, the answer is false and the door closes without a grab.
    const EntityPtr aura = store.services.db->find_template(text_of(self, "aura_swipe"));
    if (!aura || !aura->aura) return false;
    const Vec2 at = point_of(self.extra.get("swipe_pos")).value_or(where(self));
    return !find_targets_in_range(store, store.entities, at, 0, aura->aura->radius, aura->aura->vis_flags,
                                  aura->aura->vis_bans)
                .empty();
}

Task<> swipe_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr door = s35_find(store, text_of(*self, "jt_door"));
    // Lowered at the start, so that a value already in the fields cannot begin a turn the door did
    // not ask for.
    s10_set(*self, "_signal", false);
    while (true) {
        if (door && s10_flag(*self, "_signal")) {
            // If swipe_active was switched off while the door was opening, the animations are
            // skipped, but the steps after this block still free the door.
            if (s10_flag(*self, "swipe_active")) {
                animation_start(door, Name(text_of(*self, "door_idle_anim")), std::nullopt, store.tick_ts, true, 1);
                const double start = store.tick_ts;
                bool target = false;
                while (true) {
                    // The time limit is tested before the search, so no target is looked for in
                    // the tick it runs out.
                    if (time_reached(store.tick_ts - start, number_of(*self, "swipe_wait"))) break;
                    if ((target = someone_in_front(store, *self))) break;
                    co_await next_tick();
                }
                if (target) {
                    animation_start(door, Name(text_of(*self, "door_eat_anim")), std::nullopt, store.tick_ts, false, 1);
                    sound_of(store, *self, "eat", fts(23));
                    // Places the aura inside the eat animation; the animation wait after the spawn
                    // lets the rest play out before the frost begins.
                    co_await y_wait(store, number_of(*self, "swipe_timing"));
                    s35_spawn(store, text_of(*self, "aura_swipe"), point_of(self->extra.get("swipe_pos")));
                    co_await y_animation_wait(store, door);
                }
                sound_of(store, *self, "bell_freeze", fts(4));
                co_await kit::play(store, door, text_of(*self, "bell_frost_anim"));
                sound_of(store, *self, "door_close", fts(73));
                co_await kit::play(store, door, text_of(*self, "door_end_anim"));
            }
            // The signal is lowered while in_use still keeps the door from ringing, so no new
            // signal can be wiped here. The stamp restarts the door's cooldown from the end of the
            // grab.
            s10_set(*self, "_signal", false);
            door->extra.set("_swipe_ts", store.tick_ts);
            co_await y_wait(store, number_of(*self, "time_to_free_door"));
            s10_set(*door, "in_use", false);
        }
        co_await next_tick();
    }
}

// ---- the war walker and the yeti ----

Task<> walker_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const FreeFields& f = self->extra;
    int taps = 0;
    while (taps < 4) {
        if (s35_tapped(*self)) {
            s35_clear_tap(*self);
            ++taps;
            // Tap 2 takes sound_tap_2 and taps 1, 3 and 4 take sound_tap_1; the animations run
            // from click_1 to click_4.
            queue_sound(store, name_of(f.get(taps == 2 ? "sound_tap_2" : "sound_tap_1")));
            animation_start(self, Name("click_" + std::to_string(taps)), std::nullopt, store.tick_ts, false, 1);
        }
        co_await next_tick();
    }
    s35_set_clickable(*self, false);
    queue_sound(store, name_of(f.get("sound_break")));
    const Vec2 to = point_of(f.get("shoot_pos")).value_or(where(*self) + Vec2{-50, -50});
    const Table* offsets = f.get("bullet_offsets").if_table();
    const Table* times = f.get("bullet_hit_times").if_table();
    // Each entry is a wait after the previous volley, not a time from the start: waits of 0.5 and
    // 0.3 with two offsets fire two bullets at 0.5 and two more at 0.8. Without either list
    // nothing is fired.
    for (const Value& wait : times ? times->array() : std::vector<Value>{}) {
        co_await y_wait(store, wait.number_or(0));
        for (const Value& off : offsets ? offsets->array() : std::vector<Value>{}) {
            EntityPtr b = store.services.db->create_entity(f.get("bullet_t").string_or(""));
            // A shot whose template is unknown or has no bullet part is skipped, while the waits
            // between volleys go on.
            if (!b || !b->bullet) continue;
            const Vec2 from = where(*self) + point_of(off).value_or(Vec2{});
            if (!b->pos) b->pos = Ref<Pos>::make();
            b->pos->x = from.x;
            b->pos->y = from.y;
            b->bullet->from = from;
            b->bullet->to = to;
            b->bullet->source_id = self->id;
            queue_insert(store, b);
        }
    }
}

// The editor's marker of the walker's target, 50 left of and 50 below it when unset.
constexpr kit::EditorPoint k_walker_shoot_point{"editor_pillar_rally_point", "shoot_pos_point_id", "shoot_pos", {-50, -50}};

// The result of placing the marker is ignored, so the walker stays in the editor either way. The
// marker's default offset repeats the fallback in walker_update; the two must change together, or
// the editor would show a point the walker does not shoot at.
bool walker_editor_insert(const EntityPtr& self, Store& store) {
    (void)kit::insert_editor_point(store, self, k_walker_shoot_point);
    return true;
}

Task<> walker_editor_update(EntityPtr self, Store& store) {
    co_await kit::y_follow_editor_point(store, self, k_walker_shoot_point);
}

// The first tap also unhides the front sprite. Each of the two taps plays its click animation and
// then loops the idle of the same number, so idle_2 is what remains at the end.
Task<> yeti_update(EntityPtr self, Store& store, Ref<MainScript>) {
    int taps = 0;
    while (taps < 2) {
        if (s35_tapped(*self)) {
            s35_clear_tap(*self);
            ++taps;
            if (self->render && !self->render->sprites.empty()) self->render->sprites.front()->hidden = false;
            queue_sound(store, Name("Stage10YetiTap"));
            co_await kit::play(store, self, "click_" + std::to_string(taps));
            animation_start(self, Name("idle_" + std::to_string(taps)), std::nullopt, store.tick_ts, true, 1);
        }
        co_await next_tick();
    }
    s35_set_clickable(*self, false);
}

}  // namespace

void register_stage_10_object_behaviours(EntityDb& db) {
    BehaviourTable& t = db.scripts();
    t[k_s10_door].update = &door_update;
    t[k_s10_swipe].update = &swipe_update;
    t["decal_stage_10_walker"].update = &walker_update;
    t["decal_stage_10_walker"].editor_insert = &walker_editor_insert;
    t["decal_stage_10_walker"].editor_update = &walker_editor_update;
    t["decal_stage_10_yeti"].update = &yeti_update;
}

}  // namespace zq::game

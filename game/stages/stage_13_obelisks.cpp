/*
 * Runs the two obelisk entities of stage 13 as coroutines that poll flags on their own entity
 * between waits. The charge hook only raises `_charged` and `_charged_now`, and the sunray
 * obelisk's loop acts on them when it next reads them. `_charged_now` is a charge still to be
 * shown, `_charged` one still to be spent by a tap. The broken obelisk waits in the same manner
 * for `summoned`.
 */
#include "game/stages/stage_13_obelisks.hpp"

#include <optional>
#include <span>
#include <vector>

#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_object_kit::clear_tap;
using stage_object_kit::play;
using stage_object_kit::start;
using stage_object_kit::tapped;

const Value& sunray(const Entity& e, std::string_view key) {
    return rec(free_field(e, "sunray"), key);
}

std::string_view anim(const Entity& e, std::string_view key, std::string_view fallback) {
    const std::string* s = sunray(e, key).if_string();
    return s ? std::string_view(*s) : fallback;
}

void sound(Store& store, const Entity& e, std::string_view key) {
    if (e.sound_events) queue_sounds(store, e.sound_events->extra.get(key));
}

// Whether the first sunray tower says it is charged.
bool tower_charged(Store& store, const Entity& obelisk) {
    const std::optional<Name> t = name_of(free_field(obelisk, "sunray_tower"));
    const std::vector<EntityPtr> towers = t ? find_all_t(&store, t->view()) : std::vector<EntityPtr>{};
    if (towers.empty() || !towers.front()->events) return false;
    for (const Ref<Event>& ev : towers.front()->events->list) {
        if (!ev || ev->name != Name(k_stage_13_is_charged) || !ev->on_event) continue;
        // The hook replies by writing `answer` into this table, which is read here after the call;
        // the operation's own argument is left nil.
        TablePtr out = Table::make();
        const Value args[] = {Value(), Value(out)};
        ev->on_event(towers.front(), store, k_stage_13_is_charged, std::span<const Value>(args, 2));
        return out->get("answer").truthy();
    }
    return false;
}

void set_blocked(Entity& e, bool blocked) {
    if (e.tower) {
        e.tower->blocked = blocked;
        e.tower->can_hover = !blocked;
    }
    if (e.ui) {
        e.ui->can_click = !blocked;
        e.ui->can_hover = !blocked;
    }
}

// Blocks itself before the first wait, and takes clicks only after the appear animation has run
// out, or at once if no `appear_anim` is set. The coroutine then ends, so it never blocks the
// entity again.
Task<> broken_obelisk_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set_blocked(*self, true);
    while (!flag(*self, "summoned")) co_await next_tick();
    if (const std::optional<Name> a = name_of(free_field(*self, "appear_anim"))) co_await play(store, self, a->view());
    set_blocked(*self, false);
}

// Leaves animation and sound to the update loop, so the event and the check at start can both use
// it. A second charge before the tap sets the same flags again: charges do not add up.
void obelisk_set_charged(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    self->extra.set("_charged", Value(true));
    self->extra.set("_charged_now", Value(true));
    if (self->ui) self->ui->can_select = false;
}

// Each pass uses up one shot and then waits, the last one included: with the defaults of 6 shots
// and 0.27 s the waits come to 1.62 s, plus any animation waited for when no foe is found. Without
// an attack the burst ends at once.
Task<> burst(Store& store, EntityPtr self) {
    const Attack* a = self->attacks && !self->attacks->list.empty() ? self->attacks->list.front().get() : nullptr;
    const int shots = static_cast<int>(num(sunray(*self, "shots"), 6));
    const double between = num(sunray(*self, "time_between_shots"), 0.27);
    for (int i = 0; i < shots && a; ++i) {
        // The target is searched for again at each shot, so a foe that dies or leaves the range
        // does not hold the rest of the burst.
        const std::optional<ForemostHead> foe =
            find_foremost_head(store, store.entities, where(*self), a->min_range.value_or(0), a->max_range.value_or(200),
                               a->node_prediction, a->vis_flags, a->vis_bans);
        if (foe && a->bullet) {
            if (a->animation) animation_start(self, *a->animation, std::nullopt, store.tick_ts, false);
            const Vec2 off = point_of(a->extra.get("ray_start_offset")).value_or(Vec2{});
            const Vec2 from = where(*self) + off;
            const Vec2 hit = foe->enemy->unit ? foe->enemy->unit->hit_offset : Vec2{};
            EntityPtr b = make_at(store, a->bullet->view(), from);
            if (b && b->bullet) {
                b->bullet->from = from;
                b->bullet->to = where(*foe->enemy) + hit;
                b->bullet->target_id = foe->enemy->id;
                b->bullet->source_id = self->id;
                b->bullet->damage_factor = self->tower->damage_factor;
                queue_insert(store, b);
            }
        } else {
            while (!animation_finished(store, self)) co_await next_tick();
            // No foe, or an attack without a bullet: the shot is lost, not saved, and the obelisk
            // goes idle once its animation is over.
            if (const std::string* idle = a->extra.get("animation_idle").if_string()) start(self, *idle);
        }
        co_await y_wait(store, between);
    }
}

Task<> sunray_obelisk_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->extra.set("_charged", Value(false));
    self->extra.set("_charged_now", Value(false));
    co_await play(store, self, anim(*self, "buy_start_anim", "buy_start"));
    start(self, anim(*self, "idle_loop_anim", "idle_loop"));
    // The tower may have finished its charge before this obelisk was built, an event it could not
    // receive, so the state is asked for once.
    if (tower_charged(store, *self)) obelisk_set_charged(self, store, k_stage_13_set_charged, {});
    while (true) {
        if (flag(*self, "_charged_now")) {
            // Cleared before the animation is waited for, so that a charge arriving meanwhile is
            // shown in its turn.
            self->extra.set("_charged_now", Value(false));
            sound(store, *self, "power_up");
            co_await play(store, self, anim(*self, "charged_anim", "charged"));
            start(self, anim(*self, "charged_loop_anim", "charged_loop"));
        }
        if (flag(*self, "_charged") && tapped(*self)) {
            clear_tap(*self);
            // Set before the burst, not after it, because a charge that arrives during the burst
            // turns it off again through the hook.
            if (self->ui) self->ui->can_select = true;
            sound(store, *self, "power_up");
            co_await burst(store, self);
            sound(store, *self, "power_down");
            co_await play(store, self, anim(*self, "shoot_end_anim", "shoot_end"));
            start(self, anim(*self, "idle_loop_anim", "idle_loop"));
            // A charge that came during the burst stays for the next tap.
            if (!flag(*self, "_charged_now")) self->extra.set("_charged", Value(false));
        }
        // No tap is kept for later, charged or not.
        clear_tap(*self);
        co_await next_tick();
    }
}

}  // namespace

void register_stage_13_obelisk_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_stage_13_broken_sunray_obelisk"].update = &broken_obelisk_update;
    s["tower_stage_13_sunray_obelisk"].update = &sunray_obelisk_update;
}

void bind_stage_13_obelisk_events(EntityDb& db) {
    stage_08_kit::bind_event(db, "tower_stage_13_sunray_obelisk", k_stage_13_set_charged, &obelisk_set_charged);
}

}  // namespace zq::game

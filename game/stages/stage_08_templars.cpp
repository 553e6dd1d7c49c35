/*
 * Drives two groups of allied soldiers through per-entity routines that yield between ticks. An
 * archer is inserted away from its rally point, walks to it, then hands over to the shared barrack
 * routine, while a separate aura unhides second-wall archers near itself. The swordsmen work as a
 * squad: a controller queues them with their path, subpath, node and its own id as fields, then
 * waits on its soldiers_alive count. They lower that count through count_off, from either the
 * death path or the remove hook, and the next squad starts its cooldown when it reaches zero. The
 * register and bind functions at the end attach all this to the entity database.
 */
#include "game/stages/stage_08_templars.hpp"

#include <optional>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/routine_sleep.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"

namespace zq::game {
namespace {

using namespace stage_08_kit;

constexpr std::string_view k_archer_t = "soldier_stage_08_templar_archer";

// ---- archers ----

bool archer_insert(const EntityPtr& self, Store& store, MainScript& script) {
    // The insert position is the rally point, so it has to be read before put_at moves the archer
    // to its starting offset.
    const Vec2 rally = where(*self);
    if (self->nav_rally) {
        self->nav_rally->new_ = true;
        place_rally(*self, rally);
    }
    if (self->motion) self->motion->arrived = false;
    // Only a wall_id equal to 1 picks the first wall's offset; a missing editor or another value
    // falls to the second wall's.
    const bool wall_1 = self->editor && self->editor->extra.get("wall_id") == Value(1.0);
    put_at(*self, rally + (wall_1 ? k_stage_08_archer_offset_wall_1 : k_stage_08_archer_offset_wall_2));
    return soldier_barrack_insert(self, store, script);
}

Task<> archer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // The top speed stays 0 until the wall's phase lets the archer walk in.
    while (self->nav_rally && self->nav_rally->new_) {
        (void)co_await y_soldier_new_rally(store, self);
        // If the rally walk returns with new_ still set, this yields a tick; without it the loop
        // would spin inside one tick and never let the game go on.
        if (self->nav_rally->new_) co_await next_tick();
    }
    animation_start(self, Name("idle"), true, store.tick_ts, true);
    co_await soldier_barrack_update(self, store, script);
}

// Only sprites change here: nothing enters the world during the walk, so it
// steps over the slots by address, without a copy of its archers. Out of the
// routine: there the walk's place would live in the frame.
[[gnu::noinline]] void show_archers_near(const EntityMap& entities, Vec2 centre, double radius) {
    static const Name archer_t(k_archer_t);
    const EntityMap::Slot* slots = entities.slot_data();
    const std::size_t n = entities.slot_count();
    for (std::size_t at = 0; at < n; ++at) {
        // A slot that is not live is passed over before its value is touched, since the walk
        // covers the raw slot array, gaps included.
        if (!slots[at].live) continue;
        const EntityPtr& archer = slots[at].kv.second;
        // The radius itself is outside, so a radius of 0, used when there is no aura, shows
        // nobody.
        if (archer->template_name != archer_t || distance(where(*archer), centre) >= radius) continue;
        // Nothing here hides an archer again: once shown by the aura, it stays shown after the
        // aura is switched off.
        if (archer->render && !archer->render->sprites.empty()) archer->render->sprites.front()->hidden = false;
    }
}

Task<> aura_archers_visibility_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // The phases write it once a phase; disabled, it sleeps until they do
    // (its cycle and aura matter only while enabled).
    KeptField enabled("enabled");
    // Starting from 0 makes the first enabled pass measure the whole time since the store's clock
    // began, so it normally fires without waiting out a cycle.
    double last = 0;
    while (true) {
        const bool on = enabled.of(*self).truthy();
        const double cycle = self->aura ? self->aura->cycle_time : 0.5;
        if (on && time_reached(store.tick_ts - last, cycle)) {
            last = store.tick_ts;
            show_archers_near(store.entities, where(*self), self->aura ? self->aura->radius : 0);
        }
        if (on) {
            co_await next_tick();
        } else {
            co_await y_fields_written(store, *self, script);
        }
    }
}

// ---- swordsmen ----

void count_off(Store& store, Entity& swordsman) {
    // A swordsman who dies is counted off by his update and again by the remove hook. The flag
    // makes the second call do nothing, so a squad of 3 with one death goes to 2, not 1.
    if (flag(swordsman, "_counted")) return;
    set(swordsman, "_counted", Value(true));
    // The controller is looked up by id and may be gone by now; then there is no count left to
    // lower.
    if (EntityPtr cont = by_id(store, free_field(swordsman, "cont_ref")))
        set(*cont, "soldiers_alive", Value(field(*cont, "soldiers_alive") - 1));
}

Task<> controller_swordsmen_update(EntityPtr self, Store& store, Ref<MainScript>) {
    set(*self, "soldiers_alive", Value(0.0));
    co_await y_wait(store, fts(3));
    const std::optional<Name> templar_t = name_of(free_field(*self, "templar_t"));
    const PathDb* paths = store.services.path_db;
    // Without a template name or paths the controller ends for good and sends no squad.
    if (!templar_t || !paths) co_return;
    while (true) {
        // Path and squad size are read again for each squad, so a change to these fields takes
        // effect from the next one.
        const int pi = static_cast<int>(field(*self, "path_id", 1));
        const int end = paths->get_end_node(pi).value_or(1);
        const int count = static_cast<int>(field(*self, "spawn_count", 3));
        for (int i = 1; i <= count; ++i) {
            // Subpaths go round 1, 2, 3 while the squad strings out three nodes apart. With end =
            // 60, soldier 1 gets subpath 1 at node 57, soldier 3 gets subpath 3 at 51, and soldier
            // 4 is back on subpath 1 at 48.
            const int spi = (i - 1) % 3 + 1;
            const int ni = end - 3 * i;
            EntityPtr s = make_at(store, templar_t->view(), node_at(store, pi, spi, ni).value_or(where(*self)));
            if (!s) continue;
            set(*s, "path_id", Value(static_cast<double>(pi)));
            set(*s, "subpath_id", Value(static_cast<double>(spi)));
            set(*s, "starting_ni", Value(static_cast<double>(ni)));
            set(*s, "source_id", Value(static_cast<double>(self->id)));
            set(*s, "cont_ref", Value(static_cast<double>(self->id)));
            // There is no wait between queuing the squad and setting the count below, so no
            // soldier's routine can count off before the count is in place.
            queue_insert(store, s);
        }
        set(*self, "soldiers_alive", Value(static_cast<double>(count)));
        while (field(*self, "soldiers_alive") > 0) co_await next_tick();
        // The cooldown runs from the moment the squad is counted off, not from when it was sent.
        co_await y_wait(store, field(*self, "spawn_cooldown"));
    }
}

// The node index falls as he marches, so he goes from near the road's end towards its start, one
// rally point at a time, and fights whatever holds him up on the way.
Task<> swordsman_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const int pi = static_cast<int>(field(*self, "path_id", 1));
    const int spi = static_cast<int>(field(*self, "subpath_id", 1));
    int ni = static_cast<int>(field(*self, "starting_ni", 1));
    place_rally(*self, node_at(store, pi, spi, ni).value_or(where(*self)));
    // A set _bans field marks a ban on everything that is still to be lifted; clearing the field
    // afterwards records that it has been popped.
    if (self->vis && !self->vis->extra.get("_bans").is_nil()) {
        BanStack(*self->vis).pop(BanRow{BanOp::set, F_ALL});
        self->vis->extra.set("_bans", Value());
    }
    while (true) {
        // With steps of 3, a march through nodes 7, 4 and 1 ends here at 1. He is removed without
        // a death, and swordsman_remove does the counting.
        if (ni < 3) {
            queue_remove(store, self);
            co_return;
        }
        if (self->health && self->health->dead) {
            // Counting comes before the death sequence, so the controller need not wait for that
            // to finish.
            count_off(store, *self);
            co_await y_soldier_death(store, self);
            co_return;
        }
        StepResult fight;
        if (auto step = start_soldier_melee_attacks(store, self, fight)) fight = co_await std::move(*step);
        const bool keep_on = self->melee && self->melee->continue_in_cooldown;
        // A fight in progress or just finished holds the march for this tick. During a cooldown he
        // stands too, unless his melee allows him to carry on.
        if (fight.busy || fight.status == A_DONE || (fight.status == A_IN_COOLDOWN && !keep_on)) {
            co_await next_tick();
            continue;
        }
        // Being within 5 units counts as having arrived. The next rally point is then set three
        // nodes further on, and the walk towards it starts in the same pass.
        if (self->nav_rally && self->nav_rally->pos &&
            distance(where(*self), Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y}) < 5) {
            ni -= 3;
            place_rally(*self, node_at(store, pi, spi, ni).value_or(where(*self)));
        }
        // He regenerates only on ticks when there was no walking step to make.
        if (!soldier_go_back_step(store, self)) soldier_regen(store, self);
        co_await next_tick();
    }
}

bool swordsman_remove(const EntityPtr& self, Store& store, MainScript&) {
    count_off(store, *self);
    return true;
}

}  // namespace

// A candidate without a path position, or a store without paths, is refused rather than let
// through.
bool stage_08_templar_archer_filter(const EntityPtr& candidate, const EntityPtr&, Store& store) {
    const PathDb* paths = store.services.path_db;
    return candidate->nav_path && paths &&
           paths->is_node_valid(static_cast<int>(candidate->nav_path->pi), static_cast<int>(candidate->nav_path->ni),
                                NF_RANGE);
}

void register_stage_08_templar_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& archer = s[k_archer_t];
    archer.insert = &archer_insert;
    archer.update = &archer_update;
    archer.get_info = &soldier_barrack_get_info;
    s["aura_stage_08_archers_visibility"].update = &aura_archers_visibility_update;
    s["controller_stage_08_templar_swordsmen"].update = &controller_swordsmen_update;
    BehaviourRecord& swordsman = s["soldier_stage_08_templar_swordsman"];
    swordsman.update = &swordsman_update;
    swordsman.remove = &swordsman_remove;
}

void bind_stage_08_templar_filters(EntityDb& db) {
    const EntityPtr t = db.find_template(k_archer_t);
    // Only the first ranged attack gets the filter; a template lacking any part of this chain is
    // left as it is.
    if (!t || !t->ranged || t->ranged->attacks.empty() || !t->ranged->attacks.front()) return;
    t->ranged->attacks.front()->filter_fn = &stage_08_templar_archer_filter;
    // It only reads the candidate's node and the paths.
    mark_ranged_filter_without_effects(&stage_08_templar_archer_filter);
}

}  // namespace zq::game

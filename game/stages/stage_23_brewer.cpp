// The old brewer of stage 23 and his puzzle: the mushrooms that grow by his
// cauldron once the first wave is on its way answer taps, and each tapped
// one is cut and thrown in. With all of them in, the order is checked
// against his secret one: right, the cauldron turns gold and he flings a
// potion at the druid tower; wrong, it blows up. The mushrooms then grow
// back for the next try. The grove's plants sway now and then.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_23.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_object_kit::set_clickable;

double field(const Entity& e, std::string_view key, double fallback = 0) { return num(free_field(e, key), fallback); }

// Seconds from the start of an animation to frame `n` (counted from 1).
double frame_time(const Entity& e, std::string_view key) { return std::max(0.0, field(e, key, 1) - 1) / 30; }

// Seconds between two starts given as a pair {a, b} of frames.
double sync_time(const Entity& e, std::string_view key) {
    const Table* pair = free_field(e, key).if_table();
    // Without a usable pair the result is 0, so the brewer's cheer or dismay and the cauldron's
    // answer start together.
    if (!pair || pair->array().size() < 2) return 0;
    // A pair {31, 16} gives (31 - 16) / 30 = 0.5 s. A second number larger than the first gives a
    // negative time, which until() treats as already past.
    return (pair->array()[0].number_or(0) - pair->array()[1].number_or(0)) / 30;
}

// One draw from the store's random source is scaled to the range: a draw of 0.25 between 2 and 6
// gives 3.
double between(Store& store, double lo, double hi) { return lo + game_random(store).real() * (hi - lo); }

// Plays without looping, so that animation_finished can come true; the waits below that end on it
// depend on this.
void start_once(const EntityPtr& e, std::string_view anim, double ts) {
    animation_start(e, Name(anim), std::nullopt, ts, false, 1, true);
}

// Returns a copy of the ids under `_queue`, skipping entries that are not numbers. Changes to the
// copy count only once set_queue writes them back.
std::vector<EntityId> queue_of(const Entity& druid) {
    std::vector<EntityId> out;
    if (const Table* q = free_field(druid, "_queue").if_table())
        for (const Value& v : q->array())
            if (v.is_number()) out.push_back(static_cast<EntityId>(v.as_number()));
    return out;
}

// Replaces the whole list with a fresh table. Whoever changes the queue must read, edit and write
// it within one tick, or ids added in between are lost.
void set_queue(Entity& druid, const std::vector<EntityId>& ids) {
    TablePtr q = Table::make();
    for (const EntityId id : ids) q->push(Value(static_cast<double>(id)));
    druid.extra.set("_queue", Value(q));
}

// Runs the puzzle for one druid entity and talks to the mushrooms through free fields only. On the
// druid, `_queue` holds tapped ids and `_accepting` says whether taps count; on a mushroom,
// `_druid` names its brewer, `_cut` lets it fall and `_regrow_delay` sends it back to growing.
class Brewer {
public:
    Brewer(EntityPtr self, Store& store) : m_self(std::move(self)), m_store(store) {}

    // Sets up the round, then loops for good, handling at most one queued mushroom at a time;
    // pick() returns before the next id is looked at.
    Task<> run() {
        Entity& d = *m_self;
        set_queue(d, {});
        d.extra.set("_accepting", true);
        // Only the first cauldron found is used. With none, m_cauldron stays empty, the cauldron's
        // animations and the potion are skipped, and the picks go on as usual.
        if (const std::optional<Name> c = name_of(free_field(d, "cauldron_t"))) {
            const std::vector<EntityPtr> all = find_all_t(&m_store, c->view());
            if (!all.empty()) m_cauldron = all.front();
        }
        // The mushrooms are gathered once, here. Their number is also the number of picks that
        // completes a round, so one added to the store later would take no part.
        if (const Table* names = free_field(d, "mushroom_ts").if_table()) {
            for (const Value& n : names->array()) {
                const std::string* name = n.if_string();
                if (!name) continue;
                for (const EntityPtr& m : find_all_t(&m_store, *name)) m_mushrooms.push_back(m);
            }
        }
        // mushroom_update finds its brewer through this id; until it is set, a tap has nobody to
        // go to.
        for (const EntityPtr& m : m_mushrooms) m->extra.set("_druid", static_cast<double>(d.id));
        // The secret order is a shuffled list of entity ids, so it holds each mushroom found
        // exactly once.
        for (const EntityPtr& m : m_mushrooms) m_solution.push_back(m->id);
        shuffle_table(m_store, m_solution);
        while (true) {
            // Needed here as well as in the waits: a pick can return while the cauldron is still
            // playing, and its follow-up then falls due between picks.
            follow_up_step();
            std::vector<EntityId> queue = queue_of(d);
            if (!queue.empty()) {
                // The id is taken out and the shorter queue written back before pick() starts.
                // pick() spans many ticks in which mushrooms may append ids, and writing this copy
                // back afterwards would wipe them out.
                const EntityId next = queue.front();
                queue.erase(queue.begin());
                set_queue(d, queue);
                if (EntityPtr m = find_entity(m_store, next)) co_await pick(m);
            }
            co_await next_tick();
        }
    }

private:
    // Starts the remembered cauldron animation, looping, once the one before it has ended.
    // Clearing m_follow_up makes that happen once and also releases until_done().
    void follow_up_step() {
        if (!m_follow_up || !m_cauldron || !animation_finished(m_store, m_cauldron)) return;
        animation_start(m_cauldron, *m_follow_up, std::nullopt, now(m_store), true, 1, true);
        m_follow_up.reset();
    }

    // Waits for a point in time, not for a length, so several waits counted from one start do not
    // add up their tick rounding. The 1e-9 keeps a clock that lies a rounding error short of `at`
    // from costing one more tick. A time already past returns without waiting.
    Task<> until(double at) {
        while (now(m_store) < at - 1e-9) {
            co_await next_tick();
            follow_up_step();
        }
    }

    // Ends when the brewer's animation is over and the cauldron has moved on to its follow-up.
    // This can't hang for want of a cauldron, because cauldron_plays sets no follow-up without
    // one.
    Task<> until_done() {
        while (!animation_finished(m_store, m_self) || m_follow_up) {
            co_await next_tick();
            follow_up_step();
        }
    }

    // Starts `once` now and leaves `then` to follow_up_step. A call made before the last follow-up
    // has started replaces it.
    void cauldron_plays(std::string_view once, std::string_view then) {
        if (!m_cauldron) return;
        start_once(m_cauldron, once, now(m_store));
        m_follow_up = Name(then);
    }

    // One cut and throw, with its moments counted from `noted`, the start of the brewer's
    // animation. An early pick returns to idle; the one that fills the round goes on to the
    // verdict.
    Task<> pick(EntityPtr mushroom) {
        Entity& d = *m_self;
        // Mushrooms still read their taps while this is false but drop them, so a tap in this
        // stretch is lost, not queued.
        d.extra.set("_accepting", false);
        m_picks.push_back(mushroom->id);
        const double noted = now(m_store);
        start_once(m_self, free_field(*mushroom, "druid_anim").string_or("idle"), noted);
        co_await until(noted + frame_time(d, "cut_frame"));
        // The mushroom waits on this flag before it plays its own cut, which ties its fall to the
        // brewer's cut frame. It clears the flag itself.
        mushroom->extra.set("_cut", true);
        queue_sound(m_store, name_of(free_field(d, "sound_pickup")));
        co_await until(noted + frame_time(d, "cauldron_frame"));
        if (const Table* steps = free_field(d, "cauldron_steps").if_table();
            steps && m_picks.size() <= steps->array().size()) {
            // The step goes by how many are in, not by which mushroom it was: the second pick
            // reads index 1. Picks beyond the end of the list leave the cauldron as it is.
            const Table* step = steps->array()[m_picks.size() - 1].if_table();
            if (step && step->array().size() >= 2) {
                cauldron_plays(step->array()[0].string_or("idle_normal"), step->array()[1].string_or("idle_normal"));
                // A step is {animation, follow-up, sound}, and the sound may be left out.
                if (step->array().size() >= 3) queue_sound(m_store, name_of(step->array()[2]));
            }
        }
        if (m_picks.size() < m_mushrooms.size()) {
            // Taps count again from this frame, before the throw has ended. An id queued now waits
            // until pick() returns and run() reads the queue.
            co_await until(noted + frame_time(d, "queue_frame"));
            d.extra.set("_accepting", true);
            // Waits for the brewer alone, unlike until_done(); a cauldron follow-up still due is
            // left to later ticks.
            while (!animation_finished(m_store, m_self)) {
                co_await next_tick();
                follow_up_step();
            }
            start_once(m_self, "back_to_idle", now(m_store));
            while (!animation_finished(m_store, m_self)) {
                co_await next_tick();
                follow_up_step();
            }
            start_once(m_self, "idle", now(m_store));
            co_return;
        }
        co_await until(noted + frame_time(d, "result_frame"));
        // Compares ids place by place. For a solution of 7, 3, 9 the picks 7, 3, 9 are right and
        // 3, 7, 9 are wrong.
        const bool right = m_picks == m_solution;
        // Emptied before either outcome plays, so the next round counts from one again.
        m_picks.clear();
        double regrow = 0;
        if (right) {
            const double shown = now(m_store);
            start_once(m_self, "sale_bien", shown);
            co_await until(shown + sync_time(d, "success_sync_frames"));
            // Taken after the sync wait, because potion_frame counts from the start of the
            // cauldron's golden animation and not from the brewer's.
            const double gold = now(m_store);
            cauldron_plays("dorado_bien", "idle_normal");
            co_await until(gold + frame_time(d, "potion_frame"));
            queue_sound(m_store, name_of(free_field(d, "sound_potion_fling")));
            fling_potion();
            co_await until_done();
            regrow = field(d, "solved_regrow_delay");
            // Only a solved round draws a new order; a failed one leaves m_solution as it was, so
            // the next try is at the same puzzle.
            const std::vector<EntityId> solved = m_solution;
            // With two or more mushrooms another order always exists.
            if (m_solution.size() > 1)
                while (m_solution == solved) shuffle_table(m_store, m_solution);
        } else {
            const double shown = now(m_store);
            start_once(m_self, "sale_mal", shown);
            co_await until(shown + sync_time(d, "fail_sync_frames"));
            cauldron_plays("dorado_explota", "idle_normal");
            queue_sound(m_store, name_of(free_field(d, "sound_cauldron_explode")),
                        free_field(d, "sound_cauldron_explode_args"));
            co_await until_done();
            regrow = field(d, "regrow_delay");
        }
        start_once(m_self, "idle", now(m_store));
        // Each mushroom gets the shared delay plus its own random share, so with 4 and a random
        // part of 2 they grow back between 4 and 6 s from now. The field's mere presence is what
        // ends their wait, so even a delay of 0 has to be written.
        for (const EntityPtr& m : m_mushrooms)
            m->extra.set("_regrow_delay", regrow + between(m_store, 0, field(d, "regrow_delay_random")));
        // Taps may be accepted before anything has regrown, since a mushroom is clickable only
        // after its grow animation.
        d.extra.set("_accepting", true);
    }

    // Sends the potion from the cauldron to the first tower in the store that has the wanted
    // template. If a name, the cauldron or the tower is lacking, nothing is thrown and the solved
    // round still ends normally.
    void fling_potion() {
        const Entity& d = *m_self;
        const std::optional<Name> druid_t = name_of(free_field(d, "druid_t"));
        const std::optional<Name> potion_t = name_of(free_field(d, "potion"));
        if (!druid_t || !potion_t || !m_cauldron) return;
        EntityPtr tower;
        for (const auto& [id, e] : m_store.entities)
            if (e->tower && e->template_name.view() == druid_t->view()) {
                tower = e;
                break;
            }
        if (!tower) return;
        const Vec2 at = where(*m_cauldron) + point_of(free_field(d, "potion_offset")).value_or(Vec2{});
        if (EntityPtr potion = make_at(m_store, potion_t->view(), at)) {
            // Set before the insert is queued, so the potion enters the store already knowing its
            // target.
            potion->extra.set("_target_id", static_cast<double>(tower->id));
            queue_insert(m_store, potion);
        }
    }

    EntityPtr m_self;
    Store& m_store;
    EntityPtr m_cauldron;
    std::vector<EntityPtr> m_mushrooms;
    std::vector<EntityId> m_solution;
    // Ids thrown in during the current round, in order; its size also selects the cauldron step.
    std::vector<EntityId> m_picks;
    // The looping animation the cauldron still owes; empty when none is due.
    std::optional<Name> m_follow_up;
};

Task<> brewer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The brewer lives in this coroutine's frame, which stays alive while run() is awaited; run()
    // keeps using its members across every tick.
    Brewer brewer(self, store);
    co_await brewer.run();
}

// A tap is read and cleared on every tick.
bool take_tap(Entity& e) {
    if (!e.ui || !e.ui->clicked) return false;
    // Cleared even when the caller then ignores the tap, so an old tap can't count later.
    e.ui->clicked = false;
    return true;
}

// Keeps the mushroom hidden until the first wave group and a delay have passed, then alternates
// idling with one cycle of tap, cut, wait and regrowth. It needs a render with at least one
// sprite.
Task<> mushroom_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Sprite& s = *self->render->sprites[0];
    s.hidden = true;
    set_clickable(*self, false);
    while (store.wave_group_number < 1) co_await next_tick();
    const double reveal = field(*self, "reveal_delay") + between(store, 0, field(*self, "reveal_delay_random"));
    const double begun = now(store);
    while (!time_reached(now(store) - begun, reveal)) co_await next_tick();
    const auto grown = [&] {
        start_once(self, "idle", now(store));
        // A tap left over from before it was grown is dropped before the mushroom becomes
        // clickable.
        if (self->ui) self->ui->clicked = false;
        set_clickable(*self, true);
    };
    const auto draw_pause = [&] {
        return between(store, field(*self, "idle_2_cooldown_min"), field(*self, "idle_2_cooldown_max"));
    };
    s.hidden = false;
    co_await y_animation_play(store, self, Name("grow"), std::nullopt, now(store));
    grown();
    double since = now(store);
    double pause = draw_pause();
    while (true) {
        const bool tapped = take_tap(*self);
        // Looked up anew on every tick, so no pointer to the brewer is held across waits.
        const EntityPtr druid = find_entity(store, static_cast<EntityId>(field(*self, "_druid", -1)));
        if (tapped && druid && free_field(*druid, "_accepting").truthy()) {
            // It stays unclickable until regrown, so a mushroom can enter a round only once.
            set_clickable(*self, false);
            // Read, extended and written back without a wait in between, so several mushrooms
            // tapped in one tick all stay in the queue.
            std::vector<EntityId> queue = queue_of(*druid);
            queue.push_back(self->id);
            set_queue(*druid, queue);
            while (!free_field(*self, "_cut").truthy()) co_await next_tick();
            // Cleared at once, or the next round's wait would end before the brewer had cut
            // anything.
            self->extra.set("_cut", Value());
            start_once(self, "cut", now(store));
            while (free_field(*self, "_regrow_delay").is_nil()) co_await next_tick();
            const double delay = field(*self, "_regrow_delay");
            const double from = now(store);
            while (!time_reached(now(store) - from, delay)) co_await next_tick();
            // Set back to nil, which the wait above tests for; a value left here would let the
            // next cut regrow without a verdict.
            self->extra.set("_regrow_delay", Value());
            co_await y_animation_play(store, self, Name("grow"), std::nullopt, now(store));
            grown();
            since = now(store);
        } else if (s.name == Name("idle_2")) {
            if (animation_finished(store, self)) {
                // The pause runs from the end of idle_2 and is drawn afresh each time.
                start_once(self, "idle", now(store));
                since = now(store);
                pause = draw_pause();
            }
        } else if (time_passed(now(store) - since, pause)) {
            start_once(self, "idle_2", now(store));
        }
        co_await next_tick();
    }
}

Task<> plants_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        co_await y_animation_play(store, self, Name("in"), std::nullopt, now(store));
        // Drawn after the sway has ended, so the wait is the stillness between two sways, not the
        // time from start to start.
        const double wait = between(store, field(*self, "loop_wait_min"), field(*self, "loop_wait_max"));
        const double from = now(store);
        while (!time_reached(now(store) - from, wait)) co_await next_tick();
    }
}

}  // namespace

void register_stage_23_brewer_behaviours(EntityDb& db) {
    // Each entry only gets its update function here.
    BehaviourTable& s = db.scripts();
    s["decal_stage_23_brewer"].update = &brewer_update;
    s["decal_stage_23_brewer_mushroom"].update = &mushroom_update;
    s["decal_stage_23_plants"].update = &plants_update;
}

}  // namespace zq::game

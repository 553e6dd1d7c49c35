/*
 * Drives a player-aimed catapult tower and a crowd that plays its run when triggered. The tower's
 * update loop ticks a hint bubble and watches the user selection for a picked point, which it
 * hands to a firing coroutine that charges gold, marks the target and launches the bullet. The
 * loop waits for that coroutine, so shots never overlap and the bubble is not ticked during one.
 * The crowd controller is separate and shares no state with the tower.
 */
#include "game/stages/stage_08_city.hpp"

#include <optional>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stages_03_05.hpp"

namespace zq::game {
namespace {

using namespace stage_08_kit;

// Null when the tower has no attacks, in which case a picked point is left unused.
Ref<Attack> shot_of(const Entity& tower) {
    return tower.attacks && !tower.attacks->list.empty() ? tower.attacks->list.front() : Ref<Attack>();
}

Sprite* sprite_one(const EntityPtr& e) {
    return e && e->render && !e->render->sprites.empty() ? e->render->sprites.front().get() : nullptr;
}

// Hands out a reference, so the attack has to stay alive while the result is in use.
const Value& attack_field(const Attack& a, std::string_view key) {
    return a.extra.get(key);
}

// The hint bubble shows a while after a wave group has begun and fades
// after 5 s, or at once when the player opens the tower's menu.
class Bubble {
public:
    // The bubble starts invisible, and the clock for its first pause starts with the tower.
    // Without a `bubble_t` there is no entity and tick does nothing.
    Bubble(Store& store, const Entity& tower) : m_ts(store.tick_ts) {
        const std::optional<Name> t = name_of(free_field(tower, "bubble_t"));
        m_e = t ? make_at(store, t->view(), where(tower)) : EntityPtr();
        if (!m_e) return;
        if (Sprite* s = sprite_one(m_e)) s->alpha = 0;
        queue_insert(store, m_e);
    }
    const EntityPtr& entity() const { return m_e; }
    void tick(Store& store, bool menu_shown) {
        Sprite* s = sprite_one(m_e);
        if (!s || !m_e->tween) return;
        Tween& tw = *m_e->tween;
        const double since = store.tick_ts - m_ts;
        // The pause counts from `m_ts`, not from the start of the wave group: if the tower has
        // stood for 30 s when the first group begins, the bubble shows on that tick.
        if (store.wave_group_number > 0 && since > m_pause && s->alpha <= 0) {
            s->ts = store.tick_ts;
            tw.ts = store.tick_ts;
            tw.reverse = false;
            tw.disabled = false;
            m_ts = store.tick_ts;
        } else if (!tw.reverse && !tw.disabled && (menu_shown || (s->alpha > 0 && since > 5))) {
            // Running the same tween in reverse fades the bubble out. The reverse flag also keeps
            // this branch from restarting the fade on later ticks.
            tw.ts = store.tick_ts;
            tw.reverse = true;
            m_ts = store.tick_ts;
            // Opening the menu buys a longer silence than the 5 s timeout. A timeout at 50 allows
            // the next showing after 56, a menu at 50 only after 70.
            m_pause = menu_shown ? 20 : 6;
        }
    }

private:
    EntityPtr m_e;
    // Time of the last change, whether showing or fading; both the pause and the 5 s on screen are
    // measured from it.
    double m_ts;
    double m_pause = 4;
};

Task<> fire(Store& store, EntityPtr self, Ref<Attack> shot, Vec2 point) {
    // Taken before the first wait, so the price is charged on the same tick the point is used.
    store.player_gold -= num(attack_field(*shot, "price"));
    // Aims at the nearest valid node, on subpath 1, and falls back to the picked point when there
    // is no such node or it has no position.
    const Vec2 target = [&] {
        const std::optional<NearestNode> n = nearest_valid_node(store, point);
        return n ? node_at(store, n->pi, 1, n->ni).value_or(point) : point;
    }();
    shot->ts = store.tick_ts;
    const std::optional<Name> decal_t = name_of(attack_field(*shot, "decal"));
    const EntityPtr marker = decal_t ? s35_spawn(store, decal_t->view(), target) : EntityPtr();
    // The marker goes by time alone: when the shot lands.
    if (marker && marker->timed) marker->timed->runs.reset();
    const double marked = store.tick_ts;
    queue_sound(store, name_of(attack_field(*shot, "sound_load")));
    animation_start(self, Name("load"), std::nullopt, store.tick_ts, false);
    const double loading = store.tick_ts;
    bool shoot_sounded = false;
    while (!animation_finished(store, self)) {
        // The sound is checked only while the "load" animation runs, so `sound_shoot_time` must
        // fall within it to be heard. The flag keeps it to one playing.
        if (!shoot_sounded && time_passed(store.tick_ts - loading, field(*self, "sound_shoot_time"))) {
            shoot_sounded = true;
            queue_sound(store, name_of(attack_field(*shot, "sound_shoot")));
        }
        co_await next_tick();
    }
    animation_start(self, shot->animation, std::nullopt, store.tick_ts, false);
    co_await y_wait(store, shot->shoot_time.value_or(0));
    // An attack without start offsets fires from the tower's own position.
    const Vec2 from = where(*self) + (shot->bullet_start_offset.empty() ? Vec2{} : shot->bullet_start_offset.front());
    EntityPtr bullet = shot->bullet ? make_at(store, shot->bullet->view(), from) : EntityPtr();
    if (bullet && bullet->bullet) {
        bullet->bullet->from = from;
        bullet->bullet->to = target;
        bullet->bullet->source_id = self->id;
        queue_insert(store, bullet);
        // Only now is the flight time known. Marked at 10, fired at 12.5 and flying for 1.2 gives
        // a duration of 2.5 + 1.2 = 3.7, so the marker goes at 13.7, as the shot lands.
        if (marker && marker->timed)
            marker->timed->duration = store.tick_ts - marked + bullet->bullet->flight_time.value_or(0);
    }
    co_await y_animation_wait(store, self);
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
}

Task<> tower_catapult_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
    Bubble bubble(store, *self);
    // The Bubble object lives inside this coroutine, so its id is stored on the tower for the
    // remove handler to find.
    if (bubble.entity()) set(*self, "bubble", Value(static_cast<double>(bubble.entity()->id)));
    while (true) {
        UserSelection* us = self->user_selection.get();
        bubble.tick(store, us && us->menu_shown);
        // The shot only for a picked point: a handle kept over the tick's
        // wait would be copied and dropped every tick.
        if (us && us->new_pos) {
            if (const Ref<Attack> shot = shot_of(*self)) {
                const Vec2 point = *us->new_pos;
                // Copied and cleared before the shot's long wait, so a point picked during the
                // shot isn't wiped and is fired at afterwards.
                us->new_pos.reset();
                co_await fire(store, self, shot, point);
            }
        }
        co_await next_tick();
    }
}

// Takes the bubble away with the tower, which would otherwise leave it behind; with no stored
// bubble there is nothing to do.
bool tower_catapult_remove(const EntityPtr& self, Store& store, MainScript&) {
    if (EntityPtr bubble = by_id(store, free_field(*self, "bubble"))) queue_remove(store, bubble);
    return true;
}

// ---- citizens ----

Task<> controller_citizens_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<Name> citizens_t = name_of(free_field(*self, "citizens_t"));
    const std::vector<EntityPtr> found = citizens_t ? find_all_t(&store, citizens_t->view()) : std::vector<EntityPtr>{};
    if (found.empty()) {
        game_log(store).error("stage 08 citizens: no crowd picture %s", citizens_t ? citizens_t->view() : "");
        co_return;
    }
    // When several crowd pictures match, the last one found is the one animated.
    const EntityPtr crowd = found.back();
    while (!flag(*self, "trigger_run")) co_await next_tick();
    // With `restarted` set the run is skipped and the crowd goes straight to three rounds of
    // "loop", then "end".
    if (!flag(*self, "restarted")) co_await y_animation_play(store, crowd, Name("run"), std::nullopt, store.tick_ts);
    co_await y_animation_play(store, crowd, Name("loop"), std::nullopt, store.tick_ts, 3);
    co_await y_animation_play(store, crowd, Name("end"), std::nullopt, store.tick_ts);
}

}  // namespace

// Without a path database no point can be picked. This only accepts or refuses the point; moving
// it onto a node is left to the shot.
bool stage_08_catapult_can_select_point(const EntityPtr&, double x, double y, Store& store) {
    return store.services.path_db && store.services.path_db->valid_node_nearby(x, y, 1, NF_ALL);
}

void register_stage_08_city_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& catapult = s["tower_stage_08_catapult"];
    catapult.update = &tower_catapult_update;
    catapult.remove = &tower_catapult_remove;
    catapult.can_select_point = &stage_08_catapult_can_select_point;
    s["controller_stage_08_citizens"].update = &controller_citizens_update;
}

}  // namespace zq::game

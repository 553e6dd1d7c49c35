// The duel of stage 17 and the slayers' road. At the sheet's duel events a
// paladin and a slayer fight on the duel ground; in the clash the player
// must tap the duel often enough inside a window that each tap widens.
// A won duel lifts the player's soldiers and brings a paladin out of the
// castle; a lost one lifts the enemies and lets a dark slayer, worth no
// gold, onto the slayers' road. The keeper of that road moves every dark
// slayer off the knights' road onto it.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_17.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::by_id;
using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::play_sound;

// Two endless coroutines, one on the controller and one on the duel ground, hand a duel back and
// forth through fields in each other's extra data. The event handler raises duel_call; the
// controller clears it and the old duel_result, then raises duel_started on the ground. The ground
// plays the fight, counts taps, writes duel_result during its ending and lowers duel_started once
// that ending is over. The controller waits for those two changes in that order: the first brings
// the aura, the second the paladin or slayer. The alert, the aura visuals and the slayers' keeper
// run on entities of their own.
constexpr int k_alert_path = 11;
constexpr double k_alert_after = 116;         // frames from the call
constexpr double k_paladin_result_after = 63;  // frames into the paladin's ending
constexpr double k_slayer_result_after = 40;   // frames into the slayer's ending

// The template name comes from a field of self, so stage data decides which object is found. A
// field without a name and a template with no entity in the store both give an empty pointer,
// which callers must test.
EntityPtr first_of_template(Store& store, const Entity& self, std::string_view key) {
    const std::optional<Name> t = name_of(free_field(self, key));
    if (!t) return {};
    const std::vector<EntityPtr> all = find_all_t(&store, t->view());
    return all.empty() ? EntityPtr() : all.front();
}

std::optional<Name> anim(const Entity& e, std::string_view key) {
    return name_of(free_field(e, key));
}

// ---- the controller ----

void duel_on_event(const EntityPtr& self, Store&, std::string_view, std::span<const Value>) {
    // Raising a flag is enough here, because the waiting belongs to the controller's coroutine.
    // Two events that arrive before the controller looks merge into one duel.
    self->extra.set("duel_call", Value(true));
}

// A missing aura template is logged and the duel carries on without the bonus, so the controller
// still reaches its next step.
void place_aura(Store& store, const EntityPtr& self, std::string_view key) {
    const std::optional<Name> t = name_of(free_field(*self, key));
    EntityPtr aura = t ? make_at(store, t->view(), {0, 0}) : EntityPtr();
    if (!aura) {
        game_log(store).error("stage 17 duel: no %s", key);
        return;
    }
    // The aura is stamped with the current tick and the controller's id before it is queued, so it
    // enters the store with both already set.
    if (aura->aura) {
        aura->aura->ts = store.tick_ts;
        aura->aura->source_id = self->id;
    }
    queue_insert(store, aura);
}

// Called after a lost duel. The slayer starts on the first node of lane 1 of the slayers' road,
// and a missing template, node or nav_path is logged instead of inserting a unit that has no road
// to walk.
void send_slayer(Store& store, const EntityPtr& self) {
    const std::optional<Name> t = name_of(free_field(*self, "slayer_t"));
    const int pi = static_cast<int>(field(*self, "path_slayers", 1));
    const std::optional<Vec2> at = stage_08_kit::node_at(store, pi, 1, 1);
    EntityPtr slayer = t && at ? make_at(store, t->view(), *at) : EntityPtr();
    if (!slayer || !slayer->nav_path) {
        game_log(store).error("stage 17 duel: no slayer to send on path %s", pi);
        return;
    }
    // The path fields must agree with the node used for the position above: lane 1, node 1.
    slayer->nav_path->pi = pi;
    slayer->nav_path->spi = 1;
    slayer->nav_path->ni = 1;
    if (slayer->enemy) slayer->enemy->gold = 0;
    queue_insert(store, slayer);
    // The notification goes out the first time this template appears, and marking it seen keeps
    // later lost duels quiet. Reading t is valid here because a slayer could not have been made
    // without it.
    if (!is_seen(store, t->view())) {
        emit_signal(store, "wave-notification", "icon", t->str());
        mark_seen(store, t->view());
    }
}

Task<> duel_controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // Castle and ground are looked up once, when this coroutine starts, and kept for the whole
    // stage, so both must already be in the store by then.
    const EntityPtr castle = first_of_template(store, *self, "paladin_spawner_t");
    const EntityPtr decal = first_of_template(store, *self, "decal_t");
    // The ground gets an id rather than a pointer and looks the controller up again when it has a
    // result to deliver.
    if (decal) decal->extra.set("controller_id", Value(static_cast<double>(self->id)));
    while (true) {
        if (!flag(*self, "duel_call")) {
            co_await next_tick();
            continue;
        }
        self->extra.set("duel_call", Value(false));
        // The old result has to go before the ground is started. If "slayer" from an earlier duel
        // were still there, the wait for a result below would end at once and punish the player
        // for a duel still being fought.
        self->extra.set("duel_result", Value());
        if (decal) decal->extra.set("duel_started", Value(true));
        co_await y_wait(store, fts(k_alert_after));
        const std::optional<Name> alert_t = name_of(free_field(*self, "alert_enemy"));
        const Vec2 alert_at = point_of(free_field(*self, "alert_enemy_pos")).value_or(Vec2{});
        EntityPtr alert = alert_t ? make_at(store, alert_t->view(), alert_at) : EntityPtr();
        if (alert) queue_insert(store, alert);
        while (free_field(*self, "duel_result").is_nil()) co_await next_tick();
        // The alert lasts until the result is known, not until the ending animation is over.
        if (alert) queue_remove(store, alert);
        // Any result other than "paladin" is treated as a loss.
        const bool paladin = free_field(*self, "duel_result") == Value("paladin");
        place_aura(store, self, paladin ? "soldier_aura_t" : "enemy_aura_t");
        // Nothing here lowers this flag again, so one lost duel counts for the rest of the stage;
        // the stage script reads it after a campaign win.
        if (!paladin) self->extra.set("paladin_lost", Value(true));
        while (decal && flag(*decal, "duel_started")) co_await next_tick();
        // This wait starts after the ground has finished its ending, so the reward or the
        // punishment follows the animation by the time set for that outcome.
        co_await y_wait(store, field(*self, paladin ? "paladin_victory_wait" : "slayer_victory_wait"));
        if (paladin) {
            if (castle) castle->extra.set("spawn_paladin", Value(true));
        } else {
            send_slayer(store, self);
        }
        // A duel called while this one ran is dropped.
        self->extra.set("duel_call", Value(false));
    }
}

// ---- the duel ground ----

// The clash's tap window: each tap counts and moves its end later; enough
// taps end it at once. A tap made before it opened counts once.
Task<int> y_tap_window(Store& store, EntityPtr self) {
    const int required = static_cast<int>(field(*self, "required_taps", 1));
    const double aid = field(*self, "tap_time_aid");
    // Each tap adds to the end of the window, not to the moment of the tap. With a window of 2
    // seconds, an aid of 0.5 and 3 required taps, the first tap moves the end to 2.5, the second
    // to 3, and the third ends the clash at once.
    double deadline = store.tick_ts + field(*self, "conclusion_window");
    int taps = 0;
    while (!time_passed(store.tick_ts, deadline)) {
        if (stage_object_kit::tapped(*self)) {
            // The tap is cleared as it is counted, or the same one would count again on the next
            // tick.
            stage_object_kit::clear_tap(*self);
            ++taps;
            deadline += aid;
            if (taps >= required) break;
        }
        co_await next_tick();
    }
    co_return taps;
}

Task<> duel_decal_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (true) {
        if (!flag(*self, "duel_started")) {
            co_await next_tick();
            continue;
        }
        play_sound(store, *self, "sound_entrance");
        co_await y_animation_play(store, self, anim(*self, "animation_entrance"), std::nullopt, store.tick_ts);
        animation_start(self, anim(*self, "animation_fight"), std::nullopt, store.tick_ts, true);
        const double duration = field(*self, "duel_duration");
        const double loop = field(*self, "animation_fight_duration", 1);
        // A part of a loop counts as a whole one: a duration of 7 with a loop of 2 gives 3.5, so 4
        // loops. The small subtraction keeps a quotient that rounding left just above 3 from
        // becoming 4.
        const int loops = static_cast<int>(std::ceil(duration / loop - 1e-9));
        // The combat sounds are all queued now, with delays counted from the start of the fight.
        // With a loop of 2 and a sound_combat_delay of 0.5 they fall at 1.5, 3.5, 5.5 and so on,
        // just before each loop ends.
        for (int i = 1; i <= loops; ++i)
            queue_sound(store, name_of(free_field(*self, "sound_combat")),
                        Value(Table::make_record({{"delay", i * loop - field(*self, "sound_combat_delay")}})));
        co_await y_wait(store, duration);
        co_await y_animation_play(store, self, anim(*self, "animation_start_clash"), std::nullopt, store.tick_ts);
        animation_start(self, anim(*self, "animation_clash"), std::nullopt, store.tick_ts, true);
        const std::optional<Name> hint_t = name_of(free_field(*self, "tap_decal_t"));
        EntityPtr hint = hint_t ? make_at(store, hint_t->view(),
                                          point_of(free_field(*self, "tap_decal_pos")).value_or(where(*self)))
                                : EntityPtr();
        if (hint) {
            if (hint->render && !hint->render->sprites.empty()) hint->render->sprites[0]->ts = store.tick_ts;
            queue_insert(store, hint);
        }
        const int taps = co_await y_tap_window(store, self);
        if (hint) queue_remove(store, hint);
        // The window stops at the required number of taps, so reaching it means a win and running
        // out of time leaves the count short.
        const bool paladin = taps >= static_cast<int>(field(*self, "required_taps", 1));
        animation_start(self, anim(*self, paladin ? "animation_end_paladin" : "animation_end_slayer"), std::nullopt,
                        store.tick_ts, false);
        play_sound(store, *self, paladin ? "sound_player_win" : "sound_player_lose");
        // The result is sent partway into the ending, at a frame chosen per winner, so the aura
        // arrives while the animation still plays.
        co_await y_wait(store, fts(paladin ? k_paladin_result_after : k_slayer_result_after));
        if (EntityPtr controller = by_id(store, free_field(*self, "controller_id"));
            controller && stage_08_kit::alive_in_world(store, *controller))
            controller->extra.set("duel_result", Value(paladin ? "paladin" : "slayer"));
        co_await y_animation_wait(store, self);
        // Lowering this flag releases the controller's second wait, so it must come after the
        // ending animation.
        self->extra.set("duel_started", Value(false));
        animation_start(self, Name("Idle"), std::nullopt, store.tick_ts, true);
    }
}

// ---- the alert ----

bool alert_insert(const EntityPtr& self, Store& store, MainScript&) {
    const PathDb* paths = store.services.path_db;
    const std::optional<int> end = paths ? paths->get_visible_end_node(k_alert_path) : std::nullopt;
    // Without a visible end node or a nav_path the alert stays where the controller placed it.
    if (!end || !self->nav_path) {
        game_log(store).error("stage 17 duel alert: no path %s to stand on", k_alert_path);
        return true;
    }
    self->nav_path->pi = k_alert_path;
    self->nav_path->spi = 1;
    // The alert stands one node before the visible end: if that end is node 40, it is put on node
    // 39.
    self->nav_path->ni = *end - 1;
    stage_08_kit::put_at(*self, paths->node_pos({k_alert_path, 1, *end - 1}).value_or(where(*self)));
    return true;
}

bool alert_remove(const EntityPtr& self, Store&, MainScript&) {
    if (self->ui) self->ui->alert_view.reset();
    return true;
}

// ---- the visuals on the units of a duel's aura ----

Task<> visuals_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    const EntityPtr target = modkit::target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    Sprite* sprite = self->render && !self->render->sprites.empty() ? self->render->sprites[0].get() : nullptr;
    if (sprite && sprite->size_scales) modkit::size_sprite(*sprite, *target, true);
    modkit::follow(self, target);
    // The sprite's animation name is noted before the enter animation takes over, so that the
    // visual can return to it as a loop afterwards.
    const std::optional<Name> rest = sprite ? std::optional<Name>(sprite->name) : std::nullopt;
    co_await y_animation_play(store, self, anim(*self, "animation_enter"), std::nullopt, store.tick_ts);
    if (rest) animation_start(self, rest, std::nullopt, store.tick_ts, true);
    // From here the shared tracking behaviour does the work. If it is not registered, the visual
    // removes itself instead of staying behind with nothing to drive it.
    const UpdateHook track =
        store.services.db ? store.services.db->scripts().get("mod_track_target").update : nullptr;
    if (!track) {
        queue_remove(store, self);
        co_return;
    }
    co_await track(self, store, script);
}

// ---- the slayers' road ----

void move_slayers(Store& store, int from, int to) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return;
    // The loop changes path fields in place and neither adds nor removes entities, so walking the
    // store directly is fine.
    for (const auto& [id, e] : store.entities) {
        if (!e->enemy || !e->nav_path || e->pending_removal || is_dead(*e)) continue;
        if (e->template_name != Name("enemy_dark_slayer") || static_cast<int>(e->nav_path->pi) != from) continue;
        NearestQuery q;
        q.paths = std::vector<int>{to};
        // The search is limited to the lane number the slayer already has, so it keeps its lane
        // across the change of road.
        q.lanes = {static_cast<int>(e->nav_path->spi)};
        q.valid_only = true;
        const std::vector<NearestNode> near = paths->nearest_nodes(where(*e).x, where(*e).y, q);
        // A slayer with no valid node to go to stays on its old road and is tried again on the
        // next pass.
        if (near.empty()) continue;
        e->nav_path->pi = to;
        e->nav_path->spi = near.front().spi;
        e->nav_path->ni = near.front().ni;
        // A new destination is set at once, so that the slayer's movement agrees with the path
        // fields just changed.
        if (const std::optional<Vec2> next = paths->next_entity_node(*e, store.tick_length).node)
            set_destination(e, *next);
    }
}

Task<> slayers_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double every = field(*self, "update_interval", 0.5);
    const int from = static_cast<int>(field(*self, "path_knights", 1));
    const int to = static_cast<int>(field(*self, "path_slayers", 1));
    co_await next_tick();
    while (true) {
        move_slayers(store, from, to);
        const double last = store.tick_ts;
        // Testing after the wait guarantees at least one tick between passes, even with an
        // interval of zero; otherwise this endless loop could run without yielding.
        do {
            co_await next_tick();
        } while (!time_passed(store.tick_ts - last, every));
    }
}

}  // namespace

void register_stage_17_duel_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_17_duel"].update = &duel_controller_update;
    s["decal_stage_17_duel"].update = &duel_decal_update;
    s["enemy_stage_17_duel_alert"].insert = &alert_insert;
    s["enemy_stage_17_duel_alert"].remove = &alert_remove;
    s["mod_stage_17_duel_visuals"].update = &visuals_update;
    s["controller_stage_17_slayers"].update = &slayers_update;
}

void bind_stage_17_duel_event(EntityDb& db) {
    stage_08_kit::bind_event(db, "controller_stage_17_duel", k_stage_17_duel_event, &duel_on_event);
}

}  // namespace zq::game

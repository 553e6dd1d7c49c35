/*
 * Drives the village around the road: a graveyard that turns corpses into enemies, houses that
 * release enemies on a wave event, and objects that answer taps. The house event only writes
 * fields on the controller; houses_update picks them up on a later step and passes them to the
 * spawner of the chosen house, which does the spawning. Graveyard and houses both place enemies
 * through nearest_node, which packs path and node into one number. The tap scripts are independent
 * coroutines that wait for a tap, clear it and play the next animation.
 */
#include "game/stages/stage_14_village.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/seen_tracker_system.hpp"
#include "framework/world/paths.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_hidden_spawns.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::play_sound;
using stage_object_kit::clear_tap;
using stage_object_kit::irand;
using stage_object_kit::play;
using stage_object_kit::start;
using stage_object_kit::tapped;
using stage_object_kit::whole;

// The nearest node of path `pi` (every path for 0), lanes 1 to 3, packed
// as path * 100000 + node.
std::optional<int> nearest_node(const Store& store, int pi, Vec2 at) {
    // The result is empty when there is no path database or no node fits. The lane of the node
    // found is not returned, so callers choose one themselves.
    const PathDb* paths = store.services.path_db;
    if (!paths) return std::nullopt;
    NearestQuery q;
    if (pi > 0) q.paths = std::vector<int>{pi};
    q.lanes = {1, 2, 3};
    const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
    if (near.empty()) return std::nullopt;
    const auto best = std::min_element(near.begin(), near.end(),
                                       [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
    // Path 3 and node 42 give 300042. Callers get the path back with / 100000 and the node with %
    // 100000, which holds as long as node numbers stay below 100000.
    return best->pi * 100000 + best->ni;
}

// ---- the graveyard ----

bool is_corpse(const Store& store, const Entity& e, const Graveyard& g) {
    // The `_in_graveyard` mark is set by graveyard_update when it takes a corpse, so a body that
    // stays in the store for a while is not raised twice.
    if (!e.health || !e.health->dead || e.extra.get("_in_graveyard").truthy()) return false;
    // An entity without vis gets flags of 0, which fails the vis_has test below, so it never
    // counts as a corpse.
    const std::uint32_t flags = e.vis ? e.vis->flags : 0;
    const std::uint32_t bans = e.vis ? e.vis->bans : 0;
    // One shared bit with vis_has is enough to pass, and one shared bit with vis_bans is enough to
    // fail. With flags 6, vis_has 2 passes, but vis_bans 4 would still turn the corpse down.
    if ((flags & g.vis_has) == 0 || (flags & g.vis_bans) != 0 || (bans & g.vis_flags) != 0) return false;
    // The corpse has to have been dead for at least dead_time before it can rise.
    if (!time_reached(store.tick_ts - e.health->death_ts, g.dead_time)) return false;
    if (e.reinforcement && e.reinforcement->hp_before_timeout) return false;
    return std::find(g.excluded_templates.begin(), g.excluded_templates.end(), e.template_name) ==
           g.excluded_templates.end();
}

// Raises what the corpse's weight calls for at one of the rising points;
// a point with no road near is logged and the next entry tried.
void raise(Store& store, const EntityPtr& self, const Entity& corpse) {
    const Graveyard& g = *self->graveyard;
    const Table* table = g.spawns_by_health.if_table();
    const Table* points = g.spawn_pos.if_table();
    if (!table || !points || points->size() == 0) return;
    const double hp = corpse.health->hp_max;
    // Each row holds an enemy template and the greatest health it stands for, and the first row
    // that fits wins, so rows must go from light to heavy. With limits 100 and 500, a corpse of
    // 300 skips the first row and takes the second, while one of 800 raises nothing.
    for (const Value& row : table->array()) {
        const Table* r = row.if_table();
        const std::optional<Name> enemy_t = r ? name_of(r->get(1)) : std::nullopt;
        if (!enemy_t || r->get(2).number_or(0) < hp) continue;
        // Drawn inside the loop, so the next row tried after a missing node also gets a fresh
        // point. An entry that is no point falls back to the controller's own position.
        const Vec2 at = point_of(points->get(irand(store, 1, static_cast<int>(points->size())))).value_or(where(*self));
        const std::optional<int> node = nearest_node(store, static_cast<int>(g.pi.value_or(0)), at);
        if (!node) {
            game_log(store).error("graveyard controller %s could not spawn enemy. node not found near %s,%s",
                                  self->id, at.x, at.y);
            continue;
        }
        EntityPtr e = make_at(store, enemy_t->view(), at);
        if (!e || !e->nav_path) return;
        // Unpacks the number from nearest_node and puts the enemy on lane 1, the same lane whose
        // node position is used as the waypoint below.
        e->nav_path->pi = *node / 100000;
        e->nav_path->spi = 1;
        e->nav_path->ni = *node % 100000;
        if (e->render && !e->render->sprites.empty()) e->render->sprites[0]->name = Name("raise");
        // The enemy rises at the graveyard point, which need not lie on the path, so its first
        // waypoint is set to the node it was assigned.
        if (e->motion && store.services.path_db)
            e->motion->forced_waypoint = store.services.path_db->node_pos({*node / 100000, 1, *node % 100000});
        // Raised enemies pay no gold unless the controller has keep_gold set; otherwise a single
        // kill could pay twice.
        if (e->enemy && !free_field(*self, "keep_gold").truthy()) e->enemy->gold = 0;
        queue_insert(store, e);
        // The notification goes out only for a template not seen before, and marking it at once
        // keeps the next corpse from repeating it.
        if (!is_seen(store, enemy_t->view())) {
            emit_signal(store, "wave-notification", "icon", enemy_t->str());
            mark_seen(store, enemy_t->view());
        }
        return;
    }
}

Task<> graveyard_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const std::optional<Name> decal_t = name_of(free_field(*self, "associated_decal"));
    EntityPtr decal;
    if (decal_t) {
        const std::vector<EntityPtr> all = find_all_t(&store, decal_t->view());
        if (!all.empty()) decal = all.front();
    }
    const std::optional<Name> anim = name_of(free_field(*self, "animation"));
    const double anim_cd = field(*self, "animation_cooldown", 3);
    // The clock starts with the controller, so the decal's animation cannot play before one full
    // cooldown has passed.
    double anim_ts = store.tick_ts;
    while (!self->graveyard->interrupt) {
        // Corpses are gathered before any is raised, because raising queues new entities and the
        // waits between them let the store change. The shared pointers keep each body valid until
        // its turn.
        std::vector<EntityPtr> corpses;
        for (const auto& [id, e] : store.entities)
            if (is_corpse(store, *e, *self->graveyard)) corpses.push_back(e);
        if (corpses.empty()) {
            co_await y_wait(store, self->graveyard->check_interval.value_or(0.5));
            continue;
        }
        if (decal && anim && time_passed(store.tick_ts - anim_ts, anim_cd)) {
            animation_start(decal, *anim, std::nullopt, store.tick_ts, false);
            play_sound(store, *self, "sound");
            anim_ts = store.tick_ts;
        }
        for (const EntityPtr& c : corpses) {
            if (self->graveyard->interrupt) break;
            // Marked before raising, whatever comes of it. A corpse too heavy for every row would
            // otherwise be found again on each pass.
            c->extra.set("_in_graveyard", Value(true));
            raise(store, self, *c);
            // The wait lets other scripts run, which is why the interrupt flag is tested again
            // before each corpse and not only at the top of the outer loop.
            co_await y_wait(store, self->graveyard->spawn_interval);
        }
    }
    queue_remove(store, self);
}

// ---- the houses ----

Task<> houses_update(EntityPtr self, Store& store, Ref<MainScript>) {
    std::vector<EntityPtr> houses;
    if (const std::optional<Name> t = name_of(free_field(*self, "bush_t"))) houses = find_all_t(&store, t->view());
    // Orders the houses from left to right, since house numbers in the event follow this order.
    // Houses with equal x keep the order in which they were found.
    std::stable_sort(houses.begin(), houses.end(),
                     [](const EntityPtr& a, const EntityPtr& b) { return where(*a).x < where(*b).x; });
    std::vector<EntityPtr> spawners;
    const std::optional<Name> cont_t = name_of(free_field(*self, "cont_t"));
    for (const EntityPtr& house : houses) {
        EntityPtr sp = cont_t ? make_at(store, cont_t->view(), where(*house)) : EntityPtr();
        if (!sp) continue;
        // On a spawner, house_id is the entity id of its house. On this controller the same field
        // is the number from the event, counted from 1.
        sp->extra.set("house_id", Value(static_cast<double>(house->id)));
        queue_insert(store, sp);
        spawners.push_back(sp);
    }
    while (true) {
        if (free_field(*self, "spawn_blades").truthy()) {
            // Cleared before the request is handled, so one event starts one group and a bad house
            // number is logged once, not every tick.
            self->extra.set("spawn_blades", Value(false));
            const int at = static_cast<int>(field(*self, "house_id"));
            // With three spawners, house 3 leads to index 2, while 0 and 4 are logged and nothing
            // is started.
            if (at >= 1 && at <= static_cast<int>(spawners.size())) {
                const EntityPtr& sp = spawners[static_cast<std::size_t>(at - 1)];
                sp->extra.set("do_spawn", Value(true));
                // The event carries no path, so it is taken from the controller's own field. A
                // spawner that ends up without one uses path 1.
                sp->extra.set("path_id", free_field(*self, "path_id"));
                sp->extra.set("enemies_count", free_field(*self, "enemies_count"));
            } else {
                game_log(store).error("stage 14 houses: no house number %s", at);
            }
        }
        co_await next_tick();
    }
}

// Idles until houses_update sets do_spawn, then releases the group one enemy at a time from the
// house's position. If the house cannot be found at the start, it never spawns.
Task<> house_spawner_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr house = find_entity(store, static_cast<EntityId>(field(*self, "house_id")));
    std::vector<HiddenSpawn> hidden;
    while (true) {
        if (house && free_field(*self, "do_spawn").truthy()) {
            // The hidden list goes along with every wait, so enemies hidden earlier can still be
            // revealed while this routine is waiting. Between groups reveal_spawns does it each
            // tick.
            co_await y_wait_revealing(store, field(*self, "spawn_delay"), hidden);
            const int pi = static_cast<int>(field(*self, "path_id", 1));
            const Vec2 at = where(*house);
            const std::optional<int> node = nearest_node(store, pi, at);
            // Only the node part is needed, as the path is already known. Node 1 is the fallback
            // when none is found near the house.
            const int ni = node ? *node % 100000 : 1;
            const int count = static_cast<int>(field(*self, "enemies_count"));
            const std::optional<Name> enemy_t = name_of(free_field(*self, "enemy_t"));
            for (int k = 0; k < count && enemy_t; ++k) {
                EntityPtr e = make_at(store, enemy_t->view(), at);
                if (e && e->nav_path) {
                    e->nav_path->pi = pi;
                    // Enemies start five nodes past the nearest one, so node 42 gives 47 and the
                    // fallback gives 6. The lane is drawn for each enemy, which spreads the group
                    // over all three.
                    e->nav_path->ni = ni + 5;
                    e->nav_path->spi = irand(store, 1, 3);
                    e->extra.set("source_id", Value(static_cast<double>(self->id)));
                    hide_spawn(store, e, hidden);
                    queue_insert(store, e);
                }
                co_await y_wait_revealing(store, field(*self, "delay_between"), hidden);
            }
            self->extra.set("do_spawn", Value(false));
        }
        reveal_spawns(store, hidden);
        co_await next_tick();
    }
}

// ---- taps ----

Task<> old_cart_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!tapped(*self)) co_await next_tick();
    // Cleared before the animation plays, so a tap made during tap_1 is kept and counts as the
    // second one.
    clear_tap(*self);
    const std::optional<Name> engine = name_of(free_field(*self, "sound_turn_on"));
    queue_sound(store, engine);
    co_await play(store, self, "tap_1");
    start(self, "loop_1");
    while (!tapped(*self)) co_await next_tick();
    clear_tap(*self);
    // The engine sound is started by the first tap and has to be stopped by name here before the
    // power-down sound plays.
    if (engine) stop_sound(store, *engine);
    play_sound(store, *self, "sound_power_down");
    co_await play(store, self, "tap_2");
    start(self, "idle2");
    // Sent only after the last animation has finished. The cart stays on the stage but takes no
    // more taps.
    emit_signal(store, k_stage_14_cart_signal);
    stage_object_kit::set_clickable(*self, false);
}

// Allows two taps and then stops being clickable. Tap n plays tap_n and rests in idle_(n + 1), so
// the goat ends in idle_3.
Task<> goat_fall_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Table* sounds = free_field(*self, "sound_tap").if_table();
    const Table* frames = free_field(*self, "sound_tap_frames").if_table();
    for (int n = 1; n <= 2; ++n) {
        while (!tapped(*self)) co_await next_tick();
        clear_tap(*self);
        if (sounds) {
            // The second tap cuts off the sound of the first, which may still be playing or
            // waiting for its delay.
            if (n > 1)
                if (const std::optional<Name> before = name_of(sounds->get(n - 1))) stop_sound(store, *before);
            // Delays are given in frames and converted with fts. A missing or zero entry queues
            // the sound with no delay argument.
            const double delay = frames ? frames->get(n).number_or(0) : 0;
            if (const std::optional<Name> s = name_of(sounds->get(n)))
                queue_sound(store, *s, delay > 0 ? Value(Table::make_record({{"delay", fts(delay)}})) : Value());
        }
        co_await play(store, self, "tap_" + std::to_string(n));
        start(self, "idle_" + std::to_string(n + 1));
        // A tap made while it played is no tap for the next one.
        clear_tap(*self);
    }
    stage_object_kit::set_clickable(*self, false);
}

// Returns an empty view when there is no sprite, which matches none of the names it is compared
// with.
std::string_view sprite_anim(const Entity& e) {
    return e.render && !e.render->sprites.empty() ? e.render->sprites[0]->name.get().view() : std::string_view();
}

Task<> goat_graveyard_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // With this feature on, taps are still cleared but neither counted nor answered. If there is
    // no features table, the goat reacts as usual.
    const bool censored = store.services.features && store.services.features->get("censored_cn").truthy();
    double eat_clock = store.tick_ts;
    double pause = fts(irand(store, 90, 210));
    int taps = 0;
    const int to_burst = static_cast<int>(field(*self, "taps_to_explode", 5));
    while (true) {
        if (tapped(*self)) {
            clear_tap(*self);
            // The count rises inside the condition, so with the default of 5 the first four taps
            // play the tap animation and the fifth makes the goat burst.
            if (!censored && ++taps >= to_burst) {
                play_sound(store, *self, "sound");
                if (self->health) {
                    self->health->dead = true;
                    // is_corpse compares the time since death with dead_time, so setting death one
                    // second back means a dead_time of up to 1 has already passed.
                    self->health->death_ts = store.tick_ts - 1;
                }
                co_await play(store, self, "death");
                break;
            }
            if (!censored) start(self, "tap", false);
        }
        // A new pause of 90 to 210 frames is drawn after each meal, so the goat does not eat to a
        // fixed rhythm. Eating starts even if the tap animation is still running.
        if (time_reached(store.tick_ts - eat_clock, pause)) {
            pause = fts(irand(store, 90, 210));
            eat_clock = store.tick_ts;
            start(self, "eat", false);
        }
        const std::string_view anim = sprite_anim(*self);
        // Neither tap nor eat is awaited, which keeps the goat open to further taps while they
        // play. The return to idle is therefore checked here each tick.
        if (anim == "tap" && animation_finished(store, self)) start(self, "idle", false);
        if (anim == "eat" && animation_finished(store, self)) start(self, "idle");
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

// Takes the house number and then the enemy count, and ignores further arguments. If either is
// missing or not a whole number, no field is changed.
void stage_14_houses_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const std::optional<int> house = args.size() > 0 ? whole(args[0]) : std::nullopt;
    const std::optional<int> count = args.size() > 1 ? whole(args[1]) : std::nullopt;
    if (!house || !count) {
        game_log(store).error("stage 14 houses: the house event needs two whole numbers");
        return;
    }
    // Only leaves the request on the controller. houses_update checks the house number and starts
    // the spawner when it next runs.
    self->extra.set("spawn_blades", Value(true));
    self->extra.set("house_id", Value(static_cast<double>(*house)));
    self->extra.set("enemies_count", Value(static_cast<double>(*count)));
    game_log(store).info("EVENT HOUSE SPAWN. COUNT: %s", *count);
}

// The houses need two entries, since houses_update creates the spawners and each of them then runs
// house_spawner_update on its own.
void register_stage_14_village_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_graveyard_ZQ6"].update = &graveyard_update;
    s["controller_stage_14_houses"].update = &houses_update;
    s["controller_stage_14_house_spawner"].update = &house_spawner_update;
    s["easter_egg_stage_14_old_cart"].update = &old_cart_update;
    s["easter_egg_stage_14_goat_fall"].update = &goat_fall_update;
    s["stage_14_goat_graveyard"].update = &goat_graveyard_update;
}

// Kept apart from the behaviours: registering alone gives the controller its update, while this
// call connects the event to the handler that feeds it.
void bind_stage_14_house_event(EntityDb& db) {
    stage_08_kit::bind_event(db, "controller_stage_14_houses", k_stage_14_house_event, &stage_14_houses_on_event);
}

}  // namespace zq::game

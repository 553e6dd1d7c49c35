/*
 * Turns a wave event into a cloud of crows that flies along a road and bursts into enemies. The
 * event handlers only write fields on a controller entity; the controller's coroutine wakes on
 * that write, takes down the spawn_crows flag and queues a cloud at the start of the path. The
 * cloud then runs its own coroutine: it walks, gathers, swoops and calls burst before it is
 * removed. Counts and template names travel in the extra fields, where source_id links enemies to
 * their cloud and the cloud to its controller.
 */
#include "game/stages/stage_08_crows.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/effects.hpp"
#include "framework/script/enemy_walk.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/routine_sleep.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::bind_event;
using stage_08_kit::whole;

// A number is cut to its whole part, so 3.7 reads as "3". A value that is neither string nor
// number gives an empty text, which the event handler treats as a missing kind.
std::string crow_text(const Value& v) {
    if (const std::string* s = v.if_string()) return *s;
    if (const double* n = v.if_number()) return std::to_string(static_cast<long long>(*n));
    return {};
}

// Puts an enemy on a path node's centre-lane point with lane `spi`.
void place_on_node(Store& store, Entity& e, int pi, int spi, int ni) {
    const PathDb* paths = store.services.path_db;
    if (!e.nav_path) return;
    if (paths) {
        // Callers may ask for a node off the path: a burst at node 4 asks for 4 - 6 = -2 and gets
        // node 1, and a node past the end becomes the end node.
        if (const std::optional<int> end = paths->get_end_node(pi)) ni = std::clamp(ni, 1, *end);
    }
    e.nav_path->pi = pi;
    e.nav_path->spi = spi;
    e.nav_path->ni = ni;
    if (!paths || !e.pos) return;
    if (const std::optional<Vec2> at = paths->node_pos({pi, 1, ni})) {
        e.pos->x = at->x;
        e.pos->y = at->y;
    }
}

// A cloud at the start of lane 1 of `pi`, carrying its controller's id.
EntityPtr launch_cloud(Store& store, const Entity& controller, int pi, int count) {
    const std::optional<Name> cloud_t = name_of(free_field(controller, "crows_t"));
    // The cloud is returned before it is queued, so the caller can still add fields to it. The
    // pointer is empty when crows_t holds no name or nothing could be made from it.
    EntityPtr cloud = cloud_t ? make_at(store, cloud_t->view(), Vec2{}) : EntityPtr();
    if (!cloud) return cloud;
    place_on_node(store, *cloud, pi, 1, 1);
    cloud->extra.set("source_id", Value(static_cast<double>(controller.id)));
    cloud->extra.set("spawn_count", Value(static_cast<double>(count)));
    return cloud;
}

Task<> controller_stage_08_crows_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // Written by a wave event now and then: asleep until its fields are.
    KeptField spawn("spawn_crows");
    while (true) {
        if (spawn.of(*self).truthy()) {
            // Cleared before the launch, so one raised flag gives at most one cloud, even if
            // making the cloud fails.
            self->extra.set("spawn_crows", Value(false));
            const int pi = static_cast<int>(
                num(free_field(*self, store.waves_finished ? "path_id_bossfight" : "path_id_pre_bossfight"), 1));
            // Only the exact text "sb" selects the blades; every other kind falls through to the
            // archers.
            const bool blades = crow_text(free_field(*self, "enemy_type")) == "sb";
            const int count = static_cast<int>(num(free_field(*self, "enemy_count")));
            if (EntityPtr cloud = launch_cloud(store, *self, pi, count)) {
                // Set while the cloud is still outside the world, because burst reads enemy_spawn
                // from the cloud and not from the controller.
                cloud->extra.set("enemy_spawn", free_field(*self, blades ? "enemy_blades_t" : "enemy_archers_t"));
                queue_insert(store, cloud);
            }
        }
        // The wait stands after the check, so a flag raised before the first run is still served.
        co_await y_fields_written(store, *self, script);
    }
}

// Unlike the stage controller, this one takes the path from the event and writes no enemy_spawn;
// the burst then uses whatever the cloud's own template holds there.
Task<> controller_cloud_of_crows_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // Written by a wave event now and then: asleep until its fields are.
    KeptField spawn("spawn_crows");
    while (true) {
        if (spawn.of(*self).truthy()) {
            self->extra.set("spawn_crows", Value(false));
            const int pi = static_cast<int>(num(free_field(*self, "path")));
            if (EntityPtr cloud = launch_cloud(store, *self, pi, static_cast<int>(num(free_field(*self, "spawn_count")))))
                queue_insert(store, cloud);
        }
        co_await y_fields_written(store, *self, script);
    }
}

void set_walk_angles(Entity& cloud, Name name) {
    if (!cloud.render || cloud.render->sprites.empty()) return;
    // The angles table is copied before the change, so another entity that shares the same table
    // keeps its own walk animation.
    Sprite& body = *cloud.render->sprites.front();
    Value angles = body.angles.is_table() ? body.angles.deep_copy() : Value(Table::make());
    TablePtr names = Table::make();
    // The walk group gets the same name three times, so the choice among these entries makes no
    // difference to what is shown.
    for (int k = 0; k < 3; ++k) names->push(Value(name.view()));
    angles.if_table()->set("walk", Value(names));
    body.angles = angles;
}

void restart_tween(Store& store, Entity& e, bool reverse) {
    if (!e.tween) return;
    e.tween->disabled = false;
    e.tween->reverse = reverse;
    // The start time moves to the current tick, so the tween plays from its beginning in the
    // chosen direction.
    e.tween->ts = store.tick_ts;
}

// The enemies of a burst: the first 3 nodes ahead on lane 1, the next two
// beside the cloud on lanes 2 and 3, the rest 6 nodes behind on lane 1.
void burst(Store& store, const EntityPtr& cloud) {
    const Vec2 at = where(*cloud);
    if (const std::optional<Name> fx = name_of(free_field(*cloud, "explosion_fx"))) (void)insert_sprite(store, fx->view(), at);
    queue_sound(store, name_of(free_field(*cloud, "sound_explosion")));
    const std::optional<Name> enemy_t = name_of(free_field(*cloud, "enemy_spawn"));
    const int count = static_cast<int>(num(free_field(*cloud, "spawn_count")));
    // The effect and the sound have already gone out here, so a cloud without an enemy name or a
    // path still bursts visibly and brings nobody.
    if (!enemy_t || !cloud->nav_path) return;
    const int pi = static_cast<int>(cloud->nav_path->pi);
    const int ni = static_cast<int>(cloud->nav_path->ni);
    // With the cloud at node 21 and a count of 5, the enemies stand at node 24 on lane 1, node 21
    // on lanes 2 and 3, and twice at node 15 on lane 1. A count of 0 makes none.
    for (int i = 1; i <= count; ++i) {
        EntityPtr enemy = make_at(store, enemy_t->view(), at);
        // The template is the same for the whole loop, so the first enemy that can't be made ends
        // the burst.
        if (!enemy) return;
        if (i == 1) place_on_node(store, *enemy, pi, 1, ni + 3);
        else if (i <= 3) place_on_node(store, *enemy, pi, i, ni);
        else place_on_node(store, *enemy, pi, 1, ni - 6);
        enemy->extra.set("source_id", Value(static_cast<double>(cloud->id)));
        queue_insert(store, enemy);
    }
}

Task<> enemy_cloud_of_crows_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double explode_at = num(free_field(*self, "nodes_to_explode"), 20);
    const auto free_to_fly = [&] { return !enemy_interrupted(*self); };
    // The comparison includes the limit: with the default of 20 the cloud leaves this loop at node
    // 21. An interruption also ends the two later flight loops, so a cloud that is interrupted but
    // not dead goes on to burst where it is.
    while (free_to_fly() && self->nav_path && self->nav_path->ni <= explode_at)
        if (!co_await y_enemy_walk_step(store, self)) break;
    restart_tween(store, *self, false);
    const double gather = store.tick_ts;
    while (free_to_fly() && !time_reached(store.tick_ts - gather, fts(16)))
        if (!co_await y_enemy_walk_step(store, self)) break;
    restart_tween(store, *self, true);
    // The walk group is switched first, so the walking steps of the swoop keep showing the attack
    // animation while they ask for "walk".
    set_walk_angles(*self, Name("attack"));
    animation_start(self, Name("attack"), std::nullopt, store.tick_ts, false, 1, true);
    const double swoop = store.tick_ts;
    while (free_to_fly() && !time_reached(store.tick_ts - swoop, fts(5)))
        if (!co_await y_enemy_walk_step(store, self, Name("walk"), 1)) break;
    // A cloud shot down on its way brings nobody.
    if (self->health && self->health->dead) co_return;
    // The burst reads the cloud's position, node and fields, so it comes before the removal is
    // queued.
    burst(store, self);
    queue_remove(store, self);
}

}  // namespace

void stage_08_crows_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const std::string kind = args.size() > 0 ? crow_text(args[0]) : std::string();
    const std::optional<int> count = args.size() > 1 ? whole(args[1]) : std::nullopt;
    // A rejected event leaves the fields untouched, so an order that is already waiting on the
    // controller survives it.
    if (kind.empty() || !count) {
        game_log(store).error("stage 08 crows: the event needs a kind and a whole count");
        return;
    }
    // There is one set of fields and no queue: a second event before the controller runs
    // overwrites the kind and the count, and a single cloud comes of both.
    self->extra.set("spawn_crows", Value(true));
    self->extra.set("enemy_type", Value(kind));
    self->extra.set("enemy_count", Value(static_cast<double>(*count)));
    game_log(store).info("EVENT CROWS SPAWN. TYPE: %s  COUNT: %s", kind, *count);
}

void cloud_of_crows_on_event(const EntityPtr& self, Store& store, std::string_view, std::span<const Value> args) {
    const std::optional<int> path = args.size() > 0 ? whole(args[0]) : std::nullopt;
    const std::optional<int> count = args.size() > 1 ? whole(args[1]) : std::nullopt;
    if (!path || !count) {
        game_log(store).error("cloud of crows: the event needs a whole path index and count");
        return;
    }
    self->extra.set("spawn_crows", Value(true));
    self->extra.set("path", Value(static_cast<double>(*path)));
    self->extra.set("spawn_count", Value(static_cast<double>(*count)));
    game_log(store).info("EVENT CROWS SPAWN. PATH: %s  COUNT: %s", *path, *count);
}

void register_stage_08_crow_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["controller_stage_08_crows"].update = &controller_stage_08_crows_update;
    s["controller_cloud_of_crows"].update = &controller_cloud_of_crows_update;
    s["enemy_cloud_of_crows"].update = &enemy_cloud_of_crows_update;
}

void bind_stage_08_crow_events(EntityDb& db) {
    bind_event(db, "controller_stage_08_crows", k_stage_08_crows_event, &stage_08_crows_on_event);
    bind_event(db, "controller_cloud_of_crows", k_cloud_of_crows_event, &cloud_of_crows_on_event);
}

}  // namespace zq::game

/*
 * Puts path walkers into the world through two routines on the shared behaviour table. The series
 * routine fixes its path position once, then for each spawn number checks the stop conditions,
 * works out lane and node, queues a prepared entity and sleeps for the cycle. The delayed routine
 * splits its work: the insert step makes the payload and parks it on the entity, and the update
 * step waits, copies its own place and path onto the payload and queues it. Both routines see to
 * their own removal at the end.
 */
#include "framework/behaviours/spawners.hpp"

#include <optional>
#include <string>
#include <utility>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/random.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/count_groups_system.hpp"
#include "framework/world/paths.hpp"

namespace zq {
namespace {

// A missing field, a value of another type and an empty string all give none, so callers can pass
// the result on without a test of their own.
std::optional<Name> extra_name(const FreeFields& f, std::string_view key) {
    if (const std::string* s = f.get(key).if_string(); s && !s->empty()) return Name(*s);
    return std::nullopt;
}

// Whether the series must end before the next spawn.
bool spawning_stopped(const Store& store, const Spawner& sp) {
    if (sp.interrupt) return true;
    // The owner is looked up by id at every check, so one that has left the world ends the series
    // just as a dead one does. Without `owner_id` this condition does not apply.
    if (const double* owner = sp.extra.get("owner_id").if_number()) {
        const EntityPtr e = find_entity(store, static_cast<EntityId>(*owner));
        if (!e || is_dead(*e)) return true;
    }
    // Name and maximum must both be set for the group to limit anything. With a maximum of 2 the
    // series goes on at a count of 1 and ends at 2.
    if (sp.count_group_name && sp.count_group_max) {
        const Name kind = sp.count_group_type.value_or(Name(COUNT_GROUP_CONCURRENT));
        if (count_group_count(store, kind.view(), sp.count_group_name->view()) >= *sp.count_group_max) return true;
    }
    return false;
}

// The lane of spawn number `n` (from 1): drawn, or the allowed lanes in turn.
int lane_of(Store& store, const Spawner& sp, int n) {
    const std::vector<double>& lanes = sp.allowed_subpaths;
    // An empty list means lane 1; returning here also keeps the modulo below from dividing by
    // zero.
    if (lanes.empty()) return 1;
    if (sp.random_subpath) return static_cast<int>(store_random(store).pick(lanes));
    // Numbers start at 1 and indices at 0: with lanes 1, 2, 3 the fourth spawn gives (4 - 1) % 3 =
    // 0 and is back on lane 1.
    return static_cast<int>(lanes[static_cast<std::size_t>(n - 1) % lanes.size()]);
}

// A random range replaces `node_offset`, the two are not added together. With `ni` 11, no range
// and a `node_offset` of 3 the spawn gets node 14; an unset `ni` counts as 1.
int node_of(Store& store, const Spawner& sp) {
    const int ni = static_cast<int>(sp.ni.value_or(1));
    if (const std::optional<MinMax>& r = sp.random_node_offset_range) {
        return ni + static_cast<int>(store_random(store).integer(static_cast<std::int64_t>((*r)[0]),
                                                                 static_cast<std::int64_t>((*r)[1])));
    }
    return ni + static_cast<int>(sp.node_offset);
}

// One spawn, prepared as the spawner says and queued; none for a template
// the registry does not know (it logs that).
EntityPtr release(Store& store, const EntityPtr& self, const Spawner& sp, PathAddress at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(sp.entity.view()) : EntityPtr();
    if (!e) return e;
    // Only the vertical part of the offset moves a spawn.
    place_on_path(*e,
                  {.at = at, .pos = Vec2{self->pos->x, self->pos->y + sp.pos_offset.y}, .to_node = sp.use_node_pos},
                  store.services.path_db);
    // Measured from the spawner's own place, not from the moved spawn: a spawner at 160,330 with
    // an offset of 5,-30 gives the waypoint 165,300 whatever `pos_offset` is.
    if (sp.forced_waypoint_offset && e->motion) {
        e->motion->forced_waypoint = Vec2{self->pos->x, self->pos->y} + *sp.forced_waypoint_offset;
    }
    if (e->render && !e->render->sprites.empty()) e->render->sprites.front()->name = sp.initial_spawn_animation;
    if (e->unit) e->unit->spawner_id = self->id;
    if (e->enemy && !sp.keep_gold) e->enemy->gold = 0;
    // The template may lack the component, so it is added on demand. The group name has to be on
    // the entity before it is queued, because `spawning_stopped` finds out by that name how full
    // the group is.
    if (sp.count_group_name && store.services.db) {
        if (!e->count_group) store.services.db->add_comps(e, {"count_group"});
        if (e->count_group) {
            e->count_group->name = sp.count_group_name;
            if (sp.count_group_type) e->count_group->type = *sp.count_group_type;
        }
    }
    queue_insert(store, e);
    queue_sound(store, extra_name(sp.extra, "spawn_sound"), sp.extra.get("spawn_sound_args"));
    return e;
}

Task<> enemies_spawner_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    // This reference keeps the component alive for as long as the coroutine runs, so `sp` stays
    // valid across every wait.
    const Ref<Spawner> spawner = self->spawner;
    Spawner& sp = *spawner;
    // A path set beforehand skips the search, and with it the only way this routine can fail.
    // Otherwise path, lane and node are taken from the first result and stay fixed for the whole
    // series.
    if (!sp.pi) {
        std::vector<NearestNode> near;
        if (store.services.path_db) near = store.services.path_db->nearest_nodes(self->pos->x, self->pos->y);
        if (near.empty()) {
            if (store.services.logs) {
                behaviour_log(store).error("could not find nodes near spawner:%s at %s,%s", static_cast<double>(self->id),
                                    self->pos->x, self->pos->y);
            }
            queue_remove(store, self);
            co_return;
        }
        sp.pi = near.front().pi;
        sp.spi = near.front().spi;
        sp.ni = near.front().ni;
    }

    // The start animation is awaited, so the first spawn comes after it; the concurrent and looped
    // ones are only started and run alongside the spawns.
    if (sp.animation_start) co_await y_animation_play(store, self, sp.animation_start, std::nullopt, store.tick_ts, 1);
    if (std::optional<Name> concurrent = extra_name(sp.extra, "animation_concurrent")) {
        animation_start(self, concurrent, std::nullopt, store.tick_ts, false);
    }
    if (sp.animation_loop) animation_start(self, sp.animation_loop, std::nullopt, store.tick_ts, true);

    // The count is read once, so changing it during the series has no effect, while the other
    // spawner fields are read afresh each round.
    const int count = static_cast<int>(sp.count);
    for (int n = 1; n <= count; ++n) {
        if (spawning_stopped(store, sp)) break;
        const PathAddress at{static_cast<int>(*sp.pi), lane_of(store, sp, n), node_of(store, sp)};
        // A skipped spawn uses up its number and its lane turn, without a pause.
        if (sp.check_node_valid && store.services.path_db && !store.services.path_db->is_node_valid(at.pi, at.ni)) {
            continue;
        }
        release(store, self, sp, at);
        // The pause follows every released spawn, the last one included: four spawns with a
        // `cycle_time` of 1 reach the end steps four seconds after the first spawn.
        const double wait =
            sp.random_cycle ? frandom(store, (*sp.random_cycle)[0], (*sp.random_cycle)[1]) : sp.cycle_time;
        // The test holds its own reference to the component and lets an interrupt cut a long pause
        // short. Owner and count group are looked at only between pauses.
        BreakTest interrupted = [spawner] { return spawner->interrupt; };
        const bool broke = co_await y_wait(store, wait, std::move(interrupted));
        if (broke) break;
    }

    // An end animation takes precedence over a tween: the spawner goes when the animation is over
    // and the tween is left as it was.
    if (sp.animation_end) {
        co_await y_animation_play(store, self, sp.animation_end, std::nullopt, store.tick_ts, 1);
        queue_remove(store, self);
    } else if (self->tween) {
        // The tween's end removes the spawner; it starts now, not at insertion.
        animation_start(self, Name("idle"), std::nullopt, store.tick_ts, true);
        self->tween->ts = store.tick_ts;
        self->tween->disabled = false;
        self->tween->remove = true;
    } else {
        queue_remove(store, self);
    }
}

// The payload's template, or none after logging.
EntityPtr payload_template(Store& store, const Entity& self) {
    const std::string* name = self.extra.get("entity").if_string();
    EntityPtr t = name && store.services.db ? store.services.db->find_template(*name) : EntityPtr();
    if (!t && store.services.logs) {
        behaviour_log(store).error("delayed_spawn: could not find entity named %s", name ? Value(*name) : Value());
    }
    return t;
}

// The payload is made at insertion and kept in `payload` until its release,
// so what others change on it meanwhile is what enters the world.
bool delayed_spawn_insert(const EntityPtr& self, Store& store, MainScript&) {
    const std::string* name = self->extra.get("entity").if_string();
    // The template is looked up first for the sake of the error line; a false return refuses the
    // insertion.
    if (!payload_template(store, *self) || !name) return false;
    const EntityPtr payload = store.services.db->create_entity(*name);
    if (!payload) return false;
    self->payload = BulletPayload{Name(), payload};
    if (self->render) {
        // Sizes count from 1 and the names from 0, so size 1 takes the first name. Size 0, used
        // for a payload without a unit, and sizes beyond the list leave the sprite's name alone.
        const auto size = static_cast<std::size_t>(payload->unit ? payload->unit->size : 0);
        for (Ref<Sprite>& s : self->render->sprites) {
            s->ts = store.tick_ts;
            if (s->size_names && size >= 1 && size <= s->size_names->size()) s->name = (*s->size_names)[size - 1];
        }
    }
    return true;
}

Task<> delayed_spawn_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    static_cast<void>(script);
    co_await y_wait(store, self->extra.get("delay").number_or(0));
    // Taking the payload out leaves the field empty, so it cannot be released a second time.
    EntityPtr payload = std::exchange(self->payload, BulletPayload{}).entity;
    if (payload) {
        // The payload gets its own copy of the path position, so its walking does not change the
        // one on this entity.
        if (payload->nav_path && self->nav_path) payload->nav_path = self->nav_path.deep_copy();
        if (payload->pos && self->pos) {
            payload->pos->x = self->pos->x;
            payload->pos->y = self->pos->y;
        }
        if (payload->motion && self->motion) payload->motion->forced_waypoint = self->motion->forced_waypoint;
        queue_insert(store, payload);
    }
    if (self->render && !self->render->sprites.empty()) co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

}  // namespace

void register_spawner_behaviours(EntityDb& db) {
    db.scripts()["enemies_spawner"].update = &enemies_spawner_update;
    BehaviourRecord& delayed = db.scripts()["delayed_spawn"];
    delayed.insert = &delayed_spawn_insert;
    delayed.update = &delayed_spawn_update;
}

}  // namespace zq

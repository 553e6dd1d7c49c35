// Raduz's stampede runner: it runs its lane against the road's direction for
// a few seconds, hits each enemy it touches once (a stun by chance), and
// fades out over its last frames, leaving one vanishing mark.
#include <algorithm>
#include <cmath>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/hero_raduz.hpp"
#include "game/heroes/raduz_strikes.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::text;

constexpr double k_fade_frames = 10;

// The update uses the path database and the runner's nav_path unchecked, so the refusals here are
// what it rests on.
bool stampede_unit_insert(const EntityPtr& self, Store& store, MainScript&) {
    const PathDb* paths = store.services.path_db;
    if (!paths || !self->nav_path) return false;
    // node_pos clamps the node into the lane.
    const std::optional<Vec2> p = paths->node_pos(path_address(*self->nav_path));
    if (!p) return false;
    place(self, *p);
    return true;
}

// Ids are kept in the table as doubles, so the id is converted the same way before it is compared.
bool hit_before(const Table& hit, EntityId id) {
    return std::any_of(hit.array().begin(), hit.array().end(),
                       [id](const Value& v) { return v.number_or(0) == static_cast<double>(id); });
}

// One pass of its hits: each enemy in reach it has not hit yet.
void hit_pass(Store& store, const EntityPtr& self, Table& attack) {
    // The list lives on the runner and outlasts a single pass, which is what limits it to one hit
    // per enemy. Without the list the pass does nothing.
    Table* hit = self->extra.get("shared_enemies_hit").if_table();
    if (!hit) return;
    const auto flags = static_cast<std::uint32_t>(attack.get("damage_flags").number_or(0));
    const auto bans = static_cast<std::uint32_t>(attack.get("damage_bans").number_or(0));
    for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*self), 0,
                                                    attack.get("damage_radius").number_or(0), flags, bans)) {
        if (hit_before(*hit, e->id)) continue;
        // Bosses and enemies that ban stuns never reach the random draw. They still take the
        // damage below.
        const bool stunnable = !(e->vis && ((e->vis->bans & F_STUN) || (e->vis->flags & F_BOSS)));
        if (stunnable && store_random(store).real() < attack.get("mod_chance").number_or(0))
            herokit::mod_on(store, text(attack.get("mod")), e, self);
        herokit::deal(store, self->id, e->id, static_cast<std::uint32_t>(attack.get("damage_type").number_or(0)),
                      attack.get("damage").number_or(0));
        // The effect is optional: without a template the enemy is still hurt and still recorded.
        if (EntityPtr fx = make(store, text(attack.get("hit_fx")))) {
            place(fx, pos_of(*e) + hit_offset_of(*e));
            herokit::start_sprites(fx, now(store));
            queue_insert(store, fx);
        }
        hit->push(static_cast<double>(e->id));
    }
}

// The run ends when its duration is up or when the road ahead is closed to it. Both ways lead to
// the same vanishing mark and removal after the loop.
Task<> stampede_unit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const PathDb& paths = *store.services.path_db;
    const double start = now(store);
    const double duration = self->extra.get("duration").number_or(0);
    const double lift = self->extra.get("despawn_fx_offset_y").number_or(0);
    EntityPtr vanish;
    // May be called on every fading tick and once more at the end, because an existing mark is
    // never made again.
    const auto vanish_at = [&] {
        if (!vanish && (vanish = make(store, std::string_view("fx_hero_raduz_stampede_despawn")))) {
            herokit::start_sprites(vanish, now(store));
            place(vanish, pos_of(*self) + Vec2{0, lift});
            queue_insert(store, vanish);
        }
    };
    bool spawning = false;
    // The spawn animation needs a next node to know which way to face. Without one the runner goes
    // straight to its walk look.
    if (const NextNode n = paths.next_entity_node(*self, store.tick_length); n.node) {
        animation_start(self, Name("spawn"), n.node->x < self->pos->x, now(store), false, 1, true);
        spawning = true;
    }
    while (true) {
        if (time_reached(now(store) - start, duration)) break;
        const NextNode n = paths.next_entity_node(*self, store.tick_length);
        const PathAddress at = path_address(*self->nav_path);
        // Looks one node ahead in the runner's own direction, so it stops before it enters a node
        // that is missing or barred to backward movement.
        if (!n.node || !paths.is_node_valid(at.pi, at.ni + static_cast<int>(self->nav_path->dir), NF_NO_BACKWARDS))
            break;
        set_destination(self, *n.node);
        (void)walk(self, store.tick_length);
        const double left = duration - (now(store) - start);
        if (left < fts(k_fade_frames)) {
            vanish_at();
            // The mark already stands on the stage while the runner still moves, so it is carried
            // along on each tick of the fade.
            if (vanish) place(vanish, pos_of(*self) + Vec2{0, lift});
            // With 5 of the 10 frames left, 255 * 0.5 is 127.5 and the alpha becomes 127.
            const double alpha = std::floor(255 * std::clamp(left / fts(k_fade_frames), 0.0, 1.0));
            if (self->render)
                for (const Ref<Sprite>& s : self->render->sprites) s->alpha = alpha;
        }
        if (spawning && animation_finished(store, self)) spawning = false;
        if (!spawning) animation_start(self, Name("walk"), self->motion->dest.x < self->pos->x, now(store), true, 1);
        // A missing stamp reads as -1000, so the first pass need not wait out a cooldown. The pass
        // comes after the step and therefore searches around the new position.
        if (Table* attack = self->extra.get("attack").if_table();
            attack && time_passed(now(store) - attack->get("ts").number_or(-1000), attack->get("cooldown").number_or(0))) {
            attack->set("ts", now(store));
            hit_pass(store, self, *attack);
        }
        co_await next_tick();
    }
    // Needed when the road ends before the fade has begun, since no mark has been made by then.
    vanish_at();
    queue_remove(store, self);
}

}  // namespace

void register_raduz_unit_behaviours(EntityDb& db) {
    BehaviourRecord& unit = db.scripts()["hero_raduz_stampede_unit"];
    unit.insert = &stampede_unit_insert;
    unit.update = &stampede_unit_update;
}

}  // namespace zq::game

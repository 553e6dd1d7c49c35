/*
 * Calls strikes down from the sky onto the road and decides where they fall. y_raduz_sky_strike
 * plays the look of a single strike and deals no damage; y_raduz_ulti_area_attack picks the spot
 * with the most enemies, runs up to five strikes in turn and adds stun and damage after each. Its
 * cooldown is kept in the hero's own extra field `area_ts`, so it carries over between calls. A
 * small separate script, registered at the end, plays a burst of four marks.
 */
#include "game/heroes/raduz_strikes.hpp"

#include <algorithm>
#include <string>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

namespace {

// Returns an empty pointer when the template is unknown, so an absent effect is skipped and the
// attack goes on. Sprite times are set to now so that animations begin at their first frame.
EntityPtr make_at(Store& store, std::string_view name, Vec2 at) {
    if (!store.services.db || !store.services.db->find_template(name)) return {};
    EntityPtr e = store.services.db->create_entity(name);
    place(e, at);
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = now(store);
    queue_insert(store, e);
    return e;
}

// Absent settings read as 0, so an `area_ts` that was never set counts as a last use at time 0.
double number(const Entity& e, std::string_view key) {
    return e.extra.get(key).number_or(0);
}

std::string text(const Entity& e, std::string_view key) {
    const std::string* s = e.extra.get(key).if_string();
    return s ? *s : std::string();
}

void ray(Store& store, Vec2 pos) {
    const std::string name = "fx_hero_raduz_ulti_ray_0" + std::to_string(store_random(store).integer(1, 2));
    const EntityPtr r = make_at(store, name, pos);
    if (!r) return;
    if (const Ref<Sprite> s = first_sprite(*r)) {
        s->flip_x = store_random(store).real() < 0.5;
        // Only the height is stretched: a gap of 600 to the top with an image of 400 gives a y
        // scale of 1.5. A shorter gap, or an image_h of 0, leaves the scale alone.
        const double image_h = number(*r, "image_h");
        // Stretched so that the ray reaches the stage's top edge.
        if (image_h > 0 && REF_H - pos.y > image_h) s->scale = Vec2{s->scale ? s->scale->x : 1, (REF_H - pos.y) / image_h};
    }
    if (r->tween) r->tween->ts = now(store);
}

}  // namespace

// Two rays with short random pauses lead up to a third that comes with the explosion. It returns
// without a wait after that, so damage dealt by the caller falls together with the blast.
Task<> y_raduz_sky_strike(Store& store, Vec2 pos, bool crack) {
    for (int i = 0; i < 2; ++i) {
        ray(store, pos);
        (void)co_await y_wait(store, fts(static_cast<double>(store_random(store).integer(3, 5))));
    }
    ray(store, pos);
    make_at(store, "fx_hero_raduz_ulti_explosion", pos);
    make_at(store, "fx_hero_raduz_ulti_deco", pos);
    if (crack) make_at(store, "fx_hero_raduz_ulti_crack", pos);
}

// Returns false when no attack was started, and true once the animation has begun, even if it was
// then interrupted.
Task<bool> y_raduz_ulti_area_attack(Store& store, EntityPtr self) {
    if (!time_passed(now(store) - number(*self, "area_ts"), number(*self, "area_cooldown"))) co_return false;
    PathDb* paths = store.services.path_db;
    if (!paths) co_return false;
    // An enemy without a vis part passes; one that bans any of the given bits is dropped.
    const auto lacks_bans = [](std::uint32_t bits) {
        return [bits](const EntityPtr& e, Vec2) { return !e->vis || (e->vis->bans & bits) == 0; };
    };
    // Flying enemies do not count when the spot is chosen, but the search after each strike does
    // not ban them, so those within reach are still hit.
    const std::vector<EntityPtr> found =
        find_enemies_in_range(store, store.entities, pos_of(*self), 0, number(*self, "area_search_radius"), 0,
                              F_FLYING | F_CLIFF | F_WATER, lacks_bans(F_AREA | F_RANGED));
    const double reach = number(*self, "area_damage_radius");
    EntityPtr best;
    Vec2 centre;
    std::size_t best_count = 0;
    for (const EntityPtr& e : found) {
        if (!e->nav_path) continue;
        const PathAddress at = path_address(*e->nav_path);
        // Each enemy offers the lane 1 node beside it as a centre, and the found enemies around
        // that point are counted. Only a higher count replaces the best, so with counts of 2, 3
        // and 3 the second stays.
        const std::optional<Vec2> c = paths->node_pos({at.pi, 1, at.ni});
        if (!c) continue;
        const auto count = static_cast<std::size_t>(std::count_if(
            found.begin(), found.end(), [&](const EntityPtr& o) { return is_inside_ellipse(pos_of(*o), *c, reach); }));
        if (count > best_count) {
            best = e;
            centre = *c;
            best_count = count;
        }
    }
    if (!best || static_cast<double>(best_count) < number(*self, "area_min_count")) co_return false;
    animation_start(self, Name("attack_area"), centre.x < self->pos->x, now(store), false, 1);
    // An interruption here leaves `area_ts` untouched, so the attack stays ready. From the next
    // line on the cooldown has been spent.
    if (co_await y_soldier_wait(store, self, number(*self, "area_cast_time"))) co_return true;
    self->extra.set("area_ts", now(store));
    if (const std::string fx = text(*self, "area_attack_fx"); !fx.empty()) {
        const Vec2 off = [&] {
            const Table* t = self->extra.get("area_attack_offset").if_table();
            return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : Vec2{};
        }();
        make_at(store, fx, pos_of(*self) + off);
    }
    // The enemy's place on the path is read again after the cast. The first point stays at the
    // centre chosen before it, while the other four follow where the enemy is now.
    const PathAddress at = path_address(*best->nav_path);
    const int last = lane_size(*paths, at.pi);
    const int offset = static_cast<int>(number(*self, "area_node_offset"));
    // Node numbers are held within the lane: node 3 with an offset of 5 gives -2, which becomes 1.
    const auto node = [&](int lane, int ni) { return paths->node_pos({at.pi, lane, std::clamp(ni, 1, last)}); };
    const std::optional<Vec2> points[] = {centre, node(1, at.ni - offset), node(1, at.ni + offset), node(2, at.ni),
                                          node(3, at.ni)};
    const std::string stun = "mod_hero_raduz_ulti_stun";
    for (const std::optional<Vec2>& p : points) {
        if (!p) continue;
        co_await y_raduz_sky_strike(store, *p, true);
        // Searched afresh after each strike, so enemies that walked in are hit. No list of earlier
        // victims is kept: where circles overlap, one enemy can be hit by several strikes.
        for (const EntityPtr& e : find_enemies_in_range(store, store.entities, *p, 0, reach, 0, F_CLIFF | F_WATER,
                                                        lacks_bans(F_AREA))) {
            // Bosses and enemies that ban stun skip only the stun; the damage below still reaches
            // them.
            if (!(e->vis && ((e->vis->bans & F_STUN) || (e->vis->flags & F_BOSS)))) {
                if (store.services.db->find_template(stun)) {
                    EntityPtr m = store.services.db->create_entity(stun);
                    m->modifier->target_id = e->id;
                    m->modifier->source_id = self->id;
                    queue_insert(store, m);
                }
            }
            EntityPtr d = store.services.db->create_entity("damage");
            d->damage->damage_type = static_cast<std::uint32_t>(number(*self, "area_damage_type"));
            d->damage->value = number(*self, "area_damage");
            d->damage->source_id = self->id;
            d->damage->target_id = e->id;
            queue_damage(store, d);
        }
    }
    if (co_await y_soldier_animation_wait(store, self)) co_return true;
    // Sets the time again so that the cooldown runs from the end of the animation; the earlier
    // setting covers an animation that is cut short.
    self->extra.set("area_ts", now(store));
    co_return true;
}

namespace {

// Four marks around its point: left, the two middle ones in random order, right.
Task<> cornada_burst_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // One draw settles both middle marks, so there is always one above and one below. A draw of
    // 0.3 puts the upper one first.
    const bool up_first = store_random(store).real() < 0.5;
    const Vec2 offsets[] = {{-10, 0}, up_first ? Vec2{0, 8} : Vec2{0, -8}, up_first ? Vec2{0, -8} : Vec2{0, 8}, {10, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        make_at(store, "fx_hero_raduz_ulti_cornada", pos_of(*self) + offsets[i]);
        // No pause after the last mark, so the burst is removed as soon as all four are out.
        if (i < 3) (void)co_await y_wait(store, fts(3));
    }
    queue_remove(store, self);
}

}  // namespace

void register_raduz_strikes(EntityDb& db) {
    db.scripts()["fx_hero_raduz_cornada_burst"].update = &cornada_burst_update;
}

}  // namespace zq::game

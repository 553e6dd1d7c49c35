/*
 * Adjusts entities as they are inserted: projectiles get a random arc and spin, one kind also
 * launches a twin, every second floor mark is shifted, and a flipped tower has its respawn offset
 * mirrored. The projectile and tower routines make their changes first and then return the result
 * of a shared insert routine. The floor marks share one counter, which registration resets.
 */
#include "game/projectiles/update1_projectiles.hpp"

#include <cstdint>

#include "framework/behaviours/barracks.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/projectiles/game_arrows.hpp"

namespace zq::game {

namespace {

// Counted across shots and towers for as long as the records stay
// registered; the registration starts it again.
std::uint64_t g_floor_marks = 0;

void randomize(Store& store, Bullet& b) {
    Random& r = store_random(store);
    // The draws go into separate locals because C++ leaves the evaluation order of call arguments
    // open, and swapping them would change arc and spin for the same seed.
    const double r1 = r.real();
    const double r2 = r.real();
    randomize_arc_and_spin(b, r1, r2);
}

}  // namespace

// For draws from 0 to 1 the height is scaled by 0.6 to 1.4 and the spin by 0.8 to 1.2. A height of
// 50 with r1 = 0.25 becomes 50 x 0.8 = 40. Missing values count as 0 and stay 0.
void randomize_arc_and_spin(Bullet& b, double r1, double r2) {
    b.extra.set("fixed_height", b.extra.get("fixed_height").number_or(0) * (1 + 0.8 * r1 - 0.4));
    b.rotation_speed = b.rotation_speed.value_or(0) * (1 + 0.4 * r2 - 0.2);
}

bool celtic_tower_projectile_insert(const EntityPtr& self, Store& store, MainScript& script) {
    Bullet& b = *self->bullet;
    randomize(store, b);
    // The mark stops a twin from creating another twin when its own insertion runs this routine.
    if (!self->extra.get("_is_twin").truthy() && store.services.db) {
        EntityPtr twin = store.services.db->create_entity(self->template_name.view());
        if (twin && twin->bullet) {
            twin->extra.set("_is_twin", true);
            if (self->pos && twin->pos) {
                twin->pos->x = self->pos->x;
                twin->pos->y = self->pos->y;
            }
            // The twin takes over aim, source, level and damage factor, but not the arc and spin
            // rolled above; it rolls its own on insertion.
            Bullet& t = *twin->bullet;
            t.from = b.from;
            t.to = b.to;
            t.target_id = b.target_id;
            t.source_id = b.source_id;
            t.xp_dest_id = b.xp_dest_id;
            t.level = b.level;
            t.damage_factor = b.damage_factor;
            queue_insert(store, twin);
        }
    }
    return arrow_fixed_height_insert(self, store, script);
}

bool hero_raduz_projectile_insert(const EntityPtr& self, Store& store, MainScript& script) {
    randomize(store, *self->bullet);
    return arrow_fixed_height_insert(self, store, script);
}

bool fx_celtic_floor_mark_insert(const EntityPtr& self, Store&, MainScript&) {
    ++g_floor_marks;
    // The first mark after registration stays in place, the second moves by (-5, +5), and so on in
    // turn.
    if (g_floor_marks % 2 == 0 && self->pos) {
        self->pos->x -= 5;
        self->pos->y += 5;
    }
    return true;
}

bool tower_update1_hunter_outpost_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (self->render && !self->render->sprites.empty() && sprite_at(self, 1).flip_x && self->barrack) {
        const Value& offset = self->barrack->extra.get("respawn_offset");
        if (const Table* t = offset.if_table()) {
            // Edits a copy, so anything else holding the original table keeps its x. An x of 30
            // becomes -30, and the other entries stay as they are.
            TablePtr mirrored = t->deep_copy();
            mirrored->set("x", -t->get("x").number_or(0));
            self->barrack->extra.set("respawn_offset", mirrored);
        }
    }
    return tower_barrack_insert(self, store, script);
}

void register_update1_projectile_behaviours(EntityDb& db) {
    g_floor_marks = 0;
    db.scripts().add({
        {"celtic_tower_projectile", {.insert = &celtic_tower_projectile_insert}},
        {"hero_raduz_projectile", {.insert = &hero_raduz_projectile_insert}},
        {"fx_celtic_tower_projectile_hit_floor", {.insert = &fx_celtic_floor_mark_insert}},
        {"tower_update1_hunter_outpost", {.insert = &tower_update1_hunter_outpost_insert}},
    });
}

}  // namespace zq::game

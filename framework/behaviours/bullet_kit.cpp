/*
 * Turns a projectile's settings into entities and records for the simulation. Most creating
 * helpers follow one path: ask `store.services.db` for a template, fill in the components, then
 * hand the entity to `queue_insert`. `create_effect`, `payload_entity` and `bullet_damage_record`
 * stop before the queue, so their callers must queue the result themselves. Nothing is kept here
 * between calls; state lives in the store and the entities. A missing registry or template gives
 * an empty result, which callers must test for.
 */
#include "framework/behaviours/bullet_kit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/script/effects.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/upgrade_tree.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// Units that shock and awe never stuns.
constexpr std::uint32_t k_shock_immune = F_BOSS | F_CLIFF | F_FLYING;

}  // namespace

std::optional<Name> name_field(const FreeFields& f, std::string_view key) {
    const std::string* s = f.get(key).if_string();
    if (!s || s->empty()) return std::nullopt;
    return Name(*s);
}

std::optional<double> number_field(const FreeFields& f, std::string_view key) {
    const Value& v = f.get(key);
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// List order and repeats are kept: a list of "a", "", 3, "a" gives a, a, so `queue_mods` would
// create that template twice.
std::vector<Name> names_of(const Value& v) {
    std::vector<Name> out;
    if (const std::string* one = v.if_string()) {
        if (!one->empty()) out.emplace_back(*one);
    } else if (const Table* list = v.if_table()) {
        for (const Value& item : list->array()) {
            if (const std::string* s = item.if_string(); s && !s->empty()) out.emplace_back(*s);
        }
    }
    return out;
}

Ref<Sprite> first_sprite(const Entity& e) {
    if (!e.render || e.render->sprites.empty()) return {};
    return e.render->sprites.front();
}

void place(const EntityPtr& e, Vec2 at) {
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = at.x;
    e->pos->y = at.y;
}

bool is_flying(const Entity& e) {
    return e.vis && (e.vis->flags & F_FLYING) != 0;
}

bool bans_ranged(const Entity& e) {
    return e.vis && (e.vis->bans & F_RANGED) != 0;
}

double track_gap(Vec2 a, Vec2 b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

bool over_water(const Store& store, Vec2 at) {
    return store.services.grid && store.services.grid->cell_is(at.x, at.y, TERRAIN_WATER);
}

void launch_bullet(Store& store, Bullet& bullet, double flight_time) {
    const Vec2 from = bullet.from.value_or(Vec2{0, 0});
    // A missing `to` falls back to `from`, so such a shot stays at its start instead of heading
    // for the origin.
    const Vec2 to = bullet.to.value_or(from);
    bullet.speed = flight_time > 0 ? initial_parabola_speed(from, to, flight_time, bullet.g) : Vec2{0, 0};
    bullet.ts = store.tick_ts;
    bullet.extra.set("last_pos", Codec<Vec2>::get(from));
}

double accelerated_speed(double m, double factor, double min_speed, double max_speed) {
    // With m = 300 and factor 0.05, 300 / 30 x 0.05 = 0.5 is rounded up to 1, giving 330. At m = 0
    // nothing grows, so only a positive `min_speed` gets a resting shot moving.
    const double grown = m + FPS * std::ceil(m * (1 / FPS) * factor);
    // `std::clamp` is undefined when its lower bound exceeds its upper one, so the upper bound is
    // raised to `min_speed` if needed; `min_speed` then wins over a smaller `max_speed`.
    return std::clamp(grown, min_speed, std::max(min_speed, max_speed));
}

void play_sound_event(Store& store, const Entity& e, std::string_view event) {
    if (!e.sound_events) return;
    if (event == "death") {
        queue_sounds(store, e.sound_events->death, e.sound_events->death_args);
    } else {
        queue_sounds(store, e.sound_events->extra.get(event));
    }
}

EntityPtr create_trail(Store& store, const EntityPtr& bullet) {
    // The entity must have a `bullet` component: it is read here without a test.
    const std::optional<Name>& name = bullet->bullet->particles_name;
    if (!name || name->empty() || !store.services.db) return {};
    EntityPtr trail = store.services.db->create_entity(name->view());
    if (!trail || !trail->particle_system) return {};
    trail->particle_system->track_id = bullet->id;
    if (bullet->pos) place(trail, pos_of(*bullet));
    queue_insert(store, trail);
    // This is the same entity that was queued, so the caller can keep it and steer it later
    // through `set_trail_emission`.
    return trail;
}

void set_trail_emission(const EntityPtr& trail, std::optional<bool> emit, std::optional<double> direction) {
    // Accepting an empty trail lets callers pass on the result of `create_trail` unchecked.
    if (!trail || !trail->particle_system) return;
    if (emit) trail->particle_system->emit = *emit;
    if (direction) trail->particle_system->emit_direction = *direction;
}

EntityPtr create_effect(Store& store, Name name, Vec2 at) {
    if (name.empty() || !store.services.db) return {};
    EntityPtr fx = store.services.db->create_entity(name.view());
    if (!fx) return {};
    // Unlike `place`, this gives no position to a template that has none.
    if (fx->pos) {
        fx->pos->x = at.x;
        fx->pos->y = at.y;
    }
    if (fx->render) {
        for (const Ref<Sprite>& s : fx->render->sprites) {
            s->ts = store.tick_ts;
            s->runs = 0;
        }
    }
    return fx;
}

EntityPtr insert_blood_fx(Store& store, Name name, const Entity& target, Vec2 at, std::optional<double> rotation) {
    const EntityPtr fx = insert_sprite(store, name.view(), at);
    if (!fx) return {};
    const Ref<Sprite> s = first_sprite(*fx);
    // A target without a `unit` has no blood colour to give, so both the sprite name and the
    // rotation then stay as `insert_sprite` left them; `rotation` is ignored as well when the
    // effect lacks `use_blood_color`.
    if (s && target.unit && fx->extra.get("use_blood_color").truthy()) {
        s->name = target.unit->blood_color;
        if (rotation) s->r = *rotation;
    }
    return fx;
}

EntityPtr payload_entity(Store& store, const BulletPayload& payload, bool copy_prototype) {
    if (payload.empty()) return {};
    // Tested before the registry because handing over the prepared entity needs none. The payload
    // still points at that entity, so releasing it twice without `copy_prototype` would place and
    // queue the same one again.
    if (payload.entity && !copy_prototype) return payload.entity;
    if (!store.services.db) return {};
    EntityDb& db = *store.services.db;
    return payload.entity ? db.create_entity(payload.entity) : db.create_entity(payload.template_name.view());
}

EntityPtr release_payload(Store& store, const BulletPayload& payload, Vec2 at, const PayloadOrders& orders) {
    const EntityPtr e = payload_entity(store, payload, orders.copy_prototype);
    if (!e) return {};
    place(e, at);
    if (orders.aura_level && e->aura) e->aura->level = *orders.aura_level;
    // Runs after the position and aura level are set, so the hook can override both, and before
    // queueing, so the entity enters the queue complete.
    if (orders.prepare) orders.prepare(*e);
    queue_insert(store, e);
    return e;
}

std::vector<EntityPtr> queue_mods(Store& store, const Value& mod, EntityId target_id, const ModOrders& orders) {
    std::vector<EntityPtr> out;
    if (!store.services.db) return out;
    for (const Name& n : names_of(mod)) {
        EntityPtr m = store.services.db->create_entity(n.view());
        if (!m || (orders.modifiers_only && !m->modifier)) continue;
        if (m->modifier) {
            m->modifier->target_id = target_id;
            if (orders.level) m->modifier->level = *orders.level;
            if (orders.source_id) m->modifier->source_id = orders.source_id;
        }
        // The hook comes last and may override the fields above. With `modifiers_only` off it also
        // receives entities without a `modifier`, so it must test before using one.
        if (orders.prepare) orders.prepare(*m);
        queue_insert(store, m);
        out.push_back(m);
    }
    return out;
}

std::optional<double> upgrade_chance(Store& store, std::string_view upgrade) {
    if (!store.services.upgrades) return std::nullopt;
    const TablePtr record = store.services.upgrades->get_upgrade(upgrade);
    if (!record) return std::nullopt;
    return record->get("chance").number_or(0);
}

bool chance_roll(Store& store, double chance) {
    // The strict comparison makes a chance of 0 fail on each draw, even a draw of 0, while a
    // chance of 1 passes on each.
    return frandom(store, 0, 1) < chance;
}

void roll_shock_and_awe(Store& store, const Entity& victim, double chance) {
    // Immunity is settled before the roll, so an immune victim uses up no random draw; moving the
    // roll first would shift the draws that follow.
    if (!victim.vis || (victim.vis->bans & F_STUN) != 0 || (victim.vis->flags & k_shock_immune) != 0) return;
    if (chance_roll(store, chance)) (void)queue_mods(store, Value("mod_shock_and_awe"), victim.id);
}

std::vector<EntityPtr> blast_victims(const Store& store, const BlastArea& area) {
    // Only the search is widened: a radius of 60 searches out to 160, but the ellipse test below
    // still uses 60.
    const double reach = area.radius + (area.at_hit_point ? k_hit_offset_reach : 0);
    return entities_in_range(store, area.centre, reach, [&area](const EntityPtr& e) {
        if (area.enemies_only && !e->enemy) return false;
        if (area.needs_unit && !e->unit) return false;
        // `health` and `vis` are read without a test, relying on the search to offer only entities
        // that have them.
        if (e->health->dead || !flags_pass(*e->vis, area.damage_flags, area.damage_bans)) return false;
        return is_inside_ellipse(area.at_hit_point ? hit_point(*e) : pos_of(*e), area.centre, area.radius);
    });
}

double falloff_damage(double dmin, double dmax, Vec2 victim, Vec2 from, double radius) {
    const double f = dist_factor_inside_ellipse(victim, from, radius);
    // With `dmin` 10, `dmax` 31 and a victim halfway out, 31 - 21 x 0.5 = 20.5 becomes 20.
    return std::floor(dmax - (dmax - dmin) * f);
}

EntityPtr bullet_damage_record(Store& store, const Bullet& b, EntityId target_id, EntityId source_id, double value,
                               bool reductions) {
    if (!store.services.db) return {};
    EntityPtr r = store.services.db->create_entity("damage");
    if (!r || !r->damage) return {};
    Damage& d = *r->damage;
    d.damage_type = b.damage_type;
    // When false, the record keeps whatever reductions the "damage" template came with.
    if (reductions) {
        d.reduce_armor = b.reduce_armor;
        d.reduce_magic_armor = b.reduce_magic_armor;
    }
    // Stored as given, so any rounding has to happen before the call.
    d.value = value;
    d.target_id = target_id;
    d.source_id = source_id;
    return r;
}

bool flies_or_leaves(Store& store, const EntityPtr& self, double speed) {
    // Zero, negative and NaN speeds all fail this test. After a false result the caller should
    // stop driving `self`, which is already queued for removal.
    if (speed > 0) return true;
    behaviour_log(store).error("%s %s has no usable min_speed", std::string(self->template_name.view()), self->id);
    queue_remove(store, self);
    return false;
}

}  // namespace zq

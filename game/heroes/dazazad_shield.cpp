// Dazazad's skill A: the first hit after its cooldown raises a ring of orbs
// that catches every hit while it stands and throws a share of enemies' hits
// back at them, one orb each; used orbs grow back one at a time.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_dazazad.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/heroes/shield_hooks.hpp"
#include "game/projectiles/wizard_bolts.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::text;

// Raises a shield when a hit finds the skill ready, then answers that hit and later ones through
// the same hook. The hook and the shield's update coroutine meet only in the shield's extra
// fields: the hook spends `_available` and pushes throws to `_queue`, while the coroutine turns
// queued throws into launched orbs and gives the count back as slots refill. The hero's
// `_reflect_mod` holds the shield's id from creation to removal, and `_orbs` lists the orbs still
// on the ring so that the removal can fade them. A separate coroutine keeps the hero's blood
// colour in step with the shield.
constexpr double k_pi = std::numbers::pi;

double number(const Entity& e, std::string_view key) {
    return e.extra.get(key).number_or(0);
}

// The shield from its creation on: it may still wait for insertion.
EntityPtr reflect_mod_of(const Store& store, const Entity& hero) {
    // The id is set before the shield is inserted, so a second hit in the same tick must find it
    // among the pending inserts, or it would raise another shield. An id found in neither place
    // counts as no shield.
    const Value& id = hero.extra.get("_reflect_mod");
    if (!id.is_number()) return {};
    const auto want = static_cast<EntityId>(id.as_number());
    if (EntityPtr e = find_entity(store, want)) return e;
    for (const EntityPtr& e : store.pending_inserts)
        if (e->id == want) return e;
    return {};
}

// A bullet, modifier or aura is traced to the entity that sent it, and any other source is its own
// attacker. If the sender no longer exists the result is null, so the hit is caught but nothing is
// thrown back.
EntityPtr attacker_of(const Store& store, const EntityPtr& source) {
    if (!source) return {};
    std::optional<EntityId> id;
    if (source->bullet) id = source->bullet->source_id;
    if (!id && source->modifier) id = source->modifier->source_id;
    if (!id && source->aura) id = source->aura->source_id;
    return id ? find_entity(store, id) : source;
}

// The queue is made on first use, because hits can arrive before the coroutine has run and set one
// up. The target is kept as an id, to be looked up again when the throw is served, since it may
// die in between.
void push_throw(Entity& shield, EntityId target, double value) {
    Table* q = shield.extra.get("_queue").if_table();
    if (!q) {
        shield.extra.set("_queue", Value(std::make_shared<Table>()));
        q = shield.extra.get("_queue").if_table();
    }
    q->push(Value(Table::make_record({{"target_id", static_cast<double>(target)}, {"value", value}})));
}

// The shield's hook, with Dazazad as `hero`.
bool shield_on_damage(const EntityPtr& hero, Store& store, const EntityPtr& damage) {
    // True is returned only when no shield stands; from here on every path returns false, whether
    // or not an orb is left to throw.
    const EntityPtr shield = reflect_mod_of(store, *hero);
    if (!shield) return true;
    const Damage& d = *damage->damage;
    const EntityPtr source = find_entity(store, d.source_id);
    // The impact effect comes before the count is checked, so a bullet shows it even when all orbs
    // are spent.
    if (source && source->bullet) {
        if (const std::string_view fx = text(shield->extra.get("_bullet_hit_fx")); !fx.empty())
            if (EntityPtr b = create_effect(store, Name(fx), pos_of(*source))) queue_insert(store, b);
    }
    const double available = number(*shield, "_available");
    if (available <= 0) return false;
    const EntityPtr attacker = attacker_of(store, source);
    const bool throws = attacker && attacker->enemy && !is_dead(*attacker) &&
                        !(attacker->vis && (attacker->vis->bans & F_RANGED)) &&
                        !(d.damage_type & (DAMAGE_INSTAKILL | DAMAGE_EAT | DAMAGE_DISINTEGRATE));
    // The orb is spent here, ahead of its launch, so several hits in one tick can't promise more
    // throws than there are orbs. The thrown value is rounded up: a hit of 25 at a factor of 0.5
    // throws 13.
    if (throws) {
        shield->extra.set("_available", available - 1);
        push_throw(*shield, attacker->id, std::ceil(d.value * shield->extra.get("damage_factor").number_or(0)));
    }
    return false;
}

Ref<Attack> skill_a_of(const Entity& hero) {
    return hero_timed(hero, k_skill_a);
}

}  // namespace

// With no shield up and the skill not ready, or no usable shield entity made, the hit is left
// alone by returning true. Otherwise the new shield is filled in and linked to the hero first, so
// that the closing call already finds it and handles the very hit that raised it.
bool dazazad_on_damage(const EntityPtr& self, Store& store, const EntityPtr& damage) {
    if (!reflect_mod_of(store, *self)) {
        const Ref<Attack> a = skill_a_of(*self);
        if (!a || !hero_attack_ready(store, *a)) return true;
        EntityPtr shield = a->mod ? make(store, a->mod->view()) : EntityPtr{};
        if (!shield || !shield->modifier) return true;
        a->ts = now(store);
        hero_skill_xp(store, self, "skill_a");
        shield->modifier->source_id = self->id;
        shield->modifier->target_id = self->id;
        shield->extra.set("_available", shield->extra.get("orbs"));
        // This orb is made only to read its hit effect and is never queued for insertion.
        const EntityPtr orb = make(store, text(shield->extra.get("orb_t")));
        if (orb && orb->bullet && orb->bullet->hit_fx)
            shield->extra.set("_bullet_hit_fx", Value(std::string(orb->bullet->hit_fx->view())));
        queue_insert(store, shield);
        self->extra.set("_reflect_mod", static_cast<double>(shield->id));
        queue_sound(store, a->sound);
    }
    return shield_on_damage(self, store, damage);
}

namespace {

// ---- the ring ----

struct Ring {
    // The ring lives in the update coroutine. A null slot is an orb thrown and not yet grown back;
    // the vector keeps its size, so the other orbs hold their angles when one leaves.
    EntityPtr self;
    EntityPtr hero;
    std::vector<EntityPtr> orbs;  ///< by slot from 0; empty slots null
    double theta = 0;
    double radius = 0;
    double start = 0;
    double w = 0;

    // Slots are spread evenly over the full turn: with 4 orbs and theta 0, slot 1 sits at pi/2 and
    // slot 2 at pi.
    double slot_angle(std::size_t i) const {
        return theta + static_cast<double>(i) * 2 * k_pi / static_cast<double>(orbs.size());
    }
    double field(std::string_view key) const { return number(*self, key); }

    // The path is an ellipse half as high as it is wide, centred on the hero, with a bob whose
    // phase depends on the angle so that the orbs don't rise together.
    void place_orb(const EntityPtr& o, double a, double now_s) const {
        const double h = hero->unit ? hero->unit->mod_offset.y : 0;
        const double amp = field("orb_bob_amplitude");
        const double bob = field("orb_bob_speed");
        const double t = now_s - start;
        place(o, pos_of(*hero) + Vec2{std::cos(a) * radius,
                                      h + std::sin(a) * radius * 0.5 + amp * std::sin(bob * t + a)});
        if (const Ref<Sprite> s = first_sprite(*o)) {
            // This is the derivative of the position above, so the sprite points along its motion.
            // The angle itself advances at `w`, which is why the bob's term is scaled by `bob +
            // w`. A change to the path must be repeated here.
            s->r = angle(Vec2{-std::sin(a) * radius * w,
                              std::cos(a) * radius * 0.5 * w + amp * (bob + w) * std::cos(bob * t + a)});
            s->z = std::sin(a) * w > 0 ? field("orb_z_back") : field("orb_z_front");
        }
    }
    void place_all(double now_s) const {
        for (std::size_t i = 0; i < orbs.size(); ++i)
            if (orbs[i]) place_orb(orbs[i], slot_angle(i), now_s);
    }
    // Publishes the ring's orbs for the fade, which the removal may run.
    void publish() const {
        // Ids are stored on the entity because the removal hook has no access to the ring. Call
        // this after each change to the slots, or the fade works from a stale list.
        auto ids = std::make_shared<Table>();
        for (const EntityPtr& o : orbs)
            if (o) ids->push(static_cast<double>(o->id));
        self->extra.set("_orbs", Value(std::move(ids)));
    }
};

// An orb may leave only from one quarter of the ring: cosine negative and sine positive for a
// target on the left, the opposite quarter for one on the right.
bool can_shoot(double a, bool left) {
    return left ? std::sin(a) > 0 && std::cos(a) < 0 : std::sin(a) < 0 && std::cos(a) > 0;
}

EntityPtr create_orb(Store& store, const Ring& ring) {
    EntityPtr o = make(store, text(ring.self->extra.get("orb_t")));
    if (!o || !o->bullet) return {};
    o->bullet->source_id = ring.hero->id;
    herokit::start_sprites(o, now(store));
    return o;
}

// The orb must be placed before this call, since its position becomes the start of the flight.
// Setting `target_id` is what ends its wait in `orb_update` and keeps `fade_orbs` from touching
// it.
void launch(const Ring& ring, const EntityPtr& o, double a, const EntityPtr& target, double value) {
    Bullet& b = *o->bullet;
    b.damage_min = value;
    b.damage_max = value;
    b.from = pos_of(*o);
    b.to = pos_of(*target) + hit_offset_of(*target);
    b.target_id = target->id;
    if (!o->force_motion) o->force_motion = Ref<ForceMotion>::make();
    const double d = ring.w > 0 ? 1 : -1;
    // The launch follows the ring's tangent. With `w` positive, an orb at 3*pi/4 leaves along
    // about (-0.71, -0.35), to the left, and one at -pi/4 along the reverse.
    o->force_motion->v = normalize(Vec2{-std::sin(a) * d, 0.5 * std::cos(a) * d}) * number(*o, "launch_speed");
    if (const Ref<Sprite> s = first_sprite(*o)) s->z = Z_BULLETS;
}

void fade_orbs(Store& store, const EntityPtr& self) {
    const Table* ids = self->extra.get("_orbs").if_table();
    if (!ids) return;
    for (const Value& v : ids->array()) {
        const EntityPtr o = find_entity(store, static_cast<EntityId>(v.number_or(0)));
        // Orbs already thrown or already fading are passed over, so a fade in progress is not
        // restarted.
        if (!o || !o->tween || !o->tween->disabled || (o->bullet && o->bullet->target_id)) continue;
        o->tween->disabled = false;
        o->tween->ts = now(store);
    }
    // Clearing the list makes a second call do nothing, as when the removal follows a ring that
    // closed by itself.
    self->extra.set("_orbs", Value());
}

bool shield_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr hero = modkit::target_of(store, self);
    if (!hero || !hero->health || hero->health->dead || !self->health) {
        // The link is dropped so the hero isn't left pointing at a shield that was refused.
        if (hero) hero->extra.set("_reflect_mod", Value());
        return false;
    }
    shield_hook_install(self, hero, &shield_on_damage);
    hero->extra.set("_reflect_mod", static_cast<double>(self->id));
    if (const Ref<Sprite> s = first_sprite(*self), h = first_sprite(*hero); s && h) {
        s->offset = h->offset;
        s->flip_x = h->flip_x;
        s->ts = now(store);
    }
    return true;
}

bool shield_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr hero = modkit::target_of(store, self);
    if (hero) {
        shield_hook_restore(store, self, hero, &shield_on_damage);
        // The link is cleared only if it still names this shield, so a different one is left
        // linked.
        if (reflect_mod_of(store, *hero) == self) hero->extra.set("_reflect_mod", Value());
        // The cooldown, first stamped when the shield was raised, is started again here, so it
        // runs from the shield's end.
        if (const Ref<Attack> a = skill_a_of(*hero)) a->ts = now(store);
    }
    fade_orbs(store, self);
    return true;
}

// Serves the throw-backs it can, keeps the rest for the next tick.
void serve_throws(Store& store, Ring& ring) {
    Table* q = ring.self->extra.get("_queue").if_table();
    if (!q || q->array().empty()) return;
    auto kept = std::make_shared<Table>();
    for (const Value& v : q->array()) {
        const Table* t = v.if_table();
        const EntityPtr target = t ? find_entity(store, static_cast<EntityId>(t->get("target_id").number_or(0)))
                                   : EntityPtr{};
        if (!target || is_dead(*target)) {
            // The orb was counted as spent when the hit was caught. With its target gone it stays
            // on the ring, so the count is given back.
            ring.self->extra.set("_available", number(*ring.self, "_available") + 1);
            continue;
        }
        const bool left = target->pos->x < ring.hero->pos->x;
        bool served = false;
        for (std::size_t i = 0; i < ring.orbs.size() && !served; ++i) {
            if (!ring.orbs[i] || !can_shoot(ring.slot_angle(i), left)) continue;
            launch(ring, ring.orbs[i], ring.slot_angle(i), target, t->get("value").number_or(0));
            // Emptying the slot stops the ring from moving the orb in flight, keeps the next throw
            // from taking it and opens the slot for regrowth.
            ring.orbs[i].reset();
            served = true;
        }
        // No orb was in the right quarter this tick; the throw waits for the turning ring to bring
        // one there.
        if (!served) kept->push(v);
    }
    ring.self->extra.set("_queue", Value(std::move(kept)));
    ring.publish();
}

Task<> shield_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->modifier->ts = now(store);
    Ring ring{self, modkit::target_of(store, self), {}};
    if (!ring.hero) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = ring.hero->pos;
    ring.start = now(store);
    // The start time and turning speed must be set before the early throws below, because placing
    // and launching an orb both read them.
    ring.w = number(*self, "orbit_speed");
    // Hits caught before this first tick go back at once, by orbs of their own.
    if (const Table* q = self->extra.get("_queue").if_table()) {
        for (const Value& v : q->array()) {
            const Table* t = v.if_table();
            const EntityPtr target = t ? find_entity(store, static_cast<EntityId>(t->get("target_id").number_or(0)))
                                       : EntityPtr{};
            if (target && !is_dead(*target)) {
                const double a = target->pos->x < ring.hero->pos->x ? 3 * k_pi / 4 : -k_pi / 4;
                if (EntityPtr o = create_orb(store, ring)) {
                    ring.place_orb(o, a, now(store));
                    launch(ring, o, a, target, t->get("value").number_or(0));
                    queue_insert(store, o);
                }
            }
            // These throws use extra orbs, not ring slots, so each count comes back and the ring
            // starts full: with 3 orbs, one early throw takes the count to 2 and this line returns
            // it to 3.
            self->extra.set("_available", number(*self, "_available") + 1);
        }
    }
    self->extra.set("_queue", Value(std::make_shared<Table>()));
    ring.orbs.resize(static_cast<std::size_t>(std::max(0.0, number(*self, "orbs"))));
    for (std::size_t i = 0; i < ring.orbs.size(); ++i) {
        ring.orbs[i] = create_orb(store, ring);
        if (ring.orbs[i]) {
            ring.place_orb(ring.orbs[i], ring.slot_angle(i), now(store));
            queue_insert(store, ring.orbs[i]);
        }
    }
    ring.publish();
    double refill = now(store);
    const double dt = store.tick_length;
    const double duration = self->modifier->duration.value_or(0);
    while (!is_dead(*ring.hero) && !time_passed(now(store) - self->modifier->ts, duration)) {
        if (const Ref<Sprite> s = first_sprite(*self), h = first_sprite(*ring.hero); s && h) s->flip_x = h->flip_x;
        serve_throws(store, ring);
        // The first null slot is refilled first. This runs after the throws are served, so a slot
        // emptied in this tick is already seen.
        const auto empty = std::find(ring.orbs.begin(), ring.orbs.end(), EntityPtr{});
        if (empty == ring.orbs.end()) {
            // While the ring is full the timer is held at the present, so regrowth counts from
            // about when a slot empties. It restarts with each orb: two empty slots and a respawn
            // time of 1 second fill after about 1 and 2 seconds.
            refill = now(store);
        } else if (time_reached(now(store) - refill, number(*self, "orb_respawn_time"))) {
            refill = now(store);
            const std::size_t i = static_cast<std::size_t>(empty - ring.orbs.begin());
            if ((ring.orbs[i] = create_orb(store, ring))) {
                ring.place_orb(ring.orbs[i], ring.slot_angle(i), now(store));
                queue_insert(store, ring.orbs[i]);
            }
            self->extra.set("_available", number(*self, "_available") + 1);
            ring.publish();
        }
        const double open = number(*self, "orb_open_time");
        // The ring opens from the hero outwards: with an open time of 0.5, the radius is a fifth
        // of its full size after 0.1 seconds. A zero open time gives the full radius at once.
        ring.radius = number(*self, "orbit_radius") * (open > 0 ? std::min(1.0, (now(store) - ring.start) / open) : 1);
        ring.theta += ring.w * dt;
        ring.place_all(now(store));
        co_await next_tick();
    }
    // A dead hero skips the closing, and the fade is left to the removal. Otherwise the count goes
    // to zero, so hits during the closing are still caught but queue no throw, and the fading orbs
    // are drawn in as the radius shrinks.
    if (!is_dead(*ring.hero)) {
        self->extra.set("_available", 0);
        fade_orbs(store, self);
        const double close = number(*self, "orb_close_time");
        const double from = now(store);
        const double full = number(*self, "orbit_radius");
        while (!time_reached(now(store) - from, close)) {
            ring.radius = full * std::max(0.0, 1 - (now(store) - from) / close);
            ring.theta += ring.w * dt;
            ring.place_all(now(store));
            co_await next_tick();
        }
    }
    queue_remove(store, self);
}

// ---- the orb and the blood ----

// An orb waits on the ring until it is thrown, then flies as the wizard's bolt.

Task<> orb_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    while (!self->bullet->target_id) co_await next_tick();
    co_await bolt_wizard_update(self, store, script);
}

Task<> blood_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const auto id = static_cast<EntityId>(number(*self, "hero_id"));
    EntityPtr hero = find_entity(store, id);
    // The colour is read once, before the loop first overwrites it, so the hero's own colour can
    // be put back later.
    const Name blood = hero && hero->unit ? hero->unit->blood_color : Name(BLOOD_NONE);
    while ((hero = find_entity(store, id))) {
        const Ref<Attack> a = skill_a_of(*hero);
        // Blood is hidden while a shield exists and also when the skill is about to be ready,
        // since the next hit would then be caught. The check looks one tick ahead: with a cooldown
        // of 10 seconds and ticks of 0.1, hiding starts just after 9.9 seconds.
        const bool hidden = reflect_mod_of(store, *hero) ||
                            (a && now(store) + store.tick_length - a->ts > a->cooldown.value_or(0));
        if (hero->unit) hero->unit->blood_color = hidden ? Name(BLOOD_NONE) : blood;
        co_await next_tick();
    }
    queue_remove(store, self);
}

}  // namespace

void register_dazazad_shield_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& shield = s["mod_dazazad_skill_a"];
    // The shield needs its remove hook as well as the other two: it undoes the hook and link set
    // on the hero at insertion, however the shield ends.
    shield.insert = &shield_insert;
    shield.update = &shield_update;
    shield.remove = &shield_remove;
    s["bullet_dazazad_skill_a"].update = &orb_update;
    s["controller_dazazad_skill_a_blood"].update = &blood_update;
}

}  // namespace zq::game

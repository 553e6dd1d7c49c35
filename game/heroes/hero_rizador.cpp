#include "game/heroes/hero_rizador.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::num;
using herokit::text;

constexpr std::size_t k_skill_b = 2;
constexpr std::size_t k_ultimate = 3;
const Name k_idle("idle");

std::optional<Vec2> point(const Entity& e, std::string_view key) {
    return modkit::vec_of(e.extra.get(key));
}
void set_point(Entity& e, std::string_view key, std::optional<Vec2> p) {
    e.extra.set(key, p ? Codec<Vec2>::get(*p) : Value());
}
bool flag(const Entity& e, std::string_view key) {
    return e.extra.get(key).truthy();
}
std::optional<double> time_field(const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
}

// The bullet template of ranged attack 1 of template `name`.
EntityPtr bullet_template_of(Store& store, std::string_view name) {
    const EntityPtr t = store.services.db ? store.services.db->find_template(name) : nullptr;
    if (!t || !t->ranged || t->ranged->attacks.empty() || !t->ranged->attacks[0]->bullet) return {};
    const EntityPtr b = store.services.db->find_template(t->ranged->attacks[0]->bullet->view());
    return b && b->bullet ? b : EntityPtr{};
}

// Her stats and shot; once she holds a dragon, its shot takes the level's
// damage from her own lists.
void rizador_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.ranged = true;
    hero_level_up_common(self, store, initial, form);
    if (self->extra.get("dragon").is_nil()) return;
    if (const EntityPtr b = bullet_template_of(store, text(self->extra.get("dragon_t")))) {
        const auto at = [&](std::string_view key) -> std::optional<double> {
            const Table* list = self->extra.get(key).if_table();
            const Value& v = list ? list->get(Key(self->hero->level)) : Value();
            return v.is_number() ? std::optional<double>(v.as_number()) : std::nullopt;
        };
        if (auto v = at("dragon_ranged_damage_min")) b->bullet->damage_min = *v;
        if (auto v = at("dragon_ranged_damage_max")) b->bullet->damage_max = *v;
    }
}

bool rizador_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &rizador_level_up;
    // The dragon first, so its shot takes her level from its first bolt.
    if (EntityPtr dragon = make(store, text(self->extra.get("dragon_t")))) {
        dragon->extra.set("id_rizador", Value(static_cast<double>(self->id)));
        dragon->pos->x = self->pos->x;
        dragon->pos->y = self->pos->y;
        queue_insert(store, dragon);
        self->extra.set("dragon", Value(static_cast<double>(dragon->id)));
    }
    return hero_insert_common(self, store, k_ultimate, {{"skill_b", k_skill_b}});
}

EntityPtr dragon_of(const Store& store, const Entity& self) {
    const Value& id = self.extra.get("dragon");
    return id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : EntityPtr{};
}

// What her routine keeps from its start and between passes.
struct Rider {
    HeroFrameState frame;
    bool riding = false;
    bool mounting = false;
    bool ride_shown = false;
    double z = 0;
    std::optional<Name> shoot_anim;
    double damage_factor = 1;
    EntityPtr ride_ps;
};

void mount_abort(Entity& self, Entity& dragon) {
    self.extra.set("mount_ts", Value());
    self.extra.set("ride_anim_ts", Value());
    if (self.render && !self.render->sprites.empty()) self.render->sprites[0]->hidden = false;
    dragon.extra.set("cancel_transfer", true);
}

void mount_finish(Store& store, const EntityPtr& self, const EntityPtr& dragon, Rider& r) {
    sprite_at(self, 1).hidden = true;
    self->pos = dragon->pos;  // shared: she moves with the dragon
    self->motion->speed = Vec2{};
    r.ride_ps = herokit::trail_on(store, self, Name(self->transfer->extra.get("particles_name").string_or("")));
    if (hero_skill_on(*self, "talent_2")) self->unit->damage_factor = hero_skill(*self, "talent_2")->get("damage_factor").number_or(1);
    if (self->ranged && !self->ranged->attacks.empty()) self->ranged->attacks[0]->animation = Name("walk_2_attack");
    r.riding = true;
}

void ride_begin(Store& store, const EntityPtr& self, const EntityPtr& dragon, Rider& r) {
    Sprite& s = sprite_at(self, 1);
    s.prefix = Name("hero_rizador_walk2Def");
    s.offset = Vec2{0, dragon->extra.get("flight_height").number_or(0)};
    s.z = Z_FLYING_HEROES;
    sprite_at(dragon, 1).z = Z_FLYING_HEROES;
    animation_start(self, Name("walk_2"), std::nullopt, time_field(*self, "ride_anim_ts").value_or(now(store)), true, 1, true);
    s.hidden = false;
    r.ride_shown = true;
}

// Off the dragon's back, where it set her down.
Task<> y_transfer_out(Store& store, EntityPtr self, EntityPtr dragon, Rider& r) {
    if (!r.riding) co_return;
    self->pos = Ref<Pos>::make(Pos{self->pos->x, self->pos->y, {}});
    self->unit->damage_factor = r.damage_factor;
    self->extra.set("ride_anim_ts", Value());
    if (r.ride_ps && r.ride_ps->particle_system) {
        r.ride_ps->particle_system->emit = false;
        r.ride_ps->particle_system->source_lifetime = 1;
    }
    r.ride_ps.reset();
    Sprite& s = sprite_at(self, 1);
    s.prefix = Name("hero_rizadorDef");
    s.offset = Vec2{};
    s.z = r.z;
    if (dragon) sprite_at(dragon, 1).z = r.z > Z_FLYING_HEROES ? r.z : Z_FLYING_HEROES;
    s.hidden = false;
    if (self->ranged && !self->ranged->attacks.empty()) self->ranged->attacks[0]->animation = r.shoot_anim;
    r.riding = false;
    r.ride_shown = false;
    animation_start(self, Name("walk_2_out"), std::nullopt, now(store), false, 1);
    while (!animation_finished(store, self) && !rally_pending(*self) && !(is_dead(*self) && !self->health->ignore_damage))
        co_await next_tick();
}

// A move to a new rally point: walking, or riding the dragon when far.
Task<> y_walk(Store& store, EntityPtr self, Rider& r) {
    const EntityPtr dragon = dragon_of(store, *self);
    const std::uint32_t bans = self->vis->bans;
    const std::uint32_t immune = self->health->immune_to;
    Vec2 dest;
    const auto start = [&] {
        dest = Vec2{self->nav_rally->pos->x, self->nav_rally->pos->y};
        self->nav_rally->new_ = false;
        self->extra.set("transfer_arrived", false);
        unblock_target(store, *self);
        if (self->sound_events) queue_sounds(store, self->sound_events->change_rally_point);
        self->vis->bans = F_ALL;
        self->health->immune_to = self->nav_rally->immune_to;
        if (!dragon) return;
        if (r.riding) {
            set_point(*dragon, "ride_to", dest);
            set_point(*dragon, "carry_to", dest);
            return;
        }
        const bool want = hero_will_transfer(self, dest);
        const bool announced = time_field(*self, "mount_ts").has_value();
        if (announced && !want) mount_abort(*self, *dragon);
        if (time_field(*self, "mount_ts")) {
            set_point(*dragon, "ride_to", dest);
        } else {
            set_point(*dragon, "ride_to", want ? std::optional<Vec2>(dest) : std::nullopt);
            dragon->extra.set("chase", want);
            if (!want) dragon->extra.set("cancel_transfer", true);
        }
    };
    start();
    while (!(self->pos->x == dest.x && self->pos->y == dest.y) && !flag(*self, "transfer_arrived") &&
           !(is_dead(*self) && !self->health->ignore_damage)) {
        const std::optional<double> mount_ts = time_field(*self, "mount_ts");
        if (mount_ts && !r.mounting && dragon) {
            r.mounting = true;
            animation_start(self, Name("walk_2_in"), herokit::flipped(*dragon),
                            *mount_ts - dragon->extra.get("pickup_contact_time").number_or(0), false, 1, true);
        }
        if (rally_pending(*self)) {
            start();
            continue;
        }
        if (r.riding) {
            if (!r.ride_shown && time_field(*self, "ride_anim_ts") && now(store) >= *time_field(*self, "ride_anim_ts"))
                ride_begin(store, self, dragon, r);
            if (r.ride_shown) {
                StepResult shot;
                if (auto s = start_hero_ranged_attacks(store, self, shot)) shot = co_await std::move(*s);
            }
        } else if (r.mounting && mount_ts && now(store) >= *mount_ts) {
            self->extra.set("mount_ts", Value());
            r.mounting = false;
            mount_finish(store, self, dragon, r);
        } else {
            set_destination(self, dest);
            if (!r.mounting) animation_start(self, Name("walk"), dest.x < self->pos->x, now(store), true, 1);
            const bool there = walk(self, store.tick_length);
            self->motion->speed = Vec2{};
            if (there) {
                if (r.mounting && dragon) {
                    mount_abort(*self, *dragon);
                    r.mounting = false;
                    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
                }
                break;
            }
        }
        co_await next_tick();
    }
    if (dragon) {
        dragon->extra.set("chase", false);
        if (r.mounting) {
            mount_abort(*self, *dragon);
            r.mounting = false;
        }
        if (!r.riding || is_dead(*self)) dragon->extra.set("cancel_transfer", true);
    }
    co_await y_transfer_out(store, self, dragon, r);
    self->motion->speed = Vec2{};
    self->vis->bans = bans;
    self->health->immune_to = immune;
}

// Skill B: a stunning shot at the middle of a group.
Task<bool> y_stun_shot(Store& store, EntityPtr self, Ref<Attack> b) {
    const auto bans = static_cast<std::uint32_t>(num(*b, "bans"));
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0, b->max_range.value_or(0), 0.0, 0, bans);
    if (!found || found->sorted.size() < static_cast<std::size_t>(num(*b, "min_targets", 1))) {
        delay_attack(store, *b, fts(5));
        co_return false;
    }
    const EntityPtr tpl = store.services.db->find_template(b->bullet ? b->bullet->view() : "");
    const double flight = tpl && tpl->bullet ? tpl->bullet->flight_time.value_or(0.5) : 0.5;
    std::optional<Vec2> aim = find_center_of_group(store, found->sorted, flight);
    if (!aim) co_return false;
    const bool left = aim->x < self->pos->x;
    if (b->animation) animation_start(self, b->animation, left, now(store), false, 1);
    if (co_await y_hero_wait(store, self, b->shoot_time.value_or(0))) co_return true;
    aim = find_center_of_group(store, found->sorted, flight).value_or(*aim);
    const Vec2 off = modkit::vec_of(b->extra.get("offset")).value_or(Vec2{});
    if (EntityPtr shot = make(store, b->bullet); shot && shot->bullet) {
        const Vec2 from = pos_of(*self) + Vec2{left ? -off.x : off.x, off.y};
        shot->pos->x = from.x;
        shot->pos->y = from.y;
        shot->bullet->from = from;
        shot->bullet->to = *aim;
        shot->bullet->source_id = self->id;
        queue_insert(store, shot);
    }
    hero_skill_xp(store, self, "skill_b");
    (void)co_await y_hero_animation_wait(store, self);
    b->ts = now(store);
    co_return true;
}

Task<> rizador_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Rider r;
    r.frame = hero_frame_start(store, self, std::nullopt, {k_skill_b});
    r.z = sprite_at(self, 1).z;
    r.shoot_anim = self->ranged && !self->ranged->attacks.empty() ? self->ranged->attacks[0]->animation : std::nullopt;
    r.damage_factor = self->unit->damage_factor;
    self->extra.set("can_transfer", true);
    while (true) {
        if (self->health->dead) [[unlikely]] {
            const bool eaten = self->health->last_damage_types & DAMAGE_EAT;
            if (!eaten) self->unit->hide_after_death = false;
            self->hero->extra.set("respawn_animation", eaten ? "respawn_instakill" : "respawn");
            co_await y_hero_frame_death(store, self, r.frame);
            self->extra.set("trigger_death_animation", false);
            if (const EntityPtr dragon = dragon_of(store, *self)) dragon->extra.set("trigger_respawn_animation", true);
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        while (rally_pending(*self)) co_await y_walk(store, self, r);
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("lvl_up"));
        if (Ref<Attack> b = hero_ready_timed(store, *self, k_skill_b)) {
            if (co_await y_stun_shot(store, self, b)) {
                co_await next_tick();
                continue;
            }
        }
        StepResult ready;
        if (auto step = start_hero_basic_attacks(store, self, true, ready)) (void)co_await std::move(*step);
        co_await next_tick();
    }
}

// ---- the dragon ----

struct Flight {
    double max_v = 0, a_step = 0, max_a = 0;
};

void set_speeds(Entity& d, const Flight& base, double f) {
    d.force_motion->max_v = base.max_v * f;
    d.force_motion->a_step = base.a_step * f;
    d.force_motion->max_a = base.max_a * f;
}

void fly_toward(Store& store, const EntityPtr& d, Vec2 dest) {
    force_motion_step(d, store.tick_length, dest);
    sprite_at(d, 1).flip_x = dest.x < d->pos->x;
}

double speed_of(const Entity& d) {
    return std::hypot(d.force_motion->v.x, d.force_motion->v.y);
}

// Flies to her and meets her where she will be at contact. True when she
// was picked up.
Task<bool> y_pickup(Store& store, EntityPtr d, EntityPtr her, Flight base) {
    d->extra.set("cancel_transfer", false);
    set_speeds(*d, base, 2);
    const double contact_time = d->extra.get("pickup_contact_time").number_or(0.5);
    bool cancelled = false;
    while (true) {
        animation_start(d, Name("walk_1"), std::nullopt, now(store), true, 1);
        fly_toward(store, d, pos_of(*her));
        if (flag(*d, "cancel_transfer") || is_dead(*her) || !point(*d, "ride_to")) {
            cancelled = true;
            break;
        }
        const double dist = distance(pos_of(*d), pos_of(*her));
        if (dist < 5 || dist <= speed_of(*d) * contact_time) break;
        co_await next_tick();
    }
    d->extra.set("chase", false);
    if (cancelled) {
        d->extra.set("cancel_transfer", false);
        set_speeds(*d, base, 1);
        co_return false;
    }
    const double carry = base.max_v * 1.5;
    const double exit_speed = std::min(carry, std::max(speed_of(*d), her->motion->max_speed));
    const double contact = now(store) + contact_time;
    const double ride_anim = now(store) + d->extra.get("pickup_anim_time").number_or(0.6);
    her->extra.set("mount_ts", contact);
    her->extra.set("ride_anim_ts", ride_anim);
    const Vec2 goal = point(*d, "ride_to").value_or(pos_of(*her));
    sprite_at(d, 1).flip_x = goal.x < d->pos->x;
    animation_start(d, Name("walk_2_in"), std::nullopt, now(store), false, 1, true);
    const double dt = store.tick_length;
    while (now(store) < contact - 1e-9) {
        const double rem = contact - now(store);
        Vec2 hv{};
        if (!her->motion->arrived) {
            const Vec2 to = her->motion->dest - pos_of(*her);
            const double len = std::hypot(to.x, to.y);
            if (len > 1e-9) hv = to * (her->motion->max_speed / len);
        }
        const Vec2 c = pos_of(*her) + hv * rem;
        const Vec2 out = point(*d, "ride_to").value_or(c) - c;
        const double out_len = std::hypot(out.x, out.y);
        const Vec2 e = out_len > 1e-9 ? out * (exit_speed / out_len) : Vec2{};
        if (rem <= dt) {
            d->pos->x = c.x;
            d->pos->y = c.y;
            d->force_motion->v = e;
        } else {
            const double s = dt / rem;
            const double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
            const double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
            const Vec2 p = pos_of(*d);
            const Vec2 v = d->force_motion->v;
            const Vec2 n = p * h00 + v * (h10 * rem) + c * h01 + e * (h11 * rem);
            d->force_motion->v = (n - p) * (1 / dt);
            d->pos->x = n.x;
            d->pos->y = n.y;
        }
        d->force_motion->a = Vec2{};
        co_await next_tick();
        if (flag(*d, "cancel_transfer") || is_dead(*her)) {
            her->extra.set("mount_ts", Value());
            her->extra.set("ride_anim_ts", Value());
            d->extra.set("cancel_transfer", false);
            set_speeds(*d, base, 1);
            co_return false;
        }
    }
    set_point(*d, "carry_to", point(*d, "ride_to"));
    set_speeds(*d, base, 1.5);
    while (now(store) < ride_anim && !flag(*d, "cancel_transfer") && !is_dead(*her)) {
        if (const auto to = point(*d, "carry_to")) fly_toward(store, d, *to);
        co_await next_tick();
    }
    animation_start(d, Name("walk_2"), std::nullopt, ride_anim, true, 1, true);
    co_return true;
}

Task<> y_carry(Store& store, EntityPtr d, EntityPtr her, Flight base) {
    set_speeds(*d, base, 1.5);
    while (const auto to = point(*d, "carry_to")) {
        if (flag(*d, "cancel_transfer") || distance(pos_of(*d), *to) < 5) break;
        animation_start(d, Name("walk_2"), std::nullopt, now(store), true, 1);
        fly_toward(store, d, *to);
        co_await next_tick();
    }
    set_speeds(*d, base, 1);
    set_point(*d, "carry_to", std::nullopt);
    set_point(*d, "ride_to", std::nullopt);
    if (flag(*d, "cancel_transfer")) {
        d->extra.set("cancel_transfer", false);
    } else {
        her->extra.set("transfer_arrived", true);
    }
}

// The plain shot at the foremost enemy in range.
Task<> y_dragon_shot(Store& store, EntityPtr d, Ref<Attack> a) {
    if (!time_passed(now(store) - a->ts, a->cooldown.value_or(0))) co_return;
    const std::optional<double> pred = a->node_prediction ? std::optional<double>(*a->node_prediction) : std::nullopt;
    const auto found = find_foremost_enemy(store, store.entities, pos_of(*d), 0, a->max_range.value_or(0), pred,
                                           a->vis_flags, a->vis_bans);
    if (!found || is_dead(*found->enemy)) co_return;
    d->force_motion->v = Vec2{};
    d->force_motion->a = Vec2{};
    const bool left = found->pos.x < d->pos->x;
    if (a->animation) animation_start(d, a->animation, left, now(store), false, 1);
    if (co_await y_wait(store, a->shoot_time.value_or(0), [&] { return flag(*d, "chase"); })) co_return;
    queue_sound(store, a->sound, a->sound_args);
    if (EntityPtr b = make(store, a->bullet); b && b->bullet) {
        const Vec2 o = a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset[0];
        const Vec2 from = pos_of(*d) + Vec2{left ? -o.x : o.x, o.y};
        b->pos->x = from.x;
        b->pos->y = from.y;
        b->bullet->from = from;
        b->bullet->to = found->pos + hit_offset_of(*found->enemy);
        b->bullet->target_id = found->enemy->id;
        b->bullet->source_id = d->id;
        b->bullet->xp_dest_id = d->id;
        queue_insert(store, b);
    }
    if (co_await y_wait(store, 1e9, [&] { return flag(*d, "chase") || animation_finished(store, d); })) co_return;
    a->ts = now(store);
    animation_start(d, k_idle, std::nullopt, now(store), true, 1, true);
}

Task<> dragon_update(EntityPtr d, Store& store, Ref<MainScript>) {
    const Ref<Attack> shot = d->ranged && !d->ranged->attacks.empty() ? d->ranged->attacks[0] : Ref<Attack>();
    if (shot) shot->ts = now(store) - shot->cooldown.value_or(0);
    const EntityPtr her = find_entity(store, static_cast<EntityId>(d->extra.get("id_rizador").number_or(0)));
    if (!her) {
        queue_remove(store, d);
        co_return;
    }
    Flight base{d->force_motion->max_v.value_or(100), d->force_motion->a_step, d->force_motion->max_a.value_or(600)};
    d->force_motion->a_step += static_cast<double>(store_random(store).integer(-3, 3));
    const Vec2 offset = modkit::vec_of(d->extra.get("offset")).value_or(Vec2{});
    const double follow = d->extra.get("follow_distance").number_or(20);
    bool death_done = false;
    bool last_normal = true;
    while (true) {
        if (is_dead(*her)) {
            last_normal = !(her->health->last_damage_types & DAMAGE_EAT);
            if (last_normal && !death_done) {
                co_await y_animation_play(store, d, Name("death_in"), std::nullopt, now(store), 1, 1);
                set_speeds(*d, base, 0.25);
                animation_start(d, Name("death_walk"), std::nullopt, now(store), true, 1);
                while (distance(pos_of(*d), pos_of(*her)) >= 5 && is_dead(*her)) {
                    fly_toward(store, d, pos_of(*her));
                    co_await next_tick();
                }
                set_speeds(*d, base, 1);
                (void)co_await y_wait(store, fts(10));
                co_await y_animation_play(store, d, Name("death_out"), std::nullopt, now(store), 1, 1);
                her->extra.set("trigger_death_animation", true);
                sprite_at(d, 1).hidden = true;
                death_done = true;
            } else if (!last_normal && distance(pos_of(*d), pos_of(*her)) >= 5) {
                animation_start(d, Name("death_walk"), std::nullopt, now(store), true, 1);
                fly_toward(store, d, pos_of(*her));
            }
            co_await next_tick();
            continue;
        }
        death_done = false;
        if (flag(*d, "trigger_respawn_animation")) {
            d->extra.set("trigger_respawn_animation", false);
            sprite_at(d, 1).hidden = false;
            if (last_normal) {
                co_await y_animation_play(store, d, Name("respawn"), !herokit::flipped(*her), now(store), 1, 1);
            }
        }
        if (flag(*d, "chase") && !co_await y_pickup(store, d, her, base)) {
            co_await next_tick();
            continue;
        }
        if (point(*d, "carry_to")) co_await y_carry(store, d, her, base);
        const Vec2 home = pos_of(*her) + offset;
        if (distance(pos_of(*d), home) >= follow) {
            animation_start(d, Name("walk_1"), std::nullopt, now(store), true, 1);
            fly_toward(store, d, home);
        } else {
            d->force_motion->v = Vec2{};
        }
        her->extra.set("can_transfer", true);
        if (!flag(*d, "chase") && shot) co_await y_dragon_shot(store, d, shot);
        co_await next_tick();
    }
}

}  // namespace

void register_rizador_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_rizador"];
    hero.insert = &rizador_insert;
    hero.update = &rizador_update;
    s["decal_rizador_dragon"].update = &dragon_update;
}

HeroLevelUpFn rizador_level_up_fn() {
    return &rizador_level_up;
}

}  // namespace zq::game

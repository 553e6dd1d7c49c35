/*
 * Drives the shooting of three bow and musket towers, plus the thorn aura and thorn modifier that
 * the ranger tower sets going, and registers them as scripts. Tower updates are coroutines that
 * run tick by tick: poll powers, find an enemy, turn a shooter sprite, wait for the shot moment,
 * queue a bullet. The ranger's poll queues the aura with the tower as its source; the aura reads
 * the tower's thorn level and queues modifiers on nearby enemies. Each modifier stuns, deals timed
 * damage and removes itself. Its hooks share the `_pushed_bans` mark, which the queue hook must
 * set before insert runs.
 */
#include "game/towers/zq1_archer_towers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/math.hpp"
#include "framework/script/aim.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/towers/tower_frame.hpp"

namespace zq::game {

namespace {

const Name k_shoot("shoot");
const Name k_idle("idle");
// Sprite numbers count from 1. Shooters 1 and 2 are sprites 3 and 4, and the ranger's druid is
// sprite 5.
constexpr std::size_t k_first_shooter = 3;
constexpr std::size_t k_druid = 5;
// Push and pop must use this same row, or the ban taken from an enemy would not match the one laid
// on it.
constexpr BanRow k_thorn_row{BanOp::bor, F_THORN};

// The index counts from 1, so 0 is not a valid argument. A missing list, a short list and an empty
// slot all throw, which lets the callers use the result without a null check.
Ref<Attack> attack_at(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i || !t->attacks->list[i - 1]) {
        throw std::runtime_error("zq1 tower lacks an attack");
    }
    return t->attacks->list[i - 1];
}

// Holding an EntityPtr keeps the object readable after it has left the store, so after a wait the
// id has to be looked up again to learn whether the entity is still in play.
bool alive_in_store(const Store& store, const EntityPtr& e) {
    return e && find_entity(store, e->id) && !is_dead(*e);
}

}  // namespace

namespace {

// The zq1 arrow leaves from the shooter sprite, its start offset mirrored
// with the shooter, and takes the archer upgrades the player owns.
void release_zq1_arrow(Store& store, const EntityPtr& self, const Attack& a, const EntityPtr& target, std::size_t sid,
                       Vec2 start) {
    const Sprite& shooter = sprite_at(self, sid);
    Vec2 off = start;
    if (shooter.flip_x) off.x = -off.x;
    const Vec2 at = pos_of(*self) + shooter.offset + off;
    EntityPtr b = tower_bullet(store, a.bullet ? a.bullet->view() : "", at);
    // Without a bullet entity there is no shot, and the caller carries on as if it had been fired.
    if (!b) return;
    Bullet& arrow = *b->bullet;
    arrow.damage_factor = self->tower->damage_factor;
    arrow.to = hit_point(*target);
    arrow.target_id = target->id;
    arrow.source_id = self->id;
    // Flight time grows with distance as a share of the tower's range. With a minimum of 0.4, a
    // factor of 0.5, a range of 200 and a distance of 100 it is 0.4 + 100 / 200 * 0.5 = 0.65. The
    // range test keeps the division away from zero; if any part is missing, the bullet keeps the
    // flight time it came with.
    if (arrow.flight_time_min && arrow.flight_time_factor && self->attacks->range > 0) {
        arrow.flight_time =
            *arrow.flight_time_min + distance(at, *arrow.to) / self->attacks->range * *arrow.flight_time_factor;
    }
    apply_arrow_upgrades(store, arrow, *target, true);
    queue_arrow_with_twin(store, b);
}

}  // namespace

Task<> zq1_archer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    // The zq1 tower holds no silenced power cooldowns.
    const ArcherShooters how{.ready = &cooldown_over, .hold_silenced_powers = false, .release = &release_zq1_arrow};
    // `how` is a local of this coroutine, so it stays alive for as long as the awaited loop runs.
    Task<> loop = archer_shooters_loop(self, store, attack_at(self, 1), how);
    co_await std::move(loop);
}

namespace {

// The druid's hidden flag works as a latch: the first thorn report shows the sprite and queues the
// aura, and later reports return early while the druid is visible. The size test comes first
// because sprite 5 must exist before its flag is read.
void ranger_poll(Store& store, const EntityPtr& t) {
    poll_named_powers(t, [&](std::string_view name, double, Table& power) {
        if (name != "thorn" || t->render->sprites.size() < k_druid || !sprite_at(t, k_druid).hidden) return;
        sprite_at(t, k_druid).hidden = false;
        if (EntityPtr aura = tower_entity(store, power.get("aura").string_or(""), tpos(t)); aura && aura->aura) {
            // The source has to be set before the aura is queued, since thorn_aura_update removes
            // an aura whose source it cannot find.
            aura->aura->source_id = t->id;
            queue_insert(store, aura);
        }
    });
}

// Refuses enemies that ban poison and enemies that already carry this modifier. If `mod` is not a
// string, only the ban counts.
bool can_be_poisoned(const Store& store, const EntityPtr& e, const Value& mod) {
    if (e->vis && (e->vis->bans & F_POISON)) return false;
    return !(mod.is_string() && has_modifiers(store, e, Name(mod.string_or(""))));
}

void release_ranger_arrow(Store& store, const EntityPtr& t, const Attack& a, const EntityPtr& target, std::size_t sid) {
    const Vec2 origin = tpos(t);
    // Start offset 1 serves targets with a larger y than the tower, offset 2 the rest. The x part
    // is mirrored unless the target is strictly to the right, so a target at the same x also gets
    // the mirrored offset.
    Vec2 off = offset_at(a.bullet_start_offset, target->pos->y > origin.y ? 1 : 2);
    if (!(target->pos->x > origin.x)) off.x = -off.x;
    const Vec2 at = pos_of(*t) + sprite_at(t, sid).offset + off;
    EntityPtr b = tower_bullet(store, a.bullet ? a.bullet->view() : "", at);
    if (!b) return;
    Bullet& arrow = *b->bullet;
    arrow.to = hit_point(*target);
    arrow.target_id = target->id;
    arrow.source_id = t->id;
    arrow.damage_factor = t->tower->damage_factor;
    const double poison = named_power_level(*t, "poison");
    arrow.level = poison;
    // With poison at level 0 the other branch wipes modifier, hit effect and particles, so nothing
    // the bullet template holds there reaches a plain arrow. With poison, each look is replaced
    // only if the power names one; otherwise the template's stays.
    if (const Table* p = named_power(*t, "poison"); p && poison > 0) {
        arrow.mod = p->get("mod");
        if (const std::string* fx = p->get("hit_fx").if_string()) arrow.hit_fx = Name(*fx);
        if (const std::string* pn = p->get("particles").if_string()) arrow.particles_name = Name(*pn);
        if (const std::string* sn = p->get("sprite_name").if_string(); sn && b->render && !b->render->sprites.empty()) {
            sprite_at(b, 1).name = Name(*sn);
        }
        if (const std::string* miss = p->get("miss_name").if_string()) arrow.miss_decal = Name(*miss);
    } else {
        arrow.mod = Value();
        arrow.hit_fx.reset();
        arrow.particles_name.reset();
    }
    apply_arrow_upgrades(store, arrow, *target, false);
    queue_insert(store, b);
}

}  // namespace

// Two archers take turns. Each shot is stamped, aimed, waited for and then checked again, because
// the target can die or walk off while the bow is being drawn.
Task<> zq1_ranger_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> a = attack_at(self, 1);
    // Starting at 2 makes archer 1 fire first, because the number is switched before each shot.
    std::size_t shooter = 2;
    // The same poll is handed to the waits below, so a power bought in mid-shot takes effect
    // without waiting for the animation to end.
    const auto poll = [&store, self] { ranger_poll(store, self); };
    // Stamping at the start makes the first shot wait like any later one.
    a->ts = now(store);
    for (;;) {
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        poll();
        if (stamp_passed(store, *a)) {
            if (auto found = tower_foremost(store, self, self->attacks->range, std::nullopt, *a)) {
                EntityPtr target = found->enemy;
                // A poisoned arrow goes to the first enemy in sorted order that can still take the
                // poison. If the first two already carry it and the third does not, the third is
                // shot; if none qualifies, the foremost enemy stays the target.
                if (named_power_level(*self, "poison") > 0) {
                    const Table* p = named_power(*self, "poison");
                    const Value mod = p ? p->get("mod") : Value();
                    for (const EntityPtr& c : found->sorted) {
                        if (can_be_poisoned(store, c, mod)) {
                            target = c;
                            break;
                        }
                    }
                }
                // The stamp is set before the waits, so the cooldown runs from the start of the
                // draw and not from the end of the animation.
                a->ts = now(store);
                shooter = shooter == 1 ? 2 : 1;
                // Archer 1 gives 3 + 1 - 1 = sprite 3, archer 2 gives sprite 4.
                const std::size_t sid = k_first_shooter + shooter - 1;
                const Vec2 from = sprite_at(self, sid).offset;
                const AngleAnimation aim = facing(self, a->animation.value_or(k_shoot), pos_of(*target), sid, from);
                animation_start(self, aim.name, aim.flip, now(store), false, sid);
                // The idle pose is worked out before the wait, so the archer comes to rest facing
                // the way it shot even if the target has moved on.
                const AngleAnimation idle = facing(self, k_idle, pos_of(*target), sid, from);
                Task<> wait = polling_wait(store, now(store), a->shoot_time.value_or(0), poll);
                co_await std::move(wait);
                // If the target is gone or out of range by now, no arrow leaves, yet the cooldown
                // is spent and the animation still plays out.
                if (alive_in_store(store, target) && distance(tpos(self), pos_of(*target)) <= self->attacks->range) {
                    release_ranger_arrow(store, self, *a, target, sid);
                }
                Task<> anim = polling_animation_wait(store, self, sid, poll);
                co_await std::move(anim);
                animation_start(self, idle.name, idle.flip, now(store), false, sid);
            }
        }
        // This branch leaves the stamp alone, so it repeats each tick until the next shot and
        // keeps both archers turned to the long idle point.
        if (time_passed(now(store) - a->ts, self->tower->long_idle_cooldown)) {
            for (std::size_t sid = k_first_shooter; sid <= k_first_shooter + 1; ++sid) {
                const AngleAnimation idle = facing(self, k_idle, self->tower->long_idle_pos, sid, sprite_at(self, sid).offset);
                animation_start(self, idle.name, idle.flip, now(store), true, sid);
            }
        }
        co_await next_tick();
    }
}

namespace {

// What a turned figure ended up with. Callers use the index to pick the bullet start offset that
// fits the angle, and the flip to tell which way the figure faces.
struct Pose {
    Name name;
    bool flip = false;
    std::size_t index = 1;
};

// One musketeer figure turned to `aim`: its prefix and side follow the
// flip, so the two figures swap places when they turn.
Pose pose_shooter(Store& store, const EntityPtr& t, const Attack& a, std::size_t figure, Vec2 aim,
                  std::optional<Name> group = std::nullopt, std::string_view suffix = {}) {
    const std::size_t sid = k_first_shooter + figure - 1;
    Sprite& s = sprite_at(t, sid);
    // The angle is taken from the offset the figure had before this call moves it. An absent group
    // falls back to the attack's animation, then to "shoot".
    const AngleAnimation f = facing(t, group.value_or(a.animation.value_or(k_shoot)), aim, sid, s.offset);
    std::string name(f.name.view());
    // The suffix selects one phase of a longer animation, so a name `x` with suffix "in" plays
    // `x_in`.
    if (!suffix.empty()) name.append("_").append(suffix);
    const std::string right(t->extra.get("shooter_prefix_right").string_or(""));
    const std::string left(t->extra.get("shooter_prefix_left").string_or(""));
    const double rx = t->extra.get("shooter_offset_right_x").number_or(0);
    const double lx = t->extra.get("shooter_offset_left_x").number_or(0);
    // Figure 1 uses the right-hand prefix when flipped and figure 2 when not flipped, so under the
    // same flip the two always wear different sides.
    const bool right_side = figure == 1 ? f.flip : !f.flip;
    s.prefix = Name(right_side ? right : left);
    // With a right offset of 8 and a left offset of 6, figure 1 stands at x -6 unflipped and -8
    // flipped, while figure 2 stands at 8 and 6.
    if (figure == 1) {
        s.offset.x = f.flip ? -rx : -lx;
    } else {
        s.offset.x = f.flip ? lx : rx;
    }
    // Each call clears the draw order of both figures, not just the posed one. A caller that wants
    // a figure raised must therefore do it after its last pose call.
    sprite_at(t, k_first_shooter).draw_order.reset();
    sprite_at(t, k_first_shooter + 1).draw_order.reset();
    animation_start(t, Name(name), f.flip, now(store), false, sid);
    return Pose{Name(name), f.flip, f.index};
}

// Queues one bullet towards `aim`, which the caller chooses: the basic attack passes the point
// found before its wait, the sniper attacks pass where the enemy stands now.
void musket_shot(Store& store, const EntityPtr& t, const Attack& a, std::size_t figure, std::size_t angle,
                 const EntityPtr& enemy, double level, Vec2 aim, bool head, bool sniper) {
    const Vec2 origin = tpos(t);
    Vec2 off = offset_at(a.bullet_start_offset, angle);
    if (!(aim.x > origin.x)) off.x = -off.x;
    // A head shot uses the head offset only if it is not zero, and otherwise the normal hit
    // offset. The result is mirrored below along with the enemy's sprite, so it stays on the body
    // when the enemy turns.
    Vec2 hit = enemy->unit ? (head && enemy->unit->head_offset != Vec2{} ? enemy->unit->head_offset : enemy->unit->hit_offset)
                           : Vec2{};
    if (enemy->render && !enemy->render->sprites.empty() && sprite_at(enemy, 1).flip_x) hit.x = -hit.x;
    const Vec2 at = pos_of(*t) + sprite_at(t, k_first_shooter + figure - 1).offset + off;
    EntityPtr b = tower_bullet(store, a.bullet ? a.bullet->view() : "", at);
    if (!b) return;
    Bullet& bl = *b->bullet;
    bl.to = aim + hit;
    bl.target_id = enemy->id;
    bl.source_id = t->id;
    bl.level = level;
    bl.damage_factor = t->tower->damage_factor;
    // Adds a share of the enemy's maximum health to both damage ends, which keeps their spread.
    // With an increment of 0.1, level 2 and 500 maximum health, both rise by 0.1 * 2 * 500 = 100.
    // The instakill attack passes false here and gets no such bonus.
    if (sniper && enemy->health) {
        const Table* p = named_power(*t, "sniper");
        const double extra = (p ? p->get("damage_factor_inc").number_or(0) : 0) * level * enemy->health->hp_max;
        bl.damage_min = bl.damage_min.number_or(0) + extra;
        bl.damage_max = bl.damage_max.number_or(0) + extra;
    }
    queue_insert(store, b);
}

void musketeer_poll(Store& store, const EntityPtr& t) {
    poll_named_powers(t, [&](std::string_view name, double level, Table& power) {
        // At level 1 the attacks that name this power are made ready, so a new power need not sit
        // through a cooldown first.
        if (level == 1) {
            for (const Ref<Attack>& a : t->attacks->list) {
                if (a && a->extra.get("power_name").string_or("") == name) make_ready(store, *a);
            }
        }
        // Attack 3 is the instakill shot, and its chance follows the sniper level: an increment of
        // 0.05 at level 3 gives 0.15.
        if (name == "sniper" && t->attacks->list.size() >= 3) {
            t->attacks->list[2]->chance = power.get("instakill_chance_inc").number_or(0) * level;
        }
    });
}

// An empty result for anything but a string lets pose_shooter fall back to the attack's own
// animation.
std::optional<Name> name_of(const Value& v) {
    if (const std::string* s = v.if_string()) return Name(*s);
    return std::nullopt;
}

// Looks in the template's bullet fields first and then in the entity's own. A missing name,
// database, template or field gives 0.
double template_number(const Store& store, const std::optional<Name>& name, std::string_view field) {
    const EntityPtr e = name && store.services.db ? store.services.db->find_template(name->view()) : EntityPtr();
    if (!e) return 0;
    if (e->bullet && !e->bullet->extra.get(field).is_nil()) return e->bullet->extra.get(field).number_or(0);
    return e->extra.get(field).number_or(0);
}

}  // namespace

// One pass tries the sniper pair, then shrapnel, then the basic shot. The special shots also
// restamp the basic attack, so it does not follow directly on their heels. All four attacks must
// exist, or attack_at throws.
Task<> zq1_musketeer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> basic = attack_at(self, 1);
    Ref<Attack> sniper = attack_at(self, 2);
    Ref<Attack> instakill = attack_at(self, 3);
    Ref<Attack> shrapnel = attack_at(self, 4);
    std::size_t figure = 2;
    const auto poll = [&store, self] { musketeer_poll(store, self); };
    const auto other = [](std::size_t f) { return f == 1 ? std::size_t{2} : std::size_t{1}; };
    basic->ts = now(store);
    for (;;) {
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        poll();
        if (named_power_level(*self, "sniper") > 0) {
            // The order matters: the instakill shot is tried first, and the plain sniper shot gets
            // its turn only if the draw fails or the instakill stamp has not passed.
            for (const Ref<Attack>& sa : {instakill, sniper}) {
                const double chance = sa->chance.value_or(0);
                // A chance of exactly 1 takes no random value. Otherwise the draw comes before the
                // stamp test, so swapping the two would change how many values are taken from the
                // store's random source.
                const bool drawn = chance == 1 || store_random(store).real() < chance;
                if (!drawn || !stamp_passed(store, *sa)) continue;
                const auto found = tower_foremost(store, self, sa->max_range.value_or(0), 0, *sa);
                // Finding no enemy leaves the loop, so after a successful instakill draw the plain
                // sniper shot is not tried in this pass.
                if (!found) break;
                const EntityPtr enemy = found->enemy;
                // Either shot restarts all three cooldowns, which keeps the pair from firing back
                // to back.
                basic->ts = instakill->ts = sniper->ts = now(store);
                figure = other(figure);
                const std::size_t spotter = other(figure);
                const std::optional<Name> seeker = name_of(sa->extra.get("animation_seeker"));
                pose_shooter(store, self, *sa, figure, pos_of(*enemy), std::nullopt, "in");
                pose_shooter(store, self, *sa, spotter, pos_of(*enemy), seeker, "in");
                // The marker shows who is being aimed at. It is optional, and the shot goes ahead
                // without it.
                EntityPtr marker = sa->mod ? tower_entity(store, sa->mod->view(), pos_of(*enemy)) : EntityPtr();
                if (marker && marker->modifier) {
                    marker->modifier->target_id = enemy->id;
                    if (marker->render && !marker->render->sprites.empty()) sprite_at(marker, 1).ts = now(store);
                    queue_insert(store, marker);
                }
                // Aiming time counts from the start of the intro. With a shoot time of 1.0 and an
                // intro of 0.6 the loop phase lasts about 0.4; an intro longer than the shoot time
                // skips the loop.
                const double noted = now(store);
                const std::size_t fsid = k_first_shooter + figure - 1;
                Task<> intro = y_animation_wait(store, self, fsid);
                co_await std::move(intro);
                // Both figures are posed again each tick so that they follow the enemy as it
                // walks.
                while (!time_reached(now(store) - noted, sa->shoot_time.value_or(0))) {
                    poll();
                    pose_shooter(store, self, *sa, figure, pos_of(*enemy), std::nullopt, "loop");
                    pose_shooter(store, self, *sa, spotter, pos_of(*enemy), seeker, "loop");
                    co_await next_tick();
                }
                // The last pose supplies the index for the bullet offset, so the bullet leaves
                // from the barrel as it points now and not as it pointed at the start.
                const Pose out = pose_shooter(store, self, *sa, figure, pos_of(*enemy), std::nullopt, "out");
                pose_shooter(store, self, *sa, spotter, pos_of(*enemy), seeker, "out");
                if (distance(tpos(self), pos_of(*enemy)) <= sa->max_range.value_or(0)) {
                    musket_shot(store, self, *sa, figure, out.index, enemy, named_power_level(*self, "sniper"),
                                pos_of(*enemy), true, sa == sniper);
                }
                // The marker stays on the enemy until the bullet template's hit delay has run, and
                // only then is removed.
                const double hold = now(store);
                while (!time_reached(now(store) - hold, template_number(store, sa->bullet, "hit_delay"))) co_await next_tick();
                if (marker) queue_remove(store, marker);
                Task<> outro = polling_animation_wait(store, self, fsid, poll);
                co_await std::move(outro);
                break;
            }
        }
        if (named_power_level(*self, "shrapnel") > 0 && stamp_passed(store, *shrapnel)) {
            const double st = shrapnel->shoot_time.value_or(0);
            if (auto found = tower_foremost(store, self, shrapnel->max_range.value_or(0), st, *shrapnel)) {
                const EntityPtr enemy = found->enemy;
                // Shrapnel restamps itself and the basic attack, but leaves the sniper cooldowns
                // running.
                shrapnel->ts = basic->ts = now(store);
                figure = other(figure);
                const std::optional<Name> seeker = name_of(shrapnel->extra.get("animation_seeker"));
                const Pose p = pose_shooter(store, self, *shrapnel, figure, found->pos);
                pose_shooter(store, self, *shrapnel, other(figure), found->pos, seeker);
                const std::size_t fsid = k_first_shooter + figure - 1;
                // This has to follow both pose calls, since each of them clears the draw order.
                // The reset comes once the animation has ended.
                sprite_at(self, fsid).draw_order = 5;
                Task<> wait = polling_wait(store, now(store), st, poll);
                co_await std::move(wait);
                Vec2 off = offset_at(shrapnel->bullet_start_offset, p.index);
                if (!(enemy->pos->x > tpos(self).x)) off.x = -off.x;
                const Vec2 source = pos_of(*self) + sprite_at(self, fsid).offset + off;
                Vec2 dest = pos_of(*enemy);
                // The burst is centred on where the path data expects the enemy to be. Without
                // path data, or without a prediction, it is centred on the enemy's present
                // position.
                if (store.services.path_db) {
                    dest = store.services.path_db->predict_enemy_pos(*enemy, shrapnel->node_prediction.value_or(0)).value_or(dest);
                }
                const EntityPtr tmpl = shrapnel->bullet && store.services.db
                                           ? store.services.db->find_template(shrapnel->bullet->view())
                                           : EntityPtr();
                const int loops = static_cast<int>(shrapnel->loops.value_or(1));
                const double lo = shrapnel->extra.get("min_spread").number_or(0);
                const double hi = shrapnel->extra.get("max_spread").number_or(0);
                for (int i = 1; i <= loops; ++i) {
                    EntityPtr b = tower_bullet(store, shrapnel->bullet ? shrapnel->bullet->view() : "", source);
                    if (!b) break;
                    Bullet& bl = *b->bullet;
                    if (tmpl && tmpl->bullet) {
                        // Each bullet draws its own flight time. If the template has no upper
                        // limit, the minimum serves for both ends and the time is fixed.
                        const double fmin = tmpl->bullet->flight_time_min.value_or(0);
                        const double fmax = tmpl->bullet->extra.get("flight_time_max").number_or(fmin);
                        bl.flight_time = frandom(store, fmin, fmax);
                    }
                    // Bullets are spaced evenly round an ellipse, each with its own random spread.
                    // With 4 loops the angles are 0, a quarter, a half and three quarters of a
                    // turn. With 0 loops the body never runs, so nothing is divided by zero.
                    bl.to = point_on_ellipse(dest, frandom(store, lo, hi), (i - 1) * 2 * std::numbers::pi / loops);
                    bl.level = named_power_level(*self, "shrapnel");
                    queue_insert(store, b);
                }
                Task<> anim = polling_animation_wait(store, self, fsid, poll);
                co_await std::move(anim);
                sprite_at(self, fsid).draw_order.reset();
            }
        }
        if (stamp_passed(store, *basic)) {
            const double st = basic->shoot_time.value_or(0);
            if (auto found = tower_foremost(store, self, self->attacks->range, st, *basic)) {
                const EntityPtr enemy = found->enemy;
                const Vec2 predicted = found->pos;
                basic->ts = now(store);
                figure = other(figure);
                const Pose p = pose_shooter(store, self, *basic, figure, predicted);
                // Sprite 4 is raised when the pose is flipped and sprite 3 when it is not,
                // whichever figure is firing. It stays raised until the next pose_shooter call.
                sprite_at(self, p.flip ? 4 : 3).draw_order = 5;
                Task<> wait = polling_wait(store, now(store), st, poll);
                co_await std::move(wait);
                // Range is tested against the enemy's present position, but the bullet still goes
                // to the point found before the wait, which the figure was turned to.
                if (alive_in_store(store, enemy) && distance(tpos(self), pos_of(*enemy)) <= self->attacks->range) {
                    musket_shot(store, self, *basic, figure, p.index, enemy, 0, predicted, false, false);
                }
                Task<> anim = polling_animation_wait(store, self, k_first_shooter + figure - 1, poll);
                co_await std::move(anim);
            }
        }
        if (time_passed(now(store) - basic->ts, self->tower->long_idle_cooldown)) {
            for (std::size_t f = 1; f <= 2; ++f) {
                // The pose call sets side and offset for the idle point; the animation is then
                // started again with true, where pose_shooter passes false.
                const Pose p = pose_shooter(store, self, *basic, f, self->tower->long_idle_pos, k_idle);
                animation_start(self, p.name, p.flip, now(store), true, k_first_shooter + f - 1);
            }
        }
        co_await next_tick();
    }
}

namespace {

// Drops enemies that have reached the cap: with a cap of 3, counts of 0, 1 and 2 pass and 3 does
// not. An enemy without a count passes, as does everything when no cap is set. The count is read
// under the name of the aura's modifier, while thorn_mod_update writes it as "mod_thorn", so the
// two names have to agree.
std::vector<EntityPtr> thorn_candidates(const Store& store, const EntityPtr& self) {
    const Aura& au = *self->aura;
    const std::string mod(au.mod ? au.mod->view() : "");
    const double cap = au.extra.get("max_times").number_or(1e99);
    return find_enemies_in_range(store, store.entities, pos_of(*self), 0, au.radius, au.vis_flags, au.vis_bans,
                                 [&](const EntityPtr& e, Vec2) {
                                     if (!e->enemy) return true;
                                     const Table* counts = e->enemy->counts.if_table();
                                     const Value& n = counts ? counts->get(mod) : Value();
                                     return n.is_nil() || n.number_or(0) < cap;
                                 });
}

}  // namespace

Task<> thorn_aura_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Aura& au = *self->aura;
    const double cooldown = au.extra.get("cooldown").number_or(0);
    const double min_count = au.extra.get("min_count").number_or(1);
    const std::size_t sid = static_cast<std::size_t>(au.extra.get("owner_sid").number_or(k_druid));
    // Dating the stamp back by one cooldown lets the aura strike as soon as enough enemies are
    // near.
    au.ts = now(store) - cooldown;
    for (;;) {
        // The tower is looked up by id on each tick, so the aura ends itself once its tower has
        // left the store.
        const EntityPtr owner = au.source_id ? find_entity(store, *au.source_id) : EntityPtr();
        if (!owner) {
            behaviour_log(store).error("aura_ranger_thorn has no parent tower. removing");
            queue_remove(store, self);
            co_return;
        }
        if (owner->tower && owner->tower->blocked) {
            co_await next_tick();
            continue;
        }
        if (time_reached(now(store) - au.ts, cooldown)) {
            const std::vector<EntityPtr> first = thorn_candidates(store, self);
            // With too few enemies the stamp is left alone and the search runs again next tick.
            // The separate empty test matters when the minimum count is 0.
            if (!first.empty() && static_cast<double>(first.size()) >= min_count) {
                au.ts = now(store);
                if (const std::string* anim = au.extra.get("owner_animation").if_string()) {
                    animation_start(owner, Name(*anim), std::nullopt, now(store), false, sid);
                }
                const double start = now(store);
                while (!time_reached(now(store) - start, au.extra.get("hit_time").number_or(0))) co_await next_tick();
                // Enemies move and die during the hit delay, so the search is repeated and only
                // those in range now are struck. If too few remain, nothing is cast, though the
                // cooldown has been spent.
                const std::vector<EntityPtr> found = thorn_candidates(store, self);
                if (!found.empty() && static_cast<double>(found.size()) >= min_count) {
                    queue_sounds(store, au.extra.get("hit_sound"));
                    const double level = named_power_level(*owner, "thorn");
                    const double most = au.extra.get("max_count").number_or(0) + au.extra.get("max_count_inc").number_or(0) * level;
                    // A base of 2 plus 1 per level allows 5 enemies at level 3; of 8 found, the
                    // first 5 are hit. The limit is raised to at least 0 before the cast, because
                    // a negative number cannot be turned into an unsigned count.
                    const std::size_t n = std::min(found.size(), static_cast<std::size_t>(std::max(0.0, most)));
                    for (std::size_t i = 0; i < n; ++i) {
                        EntityPtr m = tower_entity(store, au.mod ? au.mod->view() : "", pos_of(*found[i]));
                        if (!m || !m->modifier) continue;
                        m->modifier->target_id = found[i]->id;
                        m->modifier->source_id = self->id;
                        m->modifier->level = level;
                        // Duration grows with level: a base of 1 and an increase of 0.5 at level 2
                        // give 2.
                        m->modifier->duration = m->modifier->duration.value_or(0) +
                                                m->modifier->extra.get("duration_inc").number_or(0) * level;
                        queue_insert(store, m);
                    }
                    if (find_entity(store, owner->id)) {
                        Task<> wait = y_animation_wait(store, owner, sid);
                        co_await std::move(wait);
                        if (const std::string* idle = au.extra.get("owner_idle").if_string()) {
                            animation_start(owner, Name(*idle), std::nullopt, now(store), false, sid);
                        }
                    }
                }
            }
        }
        co_await next_tick();
    }
}

namespace {

EntityPtr thorn_target(const Store& store, const EntityPtr& self) {
    return self->modifier->target_id ? find_entity(store, *self->modifier->target_id) : EntityPtr();
}

// Takes the ban off the enemy at most once per push. The mark is cleared before the pop, so a
// second call returns early, and if the target has left the store only the mark is cleared.
void thorn_pop(Store& store, const EntityPtr& self, const char* what) {
    behaviour_log(store).debug("%s (%s) %s", std::string(self->template_name.view()), std::to_string(self->id),
                               std::string(what));
    if (self->extra.get("_pushed_bans").is_nil()) return;
    self->extra.set("_pushed_bans", Value());
    if (const EntityPtr target = thorn_target(store, self); target && target->vis) BanStack(*target->vis).pop(k_thorn_row);
}

double thorn_count(const Entity& target) {
    const Table* counts = target.enemy ? target.enemy->counts.if_table() : nullptr;
    return counts ? counts->get("mod_thorn").number_or(0) : 0;
}

}  // namespace

// The ban is laid on when the modifier is queued, not when it is inserted, so a second thorn
// queued in the meantime already meets it if its flags include F_THORN. If the target's flags
// refuse the modifier, no mark is set and thorn_mod_insert turns it down.
void thorn_mod_queue(const EntityPtr& self, Store& store, bool insertion) {
    if (!insertion) {
        thorn_pop(store, self, "queue/removal");
        return;
    }
    const EntityPtr target = thorn_target(store, self);
    if (target && target->vis && flags_pass(*target->vis, self->modifier->vis_flags, self->modifier->vis_bans)) {
        BanStack(*target->vis).push(k_thorn_row);
        // Readers test only whether this field is nil; its presence says that a ban is owed back.
        self->extra.set("_pushed_bans", static_cast<double>(F_THORN));
    }
    behaviour_log(store).debug("%s (%s) queue/insertion", std::string(self->template_name.view()), std::to_string(self->id));
}

// Undoes the push of a queued insertion. A removal needs nothing here, because thorn_mod_queue has
// already popped the ban for it.
void thorn_mod_dequeue(const EntityPtr& self, Store& store, bool insertion) {
    if (insertion) thorn_pop(store, self, "dequeue/insertion");
}

// Refuses the modifier if the target is gone or dead, if no ban was pushed for it, or if the enemy
// has had its full number of thorns.
bool thorn_mod_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).ts = now(store);
    const EntityPtr target = thorn_target(store, self);
    if (!target || !target->health || target->health->dead || self->extra.get("_pushed_bans").is_nil()) return false;
    const Value& most = self->extra.get("max_times_applied");
    if (most.is_number() && thorn_count(*target) >= most.as_number()) return false;
    // The stun comes after the last refusal, so a rejected modifier leaves no stun count behind.
    // thorn_mod_remove takes it back.
    stun_inc(target);
    if (self->render && !self->render->sprites.empty() && target->unit) {
        const auto size = static_cast<std::size_t>(target->unit->size);
        const Table* prefixes = self->extra.get("size_prefixes").if_table();
        const Table* scales = self->extra.get("size_scales").if_table();
        Sprite& s = sprite_at(self, 1);
        // Art and scale follow the target's size. Where the tables have no entry for a size, the
        // template's values stay.
        if (prefixes && prefixes->at(size).is_string()) s.prefix = Name(prefixes->at(size).string_or(""));
        if (scales && scales->at(size).is_number()) {
            const double k = scales->at(size).as_number();
            s.scale = Vec2{k, k};
        }
    }
    return true;
}

// Plays start, loop and end on the target and deals damage during the loop. If the target dies
// during the start, the damage phase is skipped, but the end animation and the removal still
// follow.
Task<> thorn_mod_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Modifier& m = *self->modifier;
    EntityPtr target = thorn_target(store, self);
    if (!target || !target->health || is_dead(*target)) {
        queue_remove(store, self);
        co_return;
    }
    // The count is kept only when the modifier has a limit. It is the number that thorn_mod_insert
    // compares: with a limit of 2, counts 0 and 1 are accepted and 2 is refused.
    if (self->extra.get("max_times_applied").is_number() && target->enemy) {
        if (!target->enemy->counts.if_table()) target->enemy->counts = Table::make();
        target->enemy->counts.if_table()->set("mod_thorn", thorn_count(*target) + 1);
    }
    self->pos = target->pos;
    const bool flip = target->render && !target->render->sprites.empty() && sprite_at(target, 1).flip_x;
    bool died = false;
    animation_start(self, Name("start"), flip, now(store), false, 1);
    while (!animation_finished(store, self, 1)) {
        if (is_dead(*target)) {
            died = true;
            break;
        }
        co_await next_tick();
    }
    if (!died) {
        m.ts = now(store);
        // Starting the clock here puts the first blow one full interval in: with an interval of
        // 0.5 it lands after 0.5, not at once.
        double hit = now(store);
        animation_start(self, Name("loop"), flip, now(store), true, 1);
        // The modifier keeps its damage values in its extra fields, so they are packed into a
        // local attack for create_attack_damage.
        Attack blow;
        blow.damage_min = self->extra.get("damage_min").number_or(0);
        blow.damage_max = self->extra.get("damage_max").number_or(0);
        blow.damage_type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL));
        const double every = self->extra.get("damage_every").number_or(1);
        // The loop ends on whichever comes first: the duration running out, the interrupt field
        // being set, or the target dying or leaving the store.
        while (!time_passed(now(store) - m.ts, m.duration.value_or(0)) && !self->extra.get("interrupt").truthy() &&
               find_entity(store, target->id) && !is_dead(*target)) {
            if (time_reached(now(store) - hit, every)) {
                hit = now(store);
                if (EntityPtr d = create_attack_damage(store, blow, target->id, self->id)) queue_damage(store, d);
            }
            co_await next_tick();
        }
    }
    Task<> end = y_animation_play(store, self, Name("end"), flip, now(store));
    co_await std::move(end);
    queue_remove(store, self);
    // The target's id can still be read here even if it has left the store, because this coroutine
    // holds the pointer.
    emit_signal(store, "mod-applied", self->id, target->id);
}

bool thorn_mod_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    // Balances the stun_inc made on insertion. The ban is not touched, as the queue hook handles
    // it on removal.
    if (const EntityPtr target = thorn_target(store, self)) stun_dec(target);
    return true;
}

// The thorn hooks depend on one another and belong in one row: without the queue hook no
// `_pushed_bans` mark is set, and the insert hook would refuse every modifier.
void register_zq1_archer_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_archer", {.update = &zq1_archer_update}, RowWrites::replaces},
        {"tower_ranger_zq1", {.update = &zq1_ranger_update}},
        {"tower_musketeer", {.update = &zq1_musketeer_update}},
        {"aura_ranger_thorn", {.update = &thorn_aura_update}},
        {"mod_thorn",
         {.insert = &thorn_mod_insert,
          .update = &thorn_mod_update,
          .remove = &thorn_mod_remove,
          .queue = &thorn_mod_queue,
          .dequeue = &thorn_mod_dequeue}},
    });
}

}  // namespace zq::game

/*
 * Runs the musketeer pair from launch to departure, together with the ray of their special shot.
 * The launcher's insert places two soldiers that share a squad id and a rally centre. Each soldier
 * then runs one loop that handles death, timeout, stun, rally orders, melee and shooting in that
 * order, and a step that uses up the tick keeps the later ones from running. The shooting step
 * picks a bullet by upgrade and by target, writes it into the attack and lets the shared ranged
 * code fire it. The ray is a bullet with its own routine, which aims, waits, hits once and removes
 * itself.
 */
#include "game/powers/musketeers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/powers/power_kit.hpp"
#include "game/powers/power_launchers.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

// Upgrades are tried in a fixed order, and the first that applies wins: the due special shot, the
// bullet for disabled targets, the instant kill, then the plain bullet. The instant kill needs a
// target that is no boss or miniboss, doesn't ban it and is low on health: with hp_max 200 and a
// threshold of 0.25 that means 50 or less. Unset hp counts as full. The roll is passed in, so the
// same arguments give the same answer.
const char* musketeer_bullet_key(const Store& store, const Entity& soldier, const EntityPtr& target, bool special_due,
                                 double roll) {
    const FreeFields& x = soldier.extra;
    if (x.get("l6_active").truthy() && special_due) return "bullet_l6";
    if (x.get("l4a_active").truthy() && is_disabled(store, target)) return "bullet_l4a";
    if (x.get("l5b_active").truthy() && target->vis && target->health) {
        const bool big = (target->vis->flags & (F_MINIBOSS | F_BOSS)) != 0;
        const bool banned = (target->vis->bans & F_INSTAKILL) != 0;
        const double hp = target->health->hp.value_or(target->health->hp_max);
        if (!big && !banned && hp <= target->health->hp_max * x.get("instakill_threshold").number_or(0) &&
            roll <= x.get("instakill_chance").number_or(0)) {
            return "bullet_l5b";
        }
    }
    return "bullet_basic";
}

namespace {

bool musketeers_launcher_insert(const EntityPtr& self, Store& store, MainScript&) {
    const std::string* name = power_text(*self, "soldier_t");
    if (!name) return true;
    const Vec2 point = pos_of(*self);
    // Offsets on opposite sides of the launch point, so the point itself is the middle of the
    // pair.
    const Vec2 spots[] = {{10, -10}, {-10, 10}};
    for (int i = 0; i < 2; ++i) {
        EntityPtr s = store.services.db->create_entity(*name);
        if (!s) continue;
        const Vec2 at = point + spots[i];
        s->pos->x = at.x;
        s->pos->y = at.y;
        if (s->nav_rally) {
            // Both soldiers share the centre, but each keeps its own spot as rally position and so
            // doesn't walk onto the other.
            s->nav_rally->center = point;
            s->nav_rally->pos = Ref<Pos>::make(Pos{at.x, at.y, {}});
        }
        // The launcher's id serves as the squad id. The drag line finds the members of a squad by
        // this value.
        if (s->reinforcement) s->reinforcement->extra.set("squad_id", static_cast<double>(self->id));
        // Only the first soldier is given this wait here; musketeer_update sits it out after the
        // fade-in.
        if (i == 0) s->extra.set("wait_time", fts(5));
        queue_insert(store, s);
    }
    return true;
}

// Damage is read from the plain bullet's template, so the upgrade bullets don't show in it. Bounds
// are rounded up after the soldier's factor is applied: 10 to 15 at 1.25 is shown as 13 to 19.
TablePtr musketeer_get_info(const EntityPtr& self, const Store& store) {
    TablePtr t = Table::make();
    t->set("type", STATS_TYPE_SOLDIER);
    if (self->health) {
        t->set("hp", self->health->hp.value_or(self->health->hp_max));
        t->set("hp_max", self->health->hp_max);
        t->set("armor", self->health->armor);
    }
    const std::string* basic = power_text(*self, "bullet_basic");
    const EntityPtr b = basic ? store.services.db->find_template(*basic) : EntityPtr();
    if (b && b->bullet) {
        const DamageBounds d = bullet_damage_bounds(*b->bullet);
        const double f = self->unit ? self->unit->damage_factor : 1;
        t->set("damage_min", std::ceil(d.min * f));
        t->set("damage_max", std::ceil(d.max * f));
    }
    if (self->info && self->info->damage_icon) t->set("damage_icon", self->info->damage_icon->str());
    return t;
}

// A casing flies out of the musket after every shot fired.
void eject_casing(Store& store, const EntityPtr& self, std::size_t angle_index, bool flip) {
    const std::string* name = power_text(*self, "casing");
    EntityPtr c = name ? store.services.db->create_entity(*name) : EntityPtr();
    if (!c) return;
    Vec2 offset{};
    if (const Table* list = self->extra.get("casing_spawn_pos").if_table()) {
        // Angle indexes count from 1 and are clamped to the list: with three offsets, index 5 uses
        // the third and index 0 the first.
        const std::size_t i = std::min<std::size_t>(std::max<std::size_t>(angle_index, 1), std::max<std::size_t>(list->length(), 1));
        if (list->length() > 0) {
            if (const Table* o = list->at(i).if_table()) offset = {o->get("x").number_or(0), o->get("y").number_or(0)};
        }
    }
    if (flip) offset.x = -offset.x;
    // Shifts the casing by up to 3 units up or down, so that repeated shots don't drop it on one
    // spot.
    const double jitter = store_random(store).real() * 6 - 3;
    c->pos->x = pos_of(*self).x + offset.x;
    c->pos->y = pos_of(*self).y + offset.y + jitter;
    c->extra.set("y_origin", pos_of(*self).y);
    // The template's direction fits a mirrored soldier, so it is turned for one that isn't. A new
    // table is stored because editing the one read would also change it for any other holder.
    if (const Table* v = c->extra.get("initial_direction_v").if_table(); v && !flip) {
        TablePtr turned = Table::make_record({{"x", -v->get("x").number_or(0)}, {"y", v->get("y").number_or(0)}});
        c->extra.set("initial_direction_v", Value(turned));
    }
    queue_insert(store, c);
}

// Makes one shooting attempt and reports whether there was no target, a cooldown, an interrupted
// shot or a finished one. special_due lives in the caller's loop, and the caller awaits this task
// to its end, so the reference stays valid across the waits.
Task<StepResult> musketeer_ranged_step(Store& store, EntityPtr self, bool& special_due) {
    // Taken before the shot, so cooldowns run from the start of the attack and not from the end of
    // its animation.
    const double start = store.tick_ts;
    const RangedChoice choice = soldier_pick_ranged_target_and_attack(store, self);
    if (!choice.target) co_return StepResult::no_target();
    if (!choice.attack) co_return StepResult::in_cooldown();
    if (self->motion) self->motion->dest = pos_of(*self);
    Ref<Attack> attack = choice.attack;
    const EntityPtr target = choice.target;
    const char* key = musketeer_bullet_key(store, *self, target, special_due, store_random(store).real());
    if (const std::string* bullet = power_text(*self, key)) attack->bullet = Name(*bullet);
    if (std::string_view(key) == "bullet_l6") attack->animation = Name("special_attack");
    const EntityPtr tpl = attack->bullet ? store.services.db->find_template(attack->bullet->view()) : EntityPtr();
    // Tests the chosen bullet's damage type rather than its key, so the aim mark appears for
    // whichever bullet kills instantly.
    if (tpl && tpl->bullet && (tpl->bullet->damage_type & DAMAGE_INSTAKILL) != 0) {
        if (const std::string* aim = power_text(*self, "instakill_aim")) {
            if (EntityPtr m = store.services.db->create_entity(*aim); m && m->modifier) {
                m->modifier->target_id = target->id;
                m->modifier->source_id = self->id;
                if (m->render && !m->render->sprites.empty()) m->render->sprites[0]->ts = store.tick_ts;
                queue_insert(store, m);
            }
        }
    }
    const Vec2 aim = choice.pred_pos.value_or(pos_of(*target));
    // Worked out before the shot because soldier and target may have moved by the time it ends. It
    // has to follow the choice of animation above, whose name it uses.
    const std::optional<AngleAnimation> facing =
        animation_name_facing_point(self, attack->animation.value_or(Name("ranged_attack")), aim);
    Task<bool> shot = y_soldier_do_ranged_attack(store, self, target, attack, choice.pred_pos);
    const bool fired = co_await std::move(shot);
    // An interrupted shot leaves the cooldowns and special_due as they were, so the soldier can
    // try again.
    if (!fired) co_return StepResult::busy_now();
    attack->ts = start;
    if (self->ranged) {
        for (const Ref<Attack>& other : self->ranged->attacks) {
            // Attacks that share a cooldown start it together, which keeps the soldier from
            // switching to another one straight away.
            if (other.get() != attack.get() && other->shared_cooldown && attack->shared_cooldown) other->ts = start;
        }
        if (self->ranged->forced_cooldown) self->ranged->forced_ts = start;
    }
    // The first completed shot uses up the special, and the normal animation is put back for those
    // that follow.
    if (special_due) {
        special_due = false;
        attack->animation = Name("ranged_attack");
    }
    eject_casing(store, self, facing ? facing->index : 1, facing && facing->flip);
    co_return StepResult::done();
}

// The soldier's whole life. Its time is counted from the first tick, so the fade-in and the
// optional wait are part of the duration.
Task<> musketeer_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double started = store.tick_ts;
    self->reinforcement->extra.set("ts", started);
    if (self->render && !self->render->sprites.empty()) self->render->sprites[0]->ts = started;
    emit_signal(store, "spawned-reinforcement", static_cast<double>(self->id));
    {
        Task<> in = y_reinforcement_fade_in(store, self);
        co_await std::move(in);
    }
    bool special_due = true;
    // The template itself: every plain bullet made from now on reduces armour.
    if (self->extra.get("l4b_active").truthy()) {
        if (const std::string* basic = power_text(*self, "bullet_basic")) {
            if (EntityPtr b = store.services.db->find_template(*basic); b && b->bullet) {
                b->bullet->reduce_armor = self->extra.get("l4b_reduce_armor").number_or(0);
            }
        }
    }
    if (const std::optional<double> wait = power_number(*self, "wait_time")) co_await power_wait(store, *wait);
    // Read once, so a later change to the field doesn't alter when this soldier leaves.
    const double duration = self->reinforcement->duration;

    for (;;) {
        // Checked before the timeout: a soldier killed in the tick its time runs out counts as
        // dead and gets no hp_before_timeout.
        if (is_dead(*self)) {
            self->reinforcement->fade = false;
            self->reinforcement->fade_out = false;
            if (self->ui) self->ui->can_click = false;
            self->tween.reset();
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (time_passed(store.tick_ts - started, duration)) {
            const double hp = self->health->hp.value_or(self->health->hp_max);
            // The health has to be saved before it is set to zero below, or the value would be
            // lost.
            if (hp > 0) self->reinforcement->hp_before_timeout = hp;
            self->health->hp = 0;
            if (self->ui) self->ui->can_click = false;
            remove_modifiers(store, self);
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            co_return;
        }
        // Comes after the death and timeout checks, so a stun holds up orders and attacks but
        // doesn't lengthen the soldier's life.
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        soldier_courage_upgrade(store, self);
        bool skip = false;
        while (rally_pending(*self)) {
            if (const double* order = self->nav_rally->extra.get("move_order").if_number()) {
                // Spreads the departure of soldiers given one order: a move_order of 2 waits
                // somewhere between 0 and 0.6 seconds.
                co_await power_wait(store, *order * store_random(store).real() * 0.3);
            }
            Task<std::optional<bool>> move = y_hero_new_rally(store, self);
            if ((co_await std::move(move)).value_or(false)) {
                skip = true;
                break;
            }
        }
        if (!skip) {
            bool melee_cooling = false;
            if (self->melee) {
                StepResult m;
                // Without a task to await, m still holds the result that the call wrote into it,
                // such as a cooldown.
                if (auto melee = start_soldier_melee_attacks(store, self, m)) m = co_await std::move(*melee);
                melee_cooling = m.status == A_IN_COOLDOWN;
                if (m.busy || m.status == A_DONE || (melee_cooling && !self->melee->continue_in_cooldown)) skip = true;
            }
            bool ranged_cooling = false;
            if (!skip && self->ranged) {
                Task<StepResult> r = musketeer_ranged_step(store, self, special_due);
                const StepResult rs = co_await std::move(r);
                ranged_cooling = rs.status == A_IN_COOLDOWN;
                if (rs.busy || rs.status == A_DONE) skip = true;
            }
            // While the ranged attack cools down the soldier doesn't walk back, but it may idle
            // and regenerate. If only the melee attack is cooling it does neither and holds its
            // place for this tick.
            if (!skip && !ranged_cooling) {
                if (melee_cooling && self->melee && self->melee->continue_in_cooldown) skip = true;
                if (!skip && soldier_go_back_step(store, self)) skip = true;
            }
            if (!skip) {
                soldier_idle(store, self);
                soldier_regen(store, self);
            }
        }
        co_await next_tick();
    }
}

// The special shot: a ray that hits once after its time and scorches the
// ground under a walking target.
Task<> ray_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    EntityPtr target = b.target_id ? find_entity(store, *b.target_id) : EntityPtr();
    Vec2 dest = b.to.value_or(pos_of(*self));
    const bool tracking = self->extra.get("track_target").truthy();
    const bool drawn = self->render && !self->render->sprites.empty();
    // Turns the sprite towards dest and stretches it to reach: a distance of 150 with no offset
    // and an image 100 wide gives a scale of 1.5. When the target is lost, dest keeps the last
    // aimed point.
    const auto aim = [&] {
        if (tracking && target && target->motion && !b.extra.get("ignore_hit_offset").truthy()) dest = hit_point(*target);
        if (drawn) {
            Sprite& s = *self->render->sprites[0];
            const Vec2 d = dest - pos_of(*self);
            s.r = std::atan2(d.y, d.x);
            const double width = self->extra.get("image_width").number_or(1);
            s.scale = Vec2{(std::hypot(d.x, d.y) + self->extra.get("dist_offset").number_or(0)) / width, 1};
        }
    };
    if (drawn) self->render->sprites[0]->ts = store.tick_ts;
    aim();
    // An unset field counts as yes, so the ray stays unseen until it hits unless the template says
    // otherwise.
    const bool hidden = self->extra.get("hide_during_trajectory").is_nil() || self->extra.get("hide_during_trajectory").truthy();
    if (drawn && hidden) self->render->sprites[0]->hidden = true;
    const double hit_time = b.extra.get("hit_time").number_or(0);
    if (hit_time > fts(1)) {
        const double t0 = store.tick_ts;
        while (!time_reached(store.tick_ts - t0, hit_time)) {
            co_await next_tick();
            // A target that becomes immune to ranged attacks during the wait is dropped, and the
            // ray then hits nothing.
            if (target && target->vis && (target->vis->bans & F_RANGED) != 0) target.reset();
            aim();
        }
    }
    // The pointer keeps the entity alive after it has left the store, so its presence there is
    // checked again before the hit.
    if (target && !find_entity(store, target->id)) target.reset();
    // With a blast radius the shot hits every enemy around its target and
    // puts its modifier (a stun) on each.
    std::vector<EntityPtr> hit;
    if (target && b.damage_radius > 0) {
        // The circle is centred on dest, the point last aimed at. Losing the target cancels the
        // blast too, even with other enemies near.
        hit = find_enemies_in_range(store, store.entities, dest, 0, b.damage_radius, 0, 0);
    } else if (target) {
        hit.push_back(target);
    }
    for (const EntityPtr& e : hit) {
        // A bullet without damage skips only this part and still puts its modifier on each enemy
        // hit.
        if (b.damage_type != DAMAGE_NONE) {
            if (EntityPtr d = create_bullet_damage(store, b, e->id, self->id)) queue_damage(store, d);
        }
        if (b.mod.is_nil()) continue;
        ModOrders orders;
        orders.source_id = self->id;
        (void)queue_mods(store, b.mod, e->id, orders);
    }
    if (target && !(target->vis && (target->vis->flags & F_FLYING) != 0)) {
        const Table* decals = self->extra.get("decals").if_table();
        Random& rnd = store_random(store);
        const auto marks = rnd.integer(3, 5);
        for (std::int64_t i = 0; decals && decals->length() > 0 && i < marks; ++i) {
            const double angle = rnd.real() * 2 * std::numbers::pi;
            // The square root spreads the marks evenly over the disc: a draw of 0.25 gives radius
            // 10, and half the radius holds a quarter of the area.
            const double radius = 20 * std::sqrt(rnd.real());
            const Value& pick = decals->at(static_cast<std::size_t>(rnd.integer(1, static_cast<std::int64_t>(decals->length()))));
            if (const std::string* name = pick.if_string()) {
                const Vec2 at = dest + Vec2{radius * std::cos(angle), radius * std::sin(angle) - 10};
                if (EntityPtr m = power_spawn(store, *name, at)) m->extra.set("duration", static_cast<double>(rnd.integer(3, 5)));
            }
        }
    }
    // The hit is already done; what remains is to show the ray and let its animation finish before
    // it is removed.
    if (drawn) {
        self->render->sprites[0]->hidden = false;
        Task<> w = y_animation_wait(store, self);
        co_await std::move(w);
    }
    queue_remove(store, self);
}

}  // namespace

// The launcher has its own insert and a shared update, while the soldier has a shared insert and
// its own update and stats.
void register_musketeers(EntityDb& db) {
    db.scripts().add({
        {"power_musketeers_control", {.insert = &musketeers_launcher_insert, .update = &power_control_update}},
        {"soldier_musketeers",
         {.insert = &soldier_reinforcement_insert, .update = &musketeer_update, .get_info = &musketeer_get_info}},
        {"musketeers_l6_bullet", {.update = &ray_update}},
    });
}

}  // namespace zq::game

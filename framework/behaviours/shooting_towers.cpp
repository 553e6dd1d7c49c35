/*
 * Runs towers as coroutines that wait out a cooldown, search for the foremost enemy, start the
 * shooting animation, wait for the shoot time and queue bullets for insertion. The archer and
 * engineer routines hand a struct of function pointers to a shared loop, while the mage has a loop
 * of its own. The loops keep their timing in the attack: `ts` is stamped when a shot begins, and
 * the cooldown and the shoot time are both measured from it. The info functions stand apart from
 * the loops and compute panel numbers from the tower, its first attack and the bullet template.
 */
#include "framework/behaviours/shooting_towers.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/script/aim.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq {

namespace {

const Name k_shoot("shoot");
const Name k_idle("idle");

// The archer's shooters are sprites 3, 4 and 5.
constexpr std::size_t k_first_shooter_sprite = 3;
// Also the upper bound of the clamp in archer_shooters_loop: a fourth start offset is ignored,
// because no sprite is set aside for it.
constexpr std::size_t k_max_shooters = 3;
// The engineer's sprites from 2 on animate together.
constexpr std::size_t k_engineer_first_sprite = 2;
// The mage's sprites when its template names none.
constexpr double k_default_sid_tower = 2;
constexpr double k_default_sid_shooter = 3;

// The tower's one attack; throws (ending the routine, logged) when the
// template gave none.
Ref<Attack> first_attack(const EntityPtr& self) {
    // The list can exist and still hold an empty first entry, so all three conditions are needed
    // before the reference is handed to a loop that keeps it for the tower's whole life.
    if (!self->attacks || self->attacks->list.empty() || !self->attacks->list.front()) {
        throw std::runtime_error("tower has no attack");
    }
    return self->attacks->list.front();
}

// The range comes from the tower's attack set and not from `a`; `a` only supplies the flags that
// filter enemies. The search centre is tpos, while bullets start from pos_of, so the two points
// must not be swapped. Without a prediction the search is given none, as the archer and the mage
// do.
std::optional<ForemostEnemy> foremost(Store& store, const EntityPtr& self, const Attack& a,
                                      std::optional<double> prediction = std::nullopt) {
    return find_foremost_enemy(store, store.entities, tpos(self), 0, self->attacks->range, prediction, a.vis_flags,
                               a.vis_bans);
}

// A store without an upgrade service answers like one whose upgrade is not owned: with a null
// table. Callers therefore use the result itself as the test for ownership.
TablePtr upgrade(const Store& store, std::string_view name) {
    return store.services.upgrades ? store.services.upgrades->get_upgrade(name) : TablePtr();
}

// A bullet of the attack's template at `at`; none (logged) when unknown.
EntityPtr new_bullet(Store& store, const Attack& a, Vec2 at) {
    // An attack without a bullet name, or a store without a template database, yields no bullet
    // and no log line; only a name that fails to produce a bullet entity is logged.
    if (!a.bullet || !store.services.db) return {};
    EntityPtr b = store.services.db->create_entity(a.bullet->view());
    if (!b || !b->bullet) {
        behaviour_log(store).error("tower bullet template %s not found", *a.bullet);
        return {};
    }
    // The entity's own position and the bullet's `from` are set to the same point. The position is
    // optional, so `from` is the one that callers can rely on.
    if (b->pos) {
        b->pos->x = at.x;
        b->pos->y = at.y;
    }
    b->bullet->from = at;
    return b;
}

// A damage bound times a factor: a number, or each entry of a per-level list.
Value scaled_bound(const Value& bound, double factor) {
    if (const double* n = bound.if_number()) return *n * factor;
    if (const Table* list = bound.if_table()) {
        // The list is copied before scaling, so the table passed in keeps its numbers. A list {4,
        // 6} with factor 2 gives a new list {8, 12}; entries that are not numbers stay as they
        // were.
        TablePtr out = list->deep_copy();
        for (std::size_t i = 1; i <= out->length(); ++i) {
            if (const double* n = out->at(i).if_number()) out->set(Key(i), *n * factor);
        }
        return out;
    }
    return bound;
}

// Gives a table value its own deep copy, so that two damage bounds never end up as one shared list
// where a change to one would show in the other.
Value copied(const Value& v) {
    if (const Table* t = v.if_table()) return t->deep_copy();
    return v;
}

// The bound a panel shows of a bullet: a number, or a per-level list's first entry.
double shown_bound(const Value& bound) {
    if (const Table* list = bound.if_table()) return list->at(1).number_or(0);
    return bound.number_or(0);
}

std::size_t sprite_index(const Render& render, std::string_view key, double fallback) {
    // The number is cut to an integer, and a missing or non-numeric entry gives the fallback.
    // Sprite numbers count from 1.
    return static_cast<std::size_t>(render.extra.get(key).number_or(fallback));
}

// The archer's arrow at the enemy found at release, with its upgrades; it
// leaves from the tower's position plus the shooter's start offset.
void shoot_arrow(Store& store, const EntityPtr& self, const Attack& a, const EntityPtr& target,
                 std::size_t /*shooter*/, Vec2 offset) {
    // Works on a bullet that is not yet inserted, so every field is in place before the insert
    // hook sees it. The order of the upgrades matters: precision scales the bounds that the
    // obsidian heads have already changed, and the twin arrow is cloned from the finished result.
    EntityPtr b = new_bullet(store, a, pos_of(*self) + offset);
    if (!b) return;
    Bullet& bullet = *b->bullet;
    bullet.damage_factor = self->tower->damage_factor;
    bullet.to = hit_point(*target);
    bullet.target_id = target->id;
    bullet.source_id = self->id;
    // Only templates that give both values get a computed time; others keep the flight time they
    // came with. With a minimum of 0.5, a factor of 1 and a target 50 away at range 100, the share
    // is 0.5 and the arrow flies 1.0 s.
    if (bullet.flight_time_min && bullet.flight_time_factor) {
        const double range = self->attacks->range;
        // A tower without range would divide by zero: its arrows take the least time.
        const double share = range > 0 ? distance(*bullet.from, *bullet.to) / range : 0;
        bullet.flight_time = *bullet.flight_time_min + share * *bullet.flight_time_factor;
    }
    // Applies to an armor of exactly 0. The lower bound is raised to the upper one, so damage of 4
    // to 8 becomes 8 to 8.
    if (upgrade(store, "archer_el_obsidian_heads") && target->health && target->health->armor == 0) {
        bullet.damage_min = copied(bullet.damage_max);
    }
    if (TablePtr precision = upgrade(store, "archer_precision")) {
        // A number is drawn only when the upgrade is owned, and a record without a chance counts
        // as 0. With both upgrades and a factor of 2, bounds of 4 to 8 become first 8 to 8 and
        // then 16 to 16.
        if (store_random(store).real() < precision->get("chance").number_or(0)) {
            const double factor = precision->get("damage_factor").number_or(1);
            bullet.damage_min = scaled_bound(bullet.damage_min, factor);
            bullet.damage_max = scaled_bound(bullet.damage_max, factor);
            bullet.pop = {Name("pop_crit")};
            bullet.pop_conds = DR_DAMAGE;
        }
    }
    queue_insert(store, b);
    if (TablePtr twin = upgrade(store, "archer_twin_shot")) {
        if (store_random(store).real() < twin->get("chance").number_or(0)) {
            // Both arrows are still pending: their insert hooks see the
            // changed flight times, so they land two frames apart.
            EntityPtr second = store.services.db->clone_entity(b);
            // The clone took its flight time before the first arrow's was lengthened. From a
            // computed time t the second arrow gets t minus one frame and the first t plus one
            // frame. Cloning after the lengthening would make both land closer together.
            if (second->bullet->flight_time) *second->bullet->flight_time -= fts(1);
            queue_insert(store, second);
            // `bullet` still refers to the arrow already queued, so this changes the pending
            // entity itself and not a copy.
            if (bullet.flight_time) *bullet.flight_time += fts(1);
        }
    }
}

}  // namespace

// The site only names its successor: writing `upgrade_to` is the last thing the routine does, and
// the replacement happens elsewhere.
Task<> tower_build_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const double start = now(store);
    // Restarts the clock of sprite 4 at the same moment the wait begins, so its animation and the
    // build time run together.
    sprite_at(self, 4).ts = start;
    // A missing duration counts as 0. The wait ends when the elapsed time is strictly greater than
    // the duration, so even then at least one tick goes by.
    const double duration = self->extra.get("build_duration").number_or(0);
    while (!time_passed(now(store) - start, duration)) co_await next_tick();
    const Value& name = self->extra.get("build_name");
    self->tower->upgrade_to = Name(name.is_string() ? name.as_string() : std::string());
}

// Only the first attack is shown. Entries without a source are left out of the record instead of
// being set to 0, so a reader has to check for them.
TablePtr tower_common_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = Table::make_record({{"type", STATS_TYPE_TOWER}});
    const Attack* a = self->attacks && !self->attacks->list.empty() ? self->attacks->list.front().get() : nullptr;
    std::optional<double> min, max;
    // Damage written on the attack wins over the bullet's, and in that case no damage type is set.
    // An attack with only a lower bound shows it as both ends.
    if (a && a->damage_min) {
        min = *a->damage_min;
        max = a->damage_max.value_or(*a->damage_min);
    } else if (a && a->bullet && store.services.db) {
        // The template is only looked up, so no bullet entity is created just to fill a panel.
        if (EntityPtr t = store.services.db->find_template(a->bullet->view()); t && t->bullet) {
            min = shown_bound(t->bullet->damage_min);
            max = shown_bound(t->bullet->damage_max);
            info->set("damage_type", static_cast<double>(t->bullet->damage_type));
        }
    }
    if (min) {
        const double factor = self->tower ? self->tower->damage_factor : 1;
        // Each bound is scaled and then rounded up on its own: 5 to 9 with a factor of 1.5 is 7.5
        // to 13.5 and shows as 8 to 14.
        info->set("damage_min", std::ceil(*min * factor));
        info->set("damage_max", std::ceil(*max * factor));
    }
    if (self->attacks) info->set("range", self->attacks->range);
    if (a && a->cooldown) info->set("cooldown", *a->cooldown);
    return info;
}

TablePtr tower_mage_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    info->set("type", STATS_TYPE_TOWER_MAGE);
    const Attack* a = self->attacks && !self->attacks->list.empty() ? self->attacks->list.front().get() : nullptr;
    if (a && a->loops && info->has("damage_min")) {
        // Multiplies the numbers that are already rounded: 5 with a factor of 1.5 shows as 8, and
        // two loops give 16, not the 15 that rounding last would give.
        info->set("damage_min", info->get("damage_min").as_number() * *a->loops);
        info->set("damage_max", info->get("damage_max").as_number() * *a->loops);
    }
    return info;
}

bool tower_accept_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)self;
    (void)store;
    (void)script;
    return true;
}

// The loop never returns by itself. The number of shooters is read once, when the routine starts,
// so offsets added later do not bring in another shooter.
Task<> archer_shooters_loop(EntityPtr self, Store& store, Ref<Attack> a, ArcherShooters how) {
    // A template without offsets still has its one shooter, at the tower.
    const std::size_t shooters = std::clamp<std::size_t>(a->bullet_start_offset.size(), 1, k_max_shooters);
    // Stamping the attack at the start makes a new tower wait one full cooldown before its first
    // shot.
    a->ts = now(store);
    Vec2 last_target{0, 0};
    for (;;) {
        // A silenced tower's power cooldowns stand still.
        if (how.hold_silenced_powers) tower_update_silenced_powers(store, self);
        const Tower& tower = *self->tower;
        // A blocked tower stays in this branch, so it neither searches nor turns to its idle
        // point. The stamp is left alone meanwhile, so the cooldown goes on running while the
        // tower is blocked.
        if (tower.blocked || !how.ready(now(store) - a->ts, a->cooldown.value_or(0))) {
            co_await next_tick();
            continue;
        }
        if (std::optional<ForemostEnemy> found = foremost(store, self, *a)) {
            // The cooldown is spent when the shot begins, even if no enemy is left at release.
            // Without a target the stamp stays old, and the search is repeated on the next tick.
            a->ts = now(store);
            const double count = a->count.value_or(0) + 1;
            a->count = count;
            // The count is raised before the modulo, so the first shot comes from the second
            // shooter when there are several. With three shooters, counts 1, 2, 3, 4 give shooters
            // 2, 3, 1, 2 and sprites 4, 5, 3, 4. With one shooter the remainder is 0 and the
            // result is 1.
            const std::size_t shooter = static_cast<std::size_t>(std::fmod(count, static_cast<double>(shooters))) + 1;
            const std::size_t sid = k_first_shooter_sprite + shooter - 1;
            const Vec2 offset = offset_at(a->bullet_start_offset, shooter);
            last_target = pos_of(*found->enemy);
            const AngleAnimation aim = facing(self, k_shoot, last_target, sid, offset);
            animation_start(self, aim.name, aim.flip, now(store), false, sid);

            // Measured from the same stamp as the cooldown, so the shoot time does not add to the
            // interval between shots.
            const double shoot_time = a->shoot_time.value_or(0);
            while (!time_reached(now(store) - a->ts, shoot_time)) co_await next_tick();

            // Searches afresh, because the enemy aimed at may have died or left the range during
            // the wait. The arrow may thus go to another enemy, or not be sent at all.
            if (std::optional<ForemostEnemy> at_release = foremost(store, self, *a)) {
                const EntityPtr target = at_release->enemy;
                last_target = pos_of(*target);
                // Only the mirroring is corrected. Starting the animation again here would throw
                // away the part that has already played.
                sprite_at(self, sid).flip_x = facing(self, k_shoot, last_target, sid, offset).flip;
                how.release(store, self, *a, target, sid, offset);
            }
            // Built before the await: g++ 12 destroys temporaries of a co_await expression twice.
            Task<> shot = y_animation_wait(store, self, sid);
            co_await std::move(shot);
            // Uses the remembered position and not the enemy, which may no longer exist once the
            // animation has finished.
            const AngleAnimation idle = facing(self, k_idle, last_target, sid, offset);
            animation_start(self, idle.name, idle.flip, now(store), true, sid);
        }
        // Reached on ticks without a target as well as after a shot, and measured from the start
        // of the last shot, or from the start of the routine if there was none.
        if (time_passed(now(store) - a->ts, self->tower->long_idle_cooldown)) {
            for (std::size_t i = 1; i <= shooters; ++i) {
                const std::size_t sid = k_first_shooter_sprite + i - 1;
                const AngleAnimation idle =
                    facing(self, k_idle, self->tower->long_idle_pos, sid, offset_at(a->bullet_start_offset, i));
                animation_start(self, idle.name, idle.flip, now(store), true, sid);
            }
        }
        co_await next_tick();
    }
}

Task<> tower_archer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Task<> loop = archer_shooters_loop(self, store, first_attack(self), ArcherShooters{.release = &shoot_arrow});
    co_await std::move(loop);
}

// Differs from the archer in that all bolts of a cast use the one enemy list found when the cast
// began; there is no second search at release.
Task<> tower_mage_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> a = first_attack(self);
    a->ts = now(store);
    // The count is cut to a whole number and is at least 1, so 2.5 loops give 2 bolts and 0 loops
    // still give one.
    const std::size_t bolts = static_cast<std::size_t>(std::max(1.0, a->loops.value_or(1)));
    const std::size_t sid_tower = sprite_index(*self->render, "sid_tower", k_default_sid_tower);
    const std::size_t sid_shooter = sprite_index(*self->render, "sid_shooter", k_default_sid_shooter);
    const Name group = a->animation.value_or(k_shoot);
    for (;;) {
        tower_update_silenced_powers(store, self);
        // The mage shoots only once its cooldown is strictly exceeded.
        if (self->tower->blocked || !time_passed(now(store) - a->ts, a->cooldown.value_or(0))) {
            co_await next_tick();
            continue;
        }
        const Vec2 first_offset = offset_at(a->bullet_start_offset, 1);
        if (std::optional<ForemostEnemy> found = foremost(store, self, *a)) {
            a->ts = now(store);
            const Vec2 at = pos_of(*found->enemy);
            // The heading is taken from the tower's own x at the height of the first start offset,
            // because the offset that really applies is known only after the direction has been
            // chosen.
            const Vec2 eye{self->pos->x, self->pos->y + first_offset.y};
            const double heading = normalize_angle(angle(at - eye));
            // `aim.index` tells which direction was picked and later selects the start offset.
            // Without a matching animation the plain group name and offset 1 are used.
            const AngleAnimation aim =
                animation_name_for_angle(self, group, heading, sid_shooter).value_or(AngleAnimation{group, false, 1});
            animation_start(self, aim.name, aim.flip, now(store), false, sid_shooter);
            animation_start(self, k_shoot, std::nullopt, now(store), false, sid_tower);
            const Vec2 remembered = at;

            const double shoot_time = a->shoot_time.value_or(0);
            while (!time_reached(now(store) - a->ts, shoot_time)) co_await next_tick();

            const Vec2 start = pos_of(*self) + offset_at(a->bullet_start_offset, aim.index);
            // The pointers in the list keep the enemies alive across the wait. Their hit points
            // are read only now, so bolts leave for where the enemies currently stand.
            const std::vector<EntityPtr>& list = found->sorted;
            for (std::size_t i = 1; i <= bolts; ++i) {
                // Goes round the list when there are more bolts than enemies: three bolts at two
                // enemies use entries 0, 1 and 0. The modulo relies on a successful search
                // returning a list that is not empty.
                const EntityPtr& enemy = list[(i - 1) % list.size()];
                EntityPtr b = new_bullet(store, *a, start);
                // Every bolt comes from the same template, so after one failure the rest are not
                // tried and the error is logged once per cast.
                if (!b) break;
                Bullet& bullet = *b->bullet;
                bullet.shot_index = static_cast<double>(i);
                bullet.damage_factor = self->tower->damage_factor;
                bullet.source_id = self->id;
                bullet.to = hit_point(*enemy);
                bullet.target_id = enemy->id;
                queue_insert(store, b);
            }
            // The cast lasts as long as the tower sprite's animation; the shooter's sprite is not
            // waited for.
            Task<> cast = y_animation_wait(store, self, sid_tower);
            co_await std::move(cast);
            animation_start(self, k_idle, std::nullopt, now(store), true, sid_tower);
            const AngleAnimation idle = facing(self, k_idle, remembered, sid_shooter, first_offset);
            animation_start(self, idle.name, std::nullopt, now(store), true, sid_shooter);
        }
        if (time_passed(now(store) - a->ts, self->tower->long_idle_cooldown)) {
            const AngleAnimation idle = facing(self, k_idle, self->tower->long_idle_pos, sid_shooter, first_offset);
            animation_start(self, idle.name, idle.flip, now(store), true, sid_shooter);
        }
        co_await next_tick();
    }
}

Task<> engineer_shells_loop(EntityPtr self, Store& store, Ref<Attack> a, EngineerShells how) {
    a->ts = now(store);
    // Sprite numbers start at 1, so the sprite count is itself the last valid number. The smaller
    // of the two keeps start_all inside a template with fewer sprites.
    const std::size_t last_sprite = std::min(how.last_sprite, self->render->sprites.size());
    auto start_all = [&](Name name, bool loop) {
        for (std::size_t i = k_engineer_first_sprite; i <= last_sprite; ++i) {
            animation_start(self, name, std::nullopt, now(store), loop, i);
        }
    };
    for (;;) {
        if (how.hold_silenced_powers) tower_update_silenced_powers(store, self);
        if (self->tower->blocked || !how.ready(now(store) - a->ts, a->cooldown.value_or(0))) {
            co_await next_tick();
            continue;
        }
        // The prediction makes the search also report a future position in `pos`, which is what
        // the shell is sent to instead of the enemy's present place.
        if (std::optional<ForemostEnemy> found = foremost(store, self, *a, a->node_prediction)) {
            a->ts = now(store);
            start_all(k_shoot, false);
            const double shoot_time = a->shoot_time.value_or(0);
            while (!time_reached(now(store) - a->ts, shoot_time)) co_await next_tick();
            const Vec2 first_pos = found->pos;
            // Predicts again at release, since the enemy has moved during the shoot time. The
            // first prediction is kept for the case that nobody is in range any more, so the shell
            // is fired either way.
            const std::optional<ForemostEnemy> again = foremost(store, self, *a, a->node_prediction);
            if (EntityPtr b = how.bullet(store, *a, pos_of(*self) + offset_at(a->bullet_start_offset, 1))) {
                b->bullet->damage_factor = self->tower->damage_factor;
                // Only a destination is set and no target id: the shell flies to a point on the
                // ground and does not follow an enemy.
                b->bullet->to = again ? again->pos : first_pos;
                b->bullet->source_id = self->id;
                queue_insert(store, b);
            }
            // All the sprites were started in the same tick, so waiting for the first one stands
            // for the whole group.
            Task<> lob = y_animation_wait(store, self, k_engineer_first_sprite);
            co_await std::move(lob);
        }
        start_all(k_idle, true);
        co_await next_tick();
    }
}

Task<> tower_engineer_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Task<> loop = engineer_shells_loop(self, store, first_attack(self), EngineerShells{.bullet = &new_bullet});
    co_await std::move(loop);
}

// Templates refer to these entries by name, as in "tower_mage.get_info". The archer and the
// engineer have no info function under their own names; the general one is registered as
// tower_common.
void register_shooting_tower_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_build"].update = &tower_build_update;
    s["tower_common"].get_info = &tower_common_get_info;
    s["tower_archer"].insert = &tower_accept_insert;
    s["tower_archer"].update = &tower_archer_update;
    s["tower_mage"].get_info = &tower_mage_get_info;
    s["tower_mage"].insert = &tower_accept_insert;
    s["tower_mage"].update = &tower_mage_update;
    s["tower_engineer"].insert = &tower_accept_insert;
    s["tower_engineer"].update = &tower_engineer_update;
}

}  // namespace zq

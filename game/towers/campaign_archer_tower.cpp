/*
 * Runs the archer tower as two cooperating kinds of routine. The tower's routine watches clocks,
 * purchases and targets, plays the three skills and the ultimate itself, and passes basic and
 * rapid-fire shots to one controller per shooter sprite. An order is a write into the controller's
 * fields, which wakes it; the controller then animates its sprite and releases the arrow. The ids
 * of controllers, eagle and backdrop are kept in the tower's fields so that its removal can find
 * them. The weakening modifier multiplies its target's damage factor on insertion and divides it
 * out again on removal.
 */
#include "game/towers/campaign_archer_tower.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/aim.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/routine_sleep.hpp"
#include "framework/world/paths.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/towers/entity_hint.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

using modkit::follow;
using modkit::gone_or_dead;
using modkit::mod_applied;
using modkit::mod_number;
using modkit::target_of;
using modkit::vec_of;
using modkit::vis_filter_fails;

namespace {

// Attack places of a level-4 archer tower: the basic attack, the three
// skills in purchase order, the ultimate.
constexpr std::size_t k_basic = 1;
// These places count from 1 and are handed to tower_attack_at, so they must match the order of the
// tower's attack list. A list of at least k_volley attacks is also the test for whether the tower
// has skills.
constexpr std::size_t k_volley = 2;
constexpr std::size_t k_eagle = 3;
constexpr std::size_t k_mark = 4;
constexpr std::size_t k_ultimate = 5;

// The eagle flies at most this often, whatever the skill's cooldown.
constexpr double k_eagle_every = 20;
// Spacing between the arrows of one volley: each later arrow flies 15 higher and gets 6 more
// frames in the air than the one before, so they come down one after another.
constexpr double k_volley_height_step = 15;
constexpr double k_volley_frames_step = 6;

constexpr std::string_view k_who = "archer tower";

const Name k_shoot("shoot");
const Name k_idle("idle");
// The rapid fire plays on the second shooter's sprite; its backdrop starts, idles and leaves.
constexpr std::size_t k_rapid_sprite = 4;
const Name k_bg_start("start");

// Sprite numbers of the shooters, in shooter order. Without a list the result is empty, which
// callers must allow for; an entry that is no number reads as sprite 1.
std::vector<double> shooter_sids(const EntityPtr& tower) {
    std::vector<double> out;
    if (const Table* list = tower->render->extra.get("shooter_sids").if_table()) {
        for (const Value& v : list->array()) out.push_back(v.number_or(1));
    }
    return out;
}

// Sprite numbers start at 1. A number outside the list gives a zero offset, so a shot then starts
// from the tower's own position.
Vec2 sprite_offset(const EntityPtr& e, std::size_t sid) {
    return sid >= 1 && sid <= e->render->sprites.size() ? sprite_at(e, sid).offset : Vec2{};
}

std::optional<Vec2> point_of(const Value& v) { return vec_of(v); }

// An arrow of `a`'s bullet from the tower's shooter sprite toward `aim`.
EntityPtr new_arrow(Store& store, const EntityPtr& tower, std::string_view bullet, std::size_t sid, Vec2 start_offset,
                    Vec2 aim, const EntityPtr& target) {
    // The muzzle point is the tower's position plus the shooter sprite's offset plus the shot's
    // start offset. A tower at (300, 250), a sprite at (10, 40) and a start of (5, 8) give (315,
    // 298).
    const Vec2 from = pos_of(*tower) + sprite_offset(tower, sid) + start_offset;
    EntityPtr b = tower_entity_of(store, k_who, bullet, from);
    if (!b || !b->bullet) return {};
    Bullet& bl = *b->bullet;
    bl.from = from;
    // With a target the arrow is aimed at its hit offset and carries its id; without one it flies
    // at the bare point with no target id. The arrow is returned unqueued, because callers still
    // set damage, height and flight time before inserting it.
    bl.to = aim + (target ? hit_offset_of(*target) : Vec2{});
    bl.target_id = target ? std::optional<EntityId>(target->id) : std::nullopt;
    bl.source_id = tower->id;
    bl.damage_factor = tower->tower ? tower->tower->damage_factor : 1;
    return b;
}

// The start offset for a shot: the first when upward, else the second; x
// negated toward the left.
Vec2 start_offset_for(const Attack& a, bool up, bool right) {
    // The condition groups as (up or fewer than two offsets), so a lone offset serves both
    // directions and an empty list gives zero.
    Vec2 o = a.bullet_start_offset.empty() ? Vec2{} : a.bullet_start_offset[up || a.bullet_start_offset.size() < 2 ? 0 : 1];
    if (!right) o.x = -o.x;
    return o;
}

// Passes one shot to the controller whose turn it is by writing the order into its fields. The
// shot itself happens later in controller_archers_shooter_update, which finds the fields changed
// and reads them.
void order_shot(Store& store, const EntityPtr& tower, std::size_t& turn, const EntityPtr& enemy, Vec2 pred,
                bool ultimate) {
    const Table* conts = tower->extra.get("shooters_conts").if_table();
    if (!conts || conts->length() == 0) return;
    const EntityPtr c = find_entity(store, static_cast<EntityId>(conts->at(turn).number_or(0)));
    // `turn` counts from 1 and wraps: with two controllers it goes 1, 2, 1. It moves on before the
    // controller is tested, so a controller that has gone costs one shot and does not hold up the
    // others.
    turn = turn % conts->length() + 1;
    if (!c) return;
    static const Key shoot{"shoot"};
    static const Key trigger_enemy{"trigger_enemy"};
    static const Key pred_pos{"pred_pos"};
    static const Key ultimate_key{"ultimate"};
    Table& fields = c->extra.ensure();
    fields.set(shoot, true);
    fields.set(trigger_enemy, static_cast<double>(enemy->id));
    set_point(fields, pred_pos, pred);
    fields.set(ultimate_key, ultimate);
}

// Restarts the idle clock of the controller of shooter `shooter` (from 1),
// so its long-idle pose waits while the tower drives the shooter itself.
void touch_shooter(Store& store, const EntityPtr& tower, std::size_t shooter) {
    const Table* conts = tower->extra.get("shooters_conts").if_table();
    if (!conts || shooter < 1 || shooter > conts->length()) return;
    if (EntityPtr c = find_entity(store, static_cast<EntityId>(conts->at(shooter).number_or(0)))) {
        static const Key idle_ts{"idle_ts"};
        // The write also breaks the stamp the controller sleeps on, so it wakes, rereads `idle_ts`
        // and waits a full interval again.
        c->extra.ensure().set(idle_ts, now(store));
    }
}

bool is_tower_buffable(const EntityPtr& t, const Attack& a, std::string_view mod, Store& store, double factor) {
    if (!t->tower || !t->tower->can_be_mod || !t->vis || tower_leaving(*t)) return false;
    if ((a.vis_flags & t->vis->bans) || (a.vis_bans & t->vis->flags)) return false;
    if (buff_excludes(a, *t)) return false;
    // Starting from 1 means a factor of 1 or less is not worth giving. Otherwise the new factor
    // must beat the strongest buff of the same template: over an existing 1.1 a factor of 1.2 goes
    // on, over an existing 1.2 it does not. Buffs already on their way out are not counted.
    double strongest = 1;
    for (const EntityPtr& m : modifiers_on(store, t->id)) {
        if (m->template_name.view() == mod && !m->pending_removal) {
            strongest = std::max(strongest, mod_number(*m, "range_factor").value_or(1));
        }
    }
    return strongest < factor;
}

// The eagle's buff on every tower around that has none as strong.
bool eagle_buff(Store& store, const EntityPtr& self, Attack& a, EntityId& last_eagle, double& eagle_ts) {
    const double level = power_level(*self, "skill_b");
    const Table* power = tower_power(*self, "skill_b");
    const double factor = power ? power_value(*power, "range_factor", level, 1) : 1;
    const std::string mod = a.mod ? std::string(a.mod->view()) : std::string();
    // The bird has its own clock, apart from the buff's cooldown. It is sent before towers are
    // searched for, so it can fly even when no tower needs the buff. The caller's `last_eagle` and
    // `eagle_ts` change just when a bird was really created.
    if (time_passed(now(store) - eagle_ts, k_eagle_every)) {
        const std::string eagle(a.extra.get("eagle").string_or(""));
        if (EntityPtr e = tower_entity_of(store, k_who, eagle, pos_of(*self))) {
            e->pos = self->pos;
            if (e->render) {
                for (const Ref<Sprite>& s : e->render->sprites) s->ts = now(store);
            }
            queue_insert(store, e);
            last_eagle = e->id;
            eagle_ts = now(store);
        }
    }
    const std::vector<EntityPtr> towers = find_towers_in_range(
        store, store.entities, tpos(self), a,
        [&](const EntityPtr& t, Vec2, const Attack& at) { return is_tower_buffable(t, at, mod, store, factor); });
    if (towers.empty()) {
        // With no tower to buff, the whole cooldown is passed as the retry delay, where the other
        // skills pass the short retry frames. The false result lets the caller go on to its other
        // attacks in the same tick.
        retry_attack(store, a, a.cooldown.value_or(0));
        return false;
    }
    queue_sound(store, a.sound);
    for (const EntityPtr& t : towers) {
        EntityPtr m = tower_entity_of(store, k_who, mod, pos_of(*t));
        if (!m || !m->modifier) continue;
        m->modifier->source_id = self->id;
        m->modifier->target_id = t->id;
        m->modifier->level = level;
        // The factor for the current level is written on the modifier itself, where
        // is_tower_buffable reads it back when this or another tower compares strengths.
        m->modifier->extra.set("range_factor", factor);
        if (m->tween) m->tween->ts = now(store);
        queue_insert(store, m);
    }
    a.ts = now(store);
    return true;
}

// Answers purchases with the archer's own effects.
[[gnu::always_inline]] inline void archer_purchases(Store& store, const EntityPtr& self, PowerWatch& watch) {
    answer_purchases(self, watch, [&](std::string_view key, double level, Table& power) {
        // Any key other than the first two falls to the mark's place, so a further skill would
        // need its own case here.
        const std::size_t place = key == "skill_a" ? k_volley : key == "skill_b" ? k_eagle : k_mark;
        Ref<Attack> a = tower_attack_at(self, place);
        if (!a) return;
        enable_skill_attack(store, *a, level, power);
        if (key == "skill_b") {
            // The range is worked out from `base_range` each time, not from the current value, so
            // levels do not compound. With a base of 200, a factor of 1.2 gives 240 and a later
            // 1.4 gives 280, not 336.
            a->max_range = a->extra.get("base_range").number_or(self->attacks->range) *
                           power_value(power, "range_factor", level, 1);
        }
    });
}

// Waits `seconds` from `start`, answering purchases on every tick.
Task<> wait_answering(Store& store, EntityPtr self, double start, double seconds) {
    PowerWatch watch;
    while (!time_reached(now(store) - start, seconds)) {
        archer_purchases(store, self, watch);
        co_await next_tick();
    }
}

// Looks for a trigger enemy, plays the shooter's animation, then searches again and releases all
// arrows at once with staggered flight times. False means nothing was started; just a short retry
// was set and the caller may try its next attack.
Task<bool> volley(Store& store, EntityPtr self, Ref<Attack> a, std::size_t& turn) {
    const std::optional<ForemostEnemy> trigger = tower_foremost_in_range(store, self, *a, a->shoot_time.value_or(0));
    if (!trigger) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return false;
    }
    const double start = now(store);
    queue_sound(store, a->sound);
    const std::vector<double> sids = shooter_sids(self);
    // Volleys alternate between the first two shooters. With three sprites the turn goes 1, 2,
    // then 3, which is reset to 1 here; with two it wraps by itself. With no sprites listed it
    // stays 1 and sprite 1 is used.
    if (turn > 2 || turn > sids.size()) turn = 1;
    const std::size_t shooter = turn;
    const std::size_t sid = sids.empty() ? 1 : static_cast<std::size_t>(sids[turn - 1]);
    turn = turn % std::max<std::size_t>(sids.size(), 1) + 1;
    touch_shooter(store, self, shooter);
    const AngleAnimation aim = facing(self, a->animation.value_or(k_shoot), pos_of(*trigger->enemy), sid,
                                      sprite_offset(self, sid));
    animation_start(self, aim.name, aim.flip, start, false, sid);
    Task<> wait = wait_answering(store, self, start, a->shoot_time.value_or(0));
    co_await std::move(wait);

    // Enemies have moved during the shoot delay, so the targets are picked anew. If none is in
    // range any more, the result from before the wait is used, so a volley that has begun still
    // fires.
    std::optional<ForemostEnemy> found = tower_foremost_in_range(store, self, *a, std::nullopt);
    const ForemostEnemy& list = found ? *found : *trigger;
    std::vector<EntityPtr> targets{list.enemy};
    const double tx = self->pos->x;
    const bool left = list.enemy->pos->x < tx;
    const auto count = static_cast<std::size_t>(a->extra.get("targets").number_or(1));
    for (std::size_t i = 2; i <= count; ++i) {
        // Further targets walk the sorted list and wrap round it: with five arrows and three
        // enemies the candidates are entries 0, 1, 2, 0, 1. The modulo needs a list with at least
        // one enemy.
        const EntityPtr& cand = list.sorted[(i - 1) % list.sorted.size()];
        const bool same_side = left ? cand->pos->x <= tx : cand->pos->x >= tx;
        // A candidate on the other side of the tower is replaced by the previous target, since the
        // shooter faces one way for the whole volley. An enemy exactly at the tower's x counts for
        // either side.
        targets.push_back(same_side ? cand : targets.back());
    }
    // Farthest first. The first arrow gets the least added height and time, so the volley lands
    // from the outside in towards the tower. The stable sort leaves equal distances, such as one
    // enemy taken twice, in their picked order.
    std::stable_sort(targets.begin(), targets.end(), [&](const EntityPtr& x, const EntityPtr& y) {
        return distance(pos_of(*x), pos_of(*self)) > distance(pos_of(*y), pos_of(*self));
    });
    if (targets.front()->pos->x < tx) sprite_at(self, sid).flip_x = true;
    const Table* power = tower_power(*self, "skill_a");
    const double level = power_level(*self, "skill_a");
    const Vec2 centre = tpos(self);
    for (std::size_t k = 1; k <= targets.size(); ++k) {
        const EntityPtr& t = targets[k - 1];
        const Vec2 offset = start_offset_for(*a, t->pos->y > centre.y, t->pos->x > centre.x);
        EntityPtr b = new_arrow(store, self, a->bullet ? a->bullet->view() : "", sid, offset, pos_of(*t), t);
        if (!b) continue;
        Bullet& bl = *b->bullet;
        // Damage comes from the skill's level, read after the shoot delay, so an upgrade bought
        // meanwhile already counts. Without a power table the bullet keeps the damage it was
        // created with.
        if (power) {
            bl.damage_min = power_value(*power, "damage_min", level);
            bl.damage_max = power_value(*power, "damage_max", level);
        }
        const Value& h = bl.extra.get("fixed_height");
        if (h.is_number()) {
            // `k` starts at 1, so the first arrow keeps the plain height and the third flies 30
            // higher. The flight time has to follow from the raised height, not the old one.
            bl.extra.set("fixed_height", h.as_number() + k_volley_height_step * static_cast<double>(k - 1));
            bl.flight_time = fixed_height_flight_time(bl.extra.get("fixed_height").as_number(), bl.g);
        }
        // Added to whatever time the arrow has so far: 6 frames for the first, 18 for the third.
        // This must come before the prediction below, which asks where the enemy will be after the
        // final flight time.
        bl.flight_time = bl.flight_time.value_or(0) + static_cast<double>(k) * fts(k_volley_frames_step);
        // Each arrow comes down where its walking target will be by then.
        const PathDb* paths = store.services.path_db;
        // A target without a path or motion keeps the end point new_arrow set from its current
        // position.
        if (paths && t->nav_path && t->motion) {
            if (auto p = paths->predict_enemy_pos(*t, *bl.flight_time)) bl.to = *p + hit_offset_of(*t);
        }
        queue_insert(store, b);
    }
    Task<> anim = y_animation_wait(store, self, sid);
    co_await std::move(anim);
    // Both cooldowns count from the start of the volley, not from its end, so the time spent on
    // the animation is part of them. The basic attack is set back too, which keeps it from being
    // overdue right after the volley.
    a->ts = start;
    if (Ref<Attack> basic = tower_attack_at(self, k_basic)) basic->ts = start;
    // Touched once more because the animation may have outlasted the idle interval; the long-idle
    // pose now waits a full interval from here.
    touch_shooter(store, self, shooter);
    co_return true;
}

// Marks the foremost enemy that has at least `min_hp`, sending a bird to it first and applying the
// modifier when the cast time is over. False means no such enemy was in range and a short retry
// was set.
Task<bool> weak_mark(Store& store, EntityPtr self, Ref<Attack> a) {
    const double min_hp = a->extra.get("min_hp").number_or(0);
    const std::optional<ForemostEnemy> found =
        tower_foremost_in_range(store, self, *a, a->shoot_time.value_or(0), [min_hp](const EntityPtr& e, Vec2) {
            // An unset hp counts as full health, so an untouched enemy is judged by its maximum.
            return e->health && e->health->hp.value_or(e->health->hp_max) >= min_hp;
        });
    if (!found) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return false;
    }
    const double start = now(store);
    const EntityPtr enemy = found->enemy;
    if (EntityPtr bird = tower_entity_of(store, k_who, a->extra.get("eagle").string_or(""), pos_of(*enemy))) {
        bird->pos = enemy->pos;
        if (bird->render) {
            for (const Ref<Sprite>& s : bird->render->sprites) s->ts = start;
        }
        queue_insert(store, bird);
    }
    queue_sound(store, a->sound);
    Task<> wait = wait_answering(store, self, start, a->cast_time.value_or(0));
    co_await std::move(wait);
    if (a->mod) {
        // The enemy chosen before the cast is kept and no new search is made, since the bird is
        // already over it.
        if (EntityPtr m = tower_entity_of(store, k_who, a->mod->view(), pos_of(*enemy))) {
            m->modifier->source_id = self->id;
            m->modifier->target_id = enemy->id;
            // Read after the wait, so a level bought during the cast already applies to this mark.
            m->modifier->level = power_level(*self, "skill_c");
            queue_insert(store, m);
        }
    }
    a->ts = start;
    co_return true;
}

// The ultimate: plays its cast, then gives the basic attack a faster clock for the duration and
// orders shots at random enemies, and finally restores the clock and plays the way out. It shares
// `turn` with the basic attack, so the shooters keep alternating across both.
Task<bool> rapid_fire(Store& store, EntityPtr self, Ref<Attack> u, std::size_t& turn) {
    const std::vector<EntityPtr> found = find_enemies_in_range(store, store.entities, tpos(self), 0,
                                                               self->attacks->range, u->vis_flags, u->vis_bans);
    const double min_hp = u->extra.get("min_hp").number_or(0);
    const bool strong = std::any_of(found.begin(), found.end(), [&](const EntityPtr& e) {
        return e->health && e->health->hp.value_or(e->health->hp_max) >= min_hp;
    });
    // Starts on enough enemies or on one strong one. With `min_targets` 3 and `min_hp` 500, two
    // weak enemies are not enough, but a single enemy with 500 health is. The tower's own range
    // applies here, not a range of the ultimate.
    if (found.empty() || (static_cast<double>(found.size()) < u->extra.get("min_targets").number_or(1) && !strong)) {
        retry_attack(store, *u, fts(SKILL_RETRY_FRAMES));
        co_return false;
    }
    // The cooldown starts with the cast, so cast time and duration are both part of it.
    u->ts = now(store);
    emit_signal(store, "tower-ultimate-used", self->id);
    queue_sound(store, u->sound);
    EntityId decal_id = 0;
    if (EntityPtr bg = tower_entity_of(store, k_who, u->extra.get("decal_bg").string_or(""), pos_of(*self) + sprite_offset(self, 2))) {
        animation_start(bg, k_bg_start, std::nullopt, now(store), false);
        queue_insert(store, bg);
        decal_id = bg->id;
        // Named in the fields while it stands, so the tower's removal takes it too.
        self->extra.set("_decal_bg", static_cast<double>(bg->id));
    }
    const auto anim = [&](std::string_view field) { return Name(u->extra.get(field).string_or("idle")); };
    const Name in = anim("animation_in");
    animation_start(self, in, std::nullopt, now(store), false, k_rapid_sprite);
    Task<> cast = wait_answering(store, self, u->ts, u->cast_time.value_or(0));
    co_await std::move(cast);
    Ref<Attack> basic = tower_attack_at(self, k_basic);
    // The basic attack's cooldown is replaced while the rapid fire lasts. The saved value, which
    // may be unset, has to be put back on each way out of the loop below; both the end of the
    // duration and a block lead to that line.
    const std::optional<double> saved = basic->cooldown;
    basic->cooldown = u->extra.get("attack_cd").number_or(saved.value_or(1));
    const double from = now(store);
    const std::string marker = u->mod ? std::string(u->mod->view()) : std::string();
    while (!time_reached(now(store) - from, u->duration.value_or(0)) && !self->tower->blocked) {
        // The opening animation gives way to the loop once it has finished. Testing the sprite's
        // current name makes the switch happen a single time, since restarting the loop every tick
        // would freeze it on its first frame.
        if (sprite_at(self, k_rapid_sprite).name == in.view() && animation_finished(store, self, k_rapid_sprite))
            animation_start(self, anim("animation_loop"), std::nullopt, now(store), true, k_rapid_sprite);
        if (EntityPtr bg = find_entity(store, decal_id);
            bg && sprite_at(bg, 1).name == k_bg_start.view() && animation_finished(store, bg, 1))
            animation_start(bg, k_idle, std::nullopt, now(store), true);
        if (attack_ready(store, *basic)) {
            std::vector<EntityPtr> all =
                find_enemies_in_range(store, store.entities, tpos(self), 0, self->attacks->range,
                                      basic->vis_flags, basic->vis_bans);
            // Enemies without the marker are preferred, so the shots spread over the crowd. Of
            // four enemies with three marked, the fourth is taken; when all four are marked, any
            // of them may be.
            std::vector<EntityPtr> fresh;
            for (const EntityPtr& e : all) {
                const auto mods = modifiers_on(store, e->id);
                if (std::none_of(mods.begin(), mods.end(),
                                 [&](const EntityPtr& m) { return m->template_name.view() == marker; })) {
                    fresh.push_back(e);
                }
            }
            const std::vector<EntityPtr>& pick = fresh.empty() ? all : fresh;
            if (pick.empty()) {
                retry_attack(store, *basic, fts(SKILL_RETRY_FRAMES));
            } else {
                // The random number runs from 1 to the size, both included, hence the minus one
                // for the index. The empty case has to be dealt with before this.
                const EntityPtr t = pick[store_random(store).integer(1, static_cast<std::int64_t>(pick.size())) - 1];
                // The marker goes on as the shot is ordered, not when the arrow lands, so the
                // following picks can already pass this enemy over.
                if (EntityPtr m = tower_entity_of(store, k_who, marker, pos_of(*t))) {
                    m->modifier->source_id = self->id;
                    m->modifier->target_id = t->id;
                    queue_insert(store, m);
                }
                basic->ts = now(store);
                // The order carries a point ahead of the walking enemy, by the shoot time plus the
                // retry frames, because the controller releases the arrow later. An enemy without
                // a path or motion is aimed at where it stands.
                const double ahead = basic->shoot_time.value_or(0) + fts(SKILL_RETRY_FRAMES);
                const PathDb* paths = store.services.path_db;
                const std::optional<Vec2> node =
                    paths && t->nav_path && t->motion ? paths->predict_enemy_pos(*t, ahead) : std::nullopt;
                order_shot(store, self, turn, t, node.value_or(pos_of(*t)), true);
            }
        }
        co_await next_tick();
    }
    basic->cooldown = saved;
    // The backdrop leaves while the tower plays its own way out, and is removed when that
    // animation is over. It is looked up by id each time because it may have gone during a wait.
    if (EntityPtr bg = find_entity(store, decal_id)) animation_start(bg, Name("leave"), std::nullopt, now(store), false);
    Task<> out = y_animation_play(store, self, anim("animation_out"), std::nullopt, now(store), 1, k_rapid_sprite);
    co_await std::move(out);
    if (EntityPtr bg = find_entity(store, decal_id)) queue_remove(store, bg);
    co_return true;
}

// Whether skill attack `a` starts now: enabled, ready, its power bought.
[[gnu::always_inline]] inline bool skill_due(const Store& store, const Entity& tower, const Ref<Attack>& a,
                                             std::string_view power) {
    return a && !a->disabled && attack_ready(store, *a) && power_level(tower, power) > 0;
}

// Creates a controller per shooter sprite, each queued.
void create_shooters(Store& store, const EntityPtr& self) {
    TablePtr conts = Table::make();
    const std::vector<double> sids = shooter_sids(self);
    const std::string name(self->attacks->extra.get("shooter_controller").string_or(""));
    for (std::size_t i = 1; i <= sids.size(); ++i) {
        EntityPtr c = tower_entity_of(store, k_who, name, pos_of(*self));
        if (!c) break;
        // The controller reads these fields when its routine starts, so they must be set before it
        // is queued.
        c->extra.set("tower_id", static_cast<double>(self->id));
        c->extra.set("shooter_id", static_cast<double>(i));
        c->extra.set("shooter_sid", sids[i - 1]);
        set_point(c->extra.ensure(), Key("long_idle_pos"), self->tower->long_idle_pos);
        queue_insert(store, c);
        conts->push(static_cast<double>(c->id));
    }
    self->extra.set("shooters_conts", Value(conts));
}

// Every shooter's last target point, (1024, 0) until it shoots, and its
// first pose: idle, facing that point.
void start_shooter_poses(Store& store, const EntityPtr& self) {
    FreeFields& fields = self->attacks->extra;
    // A table that is already there is kept, so shooters with a remembered point go on facing it
    // and just the others get the default.
    if (!fields.get("_last_target_pos").if_table()) fields.set("_last_target_pos", Value(Table::make()));
    Table& last = *fields.get("_last_target_pos").if_table();
    const std::vector<double> sids = shooter_sids(self);
    for (std::size_t i = 1; i <= sids.size(); ++i) {
        const Key k(i);
        if (!point_of(last.get(k))) set_point(last, k, Vec2{1024, 0});
        const auto sid = static_cast<std::size_t>(sids[i - 1]);
        const AngleAnimation pose = facing(self, k_idle, *point_of(last.get(k)), sid, sprite_offset(self, sid));
        animation_start(self, pose.name, pose.flip, now(store), false, sid);
    }
}

// Below level 4 a tower has its basic attack alone: no skill to preview or
// start, which most towers learn here every tick. Answers whether it has
// skills, once the eagle's preview has followed the menu's hover. Out of
// the routine's body, so what it works out takes no slot of the frame.
[[gnu::always_inline]] inline bool archer_skills_previewed(Store& store, const EntityPtr& self,
                                                           SkillPreview& preview) {
    const bool skilled = self->attacks && self->attacks->list.size() >= k_volley;
    if (const Ref<Attack>& e = tower_attack_at(self, k_eagle); skilled && e) {
        update_skill_preview(store, self, "skill_b", preview, [&] {
            return place_preview_decals(store, self, buff_preview_towers(store, self, *e, e->max_range.value_or(0), true),
                                        e->extra.get("decal_preview").string_or(""), 0, true);
        });
    }
    return skilled;
}

// Shows the last eagle's id in the tower's fields.
void write_eagle(Entity& self, EntityId last_eagle, bool& unwritten) {
    // No eagle, id 0, is written as an empty value. The tower's removal reads that back as 0
    // again.
    self.extra.set("skill_b_eagle", last_eagle ? Value(static_cast<double>(last_eagle)) : Value());
    unwritten = false;
}

}  // namespace

// One pass of the loop goes through purchases, preview, the three skills, the ultimate and the
// basic attack, in that order of precedence. A skill that acted starts the pass over; one that
// found no target lets the next attack have its chance in the same tick.
Task<> tower_archers_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    // An idle tick reads these and `basic` alone of the routine's own state:
    // declared first, they share the frame's line of its resume point. Only
    // this routine writes them.
    bool with_ultimate = false;   // without one, the first-wave step and the ultimate never act (the step's own first test, read from this line)
    bool skilled = false;
    bool eagle_unwritten = true;  // `last_eagle` is not what the fields show; only this routine writes that field
    TowerQuiet quiet;
    Ref<Attack> basic = tower_attack_at(self, k_basic);
    if (!basic) throw std::runtime_error("archer tower has no attack");
    SkillLoop loop = start_skill_loop(store, self, *basic, tower_attack_at(self, k_ultimate));
    with_ultimate = loop.ultimate != nullptr;
    start_shooter_poses(store, self);
    create_shooters(store, self);
    EntityId last_eagle = 0;
    PowerWatch powers_watch;
    SkillPreview eagle_preview;
    std::size_t turn = 1;
    std::size_t volley_turn = 1;
    // Set back by the eagle's whole interval, so the first buff can send a bird without waiting 20
    // seconds.
    double eagle_ts = now(store) - k_eagle_every;
    for (;;) {
        if (with_ultimate) skill_loop_first_wave(store, loop);
        // A blocked tower does nothing beyond the first-wave step: purchases, previews and attacks
        // wait until it is free. The tick has to be awaited here, or `continue` would spin without
        // giving up control.
        if (quiet.blocked(self)) {
            co_await next_tick();
            continue;
        }
        // Comes before the skills, so a skill bought since the last pass is enabled and can start
        // in this one.
        archer_purchases(store, self, powers_watch);
        // Only a tower that kept upgrade data can have been swapped; the call
        // is skipped for the rest, every tick.
        if (quiet.swappable(self)) towers_swaped(store, self, self->attacks->list);
        skilled = archer_skills_previewed(store, self, eagle_preview);
        if (eagle_unwritten) write_eagle(*self, last_eagle, eagle_unwritten);

        // The steps start over at once after a skill.
        if (skilled) {
            if (const Ref<Attack>& a = tower_attack_at(self, k_volley); skill_due(store, *self, a, "skill_a")) {
                // The attack is handed over by value, so the volley keeps its own reference while
                // it is suspended and does not depend on the `a` of this scope.
                Task<bool> t = volley(store, self, a, volley_turn);
                if (co_await std::move(t)) continue;
            }
            if (const Ref<Attack>& a = tower_attack_at(self, k_eagle); skill_due(store, *self, a, "skill_b")) {
                // The fields were written this tick, before the skills.
                const EntityId shown = last_eagle;
                const bool buffed = eagle_buff(store, self, *a, last_eagle, eagle_ts);
                // The fields are marked out of date just when a new bird flew, which saves a table
                // write per tick. The next pass writes the id near its top.
                eagle_unwritten = last_eagle != shown;
                // A buff restarts the basic attack's clock. An attempt that found no tower leaves
                // that clock alone and goes on to the mark.
                if (buffed) {
                    basic->ts = now(store);
                    continue;
                }
            }
            if (const Ref<Attack>& a = tower_attack_at(self, k_mark); skill_due(store, *self, a, "skill_c")) {
                Task<bool> t = weak_mark(store, self, a);
                if (co_await std::move(t)) continue;
            }
        }
        if (with_ultimate && !loop.ultimate->disabled && !loop.ultimate_waits_first_wave &&
            attack_ready(store, *loop.ultimate)) {
            Task<bool> t = rapid_fire(store, self, loop.ultimate, turn);
            co_await std::move(t);
            // The backdrop's id is cleared after each attempt, since rapid_fire has queued its
            // removal by then. It stays in the fields just while the ultimate is running, for
            // tower_archers_remove to find.
            self->extra.set("_decal_bg", Value());
        }
        if (attack_ready(store, *basic)) {
            if (std::optional<ForemostEnemy> f = tower_foremost_in_range(store, self, *basic, std::nullopt)) {
                // The cooldown counts from the order. The arrow leaves later, once the controller
                // has played the shooter's animation up to its shoot time.
                basic->ts = now(store);
                order_shot(store, self, turn, f->enemy, pos_of(*f->enemy), false);
            } else {
                retry_attack(store, *basic, fts(SKILL_RETRY_FRAMES));
            }
        }
        co_await next_tick();
    }
}

// Takes along what the tower created and refers to by id: controllers, last eagle, backdrop and
// preview decals. A field that is missing or cleared reads as id 0, and each lookup is tested
// before it is used.
bool tower_archers_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    if (const Table* conts = self->extra.get("shooters_conts").if_table()) {
        for (const Value& id : conts->array()) {
            if (EntityPtr c = find_entity(store, static_cast<EntityId>(id.number_or(0)))) queue_remove(store, c);
        }
    }
    if (EntityPtr eagle = find_entity(store, static_cast<EntityId>(self->extra.get("skill_b_eagle").number_or(0)))) {
        queue_remove(store, eagle);
    }
    if (EntityPtr bg = find_entity(store, static_cast<EntityId>(self->extra.get("_decal_bg").number_or(0)))) {
        queue_remove(store, bg);
    }
    remove_preview_decals(store, self);
    // The range buffs lean on the tower's presence and go with it; the marks
    // and markers on enemies run out on their own clocks.
    const Ref<Attack> eagle = tower_attack_at(self, k_eagle);
    if (eagle && eagle->mod) {
        const Name buff = *eagle->mod;
        // The buffs sit on other towers and no list of them is kept, so the entities are searched
        // by source id and template. The source test leaves alone the buffs given by other archer
        // towers.
        for (const auto& [id, e] : store.entities) {
            if (e->modifier && e->modifier->source_id == self->id && e->template_name == buff && !e->pending_removal) {
                queue_remove(store, e);
            }
        }
    }
    return true;
}

namespace {

// Most ticks of a shooter, from the first on which it waits: nothing ordered
// and the idle clock running. Asleep: a write of its fields (the tower's
// order, or any other, wakes it through the watch) and the idle clock end
// it. `self` is held by the routine meanwhile.
Task<> wait_order_or_idle(Store& store, const Entity& self, Ref<MainScript> script, TableStamp no_order,
                          double idle_ts, double idle_interval) {
    // With an idle clock at 10 and an interval of 8.4 the sleep ends at 18.4, or earlier when the
    // fields change. The condition must remain the exact opposite of the caller's test for going
    // to sleep; otherwise the shooter could sleep through an order or wake for nothing.
    Task<> sleep = y_sleep(
        store, self, std::move(script), passed_from(idle_ts, idle_interval),
        [&] { return !no_order.holds(self.extra.view()) || time_passed(now(store) - idle_ts, idle_interval); },
        SleepWatch{&self.extra, no_order});
    co_await std::move(sleep);
}

}  // namespace

// Drives one shooter sprite of the tower. It sleeps until its fields change or the idle interval
// is over, carries out an order if there is one, and otherwise turns the sprite to its long-idle
// pose. It holds the tower by id and looks it up again after waiting, ending when the tower is
// gone.
Task<> controller_archers_shooter_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    const EntityId tower_id = static_cast<EntityId>(self->extra.get("tower_id").number_or(0));
    const auto sid = static_cast<std::size_t>(self->extra.get("shooter_sid").number_or(1));
    const auto shooter = static_cast<std::size_t>(self->extra.get("shooter_id").number_or(1));
    // A random part is added on each draw, so that the shooters of one tower do not all turn to
    // their idle pose at the same moment.
    auto interval = [&](const EntityPtr& t) { return t->tower->long_idle_cooldown + store_random(store).real(); };
    // The routine keeps its own copies of the idle clock and the fields
    // beside them; the tower writes `idle_ts` too, read when the fields move.
    double idle_ts = 0;
    double idle_interval = 0;
    static const Key idle_ts_key{"idle_ts"};
    static const Key interval_key{"_interval"};
    static const Key shoot_key{"shoot"};
    static const Key ultimate_key{"ultimate"};
    // Keeps the local copies and the fields in step. The write changes the fields' stamp as well,
    // so a later read finds the stamp broken, looks for an order and takes a new stamp.
    const auto set_idle = [&](double ts, double every) {
        idle_ts = ts;
        idle_interval = every;
        Table& fields = self->extra.ensure();
        fields.set(idle_ts_key, ts);
        fields.set(interval_key, every);
    };
    EntityHint tower_at;
    Vec2 long_idle_pos;
    {
        const EntityPtr t = tower_at.find(store.entities, tower_id);
        if (!t) co_return;
        const double first = interval(t);
        // The clock is set back by the whole interval, so the first idle pose does not wait for
        // it.
        set_idle(now(store) - first, first);
        long_idle_pos = point_of(self->extra.get("long_idle_pos")).value_or(t->tower->long_idle_pos);
    }
    TableStamp no_order;  // the fields when a read found no `shoot`
    for (;;) {
        // Most ticks neither shoot nor idle, and need no tower: a shooter
        // whose tower left does nothing, and leaves with it the next tick.
        // While the stamp holds, stamping again would change nothing.
        if (no_order.holds(self->extra.view()) && !time_passed(now(store) - idle_ts, idle_interval)) {
            Task<> wait = wait_order_or_idle(store, *self, script, no_order, idle_ts, idle_interval);
            co_await std::move(wait);
        }
        // A write of the fields may be the tower's restart of the idle clock.
        if (!no_order.holds(self->extra.view())) idle_ts = self->extra.get("idle_ts").number_or(idle_ts);
        const bool order = !no_order.holds(self->extra.view()) && self->extra.get("shoot").truthy();
        // Taken after a read that found no order. From then on an unchanged table means there is
        // still none, without reading `shoot` again.
        if (!order) no_order = TableStamp::of(self->extra.view());
        if (!order && !time_passed(now(store) - idle_ts, idle_interval)) {
            co_await next_tick();
            continue;
        }
        EntityPtr t = tower_at.find(store.entities, tower_id);
        if (!t) co_return;
        if (order) {
            // Cleared before the first wait. An order written while this shot is playing sets it
            // again and is carried out on a later pass; clearing it at the end would wipe that
            // order.
            self->extra.ensure().set(shoot_key, false);
            const Ref<Attack> a = t->attacks->list.front();
            const double start = now(store);
            // The kind of shot and its point are copied before the wait, because a newer order
            // overwrites these fields.
            const bool ultimate = self->extra.get("ultimate").truthy();
            const Vec2 ordered = point_of(self->extra.get("pred_pos")).value_or(pos_of(*t));
            const AngleAnimation aim = facing(t, a->animation.value_or(k_shoot), ordered, sid, sprite_offset(t, sid));
            animation_start(t, aim.name, aim.flip, start, false, sid);
            while (!time_reached(now(store) - start, a->shoot_time.value_or(0))) co_await next_tick();
            // Looked up again, since the tower may have been sold or replaced during the shoot
            // delay and everything below works on its sprites and attacks.
            t = tower_at.find(store.entities, tower_id);
            if (!t) co_return;
            EntityPtr target;
            if (ultimate) {
                // At the release a target is searched for once more: any enemy in the tower's
                // range for the ultimate, the foremost one for a basic shot. The enemy named in
                // the order is just the fallback.
                target = find_random_enemy(store, store.entities, tpos(t), 0, t->attacks->range, a->vis_flags, a->vis_bans);
            } else if (auto f = tower_foremost_in_range(store, t, *a, fts(SKILL_RETRY_FRAMES))) {
                target = f->enemy;
            }
            const bool fresh = target != nullptr;
            // The enemy that called the shot, unless the stage has hidden it
            // meanwhile: the arrow then flies at the ordered point and hits nothing.
            if (!target) target = find_entity(store, static_cast<EntityId>(self->extra.get("trigger_enemy").number_or(0)));
            if (!fresh && target && target->vis && !flags_pass(*target->vis, *a)) target = nullptr;
            // A fresh target is aimed at where it is now. The fallback keeps the ordered point,
            // even if its enemy has walked on since.
            const Vec2 aim_at = fresh ? pos_of(*target) : ordered;
            if (fresh) {
                // The shot turns to the fresh target, its clock kept.
                const AngleAnimation again = facing(t, a->animation.value_or(k_shoot), aim_at, sid, sprite_offset(t, sid));
                animation_start(t, again.name, again.flip, start, false, sid);
            }
            const Vec2 centre = tpos(t);
            // The height is compared with the tower's centre lowered by the sprite's offset. With
            // a centre at 300 and an offset of 20 the limit is 280, so a target at 290 counts as
            // upward.
            const bool up = centre.y - sprite_offset(t, sid).y < aim_at.y;
            // The side is read from the sprite, after any turn to the fresh target above, so the
            // arrow leaves from the side the shooter is seen to face.
            const bool right = !sprite_at(t, sid).flip_x;
            if (EntityPtr b = new_arrow(store, t, a->bullet ? a->bullet->view() : "", sid,
                                        start_offset_for(*a, up, right), aim_at, target)) {
                Bullet& bl = *b->bullet;
                roll_critical(store, bl);
                const Value& h = bl.extra.get("fixed_height");
                if (h.is_number()) bl.flight_time = fixed_height_flight_time(h.as_number(), bl.g);
                bl.predict_target_pos = fresh;
                queue_insert(store, b);
            }
            if (Table* last = t->attacks->extra.get("_last_target_pos").if_table()) {
                // Kept under the shooter's number, from 1, in the same table start_shooter_poses
                // fills and reads.
                set_point(*last, Key(shooter), aim_at);
            }
            Task<> anim = y_animation_wait(store, t, sid);
            co_await std::move(anim);
            // The idle interval counts from the end of the shooting animation, not from the order.
            idle_ts = now(store);
            Table& fields = self->extra.ensure();
            fields.set(idle_ts_key, idle_ts);
            fields.set(ultimate_key, false);
            // The animation was another wait, and the idle step below needs the tower, so it is
            // looked up a third time.
            t = tower_at.find(store.entities, tower_id);
            if (!t) co_return;
        }
        if (time_passed(now(store) - idle_ts, idle_interval)) {
            // Each long-idle pose draws a new interval. Without restarting the clock here the pose
            // would begin again on every tick.
            set_idle(now(store), interval(t));
            const AngleAnimation idle = facing(t, k_idle, long_idle_pos, sid, sprite_offset(t, sid));
            animation_start(t, idle.name, idle.flip, now(store), true, sid);
        }
        co_await next_tick();
    }
}

// Moves the bird's sprite between two drawing layers as its animation goes on. The loop has no end
// of its own; the tower's removal takes the last bird if it is still there.
Task<> decal_archers_eagle_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const double start = now(store);
    for (;;) {
        const double f = (now(store) - start) * FPS;
        // The limits are frames since the start and each belongs to the earlier window: frame 12
        // gives -1, frame 45 gives 10, frame 75 gives -1, frame 100 gives 10, and from past 130 it
        // stays at -1.
        const double order = f <= 12 ? -1 : f <= 60 ? 10 : f <= 90 ? -1 : f <= 130 ? 10 : -1;
        if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).draw_order = order;
        co_await next_tick();
    }
}

namespace {

constexpr std::string_view k_no_picture = "_no_picture";

// The target's mod offset, mirrored with the target's picture.
Vec2 mirrored_mod_offset(const Entity& target) {
    Vec2 o = target.unit ? target.unit->mod_offset : Vec2{};
    if (target.render && !target.render->sprites.empty() && target.render->sprites.front()->flip_x) o.x = -o.x;
    return o;
}

bool has_picture(const Entity& mark) {
    return mark.render && !mark.render->sprites.empty() && !mark.extra.get(k_no_picture).truthy();
}

}  // namespace

// Each refusal comes before the target's damage factor is touched, so a mark that returns false
// has nothing to undo. Keep that order when adding a test.
bool mod_archers_weak_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const EntityPtr target = target_of(store, self);
    if (!target) return false;
    if (vis_filter_fails(store, *self, *target)) return false;
    // A mark already on the target starts over; this one keeps only its timing.
    for (const EntityPtr& m : modifiers_on(store, target->id)) {
        if (m == self || m->template_name != self->template_name || m->pending_removal) continue;
        // The older mark's update compares against this time on every tick, so writing it prolongs
        // that mark by a full duration.
        m->modifier->ts = now(store);
        if (m->render) {
            for (const Ref<Sprite>& sp : m->render->sprites) sp->ts = now(store);
        }
        if (m->tween) m->tween->ts = now(store);
        // The loop is left, not the function, so this mark goes on to apply its own factor below,
        // just without a picture.
        self->extra.set(k_no_picture, true);
        if (self->render) {
            for (const Ref<Sprite>& sp : self->render->sprites) sp->hidden = true;
        }
        break;
    }
    if (is_dead(*target) || !target->unit || !target->health) return false;
    Modifier& m = *self->modifier;
    const bool boss = target->vis && (target->vis->flags & F_BOSS);
    const Value& list = self->extra.get(boss ? "boss_received_damage_factor_config" : "received_damage_factor_config");
    if (const Table* t = list.if_table()) {
        // The level picks an entry counted from 1 and is held inside the table: of three entries,
        // level 0 takes the first and level 5 the third. The table needs at least one entry for
        // the clamp to be valid.
        const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(m.level), 1, t->length());
        const double factor = t->at(i).number_or(1);
        target->health->damage_factor *= factor;
        // The applied factor is remembered, so the removal divides by exactly this number even if
        // the level or the table has changed since.
        self->extra.set("received_damage_factor", factor);
    }
    if (const Table* d = self->extra.get("modifier_duration").if_table()) {
        // A duration table takes the place of the modifier's own duration, by the same clamped
        // level.
        m.duration = d->at(std::clamp<std::size_t>(static_cast<std::size_t>(m.level), 1, d->length())).number_or(0);
    }
    if (has_picture(*self)) {
        const auto size = static_cast<std::size_t>(target->unit->size);
        for (const Ref<Sprite>& sp : self->render->sprites) {
            sp->ts = now(store);
            // The unit's size is a position from 1 in the lists of names and scales. A size beyond
            // a list leaves the sprite as it was.
            if (sp->size_names && size >= 1 && size <= sp->size_names->size()) sp->name = (*sp->size_names)[size - 1];
            if (sp->size_scales && size >= 1 && size <= sp->size_scales->size()) sp->scale = (*sp->size_scales)[size - 1];
        }
        if (m.use_mod_offset) sprite_at(self, 1).offset = mirrored_mod_offset(*target);
    }
    mod_applied(store, self, target);
    return true;
}

// Follows the target until time, path or death ends the mark, then fades and queues the removal.
// The target's damage factor is not changed here; that belongs to the insert and remove hooks.
Task<> mod_archers_weak_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Modifier& m = *self->modifier;
    m.ts = now(store);
    EntityPtr target = target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    follow(self, target);
    // Decided once, before the loop: a mark whose picture was dropped on insertion plays no
    // animation, and at its end goes without a fade.
    const bool picture = has_picture(*self);
    static const Name start_anim("start");
    static const Name fade_anim("fade");
    if (picture) animation_start(self, start_anim, std::nullopt, now(store), false, 1);
    for (;;) {
        target = target_of(store, self);
        // An unset duration becomes -1 and means no time limit. The duration and the start time
        // are read anew each tick, since another mark's insertion may have restarted this one.
        const double duration = m.duration.value_or(-1);
        if (gone_or_dead(target) || (duration >= 0 && time_passed(now(store) - m.ts, duration))) break;
        // Ends the mark once the target has passed the given path node. The test above has to come
        // first, because this one reads the target.
        if (m.last_node && target->nav_path && target->nav_path->ni > *m.last_node) break;
        if (picture) {
            Sprite& sp = sprite_at(self, 1);
            if (sp.name.view() == start_anim.view() && animation_finished(store, self, 1)) {
                animation_start(self, k_idle, std::nullopt, now(store), true, 1);
            }
            if (m.use_mod_offset) sp.offset = mirrored_mod_offset(*target);
        }
        co_await next_tick();
    }
    if (picture) {
        Task<> fade = y_animation_play(store, self, fade_anim, std::nullopt, now(store), 1);
        co_await std::move(fade);
    }
    // Queued after the fade, so the mark remains in place while its picture disappears.
    queue_remove(store, self);
}

bool mod_archers_weak_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const Value& applied = self->extra.get("received_damage_factor");
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    // A missing value means this mark changed nothing, and zero cannot be divided out again. The
    // other tests cover a target that left before its mark did.
    if (target && target->health && target->unit && applied.is_number() && applied.as_number() != 0) {
        // Dividing, instead of resetting to 1, leaves other factors in place: 1.5 made of 1.2 and
        // 1.25 goes back to 1.2 when the 1.25 mark ends.
        target->health->damage_factor /= applied.as_number();
    }
    // Cleared so that a second run of this hook would not divide again.
    self->extra.set("received_damage_factor", Value());
    return true;
}

void register_campaign_archer_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_archers", {.update = &tower_archers_update, .remove = &tower_archers_remove}},
        {"controller_archers_shooter", {.update = &controller_archers_shooter_update}},
        {"decal_archers_skill_b_eagle", {.update = &decal_archers_eagle_update}},
        {"mod_archers_skill_c_weak",
         {.insert = &mod_archers_weak_insert, .update = &mod_archers_weak_update, .remove = &mod_archers_weak_remove}},
    });
}

}  // namespace zq::game

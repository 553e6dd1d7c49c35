/*
 * Runs a gunner hero from one update loop, which settles death, stun, rally moves, levels and
 * melee before it tries the ultimate, mortar, rifle and mines. The attack routines create bullets
 * and controllers and queue them; the update functions registered at the end then deal damage and
 * release payloads on their own. One `ShotCount` in the loop is shared by rifle and ultimate. The
 * hero's `max_mines_near` field links throwing to the mines: a throw that finds no room sets it,
 * and an exploding mine or a new rally clears it.
 */
#include "game/heroes/hero_vizoz.hpp"

#include <algorithm>
#include <cmath>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/waits.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_kit.hpp"
#include "game/projectiles/simple_rays.hpp"
#include "game/script/game_utils.hpp"

namespace zq::game {

namespace {

using herokit::make;
using herokit::text;

// These are slots in the hero's timed attacks, counted from 1 as `hero_timed` expects.
constexpr std::size_t k_mortar = 1;
constexpr std::size_t k_mines = 2;
constexpr std::size_t k_ultimate = 3;
// The armed mine's template name serves twice: to register its behaviour and to find the mines in
// the store. Both uses must stay on the same name, or the limits on mines would count nothing.
constexpr std::string_view k_mine = "aura_vizoz_skill_b_trigger";
const Name k_idle("idle");

// Empty text becomes no name, so callers can treat an empty field as "no animation" or "no sound".
std::optional<Name> name_of(const Value& v) {
    const std::string_view s = text(v);
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}

// A skill the hero does not have gives empty text, so callers test for emptiness instead of for
// the skill.
std::string_view skill_text(const Entity& hero, std::string_view skill, std::string_view key) {
    const Table* t = hero_skill(hero, skill);
    return t ? text(t->get(key)) : std::string_view();
}

void vizoz_level_up(const EntityPtr& self, Store& store, bool initial) {
    HeroLevelUpForm form;
    form.ranged = true;
    form.heal = false;
    form.melee_status = false;
    for (const auto& [skill, key] : {std::pair{"skill_c", "bullet"}, std::pair{"ultimate", "bullet"},
                                     std::pair{"ultimate", "bullet_skill_c"}}) {
        // Empty names are dropped. The ultimate contributes two bullets because `power_shot`
        // chooses between them when it fires, not at level-up.
        if (const std::string_view b = skill_text(*self, skill, key); !b.empty()) form.more_bullets.emplace_back(b);
    }
    hero_level_up_common(self, store, initial, form);
}

// The level-up function is set before the common insert runs. The pairs tie each skill to the
// timed attack it governs: skill A to the mortar and skill B to the mines.
bool vizoz_insert(const EntityPtr& self, Store& store, MainScript&) {
    self->hero->fn_level_up = &vizoz_level_up;
    return hero_insert_common(self, store, k_ultimate, {{"skill_a", k_mortar}, {"skill_b", k_mines}});
}

// What the routine keeps: the talent-2 count of shots.
struct ShotCount {
    bool active = false;
    double shots = 0;
    // Number of counted shots needed before a shot carries the explosion.
    double every = 0;
    Name explosion;
};

// The talent-2 rule before a shot is queued; the count grows after it.
void count_payload(ShotCount& c, Entity& bullet) {
    if (!c.active || !bullet.bullet) return;
    // With `every` at 5, the first five shots are plain and the sixth finds a count of 5, carries
    // the explosion and sets the count to 0. It is then counted itself, so the next loaded shots
    // are the eleventh and the sixteenth.
    if (c.shots >= c.every) {
        c.shots = 0;
        bullet.bullet->hit_payload = BulletPayload{c.explosion, {}};
    }
}
// Call this after `count_payload` for the same shot. The other way round, the explosion would come
// one shot early.
void count_shot(ShotCount& c) {
    if (c.active) c.shots += 1;
}

Vec2 start_offset(const EntityPtr& self, const Attack& a, std::size_t angle_index) {
    if (a.bullet_start_offset.empty()) return {};
    // `angle_index` counts from 1 and must not be 0, since 1 is subtracted from it. An index past
    // the end takes the last offset: with two offsets, index 3 uses the second.
    Vec2 off = a.bullet_start_offset[std::min(angle_index, a.bullet_start_offset.size()) - 1];
    // Offsets are written for the unflipped sprite, so they are mirrored when the hero faces left.
    if (herokit::flipped(*self)) off.x = -off.x;
    return off;
}

// The casings are left to a controller entity that does its own waiting, so this can be called
// before the shot and does not hold up the attack.
void spawn_casings(Store& store, const EntityPtr& self, const Attack& a) {
    const Value& count = a.extra.get("casings_to_spawn");
    const Value& when = a.extra.get("casing_spawn_time");
    if (!count.is_number() || !when.is_number()) {
        modkit::log_of(store).error("Wrong attack configurations");
        return;
    }
    EntityPtr c = make(store, text(self->extra.get("casing_controller")));
    if (!c) return;
    c->extra.set("time_to_spawn", when);
    c->extra.set("amount_to_spawn", count);
    // The controller compares these names with the hero's current animation and drops the casings
    // if he has gone on to something else.
    c->extra.set("animation_names", a.extra.get("casings_while_playing"));
    c->extra.set("source_id", static_cast<double>(self->id));
    c->extra.set("sprite_id", 1);
    // The origin is copied now, so the casings fall where the shot was fired even if the hero
    // moves before they appear.
    c->extra.set("spawn_origin", Value(Table::make_record({{"x", self->pos->x}, {"y", self->pos->y}})));
    place(c, pos_of(*self));
    queue_insert(store, c);
}

// The angle animation of `group` toward `at`, started once on sprite 1.
AngleAnimation face_group(Store& store, const EntityPtr& self, std::optional<Name> group, Vec2 at,
                          std::string_view prefix = {}, std::string_view suffix = {}) {
    // This is the fallback when there is no group or no angle is found for it: first angle,
    // flipped if the point lies to the left. Its index of 1 keeps `start_offset` within its range.
    AngleAnimation a{group.value_or(Name("shoot")), at.x < self->pos->x, 1};
    if (group) {
        if (const std::optional<AngleAnimation> f = animation_name_facing_point(self, *group, at)) a = *f;
    }
    // The prefix and suffix change just the name that is played. The returned value keeps the bare
    // angle name and the index, which callers need for the muzzle offset.
    const Name shown = prefix.empty() && suffix.empty()
                           ? a.name
                           : Name(std::string(prefix) + std::string(a.name.view()) + std::string(suffix));
    animation_start(self, shown, a.flip, now(store), false, 1);
    return a;
}

// `t` is handed on as the time to look ahead: the mortar gives its shells' flight time, the rifle
// and the ultimate give 0, and the mines, which merely ask whether someone is near, give none.
// Ranges are measured from the hero's position.
std::optional<ForemostEnemy> foremost_of(const Store& store, const EntityPtr& self, double min_r, double max_r,
                                         std::optional<double> t, const Attack& a,
                                         std::uint32_t path_flags = NF_ALL) {
    return find_foremost_enemy(store, store.entities, pos_of(*self), min_r, max_r, t, a.vis_flags, a.vis_bans, {}, 0,
                               path_flags);
}

bool skill_c_on(const Entity& self) {
    return hero_skill_on(self, "skill_c");
}

// ---- the rifle shot ----

// True when the pass ends here.
Task<bool> y_rifle(Store& store, EntityPtr self, Ref<Attack> r, ShotCount& count) {
    std::optional<ForemostEnemy> f = foremost_of(store, self, 0, r->max_range.value_or(0), 0, *r);
    // The short delay spares a search on each tick while nobody is in range. Returning false lets
    // the caller go on to the mines in the same pass.
    if (!f) {
        delay_attack(store, *r, fts(10));
        co_return false;
    }
    EntityPtr target = f->enemy;
    Vec2 aim = f->pos;
    spawn_casings(store, self, *r);
    const AngleAnimation facing = face_group(store, self, r->animation, aim);
    // An interruption before the shot costs just the short delay, as nothing has been fired and
    // the full cooldown has not begun.
    if (co_await y_hero_wait(store, self, r->shoot_time.value_or(0))) {
        delay_attack(store, *r, fts(10));
        co_return false;
    }
    // The target may have died or left the store while the rifle was being raised, so a new
    // foremost enemy is sought. The animation is not restarted: the muzzle offset still follows
    // the angle of the first aim.
    if (is_dead(*target) || !store.entities.contains(target->id)) {
        f = foremost_of(store, self, 0, r->max_range.value_or(0), 0, *r);
        if (!f) {
            delay_attack(store, *r, fts(10));
            co_return false;
        }
        target = f->enemy;
        aim = f->pos;
    }
    if (EntityPtr b = make(store, r->bullet); b && b->bullet) {
        const Vec2 from = pos_of(*self) + start_offset(self, *r, facing.index);
        place(b, from);
        b->bullet->from = from;
        // The aim point is the one found by the search, raised by the target's hit offset so that
        // the shot goes for the body and not the feet.
        b->bullet->to = aim + (target->unit ? target->unit->hit_offset : Vec2{});
        b->bullet->target_id = target->id;
        b->bullet->source_id = self->id;
        b->bullet->xp_dest_id = self->id;
        if (r->xp_gain_factor) b->bullet->xp_gain_factor = r->xp_gain_factor;
        b->bullet->level = r->level.value_or(0);
        if (b->bullet->use_unit_damage_factor) b->bullet->damage_factor = self->unit->damage_factor;
        // The payload has to be on the bullet before it is queued, and the shot is counted after
        // that. A shot whose bullet could not be made is not counted.
        count_payload(count, *b);
        if (const Table* c = hero_skill(*self, "skill_c")) {
            const Table* caps = c->get("damage_cap").if_table();
            const double level = c->get("level").number_or(1);
            // The table is keyed by skill level. The value travels on the bullet, where
            // `slayer_bullet_update` reads it.
            if (caps) b->extra.set("damage_cap", caps->get(Key(level)));
        }
        queue_insert(store, b);
        count_shot(count);
    }
    // The cooldown starts with the shot and not with the raising of the rifle.
    r->ts = now(store);
    if (co_await y_hero_animation_wait(store, self)) {
        delay_attack(store, *r, fts(10));
        co_return false;
    }
    co_return true;
}

// ---- the mortar ----

double shell_flight_time(const Store& store, const Attack& a) {
    const EntityPtr t = a.bullet ? store.services.db->find_template(a.bullet->view()) : EntityPtr{};
    if (!t || !t->bullet) return 0;
    const double h = t->bullet->extra.get("fixed_height").number_or(0);
    const double g = t->bullet->g;
    if (g >= 0) return 0;
    return 2 * std::sqrt(2 * h * -g) / -g;
}

std::vector<Vec2> impact_points(const Store& store, const EntityPtr& target, double ahead, const Attack& a) {
    std::vector<Vec2> points;
    const PathDb* paths = store.services.path_db;
    if (!paths || !target->nav_path) return points;
    const int pi = static_cast<int>(target->nav_path->pi);
    // The shells are aimed at where the enemy will be after `ahead` seconds. If no prediction can
    // be made, its present position is used.
    const Vec2 at = paths->predict_enemy_pos(*target, ahead).value_or(pos_of(*target));
    NearestQuery q;
    q.paths = std::vector<int>{pi};
    const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
    if (near.empty()) return points;
    const int gap = static_cast<int>(a.extra.get("mortar_gap").number_or(0));
    int n = near.front().ni;
    // The start is moved up so that two further steps back stay on the path. With a gap of 5, node
    // 7 would lead to -3, so it becomes 11 and the targets are 11, 6 and 1.
    if (n - 2 * gap < 0) n = 2 * gap + 1;
    const auto shells = static_cast<int>(a.extra.get("bullet_count").number_or(1));
    for (int k = 1; k <= shells; ++k) {
        // The first search runs down the path from the predicted node, the later ones up it. If no
        // usable node is found, the points gathered so far are returned.
        const std::optional<PathNode> found = paths->find_valid_node(pi, n, k == 1 ? -1 : 1, NF_NO_BACKWARDS);
        if (!found) break;
        // A node off the valid ground is left out, but the walk continues from it, so there may be
        // fewer points than shells.
        if (const std::optional<Vec2> p = paths->node_pos(PathAddress{pi, 1, found->ni});
            p && point_in_valid_path(store, p->x, p->y)) {
            points.push_back(*p);
        }
        // The next step is measured from the node actually found, so a shifted node shifts those
        // after it as well.
        n = found->ni - gap;
    }
    return points;
}

// True when the pass ends here.
Task<bool> y_mortar(Store& store, EntityPtr self, Ref<Attack> m) {
    const double t = shell_flight_time(store, *m);
    const std::optional<ForemostEnemy> f =
        foremost_of(store, self, m->min_range.value_or(0), m->max_range.value_or(0), t, *m, NF_NO_BACKWARDS);
    const auto needed = static_cast<std::size_t>(m->extra.get("min_targets").number_or(1));
    if (!f || f->sorted.size() < needed) {
        // Too few enemies delay the mortar briefly and return false, which leaves the rifle its
        // chance in this pass.
        delay_attack(store, *m, fts(10));
        co_return false;
    }
    // The shells leave after the shoot time and then fly for `t`, so the enemy's position is
    // predicted for the sum of both.
    const std::vector<Vec2> points = impact_points(store, f->enemy, t + m->shoot_time.value_or(0), *m);
    if (points.empty()) {
        delay_attack(store, *m, fts(10));
        co_return false;
    }
    herokit::face(self, pos_of(*f->enemy));
    animation_start(self, m->animation, std::nullopt, now(store), false, 1);
    // Unlike a failed search, an interrupted wind-up ends the pass. The mortar is retried soon,
    // since no shell has left.
    if (co_await y_hero_wait(store, self, m->shoot_time.value_or(0))) {
        delay_attack(store, *m, fts(10));
        co_return true;
    }
    queue_sound(store, m->sound);
    // The delay makes the impact sound coincide with the landing of the first shell.
    queue_sound(store, m->sound_hit, Value(Table::make_record({{"delay", t}})));
    const auto shells = static_cast<std::size_t>(m->extra.get("bullet_count").number_or(1));
    for (std::size_t k = 1; k <= shells; ++k) {
        EntityPtr b = make(store, m->bullet);
        if (!b || !b->bullet) break;
        // The attack's damage replaces the template's on the shell, so the figures set on the
        // hero's attack are the ones that count.
        b->bullet->damage_min = m->damage_min.value_or(0);
        b->bullet->damage_max = m->damage_max.value_or(0);
        // Shells leave together but land one after another: with `t` at 1 s they arrive after 1,
        // 1.18 and 1.36 s. This applies just to shells with a fixed height, whose flight time was
        // computed here.
        if (b->bullet->extra.get("fixed_height").is_number()) b->bullet->flight_time = t + 0.18 * static_cast<double>(k - 1);
        const Vec2 from = pos_of(*self) + start_offset(self, *m, 1);
        place(b, from);
        b->bullet->from = from;
        // Shells beyond the number of points go to the first one. That point exists, because an
        // empty list has already ended the attack.
        b->bullet->to = k <= points.size() ? points[k - 1] : points.front();
        b->bullet->source_id = self->id;
        queue_insert(store, b);
    }
    // Experience is given once for the salvo, however many shells it had.
    hero_skill_xp(store, self, "skill_a");
    m->ts = now(store);
    (void)co_await y_hero_animation_wait(store, self);
    co_return true;
}

// ---- the mines ----

std::vector<EntityPtr> mines(const Store& store) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities) {
        // A mine already marked for removal can still be in the store, and counting it would take
        // up a place that is about to be free.
        if (e->template_name == Name(k_mine) && !e->pending_removal) out.push_back(e);
    }
    return out;
}

// This is the straight distance, used for spacing mines. The range tests use an ellipse instead.
double dist(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// True when a mine was thrown (the pass ends).
Task<bool> y_mines(Store& store, EntityPtr self, Ref<Attack> b) {
    const PathDb* paths = store.services.path_db;
    if (!paths) co_return false;
    // No mine is laid while an enemy is within `max_trigger_range`. The attempt is delayed and the
    // hero is free to do something else.
    if (foremost_of(store, self, 0, b->extra.get("max_trigger_range").number_or(0), std::nullopt, *b)) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    NearestQuery q;
    q.valid_only = true;
    q.flags = NF_NO_BACKWARDS;
    const std::vector<NearestNode> near = paths->nearest_nodes(self->pos->x, self->pos->y, q);
    std::optional<Vec2> centre;
    if (!near.empty()) {
        // The centre of the minefield lies `range_offset` nodes before the hero's nearest node, on
        // the side enemies come from. Node 60 with an offset of 10 gives 50, and the search then
        // goes up the path to the first usable node.
        const int from = near.front().ni - static_cast<int>(b->extra.get("range_offset").number_or(0));
        if (const std::optional<PathNode> n = paths->find_valid_node(near.front().pi, from, 1, NF_NO_BACKWARDS))
            centre = paths->node_pos(PathAddress{n->pi, 1, n->ni});
    }
    if (!centre) {
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    const double max_r = b->max_range.value_or(0);
    std::vector<EntityPtr> near_mines;
    for (const EntityPtr& m : mines(store)) {
        // Mines count as near when they lie in the range ellipse around the centre, not around the
        // hero.
        if (is_inside_ellipse(pos_of(*m), *centre, max_r)) near_mines.push_back(m);
    }
    const auto max_mines = static_cast<std::size_t>(b->extra.get("max_mines").number_or(1));
    if (near_mines.size() >= max_mines) {
        // The flag stops further attempts in the hero's loop until an explosion or a new rally
        // clears it. Without it, the same costly search would be repeated after each short delay.
        self->extra.set("max_mines_near", true);
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    ValidPosQuery vq;
    vq.min_dist = b->min_range.value_or(0);
    vq.max_dist = max_r;
    vq.terrain_mask = TERRAIN_LAND;
    vq.flags = NF_NO_BACKWARDS;
    vq.lanes = {1, 2, 3};
    const double spacing = b->extra.get("min_dist_between_mines").number_or(0);
    // A spot is accepted when it is more than `spacing` from each mine near the centre. With no
    // mines there, every spot passes. The filter refers to local variables, so it must not outlive
    // this call.
    vq.filter = [&](double x, double y) {
        return std::all_of(near_mines.begin(), near_mines.end(),
                           [&](const EntityPtr& m) { return dist(pos_of(*m), {x, y}) > spacing; });
    };
    const std::vector<Vec2> spots = paths->get_all_valid_pos(centre->x, centre->y, vq);
    if (spots.empty()) {
        self->extra.set("max_mines_near", true);
        delay_attack(store, *b, fts(10));
        co_return false;
    }
    // Both ends of the random range are included, hence the size minus 1. The list is known to
    // hold at least one spot here.
    const Vec2 spot = spots[static_cast<std::size_t>(store_random(store).integer(0, static_cast<std::int64_t>(spots.size()) - 1))];
    const Table* anims = b->extra.get("animations").if_table();
    const auto anim = [&](double i) { return anims ? name_of(anims->get(Key(i))) : std::nullopt; };
    // The start is remembered and written to the attack after the throw. An interrupted throw
    // therefore spends no cooldown, and a finished one counts it from the beginning of the
    // animation.
    const double started = now(store);
    herokit::face(self, spot);
    animation_start(self, anim(1), std::nullopt, now(store), false, 1);
    if (co_await y_hero_animation_wait(store, self)) co_return true;
    animation_start(self, anim(2), std::nullopt, now(store), false, 1);
    if (co_await y_hero_wait(store, self, b->extra.get("throw_time").number_or(0))) co_return true;
    if (EntityPtr m = make(store, b->bullet); m && m->bullet) {
        const Vec2 off = b->bullet_start_offset.empty() ? Vec2{} : b->bullet_start_offset.front();
        const Vec2 from = pos_of(*self) + off;
        place(m, from);
        m->bullet->from = from;
        m->bullet->to = spot;
        m->bullet->source_id = self->id;
        queue_insert(store, m);
    }
    // `max_mines` also limits the mines in the whole store. When it is reached, the one farthest
    // from the centre is set off, provided it lies beyond the range. With a limit of 5, three
    // mines here and two at an old post, the farther of those two explodes.
    std::vector<EntityPtr> all = mines(store);
    if (all.size() >= max_mines) {
        EntityPtr farthest;
        for (const EntityPtr& m : all) {
            const double d = dist(pos_of(*m), *centre);
            if (d > max_r && (!farthest || d > dist(pos_of(*farthest), *centre))) farthest = m;
        }
        // `mine_update` looks at this field each tick, so the old mine goes through its ordinary
        // explosion.
        if (farthest) farthest->extra.set("trigger", true);
    }
    b->ts = started;
    hero_skill_xp(store, self, "skill_b");
    // The closing animation is skipped after an interruption, but the mine is already on its way,
    // so the pass still counts as used.
    if (!co_await y_hero_animation_wait(store, self)) {
        animation_start(self, anim(3), std::nullopt, now(store), false, 1);
        (void)co_await y_hero_animation_wait(store, self);
    }
    co_return true;
}

// ---- the ultimate ----

bool strong_enough(const ForemostEnemy& f, const Attack& u) {
    // Enough enemies justify the ultimate, and so does a single one with at least `min_hp` health.
    // Health that has not been set yet counts as full.
    if (f.sorted.size() >= static_cast<std::size_t>(u.extra.get("min_targets").number_or(1))) return true;
    const double min_hp = u.extra.get("min_hp").number_or(0);
    return std::any_of(f.sorted.begin(), f.sorted.end(), [&](const EntityPtr& e) {
        return e->health && e->health->hp.value_or(e->health->hp_max) >= min_hp;
    });
}

void power_shot(Store& store, const EntityPtr& self, const Attack& u, const EntityPtr& target, std::size_t angle,
                ShotCount& count) {
    // The bullet is chosen at each shot from the ultimate's two names, depending on whether the
    // hero has skill C.
    const std::string_view name = skill_c_on(*self) ? skill_text(*self, "ultimate", "bullet_skill_c")
                                                     : skill_text(*self, "ultimate", "bullet");
    EntityPtr b = make(store, name);
    if (!b || !b->bullet) return;
    const Vec2 from = pos_of(*self) + start_offset(self, u, angle);
    place(b, from);
    b->bullet->from = from;
    b->bullet->to = u.ignore_hit_offset ? pos_of(*target) : hit_point(*target);
    b->bullet->target_id = target->id;
    b->bullet->source_id = self->id;
    b->bullet->xp_dest_id = self->id;
    b->bullet->level = u.level.value_or(0);
    if (b->bullet->use_unit_damage_factor)
        b->bullet->damage_factor = self->unit->damage_factor * u.extra.get("shot_damage_factor").number_or(1);
    count_payload(count, *b);
    queue_insert(store, b);
}

Task<> y_ultimate(Store& store, EntityPtr self, Ref<Attack> u, ShotCount& count) {
    const double range = u->max_range.value_or(0);
    std::optional<ForemostEnemy> f = foremost_of(store, self, 0, range, 0, *u);
    // The strength test is made once, before the ultimate starts. The shots that follow need no
    // more than one enemy in range.
    if (!f || !strong_enough(*f, *u)) {
        delay_attack(store, *u, fts(10));
        co_return;
    }
    EntityPtr decal = make(store, skill_text(*self, "ultimate", "aura_decal"));
    if (decal) {
        place(decal, pos_of(*self));
        decal->extra.set("target_id", static_cast<double>(self->id));
        queue_insert(store, decal);
    }
    // The decal has no other end than this, so each way out after its creation must call `finish`,
    // or it would stay on the ground.
    const auto finish = [&] {
        if (decal) queue_remove(store, decal);
    };
    herokit::face(self, pos_of(*f->enemy));
    const Table* anims = u->extra.get("animations").if_table();
    animation_start(self, anims ? name_of(anims->get(Key(1.0))) : std::nullopt, std::nullopt, now(store), false, 1);
    u->ts = now(store);
    const double started = now(store);
    bool sounded = false;
    // The opening is watched tick by tick instead of awaited as a whole, because the sounds are
    // due partway through it. `sounded` keeps them from being queued again on later ticks.
    while (!animation_finished(store, self)) {
        if (hero_interrupted(*self)) {
            // Until the opening has ended, an interruption costs just a short delay. Once the
            // shots begin, each exit stamps the full cooldown.
            delay_attack(store, *u, fts(10));
            finish();
            co_return;
        }
        if (!sounded && time_passed(now(store) - started, u->extra.get("sound_time").number_or(0))) {
            sounded = true;
            queue_sounds(store, u->extra.get("sound_taunt"));
            queue_sound(store, u->sound);
        }
        co_await next_tick();
    }
    const auto shots = static_cast<std::size_t>(u->extra.get("shot_count").number_or(1));
    for (std::size_t i = 1; i <= shots; ++i) {
        // The foremost enemy is sought anew for each shot, so the series moves on when its target
        // dies. If nobody is left it stops early, without the experience granted at the end.
        f = foremost_of(store, self, 0, range, 0, *u);
        if (!f) {
            u->ts = now(store);
            finish();
            co_return;
        }
        // The digit picks the opening, middle or closing form of the animation. Four shots use 1,
        // 2, 2, 3, and a single shot uses 1.
        const std::string digit = i == 1 ? "1" : (i == shots ? "3" : "2");
        const AngleAnimation a = face_group(store, self, u->animation, pos_of(*f->enemy), {}, digit);
        // Just the first shot waits out the shoot time. Later ones leave as their animation
        // starts.
        if (i == 1 && co_await y_hero_wait(store, self, u->shoot_time.value_or(0))) {
            u->ts = now(store);
            finish();
            co_return;
        }
        power_shot(store, self, *u, f->enemy, a.index, count);
        count_shot(count);
        // Casings fall once, with the last shot of the series.
        if (i == shots) spawn_casings(store, self, *u);
        if (co_await y_hero_animation_wait(store, self)) {
            u->ts = now(store);
            finish();
            co_return;
        }
    }
    hero_skill_xp(store, self, "ultimate");
    u->ts = now(store);
    finish();
}

Task<> vizoz_update(EntityPtr self, Store& store, Ref<MainScript>) {
    HeroFrameState st = hero_frame_start(store, self, k_ultimate, {});
    // The last use is set back by a whole cooldown, so the first melee attack is ready at once.
    if (!self->melee->attacks.empty()) self->melee->attacks[0]->ts = now(store) - self->melee->attacks[0]->cooldown.value_or(0);
    self->extra.set("max_mines_near", false);
    Ref<Attack> rifle = self->ranged && !self->ranged->attacks.empty() ? self->ranged->attacks[0] : Ref<Attack>{};
    // Skill C and talent 2 are read once, before the loop. The rifle then fires the skill's bullet
    // for as long as this routine runs.
    if (skill_c_on(*self) && rifle) {
        if (const std::string_view b = skill_text(*self, "skill_c", "bullet"); !b.empty()) rifle->bullet = Name(b);
    }
    ShotCount count;
    if (hero_skill_on(*self, "talent_2")) {
        count.active = true;
        count.every = hero_skill(*self, "talent_2")->get("shot_count").number_or(0);
        count.explosion = Name(skill_text(*self, "talent_2", "aura"));
    }
    while (true) {
        hero_ultimate_lock(store, self, st);
        if (self->health->dead) {
            // The controller is queued before the death routine is awaited. Afterwards the hero
            // would already be past it, and the explosion would come too late.
            if (EntityPtr c = make(store, text(self->extra.get("death_dmg_controller")))) {
                c->extra.set("source_id", static_cast<double>(self->id));
                place(c, pos_of(*self));
                queue_insert(store, c);
            }
            co_await y_hero_frame_death(store, self, st);
        }
        if (is_stunned(*self)) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        bool killed = false;
        // Several rally orders may follow one another, so they are handled until none is pending.
        // A true result breaks off and starts the pass again, which brings the death check first.
        while (rally_pending(*self)) {
            const std::optional<bool> r = co_await y_hero_new_rally(store, self);
            if (r && *r) {
                killed = true;
                break;
            }
            // A new post has a minefield of its own, so a verdict of "no room" from the old one no
            // longer holds.
            self->extra.set("max_mines_near", false);
        }
        if (killed) {
            co_await next_tick();
            continue;
        }
        if (hero_frame_levels(*self)) (void)co_await y_hero_frame_level_up(store, self, Name("levelup"));
        StepResult melee;
        if (auto step = start_hero_melee_attacks(store, self, melee)) melee = co_await std::move(*step);
        // Melee comes before the special attacks. The pass goes on just when melee had no target
        // and there is no walk back to the post left to make.
        if (melee.busy || melee.status != A_NO_TARGET || soldier_go_back_step(store, self)) {
            co_await next_tick();
            continue;
        }
        const bool free = !self->soldier->target_id;
        if (Ref<Attack> u = hero_timed(*self, k_ultimate); u && free && hero_attack_ready(store, *u)) {
            co_await y_ultimate(store, self, u, count);
            co_await next_tick();
            continue;
        }
        bool done = false;
        // The mortar is the one special attack here that does not ask for `free`, so it may fire
        // while the hero has a melee target.
        if (Ref<Attack> m = hero_timed(*self, k_mortar); m && hero_attack_ready(store, *m)) {
            done = co_await y_mortar(store, self, m);
        }
        if (!done && rifle && free && hero_attack_ready(store, *rifle)) done = co_await y_rifle(store, self, rifle, count);
        // Mines come last, and wait until a wave group has begun, the hero has no melee target and
        // the field is not marked full.
        if (Ref<Attack> b = hero_timed(*self, k_mines); !done && b && free && hero_attack_ready(store, *b) &&
                                                         !self->extra.get("max_mines_near").truthy() &&
                                                         store.wave_group_number > 0) {
            done = co_await y_mines(store, self, b);
        }
        if (!done) {
            // Regeneration belongs to idle passes: a pass that ended in an attack skips it.
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

// ---- bullets ----

EntityPtr source_hero(const Store& store, const Entity& bullet) {
    return find_entity(store, bullet.bullet->source_id);
}

// The talent is read from the hero when the bullet acts. If he cannot be found by then, the bullet
// keeps its own `reduce_armor`.
void talent_1_pierce(const Store& store, Entity& bullet) {
    const EntityPtr hero = source_hero(store, bullet);
    if (hero && hero->hero && hero_skill_on(*hero, "talent_1")) {
        bullet.bullet->reduce_armor = hero_skill(*hero, "talent_1")->get("reduce_armor").number_or(0);
    }
}

double bullet_roll(Store& store, const Bullet& b) {
    const auto lo = static_cast<std::int64_t>(b.damage_min.number_or(0));
    const auto hi = static_cast<std::int64_t>(b.damage_max.number_or(0));
    // The bounds are cut to whole numbers, and an upper bound below the lower one is raised to it
    // so the range stays valid. The factor is applied after the roll: 10 to 14 with 1.5 gives 15,
    // 16.5, 18, 19.5 or 21.
    return static_cast<double>(store_random(store).integer(lo, std::max(lo, hi))) * b.damage_factor;
}

void release_hit_payload(Store& store, const EntityPtr& self, Vec2 at) {
    if (!self->bullet->hit_payload) return;
    PayloadOrders orders;
    orders.aura_level = self->bullet->level;
    const EntityId id = self->id;
    const double factor = self->bullet->damage_factor;
    const std::optional<EntityId> hero = self->bullet->source_id;
    // The values are copied into the function, so it does not depend on the bullet when it
    // prepares the payload's entities. Auras get the hero as their source and not the bullet,
    // while a payload bullet inherits the damage factor.
    orders.prepare = [id, factor, hero](Entity& e) {
        if (e.aura) {
            e.aura->source_id = hero;
            e.aura->extra.set("bullet_id", static_cast<double>(id));
        }
        if (e.bullet) e.bullet->damage_factor = factor;
    };
    (void)release_payload(store, self->bullet->hit_payload, at, orders);
}

// The bullet has no flight: it strikes on its first update and is removed in the same one. A
// target that is gone or dead gets no damage, and then no effect or payload appears either.
Task<> rifle_bullet_update(EntityPtr self, Store& store, Ref<MainScript>) {
    talent_1_pierce(store, *self);
    const Bullet& b = *self->bullet;
    const EntityPtr target = find_entity(store, b.target_id);
    if (target && !is_dead(*target)) {
        if (EntityPtr d = bullet_damage_record(store, b, target->id, self->id, std::round(bullet_roll(store, b)), true)) {
            d->damage->xp_dest_id = b.xp_dest_id;
            d->damage->xp_gain_factor = b.xp_gain_factor;
            queue_damage(store, d);
        }
        // The effect sits on the body. It goes to the feet when the bullet asks for that and the
        // target is not flying.
        const bool offset = !(b.hit_fx_ignore_hit_offset && !is_flying(*target));
        const Vec2 at = offset ? hit_point(*target) : pos_of(*target);
        if (EntityPtr fx = make(store, b.hit_fx)) {
            place(fx, at);
            herokit::start_sprites(fx, now(store));
            queue_insert(store, fx);
        }
        release_hit_payload(store, self, pos_of(*target));
    }
    queue_remove(store, self);
    co_return;
}

Task<> slayer_bullet_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    const EntityPtr target = find_entity(store, self->bullet->target_id);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    if (target->health) {
        const bool big = target->vis && (target->vis->flags & (F_BOSS | F_MINIBOSS));
        const double pct = self->extra.get(big ? "boss_hp_pctg" : "hp_pctg").number_or(0);
        // The share of maximum health is added to both bounds, so the width of the roll stays as
        // it was: 5 % of 1000 turns 20 to 30 into 70 to 80. Bosses and minibosses use a share of
        // their own.
        const double add = pct * target->health->hp_max;
        double lo = self->bullet->damage_min.number_or(0) + add;
        double hi = self->bullet->damage_max.number_or(0) + add;
        if (const Value& cap = self->extra.get("damage_cap"); cap.is_number()) {
            lo = std::max(lo, cap.number_or(0));
            hi = std::max(hi, cap.number_or(0));
        }
        self->bullet->damage_min = lo;
        self->bullet->damage_max = hi;
    }
    talent_1_pierce(store, *self);
    release_hit_payload(store, self, pos_of(*target));
    // The ray routine takes over from here, so damage bounds and armour reduction have to be on
    // the bullet before this call.
    co_await ray5_simple_update(self, store, script);
}

Task<> power_bullet_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    talent_1_pierce(store, *self);
    // A missing target just skips the payload here. The ray routine runs in either case.
    if (const EntityPtr target = find_entity(store, self->bullet->target_id)) {
        release_hit_payload(store, self, pos_of(*target));
    }
    co_await ray5_simple_update(self, store, script);
}

// ---- the parabola ----

bool parabola_insert(const EntityPtr& self, Store& store, MainScript&) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    // The lower limit keeps a flight time of 0 from causing a division by zero.
    const double t = std::max(b.flight_time.value_or(1), 1e-6);
    self->extra.set("_vx", (to.x - from.x) / t);
    // This is the upward speed that brings the shell to its target after `t` seconds. For a target
    // 100 units away on the same level, 1 s and gravity -800, the speeds are 100 across and 400
    // up, which peaks at a height of 100.
    self->extra.set("_vy", (to.y - from.y - b.g * t * t / 2) / t);
    b.ts = now(store);
    self->extra.set("_last_x", from.x);
    self->extra.set("_last_y", from.y);
    if (const Ref<Sprite> s = first_sprite(*self)) {
        s->hidden = false;
        if (b.rotation_speed) {
            s->r = 0;
            // The spin is reversed for shells flying to the right, so they roll in the direction
            // of flight on both sides.
            if (to.x > from.x) b.rotation_speed = -*b.rotation_speed;
        }
    }
    return true;
}

Task<> parabola_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Bullet& b = *self->bullet;
    const Vec2 from = b.from.value_or(pos_of(*self));
    const Vec2 to = b.to.value_or(from);
    const double t = b.flight_time.value_or(1);
    const double vx = self->extra.get("_vx").number_or(0);
    const double vy = self->extra.get("_vy").number_or(0);
    Vec2 last = from;
    EntityPtr trail = b.particles_name ? make(store, b.particles_name) : EntityPtr{};
    if (trail) {
        place(trail, from);
        if (trail->particle_system) trail->particle_system->track_id = self->id;
        queue_insert(store, trail);
    }
    const std::optional<double> change_z = modkit::number_field(self->extra, "change_z_time");
    const double launched = b.ts.value_or(now(store));
    // The loop ends one tick before the flight time is up, so the shell is not drawn past its
    // target. With a flight of 1 s at 30 ticks a second it stops after 29 ticks.
    while (!time_reached(now(store) - launched + store.tick_length, t)) {
        co_await next_tick();
        last = pos_of(*self);
        const double e = now(store) - launched;
        // The position is computed from the launch values and the elapsed time, not added up step
        // by step, so errors do not build up and the path is the same at each tick rate.
        place(self, {from.x + vx * e, from.y + vy * e + b.g * e * e / 2});
        if (const Ref<Sprite> s = first_sprite(*self)) {
            if (b.rotation_speed) s->r += *b.rotation_speed * store.tick_length;
            if (change_z && e > *change_z) {
                if (const Value& z = self->extra.get("change_z_midflight"); z.is_number()) s->z = z.number_or(s->z);
            }
        }
    }
    if (b.payload) {
        PayloadOrders orders;
        orders.aura_level = b.level;
        const std::optional<EntityId> src = b.source_id;
        const double ts = now(store);
        orders.prepare = [src, ts](Entity& e) {
            // The source's id is also put in the free fields, because a mine released here reads
            // it from there to find its hero. A missing source is stored as nil, which the mine
            // checks for.
            e.extra.set("source_id", src ? Value(static_cast<double>(*src)) : Value());
            if (e.aura) e.aura->source_id = src;
            if (e.render) {
                for (const Ref<Sprite>& s : e.render->sprites) s->ts = ts;
            }
        };
        (void)release_payload(store, b.payload, to, orders);
    }
    if (EntityPtr fx = make(store, b.hit_fx)) {
        place(fx, to);
        herokit::start_sprites(fx, now(store));
        queue_insert(store, fx);
    }
    if (EntityPtr d = make(store, b.hit_decal)) {
        // The decal is placed at `last`, the position before the final step, while payload and
        // effect use the exact target point.
        place(d, last);
        herokit::start_sprites(d, now(store));
        queue_insert(store, d);
    }
    if (trail) queue_remove(store, trail);
    // Shells that carry just a payload have no damage of their own and skip the blast.
    if (!b.damage_min.is_nil() && !b.damage_max.is_nil() && b.damage_max.number_or(0) > 0) {
        for (const EntityPtr& e : find_enemies_in_range(store, store.entities, to, 0, b.damage_radius, b.damage_flags,
                                                        b.damage_bans)) {
            // `bullet_roll` has already applied the damage factor, so it is divided out again and
            // the record receives the bare roll.
            if (EntityPtr d = bullet_damage_record(store, b, e->id, self->id, bullet_roll(store, b) / b.damage_factor, false)) {
                if (b.xp_gain_factor && b.source_id) {
                    d->damage->xp_gain_factor = b.xp_gain_factor;
                    d->damage->xp_dest_id = b.source_id;
                }
                queue_damage(store, d);
            }
        }
    }
    if (const std::optional<Name> exit = name_of(self->extra.get("exit_animation"))) {
        if (const Ref<Sprite> s = first_sprite(*self)) {
            // The spin is undone so that the closing animation is drawn upright. The shell stays
            // in the world until that animation ends.
            s->r = 0;
            if (const Value& z = self->extra.get("exit_z"); z.is_number()) s->z = z.number_or(s->z);
        }
        co_await y_animation_play(store, self, exit, std::nullopt, now(store), 1, 1);
    }
    queue_remove(store, self);
}

// ---- the mine ----

Task<> mine_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // The mine finishes its first animation before it begins to look for enemies, and before it
    // answers a `trigger` from outside.
    co_await y_animation_wait(store, self);
    animation_start(self, k_idle, std::nullopt, now(store), true, 1);
    const Aura& a = *self->aura;
    const double trigger = self->extra.get("trigger_radius").number_or(0);
    // What sets the mine off and what it hurts are separate choices: these bans apply to the
    // search, the aura's `vis_bans` to the blast.
    const auto trigger_bans = static_cast<std::uint32_t>(self->aura->extra.get("vis_bans_trigger").number_or(0));
    bool armed = false;
    while (!self->extra.get("trigger").truthy()) {
        // An enemy found on one tick sets off the mine on the next, because the wait at the end of
        // the loop comes between.
        if (armed) break;
        armed = !find_enemies_in_range(store, store.entities, pos_of(*self), 0, trigger, a.vis_flags, trigger_bans).empty();
        co_await next_tick();
    }
    animation_start(self, Name("explode"), std::nullopt, now(store), false, 1);
    if (const Ref<Sprite> s = first_sprite(*self)) s->z = Z_OBJECTS;
    queue_sound(store, name_of(self->extra.get("sound_hit")));
    const double dmin = self->extra.get("damage_min").number_or(0);
    const double dmax = self->extra.get("damage_max").number_or(0);
    const bool flat = self->extra.get("ignore_dist_factor").truthy();
    const Value& factor = self->extra.get("damage_factor");
    const auto type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_EXPLOSION));
    for (const EntityPtr& e : find_targets_in_range(store, store.entities, pos_of(*self), 0, a.radius, a.vis_flags,
                                                    a.vis_bans)) {
        // With `ignore_dist_factor`, each victim gets a roll of its own over the whole range.
        // Otherwise damage falls with the distance factor: for 20 to 60, a factor of 0 gives 60,
        // 0.5 gives 40 and 1 gives 20.
        double value = flat ? static_cast<double>(store_random(store).integer(static_cast<std::int64_t>(dmin),
                                                                               static_cast<std::int64_t>(dmax)))
                            : std::floor(dmax - (dmax - dmin) * dist_factor_inside_ellipse(pos_of(*e), pos_of(*self), a.radius));
        // The factor is optional, and its product is rounded up.
        if (factor.is_number()) value = std::ceil(value * factor.number_or(1));
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->damage_type = type;
        d->damage->value = value;
        d->damage->source_id = self->id;
        d->damage->target_id = e->id;
        if (const Value& r = self->extra.get("reduce_armor"); r.is_number()) d->damage->reduce_armor = r.number_or(0);
        queue_damage(store, d);
        ModOrders orders;
        orders.level = a.level;
        orders.source_id = self->id;
        (void)queue_mods(store, a.mod ? Value(std::string(a.mod->view())) : a.extra.get("mods"), e->id, orders);
    }
    if (EntityPtr decal = make(store, text(self->extra.get("hit_decal")))) {
        place(decal, pos_of(*self));
        herokit::start_sprites(decal, now(store));
        queue_insert(store, decal);
    }
    const Value& src = self->extra.get("source_id");
    // The explosion frees a place, so the hero may look for a spot again. A mine without a source,
    // or whose hero is gone, has nobody to tell.
    if (const EntityPtr hero = src.is_number() ? find_entity(store, static_cast<EntityId>(src.number_or(0))) : EntityPtr{})
        hero->extra.set("max_mines_near", false);
    co_await y_animation_wait(store, self);
    queue_remove(store, self);
}

// ---- the controllers and the casing ----

Task<> death_explosion_update(EntityPtr self, Store& store, Ref<MainScript>) {
    (void)co_await y_wait(store, self->extra.get("time_to_spawn").number_or(0));
    // The hero is looked up after the wait, so the explosion appears where he is at that moment.
    // If he is gone, the controller's own position serves.
    const EntityPtr hero = find_entity(store, static_cast<EntityId>(self->extra.get("source_id").number_or(0)));
    // The entity's own `aura` is a component, so the explosion's name has a field of its own.
    if (EntityPtr a = make(store, text(self->extra.get("explosion_aura")))) {
        place(a, hero ? pos_of(*hero) : pos_of(*self));
        if (a->aura) a->aura->source_id = hero ? std::optional<EntityId>(hero->id) : std::nullopt;
        queue_insert(store, a);
    }
    queue_remove(store, self);
}

bool plays_one_of(const EntityPtr& hero, const Value& names) {
    const Ref<Sprite> s = hero ? first_sprite(*hero) : Ref<Sprite>{};
    const Table* t = names.if_table();
    if (!s || !t) return false;
    for (const Value& n : t->array()) {
        const std::string_view v = text(n);
        // Part of a name is enough: "shoot" also matches a longer name such as "shoot_up2". This
        // lets one entry cover the angle and digit forms of an animation.
        if (!v.empty() && s->name.view().find(v) != std::string_view::npos) return true;
    }
    return false;
}

Task<> casing_controller_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr hero = find_entity(store, static_cast<EntityId>(self->extra.get("source_id").number_or(0)));
    const Value names = self->extra.get("animation_names");
    const double started = now(store);
    // The wait ends when the time is up or when the hero leaves the listed animations, whichever
    // comes first.
    while (!time_reached(now(store) - started, self->extra.get("time_to_spawn").number_or(0)) &&
           plays_one_of(hero, names)) {
        co_await next_tick();
    }
    // This second check tells the two endings apart: if the hero has left the animation, no casing
    // falls. It also proves that `hero` exists, which the use of `*hero` below relies on.
    if (plays_one_of(hero, names)) {
        const double amount = self->extra.get("amount_to_spawn").number_or(0);
        // The sound belongs to a handful of casings. A single one falls silently.
        if (amount > 1) queue_sound(store, name_of(self->extra.get("sound")));
        const Vec2 origin = modkit::vec_of(self->extra.get("spawn_origin")).value_or(pos_of(*self));
        const Vec2 off = modkit::vec_of(self->extra.get("spawn_offset")).value_or(Vec2{});
        // At most four casings are made, whatever amount was asked for.
        const int n = static_cast<int>(std::min(amount, 4.0));
        for (int i = 1; i <= n; ++i) {
            EntityPtr c = make(store, text(self->extra.get("casing")));
            if (!c) break;
            // The casings are spread over the ground 3 units apart, with up to 3 units of chance
            // either way: the first is centred on -3 and the fourth on 6.
            const double r = 3.0 * (i - 2) + (store_random(store).real() * 6 - 3);
            place(c, origin + off + Vec2{0, r});
            // Each casing has its own ground line. The spawn offset is left out of it, so a casing
            // that starts higher has that height to fall.
            c->extra.set("y_origin", origin.y + r);
            // The template's direction suits a hero who faces left, so it is mirrored when his
            // sprite is not flipped.
            if (!herokit::flipped(*hero)) {
                Vec2 d = modkit::vec_of(c->extra.get("initial_direction_v")).value_or(Vec2{});
                c->extra.set("initial_direction_v", Value(Table::make_record({{"x", -d.x}, {"y", d.y}})));
            }
            queue_insert(store, c);
        }
    }
    queue_remove(store, self);
}

Task<> casing_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Random& rnd = store_random(store);
    Vec2 dir = modkit::vec_of(self->extra.get("initial_direction_v")).value_or(Vec2{1, 1});
    // A small random turn keeps casings from flying alike. The direction is brought back to length
    // 1 afterwards, so the turn does not change the speed. A direction of zero length is left
    // alone, as it cannot be divided.
    dir += Vec2{rnd.real() * 0.04 - 0.02, rnd.real() * 0.12 - 0.06};
    const double len = std::hypot(dir.x, dir.y);
    if (len > 0) dir = dir * (1 / len);
    const Vec2 first_dir = dir;
    double speed = self->extra.get("initial_speed").number_or(0) * (0.9 + rnd.real() * 0.2);
    Vec2 v = dir * speed;
    const double g = self->extra.get("g").number_or(-900);
    const double ground = self->extra.get("y_origin").number_or(self->pos->y);
    const double bounces = self->extra.get("bounces").number_or(0);
    const double elasticity = self->extra.get("elasticity").number_or(0.5);
    double bounced = 0;
    // The first step happens before the first wait and uses one frame of fixed length. Later steps
    // use the tick length.
    double dt = fts(1);
    while (true) {
        place(self, pos_of(*self) + v * dt);
        if (const Ref<Sprite> s = first_sprite(*self)) s->r += -(v.x > 0 ? 1 : (v.x < 0 ? -1 : 0)) * 20 * dt;
        // Landing needs a downward speed, so a casing that starts on its ground line can still
        // rise from it.
        if (self->pos->y <= ground && v.y < 0) {
            if (bounced >= bounces) break;
            bounced += 1;
            self->pos->y = ground;
            speed *= elasticity;
            // A bounce goes off in the launch direction again, at reduced speed: 200 with an
            // elasticity of 0.5 becomes 100, then 50. With two bounces allowed, the third landing
            // ends the movement.
            v = first_dir * speed;
        }
        v.y += g * dt;
        co_await next_tick();
        dt = store.tick_length;
    }
    if (const Ref<Sprite> s = first_sprite(*self)) {
        s->r = 0;
        // Once at rest, the casing is drawn with the ground decals, below the units that walk over
        // it.
        s->z = Z_DECALS;
    }
    co_await y_animation_play(store, self, name_of(self->extra.get("rest_anim")), std::nullopt, now(store), 1, 1);
    (void)co_await y_wait(store, 2);
    // After two seconds on the ground, a casing with a tween has it started from now and is not
    // removed here. One without a tween is removed at once.
    if (self->tween) {
        self->tween->disabled = false;
        self->tween->ts = now(store);
    } else {
        queue_remove(store, self);
    }
}

}  // namespace

// Templates find their routines through these names, so a renamed template needs the same change
// here. The parabola and the hero are the two with an insert step, and `parabola_update` reads the
// speeds which that step stored.
void register_vizoz_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& hero = s["hero_vizoz"];
    hero.insert = &vizoz_insert;
    hero.update = &vizoz_update;
    s["bullet_vizoz"].update = &rifle_bullet_update;
    s["bullet_vizoz_skill_c"].update = &slayer_bullet_update;
    s["bullet_vizoz_ultimate"].update = &power_bullet_update;
    BehaviourRecord& parabola = s["bullet_vizoz_skills_parabola"];
    parabola.insert = &parabola_insert;
    parabola.update = &parabola_update;
    s[k_mine].update = &mine_update;
    s["controller_vizoz_death_explosion"].update = &death_explosion_update;
    s["controller_vizoz_spawn_casing"].update = &casing_controller_update;
    s["fx_vizoz_bullet_casing"].update = &casing_update;
}

HeroLevelUpFn vizoz_level_up_fn() {
    return &vizoz_level_up;
}

}  // namespace zq::game

/*
 * Drives a tree that either fights from its spot or sends out a walking unit instead.
 * tower_tree_update answers purchases, mode orders and the unit's arrival, then runs a pass for
 * the current mode, while soldier_tree_update is the unit's own loop. They talk through free
 * fields: the tower sets return_to_tower and a new rally point, the unit answers with
 * arrived_to_tower. Both modes stamp the tower's timed attacks, so changing mode does not refresh
 * a skill. Skills act through queued auras, decals and seeds with routines of their own. Mode,
 * death and name sit in the tower's persistent data.
 */
#include "game/towers/tree_tower.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/bombs.hpp"
#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

constexpr std::array<std::string_view, 3> k_tree_skills{"skill_a", "skill_b", "skill_c"};
const Name k_walk("walk");

// The persistent record must already exist, as it is dereferenced without being created. State
// that has to survive an upgrade goes here, not into TreeState.
FreeFields& kept(const EntityPtr& t) { return t->tower_upgrade_persistent_data->extra; }
// A tree whose mode was never written counts as being in tower mode.
double current_mode(const EntityPtr& t) { return kept(t).get("current_mode").number_or(TREE_MODE_TOWER); }
bool kept_flag(const EntityPtr& t, std::string_view k) { return kept(t).get(k).truthy(); }

// Indices count from 1, and the callers pass 1 to 4. A missing or short list gives an empty
// reference, which the callers test before use.
Ref<Attack> timed_at(const EntityPtr& e, std::size_t i) {
    if (!e->timed_attacks || e->timed_attacks->list.size() < i) return {};
    return e->timed_attacks->list[i - 1];
}

std::string text_of(const FreeFields& f, std::string_view k) { return std::string(f.get(k).string_or("")); }
// Missing and empty text both become no name, so the result can go straight to an animation or
// sound call.
std::optional<Name> name_of(const FreeFields& f, std::string_view k) {
    const std::string s = text_of(f, k);
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}
Vec2 point_of(const Value& v, Vec2 fallback = {}) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(fallback.x), t->get("y").number_or(fallback.y)} : fallback;
}
Value delayed(double frames) { return Value(Table::make_record({{"delay", fts(frames)}})); }

// Makes a new record for each call, so a unit's rally point is never the tower's own record, and
// moving one leaves the other where it was.
Ref<Pos> pos_record(Vec2 p) {
    Ref<Pos> r = Ref<Pos>::make();
    r->x = p.x;
    r->y = p.y;
    return r;
}

// The point on the range ellipse of `radius` around `c` at `angle`.
Vec2 on_ellipse(Vec2 c, double radius, double angle) {
    // Only the vertical part is scaled by RANGE_ASPECT. At angle 0 the point lies a full radius to
    // the right, and at a quarter turn it lies RANGE_ASPECT times the radius along y.
    return {c.x + radius * std::cos(angle), c.y + RANGE_ASPECT * radius * std::sin(angle)};
}

// The entity is made and placed but not queued, so callers can set its source, damage or target
// before inserting it. An empty name means that nothing is configured and returns none without a
// log entry, while a name that cannot be created is logged as an error.
EntityPtr make(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = name.empty() || !store.services.db ? EntityPtr() : store.services.db->create_entity(name);
    if (!e) {
        if (!name.empty()) behaviour_log(store).error("tree: template %s not found", name);
        return {};
    }
    if (!e->pos) e->pos = Ref<Pos>::make();
    e->pos->x = at.x;
    e->pos->y = at.y;
    return e;
}

// Stamps the sprites with the present time so that their animations count from now.
void start_sprites_now(Store& store, const EntityPtr& e) {
    if (!e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) s->ts = now(store);
}

bool ready(const Store& store, const Ref<Attack>& a) { return a && !a->disabled && attack_ready(store, *a); }

// The result is at least 1, so a missing, zero or negative setting still asks for one enemy.
std::size_t min_targets(const Attack& a) {
    return static_cast<std::size_t>(std::max(1.0, a.extra.get("min_targets").number_or(1)));
}

// A skill's trigger: the foremost enemy within its reach of `from` and the
// count of enemies there, or none when fewer than its least count stand.
std::optional<ForemostEnemy> skill_trigger(const Store& store, const Attack& a, Vec2 from, std::uint32_t path_flags) {
    auto found = find_foremost_enemy(store, store.entities, from, 0, a.max_range.value_or(0), 0.0, a.vis_flags,
                                     a.vis_bans, {}, 0, path_flags);
    // The search result lists the enemies found in reach, so its size is the count. With
    // min_targets at 3 and two enemies in reach, the skill does not trigger.
    if (!found || found->sorted.size() < min_targets(a)) return std::nullopt;
    return found;
}

// The landing point of a seed: the predicted place of the first enemy in
// foremost order that stands on land or ice and not on a no-walk cell.
std::optional<Vec2> seed_landing(Store& store, const Attack& a, Vec2 from) {
    double flight = 0;
    if (const EntityPtr b = a.bullet && store.services.db ? store.services.db->find_template(a.bullet->view()) : EntityPtr();
        b && b->bullet) {
        // The flight time comes from the bullet's template, because the seed itself is not made
        // until the throw. Without a template it counts as zero.
        flight = b->bullet->flight_time.value_or(0);
    }
    // The search looks ahead by wind-up plus flight. A shoot time of 0.5 and a flight of 1 second
    // aim at where enemies will be 1.5 seconds from now.
    const double prediction = a.shoot_time.value_or(0) + flight;
    auto found =
        find_foremost_enemy(store, store.entities, from, 0, a.max_range.value_or(0), prediction, a.vis_flags, a.vis_bans);
    if (!found) return std::nullopt;
    for (const EntityPtr& e : found->sorted) {
        // The predicted place is read from the enemy's FFE_POS field, falling back to where the
        // enemy stands.
        const Vec2 p = point_of(e->extra.get(FFE_POS), pos_of(*e));
        const TerrainGrid* g = store.services.grid;
        // Without a terrain grid there is nothing to test against, so the foremost enemy's place
        // is accepted.
        if (!g) return p;
        if (g->cell_is(p.x, p.y, TERRAIN_LAND | TERRAIN_ICE) && !g->cell_is(p.x, p.y, TERRAIN_NOWALK)) return p;
    }
    return std::nullopt;
}

void shoot_seed(Store& store, const Attack& a, Vec2 from, Vec2 to, EntityId source, double damage_factor) {
    EntityPtr b = make(store, a.bullet ? a.bullet->view() : std::string_view(), from);
    // A missing bullet ends the throw before the sound is queued, so no sound plays without a
    // seed.
    if (!b || !b->bullet) return;
    b->bullet->damage_factor = damage_factor;
    b->bullet->from = from;
    b->bullet->to = to;
    b->bullet->source_id = source;
    b->bullet->level = 1;
    queue_insert(store, b);
    queue_sound(store, a.sound);
}

// The grab decal on `target`, by `source`; refused by its insert when the
// target has gone.
void grab(Store& store, const Attack& a, std::optional<EntityId> target, EntityId source, Vec2 at) {
    EntityPtr d = make(store, text_of(a.extra, "instakill_decal"), at);
    if (!d) return;
    // The decal carries the damage type, target and source in free fields, because the kill is
    // dealt later by its own update and not here.
    d->extra.set("damage_type", static_cast<double>(a.damage_type.value_or(DAMAGE_INSTAKILL)));
    d->extra.set("target_id", target ? Value(static_cast<double>(*target)) : Value());
    d->extra.set("source_id", static_cast<double>(source));
    queue_insert(store, d);
}

// The limits are compared with maximum health, not with what is left, and both ends count: with
// limits 200 and 800, an enemy of 800 passes and one of 801 does not. A missing upper limit reads
// as 0, which rules out enemies with positive maximum health.
bool can_instakill(const Attack& a, const Entity& e) {
    if (is_dead(e) || !e.health) return false;
    const double hp_max = e.health->hp_max;
    if (hp_max < a.extra.get("min_hp_max").number_or(0) || hp_max > a.extra.get("max_hp_max").number_or(0)) {
        return false;
    }
    if ((e.health->immune_to & DAMAGE_INSTAKILL) != 0) return false;
    // A tracked first sprite means that the enemy is already held, since the grab decal's insert
    // sets that field. This keeps two grabs off the same enemy.
    return !(e.render && !e.render->sprites.empty() && e.render->sprites[0]->track_id);
}

// ---- the tower ----

std::optional<Name> dead_anim(const EntityPtr& t, std::string_view key) {
    const Table* anims = t->extra.get("tower_dead_anims").if_table();
    const std::string_view s = anims ? anims->get(key).string_or("") : std::string_view();
    return s.empty() ? std::nullopt : std::optional<Name>(Name(s));
}

// Working state of one tower_tree_update run, passed by reference into the tasks that it awaits.
// It is not carried to the next level's tower, so setup_from_upgrade has to rebuild what matters.
// A unit id of 0 means no unit, and the saved fields hold the look to restore later.
struct TreeState {
    EntityId unit = 0;
    double revive_ts = 0;
    std::optional<Name> saved_prefix;
    Vec2 saved_offset;
    Rect saved_click;
    double last_idle_ts = 0;
    bool ultimate_waits = false;
};

std::size_t tree_sid(const EntityPtr& t) { return static_cast<std::size_t>(t->extra.get("tree_sid").number_or(2)); }
Sprite& tree_sprite(const EntityPtr& t) { return sprite_at(t, tree_sid(t)); }

void play_tree(Store& store, const EntityPtr& t, std::optional<Name> name, bool loop) {
    animation_start(t, std::move(name), std::nullopt, now(store), loop, tree_sid(t), true);
}

// Queued entities are searched too, because a unit that was just spawned is not yet in the store
// when the tower next asks for it.
EntityPtr unit_of(const Store& store, const TreeState& st) { return st.unit ? find_live_or_queued(store, st.unit) : EntityPtr(); }

// The unit's spot at the tree: the tower plus the tree sprite's offset now.
Vec2 unit_spot(const EntityPtr& t) {
    // The answer follows the sprite's present offset, so it changes when enter_unit_look moves the
    // sprite.
    const Vec2 p = pos_of(*t);
    const Vec2 o = tree_sprite(t).offset;
    return {p.x + o.x, p.y + o.y};
}

void spawn_cover(Store& store, const EntityPtr& t) {
    EntityPtr fx = make(store, text_of(t->extra, "spawn_fx"), pos_of(*t));
    if (!fx) return;
    const double k = t->extra.get("spawn_fx_scale").number_or(1);
    if (fx->render && !fx->render->sprites.empty()) fx->render->sprites[0]->scale = Vec2{k, k};
    start_sprites_now(store, fx);
    queue_insert(store, fx);
}

// Marks the copied levels as changed, so the new unit's first unit_purchases call applies them. A
// skill missing on either side is skipped, and a level of 0 is copied but enables nothing there.
void copy_powers_to(const EntityPtr& t, const EntityPtr& unit) {
    if (!t->powers || !unit->powers) return;
    for (std::string_view key : k_tree_skills) {
        const Table* mine = tower_power(*t, key);
        Table* its = tower_power(*unit, key);
        if (!mine || !its) continue;
        its->set("level", mine->get("level"));
        its->set("changed", true);
    }
}

void spawn_unit(Store& store, const EntityPtr& t, TreeState& st) {
    // A tower without a rally point sends the unit to its own position.
    const Vec2 rally = t->barrack->rally_pos ? Vec2{t->barrack->rally_pos->x, t->barrack->rally_pos->y} : pos_of(*t);
    EntityPtr s = make(store, t->barrack->soldier_type.view(), unit_spot(t));
    // Leaves before the state is touched, so a soldier type lacking these parts keeps the old body
    // and the old id in place.
    if (!s || !s->soldier || !s->nav_rally) return;
    // After a death the old body is still on the stage. It is removed here so that one tree does
    // not show two units.
    if (EntityPtr body = unit_of(store, st); body && body->id != s->id) queue_remove(store, body);
    // The tower id must be set before the insert is queued, since the soldier's insert hook
    // refuses a unit whose tower it cannot find.
    s->soldier->tower_id = t->id;
    s->nav_rally->pos = pos_record(rally);
    s->nav_rally->center = rally;
    // Marked new so that the unit's loop begins with a walk from the tree to this point.
    s->nav_rally->new_ = true;
    t->barrack->soldiers = {s->id};
    st.unit = s->id;
    copy_powers_to(t, s);
    queue_insert(store, s);
    emit_signal(store, "tower-spawn", t->id, s->id);
    spawn_cover(store, t);
}

void enter_unit_look(const EntityPtr& t, TreeState& st) {
    Sprite& s = tree_sprite(t);
    // The tower look is saved before it is overwritten, so this must run once per change to unit
    // mode. A second call would save the unit look, and check_transition would then restore the
    // wrong one.
    st.saved_offset = s.offset;
    const Vec2 o = point_of(t->extra.get("unit_idle_offset"), s.offset);
    s.offset = o;
    // The sort offset follows the new sprite offset, and check_transition sets it back to zero.
    s.sort_y_offset = o.y;
    if (t->ui) {
        st.saved_click = t->ui->click_rect;
        if (const Table* r = t->extra.get("unit_idle_click_rect").if_table()) {
            t->ui->click_rect = Rect{point_of(r->get("pos")), point_of(r->get("size"))};
        }
    }
}

// Orders the unit home without ending unit mode, which happens in check_transition after arrival.
// The order is stored twice: on the unit for its own loop, and in the persistent data so that an
// upgrade made during the walk can hand it on.
void cmd_return(const EntityPtr& t, const EntityPtr& unit) {
    kept(t).set("returning_to_tower", true);
    kept(t).set("soldier_return_to_tower", true);
    // With no unit, the persistent flags are still set and the tower waits for a unit that reports
    // its arrival.
    if (!unit) return;
    unit->extra.set("return_to_tower", true);
    unit->nav_rally->pos = pos_record(unit_spot(t));
    // The mark is what makes the unit's loop start a walk, or turn round in the middle of one.
    unit->nav_rally->new_ = true;
}

// The reverse of cmd_return: it clears both copies of the return order, so a unit already on its
// way home turns to the given point and its arrival there does not end unit mode.
void cmd_rally(const EntityPtr& t, const EntityPtr& unit, Vec2 to) {
    kept(t).set("returning_to_tower", false);
    kept(t).set("soldier_return_to_tower", false);
    if (!unit) return;
    unit->extra.set("return_to_tower", false);
    unit->nav_rally->pos = pos_record(to);
    unit->nav_rally->new_ = true;
}

void check_purchases(Store& store, const EntityPtr& t, const TreeState& st) {
    if (!t->powers) return;
    const EntityPtr unit = unit_of(store, st);
    // The callback handles powers whose level has changed. Skills A, C and B sit at timed attacks
    // 1, 2 and 4 of the tower, and entry 3 is the ultimate.
    answer_changed_powers(t, [&](std::string_view key, double level, Table& power) {
        const int lvl = static_cast<int>(level);
        if (key == "skill_a") {
            if (Ref<Attack> a = timed_at(t, 1)) {
                enable_skill_attack(store, *a, level, power);
                // The level is part of the aura's template name, so rank 2 selects
                // aura_tree_tower_skill_a_blind_lvl2. Each rank on sale needs a template of that
                // name.
                a->extra.set("aura", "aura_tree_tower_skill_a_blind_lvl" + std::to_string(lvl));
            }
        } else if (key == "skill_c") {
            if (Ref<Attack> c = timed_at(t, 2)) {
                enable_skill_attack(store, *c, level, power);
                c->extra.set("aura", "aura_tree_skill_c_root_lvl" + std::to_string(lvl));
            }
        } else if (key == "skill_b") {
            if (Ref<Attack> b = timed_at(t, 4)) {
                enable_skill_attack(store, *b, level, power);
                // These limits are what can_instakill reads, so a higher rank changes which
                // enemies may be grabbed.
                b->extra.set("min_hp_max", power_value(power, "min_hp_max", level));
                b->extra.set("max_hp_max", power_value(power, "max_hp_max", level));
            }
        }
        // Passes the new rank to a unit already out, which applies it in its own loop. If no unit
        // exists, copy_powers_to brings the rank along with the next one.
        if (Table* its = unit && unit->powers ? tower_power(*unit, key) : nullptr) {
            its->set("level", level);
            its->set("changed", true);
        }
    });
    if (unit && unit->powers) {
        const Table* mine = tower_power(*t, "ultimate");
        // The ultimate has no rank to copy here, so its active flag is mirrored on each call
        // without being marked as changed.
        if (Table* its = tower_power(*unit, "ultimate"); mine && its) its->set("active", mine->get("active"));
    }
}

void check_mode_change(Store& store, const EntityPtr& t, TreeState& st) {
    if (!t->extra.get("change_mode").truthy()) return;
    // The request is cleared first, so one order causes one change.
    t->extra.set("change_mode", false);
    // Leaving tower mode is immediate. Leaving unit mode is a walk: the mode stays on unit here,
    // and a further order during the walk home sends the unit back to the rally point.
    if (current_mode(t) == TREE_MODE_TOWER) {
        t->tower->extra.set("show_rally", true);
        kept(t).set("current_mode", TREE_MODE_UNIT);
        // Spawned before enter_unit_look moves the tree sprite, so the unit appears at the place
        // the tree has in its tower look.
        spawn_unit(store, t, st);
        queue_sound(store, name_of(t->extra, "sound_unit"));
        play_tree(store, t, name_of(t->extra, "unit_idle_anim"), true);
        enter_unit_look(t, st);
        return;
    }
    const EntityPtr unit = unit_of(store, st);
    if (!kept_flag(t, "returning_to_tower")) {
        cmd_return(t, unit);
    } else if (t->barrack->rally_pos) {
        cmd_rally(t, unit, Vec2{t->barrack->rally_pos->x, t->barrack->rally_pos->y});
    }
}

void check_transition(Store& store, const EntityPtr& t, TreeState& st) {
    if (!kept_flag(t, "returning_to_tower")) return;
    const EntityPtr unit = unit_of(store, st);
    // The unit's loop sets this field at the end of its walk home. Until then the tree stays in
    // unit mode, so the two never fight at the same time.
    if (!unit || !unit->extra.get("arrived_to_tower").truthy()) return;
    kept(t).set("returning_to_tower", false);
    kept(t).set("current_mode", TREE_MODE_TOWER);
    t->tower->extra.set("show_rally", false);
    spawn_cover(store, t);
    queue_sound(store, name_of(t->extra, "sound_tower"));
    queue_remove(store, unit);
    // The list and the stored id are cleared together, so later passes do not look for the removed
    // unit.
    t->barrack->soldiers.clear();
    st.unit = 0;
    play_tree(store, t, name_of(t->extra, "idle_anim"), true);
    Sprite& s = tree_sprite(t);
    // Puts back the offset that enter_unit_look saved, and the click area below likewise.
    s.offset = st.saved_offset;
    s.sort_y_offset = 0.0;
    if (t->ui) t->ui->click_rect = st.saved_click;
}

// Taken up once at the routine's start: after an upgrade in unit mode the
// look, the unit carried over and its walk home; a dead unit is raised now.
void setup_from_upgrade(Store& store, const EntityPtr& t, TreeState& st) {
    if (current_mode(t) != TREE_MODE_UNIT) return;
    play_tree(store, t, name_of(t->extra, "unit_idle_anim"), true);
    t->tower->extra.set("show_rally", true);
    for (EntityId id : t->barrack->soldiers) {
        const EntityPtr s = find_live_or_queued(store, id);
        // A soldier is taken over when it already names this tower and matches this level's
        // soldier type. Others are left out, and the stored id stays 0.
        if (s && s->soldier && s->soldier->tower_id == t->id && s->template_name == t->barrack->soldier_type) {
            st.unit = s->id;
            break;
        }
    }
    enter_unit_look(t, st);
    const EntityPtr unit = unit_of(store, st);
    if (kept_flag(t, "returning_to_tower") && unit) {
        unit->extra.set("return_to_tower", kept(t).get("soldier_return_to_tower"));
        // Arrival must be reported again to this tower, so the old answer is cleared and the walk
        // marked as new.
        unit->extra.set("arrived_to_tower", false);
        unit->nav_rally->new_ = true;
    }
    // The revive time was held in the former tower's TreeState and is gone, so the unit comes back
    // at once instead of waiting. The first-death flag is set again to catch its next death.
    if (kept_flag(t, "dead")) {
        t->extra.set("_first_frame_dead", true);
        kept(t).set("dead", false);
        spawn_unit(store, t, st);
    }
}

// The strike's ten ground decals on a ring around the range origin.
void strike_decals(Store& store, const EntityPtr& t, const Attack& a, Vec2 origin, double range) {
    const std::string name = a.hit_decal ? std::string(a.hit_decal->view()) : std::string();
    if (name.empty()) return;
    Random& rnd = store_random(store);
    const auto lo = static_cast<std::int64_t>(a.extra.get("min_random_position_offset").number_or(0));
    const auto hi = static_cast<std::int64_t>(a.extra.get("max_random_position_offset").number_or(0));
    for (int i = 1; i <= 10; ++i) {
        // Ten points 36 degrees apart at 0.6 of the range. With a range of 200 the first lies 120
        // to the right of the origin, before the random shift.
        Vec2 p = on_ellipse(origin, 0.6 * range, (i - 1) * std::numbers::pi / 5);
        // The same shift is added to x and y, so a decal moves along a diagonal. Taking the
        // smaller and larger bound keeps the draw valid if the two settings are swapped.
        const auto shift = static_cast<double>(rnd.integer(std::min(lo, hi), std::max(lo, hi)));
        p.x += shift;
        p.y += shift;
        // Points away from the path are dropped, so fewer than ten decals may appear. Without path
        // data all the points are kept.
        if (store.services.path_db && !store.services.path_db->valid_node_nearby(p.x, p.y)) continue;
        EntityPtr d = make(store, name, p);
        if (!d) continue;
        if (d->render) {
            for (const Ref<Sprite>& s : d->render->sprites) {
                s->ts = now(store);
                s->scale = Vec2{1.1, 1.1};
                // Roughly three in ten sprites are mirrored so that the ring looks less regular.
                s->flip_x = rnd.real() < 0.3;
            }
        }
        queue_insert(store, d);
    }
    (void)t;
}

Task<> basic_strike(Store& store, EntityPtr t, Ref<Attack> a, TreeState& st) {
    const Vec2 origin = tpos(t);
    const double range = t->attacks->range;
    // Looks for an enemy before the animation starts. With nobody in range the next try is put off
    // a little, which saves a search on every tick.
    if (!find_foremost_enemy(store, store.entities, origin, 0, range, 0.0, a->vis_flags, a->vis_bans)) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    play_tree(store, t, a->animation, false);
    queue_sound(store, a->sound, delayed(4));
    // The wait answers true when a block on the tower cut it. The strike then ends without a new
    // time stamp, so it is still due when the block is lifted.
    if (co_await y_wait(store, a->hit_time.value_or(0), [&] { return static_cast<bool>(t->tower->blocked); })) {
        stop_sound(store, a->sound);
        co_return;
    }
    // The cooldown counts from the hit, not from the start of the animation. With a hit time of
    // 0.4 and a cooldown of 2, the next strike is due 2.4 seconds after this one began.
    a->ts = now(store);
    const double f = t->tower->damage_factor;
    if (EntityPtr d = make(store, text_of(a->extra, "damage_aura"), origin); d && d->aura) {
        d->aura->radius = range;
        // The factor is applied to this new aura alone, so the template's own numbers stay as they
        // are and the factor does not build up from strike to strike.
        d->aura->damage_min = d->aura->damage_min.value_or(0) * f;
        d->aura->damage_max = d->aura->damage_max.value_or(0) * f;
        d->aura->source_id = t->id;
        d->extra.set("damage_factor", f);
        queue_insert(store, d);
    }
    // The second aura is separate from the damage aura and gets neither the range nor the damage
    // factor, just its source.
    if (EntityPtr r = make(store, a->hit_aura ? a->hit_aura->view() : std::string_view(), origin)) {
        if (r->aura) r->aura->source_id = t->id;
        queue_insert(store, r);
    }
    strike_decals(store, t, *a, origin, range);
    // Skills bought during the wind-up are taken up here, ahead of the skill checks that follow in
    // the same pass.
    check_purchases(store, t, st);
    co_await y_animation_wait(store, t, tree_sid(t));
    play_tree(store, t, name_of(t->extra, "idle_anim"), true);
}

// The eight cloud decals of the tower's blinding pool, on the path near a
// ring around the range origin.
void blind_clouds(Store& store, const Attack& a, Vec2 origin, double radius) {
    const PathDb* paths = store.services.path_db;
    if (!paths) return;
    Random& rnd = store_random(store);
    const auto lo = static_cast<std::int64_t>(a.extra.get("min_cloud_node_offset").number_or(0));
    const auto hi = static_cast<std::int64_t>(a.extra.get("max_cloud_node_offset").number_or(0));
    for (int i = 1; i <= 8; ++i) {
        // Eight points 45 degrees apart at 0.8 of the aura's radius. They are starting points for
        // a path search, not final places.
        const Vec2 p = on_ellipse(origin, 0.8 * radius, (i - 1) * std::numbers::pi / 4);
        NearestQuery q;
        q.valid_only = true;
        q.flags = NF_NO_BACKWARDS;
        const std::vector<NearestNode> near = paths->nearest_nodes(p.x, p.y, q);
        // A cloud is dropped when the nearest path node is a path's width or more away. An unknown
        // width counts as 0, which drops the cloud as well.
        if (near.empty() || near.front().dist >= paths->path_width(near.front().pi).value_or(0)) continue;
        const int ni = near.front().ni + static_cast<int>(rnd.integer(std::min(lo, hi), std::max(lo, hi)));
        // The random shift along the path can leave its valid part, so the node is tested again
        // before its position is used.
        if (!paths->is_node_valid(near.front().pi, ni, NF_NO_BACKWARDS)) continue;
        const auto at = paths->node_pos(PathAddress{near.front().pi, 1, ni});
        if (!at) continue;
        if (EntityPtr d = make(store, text_of(a.extra, "decal"), *at)) {
            start_sprites_now(store, d);
            if (d->render && !d->render->sprites.empty()) d->render->sprites[0]->alpha = 150;
            queue_insert(store, d);
        }
    }
}

// Serves both area skills: with clouds it is skill A, without them skill C. The trigger is tested
// once at the start, so the aura is still cast if the enemies leave during the wind-up.
Task<> tower_area_skill(Store& store, EntityPtr t, Ref<Attack> a, TreeState& st, bool clouds) {
    const Vec2 origin = tpos(t);
    // Skill A ignores nodes that its NF_NO_BACKWARDS search rules out, matching the nodes on which
    // blind_clouds may place a decal.
    if (!skill_trigger(store, *a, origin, clouds ? NF_NO_BACKWARDS : NF_ALL)) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    play_tree(store, t, a->animation, false);
    queue_sound(store, a->sound, clouds ? delayed(4) : Value());
    // No stop condition is passed, so a block that arrives now does not cut the cast, unlike the
    // strike, the grab and the seed.
    co_await y_wait(store, a->cast_time.value_or(0));
    if (EntityPtr aura = make(store, text_of(a->extra, "aura"), origin)) {
        if (aura->aura) aura->aura->source_id = t->id;
        queue_insert(store, aura);
        // Follows the aura's creation because the ring of clouds is sized by that aura's radius.
        if (clouds && aura->aura) blind_clouds(store, *a, origin, aura->aura->radius);
    }
    a->ts = now(store);
    co_await y_animation_wait(store, t, tree_sid(t));
    st.last_idle_ts = now(store);
    play_tree(store, t, name_of(t->extra, "idle_anim"), true);
}

Task<> tower_grab(Store& store, EntityPtr t, Ref<Attack> a, TreeState& st) {
    const Attack& rec = *a;
    // The filter runs inside the search, so the result is the foremost enemy that can be grabbed,
    // not the foremost enemy in general.
    auto found = find_foremost_enemy(store, store.entities, tpos(t), 0, rec.max_range.value_or(0), 0.0, rec.vis_flags,
                                     rec.vis_bans, [&](const EntityPtr& e, Vec2) { return can_instakill(rec, *e); });
    if (!found) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    const EntityPtr target = found->enemy;
    play_tree(store, t, a->animation, false);
    queue_sound(store, a->sound, delayed(5));
    if (co_await y_wait(store, a->hit_time.value_or(0), [&] { return static_cast<bool>(t->tower->blocked); })) co_return;
    // The enemy may have died, left or been caught by another tree during the wind-up. In that
    // case no decal is made and the time is not stamped, so the skill stays ready.
    if (find_entity(store, target->id) && can_instakill(*a, *target)) {
        grab(store, *a, target->id, t->id, pos_of(*target));
        a->ts = now(store);
    }
    co_await y_animation_wait(store, t, tree_sid(t));
    st.last_idle_ts = now(store);
    play_tree(store, t, name_of(t->extra, "idle_anim"), true);
}

Task<> tower_seed(Store& store, EntityPtr t, Ref<Attack> a, TreeState& st) {
    // The landing point is fixed before the wind-up, which is why seed_landing includes the shoot
    // time in its prediction.
    const std::optional<Vec2> to = seed_landing(store, *a, tpos(t));
    if (!to) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    animation_start(t, a->animation, false, now(store), false, tree_sid(t), true);
    // A block during the wind-up ends the throw without a stamp, so the ultimate is not spent.
    if (co_await y_wait(store, a->shoot_time.value_or(0), [&] { return static_cast<bool>(t->tower->blocked); })) {
        co_return;
    }
    const Vec2 o = a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset.front();
    const Vec2 p = pos_of(*t);
    // The start offset is relative to the tower's position, not to the tree sprite.
    shoot_seed(store, *a, {p.x + o.x, p.y + o.y}, *to, t->id, t->tower->damage_factor);
    a->ts = now(store);
    emit_signal(store, "tower-ultimate-used", t->id);
    co_await y_animation_wait(store, t, tree_sid(t));
    st.last_idle_ts = now(store);
    play_tree(store, t, name_of(t->extra, "idle_anim"), true);
}

Task<> tower_mode_pass(Store& store, EntityPtr t, TreeState& st) {
    // The strike uses the tower's cooldown, not the attack record's own, together with the
    // record's time stamp.
    if (Ref<Attack> basic = tower_attack_at(t, 1); basic && time_passed(now(store) - basic->ts, t->attacks->cooldown.value_or(0))) {
        co_await basic_strike(store, t, basic, st);
    }
    // Several skills can run in one pass, one after another. Each may take many ticks, so the
    // block is tested again before the next. Mode orders are answered between passes, so a cast
    // under way is finished first.
    if (Ref<Attack> a = timed_at(t, 1); ready(store, a) && !t->tower->blocked) co_await tower_area_skill(store, t, a, st, true);
    if (Ref<Attack> c = timed_at(t, 2); ready(store, c) && !t->tower->blocked) co_await tower_area_skill(store, t, c, st, false);
    if (Ref<Attack> b = timed_at(t, 4); ready(store, b) && !t->tower->blocked) co_await tower_grab(store, t, b, st);
    // The ultimate is held back while ultimate_waits is set, which lasts until the first wave
    // group begins.
    if (Ref<Attack> u = timed_at(t, 3); ready(store, u) && !st.ultimate_waits && !t->tower->blocked) {
        co_await tower_seed(store, t, u, st);
    }
}

Task<> unit_mode_pass(Store& store, EntityPtr t, TreeState& st) {
    EntityPtr unit = unit_of(store, st);
    // Mode changes are marked as disabled while the unit lies dead, and allowed again on the first
    // pass that finds a living unit or none.
    kept(t).set("disable_change_mode", unit && is_dead(*unit));
    // The flag makes this block run once per death. It is set again at revival, so a body lying
    // here for many ticks does not restart the timer.
    if (unit && is_dead(*unit) && t->extra.get("_first_frame_dead").truthy()) {
        // The revive time is taken before the two-second pause and the dying animation, so both
        // are part of the dead time.
        st.revive_ts = now(store) + unit->health->dead_lifetime;
        t->extra.set("_first_frame_dead", false);
        kept(t).set("dead", true);
        co_await y_wait(store, 2);
        Sprite& s = tree_sprite(t);
        // The sprite prefix is swapped for the dead look. The old one is saved first because
        // revival needs it back.
        st.saved_prefix = s.prefix.get();
        if (auto dead = name_of(t->extra, "tower_dead_prefix")) s.prefix = *dead;
        Task<> die = y_animation_play(store, t, dead_anim(t, "die"), std::nullopt, now(store), 1, tree_sid(t));
        co_await std::move(die);
        play_tree(store, t, dead_anim(t, "dead_idle"), true);
        st.last_idle_ts = now(store);
    }
    // A new rally point also cancels a walk home, because cmd_rally clears the return flags. The
    // mark is cleared first so that the order is carried out once.
    if (t->barrack->rally_new) {
        t->barrack->rally_new = false;
        emit_signal(store, "rally-point-changed", t->id);
        if (unit && t->barrack->rally_pos) {
            const Vec2 to{t->barrack->rally_pos->x, t->barrack->rally_pos->y};
            unit->nav_rally->center = to;
            cmd_rally(t, unit, to);
        }
    }
    // The rest of the pass concerns a fallen unit.
    if (!kept_flag(t, "dead")) co_return;
    const std::optional<Name> idle2 = dead_anim(t, "dead_idle2");
    // Without a configured interval the default is so large that the rarer idle never plays.
    if (time_passed(now(store) - st.last_idle_ts, t->extra.get("idle_when_dead_cd").number_or(1e99))) {
        play_tree(store, t, idle2, false);
        st.last_idle_ts = now(store);
    } else if (idle2 && tree_sprite(t).name == *idle2 && animation_finished(store, t, tree_sid(t))) {
        // Back to the still look once the rarer idle has played.
        play_tree(store, t, dead_anim(t, "dead_idle"), true);
    }
    // Starts when less time remains than the animation takes, so the unit appears about when the
    // dead time is over. With 20 seconds of dead time and a 1.5 second animation, it begins at
    // about 18.5.
    if (!time_reached(st.revive_ts - now(store), t->extra.get("tower_dead_revive_anim_duration").number_or(0))) {
        Task<> revive = y_animation_play(store, t, dead_anim(t, "revive"), std::nullopt, now(store), 1, tree_sid(t));
        co_await std::move(revive);
        // The prefix must be restored before the unit-mode idle is played, or that name would be
        // looked up under the dead look.
        if (st.saved_prefix) tree_sprite(t).prefix = *st.saved_prefix;
        play_tree(store, t, name_of(t->extra, "unit_idle_anim"), true);
        kept(t).set("dead", false);
        // Set again so that the new unit's death is noticed.
        t->extra.set("_first_frame_dead", true);
        spawn_unit(store, t, st);
    }
}

// ---- the treant ----

// The unit's melee damage follows its tower's factor from the values it
// first had, so the factor never compounds.
void follow_tower_factor(const EntityPtr& unit, const EntityPtr& tower) {
    // Without its tower the unit keeps the damage that it last had.
    if (!tower || !tower->tower || !unit->melee) return;
    const double f = tower->tower->damage_factor;
    for (const Ref<Attack>& a : unit->melee->attacks) {
        if (!a) continue;
        // The base is stored on the first call. With a base of 10, a factor of 1.5 gives 15, and a
        // later factor of 2 gives 20, not 30.
        if (!a->extra.get("_base_damage_min").is_number()) {
            a->extra.set("_base_damage_min", a->damage_min.optional().value_or(0));
            a->extra.set("_base_damage_max", a->damage_max.optional().value_or(0));
        }
        a->damage_min = a->extra.get("_base_damage_min").as_number() * f;
        a->damage_max = a->extra.get("_base_damage_max").as_number() * f;
    }
}

void unit_purchases(const EntityPtr& u) {
    if (!u->powers) return;
    for (std::string_view key : k_tree_skills) {
        Table* power = tower_power(*u, key);
        // A rank is applied when its mark is set, and the mark is then cleared. It is set by
        // copy_powers_to for a new unit and by check_purchases for one already out.
        if (!power || !power->get("changed").truthy()) continue;
        power->set("changed", false);
        soldier_power_upgrade(u, key);
        const double level = power->get("level").number_or(0);
        if (level <= 0) continue;
        const int lvl = static_cast<int>(level);
        if (key == "skill_a") {
            if (Ref<Attack> a = timed_at(u, 1)) {
                a->disabled = false;
                // The unit has its own cooldown per rank, while the time stamp that it is measured
                // from belongs to the tower.
                a->cooldown = power_value(*power, "cooldown", level);
                a->extra.set("aura", "aura_tree_unit_skill_a_blind_lvl" + std::to_string(lvl));
            }
        } else if (key == "skill_b") {
            if (Ref<Attack> b = timed_at(u, 2)) {
                b->disabled = false;
                b->cooldown = power_value(*power, "cooldown", level);
                b->extra.set("min_hp_max", power_value(*power, "min_hp_max", level));
                b->extra.set("max_hp_max", power_value(*power, "max_hp_max", level));
            }
        } else if (Ref<Attack> c = timed_at(u, 4)) {
            c->disabled = false;
            c->cooldown = power_value(*power, "cooldown", level);
            const Table* auras = c->extra.get("auras").if_table();
            if (auras && auras->length() > 0) {
                // The rank is limited to the list's length: with three auras, rank 4 uses the
                // third.
                const auto i = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(auras->length())));
                c->extra.set("aura", auras->at(i));
            }
        }
    }
}

// A unit skill is ready on its own record's cooldown counted from the
// tower record's stamp: one clock for both modes of the tree.
bool unit_ready(const Store& store, const Ref<Attack>& own, const Ref<Attack>& clock) {
    // If the tree cast the skill at 100 seconds and the unit's own cooldown is 20, the unit may
    // cast it at 120. Without a tower record the skill is not ready.
    return own && clock && !own->disabled && time_passed(now(store) - clock->ts, own->cooldown.value_or(0));
}

// The walk to a new rally point: nothing targets the walking treant. True
// when death or a stun cut it.
Task<bool> unit_rally(Store& store, EntityPtr u, EntityPtr tower) {
    Health& health = *u->health;
    NavRally& rally = *u->nav_rally;
    // Immunity and bans are changed for the length of the walk and put back at the end. Every way
    // out of the loop therefore breaks to the end of the function and does not return early.
    const std::uint32_t immune_before = health.immune_to;
    health.immune_to = rally.immune_to;
    std::optional<BanHandle> bans;
    if (u->vis) bans = push_bans(store, *u->vis, F_ALL, "set");
    const auto turn = [&] {
        if (auto a = animation_name_facing_point(u, k_walk, u->motion->dest)) animation_start(u, a->name, a->flip, now(store), true);
    };
    bool cut = false;
    if (rally.new_) {
        rally.new_ = false;
        // The enemy being fought is let go before leaving, so that it is not held by a unit that
        // walks away.
        unblock_target(store, *u);
        set_destination(u, Vec2{rally.pos->x, rally.pos->y});
        turn();
    }
    u->motion->arrived = false;
    while (!u->motion->arrived) {
        if (is_dead(*u) || u->unit->is_stunned) {
            cut = true;
            break;
        }
        // An order given during the walk sets the mark again, and the unit turns towards the new
        // point without ending the walk.
        if (rally.new_) {
            rally.new_ = false;
            set_destination(u, Vec2{rally.pos->x, rally.pos->y});
            turn();
        }
        // Checked once, on the first tick of the first walk. If a blockable enemy is within melee
        // range of the rally centre, the walk stops at once so that the unit can engage it.
        if (rally.extra.get("_first_time").truthy()) {
            rally.extra.set("_first_time", false);
            const Vec2 centre = rally.center.value_or(Vec2{rally.pos->x, rally.pos->y});
            const auto found = find_foremost_enemy(store, store.entities, centre, 0, u->melee->range.value_or(0),
                                                   std::nullopt, F_BLOCK, F_CLIFF, [&](const EntityPtr& e, Vec2) {
                                                       // An enemy that limits its blockers and already has
                                                       // one does not count, nor does an enemy on a no-walk
                                                       // cell.
                                                       if (e->enemy && e->enemy->max_blockers && !e->enemy->blockers.empty()) return false;
                                                       const Vec2 p = pos_of(*e);
                                                       return !(store.services.grid &&
                                                                store.services.grid->cell_is(p.x, p.y, TERRAIN_NOWALK));
                                                   });
            if (found) break;
        }
        walk(u, store.tick_length);
        co_await next_tick();
        // The speed is cleared after each tick, so a unit that stops here is not left with the
        // speed of its last step.
        u->motion->speed = {0, 0};
    }
    // An order that came in as the walk ended starts a walk of its own: this
    // arrival was at the old destination.
    if (!cut && u->motion->arrived && !rally.new_ && tower && kept_flag(tower, "returning_to_tower") &&
        u->extra.get("return_to_tower").truthy() && !u->extra.get("arrived_to_tower").truthy()) {
        // The order is swapped for the answer. The tower's check_transition reads
        // arrived_to_tower, removes the unit and returns to tower mode.
        u->extra.set("return_to_tower", false);
        u->extra.set("arrived_to_tower", true);
    }
    health.immune_to = immune_before;
    if (bans && u->vis) pop_bans(store, *u->vis, *bans);
    co_return cut;
}

// Skill A of the treant: pools along the trigger enemy's path around the
// node nearest to it, in pairs spreading out from there.
Task<> unit_blind(Store& store, EntityPtr u, Ref<Attack> a, Ref<Attack> clock) {
    const auto found = skill_trigger(store, *a, pos_of(*u), NF_NO_BACKWARDS);
    if (!found) {
        // The delay goes on the tower's record, since that is the one that unit_ready measures
        // from.
        retry_attack(store, *clock, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    const std::size_t sid = static_cast<std::size_t>(u->extra.get("tree_sid").number_or(1));
    animation_start(u, a->animation, std::nullopt, now(store), false, sid, true);
    queue_sound(store, a->sound, delayed(4));
    co_await y_wait(store, a->cast_time.value_or(0));
    const PathDb* paths = store.services.path_db;
    // The pools go on the path of the enemy that triggered the skill, which need not be the path
    // nearest to the unit. Without a path record the first path is used.
    const int pi = found->enemy->nav_path ? static_cast<int>(found->enemy->nav_path->pi) : 1;
    if (paths) {
        NearestQuery q;
        q.paths = std::vector<int>{pi};
        const Vec2 at = pos_of(*u);
        const std::vector<NearestNode> near = paths->nearest_nodes(at.x, at.y, q);
        const int n = near.empty() ? static_cast<int>(found->enemy->nav_path->ni) : near.front().ni;
        const int s = static_cast<int>(a->extra.get("node_separation").number_or(10));
        const int count = static_cast<int>(a->extra.get("aura_count").number_or(1));
        const double between = a->extra.get("wait_between_clouds").number_or(0);
        Random& rnd = store_random(store);
        const auto lo = static_cast<std::int64_t>(a->extra.get("min_cloud_node_offset").number_or(0));
        const auto hi = static_cast<std::int64_t>(a->extra.get("max_cloud_node_offset").number_or(0));
        const auto pool = [&](int node) {
            // Each pool is shifted by a random number of nodes and skipped if that leads off the
            // valid path, so fewer pools than aura_count may appear.
            const int ni = node + static_cast<int>(rnd.integer(std::min(lo, hi), std::max(lo, hi)));
            if (!paths->is_node_valid(pi, ni, NF_NO_BACKWARDS)) return;
            const auto p = paths->node_pos(PathAddress{pi, 1, ni});
            if (!p) return;
            if (EntityPtr aura = make(store, text_of(a->extra, "aura"), *p)) {
                if (aura->aura) aura->aura->source_id = u->id;
                queue_insert(store, aura);
            }
            if (EntityPtr d = make(store, text_of(a->extra, "decal"), *p)) {
                start_sprites_now(store, d);
                queue_insert(store, d);
            }
        };
        if (count % 2 == 0) {
            for (int i = 1; i <= count / 2; ++i) {
                const int off = i == 1 ? s / 2 : i * s;
                pool(n + off);
                pool(n - off);
                co_await y_wait(store, between);
            }
        } else {
            // An odd count starts with a pool at the centre node. With a count of 5 and a
            // separation of 10, the nodes are n, then n plus and minus 10, then n plus and minus
            // 20, before the random shifts.
            pool(n);
            co_await y_wait(store, between);
            for (int i = 1; i <= (count - 1) / 2; ++i) {
                pool(n + i * s);
                pool(n - i * s);
                co_await y_wait(store, between);
            }
        }
    }
    // Stamped after the last pool, so the cooldown does not include the time spent placing them.
    clock->ts = now(store);
    co_await y_animation_wait(store, u, sid);
}

Task<> unit_roots(Store& store, EntityPtr u, Ref<Attack> c, Ref<Attack> clock) {
    if (!skill_trigger(store, *c, pos_of(*u), NF_ALL)) {
        retry_attack(store, *clock, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    const std::size_t sid = static_cast<std::size_t>(u->extra.get("tree_sid").number_or(1));
    animation_start(u, c->animation, std::nullopt, now(store), false, sid, true);
    queue_sound(store, c->sound);
    co_await y_wait(store, c->cast_time.value_or(0));
    // The aura is placed where the unit stands after the wind-up, and the trigger is not tested a
    // second time.
    if (EntityPtr aura = make(store, text_of(c->extra, "aura"), pos_of(*u))) {
        if (aura->aura) aura->aura->source_id = u->id;
        queue_insert(store, aura);
    }
    clock->ts = now(store);
    co_await y_animation_wait(store, u, sid);
}

// Unlike the tower, the unit does not search: it considers just the enemy it is fighting, and only
// after its walk has arrived. Minibosses are refused, and the health limits include both ends.
bool unit_can_grab(const Store& store, const EntityPtr& u, const Attack& b) {
    if (!u->soldier->target_id || !u->motion->arrived) return false;
    const EntityPtr e = find_entity(store, *u->soldier->target_id);
    if (!e || is_dead(*e) || !e->health) return false;
    if (e->vis && (e->vis->flags & F_MINIBOSS) != 0) return false;
    const double hp_max = e->health->hp_max;
    return hp_max >= b.extra.get("min_hp_max").number_or(0) && hp_max <= b.extra.get("max_hp_max").number_or(0) &&
           (e->health->immune_to & DAMAGE_INSTAKILL) == 0;
}

Task<> unit_grab(Store& store, EntityPtr u, Ref<Attack> b, Ref<Attack> clock) {
    const std::size_t sid = static_cast<std::size_t>(u->extra.get("tree_sid").number_or(1));
    animation_start(u, b->animation, std::nullopt, now(store), false, sid, true);
    queue_sound(store, b->sound, delayed(5));
    co_await y_wait(store, b->hit_time.value_or(0));
    // The target is read again after the wind-up because it may have changed. If it has gone, the
    // decal's insert refuses and nothing is grabbed, but the cooldown is still stamped below.
    const EntityPtr target = u->soldier->target_id ? find_entity(store, *u->soldier->target_id) : EntityPtr();
    grab(store, *b, u->soldier->target_id, u->id, target ? pos_of(*target) : pos_of(*u));
    clock->ts = now(store);
    co_await y_animation_wait(store, u, sid);
}

// The treant's seed: it reads its tower again after the throw's wind-up, and
// throws nothing when the tower has left the stage meanwhile.
Task<> unit_seed(Store& store, EntityPtr u, Ref<Attack> a, Ref<Attack> clock, EntityId tower_id) {
    const std::optional<Vec2> to = seed_landing(store, *a, pos_of(*u));
    if (!to) {
        retry_attack(store, *clock, fts(SKILL_RETRY_FRAMES));
        co_return;
    }
    const std::size_t sid = static_cast<std::size_t>(u->extra.get("tree_sid").number_or(1));
    animation_start(u, a->animation, false, now(store), false, sid, true);
    co_await y_wait(store, a->shoot_time.value_or(0));
    const EntityPtr tower = find_entity(store, tower_id);
    if (!tower || tower->pending_removal || !tower->tower) co_return;
    Vec2 o = a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset.front();
    // The offset is for a unit facing one way, so it is mirrored with the sprite: an x of 20
    // becomes -20.
    if (sprite_at(u, 1).flip_x) o.x = -o.x;
    const Vec2 p = pos_of(*u);
    shoot_seed(store, *a, {p.x + o.x, p.y + o.y}, *to, u->id, tower->tower->damage_factor);
    clock->ts = now(store);
    emit_signal(store, "tower-ultimate-used", u->id);
    co_await y_animation_wait(store, u, sid);
}

// ---- roots, grab and seed ----

Task<> aura_tree_attack_roots_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Aura& a = *self->aura;
    // Works once and then removes itself. It places its effect on the enemies found in the radius,
    // up to a limit, and a missing limit means none.
    const std::vector<EntityPtr> targets =
        find_targets_in_range(store, store.entities, pos_of(*self), 0, a.radius, a.vis_flags, a.vis_bans);
    const auto most = static_cast<std::size_t>(self->extra.get("max_enemies_to_show_roots").number_or(0));
    for (std::size_t i = 0; i < targets.size() && i < most; ++i) {
        if (EntityPtr r = make(store, text_of(self->extra, "t_aura"), pos_of(*targets[i]))) {
            start_sprites_now(store, r);
            queue_insert(store, r);
        }
    }
    queue_remove(store, self);
    co_return;
}

Task<> aura_tree_unit_roots_hit_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Random& rnd = store_random(store);
    const auto lo = static_cast<std::int64_t>(self->extra.get("amount_min").number_or(0));
    const auto hi = static_cast<std::int64_t>(self->extra.get("amount_max").number_or(0));
    const auto count = rnd.integer(std::min(lo, hi), std::max(lo, hi));
    const double radius = self->aura->radius;
    const Vec2 c = pos_of(*self);
    // Best candidates of ten: each point the farthest of ten draws from
    // those already taken, so the roots spread out.
    std::vector<Vec2> points;
    for (std::int64_t n = 0; n < count; ++n) {
        Vec2 best{};
        double best_d = -1;
        for (int k = 0; k < 10; ++k) {
            // The square root spreads the points evenly over the area instead of crowding them at
            // the centre. A draw of 0.25 lands at half the radius, inside which a quarter of the
            // area lies.
            const double r = radius * std::sqrt(rnd.real());
            const double ang = rnd.real() * 2 * std::numbers::pi;
            const Vec2 p{c.x + r * std::cos(ang), c.y + RANGE_ASPECT * r * std::sin(ang)};
            // Starts very large so that the first root, with nothing to keep away from, accepts
            // its first draw.
            double d = 1e99;
            for (const Vec2& q : points) d = std::min(d, std::hypot(p.x - q.x, p.y - q.y));
            if (d > best_d) {
                best_d = d;
                best = p;
            }
        }
        points.push_back(best);
    }
    // The spreading step places neighbours in a telling order, so the points are shuffled before
    // they appear one by one.
    for (std::size_t i = points.size(); i > 1; --i) {
        std::swap(points[i - 1], points[static_cast<std::size_t>(rnd.integer(0, static_cast<std::int64_t>(i) - 1))]);
    }
    const Table* kinds = self->extra.get("to_spawn").if_table();
    std::vector<std::size_t> bag;
    const bool within_path = self->extra.get("within_path").truthy();
    for (const Vec2& p : points) {
        if (within_path && store.services.path_db && !store.services.path_db->valid_node_nearby(p.x, p.y)) continue;
        if (!kinds || kinds->length() == 0) break;
        // Kinds are drawn from a shuffled bag that is refilled when empty, so none repeats before
        // the others have had a turn. With three kinds, seven placed roots use each at least
        // twice.
        if (bag.empty()) {
            for (std::size_t i = 1; i <= kinds->length(); ++i) bag.push_back(i);
            for (std::size_t i = bag.size(); i > 1; --i) {
                std::swap(bag[i - 1], bag[static_cast<std::size_t>(rnd.integer(0, static_cast<std::int64_t>(i) - 1))]);
            }
        }
        const std::size_t pick = bag.back();
        bag.pop_back();
        if (EntityPtr r = make(store, kinds->at(pick).string_or(""), p)) {
            start_sprites_now(store, r);
            queue_insert(store, r);
        }
        const double w0 = self->extra.get("wait_between_roots_min").number_or(0);
        // A missing upper value falls back to the lower one, which makes the pause constant.
        const double w1 = self->extra.get("wait_between_roots_max").number_or(w0);
        co_await y_wait(store, w0 + (w1 - w0) * rnd.real());
    }
    queue_remove(store, self);
}

bool decal_tree_skill_b_instakill_insert(const EntityPtr& self, Store& store, MainScript&) {
    const Value& id = self->extra.get("target_id");
    const EntityPtr target = id.is_number() ? find_entity(store, static_cast<EntityId>(id.as_number())) : EntityPtr();
    // A target that has gone or has no sprite refuses the insert before anything on it is changed.
    if (!target || !target->render || target->render->sprites.empty()) return false;
    Sprite& s = *target->render->sprites[0];
    animation_start(target, Name("idle"), std::nullopt, now(store), true, 1);
    // Ties the enemy's first sprite to this decal. can_instakill also reads this field as the sign
    // that the enemy is already held.
    s.track_id = self->id;
    // The sideways shift and the turn are mirrored when the enemy faces the other way, while the
    // vertical shift is the same for both.
    const double f = s.flip_x ? -1 : 1;
    const Vec2 off = point_of(self->extra.get("offset_pos_unit"));
    s.offset = Vec2{s.offset.x + f * off.x, s.offset.y + off.y};
    s.r = s.r + f * self->extra.get("offset_rot_unit").number_or(0);
    // The enemy is stunned so that it stays in the grip until the update deals the kill.
    stun_inc(target);
    if (self->pos && target->pos) {
        self->pos->x = target->pos->x;
        self->pos->y = target->pos->y;
    }
    if (self->render && !self->render->sprites.empty()) {
        // Drawn one step above the enemy, so that the grip covers it.
        self->render->sprites[0]->draw_order = s.draw_order ? *s.draw_order + 1 : 1.0;
    }
    return true;
}

Task<> decal_tree_skill_b_instakill_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, std::nullopt, std::nullopt, now(store), false, 1, true);
    co_await y_wait(store, self->extra.get("time_to_kill").number_or(0));
    // The cover effect is queued before the enemy's sprite is hidden, so the disappearance happens
    // behind it.
    if (EntityPtr cover = make(store, text_of(self->extra, "cover"), pos_of(*self))) {
        const double k = self->extra.get("cover_scale").number_or(1);
        if (cover->render && !cover->render->sprites.empty()) cover->render->sprites[0]->scale = Vec2{k, k};
        start_sprites_now(store, cover);
        queue_insert(store, cover);
    }
    const Value& id = self->extra.get("target_id");
    const auto target_id = static_cast<EntityId>(id.number_or(0));
    if (EntityPtr d = store.services.db->create_entity("damage")) {
        // The extra flags are joined to the attack's damage type to ask for a death without an
        // explosion and without spawned units.
        d->damage->damage_type = static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_INSTAKILL)) |
                                 DAMAGE_FX_NOT_EXPLODE | DAMAGE_NO_SPAWNS;
        d->damage->target_id = target_id;
        d->damage->source_id = static_cast<EntityId>(self->extra.get("source_id").number_or(0));
        queue_damage(store, d);
    }
    // The enemy is looked up again because the wait may have outlasted it. Its sprite is hidden
    // and freed from the decal before this decal leaves the stage.
    if (EntityPtr target = find_entity(store, target_id); target && target->render && !target->render->sprites.empty()) {
        Sprite& s = *target->render->sprites[0];
        s.hidden = true;
        s.track_id = std::nullopt;
        s.track_sprite_id = std::nullopt;
        s.track_attach_point = std::nullopt;
        if (target->unit) target->unit->show_blood_pool = false;
    }
    co_await y_animation_wait(store, self, 1);
    queue_remove(store, self);
}

Task<> bullet_tree_ultimate_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    // The target point, source and seed name are copied before the flight, so the planting below
    // does not depend on what bomb_update leaves on the bullet.
    const Vec2 to = self->bullet->to.value_or(pos_of(*self));
    const EntityId source = self->bullet->source_id.value_or(0);
    const std::string seed = text_of(self->extra, "seed_bomb");
    Task<> flight = bomb_update(self, store, script);
    co_await std::move(flight);
    if (EntityPtr b = make(store, seed, to)) {
        b->extra.set("source_id", static_cast<double>(source));
        queue_insert(store, b);
    }
}

Task<> decal_tree_ultimate_bomb_update(EntityPtr self, Store& store, Ref<MainScript>) {
    animation_start(self, std::nullopt, std::nullopt, now(store), false, 1, true);
    // The seed lies on the ground for this time before it bursts, and the seedlings come after the
    // burst.
    co_await y_wait(store, self->extra.get("time_to_blow").number_or(0));
    const Vec2 c = pos_of(*self);
    if (EntityPtr burst = make(store, text_of(self->extra, "t_aura"), c)) {
        if (burst->aura) burst->aura->source_id = static_cast<EntityId>(self->extra.get("source_id").number_or(0));
        queue_insert(store, burst);
    }
    const int count = static_cast<int>(self->extra.get("spawn_count").number_or(0));
    const double radius = self->extra.get("rally_radius").number_or(0);
    for (int i = 1; i <= count; ++i) {
        // The seedlings stand evenly on the range ellipse, starting at minus 45 degrees: four of
        // them stand at -45, 45, 135 and 225. A count of zero never enters the loop, so there is
        // no division by zero.
        const Vec2 p = on_ellipse(c, radius, (i - 1) * 2 * std::numbers::pi / count - std::numbers::pi / 4);
        EntityPtr s = make(store, text_of(self->extra, "t_seedling"), p);
        if (!s) continue;
        if (s->nav_rally) {
            s->nav_rally->pos = pos_record(p);
            // Each seedling guards its own point, but they share the seed's place as centre.
            s->nav_rally->center = c;
        }
        if (s->reinforcement) s->reinforcement->extra.set("squad_id", self->extra.get("source_id"));
        queue_insert(store, s);
    }
    queue_sound(store, name_of(self->extra, "sound"));
    co_await y_animation_wait(store, self, 1);
    queue_remove(store, self);
}

bool seedling_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (self->melee) compute_attack_orders(*self);
    if (self->info) {
        std::string format = text_of(self->extra, "info.random_name_format");
        if (format.empty()) format = std::string(self->info->extra.get("random_name_format").string_or(""));
        const double n = self->info->extra.get("random_name_count").number_or(self->extra.get("info.random_name_count").number_or(1));
        // The suffix is removed and the number filled in afterwards: A_%i_NAME with a draw of 5
        // becomes A_5. Without a %i the name key is left as it was.
        if (const auto at = format.find("_NAME"); at != std::string::npos) format.erase(at, 5);
        if (const auto at = format.find("%i"); at != std::string::npos) {
            // The upper bound is kept at 1 or more, so a zero count still gives a valid draw.
            format.replace(at, 2, std::to_string(store_random(store).integer(1, std::max<std::int64_t>(1, static_cast<std::int64_t>(n)))));
            self->info->i18n_key = format;
        }
    }
    return true;
}

Task<> seedling_update(EntityPtr self, Store& store, Ref<MainScript>) {
    Random& rnd = store_random(store);
    const double idle_cd = self->extra.get("idle_when_cd").number_or(4);
    // The first pause lies between half and the whole of the setting, so 4 gives 2 to 4 seconds.
    // Later pauses run from 0 up to the whole, which keeps a group from idling in step.
    double interval = idle_cd * (0.5 + 0.5 * rnd.real());
    double last_idle = now(store);
    bool optional_idle = false;
    Reinforcement& r = *self->reinforcement;
    r.extra.set("ts", now(store));
    // Taken before the growing animation, so growth uses up part of the lifetime.
    const double started = now(store);
    Task<> grow = y_animation_play(store, self, Name("spawn"), std::nullopt, now(store));
    co_await std::move(grow);
    // The bar is shown after the growth, unless the seedling has died in the meantime.
    if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
    for (;;) {
        // Death and the end of the lifetime share one way out, so both play the same death.
        if (is_dead(*self) || time_passed(now(store) - started, r.duration)) {
            if (self->health_bar) self->health_bar->hidden = true;
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            // A seedling whose time ran out still has health left. It is marked dead here so that
            // nothing treats it as alive between now and its removal.
            if (!is_dead(*self)) {
                self->health->hp = 0.0;
                self->health->dead = true;
            }
            queue_remove(store, self);
            co_return;
        }
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
        } else {
            StepResult step;
            if (self->melee) {
                Task<StepResult> melee = y_soldier_melee_block_and_attacks(store, self);
                step = co_await std::move(melee);
            } else {
                step = StepResult::no_target();
            }
            // Idling and regeneration are for a seedling with nothing to fight. A fight under way,
            // a finished attack or one in cooldown skips them for this tick.
            const bool stop = step.busy || step.ended(A_DONE) ||
                              (step.ended(A_IN_COOLDOWN) && !self->melee->continue_in_cooldown);
            if (!stop && !(step.ended(A_IN_COOLDOWN) && self->melee->continue_in_cooldown) &&
                !soldier_go_back_step(store, self)) {
                if (time_passed(now(store) - last_idle, interval)) {
                    animation_start(self, name_of(self->extra, "idle_when_anim"), std::nullopt, now(store), false, 1, true);
                    last_idle = now(store);
                    interval = idle_cd * rnd.real();
                    optional_idle = true;
                } else if (!optional_idle || animation_finished(store, self, 1)) {
                    soldier_idle(store, self);
                }
                soldier_regen(store, self);
            }
        }
        co_await next_tick();
    }
}

}  // namespace

// Adds the damage type of the first attack to the common tower information, when that attack names
// one.
TablePtr tower_tree_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    if (const Ref<Attack>& a = tower_attack_at(self, 1); a && a->damage_type) info->set("damage_type", static_cast<double>(*a->damage_type));
    return info;
}

bool tower_tree_remove(const EntityPtr& self, Store& store, MainScript&) {
    for (const auto& [id, e] : store.entities) {
        // Finds units by the tower they name, not by the barrack's list, so a body that the list
        // no longer holds is taken too.
        if (e->pending_removal || !e->soldier || e->soldier->tower_id != self->id) continue;
        if (self->barrack && e->template_name != self->barrack->soldier_type) continue;
        queue_remove(store, e);
    }
    // The second pass covers units still waiting to be inserted, which the walk through the store
    // cannot see.
    for (EntityId id : self->barrack ? self->barrack->soldiers : std::vector<EntityId>{}) {
        if (EntityPtr s = find_live_or_queued(store, id)) queue_remove(store, s);
    }
    return true;
}

Task<> tower_tree_update(EntityPtr self, Store& store, Ref<MainScript>) {
    TreeState st;
    st.last_idle_ts = now(store);
    const Ref<Attack> ultimate = timed_at(self, 3);
    // A tree built before the first wave group must not count down its ultimate yet.
    st.ultimate_waits = ultimate && store.wave_group_number == 0;
    if (ultimate) {
        if (const Table* power = tower_power(*self, "ultimate")) {
            // The ultimate starts on cooldown, in contrast to the strike, and is disabled unless
            // the power is active.
            ultimate->ts = now(store);
            ultimate->disabled = !power->get("active").truthy();
        }
    }
    // The strike is ready at once on a new tree, as on every tower.
    if (const Ref<Attack>& basic = tower_attack_at(self, 1)) basic->ts = now(store) - self->attacks->cooldown.value_or(0);
    self->extra.set("_first_frame_dead", true);
    // The name is drawn once and kept in the persistent data, so a revived unit and one spawned
    // after an upgrade bear the same name. The soldier's insert hook reads it.
    if (kept(self).get("soldier_name_key").is_nil()) {
        std::string format = text_of(self->extra, "soldier_random_name_format");
        if (const auto at = format.find("_NAME"); at != std::string::npos) format.erase(at, 5);
        if (const auto at = format.find("%i"); at != std::string::npos) {
            const auto n = static_cast<std::int64_t>(self->extra.get("soldier_random_name_count").number_or(1));
            format.replace(at, 2, std::to_string(store_random(store).integer(1, std::max<std::int64_t>(1, n))));
        }
        kept(self).set("soldier_name_key", format);
    }
    // Runs once before the loop, so that the first pass already sees the carried mode and unit.
    setup_from_upgrade(store, self, st);
    for (;;) {
        if (st.ultimate_waits && store.wave_group_number > 0) {
            st.ultimate_waits = false;
            // The clock restarts with the first wave group. With a cooldown of 60 seconds, the
            // ultimate is ready 60 seconds after that, however early the tree was built.
            if (ultimate) ultimate->ts = now(store);
        }
        // A blocked tower skips the whole tick. Purchases and mode orders stay marked and are
        // answered once the block ends.
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        check_purchases(store, self, st);
        check_mode_change(store, self, st);
        check_transition(store, self, st);
        // The mode is read after the three checks, so a change made in this tick already chooses
        // the matching pass.
        if (current_mode(self) == TREE_MODE_TOWER) {
            Task<> pass = tower_mode_pass(store, self, st);
            co_await std::move(pass);
        } else {
            Task<> pass = unit_mode_pass(store, self, st);
            co_await std::move(pass);
        }
        co_await next_tick();
    }
}

Task<> soldier_tree_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityId tower_id = self->soldier->tower_id.value_or(0);
    EntityPtr tower = find_entity(store, tower_id);
    if (!tower) tower = find_live_or_queued(store, tower_id);
    // The unit's order differs from the tower's: here B is entry 2 and C is entry 4, while on the
    // tower C is 2 and B is 4. The clocks used below follow the tower's order.
    const Ref<Attack> own_a = timed_at(self, 1);
    const Ref<Attack> own_b = timed_at(self, 2);
    const Ref<Attack> own_u = timed_at(self, 3);
    const Ref<Attack> own_c = timed_at(self, 4);
    if (own_u) {
        const Table* power = tower ? tower_power(*tower, "ultimate") : nullptr;
        own_u->disabled = !(power && power->get("active").truthy());
    }
    // Bans stored in this field are applied once at the start and the field is cleared, so they
    // are not set again.
    if (self->vis && !self->vis->extra.get("_bans").is_nil()) {
        set_bans(*self->vis, static_cast<std::uint32_t>(self->vis->extra.get("_bans").number_or(0)));
        self->vis->extra.set("_bans", Value());
    }
    // The early stop in unit_rally is meant for a walk to the rally point, so it is turned off for
    // a unit that starts on its way home.
    self->nav_rally->extra.set("_first_time", !self->extra.get("return_to_tower").truthy());
    for (;;) {
        // New ranks are applied before the fight and the skills of the same tick.
        unit_purchases(self);
        if (is_dead(*self)) {
            if (self->ui) self->ui->can_click = false;
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            // The routine ends without removing the body. The tower notices the death, runs the
            // revive timer and removes the body when it spawns the next unit.
            co_return;
        }
        // Its tower's records are its clocks; a sold tower leaves none.
        tower = find_entity(store, tower_id);
        if (self->unit->is_stunned) {
            soldier_idle(store, self);
        } else {
            bool cut = false;
            // An order that came in just as a walk ended leaves the mark set, and this loop walks
            // again before any fighting. Death or a stun leaves it at once.
            while (self->nav_rally->new_ && !cut) {
                Task<bool> w = unit_rally(store, self, tower);
                cut = co_await std::move(w);
            }
            if (!cut) {
                // Done ahead of each melee step, so a change in the tower's factor counts from the
                // next blow.
                follow_tower_factor(self, tower);
                Task<StepResult> melee = y_soldier_melee_block_and_attacks(store, self);
                const StepResult step = co_await std::move(melee);
                // Skills wait until the melee step is free and need a tower still on the stage,
                // since the tower holds their clocks.
                if (!step.busy && tower && !tower->pending_removal) {
                    if (const Ref<Attack> clock = timed_at(tower, 1); unit_ready(store, own_a, clock)) {
                        co_await unit_blind(store, self, own_a, clock);
                    }
                    if (const Ref<Attack> clock = timed_at(tower, 2); unit_ready(store, own_c, clock)) {
                        co_await unit_roots(store, self, own_c, clock);
                    }
                    if (const Ref<Attack> clock = timed_at(tower, 4);
                        unit_ready(store, own_b, clock) && unit_can_grab(store, self, *own_b)) {
                        co_await unit_grab(store, self, own_b, clock);
                    }
                    if (const Ref<Attack> clock = timed_at(tower, 3); unit_ready(store, own_u, clock)) {
                        co_await unit_seed(store, self, own_u, clock, tower_id);
                    }
                }
                // Without a target the unit first walks back to its place, and it idles and
                // regenerates once there is no step left to take.
                if (!step.busy && step.ended(A_NO_TARGET) && !soldier_go_back_step(store, self)) {
                    soldier_idle(store, self);
                    soldier_regen(store, self);
                }
            }
        }
        co_await next_tick();
    }
}

void register_tree_tower_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_tree", {.update = &tower_tree_update, .remove = &tower_tree_remove, .get_info = &tower_tree_get_info}},
        {"soldier_tree",
         {.insert =
              [](const EntityPtr& self, Store& store, MainScript&) {
                  // The tower may itself still be queued, for example when both enter in the same
                  // tick, so queued entities are searched as well.
                  const EntityPtr tower = self->soldier && self->soldier->tower_id
                                              ? find_live_or_queued(store, *self->soldier->tower_id)
                                              : EntityPtr();
                  // A unit without its tower is refused, as it would have no clocks for its skills
                  // and nobody to raise it again.
                  if (!tower) return false;
                  if (tower->tower_upgrade_persistent_data && self->info) {
                      const std::string key = text_of(tower->tower_upgrade_persistent_data->extra, "soldier_name_key");
                      if (!key.empty()) self->info->i18n_key = key;
                  }
                  if (self->melee) compute_attack_orders(*self);
                  return true;
              },
          .update = &soldier_tree_update,
          .remove = [](const EntityPtr&, Store&, MainScript&) { return true; }}},
        {"aura_tree_attack_roots", {.update = &aura_tree_attack_roots_update}},
        {"aura_tree_unit_roots_hit", {.update = &aura_tree_unit_roots_hit_update}},
        {"decal_tree_skill_b_instakill",
         {.insert = &decal_tree_skill_b_instakill_insert, .update = &decal_tree_skill_b_instakill_update}},
        {"bullet_tree_ultimate", {.update = &bullet_tree_ultimate_update}},
        {"decal_tree_ultimate_bomb", {.update = &decal_tree_ultimate_bomb_update}},
        {"soldier_tree_ultimate_seedling", {.insert = &seedling_insert, .update = &seedling_update}},
    });
}

}  // namespace zq::game

/*
 * Runs a tower that fires single aimed shots, a three-shot ultimate and a melee unit based at the
 * tower. The tower's update loop takes in purchases and mode changes, then starts one attack as a
 * coroutine and stays suspended in it until the reload ends. An attack searches for a target,
 * hangs a mark on it, aims, fires and ends the mark, and the mark's hooks keep a running sum of
 * announced damage on the enemy, which later searches read to avoid wasting shots. Ids of the
 * mark, flare and unit are kept on the tower so that its remove hook can find them again. A
 * mode-change lock is set when aiming starts and lifted partway through the reload.
 */
#include "game/towers/sniper_tower.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/signal.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/damage.hpp"
#include "framework/world/paths.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// Goes through fts before it reaches retry_attack, as the short delay after a search that found
// nobody.
constexpr double k_retry = 5;
constexpr const char* k_pred = "_sniper_pred_damage";

// Attacks are counted from one, so i must be at least 1. A missing attack gives an empty Ref,
// which callers test for attacks 2 and 3; attack 1 is dereferenced at once and has to exist.
Ref<Attack> sniper_attack(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i) return {};
    return t->attacks->list[i - 1];
}

std::size_t bottom_sid(const EntityPtr& t) { return tk::sid(t, "bottom_sid", 3); }
std::size_t banner_sid(const EntityPtr& t) { return tk::sid(t, "banner_sid", 4); }

// A tower with no stored mode counts as foremost, so the search order is left alone until the
// first switch.
double mode_of(const EntityPtr& t) { return tk::persistent(t).get("current_mode").number_or(SNIPER_MODE_FOREMOST); }
void set_disable_change_mode(const EntityPtr& t, bool v) { tk::persistent(t).set("disable_change_mode", v); }

// Kept between passes.
struct SniperState {
    std::string template_bullet;
    // Also serves as the switch for the kill bonus: shoot tests it for emptiness before it
    // shortens a reload.
    std::string skill_a_bullet;  ///< empty until skill a is bought
    double reload_factor = 1;
    // Health floor for skill b targets; 0 lets them through whatever their health.
    double skill_b_min_hp = 0;
    PowerWatch powers;
};

// Keeps shots away from both ends of the visible path. With visible nodes 10 to 100,
// ignore_nodes_start 5 and ignore_nodes_end 8, nodes 15 to 92 pass. An enemy without a path, or a
// store without a path database, passes unchecked.
bool in_path_window(const Store& store, const EntityPtr& t, const EntityPtr& e) {
    if (!e->nav_path || !store.services.path_db) return true;
    const PathDb& paths = *store.services.path_db;
    const int pi = static_cast<int>(e->nav_path->pi), ni = static_cast<int>(e->nav_path->ni);
    if (!paths.is_node_valid(pi, ni, NF_RANGE)) return false;
    const int start = paths.get_visible_start_node(pi).value_or(1);
    const int end = paths.get_visible_end_node(pi).value_or(ni);
    return ni - start >= t->extra.get("ignore_nodes_start").number_or(0) &&
           end - ni >= t->extra.get("ignore_nodes_end").number_or(0);
}

// The damage a shot announces on its target: its least damage through the target's armour.
double announced(const Store& store, const EntityPtr& t, std::string_view bullet, const EntityPtr& target,
                 double times) {
    const EntityPtr b = store.services.db ? store.services.db->find_template(bullet) : EntityPtr();
    if (!b || !b->bullet || !store.services.db) return 0;
    // A scratch record that goes to predict_damage and is not queued, so asking for a prediction
    // hurts nobody.
    EntityPtr rec = store.services.db->create_entity("damage");
    if (!rec || !rec->damage) return 0;
    rec->damage->damage_type = b->bullet->damage_type;
    rec->damage->reduce_armor = b->bullet->reduce_armor;
    rec->damage->reduce_magic_armor = b->bullet->reduce_magic_armor;
    // Rounded up and at least 1: a damage_min of 25 with tower factor 1.5 and times 1 gives 37.5,
    // announced as 38. Using the least damage means a lucky roll may exceed the announcement but a
    // poor one does not fall short of it.
    rec->damage->value = std::max(1.0, std::ceil(times * b->bullet->damage_min.number_or(0) * t->tower->damage_factor));
    return predict_damage(target, rec);
}

// Whether a second shot at `e` would waste damage already announced on it.
bool not_overkilled(const Store& store, const EntityPtr& t, std::string_view bullet, const EntityPtr& e, double times) {
    if (!t->extra.get("coordinated_targeting").truthy()) return true;
    const double sum = e->extra.get(k_pred).number_or(0);
    // With nothing announced yet the enemy is accepted however large the shot is; otherwise a weak
    // enemy could be refused by every tower.
    if (sum <= 0) return true;
    const double hp = e->health ? e->health->hp.value_or(e->health->hp_max) : 0;
    // With 100 health, a waste factor of 1 and 60 already announced, a shot worth 40 is let
    // through (100 <= 100) and one worth 50 is refused.
    return sum + announced(store, t, bullet, e, times) <=
           t->extra.get("coordinated_wasted_damage_factor").number_or(1) * hp;
}

// The list arrives in the finder's order. The sort is stable, so enemies of equal maximum health
// keep that order and the foremost of them wins. It compares maximum health, not what is left, and
// reads health unchecked, so listed enemies must have it.
void sort_by_mode(const EntityPtr& t, std::vector<EntityPtr>& list) {
    if (mode_of(t) != SNIPER_MODE_HP) return;
    std::stable_sort(list.begin(), list.end(), [](const EntityPtr& a, const EntityPtr& b) {
        return a->health->hp_max > b->health->hp_max;
    });
}

// The target may become null while aiming, when it dies and no replacement is near. The point
// stays valid then: the tower still faces it and the bullet is sent there.
struct Aim {
    EntityPtr target;
    Vec2 point;
};

// Where the enemy should be on its path after the given seconds. Falls back to its present
// position when there is no path, no path database or no such node.
Vec2 predicted_node(const Store& store, const EntityPtr& e, double seconds) {
    if (!e->nav_path || !store.services.path_db) return pos_of(*e);
    const PathDb& paths = *store.services.path_db;
    const int n = paths.predict_enemy_node_advance(*e, seconds);
    PathAddress a = path_address(*e->nav_path);
    a.ni += n;
    return paths.node_pos(a).value_or(pos_of(*e));
}

// Ranges are measured from origin, which is the tower for a first aim and the last aim point for a
// retarget. The prediction is used twice: by the finder, and to place the aim point ahead of the
// chosen enemy.
std::optional<Aim> search(Store& store, const EntityPtr& t, const Attack& a, Vec2 origin, double min_r, double max_r,
                          double prediction, const TargetFilter& filter) {
    auto found = find_foremost_enemy(store, store.entities, origin, min_r, max_r, prediction, a.vis_flags, a.vis_bans,
                                     [&](const EntityPtr& e, Vec2 o) { return filter(e, o); });
    if (!found) return std::nullopt;
    std::vector<EntityPtr> list = found->sorted;
    sort_by_mode(t, list);
    return Aim{list.front(), predicted_node(store, list.front(), prediction)};
}

EntityPtr new_mark(Store& store, const EntityPtr& t, std::string_view name, const EntityPtr& target, double pred,
                   std::optional<std::string> shown) {
    EntityPtr m = tk::make_at(store, name, pos_of(*target));
    if (!m || !m->modifier) return {};
    m->modifier->target_id = target->id;
    m->modifier->source_id = t->id;
    // In effect endless, so a mark has to be ended through end_mark or removed by whoever made it.
    m->modifier->duration = 1e99;
    // Has to be set before the insert, because mod_sniper_aim_queue reads it on insertion. Without
    // coordinated targeting it stays unset and the hook adds 0.
    if (t->extra.get("coordinated_targeting").truthy()) m->extra.set("pred_damage", pred);
    // A name given here replaces the template's first animation, so a mark that jumps to a new
    // enemy can start in a settled pose; nullopt leaves the template's own.
    if (shown && tk::has_sprite(m, 1)) sprite_at(m, 1).name = Name(*shown);
    queue_insert(store, m);
    return m;
}

// Cuts the endless duration to zero. An empty mark is accepted, since new_mark may have made none.
void end_mark(const EntityPtr& m) {
    if (m && m->modifier) m->modifier->duration = 0;
}

// An aim point straight above or below the tower does not count as mirrored.
bool mirrored(const EntityPtr& t, Vec2 aim) { return aim.x < tpos(t).x; }

// Offsets are written for the unmirrored pose: (12, 40) becomes (-12, 40) when mirrored.
Vec2 offset_for(const Attack& a, std::string_view key, bool mirror) {
    const Vec2 o = tk::vec_field(a.extra.get(key));
    return {mirror ? -o.x : o.x, o.y};
}

// The bullet fired; none when the template makes no bullet.
EntityPtr fire(Store& store, const EntityPtr& t, const Attack& a, const std::string& bullet, const Aim& aim,
               double extra_factor) {
    const bool m = mirrored(t, aim.point);
    const Vec2 from = pos_of(*t) + offset_for(a, "shot_offset", m);
    EntityPtr b = tk::make_at(store, bullet, from);
    if (!b || !b->bullet) return {};
    b->bullet->from = from;
    // The target is looked up again because it may have died or left since aiming. In that case
    // the bullet gets no target_id and flies to the aim point; otherwise it goes to the enemy's
    // present position plus its hit offset, not to the predicted point.
    EntityPtr target = aim.target ? find_entity(store, aim.target->id) : EntityPtr();
    if (target && is_dead(*target)) target = nullptr;
    b->bullet->to = target ? pos_of(*target) + hit_offset_of(*target) : aim.point;
    if (target) b->bullet->target_id = target->id;
    b->bullet->source_id = t->id;
    b->bullet->level = t->tower->level.value_or(1);
    // The three factors multiply: tower 1.2, attack 2 and a bullet skill factor of 1.5 give 3.6.
    b->bullet->damage_factor = t->tower->damage_factor * extra_factor *
                               b->extra.get("skill_damage_factor").number_or(1);
    queue_insert(store, b);
    if (EntityPtr c = tk::make_at(store, tk::text_field(t->extra.get("casing_t")),
                                  pos_of(*t) + offset_for(a, "casing_offset", m))) {
        if (tk::has_sprite(c, 1)) sprite_at(c, 1).flip_x = m;
        queue_insert(store, c);
    }
    return b;
}

// The shotgun bullet deals its damage in its own name, so the health system
// cannot report its kills to the tower: while it flies, a kill by one of its
// records goes on the tower's kill list.
Subscription report_kills_of(Store& store, const EntityPtr& t, const EntityPtr& bullet) {
    if (!bullet || !t->track_kills || !store.services.signals) return {};
    const EntityId from = bullet->id;
    // The handler holds the kill list itself and does not need the tower. The store is held as a
    // plain pointer and must outlive the subscription.
    Ref<TrackKills> kills = t->track_kills;
    Store* s = &store;
    return store.services.signals->subscribe("entity-killed", [s, from, kills](std::span<const Value> args) {
        if (args.size() < 2 || !args[0].is_number() || !args[1].is_number()) return;
        const auto record = static_cast<EntityId>(args[1].as_number());
        // The signal carries the victim's id and the damage record's id. The record leads back to
        // the bullet through its source_id, so it must still be in the damage queue when the
        // signal is sent.
        for (const EntityPtr& r : s->damage_queue) {
            if (r && r->id == record && r->damage && r->damage->source_id == from) {
                kills->killed.push_back(static_cast<EntityId>(args[0].as_number()));
                return;
            }
        }
    });
}

// A bullet just fired is still waiting in pending_inserts and cannot be found as an entity yet.
// Without the second test it would look as if it had already landed.
bool flying(const Store& store, const EntityPtr& b) {
    if (!b) return false;
    if (find_entity(store, b->id)) return true;
    return std::find(store.pending_inserts.begin(), store.pending_inserts.end(), b) != store.pending_inserts.end();
}

// Shared end of both shot routines. The attack is taken by reference across several waits, so the
// caller must hold its Ref until this finishes, as shoot and ultimate do.
Task<> reload(Store& store, EntityPtr t, const Attack& a, bool m) {
    const std::size_t bs = bottom_sid(t);
    Task<> s = y_animation_wait(store, t, bs);
    co_await std::move(s);
    tk::play(store, t, bs, "to_reload", false, m);
    if (EntityPtr smoke = tk::make_at(store, tk::text_field(t->extra.get("smoke_t")),
                                      pos_of(*t) + offset_for(a, "smoke_offset", m))) {
        if (tk::has_sprite(smoke, 1)) sprite_at(smoke, 1).flip_x = m;
        queue_insert(store, smoke);
    }
    Task<> w = y_animation_wait(store, t, bs);
    co_await std::move(w);
    // Lifted here, before the longest-named step, the "reload" animation, so mode changes are
    // unlocked while that animation still plays.
    set_disable_change_mode(t, false);
    Task<> r = tk::play_wait(store, t, bs, "reload", m);
    co_await std::move(r);
}

// One aimed shot of the basic attack or skill b; false when no target was there.
Task<bool> shoot(Store& store, EntityPtr t, Ref<Attack> a, bool skill_b, SniperState& st) {
    // Copied up front because the end of this routine rewrites the basic attack's bullet for the
    // next shot.
    const std::string bullet = a->bullet ? std::string(a->bullet->view()) : std::string();
    const double min_hp = st.skill_b_min_hp;
    TargetFilter filter = [&store, t, bullet, skill_b, min_hp](const EntityPtr& e, Vec2) {
        if (!in_path_window(store, t, e)) return false;
        // Compares present health with the floor, taking maximum health where no present value is
        // set.
        if (skill_b && e->health->hp.value_or(e->health->hp_max) < min_hp) return false;
        return not_overkilled(store, t, bullet, e, 1);
    };
    auto aim = search(store, t, *a, tpos(t), a->min_range.value_or(0), a->max_range.value_or(1e99),
                      a->node_prediction.value_or(0), filter);
    // Leaves before the mark, the lock and the attack's timestamp are touched, so a failed search
    // costs nothing but the caller's retry delay.
    if (!aim) co_return false;
    const std::string mark_t = tk::text_field(a->extra.get("mod_crosshair"));
    EntityPtr mark = new_mark(store, t, mark_t, aim->target, announced(store, t, bullet, aim->target, 1), std::nullopt);
    // Kept under the key that tower_sniper_remove looks up, so a tower removed in mid-aim can
    // still end its mark.
    tk::keep_id(*t, "mod_aim", mark);
    set_disable_change_mode(t, true);
    const std::size_t bs = bottom_sid(t);
    bool m = mirrored(t, aim->point);
    Task<> s = tk::play_wait(store, t, bs, "aimstart", m);
    co_await std::move(s);
    Task<> ai = tk::play_wait(store, t, bs, "aim", m);
    co_await std::move(ai);
    const double crosshair = a->extra.get("crosshair_time").number_or(0);
    // The crosshair time starts after both aim animations, not at the moment the target was found.
    const double start = now(store);
    while (!time_reached(now(store) - start, crosshair)) {
        EntityPtr cur = aim->target ? find_entity(store, aim->target->id) : EntityPtr();
        if (!cur || is_dead(*cur)) {
            // Looks around the old aim point, not around the tower, so the rifle swings no further
            // than max_retarget_range. The overkill filter applies here as well.
            auto again = search(store, t, *a, aim->point, 0, a->extra.get("max_retarget_range").number_or(0),
                                a->node_prediction.value_or(0), filter);
            if (again) {
                if (mark) queue_remove(store, mark);
                aim = again;
                mark = new_mark(store, t, mark_t, aim->target, announced(store, t, bullet, aim->target, 1),
                                std::string("idle"));
                tk::keep_id(*t, "mod_aim", mark);
            } else {
                // The point is kept, so the shot goes to the ground there if nobody turns up. As
                // the target is now null, the search is repeated on each following tick until the
                // crosshair time is over.
                aim->target = nullptr;
            }
        }
        co_await next_tick();
    }
    // Worked out again because a retarget may have moved the aim to the other side of the tower.
    m = mirrored(t, aim->point);
    tk::play(store, t, bs, "shoot", false, m);
    queue_sound(store, a->sound);
    const EntityPtr shot = fire(store, t, *a, bullet, *aim, 1);
    // Held as a local until the routine returns, so kills are still reported during the waits
    // below.
    const Subscription kills = report_kills_of(store, t, shot);
    Task<> w = tk::wait_for(store, fts(2));
    co_await std::move(w);
    Task<> bw = y_animation_wait(store, t, bs);
    co_await std::move(bw);
    // The reload is shortened by a kill of this shot: let it land first.
    for (int i = 0; flying(store, shot) && i < 90; ++i) co_await next_tick();
    // and its damage record be resolved by the health system
    for (int i = 0; shot && i < 2; ++i) co_await next_tick();
    bool shortened = false;
    // Needs a basic shot, skill a bought and at least one entry on the kill list. The waits above
    // come first so that this shot's own kill can get onto the list.
    if (!skill_b && !st.skill_a_bullet.empty() && t->track_kills && !t->track_kills->killed.empty()) {
        if (EntityPtr d = tk::make_at(store, tk::text_field(t->extra.get("decal_reload")),
                                      pos_of(*t) + tk::vec_field(t->extra.get("decal_reload_offset"))))
            queue_insert(store, d);
        queue_sound(store, Name(tk::text_field(t->extra.get("sound_skill_a"), "SniperReload")));
        shortened = true;
    }
    // Ended after the bullet has landed or the wait has run out. Until then the announced damage
    // stays on the target and other searches count it.
    end_mark(mark);
    Task<> r = reload(store, t, *a, m);
    co_await std::move(r);
    const double cd = a->cooldown.value_or(0);
    if (!skill_b && shortened) {
        // Moves the timestamp back so part of the cooldown counts as served. With cooldown 10,
        // crosshair time 2 and factor 0.3 it lies 5 seconds before now; without a kill it lies 2
        // seconds before.
        a->ts = now(store) - crosshair - cd * st.reload_factor;
        // A kill also loads the skill a bullet for the next basic shot.
        a->bullet = Name(st.skill_a_bullet);
    } else {
        a->ts = now(store) - crosshair;
        // A basic shot without the bonus goes back to the plain bullet. Skill b leaves the basic
        // attack's bullet alone, so a loaded skill a bullet outlasts a skill b shot.
        if (!skill_b) a->bullet = Name(st.template_bullet);
    }
    // Emptied so that a kill already counted cannot shorten the next reload too.
    if (t->track_kills) t->track_kills->killed.clear();
    tk::play(store, t, bs, "idle", true);
    co_return true;
}

// Three aimed shots in a row; false when no target was there.
Task<bool> ultimate(Store& store, EntityPtr t, Ref<Attack> u) {
    const double between = u->extra.get("time_between_shots").number_or(0);
    // The larger part is waited before a shot and the smaller after it, which adds up to the full
    // gap. With 2 seconds between shots that is 1.5 and 0.5.
    const double d1 = 0.75 * between, d2 = 0.25 * between;
    const std::string bullet = u->bullet ? std::string(u->bullet->view()) : std::string();
    const double factor = u->damage_factor.value_or(1);
    // Checks the path window alone: the ultimate ignores both the health floor and the damage
    // others have announced.
    TargetFilter filter = [&store, t](const EntityPtr& e, Vec2) { return in_path_window(store, t, e); };
    const double look = u->shoot_time.value_or(0);
    auto aim = search(store, t, *u, tpos(t), u->min_range.value_or(0), u->max_range.value_or(1e99), look, filter);
    if (!aim) co_return false;
    // The search looked ahead by shoot_time; the aim point is then set afresh from node_prediction
    // plus the time allowed for the opening.
    aim->point = predicted_node(store, aim->target, u->node_prediction.value_or(0) + fts(20));
    set_disable_change_mode(t, true);
    const std::string mark_t = tk::text_field(u->extra.get("mod_crosshair"));
    if (EntityPtr flare = tk::make_at(store, tk::text_field(u->extra.get("flare_decal")),
                                      tpos(t) + tk::vec_field(u->extra.get("flare_offset")))) {
        queue_insert(store, flare);
        tk::keep_id(*t, "decal_flare_ult", flare);
    }
    // All three shots are announced at once, so the sum on the target covers the whole volley.
    EntityPtr mark = new_mark(store, t, mark_t, aim->target, announced(store, t, bullet, aim->target, 3 * factor),
                              std::nullopt);
    tk::keep_id(*t, "mod_aim_ult", mark);
    const std::size_t bs = bottom_sid(t);
    bool m = mirrored(t, aim->point);
    for (int shot = 1; shot <= 3; ++shot) {
        if (shot > 1) {
            EntityPtr cur = aim->target ? find_entity(store, aim->target->id) : EntityPtr();
            if (!cur || is_dead(*cur)) {
                auto again = search(store, t, *u, aim->point, 0, u->extra.get("retarget_range").number_or(0),
                                    look + d1, filter);
                if (again) {
                    if (mark) queue_remove(store, mark);
                    aim->target = again->target;
                    // After a retarget the aim goes to where the enemy stands now, not to a
                    // predicted node. The new mark announces 0, so the rest of the volley is not
                    // counted on this enemy.
                    aim->point = pos_of(*again->target);
                    mark = new_mark(store, t, mark_t, aim->target, 0, "idle" + std::to_string(shot));
                    tk::keep_id(*t, "mod_aim_ult", mark);
                } else {
                    // The remaining shots go to the last point, though each later pass searches
                    // around it again.
                    aim->target = nullptr;
                }
            } else {
                // Keeps the facing right and gives fire a recent point to fall back on if the
                // enemy dies during the wait below.
                aim->point = predicted_node(store, cur, u->node_prediction.value_or(0));
            }
            Task<> w = tk::wait_for(store, d1);
            co_await std::move(w);
        } else {
            Task<> w = tk::wait_for(store, fts(15));
            co_await std::move(w);
            Task<> s = tk::play_wait(store, t, bs, "aimstart", m);
            co_await std::move(s);
            Task<> a = tk::play_wait(store, t, bs, "aim", m);
            co_await std::move(a);
        }
        m = mirrored(t, aim->point);
        tk::play(store, t, bs, "shoot", false, m);
        queue_sound(store, u->sound);
        fire(store, t, *u, bullet, *aim, factor);
        // The mark plays "shot", "shot2" and "shot3" in turn.
        if (mark) tk::play(store, mark, 1, shot == 1 ? std::string("shot") : "shot" + std::to_string(shot));
        Task<> w = tk::wait_for(store, d2);
        co_await std::move(w);
    }
    end_mark(mark);
    Task<> r = reload(store, t, *u, m);
    co_await std::move(r);
    u->ts = now(store) - u->extra.get("crosshair_time").number_or(0);
    // Sent after the reload, so a volley cut short by the tower's removal does not report itself.
    emit_signal(store, "tower-ultimate-used", t->id);
    tk::play(store, t, bs, "idle", true);
    co_return true;
}

}  // namespace

// Each pass handles the first wave, the block, purchases, mode and then attacks, in that order of
// precedence. While an attack runs this loop is suspended, so purchases and mode requests made
// meanwhile take effect after it. The state lives in this coroutine and is lent to shoot by
// reference.
Task<> tower_sniper_update(EntityPtr t, Store& store, Ref<MainScript>) {
    // The flag sits in the persistent table, so one left set would otherwise stay until the first
    // reload.
    set_disable_change_mode(t, false);
    Ref<Attack> basic = sniper_attack(t, 1);
    // Stays empty below level 4, with a missing level read as 1; later uses test for that.
    Ref<Attack> skill_b = t->tower->level.value_or(1) >= 4 ? sniper_attack(t, 2) : Ref<Attack>();
    SkillLoop loop = start_skill_loop(store, t, *basic, sniper_attack(t, 3), false);
    basic->ts = now(store);  // the first shot waits a whole cooldown
    SniperState st;
    st.template_bullet = basic->bullet ? std::string(basic->bullet->view()) : std::string();
    tk::play(store, t, banner_sid(t), mode_of(t) == SNIPER_MODE_FOREMOST ? "idlenothing" : "idle");
    for (;;) {
        skill_loop_first_wave(store, loop);
        // A blocked tower also puts off purchases and mode requests, not just attacks.
        if (t->tower->blocked) {
            co_await next_tick();
            continue;
        }
        answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
            const std::string l = std::to_string(static_cast<int>(level));
            if (key == "skill_a") {
                st.reload_factor = power_value(power, "cd_red_factor", level, 1);
                // The level is appended as a whole number: a stem "x_" at level 2 gives "x_2".
                st.skill_a_bullet = tk::text_field(t->extra.get("bullet_skill_a_stem")) + l;
            } else if (key == "skill_b" && skill_b) {
                skill_b->bullet = Name(tk::text_field(skill_b->extra.get("bullet_stem")) + l);
                enable_skill_attack(store, *skill_b, level, power);
                st.skill_b_min_hp = power_value(power, "min_hp", level);
            } else if (key == "skill_c") {
                // The unit is made once, on the first purchase. Later levels find it by its stored
                // id and overwrite its numbers, which it reads again while running.
                EntityPtr unit = tk::by_id_field(store, *t, "decal_skill_c");
                if (!unit) {
                    unit = tk::make_at(store, tk::text_field(t->extra.get("decal_skill_c_t")), pos_of(*t));
                    if (!unit) return;
                    // Set before the insert because the unit looks up its tower as it starts and
                    // removes itself when there is none.
                    unit->extra.set("tower_id", static_cast<double>(t->id));
                    queue_insert(store, unit);
                    tk::keep_id(*t, "decal_skill_c", unit);
                }
                unit->extra.set("cooldown", power_value(power, "cooldown", level));
                unit->extra.set("damage_min", power_value(power, "damage_min", level));
                unit->extra.set("damage_max", power_value(power, "damage_max", level));
                unit->extra.set("damage_type", power.get("damage_type").number_or(DAMAGE_PHYSICAL));
                // The unit's reach is the basic attack's minimum range, so it covers the ring
                // around the tower that the rifle cannot hit.
                unit->extra.set("range", basic->min_range.value_or(0));
            }
        });
        if (t->extra.get("change_mode").truthy()) {
            // Cleared first so one request makes one switch. The mode toggles: foremost becomes
            // health, and anything else becomes foremost.
            t->extra.set("change_mode", false);
            const bool to_hp = mode_of(t) == SNIPER_MODE_FOREMOST;
            tk::persistent(t).set("current_mode", to_hp ? SNIPER_MODE_HP : SNIPER_MODE_FOREMOST);
            tk::play(store, t, banner_sid(t), to_hp ? "enter" : "leave");
            queue_sound(store, Name("SniperModeChange"));
        }
        if (loop.ultimate && !loop.ultimate->disabled && attack_ready(store, *loop.ultimate)) {
            Task<bool> u = ultimate(store, t, loop.ultimate);
            // A finished volley starts a new pass, so purchases made during it are applied before
            // the next attack. A failed one falls through, and the other attacks get their chance
            // in the same pass.
            if (co_await std::move(u)) continue;
            retry_attack(store, *loop.ultimate, fts(k_retry));
        }
        Ref<Attack> a;
        // Skill b goes first when both are ready; the basic attack fills in while skill b is
        // cooling down or disabled.
        if (skill_b && !skill_b->disabled && attack_ready(store, *skill_b)) a = skill_b;
        else if (attack_ready(store, *basic)) a = basic;
        if (!a) {
            co_await next_tick();
            continue;
        }
        Task<bool> s = shoot(store, t, a, a == skill_b, st);
        if (!co_await std::move(s)) {
            retry_attack(store, *a, fts(k_retry));
            // A failed search may return without having waited, so the loop has to give up the
            // tick here or it could spin.
            co_await next_tick();
        }
    }
}

// The tower may go at any point of a shot, so this undoes what the interrupted routine would have
// cleaned up: the lock, both endless marks, the flare and the skill c unit. The keys must match
// those given to keep_id.
bool tower_sniper_remove(const EntityPtr& t, Store& store, MainScript&) {
    set_disable_change_mode(t, false);
    for (const char* key : {"mod_aim", "mod_aim_ult"}) end_mark(tk::by_id_field(store, *t, key));
    tk::drop_held(store, *t, "decal_flare_ult");
    tk::drop_held(store, *t, "decal_skill_c");
    return true;
}

// The crosshair marks keep the damage they announce on their target.
void mod_sniper_aim_queue(const EntityPtr& self, Store& store, bool insertion) {
    const EntityPtr target = find_entity(store, self->modifier->target_id);
    if (insertion) {
        // Without a target nothing is noted as applied, so the later withdrawal has nothing to
        // take back.
        if (!target) return;
        const double pred = self->extra.get("pred_damage").number_or(0);
        target->extra.set(k_pred, target->extra.get(k_pred).number_or(0) + pred);
        // The amount really added is noted, so the withdrawal matches it even if pred_damage
        // changes in between.
        self->extra.set("_applied_damage", pred);
        return;
    }
    // A reference into the mark's own table, so the sum must be corrected before the field is
    // cleared below.
    const Value& applied = self->extra.get("_applied_damage");
    if (target && applied.is_number())
        target->extra.set(k_pred, target->extra.get(k_pred).number_or(0) - applied.as_number());
    // Clearing makes a second withdrawal harmless. A target at 40 rises to 70 with a mark of 30
    // and drops back to 40; a repeated call finds no number and leaves it there.
    self->extra.set("_applied_damage", Value());
}

void mod_sniper_aim_dequeue(const EntityPtr& self, Store& store, bool insertion) {
    // Takes the announcement back when an insertion is undone. For a removal it does nothing, as
    // the sum was already corrected by the queue hook.
    if (insertion) mod_sniper_aim_queue(self, store, false);
}

// The skill-c unit: runs out of the base to stun and strike enemies too close for the rifle.
Task<> decal_sniper_skill_c_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const Vec2 home = pos_of(*self);
    const EntityPtr tower = tk::by_id_field(store, *self, "tower_id");
    if (!tower) {
        queue_remove(store, self);
        co_return;
    }
    // Set back by a whole cooldown so the first sortie does not have to wait one out.
    double last = now(store) - self->extra.get("cooldown").number_or(0);
    double idle_clock = now(store);
    const double idle_cd = self->extra.get("idle_cd").number_or(8);
    tk::play(store, self, 1, "inhouse", true);
    for (;;) {
        // Read on each pass so that a newly bought level takes effect without restarting the unit.
        const double cd = self->extra.get("cooldown").number_or(0);
        if (time_passed(now(store) - idle_clock, idle_cd)) {
            Task<> f = tk::play_wait(store, self, 1, "inhouseeveryxseconds");
            co_await std::move(f);
            idle_clock = now(store);
            tk::play(store, self, 1, "inhouse", true);
        }
        if (time_passed(now(store) - last, cd) && !tower->tower->blocked) {
            auto found = find_foremost_enemy(store, store.entities, pos_of(*self), 0,
                                             self->extra.get("range").number_or(0), 0.0,
                                             static_cast<std::uint32_t>(self->extra.get("vis_flags").number_or(0)),
                                             static_cast<std::uint32_t>(self->extra.get("vis_bans").number_or(0)));
            if (found) {
                const EntityPtr e = found->enemy;
                queue_sound(store, Name(tk::text_field(self->extra.get("sound_cast"), "SniperReload")));
                // Chosen once, before the run, so that the way out and the way back in use the
                // matching pair of animations.
                const bool low = pos_of(*e).y <= pos_of(*self).y;
                Task<> out = tk::play_wait(store, self, 1, low ? "abouttogoout" : "abouttogoout2");
                co_await std::move(out);
                // Held to at least 1 because it divides the distance below and drives the run; a
                // speed of 0 would never arrive.
                const double speed = self->motion ? std::max(1.0, self->motion->max_speed) : 60;
                if (EntityPtr stun = tk::make_at(store, tk::text_field(self->extra.get("mod_stun"), "mod_stun"),
                                                 pos_of(*e));
                    stun && stun->modifier) {
                    stun->modifier->source_id = self->id;
                    stun->modifier->target_id = e->id;
                    // Covers the run plus a margin for the blow. At distance 120 and speed 60 that
                    // is 2 seconds plus the margin.
                    stun->modifier->duration = distance(pos_of(*self), pos_of(*e)) / speed + fts(45);
                    queue_insert(store, stun);
                }
                // Fixed before the run starts; the unit does not follow an enemy that moves on
                // regardless.
                const Vec2 slot = pos_of(*e) + tk::vec_field(self->extra.get("attack_offset"));
                // The captures live in the lambda, not in the coroutine it starts, so run_to must
                // outlive the task. It does, because both runs are awaited inside this block.
                auto run_to = [&](Vec2 p) -> Task<> {
                    tk::play(store, self, 1, "run", true, p.x < pos_of(*self).x);
                    // Stopping within 2 units also keeps the length above zero for the divisions.
                    // At 2 units per tick a distance of 5 goes to 3, then 1, and the run ends.
                    while (distance(pos_of(*self), p) > 2) {
                        const Vec2 d = p - pos_of(*self);
                        const double step = std::min(length(d), speed * store.tick_length);
                        self->pos->x += d.x / length(d) * step;
                        self->pos->y += d.y / length(d) * step;
                        co_await next_tick();
                    }
                };
                Task<> go = run_to(slot);
                co_await std::move(go);
                // The enemy may have died or left during the run, in which case the unit turns
                // back without striking.
                if (find_entity(store, e->id) && !is_dead(*e)) {
                    tk::play(store, self, 1, "attack", false, pos_of(*e).x < pos_of(*self).x);
                    const double lo = self->extra.get("damage_min").number_or(0);
                    // A missing maximum falls back to the minimum, giving a fixed hit.
                    const double hi = self->extra.get("damage_max").number_or(lo);
                    const double f = tower->tower->damage_factor;
                    Task<> hit = tk::wait_for(store, 0.3);
                    co_await std::move(hit);
                    // Tested again because others may kill the enemy during the wait for the blow.
                    // The roll is scaled by the tower's factor and rounded up: 10 to 20 at factor
                    // 1.5 rolls within 15 to 30, and 22.3 deals 23.
                    if (!is_dead(*e))
                        tk::deal(store, self->id, e->id, std::ceil(frandom(store, lo * f, hi * f)),
                                 static_cast<std::uint32_t>(self->extra.get("damage_type").number_or(DAMAGE_PHYSICAL)));
                    Task<> end = y_animation_wait(store, self, 1);
                    co_await std::move(end);
                }
                Task<> back = run_to(home);
                co_await std::move(back);
                // The run stops up to 2 units short, so the position is set exactly; the next
                // search and sortie are measured from here.
                self->pos->x = home.x;
                self->pos->y = home.y;
                Task<> gb = tk::play_wait(store, self, 1, low ? "goback" : "goback2");
                co_await std::move(gb);
                // The cooldown starts once the unit is back inside, so the length of the sortie
                // comes on top of it.
                last = now(store);
                idle_clock = now(store);
                tk::play(store, self, 1, "inhouse", true);
            }
        }
        co_await next_tick();
    }
}

// The two mark hooks belong together: one adds and withdraws announced damage, the other undoes an
// insertion through it.
void register_sniper_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_sniper", {.update = &tower_sniper_update, .remove = &tower_sniper_remove}},
        {"mod_sniper_aim", {.queue = &mod_sniper_aim_queue, .dequeue = &mod_sniper_aim_dequeue}},
        {"decal_sniper_skill_c", {.update = &decal_sniper_skill_c_update}},
    });
}

}  // namespace zq::game

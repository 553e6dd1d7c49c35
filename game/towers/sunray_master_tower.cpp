/*
 * Runs a mage tower that fights with either a sustained beam or rapid-fire bolts, and also has an
 * ultimate and a squad of golems. One coroutine per tower loops over purchases, mode requests, the
 * ultimate and then the attack of the current mode, while SunrayState remembers what the gem and
 * the mage are showing between passes. The mode and the last attack time live in the tower's
 * persistent data, and the linked glow, effect and controller are held as entity ids in its extra
 * table. A second coroutine, on the controller entity, fills the golem slots and talks to the
 * tower through the flags can_spawn_golem and spawn_golem_flag. The remove hooks take down
 * whatever these routines have put into the store.
 */
#include "game/towers/sunray_master_tower.hpp"

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Used twice: added to the beam's shoot time when leading a target, and taken off the beam's
// timestamp after an overcharged shot.
constexpr double k_predict_frames = 3;
// Time between the start of the overcharge explosion and the moment its aura and decal appear.
constexpr double k_overcharge_aura_frames = 30;
constexpr double k_beam_sound_frames = 9;
// Shown in the tower's stats in beam mode; the attack itself runs on the cooldown of its own slot.
constexpr double k_beam_info_cooldown = 2;
constexpr double k_golem_angle = std::numbers::pi / 4;

// Names and clocks the routine keeps between passes.
struct SunrayState {
    // True while the gem is in one piece; it decides whether "gem_break" has to play before the
    // fragments.
    bool gem_whole = true;
    // True between bolts once the rapid-fire start animation has played, so that it runs for the
    // first bolt and not for each one.
    bool fragments_raised = false;
    // True when the gem already lies in fragments, so that the "fragments" animation is not played
    // twice.
    bool fragments_shown = false;
    // Holds back mode changes, since check_change_mode is also polled from the waits inside an
    // attack.
    bool attacking = false;
    // Start time of the last attack. It drives the return to the idle pose and is saved as last_ts
    // for the next tower level.
    double latest = 0;
    // Its parity picks the bolt's letter: starting at 1, the first bolt is 'b', the second 'a',
    // and so on.
    int bolts = 1;
    // Counts fired bolts, so that every skill_c_rate-th one can be the special shot.
    int shots = 0;
    PowerWatch powers;  ///< what the last look at the power records saw
};

// The index i counts from 1 and must not be 0: slot 1 is the beam, 2 the rapid fire, 3 the
// ultimate. A list that is too short gives an empty reference, which callers have to test.
Ref<Attack> sunray_attack(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i) return {};
    return t->attacks->list[i - 1];
}

// Sprite numbers can be set per template in the render's extra table; the fallback applies when
// the key or the whole render is absent.
std::size_t sid(const EntityPtr& t, std::string_view key, double fallback) {
    return static_cast<std::size_t>(t->render ? t->render->extra.get(key).number_or(fallback) : fallback);
}
std::size_t mage_sid(const EntityPtr& t) { return sid(t, "sid_mage", 2); }
std::size_t gem_sid(const EntityPtr& t) { return sid(t, "sid_gem", 3); }
std::size_t glow_sid(const EntityPtr& t) { return sid(t, "sid_tower_glow", 4); }

// Sprite numbers start at 1, so 0 is refused along with numbers past the end.
bool has_sprite(const EntityPtr& t, std::size_t i) { return t->render && i >= 1 && i <= t->render->sprites.size(); }

// A sprite the entity lacks is skipped silently, so callers need no check of their own for an
// absent layer.
void play(Store& store, const EntityPtr& t, std::size_t i, const std::string& name, bool loop) {
    if (has_sprite(t, i)) animation_start(t, Name(name), std::nullopt, now(store), loop, i, true);
}

// Suspends the caller until the animation is over. Unlike wait_mage it answers no purchases or
// mode requests meanwhile. The name is taken by value so that it lives in the coroutine's frame
// across the wait.
Task<> play_to_end(Store& store, EntityPtr t, std::size_t i, std::string name) {
    if (!has_sprite(t, i)) co_return;
    animation_start(t, Name(name), std::nullopt, now(store), false, i, true);
    co_await y_animation_wait(store, t, i);
}

// Creates the record on first use, so the result can be written to at once. What is stored here is
// what the routine expects to find again after an upgrade.
Table& persistent(const EntityPtr& t) {
    if (!t->tower_upgrade_persistent_data) t->tower_upgrade_persistent_data = Ref<TowerUpgradePersistentData>::make();
    return t->tower_upgrade_persistent_data->extra.ensure();
}
// A tower with no stored mode counts as being in beam mode.
double mode_of(const EntityPtr& t) { return persistent(t).get("current_mode").number_or(SUNRAY_MODE_BEAM); }

// The fallback is used only when the value is no table; a table that lacks one coordinate yields 0
// for it.
Vec2 vec_field(const Value& v, Vec2 fallback = {0, 0}) {
    const Table* t = v.if_table();
    return t ? Vec2{t->get("x").number_or(0), t->get("y").number_or(0)} : fallback;
}
Value vec_value(Vec2 p) { return Value(Table::make_record({{"x", p.x}, {"y", p.y}})); }

// Links between entities are kept as ids and looked up at each use, so a partner that has left the
// store comes back as null instead of a stale pointer.
EntityPtr by_id_field(const Store& store, const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    return v.is_number() ? find_entity(store, static_cast<EntityId>(v.as_number())) : EntityPtr();
}

// Only builds the entity; the caller must still pass it to queue_insert. The result is null
// without a database or when creation fails.
EntityPtr make_at(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!e) return {};
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    // Restarts the sprite clocks, so the animations count from now and not from the template's
    // time.
    if (e->render)
        for (const Ref<Sprite>& s : e->render->sprites) s->ts = now(store);
    return e;
}

double tower_level(const EntityPtr& t) { return t->tower->level.value_or(1); }

// Does nothing while the recorded id still finds a glow, so it can be called each time the gem
// becomes whole without stacking decals.
void create_gem_glow(Store& store, const EntityPtr& t) {
    const Value& name = t->extra.get("decal_gem_glow");
    if (!name.is_string() || by_id_field(store, *t, "decal_glow")) return;
    // The glow sits 5 higher per level, with the level held to 1 through 4: 55 at level 1, 65 at
    // level 3, 70 at level 4.
    const Vec2 at = tpos(t) + Vec2{2, 55 + 5 * (std::clamp(tower_level(t), 1.0, 4.0) - 1)};
    EntityPtr g = make_at(store, name.as_string(), at);
    if (!g) return;
    if (g->tween) {
        g->tween->ts = now(store);
        g->tween->disabled = false;
    }
    queue_insert(store, g);
    t->extra.set("decal_glow", static_cast<double>(g->id));
}

void destroy_gem_glow(Store& store, const EntityPtr& t) {
    if (EntityPtr g = by_id_field(store, *t, "decal_glow")) {
        if (g->tween) g->tween->disabled = true;
        queue_remove(store, g);
    }
    // Clearing the id lets the next create_gem_glow start afresh.
    t->extra.set("decal_glow", Value());
}

// The id field holds one effect only, so each call must be paired with destroy_gem_fx before the
// next; beam_pass does so on both of its ways out.
void create_gem_fx(Store& store, const EntityPtr& t, const Attack& beam) {
    const Value& name = t->extra.get("decal_beam_gem_fx");
    if (!name.is_string()) return;
    EntityPtr fx = make_at(store, name.as_string(), pos_of(*t) + vec_field(beam.extra.get("offset")));
    if (!fx) return;
    queue_insert(store, fx);
    t->extra.set("gem_fx", static_cast<double>(fx->id));
}

void destroy_gem_fx(Store& store, const EntityPtr& t) {
    if (EntityPtr fx = by_id_field(store, *t, "gem_fx")) queue_remove(store, fx);
    t->extra.set("gem_fx", Value());
}

// The field pred is the position the search returns for its lead time, so it can differ from where
// the enemy stands now.
struct Target {
    EntityPtr enemy;
    Vec2 pred;
    std::size_t count = 0;
};

// The mode picks the attack slot, whose flags filter the enemies, and the lead time. The range is
// the tower's common one, for both modes.
std::optional<Target> find_sunray_target(Store& store, const EntityPtr& t, double mode) {
    const Ref<Attack> a = sunray_attack(t, mode == SUNRAY_MODE_BEAM ? 1 : 2);
    if (!a) return std::nullopt;
    double prediction = 0;
    if (mode == SUNRAY_MODE_BEAM) {
        // The beam is aimed ahead by the time until it is fired plus a few frames.
        prediction = a->shoot_time.value_or(0) + fts(k_predict_frames);
    } else if (a->bullet && store.services.db) {
        // A bolt is led by its flight time, read from the template so that no entity has to be
        // created for it. Without a template or flight time the lead is 0.
        const EntityPtr b = store.services.db->find_template(a->bullet->view());
        prediction = b && b->bullet ? b->bullet->flight_time.value_or(0) : 0;
    }
    const auto found = find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, prediction,
                                           a->vis_flags, a->vis_bans);
    if (!found) return std::nullopt;
    return Target{found->enemy, found->pos, found->sorted.size()};
}

// Without a terrain grid no enemy counts as standing on such a cell.
bool on_nowalk(const Store& store, const EntityPtr& e) {
    const Vec2 p = pos_of(*e);
    return store.services.grid && store.services.grid->cell_is(p.x, p.y, TERRAIN_NOWALK);
}

// Turns an animation group into the variant that faces the point. Without a mage sprite or a
// matching variant the group's own name is returned.
std::string facing_name(const EntityPtr& t, std::string_view group, Vec2 point) {
    if (has_sprite(t, mage_sid(t))) {
        if (auto a = animation_name_facing_point(t, Name(group), point, mage_sid(t))) return std::string(a->name.view());
    }
    return std::string(group);
}

// Called from the main loop and also from the waits inside attacks, so a skill can take effect in
// the middle of an animation. The watch in st.powers remembers what has been answered already.
void check_upgrades_purchase(Store& store, const EntityPtr& t, SunrayState& st) {
    answer_purchases(t, st.powers, [&](std::string_view key, double level, Table&) {
        const std::string l = std::to_string(static_cast<int>(level));
        if (key == "skill_a") {
            // The controller is made at the first purchase only; later ranks find it by id and
            // just update its level.
            EntityPtr ctl = by_id_field(store, *t, "controller_soldiers");
            if (!ctl) {
                // The controller idles as long as the barrack has no rally point, so the tower's
                // default is filled in first. It is a deep copy, so that moving the rally point
                // leaves the default alone.
                if (t->barrack && !t->barrack->rally_pos && t->tower->default_rally_pos)
                    t->barrack->rally_pos = t->tower->default_rally_pos.deep_copy();
                const Value& name = t->extra.get("controller_soldiers_template");
                ctl = name.is_string() ? make_at(store, name.as_string(), pos_of(*t)) : EntityPtr();
                if (!ctl) return;
                ctl->extra.set("tower_ref", static_cast<double>(t->id));
                if (t->pos) ctl->pos = t->pos;
                queue_insert(store, ctl);
                t->extra.set("controller_soldiers", static_cast<double>(ctl->id));
            }
            ctl->extra.set("pow_level", level);
            // Tells the controller to arrange the living golems again, as the formation depends on
            // how many there are.
            ctl->extra.set("upgraded", true);
        } else if (key == "skill_b") {
            // Rank 2, for example, selects "aura_sunray_master_skill_b_lvl2". Setting the disabled
            // flag to false is what makes beam_pass overcharge.
            if (Ref<Attack> beam = sunray_attack(t, 1)) {
                beam->extra.set("aura_skill_b", "aura_sunray_master_skill_b_lvl" + l);
                beam->extra.set("aura_skill_b_decal", "decal_sunray_master_skill_b_explosion");
                beam->extra.set("skill_b_disabled", false);
            }
        } else if (key == "skill_c") {
            // The same pattern for the bolts: the names are written first, then the flag that
            // rapid_pass tests is switched off.
            if (Ref<Attack> rapid = sunray_attack(t, 2)) {
                rapid->extra.set("skill_c_bullet", "bullet_sunray_master_skill_c_lvl" + l);
                rapid->extra.set("skill_c_spawn_fx", "fx_sunray_master_skill_c_spawn");
                rapid->extra.set("skill_c_disabled", false);
            }
        }
    });
}

Task<bool> check_change_mode(Store& store, EntityPtr t, SunrayState& st) {
    // A request that arrives during an attack is left standing, as the flag is cleared only below;
    // it is served by the first call after the attack has ended.
    if (!t->extra.get("change_mode").truthy() || st.attacking) co_return false;
    // Cleared before the animations, so that a new request made while they play is kept for the
    // next call.
    t->extra.set("change_mode", false);
    const std::size_t gem = gem_sid(t);
    if (mode_of(t) == SUNRAY_MODE_BEAM) {
        // The mode is stored before the first wait, so code that runs while the gem breaks already
        // sees the new one.
        persistent(t).set("current_mode", SUNRAY_MODE_RAPID_FIRE);
        // After an overcharged beam the gem may already be in pieces; then the sound and the break
        // are skipped.
        if (st.gem_whole) {
            queue_sound(store, t->extra.get("sound_change_rapid_fire").is_string()
                                   ? std::optional<Name>(Name(t->extra.get("sound_change_rapid_fire").as_string()))
                                   : std::nullopt);
            co_await play_to_end(store, t, gem, "gem_break");
            st.gem_whole = false;
        }
        if (!st.fragments_shown) {
            co_await play_to_end(store, t, gem, "fragments");
            st.fragments_shown = true;
        }
        destroy_gem_glow(store, t);
    } else {
        persistent(t).set("current_mode", SUNRAY_MODE_BEAM);
        // A mage still in a rapid-fire pose is brought down with the "_end" animation that matches
        // the direction last fired in.
        if (has_sprite(t, mage_sid(t)) &&
            std::string(sprite_at(t, mage_sid(t)).name.view()).find("attack_2") != std::string::npos)
            play(store, t, mage_sid(t), std::string(t->extra.get("last_an").string_or("attack_2")) + "_end", false);
        if (const Value& s = t->extra.get("sound_change_beam"); s.is_string())
            queue_sound(store, Name(s.as_string()), Value(Table::make_record({{"delay", fts(k_beam_sound_frames)}})));
        // The idle loop, the flags and the glow follow only when the gem has finished forming.
        co_await play_to_end(store, t, gem, "gem_form");
        play(store, t, gem, "idle_gem", true);
        st.gem_whole = true;
        st.fragments_shown = false;
        create_gem_glow(store, t);
    }
    co_return true;
}

Task<> check_conditions_animation(Store& store, EntityPtr t, SunrayState& st) {
    check_upgrades_purchase(store, t, st);
    (void)co_await check_change_mode(store, t, st);
    // A blocked tower keeps facing the last place it aimed at.
    if (t->tower->blocked) {
        const Vec2 last = vec_field(t->attacks->extra.get("_last_target_pos"), Vec2{REF_W, 0});
        play(store, t, mage_sid(t), facing_name(t, "idle", last), false);
    }
}

// Waits for the mage's animation, answering purchases and mode requests.
Task<> wait_mage(Store& store, EntityPtr t, SunrayState& st, double runs = 1) {
    // Polls before yielding, so requests are answered in the same tick. Without a mage sprite it
    // returns at once. A mode change during the wait can replace the very animation being waited
    // for, which is why callers check the mode afterwards.
    while (has_sprite(t, mage_sid(t)) && !animation_finished(store, t, mage_sid(t), runs)) {
        co_await check_conditions_animation(store, t, st);
        co_await next_tick();
    }
}

bool ultimate_on(const EntityPtr& t) {
    const Table* p = tower_power(*t, "ultimate");
    return p && p->get("active").truthy();
}

// The solar blast; true when it was made.
Task<bool> solar_blast(Store& store, EntityPtr t, Ref<Attack> u, SunrayState& st) {
    // Run once before the cast and once after it, because enemies can die or leave the range in
    // between.
    const auto search = [&] {
        return find_foremost_enemy(store, store.entities, tpos(t), 0, u->max_range.value_or(0),
                                   u->cast_time.value_or(0), u->vis_flags, u->vis_bans);
    };
    const double min_targets = u->extra.get("min_targets").number_or(1);
    auto found = search();
    // Leaving without touching the timestamp costs no cooldown, so the blast is tried again on a
    // later pass.
    if (!found || static_cast<double>(found->sorted.size()) < min_targets) co_return false;
    play(store, t, mage_sid(t), "solarblast", false);
    play(store, t, glow_sid(t), "solarblast_glow", false);
    queue_sound(store, u->sound);
    co_await y_wait(store, u->cast_time.value_or(0));
    found = search();
    // Too few enemies are left after the cast: no beam falls, and the cooldown is again not
    // charged.
    if (!found || static_cast<double>(found->sorted.size()) < min_targets) co_return false;
    const EntityPtr enemy = found->enemy;
    // Remembered before the beams fall, as the attack time is meant to be their start and not the
    // end of the animation.
    const double first = now(store);
    Random& r = store_random(store);
    const auto beams = static_cast<int>(u->extra.get("number_of_beams").number_or(1));
    const auto lo = static_cast<std::int64_t>(u->extra.get("min_spread").number_or(0));
    const auto hi = static_cast<std::int64_t>(u->extra.get("max_spread").number_or(0));
    const Value& decal = u->extra.get("decal");
    for (int i = 1; i <= beams && decal.is_string(); ++i) {
        // First a spread is drawn, then an offset per axis within it: a spread of 20 gives -20 to
        // 20 on x and on y. The max keeps the range valid when the upper bound is the smaller one.
        const auto spread = r.integer(lo, std::max(lo, hi));
        const Vec2 at = pos_of(*enemy) + Vec2{static_cast<double>(r.integer(-spread, spread)),
                                              static_cast<double>(r.integer(-spread, spread))};
        EntityPtr d = make_at(store, decal.as_string(), at);
        if (!d) break;
        // The first beam lands on the enemy itself. Later ones are scattered, but one that would
        // land on a no-walk cell is moved to the enemy too.
        const bool on_enemy = i == 1 || (store.services.grid && store.services.grid->cell_is(at.x, at.y, TERRAIN_NOWALK));
        if (on_enemy && enemy->pos) d->pos = enemy->pos;
        // decal_sunray_master_beam_ult_insert reads this id to name the tower as the source of the
        // damage aura.
        d->extra.set("source_id", static_cast<double>(t->id));
        queue_insert(store, d);
        co_await y_wait(store, u->extra.get("delay_between_shots").number_or(0));
    }
    co_await wait_mage(store, t, st);
    // The cooldown starts when the mage's animation is over, not when the cast began.
    u->ts = now(store);
    emit_signal(store, "tower-ultimate-used", t->id);
    st.latest = first;
    co_return true;
}

// One beam; true when the next pass starts at once.
Task<bool> beam_pass(Store& store, EntityPtr t, Ref<Attack> beam, double ray_duration, SunrayState& st) {
    const auto target = find_sunray_target(store, t, SUNRAY_MODE_BEAM);
    if (!target || on_nowalk(store, target->enemy)) {
        // The main loop repeats without a tick when this returns true, so the attack must be put
        // off first; otherwise it would still be ready and the search would repeat with nothing
        // changed.
        delay_attack(store, *beam, fts(SKILL_RETRY_FRAMES));
        co_return true;
    }
    const Vec2 pred = target->pred;
    t->attacks->extra.set("_last_target_pos", vec_value(pred));
    // The skill flag has three states: nil and true both mean a plain beam, and only an explicit
    // false gives the overcharge.
    const bool overcharged = t->powers && !beam->extra.get("skill_b_disabled").is_nil() &&
                             !beam->extra.get("skill_b_disabled").truthy();
    const std::string anim = facing_name(t, "attack_1", pred);
    const std::size_t mage = mage_sid(t), gem = gem_sid(t), glow = glow_sid(t);
    play(store, t, mage, anim + "_start", false);
    play(store, t, gem, overcharged ? "overcharge" : "attack_1_gem_start", false);
    play(store, t, glow, "attack_1_glow_start", false);
    // A sound the template does not name becomes an empty optional, so each call below can pass
    // the result straight on.
    const auto sound = [&](std::string_view key) {
        const Value& v = beam->extra.get(key);
        return v.is_string() ? std::optional<Name>(Name(v.as_string())) : std::nullopt;
    };
    queue_sound(store, sound("sfx_start"));
    create_gem_fx(store, t, *beam);
    co_await wait_mage(store, t, st);
    // The attacking flag is not set during the start animation, so the mode may have changed in
    // the wait. The beam is then dropped before firing, and the gem effect has to go with it.
    if (mode_of(t) != SUNRAY_MODE_BEAM) {
        destroy_gem_fx(store, t);
        co_return true;
    }
    // From here until the end of the pass mode requests stay pending.
    st.attacking = true;
    // Keeps the controller from adding a golem, whose spawn animation would compete with the beam;
    // the main loop allows it again after the pass.
    t->extra.set("can_spawn_golem", false);
    const double start = now(store);
    play(store, t, mage, anim + "_loop", true);
    play(store, t, gem, overcharged ? "overcharge_loop" : "attack_1_gem_loop", true);
    play(store, t, glow, "attack_1_glow_loop", true);
    queue_sound(store, sound("sfx_loop"));
    const Vec2 offset = vec_field(beam->extra.get("offset"));
    const Vec2 from = pos_of(*t) + offset;
    if (EntityPtr b = beam->bullet ? make_at(store, beam->bullet->view(), from) : EntityPtr(); b && b->bullet) {
        b->bullet->from = from;
        // The beam goes to the predicted point and carries no target id, so it is bound to a place
        // and not to the enemy.
        b->bullet->to = pred;
        b->bullet->target_id.reset();
        b->bullet->source_id = t->id;
        // The tower's factor replaces the one from the template here, while rapid_pass multiplies
        // the two.
        b->bullet->damage_factor = t->tower->damage_factor;
        b->bullet->max_track_distance = beam->extra.get("range").number_or(b->bullet->max_track_distance);
        b->extra.set("tower_ref", static_cast<double>(t->id));
        // An enemy with a greater y than the gem's point puts the beam on the covers layer: for a
        // tower at y 300 with an offset of 40, that is any y above 340.
        if (pos_of(*target->enemy).y > tpos(t).y + offset.y && b->render && !b->render->sprites.empty())
            sprite_at(b, 1).z = Z_OBJECTS_COVERS;
        queue_insert(store, b);
    }
    if (beam->hit_fx)
        if (EntityPtr e = make_at(store, beam->hit_fx->view(), pred)) queue_insert(store, e);
    const double loop_from = now(store);
    // Holds the beam for the duration given in its template, still answering purchases on each
    // tick.
    while (!time_reached(now(store) - loop_from, ray_duration)) {
        co_await check_conditions_animation(store, t, st);
        co_await next_tick();
    }
    // Lets the mage's current loop animation run out, so the end animation does not cut into it.
    co_await wait_mage(store, t, st, 1);
    stop_sound(store, sound("sfx_loop"));
    queue_sound(store, sound("sfx_end"));
    destroy_gem_fx(store, t);
    if (overcharged) {
        play(store, t, gem, "overcharge_explosion", false);
        play(store, t, glow, "overcharge_glow", false);
        play(store, t, mage, anim + "_end", false);
        // The aura is timed to the explosion animation that has just started on the gem.
        co_await y_wait(store, fts(k_overcharge_aura_frames));
        queue_sound(store, t->extra.get("overcharge_sfx").is_string()
                               ? std::optional<Name>(Name(t->extra.get("overcharge_sfx").as_string()))
                               : std::nullopt);
        for (const char* key : {"aura_skill_b", "aura_skill_b_decal"}) {
            const Value& name = beam->extra.get(key);
            if (!name.is_string()) continue;
            if (EntityPtr e = make_at(store, name.as_string(), tpos(t))) {
                if (e->aura) e->aura->source_id = t->id;
                queue_insert(store, e);
            }
        }
        co_await y_animation_wait(store, t, gem);
        // The explosion leaves the gem in pieces, so both flags are set to skip the break and
        // fragment animations below.
        st.gem_whole = false;
        st.fragments_shown = true;
    } else {
        play(store, t, mage, anim + "_end", false);
        play(store, t, gem, "attack_1_gem_end", false);
        play(store, t, glow, "attack_1_glow_end", false);
    }
    st.latest = start;
    // With a mode request pending the gem is left as it is, and check_change_mode continues from
    // the two flags.
    if (!t->extra.get("change_mode").truthy()) {
        if (st.gem_whole) {
            co_await play_to_end(store, t, gem, "gem_break");
            st.gem_whole = false;
        }
        destroy_gem_glow(store, t);
        if (!st.fragments_shown) {
            co_await play_to_end(store, t, gem, "fragments");
            st.fragments_shown = true;
        }
        // Asked again because a request may have come in during the animations above. The gem then
        // stays in fragments, which is just what rapid-fire mode needs.
        if (!t->extra.get("change_mode").truthy()) {
            co_await play_to_end(store, t, gem, "gem_form");
            st.gem_whole = true;
            st.fragments_shown = false;
            play(store, t, gem, "idle_gem", true);
            create_gem_glow(store, t);
        }
    }
    // Stamped after the gem has been rebuilt, so the cooldown does not run during that time. An
    // overcharged shot is dated a few frames back and is ready that much sooner.
    beam->ts = overcharged ? now(store) - fts(k_predict_frames) : now(store);
    // Cleared last, so that no mode change can interrupt the rebuilding of the gem.
    st.attacking = false;
    co_return false;
}

// One rapid-fire bolt; true when the next pass starts at once.
Task<bool> rapid_pass(Store& store, EntityPtr t, Ref<Attack> rapid, SunrayState& st) {
    const std::size_t mage = mage_sid(t), gem = gem_sid(t), glow = glow_sid(t);
    auto target = find_sunray_target(store, t, SUNRAY_MODE_RAPID_FIRE);
    // Ends the firing pose on the mage and the gem together with the flag, so the next target gets
    // the start animation again.
    const auto lower = [&](const std::string& name) {
        play(store, t, mage, name + "_end", false);
        play(store, t, gem, "attack_2_end", false);
        st.fragments_raised = false;
    };
    if (!target) {
        // As in beam_pass, the delay keeps the immediate repeat of the main loop from searching
        // again at once.
        delay_attack(store, *rapid, fts(SKILL_RETRY_FRAMES));
        if (st.fragments_raised) lower(std::string(t->extra.get("last_an").string_or("attack_2")));
        co_return true;
    }
    std::string anim = facing_name(t, "attack_2", target->pred);
    // Kept so that the "_end" animation can match this direction, even when it is played later
    // from check_change_mode.
    t->extra.set("last_an", anim);
    t->attacks->extra.set("_last_target_pos", vec_value(target->pred));
    if (!st.fragments_raised) {
        play(store, t, mage, anim + "_start", false);
        play(store, t, gem, "attack_2_start", false);
        play(store, t, glow, "attack_2_start", false);
        st.fragments_raised = true;
        co_await wait_mage(store, t, st);
    }
    // The mode could change while the fragments were being raised, as the attacking flag is still
    // off; no bolt is fired then.
    if (mode_of(t) == SUNRAY_MODE_BEAM) co_return true;
    // The enemy may have died or left the store during the start animation, so another one is
    // looked for before the pose is given up.
    if (!find_entity(store, target->enemy->id) || is_dead(*target->enemy)) {
        target = find_sunray_target(store, t, SUNRAY_MODE_RAPID_FIRE);
        if (!target) {
            delay_attack(store, *rapid, fts(SKILL_RETRY_FRAMES));
            lower(anim);
            co_return true;
        }
    }
    st.attacking = true;
    t->extra.set("can_spawn_golem", false);
    const double start = now(store);
    // Chooses between the two gem variants a letter can have; see sunray_bolt_place.
    const int r = static_cast<int>(store_random(store).integer(0, 1));
    anim = facing_name(t, "attack_2", vec_field(t->attacks->extra.get("_last_target_pos"), target->pred));
    // Searched once more so that the bolt is led from the current positions. If nothing is found
    // no bolt is made, but the cooldown below still starts.
    target = find_sunray_target(store, t, SUNRAY_MODE_RAPID_FIRE);
    if (target) {
        t->attacks->extra.set("_last_target_pos", vec_value(target->pred));
        const char letter = st.bolts % 2 == 0 ? 'a' : 'b';
        st.bolts += 1;
        st.shots += 1;
        play(store, t, mage, anim + "_" + letter, false);
        const SunrayBoltPlace place = sunray_bolt_place(static_cast<int>(tower_level(t)), letter, r);
        play(store, t, gem, std::string("attack_2_") + place.gem, false);
        const double rate = rapid->extra.get("skill_c_rate").number_or(0);
        // With a rate of 3, shots 3, 6 and 9 are special. The test for a rate above 0 comes before
        // the remainder, which would otherwise divide by zero.
        const bool special = t->powers && !rapid->extra.get("skill_c_disabled").is_nil() &&
                             !rapid->extra.get("skill_c_disabled").truthy() && rate > 0 &&
                             st.shots % static_cast<int>(rate) == 0;
        play(store, t, glow, special ? "exoburst" : "attack_2", false);
        Vec2 offset{0, 0};
        // The place counts from 1 into the offsets table; when the table is too short the bolt
        // starts at the tower's own position.
        if (const Table* offsets = rapid->extra.get("bullet_spawn_offsets").if_table();
            offsets && offsets->length() >= static_cast<std::size_t>(place.place))
            offset = vec_field(offsets->at(static_cast<std::size_t>(place.place)));
        const Vec2 from = pos_of(*t) + offset;
        // The plain spawn_fx works as the switch for both kinds: without it a special shot shows
        // no effect either.
        if (rapid->extra.get("spawn_fx").is_string()) {
            const Value& fx = special ? rapid->extra.get("skill_c_spawn_fx") : rapid->extra.get("spawn_fx");
            if (EntityPtr e = fx.is_string() ? make_at(store, fx.as_string(), from) : EntityPtr()) {
                // Turned towards where the enemy stands now, while the bolt itself flies to the
                // predicted point.
                if (e->render && !e->render->sprites.empty())
                    sprite_at(e, 1).r = std::atan2(pos_of(*target->enemy).y - from.y, pos_of(*target->enemy).x - from.x);
                queue_insert(store, e);
            }
        }
        const Value& bullet = special ? rapid->extra.get("skill_c_bullet")
                                      : (rapid->bullet ? Value(std::string(rapid->bullet->view())) : Value());
        if (EntityPtr b = bullet.is_string() ? make_at(store, bullet.as_string(), from) : EntityPtr(); b && b->bullet) {
            // The modifier's name is the stored prefix followed by the skill's rank, so rank 2
            // appends "2".
            if (special)
                b->bullet->mod = Value(std::string(rapid->extra.get("skill_c_mod").string_or("")) +
                                       std::to_string(static_cast<int>(game::power_level(*t, "skill_c"))));
            b->bullet->from = from;
            b->bullet->to = target->pred;
            // Unlike the beam, a bolt carries the id of its enemy.
            b->bullet->target_id = target->enemy->id;
            b->bullet->source_id = t->id;
            // The armour-stripping shots carry their rank's own factor on top of the tower's.
            b->bullet->damage_factor *= t->tower->damage_factor;
            queue_insert(store, b);
        }
    }
    st.attacking = false;
    rapid->ts = now(store);
    st.latest = start;
    co_return false;
}

}  // namespace

// Maps a bolt to the gem animation's suffix and to a spawn offset counted from 1. At level 1,
// letter 'a' with r = 1 gives "attack_2_c" and offset 3, while letter 'b' ignores r.
SunrayBoltPlace sunray_bolt_place(int level, char letter, int r) {
    const bool a = letter == 'a';
    if (level <= 1) {
        if (a) return r == 0 ? SunrayBoltPlace{'a', 4} : SunrayBoltPlace{'c', 3};
        return {'b', 1};
    }
    // Here it is the other way round from level 1: 'a' is fixed and 'b' has two variants.
    if (level == 2) {
        if (a) return {'a', 3};
        return r == 0 ? SunrayBoltPlace{'b', 1} : SunrayBoltPlace{'d', 2};
    }
    // From level 3 on both letters have two variants, so r always matters.
    if (a) return r == 0 ? SunrayBoltPlace{'a', 3} : SunrayBoltPlace{'c', 4};
    return r == 0 ? SunrayBoltPlace{'b', 1} : SunrayBoltPlace{'d', 2};
}

// Works from templates and not from live shots, so the figures are there before the tower has
// fired. An entity without a tower part gets a factor of 1.
TablePtr tower_sunray_master_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    info->set("type", STATS_TYPE_TOWER_MAGE);
    if (self->attacks) info->set("range", self->attacks->range);
    const double f = self->tower ? self->tower->damage_factor : 1;
    const auto tmpl = [&](const std::optional<Name>& n) {
        return n && store.services.db ? store.services.db->find_template(n->view()) : EntityPtr();
    };
    // Read directly and not through mode_of, so that asking for the stats does not create the
    // persistent record.
    const double mode = self->tower_upgrade_persistent_data
                            ? self->tower_upgrade_persistent_data->extra.get("current_mode").number_or(0)
                            : 0;
    if (mode == SUNRAY_MODE_BEAM) {
        const Ref<Attack> beam = sunray_attack(self, 1);
        const EntityPtr b = beam ? tmpl(beam->bullet) : EntityPtr();
        // The beam's damage is not on the bullet: it belongs to the aura named by the bullet's hit
        // payload. If any link is missing, the damage is left as the common info gave it.
        const EntityPtr aura = b && b->bullet ? tmpl(b->bullet->hit_payload.template_name.empty()
                                                         ? std::nullopt
                                                         : std::optional<Name>(b->bullet->hit_payload.template_name))
                                              : EntityPtr();
        if (aura && aura->aura) {
            info->set("damage_min", aura->aura->damage_min.value_or(0) * f);
            info->set("damage_max", aura->aura->damage_max.value_or(0) * f);
        }
        info->set("cooldown", k_beam_info_cooldown);
    } else {
        // A bolt carries its damage itself, so the template of the bullet is enough.
        const Ref<Attack> rapid = sunray_attack(self, 2);
        const EntityPtr b = rapid ? tmpl(rapid->bullet) : EntityPtr();
        if (b && b->bullet) {
            info->set("damage_min", b->bullet->damage_min.number_or(0) * f);
            info->set("damage_max", b->bullet->damage_max.number_or(0) * f);
        }
        if (rapid) info->set("cooldown", rapid->cooldown.value_or(0));
    }
    return info;
}

Task<> tower_sunray_master_update(EntityPtr self, Store& store, Ref<MainScript>) {
    SunrayState st;
    st.latest = now(store);
    const Ref<Attack> beam = sunray_attack(self, 1);
    const Ref<Attack> rapid = sunray_attack(self, 2);
    const Ref<Attack> ult = sunray_attack(self, 3);
    // Read once from the bullet's template; 0 when there is none.
    double ray_duration = 0;
    if (beam && beam->bullet && store.services.db)
        if (const EntityPtr b = store.services.db->find_template(beam->bullet->view()))
            ray_duration = b->extra.get("ray_duration").number_or(0);
    bool waits_first_wave = false;
    if (ult && self->powers && ultimate_on(self)) ult->ts = now(store);
    // A tower built before the first wave holds its ultimate back until that wave has begun.
    if (ult) waits_first_wave = store.wave_group_number == 0;
    self->extra.set("spawn_golem_flag", false);
    self->extra.set("can_spawn_golem", true);
    Table& data = persistent(self);
    // A saved time means this tower follows an earlier one: the beam's cooldown carries on from
    // there, so an upgrade does not make it ready at once.
    if (const Value& last = data.get("last_ts"); last.is_number()) {
        st.latest = last.as_number();
        if (beam) beam->ts = last.as_number();
    } else {
        // A new tower gets timestamps a full cooldown in the past, so both attacks are ready
        // straight away: with a cooldown of 4 at time 10 the stamp is 6.
        if (beam) beam->ts = now(store) - beam->cooldown.value_or(0);
        if (rapid) rapid->ts = now(store) - rapid->cooldown.value_or(0);
    }
    if (self->attacks->extra.get("_last_target_pos").is_nil())
        self->attacks->extra.set("_last_target_pos", vec_value(Vec2{REF_W, 0}));
    // The gem's look and its flags must agree with the stored mode, or the next change would play
    // the wrong animations.
    if (mode_of(self) == SUNRAY_MODE_BEAM) {
        play(store, self, gem_sid(self), "idle_gem", true);
        play(store, self, glow_sid(self), "gem_form_glow", true);
        create_gem_glow(store, self);
    } else {
        play(store, self, gem_sid(self), "idle_1", true);
        st.gem_whole = false;
        st.fragments_shown = true;
    }
    play(store, self, mage_sid(self), "idle_1", true);

    for (;;) {
        if (waits_first_wave && store.wave_group_number > 0) {
            waits_first_wave = false;
            // The ultimate's cooldown is counted from the start of the first wave.
            if (ult) ult->ts = now(store);
        }
        // While blocked, nothing is answered here, purchases and mode requests included; they wait
        // until the block ends. The tick before the jump is what lets the loop yield.
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        check_upgrades_purchase(store, self, st);
        (void)co_await check_change_mode(store, self, st);
        towers_swaped(store, self, self->attacks->list);
        // The controller raises this flag when it has made a golem. Further spawns are barred
        // until the animation and the rest of this pass are done, so golems come one at a time.
        if (self->extra.get("spawn_golem_flag").truthy()) {
            self->extra.set("spawn_golem_flag", false);
            self->extra.set("can_spawn_golem", false);
            play(store, self, mage_sid(self), "golem_spawn", false);
            play(store, self, glow_sid(self), "golem_spawn", false);
            co_await wait_mage(store, self, st);
        }
        bool again = false;
        // The ultimate goes first, and the normal attack may still follow in the same pass.
        if (ult && self->powers && ultimate_on(self) && !waits_first_wave && attack_ready(store, *ult))
            (void)co_await solar_blast(store, self, ult, st);
        // The mode is read afresh, since it can change during the waits above.
        if (mode_of(self) == SUNRAY_MODE_BEAM) {
            if (beam && attack_ready(store, *beam)) again = co_await beam_pass(store, self, beam, ray_duration, st);
        } else if (rapid && attack_ready(store, *rapid)) {
            again = co_await rapid_pass(store, self, rapid, st);
        }
        self->extra.set("can_spawn_golem", true);
        // Repeats without a tick. This ends because the pass has either put its attack off or
        // found that the mode had changed.
        if (again) continue;
        // Saved on each full pass, so the tower that replaces this one finds a recent value.
        persistent(self).set("last_ts", st.latest);
        if (time_passed(now(store) - st.latest, self->tower->long_idle_cooldown) && has_sprite(self, mage_sid(self))) {
            Sprite& m = sprite_at(self, mage_sid(self));
            // Comparing the name first keeps the idle loop from being restarted on every tick.
            if (m.name.view() != "idle_1") {
                m.flip_x = false;
                play(store, self, mage_sid(self), "idle_1", true);
            }
        }
        co_await next_tick();
    }
}

// The update keeps no ids for its beam, ground decal and damage aura, so they are found by
// template name and source. The beam and aura names include the level, as in
// "bullet_sunray_master_beam_lvl3".
bool tower_sunray_master_remove(const EntityPtr& self, Store& store, MainScript&) {
    const std::string level = std::to_string(static_cast<int>(tower_level(self)));
    EntityPtr beam, ground, aura;
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal) continue;
        const std::string_view name = e->template_name.view();
        if (!beam && name == "bullet_sunray_master_beam_lvl" + level && e->bullet && e->bullet->source_id == self->id)
            beam = e;
        if (!ground && name == "decal_sunray_master_beam_ground" &&
            e->extra.get("source_id").number_or(-1) == static_cast<double>(self->id))
            ground = e;
    }
    // The beam's damage aura names the beam as its source; either counts.
    for (const auto& [id, e] : store.entities) {
        // A second pass is needed because the aura may come before its beam in the store, and the
        // beam must be known to compare the source ids.
        if (e->pending_removal || aura) continue;
        if (e->template_name.view() == "aura_sunray_master_beam_lvl" + level && e->aura &&
            (e->aura->source_id == self->id || (beam && e->aura->source_id == beam->id)))
            aura = e;
    }
    if (beam) queue_remove(store, beam);
    if (ground) {
        if (ground->tween) ground->tween->disabled = false;
        queue_remove(store, ground);
    }
    if (aura) queue_remove(store, aura);
    destroy_gem_glow(store, self);
    // The golems go first: by the time the controller leaves, the tower it
    // would look them up on is gone.
    if (EntityPtr ctl = by_id_field(store, *self, "controller_soldiers")) {
        // The hook ignores its script argument, so an empty one will do for this direct call.
        MainScript none;
        (void)controller_sunray_master_soldiers_remove(ctl, store, none);
        queue_remove(store, ctl);
    }
    // Covers a tower that is removed in mid-beam, before beam_pass has reached its own cleanup.
    destroy_gem_fx(store, self);
    return true;
}

// Puts the entity named in "payload" at the decal's own place; without a name nothing is added.
bool decal_sunray_master_beam_hit_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (const Value& p = self->extra.get("payload"); p.is_string())
        if (EntityPtr e = make_at(store, p.as_string(), pos_of(*self))) queue_insert(store, e);
    return true;
}

bool decal_sunray_master_beam_ult_insert(const EntityPtr& self, Store& store, MainScript&) {
    if (const Value& a = self->extra.get("beam_aura"); a.is_string()) {
        if (EntityPtr e = make_at(store, a.as_string(), pos_of(*self))) {
            const Value& src = self->extra.get("source_id");
            // Passes on the tower id that the decal carries, so the aura's damage is credited to
            // the tower and not to the decal.
            if (e->aura && src.is_number()) e->aura->source_id = static_cast<EntityId>(src.as_number());
            queue_insert(store, e);
        }
    }
    if (const Value& h = self->extra.get("hit_decal"); h.is_string()) {
        if (EntityPtr e = make_at(store, h.as_string(), pos_of(*self))) {
            // The hit decal gets its delay from this decal, so both can be timed in one template.
            e->extra.set("wait_time", self->extra.get("hit_decal_wait_time"));
            queue_insert(store, e);
        }
    }
    return true;
}

namespace {

// The table gives the number per skill level, and a level beyond its end uses the last entry: with
// 1, 2, 3 in the table, level 5 gives 3. Without a table the barrack's general maximum applies,
// and without a barrack 0.
int golem_count(const Entity& tower, double level) {
    const Value& list = tower.barrack ? tower.barrack->extra.get("max_soldiers_by_level") : Value();
    if (const Table* t = list.if_table(); t && t->length() > 0) {
        const auto i = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(t->length())));
        return static_cast<int>(t->at(i).number_or(0));
    }
    return tower.barrack ? static_cast<int>(tower.barrack->max_soldiers) : 0;
}

// Sets only the rally target, not where the golem stands. The index i counts from 1 and n is the
// full squad size, so both must be current for the formation to fit.
void golem_place(Entity& g, const Barrack& b, int i, int n) {
    const RallyPlace place = rally_formation_position(i, b, n, k_golem_angle);
    Ref<Pos> p = Ref<Pos>::make();
    p->x = place.pos.x;
    p->y = place.pos.y;
    g.nav_rally->pos = p;
    g.nav_rally->center = place.center;
}

}  // namespace

Task<> controller_sunray_master_soldiers_update(EntityPtr self, Store& store, Ref<MainScript>) {
    for (;;) {
        const EntityPtr tower = by_id_field(store, *self, "tower_ref");
        // Waits tick by tick until the tower can be found and has a rally point; below this line
        // both are certain for the rest of the pass.
        if (!tower || !tower->barrack || !tower->barrack->rally_pos) {
            co_await next_tick();
            continue;
        }
        Barrack& b = *tower->barrack;
        // Worked out again on each pass, because a purchase can raise pow_level at any time.
        const int n = golem_count(*tower, self->extra.get("pow_level").number_or(1));
        const auto each_golem = [&](auto&& fn) {
            // Slots are filled in order, so the first 0 ends the list. An id that no longer finds
            // a golem is passed over, and the others keep their place in the formation.
            for (std::size_t k = 0; k < b.soldiers.size() && b.soldiers[k] != 0; ++k)
                if (EntityPtr g = find_entity(store, b.soldiers[k]); g && g->nav_rally) fn(*g, static_cast<int>(k + 1));
        };
        // A higher rank can change the squad size, and with it the place of each golem already
        // standing.
        if (self->extra.get("upgraded").truthy()) {
            self->extra.set("upgraded", false);
            each_golem([&](Entity& g, int i) { golem_place(g, b, i, n); });
        }
        bool spawned = false;
        if (!tower->tower->blocked && tower->extra.get("can_spawn_golem").truthy()) {
            for (int i = 1; i <= n && !spawned; ++i) {
                const auto k = static_cast<std::size_t>(i);
                // A slot is taken as long as its id still finds an entity, so a golem that has
                // left the store is replaced in the same slot, and one that is dead but still
                // present is not yet.
                if (k <= b.soldiers.size() && b.soldiers[k - 1] != 0 && find_entity(store, b.soldiers[k - 1])) continue;
                EntityPtr g = store.services.db->create_entity(b.soldier_type.view());
                if (!g || !g->soldier || !g->nav_rally) break;
                // Asks the tower to play its spawn animation; the tower then closes
                // can_spawn_golem until it is done.
                tower->extra.set("spawn_golem_flag", true);
                g->soldier->tower_id = tower->id;
                g->soldier->extra.set("tower_soldier_idx", static_cast<double>(i));
                golem_place(*g, b, i, n);
                // The golem appears at its rally place and does not walk out from the tower.
                g->pos->x = g->nav_rally->pos->x;
                g->pos->y = g->nav_rally->pos->y;
                g->extra.set("source_id", static_cast<double>(tower->id));
                queue_insert(store, g);
                // New slots are filled with 0, which each_golem and the test above read as empty.
                if (b.soldiers.size() < k) b.soldiers.resize(k, 0);
                b.soldiers[k - 1] = g->id;
                spawned = true;
            }
        }
        // One golem per pass: the tick lets the tower see the flag before another spawn is
        // considered.
        if (spawned) {
            co_await next_tick();
            continue;
        }
        // Cleared at once, so each move of the rally point is handled a single time.
        if (b.rally_new) {
            b.rally_new = false;
            emit_signal(store, "rally-point-changed", tower->id);
            bool all_dead = true;
            each_golem([&](Entity& g, int i) {
                golem_place(g, b, i, n);
                // Marks the place as a new order for the golem; on an upgrade or a spawn the place
                // is set without this mark.
                g.nav_rally->new_ = true;
                if (!is_dead(g)) all_dead = false;
            });
            // The sound is played only when at least one golem is alive to follow the order.
            if (!all_dead && tower->sound_events) queue_sounds(store, tower->sound_events->change_rally_point);
        }
        co_await next_tick();
    }
}

// Finds the golems through the tower's slots, so it must run while the tower can still be looked
// up; afterwards it does nothing.
bool controller_sunray_master_soldiers_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr tower = by_id_field(store, *self, "tower_ref");
    if (!tower || !tower->barrack) return true;
    const int n = golem_count(*tower, self->extra.get("pow_level").number_or(1));
    for (int i = 1; i <= n && static_cast<std::size_t>(i) <= tower->barrack->soldiers.size(); ++i) {
        EntityPtr g = find_entity(store, tower->barrack->soldiers[static_cast<std::size_t>(i) - 1]);
        if (!g) continue;
        // Marked dead at once, since the removal is only queued and other code could still meet
        // the golem.
        if (g->health) g->health->dead = true;
        queue_remove(store, g);
    }
    return true;
}

// The keys are the names the behaviours are looked up by, and they need not match the functions:
// the soldiers' controller has "tower" in its key but not in its function names.
void register_sunray_master_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_sunray_master",
         {.update = &tower_sunray_master_update,
          .remove = &tower_sunray_master_remove,
          .get_info = &tower_sunray_master_get_info}},
        {"decal_sunray_master_beam_hit", {.insert = &decal_sunray_master_beam_hit_insert}},
        {"decal_sunray_master_beam_ult", {.insert = &decal_sunray_master_beam_ult_insert}},
        {"controller_tower_sunray_master_soldiers",
         {.update = &controller_sunray_master_soldiers_update, .remove = &controller_sunray_master_soldiers_remove}},
    });
}

}  // namespace zq::game

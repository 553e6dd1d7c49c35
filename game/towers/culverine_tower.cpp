/*
 * Runs the tower as a single coroutine, so a cannon shot, a volley, a shell and the ultimate
 * follow one another and never overlap. A pass answers purchases, scans into the shared
 * CulverineState, then tries the volley, the cannon shot and the shell in that order. The skill
 * gates read that stored scan, and they open only while no shot is loaded, that is, between firing
 * and the end of the next reload. A step that hands over to a skill therefore returns before it
 * reloads. Besides the tower there are a modifier that takes magic armour and gives the same
 * amount back, and buff decals that end with their tower.
 */
#include "game/towers/culverine_tower.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Every scan of this tower looks one frame ahead.
constexpr double k_scan_frames = 1;
// Counts named in frames pass through fts(), which gives seconds, before they are waited for or
// used as a delay.
constexpr double k_ultimate_sound_frames = 25;
constexpr double k_volley_sound_frames = 21;
// Count and step belong together: 8 steps of 45 degrees close one full circle, so a change to one
// needs a change to the other.
constexpr int k_small_explosions = 8;
constexpr double k_small_explosion_step = 45;
// A share of the ultimate aura's radius, not a distance: a radius of 100 puts the ring at 60.
constexpr double k_small_explosion_reach = 0.6;
// The gunner's and barrel's "shoot" starts this far in, and the barrel
// goes back to idle this much later.
constexpr double k_shoot_skip_frames = 28;
constexpr double k_shoot_idle_frames = 6;
constexpr double k_shell_low_frames = 8;
constexpr double k_shell_after_frames = 10;
constexpr double k_rapid_pause_frames = 12;
constexpr double k_rest_extra_frames = 4;

const Name k_idle("idle");
const Name k_shoot("shoot");

// Shot records of `attacks` and skills of `timed_attacks`, by place.
constexpr std::size_t k_shot = 1;
constexpr std::size_t k_shot_b = 2;
// These places index timed_attacks, so place 1 here is a different record from place 1 of the
// shots above.
constexpr std::size_t k_shell = 1;
constexpr std::size_t k_volley = 2;
constexpr std::size_t k_ultimate = 3;

// Places count from 1, so place 2 reads list[1]. With one record in the list, place 2 gives an
// empty Ref instead of reading past the end.
Ref<Attack> shot_record(const EntityPtr& t, std::size_t i) {
    if (!t->attacks || t->attacks->list.size() < i) return {};
    return t->attacks->list[i - 1];
}

Ref<Attack> timed_record(const EntityPtr& t, std::size_t i) {
    if (!t->timed_attacks || t->timed_attacks->list.size() < i) return {};
    return t->timed_attacks->list[i - 1];
}

// Sprite indices come from the tower's record, and the fallback serves when the key is absent or
// not a number.
std::size_t sid_of(const EntityPtr& t, std::string_view key, double fallback) {
    return static_cast<std::size_t>(t->extra.get(key).number_or(fallback));
}

struct Sids {
    std::size_t base, bullets, cannon, shooter;
};

Sids sids_of(const EntityPtr& t) {
    return {sid_of(t, "base_sid", 2), sid_of(t, "bullets_sid", 3), sid_of(t, "cannon_sid", 4),
            sid_of(t, "shooter_sid", 5)};
}

// Builds the entity but does not queue it, so the caller can fill in its fields first and then
// call queue_insert. A missing template is logged and gives null, which callers must test.
EntityPtr culverine_create(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!e) {
        behaviour_log(store).error("culverine tower: template %s not found", std::string(name));
        return {};
    }
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    return e;
}

// The time is tested before the first yield, so a wait that is already over returns in the same
// tick.
Task<> culverine_wait(Store& store, double seconds) {
    const double from = now(store);
    while (!time_reached(now(store) - from, seconds)) co_await next_tick();
}

// Waits for whatever animation the base sprite is playing now, so the caller must have started the
// right one before.
Task<> body_wait(Store& store, EntityPtr t) {
    Task<> w = y_animation_wait(store, t, sids_of(t).base);
    co_await std::move(w);
}

// Without a string in the record the result is nullopt, and the animation call gets no name at all
// rather than an empty one.
std::optional<Name> reload_of(const Attack& a) {
    const Value& v = a.extra.get("animation_reload");
    if (!v.is_string()) return std::nullopt;
    return Name(v.string_or(""));
}

Value delayed(double frames) { return Value(Table::make_record({{"delay", fts(frames)}})); }

// The routine's state across passes.
struct CulverineState {
    // Set at the end of cannon_shot's reload and cleared when a shot leaves the barrel. While it
    // is true both gates refuse, so a loaded shot is fired before a skill or the ultimate can
    // start.
    bool loaded = false;  ///< a normal shot is loaded (a reload completed)
    double shots = 0;     ///< shots since the last ultimate
    bool direct = false;  ///< skill A was reached without the jump from a shot
    bool skill_b = false; ///< the skill B shot is the cannon shot
    std::optional<ForemostEnemy> latest;  ///< the scan the gates read
    // Kept across passes so that answer_purchases can tell a new purchase from one it has already
    // answered.
    PowerWatch powers;  ///< what the last look at the power records saw
};

std::optional<ForemostEnemy> culverine_scan(Store& store, const EntityPtr& t, std::uint32_t flags, std::uint32_t bans,
                                            double prediction = fts(k_scan_frames)) {
    return find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, prediction, flags, bans);
}

// Uses the bans shared by the tower's attacks and no flags. It serves for turning the barrel and
// for the first gates of a pass; a shot picks its target with its own record's filter.
std::optional<ForemostEnemy> general_scan(Store& store, const EntityPtr& t) {
    return culverine_scan(store, t, 0, static_cast<std::uint32_t>(t->attacks->extra.get("vis_bans").number_or(0)));
}

std::optional<ForemostEnemy> record_scan(Store& store, const EntityPtr& t, const Attack& a,
                                         double prediction = fts(k_scan_frames)) {
    return culverine_scan(store, t, a.vis_flags, a.vis_bans, prediction);
}

// Once skill B is bought its record replaces the plain shot, both in cannon_shot and in the
// volley. Nothing sets skill_b back, so the change lasts for the life of the routine.
Ref<Attack> cannon_record(const EntityPtr& t, const CulverineState& st) {
    return shot_record(t, st.skill_b ? k_shot_b : k_shot);
}

// The list counts from 1 like the quadrants. A missing or short list gives an empty suffix, so the
// plain animation name is played.
std::string suffix_of(const EntityPtr& t, int q) {
    const Table* list = t->extra.get("anim_quadrant_suffixes").if_table();
    if (!list || list->length() < static_cast<std::size_t>(q)) return {};
    return std::string(list->at(static_cast<std::size_t>(q)).string_or(""));
}

// The barrel's animation `name` toward `point`; the gunner shows only for
// the third quadrant. Returns the quadrant and its flip.
std::pair<int, bool> barrel_play(Store& store, const EntityPtr& t, Name name, Vec2 point, bool loop,
                                 double ts_offset = 0) {
    const auto [q, flip] = culverine_quadrant(pos_of(*t), point, t->extra.get("quadrant_angles").if_table());
    const Sids s = sids_of(t);
    // Dating the start back by ts_offset seconds makes the animation begin that far in.
    const double ts = now(store) - ts_offset;
    animation_start(t, Name(std::string(name.view()) + suffix_of(t, q)), flip, ts, loop, s.cannon, true);
    Sprite& gunner = sprite_at(t, s.shooter);
    gunner.hidden = q != 3;
    if (q == 3) animation_start(t, name, flip, ts, loop, s.shooter, true);
    return {q, flip};
}

// Needs the quadrant that barrel_play returned and must run after it, because the muzzle offset is
// picked by quadrant and mirrored by the cannon sprite's current flip. Quadrant 3 reads offset
// [2]; with fewer than three offsets the bullet starts at the tower's position.
void fire_cannon(Store& store, const EntityPtr& t, const EntityPtr& enemy, Vec2 aim, const Attack& rec, int q) {
    Vec2 offset = rec.bullet_start_offset.size() >= static_cast<std::size_t>(q)
                      ? rec.bullet_start_offset[static_cast<std::size_t>(q - 1)]
                      : Vec2{};
    if (sprite_at(t, sids_of(t).cannon).flip_x) offset.x = -offset.x;
    const Vec2 from = pos_of(*t) + offset;
    EntityPtr b = culverine_create(store, rec.bullet ? rec.bullet->view() : "", from);
    if (!b || !b->bullet) return;
    b->bullet->from = from;
    b->bullet->to = aim;
    // The enemy may be null when a volley fires at a remembered spot; the bullet then has an aim
    // point but no target.
    b->bullet->target_id = enemy ? std::optional<EntityId>(enemy->id) : std::nullopt;
    b->bullet->source_id = t->id;
    b->bullet->damage_factor = t->tower ? t->tower->damage_factor : 1;
    const Value& chance = rec.extra.get("critical_chance");
    // With a chance of 0.25 a roll below 0.25 doubles the factor taken from the tower, for example
    // 1.2 to 2.4. Without a numeric chance no random number is drawn.
    if (chance.is_number() && store_random(store).real() < chance.as_number()) b->bullet->damage_factor *= 2;
    queue_insert(store, b);
}

// Called at the start of a pass and again right after a shot, so a skill bought during a long shot
// is known before the gates are read.
void culverine_purchases(Store& store, const EntityPtr& t, CulverineState& st) {
    answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
        const std::string l = std::to_string(static_cast<int>(level));
        if (key == "skill_a") {
            Ref<Attack> a = timed_record(t, k_shell);
            if (!a) return;
            enable_skill_attack(store, *a, level, power);
            a->bullet = Name("bullet_culverine_skill_a_lvl" + l);
        } else if (key == "skill_b") {
            Ref<Attack> b = shot_record(t, k_shot_b);
            if (!b) return;
            b->disabled = false;
            b->bullet = Name("bullet_culverine_skill_b_lvl" + l);
            // From here on cannon_record returns the skill B record. The skill has no gate or
            // cooldown of its own.
            st.skill_b = true;
        } else {
            Ref<Attack> c = timed_record(t, k_volley);
            if (!c) return;
            enable_skill_attack(store, *c, level, power);
            // The volley reads these two from its attack record, so the purchased level has to be
            // written there.
            c->extra.set("shots", power_value(power, "shots", level, 1));
            c->extra.set("rate_of_fire", power_value(power, "rate_of_fire", level, 0));
        }
    });
}

bool level_four(const EntityPtr& t) { return t->tower->level >= 4; }

// Shots of the cannon and of the volley both count. With attacks_to_trigger at 10, the count 9
// refuses and 10 passes. The caller sets the count back to 0 before it starts the ultimate.
bool ultimate_gate(const EntityPtr& t, const CulverineState& st) {
    const Ref<Attack> u = timed_record(t, k_ultimate);
    if (!level_four(t) || st.loaded || t->tower->blocked || !u || !tower_power(*t, "ultimate") || u->disabled) {
        return false;
    }
    return st.shots >= u->extra.get("attacks_to_trigger").number_or(1);
}

// Skill A's and skill C's gate: the window, the record, and enough enemies
// or one that justifies it alone.
bool skill_gate(Store& store, const EntityPtr& t, const CulverineState& st, std::size_t place, std::string_view key) {
    // Makes no scan of its own: the answer is as fresh as st.latest, so callers refresh that first
    // when enemies may have died or moved.
    const Ref<Attack> a = timed_record(t, place);
    if (!level_four(t) || st.loaded || t->tower->blocked || !st.latest || !a || !tower_power(*t, key) || a->disabled ||
        !attack_ready(store, *a)) {
        return false;
    }
    const std::vector<EntityPtr>& list = st.latest->sorted;
    // With min_targets at 3, three enemies pass at once. Two pass only if one of them has enough
    // magic armour, for the shell, or enough health, for the volley.
    if (static_cast<double>(list.size()) >= a->extra.get("min_targets").number_or(1)) return true;
    return std::any_of(list.begin(), list.end(), [&](const EntityPtr& e) {
        if (!e->health) return false;
        if (place == k_shell) return e->health->magic_armor >= a->extra.get("min_magic_res").number_or(2);
        // An enemy without a current health value counts with its maximum. The default of 1e18 in
        // effect closes this way in when the record sets no min_health.
        return e->health->hp.value_or(e->health->hp_max) >= a->extra.get("min_health").number_or(1e18);
    });
}

// The aiming sequence after an explosion or a shell: the gunner, shown
// whatever the quadrant, and the barrel "shoot" from 28 frames in, then the
// barrel alone idles.
Task<> aim_sequence(Store& store, EntityPtr t, Vec2 aim) {
    const auto [q, flip] = culverine_quadrant(pos_of(*t), aim, t->extra.get("quadrant_angles").if_table());
    const Sids s = sids_of(t);
    const double ts = now(store) - fts(k_shoot_skip_frames);
    animation_start(t, Name(std::string(k_shoot.view()) + suffix_of(t, q)), flip, ts, false, s.cannon, true);
    sprite_at(t, s.shooter).hidden = false;
    animation_start(t, k_shoot, flip, ts, false, s.shooter, true);
    Task<> w = culverine_wait(store, fts(k_shoot_idle_frames));
    co_await std::move(w);
    // Quadrant and flip are those taken at the start, so the barrel does not turn if the enemy
    // moved during the short wait.
    animation_start(t, Name(std::string(k_idle.view()) + suffix_of(t, q)), flip, now(store), true, s.cannon, true);
}

// The caller must have passed ultimate_gate, since the record is used here without a test. With
// rapid, inside a volley, the reload animation is left out, but the base sprite's running
// animation is still waited for.
Task<> culverine_ultimate(Store& store, EntityPtr t, bool rapid) {
    const Ref<Attack> u = timed_record(t, k_ultimate);
    const Sids s = sids_of(t);
    if (!rapid) animation_start(t, reload_of(*u), std::nullopt, now(store), false, s.base, true);
    queue_sound(store, u->sound, delayed(k_ultimate_sound_frames));
    Task<> reload = body_wait(store, t);
    co_await std::move(reload);
    sprite_at(t, s.shooter).hidden = true;
    for (std::size_t sid : {s.base, s.bullets, s.cannon}) {
        animation_start(t, u->animation, std::nullopt, now(store), false, sid, true);
    }
    Task<> cast = culverine_wait(store, u->shoot_time.value_or(0));
    co_await std::move(cast);
    // Tested after the cast because the tower may be blocked meanwhile. The aura, decals and
    // signal are then dropped, while the tower still goes through the aiming sequence, which shows
    // the gunner again.
    if (!t->tower->blocked) {
        const Vec2 centre = tpos(t);
        // Stays 0 when no aura could be made, and the small explosions then lie around the tower's
        // own position.
        double radius = 0;
        if (EntityPtr aura = culverine_create(store, u->extra.get("aura").string_or(""), centre)) {
            if (aura->aura) {
                radius = aura->aura->radius;
                aura->aura->source_id = t->id;
            }
            queue_insert(store, aura);
        }
        if (const auto big = name_field(u->extra, "big_explosion_decal")) {
            if (EntityPtr d = create_effect(store, *big, centre)) queue_insert(store, d);
        }
        emit_signal(store, "tower-ultimate-used", t->id);
        const double lo = u->extra.get("min_small_explosion_offset").number_or(0);
        const double hi = u->extra.get("max_small_explosion_offset").number_or(0);
        const auto small = name_field(u->extra, "small_explosion_decal");
        for (int i = 1; i <= k_small_explosions; ++i) {
            // The angles run 0, 45, 90 and so on up to 315 degrees, turned into radians for
            // point_on_ellipse.
            const double angle = (i - 1) * k_small_explosion_step * std::numbers::pi / 180;
            Vec2 p = point_on_ellipse(pos_of(*t), k_small_explosion_reach * radius, angle);
            p.x += frandom(store, lo, hi);
            p.y += frandom(store, lo, hi);
            // The test uses the shifted point, so a small explosion that would land away from the
            // path is left out and fewer than eight may appear.
            if (!small || !store.services.path_db || !store.services.path_db->valid_node_nearby(p.x, p.y)) continue;
            if (EntityPtr d = create_effect(store, *small, p)) queue_insert(store, d);
        }
        Task<> barrel = y_animation_wait(store, t, s.cannon);
        co_await std::move(barrel);
        sprite_at(t, s.shooter).hidden = false;
    }
    // With no enemy in range the barrel aims one unit to the right, because the quadrant needs a
    // direction.
    Vec2 aim = pos_of(*t) + Vec2{1, 0};
    if (const auto found = general_scan(store, t)) aim = found->pos;
    Task<> seq = aim_sequence(store, t, aim);
    co_await std::move(seq);
}

// The rest of the cooldown once the body's reload ended.
Task<> cooldown_rest(Store& store, const Attack& rec) {
    // The reload animation has already used part of the cooldown: with a cooldown of 3 and an
    // animation_duration of 1.2, this waits 1.8 seconds.
    Task<> w = culverine_wait(store, rec.cooldown.value_or(0) - rec.extra.get("animation_duration").number_or(0));
    co_await std::move(w);
}

// Also looks among queued entities, as the buff may have been made but not yet inserted. The id is
// cleared afterwards, so a second call, such as the one on the tower's removal, does nothing.
void clear_buff(Store& store, const EntityPtr& t, std::string_view key) {
    const Value& id = t->extra.get(key);
    if (!id.is_number()) return;
    if (EntityPtr e = find_live_or_queued(store, static_cast<EntityId>(id.as_number()))) queue_remove(store, e);
    t->extra.set(key, Value());
}

// Links both ways: the tower keeps the decal's id under `key` for clear_buff, and the decal keeps
// the tower's id so that culverine_buff_update can end it. The time stamps make its tween and
// first sprite start now.
EntityPtr place_buff(Store& store, const EntityPtr& t, const Attack& c, std::string_view field, std::string_view key) {
    EntityPtr e = culverine_create(store, c.extra.get(field).string_or(""), tpos(t));
    if (!e) return {};
    if (e->tween) e->tween->ts = now(store);
    if (e->render && !e->render->sprites.empty()) sprite_at(e, 1).ts = now(store);
    e->extra.set("_tower_id", static_cast<double>(t->id));
    queue_insert(store, e);
    t->extra.set(key, static_cast<double>(e->id));
    return e;
}

// Order: reload animation, buff decals, wait for an enemy, shots, then a normal cannon reload. The
// caller must have passed skill_gate, since the record is used without a test.
Task<> skill_c_volley(Store& store, EntityPtr t, CulverineState& st) {
    const Ref<Attack> c = timed_record(t, k_volley);
    const Sids s = sids_of(t);
    queue_sound(store, c->extra.get("sound_prep").is_string() ? std::optional<Name>(c->extra.get("sound_prep").string_or(""))
                                                               : std::nullopt,
                delayed(k_volley_sound_frames));
    animation_start(t, reload_of(*c), std::nullopt, now(store), false, s.base, true);
    Task<> buff_wait = culverine_wait(store, c->extra.get("buff_time").number_or(0));
    co_await std::move(buff_wait);
    place_buff(store, t, *c, "buff_fg", "_buff_fg_sc");
    const EntityPtr bg = place_buff(store, t, *c, "buff_bg", "_buff_bg_sc");
    Task<> prep = body_wait(store, t);
    co_await std::move(prep);
    std::optional<ForemostEnemy> found;
    while (!(found = record_scan(store, t, *c))) co_await next_tick();
    // The last known position. A later round whose scan finds nobody still fires, at this spot.
    Vec2 fallback = found->pos;
    // Read once, so a level bought in mid-volley does not change this volley's count. The rate of
    // fire is read anew after each shot and does change.
    const double shots = c->extra.get("shots").number_or(1);
    for (double fired = 0; fired < shots && !t->tower->blocked; ++fired) {
        // Looked up again each round because the purchases answered below may have switched the
        // cannon to skill B.
        const Ref<Attack> rec = cannon_record(t, st);
        found = record_scan(store, t, *c);
        const Vec2 aim = found ? found->pos : fallback;
        if (found) fallback = found->pos;
        const auto [q, flip] = barrel_play(store, t, rec->animation.value_or(k_shoot), aim, false);
        (void)flip;
        animation_start(t, c->animation, false, now(store), false, s.base, true);
        animation_start(t, rec->animation, false, now(store), false, s.bullets, true);
        Task<> load = culverine_wait(store, rec->shoot_time.value_or(0));
        co_await std::move(load);
        if (t->tower->blocked) break;
        // Restarts the background buff's animation in time with the shot.
        if (bg && bg->render && !bg->render->sprites.empty()) sprite_at(bg, 1).ts = now(store);
        queue_sound(store, c->sound);
        fire_cannon(store, t, found ? found->enemy : EntityPtr(), aim, *rec, q);
        st.loaded = false;
        culverine_purchases(store, t, st);
        st.shots += 1;
        Task<> rest = culverine_wait(store, c->extra.get("rest_time").number_or(0));
        co_await std::move(rest);
        // The ultimate can cut in between two shots; the volley then goes on with its remaining
        // count after a short pause.
        if (ultimate_gate(t, st)) {
            st.shots = 0;
            Task<> ult = culverine_ultimate(store, t, true);
            co_await std::move(ult);
            Task<> pause = culverine_wait(store, fts(k_rapid_pause_frames));
            co_await std::move(pause);
        }
        Task<> rate = culverine_wait(store, c->extra.get("rate_of_fire").number_or(0));
        co_await std::move(rate);
    }
    // The foreground decal ends with the shots, while the background one stays until the reload
    // animation is over.
    clear_buff(store, t, "_buff_fg_sc");
    const Ref<Attack> rec = cannon_record(t, st);
    animation_start(t, reload_of(*rec), std::nullopt, now(store), false, s.base, true);
    // Polled by hand instead of through body_wait, so that the barrel can follow the foremost
    // enemy on every tick of the reload.
    while (!animation_finished(store, t, s.base)) {
        if (const auto g = general_scan(store, t)) barrel_play(store, t, k_idle, g->pos, true);
        co_await next_tick();
    }
    clear_buff(store, t, "_buff_bg_sc");
    Task<> rest = cooldown_rest(store, *rec);
    co_await std::move(rest);
    // Stamped last, so the skill's cooldown counts from the end of the volley and its reload, not
    // from its start.
    c->ts = now(store);
}

// How the caller goes on: `on` carries on to the shell's check, `jump_to_shell` does the same
// without the shell's extra wait, and `pass_over` restarts the pass so that the volley is tried
// first. The last two leave the cannon unloaded.
enum class ShotEnd { on, jump_to_shell, pass_over };

// Fires and then reloads, and returns only when the next shot is loaded, unless there is no
// target, the tower is blocked or a skill takes over.
Task<ShotEnd> cannon_shot(Store& store, EntityPtr t, CulverineState& st) {
    const Ref<Attack> rec = cannon_record(t, st);
    const Sids s = sids_of(t);
    const std::optional<ForemostEnemy> found = record_scan(store, t, *rec);
    if (!found) {
        retry_attack(store, *rec, fts(SKILL_RETRY_FRAMES));
        co_return ShotEnd::on;
    }
    rec->ts = now(store);
    Vec2 aim = found->pos;
    const auto [q, flip] = barrel_play(store, t, rec->animation.value_or(k_shoot), aim, false);
    (void)flip;
    animation_start(t, rec->animation, false, now(store), false, s.base, true);
    animation_start(t, rec->animation, false, now(store), false, s.bullets, true);
    Task<> load = culverine_wait(store, rec->shoot_time.value_or(0));
    co_await std::move(load);
    // Blocked while the shot was being prepared: no bullet leaves and the shot is not counted.
    if (t->tower->blocked) co_return ShotEnd::on;
    queue_sound(store, rec->sound);
    fire_cannon(store, t, found->enemy, aim, *rec, q);
    // Must come before the gates below, which refuse while a shot is loaded.
    st.loaded = false;
    culverine_purchases(store, t, st);
    st.shots += 1;
    if (level_four(t)) {
        Task<> body = body_wait(store, t);
        co_await std::move(body);
        // A fresh scan, because the enemies may have moved or died while the body's animation ran,
        // and the gates below read this result.
        st.latest = record_scan(store, t, *rec);
        if (ultimate_gate(t, st)) {
            st.shots = 0;
            Task<> ult = culverine_ultimate(store, t, false);
            co_await std::move(ult);
        }
        // Tested before the reload animation starts: a skill plays its own animation on the same
        // base sprite.
        if (skill_gate(store, t, st, k_shell, "skill_a")) co_return ShotEnd::jump_to_shell;
        if (skill_gate(store, t, st, k_volley, "skill_c")) co_return ShotEnd::pass_over;
        animation_start(t, reload_of(*rec), std::nullopt, now(store), false, s.base, true);
    } else {
        // Below level four there are no skills to check, so the tower just rests and then waits
        // for the base animation below.
        Task<> rest = culverine_wait(store, rec->extra.get("time_to_rest").number_or(0) + fts(k_rest_extra_frames));
        co_await std::move(rest);
    }
    while (!animation_finished(store, t, s.base)) {
        // Only the aim point is followed here; the barrel turns to it once the shot is loaded.
        if (const auto g = general_scan(store, t)) aim = g->pos;
        co_await next_tick();
    }
    // Together with the animation above, this wait sets the cannon's pace.
    Task<> rest = cooldown_rest(store, *rec);
    co_await std::move(rest);
    st.loaded = true;
    barrel_play(store, t, k_idle, aim, true);
    co_return ShotEnd::on;
}

// Skill A's shell; true when the pass ends at once.
Task<bool> skill_a_shell(Store& store, EntityPtr t, CulverineState& st) {
    const Ref<Attack> a = timed_record(t, k_shell);
    const Ref<Attack> rec = cannon_record(t, st);
    const Sids s = sids_of(t);
    // After a jump from a shot the shell follows at once. Reached any other way, it first waits
    // for the cannon's cooldown.
    if (st.direct) {
        Task<> w = culverine_wait(store, rec->cooldown.value_or(0));
        co_await std::move(w);
    }
    // The bullet does not exist yet, so its flight time is read from the template.
    const EntityPtr shell = a->bullet && store.services.db ? store.services.db->find_template(a->bullet->view()) : EntityPtr();
    const double flight = shell && shell->bullet ? shell->bullet->flight_time.value_or(0) : 0;
    // Looks ahead to the landing: 1.5 of animation, 0.5 of cast and 1 of flight search for enemies
    // where they will be in 3 seconds.
    const double prediction = a->extra.get("anim_length").number_or(0) + a->cast_time.value_or(0) + flight;
    const std::optional<ForemostEnemy> found = record_scan(store, t, *a, prediction);
    if (!found || t->tower->blocked) {
        retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
        co_return false;
    }
    Vec2 aim = found->pos;
    Task<> reload = y_animation_play(store, t, reload_of(*a), std::nullopt, now(store), 1, s.base);
    co_await std::move(reload);
    queue_sounds(store, a->extra.get("sound_prep"));
    for (std::size_t sid : {s.cannon, s.base, s.bullets}) {
        animation_start(t, a->animation, std::nullopt, now(store), false, sid, true);
    }
    sprite_at(t, s.shooter).hidden = true;
    Task<> cast = culverine_wait(store, a->cast_time.value_or(0));
    co_await std::move(cast);
    // The animation and cast are over, so only the flight is left to predict. If nobody is found
    // the first aim point stands.
    const std::optional<ForemostEnemy> again = record_scan(store, t, *a, flight);
    if (t->tower->blocked) co_return false;
    if (again) aim = again->pos;
    // Stored because the volley's gate near the end reads it.
    st.latest = again;
    const Vec2 from = pos_of(*t) + (a->bullet_start_offset.empty() ? Vec2{} : a->bullet_start_offset.front());
    EntityPtr b = culverine_create(store, a->bullet ? a->bullet->view() : "", from);
    if (b && b->bullet) {
        b->bullet->from = from;
        b->bullet->to = aim;
        b->bullet->source_id = t->id;
        b->bullet->damage_factor = t->tower->damage_factor;
        if (b->render && !b->render->sprites.empty()) {
            // For its first frames the shell is sorted among the objects; after the short wait
            // below it moves to the bullets' layer.
            sprite_at(b, 1).z = Z_OBJECTS;
            sprite_at(b, 1).sort_y_offset = 1;
        }
        queue_insert(store, b);
    }
    // The cooldown counts from the launch, unlike the volley's. A return before this line leaves
    // the time stamp of the last shell in place.
    a->ts = now(store);
    Task<> low = culverine_wait(store, fts(k_shell_low_frames));
    co_await std::move(low);
    if (b && b->render && !b->render->sprites.empty()) {
        sprite_at(b, 1).z = Z_BULLETS;
        sprite_at(b, 1).sort_y_offset = 0;
    }
    Task<> barrel = y_animation_wait(store, t, s.cannon);
    co_await std::move(barrel);
    sprite_at(t, s.shooter).hidden = false;
    Task<> seq = aim_sequence(store, t, aim);
    co_await std::move(seq);
    Task<> after = culverine_wait(store, fts(k_shell_after_frames));
    co_await std::move(after);
    // Leaves the cannon unloaded and ends the pass without a tick, so the next pass can start the
    // volley.
    if (skill_gate(store, t, st, k_volley, "skill_c")) co_return true;
    // The shell is followed by the cannon's own reload, with that record's animation and cooldown.
    animation_start(t, reload_of(*rec), std::nullopt, now(store), false, s.base, true);
    Task<> body = body_wait(store, t);
    co_await std::move(body);
    Task<> rest = cooldown_rest(store, *rec);
    co_await std::move(rest);
    co_return false;
}

}  // namespace

std::pair<int, bool> culverine_quadrant(Vec2 from, Vec2 point, const Table* bounds) {
    const Vec2 d = point - from;
    // With x given first, the angle is measured from the positive y axis: 0 along it, 90 to the
    // right, -90 to the left.
    const double angle = std::atan2(d.x, d.y) * 180 / std::numbers::pi;
    const double a = std::abs(angle);
    int q = 4;
    // Entries 2 to 5 are the upper bounds of quadrants 1 to 4. With {0, 45, 90, 135, 180}, a point
    // straight to the right has 90, which is not below 45 or 90 but is below 135, so it is
    // quadrant 3. Without five entries the answer is 4.
    if (bounds && bounds->length() >= 5) {
        for (int i = 1; i <= 4; ++i) {
            if (a < bounds->at(static_cast<std::size_t>(i + 1)).number_or(180)) {
                q = i;
                break;
            }
        }
    }
    // Left and right share a quadrant and differ by the flip. An angle of exactly 0 counts as
    // flipped.
    return {q, angle <= 0};
}

// Takes the common tower info and replaces its damage type with the plain shot's, if that record
// names one.
TablePtr tower_culverine_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = tower_common_get_info(self, store);
    if (const Ref<Attack> a = shot_record(self, k_shot)) {
        if (a->damage_type) info->set("damage_type", static_cast<double>(*a->damage_type));
    }
    return info;
}

Task<> tower_culverine_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    // The plain shot is required, so a template without it fails at once instead of in mid-fight.
    const Ref<Attack> first = shot_record(self, k_shot);
    if (!first) throw std::runtime_error("culverine tower has no shot");
    if (const Ref<Attack> u = timed_record(self, k_ultimate)) {
        // Read once as the routine starts: the ultimate is enabled only if its power record is
        // active at that moment.
        const Table* power = tower_power(*self, "ultimate");
        u->disabled = !(power && power->get("active").truthy());
    }
    CulverineState st;
    // Dated back by a whole cooldown, so the first shot does not have to wait for one.
    first->ts = now(store) - first->cooldown.value_or(0);
    barrel_play(store, self, k_idle, pos_of(*self) + Vec2{1, 0}, true);
    for (;;) {
        st.direct = false;
        if (self->tower->blocked) {
            co_await next_tick();
            continue;
        }
        culverine_purchases(store, self, st);
        towers_swaped(store, self, self->attacks->list);
        st.latest = general_scan(store, self);
        const bool enemy = st.latest.has_value();
        // Turns toward where the enemy stands now; the predicted point serves only if it has no
        // position.
        if (enemy) barrel_play(store, self, k_idle, st.latest->enemy->pos ? pos_of(*st.latest->enemy) : st.latest->pos, true);
        if (skill_gate(store, self, st, k_volley, "skill_c")) {
            Task<> v = skill_c_volley(store, self, st);
            co_await std::move(v);
        }
        ShotEnd end = ShotEnd::on;
        // `enemy` dates from the start of the pass and a volley may have run since, but
        // cannon_shot makes its own scan. The blocked flag is read anew.
        if (enemy && !self->tower->blocked) {
            Task<ShotEnd> shot = cannon_shot(store, self, st);
            end = co_await std::move(shot);
        }
        if (end == ShotEnd::pass_over) continue;  // no shot is loaded: the volley may start at once
        if (end != ShotEnd::jump_to_shell) st.direct = true;
        if (skill_gate(store, self, st, k_shell, "skill_a")) {
            Task<bool> shell = skill_a_shell(store, self, st);
            // True means the volley is due, so the pass restarts without a tick and without a
            // reload.
            if (co_await std::move(shell)) continue;
        }
        co_await next_tick();
    }
}

// A tower removed in mid-volley would leave its buff decals behind, so they are cleared here along
// with the modifiers it is the source of.
bool tower_culverine_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    clear_buff(store, self, "_buff_fg_sc");
    clear_buff(store, self, "_buff_bg_sc");
    remove_sourced_modifiers(store, self);
    return true;
}

// The refusals come before the armour is touched, so a modifier that is turned away has nothing to
// give back.
bool magic_armor_breaker_insert(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target) || !target->health) return false;
    if (target->enemy && !target->enemy->can_accept_magic) return false;
    if (modkit::vis_filter_fails(store, *self, *target)) return false;
    // A share of the armour the target has now: 0.6 with a factor of 0.5 takes 0.3. The amount is
    // stored, not the factor, so the removal returns the same 0.3 even if the armour changed
    // meanwhile.
    const double lost = target->health->magic_armor * modkit::mod_field(*self, "magic_armor_red_factor").number_or(0);
    magic_armor_dec(target, lost);
    self->extra.set("_magic_armor_lost", lost);
    modkit::mod_applied(store, self, target);
    return true;
}

Task<> magic_armor_breaker_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    EntityPtr target = modkit::target_of(store, self);
    if (!target) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    for (;;) {
        // Looked up again on each tick, since the target can die or vanish before the duration is
        // over.
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target) ||
            time_passed(now(store) - self->modifier->ts, self->modifier->duration.value_or(0))) {
            break;
        }
        if (modkit::has_render(*self) && self->modifier->use_mod_offset && target->unit) {
            sprite_at(self, 1).offset = target->unit->mod_offset;
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool magic_armor_breaker_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    if (EntityPtr target = modkit::target_of(store, self)) {
        // Clearing the stored amount afterwards keeps a second call from giving the armour twice.
        // If the target is gone there is nothing to restore.
        magic_armor_inc(target, self->extra.get("_magic_armor_lost").number_or(0));
        self->extra.set("_magic_armor_lost", 0);
    }
    return true;
}

// Normally clear_buff ends the decal; this loop ends it when its tower is no longer found.
Task<> culverine_buff_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const auto tower = static_cast<EntityId>(self->extra.get("_tower_id").number_or(0));
    while (find_entity(store, tower)) co_await next_tick();
    queue_remove(store, self);
}

void register_culverine_tower_behaviours(EntityDb& db) {
    // Binds the functions to script names. The armour modifier needs its insert and remove
    // together, since one returns what the other took.
    db.scripts().add({
        {"tower_culverine",
         {.update = &tower_culverine_update, .remove = &tower_culverine_remove, .get_info = &tower_culverine_get_info}},
        {"mod_bullet_culverine_skill_a",
         {.insert = &magic_armor_breaker_insert,
          .update = &magic_armor_breaker_update,
          .remove = &magic_armor_breaker_remove}},
        {"decal_culverine_skill_c_buff", {.update = &culverine_buff_update}},
    });
}

}  // namespace zq::game

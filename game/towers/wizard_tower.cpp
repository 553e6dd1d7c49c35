/*
 * Runs the wizard tower and the entities its attacks leave behind, as update and remove routines
 * registered by script name at the end. The tower's routine answers purchases, refreshes the
 * empowerment preview, then tries the attack places in a fixed order and awaits the first that can
 * fire, so one attack runs at a time. The attack routines create bullets and modifiers from
 * templates, fill in source and target ids and queue them; the modifier, decal and aura routines
 * further down then drive such entities tick by tick until they remove themselves. WizardState
 * carries the raised pose, the shared pause and the volley count from one attack to the next.
 */
#include "game/towers/wizard_tower.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

// Marks on the modifier that it holds one stun of its target.
constexpr std::string_view k_stunned = "_stunned_id";

// Reads the boss damage for the modifier's level from a list counted from 1. The level is cut to a
// whole number and held inside the list: with three entries, level 0 reads the first, 2.7 the
// second and 5 the third. A missing or empty list gives 0. The entity must have a modifier.
double boss_damage(const Entity& self) {
    const Table* list = self.extra.get("boss_damage_config").if_table();
    if (!list || list->length() == 0) return 0;
    const auto level = static_cast<std::size_t>(std::max(1.0, self.modifier->level));
    return list->at(std::min(level, list->length())).number_or(0);
}

// Queues one damage entity from the modifier to its target. A boss takes the levelled value as
// magical damage and skips the modifier's own damage, type and pop fields; other targets take
// exactly those fields, with true damage when no type is set.
void strike(Store& store, const EntityPtr& self, const EntityPtr& target, bool boss) {
    EntityPtr d = store.services.db ? store.services.db->create_entity("damage") : EntityPtr();
    if (!d || !d->damage) return;
    Damage& dm = *d->damage;
    dm.source_id = self->id;
    dm.target_id = target->id;
    if (boss) {
        dm.value = boss_damage(*self);
        dm.damage_type = DAMAGE_MAGICAL;
    } else {
        dm.value = modkit::mod_field(*self, "damage").number_or(0);
        dm.damage_type = static_cast<std::uint32_t>(modkit::mod_field(*self, "damage_type").number_or(DAMAGE_TRUE));
        if (const Table* pops = modkit::mod_field(*self, "pop").if_table()) {
            for (const Value& p : pops->array()) dm.pop.emplace_back(p.string_or("pop_zap"));
        }
        // Set only when the data holds a number, so the damage template's own chance and
        // conditions stand otherwise.
        if (const Value& c = modkit::mod_field(*self, "pop_chance"); c.is_number()) dm.pop_chance = c.as_number();
        if (const Value& c = modkit::mod_field(*self, "pop_conds"); c.is_number()) dm.pop_conds = static_cast<std::uint32_t>(c.as_number());
    }
    queue_damage(store, d);
}

// Attack places of the wizard: basic bolts, fire book, empowerment, thrown
// book, ultimate.
constexpr std::size_t k_bolts = 1;
// Places count from 1 in the tower's attack list. wizard_purchases spells 2, 3 and 4 out as
// literals, so reordering the list means changing both.
constexpr std::size_t k_firebook = 2;
constexpr std::size_t k_empower = 3;
constexpr std::size_t k_throwbook = 4;
constexpr std::size_t k_ultimate = 5;

// Empowerment retries: no tower to buff, or no enemy near enough to matter.
constexpr double k_empower_no_tower_retry = 5;
constexpr double k_empower_no_enemy_retry = 2;
// How far below the buffed tower the mark, the decal and the preview stand,
// so they draw under it.
constexpr double k_mark_below = 1;
// Slightly more than the mark's 1, so mark and decal don't share one position under the same
// tower.
constexpr double k_decal_below = 1.01;
constexpr double k_preview_below = 0.1;
constexpr std::string_view k_preview_template = "decal_tower_wizard_empowerment_preview";

// Used twice in a volley: between the first two bolts, and again after the last one before the
// tower goes on.
constexpr double k_bolt_gap = 0.15;
// Measured between the two foremost enemies, not from the tower.
constexpr double k_second_target_reach = 50;
constexpr double k_bolt_side_speed = 100;
constexpr double k_firebook_release = 0.5;

const Name k_shootstart("shootstart");
const Name k_shootend("shootend");
const Name k_shootloop("shootloop");
const Name k_firebook_anim("firebook");
const Name k_idle_anim("idle");
const Name k_throwbook_anim("throwbook");
const Name k_buff_anim("buff");
const Name k_ult_anim("ult");

// Lives in the frame of the tower's routine. The attack routines take it by reference across their
// waits, so they must be awaited to their end there and not left running on their own.
struct WizardState {
    // True from the start of the raising animation until the lowering one has ended. It keeps the
    // raise from playing before each attack and switches the hovering motion on.
    bool loading = false;
    // Clock of the hovering motion. It advances only while the pose is raised and isn't reset, so
    // the motion resumes at the phase where it stopped.
    double time = 0;
    // Start of the last attack, or the release of the last empowerment. wizard_may measures the
    // pause common to all places from it.
    double last_attack = 0;
    // Counts volleys, not single bolts: twin_bolts adds one per call, and only while the extra
    // attack is set.
    double bolts_fired = 0;
    PowerWatch powers;  ///< what the last look at the power records saw
};

// Sprite number of the scroll, 4 unless the render data names another. The entity must have a
// render part; the same holds for the shooter's number below.
std::size_t scroll_sid(const EntityPtr& t) {
    return static_cast<std::size_t>(t->render->extra.get("sid_scroll").number_or(4));
}

std::size_t shooter_sid(const EntityPtr& t) {
    return static_cast<std::size_t>(t->render->extra.get("sid_shooter").number_or(2));
}

Vec2 shooter_offset(const EntityPtr& t) {
    return modkit::vec_of(t->extra.get("shooter_offset")).value_or(Vec2{});
}

// Compares the enemy's template name with the attack's list. Without a list nobody is excluded.
bool excluded(const Attack& a, const EntityPtr& e) {
    const Table* list = a.extra.get("excluded_templates").if_table();
    if (!list) return false;
    for (const Value& v : list->array()) {
        if (v.string_or("") == e->template_name.view()) return true;
    }
    return false;
}

// Whether `e` stands on a terrain the attack's `ignored_terrains` names.
bool on_ignored_terrain(const Store& store, const Table* ignored, const Entity& e) {
    // Without a list, a grid or a position there is nothing to test, and the enemy stays a valid
    // target.
    if (!ignored || !store.services.grid || !e.pos) return false;
    const std::uint32_t cell = store.services.grid->cell_type(e.pos->x, e.pos->y).value;
    for (const Value& v : ignored->array()) {
        // Terrain is a set of bits, and one shared bit is enough. A cell of 5 (binary 101) matches
        // an entry of 4 but not one of 2; an entry that isn't a number counts as 0 and matches
        // nothing.
        if (cell & static_cast<std::uint32_t>(v.number_or(0))) return true;
    }
    return false;
}

// Whether `e`'s node, advanced by `seconds` of its walk, is still a valid
// node of its path.
bool predicted_node_valid(const Store& store, double seconds, const Entity& e) {
    const PathDb* paths = store.services.path_db;
    // Only an enemy that can be predicted may be refused; one with no path or motion passes.
    if (!paths || !e.nav_path || !e.motion) return true;
    const int ahead = paths->predict_enemy_node_advance(e, seconds);
    // Moves the node index on and keeps the path: at node 40 with 12 nodes of walking ahead, node
    // 52 is tested.
    return paths->is_node_valid(static_cast<int>(e.nav_path->pi), static_cast<int>(e.nav_path->ni) + ahead);
}

// Searches from the tower's position out to its range, using the attack's flags and bans plus the
// tests below, of which the plain name comparison comes first. An empty result makes the tower's
// routine put the attack off briefly and try the next place.
std::optional<ForemostEnemy> wizard_target(Store& store, const EntityPtr& t, const Attack& a) {
    // The data sets the terrain and prediction tests on few attacks: both
    // are skipped, off the search's per-enemy work, when unset.
    const Table* ignored = a.extra.get("ignored_terrains").if_table();
    const std::optional<double> ahead = a.node_prediction;
    return find_foremost_enemy(store, store.entities, tpos(t), 0, t->attacks->range, 0.0, a.vis_flags, a.vis_bans,
                               [&](const EntityPtr& e, Vec2) {
                                   return !excluded(a, e) && !on_ignored_terrain(store, ignored, *e) &&
                                          (!ahead || predicted_node_valid(store, *ahead, *e));
                               });
}

// Plays `name` once on the shooter facing `point` and waits for its end.
Task<> shooter_play(Store& store, EntityPtr t, Name name, std::optional<Vec2> point, bool mirror) {
    const std::size_t sid = shooter_sid(t);
    // Filled in only when `mirror` is set and a facing animation was found; otherwise the
    // animation starts without a requested flip.
    std::optional<bool> flip;
    Name shown = name;
    // With no point, or no animation for that direction, the name is played as given.
    if (point) {
        if (auto a = animation_name_facing_point(t, name, *point, sid, shooter_offset(t))) {
            shown = a->name;
            if (mirror) flip = a->flip;
        }
    }
    animation_start(t, shown, flip, now(store), false, sid);
    Task<> wait = y_animation_wait(store, t, sid);
    co_await std::move(wait);
}

// Creates the attack's bullet at the tower plus `offset`, aimed at `aim`, but doesn't queue it:
// the caller still has to set damage or level and then call queue_insert. A template that can't be
// created or isn't a bullet is logged and gives null, which callers must check.
EntityPtr wizard_bullet(Store& store, const EntityPtr& t, const Attack& a, Vec2 offset, Vec2 aim,
                        const EntityPtr& target) {
    const std::string name = a.bullet ? std::string(a.bullet->view()) : std::string();
    EntityPtr b = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!b || !b->bullet) {
        behaviour_log(store).error("wizard tower: bullet %s not found", name);
        return {};
    }
    const Vec2 from = pos_of(*t) + offset;
    if (b->pos) {
        b->pos->x = from.x;
        b->pos->y = from.y;
    }
    b->bullet->from = from;
    b->bullet->to = aim;
    // Without a target the bullet carries no target id, only the point it is aimed at.
    b->bullet->target_id = target ? std::optional<EntityId>(target->id) : std::nullopt;
    b->bullet->source_id = t->id;
    return b;
}

// `i` counts from 1 and must not be 0, as 1 is subtracted after the clamp. Past the end the last
// offset is used: with a single offset, i = 2 gives min(2, 1) - 1 = 0, the first entry. An empty
// list gives a zero offset.
Vec2 start_offset(const Attack& a, std::size_t i) {
    if (a.bullet_start_offset.empty()) return {};
    return a.bullet_start_offset[std::min(i, a.bullet_start_offset.size()) - 1];
}

// `side` is -1 for the left hand and 1 for the right. It picks the start offset, tilts the launch
// angle and sets the direction of the sideways speed, so the two bolts of a volley curve apart.
void fire_bolt(Store& store, const EntityPtr& t, const Attack& a, const EntityPtr& target, double side) {
    const Vec2 offset = start_offset(a, side < 0 ? 1 : 2);
    EntityPtr b = wizard_bullet(store, t, a, offset, pos_of(*target), target);
    if (!b) return;
    b->bullet->damage_factor = t->tower ? t->tower->damage_factor : 1;
    const double abs = b->extra.get("initial_impulse_angle_abs").number_or(std::numbers::pi / 2);
    // Turns the angle by 45 degrees to the bolt's side. From the default of 90 degrees, the right
    // bolt gets 45 and the left one 135.
    b->extra.set("initial_impulse_angle_abs", abs - std::numbers::pi / 4 * side);
    // A template without force motion gets one here, since the sideways speed is written through
    // it next. Only x is set; y keeps its value.
    if (!b->force_motion) b->force_motion = Ref<ForceMotion>::make();
    b->force_motion->v.x = k_bolt_side_speed * side;
    queue_insert(store, b);
}

// Fires the left bolt at once at the foremost enemy and the right one a gap later, at the same
// enemy or the second one. `found` is taken by value so that its entity pointers outlast the
// waits.
Task<> twin_bolts(Store& store, EntityPtr t, Ref<Attack> a, ForemostEnemy found, WizardState& st, double start) {
    animation_start(t, k_shootloop, std::nullopt, now(store), false, shooter_sid(t));
    // The cooldown runs from the start of the volley, so the gaps below are part of it and don't
    // lengthen it.
    a->ts = start;
    EntityPtr left = found.enemy;
    EntityPtr right = found.enemy;
    // The random number is drawn only when there is a second enemy. Even then about half the
    // volleys stay on one target, and a second enemy beyond the reach is passed over.
    if (found.sorted.size() > 1 && store_random(store).real() < 0.5 &&
        distance(pos_of(*found.sorted[1]), pos_of(*found.sorted[0])) <= k_second_target_reach) {
        right = found.sorted[1];
    }
    fire_bolt(store, t, *a, left, -1);
    double from = now(store);
    while (!time_reached(now(store) - from, k_bolt_gap)) co_await next_tick();
    // The target may have left the store during the gap, so it is looked up by id again; if it is
    // gone, this bolt is dropped.
    if (EntityPtr r = find_entity(store, right->id)) fire_bolt(store, t, *a, r, 1);
    const double every = t->extra.get("_attacks_for_xtra_attack").number_or(0);
    // With a value of 5, the fifth volley brings the count to 5, fires a third bolt and starts
    // again from 0. A missing or zero value leaves the count untouched.
    if (every > 0 && ++st.bolts_fired >= every) {
        st.bolts_fired = 0;
        const bool pick_left = store_random(store).real() < 0.5;
        // The coin picks target and hand together, so an extra bolt at the left target also leaves
        // from the left side.
        if (EntityPtr x = find_entity(store, (pick_left ? left : right)->id)) fire_bolt(store, t, *a, x, pick_left ? -1 : 1);
    }
    from = now(store);
    while (!time_reached(now(store) - from, k_bolt_gap)) co_await next_tick();
}

// Plays the cast, waits for the release moment and sends the book to where the enemy stands by
// then. Damage comes from the attack itself, where wizard_purchases wrote the values of the bought
// level.
Task<> fire_book(Store& store, EntityPtr t, Ref<Attack> a, EntityPtr enemy, double start) {
    animation_start(t, k_firebook_anim, std::nullopt, now(store), false, shooter_sid(t));
    queue_sound(store, a->sound);
    const double from = now(store);
    while (!time_reached(now(store) - from, k_firebook_release)) co_await next_tick();
    if (EntityPtr e = find_entity(store, enemy->id)) {
        if (EntityPtr b = wizard_bullet(store, t, *a, start_offset(*a, 1), pos_of(*e), e)) {
            b->bullet->damage_min = a->damage_min.value_or(0);
            b->bullet->damage_max = a->damage_max.value_or(0);
            b->bullet->level = std::max(1.0, power_level(*t, "skill_a"));
            queue_insert(store, b);
        }
    }
    // Set even when the enemy vanished before the release, so a cast that came to nothing still
    // uses up the cooldown.
    a->ts = start;
}


// Creates any template at a position without queueing it; the caller fills it in and queues it.
// Failure is logged and returns null. An entity without a position part is still returned, just
// not placed.
EntityPtr wizard_create(Store& store, std::string_view name, Vec2 at) {
    EntityPtr e = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!e) {
        behaviour_log(store).error("wizard tower: template %s not found", std::string(name));
        return {};
    }
    if (e->pos) {
        e->pos->x = at.x;
        e->pos->y = at.y;
    }
    return e;
}

// Stamps every sprite with the same start time, so that all layers of the new entity begin their
// animation together.
void start_sprites(const EntityPtr& e, double ts) {
    if (!e->render) return;
    for (const Ref<Sprite>& s : e->render->sprites) s->ts = ts;
}

// Waits `seconds` from now, yielding once per tick.
Task<> wizard_wait(Store& store, double seconds) {
    const double from = now(store);
    while (!time_reached(now(store) - from, seconds)) co_await next_tick();
}

// Works like fire_book but turns the shooter towards the enemy, takes the delay from the attack's
// shoot time and reads its damage from the hit_min_damage and hit_max_damage fields.
Task<> throw_book(Store& store, EntityPtr t, Ref<Attack> a, EntityPtr enemy, double start) {
    std::optional<bool> flip;
    Name shown = k_throwbook_anim;
    if (auto f = animation_name_facing_point(t, k_throwbook_anim, pos_of(*enemy), shooter_sid(t), shooter_offset(t))) {
        shown = f->name;
        flip = f->flip;
    }
    animation_start(t, shown, flip, now(store), false, shooter_sid(t));
    queue_sound(store, a->sound);
    Task<> wait = wizard_wait(store, a->shoot_time.value_or(0));
    co_await std::move(wait);
    if (EntityPtr e = find_entity(store, enemy->id)) {
        // Aims at the hit point, where the fire book aims at the enemy's position.
        if (EntityPtr b = wizard_bullet(store, t, *a, start_offset(*a, 1), hit_point(*e), e)) {
            b->bullet->damage_min = a->extra.get("hit_min_damage").number_or(0);
            b->bullet->damage_max = a->extra.get("hit_max_damage").number_or(0);
            b->bullet->level = std::max(1.0, power_level(*t, "skill_c"));
            queue_insert(store, b);
        }
    }
    a->ts = start;
}

// Plays the cast on shooter and scroll together, then signals the use and puts the strike modifier
// on the enemy. The damage and stun are left to wizard_strike_update, which runs on that modifier.
Task<> wizard_ultimate(Store& store, EntityPtr t, Ref<Attack> a, EntityPtr enemy, double start) {
    animation_start(t, a->animation.value_or(k_ult_anim), std::nullopt, now(store), false, shooter_sid(t));
    animation_start(t, k_ult_anim, std::nullopt, now(store), false, scroll_sid(t));
    queue_sound(store, a->sound);
    Task<> wait = wizard_wait(store, a->shoot_time.value_or(0));
    co_await std::move(wait);
    emit_signal(store, "tower-ultimate-used", t->id);
    if (a->mod) {
        // The enemy isn't looked up again here: the held pointer still gives a position, and the
        // strike's routine removes itself when it finds no target.
        if (EntityPtr m = wizard_create(store, a->mod->view(), pos_of(*enemy)); m && m->modifier) {
            m->modifier->source_id = t->id;
            m->modifier->target_id = enemy->id;
            m->modifier->level = 1;
            queue_insert(store, m);
        }
    }
    Task<> anim = y_animation_wait(store, t, shooter_sid(t));
    co_await std::move(anim);
    a->ts = start;
}

// Used by both the cast and the preview, so the preview shows the towers the cast would reach. A
// range of 200 with an extra range of 30 gives 230.
double empower_reach(const EntityPtr& t, const Attack& a) {
    return t->attacks->range + a.extra.get("extra_range").number_or(0);
}

// Returns whether the cast took place. Both early exits come before any sound, animation or wait,
// so on false the tower's routine can try the next place in the same tick.
Task<bool> empower(Store& store, EntityPtr t, Ref<Attack> a, WizardState& st) {
    const std::vector<EntityPtr> towers =
        find_towers(store, store.entities, tpos(t), 0, empower_reach(t, *a), [&](const EntityPtr& e, Vec2) {
            // Leaves out the wizard itself, towers that can't be modified and those the attack's
            // exclusions rule out.
            return e->id != t->id && e->tower->can_be_mod && !buff_excludes(*a, *e);
        });
    if (towers.empty()) {
        retry_attack(store, *a, k_empower_no_tower_retry);
        co_return false;
    }
    const double check = a->extra.get("enemy_check_range").number_or(0);
    if (find_enemies_in_range(store, store.entities, tpos(t), 0, check, 0, 0).empty()) {
        retry_attack(store, *a, k_empower_no_enemy_retry);
        co_return false;
    }
    queue_sound(store, a->sound);
    // Empowerment uses the same raised pose as the other attacks, so a following volley doesn't
    // play the raise again.
    if (!st.loading) {
        st.loading = true;
        Task<> begin = shooter_play(store, t, k_shootstart, std::nullopt, false);
        co_await std::move(begin);
    }
    animation_start(t, k_buff_anim, std::nullopt, now(store), false, scroll_sid(t));
    animation_start(t, k_buff_anim, std::nullopt, now(store), false, shooter_sid(t));
    Task<> cast = wizard_wait(store, a->shoot_time.value_or(0));
    co_await std::move(cast);
    // Both the shared pause and the cooldown count from the release here, while the other attacks
    // count from their start.
    const double release = now(store);
    st.last_attack = release;
    const double level = power_level(*t, "skill_b");
    const Table* power = tower_power(*t, "skill_b");
    const double duration = power ? power_value(*power, "duration", level) : 0;
    // Without a power record the duration is 0 and the factor 1, which leaves damage unchanged.
    const double factor = power ? power_value(*power, "damage_factor", level, 1) : 1;
    // Mark, decal and buff are all placed the same way, tied to the wizard as source and the
    // buffed tower as target. `below` is subtracted from y: a tower at 300 gets its decal at
    // 298.99. An entity without a modifier part is only positioned.
    const auto place_mod = [&](const Value& name, const EntityPtr& tower, double below) -> EntityPtr {
        EntityPtr m = wizard_create(store, name.string_or(""), pos_of(*tower) - Vec2{0, below});
        if (!m) return {};
        if (m->modifier) {
            m->modifier->source_id = t->id;
            m->modifier->target_id = tower->id;
            m->modifier->level = level;
            m->modifier->duration = duration;
        }
        return m;
    };
    for (const EntityPtr& tower : towers) {
        // A tower sold or upgraded this tick is gone before the buff would land.
        if (!find_entity(store, tower->id) || tower_leaving(*tower)) continue;
        if (EntityPtr mark = place_mod(a->extra.get("mod_fx"), tower, k_mark_below)) queue_insert(store, mark);
        if (EntityPtr decal = place_mod(a->extra.get("decal"), tower, k_decal_below)) {
            start_sprites(decal, now(store));
            if (decal->tween) decal->tween->ts = now(store);
            // empowerment_decal_update ends the decal by this field, counted from the start time
            // just given to its sprites.
            decal->extra.set("duration", duration);
            queue_insert(store, decal);
        }
        if (EntityPtr buff = place_mod(a->mod ? Value(std::string(a->mod->view())) : Value(), tower, 0)) {
            // The template named by the attack's modifier must itself have a modifier part, as it
            // is used here without a check.
            buff->modifier->extra.set("damage_factor", factor);
            queue_insert(store, buff);
        }
    }
    Task<> anim = y_animation_wait(store, t, shooter_sid(t));
    co_await std::move(anim);
    animation_start(t, k_idle_anim, std::nullopt, now(store), true, scroll_sid(t), true);
    // This holds only while the buffs last: empowerment_remove sets the time anew whenever one of
    // them ends.
    a->ts = release;
    co_return true;
}

[[gnu::always_inline]] inline void wizard_purchases(Store& store, const EntityPtr& t, WizardState& st) {
    answer_purchases(t, st.powers, [&](std::string_view key, double level, Table& power) {
        // Maps the bought power to its attack place: skill_a to 2, skill_b to 3, any other key to
        // 4.
        const std::size_t place = key == "skill_a" ? 2 : key == "skill_b" ? 3 : 4;
        Ref<Attack> a = tower_attack_at(t, place);
        if (!a) return;
        enable_skill_attack(store, *a, level, power);
        // fire_book reads its damage from the attack, so the values of the new level must be
        // copied there on each purchase. Empowerment reads its own from the power record at cast
        // time instead.
        if (key == "skill_a") {
            a->damage_min = power_value(power, "damage_min", level);
            a->damage_max = power_value(power, "damage_max", level);
        }
    });
}

// Whether attack `a` may start: its power bought (none for the bolts), a
// cooldown, ready, not disabled, and the shared pause since the last start.
// Inline: asked for all five places every tick, and most have no attack.
[[gnu::always_inline]] inline bool wizard_may(const Store& store, const EntityPtr& t, const Ref<Attack>& a,
                                              std::string_view power, const WizardState& st) {
    if (!a || a->disabled || !a->cooldown || !attack_ready(store, *a)) return false;
    // Level 0 means the power hasn't been bought yet.
    if (!power.empty() && power_level(*t, power) <= 0) return false;
    // With a last attack at 10 and a pause of 1.5, nothing may start at 11, even a place whose own
    // cooldown is over. A missing value means no pause.
    return time_passed(now(store) - st.last_attack, t->attacks->extra.get("min_cooldown").number_or(0));
}

// The places in the order a tick tries them, with the power each needs.
constexpr std::pair<std::size_t, std::string_view> k_wizard_order[] = {
    {k_firebook, "skill_a"}, {k_throwbook, "skill_c"}, {k_empower, "skill_b"}, {k_ultimate, "ultimate"}, {k_bolts, ""}};

// The first step of k_wizard_order from `from` on that may start now; the
// end when none may. A plain function, so the walk over the places that
// may not (nearly every tick) keeps its state out of the routine's frame.
std::size_t next_wizard_place(const Store& store, const EntityPtr& t, const WizardState& st, const SkillLoop& loop,
                              std::size_t from) {
    // Read once, as the walk writes nothing: what tower_attack_at gives.
    // A place past the list has no attack, which may never start.
    const std::vector<Ref<Attack>>* list = t->attacks ? &t->attacks->list : nullptr;
    // Without an attack list this is 0, so the walk passes over every step and returns the end.
    const std::size_t places = list ? list->size() : 0;
    // Every step, those before `from` passed over, each copied: unrolled so,
    // the order's places and powers are constants of the code instead of a
    // table read every tick.
#pragma GCC unroll 8
    for (std::size_t i = 0; i < std::size(k_wizard_order); ++i) {
        if (i < from) continue;
        const auto [place, power] = k_wizard_order[i];
        // Must come before the list is indexed below: a tower may have fewer than five attacks.
        if (place > places) continue;
        if (!wizard_may(store, t, (*list)[place - 1], power, st)) continue;
        if (place == k_ultimate && loop.ultimate_waits_first_wave) continue;
        return i;
    }
    return std::size(k_wizard_order);
}

}  // namespace

// Each pass makes at most one attack and awaits it to its end; purchases and the preview are
// looked at again only on the next pass. The loop has no exit of its own.
Task<> tower_wizard_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Ref<Attack> bolts = tower_attack_at(self, k_bolts);
    // The bolts are used without a check from here on, for the first cooldown and the idle timer,
    // so a tower without them can't run.
    if (!bolts) throw std::runtime_error("wizard tower has no attack");
    WizardState st;
    // Puts the last attack one bolt cooldown into the past, so a new tower needn't sit out a
    // shared pause of up to that length. At time 20 with a cooldown of 1.5, it starts as 18.5.
    st.last_attack = now(store) - bolts->cooldown.value_or(0);
    SkillLoop loop = start_skill_loop(store, self, *bolts, tower_attack_at(self, k_ultimate));
    const std::size_t sid = shooter_sid(self);
    SkillPreview preview;
    for (;;) {
        skill_loop_first_wave(store, loop);
        if (self->tower->blocked) {
            // A blocked tower still has to yield, or this loop would spin within one tick without
            // end.
            co_await next_tick();
            continue;
        }
        wizard_purchases(store, self, st);
        if (st.loading) {
            st.time += store.tick_length;
            // Makes the raised shooter hover between 7.5 and 12.5, around 10, with a full swing
            // about every 4.2 units of the clock.
            sprite_at(self, sid).offset.y = 10 + 2.5 * std::sin(1.5 * st.time);
        }
        if (const Ref<Attack>& e = tower_attack_at(self, k_empower)) {
            update_skill_preview(store, self, "skill_b", preview,
                                 [&] {
                                     return place_preview_decals(
                                         store, self, buff_preview_towers(store, self, *e, empower_reach(self, *e), false),
                                         k_preview_template, k_preview_below, false);
                                 });
        }
        bool again = false;
        // The walk goes on from i + 1 after a place that couldn't fire. Readiness is asked afresh
        // at each step, because the body may have waited several ticks in between.
        for (std::size_t i = next_wizard_place(store, self, st, loop, 0); i < std::size(k_wizard_order);
             i = next_wizard_place(store, self, st, loop, i + 1)) {
            const std::size_t place = k_wizard_order[i].first;
            Ref<Attack> a = tower_attack_at(self, place);
            // Empowerment looks for towers and does its own enemy check, so it skips the target
            // search below. When it declines, the walk moves on.
            if (place == k_empower) {
                Task<bool> t = empower(store, self, a, st);
                if (co_await std::move(t)) break;
                continue;
            }
            const std::optional<ForemostEnemy> found = wizard_target(store, self, *a);
            if (!found) {
                // With no target the shooter is lowered once; the cleared flag keeps later places
                // in the same walk from playing it again.
                if (st.loading) {
                    Task<> end = shooter_play(store, self, k_shootend, std::nullopt, false);
                    co_await std::move(end);
                    animation_start(self, k_idle_anim, std::nullopt, now(store), true, sid, true);
                    st.loading = false;
                }
                // Puts off only this attack, so its search doesn't run again every tick while the
                // range is empty.
                retry_attack(store, *a, fts(SKILL_RETRY_FRAMES));
                continue;
            }
            if (!st.loading) {
                st.loading = true;
                Task<> begin = shooter_play(store, self, k_shootstart, pos_of(*found->enemy) + Vec2{}, true);
                co_await std::move(begin);
            }
            // Taken after the raising animation, so that time counts neither towards the cooldown
            // nor towards the shared pause.
            const double start = now(store);
            st.last_attack = start;
            if (place == k_firebook) {
                Task<> t = fire_book(store, self, a, found->enemy, start);
                co_await std::move(t);
            } else if (place == k_throwbook) {
                Task<> t = throw_book(store, self, a, found->enemy, start);
                co_await std::move(t);
            } else if (place == k_ultimate) {
                Task<> t = wizard_ultimate(store, self, a, found->enemy, start);
                co_await std::move(t);
            } else {
                Task<> t = twin_bolts(store, self, a, *found, st, start);
                co_await std::move(t);
                again = true;  // the steps start over at once after the bolts
            }
            break;
        }
        const double idle_after = self->tower->long_idle_cooldown;
        // Measured from the bolts' time alone. The shooter then turns to the tower's long idle
        // position, if there is an idle animation for that direction.
        if (time_passed(now(store) - bolts->ts, idle_after)) {
            const Vec2 idle_pos = self->tower->long_idle_pos;
            if (auto f = animation_name_facing_point(self, k_idle_anim, idle_pos, sid, shooter_offset(self))) {
                animation_start_group(self, f->name, f->flip, now(store), true, Name("layers"));
            }
        }
        // After a volley the next pass may begin in the same tick: twin_bolts has already yielded
        // during its gaps, so this can't loop without giving way.
        if (!again) co_await next_tick();
    }
}

bool tower_wizard_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    // Only the hover previews, which nothing else would take down: the
    // strike, the disintegration and the buffs run out on their own clocks.
    remove_preview_decals(store, self);
    return true;
}

// Holds the target for the modifier's duration, then strikes it once and removes itself. If the
// target dies or leaves first, no damage is dealt. Whether it is a boss is settled once at the
// start and decides both the stun and the damage branch.
Task<> disintegrate_mod_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target)) {
        queue_remove(store, self);
        co_return;
    }
    const bool boss = target->vis && (target->vis->flags & (F_BOSS | F_MINIBOSS));
    if (!boss && target->unit) {
        stun_inc(target);
        // Records whose stun counter was raised. The remove hook lowers it for this id, and does
        // nothing for a boss, which was never stunned here.
        self->extra.set(k_stunned, static_cast<double>(target->id));
    }
    modkit::follow(self, target);
    self->modifier->ts = now(store);
    for (;;) {
        target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        if (time_passed(now(store) - self->modifier->ts, self->modifier->duration.value_or(0))) {
            strike(store, self, target, boss);
            break;
        }
        if (self->modifier->use_mod_offset && modkit::has_render(*self)) {
            sprite_at(self, 1).offset = hit_offset_of(*target);
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Takes back the one stun added by the update. The mark is read before it is cleared, and clearing
// it makes a second call harmless to the counter, which other stuns may share.
bool disintegrate_mod_remove(const EntityPtr& self, Store& store, MainScript& script) {
    (void)script;
    const Value& stunned = self->extra.get(k_stunned);
    if (stunned.is_number()) {
        if (EntityPtr target = find_entity(store, static_cast<EntityId>(stunned.as_number()))) stun_dec(target);
        self->extra.set(k_stunned, Value());
    }
    return true;
}


namespace {

// A random whole offset of 10 to 30 units, either sign, per axis.
Vec2 scatter(Store& store) {
    const auto one = [&store] {
        // The size and the sign are separate draws: 17 followed by 0.3 gives -17.
        const double v = static_cast<double>(store_random(store).integer(10, 30));
        return store_random(store).real() < 0.5 ? -v : v;
    };
    // x takes its two draws before y, so a given random sequence yields the same offset.
    const double x = one();
    return {x, one()};
}

// Turns a level into a list place counted from 1: 0 becomes 1 and 2.9 becomes 2.
std::size_t level_index(double level) { return static_cast<std::size_t>(std::max(1.0, level)); }

// Reads a field that is either one number for all levels or a list with one entry per level. Past
// the end the last entry holds: {3, 5, 7} at level 4 gives 7. A missing field or an empty list
// gives 0.
double by_level(const Entity& e, std::string_view field, double level) {
    const Value& v = e.extra.get(field);
    if (const double* n = v.if_number()) return *n;
    const Table* list = v.if_table();
    if (!list || list->length() == 0) return 0;
    return list->at(std::min(level_index(level), list->length())).number_or(0);
}

// An entity without an aura, or with a level of 0 or less, counts as level 1.
double aura_level(const Entity& e) { return e.aura && e.aura->level > 0 ? e.aura->level : 1; }

}  // namespace

// Keeps the buff alive until its time is up or the wizard leaves the store, whichever comes first.
// In between it only watches for a changed target id.
Task<> empowerment_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    modkit::follow(self, modkit::target_of(store, self));
    self->modifier->ts = now(store);
    if (self->tween) self->tween->ts = now(store);
    const std::optional<EntityId> wizard = self->modifier->source_id;
    std::optional<EntityId> known = self->modifier->target_id;
    while (!time_reached(now(store) - self->modifier->ts, self->modifier->duration.value_or(0)) &&
           find_entity(store, wizard)) {
        if (self->modifier->target_id != known) {
            // The buffed tower was upgraded and the buff kept on the new one:
            // the tower-factor insertion multiplies the new tower.
            known = self->modifier->target_id;
            const EntityPtr tower = find_entity(store, known);
            const InsertHook apply =
                store.services.db ? store.services.db->scripts()["mod_tower_factors"].insert : nullptr;
            // The new id was noted before this test, so each change of target is handled once,
            // even when the tower or the hook can't be found.
            if (tower && tower->tower && apply) {
                modkit::follow(self, tower);
                (void)apply(self, store, *script);
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool empowerment_remove(const EntityPtr& self, Store& store, MainScript& script) {
    // The factor is the tower-factor modifier's to take back.
    if (const RemoveHook undo = store.services.db ? store.services.db->scripts()["mod_tower_factors"].remove : nullptr) {
        (void)undo(self, store, script);
    }
    // Restarts the wizard's empowerment cooldown when the buff ends. Released at 100 with a
    // duration of 10, the cooldown counts from 110. With several buffed towers, the last buff to
    // end decides.
    if (EntityPtr wizard = find_entity(store, self->modifier->source_id)) {
        if (Ref<Attack> a = tower_attack_at(wizard, k_empower)) a->ts = now(store);
    }
    return true;
}

// Lasts as long as its target can be found and its time isn't up. A missing duration reads as -1
// and means no time limit.
Task<> empowerment_mark_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    self->modifier->ts = now(store);
    for (;;) {
        const double d = self->modifier->duration.value_or(-1);
        if (!modkit::target_of(store, self) || (d >= 0 && time_passed(now(store) - self->modifier->ts, d))) break;
        co_await next_tick();
    }
    queue_remove(store, self);
}

Task<> empowerment_decal_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    for (;;) {
        const double d = self->extra.get("duration").number_or(-1);
        // The first sprite's start time, stamped by empower, serves as the decal's birth time.
        const double ts = self->render && !self->render->sprites.empty() ? sprite_at(self, 1).ts : now(store);
        if (d >= 0 && time_passed(now(store) - ts, d)) break;
        co_await next_tick();
    }
    queue_remove(store, self);
}

// Sends one bullet on from the spot where it stands, to a random point nearby, and removes itself
// in the same tick.
Task<> book_bounce_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const Vec2 at = pos_of(*self);
    const std::string name(self->extra.get("_bullet").string_or(""));
    if (EntityPtr b = wizard_create(store, name, at); b && b->bullet) {
        b->bullet->level = aura_level(*self);
        b->bullet->source_id = self->id;
        b->bullet->from = at;
        Vec2 to = at + scatter(store);
        if (const PathDb* paths = store.services.path_db) {
            const std::vector<NearestNode> near = paths->nearest_nodes(to.x, to.y);
            // Pulls the scattered point onto a path node, so that the book lands where enemies
            // walk. With no node found, the scattered point is kept.
            if (!near.empty()) to = paths->node_pos({near.front().pi, 1, near.front().ni}).value_or(to);
        }
        b->bullet->to = to;
        queue_insert(store, b);
    }
    queue_remove(store, self);
    co_return;
}

// Lands, fires a set number of shots, rests, fades out and removes itself. Level and shot count
// are read once after landing, so later changes to the aura don't affect them.
Task<> book_turret_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    const Name idle("idle");
    Task<> land = y_animation_play(store, self, Name("land"), std::nullopt, now(store));
    co_await std::move(land);
    const double level = aura_level(*self);
    auto left = static_cast<int>(by_level(*self, "bullet_count", level));
    double last_shot = now(store);
    const std::string name(self->extra.get("_bullet").string_or(""));
    while (left > 0) {
        animation_start(self, idle, std::nullopt, now(store), false, std::nullopt, true);
        if (time_passed(now(store) - last_shot, 0.5)) {
            animation_start(self, Name("shoot"), std::nullopt, now(store), false, std::nullopt, true);
            // Dated half a second back, so the next shot needn't wait again. A wind-up begun at 10
            // stores 9.5 and fires at 10.5; one tick later more than 0.5 has passed and the next
            // wind-up begins. Only the first shot waits the extra half second after landing.
            last_shot = now(store) - 0.5;
            Task<> aim = wizard_wait(store, 0.5);
            co_await std::move(aim);
            const Vec2 at = pos_of(*self);
            // Searched after the wind-up, so the shot goes to an enemy that is in range at the
            // moment of release.
            const std::vector<EntityPtr> found = find_enemies_in_range(
                store, store.entities, at, 0, self->extra.get("_range").number_or(0), 0, 0);
            if (EntityPtr b = wizard_create(store, name, at); b && b->bullet) {
                b->bullet->damage_min = by_level(*self, "min_damage", level);
                b->bullet->damage_max = by_level(*self, "max_damage", level);
                b->bullet->source_id = self->id;
                b->bullet->from = at;
                b->bullet->level = level;
                if (!found.empty()) {
                    b->bullet->to = pos_of(*found.front());
                    b->bullet->target_id = found.front()->id;
                } else {
                    // With nobody in range the shot still leaves, towards a random point nearby
                    // and without a target.
                    b->bullet->to = at + scatter(store);
                }
                queue_insert(store, b);
            }
            // Counted even when no bullet could be created, so the loop is sure to end.
            --left;
        }
        if (left > 0) co_await next_tick();
    }
    animation_start(self, idle, std::nullopt, now(store), false, std::nullopt, true);
    Task<> rest = wizard_wait(store, 1);
    co_await std::move(rest);
    if (self->tween) {
        self->tween->ts = now(store);
        // The fade starts only now: its time is set first and the tween then enabled, so it runs
        // from its beginning. The wait that follows leaves it 2 to play before removal.
        self->tween->disabled = false;
    }
    Task<> fade = wizard_wait(store, 2);
    co_await std::move(fade);
    queue_remove(store, self);
}

// Runs two one-time events on one clock, the hit and the ground decal, until the duration ends.
// The end is tested first in each tick, so both event times must lie within the duration or they
// won't happen.
Task<> wizard_strike_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Modifier& m = *self->modifier;
    m.ts = now(store);
    EntityPtr target = modkit::target_of(store, self);
    if (!target || !target->pos) {
        queue_remove(store, self);
        co_return;
    }
    self->pos = target->pos;
    queue_sounds(store, modkit::mod_field(*self, "sound"));
    bool hit = false;
    bool decal = false;
    for (;;) {
        target = modkit::target_of(store, self);
        const double d = m.duration.value_or(-1);
        if (d >= 0 && time_passed(now(store) - m.ts, d)) break;
        // A target that has walked beyond the last allowed node ends the strike, even before the
        // hit.
        if (m.last_node && target && target->nav_path && target->nav_path->ni > *m.last_node) break;
        const Vec2 at = pos_of(*self);
        if (!hit && time_passed(now(store) - m.ts, modkit::mod_field(*self, "time_hit").number_or(0))) {
            hit = true;
            // Only the marked target takes damage. The stun search below is centred on the strike
            // and runs even when that target is already dead or gone.
            if (target && !is_dead(*target) && store.services.db) {
                if (EntityPtr dmg = store.services.db->create_entity("damage"); dmg && dmg->damage) {
                    dmg->damage->source_id = self->id;
                    dmg->damage->target_id = target->id;
                    dmg->damage->value = modkit::mod_field(*self, "damage").number_or(0);
                    dmg->damage->damage_type =
                        static_cast<std::uint32_t>(modkit::mod_field(*self, "damage_type").number_or(DAMAGE_MAGICAL));
                    queue_damage(store, dmg);
                }
            }
            const auto flags = static_cast<std::uint32_t>(modkit::mod_field(*self, "stun_vis_flags").number_or(0));
            const auto bans = static_cast<std::uint32_t>(modkit::mod_field(*self, "stun_bans").number_or(0));
            const std::string stun(modkit::mod_field(*self, "mod_stun").string_or("mod_stun"));
            for (const EntityPtr& e : find_enemies_in_range(store, store.entities, at, 0,
                                                            modkit::mod_field(*self, "stun_range").number_or(0), flags, bans)) {
                if (EntityPtr s = wizard_create(store, stun, pos_of(*e)); s && s->modifier) {
                    // The stun names the strike's own source, the wizard, as its source, while the
                    // damage above names the strike modifier.
                    s->modifier->source_id = m.source_id;
                    s->modifier->target_id = e->id;
                    s->modifier->duration = modkit::mod_field(*self, "stun_duration").number_or(0);
                    queue_insert(store, s);
                }
            }
        }
        if (!decal && time_passed(now(store) - m.ts, modkit::mod_field(*self, "decal_spawn_time").number_or(0))) {
            decal = true;
            if (EntityPtr dc = wizard_create(store, modkit::mod_field(*self, "hit_decal").string_or(""), at)) {
                start_sprites(dc, now(store));
                queue_insert(store, dc);
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// The strings are the keys under which the script table is searched, as empowerment_update does
// for mod_tower_factors. Three entries have a remove hook, because they leave something to undo:
// preview decals, a stun and a tower factor.
void register_wizard_tower_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_wizard", {.update = &tower_wizard_update, .remove = &tower_wizard_remove}},
        {"tower_arcane_wizard_ray_disintegrate_mod",
         {.update = &disintegrate_mod_update, .remove = &disintegrate_mod_remove}},
        {"mod_tower_arcane_wizard_power_empowerment", {.update = &empowerment_update, .remove = &empowerment_remove}},
        {"tower_arcane_wizard_power_empowerment_mark_mod", {.update = &empowerment_mark_update}},
        {"decal_tower_wizard_skill_b", {.update = &empowerment_decal_update}},
        {"controller_tower_wizard_book_bounce", {.update = &book_bounce_update}},
        {"aura_wizard_skill_c", {.update = &book_turret_update}},
        {"mod_wizard_ultimate", {.update = &wizard_strike_update}},
    });
}

}  // namespace zq::game

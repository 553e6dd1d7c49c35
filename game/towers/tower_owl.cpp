/*
 * Runs a barrack-like tower whose soldiers are owls, along with the owls' arrows, auras and
 * screech modifier. The tower's coroutine passes once a tick: it answers purchases, moves the
 * decorations on, refills slots, copies its damage factor to the owls and handles a new rally
 * point. Owls hold their own copy of the power levels, written at spawn and again on purchase, and
 * their timed actions are gated by the check functions bound to the template. The long shot's aura
 * and the tower's loop talk through the `_longshot` table on the tower, which the aura writes and
 * the loop consumes.
 */
#include "game/towers/tower_owl.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/shooting_towers.hpp"
#include "framework/behaviours/status_modifiers.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/modifier_ops.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/projectiles/game_arrows.hpp"
#include "game/towers/catapult_bomb.hpp"
#include "game/towers/tower_owl_tornado.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/towers_ii_kit.hpp"

namespace zq::game {

namespace {

// An owl gets one table in its `powers` for each of these keys when it is spawned.
constexpr std::string_view k_powers[] = {"skill_a", "skill_b", "skill_c", "ultimate"};

// The owl's timed actions by the power they follow: the screech, the area
// strike, the long shot and the tornado.
constexpr std::size_t k_screech = 1, k_strike = 2, k_longshot = 3;

// Sprite index of a power's decoration, or 0 when the template lists none. Callers put the result
// through `tk::has_sprite` before they touch the sprite.
std::size_t deco_sid(const Entity& t, std::string_view power) {
    const Table* d = t.extra.get("skill_deco_sprites").if_table();
    return d ? static_cast<std::size_t>(d->get(power).number_or(0)) : 0;
}

// `i` counts from 1, and a list that is too short gives a null reference. Zero must be ruled out
// by the caller, as `action_level` does, because it would pass the size test and index before the
// list.
Ref<Attack> action_at(const EntityPtr& owl, std::size_t i) {
    if (!owl->timed_actions || owl->timed_actions->list.size() < i) return {};
    return owl->timed_actions->list[i - 1];
}

// Decoration state for one run of `tower_owl_update`. The trigger, appear and disappear flags are
// requests: `decorate`, `follow_longshot` and the check on the owl's animation raise them, and
// `run_decorations` clears each as it starts the matching animation.
struct OwlDeco {
    bool screech_trigger = false;
    bool screech_playing = false;
    bool longshot_appear = false;
    bool longshot_disappear = false;
    bool longshot_seen = false;
    std::string longshot_state = "idle";
    // The last long shot and the mark it left: the decoration comes back
    // when the mark goes (or at once when the shot left none, in water).
    EntityId shot = 0;
    // Zero while no mark has been found yet for the current shot.
    EntityId mark = 0;
    Vec2 shot_to{};
    int unmarked_ticks = 0;
};

// A long shot's mark where its bomb landed (the bomb inserts it as it goes).
EntityId mark_at(const Store& store, Vec2 to) {
    // The tolerance is this tight because both sides stem from the same target point, which the
    // aura gives to the bomb and notes on the tower alike.
    for (const auto& [id, e] : store.entities)
        if (e->template_name.view() == "decal_owl_longshot" && e->pos && distance(pos_of(*e), to) < 1e-6) return id;
    return 0;
}

// Tracks one long shot through three stages: bomb in flight, mark on the ground, mark gone. A
// newer note replaces the shot being followed, so the decoration then waits for the latest one.
void follow_longshot(Store& store, const EntityPtr& t, OwlDeco& d) {
    if (const Table* shot = t->extra.get("_longshot").if_table()) {
        d.shot = static_cast<EntityId>(shot->get("bullet").number_or(0));
        d.shot_to = {shot->get("x").number_or(0), shot->get("y").number_or(0)};
        d.mark = 0;
        d.unmarked_ticks = 0;
        // Cleared after the fields are copied, because `shot` points into the value being
        // replaced, and cleared at all so that a shot is taken up once.
        t->extra.set("_longshot", Value());
    }
    // The bomb is still queued when its id is noted, so the lookup has to cover queued entities;
    // otherwise the shot could look finished before it began.
    if (!d.shot || find_live_or_queued(store, d.shot)) return;
    if (!d.mark) {
        d.mark = mark_at(store, d.shot_to);
        // A mark inserted with the blast shows within a few ticks; none by
        // then means the shot fell where no mark is left.
        if (!d.mark && ++d.unmarked_ticks > 3) {
            // Reached on the fourth lookup without a mark: the counter goes 1, 2, 3 and then 4,
            // which is above 3.
            d.shot = 0;
            d.longshot_appear = true;
        }
    } else if (!find_live_or_queued(store, d.mark)) {
        d.shot = d.mark = 0;
        d.longshot_appear = true;
    }
}

// The owl in the first slot stands for the tower wherever a single owl is needed: the long shot's
// decoration and the clickable soldier.
EntityPtr owl_of(const Store& store, const EntityPtr& t) {
    const auto& s = t->barrack->soldiers;
    return s.empty() ? EntityPtr() : find_entity(store, s.front());
}

// The owl's action that follows a skill takes that level's aura and cooldown.
void action_level(const EntityPtr& owl, std::string_view key, double level, const Table& power) {
    // The actions are not in the order of the powers: `skill_a` drives the second action and
    // `skill_b` the first. The ultimate maps to 0, so nothing is changed for it here.
    const std::size_t i = key == "skill_b"   ? k_screech
                          : key == "skill_a" ? k_strike
                          : key == "skill_c" ? k_longshot
                                             : 0;
    const Ref<Attack> a = i ? action_at(owl, i) : Ref<Attack>();
    if (!a || level <= 0) return;
    // The level is appended to the stem as a whole number: a stem "s" at level 2 names the aura
    // "s2". An action without a stem keeps the aura it has.
    if (const Value& stem = a->extra.get("aura_stem"); stem.is_string())
        a->extra.set("aura", stem.as_string() + std::to_string(static_cast<int>(level)));
    // Without a per-level table the action keeps its present cooldown.
    if (power.get("cooldown").if_table()) a->cooldown = power_value(power, "cooldown", level);
}

// The purchase of a level reaches every owl.
void hand_power(const Store& store, const EntityPtr& t, std::string_view key, double level, const Table& power) {
    // Owls that cannot be found, or that carry no powers, are passed over; a replacement reads the
    // levels from the tower in `spawn_owl`.
    for (EntityId id : t->barrack->soldiers) {
        const EntityPtr owl = find_entity(store, id);
        if (!owl || !owl->powers) continue;
        Table& p = owl->powers->extra.ensure();
        // An owl may lack an entry for this key, so one is made before its fields are set.
        if (!p.get(key).if_table()) p.set(key, Value(Table::make()));
        Table& op = *p.get(key).if_table();
        op.set("level", level);
        op.set("changed", true);
        action_level(owl, key, level, power);
    }
}

// Answers a purchase on the tower's own sprites. The two skills with moving decorations just leave
// a request for `run_decorations`, while the others are shown and loop at once.
void decorate(Store& store, const EntityPtr& t, std::string_view key, double level, OwlDeco& d) {
    const std::size_t sid = deco_sid(*t, key);
    if (!tk::has_sprite(t, sid) || level <= 0) return;
    if (key == "skill_c") {
        // Later levels leave the decoration alone: it may be away with a shot, and asking for it
        // here would bring it back before the mark is gone.
        if (level == 1) d.longshot_appear = true;
    } else if (key == "skill_b") {
        d.screech_trigger = true;
    } else {
        sprite_at(t, sid).hidden = false;
        tk::play(store, t, sid, "idle", true);
    }
}

// Called once a tick, after purchases are answered, so a request made by a purchase starts its
// animation in the same tick.
void run_decorations(Store& store, const EntityPtr& t, OwlDeco& d) {
    if (const std::size_t s = deco_sid(*t, "skill_b"); tk::has_sprite(t, s)) {
        if (d.screech_trigger) {
            d.screech_trigger = false;
            d.screech_playing = true;
            sprite_at(t, s).hidden = false;
            tk::play(store, t, s, "tower_buho_skill_deco_screech_lvl4_screech");
        } else if (d.screech_playing && animation_finished(store, t, s)) {
            d.screech_playing = false;
            tk::play(store, t, s, "tower_buho_skill_deco_screech_lvl4_idle", true);
        }
    }
    const EntityPtr owl = owl_of(store, t);
    // The shot is recognised by the animation on the owl's first sprite, not by a signal from the
    // action.
    const bool shooting = owl && tk::has_sprite(owl, 1) && sprite_at(owl, 1).name.get().view() == "long_shot";
    // Reacts to the tick in which the animation is first seen. A long shot lasting 30 ticks
    // therefore asks for one disappearance, not 30.
    if (shooting && !d.longshot_seen) d.longshot_disappear = true;
    d.longshot_seen = shooting;
    // Comes before the sprite test below, so the tower's `_longshot` note is consumed even when
    // there is no decoration to show.
    follow_longshot(store, t, d);
    const std::size_t s = deco_sid(*t, "skill_c");
    if (!tk::has_sprite(t, s)) return;
    // One request is served per tick and appearing goes first; a disappearance raised at the same
    // time keeps its flag and is served on the next tick.
    if (d.longshot_appear) {
        d.longshot_appear = false;
        sprite_at(t, s).hidden = false;
        tk::play(store, t, s, "tower_buho_skill_deco_longshot_lvl4_appear");
        d.longshot_state = "appearing";
    } else if (d.longshot_disappear) {
        d.longshot_disappear = false;
        sprite_at(t, s).hidden = false;
        tk::play(store, t, s, "tower_buho_skill_deco_longshot_lvl4_desappear");
        // No idle follows this state: the decoration stays at the end of its vanishing animation
        // until an appearance is requested.
        d.longshot_state = "disappearing";
    } else if (d.longshot_state == "appearing" && animation_finished(store, t, s)) {
        d.longshot_state = "idle";
        tk::play(store, t, s, "tower_buho_skill_deco_longshot_lvl4_idle", true);
    }
}

// Does nothing when `make_at` returns null, so a missing effect does not stop the caller.
void effect_at(Store& store, std::string_view name, Vec2 at) {
    if (EntityPtr fx = tk::make_at(store, name, at)) queue_insert(store, fx);
}

// Makes the owl for one slot, counted from 1, and returns null without touching the slot when the
// template gives no soldier. Everything the owl needs is set before it is queued: its tower, its
// place in the formation and the power levels already bought.
EntityPtr spawn_owl(Store& store, const EntityPtr& t, std::size_t slot) {
    Barrack& b = *t->barrack;
    EntityPtr owl = tk::make_at(store, b.soldier_type.view(), pos_of(*t));
    if (!owl || !owl->soldier) return {};
    owl->soldier->tower_id = t->id;
    owl->soldier->extra.set("tower_soldier_idx", static_cast<double>(slot));
    const RallyPlace place = rally_formation_position(static_cast<int>(slot), b, static_cast<int>(b.max_soldiers));
    tk::rally_to(*owl, place, true, true);
    if (!owl->powers) owl->powers = Ref<Powers>::make();
    for (std::string_view key : k_powers) {
        const double level = power_level(*t, key);
        TablePtr p = Table::make();
        p->set("level", level);
        // Marked as changed just for levels already bought, so a replacement owl is told of them
        // as if they had been purchased while it was there.
        p->set("changed", level > 0);
        owl->powers->extra.ensure().set(key, Value(p));
        if (const Table* power = tower_power(*t, key)) action_level(owl, key, level, *power);
    }
    queue_insert(store, owl);
    // Zero marks an empty slot: filling slot 3 of a list with one owl first gives {id, 0, 0}, and
    // then the third entry is set.
    if (b.soldiers.size() < slot) b.soldiers.resize(slot, 0);
    // The id is stored while the owl is still queued; the refill loop looks among queued entities
    // too, and so does not fill the slot twice.
    b.soldiers[slot - 1] = owl->id;
    emit_signal(store, "tower-spawn", t->id, owl->id);
    effect_at(store, "fx_tower_buho_owl_spawn", place.pos);
    return owl;
}

// Enemies within `radius` of the owl, seen by the action's filters.
std::vector<EntityPtr> near_owl(const Store& store, const EntityPtr& owl, const Attack& a, double radius) {
    return find_enemies_in_range(store, store.entities, pos_of(*owl), 0, radius, a.vis_flags, a.vis_bans);
}

// Both checks in this file begin with this flag on the owl's first sprite, so an action is refused
// while it is unset.
bool synced(const EntityPtr& owl) {
    return tk::has_sprite(owl, 1) && sprite_at(owl, 1).sync_flag.get();
}

}  // namespace

// Runs for as long as the tower does; the loop has no exit of its own. The decoration and purchase
// state live in the coroutine and start afresh with it.
Task<> tower_owl_update(EntityPtr t, Store& store, Ref<MainScript>) {
    Barrack& b = *t->barrack;
    const Vec2 rally = b.rally_pos ? Vec2{b.rally_pos->x, b.rally_pos->y} : pos_of(*t);
    // The tower faces its rally point once, at the start. Without a rally point its own position
    // is used and nothing is flipped.
    if (rally.x > pos_of(*t).x)
        for (const Ref<Sprite>& s : t->render->sprites) s->flip_x = true;
    effect_at(store, "fx_tower_buho_tower_lvlup", pos_of(*t));
    // Owls that already fill slots when the routine starts get the spawn effect here; those made
    // later get it from `spawn_owl`.
    for (EntityId id : b.soldiers)
        if (const EntityPtr owl = find_entity(store, id); owl && !is_dead(*owl))
            effect_at(store, "fx_tower_buho_owl_spawn", pos_of(*owl));
    OwlDeco deco;
    PowerWatch watch;
    for (;;) {
        answer_purchases(t, watch, [&](std::string_view key, double level, Table& power) {
            hand_power(store, t, key, level, power);
            decorate(store, t, key, level, deco);
        });
        // The ultimate's own flag is answered here for the decoration, and cleared so that one
        // purchase starts it once.
        if (const Table* u = tower_power(*t, "ultimate"); u && u->get("changed").truthy()) {
            const_cast<Table*>(u)->set("changed", false);
            decorate(store, t, "ultimate", u->get("level").number_or(0), deco);
        }
        run_decorations(store, t, deco);
        // A blocked tower stops refilling, but its decorations, damage factor and rally point are
        // still kept up below and above.
        if (!t->tower->blocked) {
            const auto n = static_cast<std::size_t>(b.max_soldiers);
            for (std::size_t slot = 1; slot <= n; ++slot) {
                const EntityId id = slot <= b.soldiers.size() ? b.soldiers[slot - 1] : 0;
                const EntityPtr owl = id ? find_live_or_queued(store, id) : EntityPtr();
                // An empty slot is filled in the tick it is noticed; there is no respawn delay.
                if (!owl) spawn_owl(store, t, slot);
            }
        }
        // Copied each tick rather than once, so a buff on the tower reaches its owls and leaves
        // them again when it ends.
        for (EntityId id : b.soldiers)
            if (const EntityPtr owl = find_entity(store, id); owl && owl->unit)
                owl->unit->damage_factor = t->tower->damage_factor;
        t->tower->extra.set("show_rally", true);
        if (const EntityPtr owl = owl_of(store, t); owl && owl->ui) owl->ui->can_click = true;
        // The flag is lowered before the owls are moved, so one change of rally point is handled
        // once.
        if (b.rally_new) {
            b.rally_new = false;
            emit_signal(store, "rally-point-changed", t->id);
            for (std::size_t k = 0; k < b.soldiers.size(); ++k) {
                const EntityPtr owl = find_entity(store, b.soldiers[k]);
                // A missing owl leaves its place open: the others keep the position that belongs
                // to their slot.
                if (!owl) continue;
                const RallyPlace place =
                    rally_formation_position(static_cast<int>(k + 1), b, static_cast<int>(b.soldiers.size()));
                tk::rally_to(*owl, place, true, false);
            }
            if (t->sound_events) queue_sounds(store, t->sound_events->change_rally_point);
        }
        co_await next_tick();
    }
}

// Reads the attack from the soldier's template, so the figures are there even when no owl is
// alive. Damage is rounded up: 10 at a factor of 1.25 shows as 13. Without a ranged attack the
// common record's values stay.
TablePtr tower_owl_get_info(const EntityPtr& t, const Store& store) {
    TablePtr info = tower_common_get_info(t, store);
    const EntityPtr owl =
        store.services.db ? store.services.db->find_template(t->barrack->soldier_type.view()) : EntityPtr();
    if (owl && owl->ranged && !owl->ranged->attacks.empty()) {
        const Attack& a = *owl->ranged->attacks.front();
        info->set("damage_min", std::ceil(a.damage_min.value_or(0) * t->tower->damage_factor));
        info->set("damage_max", std::ceil(a.damage_max.value_or(0) * t->tower->damage_factor));
        info->set("cooldown", a.cooldown.value_or(0));
        info->set("range", a.max_range.value_or(0));
    }
    info->set("type", STATS_TYPE_TOWER);
    return info;
}

// Uses the living owl's factor, which the tower's loop copies from the tower, and counts as 1 for
// an owl without a unit. The record is typed as a tower's and asks for the health to be left out.
TablePtr soldier_owl_get_info(const EntityPtr& owl, const Store&) {
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_TOWER);
    info->set("not_show_health", true);
    if (owl->ranged && !owl->ranged->attacks.empty()) {
        const Attack& a = *owl->ranged->attacks.front();
        const double f = owl->unit ? owl->unit->damage_factor : 1;
        info->set("damage_min", std::ceil(a.damage_min.value_or(0) * f));
        info->set("damage_max", std::ceil(a.damage_max.value_or(0) * f));
        info->set("cooldown", a.cooldown.value_or(0));
        info->set("range", a.max_range.value_or(0));
    }
    return info;
}

// The arrow splits: a twin of the same template flies at a second enemy
// near the first, or at the first when there is none.
bool owl_basic_projectile_insert(const EntityPtr& self, Store& store, MainScript& script) {
    Bullet& b = *self->bullet;
    // Spreads the height by up to 40 percent either way: the default of 40 lands between 24 and
    // 56.
    b.extra.set("fixed_height", b.extra.get("fixed_height").number_or(40) * (1 + frandom(store, -0.4, 0.4)));
    if (b.rotation_speed) *b.rotation_speed *= 1 + frandom(store, -0.2, 0.2);
    // The twin comes from the same template and so runs this same insert; the mark set on it keeps
    // it from making a twin of its own.
    if (!self->extra.get("_is_twin").truthy() && store.services.db) {
        EntityPtr twin = store.services.db->create_entity(self->template_name.view());
        twin->extra.set("_is_twin", true);
        twin->pos->x = pos_of(*self).x;
        twin->pos->y = pos_of(*self).y;
        twin->bullet->from = b.from;
        twin->bullet->source_id = b.source_id;
        twin->bullet->xp_dest_id = b.xp_dest_id;
        twin->bullet->level = b.level;
        // Copied before the critical roll below, so a critical on the first arrow is not handed on
        // and the twin rolls for itself.
        twin->bullet->damage_factor = b.damage_factor;
        // The first enemy is the fallback target; the search below overwrites it when a second one
        // is found.
        twin->bullet->target_id = b.target_id;
        twin->bullet->to = b.to;
        const EntityPtr owl = find_entity(store, b.source_id);
        const EntityPtr primary = find_entity(store, b.target_id);
        const Vec2 around = primary ? pos_of(*primary) : b.to.value_or(pos_of(*self));
        const double reach = self->extra.get("second_target_range").number_or(60);
        if (owl && owl->ranged && !owl->ranged->attacks.empty()) {
            const Attack& a = *owl->ranged->attacks.front();
            // The second enemy must be within the owl's own range as well as within `reach` of the
            // first. The first match in the search's order is taken, not the nearest.
            for (const EntityPtr& e : find_enemies_in_range(store, store.entities, pos_of(*owl), 0,
                                                            a.max_range.value_or(0), a.vis_flags, a.vis_bans)) {
                if (e == primary || distance(pos_of(*e), around) > reach) continue;
                twin->bullet->target_id = e->id;
                twin->bullet->to = pos_of(*e) + hit_offset_of(*e);
                break;
            }
        }
        queue_insert(store, twin);
    }
    // A template without a numeric `critical_chance` never rolls. With 0.25, a roll below 0.25
    // doubles the damage and sets the critical pop.
    if (const Value& c = self->extra.get("critical_chance"); c.is_number() && frandom(store, 0, 1) < c.as_number()) {
        b.damage_factor *= 2;
        b.pop = {Name("pop_crit")};
        b.pop_conds = DR_DAMAGE;
    }
    // Comes last, so the arrow's insert gets the varied height, rotation speed and damage.
    return arrow_fixed_height_insert(self, store, script);
}

// More than a test: when it says yes it has also turned the owl and started the tower's screech
// decoration. All refusals come before these changes, so a no leaves both as they were.
bool soldier_owl_screech_can(const EntityPtr& owl, Store& store, const Ref<Attack>& a, const EntityPtr&) {
    if (!synced(owl)) return false;
    const std::vector<EntityPtr> near = near_owl(store, owl, *a, a->extra.get("radius").number_or(90));
    if (static_cast<double>(near.size()) < a->extra.get("min_targets").number_or(1)) return false;
    int left = 0, right = 0;
    for (const EntityPtr& e : near) {
        // An enemy on a path is counted where it will be when the cast ends; one without a path,
        // or without a prediction, where it stands now.
        const Vec2 p =
            store.services.path_db && e->nav_path
                ? store.services.path_db->predict_enemy_pos(*e, a->cast_time.value_or(0)).value_or(pos_of(*e))
                : pos_of(*e);
        (p.x < pos_of(*owl).x ? left : right) += 1;
    }
    // Turns to the side with more enemies: two on the left and one on the right flip the sprite. A
    // tie leaves it unflipped, and an enemy level with the owl counts as right.
    sprite_at(owl, 1).flip_x = left > right;
    if (const EntityPtr t = find_entity(store, owl->soldier->tower_id)) {
        const std::size_t s = deco_sid(*t, "skill_b");
        if (tk::has_sprite(t, s)) {
            sprite_at(t, s).hidden = false;
            tk::play(store, t, s, "tower_buho_skill_deco_screech_lvl4_screech");
        }
    }
    return true;
}

// Shared by the area strike and the long shot, each with its own `radius` and `min_targets` on the
// action. Unlike the screech check, it changes nothing.
bool soldier_owl_ultimate_can(const EntityPtr& owl, Store& store, const Ref<Attack>& a, const EntityPtr&) {
    if (!synced(owl)) return false;
    auto found = find_foremost_enemy(store, store.entities, pos_of(*owl), 0, a->extra.get("radius").number_or(90),
                                     a->cast_time.value_or(0), a->vis_flags, a->vis_bans);
    return found && static_cast<double>(found->sorted.size()) >= a->extra.get("min_targets").number_or(1);
}

bool aura_owl_ultimate_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr owl = find_entity(store, self->aura->source_id);
    const bool left = owl && tk::has_sprite(owl, 1) && sprite_at(owl, 1).flip_x;
    // The effects land 25 units to the side the owl faces: with the aura at x = 300, a flipped owl
    // puts them at 275. If the owl is gone, the right side is used.
    const Vec2 at = pos_of(*self) + Vec2{left ? -25.0 : 25.0, 0};
    effect_at(store, "fx_owl_area_attack_decal", at);
    effect_at(store, "fx_owl_area_attack_hit", at);
    return true;
}

// Raises or lowers the damage the target takes by multiplying its health's factor. Refusals return
// before the factor is touched, so a refused modifier leaves nothing to undo.
bool mod_owl_screech_weak_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    if (modkit::gone_or_dead(target) || !target->unit || !target->health) return false;
    const Modifier& m = *self->modifier;
    // The bans work both ways: the target may ban the modifier's flags, and the modifier the
    // target's.
    if (target->vis && ((m.vis_flags & target->vis->bans) || (m.vis_bans & target->vis->flags))) return false;
    const double level = m.level;
    const bool boss = target->vis && (target->vis->flags & F_BOSS);
    const Value& boss_cfg = self->extra.get("boss_received_damage_factor_config");
    // Bosses use their own table when the template has one, and the common table otherwise.
    const double f = tk::level_value(
        boss && boss_cfg.if_table() ? boss_cfg : self->extra.get("received_damage_factor_config"), level, 1);
    target->health->damage_factor *= f;
    // Kept for the remove step, which divides by it. Multiplying and dividing, rather than
    // restoring an old value, lets other factors come and go meanwhile: 1 * 1.5 * 2 / 1.5 leaves
    // 2.
    self->extra.set("received_damage_factor", f);
    self->modifier->duration = tk::level_value(self->extra.get("modifier_duration"), level, 1);
    self->modifier->ts = now(store);
    effect_at(store, "fx_owl_screech_hit", pos_of(*target));
    modkit::mod_applied(store, self, target);
    return true;
}

// Follows the target until the time is up or the target is gone, then queues its own removal. The
// factor is given back in the remove step, not here.
Task<> mod_owl_screech_weak_update(EntityPtr self, Store& store, Ref<MainScript>) {
    self->modifier->ts = now(store);
    for (;;) {
        const EntityPtr target = modkit::target_of(store, self);
        if (modkit::gone_or_dead(target)) break;
        self->pos = target->pos;
        // A modifier with no duration reads as -1 and lasts until its target is gone.
        const double d = self->modifier->duration.value_or(-1);
        if (d >= 0 && time_passed(now(store) - self->modifier->ts, d)) break;
        co_await next_tick();
    }
    queue_remove(store, self);
}

bool mod_owl_screech_weak_remove(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr target = modkit::target_of(store, self);
    // Reads as 0 when the insert stored no factor, in which case there is nothing to divide out.
    const double f = self->extra.get("received_damage_factor").number_or(0);
    if (target && target->health && target->unit && f != 0) target->health->damage_factor /= f;
    return true;
}

// The long shot: the aura the owl's action makes lobs its bomb at the
// foremost enemy far ahead, then goes.
bool aura_owl_longshot_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr owl = find_entity(store, self->aura->source_id);
    if (!owl) return false;
    auto found =
        find_foremost_enemy(store, store.entities, pos_of(*owl), self->extra.get("min_range").number_or(0),
                            self->extra.get("max_range").number_or(0), self->extra.get("node_prediction").number_or(1),
                            self->aura->vis_flags, self->aura->vis_bans);
    if (found) {
        if (EntityPtr b = tk::make_at(store, tk::text_field(self->extra.get("shot")), pos_of(*owl)); b && b->bullet) {
            b->bullet->from = pos_of(*owl);
            b->bullet->to = found->pos;
            b->bullet->target_id = found->enemy->id;
            b->bullet->source_id = owl->id;
            b->bullet->level = self->aura->level;
            b->bullet->damage_factor = owl->unit ? owl->unit->damage_factor : 1;
            // Leaves the note that `follow_longshot` picks up. It carries the same point as the
            // bomb's `to`, which is what lets the mark be matched by position.
            if (const EntityPtr t = owl->soldier ? find_entity(store, owl->soldier->tower_id) : EntityPtr())
                t->extra.set("_longshot",
                             Value(Table::make_record(
                                 {{"bullet", static_cast<double>(b->id)}, {"x", found->pos.x}, {"y", found->pos.y}})));
            queue_insert(store, b);
        }
    }
    return false;
}

// The checks on the owl's actions are not part of these rows; they are set on the template by
// `bind_owl_templates`.
void register_owl_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_owl", {.update = &tower_owl_update, .get_info = &tower_owl_get_info}},
        {"soldier_owl", {.get_info = &soldier_owl_get_info}},
        {"owl_basic_projectile", {.insert = &owl_basic_projectile_insert}},
        {"aura_owl_ultimate", {.insert = &aura_owl_ultimate_insert}},
        {"aura_owl_longshot", {.insert = &aura_owl_longshot_insert}},
        {"mod_owl_screech_weak",
         {.insert = &mod_owl_screech_weak_insert,
          .update = &mod_owl_screech_weak_update,
          .remove = &mod_owl_screech_weak_remove}},
    });
}

// The template must already be in the database, since a name that is not found is skipped without
// a message.
void bind_owl_templates(EntityDb& db) {
    for (const char* name : {"soldier_owl_lvl4"}) {
        const EntityPtr t = db.find_template(name);
        if (!t || !t->timed_actions) continue;
        const auto& list = t->timed_actions->list;
        // All four actions are needed before a check is bound: with a shorter list, none is.
        if (list.size() >= 4) {
            list[k_screech - 1]->fn_can = &soldier_owl_screech_can;
            list[k_strike - 1]->fn_can = &soldier_owl_ultimate_can;
            list[k_longshot - 1]->fn_can = &soldier_owl_ultimate_can;
            list[3]->fn_can = &soldier_owl_tornado_can;
        }
    }
}

}  // namespace zq::game

/*
 * Runs the two restorable buildings as coroutines that look for purchases every tick, and
 * strengthens nearby towers through an aura that hands out modifiers. Scripts find their partner
 * objects by template name with first_of and leave facts for one another in an entity's extra
 * table. A purchase appears as a changed flag on a power, which take_changed clears as it reports
 * it. From the blacksmith, control runs through make_aura and aura_update to the modifier, whose
 * insert and remove hooks scale a tower up and back as a pair. Both buildings set a flag on the
 * watcher, which waits for the two.
 */
#include "game/stages/stage_14_buildings.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/core/routine.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/tower_upgrade_system.hpp"
#include "game/modifiers/game_modifiers.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_08_kit.hpp"
#include "game/stages/stage_object_kit.hpp"

namespace zq::game {
namespace {

using stage_08_kit::field;
using stage_08_kit::flag;
using stage_08_kit::play_sound;
using stage_object_kit::irand;

// The field `key` of `self` holds a template name, and the first entity found with that template
// is returned. The result is null when the field holds no name or nothing matches, so callers test
// it before use.
EntityPtr first_of(Store& store, const Entity& self, std::string_view key) {
    const std::optional<Name> t = name_of(free_field(self, key));
    if (!t) return {};
    const std::vector<EntityPtr> all = find_all_t(&store, t->view());
    return all.empty() ? EntityPtr() : all.front();
}

// Null both when the entity has no powers at all and when it has none called `name`, so callers
// need only one test.
Table* power(const Entity& e, std::string_view name) {
    return e.powers ? e.powers->extra.get(name).if_table() : nullptr;
}

// A missing power counts as level 0, the same as one not bought yet.
double level_of(const Entity& e, std::string_view name) {
    const Table* p = power(e, name);
    return p ? p->get("level").number_or(0) : 0;
}

// Takes the purchase of power `name`: whether it was bought since the last look.
bool take_changed(Entity& e, std::string_view name) {
    // The flag is cleared in the same call that reports it, so one purchase is acted on once even
    // though the callers ask again every tick.
    Table* p = power(e, name);
    if (!p || !p->get("changed").truthy()) return false;
    p->set("changed", false);
    return true;
}

// Only the first sprite is switched, and the entity itself stays in the store. A null entity or
// one without sprites is ignored, so callers can pass the result of first_of straight in.
void show(const EntityPtr& e, bool on) {
    if (e && e->render && !e->render->sprites.empty()) e->render->sprites[0]->hidden = !on;
}

// The alert bubble over a broken building: due every `bubble_cd` seconds
// while the player can pay `price`, up for `loop_bubble_time` seconds, and
// the next one up to ten seconds sooner.
class RepairAlert {
public:
    // Looks up the bubble and the building's picture once, so both have to be in the store when
    // the building's routine starts.
    RepairAlert(Store& store, const Entity& building)
        : m_alert(first_of(store, building, "alert")),
          m_picture(first_of(store, building, "decal")),
          m_cd(field(building, "bubble_cd", 30)),
          m_stay(field(building, "loop_bubble_time", 6)) {
        show(m_alert, false);
        // Sets the clock partly back so that the first bubble comes early. With a cooldown of 30
        // and a draw of 10 the clock starts 20 seconds in the past, and the bubble is due 10
        // seconds from now.
        m_clock = store.tick_ts - (m_cd - irand(store, 5, 15));
    }
    void step(Store& store, double price) {
        // The clock is not touched while the player is short of gold, so an overdue bubble appears
        // on the first tick the price can be paid.
        if (!m_up && time_passed(store.tick_ts - m_clock, m_cd) && store.player_gold >= price) {
            show(m_alert, true);
            if (m_alert) stage_object_kit::start(m_alert, "loop");
            if (m_picture) animation_start(m_picture, Name("broken_action"), std::nullopt, store.tick_ts, false);
            m_clock = store.tick_ts;
            m_up = true;
        } else if (m_up && time_passed(store.tick_ts - m_clock, m_stay)) {
            show(m_alert, false);
            // The cooldown runs from the moment of hiding, less the draw: with 30 seconds and a
            // draw of 4, the next bubble is due after 26.
            m_clock = store.tick_ts - irand(store, 0, 10);
            m_up = false;
        }
    }
    void hide() {
        show(m_alert, false);
        m_up = false;
    }

private:
    EntityPtr m_alert;
    EntityPtr m_picture;
    double m_cd;
    double m_stay;
    double m_clock = 0;
    bool m_up = false;
};

// ---- the blacksmith ----

EntityPtr make_aura(Store& store, const EntityPtr& self, int level) {
    // The template name is the prefix with the level number appended, so each level that can be
    // bought needs a template of its own. Without a prefix or a matching template the error is
    // logged and null is returned.
    const std::optional<Name> prefix = name_of(free_field(*self, "aura_prefix"));
    const Vec2 off = point_of(free_field(*self, "aura_offset")).value_or(Vec2{});
    const Vec2 at = where(*self);
    EntityPtr aura =
        prefix ? make_at(store, prefix->str() + std::to_string(level), {at.x + off.x, at.y + off.y}) : EntityPtr();
    if (!aura) {
        game_log(store).error("stage 14 blacksmith: no aura of level %s", level);
        return {};
    }
    aura->extra.set("source_id", Value(static_cast<double>(self->id)));
    queue_insert(store, aura);
    return aura;
}

// Has two phases, told apart by `repaired`. Until the first purchase it drives the repair alert,
// and afterwards it only swaps auras as further levels are bought.
Task<> blacksmith_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const EntityPtr picture = first_of(store, *self, "decal");
    const EntityPtr watcher = first_of(store, *self, "achievement_tracker");
    RepairAlert alert(store, *self);
    EntityPtr aura;
    bool repaired = false;
    while (true) {
        if (!repaired) {
            const Table* p = power(*self, "skill_a");
            const Table* prices = p ? p->get("price").if_table() : nullptr;
            // Entry 1 of the price table is the cost of the first level, which is the repair. With
            // no price table the price is 0, which any player can pay.
            alert.step(store, prices && prices->size() > 0 ? prices->get(1).number_or(0) : 0);
        }
        if (take_changed(*self, "skill_a")) {
            // An aura already in place means this is a later level. The old aura is queued for
            // removal, and aura_remove then takes its modifiers off the towers while the new aura
            // hands out its own.
            if (aura) {
                queue_remove(store, aura);
                play_sound(store, *self, "upgrade_taunt");
            } else {
                // Set before the animation is awaited, and the bubble is hidden with it, because
                // alert.step is no longer called from here on to take the bubble down.
                repaired = true;
                alert.hide();
                play_sound(store, *self, "repair_sound");
                play_sound(store, *self, "repair_taunt");
                if (picture) {
                    co_await y_animation_play(store, picture, Name("fix"), std::nullopt, store.tick_ts);
                    stage_object_kit::start(picture, "fixed");
                }
                play_sound(store, *self, "aura_sound");
            }
            // Read after the repair animation has played out, so the aura matches the level the
            // power has by then.
            const int level = static_cast<int>(level_of(*self, "skill_a"));
            aura = make_aura(store, self, level);
            if (level >= 3 && watcher) watcher->extra.set("blacksmith_maxed", Value(true));
        }
        co_await next_tick();
    }
}

// ---- the aura and its tower modifier ----

bool strengthened(const Entity& e) {
    // Empty holders and towers about to be removed do not count, nor does a tower that has neither
    // attacks nor a barrack, since scale_tower would find no range to change on it.
    return e.tower && !e.tower_holder && !e.pending_removal && (e.attacks || e.barrack);
}

// The table maps a tower's id, written as a string, to the id of the modifier this aura gave it.
// It is made on first use, so aura_remove can call this even if no cycle has run yet.
Table& mods_of(Entity& aura) {
    if (!aura.extra.get("mods").if_table()) aura.extra.set("mods", Value(Table::make()));
    return *aura.extra.get("mods").as_table();
}

// Every cycle the towers inside get the aura's modifier, and those that
// left it or are gone lose theirs.
Task<> aura_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double radius = field(*self, "radius", 250);
    const double cycle = field(*self, "cycle_time", 0.5);
    const std::optional<Name> mod_t = name_of(free_field(*self, "mod"));
    while (true) {
        const Vec2 at = where(*self);
        Table& mods = mods_of(*self);
        std::vector<EntityId> inside;
        for (const auto& [id, e] : store.entities) {
            if (!strengthened(*e)) continue;
            const Vec2 p = where(*e);
            // The edge counts as inside. A tower 150 across and 200 down from the aura is 250
            // away, and the default radius of 250 still reaches it.
            if (std::hypot(p.x - at.x, p.y - at.y) <= radius) inside.push_back(id);
        }
        for (const EntityId id : inside) {
            const std::string key = std::to_string(id);
            // A tower with an entry already has its modifier. Adding another would multiply its
            // range and damage a second time.
            if (!mods.get(key).is_nil() || !mod_t) continue;
            EntityPtr mod = make_at(store, mod_t->view(), where(*self));
            // No entry is written when the modifier cannot be made, so the tower is tried again on
            // the next cycle.
            if (!mod || !mod->modifier) continue;
            mod->modifier->target_id = id;
            mod->modifier->source_id = self->id;
            // The factors are copied onto the modifier so that it can undo its own effect later,
            // when this aura may already be gone.
            mod->extra.set("damage_factor", free_field(*self, "damage_factor"));
            mod->extra.set("range_factor", free_field(*self, "range_factor"));
            queue_insert(store, mod);
            mods.set(key, Value(static_cast<double>(mod->id)));
        }
        // Keys are collected first and erased after the loop, so that the table does not change
        // while it is being walked.
        std::vector<std::string> gone;
        for (const auto& [key, mod_id] : mods.keyed()) {
            const EntityPtr tower = find_entity(store, static_cast<EntityId>(std::stoull(std::string(key.string()))));
            // False for a tower that was sold, that is out of reach or that strengthened no longer
            // accepts. In each case its modifier is queued for removal and its entry dropped.
            const bool in = tower && std::find(inside.begin(), inside.end(), tower->id) != inside.end();
            if (in) continue;
            if (EntityPtr mod = stage_08_kit::by_id(store, mod_id)) queue_remove(store, mod);
            gone.emplace_back(key.string());
        }
        for (const std::string& k : gone) mods.set(k, Value());
        co_await y_wait(store, cycle);
    }
}

// The modifiers are entities of their own and would outlive the aura, so each one still found is
// queued for removal here.
bool aura_remove(const EntityPtr& self, Store& store, MainScript&) {
    for (const auto& [key, mod_id] : mods_of(*self).keyed())
        if (EntityPtr mod = stage_08_kit::by_id(store, mod_id)) queue_remove(store, mod);
    return true;
}

// Null when the target is gone and also when the id leads to something that is not a tower.
// mod_remove tells these two cases apart itself.
EntityPtr mod_target(const Store& store, const Entity& mod) {
    const EntityPtr t = mod.modifier ? find_entity(store, mod.modifier->target_id) : EntityPtr();
    return t && t->tower ? t : EntityPtr();
}

// Multiplies (by `f`) or divides (by 1 / `f`) what the modifier strengthens.
void scale_tower(Entity& tower, const Entity& mod, bool apply) {
    // Undoing multiplies by 1 / f. A range of 200 with a factor of 1.5 becomes 300, and on removal
    // returns to 200. Factors that are missing, zero or negative are skipped in both directions,
    // which also keeps the division away from zero.
    const auto by = [apply](double f) { return apply ? f : 1 / f; };
    if (const double* rf = free_field(mod, "range_factor").if_number(); rf && *rf > 0) {
        if (tower.attacks) tower.attacks->range *= by(*rf);
        if (tower.barrack) tower.barrack->rally_range *= by(*rf);
    }
    if (const double* df = free_field(mod, "damage_factor").if_number(); df && *df > 0)
        tower.tower->damage_factor *= by(*df);
}

// The target may have gone between aura_update queueing the modifier and this call. It then
// returns false and has scaled nothing.
bool mod_insert(const EntityPtr& self, Store& store, MainScript&) {
    const EntityPtr tower = mod_target(store, *self);
    if (!tower) return false;
    // Its glow sits on the tower it strengthens, not on the forge.
    if (self->pos && tower->pos) *self->pos = *tower->pos;
    scale_tower(*tower, *self, true);
    return true;
}

// Checks every tick that the target is still there as a tower, and queues the modifier for removal
// once it is not.
Task<> mod_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (mod_target(store, *self)) co_await next_tick();
    // A sale removes it with the tower; asked again mid-fade it would go at once.
    const bool fading_out = self->tween && self->tween->remove && !self->tween->disabled;
    if (!fading_out) queue_remove(store, self);
}

// Gives the strength back when first asked, exactly once: a tower that is
// gone has nothing to give back (a tower sold or upgraded inside the aura is
// gone as a matter of course; only a target that is there but no tower is an
// error). Then the glow fades out and the modifier goes when it has.
bool mod_remove(const EntityPtr& self, Store& store, MainScript& script) {
    // This hook can be called repeatedly while the glow fades. Without the flag each call would
    // divide the tower's values again and leave it weaker than it began.
    if (!flag(*self, "given_back")) {
        self->extra.set("given_back", Value(true));
        if (const EntityPtr tower = mod_target(store, *self)) {
            scale_tower(*tower, *self, false);
        } else if (self->modifier && find_entity(store, self->modifier->target_id)) {
            game_log(store).error("error removing mod_stage_14_blacksmith_towers %s", self->id);
        }
    }
    return reverse_remove(self, store, script);
}

// The flags come from blacksmith_update and armory_powers and are not cleared here, so the
// buildings can be maxed in either order. Removing itself afterwards keeps the signal from being
// sent twice.
Task<> watcher_update(EntityPtr self, Store& store, Ref<MainScript>) {
    while (!flag(*self, "armory_maxed") || !flag(*self, "blacksmith_maxed")) co_await next_tick();
    emit_signal(store, k_stage_14_community_signal);
    queue_remove(store, self);
}

// ---- the armory ----

Task<> broken_armory_update(EntityPtr self, Store& store, Ref<MainScript>) {
    RepairAlert alert(store, *self);
    // The repair here is a tower upgrade and not a power, so the price comes from a field of the
    // building instead of a price table.
    const double price = field(*self, "repair_price");
    while (true) {
        alert.step(store, price);
        co_await next_tick();
    }
}

// The bubble is a separate entity, and RepairAlert does not hide it on destruction, so a bubble
// that is up when the armory replaces this building has to be hidden here.
bool broken_armory_remove(const EntityPtr& self, Store& store, MainScript&) {
    show(first_of(store, *self, "alert"), false);
    return true;
}

// Writes the respawn time of the current skill_b level into each soldier that can be found. The
// table is read from 1: with times 12, 9 and 6, level 2 gives 9. At level 0 the soldiers keep the
// time they have.
void apply_respawn(Store& store, const Entity& tower) {
    const int level = static_cast<int>(level_of(tower, "skill_b"));
    const Table* b = power(tower, "skill_b");
    const Table* times = b ? b->get("respawn_times").if_table() : nullptr;
    if (level <= 0 || !times) return;
    const double t = times->get(level).number_or(0);
    for (const EntityId id : tower.barrack->soldiers)
        if (EntityPtr s = find_entity(store, id); s && s->health) s->health->dead_lifetime = t;
}

// A soldier of `type` in `old`'s place: same spot, same frame of the same
// animation, same rally point, the same enemy held and the same cooldowns.
EntityPtr replace_soldier(Store& store, const EntityPtr& tower, const EntityPtr& old, Name type, double slot) {
    // The old soldier must have health, which the caller checks. Its state is handed over before
    // it is marked dead, and the caller has to store the new id in the barrack's list.
    EntityPtr n = make_at(store, type.view(), where(*old));
    if (!n) return {};
    soldier_take_over(store, old, n, tower, slot);
    queue_insert(store, n);
    old->health->dead = true;
    queue_remove(store, old);
    return n;
}

// Called each tick before the barrack's own step. The skill_a branch runs once per purchase, while
// the respawn times and the maxed check are applied on every call.
void armory_powers(Store& store, const EntityPtr& self, const EntityPtr& watcher) {
    Barrack& b = *self->barrack;
    if (take_changed(*self, "skill_a")) {
        const Table* a = power(*self, "skill_a");
        if (const std::optional<Name> type = a ? name_of(a->get("soldier_type")) : std::nullopt) {
            for (std::size_t i = 0; i < b.soldiers.size(); ++i) {
                const EntityPtr s = find_entity(store, b.soldiers[i]);
                // A dead soldier is not swapped, and its slot keeps the old id. The new
                // soldier_type set below is what the barrack then holds for that slot.
                if (!s || !s->health || s->health->dead) continue;
                // Slots are counted from 1 while the list is indexed from 0, so the soldier at
                // index 0 is passed as slot 1.
                if (EntityPtr n = replace_soldier(store, self, s, *type, static_cast<double>(i + 1)))
                    b.soldiers[i] = n->id;
            }
            b.soldier_type = *type;
        }
        apply_respawn(store, *self);
    }
    // A rank holds for every soldier, the ones the barrack sends later too.
    take_changed(*self, "skill_b");
    apply_respawn(store, *self);
    if (watcher && level_of(*self, "skill_a") >= 1 && level_of(*self, "skill_b") >= 3)
        watcher->extra.set("armory_maxed", Value(true));
}

// The framework's barrack sends, rallies and brings back the militia; the
// armory answers its powers before each of its steps.
Task<> armory_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    const EntityPtr picture = first_of(store, *self, "decal");
    const EntityPtr watcher = first_of(store, *self, "achievement_tracker");
    play_sound(store, *self, "repair_sound");
    play_sound(store, *self, "repair_taunt");
    if (picture) animation_start(picture, Name("fix"), std::nullopt, store.tick_ts, false);
    // The mask is shown ten frames into the repair animation. The moment is fixed now and checked
    // in the loop, so the barrack is not held up by a wait.
    const double mask_at = store.tick_ts + fts(10);
    // The barrack's routine is nested and not awaited, because awaiting it would leave no point
    // between its steps at which to answer the powers. The loop below resumes it once per tick.
    const std::shared_ptr<Routine> barrack = Routine::start(tower_barrack_update(self, store, script));
    bool masked = false;
    while (true) {
        armory_powers(store, self, watcher);
        if (!masked && time_reached(store.tick_ts, mask_at)) {
            show(first_of(store, *self, "mask"), true);
            masked = true;
        }
        // A nested routine reports failure through its state, so the error is thrown again here to
        // fail the armory's routine instead of being lost.
        if (barrack->resume() == RoutineState::failed) throw std::runtime_error(barrack->error());
        co_await next_tick();
    }
}

}  // namespace

// The three modifier hooks belong together: insert applies the factors, update notices that the
// tower has gone and remove gives the factors back.
void register_stage_14_building_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    s["tower_stage_14_blacksmith"].update = &blacksmith_update;
    s["aura_stage_14_blacksmith"].update = &aura_update;
    s["aura_stage_14_blacksmith"].remove = &aura_remove;
    s["mod_stage_14_blacksmith_towers"].insert = &mod_insert;
    s["mod_stage_14_blacksmith_towers"].update = &mod_update;
    s["mod_stage_14_blacksmith_towers"].remove = &mod_remove;
    s["controller_stage_14_community_building_achievement"].update = &watcher_update;
    s["tower_stage_14_broken_armory"].update = &broken_armory_update;
    s["tower_stage_14_broken_armory"].remove = &broken_armory_remove;
    s["tower_stage_14_armory"].update = &armory_update;
}

}  // namespace zq::game

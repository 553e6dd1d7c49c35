/*
 * Runs the turn steps that heroes share, from basic attacks, level-up and insertion to casts,
 * holds and death, and launches the controllers behind powers and items. Basic attacks try melee
 * first; only when that ends free and without a target may the hero walk back, shoot or rest. The
 * start_ functions decide on the spot and make a routine only when something must play over time,
 * otherwise leaving the answer in `ready`; several y_ routines wrap them for callers that await.
 * Boosted attacks change the hero, and for shots the bullet template, until the boost is undone.
 */
#include "game/heroes/hero_frame.hpp"

#include <algorithm>
#include <string>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/format.hpp"
#include "framework/core/random.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_death.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/hero_moves.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/taunts_spawner.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/upgrade_tree.hpp"

namespace zq::game {

namespace {

const Name k_idle("idle");
const Name k_area("area");
const std::string k_deck_key = "_lethal_focus_deck";

// Null stands both for a store without an upgrade service and for whatever the service answers
// when it has no such upgrade, so callers test the pointer before they draw a card.
TablePtr lethal_focus(const Store& store) {
    return store.services.upgrades ? store.services.upgrades->get_upgrade(k_lethal_focus) : nullptr;
}

TablePtr int_list(const std::vector<int>& v) {
    TablePtr t = Table::make();
    for (int i : v) t->push(static_cast<double>(i));
    return t;
}

// The inverse of int_list for a deck read back from free fields. A value that is not a table gives
// an empty list, and an entry that is not a number becomes 0, so the positions of the others do
// not shift.
std::vector<int> ints_of(const Value& v) {
    std::vector<int> out;
    if (const Table* t = v.if_table()) {
        for (const Value& x : t->array()) out.push_back(static_cast<int>(x.number_or(0)));
    }
    return out;
}

// The deck lives in the hero's free fields, so a copy of the hero (a
// template read by the GUI) never shares one; false marks a deck that could
// not be made, so the error is logged once.
bool draw_lethal_focus(Store& store, Entity& hero, const Table& upgrade) {
    // Three states are told apart here: false means an earlier attempt failed, a table is a deck
    // in progress, and anything else means that no deck has been made yet.
    const Value& kept = hero.extra.get(k_deck_key);
    if (kept.is_bool()) return false;
    TriggerDeck deck;
    if (const Table* t = kept.if_table()) {
        deck.trigger_cards = static_cast<int>(t->get("trigger_cards").number_or(0));
        deck.total_cards = static_cast<int>(t->get("total_cards").number_or(0));
        deck.trigger_list = ints_of(t->get("trigger_list"));
        deck.trigger_indexes = ints_of(t->get("trigger_indexes"));
        deck.index = static_cast<int>(t->get("index").number_or(1));
    } else {
        std::optional<TriggerDeck> made = deck_new(store, static_cast<int>(upgrade.get("trigger_cards").number_or(0)),
                                            static_cast<int>(upgrade.get("total_cards").number_or(0)));
        if (!made) {
            hero.extra.set(k_deck_key, false);
            return false;
        }
        deck = *made;
    }
    const bool hit = deck_draw(store, deck);
    // deck_draw works on a local copy, so the deck is written back after every draw. Without this
    // the next blow would start from the same cards and index again.
    hero.extra.set(k_deck_key, Value(Table::make_record({{"trigger_cards", static_cast<double>(deck.trigger_cards)},
                                                         {"total_cards", static_cast<double>(deck.total_cards)},
                                                         {"trigger_list", Value(int_list(deck.trigger_list))},
                                                         {"trigger_indexes", Value(int_list(deck.trigger_indexes))},
                                                         {"index", static_cast<double>(deck.index)}})));
    return hit;
}

// The chance is tested first so that an attack without one takes no number from the store's random
// sequence. The comparison is strict, so a roll equal to the chance misses.
bool rolls_below(Store& store, double chance) {
    return chance > 0 && store_random(store).real() < chance;
}

// Every change a boosted blow makes, undone in the order the rules give,
// also when the routine is dropped mid-blow.
class MeleeBoost {
public:
    // The attack's pop and pop chance are copied before any boost touches them. Focus and critical
    // write the same two fields, so a copy taken inside the boosts could save the other one's
    // value as the original.
    MeleeBoost(Store& store, EntityPtr hero, Ref<Attack> attack)
        : m_store(&store), m_hero(std::move(hero)), m_attack(std::move(attack)),
          m_pop(m_attack->pop), m_pop_chance(m_attack->pop_chance) {}
    ~MeleeBoost() { undo(); }
    MeleeBoost(const MeleeBoost&) = delete;
    MeleeBoost& operator=(const MeleeBoost&) = delete;

    // Multiplies the factor in place, and undo divides it out again, so a change made by something
    // else during the blow survives. With a factor of 3 and a critical on top, 1 becomes 3, then
    // 6, and undo goes 6, 2, 1. The factor must not be 0, since it is the divisor later.
    void focus(double factor) {
        m_focus = factor;
        m_hero->unit->damage_factor *= factor;
        crit_pop();
    }
    void critical() {
        m_critical = true;
        m_hero->unit->damage_factor *= 2;
        crit_pop();
    }
    // Besides ignoring damage and stuns, the hero is banned from stun effects through his vis
    // flags. The handle is kept so that undo pops just this ban and leaves others in place.
    void invulnerable() {
        m_invulnerable = true;
        m_hero->health->ignore_damage = true;
        m_hero->unit->ignore_stun = true;
        if (m_hero->vis) m_bans = push_bans(*m_store, *m_hero->vis, F_STUN);
    }
    // Each part clears its own mark once it is reversed, so the explicit call at the end of a blow
    // and the later one from the destructor do not divide twice.
    void undo() {
        if (m_invulnerable) {
            m_hero->health->ignore_damage = false;
            m_hero->unit->ignore_stun = false;
            if (m_bans && m_hero->vis) pop_bans(*m_store, *m_hero->vis, *m_bans);
            m_bans.reset();
            m_invulnerable = false;
        }
        if (m_focus) {
            m_hero->unit->damage_factor /= *m_focus;
            m_focus.reset();
            restore_pop();
        }
        if (m_critical) {
            m_hero->unit->damage_factor /= 2;
            m_critical = false;
            restore_pop();
        }
    }

private:
    void crit_pop() {
        m_attack->pop = {Name("pop_crit_heroes")};
        m_attack->pop_chance = 1.0;
    }
    void restore_pop() {
        m_attack->pop = m_pop;
        m_attack->pop_chance = m_pop_chance;
    }
    Store* m_store;
    EntityPtr m_hero;
    Ref<Attack> m_attack;
    std::vector<Name> m_pop;
    std::optional<double> m_pop_chance;
    std::optional<double> m_focus;
    bool m_critical = false;
    bool m_invulnerable = false;
    std::optional<BanHandle> m_bans;
};

// The bullet template's fields a boosted shot changes, and the hero's factor.
class RangedBoost {
public:
    // Reads the template's values before a boost can change them; `restore` writes these copies
    // back, whichever of the two boosts was applied.
    RangedBoost(EntityPtr hero, EntityPtr bullet) : m_hero(std::move(hero)), m_bullet(std::move(bullet)) {
        if (m_bullet) {
            m_use_factor = m_bullet->bullet->use_unit_damage_factor;
            m_pop = m_bullet->bullet->pop;
            m_pop_conds = m_bullet->bullet->pop_conds;
        }
    }
    ~RangedBoost() { undo(); }
    RangedBoost(const RangedBoost&) = delete;
    RangedBoost& operator=(const RangedBoost&) = delete;

    void focus(double factor) {
        m_focus = factor;
        m_hero->unit->damage_factor *= factor;
        crit_fields();
    }
    void critical() {
        m_critical = true;
        m_hero->unit->damage_factor *= 2;
        crit_fields();
    }
    void undo() {
        if (m_focus) {
            m_hero->unit->damage_factor /= *m_focus;
            m_focus.reset();
            restore();
        }
        if (m_critical) {
            m_hero->unit->damage_factor /= 2;
            m_critical = false;
            restore();
        }
    }

private:
    // The hero's raised damage factor counts for a bullet only if the bullet is told to use it, so
    // that flag goes on together with the critical pop and the condition that ties the pop to
    // damage.
    void crit_fields() {
        if (!m_bullet) return;
        m_bullet->bullet->use_unit_damage_factor = true;
        m_bullet->bullet->pop = {Name("pop_crit")};
        m_bullet->bullet->pop_conds = DR_DAMAGE;
    }
    void restore() {
        if (!m_bullet) return;
        m_bullet->bullet->use_unit_damage_factor = m_use_factor;
        m_bullet->bullet->pop = m_pop;
        m_bullet->bullet->pop_conds = m_pop_conds;
    }
    EntityPtr m_hero;
    EntityPtr m_bullet;
    bool m_use_factor = false;
    std::vector<Name> m_pop;
    std::optional<std::uint32_t> m_pop_conds;
    std::optional<double> m_focus;
    bool m_critical = false;
};

// Reads the entry for the hero's level from the two named lists and scales it: a listed 20 with a
// factor of 1.5 gives 30. A missing list, or a level without a number, leaves that bound as it
// was, so minimum and maximum are set independently.
void set_level_damage(Attack& a, const Table& stats, std::string_view min_key, std::string_view max_key, double level,
                      double factor) {
    const auto at = [&](std::string_view key) -> std::optional<double> {
        const Table* list = stats.get(key).if_table();
        if (!list) return std::nullopt;
        const Value& v = list->get(Key(level));
        return v.is_number() ? std::optional<double>(v.number_or(0) * factor) : std::nullopt;
    };
    if (auto v = at(min_key)) a.damage_min = *v;
    if (auto v = at(max_key)) a.damage_max = *v;
}

// An empty result means "leave the present value alone", which is different from a listed 0;
// callers therefore assign only when there is a value.
std::optional<double> stat_at(const Table& stats, std::string_view key, double level) {
    const Table* list = stats.get(key).if_table();
    if (!list) return std::nullopt;
    const Value& v = list->get(Key(level));
    return v.is_number() ? std::optional<double>(v.number_or(0)) : std::nullopt;
}

}  // namespace

namespace {

// The blow the step picked: the boosts, the skill experience, the executor
// of its kind, then the boosts undone.
Task<StepResult> y_hero_play_melee(Store& store, EntityPtr hero, EntityPtr target, Ref<Attack> attack, SkillXpFn xp) {
    const TablePtr upgrade = lethal_focus(store);
    // The tests before the draw matter: a blow that is not a basic attack, or a hero without the
    // upgrade, must not use up a card of the deck.
    const bool focus = attack->extra.get("basic_attack").truthy() && upgrade && draw_lethal_focus(store, *hero, *upgrade);
    // Made before the first boost and living in the routine's frame, so its destructor also
    // restores the hero if the routine is destroyed while waiting below.
    MeleeBoost boost(store, hero, attack);
    if (focus) boost.focus(upgrade->get("damage_factor").number_or(1));
    // Rolled separately from the focus draw, so one blow can have both and then strikes for twice
    // the focus factor.
    if (rolls_below(store, attack->extra.get("critical_chance").number_or(0))) boost.critical();
    if (attack->xp_from_skill) {
        const Table* skills = hero->hero ? hero->hero->skills.if_table() : nullptr;
        const Value skill = skills ? skills->get(attack->xp_from_skill->view()) : Value();
        if (!skill.is_nil()) earn_skill_xp(store, hero, skill, xp);
    }
    if (attack->extra.get("invulnerable").truthy()) boost.invulnerable();

    bool hit = false;
    // Looping comes before the type test, so an area attack with loops is played by the looping
    // executor.
    if (attack->loops) {
        hit = co_await y_soldier_do_loopable_melee_attack(store, hero, target, attack);
    } else if (attack->type == k_area) {
        hit = co_await y_soldier_do_single_area_attack(store, hero, target, attack);
    } else {
        hit = co_await y_soldier_do_single_melee_attack(store, hero, target, attack);
    }
    boost.undo();
    // An executor that answers false is reported as busy, not as done, which keeps the basic
    // attacks from going on to a shot or a rest in this pass.
    co_return hit ? StepResult::done() : StepResult::busy_now();
}

// The hero's melee step in place up to its blow: a hero walking to its slot
// or waiting out its cooldowns, as most are most ticks, makes no routine.
std::optional<Task<StepResult>> start_hero_melee_on(Store& store, const EntityPtr& hero, EntityPtr target,
                                                    StepResult& ready, SkillXpFn* xp) {
    Ref<Attack> attack = soldier_melee_blow_now(store, hero, target, ready);
    if (!attack) {
        Melee& m = *hero->melee;
        const bool walked = ready == StepResult::busy_now();
        // With the free field set, a busy step without a blow restarts the forced cooldown from
        // the present. A hero who walks for several ticks pushes it forward each time, so it runs
        // in full from the last of them.
        if (walked && m.forced_cooldown && m.extra.get("force_cooldown_at_slot_walk").truthy()) m.forced_ts = now(store);
        return std::nullopt;
    }
    // Stamped before the routine exists, so the time recorded is that of the blow's start and not
    // of its end.
    if (hero->melee->last_attack) hero->melee->last_attack->ts = now(store);
    return y_hero_play_melee(store, hero, std::move(target), std::move(attack), xp ? std::move(*xp) : SkillXpFn());
}

}  // namespace

// For a caller that already has its target. When no blow is to be played, the routine finishes
// without waiting and passes on what the start step left in `ready`.
Task<StepResult> y_hero_melee_attacks_on(Store& store, EntityPtr hero, EntityPtr target, SkillXpFn xp) {
    StepResult ready;
    if (auto step = start_hero_melee_on(store, hero, std::move(target), ready, &xp)) co_return co_await std::move(*step);
    co_return ready;
}

// Leaves the choice of the enemy to the melee pick, and goes on to the blow only if that pick
// calls back with a target. The callback refers to the caller's `ready` and experience pointer, so
// it must not be kept beyond this call.
std::optional<Task<StepResult>> hero_frame_detail::start_melee_picked(Store& store, const EntityPtr& hero,
                                                                     StepResult& ready, SkillXpFn* xp) {
    return start_on_melee_pick(store, hero, ready, [&](EntityPtr target) {
        return start_hero_melee_on(store, hero, std::move(target), ready, xp);
    });
}

Task<StepResult> y_hero_melee_block_and_attacks(Store& store, EntityPtr hero, SkillXpFn xp) {
    StepResult ready;
    if (auto step = start_hero_melee_attacks(store, hero, ready, std::move(xp))) co_return co_await std::move(*step);
    co_return ready;
}

// `from` is passed on to the pick, and the chosen attack, target and predicted position travel
// together in the choice. As in melee, no routine is made when there is nothing to shoot.
std::optional<Task<StepResult>> hero_frame_detail::start_ranged_from(Store& store, const EntityPtr& hero,
                                                                    StepResult& ready, std::size_t from) {
    return start_on_ranged_choice(soldier_ranged_detail::pick_from(store, hero, from), ready,
                                  [&](RangedChoice choice) {
                                      return y_hero_ranged_attack_with(store, hero, std::move(choice));
                                  });
}

Task<StepResult> y_hero_ranged_attacks(Store& store, EntityPtr hero) {
    StepResult ready;
    if (auto step = start_hero_ranged_attacks(store, hero, ready)) co_return co_await std::move(*step);
    co_return ready;
}

// Plays one chosen shot, boosted if the draws say so, and spends cooldowns only if it was really
// fired.
Task<StepResult> y_hero_ranged_attack_with(Store& store, EntityPtr hero, RangedChoice choice) {
    Ref<Attack> attack = choice.attack;
    EntityPtr bullet;
    if (attack->bullet && store.services.db) {
        bullet = store.services.db->find_template(attack->bullet->view());
        // A template without a bullet part counts as no bullet, so the code below can test the one
        // pointer before it reads radius or critical chance.
        if (bullet && !bullet->bullet) bullet = {};
    }
    const TablePtr upgrade = lethal_focus(store);
    const bool focus = attack->extra.get("basic_attack").truthy() && upgrade && draw_lethal_focus(store, *hero, *upgrade);
    RangedBoost boost(hero, bullet);
    if (focus) {
        const bool area = bullet && bullet->bullet->damage_radius > 0;
        // Bullets with a damage radius use the upgrade's separate area factor. If the field read
        // is missing the factor is 1, which leaves the damage alone but still shows the critical
        // pop.
        boost.focus(upgrade->get(area ? "damage_factor_area" : "damage_factor").number_or(1));
    }
    // The chance belongs to the bullet here, while in melee it is read from the attack; without a
    // bullet there is no roll.
    if (bullet && rolls_below(store, bullet->bullet->extra.get("critical_chance").number_or(0))) boost.critical();

    // Taken before the shot is played because cooldowns count from its start: a shot begun at 10.0
    // and over at 10.4 with a cooldown of 2 is ready at 12.0, not 12.4.
    const double start = now(store);
    // Sending the hero to where he already stands ends any walk, so he does not slide on while he
    // shoots.
    set_destination(hero, pos_of(*hero));
    bool fired = false;
    if (attack->loops) {
        fired = co_await y_soldier_do_loopable_ranged_attack(store, hero, choice.target, attack);
    } else {
        // The predicted point leads a moving target; without one the shot goes to where the target
        // is now. The looping executor gets no aim point.
        const Vec2 aim = choice.pred_pos.value_or(pos_of(*choice.target));
        fired = co_await y_soldier_do_ranged_attack(store, hero, choice.target, attack, aim);
    }
    // A shot that was cut off leaves the cooldowns untouched, so the hero may try again. One that
    // was fired also starts those of other attacks marked as shared, and the forced one if the
    // hero has it.
    if (fired) {
        Ranged& ranged = *hero->ranged;
        attack->ts = start;
        if (attack->shared_cooldown) {
            for (const Ref<Attack>& other : ranged.attacks) {
                if (other && other->shared_cooldown) other->ts = start;
            }
        }
        if (ranged.forced_cooldown) ranged.forced_ts = start;
    }
    boost.undo();
    co_return fired ? StepResult::done() : StepResult::busy_now();
}

// Brings the hero's values to his present level from the lists in his stats. It assigns and does
// not add, so running it twice at one level gives the same stats; a stat without an entry for the
// level keeps its value. Without a stats table it ends early, with no healing and no status
// record.
void hero_level_up_common(const EntityPtr& hero, Store& store, bool initial, const HeroLevelUpForm& form) {
    if (!hero->hero) return;
    if (!initial && form.sound && hero->sound_events) {
        queue_sounds(store, hero->sound_events->extra.get("level_up"));
    }
    const Table* stats = hero->hero->level_stats.if_table();
    if (!stats) return;
    const double level = hero->hero->level;
    if (Health* h = hero->health.get()) {
        if (auto v = stat_at(*stats, "hp_max", level)) h->hp_max = *v;
        if (auto v = stat_at(*stats, "armor", level)) h->armor = *v;
    }
    if (hero->regen) {
        if (auto v = stat_at(*stats, "regen_health", level)) hero->regen->health = *v;
    }
    if (hero->melee) {
        // Limits the form's count to the attacks the hero has; later melee attacks keep the damage
        // from their template.
        const std::size_t n = std::min(form.melee_attacks, hero->melee->attacks.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (hero->melee->attacks[i]) {
                set_level_damage(*hero->melee->attacks[i], *stats, "melee_damage_min", "melee_damage_max", level,
                                 form.melee_factor);
            }
        }
    }
    if (form.ranged && store.services.db && hero->ranged && !hero->ranged->attacks.empty() &&
        hero->ranged->attacks[0] && hero->ranged->attacks[0]->bullet) {
        // The first ranged attack's bullet leads the list and the form's extra ones follow, and
        // they get the same damage range without a factor.
        std::vector<Name> bullets{*hero->ranged->attacks[0]->bullet};
        bullets.insert(bullets.end(), form.more_bullets.begin(), form.more_bullets.end());
        for (const Name& name : bullets) {
            // The template, so every later bullet and the info panel carry the level's damage.
            const EntityPtr b = store.services.db->find_template(name.view());
            if (!b || !b->bullet) continue;
            if (auto v = stat_at(*stats, "ranged_damage_min", level)) b->bullet->damage_min = *v;
            if (auto v = stat_at(*stats, "ranged_damage_max", level)) b->bullet->damage_max = *v;
        }
    }
    // Has to come after the new maximum is set, or the hero would be filled only to the previous
    // level's health.
    if (form.heal && hero->health) hero->health->hp = hero->health->hp_max;
    if (form.melee_status && hero->melee) {
        TablePtr status = Table::make();
        // What is stored is the disabled flag of each attack in order, so true means switched off;
        // an empty slot is stored as false.
        for (const Ref<Attack>& a : hero->melee->attacks) status->push(a && a->disabled);
        hero->hero->extra.set("melee_active_status", Value(status));
    }
}

// The level-up runs first, as the initial one, so the attack orders are worked out for a hero who
// already has his level's values. Skill locks are set last, because the level-up may change which
// skills are on.
bool hero_insert_common(const EntityPtr& hero, Store& store, std::optional<std::size_t> ultimate,
                        std::initializer_list<SkillSlot> skills) {
    hero_level_up_fn(*hero)(hero, store, true);
    compute_attack_orders(*hero);
    for (const SkillSlot& s : skills) {
        // This only switches attacks off. An attack that its template disables stays so even when
        // the skill is on.
        if (Ref<Attack> a = hero_timed(*hero, s.timed); a && !hero_skill_on(*hero, s.key)) a->disabled = true;
    }
    if (ultimate) {
        if (Ref<Attack> u = hero_timed(*hero, *ultimate)) {
            const Table* record = hero_skill(*hero, "ultimate");
            // The ultimate is set in both directions and needs an explicit "active" mark; a hero
            // with no such record starts with it disabled.
            u->disabled = !(record && record->get("active").truthy());
        }
    }
    return true;
}

// Null covers an entity that is no hero, a hero without a skills table and a key that is absent or
// not a table.
Table* hero_skill(const Entity& hero, std::string_view key) {
    if (!hero.hero) return nullptr;
    const Table* skills = hero.hero->skills.if_table();
    return skills ? skills->get(key).if_table() : nullptr;
}

// A skill with no record is off, while a record that says nothing about being disabled is on.
bool hero_skill_on(const Entity& hero, std::string_view key) {
    const Table* s = hero_skill(hero, key);
    return s && !s->get("disabled").truthy();
}

void hero_skill_xp(Store& store, const EntityPtr& hero, std::string_view key) {
    if (const Table* skills = hero->hero ? hero->hero->skills.if_table() : nullptr) {
        hero_gain_xp_from_skill(store, hero, skills->get(key));
    }
}

// Gives an empty reference for a slot that does not exist, so callers can test the result instead
// of checking the list's size.
Ref<Attack> hero_timed(const Entity& hero, std::size_t i) {
    const Ref<Attack>* a = hero_frame_detail::timed_slot(hero, i);
    return a ? *a : Ref<Attack>();
}

// Takes note of the values that later steps change or compare against. The hero part must exist,
// since it is read without a test.
HeroFrameState hero_frame_start(Store& store, const EntityPtr& hero, std::optional<std::size_t> ultimate,
                                const std::vector<std::size_t>& ready) {
    if (hero->health_bar) hero->health_bar->hidden = false;
    HeroFrameState s;
    s.tombstone_show_time = hero->hero->tombstone_show_time;
    s.tombstone_respawn_animation = hero->hero->extra.get("tombstone_respawn_animation");
    for (std::size_t i : ready) {
        // Dates the last use back by one full cooldown, so the skill is ready now: at time 5 with
        // a cooldown of 20 the stamp becomes -15. Slots without an attack are passed over.
        if (Ref<Attack> a = hero_timed(*hero, i)) a->ts = now(store) - a->cooldown.value_or(0);
    }
    s.before_first_wave = store.wave_group_number == 0;
    s.ultimate = ultimate;
    return s;
}

// Does nothing until the first wave has come. Then it starts the ultimate's cooldown from the
// present, so a full cooldown follows the start of the waves; the state is marked as locked even
// for a hero without an ultimate.
void hero_frame_detail::lock_ultimate(Store& store, const EntityPtr& hero, HeroFrameState& state) {
    if (store.wave_group_number <= 0) return;
    state.ultimate_locked = true;
    if (!state.ultimate) return;
    if (Ref<Attack> u = hero_timed(*hero, *state.ultimate)) u->ts = now(store);
}

Task<> y_hero_frame_death(Store& store, EntityPtr hero, HeroFrameState state) {
    Hero& h = *hero->hero;
    // The mask is tested bit by bit, so one matching type in the last damage is enough to drop the
    // grave.
    if (hero->health->last_damage_types & state.no_tombstone_types) {
        h.tombstone_show_time.reset();
        h.extra.set("tombstone_respawn_animation", Value());
    }
    co_await y_hero_death_and_respawn_zq5(store, hero);
    // The saved values go back once the hero has respawned, whether or not they were cleared, so
    // one death without a grave does not cost him the graves of later ones.
    h.tombstone_show_time = state.tombstone_show_time;
    h.extra.set("tombstone_respawn_animation", state.tombstone_respawn_animation);
}

// Ends the dead state without the respawn routine and clears the marks that belong to it. Health
// is set as a share of the maximum: 0.5 of 400 gives 200.
void hero_stand_up(Store&, const EntityPtr& hero, double hp_fraction) {
    Health& h = *hero->health;
    h.extra.set("death_finished_ts", Value());
    if (hero->health_bar) hero->health_bar->hidden = false;
    if (hero->ui) hero->ui->can_click = true;
    h.dead = false;
    hero->extra.set("force_respawn", Value());
    h.hp = h.hp_max * hp_fraction;
    h.ignore_damage = false;
}

// True means that the tick was used up and the caller should begin its loop again. Both such paths
// wait for the next tick first, so a caller that loops straight back cannot spin without letting
// time pass.
Task<bool> y_hero_frame_hold(Store& store, EntityPtr hero) {
    if (is_stunned(*hero)) {
        soldier_idle(store, hero);
        co_await next_tick();
        co_return true;
    }
    // Asked again after a rally that did not answer true, so an order given during the walk is
    // followed before the hero turns to anything else.
    while (rally_pending(*hero)) {
        const std::optional<bool> r = co_await y_hero_new_rally(store, hero);
        if (r && *r) {
            co_await next_tick();
            co_return true;
        }
    }
    co_return false;
}

// The new level is applied before the animation plays, so a routine dropped during it loses only
// the picture. False means there was no level to gain.
Task<bool> y_hero_frame_level_up(Store& store, EntityPtr hero, std::optional<Name> animation) {
    if (!hero_level_up(store, hero)) co_return false;
    if (animation) {
        const double at = now(store);
        co_await y_animation_play(store, hero, animation, std::nullopt, at, 1, 1);
    }
    co_return true;
}

// Plays the part of a cast up to its release. True tells the caller that the cast time passed
// without a cut and the effect may be made; on false he should not make it. A missing cast time
// counts as 0.
Task<bool> y_hero_cast(Store& store, EntityPtr hero, Ref<Attack> attack) {
    if (attack->animation) animation_start(hero, attack->animation, std::nullopt, now(store), false, 1);
    queue_sound(store, attack->sound, attack->sound_args);
    const bool cut = co_await y_hero_wait(store, hero, attack->cast_time.value_or(0));
    co_return !cut;
}

Task<> y_hero_cast_end(Store& store, EntityPtr hero) {
    (void)co_await y_hero_animation_wait(store, hero);
    animation_start(hero, k_idle, std::nullopt, now(store), true, 1);
}

namespace {

// Forced inline: nearly every call only counts, and GCC leaves it out of
// line in the larger callers.
[[gnu::always_inline]] inline void hero_rest(Store& store, const EntityPtr& hero) {
    soldier_idle(store, hero);
    soldier_regen(store, hero);
}

// The shot decides whether the hero rests, but the result handed back is that of the melee step,
// so callers see the same answer whether or not a shot followed.
Task<StepResult> y_hero_shot_then_rest(Store& store, EntityPtr hero, Task<StepResult> shot_step, StepResult melee) {
    const StepResult shot = co_await std::move(shot_step);
    if (!shot.busy) hero_rest(store, hero);
    co_return melee;
}

// What follows the melee step; a routine only when a shot is to be played.
std::optional<Task<StepResult>> start_after_melee(Store& store, const EntityPtr& hero, bool ranged,
                                                  const StepResult& melee) {
    // A fight that is still on, or one that ended with any status other than a missing target,
    // stops here: the hero neither leaves, shoots nor regenerates in this pass.
    if (melee.busy || melee.status != A_NO_TARGET) return std::nullopt;
    // Walking back comes before shooting, so a hero away from his place returns first and does not
    // fire on the way.
    if (soldier_go_back_step(store, hero)) return std::nullopt;
    if (ranged && hero->ranged) {
        StepResult shot;
        if (auto step = start_hero_ranged_attacks(store, hero, shot)) {
            return y_hero_shot_then_rest(store, hero, std::move(*step), melee);
        }
        // A shot can be busy without a routine. The hero then does not rest, which would put him
        // back to idle and let him regenerate.
        if (shot.busy) return std::nullopt;
    }
    hero_rest(store, hero);
    return std::nullopt;
}

Task<StepResult> y_hero_melee_then_rest(Store& store, EntityPtr hero, bool ranged, Task<StepResult> melee_step) {
    const StepResult melee = co_await std::move(melee_step);
    if (auto step = start_after_melee(store, hero, ranged, melee)) co_return co_await std::move(*step);
    co_return melee;
}

}  // namespace

namespace {

// The rest of the basic attacks after the melee step's start.
std::optional<Task<StepResult>> basic_after_melee_start(Store& store, const EntityPtr& hero, bool ranged,
                                                        StepResult& ready, std::optional<Task<StepResult>> melee) {
    if (melee) return y_hero_melee_then_rest(store, hero, ranged, std::move(*melee));
    return start_after_melee(store, hero, ranged, ready);
}

}  // namespace

std::optional<Task<StepResult>> start_hero_basic_attacks(Store& store, const EntityPtr& hero, bool ranged,
                                                         StepResult& ready, SkillXpFn xp) {
    // The melee start is an argument, so it has run and filled `ready` before the called function
    // reads it; this works because `ready` is passed by reference and not copied beforehand.
    return basic_after_melee_start(store, hero, ranged, ready,
                                   start_hero_melee_attacks(store, hero, ready, std::move(xp)));
}

std::optional<Task<StepResult>> start_hero_basic_attacks(Store& store, const EntityPtr& hero, bool ranged,
                                                         StepResult& ready) {
    return basic_after_melee_start(store, hero, ranged, ready, start_hero_melee_attacks(store, hero, ready));
}

// For callers that await: it costs a routine even in a pass that only counts, which the start_
// form avoids.
Task<StepResult> y_hero_basic_attacks(Store& store, EntityPtr hero, bool ranged, SkillXpFn xp) {
    StepResult ready;
    if (auto step = start_hero_basic_attacks(store, hero, ranged, ready, std::move(xp))) {
        co_return co_await std::move(*step);
    }
    co_return ready;
}

// ---------------------------------------------------------------------------
// Launchers

namespace {

// Ids may be written as text or as a number; a number is turned into text so that it can be joined
// into a template name. Other kinds of value give nothing.
std::optional<std::string> text_field(const Entity& e, std::string_view key) {
    const Value& v = e.extra.get(key);
    if (const std::string* s = v.if_string()) return *s;
    if (v.is_number()) return format_number(v.number_or(0));
    return std::nullopt;
}

// Builds the name from the id, so "storm" would look up "power_storm_control". A missing or empty
// id, or a store without a database, gives a null template, which the callers treat as nothing to
// launch.
EntityPtr power_control_template(const EntityPtr& self, const Store& store) {
    const std::optional<std::string> id = text_field(*self, "power_id");
    if (!id || id->empty() || !store.services.db) return {};
    return store.services.db->find_template("power_" + *id + "_control");
}

EntityPtr item_controller_template(const EntityPtr& self, const Store& store) {
    const std::optional<std::string> item = text_field(*self, "item");
    if (!item || item->empty() || !store.services.db) return {};
    return store.services.db->find_template("controller_item_" + *item);
}

// A custom outcome counts once it is anything but nil or false. Otherwise a "victory" entry that
// is present is enough, even one that says false, because a lost stage is ending too.
bool stage_ending(const Store& store) {
    if (!store.custom_game_outcome.is_nil() && !(store.custom_game_outcome.is_bool() && !store.custom_game_outcome.truthy()))
        return true;
    const Table* outcome = store.game_outcome.if_table();
    return outcome && !outcome->get("victory").is_nil();
}

// Copies the button's position into the new entity and not into the template, so launches do not
// affect each other. The answer is false whether or not a controller was queued: it concerns the
// launcher itself, not the success of the launch.
bool launch(const EntityPtr& self, Store& store, const EntityPtr& tpl) {
    if (!tpl || !store.services.db) return false;
    EntityPtr e = store.services.db->create_entity(tpl);
    if (e->pos && self->pos) {
        e->pos->x = self->pos->x;
        e->pos->y = self->pos->y;
    }
    queue_insert(store, e);
    return false;
}

bool power_launch_insert(const EntityPtr& self, Store& store, MainScript&) {
    return launch(self, store, power_control_template(self, store));
}

bool item_launch_insert(const EntityPtr& self, Store& store, MainScript&) {
    return launch(self, store, item_controller_template(self, store));
}

}  // namespace

// Refuses points when the power has no controller or the stage is ending, and only then asks the
// controller's own test, which gets the template as its entity. A controller without a test
// accepts any point.
bool power_control_custom_can_select_point(const EntityPtr& self, double x, double y, Store& store) {
    const EntityPtr tpl = power_control_template(self, store);
    if (!tpl || stage_ending(store)) return false;
    if (!tpl->user_selection || !tpl->user_selection->can_select_point_fn) return true;
    return tpl->user_selection->can_select_point_fn(tpl, x, y, store);
}

// Nothing is returned when there is no controller, which differs from a cooldown of 0.
std::optional<double> power_control_custom_get_cooldown(const EntityPtr& self, Store& store) {
    const EntityPtr tpl = power_control_template(self, store);
    if (!tpl) return std::nullopt;
    double cooldown = tpl->extra.get("cooldown").number_or(0);
    // A power whose recharge depends on the run names an info hook
    // ("record.hook") that answers {cooldown = seconds}.
    if (const std::string* fn = tpl->extra.get("power_cooldown_fn").if_string(); fn && store.services.db) {
        const std::size_t dot = fn->find('.');
        if (dot != std::string::npos) {
            const BehaviourRecord& r = store.services.db->scripts().get(std::string_view(*fn).substr(0, dot));
            const auto it = r.infos.find(std::string_view(*fn).substr(dot + 1));
            if (it != r.infos.end() && it->second) {
                // The hook's answer replaces the template's value only if it holds a number. With
                // 60 in the template, a hook that answers 45 and a mode factor of 0.8 the result
                // is 36; with no usable answer it is 48.
                if (const TablePtr t = it->second(tpl, store)) cooldown = t->get("cooldown").number_or(cooldown);
            }
        }
    }
    return cooldown * settings_factor(store.services.settings, "mode_power_cooldown_factor", store.level_mode, 1);
}

bool item_control_custom_can_select_point(const EntityPtr& self, double x, double y, Store& store) {
    const EntityPtr tpl = item_controller_template(self, store);
    if (!tpl) return false;
    // The chosen point is written to the template before its test runs, so a test that reads the
    // controller's own position sees the point being asked about. The template keeps that position
    // afterwards.
    if (tpl->pos) {
        tpl->pos->x = x;
        tpl->pos->y = y;
    }
    // The controller's fire test has the point check's shape and sits where
    // the GUI looks for one.
    if (!tpl->user_selection || !tpl->user_selection->can_select_point_fn) return true;
    return tpl->user_selection->can_select_point_fn(tpl, x, y, store);
}

// Templates reach these functions through the two record names, so the names have to match those
// the templates use. The record's `insert` does the launching and `can_select_point` answers
// beforehand whether a point will do.
void register_hero_frame_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& power = s["power_control_custom"];
    power.insert = &power_launch_insert;
    power.can_select_point = &power_control_custom_can_select_point;
    BehaviourRecord& item = s["item_control_custom"];
    item.insert = &item_launch_insert;
    item.can_select_point = &item_control_custom_can_select_point;
}

}  // namespace zq::game

#include "framework/behaviours/soldier_bases.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/script/power_watch.hpp"
#include "framework/script/random_values.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_ranged.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/script/waits.hpp"
#include "framework/sim/behaviour_kit.hpp"

namespace zq {

namespace {

const Name k_raise("raise");

void set_order(std::vector<std::int64_t>& order, const std::vector<Ref<Attack>>& attacks) {
    const std::vector<std::size_t> o = attack_order(attacks);
    order.assign(o.begin(), o.end());
}

// The name key "SOLDIER_RANDOM_%i_NAME" with 40 names becomes
// "SOLDIER_RANDOM_<1..40>": the text shows both the name and, with
// "_NAME" appended, the key of its own line.
void set_random_name(Store& store, Entity& e) {
    if (!e.info) return;
    const std::string* fmt = e.info->extra.get("random_name_format").if_string();
    const double count = e.info->extra.get("random_name_count").number_or(0);
    if (!fmt || count < 1) return;
    std::string text = *fmt;
    if (const std::size_t at = text.find("_NAME"); at != std::string::npos) text.erase(at, 5);
    const std::int64_t n = store_random(store).integer(1, static_cast<std::int64_t>(count));
    e.info->i18n_key = format(text, static_cast<double>(n));
}

// Most soldiers have no powers: GCC takes a present handle as likely and
// lays the idle pass's path out of line around it.
Table* powers_table(const Entity& e) {
    if (!e.powers) [[likely]] return nullptr;
    return e.powers->extra.table();
}

// One power upgrade step for every power marked changed, clearing the mark;
// the watch answers the ticks nothing was marked.
void apply_changed_powers(const EntityPtr& self, PowerWatch& watch) {
    if (!any_power_changed(*self, watch)) [[likely]] return;
    Table* powers = powers_table(*self);
    if (!powers) return;
    std::vector<std::string> changed;
    powers->for_each([&](const Key& k, const Value& v) {
        Table* p = v.if_table();
        if (!p || !k.is_string() || !p->get("changed").truthy()) return;
        p->set("changed", false);
        changed.push_back(k.string());
    });
    for (const std::string& name : changed) soldier_power_upgrade(self, name);
}

// A cloak's flags and bans are in force only while the unit idles; the bans
// are a row of the ban stack, so other effects' bans outlive the cloak.
struct CloakState {
    std::optional<BanHandle> bans;
    std::uint32_t flags_added = 0;
    bool on = false;
};

void uncloak(Store& store, const EntityPtr& self, CloakState& c) {
    if (!self->cloak || !c.on) [[likely]] return;
    if (self->vis) {
        self->vis->flags = flag_clear(self->vis->flags, c.flags_added);
        if (c.bans) pop_bans(store, *self->vis, *c.bans);
    }
    c = CloakState{};
    if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).alpha = 255;
}

void cloak(Store& store, const EntityPtr& self, CloakState& c) {
    if (!self->cloak || c.on) [[likely]] return;
    const Cloak& k = *self->cloak;
    c.on = true;
    if (self->vis) {
        c.flags_added = k.flags & ~self->vis->flags;
        self->vis->flags = flag_set(self->vis->flags, k.flags);
        if (k.bans) c.bans = push_bans(store, *self->vis, k.bans, "bor");
    }
    if (k.alpha && self->render && !self->render->sprites.empty()) sprite_at(self, 1).alpha = *k.alpha;
}

bool sprite_one_is(const Entity& e, const Name& name) {
    return e.render && !e.render->sprites.empty() && e.render->sprites[0] && e.render->sprites[0]->name == name;
}

Task<> play_raise(Store& store, EntityPtr self) {
    if (self->health_bar) self->health_bar->hidden = true;
    animation_start(self, k_raise, std::nullopt, store.tick_ts, false, 1);
    while (!animation_finished(store, self, 1) && !is_dead(*self)) co_await next_tick();
    if (self->health_bar && !is_dead(*self)) self->health_bar->hidden = false;
}

Task<> handle_dodge(Store& store, EntityPtr self) {
    Dodge& d = *self->dodge;
    d.active = false;
    // The dodge's own cooldown counts from now.
    d.ts = store.tick_ts;
    const Ref<Attack> counter = d.counter_attack;
    const std::string* power = counter ? counter->extra.get("power_name").if_string() : nullptr;
    if (power && power_level(*self, *power) > 0) {
        d.counter_attack_pending = true;
    } else if (d.animation) {
        animation_start(self, d.animation, std::nullopt, store.tick_ts, false, 1);
        co_await y_animation_wait(store, self, 1);
    }
    emit_signal(store, "soldier-dodge", self->id);
}

// The ranged step's routine into `step` when it plays a shot, true then;
// otherwise `ready` holds the step's answer and `step` is not written.
[[gnu::always_inline]] inline bool start_ranged_into(Store& store, const EntityPtr& self, StepResult& ready,
                                                     std::optional<Task<StepResult>>& step) {
    std::optional<Task<StepResult>> made = start_soldier_ranged_attacks(store, self, ready);
    if (!made) [[likely]] return false;
    step = std::move(made);
    return true;
}

// Ends the step's routine with the scope that awaited it, also when the
// step failed, as a step declared in that scope would end.
class StepEnd {
public:
    explicit StepEnd(std::optional<Task<StepResult>>& step) : m_step(&step) {}
    StepEnd(const StepEnd&) = delete;
    StepEnd& operator=(const StepEnd&) = delete;
    ~StepEnd() { m_step->reset(); }

private:
    std::optional<Task<StepResult>>* m_step;
};

// Absent for most soldiers, marked so as powers_table is.
bool has_list(const Ref<TimedActions>& t) {
    if (!t) [[likely]] return false;
    return !t->list.empty();
}
bool has_list(const Ref<TimedAttacks>& t) {
    if (!t) [[likely]] return false;
    return !t->list.empty();
}

// One pass of a reinforcement; true when the routine is over.
Task<bool> reinforcement_pass(Store& store, EntityPtr self) {
    Health& h = *self->health;
    // Read each pass: renewing `reinforcement.ts` extends the life time.
    const double start = self->reinforcement->extra.get("ts").number_or(store.tick_ts);
    const bool timed_out = time_passed(store.tick_ts - start, self->reinforcement->duration);
    if (h.dead || timed_out) {
        if (h.hp.value_or(h.hp_max) > 0) self->reinforcement->hp_before_timeout = h.hp.value_or(h.hp_max);
        h.hp = 0;
        co_await y_soldier_death(store, self);
        co_return true;
    }
    if (is_stunned(*self)) {
        soldier_idle(store, self);
        co_return false;
    }
    soldier_courage_upgrade(store, self);
    // The player moved it (or its squad): it walks there before it fights again.
    if (rally_pending(*self)) [[unlikely]] {
        bool cut = false;
        do {
            cut = co_await y_soldier_new_rally(store, self);
        } while (!cut && rally_pending(*self));
        co_return false;
    }
    std::string_view melee_status;
    if (self->melee) {
        StepResult r;
        if (auto step = start_soldier_melee_attacks(store, self, r)) r = co_await std::move(*step);
        melee_status = r.status;
        if (r.busy || r.status == A_DONE) co_return false;
        if (r.status == A_IN_COOLDOWN && !self->melee->continue_in_cooldown) co_return false;
    }
    bool go_back = true;
    if (self->ranged) {
        StepResult r;
        if (auto step = start_soldier_ranged_attacks(store, self, r)) r = co_await std::move(*step);
        if (r.busy || r.status == A_DONE) co_return false;
        if (r.status == A_IN_COOLDOWN) go_back = false;
    }
    if (go_back) {
        // Still fighting in melee between its blows: it stays at its slot.
        if (self->melee && self->melee->continue_in_cooldown && melee_status == A_IN_COOLDOWN) co_return false;
        if (soldier_go_back_step(store, self)) co_return false;
    }
    soldier_idle(store, self);
    soldier_regen(store, self);
    co_return false;
}

// The first attack of the list that has damage: melee when it has melee
// attacks, else ranged.
const Attack* first_damage_attack(const Entity& e) {
    const std::vector<Ref<Attack>>* list = nullptr;
    if (e.melee && !e.melee->attacks.empty()) {
        list = &e.melee->attacks;
    } else if (e.ranged) {
        list = &e.ranged->attacks;
    }
    if (!list) return nullptr;
    for (const Ref<Attack>& a : *list) {
        if (a && a->damage_min) return a.get();
    }
    return nullptr;
}

TablePtr unit_record(const Entity& e, bool with_respawn) {
    TablePtr t = Table::make();
    t->set("type", STATS_TYPE_SOLDIER);
    if (e.health) {
        t->set("hp", e.health->hp.value_or(e.health->hp_max));
        t->set("hp_max", e.health->hp_max);
        t->set("armor", e.health->armor);
        if (with_respawn) t->set("respawn", e.health->dead_lifetime);
    }
    if (e.info && e.info->damage_icon) t->set("damage_icon", e.info->damage_icon->str());
    return t;
}

TablePtr soldier_record(const EntityPtr& self, bool with_respawn) {
    TablePtr t = unit_record(*self, with_respawn);
    if (const Attack* a = first_damage_attack(*self)) {
        const double factor = self->unit ? self->unit->damage_factor : 1;
        t->set("damage_min", std::ceil(*a->damage_min * factor));
        t->set("damage_max", std::ceil(a->damage_max.value_or(*a->damage_min) * factor));
    }
    return t;
}

// The bullet template of ranged attack 1, as the attack names it now (a
// level-up may change it).
EntityPtr first_bullet_template(const Entity& e, const Store& store) {
    if (!e.ranged || e.ranged->attacks.empty() || !e.ranged->attacks[0] || !store.services.db) return {};
    const Attack& a = *e.ranged->attacks[0];
    if (!a.bullet) return {};
    EntityPtr t = store.services.db->find_template(a.bullet->view());
    return t && t->bullet ? t : EntityPtr();
}

enum class HeroRanged { plain, factor, factor_magic_armor };

TablePtr hero_ranged_record(const EntityPtr& self, const Store& store, HeroRanged kind) {
    TablePtr t = unit_record(*self, true);
    if (kind == HeroRanged::factor_magic_armor && self->health) t->set("magic_armor", self->health->magic_armor);
    const EntityPtr bullet = first_bullet_template(*self, store);
    if (!bullet) return t;
    const Bullet& b = *bullet->bullet;
    // The enemy panels' rule: a list by level gives the bullet's level's entry.
    const DamageBounds bounds = bullet_damage_bounds(b);
    double lo = bounds.min;
    double hi = bounds.max;
    if (kind != HeroRanged::plain) {
        const double factor = self->unit ? self->unit->damage_factor : 1;
        lo = std::ceil(lo * factor);
        hi = std::ceil(hi * factor);
    }
    t->set("damage_min", lo);
    t->set("damage_max", hi);
    t->set("damage_type", static_cast<double>(b.damage_type));
    return t;
}

}  // namespace

void compute_attack_orders(Entity& unit) {
    if (unit.melee) set_order(unit.melee->order, unit.melee->attacks);
    if (unit.ranged) set_order(unit.ranged->order, unit.ranged->attacks);
}

double power_level(const Entity& unit, std::string_view name) {
    const Table* powers = powers_table(unit);
    const Table* p = powers ? powers->get(name).if_table() : nullptr;
    return p ? p->get("level").number_or(0) : 0;
}

bool soldier_barrack_insert(const EntityPtr& self, Store& store, MainScript&) {
    Entity& e = *self;
    compute_attack_orders(e);
    if (e.auras && store.services.db) {
        for (const Ref<AuraEntry>& entry : e.auras->list) {
            if (!entry || entry->cooldown != 0.0) continue;
            EntityPtr aura = store.services.db->create_entity(entry->name.view());
            if (!aura || !aura->aura) continue;
            if (aura->pos && e.pos) aura->pos = e.pos.deep_copy();
            aura->aura->level = e.unit ? e.unit->level : 0;
            aura->aura->source_id = e.id;
            aura->aura->ts = store.tick_ts;
            queue_insert(store, aura);
        }
    }
    const std::optional<Name> trackers[] = {e.track_kills ? e.track_kills->mod : std::nullopt,
                                            e.track_damage ? e.track_damage->mod : std::nullopt};
    for (const std::optional<Name>& mod : trackers) {
        if (!mod || !store.services.db) continue;
        EntityPtr m = store.services.db->create_entity(mod->view());
        if (!m || !m->modifier) continue;
        if (m->pos && e.pos) m->pos = e.pos.deep_copy();
        m->modifier->target_id = e.id;
        m->modifier->source_id = e.id;
        queue_insert(store, m);
    }
    if (Table* powers = powers_table(e)) {
        std::vector<std::pair<std::string, double>> levels;
        powers->for_each([&](const Key& k, const Value& v) {
            const Table* p = v.if_table();
            if (p && k.is_string()) levels.emplace_back(k.string(), p->get("level").number_or(0));
        });
        for (const auto& [name, level] : levels) {
            for (double n = 0; n < level; ++n) soldier_power_upgrade(self, name);
        }
    }
    set_random_name(store, e);
    if (e.vis) {
        // Unpickable until its first update: a "set" row, popped there, so
        // rows other effects push meanwhile stay in force.
        e.vis->extra.set("_bans", static_cast<double>(e.vis->bans));
        push_bans(store, *e.vis, F_ALL, "set");
    }
    if (e.render) {
        // Soldiers of one barrack do not animate in step.
        const double phase = frandom(store, 0, 1);
        for (const Ref<Sprite>& s : e.render->sprites) {
            if (s) s->ts = store.tick_ts - phase;
        }
    }
    return true;
}

Task<> soldier_barrack_update(EntityPtr self, Store& store, Ref<MainScript>) {
    // What every pass writes, declared first: the frame keeps it on the line
    // of the resume point, which each tick reads anyway, so an idle tick
    // writes no other line of the frame; a name declared in the pass takes a
    // slot further on. `ranged_step` is written only when a shot is played.
    bool ranged_first = false;
    bool go_back = true;
    StepResult ranged;
    std::optional<Task<StepResult>> ranged_step;
    if (self->vis && !self->vis->extra.get("_bans").is_nil()) {
        BanStack(*self->vis).pop(BanRow{BanOp::set, F_ALL});
        self->vis->extra.set("_bans", Value());
    }
    if (sprite_one_is(*self, k_raise)) co_await play_raise(store, self);
    CloakState cloak_state;
    PowerWatch powers_watch;
    // One pass a tick, written in place rather than as a routine of its own,
    // so an idle tick makes no frame; a break ends the pass. The branches an
    // idle soldier passes by are marked unlikely, so its path is laid out in
    // one run of code rather than across the routine's.
    while (true) {
        do {
            apply_changed_powers(self, powers_watch);
            uncloak(store, self, cloak_state);
            if (is_dead(*self)) [[unlikely]] {
                const bool revived = co_await y_soldier_revive(store, self);
                if (!revived) {
                    co_await y_soldier_death(store, self);
                    co_return;
                }
            }
            if (is_stunned(*self)) [[unlikely]] {
                soldier_idle(store, self);
                break;
            }
            soldier_courage_upgrade(store, self);
            if (self->dodge && self->dodge->active) [[unlikely]] co_await handle_dodge(store, self);

            if (rally_pending(*self)) [[unlikely]] {
                bool cut = false;
                do {
                    cut = co_await y_soldier_new_rally(store, self);
                } while (!cut && rally_pending(*self));
                if (cut) break;
            }
            if (has_list(self->timed_actions)) [[unlikely]] {
                const StepResult r = co_await y_soldier_timed_actions(store, self);
                if (r.busy) break;
            }
            if (has_list(self->timed_attacks)) [[unlikely]] {
                const StepResult r = co_await y_soldier_timed_attacks(store, self);
                if (r.busy) break;
            }
            ranged_first = self->ranged && self->ranged->range_while_blocking;
            if (ranged_first) [[unlikely]] {
                StepResult r;
                if (auto step = start_soldier_ranged_attacks(store, self, r)) r = co_await std::move(*step);
                if (r.busy) break;
            }
            // Most ticks the quick answer finds no enemy near: no step to read.
            // Asked again past it rather than kept, as a kept answer takes a
            // slot of the frame; nothing runs between the two.
            if (self->melee && soldier_melee_quick(store, *self) != MeleeQuick::none) [[unlikely]] {
                const MeleeQuick quick = soldier_melee_quick(store, *self);
                StepResult r;
                if (auto step = start_soldier_melee_past(store, self, r, quick)) r = co_await std::move(*step);
                // Blocking while the attacks cool down keeps the soldier at its slot.
                if (r.busy || !r.ended(A_NO_TARGET)) break;
            }
            go_back = true;
            if (self->ranged && !ranged_first) {
                ranged = StepResult{};
                if (start_ranged_into(store, self, ranged, ranged_step)) [[unlikely]] {
                    const StepEnd end(ranged_step);
                    ranged = co_await std::move(*ranged_step);
                }
                if (ranged.busy || ranged.ended(A_DONE)) [[unlikely]] break;
                if (ranged.ended(A_IN_COOLDOWN) && !self->ranged->go_back_during_cooldown) [[unlikely]]
                    go_back = false;
            }
            if (go_back && soldier_go_back_step(store, self)) [[unlikely]] break;
            soldier_idle(store, self);
            cloak(store, self, cloak_state);
            soldier_regen(store, self);
        } while (false);
        co_await next_tick();
    }
}

TablePtr soldier_barrack_get_info(const EntityPtr& self, const Store&) {
    return soldier_record(self, true);
}

bool soldier_reinforcement_insert(const EntityPtr& self, Store& store, MainScript&) {
    compute_attack_orders(*self);
    set_random_name(store, *self);
    return true;
}

Task<> soldier_reinforcement_update(EntityPtr self, Store& store, Ref<MainScript>) {
    const double start = store.tick_ts;
    self->reinforcement->extra.set("ts", start);
    if (self->render && !self->render->sprites.empty()) sprite_at(self, 1).ts = start;
    if (self->reinforcement->fade || self->reinforcement->fade_in) {
        co_await y_reinforcement_fade_in(store, self);
    } else if (sprite_one_is(*self, k_raise)) {
        if (self->sound_events) queue_sounds(store, self->sound_events->extra.get("raise"));
        co_await play_raise(store, self);
    }
    while (true) {
        const bool over = co_await reinforcement_pass(store, self);
        if (over) co_return;
        co_await next_tick();
    }
}

TablePtr soldier_reinforcement_get_info(const EntityPtr& self, const Store&) {
    return soldier_record(self, false);
}

TablePtr soldier_mercenary_get_info(const EntityPtr& self, const Store&) {
    return soldier_record(self, false);
}

bool hero_basic_insert_with(const EntityPtr& self, Store& store, HeroLevelUpFn fn_level_up) {
    (fn_level_up ? fn_level_up : hero_level_up_fn(*self))(self, store, true);
    compute_attack_orders(*self);
    return true;
}

bool hero_basic_insert(const EntityPtr& self, Store& store, MainScript&) {
    return hero_basic_insert_with(self, store, nullptr);
}

TablePtr hero_basic_get_info_melee(const EntityPtr& self, const Store&) {
    TablePtr t = unit_record(*self, true);
    if (!self->melee || self->melee->attacks.empty() || !self->melee->attacks[0]) return t;
    const Attack& a = *self->melee->attacks[0];
    const double factor = self->unit ? self->unit->damage_factor : 1;
    if (a.damage_min) t->set("damage_min", *a.damage_min * factor);
    if (a.damage_max) t->set("damage_max", *a.damage_max * factor);
    if (a.damage_type) t->set("damage_type", static_cast<double>(*a.damage_type));
    return t;
}

TablePtr hero_basic_get_info_ranged(const EntityPtr& self, const Store& store) {
    return hero_ranged_record(self, store, HeroRanged::plain);
}

TablePtr hero_basic_get_info_ranged_with_damage_factor(const EntityPtr& self, const Store& store) {
    return hero_ranged_record(self, store, HeroRanged::factor);
}

TablePtr hero_basic_get_info_ranged_with_damage_factor_and_magic_armor(const EntityPtr& self, const Store& store) {
    return hero_ranged_record(self, store, HeroRanged::factor_magic_armor);
}

void register_soldier_base_behaviours(EntityDb& db) {
    BehaviourTable& s = db.scripts();
    BehaviourRecord& barrack = s["soldier_barrack"];
    barrack.get_info = &soldier_barrack_get_info;
    barrack.insert = &soldier_barrack_insert;
    barrack.update = &soldier_barrack_update;
    barrack.remove = [](const EntityPtr&, Store&, MainScript&) { return true; };

    BehaviourRecord& reinforcement = s["soldier_reinforcement"];
    reinforcement.get_info = &soldier_reinforcement_get_info;
    reinforcement.insert = &soldier_reinforcement_insert;
    reinforcement.update = &soldier_reinforcement_update;

    s["soldier_mercenary"].get_info = &soldier_mercenary_get_info;

    BehaviourRecord& hero = s["hero_basic"];
    hero.insert = &hero_basic_insert;
    hero.infos["get_info_melee"] = &hero_basic_get_info_melee;
    hero.infos["get_info_ranged"] = &hero_basic_get_info_ranged;
    hero.infos["get_info_ranged_with_damage_factor"] = &hero_basic_get_info_ranged_with_damage_factor;
    hero.infos["get_info_ranged_with_damage_factor_and_magic_armor"] =
        &hero_basic_get_info_ranged_with_damage_factor_and_magic_armor;

}

void use_womens_random_names(Entity& e) {
    if (!e.info) return;
    e.info->extra.set("random_name_format", "SOLDIER_REINFORCEMENTS_F_%i_NAME");
    e.info->extra.set("random_name_count", 4.0);
}

}  // namespace zq

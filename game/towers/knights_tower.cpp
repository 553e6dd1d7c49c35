#include "game/towers/knights_tower.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/barracks.hpp"
#include "framework/behaviours/soldier_bases.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/constants.hpp"
#include "framework/engine/media.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/blocking.hpp"
#include "framework/script/movement.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_melee.hpp"
#include "framework/script/soldier_rally.hpp"
#include "framework/script/soldier_waits.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/target_searches.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/upgrade_hooks.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/world/terrain_grid.hpp"
#include "game/towers/entity_hint.hpp"
#include "game/towers/tower_skill_loop.hpp"

namespace zq::game {

namespace {

constexpr std::array<std::string_view, 4> k_knight_powers{"skill_a", "skill_b", "skill_c", "ultimate"};
const Name k_walk("walk");

Ref<Attack> melee_at(const EntityPtr& k, std::size_t i) {
    if (!k->melee || k->melee->attacks.size() < i) return {};
    return k->melee->attacks[i - 1];
}

Ref<Attack> timed_at(const EntityPtr& k, std::size_t i) {
    if (!k->timed_attacks || k->timed_attacks->list.size() < i) return {};
    return k->timed_attacks->list[i - 1];
}

std::string power_name_at(const Table& power, std::string_view field, double level) {
    const Value& v = power.get(field);
    if (const Table* list = v.if_table(); list && list->length() > 0) {
        const auto i = static_cast<std::size_t>(std::clamp(level, 1.0, static_cast<double>(list->length())));
        return std::string(list->at(i).string_or(""));
    }
    return std::string(v.string_or(""));
}

// The aura of `field` of the power `key`, with the knight as its source (and
// its target for the frenzy); its id is kept so a knight holds one of each.
void create_check_aura(Store& store, const EntityPtr& k, std::string_view key) {
    const Table* power = tower_power(*k, key);
    const std::string field = std::string(key) + "_aura_id";
    const auto kept = static_cast<EntityId>(k->extra.get(field).number_or(0));
    // A knight bought for in the tick it was made meets the purchase at its
    // routine's start and again in its first purchase step: the aura made
    // by the first is still queued then, and one aura is all it holds.
    const auto queued = [&] {
        return std::any_of(store.pending_inserts.begin(), store.pending_inserts.end(),
                           [&](const EntityPtr& e) { return e && e->id == kept && !e->pending_removal; });
    };
    if (!power || (kept != 0 && (find_entity(store, kept) || queued()))) return;
    const std::string name(power->get("aura_check").string_or(""));
    EntityPtr a = store.services.db ? store.services.db->create_entity(name) : EntityPtr();
    if (!a || !a->aura) {
        behaviour_log(store).error("knights: aura %s not found", name);
        return;
    }
    a->aura->source_id = k->id;
    if (key == "skill_c") a->extra.set("target_id", static_cast<double>(k->id));
    a->aura->ts = now(store);
    if (a->pos) a->pos = k->pos;
    queue_insert(store, a);
    k->extra.set(field, static_cast<double>(a->id));
}

// What a power at `level` changes on the knight; `bought` when answering a
// purchase rather than inserting.
void apply_knight_power(Store& store, const EntityPtr& k, std::string_view key, double level, bool bought) {
    const Table* power = tower_power(*k, key);
    if (!power || level <= 0) return;
    if (key == "skill_a") {
        if (bought) create_check_aura(store, k, key);
    } else if (key == "skill_b") {
        if (Ref<Attack> heal = timed_at(k, 1)) {
            heal->disabled = false;
            heal->extra.set("hp_ptg", power_value(*power, "hp_ptg", level));
            if (bought && level == 1) heal->ts = now(store) - heal->cooldown.value_or(0);
        }
    } else if (key == "skill_c") {
        if (bought) create_check_aura(store, k, key);
        const Ref<Attack> basic = melee_at(k, 1);
        if (Ref<Attack> frenzy = melee_at(k, 2); frenzy && basic) {
            frenzy->cooldown = basic->cooldown.value_or(1) * power_value(*power, "cd_mult", level, 1);
            const std::string mod = power_name_at(*power, "stun_mods", level);
            frenzy->mod = mod.empty() ? std::nullopt : std::optional<Name>(Name(mod));
        }
    } else if (key == "ultimate") {
        if (Ref<Attack> u = timed_at(k, 2)) u->disabled = false;
    }
}

// The unfactored damage of one melee attack, as kept in its free fields,
// and the attack it was read from.
struct UnfactoredDamage {
    const Attack* attack = nullptr;
    double low = 0;
    double high = 0;
};

// The knights have two blows: theirs are kept in the coroutine's frame, on a
// line of their own there, and only a longer list needs the heap.
constexpr std::size_t k_inline_blows = 2;
static_assert(k_inline_blows == 2, "the quick pass below names both blows");

// With the two blows' entries, what their last follow read: while the
// factor, the count of damage writes and the blows stand, a follow would
// write what is there, so none is made.
struct UnfactoredMemo {
    std::array<UnfactoredDamage, k_inline_blows> first{};
    double factor = std::numeric_limits<double>::quiet_NaN();
    std::uint64_t writes = 0;
};

// Beside a kept entry: the handle that keeps its address naming its attack
// alone, and the free-field table it was read from.
struct KeptBlow {
    Ref<Attack> held;
    const Table* extra = nullptr;
};

// The entries past the frame's with theirs: the every-tick path reads none.
struct UnfactoredHeld {
    std::array<KeptBlow, k_inline_blows> first;
    std::vector<UnfactoredDamage> more;
    std::vector<KeptBlow> more_held;
};

// Reads the attack's unfactored damage from its free fields, keeping it there
// the first time, and factors it. Out of line: only a new attack or table
// comes here, so the every-tick path keeps its registers.
[[gnu::noinline]] void read_unfactored(const Ref<Attack>& ref, UnfactoredDamage& m, KeptBlow& kept, double f) {
    Attack& a = *ref;
    if (const Value& low = a.extra.get("_original_damage_min"); low.is_number()) {
        const Value& high = a.extra.get("_original_damage_max");
        a.damage_min = low.as_number() * f;
        a.damage_max = high.as_number() * f;
        if (high.is_number()) {
            kept = {ref, a.extra.view()};
            m = {&a, low.as_number(), high.as_number()};
        }
        return;
    }
    const double low = *a.damage_min;
    const double high = a.damage_max.value_or(low);
    a.extra.set("_original_damage_min", low);
    a.extra.set("_original_damage_max", high);
    a.damage_min = low * f;
    a.damage_max = high * f;
    kept = {ref, a.extra.view()};
    m = {&a, low, high};
}

[[gnu::always_inline]] inline void follow_blow(const Ref<Attack>& ref, UnfactoredDamage& m, KeptBlow& kept, double f) {
    Attack* a = ref.get();
    if (!a || !a->damage_min) return;
    // A kept attack always has its table: read_unfactored keeps none without.
    if (m.attack == a && kept.extra == a->extra.view()) {
        a->damage_min = m.low * f;
        a->damage_max = m.high * f;
    } else {
        read_unfactored(ref, m, kept, f);
    }
}

// Out of line, as the knights' data has no list of another length.
[[gnu::noinline]] void follow_other_list(const Ref<Attack>* list, const Ref<Attack>* end, UnfactoredMemo& memo,
                                         UnfactoredHeld& held, double f) {
    // The quick pass vouches for the two-blow list alone.
    memo.factor = std::numeric_limits<double>::quiet_NaN();
    const auto n = static_cast<std::size_t>(end - list);
    if (n > k_inline_blows && held.more.size() < n - k_inline_blows) {
        held.more.resize(n - k_inline_blows);
        held.more_held.resize(n - k_inline_blows);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (i < k_inline_blows) {
            follow_blow(list[i], memo.first[i], held.first[i], f);
        } else {
            follow_blow(list[i], held.more[i - k_inline_blows], held.more_held[i - k_inline_blows], f);
        }
    }
}

// The knight's melee damage follows the tower's factor from its unfactored
// values, kept the first time. Only this routine writes those fields, so
// after one read `memo` answers for them while the attack keeps its table.
// Read every tick, so the tower is read without taking a handle, and inline:
// out of line the call costs more than the loop. A table copied on a write
// keeps those fields; only a record copied over the attack brings one
// without, and that moves the count of damage writes.
[[gnu::always_inline]] inline void follow_tower_factor(Store& store, const Entity& k, UnfactoredMemo& memo,
                                                       UnfactoredHeld& held, EntityHint& tower_at) {
    const Entity* tower = tower_at.get(store.entities, k.soldier->tower_id.value_or(0));
    if (!tower || !tower->tower || !k.melee) return;
    const double f = tower->tower->damage_factor;
    const std::vector<Ref<Attack>>& attacks = k.melee->attacks;
    // Read once: the writes below could alias the lists for the compiler.
    const Ref<Attack>* list = attacks.data();
    const Ref<Attack>* end = list + attacks.size();
    // Compared in bytes, so the length needs no division; a count known
    // here leaves no loop branch to mispredict.
    if (reinterpret_cast<const char*>(end) - reinterpret_cast<const char*>(list) ==
        static_cast<std::ptrdiff_t>(k_inline_blows * sizeof(Ref<Attack>))) {
        // The count is read before the writes: one of them moves it when it
        // changes a value (two knights may share an attack), so the next
        // tick follows once more.
        const std::uint64_t writes = attack_damage_writes();
        if (f == memo.factor && writes == memo.writes && list[0].get() == memo.first[0].attack &&
            list[1].get() == memo.first[1].attack) {
            return;
        }
        memo.factor = f;
        memo.writes = writes;
        for (std::size_t i = 0; i < k_inline_blows; ++i) follow_blow(list[i], memo.first[i], held.first[i], f);
    } else {
        follow_other_list(list, end, memo, held, f);
    }
}

// While invulnerable every hit plays the hit animation and its sound, and
// is refused.
bool knight_ultimate_hit(const EntityPtr& self, Store& store, const EntityPtr&) {
    if (Ref<Attack> u = timed_at(self, 2)) {
        queue_sound(store, u->sound);
        const Value& hit = u->extra.get("animation_hit");
        if (hit.is_string()) animation_start_group(self, Name(hit.as_string()), std::nullopt, now(store), false);
    }
    return false;
}

Name anim_field(const Attack& a, std::string_view field) { return Name(a.extra.get(field).string_or("idle")); }

// The heal in two halves; false when the cast was broken before the first.
Task<bool> knight_heal(Store& store, EntityPtr k, Ref<Attack> heal) {
    const double start = now(store);
    Health& h = *k->health;
    animation_start_group(k, heal->animation, std::nullopt, start, false);
    queue_sound(store, heal->sound);
    const Table* times = heal->extra.get("cast_times").if_table();
    const double first = times && times->length() >= 1 ? times->at(1).number_or(0) : 0;
    const double second = times && times->length() >= 2 ? times->at(2).number_or(first) : first;
    const bool broken = co_await y_soldier_wait(store, k, first);
    if (broken) co_return false;
    heal->ts = start;
    const double half = h.hp_max * heal->extra.get("hp_ptg").number_or(0) / 2;
    h.hp = std::clamp(h.hp.value_or(h.hp_max) + half, 0.0, h.hp_max);
    const double wait_from = now(store);
    while (!time_reached(now(store) - wait_from, second - first)) co_await next_tick();
    h.hp = std::clamp(h.hp.value_or(h.hp_max) + half, 0.0, h.hp_max);
    Task<> anim = y_animation_wait(store, k, 1);
    co_await std::move(anim);
    co_return true;
}

Task<bool> knight_ultimate(Store& store, EntityPtr k, Ref<Attack> u) {
    const double start = now(store);
    k->health->on_damage = &knight_ultimate_hit;
    animation_start_group(k, anim_field(*u, "animation_in"), std::nullopt, start, false);
    const bool broken = co_await y_soldier_wait(store, k, u->cast_time.value_or(0));
    if (broken) {
        k->health->on_damage = nullptr;
        co_return false;
    }
    u->ts = start;
    emit_signal(store, "tower-ultimate-used", k->id);
    const Name loop = anim_field(*u, "animation_loop");
    const Name hit = anim_field(*u, "animation_hit");
    animation_start_group(k, loop, std::nullopt, now(store), true);
    while (!time_reached(now(store) - start, u->duration.value_or(0))) {
        if (k->render && !k->render->sprites.empty() && sprite_at(k, 1).name == hit.view() &&
            animation_finished(store, k, 1)) {
            animation_start_group(k, loop, std::nullopt, now(store), true);
        }
        co_await next_tick();
    }
    k->health->on_damage = nullptr;
    Task<> out = y_animation_play(store, k, anim_field(*u, "animation_out"), std::nullopt, now(store), 1);
    co_await std::move(out);
    co_return true;
}

// The knights' own rally walk: a staggered start by place, one early stop on
// the first walk for an enemy near the rally point. True when death or a
// stun cut it.
Task<bool> knight_rally(Store& store, EntityPtr k) {
    Health& health = *k->health;
    NavRally& rally = *k->nav_rally;
    const std::uint32_t immune_before = health.immune_to;
    health.immune_to = rally.immune_to;
    std::optional<BanHandle> ban_row;
    if (k->vis) ban_row = push_bans(store, *k->vis, F_ALL, "set");
    bool result = false;
    if (rally.new_) {
        rally.new_ = false;
        unblock_target(store, *k);
        set_destination(k, Vec2{rally.pos->x, rally.pos->y});
    }
    bool walks = true;
    if (rally.delay_max) {
        if (k->idle_flip) animation_start(k, k->idle_flip->last_animation, std::nullopt, now(store), k->idle_flip->loop);
        const double index = k->soldier->extra.get("tower_soldier_idx").number_or(0);
        const EntityPtr tower = find_entity(store, k->soldier->tower_id.value_or(0));
        const double total = tower && tower->barrack ? std::max(1.0, tower->barrack->max_soldiers) : 1;
        const bool cut = co_await y_soldier_wait(store, k, *rally.delay_max * index / total);
        walks = !cut;
    }
    if (walks) {
        const auto turn = [&] {
            if (auto a = animation_name_facing_point(k, k_walk, k->motion->dest)) {
                animation_start(k, a->name, a->flip, now(store), true);
            }
        };
        turn();
        k->motion->arrived = false;
        while (!k->motion->arrived) {
            if (is_dead(*k) || k->unit->is_stunned) {
                result = true;
                break;
            }
            if (k->nav_rally->new_) {
                k->nav_rally->new_ = false;
                set_destination(k, Vec2{k->nav_rally->pos->x, k->nav_rally->pos->y});
                turn();
            }
            if (k->nav_rally->extra.get("_first_time").truthy()) {
                k->nav_rally->extra.set("_first_time", false);
                const double reach = k->melee ? k->melee->range.value_or(0) : 0;
                const Vec2 centre = k->nav_rally->center.value_or(Vec2{k->nav_rally->pos->x, k->nav_rally->pos->y});
                const auto found = find_foremost_enemy(
                    store, store.entities, centre, 0, reach, std::nullopt, F_BLOCK, F_CLIFF,
                    [&](const EntityPtr& e, Vec2) {
                        if (e->enemy && e->enemy->max_blockers && !e->enemy->blockers.empty()) return false;
                        const Vec2 p = pos_of(*e);
                        if (store.services.grid && store.services.grid->cell_is(p.x, p.y, TERRAIN_NOWALK)) return false;
                        return !k->melee->fn_can_pick || k->melee->fn_can_pick(k, store, e);
                    });
                if (found) break;
            }
            walk(k, store.tick_length);
            co_await next_tick();
            k->motion->speed = {0, 0};
        }
    }
    k->health->immune_to = immune_before;
    if (ban_row && k->vis) pop_bans(store, *k->vis, *ban_row);
    co_return result;
}

// Out of line: a purchase is rare, and the knight's routine keeps its every-
// tick checks inline (answer_knight_purchases).
[[gnu::noinline]] void answer_marked_knight_powers(Store& store, const EntityPtr& k) {
    for (std::string_view key : k_knight_powers) {
        Table* power = tower_power(*k, key);
        if (!power || !power->get("changed").truthy()) continue;
        power->set("changed", false);
        soldier_power_upgrade(k, key);
        apply_knight_power(store, k, key, power->get("level").number_or(0), true);
    }
}

[[gnu::always_inline]] inline void answer_knight_purchases(Store& store, const EntityPtr& k, const Entity& knight,
                                                           PowerWatch& watch) {
    if (any_power_changed(knight, watch)) answer_marked_knight_powers(store, k);
}

// The routine holds its entity: read through the frame's own handle, on the
// line the resume reads first, and without a test.
[[gnu::always_inline]] inline Entity& held_entity(const EntityPtr& self) { return *self.get(); }

// The quick answer as two flags of the frame's first line: a named answer
// in the loop would take a slot of its own, written every tick.
[[gnu::always_inline]] inline void ask_quick(const Store& store, const Entity& k, bool& no_target, bool& offered) {
    const MeleeQuick quick = soldier_melee_quick(store, k);
    no_target = quick == MeleeQuick::none;
    offered = quick == MeleeQuick::offered;
}

bool attack_on(const Store& store, const Ref<Attack>& a) { return a && !a->disabled && attack_ready(store, *a); }

EntityPtr aura_source(const Store& store, const EntityPtr& self) {
    return find_entity(store, self->aura->source_id.value_or(0));
}

}  // namespace

TablePtr tower_knights_get_info(const EntityPtr& self, const Store& store) {
    TablePtr info = Table::make();
    info->set("type", STATS_TYPE_TOWER_BARRACK);
    const EntityPtr t = store.services.db && self->barrack
                            ? store.services.db->find_template(self->barrack->soldier_type.view())
                            : EntityPtr();
    if (!t) return info;
    const EntityPtr k = t.deep_copy();
    if (const Table* powers = self->powers ? self->powers->extra.table() : nullptr) {
        powers->for_each([&](const Key& key, const Value& v) {
            const Table* p = v.if_table();
            if (!p || !key.is_string()) return;
            for (double n = 0; n < p->get("level").number_or(0); ++n) soldier_power_upgrade(k, key.string());
        });
    }
    if (k->health) {
        info->set("hp_max", k->health->hp_max);
        info->set("armor", k->health->armor);
        info->set("respawn", k->health->dead_lifetime);
    }
    const double f = self->tower ? self->tower->damage_factor : 1;
    const std::vector<Ref<Attack>>* list = nullptr;
    if (k->melee && !k->melee->attacks.empty()) {
        list = &k->melee->attacks;
    } else if (k->ranged) {
        list = &k->ranged->attacks;
    }
    if (list) {
        for (const Ref<Attack>& a : *list) {
            if (!a || !a->damage_min) continue;
            info->set("damage_min", std::ceil(*a->damage_min * f));
            info->set("damage_max", std::ceil(a->damage_max.value_or(*a->damage_min) * f));
            break;
        }
    }
    return info;
}

bool tower_knights_remove(const EntityPtr& self, Store& store, MainScript& script) {
    std::vector<EntityId> sources{self->id};
    if (self->barrack) sources.insert(sources.end(), self->barrack->soldiers.begin(), self->barrack->soldiers.end());
    const bool out = tower_barrack_remove(self, store, script);
    const auto ours = [&](std::optional<EntityId> id) {
        return id && std::find(sources.begin(), sources.end(), *id) != sources.end();
    };
    for (const auto& [id, e] : store.entities) {
        if (e->pending_removal) continue;
        if ((e->modifier && ours(e->modifier->source_id)) || (e->aura && ours(e->aura->source_id))) {
            queue_remove(store, e);
        }
    }
    return out;
}

bool soldier_knights_insert(const EntityPtr& self, Store& store, MainScript& script) {
    if (!soldier_barrack_insert(self, store, script)) return false;
    for (std::string_view key : k_knight_powers) {
        apply_knight_power(store, self, key, game::power_level(*self, key), false);
    }
    return true;
}

Task<> soldier_knights_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    // The frame is laid out in this order: what an idle tick reads of it
    // fills the rest of the line of the resume point, the memo's entries the
    // next line. Each tick's melee answers are kept across the step's wait:
    // declared here, not in the loop, their slots share the first line.
    bool waits_first_wave = false;
    bool no_target = true;
    bool offered = false;
    EntityHint tower_at;
    PowerWatch powers_watch;
    UnfactoredMemo unfactored;
    UnfactoredHeld unfactored_held;
    Ref<Attack> heal = timed_at(self, 1);
    Ref<Attack> ultimate = timed_at(self, 2);
    EntityHint blocked_at;
    // Frames of one size are cut one after another from a slab: at a whole
    // number of lines (576 bytes) every knight's frame has the same lines.
    [[maybe_unused]] std::array<std::byte, 8> frame_pad{};
    if (ultimate) {
        const Table* power = tower_power(*self, "ultimate");
        ultimate->disabled = !(power && power->get("active").truthy());
        waits_first_wave = store.wave_group_number == 0;
    }
    if (self->vis && !self->vis->extra.get("_bans").is_nil()) {
        BanStack(*self->vis).pop(BanRow{BanOp::set, F_ALL});
        self->vis->extra.set("_bans", Value());
    }
    self->nav_rally->extra.set("_first_time", true);
    if (game::power_level(*self, "skill_a") >= 1) create_check_aura(store, self, "skill_a");
    if (game::power_level(*self, "skill_c") >= 1) create_check_aura(store, self, "skill_c");

    for (;;) {
        if (waits_first_wave && store.wave_group_number > 0) {
            waits_first_wave = false;
            if (ultimate) ultimate->ts = now(store);
        }
        answer_knight_purchases(store, self, held_entity(self), powers_watch);
        if (is_dead(held_entity(self))) {
            if (self->ui) self->ui->can_click = false;
            Task<> death = y_soldier_death(store, self);
            co_await std::move(death);
            co_return;
        }
        if (held_entity(self).unit->is_stunned) {
            soldier_idle(store, self);
            co_await next_tick();
            continue;
        }
        if (held_entity(self).nav_rally->new_) {
            Task<bool> walk_task = knight_rally(store, self);
            const bool cut = co_await std::move(walk_task);
            if (cut) {
                co_await next_tick();
                continue;
            }
        }
        follow_tower_factor(store, held_entity(self), unfactored, unfactored_held, tower_at);
        // Most ticks the quick answer finds no enemy near: no step to read.
        ask_quick(store, held_entity(self), no_target, offered);
        if (!no_target) {
            StepResult r;
            const MeleeQuick quick = offered ? MeleeQuick::offered : MeleeQuick::unasked;
            if (auto step = start_soldier_melee_past(store, self, r, quick, &blocked_at)) r = co_await std::move(*step);
            no_target = !r.busy && r.ended(A_NO_TARGET);
            if (!r.busy && r.ended(A_IN_COOLDOWN)) {
                const double hp = self->health->hp.value_or(self->health->hp_max);
                if (attack_on(store, heal) && hp < self->health->hp_max) {
                    Task<bool> t = knight_heal(store, self, heal);
                    // A heal broken by a rally order, stun or death ends the tick.
                    if (!co_await std::move(t)) {
                        co_await next_tick();
                        continue;
                    }
                }
                const double hp_now = self->health->hp.value_or(self->health->hp_max);
                if (attack_on(store, ultimate) && !waits_first_wave &&
                    hp_now < self->health->hp_max * ultimate->extra.get("hp_trigger").number_or(0)) {
                    Task<bool> t = knight_ultimate(store, self, ultimate);
                    (void)co_await std::move(t);
                }
            }
        }
        if (no_target && !soldier_go_back_step(store, self)) {
            soldier_idle(store, self);
            soldier_regen(store, self);
        }
        co_await next_tick();
    }
}

Task<> aura_knights_skill_a_check_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    EntityPtr k = aura_source(store, self);
    if (k && k->pos) self->pos = k->pos;
    double applied = 0;
    double last_check = -1e99;
    for (;;) {
        k = aura_source(store, self);
        if (!k || is_dead(*k)) break;
        if (time_reached(now(store) - last_check, self->aura->cycle_time)) {
            last_check = now(store);
            const double radius = self->aura->radius;
            const Vec2 at = pos_of(*k);
            const std::vector<EntityPtr> heroes = entities_in_range(store, at, radius, [&](const EntityPtr& e) {
                return e->hero && e->health && !is_dead(*e) && is_inside_ellipse(pos_of(*e), at, radius);
            });
            const Table* power = tower_power(*k, "skill_a");
            const double wanted =
                heroes.empty() || !power ? 0 : power_value(*power, "hero_armor_inc", game::power_level(*k, "skill_a"));
            if (wanted != applied) {
                if ((wanted == 0) != (applied == 0) && self->tween) {
                    self->tween->disabled = false;
                    self->tween->reverse = wanted == 0;
                    self->tween->ts = now(store);
                }
                armor_inc(k, wanted - applied);
                applied = wanted;
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

// The body's frame rate that plays the frenzy's blow within its cooldown: a
// blow waits for its animation's end, so a swing longer than the cooldown
// would hold every rank of the frenzy to one pace. None: the blow already
// fits, or its length is unknown (no animation database).
std::optional<double> frenzy_fps(const Store& store, const EntityPtr& k, const Attack& frenzy) {
    const std::optional<Name>& blow = frenzy.animation;
    const double cooldown = frenzy.cooldown.value_or(0);
    if (!blow || cooldown <= 0 || !store.services.animations || !k->render || k->render->sprites.empty()) return {};
    const Sprite& body = *k->render->sprites[0];
    const std::optional<Name>& prefix = body.prefix.get();
    std::optional<double> length;
    if (prefix) length = store.services.animations->duration(std::string(prefix->view()) + "_" + std::string(blow->view()));
    if (!length) length = store.services.animations->duration(blow->view());
    if (!length || *length <= cooldown) return {};
    return FPS * *length / cooldown;
}

Task<> aura_knights_skill_c_check_update(EntityPtr self, Store& store, Ref<MainScript> script) {
    (void)script;
    Aura& aura = *self->aura;
    EntityPtr k = aura_source(store, self);
    if (aura.track_source && k && k->pos) self->pos = k->pos;
    const double duration = self->extra.get("attack_duration").number_or(0);
    double last_check = -1e99;
    for (;;) {
        k = aura_source(store, self);
        if (!k || (aura.track_source && is_dead(*k) && !aura.track_dead)) break;
        if (time_reached(now(store) - last_check, aura.cycle_time)) {
            last_check = now(store);
            const Vec2 at = pos_of(*self);
            const std::vector<EntityPtr> fallen = entities_in_range(store, at, aura.radius, [&](const EntityPtr& e) {
                if (!e->soldier || !e->health || e->id == k->id) return false;
                if (!is_dead(*e) && e->health->hp.value_or(e->health->hp_max) > 0) return false;
                if (e->health->extra.get("death_finished_ts").is_number()) return false;
                if (e->reinforcement && e->reinforcement->extra.get("hp_before_timeout").is_number()) return false;
                return is_inside_ellipse(pos_of(*e), at, aura.radius);
            });
            if (!fallen.empty()) {
                Ref<Attack> basic = melee_at(k, 1);
                Ref<Attack> frenzy = melee_at(k, 2);
                if (frenzy) frenzy->disabled = false;
                if (basic) basic->disabled = true;
                // The body swings at the frenzy's pace while it lasts; a
                // fallen knight's death plays at its own.
                const std::optional<double> pace = frenzy ? frenzy_fps(store, k, *frenzy) : std::nullopt;
                Ref<Sprite> body = pace ? k->render->sprites[0] : Ref<Sprite>{};
                const std::optional<double> own_fps = body ? body->fps.get() : std::nullopt;
                if (body) body->fps = *pace;
                const double from = now(store);
                while (!time_reached(now(store) - from, duration)) {
                    if (body && is_dead(*k)) {
                        body->fps = own_fps;
                        body = {};
                    }
                    co_await next_tick();
                }
                if (body) body->fps = own_fps;
                if (frenzy) frenzy->disabled = true;
                if (basic) basic->disabled = false;
            }
        }
        co_await next_tick();
    }
    queue_remove(store, self);
}

void register_knights_tower_behaviours(EntityDb& db) {
    db.scripts().add({
        {"tower_knights",
         {.insert = &tower_barrack_insert,
          .update = &tower_barrack_update,
          .remove = &tower_knights_remove,
          .get_info = &tower_knights_get_info}},
        {"soldier_knights",
         {.insert = &soldier_knights_insert,
          .update = &soldier_knights_update,
          .remove = [](const EntityPtr&, Store&, MainScript&) { return true; },
          .get_info = &soldier_barrack_get_info}},
        {"aura_knights_skill_a_check", {.update = &aura_knights_skill_a_check_update}},
        {"aura_knights_skill_c_check", {.update = &aura_knights_skill_c_check_update}},
    });
}

}  // namespace zq::game

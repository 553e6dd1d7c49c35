/*
 * Applies and takes back temporary effects on entities, and decides dodges. The stun and block
 * counters hold a flag that falls only with the last release, and armour changes add to an
 * unclamped sum, so a decrease is an increase by the negated value. A silence takes two steps:
 * tower_silence_stamp records when it began or ended, and tower_update_silenced_powers uses those
 * stamps to freeze the attack clocks and later shift them.
 */
#include "framework/script/unit_counters.hpp"

#include <cmath>
#include <optional>

#include "framework/core/math.hpp"
#include "framework/core/clock.hpp"
#include "framework/script/random_values.hpp"
#include "framework/sim/damage.hpp"

namespace zq {
namespace {

bool stuns_apply(const EntityPtr& e) {
    return e && e->unit && !e->unit->ignore_stun;
}

constexpr std::string_view k_silence_began = "silence_began_ts";
constexpr std::string_view k_silence_ended = "silence_ended_ts";

bool blocks_apply(const EntityPtr& e) {
    return e && e->tower && !e->tower_holder;
}

// The attack a power record names, or null when it names none of the list.
Ref<Attack> power_attack(const Value& power, const std::vector<Ref<Attack>>& list) {
    const Table* t = power.if_table();
    if (!t) return {};
    const double* idx = t->get("attack_idx").if_number();
    // The index counts from 1: in a list of two, 1 and 2 pass while 0 and 3 name nothing. The
    // whole-number test must precede the cast below, which would turn 1.5 into 1.
    if (!idx || !is_integral(*idx) || *idx < 1 || *idx > static_cast<double>(list.size())) return {};
    return list[static_cast<std::size_t>(*idx) - 1];
}

}  // namespace

void stun_inc(const EntityPtr& e) {
    if (!stuns_apply(e)) return;
    Unit& u = *e->unit;
    u.stun_count += 1;
    u.is_stunned = true;
}

void stun_dec(const EntityPtr& e, bool remove_all) {
    if (!stuns_apply(e)) return;
    Unit& u = *e->unit;
    u.stun_count = remove_all ? 0 : u.stun_count - 1;
    // A surplus release gives -1 and is reset to 0. If it were kept, two later stuns would only
    // reach 1 and the first release would free the unit too early.
    if (u.stun_count < 1) {
        u.is_stunned = false;
        u.stun_count = 0;
    }
}

void armor_inc(const EntityPtr& e, double value) {
    if (e && e->health) armor_inc(*e->health, value);
}
void armor_dec(const EntityPtr& e, double value) {
    armor_inc(e, -value);
}
void magic_armor_inc(const EntityPtr& e, double value) {
    if (e && e->health) magic_armor_inc(*e->health, value);
}
void magic_armor_dec(const EntityPtr& e, double value) {
    magic_armor_inc(e, -value);
}
void spiked_armor_inc(const EntityPtr& e, double value) {
    if (!e || !e->health) return;
    Health& h = *e->health;
    // The first change starts from the armour shown, later ones from the stored sum. 0.2 raised by
    // 1 stores 1.2 and shows 1, and lowering it by 1 gives 0.2 again.
    const double raw = h.extra.get("raw_spiked_armor").number_or(h.spiked_armor) + value;
    h.extra.set("raw_spiked_armor", raw);
    h.spiked_armor = clamp(raw, 0, 1);
}
void spiked_armor_dec(const EntityPtr& e, double value) {
    spiked_armor_inc(e, -value);
}

void tower_block_inc(const EntityPtr& e) {
    if (!blocks_apply(e)) return;
    Tower& t = *e->tower;
    t.block_count += 1;
    t.blocked = true;
    if (e->ui) e->ui->can_click = false;
}

void tower_block_dec(const EntityPtr& e, bool remove_all) {
    if (!blocks_apply(e)) return;
    Tower& t = *e->tower;
    t.block_count = remove_all ? 0 : t.block_count - 1;
    if (t.block_count < 1) {
        t.blocked = false;
        t.block_count = 0;
        if (e->ui) e->ui->can_click = true;
    }
}

void tower_update_silenced_powers(Store& store, const EntityPtr& tower) {
    if (!tower || !tower->tower || !tower->powers || !tower->attacks) return;
    const Table* powers = tower->powers->extra.table();
    if (!powers) return;
    const bool can_do_magic = tower->tower->can_do_magic;
    const double now = store.tick_ts;
    // The stamps are read only on the ticks a power freezes or thaws.
    const FreeFields& stamps = tower->tower->extra;
    powers->for_each([&](const Key&, const Value& power) {
        const Ref<Attack> attack = power_attack(power, tower->attacks->list);
        if (!attack) return;
        // The presence of `silence_ts` marks the attack as frozen. It is set on the first silenced
        // call and cleared on the thaw, so the start stays fixed and the shift is applied once.
        const double* silence_ts = attack->extra.get("silence_ts").if_number();
        if (!can_do_magic && !silence_ts) {
            // A stamp older than the end of the last silence is not this one's.
            const double* began = stamps.get(k_silence_began).if_number();
            const double* ended = stamps.get(k_silence_ended).if_number();
            const bool stamped = began && (!ended || *began > *ended);
            attack->extra.set("silence_ts", stamped ? *began : now);
        } else if (can_do_magic && silence_ts) {
            // The time that had passed since the last use when the silence
            // began is the time that has passed when it ended.
            const double* ended = stamps.get(k_silence_ended).if_number();
            const double end = ended && *ended >= *silence_ts ? *ended : now;
            // An attack used at 17 and silenced from 20 to 30 gets 30 - (20 - 17) = 27, so 3
            // seconds have passed at the end as at the start.
            attack->ts = end - (*silence_ts - attack->ts);
            attack->extra.set("silence_ts", Value());
        }
    });
}

void tower_silence_stamp(Store& store, Entity& tower, bool began) {
    if (tower.tower) tower.tower->extra.set(began ? k_silence_began : k_silence_ended, store.tick_ts);
}

bool unit_dodges(Store& store, const EntityPtr& e, bool ranged, const Ref<Attack>& attack, const EntityPtr& source) {
    if (!e || !e->dodge) return false;
    Dodge& d = *e->dodge;
    const double now = store.tick_ts;
    // Recorded ahead of the tests, so refused checks leave their time too.
    d.extra.set("last_check_ts", now);

    if (e->unit && e->unit->is_stunned) return false;
    if (d.requires_magic && !(e->enemy && e->enemy->can_do_magic)) return false;
    if (ranged && !d.ranged) return false;
    if (d.cooldown && !time_passed(now - d.ts, *d.cooldown)) return false;
    if (attack && attack->damage_type && (*attack->damage_type & DAMAGE_NO_DODGE)) return false;
    // Drawing earlier would use up random numbers on hits that are refused anyway and shift the
    // rolls that follow.
    if (!(store_random(store).real() <= d.chance)) return false;
    if (d.can_dodge && !d.can_dodge(store, e, ranged, attack, source)) return false;

    d.extra.set("last_doge_ts", now);
    d.last_attack = attack;
    d.active = true;
    return true;
}

void delay_attack(Store& store, Attack& attack, double time) {
    // At time 100 with cooldown 5 and delay 2 the clock becomes 96.999999, so at 102 the elapsed
    // time is just above 5. Without the last term it would equal the cooldown and fail a strict
    // test.
    attack.ts = store.tick_ts - attack.cooldown.value_or(0) + time - 0.000001;
}

}  // namespace zq

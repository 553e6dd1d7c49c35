#pragma once
// The frame every level-4 tower of the game shares: power records bought in
// the tower menu, the ultimate's gate and its start with the first wave
// group, readiness and retries. Each tower's routine calls these steps in
// its own order and adds what differs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/clock.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/core/value.hpp"
#include "framework/entity/components_presentation.hpp"
#include "framework/entity/entity.hpp"
#include "framework/script/power_watch.hpp"
#include "framework/sim/store.hpp"

namespace zq::game {

/// The retry of a skill that found no target: 10 frames.
inline constexpr double SKILL_RETRY_FRAMES = 10;

/// The power record `key` ("skill_a" ... "ultimate") of the tower; null
/// when it has none.
Table* tower_power(const Entity& tower, std::string_view key);
/// The bought level of a power; 0 without the record.
double power_level(const Entity& tower, std::string_view key);
/// A power's per-level value: the list entry at `level` (the last one when
/// the list is short), the number itself, else `fallback`.
double power_value(const Table& power, std::string_view field, double level, double fallback = 0);

/// Readiness of an attack: now minus `ts` strictly above its cooldown.
/// Inline: every tower asks for each of its attacks every tick.
inline bool attack_ready(const Store& store, const Attack& attack) {
    return time_passed(store.tick_ts - attack.ts, attack.cooldown.value_or(0));
}
/// The attack retries `seconds` from now (a skill without a target).
void retry_attack(Store& store, Attack& attack, double seconds);

/// What the loop keeps between ticks.
struct SkillLoop {
    Ref<Attack> ultimate;                  ///< empty for a tower without one
    bool ultimate_waits_first_wave = false;
};

/// The loop's start: the basic attack ready `attack_delay_on_spawn` from now
/// (no delay when `spawn_delay` is false), the ultimate gated by `active` of
/// its power and started now, or with the first wave group when none began.
SkillLoop start_skill_loop(Store& store, const EntityPtr& tower, Attack& basic, Ref<Attack> ultimate,
                           bool spawn_delay = true);

/// First step of every tick: the ultimate's cooldown starts with the first
/// wave group; runs even while the tower is blocked. Inline: every tower
/// asks every tick, and nearly always nothing is waiting.
inline void skill_loop_first_wave(Store& store, SkillLoop& loop) {
    if (!loop.ultimate_waits_first_wave || store.wave_group_number <= 0) return;
    loop.ultimate_waits_first_wave = false;
    if (loop.ultimate) loop.ultimate->ts = store.tick_ts;
}

/// A purchase being answered: the power, its new level and its record.
using PurchaseFn = std::function<void(std::string_view key, double level, Table& power)>;

/// Answers every power whose `changed` is set: clears the mark and calls
/// `on_bought`; the ultimate is never bought here.
void answer_changed_powers(const EntityPtr& tower, const PurchaseFn& on_bought);

/// answer_changed_powers once any_power_changed found a mark; a template,
/// so the ticks nothing was bought wrap no callable.
template <class F>
[[gnu::always_inline]] inline void answer_purchases(const EntityPtr& tower, PowerWatch& watch, F&& on_bought) {
    if (any_power_changed(*tower, watch)) answer_changed_powers(tower, std::forward<F>(on_bought));
}

/// The usual answer for a skill attack: enabled, ready at once at level 1,
/// its running cooldown kept at later levels; `cooldown` of the power, when
/// it has one, becomes the attack's.
void enable_skill_attack(Store& store, Attack& attack, double level, const Table& power);

}  // namespace zq::game

namespace zq::game {

/// skill_preview_hovered once the menu is known to hover the tower.
bool hovered_skill_unbought(const Entity& tower, std::string_view key);

/// Whether the tower menu hovers the not yet bought skill `key` of the
/// tower: the moment its preview decals are shown. The first test inline:
/// asked every tick, and a tower is nearly never hovered.
inline bool skill_preview_hovered(const Entity& tower, std::string_view key) {
    return tower.ui && tower.ui->hover_active && hovered_skill_unbought(tower, key);
}

/// The preview decals of one skill while the menu hovers it.
struct SkillPreview {
    std::vector<EntityId> decals;  ///< the decals placed, by id
    bool shown = false;            ///< placed for the running hover
};

/// Removes the preview's decals (a tower leaving while hovered).
void clear_skill_preview(Store& store, SkillPreview& preview);

/// One tick of a skill preview: on the first hovering tick `place` creates
/// and queues the decals and returns their ids; when the hover ends or
/// moves to another item they are removed. A template, so the ticks that
/// place nothing wrap no callable; inline, as a tower asks every tick and
/// nearly always finds no hover and nothing shown.
template <class Place>
[[gnu::always_inline]] inline void update_skill_preview(Store& store, const EntityPtr& tower, std::string_view key,
                                                        SkillPreview& preview, Place&& place) {
    if (skill_preview_hovered(*tower, key)) {
        if (!preview.shown) {
            preview.decals = place();
            preview.shown = true;
        }
        return;
    }
    if (preview.shown) clear_skill_preview(store, preview);
}

/// Whether tower `e` is left out of the buffs of attack `a` by name: its
/// template in `excluded_templates` or its kind in `exclude_tower_kind`.
bool buff_excludes(const Attack& a, const Entity& e);

/// The towers a tower buff's preview marks, out to `reach` from the range
/// centre (blocked towers skipped): clickable build spots, and towers the
/// buff of attack `a` could take: `can_be_mod`, passing its vis filters,
/// not of an `excluded_templates` template or an `exclude_tower_kind` kind,
/// without a live buff of `a.mod` yet. The tower itself only with `with_self`.
std::vector<EntityPtr> buff_preview_towers(Store& store, const EntityPtr& tower, const Attack& a, double reach,
                                           bool with_self);

/// Places decal `name` on each of `towers`, `below` units under it (or on
/// its very position record with `share_pos`), its sprites and tween
/// started now; each is marked as `tower`'s so its removal finds them.
std::vector<EntityId> place_preview_decals(Store& store, const EntityPtr& tower, const std::vector<EntityPtr>& towers,
                                           std::string_view name, double below, bool share_pos);

/// Removes every preview decal `tower` placed (the tower's removal).
void remove_preview_decals(Store& store, const EntityPtr& tower);

/// The entity of that id in the world or still queued for insertion, so a
/// tower removed in the tick it created something still finds it.
EntityPtr find_live_or_queued(const Store& store, EntityId id);

/// The tower is sold, upgraded or removed this tick, so a buff queued for
/// it now would find no target when it lands.
bool tower_leaving(const Entity& tower);

/// Removes every modifier whose source is `tower`, in the world or queued.
void remove_sourced_modifiers(Store& store, const EntityPtr& tower);

}  // namespace zq::game

#pragma once
// Three small services of stage objects: one taunt (a localised line in a
// timed text decal) from a named set, the step by which a spawner sends a
// batch of units onto a path one by one, and the trigger deck, a chance
// device that fires exactly `trigger_cards` times in every cycle of
// `total_cards` draws.
//
// Catalogue fields these read from free fields, because the catalogue does
// not type them: `taunts.pos`, a set's `offset`, `spawner.forced_waypoint`
// and `spawner._last_subpath` (the index into `allowed_subpaths` used last,
// kept across batches).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The localised text of a key; an empty lookup shows the key itself, as
/// the locale's lookup does for a key it lacks.
using TauntTextLookup = std::function<std::string(std::string_view key)>;

/// What a taunt call may override; unset entries come from the set, then
/// from the `taunts` component.
struct TauntRequest {
    std::optional<double> index{};
    std::optional<Vec2> pos{};
    std::optional<double> duration{};
    bool wait = false;
    std::optional<Name> decal{};
};

/// Creates and queues the decal of one taunt of `taunts.sets[set_name]`:
/// its first text is the localised key made by the set's `format` with the
/// index (given, else one of the set's `idxs`, else a whole number in
/// `start_idx`..`end_idx`), at the position plus the set's (or the taunts')
/// offset; `tween.ts` and `start_ts` are now, `duration` the duration. With
/// `wait`, waits the duration first. None, after logging, for an unknown
/// set, a set without a format or a decal template that cannot be made.
Task<EntityPtr> y_show_taunt_set(Store& store, Ref<Taunts> taunts, Name set_name, TauntRequest request = {},
                                 TauntTextLookup text = {});

/// What a spawner batch did: whether `spawner.interrupt` stopped it, and
/// the units queued, in order.
struct SpawnBatch {
    bool interrupted = false;
    std::vector<EntityPtr> units;
};

/// Sends `spawner.count` units of `spawner.entity` onto the spawner's path,
/// `cycle_time` seconds apart (the wait follows every unit, the last one
/// included): lanes in turn from `allowed_subpaths` (or at random), each
/// unit first walking to its forced waypoint, standing at the spawner's
/// position plus `pos_offset`, with `patch_props` merged in. `interrupt`
/// is checked before each unit and during each wait.
Task<SpawnBatch> y_spawner_spawn(Store& store, EntityPtr spawner);

/// A trigger deck. Positions are 1..total_cards; `index` is the next draw.
struct TriggerDeck {
    int trigger_cards = 0;
    int total_cards = 0;
    std::vector<int> trigger_list;     ///< the positions in the current shuffled order
    std::vector<int> trigger_indexes;  ///< the positions that trigger in this cycle
    int index = 1;
    bool dont_shuffle = false;  ///< the last trigger_cards positions trigger, for ever
};

/// A new deck, shuffled unless `dont_shuffle`. None, after logging the
/// error "Deck cant have more or equal trigger cards than total cards",
/// when `total_cards` is not above `trigger_cards` (or `trigger_cards` is
/// below 0).
std::optional<TriggerDeck> deck_new(Store& store, int trigger_cards, int total_cards, bool dont_shuffle = false);

/// Draws one card: whether it triggers. A shuffled deck is shuffled again
/// when a cycle ends.
bool deck_draw(Store& store, TriggerDeck& deck);

}  // namespace zq

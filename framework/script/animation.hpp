#pragma once
// Animation control of an entity's sprites: starting animations, testing and
// waiting for their end, choosing an animation by facing angle, and counted
// hiding. Sprites are numbered from 1 (sprite 1 is render->sprites[0]); an
// index outside the list throws std::out_of_range naming it. An entity
// without `render` raises MissingRecord, except in sprites_hide and
// sprites_show, which leave it alone.
//
// `runs` of a sprite is counted by the render system; these helpers only
// reset it when they restart an animation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "framework/core/name.hpp"
#include "framework/core/routine.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/core/vec2.hpp"
#include "framework/entity/entity.hpp"
#include "framework/sim/store.hpp"

namespace zq {

/// The loop argument of a start. Only true and -1 loop; false, 0, 1, 2 ...
/// (a run count passed by mistake) start a single run.
struct LoopMode {
    bool loops = false;

    constexpr LoopMode() = default;
    constexpr LoopMode(bool loop) : loops(loop) {}
    constexpr LoopMode(int mode) : loops(mode == -1) {}
    constexpr LoopMode(double mode) : loops(mode == -1) {}
    LoopMode(const SpriteLoop& loop) : loops(loop.get()) {}
};

/// Sprite `index` (from 1) of the entity. Throws std::out_of_range outside the list.
Sprite& sprite_at(const EntityPtr& e, std::size_t index);

/// Starts an animation on sprite `index`, or on every sprite in order. Sprites
/// with `ignore_start` are left alone. The flip, when given, becomes the
/// sprite's `flip_x`. Animated sprites take the loop mode (always looping with
/// `loop_forced`); a sprite that then does not loop, or any sprite when
/// `force` is set, restarts at `ts` with `runs` 0; a given name replaces the
/// sprite's. So a looping start without force keeps the phase and run count
/// of a sprite that already runs, even under a new name.
inline void animation_start(const EntityPtr& e, std::optional<Name> name, std::optional<bool> flip, double ts,
                            LoopMode loop, std::optional<std::size_t> index = std::nullopt, bool force = false);

namespace animation_detail {

[[noreturn, gnu::cold]] void throw_sprite_range(const EntityPtr& e, std::size_t index);

// Inline: idling units start their animation every tick, and a call cost
// more than the start itself.
inline void start_sprite(Sprite& s, const std::optional<Name>& name, std::optional<bool> flip, double ts, LoopMode loop,
                         bool force) {
    if (s.ignore_start) return;
    if (flip) s.flip_x = *flip;
    if (!s.animated) return;
    s.loop = loop.loops || s.loop_forced;  // loop_forced is on a line of its own: read only when it decides
    if (!s.loop || force) {
        s.ts = ts;
        s.runs = 0;
    }
    if (name && *name != s.name) s.name = *name;
}

}  // namespace animation_detail

inline void animation_start(const EntityPtr& e, std::optional<Name> name, std::optional<bool> flip, double ts,
                            LoopMode loop, std::optional<std::size_t> index, bool force) {
    auto& sprites = e->render->sprites;
    if (index) {
        if (*index < 1 || *index > sprites.size()) animation_detail::throw_sprite_range(e, *index);
        animation_detail::start_sprite(*sprites[*index - 1], name, flip, ts, loop, force);
        return;
    }
    for (const Ref<Sprite>& s : sprites) animation_detail::start_sprite(*s, name, flip, ts, loop, force);
}

/// Whether sprite `index` ended its animation: a looping sprite after `runs`
/// complete runs, a single-run sprite after its first. Logs a debug line
/// when a looping sprite is asked for a single run, which is usually a
/// wait that never ends.
bool animation_finished(Store& store, const EntityPtr& e, std::size_t index = 1, double runs = 1);

/// Yields until animation_finished; returns at once when it already is.
/// A sprite whose runs never rise (a still image) waits for ever.
Task<> y_animation_wait(Store& store, EntityPtr e, std::size_t index = 1, double runs = 1);

/// Restarts `name` at `ts` on sprite `index` (every sprite when none),
/// looping exactly when `runs` is above 1, then waits on that sprite
/// (sprite 1 when none) for `runs` runs.
Task<> y_animation_play(Store& store, EntityPtr e, std::optional<Name> name, std::optional<bool> flip, double ts,
                        double runs = 1, std::optional<std::size_t> index = std::nullopt);

/// animation_start, without force, on every sprite of `group`; on every
/// sprite when no group is given.
void animation_start_group(const EntityPtr& e, std::optional<Name> name, std::optional<bool> flip, double ts,
                           LoopMode loop, std::optional<Name> group = std::nullopt);

/// Whether any sprite of `group` finished (sprite 1 when no group is given);
/// false for a group without sprites.
bool animation_finished_group(Store& store, const EntityPtr& e, std::optional<Name> group = std::nullopt,
                              double runs = 1);

/// Starts like animation_start_group (looping when `runs` is above 1) and
/// waits on the first sprite of the group; returns at once when the group has
/// no sprite. Without a group: y_animation_play on every sprite.
Task<> y_animation_play_group(Store& store, EntityPtr e, std::optional<Name> name, std::optional<bool> flip, double ts,
                              double runs = 1, std::optional<Name> group = std::nullopt);

/// Waits on the first sprite of `group`, or on sprite 1 when no group is
/// given; returns at once when the group has no sprite.
Task<> y_animation_wait_group(Store& store, EntityPtr e, std::optional<Name> group = std::nullopt, double runs = 1);

/// Start time of the first sprite of `group` (sprite 1 without a group);
/// nothing when no sprite qualifies.
std::optional<double> get_animation_ts(const EntityPtr& e, std::optional<Name> group = std::nullopt);

/// An animation chosen by facing: the name, the mirror, and the position of
/// the name in the sprite's list for the group (1 without a list).
struct AngleAnimation {
    Name name;
    bool flip = false;
    std::size_t index = 1;

    friend bool operator==(const AngleAnimation&, const AngleAnimation&) = default;
};

/// The animation of `group` for a facing `angle` (radians, any turn) from
/// sprite `index`'s `angles` table: 1, 2, 3 or 5 names by sector, with the
/// sprite's custom bounds, stickiness (which records the sector chosen in
/// `_last_quadrant`) and mirror settings. Without an entry for the group: the
/// group name itself. Nothing for a list of any other length.
std::optional<AngleAnimation> animation_name_for_angle(const EntityPtr& e, Name group, double angle,
                                                       std::size_t index = 1);

/// What animation_name_for_angle read from a sprite's tables for one group,
/// with what proves those tables unchanged. A caller that asks again and
/// again (a walk, every tick) keeps one, and the lookups are made again only
/// when one of those tables was written meanwhile. Only that function reads
/// or writes the fields.
struct FacingMemo {
    // What a repeated answer reads comes first, in the order it is read: a
    // walk asks every tick, and the memo has left the cache since.
    // The last answer, for an angle of these bits, kept only when that
    // choice wrote nothing: the same angle then chooses the same again.
    bool answered = false;
    bool known = false;
    bool sticky = false;  // the choice reads the last sector from the free fields
    bool answer_given = false;
    bool answer_flip = false;
    std::uint8_t answer_index = 0;
    std::uint64_t answer_bits = 0;
    Name group;
    // The tables read, marked kept: while kept_table_writes() stands at
    // `proved_at`, those the sprite still holds at these addresses are the
    // ones read, unchanged.
    const Table *angles = nullptr, *flip_h = nullptr, *flip_v = nullptr, *custom = nullptr, *stick = nullptr;
    std::uint64_t extra = 0;  // the free fields' revision; not kept, as the choice writes them
    std::uint64_t proved_at = 0;
    Name answer_name;
    // Revisions of the tables at those addresses (0 for none), for when the
    // counter moved; a revision is never another table's.
    std::uint64_t angles_revision = 0, custom_revision = 0, flip_v_revision = 0, flip_h_revision = 0;
    std::uint64_t stick_revision = 0;
    // Entries of `angles` and `custom`, alive while those are unchanged.
    TableStamp names, bounds;
    bool listed = false;  // the group has a list of names
    std::size_t count = 0;
    std::array<std::optional<Name>, 5> name_at{};
    std::array<double, 8> limits{};
    std::optional<double> stickiness;
    std::optional<double> last_sector;
    bool mirror_by_angle = false;
    std::array<bool, 2> inverted{};
};

/// animation_name_for_angle, answering from `memo` while the tables it
/// read are unchanged; the same answer and the same writes as without it.
std::optional<AngleAnimation> animation_name_for_angle(const EntityPtr& e, Name group, double angle, std::size_t index,
                                                       FacingMemo& memo);

/// Where an entity's current path node lies; the path module provides it.
using PathNodePos = std::function<Vec2(const NavPath& nav)>;

/// animation_name_for_angle for the direction from the entity to `point`.
/// The origin is the entity's position, or, when `node_pos` is given and the
/// entity has a `nav_path`, the position of its current path node; `offset`
/// is added to the origin.
std::optional<AngleAnimation> animation_name_facing_point(const EntityPtr& e, Name group, Vec2 point,
                                                          std::size_t index = 1,
                                                          std::optional<Vec2> offset = std::nullopt,
                                                          const PathNodePos& node_pos = {});

/// Hides sprites `first` to `last` (all by default). With `counting`, each
/// hide adds one to `hidden_count`, so that restoring shows can undo them one
/// at a time; a sprite hidden with a count of 0 counts as hidden once first.
/// Does nothing for a missing entity or one without `render`.
void sprites_hide(const EntityPtr& e, std::optional<std::size_t> first = std::nullopt,
                  std::optional<std::size_t> last = std::nullopt, bool counting = false);

/// Shows sprites `first` to `last` (all by default). With `restore`, takes one
/// off `hidden_count` and shows only the sprites whose count reaches 0;
/// without it, clears the count and shows. Does nothing for a missing entity
/// or one without `render`.
void sprites_show(const EntityPtr& e, std::optional<std::size_t> first = std::nullopt,
                  std::optional<std::size_t> last = std::nullopt, bool restore = false);

}  // namespace zq

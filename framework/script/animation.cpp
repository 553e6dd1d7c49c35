#include "framework/script/animation.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>

#include "framework/core/log.hpp"
#include "framework/core/math.hpp"
#include "framework/script/kept_angle.hpp"
#include "framework/script/waits.hpp"

namespace zq {
namespace {

constexpr std::string_view k_logger = "utils";
constexpr std::string_view k_last_quadrant = "_last_quadrant";

SpriteList& sprites_of(const EntityPtr& e) {
    return e->render->sprites;
}

std::string sprite_range_error(const EntityPtr& e, std::size_t index, std::size_t count) {
    return "sprite index " + std::to_string(index) + " out of range 1.." + std::to_string(count) + " of entity " +
           std::to_string(e->id);
}

// 1-based position of the first sprite of the group; nothing when none has it.
std::optional<std::size_t> first_of_group(const EntityPtr& e, Name group) {
    const auto& sprites = sprites_of(e);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i]->group == group) return i + 1;
    }
    return std::nullopt;
}

using animation_detail::start_sprite;

// An entry of one of the sprite's per-group tables; nil when absent.
const Value& group_entry(const Value& per_group, Name group) {
    static const Value nil;
    const Table* t = per_group.if_table();
    return t ? t->get(group.view()) : nil;
}

// Interns a text of a sprite's tables. Facing is chosen per unit per tick
// from the same few texts, so the last name made from each text's storage
// is kept; the text is compared, so a changed or reused string is not misnamed.
Name interned(const std::string& text) {
    struct Slot {
        const std::string* text = nullptr;
        Name name;
    };
    thread_local std::array<Slot, 512> slots;
    Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(&text) >> 4) % slots.size()];
    if (slot.text != &text || slot.name.view() != text) slot = Slot{&text, Name(text)};
    return slot.name;
}

// Sector of an angle among the bounds (degrees, ascending): k when the
// angle lies in [bound k, bound k + 1), the count for the rest of the turn.
std::size_t sector_of(double angle, std::span<const double> bounds) {
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        // Compared in radians, so an angle made with deg_to_rad from a bound
        // falls exactly on it.
        if (angle >= deg_to_rad(bounds[k]) && angle < deg_to_rad(bounds[k + 1])) return k + 1;
    }
    return bounds.size();
}

constexpr std::array<double, 4> k_bounds_3 = {45, 135, 225, 315};
constexpr std::array<double, 8> k_bounds_5 = {22.5, 67.5, 112.5, 157.5, 202.5, 247.5, 292.5, 337.5};

// The bounds for 3 or 5 names: the group's custom ones, else the defaults.
void read_bounds(const Sprite& s, Name group, std::span<const double> defaults, std::array<double, 8>& out) {
    const Value& custom = group_entry(s.angles_custom, group);
    if (custom.is_nil()) {
        std::copy(defaults.begin(), defaults.end(), out.begin());
        return;
    }
    const std::size_t n = defaults.size();
    const Table* t = custom.if_table();
    if (!t || t->length() != n) {
        throw std::invalid_argument("angles_custom of group " + group.str() + " needs " + std::to_string(n) +
                                    " bounds");
    }
    for (std::size_t k = 0; k < n; ++k) out[k] = t->at(k + 1).as_number();
}

// The revision of a table a field holds; 0 for none, which no table has.
[[gnu::always_inline]] inline std::uint64_t revision_of(const Table* t) {
    return t ? t->revision() : 0;
}

// Whether the sprite's fields hold the tables at the memo's addresses; read
// from the sprite alone.
[[gnu::always_inline]] inline bool same_tables(const FacingMemo& m, const Sprite& s) {
    return TableStamp::table_of(s.angles) == m.angles && TableStamp::table_of(s.angles_flip_horizontal) == m.flip_h &&
           TableStamp::table_of(s.angles_flip_vertical) == m.flip_v &&
           TableStamp::table_of(s.angles_custom) == m.custom && TableStamp::table_of(s.angles_stickiness) == m.stick;
}

// The proof by revisions of the tables at the memo's addresses, which the
// sprite holds. Nested tables are checked after the table holding them,
// which keeps them alive.
bool revisions_hold(const FacingMemo& m) {
    return revision_of(m.angles) == m.angles_revision && m.names.still() &&
           revision_of(m.custom) == m.custom_revision && m.bounds.still() &&
           revision_of(m.flip_v) == m.flip_v_revision && revision_of(m.flip_h) == m.flip_h_revision &&
           revision_of(m.stick) == m.stick_revision;
}

// Kept tables were written or ended since the memo was proved: its own may
// still be as read. Proved so, the memo is trusted again from now.
[[gnu::noinline]] bool proved_again(FacingMemo& m, std::uint64_t now) {
    if (!revisions_hold(m)) return false;
    m.proved_at = now;
    return true;
}

[[noreturn, gnu::cold, gnu::noinline]] void kept_proof_failed() {
    std::fprintf(stderr, "a facing memo holds tables written since it was proved\n");
    std::abort();
}

// Whether every table the memo was read from is as it was then. A table
// the sprite still holds at the address read is that table, unwritten,
// while no kept table was written or ended since: an end would be needed
// to put another one there.
[[gnu::always_inline]] inline bool still_holds(FacingMemo& m, const Sprite& s, Name group) {
    if (!m.known || m.group != group || !same_tables(m, s)) return false;
    if (m.sticky && revision_of(s.extra.view()) != m.extra) return false;
    const std::uint64_t now = kept_table_writes();
    if (m.proved_at != now) return proved_again(m, now);
    // Under the checking switch the revisions must agree wherever the counter is trusted.
    if (k_sprite_lazy_check && !revisions_hold(m)) [[unlikely]] kept_proof_failed();
    return true;
}

// The lookups, in the order a choice makes them, so a malformed table fails
// as it would (and leaves the memo unknown). A memo kept for later calls
// keeps the tables it reads.
void read_facing(FacingMemo& m, const Sprite& s, Name group, bool keep) {
    m.known = false;
    m.answered = false;
    m.group = group;
    const auto take = [keep](const Table* t, std::uint64_t& revision) {
        revision = revision_of(t);
        if (keep && t) t->keep();
        return t;
    };
    const auto take_entry = [keep](const Table* t) {
        if (keep && t) t->keep();
        return TableStamp::of(t);
    };
    m.angles = take(TableStamp::table_of(s.angles), m.angles_revision);
    m.custom = take(TableStamp::table_of(s.angles_custom), m.custom_revision);
    m.bounds = take_entry(TableStamp::table_of(group_entry(s.angles_custom, group)));
    m.flip_v = take(TableStamp::table_of(s.angles_flip_vertical), m.flip_v_revision);
    m.flip_h = take(TableStamp::table_of(s.angles_flip_horizontal), m.flip_h_revision);
    m.stick = take(TableStamp::table_of(s.angles_stickiness), m.stick_revision);
    m.extra = revision_of(s.extra.view());
    const Table* names = group_entry(s.angles, group).if_table();
    m.names = take_entry(names);
    m.listed = names != nullptr;
    m.count = names ? names->length() : 0;
    m.name_at.fill(std::nullopt);
    m.stickiness.reset();
    m.last_sector.reset();
    if (m.count == 3 || m.count == 5) {
        read_bounds(s, group, m.count == 3 ? std::span<const double>(k_bounds_3) : k_bounds_5, m.limits);
        if (const double* stick = group_entry(s.angles_stickiness, group).if_number()) {
            m.stickiness = *stick;
            if (const double* last = s.extra.get(k_last_quadrant).if_number()) m.last_sector = *last;
        }
    }
    m.sticky = m.stickiness.has_value();
    const Table* inverted = s.angles_flip_horizontal.if_table();
    m.inverted = {inverted && inverted->at(1).truthy(), inverted && inverted->at(2).truthy()};
    m.mirror_by_angle = group_entry(s.angles_flip_vertical, group).truthy();
    m.known = true;
}

// Chooses the sector for 3 or 5 names, widening the last one chosen by the
// group's stickiness so that a unit turning near a bound does not flicker.
std::size_t sticky_sector(FacingMemo& m, Sprite& s, double angle) {
    const std::size_t n = m.count == 3 ? k_bounds_3.size() : k_bounds_5.size();
    std::array<double, 8> bounds = m.limits;
    if (m.stickiness && m.last_sector) {
        // Sector k spans bounds k and k + 1, so an odd sector grows when
        // the odd bounds fall and the even ones rise; an even one the reverse.
        const bool odd_last = static_cast<long long>(*m.last_sector) % 2 == 1;
        for (std::size_t k = 0; k < n; ++k) {
            const bool odd_bound = k % 2 == 0;  // bound k + 1 counted from 1
            bounds[k] += odd_bound == odd_last ? -*m.stickiness : *m.stickiness;
        }
    }
    const std::size_t sector = sector_of(angle, std::span<const double>(bounds.data(), n));
    // Most ticks choose the sector of the last one: nothing to write.
    if (m.stickiness && !(m.last_sector && *m.last_sector == static_cast<double>(sector))) {
        s.extra.set(k_last_quadrant, Value(sector));
        m.last_sector = static_cast<double>(sector);
        m.extra = revision_of(s.extra.view());
    }
    return sector;
}

struct SectorChoice {
    std::size_t name;
    bool flip;
};

// Names are listed sideways, up, down; by sector: up, sideways mirrored, down, sideways.
constexpr std::array<SectorChoice, 4> k_sectors_3 = {{{2, false}, {1, true}, {3, false}, {1, false}}};
constexpr std::array<SectorChoice, 8> k_sectors_5 = {
    {{4, false}, {3, false}, {4, true}, {1, true}, {5, true}, {2, false}, {5, false}, {1, false}}};

// sprite_at for the callers of this file, which ask per unit per tick.
Sprite& sprite_of(const EntityPtr& e, std::size_t index) {
    auto& sprites = sprites_of(e);
    if (index < 1 || index > sprites.size()) animation_detail::throw_sprite_range(e, index);
    return *sprites[index - 1];
}

}  // namespace

void animation_detail::throw_sprite_range(const EntityPtr& e, std::size_t index) {
    throw std::out_of_range(sprite_range_error(e, index, sprites_of(e).size()));
}

Sprite& sprite_at(const EntityPtr& e, std::size_t index) {
    return sprite_of(e, index);
}

bool animation_finished(Store& store, const EntityPtr& e, std::size_t index, double runs) {
    const Sprite& s = sprite_of(e, index);
    if (!s.loop) return s.runs > 0;
    if (runs == 1 && store.services.logs && store.services.logs->enabled(LogLevel::debug)) {
        Logger(*store.services.logs, std::string(k_logger))
            .debug("waiting fTor looping animation for entity %s - ", e->id);
    }
    return s.runs >= runs;
}

Task<> y_animation_wait(Store& store, EntityPtr e, std::size_t index, double runs) {
    while (!animation_finished(store, e, index, runs)) co_await next_tick();
}

Task<> y_animation_play(Store& store, EntityPtr e, std::optional<Name> name, std::optional<bool> flip, double ts,
                        double runs, std::optional<std::size_t> index) {
    animation_start(e, name, flip, ts, runs > 1, index, true);
    co_await y_animation_wait(store, e, index.value_or(1), runs);
}

void animation_start_group(const EntityPtr& e, std::optional<Name> name, std::optional<bool> flip, double ts,
                           LoopMode loop, std::optional<Name> group) {
    if (!group) {
        animation_start(e, name, flip, ts, loop);
        return;
    }
    for (const Ref<Sprite>& s : sprites_of(e)) {
        if (s->group == group) start_sprite(*s, name, flip, ts, loop, false);
    }
}

bool animation_finished_group(Store& store, const EntityPtr& e, std::optional<Name> group, double runs) {
    if (!group) return animation_finished(store, e, 1, runs);
    const auto& sprites = sprites_of(e);
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i]->group == group && animation_finished(store, e, i + 1, runs)) return true;
    }
    return false;
}

Task<> y_animation_play_group(Store& store, EntityPtr e, std::optional<Name> name, std::optional<bool> flip, double ts,
                              double runs, std::optional<Name> group) {
    if (!group) {
        co_await y_animation_play(store, e, name, flip, ts, runs);
        co_return;
    }
    animation_start_group(e, name, flip, ts, runs > 1, group);
    if (const auto first = first_of_group(e, *group)) co_await y_animation_wait(store, e, *first, runs);
}

Task<> y_animation_wait_group(Store& store, EntityPtr e, std::optional<Name> group, double runs) {
    const std::optional<std::size_t> first = group ? first_of_group(e, *group) : std::optional<std::size_t>(1);
    if (first) co_await y_animation_wait(store, e, *first, runs);
}

std::optional<double> get_animation_ts(const EntityPtr& e, std::optional<Name> group) {
    const auto& sprites = sprites_of(e);
    if (!group) return sprites.empty() ? std::nullopt : std::optional<double>(sprites[0]->ts);
    if (const auto first = first_of_group(e, *group)) return sprites[*first - 1]->ts;
    return std::nullopt;
}

namespace {

std::optional<AngleAnimation> choose_facing(FacingMemo& memo, Sprite& s, Name group, double angle) {
    const double a = normalize_angle(angle);
    constexpr double pi = std::numbers::pi;
    const bool default_flip = a > pi / 2 && a < 3 * pi / 2;

    if (!memo.listed) return AngleAnimation{group, default_flip, 1};
    // Facing mostly keeps the sprite's current animation: its name is reused
    // (names are interned, so equal texts are one name).
    const auto name_at = [&](std::size_t i) {
        std::optional<Name>& kept = memo.name_at[i - 1];
        if (!kept) {
            const std::string& text = memo.names.table->at(i).as_string();
            kept = s.name.view() == text ? s.name : interned(text);
        }
        return *kept;
    };

    std::optional<SectorChoice> choice;
    switch (memo.count) {
        case 1:
            return AngleAnimation{name_at(1), default_flip, 1};
        case 2: {
            const std::size_t i = a > 0 && a < pi ? 1 : 2;
            const bool invert = memo.inverted[i - 1];
            return AngleAnimation{name_at(i), memo.mirror_by_angle ? default_flip : default_flip != invert, i};
        }
        case 3:
            choice = k_sectors_3[sticky_sector(memo, s, a) - 1];
            break;
        case 5:
            choice = k_sectors_5[sticky_sector(memo, s, a) - 1];
            break;
        default:
            return std::nullopt;
    }
    const bool flip = memo.mirror_by_angle ? default_flip : choice->flip;
    return AngleAnimation{name_at(choice->name), flip, choice->name};
}

std::optional<AngleAnimation> answer_of(const FacingMemo& memo) {
    if (!memo.answer_given) return std::nullopt;
    return AngleAnimation{memo.answer_name, memo.answer_flip, memo.answer_index};
}

// The choice itself, apart from the kept answer, so that a walk's tick that
// asks the same again pays only for the memo's checks.
[[gnu::noinline]] std::optional<AngleAnimation> choose_and_keep(FacingMemo& memo, Sprite& s, Name group, double angle,
                                                                std::uint64_t bits) {
    if (!still_holds(memo, s, group)) {
        // Taken before the reads: a kept table written from here on is seen by the next call.
        const std::uint64_t now = kept_table_writes();
        read_facing(memo, s, group, true);
        memo.proved_at = now;
    }
    if (memo.answered && memo.answer_bits == bits) return answer_of(memo);
    const std::optional<double> last_sector = memo.last_sector;
    const std::optional<AngleAnimation> answer = choose_facing(memo, s, group, angle);
    // A choice that moved the sticky sector wrote it; the next one may differ.
    memo.answered = memo.last_sector == last_sector;
    memo.answer_bits = bits;
    memo.answer_given = answer.has_value();
    if (answer) {
        memo.answer_name = answer->name;
        memo.answer_flip = answer->flip;
        memo.answer_index = static_cast<std::uint8_t>(answer->index);
    }
    return answer;
}

}  // namespace

std::optional<AngleAnimation> animation_name_for_angle(const EntityPtr& e, Name group, double angle,
                                                       std::size_t index) {
    // Asked once: the tables are read without keeping them.
    FacingMemo memo;
    Sprite& s = sprite_of(e, index);
    read_facing(memo, s, group, false);
    return choose_facing(memo, s, group, angle);
}

std::optional<AngleAnimation> animation_name_for_angle(const EntityPtr& e, Name group, double angle, std::size_t index,
                                                       FacingMemo& memo) {
    Sprite& s = sprite_of(e, index);
    const auto bits = std::bit_cast<std::uint64_t>(angle);
    if (memo.answered && memo.answer_bits == bits && still_holds(memo, s, group)) return answer_of(memo);
    return choose_and_keep(memo, s, group, angle, bits);
}

namespace {

// Facing a point comes back to the same few sprites (a tower's shooters, a
// rallied soldier), so a memo per sprite and group is kept for it. A sprite
// new at an old address shows other tables or revisions, so the memo reads
// afresh as a new one would.
FacingMemo& kept_facing(const Sprite& s, Name group) {
    struct Slot {
        const Sprite* sprite = nullptr;
        Name group;
        FacingMemo memo;
    };
    thread_local std::array<Slot, 256> slots;
    const std::uintptr_t key = (reinterpret_cast<std::uintptr_t>(&s) >> 4) ^ (group.hash() >> 3);
    Slot& slot = slots[key % slots.size()];
    if (slot.sprite != &s || slot.group != group) slot = Slot{&s, group, FacingMemo{}};
    return slot.memo;
}

}  // namespace

std::optional<AngleAnimation> animation_name_facing_point(const EntityPtr& e, Name group, Vec2 point, std::size_t index,
                                                          std::optional<Vec2> offset, const PathNodePos& node_pos) {
    Vec2 origin = node_pos && e->nav_path ? node_pos(*e->nav_path) : Vec2{e->pos->x, e->pos->y};
    if (offset) origin += *offset;
    const double heading = kept_angle(point - origin);
    return animation_name_for_angle(e, group, heading, index, kept_facing(sprite_of(e, index), group));
}

void sprites_hide(const EntityPtr& e, std::optional<std::size_t> first, std::optional<std::size_t> last,
                  bool counting) {
    if (!e || !e->render) return;
    const std::size_t to = last.value_or(sprites_of(e).size());
    for (std::size_t i = first.value_or(1); i <= to; ++i) {
        Sprite& s = sprite_at(e, i);
        if (counting) {
            // A plain hide made earlier counts as one; a stale count of a
            // sprite shown meanwhile is forgotten.
            if (s.hidden && s.hidden_count == 0)
                s.hidden_count = 1;
            else if (!s.hidden && s.hidden_count > 0)
                s.hidden_count = 0;
            s.hidden_count += 1;
        }
        s.hidden = true;
    }
}

void sprites_show(const EntityPtr& e, std::optional<std::size_t> first, std::optional<std::size_t> last, bool restore) {
    if (!e || !e->render) return;
    const std::size_t to = last.value_or(sprites_of(e).size());
    for (std::size_t i = first.value_or(1); i <= to; ++i) {
        Sprite& s = sprite_at(e, i);
        if (restore) {
            s.hidden_count = std::max(0.0, s.hidden_count - 1);
            s.hidden = s.hidden_count > 0;
        } else {
            s.hidden_count = 0;
            s.hidden = false;
        }
    }
}

}  // namespace zq

#include "framework/sim/tween_system.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "framework/core/easing.hpp"
#include "framework/core/math.hpp"
#include "framework/core/random.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/sim/world_members.hpp"

namespace zq {
namespace {

// A keyframe value as the tween uses it.
using KeyValue = std::variant<double, Vec2, bool>;

// A property's keys as they lie in its counted list.
using KeyList = std::remove_cvref_t<decltype(std::declval<const TweenProp&>().keys.items())>;

// A number, a vector ({x, y} or a pair) or a boolean; nothing for anything else.
std::optional<KeyValue> key_value(const Value& v) {
    if (const double* d = v.if_number()) return *d;
    if (const bool* b = v.if_bool()) return *b;
    if (const Table* t = v.if_table()) {
        const Value* x = &t->get("x");
        if (x->is_nil()) x = &t->at(1);
        const Value* y = &t->get("y");
        if (y->is_nil()) y = &t->at(2);
        if (x->is_number() && y->is_number()) return Vec2{x->number_or(0), y->number_or(0)};
    }
    return std::nullopt;
}

Value to_value(const KeyValue& v) {
    if (const double* d = std::get_if<double>(&v)) return *d;
    if (const bool* b = std::get_if<bool>(&v)) return *b;
    const Vec2& p = std::get<Vec2>(v);
    return Table::make_record({{"x", p.x}, {"y", p.y}});
}

// Keyframes are lists {time, value, interpolation}: their elements, or
// nullptr for a key that is no list. Read once per key and tick.
const std::vector<Value>* key_list(const Value& key) {
    const Table* t = key.if_table();
    return t ? &t->array() : nullptr;
}

std::optional<double> key_time(const std::vector<Value>* key) {
    const double* d = key && !key->empty() ? (*key)[0].if_number() : nullptr;
    return d ? std::optional<double>(*d) : std::nullopt;
}

std::optional<KeyValue> key_value_of(const std::vector<Value>* key) {
    return key && key->size() >= 2 ? key_value((*key)[1]) : std::nullopt;
}

std::optional<KeyValue> key_value_of(const Value& key) { return key_value_of(key_list(key)); }

const double* key_number(const std::vector<Value>* key) {
    return key && key->size() >= 2 ? (*key)[1].if_number() : nullptr;
}

// The interpolation of the segment starting at `key`; unknown names were
// reported at insertion and play as linear.
EaseKind segment_interp(const std::vector<Value>& key, const TweenProp& prop) {
    if (const std::string* name = key.size() >= 3 ? key[2].if_string() : nullptr) {
        if (auto kind = parse_interp(*name)) return *kind;
        return EaseKind::linear;
    }
    if (prop.interp) return parse_interp(prop.interp->view()).value_or(EaseKind::linear);
    return EaseKind::linear;
}

// Vectors component by component, booleans give a, numbers a + (b - a) x f.
// Keyframes of different kinds give a.
KeyValue interpolate(const KeyValue& a, const KeyValue& b, double f) {
    if (const double* x = std::get_if<double>(&a)) {
        if (const double* y = std::get_if<double>(&b)) return *x + (*y - *x) * f;
    }
    if (const Vec2* x = std::get_if<Vec2>(&a)) {
        if (const Vec2* y = std::get_if<Vec2>(&b)) return Vec2{x->x + (y->x - x->x) * f, x->y + (y->y - x->y) * f};
    }
    return a;
}

// The field's new value: the keyframe value, or with `multiply` the field
// scaled by it (an absent field reads as 1; true keeps a flag, false clears
// it). Nothing when the field stays as it is.
std::optional<KeyValue> combine(const std::optional<KeyValue>& field, const KeyValue& v, bool multiply) {
    if (!multiply) return v;
    if (const bool* b = std::get_if<bool>(&v)) return *b ? std::nullopt : std::optional<KeyValue>(false);
    if (!field) return v;
    if (const double* s = std::get_if<double>(&v)) {
        if (const double* f = std::get_if<double>(&*field)) return *f * *s;
        if (const Vec2* f = std::get_if<Vec2>(&*field)) return *f * *s;
        return std::nullopt;
    }
    const Vec2& m = std::get<Vec2>(v);
    if (const Vec2* f = std::get_if<Vec2>(&*field)) return Vec2{f->x * m.x, f->y * m.y};
    return std::nullopt;
}

// The span of ticks in which the tween system trusts its memos, and the
// kept tables' writes as it began.
struct TrustedSpan {
    std::uint64_t epoch = 0;  // 0: none
    std::uint64_t kept_writes = 0;
    // The span as it would be trusted without the checking switch, which
    // trusts none (epoch 0) and compares the memos under this one.
    std::uint64_t checked = 0;
    // The same for the held memos, whose span also ends on any tween write.
    // A span trusted as none is no memo's, which are made only in one.
    static constexpr std::uint64_t k_none = UINT64_MAX;
    std::uint64_t held = k_none;
    std::uint64_t held_checked = k_none;

    void end() {
        epoch = checked = 0;
        held = held_checked = k_none;
    }
    // A play's own write may reach a kept table (a sprite's free fields, a
    // field of dynamic value): the span then ends for the rest of the tick.
    void after_table_write() {
        if (kept_table_writes() != kept_writes) end();
    }
};

// Sprite fields by name. The common ones are members read directly; any
// other goes through the sprite's schema, resolved once per name.
class SpriteFields {
public:
    explicit SpriteFields(TrustedSpan& span) : m_span(span) {}

    // Whether write_kept sets the field itself, a number's or a vector's.
    bool kept_directly(Name name, bool vector) const {
        return vector ? name == m_scale || name == m_offset : name == m_alpha || name == m_r;
    }

    std::optional<KeyValue> read(const Sprite& s, Name name) {
        if (name == m_alpha) return s.alpha;
        if (name == m_r) return s.r;
        if (name == m_scale) return s.scale ? std::optional<KeyValue>(*s.scale) : std::nullopt;
        if (name == m_offset) return s.offset;
        if (name == m_anchor) return s.anchor;
        if (name == m_hidden) return s.hidden;
        const FieldInfo* f = field(name);
        return key_value(f ? f->get(&s) : s.extra.get(name.view()));
    }

    // A number or a vector of kept keyframes: the fields those set nearly
    // always come first, without making a KeyValue; the rest as `write`.
    template <class V>
    void write_kept(Sprite& s, Name name, V v) {
        if constexpr (std::is_same_v<V, double>) {
            if (name == m_alpha) return void(s.alpha = v);
            if (name == m_r) return void(s.r = v);
        } else {
            if (name == m_scale) return void(s.scale = v);
            if (name == m_offset) return void(s.offset = v);
        }
        write(s, name, KeyValue(v));
    }

    // A value of the wrong kind for the field leaves it as it is.
    void write(Sprite& s, Name name, const KeyValue& v) {
        const double* d = std::get_if<double>(&v);
        const Vec2* p = std::get_if<Vec2>(&v);
        const bool* b = std::get_if<bool>(&v);
        if (name == m_alpha) {
            if (d) s.alpha = *d;
        } else if (name == m_r) {
            if (d) s.r = *d;
        } else if (name == m_scale) {
            if (p) s.scale = *p;
        } else if (name == m_offset) {
            if (p) s.offset = *p;
        } else if (name == m_anchor) {
            if (p) s.anchor = *p;
        } else if (name == m_hidden) {
            if (b) s.hidden = *b;
        } else if (const FieldInfo* f = field(name)) {
            std::string error;
            f->set(&s, to_value(v), error);
            m_span.after_table_write();
        } else {
            s.extra.set(name.view(), to_value(v));
            m_span.after_table_write();
        }
    }

private:
    // nullptr: a free field of the sprite.
    const FieldInfo* field(Name name) {
        auto it = m_fields.find(name);
        if (it == m_fields.end()) it = m_fields.emplace(name, schema_of<Sprite>().find(name.view())).first;
        return it->second;
    }

    TrustedSpan& m_span;
    Name m_alpha{"alpha"}, m_r{"r"}, m_scale{"scale"}, m_offset{"offset"}, m_anchor{"anchor"}, m_hidden{"hidden"};
    std::unordered_map<Name, const FieldInfo*> m_fields;
};

// A property's keyframe memo (TweenKeysMemo). Most properties play the same
// few keys tick after tick; any write to a key, a vector or the list reads
// them again.
namespace keys_memo {

using Memo = TweenKeysMemo;

EaseKind interp(const TweenProp& of, std::size_t i) {
    if (of.keys_memo.interps[i]) return *of.keys_memo.interps[i];
    if (!of.interp) return EaseKind::linear;
    Memo::Rest& rest = of.keys_rest;
    if (rest.prop_interp != of.interp) {
        rest.prop_interp = of.interp;
        rest.prop_kind = parse_interp(of.interp->view()).value_or(EaseKind::linear);
    }
    return rest.prop_kind;
}

// The list's size in bytes, as the memo keeps it.
inline std::size_t span_of(const KeyList& list) {
    return static_cast<std::size_t>(reinterpret_cast<const char*>(std::to_address(list.end())) -
                                    reinterpret_cast<const char*>(list.data()));
}

// As many keys, each tested by `key_holds` from the last down, without a
// loop: most properties have two or three.
template <class KeyHolds>
[[gnu::always_inline]] inline bool keys_hold(const TweenProp& prop, KeyHolds key_holds) {
    const Memo::Head& head = prop.keys_head;
    // Where the list's elements are does not matter.
    if (span_of(prop.keys.items()) != head.span) return false;
    static_assert(Memo::max_keys == 6);
    // Two keys, most properties: a test, where the switch takes an indirect jump.
    if (head.count == 2) return key_holds(1) && key_holds(0);
    switch (head.count) {
        case 6:
            if (!key_holds(5)) return false;
            [[fallthrough]];
        case 5:
            if (!key_holds(4)) return false;
            [[fallthrough]];
        case 4:
            if (!key_holds(3)) return false;
            [[fallthrough]];
        case 3:
            if (!key_holds(2)) return false;
            if (!key_holds(1)) return false;
            [[fallthrough]];
        case 1:
            if (!key_holds(0)) return false;
            [[fallthrough]];
        default:
            break;
    }
    return true;
}

// The memo as proved by the tables' revisions: a revision is no other
// table's, so it alone tells the same key unchanged; anything but a table
// reads 0, which no table has. Every key before its vector: a vector's
// table is alive only while its key holds.
inline bool holds_read(const TweenProp& prop) {
    const TweenCounted<Value>* keys = prop.keys.data();
    const Memo::Rest& rest = prop.keys_rest;
    const auto key_holds = [&](std::size_t i) { return TableStamp::of(keys[i]).revision == rest.revisions[i]; };
    if (!keys_hold(prop, key_holds)) return false;
    if (prop.keys_head.kind != Memo::Kind::vectors) return true;
    for (std::size_t i = 0; i < prop.keys_head.count; ++i) {
        const Table* key = TableStamp::table_of(keys[i]);
        if (!key || TableStamp::of(key->at(2)).revision != rest.vector_revisions[i]) return false;
    }
    return true;
}

// The memo as proved by the tables' addresses, while no kept table was
// written or ended since it was proved: every table it read is kept, so the
// table at an address it read is that table, unchanged, and so are its
// vectors. No table is read.
[[gnu::always_inline]] inline bool holds_kept(const TweenProp& prop) {
    const TweenCounted<Value>* keys = prop.keys.data();
    const Memo& memo = prop.keys_memo;
    return keys_hold(prop, [&](std::size_t i) { return TableStamp::table_of(keys[i]) == memo.keys[i].table; });
}

// A list of key tables is remembered, plain or not; anything else matches
// no list but an empty one, and is read every time.
[[gnu::noinline]] void read(const TweenProp& prop) {
    Memo::Head& head = prop.keys_head;
    Memo& memo = prop.keys_memo;
    Memo::Rest& rest = prop.keys_rest;
    const KeyList& keys = prop.keys.items();
    head.kind = Memo::Kind::unread;
    head.count = 0;
    head.span = 0;
    if (keys.size() > Memo::max_keys) return;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Table* t = keys[i].if_table();
        if (!t) return;
        t->keep();
        memo.keys[i].table = t;
        rest.revisions[i] = t->revision();
    }
    head.count = static_cast<std::uint8_t>(keys.size());
    head.span = static_cast<std::uint8_t>(span_of(keys));
    head.kind = Memo::Kind::other;
    rest.prop_interp.reset();
    if (keys.empty()) return;
    bool vectors = false;
    bool ascending = true;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::vector<Value>& key = keys[i].if_table()->array();
        const double* time = !key.empty() ? key[0].if_number() : nullptr;
        if (!time || key.size() < 2) return;
        memo.keys[i].time = *time;
        if (i > 0 && !(memo.keys[i - 1].time < *time)) ascending = false;
        // Keys of different kinds play the general way.
        if (const double* value = key[1].if_number()) {
            if (vectors) return;
            memo.keys[i].value = *value;
        } else if (const Table* v = key[1].if_table()) {
            if (i > 0 && !vectors) return;
            const std::optional<KeyValue> vec = key_value(key[1]);
            if (!vec) return;
            vectors = true;
            v->keep();
            rest.vector_revisions[i] = v->revision();
            const Vec2& p = std::get<Vec2>(*vec);
            memo.keys[i].value = p.x;
            rest.ys[i] = p.y;
        } else {
            return;
        }
        memo.interps[i].reset();
        if (const std::string* name = key.size() >= 3 ? key[2].if_string() : nullptr) {
            memo.interps[i] = parse_interp(*name).value_or(EaseKind::linear);
        }
    }
    head.ascending = ascending;
    head.kind = vectors ? Memo::Kind::vectors : Memo::Kind::numbers;
}

// Proves the memo, or reads it again, as of now.
inline void prove(const TweenProp& prop) {
    if (!holds_read(prop)) [[unlikely]] {
        read(prop);
    }
}

// Whether `prop`'s keys, as they stand now, are plain ones its memo holds;
// otherwise they play the general way. `proved`: the memo was proved since
// the last write or end of a kept table.
[[gnu::always_inline]] inline bool plain(const TweenProp& prop, bool proved) {
    if (!(proved ? holds_kept(prop) : holds_read(prop))) [[unlikely]] {
        read(prop);
    }
    return prop.keys_head.kind >= Memo::Kind::numbers;
}

}  // namespace keys_memo

// Whole indexes from 1 to the count; NaN fails the range test.
[[gnu::always_inline]] inline Sprite* sprite_at(const Entity& e, double index) {
    if (!e.render) return nullptr;
    const SpriteList& sprites = e.render->sprites;
    if (index == 1) return sprites.empty() ? nullptr : sprites[0].get();  // nearly every property
    if (index == 2) return sprites.size() < 2 ? nullptr : sprites[1].get();  // the stage exits' fading flag
    if (!(index >= 1 && index <= static_cast<double>(sprites.size()))) return nullptr;
    // In range, so a signed conversion holds it: one instruction, where an unsigned one takes a branch.
    const auto i = static_cast<std::ptrdiff_t>(index);
    return static_cast<double>(i) == index ? sprites[static_cast<std::size_t>(i) - 1].get() : nullptr;
}

// Hands out the sprite memos' epochs of every tween system: no two spans share one.
std::atomic<std::uint64_t> g_sprite_epochs{0};

// Spans fill the memo word's low 36 bits, which the bits of a whole index
// below 2^16 leave clear; past the last span no memo is made.
constexpr std::uint64_t k_epoch_bits = (std::uint64_t{1} << 36) - 1;

// The memo word of the sprite at `index` in `epoch`; 0, which holds
// nothing, for an index whose bits reach the span's.
[[gnu::always_inline]] inline std::uint64_t sprite_memo_word(double index, std::uint64_t epoch) {
    const auto bits = std::bit_cast<std::uint64_t>(index);
    return (bits & k_epoch_bits) == 0 ? bits | epoch : 0;
}

// What the tween system keeps between ticks.
struct TweenCaches {
    // The span in which the render handles and sprite lists of every entity
    // and the kept tables stood still, and those writes as it began.
    std::uint64_t epoch = 0;
    // The held memos' span: the sprite memos' span, or a later one when
    // only tween fields were written since it began.
    std::uint64_t held_span = 0;
    std::uint64_t slot_writes = 0;
    std::uint64_t list_writes = 0;
    // The span a memo must have been made in to be used (sprite_named:
    // under the checking switch none, so every play finds its sprite and
    // proves its keys by their revisions, and compares them with the memos').
    TrustedSpan trusted;
    SpriteFields fields{trusted};
    // The first epoch since the render handles and sprite lists stood
    // still: a memo made in it or later names its sprite still, whatever
    // kept tables were written since. Past every epoch: none does.
    static constexpr std::uint64_t k_no_sprites = UINT64_MAX;
    std::uint64_t sprites_from = k_no_sprites;
    // The tween writes as the held memos' span began.
    std::uint64_t tween_writes_at = 0;

    TweenCaches() = default;
    TweenCaches(const TweenCaches&) = delete;
    TweenCaches& operator=(const TweenCaches&) = delete;

    // A new span when any was written since the last tick. Out of line:
    // once a tick, and the walk's own code stays the smaller.
    [[gnu::noinline]] void begin_tick() {
        const std::uint64_t slots = drawn_slot_writes();
        const std::uint64_t lists = render_list_writes();
        const std::uint64_t kept = kept_table_writes();
        const std::uint64_t tweens = tween_writes();
        const bool sprites_moved = epoch == 0 || slots != slot_writes || lists != list_writes;
        if (sprites_moved || kept != trusted.kept_writes || tweens != tween_writes_at) {
            // A span for the held memos alone when only tweens were written.
            const std::uint64_t next = g_sprite_epochs.fetch_add(1, std::memory_order_relaxed) + 1;
            const std::uint64_t fresh = next <= k_epoch_bits ? next : 0;
            held_span = fresh;
            tween_writes_at = tweens;
            if (sprites_moved || kept != trusted.kept_writes || fresh == 0) {
                epoch = fresh;
                slot_writes = slots;
                list_writes = lists;
                trusted.kept_writes = kept;
                if (sprites_moved || epoch == 0) sprites_from = epoch != 0 ? epoch : k_no_sprites;
            }
        }
        trusted.checked = epoch;
        trusted.epoch = k_sprite_lazy_check ? 0 : epoch;
        trusted.held_checked = epoch != 0 && held_span != 0 ? held_span : TrustedSpan::k_none;
        trusted.held = k_sprite_lazy_check ? TrustedSpan::k_none : trusted.held_checked;
    }
    // A removal's hooks run inside the walk and may write anything: the
    // span ends for the rest of the tick when they wrote what memos rest on.
    void after_foreign_code() {
        // Until the next tick, whose span starts anew.
        if (drawn_slot_writes() != slot_writes || render_list_writes() != list_writes) {
            trusted.end();
            sprites_from = k_no_sprites;
        }
        if (tween_writes() != tween_writes_at) {
            trusted.held = trusted.held_checked = TrustedSpan::k_none;
        }
        trusted.after_table_write();
    }
};

[[gnu::always_inline]] inline bool sprite_memo_owned_by(const std::weak_ptr<const void>& memo_owner,
                                                        const std::shared_ptr<Entity>& owner) {
    return !memo_owner.owner_before(owner) && !owner.owner_before(memo_owner);
}

[[gnu::always_inline]] inline bool sprite_memo_owned(const TweenSpriteMemo& memo,
                                                     const std::shared_ptr<Entity>& owner) {
    return sprite_memo_owned_by(memo.owner, owner);
}

// Whether the memo was made in `epoch` for the sprite at `index` of `owner`.
// The index bit for bit: a memo of 0 never passes as one of -0. No memo
// has span 0, so none holds in it.
[[gnu::always_inline]] inline bool sprite_memo_holds(const TweenSpriteMemo& memo, std::uint64_t epoch,
                                                     const std::shared_ptr<Entity>& owner, double index) {
    const std::uint64_t word = sprite_memo_word(index, epoch);
    return word != 0 && memo.word == word && sprite_memo_owned(memo, owner);
}

// Whether the memo was made for the sprite at `index` of `owner` in the
// span `sprites_from` began or in a later one.
[[gnu::always_inline]] inline bool sprite_memo_names(const TweenSpriteMemo& memo, std::uint64_t sprites_from,
                                                     const std::shared_ptr<Entity>& owner, double index) {
    const auto bits = std::bit_cast<std::uint64_t>(index);
    return (bits & k_epoch_bits) == 0 && (memo.word & ~k_epoch_bits) == bits &&
           (memo.word & k_epoch_bits) >= sprites_from && sprite_memo_owned(memo, owner);
}

// Also proves the keys memo: a property whose sprite memo holds had its
// keys proved in the same span.
[[gnu::noinline]] Sprite* sprite_found(const EntityPtr& e, const TweenProp& prop, double index,
                                       const TweenCaches& caches) {
    TweenSpriteMemo& memo = prop.sprite_memo;
    // Most spans end on a kept table's write or end alone: the sprite then
    // stands, and only the keys are proved again.
    const bool sprite_stands = sprite_memo_names(memo, caches.sprites_from, e.shared(), index);
    if (sprite_stands && !k_sprite_lazy_check) {
        keys_memo::prove(prop);
        memo.word = sprite_memo_word(index, caches.epoch);
        return memo.sprite;
    }
    Sprite* sprite = sprite_at(*e, index);
    if (k_sprite_lazy_check && sprite_stands && memo.sprite != sprite) {
        std::fprintf(stderr, "a tween's sprite memo names a sprite its entity no longer has there\n");
        std::abort();
    }
    if (k_sprite_lazy_check && sprite_memo_holds(memo, caches.trusted.checked, e.shared(), index)) {
        if (keys_memo::holds_kept(prop) && !keys_memo::holds_read(prop)) {
            std::fprintf(stderr, "a tween's keys memo holds key tables written since it was proved\n");
            std::abort();
        }
    }
    // The keys proved by their revisions as the memo is made: that proof is
    // what lets the span's later plays trust the tables' addresses.
    keys_memo::prove(prop);
    const std::uint64_t word = caches.epoch != 0 ? sprite_memo_word(index, caches.epoch) : 0;
    if (word == 0) {
        memo.owner.reset();
        memo.word = 0;
        return sprite;
    }
    memo.owner = e.shared();
    memo.sprite = sprite;
    memo.word = word;
    return sprite;
}

// The sprite a lone index names, from the property's memo while it holds:
// the entity's render handle, the render and its sprite list are then not
// read. The memo is made again whenever it does not hold.
[[gnu::always_inline]] inline Sprite* sprite_named(const EntityPtr& e, const TweenProp& prop, double index,
                                                   const TweenCaches& caches) {
    const TweenSpriteMemo& memo = prop.sprite_memo;
    if (sprite_memo_holds(memo, caches.trusted.epoch, e.shared(), index)) [[likely]] return memo.sprite;
    return sprite_found(e, prop, index, caches);
}

// A property's clock on keys from t0 to t1, and whether it runs backwards.
struct PropClock {
    double at;
    bool reversed;
};

PropClock prop_clock(const Tween& tween, const TweenProp& prop, const Sprite& sprite, double now, double t0,
                     double t1) {
    const double span = t1 - t0;
    const double reference = prop.ts ? *prop.ts : tween.ts ? *tween.ts : sprite.ts;
    double clock = now - reference + prop.time_offset.value_or(0);
    // A span of 0 has nothing to wrap: one keyframe, or all at one time.
    if (prop.loop && span > 0) {
        clock = std::fmod(clock, span);
        if (clock < 0) clock += span;
    }
    const bool reversed = tween.reverse && !prop.ignore_reverse;
    if (reversed) clock = span - clock;
    // clamp(), in place: this runs for every property every tick.
    if (clock > t1) clock = t1;
    if (clock < t0) clock = t0;
    return {clock, reversed};
}

// The keys a clock falls between (the same one at or past an end), as the
// general path's search finds them; `none` for both when it finds none (a
// clock of NaN over times not strictly increasing). `time(i)` is key i's time.
constexpr std::size_t k_no_key = static_cast<std::size_t>(-1);
struct KeySpan {
    std::size_t lower = k_no_key, upper = k_no_key;
};
template <class Time>
[[gnu::always_inline]] inline KeySpan key_span(double clock, std::size_t n, bool ascending, Time time) {
    KeySpan span;
    // Most plays hold a clock clamped to an end. At the first key the search
    // stops at once; at the last it stops there alone only when the times
    // strictly increase.
    if (clock <= time(0)) {
        span.lower = span.upper = 0;
    } else if (ascending && clock >= time(n - 1)) {
        span.lower = span.upper = n - 1;
    } else if (ascending && n == 2 && !std::isnan(clock)) {
        // Strictly between the two keys: where the search would stop.
        span.lower = 0;
        span.upper = 1;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const double t = time(i);
            if (t <= clock) span.lower = i;
            if (t >= clock) {
                span.upper = i;
                break;
            }
        }
    }
    return span;
}

// A number's value at `clock`, strictly between a lower key `a` and an upper `b`.
[[gnu::always_inline]] inline double number_between(double a, double b, double lower_time, double upper_time,
                                                    double clock, EaseKind interp) {
    const double phase = (clock - lower_time) / (upper_time - lower_time);
    return a + (b - a) * ease(interp, phase);
}

// animate for plain number or vector keys without multiply, from their
// memo: the same operations in the same order as the general path.
[[gnu::always_inline]] inline bool animate_plain(const Tween& tween, const TweenProp& prop, Sprite& sprite, double now,
                                                 SpriteFields& fields) {
    const keys_memo::Memo::Head& head = prop.keys_head;
    const keys_memo::Memo& memo = prop.keys_memo;
    const std::size_t n = head.count;
    const auto [clock, reversed] = prop_clock(tween, prop, sprite, now, memo.keys[0].time, memo.keys[n - 1].time);

    const auto [lower, upper] = key_span(clock, n, head.ascending, [&](std::size_t i) { return memo.keys[i].time; });
    if (lower == k_no_key || upper == k_no_key) return true;
    const double lower_time = memo.keys[lower].time;
    const double upper_time = memo.keys[upper].time;
    const bool between = lower != upper && upper_time > lower_time;
    if (head.kind == keys_memo::Memo::Kind::vectors) {
        const std::array<double, keys_memo::Memo::max_keys>& ys = prop.keys_rest.ys;
        const Vec2 a{memo.keys[lower].value, ys[lower]};
        Vec2 value = a;
        if (between) {
            const double phase = (clock - lower_time) / (upper_time - lower_time);
            const double f = ease(keys_memo::interp(prop, lower), phase);
            const Vec2 b{memo.keys[upper].value, ys[upper]};
            value = Vec2{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
        }
        fields.write_kept(sprite, prop.name, value);
    } else {
        const double a = memo.keys[lower].value;
        const double value = between ? number_between(a, memo.keys[upper].value, lower_time, upper_time, clock,
                                                      keys_memo::interp(prop, lower))
                                     : a;
        fields.write_kept(sprite, prop.name, value);
    }

    if (prop.loop) return true;
    return reversed ? upper == 0 : lower == n - 1;
}

// animate for keys of any kind, read from their tables.
[[gnu::noinline]] bool animate_keys(const Tween& tween, const TweenProp& prop, Sprite& sprite, double now,
                                    SpriteFields& fields) {
    const KeyList& keys = prop.keys.items();
    if (keys.empty()) return true;
    const std::vector<Value>* first = key_list(keys.front());
    const std::vector<Value>* last = keys.size() == 1 ? first : key_list(keys.back());
    const std::optional<double> t0 = key_time(first);
    const std::optional<double> t1 = key_time(last);
    if (!t0 || !t1) return true;
    const auto [clock, reversed] = prop_clock(tween, prop, sprite, now, *t0, *t1);

    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::size_t lower = none, upper = none;
    double lower_time = 0, upper_time = 0;
    const std::vector<Value>* lower_key = nullptr;
    const std::vector<Value>* upper_key = nullptr;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The ends were read above; most properties have two or three keys.
        const std::vector<Value>* key = i == 0 ? first : i + 1 == keys.size() ? last : key_list(keys[i]);
        const std::optional<double> t = i == 0 ? t0 : i + 1 == keys.size() ? t1 : key_time(key);
        if (!t) return true;
        if (*t <= clock) {
            lower = i;
            lower_time = *t;
            lower_key = key;
        }
        if (*t >= clock) {
            upper = i;
            upper_time = *t;
            upper_key = key;
            break;
        }
    }
    if (lower == none || upper == none) return true;  // keyframes out of time order
    const bool between = lower != upper && upper_time > lower_time;

    // Plain numbers set without multiplying, most keyframes, need no kinds.
    const double* na = key_number(lower_key);
    const double* nb = upper == lower ? na : key_number(upper_key);
    if (na && nb && !prop.multiply) {
        double value = *na;
        if (between) {
            const double phase = (clock - lower_time) / (upper_time - lower_time);
            value = *na + (*nb - *na) * ease(segment_interp(*lower_key, prop), phase);
        }
        fields.write(sprite, prop.name, value);
    } else {
        const std::optional<KeyValue> a = key_value_of(lower_key);
        const std::optional<KeyValue> b = upper == lower ? a : key_value_of(upper_key);
        if (!a || !b) return true;
        KeyValue value = *a;
        if (between) {
            const double phase = (clock - lower_time) / (upper_time - lower_time);
            value = interpolate(*a, *b, ease(segment_interp(*lower_key, prop), phase));
        }
        const std::optional<KeyValue> field = prop.multiply ? fields.read(sprite, prop.name) : std::nullopt;
        if (const std::optional<KeyValue> next = combine(field, value, prop.multiply)) {
            fields.write(sprite, prop.name, *next);
        }
    }

    if (prop.loop) return true;
    return reversed ? upper == 0 : lower == keys.size() - 1;
}

// Sets one sprite from one property; true when the property is done with it.
// A property without usable keyframes does nothing and holds nothing back.
[[gnu::always_inline]] inline bool animate(const Tween& tween, const TweenProp& prop, Sprite& sprite, double now,
                                           SpriteFields& fields, bool proved) {
    if (!prop.multiply) {
        if (keys_memo::plain(prop, proved)) return animate_plain(tween, prop, sprite, now, fields);
    }
    return animate_keys(tween, prop, sprite, now, fields);
}

// A property's sprites named by a list of indexes: its entries that are
// numbers, each played in turn. Out of line, as few properties have a list.
[[gnu::noinline]] bool animate_listed(const Entity& entity, const Tween& tween, const TweenProp& prop, double now,
                                      SpriteFields& fields) {
    const Table* list = prop.sprite_id.if_table();
    if (!list) return true;
    bool finished = true;
    for (const Value& id : list->array()) {
        const double* index = id.if_number();
        Sprite* sprite = index ? sprite_at(entity, *index) : nullptr;
        if (sprite && !animate(tween, prop, *sprite, now, fields, false)) finished = false;
    }
    return finished;
}

// A tween held at its last key (at its first, played backwards) writes the
// same value every tick until one of its inputs is written: its memo
// (Tween::held) keeps what the play came to. Held: one property, lone
// sprite index, plain keys of strictly increasing times (numbers when
// backwards, as the memo's y keeps the span), a field write_kept sets
// itself, no loop or multiply, and a tween that neither removes its entity
// nor disables itself. A tween of the same kind whose value still moves
// between two or three number keys is replayed from the same memo and the
// keys it keeps (Tween::moving), removing or not, until it would finish:
// that play, and all after it, go in full.

// Beside TweenHeldMemo's flags: played backwards (its first key held and
// the span in y, when held), and a moving play.
constexpr std::uint8_t k_held_reversed = 4;
constexpr std::uint8_t k_held_moving = 8;

// The one property a memo may replay, and the memo's sprite, field and
// clock; nullptr if the tween has none.
const TweenProp* replayable(const EntityPtr& e, const Tween& tween, const TweenCaches& caches,
                            TweenHeldMemo::Play& play, std::uint8_t& flags) {
    if (tween.props.size() != 1) return nullptr;
    const TweenProp* prop = tween.props[0].get();
    if (!prop || prop->disabled || prop->loop || prop->multiply) return nullptr;
    const double* index = prop->sprite_id.if_number();
    // The play proved the keys and made the sprite memo in this span.
    if (!index || !sprite_memo_holds(prop->sprite_memo, caches.trusted.checked, e.shared(), *index)) return nullptr;
    const keys_memo::Memo::Head& head = prop->keys_head;
    const bool vector = head.kind == keys_memo::Memo::Kind::vectors;
    if (head.kind < keys_memo::Memo::Kind::numbers || !head.ascending || head.count < 2) return nullptr;
    if (!prop->sprite_memo.sprite || !caches.fields.kept_directly(prop->name, vector)) return nullptr;
    play.sprite = prop->sprite_memo.sprite;
    play.field = prop->name;
    flags = tween.reverse && !prop->ignore_reverse ? k_held_reversed : 0;
    if (prop->ts) {
        play.start = *prop->ts;
    } else if (tween.ts) {
        play.start = *tween.ts;
    } else {
        play.start = 0;
        flags |= TweenHeldMemo::sprite_clock;
    }
    play.offset = prop->time_offset.value_or(0);
    return prop;
}

// The memo the play just made would be, but its owner, if the tween is
// held; false if not.
bool held_play(const EntityPtr& e, const Tween& tween, const TweenCaches& caches, TweenHeldMemo::Play& play,
               std::uint8_t& flags, double& last_time) {
    if (tween.remove || tween.run_once) return false;
    const TweenProp* prop = replayable(e, tween, caches, play, flags);
    if (!prop) return false;
    const keys_memo::Memo::Head& head = prop->keys_head;
    const bool vector = head.kind == keys_memo::Memo::Kind::vectors;
    const bool reversed = flags & k_held_reversed;
    if (reversed && vector) return false;
    const keys_memo::Memo& memo = prop->keys_memo;
    const std::size_t last = head.count - 1;
    const std::size_t held = reversed ? 0 : last;
    play.x = memo.keys[held].value;
    // As prop_clock makes the span.
    play.y = vector ? prop->keys_rest.ys[last] : reversed ? memo.keys[last].time - memo.keys[0].time : 0;
    if (vector) flags |= TweenHeldMemo::vector;
    last_time = memo.keys[held].time;
    return true;
}

// The memo the play just made would be, but its owner, if the tween plays
// a few number keys; false if not.
bool moving_play(const EntityPtr& e, const Tween& tween, const TweenCaches& caches, TweenHeldMemo::Play& play,
                 std::uint8_t& flags, TweenHeldMemo::Moving& moving) {
    // First what most plays that cannot be kept fail: every tick they play in full, and ask again.
    if (tween.props.size() != 1 || !tween.props[0]) return false;
    const keys_memo::Memo::Head& head = tween.props[0]->keys_head;
    if (head.kind != keys_memo::Memo::Kind::numbers || head.count > TweenHeldMemo::Moving::max_keys) return false;
    const TweenProp* prop = replayable(e, tween, caches, play, flags);
    if (!prop) return false;
    const keys_memo::Memo& memo = prop->keys_memo;
    for (std::size_t i = 0; i < head.count; ++i) {
        moving.times[i] = memo.keys[i].time;
        moving.values[i] = memo.keys[i].value;
        if (i + 1 < head.count) moving.eases[i] = keys_memo::interp(*prop, i);
    }
    moving.count = head.count;
    play.x = play.y = 0;
    flags |= k_held_moving;
    return true;
}

// Whether the memo replays the play: its owner's, and the clock, as
// prop_clock computes it, still at or past the last key (backwards: at or
// before the first).
[[gnu::always_inline]] inline bool held_replays(const EntityPtr& e, const Tween& tween, double now) {
    const TweenHeldMemo::Play& play = tween.held;
    if (!sprite_memo_owned_by(play.owner, e.shared())) return false;
    const double reference = (tween.held_flags & TweenHeldMemo::sprite_clock) ? play.sprite->ts : play.start;
    const double clock = now - reference + play.offset;
    if (tween.held_flags & k_held_reversed) [[unlikely]] {
        return play.y - clock <= tween.held_last_time;
    }
    return clock >= tween.held_last_time;
}

// Whether the moving memo replays the play, and the value it comes to: its
// owner's, and the play, as animate_plain makes it from the same keys in
// the same operations, not finished. A clock of NaN plays in full.
[[gnu::always_inline]] inline bool moving_replays(const EntityPtr& e, const Tween& tween, double now, double& value) {
    const TweenHeldMemo::Play& play = tween.held;
    if (!sprite_memo_owned_by(play.owner, e.shared())) return false;
    const TweenHeldMemo::Moving& m = tween.moving;
    const std::size_t n = m.count;
    const double t0 = m.times[0];
    const double t1 = m.times[n - 1];
    // As prop_clock, for a property without loop.
    const double span = t1 - t0;
    const double reference = (tween.held_flags & TweenHeldMemo::sprite_clock) ? play.sprite->ts : play.start;
    double clock = now - reference + play.offset;
    const bool reversed = tween.held_flags & k_held_reversed;
    if (reversed) clock = span - clock;
    if (clock > t1) clock = t1;
    if (clock < t0) clock = t0;
    if (std::isnan(clock)) return false;
    // Strictly increasing times, and a clock not NaN: the search finds a span.
    const auto [lower, upper] = key_span(clock, n, true, [&](std::size_t i) { return m.times[i]; });
    if (reversed ? upper == 0 : lower == n - 1) return false;
    const double lower_time = m.times[lower];
    const double upper_time = m.times[upper];
    value = lower != upper && upper_time > lower_time
                ? number_between(m.values[lower], m.values[upper], lower_time, upper_time, clock, m.eases[lower])
                : m.values[lower];
    return true;
}

[[gnu::always_inline]] inline void replay_held(const Tween& tween, SpriteFields& fields) {
    const TweenHeldMemo::Play& play = tween.held;
    if (tween.held_flags & TweenHeldMemo::vector) {
        fields.write_kept(*play.sprite, play.field, Vec2{play.x, play.y});
    } else {
        fields.write_kept(*play.sprite, play.field, play.x);
    }
}

// Under the checking switch, after the play in full of a tween whose memo
// would have been replayed: the play must have made that memo again, and a
// moving one must have set the field to `moved`, the value it came to.
[[gnu::noinline]] void check_held(const EntityPtr& e, const Tween& tween, bool finished, TweenCaches& caches,
                                  double moved) {
    TweenHeldMemo::Play play;
    std::uint8_t flags = 0;
    double last_time = 0;
    TweenHeldMemo::Moving moving;
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    const TweenHeldMemo::Play& kept = tween.held;
    const bool made = (tween.held_flags & k_held_moving)
                          ? !finished && moving_play(e, tween, caches, play, flags, moving)
                          : finished && held_play(e, tween, caches, play, flags, last_time);
    bool holds = made && tween.held_flags == flags && same(tween.held_last_time, last_time) &&
                 kept.sprite == play.sprite && kept.field == play.field && same(kept.x, play.x) &&
                 same(kept.y, play.y) && same(kept.start, play.start) && same(kept.offset, play.offset);
    if (holds && (flags & k_held_moving)) {
        const TweenHeldMemo::Moving& m = tween.moving;
        holds = m.count == moving.count;
        for (std::size_t i = 0; holds && i < m.count; ++i) {
            holds = same(m.times[i], moving.times[i]) && same(m.values[i], moving.values[i]) &&
                    (i + 1 == m.count || m.eases[i] == moving.eases[i]);
        }
        const std::optional<KeyValue> now = caches.fields.read(*play.sprite, play.field);
        const double* set = now ? std::get_if<double>(&*now) : nullptr;
        holds = holds && set && same(*set, moved);
    }
    if (holds) return;
    std::fprintf(stderr, "a tween's held memo replays a play its records no longer make\n");
    std::abort();
}

// After a play in full: makes the memo, finished or still moving, or drops it.
[[gnu::noinline]] void hold(const EntityPtr& e, const Tween& tween, const TweenCaches& caches, bool finished) {
    const std::uint64_t span = caches.trusted.held_checked;
    std::uint8_t flags = 0;
    double last_time = 0;
    // Made in place: a memo of no span holds nothing, whatever it says.
    tween.held_span.value = 0;
    if (span == TrustedSpan::k_none ||
        !(finished ? held_play(e, tween, caches, tween.held, flags, last_time)
                   : moving_play(e, tween, caches, tween.held, flags, tween.moving))) {
        return;
    }
    // Mostly made again for the same owner as a span begins: its weak
    // handle is then left alone.
    if (!sprite_memo_owned_by(tween.held.owner, e.shared())) tween.held.owner = e.shared();
    tween.held_flags = flags;
    tween.held_last_time = last_time;
    tween.held_span.value = span;
}

// Entities given a tween while in the world are noted through the store's
// `tween_given` (fade_out_entity).
using TweenMembers = WorldMembers<has_component<&Entity::tween>>;

void update(Store& store, TweenMembers& members, TweenCaches& caches) {
    const double now = store.tick_ts;
    caches.begin_tick();
    members.for_each(store, [&](const EntityPtr& e) {
        // Members are never empty handles: read through the pointer, without the check.
        const Entity& entity = *e.get();
        Tween* tween = entity.tween.get();
        if (!tween || tween->disabled) return;
        bool replays = false;
        double moved = 0;
        if (tween->held_span.value == caches.trusted.held_checked) {
            // Not trusted only under the checking switch, which plays it in full.
            const bool trusted = caches.trusted.held == caches.trusted.held_checked;
            if (tween->held_flags & k_held_moving) {
                replays = moving_replays(e, *tween, now, moved);
                if (replays && trusted) [[likely]] {
                    return caches.fields.write_kept(*tween->held.sprite, tween->held.field, moved);
                }
            } else {
                replays = held_replays(e, *tween, now);
                if (replays && trusted) [[likely]] {
                    return replay_held(*tween, caches.fields);
                }
            }
        }
        bool finished = true;
        for (const Ref<TweenProp>& p : tween->props) {
            const TweenProp* prop = p.get();
            if (!prop || prop->disabled) continue;
            // A lone index, nearly every property; anything else but a list names no sprite.
            if (const double* index = prop->sprite_id.if_number()) [[likely]] {
                Sprite* sprite = sprite_named(e, *prop, *index, caches);
                if (sprite && !animate(*tween, *prop, *sprite, now, caches.fields, true)) finished = false;
            } else if (!animate_listed(entity, *tween, *prop, now, caches.fields)) {
                finished = false;
            }
        }
        if (replays) [[unlikely]] {
            check_held(e, *tween, finished, caches, moved);
        }
        if (!finished) return hold(e, *tween, caches, false);
        if (!tween->remove && !tween->run_once) return hold(e, *tween, caches, true);
        // Queued again on later ticks until the driver removes it; it ignores repeats.
        if (tween->remove && store.services.simulation) {
            store.services.simulation->queue_remove_entity(e);
            caches.after_foreign_code();
        }
        if (tween->run_once) tween->disabled = true;
    });
}

// Evaluates the texts of one keyframe in place of the entity's own list and
// reports what cannot be used; a text that fails stays as it was, and the
// property then does nothing.
void prepare_key(TweenCounted<Value>& key, const EntityPtr& e, const Store& store, const KeyframeFunctions* functions,
                 const Logger& log, std::size_t prop_index, std::size_t key_index) {
    const Table* t = key.if_table();
    if (!t) {
        log.error("template %s: tween prop %s key %s is not a list {time, value, interpolation}", e->template_name,
                  prop_index, key_index);
        return;
    }
    TablePtr copy;
    for (std::size_t element = 1; element <= 2; ++element) {
        const std::string* text = t->at(element).if_string();
        if (!text) continue;
        const KeyframeEval r = eval_keyframe_text(*text, e, store, functions);
        if (!r.ok()) {
            log.error("template %s: tween prop %s key %s: cannot evaluate \"%s\": %s", e->template_name, prop_index,
                      key_index, *text, *r.error);
            continue;
        }
        // A fresh table: the keyframe list may still be shared with another record.
        if (!copy) copy = std::make_shared<Table>(*t);
        copy->set(element, r.value);
    }
    if (copy) {
        key = Value(copy);
        t = copy.get();
    }
    if (!t->at(1).is_string() && !t->at(1).is_number()) {
        log.error("template %s: tween prop %s key %s: time %s is not a number", e->template_name, prop_index, key_index,
                  t->at(1));
    }
    if (!t->at(2).is_string() && !key_value(t->at(2))) {
        log.error("template %s: tween prop %s key %s: value %s is not a number, vector or boolean", e->template_name,
                  prop_index, key_index, t->at(2));
    }
    const Value& interp = t->at(3);
    if (!interp.is_nil() && !(interp.is_string() && parse_interp(interp.string_or("")))) {
        log.error("template %s: tween prop %s key %s: unknown interpolation %s", e->template_name, prop_index,
                  key_index, interp);
    }
}

const char* kind_name(const KeyValue& v) {
    if (std::holds_alternative<double>(v)) return "number";
    if (std::holds_alternative<Vec2>(v)) return "vector";
    return "boolean";
}

// The kind of value the sprite field takes; none where any kind goes (free
// fields, dynamic values). By name once: every tween's insertion asks, and a
// search of the schema by text compares dozens of names.
std::optional<std::string_view> field_kind(Name field) {
    static const std::unordered_map<Name, std::string_view> kinds = [] {
        std::unordered_map<Name, std::string_view> by_name;
        for (const FieldInfo& f : schema_of<Sprite>().fields) {
            for (std::string_view kind : {"number", "vector", "boolean"}) {
                if (f.type_name == kind) by_name.emplace(Name(f.name), kind);
            }
        }
        return by_name;
    }();
    const auto it = kinds.find(field);
    if (it == kinds.end()) return std::nullopt;
    return it->second;
}

// A keyframe the field cannot take would be dropped at every write: say so once.
void check_key_kinds(const TweenProp& prop, const EntityPtr& e, const Logger& log, std::size_t prop_index) {
    const std::optional<std::string_view> wanted = field_kind(prop.name);
    if (!wanted) return;
    for (std::size_t k = 0; k < prop.keys.size(); ++k) {
        const std::optional<KeyValue> v = key_value_of(prop.keys[k]);
        if (!v) continue;
        const std::string_view kind = kind_name(*v);
        // A multiplying number scales both axes of a vector; a multiplying boolean only keeps or clears.
        const bool scales = prop.multiply && (kind == "number" || kind == "boolean");
        if (kind == *wanted || scales) continue;
        log.error("template %s: tween prop %s key %s: a %s for field %s, which takes a %s", e->template_name,
                  prop_index, k + 1, kind, prop.name, *wanted);
    }
}

bool insert(const EntityPtr& e, Store& store, const KeyframeFunctions* functions, const Logger& log) {
    if (!e->tween) return true;
    Tween& tween = *e->tween;
    for (std::size_t i = 0; i < tween.props.size(); ++i) {
        TweenProp* prop = tween.props[i].get();
        if (!prop) continue;
        if (prop->interp && !parse_interp(prop->interp->view())) {
            log.error("template %s: tween prop %s: unknown interpolation %s", e->template_name, i + 1, *prop->interp);
        }
        for (std::size_t k = 0; k < prop->keys.size(); ++k) {
            prepare_key(prop->keys[k], e, store, functions, log, i + 1, k + 1);
        }
        check_key_kinds(*prop, e, log, i + 1);
    }
    if (tween.random_ts && store.services.random) {
        tween.ts = -*tween.random_ts + store.services.random->real() * *tween.random_ts;
    }
    return true;
}

}  // namespace

System make_tween_system(LogHub& logs, std::shared_ptr<const KeyframeFunctions> functions) {
    System system;
    system.name = "tween";
    const auto members = std::make_shared<TweenMembers>();
    system.init = [members](Store& store) {
        store.tween_given = [members](const EntityPtr& e) { members->note(e); };
        return SystemInit::keep;
    };
    system.destroy = [](Store& store) { store.tween_given = nullptr; };
    system.on_insert = [functions, log = Logger(logs, "tween")](const EntityPtr& e, Store& store) {
        return insert(e, store, functions.get(), log);
    };
    keep_members(system, members);
    system.on_update = [members, caches = std::make_shared<TweenCaches>()](double, double, Store& store) {
        update(store, *members, *caches);
    };
    return system;
}

}  // namespace zq

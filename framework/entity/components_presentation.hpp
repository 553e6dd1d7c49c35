#pragma once
// Presentation components: drawables and their animation, texts, particle
// emitters, decorations, level-editor data and cheat buttons. Positions and
// offsets are world units (y up), times seconds of simulation time, `ts`
// fields time stamps of that clock, alpha 0..255, angles radians.

#include <array>
#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/easing.hpp"
#include "framework/core/table_stamp.hpp"
#include "framework/entity/drawn_slot.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

/// A frame of the drawing list; the render system owns and defines it.
struct RenderFrame;
/// A live particle of an emitter; the particle system owns and defines it.
struct Particle;

/// An engine shader; the engine layer defines it.
struct Shader;

/// A shader given by name, looked up in the shader database when drawn, or
/// the shader object itself, used as it is. Neither set means none.
struct ShaderChoice {
    Name name;
    std::shared_ptr<const Shader> shader;

    ShaderChoice() = default;
    ShaderChoice(Name n) : name(n) {}
    ShaderChoice(std::shared_ptr<const Shader> s) : shader(std::move(s)) {}

    bool empty() const { return !shader && name.empty(); }
    explicit operator bool() const { return !empty(); }
};

/// Data names a shader; an object is set by code and reads as true.
template <>
struct Codec<ShaderChoice> {
    static std::string_view type_name() { return "shader"; }
    static Value get(const ShaderChoice& c);
    static bool set(ShaderChoice& out, const Value& v, std::string& error);
};

/// A range of numbers as data writes it: {min, max}.
using MinMax = std::array<double, 2>;

/// Editor-script hooks on removal have the shape of the insertion hook: false keeps the entity.
using EditorRemoveHook = EditorInsertHook;
/// A cheat-panel button was clicked: (the button's GUI view, the store, the entity offering it).
using CheatButtonHook = void (*)(const std::shared_ptr<void>& button_view, Store& store, const EntityPtr& self);

struct Sprite;

// Headless runs work out a sprite's animation state only when it is read:
// the render refresh notes that the sprite was refreshed, and the state is
// brought up to date (as the eager refresh would have left it) before it is
// read or before an input it follows from is written. A sprite the walk
// does not need (see render_system.cpp) follows its store's clock without
// being visited; the members that decide that (animation, exo,
// hide_after_runs, track_id) tell the walk when one of its sprites changes.

/// The refreshes of one store, by number (from 1), as the sprites it refreshed lazily see them.
struct SpriteClock {
    struct Refresh {
        double ts = 0;
        int frames = 0;
    };
    std::vector<Refresh> refreshes{Refresh{}};
    /// Brings a sprite's state from its `as_of` refresh to refresh `k`.
    void (*settle)(Sprite& s, std::uint32_t k) = nullptr;
    std::uint32_t latest() const { return static_cast<std::uint32_t>(refreshes.size() - 1); }
    /// The stand-in's interned frame names, kept alive with the clock.
    std::shared_ptr<void> names;
};

/// What a sprite keeps for its lazy state. A copy starts unrefreshed; an
/// assignment keeps the target's own bookkeeping (its values become the
/// state as of its last refresh, as an eager store would hold them).
struct SpriteLazy {
    std::shared_ptr<const SpriteClock> clock;
    /// The refresh the stored state holds, and the last one that walked the
    /// sprite (k_follows: every refresh of the clock so far).
    std::uint32_t as_of = 0;
    std::uint32_t seen = 0;
    static constexpr std::uint32_t k_follows = UINT32_MAX;
    /// Kept on a store's walk lists or following its clock; a change of
    /// what decides that makes the walk build its lists again.
    bool listed = false;
    /// Its place on the walk's list of eagerly refreshed sprites, if any.
    std::uint32_t eager_at = UINT32_MAX;
    /// Under the checking switch: the eager state, refreshed alongside.
    bool shadowed = false;
    std::optional<bool> shadow_sync_flag;
    double shadow_runs = 0;
    double shadow_frame_idx = 1;
    std::optional<Name> shadow_frame_name;

    SpriteLazy() = default;
    SpriteLazy(const SpriteLazy&) {}
    SpriteLazy& operator=(const SpriteLazy&) { return *this; }
};

/// Set once from ZQ_LAZY_CHECK: every read of a lazy state is compared with the eager one.
/// Defined with the sprite's code, so a program that only includes this header needs none of it.
bool sprite_lazy_check();
extern const bool k_sprite_lazy_check;

enum SpriteSlot : int {
    k_sprite_prefix,
    k_sprite_name,
    k_sprite_loop,
    k_sprite_animated,
    k_sprite_sync_idx,
    k_sprite_time_offset,
    k_sprite_fps,
    k_sprite_ts,
    k_sprite_runs,
    k_sprite_frame_idx,
    k_sprite_frame_name,
    k_sprite_sync_flag,
    k_sprite_exo,
    k_sprite_hide_after_runs,
    k_sprite_track_id,
    k_sprite_animation,
};
/// Members whose writes can change which sprites the headless walk visits.
constexpr bool sprite_kind_slot(int slot) {
    return slot >= k_sprite_exo;
}
template <int Slot>
Sprite& sprite_owning(const void* field);
/// Before an input or the state changes: the state as of the last refresh.
void sprite_before_write(Sprite& s);
/// Before the state is read.
void sprite_before_read(const Sprite& s);
/// After a member that decides the walk's lists was written.
void sprite_kind_written(Sprite& s);

/// An input of a class type: reads as the value, writes bring the state up to date first.
template <class T, int Slot>
class SpriteInput : public T {
public:
    static constexpr bool k_sprite_member = true;
    using value_type = T;
    SpriteInput() = default;
    SpriteInput(const SpriteInput& o) : T(o.get()) {}
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, SpriteInput> && std::is_constructible_v<T, U &&>)
    SpriteInput(U&& u) : T(std::forward<U>(u)) {}
    SpriteInput& operator=(const SpriteInput& o) {
        if (this != &o) {
            sprite_before_write(sprite_owning<Slot>(this));
            T::operator=(o.get());
            kind_written();
        }
        return *this;
    }
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, SpriteInput> && std::is_assignable_v<T&, U &&>)
    SpriteInput& operator=(U&& u) {
        if constexpr (std::is_same_v<T, Name>) {
            // Facing choices write the name every tick, mostly unchanged.
            const Name n(std::forward<U>(u));
            if (n == get()) return *this;
            sprite_before_write(sprite_owning<Slot>(this));
            T::operator=(n);
        } else {
            sprite_before_write(sprite_owning<Slot>(this));
            T::operator=(std::forward<U>(u));
        }
        kind_written();
        return *this;
    }
    const T& get() const { return *this; }
    T& raw() { return *this; }
    const T& raw() const { return *this; }
    template <class F>
    bool modify(F&& f) {
        sprite_before_write(sprite_owning<Slot>(this));
        const bool done = f(raw());
        kind_written();
        return done;
    }
    // An optional's mutators go through the hook; its element reads only.
    void reset()
        requires requires(T& t) { t.reset(); }
    {
        sprite_before_write(sprite_owning<Slot>(this));
        T::reset();
        kind_written();
    }
    template <class... A>
    decltype(auto) emplace(A&&... a)
        requires requires(T& t) { t.emplace(std::forward<A>(a)...); }
    {
        sprite_before_write(sprite_owning<Slot>(this));
        decltype(auto) made = T::emplace(std::forward<A>(a)...);
        kind_written();
        return made;
    }
    decltype(auto) operator*() const
        requires requires(const T& t) { *t; }
    {
        return *get();
    }
    decltype(auto) operator->() const
        requires requires(const T& t) { t.operator->(); }
    {
        return get().operator->();
    }
    decltype(auto) value() const
        requires requires(const T& t) { t.value(); }
    {
        return get().value();
    }

private:
    void kind_written() {
        if constexpr (sprite_kind_slot(Slot)) sprite_kind_written(sprite_owning<Slot>(this));
    }
};

/// A number or flag of the sprite; a state one (`State`) is brought up to date when read.
template <class T, int Slot, bool State>
class SpriteScalar {
public:
    static constexpr bool k_sprite_member = true;
    using value_type = T;
    SpriteScalar() = default;
    // From whole numbers only (the defaults): a conditional mixing a member
    // with a fraction reads the member, and one with a whole number does not compile.
    template <class U>
        requires std::integral<U>
    SpriteScalar(U v) : m_v(static_cast<T>(v)) {}
    SpriteScalar(const SpriteScalar& o) : m_v(o.get()) {}
    SpriteScalar& operator=(const SpriteScalar& o) { return *this = o.get(); }
    SpriteScalar& operator=(T v) {
        // An input written unchanged (bit for bit: -0 is not 0 here) changes no state.
        if constexpr (!State) {
            if (same_bits(m_v, v)) return *this;
        }
        Sprite& s = sprite_owning<Slot>(this);
        sprite_before_write(s);
        m_v = v;
        if constexpr (State) after_write(s);
        if constexpr (sprite_kind_slot(Slot)) sprite_kind_written(s);
        return *this;
    }
    const T& get() const {
        if constexpr (State) sprite_before_read(sprite_owning<Slot>(this));
        return m_v;
    }
    operator const T&() const { return get(); }
    SpriteScalar& operator+=(T v) { return *this = get() + v; }
    SpriteScalar& operator-=(T v) { return *this = get() - v; }
    T& raw() { return m_v; }
    const T& raw() const { return m_v; }
    template <class F>
    bool modify(F&& f) {
        Sprite& s = sprite_owning<Slot>(this);
        sprite_before_write(s);
        const bool done = f(m_v);
        if constexpr (State) after_write(s);
        if constexpr (sprite_kind_slot(Slot)) sprite_kind_written(s);
        return done;
    }

private:
    static bool same_bits(T a, T b) {
        if constexpr (std::is_same_v<T, double>) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
        } else {
            return a == b;
        }
    }
    static void after_write(Sprite& s);
    T m_v{};
};

/// An optional state member: brought up to date when read.
template <class T, int Slot>
class SpriteState {
public:
    static constexpr bool k_sprite_member = true;
    using value_type = std::optional<T>;
    SpriteState() = default;
    SpriteState(std::optional<T> v) : m_v(std::move(v)) {}
    SpriteState(const SpriteState& o) : m_v(o.get()) {}
    SpriteState& operator=(const SpriteState& o) { return *this = o.get(); }
    SpriteState& operator=(std::optional<T> v) {
        Sprite& s = sprite_owning<Slot>(this);
        sprite_before_write(s);
        m_v = std::move(v);
        after_write(s);
        return *this;
    }
    void reset() { *this = std::nullopt; }
    void emplace(T v) { *this = std::optional<T>(std::move(v)); }
    const std::optional<T>& get() const {
        sprite_before_read(sprite_owning<Slot>(this));
        return m_v;
    }
    operator const std::optional<T>&() const { return get(); }
    bool has_value() const { return get().has_value(); }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *get(); }
    const T* operator->() const { return &*get(); }
    const T& value() const { return get().value(); }
    template <class U>
    T value_or(U&& u) const {
        return get().value_or(std::forward<U>(u));
    }
    friend bool operator==(const SpriteState& a, const std::optional<T>& b) { return a.get() == b; }
    friend bool operator==(const SpriteState& a, const T& b) { return a.get() == b; }
    std::optional<T>& raw() { return m_v; }
    const std::optional<T>& raw() const { return m_v; }
    template <class F>
    bool modify(F&& f) {
        Sprite& s = sprite_owning<Slot>(this);
        sprite_before_write(s);
        const bool done = f(m_v);
        after_write(s);
        return done;
    }

private:
    static void after_write(Sprite& s);
    std::optional<T> m_v;
};

using SpritePrefix = SpriteInput<std::optional<Name>, k_sprite_prefix>;
using SpriteName = SpriteInput<Name, k_sprite_name>;
using SpriteLoop = SpriteScalar<bool, k_sprite_loop, false>;
using SpriteAnimated = SpriteScalar<bool, k_sprite_animated, false>;
using SpriteSyncIdx = SpriteInput<std::optional<double>, k_sprite_sync_idx>;
using SpriteTimeOffset = SpriteScalar<double, k_sprite_time_offset, false>;
using SpriteFps = SpriteInput<std::optional<double>, k_sprite_fps>;
using SpriteTs = SpriteScalar<double, k_sprite_ts, false>;
using SpriteRuns = SpriteScalar<double, k_sprite_runs, true>;
using SpriteFrameIdx = SpriteScalar<double, k_sprite_frame_idx, true>;
using SpriteFrameName = SpriteState<Name, k_sprite_frame_name>;
using SpriteSyncFlag = SpriteState<bool, k_sprite_sync_flag>;
using SpriteExo = SpriteScalar<bool, k_sprite_exo, false>;
using SpriteHideAfterRuns = SpriteInput<std::optional<double>, k_sprite_hide_after_runs>;
using SpriteTrackId = SpriteInput<std::optional<EntityId>, k_sprite_track_id>;
using SpriteAnimation = SpriteInput<Value, k_sprite_animation>;

/// Reflection reads and writes the sprite's wrapped members through them.
template <class W>
    requires W::k_sprite_member
struct Codec<W> {
    using T = typename W::value_type;
    static std::string_view type_name() { return Codec<T>::type_name(); }
    static Value get(const W& w) { return Codec<T>::get(w.get()); }
    static bool set(W& out, const Value& v, std::string& error) {
        return out.modify([&](T& raw) { return Codec<T>::set(raw, v, error); });
    }
    // Only a record's table is shared by a copy; deepening changes no kind.
    static void deepen(W& w)
        requires std::is_same_v<T, Value>
    {
        Codec<T>::deepen(w.raw());
    }
};

// The sprite's fields in reflection order, each tagged by how often the
// render refresh reads it: X rarely, D every tick when drawn, H every tick
// (what behaviours read, kept up to date when nothing draws), F every tick
// and a flag (ignore_start by the animation start an idling unit makes each tick).
#define ZQ_SPRITE_TABLE(X, D, H, F)                                                                             \
    F(SpriteAnimated, animated, true, "the image is an animation looked up by name and clock; false shows image `name`")  \
    F(SpriteExo, exo, false, "skeletal sprite: frame names resolve to skeletal frames")                              \
    X(std::optional<std::vector<std::string>>, exo_hide_prefix, {},                                             \
      "skeletal parts whose name contains one of these fragments are hidden (at most 8); none: no part hidden") \
    X(std::optional<Name>, group, {}, "sprites of one group are started and tested together")                   \
    H(SpritePrefix, prefix, {}, "animation name prefix: the animation is prefix_name")                   \
    H(SpriteName, name, "idle", "animation name, or image name when not animated")                                    \
    D(Vec2, anchor, (Vec2{0.5, 0.5}), "anchor point, fractions of the image size")                              \
    D(Vec2, offset, (Vec2{0, 0}), "offset from the position, world units")                                      \
    D(std::optional<Vec2>, pos, {}, "own position; none: the entity's")                                         \
    F(SpriteLoop, loop, true, "the animation loops")                                                                  \
    X(bool, loop_forced, false, "loops even when started with loop off")                                        \
    F(bool, flip_x, false, "mirrored horizontally")                                                             \
    F(bool, flip_y, false, "mirrored vertically")                                                               \
    D(double, r, 0, "rotation, radians")                                                                        \
    D(std::optional<Vec2>, scale, {}, "scale per axis; none: 1")                                                \
    X(Value, angles, {}, "map of animation group to 1, 2, 3 or 5 names chosen by direction")                    \
    X(Value, angles_flip_horizontal, {}, "two booleans inverting the mirror of a two-name group's names")       \
    X(Value, angles_flip_vertical, {}, "map of group to true: 3- and 5-name groups mirror on the left half")    \
    X(Value, angles_custom, {}, "map of group to 4 or 8 sector limits, degrees")                                \
    X(Value, angles_stickiness, {}, "map of group to degrees the limits move towards the last sector")          \
    D(double, alpha, 255, "opacity 0..255")                                                                     \
    F(bool, hidden, false, "not drawn")                                                                         \
    X(double, hidden_count, 0, "nesting count of hides kept for a restoring show")                              \
    D(double, z, Z_OBJECTS, "draw layer, Z_*")                                                                  \
    D(std::optional<double>, draw_order, {}, "draw slot within the layer; none: the sprite's index")            \
    X(std::optional<std::vector<Name>>, size_names, {}, "names by unit size class")                             \
    X(std::optional<std::vector<Vec2>>, size_scales, {}, "scales by unit size class")                           \
    D(std::optional<double>, sort_y, {}, "fixed depth-sort value replacing y, world units")                     \
    D(std::optional<double>, sort_y_offset, {}, "added to y for depth sorting, world units")                    \
    H(SpriteSyncIdx, sync_idx, {}, "frame index at which sync_flag is set")                             \
    H(SpriteTimeOffset, time_offset, 0, "seconds added to the animation clock")                                           \
    H(SpriteHideAfterRuns, hide_after_runs, {}, "hidden once the animation completed this many runs")         \
    H(SpriteFps, fps, {}, "frame rate of the animation lookup, frames per second")                  \
    X(std::optional<double>, random_ts, {}, "at insertion ts moves up to this many seconds into the past")      \
    F(bool, ignore_start, false, "animation starts of the helpers leave it alone")                              \
    H(SpriteTrackId, track_id, {}, "entity this sprite follows")                                      \
    X(std::optional<double>, track_sprite_id, {}, "index of the followed sprite whose transform is inherited")  \
    X(std::optional<Name>, track_attach_point, {}, "attach point of the followed skeleton")                     \
    X(bool, track_ignore_scale, false, "the attach point's scale is not inherited")                             \
    X(bool, track_ignore_rotation, false, "the attach point's rotation is not inherited")                       \
    H(SpriteTs, ts, 0, "animation start; hidden while the clock is before it")                                    \
    H(SpriteRuns, runs, 0, "state: completed runs of the current animation")                                        \
    H(SpriteFrameIdx, frame_idx, 1, "state: index of the current frame, from 1")                                        \
    H(SpriteFrameName, frame_name, {}, "state: name of the current frame")                                  \
    F(SpriteSyncFlag, sync_flag, {}, "state: reached the sync frame or completed a run this tick")         \
    H(SpriteAnimation, animation, {}, "inline animation record used instead of a name")
#define ZQ_SPRITE_FIELDS(X) ZQ_SPRITE_TABLE(X, X, X, X)
#define ZQ_SPRITE_SKIP(type, name, def, doc)
#define ZQ_SPRITE_BYTES(type, name, def, doc) +sizeof(type)
/// One drawable of an entity. The refresh walks thousands of sprites a tick
/// scattered over the heap, so the members it reads lie together at the
/// start (flags first, packed, then what it reads when nothing draws);
/// reflection keeps the table's order.
struct Sprite {
    ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP, ZQ_DECLARE_FIELD)
    ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP, ZQ_DECLARE_FIELD, ZQ_SPRITE_SKIP)
    ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_DECLARE_FIELD, ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP)
    ZQ_SPRITE_TABLE(ZQ_DECLARE_FIELD, ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP)
    FreeFields extra;
    SpriteLazy lazy;
};
ZQ_DECLARE_SCHEMA(Sprite)

// The wrapped members find their sprite by their place in it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <int Slot>
inline Sprite& sprite_owning(const void* field) {
    constexpr std::size_t offsets[] = {offsetof(Sprite, prefix),      offsetof(Sprite, name),
                                       offsetof(Sprite, loop),        offsetof(Sprite, animated),
                                       offsetof(Sprite, sync_idx),    offsetof(Sprite, time_offset),
                                       offsetof(Sprite, fps),         offsetof(Sprite, ts),
                                       offsetof(Sprite, runs),        offsetof(Sprite, frame_idx),
                                       offsetof(Sprite, frame_name),  offsetof(Sprite, sync_flag),
                                       offsetof(Sprite, exo),         offsetof(Sprite, hide_after_runs),
                                       offsetof(Sprite, track_id),    offsetof(Sprite, animation)};
    return *reinterpret_cast<Sprite*>(const_cast<char*>(static_cast<const char*>(field)) - offsets[Slot]);
}
#pragma GCC diagnostic pop

/// Out of line: brings the state from `as_of` to `seen`, or compares it under the checking switch.
void sprite_settle(Sprite& s);
/// Under the checking switch: a written state member is the eager state too.
void sprite_shadow_written(Sprite& s);
/// Out of line: notes that a listed sprite's kind changed.
void sprite_listed_kind_written();
/// Moves on with every kind write of a listed sprite, in any store.
std::uint64_t sprite_listed_kind_writes();

inline void sprite_before_write(Sprite& s) {
    if (s.lazy.as_of != s.lazy.seen || k_sprite_lazy_check) [[unlikely]] sprite_settle(s);
}
inline void sprite_before_read(const Sprite& s) {
    if (s.lazy.as_of != s.lazy.seen || k_sprite_lazy_check) [[unlikely]] sprite_settle(const_cast<Sprite&>(s));
}
inline void sprite_kind_written(Sprite& s) {
    if (s.lazy.listed) [[unlikely]] sprite_listed_kind_written();
}
template <class T, int Slot, bool State>
void SpriteScalar<T, Slot, State>::after_write(Sprite& s) {
    if (k_sprite_lazy_check) [[unlikely]] sprite_shadow_written(s);
}
template <class T, int Slot>
void SpriteState<T, Slot>::after_write(Sprite& s) {
    if (k_sprite_lazy_check) [[unlikely]] sprite_shadow_written(s);
}
/// The bytes at a sprite's start that hold every member the refresh reads.
inline constexpr std::size_t k_sprite_tick_bytes =
    (0 ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_SPRITE_BYTES, ZQ_SPRITE_BYTES, ZQ_SPRITE_BYTES) + 7) / 8 * 8;
/// The first of them: every member the refresh reads when nothing draws.
inline constexpr std::size_t k_sprite_state_bytes =
    (0 ZQ_SPRITE_TABLE(ZQ_SPRITE_SKIP, ZQ_SPRITE_SKIP, ZQ_SPRITE_BYTES, ZQ_SPRITE_BYTES) + 7) / 8 * 8;

/// Out of line: a render's sprite or frame list was written (any render, in any store).
void render_list_written();
/// Moves on with every write of a render's lists, so the headless walk
/// checks the renders it listed only when one may have changed.
std::uint64_t render_list_writes();

/// An element of a counted list. Assigned or reset in place (by index, a
/// swap, reflection) it moves the list's counter. Bound as its plain handle
/// type and assigned it would not: write through the list.
template <class T, void (*Written)()>
using CountedListItem = CountedWrites<T, Written>;

/// A vector whose writes, and its elements', call `Written`.
template <class T, void (*Written)()>
class CountedList : private std::vector<CountedListItem<T, Written>> {
    using Base = std::vector<CountedListItem<T, Written>>;

public:
    using typename Base::const_iterator;
    using typename Base::const_pointer;
    using typename Base::const_reference;
    using typename Base::const_reverse_iterator;
    using typename Base::difference_type;
    using typename Base::iterator;
    using typename Base::pointer;
    using typename Base::reference;
    using typename Base::reverse_iterator;
    using typename Base::size_type;
    using typename Base::value_type;

    CountedList() = default;
    CountedList(std::initializer_list<CountedListItem<T, Written>> items) : Base(items) {}
    /// A new list counts no write.
    CountedList(const std::vector<T>& items) : Base(items.begin(), items.end()) {}
    CountedList(const CountedList&) = default;
    CountedList(CountedList&&) noexcept = default;
    ~CountedList() = default;
    // Built aside and swapped in, so no element is assigned (each would count).
    CountedList& operator=(const CountedList& o) {
        if (this != &o) {
            Base copy(o.items());
            Written();
            Base::swap(copy);
        }
        return *this;
    }
    CountedList& operator=(CountedList&& o) noexcept {
        Written();
        Base::operator=(std::move(static_cast<Base&>(o)));
        return *this;
    }

    using Base::at;
    using Base::back;
    using Base::begin;
    using Base::capacity;
    using Base::cbegin;
    using Base::cend;
    using Base::crbegin;
    using Base::crend;
    using Base::data;
    using Base::empty;
    using Base::end;
    using Base::front;
    using Base::operator[];
    using Base::rbegin;
    using Base::rend;
    using Base::reserve;
    using Base::size;

    template <class U>
    void push_back(U&& v) {
        Written();
        Base::push_back(std::forward<U>(v));
    }
    template <class... A>
    reference emplace_back(A&&... a) {
        Written();
        return Base::emplace_back(std::forward<A>(a)...);
    }
    void pop_back() {
        Written();
        Base::pop_back();
    }
    void clear() {
        Written();
        Base::clear();
    }
    template <class... A>
    void resize(A&&... a) {
        Written();
        Base::resize(std::forward<A>(a)...);
    }
    template <class... A>
    iterator erase(A&&... a) {
        Written();
        return Base::erase(std::forward<A>(a)...);
    }
    template <class... A>
    iterator insert(A&&... a) {
        Written();
        return Base::insert(std::forward<A>(a)...);
    }
    template <class... A>
    void assign(A&&... a) {
        Written();
        Base::assign(std::forward<A>(a)...);
    }
    void swap(CountedList& o) noexcept {
        Written();
        Base::swap(o);
    }

    const Base& items() const { return *this; }
    /// A copy as a plain vector, for readers written for one; a plain
    /// vector cannot be bound to the list itself, so no write goes past it.
    operator std::vector<T>() const { return std::vector<T>(Base::begin(), Base::end()); }
    /// Writes that do not count: for a walk that reads the list again itself
    /// (the render system), and for the codec, which counts itself.
    Base& uncounted() { return *this; }

    friend bool operator==(const CountedList& a, const CountedList& b) { return a.items() == b.items(); }
};

template <class T, void (*Written)()>
struct Codec<CountedList<T, Written>> {
    using List = std::vector<CountedListItem<T, Written>>;
    using C = Codec<List>;
    static std::string_view type_name() { return C::type_name(); }
    static Value get(const CountedList<T, Written>& l) { return C::get(l.items()); }
    static bool set(CountedList<T, Written>& out, const Value& v, std::string& error) {
        Written();
        return C::set(out.uncounted(), v, error);
    }
    static void deepen(CountedList<T, Written>& l)
        requires requires(List& list) { C::deepen(list); }
    {
        Written();
        C::deepen(l.uncounted());
    }
    static std::size_t length(const CountedList<T, Written>& l) { return l.size(); }
    static Value index_get(const CountedList<T, Written>& l, std::size_t i) { return C::index_get(l.items(), i); }
    static bool index_set(CountedList<T, Written>& l, std::size_t i, const Value& v, std::string& error) {
        Written();
        return C::index_set(l.uncounted(), i, v, error);
    }
    // Descending reaches an element's record, not the list.
    static Node index_descend(CountedList<T, Written>& l, std::size_t i) { return C::index_descend(l.uncounted(), i); }
};

/// A deep copy made element by element, as a vector's is; a new list counts no write.
template <class T, void (*Written)()>
inline CountedList<T, Written> deep_made(const CountedList<T, Written>& from) {
    CountedList<T, Written> copy;
    auto& items = copy.uncounted();
    items.reserve(from.size());
    for (const T& e : from) items.emplace_back(deep_made(e));
    return copy;
}

/// A render's list of sprites or frames: its writes move the list writes.
template <class T>
using RenderList = CountedList<T, &render_list_written>;
template <class T>
using RenderListItem = CountedListItem<T, &render_list_written>;

using SpriteList = RenderList<Ref<Sprite>>;
using FrameList = RenderList<std::shared_ptr<RenderFrame>>;

#define ZQ_RENDER_FIELDS(X)                                                                       \
    X(SpriteList, sprites, {}, "drawn in list order; one sprite at registration")  \
    X(FrameList, frames, {}, "one frame per sprite, same index; the render system's")
/// The drawables of an entity.
/// What the headless walk last listed of a render: its entity and, by index,
/// the sprite (kept alive, so it can be taken off the lists) and frame it
/// held. A copy starts unlisted; an assignment keeps the target's own.
struct RenderWalk {
    struct Entry {
        Ref<Sprite> sprite;
        const RenderFrame* frame = nullptr;
    };
    const void* owner = nullptr;  // none: not listed
    bool tracks = false;
    std::vector<Entry> entries;

    RenderWalk() = default;
    RenderWalk(const RenderWalk&) {}
    RenderWalk& operator=(const RenderWalk&) { return *this; }
};

struct Render {
    ZQ_RENDER_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
    RenderWalk walk;
};
ZQ_DECLARE_SCHEMA(Render)

using TweenWrites = WriteCounter<struct TweenWriteKind>;
/// A field of a tween or of a tween property was written (any record, in any store).
inline void tween_written() { TweenWrites::written(); }
/// Moves on with every such write, so the tween system can replay a tween
/// held at its last key without reading its records while it stands still.
inline std::uint64_t tween_writes() { return TweenWrites::writes(); }

/// A flag of a tween record whose writes move the tween writes.
using TweenFlag = CountedFlag<&tween_written>;

/// A member of a tween record whose writes move the tween writes. Bound as
/// its plain type and assigned, or written through `*`, it would not count:
/// assign the member itself.
template <class T>
using TweenCounted = CountedWrites<T, &tween_written>;
/// A tween record's list whose writes, and its elements', move the tween writes.
template <class T>
using TweenList = CountedList<T, &tween_written>;

// Keyframes stay dynamic values: a keyframe's time or value may be a text
// that is evaluated once when the entity is inserted.
#define ZQ_TWEEN_PROP_NAME_FIELD(X) X(TweenCounted<Name>, name, "alpha", "the sprite field set")
#define ZQ_TWEEN_PROP_FLAG_FIELDS(X)                                         \
    X(TweenFlag, disabled, false, "does nothing")                           \
    X(TweenFlag, ignore_reverse, false, "plays forwards in a reversed tween")
#define ZQ_TWEEN_PROP_INTERP_FIELD(X) \
    X(TweenCounted<std::optional<Name>>, interp, {}, "interpolation of keyframes naming none; none: linear")
#define ZQ_TWEEN_PROP_KEYS_FIELD(X) \
    X(TweenList<Value>, keys, {}, "keyframes {time in seconds, value, optional interpolation}")
#define ZQ_TWEEN_PROP_MODE_FIELDS(X)                                               \
    X(TweenFlag, loop, false, "the clock wraps around the keyframe span")         \
    X(TweenFlag, multiply, false, "the value multiplies the field instead of replacing it")
#define ZQ_TWEEN_PROP_PLAY_FIELDS(X)                                                        \
    X(TweenCounted<Value>, sprite_id, 1, "index of the sprite set, or a list of indexes")  \
    X(TweenCounted<std::optional<double>>, time_offset, {}, "seconds added to the clock")  \
    X(TweenCounted<std::optional<double>>, ts, {}, "own start; none: the tween's")
#define ZQ_TWEEN_PROP_FIELDS(X)    \
    ZQ_TWEEN_PROP_NAME_FIELD(X)    \
    ZQ_TWEEN_PROP_FLAG_FIELDS(X)   \
    ZQ_TWEEN_PROP_INTERP_FIELD(X)  \
    ZQ_TWEEN_PROP_KEYS_FIELD(X)    \
    ZQ_TWEEN_PROP_MODE_FIELDS(X)   \
    ZQ_TWEEN_PROP_PLAY_FIELDS(X)
// In memory the flags come together and `interp`, read only between two
// keys, goes behind what every play reads.
#define ZQ_TWEEN_PROP_LAYOUT(X)    \
    ZQ_TWEEN_PROP_NAME_FIELD(X)    \
    ZQ_TWEEN_PROP_FLAG_FIELDS(X)   \
    ZQ_TWEEN_PROP_MODE_FIELDS(X)   \
    ZQ_TWEEN_PROP_KEYS_FIELD(X)    \
    ZQ_TWEEN_PROP_PLAY_FIELDS(X)   \
    ZQ_TWEEN_PROP_INTERP_FIELD(X)
/// What the tween system keeps of a property's keyframes between ticks
/// (framework/sim/tween_system.cpp): the keys read out of their tables when
/// they are all plain numbers or all vectors {time, value, interpolation}.
/// Kept in the record, so a play finds it without a search. It stands while
/// the list holds as many keys, each at the revision its table had (and each
/// vector at its own): no two tables ever share a revision, so a copy of the
/// record carries a sound memo too. The tables read are kept (Table::keep),
/// so while no kept table was written or ended, the same tables at the same
/// addresses prove it without reading them. Its parts lie in the record
/// where a play reads them: the head beside the flags, the keys after the
/// play's fields, the rest behind.
struct TweenKeysMemo {
    static constexpr std::size_t max_keys = 6;
    enum class Kind : std::uint8_t { unread, other, numbers, vectors };
    struct Head {
        std::uint8_t count = 0;
        Kind kind = Kind::unread;
        // Times strictly increasing: a clock at either end needs no search.
        bool ascending = false;
        // The list read, by its size in bytes (no division by a Value's
        // size); unread matches no list but an empty one, where it plays
        // as the keys do.
        std::uint8_t span = 0;
    };
    // What a play reads of one key, together.
    struct Key {
        const void* table = nullptr;  // compared, never read through
        double time = 0;
        double value = 0;  // a vector's x
    };
    std::array<Key, max_keys> keys{};
    // The key's own interpolation; none defers to the property's.
    std::array<std::optional<EaseKind>, max_keys> interps{};
    // The keys' and vectors' revisions (the proof by reading), the vectors'
    // y, and the property's interpolation as last parsed into prop_kind.
    struct Rest {
        std::array<std::uint64_t, max_keys> revisions{};
        std::array<double, max_keys> ys{};  // vectors' y
        std::array<std::uint64_t, max_keys> vector_revisions{};
        std::optional<Name> prop_interp;
        EaseKind prop_kind = EaseKind::linear;
    };
};

/// What the tween system keeps of the sprite a property last set
/// (framework/sim/tween_system.cpp): the sprite at an index of `owner`'s
/// render (none: no sprite there) as of a span of that system's ticks in
/// which no render handle, no sprite list of any entity and no kept table
/// was written; the sprite stands in later spans while no render handle or
/// sprite list is written. The word is the index's bits with the span in the
/// low bits a whole index leaves clear, so the memo fits the line of the keys. The owner is held
/// weakly, so no other entity takes its place while the memo names it. What
/// it says is true of that entity whatever property holds it, so a copy of
/// the record carries a sound memo too.
struct TweenSpriteMemo {
    std::weak_ptr<const void> owner;
    Sprite* sprite = nullptr;
    std::uint64_t word = 0;
};

/// One animated sprite field. What a play reads, fields and memos, fills
/// the record's first three cache lines.
struct alignas(64) TweenProp {
    ZQ_TWEEN_PROP_NAME_FIELD(ZQ_DECLARE_FIELD)
    ZQ_TWEEN_PROP_FLAG_FIELDS(ZQ_DECLARE_FIELD)
    ZQ_TWEEN_PROP_MODE_FIELDS(ZQ_DECLARE_FIELD)
    mutable TweenKeysMemo::Head keys_head;
    ZQ_TWEEN_PROP_KEYS_FIELD(ZQ_DECLARE_FIELD)
    ZQ_TWEEN_PROP_PLAY_FIELDS(ZQ_DECLARE_FIELD)
    mutable TweenSpriteMemo sprite_memo;
    mutable TweenKeysMemo keys_memo;
    ZQ_TWEEN_PROP_INTERP_FIELD(ZQ_DECLARE_FIELD)
    mutable TweenKeysMemo::Rest keys_rest;
    FreeFields extra;
};
static_assert(offsetof(TweenProp, keys_memo) + 2 * sizeof(TweenKeysMemo::Key) <= 192,
              "a two-key play reads the record's first three lines");
static_assert(TweenKeysMemo::max_keys * sizeof(Value) <= UINT8_MAX, "the head's span holds every list read");
ZQ_DECLARE_SCHEMA(TweenProp)

#define ZQ_TWEEN_LIST_FIELD(X) \
    X(TweenList<Ref<TweenProp>>, props, {}, "animated properties; one at registration")
#define ZQ_TWEEN_FLAG_FIELDS(X)                                                     \
    X(TweenFlag, remove, true, "remove the entity once every property finished")   \
    X(TweenFlag, reverse, false, "keyframes play backwards")                       \
    X(TweenFlag, disabled, false, "does nothing")                                  \
    X(TweenFlag, run_once, false, "disabled when it finishes")
#define ZQ_TWEEN_TS_FIELD(X) \
    X(TweenCounted<std::optional<double>>, ts, {}, "start of the properties without their own; none: the sprite's")
#define ZQ_TWEEN_RANDOM_TS_FIELD(X) \
    X(TweenCounted<std::optional<double>>, random_ts, {}, "at insertion ts becomes random in (-random_ts, 0), seconds")
#define ZQ_TWEEN_FIELDS(X)    \
    ZQ_TWEEN_LIST_FIELD(X)    \
    ZQ_TWEEN_FLAG_FIELDS(X)   \
    ZQ_TWEEN_TS_FIELD(X)      \
    ZQ_TWEEN_RANDOM_TS_FIELD(X)
/// What the tween system keeps of a tween whose one property holds its last
/// key, or plays between a few number keys (framework/sim/tween_system.cpp):
/// the sprite it sets, the value or the keys and what its clock is made of,
/// as of a span of that system's ticks in which
/// no tween field, render handle, sprite list or kept table was written.
/// The owner is held weakly, so no other entity takes its place while the
/// memo names it. A copy starts empty and an assignment empties the target:
/// the sprite is its owner's, not the record's.
struct TweenHeldMemo {
    enum Flags : std::uint8_t { vector = 1, sprite_clock = 2 };
    /// The span it was made in; 0: none. A copy starts empty and an
    /// assignment empties the target: the sprite is its owner's, not the record's.
    struct Span {
        std::uint64_t value = 0;
        Span() = default;
        Span(const Span&) {}
        Span& operator=(const Span&) {
            value = 0;
            return *this;
        }
    };
    struct Play {
        std::weak_ptr<const void> owner;
        Sprite* sprite = nullptr;
        Name field;
        double x = 0, y = 0;  // y: a vector's
        double start = 0;     // unless the sprite's clock
        double offset = 0;
    };
    /// A play whose value still moves, of a few number keys: their times and
    /// values, and the easing of the segment each starts, as the play read them.
    struct Moving {
        static constexpr std::size_t max_keys = 3;
        std::array<double, max_keys> times{};
        std::array<double, max_keys> values{};
        std::array<EaseKind, max_keys - 1> eases{};
        std::uint8_t count = 0;
    };
};

/// Keyframe animation of sprite fields. What a tick reads of it fits one
/// cache line, when it starts one; a held replay reads the next one too,
/// and a moving one the third.
struct alignas(64) Tween {
    ZQ_TWEEN_LIST_FIELD(ZQ_DECLARE_FIELD)
    ZQ_TWEEN_FLAG_FIELDS(ZQ_DECLARE_FIELD)
    mutable std::uint8_t held_flags = 0;
    ZQ_TWEEN_TS_FIELD(ZQ_DECLARE_FIELD)
    mutable TweenHeldMemo::Span held_span;
    mutable double held_last_time = 0;
    mutable TweenHeldMemo::Play held;
    mutable TweenHeldMemo::Moving moving;
    ZQ_TWEEN_RANDOM_TS_FIELD(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
static_assert(offsetof(Tween, held_last_time) + sizeof(double) <= 64 &&
                  offsetof(Tween, held) + sizeof(TweenHeldMemo::Play) <= 128 &&
                  offsetof(Tween, moving) + sizeof(TweenHeldMemo::Moving) <= 192,
              "a visit reads the record's first line, a held replay the second, a moving one the third");
ZQ_DECLARE_SCHEMA(Tween)

#define ZQ_TIMED_FIELDS(X)                                                                            \
    X(std::optional<double>, duration, {}, "removed once the sprite's clock passed this, seconds")   \
    X(std::optional<double>, runs, 1, "removed once the sprite completed this many runs")             \
    X(double, sprite_id, 1, "index of the sprite watched")                                           \
    X(bool, disabled, false, "never removes")
/// Removal once one sprite's animation ended.
struct Timed {
    ZQ_TIMED_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Timed)

#define ZQ_FADE_FIELDS(X)                                               \
    X(double, duration, 0, "seconds of the fade; not read by the framework") \
    X(double, after, 0, "seconds before it starts; not read by the framework") \
    X(double, ts, 0, "time stamp; not read by the framework")
/// Fade timing.
struct Fade {
    ZQ_FADE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Fade)

#define ZQ_TEXT_FIELDS(X)                                                                                  \
    X(std::string, text, "", "the text")                                                                  \
    X(Vec2, size, (Vec2{0, 0}), "box size of the image, world units")                                     \
    X(Name, font, "Comic Book Italic-13", "font name; not read by the framework (font_name is)")          \
    X(Value, color, (Table::make({94, 217, 229})), "colour channels 0..255")                              \
    X(Name, alignment, "center", "horizontal alignment")                                                  \
    X(std::optional<double>, sprite_id, {}, "index of the sprite showing the image")                      \
    X(bool, debug_bg, false, "draw a background, for debugging")
/// A text rendered into an image at insertion.
struct Text {
    ZQ_TEXT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Text)

#define ZQ_TEXTS_FIELDS(X) X(std::vector<Ref<Text>>, list, {}, "the texts; one at registration")
/// The texts of an entity.
struct Texts {
    ZQ_TEXTS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Texts)

// Keyframe lists are spread evenly over a particle's life.
#define ZQ_PARTICLE_SYSTEM_FIELDS(X)                                                                            \
    X(std::vector<double>, alphas, (std::vector<double>{255}), "opacity keyframes 0..255")                     \
    X(Vec2, anchor, (Vec2{0.5, 0.5}), "anchor of every particle image, fractions of its size")                 \
    X(bool, animated, false, "particles play an animation instead of a still image")                          \
    X(std::optional<double>, animation_fps, {}, "playback rate of that animation, frames per second")         \
    X(bool, cycle_names, false, "names are taken in turn instead of at random")                               \
    X(std::optional<double>, draw_order, {}, "draw slot of all particles; none: each particle's birth time")  \
    X(double, emission_rate, 1, "particles per second")                                                       \
    X(bool, emit, true, "emitting")                                                                           \
    X(std::optional<Vec2>, emit_area_spread, {}, "size of the rectangle around the emitter particles are born in") \
    X(double, emit_direction, 0, "direction of the emission speed, radians")                                  \
    X(std::optional<double>, emit_duration, {}, "seconds after which emission stops")                         \
    X(std::optional<Vec2>, emit_offset, {}, "offset of the birth point")                                      \
    X(std::optional<double>, emit_rotation, {}, "fixed rotation of new particles, radians")                   \
    X(double, emit_rotation_spread, 0, "random rotation spread, radians")                                     \
    X(std::optional<MinMax>, emit_speed, {}, "speed range, units per second; none: still")     \
    X(double, emit_spread, 0, "random direction spread, radians")                                             \
    X(bool, loop, true, "particle animations loop")                                                           \
    X(std::optional<Name>, name, {}, "image or animation of the particles")                                   \
    X(std::optional<std::vector<Name>>, names, {}, "names each particle takes one of")                        \
    X(MinMax, particle_lifetime, (MinMax{0.9, 1}), "lifetime range, seconds")    \
    X(bool, scale_same_aspect, true, "one random scale factor for both axes")                                 \
    X(std::optional<MinMax>, scale_var, {}, "range of the random scale factor")                \
    X(std::vector<double>, scales_x, {}, "x scale keyframes")                                                 \
    X(std::vector<double>, scales_y, {}, "y scale keyframes")                                                 \
    X(std::optional<double>, sort_y, {}, "fixed depth-sort value of the particles")                           \
    X(std::optional<double>, sort_y_offset, {}, "depth-sort offset of the particles")                         \
    X(std::optional<std::vector<double>>, sort_y_offsets, {}, "depth-sort offset keyframes")                  \
    X(std::optional<double>, source_lifetime, {}, "seconds after which the emitter stops and goes once empty") \
    X(std::optional<MinMax>, spin, {}, "rotation speed range, radians per second")             \
    X(std::optional<EntityId>, track_id, {}, "entity the emitter follows")                                    \
    X(std::optional<Vec2>, track_offset, {}, "offset from the followed entity")                               \
    X(bool, track_rotation, false, "new particles take the followed entity's rotation")                       \
    X(bool, track_direction, false, "the emission direction turns with the followed entity")                  \
    X(std::optional<double>, track_sprite_id, {}, "followed sprite whose skeleton is followed")               \
    X(std::optional<Name>, track_attach_point, {}, "attach point of that skeleton")                           \
    X(double, ts_offset, 0, "seconds added to the emission clock")                                            \
    X(double, z, Z_BULLET_PARTICLES, "draw layer of the particles, Z_*")                                      \
    X(ShaderChoice, shader, {}, "shader of the particles: a name or the shader itself")                       \
    X(Value, shader_args, {}, "shader arguments")                                                             \
    X(std::vector<Value>, frames, {}, "not read by the framework")                                            \
    X(std::vector<std::shared_ptr<Particle>>, particles, {}, "the live particles")                            \
    X(std::optional<double>, emit_ts, {}, "state: emission clock; a template may preset it")                  \
    X(std::optional<double>, ts, {}, "state: insertion time stamp")                                           \
    X(std::optional<Vec2>, last_pos, {}, "state: where the last emission ended")                              \
    X(std::optional<double>, emit_duration_ts, {}, "state: start of the emission period")                     \
    X(std::optional<double>, _last_name_idx, {}, "state: last name index taken with cycle_names")
/// A particle emitter.
struct ParticleSystem {
    ZQ_PARTICLE_SYSTEM_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(ParticleSystem)

#define ZQ_DELAYED_PLAY_FIELDS(X)                                                                          \
    X(double, min_delay, 1, "shortest pause between plays, seconds")                                      \
    X(double, max_delay, 5, "longest pause between plays, seconds")                                       \
    X(std::optional<double>, play_duration, {}, "the play loops for this many seconds instead of once")   \
    X(double, flip_chance, 0, "chance 0..1 of mirroring at start and before each play")                   \
    X(std::optional<Name>, idle_animation, "idle", "animation between plays; none: hidden between plays") \
    X(Name, play_animation, "play", "the animation played")                                               \
    X(Name, clicked_animation, "clicked", "played when the required clicks are reached")                  \
    X(bool, loop_idle, false, "idle loops at start and after each play")                                  \
    X(bool, loop_play, false, "idle loops after a clicked reaction")                                      \
    X(std::optional<Name>, play_sound, {}, "sound of each play")                                          \
    X(std::optional<Name>, click_sound, {}, "sound of each click short of the required number")           \
    X(std::optional<Name>, clicked_sound, {}, "sound when the required clicks are reached")               \
    X(std::optional<double>, required_clicks, {}, "clicks needed; none: clicks are ignored")              \
    X(std::optional<Name>, required_clicks_fx, {}, "effect placed when the clicks are reached")           \
    X(bool, required_clicks_hides, false, "hide instead of playing clicked_animation")                    \
    X(bool, play_once, false, "removed after the clicked reaction")                                       \
    X(bool, click_interrupts, false, "a click cuts the current play short")                               \
    X(std::optional<Name>, achievement, {}, "granted on the clicked reaction")                            \
    X(Value, achievement_flag, {}, "arguments of the achievement flag check made then")                   \
    X(bool, disabled, false, "plays and clicks suspended")                                                \
    X(std::optional<double>, delay, {}, "the chosen pause between plays, seconds")
/// A decoration playing at random intervals and reacting to clicks.
struct DelayedPlay {
    ZQ_DELAYED_PLAY_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(DelayedPlay)

// fxs is keyed from 0 (before the first step) to count + 1 (after the last),
// so it stays a table rather than a list.
#define ZQ_SEQUENCE_FIELDS(X)                                                                    \
    X(std::vector<Value>, steps, {}, "a number waits that many seconds, a text plays that animation once") \
    X(Value, fxs, Table::make(), "effect template placed before step i, keys 0 .. count + 1")    \
    X(double, sprite_id, 1, "index of the sprite played")                                        \
    X(bool, loop, false, "runs the steps again and again")
/// A decoration running a list of steps, then removing itself.
struct Sequence {
    ZQ_SEQUENCE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Sequence)

#define ZQ_DELAYED_SEQUENCE_FIELDS(X)                                                  \
    X(double, min_delay, 1, "shortest pause before each play, whole seconds")         \
    X(double, max_delay, 5, "longest pause before each play, whole seconds")          \
    X(std::vector<Name>, animations, {}, "animations played once each, in turn")       \
    X(bool, random, false, "the animations are picked at random")
/// A decoration that shows itself and plays its animations after random pauses.
struct DelayedSequence {
    ZQ_DELAYED_SEQUENCE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(DelayedSequence)

#define ZQ_CLICK_PLAY_FIELDS(X)                                                                            \
    X(double, required_clicks, 1, "clicks before the reaction")                                           \
    X(Name, click_animation, "clicked", "played once on the reaction")                                    \
    X(std::optional<Name>, idle_animation, "idle", "looped after the reaction; none: hidden")             \
    X(std::optional<Name>, achievement, {}, "granted on the reaction")                                    \
    X(Value, achievement_flag, {}, "arguments of the achievement flag check made then")                   \
    X(bool, play_once, false, "hides and removes itself after the first reaction")
/// A decoration reacting once enough clicks are made.
struct ClickPlay {
    ZQ_CLICK_PLAY_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(ClickPlay)

#define ZQ_IDLE_FLIP_FIELDS(X)     \
    ZQ_IDLE_FLIP_COOLDOWN_FIELD(X) \
    ZQ_IDLE_FLIP_CHOICE_FIELDS(X)  \
    ZQ_IDLE_FLIP_LOOP_FIELD(X)     \
    ZQ_IDLE_FLIP_TS_FIELD(X)       \
    ZQ_IDLE_FLIP_DIR_FIELD(X)      \
    ZQ_IDLE_FLIP_COUNT_FIELDS(X)
#define ZQ_IDLE_FLIP_COOLDOWN_FIELD(X) X(double, cooldown, 5, "seconds of continuous idling between fidgets")
#define ZQ_IDLE_FLIP_CHOICE_FIELDS(X)                                                                       \
    X(double, chance, 0.4, "chance 0..1 of mirroring the sprite at a fidget")                              \
    X(double, walk_dist, 0, "not read by the framework")                                                   \
    X(std::optional<std::vector<Name>>, animations, {}, "idle animations a fidget picks from")
#define ZQ_IDLE_FLIP_LOOP_FIELD(X) X(bool, loop, true, "the idle animation loops")
#define ZQ_IDLE_FLIP_TS_FIELD(X) X(double, ts, 0, "time stamp of the last idle tick")
#define ZQ_IDLE_FLIP_DIR_FIELD(X) X(double, last_dir, 1, "not read by the framework")
#define ZQ_IDLE_FLIP_COUNT_FIELDS(X)                                                                        \
    X(Name, last_animation, "idle", "the idle animation in use")                                           \
    X(double, ts_counter, 0, "seconds idled since the last fidget")
// The members in memory order; the schema keeps the list's. Every idle
// soldier, knight and hero reads the first five each tick: 33 bytes, on the
// record's first line (the block header takes 16 bytes of it).
#define ZQ_IDLE_FLIP_LAYOUT(X)     \
    ZQ_IDLE_FLIP_COOLDOWN_FIELD(X) \
    ZQ_IDLE_FLIP_TS_FIELD(X)       \
    ZQ_IDLE_FLIP_COUNT_FIELDS(X)   \
    ZQ_IDLE_FLIP_LOOP_FIELD(X)     \
    ZQ_IDLE_FLIP_CHOICE_FIELDS(X)  \
    ZQ_IDLE_FLIP_DIR_FIELD(X)
/// Idle fidgeting of soldiers.
struct IdleFlip {
    ZQ_IDLE_FLIP_LAYOUT(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
static_assert(offsetof(IdleFlip, loop) < 48, "an idle tick's fields pass the record's first line");
ZQ_DECLARE_SCHEMA(IdleFlip)

#define ZQ_EDITOR_FIELDS(X)                                                                        \
    X(double, game_mode, 0, "0: placed in every game mode; otherwise only in that GAME_MODE_*")   \
    X(bool, scaffold, false, "exists only in the editor")                                         \
    X(Value, props, {}, "list of {property path, PT_* kind, ...} the editor offers")              \
    X(std::optional<Name>, device_profile, {}, "DEVICE_PROFILE_* the entity belongs to")
/// Level-editor data of an entity.
struct Editor {
    ZQ_EDITOR_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Editor)

#define ZQ_EDITOR_SCRIPT_FIELDS(X)                                                            \
    X(EditorInsertHook, insert, nullptr, "called on insertion in the editor; false refuses") \
    X(EditorRemoveHook, remove, nullptr, "called on removal in the editor; false keeps")     \
    X(EditorUpdateHook, update, nullptr, "the routine, resumed once per editor tick")        \
    X(double, runs, 1, "starts of the routine left: 0 never again, negative without end")    \
    X(RoutinePtr, co, {}, "the running routine")
/// Behaviour hooks run only by the level editor's simulation.
struct EditorScript {
    ZQ_EDITOR_SCRIPT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(EditorScript)

#define ZQ_CHEATS_TEXT_BUTTON_FIELDS(X)                                 \
    X(std::optional<std::string>, text, {}, "button label")            \
    X(CheatButtonHook, fn, nullptr, "called when the button is clicked")
/// One cheat-panel button.
struct CheatsTextButton {
    ZQ_CHEATS_TEXT_BUTTON_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(CheatsTextButton)

#define ZQ_CHEATS_FIELDS(X) X(std::vector<Ref<CheatsTextButton>>, buttons, {}, "the buttons; one at registration")
/// The cheat-panel buttons an entity offers.
struct Cheats {
    ZQ_CHEATS_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};
ZQ_DECLARE_SCHEMA(Cheats)

/// Registers the prototypes of this family.
void register_presentation_components(EntityDb& db);

}  // namespace zq

// `render`, `idle_flip` and `tween` stand in the entity's hot list (entity.hpp).
#define ZQ_PRESENTATION_ENTITY_COMPONENTS(X)                                       \
    X(Ref<Sprite>, sprite, {}, "one drawable")                                     \
    X(Ref<TweenProp>, tween_prop, {}, "one animated sprite field")                 \
    X(Ref<Timed>, timed, {}, "removal once a sprite's animation ended")            \
    X(Ref<Fade>, fade, {}, "fade timing")                                          \
    X(Ref<Text>, text, {}, "a text rendered into an image")                        \
    X(Ref<Texts>, texts, {}, "texts rendered at insertion")                        \
    X(Ref<ParticleSystem>, particle_system, {}, "particle emitter")                \
    X(Ref<DelayedPlay>, delayed_play, {}, "decoration playing at random intervals") \
    X(Ref<Sequence>, sequence, {}, "decoration running a list of steps")           \
    X(Ref<DelayedSequence>, delayed_sequence, {}, "decoration playing after random pauses") \
    X(Ref<ClickPlay>, click_play, {}, "decoration reacting to clicks")             \
    X(Ref<Editor>, editor, {}, "level-editor data")                                \
    X(Ref<EditorScript>, editor_script, {}, "editor-only behaviour hooks")         \
    X(Ref<CheatsTextButton>, cheats_text_button, {}, "one cheat-panel button")     \
    X(Ref<Cheats>, cheats, {}, "cheat-panel buttons")

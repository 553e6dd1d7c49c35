#pragma once
// The entity's handles of what the render system draws for it (its render
// and its health bar). Every write of one moves a counter, so the headless
// render walk need not visit every entity each tick to see one given late.

#include <cstdint>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/core/reflect.hpp"

namespace zq {

/// Out of line: an entity's render or health-bar handle was written (any entity, in any store).
void drawn_slot_written();
/// Moves on with every write of an entity's render or health-bar handle.
std::uint64_t drawn_slot_writes();

/// A component handle whose writes move the drawn-slot writes. Made (copied,
/// deep-made) it counts nothing: a new entity is not in the world yet.
/// Bound as its plain handle type and assigned it would not count: write
/// through the entity's member.
template <class R>
class DrawnSlot : public Ref<R> {
public:
    using Ref<R>::Ref;
    DrawnSlot() = default;
    DrawnSlot(const Ref<R>& r) : Ref<R>(r) {}
    DrawnSlot(Ref<R>&& r) noexcept : Ref<R>(std::move(r)) {}
    DrawnSlot(const DrawnSlot&) = default;
    DrawnSlot(DrawnSlot&&) noexcept = default;
    ~DrawnSlot() = default;
    DrawnSlot& operator=(const DrawnSlot& o) {
        drawn_slot_written();
        Ref<R>::operator=(o);
        return *this;
    }
    DrawnSlot& operator=(DrawnSlot&& o) noexcept {
        drawn_slot_written();
        Ref<R>::operator=(std::move(o));
        return *this;
    }
    DrawnSlot& operator=(const Ref<R>& o) {
        drawn_slot_written();
        Ref<R>::operator=(o);
        return *this;
    }
    DrawnSlot& operator=(Ref<R>&& o) noexcept {
        drawn_slot_written();
        Ref<R>::operator=(std::move(o));
        return *this;
    }
    DrawnSlot& operator=(std::nullptr_t) {
        reset();
        return *this;
    }
    void reset() {
        drawn_slot_written();
        Ref<R>::reset();
    }
    /// The plain handle, for writes that must not count (the codec's, which counts itself).
    Ref<R>& uncounted() { return *this; }
};

template <class R>
struct Codec<DrawnSlot<R>> {
    using C = Codec<Ref<R>>;
    static std::string_view type_name() { return C::type_name(); }
    static Value get(const DrawnSlot<R>& r) { return C::get(r); }
    static bool set(DrawnSlot<R>& out, const Value& v, std::string& error) {
        drawn_slot_written();
        return C::set(out.uncounted(), v, error);
    }
    static void deepen(DrawnSlot<R>& r) {
        drawn_slot_written();
        C::deepen(r.uncounted());
    }
    static Node descend(DrawnSlot<R>& r) { return C::descend(r.uncounted()); }
};

/// The target is a new record: nothing to count.
template <class R>
inline void deep_assign_member(DrawnSlot<R>& to, const DrawnSlot<R>& from) {
    if (from) to.uncounted() = from.deep_copy();
}

/// A new handle counts no write.
template <class R>
inline DrawnSlot<R> deep_made(const DrawnSlot<R>& from) {
    return from ? DrawnSlot<R>(from.deep_copy()) : DrawnSlot<R>();
}

}  // namespace zq

#pragma once
// A handle whose every write moves a counter, so a walk that keeps a view of
// what it holds can skip its check until the counter moved. Made (copied,
// deep-made) it counts nothing: a new record is in no view yet.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/core/reflect.hpp"

namespace zq {

/// Writes of one kind, counted over every store and thread; `Kind` names
/// the kind.
template <class Kind>
class WriteCounter {
public:
    static void written() { s_writes.fetch_add(1, std::memory_order_relaxed); }
    static std::uint64_t writes() { return s_writes.load(std::memory_order_relaxed); }

private:
    static inline std::atomic<std::uint64_t> s_writes{0};
};

/// `T` (a component handle, a shared pointer or an optional) whose
/// assignments, resets, emplaces and swaps call `Written`. Bound as its plain type and assigned it would not count:
/// write through the member itself.
template <class T, void (*Written)()>
class CountedWrites : public T {
public:
    using T::T;
    CountedWrites() = default;
    CountedWrites(const T& v) : T(v) {}
    CountedWrites(T&& v) noexcept : T(std::move(v)) {}
    CountedWrites(const CountedWrites&) = default;
    CountedWrites(CountedWrites&&) noexcept = default;
    ~CountedWrites() = default;
    CountedWrites& operator=(const CountedWrites& o) {
        Written();
        T::operator=(o);
        return *this;
    }
    CountedWrites& operator=(CountedWrites&& o) noexcept {
        Written();
        T::operator=(std::move(o));
        return *this;
    }
    template <class U>
        requires(!std::is_same_v<std::remove_cvref_t<U>, CountedWrites> && std::is_assignable_v<T&, U &&>)
    CountedWrites& operator=(U&& u) {
        Written();
        T::operator=(std::forward<U>(u));
        return *this;
    }
    CountedWrites& operator=(std::nullptr_t) {
        reset();
        return *this;
    }
    template <class... A>
    void reset(A&&... a) {
        Written();
        T::reset(std::forward<A>(a)...);
    }
    // An optional's own writes count too.
    template <class... A>
        requires requires(T& t, A&&... a) { t.emplace(std::forward<A>(a)...); }
    decltype(auto) emplace(A&&... a) {
        Written();
        return T::emplace(std::forward<A>(a)...);
    }
    void swap(CountedWrites& o) noexcept {
        Written();
        T::swap(o);
    }
    /// The plain handle, for writes that must not count (the codec's, which counts itself).
    T& uncounted() { return *this; }
};

template <class T, void (*Written)()>
struct Codec<CountedWrites<T, Written>> : Codec<T> {
    using C = Codec<T>;
    static bool set(CountedWrites<T, Written>& out, const Value& v, std::string& error) {
        Written();
        return C::set(out.uncounted(), v, error);
    }
    static void deepen(CountedWrites<T, Written>& h)
        requires requires(T& t) { C::deepen(t); }
    {
        Written();
        C::deepen(h.uncounted());
    }
};

/// The target is a new record: nothing to count.
template <class T, void (*Written)()>
inline void deep_assign_member(CountedWrites<T, Written>& to, const CountedWrites<T, Written>& from) {
    deep_assign_member(to.uncounted(), static_cast<const T&>(from));
}

/// A new handle counts no write.
template <class T, void (*Written)()>
inline CountedWrites<T, Written> deep_made(const CountedWrites<T, Written>& from) {
    return CountedWrites<T, Written>(deep_made(static_cast<const T&>(from)));
}

/// A flag or number whose writes call `Written`. Made (copied, deep-made) it
/// counts nothing: a new record is in no view yet.
template <class T, void (*Written)()>
class CountedScalar {
public:
    constexpr CountedScalar(T v = T{}) : m_v(v) {}
    CountedScalar(const CountedScalar&) = default;
    CountedScalar& operator=(const CountedScalar& o) { return *this = o.m_v; }
    CountedScalar& operator=(T v) {
        Written();
        m_v = v;
        return *this;
    }
    constexpr operator T() const { return m_v; }
    /// The plain value, for writes that must not count.
    T& uncounted() { return m_v; }

private:
    T m_v;
};

template <void (*Written)()>
using CountedFlag = CountedScalar<bool, Written>;
template <void (*Written)()>
using CountedNumber = CountedScalar<double, Written>;

template <class T, void (*Written)()>
struct Codec<CountedScalar<T, Written>> {
    static std::string_view type_name() { return Codec<T>::type_name(); }
    static Value get(const CountedScalar<T, Written>& v) { return static_cast<T>(v); }
    static bool set(CountedScalar<T, Written>& out, const Value& v, std::string& error) {
        T plain = out;
        if (!Codec<T>::set(plain, v, error)) return false;
        out = plain;
        return true;
    }
};

/// The target is a new record: nothing to count.
template <class T, void (*Written)()>
inline void deep_assign_member(CountedScalar<T, Written>& to, const CountedScalar<T, Written>& from) {
    to.uncounted() = from;
}

}  // namespace zq

#pragma once
// An entity id that a list files its record under (a modifier under its
// target). Every write tells that list at once, so a lookup by key finds the
// record under its new key in the same tick, whoever wrote it. Made (copied,
// deep-made) it is filed nowhere: a new record is in no list yet.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/core/reflect.hpp"
#include "framework/entity/hooks.hpp"

namespace zq {

/// Where records are filed by a key; told of each write of a filed key.
class KeyFiling {
public:
    /// The key of the record of id `owner` is now `key`.
    virtual void key_written(EntityId owner, const std::optional<EntityId>& key) = 0;

protected:
    ~KeyFiling() = default;
};

class FiledKey : public std::optional<EntityId> {
    using T = std::optional<EntityId>;

public:
    using T::T;
    FiledKey() = default;
    FiledKey(const T& v) : T(v) {}
    FiledKey(const FiledKey& o) : T(o) {}
    FiledKey& operator=(const FiledKey& o) { return *this = static_cast<const T&>(o); }
    FiledKey& operator=(const T& v) {
        T::operator=(v);
        written();
        return *this;
    }
    FiledKey& operator=(EntityId id) { return *this = T(id); }
    FiledKey& operator=(std::nullopt_t) { return *this = T(); }
    void reset() { *this = T(); }
    EntityId& emplace(EntityId id) {
        *this = T(id);
        return **this;
    }

    /// From now on every write tells `filing` that the record `owner` moved.
    void file_in(std::weak_ptr<KeyFiling> filing, EntityId owner) {
        m_filing = std::move(filing);
        m_owner = owner;
    }

private:
    void written() const {
        if (const auto filing = m_filing.lock()) filing->key_written(m_owner, *this);
    }

    std::weak_ptr<KeyFiling> m_filing;
    EntityId m_owner = 0;
};

// The optional's own comparisons, taken in reverse, would compare with the
// value an empty optional does not hold. These are namespace functions, not
// hidden friends: g++ 12 loses hidden friends of a class read from a
// precompiled header and takes the optional's template instead.
inline bool operator==(const FiledKey& a, const std::optional<EntityId>& b) {
    return static_cast<const std::optional<EntityId>&>(a) == b;
}
inline bool operator==(const FiledKey& a, const FiledKey& b) { return a == static_cast<const std::optional<EntityId>&>(b); }
inline bool operator==(const FiledKey& a, EntityId b) { return a.has_value() && *a == b; }
inline bool operator==(const FiledKey& a, std::nullopt_t) { return !a.has_value(); }

template <>
struct Codec<FiledKey> : Codec<std::optional<EntityId>> {
    static bool set(FiledKey& out, const Value& v, std::string& error) {
        std::optional<EntityId> plain = out;
        if (!Codec<std::optional<EntityId>>::set(plain, v, error)) return false;
        out = plain;
        return true;
    }
};

}  // namespace zq

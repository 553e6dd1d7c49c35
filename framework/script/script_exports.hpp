#pragma once
// The script helper table: every unit step, shared operation and upgrade
// hook offered to behaviours, stage scripts and powers, under the key they
// are known by (misspellings kept: `alliance_corageous_upgrade`,
// `towers_swaped`). Behaviour code calls the C++ functions directly; the
// table is what names them, for tools, data and checks that must know the
// exact set. It is built once and never changes.
//
// A key offered twice for one operation (`y_hero_wait` and `y_soldier_wait`,
// ...) points at the very same function. Not in the table, on purpose: the
// queue and damage helpers, the frame conversion and the trigger deck's
// shuffle.

#include <span>
#include <string_view>
#include <typeinfo>

namespace zq {

/// A typed function pointer held without its type; it gives itself back
/// only as the exact type it was made from.
class HelperFn {
public:
    HelperFn() = default;
    template <class R, class... A>
    HelperFn(R (*f)(A...)) : m_fn(reinterpret_cast<void (*)()>(f)), m_type(&typeid(R(A...))) {}

    /// The function as type F (a function type), or null when it is another.
    template <class F>
    F* as() const {
        return m_type && *m_type == typeid(F) ? reinterpret_cast<F*>(m_fn) : nullptr;
    }
    /// Whether both name one and the same function.
    bool same(const HelperFn& other) const { return m_fn && m_fn == other.m_fn; }
    explicit operator bool() const { return m_fn != nullptr; }

private:
    void (*m_fn)() = nullptr;
    const std::type_info* m_type = nullptr;
};

/// One key of the table.
struct ScriptHelper {
    std::string_view key;       ///< the name users know it by
    std::string_view function;  ///< the qualified C++ function that serves it
    HelperFn fn;                ///< that function
};

/// The whole table, in the order of its families.
std::span<const ScriptHelper> script_helpers();

/// The entry of `key`; null when the table has no such key.
const ScriptHelper* find_script_helper(std::string_view key);

}  // namespace zq

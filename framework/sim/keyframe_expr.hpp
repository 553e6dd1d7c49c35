#pragma once
// Keyframe texts: a tween keyframe's time or value written as a text is
// turned into a number, a vector or a boolean once, when the entity is
// inserted. Two forms exist:
// - "@name" calls a compiled keyframe function registered under that name
//   (what templates written in C++ use);
// - any other text is an expression of a small read-only language: numbers,
//   true and false, + - * /, unary minus, parentheses, comparisons, and, or,
//   not, field reads through property paths of `this` (the entity) and
//   `store`, and calls of a fixed set of math.*, V.* and U.* functions.
//   Nothing else is a name, so a text can neither reach other state nor
//   change any.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/value.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

class Store;

/// A compiled keyframe: reads the entity being inserted and the store and
/// gives a number, a vector ({x, y}) or a boolean.
using KeyframeFn = std::function<Value(const EntityPtr& self, const Store& store)>;

/// Compiled keyframe functions by name; the game fills one table at start
/// and hands it to the tween system.
class KeyframeFunctions {
public:
    /// Registers `fn` under `name`, replacing an earlier one.
    void add(std::string_view name, KeyframeFn fn) { m_fns[std::string(name)] = std::move(fn); }
    /// The function of that name, or nullptr.
    const KeyframeFn* find(std::string_view name) const {
        auto it = m_fns.find(name);
        return it == m_fns.end() ? nullptr : &it->second;
    }

private:
    std::map<std::string, KeyframeFn, std::less<>> m_fns;
};

/// The keyframe text that calls compiled function `name` at insertion.
inline Value keyframe_fn_text(std::string_view name) {
    std::string text = "@";
    text += name;
    return Value(std::move(text));
}

/// Bounds that keep a text from data from exhausting the stack or the time.
struct KeyframeExprLimits {
    std::size_t max_length = 1024;  ///< bytes of one text
    std::size_t max_depth = 48;     ///< parentheses, unary operators and call arguments open at once
    std::size_t max_args = 16;      ///< arguments of one call
};

/// What a keyframe text gave: a number, a vector ({x, y}) or a boolean, or
/// why it gave none.
struct KeyframeEval {
    Value value;
    std::optional<std::string> error;
    bool ok() const { return !error.has_value(); }
};

/// Evaluates a keyframe text for `self`. A result that is not a finite
/// number, a vector of finite numbers or a boolean is an error, as is any
/// syntax error, unknown name, wrong argument or exceeded limit; errors name
/// the column (from 1) where they were found.
KeyframeEval eval_keyframe_text(std::string_view text, const EntityPtr& self, const Store& store,
                                const KeyframeFunctions* functions = nullptr, const KeyframeExprLimits& limits = {});

}  // namespace zq

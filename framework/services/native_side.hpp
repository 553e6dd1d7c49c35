#pragma once
// The native side of the services: the table of operations the native layer
// answers (method, signature, failure value), the layer interface with a
// null and a scripted implementation, and the bridge that every service
// calls through. The bridge converts game values to what crosses to the
// native layer and back, by each operation's signature, and turns an
// unreachable method into the operation's failure value.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

namespace zq {

/// What an operation gives when its native method cannot be reached.
enum class NativeFailure : std::uint8_t { nothing, no_value, minus_one, zero, no, empty_text };

/// One operation of the native layer.
struct NativeOp {
    std::string_view name;       ///< as services call it: "create_request_https"
    std::string_view method;     ///< the native method: "createRequestHttps"
    std::string_view signature;  ///< argument and result kinds: "(ILjava/lang/String;)I"
    NativeFailure failure;
    bool trace = true;             ///< writes "jnia call ok" after the call
    bool empty_is_none = false;    ///< an empty text result is no value
    std::int8_t slot_arg = -1;     ///< position of a 1-based slot index sent 0-based
    std::string_view fixed_key{};  ///< sent as the only argument instead of the caller's
};

/// Every operation, in the families of the native layer.
std::span<const NativeOp> native_ops();
/// The operation of a name; null when there is none.
const NativeOp* find_native_op(std::string_view name);
/// Argument kinds of a signature, in order: 'I' integer, 'Z' flag, 'S' text,
/// 'A' integer list; and the result kind ('I', 'Z', 'S', 'B' bytes, 'V').
struct NativeShape {
    std::string args;
    char result = 'V';
};
/// The shape of a signature.
NativeShape native_shape(std::string_view signature);

/// What the native layer answered for one call.
struct NativeAnswer {
    enum class Kind : std::uint8_t { unreachable, value, thrown } kind = Kind::unreachable;
    Value value;  ///< number, boolean, text (also bytes) or nil for a null object
};

/// The native layer: what answers the methods. Main thread only.
class NativeLayer {
public:
    virtual ~NativeLayer() = default;
    /// Calls the method of `op` with arguments already in their wire form.
    virtual NativeAnswer invoke(const NativeOp& op, std::span<const Value> args) = 0;
};

/// No native layer: every method is unreachable. The default on Linux.
class NullNativeLayer final : public NativeLayer {
public:
    /// Always unreachable.
    NativeAnswer invoke(const NativeOp&, std::span<const Value>) override { return {}; }
};

/// One call the fake received.
struct NativeCall {
    std::string method;
    std::vector<Value> args;
};

/// A scripted native layer for tests: records every call; answers from
/// `answers` by method (the front of the list, the last one kept), else
/// from `script`, else unreachable.
class FakeNativeLayer final : public NativeLayer {
public:
    /// Records the call and answers it.
    NativeAnswer invoke(const NativeOp& op, std::span<const Value> args) override;
    /// Sets the answer of a method.
    void answer(std::string_view method, Value value);
    /// Makes a method throw.
    void throws(std::string_view method);
    /// The methods called, in order.
    std::vector<std::string> methods() const;

    std::vector<NativeCall> calls;
    std::map<std::string, std::deque<NativeAnswer>, std::less<>> answers;
    std::function<std::optional<NativeAnswer>(const NativeOp&, std::span<const Value>)> script;
};

/// The proxy services call: converts arguments by the operation's
/// signature, calls the layer and converts the result back.
class NativeBridge {
public:
    /// A bridge over `layer`, logging to `log` (named "jni_android").
    NativeBridge(NativeLayer& layer, Logger log) : m_layer(&layer), m_log(std::move(log)) {}

    /// Calls an operation; its failure value when the method cannot be
    /// reached, nil for an unknown operation (logged).
    Value call(std::string_view op, std::vector<Value> args = {});
    /// The layer answering.
    NativeLayer& layer() const { return *m_layer; }

private:
    Value failure_value(const NativeOp& op) const;
    Value result_of(const NativeOp& op, char kind, const NativeAnswer& answer) const;

    NativeLayer* m_layer;
    Logger m_log;
};

/// The pairs of a multi-parameter event as one text: key==value joined by
/// ";;", numbers with up to 14 significant digits.
std::string encode_event_pairs(const Table& pairs);

}  // namespace zq

/*
 * Turns a service's call by name into a call of the native layer, and the answer back into a game
 * value. A call finds its operation, adjusts the arguments, rebuilds them from the kinds in the
 * signature, invokes the layer and converts the answer by the result kind. An unreachable method
 * and one that threw take different paths: the first gives the operation's failure value, the
 * second the empty form of its result kind. The scripted layer sits behind the same invoke, so it
 * records the arguments after conversion.
 */
#include "framework/services/native_side.hpp"

#include <cstdio>

namespace zq {

NativeAnswer FakeNativeLayer::invoke(const NativeOp& op, std::span<const Value> args) {
    // Recorded before an answer is chosen, so a call that ends up unreachable is in the list too.
    // The arguments are copied because the span only views the caller's vector.
    calls.push_back({std::string(op.method), std::vector<Value>(args.begin(), args.end())});
    if (auto it = answers.find(op.method); it != answers.end() && !it->second.empty()) {
        NativeAnswer a = it->second.front();
        // Queued answers 1 and 2 come back as 1, 2, 2, 2: the last is not popped and serves later
        // calls until the list changes.
        if (it->second.size() > 1) it->second.pop_front();
        return a;
    }
    if (script)
        if (auto a = script(op, args)) return *a;
    return {};
}

void FakeNativeLayer::answer(std::string_view method, Value value) {
    answers[std::string(method)].push_back({NativeAnswer::Kind::value, std::move(value)});
}

void FakeNativeLayer::throws(std::string_view method) {
    answers[std::string(method)].push_back({NativeAnswer::Kind::thrown, {}});
}

std::vector<std::string> FakeNativeLayer::methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.method);
    return out;
}

std::string encode_event_pairs(const Table& pairs) {
    std::string out;
    auto text = [](const Value& v) -> std::string {
        if (const double* d = v.if_number()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.14g", *d);
            return buf;
        }
        return std::string(v.string_or(""));
    };
    for (const Value& pair : pairs.array()) {
        const Table* p = pair.if_table();
        if (!p) continue;
        // Tests the output and not the position, so a skipped element leaves no stray separator: a
        // non-table followed by the pair f, 0.5 gives "f==0.5".
        if (!out.empty()) out += ";;";
        out += text(p->at(1)) + "==" + text(p->at(2));
    }
    return out;
}

Value NativeBridge::failure_value(const NativeOp& op) const {
    switch (op.failure) {
        case NativeFailure::minus_one:
            return -1;
        case NativeFailure::zero:
            return 0;
        case NativeFailure::no:
            return false;
        case NativeFailure::empty_text:
            return "";
        case NativeFailure::nothing:
        case NativeFailure::no_value:
            break;
    }
    return {};
}

// A call that ended in an exception converts as the native layer's zero
// result does: no text, false, 0.
Value NativeBridge::result_of(const NativeOp& op, char kind, const NativeAnswer& answer) const {
    const bool thrown = answer.kind == NativeAnswer::Kind::thrown;
    const Value& v = answer.value;
    switch (kind) {
        case 'I':
            return thrown ? Value(0) : Value(v.number_or(0));
        case 'Z': {
            // A flag may be answered as a boolean or as the number 1; another number, such as 2,
            // counts as no.
            const bool yes = !thrown && (v.bool_or(false) || v.number_or(0) == 1);
            if (op.name == "init_service") return yes ? 1 : 0;  // a number, not yes/no
            return yes;
        }
        case 'S': {
            if (thrown || !v.is_string()) return {};
            // Other operations keep an empty text as a value, so their callers can tell it from
            // nil.
            if (op.empty_is_none && v.as_string().empty()) return {};
            return v;
        }
        case 'B':
            return thrown || !v.is_string() ? Value() : v;
        default:
            return {};
    }
}

Value NativeBridge::call(std::string_view name, std::vector<Value> args) {
    const NativeOp* op = find_native_op(name);
    if (!op) {
        m_log.error("unknown native operation %s", name);
        return {};
    }
    if (name == "log_analytics_event_multiparam") {
        // No pairs: nothing is looked up, sent or logged.
        const Table* pairs = args.size() > 2 ? args[2].if_table() : nullptr;
        if (!pairs || pairs->empty()) return {};
        args[2] = encode_event_pairs(*pairs);
        m_log.info("%s", args[2]);
    }
    // Replaces the whole list, so the caller's arguments are dropped before the wire form is
    // built.
    if (!op->fixed_key.empty()) args = {Value(op->fixed_key)};
    // Slot 1 crosses as 0 and slot 3 as 2. The size test keeps a call with too few arguments from
    // being indexed past its end.
    if (op->slot_arg >= 0 && static_cast<std::size_t>(op->slot_arg) < args.size())
        args[op->slot_arg] = args[op->slot_arg].number_or(0) - 1;

    // The wire form: as many arguments as the signature takes, each of its
    // kind; absent texts and flags cross as "" and false.
    const NativeShape shape = native_shape(op->signature);
    std::vector<Value> wire;
    wire.reserve(shape.args.size());
    // The signature sets the count: surplus arguments are ignored, and missing ones read as nil,
    // which each kind below turns into its own empty form.
    for (std::size_t i = 0; i < shape.args.size(); ++i) {
        const Value& a = i < args.size() ? args[i] : Value();
        switch (shape.args[i]) {
            case 'I':
                // The cast to a 32-bit integer drops the fraction, so 2.9 crosses as 2.
                wire.emplace_back(static_cast<double>(static_cast<std::int32_t>(a.number_or(0))));
                break;
            case 'Z':
                wire.emplace_back(a.truthy());
                break;
            case 'A': {
                auto list = Table::make();
                if (const Table* t = a.if_table())
                    for (const Value& e : t->array())
                        list->push(static_cast<double>(static_cast<std::int32_t>(e.number_or(0))));
                wire.emplace_back(list);
                break;
            }
            default: {
                // Texts cross as C strings: they end at the first NUL.
                const std::string s(a.string_or(""));
                wire.emplace_back(s.substr(0, s.find('\0')));
            }
        }
    }
    const NativeAnswer answer = m_layer->invoke(*op, wire);
    // Leaves before the trace line, so "jnia call ok" is written only for methods that were
    // reached, those that threw included.
    if (answer.kind == NativeAnswer::Kind::unreachable) {
        m_log.error("native method unavailable: %s %s", op->method, op->signature);
        return failure_value(*op);
    }
    Value result = result_of(*op, shape.result, answer);
    if (answer.kind == NativeAnswer::Kind::thrown) m_log.debug("cleaning up pending exceptions");
    if (op->trace) m_log.paranoid("jnia call ok");
    return result;
}

}  // namespace zq

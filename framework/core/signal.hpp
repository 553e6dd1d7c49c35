#pragma once
// The signal bus: named events with positional arguments between subsystems
// ("entity-killed", "wave-notification" ...). Main thread only.

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zq {

/// A listener of one signal; receives the emitted arguments.
using SignalHandler = std::function<void(std::span<const Value> args)>;
/// Told about a handler that threw and about runaway nested emits.
using SignalErrorHandler = std::function<void(const std::string& message)>;

namespace detail {
struct SignalBusState;
}

/// Keeps one handler subscribed; unsubscribes on destruction or reset().
/// Safe whether the bus dies before or after it.
class Subscription {
public:
    /// An empty handle, subscribed to nothing.
    Subscription() = default;
    /// Takes over the other's handler; the other becomes empty.
    Subscription(Subscription&& other) noexcept;
    /// Unsubscribes the current handler, then takes over the other's.
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    /// Unsubscribes.
    ~Subscription() { reset(); }

    /// Unsubscribes now; the handler is not called again, even by an emit in progress.
    void reset() noexcept;
    /// Whether the handler is still subscribed on a living bus.
    bool active() const;

private:
    friend class SignalBus;
    Subscription(std::weak_ptr<detail::SignalBusState> bus, std::string signal, std::uint64_t id)
        : m_bus(std::move(bus)), m_signal(std::move(signal)), m_id(id) {}

    std::weak_ptr<detail::SignalBusState> m_bus;
    std::string m_signal;
    std::uint64_t m_id = 0;
};

/// Named signals with handlers called in subscription order. A handler
/// subscribed during an emit is not called by that emit; one removed during
/// an emit is not called afterwards; a handler that throws is reported and
/// the others still run; emits nest up to max_depth deep.
class SignalBus {
public:
    /// Nested emits beyond this depth are dropped and reported once.
    static constexpr int max_depth = 64;

    /// Reports failures as error lines of the logger.
    explicit SignalBus(Logger log);
    /// Reports failures to a callback.
    explicit SignalBus(SignalErrorHandler on_error);
    /// Ends the bus; an emit in progress calls no further handler.
    ~SignalBus();
    SignalBus(const SignalBus&) = delete;
    SignalBus& operator=(const SignalBus&) = delete;

    /// Adds a handler after the others of that signal.
    [[nodiscard]] Subscription subscribe(std::string signal, SignalHandler handler);

    /// Calls the handlers of a signal with the arguments.
    void emit(std::string_view signal, std::span<const Value> args);
    /// As emit, with each argument converted to a Value.
    template <typename... A>
        requires(std::constructible_from<Value, const A&> && ...)
    void emit(std::string_view signal, const A&... args) {
        const std::array<Value, sizeof...(A)> values{Value(args)...};
        emit(signal, std::span<const Value>(values));
    }

    /// Number of handlers subscribed to a signal.
    std::size_t handler_count(std::string_view signal) const;

private:
    std::shared_ptr<detail::SignalBusState> m_state;
};

}  // namespace zq

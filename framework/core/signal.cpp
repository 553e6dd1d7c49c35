#include "framework/core/signal.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

namespace zq {

namespace detail {

struct SignalEntry {
    std::uint64_t id = 0;
    SignalHandler handler;
    bool removed = false;  // unsubscribed during an emit; erased when the emit ends
};

struct SignalChannel {
    // Entries live on the heap so a running handler stays put while others subscribe.
    std::vector<std::unique_ptr<SignalEntry>> entries;
    int emitting = 0;  // emits of this signal in progress; entries are only erased at 0
    bool has_removed = false;
};

struct SignalBusState {
    using Channels = std::map<std::string, SignalChannel, std::less<>>;

    Channels channels;
    // A bit for each name length a channel was made for (63: longer): most
    // emits have no listener, and this tells without a search. A channel
    // erased leaves its bit: only a search comes of it.
    std::uint64_t lengths = 0;
    SignalErrorHandler on_error;
    std::uint64_t next_id = 1;
    int depth = 0;
    bool depth_reported = false;
    bool closed = false;  // the bus is gone; an emit still running stops calling handlers

    static std::uint64_t length_bit(std::size_t n) { return std::uint64_t{1} << std::min<std::size_t>(n, 63); }

    void report(const std::string& message) const {
        if (on_error) on_error(message);
    }

    // Erases removed entries of an idle channel, and the channel when empty.
    // The handlers are destroyed last: they may own subscriptions of this bus.
    void compact(Channels::iterator it) {
        std::vector<std::unique_ptr<SignalEntry>> dropped;
        SignalChannel& ch = it->second;
        std::size_t kept = 0;
        for (auto& e : ch.entries) {
            if (e->removed) {
                dropped.push_back(std::move(e));
            } else {
                ch.entries[kept++] = std::move(e);
            }
        }
        ch.entries.resize(kept);
        ch.has_removed = false;
        if (ch.entries.empty()) channels.erase(it);
    }

    void unsubscribe(std::string_view signal, std::uint64_t id) {
        const auto it = channels.find(signal);
        if (it == channels.end()) return;
        SignalChannel& ch = it->second;
        for (auto& e : ch.entries) {
            if (e->id != id || e->removed) continue;
            e->removed = true;
            ch.has_removed = true;
            break;
        }
        if (ch.emitting == 0 && ch.has_removed) compact(it);
    }

    const SignalEntry* find(std::string_view signal, std::uint64_t id) const {
        const auto it = channels.find(signal);
        if (it == channels.end()) return nullptr;
        for (const auto& e : it->second.entries)
            if (e->id == id && !e->removed) return e.get();
        return nullptr;
    }
};

// Out of emit's line: an emit without listeners needs none of this frame.
// `state` is a copy, as a handler may destroy the bus.
[[gnu::noinline]] void call_handlers(std::shared_ptr<SignalBusState> state, SignalBusState::Channels::iterator it,
                                     std::string_view signal, std::span<const Value> args) {
    SignalChannel& ch = it->second;

    struct Scope {
        SignalBusState& state;
        SignalBusState::Channels::iterator it;
        ~Scope() {
            --state.depth;
            if (state.depth == 0) state.depth_reported = false;  // report once per runaway chain
            if (--it->second.emitting == 0 && it->second.has_removed) state.compact(it);
        }
    };
    ++state->depth;
    ++ch.emitting;
    const Scope scope{*state, it};

    // Handlers subscribed by this emit sit past count and wait for the next one.
    const std::size_t count = ch.entries.size();
    for (std::size_t i = 0; i < count && !state->closed; ++i) {
        SignalEntry& entry = *ch.entries[i];
        if (entry.removed) continue;
        try {
            entry.handler(args);
        } catch (const std::exception& e) {
            state->report("signal " + std::string(signal) + ": handler failed: " + e.what());
        } catch (...) {
            state->report("signal " + std::string(signal) + ": handler failed with an unknown exception");
        }
    }
}

// Out of emit's line as well, so that an emit told off by the lengths
// needs no frame.
[[gnu::noinline]] void find_and_call(const std::shared_ptr<SignalBusState>& state, std::string_view signal,
                                     std::span<const Value> args) {
    const auto it = state->channels.find(signal);
    if (it == state->channels.end()) return;
    call_handlers(state, it, signal, args);
}

// `state` is a copy here too: the reporter may destroy the bus.
[[gnu::cold, gnu::noinline]] void drop_nested(std::shared_ptr<SignalBusState> state, std::string_view signal,
                                              int max_depth) {
    if (state->depth_reported) return;
    state->depth_reported = true;
    state->report("signal " + std::string(signal) + ": emits nested deeper than " + std::to_string(max_depth) +
                  ", emit dropped");
}

}  // namespace detail

Subscription::Subscription(Subscription&& other) noexcept
    : m_bus(std::move(other.m_bus)), m_signal(std::move(other.m_signal)), m_id(other.m_id) {
    other.m_bus.reset();
    other.m_id = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_bus = std::move(other.m_bus);
        m_signal = std::move(other.m_signal);
        m_id = other.m_id;
        other.m_bus.reset();
        other.m_id = 0;
    }
    return *this;
}

void Subscription::reset() noexcept {
    if (const auto bus = m_bus.lock()) bus->unsubscribe(m_signal, m_id);
    m_bus.reset();
    m_id = 0;
}

bool Subscription::active() const {
    const auto bus = m_bus.lock();
    return bus && !bus->closed && bus->find(m_signal, m_id) != nullptr;
}

SignalBus::SignalBus(Logger log) : SignalBus([log](const std::string& message) { log.error("%s", message); }) {}

SignalBus::SignalBus(SignalErrorHandler on_error) : m_state(std::make_shared<detail::SignalBusState>()) {
    m_state->on_error = std::move(on_error);
}

SignalBus::~SignalBus() { m_state->closed = true; }

Subscription SignalBus::subscribe(std::string signal, SignalHandler handler) {
    const std::uint64_t id = m_state->next_id++;
    auto entry = std::make_unique<detail::SignalEntry>();
    entry->id = id;
    entry->handler = std::move(handler);
    m_state->lengths |= detail::SignalBusState::length_bit(signal.size());
    m_state->channels[signal].entries.push_back(std::move(entry));
    return Subscription(m_state, std::move(signal), id);
}

void SignalBus::emit(std::string_view signal, std::span<const Value> args) {
    if (m_state->depth >= max_depth) [[unlikely]] {
        detail::drop_nested(m_state, signal, max_depth);
        return;
    }
    detail::SignalBusState& s = *m_state;
    // Most emits have no listener: they return before the state is shared.
    if (!(s.lengths & detail::SignalBusState::length_bit(signal.size()))) return;
    detail::find_and_call(m_state, signal, args);
}

std::size_t SignalBus::handler_count(std::string_view signal) const {
    const auto it = m_state->channels.find(signal);
    if (it == m_state->channels.end()) return 0;
    std::size_t n = 0;
    for (const auto& e : it->second.entries)
        if (!e->removed) ++n;
    return n;
}

}  // namespace zq

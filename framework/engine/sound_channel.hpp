#pragma once
// A first-in first-out channel between the main thread and one loader thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace zq {

/// A queue of messages that any thread may push to and take from. `push`
/// never waits; `pop` waits for a value; `try_pop` never waits; `supply`
/// pushes and then waits until that very value has been taken.
template <class T>
class Channel {
public:
    /// Appends a value without waiting.
    void push(T value) {
        {
            std::lock_guard lock(m_mutex);
            m_values.push_back(std::move(value));
            ++m_pushed;
        }
        m_changed.notify_all();
    }

    /// Takes the oldest value, waiting until there is one.
    T pop() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return !m_values.empty(); });
        return take(lock);
    }

    /// Takes the oldest value when there is one.
    std::optional<T> try_pop() {
        std::unique_lock lock(m_mutex);
        if (m_values.empty()) return std::nullopt;
        return take(lock);
    }

    /// Appends a value and returns only once a taker has taken it.
    void supply(T value) {
        std::unique_lock lock(m_mutex);
        m_values.push_back(std::move(value));
        const std::uint64_t ticket = ++m_pushed;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_taken >= ticket; });
    }

    /// Values waiting to be taken.
    std::size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }

private:
    T take(std::unique_lock<std::mutex>& lock) {
        T value = std::move(m_values.front());
        m_values.pop_front();
        ++m_taken;
        lock.unlock();
        // A supplier may be waiting for exactly this value.
        m_changed.notify_all();
        return value;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_values;
    std::uint64_t m_pushed = 0;
    std::uint64_t m_taken = 0;
};

}  // namespace zq

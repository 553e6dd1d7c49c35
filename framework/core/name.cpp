#include "framework/core/name.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace zq {

namespace {

// The one process-wide table of the program: append-only, so a Name never
// dangles, and guarded because the sound loader interns from worker threads.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

struct InternPool {
    std::mutex mutex;
    std::unordered_set<std::string, TextHash, std::equal_to<>> texts;
};

InternPool& pool() {
    static InternPool* p = new InternPool();  // never destroyed: names outlive static destructors
    return *p;
}

// The same few texts are interned again and again while a stage runs (the
// defaults of every record made, the animation names looked up), so each
// thread keeps the texts it interned last. A slot is trusted only when its
// text equals the one asked for, so a stale slot costs a miss, never a
// wrong name.
constexpr int k_recent_bits = 8;
thread_local constinit std::array<const std::string*, std::size_t{1} << k_recent_bits> t_recent{};

// A cheap mix of the length and the end bytes: a full hash here would cost
// about what the memo spares.
std::size_t recent_slot(std::string_view text) {
    const std::size_t n = text.size();
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    if (n >= sizeof head) {
        std::memcpy(&head, text.data(), sizeof head);
        std::memcpy(&tail, text.data() + n - sizeof tail, sizeof tail);
    } else {
        for (std::size_t i = 0; i < n; ++i) head = head << 8 | static_cast<unsigned char>(text[i]);
    }
    return static_cast<std::size_t>(((head ^ (tail >> 3) ^ n) * 0x9E3779B97F4A7C15ull) >> (64 - k_recent_bits));
}

}  // namespace

const std::string* Name::empty_text() {
    static const std::string* e = [] {
        InternPool& p = pool();
        std::lock_guard lock(p.mutex);
        return &*p.texts.emplace().first;
    }();
    return e;
}

Name::Name(std::string_view text) {
    const std::string*& recent = t_recent[recent_slot(text)];
    if (recent && std::string_view(*recent) == text) {
        m_text = recent;
        return;
    }
    InternPool& p = pool();
    {
        std::lock_guard lock(p.mutex);
        // Most names are interned already: looking up first spares building a string.
        const auto it = p.texts.find(text);
        m_text = it != p.texts.end() ? &*it : &*p.texts.emplace(text).first;
    }
    recent = m_text;
}

}  // namespace zq

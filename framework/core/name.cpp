#include "framework/core/name.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "framework/core/text_mix.hpp"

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
struct Recent {
    const std::string* text = nullptr;
    TextEnds ends;
};
constexpr int k_recent_bits = 8;
thread_local constinit std::array<Recent, std::size_t{1} << k_recent_bits> t_recent{};

// Kept apart, so a name found among the recent ones saves no registers.
[[gnu::noinline]] const std::string* interned(std::string_view text) {
    InternPool& p = pool();
    std::lock_guard lock(p.mutex);
    // Most names are interned already: looking up first spares building a string.
    const auto it = p.texts.find(text);
    return it != p.texts.end() ? &*it : &*p.texts.emplace(text).first;
}

const std::string* recent_or_interned(std::string_view text) {
    const TextEnds ends(text);
    Recent& recent = t_recent[ends.slot(k_recent_bits)];
    // Texts of up to 16 bytes are told apart by their ends alone.
    if (recent.text && recent.ends == ends &&
        (ends.size <= 16 || std::memcmp(recent.text->data(), text.data(), ends.size) == 0)) {
        return recent.text;
    }
    recent = Recent{interned(text), ends};
    return recent.text;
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

Name::Name(std::string_view text) : m_text(recent_or_interned(text)) {}

}  // namespace zq

#include "framework/core/name.hpp"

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
    InternPool& p = pool();
    std::lock_guard lock(p.mutex);
    // Most names are interned already: looking up first spares building a string.
    const auto it = p.texts.find(text);
    m_text = it != p.texts.end() ? &*it : &*p.texts.emplace(text).first;
}

}  // namespace zq

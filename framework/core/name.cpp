#include "framework/core/name.hpp"

#include <memory>
#include <mutex>
#include <unordered_set>

namespace zq {

namespace {

// The one process-wide table of the program: append-only, so a Name never
// dangles, and guarded because the sound loader interns from worker threads.
struct InternPool {
    std::mutex mutex;
    std::unordered_set<std::string> texts;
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
    m_text = &*p.texts.emplace(text).first;
}

}  // namespace zq

#pragma once
// Interned names: template, component, animation and sound names compare and
// hash as pointers, so per-tick code never compares strings.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zq {

/// An interned, immutable string. The empty name is the default value.
class Name {
public:
    Name() = default;
    Name(std::string_view text);
    Name(const char* text) : Name(std::string_view(text)) {}
    Name(const std::string& text) : Name(std::string_view(text)) {}

    const std::string& str() const { return *m_text; }
    std::string_view view() const { return *m_text; }
    const char* c_str() const { return m_text->c_str(); }
    bool empty() const { return m_text->empty(); }

    friend bool operator==(Name a, Name b) { return a.m_text == b.m_text; }
    friend bool operator==(Name a, std::string_view b) { return a.view() == b; }
    /// Orders by text, so sorted output does not depend on interning order.
    friend bool operator<(Name a, Name b) { return a.view() < b.view(); }

    std::size_t hash() const { return std::hash<const void*>()(m_text); }

private:
    static const std::string* empty_text();
    const std::string* m_text = empty_text();
};

}  // namespace zq

template <>
struct std::hash<zq::Name> {
    std::size_t operator()(zq::Name n) const noexcept { return n.hash(); }
};

#pragma once
// The pattern matcher of name searches. Syntax: ^ at the start and $ at the
// end anchor; . is any byte; %a %c %d %g %l %p %s %u %w %x are classes
// (letters, control, digits, printable but space, lower, punctuation, space,
// upper, alphanumerics, hex digits; upper-case letters give the complement)
// and % before any other non-alphanumeric byte is that byte; [...] is a set
// with ranges, classes and a leading ^ for the complement; * + - ? follow a
// single byte item (greedy zero or more, greedy one or more, lazy zero or
// more, optional); ( ) capture. Classes are ASCII and ignore the locale.
// A match takes time in proportion to the subject's length times the
// pattern's, whatever the text: an outside text cannot make it hang.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace zq {

/// Thrown for a malformed pattern and for one of more than 200 repeated items.
class PatternError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Byte offsets [first, second) into the subject.
using PatternSpan = std::pair<std::size_t, std::size_t>;

/// A match: its span and one span per capture, in the order of their '('.
struct PatternMatch {
    PatternSpan span;
    std::vector<PatternSpan> captures;
};

/// A pattern checked once, to match against many subjects.
class Pattern {
public:
    /// Throws PatternError when the pattern is malformed.
    explicit Pattern(std::string_view pattern);

    /// The first match starting at or after `init`; nothing when none, or when
    /// `init` lies past the end of the subject.
    std::optional<PatternMatch> match(std::string_view subject, std::size_t init = 0) const;
    /// Span of the first match starting at or after `init`.
    std::optional<PatternSpan> find(std::string_view subject, std::size_t init = 0) const;
    /// True when the subject holds a match anywhere.
    bool contains(std::string_view subject) const { return find(subject).has_value(); }

    std::size_t capture_count() const { return m_capture_count; }

private:
    enum class Op : unsigned char { single, open, close, end_anchor };
    enum class Quant : unsigned char { one, star, plus, lazy, optional };
    struct Item {
        Op op = Op::single;
        Quant quant = Quant::one;
        std::size_t capture = 0;  // for open and close
        std::bitset<256> bytes;   // for single: the bytes it accepts
    };
    // One step of the compiled program (see pattern.cpp).
    struct Step {
        enum class Code : unsigned char { byte, split, save, end_anchor, done };
        Code code = Code::done;
        std::uint32_t next = 0;   // byte: after the byte; split: the path tried first
        std::uint32_t other = 0;  // split: the path tried second
        std::uint32_t slot = 0;   // save: index into the thread's positions
        std::uint32_t item = 0;   // byte: the item whose bytes it takes
        bool opens = false;       // save: an opening '(' also sets its end
    };
    void compile();

    std::vector<Item> m_items;
    std::vector<Step> m_program;
    bool m_anchored = false;
    std::size_t m_capture_count = 0;
};

/// Span of the first match of `pattern` in `subject` starting at or after `init`.
std::optional<PatternSpan> pattern_find(std::string_view subject, std::string_view pattern, std::size_t init = 0);
/// True when `subject` holds a match of `pattern`.
bool pattern_contains(std::string_view subject, std::string_view pattern);
/// The first match with its captures.
std::optional<PatternMatch> pattern_match(std::string_view subject, std::string_view pattern, std::size_t init = 0);

}  // namespace zq

#include "framework/core/pattern.hpp"

#include <string>

namespace zq {

namespace {

using Bytes = std::bitset<256>;

// Deep enough for any name search; shallow enough for the stack under ASan.
constexpr int k_max_depth = 200;

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Bytes bytes_where(bool (*pred)(unsigned char)) {
    Bytes b;
    for (unsigned c = 0; c < 256; ++c) b.set(c, pred(static_cast<unsigned char>(c)));
    return b;
}

[[noreturn]] void malformed(std::string_view pattern, std::string_view why) {
    throw PatternError("malformed pattern \"" + std::string(pattern) + "\": " + std::string(why));
}

// The bytes of `%e`: a class, its complement, or the byte itself.
Bytes escape_bytes(std::string_view pattern, unsigned char e) {
    const bool upper = e >= 'A' && e <= 'Z';
    const auto lower = static_cast<unsigned char>(upper ? e - 'A' + 'a' : e);
    Bytes b;
    switch (lower) {
        case 'a':
            b = bytes_where([](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
            break;
        case 'c': b = bytes_where([](unsigned char c) { return c < 32 || c == 127; }); break;
        case 'd': b = bytes_where([](unsigned char c) { return c >= '0' && c <= '9'; }); break;
        case 'g': b = bytes_where([](unsigned char c) { return c > 32 && c < 127; }); break;
        case 'l': b = bytes_where([](unsigned char c) { return c >= 'a' && c <= 'z'; }); break;
        case 'p': b = bytes_where([](unsigned char c) { return c > 32 && c < 127 && !is_alnum(c); }); break;
        case 's': b = bytes_where([](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }); break;
        case 'u': b = bytes_where([](unsigned char c) { return c >= 'A' && c <= 'Z'; }); break;
        case 'w': b = bytes_where(is_alnum); break;
        case 'x':
            b = bytes_where([](unsigned char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
            break;
        default:
            if (is_alnum(e)) malformed(pattern, std::string("unknown class '%") + static_cast<char>(e) + "'");
            b.set(e);
            return b;
    }
    return upper ? ~b : b;
}

// A set [...] starting at pattern[pos]; pos ends after its ']'.
Bytes set_bytes(std::string_view pattern, std::size_t& pos) {
    std::size_t i = pos + 1;
    const bool complement = i < pattern.size() && pattern[i] == '^';
    if (complement) ++i;
    Bytes b;
    // A ']' right after the opening (or after '^') is a member, not the end.
    bool first = true;
    for (;;) {
        if (i >= pattern.size()) malformed(pattern, "missing ']'");
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (c == ']' && !first) break;
        first = false;
        if (c == '%') {
            if (i + 1 >= pattern.size()) malformed(pattern, "missing ']'");
            b |= escape_bytes(pattern, static_cast<unsigned char>(pattern[i + 1]));
            i += 2;
        } else if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            const auto last = static_cast<unsigned char>(pattern[i + 2]);
            for (unsigned x = c; x <= last; ++x) b.set(x);
            i += 3;
        } else {
            b.set(c);
            ++i;
        }
    }
    pos = i + 1;
    return complement ? ~b : b;
}

}  // namespace

Pattern::Pattern(std::string_view pattern) {
    std::size_t pos = 0;
    if (!pattern.empty() && pattern[0] == '^') {
        m_anchored = true;
        pos = 1;
    }
    std::vector<std::size_t> open;
    while (pos < pattern.size()) {
        const char c = pattern[pos];
        Item item;
        if (c == '(') {
            item.op = Op::open;
            item.capture = m_capture_count++;
            open.push_back(item.capture);
            ++pos;
        } else if (c == ')') {
            if (open.empty()) malformed(pattern, "unmatched ')'");
            item.op = Op::close;
            item.capture = open.back();
            open.pop_back();
            ++pos;
        } else if (c == '$' && pos + 1 == pattern.size()) {
            item.op = Op::end_anchor;
            ++pos;
        } else {
            if (c == '.') {
                item.bytes.set();
                ++pos;
            } else if (c == '%') {
                if (pos + 1 >= pattern.size()) malformed(pattern, "ends with '%'");
                item.bytes = escape_bytes(pattern, static_cast<unsigned char>(pattern[pos + 1]));
                pos += 2;
            } else if (c == '[') {
                item.bytes = set_bytes(pattern, pos);
            } else {
                item.bytes.set(static_cast<unsigned char>(c));
                ++pos;
            }
            // A quantifier binds to the single item before it; elsewhere it is a plain byte.
            if (pos < pattern.size()) {
                switch (pattern[pos]) {
                    case '*': item.quant = Quant::star; break;
                    case '+': item.quant = Quant::plus; break;
                    case '-': item.quant = Quant::lazy; break;
                    case '?': item.quant = Quant::optional; break;
                    default: break;
                }
                if (item.quant != Quant::one) ++pos;
            }
        }
        m_items.push_back(item);
    }
    if (!open.empty()) malformed(pattern, "unclosed '('");
}

// Backtracking over the items. Only quantifiers recurse; a run of plain items
// is matched in a loop, so the depth is bound by the pattern, not the subject.
class Pattern::Matcher {
public:
    Matcher(const Pattern& p, std::string_view subject)
        : m_items(p.m_items), m_subject(subject), m_captures(p.m_capture_count) {}

    std::optional<std::size_t> run(std::size_t si, std::size_t ii) {
        if (++m_depth > k_max_depth) throw PatternError("pattern too complex");
        const auto result = step(si, ii);
        --m_depth;
        return result;
    }

    std::vector<PatternSpan>& captures() { return m_captures; }

private:
    bool accepts(const Item& item, std::size_t si) const {
        return si < m_subject.size() && item.bytes.test(static_cast<unsigned char>(m_subject[si]));
    }

    std::optional<std::size_t> step(std::size_t si, std::size_t ii) {
        while (ii < m_items.size()) {
            const Item& item = m_items[ii];
            switch (item.op) {
                case Op::end_anchor:
                    if (si != m_subject.size()) return std::nullopt;
                    ++ii;
                    continue;
                // Without alternation every capture lies on every successful
                // path, so the writes of the final path overwrite any left by
                // failed attempts and nothing needs undoing on backtrack.
                case Op::open:
                    m_captures[item.capture] = {si, si};
                    ++ii;
                    continue;
                case Op::close:
                    m_captures[item.capture].second = si;
                    ++ii;
                    continue;
                case Op::single: break;
            }
            switch (item.quant) {
                case Quant::one:
                    if (!accepts(item, si)) return std::nullopt;
                    ++si;
                    ++ii;
                    continue;
                case Quant::optional:
                    if (accepts(item, si)) {
                        if (const auto r = run(si + 1, ii + 1)) return r;
                    }
                    ++ii;
                    continue;
                case Quant::star:
                case Quant::plus: {
                    std::size_t count = 0;
                    while (accepts(item, si + count)) ++count;
                    const std::size_t least = item.quant == Quant::plus ? 1 : 0;
                    if (count < least) return std::nullopt;
                    for (std::size_t k = count; k > least; --k) {
                        if (const auto r = run(si + k, ii + 1)) return r;
                    }
                    si += least;
                    ++ii;
                    continue;
                }
                case Quant::lazy:
                    for (;;) {
                        if (const auto r = run(si, ii + 1)) return r;
                        if (!accepts(item, si)) return std::nullopt;
                        ++si;
                    }
            }
        }
        return si;
    }

    const std::vector<Item>& m_items;
    std::string_view m_subject;
    std::vector<PatternSpan> m_captures;
    int m_depth = 0;
};

std::optional<PatternMatch> Pattern::match(std::string_view subject, std::size_t init) const {
    if (init > subject.size()) return std::nullopt;
    Matcher matcher(*this, subject);
    for (std::size_t start = init; start <= subject.size(); ++start) {
        if (const auto end = matcher.run(start, 0)) return PatternMatch{{start, *end}, std::move(matcher.captures())};
        if (m_anchored) break;
    }
    return std::nullopt;
}

std::optional<PatternSpan> Pattern::find(std::string_view subject, std::size_t init) const {
    if (auto m = match(subject, init)) return m->span;
    return std::nullopt;
}

std::optional<PatternSpan> pattern_find(std::string_view subject, std::string_view pattern, std::size_t init) {
    return Pattern(pattern).find(subject, init);
}

bool pattern_contains(std::string_view subject, std::string_view pattern) { return Pattern(pattern).contains(subject); }

std::optional<PatternMatch> pattern_match(std::string_view subject, std::string_view pattern, std::size_t init) {
    return Pattern(pattern).match(subject, init);
}

}  // namespace zq

#include "framework/core/pattern.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace zq {

namespace {

using Bytes = std::bitset<256>;

// More repeated items than any name search or link needs.
constexpr std::size_t k_max_repeats = 200;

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
    compile();
}

// The items as a program for a thread-list matcher: every thread advances
// over the subject together, one step per byte, so the cost is the length of
// the subject times the length of the program, whatever the pattern. Threads
// are kept in the order a backtracking matcher would try their paths (greedy
// before giving back, lazy before taking, earlier starts first), so the
// match and its captures are the ones backtracking would find first.
void Pattern::compile() {
    std::size_t repeats = 0;
    for (const Item& item : m_items) repeats += item.op == Op::single && item.quant != Quant::one;
    if (repeats > k_max_repeats) throw PatternError("pattern too complex");
    auto at = [this] { return static_cast<std::uint32_t>(m_program.size()); };
    auto add = [this](Step s) { m_program.push_back(s); };
    using Code = Step::Code;
    for (std::uint32_t index = 0; index < m_items.size(); ++index) {
        const Item& item = m_items[index];
        const std::uint32_t pc = at();
        switch (item.op) {
            case Op::open:
            case Op::close:
                add({.code = Code::save,
                     .next = pc + 1,
                     .slot = static_cast<std::uint32_t>(1 + 2 * item.capture + (item.op == Op::close)),
                     .opens = item.op == Op::open});
                continue;
            case Op::end_anchor: add({.code = Code::end_anchor, .next = pc + 1}); continue;
            case Op::single: break;
        }
        switch (item.quant) {
            case Quant::one: add({.code = Code::byte, .next = pc + 1, .item = index}); break;
            case Quant::optional:
                add({.code = Code::split, .next = pc + 1, .other = pc + 2});
                add({.code = Code::byte, .next = pc + 2, .item = index});
                break;
            case Quant::star:
                add({.code = Code::split, .next = pc + 1, .other = pc + 2});
                add({.code = Code::byte, .next = pc, .item = index});
                break;
            case Quant::lazy:
                add({.code = Code::split, .next = pc + 2, .other = pc + 1});
                add({.code = Code::byte, .next = pc, .item = index});
                break;
            case Quant::plus:
                add({.code = Code::byte, .next = pc + 1, .item = index});
                add({.code = Code::split, .next = pc, .other = pc + 2});
                break;
        }
    }
    add({.code = Code::done});
}

namespace {

// The threads waiting at one position: their steps in priority order, each
// with its positions (the match's start, then a begin and an end per
// capture), and a mark per step so a step is queued at most once there.
struct Threads {
    std::size_t* steps;
    std::size_t* positions;
    std::size_t* queued_at;  // position + 1 when queued there
    std::size_t count = 0;
};

}  // namespace

std::optional<PatternMatch> Pattern::match(std::string_view subject, std::size_t init) const {
    if (init > subject.size()) return std::nullopt;
    using Code = Step::Code;
    const std::size_t width = 1 + 2 * m_capture_count;
    const std::size_t size = m_program.size();
    const std::size_t n = subject.size();
    // One block for both thread lists, the paths still to follow within a
    // position (at most one per step) and the path being followed.
    std::vector<std::size_t> block((2 * (2 + width) + 1 + width) * size + 2 * width, 0);
    std::size_t* free = block.data();
    auto take = [&free](std::size_t k) {
        std::size_t* p = free;
        free += k;
        return p;
    };
    Threads now{take(size), take(size * width), take(size)};
    Threads next{take(size), take(size * width), take(size)};
    std::size_t* pending_steps = take(size);
    std::size_t* pending_positions = take(size * width);
    std::size_t* path = take(width);
    std::size_t* start = take(width);

    // Follows the steps that consume nothing from `pc` and queues the byte
    // and done steps they reach, in priority order.
    auto queue = [&](Threads& list, std::size_t pc, std::size_t si, const std::size_t* from) {
        std::size_t pending = 0;
        std::size_t at = pc;
        std::copy(from, from + width, path);
        for (;;) {
            const bool seen = list.queued_at[at] == si + 1;
            list.queued_at[at] = si + 1;
            const Step& s = m_program[at];
            if (!seen && s.code == Code::save) {
                path[s.slot] = si;
                if (s.opens) path[s.slot + 1] = si;
                at = s.next;
                continue;
            }
            if (!seen && s.code == Code::split) {
                pending_steps[pending] = s.other;
                std::copy(path, path + width, pending_positions + pending * width);
                ++pending;
                at = s.next;
                continue;
            }
            if (!seen && (s.code == Code::byte || s.code == Code::done)) {
                list.steps[list.count] = at;
                std::copy(path, path + width, list.positions + list.count * width);
                ++list.count;
            } else if (!seen && s.code == Code::end_anchor && si == n) {
                at = s.next;
                continue;
            }
            if (pending == 0) return;
            --pending;
            at = pending_steps[pending];
            std::copy(pending_positions + pending * width, pending_positions + (pending + 1) * width, path);
        }
    };

    std::optional<PatternMatch> found;
    for (std::size_t si = init;; ++si) {
        // A new start has the lowest priority, and none is needed once a
        // match is known: later starts never win over it.
        if (!found && (si == init || !m_anchored)) {
            start[0] = si;
            queue(now, 0, si, start);
        }
        if (now.count == 0 && (found || m_anchored)) break;
        for (std::size_t t = 0; t < now.count; ++t) {
            const Step& s = m_program[now.steps[t]];
            const std::size_t* positions = now.positions + t * width;
            if (s.code == Code::done) {
                // Every thread after this one would be tried later by backtracking.
                PatternMatch m{{positions[0], si}, {}};
                m.captures.reserve(m_capture_count);
                for (std::size_t c = 0; c < m_capture_count; ++c)
                    m.captures.emplace_back(positions[1 + 2 * c], positions[2 + 2 * c]);
                found = std::move(m);
                break;
            }
            if (si < n && m_items[s.item].bytes.test(static_cast<unsigned char>(subject[si])))
                queue(next, s.next, si + 1, positions);
        }
        std::swap(now, next);
        next.count = 0;
        if (si == n) break;
    }
    return found;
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

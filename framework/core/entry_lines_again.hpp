#pragma once

#include <optional>
#include <string_view>

#include "framework/core/notation.hpp"

namespace zq {

/// Adds to `into` the lines of the entries of `value`, which reading `text`
/// in `mode` for `target` gave. The text is read again with its lines: a
/// reader that warns only now and then records no line on a clean read.
void add_entry_lines(std::string_view text, NotationMode mode, const BuildTarget& target, const Value& value,
                     EntryLines& into);

/// The lines of the entries of `root`, read from `text` with no target, made
/// when first asked for. Both must outlive it, `root` unchanged.
class LinesOnAsk {
public:
    LinesOnAsk(std::string_view text, NotationMode mode, const Value& root) : m_text(text), m_mode(mode), m_root(root) {}

    int line_of(const Table& t, const Key& key) const;

private:
    std::string_view m_text;
    NotationMode m_mode;
    const Value& m_root;
    mutable std::optional<EntryLines> m_lines;
};

}  // namespace zq

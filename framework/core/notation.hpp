#pragma once
// Reader and writer of the nested-table notation: the text form of save files,
// level files and data tables. Recursive descent over the text; nothing in a
// text is ever run.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/value.hpp"

namespace zq {

struct BuildTarget;

/// What a text may hold besides literals.
enum class NotationMode {
    /// Save files, paths, grid and locations files, cloud texts: literals only.
    literal,
    /// Level data, balance, layouts, animation tables: also nil, comments,
    /// arithmetic, the named constants and a fixed set of calls.
    data,
};

/// Why a text was rejected; line and column (in bytes) are 1-based and point
/// at the offending token.
struct NotationError {
    int line = 0;
    int column = 0;
    std::string message;
};

/// Bounds that keep outside input from exhausting the stack or memory.
struct ReadLimits {
    /// Tables, parentheses and call arguments opened at once; the reader's
    /// recursion never goes deeper than this, so keep it in the hundreds.
    std::size_t max_depth = 200;
    std::size_t max_bytes = 64u << 20;
    /// A key written twice in one table keeps its later value (the animation
    /// tables' rule) instead of refusing the text.
    bool later_duplicate_wins = false;
};

/// A table read from a text, or the error that rejected the whole text.
struct ReadResult {
    Value value;
    std::optional<NotationError> error;
    bool ok() const { return !error.has_value(); }
};

/// Reads "return" followed by one table constructor. The target selectors of
/// data mode choose by the program's target (`data_target.hpp`).
ReadResult read_notation(std::string_view text, NotationMode mode, const ReadLimits& limits = {});

/// Where the entries of a read text stand, for readers that warn about an
/// entry after the text has parsed.
class EntryLines {
public:
    /// The line of the entry `key` of table `t`; 0 when it was not read here.
    int line_of(const Table& t, const Key& key) const;
    /// Records that the entry `key` of table `t` stands on `line`; a later
    /// record of the same entry stands.
    void add(const Table& t, const Key& key, int line) { m_lines.push_back({&t, key, line}); }

private:
    // Asked for far fewer lines than a read records, so the records are
    // indexed (open addressing, by table and key) on a question only. One
    // reader's, never shared between threads.
    struct Line {
        const Table* table;
        Key key;
        int line;
    };
    void index_new() const;
    std::vector<Line> m_lines;
    mutable std::vector<std::uint32_t> m_slots;  // 1 + the record's place; 0 is free
    mutable std::size_t m_indexed = 0;
};

/// The same, with the target selectors of data mode (`OVT`, `OVm` ...)
/// choosing by `target`, and, when `lines` is given, the line of each entry.
ReadResult read_notation(std::string_view text, NotationMode mode, const BuildTarget& target,
                         const ReadLimits& limits = {}, EntryLines* lines = nullptr);

/// While one lives on a thread, the texts it checked are kept there, and the
/// first read of the same text in the same mode (the program's target, the
/// default limits) takes the kept table instead of parsing again (its lines,
/// when asked for, are read again): a stage checks its files before its load
/// reads them. The innermost one keeps.
class KeptReads {
public:
    KeptReads();
    ~KeptReads();
    KeptReads(const KeptReads&) = delete;
    KeptReads& operator=(const KeptReads&) = delete;

    /// Reads `text` as read_notation does and keeps it when it parses.
    std::optional<NotationError> check(std::string_view text, NotationMode mode);

    /// The innermost one's kept read of `text`, taken out; false when none matches.
    static bool take(std::string_view text, NotationMode mode, const BuildTarget& target, const ReadLimits& limits,
                     EntryLines* lines, Value& value);

private:
    struct Kept {
        std::string text;
        NotationMode mode;
        Value value;
    };
    std::vector<Kept> m_kept;
    KeptReads* m_outer;
};

/// Whether a word is reserved: it is never a name key, so the writer brackets
/// it (["end"] = ...) and the reader refuses it before "=".
bool is_reserved_word(std::string_view word);

/// Layout of the writer's text; both read back to the same table.
enum class WriteStyle {
    /// One line, no spaces: save files and cloud texts.
    compact,
    /// One entry per line, four-space indentation, a comma after every entry.
    multi_line,
};

/// Thrown by the writer for values the notation cannot hold: NaN, nil, a
/// table that contains itself, nesting deeper than the reader accepts.
class NotationWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The text of one value (no "return"); equal values give identical bytes.
std::string write_notation(const Value& v, WriteStyle style = WriteStyle::compact);

/// Appends a number as the writer writes it: whole numbers as integers, others
/// in the shortest form that reads back exactly, infinity as 1e999. Throws
/// NotationWriteError for NaN.
void append_notation_number(std::string& out, double d);
/// Appends a string in double quotes with the notation's escapes.
void append_notation_string(std::string& out, std::string_view s);

/// The saved-table text of a table: "return " and its compact text.
std::string serialize_table(const Table& t);

/// Reads a saved-table text (literal mode). An empty or blank text gives
/// nothing and leaves `error` untouched; a rejected text gives nothing and
/// sets `error` to "line:column: message".
std::optional<TablePtr> deserialize_table(std::string_view text, std::string* error = nullptr);

}  // namespace zq

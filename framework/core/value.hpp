#pragma once
// The dynamic value of data files, save files, free fields and signal
// arguments: nil, boolean, number, string or table. Tables are shared by
// reference; a copy of a Value copies the handle, never the table.

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "framework/core/name.hpp"

namespace zq {

class Table;
/// Shared handle to a table; tables are deep-copied only on request.
using TablePtr = std::shared_ptr<Table>;

/// Thrown by the checked accessors when a value has another type.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// One dynamic value. Numbers are always double.
class Value {
public:
    enum class Type : std::uint8_t { nil, boolean, number, string, table };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : m_v(b) {}
    Value(double d) : m_v(d) {}
    template <typename T>
        requires(std::integral<T> && !std::same_as<T, bool>)
    Value(T n) : m_v(static_cast<double>(n)) {}
    Value(float f) : m_v(static_cast<double>(f)) {}
    Value(const char* s) : m_v(std::string(s)) {}
    Value(std::string s) : m_v(std::move(s)) {}
    Value(std::string_view s) : m_v(std::string(s)) {}
    Value(Name n) : m_v(n.str()) {}
    Value(TablePtr t);

    Type type() const { return static_cast<Type>(m_v.index()); }
    /// Name of the type as messages print it ("nil", "boolean", ...).
    std::string_view type_name() const;

    bool is_nil() const { return type() == Type::nil; }
    bool is_bool() const { return type() == Type::boolean; }
    bool is_number() const { return type() == Type::number; }
    bool is_string() const { return type() == Type::string; }
    bool is_table() const { return type() == Type::table; }
    /// False only for nil and false, as conditions in data read it.
    bool truthy() const { return !is_nil() && !(is_bool() && !std::get<bool>(m_v)); }

    /// Checked accessors: throw ValueError on a type mismatch.
    bool as_bool() const;
    double as_number() const;
    const std::string& as_string() const;
    const TablePtr& as_table() const;

    /// Unchecked probes: nullptr when the type differs.
    const bool* if_bool() const { return std::get_if<bool>(&m_v); }
    const double* if_number() const { return std::get_if<double>(&m_v); }
    const std::string* if_string() const { return std::get_if<std::string>(&m_v); }
    Table* if_table() const;

    double number_or(double fallback) const { return is_number() ? std::get<double>(m_v) : fallback; }
    bool bool_or(bool fallback) const { return is_bool() ? std::get<bool>(m_v) : fallback; }
    std::string_view string_or(std::string_view fallback) const {
        return is_string() ? std::string_view(std::get<std::string>(m_v)) : fallback;
    }

    /// Deep equality: tables compare by content, recursively.
    friend bool operator==(const Value& a, const Value& b);
    /// Identity: tables are the same only when they are one table.
    friend bool same(const Value& a, const Value& b);

    /// A deep copy: nested tables are copied, everything else is shared.
    Value deep_copy() const;

private:
    // if_table, inline for the memos that stamp a table on every tick; kept
    // apart so callers that use if_table's answer unchecked raise no warning.
    friend struct TableStamp;
    Table* table_probe() const {
        const auto* t = std::get_if<TablePtr>(&m_v);
        return t ? t->get() : nullptr;
    }

    std::variant<std::monostate, bool, double, std::string, TablePtr> m_v;
};

/// A table key: a number or a string. Numbers order before strings.
class Key {
public:
    Key(double d);
    template <typename T>
        requires(std::integral<T> && !std::same_as<T, bool>)
    Key(T n) : Key(static_cast<double>(n)) {}
    Key(const char* s) : Key(std::string_view(s)) {}
    Key(std::string s) : m_s(std::move(s)), m_word(word_of(m_s)) {}
    Key(std::string_view s) : m_s(s), m_word(word_of(s)) {}
    Key(const Key& other);
    Key(Key&& other) noexcept : m_word(other.m_word) {
        if (is_string()) {
            ::new (&m_s) std::string(std::move(other.m_s));
            other.m_word = k_empty_word;  // a string moved from is empty
        } else {
            m_d = other.m_d;
        }
    }
    Key& operator=(const Key& other);
    Key& operator=(Key&& other) noexcept;
    ~Key() {
        if (is_string()) m_s.~basic_string();
    }

    /// The key of a value; throws ValueError for nil, NaN, booleans and tables.
    static Key from(const Value& v);

    bool is_number() const { return m_word == 0; }
    bool is_string() const { return m_word != 0; }
    double number() const {
        if (!is_number()) throw std::bad_variant_access();
        return m_d;
    }
    const std::string& string() const {
        if (!is_string()) throw std::bad_variant_access();
        return m_s;
    }
    Value to_value() const;

    friend bool operator==(const Key& a, const Key& b);
    friend std::strong_ordering operator<=>(const Key& a, const Key& b);

private:
    friend class KeyedEntries;
    friend class TableBuilder;
    /// Orders as the keys do, ties aside: a number is 0, a string its first
    /// seven bytes (big end first) and a low 1, so most compares stop here.
    static std::uint64_t word_of(std::string_view s);
    static constexpr std::uint64_t k_empty_word = 1;

    union {
        double m_d;
        std::string m_s;
    };
    std::uint64_t m_word;
};

/// Orders keys; also compares with a plain string for lookups without a copy.
struct KeyLess {
    using is_transparent = void;
    bool operator()(const Key& a, const Key& b) const { return a < b; }
    bool operator()(const Key& a, std::string_view b) const { return a.is_number() || a.string() < b; }
    bool operator()(std::string_view a, const Key& b) const { return b.is_string() && a < b.string(); }
};

/// The keyed part of a table, in key order. Entries never move once made:
/// inserting or erasing a key leaves every other entry, and references to it,
/// where it was (as a map would), and so does moving the whole part. They
/// live in blocks (the first one sized by whoever fills it, later ones
/// growing); the order is a sorted index of pointers, searched by halving.
class KeyedEntries {
public:
    // Read only through the iterators; inside, a key may move with its entry.
    using value_type = std::pair<Key, Value>;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = KeyedEntries::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return **m_p; }
        pointer operator->() const { return *m_p; }
        const_iterator& operator++() {
            ++m_p;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_p++); }
        const_iterator& operator--() {
            --m_p;
            return *this;
        }
        const_iterator operator--(int) { return const_iterator(m_p--); }
        friend bool operator==(const_iterator, const_iterator) = default;

    private:
        friend class KeyedEntries;
        explicit const_iterator(value_type* const* p) : m_p(p) {}
        value_type* const* m_p = nullptr;
    };
    using iterator = const_iterator;

    KeyedEntries() = default;
    KeyedEntries(const KeyedEntries& other);
    KeyedEntries(KeyedEntries&& other) noexcept;
    KeyedEntries& operator=(const KeyedEntries& other);
    KeyedEntries& operator=(KeyedEntries&& other) noexcept;
    ~KeyedEntries();
    friend void swap(KeyedEntries& a, KeyedEntries& b) noexcept;

    const_iterator begin() const { return const_iterator(m_index.data()); }
    const_iterator end() const { return const_iterator(m_index.data() + m_index.size()); }
    std::size_t size() const { return m_index.size(); }
    bool empty() const { return m_index.empty(); }

    const_iterator find(const Key& k) const;
    const_iterator find(std::string_view k) const;
    const_iterator find(const char* k) const { return find(std::string_view(k)); }
    const_iterator find(const std::string& k) const { return find(std::string_view(k)); }
    template <typename K>
    std::size_t count(const K& k) const { return find(k) == end() ? 0 : 1; }
    template <typename K>
    bool contains(const K& k) const { return find(k) != end(); }

private:
    friend class Table;
    friend class TableBuilder;
    using Slot = value_type**;

    struct Block;
    /// The sorted pointers. A part filled at once keeps them in the room
    /// after its entries, so the whole part is one allocation; growing past
    /// that room moves them to storage of their own.
    class Index {
    public:
        Index() = default;
        Index(Index&& other) noexcept
            : m_data(std::exchange(other.m_data, nullptr)),
              m_size(std::exchange(other.m_size, 0)),
              m_capacity(std::exchange(other.m_capacity, 0)),
              m_owned(std::exchange(other.m_owned, false)) {}
        Index(const Index&) = delete;
        Index& operator=(const Index&) = delete;
        ~Index() {
            if (m_owned) ::operator delete(m_data);
        }
        friend void swap(Index& a, Index& b) noexcept {
            std::swap(a.m_data, b.m_data);
            std::swap(a.m_size, b.m_size);
            std::swap(a.m_capacity, b.m_capacity);
            std::swap(a.m_owned, b.m_owned);
        }

        value_type** data() const { return m_data; }
        value_type** begin() const { return m_data; }
        value_type** end() const { return m_data + m_size; }
        std::size_t size() const { return m_size; }
        std::size_t capacity() const { return m_capacity; }
        bool empty() const { return m_size == 0; }
        value_type* front() const { return m_data[0]; }
        value_type* back() const { return m_data[m_size - 1]; }

        void reserve(std::size_t n) {
            if (n > m_capacity) regrow(n);
        }
        void push_back(value_type* e) {
            if (m_size == m_capacity) regrow(m_size + 1);
            m_data[m_size++] = e;
        }
        /// Room for one more must be reserved.
        void insert(Slot at, value_type* e);
        void erase(Slot at) { erase(at, at + 1); }
        void erase(Slot first, Slot last);
        /// Empties the index; room lent by a block is given up with it.
        void clear();
        /// Empties the index, keeping its room, lent or owned.
        void clear_keeping_room() { m_size = 0; }
        /// Takes `capacity` pointers of room that a block owns; the index is empty.
        void lend(value_type** room, std::size_t capacity);

    private:
        void regrow(std::size_t at_least);

        value_type** m_data = nullptr;
        std::uint32_t m_size = 0;
        std::uint32_t m_capacity = 0;
        bool m_owned = false;  // else lent by a block, or none
    };

    Slot lower_bound(const Key& k);
    /// Makes an entry; `at` is where its key belongs in the index.
    void emplace(Slot at, Key&& k, Value&& v);
    void erase(Slot at);
    /// Ends an entry the index no longer holds; its slot serves the next one.
    void release(value_type* e);
    void clear();
    /// Fills an empty part from entries in strictly increasing key order, in one block.
    void adopt_sorted(std::vector<std::pair<Key, Value>>& items);
    /// Fills an empty part, in one block, from a part whose index is in order;
    /// empties `from`, which keeps its block when it has only one.
    void adopt_sorted(KeyedEntries& from);
    value_type* new_entry(Key&& k, Value&& v);
    value_type* new_entry(std::string_view name, Value&& v);
    void* new_slot();
    /// Whether `k` orders before the key `name`, as Key's order has it.
    static bool before_name(const Key& k, std::string_view name);
    void destroy_all();

    Index m_index;
    Block* m_blocks = nullptr;  // newest first
    void* m_free = nullptr;     // erased slots, each holding the next
};

namespace detail {
extern std::atomic<std::uint64_t> g_counted_table_writes;
}  // namespace detail

/// Moves with every write, and the end, of any table that counts its writes
/// (see Table::count_writes), in any thread: while it stands still, every
/// such table is alive and unchanged.
inline std::uint64_t counted_table_writes() {
    return detail::g_counted_table_writes.load(std::memory_order_relaxed);
}

namespace detail {
extern std::atomic<std::uint64_t> g_kept_table_writes;
}  // namespace detail

/// As counted_table_writes, for the tables marked kept (Table::keep): a
/// counter of their own, so that tables read every tick and written rarely
/// are not proved stale by every counted table that ends.
inline std::uint64_t kept_table_writes() {
    return detail::g_kept_table_writes.load(std::memory_order_relaxed);
}

/// Called with a watched table's identity (Table::watch_id) on each write of
/// it, and its end (no holder named), and when a holder lets it go
/// (Table::let_go, naming the holder); the watcher sets it when it first
/// watches. A call must not write tables.
using TableWatchHook = void (*)(const void* table, const void* holder) noexcept;
namespace detail {
extern TableWatchHook g_table_watch_hook;
}  // namespace detail

/// Tells the states of tables apart: a stamp that no other table, and no
/// earlier state of this one, ever had. A copy or a move takes a stamp of its
/// own and leaves its source a new one, so a kept (address, stamp) pair that
/// still matches proves the table unchanged.
class TableRevision {
public:
    TableRevision() : m_stamp(fresh()) {}
    TableRevision(const TableRevision&) : m_stamp(fresh()) {}
    TableRevision(TableRevision&& other) noexcept : m_stamp(fresh()) { other.bump(); }
    TableRevision& operator=(const TableRevision&) {
        bump();
        return *this;
    }
    TableRevision& operator=(TableRevision&& other) noexcept {
        bump();
        other.bump();
        return *this;
    }
    ~TableRevision() {
        if (m_stamp & k_marks) [[unlikely]] marked_write();
    }

    /// The watch and kept marks are no state of the table: a stamp taken
    /// before either still holds under it.
    std::uint64_t stamp() const { return m_stamp & ~(k_watched | k_kept); }
    // Every write of a table comes here, so a counted or watched write is never missed.
    void bump() {
        m_stamp = fresh() | (m_stamp & k_marks);
        if (m_stamp & k_marks) [[unlikely]] marked_write();
    }
    /// The low bit of a stamp; fresh stamps are multiples of eight, so a stamp
    /// with it set is as new as a fresh one. A copy does not take it.
    void count_writes() { m_stamp |= k_counted; }
    bool counted() const { return (m_stamp & k_counted) != 0; }
    /// The next bit: writes and the end call the watch hook. A copy does not take it.
    void watch() const { m_stamp |= k_watched; }
    void unwatch() const { m_stamp &= ~k_watched; }
    bool watched() const { return (m_stamp & k_watched) != 0; }
    /// The third bit: writes and the end move kept_table_writes. A copy does not take it.
    void keep() const { m_stamp |= k_kept; }
    bool kept() const { return (m_stamp & k_kept) != 0; }

private:
    static constexpr std::uint64_t k_counted = 1;
    static constexpr std::uint64_t k_watched = 2;
    static constexpr std::uint64_t k_kept = 4;
    static constexpr std::uint64_t k_marks = k_counted | k_watched | k_kept;
    static std::uint64_t fresh() noexcept;
    void marked_write() const noexcept;
    // Mutable for the watch and kept marks only, which a reader of the table may set.
    mutable std::uint64_t m_stamp;
};

/// A table: a 1-based array part and a keyed part. The array part holds keys
/// 1..n without holes; every other key lives in the keyed part, so one
/// content has exactly one layout.
class Table {
public:
    using Keyed = KeyedEntries;

    Table() = default;
    Table(std::initializer_list<Value> list);

    static TablePtr make() { return std::make_shared<Table>(); }
    static TablePtr make(std::initializer_list<Value> list) { return std::make_shared<Table>(list); }
    /// A table of named fields, for fixtures and small records.
    static TablePtr make_record(std::initializer_list<std::pair<std::string_view, Value>> fields);

    /// Number of entries of the array part (keys 1..length).
    std::size_t length() const { return m_array.size(); }
    /// Number of entries in all.
    std::size_t size() const { return m_array.size() + m_keyed.size(); }
    bool empty() const { return size() == 0; }

    /// Entry at a 1-based position; nil outside 1..length.
    const Value& at(std::size_t index) const;
    /// Appends at length + 1.
    void push(Value v);
    /// Inserts at a 1-based position in 1..length + 1, shifting the rest up.
    void insert_at(std::size_t index, Value v);
    /// Removes the entry at a 1-based position, shifting the rest down; nil when out of range.
    Value remove_at(std::size_t index);

    const Value& get(const Key& k) const;
    const Value& get(std::string_view name) const;
    const Value& get(const char* name) const { return get(std::string_view(name)); }
    const Value& get(const std::string& name) const { return get(std::string_view(name)); }
    bool has(const Key& k) const { return !get(k).is_nil(); }
    bool has(std::string_view name) const { return !get(name).is_nil(); }
    bool has(const char* name) const { return has(std::string_view(name)); }
    bool has(const std::string& name) const { return has(std::string_view(name)); }
    /// Sets an entry; nil erases it.
    void set(const Key& k, Value v);
    void set(std::string_view name, Value v) { set(Key(name), std::move(v)); }
    void set(const char* name, Value v) { set(Key(name), std::move(v)); }
    void set(const std::string& name, Value v) { set(Key(name), std::move(v)); }
    /// Sets an entry the table does not have yet, as has and set would;
    /// false, changing nothing (`k` and `v` left as they were), when it has
    /// one. `v` is not nil.
    bool set_new(Key&& k, Value&& v);
    void clear();

    const std::vector<Value>& array() const { return m_array; }
    const Keyed& keyed() const { return m_keyed; }

    /// Visits every entry: the array part in order, then the keyed part in key order.
    template <typename F>
    void for_each(F&& f) const {
        for (std::size_t i = 0; i < m_array.size(); ++i) f(Key(static_cast<double>(i + 1)), m_array[i]);
        for (const auto& [k, v] : m_keyed) f(k, v);
    }

    TablePtr deep_copy() const;
    bool deep_equals(const Table& other) const;

    /// Changes with every write of an entry of this table (not of the tables
    /// its entries hold); see TableRevision.
    std::uint64_t revision() const { return m_revision.stamp(); }
    /// From now on every write of this table, and its end, moves
    /// counted_table_writes; a copy of it counts nothing.
    void count_writes() { m_revision.count_writes(); }
    /// From now on every write of this table, its end, and `let_go`, call
    /// the watch hook until `unwatch`; a copy of it is not watched.
    void watch() const { m_revision.watch(); }
    void unwatch() const { m_revision.unwatch(); }
    bool watched() const { return m_revision.watched(); }
    /// From now on every write of this table, and its end, move
    /// kept_table_writes; for a memo that reads the table every tick and
    /// proves it unchanged by that counter. A copy of it is not kept.
    void keep() const { m_revision.keep(); }
    bool kept() const { return m_revision.kept(); }
    /// What the watch hook names this table by.
    const void* watch_id() const { return &m_revision; }
    /// `holder` takes another table or none in place of this one: a watcher
    /// that reads the table through it is told.
    void let_go(const void* holder) const {
        if (watched()) [[unlikely]] detail::g_table_watch_hook(watch_id(), holder);
    }

private:
    void absorb_following_keys();

    friend class TableBuilder;

    TableRevision m_revision;
    std::vector<Value> m_array;
    Keyed m_keyed;
};

/// Builds a table entry by entry, as `set_new` would, with no cost
/// quadratic in the entries whatever their order. The table exists from the
/// start (its address may be recorded) and is filled by `finish`.
class TableBuilder {
public:
    /// Room for the entries while they come in. Each part's room is made at
    /// the size of that part in the last table built with this scratch, so
    /// a table as large as the last one takes the room as its own, unmoved;
    /// a room larger than a table serves the next ones.
    struct Scratch {
        std::vector<Value> array;
        KeyedEntries keyed;  // index in arrival order
        // Open-addressed positions in `keyed` (plus one; 0 is empty), kept
        // only once keys came out of order.
        std::vector<std::uint32_t> slots;
        std::uint32_t array_size = 0;  // of the last table with an array part
        std::uint32_t keyed_size = 0;  // of the last table with a keyed part
        std::uint32_t array_run = 0;   // tables in a row with that array size
        std::uint32_t keyed_run = 0;   // tables in a row with that keyed size
    };

    TableBuilder() : m_table(Table::make()), m_own(std::make_unique<Scratch>()), m_s(*m_own) {}
    /// `scratch` is empty and serves no other builder until `finish`.
    explicit TableBuilder(Scratch& scratch) : m_table(Table::make()), m_s(scratch) {}
    TableBuilder(const TableBuilder&) = delete;
    TableBuilder& operator=(const TableBuilder&) = delete;

    const Table& table() const { return *m_table; }
    /// False, changing nothing, when the key is already there; `v` is not nil.
    bool add(Key&& k, Value&& v);
    /// As add(Key(name), v), without making the key when it comes in order.
    bool add_name(std::string_view name, Value&& v);
    /// As add(Key(position), v) for a position counted by its caller.
    bool add_position(double position, Value&& v);
    /// Puts `v` in place of the value of a key already added; false, changing
    /// nothing, for a key not there. A linear search: for the rare text that
    /// writes a key twice.
    bool replace(const Key& k, Value&& v);
    bool has(const Key& k) const;
    /// The table; the scratch is left empty.
    TablePtr finish();

private:
    bool has_keyed(const Key& k) const;
    bool has_name(std::string_view name) const;
    void add_keyed(Key&& k, Value&& v);
    void make_keyed_room();
    void grow_keyed_room();
    void index_last();
    void rehash();

    TablePtr m_table;
    // Made only for a builder without a scratch: the reader makes a builder
    // for every table it reads, and lends it its scratch.
    std::unique_ptr<Scratch> m_own;
    Scratch& m_s;
    bool m_in_order = true;
};

// A null table handle is nil, so a Value never holds an empty pointer.
inline Value::Value(TablePtr t) : m_v(t ? decltype(m_v)(std::move(t)) : decltype(m_v)()) {}

/// Whole number test used by array positions and number formatting.
bool is_integral(double d);

}  // namespace zq

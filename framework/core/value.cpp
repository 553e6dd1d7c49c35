#include "framework/core/value.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <limits>
#include <tuple>
#include <type_traits>

namespace zq {

namespace {

const Value k_nil{};

// Largest position kept in the array part; beyond it keys stay keyed so a
// key such as 1e300 cannot ask for a huge vector.
constexpr double k_max_array_index = 9007199254740992.0;  // 2^53

bool array_index(const Key& k, std::size_t& out) {
    if (!k.is_number()) return false;
    const double d = k.number();
    if (d < 1 || d > k_max_array_index || !is_integral(d)) return false;
    out = static_cast<std::size_t>(d);
    return true;
}

[[noreturn]] void type_mismatch(std::string_view wanted, const Value& got) {
    throw ValueError(std::string(wanted) + " expected, got " + std::string(got.type_name()));
}

}  // namespace

bool is_integral(double d) { return std::isfinite(d) && std::floor(d) == d; }

std::string_view Value::type_name() const {
    switch (type()) {
        case Type::nil: return "nil";
        case Type::boolean: return "boolean";
        case Type::number: return "number";
        case Type::string: return "string";
        case Type::table: return "table";
    }
    return "nil";
}

bool Value::as_bool() const {
    if (!is_bool()) type_mismatch("boolean", *this);
    return std::get<bool>(m_v);
}

double Value::as_number() const {
    if (!is_number()) type_mismatch("number", *this);
    return std::get<double>(m_v);
}

const std::string& Value::as_string() const {
    if (!is_string()) type_mismatch("string", *this);
    return std::get<std::string>(m_v);
}

const TablePtr& Value::as_table() const {
    if (!is_table()) type_mismatch("table", *this);
    return std::get<TablePtr>(m_v);
}

Table* Value::if_table() const {
    return table_probe();
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    if (a.is_table()) {
        const Table* ta = a.if_table();
        const Table* tb = b.if_table();
        return ta == tb || ta->deep_equals(*tb);
    }
    return a.m_v == b.m_v;
}

bool same(const Value& a, const Value& b) {
    if (a.is_table() && b.is_table()) return a.if_table() == b.if_table();
    return a == b;
}

Value Value::deep_copy() const {
    if (const Table* t = if_table()) return Value(t->deep_copy());
    return *this;
}

Key::Key(double d) : m_d(d == 0 ? 0.0 : d), m_word(0) {
    if (std::isnan(d)) throw ValueError("table key is NaN");
}

std::uint64_t Key::word_of(std::string_view s) {
    const std::size_t n = s.size();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 8) {
            std::memcpy(&w, p, sizeof w);
            return (__builtin_bswap64(w) & ~std::uint64_t{0xff}) | k_empty_word;
        }
        // Short names (most lookups) without a loop: two loads that may
        // overlap put the bytes in place; the bytes past the end stay zero.
        if (n >= 4) {
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            std::memcpy(&lo, p, sizeof lo);
            std::memcpy(&hi, p + n - 4, sizeof hi);
            w = std::uint64_t{lo} | (std::uint64_t{hi} << (8 * (n - 4)));
        } else if (n > 0) {
            w = std::uint64_t{p[0]} | (std::uint64_t{p[n / 2]} << (8 * (n / 2))) |
                (std::uint64_t{p[n - 1]} << (8 * (n - 1)));
        }
        return __builtin_bswap64(w) | k_empty_word;
    }
    for (std::size_t i = 0; i < n && i < 7; ++i) w |= std::uint64_t{p[i]} << (56 - 8 * i);
    return w | k_empty_word;
}

Key::Key(const Key& other) : m_word(other.m_word) {
    if (is_string()) {
        ::new (&m_s) std::string(other.m_s);
    } else {
        m_d = other.m_d;
    }
}

Key& Key::operator=(const Key& other) {
    if (this != &other) *this = Key(other);
    return *this;
}

Key& Key::operator=(Key&& other) noexcept {
    if (this == &other) return *this;
    if (is_string() && other.is_string()) {
        m_s = std::move(other.m_s);
        m_word = std::exchange(other.m_word, k_empty_word);
        return *this;
    }
    this->~Key();
    ::new (this) Key(std::move(other));
    return *this;
}

bool operator==(const Key& a, const Key& b) {
    if (a.m_word != b.m_word) return false;
    return a.is_number() ? a.m_d == b.m_d : a.m_s == b.m_s;
}

Key Key::from(const Value& v) {
    if (const double* d = v.if_number()) return Key(*d);
    if (const std::string* s = v.if_string()) return Key(*s);
    throw ValueError("table key must be a number or a string, got " + std::string(v.type_name()));
}

Value Key::to_value() const {
    if (is_number()) return Value(number());
    return Value(string());
}

std::strong_ordering operator<=>(const Key& a, const Key& b) {
    if (a.m_word != b.m_word) return a.m_word <=> b.m_word;
    if (a.is_number()) {
        // NaN is refused at construction, so the partial order is total here.
        const double x = a.m_d;
        const double y = b.m_d;
        return x < y ? std::strong_ordering::less : (y < x ? std::strong_ordering::greater : std::strong_ordering::equal);
    }
    return a.m_s <=> b.m_s;
}

namespace {

using Entry = KeyedEntries::value_type;

bool entry_before(const Entry* e, const Key& k) { return e->first < k; }
// An object, not a function, so the sorts take it inline.
constexpr auto entries_in_order = [](const Entry* a, const Entry* b) { return a->first < b->first; };

}  // namespace

struct alignas(Entry) KeyedEntries::Block {
    Block* next;
    std::size_t capacity;
    std::size_t used;

    Entry* slot(std::size_t i) { return reinterpret_cast<Entry*>(this + 1) + i; }
    /// Room for index pointers after the entries, when made with some.
    Entry** index_room() { return reinterpret_cast<Entry**>(slot(capacity)); }

    static Block* make(std::size_t capacity, Block* next, std::size_t index_room = 0) {
        static_assert(sizeof(Entry) % alignof(Entry*) == 0);
        void* mem = ::operator new(sizeof(Block) + capacity * sizeof(Entry) + index_room * sizeof(Entry*));
        return ::new (mem) Block{next, capacity, 0};
    }
};

void KeyedEntries::Index::regrow(std::size_t at_least) {
    std::size_t capacity = std::max<std::size_t>({at_least, std::size_t{2} * m_capacity, 4});
    auto** data = static_cast<Entry**>(::operator new(capacity * sizeof(Entry*)));
    if (m_size) std::memcpy(data, m_data, m_size * sizeof(Entry*));
    if (m_owned) ::operator delete(m_data);
    m_data = data;
    m_capacity = static_cast<std::uint32_t>(capacity);
    m_owned = true;
}

void KeyedEntries::Index::insert(Slot at, Entry* e) {
    std::memmove(at + 1, at, static_cast<std::size_t>(end() - at) * sizeof(Entry*));
    *at = e;
    ++m_size;
}

void KeyedEntries::Index::erase(Slot first, Slot last) {
    std::memmove(first, last, static_cast<std::size_t>(end() - last) * sizeof(Entry*));
    m_size -= static_cast<std::uint32_t>(last - first);
}

void KeyedEntries::Index::clear() {
    m_size = 0;
    if (!m_owned) {
        m_data = nullptr;
        m_capacity = 0;
    }
}

void KeyedEntries::Index::lend(Entry** room, std::size_t capacity) {
    if (m_owned) ::operator delete(m_data);
    m_data = room;
    m_capacity = static_cast<std::uint32_t>(capacity);
    m_owned = false;
}

KeyedEntries::KeyedEntries(const KeyedEntries& other) {
    if (other.empty()) return;
    m_blocks = Block::make(other.size(), nullptr, other.size());
    m_index.lend(m_blocks->index_room(), other.size());
    for (const Entry* e : other.m_index) {
        Entry* to = ::new (m_blocks->slot(m_blocks->used)) Entry(*e);
        ++m_blocks->used;
        m_index.push_back(to);
    }
}

KeyedEntries::KeyedEntries(KeyedEntries&& other) noexcept
    : m_index(std::move(other.m_index)),
      m_blocks(std::exchange(other.m_blocks, nullptr)),
      m_free(std::exchange(other.m_free, nullptr)) {}

KeyedEntries& KeyedEntries::operator=(const KeyedEntries& other) {
    if (this != &other) {
        KeyedEntries copy(other);
        swap(*this, copy);
    }
    return *this;
}

KeyedEntries& KeyedEntries::operator=(KeyedEntries&& other) noexcept {
    if (this != &other) {
        KeyedEntries gone(std::move(*this));
        swap(*this, other);
    }
    return *this;
}

KeyedEntries::~KeyedEntries() { destroy_all(); }

void swap(KeyedEntries& a, KeyedEntries& b) noexcept {
    swap(a.m_index, b.m_index);
    std::swap(a.m_blocks, b.m_blocks);
    std::swap(a.m_free, b.m_free);
}

void KeyedEntries::destroy_all() {
    for (Entry* e : m_index) e->~Entry();
    m_index.clear();
    while (m_blocks) {
        Block* next = m_blocks->next;
        ::operator delete(m_blocks);
        m_blocks = next;
    }
    m_free = nullptr;
}

void KeyedEntries::clear() { destroy_all(); }

KeyedEntries::const_iterator KeyedEntries::find(const Key& k) const {
    if (k.is_string()) return find(std::string_view(k.string()));
    auto it = std::lower_bound(m_index.begin(), m_index.end(), k, entry_before);
    return it != m_index.end() && (*it)->first == k ? const_iterator(&*it) : end();
}

namespace {

// Two texts of size `n` whose first seven bytes are known equal: compares
// the rest in words, the last one overlapping.
bool same_past_word(const char* a, const char* b, std::size_t n) {
    if (n <= 7) return true;
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    for (std::size_t i = 7; i + 8 < n; i += 8) {
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, sizeof x);
    std::memcpy(&y, b + n - 8, sizeof y);
    return x == y;
}

}  // namespace

KeyedEntries::const_iterator KeyedEntries::find(std::string_view k) const {
    // Halving on the words alone, with no call inside; keys of one word (the
    // few that share their first seven bytes) are told apart afterwards.
    const std::uint64_t word = Key::word_of(k);
    value_type* const* first = m_index.data();
    value_type* const* const last = first + m_index.size();
    std::size_t n = m_index.size();
    while (n > 0) {
        const std::size_t half = n / 2;
        if (first[half]->first.m_word < word) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    if (first == last || first[0]->first.m_word != word) return end();
    const std::string& s = first[0]->first.m_s;
    if (s.size() == k.size() && same_past_word(s.data(), k.data(), k.size())) return const_iterator(first);
    // Every key from here on is a text at or past the word, in byte order.
    // Seldom needed, so kept out of the callers the search is made inline in.
    // Its arguments by value, so the common path keeps nothing on the stack.
    const auto among_texts = [](value_type* const* from, value_type* const* to,
                                std::string_view name) __attribute__((noinline)) {
        value_type* const* it = std::lower_bound(from, to, name, [](const value_type* e, std::string_view text) {
            return std::string_view(e->first.m_s) < text;
        });
        return it != to && std::string_view((*it)->first.m_s) == name ? it : to;
    };
    return const_iterator(among_texts(first + 1, last, k));
}

KeyedEntries::Slot KeyedEntries::lower_bound(const Key& k) {
    return std::lower_bound(m_index.begin(), m_index.end(), k, entry_before);
}

void* KeyedEntries::new_slot() {
    if (m_free) {
        void* mem = m_free;
        m_free = *static_cast<void**>(mem);
        return mem;
    }
    if (!m_blocks || m_blocks->used == m_blocks->capacity) {
        m_blocks = Block::make(m_blocks ? m_blocks->capacity * 2 : 4, m_blocks);
    }
    return m_blocks->slot(m_blocks->used++);
}

KeyedEntries::value_type* KeyedEntries::new_entry(Key&& k, Value&& v) {
    return ::new (new_slot()) Entry(std::move(k), std::move(v));
}

KeyedEntries::value_type* KeyedEntries::new_entry(std::string_view name, Value&& v) {
    return ::new (new_slot())
        Entry(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(std::move(v)));
}

bool KeyedEntries::before_name(const Key& k, std::string_view name) {
    if (k.is_number()) return true;
    const std::uint64_t word = Key::word_of(name);
    if (k.m_word != word) return k.m_word < word;
    return std::string_view(k.m_s) < name;
}

void KeyedEntries::emplace(Slot at, Key&& k, Value&& v) {
    const auto offset = at - m_index.begin();
    // Room in the index first, so a failure to grow it leaves no entry behind.
    m_index.reserve(m_index.size() + 1);
    m_index.insert(m_index.begin() + offset, new_entry(std::move(k), std::move(v)));
}

void KeyedEntries::erase(Slot at) {
    Entry* e = *at;
    m_index.erase(at);
    release(e);
}

void KeyedEntries::release(value_type* e) {
    e->~Entry();
    m_free = ::new (static_cast<void*>(e)) void*(m_free);
}

void KeyedEntries::adopt_sorted(std::vector<std::pair<Key, Value>>& items) {
    if (items.empty()) return;
    const std::size_t room = m_index.capacity() < items.size() ? items.size() : 0;
    m_blocks = Block::make(items.size(), m_blocks, room);
    if (room) m_index.lend(m_blocks->index_room(), room);
    for (auto& [k, v] : items) {
        Entry* e = ::new (m_blocks->slot(m_blocks->used)) Entry(std::move(k), std::move(v));
        ++m_blocks->used;
        m_index.push_back(e);
    }
}

void KeyedEntries::adopt_sorted(KeyedEntries& from) {
    const std::size_t n = from.size();
    if (n) {
        const std::size_t room = m_index.capacity() < n ? n : 0;
        m_blocks = Block::make(n, m_blocks, room);
        if (room) m_index.lend(m_blocks->index_room(), room);
        // Nothing below throws (the index has its room), so each entry moved
        // from is ended at once, while its lines are still at hand.
        for (Entry* from_entry : from.m_index) {
            Entry* e = ::new (m_blocks->slot(m_blocks->used)) Entry(std::move(*from_entry));
            from_entry->~Entry();
            ++m_blocks->used;
            m_index.push_back(e);
        }
    }
    static_assert(std::is_nothrow_move_constructible_v<Entry>);
    from.m_index.clear_keeping_room();
    from.m_free = nullptr;
    if (!from.m_blocks || from.m_blocks->next) {
        from.destroy_all();
        return;
    }
    from.m_blocks->used = 0;
}

std::atomic<std::uint64_t> detail::g_counted_table_writes{0};
std::atomic<std::uint64_t> detail::g_kept_table_writes{0};

TableWatchHook detail::g_table_watch_hook = nullptr;

std::uint64_t TableRevision::fresh() noexcept {
    // Each thread takes stamps in runs, so a write takes no lock; 0 is never
    // a stamp, and the low three bits are the marks'.
    constexpr std::uint64_t run = std::uint64_t{1} << 16;
    static std::atomic<std::uint64_t> next_run{run};
    thread_local constinit std::uint64_t next = 0;
    thread_local constinit std::uint64_t end = 0;
    if (next == end) {
        next = next_run.fetch_add(run, std::memory_order_relaxed);
        end = next + run;
    }
    return next++ << 3;
}

void TableRevision::marked_write() const noexcept {
    if (counted()) detail::g_counted_table_writes.fetch_add(1, std::memory_order_relaxed);
    if (kept()) detail::g_kept_table_writes.fetch_add(1, std::memory_order_relaxed);
    if (watched()) detail::g_table_watch_hook(this, nullptr);
}

Table::Table(std::initializer_list<Value> list) {
    for (const Value& v : list) push(v);
}

TablePtr Table::make_record(std::initializer_list<std::pair<std::string_view, Value>> fields) {
    auto t = make();
    // Most records are a few names in order, none nil: their entries are
    // made in one block, as a table read is; any other goes key by key.
    const std::string_view* before = nullptr;
    for (const auto& [name, v] : fields) {
        if (v.is_nil() || (before && !(*before < name))) {
            for (const auto& [n, value] : fields) t->set(n, value);
            return t;
        }
        before = &name;
    }
    static thread_local std::vector<std::pair<Key, Value>> items;
    items.clear();
    for (const auto& [name, v] : fields) items.emplace_back(Key(name), v);
    t->m_revision.bump();
    t->m_keyed.adopt_sorted(items);
    items.clear();
    return t;
}

const Value& Table::at(std::size_t index) const {
    if (index < 1 || index > m_array.size()) return k_nil;
    return m_array[index - 1];
}

void Table::push(Value v) {
    if (v.is_nil()) return;
    m_revision.bump();
    m_array.push_back(std::move(v));
    absorb_following_keys();
}

void Table::insert_at(std::size_t index, Value v) {
    if (index < 1 || index > m_array.size() + 1) throw ValueError("position out of bounds");
    if (v.is_nil()) return;
    m_revision.bump();
    m_array.insert(m_array.begin() + static_cast<std::ptrdiff_t>(index - 1), std::move(v));
    absorb_following_keys();
}

Value Table::remove_at(std::size_t index) {
    if (index < 1 || index > m_array.size()) return Value();
    m_revision.bump();
    Value out = std::move(m_array[index - 1]);
    m_array.erase(m_array.begin() + static_cast<std::ptrdiff_t>(index - 1));
    return out;
}

const Value& Table::get(const Key& k) const {
    std::size_t i = 0;
    if (array_index(k, i)) {
        if (i <= m_array.size()) return m_array[i - 1];
    }
    auto it = m_keyed.find(k);
    return it == m_keyed.end() ? k_nil : it->second;
}

// Lookups by name are the commonest read of all: the search is made inline.
[[gnu::flatten]] const Value& Table::get(std::string_view name) const {
    auto it = m_keyed.find(name);
    return it == m_keyed.end() ? k_nil : it->second;
}

void Table::set(const Key& k, Value v) {
    m_revision.bump();
    std::size_t i = 0;
    if (array_index(k, i) && i <= m_array.size() + 1) {
        if (!v.is_nil()) {
            if (i <= m_array.size()) {
                m_array[i - 1] = std::move(v);
            } else {
                m_array.push_back(std::move(v));
                absorb_following_keys();
            }
            return;
        }
        if (i > m_array.size()) return;
        // A hole splits the array: entries after it move to the keyed part,
        // after the numbers below them and before the rest.
        auto& index = m_keyed.m_index;
        const auto middle = static_cast<std::ptrdiff_t>(index.size());
        index.reserve(index.size() + (m_array.size() - i));
        for (std::size_t j = i + 1; j <= m_array.size(); ++j) {
            index.push_back(m_keyed.new_entry(Key(static_cast<double>(j)), std::move(m_array[j - 1])));
        }
        m_array.resize(i - 1);
        std::inplace_merge(index.begin(), index.begin() + middle, index.end(), entries_in_order);
        return;
    }
    auto it = m_keyed.lower_bound(k);
    const bool found = it != m_keyed.m_index.end() && (*it)->first == k;
    if (v.is_nil()) {
        if (found) m_keyed.erase(it);
    } else if (found) {
        (*it)->second = std::move(v);
    } else {
        m_keyed.emplace(it, Key(k), std::move(v));
    }
}

void Table::clear() {
    m_revision.bump();
    m_array.clear();
    m_keyed.clear();
}

bool Table::set_new(Key&& k, Value&& v) {
    std::size_t i = 0;
    if (array_index(k, i) && i <= m_array.size() + 1) {
        // Position length + 1 is never in the keyed part: pushing absorbs it.
        if (i <= m_array.size()) return false;
        m_revision.bump();
        m_array.push_back(std::move(v));
        absorb_following_keys();
        return true;
    }
    // Texts written by the writer list keys in order, so the end is the usual place.
    auto& index = m_keyed.m_index;
    if (index.empty() || index.back()->first < k) {
        m_revision.bump();
        m_keyed.emplace(index.end(), std::move(k), std::move(v));
        return true;
    }
    auto it = m_keyed.lower_bound(k);
    if ((*it)->first == k) return false;
    m_revision.bump();
    m_keyed.emplace(it, std::move(k), std::move(v));
    return true;
}

void Table::absorb_following_keys() {
    // Keys are ordered numerically, so the positions that follow form a run
    // among the numbers (non-whole numbers may lie between them).
    auto& index = m_keyed.m_index;
    const Key first(static_cast<double>(m_array.size() + 1));
    auto it = m_keyed.lower_bound(first);
    if (it == index.end() || !((*it)->first == first)) return;
    auto out = it;
    for (; it != index.end() && (*it)->first.is_number(); ++it) {
        const double next = static_cast<double>(m_array.size() + 1);
        if ((*it)->first.number() > next) break;
        if ((*it)->first.number() == next) {
            m_array.push_back(std::move((*it)->second));
            m_keyed.release(*it);
        } else {
            *out++ = *it;
        }
    }
    index.erase(out, it);
}

namespace {

// Keys out of order are checked for duplicates one by one up to this many
// (by their first words, cheaper than hashing a table this small); beyond it
// by hash, so a long unordered table costs no quadratic time.
constexpr std::size_t k_linear_keys = 16;

// Room made ahead of a part's entries stays a small request: a large one made
// right after a large table was freed has the allocator sweep all it freed.
constexpr std::size_t k_room_ahead_bytes = 1024;
constexpr std::size_t k_array_ahead = k_room_ahead_bytes / sizeof(Value);
constexpr std::size_t k_keyed_ahead = k_room_ahead_bytes / (sizeof(Entry) + sizeof(Entry*));
// A room larger than the tables is given up once this many in a row were of
// one size, so the next is made at that size and taken whole.
constexpr std::uint32_t k_same_sizes = 4;

// Notes a part's size (`n`, counted up to `most`) in its scratch's record.
void note_size(std::uint32_t& size, std::uint32_t& run, std::size_t n, std::size_t most) {
    const auto noted = static_cast<std::uint32_t>(std::min(n, most));
    run = noted == size ? std::min(run + 1, k_same_sizes) : 1;
    size = noted;
}

std::size_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::size_t key_hash(const Key& k) {
    if (k.is_string()) return text_hash(k.string());
    std::uint64_t bits = 0;
    const double d = k.number();
    std::memcpy(&bits, &d, sizeof bits);
    bits ^= bits >> 33;
    bits *= 0xff51afd7ed558ccdULL;
    return static_cast<std::size_t>(bits ^ (bits >> 33));
}

// Whether an index out of key order holds a key that is `same`: by
// `slots` once it has them (probed from `hash()`), else one by one, where
// small tables stay as hashing costs more than comparing.
template <class Index, class Hash, class Same>
bool unordered_has(const Index& index, const std::vector<std::uint32_t>& slots, Hash&& hash, Same&& same) {
    if (slots.empty()) return std::any_of(index.begin(), index.end(), [&](const Entry* e) { return same(e->first); });
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash() & mask; slots[i] != 0; i = (i + 1) & mask) {
        if (same(index.data()[slots[i] - 1]->first)) return true;
    }
    return false;
}

}  // namespace

bool TableBuilder::has_keyed(const Key& k) const {
    const auto& index = m_s.keyed.m_index;
    if (m_in_order) {
        auto it = std::lower_bound(index.begin(), index.end(), k, entry_before);
        return it != index.end() && (*it)->first == k;
    }
    return unordered_has(
        index, m_s.slots, [&] { return key_hash(k); }, [&](const Key& e) { return e == k; });
}

void TableBuilder::rehash() {
    auto& slots = m_s.slots;
    const auto& index = m_s.keyed.m_index;
    std::size_t size = 32;
    while (size < index.size() * 2) size *= 2;
    slots.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t j = 0; j < index.size(); ++j) {
        std::size_t i = key_hash(index.data()[j]->first) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = static_cast<std::uint32_t>(j + 1);
    }
}

void TableBuilder::index_last() {
    auto& slots = m_s.slots;
    const auto& index = m_s.keyed.m_index;
    const std::size_t n = index.size();
    if (slots.empty()) {
        if (n > k_linear_keys) rehash();
        return;
    }
    if (n * 2 > slots.size()) {
        rehash();
        return;
    }
    const std::size_t mask = slots.size() - 1;
    std::size_t i = key_hash(index.back()->first) & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = static_cast<std::uint32_t>(n);
}

bool TableBuilder::has(const Key& k) const {
    std::size_t i = 0;
    if (array_index(k, i) && i <= m_s.array.size()) return true;
    return has_keyed(k);
}

// Most entries find room: only the first of a part, or one past its
// index's room, makes the call.
inline void TableBuilder::make_keyed_room() {
    const KeyedEntries& keyed = m_s.keyed;
    if (!keyed.m_blocks || keyed.m_index.size() == keyed.m_index.capacity()) grow_keyed_room();
}

void TableBuilder::grow_keyed_room() {
    KeyedEntries& keyed = m_s.keyed;
    if (!keyed.m_blocks) {
        const std::size_t n = std::clamp<std::size_t>(m_s.keyed_size, 1, k_keyed_ahead);
        keyed.m_blocks = KeyedEntries::Block::make(n, nullptr, n);
        keyed.m_index.lend(keyed.m_blocks->index_room(), n);
    }
    // Room in the index first, so a failure to grow it leaves no entry behind.
    keyed.m_index.reserve(keyed.m_index.size() + 1);
}

void TableBuilder::add_keyed(Key&& k, Value&& v) {
    make_keyed_room();
    m_s.keyed.m_index.push_back(m_s.keyed.new_entry(std::move(k), std::move(v)));
}

bool TableBuilder::has_name(std::string_view name) const {
    const auto& index = m_s.keyed.m_index;
    if (m_in_order) return m_s.keyed.find(name) != m_s.keyed.end();
    // A number's word is 0 and a text's odd: equal words mean a text key.
    const std::uint64_t word = Key::word_of(name);
    return unordered_has(
        index, m_s.slots, [&] { return text_hash(name); },
        [&](const Key& k) { return k.m_word == word && std::string_view(k.m_s) == name; });
}

bool TableBuilder::add_name(std::string_view name, Value&& v) {
    KeyedEntries& keyed = m_s.keyed;
    auto& index = keyed.m_index;
    // A name is never a position, and one past the last key is new. Names
    // out of order (a third of the template files') make no key to look up.
    if (m_in_order) {
        if (!index.empty() && !KeyedEntries::before_name(index.back()->first, name)) {
            if (has_name(name)) return false;
            m_in_order = false;
            if (index.size() >= k_linear_keys) rehash();
        }
    } else if (has_name(name)) {
        return false;
    }
    make_keyed_room();
    index.push_back(keyed.new_entry(name, std::move(v)));
    if (!m_in_order) index_last();
    return true;
}

bool TableBuilder::add_position(double position, Value&& v) {
    auto& array = m_s.array;
    // The next position of a table with no keyed entries continues its array part.
    if (m_s.keyed.m_index.empty() && position == static_cast<double>(array.size() + 1)) {
        if (array.capacity() == 0 && m_s.array_size <= k_array_ahead) array.reserve(m_s.array_size);
        array.push_back(std::move(v));
        return true;
    }
    return add(Key(position), std::move(v));
}

bool TableBuilder::add(Key&& k, Value&& v) {
    std::size_t i = 0;
    const bool position = array_index(k, i);
    auto& array = m_s.array;
    if (position && i <= array.size()) return false;
    const auto& index = m_s.keyed.m_index;
    // The array part stays as it came; keys that continue it join it in finish.
    if (position && i == array.size() + 1 && (index.empty() || !has_keyed(k))) {
        if (array.capacity() == 0 && m_s.array_size <= k_array_ahead) array.reserve(m_s.array_size);
        array.push_back(std::move(v));
        return true;
    }
    if (m_in_order) {
        if (index.empty() || index.back()->first < k) {
            add_keyed(std::move(k), std::move(v));
            return true;
        }
        if (index.back()->first == k || has_keyed(k)) return false;
        m_in_order = false;
        if (index.size() >= k_linear_keys) rehash();
    } else if (has_keyed(k)) {
        return false;
    }
    add_keyed(std::move(k), std::move(v));
    index_last();
    return true;
}

bool TableBuilder::replace(const Key& k, Value&& v) {
    std::size_t i = 0;
    if (array_index(k, i) && i <= m_s.array.size()) {
        m_s.array[i - 1] = std::move(v);
        return true;
    }
    for (KeyedEntries::value_type* e : m_s.keyed.m_index) {
        if (e->first == k) {
            e->second = std::move(v);
            return true;
        }
    }
    return false;
}

TablePtr TableBuilder::finish() {
    Table& t = *m_table;
    t.m_revision.bump();
    // A part that filled its room exactly is taken whole, and the next
    // table's room is made at this one's size. Any other is moved into room
    // of its exact size; the scratch keeps a room larger than the part, as
    // data files' tables vary in size from one to the next, until a run of
    // one size shows that a room of that size would be taken whole.
    auto& array = m_s.array;
    if (!array.empty()) {
        note_size(m_s.array_size, m_s.array_run, array.size(), k_array_ahead + 1);
        if (array.size() == array.capacity() && array.size() <= k_array_ahead) {
            t.m_array.swap(array);
        } else {
            t.m_array.reserve(array.size());
            for (Value& v : array) t.m_array.push_back(std::move(v));
            // Large room is never made ahead, so it is kept for the next large part.
            if (array.capacity() <= k_array_ahead && m_s.array_run == k_same_sizes) {
                std::vector<Value>().swap(array);
            } else {
                array.clear();
            }
        }
    }
    KeyedEntries& keyed = m_s.keyed;
    if (!keyed.empty()) {
        note_size(m_s.keyed_size, m_s.keyed_run, keyed.size(), k_keyed_ahead);
        if (!m_in_order) {
            // The index is sorted, not the entries: none moves for it.
            std::sort(keyed.m_index.begin(), keyed.m_index.end(), entries_in_order);
            m_s.slots.clear();
            m_in_order = true;
        }
        const KeyedEntries::Block* block = keyed.m_blocks;
        if (!block->next && block->used == keyed.size() && block->capacity == keyed.size()) {
            swap(t.m_keyed, keyed);
        } else {
            t.m_keyed.adopt_sorted(keyed);
            if (m_s.keyed_run == k_same_sizes) keyed.clear();
        }
    }
    // Only a key that is the next position starts a run to absorb; numbers
    // order first, so the search stops at the first one past it.
    const double next = static_cast<double>(t.m_array.size() + 1);
    for (const Entry* e : t.m_keyed.m_index) {
        if (!e->first.is_number() || e->first.number() > next) break;
        if (e->first.number() == next) {
            t.absorb_following_keys();
            break;
        }
    }
    return std::move(m_table);
}

TablePtr Table::deep_copy() const {
    auto copy = make();
    copy->m_array.reserve(m_array.size());
    for (const Value& v : m_array) copy->m_array.push_back(v.deep_copy());
    // Copied whole into one block, then only the tables among the values
    // copied again: no list of entries on the way.
    if (!m_keyed.empty()) copy->m_keyed = m_keyed;
    for (Entry* e : copy->m_keyed.m_index) {
        if (e->second.is_table()) e->second = e->second.deep_copy();
    }
    return copy;
}

bool Table::deep_equals(const Table& other) const {
    if (m_array.size() != other.m_array.size() || m_keyed.size() != other.m_keyed.size()) return false;
    for (std::size_t i = 0; i < m_array.size(); ++i) {
        if (!(m_array[i] == other.m_array[i])) return false;
    }
    auto a = m_keyed.begin();
    auto b = other.m_keyed.begin();
    for (; a != m_keyed.end(); ++a, ++b) {
        if (!(a->first == b->first) || !(a->second == b->second)) return false;
    }
    return true;
}

}  // namespace zq

#pragma once
// Typed records with reflection. A record type lists its fields once in an
// X-macro; the macro yields the struct members with their defaults and a
// schema through which data files, patches, property paths, the level editor
// and debug dumps get and set fields by name as dynamic values.
//
//   #define ZQ_POS_FIELDS(X) X(double, x, 0, "horizontal position") X(double, y, 0, "vertical position, upward")
//   struct Pos { ZQ_POS_FIELDS(ZQ_DECLARE_FIELD) FreeFields extra; };
//   ZQ_REFLECT(Pos, "pos", ZQ_POS_FIELDS)
//
// A default holding a comma is written in parentheses: (Vec2{0, 35}).
// Behaviours read the typed members; names are looked up only at load.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/core/name.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"

namespace zq {

/// Raised when code reads a component or record that is not there; a
/// behaviour routine that raises it is dropped and logged, nothing else.
class MissingRecord : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throw_missing_record(std::string_view record_name);

/// Keys of a record that its schema does not declare (added by templates and
/// level data). Deep-copied with the record, except that a table holding no
/// tables is shared by the copies until one of them asks to write: nothing
/// reached through `get` can change it, and every way to write (`set`,
/// `ensure`, `table`) first takes a copy of its own while others hold it.
class FreeFields {
public:
    FreeFields() = default;
    FreeFields(const FreeFields&) = default;
    // Whatever a holder's table becomes, a watcher reading it there is told.
    FreeFields(FreeFields&& o) noexcept {
        o.let_go();
        m_table = std::move(o.m_table);
    }
    FreeFields& operator=(const FreeFields& o) {
        if (m_table != o.m_table) {
            let_go();
            m_table = o.m_table;
        }
        return *this;
    }
    FreeFields& operator=(FreeFields&& o) noexcept {
        if (m_table != o.m_table) let_go();
        o.let_go();
        m_table = std::move(o.m_table);
        return *this;
    }
    ~FreeFields() = default;

    const Value& get(std::string_view name) const;
    void set(std::string_view name, Value v);
    bool empty() const { return !m_table || m_table->empty(); }
    /// The table to write to (own copy first when shared); null when none.
    Table* table() const {
        own();
        return m_table.get();
    }
    /// The table for reading only: never copies.
    const Table* view() const { return m_table.get(); }
    Table& ensure();
    void deepen();
    /// A deep copy, sharing the table where `deepen` would leave it shared.
    FreeFields deepened() const {
        FreeFields copy;
        if (m_table) copy.m_table = deepened_table();
        return copy;
    }
    void clear() {
        let_go();
        m_table.reset();
    }
    /// `deepen` for fields just copied into a new record: nothing can watch
    /// the table through them yet, so no watcher is told.
    void deepen_copied() {
        if (m_table) m_table = deepened_table();
    }

private:
    TablePtr deepened_table() const;
    void own() const {
        if (m_table && m_table.use_count() > 1) take_copy();
    }
    // A watcher reading the table through these fields is told first.
    void take_copy() const {
        let_go();
        m_table = m_table->deep_copy();
    }
    void let_go() const {
        if (m_table) m_table->let_go(this);
    }
    mutable TablePtr m_table;
};

/// Freed blocks of one size class, kept per thread for the next record of
/// that size: records are made and dropped by the hundred per tick, and the
/// largest (an entity) miss the allocator's own per-thread caches. New blocks are cut from slabs.
struct BlockShelf {
    void* head = nullptr;
    std::uint32_t count = 0;
    bool closed = false;  // the thread is ending: blocks go to the next thread
    bool armed = false;   // kept blocks, registered for the thread's end
};

/// A block of the size the shelf keeps, new when the shelf is empty.
void* new_block(std::size_t size);
// Inline: records and routine frames take one each, by the hundred a tick.
inline void* take_block(BlockShelf& shelf, std::size_t size) {
    if (void* block = shelf.head) {
        shelf.head = *static_cast<void**>(block);
        --shelf.count;
        return block;
    }
    return new_block(size);
}
/// A block the shelf takes only after a first look: freed when its size is
/// not kept, handed on when the thread is ending, the shelf armed first.
void give_block_aside(BlockShelf& shelf, void* block, std::size_t size);
// Puts a free block on top of an open shelf.
inline void shelve(BlockShelf& shelf, void* block) {
    *static_cast<void**>(block) = shelf.head;
    shelf.head = block;
    ++shelf.count;
}
// Inline as take_block is: a shelf is armed only for a kept size, and closed
// before the thread's end hands on its blocks, so an armed open shelf takes
// the block as it is.
inline void give_block(BlockShelf& shelf, void* block, std::size_t size) {
    if (shelf.armed && !shelf.closed) [[likely]] {
        shelve(shelf, block);
        return;
    }
    give_block_aside(shelf, block, size);
}

template <std::size_t Size>
BlockShelf& block_shelf() {
    static thread_local constinit BlockShelf shelf;
    return shelf;
}

/// An allocator that takes single blocks from the shelf of their size.
template <class T>
struct RecycledAlloc {
    using value_type = T;
    RecycledAlloc() = default;
    template <class U>
    RecycledAlloc(const RecycledAlloc<U>&) {}

    // Sizes are rounded to 16 bytes, so records of near sizes share a shelf.
    static constexpr std::size_t k_size = (sizeof(T) + 15) / 16 * 16;

    T* allocate(std::size_t n) {
        if (n == 1 && alignof(T) <= alignof(std::max_align_t)) {
            return static_cast<T*>(take_block(block_shelf<k_size>(), k_size));
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) {
        if (n == 1 && alignof(T) <= alignof(std::max_align_t)) {
            give_block(block_shelf<k_size>(), p, k_size);
            return;
        }
        std::allocator<T>().deallocate(p, n);
    }
    friend bool operator==(const RecycledAlloc&, const RecycledAlloc&) { return true; }
};

/// A record built straight into a recycled block, members at their defaults
/// (every member of a reflected record has one, so nothing is zeroed first).
template <class T>
std::shared_ptr<T> make_recycled() {
    return std::allocate_shared_for_overwrite<T>(RecycledAlloc<T>());
}

/// Room for one record that its maker builds in place; the shared block owns
/// the record from then on.
template <class T>
struct RecordCell {
    alignas(T) unsigned char bytes[sizeof(T)];
    RecordCell() {}  // left raw: the record is built into it at once
    RecordCell(const RecordCell&) = delete;
    RecordCell& operator=(const RecordCell&) = delete;
    ~RecordCell() { std::launder(reinterpret_cast<T*>(bytes))->~T(); }
};

/// A record built straight from `make()` in a recycled block: no member is
/// set to its default first only to be overwritten (a name default would be
/// interned each time).
template <class T, class Make>
std::shared_ptr<T> make_recycled_from(Make&& make) {
    auto cell = std::allocate_shared_for_overwrite<RecordCell<T>>(RecycledAlloc<RecordCell<T>>());
    T* record = nullptr;
    try {
        record = ::new (static_cast<void*>(cell->bytes)) T(make());
    } catch (...) {
        // The cell's destructor still ends a record.
        ::new (static_cast<void*>(cell->bytes)) T;
        throw;
    }
    return std::shared_ptr<T>(std::move(cell), record);
}

struct Schema;

template <class T>
const Schema& schema_of();

/// schema_of<T>(), kept where it is asked on a hot path: the definition's
/// own guard sits behind a call.
template <class T>
const Schema& kept_schema_of() {
    static const Schema& schema = schema_of<T>();
    return schema;
}

/// Shared handle to a typed record. Assigning a Ref shares the record;
/// deep_copy() makes an independent one. Reading through an empty Ref raises
/// MissingRecord instead of undefined behaviour.
template <class T>
class Ref {
public:
    using element_type = T;

    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(std::shared_ptr<T> p) : m_p(std::move(p)) {}
    /// A new record with the type's declared defaults.
    static Ref make() { return Ref(std::make_shared<T>()); }
    static Ref make(T value) { return Ref(std::make_shared<T>(std::move(value))); }

    T* operator->() const { return &checked(); }
    T& operator*() const { return checked(); }
    T* get() const { return m_p.get(); }
    explicit operator bool() const { return m_p != nullptr; }
    const std::shared_ptr<T>& shared() const { return m_p; }
    void reset() { m_p.reset(); }

    /// An independent copy, nested records and tables included.
    Ref deep_copy() const;

    /// Identity: two handles are equal when they share one record.
    friend bool operator==(const Ref& a, const Ref& b) { return a.m_p == b.m_p; }

private:
    T& checked() const {
        if (!m_p) throw_missing_record(schema_of<T>().name);
        return *m_p;
    }
    std::shared_ptr<T> m_p;
};

/// A place a property path stands on: a typed record or a dynamic table.
struct Node {
    void* record = nullptr;
    const Schema* schema = nullptr;
    Table* table = nullptr;
    bool valid() const { return record != nullptr || table != nullptr; }
};

/// A type-erased record handle, for registries that hold records by name.
struct AnyRecord {
    std::shared_ptr<void> ptr;
    const Schema* schema = nullptr;
    explicit operator bool() const { return ptr != nullptr; }
};

/// One reflected field. Optional operations are null when the type has none.
struct FieldInfo {
    std::string_view name;
    std::string_view type_name;
    std::string_view doc;
    Value (*get)(const void* record) = nullptr;
    bool (*set)(void* record, const Value& v, std::string& error) = nullptr;
    void (*deepen)(void* record) = nullptr;
    Node (*descend)(void* record) = nullptr;
    // 1-based element access for list fields.
    std::size_t (*length)(const void* record) = nullptr;
    Value (*index_get)(const void* record, std::size_t i) = nullptr;
    bool (*index_set)(void* record, std::size_t i, const Value& v, std::string& error) = nullptr;
    Node (*index_descend)(void* record, std::size_t i) = nullptr;
    // Fields holding a Ref<R>: the record's schema and raw access to the handle.
    const Schema* record_schema = nullptr;
    AnyRecord (*get_record)(const void* record) = nullptr;
    void (*set_record)(void* record, const AnyRecord& r) = nullptr;
};

/// The reflection table of one record type.
struct Schema {
    std::string_view name;
    std::vector<FieldInfo> fields;
    FreeFields& (*extra)(void* record) = nullptr;
    std::shared_ptr<void> (*make)() = nullptr;
    std::shared_ptr<void> (*clone)(const void* record) = nullptr;
    void (*reset)(void* record) = nullptr;
    /// Member-wise copy: nested handles are shared, not copied.
    void (*assign)(void* to, const void* from) = nullptr;

    /// The fields' deepen operations alone, so a copy does not walk every
    /// field's whole entry; filled by `index_deepeners`.
    std::vector<void (*)(void*)> deepeners;
    /// Generated from the field list, where the schema macros made it: an
    /// absent component costs a load and a branch, not an indirect call.
    void (*deepen_fields)(void* record) = nullptr;
    /// Makes a default record `to` a deep copy of `from` (generated); cloning
    /// this way touches no shared count of a handle the copy replaces.
    void (*deep_assign)(void* to, const void* from) = nullptr;
    /// A new record built as a deep copy of `from`, each member made once
    /// from its source (generated).
    std::shared_ptr<void> (*deep_make)(const void* from) = nullptr;

    const FieldInfo* find(std::string_view field) const;
    /// Deep copy in place after a member-wise copy.
    void deepen(void* record) const;
    /// Lists the deepen operations of `fields`; call after the fields change.
    void index_deepeners();
};

// ---------------------------------------------------------------------------
// Codecs: how a member type converts to and from a Value.

/// Copies `from` into `to` field by field, keeping `to`'s identity: fields
/// the table names are set, the rest return to their defaults, unknown keys
/// go to the free fields.
bool assign_record(const Schema& schema, void* to, const Table& from, std::string& error);
/// A table snapshot of a record, for dumps and property reads.
TablePtr record_to_table(const Schema& schema, const void* record);

/// The copy operations generated from a field list (see ZQ_SCHEMA_COPIERS).
struct SchemaCopiers {
    void (*deepen_fields)(void* record) = nullptr;
    void (*deep_assign)(void* to, const void* from) = nullptr;
    std::shared_ptr<void> (*deep_make)(const void* from) = nullptr;
};

template <class T>
struct Codec;

template <>
struct Codec<double> {
    static std::string_view type_name() { return "number"; }
    static Value get(const double& v) { return v; }
    static bool set(double& out, const Value& v, std::string& error);
};

template <>
struct Codec<bool> {
    static std::string_view type_name() { return "boolean"; }
    static Value get(const bool& v) { return v; }
    static bool set(bool& out, const Value& v, std::string& error);
};

/// Bit sets (F_*, DAMAGE_*, TERRAIN_*): whole numbers in 0..2^32-1.
template <>
struct Codec<std::uint32_t> {
    static std::string_view type_name() { return "flags"; }
    static Value get(const std::uint32_t& v) { return static_cast<double>(v); }
    static bool set(std::uint32_t& out, const Value& v, std::string& error);
};

/// Ids and counts: whole numbers.
template <>
struct Codec<std::int64_t> {
    static std::string_view type_name() { return "integer"; }
    static Value get(const std::int64_t& v) { return static_cast<double>(v); }
    static bool set(std::int64_t& out, const Value& v, std::string& error);
};

template <>
struct Codec<std::string> {
    static std::string_view type_name() { return "string"; }
    static Value get(const std::string& v) { return v; }
    static bool set(std::string& out, const Value& v, std::string& error);
};

template <>
struct Codec<Name> {
    static std::string_view type_name() { return "name"; }
    static Value get(const Name& v) { return v.str(); }
    static bool set(Name& out, const Value& v, std::string& error);
};

template <>
struct Codec<Vec2> {
    static std::string_view type_name() { return "vector"; }
    static Value get(const Vec2& v);
    static bool set(Vec2& out, const Value& v, std::string& error);
};

/// A point whose axes data may give one at a time ({x = -5}); an axis left
/// out reads as the reader's own default for it.
struct PartialVec2 {
    std::optional<double> x, y;

    PartialVec2() = default;
    PartialVec2(Vec2 v) : x(v.x), y(v.y) {}
    PartialVec2(std::optional<double> x_, std::optional<double> y_) : x(x_), y(y_) {}

    /// The point with each absent axis taken from `fallback`.
    Vec2 or_default(Vec2 fallback) const { return {x.value_or(fallback.x), y.value_or(fallback.y)}; }
    bool empty() const { return !x && !y; }
};

template <>
struct Codec<PartialVec2> {
    static std::string_view type_name() { return "partial vector"; }
    static Value get(const PartialVec2& v);
    static bool set(PartialVec2& out, const Value& v, std::string& error);
};

/// A dynamic value field: any value the data gives (a name or a list of names ...).
template <>
struct Codec<Value> {
    static std::string_view type_name() { return "value"; }
    static Value get(const Value& v) { return v; }
    static bool set(Value& out, const Value& v, std::string&) {
        out = v;
        return true;
    }
    // Only a table is copied; anything else would be assigned to itself.
    static void deepen(Value& v) {
        if (v.is_table()) v = v.deep_copy();
    }
    static Node descend(Value& v) { return Node{nullptr, nullptr, v.if_table()}; }
};

template <>
struct Codec<FreeFields> {
    static std::string_view type_name() { return "table"; }
    static Value get(const FreeFields& f);
    static bool set(FreeFields& out, const Value& v, std::string& error);
    static void deepen(FreeFields& f) { f.deepen(); }
    static Node descend(FreeFields& f) { return Node{nullptr, nullptr, &f.ensure()}; }
};

/// A field that may be absent ("none"): nil reads and writes absence.
template <class T>
struct Codec<std::optional<T>> {
    static std::string_view type_name() { return Codec<T>::type_name(); }
    static Value get(const std::optional<T>& v) { return v ? Codec<T>::get(*v) : Value(); }
    static bool set(std::optional<T>& out, const Value& v, std::string& error) {
        if (v.is_nil()) {
            out.reset();
            return true;
        }
        T tmp = out.value_or(T{});
        if (!Codec<T>::set(tmp, v, error)) return false;
        out = std::move(tmp);
        return true;
    }
    static void deepen(std::optional<T>& v) {
        if constexpr (requires(T& t) { Codec<T>::deepen(t); }) {
            if (v) Codec<T>::deepen(*v);
        }
    }
};

/// Seconds that data may also give as a flag: true is one second, false
/// or nil none. Reads as the optional number it holds.
struct FlagSeconds : std::optional<double> {
    using std::optional<double>::optional;
    FlagSeconds& operator=(double seconds) {
        emplace(seconds);
        return *this;
    }
    FlagSeconds& operator=(std::nullopt_t) {
        reset();
        return *this;
    }
};

template <>
struct Codec<FlagSeconds> {
    static std::string_view type_name() { return "seconds or flag"; }
    static Value get(const FlagSeconds& v) { return v ? Value(*v) : Value(); }
    static bool set(FlagSeconds& out, const Value& v, std::string& error);
};

template <class R>
struct Codec<Ref<R>> {
    static std::string_view type_name() { return schema_of<R>().name; }
    static Value get(const Ref<R>& r) { return r ? Value(record_to_table(schema_of<R>(), r.get())) : Value(); }
    static bool set(Ref<R>& out, const Value& v, std::string& error) {
        if (!v.truthy()) {
            out.reset();
            return true;
        }
        const Table* t = v.if_table();
        if (!t) {
            error = std::string(schema_of<R>().name) + " record expected, got " + std::string(v.type_name());
            return false;
        }
        if (!out) out = Ref<R>::make();
        return assign_record(schema_of<R>(), out.get(), *t, error);
    }
    static void deepen(Ref<R>& r) {
        if (r) r = r.deep_copy();
    }
    static Node descend(Ref<R>& r) { return r ? Node{r.get(), &schema_of<R>(), nullptr} : Node{}; }
};

/// A list: 1-based in paths and messages, 0-based inside.
template <class T>
struct Codec<std::vector<T>> {
    static std::string_view type_name() { return "list"; }
    static Value get(const std::vector<T>& list) {
        auto t = Table::make();
        for (const T& e : list) t->push(Codec<T>::get(e));
        return t;
    }
    static bool set(std::vector<T>& out, const Value& v, std::string& error) {
        const Table* t = v.if_table();
        if (!t) {
            if (v.is_nil()) {
                out.clear();
                return true;
            }
            error = "list expected, got " + std::string(v.type_name());
            return false;
        }
        if (t->length() != t->size()) {
            error = "list expected, got a table with keys";
            return false;
        }
        std::vector<T> next(t->length());
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (i < out.size()) next[i] = out[i];
            if (!Codec<T>::set(next[i], t->at(i + 1), error)) return false;
        }
        out = std::move(next);
        return true;
    }
    static void deepen(std::vector<T>& list) {
        if constexpr (requires(T& e) { Codec<T>::deepen(e); }) {
            for (T& e : list) Codec<T>::deepen(e);
        }
    }
    static std::size_t length(const std::vector<T>& list) { return list.size(); }
    static Value index_get(const std::vector<T>& list, std::size_t i) {
        return i >= 1 && i <= list.size() ? Codec<T>::get(list[i - 1]) : Value();
    }
    static bool index_set(std::vector<T>& list, std::size_t i, const Value& v, std::string& error) {
        if (i < 1 || i > list.size() + 1) {
            error = "index " + std::to_string(i) + " out of range 1.." + std::to_string(list.size() + 1);
            return false;
        }
        if (v.is_nil()) {
            if (i == list.size()) list.pop_back();
            if (i >= list.size()) return true;
            error = "only the last element of a list can be removed";
            return false;
        }
        if (i == list.size() + 1) {
            T tmp{};
            if constexpr (requires { T::make(); }) tmp = T::make();
            if (!Codec<T>::set(tmp, v, error)) return false;
            list.push_back(std::move(tmp));
            return true;
        }
        return Codec<T>::set(list[i - 1], v, error);
    }
    static Node index_descend(std::vector<T>& list, std::size_t i) {
        if (i < 1 || i > list.size()) return Node{};
        if constexpr (requires(T& e) { Codec<T>::descend(e); }) return Codec<T>::descend(list[i - 1]);
        return Node{};
    }
};

/// Colours and other fixed-size number tuples, as lists in data.
template <std::size_t N>
struct Codec<std::array<double, N>> {
    static std::string_view type_name() { return "numbers"; }
    static Value get(const std::array<double, N>& a) {
        auto t = Table::make();
        for (double d : a) t->push(d);
        return t;
    }
    static bool set(std::array<double, N>& out, const Value& v, std::string& error) {
        const Table* t = v.if_table();
        if (!t || t->length() != N) {
            error = "list of " + std::to_string(N) + " numbers expected";
            return false;
        }
        std::array<double, N> tmp{};
        for (std::size_t i = 0; i < N; ++i) {
            if (!Codec<double>::set(tmp[i], t->at(i + 1), error)) return false;
        }
        out = tmp;
        return true;
    }
};

/// Behaviour hooks: bound by code, never by data. A read gives true when
/// set, so dumps and presence tests still work.
template <class T>
struct HookCodec {
    static std::string_view type_name() { return "hook"; }
    static Value get(const T& v) { return v ? Value(true) : Value(); }
    static bool set(T& out, const Value& v, std::string& error) {
        if (!v.truthy()) {
            out = T{};
            return true;
        }
        error = "hooks are bound by code and cannot be set from data";
        return false;
    }
};

template <class T>
    requires std::is_function_v<std::remove_pointer_t<T>>
struct Codec<T> : HookCodec<T> {};

/// Routine handles and other run-time objects: shared by copies, never from data.
template <class T>
struct Codec<std::shared_ptr<T>> : HookCodec<std::shared_ptr<T>> {};

// ---------------------------------------------------------------------------
// Schema construction from the field lists.

template <class S, class T, T S::*M>
FieldInfo make_field(std::string_view name, std::string_view doc) {
    using C = Codec<T>;
    FieldInfo f;
    // A member named after a C++ keyword carries a trailing underscore (`new_`).
    if (name.size() > 1 && name.back() == '_') name.remove_suffix(1);
    f.name = name;
    f.doc = doc;
    f.type_name = C::type_name();
    f.get = [](const void* r) { return C::get(static_cast<const S*>(r)->*M); };
    f.set = [](void* r, const Value& v, std::string& e) { return C::set(static_cast<S*>(r)->*M, v, e); };
    if constexpr (requires(T& t) { C::deepen(t); }) {
        f.deepen = [](void* r) { C::deepen(static_cast<S*>(r)->*M); };
    }
    if constexpr (requires(T& t) { C::descend(t); }) {
        f.descend = [](void* r) { return C::descend(static_cast<S*>(r)->*M); };
    }
    if constexpr (requires(T& t) { C::index_get(t, 1); }) {
        f.length = [](const void* r) { return C::length(static_cast<const S*>(r)->*M); };
        f.index_get = [](const void* r, std::size_t i) { return C::index_get(static_cast<const S*>(r)->*M, i); };
        f.index_set = [](void* r, std::size_t i, const Value& v, std::string& e) {
            return C::index_set(static_cast<S*>(r)->*M, i, v, e);
        };
        f.index_descend = [](void* r, std::size_t i) { return C::index_descend(static_cast<S*>(r)->*M, i); };
    }
    if constexpr (requires { typename T::element_type; } && requires(T& t) { t.deep_copy(); }) {
        using R = typename T::element_type;
        f.record_schema = &schema_of<R>();
        f.get_record = [](const void* r) {
            return AnyRecord{(static_cast<const S*>(r)->*M).shared(), &schema_of<R>()};
        };
        f.set_record = [](void* r, const AnyRecord& a) {
            static_cast<S*>(r)->*M = Ref<R>(std::static_pointer_cast<R>(a.ptr));
        };
    }
    return f;
}

/// Deepens one member in place when its type holds shared parts.
template <class T>
inline void deepen_member(T& v) {
    if constexpr (requires { Codec<T>::deepen(v); }) Codec<T>::deepen(v);
}

/// Sets a member of a default record to a deep copy of `from`'s.
template <class T>
inline void deep_assign_member(T& to, const T& from) {
    to = from;
    deepen_member(to);
}

/// Handles of a default record are empty, so an absent one needs no store.
/// Most are absent (an entity has about a hundred), so the copies are kept
/// out of the run of tests.
template <class R>
inline void deep_assign_member(Ref<R>& to, const Ref<R>& from) {
    if (from) [[unlikely]] to = from.deep_copy();
}

/// `to` made a deep copy of `from`, which are not both nil.
void deep_assign_value(Value& to, const Value& from);
/// Only a table needs copying; anything else is stored once, not copied
/// again by a deepen afterwards, and most fields are nil on both sides,
/// which costs no call.
inline void deep_assign_member(Value& to, const Value& from) {
    if (!from.is_nil() || !to.is_nil()) deep_assign_value(to, from);
}

/// A deep copy of a member, made once where it is to live.
template <class T>
T deep_made(const T& from);
template <class R>
Ref<R> deep_made(const Ref<R>& from);
template <class T>
std::optional<T> deep_made(const std::optional<T>& from);
template <class T>
std::vector<T> deep_made(const std::vector<T>& from);

template <class T>
inline T deep_made(const T& from) {
    T copy = from;
    deepen_member(copy);
    return copy;
}

template <class R>
inline Ref<R> deep_made(const Ref<R>& from) {
    return from ? from.deep_copy() : Ref<R>();
}

/// A deep copy of a value that is not nil.
Value deep_made_value(const Value& from);
/// Most value fields are nil: those are made inline.
inline Value deep_made(const Value& from) {
    if (from.is_nil()) return Value();
    return deep_made_value(from);
}

inline FreeFields deep_made(const FreeFields& from) { return from.deepened(); }

template <class T>
inline std::optional<T> deep_made(const std::optional<T>& from) {
    if constexpr (requires(T& v) { Codec<T>::deepen(v); }) {
        if (from) return deep_made(*from);
        return std::nullopt;
    } else {
        return from;
    }
}

/// Elements are made one by one, so a handle is never shared first.
template <class T>
inline std::vector<T> deep_made(const std::vector<T>& from) {
    if constexpr (requires(T& e) { Codec<T>::deepen(e); }) {
        std::vector<T> copy;
        copy.reserve(from.size());
        for (const T& e : from) copy.push_back(deep_made(e));
        return copy;
    } else {
        return from;
    }
}

/// The in-place deep copy of `S` from a generated aggregate maker; none
/// when the maker cannot build an `S` (members out of list order).
template <class S, class Make>
constexpr std::shared_ptr<void> (*deep_maker(Make))(const void*) {
    if constexpr (std::is_invocable_v<Make, const S&>) {
        return [](const void* from) -> std::shared_ptr<void> {
            return make_recycled_from<S>([from] { return Make{}(*static_cast<const S*>(from)); });
        };
    } else {
        return nullptr;
    }
}

/// The in-place deep copy of a record whose members find the record by their
/// own address, so none may be made apart and moved in: copy-built in its
/// block, then deepened there, each member made once.
template <class S>
std::shared_ptr<void> copy_built_deep(const void* from) {
    auto copy = make_recycled_from<S>([from] { return S(*static_cast<const S*>(from)); });
    kept_schema_of<S>().deepen_fields(copy.get());
    copy->extra.deepen_copied();
    return copy;
}

template <class S>
Schema make_schema(std::string_view name, std::vector<FieldInfo> fields, SchemaCopiers copiers = {}) {
    Schema s;
    s.name = name;
    s.fields = std::move(fields);
    s.index_deepeners();
    s.deepen_fields = copiers.deepen_fields;
    s.deep_assign = copiers.deep_assign;
    s.deep_make = copiers.deep_make;
    s.extra = [](void* r) -> FreeFields& { return static_cast<S*>(r)->extra; };
    s.make = []() -> std::shared_ptr<void> { return std::make_shared<S>(); };
    s.clone = [](const void* r) -> std::shared_ptr<void> {
        const Schema& schema = kept_schema_of<S>();
        if (schema.deep_make) return schema.deep_make(r);
        if (schema.deep_assign) {
            auto copy = make_recycled<S>();
            schema.deep_assign(copy.get(), r);
            return copy;
        }
        auto copy = std::make_shared<S>(*static_cast<const S*>(r));
        schema.deepen(copy.get());
        return copy;
    };
    s.reset = [](void* r) { *static_cast<S*>(r) = S{}; };
    s.assign = [](void* to, const void* from) { *static_cast<S*>(to) = *static_cast<const S*>(from); };
    return s;
}

template <class T>
Ref<T> Ref<T>::deep_copy() const {
    if (!m_p) return Ref();
    // `clone` would look the schema up again to reach the same maker.
    const Schema& schema = kept_schema_of<T>();
    return Ref(std::static_pointer_cast<T>(schema.deep_make ? schema.deep_make(m_p.get()) : schema.clone(m_p.get())));
}

/// A deep copy of a record value (not a handle).
template <class T>
T deep_copy_record(const T& from) {
    T copy = from;
    schema_of<T>().deepen(&copy);
    return copy;
}

/// A default record of a type as its schema declares it.
AnyRecord make_record(const Schema& schema);
/// A deep copy of a type-erased record.
AnyRecord clone_record(const AnyRecord& r);

}  // namespace zq

/// The field list of a record that only marks an entity or carries free fields.
#define ZQ_NO_FIELDS(X)

/// Declares one member with its default; the doc string is for reflection.
#define ZQ_DECLARE_FIELD(type, name, def, doc) type name = def;
#define ZQ_FIELD_INFO(type, name, def, doc) ::zq::make_field<Self, type, &Self::name>(#name, doc),
#define ZQ_FIELD_DEEPEN(type, name, def, doc) ::zq::deepen_member(self.name);
#define ZQ_FIELD_DEEP_ASSIGN(type, name, def, doc) ::zq::deep_assign_member(to.name, from.name);
#define ZQ_FIELD_DEEP_MADE(type, name, def, doc) .name = ::zq::deep_made(from.name),
/// The record `from` deep-copied as one aggregate, members in list order; a
/// type whose list is not in member order has no such expression.
/// Members outside the list start at their defaults, as on any other copy
/// (the schema definitions let the compiler leave them out silently).
#define ZQ_DEEP_MADE_RECORD(FIELDS)                                                   \
    std::decay_t<decltype(from)> {                                                    \
        FIELDS(ZQ_FIELD_DEEP_MADE).extra = ::zq::deep_made(from.extra)                \
    }

/// The copy operations of a record type, generated from its field list;
/// used where `Self` names the type.
#define ZQ_SCHEMA_COPIERS(FIELDS)                                                  \
    ::zq::SchemaCopiers {                                                          \
        [](void* record) {                                                         \
            [[maybe_unused]] Self& self = *static_cast<Self*>(record);             \
            FIELDS(ZQ_FIELD_DEEPEN)                                                \
        },                                                                         \
        [](void* to_record, const void* from_record) {                             \
            Self& to = *static_cast<Self*>(to_record);                             \
            const Self& from = *static_cast<const Self*>(from_record);             \
            FIELDS(ZQ_FIELD_DEEP_ASSIGN)                                           \
            to.extra = ::zq::deep_made(from.extra);                                \
        },                                                                         \
        ::zq::deep_maker<Self>([](const auto& from) -> decltype(ZQ_DEEP_MADE_RECORD(FIELDS)) { \
            return ZQ_DEEP_MADE_RECORD(FIELDS);                                    \
        })                                                                         \
    }

/// Declares that a record type has a schema; the schema itself is defined
/// once, in a .cpp, by ZQ_DEFINE_SCHEMA, so headers stay cheap to include.
#define ZQ_DECLARE_SCHEMA(Type) \
    template <>             \
    const ::zq::Schema& ::zq::schema_of<Type>();

/// Defines a declared schema from the record's field list (in one .cpp).
#define ZQ_DEFINE_SCHEMA(Type, record_name, FIELDS) ZQ_DEFINE_SCHEMA_LAID_OUT(Type, record_name, FIELDS, FIELDS)

/// The same for a record whose members follow LAYOUT, another order of the
/// same fields: the schema lists FIELDS, the copies go in member order (a
/// copy is one aggregate, whose initialisers must follow the members).
#define ZQ_DEFINE_SCHEMA_LAID_OUT(Type, record_name, FIELDS, LAYOUT)                        \
    _Pragma("GCC diagnostic push")                                                          \
    _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")                       \
    template <>                                                                             \
    const ::zq::Schema& ::zq::schema_of<Type>() {                                           \
        using Self [[maybe_unused]] = Type;                                                 \
        static const ::zq::Schema s = ::zq::make_schema<Type>(record_name, {FIELDS(ZQ_FIELD_INFO)}, ZQ_SCHEMA_COPIERS(LAYOUT)); \
        return s;                                                                           \
    }                                                                                       \
    _Pragma("GCC diagnostic pop")

/// The same for a record whose members must be built where they live
/// (ZQ_SCHEMA_COPIERS cannot make one): its copy constructor builds the copy
/// and its field list deepens it, so the constructor must copy every member
/// outside the list but `extra` as a default.
#define ZQ_DEFINE_SCHEMA_COPY_BUILT(Type, record_name, FIELDS)                                  \
    _Pragma("GCC diagnostic push")                                                            \
    _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")                         \
    template <>                                                                               \
    const ::zq::Schema& ::zq::schema_of<Type>() {                                             \
        using Self [[maybe_unused]] = Type;                                                   \
        static const ::zq::Schema s = [] {                                                    \
            ::zq::SchemaCopiers copiers = ZQ_SCHEMA_COPIERS(FIELDS);                          \
            copiers.deep_make = &::zq::copy_built_deep<Type>;                                 \
            return ::zq::make_schema<Type>(record_name, {FIELDS(ZQ_FIELD_INFO)}, copiers);    \
        }();                                                                                  \
        return s;                                                                             \
    }                                                                                         \
    _Pragma("GCC diagnostic pop")

/// Declares and defines a schema in one place, for small records used by
/// few files; used in namespace zq or at global scope (not inside another
/// namespace).
#define ZQ_REFLECT(Type, record_name, FIELDS)                                                \
    _Pragma("GCC diagnostic push")                                                           \
    _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")                        \
    template <>                                                                              \
    inline const ::zq::Schema& ::zq::schema_of<Type>() {                                     \
        using Self [[maybe_unused]] = Type;                                                  \
        static const ::zq::Schema s = ::zq::make_schema<Type>(record_name, {FIELDS(ZQ_FIELD_INFO)}, ZQ_SCHEMA_COPIERS(FIELDS)); \
        return s;                                                                            \
    }                                                                                        \
    _Pragma("GCC diagnostic pop")

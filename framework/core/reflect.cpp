/*
 * Supplies the out-of-line half of the record reflection: recycled memory blocks, free fields,
 * codecs between typed members and `Value`, and the whole-record operations on a `Schema`. A freed
 * block goes to its thread's shelf, is reused from there, and passes to a locked orphan list when
 * the thread ends; a new one is cut from a per-thread slab once the shelf is empty. Loading data
 * runs through `assign_record`, which finds each field by name and calls its codec, while
 * `record_to_table` goes the other way. The codecs here write `out` only once the input has passed
 * their checks, so a refused value changes nothing and leaves its reason in `error`.
 */
#include "framework/core/reflect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace zq {

void throw_missing_record(std::string_view record_name) {
    throw MissingRecord("entity has no " + std::string(record_name));
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Kept blocks would hide a use after free from the sanitizer.
constexpr bool k_keep_blocks = false;
#else
constexpr bool k_keep_blocks = true;
#endif

// Blocks are cut in address order from slabs, so records made one after
// another (an entity's, then the next entity's) lie together wherever the
// heap had room; blocks cut this way never go back to the heap, only to a
// shelf, so a shelf keeps what its thread freed.
constexpr std::size_t k_slab_step = 16;
// 4096 / 16 gives 256 classes. A size's class is its index, so the arrays indexed by it need one
// more slot for 256.
constexpr std::size_t k_slab_classes = 4096 / k_slab_step;
constexpr std::size_t k_slab_blocks = 32;
constexpr std::size_t k_slab_min_bytes = 4096;
constexpr std::size_t k_slab_max_bytes = 64 * 1024;

// The uncut part of a slab, from `next` up to `end`. Equal pointers, as at the start, mean nothing
// is left to cut.
struct Slab {
    char* next = nullptr;
    char* end = nullptr;
};

// A `Slab` has no destructor, so `ShelfCloser` can still read this array while the thread is
// ending.
std::array<Slab, k_slab_classes + 1>& slabs() {
    static thread_local constinit std::array<Slab, k_slab_classes + 1> s{};
    return s;
}

// Blocks of ended threads' shelves, by size class, for any thread to take
// before it cuts a new slab.
struct Orphans {
    std::mutex lock;
    std::array<void*, k_slab_classes + 1> heads{};
};

Orphans& orphans() {
    static Orphans* o = new Orphans;  // never destroyed: threads may end after static destruction
    return *o;
}

// Takes multiples of 16 up to 4096: 48 is slabbed, 40 and 4112 go to the heap. Taking and giving
// back must both ask this with the same size, or a slab block would reach `operator delete`.
bool slabbed(std::size_t size) { return k_keep_blocks && size % k_slab_step == 0 && size / k_slab_step <= k_slab_classes; }

// Puts a whole chain of free blocks, linked through their first bytes and ended by null, in front
// of the orphans of its class. The walk to the tail comes before the lock, so a long chain does
// not hold up other threads.
void orphan(void* head, std::size_t size) {
    if (!head) return;
    void* tail = head;
    while (void* next = *static_cast<void**>(tail)) tail = next;
    Orphans& o = orphans();
    std::lock_guard guard(o.lock);
    *static_cast<void**>(tail) = o.heads[size / k_slab_step];
    o.heads[size / k_slab_step] = head;
}

// Set once the thread's closer has run: blocks freed later go to the orphans.
thread_local constinit bool t_closed = false;

// Hands a thread's shelves and the rest of its slabs to the orphans when it
// ends.
struct ShelfCloser {
    std::vector<std::pair<BlockShelf*, std::size_t>> shelves;
    ~ShelfCloser() {
        // Set first, so that a shelf which was never armed, and so is not in the list below, also
        // sends later blocks to the orphans.
        t_closed = true;
        for (auto [s, size] : shelves) {
            orphan(s->head, size);
            // The chain now belongs to the orphans; a head left here would let `take_block` hand
            // out the same blocks a second time.
            s->head = nullptr;
            s->count = 0;
            s->closed = true;
        }
        for (std::size_t cls = 1; cls <= k_slab_classes; ++cls) {
            Slab& slab = slabs()[cls];
            const std::size_t size = cls * k_slab_step;
            void* head = nullptr;
            // Links the uncut blocks into a chain as if each had been freed. With nothing left to
            // cut, `head` stays null and `orphan` returns at once.
            for (; slab.next != slab.end; slab.next += size) {
                *reinterpret_cast<void**>(slab.next) = head;
                head = slab.next;
            }
            orphan(head, size);
        }
    }
};

ShelfCloser& closer() {
    static thread_local ShelfCloser c;
    return c;
}

// Cuts the next block of the slab without a lock. Only an empty slab leads to the orphans, one
// block a call, and then to a new slab.
void* cut_block(std::size_t size) {
    const std::size_t cls = size / k_slab_step;
    Slab& slab = slabs()[cls];
    if (slab.next == slab.end) {
        Orphans& o = orphans();
        {
            std::lock_guard guard(o.lock);
            if (void* block = o.heads[cls]) {
                o.heads[cls] = *static_cast<void**>(block);
                return block;
            }
        }
        // The first call constructs the closer, which makes its destructor run at the thread's
        // end. After that destructor has run it must not be touched again.
        if (!t_closed) closer();
        // Rounded down to whole blocks so `next` meets `end` exactly. For 48 bytes, 32 blocks are
        // 1536, raised to 4096 and cut to 4080, which is 85 blocks; for 4096 bytes the upper limit
        // leaves 16 blocks.
        const std::size_t bytes = std::clamp(k_slab_blocks * size, k_slab_min_bytes, k_slab_max_bytes) / size * size;
        slab.next = static_cast<char*>(::operator new(bytes));
        slab.end = slab.next + bytes;
    }
    void* block = slab.next;
    slab.next += size;
    return block;
}

}  // namespace

void* new_block(std::size_t size) { return slabbed(size) ? cut_block(size) : ::operator new(size); }

void deep_assign_value(Value& to, const Value& from) {
    if (from.is_table()) {
        to = Value(from.as_table()->deep_copy());
    } else {
        to = from;
    }
}

// Numbers are made without the variant's copy.
Value deep_made_value(const Value& from) {
    switch (from.type()) {
        case Value::Type::number:
            return Value(from.number_or(0));
        case Value::Type::table:
            return Value(from.as_table()->deep_copy());
        default:
            return from;
    }
}

void give_block_aside(BlockShelf& shelf, void* block, std::size_t size) {
    if (!slabbed(size)) {
        ::operator delete(block, size);
        return;
    }
    // The block still holds old record bytes, so its link is set to null before `orphan` follows
    // it to find the tail.
    if (shelf.closed || t_closed) {
        *static_cast<void**>(block) = nullptr;
        orphan(block, size);
        return;
    }
    // Registered before it is marked armed, since an armed shelf takes blocks inline and relies on
    // the closer to hand them on.
    if (!shelf.armed) {
        closer().shelves.emplace_back(&shelf, size);
        shelf.armed = true;
    }
    shelve(shelf, block);
}

namespace {
// Made before any code runs, so a read asks no guard.
constinit const Value k_no_free_field{};
}  // namespace

const Value& FreeFields::get(std::string_view name) const {
    return m_table ? m_table->get(name) : k_no_free_field;
}

void FreeFields::set(std::string_view name, Value v) {
    if (!m_table) {
        // Removing a key from a record without free fields creates no table.
        if (v.is_nil()) return;
        m_table = Table::make();
    }
    // The table may be shared with copies of the record, which must not see this write.
    own();
    m_table->set(name, std::move(v));
}

Table& FreeFields::ensure() {
    if (!m_table) m_table = Table::make();
    own();
    return *m_table;
}

namespace {
// A nested table could be changed through a value `get` returns, so only a
// table without any is left shared.
bool flat(const Table& t) {
    // Each entry is visited even after a table is found; an empty table counts as flat.
    bool flat = true;
    t.for_each([&](const Key&, const Value& v) { flat = flat && !v.is_table(); });
    return flat;
}
}  // namespace

void FreeFields::deepen() {
    if (m_table && !flat(*m_table)) take_copy();
}

// Needs a table to be present; the callers test for it.
TablePtr FreeFields::deepened_table() const { return flat(*m_table) ? m_table : m_table->deep_copy(); }

namespace {

// Returns false in every case, so a codec can report and fail in one statement.
bool mismatch(std::string& error, std::string_view wanted, const Value& got) {
    error = std::string(wanted) + " expected, got " + std::string(got.type_name());
    return false;
}

}  // namespace

bool Codec<double>::set(double& out, const Value& v, std::string& error) {
    const double* d = v.if_number();
    if (!d) return mismatch(error, "number", v);
    out = *d;
    return true;
}

bool Codec<FlagSeconds>::set(FlagSeconds& out, const Value& v, std::string& error) {
    if (v.is_nil()) {
        out.reset();
        return true;
    }
    // True becomes one second and false none. The number 0 takes the path below and stays a
    // present zero, unlike false.
    if (v.is_bool()) {
        if (v.truthy()) {
            out = 1.0;
        } else {
            out.reset();
        }
        return true;
    }
    const double* d = v.if_number();
    if (!d) return mismatch(error, "number or boolean", v);
    out = *d;
    return true;
}

bool Codec<bool>::set(bool& out, const Value& v, std::string& error) {
    // Absent reads as switched off, as everywhere in the data.
    if (v.is_nil()) {
        out = false;
        return true;
    }
    const bool* b = v.if_bool();
    if (!b) return mismatch(error, "boolean", v);
    out = *b;
    return true;
}

bool Codec<std::uint32_t>::set(std::uint32_t& out, const Value& v, std::string& error) {
    const double* d = v.if_number();
    if (!d) return mismatch(error, "flags number", v);
    // Tested before the cast, as converting a double outside the target's range is undefined.
    // 4294967295 passes; -1, 2.5 and 4294967296 do not.
    if (!is_integral(*d) || *d < 0 || *d > std::numeric_limits<std::uint32_t>::max()) {
        error = "flags must be a whole number from 0 to 4294967295";
        return false;
    }
    out = static_cast<std::uint32_t>(*d);
    return true;
}

bool Codec<std::int64_t>::set(std::int64_t& out, const Value& v, std::string& error) {
    const double* d = v.if_number();
    if (!d) return mismatch(error, "whole number", v);
    // 2^53: beyond it doubles no longer hold every whole number.
    if (!is_integral(*d) || std::fabs(*d) > 9007199254740992.0) {
        error = "whole number expected";
        return false;
    }
    out = static_cast<std::int64_t>(*d);
    return true;
}

bool Codec<std::string>::set(std::string& out, const Value& v, std::string& error) {
    const std::string* s = v.if_string();
    if (!s) return mismatch(error, "string", v);
    out = *s;
    return true;
}

bool Codec<Name>::set(Name& out, const Value& v, std::string& error) {
    const std::string* s = v.if_string();
    if (!s) return mismatch(error, "string", v);
    out = Name(*s);
    return true;
}

Value Codec<Vec2>::get(const Vec2& v) { return Table::make_record({{"x", v.x}, {"y", v.y}}); }

bool Codec<Vec2>::set(Vec2& out, const Value& v, std::string& error) {
    const Table* t = v.if_table();
    if (!t) return mismatch(error, "vector", v);
    // Each axis is looked up by name first, then by position, so {x = 3, y = 4} and {3, 4} give
    // the same vector.
    const Value& x = t->has("x") ? t->get("x") : t->at(1);
    const Value& y = t->has("y") ? t->get("y") : t->at(2);
    if (!x.is_number() || !y.is_number()) {
        error = "vector needs numbers x and y";
        return false;
    }
    out = Vec2{x.as_number(), y.as_number()};
    return true;
}

Value Codec<PartialVec2>::get(const PartialVec2& v) {
    if (v.empty()) return {};
    TablePtr t = Table::make();
    if (v.x) t->set("x", *v.x);
    if (v.y) t->set("y", *v.y);
    return t;
}

bool Codec<PartialVec2>::set(PartialVec2& out, const Value& v, std::string& error) {
    if (v.is_nil()) {
        out = PartialVec2{};
        return true;
    }
    const Table* t = v.if_table();
    if (!t) return mismatch(error, "vector", v);
    // Starts with both axes absent, not from `out`: setting {x = -5} over (1, 2) leaves y absent
    // rather than 2.
    PartialVec2 next;
    const auto axis = [&](std::string_view key, std::size_t index, std::optional<double>& into) {
        const Value& a = t->has(key) ? t->get(key) : t->at(index);
        if (a.is_nil()) return true;
        if (!a.is_number()) {
            error = "vector axis " + std::string(key) + " must be a number, got " + std::string(a.type_name());
            return false;
        }
        into = a.as_number();
        return true;
    };
    if (!axis("x", 1, next.x) || !axis("y", 2, next.y)) return false;
    out = next;
    return true;
}

Value Codec<FreeFields>::get(const FreeFields& f) {
    // A deep copy, so changes made to the returned table do not reach the record.
    return f.view() ? Value(f.view()->deep_copy()) : Value();
}

bool Codec<FreeFields>::set(FreeFields& out, const Value& v, std::string& error) {
    if (v.is_nil()) {
        out.clear();
        return true;
    }
    const Table* t = v.if_table();
    if (!t) return mismatch(error, "table", v);
    // `ensure` gives a table no other record holds, so clearing it empties this one alone. The new
    // keys replace the old ones and are not merged with them.
    Table& dest = out.ensure();
    dest.clear();
    t->for_each([&](const Key& k, const Value& value) { dest.set(k, value); });
    return true;
}

// Returns a pointer into `fields`, good only until that vector changes, or null for an undeclared
// name.
const FieldInfo* Schema::find(std::string_view field) const {
    // Records have a few dozen fields and lookups happen only at load time.
    for (const FieldInfo& f : fields) {
        if (f.name == field) return &f;
    }
    return nullptr;
}

void Schema::deepen(void* record) const {
    if (deepen_fields) {
        deepen_fields(record);
    } else {
        for (void (*d)(void*) : deepeners) d(record);
    }
    // The free fields are not in the field list, so neither branch above has reached them.
    extra(record).deepen();
}

void Schema::index_deepeners() {
    // Emptied first, so a repeated call lists no operation twice.
    deepeners.clear();
    for (const FieldInfo& f : fields) {
        if (f.deepen) deepeners.push_back(f.deepen);
    }
}

// Fills a default record from the table and copies it over `to` in one step. `to` keeps its
// address, but its nested handles are replaced by those of the new record.
bool assign_record(const Schema& schema, void* to, const Table& from, std::string& error) {
    // Build the result aside so a bad field leaves the record untouched.
    std::shared_ptr<void> tmp = schema.make();
    bool ok = true;
    from.for_each([&](const Key& k, const Value& v) {
        // The walk goes on after a failure, so later entries are skipped here and the first error
        // is kept.
        if (!ok) return;
        const FieldInfo* f = k.is_string() ? schema.find(k.string()) : nullptr;
        if (!f) {
            schema.extra(tmp.get()).ensure().set(k, v);
            return;
        }
        std::string field_error;
        if (!f->set(tmp.get(), v, field_error)) {
            // Nested records add their field names from the inside out: a bad `x` inside `body`
            // reads "body: x: number expected, got ...".
            error = std::string(f->name) + ": " + field_error;
            ok = false;
        }
    });
    // A member-wise copy shares its handles with `tmp`; that sharing ends when `tmp` is destroyed
    // on return.
    if (ok) schema.assign(to, tmp.get());
    return ok;
}

TablePtr record_to_table(const Schema& schema, const void* record) {
    auto t = Table::make();
    for (const FieldInfo& f : schema.fields) t->set(f.name, f.get(record));
    // The cast only satisfies the accessor's signature: `view` neither copies nor writes.
    if (const Table* extra = schema.extra(const_cast<void*>(record)).view()) {
        extra->for_each([&](const Key& k, const Value& v) {
            // A declared field already in the snapshot wins over a free key of the same name.
            if (!t->has(k)) t->set(k, v.deep_copy());
        });
    }
    return t;
}

AnyRecord make_record(const Schema& schema) { return AnyRecord{schema.make(), &schema}; }

AnyRecord clone_record(const AnyRecord& r) {
    if (!r) return r;
    // The pointer is untyped, so the schema travels with it; its `clone` knows the real type.
    return AnyRecord{r.schema->clone(r.ptr.get()), r.schema};
}

}  // namespace zq

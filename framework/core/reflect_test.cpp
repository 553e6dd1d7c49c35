#include "framework/core/reflect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/property_path.hpp"

namespace zq::reflect_fixture {

// A small record family shaped like a unit with sprites, to drive the schema
// machinery without the game's catalogue.
#define TEST_SPOT_FIELDS(X)                     \
    X(double, x, 0, "horizontal")               \
    X(double, y, 0, "vertical")
struct Spot {
    TEST_SPOT_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};

#define TEST_PICTURE_FIELDS(X)                              \
    X(Name, name, "idle", "image name")                      \
    X(double, alpha, 255, "0..255")                          \
    X(std::optional<double>, scale, {}, "none = 1")          \
    X(Vec2, offset, (Vec2{0, 35}), "from the position")     \
    X(Value, sound, {}, "a name or a list of names")
struct Picture {
    TEST_PICTURE_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};

using Hook = bool (*)(int);
bool always(int) { return true; }

#define TEST_THING_FIELDS(X)                                     \
    X(std::int64_t, id, 0, "id")                                  \
    X(bool, new_, false, "keyword member, reflected as 'new'")   \
    X(std::uint32_t, flags, 0, "bits")                           \
    X(Ref<Spot>, spot, {}, "shared point")                       \
    X(std::vector<Ref<Picture>>, pictures, {}, "1-based list")   \
    X(Hook, on_hit, nullptr, "bound by code")
struct Thing {
    TEST_THING_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
};

// Members declared in another order than listed, and one left out of the
// list (a memo of its owner's): neither may reach a copy.
#define TEST_SHUFFLED_FIELDS(X)            \
    X(double, second, 2, "declared last")  \
    X(Name, first, "one", "declared first")
struct Shuffled {
    Name first = "one";
    double second = 2;
    FreeFields extra;
    int memo = 0;
};

#define TEST_MEMO_FIELDS(X) X(Name, label, "plain", "listed")
struct Memoed {
    TEST_MEMO_FIELDS(ZQ_DECLARE_FIELD)
    FreeFields extra;
    int memo = 0;
};

}  // namespace zq::reflect_fixture

namespace zq {
// Reflection must see the field types unqualified, as component headers do.
using reflect_fixture::Hook;
using reflect_fixture::Picture;
using reflect_fixture::Spot;
ZQ_REFLECT(Spot, "spot", TEST_SPOT_FIELDS)
ZQ_REFLECT(Picture, "picture", TEST_PICTURE_FIELDS)
ZQ_REFLECT(reflect_fixture::Thing, "thing", TEST_THING_FIELDS)
ZQ_REFLECT(reflect_fixture::Shuffled, "shuffled", TEST_SHUFFLED_FIELDS)
ZQ_REFLECT(reflect_fixture::Memoed, "memoed", TEST_MEMO_FIELDS)
}  // namespace zq

namespace zq::reflect_fixture {
namespace {

Thing make_thing() {
    Thing t;
    t.spot = Ref<Spot>::make();
    t.pictures.push_back(Ref<Picture>::make());
    return t;
}

TEST(Reflect, SchemaListsFieldsWithDeclaredDefaults) {
    const Schema& s = schema_of<Picture>();
    ASSERT_EQ(s.fields.size(), 5u);
    Picture p;
    EXPECT_EQ(s.find("name")->get(&p), Value("idle"));
    EXPECT_TRUE(s.find("scale")->get(&p).is_nil());
    EXPECT_EQ(s.find("offset")->get(&p), Value(Table::make_record({{"x", 0}, {"y", 35}})));
    EXPECT_NE(schema_of<Thing>().find("new"), nullptr);
    EXPECT_EQ(schema_of<Thing>().find("new_"), nullptr);
}

TEST(Reflect, DeepCopyNeverSharesRecordsOrTables) {
    Thing a = make_thing();
    a.pictures[0]->sound = Table::make({"hit_1", "hit_2"});
    a.extra.set("bag", Table::make({1}));
    a.on_hit = &always;
    Thing b = deep_copy_record(a);
    b.spot->x = 5;
    b.pictures[0]->alpha = 0;
    b.pictures[0]->sound.if_table()->push("hit_3");
    b.extra.get("bag").if_table()->push(2);
    EXPECT_EQ(a.spot->x, 0);
    EXPECT_EQ(a.pictures[0]->alpha, 255);
    EXPECT_EQ(a.pictures[0]->sound.if_table()->length(), 2u);
    EXPECT_EQ(a.extra.get("bag").if_table()->length(), 1u);
    EXPECT_EQ(b.on_hit, &always);  // hooks are copied, not duplicated
}

// Every way of copying a record keeps every field's value and shares
// nothing but hooks, including a schema made without generated copiers.
TEST(Reflect, EveryCopyWayKeepsValuesAndSharesOnlyHooks) {
    using Self = Thing;
    static const Schema listed = make_schema<Thing>("thing", {TEST_THING_FIELDS(ZQ_FIELD_INFO)});
    ASSERT_EQ(listed.deep_assign, nullptr);
    struct Case {
        const char* way;
        Thing (*copy)(const Thing&);
    };
    const Case cases[] = {
        {"deep_copy_record", [](const Thing& t) { return deep_copy_record(t); }},
        {"clone", [](const Thing& t) { return *std::static_pointer_cast<Thing>(schema_of<Thing>().clone(&t)); }},
        {"deep_assign", [](const Thing& t) {
             Thing copy;
             schema_of<Thing>().deep_assign(&copy, &t);
             return copy;
         }},
        {"handle", [](const Thing& t) { return *Ref<Thing>::make(t).deep_copy(); }},
        {"listed deepen", [](const Thing& t) {
             Thing copy = t;
             listed.deepen(&copy);
             return copy;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Thing a = make_thing();
        a.id = 4;
        a.new_ = true;
        a.flags = 6;
        a.spot->x = 3;
        a.pictures.push_back(Ref<Picture>::make());
        a.pictures[1]->name = "run";
        a.pictures[1]->scale = 2;
        a.pictures[1]->sound = Table::make({"hit_1"});
        a.pictures[1]->extra.set("bag", Table::make({1}));
        a.extra.set("mood", "calm");
        a.on_hit = &always;
        const Thing b = c.copy(a);
        EXPECT_EQ(Value(record_to_table(schema_of<Thing>(), &b)), Value(record_to_table(schema_of<Thing>(), &a)));
        EXPECT_EQ(b.on_hit, &always);
        EXPECT_NE(b.spot.get(), a.spot.get());
        ASSERT_EQ(b.pictures.size(), 2u);
        EXPECT_NE(b.pictures[1].get(), a.pictures[1].get());
        EXPECT_NE(b.pictures[1]->sound.if_table(), a.pictures[1]->sound.if_table());
        EXPECT_NE(b.pictures[1]->extra.table(), a.pictures[1]->extra.table());
        EXPECT_NE(b.extra.table(), a.extra.table());
    }
}

// Copies skip a nil value without a call and copy only a table: every kind
// of value reaches each copy way as itself.
TEST(Reflect, AValueOfEveryKindCopiesAsItselfAndATableIsNeverShared) {
    ASSERT_NE(schema_of<Picture>().deep_make, nullptr);
    struct Way {
        const char* name;
        Picture (*copy)(const Picture&);
    };
    const Way ways[] = {
        {"made in place", [](const Picture& p) { return *Ref<Picture>::make(p).deep_copy(); }},
        {"assigned", [](const Picture& p) {
             Picture copy;
             schema_of<Picture>().deep_assign(&copy, &p);
             return copy;
         }},
        {"deepened", [](const Picture& p) { return deep_copy_record(p); }},
    };
    const Value kinds[] = {Value(), Value(false), Value(2.5), Value("hit_1"), Value(Table::make({"hit_2"}))};
    for (const Way& w : ways) {
        for (const Value& kind : kinds) {
            SCOPED_TRACE(std::string(w.name) + " " + std::string(kind.type_name()));
            Picture p;
            p.sound = kind;
            const Picture copy = w.copy(p);
            EXPECT_EQ(copy.sound, kind);
            if (kind.is_table()) {
                EXPECT_NE(copy.sound.if_table(), kind.if_table());
            }
        }
    }
}

// A record is built in place from its list only where the list is in
// member order; either way a copy holds the listed values and free fields,
// and members outside the list start at their defaults.
TEST(Reflect, InPlaceCopyKeepsListedMembersOnly) {
    ASSERT_NE(schema_of<Thing>().deep_make, nullptr);
    ASSERT_NE(schema_of<Memoed>().deep_make, nullptr);
    EXPECT_EQ(schema_of<Shuffled>().deep_make, nullptr);

    Shuffled s;
    s.first = "uno";
    s.second = 5;
    s.memo = 9;
    s.extra.set("bag", Table::make({1}));
    const auto sc = std::static_pointer_cast<Shuffled>(schema_of<Shuffled>().clone(&s));
    EXPECT_EQ(sc->first, Name("uno"));
    EXPECT_EQ(sc->second, 5);
    EXPECT_EQ(sc->memo, 0);
    EXPECT_EQ(sc->extra.get("bag"), s.extra.get("bag"));
    EXPECT_NE(sc->extra.view(), s.extra.view());

    Memoed m;
    m.label = "fancy";
    m.memo = 9;
    m.extra.set("mood", "calm");
    const auto mc = std::static_pointer_cast<Memoed>(schema_of<Memoed>().clone(&m));
    EXPECT_EQ(mc->label, Name("fancy"));
    EXPECT_EQ(mc->memo, 0);
    EXPECT_EQ(mc->extra.get("mood"), Value("calm"));
    // A flat free table stays shared until one side writes.
    EXPECT_EQ(mc->extra.view(), m.extra.view());
    mc->extra.set("mood", "cross");
    EXPECT_EQ(m.extra.get("mood"), Value("calm"));
}

TEST(Reflect, AssigningAHandleSharesTheRecord) {
    Thing a = make_thing();
    Thing b = make_thing();
    b.spot = a.spot;
    a.spot->y = 7;
    EXPECT_EQ(b.spot->y, 7);
    EXPECT_THROW(Ref<Spot>()->x, MissingRecord);
}

TEST(PropertyPath, GetsAndSetsThroughRecordsListsAndFreeFields) {
    Thing t = make_thing();
    Node root = node_of(t);
    std::string err;
    struct Case {
        const char* path;
        Value value;
    };
    const Case cases[] = {
        {"pictures[1].name", "walk"},
        {"pictures[1].offset", Table::make_record({{"x", 1}, {"y", 2}})},
        {"spot.x", 12.5},
        {"flags", 2048},
        {"new", true},
        {"custom_field", "free"},
        {"spot.label", "free on a record"},
        {"pictures[2]", Table::make_record({{"name", "second"}})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(set_property(root, c.path, c.value, err)) << c.path << ": " << err;
    }
    EXPECT_EQ(t.pictures[0]->name, Name("walk"));
    EXPECT_EQ(t.pictures[0]->offset, (Vec2{1, 2}));
    EXPECT_EQ(t.spot->x, 12.5);
    EXPECT_EQ(t.flags, 2048u);
    EXPECT_TRUE(t.new_);
    EXPECT_EQ(t.extra.get("custom_field"), Value("free"));
    EXPECT_EQ(t.spot->extra.get("label"), Value("free on a record"));
    ASSERT_EQ(t.pictures.size(), 2u);
    EXPECT_EQ(t.pictures[1]->name, Name("second"));
    EXPECT_EQ(t.pictures[1]->alpha, 255);  // a new element starts from the defaults
    for (const Case& c : cases) {
        if (std::string_view(c.path) == "pictures[2]") continue;
        EXPECT_EQ(get_property(root, c.path), c.value) << c.path;
    }
}

TEST(PropertyPath, RecordAssignedATableKeepsItsIdentity) {
    Thing a = make_thing();
    Thing b = make_thing();
    b.spot = a.spot;  // one shared point, as a marker and its tower share one
    std::string err;
    ASSERT_TRUE(set_property(node_of(a), "spot", Table::make_record({{"x", 3}, {"y", 4}}), err)) << err;
    EXPECT_EQ(b.spot->x, 3);
    EXPECT_EQ(b.spot->y, 4);
}

TEST(PropertyPath, RefusesWithoutChangingAnything) {
    struct Case {
        const char* path;
        Value value;
        const char* message;
    };
    const Case cases[] = {
        {"pictures[3].name", "x", "no record at pictures[3]"},
        {"missing.name", "x", "no record at missing"},
        {"spot.x", "left", "spot.x: number expected, got string"},
        {"flags", -1, "flags: flags must be a whole number"},
        {"pictures[1].offset", 5, "pictures[1].offset: vector expected, got number"},
        {"on_hit", true, "on_hit: hooks are bound by code"},
        {"pictures[0].name", "x", "indexes start at 1"},
        {"spot..x", 1, "field name expected"},
        {"spot[x]", 1, "whole-number index expected"},
        {"pictures[9]", Table::make(), "index 9 out of range"},
    };
    for (const Case& c : cases) {
        Thing t = make_thing();
        const Thing before = deep_copy_record(t);
        std::string err;
        EXPECT_FALSE(set_property(node_of(t), c.path, c.value, err)) << c.path;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << " said: " << err;
        EXPECT_EQ(t.spot->x, before.spot->x);
        EXPECT_EQ(t.flags, before.flags);
        EXPECT_EQ(t.pictures.size(), before.pictures.size());
        EXPECT_EQ(t.pictures[0]->name, before.pictures[0]->name);
        EXPECT_TRUE(t.extra.empty()) << c.path;
    }
}

TEST(Reflect, FlagSecondsTakeSecondsOrAFlag) {
    struct Case {
        Value in;
        bool accepted;
        std::optional<double> out;
    };
    const Case cases[] = {
        {0.25, true, 0.25}, {true, true, 1.0}, {false, true, std::nullopt},
        {Value(), true, std::nullopt}, {"soon", false, 3.0},
    };
    for (const Case& c : cases) {
        FlagSeconds s = 3.0;
        std::string err;
        EXPECT_EQ(Codec<FlagSeconds>::set(s, c.in, err), c.accepted) << c.in.type_name();
        EXPECT_EQ(static_cast<const std::optional<double>&>(s), c.out) << c.in.type_name();
    }
    EXPECT_EQ(Codec<FlagSeconds>::get(FlagSeconds(1.5)), Value(1.5));
    EXPECT_TRUE(Codec<FlagSeconds>::get(FlagSeconds()).is_nil());
}

TEST(PropertyPath, FailedRecordAssignmentLeavesTheRecord) {
    Thing t = make_thing();
    t.pictures[0]->alpha = 10;
    std::string err;
    EXPECT_FALSE(set_property(node_of(t), "pictures[1]", Table::make_record({{"name", "ok"}, {"alpha", "bad"}}), err));
    EXPECT_EQ(t.pictures[0]->alpha, 10);
    EXPECT_EQ(t.pictures[0]->name, Name("idle"));
}

// Free fields holding no tables are shared by a copy until one side writes;
// whichever side writes, and however, the other keeps what it had.
TEST(Reflect, SharedFreeFieldsNeverShowTheOtherSidesWrite) {
    struct Way {
        const char* name;
        void (*write)(Thing& t);
    };
    const Way ways[] = {
        {"set", [](Thing& t) { t.pictures[0]->extra.set("mood", "angry"); }},
        {"ensure", [](Thing& t) { t.pictures[0]->extra.ensure().set("mood", "angry"); }},
        {"table", [](Thing& t) { t.pictures[0]->extra.table()->set("mood", "angry"); }},
        {"path", [](Thing& t) {
             std::string err;
             ASSERT_TRUE(set_property(node_of(t), "pictures[1].mood", "angry", err)) << err;
         }},
        {"field", [](Thing& t) {
             std::string err;
             ASSERT_TRUE(set_property(node_of(t), "pictures[1]", Table::make_record({{"mood", "angry"}}), err))
                 << err;
         }},
        {"clear", [](Thing& t) { t.pictures[0]->extra.clear(); }},
    };
    for (const Way& w : ways) {
        for (const bool write_copy : {true, false}) {
            SCOPED_TRACE(std::string(w.name) + (write_copy ? " on the copy" : " on the source"));
            Thing a = make_thing();
            a.pictures[0]->extra.set("mood", "calm");
            a.pictures[0]->extra.set("steps", 3);
            Thing b = *Ref<Thing>::make(a).deep_copy();
            Thing& written = write_copy ? b : a;
            const Thing& kept = write_copy ? a : b;
            w.write(written);
            EXPECT_EQ(kept.pictures[0]->extra.get("mood"), Value("calm"));
            EXPECT_EQ(kept.pictures[0]->extra.get("steps"), Value(3));
            EXPECT_NE(written.pictures[0]->extra.get("mood"), Value("calm"));
        }
    }
}

// The tells of the watch hook: the table, and the holder that let it go.
std::vector<std::pair<const void*, const void*>> g_let_go;
void record_let_go(const void* table, const void* holder) noexcept { g_let_go.emplace_back(table, holder); }

// Puts the recorder in as the hook, and the kept hook back however the test ends.
struct LetGoRecorder {
    TableWatchHook kept = detail::g_table_watch_hook;
    LetGoRecorder() { detail::g_table_watch_hook = &record_let_go; }
    ~LetGoRecorder() { detail::g_table_watch_hook = kept; }
    LetGoRecorder(const LetGoRecorder&) = delete;
    LetGoRecorder& operator=(const LetGoRecorder&) = delete;
};

// A watcher of free fields watches the table they hold: each way the fields
// come to hold another table, or none, or write theirs, must tell it; a copy
// or a read of them, or a write of a copy sharing the table, must not.
TEST(Reflect, FreeFieldsTellTheWatcherOfTheirTableWhateverTheyDoWithIt) {
    struct Way {
        const char* name;
        bool tells;
        void (*act)(Thing& t);
    };
    const Way ways[] = {
        {"set", true, [](Thing& t) { t.extra.set("mood", "angry"); }},
        {"erase", true, [](Thing& t) { t.extra.set("mood", Value()); }},
        {"clear", true, [](Thing& t) { t.extra.clear(); }},
        {"a write while shared", true, [](Thing& t) {
             const FreeFields other = t.extra;
             t.extra.set("mood", "angry");
         }},
        {"deepen of a nested table", true, [](Thing& t) { t.extra.deepen(); }},
        {"another copy assigned", true, [](Thing& t) {
             const Thing other;
             t.extra = other.extra;
         }},
        {"another moved in", true, [](Thing& t) {
             FreeFields other;
             other.set("mood", "calm");
             t.extra = std::move(other);
         }},
        {"moved away", true, [](Thing& t) { const FreeFields taken(std::move(t.extra)); }},
        {"move assigned away", true, [](Thing& t) {
             FreeFields taken;
             taken = std::move(t.extra);
         }},
        {"a path", true, [](Thing& t) {
             std::string err;
             ASSERT_TRUE(set_property(node_of(t), "mood", "angry", err)) << err;
         }},
        {"the whole field through the codec", true, [](Thing& t) {
             std::string err;
             ASSERT_TRUE(Codec<FreeFields>::set(t.extra, Table::make_record({{"mood", "calm"}}), err)) << err;
         }},
        {"a read", false, [](Thing& t) { (void)t.extra.get("mood"); }},
        {"a copy", false, [](Thing& t) { const FreeFields copy(t.extra); }},
        {"a copy sharing the table written", false, [](Thing& t) {
             FreeFields copy(t.extra);
             copy.set("mood", "angry");
         }},
        {"a deep copy", false, [](Thing& t) { (void)t.extra.deepened(); }},
        {"its own table assigned", false, [](Thing& t) {
             const FreeFields same(t.extra);
             t.extra = same;
         }},
    };
    const LetGoRecorder recorder;
    for (const Way& w : ways) {
        SCOPED_TRACE(w.name);
        Thing t = make_thing();
        t.extra.set("mood", "calm");
        t.extra.set("inner", Table::make());
        const Table* table = t.extra.view();
        table->watch();
        const void* id = table->watch_id();
        g_let_go.clear();
        w.act(t);
        // Told of its own table, through these fields or by no holder.
        const auto told = [&](const std::pair<const void*, const void*>& c) {
            return c.first == id && (!c.second || c.second == &t.extra);
        };
        EXPECT_EQ(std::any_of(g_let_go.begin(), g_let_go.end(), told), w.tells);
        // Still held, it is still watched: unwatched before the hook goes.
        if (t.extra.view() == table) table->unwatch();
    }
}

// Records are built into blocks freed by earlier records, on any thread: a
// new one holds its type's defaults, never what the block held before.
TEST(Reflect, RecordInAReusedBlockStartsFromTheDefaults) {
    const auto dirty = [] {
        Thing t = make_thing();
        t.id = 9;
        t.spot->x = 4;
        t.pictures[0]->name = "run";
        t.pictures[0]->sound = Table::make({"hit"});
        t.extra.set("mood", "calm");
        return t;
    };
    const Thing plain;
    std::vector<Ref<Thing>> made_elsewhere;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) made_elsewhere.push_back(Ref<Thing>::make(dirty()).deep_copy());
        for (int i = 0; i < 50; ++i) (void)Ref<Thing>::make(dirty()).deep_copy();
    });
    worker.join();
    made_elsewhere.clear();  // freed here, after their thread ended
    for (int i = 0; i < 100; ++i) {
        (void)Ref<Thing>::make(dirty()).deep_copy();
        const Ref<Thing> fresh = Ref<Thing>::make(plain).deep_copy();
        ASSERT_EQ(Value(record_to_table(schema_of<Thing>(), fresh.get())),
                  Value(record_to_table(schema_of<Thing>(), &plain)));
        ASSERT_FALSE(fresh->spot);
    }
}


// Records of sizes no other record here has, so their blocks come from
// slabs of their own.
template <std::size_t N>
struct Bulky {
    std::array<char, N> bytes{};
};

template <class T>
std::vector<std::uintptr_t> addresses(const std::vector<std::shared_ptr<T>>& records) {
    std::vector<std::uintptr_t> out;
    for (const auto& r : records) out.push_back(reinterpret_cast<std::uintptr_t>(r.get()));
    return out;
}

// Entities made one after another are walked one after another: their
// records sit side by side, whatever the heap looks like.
TEST(Reflect, RecordsMadeInARowLieSideBySide) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build keeps no blocks";
#endif
    using Block = Bulky<3000>;
    std::vector<std::uintptr_t> at;
    std::thread fresh([&] {
        std::vector<std::shared_ptr<Block>> records;
        // Other allocations in between, as a load makes them.
        std::vector<std::vector<char>> between;
        for (int i = 0; i < 16; ++i) {
            records.push_back(make_recycled<Block>());
            between.emplace_back(static_cast<std::size_t>(100 + 700 * i));
        }
        at = addresses(records);
    });
    fresh.join();
    std::sort(at.begin(), at.end());
    const std::uintptr_t step = at[1] - at[0];
    EXPECT_GE(step, sizeof(Block));
    EXPECT_LT(step, sizeof(Block) + 64);
    for (std::size_t i = 1; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], step) << i;
}

// Blocks never go back to the heap, so those a thread held when it ended
// must serve the threads after it.
TEST(Reflect, BlocksOfAnEndedThreadServeTheNext) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build keeps no blocks";
#endif
    using Block = Bulky<2500>;
    std::vector<std::shared_ptr<Block>> made;
    std::thread maker([&] {
        for (int i = 0; i < 20; ++i) made.push_back(make_recycled<Block>());
    });
    maker.join();
    std::vector<std::uintptr_t> first = addresses(made);
    std::thread freer([&] { made.clear(); });
    freer.join();
    std::vector<std::uintptr_t> again;
    std::thread taker([&] {
        std::vector<std::shared_ptr<Block>> records;
        for (int i = 0; i < 20; ++i) records.push_back(make_recycled<Block>());
        again = addresses(records);
    });
    taker.join();
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, first);
}

}  // namespace
}  // namespace zq::reflect_fixture

#include "framework/core/value.hpp"

#include "framework/core/table_stamp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zq {
namespace {

TEST(Table, ArrayPartStaysWithoutHoles) {
    Table t;
    t.set(Key(3), "c");
    t.set(Key(2), "b");
    EXPECT_EQ(t.length(), 0u);  // 2 and 3 wait in the keyed part
    t.set(Key(1), "a");
    EXPECT_EQ(t.length(), 3u);  // 1 pulls 2 and 3 into the array part
    EXPECT_TRUE(t.keyed().empty());

    t.set(Key(2), Value());  // a hole splits the array
    EXPECT_EQ(t.length(), 1u);
    EXPECT_EQ(t.get(Key(3)), Value("c"));
    t.set(Key(2), "b");
    EXPECT_EQ(t.length(), 3u);
}

// set_new is has and set in one step, for any order of keys.
TEST(Table, SetNewAddsOnlyWhatIsNotThere) {
    const std::vector<Key> keys{Key(1), Key(3),   Key(2), Key(2), Key(4), Key(0.5), Key("b"),
                                Key("a"), Key("b"), Key(3), Key(-1), Key(7), Key(5), Key(1)};
    Table fast;
    Table slow;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Value v(static_cast<double>(i));
        const bool had = slow.has(keys[i]);
        if (!had) slow.set(keys[i], v);
        Key k = keys[i];
        Value moved = v;
        EXPECT_EQ(fast.set_new(std::move(k), std::move(moved)), !had) << i;
        if (had) {
            EXPECT_EQ(k, keys[i]) << "a refused key is left as it was, for the message";
            EXPECT_EQ(moved, v);
        }
        ASSERT_TRUE(fast.deep_equals(slow)) << i;
        EXPECT_EQ(fast.length(), slow.length()) << i;
    }
    EXPECT_EQ(fast.length(), 5u);
}

std::string named(char letter, int i) {
    std::string out = std::to_string(i);
    out.insert(out.begin(), letter);
    return out;
}

bool keyed_in_order(const Table& t) {
    const Key* last = nullptr;
    for (const auto& [k, v] : t.keyed()) {
        if (last && !(*last < k)) return false;
        last = &k;
    }
    return true;
}

// The builder gives what set_new gives, whatever the order the keys come in,
// and whether a key comes made or as the name or position it is made from.
TEST(TableBuilder, BuildsTheTableSetNewWould) {
    const std::vector<std::vector<Key>> orders{
        {Key(1), Key(2), Key("a"), Key("b")},
        {Key("b"), Key("a"), Key(2), Key(1), Key("a"), Key(2)},
        {Key(3), Key(2.5), Key(2), Key(1), Key(-1), Key(3), Key(4), Key(0.5)},
        {Key(1), Key(3),   Key(2), Key(2), Key(4), Key(0.5), Key("b"),
         Key("a"), Key("b"), Key(3), Key(-1), Key(7), Key(5), Key(1)},
        {Key("z"), Key("y"), Key("x"), Key(9), Key(8), Key(1), Key("y"), Key(9)},
        // Names alike in their first seven bytes, told apart past them.
        {Key("position_x"), Key("position_x"), Key("position_y"), Key("position"), Key("position_y"), Key("positions"),
         Key(1), Key("position_x")},
    };
    for (std::size_t o = 0; o < orders.size(); ++o) {
        const auto& keys = orders[o];
        TableBuilder built;
        TableBuilder unmade;  // takes names and positions
        Table expected;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const Value v(static_cast<double>(i));
            const bool had = expected.has(keys[i]);
            EXPECT_EQ(built.has(keys[i]), had) << o << " " << i;
            Key k = keys[i];
            Value moved = v;
            EXPECT_EQ(built.add(std::move(k), std::move(moved)), !had) << o << " " << i;
            if (had) {
                EXPECT_EQ(k, keys[i]) << "a refused key is left as it was, for the message";
                EXPECT_EQ(moved, v);
            } else {
                expected.set_new(Key(keys[i]), Value(v));
            }
            Value given = v;
            const bool added = keys[i].is_string() ? unmade.add_name(keys[i].string(), std::move(given))
                                                   : unmade.add_position(keys[i].number(), std::move(given));
            EXPECT_EQ(added, !had) << o << " " << i;
            if (had) {
                EXPECT_EQ(given, v) << "a refused value is left as it was";
            }
        }
        const Table* early = &built.table();
        const TablePtr t = built.finish();
        EXPECT_EQ(t.get(), early) << "the table keeps the address it had while being built";
        const TablePtr u = unmade.finish();
        for (const Table* made : {t.get(), u.get()}) {
            EXPECT_TRUE(made->deep_equals(expected)) << o;
            EXPECT_EQ(made->length(), expected.length()) << o;
            EXPECT_TRUE(keyed_in_order(*made)) << o;
        }
    }
}

// Builders taking turns with one scratch: a table as large as the last one
// takes the scratch's room whole, so every table built must stay its own
// after the scratch has served the ones after it.
TEST(TableBuilder, TablesBuiltInTurnOnOneScratchStayTheirOwn) {
    const std::vector<std::vector<Key>> orders{
        {Key(1), Key(2), Key("a"), Key("b")},   {Key(1), Key(2), Key("a"), Key("b")}, {Key(1), Key(2), Key("a")},
        {Key("c"), Key("a"), Key("b")},         {Key("c"), Key("a"), Key("b")},       {Key(1), Key(2), Key(3)},
        {Key(1), Key(2), Key(3), Key(4), Key(5)}, {Key(1), Key(2), Key(3)},           {Key(3), Key(2), Key(1)},
        {Key("k"), Key(0.5), Key("k"), Key(1)}, {Key("b"), Key(0.5), Key(1)},        {},
        {Key("a"), Key("b"), Key("c"), Key("d"), Key("e"), Key("f"), Key("g"), Key("h"), Key("i"), Key("j")},
        {Key("j"), Key("i"), Key("h"), Key("g"), Key("f"), Key("e"), Key("d"), Key("c"), Key("b"), Key("a")},
    };
    TableBuilder::Scratch scratch;
    std::vector<TablePtr> built;
    std::vector<Table> expected;
    for (std::size_t o = 0; o < orders.size(); ++o) {
        TableBuilder b(scratch);
        Table e;
        for (std::size_t i = 0; i < orders[o].size(); ++i) {
            const Value v(static_cast<double>(100 * o + i));
            Key k = orders[o][i];
            Value moved = v;
            EXPECT_EQ(b.add(std::move(k), std::move(moved)), e.set_new(Key(orders[o][i]), Value(v))) << o << " " << i;
        }
        built.push_back(b.finish());
        expected.push_back(std::move(e));
    }
    for (std::size_t o = 0; o < orders.size(); ++o) {
        EXPECT_TRUE(built[o]->deep_equals(expected[o])) << o;
        EXPECT_EQ(built[o]->length(), expected[o].length()) << o;
        EXPECT_TRUE(keyed_in_order(*built[o])) << o;
    }
}

// Parts of varying size on one scratch: a room larger than a table is kept
// for the next ones (taken whole by one as large, grown past by a larger
// one, given up after a run of one smaller size). No table may share its
// entries with the scratch, nor keep an entry another table was built with.
TEST(TableBuilder, TablesOfVaryingSizesOnOneScratchStayTheirOwn) {
    const struct {
        std::size_t array;
        std::size_t keyed;
        bool reversed;  // keyed part in falling order, so it is hashed and sorted
    } tables[] = {
        {0, 6, false}, {5, 2, false}, {2, 3, true},  {2, 6, false}, {2, 9, true},  {2, 1, false}, {8, 1, false},
        {1, 1, true},  {3, 1, false}, {3, 1, false}, {3, 4, false}, {3, 12, true}, {3, 3, false}, {3, 3, true},
        {0, 3, false}, {30, 3, false}, {4, 3, false}, {4, 11, true}, {4, 0, false}, {0, 5, false}, {0, 0, false},
        {1, 5, true},  {26, 2, false}, {25, 2, false}, {1, 2, false}, {1, 2, false}, {1, 2, true}, {2, 2, false},
        {2, 20, true}, {0, 17, true}, {1, 3, true},  {0, 40, true}, {0, 18, false},
    };
    // Long enough to live on the heap, so a text destroyed twice or never shows.
    const auto text = [](std::size_t t, std::size_t i) { return "table " + std::to_string(t) + ", entry " + std::to_string(i); };
    TableBuilder::Scratch scratch;
    std::vector<TablePtr> built;
    for (std::size_t t = 0; t < std::size(tables); ++t) {
        TableBuilder b(scratch);
        for (std::size_t i = 1; i <= tables[t].array; ++i) EXPECT_TRUE(b.add(Key(static_cast<double>(i)), text(t, i)));
        for (std::size_t j = 0; j < tables[t].keyed; ++j) {
            const std::size_t i = tables[t].reversed ? tables[t].keyed - j : j + 1;
            EXPECT_TRUE(b.add(Key(named('k', static_cast<int>(i))), text(t, 100 + i)));
        }
        built.push_back(b.finish());
    }
    for (std::size_t t = 0; t < std::size(tables); ++t) {
        Table expected;
        for (std::size_t i = 1; i <= tables[t].array; ++i) expected.set(Key(static_cast<double>(i)), text(t, i));
        for (std::size_t i = 1; i <= tables[t].keyed; ++i) expected.set(named('k', static_cast<int>(i)), text(t, 100 + i));
        EXPECT_TRUE(built[t]->deep_equals(expected)) << t;
        EXPECT_EQ(built[t]->length(), tables[t].array) << t;
        EXPECT_TRUE(keyed_in_order(*built[t])) << t;
    }
}

// Long tables whose keys come out of order, with repeats among them: the
// builder refuses exactly the keys set_new would and orders the rest, whether
// a key comes made or as the name or position it is made from.
TEST(TableBuilder, RefusesRepeatsAmongManyUnorderedKeys) {
    const struct {
        const char* what;
        int count;
        int stride;  // keys come as (i * stride) % count, so every stride coprime to count visits all
        const char* prefix;  // of the names
    } cases[] = {
        {"names and numbers shuffled", 257, 97, "k"},
        {"against their order", 300, 299, "k"},
        {"out of order after a long ordered run", 100, 1, "k"},
        {"names alike in their first seven bytes, shuffled", 211, 50, "position_"},
        {"names alike in their first seven bytes, ordered, then repeated", 60, 1, "position_"},
    };
    for (const auto& c : cases) {
        TableBuilder built;
        TableBuilder unmade;
        Table expected;
        std::vector<Key> keys;
        for (int i = 0; i < c.count; ++i) {
            const int n = (i * c.stride) % c.count;
            keys.push_back(n % 3 == 0 ? Key(n + 0.5) : Key(c.prefix + std::to_string(n)));
            if (n % 5 == 0) keys.push_back(Key(n / 10 + 1));
            if (i % 7 == 3) keys.push_back(keys[keys.size() / 2]);
        }
        keys.push_back(Key("a"));
        keys.push_back(keys.front());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const bool had = expected.has(keys[i]);
            EXPECT_EQ(built.has(keys[i]), had) << c.what << " " << i;
            EXPECT_EQ(built.add(Key(keys[i]), Value(static_cast<double>(i))), !had) << c.what << " " << i;
            Value given(static_cast<double>(i));
            const bool added = keys[i].is_string() ? unmade.add_name(keys[i].string(), std::move(given))
                                                   : unmade.add_position(keys[i].number(), std::move(given));
            EXPECT_EQ(added, !had) << c.what << " " << i;
            if (!had) expected.set_new(Key(keys[i]), Value(static_cast<double>(i)));
        }
        for (const TablePtr& t : {built.finish(), unmade.finish()}) {
            EXPECT_TRUE(t->deep_equals(expected)) << c.what;
            EXPECT_EQ(t->length(), expected.length()) << c.what;
            EXPECT_TRUE(keyed_in_order(*t)) << c.what;
        }
    }
}

// Numbers that are not positions may lie between the positions in the keyed part.
TEST(Table, PositionsJoinAndLeaveTheArrayPastOtherNumbers) {
    Table t;
    for (const Key& k : {Key(4), Key(2.5), Key(3), Key(2), Key(3.5), Key(6)}) t.set(k, "x");
    t.set(Key(1), "a");
    EXPECT_EQ(t.length(), 4u);
    EXPECT_EQ(t.keyed().size(), 3u);
    EXPECT_TRUE(keyed_in_order(t));
    t.set(Key(2), Value());
    EXPECT_EQ(t.length(), 1u);
    EXPECT_EQ(t.keyed().size(), 5u);
    EXPECT_TRUE(keyed_in_order(t));
    EXPECT_EQ(t.keyed().begin()->first, Key(2.5));
    EXPECT_TRUE(t.keyed().contains(Key(4)));
    EXPECT_EQ(t.keyed().count("x"), 0u);
}

// Callers hold a reference from get across a set on the same table, as a
// map allows: no insert or erase of another key may move an entry.
TEST(Table, KeyedEntriesStayPutWhileOtherKeysComeAndGo) {
    const auto many_names = [](Table& t) {
        for (int i = 0; i < 200; ++i) t.set(named('k', i), i);
    };
    const struct {
        const char* what;
        std::function<void(Table&)> change;
    } cases[] = {
        {"names before and after it", many_names},
        {"names by set_new", [](Table& t) {
             for (int i = 200; i > 0; --i) t.set_new(Key(named('n', i)), Value(i));
         }},
        {"numbers", [](Table& t) {
             for (int i = 0; i < 100; ++i) t.set(Key(i + 0.25), i);
         }},
        {"erases, then new keys in the freed room", [&](Table& t) {
             t.set("a", Value());
             t.set("d", Value());
             many_names(t);
             for (int i = 0; i < 200; i += 2) t.set(named('k', i), Value());
             for (int i = 0; i < 50; ++i) t.set(named('z', i), i);
         }},
        {"positions joining the array part", [](Table& t) {
             t.set(Key(2), "two");
             t.set(Key(1), "one");
         }},
        {"a hole splitting the array part", [](Table& t) {
             for (int i = 1; i <= 9; ++i) t.push(i);
             t.set(Key(3), Value());
         }},
        {"the table cleared of its copy's keys", [&](Table& t) {
             Table other = t;
             other.clear();
             many_names(other);
         }},
    };
    for (const auto& c : cases) {
        // Built as the reader builds, so the entries start in one block of their size.
        TableBuilder b;
        for (const char* name : {"a", "b", "d"}) b.add(Key(name), Value(name));
        b.add(Key(2.5), "half");
        b.add(Key(7), "seven");
        const TablePtr t = b.finish();
        const Value& held = t->get("b");
        const Value& half = t->get(Key(2.5));
        const Key& held_key = t->keyed().find("b")->first;
        c.change(*t);
        EXPECT_EQ(&t->get("b"), &held) << c.what;
        EXPECT_EQ(held, Value("b")) << c.what;
        EXPECT_EQ(&t->get(Key(2.5)), &half) << c.what;
        EXPECT_EQ(half, Value("half")) << c.what;
        EXPECT_EQ(held_key, Key("b")) << c.what;
        EXPECT_TRUE(keyed_in_order(*t)) << c.what;
        t->set("b", "now");
        EXPECT_EQ(held, Value("now")) << c.what << ": a new value goes where the old one was";
    }
}

// Tables made whole (by the builder, a copy, a deep copy) and then written
// entry by entry hold exactly what a plain ordered map of the same writes
// holds, after every write and in their moved and copied forms.
TEST(Table, TablesMadeWholeStayRightWhenWrittenAfterwards) {
    using Model = std::map<Key, Value>;
    const auto content = [](const Table& t) {
        Model m;
        t.for_each([&](const Key& k, const Value& v) { m.emplace(k, v); });
        return m;
    };
    const struct {
        const char* what;
        std::function<TablePtr(const TablePtr&)> make;
    } makers[] = {
        {"built", [](const TablePtr& t) { return t; }},
        {"copied", [](const TablePtr& t) { return std::make_shared<Table>(*t); }},
        {"deep copied", [](const TablePtr& t) { return t->deep_copy(); }},
    };
    for (const auto& maker : makers) {
        TableBuilder b;
        Model model;
        for (int i = 0; i < 6; ++i) {
            b.add(Key(named('m', i * 2)), Value(i));
            model.emplace(Key(named('m', i * 2)), Value(i));
        }
        for (int i = 1; i <= 4; ++i) {
            b.add(Key(i), Value(i * 10));
            model.emplace(Key(i), Value(i * 10));
        }
        b.add(Key(0.5), "half");
        model.emplace(Key(0.5), "half");
        const TablePtr t = maker.make(b.finish());
        const auto write = [&](const Key& k, const Value& v) {
            t->set(k, v);
            if (v.is_nil()) {
                model.erase(k);
            } else {
                model[k] = v;
            }
        };
        // First, middle and last keys, in and out, past the room the table was made with.
        std::vector<std::pair<Key, Value>> writes;
        for (int i = 11; i >= 0; --i) writes.emplace_back(Key(named('m', i)), Value(i % 2 ? Value(i) : Value()));
        for (int i = 0; i < 12; i += 3) writes.emplace_back(Key(named('m', i)), Value("again"));
        writes.emplace_back(Key(2), Value());
        writes.emplace_back(Key(-1), "before all");
        writes.emplace_back(Key("zz"), "after all");
        writes.emplace_back(Key(0.5), Value());
        writes.emplace_back(Key(2), "back");
        for (std::size_t w = 0; w < writes.size(); ++w) {
            write(writes[w].first, writes[w].second);
            ASSERT_EQ(content(*t), model) << maker.what << ", write " << w;
            ASSERT_TRUE(keyed_in_order(*t)) << maker.what << ", write " << w;
        }
        Table moved = std::move(*t);
        EXPECT_EQ(content(moved), model) << maker.what;
        Table copy = moved;
        moved.clear();
        EXPECT_TRUE(moved.empty()) << maker.what;
        moved.set("fresh", 1);
        EXPECT_EQ(content(copy), model) << maker.what;
        EXPECT_EQ(content(moved), (Model{{Key("fresh"), Value(1)}})) << maker.what;
    }
}

// A record holds what writing its fields one by one would, whatever their
// order, repeats or nils, and takes later writes past the room it was made with.
TEST(Table, RecordsHoldWhatTheirWritesWould) {
    using Fields = std::initializer_list<std::pair<std::string_view, Value>>;
    const auto written = [](Fields fields) {
        TablePtr t = Table::make();
        for (const auto& [name, v] : fields) t->set(name, v);
        return t;
    };
    const auto keys = [](const Table& t) {
        std::vector<Key> out;
        t.for_each([&](const Key& k, const Value&) { out.push_back(k); });
        return out;
    };
    const struct {
        const char* what;
        Fields fields;
    } cases[] = {
        {"in order", {{"x", 3}, {"y", -4}}},
        {"out of order", {{"y", -4}, {"x", 3}}},
        {"a repeat", {{"a", 1}, {"b", 2}, {"a", 3}}},
        {"a nil", {{"a", 1}, {"b", Value()}, {"c", 3}}},
        {"none", {}},
        {"long names", {{"a name past two words", "v"}, {"a name past two words, longer", Table::make({1, 2})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TablePtr record = Table::make_record(c.fields);
        const TablePtr model = written(c.fields);
        EXPECT_EQ(Value(record), Value(model));
        EXPECT_EQ(keys(*record), keys(*model));
        for (const char* name : {"a", "b", "c", "x", "y", "z", "a name past two words"}) {
            EXPECT_EQ(record->get(name), model->get(name)) << name;
        }
        for (const TablePtr& t : {record, model}) {
            for (int i = 0; i < 6; ++i) t->set(std::string("k") + std::to_string(i), i);
            t->set("x", Value());
            t->set(1, "first");
        }
        EXPECT_EQ(Value(record), Value(model));
        EXPECT_EQ(keys(*record), keys(*model));
    }
}

// A moved or swapped table takes its entries along; a copy has its own.
TEST(Table, MovedTablesKeepTheirEntriesAndCopiesHaveTheirOwn) {
    Table a;
    a.set("x", "ex");
    a.set("y", "why");
    const Value& x = a.get("x");
    Table moved = std::move(a);
    EXPECT_EQ(&moved.get("x"), &x);
    Table other;
    other.set("w", 1);
    std::swap(moved, other);
    EXPECT_EQ(&other.get("x"), &x);
    EXPECT_EQ(moved.get("w"), Value(1));
    EXPECT_FALSE(moved.has("x"));

    Table copy = other;
    EXPECT_NE(&copy.get("x"), &x);
    EXPECT_TRUE(copy.deep_equals(other));
    copy.set("x", "changed");
    copy.set("z", 3);
    EXPECT_EQ(x, Value("ex"));
    EXPECT_FALSE(other.has("z"));
    other = copy;
    EXPECT_EQ(other.get("x"), Value("changed"));
    EXPECT_EQ(copy.get("x"), Value("changed"));
}

// Memos stamp a table through the value holding it; that must answer as a
// stamp of the table itself, for every kind of value and after a write.
TEST(TableStamp, AStampOfAValueIsTheStampOfItsTable) {
    const TablePtr kept = Table::make({1, 2});
    const TableStamp stamp = TableStamp::of(kept.get());
    struct Case {
        const char* what;
        std::function<Value()> make;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"nil", [] { return Value(); }, false},
        {"a number", [] { return Value(3.0); }, false},
        {"a string", [] { return Value("a"); }, false},
        {"the table", [&] { return Value(kept); }, true},
        {"another table",
         [] {
             return Value(Table::make({1, 2}));
         },
         false},
        {"the table written",
         [&] {
             kept->set("b", 1);
             return Value(kept);
         },
         false},
    };
    for (const Case& c : cases) {
        const Value v = c.make();
        EXPECT_EQ(TableStamp::of(v), TableStamp::of(v.if_table())) << c.what;
        EXPECT_EQ(stamp.holds(v), c.holds) << c.what;
    }
}

// A table with both parts, and every way to write one.
TablePtr filled_table() {
    TablePtr t = Table::make({1, 2, 3});
    t->set("a", 1);
    return t;
}

using TableWrite = std::pair<const char*, std::function<void(Table&)>>;

std::vector<TableWrite> table_writes() {
    return {
        {"push", [](Table& t) { t.push(4); }},
        {"insert_at", [](Table& t) { t.insert_at(1, 0); }},
        {"remove_at", [](Table& t) { t.remove_at(2); }},
        {"set of a new key", [](Table& t) { t.set("b", 2); }},
        {"set of a kept key", [](Table& t) { t.set("a", 5); }},
        {"set of a position", [](Table& t) { t.set(2, 9); }},
        {"set of nil", [](Table& t) { t.set("a", Value()); }},
        {"a hole in the array", [](Table& t) { t.set(2, Value()); }},
        {"set_new", [](Table& t) { t.set_new(Key("b"), Value(2)); }},
        {"clear", [](Table& t) { t.clear(); }},
        {"assignment", [](Table& t) { t = Table{7}; }},
        {"a copy assigned", [](Table& t) {
             const Table other{7};
             t = other;
         }},
        {"a move away", [](Table& t) { Table taken(std::move(t)); }},
        {"a move assigned away", [](Table& t) {
             Table taken;
             taken = std::move(t);
         }},
    };
}

TEST(Table, EveryWriteChangesTheRevisionAndNoReadDoes) {
    const std::vector<TableWrite> writes = table_writes();
    // A table that counts its writes, or is kept, moves its own count with
    // each of them and never the other's, and one with neither mark leaves
    // both; either way the revision changes.
    enum class Mark { none, counted, kept };
    const auto counts = [] { return std::pair{counted_table_writes(), kept_table_writes()}; };
    for (const Mark mark : {Mark::none, Mark::counted, Mark::kept}) {
        const bool counted = mark == Mark::counted;
        const bool kept = mark == Mark::kept;
        for (const auto& [what, write] : writes) {
            TablePtr t = filled_table();
            if (counted) t->count_writes();
            if (kept) t->keep();
            const std::uint64_t before = t->revision();
            const auto [writes_before, kept_before] = counts();
            write(*t);
            EXPECT_NE(t->revision(), before) << what;
            EXPECT_EQ(counted_table_writes() != writes_before, counted) << what << (counted ? ", counted" : "");
            EXPECT_EQ(kept_table_writes() != kept_before, kept) << what << (kept ? ", kept" : "");
            // Still marked after the write: the next one moves the count too.
            const auto [again, kept_again] = counts();
            t->set("z", 1);
            EXPECT_EQ(counted_table_writes() != again, counted) << what << ", then another write";
            EXPECT_EQ(kept_table_writes() != kept_again, kept) << what << ", then another write";
        }
    }
    {
        // Its end counts, as another table may be made where it lived.
        TablePtr ended = filled_table();
        ended->count_writes();
        const std::uint64_t writes_before = counted_table_writes();
        ended.reset();
        EXPECT_NE(counted_table_writes(), writes_before);
        TablePtr kept = filled_table();
        kept->keep();
        const std::uint64_t kept_before = kept_table_writes();
        kept.reset();
        EXPECT_NE(kept_table_writes(), kept_before);
    }
    {
        // Keeping is no write: a stamp taken before it still holds.
        TablePtr t = filled_table();
        const TableStamp stamp = TableStamp::of(t.get());
        const std::uint64_t kept_before = kept_table_writes();
        t->keep();
        EXPECT_TRUE(t->kept());
        EXPECT_TRUE(stamp.holds(t.get()));
        EXPECT_EQ(kept_table_writes(), kept_before);
    }
    TablePtr t = filled_table();
    t->count_writes();
    t->keep();
    const std::uint64_t writes_before = counted_table_writes();
    const std::uint64_t kept_before = kept_table_writes();
    const std::uint64_t before = t->revision();
    (void)t->get("a");
    (void)t->at(1);
    (void)t->deep_copy();
    (void)t->deep_equals(*filled_table());
    EXPECT_FALSE(t->set_new(Key("a"), Value(3)));
    EXPECT_EQ(t->revision(), before);
    // A copy is another table: equal content, a revision of its own, and
    // none of its writes counted.
    Table copy(*t);
    EXPECT_NE(copy.revision(), before);
    EXPECT_NE(t->deep_copy()->revision(), before);
    copy.set("a", 2);
    t->deep_copy()->set("a", 2);
    EXPECT_FALSE(copy.kept());
    EXPECT_EQ(counted_table_writes(), writes_before);
    EXPECT_EQ(kept_table_writes(), kept_before);
    TableBuilder builder;
    const std::uint64_t empty = builder.table().revision();
    builder.add(Key("a"), Value(1));
    EXPECT_NE(builder.finish()->revision(), empty);
}

// What the watch hook was called with, in order.
std::vector<const void*> g_watch_calls;
void record_watch(const void* table, const void*) noexcept { g_watch_calls.push_back(table); }

struct TableWatchTest : ::testing::Test {
    TableWatchHook kept = detail::g_table_watch_hook;
    void SetUp() override {
        detail::g_table_watch_hook = &record_watch;
        g_watch_calls.clear();
    }
    void TearDown() override { detail::g_table_watch_hook = kept; }
};

// A watcher sleeps on a stamp of the table: each write must tell it once,
// and the watch itself must leave the stamp holding.
TEST_F(TableWatchTest, EveryWriteOfAWatchedTableCallsTheHookOnce) {
    for (const bool counted : {false, true}) {
        for (const auto& [what, write] : table_writes()) {
            SCOPED_TRACE(std::string(what) + (counted ? ", counted" : ""));
            TablePtr t = filled_table();
            if (counted) t->count_writes();
            const TableStamp stamp = TableStamp::of(t.get());
            t->watch();
            EXPECT_TRUE(stamp.holds(t.get()));
            const std::uint64_t writes_before = counted_table_writes();
            g_watch_calls.clear();
            write(*t);
            EXPECT_EQ(g_watch_calls, std::vector<const void*>{t->watch_id()});
            EXPECT_FALSE(stamp.holds(t.get()));
            EXPECT_EQ(counted_table_writes() != writes_before, counted);
            EXPECT_TRUE(t->watched());  // until the watcher lets it be
        }
    }
}

TEST_F(TableWatchTest, ReadsCopiesAndAnUnwatchedTableCallNothingButTheEndAndLettingGoDo) {
    TablePtr t = filled_table();
    const std::uint64_t before = t->revision();
    t->watch();
    const void* id = t->watch_id();
    (void)t->get("a");
    (void)t->at(1);
    EXPECT_FALSE(t->set_new(Key("a"), Value(3)));
    // A copy is another table, unwatched, however it is made.
    Table copy(*t);
    Table assigned;
    assigned = *t;
    const TablePtr deep = t->deep_copy();
    for (Table* other : {&copy, &assigned, deep.get()}) {
        EXPECT_FALSE(other->watched());
        other->set("a", 2);
    }
    EXPECT_TRUE(g_watch_calls.empty());
    EXPECT_EQ(t->revision(), before);

    t->let_go(&copy);  // a holder takes another table
    EXPECT_EQ(g_watch_calls, std::vector<const void*>{id});
    t->unwatch();
    EXPECT_EQ(t->revision(), before);
    t->set("a", 4);
    t->let_go(&copy);
    EXPECT_EQ(g_watch_calls.size(), 1u);

    t->watch();
    t.reset();  // another table may be made where it lived
    EXPECT_EQ(g_watch_calls, (std::vector<const void*>{id, id}));
}

TEST(Table, EqualContentHasEqualLayout) {
    Table a;
    a.push("x");
    a.push("y");
    Table b;
    b.set(Key(2), "y");
    b.set(Key(1), "x");
    EXPECT_TRUE(a.deep_equals(b));
    b.set("k", 1);
    EXPECT_FALSE(a.deep_equals(b));
}

TEST(Table, InsertAndRemoveShift) {
    Table t{1, 2, 3};
    t.insert_at(1, 0);
    EXPECT_EQ(t.length(), 4u);
    EXPECT_EQ(t.at(1), Value(0));
    EXPECT_EQ(t.remove_at(2), Value(1));
    EXPECT_EQ(t.at(2), Value(2));
    EXPECT_TRUE(t.remove_at(9).is_nil());
    EXPECT_THROW(t.insert_at(9, 1), ValueError);
}

TEST(Table, KeysOrderNumbersBeforeStrings) {
    Table t;
    t.set("b", 1);
    t.set(Key(2.5), 2);
    t.set("a", 3);
    t.set(Key(-1), 4);
    std::vector<Key> order;
    t.for_each([&](const Key& k, const Value&) { order.push_back(k); });
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], Key(-1));
    EXPECT_EQ(order[1], Key(2.5));
    EXPECT_EQ(order[2], Key("a"));
    EXPECT_EQ(order[3], Key("b"));
}

// Keys compare by their first bytes before the rest: ties, zero bytes, bytes
// above 127 and lengths either side of eight must keep the byte order.
TEST(Key, OrderFollowsTheBytesWhateverTheirLength) {
    using namespace std::string_literals;
    const std::vector<Key> ascending{
        Key(-1e300), Key(0), Key(2.5), Key(""), Key("\0"s), Key("\0\0"s), Key("\x01"), Key("a"),
        Key("a\0"s), Key("a\x01"), Key("abcdefg"), Key("abcdefg\0"s), Key("abcdefgh"),
        Key("abcdefgh_damage_max"), Key("abcdefgh_damage_min"), Key("abcdefh"), Key("\x7f"), Key("\x80"),
        Key("\xff"), Key("\xff\xff\xff\xff\xff\xff\xff\xff\xff")};
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        for (std::size_t j = 0; j < ascending.size(); ++j) {
            EXPECT_EQ(ascending[i] < ascending[j], i < j) << i << " " << j;
            EXPECT_EQ(ascending[i] == ascending[j], i == j) << i << " " << j;
        }
    }
    Table t;
    for (std::size_t i = ascending.size(); i-- > 0;) t.set(ascending[i], static_cast<double>(i));
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        EXPECT_EQ(t.get(ascending[i]), Value(static_cast<double>(i))) << i;
        if (ascending[i].is_string()) {
            EXPECT_EQ(t.get(ascending[i].string()), Value(static_cast<double>(i))) << i;
        }
    }
    for (const std::string& absent : {"\0\0\0"s, "a\0\0"s, "abcdefg\x01"s, "abcdefgh_damage_mid"s, "abcdefgh_"s, "b"s}) {
        EXPECT_TRUE(t.get(absent).is_nil()) << absent;
    }
}

// Every length from empty to past two words, each byte place changed up and
// down (zero and high bytes too): the keys order as their bytes do, and a
// lookup by name finds each exactly, never a neighbour of another length.
TEST(Key, LookupsByNameFindExactlyTheKeyOfEveryLength) {
    std::vector<std::string> names;
    for (std::size_t n = 0; n <= 17; ++n) {
        std::string base;
        for (std::size_t i = 0; i < n; ++i) base += static_cast<char>('a' + i);
        names.push_back(base);
        for (std::size_t i = 0; i < n; ++i) {
            for (const char c : {'\0', '\x7f', '\x80', '\xff'}) {
                std::string changed = base;
                changed[i] = c;
                names.push_back(changed);
            }
        }
    }
    std::map<std::string, double> model;
    Table t;
    for (std::size_t i = 0; i < names.size(); i += 2) {
        model.emplace(names[i], static_cast<double>(i));
        t.set(Key(names[i]), static_cast<double>(i));
    }
    std::vector<std::string> order;
    t.for_each([&](const Key& k, const Value&) { order.push_back(k.string()); });
    std::vector<std::string> expected;
    for (const auto& [name, _] : model) expected.push_back(name);
    EXPECT_EQ(order, expected);
    for (const std::string& name : names) {
        for (const std::string& probe : {name, name + '\0', name + 'x', name.substr(0, name.size() ? name.size() - 1 : 0)}) {
            auto it = model.find(probe);
            const Value& got = t.get(std::string_view(probe));
            if (it == model.end()) {
                EXPECT_TRUE(got.is_nil()) << testing::PrintToString(probe);
            } else {
                EXPECT_EQ(got, Value(it->second)) << testing::PrintToString(probe);
            }
            EXPECT_EQ(t.keyed().contains(std::string_view(probe)), it != model.end()) << testing::PrintToString(probe);
        }
    }
}

// The halving's edges: tables of every small size, probed before the first
// key, between each two, on each and past the last, beside number keys.
TEST(Key, LookupsByNameFindTheKeyInTablesOfEverySmallSize) {
    for (std::size_t size = 0; size <= 9; ++size) {
        Table t;
        t.set(Key(2.5), "number");  // number keys order before every name
        for (std::size_t i = 0; i < size; ++i) t.set(Key(std::string(1, static_cast<char>('b' + 2 * i))), static_cast<double>(i));
        for (char c = 'a'; c <= static_cast<char>('b' + 2 * size); ++c) {
            const std::string probe(1, c);
            const std::size_t i = static_cast<std::size_t>(c - 'b') / 2;
            const bool held = c >= 'b' && (c - 'b') % 2 == 0 && i < size;
            const Value& got = t.get(std::string_view(probe));
            if (held) {
                EXPECT_EQ(got, Value(static_cast<double>(i))) << size << " " << probe;
            } else {
                EXPECT_TRUE(got.is_nil()) << size << " " << probe;
            }
        }
    }
}

TEST(Key, CopiesAndAssignmentsCrossBetweenNumbersAndStrings) {
    Key k("a key longer than any short string");
    Key copy = k;
    Key moved = std::move(copy);
    EXPECT_EQ(moved, k);
    k = Key(3);
    EXPECT_TRUE(k.is_number());
    EXPECT_EQ(k.number(), 3);
    k = moved;
    EXPECT_EQ(k.string(), "a key longer than any short string");
    moved = Key("b");
    EXPECT_EQ(moved, Key("b"));
    EXPECT_LT(k, moved);
    EXPECT_THROW((void)Key(1).string(), std::bad_variant_access);
}

TEST(Value, TablesAreSharedUntilDeepCopied) {
    Value a = Table::make_record({{"hp", 10}, {"pos", Table::make_record({{"x", 1}})}});
    Value shared = a;
    Value copy = a.deep_copy();
    a.if_table()->get("pos").if_table()->set("x", 2);
    EXPECT_EQ(shared.if_table()->get("pos").if_table()->get("x"), Value(2));
    EXPECT_EQ(copy.if_table()->get("pos").if_table()->get("x"), Value(1));
    EXPECT_TRUE(same(a, shared));
    EXPECT_FALSE(same(a, copy));
    EXPECT_FALSE(a == copy);
}

TEST(Value, CheckedAccessorsNameBothTypes) {
    try {
        (void)Value("x").as_number();
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "number expected, got string");
    }
    EXPECT_FALSE(Value(false).truthy());
    EXPECT_FALSE(Value().truthy());
    EXPECT_TRUE(Value(0).truthy());
    EXPECT_THROW(Key::from(Value(true)), ValueError);
    EXPECT_EQ(Key(-0.0), Key(0.0));
}

}  // namespace
}  // namespace zq

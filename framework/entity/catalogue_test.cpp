// Checks every registered component prototype, field by field through its
// reflection, against the defaults table of its family in testdata/. The
// tables are written from the component reference, apart from the headers,
// so a wrong default, a missing field or an extra one shows up here.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "framework/core/notation.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

constexpr const char* k_families[] = {"core", "presentation", "combat", "effects", "roles"};
constexpr std::size_t k_component_count = 102;

TablePtr read_family(const std::string& family) {
    const std::string path = "framework/entity/testdata/catalogue_" + family + ".tbl";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    ReadResult r = read_notation(text.str(), NotationMode::data);
    if (!r.ok()) {
        ADD_FAILURE() << path << ":" << r.error->line << ":" << r.error->column << ": " << r.error->message;
        return nullptr;
    }
    return r.value.as_table();
}

std::string show(const Value& v) {
    try {
        return write_notation(v);
    } catch (const NotationWriteError& e) {
        return std::string("<") + e.what() + ">";
    }
}

bool reads_as_none(const Value& actual) {
    if (actual.is_nil()) return true;
    if (actual.is_bool()) return !actual.as_bool();
    const Table* t = actual.if_table();
    return t && t->empty();
}

struct Catalogue : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components}};
    void SetUp() override { db.load(); }

    // The table an "@name" element stands for: a fresh copy of that prototype.
    Value prototype_snapshot(std::string_view name) {
        AnyRecord r = db.clone_c(name);
        return r ? Value(record_to_table(*r.schema, r.ptr.get())) : Value();
    }

    void check_field(const std::string& where, const Value& expected_value, const Value& actual) {
        // A nested first element may be written bare ("@sprite") or as a list of one ({"@sprite"}).
        const Value* unwrapped = &expected_value;
        if (const Table* t = expected_value.if_table(); t && t->size() == 1 && t->at(1).string_or("").starts_with("@")) {
            unwrapped = &t->at(1);
        }
        const Value& expected = *unwrapped;
        const std::string* text = expected.if_string();
        if (text && *text == "__NULL__") {
            EXPECT_TRUE(reads_as_none(actual)) << where << ": expected none, got " << show(actual);
        } else if (text && text->starts_with("@")) {
            const Table* list = actual.if_table();
            ASSERT_TRUE(list && list->length() == 1) << where << ": expected one " << *text << ", got " << show(actual);
            EXPECT_EQ(list->at(1), prototype_snapshot(text->substr(1))) << where << ": first element is not a copy of " << *text;
        } else {
            EXPECT_EQ(actual, expected) << where << ": expected " << show(expected) << ", got " << show(actual);
        }
    }
};

TEST_F(Catalogue, EveryPrototypeMatchesItsDefaultsTable) {
    std::set<std::string> listed;
    for (const char* family : k_families) {
        TablePtr table = read_family(family);
        if (!table) continue;
        table->for_each([&](const Key& k, const Value& fields_value) {
            const std::string& component = k.string();
            listed.insert(component);
            AnyRecord proto = db.get_component(component);
            if (!proto) {
                ADD_FAILURE() << family << ": component " << component << " is not registered";
                return;
            }
            const Table* fields = fields_value.if_table();
            ASSERT_NE(fields, nullptr) << component;
            for (const FieldInfo& f : proto.schema->fields) {
                const std::string where = component + "." + std::string(f.name);
                const Value& expected = fields->get(f.name);
                if (expected.is_nil()) {
                    ADD_FAILURE() << where << ": declared, but not in the defaults table";
                    continue;
                }
                check_field(where, expected, f.get(proto.ptr.get()));
            }
            fields->for_each([&](const Key& field, const Value&) {
                EXPECT_NE(proto.schema->find(field.string()), nullptr)
                    << component << "." << field.string() << ": in the defaults table, but not declared";
            });
        });
    }
    for (const auto& [name, record] : db.components()) {
        EXPECT_TRUE(listed.count(name)) << "component " << name << " has no defaults table entry";
    }
    EXPECT_EQ(db.component_count(), k_component_count);
}

// Types the defaults cannot show: a field whose default is none reads as
// none whatever its type. The component reference's conventions give the
// shape of many by name; the others are listed with the reader's use.
TEST_F(Catalogue, FieldTypesAreTheDesignedOnes) {
    // Offsets that are plain numbers by design (depth, seconds, nodes, an angle).
    const std::set<std::string> number_offsets = {"sort_y_offset", "time_offset", "ts_offset", "node_offset",
                                                  "rally_angle_offset", "resets_same_tween_offset"};
    const struct {
        const char* component;
        const char* field;
        std::string_view type;
    } listed[] = {
        {"unit", "pop_offset", "vector"},  // pops read its y
        {"soldier", "melee_slot_spread", "partial vector"},  // each axis has its own default
        {"modifier", "source_damage", "entity"},  // later modifiers read the hit's damage from it
        {"particle_system", "shader", "shader"},  // a shader or its name
        {"motion", "forced_waypoint", "vector"},
        {"user_selection", "new_pos", "vector"},
        {"particle_system", "emit_area_spread", "vector"},
        {"sprite", "scale", "vector"},
        {"particle_system", "sort_y_offsets", "list"},
    };
    std::size_t checked = 0;
    for (const auto& [component, record] : db.components()) {
        for (const FieldInfo& f : record.schema->fields) {
            const std::string name(f.name);
            const std::string where = component + "." + name;
            if (name == "ts" || name.ends_with("_ts")) {
                EXPECT_EQ(f.type_name, "number") << where << " is a time stamp";
                ++checked;
            } else if (name.ends_with("offset") && !number_offsets.count(name) && !name.starts_with("ignore_") &&
                       !name.starts_with("use_") && name.find("_ignore_") == std::string::npos) {
                EXPECT_TRUE(f.type_name == "vector" || f.type_name == "list") << where << " is a point, not " << f.type_name;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 40u);
    for (const auto& c : listed) {
        AnyRecord proto = db.get_component(c.component);
        ASSERT_TRUE(proto) << c.component;
        const FieldInfo* f = proto.schema->find(c.field);
        ASSERT_NE(f, nullptr) << c.component << "." << c.field;
        EXPECT_EQ(f->type_name, c.type) << c.component << "." << c.field;
    }
}

TEST_F(Catalogue, EveryComponentCanBeAddedToAnEntity) {
    EntityPtr e = EntityPtr::make();
    for (const auto& [name, record] : db.components()) {
        EXPECT_TRUE(db.add_comps(e, {name})) << name;
        const FieldInfo* f = schema_of<Entity>().find(name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_NE(f->get_record(e.get()).ptr, record.ptr) << name << " was shared with its prototype";
    }
}

// A value of the field's kind that differs from `now`; nil when the field
// takes none of the tried ones (records, lists, hooks).
Value changed(const FieldInfo& f, void* record) {
    const Value now = f.get(record);
    std::vector<Value> tries;
    if (now.is_number()) tries = {now.number_or(0) + 1};
    if (now.is_bool()) tries = {!now.as_bool()};
    if (const std::string* text = now.if_string()) tries = {*text + "_b"};
    if (now.is_nil()) tries = {Value(Table::make({1, 2})), 3.0, "b", true};
    for (const Value& v : tries) {
        std::string error;
        if (f.set(record, v, error)) return v;
    }
    return Value();
}

// Each component, with every plain field moved off its default and a nested
// free table, copies alike whether built member by member in place or
// assigned into a default record; no nested record or table is shared with
// the source.
TEST_F(Catalogue, EveryComponentCopiesAlikeBuiltInPlaceOrAssigned) {
    std::size_t moved = 0;
    for (const auto& [name, proto] : db.components()) {
        const Schema& s = *proto.schema;
        ASSERT_NE(s.deep_assign, nullptr) << name;
        const std::shared_ptr<void> source = s.make();
        s.deep_assign(source.get(), proto.ptr.get());
        for (const FieldInfo& f : s.fields) {
            if (!f.get_record && !changed(f, source.get()).is_nil()) ++moved;
        }
        s.extra(source.get()).set("bag", Table::make({1}));

        const std::shared_ptr<void> cloned = s.clone(source.get());
        const std::shared_ptr<void> assigned = s.make();
        s.deep_assign(assigned.get(), source.get());
        const Value original(record_to_table(s, source.get()));
        EXPECT_EQ(Value(record_to_table(s, cloned.get())), original) << name;
        EXPECT_EQ(Value(record_to_table(s, assigned.get())), original) << name;
        EXPECT_NE(s.extra(cloned.get()).get("bag").as_table(), s.extra(source.get()).get("bag").as_table()) << name;
        for (const FieldInfo& f : s.fields) {
            if (f.get_record) {
                const AnyRecord inner = f.get_record(source.get());
                if (inner) {
                    EXPECT_NE(f.get_record(cloned.get()).ptr, inner.ptr) << name << "." << f.name << " was shared";
                }
            } else if (const Value v = f.get(source.get()); v.is_table() && !f.length) {
                EXPECT_NE(f.get(cloned.get()).as_table(), v.as_table()) << name << "." << f.name << " was shared";
            }
        }
    }
    // Most plain fields took a value of their own, so a member the copy
    // drops or mangles shows.
    EXPECT_GT(moved, 1000u);
}

}  // namespace
}  // namespace zq

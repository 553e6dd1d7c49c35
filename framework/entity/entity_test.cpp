// An entity lets go of its handles in its own destructor: each record once,
// in the order the members' own destruction would take, with no counted
// write, and its free fields first.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/entity/entity.hpp"

namespace zq {
namespace {

std::string field_name(std::string name) {
    if (name.size() > 1 && name.back() == '_') name.pop_back();
    return name;
}

// The entity's members from the last to the first, as C++ destroys them.
std::vector<std::string> members_last_first() {
#define ZQ_MEMBER_NAME(type, name, def, doc) field_name(#name),
    std::vector<std::string> names = {ZQ_ENTITY_LAYOUT(ZQ_MEMBER_NAME) "extra"};
#undef ZQ_MEMBER_NAME
    std::reverse(names.begin(), names.end());
    return names;
}

// The same record, its release written to `released` under `name`.
template <class T>
std::shared_ptr<T> noted(std::shared_ptr<T> record, std::vector<std::string>& released, std::string name) {
    T* raw = record.get();
    return std::shared_ptr<T>(raw, [keep = std::move(record), &released, name = std::move(name)](T*) mutable {
        released.push_back(name);
        keep.reset();
    });
}

struct Counters {
    std::uint64_t health = health_slot_writes();
    std::uint64_t drawn = drawn_slot_writes();
    std::uint64_t main_script = main_script_writes();
    std::uint64_t tower = tower_request_writes();
    bool operator==(const Counters&) const = default;
};

TEST(EntityDestruction, ReleasesEveryHandleOnceInMemberOrderWithoutCountedWrites) {
    std::vector<std::string> released;
    auto e = std::make_unique<Entity>();
    std::vector<std::string> handles;
    for (const FieldInfo& f : schema_of<Entity>().fields) {
        if (!f.set_record) continue;
        AnyRecord made = make_record(*f.record_schema);
        f.set_record(e.get(), AnyRecord{noted(made.ptr, released, std::string(f.name)), f.record_schema});
        handles.emplace_back(f.name);
    }
    ASSERT_GT(handles.size(), 50u);
    e->extra.set("custom", Value(noted(Table::make(), released, "extra")));

    std::vector<std::string> expected;
    for (const std::string& name : members_last_first()) {
        if (name == "extra" || std::find(handles.begin(), handles.end(), name) != handles.end()) {
            expected.push_back(name);
        }
    }
    const Counters before;
    e.reset();
    EXPECT_EQ(released, expected);
    EXPECT_TRUE(Counters{} == before);
}

// The handle's own destruction tests its control block, not its pointer.
TEST(EntityDestruction, ReleasesAHandleOwningANullRecord) {
    struct Case {
        const char* what;
        void (*set)(Entity& e, const std::shared_ptr<int>& owner);
    };
    const Case cases[] = {
        {"plain handle",
         [](Entity& e, const std::shared_ptr<int>& owner) { e.pos = Ref<Pos>(std::shared_ptr<Pos>(owner, nullptr)); }},
        {"counted handle",
         [](Entity& e, const std::shared_ptr<int>& owner) {
             e.health = Ref<Health>(std::shared_ptr<Health>(owner, nullptr));
         }},
        {"last handle",
         [](Entity& e, const std::shared_ptr<int>& owner) {
             e.main_script = Ref<MainScript>(std::shared_ptr<MainScript>(owner, nullptr));
         }},
    };
    for (const Case& c : cases) {
        auto owner = std::make_shared<int>(0);
        const std::weak_ptr<int> watch = owner;
        auto e = std::make_unique<Entity>();
        c.set(*e, owner);
        owner.reset();
        ASSERT_FALSE(watch.expired()) << c.what;
        e.reset();
        EXPECT_TRUE(watch.expired()) << c.what;
    }
}

}  // namespace
}  // namespace zq

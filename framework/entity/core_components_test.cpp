// What the defaults table cannot see: records made at registration must be
// owned by each copy, and the pick rectangle must travel through property
// paths the way level data writes it.

#include <gtest/gtest.h>

#include "framework/core/data_env.hpp"
#include "framework/core/property_path.hpp"
#include "framework/entity/entity_db.hpp"

namespace zq {
namespace {

struct CoreComponents : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    EntityDb db{hub, {&register_components}};
    void SetUp() override { db.load(); }

    EntityPtr with(std::initializer_list<std::string_view> names) {
        EntityPtr e = EntityPtr::make();
        EXPECT_TRUE(db.add_comps(e, names));
        return e;
    }
};

TEST_F(CoreComponents, FirstEventHandlerIsACopyOwnedByEachEntity) {
    const auto event_proto = std::static_pointer_cast<Event>(db.get_component("event").ptr);
    const auto events_proto = std::static_pointer_cast<Events>(db.get_component("events").ptr);
    ASSERT_EQ(events_proto->list.size(), 1u);
    EXPECT_NE(events_proto->list[0].get(), event_proto.get());

    EntityPtr a = with({"events"});
    EntityPtr b = with({"events"});
    a->events->list[0]->name = Name("wave_start");
    EXPECT_FALSE(b->events->list[0]->name);
    EXPECT_FALSE(events_proto->list[0]->name);
    EXPECT_FALSE(event_proto->name);
}

TEST_F(CoreComponents, RallyPointIsARecordOfItsOwnInEveryEntity) {
    EntityPtr a = with({"nav_rally"});
    EntityPtr b = with({"nav_rally"});
    ASSERT_TRUE(a->nav_rally->pos);
    a->nav_rally->pos->x = 120;
    EXPECT_EQ(b->nav_rally->pos->x, 0);
    // A tower hands its soldiers one shared record; a copy of a soldier gets its own.
    b->nav_rally->pos = a->nav_rally->pos;
    EntityPtr copy = db.clone_entity(b);
    copy->nav_rally->pos->y = 40;
    EXPECT_EQ(a->nav_rally->pos->y, 0);
}

TEST_F(CoreComponents, ClickRectRoundTripsAsARectangle) {
    EntityPtr e = with({"ui"});
    const Value rect = call_data_function("r", std::vector<Value>{-20, -5, 40, 45}).value;
    std::string error;
    ASSERT_TRUE(set_property(entity_node(e), "ui.click_rect", rect, error)) << error;
    EXPECT_EQ(e->ui->click_rect, (Rect{{-20, -5}, {40, 45}}));
    EXPECT_EQ(get_property(entity_node(e), "ui.click_rect"), rect);

    EXPECT_FALSE(set_property(entity_node(e), "ui.click_rect", call_data_function("v", std::vector<Value>{1, 2}).value, error));
    EXPECT_EQ(e->ui->click_rect, (Rect{{-20, -5}, {40, 45}}));
}

// Points as level data and templates write them: the pop offset is a point
// whose height pops use, and a slot spread may give one axis, the other
// taking its own default.
TEST_F(CoreComponents, PointFieldsTakeTheFormsDataWrites) {
    const auto point = [](double x, double y) { return call_data_function("v", std::vector<Value>{x, y}).value; };
    const auto axes = [](std::initializer_list<std::pair<const char*, double>> given) {
        TablePtr t = Table::make();
        for (const auto& [k, v] : given) t->set(k, v);
        return Value(t);
    };
    const Vec2 spread_default{-3, -6};
    const struct {
        const char* path;
        Value written;
        bool accepted;
        Vec2 read;  // the point the reader uses
    } cases[] = {
        {"unit.pop_offset", point(4, 12), true, {4, 12}},
        {"unit.pop_offset", Value(12), false, {}},
        {"soldier.melee_slot_spread", point(-1, -2), true, {-1, -2}},
        {"soldier.melee_slot_spread", axes({{"x", -5}}), true, {-5, -6}},
        {"soldier.melee_slot_spread", axes({{"y", -2}}), true, {-3, -2}},
        {"soldier.melee_slot_spread", axes({}), true, {-3, -6}},
        {"soldier.melee_slot_spread", Value(), true, {-3, -6}},
        {"soldier.melee_slot_spread", Value("wide"), false, {-3, -6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " = " + std::string(c.written.type_name()));
        EntityPtr e = with({"unit", "soldier"});
        std::string error;
        EXPECT_EQ(set_property(entity_node(e), c.path, c.written, error), c.accepted) << error;
        if (!c.accepted) continue;
        const Vec2 read = std::string_view(c.path) == "unit.pop_offset"
                              ? e->unit->pop_offset.value_or(Vec2{})
                              : e->soldier->melee_slot_spread.or_default(spread_default);
        EXPECT_EQ(read, c.read);
    }
    // A spread given as a bad axis changes nothing.
    EntityPtr e = with({"soldier"});
    std::string error;
    TablePtr bad = Table::make();
    bad->set("x", "far");
    EXPECT_FALSE(set_property(entity_node(e), "soldier.melee_slot_spread", Value(bad), error));
    EXPECT_TRUE(e->soldier->melee_slot_spread.empty());
}

void by_path(const EntityPtr& e, std::string_view path, const Value& v) {
    std::string error;
    EXPECT_TRUE(set_property(entity_node(e), path, v, error)) << error;
}

// The headless fade passes over a bar at rest while no fade field was
// written, so every way of writing one must move the count: directly,
// through a property path, or by assigning the whole record.
TEST_F(CoreComponents, EveryWriteOfABarsFadeFieldsIsCounted) {
    struct Case {
        const char* name;
        void (*write)(const EntityPtr& e);
    };
    const Case cases[] = {
        {"hidden", [](const EntityPtr& e) { e->health_bar->hidden = true; }},
        {"alpha", [](const EntityPtr& e) { e->health_bar->alpha = 255; }},
        {"fade_ts given", [](const EntityPtr& e) { e->health_bar->fade_ts = 2.0; }},
        {"fade_ts emplaced", [](const EntityPtr& e) { e->health_bar->fade_ts.emplace(2.0); }},
        {"fade_ts reset", [](const EntityPtr& e) { e->health_bar->fade_ts.reset(); }},
        {"disable_fade", [](const EntityPtr& e) { e->health_bar->disable_fade = true; }},
        {"hidden by path", [](const EntityPtr& e) { by_path(e, "health_bar.hidden", true); }},
        {"alpha by path", [](const EntityPtr& e) { by_path(e, "health_bar.alpha", 128); }},
        {"fade_ts by path", [](const EntityPtr& e) { by_path(e, "health_bar.fade_ts", 1); }},
        {"disable_fade by path", [](const EntityPtr& e) { by_path(e, "health_bar.disable_fade", true); }},
        {"the whole record", [](const EntityPtr& e) { *e->health_bar = HealthBar{}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntityPtr e = with({"health", "health_bar"});
        const std::uint64_t before = health_bar_fade_writes();
        c.write(e);
        EXPECT_GT(health_bar_fade_writes(), before);
    }
}

}  // namespace
}  // namespace zq

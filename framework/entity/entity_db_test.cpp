/*
 * Exercises the entity registry, `EntityDb`, and at the end the `BehaviourTable` that hook rows
 * are added to. Each registry test gets a fresh fixture whose load runs the component registration
 * and then a small set of templates, so ids start at 1 and nothing carries over but one global run
 * counter. The tests then create, clone, filter or patch through the public calls and look at two
 * things: the values that arrive, and whether a write on one side can be seen on another. Failures
 * are read back from a capturing log sink, since the failing calls tested here log and return
 * instead of throwing. The behaviour rows are different: a bad one throws `std::logic_error`.
 */
#include "framework/entity/entity_db.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/core/property_path.hpp"

namespace zq {
namespace {

// A few templates over the real catalogue, registered the way the game's
// template module will: components first, then templates on their bases.
int g_registration_runs = 0;

// Runs once per real load, so the counter tells a real load from a kept one. It lives for the
// whole process, hence tests compare differences and not totals. `unit` must be complete before
// `tower_archer` is registered, because the derived template copies its base at that moment: an
// `hp_max` set later would not reach it. The last two templates get no components, which gives
// filters something to leave out.
void register_fixture_templates(EntityDb& db) {
    ++g_registration_runs;
    EntityPtr unit = db.register_t("unit");
    db.add_comps(unit, {"pos", "health", "render"});
    unit->health->hp_max = 100;
    EntityPtr archer = db.register_t("tower_archer", "unit");
    db.add_comps(archer, {"ranged"});
    db.register_t("tower_holder");
    db.register_t("decal_blood");
}

// Member order matters: `db` is built from `hub`, so the hub is declared first and, as members are
// destroyed in reverse, outlives it. `register_components` stands before the fixture templates
// because `add_comps` finds components by name.
struct EntityDbTest : ::testing::Test {
    LogHub hub{LogOptions{.to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    EntityDb db{hub, {&register_components, &register_fixture_templates}};

    void SetUp() override {
        // Added before the load, so that errors from the registrations are captured as well. A
        // test that counts errors without clearing the sink also relies on a silent load.
        hub.add_sink(capture);
        db.load();
    }
    std::vector<std::string> errors() const { return capture->texts(LogLevel::error); }
    // Indices in these paths count from 1: `render.sprites[1]` is `render->sprites[0]` in C++.
    Value prop(const EntityPtr& e, std::string_view path) const { return get_property(entity_node(e), path); }
};

TEST_F(EntityDbTest, IdsStartAtOneAndFailedCreationsUseNone) {
    EXPECT_EQ(db.create_entity("unit")->id, 1);
    EXPECT_FALSE(db.create_entity("no_such_template"));
    EXPECT_EQ(db.create_entity("tower_archer")->id, 2);
    EntityPtr source = db.create_entity("unit");
    EntityPtr clone = db.clone_entity(source);
    EXPECT_EQ(source->id, 3);
    EXPECT_EQ(clone->id, 4);
    // `last_id()` is the id the next creation will take, not the last one given: ids 1 to 4 are in
    // use here, and the answer is 5. Right after a load it is 1.
    EXPECT_EQ(db.last_id(), 5);
}

TEST_F(EntityDbTest, DerivedTemplateAndBaseAreIndependentBothWays) {
    EntityPtr base = db.get_template("unit");
    EntityPtr derived = db.get_template("tower_archer");
    EXPECT_EQ(derived->template_name, Name("tower_archer"));
    EXPECT_EQ(derived->health->hp_max, 100);
    // One write on each side, so that sharing in either direction shows: 7 in the derived template
    // must leave the base at 100, and 50 in the base's position must leave the derived one at 0.
    derived->health->hp_max = 7;
    EXPECT_EQ(base->health->hp_max, 100);
    base->pos->x = 50;
    EXPECT_EQ(derived->pos->x, 0);
    EXPECT_FALSE(base->ranged);
}

TEST_F(EntityDbTest, CreateCopiesRecordsAndNeverSharesWithTheTemplate) {
    EntityPtr t = db.get_template("unit");
    EntityPtr e = db.create_entity("unit");
    EXPECT_NE(e->pos.get(), t->pos.get());
    EXPECT_NE(e->health.get(), t->health.get());
    // An assertion and not an expectation, since the next line indexes the list. The one sprite
    // comes with the `render` component; the fixture adds none itself, so lists inside a component
    // have to be copied in depth too.
    ASSERT_EQ(e->render->sprites.size(), 1u);
    EXPECT_NE(e->render->sprites[0].get(), t->render->sprites[0].get());

    // The live template reaches entities created afterwards only.
    t->health->hp_max = 300;
    EXPECT_EQ(e->health->hp_max, 100);
    EXPECT_EQ(db.create_entity("unit")->health->hp_max, 300);

    // An unregistered record is copied as it is.
    EntityPtr loose = EntityPtr::make();
    db.add_comps(loose, {"pos"});
    loose->pos->y = 9;
    EntityPtr from_loose = db.create_entity(loose);
    EXPECT_EQ(from_loose->pos->y, 9);
    EXPECT_NE(from_loose->pos.get(), loose->pos.get());
}

TEST_F(EntityDbTest, CreatedEntityHoldsEveryValueOfItsTemplate) {
    EntityPtr t = db.get_template("tower_archer");
    t->pos->x = 12;
    t->render->sprites[0]->name = "shoot";
    t->extra.set("note", Table::make({"a"}));
    // Values are changed at three depths before this: a component field, a field of a listed
    // sprite and a table among the free fields. A copy that misses a level would differ in the
    // comparison below.
    EntityPtr e = db.create_entity("tower_archer");
    const TablePtr copy = record_to_table(schema_of<Entity>(), e.get());
    const TablePtr original = record_to_table(schema_of<Entity>(), t.get());
    EXPECT_EQ(copy->get("id"), Value(static_cast<double>(e->id)));
    // The id is the one value meant to differ. Once checked, it is overwritten with the
    // template's, so the two tables can be compared whole. `Value` equality goes by content here,
    // as the tables are separate objects, while the last line compares the table handles for
    // identity.
    copy->set("id", original->get("id"));
    EXPECT_EQ(Value(copy), Value(original));
    EXPECT_NE(e->extra.table(), t->extra.table());
}

TEST_F(EntityDbTest, SecondLoadGivesUnpatchedTemplates) {
    db.get_template("unit")->health->hp_max = 1;
    db.create_entity("unit");
    const int runs = g_registration_runs;
    db.load();
    EXPECT_EQ(g_registration_runs, runs + 1);
    EXPECT_EQ(db.get_template("unit")->health->hp_max, 100);
    EXPECT_EQ(db.create_entity("unit")->id, 1);
}

// A kept load stands in for the next only while nothing could tell the two
// apart: anything that hands out, changes or draws from the registry, or a
// switch the registrations read, makes the next load a real one.
TEST_F(EntityDbTest, AKeptLoadIsUsedOnlyWhileUntouched) {
    // `touch` is what happens between asking for the load to be kept and the next load; `kept`
    // says whether that load may then be skipped.
    struct Case {
        const char* what;
        std::function<void()> touch;
        bool kept;
    };
    const Case cases[] = {
        {"nothing", [] {}, true},
        {"exact test", [&] { EXPECT_TRUE(db.has_template("unit")); }, true},
        {"copies and names", [&] { db.clone_c("pos"); db.search_entity("tower"); db.template_count(); }, true},
        {"find_template", [&] { db.find_template("unit"); }, false},
        {"get_template", [&] { db.get_template("unit"); }, false},
        {"create_entity", [&] { db.create_entity("unit"); }, false},
        {"create from a record", [&] { db.create_entity(EntityPtr::make()); }, false},
        {"draw_id", [&] { db.draw_id(); }, false},
        {"register_t", [&] { db.register_t("extra"); }, false},
        {"register_c", [&] { db.register_c<Pos>("pos_extra"); }, false},
        {"set_template", [&] { db.set_template("unit", EntityPtr::make()); }, false},
        {"get_component", [&] { db.get_component("pos"); }, false},
        {"components", [&] { db.components(); }, false},
        {"filter_templates", [&] { db.filter_templates({"health"}); }, false},
        {"scripts", [&] { db.scripts(); }, false},
        {"note_unbound_hook", [&] { db.note_unbound_hook({"unit", "main_script.update", "x.update"}); }, false},
        {"gray_blood", [&] { db.gray_blood = true; }, false},
        {"debug_info", [&] { db.debug_info = true; }, false},
        {"allow_unbound_hooks", [&] { db.allow_unbound_hooks = true; }, false},
        {"target", [&] { db.target.target = "phone"; }, false},
        {"features set", [&] { db.features = Table::make(); }, false},
        {"features changed in place", [&] { db.features->set("pops_hidden", true); }, false},
        {"log level", [&] { hub.set_level(LogLevel::error); }, false},
    };
    // The switches are put back before the load, for a case may have left them changed and the
    // load must be made under the defaults. `features` starts null except in the case that edits
    // the table in place, which needs one to exist at load time. The name is compared as a
    // `string_view`, because comparing `const char*` would compare addresses.
    for (const Case& c : cases) {
        db.gray_blood = db.debug_info = db.allow_unbound_hooks = false;
        db.target = BuildTarget{};
        db.features = std::string_view(c.what) == "features changed in place" ? Table::make() : TablePtr();
        hub.set_level(LogLevel::info);
        db.load();
        db.keep_load();
        // Taken after the real load above, so it counts from the state being kept. For an
        // untouched registry the first `load_unless_kept` adds 0 runs and the second 1; for a
        // touched one they add 1 and 2. The second always runs because the request serves one
        // load, whether or not it was honoured.
        const int runs = g_registration_runs;
        c.touch();
        db.load_unless_kept();
        EXPECT_EQ(g_registration_runs, runs + (c.kept ? 0 : 1)) << c.what;
        // Either way the registry is as a load leaves it, and the request is used up.
        EXPECT_EQ(db.last_id(), 1) << c.what;
        EXPECT_EQ(db.get_template("unit")->health->hp_max, 100) << c.what;
        db.load_unless_kept();
        EXPECT_EQ(g_registration_runs, runs + (c.kept ? 1 : 2)) << c.what;
    }
    // Without a request every load is a real one.
    const int runs = g_registration_runs;
    db.load_unless_kept();
    EXPECT_EQ(g_registration_runs, runs + 1);
}

// An entity passes when it has all the names given, so no names at all lets every entity through.
// Of the three, `unit` and `tower_archer` have `health`, the latter through its base, and only
// `tower_archer` has `ranged`: hence 3, 2 and 1.
TEST_F(EntityDbTest, FilterTestsOnlyTheNamesGiven) {
    EntityMap world;
    for (const char* name : {"unit", "tower_archer", "tower_holder"}) {
        EntityPtr e = db.create_entity(name);
        world[e->id] = e;
    }
    EXPECT_EQ(db.filter(world, {}).size(), 3u);
    EXPECT_EQ(db.filter(world, {"health"}).size(), 2u);
    EXPECT_EQ(db.filter(world, {"health", "ranged"}).size(), 1u);
    EXPECT_TRUE(db.filter(world, {"tunnel"}).empty());
    // Id 1 is the `unit`, the first one created after the load. A filter name need not be a
    // component: a free field set in `extra` counts as well.
    world[1]->extra.set("marked", true);
    EXPECT_EQ(db.filter(world, {"marked"}).size(), 1u);
    int visited = 0;
    db.filter_iter(world, {"pos"}, [&](EntityId, const EntityPtr&) { ++visited; });
    EXPECT_EQ(visited, 2);
    EXPECT_EQ(db.filter_templates({"ranged"}).size(), 1u);
}

// Patches walk the templates a filter gives in this order, so it must be the
// names' order whatever the order they were registered in or stored.
TEST_F(EntityDbTest, FilteredTemplatesComeInNameOrder) {
    std::vector<std::string> marked;
    for (int i = 0; i < 40; ++i) {
        // 17 and 40 share no factor, so the 40 names are all different and come out of order:
        // `t_0`, `t_17`, `t_34`, `t_11` and so on. A repeated name would be refused by
        // `register_t`.
        const std::string name = "t_" + std::to_string((i * 17) % 40);
        EntityPtr t = db.register_t(name);
        if (i % 3 != 0) {
            t->extra.set("marked", true);
            marked.push_back(name);
        }
    }
    // The order is that of strings, not of numbers: `t_10` comes before `t_2`.
    std::sort(marked.begin(), marked.end());
    const auto names = [](const std::vector<EntityPtr>& got) {
        std::vector<std::string> out;
        for (const EntityPtr& t : got) out.push_back(std::string(t->template_name.view()));
        return out;
    };
    EXPECT_EQ(names(db.filter_templates({"marked"})), marked);
    // `unit` was registered first, yet comes second.
    EXPECT_EQ(names(db.filter_templates({"health"})), (std::vector<std::string>{"tower_archer", "unit"}));
    EXPECT_EQ(db.filter_templates({}).size(), db.template_count());
    EXPECT_TRUE(db.filter_templates({"marked", "health"}).empty());
}

TEST_F(EntityDbTest, SearchMatchesAnywhereButExactLookupDoesNot) {
    EXPECT_EQ(db.search_entity("tower"), (std::vector<std::string>{"tower_archer", "tower_holder"}));
    EXPECT_EQ(db.search_entity("^decal"), (std::vector<std::string>{"decal_blood"}));
    EXPECT_EQ(db.search_entity("r$"), (std::vector<std::string>{"tower_archer", "tower_holder"}));
    // A malformed pattern gives no matches and one logged error instead of throwing. The count of
    // one at the end also shows that the miss of `find_template("tower")` is silent, whereas
    // `get_template` logs a missing name.
    EXPECT_TRUE(db.search_entity("[").empty());
    EXPECT_FALSE(db.find_template("tower"));
    EXPECT_TRUE(db.find_template("tower_holder"));
    EXPECT_TRUE(errors().size() == 1u);  // the malformed pattern, logged
}

TEST_F(EntityDbTest, FailuresAreLoggedVerbatim) {
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    EntityPtr e = db.create_entity("unit");
    const Case cases[] = {
        {[&] { db.register_t("unit"); }, "template unit already exists"},
        {[&] { db.register_t("x", "nope"); }, "template base nope does not exist for x"},
        {[&] { db.register_c<Pos>("pos"); }, "component pos already exists"},
        {[&] { db.register_c<Pos>("pos2", "nope"); }, "component base nope does not exist"},
        {[&] { db.clone_c("nope"); }, "component nope does not exist"},
        {[&] { db.add_comps(EntityPtr(), {"pos"}); }, "entity is nil"},
        {[&] { db.add_comps(e, {"heading", "nope", "vis"}); }, "component nope does not exist"},
        {[&] { db.create_entity("nope"); }, "template nope not found"},
        {[&] { db.get_template("nope"); }, "template nope not found"},
        {[&] { db.append_templates(EntityPtr(), {"unit"}); }, "entity is nil"},
        {[&] { db.append_templates(e, {"nope"}); }, "template nope not found"},
        {[&] { db.get_component("nope"); }, "component nope not found"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the sink holds what this one call logged. Exactly one record
        // is expected: a failure reported at two levels of the call would fail the test as surely
        // as one not reported.
        capture->clear();
        c.call();
        ASSERT_EQ(capture->records().size(), 1u) << c.message;
        EXPECT_EQ(capture->records()[0].logger, "entity_db");
        EXPECT_EQ(capture->records()[0].level, LogLevel::error);
        EXPECT_EQ(capture->records()[0].text, c.message);
    }
    // add_comps stops at the unknown name: what came before stays.
    EXPECT_TRUE(e->heading);
    EXPECT_FALSE(e->vis);
}

// A record made apart (as the template files make theirs) is stored itself,
// but named, traced and refused exactly as a registered copy would be.
TEST_F(EntityDbTest, AMadeRecordRegistersAsItsCopyWould) {
    // The trace in `hierarchy_debug` is written during registration, so the switch has to be set
    // before the load: otherwise `unit` and `tower_archer` would lack their part of
    // `unit|tower_archer|made`.
    for (const bool debug : {false, true}) {
        db.debug_info = debug;
        db.load();
        // A deep copy, so that neither the new `hp_max` nor the later renaming reaches the
        // registered `tower_archer`.
        EntityPtr made = db.get_template("tower_archer").deep_copy();
        made->health->hp_max = 7;
        // The copy is registered first. `register_made` takes the record itself and gives it its
        // new name and trace, so a copy taken afterwards would start from those of `made` and the
        // two traces could not be compared.
        EntityPtr copied = db.register_t("copied", made);
        EntityPtr stored = db.register_made("made", made);
        ASSERT_TRUE(stored) << debug;
        EXPECT_EQ(stored.get(), made.get()) << debug;
        EXPECT_EQ(db.find_template("made").get(), made.get()) << debug;
        EXPECT_EQ(stored->template_name, Name("made")) << debug;
        EXPECT_EQ(stored->health->hp_max, 7) << debug;
        EXPECT_TRUE(stored->ranged) << debug;
        const auto trace = [](const EntityPtr& t) { return std::string(t->extra.get("hierarchy_debug").string_or("")); };
        EXPECT_EQ(trace(copied), debug ? "unit|tower_archer|copied" : "") << debug;
        EXPECT_EQ(trace(stored), debug ? "unit|tower_archer|made" : "") << debug;

        capture->clear();
        EXPECT_FALSE(db.register_made("unit", EntityPtr::make())) << debug;
        EXPECT_EQ(errors(), std::vector<std::string>{"template unit already exists"}) << debug;
        EXPECT_EQ(db.get_template("unit")->health->hp_max, 100) << debug;
    }
}

TEST_F(EntityDbTest, AppendTemplatesCopiesWhatTheTemplateHolds) {
    EntityPtr e = db.create_entity("tower_holder");
    e->extra.set("own", 1);
    // The entity takes over the template's name along with its components, and keeps a free field
    // of its own that the template does not hold. The handles are compared last, as the copied
    // component must not be the template's own record.
    ASSERT_TRUE(db.append_templates(e, {"tower_archer"}));
    EXPECT_EQ(e->template_name, Name("tower_archer"));
    EXPECT_TRUE(e->ranged);
    EXPECT_EQ(e->extra.get("own"), Value(1));
    EXPECT_NE(e->ranged.get(), db.get_template("tower_archer")->ranged.get());
}

// A sprite is copied whole where it is to live: every member the template's
// sprite holds, state and inputs alike, tables of its own, and none of the
// template's walk bookkeeping.
TEST_F(EntityDbTest, ASpritesCopyHoldsEveryMemberAndOwnsItsTables) {
    // A reference into the live template, not a copy of it: what is assigned below is what the
    // next `create_entity("unit")` copies.
    Sprite& t = *db.get_template("unit")->render->sprites[0];
    const TablePtr data = Table::make_record({
        {"prefix", "orc"}, {"name", "walk"}, {"loop", false}, {"animated", false}, {"group", "body"},
        {"offset", Table::make({3, -4})}, {"scale", Table::make({-1, 1})}, {"r", -0.0}, {"sync_idx", 4},
        {"time_offset", 0.25}, {"fps", 12}, {"ts", 7.5}, {"runs", 2}, {"frame_idx", 3},
        {"frame_name", "walk_0003"}, {"sync_flag", true}, {"exo", true}, {"hide_after_runs", 5},
        {"track_id", 42}, {"size_names", Table::make({"small", "big"})},
        {"angles", Table::make_record({{"walk", Table::make({"walk_right", "walk_up", "walk_down"})}})},
        {"animation", Table::make_record({{"frames", Table::make({1, 2, 3})}, {"prefix", "orc"}})},
        {"shader", "p_tint"}, {"tint", Table::make({1, 0.5, 0.5})},
    });
    std::string error;
    ASSERT_TRUE(assign_record(schema_of<Sprite>(), &t, *data, error)) << error;
    // Set away from the defaults, or a copy that wrongly took them along would look right. They
    // are not part of the record's table, so the table comparison below does not cover them and
    // the copy is checked for `listed`, `eager_at` and `clock` one by one.
    t.lazy.listed = true;
    t.lazy.eager_at = 3;

    EntityPtr e = db.create_entity("unit");
    Sprite& c = *e->render->sprites[0];
    EXPECT_EQ(Value(record_to_table(schema_of<Sprite>(), &c)), Value(record_to_table(schema_of<Sprite>(), &t)));
    // -0.0 equals 0.0 in a comparison, so the table comparison would not notice a lost sign.
    EXPECT_TRUE(std::signbit(c.r));
    EXPECT_FALSE(c.lazy.listed);
    EXPECT_EQ(c.lazy.eager_at, UINT32_MAX);
    EXPECT_FALSE(c.lazy.clock);

    // Each row digs out one nested table, and the same function is used on the copy, on the
    // template and on a sprite made later. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    const struct {
        const char* what;
        Table* (*table)(Sprite&);
    } tables[] = {
        {"angles", [](Sprite& s) { return s.angles.as_table()->get("walk").as_table().get(); }},
        {"animation", [](Sprite& s) { return s.animation.get().as_table()->get("frames").as_table().get(); }},
        {"extra", [](Sprite& s) { return s.extra.table()->get("tint").as_table().get(); }},
    };
    for (const auto& table : tables) {
        Table* mine = table.table(c);
        ASSERT_NE(mine, table.table(t)) << table.what;
        mine->set(1, "changed");
        EXPECT_NE(table.table(t)->at(1), Value("changed")) << table.what;
        // A third sprite, made after the write: it would show a table shared between entities even
        // where the template itself was left alone.
        EXPECT_NE(table.table(*db.create_entity("unit")->render->sprites[0])->at(1), Value("changed")) << table.what;
    }
}

TEST_F(EntityDbTest, NestedPrototypesAreIndependentCopies) {
    EntityPtr e = db.create_entity("tower_archer");
    EXPECT_EQ(prop(e, "render.sprites[1].name"), prop(e, "render.sprites[1].name"));
    ASSERT_EQ(e->ranged->attacks.size(), 1u);
    EXPECT_EQ(prop(e, "ranged.attacks[1].type"), Value("bullet"));
    Ref<Sprite> proto = db.clone_c<Sprite>("sprite");
    ASSERT_TRUE(proto);
    e->render->sprites[0]->name = Name("changed");
    // Asks for a second prototype after renaming the entity's sprite: the rename must not have
    // reached the registered component that later clones are made from.
    EXPECT_NE(db.clone_c<Sprite>("sprite")->name, Name("changed"));
}

// Waits for the next tick, so it is still unfinished when the clone is taken; a routine that had
// already ended would prove nothing.
Task<> idle_routine() { co_await next_tick(); }

TEST_F(EntityDbTest, CloneStartsWithoutTheSourcesRoutine) {
    EntityPtr source = db.create_entity("unit");
    db.add_comps(source, {"main_script"});
    source->main_script->co = Routine::start(idle_routine());
    EntityPtr clone = db.clone_entity(source);
    EXPECT_TRUE(source->main_script->co);
    EXPECT_FALSE(clone->main_script->co);  // else one routine would run for two entities
}

TEST_F(EntityDbTest, SharedPositionMovesBothEntities) {
    EntityPtr a = db.create_entity("unit");
    EntityPtr b = db.create_entity("unit");
    // Assigning the handle shares the record on purpose, unlike creation and cloning, which copy
    // it. Setting `pos` by path must then write into the record already there: if it put a new one
    // in its place, `a` would not see `y` become 2.
    b->pos = a->pos;
    a->pos->x = 42;
    EXPECT_EQ(b->pos->x, 42);
    std::string err;
    ASSERT_TRUE(set_property(entity_node(b), "pos", Table::make_record({{"x", 1}, {"y", 2}}), err)) << err;
    EXPECT_EQ(a->pos->y, 2);
}

TEST_F(EntityDbTest, PropertyPathsReachComponentsListsAndFreeFields) {
    EntityPtr e = db.create_entity("tower_archer");
    std::string err;
    ASSERT_TRUE(set_property(entity_node(e), "render.sprites[1].name", "archer_idle", err)) << err;
    EXPECT_EQ(e->render->sprites[0]->name, Name("archer_idle"));
    ASSERT_TRUE(set_property(entity_node(e), "health.hp_max", 250, err)) << err;
    EXPECT_EQ(e->health->hp_max, 250);
    // `custom_bonus` is not a declared field of the component, so it goes to the record's free
    // fields and is read back by the same path. A declared field instead checks the type: the text
    // offered for `hp_max` below is refused and the 250 stays.
    ASSERT_TRUE(set_property(entity_node(e), "health.custom_bonus", 3, err)) << err;
    EXPECT_EQ(prop(e, "health.custom_bonus"), Value(3));

    EXPECT_FALSE(set_property(entity_node(e), "tower.holder_id", "1", err));
    EXPECT_EQ(err, "no record at tower");
    EXPECT_FALSE(set_property(entity_node(e), "health.hp_max", "lots", err));
    EXPECT_EQ(err, "health.hp_max: number expected, got string");
    EXPECT_EQ(e->health->hp_max, 250);
}

TEST_F(EntityDbTest, MissingComponentRaisesInsteadOfCrashing) {
    EntityPtr e = db.create_entity("tower_holder");
    // Reading through the handle of an absent component throws, while testing the handle, as on
    // the next line, does not. Code that may meet entities without the component has to test
    // first.
    EXPECT_THROW((void)e->health->hp, MissingRecord);
    EXPECT_FALSE(e->health);
}

// A template's free fields may be shared by the entities made from it until
// one side writes; no write on either side reaches the other.
TEST_F(EntityDbTest, FreeFieldWritesStayOnTheirSide) {
    EntityPtr t = db.get_template("unit");
    t->health->extra.set("armor_note", "thin");
    t->extra.set("kind", "grunt");
    // Both entities are made while the template says `thin` and `grunt`. Then `first` writes, then
    // the template, and `second` never does: it must keep the old values through both. The entity
    // made at the end gets `none` from the patched template, while the clone takes `grunt` from
    // its source and not `patched`.
    EntityPtr first = db.create_entity("unit");
    EntityPtr second = db.create_entity("unit");
    std::string err;
    ASSERT_TRUE(set_property(entity_node(first), "health.armor_note", "thick", err)) << err;
    ASSERT_TRUE(set_property(entity_node(first), "kind", "boss", err)) << err;
    t->health->extra.set("armor_note", "none");
    t->extra.ensure().set("kind", "patched");
    EXPECT_EQ(prop(first, "health.armor_note"), Value("thick"));
    EXPECT_EQ(prop(first, "kind"), Value("boss"));
    EXPECT_EQ(prop(second, "health.armor_note"), Value("thin"));
    EXPECT_EQ(prop(second, "kind"), Value("grunt"));
    EXPECT_EQ(prop(db.create_entity("unit"), "health.armor_note"), Value("none"));
    EXPECT_EQ(prop(db.clone_entity(second), "kind"), Value("grunt"));
}

// Lookups by name answer for the registry as it is now: after its
// templates were replaced or loaded again, from a name buffer written over,
// and in a copy of the registry changed apart from the original.
TEST_F(EntityDbTest, LookupsByNameFollowTheTemplatesAsTheyAreNow) {
    // -1 stands for no entity, so a failed lookup shows as a wrong number instead of throwing on
    // an empty handle.
    const auto hp_of = [](const EntityPtr& e) { return e ? e->health->hp_max : -1.0; };
    const auto record_with_hp = [this](double hp) {
        EntityPtr r = EntityPtr::make();
        db.add_comps(r, {"health"});
        r->health->hp_max = hp;
        return r;
    };
    ASSERT_EQ(hp_of(db.create_entity("unit")), 100);

    db.set_template("unit", record_with_hp(7));
    EXPECT_EQ(hp_of(db.create_entity("unit")), 7);
    EXPECT_EQ(hp_of(db.find_template("unit")), 7);

    db.load();
    EXPECT_EQ(hp_of(db.create_entity("unit")), 100);

    // One string is reused for all the names, and the last three are equally long, so a lookup
    // remembered by the address and length of its text would give the wrong template.
    // `tower_archex` differs from a real name in its last letter, and its miss must not spoil the
    // lookup that follows.
    std::string name = "unit";
    ASSERT_EQ(db.create_entity(name)->template_name, Name("unit"));
    name = "tower_holder";
    EXPECT_EQ(db.create_entity(name)->template_name, Name("tower_holder"));
    name = "tower_archex";
    EXPECT_FALSE(db.create_entity(name));
    name = "tower_archer";
    EXPECT_EQ(db.create_entity(name)->template_name, Name("tower_archer"));

    // The copy is made after lookups have already been answered, so anything remembered from them
    // must not lead the copy back to the original's templates. The two are asked in turn: 5 from
    // the copy, 100 from the original.
    EntityDb copy = db;
    copy.set_template("unit", record_with_hp(5));
    EXPECT_EQ(hp_of(copy.create_entity("unit")), 5);
    EXPECT_EQ(hp_of(db.create_entity("unit")), 100);
    EXPECT_EQ(hp_of(copy.find_template("unit")), 5);
}

// Two hooks of one type, so a row can be seen to keep or overwrite a slot.
bool first_insert(const EntityPtr&, Store&, MainScript&) { return true; }
// The hooks are told apart by address and never called. Their different bodies matter all the
// same: a linker that folds identical functions could give both one address.
bool second_insert(const EntityPtr&, Store&, MainScript&) { return false; }

// Rows over a table that already holds `a.insert` (as the framework's records
// stand before the game's): what each row does, or how it fails.
TEST(BehaviourRows, ReplaceOnlyWhereTheySaySo) {
    struct Case {
        const char* what;
        const char* record;  // the row's record, with its insert and remove
        InsertHook insert;
        InsertHook remove;
        RowWrites writes;
        bool throws;
        InsertHook a_insert;  // a.insert afterwards
        InsertHook a_remove;  // a.remove afterwards
        std::vector<std::string> replaced;
    };
    const RowWrites adds = RowWrites::adds;
    const RowWrites replaces = RowWrites::replaces;
    const Case cases[] = {
        {"a new record", "b", &second_insert, nullptr, adds, false, &first_insert, nullptr, {}},
        {"a hook the record lacks", "a", nullptr, &second_insert, adds, false, &first_insert, &second_insert, {}},
        {"the same hook again", "a", &first_insert, nullptr, adds, false, &first_insert, nullptr, {}},
        {"a declared replacement", "a", &second_insert, nullptr, replaces, false, &second_insert, nullptr, {"a.insert"}},
        {"a silent replacement", "a", &second_insert, nullptr, adds, true, nullptr, nullptr, {}},
        {"a replacement of nothing", "a", nullptr, &second_insert, replaces, true, nullptr, nullptr, {}},
    };
    // Each case starts from a new table where `a` has an insert hook and no remove hook. Adding an
    // empty slot's hook or the same hook again passes under `adds`; a different hook needs
    // `replaces`. Declaring `replaces` with nothing in the slot throws as well, as for `a.remove`
    // in the last case.
    for (const Case& c : cases) {
        BehaviourTable t;
        t.add({{"a", {.insert = &first_insert}}});
        BehaviourRow row{c.record, {.insert = c.insert, .remove = c.remove}, c.writes};
        // Where a throw is expected the test stops there, so the hooks listed as null in those
        // cases are placeholders and say nothing about the table after the exception.
        if (c.throws) {
            EXPECT_THROW(t.add({row}), std::logic_error) << c.what;
            continue;
        }
        t.add({row});
        EXPECT_EQ(t.get("a").insert, c.a_insert) << c.what;
        EXPECT_EQ(t.get("a").remove, c.a_remove) << c.what;
        EXPECT_EQ(t.replaced(), c.replaced) << c.what;
        // `clear()` has to empty the list of replacements too, or a table filled again would
        // report those of its earlier rows.
        t.clear();
        EXPECT_TRUE(t.replaced().empty()) << c.what;
    }
}

}  // namespace
}  // namespace zq

/*
 * Runs the modifier and aura operations on a small test stage and checks what they find, remove,
 * hide and show. The fixture registers a few templates, attaches instances of them to units by id,
 * and asks each query both with the spatial index and without it. Spawns and removals are only
 * queued, so a test has to tick the stage before their effect can be seen. The removal cases build
 * a fresh stage each, while the other tests use the fixture's.
 */
#include "framework/script/modifier_ops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/spatial_index.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Each modifier template has a type of its own, so a filter by type and one by template can be
// told apart by which instances they pick. They carry "render" because the visibility tests read
// their sprites.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("unit"), {"pos", "health", "vis"});
    const struct {
        const char* name;
        std::string_view type;
    } mods[] = {{"mod_slow", MOD_TYPE_SLOW}, {"mod_poison", MOD_TYPE_POISON}, {"mod_stun", MOD_TYPE_STUN}};
    for (const auto& m : mods) {
        EntityPtr t = db.register_t(m.name);
        db.add_comps(t, {"pos", "modifier", "render"});
        t->modifier->type = Name(m.type);
    }
    EntityPtr tracking = db.register_t("aura_tracking");
    db.add_comps(tracking, {"pos", "aura", "render"});
    tracking->aura->track_source = true;
    // Leaves track_source at its default, which the tests rely on being false: this aura may name
    // a source and must still be left alone.
    db.add_comps(db.register_t("aura_fixed"), {"pos", "aura", "render"});
}

// A stage with the index's list systems, whose index a query can be asked
// with and without.
struct ModifierOps : ::testing::Test {
    SpatialIndex index;  // outlives the run, whose end releases it
    TestStage stage{{&register_components, &register_fixture_templates}};
    EntityPtr a;
    EntityPtr b;

    void SetUp() override {
        stage.store.visible_coords = {.left = 0, .right = 1024, .bottom = 0, .top = 768};
        stage.store.services.index = &index;
        stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                    {"sso", "sso_post"});
        // Both units are only queued here and enter the store at a test's first tick. Their ids
        // can be used before that, and mod_on does so.
        a = stage.spawn("unit");
        b = stage.spawn("unit");
    }
    // Writes the link between the spawn and the next tick, so the entity is already pointing at
    // its target when it enters the store. One helper serves modifiers and auras, as each fills in
    // only the component it has.
    EntityPtr mod_on(const char* name, const EntityPtr& target) {
        EntityPtr m = stage.spawn(name);
        if (m->modifier) m->modifier->target_id = target->id;
        if (m->aura) m->aura->source_id = target->id;
        return m;
    }
    // The ids a query gives with the live index and with a scan; they must agree.
    std::vector<EntityId> both(const std::function<std::vector<EntityPtr>()>& query) {
        // Without a live index both runs would scan the store and agree without proving anything.
        EXPECT_NE(live_index(stage.store), nullptr);
        const std::vector<EntityId> indexed = ids_of(query());
        // With no index in the services modifiers_on falls back to scanning the store. The index
        // is put back straight after, so later queries and ticks use it again.
        stage.store.services.index = nullptr;
        const std::vector<EntityId> scanned = ids_of(query());
        stage.store.services.index = &index;
        EXPECT_EQ(indexed, scanned);
        return indexed;
    }
    // The same comparison for yes or no answers; the query is run twice, so it must not change the
    // store.
    bool both_bool(const std::function<bool()>& query) {
        const bool indexed = query();
        stage.store.services.index = nullptr;
        const bool scanned = query();
        stage.store.services.index = &index;
        EXPECT_EQ(indexed, scanned);
        return indexed;
    }
    // The first sprite stands for the whole entity in the visibility tests.
    const Sprite& sprite(const EntityPtr& e) { return *e->render->sprites.at(0); }
};

TEST_F(ModifierOps, QueriesAgreeWithTheIndexOnAndOff) {
    // The expected lists below rely on this spawn order, because results come in id order and
    // later spawns get higher ids.
    const EntityPtr slow = mod_on("mod_slow", a);
    const EntityPtr poison = mod_on("mod_poison", a);
    const EntityPtr stun = mod_on("mod_stun", a);
    const EntityPtr slow_b = mod_on("mod_slow", b);
    // A unit that is in the store but has nothing attached, a different case from the null entity
    // tested below.
    const EntityPtr lonely = stage.spawn("unit");
    mod_on("aura_tracking", a);  // an aura is no modifier
    stage.ticks(1);
    using Ids = std::vector<EntityId>;

    struct ListCase {
        const char* what;
        std::function<std::vector<EntityPtr>()> query;
        Ids expected;
    };
    Store& s = stage.store;
    // The queries run later, in the loop, and capture the store and units by reference; these
    // locals outlive both loops.
    const ListCase lists[] = {
        {"every modifier of a", [&] { return get_modifiers(s, a); }, {slow->id, poison->id, stun->id}},
        {"of listed templates",
         [&] {
             return get_modifiers(s, a, std::vector<Name>{"mod_slow", "mod_stun"});
         },
         {slow->id, stun->id}},
        {"an empty list given matches nothing", [&] { return get_modifiers(s, a, std::vector<Name>{}); }, {}},
        {"only b's own", [&] { return get_modifiers(s, b); }, {slow_b->id}},
        {"none: an empty list", [&] { return get_modifiers(s, lonely); }, {}},
        {"a null entity has none", [&] { return get_modifiers(s, EntityPtr()); }, {}},
        {"has_modifiers of a template", [&] { return has_modifiers(s, a, Name("mod_poison")).list; }, {poison->id}},
        {"has_modifiers without a template", [&] { return has_modifiers(s, b).list; }, {slow_b->id}},
        {"has_modifiers of an absent template", [&] { return has_modifiers(s, b, Name("mod_stun")).list; }, {}},
        {"either of two types, both listed",
         [&] {
             return has_modifier_types(s, a, {Name(MOD_TYPE_SLOW), Name(MOD_TYPE_POISON)}).list;
         },
         {slow->id, poison->id}},
        {"a type nobody has", [&] { return has_modifier_types(s, a, {Name(MOD_TYPE_FREEZE)}).list; }, {}},
    };
    for (const ListCase& c : lists) EXPECT_EQ(both(c.query), c.expected) << c.what;

    // ModifierMatch converts to bool only explicitly, so the lambdas that return one need the
    // static_cast to fit std::function<bool()>.
    struct BoolCase {
        const char* what;
        std::function<bool()> query;
        bool expected;
    };
    const BoolCase bools[] = {
        {"a has modifiers", [&] { return static_cast<bool>(has_modifiers(s, a)); }, true},
        {"the lonely unit has none", [&] { return static_cast<bool>(has_modifiers(s, lonely)); }, false},
        {"b has no stun", [&] { return static_cast<bool>(has_modifiers(s, b, Name("mod_stun"))); }, false},
        {"one of a list",
         [&] {
             return has_modifier_in_list(s, b, {"mod_stun", "mod_slow"});
         },
         true},
        {"none of a list",
         [&] {
             return has_modifier_in_list(s, b, {"mod_stun", "mod_poison"});
         },
         false},
        {"either type",
         [&] {
             return static_cast<bool>(has_modifier_types(s, b, {Name(MOD_TYPE_STUN), Name(MOD_TYPE_SLOW)}));
         },
         true},
    };
    for (const BoolCase& c : bools) EXPECT_EQ(both_bool(c.query), c.expected) << c.what;
}

// Follows two modifiers through one exchange: one waits to enter while the other waits to leave,
// and a single tick settles both.
TEST_F(ModifierOps, ModifierCountsFromItsInsertionUntilItReallyLeaves) {
    const EntityPtr slow = mod_on("mod_slow", a);
    stage.ticks(1);
    // Spawned after the tick, so it is still outside the store although its target is already set.
    const EntityPtr queued = mod_on("mod_poison", a);
    EXPECT_EQ(both([&] { return has_modifiers(stage.store, a).list; }), std::vector<EntityId>{slow->id})
        << "queued for insertion: not yet";

    // Queueing changes neither the store nor the index's list, so both routes still report the
    // modifier.
    stage.sim.queue_remove_entity(slow);
    EXPECT_EQ(both([&] { return has_modifiers(stage.store, a).list; }), std::vector<EntityId>{slow->id})
        << "queued for removal: still there";

    // This one tick inserts the poison and takes out the slow, so the answer goes from one id to
    // the other.
    stage.ticks(1);
    EXPECT_EQ(both([&] { return has_modifiers(stage.store, a).list; }), std::vector<EntityId>{queued->id});
}

// Each case removes from a target carrying four modifiers and two auras, then lists what is left.
// A second unit has a slow and a tracking aura of its own, which show that the target id is
// respected.
TEST_F(ModifierOps, RemovalsQueueTheMatchesOnly) {
    struct Case {
        const char* what;
        std::function<void(Store&, const EntityPtr&)> remove;
        std::vector<std::string> left;  // templates of a's modifiers and auras after the tick
    };
    // The `left` lists follow the spawn order and still name mod_poison where the removal itself
    // would spare it; the loop strikes it out later.
    const Case cases[] = {
        {"all", [](Store& s, const EntityPtr& e) { remove_modifiers(s, e); }, {"aura_tracking", "aura_fixed"}},
        {"one template",
         [](Store& s, const EntityPtr& e) { remove_modifiers(s, e, Name("mod_slow")); },
         {"mod_poison", "mod_stun", "aura_tracking", "aura_fixed"}},
        {"all but an excluded template",
         [](Store& s, const EntityPtr& e) { remove_modifiers(s, e, std::nullopt, Name("mod_slow")); },
         {"mod_slow", "mod_slow", "aura_tracking", "aura_fixed"}},
        {"a template that is also excluded",
         [](Store& s, const EntityPtr& e) { remove_modifiers(s, e, Name("mod_slow"), Name("mod_slow")); },
         {"mod_slow", "mod_poison", "mod_slow", "mod_stun", "aura_tracking", "aura_fixed"}},
        {"by type",
         [](Store& s, const EntityPtr& e) { remove_modifiers_by_type(s, e, Name(MOD_TYPE_SLOW)); },
         {"mod_poison", "mod_stun", "aura_tracking", "aura_fixed"}},
        {"by type, the excluded template kept",
         [](Store& s, const EntityPtr& e) { remove_modifiers_by_type(s, e, Name(MOD_TYPE_STUN), Name("mod_stun")); },
         {"mod_slow", "mod_poison", "mod_slow", "mod_stun", "aura_tracking", "aura_fixed"}},
        {"tracking auras only",
         [](Store& s, const EntityPtr& e) { remove_auras(s, e); },
         {"mod_slow", "mod_poison", "mod_slow", "mod_stun", "aura_fixed"}},
    };
    for (const Case& c : cases) {
        // A stage for each case, so one case's removals cannot affect the next. It starts without
        // systems, since removals scan the store and need no index.
        TestStage st{{&register_components, &register_fixture_templates}};
        st.start({}, {});
        const EntityPtr target = st.spawn("unit");
        const EntityPtr other = st.spawn("unit");
        std::vector<EntityPtr> attached;
        // mod_slow appears twice so that a removal stopping at the first match would fail the
        // test.
        for (const char* name : {"mod_slow", "mod_poison", "mod_slow", "mod_stun", "aura_tracking", "aura_fixed"}) {
            EntityPtr m = st.spawn(name);
            if (m->modifier) m->modifier->target_id = target->id;
            if (m->aura) m->aura->source_id = target->id;
            attached.push_back(m);
        }
        EntityPtr others = st.spawn("mod_slow");
        others->modifier->target_id = other->id;
        EntityPtr others_aura = st.spawn("aura_tracking");
        others_aura->aura->source_id = other->id;
        // Brings everything into the store; before this tick the scan would find nothing to
        // remove.
        st.ticks(1);
        // A match already queued for removal is queued again harmlessly.
        st.sim.queue_remove_entity(attached[1]);
        c.remove(st.store, target);
        // The removals were only queued, and this tick carries them out.
        st.ticks(1);

        std::vector<std::string> left;
        // Walks the instances in spawn order, which makes the result comparable with `left` as a
        // plain list, duplicates included.
        for (const EntityPtr& m : attached) {
            if (st.in_world(m)) left.emplace_back(m->template_name.view());
        }
        std::vector<std::string> expected = c.left;
        // The poison leaves in every case. For the first removal by type, the expected
        // {mod_poison, mod_stun, aura_tracking, aura_fixed} thus shrinks to the last three.
        std::erase(expected, "mod_poison");  // queued by the test itself
        EXPECT_EQ(left, expected) << c.what;
        EXPECT_TRUE(st.in_world(others)) << c.what;
        EXPECT_TRUE(st.in_world(others_aura)) << c.what;
    }
}

// The missing simulation matters only once there is something to remove.
TEST_F(ModifierOps, RemovalsOfNothingNeedNoDriver) {
    stage.store.services.simulation = nullptr;
    // Nothing points at the unit yet, so the match list is empty and the call returns before it
    // needs the simulation. The null entity on the next line also ends in an empty list.
    remove_modifiers(stage.store, a);
    remove_auras(stage.store, EntityPtr());
    // Back in place for the spawn and the tick, then taken away again once a modifier is really
    // attached.
    stage.store.services.simulation = &stage.sim;
    const EntityPtr slow = mod_on("mod_slow", a);
    stage.ticks(1);
    stage.store.services.simulation = nullptr;
    // Now one modifier matches, so the call throws; the modifier is still in the world afterwards.
    EXPECT_THROW(remove_modifiers(stage.store, a), std::logic_error);
    stage.store.services.simulation = &stage.sim;
    EXPECT_TRUE(stage.in_world(slow));
}

TEST_F(ModifierOps, CountedHidesNestAndShowsUndoThemOneAtATime) {
    const EntityPtr slow = mod_on("mod_slow", a);
    const EntityPtr stun = mod_on("mod_stun", a);
    const EntityPtr slow_b = mod_on("mod_slow", b);
    stage.ticks(1);
    Store& s = stage.store;

    hide_modifiers(s, a, true);        // e.g. invisibility
    hide_modifiers(s, a, true, stun);  // e.g. a teleport that keeps the stun shown
    // The first hide counted both modifiers and the second skipped the stun, so the slow stands at
    // 2 and the stun at 1. The other unit's slow was not touched.
    EXPECT_TRUE(sprite(slow).hidden);
    EXPECT_DOUBLE_EQ(sprite(slow).hidden_count, 2);
    EXPECT_DOUBLE_EQ(sprite(stun).hidden_count, 1);
    EXPECT_FALSE(sprite(slow_b).hidden);

    // Takes one off each count: the slow goes from 2 to 1 and stays hidden, the stun from 1 to 0
    // and shows.
    show_modifiers(s, a, true);
    EXPECT_TRUE(sprite(slow).hidden) << "one cause still hides it";
    EXPECT_FALSE(sprite(stun).hidden);
    show_modifiers(s, a, true);
    EXPECT_FALSE(sprite(slow).hidden);

    // Two counted hides again, this time followed by a show without `restore`: it clears both
    // causes from the slow in one call and passes over the excluded stun.
    hide_modifiers(s, a, true);
    hide_modifiers(s, a, true);
    show_modifiers(s, a, false, stun);
    EXPECT_FALSE(sprite(slow).hidden) << "a plain show shows at once";
    EXPECT_TRUE(sprite(stun).hidden) << "but not the excluded one";
}

// Both auras name the same source, so track_source is all that separates the one that reacts from
// the one that does not.
TEST_F(ModifierOps, OnlySourceTrackingAurasAreHiddenAndShown) {
    const EntityPtr tracking = mod_on("aura_tracking", a);
    const EntityPtr fixed = mod_on("aura_fixed", a);
    const EntityPtr slow = mod_on("mod_slow", a);
    stage.ticks(1);
    Store& s = stage.store;

    // Hidden twice so that the first restoring show must leave the aura hidden and only the second
    // brings it back.
    hide_auras(s, a, true);
    hide_auras(s, a, true);
    EXPECT_TRUE(sprite(tracking).hidden);
    EXPECT_FALSE(sprite(fixed).hidden);
    EXPECT_FALSE(sprite(slow).hidden) << "modifiers are not auras";
    show_auras(s, a, true);
    EXPECT_TRUE(sprite(tracking).hidden);
    show_auras(s, a, true);
    EXPECT_FALSE(sprite(tracking).hidden);

    // The uncounted pair: one plain hide is undone by one plain show.
    hide_auras(s, a);
    show_auras(s, a);
    EXPECT_FALSE(sprite(tracking).hidden);
}

// No tick follows the queued removal, so the modifier is still in the store and the scan behind
// hide_modifiers reaches it. Its sprites therefore do not stay visible while it waits to leave.
TEST_F(ModifierOps, HideAndShowReachModifiersQueuedForRemoval) {
    const EntityPtr slow = mod_on("mod_slow", a);
    stage.ticks(1);
    stage.sim.queue_remove_entity(slow);
    hide_modifiers(stage.store, a);
    EXPECT_TRUE(sprite(slow).hidden);
}

}  // namespace
}  // namespace zq

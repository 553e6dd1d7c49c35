/*
 * Checks the projectile helpers against small scenes and tables of cases. Blast searches run
 * inside a tick: `play_blast_scene` puts the areas in `g_probe`, a probe entity searches them from
 * its update routine, and the scene copies the findings out. The other tests call the helpers
 * directly, and those that need a store start a `BehaviourStage` of their own. Templates
 * registered here supply one entity with a `modifier` and one without, so that both branches are
 * reached.
 */
#include "framework/behaviours/bullet_kit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {
namespace {

// What the probe saw inside its tick: a search made from a routine is the
// only place the spatial index is live.
struct ProbeLog {
    // Filled in before the probe is spawned; `found` gets one list for each area, in the same
    // order.
    std::vector<BlastArea> areas;
    std::vector<std::vector<EntityId>> found;
    bool index_live = false;
};
// The update hook receives only the entity, the store and its script, so requests and findings
// travel through this global.
ProbeLog g_probe;

Task<> probe_update(EntityPtr self, Store& store, Ref<MainScript>) {
    g_probe.index_live = live_index(store) != nullptr;
    for (const BlastArea& area : g_probe.areas) {
        std::vector<EntityId> ids;
        for (const EntityPtr& e : blast_victims(store, area)) ids.push_back(e->id);
        g_probe.found.push_back(ids);
    }
    // The probe leaves after one pass, so `found` ends up with one list per area.
    queue_remove(store, self);
    co_return;
}

void register_probe(EntityDb& db) {
    // The key and the member must match the "test_probe.update" that the probe's template names.
    db.scripts()["test_probe"].update = &probe_update;
}

void register_kit_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("test_probe", "decal").comps({"main_script"}).main_script({"test_probe.update"});
    // `test_mod` has a `modifier` and `test_plain` has none: the pair shows what `queue_mods`
    // filters, and `test_plain` also serves as a template that is not a particle system.
    db.register_t("test_mod", "modifier");
    db.register_t("test_plain", "decal");
}

struct BlastScene {
    std::vector<EntityId> ids;  // in the order placed below
    ProbeLog log;
};

// A crowd around (300, 300) with an elliptic blast of radius 60 (vertical
// semi-axis 42); the same scene plays with the index on or off.
BlastScene play_blast_scene(bool with_index) {
    BehaviourStage b({&register_probe}, {&register_kit_templates});
    // Dropped before the start, so no tick of this run has an index to search.
    if (!with_index) b.store().services.index = nullptr;
    b.start();
    struct Placed {
        const char* name;
        Vec2 at;
        Vec2 hit_offset;
        std::uint32_t flags;
    };
    const Placed placed[] = {
        {"enemy", {300, 300}, {0, 0}, 0},        // 0: centre
        {"enemy", {350, 300}, {0, 0}, 0},        // 1: inside along x
        {"enemy", {300, 350}, {0, 0}, 0},        // 2: outside: 50 > 42 up
        {"enemy", {300, 330}, {0, 0}, 0},        // 3: inside along y
        {"soldier", {310, 300}, {0, 0}, 0},      // 4: not an enemy
        {"enemy", {295, 300}, {0, 0}, F_FLYING}, // 5: a flyer
        {"enemy", {800, 300}, {0, 0}, 0},        // 6: far away
        {"enemy", {300, 250}, {0, 20}, 0},       // 7: only its hit point is inside
        {"enemy", {305, 300}, {0, 0}, 0},        // 8: dead
    };
    BlastScene scene;
    std::vector<EntityPtr> units;
    for (const Placed& p : placed) {
        EntityPtr e = b.spawn_at(p.name, p.at);
        // The template's own offset is replaced, so only row 7 has a hit point away from its
        // position: (300, 270), 30 below the centre's y and within the 42.
        e->unit->hit_offset = p.hit_offset;
        // Added to the template's flags rather than replacing them.
        e->vis->flags |= p.flags;
        scene.ids.push_back(e->id);
        units.push_back(e);
    }
    // Gives the crowd time to settle in the world before anything searches for it.
    b.ticks(2);
    // At (305, 300) this unit is well inside the ellipse, so only its death can keep it out of the
    // lists.
    units[8]->health->dead = true;

    const Vec2 centre{300, 300};
    // Both scenes share the global, so findings of the earlier one must be cleared before the
    // areas are set.
    g_probe = ProbeLog{};
    g_probe.areas = {
        BlastArea{centre, 60, 0, 0, true, false, false},         // the bombs' enemies
        BlastArea{centre, 60, 0, 0, false, false, false},        // anyone
        BlastArea{centre, 60, 0, F_FLYING, true, false, false},  // flyers banned
        BlastArea{centre, 60, 0, 0, true, true, true},           // the missiles' hit points
    };
    // Spawned only after the areas are in place, because the probe reads them as soon as its
    // routine runs.
    b.spawn_at("test_probe", {0, 0});
    b.ticks(2);
    scene.log = g_probe;
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    return scene;
}

TEST(BulletKit, BlastFindsTheSameVictimsInIdOrderWithTheIndexOnOrOff) {
    const BlastScene on = play_blast_scene(true);
    const BlastScene off = play_blast_scene(false);
    // Without these two checks the comparison could pass with both runs taking the same search
    // path.
    EXPECT_TRUE(on.log.index_live);
    EXPECT_FALSE(off.log.index_live);
    // Fatal on a mismatch, since the loop below indexes `found` by area.
    ASSERT_EQ(on.log.found.size(), 4u);
    ASSERT_EQ(off.log.found.size(), 4u);

    // Ids are given in creation order, so both stages number the crowd alike.
    ASSERT_EQ(on.ids, off.ids);
    const std::vector<EntityId>& u = on.ids;
    // Unit 4 appears only where non-enemies count, and unit 5 drops out where flyers are banned.
    // Unit 7 joins only when hit points are tested. Units 2, 6 and 8 are in no list.
    const std::vector<std::vector<EntityId>> expected = {
        {u[0], u[1], u[3], u[5]},
        {u[0], u[1], u[3], u[4], u[5]},
        {u[0], u[1], u[3]},
        {u[0], u[1], u[3], u[5], u[7]},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(on.log.found[i], expected[i]) << "area " << i << ", index on";
        EXPECT_EQ(off.log.found[i], expected[i]) << "area " << i << ", index off";
    }
}

// At (0, 35) the victim is halfway to the vertical rim, 35 / 70, so 30 - 20 x 0.5 = 20, as at (50,
// 0). At (33, 0) the result 30 - 6.6 = 23.4 drops to 23. At (200, 0), beyond the rim, damage stays
// at 10 instead of falling further.
TEST(BulletKit, FalloffRunsFromTheCentreToTheEllipsesRimRoundedDown) {
    struct Case {
        Vec2 victim;
        double expected;
    };
    // dmin 10, dmax 30, radius 100 (vertical semi-axis 70).
    const Case cases[] = {
        {{0, 0}, 30}, {{50, 0}, 20}, {{25, 0}, 25}, {{100, 0}, 10}, {{0, 35}, 20}, {{200, 0}, 10}, {{33, 0}, 23},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(falloff_damage(10, 30, c.victim, {0, 0}, 100), c.expected) << c.victim.x << "," << c.victim.y;
    }
}

TEST(BulletKit, NamesComeAsOneOrAListWithoutEmptyOnes) {
    struct Case {
        const char* what;
        Value v;
        std::vector<Name> expected;
    };
    // In the list case "b" follows two unusable items, which shows that they are skipped and do
    // not end the reading.
    const Case cases[] = {
        {"one", Value("a"), {Name("a")}},
        {"empty", Value(""), {}},
        {"nil", Value(), {}},
        {"a number", Value(3.0), {}},
        {"a list", Value(Table::make({Value("a"), Value(""), Value(3.0), Value("b")})), {Name("a"), Name("b")}},
    };
    for (const Case& c : cases) EXPECT_EQ(names_of(c.v), c.expected) << c.what;
}

TEST(BulletKit, QueuedModsCarryTheirOrdersAndSkipNonModifiersUnlessTold) {
    BehaviourStage b({}, {&register_kit_templates});
    b.start();
    // One modifier, one entity without a `modifier` and one name with no template, so each way
    // through the loop of `queue_mods` is taken.
    const Value mods(Table::make({Value("test_mod"), Value("test_plain"), Value("unknown_template")}));
    int prepared = 0;
    ModOrders orders;
    orders.level = 2;
    orders.source_id = EntityId(77);
    orders.prepare = [&prepared](Entity&) { ++prepared; };

    // No unit has been placed for 55 or 77: `queue_mods` stores the ids without looking the
    // entities up.
    const std::vector<EntityPtr> only = queue_mods(b.store(), mods, 55, orders);
    ASSERT_EQ(only.size(), 1u);
    const Modifier& m = *only[0]->modifier;
    EXPECT_EQ(m.target_id, EntityId(55));
    EXPECT_EQ(m.source_id, EntityId(77));
    EXPECT_EQ(m.level, 2);
    EXPECT_EQ(prepared, 1);

    orders.modifiers_only = false;
    const std::vector<EntityPtr> all = queue_mods(b.store(), mods, 55, orders);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1]->template_name, Name("test_plain"));
    // One call of the hook from the first run plus two from the second: it also runs for
    // `test_plain`, but not for skipped or unknown templates.
    EXPECT_EQ(prepared, 3);
    EXPECT_EQ(b.made("test_mod").size(), 2u);
    EXPECT_EQ(b.made("test_plain").size(), 1u);
}

TEST(BulletKit, PayloadIsThePreparedEntityItsCopyOrANewOne) {
    BehaviourStage b({}, {&register_kit_templates});
    b.start();
    Store& store = b.store();
    BulletPayload prepared;
    prepared.entity = b.db().create_entity("test_plain");
    // Compares pointers: the very same entity comes back, not an equal one.
    EXPECT_EQ(payload_entity(store, prepared), prepared.entity);
    const EntityPtr copy = payload_entity(store, prepared, true);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, prepared.entity);
    EXPECT_EQ(copy->template_name, Name("test_plain"));

    BulletPayload named;
    named.template_name = Name("test_mod");
    const EntityPtr made = payload_entity(store, named);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->template_name, Name("test_mod"));
    EXPECT_FALSE(payload_entity(store, BulletPayload{}));
    // A name without a template gives an empty result, just as the empty payload does.
    named.template_name = Name("unknown_template");
    EXPECT_FALSE(payload_entity(store, named));
}

TEST(BulletKit, TrailTracksItsBulletAndOnlyAParticleSystemIsOne) {
    BehaviourStage b({}, {&register_kit_templates});
    b.start();
    // The bullet itself is never queued; `create_trail` needs only its id, position and particle
    // name.
    const EntityPtr bullet = b.db().create_entity("bullet");
    bullet->pos->x = 120;
    bullet->pos->y = 340;
    bullet->bullet->particles_name = Name("ps_missile");
    const EntityPtr trail = create_trail(b.store(), bullet);
    ASSERT_TRUE(trail);
    EXPECT_EQ(trail->particle_system->track_id, bullet->id);
    EXPECT_EQ(pos_of(*trail), (Vec2{120, 340}));
    EXPECT_EQ(b.made("ps_missile").size(), 1u);

    // Nothing would ever end a trail that does not track.
    bullet->bullet->particles_name = Name("test_plain");
    EXPECT_FALSE(create_trail(b.store(), bullet));
    // The entity is created but rejected before `queue_insert`, so nothing of it reaches the
    // world.
    EXPECT_TRUE(b.made("test_plain").empty());
    bullet->bullet->particles_name.reset();
    EXPECT_FALSE(create_trail(b.store(), bullet));
}

TEST(BulletKit, ShockAndAweSparesWhatCannotBeStunned) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uint32_t bans;
        double chance;
        std::size_t stuns;
    };
    // Chances of 1 and 0 make the outcome certain whatever is drawn; the immune cases use 1, so
    // only their flag or ban can prevent the stun.
    const Case cases[] = {
        {"sure", 0, 0, 1, 1},         {"never", 0, 0, 0, 0},
        {"a boss", F_BOSS, 0, 1, 0},  {"a flyer", F_FLYING, 0, 1, 0},
        {"a cliff unit", F_CLIFF, 0, 1, 0}, {"stun banned", 0, F_STUN, 1, 0},
    };
    for (const Case& c : cases) {
        // A new stage for each case keeps stuns of earlier cases out of the count.
        BehaviourStage b({}, {&register_kit_templates});
        b.start();
        const EntityPtr e = b.db().create_entity("enemy");
        e->vis->flags |= c.flags;
        set_bans(*e->vis, e->vis->bans | (c.bans));
        roll_shock_and_awe(b.store(), *e, c.chance);
        const std::vector<EntityPtr> stuns = b.made("mod_shock_and_awe");
        EXPECT_EQ(stuns.size(), c.stuns) << c.what;
        // The count above does not stop the test when it fails, so the first element is read only
        // if there is one.
        if (!stuns.empty()) {
            EXPECT_EQ(stuns[0]->modifier->target_id, e->id) << c.what;
        }
    }
}

}  // namespace
}  // namespace zq::behaviour_test

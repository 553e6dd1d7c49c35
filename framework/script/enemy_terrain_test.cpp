/*
 * Checks how enemies take on and shed a special form as the terrain cell under them changes. The
 * fixture builds a 20 by 20 land grid and a two-path stage, and each test paints the water or
 * cliff cells it needs. A test then places an enemy, moves it by writing its position directly,
 * and calls enemy_water_change or enemy_cliff_change by hand. The first call records the starting
 * terrain, so tests about a crossing make one before they move the enemy. Results are read from
 * the enemy's components, the queued splash entities and the recorded sounds.
 */
#include "framework/script/enemy_terrain.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/core/format.hpp"
#include "framework/core/property_path.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// Appends, so call order fixes the index: the body sprite lands at sprites[0] and the shadow at
// sprites[1]. Property paths and the hide settings count from 1, so the shadow is sprite 2 there.
void with_sprite(EntityDb& db, const EntityPtr& t, const char* prefix) {
    Ref<Sprite> s = db.clone_c<Sprite>("sprite");
    s->prefix = Name(prefix);
    t->render->sprites.push_back(s);
}

void register_fixture(EntityDb& db) {
    for (const char* name : {"swimmer", "climber"}) {
        EntityPtr e = db.register_t(name);
        db.add_comps(e, {"pos", "render", "unit", "health", "health_bar", "vis", "motion", "nav_path", "sound_events"});
        // Without this, sprites already on the render component would push the body and shadow off
        // the indexes the tests read.
        e->render->sprites.clear();
        with_sprite(db, e, "croc");
        with_sprite(db, e, "croc_shadow");
        // The base for the speed checks: a water factor of 0.5 gives 15, and the climber's cliff
        // form gives 21.
        e->motion->max_speed = 30;
        e->unit->hit_offset = {0, 12};
        e->unit->mod_offset = {0, 10};
        e->sound_events->extra.set("water_splash", "Splash");
    }
    db.add_comps(db.get_template("swimmer"), {"water"});
    db.add_comps(db.get_template("climber"), {"cliff"});
    EntityPtr fx = db.register_t("fx_enemy_splash");
    db.add_comps(fx, {"pos", "render"});
    with_sprite(db, fx, "fx");
    fx->render->sprites.front()->size_names = std::vector<Name>{"splash_small", "splash_big"};
    db.add_comps(db.register_t("mod_slow"), {"pos", "modifier"});
    db.add_comps(db.register_t("mod_burn"), {"pos", "modifier"});
}

// One path down the column x = 104 from y = 300 to y = 6, and one up it:
// six units between nodes.
std::filesystem::path write_paths() {
    // Only the sign of dy matters; the step is fixed at 6. Nodes count from 1, so node 18 of the
    // falling lane lies at 300 - 6 * 17 = 198, and node 35 of the rising lane at 6 + 6 * 34 = 210.
    const auto lane = [](double dy) {
        std::string s = "{";
        for (int i = 0; i < 50; ++i) {
            const double y = dy < 0 ? 300 - 6 * i : 6 + 6 * i;
            s += "{x = 104, y = " + std::to_string(y) + "},";
        }
        return s + "}";
    };
    // The three lanes are identical, so the lane an enemy is on makes no difference to its nodes.
    const auto path = [&](double dy) { return format("{%s,%s,%s}", lane(dy), lane(dy), lane(dy)); };
    // The process id keeps test processes that run side by side out of each other's folder. Tests
    // within one process reuse the name, each writing the file anew after the previous TearDown
    // removed the folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zq_enemy_terrain_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path database reads the file.
    std::ofstream(dir / paths_file_name("stage")) << format("return {paths = {%s,%s}}", path(-1), path(1));
    return dir;
}

// Members are built in declaration order, and that order matters: paths and grid take the stage's
// hub and the folder that write_paths() has just filled.
struct EnemyTerrain : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture}};
    std::filesystem::path dir = write_paths();
    PathDb paths{stage.hub, dir};
    TerrainGrid grid{stage.hub, GridFolders{dir, dir}};
    RecordingSoundDb sounds;

    // The paths, the grid and the service pointers are all in place before the stage starts, so
    // nothing that runs from then on meets a half-built world.
    void SetUp() override {
        ASSERT_TRUE(paths.load("stage", std::nullopt, {}));
        ASSERT_TRUE(grid.init_grid(20, 20, 0, 0));
        paint(1, 20, 1, 20, TERRAIN_LAND);
        stage.store.services.path_db = &paths;
        stage.store.services.grid = &grid;
        stage.store.services.sounds = &sounds;
        stage.start({}, {});
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Cells (i, j) of columns i0..i1 and rows j0..j1, 1-based.
    void paint(int i0, int i1, int j0, int j1, std::uint32_t type) {
        // ASSERT_TRUE needs a function that returns void, and on failure it leaves only paint(),
        // not the test that called it.
        for (int i = i0; i <= i1; ++i)
            for (int j = j0; j <= j1; ++j) ASSERT_TRUE(grid.set_cell(i, j, type));
    }
    EntityPtr put(const char* name, Vec2 at) { return stage.put(name, at); }
    // Everything the water form touches, as one comparable value.
    static Value snapshot(const EntityPtr& e) {
        // Position and the water component are left out on purpose: a crossing changes both, so a
        // snapshot holding them could not match after a round trip.
        TablePtr t = Table::make();
        for (const char* c :
             {"vis", "motion", "unit", "health", "health_bar", "render.sprites[1]", "render.sprites[2]"})
            t->set(c, get_property(entity_node(e), c));
        return Value(t);
    }
    // Counts splashes still waiting to be inserted. The tests that use it run no ticks in between,
    // so the count adds up over the whole test.
    std::size_t splashes() const {
        std::size_t n = 0;
        for (const EntityPtr& e : stage.store.pending_inserts) n += e->template_name == Name("fx_enemy_splash");
        return n;
    }
};

// Cell centres: column i, row j lies around (16 i - 8, 16 j - 8).
constexpr Vec2 k_land{40, 40};    // cell (3, 3)
// Still land after SetUp; a test has to paint the cell to make it water. It shares its y with
// k_land, so changing x alone moves an enemy between the two.
constexpr Vec2 k_pool{200, 40};   // cell (13, 3)
// Shares its x with k_pool, so changing y alone moves an enemy between water and cliff.
constexpr Vec2 k_rock{200, 200};  // cell (13, 13)

// With no earlier terrain to compare against, land must leave every field in the snapshot
// untouched.
TEST_F(EnemyTerrain, FirstCheckOnLandOnlyRecordsTheType) {
    EntityPtr e = put("swimmer", k_land);
    const Value before = snapshot(e);
    EXPECT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);
    EXPECT_EQ(e->water->last_terrain_type, TERRAIN_LAND);
    EXPECT_EQ(snapshot(e), before);
    EXPECT_EQ(splashes(), 0u);
}

TEST_F(EnemyTerrain, FirstCheckInWaterEntersTheFormWithoutSplash) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    EntityPtr e = put("swimmer", k_pool);
    e->water->speed_factor = 0.5;
    e->water->hit_offset = Vec2{0, 2};
    e->water->health_bar_offset = Vec2{0, 20};
    e->water->health_bar_hidden = true;
    // An inclusive range counted from 1, so {2, 2} hides just the shadow at sprites[1].
    e->water->hide_sprites_range = MinMax{2, 2};
    EXPECT_EQ(enemy_water_change(stage.store, e), TERRAIN_WATER);
    EXPECT_EQ(splashes(), 0u);
    EXPECT_TRUE(e->vis->flags & F_WATER);
    EXPECT_EQ(e->vis->bans, F_BLOCK | F_SKELETON);
    EXPECT_DOUBLE_EQ(e->motion->max_speed, 15);
    EXPECT_EQ(e->unit->hit_offset, (Vec2{0, 2}));
    // The water form's mod_offset is not set here, so the unit keeps its own.
    EXPECT_EQ(e->unit->mod_offset, (Vec2{0, 10}));
    EXPECT_EQ(e->health_bar->offset, (Vec2{0, 20}));
    EXPECT_TRUE(e->health_bar->hidden);
    EXPECT_FALSE(e->unit->can_explode);
    EXPECT_FALSE(e->unit->show_blood_pool);
    EXPECT_EQ(e->render->sprites[0]->prefix, Name("croc_water"));
    // A hidden sprite gets the water prefix as well, unlike in the cliff form, where it keeps its
    // old one.
    EXPECT_EQ(e->render->sprites[1]->prefix, Name("croc_shadow_water"));
    EXPECT_EQ(e->render->sprites[0]->angles_flip_vertical, e->water->angles_flip_vertical);
    EXPECT_FALSE(e->render->sprites[0]->hidden);
    EXPECT_TRUE(e->render->sprites[1]->hidden);
}

// The round trip, with every replaced field set and a speed factor whose
// product and quotient are not exact in binary.
TEST_F(EnemyTerrain, LandToWaterToLandLeavesTheEnemyAsItWas) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    EntityPtr e = put("swimmer", k_land);
    e->motion->max_speed = 28.1;
    e->water->speed_factor = 0.7;
    e->water->hit_offset = Vec2{0, 2};
    e->water->mod_offset = Vec2{0, 3};
    e->water->health_bar_offset = Vec2{0, 20};
    e->water->health_bar_hidden = true;
    e->water->hide_sprites_range = MinMax{1, 2};
    // A ban of the enemy's own, so that the test can tell undoing the form from clearing all bans.
    set_bans(*e->vis, F_RANGED);
    // Records land first. Without this call the step into the pool would be a first check, which
    // makes no splash.
    ASSERT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);
    const Value before = snapshot(e);

    e->pos->x = k_pool.x;
    ASSERT_EQ(enemy_water_change(stage.store, e), TERRAIN_WATER);
    EXPECT_EQ(e->vis->bans, F_RANGED | F_BLOCK | F_SKELETON);
    EXPECT_EQ(splashes(), 1u);
    e->pos->x = k_land.x;
    ASSERT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);

    EXPECT_EQ(snapshot(e), before);
    EXPECT_EQ(splashes(), 2u);
    ASSERT_EQ(sounds.requests.size(), 2u);
    EXPECT_EQ(sounds.requests[0].id, "Splash");
    EXPECT_EQ(stage.store.pending_inserts.front()->render->sprites[0]->name, Name("splash_small"));
}

// Water, then a cliff cell, then water again: the second entry must not
// push a second row or scale the speed twice, so land restores everything.
TEST_F(EnemyTerrain, ReenteringWaterFromAnotherTypeKeepsOneForm) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    paint(13, 13, 13, 13, TERRAIN_CLIFF);
    EntityPtr e = put("swimmer", k_land);
    e->water->speed_factor = 0.5;
    ASSERT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);
    const Value before = snapshot(e);

    // Enters water, crosses to the cliff and returns. Scaling twice would give 30 * 0.5 * 0.5 =
    // 7.5 instead of 15.
    for (Vec2 at : {k_pool, k_rock, k_pool}) {
        e->pos->x = at.x;
        e->pos->y = at.y;
        (void)enemy_water_change(stage.store, e);
    }
    EXPECT_DOUBLE_EQ(e->motion->max_speed, 15);
    EXPECT_EQ(BanStack(*e->vis).rows().size(), 2u);  // the base row and one form row
    EXPECT_EQ(e->render->sprites[0]->prefix, Name("croc_water"));

    e->pos->x = k_land.x;
    e->pos->y = k_land.y;
    ASSERT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);
    EXPECT_EQ(snapshot(e), before);
    EXPECT_EQ(splashes(), 2u);  // only the steps between water and land splash
}

// Bans another effect pushed while the enemy swam stay after it leaves.
TEST_F(EnemyTerrain, LeavingWaterPopsOnlyItsOwnBans) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    EntityPtr e = put("swimmer", k_pool);
    (void)enemy_water_change(stage.store, e);
    // This row is pushed after the form's own, so leaving the water has to take out a row that is
    // no longer the newest.
    const auto stun = push_bans(stage.store, *e->vis, F_MOD, "bor");
    ASSERT_TRUE(stun);
    e->pos->x = k_land.x;
    (void)enemy_water_change(stage.store, e);
    EXPECT_EQ(e->vis->bans, F_MOD);
    pop_bans(stage.store, *e->vis, *stun);
    EXPECT_EQ(e->vis->bans, 0u);
}

// A slow that began in the water stays in force on land.
TEST_F(EnemyTerrain, SpeedChangedInTheWaterKeepsThatChange) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    EntityPtr e = put("swimmer", k_pool);
    e->water->speed_factor = 0.5;
    (void)enemy_water_change(stage.store, e);
    // The form has brought 30 down to 15 and this makes it 7.5. Leaving divides the factor out
    // again, 7.5 / 0.5 = 15, so writing back the speed held at entry would lose the slow.
    e->motion->max_speed *= 0.5;
    e->pos->x = k_land.x;
    (void)enemy_water_change(stage.store, e);
    EXPECT_DOUBLE_EQ(e->motion->max_speed, 15);
}

TEST_F(EnemyTerrain, WaterToAnotherTypeKeepsTheForm) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    paint(13, 13, 13, 13, TERRAIN_CLIFF);
    EntityPtr e = put("swimmer", k_pool);
    (void)enemy_water_change(stage.store, e);
    e->pos->y = k_rock.y;
    EXPECT_EQ(enemy_water_change(stage.store, e), TERRAIN_CLIFF);
    EXPECT_TRUE(e->vis->flags & F_WATER);
    // Land is reached from the cliff cell here, not from water, and that step does not undo the
    // form. Compare ReenteringWaterFromAnotherTypeKeepsOneForm, which goes back through water
    // first.
    e->pos->x = k_land.x;
    e->pos->y = k_land.y;
    EXPECT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);
    EXPECT_TRUE(e->vis->flags & F_WATER);
    EXPECT_EQ(e->render->sprites[0]->prefix, Name("croc_water"));
}

TEST_F(EnemyTerrain, IgnoredPathNeverTakesTheWaterForm) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    EntityPtr e = put("swimmer", k_land);
    e->water->ignore_pi = 1;
    // On the ignored path, the call that meets a new terrain type returns nothing. The next call
    // on the same cell finds the type already recorded and returns it.
    EXPECT_EQ(enemy_water_change(stage.store, e), std::nullopt);
    EXPECT_EQ(enemy_water_change(stage.store, e), TERRAIN_LAND);
    e->pos->x = k_pool.x;
    EXPECT_EQ(enemy_water_change(stage.store, e), std::nullopt);
    EXPECT_EQ(enemy_water_change(stage.store, e), TERRAIN_WATER);
    EXPECT_FALSE(e->vis->flags & F_WATER);
    EXPECT_EQ(splashes(), 0u);
    const auto lines = stage.logs(LogLevel::debug);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Enemy " + std::to_string(e->id) + " ignored path 1 for water change"),
        lines.end());
}

TEST_F(EnemyTerrain, EnteringWaterRemovesTheChosenModifiers) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    const auto modifier = [&](const char* name, const EntityPtr& target) {
        EntityPtr m = put(name, k_pool);
        m->modifier->target_id = target->id;
        return m;
    };
    struct Case {
        bool all;
        std::vector<Name> templates;
        bool slow_removed;
        bool burn_removed;
    };
    // The flag removes every modifier on the enemy, the list only the templates it names, and with
    // neither set both modifiers stay.
    for (const Case& c :
         {Case{true, {}, true, true}, Case{false, {"mod_burn"}, false, true}, Case{false, {}, false, false}}) {
        // Each case needs a new enemy, since the modifiers go when the form is entered. Those of
        // earlier rounds stay apart because a modifier finds its target by id.
        EntityPtr e = put("swimmer", k_pool);
        e->water->remove_modifiers = c.all;
        e->water->remove_modifier_templates = c.templates;
        EntityPtr slow = modifier("mod_slow", e);
        EntityPtr burn = modifier("mod_burn", e);
        (void)enemy_water_change(stage.store, e);
        // Gives a removal that is queued rather than immediate time to happen before in_world is
        // asked.
        stage.ticks(1);
        EXPECT_EQ(!stage.in_world(slow), c.slow_removed);
        EXPECT_EQ(!stage.in_world(burn), c.burn_removed);
    }
}

TEST_F(EnemyTerrain, PrefixWithTheSuffixIsNotExtendedTwice) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    paint(13, 13, 13, 13, TERRAIN_CLIFF);
    EntityPtr swimmer = put("swimmer", k_pool);
    // Already carries the suffix; adding it blindly would give "croc_water_water".
    swimmer->render->sprites[0]->prefix = Name("croc_water");
    (void)enemy_water_change(stage.store, swimmer);
    EXPECT_EQ(swimmer->render->sprites[0]->prefix, Name("croc_water"));
    EntityPtr climber = put("climber", k_rock);
    climber->render->sprites[0]->prefix = Name("croc_cliff");
    (void)enemy_cliff_change(stage.store, climber);
    EXPECT_EQ(climber->render->sprites[0]->prefix, Name("croc_cliff"));
}

TEST_F(EnemyTerrain, CliffFormComesAndGoes) {
    paint(7, 7, 10, 14, TERRAIN_CLIFF);
    EntityPtr e = put("climber", {104, 232});  // cell (7, 15), land above the cliff
    e->nav_path->pi = 1;
    e->nav_path->ni = 18;
    e->cliff->hide_sprite_ids = {2};
    // Differs from both values expected later: the cliff form sets 3 and leaving it sets 2, so the
    // 5 is not brought back.
    e->health->dead_lifetime = 5;
    ASSERT_EQ(enemy_cliff_change(stage.store, e), TERRAIN_LAND);
    // Only vis is compared whole; a full snapshot would differ after the trip because
    // dead_lifetime ends at 2.
    const Value vis_before = get_property(entity_node(e), "vis");

    e->pos->y = 200;  // cell (7, 13)
    EXPECT_EQ(enemy_cliff_change(stage.store, e), TERRAIN_CLIFF);
    EXPECT_TRUE(e->vis->flags & F_CLIFF);
    EXPECT_EQ(e->vis->bans, F_BLOCK | F_SKELETON | F_LAVA | F_DRILL);
    // 30 * 0.7, from the climber's own cliff settings, as this test sets no factor.
    EXPECT_DOUBLE_EQ(e->motion->max_speed, 21);
    EXPECT_DOUBLE_EQ(e->health->dead_lifetime, 3);
    EXPECT_EQ(e->render->sprites[0]->z, Z_BACKGROUND_BETWEEN);
    EXPECT_EQ(e->render->sprites[0]->prefix, Name("croc_cliff"));
    EXPECT_TRUE(e->render->sprites[1]->hidden);
    EXPECT_EQ(e->render->sprites[1]->prefix, Name("croc_shadow"));
    // One above the body, so the bar is still drawn over the sprite once both have moved to the
    // background.
    EXPECT_EQ(e->health_bar->z, Z_BACKGROUND_BETWEEN + 1);
    // Walking down: the foot of the cliff column, the first land cell below.
    EXPECT_EQ(e->cliff->fall_to_pos, grid.cell_pos(7, 9));

    e->pos->y = 120;  // cell (7, 8)
    EXPECT_EQ(enemy_cliff_change(stage.store, e), TERRAIN_LAND);
    EXPECT_EQ(get_property(entity_node(e), "vis"), vis_before);
    EXPECT_DOUBLE_EQ(e->motion->max_speed, 30);
    EXPECT_DOUBLE_EQ(e->health->dead_lifetime, 2);
    EXPECT_EQ(e->render->sprites[0]->z, Z_OBJECTS);
    EXPECT_EQ(e->render->sprites[0]->prefix, Name("croc"));
    EXPECT_FALSE(e->render->sprites[1]->hidden);
    EXPECT_EQ(e->health_bar->z, Z_OBJECTS);
}

// Cliff, water, cliff again: still one form, undone by the step to land.
TEST_F(EnemyTerrain, ReenteringACliffKeepsOneForm) {
    paint(13, 13, 3, 3, TERRAIN_WATER);
    paint(13, 13, 13, 13, TERRAIN_CLIFF);
    EntityPtr e = put("climber", k_land);
    ASSERT_EQ(enemy_cliff_change(stage.store, e), TERRAIN_LAND);
    const Value before = snapshot(e);
    for (Vec2 at : {k_rock, k_pool, k_rock}) {
        e->pos->x = at.x;
        e->pos->y = at.y;
        (void)enemy_cliff_change(stage.store, e);
    }
    // A second scaling on re-entry would leave 30 * 0.7 * 0.7 = 14.7.
    EXPECT_DOUBLE_EQ(e->motion->max_speed, 21);
    EXPECT_EQ(BanStack(*e->vis).rows().size(), 2u);
    e->pos->x = k_land.x;
    e->pos->y = k_land.y;
    ASSERT_EQ(enemy_cliff_change(stage.store, e), TERRAIN_LAND);
    EXPECT_EQ(snapshot(e), before);
}

// An enemy heading down falls to the first land cell under the cliff, or to row 1 when the cliff
// reaches the grid's edge. One that climbs falls where it stands. From y = 200, node 18 of path 1
// at 198 lies below and node 35 of path 2 at 210 above.
TEST_F(EnemyTerrain, FallPositionFollowsTheDirectionOfTheNextNode) {
    struct Case {
        const char* what;
        int pi;
        int ni;
        int column_bottom;  // lowest cliff row of the column
        Vec2 expected;
    };
    const Vec2 at{104, 200};  // cell (7, 13)
    for (const Case& c : {Case{"down to row 1", 1, 18, 1, grid.cell_pos(7, 1)},
                          Case{"down to land", 1, 18, 10, grid.cell_pos(7, 9)}, Case{"climbing", 2, 35, 1, at}}) {
        SCOPED_TRACE(c.what);
        // Clears the cliff of the previous round; otherwise rows 1 to 9 from the first case would
        // still be cliff in the second, which expects land at row 9.
        paint(7, 7, 1, 20, TERRAIN_LAND);
        paint(7, 7, c.column_bottom, 14, TERRAIN_CLIFF);
        EntityPtr e = put("climber", at);
        e->nav_path->pi = c.pi;
        e->nav_path->ni = c.ni;
        EXPECT_EQ(enemy_cliff_change(stage.store, e), TERRAIN_CLIFF);
        EXPECT_EQ(e->cliff->fall_to_pos, c.expected);
    }
}

}  // namespace
}  // namespace zq

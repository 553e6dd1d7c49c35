#include "framework/behaviours/mega_spawner.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "framework/behaviours/enemy_routines.hpp"
#include "framework/behaviours/enemies_test_stage.hpp"

namespace zq {
namespace {

using behaviour_test::BehaviourStage;

void register_mega_templates(EntityDb& db) {
    enemy_records_test::register_test_templates(db);
    // A named stage spawner that only holds what it is handed.
    EntityPtr named = db.register_t("named_spawner");
    db.add_comps(named, {"pos", "spawner"});
}

// Two points beside the path (which runs along y = 300 from x = 100, nodes
// 6 apart), a point given by its path alone, and groups of them.
constexpr std::string_view k_points = R"(
    points = {
        {from = {x = 50, y = 200}, to = {x = 160, y = 300}},
        {from = {x = 60, y = 400}, to = {x = 220, y = 300}, path = 1},
        {path = 1},
    },
    groups = {both = {1, 2}, first = {1}, by_path = {3}, named = {"left", "missing", "left"}, late = {"later"}},
    packs = {
        p1 = {
            {0, 0, 0, 2, 2, false, false, 0.5, 0.5, "enemy_standing"},
            {0, 0, 0, 0, 1, false, false, 0.5, 0.5, "enemy_walker"},
        },
    },
)";

struct MegaStage {
    BehaviourStage b{{&register_enemy_behaviours}, {&register_mega_templates}};
    EntityPtr mega;
    std::vector<std::string> notified;
    Subscription sub;

    MegaStage() {
        b.start();
        b.store().wave_group_number = 1;
        sub = b.stage.signals.subscribe("wave-notification", [this](std::span<const Value> args) {
            if (args.size() == 2) notified.push_back(std::string(args[1].string_or("")));
        });
    }
    // Writes `waves` (the entry of game mode 1) with the points, and queues the spawner.
    void go(std::string_view waves) {
        std::ofstream(b.dir / "schedule.tbl") << "return {" << k_points << "waves = {{" << waves << "}}}";
        mega = b.db().create_entity("mega_spawner");
        mega->extra.set("load_file", "schedule");
        b.stage.sim.queue_insert_entity(mega);
        b.ticks(1);
        ASSERT_TRUE(b.in_world(mega));
    }
    std::vector<EntityPtr> at(std::string_view name, double from_x) const {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : b.made(name)) {
            if (std::abs(e->pos->x - from_x) < 1e-9) out.push_back(e);
        }
        return out;
    }
    std::size_t count(std::string_view name = "enemy_standing") const { return b.made(name).size(); }
    // Ticks until `seconds` after the spawner's start.
    void until(double seconds) {
        while (b.now() < start_ts + seconds - 1e-9) b.ticks(1);
    }
    double start_ts = 1.0 / 30;  // the routine first runs in the tick of its insertion
};

struct RefusalCase {
    const char* name;
    const char* load_file;
    const char* text;  ///< written as the file; none: no file
    const char* error;
};

TEST(MegaSpawner, MissingUnreadableOrUnsafeFilesAreRefused) {
    const RefusalCase cases[] = {
        {"missing", "absent", nullptr, "mega_spawner load_file does not exist: absent"},
        {"malformed", "broken", "return {points = ", "mega_spawner load error: "},
        {"code", "code", "return {points = os.exit()}", "mega_spawner load error: "},
        {"outside the folder", "../broken", nullptr, "mega_spawner load error: ../broken, not a plain file name"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        BehaviourStage b({&register_enemy_behaviours}, {&register_mega_templates});
        b.start();
        if (c.text) std::ofstream(b.dir / (std::string(c.load_file) + ".tbl")) << c.text;
        EntityPtr mega = b.db().create_entity("mega_spawner");
        mega->extra.set("load_file", c.load_file);
        b.stage.sim.queue_insert_entity(mega);
        b.ticks(2);
        EXPECT_FALSE(b.in_world(mega));
        const std::vector<std::string> errors = b.logs(LogLevel::error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
}

TEST(MegaSpawner, SpawnerWithoutScheduleLogsAndRemovesItself) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_mega_templates});
    b.start();
    EntityPtr mega = b.spawn("mega_spawner");
    b.ticks(3);
    EXPECT_FALSE(b.in_world(mega));
    EXPECT_EQ(b.logs(LogLevel::error),
              std::vector<std::string>{"points_spawner not initialized. points, grops or waves missing"});
}

TEST(MegaSpawner, ForceAllSpawnsTheQuantityAtEveryPointOneIntervalApart) {
    // With sequence as well, the row is still timed per point.
    for (const char* sequence : {"false", "true"}) {
        SCOPED_TRACE(sequence);
        MegaStage s;
        s.go(std::string(R"([1] = {{2, 0, "both", 1, 3, true, )") + sequence + R"(, 1, 1, "enemy_standing"}})");
        s.until(2.95);
        EXPECT_EQ(s.count(), 0u);
        s.until(3.05);
        EXPECT_EQ(s.count(), 2u);  // each point's first, one interval after the delay
        s.until(5.05);
        EXPECT_EQ(s.at("enemy_standing", 50).size(), 3u);
        EXPECT_EQ(s.at("enemy_standing", 60).size(), 3u);
        s.b.ticks(60);
        EXPECT_EQ(s.count(), 6u);
        // Announced the first time only.
        EXPECT_EQ(s.notified, std::vector<std::string>{"enemy_standing"});
    }
}

TEST(MegaSpawner, PointWithFromRaisesThereAndWalksToTheNodeNearestTo) {
    MegaStage s;
    s.go(R"([1] = {{1, 0, "first", 2, 1, false, false, 0, 0, "enemy_walker", {tag = 7}}})");
    s.until(1.05);
    ASSERT_EQ(s.count("enemy_walker"), 1u);
    const EntityPtr e = s.b.made("enemy_walker")[0];
    EXPECT_EQ(e->render->sprites[0]->name, Name("raise"));
    EXPECT_NEAR(e->pos->x, 50, 1e-9);
    EXPECT_NEAR(e->pos->y, 200, 1e-9);
    EXPECT_EQ(e->nav_path->spi, 2);
    EXPECT_EQ(e->nav_path->ni, 11);  // x = 160, on lane 2 at y = 310
    ASSERT_TRUE(e->motion->forced_waypoint);
    EXPECT_NEAR(e->motion->forced_waypoint->x, 160, 1e-9);
    EXPECT_NEAR(e->motion->forced_waypoint->y, 310, 1e-9);
    EXPECT_EQ(e->extra.get("custom_spawn_data"), Value(Table::make_record({{"tag", 7}})));
    s.b.ticks_until([&] { return !e->motion->forced_waypoint; }, 300);
    EXPECT_NEAR(e->pos->x, 160, 2.0 + 1e-9);  // on to the path in the same tick
    EXPECT_NEAR(e->pos->y, 310, 1e-9);
}

TEST(MegaSpawner, GroupIdThatNamesNoGroupIsAPointId) {
    MegaStage s;
    s.go(R"([1] = {{0, 0, 2, 1, 1, false, false, 0, 0, "enemy_standing"}})");
    s.b.ticks(3);
    EXPECT_EQ(s.at("enemy_standing", 60).size(), 1u);
    EXPECT_EQ(s.count(), 1u);
}

TEST(MegaSpawner, SequenceRowSpawnsOneAfterTheOther) {
    MegaStage s;
    s.go(R"([1] = {{1, 0.5, "both", 0, 3, false, true, 0.5, 0.5, "enemy_standing"}})");
    s.until(0.95);
    EXPECT_EQ(s.count(), 0u);
    s.until(1.55);
    const std::size_t first = s.count();
    EXPECT_LE(first, 1u);  // the first comes after the delay plus one variance draw
    s.until(3.05);
    EXPECT_EQ(s.count(), 3u);
    for (const EntityPtr& e : s.b.made("enemy_standing")) {
        EXPECT_GE(e->nav_path->spi, 1);
        EXPECT_LE(e->nav_path->spi, 3);
    }
}

TEST(MegaSpawner, PathOnlyPointSpawnsAtThePathStart) {
    MegaStage s;
    s.go(R"([1] = {{0, 0, "by_path", 3, 1, false, false, 0, 0, "enemy_standing"}})");
    ASSERT_EQ(s.count(), 1u);
    const EntityPtr e = s.b.made("enemy_standing")[0];
    EXPECT_EQ(e->nav_path->ni, 1);
    EXPECT_EQ(e->nav_path->spi, 3);
    EXPECT_NEAR(e->pos->x, 100, 1e-9);
    EXPECT_NEAR(e->pos->y, 290, 1e-9);
    EXPECT_NE(e->render->sprites[0]->name, Name("raise"));  // no raise without `from`
}

TEST(MegaSpawner, EntriesNotDueWhenTheNextWaveStartsAreDropped) {
    MegaStage s;
    s.go(R"([1] = {{1, 0, "first", 1, 3, true, false, 1, 1, "enemy_standing"}}, [2] = {})");
    s.until(2.5);
    EXPECT_EQ(s.count(), 1u);
    s.b.store().wave_group_number = 2;
    s.b.ticks(4 * 30);
    EXPECT_EQ(s.count(), 1u);
    EXPECT_TRUE(s.b.in_world(s.mega));
}

TEST(MegaSpawner, ManualWaveRunsItsRowsUntilItChanges) {
    MegaStage s;
    s.b.store().wave_group_number = 0;
    s.go(R"([3] = {{1, 0, "first", 1, 3, true, false, 1, 1, "enemy_standing"}})");
    s.mega->extra.set("manual_wave", 3);
    s.b.ticks(75);
    EXPECT_EQ(s.count(), 1u);  // due at 2 s, 3 s and 4 s after the manual wave began
    s.mega->extra.set("manual_wave", Value());
    s.b.ticks(4 * 30);
    EXPECT_EQ(s.count(), 1u);
}

TEST(MegaSpawner, PackRowSpawnsThePackOnOneTimeline) {
    MegaStage s;
    s.go(R"([1] = {{1, 0, 0, 0, 1, false, false, 0, 0, "PACK", {spawnPackId = "p1", path = 1}}})");
    s.until(1.05);
    EXPECT_EQ(s.count(), 1u);
    s.until(1.55);
    EXPECT_EQ(s.count(), 2u);
    EXPECT_EQ(s.count("enemy_walker"), 0u);
    s.until(2.05);
    EXPECT_EQ(s.count("enemy_walker"), 1u);
    for (const EntityPtr& e : s.b.made("enemy_standing")) {
        EXPECT_EQ(e->nav_path->spi, 2);
        EXPECT_EQ(e->nav_path->ni, 1);
        EXPECT_EQ(e->extra.get("custom_spawn_data"), Value(Table::make_record({{"pack", "p1"}})));
    }
}

TEST(MegaSpawner, CustomRowsHandDataToNamedSpawnersIndexedAtStart) {
    MegaStage s;
    EntityPtr left = s.b.db().create_entity("named_spawner");
    left->spawner->name = Name("left");
    s.b.stage.sim.queue_insert_entity(left);
    s.go(R"([1] = {
        {1, 0, "named", 0, 1, false, false, 0, 0, "CUSTOM", {n = 5}},
        {1, 0, "late", 0, 1, false, false, 0, 0, "CUSTOM", {n = 6}}})");
    // Made after the mega spawner started: not found.
    EntityPtr later = s.b.db().create_entity("named_spawner");
    later->spawner->name = Name("later");
    s.b.stage.sim.queue_insert_entity(later);
    s.until(1.05);
    EXPECT_EQ(left->spawner->spawn_data, Value(Table::make_record({{"n", 5}})));
    EXPECT_TRUE(later->spawner->spawn_data.is_nil());
    EXPECT_EQ(s.b.logs(LogLevel::error), (std::vector<std::string>{"custom spawner missing not found in stage",
                                                                   "custom spawner later not found in stage"}));
}

TEST(MegaSpawner, InterruptEndsTheSpawner) {
    MegaStage s;
    s.go(R"([1] = {{5, 0, "first", 1, 1, false, false, 0, 0, "enemy_standing"}})");
    s.b.ticks(10);
    s.mega->extra.set("interrupt", true);
    s.b.ticks(3);
    EXPECT_FALSE(s.b.in_world(s.mega));
    const std::vector<std::string> debug = s.b.logs(LogLevel::debug);
    EXPECT_NE(std::ranges::find(debug, "points_spawner interrupted"), debug.end());
    s.b.ticks(6 * 30);
    EXPECT_EQ(s.count(), 0u);
}

TEST(EditorMegaSpawner, DrawsAnArrowPerPointAndTakesThemAway) {
    BehaviourStage b({&register_enemy_behaviours}, {&register_mega_templates});
    b.start();
    std::ofstream(b.dir / "schedule.tbl") << "return {" << k_points << "waves = {}}";
    EntityPtr mega = b.db().create_entity("mega_spawner");
    mega->extra.set("load_file", "schedule");
    ASSERT_TRUE(mega->editor_script->insert(mega, b.store()));
    const std::vector<EntityPtr> arrows = b.made("editor_spawner_arrow");
    ASSERT_EQ(arrows.size(), 2u);  // the path-only point has no arrow
    const EntityPtr& a = arrows[0];
    EXPECT_DOUBLE_EQ(a->pos->x, 50);
    EXPECT_DOUBLE_EQ(a->pos->y, 200);
    const double angle = std::atan2(100.0, 110.0);
    EXPECT_DOUBLE_EQ(a->render->sprites[1]->r, angle);
    EXPECT_DOUBLE_EQ(a->render->sprites[1]->scale->x, std::hypot(110.0, 100.0) / 128);
    EXPECT_DOUBLE_EQ(a->render->sprites[2]->offset.x, 110);
    EXPECT_DOUBLE_EQ(a->render->sprites[2]->offset.y, 100);
    EXPECT_DOUBLE_EQ(a->render->sprites[2]->r, angle);
    b.ticks(1);
    ASSERT_TRUE(mega->editor_script->remove(mega, b.store()));
    for (const EntityPtr& arrow : arrows) EXPECT_TRUE(arrow->pending_removal);
    b.ticks(1);
    EXPECT_TRUE(b.made("editor_spawner_arrow").empty());
}

TEST(MegaSpawnerFile, OnlyPlainNamesBecomeFiles) {
    EXPECT_EQ(mega_spawner_file("levels", "level40_spawner"), std::filesystem::path("levels") / "level40_spawner.tbl");
    for (const char* bad : {"", "..", "../x", "a/b", "a.b", "a\\b", "/abs"}) {
        EXPECT_TRUE(mega_spawner_file("levels", bad).empty()) << bad;
    }
}

}  // namespace
}  // namespace zq

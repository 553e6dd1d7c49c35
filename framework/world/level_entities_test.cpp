/*
 * Runs the level entity functions against a small simulated stage and checks the entities, log
 * lines, signals and store state they leave behind. Plain helpers build the settings, point lists
 * and fixture templates; the fixture loads them into a TestStage, gives it a stage script and
 * records the ids sent with "hero-added". Insertions wait in the driver's queue, so a test that
 * looks entities up in the store runs a tick first, while one that inspects pending ones does not.
 * The enemy counting cases run twice, with a spatial index and without, and must give the same
 * answers both times.
 */
#include "framework/world/level_entities.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "framework/engine/media_fakes.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/level_files.hpp"

namespace zq {
namespace {

// Every skill starts at level 0, so a level above that on an inserted hero was put there by the
// insertion.
TablePtr skills(std::initializer_list<const char*> names) {
    TablePtr t = Table::make();
    for (const char* n : names) t->set(n, Table::make_record({{"level", 0}}));
    return t;
}

// A base template is registered and filled before the ones derived from it, because register_t
// names the base to build on. "hero_b" to "hero_d" differ from "hero_a" in name alone, which lets
// a test tell which hero was picked.
void register_fixture_templates(EntityDb& db) {
    EntityPtr hero = db.register_t("hero_a");
    db.add_comps(hero, {"pos", "hero", "nav_rally"});
    hero->hero->skills = skills({"ultimate", "shield"});
    db.register_t("hero_b", "hero_a");
    db.register_t("hero_c", "hero_a");
    db.register_t("hero_d", "hero_a");
    db.register_t("hero_custom", "hero_a")->hero->use_custom_spawn_point = true;

    // Sets the image of the first sprite, adding that sprite when the render component has none,
    // since index 0 would otherwise be out of range. An image name with %d is a pattern that tower
    // insertion fills with the terrain style: "holder_%d" in style 2 becomes "holder_2".
    const auto with_sprite = [&](const char* name, std::initializer_list<std::string_view> comps, const char* image) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, comps);
        if (t->render->sprites.empty()) t->render->sprites.push_back(Ref<Sprite>::make());
        t->render->sprites[0]->name = Name(image);
        return t;
    };
    with_sprite("tower_holder", {"pos", "tower", "render", "ui"}, "holder_%d");
    with_sprite("tower_barrack", {"pos", "tower", "barrack", "render"}, "barrack_%d");
    with_sprite("decal", {"pos", "render"}, "nothing");
    with_sprite("decal_defend_point", {"pos", "render", "editor"}, "defendFlag_0069");

    EntityPtr enemy = db.register_t("enemy");
    db.add_comps(enemy, {"pos", "health", "vis", "enemy", "main_script", "regen"});
    enemy->enemy->gold = 15;
    db.register_t("boss", "enemy")->vis->flags = F_BOSS;
    // Carries both flags, so a check of F_BOSS alone would take it for a boss and wrongly spare
    // it.
    db.register_t("miniboss", "enemy")->vis->flags = F_BOSS | F_MINIBOSS;
    db.register_t("ghost", "enemy")->health->immune_to = DAMAGE_ALL;
    db.add_comps(db.register_t("splitter", "enemy"), {"death_spawns"});
    db.add_comps(db.register_t("spawner"), {"pos", "spawner", "main_script"});
    db.add_comps(db.register_t("tunnel"), {"pos", "tunnel", "main_script"});
    db.add_comps(db.register_t("graveyard"), {"pos", "graveyard"});
    // This template and "nav_faerie" have nothing but a position, so kill_all_enemies cannot know
    // them by an enemy component.
    db.add_comps(db.register_t("twister"), {"pos"});
    db.add_comps(db.register_t("nav_faerie"), {"pos"});
    db.add_comps(db.register_t("relic"), {"pos"});
}

// Nine thresholds give ten levels. Tests that need a stage without a default hero replace this
// table with an empty one.
TablePtr game_settings() {
    TablePtr s = Table::make();
    s->set("hero_xp_thresholds", Table::make({1000, 4000, 8500, 15000, 22000, 30000, 40000, 52000, 72000}));
    s->set("default_hero", "hero_a");
    TablePtr overrides = Table::make();
    // The mode number itself is the key, so the other modes find no entry here and keep what the
    // slot gives them.
    overrides->set(
        Key(GAME_MODE_ZQ1),
        Table::make_record({{"towers", Table::make({"archer_zq1", "barrack_zq1", "mage_zq1", "engineer_zq1"})},
                            {"powers", Table::make({"rain_of_fire", "reinforcements"})}}));
    s->set("deck_overrides", overrides);
    return s;
}

// Wraps each position as {pos = {x, y}}, the one shape that exits, custom spawn positions and
// defend points share.
TablePtr points(std::initializer_list<Vec2> ps) {
    TablePtr t = Table::make();
    for (const Vec2& p : ps) t->push(Table::make_record({{"pos", Table::make_record({{"x", p.x}, {"y", p.y}})}}));
    return t;
}

// Compares whole lines, so a log text with anything added before or after it does not count as
// found.
bool has_line(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

// Members are destroyed in reverse order, so the subscription must stay last: it ends before the
// vector its callback writes to and before the stage whose signals it listens to.
struct LevelEntitiesTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    std::vector<EntityId> added;
    Subscription sub = stage.signals.subscribe(
        "hero-added", [this](std::span<const Value> a) { added.push_back(static_cast<EntityId>(a[0].as_number())); });

    // Starts without any systems, so nothing but the functions under test and the insertion queue
    // should alter the entities. The locations table must exist before exits() writes into it.
    void SetUp() override {
        stage.store.services.settings = game_settings();
        stage.store.level = std::make_shared<StageScript>();
        stage.store.level->locations = Table::make();
        stage.start({}, {});
    }
    void exits(std::initializer_list<Vec2> ps) { stage.store.level->locations->set("exits", points(ps)); }
    // The tick moves the entity from the queue into the store. Call stage.spawn directly to get
    // one that is still pending.
    EntityPtr spawn(std::string_view name) {
        EntityPtr e = stage.spawn(name);
        stage.ticks(1);
        return e;
    }
};

// Fills every source a deck can come from, each with different names, so that the names in the
// result show which source won.
TEST(LevelDeck, TeamForModeSplitsHeroesAndPowers) {
    const TablePtr settings = game_settings();
    const TablePtr slot = Table::make();
    TablePtr by_mode = Table::make();
    // A mode's team is one mixed list; the power between the two heroes must be sorted out without
    // disturbing the heroes' order.
    by_mode->set(Key(GAME_MODE_HEROIC), Table::make({"hero_a", "power_x", "hero_b"}));
    slot->set("team_for_mode", by_mode);
    slot->set("heroes", Table::make_record({{"team", Table::make({"hero_c"})}, {"selected", "hero_d"}}));
    slot->set("powers", Table::make_record({{"selected", Table::make({"power_slot"})}}));

    const Deck heroic = deck_for_mode(slot, GAME_MODE_HEROIC, std::nullopt, settings);
    EXPECT_EQ(heroic.heroes, (std::vector<std::string>{"hero_a", "hero_b"}));
    EXPECT_EQ(heroic.powers, (std::vector<std::string>{"power_x"}));
    EXPECT_FALSE(heroic.towers);
    EXPECT_EQ(deck_for_mode(slot, GAME_MODE_HEROIC, 1, settings).heroes, (std::vector<std::string>{"hero_a"}));

    // Campaign has no entry in team_for_mode, so the general team is used. It wins over the
    // selected hero: "hero_c", not "hero_d".
    const Deck campaign = deck_for_mode(slot, GAME_MODE_CAMPAIGN, std::nullopt, settings);
    EXPECT_EQ(campaign.heroes, (std::vector<std::string>{"hero_c"}));
    EXPECT_EQ(campaign.powers, (std::vector<std::string>{"power_slot"}));

    // The override supplies the towers, but its powers are appended to the slot's own instead of
    // replacing them.
    const Deck zq1 = deck_for_mode(slot, GAME_MODE_ZQ1, std::nullopt, settings);
    EXPECT_EQ(zq1.towers,
              (std::vector<std::string>{"archer_zq1", "barrack_zq1", "mage_zq1", "engineer_zq1"}));
    EXPECT_EQ(zq1.powers, (std::vector<std::string>{"power_slot", "rain_of_fire", "reinforcements"}));

    // With the team gone, the selected hero is the last source left.
    slot->set("heroes", Table::make_record({{"selected", "hero_d"}}));
    EXPECT_EQ(deck_for_mode(slot, GAME_MODE_CAMPAIGN, std::nullopt, settings).heroes,
              (std::vector<std::string>{"hero_d"}));
    // A null slot is allowed and yields no heroes.
    EXPECT_TRUE(deck_for_mode(nullptr, GAME_MODE_CAMPAIGN, std::nullopt, settings).heroes.empty());
}

TEST(LevelDeck, HeroLevelFromExperience) {
    const TablePtr settings = game_settings();
    // Pairs sit on both sides of a threshold because reaching one already counts: 999 is below
    // 1000 and gives level 1, while 1000 is first below 4000, the second threshold, and gives 2.
    // From 72000 on, no threshold is left and the level stays 10.
    const std::pair<double, double> cases[] = {{0, 1},     {999, 1},   {1000, 2},   {14999, 4},
                                               {15000, 5}, {71999, 9}, {72000, 10}, {1e9, 10}};
    for (const auto& [xp, level] : cases) EXPECT_EQ(hero_level_for_xp(settings, xp), level) << xp;
}

TEST_F(LevelEntitiesTest, TeamHeroesStartAtTheirSpawnOrExit) {
    exits({{10, 0}, {20, 0}});
    const EntityPtr first = insert_hero_zq5(stage.store, "hero_a");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pos->x, 20) << "hero 1 of two exits takes the second";
    EXPECT_EQ(first->nav_rally->center, (Vec2{20, 0}));
    EXPECT_EQ(first->nav_rally->pos->x, 20);
    // With one shared vector, moving the hero would drag its rally point along.
    EXPECT_NE(first->nav_rally->pos.get(), first->pos.get()) << "the rally point is not the hero's own position";

    // The place is chosen by the hero's index in the team, so emptying the team starts again at 1.
    // With three custom positions the fourth hero wraps round to the first, hence 1, 2, 3, 1. The
    // exits are still set, which shows that custom positions come first.
    stage.store.hero_team.clear();
    stage.store.level->custom_spawn_pos = points({{1, 1}, {2, 2}, {3, 3}});
    std::vector<double> xs;
    for (const char* name : {"hero_a", "hero_b", "hero_c", "hero_d"})
        xs.push_back(insert_hero_zq5(stage.store, name)->pos->x);
    EXPECT_EQ(xs, (std::vector<double>{1, 2, 3, 1}));
    EXPECT_EQ(stage.store.hero_team.size(), 4u);
    // Clearing the team does not undo the first hero: its signal and its queued insertion still
    // count, one plus four. No tick has run, so all five are pending.
    EXPECT_EQ(added.size(), 5u);
    EXPECT_EQ(stage.store.pending_inserts.size(), 5u);
}

TEST_F(LevelEntitiesTest, TeamHeroTakesItsSlotStatus) {
    // 15000 is not below the fourth threshold but is below the fifth, 22000, so the level is 5.
    // "wings" is a skill the template lacks: it is logged and skipped, and "shield" is still
    // applied.
    const Value status =
        Table::make_record({{"xp", 15000}, {"skills", Table::make_record({{"shield", 3}, {"wings", 1}})}});
    const EntityPtr hero = insert_hero_zq5(stage.store, "hero_a", Vec2{5, 5}, status);
    EXPECT_EQ(hero->hero->xp, 15000);
    EXPECT_EQ(hero->hero->level, 5);
    EXPECT_EQ(hero->hero->skills.as_table()->get("shield").as_table()->get("level"), Value(3));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::error), "hero hero_a status missing skill wings"));

    // Without a status the hero is inserted all the same, at level 1 with no experience and with
    // "ultimate" raised from 0 to 1. Missing experience and missing status are logged separately.
    const EntityPtr bare = insert_hero_zq5(stage.store, "hero_b", Vec2{5, 5});
    EXPECT_EQ(bare->hero->level, 1);
    EXPECT_EQ(bare->hero->xp, 0);
    EXPECT_EQ(bare->hero->skills.as_table()->get("ultimate").as_table()->get("level"), Value(1));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::error), "Active slot has no hero xp info for hero_b"));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::error), "Active slot has no hero status info for hero_b"));

    // An unknown template gives null and a log line.
    EXPECT_FALSE(insert_hero_zq5(stage.store, "hero_z"));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::error), "Could not create hero named hero_z"));
}

TEST_F(LevelEntitiesTest, SelectedHeroBecomesTheMainHero) {
    exits({{10, 0}});
    stage.store.level->custom_spawn_pos = points({{70, 70}});
    // This hero's template asks for the custom spawn point, so it lands at 70 although the stage
    // also has an exit at 10.
    stage.store.selected_hero = "hero_custom";
    stage.store.selected_hero_status =
        Table::make_record({{"xp", 4000}, {"skills", Table::make_record({{"shield", 2}})}});
    const EntityPtr hero = insert_hero(stage.store);
    ASSERT_TRUE(hero);
    EXPECT_EQ(stage.store.main_hero, hero);
    EXPECT_EQ(hero->pos->x, 70) << "it uses the custom spawn position";
    // 4000 experience has reached the second threshold and is below the third, 8500, so the level
    // is 3.
    EXPECT_EQ(hero->hero->level, 3);
    EXPECT_TRUE(has_line(stage.logs(LogLevel::info), "main_hero: hero_custom, h.level:3"));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::info), "\t hero skill shield level: 2"));

    const EntityPtr guest = insert_hero(stage.store, "hero_b", Vec2{1, 2});
    EXPECT_EQ(guest->pos->y, 2);
    EXPECT_EQ(stage.store.main_hero, hero) << "a named guest is not the main hero";
    // The ids arrive in call order and without a tick, so the signal is sent by the insertion call
    // and not when the queue is emptied.
    EXPECT_EQ(added, (std::vector<EntityId>{hero->id, guest->id}));
}

// Covers both ways to get no hero: the stage forbids it, or no name can be found.
TEST_F(LevelEntitiesTest, LockedOrMissingHeroIsNotInserted) {
    stage.store.level->locked_hero = true;
    EXPECT_FALSE(insert_hero(stage.store, "hero_a"));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::debug), "hero locked for level. will not insert"));

    stage.store.level->locked_hero = false;
    // Empty settings remove the default hero, and with no name passed and none selected there is
    // nothing to insert. The call then sets the lock itself, which the next check reads back.
    stage.store.services.settings = Table::make();
    EXPECT_FALSE(insert_hero(stage.store));
    EXPECT_TRUE(stage.store.level->locked_hero) << "no hero to give: the stage locks its hero";
    EXPECT_TRUE(added.empty());
}

// Checks a tower inserted directly, then holders with and without a template of their own.
TEST_F(LevelEntitiesTest, TowersAndHoldersTakeStyleRallyAndHolder) {
    const EntityPtr barrack =
        insert_tower(stage.store, "tower_barrack", TERRAIN_STYLE_SNOW, {100, 200}, {110, 150}, 70, 4);
    EXPECT_EQ(barrack->tower->spent, 70);
    EXPECT_EQ(barrack->tower->terrain_style, TERRAIN_STYLE_SNOW);
    EXPECT_EQ(barrack->render->sprites[0]->name, Name("barrack_3"));
    // The holder id went in as the number 4 and is kept as text.
    EXPECT_EQ(barrack->tower->holder_id, "4");
    EXPECT_EQ(barrack->barrack->rally_pos->y, 150);
    // Two separate vectors, so moving the barrack's rally point leaves the tower's default one as
    // it was.
    EXPECT_NE(barrack->barrack->rally_pos.get(), barrack->tower->default_rally_pos.get());

    const TablePtr holders = Table::make();
    holders->push(Table::make_record({{"id", "1"}, {"style", 2}, {"pos", Table::make_record({{"x", 1}, {"y", 2}})}}));
    holders->push(Table::make_record({{"id", "2"}, {"style", 2}, {"pos", Table::make_record({{"x", 3}, {"y", 4}})}}));
    // Only holder "2" has a template here; holder "1" falls back to "tower_holder". Neither record
    // has a rally_pos, so that field may be left out.
    insert_holders(stage.store, holders, Table::make_record({{"2", "tower_barrack"}}));
    stage.ticks(1);
    const auto spots = list_entities(stage.store.entities, "tower_holder");
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0]->ui->nav_mesh_id, "1");
    EXPECT_EQ(spots[0]->tower->holder_id, "1");
    EXPECT_EQ(spots[0]->render->sprites[0]->name, Name("holder_2"));
    // One barrack from the direct insertion and one from holder "2".
    EXPECT_EQ(list_entities(stage.store.entities, "tower_barrack").size(), 2u);

    // A nil list is accepted: the call logs that the location is missing and inserts nothing.
    insert_holders(stage.store, Value());
    insert_defend_points(stage.store, Value(), 1);
    EXPECT_TRUE(has_line(stage.logs(LogLevel::info), "store.level.locations.holders does not exist"));
    EXPECT_TRUE(has_line(stage.logs(LogLevel::info), "store.level.locations.exits does not exist"));
}

TEST_F(LevelEntitiesTest, DefendPointsShowTheUndergroundFlag) {
    insert_defend_points(stage.store, points({{5, 6}}), TERRAIN_STYLE_UNDERGROUND);
    insert_defend_points(stage.store, points({{7, 8}}), TERRAIN_STYLE_GRASS);
    stage.ticks(1);
    // The list comes in id order, so the underground flag, inserted first, is at index 0.
    const auto flags = list_entities(stage.store.entities, "decal_defend_point");
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0]->render->sprites[0]->name, Name("defendFlag_underground_0069"));
    EXPECT_EQ(flags[1]->render->sprites[0]->name, Name("defendFlag_0069"));
    // The template has an editor component, and the insertion takes it off the placed flag.
    EXPECT_FALSE(flags[0]->editor);
    EXPECT_EQ(flags[0]->pos->x, 5);
}

TEST_F(LevelEntitiesTest, BackgroundFrameIsWidenedOnceHoweverOftenTheStageLoads) {
    MemoryImageDb images;
    stage.store.services.images = &images;
    auto atlas = std::make_shared<ImageDesc>();
    atlas->atlas = "stage_atlas";
    // A margin of 1 moves the corner out by 1 and adds 2 to each size, so {10, 20, 100, 50}
    // becomes {9, 19, 102, 52}. Each trim value shrinks by 1, so {2, 3, 4, 5} becomes {1, 2, 3,
    // 4}.
    atlas->quad = {10, 20, 100, 50};
    atlas->trim = {2, 3, 4, 5};
    images.add("stage_bg", atlas, "stage_atlas", 1);

    const EntityPtr bg = insert_background(stage.store, "stage_bg", Z_BACKGROUND, 0, 1);
    EXPECT_EQ(bg->pos->x, 512);
    EXPECT_EQ(bg->pos->y, 384);
    const Sprite& s = *bg->render->sprites[0];
    EXPECT_FALSE(s.animated);
    EXPECT_EQ(s.name, Name("stage_bg"));
    EXPECT_EQ(s.z, Z_BACKGROUND);
    EXPECT_EQ(s.anchor, (Vec2{0.5, 0.5}));

    const std::array<double, 4> once{9, 19, 102, 52};
    EXPECT_EQ(images.s("stage_bg")->quad, once);
    EXPECT_EQ(images.s("stage_bg")->trim, (std::array<double, 4>{1, 2, 3, 4}));
    // A restart, and a new load of the stage (a new stage script from the same loader).
    insert_background(stage.store, "stage_bg", Z_BACKGROUND, 0, 1);
    // The new stage script must carry on the same record of widened frames. With an empty one, the
    // frame already widened would pass for the original and grow again, to {8, 18, 104, 54}.
    const auto shared = stage.store.level->widened_frames;
    stage.store.level = std::make_shared<StageScript>();
    stage.store.level->widened_frames = shared;
    insert_background(stage.store, "stage_bg", Z_BACKGROUND, 0, 1);
    EXPECT_EQ(images.s("stage_bg")->quad, once);
    // Another margin starts from the atlas's own frame.
    insert_background(stage.store, "stage_bg", Z_BACKGROUND, 0, 2);
    // Two pixels out from the original {10, 20, 100, 50}. Starting from the frame widened by 1
    // would have given {7, 17, 106, 56}.
    EXPECT_EQ(images.s("stage_bg")->quad, (std::array<double, 4>{8, 18, 104, 54}));
    // An atlas loaded afresh is widened afresh.
    images.add("stage_bg", atlas, "stage_atlas", 1);
    insert_background(stage.store, "stage_bg", Z_BACKGROUND, 0, 2);
    // The database held the unwidened frame again, so the remembered result could not be taken as
    // still in place; had it been, the quad would have stayed {10, 20, 100, 50}.
    EXPECT_EQ(images.s("stage_bg")->quad, (std::array<double, 4>{8, 18, 104, 54}));
    EXPECT_EQ(atlas->quad, (std::array<double, 4>{10, 20, 100, 50})) << "the atlas's record itself is kept";
}

TEST_F(LevelEntitiesTest, ListEntitiesByTemplateAndTag) {
    const EntityPtr tagged = spawn("decal_defend_point");
    tagged->editor->extra.set("tag", "gate");
    spawn("decal_defend_point");
    spawn("decal");
    EXPECT_EQ(list_entities(stage.store.entities, "decal_defend_point").size(), 2u);
    EXPECT_EQ(list_entities(stage.store.entities, std::nullopt, "gate"), (std::vector<EntityPtr>{tagged}));
    EXPECT_EQ(list_entities(stage.store.entities, "decal", "gate").size(), 0u) << "no editor: no tag";
    // With neither filter given, every entity in the store is listed.
    EXPECT_EQ(list_entities(stage.store.entities, std::nullopt).size(), 3u);
}

// Placed flags carry numeric tags, as their editor property writes them.
TEST_F(LevelEntitiesTest, ListEntitiesByANumericTag) {
    // The entity tagged 2 is spawned first, so a match by position or id instead of by tag would
    // return the wrong one.
    const EntityPtr second = spawn("decal_defend_point");
    second->editor->extra.set("tag", 2);
    const EntityPtr first = spawn("decal_defend_point");
    first->editor->extra.set("tag", 1);
    EXPECT_EQ(list_entities(stage.store.entities, std::nullopt, Value(2)), (std::vector<EntityPtr>{second}));
    EXPECT_EQ(list_entities(stage.store.entities, "decal_defend_point", Value(1)), (std::vector<EntityPtr>{first}));
    EXPECT_TRUE(list_entities(stage.store.entities, std::nullopt, Value(3)).empty());
    EXPECT_TRUE(list_entities(stage.store.entities, std::nullopt, Value("1")).empty()) << "a text is another tag";
}

TEST_F(LevelEntitiesTest, RelicGoesIntoTheHerosSlot) {
    const EntityPtr hero = insert_hero_zq5(stage.store, "hero_a", Vec2{0, 0});
    const EntityPtr relic = insert_relic_zq5(stage.store, "relic", hero);
    ASSERT_TRUE(relic);
    // Hero and relic refer to each other by id, stored as a table number, hence the casts. The
    // store's relic list holds the same id.
    EXPECT_EQ(relic->extra.get("relic").as_table()->get("owner_id"), Value(static_cast<double>(hero->id)));
    EXPECT_EQ(hero->extra.get("relic_slot").as_table()->get("relic_id"), Value(static_cast<double>(relic->id)));
    EXPECT_EQ(stage.store.relics, Value(Table::make({static_cast<double>(relic->id)})));
}

// Whether has_alive_enemies counts each kind the same with the spatial index and without.
class AliveEnemiesTest : public LevelEntitiesTest, public ::testing::WithParamInterface<bool> {
protected:
    // A member of the derived class, so it is destroyed before the stage in the base class.
    // TearDown therefore has to end the simulation first.
    SpatialIndex index;
    // The base setup has already started the stage without systems. For the indexed run it is
    // started again, after the index is in the services, with the two sso systems.
    void SetUp() override {
        LevelEntitiesTest::SetUp();
        if (!GetParam()) return;
        stage.store.services.index = &index;
        SystemTable systems{{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}};
        stage.start(systems, {"sso", "sso_post"});
    }
    // The run lets go of the index before the index goes.
    void TearDown() override { stage.sim.destroy(); }
};

TEST_P(AliveEnemiesTest, EachKindOfEnemySourceCounts) {
    // `setup` alters the entity before it is queued, and `alive` is the count expected once it is
    // in the store, with bosses excluded.
    struct Case {
        const char* name;
        const char* tmpl;
        void (*setup)(Entity&);
        int alive;
    };
    const Case cases[] = {
        {"enemy", "enemy", [](Entity&) {}, 1},
        {"dead enemy", "enemy", [](Entity& e) { e.health->dead = true; }, 0},
        {"dead enemy that splits", "splitter", [](Entity& e) { e.health->dead = true; }, 1},
        {"routine done for good", "enemy", [](Entity& e) { e.main_script->runs = 0; }, 0},
        {"endless routine", "enemy", [](Entity& e) { e.main_script->runs = -1; }, 1},
        {"spawner", "spawner", [](Entity&) {}, 1},
        {"eternal spawner", "spawner", [](Entity& e) { e.spawner->eternal = true; }, 0},
        {"empty tunnel", "tunnel", [](Entity&) {}, 0},
        {"tunnel with enemies", "tunnel",
         [](Entity& e) { e.tunnel->picked_enemies.push_back(std::make_shared<Entity>()); }, 1},
        {"excluded boss", "boss", [](Entity&) {}, 0},
    };
    const std::vector<std::string> excluded{"boss"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr e = stage.db.create_entity(c.tmpl);
        c.setup(*e);
        stage.sim.queue_insert_entity(e);
        // While queued, only the enemy component matters: a dead enemy and an excluded boss are
        // pending too, whereas a spawner or tunnel is not.
        const EnemiesLeft queued = has_alive_enemies(stage.store, excluded);
        EXPECT_EQ(queued.pending, e->enemy ? 1 : 0) << "queued enemies are pending, excluded or not";
        // enemies_remain takes no exclusions, so it is compared with a count that has none either;
        // for the boss case both answer yes although `left.any` is false.
        EXPECT_EQ(enemies_remain(stage.store), has_alive_enemies(stage.store).any) << "queued";
        stage.ticks(1);
        const EnemiesLeft left = has_alive_enemies(stage.store, excluded);
        EXPECT_EQ(left.alive, c.alive);
        EXPECT_EQ(left.pending, 0);
        EXPECT_EQ(left.any, c.alive > 0);
        EXPECT_EQ(enemies_remain(stage.store), has_alive_enemies(stage.store).any) << "the early stop answers as the count";
        // The entity must be gone before the next case, or its count would add to that one.
        stage.sim.queue_remove_entity(e);
        stage.ticks(1);
    }
}

INSTANTIATE_TEST_SUITE_P(IndexOnAndOff, AliveEnemiesTest, ::testing::Bool());

TEST_F(LevelEntitiesTest, GraveyardKeepsTheStageWaiting) {
    const EntityPtr g = spawn("graveyard");
    g->graveyard->dead_time = 0.5;
    g->graveyard->check_interval = 1;
    // This first call starts the wait and stores its time. No tick passes before `start` is read,
    // so both refer to the same moment.
    ASSERT_TRUE(has_alive_enemies(stage.store).any);
    const double start = stage.store.tick_ts;
    EXPECT_TRUE(has_line(stage.logs(LogLevel::debug), "starting new graveyard timeout check"));
    // Dead time, check interval and a margin of two thirtieths: 0.5 + 1 + 0.067, about 1.567.
    const double wait = 0.5 + 1 + 2.0 / 30;
    double first_done = -1;
    // Sixty ticks bound the loop. If the wait never ends, first_done stays -1 and the lower limit
    // below fails.
    for (int i = 0; i < 60 && first_done < 0; ++i) {
        stage.ticks(1);
        if (!has_alive_enemies(stage.store).any) first_done = stage.store.tick_ts - start;
    }
    EXPECT_GT(first_done, wait - 1e-9);
    // The state is polled once a tick, so the end may be seen slightly late: anything up to about
    // 1.633 passes.
    EXPECT_LT(first_done, wait + 2.0 / 30);
    EXPECT_TRUE(has_line(stage.logs(LogLevel::debug), "graveyard wait done"));

    // An enemy drops the check; with none again a new one starts.
    const EntityPtr enemy = spawn("enemy");
    EXPECT_TRUE(has_alive_enemies(stage.store).any);
    // The stored time is cleared, so a later wait runs its full length instead of counting from
    // the old start.
    EXPECT_FALSE(stage.store._graveyards_check_ts);
    EXPECT_TRUE(has_line(stage.logs(LogLevel::debug), "enemies appear. resetting graveyard timeout check"));
    stage.sim.queue_remove_entity(enemy);
    stage.ticks(1);
    EXPECT_TRUE(has_alive_enemies(stage.store).any);
    stage.ticks(1);
    // Set one tick into the new wait, far short of its full length, so only the interrupt can have
    // ended it.
    g->graveyard->interrupt = true;
    EXPECT_FALSE(has_alive_enemies(stage.store).any) << "an interrupted graveyard ends the wait at once";
}

TEST_F(LevelEntitiesTest, KillAllEnemiesSparesBossesAndTheImmune) {
    const EntityPtr grunt = spawn("enemy");
    const EntityPtr boss = spawn("boss");
    const EntityPtr mini = spawn("miniboss");
    const EntityPtr ghost = spawn("ghost");
    const EntityPtr splitter = spawn("splitter");
    const EntityPtr spawner = spawn("spawner");
    const EntityPtr twister = spawn("twister");
    const EntityPtr faerie = spawn("nav_faerie");
    // Spawned through the stage and not the fixture, so no tick follows and the call must reach
    // into the queue to kill it.
    const EntityPtr queued = stage.spawn("enemy");  // still waiting for insertion
    kill_all_enemies(stage.store, true, true);

    EXPECT_EQ(grunt->health->hp, 0);
    EXPECT_EQ(grunt->enemy->gold, 0);
    EXPECT_TRUE(grunt->vis->bans & F_MOD);
    // A cooldown this long keeps regeneration from bringing the hit points back.
    EXPECT_EQ(grunt->regen->cooldown, 1e99);
    EXPECT_FALSE(boss->health->hp) << "bosses are left alone";
    EXPECT_EQ(boss->enemy->gold, 15);
    EXPECT_EQ(mini->health->hp, 0);
    EXPECT_FALSE(ghost->health->hp) << "immune to all damage";
    // Immunity stops the damage only; the gold is taken and modifiers are banned as for the
    // others.
    EXPECT_EQ(ghost->enemy->gold, 0);
    EXPECT_TRUE(ghost->vis->bans & F_MOD);
    // The damage type suppresses what the splitter would otherwise spawn on dying, which would
    // leave new enemies behind.
    EXPECT_EQ(splitter->health->last_damage_types, DAMAGE_NO_SPAWNS);
    EXPECT_EQ(queued->health->hp, 0);
    EXPECT_FALSE(spawner->spawner->interrupt) << "kept";
    // Told to stop through a loose property, whereas the faerie is queued for removal outright.
    EXPECT_EQ(twister->extra.get("interrupt"), Value(true));
    EXPECT_TRUE(faerie->pending_removal);

    // The same stage again with keep_spawners off: now the spawner is interrupted.
    kill_all_enemies(stage.store, false, false);
    EXPECT_TRUE(spawner->spawner->interrupt);
}

}  // namespace
}  // namespace zq

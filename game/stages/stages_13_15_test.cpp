// Stages 13 to 15 played whole through the headless runner on the game's
// data, and their objects inside a running stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/registration/game_registration.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_13_obelisks.hpp"
#include "game/stages/stage_14_buildings.hpp"
#include "game/stages/stage_15_easter_eggs.hpp"
#include "game/stages/stage_paths.hpp"
#include "game/stages/stage_play_test_kit.hpp"
#include "game/stages/stages_13_15.hpp"

namespace zq::game {
namespace {

namespace fs = std::filesystem;

const StageProgram& program() { return stage_play_kit::shared_stage_program(); }

using stage_play_kit::read_text;

StageRunOptions options(const char* level, double mode = GAME_MODE_CAMPAIGN) {
    return stage_play_kit::seeded_options(level, mode);
}

TEST(Stages1315Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    // A level added to this list gets the same check of its stored lanes.
    for (const char* level : {"level14"}) {
        SCOPED_TRACE(level);
        stage_play_kit::expect_lanes_regenerated(level);
    }
}

TEST(Stages1315Play, APlanWinsAndNoPlanLoses) {
    for (const char* level : {"level14"}) {
        SCOPED_TRACE(level);
        const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan(level);
        const StageReport& w = plays.with_plan;
        EXPECT_EQ(w.outcome, "victory");
        // The victory has to come from outlasting the waves, so their end is checked beside the
        // outcome.
        EXPECT_TRUE(w.waves_finished);
        EXPECT_EQ(w.errors, 0);
        const StageReport& l = plays.without_plan;
        // The defeat shows that the level cannot be won by leaving it alone.
        EXPECT_EQ(l.outcome, "defeat");
        EXPECT_EQ(l.errors, 0);
    }
}

TEST(Stages1315LevelData, StageFourteenNamesTheObjectsItsLevelDataMustPlace) {
    const StageScript s = stage_14_script();
    ASSERT_EQ(s.needs.size(), 1u);
    // The names are gathered first and then searched, so neither their order nor further entries
    // in the script's list matter.
    std::vector<std::string> named;
    for (const LevelNeed::Entities& e : s.needs.front().entities) named.push_back(e.template_name);
    for (const char* t : {"tower_stage_14_blacksmith", "tower_stage_14_broken_armory", "controller_graveyard_ZQ6",
                          "controller_stage_14_houses", "decal_stage_14_house"})
        EXPECT_NE(std::find(named.begin(), named.end(), t), named.end()) << t;
    // The game's own level data meets them: its plays have no error.
    StageRun run(program(), options("level14"));
    // Two ticks cover only errors at the start of the level; the whole plays are checked in the
    // test above.
    run.tick();
    run.tick();
    EXPECT_EQ(run.report().errors, 0);
}

// ---- stage 14's objects in a running stage, its waves' enemies taken away ----

struct VillageStage : ::testing::Test {
    // Must stay declared before store, which is a reference into it: members are initialised in
    // the order of their declaration.
    StrictStageRun run{program(), options("level14")};
    Store& store = run.store();
    std::vector<std::string> errors;
    // Keeps the subscriptions for the length of a test. Members are destroyed in reverse order, so
    // these go before the run whose signals they listen to.
    std::vector<Subscription> subs;
    // How often the community signal has come since SetUp; the achievement must raise it exactly
    // once.
    int community = 0;

    void SetUp() override {
        // The house spawners are not there at once, so the stage runs until the first one stands.
        // Tests that look for objects of the village rely on this.
        until([&] { return !find_all_t(&store, "controller_stage_14_house_spawner").empty(); });
        run.tick();
        subs.push_back(store.services.signals->subscribe(std::string(k_stage_14_community_signal),
                                                         [this](std::span<const Value>) { ++community; }));
        // Enemies of the level that are already out would fight soldiers and upset the counts, so
        // each test starts without them.
        clear_enemies();
    }
    // Removal is queued during the walk over the entities and carried out by the tick that
    // follows. A call therefore also moves the game on by one tick, which back_after uses as its
    // clock.
    void clear_enemies() {
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
        run.tick();
    }
    // Ticks until `done` holds, the cap is reached or the run is over. It does not tell which of
    // them ended it, so callers check the condition again afterwards. The default cap is 3600
    // ticks, two minutes at 30 ticks a second.
    void until(const std::function<bool()>& done, int max_ticks = 30 * 120) {
        for (int i = 0; i < max_ticks && !done() && !run.over(); ++i) run.tick();
    }
    void seconds(double s) {
        // Part ticks are cut off: 1.5 seconds are 45 ticks, and 0.05 seconds would be one tick.
        for (int i = 0; i < static_cast<int>(s * 30) && !run.over(); ++i) run.tick();
    }
    // The armory repaired with gold to spare, its three militia out.
    EntityPtr repaired_armory() {
        store.player_gold = 5000;
        // A refused repair gives a null pointer, which callers assert on before they use the
        // tower.
        if (!upgrade_tower(store, "armory", "tower_stage_14_armory").ok()) return {};
        until([&] { return find_all_t(&store, "soldier_stage_14_armory").size() == 3; }, 30 * 10);
        // The tower is looked up by its holder after the repair, because the repair puts another
        // tower in the place of the broken one.
        return tower_on_holder(store, "armory");
    }
    // Gives a null pointer when the stage holds no entity of the template.
    EntityPtr first(std::string_view t) {
        const std::vector<EntityPtr> all = find_all_t(&store, t);
        return all.empty() ? EntityPtr() : all.front();
    }
    // A corpse of `t` lying on the road, dead since now.
    EntityPtr corpse(std::string_view t) {
        // The enemy is inserted alive, standing still, and gets one tick in the world before it is
        // marked dead by hand. No tick follows the marking, so a test can still change the corpse
        // before any behaviour sees it dead.
        EntityPtr e = make_at(store, t, {400, 440});
        e->nav_path->pi = 1;
        e->nav_path->ni = 40;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        run.tick();
        e->health->dead = true;
        // The graveyard's dead time counts from here, so it has to be the present moment.
        e->health->death_ts = store.tick_ts;
        return e;
    }
    std::vector<EntityPtr> raised(std::string_view t) { return find_all_t(&store, t); }
};

TEST_F(VillageStage, TheGraveyardRaisesACorpseByItsWeightAfterItsDeadTimeWithoutGold) {
    const EntityPtr g = first("controller_graveyard_ZQ6");
    ASSERT_TRUE(g && g->graveyard);
    const EntityPtr brigand = corpse("enemy_brigand");
    // Half the dead time has passed here, which is too soon; the wait below then allows five more
    // seconds for the rise.
    seconds(g->graveyard->dead_time * 0.5);
    EXPECT_TRUE(raised("enemy_skeleton_raised").empty()) << "not before the dead time";
    until([&] { return !raised("enemy_skeleton_raised").empty(); }, 30 * 5);
    const std::vector<EntityPtr> up = raised("enemy_skeleton_raised");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->enemy->gold, 0) << "the risen give no gold";
    EXPECT_TRUE(up[0]->motion->forced_waypoint) << "it walks to its road first";
    EXPECT_LT(distance(where(*up[0]), where(*g)), 120) << "it rises at the graveyard";
    EXPECT_TRUE(brigand->extra.get("_in_graveyard").truthy());
    // Three more seconds give the graveyard the chance to take the same corpse again; the count
    // must stay at one.
    seconds(3);
    EXPECT_EQ(raised("enemy_skeleton_raised").size(), 1u) << "a corpse is taken once";
}

TEST_F(VillageStage, TheGraveyardPassesOverTheUndeadTheHeaviestAndReinforcementsThatLeft) {
    struct Case {
        const char* what;
        std::string_view t;
        std::function<void(Entity&)> prepare;
    };
    // Each case has a single reason to be passed over: the kind of the corpse, its weight, or the
    // way it left.
    const Case cases[] = {
        {"excluded", "enemy_skeleton", [](Entity&) {}},
        {"heavier than every bound", "enemy_death_rider", [](Entity&) {}},
        {"left by time-out", "enemy_brigand",
         [](Entity& e) {
             // A brigand may come without a reinforcement record, so one is made before the field
             // that marks a time-out is set.
             if (!e.reinforcement) e.reinforcement = Ref<Reinforcement>::make();
             e.reinforcement->hp_before_timeout = 10.0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityPtr e = corpse(c.t);
        // Runs before the next tick, so the graveyard never meets the corpse without its change.
        c.prepare(*e);
        seconds(3);
        EXPECT_TRUE(raised("enemy_skeleton_raised").empty());
        // The big skeleton is looked for too, or a heavy corpse raised as that kind would go
        // unnoticed.
        EXPECT_TRUE(raised("enemy_skeleton_big").empty());
    }
}

// Enemies carry the id of the spawner that let them out in source_id. This tells the blades of one
// house from those of another, though their template is the same.
std::vector<EntityPtr> from_spawner(Store& store, EntityId spawner) {
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : store.entities)
        if (e->enemy && num(free_field(*e, "source_id")) == static_cast<double>(spawner)) out.push_back(e);
    return out;
}

TEST_F(VillageStage, AHouseLetsItsBladesOutOntoItsRoadUnseenUntilTheyMoveOn) {
    std::vector<EntityPtr> spawners = find_all_t(&store, "controller_stage_14_house_spawner");
    ASSERT_EQ(spawners.size(), 3u);
    // Sorted from left to right, so that index 1 is the middle house whatever order the search
    // returns.
    std::sort(spawners.begin(), spawners.end(),
              [](const EntityPtr& a, const EntityPtr& b) { return where(*a).x < where(*b).x; });
    const Value args[] = {Value("2"), Value("2")};
    // Event values come as text. Sent with 2 and 2, the event makes the middle house let out two
    // blades, one after the other, on road 1.
    dispatch_event(store, "house", args);
    const EntityPtr mid = spawners[1];
    until([&] { return !from_spawner(store, mid->id).empty(); });
    const std::vector<EntityPtr> out = from_spawner(store, mid->id);
    // Exactly one at the first sight: the second blade follows later and must not come out in the
    // same tick.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->template_name, Name("enemy_shadow_blades"));
    EXPECT_EQ(out[0]->nav_path->pi, 1) << "the controller's road, not the event's";
    // With every kind of targeting banned, nothing can pick the blade while it stands at the door.
    EXPECT_EQ(out[0]->vis->bans, F_ALL);
    const double ni = out[0]->nav_path->ni;
    // A change of node index is the sign that the blade has begun to walk; the tick after it
    // leaves time for the ban to be lifted.
    until([&] { return out[0]->nav_path->ni != ni; });
    run.tick();
    EXPECT_NE(out[0]->vis->bans, F_ALL);
    until([&] { return from_spawner(store, mid->id).size() == 2; });
    EXPECT_EQ(from_spawner(store, mid->id).size(), 2u);
    EXPECT_TRUE(from_spawner(store, spawners[0]->id).empty());
    // An event that is not two whole numbers lets no one out.
    const Value bad[] = {Value("1"), Value("x")};
    dispatch_event(store, "house", bad);
    // Five seconds are time enough for a blade to show if the event had been accepted.
    seconds(5);
    EXPECT_TRUE(from_spawner(store, spawners[0]->id).empty());
}

TEST_F(VillageStage, EachBlacksmithLevelSwapsItsAuraAndTheTowersKeepOneFactorAtATime) {
    store.player_gold = 5000;
    ASSERT_TRUE(build_tower(store, "5", "tower_archers_lvl1").ok());  // beside the forge
    ASSERT_TRUE(build_tower(store, "10", "tower_archers_lvl1").ok());  // far off
    seconds(1);
    const EntityPtr near = tower_on_holder(store, "5");
    // The far tower is the control: it must keep a factor of 1 through all three levels.
    const EntityPtr far = tower_on_holder(store, "10");
    ASSERT_TRUE(near && far);
    // The factor of each level, at index level - 1. They replace one another: if level 2 were laid
    // over level 1, the near tower would show 1.1 * 1.2 = 1.32 instead of 1.2.
    const double factors[] = {1.1, 1.2, 1.35};
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(buy_tower_power(store, "blacksmith", "skill_a").ok());
        seconds(2);
        // Searches by the start of the name, so an aura left over from an earlier level would be
        // counted as well.
        EXPECT_EQ(find_all_t(&store, "aura_stage_14_blacksmith_", true).size(), 1u) << "one aura at a time";
        EXPECT_EQ(find_all_t(&store, "aura_stage_14_blacksmith_" + std::to_string(level)).size(), 1u);
        EXPECT_NEAR(near->tower->damage_factor, factors[level - 1], 1e-9);
        EXPECT_EQ(far->tower->damage_factor, 1);
    }
    EXPECT_TRUE(first("decal_stage_14_blacksmith_alert")->render->sprites[0]->hidden) << "no alert once repaired";
    // A tower upgraded inside the aura gets the factor once, not on top of the old one's.
    ASSERT_TRUE(upgrade_tower(store, "5", "tower_archers_lvl2").ok());
    seconds(2);
    // The upgrade puts a new tower on the holder, so it is looked up again; `near` still points to
    // the old one.
    ASSERT_EQ(tower_on_holder(store, "5")->template_name, Name("tower_archers_lvl2"));
    EXPECT_NEAR(tower_on_holder(store, "5")->tower->damage_factor, 1.35, 1e-9);
    // A tower sold inside the aura leaves no modifier behind.
    ASSERT_TRUE(sell_tower(store, "5").ok());
    seconds(2);
    EXPECT_TRUE(find_all_t(&store, "mod_stage_14_blacksmith_towers").empty());
    EXPECT_EQ(run.report().errors, 0) << "an upgrade or a sale is no error";
    // The forge is at its third level by now, yet one maxed building does not earn the
    // achievement.
    EXPECT_EQ(community, 0) << "the armory is not maxed";
}

TEST_F(VillageStage, TheRepairAlertWaitsForTheGoldAndComesOnceItSuffices) {
    const EntityPtr alert = first("decal_stage_14_armory_alert");
    ASSERT_TRUE(alert);
    store.player_gold = 10;
    // Long enough for the alert to fall due while 10 gold cannot pay for the repair.
    seconds(20);
    EXPECT_TRUE(alert->render->sprites[0]->hidden) << "no alert the player cannot pay for";
    store.player_gold = 1000;
    // Two ticks are enough only if the waiting time ran on while gold was short; a wait begun anew
    // would keep the alert hidden here.
    run.tick();
    run.tick();
    EXPECT_FALSE(alert->render->sprites[0]->hidden) << "the due alert comes once the gold suffices";
}

TEST_F(VillageStage, TheRepairedArmorySendsMilitiaThatItsPowersStrengthenAndBothMaxedEarnTheAchievement) {
    const EntityPtr armory = repaired_armory();
    ASSERT_TRUE(armory && armory->barrack);
    ASSERT_EQ(armory->template_name, Name("tower_stage_14_armory"));
    EXPECT_TRUE(find_all_t(&store, "tower_stage_14_broken_armory").empty());
    // Lets the militia reach their places before these are noted; a soldier still walking would be
    // replaced somewhere else.
    seconds(5);
    std::vector<Vec2> places;
    for (const EntityPtr& s : find_all_t(&store, "soldier_stage_14_armory")) places.push_back(where(*s));
    ASSERT_TRUE(buy_tower_power(store, "armory", "skill_a").ok());
    run.tick();
    run.tick();
    const std::vector<EntityPtr> strong = find_all_t(&store, "soldier_stage_14_armory_2");
    ASSERT_EQ(strong.size(), 3u) << "every living soldier is replaced on the spot";
    for (const EntityPtr& s : strong)
        EXPECT_TRUE(std::any_of(places.begin(), places.end(), [&](Vec2 p) { return distance(p, where(*s)) < 5; }));
    // The barrack's own type must change too, or soldiers sent after a death would be of the
    // weaker kind.
    EXPECT_EQ(armory->barrack->soldier_type, Name("soldier_stage_14_armory_2"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(buy_tower_power(store, "armory", "skill_b").ok());
    run.tick();
    run.tick();
    // Goes through the barrack's list of ids, so it is the soldiers now in the slots that are
    // checked.
    for (const EntityId id : armory->barrack->soldiers)
        EXPECT_EQ(find_entity(store, id)->health->dead_lifetime, 10) << "the third level's respawn time";
    // The armory is maxed here with one rank of skill_a and three of skill_b, but the forge has
    // not been touched.
    EXPECT_EQ(community, 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(buy_tower_power(store, "blacksmith", "skill_a").ok());
        seconds(1.5);
    }
    seconds(1);
    EXPECT_EQ(community, 1) << "the second maxed building earns it";
    // Time for the signal to come a second time if the check went on after the achievement.
    seconds(3);
    EXPECT_EQ(community, 1) << "once";
}

// A respawn rank bought once holds for the soldiers the armory sends later:
// the one sent after a death comes back as soon as the one alive at purchase.
TEST_F(VillageStage, TheArmorysRespawnRankHoldsForTheSoldiersItSendsLater) {
    const EntityPtr armory = repaired_armory();
    ASSERT_TRUE(armory && armory->barrack);
    ASSERT_TRUE(buy_tower_power(store, "armory", "skill_b").ok());
    run.tick();
    // The template's value is the wait without any rank, against which the bought rank is
    // measured.
    const double sent_with = store.services.db->find_template("soldier_stage_14_armory")->health->dead_lifetime;
    // Seconds from the first slot's soldier falling to a living one standing in its slot.
    const auto back_after = [&] {
        // The id is kept because the slot may go on naming the fallen soldier for a while. Only a
        // living soldier with another id counts as the one sent in its place.
        const EntityId fallen = armory->barrack->soldiers.at(0);
        // Taking the hit points away leaves the death itself to the game, unlike corpse(), which
        // sets the dead state by hand.
        find_entity(store, fallen)->health->hp = 0;
        int ticks = 0;
        const auto back = [&] {
            const EntityPtr s = find_entity(store, armory->barrack->soldiers.at(0));
            // The lookup can find nobody while the slot waits for its next soldier, so the pointer
            // is tested first.
            return s && s->id != fallen && !s->health->dead;
        };
        for (; ticks < 30 * 40 && !back(); ++ticks) {
            // This call is the tick of the loop, and it also keeps new enemies from killing the
            // soldier being waited for. The wait ends after 1200 ticks, 40 seconds, at the latest.
            clear_enemies();
        }
        return ticks / 30.0;
    };
    // The first to fall was alive at the purchase. Its successor, sent afterwards, is the one that
    // falls in the second measurement, so the two calls must stay in this order.
    const double first = back_after();
    const double later = back_after();
    EXPECT_LT(first, sent_with) << "the rank shortens the wait";
    // The tolerance of 0.2 seconds is six ticks.
    EXPECT_NEAR(later, first, 0.2) << "the soldier sent after the purchase keeps the rank";
}

// ---- stage 15's taps, inside the running village: stage 15 has no level yet ----

std::string_view anim_of(const Entity& e) {
    return e.render->sprites[0]->name.get().view();
}

TEST_F(VillageStage, AFishTappedTwiceCountsOnceAndTapsWhileItSwimsUpAreDropped) {
    int fish_signals = 0;
    subs.push_back(store.services.signals->subscribe(std::string(k_stage_15_fish_signal),
                                                     [&](std::span<const Value>) { ++fish_signals; }));
    const EntityPtr fish = make_at(store, "easter_egg_stage_15_three_eyed_fish", {500, 600});
    queue_insert(store, fish);
    run.tick();
    fish->ui->clicked = true;  // during its arrival
    // The fish has arrived once it plays idle; a tap made before then must be cleared by that
    // time.
    until([&] { return anim_of(*fish) == "idle"; }, 30 * 5);
    ASSERT_EQ(anim_of(*fish), "idle");
    EXPECT_FALSE(fish->ui->clicked) << "the early tap is gone";
    seconds(0.5);
    fish->ui->clicked = true;
    run.tick();
    EXPECT_EQ(anim_of(*fish), "tap");
    seconds(0.5);
    // This second tap falls within the tap animation and must not send the signal again.
    fish->ui->clicked = true;
    until([&] { return !store.entities.contains(fish->id); }, 30 * 5);
    EXPECT_FALSE(store.entities.contains(fish->id));
    EXPECT_EQ(fish_signals, 1);

    const EntityPtr lazy = make_at(store, "easter_egg_stage_15_three_eyed_fish", {500, 600});
    queue_insert(store, lazy);
    until([&] { return !store.entities.contains(lazy->id) && store.tick_ts > 1; }, 30 * 20);
    EXPECT_FALSE(store.entities.contains(lazy->id)) << "an untapped fish dives after its time";
    EXPECT_EQ(fish_signals, 1);
}

TEST_F(VillageStage, FishComeFromTheSeventhWaveOnAndTheWellOpensOnce) {
    const EntityPtr spawner = make_at(store, "controller_easter_egg_stage_15_three_eyed_fish", {500, 600});
    TablePtr points = Table::make();
    // One record with x and y in a list, the form in which the spawner reads the places where fish
    // may come up.
    points->push(Value(Table::make_record({{"x", Value(480)}, {"y", Value(620)}})));
    spawner->extra.set("spawn_pos", Value(points));
    queue_insert(store, spawner);
    store.wave_group_number = 6;
    // The same 50 seconds are allowed at wave 7 below, so an empty water here is not for want of
    // time.
    seconds(50);
    EXPECT_TRUE(find_all_t(&store, "easter_egg_stage_15_three_eyed_fish").empty());
    store.wave_group_number = 7;
    until([&] { return !find_all_t(&store, "easter_egg_stage_15_three_eyed_fish").empty(); }, 30 * 50);
    EXPECT_FALSE(find_all_t(&store, "easter_egg_stage_15_three_eyed_fish").empty());
    // Taken away so that no further fish come up while the well is tested.
    queue_remove(store, spawner);

    const EntityPtr well = make_at(store, "easter_egg_stage_15_old_well", {300, 600});
    queue_insert(store, well);
    seconds(1);
    well->ui->clicked = true;
    run.tick();
    EXPECT_EQ(anim_of(*well), "tap");
    until([&] { return anim_of(*well) == "loop_3"; }, 30 * 10);
    EXPECT_EQ(anim_of(*well), "loop_3");
    // Clicks are switched off for good in the last loop, which is why the well opens only once.
    EXPECT_FALSE(well->ui->can_click) << "it answers no more taps";
}

// ---- stage 13's obelisks, inside the running village: stage 13 has no level yet ----

// A stand-in of the sunray tower: it answers is_charged from its field.
void stand_in_is_charged(const EntityPtr& self, Store&, std::string_view, std::span<const Value> args) {
    // The answer goes back through the table passed as the second argument, from which the asker
    // reads it. Without such a table nothing is written.
    if (args.size() > 1 && args[1].if_table()) args[1].if_table()->set("answer", self->extra.get("charged"));
}

struct ObeliskStage : VillageStage {
    EntityPtr tower;
    void SetUp() override {
        // The base goes first: it runs the stage until the village stands and clears the enemies,
        // and the tower is then added to that state.
        VillageStage::SetUp();
        tower = make_at(store, "decal_scripted", {512, 500});
        tower->render->sprites[0]->animated = false;
        // The decal is there only to answer events, so its sprite is neither played nor shown.
        tower->render->sprites[0]->hidden = true;
        tower->events = Ref<Events>::make();
        Ref<Event> ev = Ref<Event>::make();
        ev->name = Name(k_stage_13_is_charged);
        ev->on_event = &stand_in_is_charged;
        // The list is replaced, not added to, so is_charged is the one event this tower knows.
        tower->events->list = {ev};
        // Uncharged at first; a test that wants a charged tower sets the field before it builds
        // the obelisk.
        tower->extra.set("charged", Value(false));
        queue_insert(store, tower);
        run.tick();
    }
    EntityPtr obelisk() {
        EntityPtr o = make_at(store, "tower_stage_13_sunray_obelisk", {450, 440});
        o->extra.set("sunray_tower", Value("decal_scripted"));
        queue_insert(store, o);
        // The obelisk is ready once it plays one of its two resting loops; which one depends on
        // the tower's answer.
        until([&] { return anim_of(*o) == "idle_loop" || anim_of(*o) == "charged_loop"; }, 30 * 5);
        return o;
    }
    // Calls the obelisk's own handler directly, in place of the tower. An obelisk without that
    // event would be left as it is.
    void charge(const EntityPtr& o) {
        for (const Ref<Event>& ev : o->events->list)
            if (ev->name == Name(k_stage_13_set_charged)) ev->on_event(o, store, k_stage_13_set_charged, {});
    }
    EntityPtr enemy_in_range() {
        // Stands 50 units left of the obelisk and does not move, so it stays in range for the
        // whole test and a change in its hit points comes from the rays.
        EntityPtr e = make_at(store, "enemy_dark_knight", {400, 440});
        e->nav_path->pi = 1;
        e->nav_path->ni = 55;
        e->motion->max_speed = 0;
        queue_insert(store, e);
        run.tick();
        return e;
    }
    // Counts the rays in the world at this moment, not those fired so far; it falls back to zero
    // after a burst.
    std::size_t rays() { return find_all_t(&store, "bullet_stage_13_sunray_obelisk").size(); }
};

TEST_F(ObeliskStage, ABrokenObeliskStaysBlockedUntilTheTowerFirstChargesThenRises) {
    const EntityPtr broken = make_at(store, "tower_stage_13_broken_sunray_obelisk", {450, 440});
    queue_insert(store, broken);
    // Two seconds show that the obelisk does not unblock by time alone.
    seconds(2);
    EXPECT_TRUE(broken->tower->blocked);
    EXPECT_FALSE(broken->ui->can_click);
    // Set by hand in place of the tower's first charge.
    broken->extra.set("summoned", Value(true));
    until([&] { return !broken->tower->blocked; }, 30 * 5);
    EXPECT_FALSE(broken->tower->blocked);
    EXPECT_TRUE(broken->ui->can_click) << "it is rebuilt through its ring";
}

TEST_F(ObeliskStage, ATapWhileUnchargedIsDroppedAndATapWhileChargedFiresTheBurstAndSpendsIt) {
    const EntityPtr o = obelisk();
    const EntityPtr foe = enemy_in_range();
    o->ui->clicked = true;  // not charged yet
    seconds(1);
    charge(o);
    // If the early tap had been kept, the charge would set it off within these two seconds.
    seconds(2);
    EXPECT_EQ(anim_of(*o), "charged_loop");
    EXPECT_EQ(rays(), 0u) << "the old tap fires nothing";
    // A copy taken before the burst, since the field itself goes on changing.
    const double hp = *foe->health->hp;
    o->ui->clicked = true;
    until([&] { return rays() > 0; }, 30 * 2);
    EXPECT_GT(rays(), 0u);
    // Back in idle_loop the burst is over, so the hit points read next are a steady base for the
    // last check.
    until([&] { return anim_of(*o) == "idle_loop"; }, 30 * 5);
    EXPECT_LT(*foe->health->hp, hp) << "the rays hurt";
    const double after = *foe->health->hp;
    o->ui->clicked = true;
    seconds(3);
    // Compared exactly: a single ray in those three seconds would lower the value.
    EXPECT_EQ(*foe->health->hp, after) << "the charge is spent";
}

TEST_F(ObeliskStage, AnObeliskBuiltBesideAChargedTowerStartsChargedAndAChargeDuringABurstStays) {
    // Has to come before obelisk(), since the obelisk asks the tower for its charge when it is
    // built.
    tower->extra.set("charged", Value(true));
    const EntityPtr o = obelisk();
    until([&] { return anim_of(*o) == "charged_loop"; }, 30 * 3);
    EXPECT_EQ(anim_of(*o), "charged_loop");
    enemy_in_range();
    o->ui->clicked = true;
    // The charge must arrive in the middle of the burst, so the test waits for the first ray
    // before giving it.
    until([&] { return rays() > 0; }, 30 * 2);
    charge(o);  // the tower completes a charge meanwhile
    // A burst that cleared the charge at its end, and not at its start, would leave the obelisk in
    // idle_loop here.
    until([&] { return anim_of(*o) == "charged_loop"; }, 30 * 6);
    EXPECT_EQ(anim_of(*o), "charged_loop") << "charged again after the burst";
}

}  // namespace
}  // namespace zq::game

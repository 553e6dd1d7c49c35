// Stage 21 on the game's own data: won by its plan and lost without one;
// the story of the campaign (the intro and its bombing, the wave-5
// watchtowers, the wave-6 switch of paths and grid, the trapdoors and
// barrels, the boss's ride in and his two forms, the end screen after the
// victory), its quick form with cutscenes skipped, the open camp of the
// other modes, the controller's and the throne's answers to the sheet's
// events, and a boss that neither leaves the fight through a polymorph nor
// blocks the stage's end when he goes without his second form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/signal.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"
#include "framework/world/wave_defs.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_21.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using stage_play_kit::program;

// Starts from the seeded options of level21 and varies them: `plan` adds the recorded win plan,
// `skip` replaces the whole list of start switches with skip_cutscenes. The plan's path is
// relative, so the tests must run from the directory that holds game/.
StageRunOptions options(double mode = GAME_MODE_CAMPAIGN, bool plan = true, bool skip = false) {
    StageRunOptions o = stage_play_kit::seeded_options("level21", mode);
    if (plan) o.plan = std::filesystem::path("game/stages/testdata/level21_win.plan");
    if (skip) o.start_switches = {"skip_cutscenes"};
    return o;
}

// An entity already marked for removal may still sit in the store, so it is passed over and counts
// as gone. With none left the result is an empty pointer, which the tests use as "not on the
// field".
EntityPtr first(Store& store, std::string_view t) {
    for (const EntityPtr& e : find_all_t(&store, t))
        if (!e->pending_removal) return e;
    return {};
}

// Keeps the same rule as `first`: an entity marked for removal adds 0, so `count` is 0 exactly
// when `first` finds nothing.
int count(Store& store, std::string_view t) {
    int n = 0;
    for (const EntityPtr& e : find_all_t(&store, t)) n += e->pending_removal ? 0 : 1;
    return n;
}

// Tower spots are found by holder id, not by template, so this walks the whole store. Ids are
// text: the lower camp's spot is "10", not the number 10.
EntityPtr holder(Store& store, std::string_view id) {
    for (const auto& [eid, e] : store.entities)
        if (e->tower_holder && e->tower && e->tower->holder_id == std::string(id) && !e->pending_removal) return e;
    return {};
}

// Open means both clickable and drawn. A missing holder also gives false, so a mistyped id would
// satisfy a check that a spot is closed; the ids used here are also checked as open in some test.
// The holder is expected to have at least one sprite.
bool spot_open(Store& store, std::string_view id) {
    const EntityPtr h = holder(store, id);
    return h && h->ui && h->ui->can_click && !h->render->sprites.front()->hidden;
}

// Gives the raw terrain value under a world position. The tests compare it by equality, so a cell
// with further bits set beside TERRAIN_LAND would not match.
std::uint32_t cell(Store& store, Vec2 at) {
    return store.services.grid->cell_type(at.x, at.y).value;
}

bool active(Store& store, int pi) {
    return store.services.path_db->is_path_active(pi);
}

// A signal's emissions with their first arguments.
struct Signals {
    // The handlers capture `this`, so the object must stay where it was built for as long as it is
    // subscribed; the tests keep it as a local next to the run. The name is copied into each
    // handler. An emission without arguments stores an empty Value, so it still counts.
    Signals(Store& store, std::initializer_list<const char*> names) {
        for (const char* n : names)
            subs.push_back(store.services.signals->subscribe(n, [this, name = std::string(n)](std::span<const Value> a) {
                args[name].push_back(a.empty() ? Value() : a[0]);
            }));
    }
    // Looks the name up with find, so that asking about a signal that has not been emitted gives 0
    // and adds no entry.
    int count(const std::string& n) const {
        const auto it = args.find(n);
        return it == args.end() ? 0 : static_cast<int>(it->second.size());
    }
    // Values stand in order of emission: args["boss_fight_start"][1] is the first argument of the
    // second emission.
    std::map<std::string, std::vector<Value>> args;
    // Declared after `args`, so the subscriptions are destroyed before the map their handlers
    // write to.
    std::vector<Subscription> subs;
};

// Every error line of a run.
std::shared_ptr<CaptureSink> capture(Store& store) {
    // The sink is shared between the run's logs and the caller. Lines logged before this call are
    // not in it, so it is added before the ticks under test.
    auto sink = std::make_shared<CaptureSink>();
    store.services.logs->add_sink(sink);
    return sink;
}

// Passes every parameter on as text, numbers too: "30" reaches the handler as a string, and
// reading it as a number is the handler's work. `params` is the function's own copy, so its
// strings can be moved from.
void dispatch(Store& store, std::string_view event, std::vector<std::string> params) {
    std::vector<Value> args;
    for (std::string& p : params) args.emplace_back(std::move(p));
    dispatch_event(store, event, args);
}

// Plays the waves out quickly: every wave is called at once and what they
// bring is taken off the field, so a test reaches the boss within a minute.
void rush_waves(StrictStageRun& run, const std::function<bool()>& until, int max_ticks = 30 * 900) {
    // The default limit is 27000 ticks, 900 seconds at 30 ticks a second. The loop ends on
    // `until`, on the end of the run or on that limit without telling which, so callers assert
    // their condition afterwards.
    Store& store = run.store();
    for (int i = 0; i < max_ticks && !until() && !run.over(); ++i) {
        // Set anew before each tick, and false once the waves are finished.
        store.force_next_wave = !store.waves_finished;
        // Enemies flagged F_BOSS stay, since the boss is what the callers wait for; an enemy with
        // no `vis` is removed. The pending_removal test keeps one enemy from being queued twice.
        for (const auto& [id, e] : store.entities)
            if (e->enemy && !e->pending_removal && !(e->vis && (e->vis->flags & F_BOSS))) queue_remove(store, e);
        run.tick();
    }
    // Cleared so that the ticks the caller plays next do not go on calling waves early.
    store.force_next_wave = false;
}

// ---- the whole stage ----

TEST(Stage21Play, TheScriptNamesWhatItsLevelFilesMustHold) {
    // Gathers the script's needs into sets, because several needs may name the same thing.
    // Templates and paths are checked as a minimum, so the script may name more; grids and manual
    // waves must match exactly, and a new one has to be added here too.
    const StageScript s = stage_21_script();
    std::set<std::string> entities, grids, waves;
    std::set<int> paths;
    for (const LevelNeed& n : s.needs) {
        for (const LevelNeed::Entities& e : n.entities) entities.insert(e.template_name);
        grids.insert(n.grids.begin(), n.grids.end());
        waves.insert(n.manual_waves.begin(), n.manual_waves.end());
        for (const LevelNeed::Path& p : n.paths) paths.insert(p.pi);
    }
    for (const char* t : {"controller_stage_21", "decal_stage_21_boss_throne", "decal_stage21_7_camino_boss",
                          "decal_stage_21_spawner", "decal_stage_21_esclavos", "bandit_princess_trickster",
                          "bandit_princess_bandit", "bandit_princess_blackguard_stage_21"})
        EXPECT_TRUE(entities.contains(t)) << t;
    EXPECT_EQ(grids, (std::set<std::string>{"level21_grid_wave6", "level21_grid_wave_boss"}));
    EXPECT_EQ(waves, (std::set<std::string>{"BOSS_1", "BOSS_2"}));
    for (const int pi : {4, 5, 6, 12, 13, 17, 18, 19, 20, 21, 22, 23}) EXPECT_TRUE(paths.contains(pi)) << pi;
}

// What one campaign play by the plan went through.
struct Story {
    // The flags start false and the counts at 0, so a moment the play does not reach fails its
    // check instead of passing unnoticed.
    StageReport report;
    bool spot_closed_at_start = false, spot_open_after_intro = false, lower_spot_open_after_wave6 = false;
    int hunters_after_intro = 0;
    // Ids, not a head count: a hunter that falls before the others arrive still counts towards the
    // seven.
    std::set<EntityId> hunters;
    bool lower_camp_walled = false, lower_camp_open = false, switched_paths = false;
    std::set<std::string> seen;
    int tricksters_from_trapdoors = 0;
    bool boss_road_shown = false, tent_open = false, throne_gone = false;
    std::set<std::string> manual_waves_run;
    std::set<EntityId> summoned_shadows;
    Value outcome;
};

// Plays the campaign by the plan to its end and samples the store after each tick, since much of
// what it looks for is gone by the end. Brief states are latched into the Story when first seen;
// lasting ones are read once the run is over.
Story play_story() {
    Story s;
    StrictStageRun run(program(), options());
    Store& store = run.store();
    Signals sig(store, {"start-cinematic", "end-cinematic", "boss_fight_start"});
    const std::shared_ptr<CaptureSink> log = capture(store);
    std::set<EntityId> trapdoors_done;
    // Ten ticks, a third of a second, are played before the starting state of the spots and the
    // grid is read.
    for (int i = 0; i < 10; ++i) run.tick();
    s.spot_closed_at_start = !spot_open(store, "10");
    s.lower_camp_walled = cell(store, {700, 250}) == TERRAIN_CLIFF;
    bool wave6 = false;
    while (!run.over()) {
        run.tick();
        // Between the end of the first cinematic and that of the second. The zero count makes this
        // repeat until hunters are found; the first tick with any fixes both values, so later
        // losses or arrivals do not change them.
        if (sig.count("end-cinematic") == 1 && s.hunters_after_intro == 0) {
            s.spot_open_after_intro = spot_open(store, "6");
            s.hunters_after_intro = count(store, "soldier_stage_21_hunter_reinforcement");
        }
        const EntityPtr controller = first(store, "controller_stage_21");
        // The controller's free field marks the switch. `wave6` makes this a single snapshot,
        // taken on the first tick that shows the field, so grid, spot and paths must all have
        // changed by then.
        if (!wave6 && controller && controller->extra.get("_wave6_open").truthy()) {
            wave6 = true;
            s.lower_camp_open = cell(store, {700, 250}) == TERRAIN_LAND;
            s.lower_spot_open_after_wave6 = spot_open(store, "10");
            s.switched_paths = active(store, 4) && active(store, 5) && active(store, 17) && active(store, 18) &&
                               !active(store, 12) && !active(store, 13);
        }
        for (const EntityPtr& h : find_all_t(&store, "soldier_stage_21_hunter_reinforcement")) s.hunters.insert(h->id);
        // Looks at the field between ticks and keeps each name once seen, so effects that last a
        // few seconds are still known at the end.
        for (const char* t : {"enemy_shadow_archer_watchtower", "enemy_crow_alchemist_watchtower", "fx_kingpin_dust_traps",
                              "fx_trickster_trapdoor", "bullet_stage_21_barrel", "fx_stage_21_cine_explosion",
                              "decal_stage_21_princess_captives", "decal_stage_21_kingpin_bomb", "fx_stage_21_destroy_camp",
                              "enemy_boss_bandit", "enemy_boss_bandit_spawn"})
            if (first(store, t)) s.seen.insert(t);
        // The chief's shadows come on his own road and bring no gold.
        if (const EntityPtr boss = first(store, "enemy_boss_bandit"))
            for (const EntityPtr& r : find_all_t(&store, "enemy_red_shadow"))
                if (r->nav_path->pi == boss->nav_path->pi && r->enemy->gold == 0) s.summoned_shadows.insert(r->id);
        // A trapdoor that has let its climber out leaves a trickster on its node.
        for (const EntityPtr& d : find_all_t(&store, "fx_trickster_trapdoor")) {
            // Passes over trapdoors already counted and those whose third sprite is still shown.
            if (trapdoors_done.contains(d->id) || d->render->sprites[2]->hidden == false) continue;
            // With the second sprite visible, a trickster within 2 units of the trapdoor counts as
            // its climber. Recording the trapdoor's id limits it to one count over all the ticks
            // it stays open; without a match it is looked at again next tick.
            if (!d->render->sprites[1]->hidden)
                for (const EntityPtr& t : find_all_t(&store, "enemy_trickster"))
                    if (distance(where(*t), where(*d)) < 2) {
                        trapdoors_done.insert(d->id);
                        ++s.tricksters_from_trapdoors;
                        break;
                    }
        }
        // Either pointer may be empty: no wave database, or no status for that name. The running
        // state is recorded as it happens, because BOSS_1 is stopped when the second form takes
        // over.
        if (WaveDb* w = wave_db_of(store))
            for (const char* m : {"BOSS_1", "BOSS_2"})
                if (const WaveStatus* st = w->get_wave_status(m); st && st->state == WaveState::running) s.manual_waves_run.insert(m);
    }
    // From here on the state is the one the stage ended in: boss road, tent grid, throne and
    // custom outcome are all expected to have reached their last form.
    s.report = run.report();
    if (const EntityPtr road = first(store, "decal_stage21_7_camino_boss")) s.boss_road_shown = !road->render->sprites.front()->hidden;
    s.tent_open = cell(store, {610, 400}) == TERRAIN_LAND;
    s.throne_gone = !first(store, "decal_stage_21_boss_throne");
    s.outcome = store.custom_game_outcome;
    // Adds one failure per error line with its logger and text. ADD_FAILURE does not stop the
    // function, so the rest of the story is still checked.
    for (const LogRecord& r : log->records())
        if (r.level == LogLevel::error) ADD_FAILURE() << r.logger << ": " << r.text;
    EXPECT_EQ(sig.count("start-cinematic"), 3) << "the intro, the wave-6 bombing and the boss's ride";
    EXPECT_GE(sig.count("boss_fight_start"), 1);
    return s;
}

// One winning play feeds all the story's checks. The hunters add up as 2 escorts + 2 climbers = 4
// after the intro, and 4 + 3 = 7 ids by the end.
TEST(Stage21Play, APlanWinsTheWholeStoryAndNoPlanLoses) {
    const Story s = play_story();
    EXPECT_EQ(s.report.outcome, "victory");
    EXPECT_TRUE(s.report.waves_finished);
    EXPECT_EQ(s.report.errors, 0);
    EXPECT_TRUE(s.spot_closed_at_start) << "the lower camp hides its spots";
    EXPECT_TRUE(s.spot_open_after_intro) << "the intro's bombing reveals the front's";
    EXPECT_TRUE(s.lower_spot_open_after_wave6) << "the wave-6 bombing reveals the lower camp's";
    EXPECT_EQ(s.hunters_after_intro, 4) << "two escorts and two climbers";
    EXPECT_EQ(s.hunters.size(), 7u) << "three more march in at wave 6";
    EXPECT_TRUE(s.lower_camp_walled);
    EXPECT_TRUE(s.lower_camp_open) << "the wave-6 grid is laid over the camp";
    EXPECT_TRUE(s.switched_paths) << "paths 4, 5, 17, 18 open, 12 and 13 close";
    for (const char* t : {"enemy_shadow_archer_watchtower", "enemy_crow_alchemist_watchtower", "fx_kingpin_dust_traps",
                          "fx_trickster_trapdoor", "bullet_stage_21_barrel", "fx_stage_21_cine_explosion",
                          "decal_stage_21_princess_captives", "decal_stage_21_kingpin_bomb", "fx_stage_21_destroy_camp",
                          "enemy_boss_bandit"})
        EXPECT_TRUE(s.seen.contains(t)) << t;
    EXPECT_GT(s.tricksters_from_trapdoors, 0);
    EXPECT_TRUE(s.manual_waves_run.contains("BOSS_1"));
    EXPECT_FALSE(s.summoned_shadows.empty()) << "the chief on his cart summons red shadows behind him";
    // No soldier holds the cart, so only the plan's towers bring it down.
    EXPECT_TRUE(s.seen.contains("enemy_boss_bandit_spawn")) << "the chief comes out of his broken cart";
    EXPECT_TRUE(s.manual_waves_run.contains("BOSS_2"));
    EXPECT_TRUE(s.boss_road_shown) << "the tent's explosion reveals the boss road";
    EXPECT_TRUE(s.tent_open) << "and lays the boss grid";
    EXPECT_TRUE(s.throne_gone) << "the throne jumps out before the boss arrives";
    EXPECT_EQ(rec(s.outcome, "next_item_name").string_or(""), "level_21_end");
    EXPECT_TRUE(rec(s.outcome, "after_victory_screen").truthy());

    // The same level and mode with the plan left out: the defeat shows that the victory above
    // comes from the plan's towers and not from a stage that wins itself.
    const StageReport lost = strict_run_stage(program(), options(GAME_MODE_CAMPAIGN, false));
    EXPECT_EQ(lost.outcome, "defeat");
    EXPECT_EQ(lost.errors, 0);
}

TEST(Stage21Story, SkippedCutscenesSetTheCampUpAtOnce) {
    StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
    Store& store = run.store();
    Signals sig(store, {"start-cinematic"});
    // A condition that is always false makes tick_until play its full limit, here 90 ticks or 3
    // seconds. The other tests use the same form to let time pass.
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 3);
    EXPECT_EQ(count(store, "soldier_stage_21_hunter_reinforcement"), 4) << "escorts by the heroes and the two climbers";
    // Counts cannot be negative, so a sum of 0 means that none of the three princesses is on the
    // field.
    EXPECT_EQ(count(store, "bandit_princess_trickster") + count(store, "bandit_princess_bandit") +
                  count(store, "bandit_princess_blackguard_stage_21"),
              0);
    const EntityPtr captives = first(store, "decal_stage_21_princess_captives");
    ASSERT_TRUE(captives);
    EXPECT_FALSE(captives->extra.get("play_in").truthy()) << "no entrance";
    EXPECT_TRUE(spot_open(store, "6"));
    EXPECT_FALSE(spot_open(store, "10")) << "the lower camp waits for wave 6";
    EXPECT_EQ(sig.count("start-cinematic"), 0);
    // Includes 4, 5, 17 and 18, which the full story sees open after the wave-6 switch: skipping
    // the cutscenes must not open them early.
    for (const int pi : {6, 19, 20, 21, 22, 23, 4, 5, 17, 18}) EXPECT_FALSE(active(store, pi)) << pi;
}

// ---- the open camp ----

struct OpenCampCase {
    const char* name;
    double mode;
    // Also decides the expected `no_boss` of the slaves' delayed play, which is its opposite.
    bool throne_stays;
};

// Both modes must come to the same open camp; the throne and the slaves' `no_boss` field are where
// they differ.
TEST(Stage21OpenCamp, EveryPathIsOpenAndOnlyTheHeroicThroneStays) {
    const OpenCampCase cases[] = {{"heroic", GAME_MODE_HEROIC, true}, {"iron", GAME_MODE_IRON, false}};
    for (const OpenCampCase& c : cases) {
        SCOPED_TRACE(c.name);
        StrictStageRun run(program(), options(c.mode, false));
        Store& store = run.store();
        store.lives = 1000;  // no towers: the waves must not end the run
        stage_play_kit::tick_until(run, [] { return false; }, 30 * 3);
        for (const int pi : {1, 2, 3, 4, 5, 6, 17, 18, 19, 20, 21, 22, 23}) EXPECT_TRUE(active(store, pi)) << pi;
        // 12 and 13 are the paths that the campaign closes at wave 6, so the open camp matches the
        // state after that switch.
        for (const int pi : {12, 13}) EXPECT_FALSE(active(store, pi)) << pi;
        EXPECT_TRUE(spot_open(store, "10"));
        // The same cell that the campaign story reads as the opened tent.
        EXPECT_EQ(cell(store, {610, 400}), TERRAIN_LAND) << "the boss grid is laid";
        EXPECT_FALSE(first(store, "decal_stage21_7_camino_boss")->render->sprites.front()->hidden);
        EXPECT_TRUE(first(store, "decal_stage_21_spawner")->render->sprites.front()->hidden);
        EXPECT_EQ(static_cast<bool>(first(store, "decal_stage_21_boss_throne")), c.throne_stays);
        const EntityPtr slaves = first(store, "decal_stage_21_esclavos");
        // Heroic keeps the throne, so `no_boss` must be false; iron has no throne, so it must be
        // true.
        EXPECT_EQ(slaves->delayed_play->extra.get("no_boss").truthy(), !c.throne_stays);
    }
}

TEST(Stage21OpenCamp, TheHeroicThroneThrowsItsBarrels) {
    StrictStageRun run(program(), options(GAME_MODE_HEROIC, false));
    Store& store = run.store();
    store.lives = 1000;  // no towers: the waves must not end the run
    bool barrel = false;
    // `barrel` is latched inside the condition, so the wait ends on the first barrel seen, with a
    // limit of 1800 ticks or one minute.
    stage_play_kit::tick_until(run, [&] { return barrel = barrel || first(store, "bullet_stage_21_barrel"); }, 30 * 60);
    EXPECT_TRUE(barrel);
}

// ---- the sheet's events ----

struct TrapdoorCase {
    const char* name;
    bool stop_spawns;
    int tricksters;
};

// Both cases send the same request and both must show the dust. They part afterwards: stopping the
// spawns once the request is under way must still keep the trickster in, while the trapdoor closes
// and goes in either case.
TEST(Stage21Controller, ATricksterRequestOpensATrapdoorUnlessSpawnsAreStopped) {
    const TrapdoorCase cases[] = {{"served", false, 1}, {"stopped", true, 0}};
    for (const TrapdoorCase& c : cases) {
        SCOPED_TRACE(c.name);
        StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
        Store& store = run.store();
        stage_play_kit::tick_until(run, [] { return false; }, 30 * 2);
        // Clears the field so that a trickster from elsewhere is not taken for the one requested.
        for (const auto& [id, e] : store.entities)
            if (e->enemy) queue_remove(store, e);
        // Asks for a trickster on path 1, with 30 given twice; the test expects it near node 30 of
        // that path, the point `at` below.
        dispatch(store, "stage_21_spawn_on_path", {"enemy_trickster", "1", "30", "30"});
        run.tick();
        run.tick();
        const EntityPtr dust = first(store, "fx_kingpin_dust_traps");
        ASSERT_TRUE(dust);
        const EntityPtr throne = first(store, "decal_stage_21_boss_throne");
        // The request is either still queued or already being played, and the throne may have
        // moved from one to the other by this tick: 1 + 0 and 0 + 1 both give 1.
        EXPECT_EQ(throne->extra.get("trapdoors_queued").number_or(0) + (throne->extra.get("trapdoors_playing").truthy() ? 1 : 0), 1)
            << "the throne calls the trapdoors";
        // Set after the dust has appeared, so the flag must be honoured by a request already
        // accepted and not just by new ones.
        if (c.stop_spawns) first(store, "controller_stage_21")->extra.set("_spawns_stopped", true);
        int tricksters = 0;
        const Vec2 at = *store.services.path_db->node_pos({1, 1, 30});
        // Collects ids over the 6 seconds: a trickster near the node for many ticks counts once,
        // and one that walks on is not lost.
        std::set<EntityId> near;
        stage_play_kit::tick_until(run, [&] {
            for (const EntityPtr& t : find_all_t(&store, "enemy_trickster"))
                if (distance(where(*t), at) < 30) near.insert(t->id);
            return false;
        }, 30 * 6);
        tricksters = static_cast<int>(near.size());
        EXPECT_EQ(tricksters, c.tricksters);
        EXPECT_FALSE(first(store, "fx_trickster_trapdoor")) << "the trapdoor closes and goes";
    }
}

// A watchtower that nobody brings down leaves at the end of its time where
// it stands, with its effect, and the player gets no gold for it.
TEST(Stage21Controller, AWatchtowerLeftStandingLeavesAtItsTimeWithoutGold) {
    const std::pair<const char*, const char*> cases[] = {{"enemy_shadow_archer_watchtower", "12"},
                                                         {"enemy_crow_alchemist_watchtower", "13"}};
    for (const auto& [t, path] : cases) {
        SCOPED_TRACE(t);
        StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
        Store& store = run.store();
        store.lives = 1000;  // no towers: the waves must not end the run
        stage_play_kit::tick_until(run, [] { return false; }, 30 * 2);
        stage_play_kit::clear_enemies(store);
        dispatch(store, "stage_21_spawn_on_path", {t, path, "30", "34"});
        // Waits up to 3 seconds for the tower to appear and stops on the first tick that shows it,
        // so `start` below is close to its arrival.
        stage_play_kit::tick_until(run, [&] { return bool(first(store, t)); }, 30 * 3);
        const EntityPtr tower = first(store, t);
        ASSERT_TRUE(tower);
        const Value duration = tower->extra.get("duration");
        ASSERT_TRUE(duration.is_number());
        // Time and gold are read before the wait, as the baseline for the lifetime and for the
        // unchanged purse.
        const double start = store.tick_ts;
        const double gold = store.player_gold;
        // Only the watchtower stays on the field: nobody fights it.
        const auto alone = [&] {
            // Called on every tick, because waves and reinforcements may bring new units during
            // the tower's lifetime.
            for (const auto& [id, e] : store.entities)
                if (!e->pending_removal && e != tower && (e->enemy || e->soldier)) queue_remove(store, e);
        };
        stage_play_kit::tick_until(run, [&] {
            alone();
            // Leaving shows as a removal mark or as absence from the store, depending on when the
            // tick is sampled. `tower` shares ownership, so the entity can still be read
            // afterwards. The limit is 5 seconds beyond the duration: a duration of 20 would allow
            // 750 ticks.
            return tower->pending_removal || !store.entities.contains(tower->id);
        }, static_cast<int>((duration.as_number() + 5) * 30));
        const double lasted = store.tick_ts - start;
        // Allows two ticks of difference, about 0.067 seconds, since both ends are seen only at
        // tick boundaries.
        EXPECT_NEAR(lasted, duration.as_number(), 2.0 / 30);
        // One more tick lets a removal that was merely marked take effect before the store is
        // checked.
        run.tick();
        EXPECT_FALSE(store.entities.contains(tower->id)) << "gone from the field";
        EXPECT_FALSE(tower->health->dead) << "it left, it was not killed";
        EXPECT_EQ(store.player_gold, gold);
        const EntityPtr fx = first(store, "fx_stage_21_watchtower_timeout");
        ASSERT_TRUE(fx);
        EXPECT_LT(distance(where(*fx), where(*tower)), 1);
    }
}

TEST(Stage21Throne, ABarrelLandsOnItsZoneAndLetsAStunnedEnemyOutAnUnknownZoneIsLogged) {
    StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
    Store& store = run.store();
    const std::shared_ptr<CaptureSink> log = capture(store);
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 2);
    for (const auto& [id, e] : store.entities)
        if (e->enemy) queue_remove(store, e);
    run.tick();
    // The unknown zone goes first, so the test also shows that its refusal does not hold up the
    // valid throw after it.
    dispatch(store, "stage_21_throw_barrel", {"enemy_grizzly", "9"});
    dispatch(store, "stage_21_throw_barrel", {"enemy_grizzly", "2"});
    EntityPtr sign, barrel, grizzly;
    // Sign and barrel are kept from the first tick that shows them, as they may be gone once the
    // enemy is out. The wait ends with the grizzly, the last of the three to be needed.
    stage_play_kit::tick_until(run, [&] {
        if (!sign) sign = first(store, "decal_stage_21_barrel_sign");
        if (!barrel) barrel = first(store, "bullet_stage_21_barrel");

        grizzly = first(store, "enemy_grizzly");
        return static_cast<bool>(grizzly);
    }, 30 * 10);
    ASSERT_TRUE(sign) << "the sign marks the landing first";
    ASSERT_TRUE(barrel);
    ASSERT_TRUE(grizzly);
    // The landing point may vary within the zone, so the check is a distance of less than 90 from
    // (380, 445), not an exact place.
    EXPECT_LT(distance(where(*grizzly), {380, 445}), 70 + 20) << "inside zone 2";
    // The grizzly has just been seen for the first time; its stun is checked one tick later.
    run.tick();
    EXPECT_TRUE(grizzly->unit && grizzly->unit->is_stunned) << "the fall stuns it";
    EXPECT_FALSE(first(store, "decal_stage_21_barrel_sign")) << "the sign goes with its barrel";
    // Five more seconds leave time for a late second barrel, so a count of 1 also rules out a
    // delayed throw for zone 9.
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 5);
    EXPECT_EQ(count(store, "enemy_grizzly"), 1) << "the unknown zone threw nothing";
    const std::vector<std::string> errors = log->texts(LogLevel::error);
    // Compares the whole text of the line, so a change to the message's wording must be made here
    // as well.
    EXPECT_NE(std::find(errors.begin(), errors.end(), "throw_barrel: zona inválida 9"), errors.end());
}

// ---- the boss ----

TEST(Stage21Boss, BothFormsRefuseWhatWouldTakeThemOutOfTheFight) {
    StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
    Store& store = run.store();
    for (const char* t : {"enemy_boss_bandit", "enemy_boss_bandit_spawn"}) {
        // The bans are read from the template, so they hold for what is created from it unless
        // something changes them later. Each flag is tested on its own, so a failure names the one
        // that is missing.
        const EntityPtr tpl = store.services.db->find_template(t);
        ASSERT_TRUE(tpl && tpl->vis) << t;
        for (const std::uint32_t ban : {F_POLYMORPH, F_EAT, F_INSTAKILL, F_TWISTER})
            EXPECT_TRUE(tpl->vis->bans & ban) << t << " " << ban;
    }
    // The alchemist's gold curse on the second form: refused, it stays itself.
    EntityPtr boss = store.services.db->create_entity("enemy_boss_bandit_spawn");
    // Created by hand, the boss needs its place on the road set: path 1, subpath 1, node 20, with
    // the position taken from the same node so that the two agree.
    boss->nav_path->pi = 1;
    boss->nav_path->spi = 1;
    boss->nav_path->ni = 20;
    boss->pos->x = store.services.path_db->node_pos({1, 1, 20})->x;
    boss->pos->y = store.services.path_db->node_pos({1, 1, 20})->y;
    queue_insert(store, boss);
    // Brings the boss onto the field first, because the curse below refers to it by id.
    run.tick();
    EntityPtr curse = store.services.db->create_entity("mod_alchemist_ult_polymorph");
    curse->modifier->target_id = boss->id;
    queue_insert(store, curse);
    stage_play_kit::tick_until(run, [] { return false; }, 30);
    // A polymorph would put another creature in its place, so the check is that this very id
    // remains and that no gold creature has appeared.
    EXPECT_TRUE(store.entities.contains(boss->id) && !boss->pending_removal);
    EXPECT_FALSE(first(store, "enemy_alchemist_gold_creature"));
}

// Deals a blow that leaves the boss at 0, as towers would.
void strike(Store& store, const EntityPtr& boss) {
    // Twice the full health in one blow: a boss with 1000 health is dealt 2000. The damage is
    // queued, so the caller has to tick before looking for its effect.
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->target_id = boss->id;
    d->damage->value = boss->health->hp_max * 2;
    d->damage->damage_type = DAMAGE_TRUE;
    queue_damage(store, d);
}

// Follows the hand-over between the forms: each announces itself with its own id and brings its
// own manual wave, BOSS_1 and then BOSS_2, and the fight's end is signalled once, after the
// second.
TEST(Stage21Boss, BothFormsAreFoughtWithTheirWavesAndTheVictoryLeadsToTheEndScreen) {
    StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
    Store& store = run.store();
    Signals sig(store, {"boss_fight_start", "boss_fight_start_tweened", "boss_fight_end"});
    store.lives = 1000;
    rush_waves(run, [&] { return sig.count("boss_fight_start") > 0; });
    ASSERT_EQ(sig.count("boss_fight_start"), 1);
    WaveDb& waves = *wave_db_of(store);
    const WaveState boss_1 = waves.get_wave_status("BOSS_1")->state;
    // The wave may have been asked for in this tick and not have begun, so pending is accepted as
    // well as running.
    EXPECT_TRUE(boss_1 == WaveState::pending || boss_1 == WaveState::running);
    const EntityPtr first_form = first(store, "enemy_boss_bandit");
    ASSERT_TRUE(first_form);
    EXPECT_EQ(sig.args["boss_fight_start"][0].number_or(0), static_cast<double>(first_form->id));
    strike(store, first_form);
    EntityPtr second;
    // The condition assigns `second` and tests it, so the entity that ends the wait is the one
    // used below.
    stage_play_kit::tick_until(run, [&] { return static_cast<bool>(second = first(store, "enemy_boss_bandit_spawn")); }, 30 * 10);
    ASSERT_TRUE(second) << "the first form leaves the second";
    stage_play_kit::tick_until(run, [&] { return sig.count("boss_fight_start") > 1; }, 30 * 5);
    EXPECT_EQ(sig.count("boss_fight_start_tweened"), 1) << "the bar comes back for the second form";
    ASSERT_EQ(sig.count("boss_fight_start"), 2);
    EXPECT_EQ(sig.args["boss_fight_start"][1].number_or(0), static_cast<double>(second->id));
    // Relies on the order of WaveState: done and whatever comes after it count as stopped, so
    // reordering the enum would change this check.
    EXPECT_GE(static_cast<int>(waves.get_wave_status("BOSS_1")->state), static_cast<int>(WaveState::done)) << "stopped";
    const WaveState boss_2 = waves.get_wave_status("BOSS_2")->state;
    EXPECT_TRUE(boss_2 == WaveState::pending || boss_2 == WaveState::running);
    // The first form's fall is not the end of the fight, so the signal must still be absent here.
    EXPECT_EQ(sig.count("boss_fight_end"), 0);
    strike(store, second);
    // Plays on for 30 seconds instead of stopping at the signal, so that a second boss_fight_end
    // would be counted and the stage has time to reach its outcome.
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 30);
    EXPECT_EQ(sig.count("boss_fight_end"), 1);
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(rec(store.custom_game_outcome, "next_item_name").string_or(""), "level_21_end");
}

// The stage must not wait for ever for a second form: removal without death still has to give one
// boss_fight_end, the victory and the same end screen.
TEST(Stage21Boss, AFirstFormGoneWithoutItsSecondStillEndsInTheVictory) {
    StrictStageRun run(program(), options(GAME_MODE_CAMPAIGN, false, true));
    Store& store = run.store();
    Signals sig(store, {"boss_fight_start", "boss_fight_end"});
    store.lives = 1000;
    rush_waves(run, [&] { return sig.count("boss_fight_start") > 0; });
    ASSERT_EQ(sig.count("boss_fight_start"), 1);
    const EntityPtr boss = first(store, "enemy_boss_bandit");
    ASSERT_TRUE(boss);
    // Taken off the stage with no death and so no second form.
    queue_remove(store, boss);
    // The outcome must come within these 30 seconds, 900 ticks, with no blow struck and no second
    // form on the field at the end.
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 30);
    EXPECT_EQ(run.report().outcome, "victory");
    EXPECT_EQ(sig.count("boss_fight_end"), 1);
    EXPECT_FALSE(first(store, "enemy_boss_bandit_spawn"));
    EXPECT_EQ(rec(store.custom_game_outcome, "next_item_name").string_or(""), "level_21_end");
}

}  // namespace
}  // namespace zq::game

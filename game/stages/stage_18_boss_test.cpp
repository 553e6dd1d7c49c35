// Stage 18's foes on the game's own data, set on a real stage: the villain's
// bolts and his queue of casts, the jail tapped open through the GUI or
// left to run out, the illusions bursting and the last one turning real,
// the bell's rays, the statue's explosion and the lava demon's rise and
// casts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/core/signal_test_kit.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::tap;

// The single foes stand on stage 17, whose roads and towers are real and
// whose script leaves them alone (stage 18's own script drives its own
// villain and demon); they find what they need by template. The whole
// stage 18 is played below.
constexpr const char* k_level = "level17";

// Checks stage 18's foes by playing real stage data and reading what shows in the store, the
// signals and the log. The fixture runs a strict stage, ticked once and given plenty of lives, on
// which a test places single foes with `add` and `soldier_at` and then moves time on with `ticks`
// or `seconds`. Those two clear foreign enemies before each tick, so a test that watches summoned
// enemies calls `run.tick()` itself. Commands reach a controller through `event`, which calls its
// bound handler as a wave sheet would. Tests that need the GUI, the signals or stage 18's own
// roads build their own run instead of using the fixture.
struct FoesStage : ::testing::Test {
    StrictStageRun run{stage_play_kit::shared_stage_program(), stage_play_kit::seeded_options(k_level, GAME_MODE_CAMPAIGN)};
    Store& store = run.store();

    void SetUp() override {
        run.tick();
        // A large stock of lives, so that enemies getting through do not end the run in the middle
        // of a test.
        store.lives = 1000;
    }
    // Builds an entity and queues it. A template that cannot be made has already failed the test
    // by the time the null pointer comes back.
    EntityPtr add(std::string_view t, Vec2 at) {
        EntityPtr e = make_at(store, t, at);
        EXPECT_TRUE(e) << t;
        if (!e) return e;
        // The sprite clocks start at the current tick; otherwise an animation would count its time
        // from whatever the template holds.
        if (e->render)
            for (const Ref<Sprite>& s : e->render->sprites) s->ts = store.tick_ts;
        // The entity is queued, not yet in the store, so tests let a tick pass before they look it
        // up there.
        queue_insert(store, e);
        return e;
    }
    // A soldier standing still at a point.
    EntityPtr soldier_at(Vec2 at) {
        // Speed 0 alone would leave a rally point elsewhere, so the rally position and its centre
        // are both moved to the soldier's own point and it has nowhere to go.
        EntityPtr s = add("soldier_militia", at);
        s->motion->max_speed = 0;
        if (s->nav_rally) {
            if (s->nav_rally->pos) {
                s->nav_rally->pos->x = at.x;
                s->nav_rally->pos->y = at.y;
            }
            s->nav_rally->center = at;
        }
        return s;
    }
    // Removes enemies that the stage sends in but spares templates whose names start with
    // `enemy_stage_18`. Demons and elementals summoned by these foes do not have that prefix, so
    // they are removed as well.
    void clear_enemies() {
        for (const auto& [id, e] : store.entities)
            if (e->enemy && !e->pending_removal && !e->template_name.view().starts_with("enemy_stage_18"))
                queue_remove(store, e);
    }
    void ticks(int n) {
        // The clearing comes before the tick, so enemies that spawn in the last tick are still
        // there when this returns.
        for (int i = 0; i < n; ++i) {
            clear_enemies();
            run.tick();
        }
    }
    // Rounded because 1 / tick_length may fall just short of a whole number; a tick of 1/30 s
    // gives 30.
    int per_s() const { return static_cast<int>(std::lround(1 / store.tick_length)); }
    // Plays on for `s` seconds of the stage's clock.
    void seconds(double s) {
        // The 1e-9 absorbs rounding in the summed clock. Without it, 2 s at 30 ticks a second
        // could take 61 ticks instead of 60.
        const double until = store.tick_ts + s - 1e-9;
        while (store.tick_ts < until && !run.over()) {
            clear_enemies();
            run.tick();
        }
    }
    std::vector<EntityPtr> all(std::string_view t) { return find_all_t(&store, t); }
    // Calls the handler the template binds under the event name, as a wave
    // sheet's event row does, with the row's cells as text.
    void event(const EntityPtr& e, std::string_view name, std::vector<Value> cells) {
        ASSERT_TRUE(e->events) << name;
        // The first entry of that name is called and the search ends. An event the template does
        // not bind fails the test, so a renamed event cannot pass unnoticed.
        for (const Ref<Event>& ev : e->events->list)
            if (ev->name == Name(name)) {
                ev->on_event(e, store, name, cells);
                return;
            }
        ADD_FAILURE() << "no handler for " << name;
    }
    // Lists the waiting casts from first to last. A controller without a `_queue` table gives an
    // empty list, and an entry without a skill gives an empty string.
    std::vector<std::string> queued_skills(const EntityPtr& c) {
        std::vector<std::string> out;
        if (const Table* q = c->extra.get("_queue").if_table())
            for (const Value& v : q->array()) out.emplace_back(rec(v, "skill").string_or(""));
        return out;
    }
};

// ---- the villain on his balcony ----

TEST_F(FoesStage, AGemBlastAimsAtEverySoldierNearTheSigilBeforeAnyTakesASecondBolt) {
    const EntityPtr villain = add("controller_stage_18_vuduva", {512, 700});
    add("decal_stage_18_vuduva_body", {512, 700});
    const Vec2 sigil = point_of(villain->extra.get("sigil_pos")).value();
    const EntityPtr a = soldier_at(sigil + Vec2{-40, 0});
    const EntityPtr b = soldier_at(sigil + Vec2{40, 10});
    // Puts the stage at the wave from which the villain's own data lets the gem blast start, so
    // the test follows the data if that number changes.
    store.wave_group_number = rec(villain->extra.get("gem_blast"), "start_wave").number_or(1);
    std::map<EntityId, EntityId> bolts;  // bolt -> its target
    // Up to 20 s of ticks, ended as soon as three bolts were seen. Bolts are noted by id while
    // they fly, because one may land and leave before the last is shot.
    for (int i = 0; i < per_s() * 20 && bolts.size() < 3; ++i) {
        ticks(1);
        for (const EntityPtr& bolt : all("bullet_stage_18_vuduva_bolt"))
            if (!bolts.contains(bolt->id)) bolts[bolt->id] = bolt->bullet->target_id.value_or(0);
    }
    ASSERT_EQ(bolts.size(), 3u) << "three shot frames, three bolts";
    std::multiset<EntityId> targets;
    for (const auto& [bolt, target] : bolts) targets.insert(target);
    // The three checks together force a split of two and one: the sum of 3 rules out any other
    // target, and the two minimums rule out all three bolts going to one soldier.
    EXPECT_EQ(targets.count(a->id) + targets.count(b->id), 3u);
    EXPECT_GE(targets.count(a->id), 1u);
    EXPECT_GE(targets.count(b->id), 1u);
    // Time for the bolts to fly. The hit points are summed over both soldiers, so the check does
    // not depend on which of them is hit first.
    seconds(1.5);
    EXPECT_LT(a->health->hp.value_or(0) + b->health->hp.value_or(0), a->health->hp_max + b->health->hp_max)
        << "the bolts land";
    EXPECT_EQ(run.report().errors, 0);
}

TEST_F(FoesStage, AGemBlastThatFindsNobodyIsTriedAgainTwoSecondsLaterWithoutCasting) {
    const EntityPtr villain = add("controller_stage_18_vuduva", {512, 700});
    const EntityPtr body = add("decal_stage_18_vuduva_body", {512, 700});
    const Value& gb = villain->extra.get("gem_blast");
    store.wave_group_number = rec(gb, "start_wave").number_or(1);
    const double cooldown = rec(gb, "cooldown").number_or(0);
    // Nobody near the sigil through the first cooldown: the try finds nobody.
    bool cast_played = false;
    const double start = store.tick_ts;
    // Half a second past the cooldown, so the first try has surely been made and has found nobody
    // when the loop ends.
    while (store.tick_ts - start < cooldown + 0.5) {
        ticks(1);
        // Looked at in each tick and remembered, since a cast animation could begin and end
        // between two looks spaced further apart.
        cast_played = cast_played || body->render->sprites[0]->name == Name("cast_gem");
    }
    EXPECT_FALSE(cast_played) << "no soldier, no cast";
    EXPECT_TRUE(all("bullet_stage_18_vuduva_bolt").empty());
    const Vec2 sigil = point_of(villain->extra.get("sigil_pos")).value();
    soldier_at(sigil);
    // The wait for the bolt is measured from here and bounded by a full cooldown, which keeps a
    // villain that never shoots from hanging the test.
    const double placed = store.tick_ts;
    while (store.tick_ts - placed < cooldown && all("bullet_stage_18_vuduva_bolt").empty()) ticks(1);
    ASSERT_FALSE(all("bullet_stage_18_vuduva_bolt").empty());
    // Two seconds at most until the next try, and two more for the cast to reach its first shot.
    EXPECT_LT(store.tick_ts - placed, 2 + 2) << "the next try comes 2 s after the empty one, not a cooldown later";
}

TEST_F(FoesStage, EventsHeldDuringACinematicAreCastInOrderAndBoltsOffDropsTheGemBlasts) {
    const EntityPtr villain = add("controller_stage_18_vuduva", {512, 700});
    add("decal_stage_18_vuduva_body", {512, 700});
    store.wave_group_number = 5;
    ticks(2);
    villain->extra.set("hold_casts", true);
    // Pushed straight to the front of the queue, so that `vuduva_bolts_off` has something to drop
    // and the two later commands must move up to places 1 and 2.
    villain->extra.get("_queue").as_table()->push(Value(Table::make_record({{"skill", "gem_blast"}})));
    // The second cell is no known group and the first is a valid number, so only the group has to
    // fall back.
    event(villain, "vuduva_summon_demons", {Value("1"), Value("nine")});
    // A count that is no number and two empty cells: the count must come from the villain's own
    // default and the holder group must become "*".
    event(villain, "vuduva_disable_towers", {Value("x"), Value(""), Value("")});
    event(villain, "vuduva_bolts_off", {});
    seconds(2);
    EXPECT_EQ(queued_skills(villain), (std::vector<std::string>{"summon_demons", "disable_towers"}))
        << "nothing cast while held; the gem blast dropped";
    // Table places count from 1, so at(1) is the demon summons now that the gem blast ahead of it
    // is gone.
    const Table* q = villain->extra.get("_queue").if_table();
    EXPECT_EQ(rec(q->at(1), "group"), Value(1)) << "an unknown group falls back to the default";
    EXPECT_EQ(rec(q->at(2), "count"), villain->extra.get("disable_default_count"));
    EXPECT_EQ(rec(q->at(2), "holder_group"), Value("*"));
    villain->extra.set("hold_casts", false);
    std::vector<double> spawned_at;
    for (int i = 0; i < per_s() * 6; ++i) {
        // Ticks the run directly, because `ticks` would clear the summoned demons away before they
        // could be counted.
        run.tick();
        for (const EntityPtr& d : all("enemy_demon_spawn"))
            if (spawned_at.size() < 3 && !d->extra.get("_seen_by_test").truthy()) {
                d->extra.set("_seen_by_test", true);
                spawned_at.push_back(store.tick_ts);
            }
    }
    ASSERT_EQ(spawned_at.size(), 3u) << "group 1's three demons";
    // Demons come one after another, at least 0.4 s apart; the 1e-6 allows for rounding of the
    // tick clock.
    EXPECT_GE(spawned_at[1] - spawned_at[0], 0.4 - 1e-6);
    EXPECT_EQ(all("decal_stage_18_demon_circle").size(), 1u);
    EXPECT_TRUE(queued_skills(villain).empty()) << "the tower cast came next and found no tower";
    EXPECT_EQ(all("bullet_stage_18_vuduva_bolt").size(), 0u) << "no gem blast once the bolts are off";
}

// ---- the jail ----

struct JailCase {
    // Names the case in the trace, so a failure tells which row of the table it came from.
    const char* what;
    int taps;
    std::optional<double> duration;  // from the event
    // 0 goes with the case that is tapped free at once, a positive number is the event's own time,
    // and -1 tells the test to add up the jail's `click_time` and `lock_duration` instead.
    double blocked_until;            // seconds after the jail's insertion
};

// Runs a fresh GUI play for each case, so that no jail, tower or tap carries over. The taps go
// through the GUI, which is why the bare fixture is not enough here.
TEST(Stage18Jail, TapsInsideTheWindowFreeTheTowerElseItStaysLockedForTheEventsOrItsOwnTime) {
    for (const JailCase& c : {JailCase{"five taps", 5, std::nullopt, 0},
                              JailCase{"no tap, the event's 6 s", 0, 6.0, 6},
                              JailCase{"two taps, its own lock", 2, std::nullopt, -1}}) {
        SCOPED_TRACE(c.what);
        GuiPlay play{GuiPlayOptions{.level = "level18", .mode = GAME_MODE_HEROIC}};
        Store& store = play.store();
        store.lives = 1000;
        // Taps need a working GUI; the shown wave flag is taken as the sign that it is up, with 60
        // s as the limit.
        ASSERT_TRUE(play.play_until([&] { return play.shown("wave_flag"); }, 60)) << "the GUI is up";
        EntityPtr tower = make_at(store, "tower_archers_lvl1", {330, 330});
        ASSERT_TRUE(tower);
        queue_insert(store, tower);
        // The tower must be in the store before the jail is queued, since the jail finds it by its
        // id.
        play.frames(2);
        EntityPtr jail = store.services.db->create_entity("mod_stage_18_vuduva_tower_jail");
        jail->modifier->target_id = tower->id;
        // Overrides the template's duration as the event would. The cases without a value keep the
        // jail's own timing.
        if (c.duration) jail->modifier->duration = *c.duration;
        queue_insert(store, jail);
        play.frames(1);
        const double inserted = store.tick_ts;
        ASSERT_TRUE(tower->tower->blocked) << "jailed";
        play.play_until([&] { return jail->render->sprites[0]->name == Name("tap_loop"); }, 2);
        play.frames(5);  // a tap at the window's opening does not count
        for (int i = 0; i < c.taps; ++i) {
            tap(play, jail);
            // Some frames between taps let one be handled before the next arrives, so five taps
            // count as five.
            play.frames(5);
        }
        const double lock = jail->extra.get("lock_duration").number_or(0);
        const double window = jail->extra.get("click_time").number_or(0);
        const double until = c.blocked_until >= 0 ? c.blocked_until : -1;
        if (c.taps >= 5) {
            play.frames(30);
            // Checks the short way out: enough taps remove the jail and unblock the tower, and the
            // `continue` skips the checks of the locked phase, which this case never enters.
            EXPECT_FALSE(store.entities.contains(jail->id)) << "freed at once, no locked phase";
            EXPECT_FALSE(tower->tower->blocked);
            continue;
        }
        if (until > 0) {
            // For the 6 s case this stops at 5.8 s, just before the end, where the tower must
            // still be blocked.
            play.play_until([&] { return store.tick_ts - inserted >= until - 0.2; }, until + 1);
            EXPECT_TRUE(tower->tower->blocked) << "still jailed just before the event's time";
            play.frames(30);
            // The jail may still be in the store playing its way out, so the check is that it is
            // no longer in its locked loop, not that it is gone.
            EXPECT_FALSE(store.entities.contains(jail->id) && jail->render->sprites[0]->name == Name("locked_loop"))
                << "the lock ends with the event's time";
        } else {
            // Stops half a second before the window plus the lock is over. Two taps must not have
            // shortened that time.
            play.play_until([&] { return store.tick_ts - inserted >= window + lock - 0.5; }, window + lock + 1);
            EXPECT_TRUE(tower->tower->blocked) << "its own lock after the window";
        }
        play.play_until([&] { return !store.entities.contains(jail->id); }, 20);
        EXPECT_FALSE(tower->tower->blocked) << "free once the jail is gone";
        EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
    }
}

// ---- the illusions ----

TEST_F(FoesStage, TheFirstTwoLethalHitsBurstTwoIllusionsAndTheThirdTurnsRealWithItsHitPoints) {
    ticks(1);
    // One table shared by the three illusions and handed on to the real form. They count deaths
    // and finished reveals in it, so the test can read their joint state here.
    TablePtr shared = Table::make_record({{"illusions_killed", 0}, {"reveals_done", 0}});
    std::vector<EntityPtr> illusions;
    for (int pi : {1, 2, 3}) {
        const std::optional<Vec2> at = store.services.path_db->node_pos({pi, 1, 30});
        ASSERT_TRUE(at);
        EntityPtr e = make_at(store, "enemy_stage_18_vuduva_illusion", *at);
        e->nav_path->pi = pi;
        // Path and node are set to match the position and the speed is 0 below, so the real form
        // must turn up on path 3 at node 30 exactly.
        e->nav_path->ni = 30;
        e->extra.set("shared", Value(shared));
        e->motion->max_speed = 0;
        queue_insert(store, e);
        illusions.push_back(e);
    }
    ticks(2);
    // Queues true damage. The test uses 50 for a hit that is survived and 1e6 for one that surely
    // kills.
    const auto hit = [&](const EntityPtr& e, double value) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->target_id = e->id;
        d->damage->value = value;
        d->damage->damage_type = DAMAGE_TRUE;
        queue_damage(store, d);
    };
    // Wears the third illusion down first, so that its hit points differ from the maximum and the
    // hand-over to the real form can be told from a fresh start.
    hit(illusions[2], 50);
    ticks(2);
    const double worn = illusions[2]->health->hp.value_or(0);
    EXPECT_EQ(worn, illusions[2]->health->hp_max - 50) << "a hit short of death is taken";
    hit(illusions[0], 1e6);
    ticks(2);
    hit(illusions[0], 1e6);  // on an illusion already bursting: dropped
    hit(illusions[1], 1e6);
    ticks(2);
    // It turns at its next look, between two steps of its walk.
    for (int i = 0; i < per_s() / 2 && store.entities.contains(illusions[2]->id); ++i) ticks(1);
    // Three lethal hits were dealt but two are counted: the repeat on the first illusion adds
    // nothing.
    EXPECT_EQ(shared->get("illusions_killed"), Value(2));
    EXPECT_TRUE(illusions[0]->extra.get("_revealing").truthy());
    EXPECT_FALSE(store.entities.contains(illusions[2]->id)) << "the third turns real at once";
    const std::vector<EntityPtr> real = all("enemy_stage_18_vuduva");
    ASSERT_EQ(real.size(), 1u);
    EXPECT_EQ(real[0]->extra.get("_inherited_hp"), Value(worn));
    EXPECT_EQ(real[0]->nav_path->pi, 3);
    EXPECT_EQ(real[0]->nav_path->ni, 30);
    // The reveals are not both done yet, so the real form still has `boss_on_damage` in place,
    // which refuses a hit that would kill.
    hit(real[0], 1e6);
    ticks(2);
    EXPECT_FALSE(is_dead(*real[0])) << "a lethal hit before the reveal is dropped";
    // The bursts take their animation time, so up to 15 s are allowed. One more tick afterwards
    // lets the queued removals happen.
    stage_play_kit::tick_until(run, [&] { return shared->get("reveals_done").number_or(0) >= 2; }, per_s() * 15);
    EXPECT_EQ(shared->get("reveals_done"), Value(2));
    ticks(1);
    EXPECT_FALSE(store.entities.contains(illusions[0]->id)) << "a burst illusion leaves, dying no death";
    EXPECT_FALSE(store.entities.contains(illusions[1]->id));
}

// ---- the real form: reveal, fight and death ----

// On the stage's own roads, in a mode whose script leaves the boss alone.
TEST(Stage18FinalBoss, TheRealFormRevealsAtTheCentreHealedThenDiesThroughTheFinalCinematic) {
    StrictStageRun run{stage_play_kit::shared_stage_program(),
                       stage_play_kit::seeded_options("level18", GAME_MODE_HEROIC)};
    Store& store = run.store();
    run.tick();
    store.lives = 1000;
    // Counts the signals from before the illusions are placed, so the totals cover both the reveal
    // and the death cinematic.
    SignalCounts signals(*store.services.signals,
                         {"hide-gui", "start-cinematic", "show-gui", "end-cinematic", "boss_fight_start_tweened",
                          "boss_fight_end", "boss-killed"});
    // Unlike the fixture's version this spares just the illusions and the real form, whose names
    // share the longer prefix.
    const auto clear = [&] {
        for (const auto& [id, e] : store.entities)
            if (e->enemy && !e->pending_removal && !e->template_name.view().starts_with("enemy_stage_18_vuduva"))
                queue_remove(store, e);
    };
    TablePtr shared = Table::make_record({{"illusions_killed", 0}, {"reveals_done", 0}});
    std::vector<EntityPtr> illusions;
    // Three paths of stage 18. The first two illusions are killed below, so the one on path 22
    // turns real and must later change over to the path at the centre.
    for (int pi : {1, 12, 22}) {
        const std::optional<Vec2> at = store.services.path_db->node_pos({pi, 1, 20});
        ASSERT_TRUE(at) << pi;
        EntityPtr e = make_at(store, "enemy_stage_18_vuduva_illusion", *at);
        e->nav_path->pi = pi;
        e->nav_path->ni = 20;
        e->extra.set("shared", Value(shared));
        queue_insert(store, e);
        illusions.push_back(e);
    }
    run.tick();
    for (int i : {0, 1}) {
        EntityPtr d = store.services.db->create_entity("damage");
        d->damage->target_id = illusions[static_cast<std::size_t>(i)]->id;
        d->damage->value = 1e6;
        d->damage->damage_type = DAMAGE_TRUE;
        queue_damage(store, d);
    }
    EntityPtr boss;
    // Ends when the reveal has set its flag, or after 1800 ticks. The boss pointer is kept from
    // the first sighting on, so its fields stay readable after it leaves the store.
    for (int i = 0; i < 30 * 60 && !(boss && boss->extra.get("_wave_real_started").truthy()); ++i) {
        clear();
        run.tick();
        if (!boss) {
            const std::vector<EntityPtr> b = find_all_t(&store, "enemy_stage_18_vuduva");
            if (!b.empty()) boss = b.front();
        }
    }
    ASSERT_TRUE(boss && boss->extra.get("_wave_real_started").truthy()) << "revealed";
    const Vec2 centre = point_of(boss->extra.get("center_reveal_pos")).value();
    EXPECT_LT(distance(where(*boss), centre), 40) << "it reappears at the centre";
    // The boss came in on path 22, so this shows that the reveal really moved it to the path named
    // in its data.
    EXPECT_EQ(boss->nav_path->pi, boss->extra.get("center_reveal_path").number_or(0));
    EXPECT_DOUBLE_EQ(boss->health->hp.value_or(0), boss->health->hp_max) << "the souls heal it whole";
    // One of each so far: the reveal hides the GUI and shows it again. The totals are checked
    // again after the death.
    EXPECT_EQ(signals["hide-gui"], 1);
    EXPECT_EQ(signals["show-gui"], 1);
    EXPECT_EQ(signals["boss_fight_start_tweened"], 1);
    EXPECT_FALSE(store.ephemeral->get("disable_live_costs").truthy());
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->target_id = boss->id;
    // This hit must land: the end of the reveal has taken away both the damage handler and the
    // ignore flag.
    d->damage->value = 1e7;
    d->damage->damage_type = DAMAGE_TRUE;
    queue_damage(store, d);
    bool cinematic_seen = false;
    std::set<EntityId> released;
    // Stops at the finished flag or once the boss has left the store, with 1800 ticks as the
    // limit. Enemies are no longer cleared by hand, as the death wipes the field itself.
    for (int i = 0; i < 30 * 60 && store.entities.contains(boss->id) &&
                    !boss->extra.get("_death_finished").truthy();
         ++i) {
        run.tick();
        cinematic_seen = cinematic_seen || store.ephemeral->get("stage_18_final_cinematic").truthy();
        // Souls are counted by id and from the start of the death loop, as one soul is seen in
        // many ticks of its flight.
        if (boss->extra.get("_death_loop_ts").is_number())
            for (const EntityPtr& soul : find_all_t(&store, "bullet_stage_18_vuduva_soul_release")) released.insert(soul->id);
    }
    EXPECT_TRUE(boss->extra.get("_death_started").truthy());
    EXPECT_TRUE(boss->extra.get("_death_loop_ts").is_number());
    EXPECT_TRUE(boss->extra.get("_death_finished").truthy());
    EXPECT_TRUE(cinematic_seen);
    EXPECT_FALSE(store.ephemeral->get("stage_18_final_cinematic").truthy());
    EXPECT_TRUE(store.kill_tunnel_releases.truthy()) << "portals release dead enemies from now on";
    EXPECT_EQ(signals["boss_fight_end"], 1);
    EXPECT_EQ(signals["boss-killed"], 1);
    // One end from the reveal and one from the death. The single show-gui comes from the reveal,
    // since the death hides the GUI and does not bring it back.
    EXPECT_EQ(signals["end-cinematic"], 2);
    EXPECT_EQ(signals["show-gui"], 1) << "the GUI stays hidden into the victory";
    EXPECT_GT(released.size(), 5u) << "souls leave it through the death loop";
}

// ---- the whole stage ----

// Played by its plan, the stage meets every foe: the villain's bolts, jails
// and demons from the balcony, the bell and the lava
// demon's casts in the wasteland, the illusions and the real form's death.
// (Its animations are checked by the runs above; the stage's own cinematics
// are left to the stage's tests.)
TEST(Stage18FoesPlay, ThePlannedCampaignMeetsEveryFoeAndEndsWithTheRealFormsDeath) {
    StageRunOptions o = stage_play_kit::seeded_options("level18", GAME_MODE_CAMPAIGN);
    // The plan holds the play to follow; it is read from the test data relative to the working
    // directory.
    o.plan = std::filesystem::path("game/stages/testdata/level18_win.plan");
    StageRun run{stage_play_kit::shared_stage_program(), o};
    Store& store = run.store();
    std::map<std::string, int> seen;
    // An entity lives for many ticks, so its id decides whether it is counted: a new id adds one
    // to its kind and a known one adds nothing.
    std::set<EntityId> counted;
    const char* kinds[] = {"bullet_stage_18_vuduva_bolt", "mod_stage_18_vuduva_tower_jail", "decal_stage_18_demon_circle",
                           "fx_stage_18_campana", "decal_stage_18_rurudu_body", "decal_stage_18_rurudu_claw_telegraph",
                           "mod_stage_18_rurudu_hellspawn", "fx_stage_18_explosion_estatua",
                           "bullet_stage_18_rurudu_lava_ball", "decal_stage_18_rurudu_lava_scorch",
                           "enemy_stage_18_vuduva_illusion", "enemy_stage_18_vuduva"};
    bool boss_died = false;
    while (!run.over()) {
        run.tick();
        for (const char* k : kinds)
            for (const EntityPtr& e : find_all_t(&store, k))
                if (counted.insert(e->id).second) ++seen[k];
        // Looked at in each tick because the finished flag sits on the boss, which may be out of
        // the store when the run ends.
        for (const EntityPtr& b : find_all_t(&store, "enemy_stage_18_vuduva"))
            boss_died = boss_died || b->extra.get("_death_finished").truthy();
    }
    for (const char* k : kinds) EXPECT_GT(seen[k], 0) << k;
    // Exact numbers here, where the other kinds just have to appear: three illusions enter and a
    // single one of them turns real.
    EXPECT_EQ(seen["enemy_stage_18_vuduva_illusion"], 3);
    EXPECT_EQ(seen["enemy_stage_18_vuduva"], 1);
    EXPECT_TRUE(boss_died);
    EXPECT_TRUE(find_all_t(&store, "decal_stage_18_statue_mask").empty()) << "the explosion took the statue's masks away";
    EXPECT_TRUE(find_all_t(&store, "decal_stage_18_statue_mask_noche").empty());
    const StageReport r = run.report();
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.errors, 0);
}

// ---- the bell and the statue ----

// On the stage's own animations: the bell rings as long as its animation runs.
TEST(Stage18Bell, TheBellsTollsBringDownARayAtEachPointAndTheCameraEndsAtX750) {
    GuiPlay play{GuiPlayOptions{.level = "level18", .mode = GAME_MODE_HEROIC}};
    Store& store = play.store();
    // Holds the x of each camera move in the order sent. The signal's second argument is the
    // record with the target point.
    std::vector<double> pans;
    const Subscription sub = play.signals.subscribe(
        "pan-zoom-camera", [&](std::span<const Value> a) { pans.push_back(rec(a[1], "x").number_or(-1)); });
    EntityPtr bell = make_at(store, "fx_stage_18_campana", {512, 560});
    bell->render->sprites[0]->ts = store.tick_ts;
    queue_insert(store, bell);
    const std::size_t rays = bell->extra.get("ray_positions").if_table()->length();
    std::set<EntityId> seen;
    play.frames(1);
    // The condition also gathers the ray ids each time it is asked, so rays that leave before the
    // bell does are still counted.
    play.play_until([&] {
        for (const EntityPtr& r : play.find_all("fx_stage_18_campana_ray")) seen.insert(r->id);
        return !store.entities.contains(bell->id);
    }, 8);
    // One ray and one camera move for each point in the bell's data, so adding a point there needs
    // no change here.
    EXPECT_EQ(seen.size(), rays);
    ASSERT_EQ(pans.size(), rays);
    EXPECT_DOUBLE_EQ(pans.back(), 750) << "the camera's last move ends at x 750";
    // The last move lies further right than the first.
    EXPECT_LT(pans.front(), pans.back());
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST_F(FoesStage, TheStatuesExplosionTakesItsMasksAwayAfterItsDelay) {
    const EntityPtr day = add("decal_stage_18_statue_mask", {220, 560});
    const EntityPtr night = add("decal_stage_18_statue_mask_noche", {220, 560});
    const EntityPtr other = add("decal_stage_18_rurudu_camino", {700, 300});
    const EntityPtr overlay = add("decal_nightfall_overlay", {220, 560});
    // An overlay names in `hide_from` the template it belongs to. This one follows the mask; the
    // other one below names another layer and must stay.
    overlay->extra.set("hide_from", Value("decal_stage_18_statue_mask"));
    const EntityPtr other_overlay = add("decal_nightfall_overlay", {512, 690});
    other_overlay->extra.set("hide_from", Value("decal_stage_18_balcon_layer"));
    ticks(1);
    const EntityPtr boom = add("fx_stage_18_explosion_estatua", {220, 560});
    const double delay = boom->extra.get("mask_off_time").number_or(0);
    // Looks 0.1 s before the delay and, after the next 0.2 s, 0.1 s past it, so the removal is
    // pinned to that narrow span.
    seconds(delay - 0.1);
    EXPECT_TRUE(store.entities.contains(day->id)) << "not before its delay";
    seconds(0.2);
    EXPECT_FALSE(store.entities.contains(day->id));
    EXPECT_FALSE(store.entities.contains(night->id));
    EXPECT_FALSE(store.entities.contains(overlay->id)) << "the mask's night copy goes too";
    EXPECT_TRUE(store.entities.contains(other_overlay->id));
    EXPECT_TRUE(store.entities.contains(other->id));
}

// ---- the lava demon ----

TEST_F(FoesStage, CommandsQueuedBeforeTheLavaDemonRisesAreCastAfterItInOrder) {
    const EntityPtr demon = add("controller_stage_18_rurudu", {820, 560});
    ticks(1);
    const Vec2 slam = point_of(rec(demon->extra.get("claw_slam"), "pos")).value();
    // Stands 10 from the point of the slam, near enough to be killed by it, as checked at the end.
    const EntityPtr near = soldier_at(slam + Vec2{10, 0});
    // Area 7 is unknown and 3 is the number of balls; the fallback to area 1 is checked on the
    // queued record before the demon rises.
    event(demon, "rurudu_lava_ball", {Value("7"), Value("3")});
    event(demon, "rurudu_claw_slam", {});
    seconds(1);
    EXPECT_TRUE(all("decal_stage_18_rurudu_body").empty()) << "nothing before the stage calls him";
    EXPECT_EQ(queued_skills(demon), (std::vector<std::string>{"lava_ball", "claw_slam"}));
    EXPECT_EQ(rec(demon->extra.get("_queue").if_table()->at(1), "area"), Value(1)) << "an unknown area is area 1";
    // A mask laid by the stage already (a start in the wasteland) is shown, not doubled.
    const EntityPtr laid = add("decal_stage_18_rurudu_mascara_fondo", {512, 384});
    // The flag the demon waits for. Until it is set, commands are just kept in the queue.
    demon->extra.set("_appear", true);
    std::set<EntityId> risen;
    std::set<EntityId> shadows;
    bool shadow_at_rise = false;
    bool telegraph_after_balls = false;
    for (int i = 0; i < per_s() * 20; ++i) {
        // Ticks the run directly, because `ticks` would clear the risen elementals.
        run.tick();
        for (const EntityPtr& sh : all("decal_stage_18_rurudu_lava_shadow")) shadows.insert(sh->id);
        // Must come before the loop that fills `risen`: it looks once, in the first tick that
        // shows an elemental, whether a shadow is still there.
        if (risen.empty() && !all("enemy_magma_elemental").empty())
            shadow_at_rise = !all("decal_stage_18_rurudu_lava_shadow").empty();
        for (const EntityPtr& e : all("enemy_magma_elemental")) {
            risen.insert(e->id);
            e->motion->max_speed = 0;
        }
        // A telegraph counts only once an elemental has risen, which proves the order of the two
        // casts and not just that both took place.
        if (!all("decal_stage_18_rurudu_claw_telegraph").empty() && !risen.empty()) telegraph_after_balls = true;
    }
    EXPECT_EQ(all("decal_stage_18_rurudu_body").size(), 1u);
    EXPECT_EQ(all("decal_stage_18_rurudu_mascara_fondo"), std::vector<EntityPtr>{laid});
    EXPECT_FALSE(laid->render->sprites[0]->hidden || laid->render->sprites[1]->hidden) << "both steps of the mask shown";
    EXPECT_EQ(all("decal_stage_18_rurudu_camino").size(), 1u);
    EXPECT_GE(risen.size(), 1u) << "elementals rise where the balls land";
    EXPECT_LE(risen.size(), 3u) << "the event's count";
    EXPECT_EQ(shadows.size(), risen.size()) << "a shadow under each falling ball";
    EXPECT_FALSE(shadow_at_rise) << "the shadows end with the landings";
    EXPECT_TRUE(telegraph_after_balls) << "the slam comes second";
    EXPECT_TRUE(is_dead(*near) || !store.entities.contains(near->id)) << "the claw kills a soldier at its point";
    EXPECT_FALSE(demon->extra.get("_casting").truthy());
}

// A stun queued on a tower that is gone by its insertion (sold or upgraded
// in the same tick) or that has no vision rules is dropped without an error.
TEST_F(FoesStage, AStunOnATowerGoneOrWithoutVisionIsDroppedQuietly) {
    // Two cases: first the tower stays but loses its vision rules, then it keeps them but is
    // removed.
    for (const bool keep_vis : {false, true}) {
        SCOPED_TRACE(keep_vis ? "gone" : "no vision");
        const EntityPtr tower = add("tower_archers_lvl1", {600, 500});
        ticks(1);
        EntityPtr stun = store.services.db->create_entity("mod_stage_18_rurudu_tower_stun");
        ASSERT_TRUE(stun && stun->modifier);
        stun->modifier->target_id = tower->id;
        queue_insert(store, stun);
        if (keep_vis) {
            // The removal is queued in the same tick as the stun's insertion, so the stun finds
            // its target gone or going.
            queue_remove(store, tower);
        } else {
            tower->vis.reset();
        }
        ticks(2);
        EXPECT_FALSE(store.entities.contains(stun->id)) << "the stun is refused";
        EXPECT_FALSE(tower->tower->blocked) << "and blocks nothing";
        // In the case without vision the tower is still in the store, and it has to leave before
        // the next round builds another at the same spot.
        if (store.entities.contains(tower->id)) queue_remove(store, tower);
        ticks(1);
    }
    EXPECT_EQ(run.report().errors, 0);
}

}  // namespace
}  // namespace zq::game

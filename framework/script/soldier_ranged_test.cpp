/*
 * Drives the ranged, timed-attack and timed-action steps tick by tick on small stages and checks
 * their results, the entities they queue and the cooldown stamps they leave. Most tests share a
 * fixture that spawns one archer and one enemy 100 units away, scripts the random draws, and runs
 * a step's task to its end while a callback between ticks moves the enemy or interrupts the
 * archer. The indexed tests build a stage per case instead, once with a spatial index and once
 * without, and expect the same outcome from both. Draws must be scripted before the step that
 * consumes them, and a start time must be read before the run, since running advances the clock.
 */
#include "framework/script/soldier_ranged.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "framework/engine/media_fakes.hpp"
#include "framework/engine/spatial_index.hpp"
#include "framework/script/ranges.hpp"
#include "framework/script/soldier_ranged_test_bows.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Templates must exist before a stage spawns from them, so this is handed to each TestStage after
// register_components, whose component names it uses. The archer carries the components of all
// three step families, so one unit serves every test; the arrow, spell, modifier and aura hold
// only what the executors fill in.
void register_fixture_templates(EntityDb& db) {
    EntityPtr s = db.register_t("archer");
    db.add_comps(s, {"pos", "render", "unit", "health", "nav_rally", "motion", "vis", "soldier", "ranged",
                     "timed_attacks", "timed_actions", "hero"});
    s->nav_rally->pos = Ref<Pos>::make();
    EntityPtr e = db.register_t("enemy");
    db.add_comps(e, {"pos", "enemy", "nav_path", "health", "vis", "unit", "motion"});
    db.add_comps(db.register_t("arrow"), {"pos", "bullet"});
    db.add_comps(db.register_t("spell_fire"), {"pos", "spell"});
    db.add_comps(db.register_t("mod_shield"), {"modifier"});
    db.add_comps(db.register_t("aura_heal"), {"pos", "aura"});
}

// A power of two, so that sums such as 0.125 + 0.125 = 0.25 carry no rounding and tests can sit
// exactly on a cooldown boundary.
constexpr double TICK = 0.125;  // exact sums of ticks
// Four ticks; a step that waits for an animation to finish takes at least this long in these
// tests.
constexpr double ANIMATION = 0.5;

// One archer and one enemy on a stage without systems; a stand-in for the
// render system ends every single-run animation after ANIMATION seconds.
struct SoldierRangedTest : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture_templates}};
    RecordingSoundDb sounds;
    EntityPtr archer;
    EntityPtr enemy;

    // The sound recorder is installed before the stage starts, and the enemy is moved before the
    // first tick, so the systems and steps see both in place. With `ts` at -10 and a cooldown of 1
    // the bow is ready from the outset; tests that need it cooling overwrite `ts`.
    void SetUp() override {
        stage.store.services.sounds = &sounds;
        stage.start({}, {}, TICK);
        archer = stage.spawn("archer");
        enemy = stage.spawn("enemy");
        enemy->pos->x = 100;
        stage.ticks(1);
        Attack& a = bow();
        a.max_range = 200;
        a.bullet = Name("arrow");
        a.cooldown = 1;
        a.ts = -10;
    }
    // Counts from 1, like the entries of `ranged.order`, so bow() is the first attack. A number
    // outside the list throws from at() rather than reading past the end.
    Attack& bow(std::size_t i = 1) { return *archer->ranged->attacks.at(i - 1); }
    // Adds a ready bow like the one SetUp prepares. The attack is pushed before its place in the
    // order, because the new size of the list is then its index counted from 1: with one bow
    // present, the second gets order entry 2.
    Ref<Attack> add_bow() {
        Ref<Attack> a = stage.db.clone_c<Attack>("bullet_attack");
        a->max_range = 200;
        a->bullet = Name("arrow");
        a->cooldown = 1;
        a->ts = -10;
        archer->ranged->attacks.push_back(a);
        archer->ranged->order.push_back(static_cast<std::int64_t>(archer->ranged->attacks.size()));
        return a;
    }
    // Replaces the whole random source, so values left over from an earlier run cannot leak into
    // the next one. The list is consumed in order, one value for each chance tested.
    void draws(std::vector<double> reals) { stage.random = Random::scripted(std::move(reals)); }
    double now() const { return stage.store.tick_ts; }
    std::vector<EntityPtr> queued(std::string_view name) const { return stage.made(name); }

    // Runs a task to its end, one tick per yield; `each` runs before every
    // resume after the first.
    template <class T>
    T run(Task<T> task, const std::function<void(int tick)>& each = {}, int limit = 200) {
        // Animations are ended before the test's callback runs, so what the callback sees or
        // changes is the state the step resumes with.
        const auto between = [&](int tick) {
            finish_animations();
            if (each) each(tick);
        };
        // A task without a value, for instance one that outlasts `limit`, comes back as T{}; for a
        // bool task that reads as false, the same as an attack that did not fire.
        return play_task(stage, std::move(task), between, limit, &yields).value_or(T{});
    }
    // Marks a sprite's animation as run once when 0.5 s have passed since its `ts`. Taking the
    // maximum leaves a higher run count alone and makes repeated calls on later ticks harmless.
    void finish_animations() {
        for (const Ref<Sprite>& s : archer->render->sprites) {
            if (now() - s->ts >= ANIMATION) s->runs = std::max<double>(s->runs, 1.0);
        }
    }
    int yields = 0;
};

TEST_F(SoldierRangedTest, ReadinessAndChanceBoundariesOfEachFamily) {
    // Ranged, timed attacks and timed actions are all ready at exactly their
    // cooldown; the ranged chance passes a draw equal to it, the timed ones
    // do not.
    struct Case {
        const char* what;
        double elapsed;  // since the attack's ts; cooldown 1
        double chance;
        double draw;
        StepResult ranged;
        StepResult timed;
    };
    // With a cooldown of 1, the first row has 0.875 elapsed and every family waits; the second has
    // exactly 1 and every family goes. In the third row the draw equals the chance of 0.5: `draw
    // <= chance` lets the ranged attack through, `draw < chance` stops the timed ones. At 0.49
    // both comparisons pass.
    const Case cases[] = {
        {"one tick before the cooldown", 1 - TICK, 1, 0, StepResult::in_cooldown(), StepResult::in_cooldown()},
        {"exactly at the cooldown", 1, 1, 0, StepResult::done(), StepResult::done()},
        {"a draw equal to the chance", 2, 0.5, 0.5, StepResult::done(), StepResult::in_cooldown()},
        {"a draw just below the chance", 2, 0.5, 0.49, StepResult::done(), StepResult::done()},
    };
    for (const Case& c : cases) {
        // Set relative to now(), not to a fixed time, because the earlier runs of this loop have
        // moved the clock on.
        bow().ts = now() - c.elapsed;
        bow().chance = c.chance;
        draws({c.draw});
        EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer)), c.ranged) << "ranged: " << c.what;

        Ref<Attack> spell = stage.db.clone_c<Attack>("spell_attack");
        spell->spell = Name("spell_fire");
        spell->max_range = 200;
        spell->cooldown = 1;
        spell->chance = c.chance;
        spell->ts = now() - c.elapsed;
        // Assigned rather than appended, so the list holds only this case's spell and one left by
        // the previous row cannot be chosen.
        archer->timed_attacks->list = {spell};
        draws({c.draw});
        EXPECT_EQ(run(y_soldier_timed_attacks(stage.store, archer)), c.timed) << "timed attack: " << c.what;

        Ref<Attack> action = stage.db.clone_c<Attack>("mod_attack");
        action->mod = Name("mod_shield");
        action->cooldown = 1;
        action->chance = c.chance;
        action->ts = now() - c.elapsed;
        archer->timed_actions->list = {action};
        draws({c.draw});
        EXPECT_EQ(run(y_soldier_timed_actions(stage.store, archer)), c.timed) << "timed action: " << c.what;
    }
}

TEST_F(SoldierRangedTest, ChoiceWaitsOnCooldownsAndFailedChances) {
    // Only attack cooling down with an enemy in range: in cooldown.
    bow().ts = now();
    // The enemy at 100 is inside the range of 200, so the cooling attack still yields a target
    // without an attack, which the step reports as a cooldown rather than as no target.
    EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer)), StepResult::in_cooldown());

    // Only attack ready, enemy found, chance fails: no target, and its
    // cooldown restarts.
    bow().ts = -10;
    bow().chance = 0.2;
    draws({0.9});
    EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer)), StepResult::no_target());
    // Comparing with now() after the run also shows that the refused step took no tick: had it
    // waited, the stamp would lie behind the clock.
    EXPECT_DOUBLE_EQ(bow().ts, now());

    // A failed chance of the first attack lets the second be chosen in the same call.
    bow().ts = -10;
    Ref<Attack> second = add_bow();
    // The draws go to the bows in order: 0.9 is above the first bow's chance of 0.2 and fails,
    // then 0.1 decides for the second bow.
    draws({0.9, 0.1});
    const RangedChoice choice = soldier_pick_ranged_target_and_attack(stage.store, archer);
    EXPECT_EQ(choice.target, enemy);
    EXPECT_EQ(choice.attack, second);
    EXPECT_DOUBLE_EQ(bow().ts, now()) << "the first attack's cooldown restarted";

    // No enemy in range at all.
    enemy->pos->x = 500;
    // The first bow is cooling here, yet the answer is no target: a cooldown is reported only when
    // the cooling attack has an enemy in reach, and 500 is beyond 200.
    EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer)), StepResult::no_target());
}

TEST_F(SoldierRangedTest, StartMakesAStepOnlyForAnAttackToPlay) {
    // An idle pass makes no routine: `ready` says why there is none.
    struct Case {
        const char* what;
        double enemy_x;
        double since_shot;  // cooldown 1
        bool step;
        StepResult result;
    };
    const Case cases[] = {
        {"no enemy in range", 500, 10, false, StepResult::no_target()},
        {"an enemy, the attack cooling down", 100, 0.5, false, StepResult::in_cooldown()},
        {"an enemy, the attack ready", 100, 10, true, StepResult::done()},
    };
    for (const Case& c : cases) {
        enemy->pos->x = c.enemy_x;
        bow().ts = now() - c.since_shot;
        draws({0});
        // Starts from a result that no row expects, so a start that returned no step and forgot to
        // write `ready` would fail the comparison.
        StepResult ready = StepResult::busy_now();
        std::optional<Task<StepResult>> step = start_soldier_ranged_attacks(stage.store, archer, ready);
        ASSERT_EQ(step.has_value(), c.step) << c.what;
        // Either the routine is played to its end or the immediate answer is taken, so both ways
        // of finishing are held to the same expected result.
        const StepResult result = step ? run(std::move(*step)) : ready;
        EXPECT_EQ(result, c.result) << c.what;
    }
    // Counted over all three rows, which share one stage: the first two must have queued nothing.
    EXPECT_EQ(queued("arrow").size(), 1U) << "only the ready attack shot";
}

// With the world's spatial index the step skips the attacks whose search the
// index answers none at once; it answers as a scan does.
TEST(SoldierRangedIndexed, StartAnswersAsTheScan) {
    using ranged_test::Bow;
    struct Case {
        const char* what;
        double enemy_x;
        Bow first;
        Bow second;
        bool step;
        StepResult ready;  // without a step
    };
    // Each bow reads as range, disabled, ready. With the enemy at 400, a range of 50 cannot reach
    // it and 450 can, so the second bow alone decides between a cooldown and a step. At 600
    // neither reaches, and being ready does not matter. The disabled row has the enemy at 100,
    // inside both ranges, so only the flag can rule the first bow out.
    const Case cases[] = {
        {"no enemy near", 900, {200, false, true}, {200, false, true}, false, StepResult::no_target()},
        {"the first short, the second cooling", 400, {50, false, true}, {450, false, false}, false,
         StepResult::in_cooldown()},
        {"the first short, the second ready", 400, {50, false, true}, {450, false, true}, true, {}},
        {"the first disabled, the second ready", 100, {200, true, true}, {200, false, true}, true, {}},
        {"out of both", 600, {50, false, true}, {450, false, true}, false, StepResult::no_target()},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<bool, StepResult>> seen;
        for (const bool indexed : {true, false}) {
            SpatialIndex index;  // outlives the run, whose end releases it
            TestStage stage{{&register_components, &register_fixture_templates}};
            stage.store.visible_coords = {.left = -170, .right = 1194, .bottom = 0, .top = 768};
            // The index has to be attached before the stage starts; without it the same search
            // falls back to scanning the entities.
            if (indexed) stage.store.services.index = &index;
            stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                        {"sso", "sso_post"}, TICK);
            EntityPtr archer = stage.spawn("archer");
            EntityPtr enemy = stage.spawn("enemy");
            enemy->pos->x = c.enemy_x;
            stage.ticks(1);  // inserts both and builds the index
            // Guards the comparison itself: if the index were not live, both passes would scan and
            // agree without testing anything.
            ASSERT_EQ(live_index(stage.store) != nullptr, indexed) << c.what;
            ranged_test::set_bows(stage.db, *archer, stage.store.tick_ts, {c.first, c.second}, Name("arrow"));
            stage.random = Random::scripted({0});
            StepResult ready;
            const std::optional<Task<StepResult>> step = start_soldier_ranged_attacks(stage.store, archer, ready);
            // The step is created but not played, since only the decision is compared. When there
            // is one, `ready` carries no meaning, so a default result stands in its place on both
            // sides.
            seen.emplace_back(step.has_value(), step ? StepResult{} : ready);
        }
        // Entry 0 comes from the indexed pass and entry 1 from the scan, following the order of
        // the loop above.
        EXPECT_EQ(seen[0], seen[1]) << c.what;
        EXPECT_EQ(seen[0].first, c.step) << c.what;
        EXPECT_EQ(seen[0].second, c.ready) << c.what;
    }
}

// Two hooks of the same test; the one to be marked notes whom it was asked of.
std::vector<EntityId> g_asked_marked;
// The condition shared by both hooks, so that they can differ only in being marked and in noting
// their candidates.
bool on_the_road(const EntityPtr& candidate) {
    return candidate->pos->y <= 0;
}
bool on_the_road_plain(const EntityPtr& candidate, const EntityPtr&, Store&) {
    return on_the_road(candidate);
}
// A hook is a plain function pointer and cannot capture anything, which is why the ids go to a
// global that each run clears first.
bool on_the_road_marked(const EntityPtr& candidate, const EntityPtr&, Store&) {
    g_asked_marked.push_back(candidate->id);
    return on_the_road(candidate);
}

// A hook marked as changing nothing is asked only of enemies in range, and
// the pick finds the enemy the unmarked hook finds: ties go to the lower id.
TEST(SoldierRangedIndexed, FilterMarkedWithoutEffectsPicksAsTheUnmarked) {
    // Marked once before any pick. The mark lasts for the process and is tied to this function's
    // address, so the plain hook must be a separate function to stay unmarked.
    mark_ranged_filter_without_effects(&on_the_road_marked);
    struct Case {
        const char* what;
        Vec2 at[3];
        int picked;  // index into `at`; -1 for none
    };
    // The bow reaches 200. In the first row (50, 0) is nearer, yet (100, 0) wins: both are in
    // range, so they tie and the earlier spawn is taken. In the second, y = 50 fails the hook and
    // the next in line is taken. In the third, only (300, 0) passes the hook and it is too far. In
    // the last, (0, -160) is less than 200 away but still out of range, as the range is an ellipse
    // that is shorter vertically.
    const Case cases[] = {
        {"a tie in range", {{100, 0}, {50, 0}, {300, 0}}, 0},
        {"the first off the road", {{100, 50}, {50, 0}, {150, 0}}, 1},
        {"on the road only out of range", {{300, 0}, {100, 60}, {150, 70}}, -1},
        {"all out of range, one within the circle", {{250, 0}, {0, -160}, {-400, 0}}, -1},
    };
    for (const Case& c : cases) {
        for (const bool indexed : {true, false}) {
            for (const TargetFilterHook hook : {&on_the_road_plain, &on_the_road_marked}) {
                SpatialIndex index;  // outlives the run, whose end releases it
                TestStage stage{{&register_components, &register_fixture_templates}};
                stage.store.visible_coords = {.left = -600, .right = 600, .bottom = -600, .top = 600};
                if (indexed) stage.store.services.index = &index;
                stage.start({{"sso", make_sso_system(stage.hub)}, {"sso_post", make_sso_post_system(stage.hub)}},
                            {"sso", "sso_post"}, TICK);
                EntityPtr archer = stage.spawn("archer");
                std::vector<EntityPtr> enemies;
                for (const Vec2 p : c.at) {
                    enemies.push_back(stage.spawn("enemy"));
                    enemies.back()->pos->x = p.x;
                    enemies.back()->pos->y = p.y;
                }
                stage.ticks(1);
                ASSERT_EQ(live_index(stage.store) != nullptr, indexed) << c.what;
                Attack& bow = *archer->ranged->attacks.at(0);
                bow.max_range = 200;
                bow.cooldown = 1;
                bow.ts = stage.store.tick_ts - 10;
                bow.filter_fn = hook;
                g_asked_marked.clear();
                stage.random = Random::scripted({0});
                const EntityPtr target = soldier_pick_ranged_target_and_attack(stage.store, archer).target;
                // A negative `picked` stands for an empty pointer, so finding nobody is checked by
                // the same comparison as finding the right enemy.
                EXPECT_EQ(target, c.picked < 0 ? EntityPtr() : enemies[static_cast<std::size_t>(c.picked)])
                    << c.what << (indexed ? ", indexed" : ", scanned");
                // The list stays empty for the plain hook, so this checks the marked one only:
                // whoever it was asked about must already have passed the range test.
                for (const EntityId id : g_asked_marked) {
                    const EntityPtr e = find_entity(stage.store, id);
                    EXPECT_TRUE(is_inside_ellipse(pos_of(*e), pos_of(*archer), 200))
                        << c.what << ": asked out of range";
                }
            }
        }
    }
}

TEST_F(SoldierRangedTest, FlyingEnemiesCountInsideTheInnerRadius) {
    // The enemy stands at 100, inside the inner radius of 150 and the outer one of 200. Walking,
    // it is too near to shoot; with the flying flag the inner radius no longer excludes it.
    bow().min_range = 150;
    EXPECT_FALSE(soldier_pick_ranged_target_and_attack(stage.store, archer).target) << "walking, too near";
    enemy->vis->flags = F_FLYING;
    draws({0});
    EXPECT_EQ(soldier_pick_ranged_target_and_attack(stage.store, archer).target, enemy);
}

TEST_F(SoldierRangedTest, ShotCreatesTheBulletAndRestartsTheCooldownFromTheStart) {
    Attack& a = bow();
    // Two ticks of wind-up separate the start of the attack from the shot, which lets the checks
    // on `ts` tell the two moments apart.
    a.shoot_time = 0.25;
    a.level = 3;
    a.xp_gain_factor = 2;
    a.shared_cooldown = true;
    a.bullet_start_offset = {{10, 20}};
    Ref<Attack> shared = add_bow();
    // Both bows carry the flag, so firing the first must restart this one as well, though it never
    // shoots.
    shared->shared_cooldown = true;
    archer->ranged->forced_cooldown = 0.5;
    archer->ranged->forced_ts = -10;
    archer->unit->damage_factor = 1.5;
    enemy->unit->hit_offset = {0, 12};
    // Changed on the template, because the arrow is created from it during the run; the archer's
    // factor of 1.5 reaches the bullet through this flag.
    stage.db.find_template("arrow")->bullet->use_unit_damage_factor = true;
    const double start = now();
    draws({0});
    EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer)), StepResult::done());
    const std::vector<EntityPtr> arrows = queued("arrow");
    ASSERT_EQ(arrows.size(), 1u);
    const Bullet& b = *arrows[0]->bullet;
    EXPECT_EQ(*b.from, (Vec2{10, 20})) << "offset of the first angle, not mirrored facing right";
    // The enemy stands at (100, 0) and its hit offset is (0, 12), which add up to (100, 12).
    EXPECT_EQ(*b.to, (Vec2{100, 12})) << "aim point plus the target's hit offset";
    EXPECT_EQ(b.target_id, enemy->id);
    EXPECT_EQ(b.source_id, archer->id);
    EXPECT_EQ(b.xp_dest_id, archer->id);
    EXPECT_DOUBLE_EQ(b.level, 3);
    EXPECT_EQ(b.xp_gain_factor, 2);
    EXPECT_DOUBLE_EQ(b.damage_factor, 1.5);
    // The three stamps equal the time read before the run, not the time of the shot 0.25 later, so
    // the wind-up counts towards the cooldown.
    EXPECT_DOUBLE_EQ(a.ts, start);
    EXPECT_DOUBLE_EQ(shared->ts, start);
    EXPECT_DOUBLE_EQ(archer->ranged->forced_ts, start);
}

TEST_F(SoldierRangedTest, TargetThatMovedTooFarIsNotShotAndTheAttackStaysReady) {
    bow().shoot_time = 0.25;
    const double ts_before = bow().ts;
    draws({0});
    // Moves the enemy from 100 to 229 during the wind-up, a shift of 129, one more than the limit
    // of 128.
    const StepResult r = run(y_soldier_ranged_attacks(stage.store, archer), [&](int) { enemy->pos->x = 229; });
    EXPECT_EQ(r, StepResult::busy_now());
    EXPECT_TRUE(queued("arrow").empty());
    // The stamp is untouched, so the attack can be tried again at once, as the second half of this
    // test does without resetting it.
    EXPECT_DOUBLE_EQ(bow().ts, ts_before);
    EXPECT_FALSE(stage.logs(LogLevel::debug).empty());

    // 128 units exactly is not farther than the limit.
    enemy->pos->x = 100;
    draws({0});
    // At 228 the enemy has moved exactly 128 and is shot, although it now stands beyond the range
    // of 200: after the choice, only the distance moved counts.
    EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer), [&](int) { enemy->pos->x = 228; }),
              StepResult::done());
}

TEST_F(SoldierRangedTest, InterruptedWindUpFiresNothing) {
    struct Case {
        const char* what;
        std::function<void()> interrupt;
    };
    // Each entry changes the archer through the fixture, and the change is applied again before
    // every resume, so it holds until the step gives up.
    const Case cases[] = {
        {"stunned", [&] { archer->unit->is_stunned = true; }},
        {"dead", [&] { archer->health->dead = true; }},
        {"rally order", [&] { archer->nav_rally->new_ = true; }},
    };
    for (const Case& c : cases) {
        // The rows share one archer, so the previous interruption has to be undone or the next row
        // would not test its own. The cooldown needs no reset, because an attack that did not fire
        // stays ready.
        archer->unit->is_stunned = false;
        archer->health->dead = false;
        archer->nav_rally->new_ = false;
        // Four ticks, long enough for the interruption, which arrives at the first resume, to fall
        // before the shot.
        bow().shoot_time = 0.5;
        draws({0});
        EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer), [&](int) { c.interrupt(); }),
                  StepResult::busy_now())
            << c.what;
        EXPECT_TRUE(queued("arrow").empty()) << c.what;
    }
}

TEST_F(SoldierRangedTest, LoopedShotsCarryTheirIndexesAndTheTemplateLevel) {
    Attack& a = bow();
    a.loops = 2;
    a.shoot_times = {0.125, 0.25};
    a.level = 4;
    Ref<Attack> attack = archer->ranged->attacks[0];
    // Calls the executor directly with a given target and attack; nothing is chosen, so no draw is
    // scripted and no cooldown is checked.
    const bool fired = run(y_soldier_do_loopable_ranged_attack(stage.store, archer, enemy, attack));
    EXPECT_TRUE(fired);
    const std::vector<EntityPtr> arrows = queued("arrow");
    // Two loops with two shoot times each make four arrows.
    ASSERT_EQ(arrows.size(), 4u);
    // Pairs of shot and loop index, both counted from 1. The shot index runs fastest: both shots
    // of loop 1 come before the first of loop 2.
    const double want[][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    for (std::size_t i = 0; i < arrows.size(); ++i) {
        EXPECT_EQ(arrows[i]->bullet->shot_index, want[i][0]) << i;
        EXPECT_EQ(arrows[i]->bullet->loop_index, want[i][1]) << i;
        // The attack has level 4 but the bullet keeps 0, unlike the single shot, which passes its
        // level on.
        EXPECT_DOUBLE_EQ(arrows[i]->bullet->level, 0) << "this edition keeps the template's level";
    }
}

// A stun before the first shot still plays the end part; a rally order goes
// straight to the finish. Either way no arrow leaves and the attack stays ready.
TEST_F(SoldierRangedTest, LoopedAttackCutBeforeItsFirstShotStaysReady) {
    struct Case {
        const char* what;
        bool rally;
        bool plays_end;
    };
    const Case cases[] = {{"stunned", false, true}, {"rally order", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        archer->unit->is_stunned = false;
        archer->nav_rally->new_ = false;
        // Both lists are emptied together, since the order holds indexes into the attacks; add_bow
        // then rebuilds a single bow as entry 1 with a fresh stamp.
        archer->ranged->attacks.clear();
        archer->ranged->order.clear();
        add_bow();
        Attack& a = bow();
        a.loops = 2;
        a.shoot_times = {0.25};
        // Start, loop and end groups in that order; `false` in the first place means there is no
        // start group, so the attack opens with its loop.
        a.extra.set("animations", Table::make({Value(false), "shoot_loop", "shoot_end"}));
        const double ts_before = a.ts;
        draws({0});
        bool saw_end = false;
        const StepResult r = run(y_soldier_ranged_attacks(stage.store, archer), [&](int) {
            if (c.rally) {
                archer->nav_rally->new_ = true;
            } else {
                archer->unit->is_stunned = true;
            }
            // Sampled on every tick and kept once true, because the end group may be replaced
            // before the step finishes.
            saw_end = saw_end || archer->render->sprites[0]->name == Name("shoot_end");
        });
        // The callback runs only before a resume, so a group set during the last resume would be
        // missed without this final look.
        saw_end = saw_end || archer->render->sprites[0]->name == Name("shoot_end");
        EXPECT_EQ(r, StepResult::busy_now());
        EXPECT_EQ(saw_end, c.plays_end);
        EXPECT_TRUE(queued("arrow").empty());
        EXPECT_DOUBLE_EQ(a.ts, ts_before);
    }
}

TEST_F(SoldierRangedTest, TimedAttackCastsItsSpellOrStopsOnAnInterruption) {
    Ref<Attack> spell = stage.db.clone_c<Attack>("spell_attack");
    spell->spell = Name("spell_fire");
    spell->max_range = 200;
    spell->cooldown = 5;
    spell->cast_time = 0.25;
    spell->sound = Name("cast_sound");
    spell->ts = -10;
    archer->timed_attacks->list = {spell};

    draws({0});
    // The stun arrives at the first resume, inside the cast time of two ticks, so the spell must
    // not be created.
    EXPECT_EQ(run(y_soldier_timed_attacks(stage.store, archer), [&](int) { archer->unit->is_stunned = true; }),
              StepResult::busy_now());
    EXPECT_DOUBLE_EQ(spell->ts, -10) << "an interrupted cast keeps the attack ready";
    EXPECT_TRUE(queued("spell_fire").empty());
    ASSERT_FALSE(sounds.requests.empty());
    // The last recorded request is a stop, so cutting the cast short does not leave its sound
    // playing.
    EXPECT_TRUE(sounds.requests.back().stop) << "the cast sound stops in every case";

    archer->unit->is_stunned = false;
    const double start = now();
    draws({0});
    EXPECT_EQ(run(y_soldier_timed_attacks(stage.store, archer)), StepResult::done());
    const std::vector<EntityPtr> spells = queued("spell_fire");
    ASSERT_EQ(spells.size(), 1u);
    EXPECT_EQ(spells[0]->spell->source_id, archer->id);
    EXPECT_EQ(spells[0]->spell->target_id, enemy->id);
    // Stamped with the start of the cast, as for a ranged attack, not with the moment the spell
    // appeared.
    EXPECT_DOUBLE_EQ(spell->ts, start);

    enemy->pos->x = 500;
    // Makes the spell ready again. Its cooldown of 5 has not passed since the cast, and with it
    // out of the way the distance alone explains the missing target.
    spell->ts = -10;
    EXPECT_EQ(run(y_soldier_timed_attacks(stage.store, archer)), StepResult::no_target());
}

// A `fn_can` hook that turns down every use, to stand for an action whose own condition is not
// met.
bool refuse(const EntityPtr&, Store&, const Ref<Attack>&, const EntityPtr&) {
    return false;
}

TEST_F(SoldierRangedTest, TimedActionsPutTheirEffectOnTheUnitOrHideLaterOnes) {
    Ref<Attack> aura = stage.db.clone_c<Attack>("aura_attack");
    // The aura's name goes into the free fields, where the timed action looks it up; `mod`, used
    // further down, is a typed field.
    aura->extra.set("aura", "aura_heal");
    aura->cooldown = 1;
    aura->ts = -10;
    aura->level = 2;
    // Moved off the origin so that the check on the aura's position can tell a copied position
    // from a default one.
    archer->pos->x = 7;
    archer->timed_actions->list = {aura};
    EXPECT_EQ(run(y_soldier_timed_actions(stage.store, archer)), StepResult::done());
    const std::vector<EntityPtr> auras = queued("aura_heal");
    ASSERT_EQ(auras.size(), 1u);
    EXPECT_EQ(auras[0]->aura->source_id, archer->id);
    EXPECT_DOUBLE_EQ(auras[0]->aura->level, 2);
    EXPECT_DOUBLE_EQ(auras[0]->pos->x, 7);

    Ref<Attack> mod = stage.db.clone_c<Attack>("mod_attack");
    mod->mod = Name("mod_shield");
    mod->cooldown = 1;
    mod->ts = -10;
    Ref<Attack> gate = stage.db.clone_c<Attack>("mod_attack");
    gate->fn_can = &refuse;
    gate->cooldown = 1;
    gate->ts = -10;
    // The order matters: the refusing action comes first and is ready. A search that went on past
    // it would find the shield and return done.
    archer->timed_actions->list = {gate, mod};
    EXPECT_EQ(run(y_soldier_timed_actions(stage.store, archer)), StepResult::no_target());
    EXPECT_TRUE(queued("mod_shield").empty()) << "the refusal hides the later action";

    // The shield needs no new stamp, since the refusal ended the pass before it was used. Alone in
    // the list it takes effect, which shows that the gate was what held it back.
    archer->timed_actions->list = {mod};
    EXPECT_EQ(run(y_soldier_timed_actions(stage.store, archer)), StepResult::done());
    const std::vector<EntityPtr> mods = queued("mod_shield");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0]->modifier->target_id, archer->id);
    EXPECT_EQ(mods[0]->modifier->source_id, archer->id);
}

TEST_F(SoldierRangedTest, HeroSkillExperienceIsEarnedAtEveryBullet) {
    // The skill is stored under the same name that the bow's `xp_from_skill` gives, which is how
    // the step finds the record it passes to the callback.
    archer->hero->skills.as_table()->set("volley", Table::make_record({{"xp_gain", 5.0}}));
    bow().xp_from_skill = Name("volley");
    int earned = 0;
    // Captures by reference, so `earned` counts calls even if the function object is copied on its
    // way through the step. The final count also proves that the checks inside ran at all.
    SkillXpFn xp = [&](const EntityPtr& hero, const Value& skill) {
        EXPECT_EQ(hero, archer);
        EXPECT_EQ(skill.as_table()->get("xp_gain").number_or(0), 5);
        ++earned;
    };
    draws({0});
    EXPECT_EQ(run(y_soldier_ranged_attacks(stage.store, archer, xp)), StepResult::done());
    EXPECT_EQ(earned, 1);
}

}  // namespace
}  // namespace zq

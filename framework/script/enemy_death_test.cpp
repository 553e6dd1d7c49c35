/*
 * Runs the death step on small simulated stages and checks which show, sounds, effects and spawns
 * it produces and on which tick. Most tests build a dead enemy by hand, start `y_enemy_death` as a
 * routine of their own and drive it with the fixture's `tick`, which also ends animations, since
 * no system here does it. The last test builds a second stage with the script and health systems,
 * and lets real damage kill an enemy whose script awaits the same step. Templates shared by both
 * kinds of stage come from `register_fixture`.
 */
#include "framework/script/enemy_death.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/media_fakes.hpp"
#include "framework/entity/entity_db.hpp"
#include "framework/script/enemy_terrain.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/sim/health_system.hpp"
#include "framework/sim/main_script_system.hpp"
#include "framework/sim/test_stage.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {
namespace {

// The template must already have its render component, because the clone goes straight into
// `render->sprites`.
void with_sprite(EntityDb& db, const EntityPtr& t) {
    t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
}

// The order matters: "enemy" is filled in before "cliff_enemy" is registered on top of it. Several
// numbers are repeated in the expectations below, such as 2 spawns and 12 gold, so a change here
// must be matched there.
void register_fixture(EntityDb& db) {
    EntityPtr e = db.register_t("enemy");
    db.add_comps(e, {"pos", "render", "unit", "health", "vis", "enemy", "nav_path", "motion", "sound_events", "ui",
                     "death_spawns", "main_script"});
    // Empties the list first, so that index 0 is the sprite added on the next line, which the
    // tests inspect as the body.
    e->render->sprites.clear();
    with_sprite(db, e);
    // An offset of 7 sets the body apart from plain Z_OBJECTS, so the blood pool test can tell
    // that the pool took its z from the body.
    e->render->sprites[0]->z = Z_OBJECTS + 7;
    e->death_spawns->name = "spiderling";
    e->death_spawns->quantity = 2;
    e->enemy->gold = 12;
    e->sound_events->death = "Death";
    e->sound_events->death_by_explosion = "Boom";
    e->sound_events->extra.set("death_water", "Sink");
    e->motion->max_speed = 30;
    db.add_comps(db.register_t("cliff_enemy", "enemy"), {"cliff"});
    EntityPtr young = db.register_t("spiderling");
    db.add_comps(young, {"pos", "render", "nav_path"});
    with_sprite(db, young);
    for (const char* name : {"fx_unit_explode", "fx_enemy_desintegrate", "decal_blood_pool"}) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"pos", "render"});
        with_sprite(db, t);
    }
    // Names run by unit size counted from 1: size 1 picks "explode_s" and size 2 picks
    // "explode_m".
    db.get_template("fx_unit_explode")->render->sprites[0]->size_names = std::vector<Name>{"explode_s", "explode_m"};
    db.add_comps(db.register_t("damage"), {"damage"});
}

// A stage of land with a pool, a cliff column and a routine that runs the
// death step; single-run animations end `anim_len` seconds after their start.
struct EnemyDeath : ::testing::Test {
    TestStage stage{{&register_components, &register_fixture}};
    // Built from `stage.hub`, so it has to be declared after `stage`; members are initialised in
    // the order they are declared.
    TerrainGrid grid{stage.hub, GridFolders{}};
    RecordingSoundDb sounds;
    // The coroutine keeps a reference to `stage.store`. Being declared after `stage`, the routine
    // is destroyed before it.
    std::shared_ptr<Routine> routine;
    // In seconds: at 30 ticks a second, 0.5 makes an animation last 15 ticks.
    double anim_len = 0.5;

    void SetUp() override {
        ASSERT_TRUE(grid.init_grid(20, 20, 0, 0));
        // Cells are counted from 1 to 20. Land is laid everywhere first, then single cells are
        // overwritten with water and cliff.
        for (int i = 1; i <= 20; ++i)
            for (int j = 1; j <= 20; ++j) ASSERT_TRUE(grid.set_cell(i, j, TERRAIN_LAND));
        ASSERT_TRUE(grid.set_cell(13, 3, TERRAIN_WATER));
        for (int j = 10; j <= 14; ++j) ASSERT_TRUE(grid.set_cell(7, j, TERRAIN_CLIFF));
        stage.store.services.grid = &grid;
        stage.store.services.sounds = &sounds;
        // Starts with no systems at all, so nothing but the routine acts on the enemy, and `tick`
        // has to resume that routine itself.
        stage.start({}, {});
        stage.ticks(3);
    }

    // Puts the enemy into the world already dead, past the insert queue and the health system, so
    // no gold is paid and no kill signal is sent. It must be in `store.entities` for `tick` to
    // reach its sprites and end their animations.
    EntityPtr dead(const char* name, Vec2 at, std::uint32_t types) {
        EntityPtr e = stage.db.create_entity(name);
        e->pos->x = at.x;
        e->pos->y = at.y;
        e->health->dead = true;
        e->health->hp = 0;
        e->health->last_damage_types = types;
        stage.store.entities[e->id] = e;
        return e;
    }
    double now() const { return stage.store.tick_ts; }
    // The first pass runs right here, before any tick, so whatever the step does at once can be
    // checked as soon as this returns.
    void start(const EntityPtr& e) {
        routine = Routine::start(y_enemy_death(stage.store, e));
        routine->resume();
    }
    // Also true when no routine was started, which makes `until_done` return 0 at once.
    bool done() const { return !routine || routine->done(); }
    // Needs a routine from `start`, as the last check dereferences it. Time moves first, then
    // sprites whose run is over are marked, then the routine resumes, so it sees an animation end
    // in the very tick it ends. The other order would add a tick to the counts below.
    void tick() {
        stage.ticks(1);
        for (const auto& [id, e] : stage.store.entities) {
            if (!e->render) continue;
            // The 1e-9 absorbs rounding in the summed tick times; without it an age a hair under
            // 0.5 s would end the animation a tick late. Looping sprites never count as finished.
            for (const Ref<Sprite>& s : e->render->sprites)
                if (!s->loop && now() - s->ts >= anim_len - 1e-9) s->runs = 1;
        }
        if (routine && !routine->done()) routine->resume();
        ASSERT_NE(routine->state(), RoutineState::failed) << routine->error();
    }
    // Ticks until the step ends; the ticks it took.
    int until_done() {
        // The cap of 1000 ticks keeps a routine that never ends from hanging the test run.
        int n = 0;
        while (!done() && n < 1000) {
            tick();
            ++n;
        }
        return n;
    }
    std::vector<EntityPtr> made(std::string_view name) const { return stage.made(name); }
    std::vector<std::string> sound_ids() const {
        std::vector<std::string> out;
        for (const auto& r : sounds.requests) out.push_back(r.id);
        return out;
    }
};

// With cells 16 units wide, these are cell centres: x 200 is (13 - 0.5) * 16, the water column set
// in `SetUp`, and the cliff point is column 7, row 13, inside the cliff rows 10 to 14.
constexpr Vec2 k_land{40, 40};
constexpr Vec2 k_pool{200, 40};
constexpr Vec2 k_cliff{104, 200};

// Which show each kind of death plays.
TEST_F(EnemyDeath, KindOfDamageAndTerrainChooseTheShow) {
    struct Case {
        const char* what;
        Vec2 at;
        std::uint32_t types;
        bool flying;
        bool instant;  // hidden in the first pass, no animation waited for
        const char* fx;
        bool pool;
        std::vector<std::string> sounds;
    };
    const std::vector<Case> cases{
        {"explosion on land", k_land, DAMAGE_EXPLOSION, false, true, "fx_unit_explode", true, {"Boom"}},
        {"instant kill on land", k_land, DAMAGE_INSTAKILL, false, true, "fx_unit_explode", true, {"Boom"}},
        {"explosion marked not to explode",
         k_land,
         DAMAGE_EXPLOSION | DAMAGE_FX_NOT_EXPLODE,
         false,
         false,
         nullptr,
         true,
         {"Death"}},
        {"explosion in water", k_pool, DAMAGE_EXPLOSION, false, false, nullptr, false, {"Sink"}},
        {"disintegration", k_land, DAMAGE_DISINTEGRATE, false, true, "fx_enemy_desintegrate", false, {}},
        {"eaten", k_land, DAMAGE_EAT, false, true, nullptr, false, {}},
        {"physical on land", k_land, DAMAGE_PHYSICAL, false, false, nullptr, true, {"Death"}},
        {"physical in water", k_pool, DAMAGE_PHYSICAL, false, false, nullptr, false, {"Sink"}},
        {"flying over water", k_pool, DAMAGE_PHYSICAL, true, false, nullptr, false, {"Death"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Effects of the previous case must not be counted again by `made`, nor its sounds by
        // `sound_ids`.
        stage.store.pending_inserts.clear();
        sounds.requests.clear();
        EntityPtr e = dead("enemy", c.at, c.types);
        // Dropping the component also drops the tick yielded after spawning, which is what lets an
        // instant show finish within `start`.
        e->death_spawns = {};
        if (c.flying) e->vis->flags |= F_FLYING;
        start(e);
        // Without spawns an instant show is over in the first pass.
        EXPECT_EQ(e->unit->hide_during_death, c.instant);
        EXPECT_EQ(e->render->sprites[0]->hidden, c.instant);
        EXPECT_EQ(done(), c.instant);
        until_done();
        // Both instant effects are summed, so a case also fails when the wrong one plays alongside
        // or instead of the expected one.
        EXPECT_EQ(made("fx_unit_explode").size() + made("fx_enemy_desintegrate").size(), c.fx ? 1u : 0u);
        if (c.fx) {
            EXPECT_EQ(made(c.fx).size(), 1u);
        }
        EXPECT_EQ(made("decal_blood_pool").size(), c.pool ? 1u : 0u);
        EXPECT_EQ(sound_ids(), c.sounds);
        // Only a body hidden by an instant show stops being clickable; one that plays an animation
        // stays so.
        EXPECT_EQ(e->ui->can_click, !c.instant);
        EXPECT_EQ(e->ui->z, -1);
        EXPECT_TRUE(e->health->extra.get("death_finished_ts").is_number());
        stage.store.entities.clear();
    }
}

TEST_F(EnemyDeath, ExplosionEffectAndBloodPoolAreDressed) {
    EntityPtr e = dead("enemy", k_land, DAMAGE_EXPLOSION);
    // Size 2 selects the second entry of `size_names`, hence "explode_m" below.
    e->unit->size = 2;
    e->unit->blood_color = Name("green");
    start(e);
    const auto fx = made("fx_unit_explode");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0]->render->sprites[0]->name, Name("explode_m"));
    EXPECT_DOUBLE_EQ(fx[0]->render->sprites[0]->ts, now());
    const auto pool = made("decal_blood_pool");
    ASSERT_EQ(pool.size(), 1u);
    const Sprite& s = *pool[0]->render->sprites[0];
    EXPECT_EQ(s.name, Name("green"));
    // The pool shares the body's unusual z, and `sort_y_offset` then settles the order between
    // sprites of equal z.
    EXPECT_EQ(s.z, Z_OBJECTS + 7);
    EXPECT_EQ(s.sort_y_offset, 1);
    EXPECT_EQ(pool[0]->pos->x, k_land.x);
}

TEST_F(EnemyDeath, NoBloodPoolWithoutBlood) {
    EntityPtr e = dead("enemy", k_land, DAMAGE_PHYSICAL);
    e->unit->blood_color = Name(BLOOD_NONE);
    start(e);
    until_done();
    EXPECT_TRUE(made("decal_blood_pool").empty());
}

// When the spawns appear, counted in ticks from the step's start (the first pass is tick 0).
TEST_F(EnemyDeath, DeathSpawnsComeWhenTheirSwitchesSay) {
    struct Case {
        const char* what;
        bool concurrent;
        std::optional<double> delay;
        std::uint32_t types;
        std::optional<std::uint32_t> no_spawn_types;
        std::optional<int> spawn_tick;  // none: no spawns
        // An end spawn appears when the 15-tick animation is over, and its yielded tick makes 16.
        // A concurrent one yields its tick before the show, again 1 + 15. A delay of 0.25 s is 7.5
        // ticks, so it is first due on tick 8, and with no yielded tick the total stays 15. An
        // explosion has no animation to wait for, leaving the one yielded tick.
        int total_ticks;
    };
    // Ticks of 1/30 s: the animation lasts 15 ticks, a delay of 0.5 s too.
    const std::vector<Case> cases{
        {"at the end", false, std::nullopt, DAMAGE_PHYSICAL, std::nullopt, 15, 16},
        {"concurrent", true, std::nullopt, DAMAGE_PHYSICAL, std::nullopt, 0, 16},
        {"delayed", false, 0.25, DAMAGE_PHYSICAL, std::nullopt, 8, 15},
        {"no spawns damage", false, std::nullopt, DAMAGE_PHYSICAL | DAMAGE_NO_SPAWNS, std::nullopt, std::nullopt, 15},
        {"component's no spawn types", false, std::nullopt, DAMAGE_POISON, DAMAGE_POISON, std::nullopt, 15},
        {"eaten", false, std::nullopt, DAMAGE_EAT, std::nullopt, std::nullopt, 0},
        {"explosion", false, std::nullopt, DAMAGE_EXPLOSION, std::nullopt, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stage.store.pending_inserts.clear();
        EntityPtr e = dead("enemy", k_land, c.types);
        e->death_spawns->concurrent_with_death = c.concurrent;
        e->death_spawns->delay = c.delay;
        e->death_spawns->no_spawn_damage_types = c.no_spawn_types;
        start(e);
        // The first pass already ran inside `start`, so spawns found here belong to tick 0; the
        // loop below can only report tick 1 or later.
        std::optional<int> seen = made("spiderling").empty() ? std::nullopt : std::optional<int>(0);
        int n = 0;
        while (!done() && n < 100) {
            tick();
            ++n;
            if (!seen && !made("spiderling").empty()) seen = n;
        }
        EXPECT_EQ(seen, c.spawn_tick);
        EXPECT_EQ(n, c.total_ticks);
        if (c.spawn_tick) {
            const auto young = made("spiderling");
            ASSERT_EQ(young.size(), 2u);
            EXPECT_EQ(young[0]->pos->x, k_land.x);
        }
        stage.store.entities.clear();
    }
}

TEST_F(EnemyDeath, CliffDeathFallsToTheFootThenDies) {
    EntityPtr e = dead("cliff_enemy", k_cliff, DAMAGE_PHYSICAL);
    e->death_spawns->quantity = 0;
    // The fall covers 200 - 136 = 64 units and ends in row 9, the land just under the cliff
    // column.
    e->cliff->fall_to_pos = Vec2{104, 136};
    // With no walking speed to begin with, the way down has to come from `fall_accel`.
    e->motion->max_speed = 0;
    e->cliff->fall_accel = 600;
    start(e);
    EXPECT_EQ(e->render->sprites[0]->name, Name("fall"));
    // No blood yet: the pool belongs to the landing, and is checked again after the fall.
    EXPECT_TRUE(made("decal_blood_pool").empty());
    int n = 0;
    // The change of sprite name marks the landing, so the loop stops on the tick the death
    // animation takes over.
    while (e->render->sprites[0]->name == Name("fall") && n < 100) {
        tick();
        ++n;
    }
    EXPECT_GT(n, 1);  // it fell for several ticks, gathering speed
    EXPECT_EQ(e->pos->y, 136);
    EXPECT_EQ(e->render->sprites[0]->name, Name("death"));
    EXPECT_EQ(made("decal_blood_pool").size(), 1u);
    until_done();
    EXPECT_EQ(sound_ids(), std::vector<std::string>{"Death"});
}

TEST_F(EnemyDeath, CliffWithoutFallPositionTakesTheDeathAnimation) {
    // `fall_to_pos` stays unset here, so standing on a cliff cell is not enough to fall.
    EntityPtr e = dead("cliff_enemy", k_cliff, DAMAGE_PHYSICAL);
    e->death_spawns->quantity = 0;
    start(e);
    EXPECT_EQ(e->render->sprites[0]->name, Name("death"));
    EXPECT_EQ(e->pos->y, k_cliff.y);
}

TEST_F(EnemyDeath, HiddenBodyAfterDeathAndFade) {
    EntityPtr e = dead("enemy", k_land, DAMAGE_PHYSICAL);
    e->unit->hide_after_death = true;
    e->unit->fade_time_after_death = 1;
    start(e);
    until_done();
    EXPECT_TRUE(e->render->sprites[0]->hidden);
    EXPECT_DOUBLE_EQ(e->render->sprites[0]->hidden_count, 1);
    EXPECT_FALSE(e->ui->can_click);
    EXPECT_TRUE(e->tween);  // the fade
    // Keeps the health system from removing the body at its dead lifetime while the fade still
    // runs.
    EXPECT_TRUE(e->health->ignore_delete_after);
}

// The enemy's routine runs the death step when it sees the enemy dead; the
// health system pays the gold, sends the kill signals and removes the body
// after its dead lifetime.
Task<> death_watch(EntityPtr self, Store& store, Ref<MainScript> /*script*/) {
    while (!self->health->dead) co_await next_tick();
    // Awaited within the script's own coroutine, so the script ends only when the death step has.
    co_await y_enemy_death(store, self);
}

TEST_F(EnemyDeath, KilledEnemyPaysSignalsSpawnsAndLeaves) {
    // A separate stage, because the fixture's own was started without systems. It borrows only the
    // grid.
    TestStage s{{&register_components, &register_fixture}};
    s.store.services.grid = &grid;
    s.start({{"main_script", make_main_script_system(s.hub)}, {"health", make_health_system(s.hub)}},
            {"main_script", "health"});
    std::vector<std::string> signals;
    // Declared after `signals`, so the subscriptions are destroyed before the vector their
    // handlers write to.
    std::vector<Subscription> subs;
    for (const char* name : {"entity-killed", "got-enemy-gold"}) {
        subs.push_back(s.signals.subscribe(name, [&signals, name](std::span<const Value> args) {
            signals.push_back(std::string(name) + " " + to_display(args[0]) + " " + to_display(args[1]));
        }));
    }
    EntityPtr e = s.db.create_entity("enemy");
    e->pos->x = k_land.x;
    e->pos->y = k_land.y;
    e->health->hp_max = 10;
    e->main_script->update = &death_watch;
    s.sim.queue_insert_entity(e);
    s.ticks(2);

    EntityPtr d = s.db.create_entity("damage");
    d->damage->target_id = e->id;
    // 50 damage against 10 hit points kills in one hit.
    d->damage->value = 50;
    d->damage->damage_type = DAMAGE_PHYSICAL;
    queue_damage(s.store, d);
    s.ticks(1);
    ASSERT_TRUE(e->health->dead);
    EXPECT_EQ(s.store.player_gold, 12);
    EXPECT_EQ(signals, (std::vector<std::string>{"entity-killed " + std::to_string(e->id) + " " + std::to_string(d->id),
                                                 "got-enemy-gold " + std::to_string(e->id) + " 12"}));
    // The animation never ends here (no render system): finish it by hand.
    s.ticks(2);
    EXPECT_EQ(e->render->sprites[0]->name, Name("death"));
    e->render->sprites[0]->runs = 1;
    s.ticks(2);
    // This stage really inserts what is queued, so the spawns are counted among the live entities.
    std::size_t young = 0;
    for (const auto& [id, x] : s.store.entities) young += x->template_name == Name("spiderling");
    EXPECT_EQ(young, 2u);
    EXPECT_TRUE(e->health->extra.get("death_finished_ts").is_number());
    // 70 ticks are about 2.33 s, past the 2 s lifetime even when counted from here.
    s.ticks(70);  // the dead lifetime is 2 s
    EXPECT_FALSE(s.in_world(e));
}

}  // namespace
}  // namespace zq

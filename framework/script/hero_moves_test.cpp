/*
 * Runs rally orders through the real coroutine on a test stage, tick by tick, and checks where the
 * hero ends, what the routine returns and which state is left behind. The fixture spawns one hero
 * at (100, 100); a test sets up its components, calls `order` and then `rally`, which already runs
 * the first pass of the routine. Further ticks resume it, and `result` is filled once it ends. At
 * 30 units per second the hero covers one unit per tick, so positions and tick counts can be
 * worked out by hand.
 */
#include "framework/script/hero_moves.hpp"

#include <gtest/gtest.h>

#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_test_stage.hpp"
#include "framework/script/vis_flags.hpp"

namespace zq {
namespace {

void register_hero(EntityDb& db) {
    register_components(db);
    EntityPtr h = db.register_t("hero_test");
    db.add_comps(h,
                 {"pos", "motion", "nav_rally", "nav_grid", "health", "health_bar", "vis", "render", "sound_events"});
    h->motion->max_speed = 30;  // one unit per tick
    h->sound_events->change_rally_point = "RallySound";
    h->render->sprites.push_back(Ref<Sprite>::make());  // sprite 2: a second layer
    db.add_comps(db.register_t("fx_tp"), {"pos", "render"});
    db.add_comps(db.register_t("trail"), {"particle_system"});
}

struct HeroMoves : ::testing::Test {
    HeroStage hs{{&register_hero}};
    EntityPtr hero;
    // The outer optional is empty until the routine ends; the inner one is the routine's own
    // answer, where none means that no order was pending.
    std::shared_ptr<std::optional<std::optional<bool>>> result = std::make_shared<std::optional<std::optional<bool>>>();

    HeroMoves() {
        hero = hs.stage.spawn("hero_test");
        hero->pos->x = 100;
        hero->pos->y = 100;
        hero->nav_rally->pos = Ref<Pos>::make();
        hs.stage.ticks(1);
        // The stage counts finished animation runs only for the entities listed here.
        hs.animated.push_back(hero);
    }
    // Leaves the waypoint list alone, so unless a test fills it the hero goes straight to `to`.
    void order(Vec2 to) {
        hero->nav_rally->pos->x = to.x;
        hero->nav_rally->pos->y = to.y;
        hero->nav_rally->new_ = true;
    }
    void rally() { hs.run_into(y_hero_new_rally(hs.store(), hero), result); }
    Vec2 at() const { return {hero->pos->x, hero->pos->y}; }
    // Makes a fresh component on every call, with no delay or arrival effect set here.
    void add_teleport(double min_distance) {
        hero->teleport = Ref<Teleport>::make();
        hero->teleport->min_distance = min_distance;
        hero->teleport->extra.set("fx_out", "fx_tp");
        hero->teleport->extra.set("sound", "TeleportSound");
    }
    bool sound_queued(std::string_view id) const {
        // Stop requests are recorded in the same list, so they are skipped.
        for (const auto& r : hs.sounds.requests)
            if (r.id == id && !r.stop) return true;
        return false;
    }
};

TEST_F(HeroMoves, TeleportsOnlyBeyondTheDistanceLimit) {
    struct Case {
        const char* what;
        double distance;
        bool teleports;
    };
    const Case cases[] = {
        {"80 units with a limit of 100: walks", 80, false},
        {"exactly 100: walks (strictly farther only)", 100, false},
        {"150 units: teleports", 150, true},
    };
    for (const Case& c : cases) {
        add_teleport(100);
        // Measured from where the last case ended: the hero goes from 100 to 180, then 280, then
        // 430.
        const Vec2 to{hero->pos->x + c.distance, hero->pos->y};
        EXPECT_EQ(hero_will_teleport(hero, to), c.teleports) << c.what;
        order(to);
        rally();
        hs.tick();
        if (c.teleports) {
            EXPECT_EQ(hero->render->sprites[0]->name, Name("teleport_out")) << c.what;
            EXPECT_TRUE(hero->health->ignore_damage) << c.what;
            EXPECT_TRUE(hero->health_bar->hidden) << c.what;
        } else {
            // One step during the call, one in the tick.
            EXPECT_NEAR(hero->pos->x, to.x - c.distance + 2, 1e-9) << c.what << ": one unit per tick";
        }
        const int n = hs.until_done();
        EXPECT_EQ(at(), to) << c.what;
        EXPECT_EQ(**result, std::optional<bool>(false)) << c.what;
        EXPECT_EQ(sound_queued("TeleportSound"), c.teleports) << c.what;
        EXPECT_TRUE(sound_queued("RallySound")) << c.what;
        // Two animations of 0.2 s against a walk of a unit per tick.
        if (c.teleports) {
            // At 30 ticks a second 0.2 s is about 6 ticks, so both animations take some 12.
            EXPECT_LT(n, 20) << c.what;
        } else {
            // Two steps were made before the count began, which leaves at least 78 ticks for 80
            // units.
            EXPECT_GE(n, static_cast<int>(c.distance) - 2) << c.what;
        }
        EXPECT_FALSE(hero->health->ignore_damage) << c.what;
        EXPECT_FALSE(hero->health_bar->hidden) << c.what;
        // Without this the rally sound of one case would satisfy the check of the next.
        hs.sounds.requests.clear();
    }
}

TEST_F(HeroMoves, TeleportLeavesAnEffectWhereTheHeroWas) {
    add_teleport(0);
    const Vec2 from = at();
    order({300, 200});
    rally();
    (void)hs.until_done();
    EntityPtr fx;
    // `fx_in` is not set, so the departure effect is the only entity of this template.
    for (const auto& [id, e] : hs.store().entities)
        if (e->template_name == Name("fx_tp")) fx = e;
    ASSERT_TRUE(fx);
    EXPECT_EQ((Vec2{fx->pos->x, fx->pos->y}), from);
    EXPECT_FALSE(fx->pos == hero->pos) << "a copy of the position, not the hero's record";
}

TEST_F(HeroMoves, TeleportDelayKeepsOtherCountedHides) {
    add_teleport(0);
    hero->teleport->delay = 1;
    sprites_hide(hero, 2, 2, true);  // another effect hides layer 2
    order({300, 100});
    rally();
    while (!hero->render->sprites[0]->hidden && !hs.done()) hs.tick();  // teleport_out over
    const double hidden_from = hs.now();
    while (hero->render->sprites[0]->hidden && !hs.done()) hs.tick();
    EXPECT_GE(hs.now() - hidden_from, 1 - 1e-9);
    (void)hs.until_done();
    EXPECT_FALSE(hero->render->sprites[0]->hidden);
    EXPECT_TRUE(hero->render->sprites[1]->hidden) << "hidden before the teleport: stays hidden";
}

// The brief's proof: a ban pushed by another effect while the hero moves is
// still in force afterwards, and the move itself leaves nothing behind.
TEST_F(HeroMoves, BansPushedDuringAMoveOutliveIt) {
    enum class Kind { walk, teleport, transfer };
    for (Kind kind : {Kind::walk, Kind::teleport, Kind::transfer}) {
        hero->teleport = {};
        hero->transfer = {};
        if (kind == Kind::teleport) add_teleport(0);
        if (kind == Kind::transfer) hero->transfer = Ref<Transfer>::make();
        // A ban in place before the move, to show that it is covered by the move's row and not
        // lost.
        set_bans(*hero->vis, F_STUN);
        order({hero->pos->x + 30, hero->pos->y});
        rally();
        hs.tick();
        EXPECT_EQ(hero->vis->bans, F_ALL) << static_cast<int>(kind) << ": no search finds a moving hero";
        const auto other = push_bans(hs.store(), *hero->vis, F_BLOCK);
        ASSERT_TRUE(other);
        (void)hs.until_done();
        // The move's row lay under the F_BLOCK row and is taken out from there, so the older ban
        // and the newer one both remain.
        EXPECT_EQ(hero->vis->bans, F_STUN | F_BLOCK) << static_cast<int>(kind);
        pop_bans(hs.store(), *hero->vis, *other);
        EXPECT_EQ(hero->vis->bans, F_STUN) << static_cast<int>(kind);
        // Equal bits alone would not show a leftover row, so the stack itself must be empty too.
        EXPECT_FALSE(BanStack(*hero->vis).stacked()) << static_cast<int>(kind);
    }
}

TEST_F(HeroMoves, WalkEndsEarlyOnANewOrderOrOnDeath) {
    struct Case {
        const char* what;
        bool new_order;
        bool ignore_damage;
        std::optional<bool> expected;  // none: the walk goes on to the point
    };
    const Case cases[] = {
        {"a newer order: false at once", true, false, false},
        {"killed on the way: true", false, false, true},
    };
    for (const Case& c : cases) {
        hero->health->dead = false;
        // Set to a known value so that the swap during the walk and the return afterwards can both
        // be seen.
        hero->health->immune_to = DAMAGE_MAGICAL;
        order({hero->pos->x + 50, hero->pos->y});
        rally();
        // With the first pass this makes 4 of 50 steps, so the hero is still well on its way.
        hs.ticks(3);
        EXPECT_EQ(hero->health->immune_to, hero->nav_rally->immune_to) << c.what;
        if (c.new_order) {
            hero->nav_rally->new_ = true;
        } else {
            hero->health->dead = true;
        }
        // One tick is enough, because the walk looks at both flags on resuming, before it takes
        // another step.
        hs.tick();
        ASSERT_TRUE(hs.done()) << c.what;
        EXPECT_EQ(**result, c.expected) << c.what;
        EXPECT_EQ(hero->health->immune_to, DAMAGE_MAGICAL) << c.what << ": immunity put back";
        EXPECT_EQ(hero->vis->bans, 0u) << c.what;
    }
}

TEST_F(HeroMoves, NoOrderPendingReturnsNothingAtOnce) {
    rally();
    // Done without a single tick: the routine returns ahead of the sound and of any wait.
    ASSERT_TRUE(hs.done());
    EXPECT_EQ(**result, std::nullopt);
    EXPECT_TRUE(hs.sounds.requests.empty());
}

TEST_F(HeroMoves, IntermediateWaypointsArePassedWithoutStopping) {
    hero->nav_grid->waypoints = {{102.5, 100}, {105, 100}};
    order({105, 100});
    rally();
    std::vector<double> xs{hero->pos->x};
    while (!hs.done()) {
        hs.tick();
        xs.push_back(hero->pos->x);
    }
    // 102.5 is run past by the rest of the step; the goal is reached exactly.
    EXPECT_EQ(xs, (std::vector<double>{101, 102, 103, 104, 105, 105}));
    EXPECT_EQ(hero->render->sprites[0]->name, Name("idle"));
}

TEST_F(HeroMoves, TransferAddsItsSpeedForTheTripOnly) {
    hero->transfer = Ref<Transfer>::make();
    hero->transfer->extra.set("particles_name", "trail");
    hero->transfer->extra.set("sound_loop", "TransferLoop");
    // 60 units at 4 units per tick take 15 ticks, long enough to be redirected on the way.
    order({160, 100});
    rally();
    hs.ticks(8);  // transfer_start over
    // The hero's own 30 plus the 90 that `extra_speed` holds when a test does not set it.
    EXPECT_EQ(hero->motion->max_speed, 120);
    EXPECT_EQ(hero->render->sprites[0]->name, Name("transfer_loop"));
    // Redirected while travelling: the trip heads for the new point.
    order({100, 160});
    (void)hs.until_done();
    EXPECT_EQ(at(), (Vec2{100, 160}));
    EXPECT_EQ(**result, std::optional<bool>(false));
    // The walk was started twice because of the redirection, yet the extra speed is added and
    // taken off once.
    EXPECT_EQ(hero->motion->max_speed, 30);
    EntityPtr trail;
    for (const auto& [id, e] : hs.store().entities)
        if (e->particle_system) trail = e;
    ASSERT_TRUE(trail);
    EXPECT_EQ(trail->particle_system->track_id, hero->id);
    // The trail entity is still in the store after the trip; it has only stopped emitting.
    EXPECT_FALSE(trail->particle_system->emit);
    EXPECT_EQ(trail->particle_system->source_lifetime, 1);
    bool stopped = false;
    for (const auto& r : hs.sounds.requests) stopped = stopped || (r.stop && r.id == "TransferLoop");
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace zq

/*
 * Drives the two hero respawn routines on a staged world and checks their timing and effects tick
 * by tick. The fixture spawns one hero from templates registered for the purpose, a test marks it
 * dead by writing its health, and the stage then runs the routine as a coroutine. The tests
 * compare simulated time since the death with sums of the configured lengths, and look up
 * tombstones, effects and damage in the store. Time advances in steps of 1/30 s, so the time
 * checks allow for a tick or more.
 */
#include "framework/script/hero_death.hpp"

#include <gtest/gtest.h>

#include "framework/entity/entity_db.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/hero_test_stage.hpp"

namespace zq {
namespace {

// Registers the templates the respawn routines and the tests name: the hero, the tombstone, the
// explosion effect, the blood pool, the damage entity and an enemy. The hero's numbers here, 100
// health and a dead lifetime of 15 s, are the ones the expectations below are computed from.
void register_death(EntityDb& db) {
    register_components(db);
    EntityPtr h = db.register_t("hero_test");
    db.add_comps(h,
                 {"pos", "health", "health_bar", "vis", "render", "unit", "ui", "hero", "nav_rally", "sound_events"});
    h->health->hp_max = 100;
    h->health->dead_lifetime = 15;
    h->sound_events->extra.set("respawn", "RespawnSound");
    // The render component already brings a sprite, as the effect template below relies on, so
    // this one becomes sprites[1], which the test of counted hides needs.
    h->render->sprites.push_back(Ref<Sprite>::make());
    db.add_comps(db.register_t("decal_hero_tombstone"), {"pos", "render"});
    EntityPtr fx = db.register_t("fx_unit_explode");
    db.add_comps(fx, {"pos", "render"});
    // One animation name per unit size, in order of size: a medium hero takes the second,
    // "explode_big".
    fx->render->sprites.front()->size_names = std::vector<Name>{"explode_small", "explode_big"};
    db.add_comps(db.register_t("decal_blood_pool"), {"pos", "render"});
    db.add_comps(db.register_t("damage"), {"damage"});
    db.add_comps(db.register_t("enemy_test"), {"pos", "health", "vis", "enemy", "nav_path"});
}

struct HeroDeath : ::testing::Test {
    HeroStage hs{{&register_death}};
    EntityPtr hero;

    HeroDeath() {
        hero = hs.stage.spawn("hero_test");
        hero->pos->x = 200;
        hero->pos->y = 200;
        hero->nav_rally->pos = Ref<Pos>::make();
        // Away from the place of death at (200, 200), so that a move to the respawn point shows in
        // the position.
        hero->hero->respawn_point = Vec2{50, 60};
        // Animation lengths in seconds. A plain respawn therefore ends 15 + 0.5 = 15.5 s after the
        // death.
        hs.lengths = {{"death", 1}, {"respawn", 0.5}};
        hs.stage.ticks(1);
        hs.animated.push_back(hero);
    }
    // Puts the hero into the state in which the routines expect it, dead and with no health left.
    // It starts nothing: the test runs the routine itself, and `types` decides which kind of death
    // that routine plays.
    void die(std::uint32_t types = DAMAGE_PHYSICAL) {
        hero->health->dead = true;
        hero->health->hp = 0;
        hero->health->last_damage_types = types;
    }
    // Searches the entities in the store, so an entity that is queued but not yet inserted is not
    // found.
    std::vector<EntityPtr> of_template(std::string_view name) const {
        std::vector<EntityPtr> out;
        for (const auto& [id, e] : hs.stage.store.entities)
            if (e->template_name == Name(name)) out.push_back(e);
        return out;
    }
    bool standing() const { return !hero->health->dead; }
};

// Both variants: tombstone time after death, respawn after the dead lifetime
// plus the respawn animation, full health at the respawn point.
TEST_F(HeroDeath, RespawnsAfterTheDeadLifetime) {
    for (bool zq5 : {false, true}) {
        die();
        hero->hero->tombstone_show_time = 2;
        // Taken before the routine starts, so the times below count from the moment of death and
        // include the death animation.
        const double death = hs.now();
        if (zq5) {
            hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
        } else {
            hs.run(y_hero_death_and_respawn(hs.store(), hero));
        }
        EXPECT_FALSE(hero->ui->can_click);
        // Negative until the first tick on which a tombstone is found; later ticks then leave the
        // time as it is.
        double tomb_at = -1;
        while (!hs.done()) {
            hs.tick();
            if (tomb_at < 0 && !of_template("decal_hero_tombstone").empty()) tomb_at = hs.now() - death;
            // The small margin keeps rounding in the summed tick times from demanding a dead hero
            // on the very tick the 15 s run out.
            if (hs.now() - death < 15 - 1e-9) {
                EXPECT_FALSE(standing()) << zq5;
            }
        }
        // The tombstone is inserted on the tick after it is queued.
        EXPECT_NEAR(tomb_at, 2 + 1.0 / 30, 1e-6) << zq5;
        // 15 s of dead lifetime plus the 0.5 s respawn animation. The death animation runs within
        // the dead lifetime and adds nothing.
        EXPECT_NEAR(hs.now() - death, 15.5, 1.0 / 30 + 1e-6) << zq5;
        EXPECT_TRUE(standing()) << zq5;
        EXPECT_EQ(hero->health->hp, 100) << zq5;
        EXPECT_TRUE(hero->ui->can_click) << zq5;
        EXPECT_FALSE(hero->health->ignore_damage) << zq5;
        EXPECT_TRUE(hero->health->extra.get("death_finished_ts").is_nil()) << zq5;
        EXPECT_EQ((Vec2{hero->pos->x, hero->pos->y}), (Vec2{50, 60})) << zq5;
        // The rally position has to move with the hero, or the two would disagree after the
        // respawn.
        EXPECT_EQ((Vec2{hero->nav_rally->pos->x, hero->nav_rally->pos->y}), (Vec2{50, 60})) << zq5;
        // The removal of the tombstone shows in the store one tick later.
        hs.tick();
        EXPECT_TRUE(of_template("decal_hero_tombstone").empty()) << zq5 << ": removed at respawn";
    }
}

TEST_F(HeroDeath, LongDeathAnimationDelaysTheTombstone) {
    // Longer than the tombstone time of 2 s, so the end of the animation at 3 s decides when the
    // tombstone comes.
    hs.lengths["death"] = 3;
    hero->hero->tombstone_show_time = 2;
    die();
    const double death = hs.now();
    hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
    while (of_template("decal_hero_tombstone").empty() && !hs.done()) hs.tick();
    EXPECT_NEAR(hs.now() - death, 3 + 1.0 / 30, 1.0 / 30 + 1e-6);
}

TEST_F(HeroDeath, ForcedRespawnEndsTheWaitAtOnce) {
    die();
    const double death = hs.now();
    hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
    while (hs.now() - death < 3) hs.tick();
    // Set at about 3 s, after the 1 s death animation, so it falls into the wait that would
    // otherwise last until 15 s.
    hero->extra.set("force_respawn", true);
    // 0.5 s of animation is 15 ticks; the limit of 17 leaves two for starting and finishing.
    const int n = hs.until_done();
    EXPECT_LE(n, 17) << "the respawn animation (0.5 s) and no more";
    EXPECT_TRUE(standing());
    // The routine takes the flag away again, so it cannot cut short the wait of a later death.
    EXPECT_TRUE(hero->extra.get("force_respawn").is_nil());
}

TEST_F(HeroDeath, HostExplosionLeavesASizedEffectAndBlood) {
    hero->unit->size = UNIT_SIZE_MEDIUM;
    die(DAMAGE_HOST);
    hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
    // Gives the routine time to queue the effect and the blood pool, and the store time to insert
    // them.
    hs.ticks(2);
    const auto fx = of_template("fx_unit_explode");
    ASSERT_EQ(fx.size(), 1u);
    EXPECT_EQ(fx[0]->render->sprites[0]->name, Name("explode_big"));
    const auto pool = of_template("decal_blood_pool");
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0]->render->sprites[0]->name, hero->unit->blood_color);
    // Hidden once the death is over, and so until the respawn.
    while (!hero->render->sprites[0]->hidden && !hs.done()) hs.tick();
    bool hidden_throughout = true;
    // `ignore_damage` turns true when the respawn begins and is cleared by its end, so it marks
    // the stretch in which the hero must stay hidden.
    while (!hero->health->ignore_damage && !hs.done()) {
        hidden_throughout = hidden_throughout && hero->render->sprites[0]->hidden;
        hs.tick();
    }
    EXPECT_TRUE(hidden_throughout);
    EXPECT_TRUE(hero->health->ignore_damage) << "reached the respawn";
    (void)hs.until_done();
    EXPECT_FALSE(hero->render->sprites[0]->hidden);
}

TEST_F(HeroDeath, SelfDestructBlastsEnemiesInRangeUnlessEaten) {
    for (std::uint32_t cause : {DAMAGE_PHYSICAL, DAMAGE_EAT}) {
        // The loop below waits for the first queued damage, so an entry left from the previous
        // cause would end it at once.
        hs.stage.store.damage_queue.clear();
        hero->selfdestruct = Ref<Selfdestruct>::make();
        // The blast of the physical death starts from x 200: the enemy at 230 is 30 away and is
        // hit, the one at 400 is 200 away and is not.
        hero->selfdestruct->damage_radius = 50;
        hero->selfdestruct->damage = 40;
        hero->selfdestruct->hit_time = 0.5;
        // Shorter than the hero's own 15 s, so the total time tells which of the two lifetimes was
        // used.
        hero->selfdestruct->dead_lifetime = 4;
        EntityPtr near = hs.stage.spawn("enemy_test");
        near->pos->x = 230;
        near->pos->y = 200;
        EntityPtr far = hs.stage.spawn("enemy_test");
        far->pos->x = 400;
        far->pos->y = 200;
        hs.stage.ticks(1);
        die(cause);
        const double death = hs.now();
        hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
        while (hs.stage.store.damage_queue.empty() && !hs.done()) hs.tick();
        if (cause == DAMAGE_EAT) {
            // With nothing queued, the loop above ran until the routine had finished, which is why
            // the full 15.5 s can be checked here.
            EXPECT_TRUE(hs.stage.store.damage_queue.empty()) << "an eaten hero does not blow up";
            EXPECT_NEAR(hs.now() - death, 15.5, 0.1) << "its own dead lifetime";
            continue;
        }
        EXPECT_NEAR(hs.now() - death, 0.5, 1.0 / 30 + 1e-6);
        ASSERT_EQ(hs.stage.store.damage_queue.size(), 1u);
        const Damage& d = *hs.stage.store.damage_queue[0]->damage;
        EXPECT_EQ(d.target_id, near->id);
        EXPECT_EQ(d.source_id, hero->id);
        EXPECT_EQ(d.value, 40);
        (void)hs.until_done();
        // 4 s of dead lifetime plus 0.5 s of respawn animation, counted from the death and not
        // from the blast at 0.5 s.
        EXPECT_NEAR(hs.now() - death, 4.5, 0.1) << "the self-destruct's dead lifetime";
        hero->selfdestruct = {};
    }
}

TEST_F(HeroDeath, CountedHidesSurviveTheRespawnWhenAsked) {
    hero->extra.set("use_hidden_count_on_respawn", true);
    // The range 2 to 2 counts from one and means sprites[1]. It is hidden twice with counting, so
    // a single show at the respawn does not bring it back.
    sprites_hide(hero, 2, 2, true);
    sprites_hide(hero, 2, 2, true);
    die();
    hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
    (void)hs.until_done();
    EXPECT_FALSE(hero->render->sprites[0]->hidden);
    EXPECT_TRUE(hero->render->sprites[1]->hidden);
}

TEST_F(HeroDeath, TombstoneOverPathFallsBackToTheHeroAndIsRemovedOnce) {
    hero->hero->tombstone_show_time = 1;
    // Both removal flags are set together, and the tombstone must still be removed without
    // trouble.
    hero->hero->extra.set("tombstone_remove_before_respawn", true);
    hero->hero->extra.set("remove_tombstone_before_respawn", true);
    hero->hero->extra.set("tombstone_force_over_path", true);  // no paths: the hero's place
    die();
    hs.run(y_hero_death_and_respawn_zq5(hs.store(), hero));
    while (of_template("decal_hero_tombstone").empty()) hs.tick();
    // Held by pointer, so its removal mark can be read later without another search of the store.
    const EntityPtr tomb = of_template("decal_hero_tombstone")[0];
    EXPECT_EQ((Vec2{tomb->pos->x, tomb->pos->y}), (Vec2{200, 200}));
    while (!hero->health->ignore_damage) hs.tick();
    EXPECT_TRUE(tomb->pending_removal) << "gone before the hero moves";
    // Without the forced tombstone place the hero would go to its respawn point at (50, 60).
    EXPECT_EQ((Vec2{hero->pos->x, hero->pos->y}), (Vec2{200, 200})) << "the tombstone's place is the respawn point";
    (void)hs.until_done();
    EXPECT_TRUE(standing());
}

}  // namespace
}  // namespace zq

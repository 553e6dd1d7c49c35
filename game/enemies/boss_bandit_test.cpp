/*
 * Plays the bandit boss in a small simulated scene and judges it by what shows outside its
 * scripts: entities made, sprite names, bans, health and signals. Nearly all tests build a
 * `BossScene`, call `start` to insert the boss, upset or pin it, then advance time with `run`
 * (seconds), `ticks`, or `ticks_until`, which takes a limit in ticks. Expected waits and amounts
 * come mostly from the game's balance data, so they follow a change there; the last test uses
 * literal figures and applies the buff aura without the boss.
 */
#include "game/enemies/boss_bandit.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

using enemy_test::GameEnemyScene;

// Stage 21's bomb and camp explosion, which the enemy scene does not carry:
// the bomb lies where it is thrown, the explosion runs the cover it was
// handed. The stage's own tests play the real ones.
Task<> camp_stand_in(EntityPtr self, Store& /*store*/, Ref<MainScript> /*script*/) {
    // The mark lands on the very table the boss was given as `on_hit`, which is how a test holding
    // that table sees that the cover ran. Without an `on_cover` table nothing happens.
    if (Table* cover = free_field(*self, "on_cover").if_table()) cover->set("covered", true);
    co_return;
}

// The script key and the `test_destroy_camp.update` named by the explosion's template must stay
// the same text, since the template finds its script by that name.
void stage_objects(EntityDb& db) {
    db.scripts()["test_destroy_camp"].update = &camp_stand_in;
    Catalogue c(db, TemplateOptions{});
    const auto still = [](Entity& e) {
        if (e.render)
            for (auto& sp : e.render->sprites) sp->animated = false;
    };
    // The bomb gets no script here, so its `on_hit` is never run; the thrown case checks the field
    // it carries instead.
    c.t("decal_stage_21_kingpin_bomb", "decal").set(still).set([](Entity& e) { e.extra.set("hit_sound", "TentBoom"); });
    c.t("fx_stage_21_destroy_camp", "decal").set(still).comps({"main_script"}).main_script({"test_destroy_camp.update"});
}

// Takes a key relative to the enemies' update1 balance, so "boss_bandit.heal_cooldown" reads
// "enemies.update1.boss_bandit.heal_cooldown".
double boss_record(std::string_view key) {
    return enemy_test::balance(std::string("enemies.update1.") + std::string(key));
}

// Looks only on path 1 and dereferences the result at once, so the lane and node asked for must
// exist.
Vec2 node(EnemyScene& s, int lane, int ni) {
    return *s.b.path_db.node_pos({1, lane, ni});
}

TablePtr point(Vec2 p) {
    return Table::make_record({{"x", p.x}, {"y", p.y}});
}

// `boss` is null until `start` has run, and `intro` stays null when it runs without one. `on_hit`
// exists from the beginning, so tests can compare its identity with what the bomb carries.
struct BossScene {
    GameEnemyScene s;
    EntityPtr boss;
    TablePtr intro;
    TablePtr on_hit = Table::make();
    explicit BossScene(double tick = 1.0 / 30) : s(2, tick, {behaviour_test::Lane{}}, {&stage_objects}) {}
    // The stage's start: the boss at the first intro point, landing at node 20.
    void start(bool with_intro = true, int bomb_ni = 25) {
        // The boss is created first and inserted last, because its node, position and intro have
        // to be in place before its script starts.
        boss = s.b.db().create_entity("enemy_boss_bandit");
        boss->nav_path->ni = 20;
        const Vec2 from{50, 300};
        boss->pos->x = from.x;
        boss->pos->y = from.y;
        if (with_intro) {
            // Points count from one: `land_idx` 2 is the second point, node 20 of lane 1. With the
            // default `bomb_ni` of 25 the boss still has five nodes to go after landing before it
            // throws.
            intro = Table::make_record(
                {{"points", Value(Table::make({Value(point(from)), Value(point(node(s, 1, 20)))}))},
                 {"land_idx", 2},
                 {"bomb", Value(Table::make_record(
                              {{"ni", bomb_ni}, {"to", Value(point({500, 200}))}, {"on_hit", Value(on_hit)}}))}});
            // Boss and scene share this one table, so the `done` the boss sets can be read through
            // `intro` even after the boss has dropped its own field.
            boss->extra.set("intro", Value(intro));
        } else {
            const Vec2 at = node(s, 1, 20);
            boss->pos->x = at.x;
            boss->pos->y = at.y;
        }
        // Insertion is only queued; the tick after it lets the boss enter before a test looks at
        // it.
        s.b.stage.sim.queue_insert_entity(boss);
        s.b.ticks(1);
    }
    bool done() const { return intro && intro->get("done").truthy(); }
};

TEST(BanditBoss, TheIntroDrivesInUntouchableAndEndsWithDoneAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        BossScene b(tick);
        b.start();
        // Half a second falls inside the drive, so the checks below see the boss untouchable,
        // hidden and without its march aura.
        b.s.run(0.5);
        EXPECT_EQ(b.boss->vis->bans, F_ALL);
        EXPECT_TRUE(b.boss->render->sprites[0]->hidden);
        EXPECT_FALSE(b.boss->ui->can_click);
        EXPECT_FALSE(b.done());
        EXPECT_TRUE(b.s.b.made("aura_boss_bandit_march").empty());
        // 164 units at its intro speed, then "in_boss"
        const double drive = 164 / num(free_field(*b.boss, "intro_speed"));
        b.s.b.ticks_until([&] { return b.done(); }, b.s.ticks_of(drive + 3));
        // Guards against an intro that ends too early; the limit above, three seconds past the
        // drive, catches one that never ends.
        EXPECT_GE(b.s.b.now(), drive);
        EXPECT_TRUE(b.done());
        EXPECT_NE(b.boss->vis->bans, F_ALL);
        EXPECT_FALSE(b.boss->render->sprites[0]->hidden);
        EXPECT_TRUE(b.boss->ui->can_click);
        EXPECT_TRUE(free_field(*b.boss, "intro").is_nil());
        EXPECT_EQ(b.s.b.made("aura_boss_bandit_march").size(), 1u);
    }
}

// One way to disturb the boss between `start` and the eight seconds in which the bomb must be
// settled.
struct BombCase {
    const char* what;
    void (*upset)(BossScene& b);
    bool thrown;  ///< a bomb flies; else the camp goes up at once
};

TEST(BanditBoss, TheTentsCoverAlwaysRuns) {
    const BombCase cases[] = {
        {"thrown at its node", [](BossScene&) {}, true},
        {"stunned during the release", [](BossScene& b) {
             // Waits for the throwing animation, so the stun falls between its start and the
             // release. The camp's explosion also ends the wait, and 30 * 10 ticks are ten seconds
             // at the default rate.
             b.s.b.ticks_until([&] { return !b.s.b.made("fx_stage_21_destroy_camp").empty() ||
                                            b.boss->render->sprites[0]->name == Name("bomb"); },
                               30 * 10);
             stun_inc(b.boss);
         }, false},
        {"killed before its node", [](BossScene& b) {
             // The intro ends at node 20 and the bomb is due at node 25, so a boss killed here
             // still holds it.
             b.s.b.ticks_until([&] { return b.done(); }, 30 * 10);
             b.boss->health->hp = 0;
         }, false},
    };
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.what);
        BossScene b;
        b.start();
        c.upset(b);
        b.s.run(8);
        const std::vector<EntityPtr> bombs = b.s.b.made("decal_stage_21_kingpin_bomb");
        const std::vector<EntityPtr> camps = b.s.b.made("fx_stage_21_destroy_camp");
        if (c.thrown) {
            ASSERT_EQ(bombs.size(), 1u);
            // Compares with `same`, as the bomb must carry the stage's own value.
            EXPECT_TRUE(same(free_field(*bombs[0], "on_hit"), Value(b.on_hit)));
            EXPECT_TRUE(camps.empty());
        } else {
            EXPECT_TRUE(bombs.empty());
            EXPECT_TRUE(b.on_hit->get("covered").truthy());
        }
        EXPECT_TRUE(free_field(*b.boss, "bomb").is_nil());
    }
}

TEST(BanditBoss, ItsSecondFormIsFoundByTemplateAndItsDeathSendsBossKilledFirst) {
    BossScene b;
    // Listens from before the boss is inserted, so a signal sent by the first form would be caught
    // as well.
    SignalLog killed(*b.s.store().services.signals, "boss-killed");
    b.start(false);
    b.s.run(0.5);
    b.boss->health->hp = 0;
    // Half a second after the death the defeat animations are still playing, so the second form
    // must not be out yet.
    b.s.run(0.5);
    EXPECT_TRUE(b.s.b.made("enemy_boss_bandit_spawn").empty());
    // defeat_in, defeat_loop, then the spawn time
    b.s.b.ticks_until([&] { return !b.s.b.made("enemy_boss_bandit_spawn").empty(); }, b.s.ticks_of(5));
    const std::vector<EntityPtr> second = b.s.b.made("enemy_boss_bandit_spawn");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->nav_path->pi, b.boss->nav_path->pi);
    EXPECT_TRUE(killed.calls.empty());  // the first form sends nothing
    b.s.run(1);
    second[0]->health->hp = 0;
    b.s.b.ticks(3);
    ASSERT_EQ(killed.calls.size(), 1u);
    EXPECT_EQ(killed.calls[0][0], Value(static_cast<double>(second[0]->id)));
    // Three ticks after the kill the sprite is still in "death_in", which shows the signal goes
    // out at the start of the death and not after its animation.
    EXPECT_EQ(second[0]->render->sprites[0]->name, Name("death_in"));
}

TEST(BanditBoss, TheCartCrushesThePlayersUnitsButNeverEnemies) {
    BossScene b;
    b.start(false);
    // Pinned in place, so the soldier and the enemy, each 20 units away on opposite sides, stay
    // that near the cart.
    b.boss->motion->max_speed = 0;
    b.s.run(0.2);
    EntityPtr soldier = b.s.unit_at("scene_soldier", {b.boss->pos->x + 20, b.boss->pos->y});
    EntityPtr enemy = b.s.unit_at("scene_enemy", {b.boss->pos->x - 20, b.boss->pos->y});
    b.s.run(0.7);
    EXPECT_TRUE(soldier->health->dead);
    EXPECT_FALSE(enemy->health->dead);
}

TEST(BanditBoss, ItsShadowsWalkTheSideLanesBehindItAndPayNothing) {
    BossScene b;
    b.start(false);
    b.boss->motion->max_speed = 0;
    const double qty = boss_record("boss_bandit.shadow_spawn_qty");
    const int back = static_cast<int>(boss_record("boss_bandit.shadow_spawn_nodes_back"));
    const std::size_t before = b.s.b.made("enemy_red_shadow").size();
    b.s.b.ticks_until([&] { return b.s.b.made("enemy_red_shadow").size() > before; },
                      b.s.ticks_of(boss_record("boss_bandit.shadow_spawn_cooldown") +
                                   boss_record("boss_bandit.shadow_spawn_cast_time") + 1));
    b.s.b.ticks(1);
    const std::vector<EntityPtr> shadows = b.s.b.made("enemy_red_shadow");
    ASSERT_EQ(static_cast<double>(shadows.size()), qty);
    // The first shadow is expected on whichever side lane, 2 or 3, has the smaller y at node 15.
    const int smaller_y = node(b.s, 2, 15).y < node(b.s, 3, 15).y ? 2 : 3;
    EXPECT_EQ(shadows[0]->nav_path->spi, smaller_y);
    // The boss is held at node 20, so a `back` of 5 would mean node 15, with 14 and 16 accepted
    // too.
    EXPECT_NEAR(shadows[0]->nav_path->ni, 20 - back, 1);
    for (const EntityPtr& e : shadows) EXPECT_EQ(e->enemy->gold, 0);
}

TEST(BanditBoss, ASilencedBossStillBuffsTheEnemiesAroundIt) {
    BossScene b;
    b.start(false);
    b.boss->motion->max_speed = 0;
    b.boss->enemy->can_do_magic = false;
    EntityPtr ally = b.s.unit_at("scene_enemy", {b.boss->pos->x + 50, b.boss->pos->y});
    bool buffed = false;
    b.s.b.ticks_until(
        [&] {
            // A buff on some other enemy does not count; the flag stays set once the ally has been
            // a target.
            for (const EntityPtr& m : b.s.b.made("mod_boss_bandit_buff")) buffed = buffed || m->modifier->target_id == ally->id;
            return buffed;
        },
        b.s.ticks_of(boss_record("boss_bandit.heal_cooldown") + 3));
    EXPECT_TRUE(buffed);
}

// The game's first form crushes with its cart: its panel shows that damage.
TEST(BanditBoss, TheFirstFormsInformationShowsItsCartsDamage) {
    BossScene b;
    b.start(false);
    const TablePtr info = b.boss->info->fn(b.boss, b.s.store());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get("damage_min"), Value(boss_record("boss_bandit.basic_attack.damage_min")));
    EXPECT_EQ(info->get("damage_max"), Value(boss_record("boss_bandit.basic_attack.damage_max")));
}

// The game's buff makes the enemies around the boss hit harder and walk
// faster, 1.5 times each, for its 5 s; the player's soldiers get neither.
TEST(BanditBoss, TheGamesBuffSpeedsUpAndStrengthensTheEnemiesAroundTheBossForItsTime) {
    enemy_test::GameEnemyScene s;
    EntityPtr boss = s.unit_at("scene_enemy", {300, 300});
    EntityPtr ally = s.unit_at("scene_enemy", {340, 300});
    ally->motion->max_speed = 20;
    EntityPtr soldier = s.unit_at("scene_soldier", {260, 300});
    const double soldier_speed = soldier->motion->max_speed;
    // An ordinary enemy stands in as the aura's source, so only the buff's own effect is measured,
    // with no cooldown or cast to wait for.
    EntityPtr aura = s.b.db().create_entity("aura_boss_bandit_buff");
    aura->aura->source_id = boss->id;
    queue_insert(s.store(), aura);
    s.run(0.2);
    EXPECT_DOUBLE_EQ(ally->motion->max_speed, 30);
    EXPECT_DOUBLE_EQ(ally->unit->damage_factor, 1.5);
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, soldier_speed);
    // Brings the total to 5.2 seconds, just past the buff's time, when speed must fall from 30
    // back to exactly 20 and the damage factor from 1.5 to 1.
    s.run(5);
    EXPECT_DOUBLE_EQ(ally->motion->max_speed, 20);
    EXPECT_DOUBLE_EQ(ally->unit->damage_factor, 1);
}

}  // namespace
}  // namespace zq::game

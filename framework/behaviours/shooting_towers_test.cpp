/*
 * Checks the shooting towers by running them on a small simulated stage, with templates built for
 * the purpose. Each test spawns a tower and places enemies on numbered path nodes, then advances
 * the clock tick by tick until a bullet or an animation shows up. The bullets' fields are then
 * compared with values worked out from the templates. Timing checks allow for the tick grid, since
 * a coroutine can act only when a tick comes round.
 */
#include "framework/behaviours/shooting_towers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "framework/behaviours/status_modifiers.hpp"
#include "framework/behaviours/towers_test_stage.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::behaviour_test {
namespace {

constexpr Vec2 k_tower_at{300, 320};
// Node 34 lies at x 298, inside the range of 100 around the tower.
constexpr int k_near_node = 34;

// Every test tower attacks once a second and releases 6 frames after the shot begins, unless a
// test changes the values. The attack is a clone, so each template can alter its own.
Ref<Attack> bullet_attack(EntityDb& db, const char* bullet) {
    Ref<Attack> a = db.clone_c<Attack>("bullet_attack");
    a->bullet = Name(bullet);
    a->cooldown = 1.0;
    a->shoot_time = frames(6);
    return a;
}

void register_test_towers(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    // Arrows whose flight time grows with the distance.
    c.t("timed_arrow", "arrow").set([](Entity& e) {
        // The inherited fixed time is cleared and the minimum and factor are set, so that a flight
        // time found on an arrow must have been computed by the tower.
        e.bullet->flight_time.reset();
        e.bullet->flight_time_min = 0.5;
        e.bullet->flight_time_factor = 1.0;
        e.bullet->damage_min = 4;
        e.bullet->damage_max = 8;
    });
    c.t("test_tower_silence_10", "modifier")
        .set([](Entity& e) { e.modifier->duration = 10.0; })
        .main_script({"mod_tower_silence.update", "mod_tower_silence.remove"});
    // The shooters are sprites 3, 4 and 5, so all three need to exist along with the sprites
    // before them.
    c.t("test_archer_tower", "tower")
        .comps({"attacks"})
        .fresh_sprite(2)
        .fresh_sprite(3)
        .fresh_sprite(4)
        .fresh_sprite(5)
        .set([&db](Entity& e) {
            e.attacks->range = 100;
            Ref<Attack> a = bullet_attack(db, "timed_arrow");
            // The three offsets differ in x, which lets shooters_of tell from an arrow's start
            // point who shot it.
            a->bullet_start_offset = {{-8, 50}, {0, 50}, {8, 50}};
            e.attacks->list = {a};
            e.tower->price = 70;
        })
        .main_script({"tower_archer.insert", "tower_archer.update"});
    c.t("test_mage_tower", "tower")
        .comps({"attacks"})
        .fresh_sprite(2)
        .fresh_sprite(3)
        .set([&db](Entity& e) {
            e.attacks->range = 100;
            Ref<Attack> a = bullet_attack(db, "bolt");
            a->loops = 3.0;
            a->animation = Name("shoot");
            // Two offsets for two directions: the bolts' start point shows which index the aim has
            // chosen.
            a->bullet_start_offset = {{0, 40}, {5, 40}};
            e.attacks->list = {a};
            e.render->extra.set("sid_tower", 2);
            e.render->extra.set("sid_shooter", 3);
        })
        .info_fn("tower_mage.get_info")
        .main_script({"tower_mage.insert", "tower_mage.update"});
    c.t("test_engineer_tower", "tower")
        .comps({"attacks"})
        .set([&db](Entity& e) {
            // Adds seven sprites behind the one the base tower is expected to have, so that they
            // become numbers 2 to 8, the group the engineer animates.
            for (std::size_t i = 2; i <= 8; ++i) e.render->sprites.push_back(db.clone_c<Sprite>("sprite"));
            e.attacks->range = 100;
            Ref<Attack> a = bullet_attack(db, "bomb");
            a->bullet_start_offset = {{0, 50}};
            e.attacks->list = {a};
        })
        .main_script({"tower_engineer.insert", "tower_engineer.update"});
    c.t("test_build", "tower_build").set([](Entity& e) { e.extra.set("build_name", "test_archer_tower"); });
}

// The shooter numbers (1-based offset indexes) of the bullets, by start point.
std::vector<int> shooters_of(const std::vector<EntityPtr>& bullets, const EntityPtr& tower,
                             const std::vector<Vec2>& offsets) {
    // Compares coordinates exactly, which works because positions and offsets are whole numbers. A
    // bullet that matches no offset adds nothing, so the result comes out shorter and the
    // comparison in the test fails.
    std::vector<int> out;
    for (const EntityPtr& b : bullets) {
        const Vec2 d = *b->bullet->from - pos_of(*tower);
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i].x == d.x && offsets[i].y == d.y) out.push_back(static_cast<int>(i) + 1);
        }
    }
    return out;
}

const Attack& attack_of(const EntityPtr& tower) {
    return *tower->attacks->list[0];
}

// A stand-in arrow: strikes its target on insertion and is gone.
bool strike_at_once(const EntityPtr& self, Store& store, MainScript&) {
    // Queues the damage directly and returns false, so the arrow never has to fly and the test
    // does not depend on bullet behaviour.
    EntityPtr d = store.services.db->create_entity("damage");
    d->damage->value = 5;
    d->damage->target_id = self->bullet->target_id;
    d->damage->source_id = self->bullet->source_id;
    store.damage_queue.push_back(d);
    return false;
}
void register_striking_arrow(EntityDb& db) {
    // Replaces the insert hook of the base "arrow", which timed_arrow is built on, so the test
    // tower's arrows use it too.
    db.scripts()["arrow"].insert = &strike_at_once;
}

// The expected lists start with shooter 2 wherever there is more than one, because the attack's
// count is raised before it is taken modulo the number of shooters.
TEST(TowerArcher, ShootersTakeTurns) {
    struct Case {
        std::vector<Vec2> offsets;
        std::vector<int> shooters;
    };
    const Case cases[] = {
        {{{0, 50}}, {1, 1, 1}},
        {{{-8, 50}, {0, 50}}, {2, 1, 2, 1}},
        {{{-8, 50}, {0, 50}, {8, 50}}, {2, 3, 1, 2, 3, 1}},
    };
    for (const Case& c : cases) {
        TowerStage b({&register_test_towers});
        b.start();
        EntityPtr tower = b.spawn_at("test_archer_tower", k_tower_at);
        // Has to happen before the first tick, since the loop reads the number of offsets once
        // when it starts.
        tower->attacks->list[0]->bullet_start_offset = c.offsets;
        b.enemy_at_node(k_near_node);
        std::vector<std::size_t> shot_sprites;
        b.ticks_until(
            [&] {
                const double count = attack_of(tower).count.value_or(0);
                // The count goes up in the tick a shot begins, so this is true once per shot. The
                // sprite that shoots is the one whose animation was stamped in this very tick; the
                // others may still carry an older one.
                if (count > static_cast<double>(shot_sprites.size())) {
                    for (std::size_t sid = 3; sid <= 5; ++sid) {
                        const Sprite& s = sprite_at(tower, sid);
                        if (s.name == Name("shoot") && s.ts == b.now()) shot_sprites.push_back(sid);
                    }
                }
                return b.made("timed_arrow").size() == c.shooters.size();
            },
            400);
        EXPECT_EQ(shooters_of(b.made("timed_arrow"), tower, c.offsets), c.shooters) << c.offsets.size();
        std::vector<std::size_t> expected_sprites;
        // Shooter 1 is sprite 3, so the sprite number is the shooter number plus 2: shooters 2, 3,
        // 1 expect sprites 4, 5, 3.
        for (int s : c.shooters) expected_sprites.push_back(static_cast<std::size_t>(s) + 2);
        EXPECT_EQ(shot_sprites, expected_sprites) << c.offsets.size();
    }
}

// Covers the lower end of the clamp: an empty offset list must not lead to a modulo by zero, but
// to one shooter with no displacement.
TEST(TowerArcher, WithoutStartOffsetsOneShooterShootsFromTheTower) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr tower = b.spawn_at("test_archer_tower", k_tower_at);
    tower->attacks->list[0]->bullet_start_offset.clear();
    b.enemy_at_node(k_near_node);
    // Waits for a second arrow, to show that the turn comes back to the same shooter.
    b.ticks_until([&] { return b.made("timed_arrow").size() == 2; }, 200);
    for (const EntityPtr& arrow : b.made("timed_arrow")) EXPECT_EQ(*arrow->bullet->from, pos_of(*tower));
    EXPECT_EQ(sprite_at(tower, 3).name, Name("shoot"));
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(TowerArcher, ShootsOneCooldownAfterInsertionAtTheEnemysHitPoint) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr tower = b.spawn_at("test_archer_tower", k_tower_at);
    tower->tower->damage_factor = 1.5;
    EntityPtr enemy = b.enemy_at_node(k_near_node);
    // The first tick inserts the tower and starts its loop, so the time after it is the stamp from
    // which the first cooldown runs.
    b.ticks(1);
    const double inserted = b.now();
    b.ticks_until([&] { return !b.made("timed_arrow").empty(); }, 100);
    // Released shoot_time after the shot began, one cooldown after insertion.
    // Each time reached on the tick grid may come one tick late.
    EXPECT_NEAR(b.now() - inserted, 1.0 + frames(6), 2.0 / 30 + 1e-9);
    const EntityPtr arrow = b.made("timed_arrow").front();
    const Bullet& a = *arrow->bullet;
    EXPECT_EQ(a.target_id, enemy->id);
    EXPECT_EQ(a.source_id, tower->id);
    EXPECT_EQ(a.damage_factor, 1.5);
    // The enemy's hit point lies 10 above its position, and arrows must head there and not for its
    // feet.
    const Vec2 hit = pos_of(*enemy) + Vec2{0, 10};
    EXPECT_EQ(*a.to, hit);
    EXPECT_EQ(*a.from, pos_of(*arrow));
    // The divisor 100 is the tower's range, so an enemy at the very edge would give 0.5 + 1.0 =
    // 1.5 s.
    EXPECT_DOUBLE_EQ(*a.flight_time, 0.5 + distance(*a.from, hit) / 100 * 1.0);
}

// Runs the whole way from search to lost health, where the other archer tests stop at the arrow's
// fields.
TEST(TowerArcher, ShootsAnEnemyInRangeOnTheStage) {
    TowerStage b({&register_test_towers}, {&register_striking_arrow});
    b.start();
    b.spawn_at("test_archer_tower", k_tower_at);
    EntityPtr enemy = b.enemy_at_node(k_near_node);
    // Node 1 is out of the tower's range, so this enemy must keep its full health.
    EntityPtr far = b.enemy_at_node(1);
    b.ticks_until([&] { return hp_of(enemy) < 1000; }, 100);
    // One strike of 5 from a health of 1000; a second arrow in the same tick would leave 990.
    EXPECT_EQ(hp_of(enemy), 995);
    EXPECT_EQ(hp_of(far), 1000);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(TowerArcher, TargetLeavingDuringTheShotSpendsTheCooldown) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr tower = b.spawn_at("test_archer_tower", k_tower_at);
    EntityPtr enemy = b.enemy_at_node(k_near_node);
    // A count of 1 marks the start of the shot, before the arrow is released, so the enemy can be
    // moved away in between.
    b.ticks_until([&] { return attack_of(tower).count.value_or(0) == 1; }, 100);
    const double first_try = b.now();
    TowerStage::walk_to(enemy, 1);
    // Twelve ticks cover the 6 frames of shoot time, so the moment of release has passed without
    // an enemy in range.
    b.ticks(12);
    EXPECT_TRUE(b.made("timed_arrow").empty());
    TowerStage::walk_to(enemy, k_near_node);
    b.ticks_until([&] { return !b.made("timed_arrow").empty(); }, 100);
    // The next release comes one cooldown and one shoot time after the failed try began. A tower
    // that kept its cooldown for lack of a target would have shot sooner.
    EXPECT_NEAR(b.now() - first_try, 1.0 + frames(6), 2.0 / 30 + 1e-9);
}

TEST(TowerArcher, HoldsFireWhileBlocked) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr tower = b.spawn_at("test_archer_tower", k_tower_at);
    b.enemy_at_node(k_near_node);
    b.ticks(1);
    tower->tower->blocked = true;
    // Ninety ticks are about three cooldowns, so an unblocked tower would have shot several times.
    b.ticks(90);
    EXPECT_TRUE(b.made("timed_arrow").empty());
    tower->tower->blocked = false;
    // Ten ticks suffice only because the cooldown ran out during the block: the shot needs just
    // its 6 frames of shoot time. A cooldown that started anew would take a full second first.
    b.ticks(10);
    EXPECT_EQ(b.made("timed_arrow").size(), 1u);
}

// Gives `tower` a power (skill_a, a 20 s cooldown) last used 3 s ago, a
// tick after its insertion.
Ref<Attack> give_power(TowerStage& b, const EntityPtr& tower) {
    b.db().add_comps(tower, {"powers"});
    Ref<Attack> power = bullet_attack(b.db(), "timed_arrow");
    power->cooldown = 20.0;
    tower->attacks->list.push_back(power);
    // The index counts from 1, so 2 is the power just added behind the tower's ordinary attack.
    tower->powers->extra.set("skill_a", Table::make_record({{"attack_idx", 2}, {"level", 1}}));
    b.ticks(1);
    // Set after the tick, which lets the tower's loop start first; the power then looks as if it
    // had been used 3 s ago.
    power->ts = b.now() - 3;
    return power;
}

// A power's cooldown stands still while the tower is silenced, whichever
// tower carries the power.
TEST(Towers, APowersCooldownIsFrozenWhileTheTowerIsSilenced) {
    for (const char* name : {"test_archer_tower", "test_mage_tower", "test_engineer_tower"}) {
        TowerStage b({&register_test_towers});
        b.start();
        EntityPtr tower = b.spawn_at(name, k_tower_at);
        const Ref<Attack> power = give_power(b, tower);
        // Sets the flag by hand, so this test needs no modifier; the next one goes through a real
        // silence.
        tower->tower->can_do_magic = false;
        // Three hundred ticks are about 10 s. With a cooldown that ran on, the difference checked
        // at the end would be about 13 s and not 3.
        b.ticks(300);
        ASSERT_TRUE(power->extra.get("silence_ts").is_number()) << name;
        tower->tower->can_do_magic = true;
        // The stamp is moved forward by the tower's own loop, so one more tick is needed after the
        // flag is cleared.
        b.ticks(1);
        EXPECT_TRUE(power->extra.get("silence_ts").is_nil()) << name;
        // 3 s before the silence and at most the tick on each side of it.
        EXPECT_NEAR(b.now() - power->ts, 3 + 1.0 / 30, 1.0 / 30 + 1e-9) << name;
    }
}

// A silence modifier freezes a power's cooldown from the tick it takes hold
// to the tick it lets go, at both tick lengths: the time that had passed
// since the power's last use when it began is exactly that when it ends.
TEST(Towers, APowerFreezesAndThawsInTheTicksTheSilenceStartsAndEnds) {
    // Two tick lengths show that the frozen time is counted in seconds and not in a fixed number
    // of ticks.
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TowerStage b({&register_test_towers}, {&register_stat_modifier_behaviours});
        b.start(tick);
        EntityPtr tower = b.spawn_at("test_mage_tower", k_tower_at);
        const Ref<Attack> power = give_power(b, tower);
        EntityPtr silence = b.db().create_entity("test_tower_silence_10");
        silence->modifier->target_id = tower->id;
        b.stage.sim.queue_insert_entity(silence);
        b.ticks_until([&] { return !tower->tower->can_do_magic; }, 5);
        const double began = b.now();
        // This difference is the quantity that must come out unchanged when the silence ends,
        // however long it lasted.
        const double since_use = began - power->ts;
        b.ticks(1);
        ASSERT_TRUE(power->extra.get("silence_ts").is_number());
        // Read one tick later, the mark must still name the tick in which the silence took hold,
        // or that tick would be lost from the frozen time.
        EXPECT_DOUBLE_EQ(power->extra.get("silence_ts").as_number(), began);
        // Eleven seconds' worth of ticks leaves some room beyond the 10 s of the modifier at
        // either tick length.
        b.ticks_until([&] { return tower->tower->can_do_magic; }, static_cast<int>(11 / tick));
        const double ended = b.now();
        b.ticks(1);
        EXPECT_TRUE(power->extra.get("silence_ts").is_nil());
        EXPECT_NEAR(ended - power->ts, since_use, 1e-9);
    }
}

TEST(TowerArcher, LongIdleTurnsEveryShooterToTheIdlePoint) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr tower = b.spawn_at("test_archer_tower", k_tower_at);
    // Left of the tower: the shooter faces it mirrored.
    EntityPtr enemy = b.enemy_at_node(20);
    b.ticks_until([&] { return !b.made("timed_arrow").empty(); }, 100);
    // With the enemy out of range no new shot begins, so the stamp stays old enough for the long
    // idle time to pass.
    TowerStage::walk_to(enemy, 1);
    b.ticks(15);
    // Right after the shot the shooter still looks left, to where the enemy was. Without this
    // check, facing right at the end would prove nothing.
    EXPECT_TRUE(sprite_at(tower, 4).flip_x);
    EXPECT_EQ(sprite_at(tower, 4).name, Name("idle"));
    const double shot = attack_of(tower).ts;
    // The long idle time is 3 s; one more tick makes sure that the loop has seen it exceeded.
    b.ticks_until([&] { return b.now() - shot > 3 + 1.0 / 30; }, 200);
    // (1024, 0) lies to the right of every shooter.
    for (std::size_t sid = 3; sid <= 5; ++sid) {
        EXPECT_FALSE(sprite_at(tower, sid).flip_x) << sid;
        EXPECT_EQ(sprite_at(tower, sid).name, Name("idle")) << sid;
        EXPECT_TRUE(sprite_at(tower, sid).loop) << sid;
    }
}

// Each case owns a single upgrade and starts from an arrow of 4 to 8. The obsidian heads give 8 to
// 8 without armor and change nothing at 0.5. Precision with a factor of 2 gives 8 to 16, and the
// chances of 1 and 0 take the luck out of the roll.
TEST(TowerArcher, Upgrades) {
    struct Case {
        const char* upgrade;
        TablePtr record;
        double armor;
        double damage_min, damage_max;
        bool crit;
    };
    const Case cases[] = {
        {"archer_el_obsidian_heads", Table::make(), 0, 8, 8, false},
        {"archer_el_obsidian_heads", Table::make(), 0.5, 4, 8, false},
        {"archer_precision", Table::make_record({{"chance", 1}, {"damage_factor", 2}}), 0, 8, 16, true},
        {"archer_precision", Table::make_record({{"chance", 0}, {"damage_factor", 2}}), 0, 4, 8, false},
    };
    for (const Case& c : cases) {
        TowerStage b({&register_test_towers});
        b.upgrades.owned[c.upgrade] = c.record;
        b.start();
        b.spawn_at("test_archer_tower", k_tower_at);
        EntityPtr enemy = b.enemy_at_node(k_near_node);
        enemy->health->armor = c.armor;
        b.ticks_until([&] { return !b.made("timed_arrow").empty(); }, 100);
        const Bullet& a = *b.made("timed_arrow").front()->bullet;
        EXPECT_EQ(a.damage_min, Value(c.damage_min)) << c.upgrade << " " << c.armor;
        EXPECT_EQ(a.damage_max, Value(c.damage_max)) << c.upgrade << " " << c.armor;
        // Without a critical hit the arrow must keep the pops and the condition of its template;
        // with one, both are replaced.
        const std::vector<Name> pop =
            c.crit ? std::vector<Name>{Name("pop_crit")} : std::vector<Name>{Name("pop_shunt"), Name("pop_oof")};
        EXPECT_EQ(a.pop, pop);
        EXPECT_EQ(a.pop_conds, c.crit ? DR_DAMAGE : DR_KILL);
    }
}

TEST(TowerArcher, TwinShotLandsTwoFramesApart) {
    TowerStage b({&register_test_towers});
    b.upgrades.owned["archer_twin_shot"] = Table::make_record({{"chance", 1}});
    b.start();
    b.spawn_at("test_archer_tower", k_tower_at);
    EntityPtr enemy = b.enemy_at_node(k_near_node);
    b.ticks_until([&] { return !b.made("timed_arrow").empty(); }, 100);
    const std::vector<EntityPtr> arrows = b.made("timed_arrow");
    ASSERT_EQ(arrows.size(), 2u);
    const Bullet& first = *arrows[0]->bullet;
    // The time before the twin shot shifted it. The first arrow gets one frame more and the second
    // one frame less, so they land two frames apart and the average stays the same.
    const double computed = 0.5 + distance(*first.from, *first.to) / 100;
    EXPECT_DOUBLE_EQ(*first.flight_time, computed + frames(1));
    EXPECT_DOUBLE_EQ(*arrows[1]->bullet->flight_time, computed - frames(1));
    EXPECT_NE(arrows[0]->id, arrows[1]->id);
    // The clone keeps the target of the first arrow, while the check before it shows that it is an
    // entity with its own id.
    EXPECT_EQ(arrows[1]->bullet->target_id, enemy->id);
}

TEST(TowerMage, BoltsGoToTheForemostEnemiesInTurn) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr tower = b.spawn_at("test_mage_tower", k_tower_at);
    tower->tower->damage_factor = 2;
    EntityPtr behind = b.enemy_at_node(k_near_node);
    // A higher node number is nearer the goal, so this enemy is foremost although it was placed
    // second.
    EntityPtr ahead = b.enemy_at_node(k_near_node + 2);
    b.ticks_until([&] { return !b.made("bolt").empty(); }, 100);
    const std::vector<EntityPtr> bolts = b.made("bolt");
    ASSERT_EQ(bolts.size(), 3u);
    // Three bolts for two enemies: the list is gone through once and then starts again at the
    // foremost.
    const EntityId expected[] = {ahead->id, behind->id, ahead->id};
    for (std::size_t i = 0; i < 3; ++i) {
        const Bullet& bolt = *bolts[i]->bullet;
        EXPECT_EQ(bolt.target_id, expected[i]) << i;
        EXPECT_EQ(bolt.shot_index, static_cast<double>(i + 1));
        EXPECT_EQ(bolt.source_id, tower->id);
        EXPECT_EQ(bolt.damage_factor, 2);
        // The start point belongs to the first offset; the second one would be 5 further to the
        // right.
        EXPECT_EQ(*bolt.from, (pos_of(*tower) + Vec2{0, 40}));
        const EntityPtr target = bolt.target_id == ahead->id ? ahead : behind;
        EXPECT_EQ(*bolt.to, (pos_of(*target) + Vec2{0, 10}));
    }
    // The bolts leave while the tower's cast animation is still running, and idle follows only
    // after it.
    EXPECT_EQ(sprite_at(tower, 2).name, Name("shoot"));
}

TEST(TowerReadiness, ArcherAndEngineerReachTheCooldownTheMageExceedsIt) {
    struct Case {
        const char* tower;
        const char* bullet;
        int ticks_after_insertion;
    };
    // Ticks of 0.25 s and a cooldown of 0.5 s: reached after 2 ticks, exceeded after 3.
    const Case cases[] = {
        {"test_archer_tower", "timed_arrow", 2},
        {"test_mage_tower", "bolt", 3},
        {"test_engineer_tower", "bomb", 2},
    };
    for (const Case& c : cases) {
        TowerStage b({&register_test_towers});
        b.start(0.25);
        EntityPtr tower = b.spawn_at(c.tower, k_tower_at);
        tower->attacks->list[0]->cooldown = 0.5;
        // Without a shoot time the bullet appears in the tick the shot begins, so the ticks
        // counted are those of the cooldown alone.
        tower->attacks->list[0]->shoot_time = 0.0;
        b.enemy_at_node(k_near_node);
        // This tick inserts the tower and stamps the attack. After it the elapsed time is 0, then
        // 0.25, 0.50 and 0.75 s; the second value to follow equals the cooldown and the third
        // exceeds it.
        b.ticks(1);
        const int taken = b.ticks_until([&] { return !b.made(c.bullet).empty(); }, 20);
        EXPECT_EQ(taken, c.ticks_after_insertion) << c.tower;
    }
}

TEST(TowerEngineer, BombFallsWhereTheEnemyIsPredicted) {
    struct Case {
        bool dies_during_shot;
        int expected_node;
    };
    // The enemy walks from node 34 to 30 during the shot; 12 units a second
    // predict two nodes ahead.
    const Case cases[] = {{false, 30 + 2}, {true, k_near_node + 2}};
    // If the enemy lives, the prediction is made again at release from node 30 and gives node 32.
    // If it dies, the one from the start of the shot stands: node 34 plus two, node 36.
    for (const Case& c : cases) {
        TowerStage b({&register_test_towers});
        b.start();
        EntityPtr tower = b.spawn_at("test_engineer_tower", k_tower_at);
        tower->attacks->list[0]->node_prediction = 1.0;
        tower->tower->damage_factor = 1.25;
        EntityPtr enemy = b.enemy_at_node(k_near_node);
        enemy->motion->speed = {12, 0};
        // The animation starts in the tick of the first search, so the enemy is moved after that
        // search and before the release.
        b.ticks_until([&] { return sprite_at(tower, 2).name == Name("shoot"); }, 100);
        for (std::size_t i = 3; i <= 8; ++i) EXPECT_EQ(sprite_at(tower, i).name, Name("shoot"));
        TowerStage::walk_to(enemy, 30);
        if (c.dies_during_shot) enemy->health->dead = true;
        b.ticks_until([&] { return !b.made("bomb").empty(); }, 20);
        const Bullet& bomb = *b.made("bomb").front()->bullet;
        const Vec2 expected = TowerStage::node(c.expected_node);
        EXPECT_EQ(*bomb.to, expected) << c.dies_during_shot;
        EXPECT_EQ(*bomb.from, (pos_of(*tower) + Vec2{0, 50}));
        // The bomb is sent to a place, so it must carry no target.
        EXPECT_FALSE(bomb.target_id);
        EXPECT_EQ(bomb.source_id, tower->id);
        EXPECT_EQ(bomb.damage_factor, 1.25);
    }
}

TEST(TowerBuild, HandsOverOnTheFirstTickPastTheBuildDuration) {
    TowerStage b({&register_test_towers});
    b.start();
    EntityPtr site = b.spawn_at("test_build", k_tower_at);
    b.ticks(1);
    const double started = sprite_at(site, 4).ts;
    EXPECT_EQ(started, b.now());
    b.ticks_until([&] { return !b.made("test_archer_tower").empty(); }, 60);
    // Together these two bounds pin the handover to one tick: more than 0.8 s have passed now, and
    // one tick earlier they had not.
    EXPECT_GT(b.now() - started, 0.8);
    EXPECT_LE(b.now() - b.store().tick_length - started, 0.8);
    EXPECT_EQ(b.made("test_archer_tower").front()->pos->x, k_tower_at.x);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST(TowerInfo, DamageRangeAndCooldown) {
    struct Case {
        const char* name;
        const char* tower;
        std::optional<double> damage_min, damage_max;  // of the first attack
        const char* bullet;
        double expected_type;
        std::optional<double> shown_min, shown_max;
        bool shows_damage_type;
    };
    // The factor is 1.5 throughout. The bullet's 4 to 8 shows as 6 to 12; the attack's 5 to 9 is
    // rounded up to 8 and 14 and hides the bullet's damage type. The mage doubles those rounded
    // numbers to 16 and 28. With neither source the damage entries are missing.
    const Case cases[] = {
        {"bullet damage", "test_archer_tower", {}, {}, "timed_arrow", STATS_TYPE_TOWER, 6, 12, true},
        {"attack damage", "test_archer_tower", 5, 9, "timed_arrow", STATS_TYPE_TOWER, 8, 14, false},
        {"no damage", "test_archer_tower", {}, {}, nullptr, STATS_TYPE_TOWER, {}, {}, false},
        {"mage loops", "test_mage_tower", 5, 9, "bolt", STATS_TYPE_TOWER_MAGE, 16, 28, false},
    };
    for (const Case& c : cases) {
        TowerStage b({&register_test_towers});
        EntityPtr tower = b.db().create_entity(c.tower);
        tower->tower->damage_factor = 1.5;
        Attack& a = *tower->attacks->list[0];
        a.damage_min = c.damage_min;
        a.damage_max = c.damage_max;
        a.bullet = c.bullet ? std::optional<Name>(Name(c.bullet)) : std::nullopt;
        // Set for the archer too, whose numbers must not change by it; only the mage's info
        // multiplies by loops.
        a.loops = 2.0;
        ASSERT_TRUE(tower->info->fn) << c.name;
        // Never inserted: the bullet template comes from the store's registry.
        const TablePtr info = tower->info->fn(tower, b.store());
        EXPECT_EQ(info->get("type"), Value(c.expected_type)) << c.name;
        EXPECT_EQ(info->get("damage_min"), c.shown_min ? Value(*c.shown_min) : Value()) << c.name;
        EXPECT_EQ(info->get("damage_max"), c.shown_max ? Value(*c.shown_max) : Value()) << c.name;
        EXPECT_EQ(info->has("damage_type"), c.shows_damage_type) << c.name;
        EXPECT_EQ(info->get("range"), Value(100)) << c.name;
        EXPECT_EQ(info->get("cooldown"), Value(1)) << c.name;
    }
}

}  // namespace
}  // namespace zq::behaviour_test

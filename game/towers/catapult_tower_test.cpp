// The catapult on a test stage with every record of the game: its templates
// from the data files with the real balance table, the thrown bombs at both
// tick lengths, the skill payloads (tar, delayed bomb, trap), the rolling
// ball, what stays after its sale, and damage per second by level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// Enemies that stand where they are put (no speed, so aims need no lead).
void register_catapult_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    // The enemies take their shape from the kit's base target, then lose both scripts, so no
    // routine of their own moves them off the node a test gives them.
    c.t("catapult_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        // Health far above what the tests deal keeps the enemies alive, and zero armour keeps
        // damage unreduced, so lost() can be compared directly with the balance numbers.
        e.health->hp_max = 100000;
        e.health->armor = 0;
        if (e.motion) e.motion->max_speed = 0;
    });
}

// Test stage holding the framework, game and tower behaviours next to the real templates and the
// standing enemy. Besides spawning, it keeps a record of short-lived entities, since bombs and
// auras can be gone before a test looks for them.
class CatapultStage : public BehaviourStage {
public:
    CatapultStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, &register_catapult_targets,
                          static_cast<Registration>(&register_game_tower_templates)}) {
        strict_animations(game_test::game_animation_keys());
        store().player_gold = tower_kit::k_starting_gold;
    }

    // An enemy on node `ni` of lane 1 (x = 100 + 6 (ni - 1), y = 300).
    EntityPtr enemy_at(int ni) {
        // Position and node are set separately from the same ni, so they agree: ni 45 stands at x
        // = 100 + 6 * 44 = 364, ni 10 at x = 154.
        EntityPtr e = spawn_at("catapult_test_enemy", {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    EntityPtr tower(std::string_view name, Vec2 at = {300, 250}) { return spawn_at(name, at); }

    // An unset hp counts as full health, so an enemy whose hp has not been filled in yet reports a
    // loss of 0.
    static double lost(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
    void buy(const EntityPtr& t, std::string_view key, double level) { tower_kit::buy_power(*this, t, key, level); }
    // Narrows the entities made under a name to those still standing: one that has left the world
    // or is already marked for removal does not count.
    std::vector<EntityPtr> live(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : made(name)) {
            if (in_world(e) && !e->pending_removal) out.push_back(e);
        }
        return out;
    }
    // Ticks `n` times, remembering every entity of `names` that showed up.
    void watch(int n, const std::vector<std::string>& names) {
        // Looks after every single tick, so an entity that lives briefly is still caught. A count
        // of zero or less runs no tick.
        for (; n > 0; --n) {
            ticks(1);
            for (const std::string& name : names) {
                // Keyed by id, so an entity met on many ticks is stored once; emplace keeps the
                // first entry.
                for (const EntityPtr& e : made(name)) seen[name].emplace(e->id, e);
            }
        }
    }
    // Adds up over all watch calls of one stage. The stored pointers let a test read an entity's
    // last state after it has left the world.
    std::map<std::string, std::map<EntityId, EntityPtr>> seen;
};

const Table& balance_root() {
    // Loaded on the first call and shared by every test in the process. The path is relative, so
    // the tests must run from the directory that contains data/.
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    return *read.root;
}
// The path must exist in the table and lead to a number, as the result is dereferenced without a
// check.
double balance(std::string_view path) { return balance_find(balance_root(), path)->as_number(); }
Value balance_value(std::string_view path) { return *balance_find(balance_root(), path); }

TEST(CatapultTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    CatapultStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        // Balance lists count from 1, so the level is the index: level 3 gives "[3]" and the path
        // "towers.catapult.price[3]".
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_catapult_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->attacks->range, balance("towers.catapult.basic_attack.range" + i));
        EXPECT_EQ(t->tower->price, balance("towers.catapult.price" + i));
        // The cooldown path takes no level suffix: one number serves all four levels.
        EXPECT_EQ(*t->attacks->cooldown, balance("towers.catapult.basic_attack.cooldown"));
        // The bomb is looked up by the name the attack itself carries, so a tower pointing at
        // another level's bomb would fail the damage checks below.
        const EntityPtr bomb = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(bomb);
        EXPECT_EQ(bomb->bullet->damage_min, Value(balance("towers.catapult.basic_attack.damage_min" + i)));
        EXPECT_EQ(bomb->bullet->damage_max, Value(balance("towers.catapult.basic_attack.damage_max" + i)));
        EXPECT_EQ(bomb->bullet->damage_radius, balance("towers.catapult.basic_attack.damage_radius" + i));
        // A remove hook must stay unset: thrown payloads are meant to outlive a sold tower, which
        // the sale test further down relies on.
        EXPECT_TRUE(t->main_script->insert && t->main_script->update && !t->main_script->remove);
        EXPECT_TRUE(bomb->main_script->insert && bomb->main_script->update);
    }
    const EntityPtr top = b.db().find_template("tower_catapult_lvl4");
    // The C++ list counts from 0, so list[1] is the second timed attack, the one that carries the
    // ultimate's numbers.
    EXPECT_EQ(*top->timed_attacks->list[1]->cooldown, balance("towers.catapult.ultimate.cooldown"));
    EXPECT_EQ(*top->timed_attacks->list[1]->max_range, balance("towers.catapult.ultimate.range"));
    EXPECT_EQ(top->powers->extra.get("skill_c").as_table()->get("cooldown"),
              balance_value("towers.catapult.skill_c.cooldown"));
    const EntityPtr stun = b.db().find_template("mod_catapult_skill_c_stun");
    EXPECT_EQ(stun->extra.get("stun_duration_config"), balance_value("towers.catapult.skill_c.stun_duration"));
}

// At both real tick lengths the catapult lobs bombs at the foremost enemy
// once per cooldown; the blast hurts it and spares one far behind.
TEST(CatapultScene, BombsLandOnTheForemostEnemy) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        CatapultStage b;
        b.start(tick);
        // Both stand still: the one behind at x = 154, the one ahead at x = 364, a gap of 210 that
        // the blast must not bridge.
        const EntityPtr behind = b.enemy_at(10);
        const EntityPtr ahead = b.enemy_at(45);
        b.tower("tower_catapult_lvl1");
        const double seconds = 10;
        // Rounded rather than cut off, since dividing by a tick such as 1/30 can land just below
        // the whole number and lose a tick.
        b.watch(static_cast<int>(std::lround(seconds / tick)), {"bomb_catapult_lvl1"});
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
        const auto& bombs = b.seen["bomb_catapult_lvl1"];
        const double cooldown = balance("towers.catapult.basic_attack.cooldown");
        // The first bomb leaves at once and one more follows per cooldown. With a cooldown of 3 s,
        // for example, ten seconds hold throws at 0, 3, 6 and 9 s: four, which is 10 / 3 rounded
        // up.
        EXPECT_EQ(bombs.size(), static_cast<std::size_t>(std::ceil(seconds / cooldown)));
        for (const auto& [id, bomb] : bombs) {
            EXPECT_NEAR(bomb->bullet->to->x, ahead->pos->x, 1e-9);
            // The last bomb's source serves as the reference, so this proves that all bombs name
            // one and the same thrower.
            EXPECT_EQ(bomb->bullet->source_id, std::optional<EntityId>(std::prev(bombs.end())->second->bullet->source_id));
        }
        // Standing at the centre every blast takes the most.
        const double landed = static_cast<double>(bombs.size() - 1);
        EXPECT_GE(CatapultStage::lost(ahead), landed * balance("towers.catapult.basic_attack.damage_max[1]"));
        EXPECT_EQ(CatapultStage::lost(behind), 0);
    }
}

// Each skill's payload at work: the tar slows, the explosive shot's bomb
// goes off late, a trap springs on the first enemy stepping in.
TEST(CatapultScene, SkillShotsAndTrapsLeaveTheirPayloads) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        CatapultStage b;
        b.start(tick);
        const EntityPtr enemy = b.enemy_at(45);
        const EntityPtr t = b.tower("tower_catapult_lvl4");
        auto secs = [&](double s) { return static_cast<int>(std::lround(s / tick)); };
        b.ticks(2);
        b.buy(t, "skill_a", 1);
        // The watch covers five seconds because the tar comes with a reload after the purchase,
        // not with the purchase itself.
        b.watch(secs(5), {"aura_catapult_skill_a", "mod_catapult_skill_a_slow"});
        ASSERT_FALSE(b.seen["aura_catapult_skill_a"].empty()) << "the first reload loads tar";
        ASSERT_FALSE(b.seen["mod_catapult_skill_a_slow"].empty());
        const EntityPtr slow = b.seen["mod_catapult_skill_a_slow"].begin()->second;
        EXPECT_EQ(slow->modifier->target_id, std::optional<EntityId>(enemy->id));
        EXPECT_DOUBLE_EQ(slow->slow->factor, 0.6);

        b.buy(t, "skill_b", 1);
        b.watch(secs(8), {"aura_catapult_skill_b_bomb"});
        ASSERT_FALSE(b.seen["aura_catapult_skill_b_bomb"].empty()) << "explosive shots follow the purchase";

        // Without enemies a trap waits where it fell.
        b.stage.sim.queue_remove_entity(enemy);
        b.buy(t, "skill_c", 1);
        b.watch(secs(3), {"aura_catapult_skill_c_trap"});
        EXPECT_TRUE(b.seen["aura_catapult_skill_c_trap"].empty()) << "traps wait for the first wave group";
        b.store().wave_group_number = 1;
        b.watch(secs(3), {"aura_catapult_skill_c_trap"});
        // Counts live traps, not seen ones, because the check is about a trap still lying there.
        ASSERT_EQ(b.live("aura_catapult_skill_c_trap").size(), 1u) << "one trap at skill level 1";
        const EntityPtr trap = b.live("aura_catapult_skill_c_trap").front();
        // Placed exactly on the trap, wherever it fell. The node is then set by hand, because
        // spawning gives the enemy a position only.
        const EntityPtr victim = b.spawn_at("catapult_test_enemy", Vec2{trap->pos->x, trap->pos->y});
        victim->nav_path->ni = 45;
        b.watch(secs(2), {"mod_catapult_skill_c_stun"});
        // A lower bound, since the tower still stands and its own shots may add to the trap's
        // damage.
        EXPECT_GE(CatapultStage::lost(victim), 20);
        ASSERT_FALSE(b.seen["mod_catapult_skill_c_stun"].empty());
        EXPECT_DOUBLE_EQ(*b.seen["mod_catapult_skill_c_stun"].begin()->second->modifier->duration,
                         balance("towers.catapult.skill_c.stun_duration[1]"));
        EXPECT_FALSE(b.in_world(trap)) << "a trap springs once";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// The explosive shot's bomb goes off only after its delay and cast time, at
// its level's damage, and hurts nobody outside its radius.
TEST(CatapultScene, ExplosiveBombGoesOffLateAtItsLevel) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        for (const int level : {1, 3}) {
            SCOPED_TRACE(testing::Message() << tick << " level " << level);
            CatapultStage b;
            b.start(tick);
            const EntityPtr centre = b.enemy_at(45);
            // Node 80 is x = 574, 210 beyond the centre at x = 364 and so outside the blast.
            const EntityPtr far = b.enemy_at(80);
            // Made straight from its template with no tower on the stage, so all damage measured
            // here is the bomb's own. Place and level are set before the insertion is queued, so
            // its routine starts with them.
            EntityPtr bomb = b.db().create_entity("aura_catapult_skill_b_bomb");
            bomb->pos->x = centre->pos->x;
            bomb->pos->y = centre->pos->y;
            bomb->aura->level = level;
            b.stage.sim.queue_insert_entity(bomb);
            const double fuse = bomb->extra.get("explosion_delay").number_or(0) + bomb->extra.get("cast_time").number_or(0);
            // Stops two ticks short of the full fuse, at 1/30 about 0.07 s early, so rounding
            // cannot push the check past the blast.
            b.ticks(static_cast<int>(std::lround(fuse / tick)) - 2);
            EXPECT_EQ(CatapultStage::lost(centre), 0) << "still on its fuse";
            // One more second carries the bomb past its fuse and leaves time for its removal.
            b.ticks(static_cast<int>(std::lround(1 / tick)));
            const Table& most = *bomb->extra.get("damage_max_conf").as_table();
            // The enemy stands at the centre with no armour, so it loses exactly the largest
            // damage listed for this level, not something in the random range.
            EXPECT_EQ(CatapultStage::lost(centre), most.at(static_cast<std::size_t>(level)).as_number());
            EXPECT_EQ(CatapultStage::lost(far), 0);
            EXPECT_FALSE(b.in_world(bomb));
        }
    }
}

// The ultimate waits for the first wave group and its cooldown, then a ball
// rolls back along the path leaving fire behind and explodes.
TEST(CatapultScene, BlazingBallRollsBackAndExplodes) {
    CatapultStage b;
    b.start();
    // The log has to listen before any tick runs, or an early signal would be missed and the count
    // of one would prove nothing.
    SignalLog used(*b.store().services.signals, "tower-ultimate-used");
    const EntityPtr enemy = b.enemy_at(45);
    const EntityPtr t = b.tower("tower_catapult_lvl4");
    tower_power(*t, "ultimate")->set("active", true);
    b.ticks(10);
    b.store().wave_group_number = 1;
    const double cooldown = balance("towers.catapult.ultimate.cooldown");
    // Stops at the first signal. The limit is the cooldown plus eight seconds, at 30 ticks per
    // second.
    b.ticks_until([&] { return !used.calls.empty(); }, static_cast<int>((cooldown + 8) * 30));
    ASSERT_EQ(used.calls.size(), 1u);
    b.watch(8 * 30, {"aura_catapult_ultimate", "decal_catapult_fire"});
    ASSERT_EQ(b.seen["aura_catapult_ultimate"].size(), 1u);
    const EntityPtr ball = b.seen["aura_catapult_ultimate"].begin()->second;
    EXPECT_FALSE(b.in_world(ball)) << "the ball ends with its explosion";
    // The enemy is at x = 364, so the ball must end left of x = 264, at least 16 nodes of 6 units
    // back.
    EXPECT_LT(ball->pos->x, enemy->pos->x - 100) << "it rolled back toward the path's start";
    EXPECT_GE(b.seen["decal_catapult_fire"].size(), 3u);
    EXPECT_GT(CatapultStage::lost(enemy), balance("towers.catapult.ultimate.damage_min") / 2);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// A sold tower's payloads stay: the tar keeps slowing, a trap on the ground
// waits and springs on the next enemy as if its tower stood.
TEST(CatapultScene, ASoldTowersTarAndTrapsStayUntilTheySpring) {
    CatapultStage b;
    b.start();
    b.enemy_at(45);
    const EntityPtr t = b.tower("tower_catapult_lvl4");
    // Set before the purchase because traps are held back until the first wave group.
    b.store().wave_group_number = 1;
    b.ticks(2);
    for (const char* skill : {"skill_a", "skill_c"}) b.buy(t, skill, 1);
    // Waits until a slow and a trap exist together, for at most 150 ticks, so the sale happens
    // while both are at work.
    b.ticks_until([&] { return !b.live("mod_catapult_skill_a_slow").empty() && !b.live("aura_catapult_skill_c_trap").empty(); },
                  150);
    const std::vector<EntityPtr> slows = b.live("mod_catapult_skill_a_slow");
    const std::vector<EntityPtr> traps = b.live("aura_catapult_skill_c_trap");
    // Removal is only queued here; the ticks that follow carry it out. The lists were taken before
    // the sale, so the checks follow those same entities.
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    ASSERT_FALSE(b.in_world(t));
    for (const EntityPtr& e : slows) EXPECT_TRUE(b.in_world(e)) << "the tar's slow ended with the sale";
    const EntityPtr trap = traps.back();
    ASSERT_TRUE(b.in_world(trap)) << "the trap went with its tower";
    const EntityPtr victim = b.spawn_at("catapult_test_enemy", Vec2{trap->pos->x, trap->pos->y});
    victim->nav_path->ni = 45;
    b.watch(60, {"mod_catapult_skill_c_stun"});
    EXPECT_GE(CatapultStage::lost(victim), 20) << "the trap sprang on the next enemy";
    EXPECT_FALSE(b.seen["mod_catapult_skill_c_stun"].empty());
    EXPECT_FALSE(b.in_world(trap)) << "a trap springs once";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// One wave of standing enemies, the same for every level: damage per second
// over twenty seconds rises with the tower's level.
TEST(CatapultFight, DamagePerSecondGrowsWithTheLevel) {
    // Starting from 0 also makes level 1 prove that it deals any damage at all.
    double last = 0;
    for (int level = 1; level <= 4; ++level) {
        CatapultStage b;
        b.start();
        std::vector<EntityPtr> wave;
        // The wave stands at x = 310, 334, 358 and 382, close enough for a wider blast to reach
        // several enemies, which the summed loss then counts.
        for (int ni : {36, 40, 44, 48}) wave.push_back(b.enemy_at(ni));
        b.tower("tower_catapult_lvl" + std::to_string(level));
        const double seconds = 20;
        b.ticks(static_cast<int>(seconds * 30));
        double dealt = 0;
        for (const EntityPtr& e : wave) dealt += CatapultStage::lost(e);
        const double dps = dealt / seconds;
        std::printf("catapult level %d: %.1f damage per second\n", level, dps);
        EXPECT_GT(dps, last) << "level " << level;
        last = dps;
    }
}

}  // namespace
}  // namespace zq::game

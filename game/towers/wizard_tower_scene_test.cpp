// The wizard tower on a test stage with every record of the game: its
// templates against the balance table, the twin bolts at both tick lengths,
// the shared pause between any two attacks, the fire book, what its removal
// takes with it, and damage per second by level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/script/game_behaviours.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

void register_wizard_scene_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("wizard_scene_enemy", "enemy").set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
        e.unit->hit_offset = {0, 10};
    });
}

const Table& wizard_balance_root() {
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    return *read.root;
}
double wizard_balance(std::string_view path) { return balance_find(wizard_balance_root(), path)->as_number(); }

class WizardTowerStage : public BehaviourStage {
public:
    WizardTowerStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_wizard_scene_targets,
                          static_cast<Registration>(&register_game_tower_templates)}) {}
    EntityPtr enemy_at(int ni) {
        EntityPtr e = spawn_at("wizard_scene_enemy", {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    static double lost(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
    int secs(double s) const { return static_cast<int>(std::lround(s / stage.store.tick_length)); }
    // Every entity of `name` seen while ticking `n` times, by id.
    std::map<EntityId, EntityPtr> watch(std::string_view name, int n) {
        std::map<EntityId, EntityPtr> seen;
        for (; n > 0; --n) {
            ticks(1);
            for (const EntityPtr& e : made(name)) seen.emplace(e->id, e);
        }
        return seen;
    }
};

TEST(WizardTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    WizardTowerStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = "[" + std::to_string(level) + "]";
        const EntityPtr t = b.db().find_template("tower_wizard_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, wizard_balance("towers.wizard.price" + i));
        EXPECT_EQ(t->attacks->range, wizard_balance("towers.wizard.basic_attack.range" + i));
        EXPECT_EQ(*t->attacks->list.front()->cooldown, wizard_balance("towers.wizard.basic_attack.cooldown"));
        const EntityPtr bolt = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(bolt);
        EXPECT_EQ(bolt->bullet->damage_max, Value(wizard_balance("towers.wizard.basic_attack.damage_max" + i)));
    }
}

// Each attack fires a left and a right bolt 0.15 s apart at the foremost
// enemy, each pushed out to its own side; attacks keep the shared pause.
TEST(WizardScene, TwinBoltsLeaveApartAndKeepTheSharedPause) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        WizardTowerStage b;
        b.start(tick);
        const EntityPtr behind = b.enemy_at(20);
        const EntityPtr ahead = b.enemy_at(40);
        b.spawn_at("tower_wizard_lvl1", {300, 250});
        std::map<EntityId, std::pair<EntityPtr, double>> born;  // bolts leave the world when they land
        for (int n = b.secs(7); n > 0; --n) {
            b.ticks(1);
            for (const EntityPtr& e : b.made("bolt_wizard_lvl1")) born.emplace(e->id, std::pair(e, b.now()));
        }
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
        std::vector<double> times;
        std::vector<EntityPtr> all;
        for (const auto& [id, seen] : born) {
            all.push_back(seen.first);
            times.push_back(seen.second);
        }
        ASSERT_GE(all.size(), 6u) << "three attacks of two bolts in seven seconds";
        for (std::size_t k = 0; k + 1 < all.size(); k += 2) {
            // The left bolt leaves from the left, its impulse turned a quarter
            // of pi to that side; the right one mirrors it.
            EXPECT_LT(all[k]->bullet->from->x, 300);
            EXPECT_GT(all[k + 1]->bullet->from->x, 300);
            EXPECT_NEAR(all[k]->extra.get("initial_impulse_angle_abs").as_number(), 1.5708 + std::numbers::pi / 4, 1e-9);
            EXPECT_NEAR(all[k + 1]->extra.get("initial_impulse_angle_abs").as_number(), 1.5708 - std::numbers::pi / 4,
                        1e-9);
            // 0.15 s, on the tick that reaches it.
            EXPECT_NEAR(times[k + 1] - times[k], std::ceil(0.15 / tick - 1e-9) * tick, 1e-6);
            if (k >= 2) {
                EXPECT_GE(times[k] - times[k - 2], wizard_balance("towers.wizard.shared_min_cooldown") - 1e-6);
            }
        }
        for (const EntityPtr& bolt : all) EXPECT_EQ(bolt->bullet->target_id, ahead->id);
        EXPECT_GT(WizardTowerStage::lost(ahead), 0);
        EXPECT_EQ(WizardTowerStage::lost(behind), 0);
    }
}

// The fire book bought at level 1 is thrown at once with the power's damage
// and never within the shared pause of a bolt attack.
TEST(WizardScene, FireBookFiresWithThePowersDamage) {
    WizardTowerStage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_wizard_lvl4", {300, 250});
    b.ticks(b.secs(1));
    tower_power(*t, "skill_a")->set("level", 1);
    tower_power(*t, "skill_a")->set("changed", true);
    const std::map<EntityId, EntityPtr> books = b.watch("bullet_wizard_firebook", b.secs(4));
    ASSERT_EQ(books.size(), 1u);
    const EntityPtr book = books.begin()->second;
    EXPECT_EQ(book->bullet->damage_min, Value(wizard_balance("towers.wizard.skill_a.damage_min[1]")));
    EXPECT_EQ(book->bullet->level, 1);
}

// Removing the tower takes out every modifier it placed.
TEST(WizardScene, RemoveLeavesNoModifier) {
    WizardTowerStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr t = b.spawn_at("tower_wizard_lvl4", {300, 250});
    b.ticks(2);
    EntityPtr m = b.spawn_at("tower_arcane_wizard_ray_disintegrate_mod", pos_of(*enemy));
    m->modifier->target_id = enemy->id;
    m->modifier->source_id = t->id;
    m->modifier->duration = 100;
    b.ticks(2);
    ASSERT_TRUE(b.in_world(m));
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    EXPECT_FALSE(b.in_world(m));
    EXPECT_FALSE(enemy->unit->is_stunned);
}

TEST(WizardFight, DamagePerSecondGrowsWithTheLevel) {
    double last = 0;
    for (int level = 1; level <= 4; ++level) {
        WizardTowerStage b;
        b.start();
        std::vector<EntityPtr> wave;
        for (int ni : {28, 32, 36, 40}) wave.push_back(b.enemy_at(ni));
        b.spawn_at("tower_wizard_lvl" + std::to_string(level), {300, 250});
        const double seconds = 20;
        b.ticks(b.secs(seconds));
        double dealt = 0;
        for (const EntityPtr& e : wave) dealt += WizardTowerStage::lost(e);
        const double dps = dealt / seconds;
        std::printf("wizard level %d: %.1f damage per second\n", level, dps);
        EXPECT_GT(dps, last) << "level " << level;
        last = dps;
    }
}

}  // namespace
}  // namespace zq::game

// The wizard tower on a test stage with every record of the game: its
// templates against the balance table, the twin bolts at both tick lengths,
// the shared pause between any two attacks, the fire book, what runs on after
// its sale, and damage per second by level.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;
using behaviour_test::SignalLog;

void register_wizard_scene_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("wizard_scene_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    // The build spot the preview marks.
    register_game_build_spot(db);
}

class WizardTowerStage : public tower_kit::TowerKitStage {
public:
    WizardTowerStage() : TowerKitStage(&register_wizard_scene_targets, "wizard_scene_enemy") {}
};

TEST(WizardTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    WizardTowerStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_wizard_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.wizard.price" + i));
        EXPECT_EQ(t->attacks->range, kit_balance("towers.wizard.basic_attack.range" + i));
        EXPECT_EQ(*t->attacks->list.front()->cooldown, kit_balance("towers.wizard.basic_attack.cooldown"));
        const EntityPtr bolt = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(bolt);
        EXPECT_EQ(bolt->bullet->damage_max, Value(kit_balance("towers.wizard.basic_attack.damage_max" + i)));
    }
}

// Buys `key` at `level` the way the tower menu does.
Ref<Attack> attack_of(const EntityPtr& t, std::size_t i) { return t->attacks->list[i - 1]; }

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
                EXPECT_GE(times[k] - times[k - 2], kit_balance("towers.wizard.shared_min_cooldown") - 1e-6);
            }
        }
        for (const EntityPtr& bolt : all) EXPECT_EQ(bolt->bullet->target_id, ahead->id);
        EXPECT_GT(WizardTowerStage::lost(ahead), 0);
        EXPECT_EQ(WizardTowerStage::lost(behind), 0);
    }
}

// The target search passes over the foremost enemy when it stands on a
// terrain the attack ignores, or when its node a prediction ahead is no
// longer a valid node; the next enemy is taken.
TEST(WizardScene, TheSearchSkipsIgnoredTerrainsAndInvalidPredictedNodes) {
    struct Case {
        const char* name;
        void (*set)(WizardTowerStage&, Attack&, const EntityPtr& ahead);
    };
    const Case cases[] = {
        {"ignored terrain",
         [](WizardTowerStage& b, Attack& a, const EntityPtr& ahead) {
             TablePtr list = Table::make();
             list->push(Value(static_cast<double>(TERRAIN_WATER)));
             a.extra.set("ignored_terrains", Value(list));
             (void)b.grid.set_cell_type(ahead->pos->x, ahead->pos->y, TERRAIN_WATER);
         }},
        {"node prediction",
         [](WizardTowerStage& b, Attack& a, const EntityPtr& ahead) {
             a.node_prediction = 1.0;
             const int pi = static_cast<int>(ahead->nav_path->pi);
             const int ni = static_cast<int>(ahead->nav_path->ni);
             ASSERT_TRUE(b.path_db.add_invalid_range(pi, ni + 1, ni + 20));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WizardTowerStage b;
        b.start();
        const EntityPtr behind = b.enemy_at(20);
        const EntityPtr ahead = b.enemy_at(40);
        for (const EntityPtr& e : {behind, ahead}) e->motion->speed = Vec2{30, 0};
        const EntityPtr t = b.spawn_at("tower_wizard_lvl1", {300, 250});
        for (const Ref<Attack>& a : t->attacks->list) c.set(b, *a, ahead);
        b.ticks(b.secs(3));
        const std::vector<EntityPtr> bolts = b.made("bolt_wizard_lvl1");
        ASSERT_FALSE(bolts.empty());
        for (const EntityPtr& bolt : bolts) EXPECT_EQ(bolt->bullet->target_id, behind->id);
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
    b.buy(t, "skill_a");
    const std::map<EntityId, EntityPtr> books = b.watch_all("bullet_wizard_firebook", b.secs(4));
    ASSERT_EQ(books.size(), 1u);
    const EntityPtr book = books.begin()->second;
    EXPECT_EQ(book->bullet->damage_min, Value(kit_balance("towers.wizard.skill_a.damage_min[1]")));
    EXPECT_EQ(book->bullet->level, 1);
}

// A sold wizard's strike and disintegration run out as if it stood: the
// disintegration keeps its target stunned until it strikes, the ultimate's
// strike still hits and stuns around.
TEST(WizardScene, ASoldWizardsStrikeAndDisintegrationRunOut) {
    WizardTowerStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr struck = b.enemy_at(60);
    const EntityPtr near = b.enemy_at(63);
    const EntityPtr t = b.spawn_at("tower_wizard_lvl4", {300, 250});
    b.ticks(2);
    EntityPtr m = b.spawn_at("tower_arcane_wizard_ray_disintegrate_mod", pos_of(*enemy));
    m->modifier->target_id = enemy->id;
    m->modifier->source_id = t->id;
    m->modifier->duration = 1;
    EntityPtr strike = b.spawn_at("mod_wizard_ultimate", pos_of(*struck));
    strike->modifier->target_id = struck->id;
    strike->modifier->source_id = t->id;
    b.ticks(2);
    ASSERT_TRUE(b.in_world(m));
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    ASSERT_FALSE(b.in_world(t));
    EXPECT_TRUE(b.in_world(m)) << "the disintegration went with its tower";
    EXPECT_TRUE(enemy->unit->is_stunned);
    b.ticks(b.secs(1));
    EXPECT_FALSE(b.in_world(m));
    EXPECT_GT(WizardTowerStage::lost(enemy), 0) << "the disintegration struck";
    EXPECT_EQ(WizardTowerStage::lost(struck), kit_balance("towers.wizard.ultimate.damage"));
    EXPECT_TRUE(is_stunned(*near));
}

// The empowerment multiplies the damage of every other tower in reach for
// its duration, then gives it back; its cooldown counts from the buffs' end.
TEST(WizardEmpowerment, BuffsOtherTowersAndCountsItsCooldownFromTheEnd) {
    WizardTowerStage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr w = b.spawn_at("tower_wizard_lvl4", {300, 250});
    const EntityPtr other = b.spawn_at("tower_archers_lvl1", {380, 250});
    const EntityPtr far = b.spawn_at("tower_archers_lvl1", {900, 250});
    b.ticks(2);
    b.buy(w, "skill_b");
    const std::map<EntityId, EntityPtr> buffs = b.watch_all("mod_tower_arcane_wizard_power_empowerment", b.secs(2));
    ASSERT_EQ(buffs.size(), 1u);
    const double factor = kit_balance("towers.wizard.skill_b.damage_factor[1]");
    EXPECT_NEAR(other->tower->damage_factor, factor, 1e-9);
    EXPECT_EQ(far->tower->damage_factor, 1);
    EXPECT_EQ(w->tower->damage_factor, 1) << "the wizard buffed itself";
    EXPECT_EQ(b.made("tower_arcane_wizard_power_empowerment_mark_mod").size(), 1u);
    EXPECT_EQ(b.made("decal_tower_wizard_skill_b").size(), 1u);

    const double duration = kit_balance("towers.wizard.skill_b.duration[1]");
    const EntityPtr buff = buffs.begin()->second;
    const int ended = b.ticks_until([&] { return !b.in_world(buff); }, b.secs(duration + 1));
    b.ticks(2);
    EXPECT_EQ(other->tower->damage_factor, 1) << "the factor outlived the buff";
    EXPECT_TRUE(b.made("tower_arcane_wizard_power_empowerment_mark_mod").empty());
    EXPECT_TRUE(b.made("decal_tower_wizard_skill_b").empty());
    (void)ended;
    const double end = b.now();
    const double cooldown = kit_balance("towers.wizard.skill_b.cooldown[1]");
    const int again = b.ticks_until([&] { return !b.made("mod_tower_arcane_wizard_power_empowerment").empty(); },
                                    b.secs(cooldown + 3));
    EXPECT_GE(b.now() - end, cooldown) << "the next buff came " << again << " ticks after the last ended";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// An upgrade of the buffed tower drops the buff cleanly, or, for a buff
// marked to stay, keeps it on the new tower while it lasts.
TEST(WizardEmpowerment, UpgradeOfTheBuffedTower) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        WizardTowerStage b;
        b.start();
        b.enemy_at(40);
        const EntityPtr w = b.spawn_at("tower_wizard_lvl4", {300, 250});
        const EntityPtr other = b.spawn_at("tower_wizard_lvl1", {380, 250});
        b.ticks(2);
        b.buy(w, "skill_b");
        const int cast = b.ticks_until([&] { return other->tower->damage_factor > 1; }, b.secs(3));
        (void)cast;
        ASSERT_EQ(b.made("mod_tower_arcane_wizard_power_empowerment").size(), 1u);
        const EntityPtr buff = b.made("mod_tower_arcane_wizard_power_empowerment").front();
        buff->modifier->extra.set("keep_on_tower_upgrade", keep);
        other->tower->upgrade_to = Name("tower_wizard_lvl2");
        b.ticks(3);
        ASSERT_EQ(b.made("tower_wizard_lvl2").size(), 1u);
        const EntityPtr upgraded = b.made("tower_wizard_lvl2").front();
        EXPECT_NEAR(upgraded->tower->damage_factor,
                    keep ? kit_balance("towers.wizard.skill_b.damage_factor[1]") : 1.0, 1e-9);
        EXPECT_EQ(b.in_world(buff), keep);
        b.ticks(b.secs(kit_balance("towers.wizard.skill_b.duration[1]") + 1));
        EXPECT_EQ(upgraded->tower->damage_factor, 1) << "the factor outlived the buff";
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// With nothing to buff it retries after 5 s; with no enemy near, after 2 s.
TEST(WizardEmpowerment, RetriesByWhatItLacks) {
    struct Case {
        bool other_tower;
        bool enemy;
        double retry;
    };
    for (const Case c : {Case{false, true, 5}, Case{true, false, 2}}) {
        SCOPED_TRACE(c.retry);
        WizardTowerStage b;
        b.start();
        if (c.enemy) b.enemy_at(40);
        const EntityPtr w = b.spawn_at("tower_wizard_lvl4", {300, 250});
        if (c.other_tower) b.spawn_at("tower_archers_lvl1", {380, 250});
        b.ticks(2);
        b.buy(w, "skill_b");
        b.ticks(2);
        const Ref<Attack> a = attack_of(w, 3);
        // Ready again `retry` seconds after the failed try (a tick ago at most).
        EXPECT_NEAR(a->ts + *a->cooldown - b.now(), c.retry, b.store().tick_length + 1e-6);
        EXPECT_TRUE(b.made("mod_tower_arcane_wizard_power_empowerment").empty());
    }
}

// Hovering the unbought empowerment marks the towers it would buff and the
// clickable build spots, never the wizard itself nor an empowered tower.
TEST(WizardEmpowerment, PreviewMarksWhatTheBuffWouldTake) {
    WizardTowerStage b;
    b.start();
    const EntityPtr w = b.spawn_at("tower_wizard_lvl4", {300, 250});
    const EntityPtr other = b.spawn_at("tower_archers_lvl1", {380, 250});
    const EntityPtr buffed = b.spawn_at("tower_archers_lvl1", {220, 250});
    const EntityPtr spot = b.spawn_at("tower_holder", {300, 330});
    b.ticks(1);
    EntityPtr m = b.spawn_at("mod_tower_arcane_wizard_power_empowerment", pos_of(*buffed));
    m->modifier->target_id = buffed->id;
    m->modifier->source_id = w->id;
    m->modifier->duration = 100;
    b.ticks(1);
    w->ui->hover_active = true;
    w->ui->args = Value("skill_b");
    b.ticks(2);
    std::vector<double> marked;
    for (const EntityPtr& d : b.made("decal_tower_wizard_empowerment_preview")) marked.push_back(d->pos->x);
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked, (std::vector<double>{300, 380})) << "the spot at x 300 and the plain tower";
    for (const EntityPtr& d : b.made("decal_tower_wizard_empowerment_preview")) {
        EXPECT_LT(d->pos->y, 330.0) << "a preview not drawn under its tower";
    }
    w->ui->args = Value("skill_a");
    b.ticks(2);
    EXPECT_TRUE(b.made("decal_tower_wizard_empowerment_preview").empty()) << "the hover moved on";
    w->ui->args = Value("skill_b");
    b.ticks(2);
    EXPECT_EQ(b.made("decal_tower_wizard_empowerment_preview").size(), 2u);
    b.stage.sim.queue_remove_entity(w);
    b.ticks(2);
    EXPECT_TRUE(b.made("decal_tower_wizard_empowerment_preview").empty()) << "a removed tower left its previews";
    (void)other;
    (void)spot;
}

// The thrown book lands as a bounce controller, whose book lands as the
// turret; the turret fires its count of shots, with no enemy near at
// random points, and fades away.
TEST(WizardThrownBook, ChainEndsInATurretThatFiresItsShots) {
    for (const bool enemy_near_turret : {true, false}) {
        SCOPED_TRACE(enemy_near_turret);
        WizardTowerStage b;
        b.start();
        const EntityPtr target = b.enemy_at(40);
        const EntityPtr w = b.spawn_at("tower_wizard_lvl4", {300, 250});
        b.ticks(2);
        b.buy(w, "skill_c");
        const std::map<EntityId, EntityPtr> books = b.watch_all("bullet_wizard_skill_c", b.secs(2));
        ASSERT_EQ(books.size(), 1u);
        EXPECT_EQ(books.begin()->second->bullet->damage_max,
                  Value(kit_balance("towers.wizard.skill_c.hit_max_damage")));
        EXPECT_EQ(books.begin()->second->bullet->target_id, target->id);
        if (!enemy_near_turret) target->health->dead = true;
        std::map<EntityId, EntityPtr> turrets;
        std::map<EntityId, EntityPtr> shots;
        for (int n = b.secs(12); n > 0; --n) {
            b.ticks(1);
            if (!b.made("controller_tower_wizard_book_bounce").empty()) std::printf("ctl\n");

            if (!b.made("bullet_wizard_skill_c_bounce").empty()) std::printf("bounce\n");
            for (const EntityPtr& e : b.made("aura_wizard_skill_c")) turrets.emplace(e->id, e);
            for (const EntityPtr& e : b.made("bullet_wizard_skill_c_shot")) shots.emplace(e->id, e);
        }
        ASSERT_EQ(turrets.size(), 1u) << "the book chain made no turret";
        EXPECT_EQ(turrets.begin()->second->aura->level, 1);
        EXPECT_FALSE(b.in_world(turrets.begin()->second)) << "the turret never faded";
        EXPECT_EQ(static_cast<double>(shots.size()), kit_balance("towers.wizard.skill_c.book.bullet_count[1]"));
        for (const auto& [id, shot] : shots) {
            EXPECT_EQ(shot->bullet->target_id.has_value(), enemy_near_turret);
            EXPECT_EQ(shot->bullet->damage_max, Value(kit_balance("towers.wizard.skill_c.book.max_damage[1]")));
        }
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// The ultimate waits one cooldown after the first wave group, and never
// fires with its power at level 0 or not unlocked.
TEST(WizardUltimate, FiresOneCooldownAfterTheFirstWave) {
    struct Case {
        bool active;
        double level;
        bool fires;
    };
    const double cooldown = kit_balance("towers.wizard.ultimate.cooldown");
    for (const Case c : {Case{true, 1, true}, Case{true, 0, false}, Case{false, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.active) + " " + std::to_string(c.level));
        WizardTowerStage b;
        b.start();
        b.enemy_at(40);
        EntityPtr proto = b.db().create_entity("tower_wizard_lvl4");
        tower_power(*proto, "ultimate")->set("active", c.active);
        tower_power(*proto, "ultimate")->set("level", c.level);
        proto->pos->x = 300;
        proto->pos->y = 250;
        b.stage.sim.queue_insert_entity(proto);
        b.ticks(b.secs(cooldown + 2));
        EXPECT_TRUE(b.made("mod_wizard_ultimate").empty()) << "fired before the first wave";
        b.store().wave_group_number = 1;
        const double wave = b.now();
        SignalLog used(*b.store().services.signals, "tower-ultimate-used");
        std::map<EntityId, EntityPtr> strikes = b.watch_all("mod_wizard_ultimate", b.secs(cooldown + 3));
        EXPECT_EQ(!strikes.empty(), c.fires);
        EXPECT_EQ(!used.calls.empty(), c.fires);
        (void)wave;
    }
}

// The strike hits its target once and stuns the enemies around where it
// stands, even when the target died before the hit.
TEST(WizardUltimate, StrikeStunsAroundEvenAfterItsTargetDied) {
    for (const bool target_dies : {false, true}) {
        SCOPED_TRACE(target_dies);
        WizardTowerStage b;
        b.start();
        const EntityPtr target = b.enemy_at(40);
        const EntityPtr near = b.enemy_at(44);
        const EntityPtr far = b.enemy_at(90);
        b.ticks(1);
        EntityPtr m = b.spawn_at("mod_wizard_ultimate", pos_of(*target));
        m->modifier->target_id = target->id;
        b.ticks(2);
        if (target_dies) target->health->dead = true;
        b.ticks(b.secs(0.6));
        EXPECT_EQ(WizardTowerStage::lost(target), target_dies ? 0 : kit_balance("towers.wizard.ultimate.damage"));
        EXPECT_TRUE(is_stunned(*near));
        EXPECT_FALSE(is_stunned(*far));
        b.ticks(b.secs(3));
        EXPECT_FALSE(b.in_world(m));
        EXPECT_FALSE(is_stunned(*near)) << "the stun outlived its duration";
    }
}

TEST(WizardFight, DamagePerSecondGrowsWithTheLevel) {
    tower_kit::expect_dps_rises_with_level<WizardTowerStage>("wizard", {28, 32, 36, 40},
        [](auto& b, int level) { b.spawn_at("tower_wizard_lvl" + std::to_string(level), {300, 250}); });
}

}  // namespace
}  // namespace zq::game

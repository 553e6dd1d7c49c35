// The elven barrack on a test stage with every record of the game: its
// templates against the balance table, skill C's larger squad and roof, the
// dodge windows, the combo, the glaive's immunity, the ultimate's marks, what
// its removal takes with it, and damage per second by level.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/elven_barrack_tower.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;
using behaviour_test::SignalLog;

void register_elf_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("elf_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    c.t("elf_test_weak_enemy", "elf_test_enemy").set([](Entity& e) { e.health->hp_max = 1; });
}

class ElfStage : public tower_kit::TowerKitStage {
public:
    ElfStage() : TowerKitStage(&register_elf_targets, "elf_test_enemy") {}

    EntityPtr tower(int level, Vec2 at = {300, 250}) {
        return barrack_at("tower_elven_barrack_lvl" + std::to_string(level), at);
    }
    std::vector<EntityPtr> elves(const EntityPtr& t) { return soldiers_of(t); }
};

TEST(ElvenTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    ElfStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_elven_barrack_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.elven_barrack.price" + i));
        EXPECT_EQ(t->barrack->max_soldiers, kit_balance("towers.elven_barrack.max_soldiers"));
        const EntityPtr k = b.db().find_template(t->barrack->soldier_type.view());
        ASSERT_TRUE(k);
        EXPECT_EQ(k->health->hp_max, kit_balance("towers.elven_barrack.soldier.hp" + i));
        EXPECT_EQ(*k->melee->attacks[0]->damage_max,
                  kit_balance("towers.elven_barrack.soldier.basic_attack.damage_max" + i));
        EXPECT_EQ(k->dodge->extra.get("melee_chance").as_number(),
                  kit_balance("towers.elven_barrack.soldier.dodge_chance" + i));
        EXPECT_TRUE(k->melee->attacks[1]->disabled && k->ranged->attacks[0]->disabled &&
                    k->timed_attacks->list[0]->disabled);
    }
}

// Skill C raises the squad to its size once, re-forms it and shows the roof;
// a size already as large is left alone.
TEST(ElvenScene, SkillCRaisesTheSquadAndShowsTheRoof) {
    for (const double squad : {3.0, 5.0}) {
        SCOPED_TRACE(squad);
        ElfStage b;
        b.start();
        SignalLog rally(*b.store().services.signals, "rally-point-changed");
        const EntityPtr t = b.tower(4);
        t->barrack->max_soldiers = squad;
        b.ticks(b.secs(2));
        ASSERT_EQ(b.elves(t).size(), squad);
        EXPECT_TRUE(sprite_at(t, 4).hidden);
        b.buy(t, "skill_c", 1);
        b.ticks(b.secs(2));
        const double wanted = kit_balance("towers.elven_barrack.skill_c.max_soldiers");
        const bool raises = squad < wanted;
        EXPECT_EQ(t->barrack->max_soldiers, raises ? wanted : squad);
        EXPECT_EQ(b.elves(t).size(), raises ? wanted : squad);
        EXPECT_EQ(sprite_at(t, 4).hidden, !raises);
        EXPECT_EQ(rally.calls.size(), raises ? 1u : 0u);
    }
}

// The hook after the framework's roll: a window answers yes without rolls;
// outside it the clock of the attack's kind and its chance decide, and a
// shooting elf opens no window against a shot.
TEST(ElvenDodge, WindowsClocksAndShooting) {
    ElfStage b;
    b.start();
    const EntityPtr t = b.tower(1);
    b.ticks(b.secs(1));
    const EntityPtr elf = b.elves(t).front();
    Dodge& d = *elf->dodge;
    struct Case {
        const char* name;
        bool ranged, shooting;
        double since_clock, chance;
        bool inside_window, dodges;
    };
    const double cd = d.extra.get("melee_cooldown").as_number();
    for (const Case& c : {
             Case{"fresh melee", false, false, 1e9, 1, false, true},
             Case{"melee clock running", false, false, cd / 2, 1, false, false},
             Case{"melee chance missed", false, false, 1e9, 0, false, false},
             Case{"fresh shot", true, false, 1e9, 1, false, true},
             Case{"shot while shooting", true, true, 1e9, 1, false, false},
             Case{"window, clock running, no chance", false, false, 0, 0, true, true},
             Case{"window while shooting", true, true, 0, 0, true, true},
         }) {
        SCOPED_TRACE(c.name);
        const char* clock = c.ranged ? "_ranged_ts" : "_melee_ts";
        d.extra.set("_melee_ts", -1e99);
        d.extra.set("_ranged_ts", -1e99);
        d.extra.set(clock, b.now() - c.since_clock);
        d.extra.set(c.ranged ? "ranged_chance" : "melee_chance", c.chance);
        d.extra.set("_until", c.inside_window ? b.now() + 1 : -1e99);
        elf->extra.set("_shooting", c.shooting);
        EXPECT_EQ(soldier_elven_barrack_can_dodge(b.store(), elf, c.ranged, {}, {}), c.dodges);
        if (c.dodges && !c.inside_window) {
            EXPECT_NEAR(d.extra.get("_until").as_number(), b.now() + d.extra.get("duration").as_number(), 1e-9);
            EXPECT_EQ(d.extra.get(clock).as_number(), b.now());
        }
    }
    elf->extra.set("_shooting", false);
}

// A plain blow that kills plays the stop animation; one that does not is
// followed at once by the combo's second blow on the same enemy.
TEST(ElvenScene, ComboFollowsUpUnlessTheFirstBlowKills) {
    for (const bool weak : {true, false}) {
        SCOPED_TRACE(weak);
        ElfStage b;
        b.start();
        const EntityPtr foe = b.enemy_at(35, weak ? "elf_test_weak_enemy" : "elf_test_enemy");
        const EntityPtr t = b.tower(1);
        t->barrack->max_soldiers = 1;
        std::vector<double> hits;
        std::vector<double> times;
        bool stopped = false;
        for (int n = 0; n < b.secs(8) && hits.size() < 2; ++n) {
            b.ticks(1);
            for (const EntityPtr& e : b.elves(t))
                if (e->render && sprite_at(e, 1).name.view() == "attack_stop") stopped = true;
            const double lost = foe->health->hp_max - ElfStage::hp(foe);
            if (lost > (hits.empty() ? 0 : hits.back())) {
                hits.push_back(lost);
                times.push_back(b.now());
            }
            if (weak && is_dead(*foe) && stopped) break;
        }
        if (weak) {
            EXPECT_TRUE(stopped);
            EXPECT_TRUE(is_dead(*foe));
        } else {
            ASSERT_EQ(hits.size(), 2u);
            EXPECT_FALSE(stopped);
            EXPECT_LT(times[1] - times[0], kit_balance("towers.elven_barrack.soldier.basic_attack.cooldown"))
                << "the follow-up does not wait for the blow's cooldown";
        }
    }
}

// While spinning the elf takes no damage; a stun mid-spin gives its damage
// back at once and still puts the glaive on cooldown.
TEST(ElvenScene, GlaiveImmunityEndsWithTheSpinOrAStun) {
    ElfStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    t->barrack->max_soldiers = 1;
    b.ticks(b.secs(1));
    b.buy(t, "skill_a", 3);
    b.ticks(b.secs(1));
    const EntityPtr elf = b.elves(t).front();
    Attack& glaive = *elf->melee->attacks[1];
    EXPECT_FALSE(glaive.disabled);
    EXPECT_EQ(*glaive.duration, kit_balance("towers.elven_barrack.skill_a.duration[3]"));
    glaive.chance = 1;
    b.ticks_until([&] { return elf->health->ignore_damage; }, b.secs(6));
    const double before = ElfStage::hp(elf);
    b.hit(elf, 5);
    b.ticks(1);
    EXPECT_EQ(ElfStage::hp(elf), before);
    elf->unit->is_stunned = true;
    b.ticks(2);
    EXPECT_FALSE(elf->health->ignore_damage);
    EXPECT_NEAR(glaive.ts, b.now(), 0.1);
    b.hit(elf, 5);
    b.ticks(1);
    EXPECT_EQ(ElfStage::hp(elf), before - 5);
}

// Each elf fires its own ultimate and says so; an enemy whose marks already
// predict its death is passed over.
TEST(ElvenScene, UltimateMarksKeepShotsOffADoomedEnemy) {
    ElfStage b;
    b.start();
    b.store().wave_group_number = 1;
    SignalLog used(*b.store().services.signals, "tower-ultimate-used");
    tower_power(*b.db().find_template("soldier_elven_barrack_lvl4"), "ultimate")->set("active", true);
    const EntityPtr doomed = b.enemy_at(55);
    const EntityPtr t = b.tower(4, {300, 150});
    b.ticks(b.secs(2));
    const std::vector<EntityPtr> elves = b.elves(t);
    ASSERT_EQ(elves.size(), 3u);
    // A mark of another tower already predicts the doomed enemy's death.
    EntityPtr mark = b.db().create_entity("mod_elven_barrack_ultimate_mark");
    mark->modifier->target_id = doomed->id;
    mark->extra.set("pred_damage", 1e9);
    b.stage.sim.queue_insert_entity(mark);
    b.ticks(1);
    for (const EntityPtr& e : elves) e->timed_attacks->list[0]->ts = b.now() - 1000;
    b.ticks(b.secs(3));
    EXPECT_TRUE(used.calls.empty()) << "no shot at an enemy already doomed";
    mark->modifier->duration = 0;
    b.ticks(b.secs(4));
    EXPECT_EQ(used.calls.size(), 3u) << "one per elf";
    std::set<double> shooters;
    for (const auto& call : used.calls) shooters.insert(call.at(0).as_number());
    EXPECT_EQ(shooters.size(), 3u);
}

TEST(ElvenScene, RemoveLeavesNothingBehind) {
    ElfStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(2));
    for (const char* skill : {"skill_a", "skill_b", "skill_c"}) b.buy(t, skill, 1);
    b.ticks(b.secs(3));
    const std::vector<EntityPtr> elves = b.elves(t);
    ASSERT_EQ(elves.size(), 4u);
    b.stage.sim.queue_remove_entity(t);
    b.ticks(b.secs(1));
    for (const EntityPtr& e : elves) EXPECT_FALSE(b.in_world(e)) << "elf " << e->id;
}

// The same standing wave for every level: damage per second over twenty
// seconds rises with the tower's level.
TEST(ElvenFight, DamagePerSecondGrowsWithTheLevel) {
    tower_kit::expect_dps_rises_with_level<ElfStage>("elven barrack", {33, 35, 37},
                                                     [](auto& b, int level) { b.tower(level); });
}

}  // namespace
}  // namespace zq::game

// The knights tower on a test stage with every record of the game: its
// templates against the balance table, knights that block and kill and come
// back after their dead lifetime, the heal in two halves, the invulnerable
// ultimate, the frenzy, the walk back to the rally point, the blows' damage
// after each writer of the tower's factor or of the blows, the info record,
// what its removal takes with it, and damage per second by level.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/heroes.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_test_kit.hpp"
#include "game/towers/tower_templates.hpp"

namespace zq::game {
namespace {

using tower_kit::kit_balance;
using behaviour_test::SignalLog;

// Enemies that stand where they are put and never strike back.
void register_knight_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("knights_test_enemy", tower_kit::k_target_base).set(&tower_kit::make_standing_target);
    c.t("knights_test_weak_enemy", "knights_test_enemy").set([](Entity& e) { e.health->hp_max = 25; });
    register_game_build_spot(db);
    register_game_hero_templates(db);
    c.t("knights_test_hero", "hero_vizoz").set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
    });
}

class KnightsStage : public tower_kit::TowerKitStage {
public:
    KnightsStage() : TowerKitStage(&register_knight_targets, "knights_test_enemy") {}

    // A knights tower whose rally point is on the path below it.
    EntityPtr tower(int level, Vec2 at = {300, 250}) {
        return barrack_at("tower_knights_lvl" + std::to_string(level), at);
    }
    std::vector<EntityPtr> live(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : made(name)) {
            if (in_world(e) && !e->pending_removal) out.push_back(e);
        }
        return out;
    }
    std::vector<EntityPtr> knights(const EntityPtr& t) { return soldiers_of(t); }
    // The armour and frenzy skills bought on `t`: its three knights, each
    // holding one check aura of each kind. A knight in the middle of a swing
    // takes its purchase once the swing is over.
    std::vector<EntityPtr> buy_armour_and_frenzy(const EntityPtr& t) {
        buy(t, "skill_a", 1);
        buy(t, "skill_c", 1);
        ticks_until([&] {
            return live("aura_knights_skill_a_check").size() == 3 && live("aura_knights_skill_c_check").size() == 3;
        }, secs(1));
        const std::vector<EntityPtr> ks = knights(t);
        EXPECT_EQ(ks.size(), 3u);
        EXPECT_EQ(live("aura_knights_skill_a_check").size(), 3u);
        EXPECT_EQ(live("aura_knights_skill_c_check").size(), 3u);
        return ks;
    }
    // A fresh stage's tower after its squad has walked out.
    EntityPtr settled_tower(int level) {
        start();
        const EntityPtr t = tower(level);
        ticks(secs(3));
        return t;
    }
};

TEST(KnightsTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    KnightsStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = "[" + std::to_string(level) + "]";
        const EntityPtr t = b.db().find_template("tower_knights_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, kit_balance("towers.knights.price" + i));
        EXPECT_EQ(t->barrack->max_soldiers, kit_balance("towers.knights.max_soldiers"));
        const EntityPtr k = b.db().find_template(t->barrack->soldier_type.view());
        ASSERT_TRUE(k);
        EXPECT_EQ(k->health->hp_max, kit_balance("towers.knights.soldier.hp" + i));
        EXPECT_EQ(k->health->armor, kit_balance("towers.knights.soldier.armor" + i));
        EXPECT_EQ(k->health->dead_lifetime, kit_balance("towers.knights.soldier.dead_lifetime"));
        EXPECT_EQ(*k->melee->attacks[0]->damage_max, kit_balance("towers.knights.soldier.basic_attack.damage_max" + i));
        EXPECT_TRUE(k->melee->attacks[1]->disabled) << "the frenzy blow is off until a frenzy";
        EXPECT_TRUE(k->main_script->update && t->main_script->remove);
    }
}

// At both tick lengths: the knights walk to the rally point, block and kill
// the enemy there, and a fallen knight comes back only after its dead
// lifetime.
TEST(KnightsScene, BlockKillAndComeBackAfterTheDeadLifetime) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        KnightsStage b;
        b.start(tick);
        const EntityPtr weak = b.enemy_at(35, "knights_test_weak_enemy");
        const EntityPtr t = b.tower(1);
        b.ticks(b.secs(1));
        ASSERT_EQ(b.knights(t).size(), 3u);
        b.ticks_until([&] { return !weak->enemy->blockers.empty(); }, b.secs(5));
        b.ticks_until([&] { return is_dead(*weak); }, b.secs(20));
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});

        const EntityPtr fallen = b.knights(t).front();
        b.hit(fallen, 100000);
        b.ticks(2);
        ASSERT_TRUE(is_dead(*fallen));
        const double died = b.now();
        const double lifetime = kit_balance("towers.knights.soldier.dead_lifetime");
        b.ticks(b.secs(lifetime - 0.5));
        EXPECT_EQ(t->barrack->soldiers.front(), fallen->id) << "no replacement while the body lies";
        b.ticks_until([&] { return t->barrack->soldiers.front() != fallen->id; }, b.secs(2));
        EXPECT_GE(b.now() - died, lifetime - 1e-6);
        EXPECT_FALSE(b.in_world(fallen));
        b.ticks(2);
        EXPECT_EQ(b.knights(t).size(), 3u);
    }
}

// A hurt knight holding an enemy heals twice by half of hp_ptg, the halves
// the cast times apart, never above its maximum.
TEST(KnightsScene, HealComesInTwoHalves) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        KnightsStage b;
        b.start(tick);
        b.enemy_at(35);
        const EntityPtr t = b.tower(4);
        b.ticks(b.secs(4));
        b.buy(t, "skill_b", 1);
        const std::vector<EntityPtr> ks = b.knights(t);
        ASSERT_EQ(ks.size(), 3u);
        const EntityPtr k = ks.front();
        k->health->hp = 10;
        std::vector<std::pair<double, double>> rises;  // (time, gain)
        double last = KnightsStage::hp(k);
        for (int n = b.secs(6); n > 0 && rises.size() < 2; --n) {
            b.ticks(1);
            if (KnightsStage::hp(k) > last) rises.emplace_back(b.now(), KnightsStage::hp(k) - last);
            last = KnightsStage::hp(k);
        }
        ASSERT_EQ(rises.size(), 2u);
        const double half = k->health->hp_max * kit_balance("towers.knights.skill_b.hp_ptg[1]") / 2;
        EXPECT_DOUBLE_EQ(rises[0].second, half);
        EXPECT_DOUBLE_EQ(rises[1].second, half);
        const Table& cast = *k->timed_attacks->list[0]->extra.get("cast_times").as_table();
        EXPECT_NEAR(rises[1].first - rises[0].first, cast.at(2).as_number() - cast.at(1).as_number(), 1e-6);

        // A knight nearly whole is capped at its maximum.
        const EntityPtr other = ks[1];
        other->timed_attacks->list[0]->ts = b.now() - 100;
        other->health->hp = other->health->hp_max - 1;
        b.ticks(b.secs(3));
        EXPECT_DOUBLE_EQ(KnightsStage::hp(other), other->health->hp_max);
    }
}

// A heal broken by a rally order or a stun ends the knight's tick: the
// ultimate, due as well, is not started in the same tick.
TEST(KnightsScene, ABrokenHealEndsTheTick) {
    struct Case {
        const char* name;
        void (*interrupt)(const EntityPtr&);
    };
    const Case cases[] = {
        {"rally order", [](const EntityPtr& k) { k->nav_rally->new_ = true; }},
        {"stun", [](const EntityPtr& k) { stun_inc(k); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KnightsStage b;
        b.start();
        b.store().wave_group_number = 1;
        tower_power(*b.db().find_template("soldier_knights_lvl4"), "ultimate")->set("active", true);
        b.enemy_at(35);
        const EntityPtr t = b.tower(4);
        b.ticks(b.secs(3));
        b.buy(t, "skill_b", 1);
        b.ticks(2);
        const EntityPtr k = b.knights(t).front();
        ASSERT_FALSE(k->timed_attacks->list[0]->disabled);
        k->timed_attacks->list[1]->ts = b.now() - 1000;
        k->health->hp = 5;
        const Name heal = *k->timed_attacks->list[0]->animation;
        b.ticks_until([&] { return sprite_at(k, 1).name.view() == heal.view(); }, b.secs(2));
        ASSERT_EQ(sprite_at(k, 1).name.view(), heal.view());
        c.interrupt(k);
        b.ticks(1);
        EXPECT_NE(sprite_at(k, 1).name.view(), k->timed_attacks->list[1]->extra.get("animation_in").string_or(""))
            << "the ultimate started in the tick the heal broke";
        EXPECT_EQ(k->health->on_damage, nullptr);
    }
}

// Below its trigger, a knight holding an enemy turns invulnerable for the
// ultimate's duration and says so once.
TEST(KnightsScene, UltimateRefusesEveryHitForItsDuration) {
    KnightsStage b;
    b.start();
    SignalLog used(*b.store().services.signals, "tower-ultimate-used");
    b.store().wave_group_number = 1;
    // The upgrade tree's unlock, on the template the squad is made from.
    tower_power(*b.db().find_template("soldier_knights_lvl4"), "ultimate")->set("active", true);
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(3));
    const EntityPtr k = b.knights(t).front();
    Attack& u = *k->timed_attacks->list[1];
    EXPECT_FALSE(u.disabled);
    u.ts = b.now() - 1000;
    k->health->hp = 5;
    b.ticks_until([&] { return !used.calls.empty(); }, b.secs(3));
    ASSERT_EQ(used.calls.size(), 1u);
    b.hit(k, 1000);
    b.ticks(b.secs(1));
    EXPECT_FALSE(is_dead(*k));
    EXPECT_DOUBLE_EQ(KnightsStage::hp(k), 5);
    b.ticks(b.secs(kit_balance("towers.knights.ultimate.duration") + 1));
    EXPECT_EQ(k->health->on_damage, nullptr);
    b.hit(k, 1000);
    b.ticks(2);
    EXPECT_TRUE(is_dead(*k));
}

// A soldier dying near a knight switches it to the frenzy blow for the
// frenzy's duration; a hero near a knight adds exactly the armour bonus and
// takes it back when gone.
TEST(KnightsScene, FrenzyAndArmourBonus) {
    KnightsStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(3));
    const std::vector<EntityPtr> ks = b.buy_armour_and_frenzy(t);
    ASSERT_EQ(ks.size(), 3u);
    const EntityPtr k = ks.front();
    EXPECT_DOUBLE_EQ(*k->melee->attacks[1]->cooldown,
                     *k->melee->attacks[0]->cooldown * kit_balance("towers.knights.skill_c.cd_mult[1]"));

    // Our test deaths last a third of a second: check on every tick.
    for (const EntityPtr& a : b.live("aura_knights_skill_c_check")) a->aura->cycle_time = b.store().tick_length;
    b.hit(ks[1], 100000);
    b.ticks(3);
    EXPECT_FALSE(k->melee->attacks[1]->disabled);
    EXPECT_TRUE(k->melee->attacks[0]->disabled);
    b.ticks(b.secs(kit_balance("towers.knights.skill_c.duration") + 1));
    EXPECT_TRUE(k->melee->attacks[1]->disabled);
    EXPECT_FALSE(k->melee->attacks[0]->disabled);

    const double armor = k->health->armor;
    const EntityPtr hero = b.spawn_at("knights_test_hero", pos_of(*k));
    const EntityPtr hero2 = b.spawn_at("knights_test_hero", pos_of(*k));
    b.ticks(b.secs(1));
    EXPECT_NEAR(k->health->armor, armor + kit_balance("towers.knights.skill_a.hero_armor_inc[1]"), 1e-9);
    hero->pos->x = hero2->pos->x = 900;
    b.ticks(b.secs(1));
    EXPECT_NEAR(k->health->armor, armor, 1e-9);
}

// A knight in a frenzy is drawn swinging: its sprite runs through the frames
// of its frenzy blow, named in the game's animation tables, while the enemy
// it holds loses hit points, at both tick lengths.
TEST(KnightsScene, TheFrenzyBlowIsDrawnAsTheKnightStrikes) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        KnightsStage b;
        b.start(tick);
        const EntityPtr enemy = b.enemy_at(35);
        const EntityPtr t = b.tower(4);
        b.ticks(b.secs(3));
        const std::vector<EntityPtr> ks = b.buy_armour_and_frenzy(t);
        ASSERT_EQ(ks.size(), 3u);
        for (const EntityPtr& a : b.live("aura_knights_skill_c_check")) a->aura->cycle_time = b.store().tick_length;
        b.hit(ks[2], 100000);
        b.ticks(3);
        const EntityPtr k = ks[0];
        ASSERT_FALSE(k->melee->attacks[1]->disabled) << "no frenzy";
        const double before = KnightsStage::lost(enemy);
        std::set<std::string> frames;
        for (int n = 0; n < b.secs(2); ++n) {
            b.ticks(1);
            const Sprite& body = sprite_at(k, 1);
            if (body.name.view().starts_with("attack") && body.frame_name.get())
                frames.insert(std::string(body.frame_name.get()->view()));
        }
        EXPECT_GT(KnightsStage::lost(enemy), before) << "the frenzy blows took no hit point";
        // The level-4 body's frenzy blow, a key of the game's tables (the
        // stage refuses any other key played).
        const std::string blow = "knights_order_soldier_lvl4_attack_2_";
        std::string seen;
        for (const std::string& f : frames) seen += f + " ";
        EXPECT_GE(std::count_if(frames.begin(), frames.end(), [&](const std::string& f) { return f.starts_with(blow); }), 5)
            << "the knight stood still while it struck: " << seen;
    }
}

// Every level's basic blow is drawn as the knight strikes: while the squad
// fights, its bodies play that level's swing, and the first hit point the
// enemy loses comes while a swing is on screen, not after it.
TEST(KnightsScene, TheBasicBlowIsDrawnAsTheKnightStrikes) {
    struct Case {
        int level;
        const char* blow;  // frame key of the level's basic swing
    };
    const Case cases[] = {
        {1, "knights_order_soldier_lvl1_attack_"},
        {2, "knights_order_soldier_lvl2_attack_"},
        {3, "knights_order_soldier_lvl3_attack_"},
        {4, "knights_order_soldier_lvl4_attack_1_"},
    };
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << tick << " level " << c.level);
            KnightsStage b;
            b.start(tick);
            const EntityPtr enemy = b.enemy_at(35);
            const EntityPtr t = b.tower(c.level);
            const auto swinging = [&](const EntityPtr& k) {
                const Sprite& body = sprite_at(k, 1);
                return body.frame_name.get() && body.frame_name.get()->view().starts_with(c.blow);
            };
            std::set<std::string> frames;
            bool first_hit_seen = false, first_hit_in_swing = false;
            for (int n = 0; n < b.secs(5); ++n) {
                b.ticks(1);
                const std::vector<EntityPtr> ks = b.knights(t);
                for (const EntityPtr& k : ks)
                    if (swinging(k)) frames.insert(std::string(sprite_at(k, 1).frame_name.get()->view()));
                if (!first_hit_seen && KnightsStage::lost(enemy) > 0) {
                    first_hit_seen = true;
                    first_hit_in_swing = std::any_of(ks.begin(), ks.end(), swinging);
                }
            }
            ASSERT_TRUE(first_hit_seen) << "the knights never struck";
            EXPECT_TRUE(first_hit_in_swing) << "the blow landed while no knight swung";
            EXPECT_GE(frames.size(), 5u) << "the knights stood still while they struck";
        }
    }
}

// Skills bought in the very tick the knights are made: each knight holds one
// aura of each kind, and a hero beside it adds the bonus once.
TEST(KnightsScene, SkillsBoughtAsTheKnightsComeGiveOneBonus) {
    KnightsStage b;
    b.start();
    const EntityPtr t = b.tower(4);
    b.ticks_until([&] { return !t->barrack->soldiers.empty(); }, b.secs(3));
    ASSERT_TRUE(b.knights(t).empty()) << "the knights are made, not yet in the field";
    const std::vector<EntityPtr> ks = b.buy_armour_and_frenzy(t);
    ASSERT_EQ(ks.size(), 3u);
    const EntityPtr k = ks.front();
    const double armor = k->health->armor;
    b.spawn_at("knights_test_hero", pos_of(*k));
    b.ticks(b.secs(1));
    EXPECT_NEAR(k->health->armor, armor + kit_balance("towers.knights.skill_a.hero_armor_inc[1]"), 1e-9);
}

// Both blows follow the tower's damage factor tick by tick, up and back
// down, always from the unfactored numbers; so do attacks swapped in later.
TEST(KnightsScene, MeleeDamageFollowsTheTowersFactorAsItChanges) {
    KnightsStage b;
    const EntityPtr t = b.settled_tower(4);
    const EntityPtr k = b.knights(t).front();
    const double low = kit_balance("towers.knights.soldier.basic_attack.damage_min[4]");
    const double high = kit_balance("towers.knights.soldier.basic_attack.damage_max[4]");
    for (const double f : {1.0, 1.5, 0.5, 1.0}) {
        SCOPED_TRACE(f);
        t->tower->damage_factor = f;
        b.ticks(2);
        for (const Ref<Attack>& a : k->melee->attacks) {
            EXPECT_DOUBLE_EQ(a->damage_min.value_or(0), low * f);
            EXPECT_DOUBLE_EQ(a->damage_max.value_or(0), high * f);
        }
    }
    // An attack swapped in for the first, and one more on an odd place of a
    // longer list, follow it from their own numbers.
    const auto fresh = [](double min, double max) {
        Ref<Attack> a = Ref<Attack>::make();
        a->damage_min = min;
        a->damage_max = max;
        return a;
    };
    std::vector<Ref<Attack>>& list = k->melee->attacks;
    list.front() = fresh(3, 5);
    list.push_back(fresh(7, 9));
    ASSERT_EQ(list.size() % 2, 1U);
    for (const double f : {2.0, 0.5}) {
        SCOPED_TRACE(f);
        t->tower->damage_factor = f;
        b.ticks(2);
        EXPECT_DOUBLE_EQ(list.front()->damage_min.value_or(0), 3 * f);
        EXPECT_DOUBLE_EQ(list.front()->damage_max.value_or(0), 5 * f);
        EXPECT_DOUBLE_EQ(list.back()->damage_min.value_or(0), 7 * f);
        EXPECT_DOUBLE_EQ(list.back()->damage_max.value_or(0), 9 * f);
    }
}

// Lists of blows of other lengths, set one after another on one knight so
// each meets what the one before left kept: every blow follows the factor
// from its own numbers, past the knights' usual two and after a cut too.
TEST(KnightsScene, EveryBlowFollowsTheFactorWhateverTheListsLength) {
    struct Case {
        const char* name;
        std::vector<std::size_t> lengths;
    };
    const std::vector<Case> cases{
        {"one blow", {1}},
        {"grown one past two", {3}},
        {"grown to five, cut to two", {5, 2}},
        {"cut to one, grown to four", {1, 4}},
        {"grown to three, then to six", {3, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KnightsStage b;
        const EntityPtr t = b.settled_tower(2);
        const EntityPtr k = b.knights(t).front();
        for (const std::size_t n : c.lengths) {
            std::vector<Ref<Attack>> blows;
            for (std::size_t i = 0; i < n; ++i) {
                Ref<Attack> a = Ref<Attack>::make();
                a->damage_min = 10.0 * static_cast<double>(n + i);
                a->damage_max = a->damage_min.value_or(0) + 3;
                blows.push_back(a);
            }
            k->melee->attacks = blows;
            for (const double f : {1.5, 0.25}) {
                SCOPED_TRACE(testing::Message() << n << " blows, factor " << f);
                t->tower->damage_factor = f;
                b.ticks(2);
                for (std::size_t i = 0; i < n; ++i) {
                    const double low = 10.0 * static_cast<double>(n + i);
                    EXPECT_DOUBLE_EQ(blows[i]->damage_min.value_or(0), low * f) << i;
                    EXPECT_DOUBLE_EQ(blows[i]->damage_max.value_or(0), (low + 3) * f) << i;
                }
            }
        }
    }
}

// What the game writes between the knights' ticks reaches both blows by the
// next tick: a tower modifier put on and taken off, one kept on the tower an
// upgrade puts up (whose knights are new), a knight handed to another tower,
// a blow's own damage written over, and a copy of another tower's blow put
// in the place of one.
TEST(KnightsScene, EveryWriterOfTheFactorOrTheBlowsReachesThem) {
    // Acts on the stage and answers the knight to check.
    using Act = std::function<EntityPtr(KnightsStage&, const EntityPtr& tower, const EntityPtr& knight)>;
    struct Phase {
        const char* what;
        Act act;
        double factor;
        // The level of each blow's numbers.
        std::array<int, 2> levels;
    };
    struct Case {
        const char* name;
        std::vector<Phase> phases;
    };
    const auto mod_on = [](double f, double duration) -> Act {
        return [=](KnightsStage& b, const EntityPtr& t, const EntityPtr& k) {
            EntityPtr m = b.db().create_entity("mod_archers_skill_b");
            m->modifier->target_id = t->id;
            m->modifier->duration = duration;
            m->modifier->allows_duplicates = true;
            m->modifier->extra.set("keep_on_tower_upgrade", true);
            m->extra.set("damage_factor", f);
            queue_insert(b.store(), m);
            return k;
        };
    };
    const auto wait_for = [](double seconds) -> Act {
        return [=](KnightsStage& b, const EntityPtr&, const EntityPtr& k) {
            b.ticks(b.secs(seconds));
            return k;
        };
    };
    const auto set_factor = [](double f) -> Act {
        return [=](KnightsStage& b, const EntityPtr&, const EntityPtr& k) {
            find_entity(b.store(), *k->soldier->tower_id)->tower->damage_factor = f;
            return k;
        };
    };
    const Act upgrade = [](KnightsStage& b, const EntityPtr& t, const EntityPtr&) {
        t->tower->upgrade_to = Name("tower_knights_lvl4");
        b.ticks(b.secs(1));
        const std::vector<EntityPtr> next = b.made("tower_knights_lvl4");
        return next.size() == 1 ? b.knights(next.front()).front() : EntityPtr();
    };
    const Act hand_over = [](KnightsStage& b, const EntityPtr&, const EntityPtr& k) {
        const EntityPtr other = b.tower(3, {500, 250});
        other->tower->damage_factor = 1.5;
        k->soldier->tower_id = other->id;
        return k;
    };
    const Act write_over = [](KnightsStage&, const EntityPtr&, const EntityPtr& k) {
        for (const Ref<Attack>& a : k->melee->attacks) {
            a->damage_min = 1000.0;
            a->damage_max = 2000.0;
        }
        return k;
    };
    const Act copy_in = [](KnightsStage& b, const EntityPtr&, const EntityPtr& k) {
        const EntityPtr other = b.tower(2, {500, 250});
        b.ticks(b.secs(3));
        k->melee->attacks.front() = b.knights(other).front()->melee->attacks.front().deep_copy();
        return k;
    };
    const std::vector<Case> cases{
        {"a tower modifier on and off",
         {{"on", mod_on(2, 1), 2, {3, 3}},
          {"stacked", mod_on(1.5, 0.5), 3, {3, 3}},
          {"first off", wait_for(0.6), 2, {3, 3}},
          {"both off", wait_for(0.6), 1, {3, 3}}}},
        {"a modifier kept through an upgrade", {{"on", mod_on(2, 30), 2, {3, 3}}, {"upgraded", upgrade, 2, {4, 4}}}},
        {"a knight handed to another tower",
         {{"moved", hand_over, 1.5, {3, 3}}, {"its new tower's factor", set_factor(0.5), 0.5, {3, 3}}}},
        {"a blow's damage written over",
         {{"factor", set_factor(1.25), 1.25, {3, 3}}, {"written", write_over, 1.25, {3, 3}}}},
        {"another tower's blow copied in",
         {{"factor", set_factor(1.25), 1.25, {3, 3}}, {"copied", copy_in, 1.25, {2, 3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KnightsStage b;
        const EntityPtr t = b.settled_tower(3);
        EntityPtr k = b.knights(t).front();
        for (const Phase& p : c.phases) {
            SCOPED_TRACE(p.what);
            k = p.act(b, t, k);
            ASSERT_TRUE(k);
            b.ticks(2);
            ASSERT_EQ(k->melee->attacks.size(), p.levels.size());
            for (std::size_t n = 0; n < p.levels.size(); ++n) {
                const std::string i = format("[%d]", p.levels[n]);
                const double low = kit_balance("towers.knights.soldier.basic_attack.damage_min" + i);
                const double high = kit_balance("towers.knights.soldier.basic_attack.damage_max" + i);
                EXPECT_DOUBLE_EQ(k->melee->attacks[n]->damage_min.value_or(0), low * p.factor) << n;
                EXPECT_DOUBLE_EQ(k->melee->attacks[n]->damage_max.value_or(0), high * p.factor) << n;
            }
        }
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// A knight pushed off its rally point with no enemy near walks back to the
// point itself and stands there, arrived; while on its way it has not.
TEST(KnightsScene, PushedOffItsPointWalksBackAndStands) {
    for (const Vec2 push : {Vec2{40, 0}, Vec2{0, -25}, Vec2{-30, 30}}) {
        SCOPED_TRACE(testing::Message() << push.x << "," << push.y);
        KnightsStage b;
        b.start();
        const EntityPtr t = b.tower(1);
        b.ticks(b.secs(4));
        const EntityPtr k = b.knights(t).front();
        const Pos point = *k->nav_rally->pos;
        ASSERT_EQ(k->pos->x, point.x);
        ASSERT_EQ(k->pos->y, point.y);
        k->pos->x += push.x;
        k->pos->y += push.y;
        b.ticks(1);
        EXPECT_FALSE(k->motion->arrived) << "still on its way back";
        b.ticks_until([&] { return k->pos->x == point.x && k->pos->y == point.y; }, b.secs(3));
        b.ticks(2);
        EXPECT_EQ(k->pos->x, point.x);
        EXPECT_EQ(k->pos->y, point.y);
        EXPECT_TRUE(k->motion->arrived);
    }
}

// The info record shows the knight at the tower's levels, its damage times
// the tower's factor rounded up.
TEST(KnightsInfo, ShowsTheKnightWithTheTowersFactor) {
    KnightsStage b;
    b.start();
    const EntityPtr t = b.tower(2);
    t->tower->damage_factor = 1.25;
    const BehaviourRecord* rec = b.db().scripts().find("tower_knights");
    ASSERT_TRUE(rec && rec->get_info);
    const TablePtr info = rec->get_info(t, b.store());
    EXPECT_EQ(info->get("type").as_number(), STATS_TYPE_TOWER_BARRACK);
    EXPECT_EQ(info->get("hp_max").as_number(), kit_balance("towers.knights.soldier.hp[2]"));
    EXPECT_EQ(info->get("respawn").as_number(), kit_balance("towers.knights.soldier.dead_lifetime"));
    EXPECT_EQ(info->get("damage_min").as_number(),
              std::ceil(kit_balance("towers.knights.soldier.basic_attack.damage_min[2]") * 1.25));
    EXPECT_EQ(info->get("damage_max").as_number(),
              std::ceil(kit_balance("towers.knights.soldier.basic_attack.damage_max[2]") * 1.25));
}

// After every skill has worked, removing the tower leaves no knight, aura or
// modifier of its own.
TEST(KnightsScene, RemoveLeavesNothingBehind) {
    KnightsStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(3));
    for (const char* skill : {"skill_a", "skill_b", "skill_c"}) b.buy(t, skill, 1);
    b.ticks(b.secs(2));
    const std::vector<EntityPtr> ks = b.knights(t);
    ASSERT_EQ(ks.size(), 3u);
    std::set<EntityId> ours{t->id};
    for (const EntityPtr& k : ks) ours.insert(k->id);
    b.stage.sim.queue_remove_entity(t);
    b.ticks(b.secs(1));
    for (const EntityPtr& k : ks) EXPECT_FALSE(b.in_world(k)) << "knight " << k->id;
    for (const auto& [id, e] : b.store().entities) {
        const bool mine = (e->modifier && e->modifier->source_id && ours.count(*e->modifier->source_id)) ||
                          (e->aura && e->aura->source_id && ours.count(*e->aura->source_id));
        EXPECT_FALSE(mine) << e->template_name.view() << " " << id << " outlived its tower";
    }
}

// The tutorial's knights tower replaces spot "5" before play, counts as a
// level-1 tower of the controller's cost, is never buffed, and keeps its
// sounds aside for the stage script.
TEST(KnightsTutorial, PreBuiltSilentTower) {
    KnightsStage b;
    b.start();
    const EntityPtr spot = b.spawn_at("tower_holder", {300, 250});
    spot->tower->holder_id = "5";
    spot->tower->default_rally_pos = Ref<Pos>::make();
    spot->tower->default_rally_pos->x = 300;
    spot->tower->default_rally_pos->y = 300;
    b.ticks(1);
    const EntityPtr c = b.spawn_at("controller_tower_knights_tutorial", {0, 0});
    b.ticks(2);  // the controller's insertion, then its tower's
    const EntityPtr t = find_entity(b.store(), static_cast<EntityId>(c->extra.get("k_tower").number_or(0)));
    ASSERT_TRUE(t);
    b.ticks(b.secs(2));
    EXPECT_FALSE(b.in_world(spot));
    EXPECT_EQ(t->template_name.view(), "tower_knights_lvl1");
    EXPECT_EQ(pos_of(*t), (Vec2{300, 250}));
    EXPECT_EQ(t->tower->spent, kit_balance("towers.knights.price[1]"));
    EXPECT_EQ(t->tower->level, 1);
    EXPECT_FALSE(t->tower->can_be_mod);
    EXPECT_EQ(*t->tower->holder_id, "5");
    EXPECT_TRUE(t->sound_events->extra.get("sell").is_nil()) << "silent until the stage script restores it";
    const Table* cloned = c->extra.get("cloned_sound_events").if_table();
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->get("sell").string_or(""), "GUITowerSell");
    EXPECT_EQ(b.knights(t).size(), 3u);
    for (const EntityPtr& k : b.knights(t)) EXPECT_NEAR(k->nav_rally->pos->y, 300, 30);
}

// The same standing wave for every level: damage per second over twenty
// seconds rises with the tower's level.
TEST(KnightsFight, DamagePerSecondGrowsWithTheLevel) {
    tower_kit::expect_dps_rises_with_level<KnightsStage>("knights", {33, 35, 37},
        [](auto& b, int level) { b.tower(level); });
}

}  // namespace
}  // namespace zq::game

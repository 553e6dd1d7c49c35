// The campaign archer tower on a test stage with every record of the game: its
// templates from the data files with the real balance table, the shooters
// taking the foremost enemy, the purchased skills, the rapid fire's gate,
// what its removal takes with it, and damage per second by level.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/clock.hpp"
#include "framework/core/format.hpp"
#include "framework/core/property_path.hpp"
#include "framework/script/animation.hpp"
#include "framework/core/random.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_frame.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// Enemies that stand where they are put, with plenty of hit points.
void register_archer_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("archer_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
        e.unit->hit_offset = {0, 10};
    });
    c.t("archer_test_boss", "archer_test_enemy").set([](Entity& e) { e.vis->flags |= F_BOSS; });
}

class ArcherStage : public BehaviourStage {
public:
    ArcherStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, &register_archer_targets,
                          static_cast<Registration>(&register_game_tower_templates)}) {
        strict_animations(game_test::game_animation_keys());
        store().player_gold = tower_kit::k_starting_gold;
    }

    // An enemy on node `ni` of lane 1 (x = 100 + 6 (ni - 1), y = 300).
    EntityPtr enemy_at(int ni, std::string_view name = "archer_test_enemy") {
        EntityPtr e = spawn_at(name, {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    EntityPtr tower(std::string_view name, Vec2 at = {300, 250}) { return spawn_at(name, at); }

    static double lost(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
    static Table& power(const EntityPtr& t, std::string_view key) { return *tower_power(*t, key); }
    void buy(const EntityPtr& t, std::string_view key, double level) { tower_kit::buy_power(*this, t, key, level); }
    std::vector<EntityPtr> live(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : made(name)) {
            if (in_world(e) && !e->pending_removal) out.push_back(e);
        }
        return out;
    }
};

const Table& balance_root() {
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    return *read.root;
}
double balance(std::string_view path) { return balance_find(balance_root(), path)->as_number(); }

TEST(ArcherTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    ArcherStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_archers_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->attacks->range, balance("towers.archers.basic_attack.range" + i));
        EXPECT_EQ(t->tower->price, balance("towers.archers.price" + i));
        EXPECT_EQ(*t->attacks->list.front()->cooldown, balance("towers.archers.basic_attack.cooldown"));
        const EntityPtr arrow = b.db().find_template(t->attacks->list.front()->bullet->view());
        ASSERT_TRUE(arrow);
        EXPECT_EQ(arrow->bullet->damage_min, Value(balance("towers.archers.basic_attack.damage_min" + i)));
        EXPECT_EQ(arrow->bullet->damage_max, Value(balance("towers.archers.basic_attack.damage_max" + i)));
        EXPECT_TRUE(t->main_script->update && t->main_script->remove);
    }
    const EntityPtr top = b.db().find_template("tower_archers_lvl4");
    EXPECT_EQ(Value(top->powers->extra.get("skill_a").as_table()->get("damage_max")),
              *balance_find(balance_root(), "towers.archers.skill_a.damage_max"));
    EXPECT_EQ(*top->attacks->list[4]->cooldown, balance("towers.archers.ultimate.cooldown"));
}

// At both real tick lengths the shooters take turns at the foremost enemy.
TEST(ArcherScene, ShootersTakeTurnsAtTheForemostEnemy) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        ArcherStage b;
        b.start(tick);
        const EntityPtr behind = b.enemy_at(20);
        const EntityPtr ahead = b.enemy_at(40);
        const EntityPtr t = b.tower("tower_archers_lvl1");
        b.ticks(static_cast<int>(std::lround(6 / tick / 30)));  // six frames: nothing ready yet
        EXPECT_TRUE(b.made("arrow_archers_lvl1").empty()) << "the spawn delay holds the first shot";
        // Arrows leave the world when they land: collect each as it flies.
        std::map<EntityId, EntityPtr> seen;
        for (long n = std::lround(5.0 / tick); n > 0; --n) {
            b.ticks(1);
            for (const EntityPtr& a : b.made("arrow_archers_lvl1")) seen.emplace(a->id, a);
        }
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
        std::vector<EntityPtr> arrows;
        for (const auto& [id, a] : seen) arrows.push_back(a);
        ASSERT_GE(arrows.size(), 5u);
        for (const EntityPtr& a : arrows) EXPECT_EQ(a->bullet->target_id, ahead->id);
        EXPECT_GT(ArcherStage::lost(ahead), 0);
        EXPECT_EQ(ArcherStage::lost(behind), 0);
        // Shots leave from both shooters in turn.
        EXPECT_NE(arrows[0]->bullet->from->x, arrows[1]->bullet->from->x);
        EXPECT_EQ(b.live("controller_archers_shooter").size(), 2u);
        (void)t;
    }
}

// A shooter looks for its tower only when it shoots or idles: with the
// tower gone (here without its removal, so the shooters stay) an order
// makes no arrow and ends the shooter's routine, and no random number is
// drawn for an idle it cannot play.
TEST(ArcherScene, AShooterWhoseTowerIsGoneDoesNothing) {
    Random no_draws = Random::scripted({});  // a draw fails the routine, and the log shows it
    ArcherStage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr t = b.tower("tower_archers_lvl1");
    b.ticks(2);
    const std::vector<EntityPtr> shooters = b.live("controller_archers_shooter");
    ASSERT_EQ(shooters.size(), 2u);
    b.store().entities.erase(t->id);
    shooters.front()->extra.set("shoot", true);
    b.store().services.random = &no_draws;
    b.ticks(90);
    EXPECT_TRUE(b.made("arrow_archers_lvl1").empty());
    EXPECT_FALSE(shooters.front()->main_script->co) << "the ordered shooter ends";
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    t->main_script->co.reset();  // it left without the hook that frees its routine, which holds it
}

// A waiting shooter leaves its wait on the first tick its idle clock has
// run out, and on the tick after an order is written from outside.
TEST(ArcherScene, AWaitingShooterIdlesOnTimeAndTakesALateOrder) {
    ArcherStage b;
    b.start();
    b.tower("tower_archers_lvl1");
    b.ticks(2);
    const std::vector<EntityPtr> shooters = b.live("controller_archers_shooter");
    ASSERT_EQ(shooters.size(), 2u);
    const EntityPtr s = shooters.front();
    // Its first idle comes at once; the next is the one it waits for.
    b.ticks_until([&] { return s->extra.get("idle_ts").number_or(-1) >= 0; }, 30);
    b.ticks(1);
    const double since = s->extra.get("idle_ts").number_or(-1);
    const double every = s->extra.get("_interval").number_or(-1);
    ASSERT_GT(every, 0);
    b.ticks_until([&] { return s->extra.get("idle_ts").number_or(-1) != since; }, 30 * 10);
    // The tick that idled is the first whose time is past the interval.
    EXPECT_TRUE(time_passed(b.now() - since, every));
    EXPECT_FALSE(time_passed(b.now() - 1.0 / 30 - since, every));
    EXPECT_EQ(s->extra.get("idle_ts").number_or(-1), b.now());

    b.ticks(3);  // waiting again, on the new clock
    ASSERT_TRUE(b.made("arrow_archers_lvl1").empty());
    b.enemy_at(40);
    s->extra.set("pred_pos", Value());
    s->extra.set("shoot", true);
    b.ticks(1);
    EXPECT_FALSE(s->extra.get("shoot").truthy()) << "the order is taken on the next tick";
    b.ticks_until([&] { return !b.made("arrow_archers_lvl1").empty(); }, 30 * 2);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// Each order and each shot writes a point: the shooter's `pred_pos` and the
// tower's `_last_target_pos` entry. A point someone kept from an earlier
// shot stays as it was, and the fields show the newest one.
TEST(ArcherScene, PointsKeptFromAnEarlierShotStayAsTheyWere) {
    ArcherStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr t = b.tower("tower_archers_lvl1");
    const auto point = [](const Value& v) {
        const Table* p = v.if_table();
        return p ? std::pair(p->get("x").number_or(-1), p->get("y").number_or(-1)) : std::pair(-1.0, -1.0);
    };
    std::vector<EntityPtr> shooters;
    b.ticks_until([&] {
        shooters = b.live("controller_archers_shooter");
        return shooters.size() == 2 && shooters[0]->extra.get("pred_pos").is_table();
    }, 90);
    const EntityPtr shooter = shooters.at(0);
    const Value order = shooter->extra.get("pred_pos");
    const auto ordered = point(order);
    const Key slot(shooter->extra.get("shooter_id").number_or(0));
    const Table& last = *t->attacks->extra.get("_last_target_pos").as_table();
    b.ticks_until([&] { return last.get(slot).is_table(); }, 90);
    const Value shot = last.get(slot);
    const auto aimed = point(shot);

    enemy->pos->x += 12;
    b.ticks_until([&] { return point(shooter->extra.get("pred_pos")) != ordered && point(last.get(slot)) != aimed; },
                  300);
    EXPECT_EQ(point(order), ordered);
    EXPECT_EQ(point(shot), aimed);
    EXPECT_EQ(point(shooter->extra.get("pred_pos")), std::pair(enemy->pos->x, enemy->pos->y));
    EXPECT_EQ(point(last.get(slot)), std::pair(enemy->pos->x, enemy->pos->y));
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

// The eagle leaves out the towers its record names, by template or by
// kind, and buffs the rest.
TEST(ArcherScene, TheEagleSkipsExcludedTemplatesAndKinds) {
    ArcherStage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr t = b.tower("tower_archers_lvl4");
    const EntityPtr plain = b.tower("tower_archers_lvl1", {420, 250});
    const EntityPtr by_template = b.tower("tower_archers_lvl2", {360, 200});
    const EntityPtr by_kind = b.tower("tower_wizard_lvl1", {240, 200});
    const Ref<Attack>& eagle = tower_attack_at(t, 3);
    ASSERT_TRUE(eagle && eagle->mod);
    TablePtr templates = Table::make();
    templates->push(Value(std::string("tower_archers_lvl2")));
    TablePtr kinds = Table::make();
    kinds->push(Value(std::string("mage")));  // the wizard's kind
    eagle->extra.set("excluded_templates", Value(templates));
    eagle->extra.set("exclude_tower_kind", Value(kinds));
    b.ticks(2);
    b.buy(t, "skill_b", 1);
    b.ticks(3);
    const auto buffed = [&](const EntityPtr& tower) {
        for (const EntityPtr& m : b.live(eagle->mod->view())) {
            if (m->modifier->target_id == tower->id) return true;
        }
        return false;
    };
    EXPECT_TRUE(buffed(plain));
    EXPECT_FALSE(buffed(by_template));
    EXPECT_FALSE(buffed(by_kind));
}

// A new tower's shooters start idle, facing the far point every unshot
// shooter remembers, and each controller keeps the tower's idle point.
TEST(ArcherScene, ShootersStartIdleFacingTheFarPoint) {
    ArcherStage b;
    b.start();
    const EntityPtr t = b.tower("tower_archers_lvl1");
    b.ticks(1);
    const Table* last = t->attacks->extra.get("_last_target_pos").if_table();
    ASSERT_TRUE(last);
    for (const int shooter : {1, 2}) {
        SCOPED_TRACE(shooter);
        ASSERT_TRUE(last->get(Key(shooter)).if_table());
        EXPECT_EQ(last->get(Key(shooter)).as_table()->get("x").number_or(0), 1024);
        EXPECT_EQ(sprite_at(t, static_cast<std::size_t>(shooter) + 2).name.view(), "idle");
    }
    for (const EntityPtr& c : b.live("controller_archers_shooter")) {
        const Table* idle = c->extra.get("long_idle_pos").if_table();
        ASSERT_TRUE(idle);
        EXPECT_EQ(idle->get("x").number_or(0), t->tower->long_idle_pos.x);
    }
}

// The volley restarts its shooter's idle clock when it starts, so the
// shooter's long-idle pose cannot replace the volley's shot.
TEST(ArcherScene, AVolleyRestartsItsShootersIdleClock) {
    ArcherStage b;
    b.start();
    b.enemy_at(40);
    const EntityPtr t = b.tower("tower_archers_lvl4");
    // Past the shooters' first long-idle pose, which restarts their clocks.
    b.ticks(25);
    b.buy(t, "skill_a", 1);
    const double shoot_time = *tower_attack_at(t, 2)->shoot_time;
    // The ticks on which some shooter's idle clock was set to that tick.
    std::set<long> restarts;
    for (int n = 0; n < 90 && b.made("arrow_archers_skill_a").empty(); ++n) {
        b.ticks(1);
        for (const EntityPtr& c : b.live("controller_archers_shooter")) {
            if (std::abs(c->extra.get("idle_ts").number_or(-1) - b.now()) < 1e-9) restarts.insert(std::lround(b.now() * 30));
        }
    }
    ASSERT_FALSE(b.made("arrow_archers_skill_a").empty());
    // The arrows leave `shoot_time` after the volley's start, on a whole tick.
    const long start = std::lround(b.now() * 30) - std::lround(std::ceil(shoot_time * 30 - 1e-9));
    const bool touched = restarts.contains(start);
    EXPECT_TRUE(touched) << "no shooter's idle clock restarted with the volley";
}

// The weakening mark plays its start, then idles, and fades out when its
// time is up or when its target passes the mark's last node.
TEST(ArcherScene, TheMarkStartsIdlesAndFades) {
    for (const bool by_node : {false, true}) {
        SCOPED_TRACE(by_node ? "last node" : "duration");
        ArcherStage b;
        b.start();
        const EntityPtr enemy = b.enemy_at(40);
        b.ticks(1);
        EntityPtr m = b.db().create_entity("mod_archers_skill_c_weak");
        m->modifier->target_id = enemy->id;
        m->modifier->level = 1;
        b.stage.sim.queue_insert_entity(m);
        b.ticks(2);
        EXPECT_EQ(sprite_at(m, 1).name.view(), "start");
        b.ticks(30);
        EXPECT_EQ(sprite_at(m, 1).name.view(), "idle");
        EXPECT_EQ(sprite_at(m, 1).offset, enemy->unit->mod_offset) << "the mark sits at the target's mod offset";
        if (by_node) {
            m->modifier->last_node = 39;
        } else {
            b.ticks(static_cast<int>(std::lround(balance("towers.archers.skill_c.duration[1]") * 30)) - 30);
        }
        b.ticks(2);
        EXPECT_EQ(sprite_at(m, 1).name.view(), "fade");
        EXPECT_TRUE(b.in_world(m)) << "it fades out before it goes";
        b.ticks(30);
        EXPECT_FALSE(b.in_world(m));
        EXPECT_DOUBLE_EQ(enemy->health->damage_factor, 1);
    }
}

// Each skill bought at level 1 answers on the next ticks; the mark applies
// the table's factor by boss class and takes exactly it back.
TEST(ArcherScene, BoughtSkillsFire) {
    ArcherStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr boss = b.enemy_at(30, "archer_test_boss");
    const EntityPtr t = b.tower("tower_archers_lvl4");
    const EntityPtr neighbour = b.tower("tower_archers_lvl1", {420, 250});
    b.ticks(2);
    b.buy(t, "skill_a", 1);
    b.ticks(30);
    EXPECT_EQ(b.made("arrow_archers_skill_a").size(), 4u) << "one volley of four arrows";
    for (const EntityPtr& a : b.made("arrow_archers_skill_a")) {
        EXPECT_EQ(a->bullet->damage_min, Value(balance("towers.archers.skill_a.damage_min[1]")));
    }

    const double range = neighbour->attacks->range;
    b.buy(t, "skill_b", 1);
    b.ticks(3);
    EXPECT_EQ(b.live("decal_archers_skill_b_eagle").size(), 1u);
    EXPECT_DOUBLE_EQ(neighbour->attacks->range, range * balance("towers.archers.skill_b.range_factor[1]"));

    b.buy(t, "skill_c", 1);
    b.ticks(40);
    const std::vector<EntityPtr> marks = b.live("mod_archers_skill_c_weak");
    ASSERT_EQ(marks.size(), 1u);
    const EntityPtr marked = find_entity(b.store(), marks[0]->modifier->target_id);
    ASSERT_TRUE(marked);
    const double factor = marked == boss ? balance("towers.archers.skill_c.boss_weak_factor[1]")
                                         : balance("towers.archers.skill_c.weak_factor[1]");
    EXPECT_DOUBLE_EQ(marked->health->damage_factor, factor);
    b.stage.sim.queue_remove_entity(marks[0]);
    b.ticks(1);
    EXPECT_DOUBLE_EQ(marked->health->damage_factor, 1);
    (void)enemy;
}

// The ultimate is gated by the upgrade tree and waits one cooldown from the
// first wave group.
// A level 4 tower before an enemy, its ultimate made active a second before
// the first wave, ticked until the ultimate is used.
struct RapidFireScene {
    ArcherStage b;
    std::optional<SignalLog> used;
    EntityPtr t;
    double first_wave = 0;

    RapidFireScene() {
        b.start();
        used.emplace(*b.store().services.signals, "tower-ultimate-used");
        b.enemy_at(40);
        t = b.tower("tower_archers_lvl4");
        ArcherStage::power(t, "ultimate").set("active", true);
        b.ticks(30);
        b.store().wave_group_number = 1;
        first_wave = b.now();
        const double cooldown = balance("towers.archers.ultimate.cooldown");
        b.ticks_until([&] { return !used->calls.empty(); }, static_cast<int>((cooldown + 2) * 30));
    }
};

TEST(ArcherScene, RapidFireWaitsForTheFirstWaveAndItsCooldown) {
    RapidFireScene s;
    ArcherStage& b = s.b;
    const EntityPtr& t = s.t;
    ASSERT_EQ(s.used->calls.size(), 1u);
    EXPECT_NEAR(b.now() - s.first_wave, balance("towers.archers.ultimate.cooldown"), 2.0 / 30);
    const std::vector<EntityPtr> backdrop = b.made("decal_archers_ultimate_bg");
    ASSERT_EQ(backdrop.size(), 1u);
    // During the rapid fire the basic attack runs on the short cooldown.
    b.ticks(30);
    EXPECT_DOUBLE_EQ(*t->attacks->list.front()->cooldown, balance("towers.archers.ultimate.attack_cd"));
    b.ticks(static_cast<int>(balance("towers.archers.ultimate.duration") * 30) + 10);
    EXPECT_DOUBLE_EQ(*t->attacks->list.front()->cooldown, balance("towers.archers.basic_attack.cooldown"));
    // Its backdrop goes with it, and the fields name none for the tower's removal.
    EXPECT_FALSE(b.store().entities.contains(backdrop.front()->id));
    EXPECT_TRUE(t->extra.get("_decal_bg").is_nil());
}

// The rapid fire plays its in, loop and out on the second shooter's sprite and
// its backdrop starts, idles and leaves, each name once and in that order,
// all of them keys of the game's tables (the strict scene fails on any other).
TEST(ArcherScene, TheRapidFirePlaysItsAnimationsOnTheSecondShooterAndItsBackdrop) {
    RapidFireScene s;
    ASSERT_EQ(s.used->calls.size(), 1u);
    // The foe leaves as the rapid fire starts: with nobody to shoot, no shot
    // takes the second shooter's sprite and its three animations play out.
    for (const EntityPtr& e : s.b.made("archer_test_enemy")) s.b.stage.sim.queue_remove_entity(e);
    const std::vector<EntityPtr> backdrop = s.b.made("decal_archers_ultimate_bg");
    ASSERT_EQ(backdrop.size(), 1u);
    const auto shown = [](std::vector<std::string>& seen, const Sprite& sprite) {
        const std::optional<Name> prefix = sprite.prefix;
        const std::string key = std::string(prefix ? prefix->view() : "") + "_" + std::string(sprite.name.view());
        if (seen.empty() || seen.back() != key) seen.push_back(key);
    };
    std::vector<std::string> shooter, bg;
    const int ticks = static_cast<int>((balance("towers.archers.ultimate.duration") + 3) * 30);
    for (int i = 0; i < ticks; ++i) {
        shown(shooter, sprite_at(s.t, 4));
        if (s.b.store().entities.contains(backdrop.front()->id)) shown(bg, sprite_at(backdrop.front(), 1));
        s.b.ticks(1);
    }
    // The idle clock may show the shooter idle between them; the stage plays
    // only the game tables' keys and fails on any other.
    const std::vector<std::string> rapid = {"archers_shooter_rapid_shoot_in", "archers_shooter_rapid_shoot_loop",
                                            "archers_shooter_rapid_shoot_out"};
    std::vector<std::string> kept;
    for (const std::string& k : shooter)
        if (std::find(rapid.begin(), rapid.end(), k) != rapid.end()) kept.push_back(k);
    EXPECT_EQ(kept, rapid) << ::testing::PrintToString(shooter);
    EXPECT_EQ(shooter.front(), rapid.front()) << "the in starts the tick the rapid fire does";
    EXPECT_EQ(bg, (std::vector<std::string>{"archers_ultimate_bg_start", "archers_ultimate_bg_idle",
                                            "archers_ultimate_bg_leave"}));
    EXPECT_FALSE(s.b.store().entities.contains(backdrop.front()->id));
}

// A tower removed while its rapid fire runs takes the backdrop with it.
TEST(ArcherScene, ATowerRemovedDuringItsRapidFireTakesTheBackdrop) {
    RapidFireScene s;
    ASSERT_EQ(s.used->calls.size(), 1u);
    const std::vector<EntityPtr> backdrop = s.b.made("decal_archers_ultimate_bg");
    ASSERT_EQ(backdrop.size(), 1u);
    s.b.ticks(2);
    ASSERT_TRUE(s.b.store().entities.contains(backdrop.front()->id));
    s.b.stage.sim.queue_remove_entity(s.t);
    s.b.ticks(3);
    EXPECT_FALSE(s.b.store().entities.contains(backdrop.front()->id));
}

// After every skill has worked, removing the tower takes its controllers,
// decorations and range buffs; the weakening mark on the enemy runs out on
// its own clock.
TEST(ArcherScene, RemoveTakesTheBuffsAndLeavesTheMarksToRunOut) {
    ArcherStage b;
    b.start();
    const EntityPtr enemy = b.enemy_at(40);
    const EntityPtr t = b.tower("tower_archers_lvl4");
    const EntityPtr neighbour = b.tower("tower_archers_lvl1", {420, 250});
    const double range = neighbour->attacks->range;
    b.ticks(2);
    for (const char* skill : {"skill_a", "skill_b", "skill_c"}) b.buy(t, skill, 1);
    b.ticks(60);
    ASSERT_FALSE(b.live("mod_archers_skill_b").empty());
    const std::vector<EntityPtr> marks = b.live("mod_archers_skill_c_weak");
    ASSERT_EQ(marks.size(), 1u);
    const double factor = enemy->health->damage_factor;
    ASSERT_GT(factor, 1);
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    for (const char* name : {"controller_archers_shooter", "decal_archers_skill_b_eagle", "mod_archers_skill_b",
                             "decal_archers_ultimate_bg"}) {
        for (const EntityPtr& e : b.live(name)) {
            const bool ours = (e->modifier && e->modifier->source_id == t->id) ||
                              e->extra.get("tower_id").number_or(0) == static_cast<double>(t->id) ||
                              name == std::string("decal_archers_skill_b_eagle");
            EXPECT_FALSE(ours) << name << " " << e->id << " outlived its tower";
        }
    }
    EXPECT_DOUBLE_EQ(neighbour->attacks->range, range);
    ASSERT_TRUE(b.in_world(marks.front())) << "the mark went with its tower";
    EXPECT_DOUBLE_EQ(enemy->health->damage_factor, factor);
    b.ticks(static_cast<int>(std::lround(balance("towers.archers.skill_c.duration[1]") * 30)));
    EXPECT_FALSE(b.in_world(marks.front())) << "the mark outlived its duration";
    EXPECT_DOUBLE_EQ(enemy->health->damage_factor, 1);
}

// A tower's routine reads neither its block nor its upgrade data while no
// tower-request write happened since it found both clear: each way of
// writing them must count, or a quiet tower shoots on while blocked or never
// sees its swap. The catapult keeps the same watch.
TEST(ArcherScene, ABlockOrASwapAfterQuietTicksIsSeen) {
    struct WriteCase {
        const char* name;
        std::function<void(const EntityPtr&)> write;
        bool blocks;  // else it marks the tower swapped
    };
    const std::vector<WriteCase> cases = {
        {"a silencing block", [](const EntityPtr& t) { tower_block_inc(t); }, true},
        {"blocked by its property path",
         [](const EntityPtr& t) {
             std::string error;
             EXPECT_TRUE(set_property(entity_node(t), "tower.blocked", true, error)) << error;
         },
         true},
        {"a new record already blocked",
         [](const EntityPtr& t) {
             Ref<Tower> blocked = t->tower.deep_copy();
             blocked->blocked.uncounted() = true;
             t->tower = blocked;
         },
         true},
        {"upgrade data already marked swapped",
         [](const EntityPtr& t) {
             auto data = Ref<TowerUpgradePersistentData>::make();
             data->extra.set("swaped", true);
             t->tower_upgrade_persistent_data = data;
         },
         false},
    };
    for (const char* kind : {"tower_archers_lvl1", "tower_catapult_lvl1"}) {
        for (const WriteCase& c : cases) {
            SCOPED_TRACE(std::string(kind) + ", " + c.name);
            ArcherStage b;
            b.start();
            // Nothing in range: the basic attack retries, stamping itself, every few ticks.
            const EntityPtr t = b.tower(kind);
            b.ticks(60);
            const std::uint64_t quiet = tower_request_writes();
            b.ticks(3);
            ASSERT_EQ(tower_request_writes(), quiet) << "the stage went quiet before the write";
            const Ref<Attack> basic = t->attacks->list.front();
            c.write(t);
            b.ticks(1);
            const double written = b.now();
            if (c.blocks) {
                const double stamp = basic->ts;
                b.ticks(60);
                EXPECT_EQ(basic->ts, stamp) << "a blocked tower attacks no more";
            } else {
                EXPECT_TRUE(t->tower_upgrade_persistent_data->extra.get("swaped").is_nil());
                EXPECT_EQ(basic->ts, written) << "the swap restarts the cooldown";
            }
            EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
        }
    }
}

// Hovering the unbought eagle marks every tower it would buff, the archer
// itself included, sharing their positions; never a tower that cannot be
// modified. The marks go when the hover moves on or the tower leaves.
TEST(ArcherScene, EaglePreviewFollowsTheHover) {
    ArcherStage b;
    b.start();
    const EntityPtr t = b.tower("tower_archers_lvl4");
    const EntityPtr neighbour = b.tower("tower_archers_lvl1", {380, 250});
    const EntityPtr fixed = b.tower("tower_archers_lvl1", {220, 250});
    fixed->tower->can_be_mod = false;
    b.ticks(2);
    t->ui->hover_active = true;
    t->ui->args = Value("skill_b");
    b.ticks(2);
    std::vector<const Pos*> marked;
    for (const EntityPtr& d : b.live("decal_archers_skill_b_preview")) marked.push_back(d->pos.get());
    std::sort(marked.begin(), marked.end());
    std::vector<const Pos*> expected{t->pos.get(), neighbour->pos.get()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(marked, expected);
    t->ui->hover_active = false;
    b.ticks(2);
    EXPECT_TRUE(b.live("decal_archers_skill_b_preview").empty()) << "the hover ended";
    t->ui->hover_active = true;
    b.ticks(2);
    ASSERT_EQ(b.live("decal_archers_skill_b_preview").size(), 2u);
    b.buy(t, "skill_b", 1);
    b.ticks(2);
    EXPECT_TRUE(b.live("decal_archers_skill_b_preview").empty()) << "a bought skill keeps its preview";
    t->ui->hover_active = true;
    b.stage.sim.queue_remove_entity(t);
    b.ticks(2);
    EXPECT_TRUE(b.live("decal_archers_skill_b_preview").empty());
}

// One wave of standing enemies, the same for every level: damage per
// second over twenty seconds rises with the tower's level.
TEST(ArcherFight, DamagePerSecondGrowsWithTheLevel) {
    double last = 0;
    for (int level = 1; level <= 4; ++level) {
        ArcherStage b;
        b.start();
        std::vector<EntityPtr> wave;
        for (int ni : {28, 32, 36, 40}) wave.push_back(b.enemy_at(ni));
        b.tower("tower_archers_lvl" + std::to_string(level));
            const double seconds = 20;
        b.ticks(static_cast<int>(seconds * 30));
        double dealt = 0;
        for (const EntityPtr& e : wave) dealt += ArcherStage::lost(e);
        const double dps = dealt / seconds;
        std::printf("archers level %d: %.1f damage per second\n", level, dps);
        EXPECT_GT(dps, last) << "level " << level;
        last = dps;
    }
}

}  // namespace
}  // namespace zq::game

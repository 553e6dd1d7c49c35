#include "game/enemies/dark_army.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/core/constants.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

EntityPtr hurt(EnemyScene& s, const EntityPtr& e, double value, std::uint32_t type = DAMAGE_TRUE) {
    EntityPtr d = s.b.db().create_entity("damage");
    d->damage->value = value;
    d->damage->damage_type = type;
    d->damage->target_id = e->id;
    queue_damage(s.store(), d);
    return d;
}

double height(const EntityPtr& e) {
    return e->render->sprites.front()->offset.y;
}

struct GargoyleEnd {
    const char* what;
    bool spent;          ///< a variant with no stone forms at all
    double before;       ///< seconds after a hurt below the trigger (none: 0 and no hurt)
    std::uint32_t kill;  ///< damage type of the killing blow
    bool stone_cold;     ///< "stone-cold-dead" at its removal
    bool death_show;     ///< it ran its death sequence (not eaten)
};

constexpr const char* k_gargoyle = "enemy_gargoyle";

double stone_form(std::string_view key) {
    return enemy_test::balance(std::string("enemies.dark_army.gargoyle.stone_form.") + std::string(key));
}

// A hurt that leaves the game's gargoyle below its trigger.
double below_the_trigger(const EntityPtr& g) { return g->health->hp_max - stone_form("trigger_hp") + 10; }

std::optional<Name> prefix_of(const EntityPtr& e) { return e->render->sprites.front()->prefix.get(); }

// The game's gargoyle hurt below its trigger is set to it and cannot be hurt
// while it falls; on the ground it can be blocked, takes its stone armour
// and look and heals; after its stone time at normal it rises from the
// ground to its flight height and is its flying self again.
TEST(Gargoyle, TheGamesGargoyleHurtBelowItsTriggerFallsToStoneCanBeBlockedAndFliesOnAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick);
        EntityPtr g = s.enemy_at_node(k_gargoyle, 20);
        g->motion->max_speed = 0;
        const Value sf = s.b.db().find_template(k_gargoyle)->extra.get("stone_form");
        const double flight = g->extra.get("flight_height").as_number();
        const double armor = g->health->armor;
        const std::optional<Name> flying = prefix_of(g);
        s.b.ticks(1);
        EXPECT_NEAR(height(g), 0, 1e-9);  // placed only when it changes
        hurt(s, g, below_the_trigger(g));
        s.run(0.1);
        EXPECT_EQ(g->health->hp, stone_form("trigger_hp"));
        EXPECT_TRUE(g->health->ignore_damage);
        EXPECT_TRUE(g->vis->bans & F_POLYMORPH);
        s.b.ticks_until([&] { return !(g->vis->flags & F_FLYING); }, s.ticks_of(3));
        const double landed = s.b.now();
        EXPECT_NEAR(height(g), rec(sf, "floor_height").as_number(), 1e-9);
        EXPECT_FALSE(g->health->ignore_damage);
        EXPECT_FALSE(g->vis->bans & F_BLOCK);
        EXPECT_EQ(g->health->armor, stone_form("armor"));
        s.b.ticks_until([&] { return prefix_of(g) != flying; }, s.ticks_of(2));
        EXPECT_EQ(prefix_of(g), Name(rec(sf, "anim_prefix").as_string()));
        EXPECT_EQ(s.b.made(rec(sf, "mod").as_string()).size(), 1u);
        s.b.ticks_until([&] { return (g->vis->flags & F_FLYING) != 0; }, s.ticks_of(stone_form("duration[2]") + 3));
        EXPECT_GE(s.b.now() - landed, stone_form("duration[2]"));
        EXPECT_LE(s.b.now() - landed, stone_form("duration[2]") + 1.5);
        EXPECT_GT(g->health->hp.value_or(0), stone_form("trigger_hp"));  // healed while stone
        EXPECT_TRUE(g->vis->bans & F_BLOCK);
        EXPECT_LT(height(g), flight);  // the rise starts from the ground, not from the floor
        s.b.ticks_until([&] { return prefix_of(g) == flying; }, s.ticks_of(3));
        EXPECT_NEAR(height(g), flight, 1e-9);
        EXPECT_NEAR(g->unit->hit_offset.y, flight + 15, 1e-9);
        EXPECT_EQ(g->health->armor, armor);
        EXPECT_TRUE(rec(free_field(*g, "stone_form"), "used").truthy());
        EXPECT_FALSE(g->vis->bans & F_POLYMORPH);
    }
}

TEST(Gargoyle, TheGamesGargoyleIsStoneColdDeadWhenItNeverRoseFromStone) {
    const double stone = stone_form("duration[2]");
    const GargoyleEnd cases[] = {
        {"killed outright with stone forms left", false, 0, DAMAGE_INSTAKILL, true, true},
        {"eaten", false, 0, DAMAGE_EAT | DAMAGE_INSTAKILL, true, false},
        {"no stone forms at all", true, 0, DAMAGE_TRUE, true, true},
        {"killed while stone", false, 1.5, DAMAGE_TRUE, true, true},
        {"killed after it rose", false, stone + 2, DAMAGE_TRUE, false, true},
    };
    for (const GargoyleEnd& c : cases) {
        SCOPED_TRACE(c.what);
        GameEnemyScene s;
        if (c.spent) {
            s.b.db().find_template(k_gargoyle)->extra.get("stone_form").as_table()->set("max_heal_uses", 0);
        }
        SignalLog cold(*s.store().services.signals, "stone-cold-dead");
        EntityPtr g = s.enemy_at_node(k_gargoyle, 20);
        const std::optional<Name> flying = g->render->sprites.front()->prefix.get();
        if (c.before > 0) {
            hurt(s, g, below_the_trigger(g));
            s.run(c.before);
        }
        hurt(s, g, 1000, c.kill);
        s.run(0.2);
        EXPECT_TRUE(c.death_show ? g->health->dead : !s.b.in_world(g));
        if (c.before == 1.5) {
            EXPECT_EQ(g->render->sprites.front()->prefix.get(), flying);
            EXPECT_EQ(g->unit->death_animation,
                      Name(rec(s.b.db().find_template(k_gargoyle)->extra.get("stone_form"), "death_anim").as_string()));
        }
        s.run(8);
        EXPECT_FALSE(s.b.in_world(g));
        EXPECT_EQ(cold.calls.size(), c.stone_cold ? 1u : 0u);
    }
}

TEST(Gargoyle, TheGamesGargoyleKilledWithStoneFormsLeftTurnsToStoneAndPaysOnce) {
    GameEnemyScene s;
    EntityPtr g = s.enemy_at_node(k_gargoyle, 20);
    const double gold = s.store().player_gold;
    const double pays = g->enemy->gold;
    hurt(s, g, 1000);
    s.run(0.2);
    EXPECT_FALSE(g->health->dead);
    EXPECT_EQ(g->health->hp, stone_form("trigger_hp"));
    EXPECT_EQ(s.store().player_gold, gold + pays);
    s.run(1.5);
    hurt(s, g, 1000);
    s.run(0.2);
    EXPECT_TRUE(g->health->dead);
    EXPECT_EQ(s.store().player_gold, gold + pays);
    // An outright kill pending keeps it from the stone on the health test alone.
    EntityPtr other = s.enemy_at_node(k_gargoyle, 30);
    other->extra.set("_instakill_pending", true);
    const double left = other->health->hp_max - below_the_trigger(other);
    hurt(s, other, below_the_trigger(other));
    s.run(0.5);
    EXPECT_FALSE(other->health->ignore_damage);
    EXPECT_EQ(other->health->hp, left);
}

// ---------------------------------------------------------------------------

constexpr const char* k_disciple = "enemy_dark_disciple";
constexpr const char* k_book = "bullet_dark_disciple_tower_stun";
constexpr const char* k_cage = "mod_enemy_dark_disciple_cage";
constexpr const char* k_book_decal = "decal_dark_disciple_book";
constexpr const char* k_mark = "mod_dark_disciple_tower_mark";

double tower_stun(std::string_view key) {
    return enemy_test::balance(std::string("enemies.dark_army.dark_disciple.tower_stun.") + std::string(key));
}

// The game's dark disciple at normal among the game's own towers, standing
// still and too tough for the towers' shots to end the scene.
struct DiscipleScene {
    GameEnemyScene s;
    EntityPtr disciple;
    explicit DiscipleScene(double tick = 1.0 / 30)
        : s(2, tick, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game}) {}
    void place(int ni = 20) {
        disciple = s.enemy_at_node(k_disciple, ni);
        disciple->motion->max_speed = 0;
        disciple->health->hp_max = 1e9;
        disciple->health->hp = 1e9;
    }
    EntityPtr soldier_blocks() {
        EntityPtr soldier = s.unit_at("scene_soldier", {disciple->pos->x + 20, disciple->pos->y});
        block_enemy(s.store(), *soldier, *disciple);
        return soldier;
    }
    // Until the first throw: the cooldown from its template's clock, and the cast.
    void until_the_first_book() {
        s.b.ticks_until([&] { return !s.b.made(k_book).empty(); }, s.ticks_of(tower_stun("cooldown") + 2));
    }
};

// The book flies to the nearest tower, aimed at the height its kind has (the
// wizard's own, the archers' the default), and cages it; the cage holds
// while the disciple stands free and opens once it has to fight.
TEST(DarkDisciple, TheGamesDiscipleCagesTheNearestTowerUntilItFightsAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        DiscipleScene d(tick);
        EntityPtr far = d.s.unit_at("tower_archers_lvl1", {214, 420});
        EntityPtr near = d.s.unit_at("tower_wizard_lvl1", {214, 380});
        d.place();
        const Value& heights = d.disciple->extra.get("custom_heights");
        d.s.run(tower_stun("cooldown") - 0.5);
        EXPECT_TRUE(d.s.b.made(k_book).empty());  // its clock is not reset at start
        d.until_the_first_book();
        ASSERT_EQ(d.s.b.made(k_book).size(), 1u);
        EntityPtr book = d.s.b.made(k_book)[0];
        EXPECT_DOUBLE_EQ(book->bullet->to->y, 380 + rec(heights, "wizard_lvl1").number_or(-1));
        EXPECT_EQ(book->bullet->target_id, near->id);
        d.s.run(1.5);
        ASSERT_EQ(d.s.b.made(k_cage).size(), 1u);
        EXPECT_TRUE(near->tower->blocked);
        EXPECT_FALSE(far->tower->blocked);
        EXPECT_EQ(d.s.b.made(k_book_decal).size(), 1u);
        d.s.run(3);
        EXPECT_TRUE(near->tower->blocked);  // held while the disciple stands free
        d.soldier_blocks();
        d.s.run(0.2);
        EXPECT_TRUE(near->tower->blocked);  // "out" lasts 11 frames
        d.s.run(0.6);
        EXPECT_FALSE(near->tower->blocked);
        EXPECT_TRUE(d.s.b.made(k_cage).empty());
        EXPECT_TRUE(d.s.b.made(k_mark).empty());
    }
}

// Each of the game's tower kinds takes the book at its own height.
TEST(DarkDisciple, TheGamesBookAimsAtEachTowersOwnHeight) {
    const char* const towers[] = {"tower_archers_lvl1", "tower_catapult_lvl1", "tower_catapult_lvl4",
                                  "tower_wizard_lvl1",  "tower_wizard_lvl3"};
    for (const char* name : towers) {
        SCOPED_TRACE(name);
        DiscipleScene d;
        EntityPtr tower = d.s.unit_at(name, {214, 380});
        d.place();
        d.until_the_first_book();
        ASSERT_EQ(d.s.b.made(k_book).size(), 1u);
        const std::string kind = std::string(name).substr(std::string("tower_").size());
        const Value& custom = rec(d.disciple->extra.get("custom_heights"), kind);
        const bool own = std::string(name).find("archers") == std::string::npos;
        EXPECT_EQ(custom.is_number(), own);
        const double h = custom.is_number() ? custom.as_number() : d.disciple->extra.get("default_height").as_number();
        EXPECT_DOUBLE_EQ(d.s.b.made(k_book)[0]->bullet->to->y, tower->pos->y + h);
    }
}

TEST(DarkDisciple, TheGamesDiscipleWalkingOutOfItsTetherCallsTheBookBack) {
    DiscipleScene d;
    EntityPtr tower = d.s.unit_at("tower_archers_lvl1", {214, 380});
    d.place();
    d.until_the_first_book();
    d.s.run(1.5);
    ASSERT_TRUE(tower->tower->blocked);
    d.disciple->pos->x += tower_stun("tether_range[2]") + 100;
    d.s.run(0.2);
    EXPECT_TRUE(tower->tower->blocked);
    d.s.run(0.6);
    EXPECT_FALSE(tower->tower->blocked);
}

TEST(DarkDisciple, TheGamesDiscipleStunnedWithTheBookOutThrowsNoMoreUntilItHasFought) {
    DiscipleScene d;
    EntityPtr tower = d.s.unit_at("tower_archers_lvl1", {214, 380});
    d.place();
    d.until_the_first_book();
    d.s.run(1.5);
    ASSERT_TRUE(tower->tower->blocked);
    stun_inc(d.disciple);
    d.s.run(1);
    EXPECT_FALSE(tower->tower->blocked);
    stun_dec(d.disciple);
    d.s.run(tower_stun("cooldown") + 2);
    EXPECT_EQ(d.s.b.made(k_book).size(), 0u);
    EXPECT_FALSE(tower->tower->blocked);
    EntityPtr soldier = d.soldier_blocks();
    d.s.run(0.5);
    d.s.b.stage.sim.queue_remove_entity(soldier);
    d.s.run(tower_stun("block_cooldown") - 0.2);
    EXPECT_TRUE(d.s.b.made(k_book).empty());  // not before its time after the fight
    // The fight called the book back, which starts the throw's cooldown anew.
    d.s.b.ticks_until([&] { return tower->tower->blocked; }, d.s.ticks_of(tower_stun("cooldown") + 3));
    EXPECT_TRUE(tower->tower->blocked);
}

TEST(DarkDisciple, TheGamesDiscipleNeverCagesAMarkedOrBlockedTowerOrABuildSpot) {
    struct Case {
        const char* what;
        const char* tower;
        void (*spoil)(EnemyScene& s, const EntityPtr& tower);
    };
    const Case cases[] = {
        {"already marked", "tower_archers_lvl1",
         [](EnemyScene& s, const EntityPtr& t) {
             EntityPtr m = s.b.spawn_at(k_mark, {t->pos->x, t->pos->y});
             m->modifier->target_id = t->id;
         }},
        {"blocked", "tower_archers_lvl1", [](EnemyScene&, const EntityPtr& t) { tower_block_inc(t); }},
        {"no modifiers allowed", "tower_archers_lvl1", [](EnemyScene&, const EntityPtr& t) { t->tower->can_be_mod = false; }},
        {"a build spot", "tower_holder", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscipleScene d;
        EntityPtr tower = d.s.unit_at(c.tower, {214, 380});
        if (c.spoil) c.spoil(d.s, tower);
        d.place();
        d.s.run(tower_stun("cooldown") + 2);
        EXPECT_TRUE(d.s.b.made(k_book).empty());
        EXPECT_TRUE(d.s.b.made(k_cage).empty());
    }
}

// The game's dark knight becomes its slayer once the fight of the kill that
// reaches its count is over: the knight leaves without dying or paying, the
// slayer takes its place; before that kill it stays a knight.
TEST(DarkKnight, TheGamesKnightTransformsOnceTheFightOfItsLastKillHasEnded) {
    GameEnemyScene s;
    EntityPtr knight = s.enemy_at_node("enemy_dark_knight", 20);
    knight->motion->max_speed = 0;
    const int kills = static_cast<int>(enemy_test::balance("enemies.dark_army.dark_knight.kills_to_transform"));
    const double gold = s.store().player_gold;
    for (int k = 1; k <= kills; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(s.b.made("enemy_dark_slayer").empty());
        EntityPtr victim = s.unit_at("scene_soldier", {knight->pos->x + 20, knight->pos->y});
        victim->health->hp = 10;  // one blow
        block_enemy(s.store(), *victim, *knight);
        s.b.ticks_until([&] { return victim->health->dead; }, s.ticks_of(4));
        s.run(0.2);
    }
    s.run(1);
    EXPECT_EQ(s.b.made("enemy_dark_slayer").size(), 1u);
    EXPECT_FALSE(s.b.in_world(knight));
    EXPECT_FALSE(knight->health->dead);
    EXPECT_EQ(s.store().player_gold, gold);
}

}  // namespace
}  // namespace zq::game

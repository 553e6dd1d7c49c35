#include "game/enemies/cauldron.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

constexpr const char* k_druid = "tower_stage_23_druid";

// The druid's tower is the stage's own, from the stage templates.
double cooldown_of(const EntityPtr& tower) { return tower->extra.get("attack_cooldown").as_number(); }

double potion(std::string_view key) {
    return enemy_test::balance(std::string("specials.towers.stage_23_druid.potion.") + std::string(key));
}

constexpr const char* k_potion = "decal_stage_23_brewer_potion";
constexpr const char* k_trail = "ps_stage_23_potion_trail";

// The game's potion thrown from `ahead` units left of the point it aims at
// on `tower`.
EntityPtr throw_potion(GameEnemyScene& s, const EntityPtr& tower, double ahead) {
    const Vec2 aim = where(*tower) + *point_of(s.b.db().find_template(k_potion)->extra.get("target_offset"));
    EntityPtr p = s.b.spawn_at(k_potion, aim - Vec2{ahead, 0});
    p->extra.set("_target_id", static_cast<double>(tower->id));
    return p;
}

double scale_of(const EntityPtr& tower) { return tower->render->sprites[0]->scale->x; }

// The game's potion arcs onto the druid's tower in the time its speed gives,
// boosts the tower's damage and pace by its factors, grows it, sends its
// signal once grown, and undoes all of it when its duration is over.
TEST(CauldronPotion, TheGamesPotionBoostsTheTowerAfterItsArcAndSendsItsSignalOnceGrownAtEitherTickRate) {
    const double speed = potion("speed");
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s(2, tick, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game});
        const EntityPtr tpl = s.b.db().find_template(k_potion);
        const double grown = tpl->extra.get("scale").as_number();
        const double growth = tpl->extra.get("scale_duration").as_number();
        SignalLog fix(*s.store().services.signals, "get-your-fix-stage23");
        EntityPtr tower = s.unit_at(k_druid, {500, 300});
        const double cooldown = cooldown_of(tower);
        EntityPtr p = throw_potion(s, tower, speed);  // a second's flight
        const Vec2 from = where(*p);
        s.run(0.5);  // half way (its first tick is its insertion's), raised by the arc
        EXPECT_NEAR(p->pos->x, from.x + speed / 2, speed * tick + 1);
        EXPECT_GT(p->pos->y, from.y + 20);
        EXPECT_EQ(s.b.made(k_trail).size(), 1u);
        s.run(0.5 + growth / 2);
        EXPECT_DOUBLE_EQ(tower->tower->damage_factor, potion("damage_factor"));
        EXPECT_DOUBLE_EQ(cooldown_of(tower), cooldown * potion("attack_cooldown_factor"));
        EXPECT_TRUE(fix.calls.empty());  // sent once the growth is over
        EXPECT_FALSE(s.b.made(k_trail)[0]->particle_system->emit);
        s.run(growth);
        EXPECT_EQ(fix.calls.size(), 1u);
        EXPECT_NEAR(scale_of(tower), grown, 1e-9);
        s.run(potion("duration") - growth - 0.5);
        EXPECT_DOUBLE_EQ(tower->tower->damage_factor, potion("damage_factor"));
        s.run(growth + 1);
        EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1);
        EXPECT_DOUBLE_EQ(cooldown_of(tower), cooldown);
        EXPECT_NEAR(scale_of(tower), 1, 1e-9);
        EXPECT_FALSE(s.b.in_world(p));
    }
}

TEST(CauldronPotion, OverlappingBoostsOfTheGamesPotionUndoToTheTowerAsItWas) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}}, {&enemy_test::register_rest_of_game});
    const double factor = potion("damage_factor");
    EntityPtr tower = s.unit_at(k_druid, {500, 300});
    const double cooldown = cooldown_of(tower);
    throw_potion(s, tower, 200);
    s.run(1.5);
    throw_potion(s, tower, 100);
    s.run(1.5);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, factor * factor);
    s.run(potion("duration") + 2);
    EXPECT_DOUBLE_EQ(tower->tower->damage_factor, 1);
    EXPECT_DOUBLE_EQ(cooldown_of(tower), cooldown);
}

TEST(CauldronPotion, TheGamesPotionWithoutItsTowerDoesNothing) {
    GameEnemyScene s;
    SignalLog fix(*s.store().services.signals, "get-your-fix-stage23");
    EntityPtr p = s.b.spawn_at(k_potion, {300, 300});
    p->extra.set("_target_id", 999);
    s.run(0.2);
    EXPECT_FALSE(s.b.in_world(p));
    EXPECT_TRUE(s.b.made(k_trail).empty());
    EXPECT_TRUE(fix.calls.empty());
}

}  // namespace
}  // namespace zq::game

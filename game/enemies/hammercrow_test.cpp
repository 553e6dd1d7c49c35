#include "game/enemies/hammercrow.hpp"

#include <gtest/gtest.h>

#include "framework/script/unit_counters.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::GameEnemyScene;
using enemy_test::k_tick_rates;

// A tower with three sprites and the modifiers it may show: the game's
// towers are their own module's.
void tower_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_tower", "scene_tower").set([](Entity& e) {
        for (int i = 0; i < 2; ++i) {
            Ref<Sprite> more = Ref<Sprite>::make();
            more->prefix = e.render->sprites.front()->prefix;
            e.render->sprites.push_back(more);
        }
        e.tower->type = Name("archer");
    });
    for (const char* shown : {"t_tower_glow", "t_tower_rune"}) {
        c.t(shown, "modifier").comps({"render"}).set([](Entity& e) {
            e.modifier->duration = -1;
            e.render->sprites.front()->prefix = Name("towermagelvl1");
        });
    }
    c.t("t_tower_smoke", "particle_system");
}

constexpr const char* k_crow = "enemy_hammercrow";
constexpr const char* k_mark = "mod_hammercrow_tower_mark";
constexpr const char* k_block = "mod_hammercrow_tower_block";

GameEnemyScene crow_scene(double tick = 1.0 / 30) { return GameEnemyScene(2, tick, {behaviour_test::Lane{}}, {&tower_templates}); }

const Attack& strike_of(GameEnemyScene& s) { return *s.b.db().find_template(k_crow)->timed_attacks->list[0]; }

bool sprite_hidden(const EntityPtr& e, std::size_t i) {
    return e->render->sprites[i - 1]->hidden;
}

EntityPtr mod_on(EnemyScene& s, std::string_view name, const EntityPtr& tower) {
    EntityPtr m = s.b.spawn_at(name, {tower->pos->x, tower->pos->y});
    m->modifier->target_id = tower->id;
    return m;
}

// The game's hammercrow, once its first cooldown is over, marks a tower in
// reach, and at the end of its cast blocks it: the tower cannot be clicked,
// what stands on its base is hidden with the modifiers it shows (not one the
// block skips), its smoke stops; when the block is over all comes back.
TEST(Hammercrow, TheGamesStrikeHidesAndBlocksTheTowerThenRestoresItAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        GameEnemyScene s = crow_scene(tick);
        s.b.db().find_template(k_block)->extra.set("skip_modifiers", Value(Table::make({"t_tower_glow"})));
        const Attack& strike = strike_of(s);
        const double ready = strike.cooldown.value_or(0) - strike.extra.get("first_cooldown").number_or(0);
        EntityPtr tower = s.unit_at("t_tower", {214, 360});
        EntityPtr glow = mod_on(s, "t_tower_glow", tower);
        EntityPtr rune = mod_on(s, "t_tower_rune", tower);
        EntityPtr smoke = s.b.spawn_at("t_tower_smoke", {214, 360});
        smoke->particle_system->track_id = tower->id;
        s.b.ticks(1);
        glow->render->sprites[0]->hidden = true;  // hidden once by someone else
        glow->render->sprites[0]->hidden_count = 1;
        EntityPtr crow = s.enemy_at_node(k_crow, 20);
        crow->motion->max_speed = 0;
        s.run(ready + 0.1);
        EXPECT_FALSE(tower->tower->blocked);
        ASSERT_EQ(s.b.made(k_mark).size(), 1u);
        EXPECT_TRUE(s.b.made(k_block).empty());
        s.run(strike.cast_time.value_or(0) + 0.1);
        ASSERT_EQ(s.b.made(k_block).size(), 1u);
        EXPECT_TRUE(tower->tower->blocked);
        EXPECT_FALSE(tower->ui->can_click);
        EXPECT_FALSE(sprite_hidden(tower, 1));  // its base stays
        EXPECT_TRUE(sprite_hidden(tower, 2));
        EXPECT_TRUE(sprite_hidden(tower, 3));
        EXPECT_TRUE(sprite_hidden(rune, 1));
        EXPECT_EQ(glow->render->sprites[0]->hidden_count, 1);  // skipped: its own count untouched
        EXPECT_FALSE(smoke->particle_system->emit);
        s.run(enemy_test::balance("enemies.update1.hammercrow.area_attack.stun_duration") - 0.2);
        EXPECT_TRUE(tower->tower->blocked);
        s.b.ticks_until([&] { return !tower->tower->blocked; }, s.ticks_of(3));
        EXPECT_TRUE(tower->ui->can_click);
        EXPECT_FALSE(sprite_hidden(tower, 2));
        EXPECT_FALSE(sprite_hidden(rune, 1));
        EXPECT_TRUE(sprite_hidden(glow, 1));
        EXPECT_TRUE(smoke->particle_system->emit);
        s.b.ticks_until([&] { return s.b.made(k_block).empty(); }, s.ticks_of(3));
        EXPECT_FALSE(crow->health->dead);
    }
}

struct ChoiceCase {
    const char* what;
    int towers;          ///< towers in range
    double max_targets;  ///< 0: no cap; -1: the game's
    bool first_blocked;  ///< the first tower blocked by another effect
    bool first_no_mod;   ///< the first tower takes no modifiers
    bool held;           ///< a soldier blocks the hammercrow
    int struck;
};

TEST(Hammercrow, ChoosesOnlyFreeModifiableTowersUpToItsCap) {
    const ChoiceCase cases[] = {
        {"the game's one tower of three", 3, -1, false, false, false, 1},
        {"every tower in range", 3, 0, false, false, false, 3},
        {"a random two of three", 3, 2, false, false, false, 2},
        {"an already blocked tower is passed over", 2, 0, true, false, false, 1},
        {"a tower without modifiers is passed over", 2, 0, false, true, false, 1},
        {"held in melee it never strikes", 2, 0, false, false, true, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        GameEnemyScene s = crow_scene();
        std::vector<EntityPtr> towers;
        for (int i = 0; i < c.towers; ++i) towers.push_back(s.unit_at("t_tower", {200.0 + 20 * i, 360}));
        if (c.first_blocked) tower_block_inc(towers[0]);
        if (c.first_no_mod) towers[0]->tower->can_be_mod = false;
        EntityPtr crow = s.b.db().create_entity(k_crow);
        crow->motion->max_speed = 0;
        if (c.max_targets >= 0) crow->timed_attacks->list[0]->extra.set("max_targets", c.max_targets);
        crow->nav_path->ni = 20;
        crow->pos->x = 214;
        crow->pos->y = 300;
        s.b.stage.sim.queue_insert_entity(crow);
        s.b.ticks(1);
        if (c.held) {
            EntityPtr soldier = s.unit_at("scene_soldier", {220, 300});
            block_enemy(s.store(), *soldier, *crow);
        }
        s.run(strike_of(s).cooldown.value_or(0) - strike_of(s).extra.get("first_cooldown").number_or(0) + 1.5);
        int struck = 0;
        for (const EntityPtr& t : towers) {
            if (t->tower->block_count >= 1 && !(c.first_blocked && t == towers[0])) ++struck;
            if (c.first_blocked && t == towers[0]) {
                EXPECT_EQ(t->tower->block_count, 1);
            }
        }
        EXPECT_EQ(struck, c.struck);
    }
}

// Within its limit of nodes from the goal the game's hammercrow never strikes;
// stunned during its cast it leaves only its mark.
TEST(Hammercrow, TheGamesCrowNeverStrikesNearTheGoalAndABrokenCastLeavesOnlyTheMark) {
    {
        GameEnemyScene s = crow_scene();
        const int limit = static_cast<int>(strike_of(s).extra.get("nodes_limit").as_number());
        EntityPtr tower = s.unit_at("t_tower", {100.0 + 6 * (99 - limit / 2), 360});
        s.enemy_at_node(k_crow, 100 - limit / 2)->motion->max_speed = 0;
        s.run(strike_of(s).cooldown.value_or(0) + 1);
        EXPECT_TRUE(s.b.made(k_mark).empty());
        EXPECT_FALSE(tower->tower->blocked);
    }
    {
        GameEnemyScene s = crow_scene();
        EntityPtr tower = s.unit_at("t_tower", {214, 360});
        EntityPtr crow = s.enemy_at_node(k_crow, 20);
        crow->motion->max_speed = 0;
        s.run(strike_of(s).cooldown.value_or(0) - strike_of(s).extra.get("first_cooldown").number_or(0) + 0.2);
        ASSERT_EQ(s.b.made(k_mark).size(), 1u);
        stun_inc(crow);
        s.run(2);
        EXPECT_TRUE(s.b.made(k_block).empty());
        EXPECT_FALSE(tower->tower->blocked);
    }
}

}  // namespace
}  // namespace zq::game

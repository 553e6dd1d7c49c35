#include "game/enemies/hammercrow.hpp"

#include <gtest/gtest.h>

#include "framework/script/unit_counters.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

void crow_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_hammercrow", "enemy")
        .comps({"timed_attacks"})
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 1000;
            Ref<Attack> strike = Ref<Attack>::make();
            strike->cooldown = 4;
            strike->cast_time = 0.5;
            strike->min_range = 0;
            strike->max_range = 150;
            strike->animation = Name("tower_stun");
            strike->mod = Name("t_crow_block");
            strike->extra.set("first_cooldown", 1);
            strike->extra.set("nodes_limit", 10);
            strike->extra.set("mark_mod", "t_crow_mark");
            e.timed_attacks->list = {strike};
        })
        .main_script({"enemy_basic.insert", "enemy_hammercrow.update"});
    c.t("t_crow_mark", "modifier").set([](Entity& e) { e.modifier->duration = 1; }).main_script({"mod_track_target.update"});
    c.t("t_crow_block", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.modifier->duration = 2;
            e.extra.set("skip_sprite_index", Value(Table::make({1})));
            e.extra.set("skip_modifiers", Value(Table::make({"t_tower_glow"})));
            e.extra.set("handle_stun", true);
        })
        .main_script({"mod_hide_tower.insert", "mod_hammercrow_tower_block.update"});
    c.t("t_tower", "scene_tower").set([](Entity& e) {
        e.render->sprites.push_back(Ref<Sprite>::make());
        e.render->sprites.push_back(Ref<Sprite>::make());
        e.tower->type = Name("archer");
    });
    c.t("t_tower_glow", "modifier").comps({"render"}).set([](Entity& e) { e.modifier->duration = -1; });
    c.t("t_tower_rune", "modifier").comps({"render"}).set([](Entity& e) { e.modifier->duration = -1; });
    c.t("t_tower_smoke", "particle_system");
}

bool sprite_hidden(const EntityPtr& e, std::size_t i) {
    return e->render->sprites[i - 1]->hidden;
}

EntityPtr mod_on(EnemyScene& s, std::string_view name, const EntityPtr& tower) {
    EntityPtr m = s.b.spawn_at(name, {tower->pos->x, tower->pos->y});
    m->modifier->target_id = tower->id;
    return m;
}

TEST(Hammercrow, StrikeHidesAndBlocksTheTowerThenRestoresItAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&crow_templates}, tick);
        EntityPtr tower = s.unit_at("t_tower", {214, 360});
        EntityPtr glow = mod_on(s, "t_tower_glow", tower);
        EntityPtr rune = mod_on(s, "t_tower_rune", tower);
        EntityPtr smoke = s.b.spawn_at("t_tower_smoke", {214, 360});
        smoke->particle_system->track_id = tower->id;
        s.b.ticks(1);
        glow->render->sprites[0]->hidden = true;  // hidden once by someone else
        glow->render->sprites[0]->hidden_count = 1;
        EntityPtr crow = s.enemy_at_node("t_hammercrow", 20);
        // first_cooldown 1 of cooldown 4: ready 3 s after the start, then a cast of 0.5 s.
        s.run(3.3);
        EXPECT_FALSE(tower->tower->blocked);
        ASSERT_EQ(s.b.made("t_crow_mark").size(), 1u);
        EXPECT_TRUE(s.b.made("t_crow_block").empty());
        s.run(0.4);
        ASSERT_EQ(s.b.made("t_crow_block").size(), 1u);
        EXPECT_TRUE(tower->tower->blocked);
        EXPECT_FALSE(tower->ui->can_click);
        EXPECT_FALSE(sprite_hidden(tower, 1));  // listed in skip_sprite_index
        EXPECT_TRUE(sprite_hidden(tower, 2));
        EXPECT_TRUE(sprite_hidden(tower, 3));
        EXPECT_TRUE(sprite_hidden(rune, 1));
        EXPECT_EQ(glow->render->sprites[0]->hidden_count, 1);  // skipped: its own count untouched
        EXPECT_FALSE(smoke->particle_system->emit);
        // start (1/3 s) + loop (2 s) + 0.7 s into "end".
        s.run(2.7);
        EXPECT_TRUE(tower->tower->blocked);
        s.run(0.5);
        EXPECT_FALSE(tower->tower->blocked);
        EXPECT_TRUE(tower->ui->can_click);
        EXPECT_FALSE(sprite_hidden(tower, 2));
        EXPECT_FALSE(sprite_hidden(rune, 1));
        EXPECT_TRUE(sprite_hidden(glow, 1));
        EXPECT_TRUE(smoke->particle_system->emit);
        s.run(0.5);
        EXPECT_TRUE(s.b.made("t_crow_block").empty());
        EXPECT_FALSE(crow->health->dead);
    }
}

struct ChoiceCase {
    const char* what;
    int towers;          ///< towers in range
    double max_targets;  ///< 0: no cap
    bool first_blocked;  ///< the first tower blocked by another effect
    bool first_no_mod;   ///< the first tower takes no modifiers
    bool held;           ///< a soldier blocks the hammercrow
    int struck;
};

TEST(Hammercrow, ChoosesOnlyFreeModifiableTowersUpToItsCap) {
    const ChoiceCase cases[] = {
        {"every tower in range", 3, 0, false, false, false, 3},
        {"a random two of three", 3, 2, false, false, false, 2},
        {"an already blocked tower is passed over", 2, 0, true, false, false, 1},
        {"a tower without modifiers is passed over", 2, 0, false, true, false, 1},
        {"held in melee it never strikes", 2, 0, false, false, true, 0},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        EnemyScene s({&crow_templates});
        std::vector<EntityPtr> towers;
        for (int i = 0; i < c.towers; ++i) towers.push_back(s.unit_at("t_tower", {200.0 + 20 * i, 360}));
        if (c.first_blocked) tower_block_inc(towers[0]);
        if (c.first_no_mod) towers[0]->tower->can_be_mod = false;
        EntityPtr crow = s.b.db().create_entity("t_hammercrow");
        crow->timed_attacks->list[0]->extra.set("max_targets", c.max_targets);
        crow->nav_path->ni = 20;
        crow->pos->x = 214;
        crow->pos->y = 300;
        s.b.stage.sim.queue_insert_entity(crow);
        s.b.ticks(1);
        if (c.held) {
            EntityPtr soldier = s.unit_at("scene_soldier", {220, 300});
            block_enemy(s.store(), *soldier, *crow);
        }
        s.run(4);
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

TEST(Hammercrow, NoStrikeNearTheGoalAndABrokenCastLeavesOnlyTheMarks) {
    {
        EnemyScene s({&crow_templates});
        EntityPtr tower = s.unit_at("t_tower", {214 + 6 * 75, 360});
        s.enemy_at_node("t_hammercrow", 95);  // 5 nodes left, the limit is 10
        s.run(5);
        EXPECT_TRUE(s.b.made("t_crow_mark").empty());
        EXPECT_FALSE(tower->tower->blocked);
    }
    {
        EnemyScene s({&crow_templates});
        EntityPtr tower = s.unit_at("t_tower", {214, 360});
        EntityPtr crow = s.enemy_at_node("t_hammercrow", 20);
        s.run(3.2);
        ASSERT_EQ(s.b.made("t_crow_mark").size(), 1u);
        stun_inc(crow);
        s.run(1);
        EXPECT_TRUE(s.b.made("t_crow_block").empty());
        EXPECT_FALSE(tower->tower->blocked);
    }
}

}  // namespace
}  // namespace zq::game

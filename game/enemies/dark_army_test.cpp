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

TablePtr stone_form(double max_uses) {
    return Table::make_record({{"duration", Value(Table::make({2, 2, 2, 2}))},
                               {"trigger_hp", 40},
                               {"max_heal_uses", max_uses},
                               {"armor", 0.9},
                               {"magic_armor", 0.9},
                               {"floor_height", 5},
                               {"lower_duration", 0.5},
                               {"ease_down", "quad_in"},
                               {"rise_duration", 0.5},
                               {"ease_up", "quad_out"},
                               {"fall_in_anim", "fall_in"},
                               {"fall_loop_anim", "fall_loop"},
                               {"fall_out_anim", "fall_out"},
                               {"heal_anim", "heal"},
                               {"heal_out_anim", "heal_out"},
                               {"death_anim", "stone_death"},
                               {"mod", "t_stone_skin"},
                               {"anim_prefix", "gargoyle_stone"}});
}

void army_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    for (const auto& [name, uses] : {std::pair{"t_gargoyle", 1.0}}) {
        const double max_uses = uses;
        c.t(name, "enemy")
            .comps({"health_bar"})
            .set([max_uses](Entity& e) {
                e.motion->max_speed = 30;
                e.health->hp_max = 100;
                e.health->armor = 0.1;
                e.vis->flags = F_ENEMY | F_FLYING;
                set_bans(*e.vis, F_BLOCK);
                e.render->sprites.front()->prefix = Name("gargoyle");
                e.extra.set("flight_height", 60);
                e.extra.set("stone_form", Value(stone_form(max_uses)));
            })
            .main_script({"enemy_basic.insert", "enemy_gargoyle.update", "enemy_gargoyle.remove"});
    }
    c.t("t_stone_skin", "modifier").set([](Entity& e) { e.modifier->duration = 2; }).main_script({"mod_track_target.update"});

    c.t("t_disciple", "enemy")
        .comps({"timed_attacks", "melee"})
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 300;
            Ref<Attack> a = Ref<Attack>::make();
            a->cooldown = 2;
            a->min_range = 0;
            a->max_range = 200;
            a->animation = Name("cast");
            a->cast_time = 0.3;
            a->bullet = Name("t_book");
            a->bullet_start_offset = {Vec2{10, 20}};
            a->extra.set("block_cooldown", 1);
            a->extra.set("tether_range", Value(Table::make({250, 250, 250, 250})));
            a->extra.set("mark_mod", "t_disciple_mark");
            e.timed_attacks->list = {a};
            e.extra.set("tower_prefix", "t_tower_");
            e.extra.set("custom_heights", Value(Table::make_record({{"mage", 50}})));
            e.extra.set("default_height", 30);
        })
        .main_script({"enemy_basic.insert", "enemy_dark_disciple.update", "enemy_dark_disciple.remove"});
    c.t("t_disciple_mark", "modifier").set([](Entity& e) { e.modifier->duration = -1; });
    c.t("t_book", "bullet")
        .set([](Entity& e) {
            e.bullet->min_speed = 60;
            e.bullet->max_speed = 300;
            e.bullet->acceleration_factor = 0.1;
            e.bullet->mod = Value("t_cage");
            e.bullet->hit_payload.template_name = Name("t_book_decal");
        })
        .main_script({"bullet_dark_disciple_tower_stun.update"});
    c.t("t_book_decal", "decal").comps({"main_script"}).main_script({"decal_dark_disciple_book.update"});
    c.t("t_cage", "modifier").comps({"render"}).main_script({"mod_enemy_dark_disciple_cage.update"});
    c.t("t_tower_archer", "scene_tower");
    c.t("t_tower_mage", "scene_tower");
    c.t("t_shield", "modifier").set([](Entity& e) {
        e.modifier->duration = -1;
        e.modifier->type = Name(MOD_TYPE_PROTECTION);
    });

    c.t("t_weak_soldier", "scene_soldier").set([](Entity& e) { e.health->hp_max = 10; });
}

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

TEST(Gargoyle, HurtBelowItsTriggerItFallsToStoneCanBeBlockedAndFliesOnAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        EnemyScene s({&army_templates}, tick);
        EntityPtr g = s.enemy_at_node("t_gargoyle", 20);
        s.b.ticks(1);
        EXPECT_NEAR(height(g), 0, 1e-9);  // placed only when it changes
        hurt(s, g, 70);
        s.run(0.1);
        EXPECT_EQ(g->health->hp, 40);  // set to the trigger
        EXPECT_TRUE(g->health->ignore_damage);
        EXPECT_TRUE(g->vis->bans & F_POLYMORPH);
        // fall in (1/3 s), then the fall of 0.5 s
        s.run(0.9);
        EXPECT_NEAR(height(g), 5, 1e-9);
        EXPECT_FALSE(g->health->ignore_damage);
        EXPECT_FALSE(g->vis->flags & F_FLYING);
        EXPECT_FALSE(g->vis->bans & F_BLOCK);
        EXPECT_EQ(g->health->armor, 0.9);
        s.run(0.4);
        EXPECT_EQ(g->render->sprites.front()->prefix, Name("gargoyle_stone"));
        ASSERT_EQ(s.b.made("t_stone_skin").size(), 1u);
        s.run(2.2);
        EXPECT_TRUE(g->vis->flags & F_FLYING);
        EXPECT_TRUE(g->vis->bans & F_BLOCK);
        EXPECT_LT(height(g), 60);  // the rise starts from 0, not from the floor
        s.run(1.0);
        EXPECT_NEAR(height(g), 60, 1e-9);
        EXPECT_NEAR(g->unit->hit_offset.y, 75, 1e-9);
        EXPECT_EQ(g->render->sprites.front()->prefix, Name("gargoyle"));
        EXPECT_EQ(g->health->armor, 0.1);
        EXPECT_TRUE(rec(free_field(*g, "stone_form"), "used").truthy());
        EXPECT_FALSE(g->vis->bans & F_POLYMORPH);
    }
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

struct DiscipleScene {
    EnemyScene s;
    EntityPtr disciple;
    explicit DiscipleScene(double tick = 1.0 / 30) : s({&army_templates}, tick) {}
    void place(int ni = 20) { disciple = s.enemy_at_node("t_disciple", ni); }
    EntityPtr soldier_blocks() {
        EntityPtr soldier = s.unit_at("scene_soldier", {disciple->pos->x + 20, disciple->pos->y});
        block_enemy(s.store(), *soldier, *disciple);
        return soldier;
    }
};

TEST(DarkDisciple, CagesTheNearestTowerUntilItFightsAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        DiscipleScene d(tick);
        EntityPtr far = d.s.unit_at("t_tower_archer", {214, 420});
        EntityPtr near = d.s.unit_at("t_tower_mage", {214, 380});
        d.place();
        d.s.run(1.8);
        EXPECT_TRUE(d.s.b.made("t_book").empty());  // its clock is not reset at start
        d.s.run(0.6);
        ASSERT_EQ(d.s.b.made("t_book").size(), 1u);
        EntityPtr book = d.s.b.made("t_book")[0];
        EXPECT_DOUBLE_EQ(book->bullet->to->y, 380 + 50);  // the mage's own height
        EXPECT_EQ(book->bullet->target_id, near->id);
        d.s.run(1.5);
        ASSERT_EQ(d.s.b.made("t_cage").size(), 1u);
        EXPECT_TRUE(near->tower->blocked);
        EXPECT_FALSE(far->tower->blocked);
        EXPECT_EQ(d.s.b.made("t_book_decal").size(), 1u);
        d.s.run(3);
        EXPECT_TRUE(near->tower->blocked);  // held while the disciple keeps walking
        d.soldier_blocks();
        d.s.run(0.2);
        EXPECT_TRUE(near->tower->blocked);  // "out" lasts 11 frames
        d.s.run(0.4);
        EXPECT_FALSE(near->tower->blocked);
        EXPECT_TRUE(d.s.b.made("t_cage").empty());
        EXPECT_TRUE(d.s.b.made("t_disciple_mark").empty());
    }
}

TEST(DarkDisciple, WalkingOutOfItsTetherCallsTheBookBack) {
    DiscipleScene d;
    EntityPtr tower = d.s.unit_at("t_tower_archer", {214, 380});
    d.place();
    d.s.run(4);
    ASSERT_TRUE(tower->tower->blocked);
    d.disciple->pos->x += 400;
    d.s.run(0.2);
    EXPECT_TRUE(tower->tower->blocked);
    d.s.run(0.4);
    EXPECT_FALSE(tower->tower->blocked);
}

TEST(DarkDisciple, StunnedWithTheBookOutItThrowsNoMoreUntilItHasFought) {
    DiscipleScene d;
    EntityPtr tower = d.s.unit_at("t_tower_archer", {214, 380});
    d.place();
    d.s.run(4);
    ASSERT_TRUE(tower->tower->blocked);
    stun_inc(d.disciple);
    d.s.run(1);
    EXPECT_FALSE(tower->tower->blocked);
    stun_dec(d.disciple);
    d.s.run(5);
    EXPECT_EQ(d.s.b.made("t_book").size(), 0u);
    EXPECT_FALSE(tower->tower->blocked);
    EntityPtr soldier = d.soldier_blocks();
    d.s.run(0.5);
    d.s.b.stage.sim.queue_remove_entity(soldier);
    d.s.run(3.5);
    EXPECT_TRUE(tower->tower->blocked);
}

TEST(DarkDisciple, NeverCagesAProtectedMarkedOrBlockedTowerOrABuildSpot) {
    struct Case {
        const char* what;
        void (*spoil)(EnemyScene& s, const EntityPtr& tower);
    };
    const Case cases[] = {
        {"a protection modifier", [](EnemyScene& s, const EntityPtr& t) {
             EntityPtr m = s.b.spawn_at("t_shield", {t->pos->x, t->pos->y});
             m->modifier->target_id = t->id;
         }},
        {"already marked", [](EnemyScene& s, const EntityPtr& t) {
             EntityPtr m = s.b.spawn_at("t_disciple_mark", {t->pos->x, t->pos->y});
             m->modifier->target_id = t->id;
         }},
        {"blocked", [](EnemyScene&, const EntityPtr& t) { tower_block_inc(t); }},
        {"a build spot", [](EnemyScene&, const EntityPtr& t) { t->tower->type = Name("holder"); }},
        {"no modifiers allowed", [](EnemyScene&, const EntityPtr& t) { t->tower->can_be_mod = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscipleScene d;
        EntityPtr tower = d.s.unit_at("t_tower_archer", {214, 380});
        c.spoil(d.s, tower);
        d.place();
        d.s.run(4);
        EXPECT_TRUE(d.s.b.made("t_book").empty());
        EXPECT_TRUE(d.s.b.made("t_cage").empty());
    }
}

// The game's dark knight becomes its slayer once the fight of the kill that
// reaches its count is over: the knight leaves without dying or paying, the
// slayer takes its place; before that kill it stays a knight.
TEST(DarkKnight, TheGamesKnightTransformsOnceTheFightOfItsLastKillHasEnded) {
    GameEnemyScene s(2, 1.0 / 30, {behaviour_test::Lane{}}, {&army_templates});
    EntityPtr knight = s.enemy_at_node("enemy_dark_knight", 20);
    knight->motion->max_speed = 0;
    const int kills = static_cast<int>(enemy_test::balance("enemies.dark_army.dark_knight.kills_to_transform"));
    const double gold = s.store().player_gold;
    for (int k = 1; k <= kills; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(s.b.made("enemy_dark_slayer").empty());
        EntityPtr victim = s.unit_at("t_weak_soldier", {knight->pos->x + 20, knight->pos->y});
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

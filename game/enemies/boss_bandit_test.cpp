#include "game/enemies/boss_bandit.hpp"

#include <gtest/gtest.h>

#include "framework/core/constants.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"
#include "game/enemies/enemy_test_data.hpp"

namespace zq::game {
namespace {

using behaviour_test::SignalLog;
using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

// The stage's camp explosion, a stand-in: it runs the cover it was handed.
Task<> camp_stand_in(EntityPtr self, Store& /*store*/, Ref<MainScript> /*script*/) {
    if (Table* cover = free_field(*self, "on_cover").if_table()) cover->set("covered", true);
    co_return;
}

void boss_templates(EntityDb& db) {
    db.scripts()["test_destroy_camp"].update = &camp_stand_in;
    Catalogue c(db, TemplateOptions{});
    c.t("decal_stage_21_kingpin_bomb", "decal").set([](Entity& e) { e.extra.set("hit_sound", "TentBoom"); });
    c.t("fx_stage_21_destroy_camp", "decal").comps({"main_script"}).main_script({"test_destroy_camp.update"});
    c.t("t_shadow", "scene_enemy").set([](Entity& e) { e.enemy->gold = 30; });
    c.t("t_buffed", "modifier").set([](Entity& e) { e.modifier->duration = 1; }).main_script({"mod_track_target.update"});
    c.t("aura_boss_bandit_march", "aura")
        .set([](Entity& e) {
            e.aura->radius = 40;
            e.aura->cycle_time = 0.5;
        })
        .main_script({"aura_boss_bandit_march.update"});
    c.t("t_boss_buff", "aura")
        .set([](Entity& e) {
            e.aura->radius = 100;
            e.aura->duration = 1;
            e.aura->mod = Name("t_buffed");
            e.aura->vis_bans = F_FRIEND;
        })
        .main_script({"aura_boss_bandit_buff.insert", "aura_apply_mod.update"});
    c.t("enemy_boss_bandit", "boss")
        .comps({"timed_attacks", "death_spawns", "health_bar"})
        .set([](Entity& e) {
            e.motion->max_speed = 30;
            e.health->hp_max = 5000;
            e.render->sprites.push_back(Ref<Sprite>::make());
            Ref<Attack> buff = Ref<Attack>::make();
            buff->cooldown = 1000;
            buff->cast_time = 0.3;
            buff->animation = Name("buff");
            buff->extra.set("aura", "t_boss_buff");
            buff->extra.set("range", 100);
            buff->extra.set("min_targets", 1);
            buff->extra.set("kiss_time", 0.4);
            Ref<Attack> summon = Ref<Attack>::make();
            summon->cooldown = 1000;
            summon->cast_time = 0.1;
            summon->extra.set("nodes_back", 5);
            summon->entity = Name("t_shadow");
            e.timed_attacks->list = {buff, summon};
            e.death_spawns->name = Name("enemy_boss_bandit_spawn");
            e.extra.set("intro_speed", 100);
            e.extra.set("intro_bomb_release_time", 0.2);
            e.extra.set("death_spawn_time", 0.3);
            e.extra.set("death_cart_hide_time", 0.5);
        })
        .main_script({"enemy_basic.insert", "enemy_boss_bandit.update"})
        .info_fn("enemy_boss_bandit.get_info");
    c.t("enemy_boss_bandit_spawn", "boss")
        .comps({"timed_attacks", "melee"})
        .set([](Entity& e) {
            e.motion->max_speed = 0;
            e.health->hp_max = 3000;
            e.melee->attacks.front()->damage_min = 150;
            e.melee->attacks.front()->damage_max = 200;
            e.melee->attacks.front()->cooldown = 2;
            Ref<Attack> buff = Ref<Attack>::make();
            buff->cooldown = 1000;
            Ref<Attack> jump = Ref<Attack>::make();
            jump->cooldown = 1000;
            e.timed_attacks->list = {buff, jump};
        })
        .main_script({"enemy_basic.insert", "enemy_boss_bandit_spawn.update"});
}

Vec2 node(EnemyScene& s, int lane, int ni) {
    return *s.b.path_db.node_pos({1, lane, ni});
}

TablePtr point(Vec2 p) {
    return Table::make_record({{"x", p.x}, {"y", p.y}});
}

struct BossScene {
    EnemyScene s;
    EntityPtr boss;
    TablePtr intro;
    TablePtr on_hit = Table::make();
    explicit BossScene(double tick = 1.0 / 30) : s({&boss_templates}, tick) {}
    // The stage's start: the boss at the first intro point, landing at node 20.
    void start(bool with_intro = true, int bomb_ni = 25) {
        boss = s.b.db().create_entity("enemy_boss_bandit");
        boss->nav_path->ni = 20;
        const Vec2 from{50, 300};
        boss->pos->x = from.x;
        boss->pos->y = from.y;
        if (with_intro) {
            intro = Table::make_record(
                {{"points", Value(Table::make({Value(point(from)), Value(point(node(s, 1, 20)))}))},
                 {"land_idx", 2},
                 {"bomb", Value(Table::make_record(
                              {{"ni", bomb_ni}, {"to", Value(point({500, 200}))}, {"on_hit", Value(on_hit)}}))}});
            boss->extra.set("intro", Value(intro));
        } else {
            const Vec2 at = node(s, 1, 20);
            boss->pos->x = at.x;
            boss->pos->y = at.y;
        }
        s.b.stage.sim.queue_insert_entity(boss);
        s.b.ticks(1);
    }
    bool done() const { return intro && intro->get("done").truthy(); }
};

TEST(BanditBoss, TheIntroDrivesInUntouchableAndEndsWithDoneAtEitherTickRate) {
    for (double tick : k_tick_rates) {
        SCOPED_TRACE(tick);
        BossScene b(tick);
        b.start();
        b.s.run(0.5);
        EXPECT_EQ(b.boss->vis->bans, F_ALL);
        EXPECT_TRUE(b.boss->render->sprites[0]->hidden);
        EXPECT_FALSE(b.boss->ui->can_click);
        EXPECT_FALSE(b.done());
        EXPECT_TRUE(b.s.b.made("aura_boss_bandit_march").empty());
        // 164 units at 100 / s, then "in_boss" (1/3 s)
        b.s.run(1.8);
        EXPECT_TRUE(b.done());
        EXPECT_NE(b.boss->vis->bans, F_ALL);
        EXPECT_FALSE(b.boss->render->sprites[0]->hidden);
        EXPECT_TRUE(b.boss->ui->can_click);
        EXPECT_TRUE(free_field(*b.boss, "intro").is_nil());
        EXPECT_EQ(b.s.b.made("aura_boss_bandit_march").size(), 1u);
    }
}

struct BombCase {
    const char* what;
    void (*upset)(BossScene& b);
    bool thrown;  ///< a bomb flies; else the camp goes up at once
};

TEST(BanditBoss, TheTentsCoverAlwaysRuns) {
    const BombCase cases[] = {
        {"thrown at its node", [](BossScene&) {}, true},
        {"stunned during the release", [](BossScene& b) {
             b.s.b.ticks_until([&] { return !b.s.b.made("fx_stage_21_destroy_camp").empty() ||
                                            b.boss->render->sprites[0]->name == Name("bomb"); },
                               30 * 10);
             stun_inc(b.boss);
         }, false},
        {"killed before its node", [](BossScene& b) {
             b.s.b.ticks_until([&] { return b.done(); }, 30 * 10);
             b.boss->health->hp = 0;
         }, false},
    };
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.what);
        BossScene b;
        b.start();
        c.upset(b);
        b.s.run(4);
        const std::vector<EntityPtr> bombs = b.s.b.made("decal_stage_21_kingpin_bomb");
        const std::vector<EntityPtr> camps = b.s.b.made("fx_stage_21_destroy_camp");
        if (c.thrown) {
            ASSERT_EQ(bombs.size(), 1u);
            EXPECT_TRUE(same(free_field(*bombs[0], "on_hit"), Value(b.on_hit)));
            EXPECT_TRUE(camps.empty());
        } else {
            EXPECT_TRUE(bombs.empty());
            EXPECT_TRUE(b.on_hit->get("covered").truthy());
        }
        EXPECT_TRUE(free_field(*b.boss, "bomb").is_nil());
    }
}

TEST(BanditBoss, ItsSecondFormIsFoundByTemplateAndItsDeathSendsBossKilledFirst) {
    BossScene b;
    SignalLog killed(*b.s.store().services.signals, "boss-killed");
    b.start(false);
    b.s.run(0.5);
    b.boss->health->hp = 0;
    b.s.run(0.5);
    EXPECT_TRUE(b.s.b.made("enemy_boss_bandit_spawn").empty());
    b.s.run(0.6);  // defeat_in, defeat_loop, then the spawn time
    const std::vector<EntityPtr> second = b.s.b.made("enemy_boss_bandit_spawn");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->nav_path->pi, b.boss->nav_path->pi);
    EXPECT_TRUE(killed.calls.empty());  // the first form sends nothing
    b.s.run(1);
    second[0]->health->hp = 0;
    b.s.b.ticks(3);
    ASSERT_EQ(killed.calls.size(), 1u);
    EXPECT_EQ(killed.calls[0][0], Value(static_cast<double>(second[0]->id)));
    EXPECT_EQ(second[0]->render->sprites[0]->name, Name("death_in"));
}

TEST(BanditBoss, TheCartCrushesThePlayersUnitsButNeverEnemies) {
    BossScene b;
    b.start(false);
    b.boss->motion->max_speed = 0;
    b.s.run(0.2);
    EntityPtr soldier = b.s.unit_at("scene_soldier", {b.boss->pos->x + 20, b.boss->pos->y});
    EntityPtr enemy = b.s.unit_at("scene_enemy", {b.boss->pos->x - 20, b.boss->pos->y});
    b.s.run(0.7);
    EXPECT_TRUE(soldier->health->dead);
    EXPECT_FALSE(enemy->health->dead);
}

TEST(BanditBoss, ItsShadowsWalkTheSideLanesBehindItAndPayNothing) {
    for (double qty : {1.0, 2.0}) {
        SCOPED_TRACE(qty);
        BossScene b;
        b.start(false);
        b.boss->motion->max_speed = 0;
        Attack& summon = *b.boss->timed_attacks->list[1];
        summon.cooldown = 1;
        summon.extra.set("spawns_qty", qty);
        b.s.run(1.6);
        const std::vector<EntityPtr> shadows = b.s.b.made("t_shadow");
        ASSERT_EQ(shadows.size(), static_cast<std::size_t>(qty));
        const int smaller_y = node(b.s, 2, 15).y < node(b.s, 3, 15).y ? 2 : 3;
        EXPECT_EQ(shadows[0]->nav_path->spi, smaller_y);
        EXPECT_EQ(shadows[0]->nav_path->ni, 15);
        for (const EntityPtr& e : shadows) EXPECT_EQ(e->enemy->gold, 0);
    }
}

TEST(BanditBoss, ASilencedBossStillBuffsTheEnemiesAroundIt) {
    BossScene b;
    b.start(false);
    b.boss->motion->max_speed = 0;
    b.boss->enemy->can_do_magic = false;
    b.boss->timed_attacks->list[0]->cooldown = 1;
    EntityPtr ally = b.s.unit_at("scene_enemy", {b.boss->pos->x + 50, b.boss->pos->y});
    b.s.run(2);
    ASSERT_EQ(b.s.b.made("t_boss_buff").size(), 1u);
    bool buffed = false;
    for (const EntityPtr& m : b.s.b.made("t_buffed")) buffed = buffed || m->modifier->target_id == ally->id;
    EXPECT_TRUE(buffed);
}

TEST(BanditBoss, TheFirstFormsInformationShowsTheSecondFormsDamage) {
    BossScene b;
    b.start(false);
    const TablePtr info = b.boss->info->fn(b.boss, b.s.store());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->get("damage_min"), Value(150));
    EXPECT_EQ(info->get("damage_max"), Value(200));
}

// The game's buff makes the enemies around the boss hit harder and walk
// faster, 1.5 times each, for its 5 s; the player's soldiers get neither.
TEST(BanditBoss, TheGamesBuffSpeedsUpAndStrengthensTheEnemiesAroundTheBossForItsTime) {
    enemy_test::GameEnemyScene s;
    EntityPtr boss = s.unit_at("scene_enemy", {300, 300});
    EntityPtr ally = s.unit_at("scene_enemy", {340, 300});
    ally->motion->max_speed = 20;
    EntityPtr soldier = s.unit_at("scene_soldier", {260, 300});
    const double soldier_speed = soldier->motion->max_speed;
    EntityPtr aura = s.b.db().create_entity("aura_boss_bandit_buff");
    aura->aura->source_id = boss->id;
    queue_insert(s.store(), aura);
    s.run(0.2);
    EXPECT_DOUBLE_EQ(ally->motion->max_speed, 30);
    EXPECT_DOUBLE_EQ(ally->unit->damage_factor, 1.5);
    EXPECT_DOUBLE_EQ(soldier->motion->max_speed, soldier_speed);
    s.run(5);
    EXPECT_DOUBLE_EQ(ally->motion->max_speed, 20);
    EXPECT_DOUBLE_EQ(ally->unit->damage_factor, 1);
}

}  // namespace
}  // namespace zq::game

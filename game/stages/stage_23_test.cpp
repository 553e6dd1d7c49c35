// Stage 23 on the game's own data: played whole by its plan and without
// one; the druid tower's powers bought through its ring, its bear, rocks,
// heals and talk; the old brewer's mushrooms tapped through the GUI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/script/damage_records.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "framework/ui/kit_views.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/gui/gui_play_test_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_23.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using gui_play_kit::GuiPlay;
using gui_play_kit::GuiPlayOptions;
using gui_play_kit::SignalCount;
using gui_play_kit::tap;

using stage_play_kit::program;

constexpr stage_play_kit::LevelOptions options{"level23"};

using stage_play_kit::clear_enemies;

Table* power(const Entity& tower, std::string_view name) { return tower.powers->extra.get(name).if_table(); }

double level_of(const Entity& tower, std::string_view name) { return power(tower, name)->get("level").number_or(0); }

const Entity* layer(Store& store, std::string_view image) {
    for (const auto& [id, e] : store.entities)
        if (e->template_name.view() == "decal_background" && e->render->sprites[0]->name == Name(image)) return e.get();
    return nullptr;
}

// ---- the whole stage ----

// The plan buys the druid's powers with the ring's step: by the tower's
// template and the power's name, each level once its price is there.
TEST(Stage23Play, ThePlanBuysBothPowersToTheirTop) {
    StageRunOptions o = options();
    o.plan = "game/stages/testdata/level23_win.plan";
    StrictStageRun run(program(), o);
    Store& store = run.store();
    EntityPtr druid;
    while (!run.over() && (!druid || level_of(*druid, "skill_a") < 2 || level_of(*druid, "skill_b") < 2)) {
        run.tick();
        if (!druid) {
            const std::vector<EntityPtr> all = find_all_t(&store, "tower_stage_23_druid");
            if (!all.empty()) druid = all.front();
        }
    }
    ASSERT_TRUE(druid);
    EXPECT_EQ(level_of(*druid, "skill_a"), 2);
    EXPECT_EQ(level_of(*druid, "skill_b"), 2);
    run.tick();
    EXPECT_EQ(find_all_t(&store, "soldier_stage_23_druid_bear_2").size(), 1u) << "the second bear keeps the slot";
    for (const char* image : {"Stage23_0002", "Stage23_0003", "Stage23_0004", "Stage23_0005"}) {
        ASSERT_TRUE(layer(store, image)) << image;
        EXPECT_FALSE(layer(store, image)->render->sprites[0]->hidden) << image << " raised by its level";
    }
    EXPECT_EQ(run.report().errors, 0);
}

TEST(Stage23Play, TheScriptNamesWhatItsLevelDataMustHold) {
    const StageScriptTable table = [] {
        StageScriptTable t;
        add_stage_scripts_23(t);
        return t;
    }();
    ASSERT_TRUE(table.contains("level23"));
    const StageScript& s = table.at("level23");
    ASSERT_EQ(s.needs.size(), 1u);
    std::vector<std::string> named;
    for (const LevelNeed::Entities& e : s.needs.front().entities) named.push_back(e.template_name);
    for (const char* t : {"tower_stage_23_druid", "decal_stage_23_brewer", "decal_stage_23_brewer_cauldron",
                          "decal_stage_23_brewer_mushroom_azul", "decal_stage_23_brewer_mushroom_rojo",
                          "decal_background"})
        EXPECT_NE(std::find(named.begin(), named.end(), t), named.end()) << t;
    StageRun run(program(), options());
    run.tick();
    run.tick();
    EXPECT_EQ(run.report().errors, 0) << "the game's level data meets them";
}

// ---- the druid tower, bought through its ring ----

struct DruidPlay : ::testing::Test {
    GuiPlay play{GuiPlayOptions{.level = "level23"}};
    EntityPtr druid = play.find("tower_stage_23_druid");
    void SetUp() override {
        ASSERT_TRUE(druid);
        play.store().lives = 1000;
    }
    // Frames with the enemies taken away.
    bool quietly_until(const std::function<bool()>& done, double seconds) {
        return play.play_until([&] {
            clear_enemies(play.store());
            return done();
        }, seconds);
    }
    // The ring's button of `power`, armed and confirmed.
    void buy(const std::string& power) {
        if (play.gui->menu_entity() != druid) tap(play, druid);
        ASSERT_EQ(play.gui->menu_entity(), druid) << "a tap on the druid opens his ring";
        const std::string button = "tower_menu_upgrade_power_" + power;
        play.click_view(button);
        play.click_view(button);
        play.frames(2);
    }
    std::vector<EntityPtr> bears() {
        std::vector<EntityPtr> out;
        for (const char* t : {"soldier_stage_23_druid_bear_1", "soldier_stage_23_druid_bear_2"})
            for (const EntityPtr& b : play.find_all(t))
                if (!b->pending_removal) out.push_back(b);
        return out;
    }
};

// The info bar tells the tapped tower's own numbers: the druid his rocks,
// not the bear he has yet to call.
TEST_F(DruidPlay, TheInfoBarShowsTheDruidsOwnRocks) {
    const auto shown = [&](int type, const char* id) {
        ZView* group = play.view("infobar_stats_type_" + std::to_string(type));
        auto* label = group ? dynamic_cast<ZLabel*>(group->ci(id)) : nullptr;
        return label ? label->text : std::string("<no label>");
    };
    const auto range = [](double lo, double hi) {
        return std::to_string(static_cast<long long>(std::ceil(lo))) + "-" + std::to_string(static_cast<long long>(std::ceil(hi)));
    };
    const EntityPtr rock = play.store().services.db->find_template("bomb_stage_23_druid_rock");
    ASSERT_TRUE(rock && rock->bullet);
    tap(play, druid);
    play.frames(2);
    ASSERT_EQ(play.gui->infobar_type(), 3) << "a tower that throws, not a barrack";
    EXPECT_TRUE(play.view_at("infobar_stats_type_4").hidden);
    const DamageBounds thrown = bullet_damage_bounds(*rock->bullet);
    EXPECT_NE(shown(3, "damage").find(range(thrown.min * druid->tower->damage_factor, thrown.max * druid->tower->damage_factor)),
              std::string::npos)
        << shown(3, "damage");
}

TEST_F(DruidPlay, TheFirstBearLevelSummonsABearAtTheRallyPointAndRaisesItsLayer) {
    EXPECT_TRUE(bears().empty()) << "no bear before skill_b";
    ASSERT_TRUE(layer(play.store(), "Stage23_0004")->render->sprites[0]->hidden);
    play.store().player_gold = 1000;
    const double price = *tower_power_price(*druid, "skill_b");
    buy("skill_b");
    EXPECT_EQ(play.store().player_gold, 1000 - price);
    EXPECT_EQ(level_of(*druid, "skill_b"), 1);
    ASSERT_EQ(bears().size(), 1u);
    const EntityPtr bear = bears().front();
    const Vec2 rally{druid->tower->default_rally_pos->x, druid->tower->default_rally_pos->y};
    EXPECT_LT(distance(where(*bear), rally), 1) << "summoned at the default rally point";
    EXPECT_EQ(play.find_all("fx_stage_23_druid_bear_summon").size(), 1u);
    EXPECT_TRUE(bear->render->sprites[0]->hidden) << "hidden while its summoning mark plays";
    EXPECT_FALSE(layer(play.store(), "Stage23_0004")->render->sprites[0]->hidden);
    EXPECT_EQ(play.find_all("fx_stage_23_druid_unlock").size(), 1u);
    EXPECT_TRUE(layer(play.store(), "Stage23_0002")->render->sprites[0]->hidden) << "skill_a's layer waits";
    ASSERT_TRUE(quietly_until([&] { return bear->render->sprites[0]->name == Name("in"); }, 3));
    EXPECT_TRUE(bear->health_bar->hidden) << "no health bar during the entrance";
    ASSERT_TRUE(quietly_until([&] { return !bear->health_bar->hidden; }, 3));
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

TEST_F(DruidPlay, TheSecondBearLevelReplacesTheLivingBearInPlace) {
    play.store().player_gold = 2000;
    buy("skill_b");
    const EntityPtr first = bears().front();
    ASSERT_TRUE(quietly_until([&] { return !first->health_bar->hidden; }, 5));
    first->pos->x += 20;  // where the fight took it
    buy("skill_b");
    ASSERT_EQ(bears().size(), 1u);
    const EntityPtr second = bears().front();
    EXPECT_EQ(second->template_name, Name("soldier_stage_23_druid_bear_2"));
    EXPECT_LT(distance(where(*second), where(*first)), 1) << "in the old bear's place, off the rally point";
    EXPECT_GT(distance(where(*second), Vec2{druid->barrack->rally_pos->x, druid->barrack->rally_pos->y}), 10);
    EXPECT_TRUE(first->health->dead) << "the old bear is gone";
    EXPECT_TRUE(first->extra.get("_replaced").truthy());
    EXPECT_TRUE(quietly_until([&] { return second->render->sprites[0]->name == Name("lvl_up"); }, 1))
        << "an upgraded bear plays its level-up";
    EXPECT_FALSE(second->render->sprites[0]->hidden) << "an upgraded bear is not summoned again";
    EXPECT_EQ(play.find_all("fx_stage_23_druid_bear_summon").size(), 0u) << "the first summoning mark has played out";
    EXPECT_EQ(druid->barrack->soldiers, std::vector<EntityId>{second->id});
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// A dead bear's body leaves; the bear that takes its slot stands there and
// walks to the rally point the player moved meanwhile.
TEST_F(DruidPlay, ADeadBearIsReplacedAtItsBodyAndItsSuccessorTakesTheNewRallyPoint) {
    play.store().player_gold = 1000;
    buy("skill_b");
    const EntityPtr bear = bears().front();
    ASSERT_TRUE(quietly_until([&] { return !bear->health_bar->hidden; }, 5));
    bear->health->hp = 0;
    bear->health->dead = true;
    bear->health->delete_after = now(play.store()) + 1;
    play.frames(2);
    const Vec2 body = where(*bear);
    // The player moves the rally point while the bear is dead.
    if (play.gui->menu_entity() != druid) tap(play, druid);
    ASSERT_EQ(play.gui->menu_entity(), druid);
    play.click_view("tower_menu_tw_rally");
    const Vec2 to{740, 440};
    play.click_world(to);
    play.frames(1);
    ASSERT_TRUE(quietly_until([&] { return !play.store().entities.contains(bear->id); }, 5));
    play.frames(2);
    ASSERT_EQ(bears().size(), 1u);
    const EntityPtr next = bears().front();
    EXPECT_NE(next->id, bear->id);
    EXPECT_LT(distance(where(*next), body), 1) << "it stands at the body";
    EXPECT_FALSE(next->extra.get("_summon").truthy()) << "not summoned";
    EXPECT_EQ(play.find_all("fx_stage_23_druid_bear_summon").size(), 0u);
    EXPECT_EQ(next->render->sprites[0]->name, Name("in"));
    ASSERT_TRUE(quietly_until([&] { return distance(where(*next), to) < 5; }, 15)) << "it walks to the new point";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// A bear killed while it plays its entrance never shows its health bar and
// goes straight into its death.
TEST_F(DruidPlay, ABearKilledInItsEntranceNeverShowsItsHealthBar) {
    play.store().player_gold = 1000;
    buy("skill_b");
    const EntityPtr bear = bears().front();
    ASSERT_TRUE(quietly_until([&] { return bear->render->sprites[0]->name == Name("in"); }, 3));
    bear->health->hp = 0;
    bear->health->dead = true;
    ASSERT_TRUE(quietly_until([&] { return bear->render->sprites[0]->name == Name("death"); }, 3));
    play.frames(30 * 2);
    EXPECT_TRUE(bear->health_bar->hidden);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// skill_a sets its level's rock damage; the info rounds each bound up after
// the tower's damage factor, and shows the potion's factor while it runs.
TEST_F(DruidPlay, SkillASetsTheRockDamageAndTheInfoRoundsUpAfterTheFactor) {
    const Table* a = power(*druid, "skill_a");
    const auto entry = [&](const char* key, int level) {
        return a->get(key).if_table()->array()[static_cast<std::size_t>(level - 1)].number_or(0);
    };
    const auto info = [&] {
        return play.store().services.db->scripts()["tower_stage_23_druid"].get_info(druid, play.store());
    };
    play.store().player_gold = 1000;
    buy("skill_a");
    ASSERT_EQ(level_of(*druid, "skill_a"), 1);
    druid->tower->damage_factor = 1.5;
    const TablePtr shown = info();
    EXPECT_EQ(shown->get("damage_min").number_or(0), std::ceil(entry("damage_min", 1) * 1.5));
    EXPECT_EQ(shown->get("damage_max").number_or(0), std::ceil(entry("damage_max", 1) * 1.5));
    EXPECT_FALSE(layer(play.store(), "Stage23_0002")->render->sprites[0]->hidden);
    druid->tower->damage_factor = 1;
    // A rock thrown now carries the bought damage.
    play.store().lives = 1000;
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, [&] { return !play.find_all("bomb_stage_23_druid_rock").empty(); }, 90));
    const EntityPtr rock = play.find_all("bomb_stage_23_druid_rock").front();
    EXPECT_EQ(rock->bullet->damage_min.number_or(0), entry("damage_min", 1));
    EXPECT_EQ(rock->bullet->damage_max.number_or(0), entry("damage_max", 1));
    EXPECT_EQ(rock->bullet->source_id, druid->id);
}

// A layer the level data lacks is logged once; the purchase still brings
// its bear and the tower goes on throwing.
TEST_F(DruidPlay, AMissingBackgroundLayerIsLoggedAndTheTowerKeepsWorking) {
    for (const auto& [id, e] : play.store().entities)
        if (e->template_name.view() == "decal_background" && e->render->sprites[0]->name == Name("Stage23_0004"))
            queue_remove(play.store(), e);
    play.frames(1);
    play.store().player_gold = 1000;
    buy("skill_b");
    const std::vector<std::string> errors = play.lines(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("stage 23 druid: missing background layer Stage23_0004"), std::string::npos);
    EXPECT_EQ(bears().size(), 1u) << "the bear comes all the same";
    EXPECT_EQ(play.find_all("fx_stage_23_druid_unlock").size(), 0u) << "no burst where nothing is raised";
    ASSERT_TRUE(gui_play_kit::play_calling_waves(play, [&] { return !play.find_all("bomb_stage_23_druid_rock").empty(); }, 90))
        << "the tower's routine lives on";
    play.store().player_gold = 1000;
    buy("skill_a");
    EXPECT_EQ(level_of(*druid, "skill_a"), 1);
    EXPECT_FALSE(layer(play.store(), "Stage23_0002")->render->sprites[0]->hidden) << "the next layer rises";
}

// ---- heals ----

struct HealStage : ::testing::Test {
    StrictStageRun run{program(), options()};
    Store& store = run.store();
    EntityPtr druid;
    void SetUp() override {
        stage_play_kit::tick_until(run, [&] { return !find_all_t(&store, "tower_stage_23_druid").empty(); });
        druid = find_all_t(&store, "tower_stage_23_druid").front();
        store.lives = 1000;
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            clear_enemies(store);
            run.tick();
        }
    }
    EntityPtr hurt_soldier(Vec2 at) {
        EntityPtr s = make_at(store, "soldier_militia", at);
        s->health->hp_max = 500;
        s->health->hp = 100;
        s->regen->health = 0;
        queue_insert(store, s);
        return s;
    }
    std::vector<EntityPtr> heals() { return find_all_t(&store, "mod_stage_23_druid_heal"); }
    bool until(const std::function<bool()>& done, int max_ticks) {
        for (int i = 0; i < max_ticks && !done(); ++i) ticks(1);
        return done();
    }
};

// The first heal waits for an injured ally; it reaches allies far from the
// rocks' range, and a window heals at most its limit of them once each.
TEST_F(HealStage, AHealWaitsForAnInjuredAllyReachesTheWholeStageAndKeepsItsLimit) {
    druid->extra.set("heal_cooldown_min", 1);
    druid->extra.set("heal_cooldown_max", 1);
    druid->extra.set("heal_max_targets", 2);
    // Past the first heal's wait: nobody is hurt, so no heal.
    EXPECT_FALSE(until([&] { return druid->render->sprites[0]->name == Name("healing_in"); }, 30 * 25));
    const EntityPtr far = hurt_soldier({80, 700});  // far out of the rocks' reach
    ticks(2);
    ASSERT_TRUE(until([&] { return !heals().empty(); }, 30 * 3)) << "looked for again a second later";
    druid->extra.set("heal_cooldown_min", 1000);  // no second heal in this test
    druid->extra.set("heal_cooldown_max", 1000);
    EXPECT_EQ(heals().front()->modifier->target_id, far->id);
    // Two more are hurt during the window: one of them is healed.
    hurt_soldier({150, 650});
    hurt_soldier({200, 600});
    ticks(30 * 2);
    std::set<EntityId> healed;
    for (const EntityPtr& m : heals()) healed.insert(*m->modifier->target_id);
    EXPECT_EQ(healed.size(), 2u) << "heal_max_targets 2";
    EXPECT_EQ(heals().size(), 2u) << "once each";
    EXPECT_EQ(find_all_t(&store, "controller_stage_23_druid_heal_fx").size(), 1u);
    ticks(30 * 8);
    EXPECT_GT(far->health->hp, 100) << "the heal gave health";
    EXPECT_TRUE(find_all_t(&store, "controller_stage_23_druid_heal_fx").empty()) << "the marks' controller left";
    EXPECT_EQ(run.report().errors, 0);
}

// The heal's marks fall inside the ring around the druid.
TEST_F(HealStage, TheHealMarksFallOnTheRingAroundTheController) {
    hurt_soldier({300, 600});
    druid->extra.set("heal_cooldown_min", 0.5);
    druid->extra.set("heal_cooldown_max", 0.5);
    ASSERT_TRUE(until([&] { return !find_all_t(&store, "controller_stage_23_druid_heal_fx").empty(); }, 30 * 25));
    const EntityPtr c = find_all_t(&store, "controller_stage_23_druid_heal_fx").front();
    const Vec2 centre = where(*c) + *point_of(c->extra.get("path_fx_center_offset"));
    const double rmin = c->extra.get("path_fx_radius_min").number_or(0);
    const double rmax = c->extra.get("path_fx_radius_max").number_or(0);
    const double amin = c->extra.get("path_fx_aspect_min").number_or(0);
    const double amax = c->extra.get("path_fx_aspect_max").number_or(0);
    std::set<EntityId> seen;
    for (int i = 0; i < 30 * 3; ++i) {
        ticks(1);
        for (const EntityPtr& m : find_all_t(&store, "decal_stage_23_druid_heal_mark")) {
            if (!seen.insert(m->id).second) continue;
            const Vec2 d = where(*m) - centre;
            EXPECT_GT(std::pow(d.x / rmin, 2) + std::pow(d.y / (rmin * amin), 2), 1) << "outside the inner ellipse";
            EXPECT_LE(std::pow(d.x / rmax, 2) + std::pow(d.y / (rmax * amax), 2), 1 + 1e-9) << "inside the outer";
        }
    }
    EXPECT_GT(seen.size(), 5u);
}

// ---- rocks ----

// An elf standing still on the road, the only one on the stage.
struct RockStage : HealStage {
    std::set<EntityId> kept;
    void ticks(int n) {
        for (int i = 0; i < n; ++i) {
            for (const auto& [id, e] : store.entities)
                if (e->enemy && !e->pending_removal && !kept.contains(id)) queue_remove(store, e);
            run.tick();
        }
    }
    EntityPtr elf_at(int ni) {
        const std::optional<Vec2> at = store.services.path_db->node_pos({1, 1, ni});
        EntityPtr e = make_at(store, "enemy_bandit", at.value_or(Vec2{}));
        e->nav_path->pi = 1;
        e->nav_path->ni = ni;
        e->motion->max_speed = 0;
        e->health->hp_max = 1e6;
        e->health->hp = 1e6;
        kept.insert(e->id);
        queue_insert(store, e);
        ticks(1);
        e->nav_path->ni = ni;  // its insertion set it on its road's start
        return e;
    }
    // Seconds from the start of a throw to its rock; with `then` the target
    // leaves during the wind-up and an elf stands at node `then` instead.
    double throw_to_rock(int first_ni, std::optional<int> then) {
        // The elves of an earlier throw leave, and its throw ends.
        kept.clear();
        ticks(30 * 4);
        const EntityPtr first = elf_at(first_ni);
        double started = -1;
        for (int i = 0; i < 30 * 20; ++i) {
            ticks(1);
            const Name anim = druid->render->sprites[0]->name;
            if (started < 0 && (anim == Name("attack_up") || anim == Name("attack_down"))) {
                started = now(store);
                if (then) {
                    kept.erase(first->id);
                    elf_at(*then);
                }
            }
            if (started >= 0 && !find_all_t(&store, "bomb_stage_23_druid_rock").empty()) return now(store) - started;
        }
        return -1;
    }
    // The node of road 1 nearest to x.
    int node_near_x(double x) {
        const Lane& lane = *store.services.path_db->path(1, 1);
        int best = 1;
        for (std::size_t i = 0; i < lane.size(); ++i)
            if (std::abs(lane[i].x - x) < std::abs(lane[static_cast<std::size_t>(best - 1)].x - x)) best = static_cast<int>(i + 1);
        return best;
    }
};

TEST_F(RockStage, AThrowHoldsWhenItsRockMustGoToTheOtherSideAndNotOtherwise) {
    const double shoot = druid->extra.get("shoot_time").number_or(0);
    const double hold = druid->extra.get("retarget_delay").number_or(0);
    ASSERT_GT(hold, 0);
    const double x = where(*druid).x;
    const double same = throw_to_rock(node_near_x(x - 100), std::nullopt);
    EXPECT_NEAR(same, shoot, 2.0 / 30) << "the same target on the same side: no hold";
    const double turned = throw_to_rock(node_near_x(x - 100), node_near_x(x + 100));
    EXPECT_NEAR(turned, shoot + hold, 2.0 / 30) << "a new target on the other side: the throw holds";
    EXPECT_FALSE(druid->render->sprites[0]->flip_x) << "turned to the right, where the rock goes";
    EXPECT_EQ(run.report().errors, 0);
}

// ---- talk ----

// The first wave waits for the player's call: the druid says his intro
// texts once meanwhile, and none of his idle ones.
TEST_F(DruidPlay, TheIntroTextsComeOnceBeforeTheFirstWave) {
    std::vector<std::string> said;
    const Subscription sub = play.store().services.signals->subscribe(
        "show-balloon_tutorial-pos", [&](std::span<const Value> a) {
            if (a.size() >= 4 && a[0] == Value("S23_DRUID_IDLE")) said.push_back(std::string(a[3].string_or("")));
        });
    play.frames(30 * 30);
    EXPECT_EQ(play.store().wave_group_number, 0);
    EXPECT_EQ(said, (std::vector<std::string>{"STAGE_23_DRUID_INTRO_1", "STAGE_23_DRUID_INTRO_2"}));
}

// Once the waves run the idle texts come, never the same twice in a row,
// also where the deck is dealt again.
TEST_F(HealStage, IdleTextsNeverComeTwiceInARow) {
    std::vector<std::string> said;
    const Subscription sub = store.services.signals->subscribe("show-balloon_tutorial-pos", [&](std::span<const Value> a) {
        if (a.size() >= 4 && a[0] == Value("S23_DRUID_IDLE")) said.push_back(std::string(a[3].string_or("")));
    });
    ticks(30 * 420);
    const std::size_t deck = druid->extra.get("idle_taunts").if_table()->array().size();
    ASSERT_GT(said.size(), deck + 2) << "past a deck's refill";
    for (std::size_t i = 1; i < said.size(); ++i) {
        EXPECT_TRUE(said[i].starts_with("STAGE_23_DRUID_IDLE_")) << said[i];
        EXPECT_NE(said[i], said[i - 1]) << "text " << i;
    }
}

// ---- the bear's record ----

TEST(Stage23Bear, ItsInfoMultipliesTheRoundedBoundsByItsHitsPerSwing) {
    StrictStageRun run(program(), options());
    run.tick();
    Store& store = run.store();
    const EntityPtr bear = make_at(store, "soldier_stage_23_druid_bear_1", {500, 500});
    ASSERT_TRUE(bear);
    Attack& a = *bear->melee->attacks[0];
    a.damage_min = 3;
    a.damage_max = 5;
    a.hit_times = {0.1, 0.2, 0.3};
    const TablePtr info = store.services.db->scripts()["soldier_stage_23_druid_bear"].get_info(bear, store);
    EXPECT_EQ(info->get("damage_min").number_or(0), 9);
    EXPECT_EQ(info->get("damage_max").number_or(0), 15);
}

// ---- the brewer's mushrooms, tapped through the GUI ----

struct BrewerPlay : ::testing::Test {
    GuiPlay play{GuiPlayOptions{.level = "level23"}};
    EntityPtr brewer = play.find("decal_stage_23_brewer");
    std::vector<EntityPtr> mushrooms;
    void SetUp() override {
        ASSERT_TRUE(brewer);
        for (const char* t : {"decal_stage_23_brewer_mushroom_azul", "decal_stage_23_brewer_mushroom_amarillo",
                              "decal_stage_23_brewer_mushroom_rojo"})
            mushrooms.push_back(play.find(t));
        for (const EntityPtr& m : mushrooms) ASSERT_TRUE(m);
        play.store().lives = 1000;
    }
    bool quietly_until(const std::function<bool()>& done, double seconds) {
        return gui_play_kit::play_calling_waves(play, [&] {
            clear_enemies(play.store());
            return done();
        }, seconds);
    }
    bool all_grown() {
        return std::all_of(mushrooms.begin(), mushrooms.end(), [](const EntityPtr& m) { return m->ui->can_click; });
    }
    // The brewer's secret order, read off his picks: found by trying.
    bool attempt(const std::vector<EntityPtr>& order) {
        EXPECT_TRUE(quietly_until([&] { return all_grown() && brewer->extra.get("_accepting").truthy(); }, 90));
        SignalCount fix(play, {"get-your-fix-stage23"});
        const std::size_t potions = play.find_all("decal_stage_23_brewer_potion").size();
        for (const EntityPtr& m : order) {
            EXPECT_TRUE(quietly_until([&] { return brewer->extra.get("_accepting").truthy(); }, 10));
            tap(play, m);
            play.frames(1);
        }
        EXPECT_TRUE(quietly_until([&] { return brewer->render->sprites[0]->name == Name("sale_bien") ||
                                               brewer->render->sprites[0]->name == Name("sale_mal"); }, 15));
        const bool right = brewer->render->sprites[0]->name == Name("sale_bien");
        EXPECT_TRUE(quietly_until([&] { return brewer->render->sprites[0]->name == Name("idle"); }, 15));
        play.frames(2);
        EXPECT_EQ(play.find_all("decal_stage_23_brewer_potion").size() > potions || fix["get-your-fix-stage23"] > 0,
                  right);
        return right;
    }
};

TEST_F(BrewerPlay, MushroomsHideUntilTheFirstWaveAndTapsBeforeThenAreLost) {
    play.frames(30 * 10);
    EXPECT_EQ(play.store().wave_group_number, 0);
    for (const EntityPtr& m : mushrooms) {
        EXPECT_TRUE(m->render->sprites[0]->hidden);
        EXPECT_FALSE(m->ui->can_click);
        tap(play, m);
    }
    play.frames(2);
    EXPECT_TRUE(brewer->extra.get("_queue").if_table()->array().empty());
    ASSERT_TRUE(quietly_until([&] { return all_grown(); }, 60));
    EXPECT_GE(play.store().wave_group_number, 1);
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Every order of the three is tried until one is right; that one flings
// the potion, which buffs the tower's info; the solution then changes,
// while a wrong try leaves it as it was.
TEST_F(BrewerPlay, TheRightOrderFlingsThePotionAtTheDruidAndTheSolutionThenChanges) {
    const EntityPtr druid = play.find("tower_stage_23_druid");
    std::vector<int> order{0, 1, 2};
    std::vector<EntityPtr> solved;
    do {
        std::vector<EntityPtr> tried;
        for (const int i : order) tried.push_back(mushrooms[static_cast<std::size_t>(i)]);
        if (attempt(tried)) {
            solved = tried;
            break;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    ASSERT_FALSE(solved.empty()) << "one of the six orders is right";
    // The potion hits: the info shows the buffed cooldown while it lasts.
    const double cooldown = druid->extra.get("attack_cooldown").number_or(0);
    ASSERT_TRUE(quietly_until([&] { return druid->extra.get("attack_cooldown").number_or(0) < cooldown; }, 10));
    const TablePtr info = play.store().services.db->scripts()["tower_stage_23_druid"].get_info(druid, play.store());
    EXPECT_LT(info->get("cooldown").number_or(0), cooldown);
    ASSERT_TRUE(quietly_until([&] { return druid->extra.get("attack_cooldown").number_or(0) == cooldown; }, 30));
    EXPECT_FALSE(attempt(solved)) << "after a solved try the solution is another";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

// Two taps in one tick both join the queue; a tap while the brewer is
// busy with a pick is lost and the mushroom stays tappable.
TEST_F(BrewerPlay, TapsOnOneTickBothQueueAndATapWhileBusyIsLost) {
    ASSERT_TRUE(quietly_until([&] { return all_grown(); }, 60));
    // Two fingers on one tick: the command the GUI's tap gives, twice.
    ASSERT_TRUE(tap_entity(play.store(), mushrooms[0]).ok());
    ASSERT_TRUE(tap_entity(play.store(), mushrooms[1]).ok());
    play.frames(1);
    EXPECT_FALSE(mushrooms[0]->ui->can_click);
    EXPECT_FALSE(mushrooms[1]->ui->can_click);
    ASSERT_TRUE(quietly_until([&] { return !brewer->extra.get("_accepting").truthy(); }, 2));
    tap(play, mushrooms[2]);
    play.frames(1);
    EXPECT_TRUE(mushrooms[2]->ui->can_click) << "lost: it stays tappable";
    ASSERT_TRUE(quietly_until([&] { return brewer->render->sprites[0]->name ==
                                           Name(mushrooms[1]->extra.get("druid_anim").string_or("")); }, 10))
        << "the second pick follows the first";
    EXPECT_EQ(play.lines(LogLevel::error), std::vector<std::string>{});
}

}  // namespace
}  // namespace zq::game

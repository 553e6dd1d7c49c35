/*
 * Drives the side scripts through a simulated scene: the summoned unit's life and attacks, the two
 * tap eggs, the barrel's landing point and the spread arrow. Entities are spawned from their real
 * records, so the registered hooks and the game data are tested together. Taps are imitated by
 * setting `ui->clicked`, which the routines read on a later tick. Outcomes are read from the
 * entities, the recorded sounds and a SignalLog set up before the taps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "game/powers/powers_test_scene.hpp"
#include "game/powers/side_scripts.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

int ticks_for(PowerScene& scene, double s) { return static_cast<int>(std::lround(s / scene.store().tick_length)); }

bool in_world(PowerScene& scene, const EntityPtr& e) { return find_entity(scene.store(), e->id) == e; }

// Keeps the order of the requests, so a comparison checks the sequence as well as the set.
std::vector<std::string> sounds_of(PowerScene& scene) {
    std::vector<std::string> out;
    for (const auto& r : scene.sounds.requests) out.push_back(r.id);
    return out;
}

TEST(RaduzUnit, DiesAtTheEndOfItsTimeWhateverItIsDoing) {
    struct Case {
        const char* name;
        void (*meanwhile)(PowerScene&, const EntityPtr&);
    };
    // The enemy's 100000 hp keeps the fight going beyond the unit's 2 s, so the third row really
    // is cut off in the middle of it.
    const Case cases[] = {
        {"standing", [](PowerScene&, const EntityPtr&) {}},
        {"stunned", [](PowerScene&, const EntityPtr& u) { stun_inc(u); }},
        {"fighting", [](PowerScene& s, const EntityPtr&) { s.enemy_at(51)->health->hp_max = 100000; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PowerScene scene;
        // Set before the spawn, because the routine reads `duration` once when it starts.
        scene.tpl("hero_raduz_ulti_unit")->extra.set("duration", 2);
        const EntityPtr unit = scene.spawn_at("hero_raduz_ulti_unit", *scene.path_db.node_pos({1, 1, 50}));
        // The rally point is the unit's own place, so no walk gets in the way of what the case
        // tests.
        unit->nav_rally->pos = Ref<Pos>::make(Pos{pos_of(*unit).x, pos_of(*unit).y, {}});
        scene.ticks(2);
        c.meanwhile(scene, unit);
        // The checks fall at about 1.5, 2.5 and 3.5 s of a 2 s life: still alive, dead with its
        // death playing, and removed.
        scene.ticks(ticks_for(scene, 1.5));
        ASSERT_TRUE(in_world(scene, unit));
        EXPECT_GT(unit->health->hp.value_or(unit->health->hp_max), 0);
        scene.ticks(ticks_for(scene, 1));
        // Running out of time leaves hp at 0, just as being killed would.
        EXPECT_EQ(unit->health->hp, std::optional<double>(0));
        EXPECT_EQ(unit->vis->flags, F_FRIEND);
        scene.ticks(ticks_for(scene, 1));
        EXPECT_FALSE(in_world(scene, unit)) << "gone once its death has played";
    }
}

TEST(RaduzUnit, FightsWhatComesNearAndRegeneratesAtItsRallyPoint) {
    PowerScene scene;
    const EntityPtr unit = scene.spawn_at("hero_raduz_ulti_unit", *scene.path_db.node_pos({1, 1, 50}));
    unit->nav_rally->pos = Ref<Pos>::make(Pos{pos_of(*unit).x, pos_of(*unit).y, {}});
    scene.ticks(2);
    unit->health->hp = unit->health->hp_max - 100;
    scene.ticks(ticks_for(scene, 3));
    // Regeneration is checked before an enemy is placed, since the unit regenerates only when it
    // has no target. The fallback of 0 makes an unset hp fail instead of passing.
    EXPECT_GT(unit->health->hp.value_or(0), unit->health->hp_max - 100);
    const EntityPtr enemy = scene.enemy_at(51);
    scene.ticks(ticks_for(scene, 3));
    EXPECT_LT(enemy->health->hp.value_or(enemy->health->hp_max), enemy->health->hp_max);
}

// Once its cooldown has run, a group of `area_min_count` enemies around one
// node calls the strikes down on them; a smaller group only meets its blows.
TEST(RaduzUnit, AGroupLargeEnoughAroundANodeCallsTheStrikesDown) {
    // One group at the threshold and one just below it.
    for (const int group : {3, 2}) {
        SCOPED_TRACE(group);
        PowerScene scene;
        // Ties the 3 and 2 above to the game data: if the record's minimum changes, the test stops
        // here and not at a confusing later check.
        ASSERT_EQ(scene.tpl("hero_raduz_ulti_unit")->extra.get("area_min_count").number_or(0), 3);
        const EntityPtr unit = scene.spawn_at("hero_raduz_ulti_unit", *scene.path_db.node_pos({1, 1, 50}));
        unit->nav_rally->pos = Ref<Pos>::make(Pos{pos_of(*unit).x, pos_of(*unit).y, {}});
        std::vector<EntityPtr> foes;
        for (int i = 0; i < group; ++i) {
            // Spreads them over two neighbouring nodes: three foes stand on 50, 51 and 50.
            foes.push_back(scene.enemy_at(50 + i % 2));
            foes.back()->health->hp_max = 100000;
        }
        const double cooldown = unit->extra.get("area_cooldown").number_or(0);
        scene.ticks(ticks_for(scene, cooldown + 3));
        const double struck = unit->extra.get("area_ts").number_or(0);
        if (group == 3) {
            EXPECT_GT(struck, cooldown) << "the strikes came";
            const double area = unit->extra.get("area_damage").number_or(0);
            // At least, not exactly, because the unit's melee may have added to the strikes'
            // damage.
            for (const EntityPtr& f : foes) EXPECT_GE(100000 - f->health->hp.value_or(100000), area);
        } else {
            EXPECT_DOUBLE_EQ(struck, 0) << "no strikes for too small a group";
        }
    }
}

TEST(StageEasterEggs, TheMonkeyCannotBeTappedWhileAClickPlaysAndDancesOffAtTheThird) {
    PowerScene scene;
    SignalLog eggs{scene.stage.signals, "easter_egg_monkey_stage_20"};
    const EntityPtr monkey = scene.spawn_at("decal_stage_20_monkey", Vec2{300, 500});
    scene.ticks(2);
    for (int click = 1; click <= 3; ++click) {
        SCOPED_TRACE(click);
        ASSERT_TRUE(monkey->ui->can_click);
        monkey->ui->clicked = true;
        // Two ticks are enough for the routine to see the tap and switch `can_click` off; the half
        // second after them covers the click animation.
        scene.ticks(2);
        EXPECT_FALSE(monkey->ui->can_click) << "the input layer cannot tap it now";
        scene.ticks(ticks_for(scene, 0.5));
        if (click < 3) {
            EXPECT_EQ(monkey->render->sprites[0]->name.view(), "baile_loop");
        }
    }
    // Half a second after the third tap the stunned wait is still running, so the signal must not
    // be out yet. The 2 s below cover the rest of it and `click_4`.
    EXPECT_TRUE(eggs.calls.empty()) << "it stands stunned for a second first";
    scene.ticks(ticks_for(scene, 2));
    ASSERT_EQ(eggs.calls.size(), 1u);
    EXPECT_EQ(eggs.calls[0][0].number_or(0), static_cast<double>(monkey->id));
    EXPECT_EQ(monkey->render->sprites[0]->name.view(), "idle_nomonkey");
    EXPECT_FALSE(monkey->ui->can_click) << "after the egg it ignores everything";
    // Three sounds for four animations, as the last one plays silently.
    EXPECT_EQ(sounds_of(scene),
              (std::vector<std::string>{"Stage20MonkeyClick1", "Stage20MonkeyClick2", "Stage20MonkeyClick3"}));
}

TEST(StageEasterEggs, TheOwlsTapsDuringAClickCountAsOneAfterIt) {
    PowerScene scene;
    SignalLog eggs{scene.stage.signals, "easter_egg_owl_stage_19"};
    const EntityPtr owl = scene.spawn_at("decal_stage_19_owl", Vec2{300, 500});
    scene.ticks(2);
    owl->ui->clicked = true;
    scene.ticks(2);
    // They set the same flag again and again, so they add one click and the count reaches 2, not
    // 4. That is why only two sounds are heard and no signal yet.
    for (int i = 0; i < 3; ++i) {  // three taps while click 1 plays
        owl->ui->clicked = true;
        scene.ticks(1);
    }
    scene.ticks(ticks_for(scene, 2));
    EXPECT_EQ(sounds_of(scene), (std::vector<std::string>{"Stage19OwlClick1", "Stage19OwlClick2"}));
    EXPECT_TRUE(eggs.calls.empty());
    // This tap is the third counted click, which sends the signal and ends the routine.
    owl->ui->clicked = true;
    scene.ticks(ticks_for(scene, 1));
    EXPECT_EQ(eggs.calls.size(), 1u);
    owl->ui->clicked = true;
    scene.ticks(ticks_for(scene, 1));
    EXPECT_EQ(sounds_of(scene).size(), 3u) << "its routine has ended";
}

struct Throne {
    PowerScene scene;
    // Any entity will do as the throne, because the choice of landing point reads only its
    // `barrel` table.
    EntityPtr throne = scene.spawn_at("decal_stage_21_barrel_sign", Vec2{0, 0});
    Throne() {
        const auto zone = [](double x, double y, double range) {
            return Value(Table::make_record({{"pos", Value(Table::make_record({{"x", x}, {"y", y}}))}, {"range", range}}));
        };
        TablePtr zones = Table::make();
        zones->set(Key(1), zone(400, 310, 30));  // on the road
        zones->set(Key(2), zone(400, 600, 40));  // far from any road
        throne->extra.set("barrel", Value(Table::make_record({{"zones", Value(zones)}, {"paths", Value(Table::make({1}))}})));
        scene.ticks(1);
    }
    // Only `zone` decides the result; `enemy_t` is there to give the request its usual shape.
    std::optional<BarrelDest> pick(int zone) {
        const TablePtr req = Table::make_record({{"zone", zone}, {"enemy_t", "enemy_barrel"}});
        return stage_21_pick_barrel_dest(*throne, scene.store(), *req);
    }
};

TEST(Stage21Barrel, LandsOnASoldierInTheZoneOrOnTheRoadNearItAndNowhereElse) {
    Throne t;
    // No soldier: a point of the zone near the road, snapped to lane 1.
    const std::optional<BarrelDest> road = t.pick(1);
    ASSERT_TRUE(road);
    EXPECT_EQ(road->pi, 1);
    EXPECT_EQ(road->pos, *t.scene.path_db.node_pos({1, 1, road->ni}));
    // The zone reaches 30 from x 400; the other 6 allow for the shift when the point is snapped to
    // a node.
    EXPECT_NEAR(road->pos.x, 400, 36);
    // A soldier in the zone far from the road draws the barrel to the node nearest it.
    const EntityPtr soldier = t.scene.spawn_at("soldier_militia", Vec2{520, 590});
    // The soldier stands about 120 from the zone's centre at (400, 600), outside the old range of
    // 40 but within 150. The table is changed in place, so the next pick sees it.
    t.throne->extra.get("barrel").as_table()->get("zones").as_table()->get(Key(2)).as_table()->set("range", 150);
    t.scene.ticks(1);
    const std::optional<BarrelDest> on_soldier = t.pick(2);
    ASSERT_TRUE(on_soldier);
    // Only x is compared: the barrel lands on the road, well away from the soldier in y.
    EXPECT_NEAR(on_soldier->pos.x, 520, 3.5);
    // Far from every road and nobody there: no barrel.
    t.scene.stage.sim.queue_remove_entity(soldier);
    t.scene.ticks(1);
    // Back to the small range, where no point is near a road, so the eight random tries must fail
    // whatever they draw.
    t.throne->extra.get("barrel").as_table()->get("zones").as_table()->get(Key(2)).as_table()->set("range", 40);
    EXPECT_FALSE(t.pick(2));
    // A zone that does not exist throws nothing.
    EXPECT_FALSE(t.pick(7));
    const EntityPtr sign = stage_21_spawn_barrel_sign(*t.throne, t.scene.store(), *road);
    ASSERT_TRUE(sign);
    EXPECT_EQ(pos_of(*sign), road->pos);
}

TEST(TwilightHarasserArrow, AimsWithinItsSpreadAndFliesAsAFixedHeightArrow) {
    PowerScene scene;
    const EntityPtr soldier = scene.spawn_at("soldier_militia", Vec2{400, 300});
    scene.ticks(1);
    // The spread is random, so twenty arrows are tried to give a shot outside the limits a chance
    // to show.
    for (int i = 0; i < 20; ++i) {
        EntityPtr b = scene.db().create_entity("bullet_twilight_harasser");
        b->bullet->target_id = soldier->id;
        b->bullet->from = Vec2{200, 300};
        b->bullet->to = Vec2{400, 300};
        b->pos->x = 200;
        b->pos->y = 300;
        ASSERT_TRUE(b->main_script && b->main_script->insert);
        MainScript& script = *b->main_script;
        // Calls the hook directly, without putting the arrow in the world, so `to` is read before
        // the arrow has flown.
        ASSERT_TRUE(script.insert(b, scene.store(), script));
        EXPECT_GE(b->bullet->to->x, 385);
        EXPECT_LT(b->bullet->to->x, 415);
        EXPECT_GE(b->bullet->to->y, 292);
        EXPECT_LT(b->bullet->to->y, 308);
        // A flight time shows that the hook went on to the fixed-height insertion after shifting
        // the aim.
        EXPECT_GT(b->bullet->flight_time.value_or(0), 0);
    }
}

}  // namespace
}  // namespace zq::game

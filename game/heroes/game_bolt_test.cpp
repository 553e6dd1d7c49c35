// The game's magic bolt on Ravazu's real template: it follows its target,
// gives up one that jumps or dies, and hands its hit to its modifiers.
#include "game/heroes/game_bolt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/vis_flags.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

void bolt_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_bolt_enemy", 500);
    Catalogue c(db, TemplateOptions{});
    // Five seconds outlasts the two ticks the test waits after the bolt is gone.
    c.t("test_bolt_mod", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
    // A payload that stays to be read: what the black knights' bolt tells it.
    c.t("test_bolt_payload", "decal").set([](Entity& e) { e.extra.set("max_bounces", 1); });
}

// The stage-19 black knights' bolt, fired at an enemy far away.
struct KnightBolt {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&bolt_templates}};
    // Built from `b`, so it must be declared after it: members are constructed in order and
    // destroyed in reverse.
    hero_kit::StrictAnimations strict{b};
    EntityPtr enemy;
    EntityPtr bolt;
    // `edit` runs after the defaults are set and before the bolt is queued, so it can override any
    // of them and the insertion already sees the result.
    explicit KnightBolt(double tick, const std::function<void(Entity&)>& edit = nullptr) {
        b.start(tick);
        enemy = b.spawn_at("test_bolt_enemy", {1000, 300});
        b.ticks(1);
        bolt = b.db().create_entity("bullet_soldier_black_knight_stage_19");
        bolt->pos->x = 100;
        bolt->pos->y = 300;
        bolt->bullet->from = Vec2{100, 300};
        bolt->bullet->to = Vec2{1000, 300};
        bolt->bullet->target_id = enemy->id;
        // Aims at the enemy's own position, at the same height as the bolt, so the flight runs
        // along x alone and x is enough to measure the path.
        bolt->bullet->ignore_hit_offset = true;
        if (edit) edit(*bolt);
        b.stage.sim.queue_insert_entity(bolt);
    }
};

// Each case fires the same shot, lets it fly for a few ticks, applies its event and then waits for
// the bolt to leave the store. A hit must show in both the health and the modifier; a miss must
// show in neither, and its landing place is checked instead.
TEST(GameBolt, FollowsItsTargetAndGivesUpOneThatJumpsOrDies) {
    enum class Event { none, jump, death };
    struct Case {
        const char* name;
        Event event;
        bool hits;
    };
    for (const Case& c : {Case{"a target that stays is hit", Event::none, true},
                          Case{"a target that jumps away is given up", Event::jump, false},
                          Case{"a target that dies in flight takes nothing", Event::death, false}}) {
        SCOPED_TRACE(c.name);
        BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&bolt_templates}};
        hero_kit::StrictAnimations strict{b};
        b.start();
        EntityPtr enemy = b.spawn_at("test_bolt_enemy", {600, 300});
        b.ticks(1);
        const double hp = enemy->health->hp.value_or(0);
        EntityPtr bolt = b.db().create_entity("bolt_ravazu");
        bolt->pos->x = 300;
        bolt->pos->y = 300;
        bolt->bullet->from = Vec2{300, 300};
        bolt->bullet->to = Vec2{600, 300};
        bolt->bullet->target_id = enemy->id;
        // Equal bounds leave no spread in the damage, so the outcome does not hang on a roll.
        bolt->bullet->damage_min = 20;
        bolt->bullet->damage_max = 20;
        bolt->bullet->mod = Value("test_bolt_mod");
        b.stage.sim.queue_insert_entity(bolt);
        b.ticks(3);
        // Read before the event. A target that is kept would go on moving `to`, while a lost one
        // leaves it here, which the landing check relies on.
        const Vec2 aim = *bolt->bullet->to;
        // The whole shift happens between two ticks, so the bolt sees it as a single jump; it has
        // to exceed the template's `max_track_distance` for this case to work.
        if (c.event == Event::jump) enemy->pos->x += 400;
        // Only the flag changes. The health points stay as they were, so the comparison below
        // still tells whether the bolt did any damage.
        if (c.event == Event::death) enemy->health->dead = true;
        // `bolt` still holds the entity after it has left the store, which lets its last position
        // be read below.
        b.ticks_until([&] { return b.stage.store.entities.find(bolt->id) == b.stage.store.entities.end(); }, 300);
        // The landing only queues the damage and the modifier, so they are given time to take
        // effect.
        b.ticks(2);
        EXPECT_EQ(enemy->health->hp.value_or(0) < hp, c.hits);
        const std::vector<EntityPtr> mods = b.made("test_bolt_mod");
        ASSERT_EQ(mods.size(), c.hits ? 1u : 0u);
        if (c.hits) {
            // The modifier must name the bolt as its source, and its damage record must be the one
            // aimed at this enemy.
            EXPECT_EQ(mods[0]->modifier->source_id, bolt->id);
            ASSERT_TRUE(mods[0]->modifier->source_damage.record);
            EXPECT_EQ(mods[0]->modifier->source_damage->damage->target_id, enemy->id);
        } else {
            // Landed where it was aiming when the target was lost.
            EXPECT_NEAR(bolt->pos->x, aim.x, 1);
            EXPECT_NEAR(bolt->pos->y, aim.y, 1);
        }
    }
}

// Its speed grows in steps of a frame (1/30 s), at either tick length: the
// steps of min 30 and factor 0.5 are 60, 90, 150, 240, 360, 540 (its top).
TEST(BlackKnightBolt, TheSpeedGrowsByTheFrameAtEitherTickLength) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        KnightBolt k(tick);
        k.b.ticks(1);  // inserted: it does not move on that tick
        EXPECT_DOUBLE_EQ(k.bolt->pos->x, 100);
        // The number of ticks in one growth step: 1 at a tick of 1/30 s, 2 at 1/60 s.
        const int per_frame = static_cast<int>(std::lround(1 / (30 * tick)));
        double x = 100;
        // The top speed is listed twice to show that growth stops there.
        for (const double speed : {60.0, 90.0, 150.0, 240.0, 360.0, 540.0, 540.0}) {
            k.b.ticks(per_frame);
            EXPECT_NEAR(length(k.bolt->bullet->speed), speed, 1e-9);
            // Each speed holds for 1/30 s: 60 adds 2 and 90 adds 3, so x goes from 100 to 102 and
            // then 105.
            x += speed / 30;
            EXPECT_NEAR(k.bolt->pos->x, x, 1e-6) << "the same path at every tick length";
        }
    }
}

// Hit or miss its payload comes where it ends, told whether it hit, with the
// bounces of its level.
TEST(BlackKnightBolt, ThePayloadKnowsWhetherTheBoltHit) {
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump ? "the target jumps away" : "the target stays");
        KnightBolt k(1.0 / 30, [](Entity& e) {
            e.bullet->payload = BulletPayload{Name("test_bolt_payload"), {}};
            e.bullet->level = 2;
            // At level 2 the second entry, 3, is expected. It differs from its neighbours and from
            // the payload's own 1, so a wrong index or a skipped replacement would show.
            e.extra.set("ricochet_max_bounces", Value(Table::make({Value(2), Value(3), Value(4)})));
        });
        k.b.ticks(3);
        // A sideways jump within one tick, made once the bolt is under way, so the target is given
        // up in flight and not refused at insertion.
        if (jump) k.enemy->pos->y += 300;
        // Waits for the payload itself, which has to appear in both cases.
        k.b.ticks_until([&] { return !k.b.made("test_bolt_payload").empty(); }, 300);
        const std::vector<EntityPtr> p = k.b.made("test_bolt_payload");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0]->extra.get("missed").truthy(), jump);
        EXPECT_EQ(p[0]->extra.get("source_id").number_or(0), static_cast<double>(k.bolt->id));
        EXPECT_EQ(p[0]->extra.get("max_bounces").number_or(0), 3);
        // A missing health value counts as unhurt, so it cannot pass for a hit.
        EXPECT_EQ(k.enemy->health->hp.value_or(500) < 500, !jump);
    }
}

TEST(GameBolt, RefusesATargetThatBansRangedAttacks) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&bolt_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    EntityPtr enemy = b.spawn_at("test_bolt_enemy", {600, 300});
    // Adds the ranged ban to those the enemy already has. It is in place before the bolt is
    // queued, so the insertion check is what meets it.
    set_bans(*enemy->vis, enemy->vis->bans | F_RANGED);
    b.ticks(1);
    EntityPtr bolt = b.db().create_entity("bolt_ravazu");
    // Position and `from` keep their template values, since a refused bolt never flies.
    bolt->bullet->target_id = enemy->id;
    bolt->bullet->to = Vec2{600, 300};
    b.stage.sim.queue_insert_entity(bolt);
    b.ticks(2);
    EXPECT_EQ(b.stage.store.entities.find(bolt->id), b.stage.store.entities.end());
}

}  // namespace
}  // namespace zq::game

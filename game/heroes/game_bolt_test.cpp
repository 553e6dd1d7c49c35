// The game's magic bolt on Ravazu's real template: it follows its target,
// gives up one that jumps or dies, and hands its hit to its modifiers.
#include "game/heroes/game_bolt.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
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
    c.t("test_bolt_mod", "modifier").set([](Entity& e) { e.modifier->duration = 5; });
}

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
        bolt->bullet->damage_min = 20;
        bolt->bullet->damage_max = 20;
        bolt->bullet->mod = Value("test_bolt_mod");
        b.stage.sim.queue_insert_entity(bolt);
        b.ticks(3);
        const Vec2 aim = *bolt->bullet->to;
        if (c.event == Event::jump) enemy->pos->x += 400;
        if (c.event == Event::death) enemy->health->dead = true;
        b.ticks_until([&] { return b.stage.store.entities.find(bolt->id) == b.stage.store.entities.end(); }, 300);
        b.ticks(2);
        EXPECT_EQ(enemy->health->hp.value_or(0) < hp, c.hits);
        const std::vector<EntityPtr> mods = b.made("test_bolt_mod");
        ASSERT_EQ(mods.size(), c.hits ? 1u : 0u);
        if (c.hits) {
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

TEST(GameBolt, RefusesATargetThatBansRangedAttacks) {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&bolt_templates}};
    hero_kit::StrictAnimations strict{b};
    b.start();
    EntityPtr enemy = b.spawn_at("test_bolt_enemy", {600, 300});
    enemy->vis->bans |= F_RANGED;
    b.ticks(1);
    EntityPtr bolt = b.db().create_entity("bolt_ravazu");
    bolt->bullet->target_id = enemy->id;
    bolt->bullet->to = Vec2{600, 300};
    b.stage.sim.queue_insert_entity(bolt);
    b.ticks(2);
    EXPECT_EQ(b.stage.store.entities.find(bolt->id), b.stage.store.entities.end());
}

}  // namespace
}  // namespace zq::game

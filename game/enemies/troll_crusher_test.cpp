#include "game/enemies/troll_crusher.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/enemies/enemy_scene.hpp"

namespace zq::game {
namespace {

using enemy_test::EnemyScene;
using enemy_test::k_tick_rates;

// A 1 s wave over 100 units, a 3 s block.
void stun_templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("t_tower_stun", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 3;
            e.extra.set("max_delay", 1);
            e.extra.set("max_range", 100);
            e.extra.set("end_anim_duration", 0);
        })
        .main_script({"mod_troll_crusher_tower_stun.insert", "mod_troll_crusher_tower_stun.update",
                      "mod_troll_crusher_tower_stun.remove"});
    c.t("t_pound", "decal");
}

EntityPtr stun(EnemyScene& s, const EntityPtr& tower, const EntityPtr& pound) {
    EntityPtr m = s.b.db().create_entity("t_tower_stun");
    m->modifier->target_id = tower->id;
    if (pound) m->modifier->source_id = pound->id;
    s.store().services.simulation->queue_insert_entity(m);
    return m;
}

TEST(CrusherTowerStun, ReachesFartherTowersLaterAndBlocksForItsDuration) {
    struct Case {
        const char* name;
        double dist;
        bool pound_gone;
        double lands_at;  ///< seconds after insertion
    };
    const Case cases[] = {
        {"at the pound", 0, false, 0},
        {"half the range away", 50, false, 0.5},
        {"at the range", 100, false, 1},
        {"the pound already gone", 100, true, 0},
    };
    for (double tick : k_tick_rates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tick));
            EnemyScene s({&stun_templates}, tick);
            EntityPtr pound = s.unit_at("t_pound", {300, 300});
            EntityPtr tower = s.unit_at("scene_tower", {300 + c.dist, 300});
            if (c.pound_gone) {
                queue_remove(s.store(), pound);
                s.b.ticks(1);
            }
            EntityPtr m = stun(s, tower, pound);
            const int landed = s.b.ticks_until([&] { return tower->tower->blocked; }, s.ticks_of(3));
            EXPECT_NEAR(landed * tick, c.lands_at, 2 * tick);
            EXPECT_EQ(m->pos, tower->pos);
            const int freed = s.b.ticks_until([&] { return !tower->tower->blocked; }, s.ticks_of(5));
            EXPECT_NEAR(freed * tick, 3, 2 * tick);
            EXPECT_FALSE(s.b.in_world(m));
        }
    }
}

TEST(CrusherTowerStun, NestsWithOtherBlocksAndNeedsItsTower) {
    EnemyScene s({&stun_templates});
    EntityPtr pound = s.unit_at("t_pound", {300, 300});
    EntityPtr tower = s.unit_at("scene_tower", {300, 300});
    tower_block_inc(tower);
    EntityPtr m = stun(s, tower, pound);
    s.run(4);
    EXPECT_FALSE(s.b.in_world(m));
    EXPECT_TRUE(tower->tower->blocked);
    tower_block_dec(tower);
    EXPECT_FALSE(tower->tower->blocked);

    // Its tower gone before the wave arrives: it leaves without a block.
    EntityPtr far = s.unit_at("scene_tower", {400, 300});
    EntityPtr late = stun(s, far, pound);
    s.run(0.5);
    queue_remove(s.store(), far);
    s.run(1);
    EXPECT_FALSE(s.b.in_world(late));
    EXPECT_EQ(far->tower->block_count, 0);
    // Refused outright without a tower.
    EntityPtr none = s.b.db().create_entity("t_tower_stun");
    s.store().services.simulation->queue_insert_entity(none);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(none));
}

}  // namespace
}  // namespace zq::game

/*
 * Checks alive and find_sprite at their edges: empty handles, missing records, and sprite numbers
 * just inside and just outside the list.
 */
#include "framework/entity/entity_queries.hpp"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(EntityQueries, AliveNeedsAHealthRecordThatIsNotDead) {
    const auto with_health = [](bool dead) {
        EntityPtr e = Ref<Entity>::make();
        e->health = Ref<Health>::make();
        e->health->dead = dead;
        return e;
    };
    const struct {
        const char* what;
        EntityPtr e;
        bool alive;
    } cases[] = {
        {"an empty handle", EntityPtr(), false},
        {"no health record", Ref<Entity>::make(), false},
        {"dead", with_health(true), false},
        {"living", with_health(false), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(alive(c.e), c.alive) << c.what;
        // Only the handle form accepts an empty handle; the reference form needs an entity to
        // refer to.
        if (c.e) {
            EXPECT_EQ(alive(*c.e), c.alive) << c.what;
        }
    }
}

TEST(EntityQueries, FindSpriteCountsFromOneAndFindsNoneOutside) {
    // Without a render the answer is null before any sprite list is read.
    Entity bare;
    EXPECT_EQ(find_sprite(bare, 1), nullptr);
    Entity e;
    e.render = Ref<Render>::make();
    e.render->sprites.push_back(Ref<Sprite>::make());
    e.render->sprites.push_back(Ref<Sprite>::make());
    // Numbers start at 1, so 0 must be turned away before index - 1 wraps round.
    EXPECT_EQ(find_sprite(e, 0), nullptr);
    EXPECT_EQ(find_sprite(e, 1), e.render->sprites[0].get());
    EXPECT_EQ(find_sprite(e, 2), e.render->sprites[1].get());
    EXPECT_EQ(find_sprite(e, 3), nullptr);
}

}  // namespace
}  // namespace zq

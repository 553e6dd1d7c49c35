/*
 * Checks the stage objects through spawned entities, with the shadow's formula also called
 * directly. Settings go onto a template before the spawn, or onto the entity before its first
 * tick, because the scripts read them when they start. The ambient test watches the recorded sound
 * requests over a long run and measures the gaps between them.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/script/step_kit.hpp"
#include "game/powers/field_objects.hpp"
#include "game/powers/powers_test_scene.hpp"

namespace zq::game {
namespace {

using namespace powers_test;

TEST(SoldierShadow, ShrinksWithItsUnitsHeightAndGoesWhenTheUnitDies) {
    EXPECT_EQ(soldier_shadow_scale(0, 0.5, 60), 1);
    EXPECT_EQ(soldier_shadow_scale(60, 0.5, 60), 0.5);
    EXPECT_EQ(soldier_shadow_scale(30, 1, 60), 0.5);

    PowerScene scene;
    const EntityPtr unit = scene.spawn_at("soldier_militia", {300, 200});
    const EntityPtr shadow = scene.spawn_at("decal_soldier_shadow", {300, 200});
    // The shadow's routine looks up the id once at its start, so it must be there before the first
    // tick.
    shadow->extra.set("entity", static_cast<double>(unit->id));
    scene.ticks(2);
    EXPECT_EQ(shadow->render->sprites[0]->scale, (Vec2{1, 1}));
    // The first sprite's offset is the height the shadow reads.
    unit->render->sprites[0]->offset.y = 60;
    scene.ticks(1);
    EXPECT_EQ(shadow->render->sprites[0]->scale, (Vec2{0.5, 0.5}));
    unit->health->hp = 0;
    // Leaves time for the shadow to notice the death and for its queued removal to be carried out.
    scene.ticks(3);
    EXPECT_FALSE(scene.in_world(shadow));
}

TEST(HolderCapture, ItsAuraGetsTheCaptureFieldsAndTheTweenRunsOverTheCapture) {
    PowerScene scene;
    Catalogue(scene.db(), TemplateOptions{.target = scene.db().target})
        .t("power_test_capture_aura", "aura")
        .set([](Entity& e) {
            e.aura->cycle_time = 0.25;
            e.extra.set("capture_default_decrement_multiplier", 2);
        });
    // The insert hook reads these fields as the holder enters, so they are set on the template
    // before the spawn.
    Entity& t = *scene.tpl("tower_holder_capture");
    t.extra.set("aura_capture", "power_test_capture_aura");
    t.extra.set("capture_duration", 7);
    t.extra.set("spawn_delay", 3);
    const EntityPtr holder = scene.spawn_at("tower_holder_capture", {300, 200});
    scene.ticks(1);
    EXPECT_TRUE(scene.in_world(holder));
    EXPECT_EQ(holder->tween->props[0]->keys[1].if_table()->at(1), Value(7));
    const std::vector<EntityPtr> auras = scene.made("power_test_capture_aura");
    ASSERT_EQ(auras.size(), 1u);
    const EntityPtr& a = auras[0];
    EXPECT_EQ(a->aura->source_id, holder->id);
    EXPECT_EQ(a->extra.get("capture_duration"), Value(7));
    EXPECT_EQ(a->extra.get("spawn_delay"), Value(3));
    EXPECT_EQ(a->extra.get("capture_default_increment"), Value(0.25));
    // The cycle time of 0.25 times the multiplier of 2.
    EXPECT_EQ(a->extra.get("capture_default_decrement"), Value(0.5));
}

TEST(AmbientSounds, PauseWholeSecondsAndStopAfterTheFirstWaveWhenOnlyForPreparation) {
    for (const bool only_preparation : {false, true}) {
        SCOPED_TRACE(only_preparation);
        // Ticks of 0.1 s make the 600 steps below a minute, with the wave coming about halfway.
        PowerScene scene(1.0 / 10);
        Entity& t = *scene.tpl("background_sounds_zq5");
        t.extra.set("sounds", Table::make({"power_test_wind"}));
        t.extra.set("min_delay", 2);
        t.extra.set("max_delay", 4);
        t.extra.set("only_on_preparation", only_preparation);
        const EntityPtr player = scene.spawn("background_sounds_zq5");
        std::set<long> pauses;
        double last = 0;
        std::size_t heard = 0;
        for (int i = 0; i < 600; ++i) {
            scene.ticks(1);
            // Set after this step's tick, so a sound at step 300 still belongs to the preparation,
            // and none may follow it.
            if (i == 300) scene.store().wave_group_number = 1;
            const std::size_t n = scene.sounds.requests.size();
            if (n > heard) {
                heard = n;
                // The tick on which a sound is heard can lie a little past the whole second, hence
                // the rounding.
                pauses.insert(std::lround(scene.now() - last));
                last = scene.now();
                if (only_preparation) {
                    EXPECT_LE(i, 300);
                }
            }
        }
        for (long p : pauses) {
            EXPECT_GE(p, 2);
            EXPECT_LE(p, 4);
        }
        // The last pause is at most 4 s, so a player that must stop is long gone by the end.
        EXPECT_EQ(scene.in_world(player), !only_preparation);
    }
}

}  // namespace
}  // namespace zq::game

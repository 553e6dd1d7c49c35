// The wizard's disintegration modifier: who it stuns, what it strikes with,
// and that the stun it raised is lowered however it ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The boss and the miniboss name wizard_test_enemy as their parent, so it has to be registered
// before them. With its insert and update scripts cleared, a target runs no routine of its own,
// and what the tests measure comes from the modifier.
void register_wizard_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("wizard_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        // Sets the scale for the damage column below: a strike of 10 leaves 990, while a loss of
        // 1000 means death.
        e.health->hp_max = 1000;
    });
    // The flag is or-ed in, so flags taken from the parent stay set.
    c.t("wizard_test_boss", "wizard_test_enemy").set([](Entity& e) { e.vis->flags |= F_BOSS; });
    c.t("wizard_test_miniboss", "wizard_test_enemy").set([](Entity& e) { e.vis->flags |= F_MINIBOSS; });
}

// The data template with a strike that the target survives.
void register_weak_disintegration(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    // Names the tower's modifier as its parent, so this must be registered after the tower
    // templates. Only the damage and its type differ; the stun and the timing under test remain
    // those of the real modifier.
    c.t("weak_disintegrate_mod", "tower_arcane_wizard_ray_disintegrate_mod").set([](Entity& e) {
        e.modifier->extra.set("damage", 10);
        e.modifier->extra.set("damage_type", static_cast<double>(DAMAGE_TRUE));
    });
}

class WizardStage : public BehaviourStage {
public:
    WizardStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, &register_wizard_targets,
                          static_cast<Registration>(&register_game_tower_templates), &register_weak_disintegration}) {
        strict_animations(game_test::game_animation_keys());
        start();
    }
    // Target and level are filled in after the spawn, so call this between ticks and let the next
    // tick run the modifier with both set. Level 2 is what the 450 expected on bosses rests on.
    EntityPtr put(std::string_view mod, const EntityPtr& target) {
        EntityPtr m = spawn_at(mod, pos_of(*target));
        m->modifier->target_id = target->id;
        m->modifier->level = 2;
        return m;
    }
    // An hp not yet set counts as full health, so an untouched target reads as 0 lost.
    static double lost(const EntityPtr& e) { return e->health->hp_max - e->health->hp.value_or(e->health->hp_max); }
};

TEST(WizardDisintegration, StunsNonBossesUntilItEndsAndStrikes) {
    struct Case {
        const char* target;
        const char* mod;
        bool stunned_meanwhile;
        double damage;       // hit points lost once it struck
        bool dead;
    };
    const Case cases[] = {
        {"wizard_test_enemy", "weak_disintegrate_mod", true, 10, false},  // survivor is freed
        {"wizard_test_enemy", "tower_arcane_wizard_ray_disintegrate_mod", true, 1000, true},
        {"wizard_test_boss", "tower_arcane_wizard_ray_disintegrate_mod", false, 450, false},
        {"wizard_test_miniboss", "tower_arcane_wizard_ray_disintegrate_mod", false, 450, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + c.mod);
        WizardStage b;
        const EntityPtr enemy = b.spawn_at(c.target, {300, 300});
        b.ticks(1);
        const EntityPtr m = b.put(c.mod, enemy);
        // Must stay shorter than the modifier's duration, or the stun would be gone before it is
        // looked at.
        b.ticks(3);
        EXPECT_EQ(is_stunned(*enemy), c.stunned_meanwhile);
        b.ticks(30);
        EXPECT_FALSE(b.in_world(m));
        EXPECT_EQ(WizardStage::lost(enemy), c.damage);
        EXPECT_EQ(is_dead(*enemy), c.dead);
        // A killed target is left out, since the stun only has to be lowered on one that lives on.
        if (!c.dead) {
            EXPECT_FALSE(is_stunned(*enemy)) << "a survivor stays stunned";
        }
        EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
    }
}

// Removed before it strikes, it still takes back its stun, and only its
// own: a stun another effect holds stays.
TEST(WizardDisintegration, EarlyRemovalLowersOnlyItsOwnStun) {
    WizardStage b;
    const EntityPtr enemy = b.spawn_at("wizard_test_enemy", {300, 300});
    b.ticks(1);
    // Raises the count to 1, and the modifier makes it 2. Its removal must leave 1, still stunned,
    // and the stun_dec below brings it to 0. Lowering twice would fail the first check after the
    // removal, not lowering at all the second.
    stun_inc(enemy);  // another effect's stun
    const EntityPtr m = b.put("weak_disintegrate_mod", enemy);
    b.ticks(3);
    ASSERT_TRUE(is_stunned(*enemy));
    // Queued while the modifier still waits to strike, hence the expected loss of 0 at the end;
    // the removal takes effect in the tick that follows.
    b.stage.sim.queue_remove_entity(m);
    b.ticks(1);
    EXPECT_TRUE(is_stunned(*enemy)) << "the other effect's stun was lifted too";
    stun_dec(enemy);
    EXPECT_FALSE(is_stunned(*enemy)) << "the modifier's own stun was kept";
    EXPECT_EQ(WizardStage::lost(enemy), 0);
}

}  // namespace
}  // namespace zq::game

/*
 * Runs the game's modifier hooks in a staged simulation and checks what they leave on their
 * targets. The templates built here give the hooks small round numbers, and ModStage registers
 * them, starts the stage, spawns units and puts modifiers on them. A test then steps whole ticks
 * and reads the entities' fields, the log or whether an entity is still in the world. Stages are
 * built anew per test or per case, so edits to a template end with their stage. The one state
 * outside a stage is the stun counter, which its test sets to zero before counting.
 */
#include "game/modifiers/game_modifiers.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// Global because the hook table takes a plain function, which has nowhere else to keep a count.
int g_stuns_reached = 0;
bool counting_stun(const EntityPtr&, Store&, MainScript&) {
    ++g_stuns_reached;
    return true;
}
// Stands in for the framework stun, so the chance roll is counted alone.
void count_stuns(EntityDb& db) {
    // Replaces only the insert hook; the record's update and remove stay as registered.
    db.scripts()["mod_stun"].insert = &counting_stun;
}

void templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    // The lifesteal test rests on this 100: it is the full health that 30 damage lowers to 70, and
    // the bound that healing is clamped to.
    c.t("test_enemy", "enemy").set([](Entity& e) { e.health->hp_max = 100; });
    c.t("test_tower", "tower").comps({"vis"});
    // Exists so that the tower stun can be seen refusing a tower that has no vis component.
    c.t("test_tower_without_vis", "tower");
    // No template of the game binds the terrain gate yet.
    c.t("test_terrain_gate", "decal_scripted").main_script({"utils_on_terrain.insert"});
    c.t("test_armor_inc", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 1.0;
            e.extra.set("armor_inc", 0.3);
        })
        .main_script({"mod_utils_armor_inc.insert", "mod_utils_armor_inc.update", "mod_utils_armor_inc.remove"});
    c.t("test_sunder", "modifier")
        .set([](Entity& e) { e.modifier->extra.set("armor_red_factor", 0.2); })
        .main_script({"mod_utils_armor_sunder.insert"});
    c.t("test_weaken", "modifier")
        .set([](Entity& e) {
            // The stacking test needs two copies on one target at the same time.
            e.modifier->allows_duplicates = true;
            e.extra.set("damage_red_factor", 0.5);
        })
        .main_script({"mod_utils_damage_reduction.insert", "mod_utils_damage_reduction.remove"});
    c.t("test_stun_chance", "modifier")
        .set([](Entity& e) { e.modifier->extra.set("chance", 0.25); })
        .main_script({"mod_utils_stun_chance.insert"});
    c.t("test_tower_stun", "modifier")
        .set([](Entity& e) { e.modifier->duration = 1.0; })
        .main_script({"mod_tower_stun.insert", "mod_tower_stun.update", "mod_tower_stun.remove"});
    // Inherits the three hooks and changes only the duration, so that it outlasts the 1 s stun on
    // the same tower.
    c.t("test_tower_stun_long", "test_tower_stun").set([](Entity& e) { e.modifier->duration = 2.0; });
    // Has no hooks of its own; the terrain modifier hands it out through `mods`, and the tests
    // only look at whether it is in the world.
    c.t("test_water_slow", "modifier");
    c.t("test_on_water", "modifier")
        .set([](Entity& e) {
            e.extra.set("terrain", TERRAIN_WATER);
            e.extra.set("add_vis_bans", F_BLOCK);
            e.extra.set("add_vis_flags", F_WATER);
            e.extra.set("mods", Value(Table::make({"test_water_slow"})));
        })
        .main_script({"mod_movement_terrain.update", "mod_movement_terrain.remove"});
    c.t("test_lifesteal", "modifier")
        .set([](Entity& e) {
            e.extra.set("damage", 30);
            e.extra.set("damage_type", DAMAGE_TRUE);
            e.extra.set("heal_hp_fixed", 5);
            e.extra.set("heal_hp_damage_factor", 0.5);
        })
        .main_script({"mod_lifesteal_zq5.insert"});
    c.t("test_marker", "modifier")
        .comps({"render"})
        .set([](Entity& e) {
            e.modifier->duration = -1;
            e.extra.set("position_test", "HIT");
        })
        .main_script({"mod_test_unit_pos_zq5.update"});
    // Fades in over 0.5 s, then idles; leaving plays the fade backwards.
    c.t("test_fading", "decal_tween")
        .comps({"main_script"})
        .set([](Entity& e) {
            // The finished fade-in must neither remove the entity nor start over. After its single
            // run the tween is disabled, which is how the fade test tells idle from fading in.
            e.tween->remove = false;
            e.tween->run_once = true;
            Ref<TweenProp> p = Ref<TweenProp>::make();
            p->keys = {Value(Table::make({0, 0})), Value(Table::make({0.5, 255}))};
            e.tween->props = {p};
        })
        .main_script({"tween_utils_reverse.remove"});
    // Built on the framework's mod_stun but with all three hooks replaced by the chance versions.
    // A draw above `chance` refuses, so 1.0 lets any draw from 0 to 1 pass.
    c.t("test_stun_sure", "mod_stun")
        .set([](Entity& e) { e.modifier->extra.set("chance", 1.0); })
        .main_script({"mod_utils_stun_chance.insert", "mod_utils_stun_chance.update", "mod_utils_stun_chance.remove"});
    // With a chance of 0 any draw above 0 is refused.
    c.t("test_stun_never", "test_stun_sure").set([](Entity& e) { e.modifier->extra.set("chance", 0.0); });
    c.t("test_shake", "modifier")
        .set([](Entity& e) {
            e.modifier->duration = 0.1;
            e.modifier->extra.set("intensity", 4.0);
        })
        .main_script({"mod_shake_sprite.update"});
}

// A running stage with the framework's and the game's modifier behaviours and the templates above.
// Extra registrations let a test swap a hook, and `tick` sets the step, 1/30 s unless given.
struct ModStage {
    BehaviourStage b;
    explicit ModStage(std::vector<Registration> extra = {}, double tick = 1.0 / 30)
        : b({&register_modifier_behaviours, &register_game_modifier_behaviours}, with(extra)) {
        b.start(tick);
    }
    // Static because it is called while the stage member is still being constructed. The list is
    // taken by value, so putting the templates in front leaves the caller's list alone.
    static std::vector<Registration> with(std::vector<Registration> extra) {
        extra.insert(extra.begin(), &templates);
        return extra;
    }
    // The one tick lets the spawned unit enter the world before a modifier is aimed at it.
    EntityPtr unit(std::string_view name, Vec2 at = {300, 300}) {
        EntityPtr e = b.spawn_at(name, at);
        b.ticks(1);
        return e;
    }
    // Makes the target its own source, so a test that needs the two apart must build the modifier
    // itself. The tick runs the insertion; the pointer comes back even when the insertion was
    // refused, so callers ask in_world.
    EntityPtr apply(std::string_view name, const EntityPtr& target) {
        EntityPtr m = b.db().create_entity(name);
        m->modifier->target_id = target->id;
        m->modifier->source_id = target->id;
        b.stage.sim.queue_insert_entity(m);
        b.ticks(1);
        return m;
    }
};

TEST(ArmorModifiers, RaiseUndoesExactlyAndASunderOnNoArmourDoesNothing) {
    ModStage s;
    EntityPtr e = s.unit("test_enemy");
    e->health->armor = 0.9;
    EntityPtr raise = s.apply("test_armor_inc", e);
    // 0.9 + 0.3 is capped at 1.0, so only 0.1 was really added. Removal has to take back that 0.1:
    // subtracting the full 0.3 would end at 0.7 instead of 0.9. Magic armour starts at 0 and takes
    // the whole 0.3.
    EXPECT_DOUBLE_EQ(e->health->armor, 1.0);
    EXPECT_DOUBLE_EQ(e->health->magic_armor, 0.3);
    // 40 ticks are 1.33 s, past the raise's duration of 1 s.
    s.b.ticks(40);
    EXPECT_FALSE(s.b.in_world(raise));
    EXPECT_NEAR(e->health->armor, 0.9, 1e-12);
    EXPECT_NEAR(e->health->magic_armor, 0, 1e-12);

    EntityPtr bare = s.unit("test_enemy", {400, 300});
    EntityPtr sunder = s.apply("test_sunder", bare);
    // With no armour to take, the sunder does not stay, and armour remains 0 instead of falling to
    // -0.2.
    EXPECT_FALSE(s.b.in_world(sunder));
    EXPECT_EQ(bare->health->armor, 0);
    EXPECT_NEAR(e->health->armor, 0.9, 1e-12);
    (void)s.apply("test_sunder", e);
    EXPECT_NEAR(e->health->armor, 0.7, 1e-12);
}

TEST(DamageReduction, StacksByMultiplicationAndUndoesInAnyOrder) {
    ModStage s;
    EntityPtr e = s.unit("test_enemy");
    EntityPtr first = s.apply("test_weaken", e);
    EntityPtr second = s.apply("test_weaken", e);
    EXPECT_DOUBLE_EQ(e->unit->damage_factor, 0.25);
    // The older copy goes first on purpose. Had it saved the factor 1 it found and put that back,
    // the second copy's effect would be lost; undoing its own 0.5 turns 0.25 into 0.5.
    s.b.stage.sim.queue_remove_entity(first);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(e->unit->damage_factor, 0.5);
    s.b.stage.sim.queue_remove_entity(second);
    s.b.ticks(1);
    EXPECT_DOUBLE_EQ(e->unit->damage_factor, 1);
}

TEST(StunChance, ReachesTheStunInAboutOneTryOfFour) {
    ModStage s({&count_stuns});
    EntityPtr e = s.unit("test_enemy");
    g_stuns_reached = 0;
    constexpr int tries = 10000;
    for (int i = 0; i < tries; ++i) {
        // These modifiers are never inserted into the world: the hook is called directly, so no
        // tick, duration or duplicate rule affects the count.
        EntityPtr m = s.b.db().create_entity("test_stun_chance");
        m->modifier->target_id = e->id;
        MainScript& script = *m->main_script;
        (void)mod_stun_chance_insert(m, s.b.store(), script);
    }
    // About 2500 of the 10000 draws should pass. The margin of 0.015 is 150 draws, roughly three
    // and a half standard deviations, so a fair draw seldom falls outside it.
    EXPECT_NEAR(g_stuns_reached / static_cast<double>(tries), 0.25, 0.015);
}

TEST(TowerStun, TwoStunsKeepTheTowerBlockedUntilTheLastEnds) {
    ModStage s;
    EntityPtr tower = s.unit("test_tower");
    (void)s.apply("test_tower_stun", tower);
    (void)s.apply("test_tower_stun_long", tower);
    EXPECT_TRUE(tower->tower->blocked);
    // 35 ticks are 1.17 s: the 1 s stun has ended while the 2 s one still holds. The next 35 bring
    // the total to 2.33 s, past both.
    s.b.ticks(35);
    EXPECT_TRUE(tower->tower->blocked);
    s.b.ticks(35);
    EXPECT_FALSE(tower->tower->blocked);
    // The count must return to exactly 0; a leftover would keep the tower blocked after a later
    // stun ended.
    EXPECT_EQ(tower->tower->block_count, 0);

    EntityPtr bare = s.unit("test_tower_without_vis", {500, 300});
    EntityPtr refused = s.apply("test_tower_stun", bare);
    EXPECT_FALSE(s.b.in_world(refused));
    EXPECT_FALSE(bare->tower->blocked);
    EXPECT_EQ(s.b.logs(LogLevel::error).size(), 1u);
}

TEST(TerrainModifier, EntersAndLeavesWithTheTerrainAndRemovalRestoresTheTarget) {
    struct Case {
        const char* name;
        bool remove_on_water;  // remove the modifier instead of walking back
    };
    for (const Case c : {Case{"walks off", false}, Case{"removed on the water", true}}) {
        SCOPED_TRACE(c.name);
        ModStage s;
        // Marks four points from x = 400 to 448 as water, so x = 300 is land and x = 410 is water.
        for (int x = 0; x < 4; ++x) (void)s.b.grid.set_cell_type(400 + x * 16.0, 300, TERRAIN_WATER);
        EntityPtr e = s.unit("test_enemy", {300, 300});
        // Taken before the modifier arrives; both ways out must bring back exactly these values.
        const std::uint32_t flags = e->vis->flags;
        const std::uint32_t bans = e->vis->bans;
        EntityPtr m = s.apply("test_on_water", e);
        s.b.ticks(1);
        EXPECT_EQ(e->vis->bans, bans);  // on land: nothing yet
        e->pos->x = 410;
        s.b.ticks(2);
        EXPECT_TRUE(e->vis->bans & F_BLOCK);
        EXPECT_TRUE(e->vis->flags & F_WATER);
        ASSERT_EQ(s.b.made("test_water_slow").size(), 1u);
        const EntityPtr slow = s.b.made("test_water_slow")[0];
        // Leaving the water goes through the update hook, removal through the remove hook. Both
        // have to clear the bits and take the handed-out modifier away.
        if (c.remove_on_water) {
            s.b.stage.sim.queue_remove_entity(m);
        } else {
            e->pos->x = 300;
        }
        s.b.ticks(3);
        EXPECT_EQ(e->vis->bans, bans);
        EXPECT_EQ(e->vis->flags, flags);
        EXPECT_FALSE(s.b.in_world(slow));
    }
}

// The gate lets an entity in on a cell that has one of `cell_vis`'s bits or
// none of `cell_bans`'s: either test passing is enough.
TEST(TerrainGate, AcceptsACellWithAWantedBitOrWithoutABannedOne) {
    struct Case {
        const char* name;
        std::uint32_t cell, vis, bans;
        bool accepted;
    };
    // In the fifth case land lacks the wanted water bit, but it is not the banned cliff either, so
    // the second test accepts it. The last case sets neither field: no test can pass, and the
    // entity is refused.
    const Case cases[] = {
        {"wanted bit", TERRAIN_WATER, TERRAIN_WATER, 0, true},
        {"no wanted bit", TERRAIN_LAND, TERRAIN_WATER, 0, false},
        {"banned bit", TERRAIN_WATER, 0, TERRAIN_WATER, false},
        {"no banned bit", TERRAIN_LAND, 0, TERRAIN_WATER, true},
        {"no wanted bit but no banned one", TERRAIN_LAND, TERRAIN_WATER, TERRAIN_CLIFF, true},
        {"neither test passes", TERRAIN_LAND, TERRAIN_WATER, TERRAIN_LAND, false},
        {"nothing asked", TERRAIN_WATER, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModStage s;
        (void)s.b.grid.set_cell_type(400, 300, c.cell);
        // The fields go on the template because the gate decides during insertion. The stage is
        // new for each case, so no earlier case's field remains.
        const EntityPtr gate = s.b.db().get_template("test_terrain_gate");
        // A zero leaves the field unset, so these cases cover an absent field, not one holding 0.
        if (c.vis) gate->extra.set("cell_vis", static_cast<double>(c.vis));
        if (c.bans) gate->extra.set("cell_bans", static_cast<double>(c.bans));
        EntityPtr e = s.b.spawn_at("test_terrain_gate", {400, 300});
        s.b.ticks(1);
        EXPECT_EQ(s.b.in_world(e), c.accepted);
    }
}

TEST(TerrainModifier, WithoutATerrainLogsAndLeaves) {
    ModStage s;
    // An empty value takes the inherited terrain away for this stage only.
    s.b.db().get_template("test_on_water")->extra.set("terrain", Value());
    EntityPtr e = s.unit("test_enemy");
    EntityPtr m = s.apply("test_on_water", e);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(m));
    const auto errors = s.b.logs(LogLevel::error);
    // Exactly one message over several ticks: the modifier has to leave upon reporting, not report
    // again on each update.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("has no terrain setup. Removing."), std::string::npos);
}

TEST(ShakeSprite, ShakesWithinAShrinkingBoundThenRestoresTheOffset) {
    ModStage s;
    EntityPtr e = s.unit("test_enemy");
    Sprite& sp = *e->render->sprites.front();
    // A base offset other than zero shows that the shake swings around the sprite's own offset and
    // puts that back, not {0, 0}.
    sp.offset = {1, 2};
    (void)s.apply("test_shake", e);
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(std::abs(sp.offset.x - 1), 4);
        EXPECT_LT(std::abs(sp.offset.y - 2), 4);
        s.b.ticks(1);
    }
    // Six ticks have now passed since the insertion was queued, 0.2 s in all, beyond the shake's
    // 0.1 s.
    s.b.ticks(2);
    EXPECT_EQ(sp.offset, (Vec2{1, 2}));
}

TEST(StunChance, InARealStageLandsTheFrameworkStunOnlyWhenTheDrawPasses) {
    struct Case {
        const char* name;
        bool stunned;
    };
    // The name is also the template to apply, so the trace shows which chance failed.
    for (const Case c : {Case{"test_stun_sure", true}, Case{"test_stun_never", false}}) {
        SCOPED_TRACE(c.name);
        ModStage s;
        EntityPtr e = s.unit("test_enemy");
        EntityPtr m = s.apply(c.name, e);
        s.b.ticks(1);
        EXPECT_EQ(s.b.in_world(m), c.stunned);
        EXPECT_EQ(e->unit->is_stunned, c.stunned);
        s.b.ticks(70);  // the stun's 2 s
        EXPECT_FALSE(e->unit->is_stunned);
    }
}

TEST(Lifesteal, StrikesOnceAndHealsItsSourceClampedEvenWhenOnlyPredicted) {
    struct Case {
        const char* name;
        bool only_predict;
        double source_hp;
        double healed_to;  // 5 + 30 x 0.5, clamped to hp_max
    };
    // The heal is 5 + 30 x 0.5 = 20: from 50 it reaches 70, from 90 it would reach 110 and stops
    // at 100. Predicted damage leaves the target's 100 untouched but heals the same amount.
    const Case cases[] = {{"queued", false, 50, 70}, {"only predicted", true, 50, 70}, {"near full", false, 90, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModStage s;
        EntityPtr source = s.unit("test_enemy");
        EntityPtr target = s.unit("test_enemy", {400, 300});
        source->health->hp = c.source_hp;
        // Built by hand because the source that is healed differs from the target that is struck.
        EntityPtr m = s.b.db().create_entity("test_lifesteal");
        m->modifier->target_id = target->id;
        m->modifier->source_id = source->id;
        m->extra.set("only_predict_damage", c.only_predict);
        s.b.stage.sim.queue_insert_entity(m);
        s.b.ticks(2);
        EXPECT_FALSE(s.b.in_world(m));
        EXPECT_DOUBLE_EQ(*source->health->hp, c.healed_to);
        EXPECT_DOUBLE_EQ(*target->health->hp, c.only_predict ? 100 : 70);
    }
}

TEST(PositionMarker, SitsAtTheMirroredHitOffsetAndEndsWithItsTarget) {
    ModStage s;
    EntityPtr e = s.unit("test_enemy");
    e->unit->hit_offset = {6, 14};
    e->render->sprites.front()->flip_x = true;
    EntityPtr m = s.apply("test_marker", e);
    s.b.ticks(1);
    // Compares the pointers, not the coordinates: the marker shares the target's position object
    // and so follows it without copying.
    EXPECT_EQ(m->pos.get(), e->pos.get());
    EXPECT_EQ(m->render->sprites.front()->offset, (Vec2{-6, 14}));
    EXPECT_EQ(m->render->sprites.front()->z, e->render->sprites.front()->z);
    // Flipping back while the marker lives shows that the offset is worked out again on update,
    // not fixed at insertion.
    e->render->sprites.front()->flip_x = false;
    s.b.ticks(1);
    EXPECT_EQ(m->render->sprites.front()->offset, (Vec2{6, 14}));
    s.b.stage.sim.queue_remove_entity(e);
    s.b.ticks(2);
    EXPECT_FALSE(s.b.in_world(m));
}

TEST(ReverseFade, GoesAtOnceWhileFadingInAndFadesOutFromIdle) {
    // Two tick lengths show that the fade's length follows time, not the number of ticks.
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (bool idle : {false, true}) {
            SCOPED_TRACE(testing::Message() << (idle ? "idle" : "fading in") << " tick " << tick);
            ModStage s({}, tick);
            EntityPtr e = s.b.spawn_at("test_fading", {300, 300});
            // 0.6 s is past the 0.5 s fade-in: 18 ticks at 1/30 and 36 at 1/60. Rounding matters,
            // since the division may land just below the whole number and a plain cast would lose
            // a tick.
            s.b.ticks(idle ? static_cast<int>(std::lround(0.6 / tick)) : 2);
            ASSERT_EQ(e->tween->disabled, idle);
            s.b.stage.sim.queue_remove_entity(e);
            s.b.ticks(1);
            if (!idle) {
                EXPECT_FALSE(s.b.in_world(e));
                continue;
            }
            // The first removal was refused and only turned the tween round; the entity leaves
            // when the reversed fade ends.
            EXPECT_TRUE(s.b.in_world(e));
            EXPECT_TRUE(e->tween->reverse);
            const int ticks = s.b.ticks_until([&] { return !s.b.in_world(e); }, 120);
            // The way back takes the same 0.5 s, about 15 ticks at 1/30, with three ticks allowed
            // for queueing and rounding.
            EXPECT_NEAR(ticks * tick, 0.5, 3 * tick + 1e-9);
        }
    }
}

}  // namespace
}  // namespace zq::game

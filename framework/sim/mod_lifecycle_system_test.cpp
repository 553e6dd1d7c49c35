/*
 * Drives the modifier admission rules through real ticks of a small simulated stage and checks who
 * is worn afterwards and since when. A case queues modifiers on one target with `apply`, runs
 * ticks so that the insertion hook decides on them in queue order, then reads the outcome from the
 * entities it kept, from `on_target` or from the captured log. Removals decided during admission
 * only mark the old copy in that tick; it leaves the world in the next, so several cases run a
 * second tick. Start times are compared exactly, which works because admission stamps `tick_ts` as
 * it stood before the tick ran.
 */
#include "framework/sim/mod_lifecycle_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "framework/sim/spatial_queries.hpp"
#include "framework/sim/sso_systems.hpp"
#include "framework/sim/test_stage.hpp"

namespace zq {
namespace {

// Modifiers of the fixture: two sprites and a tween each, so the animation
// hand-over and the tween restart show.
void register_fixture_templates(EntityDb& db) {
    db.add_comps(db.register_t("enemy"), {"pos", "health", "vis"});
    const auto modifier = [&](std::string_view name, Name type) {
        EntityPtr t = db.register_t(name);
        db.add_comps(t, {"modifier", "render", "tween"});
        // The render component already brings one sprite, so this adds the second, which the tests
        // index as `sprites[1]`.
        t->render->sprites.push_back(db.clone_c<Sprite>("sprite"));
        t->modifier->type = type;
        return t;
    };
    // The two slows share a type but neither a name nor a level group, so they count as different
    // modifiers and can be worn together; the type matters only to `ban_types`. Neither sets
    // `resets_same` or `replaces_lower`, so the refresh and replacement cases rest on the
    // component's defaults.
    modifier("mod_slow", MOD_TYPE_SLOW);
    modifier("mod_slow_other", MOD_TYPE_SLOW);
    modifier("mod_poison", MOD_TYPE_POISON);
    modifier("mod_freeze_a", MOD_TYPE_FREEZE)->modifier->level_group = Name("freeze");
    modifier("mod_freeze_b", MOD_TYPE_FREEZE)->modifier->level_group = Name("freeze");
    modifier("mod_stacking", MOD_TYPE_RAGE)->modifier->allows_duplicates = true;
    EntityPtr pulse = modifier("mod_pulse", MOD_TYPE_FAST);
    pulse->modifier->resets_same_tween = true;
    // A refresh puts the tween's clock this far before the tick time: at 2.0 the tween gets 1.75,
    // as if it had been running for a quarter of a second.
    pulse->modifier->resets_same_tween_offset = 0.25;
    modifier("mod_shield", MOD_TYPE_PROTECTION)->modifier->bans = {Name("mod_slow"), Name("mod_cleanse")};
    // Takes away every slow and the poison by name.
    EntityPtr cleanse = modifier("mod_cleanse", MOD_TYPE_PROTECTION);
    cleanse->modifier->remove_banned = true;
    cleanse->modifier->ban_types = {Name(MOD_TYPE_SLOW)};
    // The cleanse and the shield ban each other by name. That makes the order inside admission
    // visible: the bans of worn modifiers are checked before the newcomer removes anything.
    cleanse->modifier->bans = {Name("mod_poison"), Name("mod_shield")};
    // Takes away slows by kind only, so it bans no template a slow carries.
    EntityPtr thaw = modifier("mod_thaw", MOD_TYPE_FAST);
    thaw->modifier->remove_banned = true;
    // The protection type lets the thaw take the shield away, while the shield's own bans do not
    // name the thaw and so let it in.
    thaw->modifier->ban_types = {Name(MOD_TYPE_SLOW), Name(MOD_TYPE_PROTECTION)};
}

// Every case runs with the spatial index and without it.
struct ModLifecycle : ::testing::TestWithParam<bool> {
    // Declared before the stage so that it is destroyed after it: the store keeps a plain pointer
    // to this index.
    SpatialIndex index;
    TestStage stage{{&register_components, &register_fixture_templates}};
    EntityPtr target;

    void SetUp() override {
        SystemTable systems{{"mod_lifecycle", make_mod_lifecycle_system(stage.hub)},
                            {"sso", make_sso_system(stage.hub)},
                            {"sso_post", make_sso_post_system(stage.hub)}};
        if (GetParam()) {
            stage.store.services.index = &index;
            stage.start(systems, {"mod_lifecycle", "sso", "sso_post"});
        } else {
            stage.start(systems, {"mod_lifecycle", "", ""});
        }
        target = stage.spawn("enemy");
        stage.ticks(3);
    }
    // Queues modifier `name` of `level` on `on` (the target by default).
    EntityPtr apply(std::string_view name, double level = 1, EntityPtr on = {}) {
        EntityPtr m = stage.db.create_entity(name);
        // Target and level must be set before queueing, because admission reads both from the
        // entity. The returned modifier may still be refused, so callers check `in_world`.
        m->modifier->target_id = (on ? on : target)->id;
        m->modifier->level = level;
        stage.sim.queue_insert_entity(m);
        return m;
    }
    // Sets both sprite clocks, as the animation would have left them.
    static void set_sprite_ts(const EntityPtr& m, double first, double second) {
        m->render->sprites[0]->ts = first;
        m->render->sprites[1]->ts = second;
    }
    // Leaves out copies already marked for removal. Names come in the order `modifiers_on` gives,
    // and the tests compare that order too, so it has to be the same with the index and without.
    std::vector<std::string> on_target() {
        std::vector<std::string> names;
        for (const EntityPtr& m : modifiers_on(stage.store, target->id)) {
            if (!m->pending_removal) names.push_back(m->template_name.str());
        }
        return names;
    }
    // The time an insertion processed by the next tick receives.
    double insertion_time() const { return stage.store.tick_ts; }
};

TEST_P(ModLifecycle, FirstModifierIsAcceptedAtTheTickTime) {
    stage.ticks(2);
    const double now = insertion_time();
    const EntityPtr slow = apply("mod_slow");
    stage.ticks(1);
    ASSERT_TRUE(stage.in_world(slow));
    EXPECT_EQ(slow->modifier->ts, now);
    EXPECT_EQ(slow->render->sprites[0]->ts, now);
    EXPECT_EQ(slow->render->sprites[1]->ts, now);
}

TEST_P(ModLifecycle, EntitiesWithoutModifierPassUntouched) {
    // An enemy carries no modifier, so the insertion hook accepts it before `admit`, which
    // dereferences the modifier.
    const EntityPtr other = stage.spawn("enemy");
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(other));
}

TEST_P(ModLifecycle, SameLevelTwiceRefreshesTheFirst) {
    const EntityPtr first = apply("mod_slow");
    // The gap makes the refresh time differ from the first copy's own start; without it the check
    // on `ts` would pass even if nothing were restarted.
    stage.ticks(4);
    const double now = insertion_time();
    const EntityPtr second = apply("mod_slow");
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(first));
    EXPECT_FALSE(stage.in_world(second));
    EXPECT_EQ(first->modifier->ts, now);
    EXPECT_EQ(on_target(), (std::vector<std::string>{"mod_slow"}));
}

TEST_P(ModLifecycle, RefreshRestartsTheTweenWhenAsked) {
    const EntityPtr first = apply("mod_pulse");
    const EntityPtr plain = apply("mod_slow");
    stage.ticks(4);
    // Both tweens get a value no restart would produce, so one left alone can be told from one
    // restarted. The slow is refreshed as well, but without `resets_same_tween` its tween keeps
    // 0.01.
    first->tween->ts = 0.01;
    plain->tween->ts = 0.01;
    const double now = insertion_time();
    apply("mod_pulse");
    apply("mod_slow");
    stage.ticks(1);
    EXPECT_DOUBLE_EQ(*first->tween->ts, now - 0.25);
    EXPECT_EQ(*plain->tween->ts, 0.01);
}

// An aura renews a worn copy itself instead of making a copy to be refused:
// a target so renewed ends the tick wearing what a twin target that was
// handed a made copy wears, copy for copy, level and start time alike; and
// the renewal is taken only where admission would restart the worn copy.
TEST_P(ModLifecycle, RenewingAWornCopyLeavesWhatAdmittingAMadeCopyLeaves) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, double>> worn;  // name, level
        const char* handed;
        double level;
        double lasts;  // seconds the worn copies last past the hand-out
        bool renewed;
    };
    // Worn modifiers are applied in the order listed. In the ban case the slow has to precede the
    // shield, which would otherwise refuse it.
    const Case cases[] = {
        {"the same copy", {{"mod_slow", 1}}, "mod_slow", 1, 10, true},
        {"one of its level group", {{"mod_freeze_a", 1}}, "mod_freeze_b", 1, 10, true},
        {"a higher level replaces", {{"mod_slow", 1}}, "mod_slow", 2, 10, false},
        {"a lower level is refused", {{"mod_slow", 2}}, "mod_slow", 1, 10, false},
        {"copies that stack", {{"mod_stacking", 1}}, "mod_stacking", 1, 10, false},
        {"a copy whose tween restarts", {{"mod_pulse", 1}}, "mod_pulse", 1, 10, false},
        {"a copy that ends this tick", {{"mod_slow", 1}}, "mod_slow", 1, 0, false},
        {"a ban on the target", {{"mod_slow", 1}, {"mod_shield", 1}}, "mod_slow", 1, 10, false},
        {"nothing worn", {}, "mod_slow", 1, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const EntityPtr made_to = stage.spawn("enemy");
        const EntityPtr renewed_on = stage.spawn("enemy");
        stage.ticks(1);
        for (const EntityPtr& t : {made_to, renewed_on}) {
            for (const auto& [name, level] : c.worn) apply(name, level, t);
        }
        stage.ticks(4);
        const double now = stage.store.tick_ts;
        for (const EntityPtr& t : {made_to, renewed_on}) {
            // Sets the length so that `lasts` seconds remain from now: a copy started at 1.0 with
            // now at 1.5 and `lasts` 10 gets 10.5. With `lasts` 0 the length equals the time
            // already worn, so the copy does not outlast the tick and renewal must decline.
            for (const EntityPtr& m : modifiers_on(stage.store, t->id))
                m->modifier->duration = now - m->modifier->ts + c.lasts;
        }
        apply(c.handed, c.level, made_to);
        const EntityPtr made_from = stage.db.find_template(c.handed);
        // The template itself stands for the modifier to be made, and the level is passed
        // separately because renewal does not read the template's own.
        const bool renewed = renew_worn_copy(stage.store, *made_from, c.level, renewed_on->id);
        EXPECT_EQ(renewed, c.renewed);
        // Falls back as a caller of `renew_worn_copy` would, and before the tick, so both targets
        // have their newcomers admitted at the same time.
        if (!renewed) apply(c.handed, c.level, renewed_on);
        stage.ticks(1);
        const auto worn = [&](const EntityPtr& t) {
            std::vector<std::tuple<std::string, double, double>> out;
            for (const EntityPtr& m : modifiers_on(stage.store, t->id))
                if (!m->pending_removal) out.emplace_back(m->template_name.str(), m->modifier->level, m->modifier->ts);
            // Sorted so that the comparison depends on what is worn and not on the order of the
            // copies.
            std::sort(out.begin(), out.end());
            return out;
        };
        EXPECT_EQ(worn(renewed_on), worn(made_to));
        if (c.renewed) {
            ASSERT_EQ(worn(renewed_on).size(), 1u);
            EXPECT_EQ(std::get<2>(worn(renewed_on)[0]), now);
        }
    }
}

TEST_P(ModLifecycle, HigherLevelReplacesLowerAndContinuesItsAnimation) {
    const EntityPtr weak = apply("mod_slow", 1);
    stage.ticks(2);
    set_sprite_ts(weak, 0.5, 0.75);
    const EntityPtr strong = apply("mod_slow", 2);
    stage.ticks(1);
    ASSERT_TRUE(stage.in_world(strong));
    EXPECT_TRUE(weak->pending_removal);
    // Admission first stamps the newcomer's sprites with the tick time and only then copies the
    // old clocks over them. Two different values show that sprites are paired by index.
    EXPECT_EQ(strong->render->sprites[0]->ts, 0.5);
    EXPECT_EQ(strong->render->sprites[1]->ts, 0.75);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(weak));
    EXPECT_EQ(on_target(), (std::vector<std::string>{"mod_slow"}));
}

TEST_P(ModLifecycle, LowerLevelOverHigherIsRefused) {
    const EntityPtr strong = apply("mod_slow", 2);
    stage.ticks(2);
    const double started = strong->modifier->ts;
    const EntityPtr weak = apply("mod_slow", 1);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(weak));
    EXPECT_TRUE(stage.in_world(strong));
    // A refused lower level must not prolong the stronger copy; only an equal level restarts it.
    EXPECT_EQ(strong->modifier->ts, started);
}

TEST_P(ModLifecycle, LevelGroupActsAsOneTemplate) {
    const EntityPtr a = apply("mod_freeze_a", 1);
    stage.ticks(2);
    const double now = insertion_time();
    const EntityPtr same_level = apply("mod_freeze_b", 1);
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(same_level));
    EXPECT_EQ(a->modifier->ts, now);

    const EntityPtr higher = apply("mod_freeze_b", 2);
    // One tick admits the higher level and marks the old copy, the second takes that copy out of
    // the world.
    stage.ticks(2);
    EXPECT_TRUE(stage.in_world(higher));
    EXPECT_FALSE(stage.in_world(a));
    EXPECT_EQ(on_target(), (std::vector<std::string>{"mod_freeze_b"}));
}

TEST_P(ModLifecycle, DuplicatesStandSideBySideWhenAllowed) {
    apply("mod_stacking");
    stage.ticks(1);
    apply("mod_stacking");
    stage.ticks(1);
    EXPECT_EQ(on_target(), (std::vector<std::string>{"mod_stacking", "mod_stacking"}));
}

TEST_P(ModLifecycle, OtherTargetsAndTemplatesDoNotInteract) {
    const EntityPtr other = stage.spawn("enemy");
    stage.ticks(1);
    apply("mod_slow", 2);
    stage.ticks(1);
    const EntityPtr elsewhere = apply("mod_slow", 1, other);
    const EntityPtr poison = apply("mod_poison");
    stage.ticks(1);
    EXPECT_TRUE(stage.in_world(elsewhere));
    EXPECT_TRUE(stage.in_world(poison));
}

TEST_P(ModLifecycle, BannedModifierIsRefusedEvenWithRemoveBanned) {
    const EntityPtr shield = apply("mod_shield");
    stage.ticks(1);
    // Drops what was logged so far, so that the exact comparison below sees only the two refusals.
    stage.capture->clear();
    const EntityPtr cleanse = apply("mod_cleanse");
    const EntityPtr slow = apply("mod_slow");
    stage.ticks(1);
    EXPECT_FALSE(stage.in_world(cleanse));
    EXPECT_FALSE(stage.in_world(slow));
    EXPECT_TRUE(stage.in_world(shield));
    EXPECT_FALSE(shield->pending_removal);
    const std::string who = std::to_string(target->id);
    EXPECT_EQ(stage.logs(LogLevel::debug),
              (std::vector<std::string>{"modifier mod_cleanse not allowed by mod_shield for target entity " + who,
                                        "modifier mod_slow not allowed by mod_shield for target entity " + who}));
}

TEST_P(ModLifecycle, RemoveBannedTakesEverySlowAndTheNamedTemplates) {
    const EntityPtr slow = apply("mod_slow");
    // Caught by its type alone, since the cleanse does not name it; the poison is caught by name
    // alone, and the pulse matches neither list.
    const EntityPtr other_slow = apply("mod_slow_other");
    const EntityPtr poison = apply("mod_poison");
    const EntityPtr pulse = apply("mod_pulse");
    stage.ticks(1);
    const EntityPtr cleanse = apply("mod_cleanse");
    stage.ticks(1);
    ASSERT_TRUE(stage.in_world(cleanse));
    for (const EntityPtr& gone : {slow, other_slow, poison}) {
        EXPECT_TRUE(gone->pending_removal) << gone->template_name.str();
        EXPECT_TRUE(gone->modifier->removed_by_ban) << gone->template_name.str();
    }
    EXPECT_FALSE(pulse->modifier->removed_by_ban);
    stage.ticks(1);
    EXPECT_EQ(on_target(), (std::vector<std::string>{"mod_pulse", "mod_cleanse"}));
}

// A copy on its way out is not refreshed: the newcomer takes its place, as on
// a target without it, so the effect does not end with the old copy.
TEST_P(ModLifecycle, CopyQueuedForRemovalIsNotRefreshed) {
    struct Case {
        double old_level;
        double new_level;
    };
    // The pairs cover both ways a dying copy could wrongly win: at 1 and 1 it would be refreshed
    // and the newcomer refused, at 2 and 1 it would outrank the newcomer.
    for (const Case c : {Case{1, 1}, Case{2, 1}}) {
        SCOPED_TRACE(c.old_level);
        const EntityPtr old = apply("mod_slow", c.old_level);
        stage.ticks(1);
        const double started = old->modifier->ts;
        // The thaw takes the old slow away in the same pass that brings the new one.
        const EntityPtr thaw = apply("mod_thaw");
        // Must be queued after the thaw, so that the old slow is already marked when this one is
        // admitted.
        const EntityPtr fresh = apply("mod_slow", c.new_level);
        stage.ticks(1);
        EXPECT_TRUE(old->pending_removal);
        EXPECT_EQ(old->modifier->ts, started);
        EXPECT_TRUE(stage.in_world(fresh));
        stage.ticks(1);
        EXPECT_EQ(on_target(), (std::vector<std::string>{"mod_thaw", "mod_slow"}));
        // Clears the target so that the next pair starts without leftovers.
        stage.sim.queue_remove_entity(thaw);
        stage.sim.queue_remove_entity(fresh);
        stage.ticks(1);
    }
}

// The ban of a copy on its way out still holds for the pass it leaves in.
TEST_P(ModLifecycle, BanOfAModifierQueuedForRemovalStillRefuses) {
    const EntityPtr shield = apply("mod_shield");
    stage.ticks(1);
    apply("mod_thaw");
    // The ban check does not look at `pending_removal`, unlike the search for a copy of the same
    // modifier, so the shield marked by the thaw just before still refuses this slow.
    const EntityPtr slow = apply("mod_slow");
    stage.ticks(1);
    EXPECT_TRUE(shield->pending_removal);
    EXPECT_FALSE(stage.in_world(slow));
}

// Runs each case with false and true, named Scan and Index in the test output instead of by
// number.
INSTANTIATE_TEST_SUITE_P(IndexOnAndOff, ModLifecycle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Index" : "Scan"; });

}  // namespace
}  // namespace zq

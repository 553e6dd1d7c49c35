// Zudova's scenes, on his real templates and balance numbers, at 30 and 60
// ticks a second: the revive, the ultimate, the battle cry, the armour buff.
#include "game/heroes/hero_zudova.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/script/hero_levels.hpp"
#include "framework/script/unit_counters.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/heroes/hero_frame.hpp"
#include "game/heroes/hero_test_kit.hpp"
#include "game/heroes/heroes.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;

// The enemy's 5000 health leaves room for several blows, so the scenes can read losses without it
// dying.
void scene_templates(EntityDb& db) {
    hero_kit::register_heroes_and_enemy(db, "test_zudova_enemy", 5000);
    Catalogue c(db, TemplateOptions{});
    // A soldier whose fight the test sets by hand.
    c.t("test_zudova_soldier", "soldier").set([](Entity& e) {
        // With no update routine the soldier neither looks for foes nor drops the target that a
        // test writes into it.
        e.main_script->update = nullptr;
        e.render->sprites[0]->prefix = "soldier_paladin";  // real sheets, as the strict tables ask
    });
}

// `strict` is built from `b`, so the stage must stay the first member; the hero joins after the
// stage has started.
struct Scene {
    BehaviourStage b{{&register_framework_behaviours, &register_hero_behaviours}, {&scene_templates}};
    hero_kit::StrictAnimations strict{b};
    EntityPtr zudova;
    explicit Scene(double tick, const std::function<void(Entity&)>& before = {}) {
        b.start(tick);
        zudova = hero_kit::place_hero(b, "hero_zudova", {300, 400}, before);
    }
    // Counts from one, so timed(1) is list[0]: 1 is the cry, 2 the armour buff, 3 the revive and 4
    // the ultimate.
    Ref<Attack> timed(std::size_t i) const { return zudova->timed_attacks->list[i - 1]; }
    void only(std::initializer_list<std::size_t> on) {
        hero_kit::enable_only_timed(*zudova, on, 4);
    }
    EntityPtr enemy(Vec2 at) { return b.spawn_at("test_zudova_enemy", at); }
    double tick_length() const { return b.stage.store.tick_length; }
    // Only queues the damage. He is not dead on return, so callers run ticks until the flag is
    // set.
    void kill() {
        EntityPtr d = b.db().create_entity("damage");
        d->damage->target_id = zudova->id;
        d->damage->value = 1e6;
        queue_damage(b.store(), d);
    }
};

// The parameter is the tick length in seconds; tolerances are given as multiples of it where a
// tick more or less may pass.
class ZudovaScenes : public ::testing::TestWithParam<double> {};

TEST_P(ZudovaScenes, ReviveRisesOnTheSpotSendsTheHeldFoeAwayAndRemakesTheAura) {
    Scene s(GetParam(), [](Entity& z) { hero_skill(z, "talent_2")->set("disabled", false); });
    // Only the revive stays on, so no other timed skill can add experience or move the foe.
    s.only({3});
    s.b.ticks(2);
    ASSERT_EQ(s.b.made("aura_zudova_talent_2_regeneration").size(), 1u);
    const EntityId first_aura = s.b.made("aura_zudova_talent_2_regeneration")[0]->id;
    EntityPtr foe = s.enemy({330, 400});
    // He must hold the foe before he falls, as the revive sends away the held enemy and nobody
    // else.
    s.b.ticks_until([&] { return s.zudova->soldier->target_id == std::optional<EntityId>(foe->id); }, 300);
    s.kill();
    s.b.ticks_until([&] { return s.zudova->health->dead; }, 10);
    const double died = s.b.now();
    s.b.ticks_until([&] { return !s.zudova->health->dead; }, 120);
    const double cast = fts(20);
    // The flag is cleared when he stands up after the cast, so the time spent dead equals the cast
    // time, within two ticks.
    EXPECT_NEAR(s.b.now() - died, cast, 2 * s.tick_length());
    // 0.4 is the share of full health from skill C's data; the ordinary return would not come this
    // soon.
    EXPECT_DOUBLE_EQ(*s.zudova->health->hp, s.zudova->health->hp_max * 0.4);
    EXPECT_NEAR(s.timed(3)->ts, died, 2 * s.tick_length()) << "the cooldown starts at the death";
    EXPECT_EQ(s.b.made("mod_zudova_skill_c_teleport").size(), 1u);
    s.b.ticks(2);
    const auto made = s.b.made("aura_zudova_talent_2_regeneration");
    ASSERT_EQ(made.size(), 1u) << "the old aura ended with the death";
    EXPECT_NE(made[0]->id, first_aura) << "a fresh aura after the revive";
    EXPECT_EQ(s.zudova->hero->xp, 50) << "skill C's experience at level 1";
    const auto auras = s.b.made("aura_zudova_talent_2_regeneration");
    // 3% of his full health, not of the 40% he rose with.
    EXPECT_DOUBLE_EQ(auras.back()->regen->health, s.zudova->health->hp_max * 0.03);
}

TEST_P(ZudovaScenes, UltimateStunsEveryoneAroundAndStrikesOnlyTheHeldEnemy) {
    Scene s(GetParam());
    s.only({4});
    // A stamp far in the past makes the ultimate ready at once, so only the held foe and his
    // arrival are waited for.
    s.timed(4)->ts = -100;
    // From his place at (300, 400) the first two stand about 30 and 28 away, the third 200,
    // outside the stun.
    EntityPtr held = s.enemy({330, 400});
    EntityPtr near = s.enemy({320, 420});
    EntityPtr far = s.enemy({500, 400});
    s.b.ticks_until([&] { return s.b.made("mod_zudova_ultimate_hit_stun").size() == 1; }, 400);
    // Two foes are about equally near and either may be the one he holds, so the test asks which
    // and names the other from it.
    const EntityId struck = *s.zudova->soldier->target_id;
    EXPECT_TRUE(struck == held->id || struck == near->id);
    std::vector<EntityId> stunned;
    for (const EntityPtr& m : s.b.made("mod_zudova_ultimate_initial_stun")) stunned.push_back(*m->modifier->target_id);
    std::sort(stunned.begin(), stunned.end());
    // Comparing with {held, near} in that order relies on ids growing with each spawn.
    EXPECT_EQ(stunned, (std::vector<EntityId>{held->id, near->id}));
    EXPECT_EQ(*s.b.made("mod_zudova_ultimate_hit_stun")[0]->modifier->target_id, struck);
    const EntityPtr other = struck == held->id ? near : held;
    const auto splash = s.b.made("aura_zudova_ultimate_splash");
    ASSERT_EQ(splash.size(), 1u);
    // The lower bound of the blow is 200, and 0.75 of it is 150.
    EXPECT_EQ(splash[0]->aura->damage_min, 150) << "three quarters of the blow for the others";
    const EntityPtr hit = struck == held->id ? held : near;
    const double before_other = *other->health->hp;
    s.b.ticks(3);
    EXPECT_LE(*hit->health->hp, 5000 - 200);
    // Blow and splash together would cost at least 200 + 150 = 350, so a loss below 350 proves
    // that the splash passed him by.
    EXPECT_GT(*hit->health->hp, 5000 - 350) << "the blow, not the splash";
    EXPECT_LE(*other->health->hp, before_other - 150) << "the splash";
    EXPECT_EQ(*far->health->hp, 5000);
}

TEST_P(ZudovaScenes, BattleCryArmoursOnlySoldiersInAFightAndWaitsTenFramesWithoutThem) {
    Scene s(GetParam());
    s.only({1});
    // Stands 20 away, well within reach, but holds no target, so only the filter can keep the cry
    // from counting him.
    EntityPtr idle = s.b.spawn_at("test_zudova_soldier", {320, 400});
    s.b.ticks(3);
    Ref<Attack> cry = s.timed(1);
    EXPECT_TRUE(s.b.made("mod_zudova_skill_a").empty());
    // The next try lies about ten frames ahead; the tolerance allows anything from now to twenty
    // frames, as the three ticks may stop anywhere in between.
    EXPECT_NEAR(cry->ts + *cry->cooldown - s.b.now(), fts(10), fts(10)) << "deferred, not retried every tick";

    EntityPtr fighting = s.b.spawn_at("test_zudova_soldier", {290, 410});
    // Serves only as something to fight: it stands about 410 from him, too far to draw him into
    // melee.
    EntityPtr foe = s.enemy({700, 300});
    s.b.ticks(1);
    // Written one tick after the spawn, once both are in the world and have their ids in the
    // store.
    fighting->soldier->target_id = foe->id;
    s.b.ticks_until([&] { return !s.b.made("mod_zudova_skill_a").empty(); }, 60);
    const auto mods = s.b.made("mod_zudova_skill_a");
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(*mods[0]->modifier->target_id, fighting->id);
    s.b.ticks(2);
    EXPECT_DOUBLE_EQ(fighting->health->armor, 0.4);
    EXPECT_DOUBLE_EQ(idle->health->armor, 0);
    s.b.ticks_until([&] { return !s.b.in_world(mods[0]); }, 300);
    // Adding and then subtracting 0.4 in floating point may leave a tiny rest, hence the tolerance
    // instead of an exact zero.
    EXPECT_NEAR(fighting->health->armor, 0, 1e-12) << "the buff goes when its time is up";
}

TEST_P(ZudovaScenes, ArmourBuffOnlyAtTheMeleeSlotWithATarget) {
    Scene s(GetParam());
    s.only({2});
    s.b.ticks(20);
    // Twenty ticks with the buff ready and nobody to hold show that readiness alone doesn't set it
    // off.
    EXPECT_TRUE(s.b.made("mod_zudova_skill_b").empty()) << "no target, no buff";
    s.enemy({340, 400});
    s.b.ticks_until([&] { return !s.b.made("mod_zudova_skill_b").empty(); }, 300);
    EXPECT_TRUE(s.zudova->motion->arrived);
    s.b.ticks(2);
    EXPECT_DOUBLE_EQ(s.zudova->health->spiked_armor, 0.3);
    EXPECT_NEAR(s.zudova->health->magic_armor, 0.3, 1e-12);
}

// His parry turns a blow aside without stopping his own: with the talent
// parrying every blow, the foe he holds still loses health under his sword.
TEST_P(ZudovaScenes, AParriedBlowDoesNotStopHisSword) {
    Scene s(GetParam(), [](Entity& z) {
        hero_skill(z, "talent_1")->set("disabled", false);
        // A chance of 1 takes the luck out of the scene: each blow below must be parried.
        hero_skill(z, "talent_1")->set("chance", 1);
    });
    s.only({});
    EntityPtr foe = s.enemy({330, 400});
    s.b.ticks_until([&] { return s.zudova->soldier->target_id == std::optional<EntityId>(foe->id); }, 300);
    const double held = foe->health->hp.value_or(foe->health->hp_max);
    for (int blow = 0; blow < 5; ++blow) {
        // The foe's blow, as an enemy's attack rolls it.
        ASSERT_TRUE(unit_dodges(s.b.store(), s.zudova, false)) << "the parry turns the blow";
        // About one second at either tick rate, which gives his sword time to strike between
        // parries.
        s.b.ticks(static_cast<int>(1 / s.tick_length()));
    }
    EXPECT_LT(foe->health->hp.value_or(foe->health->hp_max), held) << "his sword stopped at the parry";
}

TEST_P(ZudovaScenes, GoesOnAfterAHeldFoeThatLeftHisGuardReach) {
    Scene s(GetParam());
    s.only({});
    EntityPtr foe = s.enemy({330, 400});
    s.b.ticks_until([&] { return s.zudova->soldier->target_id == std::optional<EntityId>(foe->id); }, 300);
    // Held, but no enemy is near his guard centre any more.
    const double reach = s.zudova->melee->range.value_or(0);
    // Three times his reach from the post, so a search around his guard centre no longer finds the
    // foe and only the held target can lead him.
    foe->pos->x = 300 + 3 * reach;
    // He walks after the foe he holds, not back to his post.
    s.b.ticks_until([&] { return s.zudova->pos->x > 300 + reach; }, static_cast<int>(5 / s.tick_length()));
    // Getting there isn't enough: the foe he walks after must still be the one he held.
    EXPECT_EQ(s.zudova->soldier->target_id, std::optional<EntityId>(foe->id));
}

// A stunned tick ends at the hold: the level-up and the casts wait for its end.
TEST_P(ZudovaScenes, StunEndsTheTickBeforeTheLevelUpAndTheBattleCry) {
    Scene s(GetParam());
    s.only({1});
    Ref<Attack> cry = s.timed(1);
    // With no soldiers around, these ticks let the cry defer itself once, and that stamp is the
    // mark for the rest of the scene.
    s.b.ticks(3);
    const double deferred = cry->ts;
    // Stunned past the time the cry, deferred, is ready again.
    s.zudova->unit->is_stunned = true;
    hero_gain_xp(s.b.store(), s.zudova, 100000, "test");
    // Ten frames' worth of ticks and three more, so the deferred cry is ready again while he is
    // still stunned.
    s.b.ticks(static_cast<int>(fts(10) / s.tick_length()) + 3);
    EXPECT_TRUE(hero_attack_ready(s.b.store(), *cry));
    // The experience is more than enough for a level, so level 1 shows that the hold comes before
    // the level-up.
    EXPECT_EQ(s.zudova->hero->level, 1);
    EXPECT_DOUBLE_EQ(cry->ts, deferred) << "no cast while stunned";
    s.zudova->unit->is_stunned = false;
    // A single tick must be enough, since the pending level is taken up as soon as the hold lets
    // go.
    s.b.ticks(1);
    EXPECT_GT(s.zudova->hero->level, 1) << "the level-up on the first free tick";
    // Any change of the stamp shows that the cry was tried again; without soldiers it is put off
    // once more, not cast.
    s.b.ticks_until([&] { return cry->ts != deferred; }, 120);
    EXPECT_NEAR(cry->ts + *cry->cooldown - s.b.now(), fts(10), fts(10)) << "then the cry, deferred without soldiers";
}

// Each scene runs at both rates, so a result that hangs on the number of ticks instead of on time
// fails in one of them.
INSTANTIATE_TEST_SUITE_P(TickRates, ZudovaScenes, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game

/*
 * Plays the tower aura on a simulated stage and checks which towers get its modifiers, when it
 * ends and how its cycles are spaced; the info hook of ranged enemies is called directly. The aura
 * tests share a stage whose helpers spawn towers, queue an aura changed for the case and count the
 * modifiers made. Towers go in and get one tick before the aura is queued, so that its first cycle
 * finds them. Timings are counted in ticks, and two of the tests repeat them at 30 and 60 ticks a
 * second.
 */
#include "game/modifiers/tower_auras.hpp"

#include <gtest/gtest.h>

#include "framework/behaviours/area_auras.hpp"
#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/bullet_kit.hpp"
#include "framework/behaviours/modifiers.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// The modifiers last 100 s, far longer than a test runs, so none expires while it is being
// counted. With a duration of -1 the aura has no end of its own: each test sets what stops it, or
// lets it run on.
void templates(EntityDb& db) {
    Catalogue c(db, TemplateOptions{.target = db.target});
    c.t("test_tower", "tower");
    c.t("test_other_tower", "tower");
    c.t("test_tower_mod_a", "modifier").set([](Entity& e) { e.modifier->duration = 100.0; });
    c.t("test_tower_mod_b", "modifier").set([](Entity& e) { e.modifier->duration = 100.0; });
    c.t("test_tower_aura", "aura")
        .set([](Entity& e) {
            e.aura->radius = 200;
            e.aura->cycle_time = 1;
            e.aura->duration = -1;
            e.aura->mod = Name("test_tower_mod_a");
        })
        .main_script({"aura_apply_mod_towers.insert", "aura_apply_mod_towers.update"});
}

// `victims` is built from the signals of `b`, so it must stay declared after it. It listens before
// `start` runs in the constructor's body. The destructor makes an error logged at any point fail
// the test that owns the stage.
struct TowerAuraStage {
    BehaviourStage b{{&register_modifier_behaviours, &register_tower_aura_behaviours}, {&templates}};
    SignalLog victims{*b.stage.store.services.signals, "aura-apply-mod-towers-victims"};
    explicit TowerAuraStage(double tick = 1.0 / 30) { b.start(tick); }
    ~TowerAuraStage() { EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{}); }

    EntityPtr tower(Vec2 at, std::string_view name = "test_tower") { return b.spawn_at(name, at); }
    /// The aura at (300, 300), changed by `set` before it is queued.
    EntityPtr aura(const std::function<void(Entity&)>& set = {}) {
        // The entity stays outside the world until the queue is worked off in a later tick, so
        // `set` can still change fields that the insert hook reads.
        EntityPtr a = b.db().create_entity("test_tower_aura");
        place(a, {300, 300});
        if (set) set(*a);
        b.stage.sim.queue_insert_entity(a);
        return a;
    }
    std::size_t mods(std::string_view name = "test_tower_mod_a") const { return b.made(name).size(); }
    // Tells apart who was hit, where `mods` gives only the total: a modifier counts for the tower
    // whose id it carries as its target.
    std::size_t mods_on(const EntityPtr& tower) const {
        std::size_t n = 0;
        for (const EntityPtr& m : b.made("test_tower_mod_a"))
            if (m->modifier->target_id == tower->id) ++n;
        return n;
    }
};

TEST(TowerAura, EndsByCyclesOrVictimCapAndReportsItsVictims) {
    // `victims` is the number the signal must report and `mods_a` the number of first modifiers
    // made. They are kept apart because a victim may get more than one modifier.
    struct Case {
        const char* name;
        std::function<void(Entity&)> set;
        std::size_t towers;
        double victims;
        std::size_t mods_a;
    };
    // The three towers stand at x = 250, 300 and 350, within the radius of 200 around the aura at
    // 300. The first case reaches them all in its single cycle. The second stops at its cap of 2
    // with four modifiers made, two per tower, yet reports 2 victims: towers are counted, not
    // modifiers.
    const Case cases[] = {
        {"one cycle, endless duration", [](Entity& a) { a.aura->cycles = 1; }, 3, 3, 3},
        {"cap of 2 with two modifiers each",
         [](Entity& a) {
             // The template's `mod` is still set here. It names the first modifier too, so adding
             // it to the list would make 4 of that one instead of the expected 2.
             a.aura->extra.set("mods", Value(Table::make({"test_tower_mod_a", "test_tower_mod_b"})));
             a.aura->extra.set("max_count", 2);
             a.aura->extra.set("stop_on_max_count", true);
         },
         3, 2, 2},
    };
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " tick " << tick);
            TowerAuraStage s(tick);
            for (std::size_t i = 0; i < c.towers; ++i) (void)s.tower({250 + 50.0 * static_cast<double>(i), 300});
            s.b.ticks(1);
            const EntityPtr aura = s.aura(c.set);
            s.b.ticks(2);  // inserted, then its first cycle
            EXPECT_EQ(s.mods(), c.mods_a);
            // One more tick lets the ended aura leave the world. The signal must have come exactly
            // once, with the victim count as its second argument.
            s.b.ticks(1);
            EXPECT_FALSE(s.b.in_world(aura));
            ASSERT_EQ(s.victims.calls.size(), 1u);
            EXPECT_EQ(s.victims.calls[0][1].as_number(), c.victims);
        }
    }
}

// Each tower but `plain` differs from it in one respect, so a wrong count points to one rule. All
// stand within 60 of the aura except `far`, which is 400 away against a radius of 200.
TEST(TowerAura, SkipsSpotsTowersBeingBuiltBlockedAndFilteredTowers) {
    TowerAuraStage s;
    const EntityPtr plain = s.tower({300, 300});
    const EntityPtr spot = s.tower({320, 300});
    spot->tower->type = Name("holder");
    const EntityPtr building = s.tower({340, 300});
    building->tower->type = Name("build_animation");
    const EntityPtr stunned = s.tower({360, 300});
    // The count and the flag are set together, so that the tower's block state agrees with itself.
    stunned->tower->block_count = 1;
    stunned->tower->blocked = true;
    const EntityPtr excluded = s.tower({280, 300}, "test_other_tower");
    const EntityPtr far = s.tower({700, 300});
    s.b.ticks(1);
    (void)s.aura([](Entity& a) {
        a.aura->cycles = 1;
        // The exclusion goes by template name: this tower is built on the same base as the others
        // and stands in reach.
        a.aura->excluded_templates = {Name("test_other_tower")};
    });
    s.b.ticks(3);
    EXPECT_EQ(s.mods_on(plain), 1u);
    for (const EntityPtr& t : {spot, building, stunned, excluded, far}) EXPECT_EQ(s.mods_on(t), 0u) << t->id;
}

// With three towers in reach and one target per cycle, the number of modifiers equals the number
// of cycles run, until the towers run out.
TEST(TowerAura, OneTowerPerCycleAndAPauseDelaysTheNextCycleByAWholeCycle) {
    for (double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        TowerAuraStage s(tick);
        for (double x : {260, 300, 340}) (void)s.tower({x, 300});
        s.b.ticks(1);
        const EntityPtr aura = s.aura([](Entity& a) { a.aura->targets_per_cycle = 1; });
        s.b.ticks(2);
        EXPECT_EQ(s.mods(), 1u);
        aura->extra.set("interrupt", true);
        // Rounded, not cut off: 1 / (1.0 / 30) need not come out as exactly 30, and a plain cast
        // could then lose a tick.
        const int per_second = static_cast<int>(std::lround(1 / tick));
        s.b.ticks(3 * per_second);
        EXPECT_EQ(s.mods(), 1u);  // no cycle while interrupted
        aura->extra.set("interrupt", false);
        // The pause lasted three cycle times, so a cycle timed from the first one would be due at
        // once. None may come for almost a second: at 30 ticks a second the count is still 1 after
        // 29 ticks and 2 after 31, which leaves a tick of slack on either side.
        s.b.ticks(per_second - 1);
        EXPECT_EQ(s.mods(), 1u);
        s.b.ticks(2);
        EXPECT_EQ(s.mods(), 2u);
    }
}

TEST(RangedEnemyInfo, ShowsTheProjectileFirstAndScaledMeleeOnlyWithoutRangedAttacks) {
    BehaviourStage b({&register_tower_aura_behaviours}, {[](EntityDb& db) {
                          Catalogue c(db, TemplateOptions{.target = db.target});
                          c.t("test_enemy_bolt", "bullet").set([](Entity& e) {
                              e.bullet->damage_min = 10;
                              e.bullet->damage_max = 20;
                              e.bullet->damage_type = DAMAGE_MAGICAL;
                          });
                      }});
    b.start();
    // Makes a new record at each call, so the two enemies below share no attack.
    const auto melee = [] {
        Ref<Attack> a = Ref<Attack>::make();
        a->damage_min = 3;
        a->damage_max = 5;
        a->damage_type = DAMAGE_PHYSICAL;
        return a;
    };
    EntityPtr both = b.db().create_entity("enemy");
    if (!both->melee) both->melee = Ref<Melee>::make();
    both->unit->damage_factor = 1.5;
    both->melee->attacks = {melee()};
    both->ranged = Ref<Ranged>::make();
    Ref<Attack> shot = Ref<Attack>::make();
    // The shot carries no damage of its own. The hook has to find the bullet's template by this
    // name and read 10 to 20 there; the unit's damage factor of 1.5 must leave those numbers
    // alone.
    shot->bullet = Name("test_enemy_bolt");
    both->ranged->attacks = {shot};
    TablePtr info = enemy_ranged_get_info(both, b.store());
    EXPECT_EQ(info->get("damage_min").as_number(), 10);
    EXPECT_EQ(info->get("damage_max").as_number(), 20);
    EXPECT_EQ(info->get("damage_type").as_number(), DAMAGE_MAGICAL);

    EntityPtr melee_only = b.db().create_entity("enemy");
    if (!melee_only->melee) melee_only->melee = Ref<Melee>::make();
    melee_only->unit->damage_factor = 1.5;
    melee_only->melee->attacks = {melee()};
    // Without ranged attacks the hook falls back to melee, scaled by the factor: 3 * 1.5 = 4.5 is
    // shown as 5 and 5 * 1.5 = 7.5 as 8.
    melee_only->ranged.reset();
    info = enemy_ranged_get_info(melee_only, b.store());
    EXPECT_EQ(info->get("damage_min").as_number(), 5);
    EXPECT_EQ(info->get("damage_max").as_number(), 8);

    // Immunity to all damage types shows as full armour of both kinds, besides the flag itself.
    melee_only->health->immune_to = DAMAGE_ALL_TYPES;
    info = enemy_ranged_get_info(melee_only, b.store());
    EXPECT_EQ(info->get("armor").as_number(), 1);
    EXPECT_EQ(info->get("magic_armor").as_number(), 1);
    EXPECT_TRUE(info->get("immune").truthy());
    // Checks the registration as well, since the calls above reach the function without going
    // through the script table.
    EXPECT_EQ(b.db().scripts().get("enemy_ranged").get_info, &enemy_ranged_get_info);
}

}  // namespace
}  // namespace zq::game

/*
 * Runs the fireball and reinforcement powers on a small tower stage, stepping the ticks by hand
 * and then reading what was made, where it stands and how many hit points were lost. The point
 * checks work on a control that is created but never put in the world. The other tests spawn a
 * control and follow what it makes, or spawn a fireball directly. A fireball spawned directly has
 * no control to aim it, so the test sets its start and landing points before the first tick.
 */
#include "framework/behaviours/powers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/towers_test_stage.hpp"
#include "framework/core/property_path.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "framework/world/level_files.hpp"

namespace zq::behaviour_test {
namespace {

// The control may create soldiers of different names, so the stage holds a template for each name
// the test later collects.
void register_reinforcements(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    for (const char* name : {"re_current_1", "re_current_2", "re_current_3"}) c.t(name, "still_soldier");
}

TowerStage power_stage() {
    return TowerStage({&register_reinforcements});
}

// The type is a whole bit mask that is handed on as given, so a caller who wants ice on land
// passes both bits.
void set_cell(TowerStage& b, Vec2 at, std::uint32_t type) {
    b.grid.set_cell_type(at.x, at.y, type);
}

// The control is created from its template but not queued, so its selection check is tested alone,
// without its update routine.
bool allowed(TowerStage& b, std::string_view control, Vec2 at) {
    EntityPtr c = b.db().create_entity(control);
    return c->user_selection->can_select_point_fn(c, at.x, at.y, b.store());
}

// Agrees for one gui mode whatever the point is. This shows which mode a power asks with: in the
// last row the fireball gets a yes and the reinforcements do not.
bool stage_allows_powers(Store&, std::string_view gui_mode, Vec2) {
    return gui_mode == "POWER_1";
}

TEST(PowerPointChecks, WhereEachPowerMayBeCast) {
    struct Case {
        const char* name;
        Vec2 at;
        std::uint32_t cell;
        bool stage_hook;
        // The two powers part at 50 units off the path, where the fireball may land and soldiers
        // may not. At y 600, 300 units off, plain land refuses both.
        bool fireball, reinforcements;
    };
    // Lane 1 runs along y 300; the path is 42 wide.
    const Case cases[] = {
        {"on the path", {300, 300}, TERRAIN_LAND, false, true, true},
        {"50 off the path", {300, 350}, TERRAIN_LAND, false, true, false},
        {"cliff on the path", {300, 300}, TERRAIN_CLIFF, true, false, false},
        {"water on the path", {300, 300}, TERRAIN_WATER, false, true, false},
        {"ice on the path", {300, 300}, TERRAIN_LAND | TERRAIN_ICE, false, true, true},
        {"far land", {300, 600}, TERRAIN_LAND, false, false, false},
        {"far water", {300, 600}, TERRAIN_WATER, false, true, false},
        {"far land the stage allows", {300, 600}, TERRAIN_LAND, true, true, false},
    };
    // A new stage for each row keeps a cell type or a hook from leaking into the next one.
    for (const Case& c : cases) {
        TowerStage b = power_stage();
        set_cell(b, c.at, c.cell);
        // The cliff row also sets the hook and still expects two refusals, so a cliff has to win
        // over a stage that agrees.
        if (c.stage_hook) {
            b.store().level = std::make_shared<StageScript>();
            b.store().level->fn_can_power = &stage_allows_powers;
        }
        EXPECT_EQ(allowed(b, "power_fireball_control", c.at), c.fireball) << c.name;
        EXPECT_EQ(allowed(b, "power_reinforcements_control", c.at), c.reinforcements) << c.name;
    }
}

// The fireballs of a control, with the time each was queued.
struct Drop {
    // Holding the pointer lets a test read the bullet fields after the fireball has gone.
    EntityPtr fireball;
    // Taken when the tick is polled, so it is exact to one tick.
    double at;
    // A copy made at first sight, because the fireball's own position changes as it falls.
    Vec2 start;
};

// Collects new fireballs by comparing the count made so far with the count already noted, which
// relies on made() keeping earlier entries in place.
std::vector<Drop> watch_drops(TowerStage& b, const EntityPtr& control, int limit) {
    std::vector<Drop> drops;
    b.ticks_until(
        [&] {
            const std::vector<EntityPtr> made = b.made("power_fireball");
            // Noting comes before the removal test below, so a fireball queued in the tick in
            // which the control leaves is still counted.
            for (std::size_t i = drops.size(); i < made.size(); ++i)
                drops.push_back({made[i], b.now(), pos_of(*made[i])});
            return control->pending_removal;
        },
        limit);
    return drops;
}

TEST(PowerFireballControl, DropsItsFireballsAThirdOfASecondApart) {
    TowerStage b = power_stage();
    b.start();
    const Vec2 point{400, 300};
    EntityPtr control = b.spawn_at("power_fireball_control", point);
    // Set before the first tick, so that the control's routine sees the level from its start.
    control->user_power->level = 2;
    const std::vector<Drop> drops = watch_drops(b, control, 100);
    ASSERT_EQ(drops.size(), 3u);
    for (std::size_t i = 0; i < drops.size(); ++i) {
        const Bullet& f = *drops[i].fireball->bullet;
        // The landing point is scattered around the cast point by at most 20 on each axis. The
        // cast point is whole, so a whole offset means a whole landing x.
        const Vec2 off = *f.to - point;
        EXPECT_LE(std::abs(off.x), 20) << i;
        EXPECT_LE(std::abs(off.y), 20) << i;
        EXPECT_EQ(off.x, std::floor(off.x));
        // The start shares the landing x, so these fireballs fall straight down from y 768.
        EXPECT_EQ(*f.from, (Vec2{f.to->x, 768}));
        // Fails if the fireball is first seen somewhere other than its start point.
        EXPECT_EQ(drops[i].start, *f.from);
        EXPECT_EQ(f.level, 2);
        if (i > 0) {
            // A wait of 0.33 s is 9.9 ticks of 1/30 s, so it ends on the tenth, at about 0.333 s.
            // The gap may therefore exceed 0.33 by less than one tick.
            const double gap = drops[i].at - drops[i - 1].at;
            EXPECT_GE(gap, 0.33) << i;
            EXPECT_LT(gap, 0.33 + 1.0 / 30) << i;
        }
    }
}

TEST(PowerFireballControl, ABurstWithCliffsAboveAndBelowDropsNothing) {
    TowerStage b = power_stage();
    // Every landing point within 20 of (400, 500) has a cliff 16 above or
    // below it while rows y 464..544 are cliffs.
    auto cliffs = [&](std::uint32_t type) {
        for (double x = 368; x <= 432; x += 16) {
            // The rows start at 464, 480, 496, 512 and 528. Landing points have y from 480 to 520,
            // so 16 above or below them lies between 464 and 536, inside the block.
            for (double y = 464; y < 544; y += 16) set_cell(b, {x, y}, type);
        }
    };
    cliffs(TERRAIN_CLIFF);
    b.start();
    EntityPtr control = b.spawn_at("power_fireball_control", {400, 500});
    b.ticks(1);
    const double started = b.now();
    EXPECT_TRUE(b.made("power_fireball").empty());
    // Clearing the cliffs after the first attempt lets the later ones succeed, which shows that
    // the check is made for each drop and not once for the burst.
    cliffs(TERRAIN_LAND);
    const std::vector<Drop> drops = watch_drops(b, control, 100);
    ASSERT_EQ(drops.size(), 2u);
    // The refused drop still uses up its turn: the next comes after the full wait of 0.33 s,
    // rounded up to 10 ticks, and not on the tick after the cliffs go.
    EXPECT_NEAR(drops[0].at - started, 10.0 / 30, 1e-9);
}

// The ellipse is 60 wide to each side and 0.7 x 60 = 42 high, so 50 to the side is hit and 45
// above is not. The loss of the centre enemy serves as the rolled value, and the other victims
// must match it exactly; a roll for each victim would break that.
TEST(PowerFireball, BurnsEveryEnemyInItsEllipseWithOneValue) {
    struct Case {
        std::uint32_t damage_bans;
        bool flyer_hit;
    };
    const Case cases[] = {{0, true}, {F_FLYING, false}};
    for (const Case& c : cases) {
        TowerStage b = power_stage();
        b.start();
        const Vec2 to{400, 300};
        EntityPtr centre = b.spawn_at("still_enemy", to);
        EntityPtr side = b.spawn_at("still_enemy", to + Vec2{50, 0});
        EntityPtr above = b.spawn_at("still_enemy", to + Vec2{0, 45});  // beyond 0.7 x 60
        EntityPtr flyer = b.spawn_at("still_flyer", to + Vec2{-30, 0});
        EntityPtr f = b.spawn_at("power_fireball", {400, 768});
        f->bullet->from = Vec2{400, 768};
        f->bullet->to = to;
        // With the flying flag banned, the flyer stays unhurt although it stands 30 from the
        // centre, well within the ellipse.
        f->bullet->damage_bans = c.damage_bans;
        b.ticks(1);
        // 300 a second raised once: 330 a second, 11 units in the first tick.
        EXPECT_DOUBLE_EQ(f->pos->y, 768 - 11);
        b.ticks_until([&] { return f->pending_removal; }, 100);
        const double value = 1000 - hp_of(centre);
        EXPECT_GE(value, 30);
        EXPECT_LE(value, 60);
        EXPECT_EQ(hp_of(side), 1000 - value);
        EXPECT_EQ(hp_of(above), 1000);
        EXPECT_EQ(hp_of(flyer), c.flyer_hit ? 1000 - value : 1000) << c.damage_bans;
        // The last step must end on the landing point itself, although a tick's step is 11 units
        // or more and could carry the fireball past it.
        EXPECT_EQ(pos_of(*f), to);
    }
}

// Data switches the burning ground on where the template keeps the field:
// on the fireball itself, which is where its behaviour reads it.
TEST(PowerFireball, ScorchEarthSetOnTheTemplateBurnsTheGround) {
    TowerStage b = power_stage();
    const Vec2 to{400, 300};
    set_cell(b, to, TERRAIN_LAND);
    b.start();
    EntityPtr tpl = b.db().find_template("power_fireball");
    ASSERT_TRUE(tpl);
    // The field has to exist on the entity with a default of false and be absent from the bullet's
    // free fields, so that there is one place to set it.
    EXPECT_EQ(get_property(node_of(*tpl), "scorch_earth"), Value(false));
    EXPECT_TRUE(tpl->bullet->extra.get("scorch_earth").is_nil());
    std::string error;
    // The edit is made on the template before the spawn below, so the new fireball gets the value
    // by being created from it.
    ASSERT_TRUE(set_property(node_of(*tpl), "scorch_earth", true, error)) << error;
    EntityPtr f = b.spawn_at("power_fireball", {430, 768});
    f->bullet->from = Vec2{430, 768};
    f->bullet->to = to;
    b.ticks_until([&] { return f->pending_removal; }, 100);
    EXPECT_EQ(b.made("power_scorched_earth").size(), 1u);
}

TEST(PowerFireball, LandingLeavesCraterOrSplash) {
    struct Case {
        std::uint32_t cell;
        bool scorch;
        // The names from the list below that must exist after the landing. Comparing whole sets
        // catches an unwanted effect as well as a missing one.
        std::set<std::string> made;
    };
    const std::vector<std::string> kinds = {"decal_bomb_crater", "fx_fireball_explosion", "fx_explosion_water",
                                            "power_scorched_earth", "power_scorched_water"};
    const Case cases[] = {
        {TERRAIN_LAND, false, {"decal_bomb_crater", "fx_fireball_explosion"}},
        {TERRAIN_LAND, true, {"decal_bomb_crater", "fx_fireball_explosion", "power_scorched_earth"}},
        {TERRAIN_WATER, false, {"fx_explosion_water"}},
        {TERRAIN_WATER, true, {"fx_explosion_water", "power_scorched_water"}},
    };
    for (const Case& c : cases) {
        TowerStage b = power_stage();
        const Vec2 to{400, 300};
        set_cell(b, to, c.cell);
        b.start();
        // Starting 30 to the right of the landing point makes the fall slanted, so a shadow that
        // stood still in x would be noticed.
        EntityPtr f = b.spawn_at("power_fireball", {430, 768});
        f->bullet->from = Vec2{430, 768};
        f->bullet->to = to;
        f->extra.set("scorch_earth", c.scorch);
        b.ticks(2);
        ASSERT_EQ(b.made("decal_fireball_shadow").size(), 1u);
        EntityPtr shadow = b.made("decal_fireball_shadow").front();
        // A slanted fall: the shadow follows the fireball's x.
        EXPECT_EQ(shadow->pos->x, f->pos->x);
        // The shadow lies on the ground at the landing height while the fireball is still far
        // above it.
        EXPECT_EQ(shadow->pos->y, to.y);
        b.ticks_until([&] { return f->pending_removal; }, 100);
        std::set<std::string> made;
        for (const std::string& k : kinds) {
            if (!b.made(k).empty()) made.insert(k);
        }
        EXPECT_EQ(made, c.made) << c.cell << " " << c.scorch;
        EXPECT_TRUE(shadow->pending_removal);
        ASSERT_EQ(b.made("ps_power_fireball").size(), 1u);
        EXPECT_EQ(b.made("ps_power_fireball").front()->particle_system->source_lifetime, 0);
        bool hit_sound = false;
        // Other sounds may have been requested too, so the whole list is searched.
        for (const auto& r : b.sounds.requests) hit_sound = hit_sound || r.id == "FireballHit";
        EXPECT_TRUE(hit_sound);
    }
}

TEST(PowerReinforcements, TwoSoldiersOnOppositeDiagonals) {
    TowerStage b = power_stage();
    b.start();
    const Vec2 point{300, 300};
    EntityPtr control = b.spawn_at("power_reinforcements_control", point);
    b.ticks(2);
    EXPECT_TRUE(b.in_world(control));
    std::vector<EntityPtr> soldiers;
    for (const char* name : {"re_current_1", "re_current_2", "re_current_3"}) {
        // Which of the three names a soldier gets is not fixed, so the test gathers them all and
        // checks the total.
        for (const EntityPtr& s : b.made(name)) soldiers.push_back(s);
    }
    ASSERT_EQ(soldiers.size(), 2u);
    // Gathering by name loses the order of creation; sorting by id restores it, so that the first
    // soldier can be matched with the first expected place.
    std::sort(soldiers.begin(), soldiers.end(), [](const EntityPtr& a, const EntityPtr& c) { return a->id < c->id; });
    // The offsets from (300, 300) are (10, -10) and (-10, 10).
    const Vec2 expected[] = {{310, 290}, {290, 310}};
    for (std::size_t i = 0; i < 2; ++i) {
        const EntityPtr& s = soldiers[i];
        EXPECT_EQ(pos_of(*s), expected[i]) << i;
        // Both soldiers share the rally centre, while each has its own place beside it.
        EXPECT_EQ(*s->nav_rally->center, point);
        EXPECT_EQ((Vec2{s->nav_rally->pos->x, s->nav_rally->pos->y}), expected[i]);
        EXPECT_TRUE(b.in_world(s));
    }
    // Equal values would not be enough: with one shared position object, moving one soldier's
    // rally place would move the other's.
    EXPECT_NE(soldiers[0]->nav_rally->pos.get(), soldiers[1]->nav_rally->pos.get());
}

}  // namespace
}  // namespace zq::behaviour_test

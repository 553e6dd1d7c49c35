// The sunray master on a test stage with every record of the game: its
// templates against the balance table, the bolt places, the mode kept
// through an upgrade, mode requests around a beam, no beam at an enemy on
// unwalkable ground, the bolts' letters and skill C's bolts, golems by skill
// level, the info record, what its removal takes with it, the beam's
// length from every start tick, and damage per second by level in both
// modes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/framework_behaviours.hpp"
#include "framework/core/format.hpp"
#include "framework/script/animation.hpp"
#include "framework/script/step_kit.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/templates/template_builder.hpp"
#include "game/balance/balance_table.hpp"
#include "game/projectiles/projectile_templates.hpp"
#include "game/registration/game_animation_keys.hpp"
#include "game/registration/game_registration.hpp"
#include "game/towers/sunray_master_tower.hpp"
#include "game/towers/tower_skill_loop.hpp"
#include "game/towers/tower_templates.hpp"
#include "game/towers/tower_test_kit.hpp"

namespace zq::game {
namespace {

using behaviour_test::BehaviourStage;
using behaviour_test::SignalLog;

// The test enemy drops its insert and update routines, so it runs no script of its own and stays
// where a test puts it, and its 100000 hit points outlast the fights. Its main_script, health and
// unit come from the base template, which must therefore provide all three.
void register_sunray_targets(EntityDb& db) {
    Catalogue c(db, TemplateOptions{});
    c.t("sunray_test_enemy", tower_kit::k_target_base).set([](Entity& e) {
        e.main_script->insert = nullptr;
        e.main_script->update = nullptr;
        e.health->hp_max = 100000;
        e.unit->hit_offset = {0, 10};
    });
}

// The table is read once, on first use, and lives until the process ends, so references into it
// stay valid across tests. The path is relative: the tests must run from the directory that holds
// data/balance.
const Table& sunray_balance_root() {
    static const BalanceRead read = load_balance_file("data/balance/balance.btbl");
    return *read.root;
}
// The path must name a number present in the table. Per-level values take a bracketed index
// counted from 1, as in "price[3]".
double sunray_balance(std::string_view path) { return balance_find(sunray_balance_root(), path)->as_number(); }

// The shared stage for every test here: it registers the game's behaviours and templates plus the
// test enemy, and its helpers place enemies and towers so that they are in reach of each other
// without further setup.
class SunrayStage : public BehaviourStage {
public:
    SunrayStage()
        : BehaviourStage({&register_framework_behaviours, &register_game_behaviours, &register_game_tower_behaviours},
                         {&register_game_projectile_templates, &register_game_enemy_templates, &register_sunray_targets,
                          static_cast<Registration>(&register_game_tower_templates)}) {
        strict_animations(game_test::game_animation_keys());
        store().player_gold = tower_kit::k_starting_gold;
    }

    // Position and node index must agree, because they are set separately. The row is y 300 with
    // nodes 6 apart from x 100, so ni 35 gives x 100 + 6 * 34 = 304, almost straight below a tower
    // at the default {300, 250}. A higher ni is further along the path.
    EntityPtr enemy_at(int ni) {
        EntityPtr e = spawn_at("sunray_test_enemy", {100 + 6.0 * (ni - 1), 300});
        e->nav_path->ni = ni;
        return e;
    }
    EntityPtr tower(int level, Vec2 at = {300, 250}) {
        EntityPtr t = spawn_at("tower_sunray_master_lvl" + std::to_string(level), at);
        // Only a tower with a barrack needs a rally point. It gets a Pos of its own, level with
        // the tower in x and on the enemies' row in y.
        if (t->barrack) {
            t->barrack->rally_pos = Ref<Pos>::make();
            t->barrack->rally_pos->x = at.x;
            t->barrack->rally_pos->y = 300;
        }
        return t;
    }
    // A missing entry reads as 0, which is SUNRAY_MODE_BEAM, so a tower that has not stored a mode
    // yet counts as being in beam mode.
    static double mode(const EntityPtr& t) {
        return t->tower_upgrade_persistent_data->extra.get("current_mode").number_or(0);
    }
    // What the stage has made under a name can include entities that are gone. This keeps those
    // still in the world and leaves out any already marked for removal, which would otherwise be
    // counted for a moment too long.
    std::vector<EntityPtr> live(std::string_view name) {
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : made(name))
            if (in_world(e) && !e->pending_removal) out.push_back(e);
        return out;
    }
    // Hit points that are not set yet count as full, so an untouched enemy shows no damage.
    static double hp(const EntityPtr& e) { return e->health->hp.value_or(e->health->hp_max); }
    void buy(const EntityPtr& t, std::string_view key, double level) { tower_kit::buy_power(*this, t, key, level); }
    // Rounds to the nearest tick instead of truncating: 3 seconds at a tick of 1/30 must give 90,
    // even when the division comes out slightly below it.
    int secs(double s) const { return static_cast<int>(std::lround(s / stage.store.tick_length)); }
};

// The beam stays up for the same whole number of ticks wherever it starts,
// at both tick lengths: its duration is read off the clock with the
// rounding of the subtraction forgiven.
TEST(SunrayBeam, LastsTheSameTicksFromEveryStartTick) {
    for (const double tick : {1.0 / 30, 1.0 / 60}) {
        SCOPED_TRACE(tick);
        SunrayStage b;
        b.start(tick);
        const EntityPtr enemy = b.enemy_at(40);
        std::set<int> lengths;
        // Each round moves the clock by the beam's length plus a changing gap, so the 40 beams
        // start at many different clock values, where the rounding of floating-point time differs.
        for (int start = 0; start < 40; ++start) {
            // The beam is built by hand, with no tower, so nothing but its own routine decides how
            // long it lasts. Start, end and target have to be filled in before it is queued.
            EntityPtr beam = b.db().create_entity("bullet_sunray_master_beam_lvl1");
            beam->pos->x = 300;
            beam->pos->y = 250;
            beam->bullet->from = Vec2{300, 250};
            beam->bullet->to = pos_of(*enemy);
            beam->bullet->target_id = enemy->id;
            b.stage.sim.queue_insert_entity(beam);
            // The queued beam enters the world during this tick. Without it the loop below would
            // find no beam and count 0.
            b.ticks(1);
            int up = 0;
            // The cap of 400 ticks keeps a beam that never ends from hanging the test.
            while (b.in_world(beam) && up < 400) {
                b.ticks(1);
                ++up;
            }
            lengths.insert(up);
            // The gap runs from 1 to 7 ticks, since start % 7 lies between 0 and 6.
            b.ticks(1 + start % 7);
        }
        // A set keeps one copy of each length, so a size of 1 means that all 40 beams lasted
        // equally long.
        EXPECT_EQ(lengths.size(), 1u) << "lengths seen: " << lengths.size() << ", first " << *lengths.begin();
    }
}

TEST(SunrayTemplates, EveryLevelTakesItsNumbersFromTheBalanceTable) {
    SunrayStage b;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE(level);
        // For level 3 this is "[3]", which turns a path into, for example,
        // "towers.sunray_master.price[3]".
        const std::string i = format("[%d]", level);
        const EntityPtr t = b.db().find_template("tower_sunray_master_lvl" + std::to_string(level));
        ASSERT_TRUE(t);
        EXPECT_EQ(t->tower->price, sunray_balance("towers.sunray_master.price" + i));
        EXPECT_EQ(t->attacks->range, sunray_balance("towers.sunray_master.beam_attack.range" + i));
        // The beam's damage is checked on its aura template, while rapid fire carries its damage
        // on the bolt itself.
        const EntityPtr aura = b.db().find_template("aura_sunray_master_beam_lvl" + std::to_string(level));
        ASSERT_TRUE(aura);
        EXPECT_EQ(*aura->aura->damage_max, sunray_balance("towers.sunray_master.beam_attack.damage_max" + i));
        const EntityPtr bolt = b.db().find_template("bullet_sunray_master_rapid_lvl" + std::to_string(level));
        ASSERT_TRUE(bolt);
        EXPECT_EQ(bolt->bullet->damage_min.as_number(),
                  sunray_balance("towers.sunray_master.rapid_fire_attack.damage_min" + i));
        // The third attack exists only at level 4. It is the one at index 2 whose clock the solar
        // blast test winds back.
        EXPECT_EQ(t->attacks->list.size(), level == 4 ? 3u : 2u);
    }
}

TEST(SunrayBolts, PlacesByLevelLetterAndDraw) {
    struct Case {
        int level;
        char letter;
        int r;
        char gem;
        int place;
    };
    // At level 1 the draw changes the result only for letter 'a', at level 2 only for 'b'. It can
    // change the gem as well as the place: level 1, 'a' gives gem 'a' at 4 for a draw of 0, but
    // gem 'c' at 3 for a draw of 1.
    for (const Case& c : {Case{1, 'a', 0, 'a', 4}, Case{1, 'a', 1, 'c', 3}, Case{1, 'b', 0, 'b', 1},
                          Case{1, 'b', 1, 'b', 1}, Case{2, 'a', 0, 'a', 3}, Case{2, 'a', 1, 'a', 3},
                          Case{2, 'b', 0, 'b', 1}, Case{2, 'b', 1, 'd', 2}, Case{3, 'a', 1, 'c', 4},
                          Case{4, 'a', 0, 'a', 3}, Case{4, 'b', 1, 'd', 2}}) {
        SCOPED_TRACE(std::to_string(c.level) + c.letter + std::to_string(c.r));
        const SunrayBoltPlace p = sunray_bolt_place(c.level, c.letter, c.r);
        EXPECT_EQ(p.gem, c.gem);
        EXPECT_EQ(p.place, c.place);
    }
}

// A tower switched to rapid fire keeps the mode after an upgrade, and its
// beam's clock continues from the old level's last attack.
TEST(SunrayScene, ModeAndLastAttackSurviveAnUpgrade) {
    SunrayStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(1);
    b.ticks(b.secs(3));
    // The test only leaves a request; the tower's own routine carries it out. The wait below is
    // generous because a committed beam has to finish first.
    t->extra.set("change_mode", true);
    b.ticks_until([&] { return SunrayStage::mode(t) == SUNRAY_MODE_RAPID_FIRE; }, b.secs(8));
    b.ticks(b.secs(1));
    const double last = t->tower_upgrade_persistent_data->extra.get("last_ts").as_number();
    EXPECT_GT(last, 0);
    // Naming the next template asks for the upgrade. The old tower is then replaced by a new
    // entity, which is why the test looks up the level 2 tower instead of going on with t.
    t->tower->upgrade_to = Name("tower_sunray_master_lvl2");
    b.ticks(3);
    ASSERT_EQ(b.made("tower_sunray_master_lvl2").size(), 1u);
    const EntityPtr next = b.made("tower_sunray_master_lvl2")[0];
    EXPECT_EQ(SunrayStage::mode(next), SUNRAY_MODE_RAPID_FIRE);
    // Index 0 is the beam attack. The small tolerance only forgives floating-point error.
    EXPECT_GE(next->attacks->list[0]->ts, last - 1e-9) << "the beam's clock runs on from the last attack";
    b.ticks(b.secs(2));
    EXPECT_FALSE(b.made("bullet_sunray_master_rapid_lvl2").empty()) << "rapid fire is not held back";
    EXPECT_TRUE(b.made("bullet_sunray_master_beam_lvl2").empty());
}

// A request during the beam's start animation switches at once and fires no
// beam; a request while the beam is committed waits for its end.
TEST(SunrayScene, ModeRequestsAroundABeam) {
    for (const bool during_start : {true, false}) {
        SCOPED_TRACE(during_start);
        SunrayStage b;
        b.start();
        b.enemy_at(35);
        const EntityPtr t = b.tower(1);
        b.ticks(2);
        // Index of the sprite whose animation name tells what the mage is doing. It shows "_start"
        // while a beam is being prepared.
        const std::size_t mage = 2;
        if (during_start) {
            b.ticks_until([&] { return sprite_at(t, mage).name.view().find("_start") != std::string_view::npos; },
                          b.secs(3));
            t->extra.set("change_mode", true);
            b.ticks_until([&] { return SunrayStage::mode(t) == SUNRAY_MODE_RAPID_FIRE; }, b.secs(3));
            EXPECT_TRUE(b.made("bullet_sunray_master_beam_lvl1").empty()) << "no beam after the switch";
        } else {
            // The beam counts as committed once its bullet exists, so the request is made just
            // after that moment.
            b.ticks_until([&] { return !b.made("bullet_sunray_master_beam_lvl1").empty(); }, b.secs(4));
            t->extra.set("change_mode", true);
            // Two ticks give the tower time to act on the request, so a mode that is still beam
            // shows that the request is being held.
            b.ticks(2);
            EXPECT_EQ(SunrayStage::mode(t), SUNRAY_MODE_BEAM) << "pending while the beam is committed";
            b.ticks_until([&] { return SunrayStage::mode(t) == SUNRAY_MODE_RAPID_FIRE; }, b.secs(6));
        }
    }
}

// An enemy on unwalkable ground is never beamed: the beam is put off.
TEST(SunrayScene, NoBeamAtAnEnemyOnUnwalkableGround) {
    SunrayStage b;
    b.start();
    const EntityPtr foe = b.enemy_at(35);
    // The cell is changed before the tower is placed, so the tower never sees this enemy on
    // walkable ground.
    b.grid.set_cell_type(pos_of(*foe).x, pos_of(*foe).y, TERRAIN_NOWALK);
    b.tower(1);
    // Four seconds is also the limit within which the mode request test expects a first beam from
    // the same level and enemy position, so an empty result here is not merely a matter of
    // stopping early.
    b.ticks(b.secs(4));
    EXPECT_TRUE(b.made("bullet_sunray_master_beam_lvl1").empty());
}

// In rapid fire the first bolt is "_b", then "_a", alternating; with skill C
// every bolt whose number is a multiple of the rate carries its modifier.
TEST(SunrayScene, BoltLettersAndSkillCBolts) {
    SunrayStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    // Writing the mode directly skips the request and its waiting, so no beam comes before the
    // bolts.
    t->tower_upgrade_persistent_data->extra.set("current_mode", SUNRAY_MODE_RAPID_FIRE);
    b.buy(t, "skill_c", 2);
    std::vector<std::string> letters;
    std::set<EntityId> seen;
    std::vector<bool> special;
    // Stops at 8 bolts or after 6 seconds. Stepping one tick at a time matters, since the order of
    // bolts is taken from the tick in which each is first seen.
    for (int n = 0; n < b.secs(6) && special.size() < 8; ++n) {
        b.ticks(1);
        const std::string name(sprite_at(t, 2).name.view());
        // A name is noted only when it differs from the last one noted, so an animation lasting
        // many ticks counts once. Names without a letter ending, such as those between shots, are
        // passed over.
        if (name.size() > 2 && (name.ends_with("_a") || name.ends_with("_b")) &&
            (letters.empty() || letters.back() != name))
            letters.push_back(name);
        for (const char* tpl : {"bullet_sunray_master_rapid_lvl4", "bullet_sunray_master_skill_c_lvl2"}) {
            // The lookup returns earlier bolts again each tick; the id set lets each one through
            // once, recording whether it came from skill C's template.
            for (const EntityPtr& e : b.made(tpl))
                if (seen.insert(e->id).second) special.push_back(std::string_view(tpl).find("skill_c") != std::string_view::npos);
        }
    }
    ASSERT_GE(letters.size(), 2u);
    EXPECT_TRUE(letters[0].ends_with("_b"));
    EXPECT_TRUE(letters[1].ends_with("_a"));
    const auto rate = static_cast<std::size_t>(sunray_balance("towers.sunray_master.skill_c.rate"));
    // Two full rounds are needed to show that the pattern repeats. As the loop stops at 8 bolts,
    // this covers a rate of up to 4; a higher rate in the balance table needs a longer loop.
    ASSERT_GE(special.size(), 2 * rate);
    // Bolts are numbered from 1 but stored from 0, hence i + 1. With a rate of 3, the entries at i
    // = 2 and i = 5 would be the special ones, bolts 3 and 6.
    for (std::size_t i = 0; i < special.size(); ++i) EXPECT_EQ(special[i], (i + 1) % rate == 0) << "bolt " << i + 1;
    // Each of them also hits harder by the rank's factor, on top of the tower's own.
    const double factor = sunray_balance("towers.sunray_master.skill_c.dmg_factor[2]") * t->tower->damage_factor;
    for (const EntityPtr& e : b.made("bullet_sunray_master_skill_c_lvl2")) {
        EXPECT_EQ(e->bullet->mod.string_or(""), "mod_sunray_master_skill_c_lvl2");
        EXPECT_DOUBLE_EQ(e->bullet->damage_factor, factor);
    }
}

// Golems follow skill A's level and come back one per tick into an empty
// slot; the controller's removal takes them with it.
TEST(SunrayScene, GolemsRespawnBySkillLevel) {
    SunrayStage b;
    b.start();
    const EntityPtr t = b.tower(4);
    b.ticks(b.secs(1));
    // The levels are bought one after another on the same tower, so each step also checks that an
    // existing troop grows.
    for (int level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        b.buy(t, "skill_a", level);
        // Golems appear one per tick, so a second is ample to fill the slots before counting.
        b.ticks(b.secs(1));
        const double want = sunray_balance("towers.sunray_master.skill_a.max_soldiers[" + std::to_string(level) + "]");
        EXPECT_EQ(b.live("soldier_sunray_master_golem").size(), want);
    }
    EXPECT_EQ(b.live("controller_tower_sunray_master_soldiers").size(), 1u) << "one controller for every purchase";
    const EntityPtr gone = b.live("soldier_sunray_master_golem").front();
    b.stage.sim.queue_remove_entity(gone);
    b.ticks(3);
    // The literal 3 is the full troop at skill level 3. It has to follow the balance table if
    // max_soldiers[3] changes.
    EXPECT_EQ(b.live("soldier_sunray_master_golem").size(), 3u);
    // The golems are held here before the tower goes, so that each one can be checked afterwards.
    const std::vector<EntityPtr> golems = b.live("soldier_sunray_master_golem");
    // Only the tower is queued for removal. Controller, golems and glow must disappear as a
    // consequence.
    b.stage.sim.queue_remove_entity(t);
    b.ticks(3);
    for (const EntityPtr& g : golems) EXPECT_FALSE(b.in_world(g));
    EXPECT_TRUE(b.live("controller_tower_sunray_master_soldiers").empty());
    EXPECT_TRUE(b.live("decal_sunray_master_gem_glow").empty());
}

// Beam mode shows the beam aura's damage times the factor and a cooldown of
// 2; rapid fire the bolt's and its own cooldown.
TEST(SunrayInfo, ShowsTheModesNumbers) {
    SunrayStage b;
    b.start();
    const EntityPtr t = b.tower(3);
    b.ticks(1);
    // A factor other than 1 makes it visible if the info record leaves it out.
    t->tower->damage_factor = 1.5;
    // The record is found under the name without a level, so one registration serves the info of
    // the level 3 tower too.
    const BehaviourRecord* rec = b.db().scripts().find("tower_sunray_master");
    ASSERT_TRUE(rec && rec->get_info);
    TablePtr info = rec->get_info(t, b.store());
    EXPECT_EQ(info->get("type").as_number(), STATS_TYPE_TOWER_MAGE);
    EXPECT_EQ(info->get("cooldown").as_number(), 2);
    EXPECT_DOUBLE_EQ(info->get("damage_max").as_number(),
                     sunray_balance("towers.sunray_master.beam_attack.damage_max[3]") * 1.5);
    t->tower_upgrade_persistent_data->extra.set("current_mode", SUNRAY_MODE_RAPID_FIRE);
    info = rec->get_info(t, b.store());
    EXPECT_DOUBLE_EQ(info->get("damage_min").as_number(),
                     sunray_balance("towers.sunray_master.rapid_fire_attack.damage_min[3]") * 1.5);
    EXPECT_EQ(info->get("cooldown").as_number(), sunray_balance("towers.sunray_master.rapid_fire_attack.cooldown[3]"));
}

// An overcharged beam leaves skill B's aura at the range centre and its
// cooldown counts from 3 frames before the beam's end.
TEST(SunrayScene, OverchargedBeamLeavesItsAuraAtTheRangeCentre) {
    SunrayStage b;
    b.start();
    b.enemy_at(35);
    const EntityPtr t = b.tower(4);
    b.buy(t, "skill_b", 1);
    // A reference into the tower's attack list, so changes the tower makes to the clock show up
    // here at once.
    Attack& beam = *t->attacks->list[0];
    double ts = beam.ts;
    std::optional<double> ended;
    bool fired = false;
    std::vector<EntityPtr> auras;
    for (int n = 0; n < b.secs(8) && !ended; ++n) {
        b.ticks(1);
        for (const EntityPtr& a : b.made("aura_sunray_master_skill_b_lvl1"))
            if (std::find(auras.begin(), auras.end(), a) == auras.end()) auras.push_back(a);
        // The beam has ended when its clock changes after a beam was seen. The flag is updated
        // only below this check, so a change in the same tick as the beam's first appearance is
        // not taken for the end.
        if (beam.ts != ts && fired) ended = b.now();
        fired = fired || !b.made("bullet_sunray_master_beam_lvl4").empty();
        ts = beam.ts;
    }
    ASSERT_TRUE(ended);
    EXPECT_NEAR(beam.ts, *ended - fts(3), 1e-9);
    ASSERT_EQ(auras.size(), 1u);
    EXPECT_EQ(pos_of(*auras[0]), tpos(t));
}

// The solar blast rains its beams around the foremost enemy, the first on
// it; beams that would land on unwalkable ground land on it too.
TEST(SunrayScene, SolarBlastRainsBeamsAroundTheForemostEnemy) {
    for (const bool nowalk_around : {false, true}) {
        SCOPED_TRACE(nowalk_around);
        SunrayStage b;
        b.start();
        b.store().wave_group_number = 1;
        SignalLog used(*b.store().services.signals, "tower-ultimate-used");
        // The power is switched on in the template, so this must come before the tower is created
        // from it.
        tower_power(*b.db().find_template("tower_sunray_master_lvl4"), "ultimate")->set("active", true);
        std::vector<EntityPtr> wave;
        for (int ni : {33, 35, 37, 39}) wave.push_back(b.enemy_at(ni));
        if (nowalk_around) {
            // Blocks the whole area around the tower and the path, including the ground under the
            // enemies. The blast is still expected, unlike the ordinary beam, which is put off in
            // that case.
            for (double x = 100; x < 500; x += 16)
                for (double y = 150; y < 450; y += 16) b.grid.set_cell_type(x, y, TERRAIN_NOWALK);
        }
        const EntityPtr t = b.tower(4);
        b.ticks(2);
        // Puts the ultimate's last use 1000 seconds back so that its cooldown has run out and the
        // test need not wait for it.
        t->attacks->list[2]->ts = b.now() - 1000;
        std::vector<EntityPtr> beams;  // in the order they came
        b.ticks_until(
            [&] {
                // Checked every tick and added only when new, so the list keeps the order of
                // arrival that the check on the first beam relies on.
                for (const EntityPtr& d : b.made("decal_sunray_master_beam_ult"))
                    if (std::find(beams.begin(), beams.end(), d) == beams.end()) beams.push_back(d);
                // The signal ends the wait, and the full number of beams is expected by then, so
                // it has to be sent no earlier than the last beam.
                return !used.calls.empty();
            },
            b.secs(6));
        const auto count = static_cast<std::size_t>(sunray_balance("towers.sunray_master.ultimate.number_of_beams"));
        ASSERT_EQ(used.calls.size(), 1u);
        EXPECT_EQ(beams.size(), count);
        ASSERT_FALSE(beams.empty());
        // The wave was placed in rising node order, so the last one, at node 39, is furthest along
        // the path.
        const EntityPtr foremost = wave.back();
        std::size_t on_enemy = 0;
        for (const EntityPtr& d : beams)
            if (d->pos == foremost->pos) ++on_enemy;
        EXPECT_EQ(beams.front()->pos, foremost->pos) << "the first beam follows the enemy";
        if (nowalk_around) {
            EXPECT_EQ(on_enemy, beams.size());
        } else {
            EXPECT_LT(on_enemy, beams.size()) << "later beams land around it";
        }
    }
}

TEST(SunrayFight, DamagePerSecondGrowsWithTheLevelInBothModes) {
    for (const double mode : {SUNRAY_MODE_BEAM, SUNRAY_MODE_RAPID_FIRE}) {
        double last = 0;
        for (int level = 1; level <= 4; ++level) {
            // A fresh stage for every level and mode, so no damage carries over from one
            // measurement to the next.
            SunrayStage b;
            b.start();
            std::vector<EntityPtr> wave;
            // The three enemies stand at x 292, 304 and 316, close together around the tower's x
            // of 300, so damage that reaches several of them counts in full.
            for (int ni : {33, 35, 37}) wave.push_back(b.enemy_at(ni));
            const EntityPtr t = b.tower(level);
            // The mode is set before the first tick, so the whole 20 seconds are fought in it.
            t->tower_upgrade_persistent_data->extra.set("current_mode", mode);
            const double seconds = 20;
            b.ticks(b.secs(seconds));
            double dealt = 0;
            // Damage is measured as lost hit points summed over the wave: 3000 lost in 20 seconds
            // would be 150 per second.
            for (const EntityPtr& e : wave) dealt += e->health->hp_max - SunrayStage::hp(e);
            const double dps = dealt / seconds;
            std::printf("sunray master mode %g level %d: %.1f damage per second\n", mode, level, dps);
            // The comparison is strict and starts from 0 in each mode, so level 1 must deal some
            // damage, and the two modes are never compared with each other.
            EXPECT_GT(dps, last) << "level " << level;
            last = dps;
        }
    }
}

}  // namespace
}  // namespace zq::game

/*
 * Runs both barrack routines tick by tick on a simulated stage and checks what they leave behind:
 * squad lists, rally records, signals, sounds, gold and logged errors. A typical test builds a
 * tower, ticks until its squad has arrived, changes a field or kills a soldier, then ticks again
 * and compares. The signal logs gather from the start of a test, so a fourth spawn call means the
 * first replacement after a squad of three. The formation arithmetic gets a test of its own
 * without the stage, because the places expected elsewhere rest on it. The mercenary tests build
 * on the same fixture and add a purchase step.
 */
#include "framework/behaviours/barracks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "framework/behaviours/soldier_bases.hpp"
#include "framework/behaviours/soldiers_test_stage.hpp"
#include "framework/script/melee_slots.hpp"
#include "framework/script/step_kit.hpp"

namespace zq::behaviour_test {
namespace {

constexpr double k_pi = std::numbers::pi;

// The signal logs are built from `b`'s signals, so `b` must stay declared above them: members are
// initialised in declaration order and destroyed in reverse.
struct Barracks : ::testing::Test {
    BehaviourStage b{{&register_soldier_behaviours}, {&register_soldier_test_templates}};
    SignalLog spawned{b.stage.signals, "tower-spawn"};
    SignalLog rallied{b.stage.signals, "rally-point-changed"};

    void SetUp() override { b.start(); }

    // The insert hook copies the default rally point into the barrack, so the absolute one has to
    // be in place before the next tick. For a tower at {300, 400} it is {300, 340}, the point most
    // expected places are worked from.
    EntityPtr build(std::string_view name, Vec2 at = {300, 400}) {
        EntityPtr t = b.spawn_at(name, at);
        // The default rally point is relative in the template; a level gives it absolute.
        t->tower->default_rally_pos = pos_record(at.x, at.y - 60);
        return t;
    }
    // Soldiers in the order of their places, without those that are not in the world. A missing
    // one shifts the rest forward, so element k is place k + 1 only while the squad is complete.
    std::vector<EntityPtr> squad(const EntityPtr& tower) {
        std::vector<EntityPtr> out;
        for (EntityId id : tower->barrack->soldiers) {
            EntityPtr s = find_entity(b.store(), id);
            if (s) out.push_back(s);
        }
        return out;
    }
    // The place the soldier was given, not where it stands now. The soldier must already have been
    // placed, since neither reference is checked.
    static Vec2 rally_of(const EntityPtr& s) { return {s->nav_rally->pos->x, s->nav_rally->pos->y}; }
    static void expect_near(Vec2 got, Vec2 want) {
        EXPECT_NEAR(got.x, want.x, 1e-9);
        EXPECT_NEAR(got.y, want.y, 1e-9);
    }
    // Ticks until the tower's squad is `n` soldiers in the world.
    void until_squad(const EntityPtr& tower, std::size_t n, int limit = 200) {
        b.ticks_until([&] { return squad(tower).size() == n; }, limit);
    }
    // Only empties the hit points. The `dead` flag follows when the simulation ticks, so callers
    // tick before they look at it.
    void kill(const EntityPtr& s) { s->health->hp = 0; }
};

// The barrack places its squad with the shared formation of the script library.
TEST(FormationPlace, AnglesOfASquad) {
    const Vec2 rally{100, 200};
    Barrack barrack;
    barrack.rally_radius = 20;
    barrack.rally_pos = Ref<Pos>::make();
    barrack.rally_pos->x = rally.x;
    barrack.rally_pos->y = rally.y;
    struct Case {
        std::size_t i, n;
        double offset;
        double angle;  // expected, radians; NaN: the rally point itself
    };
    // The angle is -90 degrees plus (i - 1) full turns divided by n, plus the offset: place 3 of 3
    // gives -90 + 240 = 150 degrees. A squad of one stands on the rally point itself, and the last
    // case shows that an offset does not move it.
    const Case cases[] = {
        {1, 1, 0, NAN},       {1, 3, 0, -k_pi / 2}, {2, 3, 0, k_pi / 6},         {3, 3, 0, 5 * k_pi / 6},
        {1, 2, 0, -k_pi / 2}, {2, 2, 0, k_pi / 2},  {1, 3, k_pi / 4, -k_pi / 4}, {1, 1, k_pi / 4, NAN},
    };
    for (const Case& c : cases) {
        const Vec2 got =
            rally_formation_position(static_cast<int>(c.i), barrack, static_cast<int>(c.n), c.offset).pos;
        // The places lie on an ellipse whose height is 0.7 of its width, hence 14 beside a radius
        // of 20. Place 1 of 3 is at {100, 186}. NaN compares unequal even to itself, so the marker
        // needs `isnan`.
        const Vec2 want = std::isnan(c.angle) ? rally : rally + Vec2{20 * std::cos(c.angle), 14 * std::sin(c.angle)};
        EXPECT_NEAR(got.x, want.x, 1e-9) << c.i << " of " << c.n;
        EXPECT_NEAR(got.y, want.y, 1e-9) << c.i << " of " << c.n;
    }
}

TEST_F(Barracks, NewBarrackOpensItsDoorAndSendsThreeSoldiersToTheirPlaces) {
    EntityPtr tower = build("test_barrack");
    b.ticks(1);
    ASSERT_TRUE(tower->barrack->rally_pos);
    EXPECT_EQ(tower->barrack->rally_pos->y, 340);
    EXPECT_FALSE(tower->barrack->rally_pos == tower->tower->default_rally_pos);  // a copy
    EXPECT_EQ(sound_ids(b.sounds), std::vector<std::string>{"GUITowerOpenDoor"});
    EXPECT_TRUE(b.made("test_soldier").empty());  // the door opens first

    // All three come in the same pass: only the first free place waits for the door, and the loop
    // then finds it open and sends the others without suspending.
    b.ticks_until([&] { return !b.made("test_soldier").empty(); }, 30);
    const std::vector<EntityPtr> sent = b.made("test_soldier");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(tower->barrack->door_open);
    ASSERT_EQ(spawned.calls.size(), 3u);
    const Vec2 rally{300, 340};
    const double angles[] = {-k_pi / 2, k_pi / 6, 5 * k_pi / 6};  // -90, 30 and 150 degrees
    for (std::size_t k = 0; k < 3; ++k) {
        const EntityPtr& s = sent[k];
        EXPECT_EQ(tower->barrack->soldiers[k], s->id);
        EXPECT_EQ(spawned.calls[k], (std::vector<Value>{Value(double(tower->id)), Value(double(s->id))}));
        EXPECT_EQ(s->soldier->tower_id, tower->id);
        EXPECT_EQ(s->soldier->extra.get("tower_soldier_idx"), Value(double(k + 1)));
        EXPECT_EQ(s->pos->x, 300);
        // The tower's y of 400 plus the template's respawn offset of -10.
        EXPECT_EQ(s->pos->y, 390);  // at the door
        EXPECT_TRUE(s->nav_rally->new_);
        // With a radius of 25 the half height is 17.5. Place 2, at 30 degrees, comes to about
        // {321.65, 348.75}.
        expect_near(rally_of(s), rally + Vec2{25 * std::cos(angles[k]), 17.5 * std::sin(angles[k])});
        ASSERT_TRUE(s->nav_rally->center);
        expect_near(*s->nav_rally->center, rally);
    }

    // They walk out; the door closes once its hold time is over.
    b.ticks_until([&] { return !tower->barrack->door_open; }, 60);
    // Time enough to finish the walk; the counts below then also show that a full squad draws no
    // further soldiers.
    b.ticks(120);
    for (const EntityPtr& s : sent) expect_near(pos_of(*s), rally_of(s));
    EXPECT_EQ(b.made("test_soldier").size(), 3u);
    EXPECT_EQ(spawned.calls.size(), 3u);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST_F(Barracks, AngleOffsetPlacesNewAndReformedSoldiersAlike) {
    EntityPtr tower = build("test_barrack");
    // Set before the first tick, so the first squad is already formed with it. Place 1 turns from
    // -90 to -45 degrees, which is about {317.68, 327.63}.
    tower->barrack->rally_angle_offset = k_pi / 4;
    until_squad(tower, 3);
    std::vector<Vec2> places;
    for (const EntityPtr& s : squad(tower)) places.push_back(rally_of(s));
    expect_near(places[0], Vec2{300, 340} + Vec2{25 * std::cos(-k_pi / 4), 17.5 * std::sin(-k_pi / 4)});

    // A rally change re-forms the squad on the same points around the new rally point.
    b.ticks(60);
    // The rally point moves by {20, -10}. Writing it alone changes nothing: the routine re-forms
    // the squad only when it sees `rally_new`, which must therefore be set after the position.
    tower->barrack->rally_pos = pos_record(320, 330);
    tower->barrack->rally_new = true;
    b.ticks(1);
    EXPECT_FALSE(tower->barrack->rally_new);
    ASSERT_EQ(rallied.calls.size(), 1u);
    EXPECT_EQ(sound_ids(b.sounds).back(), "BarrackRally");
    const std::vector<EntityPtr> s = squad(tower);
    // Each soldier keeps its place number through the change, so every place moves by exactly the
    // shift of the rally point.
    for (std::size_t k = 0; k < 3; ++k) {
        expect_near(rally_of(s[k]), places[k] + Vec2{20, -10});
    }

    // A replacement takes the dead soldier's own place, not a survivor's.
    b.ticks(120);
    kill(s[1]);
    b.ticks_until([&] { return spawned.calls.size() == 4; }, 200);
    const EntityPtr fresh = b.made("test_soldier").back();
    // The new id overwrites the old one at its own index, so the list neither shrinks nor reorders
    // and the survivors keep their places.
    EXPECT_EQ(tower->barrack->soldiers[1], fresh->id);
    expect_near(rally_of(fresh), places[1] + Vec2{20, -10});
}

TEST_F(Barracks, ADeadSoldierIsReplacedOnlyOnceItsBodyIsGone) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(90);
    const EntityPtr first = squad(tower)[0];
    kill(first);
    b.ticks(2);
    ASSERT_TRUE(first->health->dead);
    // Dead lifetime 1 s: the body stays in the world and holds its place.
    b.ticks(25);
    EXPECT_TRUE(b.in_world(first));
    // Still the three from the start: a dead soldier counts as present until its entity leaves the
    // world.
    EXPECT_EQ(b.made("test_soldier").size(), 3u);
    b.ticks_until([&] { return !b.in_world(first); }, 30);
    b.ticks_until([&] { return spawned.calls.size() == 4; }, 30);
    // Four have been sent by now, but `made` no longer lists the one whose body is gone.
    EXPECT_EQ(b.made("test_soldier").size(), 3u);
    EXPECT_EQ(tower->barrack->soldiers[0], b.made("test_soldier").back()->id);
}

TEST_F(Barracks, ASoldierThatLeftTheWorldAliveIsReplacedToo) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(90);
    const EntityPtr gone = squad(tower)[2];
    // Takes the soldier out without touching its health, which shows that a place is freed by
    // absence and not by death.
    b.stage.sim.queue_remove_entity(gone);
    b.ticks_until([&] { return spawned.calls.size() == 4; }, 30);
    EXPECT_FALSE(gone->health->dead);
    EXPECT_EQ(tower->barrack->soldiers[2], b.made("test_soldier").back()->id);
}

// Freed places are filled lowest first in one pass, and places a grown squad
// never had after them.
TEST_F(Barracks, FreeAndNewPlacesAreFilledLowestFirst) {
    struct Case {
        std::vector<std::size_t> removed;  // places whose soldier leaves
        double max_soldiers;
        std::vector<double> sent;  // places of the new soldiers, in order
    };
    // In {{2}, 4, {2, 4}} three ids are listed: the search finds place 2 empty, passes place 3 as
    // held and then reaches place 4, beyond the list. In {{1}, 2, {1}} the limit drops below the
    // list's length, so only places 1 and 2 are examined and the third soldier is left alone.
    const Case cases[] = {
        {{2}, 3, {2}}, {{1, 3}, 3, {1, 3}}, {{2, 3}, 3, {2, 3}}, {{2}, 4, {2, 4}}, {{}, 5, {4, 5}}, {{1}, 2, {1}},
        // Past the places whose hints the routine keeps in its frame.
        {{1}, 7, {1, 4, 5, 6, 7}},
    };
    double x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_soldiers);
        EntityPtr tower = build("test_barrack", {x += 200, 400});
        until_squad(tower, 3);
        b.ticks(90);
        // Taken before anyone is removed, while the index still equals the place number minus one.
        const std::vector<EntityPtr> before = squad(tower);
        for (std::size_t place : c.removed) b.stage.sim.queue_remove_entity(before[place - 1]);
        tower->barrack->max_soldiers = c.max_soldiers;
        // Towers of earlier cases stay on the stage and write to the same log, so a case reads
        // only the calls from this index on.
        const std::size_t calls = spawned.calls.size();
        b.ticks_until([&] { return spawned.calls.size() == calls + c.sent.size(); }, 60);
        // Extra ticks in which a surplus soldier would show up, and in which the last one sent
        // enters the world, where the lookup below needs it.
        b.ticks(30);
        std::vector<double> sent;
        for (std::size_t k = calls; k < spawned.calls.size(); ++k) {
            // The signal carries the tower's id first and the soldier's second. A soldier that
            // cannot be found is recorded as place 0, which no case expects, so the comparison
            // fails.
            const EntityPtr s = find_entity(b.store(), static_cast<EntityId>(spawned.calls[k].at(1).number_or(0)));
            sent.push_back(s ? s->soldier->extra.get("tower_soldier_idx").number_or(0) : 0);
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(Barracks, WithoutAnyRallyPointTheSquadFormsAroundTheTower) {
    // Spawned directly, because `build` would supply a default rally point.
    EntityPtr tower = b.spawn_at("test_barrack", {300, 400});
    tower->tower->default_rally_pos = {};
    b.ticks_until([&] { return spawned.calls.size() == 3; }, 30);
    // The tower's position only serves as a temporary centre for the formation and is not stored
    // as a rally point. Place 1 is therefore 17.5 from the tower's own y of 400.
    EXPECT_FALSE(tower->barrack->rally_pos);
    expect_near(rally_of(b.made("test_soldier")[0]), {300, 400 - 17.5});
    b.ticks(60);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST_F(Barracks, ABlockedBarrackReplacesNobodyUntilUnblocked) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(90);
    // The flag holds back only the search for free places. Closing the door and answering a rally
    // change go on as usual.
    tower->tower->blocked = true;
    const EntityPtr first = squad(tower)[0];
    kill(first);
    b.ticks_until([&] { return !b.in_world(first); }, 60);
    b.ticks(60);
    EXPECT_EQ(b.made("test_soldier").size(), 2u);
    // The rally step still runs.
    tower->barrack->rally_new = true;
    b.ticks(1);
    EXPECT_EQ(rallied.calls.size(), 1u);

    tower->tower->blocked = false;
    b.ticks_until([&] { return b.made("test_soldier").size() == 3; }, 30);
    EXPECT_EQ(tower->barrack->soldiers[0], b.made("test_soldier").back()->id);
}

TEST_F(Barracks, ARaisedPowerRaisesEachSoldierByOneStepAndNewOnesAreBornWithIt) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(90);  // a soldier takes its power steps once it has walked out
    for (const EntityPtr& s : squad(tower)) EXPECT_EQ(s->health->hp_max, 50);

    // The level jumps from nothing to 2 in one mark, to tell the number of steps taken from the
    // level reached.
    tower->powers->extra.set("p", Table::make_record({{"level", 2.0}, {"changed", true}}));
    b.ticks(2);
    // The tower clears its own mark as it reads it and sets one on each soldier, so the same
    // purchase is not handed out again on the next tick.
    EXPECT_FALSE(tower->powers->extra.get("p").as_table()->get("changed").truthy());
    for (const EntityPtr& s : squad(tower)) {
        EXPECT_EQ(s->health->hp_max, 60);  // one step, whatever the level jumped by
        EXPECT_EQ(power_level(*s, "p"), 2);
    }
    // The panel applies one step per level to a copy of the template, 50 + 2 * 10 = 70, while the
    // soldiers already standing got a single step and have 60.
    EXPECT_EQ(tower_barrack_get_info(tower, b.store())->get("hp_max"), Value(70.0));

    const EntityPtr first = squad(tower)[0];
    kill(first);
    b.ticks_until([&] { return spawned.calls.size() == 4 && b.in_world(b.made("test_soldier").back()); }, 200);
    // A replacement receives the level unmarked, so it takes its steps on entering the world and
    // none again afterwards.
    EXPECT_EQ(b.made("test_soldier").back()->health->hp_max, 70);  // two steps at insertion
}

// A purchase after quiet ticks reaches each soldier once, however its mark
// is written: the tower skips its look while nothing was bought.
TEST_F(Barracks, ALaterPurchaseReachesEachSoldierOnceHoweverItIsMarked) {
    struct Case {
        const char* name;
        std::function<void(FreeFields& powers)> mark;
    };
    // The three cases change the data at different depths: inside the record, the record itself,
    // and the whole field set holding it. The watch that lets idle ticks skip the search has to
    // notice each of them.
    const std::vector<Case> cases = {
        {"a mark set in place",
         [](FreeFields& p) {
             Table& record = *p.get("p").as_table();
             record.set("level", 3.0);
             record.set("changed", true);
         }},
        {"the record replaced by a marked one",
         [](FreeFields& p) { p.set("p", Table::make_record({{"level", 3.0}, {"changed", true}})); }},
        {"the powers replaced", [](FreeFields& p) {
             p = FreeFields();
             p.set("p", Table::make_record({{"level", 3.0}, {"changed", true}}));
         }},
    };
    double x = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntityPtr tower = build("test_barrack", {x, 400});
        x += 250;
        until_squad(tower, 3);
        tower->powers->extra.set("p", Table::make_record({{"level", 2.0}, {"changed", true}}));
        // The first purchase brings everyone to 60, and the quiet ticks after it let the tower
        // settle into skipping its look before the next mark is written.
        b.ticks(90);
        for (const EntityPtr& s : squad(tower)) ASSERT_EQ(s->health->hp_max, 60);
        c.mark(tower->powers->extra);
        b.ticks(2);
        EXPECT_FALSE(tower->powers->extra.get("p").as_table()->get("changed").truthy());
        for (const EntityPtr& s : squad(tower)) EXPECT_EQ(s->health->hp_max, 70);
        // A mark left uncleared on either side would add another step here and push the figure
        // past 70.
        b.ticks(10);
        for (const EntityPtr& s : squad(tower)) EXPECT_EQ(s->health->hp_max, 70);
    }
}

TEST_F(Barracks, InfoShowsTheSoldierAtTheTowersPowerLevels) {
    // Asked of a tower that never entered the world, as the encyclopedia does.
    EntityPtr tower = b.db().create_entity("test_barrack");
    tower->powers->extra.set("p", Table::make_record({{"level", 1.0}, {"changed", true}}));
    ASSERT_EQ(tower->info->fn, &tower_barrack_get_info);
    // Uses up one id to learn where the counter stands. If the next entity created after the panel
    // was read has the very next id, reading it took none.
    const EntityId ids_before = b.db().create_entity("test_soldier")->id;
    const TablePtr info = tower->info->fn(tower, b.store());
    EXPECT_EQ(info->get("type"), Value(STATS_TYPE_TOWER_BARRACK));
    // The template's 50 plus one step of 10 for level 1.
    EXPECT_EQ(info->get("hp_max"), Value(60.0));
    EXPECT_EQ(info->get("armor"), Value(0.0));
    EXPECT_EQ(info->get("respawn"), Value(1.0));
    EXPECT_EQ(info->get("damage_min"), Value(1.0));
    EXPECT_EQ(info->get("damage_max"), Value(3.0));
    // Reading leaves the stage as it was: the power's mark stays for the
    // routine, and the soldier read spent no entity id.
    EXPECT_TRUE(tower->powers->extra.get("p").as_table()->get("changed").truthy());
    EXPECT_EQ(b.db().create_entity("test_soldier")->id, ids_before + 1);

    // A new level shows at once, without a tick.
    tower->powers->extra.get("p").as_table()->set("level", 3.0);
    EXPECT_EQ(tower->info->fn(tower, b.store())->get("hp_max"), Value(80.0));
}

TEST_F(Barracks, SellingRemovesEverySoldierAliveOrDead) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(60);
    const std::vector<EntityPtr> s = squad(tower);
    // One soldier is dead before the sale, so the removal meets both a body and living soldiers.
    kill(s[0]);
    b.ticks(2);
    ASSERT_TRUE(s[0]->health->dead);
    tower->tower->sell = true;
    b.ticks(3);
    EXPECT_FALSE(b.in_world(tower));
    for (const EntityPtr& one : s) {
        EXPECT_FALSE(b.in_world(one)) << one->id;
        // The remove hook marks each soldier dead before queueing its removal, unlike a soldier
        // simply taken out of the world, which stays marked alive.
        EXPECT_TRUE(one->health->dead);
    }
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST_F(Barracks, AnUpgradeKeepsTheSquadStandingWhereItStood) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(120);
    const std::vector<EntityPtr> old = squad(tower);
    std::vector<Vec2> stood;
    // Positions are copied as values now, since the old soldiers leave the world during the
    // upgrade.
    for (const EntityPtr& s : old) stood.push_back(pos_of(*s));
    const std::size_t door_sounds = sound_ids(b.sounds).size();

    tower->tower->upgrade_to = Name("test_barrack_2");
    b.ticks(2);
    ASSERT_FALSE(b.in_world(tower));
    const std::vector<EntityPtr> next_towers = b.made("test_barrack_2");
    ASSERT_EQ(next_towers.size(), 1u);
    const EntityPtr next = next_towers[0];
    for (const EntityPtr& s : old) EXPECT_FALSE(b.in_world(s));

    // Gives the new tower's routine time to send soldiers of its own, which it would do if it
    // found any place unheld.
    b.ticks(30);
    const std::vector<EntityPtr> kept = squad(next);
    ASSERT_EQ(kept.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(kept[k]->template_name.str(), "test_footman");
        EXPECT_EQ(kept[k]->soldier->tower_id, next->id);
        expect_near(pos_of(*kept[k]), stood[k]);
        expect_near(rally_of(kept[k]), rally_of(old[k]));
        EXPECT_FALSE(kept[k]->health->dead);
    }
    // Nobody new came out of the door.
    EXPECT_EQ(b.made("test_footman").size(), 3u);
    EXPECT_EQ(sound_ids(b.sounds).size(), door_sounds);
    // Sending a soldier through the door emits this signal, so an unchanged count shows that the
    // new squad was not sent that way.
    EXPECT_EQ(spawned.calls.size(), 3u);
    EXPECT_EQ(next->barrack->rally_pos->y, 340);
    EXPECT_EQ(b.logs(LogLevel::error), std::vector<std::string>{});
}

TEST_F(Barracks, ARallyChangeWithTheWholeSquadDeadIsSilent) {
    EntityPtr tower = build("test_barrack");
    until_squad(tower, 3);
    b.ticks(60);
    for (const EntityPtr& s : squad(tower)) kill(s);
    // Long enough for the deaths to register, but the bodies are still in the world, so the squad
    // list still leads to three dead soldiers.
    b.ticks(2);
    const std::size_t before = sound_ids(b.sounds).size();
    tower->barrack->rally_new = true;
    b.ticks(1);
    // The signal goes out before the routine asks whether anyone is alive; only the sound depends
    // on that.
    EXPECT_EQ(rallied.calls.size(), 1u);
    EXPECT_EQ(sound_ids(b.sounds).size(), before);
}

struct Mercenaries : Barracks {
    EntityPtr tower;
    void SetUp() override {
        // The base version starts the stage, so it has to run before a tower can be built.
        Barracks::SetUp();
        tower = build("test_mercenaries");
        // Building on a spot gives a barrack its default rally point.
        tower->barrack->rally_pos = tower->tower->default_rally_pos.deep_copy();
        b.ticks(1);
    }
    // Buys one mercenary the way the GUI does, through `unit_bought`, and returns it. The wait
    // covers the door's opening when it is shut, and the further tick lets a queued soldier enter
    // the world. Call it only while no earlier mercenary is about to vanish, as the wait compares
    // counts.
    EntityPtr buy() {
        const std::size_t n = b.made("test_mercenary").size();
        tower->barrack->unit_bought = Name("test_mercenary");
        b.ticks_until([&] { return b.made("test_mercenary").size() == n + 1; }, 30);
        b.ticks(1);
        return b.made("test_mercenary").back();
    }
};

TEST_F(Mercenaries, BuyingPaysThePriceAndReformsTheSquad) {
    const EntityPtr first = buy();
    // The stage starts with 1000 gold and the mercenary costs 50.
    EXPECT_EQ(b.store().player_gold, 950);
    EXPECT_FALSE(tower->barrack->unit_bought);
    EXPECT_TRUE(tower->barrack->door_open);
    EXPECT_TRUE(sound_ids(b.sounds).empty());  // no door sound here
    expect_near(rally_of(first), {300, 340});  // a squad of one stands on the rally point
    EXPECT_EQ(spawned.calls.size(), 1u);

    const EntityPtr second = buy();
    EXPECT_EQ(b.store().player_gold, 900);
    // With two in the squad the places are at -90 and 90 degrees, y 322.5 and 357.5, so the first
    // soldier's place changes although only the second was bought.
    expect_near(rally_of(first), Vec2{300, 340} + Vec2{0, -17.5});
    expect_near(rally_of(second), Vec2{300, 340} + Vec2{0, 17.5});
    b.ticks(90);
    expect_near(pos_of(*second), rally_of(second));  // it walked out to its place
}

TEST_F(Mercenaries, APurchaseThePlayerCannotPayIsDropped) {
    // Less than the price of 50.
    b.store().player_gold = 40;
    tower->barrack->unit_bought = Name("test_mercenary");
    b.ticks(20);
    EXPECT_TRUE(b.made("test_mercenary").empty());
    // The request is cleared even though nothing was bought; otherwise the routine would try it
    // again on every tick.
    EXPECT_FALSE(tower->barrack->unit_bought);
    EXPECT_EQ(b.store().player_gold, 40);
}

TEST_F(Mercenaries, ALostMercenaryLeavesTheSurvivorOnTheRallyPoint) {
    const EntityPtr first = buy();
    const EntityPtr second = buy();
    b.ticks(60);
    kill(first);
    b.ticks_until([&] { return !b.in_world(first); }, 90);
    b.ticks(1);
    // The id is erased from the list instead of leaving a gap to refill, as a `tower_barrack`
    // would. The survivor becomes place 1 of 1, which is the rally point.
    EXPECT_EQ(tower->barrack->soldiers, std::vector<EntityId>{second->id});
    expect_near(rally_of(second), {300, 340});
    EXPECT_EQ(b.made("test_mercenary").size(), 1u);  // never refilled
}

TEST_F(Mercenaries, ARallyChangePlaysASoldiersOwnRallySound) {
    const EntityPtr first = buy();
    const EntityPtr second = buy();
    // Only this soldier has a rally sound of its own, so the random pick has a single candidate
    // and the result is certain.
    second->sound_events->change_rally_point = "MercenaryRally";
    b.ticks(30);
    tower->barrack->rally_new = true;
    b.ticks(1);
    EXPECT_EQ(sound_ids(b.sounds).back(), "MercenaryRally");
    EXPECT_EQ(rallied.calls.size(), 1u);

    // Without one, the tower's sound.
    second->sound_events->change_rally_point = Value();
    b.ticks(30);
    tower->barrack->rally_new = true;
    b.ticks(1);
    // With no candidate among the soldiers the choice falls back to the tower's own sound.
    EXPECT_EQ(sound_ids(b.sounds).back(), "BarrackRally");
}

TEST_F(Mercenaries, InfoIsTheLocalisedDescription) {
    // Without a locale the key shows as it is: the template name in upper case.
    EXPECT_EQ(tower_barrack_mercenaries_get_info(tower, b.store())->get("desc"), Value("TEST_MERCENARIES_DESCRIPTION"));

    // A minimal text service whose prefix shows that the key really went through it.
    b.store().services.text = [](std::string_view key) { return "text of " + std::string(key); };
    EntityPtr other = b.db().create_entity("test_mercenaries");  // never inserted
    // An explicit key replaces the template name and is used as written; only the suffix is added.
    other->info->i18n_key = "BARRACK_X";
    ASSERT_EQ(other->info->fn, &tower_barrack_mercenaries_get_info);
    const TablePtr info = other->info->fn(other, b.store());
    EXPECT_EQ(info->get("type"), Value(STATS_TYPE_TEXT));
    EXPECT_EQ(info->get("desc"), Value("text of BARRACK_X_DESCRIPTION"));
    // The locale is read when asked: a tower started before it was set shows it too.
    EXPECT_EQ(tower_barrack_mercenaries_get_info(tower, b.store())->get("desc"),
              Value("text of TEST_MERCENARIES_DESCRIPTION"));
}

}  // namespace
}  // namespace zq::behaviour_test

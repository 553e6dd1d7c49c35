// Descents on a string and the drops of the rappel spawners, on the game's
// templates in a running stage (stage 10's level, which has no drops of its
// own, with the objects a stage's level data would place).
#include "game/stages/stage_rappel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/routine.hpp"
#include "framework/sim/behaviour_kit.hpp"
#include "framework/world/paths.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using stage_play_kit::QuietStagePlay;

// Both ends of the drop tests use this one name: DropPlay writes it into each spawner's
// `spawn_decal`, and `new_drops` searches the store for it. Changing it in one place only would
// make every drop invisible to the tests.
constexpr const char* k_spider = "decal_stage_11_giant_spider_rappel_spawn";

struct RappelPlay : QuietStagePlay {
    RappelPlay() : QuietStagePlay("level10", 7) {
        ticks(2);
        store().lives = 1000;
        // Pins the visible top, on which the literal heights below rest: a start is 768 + 100 =
        // 868, or 868 + 500 = 1368, and a released string comes to rest at 768.
        store().visible_coords.top = 768;
    }
    // Creates the entity without queueing it, so a test can still set `extra` fields that must be
    // there before the entity first runs. A failed creation is reported but does not stop the
    // test, so the result may be null.
    EntityPtr make(std::string_view t, Vec2 at) {
        EntityPtr e = make_at(store(), t, at);
        EXPECT_TRUE(e) << t;
        return e;
    }
    // For entities that need no further fields: after the single tick the entity is in the store
    // and its id can serve as another's `target_id`.
    EntityPtr insert(std::string_view t, Vec2 at) {
        EntityPtr e = make(t, at);
        if (e) queue_insert(store(), e);
        ticks(1);
        return e;
    }
};

TEST(RappelStart, ItIsAHundredAboveTheTopOrFiveHundredMoreWhenThatIsNearTheTarget) {
    RappelPlay play;
    struct Case {
        double target, start;
    };
    // With the top at 768 the near start is 868. Target 700 is 168 below it, so the start moves to
    // 1368; target 300 is 568 below and keeps 868. The last two cases fix the boundary: a gap of
    // 499.5 moves the start, a gap of exactly 500 does not.
    for (const Case c : {Case{700, 1368}, Case{300, 868}, Case{368.5, 1368}, Case{368, 868}}) {
        SCOPED_TRACE(c.target);
        EXPECT_DOUBLE_EQ(rappel_start_y(play.store(), c.target), c.start);
    }
}

TEST(RappelString, ItsEasingsAreItsOwnSevenCurves) {
    struct Case {
        const char* name;
        double at_half;
    };
    // The middle values follow from the powers: ease-in gives 0.5^n (0.25, 0.125 and 0.03125 for n
    // = 2, 3, 5), ease-out gives 1 - 0.5^n, and the circle gives 1 - sqrt(1 - 0.25).
    for (const Case c : {Case{"linear", 0.5}, Case{"e_o_quad", 0.75}, Case{"e_i_quad", 0.25}, Case{"e_o_cubic", 0.875},
                         Case{"e_i_cubic", 0.125}, Case{"e_i_quint", 0.03125},
                         Case{"e_i_circ", 1 - std::sqrt(0.75)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(*rappel_string_ease(c.name, 0.5), c.at_half, 1e-12);
        EXPECT_DOUBLE_EQ(*rappel_string_ease(c.name, 0), 0);
        EXPECT_DOUBLE_EQ(*rappel_string_ease(c.name, 1), 1);
        EXPECT_DOUBLE_EQ(*rappel_string_ease(c.name, 3), 1) << "a clock past its end holds the end";
    }
    // An unknown name must give none rather than fall back to linear, so a caller can tell the two
    // apart.
    EXPECT_FALSE(rappel_string_ease("quad-out", 0.5));
}

TEST(RappelString, ItsSegmentsCoverTheScreenHeightLowestFirst) {
    struct Case {
        double parts;
        std::size_t count;
    };
    // 768 / 16 is exactly 48 segments. 768 / 100 is 7.68, which has to round up to 8, or the
    // uppermost part of the screen would show no string.
    for (const Case c : {Case{16, 48}, Case{100, 8}}) {
        SCOPED_TRACE(c.parts);
        RappelPlay play;
        const EntityPtr decal = play.insert("decal_rappel_shadow", {300, 500});
        EntityPtr s = play.make(k_rappel_string, {0, 0});
        s->extra.set("string_parts", c.parts);
        s->extra.set("string_offset", 10.0);
        // The link to the decal is its id, stored as a number in the table. It has to be set
        // before the string is queued, because a string that finds no entity for its `target_id`
        // removes itself.
        s->extra.set("target_id", static_cast<double>(decal->id));
        queue_insert(play.store(), s);
        play.ticks(1);
        ASSERT_EQ(s->render->sprites.size(), c.count);
        for (std::size_t i = 0; i < c.count; ++i) {
            const Sprite& seg = *s->render->sprites[i];
            // Anchor y 0 puts a segment's lower edge at its offset, so the segments stack upwards
            // without gaps: with parts of 16 they begin at 10, 26, 42 and so on.
            EXPECT_DOUBLE_EQ(seg.offset.y, 10 + static_cast<double>(i) * c.parts);
            EXPECT_DOUBLE_EQ(seg.anchor.y, 0);
            ASSERT_TRUE(seg.prefix);
            EXPECT_EQ(seg.prefix->view(), "rappel_string");
            EXPECT_EQ(seg.name.view(), "idle");
        }
        decal->pos->y = 420;
        play.ticks(1);
        EXPECT_DOUBLE_EQ(s->pos->y, 420) << "the string follows its decal";
    }
}

TEST(RappelString, AStringWhoseDecalIsGoneRemovesItselfAtOnce) {
    RappelPlay play;
    EntityPtr s = play.make(k_rappel_string, {0, 0});
    // An id that no entity of this short run has reached, so the lookup fails from the string's
    // first tick.
    s->extra.set("target_id", 999999.0);
    queue_insert(play.store(), s);
    play.ticks(2);
    EXPECT_FALSE(play.store().entities.contains(s->id));
}

// Let go, the string rises to the top while its segments end from the
// lowest up; it goes 10 frames after both clocks ran out.
TEST(RappelString, ReleasedItEndsEverySegmentRisesToTheTopAndGoes) {
    RappelPlay play;
    const EntityPtr decal = play.insert("decal_rappel_shadow", {300, 400});
    EntityPtr s = play.make(k_rappel_string, {0, 0});
    s->extra.set("target_id", static_cast<double>(decal->id));
    queue_insert(play.store(), s);
    play.ticks(2);
    rappel_release(*s);
    play.ticks(1);
    EXPECT_TRUE(s->render->sprites.front()->hidden);
    play.ticks(2);
    // The decal is moved down, away from the rising string. A string still following it would be
    // at 100, so any height above 400 proves that the link is cut.
    decal->pos->y = 100;
    play.ticks(1);
    EXPECT_GT(s->pos->y, 400) << "a released string no longer follows";
    // Stops 0.1 s before the end of the rise plus the 10 frames of waiting, so the string still
    // exists when its final state is checked. The five ticks after those checks carry it past its
    // removal.
    const double until = play.store().tick_ts + 0.8 + fts(10) - 0.1;
    bool lowest_first = true;
    while (play.store().tick_ts < until) {
        play.ticks(1);
        const auto& segs = s->render->sprites;
        // Compares each segment with the one below it on every tick. Neighbours may end in the
        // same tick; only an ended segment above one that has not ended breaks the order.
        for (std::size_t i = 1; i < segs.size(); ++i)
            if (segs[i]->name.view() == "end" && segs[i - 1]->name.view() != "end") lowest_first = false;
    }
    EXPECT_TRUE(lowest_first);
    ASSERT_TRUE(play.store().entities.contains(s->id));
    EXPECT_DOUBLE_EQ(s->pos->y, 768);
    for (const auto& seg : s->render->sprites) EXPECT_EQ(seg->name.view(), "end");
    play.ticks(5);
    EXPECT_FALSE(play.store().entities.contains(s->id));
}

// The spider's own descent: its sprite flies above the units while it is
// at least the flight height above its landing point, and the shadow grows.
TEST(RappelDescent, TheDecalDrawsAboveTheUnitsDownToTheFlightHeight) {
    struct Case {
        std::optional<double> flight;
        double switch_at;
    };
    for (const Case c : {Case{std::nullopt, 180}, Case{120, 120}}) {
        SCOPED_TRACE(c.switch_at);
        RappelPlay play;
        const Vec2 land{300, 420};
        // For a landing at 420 the near start, 868, is only 448 above, so the fall begins at 1368
        // and covers 948. That leaves room for both layers to be seen with either flight height.
        EntityPtr d = play.make(k_spider, {land.x, rappel_start_y(play.store(), land.y)});
        rappel_set_target(*d, land);
        // Set before the insert so that the descent finds it when it begins; without it the height
        // of 180 applies.
        if (c.flight) d->extra.set("rappel_flight_height", *c.flight);
        queue_insert(play.store(), d);
        play.ticks(1);
        bool layers_right = true;
        bool seen_low = false;
        double last_scale = 0;
        bool shadow_grows = true;
        for (int i = 0; i < 60 && play.store().entities.contains(d->id); ++i) {
            play.ticks(1);
            const double dy = d->pos->y - land.y;
            const double z = d->render->sprites.front()->z;
            // One unit on either side of the switch height is left unchecked, since the tick that
            // crosses it may show either layer. The last 40 units above the landing point are left
            // out as well.
            if (dy > c.switch_at + 1 && z != Z_FLYING_HEROES) layers_right = false;
            if (dy < c.switch_at - 1 && dy > 40) {
                seen_low = true;
                if (z != Z_OBJECTS) layers_right = false;
            }
            for (const EntityPtr& sh : find_all_t(&play.store(), "decal_stage_11_giant_spider_rappel_shadow")) {
                const double k = sh->render->sprites.front()->scale->x;
                // The scale may stay equal from one tick to the next but not shrink; the 1e-9 only
                // absorbs rounding.
                if (k + 1e-9 < last_scale) shadow_grows = false;
                last_scale = k;
                EXPECT_GE(k, 0.2);
                EXPECT_LE(k, 1);
            }
        }
        // Without this check the test would also pass if the decal never came below the switch
        // height within the 60 ticks.
        EXPECT_TRUE(seen_low);
        EXPECT_TRUE(layers_right);
        EXPECT_TRUE(shadow_grows);
    }
}

// The way up switches layers at 180 whatever the way down used.
TEST(RappelAscent, ItSwitchesLayersAtTheDefaultHeight) {
    RappelPlay play;
    const Vec2 land{300, 300};
    // Any decal will do here, since the fields set below are what make it one that can ascend.
    EntityPtr d = play.insert("decal_rappel_shadow", land);
    rappel_set_target(*d, land);
    // Set to 60 so that an ascent that read this field would change layers at the wrong height and
    // fail the check at 180.
    d->extra.set("rappel_flight_height", 60.0);
    d->extra.set("ascend_rappel_duration", 1.0);
    // The routine is driven by hand: one resume, then the checks, then one tick to move the clock.
    // The height, shadow and string keep their defaults, as for an ascent with no descent before
    // it.
    std::shared_ptr<Routine> up = Routine::start(y_rappel_ascend(play.store(), d, 868));
    bool layers_right = true;
    for (int i = 0; i < 40; ++i) {
        if (up->resume() != RoutineState::suspended) break;
        const double dy = d->pos->y - land.y;
        const double z = d->render->sprites.front()->z;
        if ((dy >= 180 && z != Z_FLYING_HEROES) || (dy < 180 && z != Z_OBJECTS)) layers_right = false;
        play.ticks(1);
    }
    EXPECT_TRUE(layers_right);
    EXPECT_DOUBLE_EQ(d->pos->y, 868);
}

// Pairs whose times all fall within one tick start one animation a tick,
// in list order.
TEST(RappelDescent, ASequenceWithinOneTickStartsOneAnimationATick) {
    RappelPlay play;
    const Vec2 land{300, 300};
    EntityPtr d = play.insert("decal_rappel_shadow", {land.x, 868});
    rappel_set_target(*d, land);
    d->extra.set("descend_rappel_duration", 1.0);
    TablePtr seq = Table::make();
    for (const char* a : {"idle", "release", "idle"}) {
        TablePtr pair = Table::make();
        pair->push(Value(a));
        // A negative time makes every pair due at once, so only the limit of one start a tick can
        // spread the three animations out.
        pair->push(Value(-1.0));
        seq->push(Value(pair));
    }
    d->extra.set("animation_rappel_descent_sequence", Value(seq));
    // A name that no pair uses, so the first "idle" recorded must have come from the sequence.
    d->render->sprites.front()->name = Name("nothing_yet");
    std::shared_ptr<Routine> down = Routine::start(y_rappel_descend(play.store(), d));
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        down->resume();
        names.emplace_back(d->render->sprites.front()->name.view());
        play.ticks(1);
    }
    // The fourth resume finds the list used up, and the last animation stays.
    EXPECT_EQ(names, (std::vector<std::string>{"idle", "release", "idle", "idle"}));
}

// ---- the drops ----

struct DropPlay : RappelPlay {
    EntityPtr controller;
    std::vector<EntityPtr> spawners;
    // Spawners by id, placed at points; their drops come straight down.
    explicit DropPlay(const std::vector<std::pair<double, Vec2>>& placed, double node_random = 3) {
        for (const auto& [id, at] : placed) {
            EntityPtr s = make(k_rappel_spawner, at);
            s->extra.set("spawner_id", id);
            s->extra.set("spawn_decal", k_spider);
            s->extra.set("node_random", node_random);
            // No random wait, so a whole group appears within the few ticks a test runs after its
            // request.
            s->extra.set("wait_random", 0.0);
            queue_insert(store(), s);
            spawners.push_back(s);
        }
        controller = make(k_rappel_spawning, {512, 384});
        queue_insert(store(), controller);
        ticks(2);
    }
    // The drops made since the last call, by creation.
    std::vector<EntityPtr> new_drops() {
        // Earlier drops may still be coming down when a test asks again. Remembering their ids in
        // `seen` keeps them from being counted twice.
        std::vector<EntityPtr> out;
        for (const EntityPtr& e : find_all_t(&store(), k_spider))
            if (!seen.contains(e->id)) {
                seen.insert(e->id);
                out.push_back(e);
            }
        return out;
    }
    std::set<EntityId> seen;
};

// A field that is missing or not a number reads as 0, which no lane expected by these tests has,
// so a drop without its path address fails the comparisons.
int field(const Entity& e, const char* k) {
    return static_cast<int>(e.extra.get(k).number_or(0));
}

TEST(RappelDrops, EachGroupUsesEveryLaneOnceBeforeRepeatingOne) {
    struct Case {
        int amount;
    };
    // The path has three lanes: 3 drops make one full round, while 5 begin a second one, whose two
    // drops must again differ from each other.
    for (const Case c : {Case{3}, Case{5}}) {
        SCOPED_TRACE(c.amount);
        DropPlay play({{1, {512, 300}}});
        rappel_request(*play.controller, 1, 1, c.amount);
        play.ticks(3);
        const std::vector<EntityPtr> drops = play.new_drops();
        ASSERT_EQ(drops.size(), static_cast<std::size_t>(c.amount));
        std::set<int> first3;
        for (int i = 0; i < 3; ++i) first3.insert(field(*drops[static_cast<std::size_t>(i)], "spi"));
        EXPECT_EQ(first3, (std::set<int>{1, 2, 3}));
        if (c.amount == 5) {
            EXPECT_NE(field(*drops[3], "spi"), field(*drops[4], "spi"));
        }
        for (const EntityPtr& d : drops) {
            EXPECT_EQ(field(*d, "pi"), 1);
            const std::optional<Vec2> land = rappel_target(*d);
            ASSERT_TRUE(land);
            const std::optional<Vec2> node =
                play.store().services.path_db->node_pos({1, field(*d, "spi"), field(*d, "ni")});
            EXPECT_EQ(*land, *node) << "it lands on its node";
            EXPECT_DOUBLE_EQ(d->pos->x, land->x);
            EXPECT_GT(d->pos->y, land->y);
        }
    }
}

TEST(RappelDrops, NodesStayNearTheSpawnerAndNeverBeforeThePathsStart) {
    const PathDb* paths = nullptr;
    {
        // node_random 0: every drop on the centre node.
        DropPlay play({{1, {300, 540}}}, 0);
        // The expected centre is worked out from the spawner's own point (300, 540), limited to
        // path 1 because the request names path 1. Six drops are asked for so that a spread that
        // should be zero would show.
        paths = play.store().services.path_db;
        NearestQuery q;
        q.paths = std::vector<int>{1};
        q.valid_only = true;
        const int centre = paths->nearest_nodes(300, 540, q).front().ni;
        rappel_request(*play.controller, 1, 1, 6);
        play.ticks(3);
        for (const EntityPtr& d : play.new_drops()) EXPECT_EQ(field(*d, "ni"), centre);
    }
    // Near the path's start the spread is cut at the start node.
    DropPlay play({{1, {-60, 560}}}, 40);
    paths = play.store().services.path_db;
    const int start = paths->get_start_node(1).value_or(1);
    rappel_request(*play.controller, 1, 1, 30);
    play.ticks(3);
    const std::vector<EntityPtr> drops = play.new_drops();
    ASSERT_EQ(drops.size(), 30u);
    int at_start = 0;
    for (const EntityPtr& d : drops) {
        EXPECT_GE(field(*d, "ni"), start);
        at_start += field(*d, "ni") == start;
    }
    // Shows that the spread really reached the start node; otherwise the lower bound above would
    // hold without the cut ever being tested.
    EXPECT_GT(at_start, 0);
}

// The marker is a place among the spawners sorted by id; -1 picks one at
// random for each request; two requests in one tick give one group, the
// second's.
TEST(RappelDrops, TheMarkerPicksASpawnerByItsIdAndTheLastRequestOfATickWins) {
    // Spawner ids out of placement order: marker 1 is id 2, the west one.
    DropPlay play({{5, {800, 300}}, {2, {100, 560}}});
    rappel_request(*play.controller, 1, 1, 2);
    play.ticks(3);
    for (const EntityPtr& d : play.new_drops()) EXPECT_LT(d->pos->x, 400);
    // Both requests fall between two ticks. They differ in marker and in amount, so a single drop
    // in the west can only come from the second, while a merged or queued pair would give more.
    rappel_request(*play.controller, 2, 1, 4);
    rappel_request(*play.controller, 1, 1, 1);
    play.ticks(3);
    const std::vector<EntityPtr> one = play.new_drops();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_LT(one.front()->pos->x, 400);
    std::set<bool> sides;
    // If both spawners are equally likely, twelve picks all land on one side about once in 2048
    // runs, so both sides are expected here.
    for (int i = 0; i < 12; ++i) {
        rappel_request(*play.controller, -1, 2, 1);
        play.ticks(2);
        for (const EntityPtr& d : play.new_drops()) sides.insert(d->pos->x < 700);
    }
    EXPECT_EQ(sides.size(), 2u) << "a marker of -1 uses both spawners";
}

// Through the wave sheet's event the request arrives as text.
TEST(RappelDrops, TheWaveEventAsksForAGroupWithItsTexts) {
    DropPlay play({{1, {512, 300}}});
    ASSERT_TRUE(play.controller->events);
    const auto& list = play.controller->events->list;
    const auto ev = std::find_if(list.begin(), list.end(), [](const Ref<Event>& e) { return e->name == Name(k_rappel_event); });
    ASSERT_NE(ev, list.end());
    const Value args[] = {Value("1"), Value("1"), Value("2")};
    (*ev)->on_event(play.controller, play.store(), k_rappel_event, std::span<const Value>(args));
    play.ticks(3);
    EXPECT_EQ(play.new_drops().size(), 2u);
    // Only the marker is wrong here; the path and the amount are the same as in the accepted call.
    const Value bad[] = {Value("one"), Value("1"), Value("2")};
    (*ev)->on_event(play.controller, play.store(), k_rappel_event, std::span<const Value>(bad));
    play.ticks(3);
    EXPECT_TRUE(play.new_drops().empty()) << "a marker that is no number is dropped";
}

// The spider lets go of its silk above the road and walks on from its node.
TEST(RappelSpider, ItLandsOnItsNodeAndWalksOnAsAGiantSpider) {
    DropPlay play({{1, {512, 300}}});
    rappel_request(*play.controller, 1, 1, 1);
    play.ticks(3);
    const std::vector<EntityPtr> drops = play.new_drops();
    ASSERT_EQ(drops.size(), 1u);
    const EntityPtr d = drops.front();
    // The address is read while the decal is still coming down, because the decal is gone once the
    // spider walks.
    const int ni = field(*d, "ni");
    const int spi = field(*d, "spi");
    EntityPtr spider;
    stage_play_kit::tick_until(play.run, [&] {
        const std::vector<EntityPtr> s = find_all_t(&play.store(), "enemy_giant_spider");
        if (!s.empty()) spider = s.front();
        return spider != nullptr;
    }, 30 * 6);
    ASSERT_TRUE(spider);
    EXPECT_EQ(static_cast<int>(spider->nav_path->pi), 1);
    EXPECT_EQ(static_cast<int>(spider->nav_path->spi), spi);
    // One node of slack, as the spider may already have walked on to the next node when the test
    // first sees it.
    EXPECT_GE(static_cast<int>(spider->nav_path->ni), ni);
    EXPECT_LE(static_cast<int>(spider->nav_path->ni), ni + 1);
    play.ticks(2);
    EXPECT_FALSE(play.store().entities.contains(d->id));
    EXPECT_TRUE(find_all_t(&play.store(), "decal_stage_11_giant_spider_rappel_shadow").empty());
    // The string outlasts the decal and its shadow, since it still has to dissolve and rise after
    // being let go, so it gets these extra ticks.
    play.ticks(30);
    EXPECT_TRUE(find_all_t(&play.store(), "decal_stage_11_giant_spider_rappel_string").empty());
}

}  // namespace
}  // namespace zq::game

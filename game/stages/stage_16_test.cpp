// Stage 16 played on the game's own data: won by its plan and lost
// without one, the two corruption phases by the waves (and at once when
// cutscenes are skipped), the forest's fall, a tower buff on a spot the
// stage replaces, and the
// reveal front's values as the headless run and the renderer share them;
// the treants' bombs aimed where a walking enemy will be when they blow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/core/constants.hpp"
#include "framework/core/signal.hpp"
#include "framework/engine/media_fakes.hpp"
#include "framework/engine/reveal_front.hpp"
#include "framework/engine/shader_effects.hpp"
#include "framework/sim/events_system.hpp"
#include "framework/sim/spatial_queries.hpp"
#include "framework/stage/player_commands.hpp"
#include "framework/tools/stage_runner.hpp"
#include "game/enemies/enemy_kit.hpp"
#include "game/script/game_utils.hpp"
#include "game/stages/stage_16.hpp"
#include "game/stages/stage_play_test_kit.hpp"

namespace zq::game {
namespace {

using stage_play_kit::program;

constexpr stage_play_kit::LevelOptions options{"level16"};

using stage_play_kit::first;

int enemies(const Store& store) {
    int n = 0;
    for (const auto& [id, e] : store.entities) n += e->enemy ? 1 : 0;
    return n;
}

std::string ability(const EntityPtr& killer) {
    return std::string(killer->attacks->list.front()->extra.get("ability").string_or(""));
}

EntityPtr killer_of(Store& store, std::string_view tree) {
    for (const EntityPtr& k : find_all_t(&store, k_s16_killer))
        if (k->tower && k->tower->extra.get("tree_name").string_or("") == tree) return k;
    return {};
}

std::string spot_template(Store& store, const char* id) {
    for (const auto& [eid, e] : store.entities)
        if (e->tower_holder && e->tower && e->tower->holder_id == id && !e->pending_removal) return e->template_name.str();
    return "";
}

TEST(Stage16Paths, StoredLanesAreTheGeneratorsOutputOfTheCurves) {
    stage_play_kit::expect_lanes_regenerated("level16");
}

TEST(Stage16Play, APlanWinsAndNoPlanLoses) {
    const stage_play_kit::PlanPlays plays = stage_play_kit::play_with_and_without_plan("level16");
    EXPECT_EQ(plays.with_plan.outcome, "victory");
    EXPECT_TRUE(plays.with_plan.waves_finished);
    EXPECT_EQ(plays.with_plan.errors, 0);
    EXPECT_EQ(plays.without_plan.outcome, "defeat");
    EXPECT_EQ(plays.without_plan.errors, 0);
}

// Played by the automatic test player, which taps the oaks while they are
// awake, the stage meets every object of its story: the riders and their
// fog in both cinematics, the corruption's overlays, the oaks' tongue and
// their bombs once corrupt, the forest's fall with its treants fighting,
// keeping their aura and mist, and rooting, and the brigand.
TEST(Stage16Play, TheAutomaticPlayersCampaignMeetsEveryObjectOfItsStory) {
    StageRunOptions o = options();
    o.auto_player = true;
    StrictStageRun run(program(), o);
    Store& store = run.store();
    const char* kinds[] = {"enemy_death_rider", "fx_stage_16_rider_fog", k_s16_overlay.data(),
                           "tower_holder_stage_16_corrupt", "fx_stage_16_treant_killer_tongue",
                           "bomb_stage_16_treant_killer", "bullet_stage_16_treant_trail",
                           "bomb_stage_16_treant_attacker", "aura_stage_16_treant_healer", "decal_stage_16_treant_mist",
                           "mod_stage_16_treant_rooter",
                           "enemy_brigand"};
    std::map<std::string, std::set<EntityId>> seen;
    while (!run.over()) {
        run.tick();
        for (const char* k : kinds)
            for (const EntityPtr& e : find_all_t(&store, k)) seen[k].insert(e->id);
    }
    for (const char* k : kinds) EXPECT_FALSE(seen[k].empty()) << k;
    EXPECT_GE(seen["enemy_death_rider"].size(), 4u) << "two riders in each cinematic, besides the waves' own";
    const StageReport r = run.report();
    EXPECT_EQ(r.outcome, "victory");
    EXPECT_EQ(r.errors, 0);
}

// ---- the corruption by the waves ----

struct Phases {
    int first_wave = -1, second_wave = -1;  // wave group sent when each phase began
    int cinematics = 0, riders = 0;
};

// Plays a campaign run with enough gold for its plan and notes when each
// killer's tree is corrupted.
Phases play_phases(StageRunOptions o, double seconds) {
    o.plan = std::filesystem::path("game/stages/testdata/level16_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    Phases p;
    std::vector<Subscription> subs;
    subs.push_back(store.services.signals->subscribe("start-cinematic", [&](std::span<const Value>) { ++p.cinematics; }));
    const auto seen = [&](const char* tree, int& at) {
        const EntityPtr k = killer_of(store, tree);
        if (at < 0 && k && ability(k) == "bullets") at = static_cast<int>(store.wave_group_number);
    };
    for (int i = 0; i < static_cast<int>(seconds * 30) && !run.over(); ++i) {
        run.tick();
        seen("golden_oak_east", p.first_wave);
        seen("golden_oak_west", p.second_wave);
        p.riders = std::max(p.riders, static_cast<int>(find_all_t(&store, "enemy_death_rider").size()));
    }
    return p;
}

TEST(Stage16Corruption, TheTwoPhasesComeAfterWavesFourAndNineWithTheirCinematics) {
    const Phases p = play_phases(options(), 900);
    EXPECT_EQ(p.first_wave, 4) << "the east oak turns once wave 5 may be called";
    EXPECT_EQ(p.second_wave, 9);
    EXPECT_GE(p.cinematics, 3) << "two corruptions and the forest's fall";
}

TEST(Stage16Corruption, SkippedCutscenesCorruptAtOnceWithoutRidersOrCinematic) {
    StageRunOptions o = options();
    o.start_switches = {"skip_cutscenes"};
    o.plan = std::filesystem::path("game/stages/testdata/level16_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    int cinematics = 0;
    const Subscription sub =
        store.services.signals->subscribe("start-cinematic", [&](std::span<const Value>) { ++cinematics; });
    stage_play_kit::tick_until(run, [&] { return store.wave_group_number >= 4; });
    const EntityPtr east = killer_of(store, "golden_oak_east");
    ASSERT_TRUE(east);
    EXPECT_EQ(ability(east), "instakill");
    stage_play_kit::tick_until(run, [&] { return ability(east) == "bullets"; }, 30 * 120);
    EXPECT_EQ(ability(east), "bullets");
    EXPECT_LE(store.wave_group_number, 5);
    EXPECT_TRUE(find_all_t(&store, "enemy_death_rider").empty()) << "no riders come in";
    const EntityPtr west = killer_of(store, "golden_oak_west");
    ASSERT_TRUE(west);
    EXPECT_EQ(ability(west), "instakill") << "the second phase waits for its wave";
    stage_play_kit::tick_until(run, [&] { return store.wave_group_number >= 9; }, 30 * 900);
    EXPECT_EQ(ability(west), "instakill");
    stage_play_kit::tick_until(run, [&] { return ability(west) == "bullets"; }, 30 * 120);
    EXPECT_EQ(ability(west), "bullets");
    EXPECT_LE(store.wave_group_number, 10);
    EXPECT_EQ(cinematics, 1) << "only the forest's fall plays its cinematic";
}

TEST(Stage16Corruption, ModesWithoutTheStoryStartCorruptedAndFastModeNever) {
    struct Case {
        double mode;
        bool corrupted;
    };
    for (const Case c : {Case{GAME_MODE_HEROIC, true}, Case{GAME_MODE_IRON, true}, Case{GAME_MODE_BLITZ, false}}) {
        SCOPED_TRACE(c.mode);
        StrictStageRun run(program(), options(c.mode));
        Store& store = run.store();
        // The stage's first update, before any enemy walks in.
        run.tick();
        run.tick();
        EXPECT_EQ(enemies(store), 0);
        run.tick();
        EXPECT_EQ(spot_template(store, "5") == "tower_holder_stage_16_corrupt", c.corrupted);
        EXPECT_EQ(spot_template(store, "1") == "tower_holder_stage_16_corrupt", c.corrupted);
        for (const char* tree : {"golden_oak_east", "golden_oak_west"}) {
            const EntityPtr k = killer_of(store, tree);
            ASSERT_TRUE(k) << tree;
            EXPECT_EQ(ability(k) == "bullets", c.corrupted) << tree;
        }
    }
}

// ---- the reveal front ----

TEST(Stage16Reveal, TheFrontNoiseAndArrivalValuesAreThoseTheRendererDraws) {
    EXPECT_NEAR(front_noise(0, 0), 0.5 + 0.2 * std::sin(1.7), 1e-12);
    for (double x = -20; x <= 20; x += 0.37)
        for (double y = -20; y <= 20; y += 0.41) {
            const double n = front_noise(x, y);
            ASSERT_GE(n, 0);
            ASSERT_LE(n, 1);
        }
    RevealFront f;
    f.origin_u = 1;
    f.origin_v = 0.35;
    f.dist_u = 0.8;
    f.dist_v = 0.6;
    f.noise_amp = 0.25;
    f.noise_scale = 6;
    // The origin arrives first; a point is reached at (p + A(1 - n)) / (1 + A).
    const double p = std::hypot(0.5 * 0.8, 0.15 * 0.6);
    const double n = front_noise(0.5 * 6, 0.5 * 6);
    EXPECT_NEAR(reveal_arrival(f, 0.5, 0.5), (p + 0.25 * (1 - n)) / 1.25, 1e-12);
    EXPECT_LT(reveal_arrival(f, 1, 0.35), reveal_arrival(f, 0, 1));
    // The renderer's cells: none at threshold 0, all of the quad at 1.
    std::vector<Vertex> quad(4);
    quad[1].x = quad[2].x = 100;
    quad[2].y = quad[3].y = 50;
    TablePtr args = Table::make();
    args->set("origin", Value(Table::make({1.0, 0.35})));
    args->set("dist_scale", Value(Table::make({0.8, 0.6})));
    args->set("noise_amp", 0.25);
    args->set("threshold", 0.0);
    // The cells' area, and the middle of what they cover.
    const auto cover = [](const std::vector<Vertex>& cells, double* mean_x = nullptr) {
        double area = 0, moment = 0;
        for (std::size_t q = 0; q + 3 < cells.size(); q += 4) {
            const double a = (cells[q + 1].x - cells[q].x) * (cells[q + 3].y - cells[q].y);
            area += a;
            moment += a * (cells[q].x + cells[q + 1].x) / 2;
        }
        if (mean_x) *mean_x = area > 0 ? moment / area : 0;
        return area;
    };
    EXPECT_TRUE(reveal_cells(quad, args.get()).empty());
    args->set("threshold", 1.0);
    const double all = cover(reveal_cells(quad, args.get()));
    EXPECT_NEAR(all, 100 * 50, 1e-3);
    args->set("threshold", 0.4);
    double mean_x = 0;
    const double some = cover(reveal_cells(quad, args.get()), &mean_x);
    EXPECT_GT(some, 0);
    EXPECT_LT(some, all);
    // The shown cells lie toward the origin's side (the right).
    EXPECT_GT(mean_x, 50);
}

TEST(Stage16Reveal, AMasksScreenRectangleComesFromItsImageAndNoneForAnUnknownImage) {
    MemoryImageDb images;
    Store store;
    store.services.images = &images;
    struct Case {
        const char* name;
        ImageDesc image;
        Vec2 anchor, scale, offset;
        std::array<double, 4> want;
    };
    ImageDesc plain;
    plain.size = {100, 50};
    plain.quad = {0, 0, 100, 50};
    ImageDesc trimmed = plain;
    trimmed.trim = {10, 5, 0, 0};
    trimmed.quad = {0, 0, 90, 45};
    trimmed.ref_scale = 2;
    const std::vector<Case> cases = {
        {"centred", plain, {0.5, 0.5}, {1, 1}, {0, 0}, {462, 359, 100, 50}},
        {"corner", plain, {0, 0}, {1, 1}, {10, -20}, {522, 354, 100, 50}},
        {"trimmed", trimmed, {0.5, 0.5}, {1, 0.5}, {0, 0}, {512 - (50 - 10) * 2, 384 - (25 - 5) * 1, 180, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        images.add(c.name, std::make_shared<const ImageDesc>(c.image), "test", 1);
        Sprite s;
        s.name = Name(c.name);
        s.anchor = c.anchor;
        s.scale = c.scale;
        s.offset = c.offset;
        const std::optional<std::array<double, 4>> r = quad_screen_rect(store, {512, 384}, s);
        ASSERT_TRUE(r);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*r)[i], c.want[i], 1e-9) << i;
    }
    Sprite unknown;
    unknown.name = Name("no_such_image");
    EXPECT_FALSE(quad_screen_rect(store, {512, 384}, unknown));
}

TEST(Stage16Reveal, EachTreeTurnsWhenTheSweepReachesItsArrivalValue) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    run.tick();
    const EntityPtr decal = first(store, k_s16_corrupt_1);
    const EntityPtr east = killer_of(store, "golden_oak_east");
    ASSERT_TRUE(decal && east);
    // The east oak stands at (880, 575) of a 1024 x 768 mask from (1, 0.35).
    RevealFront f;
    f.origin_u = 1;
    f.origin_v = 0.35;
    f.dist_u = 1024 / std::hypot(1024, 768);
    f.dist_v = 768 / std::hypot(1024, 768);
    f.noise_amp = 0.25;
    const double arrival = reveal_arrival(f, 880.0 / 1024, (768.0 - 575) / 768);
    decal->extra.set("skip_anim", false);
    decal->extra.set("triggered", true);
    const double start = store.tick_ts;
    stage_play_kit::tick_until(run, [&] { return ability(east) == "bullets"; }, 30 * 5);
    ASSERT_EQ(ability(east), "bullets");
    // in-out-sine over 3 s: the tick the eased threshold first passes the value.
    const double t = std::acos(1 - 2 * arrival) / 3.14159265358979 * 3;
    EXPECT_NEAR(store.tick_ts - start, t, 2.0 / 30);
}

TEST(Stage16Reveal, TheFreeSpotsTakeTheirCorruptLookInTheOrderTheFrontReachesThem) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    run.tick();
    const EntityPtr decal = first(store, k_s16_corrupt_1);
    ASSERT_TRUE(decal);
    decal->extra.set("triggered", true);
    // Spot 9 (940, 480) lies nearer the front's start on the east edge than spot 5 (560, 410).
    double nine = -1, five = -1;
    for (int i = 0; i < 30 * 4; ++i) {
        run.tick();
        if (nine < 0 && spot_template(store, "9") == "tower_holder_stage_16_corrupt") nine = store.tick_ts;
        if (five < 0 && spot_template(store, "5") == "tower_holder_stage_16_corrupt") five = store.tick_ts;
    }
    ASSERT_GT(nine, 0);
    ASSERT_GT(five, 0);
    EXPECT_LT(nine, five);
    EXPECT_EQ(spot_template(store, "1"), "tower_holder_stages_68") << "the west half waits for the second step";
}

// Played by its plan, the first corruption's free spots dissolve into their
// corrupt look on the mask's own front: half-way each visible overlay draws
// with the mask's record and the golden spot under it with an inverted
// copy; afterwards every east spot of the list is corrupt, a tower on one
// leaves a corrupt spot when sold, and the overlays are gone.
TEST(Stage16Reveal, TheFirstCorruptionsSpotsFollowTheMasksFrontThroughTheirOverlays) {
    StageRunOptions o = options();
    o.plan = std::filesystem::path("game/stages/testdata/level16_win.plan");
    StrictStageRun run(program(), o);
    Store& store = run.store();
    run.tick();
    run.tick();
    const EntityPtr decal = first(store, k_s16_corrupt_1);
    ASSERT_TRUE(decal);
    const Table* record = decal->render->sprites.front()->extra.get("shader_args").if_table();
    ASSERT_TRUE(record);
    int overlays = 0, shared = 0, inverted = 0;
    double last = 0;
    bool rising = true;
    stage_play_kit::tick_until(run, [&] {
        const double th = record->get("threshold").number_or(0);
        rising = rising && th >= last;
        if (last < 0.5 && th >= 0.5) {
            for (const EntityPtr& ov : find_all_t(&store, k_s16_overlay)) {
                if (ov->extra.get("transition_id").number_or(0) != static_cast<double>(decal->id) ||
                    ov->render->sprites.front()->hidden)
                    continue;
                ++overlays;
                if (ov->render->frames.front()->shader_args.if_table() == record) ++shared;
                for (const auto& [id, e] : store.entities)
                    if (e->tower_holder && distance(where(*e), where(*ov)) < 8)
                        if (const Table* t = e->render->frames.front()->shader_args.if_table();
                            t && t->get("invert").number_or(0) == 1)
                            ++inverted;
            }
        }
        last = th;
        return store.wave_group_number >= 5;
    }, 30 * 600);
    ASSERT_GE(store.wave_group_number, 5);
    EXPECT_TRUE(rising);
    EXPECT_GT(overlays, 0);
    EXPECT_EQ(shared, overlays);
    EXPECT_GT(inverted, 0);
    for (const char* id : {"5", "6", "7", "8", "9", "11", "12", "16", "17"}) {
        SCOPED_TRACE(id);
        EntityPtr on;
        for (const auto& [eid, e] : store.entities)
            if (e->tower && e->tower->holder_id == id && !e->pending_removal) on = e;
        ASSERT_TRUE(on);
        const std::string left = on->tower_holder ? on->template_name.str()
                                                  : on->tower->holder_template ? on->tower->holder_template->str() : "";
        EXPECT_EQ(left, "tower_holder_stage_16_corrupt");
    }
    int left_overlays = 0;
    for (const EntityPtr& ov : find_all_t(&store, k_s16_overlay))
        left_overlays += ov->extra.get("transition_id").number_or(0) == static_cast<double>(decal->id);
    EXPECT_EQ(left_overlays, 0);
}

// ---- the forest and the treants ----

TEST(Stage16Forest, TheFallFreesTheHiddenSpotsAndPutsATreantOnEachOfItsSpots) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    int cut_end = 0;
    const Subscription sub = store.services.signals->subscribe("tree_cut_end", [&](std::span<const Value>) { ++cut_end; });
    run.tick();
    run.tick();
    const EntityPtr cut = first(store, k_s16_tree_cut);
    ASSERT_TRUE(cut);
    const auto spot = [&](const char* id) {
        for (const auto& [eid, e] : store.entities)
            if (e->tower_holder && e->tower && e->tower->holder_id == id) return e;
        return EntityPtr();
    };
    ASSERT_TRUE(spot("13"));
    EXPECT_TRUE(spot("13")->tower->blocked) << "hidden under the forest";
    cut->extra.set("tree_cut", true);
    stage_play_kit::tick_until(run, [&] { return cut_end > 0; }, 30 * 20);
    ASSERT_EQ(cut_end, 1);
    EXPECT_FALSE(spot("13")->tower->blocked);
    for (const char* t : {"tower_stage_16_treant_attacker", "tower_stage_16_treant_rooter", "tower_stage_16_treant_healer"})
        EXPECT_TRUE(first(store, t)) << t;
    EXPECT_TRUE(first(store, "enemy_brigand")) << "the brigand jumps out of the wreck";
    EXPECT_TRUE(find_all_t(&store, "tower_holder_stage_16_treant").empty()) << "each spot taken";
}

// A wizard's empowerment takes every tower in its reach, the empty spots
// among them. When the stage replaces such a spot (a treant lands on it, the
// corruption turns it), the buff ends with the spot, undone, with no error
// line, and what stands there next carries no factor of it.
struct TakenSpot {
    const char* spot;            // the empowered spot the stage replaces
    const char* wizard;          // the build spot of the wizard that empowers it
    std::string_view starts;     // the stage object that takes the spot
    const char* field;           // its field that sets it going
};

class Stage16TakenSpots : public ::testing::TestWithParam<TakenSpot> {};

TEST_P(Stage16TakenSpots, AnEmpowermentOnASpotTheStageTakesEndsWithItAndLeavesNoFactor) {
    const TakenSpot c = GetParam();
    StrictStageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    run.tick();
    const auto on_spot = [&](const char* id) {
        for (const auto& [eid, e] : store.entities)
            if (e->tower && e->tower->holder_id == id && !e->pending_removal) return e;
        return EntityPtr();
    };
    const EntityPtr spot = on_spot(c.spot);
    ASSERT_TRUE(spot);
    store.player_gold = 100000;
    ASSERT_TRUE(build_tower(store, c.wizard, "tower_wizard_lvl4").ok());
    stage_play_kit::tick_until(run, [&] {
        const EntityPtr w = on_spot(c.wizard);
        return w && w->template_name.view() == "tower_wizard_lvl4";
    }, 30 * 3);
    for (int level = 1; level <= 3; ++level) {
        ASSERT_TRUE(buy_tower_power(store, c.wizard, "skill_b").ok()) << "level " << level;
        run.tick();
    }
    // A foe within the wizard's check range that neither walks nor dies.
    EntityPtr foe = make_at(store, "enemy_brigand", where(*on_spot(c.wizard)) + Vec2{0, 60});
    foe->motion->max_speed = 0;
    foe->health->hp_max = 1e9;
    foe->health->hp = 1e9;
    queue_insert(store, foe);
    EntityPtr buff;
    stage_play_kit::tick_until(run, [&] {
        for (const EntityPtr& m : modifiers_on(store, spot->id))
            if (m->template_name.view() == "mod_tower_arcane_wizard_power_empowerment") buff = m;
        return buff != nullptr;
    }, 30 * 40);
    ASSERT_TRUE(buff) << "the wizard empowers the spot";
    const EntityPtr starts = first(store, c.starts);
    ASSERT_TRUE(starts);
    starts->extra.set(c.field, true);
    stage_play_kit::tick_until(run, [&] { return !store.entities.contains(spot->id); }, 30 * 11);
    ASSERT_FALSE(store.entities.contains(spot->id)) << "the stage takes the spot within the buff's time";
    run.tick();
    EXPECT_FALSE(store.entities.contains(buff->id)) << "the buff ends with its spot";
    stage_play_kit::tick_until(run, [] { return false; }, 30 * 13);  // past the buff's own end
    EXPECT_EQ(run.report().errors, 0);
    const EntityPtr next = on_spot(c.spot);
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->tower->damage_factor, 1);
    const EntityPtr fresh = store.services.db->create_entity(next->template_name.view());
    if (next->attacks) {
        EXPECT_DOUBLE_EQ(next->attacks->range, fresh->attacks->range);
    }
}

INSTANTIATE_TEST_SUITE_P(Spots, Stage16TakenSpots,
                         ::testing::Values(TakenSpot{"treant_1", "12", k_s16_tree_cut, "tree_cut"},
                                           TakenSpot{"9", "16", k_s16_corrupt_1, "triggered"}),
                         [](const ::testing::TestParamInfo<TakenSpot>& taken) {
                             return std::string(taken.param.starts == k_s16_tree_cut ? "ATreantsSpot" : "ACorruptedSpot");
                         });

// ---- the editor's oak ----

TEST(Stage16Editor, TheEditorsOakMarksItsThreeZonesWhereSetOrBesideItAndTakesThemAway) {
    StrictStageRun run(program(), options());
    Store& store = run.store();
    run.tick();
    EntityPtr oak = store.services.db->create_entity("editor_treant_killer");
    ASSERT_TRUE(oak && oak->editor);
    oak->pos->x = 400;
    oak->pos->y = 300;
    oak->extra.set("bullets_zone_2", Value(Table::make({250.0, 120.0})));
    store.services.simulation->queue_insert_entity(oak);
    run.tick();
    const EditorInsertHook insert = store.services.db->scripts()["editor_treant_killer"].editor_insert;
    ASSERT_TRUE(insert);
    insert(oak, store);
    run.tick();
    const std::vector<EntityPtr> marks = find_all_t(&store, "editor_treant_killer_zone_point");
    ASSERT_EQ(marks.size(), 3u);
    struct Want {
        int zone;
        Vec2 at;
    };
    for (const Want w : {Want{1, {340, 240}}, Want{2, {250, 120}}, Want{3, {460, 240}}}) {
        SCOPED_TRACE(w.zone);
        const auto it = std::find_if(marks.begin(), marks.end(), [&](const EntityPtr& m) {
            return m->extra.get("zone").number_or(0) == w.zone;
        });
        ASSERT_NE(it, marks.end());
        EXPECT_NEAR(where(**it).x, w.at.x, 1e-9);
        EXPECT_NEAR(where(**it).y, w.at.y, 1e-9);
    }
    store.services.db->scripts()["editor_treant_killer"].editor_remove(oak, store);
    run.tick();
    EXPECT_TRUE(find_all_t(&store, "editor_treant_killer_zone_point").empty());
}

// ---- the treants' aim ----

class TreantAim : public ::testing::TestWithParam<double> {};

// A skeleton walks the road at its speed below each thrower: the volley's
// first bomb, the one the foremost enemy draws, lands where the skeleton
// stands when that bomb blows (the cast, the flight and its payload's own
// time all counted), at 30 and 60 ticks a second.
TEST_P(TreantAim, TheBombLandsWhereTheWalkingEnemyStandsWhenItBlows) {
    const double tick = GetParam();
    struct Thrower {
        const char* name;
        std::string_view tower, bomb;
        bool corrupted_throw;  // thrown on the wave sheet's word once corrupted
    };
    const Thrower throwers[] = {
        {"the treant killer", k_s16_killer, "bomb_stage_16_treant_killer", true},
        {"the treant attacker", "tower_stage_16_treant_attacker", "bomb_stage_16_treant_attacker", false},
    };
    const stage_play_kit::SceneParts parts = stage_play_kit::game_scene_parts();
    for (const Thrower& t : throwers) {
        SCOPED_TRACE(t.name);
        // A straight road with nodes 6 apart, 100 below the tree.
        behaviour_test::BehaviourStage b(parts.behaviours, parts.templates);
        b.start(tick);
        Store& store = b.store();
        EntityPtr tree = b.db().create_entity(t.tower);
        ASSERT_TRUE(tree && tree->tower);
        tree->pos->x = 400;
        tree->pos->y = 400;
        tree->tower->extra.set("tree_name", "golden_oak_east");
        b.stage.sim.queue_insert_entity(tree);
        EntityPtr skeleton = b.db().create_entity("enemy_skeleton");
        ASSERT_TRUE(skeleton && skeleton->nav_path);
        skeleton->pos->x = 100;
        skeleton->pos->y = 300;
        skeleton->nav_path->pi = 1;
        skeleton->nav_path->spi = 1;
        skeleton->nav_path->ni = 1;
        b.stage.sim.queue_insert_entity(skeleton);
        b.ticks(1);
        if (t.corrupted_throw) {
            store.wave_group_number = 1;
            const Value oak[] = {Value("golden_oak_east")};
            dispatch_event(store, k_s16_corrupt_event, oak);
            b.ticks(static_cast<int>(std::lround(1 / tick)));
            dispatch_event(store, k_s16_throw_event, oak);
        }
        EntityPtr bomb;
        bool flying = false;
        b.ticks_until(
            [&] {
                if (!bomb) {
                    const std::vector<EntityPtr> made = b.made(t.bomb);
                    if (!made.empty()) bomb = made.front();
                }
                if (bomb && b.in_world(bomb)) flying = true;
                return flying && !b.in_world(bomb);
            },
            static_cast<int>(std::lround(10 / tick)));
        ASSERT_TRUE(bomb);
        const Vec2 aim = bomb->bullet ? bomb->bullet->to.value_or(Vec2{}) : point_of(free_field(*bomb, "to")).value_or(Vec2{});
        // Within one node of the road: the prediction counts whole nodes, 6 apart.
        EXPECT_NEAR(distance(aim, where(*skeleton)), 0, 6)
            << "landed at " << aim.x << ", " << aim.y << "; the skeleton stood at " << where(*skeleton).x << ", "
            << where(*skeleton).y;
    }
}

INSTANTIATE_TEST_SUITE_P(TickRates, TreantAim, ::testing::Values(1.0 / 30, 1.0 / 60));

}  // namespace
}  // namespace zq::game

// The game's skeleton definitions: every one loads from the data folder
// without a warning and keeps the names, counts and values its props and
// screens rely on.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "framework/engine/skeletal_runtime.hpp"

namespace zq {
namespace {

// Loads the listed definitions once for the whole suite through a real SkeletalRuntime, then
// compares what it holds against literal numbers. Each test reaches the shared runtime through
// static lookup helpers, which throw when a name is missing, so a lost definition or animation
// ends that test with a clear message. The load test covers all definitions by table. The others
// go into single animations: which image each frame shows, where it sits, and how it is scaled,
// turned and faded. Most comparisons are exact, so a changed digit in the data fails here and the
// expected value must change with it.
constexpr const char* k_folder = "data/exoskeletons";

// GoogleTest makes a new fixture object for each test, but the state here is static and shared by
// all of them. Tests must therefore only read it; a change made by one would be seen by those run
// after it.
struct GameSkeletons : ::testing::Test {
    static void SetUpTestSuite() {
        // The sink has to be attached before load() runs, because the load test judges success by
        // what was captured during loading. Output to stderr is off, so messages are seen only
        // through the capture.
        hub = std::make_unique<LogHub>(LogOptions{.level = LogLevel::warning, .to_stderr = false});
        capture = std::make_shared<CaptureSink>();
        hub->add_sink(capture);
        animations = std::make_unique<AnimationMap>();
        exo = std::make_unique<SkeletalRuntime>(*hub, k_folder, animations.get());
        exo->load(names(), SkeletalRuntime::k_required_group);
    }
    static void TearDownTestSuite() {
        // Taken down in the reverse order of use: the runtime was built with a reference to the
        // hub and a raw pointer to the animation map, so it goes before both.
        exo.reset();
        animations.reset();
        capture.reset();
        hub.reset();
    }
    // The load test's case table must have as many rows as this list; a name added here needs a
    // row there.
    static std::vector<std::string> names() {
        return {"SplashScreenAnimationCnCensoredDef",
                "stage_3_davarodDef",
                "stage_3_davarod_hitDef",
                "stage_3_davarod_runDef",
                "stage_3_sheep_02Def",
                "stage_3_sheep_03Def",
                "stage_3_sheep_04Def",
                "stage_3_sheep_05Def",
                "stage_3_sheep_06Def",
                "stage_3_sheep_small_02Def",
                "stage_3_sheep_small_03Def",
                "stage_4_water_1Def",
                "stage_4_water_2Def",
                "stage_7_ambush_bushDef",
                "stage_7_ambush_out_fxDef"};
    }

    // The reference points into the runtime and holds until TearDownTestSuite. Throwing on a
    // missing name makes GoogleTest fail the one test that asked, instead of the whole program
    // stopping on a null pointer.
    static const SkeletalDefinition& def(const std::string& name) {
        const SkeletalDefinition* d = exo->find(name);
        if (!d) throw std::runtime_error(name + " is not loaded");
        return *d;
    }
    // Linear search by exact name, first match wins. It returns a reference into the definition,
    // so callers can keep `frames` by reference for the length of a test.
    static const SkeletalAnimation& anim(const std::string& name, std::string_view animation) {
        for (const SkeletalAnimation& a : def(name).animations) {
            if (a.name == animation) return a;
        }
        throw std::runtime_error(name + " has no " + std::string(animation));
    }
    // The image name of an entry, without the definition's stem.
    static std::string image(const SkeletalDefinition& d, const SkeletalEntry& e) {
        // Entry indices count from 1 and the parts vector from 0, hence the subtraction. An index
        // of 0 wraps to a huge number, which at() rejects with an exception like any other index
        // out of range.
        const std::string& full = d.skeleton->parts.at(static_cast<std::size_t>(e.index) - 1).name;
        const auto stem = full.find("_asst_");
        // The 6 is the length of "_asst_". "stage_3_sheep_02_asst_stage3_sheep_f01" gives
        // "stage3_sheep_f01"; a name without the marker comes back whole.
        return stem == full.npos ? full : full.substr(stem + 6);
    }
    // The frames of a one-part animation as runs of one image.
    static std::vector<std::pair<std::string, int>> runs(const std::string& name, std::string_view animation) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& f : anim(name, animation).frames) {
            // Only the last entry of a frame is looked at, so this suits animations that show one
            // part at a time. A frame with no entries counts as the image "", which lets a blank
            // tail show up as a run of its own.
            const std::string img = f->entries.empty() ? "" : image(def(name), f->entries.back());
            // Only neighbouring frames are merged. An image that returns later in the loop starts
            // a new run, so the order of the flip-book is kept along with the lengths.
            if (!out.empty() && out.back().first == img) {
                ++out.back().second;
            } else {
                out.emplace_back(img, 1);
            }
        }
        return out;
    }
    static Vec2 offset_of(const std::string& name, const std::string& image_name) {
        for (const SkeletonPart& p : def(name).skeleton->parts) {
            // The marker is part of the suffix so that the whole image name must match: asking for
            // "bg" cannot pick a part whose image name merely ends in "bg".
            if (p.name.ends_with("_asst_" + image_name)) return p.offset;
        }
        throw std::runtime_error(name + " has no part " + image_name);
    }
    // A half turn negates both axes and the negative `sy` turns y back, so with a positive `sx`
    // the net effect is a left-right flip. The tolerance covers rounding in the angle; a turn of
    // minus pi is not accepted.
    static bool mirrored(const SkeletalEntry& e) { return std::abs(e.r - std::numbers::pi) < 1e-9 && e.sy < 0; }

    static inline std::unique_ptr<LogHub> hub;
    static inline std::shared_ptr<CaptureSink> capture;
    static inline std::unique_ptr<AnimationMap> animations;
    static inline std::unique_ptr<SkeletalRuntime> exo;
};

// The first `n` runs, or all of them when there are fewer, so a short animation yields a failed
// comparison and not a read past the end.
template <typename T>
std::vector<std::pair<std::string, int>> opening(const std::vector<std::pair<std::string, int>>& all, T n) {
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, all.size()))};
}

TEST_F(GameSkeletons, EveryDefinitionLoadsWithItsAnimationsAndParts) {
    // The message after << is evaluated only when the check fails, that is when there is at least
    // one record, so front() is never called on an empty list.
    EXPECT_TRUE(capture->records().empty()) << log_line(capture->records().front());
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, int>> animations;  // name and frames; 0: not stated
        std::size_t parts;                                   // 0: not stated
        double part_scale;
    };
    // A 0 switches off the check of that count. "hit" must have exactly 11 frames, while "eat" may
    // have any number, yet its name and its position in the list are still checked.
    const std::vector<Case> cases = {
        {"SplashScreenAnimationCnCensoredDef", {{"idle", 0}}, 8, 1},
        {"stage_3_davarodDef",
         {{"idle", 1}, {"idle_1", 0}, {"action_1", 0}, {"idle_2", 0}, {"action_2", 0}, {"idle_3", 0}, {"action_3", 0}},
         0,
         1.40625},
        {"stage_3_davarod_hitDef", {{"hit", 11}}, 3, 1.40625},
        {"stage_3_davarod_runDef", {{"run", 0}}, 10, 1.40625},
        {"stage_3_sheep_02Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_3_sheep_03Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_3_sheep_04Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_3_sheep_05Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_3_sheep_06Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_3_sheep_small_02Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_3_sheep_small_03Def", {{"idle", 1}, {"eat", 0}}, 0, 1.40625},
        {"stage_4_water_1Def", {{"idle", 0}}, 0, 1.40625},
        {"stage_4_water_2Def", {{"idle", 0}}, 9, 1.40625},
        {"stage_7_ambush_bushDef", {{"idle", 1}, {"action", 0}}, 3, 1.40625},
        {"stage_7_ambush_out_fxDef", {{"out", 0}}, 5, 1.40625},
    };
    // Compares only the sizes, which is enough to catch a definition added to the load list
    // without a row here.
    ASSERT_EQ(cases.size(), names().size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SkeletalDefinition& d = def(c.name);
        EXPECT_EQ(d.fps, 30);
        EXPECT_EQ(d.part_scale_compensation, c.part_scale);
        if (c.parts) {
            EXPECT_EQ(d.skeleton->parts.size(), c.parts);
        }
        // Part names carry the definition's stem.
        const std::string stem = c.name.substr(0, c.name.size() - 3) + "_asst_";
        for (const SkeletonPart& p : d.skeleton->parts) EXPECT_EQ(p.name.rfind(stem, 0), 0u) << p.name;
        // The stated animations come first, in file order.
        ASSERT_GE(d.animations.size(), c.animations.size());
        for (std::size_t i = 0; i < c.animations.size(); ++i) {
            const auto& [animation, frames] = c.animations[i];
            EXPECT_EQ(d.animations[i].name, animation);
            if (frames) {
                EXPECT_EQ(d.animations[i].frames.size(), static_cast<std::size_t>(frames)) << animation;
            }
            // The runtime registers each animation under definition name plus animation name, and
            // its frames under that key with a four-digit number from 1. For
            // "stage_3_davarod_hitDef_hit" the map's `to` is 11 and the first frame is
            // "stage_3_davarod_hitDef_hit_0001".
            const std::string key = c.name + "_" + animation;
            ASSERT_EQ(animations->count(key), 1u) << key;
            EXPECT_EQ(animations->at(key).to, static_cast<int>(d.animations[i].frames.size()));
            EXPECT_TRUE(exo->f(key + "_0001"));
        }
    }
}

TEST_F(GameSkeletons, SplashFadesTheLogoInOverABlackField) {
    const std::string name = "SplashScreenAnimationCnCensoredDef";
    const SkeletalDefinition& d = def(name);
    const auto& frames = anim(name, "idle").frames;
    ASSERT_GE(frames.size(), 4u);
    // The first two frames hold the black field alone; the other seven parts join from the third.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(frames[i]->entries.size(), 1u);
        const SkeletalEntry& black = frames[i]->entries[0];
        EXPECT_EQ(image(d, black), "bg_black");
        EXPECT_EQ((std::array<double, 4>{black.x, black.y, black.sx, black.sy}),
                  (std::array<double, 4>{-53, -5.1, 2061.26, 560.96}));
    }
    const std::vector<std::string> order = {"bg_black",     "bg",           "QF_txt",      "tentacle_01_01",
                                            "qf_logo_body", "qf_logo_head", "qf_logo_leg", "qf_logo_hand1"};
    // Runs parallel to `order`: position i belongs to image i.
    const std::vector<Vec2> at = {{-53, -5.1},      {-1607.85, -1007.35}, {-133.5, -6.65}, {-68.9, -88.8},
                                  {-56.35, -146.75}, {-63.8, -105.85},    {53.15, -97.45}, {-32.8, -42.15}};
    for (std::size_t f = 2; f < 4; ++f) {
        ASSERT_EQ(frames[f]->entries.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            const SkeletalEntry& e = frames[f]->entries[i];
            EXPECT_EQ(image(d, e), order[i]);
            EXPECT_EQ((Vec2{e.x, e.y}), at[i]) << order[i];
            EXPECT_EQ(e.sx, i == 1 ? 4 : (i == 0 ? 2061.26 : 1));
            // In frame 2 everything but the black field is present with alpha 0. In frame 3 the
            // background is at 0.125 and the logo parts at 0.05078125, which is 13/256. Both are
            // exact in binary, so plain equality holds.
            const double alpha = f == 2 ? (i == 0 ? 1 : 0) : (i == 0 ? 1 : (i == 1 ? 0.125 : 0.05078125));
            EXPECT_EQ(e.alpha, alpha) << order[i];
        }
    }
    const std::vector<std::pair<std::string, Vec2>> offsets = {
        {"bg_black", {0, 0}},         {"bg", {402.6, 250.45}},      {"QF_txt", {146.95, 63.75}},
        {"tentacle_01_01", {0, 0}},   {"qf_logo_body", {66.7, 53.9}}, {"qf_logo_head", {36.85, 34.8}},
        {"qf_logo_leg", {18.1, 37.65}}, {"qf_logo_hand1", {43.45, 29.2}}};
    for (const auto& [part, offset] : offsets) EXPECT_EQ(offset_of(name, part), offset) << part;
}

// The grazing loops open with the stated runs of their flip-book images.
TEST_F(GameSkeletons, GrazingLoopsOpenWithTheirImageRuns) {
    using Runs = std::vector<std::pair<std::string, int>>;
    // Together the four runs cover the first nine frames. Runs are measured over the whole loop
    // before being cut, so the fourth must be exactly two frames long.
    const Runs davarod = {{"stage3_sheep_eat_f01", 2}, {"stage3_sheep_eat_f02", 3}, {"stage3_sheep_eat_f03", 2},
                          {"stage3_sheep_eat_f04", 2}};
    EXPECT_EQ(opening(runs("stage_3_davarodDef", "idle_1"), 4), davarod);
    for (const auto& e : anim("stage_3_davarodDef", "idle_1").frames) {
        EXPECT_TRUE(mirrored(e->entries.at(0)));
        EXPECT_NEAR(e->entries[0].x, -147.5, 1);
        EXPECT_NEAR(e->entries[0].y, 232, 1);
    }
    const SkeletalEntry& still = anim("stage_3_davarodDef", "idle").frames.at(0)->entries.at(0);
    EXPECT_TRUE(mirrored(still));
    EXPECT_EQ((Vec2{still.x, still.y}), (Vec2{-147.5, 231.95}));

    struct Case {
        std::string name, img;
        Vec2 at;
        double scale;
    };
    std::vector<Case> sheep;
    for (int k = 2; k <= 6; ++k) sheep.push_back({"stage_3_sheep_0" + std::to_string(k) + "Def", "stage3_sheep", {1.8, -6.8}, 0.99998});
    for (int k = 2; k <= 3; ++k) {
        sheep.push_back({"stage_3_sheep_small_0" + std::to_string(k) + "Def", "stage3_sheep_small", {0.45, -4.45}, 1});
    }
    for (const Case& c : sheep) {
        SCOPED_TRACE(c.name);
        const SkeletalEntry& idle = anim(c.name, "idle").frames.at(0)->entries.at(0);
        EXPECT_EQ(image(def(c.name), idle), c.img + "_f01");
        EXPECT_EQ((std::array<double, 4>{idle.x, idle.y, idle.sx, idle.sy}),
                  (std::array<double, 4>{c.at.x, c.at.y, c.scale, c.scale}));
        const Runs eat = runs(c.name, "eat");
        ASSERT_GE(eat.size(), 4u);
        EXPECT_EQ(opening(eat, 3), (Runs{{c.img + "_f01", 2}, {c.img + "_f02", 3}, {c.img + "_f03", 2}}));
        // Only the image of the fourth run is pinned here; its length is left open.
        EXPECT_EQ(eat[3].first, c.img + "_f04");
    }
    // Same content, distinct names: the five large sheep load side by side.
    EXPECT_NE(exo->f("stage_3_sheep_02Def_eat_0001"), exo->f("stage_3_sheep_03Def_eat_0001"));
    EXPECT_EQ(runs("stage_3_sheep_02Def", "eat"), runs("stage_3_sheep_06Def", "eat"));
}

TEST_F(GameSkeletons, DavarodHitAndRun) {
    using Runs = std::vector<std::pair<std::string, int>>;
    // The runs add up to the 11 frames of the load test: six with a picture, then five blank ones.
    EXPECT_EQ(runs("stage_3_davarod_hitDef", "hit"),
              (Runs{{"stage3_davarod_hit_f01", 2}, {"stage3_davarod_hit_f02", 2}, {"stage3_davarod_hit_f03", 2}, {"", 5}}));
    const auto& hit = anim("stage_3_davarod_hitDef", "hit").frames;
    const std::vector<Vec2> hit_at = {{0, -2.35}, {2.2, -2.85}, {1.7, -1.35}};
    // Each position is held for two frames, so i / 2 maps frames 0 to 5 onto positions 0, 0, 1, 1,
    // 2, 2. The loop ends at 6 because the blank frames have no entry to read.
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ((Vec2{hit[i]->entries[0].x, hit[i]->entries[0].y}), hit_at[i / 2]);
    for (const auto& p : def("stage_3_davarod_hitDef").skeleton->parts) EXPECT_EQ(p.offset, (Vec2{0, 0}));

    const SkeletalDefinition& run = def("stage_3_davarod_runDef");
    const auto& frames = anim("stage_3_davarod_runDef", "run").frames;
    ASSERT_GE(frames.size(), 4u);
    for (const auto& f : frames) {
        // The order within a frame is fixed as fire, shadow, sheep, and the checks below rely on
        // those indices.
        ASSERT_EQ(f->entries.size(), 3u);
        EXPECT_TRUE(image(run, f->entries[0]).starts_with("stage3_fire_loop_f"));
        EXPECT_TRUE(mirrored(f->entries[0]));
        EXPECT_EQ(f->entries[0].sx, 1.21873);
        const SkeletalEntry& shadow = f->entries[1];
        EXPECT_EQ(image(run, shadow), "stage3_davarod_shadow");
        EXPECT_DOUBLE_EQ(shadow.r, -std::numbers::pi / 2);
        EXPECT_EQ((std::array<double, 4>{shadow.x, shadow.y, shadow.sx, shadow.sy}),
                  (std::array<double, 4>{-0.05, -0.3, 1.29327, 1.08214}));
        EXPECT_TRUE(image(run, f->entries[2]).starts_with("stage3_angry_davarod_run_f"));
        EXPECT_TRUE(mirrored(f->entries[2]));
        EXPECT_EQ(f->entries[2].sx, 1);
    }
    struct Step {
        const char* fire;
        Vec2 fire_at;
        const char* sheep;
        Vec2 sheep_at;
    };
    const Step first{"stage3_fire_loop_f01", {0.95, -20.75}, "stage3_angry_davarod_run_f01", {2.2, -13.95}};
    const Step second{"stage3_fire_loop_f02", {0.95, -22.75}, "stage3_angry_davarod_run_f02", {1.65, -17.75}};
    // Both flip-books advance together every second frame: frames 0 and 1 show the first step, 2
    // and 3 the second.
    for (std::size_t i = 0; i < 4; ++i) {
        const Step& s = i < 2 ? first : second;
        const auto& e = frames[i]->entries;
        EXPECT_EQ(image(run, e[0]), s.fire);
        EXPECT_EQ((Vec2{e[0].x, e[0].y}), s.fire_at);
        EXPECT_EQ(image(run, e[2]), s.sheep);
        EXPECT_EQ((Vec2{e[2].x, e[2].y}), s.sheep_at);
    }
    for (const auto& p : run.skeleton->parts) EXPECT_EQ(p.offset, (Vec2{0, 0}));
}

TEST_F(GameSkeletons, WaterOfStageFour) {
    const SkeletalDefinition& waves = def("stage_4_water_1Def");
    const auto& frames = anim("stage_4_water_1Def", "idle").frames;
    const std::vector<Vec2> spots = {{441.3, -375.35}, {625, 13}, {592, 350}, {317.7, 397.7}};
    // Stays false when the second wave never goes from image 8 to image 9, so a missing change
    // fails just as a wrong position does. If the change occurs more than once, the last one
    // decides.
    bool moved_on = false;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        ASSERT_EQ(frames[f]->entries.size(), 4u);
        for (std::size_t s = 0; s < 4; ++s) {
            const SkeletalEntry& e = frames[f]->entries[s];
            EXPECT_TRUE(image(waves, e).starts_with("stage4_water_wave2_f"));
            EXPECT_LT(std::hypot(e.x - spots[s].x, e.y - spots[s].y), 5);
            EXPECT_LT(e.sx, 1);
            EXPECT_GT(e.sx, 0.95);
        }
        const SkeletalEntry& spot = frames[f]->entries[1];
        // The modulo makes the last frame's successor the first, so a change across the loop's
        // seam is seen too.
        const SkeletalEntry& next = frames[(f + 1) % frames.size()]->entries[1];
        if (image(waves, spot) == "stage4_water_wave2_f08" && image(waves, next) == "stage4_water_wave2_f09") {
            moved_on = (Vec2{spot.x, spot.y}) == (Vec2{627.15, 11.55}) && (Vec2{next.x, next.y}) == (Vec2{623.9, 14.55});
        }
    }
    EXPECT_TRUE(moved_on);

    const SkeletalDefinition& glints = def("stage_4_water_2Def");
    for (const auto& p : glints.skeleton->parts) EXPECT_EQ(p.offset, (Vec2{0, 0}));
    // The loop above already requires a zero offset of every part; this adds that the part exists,
    // since offset_of throws when it does not.
    EXPECT_EQ(offset_of("stage_4_water_2Def", "stage3_water_wave1_f07"), (Vec2{0, 0}));
    // The start values lie outside the expected results, so both checks at the end fail if no
    // glint is partly transparent. Fully opaque glints are left out, or the strongest would simply
    // be 1.
    double faintest = 1, strongest_faint = 0;
    for (const auto& f : anim("stage_4_water_2Def", "idle").frames) {
        int dots = 0;
        for (const SkeletalEntry& e : f->entries) {
            if (!image(glints, e).starts_with("stage4_water_dot_")) continue;
            ++dots;
            if (e.alpha < 1) {
                faintest = std::min(faintest, e.alpha);
                strongest_faint = std::max(strongest_faint, e.alpha);
            }
        }
        EXPECT_GE(dots, 24);  // dozens of glints, one part placed many times
    }
    EXPECT_EQ(faintest, 0.12890625);
    EXPECT_EQ(strongest_faint, 0.37890625);
}

TEST_F(GameSkeletons, AmbushBushOfStageSeven) {
    const std::string bush = "stage_7_ambush_bushDef";
    const auto& idle = anim(bush, "idle").frames.at(0)->entries;
    ASSERT_EQ(idle.size(), 2u);
    EXPECT_EQ(image(def(bush), idle[0]), "stage7_bush1");
    EXPECT_EQ((Vec2{idle[0].x, idle[0].y}), (Vec2{-0.15, -12.25}));
    EXPECT_EQ(image(def(bush), idle[1]), "stage7_bush2");
    EXPECT_EQ((std::array<double, 3>{idle[1].x, idle[1].y, idle[1].sx}), (std::array<double, 3>{11.35, 2.5, 1.00639}));
    const auto& action = anim(bush, "action").frames;
    ASSERT_GT(action.size(), 3u);
    // Compares ten fields exactly, skew included, so any movement at all counts as a difference.
    const auto same = [](const SkeletalEntry& a, const SkeletalEntry& b) {
        return std::tie(a.type, a.index, a.alpha, a.x, a.y, a.sx, a.sy, a.r, a.kx, a.ky) ==
               std::tie(b.type, b.index, b.alpha, b.x, b.y, b.sx, b.sy, b.r, b.kx, b.ky);
    };
    // The action starts by holding the idle pose for two frames; the squash sets in with the
    // third.
    for (std::size_t f = 0; f < 2; ++f) {
        ASSERT_EQ(action[f]->entries.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(same(action[f]->entries[i], idle[i]));
    }
    const auto& squash = action[2]->entries;
    EXPECT_EQ((std::array<double, 2>{squash[0].sy, squash[0].kx}), (std::array<double, 2>{0.96353, -0.01038}));
    EXPECT_EQ((std::array<double, 3>{squash[1].sx, squash[1].sy, squash[1].kx}),
              (std::array<double, 3>{1.03448, 0.88980, -0.04881}));
    EXPECT_EQ(offset_of(bush, "stage7_bush1"), (Vec2{-3.3, 2.35}));
    EXPECT_EQ(offset_of(bush, "stage7_bush2"), (Vec2{-1.5, 0.5}));
    EXPECT_EQ(offset_of(bush, "stage7_leaf1"), (Vec2{3.3, 5.7}));

    const std::string fx = "stage_7_ambush_out_fxDef";
    const auto& burst = anim(fx, "out").frames.at(0)->entries;
    ASSERT_EQ(burst.size(), 12u);
    // The twelve entries come in fixed groups: 0 and 1 are leaf clusters, 2 to 6 dust, 7 to 11
    // single leaves.
    for (std::size_t i = 0; i < 12; ++i) {
        const SkeletalEntry& e = burst[i];
        const std::string img = image(def(fx), e);
        if (i < 2) {
            EXPECT_EQ(img, "stage7_leaves_f1");
        } else if (i < 7) {
            EXPECT_EQ(img, "stage7_bush_dust");
            EXPECT_EQ(e.alpha, 0.76953125);
            EXPECT_GE(e.sx, 0.455);
            EXPECT_LE(e.sx, 0.910);
        } else {
            EXPECT_EQ(img, "stage7_leaf1");
            EXPECT_LT(e.sy, 0);
        }
    }
    EXPECT_EQ((std::array<double, 2>{burst[1].r, burst[1].sx}), (std::array<double, 2>{0.69573, 0.88061}));
    // With the five parts counted in the load test, this list covers the whole definition,
    // including the two leaf images the first frame does not use.
    const std::vector<std::pair<std::string, Vec2>> offsets = {{"stage7_bush_dust", {9.35, 8.55}},
                                                               {"stage7_leaf1", {3.3, 5.7}},
                                                               {"stage7_leaves_f1", {29.85, 22.9}},
                                                               {"stage7_leaves_f2", {30.6, 24.8}},
                                                               {"stage7_leaves_f3", {30.8, 24.9}}};
    for (const auto& [part, offset] : offsets) EXPECT_EQ(offset_of(fx, part), offset) << part;
}

}  // namespace
}  // namespace zq

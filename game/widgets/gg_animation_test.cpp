/*
 * Drives the frame-animation, timeline and skeleton widgets one update at a time and checks what
 * they show, fire and log. FlagAni steps a bare GGAni and notes on which update a cue arrives;
 * Timeline builds its widget from table text and lets the kit's window update it; Exo writes a
 * small skeleton file to a temporary folder and loads views from it. Many expected numbers follow
 * from the step length and the fixture data, so a change to either shifts them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framework/engine/media_fakes.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "framework/engine/skeletal_runtime.hpp"
#include "game/widgets/gg_ani.hpp"
#include "game/widgets/gg_exo.hpp"
#include "game/widgets/gg_timeline.hpp"
#include "game/widgets/widget_test_kit.hpp"

namespace zq {
namespace {

// At the 30 frames a second GGAni falls back to, one update moves on by one frame, so updates and
// frames can be counted against one another.
constexpr double k_frame = 1.0 / 30;

struct Cue {
    std::string what;
    int frame;
    double at;  // updates so far
    friend bool operator==(const Cue&, const Cue&) = default;
};

// A stage flag: its ranges, a sound cue on 74 and an event on 100.
struct FlagAni : ::testing::Test {
    FlagAni() {
        ani.id = "flag";
        ani.animation = UiAnimation{"flag", 1, 1, false};
        ani.set_key("animations", Value(Table::make_record({{"campaign_in", Value(Table::make_record({{"from", 74}, {"to", 100}}))},
                                                            {"on", Value(Table::make_record({{"from", 2}, {"to", 22}}))}})));
        ani.sounds = {{74, "FlagIn"}, {2, "StarOn"}};
        ani.events = {{100, "flag_done"}};
        // Replacing both hooks notes the cues here, so these tests need no sound queue.
        ani.on_sound = [this](GGAni&, const std::string& n, int f) { cues.push_back({"sound " + n, f, updates}); };
        ani.on_event = [this](GGAni&, const std::string& n, int f) { cues.push_back({"event " + n, f, updates}); };
    }
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            // Counted before the update, so a cue fired during the first one is noted at 1.
            ++updates;
            ani.update(k_frame);
        }
    }
    GGAni ani;
    std::vector<Cue> cues;
    std::vector<double> finished;
    double updates = 0;
};

TEST_F(FlagAni, CampaignInCuesOnItsFirstFrameAndCallsBack28FramesAfterTheStart) {
    // The range 74 to 100 has 27 frames: update 1 shows 74, update 27 shows 100, and the callback
    // waits for count 28.
    ani.start_animation("campaign_in", 0, [this](GGAni&) { finished.push_back(updates); });
    run(40);
    EXPECT_EQ(cues, (std::vector<Cue>{{"sound FlagIn", 74, 1}, {"event flag_done", 100, 27},
                                      // a cue on the last frame fires again with every new count past the end
                                      {"event flag_done", 100, 28}, {"event flag_done", 100, 29},
                                      {"event flag_done", 100, 30}, {"event flag_done", 100, 31},
                                      {"event flag_done", 100, 32}, {"event flag_done", 100, 33},
                                      {"event flag_done", 100, 34}, {"event flag_done", 100, 35},
                                      {"event flag_done", 100, 36}, {"event flag_done", 100, 37},
                                      {"event flag_done", 100, 38}, {"event flag_done", 100, 39},
                                      {"event flag_done", 100, 40}}));
    EXPECT_EQ(finished, (std::vector<double>{28}));
    EXPECT_EQ(ani.frame_shown(), 100) << "a run played once holds its last frame";
}

TEST_F(FlagAni, RangesShownAtTheirEndLoopingCuesAndHiddenViews) {
    // The start time puts the count at its upper clamp, far past the 21 frames of the range. The
    // last frame is shown, but the count the callback waits for, 22, is not met, and later updates
    // find the count unchanged.
    ani.start_animation("on", 1e9, [this](GGAni&) { finished.push_back(updates); });
    run(3);
    EXPECT_EQ(ani.frame_shown(), 22);
    EXPECT_TRUE(finished.empty()) << "a range started beyond its end never calls back";
    cues.clear();
    updates = 0;
    ani.loop = true;
    ani.start_animation("on");
    run(21 * 2 + 1);
    EXPECT_EQ(cues, (std::vector<Cue>{{"sound StarOn", 2, 1}, {"sound StarOn", 2, 22}, {"sound StarOn", 2, 43}}))
        << "a loop cues its first frame at counts 1, n + 1, 2n + 1";
    cues.clear();
    updates = 0;
    ani.loop = false;
    ani.hidden = true;
    ani.start_animation("campaign_in");
    // Ends on the update that shows frame 100; one more would fire its event again.
    run(27);
    EXPECT_EQ(cues, (std::vector<Cue>{{"event flag_done", 100, updates}})) << "hidden views fire events, not sounds";
    WidgetKit kit;
    ani.env = &kit.env;
    ani.start_animation("missing");
    EXPECT_EQ(kit.logged(LogLevel::error, "id:flag animation not found:missing"), 1);
    EXPECT_EQ(ani.animation->from, 74) << "the current range goes on";
}

// A timeline over children "a" (with a frame animation) and "b".
struct Timeline : ::testing::Test {
    // `extra` goes in front of the timeline rows and takes further fields of the widget, such as
    // play. The children give rows something to act on: "a" has a frame animation of its own, "b"
    // has none, and "group" has one only through its child. The window keeps the widget, so the
    // reference holds as long as the fixture's kit.
    GGTimeline& make(const char* rows, const char* extra = "") {
        const std::string text = std::string("return { class = \"GGTimeline\", frame_duration = 60, ") + extra +
                                 " timeline = {" + rows +
                                 "}, sequences = { {name = \"anim_out\", from = 7, to = 12}, {name = \"loop\", from = 13, to = 40} },"
                                 " children = { { id = \"a\", animation = {prefix = \"fx\", from = 1, to = 30} }, { id = \"b\" },"
                                 " { id = \"group\", children = { { id = \"g1\", animation = {prefix = \"s\", from = 1, to = 9} } } } } }";
        ZuiDb db(kit.logs);
        db.add_text("t", text);
        auto tree = db.get_table("t");
        EXPECT_TRUE(tree.has_value()) << (db.last_error() ? db.last_error()->text() : "");
        auto& t = kit.win.add(kit.factory.new_from_table_as<GGTimeline>(**tree, "GGTimeline"));
        return t;
    }
    void run(int frames) {
        for (int i = 0; i < frames; ++i) kit.win.update(k_frame);
    }
    WidgetKit kit;
};

TEST_F(Timeline, EaseValuesPickTheirCurve) {
    // In these cases the sign picks the side, with negative values easing in and zero or above
    // easing out, and the size picks the strength: 0 and -30 are linear, 50 is quad, -68 is cubic,
    // 71 and 100 are quart.
    const std::pair<double, const char*> cases[] = {{100, "out-quart"}, {-68, "in-cubic"}, {50, "out-quad"},
                                                   {-30, "in-linear"}, {0, "out-linear"}, {71, "out-quart"}};
    for (const auto& [ease, curve] : cases) {
        EXPECT_EQ(gg_ease_curve(ease), curve) << ease;
        EXPECT_TRUE(parse_ease(curve).has_value()) << curve;
    }
}

TEST_F(Timeline, AClipShowsItsFirstFrameAtOnceAndHoldsOnItsLast) {
    GGTimeline& t = make(R"({f = 1, id = "a", pos = v(0, 0)}, {f = 7, id = "a", pos = v(7, 0)},
                            {f = 10, id = "a", pos = v(10, 0)}, {f = 12, id = "a", pos = v(12, 0)},
                            {f = 20, id = "a", pos = v(20, 0)}, {f = 5, id = "b", pos = v(5, 5)})");
    // The clip runs from 7 to 12. Starting it lands on 7 at once, so three updates reach 10 and
    // further ones stop at 12; the row at 20 lies outside and must not move the view.
    t.start("anim_out");
    EXPECT_EQ(t.ci("a")->pos.x, 7) << "the rows of frames 1 to 7 apply at once";
    EXPECT_EQ(t.ci("b")->pos.x, 5);
    run(3);
    EXPECT_EQ(t.ci("a")->pos.x, 10);
    run(10);
    EXPECT_EQ(t.ci("a")->pos.x, 12) << "held on the clip's last frame";
    EXPECT_EQ(t.last_frame, 12);
    t.start("no_such_clip");
    EXPECT_EQ(kit.logged(LogLevel::error, "sequence named no_such_clip not found in timeline"), 1);
    EXPECT_FALSE(t.sequence.has_value());
}

TEST_F(Timeline, ALoopingClipReturnsToItsFirstFrameAndAppliesItsRowsOnEveryPass) {
    GGTimeline& t = make(R"({f = 1, id = "b", pos = v(1, 0)}, {f = 13, id = "b", pos = v(13, 0)},
                            {f = 40, id = "b", pos = v(40, 0)}, {f = 41, id = "b", pos = v(41, 0)})");
    t.start("loop", true);
    EXPECT_EQ(t.ci("b")->pos.x, 13);
    run(27);
    EXPECT_EQ(t.last_frame, 40);
    EXPECT_EQ(t.ci("b")->pos.x, 40);
    run(1);
    EXPECT_EQ(t.last_frame, 13) << "after frame 40 comes frame 13";
    EXPECT_EQ(t.ci("b")->pos.x, 13) << "its row applies again";
    // The clip has 28 frames. From 13, 27 updates lead to 40, and three whole passes on top change
    // nothing.
    run(27 + 28 * 3);
    EXPECT_EQ(t.last_frame, 40);
    EXPECT_EQ(t.ci("b")->pos.x, 40) << "frame 41 is never reached";
    t.start("anim_out");
    EXPECT_EQ(t.play, "loop") << "start never sets the play mode back";
}

TEST_F(Timeline, ALoopingTimelineWithoutClipsAppliesFrameOneOnEachPass) {
    GGTimeline& t = make(R"({f = 1, id = "b", pos = v(1, 0)}, {f = 30, id = "b", pos = v(30, 0)})", "play = \"loop\",");
    // Replaces the 60 written by make. Frame 40 is then the last one, so update 41 is back on
    // frame 1 and its row applies again.
    t.frame_duration = 40;
    t.start();
    run(39);
    EXPECT_EQ(t.ci("b")->pos.x, 30);
    run(1);
    run(1);
    EXPECT_EQ(t.ci("b")->pos.x, 1);
}

TEST_F(Timeline, ResetHidesChildrenWhoseFirstRowIsLaterAndSegmentsRunOut) {
    GGTimeline& t = make(R"({f = 1, id = "a", frame_duration = 5}, {f = 10, id = "a", frame_duration = 5},
                            {f = 3, id = "b"})");
    EXPECT_FALSE(t.ci("a")->hidden) << "a row at frame 1 shows its view at once";
    EXPECT_TRUE(t.ci("b")->hidden) << "a view first named later waits hidden";
    t.start();
    // Started without a clip, the timeline reaches frame 1 on the first update. Frames 1 to 5
    // belong to the first segment, frame 6 is past it, and four updates later comes the row at 10.
    run(5);
    EXPECT_FALSE(t.ci("a")->hidden);
    run(1);
    EXPECT_TRUE(t.ci("a")->hidden) << "its five-frame segment ran out";
    run(4);
    EXPECT_FALSE(t.ci("a")->hidden) << "and it shows again at its next row";
}

TEST_F(Timeline, RowsSetFrameAnimationsOfTheViewOrOfItsAnimatedChildren) {
    GGTimeline& t = make(R"({f = 1, id = "a", play = "single", a_from = 4}, {f = 3, id = "a", play = "once", a_from = 2, a_to = 8},
                            {f = 5, id = "a", play = "loop", a_from = 6}, {f = 2, id = "group", play = "once", a_from = 3, a_to = 5})");
    ZView& a = *t.ci("a");
    EXPECT_EQ(a.animation->from, 4);
    EXPECT_EQ(a.animation->to, 4) << "single shows one frame";
    t.start();
    // Frame 2 reaches the row of "group". The group has no animation itself, so the range goes to
    // g1 below it.
    run(2);
    ZView& g1 = *t.ci("g1");
    EXPECT_EQ(g1.animation->from, 3);
    EXPECT_EQ(g1.animation->to, 5);
    EXPECT_FALSE(g1.loop);
    run(1);
    EXPECT_EQ(a.animation->from, 2);
    EXPECT_EQ(a.animation->to, 8);
    run(2);
    EXPECT_EQ(a.animation->from, 6);
    EXPECT_EQ(a.animation->to, 8) << "loop keeps the animation's own end";
    EXPECT_TRUE(a.loop);
}

TEST_F(Timeline, EasedRowsTweenTowardTheNextRowOfTheirView) {
    GGTimeline& t = make(R"({f = 1, id = "b", pos = v(0, 0), frame_duration = 10, ease = 0},
                            {f = 11, id = "b", pos = v(100, 0), alpha = 0.5},
                            {f = 1, id = "a", pos = v(0, 0), frame_duration = 10}, {f = 11, id = "a", pos = v(100, 0)})");
    t.start();
    // After five updates the frame is 5. The tween covers nine steps from frame 1, so it is at
    // 4/9: x is about 44.4 and alpha about 0.78.
    run(5);
    ZView& b = *t.ci("b");
    // The row's first frame has passed when it applies; the tween runs the other nine.
    EXPECT_NEAR(b.pos.x, 100.0 * 4 / 9, 1e-9) << "linear";
    EXPECT_NEAR(b.alpha, 1 - 0.5 * 4 / 9, 1e-9);
    EXPECT_EQ(t.ci("a")->pos.x, 0) << "without ease a row holds its values";
    run(5);
    EXPECT_NEAR(b.pos.x, 100, 1e-9) << "the tween ends with the segment";
    EXPECT_EQ(t.ci("a")->pos.x, 0);
    run(1);
    EXPECT_EQ(t.ci("a")->pos.x, 100);
}

TEST_F(Timeline, ACachedOnceThroughTimelineStopsAndDrawsItsCanvasInstead) {
    GGTimeline& t = make(R"({f = 1, id = "b", pos = v(0, 0)})");
    // A size and a background give the child something to draw; otherwise the polygon count
    // further down would prove nothing about the canvas.
    t.ci("b")->size = {10, 10};
    t.ci("b")->colors["background"] = Color{255, 0, 0, 255};
    t.frame_duration = 10;
    t.enable_canvas_caching = true;
    RecordingRenderer r;
    kit.env.renderer = &r;
    t.start();
    // With a length of 10, one and a half times is 15: update 16 pauses, update 17 asks for the
    // canvas, and the next draw makes it.
    run(15);
    EXPECT_FALSE(t.paused) << "it runs until one and a half times its length";
    run(1);
    EXPECT_TRUE(t.paused);
    EXPECT_FALSE(t.cache_requested);
    run(1);
    EXPECT_TRUE(t.cache_requested) << "the next paused update asks for the canvas";
    UiDrawCtx ctx{r, 1};
    t.draw(ctx);
    EXPECT_TRUE(t.canvas_cached);
    ASSERT_TRUE(t.canvas.has_value());
    EXPECT_EQ(t.canvas->w, 10);
    r.reset_stats();
    t.draw(ctx);
    EXPECT_EQ(r.stats().polygons, 0u) << "the children are not drawn while the canvas stands in";
    t.start();
    EXPECT_FALSE(t.canvas.has_value()) << "starting again drops the canvas";
    // The renderer is a local of this test while the kit belongs to the fixture and outlives it,
    // so the pointer is taken back.
    kit.env.renderer = nullptr;
}

TEST_F(Timeline, WithoutRowsItIsAPlainContainer) {
    // Built without make, which writes a timeline field into its text. The widget is still
    // created; it logs the lack and reports it through ok().
    auto node = Table::make_record({{"class", "GGTimeline"}});
    auto t = kit.factory.new_from_table_as<GGTimeline>(*node, "GGTimeline");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->ok());
    EXPECT_EQ(kit.logged(LogLevel::error, "timeline property missing"), 1);
}

// Skeletons written in the text form into a folder of their own.
struct Exo : ::testing::Test {
    Exo() {
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        std::string s = "pa part_a 0 0\npa part_b 0 0\nta hand\na run\n";
        // Three frames of "run". The attach point "hand" sits at x = 10, 20 and 30 with y = 4, so
        // a child's position tells which frame is shown.
        for (int i = 1; i <= 3; ++i) {
            s += "f\nP 1 1 " + std::to_string(i) + " 0 1 1 0 0 0\nP 2 1 0 0 1 1 0 0 0\nT 1 1 " + std::to_string(10 * i) +
                 " 4 1 1 0 0 0\n";
        }
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a view loads it.
        std::ofstream(base / "hero.exo") << s;
        kit.env.skeletons = &exo;
        kit.image("part_a", 4, 4);
        kit.image("part_b", 4, 4);
    }
    ~Exo() override {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }
    std::unique_ptr<GGExo> make(const char* extra_children = "") {
        const std::string text = std::string("return { exo_name = \"hero\", exo_animation = \"run\", children = {") +
                                 extra_children + "} }";
        ZuiDb db(kit.logs);
        db.add_text("e", text);
        return kit.factory.new_from_table_as<GGExo>(**db.get_table("e"), "GGExo");
    }
    // Members are set up in the order they stand: exo takes base and the kit's logs, so both come
    // before it. The process id keeps test processes that run side by side out of one another's
    // folder.
    std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zq_ggexo_" + std::to_string(::getpid()));
    WidgetKit kit;
    SkeletalRuntime exo{kit.logs, base};
};

TEST_F(Exo, ARunPlayedOnceReportsItsEndOnceAndAgainAfterARestart) {
    auto v = make();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->deferred()) << "without children it draws in its own step";
    std::vector<int> ends;
    v->on_exo_finished = [&](GGExo&, int runs) { ends.push_back(runs); };
    // Ten updates go well past the three frames, so a report sent again after the end would show
    // up as an extra entry.
    for (int i = 0; i < 10; ++i) v->update(k_frame);
    EXPECT_EQ(ends, (std::vector<int>{1}));
    v->ts = 0;
    for (int i = 0; i < 10; ++i) v->update(k_frame);
    EXPECT_EQ(ends, (std::vector<int>{1, 1}));
    v->loop = true;
    v->ts = 0;
    for (int i = 0; i < 10; ++i) v->update(k_frame);
    EXPECT_EQ(ends.size(), 2u) << "a loop never reports an end";
}

TEST_F(Exo, ChildrenFollowAttachPointsAndTheSkeletonDrawsBeneathThem) {
    auto v = make(R"({ id = "sword", exo_attach_point = "hand" }, { id = "still", pos = v(5, 5) })");
    ASSERT_TRUE(v->deferred());
    EXPECT_NE(dynamic_cast<GGExoPlaceholder*>(v->children().front().get()), nullptr)
        << "a placeholder goes first, below the layout's children";
    v->exo_scale_factor = 2;
    // One and a half frames lands in the middle of frame 2, clear of rounding at a frame border.
    // Its point (20, 4) times 2 gives (40, 8).
    v->update(k_frame * 1.5);
    EXPECT_EQ(v->ci("sword")->pos, (Vec2{40, 8})) << "frame 2's point, times the factor";
    EXPECT_EQ(v->ci("still")->pos, (Vec2{5, 5}));
    RecordingRenderer r;
    UiDrawCtx ctx{r, 1};
    v->draw(ctx);
    EXPECT_EQ(r.stats().sprites, 2u) << "the attach point is never drawn";
    EXPECT_EQ(exo.use_count("hero"), 1);
    auto second = make(R"({ id = "below" }, { class = "GGExoPlaceholder" }, { id = "above" })");
    EXPECT_EQ(exo.use_count("hero"), 2);
    ASSERT_EQ(second->children().size(), 3u) << "a layout's placeholder is used where it stands";
    EXPECT_NE(dynamic_cast<GGExoPlaceholder*>(second->children()[1].get()), nullptr);
    EXPECT_TRUE(second->deferred());
    v.reset();
    EXPECT_EQ(exo.use_count("hero"), 1) << "the other view keeps the skeleton";
}

TEST_F(Exo, ATemplateStartOffsetAndAMissingAnimation) {
    auto v = make();
    v->ts = 0.2;
    // A step of 0 adds no time but still picks the frame. At 30 frames a second 0.2 s is six
    // frames in, so a run of three frames holds its last.
    v->update(0);
    ASSERT_NE(v->current_frame(), nullptr);
    EXPECT_EQ(v->current_frame()->name, "hero_run_0003") << "0.2 s in is past the third frame's start";
    v->exo_animation = "fly";
    v->update(k_frame);
    EXPECT_EQ(kit.logged(LogLevel::error, "Exo animation named fly could not be found"), 1);
    EXPECT_EQ(v->current_frame()->name, "hero_run_0003") << "the previous frame stays";
}

}  // namespace
}  // namespace zq

/*
 * Runs SkeletalRuntime against real files written to a temporary folder, one folder per test.
 * Tests write small skeletons in the text or table forms, load them for the stage or for views,
 * then compare use counts, registered frames and the animation map. Log output goes to a capturing
 * sink, and many checks match whole lines, so rewording a message in the runtime breaks them.
 * Error counts are exact as well, which also proves that the quiet paths stay quiet.
 */
#include "framework/engine/skeletal_runtime.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/format.hpp"
#include "framework/entity/entity.hpp"

namespace zq {
namespace {

// A two-frame text skeleton whose one part is named `part`.
std::string text_skeleton(const std::string& part, int frames = 2) {
    // The tests rely on the names given here: "hand" is the attach point looked up later, and
    // "idle" with two frames gives skeleton "a" the frames a_idle_0001 and a_idle_0002.
    std::string s = "pa " + part + " 0 0\nta hand\na idle\n";
    for (int i = 0; i < frames; ++i) s += "f\nP 1 1 0 0 1 1 0 0 0\nT 1 1 3 4 1 1 0 0 0\n";
    return s;
}

// Member order matters: exo is built from hub, base and the address of animations, so it is
// declared last and destroyed first.
class SkeletalRuntimeTest : public ::testing::Test {
protected:
    // Process id and test name keep parallel runs apart, and remove_all clears what an earlier run
    // with the same id may have left.
    SkeletalRuntimeTest()
        : base(std::filesystem::temp_directory_path() /
               ("zq_skeletal_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::remove_all(base);
        std::filesystem::create_directories(base);
        hub.add_sink(capture);
    }
    // The error_code overload keeps a failed cleanup from throwing out of a destructor.
    ~SkeletalRuntimeTest() override {
        std::error_code ec;
        std::filesystem::remove_all(base, ec);
    }

    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories((base / name).parent_path());
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the runtime reads it.
        std::ofstream(base / name) << text;
    }
    std::vector<std::string> lines(LogLevel level) const { return capture->texts(level); }
    bool logged(LogLevel level, const std::string& text) const {
        const auto l = lines(level);
        return std::find(l.begin(), l.end(), text) != l.end();
    }

    std::filesystem::path base;
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    AnimationMap animations;
    SkeletalRuntime exo{hub, base, &animations};
};

// A group folder lists one name twice when it holds two forms of it: the
// first listing reads the preferred form, the second only warns.
TEST_F(SkeletalRuntimeTest, GroupLoadPrefersExo3AndWarnsOnTheDuplicate) {
    // The two forms name their part differently, so the part name shows which file was read. In
    // sorted order sheep.exo comes before sheep.exo3, yet the first "sheep" already opens the exo3
    // file.
    write("go_stage03/sheep.exo3",
          "return {parts = {{\"from_exo3\"}}, animations = {{name = \"idle\", frames = {{{1, 1, 1, 0, 0, 1, 1, 0, 0, 0}}}}}}");
    write("go_stage03/sheep.exo", text_skeleton("from_exo"));
    write("go_stage03/notes.txt", "not a skeleton");
    write("go_stage03/bush.tbl",
          "return {parts = {}, animations = {{name = \"idle\", frames = {{parts = {}}, {parts = {}}}}}}");
    // notes.txt has no skeleton extension and go_nothing_here has no folder; both must pass
    // without an error line.
    exo.load_groups({"go_stage03", "go_nothing_here"});

    ASSERT_NE(exo.find("sheep"), nullptr);
    EXPECT_EQ(exo.find("sheep")->skeleton->parts.at(0).name, "from_exo3");
    EXPECT_EQ(exo.use_count("sheep"), 1);
    EXPECT_EQ(lines(LogLevel::warning), (std::vector<std::string>{"loading DUPLICATE exo sheep"}));
    EXPECT_TRUE(lines(LogLevel::error).empty());
    // Each animation is a plain frame range of its own key.
    ASSERT_EQ(animations.count("bush_idle"), 1u);
    EXPECT_EQ(animations.at("bush_idle"), (AnimationEntry{"bush_idle", 1, 2, {}, {}}));
    const auto frame = exo.f(frame_image_name("bush_idle", 2));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->exo, exo.find("bush")->skeleton);

    exo.unload_group("go_other");
    EXPECT_EQ(exo.use_count("bush"), 1);
    exo.unload_group("go_stage03");
    EXPECT_EQ(exo.find("bush"), nullptr);
    EXPECT_EQ(exo.frame_count(), 0u);
    // The database keeps what the loads entered.
    EXPECT_EQ(animations.count("bush_idle"), 1u);
}

TEST_F(SkeletalRuntimeTest, MissingSkeletonIsLoggedAndTheRestLoads) {
    write("a.exo", text_skeleton("a_part"));
    write("c.tbl", "return {parts = {}, animations = {}}");
    write("broken.tbl", "return {parts = ");
    // One failure must not stop the list: "c" comes after both bad names and still counts as
    // loaded, though it has no animations.
    exo.load({"a", "missing", "broken", "c"}, SkeletalRuntime::k_required_group);

    EXPECT_EQ(exo.use_count("a"), 1);
    EXPECT_EQ(exo.use_count("c"), 1);
    EXPECT_EQ(exo.use_count("missing"), 0);
    const auto errors = lines(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "exoskeleton file not found for " + (base / "missing").string());
    // rfind with position 0 is a prefix test, which leaves the rest of the parser's message free
    // to change.
    EXPECT_EQ(errors[1].rfind("exoskeleton " + (base / "broken.tbl").string() + " refused: 1:", 0), 0u) << errors[1];
}

// Names come from level data: only plain names of the base folder load.
TEST_F(SkeletalRuntimeTest, NamesThatLeaveTheBaseFolderAreRefused) {
    write("inside/x.exo", text_skeleton("x"));
    // inside/x.exo exists, so "inside/x" is stopped by the name check alone and not by a missing
    // file.
    for (const std::string name : {"../x", "inside/x", "..", ""}) exo.load({name}, "g");
    exo.load({"x"}, "g", "../inside");
    exo.load_groups({".."});
    EXPECT_FALSE(exo.load_zui("../inside/x"));
    EXPECT_EQ(exo.frame_count(), 0u);
    // Four names, one folder, one group and one view load make seven refusals.
    EXPECT_EQ(lines(LogLevel::error).size(), 7u);
}

// A view's layout may name a skeleton in its texture group's folder, one
// folder deep and no further.
TEST_F(SkeletalRuntimeTest, AViewLoadsASkeletonFromItsGroupsFolder) {
    write("go_items/x.exo", text_skeleton("x"));
    write("go_items/deeper/x.exo", text_skeleton("x"));
    EXPECT_TRUE(exo.load_zui("go_items/x"));
    EXPECT_GT(exo.frame_count(), 0u);
    // The first two would reach real files if the slashes were let through, so only the name rule
    // can refuse them; the last two have an empty half.
    for (const char* name : {"go_items/deeper/x", "go_items/../go_items/x", "/x", "go_items/"}) {
        EXPECT_FALSE(exo.load_zui(name)) << name;
    }
    EXPECT_EQ(lines(LogLevel::error).size(), 4u);
}

// Whichever user loads first, the stage's release at its end and the
// view's release when it is destroyed each take back only their own use.
TEST_F(SkeletalRuntimeTest, StageAndViewUsesAreReleasedSeparately) {
    write("hero.exo", text_skeleton("hero_body"));
    for (bool view_first : {false, true}) {
        SCOPED_TRACE(view_first ? "view loads first" : "stage loads first");
        // Unloading leaves entries in the map, so without this the second round could pass on what
        // the first one entered.
        animations.clear();
        if (view_first) {
            ASSERT_TRUE(exo.load_zui("hero"));
        }
        // In the view-first round the skeleton is already held, and this call must still add the
        // stage's use and enter the animation.
        exo.load({"hero"}, SkeletalRuntime::k_required_group);
        if (!view_first) {
            ASSERT_TRUE(exo.load_zui("hero"));
        }
        EXPECT_EQ(exo.use_count("hero"), 2);
        // The stage's sprites play it through the animation database.
        EXPECT_EQ(animations.count("hero_idle"), 1u);

        exo.unload_all();  // the stage ends
        EXPECT_EQ(exo.use_count("hero"), 1);
        EXPECT_TRUE(exo.f("hero_idle_0001"));
        exo.unload("hero");  // the view goes
        EXPECT_EQ(exo.use_count("hero"), 0);
        EXPECT_EQ(exo.find("hero"), nullptr);
    }
    EXPECT_TRUE(logged(LogLevel::debug, "exo hero is still in use with count 1. keep loaded..."));
}

TEST_F(SkeletalRuntimeTest, ViewLoadsAreCountedAndStayOutOfTheAnimationDatabase) {
    // The second frame shows the part twice, so the largest frame has 2 entries, the value
    // expected in max_entries.
    write("splashDef.tbl", R"(return {parts = {p = {name = "p"}}, animations = {{name = "idle", frames = {
        {parts = {{name = "p", xform = {x = 0, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}}}},
        {parts = {{name = "p", xform = {x = 0, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}},
                  {name = "p", xform = {x = 1, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}}}},
    }}}})");
    const auto first = exo.load_zui("splashDef");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->max_entries, 2u);
    EXPECT_EQ(first->animations.at("splashDef_idle"), (AnimationEntry{"splashDef_idle", 1, 2, {}, {}}));
    EXPECT_TRUE(animations.empty());
    ASSERT_TRUE(exo.load_zui("splashDef"));
    EXPECT_EQ(exo.use_count("splashDef"), 2);
    // The stage's end leaves views alone.
    exo.unload_all();
    EXPECT_EQ(exo.use_count("splashDef"), 2);
    exo.unload("splashDef");
    exo.unload("splashDef");
    EXPECT_EQ(exo.use_count("splashDef"), 0);
    // A third unload for two loads finds no entry; it logs one error and does not drive a count
    // below zero.
    exo.unload("splashDef");
    EXPECT_EQ(lines(LogLevel::error), (std::vector<std::string>{"EXO:unload - could not find splashDef to unload"}));
    EXPECT_FALSE(exo.load_zui("nope"));
}

// A stage asking for a name twice keeps one use, so its one release frees it.
TEST_F(SkeletalRuntimeTest, RepeatedStageLoadKeepsOneUse) {
    write("a.exo", text_skeleton("a"));
    exo.load({"a", "a"}, SkeletalRuntime::k_required_group);
    // Three requests in all: the first takes the use, the other two warn, and the new group name
    // is ignored.
    exo.load({"a"}, "go_stage01");
    EXPECT_EQ(exo.use_count("a"), 1);
    EXPECT_EQ(lines(LogLevel::warning).size(), 2u);
    exo.unload_all();
    EXPECT_EQ(exo.use_count("a"), 0);
}

TEST_F(SkeletalRuntimeTest, FramesAreSharedAndUnknownNamesLogOnce) {
    write("a.exo", text_skeleton("a"));
    exo.load({"a"}, "g");
    EXPECT_EQ(exo.f("a_idle_0001"), exo.f("a_idle_0001"));
    EXPECT_NE(exo.f("a_idle_0001"), exo.f("a_idle_0002"));
    // The skeleton has two frames, so 0003 is missing; three asks must leave one line.
    for (int tick = 0; tick < 3; ++tick) EXPECT_FALSE(exo.f("a_idle_0003"));
    EXPECT_EQ(lines(LogLevel::error), (std::vector<std::string>{"Could not find exo_frame called: a_idle_0003"}));
}

TEST_F(SkeletalRuntimeTest, HidePatternsArePerSpriteAndAtMostEight) {
    Sprite sprite;
    Sprite other;
    // p1 to p8 fill the list and p9 is refused, leaving the first eight untouched.
    for (int i = 1; i <= 9; ++i) exo.hide_parts_with_string(&sprite, format("p%d", i));
    ASSERT_TRUE(sprite.exo_hide_prefix);
    EXPECT_EQ(sprite.exo_hide_prefix->size(), 8u);
    EXPECT_TRUE(exo.is_hiding_parts_with_string(&sprite, "p8"));
    EXPECT_FALSE(exo.is_hiding_parts_with_string(&sprite, "p9"));
    EXPECT_FALSE(exo.is_hiding_parts_with_string(&other, "p1"));
    EXPECT_EQ(lines(LogLevel::error), (std::vector<std::string>{"only a max of 8 exo hide patterns can be set"}));

    exo.show_parts_with_string(&sprite, "p3");
    EXPECT_FALSE(exo.is_hiding_parts_with_string(&sprite, "p3"));
    EXPECT_EQ(sprite.exo_hide_prefix->size(), 7u);
    exo.show_all_parts(&sprite);
    EXPECT_FALSE(sprite.exo_hide_prefix.has_value());
    exo.hide_parts_with_string(&sprite, "arm");
    EXPECT_TRUE(exo.is_hiding_parts_with_string(&sprite, "arm"));

    capture->clear();
    exo.hide_parts_with_string(nullptr, "x");
    exo.show_parts_with_string(nullptr, "x");
    exo.show_all_parts(nullptr);
    EXPECT_FALSE(exo.is_hiding_parts_with_string(nullptr, "x"));
    EXPECT_EQ(lines(LogLevel::error), std::vector<std::string>(4, "sprite missing"));
}

TEST_F(SkeletalRuntimeTest, LastAttachPointTransformOfASprite) {
    write("a.exo", text_skeleton("a"));
    exo.load({"a"}, "g");
    Entity e;
    e.id = 7;
    e.template_name = Name("knight");
    e.render = Ref<Render>::make();
    auto frame = std::make_shared<RenderFrame>();
    // An empty first frame puts the tested sprite at id 2, so a mix-up between ids from 1 and
    // indexes from 0 would show; id 3 is one past the end.
    e.render->frames.push_back(std::make_shared<RenderFrame>());
    e.render->frames.push_back(frame);

    EXPECT_FALSE(exo.get_last_attach_point_xform(e, 3, "hand"));
    EXPECT_FALSE(exo.get_last_attach_point_xform(e, 2, "hand"));
    frame->exo_frame = exo.f("a_idle_0001");
    frame->exo = frame->exo_frame->exo;
    EXPECT_FALSE(exo.get_last_attach_point_xform(e, 2, "foot"));
    EXPECT_EQ(lines(LogLevel::error),
              (std::vector<std::string>{"Could not find frame for sprite_id:3 in entity:7 (knight)",
                                        "Could not find exo for sprite_id:2 in entity:7 (knight)",
                                        "Could not find attach point named foot in sprite_id:2 in entity:7 (knight)"}));
    // Not drawn yet: nothing, and nothing to report.
    EXPECT_FALSE(exo.get_last_attach_point_xform(e, 2, "hand"));
    // "hand" is the only attach point, so its position is 1 and one stored transform is enough.
    frame->last_attach_point_xform = {{10, 20, 0.5, 1, 2}};
    EXPECT_EQ(exo.get_last_attach_point_xform(e, 2, "hand"), (std::array<double, 5>{10, 20, 0.5, 1, 2}));
    // Still three: neither the undrawn point nor the successful read adds a line.
    EXPECT_EQ(lines(LogLevel::error).size(), 3u);
}

}  // namespace
}  // namespace zq

/*
 * Feeds short texts in all three forms through read_skeletal_text and checks the entries,
 * numbering, warnings and errors that come back. Reads expected to succeed pass through ok, which
 * records a failure and supplies an empty definition if they do not. Refusals are compared by
 * their full message, which pins the path and its counts from 1. Deltas and refusals run as tables
 * of cases, with SCOPED_TRACE printing the header or text of the case that failed.
 */
#include "framework/engine/skeletal_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq {
namespace {

// The result refers into r, so r has to be a named variable that outlives it. EXPECT_TRUE does not
// stop the test, hence the static empty definition in place of dereferencing an empty optional.
const SkeletalDefinition& ok(const SkeletalRead& r) {
    EXPECT_TRUE(r.ok()) << r.error;
    static const SkeletalDefinition none;
    return r.ok() ? *r.definition : none;
}

// Reduces a frame to its entry kinds in order, so one comparison checks both the count and how
// parts (1, or 2 for deltas) and attach entries (8) are interleaved.
std::vector<int> types_of(const SkeletalFrame& f) {
    std::vector<int> out;
    for (const SkeletalEntry& e : f.entries) out.push_back(e.type);
    return out;
}

TEST(SkeletalFiles, FrameNamesCarrySkeletonAnimationAndFourDigitNumber) {
    // The skeleton name holds underscores of its own and must come through unchanged. The second
    // case shows that a fifth digit is not cut off.
    EXPECT_EQ(skeletal_frame_name("stage_7_ambush_bushDef", "action", 1), "stage_7_ambush_bushDef_action_0001");
    EXPECT_EQ(skeletal_frame_name("a", "b", 12345), "a_b_12345");
}

// The text form: parts and attach points take indices in file order, frames
// belong to the last animation, numeric fields read 0 when missing.
TEST(SkeletalFiles, TextFormRecordsInFileOrder) {
    // The P 3 line stops after y, the second f line has no entries under it and lonely has no
    // value, so one text covers short lines, empty frames and ignored words.
    const std::string text =
        "fps 30\n"
        "partScaleCompensation 1.40625\n"
        "pa head 1 2\n"
        "pa body\n"
        "pa arm -3.5 4\n"
        "ta hand\n"
        "a walk\n"
        "f\n"
        "P 2 1 10 20 1 1 0 0 0\n"
        "T 1 1 5 6 1 1 0.5 0 0\n"
        "P 3 0.5 1 2\n"
        "f\n"
        "a idle\n"
        "f\n"
        "P 1 1 0 0 1 1 0 0 0\n"
        "lonely\n"
        "author someone\n";
    const SkeletalRead r = read_skeletal_text(SkeletalForm::exo, "knight", text);
    const SkeletalDefinition& d = ok(r);
    // Stops here after a failed read, since the empty definition from ok has a null skeleton.
    ASSERT_TRUE(d.skeleton);
    ASSERT_EQ(d.skeleton->parts.size(), 3u);
    EXPECT_EQ(d.skeleton->parts[1].name, "body");
    EXPECT_EQ(d.skeleton->parts[2].offset, (Vec2{-3.5, 4}));
    EXPECT_EQ(d.skeleton->parts[1].offset, (Vec2{0, 0}));
    EXPECT_EQ(d.skeleton->attach_idx.at("hand"), 1);
    EXPECT_EQ(d.fps, 30);
    EXPECT_EQ(d.part_scale_compensation, 1.40625);
    EXPECT_EQ(d.fields.at("author"), "someone");

    ASSERT_EQ(d.animations.size(), 2u);
    const auto& walk = d.animations[0].frames;
    ASSERT_EQ(walk.size(), 2u);
    EXPECT_EQ(walk[0]->name, "knight_walk_0001");
    EXPECT_EQ(walk[1]->name, "knight_walk_0002");
    // Compares pointers, so it proves that frames share the one skeleton object and do not hold
    // equal copies.
    EXPECT_EQ(walk[0]->exo, d.skeleton);
    EXPECT_EQ(types_of(*walk[0]), (std::vector<int>{1, 8, 1}));
    // The "P 2" line draws the second part.
    EXPECT_EQ(d.skeleton->parts[static_cast<std::size_t>(walk[0]->entries[0].index) - 1].name, "body");
    // Point 1 is second in the list P, T, P.
    EXPECT_EQ(walk[0]->a.at(1), 2);
    const SkeletalEntry& short_line = walk[0]->entries[2];
    EXPECT_EQ(short_line.alpha, 0.5);
    EXPECT_EQ(short_line.sx, 0);  // missing fields read 0
    // This is the seventh value after the word T, so a shift in the field order would show here.
    EXPECT_EQ(walk[0]->entries[1].r, 0.5);
    EXPECT_TRUE(walk[1]->entries.empty());
    EXPECT_EQ(d.animations[1].frames.size(), 1u);
    // The largest frame is the first of walk, with two part entries and one attach entry.
    EXPECT_EQ(d.max_entries(), 3u);
}

TEST(SkeletalFiles, TextFormStopsAtTheFirstEmptyLine) {
    // The lines after the blank one would add a second part and a second frame, so the counts of 1
    // below show that they were not read.
    const SkeletalRead r =
        read_skeletal_text(SkeletalForm::exo, "s", "pa a 0 0\na idle\nf\nP 1 1 0 0 1 1 0 0 0\n\npa b 0 0\nf\n");
    const SkeletalDefinition& d = ok(r);
    EXPECT_EQ(d.skeleton->parts.size(), 1u);
    ASSERT_EQ(d.animations.size(), 1u);
    EXPECT_EQ(d.animations[0].frames.size(), 1u);
}

// With deltas a "p" line is the "P" line of the same instance number plus
// its own values; without deltas it is read as a "P" line.
TEST(SkeletalFiles, DeltaLinesGiveAbsoluteValues) {
    // Expected values for the first entry of the second frame. With deltas x is 10 + 2 = 12, sx is
    // 1 + 0.5 = 1.5 and alpha is 1 + 0 = 1; without them the p line's own 2, 0.5 and 0 stand.
    struct Case {
        const char* header;
        int type;
        double x, sx, alpha;
    };
    const Case cases[] = {
        {"has_deltas 1\n", 2, 12, 1.5, 1},
        {"has_deltas 0\n", 1, 2, 0.5, 0},
        {"", 1, 2, 0.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        // The two P lines differ in x, 10 and 7, which lets the test tell which of them a p line
        // was added to: 7 + 1 = 8 for the second, where the first would give 11.
        const std::string text = std::string(c.header) +
                                 "pa a 0 0\npa b 0 0\na run\n"
                                 "f\nP 1 1 10 20 1 1 0 0 0\nP 2 1 7 7 1 1 0 0 0\n"
                                 "f\np 1 0 2 3 0.5 0 0.1\np 2 0 1 1\n"
                                 "t 1 0 1 1\n";
        const SkeletalRead r = read_skeletal_text(SkeletalForm::exo, "s", text);
        const SkeletalDefinition& d = ok(r);
        const SkeletalFrame& second = *d.animations.at(0).frames.at(1);
        ASSERT_EQ(second.entries.size(), 2u);
        EXPECT_EQ(second.entries[0].type, c.type);
        // The P line and the p line both say index 1, so a summed index would show up as 2.
        EXPECT_EQ(second.entries[0].index, 1);
        EXPECT_DOUBLE_EQ(second.entries[0].x, c.x);
        EXPECT_DOUBLE_EQ(second.entries[0].sx, c.sx);
        EXPECT_DOUBLE_EQ(second.entries[0].alpha, c.alpha);
        // The second instance adds to the second "P" line, not the first.
        EXPECT_DOUBLE_EQ(second.entries[1].x, c.type == 2 ? 8 : 1);
        // The header takes a line of its own, which moves the t line from 10 to 11. The warning
        // does not depend on whether deltas are on.
        const std::string t_line = c.header[0] ? "line 11" : "line 10";
        EXPECT_EQ(r.warnings, (std::vector<std::string>{t_line + ": deltas for attach points not implemented yet"}));
    }
}

TEST(SkeletalFiles, TextFormWarnsAboutEntriesItCannotPlace) {
    const SkeletalRead r = read_skeletal_text(SkeletalForm::exo, "s", "P 1 1\npa a 0 0\na x\nf\nP 4 1\n");
    const SkeletalDefinition& d = ok(r);
    EXPECT_EQ(d.animations.at(0).frames.at(0)->entries.size(), 1u);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_EQ(r.warnings[0], "line 1: a part entry outside a frame is left out");
    EXPECT_EQ(r.warnings[1], "s_x_0001: part 4 does not exist");
}

// The first placement leaves out alpha, the second frame is empty, and the third names eye before
// the already known mouth, so that a point's number and its position in the frame differ.
constexpr const char* k_definition = R"(return {
    fps = 30,
    partScaleCompensation = 1.40625,
    parts = {
        zz_tail = {name = "zz_tail", offsetX = 1, offsetY = 2},
        aa_head = {name = "aa_head", offsetX = -3, offsetY = 0.5},
    },
    animations = {
        {name = "idle", frames = {
            {parts = {
                {name = "zz_tail", xform = {x = 1, y = 2, sx = 1, sy = -1, r = 3.14, kx = 0, ky = 0}},
                {name = "aa_head", alpha = 0.5, xform = {x = 3, y = 4, sx = 2, sy = 2, r = 0, kx = 0.1, ky = 0}},
            }, attachPoints = {
                {name = "mouth", xform = {x = 5, y = 6, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}},
            }},
            {parts = {}},
            {parts = {}, attachPoints = {
                {name = "eye", alpha = 0.25, xform = {x = 0, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}},
                {name = "mouth", xform = {x = 7, y = 8, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}},
            }},
        }},
    },
})";

TEST(SkeletalFiles, DefinitionFormConvertsPlacementsToEntries) {
    const SkeletalRead r = read_skeletal_text(SkeletalForm::definition, "beastDef", k_definition);
    const SkeletalDefinition& d = ok(r);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(d.fps, 30);
    EXPECT_EQ(d.part_scale_compensation, 1.40625);
    ASSERT_EQ(d.skeleton->parts.size(), 2u);
    const auto& frames = d.animations.at(0).frames;
    ASSERT_EQ(frames.size(), 3u);
    const SkeletalFrame& first = *frames[0];
    EXPECT_EQ(types_of(first), (std::vector<int>{1, 1, 8}));
    // Two part entries come before it, so mouth, which is point 1, sits at position 3.
    EXPECT_EQ(first.a, (std::map<int, int>{{1, 3}}));
    // Entries name their part by number; the number leads back to the name.
    for (std::size_t i = 0; i < 2; ++i) {
        // Goes through the index instead of expecting a fixed number, so the check holds whichever
        // of the two parts is numbered first.
        const auto& part = d.skeleton->parts.at(static_cast<std::size_t>(first.entries[i].index) - 1);
        EXPECT_EQ(part.name, i == 0 ? "zz_tail" : "aa_head");
    }
    EXPECT_EQ(d.skeleton->parts.at(static_cast<std::size_t>(first.entries[1].index) - 1).offset, (Vec2{-3, 0.5}));
    EXPECT_EQ(first.entries[0].alpha, 1);  // absent alpha draws at full opacity
    EXPECT_EQ(first.entries[1].alpha, 0.5);
    EXPECT_EQ(first.entries[0].sy, -1);
    EXPECT_EQ(first.entries[1].kx, 0.1);
    EXPECT_TRUE(frames[1]->entries.empty());
    // Attach points are numbered by first appearance in the whole definition.
    EXPECT_EQ(d.skeleton->attach_points, (std::vector<std::string>{"mouth", "eye"}));
    const SkeletalFrame& third = *frames[2];
    // mouth keeps number 1 from the first frame and eye, new here, becomes 2. eye is listed first,
    // so point 2 is at position 1 and point 1 at position 2.
    EXPECT_EQ(third.a, (std::map<int, int>{{2, 1}, {1, 2}}));
    EXPECT_EQ(third.entries[0].alpha, 0.25);
    EXPECT_EQ(third.entries[1].x, 7);
}

TEST(SkeletalFiles, DefinitionFormRefusesMissingRequiredFields) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Each text is valid up to the fault it tests, because reading stops at the first one: empty
    // parts and animations pass, absent ones do not. In the last case the notation reader itself
    // refuses the call and points at column 17, where os.exit begins.
    const Case cases[] = {
        {"return {animations = {}}", "parts: missing"},
        {"return {parts = {}}", "animations: missing"},
        {"return {parts = {}, animations = {{frames = {}}}}", "animations[1].name: missing"},
        {"return {parts = {}, animations = {{name = \"a\"}}}", "animations[1].frames: missing"},
        {"return {parts = {}, animations = {{name = \"a\", frames = {{}}}}}", "animations[1].frames[1].parts: missing"},
        {"return {parts = {p = {name = \"p\"}}, animations = {{name = \"a\", frames = {{parts = {{name = \"p\", "
         "xform = {x = 1, y = 1, sx = 1, sy = 1, r = 0, kx = 0}}}}}}}}",
         "animations[1].frames[1].parts[1].xform.ky: missing"},
        {"return {parts = {p = {name = \"p\"}}, animations = {{name = \"a\", frames = {{parts = {{xform = {}}}}}}}}",
         "animations[1].frames[1].parts[1].name: missing"},
        {"return {parts = {p = {}}, animations = {}}", "parts: every part needs a key and a name"},
        {"return {parts = {}, animations = {{name = \"a\", frames = {{parts = {}, attachPoints = {{name = \"h\"}}}}}}}",
         "animations[1].frames[1].attachPoints[1].xform: missing"},
        {"return {parts = os.exit()}", "1:17: call to 'os.exit' is not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SkeletalRead r = read_skeletal_text(SkeletalForm::definition, "d", c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(SkeletalFiles, DefinitionPlacementOfAnUnknownPartIsLeftOut) {
    // The unknown q is listed first, so p ends up as the only entry, recognised by its x of 2,
    // while the warning counts q by its place in the source list.
    const SkeletalRead r = read_skeletal_text(
        SkeletalForm::definition, "d",
        "return {parts = {p = {name = \"p\"}}, animations = {{name = \"a\", frames = {{parts = {"
        "{name = \"q\", xform = {x = 0, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}},"
        "{name = \"p\", xform = {x = 2, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}}}}}}}}");
    const SkeletalDefinition& d = ok(r);
    const SkeletalFrame& f = *d.animations.at(0).frames.at(0);
    ASSERT_EQ(f.entries.size(), 1u);
    EXPECT_EQ(f.entries[0].x, 2);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"animations[1].frames[1].parts[1]: no part named q"}));
}

// The .exo3 form is the loaded record itself: entries as ten-value lists
// and each frame's attach map beside them.
TEST(SkeletalFiles, Exo3FormNeedsNoConversion) {
    // The stored map of the first frame agrees with its entries, where point 2 is second. The
    // second frame has no map, and its entry of kind 2 is kept as it stands, with no base values
    // added.
    const SkeletalRead r = read_skeletal_text(SkeletalForm::exo3, "bird", R"(return {
        fps = 24,
        parts = {{"wing", 1, 2}, {"beak"}},
        attach_points = {{"tip"}, {"tail"}},
        animations = {
            {name = "fly", frames = {
                {{1, 2, 0.5, 1, 2, 1, 1, 0, 0, 0}, {8, 2, 1, 9, 9, 1, 1, 0, 0, 0}, a = {[2] = 2}},
                {{2, 1, nil, 3, 4, 1, 1, 0, 0, 0}},
            }},
        },
    })");
    const SkeletalDefinition& d = ok(r);
    EXPECT_EQ(d.fps, 24);
    // The record has no such key, and unset stays distinct from 0.
    EXPECT_FALSE(d.part_scale_compensation.has_value());
    ASSERT_EQ(d.skeleton->parts.size(), 2u);
    EXPECT_EQ(d.skeleton->parts[0].offset, (Vec2{1, 2}));
    EXPECT_EQ(d.skeleton->attach_idx.at("tail"), 2);
    const auto& frames = d.animations.at(0).frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->name, "bird_fly_0001");
    EXPECT_EQ(frames[0]->a, (std::map<int, int>{{2, 2}}));
    EXPECT_EQ(frames[0]->entries[0].index, 2);
    EXPECT_EQ(frames[1]->entries[0].type, 2);
    // The nil in third place reads as 1; in any other place it would refuse the file.
    EXPECT_EQ(frames[1]->entries[0].alpha, 1);

    // There is no parts key here, which this form allows, so reading gets as far as the string in
    // the fourth entry value.
    const SkeletalRead bad = read_skeletal_text(SkeletalForm::exo3, "bird",
                                                "return {animations = {{name = \"a\", frames = {{{1, 1, 1, \"x\"}}}}}}");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error, "animations[1].frames[1]: entry value 4 is not a number");
    // As a double 1e300 is a whole number, so it is the range limit and not the fraction test that
    // turns it away.
    const SkeletalRead huge = read_skeletal_text(SkeletalForm::exo3, "bird",
                                                 "return {animations = {{name = \"a\", frames = {{{1, 1e300, 1, 0, 0, 1, 1, 0, 0, 0}}}}}}");
    EXPECT_EQ(huge.error, "animations[1].frames[1]: an entry's kind and index are whole numbers");
}

}  // namespace
}  // namespace zq

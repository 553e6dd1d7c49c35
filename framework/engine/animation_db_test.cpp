/*
 * Checks the animation code in layers: frame arithmetic on entries built in memory, then parsing
 * of table texts, then a database that loads tables from disk and looks keys up. The slower lookup
 * serves as the reference: sprite lookups are compared with lookups by text key, and memo lookups
 * with sprite lookups, for the same arguments. AnimationDbTest gives its tests a database wired to
 * a log capture, so they can check both what load returns and what was logged. Expected times
 * assume a default rate of 30 frames per second, and expected keys and sizes depend on the tables
 * under the test data folder.
 */
#include "framework/engine/animation_db.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/engine/media_fakes.hpp"

namespace zq {
namespace {

// A relative path, so the tests that load these tables must run with a working directory from
// which it resolves.
const char* const k_testdata = "framework/engine/testdata";

// Leaves `frames` empty, which is what makes frame_count treat the entry as a range. Nothing is
// checked here, so a test can build a reversed range such as 5 to 4, whose frame_count is 0.
AnimationEntry range(std::string prefix, int from, int to, std::vector<int> post = {}) {
    return AnimationEntry{std::move(prefix), from, to, std::move(post), {}};
}
// `from` and `to` are set to 1, their defaults in the struct. The defaulted comparison of entries
// looks at them too, so a parsed list entry equals this one only if the reader leaves them at 1.
AnimationEntry list(std::string prefix, std::vector<int> frames) {
    return AnimationEntry{std::move(prefix), 1, 1, {}, std::move(frames)};
}

// Messages are matched by a part, so the wording around that part may change without breaking a
// test.
bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// `index` is the position in the playing sequence, counted from 1, while the number at the end of
// `name` is the sheet frame found there. The two differ as soon as a sheet range does not start at
// 1.
struct FrameCase {
    const char* what;
    AnimationEntry entry;
    double time;
    bool loop;
    double fps;
    std::string name;
    double runs;
    int index;
};

TEST(AnimationFrameAt, FrameRunsAndIndexFollowTheClock) {
    const AnimationEntry walk = range("walk", 1, 30);
    // 19 range frames and one post frame make a pass of 20. Index 19 is sheet frame 42, index 20
    // is the post frame 1, and a loop is back at sheet frame 24 after 20/30 s.
    const AnimationEntry shoot = range("archer_shooter", 24, 42, {1});
    // Repeating 23 holds that picture for four frames. After 3/30 s the index is 4 and still shows
    // 23; after 5/30 s index 6 shows sheet frame 3.
    const AnimationEntry trapdoor = list("creep_trickster_trapdoor", {23, 23, 23, 23, 4, 3, 2, 1});
    // A pass of a single frame lasts 1/30 s, so looping for 5 s counts 150 runs while the index
    // stays 1.
    const AnimationEntry still = range("decal_blood", 3, 3);
    const std::vector<FrameCase> cases{
        {"start", walk, 0, true, 30, "walk_0001", 0, 1},
        {"looping at 1.5 s", walk, 1.5, true, 30, "walk_0016", 1, 16},
        {"single at 1.5 s holds the last frame", walk, 1.5, false, 30, "walk_0030", 1, 30},
        {"single just before its end", walk, 0.99, false, 30, "walk_0030", 0, 30},
        {"single at its end", walk, 1.0, false, 30, "walk_0030", 1, 30},
        {"looping third pass", walk, 2.5, true, 30, "walk_0016", 2, 16},
        {"before the start", walk, -0.5, true, 30, "walk_0001", 0, 1},
        {"60 fps ends in half a second", walk, 0.5, false, 60, "walk_0030", 1, 30},
        {"60 fps just before", walk, 0.49, false, 60, "walk_0030", 0, 30},
        {"range start", shoot, 0, false, 30, "archer_shooter_0024", 0, 1},
        {"range end", shoot, 18.0 / 30, false, 30, "archer_shooter_0042", 0, 19},
        {"post frame ends the pass", shoot, 19.0 / 30, false, 30, "archer_shooter_0001", 0, 20},
        {"single holds the post frame", shoot, 10, false, 30, "archer_shooter_0001", 1, 20},
        {"looping wraps after the post frame", shoot, 20.0 / 30, true, 30, "archer_shooter_0024", 1, 1},
        {"list hold", trapdoor, 3.0 / 30, false, 30, "creep_trickster_trapdoor_0023", 0, 4},
        {"list backwards", trapdoor, 5.0 / 30, false, 30, "creep_trickster_trapdoor_0003", 0, 6},
        {"list end", trapdoor, 1, false, 30, "creep_trickster_trapdoor_0001", 1, 8},
        {"still", still, 0, false, 30, "decal_blood_0003", 0, 1},
        {"still later", still, 7.3, false, 30, "decal_blood_0003", 1, 1},
        {"still looping counts a run per frame", still, 5, true, 30, "decal_blood_0003", 150, 1},
        {"rate 0 stays on the first frame", walk, 3, true, 0, "walk_0001", 0, 1},
    };
    for (const auto& c : cases) {
        const AnimationFrame f = animation_frame_at(c.entry, c.time, c.loop, c.fps);
        // Runs are doubles but hold whole numbers, so the three results are compared exactly,
        // without a tolerance.
        EXPECT_EQ(f.name, c.name) << c.what;
        EXPECT_EQ(f.runs, c.runs) << c.what;
        EXPECT_EQ(f.index, c.index) << c.what;
    }
}

// The render system's clock is a difference of tick stamps; summed tick
// lengths fall a hair short of 1.5 s.
TEST(AnimationFrameAt, AClockSummedFromTicksReachesTheFrameBoundary) {
    double ts = 0;
    for (int i = 0; i < 45; ++i) ts += 1.0 / 30;
    // Makes sure rounding really moved the sum off 1.5. If the sum were exact, the checks below
    // would pass without testing anything.
    ASSERT_NE(ts, 1.5);
    const AnimationFrame f = animation_frame_at(range("walk", 1, 30), ts, true);
    // Just under 45 frames, plain truncation would give 44 and so index 15. Index 16 needs a
    // little slack at the frame edge. The run count is 1 either way.
    EXPECT_EQ(f.index, 16);
    EXPECT_EQ(f.runs, 1);
}

// A pass is the frame count divided by FPS: frames 86 to 86 are one frame, and the eight list
// elements count separately although 23 repeats. The last check counts 42 - 24 + 1 = 19 range
// frames plus one post frame.
TEST(AnimationEntry, DurationIsOnePassAtTheDefaultRate) {
    EXPECT_DOUBLE_EQ(range("walk", 1, 30).duration(), 1.0);
    EXPECT_DOUBLE_EQ(range("hero_dazazad_skeleton", 86, 86).duration(), 1.0 / 30);
    EXPECT_DOUBLE_EQ(list("creep_trickster_trapdoor", {23, 23, 23, 23, 4, 3, 2, 1}).duration(), 8.0 / 30);
    EXPECT_EQ(range("archer_shooter", 24, 42, {1}).frame_count(), 20u);
}

TEST(AnimationKey, PrefixAndNameOrTheNameAlone) {
    EXPECT_EQ(animation_key(std::nullopt, Name("decal_rally_feedback")), "decal_rally_feedback");
    EXPECT_EQ(animation_key(Name("blood_pool"), Name("violet")), "blood_pool_violet");
    EXPECT_EQ(animation_key(Name("hero_dazazad_skeleton"), Name("walk")), "hero_dazazad_skeleton_walk");
    // Frame numbers are padded to four digits. 9999, the highest frame a table may name, just
    // fills them.
    EXPECT_EQ(frame_image_name("hero_death", 39), "hero_death_0039");
    EXPECT_EQ(frame_image_name("x", 9999), "x_9999");
}

TEST(AnimationTableText, ReadsBothFormsAndTheGlobalRecord) {
    // The text covers a comment, a computed number (2 + 19 is read as 21), and a quoted key whose
    // space and capitals must survive unchanged.
    const AnimationTableText t = read_animation_table(R"(return {
        -- comments and arithmetic are data
        a_walk = { prefix = "a", from = 2, to = 2 + 19 },
        ["Mixed Case key"] = { prefix = "b", frames = { 3, 1 } },
        a_shoot = { prefix = "a", from = 22, to = 40, post = { 1 } },
    })");
    ASSERT_TRUE(t.ok()) << *t.error;
    ASSERT_EQ(t.entries.size(), 3u);
    // Entries are compared field by field, so this also proves that `post` and `frames` stayed
    // empty.
    EXPECT_EQ(t.entries.at("a_walk"), range("a", 2, 21));
    EXPECT_EQ(t.entries.at("Mixed Case key"), list("b", {3, 1}));
    EXPECT_EQ(t.entries.at("a_shoot"), range("a", 22, 40, {1}));

    // The global form has one more level: the map of entries sits under `animations`, and the keys
    // come out as in a plain table.
    const AnimationTableText g =
        read_animation_table(R"(return { animations = { x = { prefix = "x", from = 1, to = 3 } } })", true);
    ASSERT_TRUE(g.ok()) << *g.error;
    EXPECT_EQ(g.entries.at("x"), range("x", 1, 3));
}

// The repeated key has another entry between its two records, so the later one must win by key and
// not by being next to the first. The result is two entries, with a_hit at 10 to 12.
TEST(AnimationTableText, AKeyWrittenTwiceKeepsItsLaterEntry) {
    const AnimationTableText t = read_animation_table(R"(return {
        a_hit = { prefix = "a", from = 1, to = 4 },
        a_walk = { prefix = "a", from = 5, to = 9 },
        a_hit = { prefix = "a", from = 10, to = 12 },
    })");
    ASSERT_TRUE(t.ok()) << *t.error;
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries.at("a_hit"), range("a", 10, 12));
    EXPECT_EQ(t.entries.at("a_walk"), range("a", 5, 9));
}

TEST(AnimationTableText, RefusesABadTableWithAReason) {
    // Each row breaks one rule and gives the part of the message that names it. Positions in lists
    // count from 1, so frames[2] is the text "2" in { 1, "2" }. The reason "1:29:" is line and
    // column: with the comma missing, column 29 is where `from` begins.
    const struct {
        const char* text;
        bool global;
        const char* reason;
    } cases[] = {
        {R"(return { a = { from = 1, to = 2 } })", false, "animation \"a\": prefix must be a text"},
        {R"(return { a = { prefix = "", from = 1, to = 2 } })", false, "prefix must be a text"},
        {R"(return { a = { prefix = "a", from = 0, to = 2 } })", false, "from must be a whole number from 1 to 9999"},
        {R"(return { a = { prefix = "a", from = 1.5, to = 2 } })", false, "from must be a whole number"},
        {R"(return { a = { prefix = "a", from = 1 } })", false, "to is missing"},
        {R"(return { a = { prefix = "a", from = 1, to = 10000 } })", false, "to must be a whole number from 1 to 9999"},
        {R"(return { a = { prefix = "a", from = 5, to = 4 } })", false, "to (4) is below from (5)"},
        {R"(return { a = { prefix = "a", from = 1, to = 2, post = { 0 } } })", false, "post[1] must be a whole number"},
        {R"(return { a = { prefix = "a", from = 1, to = 2, post = 1 } })", false, "post must be a list"},
        {R"(return { a = { prefix = "a", frames = {} } })", false, "frames must list at least one frame"},
        {R"(return { a = { prefix = "a", frames = { 1, "2" } } })", false, "frames[2] must be a whole number"},
        {R"(return { a = { prefix = "a", frames = { 1 }, from = 1, to = 1 } })", false, "either frames or from and to"},
        {R"(return { a = { prefix = "a", form = 1, to = 2 } })", false, "unknown field \"form\""},
        {R"(return { a = "a_0001" })", false, "entry must be a record, got string"},
        {R"(return { { prefix = "a", from = 1, to = 1 } })", false, "entry 1 has no key"},
        {R"(return { a = { prefix = "a" from = 1, to = 1 } })", false, "1:29:"},
        {R"(return { a = os.exit() })", false, "not allowed"},
        {R"(return { x = { prefix = "x", from = 1, to = 3 } })", true, "one field is animations"},
        {R"(return { animations = {}, extra = 1 })", true, "one field is animations"},
    };
    for (const auto& c : cases) {
        const AnimationTableText t = read_animation_table(c.text, c.global);
        // Stops the test here when a text is accepted, because the next line reads the error,
        // which would then be empty.
        ASSERT_FALSE(t.ok()) << c.text;
        EXPECT_TRUE(contains(*t.error, c.reason)) << c.text << "\n  gave: " << *t.error;
        EXPECT_TRUE(t.entries.empty()) << c.text;
    }
}

// gtest builds a new fixture object for each test, so entries, remembered lookups and captured
// lines do not carry over between tests. The hub is declared before the database because the
// database's constructor takes it, and members are destroyed in reverse order, so the hub also
// outlives the database.
struct AnimationDbTest : ::testing::Test {
    LogHub hub{LogOptions{.level = LogLevel::debug, .to_stderr = false}};
    std::shared_ptr<CaptureSink> capture = std::make_shared<CaptureSink>();
    // Both paths are given, so a load in these tests reads the global table besides the group
    // folders.
    AnimationTableDb db{hub, AnimationFolders{std::filesystem::path(k_testdata) / "animations",
                                              std::filesystem::path(k_testdata) / "game_animations.tbl"}};
    // Runs before the test body, so what a load in the body logs reaches the capture.
    void SetUp() override { hub.add_sink(capture); }
};

// Each stage group reads its own folder and all/<group>; tables directly in
// all/ and the global table come with every load; a group without a folder
// (backgrounds, GUI) adds nothing.
TEST_F(AnimationDbTest, LoadReadsTheGroupsTheCommonTablesAndTheGlobalTable) {
    const std::vector<std::string> errors =
        db.load({"go_decals", "go_stage01_bg", "gui_game", "go_enemies_update1", "go_towers_archer_zq1"});
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(capture->texts(LogLevel::error).empty());
    for (const char* key : {"decal_rally_feedback", "decal_tower_hover_default", "hand_tap_loop", "ray_tesla",
                            "tesla_explosion_small", "creep_trickster_trapdoor_out", "archer_shooter_shoot_down",
                            "blood_pool_red", "blood_pool_orange", "explosion_ZQ5_big", "poison_small", "poison_big"}) {
        EXPECT_TRUE(db.has_animation(key)) << key;
    }
    // Twelve keys are named above, but the exact total also catches entries that should not have
    // been loaded. Adding an entry to one of the tables read here changes this number.
    EXPECT_EQ(db.db.size(), 16u);
    EXPECT_EQ(db.duration("decal_rally_feedback"), 1.0);
    EXPECT_EQ(db.duration("creep_trickster_trapdoor_out"), 8.0 / 30);
}

TEST_F(AnimationDbTest, KeysOfSpritesResolveToTheirSheets) {
    ASSERT_TRUE(db.load({"go_decals"}).empty());
    // A key need not resemble its sheet: blood_pool_violet plays the sheet decal_blood, starting
    // at frame 3.
    const struct {
        std::optional<Name> prefix;
        Name name;
        const char* first_frame;
    } cases[] = {
        {std::nullopt, "decal_rally_feedback", "decal_rally_feedback_0001"},
        {Name("blood_pool"), "violet", "decal_blood_0003"},
        {Name("poison"), "big", "poison_big_0001"},
        {Name("decal_tower_hover"), "default", "decal_tower_hover_default_0001"},
    };
    for (const auto& c : cases) {
        const std::string key = animation_key(c.prefix, c.name);
        const std::optional<AnimationFrame> f = db.fn(key, 0, false);
        ASSERT_TRUE(f.has_value()) << key;
        EXPECT_EQ(f->name, c.first_frame) << key;
        // Asked by prefix and name, first and again from memory, at every moment of a loop.
        for (double t : {0.0, 0.0, 0.5, 1.7, 1e18}) {
            // The last time, 1e18 s, is 3e19 frames at 30 fps, more than a signed 64-bit integer
            // can hold. Both ways of asking must still agree there.
            const std::optional<InternedFrame> by_key = db.frame(key, t, true);
            const std::optional<InternedFrame> by_sprite = db.sprite_frame(c.prefix, c.name, t, true);
            ASSERT_TRUE(by_key && by_sprite) << key << " at " << t;
            EXPECT_EQ(by_sprite->image, by_key->image) << key << " at " << t;
            EXPECT_EQ(by_sprite->index, by_key->index) << key << " at " << t;
            EXPECT_EQ(by_sprite->runs, by_key->runs) << key << " at " << t;
        }
    }
}

// A sprite's key is remembered after its first use; what it finds must still
// follow entries added, replaced in place and unloaded.
TEST_F(AnimationDbTest, ASpriteKeyFollowsTheMap) {
    const Name name("walk");
    const std::optional<Name> prefix = Name("hero_rizadorDef");
    // Asks before the entry exists. A miss that was remembered for good would hide the entry added
    // on the next line.
    EXPECT_EQ(db.sprite_frame(prefix, name, 0, true), std::nullopt);
    db.db["hero_rizadorDef_walk"] = range("hero_rizadorDef_walk", 1, 24);
    EXPECT_EQ(db.sprite_frame(prefix, name, 0, true)->image, Name("hero_rizadorDef_walk_0001"));
    // Assigning to an existing key keeps the map element at its address, so a remembered pointer
    // to the entry stays valid while its prefix and range change. The sheet found for the old
    // prefix must not be used for the new one.
    db.db["hero_rizadorDef_walk"] = range("other_sheet", 5, 6);
    EXPECT_EQ(db.sprite_frame(prefix, name, 0, true)->image, Name("other_sheet_0005"));
    db.db["hero_rizadorDef_walk"] = range("other_sheet", 5, 4);
    EXPECT_EQ(db.sprite_frame(prefix, name, 0, true), std::nullopt) << "an entry without frames gives none";
    // Entries written into the map skip the table reader and its limit of 9999, so frame numbers
    // can be larger and the name then has five digits.
    db.db["hero_rizadorDef_walk"] = range("other_sheet", 30000, 30001);
    EXPECT_EQ(db.sprite_frame(prefix, name, 0, true)->image, Name("other_sheet_30000"));
    // Unloading destroys the entries that remembered lookups point to, so those lookups must be
    // forgotten together with them.
    db.unload_all();
    EXPECT_EQ(db.sprite_frame(prefix, name, 0, true), std::nullopt);
    ASSERT_TRUE(db.load({"go_decals"}).empty());
    EXPECT_EQ(db.sprite_frame(std::nullopt, Name("decal_rally_feedback"), 0, false)->image,
              Name("decal_rally_feedback_0001"));
}

// A memo a sprite carries between ticks must give what its key gives now:
// through entries added, replaced and unloaded, a key change, and a memo
// written by another database.
TEST_F(AnimationDbTest, ASpriteMemoGivesWhatTheKeyGives) {
    SpriteFrameMemo memo;
    // Asks through the shared memo first and then by key, and expects the same answer or none from
    // both. At 2.5 s, 75 frames have passed, so a 24-frame entry has looped three times and stands
    // at index 4, which exercises the wrap as well.
    const auto same = [&](const std::optional<Name>& prefix, Name name, const char* step) {
        for (double t : {0.0, 0.4, 2.5}) {
            const std::optional<InternedFrame> by_memo =
                db.sprite_frame_memo(prefix, name, t, true, std::nullopt, memo);
            const std::optional<InternedFrame> by_key = db.sprite_frame(prefix, name, t, true);
            // A failed ASSERT inside a lambda returns from the lambda only, so the later steps of
            // the test still run. The step text tells which one failed.
            ASSERT_EQ(by_memo.has_value(), by_key.has_value()) << step << " at " << t;
            if (!by_key) continue;
            EXPECT_EQ(by_memo->image, by_key->image) << step << " at " << t;
            EXPECT_EQ(by_memo->index, by_key->index) << step << " at " << t;
            EXPECT_EQ(by_memo->runs, by_key->runs) << step << " at " << t;
        }
    };
    const std::optional<Name> prefix = Name("hero_rizadorDef");
    same(prefix, "walk", "unknown key");
    db.db["hero_rizadorDef_walk"] = range("hero_rizadorDef_walk", 1, 24);
    db.db["hero_rizadorDef_idle"] = range("idle_sheet", 3, 9);
    // Gives the bare name its own sheet, so a lookup that dropped or kept the prefix by mistake
    // would show different frames.
    db.db["walk"] = range("bare_walk", 2, 4);
    same(prefix, "walk", "added");
    db.db["hero_rizadorDef_walk"] = range("other_sheet", 5, 6);
    same(prefix, "walk", "replaced in place");
    same(prefix, "idle", "another name");
    // Only the prefix differs from the earlier walk steps, so a memo matched by name alone would
    // fail here.
    same(std::nullopt, "walk", "the name without the prefix");
    same(prefix, "walk", "back to the first key");
    db.unload_all();
    same(prefix, "walk", "unloaded");
    db.db["hero_rizadorDef_walk"] = range("after_unload", 7, 8);
    // The memo last saw this key as missing. The new entry must be found although the key has not
    // changed.
    same(prefix, "walk", "added after the unload");

    AnimationTableDb other{hub, AnimationFolders{}};
    other.db["hero_rizadorDef_walk"] = range("other_db", 1, 2);
    // The memo was last used for this same prefix and name, so comparing keys is not enough: it
    // would lead to the first database's sheet after_unload instead of other_db.
    const std::optional<InternedFrame> f = other.sprite_frame_memo(prefix, "walk", 0, true, std::nullopt, memo);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->image, Name("other_db_0001")) << "a memo of another database is not used";
}

// Headless runs draw through the stand-in's remembered names; they must be
// the names its string form makes, also after the frame count changes.
TEST(FixedAnimationDb, ASpriteKeyGivesTheFramesOfItsText) {
    FixedAnimationDb fixed(4);
    const struct {
        std::optional<Name> prefix;
        Name name;
        bool loop;
        std::optional<double> fps;
    } cases[] = {
        {std::nullopt, "walk", true, std::nullopt},
        {Name("goblin"), "walk", true, std::nullopt},
        {Name("goblin"), "death", false, 15.0},
    };
    // The count grows and then shrinks on the same object. Names made for 7 frames must not lead
    // to an index above 2 later.
    for (int frames : {4, 7, 2}) {
        fixed.frames = frames;
        for (const auto& c : cases) {
            const std::string key = animation_key(c.prefix, c.name);
            // 0.2999 s is 8.997 frames at 30 fps, just under a frame edge, where two ways of
            // rounding would disagree first.
            for (double t : {0.0, 0.05, 0.1, 0.2999, 1.0, 9.0}) {
                const std::optional<AnimationFrame> by_key = fixed.fn(key, t, c.loop, c.fps);
                const std::optional<InternedFrame> by_sprite = fixed.sprite_frame(c.prefix, c.name, t, c.loop, c.fps);
                ASSERT_TRUE(by_key && by_sprite) << key << " at " << t;
                // Compares the interned name's text with the name built as a string, so both forms
                // must spell the frame alike.
                EXPECT_EQ(by_sprite->image.str(), by_key->name) << key << " at " << t << ", " << frames << " frames";
                EXPECT_EQ(by_sprite->index, by_key->index) << key << " at " << t;
                EXPECT_EQ(by_sprite->runs, by_key->runs) << key << " at " << t;
            }
        }
    }
}

// A sprite's memo follows its key from tick to tick; it must answer as the
// key does, and a database made later in the same place must not use it.
TEST(FixedAnimationDb, AMemoAnswersAsItsKeyAndOnlyForTheDatabaseThatWroteIt) {
    // Held in an optional so that it can later be destroyed and built again in the same storage.
    std::optional<FixedAnimationDb> fixed(std::in_place, 4);
    SpriteFrameMemo memo;
    // The order matters: the prefix appears, repeats and goes away again, so the memo meets both a
    // changed key and an unchanged one.
    const std::pair<std::optional<Name>, Name> keys[] = {
        {std::nullopt, "walk"}, {Name("goblin"), "walk"}, {Name("goblin"), "walk"}, {std::nullopt, "walk"}};
    for (int frames : {4, 7}) {
        fixed->frames = frames;
        for (const auto& [prefix, name] : keys) {
            for (double t : {0.0, 0.1, 0.2999, 9.0}) {
                const std::optional<InternedFrame> by_key = fixed->sprite_frame(prefix, name, t, true);
                const std::optional<InternedFrame> by_memo =
                    fixed->sprite_frame_memo(prefix, name, t, true, std::nullopt, memo);
                ASSERT_TRUE(by_key && by_memo);
                EXPECT_EQ(by_memo->image, by_key->image) << animation_key(prefix, name) << " at " << t;
                EXPECT_EQ(by_memo->index, by_key->index);
                EXPECT_EQ(by_memo->runs, by_key->runs);
            }
        }
    }
    const FixedAnimationDb* first = &*fixed;
    fixed.emplace(3);
    // Confirms that the new database has the old one's address. Without that, the check below
    // would not cover a memo that matches by address.
    ASSERT_EQ(&*fixed, first);
    // The memo was last written for this very key, so only the identity of the database can tell
    // that it is out of date. 0.07 s is 2.1 frames, which gives the third frame, the last of the
    // new count of 3.
    const std::optional<InternedFrame> f = fixed->sprite_frame_memo(std::nullopt, "walk", 0.07, true, std::nullopt, memo);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->image, Name("walk_3"));
}

// A memo holds the rate and frame count it was written for. A sprite whose
// rate changes, or a database whose frame count changes, is answered as
// asking by key answers, also after another memo of the key made more of its
// frame names meanwhile.
TEST(FixedAnimationDb, AMemoFollowsTheRateAndTheFrameCount) {
    FixedAnimationDb fixed(4);
    SpriteFrameMemo memo;
    SpriteFrameMemo other;
    const Name walk("walk");
    // The steps change the rate alone, the frame count alone, or both. They also give the default
    // once as no rate and once as 30.0, which must play alike.
    const struct {
        int frames;
        std::optional<double> fps;
        int other_frames;  // the other memo asks first at this frame count; 0: it does not
    } steps[] = {
        {4, std::nullopt, 0}, {4, 15.0, 0}, {4, 30.0, 0},  {4, 7.5, 0},          {4, 7.5, 9},
        {9, 7.5, 0},          {4, 7.5, 0},  {4, 60.0, 12}, {12, std::nullopt, 0}, {4, std::nullopt, 30},
    };
    for (const auto& step : steps) {
        if (step.other_frames > 0) {
            // Lets the second memo ask for the same key at a larger count first, so more frame
            // names of that key may exist than the main memo was written for.
            fixed.frames = step.other_frames;
            ASSERT_TRUE(fixed.sprite_frame_memo(std::nullopt, walk, 0.5, true, step.fps, other));
        }
        // Sets the count for the memo under test. In the step with 4 frames at 7.5 fps after the
        // other asked at 9, 15 frames have passed at 2.0 s: a loop of 4 stands at index 4 after 3
        // runs, while a loop of 9 would give index 7 after 1 run.
        fixed.frames = step.frames;
        for (const bool loop : {true, false}) {
            for (double t : {0.0, 0.1, 0.37, 2.0}) {
                const std::optional<InternedFrame> by_key = fixed.sprite_frame(std::nullopt, walk, t, loop, step.fps);
                const std::optional<InternedFrame> by_memo =
                    fixed.sprite_frame_memo(std::nullopt, walk, t, loop, step.fps, memo);
                ASSERT_TRUE(by_key && by_memo);
                // A rate of -1 in the failure text stands for no rate given.
                const std::string at = std::to_string(step.frames) + " frames at " +
                                       std::to_string(step.fps.value_or(-1)) + " fps, " + std::to_string(t) + " s";
                EXPECT_EQ(by_memo->image, by_key->image) << at;
                EXPECT_EQ(by_memo->index, by_key->index) << at;
                EXPECT_EQ(by_memo->runs, by_key->runs) << at;
            }
        }
    }
}

// Runs are whole plays before `time`, counting down before the start; near
// an edge a nanoplay of slack counts the edge as reached.
TEST(FixedAnimationDb, RunsCountWholePlaysOnBothSidesOfTheStart) {
    FixedAnimationDb fixed(3);  // a play lasts 0.1 s
    // Before the start runs round down: -0.05 s is half a play and gives -1, -0.25 s is 2.5 plays
    // and gives -3. 0.09999999995 s is only 5e-10 of a play short of the edge and counts as 1. The
    // largest times give 1e16 runs, far beyond a 32-bit integer and above 2^53, where doubles no
    // longer hold every whole number.
    const struct {
        double time;
        double runs;
    } cases[] = {
        {0.0, 0},          {0.25, 2},          {0.3, 3},      {0.09999999995, 1}, {0.0999999999, 0},
        {-0.05, -1},       {-0.1, -1},         {-0.25, -3},   {4.5e14, 4.5e15},   {-4.5e14, -4.5e15},
        {1e15, 1e16},      {-1e15, -1e16},
    };
    for (const auto& c : cases) {
        const std::optional<AnimationFrame> f = fixed.fn("walk", c.time, true);
        ASSERT_TRUE(f.has_value());
        EXPECT_EQ(f->runs, c.runs) << "at " << c.time;
        // -0.0 equals 0.0, so the check above would accept it. This one refuses a negative zero.
        EXPECT_FALSE(std::signbit(f->runs) && c.runs == 0) << "at " << c.time;
    }
}

TEST_F(AnimationDbTest, FpsSpeedsThePlayButNotTheDuration) {
    ASSERT_TRUE(db.load({"go_decals"}).empty());
    const std::optional<AnimationFrame> f = db.fn("decal_rally_feedback", 0.5, false, 60.0);
    ASSERT_TRUE(f.has_value());
    // At 60 fps, 0.5 s is 30 frames, exactly one pass of this 30-frame animation, so it holds
    // index 30 with 1 run. The duration takes no rate and stays at 1 s.
    EXPECT_EQ(f->index, 30);
    EXPECT_EQ(f->runs, 1);
    EXPECT_EQ(db.duration("decal_rally_feedback"), 1.0);
}

TEST_F(AnimationDbTest, ABadFileAddsNothingAndIsNamedWithItsReason) {
    const std::vector<std::string> errors = db.load({"go_broken"});
    // The elements are read by position below, so a wrong count must stop the test. The positions
    // also rely on typo.tbl being reported before unclosed.tbl, which is the order of their names.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(contains(errors[0], "typo.tbl") && contains(errors[0], "unknown field \"form\"")) << errors[0];
    EXPECT_TRUE(contains(errors[1], "unclosed.tbl") && contains(errors[1], "3:57:")) << errors[1];
    // The returned errors and the logged ones must be the same texts in the same order.
    EXPECT_EQ(capture->texts(LogLevel::error), errors);
    // A good file in the same folder still loads: a refusal covers one file, not the whole group.
    EXPECT_TRUE(db.has_animation("broken_good_idle"));
    // The good entries of a bad file are not loaded either.
    EXPECT_FALSE(db.has_animation("broken_typo_idle"));
    EXPECT_FALSE(db.has_animation("broken_unclosed_idle"));
    EXPECT_TRUE(db.has_animation("blood_pool_red"));
}

// Group names come from level data; one naming a path would read tables
// from anywhere.
TEST_F(AnimationDbTest, AGroupNameThatIsAPathIsRefused) {
    // Covers a path that leads back to a real group folder, the bare parent folder, and a name
    // that starts with a real group but leaves it again.
    const std::vector<std::string> errors = db.load({"../animations/go_decals", "..", "go_decals/../go_broken"});
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(contains(errors[0], "is not a folder name")) << errors[0];
    // go_decals has this key when loaded by its plain name, so its absence shows that the path was
    // not followed.
    EXPECT_FALSE(db.has_animation("decal_rally_feedback"));
    EXPECT_FALSE(db.has_animation("broken_good_idle"));
}

// A group may keep its tables in a folder of another name; the table of
// those names must not lead out of the animation folders either.
TEST(AnimationGroupFolders, AGroupLoadsFromTheFolderItIsGivenAndOnlyPlainNamesCount) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("zq_group_folders_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(root / "kept");
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before anything reads it. Of the three pairs, one has a path as its folder and
    // one a path as its group name, which leaves one folder and two errors.
    std::ofstream(root / "groups.tbl") << "return {go_long_name = \"kept\", up = \"../x\", [\"a/b\"] = \"kept\"}";
    std::ofstream(root / "kept" / "t.tbl") << "return {kept_idle = {prefix = \"kept\", from = 1, to = 2}}";
    std::vector<std::string> errors;
    const auto folders = read_group_folders(root, errors);
    EXPECT_EQ(folders.size(), 1u);
    EXPECT_EQ(errors.size(), 2u);
    LogHub hub{LogOptions{.level = LogLevel::error, .to_stderr = false}};
    // An empty second path means no global table, so the kept folder is the only source of entries
    // here.
    AnimationTableDb db{hub, AnimationFolders{root, {}}};
    // The two refused names in groups.tbl are not among the errors load returns, so the list is
    // empty.
    EXPECT_TRUE(db.load({"go_long_name"}).empty());
    EXPECT_TRUE(db.has_animation("kept_idle"));
    // The checks in this test are all EXPECT, so a failed one does not skip this cleanup.
    std::filesystem::remove_all(root);
}

TEST_F(AnimationDbTest, UnloadDropsEverythingUntilTheNextLoad) {
    ASSERT_TRUE(db.load({"go_decals"}).empty());
    db.unload_all();
    EXPECT_FALSE(db.has_animation("decal_rally_feedback"));
    EXPECT_FALSE(db.has_animation("blood_pool_red"));
    EXPECT_EQ(db.duration("blood_pool_red"), std::nullopt);
    // Loading a different group brings back the entry from the common tables but not the one that
    // belongs to go_decals, so unloading left nothing behind.
    ASSERT_TRUE(db.load({"go_stage02"}).empty());
    EXPECT_TRUE(db.has_animation("blood_pool_red"));
    EXPECT_FALSE(db.has_animation("decal_rally_feedback"));
}

// fn is asked every tick; a missing key is logged once, not once per tick.
TEST_F(AnimationDbTest, AnUnknownKeyGivesNothingAndIsLoggedOnce) {
    EXPECT_EQ(db.fn("enemy_missing_walk", 0, true), std::nullopt);
    EXPECT_EQ(db.fn("enemy_missing_walk", 1, true), std::nullopt);
    EXPECT_EQ(db.duration("enemy_missing_walk"), std::nullopt);
    EXPECT_FALSE(db.has_animation("enemy_missing_walk"));
    // Comparing the whole list shows that the second ask, duration and has_animation added no line
    // of their own.
    EXPECT_EQ(capture->texts(LogLevel::error), std::vector<std::string>{"animation \"enemy_missing_walk\" not found"});
}

// The skeletal runtime and the level editor write entries into the map.
TEST_F(AnimationDbTest, EntriesWrittenIntoTheMapResolve) {
    db.db["hero_rizadorDef_walk"] = range("hero_rizadorDef_walk", 1, 24);
    // 1.0 s is 30 frames; one pass of 24 leaves 6, so the loop shows index 7 with 1 run.
    const std::optional<AnimationFrame> f = db.fn("hero_rizadorDef_walk", 1.0, true);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, "hero_rizadorDef_walk_0007");
    EXPECT_EQ(f->runs, 1);

    db.db["broken"] = range("broken", 5, 4);
    // A reversed range has no frames, and animation_frame_at needs at least one, so the lookup
    // must give none.
    EXPECT_EQ(db.fn("broken", 0, true), std::nullopt);
}

TEST_F(AnimationDbTest, AnInlineRecordPlaysLikeATableEntry) {
    const Value inline_anim(Table::make_record({{"prefix", "banner"}, {"from", 3}, {"to", 6}}));
    // Frames 3 to 6 make a pass of 4. Five frames in, one pass is done and the index is 2, which
    // is sheet frame 4.
    const std::optional<AnimationFrame> f = db.fni(inline_anim, 5.0 / 30, true);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, "banner_0004");
    EXPECT_EQ(f->runs, 1);
    // The record has a prefix but neither a range nor a list, so it gives none. The count below
    // shows that this logged one error and the good record above logged none.
    EXPECT_EQ(db.fni(Value(Table::make_record({{"prefix", "banner"}})), 0, true), std::nullopt);
    EXPECT_EQ(capture->texts(LogLevel::error).size(), 1u);
}

// A group named for the locale loads the folder of the current one.
TEST_F(AnimationDbTest, LocaleInAGroupNameIsTheCurrentLocale) {
    // The locale is put into the group name during load, so it must be set first.
    db.locale = "fr";
    ASSERT_TRUE(db.load({"go_hints_LOCALE"}).empty());
    EXPECT_TRUE(db.has_animation("hint_arrow_fr"));
    // Load only adds or replaces entries, so without this the French key would still be there
    // after the second load.
    db.unload_all();
    db.locale = "de";
    ASSERT_TRUE(db.load({"go_hints_LOCALE"}).empty());
    EXPECT_FALSE(db.has_animation("hint_arrow_fr"));
}

// The render system asks every sprite every tick: names of loaded frames are
// made once, and the same frame is the same interned name on every ask.
TEST_F(AnimationDbTest, FramesAreInternedNamesThatFollowTheEntry) {
    ASSERT_TRUE(db.load({"go_enemies_update1"}).empty());
    // Indexes 3 and 4 both show sheet frame 23, so the two asks must give the same interned image
    // while their indexes differ.
    const std::optional<InternedFrame> a = db.frame("creep_trickster_trapdoor_out", 2.0 / 30, false);
    const std::optional<InternedFrame> b = db.frame("creep_trickster_trapdoor_out", 3.0 / 30, false);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->image, Name("creep_trickster_trapdoor_0023"));
    EXPECT_EQ(a->image, b->image);
    EXPECT_EQ(a->index, 3);
    EXPECT_EQ(b->index, 4);
    const std::optional<AnimationFrame> f = db.fn("creep_trickster_trapdoor_out", 1, false);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->name, "creep_trickster_trapdoor_0001");
    EXPECT_EQ(f->runs, 1);

    // An entry written or replaced in the map shows its own frames at once.
    db.db["creep_trickster_trapdoor_out"] = range("hero_rizadorDef_walk", 12, 40);
    // The key keeps its name but now plays another sheet, so the image must come from the entry's
    // present prefix and its first frame, 12.
    EXPECT_EQ(db.frame("creep_trickster_trapdoor_out", 0, false)->image, Name("hero_rizadorDef_walk_0012"));
    // Frame 20000 is far above what a table may hold, so its name is not one made by a load and
    // has to be interned when first asked for.
    db.db["wild"] = range("wild", 20000, 20001);
    EXPECT_EQ(db.frame("wild", 0, false)->image, Name("wild_20000"));
    EXPECT_EQ(db.frame("missing", 0, false), std::nullopt);
}

}  // namespace
}  // namespace zq

/*
 * Checks the end-of-chapter screens twice over: first on fakes that write each call to a shared
 * journal and end on command, then on the placeholder comic and credits screens, run frame by
 * frame against recording renderers. EndRig wires one end screen to the fakes and starts it in its
 * constructor, so a test only has to end the active inner screen and compare journal and outcomes.
 * Further tests cover the choice of end screen by stage, the search for comic files, the credits
 * as an item of their own, and the layout and pictures of what is drawn.
 */
#include "game/screens/end_screens.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "framework/engine/art_catalogue.hpp"
#include "framework/engine/placeholder_art.hpp"
#include "framework/engine/recording_renderer.hpp"
#include "game/screens/comic_screen.hpp"
#include "game/screens/credits_screen.hpp"
#include "game/screens/data_tables.hpp"

namespace zq {
namespace {

// Inner screens that note what they were told and end when the test says.
struct Journal {
    // Both fakes and the sound stop write to this one list, so comparing it whole also checks the
    // order of calls across screens.
    std::vector<std::string> events;
};

class FakeComic final : public ComicScreen {
public:
    explicit FakeComic(Journal& j, bool gamepad = false) : m_j(j), m_gamepad(gamepad) {}
    void start(int w, int h, OverCallback over) override {
        m_j.events.push_back("comic " + comic_data.value_or("<none>") + " stage " + std::to_string(level_idx) + " " +
                             std::to_string(w) + "x" + std::to_string(h));
        m_over = std::move(over);
    }
    void update(double) override {}
    void draw(Renderer&) override {}
    void destroy() override { m_j.events.push_back("comic destroyed"); }
    void keypressed(std::string_view key, bool) override { m_j.events.push_back("comic key " + std::string(key)); }
    void gamepadpressed(int, std::string_view b) override { m_j.events.push_back("comic pad " + std::string(b)); }
    bool handles_gamepad() const override { return m_gamepad; }
    void finish() {
        // Runs a copy, because the callback can lead to start on this same object, which would
        // replace m_over while it is being called.
        auto over = m_over;
        over();
    }
    Value fade() const { return fade_in; }

private:
    // Only a reference: the journal has to outlive the fake.
    Journal& m_j;
    bool m_gamepad;
    OverCallback m_over;
};

class FakeCredits final : public CreditsScreen {
public:
    explicit FakeCredits(Journal& j) : m_j(j) {}
    void start(int, int, OverCallback over) override {
        // Tells a roll inside an end screen from one on its own, by the flag as it stands when
        // start is called.
        m_j.events.push_back(in_sequence ? "credits in sequence" : "credits");
        m_over = std::move(over);
    }
    void update(double) override {}
    void draw(Renderer&) override {}
    void destroy() override { m_j.events.push_back("credits destroyed"); }
    void finish() {
        auto over = m_over;
        over();
    }

private:
    Journal& m_j;
    OverCallback m_over;
};

// One end screen on fakes, with its outcomes and sound stops recorded.
struct EndRig {
    // Must stay declared before the fakes, whose initialisers take a reference to it. The
    // callbacks set up in the constructor capture the rig's address, so a rig must not be moved.
    Journal j;
    std::shared_ptr<FakeComic> comic = std::make_shared<FakeComic>(j);
    std::shared_ptr<FakeCredits> credits = std::make_shared<FakeCredits>(j);
    std::vector<Value> outcomes;
    std::unique_ptr<EndOfChapterScreen> screen;

    EndRig(std::string_view item, Value features = Value()) {
        EndScreenServices s;
        s.features = std::move(features);
        // Makes the comic number visible in the journal: comic 11 gets "text11".
        s.comic_text = [](int n) { return std::optional<std::string>("text" + std::to_string(n)); };
        s.stop_all_sounds = [this] { j.events.push_back("stop all"); };
        s.comics = comic;
        s.credits = credits;
        const EndScreenPlan* plan = find_end_screen(item);
        if (!plan) throw std::runtime_error("no end screen " + std::string(item));
        screen = std::make_unique<EndOfChapterScreen>(*plan, s);
        // Starts the first step at once, so the journal already holds one start when the
        // constructor returns.
        screen->init(1728, 768, [this](const Value& o) { outcomes.push_back(o); });
    }
    // Ends whichever inner screen is shown; false when none is.
    bool finish_active() {
        // Read afresh on each call, since ending one inner screen makes the next one active.
        InnerScreen* a = screen->active_screen();
        if (a == comic.get()) comic->finish();
        else if (a == credits.get()) credits->finish();
        else return false;
        return true;
    }
    void play_out() {
        // The bound keeps a sequence that never ends from hanging the test; the longest plan has
        // three steps, well under ten.
        for (int guard = 0; guard < 10 && finish_active(); ++guard) {}
    }
};

// events is the full journal expected from init to the outcome; level_idx and next make up that
// outcome.
struct SequenceCase {
    std::string item;
    Value features;
    std::vector<std::string> events;
    int level_idx;
    std::string next;
};

TEST(EndOfChapterScreen, PlaysItsSequenceThenHandsOnOneOutcome) {
    const Value no_credits = Table::make_record({{"no_end_credits", true}});
    // The two plans with a credits step are run with and without no_end_credits. level_13_end is
    // run with it as well, to show that a plan without credits ignores the feature and still ends
    // on stage 14 and the map.
    const std::vector<SequenceCase> cases = {
        {"level_01_end", Value(), {"comic text2 stage 1 1728x768", "stop all"}, 2, "map"},
        {"level_18_end",
         Value(),
         {"comic text11 stage 18 1728x768", "credits in sequence", "comic text12 stage 18 1728x768", "stop all"},
         19,
         "map"},
        {"level_18_end", no_credits, {"comic text11 stage 18 1728x768", "stop all"}, 19, "credits"},
        {"level_13_end_cn", Value(), {"comic text8 stage 13 1728x768", "credits in sequence", "stop all"}, 12, "map"},
        {"level_13_end_cn", no_credits, {"comic text8 stage 13 1728x768", "stop all"}, 13, "credits"},
        {"level_13_end", no_credits, {"comic text8 stage 13 1728x768", "stop all"}, 14, "map"},
        {"level_24_end", Value(), {"comic text15 stage 24 1728x768", "stop all"}, 24, "map"},
    };
    for (const auto& c : cases) {
        EndRig rig(c.item, c.features);
        rig.play_out();
        const std::string label = c.item + (c.features.is_nil() ? "" : " no_end_credits");
        EXPECT_EQ(rig.j.events, c.events) << label;
        ASSERT_EQ(rig.outcomes.size(), 1u) << label;
        EXPECT_EQ(rig.outcomes[0], end_outcome(c.level_idx, c.next)) << label;
        // With no_end_credits the screen finishes while still on its credits step, so the phase
        // stays "credits" and does not reach "end".
        EXPECT_EQ(rig.screen->phase(), c.next == "credits" ? "credits" : "end") << label;
        EXPECT_EQ(rig.screen->active_screen(), nullptr) << label;
        // A late report of an inner screen changes nothing.
        rig.comic->finish();
        EXPECT_EQ(rig.outcomes.size(), 1u) << label;
    }
}

TEST(EndOfChapterScreen, EveryScreenDeclaresItsGroupsAndEndsOnTheMap) {
    // Each value is the comic played and the stage handed to the map. The two plans with credits
    // are left out, because the loop expects a single texture group and a single comic.
    const std::map<std::string, std::pair<int, int>> next = {
        {"level_01_end", {2, 2}},   {"level_04_end", {3, 5}},   {"level_08_end", {5, 9}},  {"level_10_end", {6, 11}},
        {"level_11_end", {7, 12}},  {"level_13_end", {8, 14}},  {"level_15_end", {9, 16}}, {"level_21_end", {13, 22}},
        {"level_24_end", {15, 24}},
    };
    ASSERT_EQ(end_screen_plans().size(), 11u);
    for (const auto& [item, comic_and_level] : next) {
        EndRig rig(item);
        char music[32];
        std::snprintf(music, sizeof music, "music_stage%02d", rig.screen->plan().stage);
        EXPECT_EQ(rig.screen->required_sounds, (std::vector<std::string>{"common", music})) << item;
        EXPECT_EQ(rig.screen->required_textures,
                  std::vector<std::string>{"comic_" + std::to_string(comic_and_level.first)})
            << item;
        EXPECT_EQ(rig.screen->ref_res, 768);
        // Nothing has ended yet, so this is the phase of the first step, set during init.
        EXPECT_EQ(rig.screen->phase(), "comic" + std::to_string(comic_and_level.first));
        EXPECT_EQ(rig.comic->fade(), Value(Table::make({1, Table::make({0, 0, 0, 255})})));
        rig.play_out();
        ASSERT_EQ(rig.outcomes.size(), 1u) << item;
        EXPECT_EQ(rig.outcomes[0], end_outcome(comic_and_level.second, "map")) << item;
    }
    // Empty services are enough here: the constructor only stores them, and they are first used in
    // init.
    EXPECT_EQ(make_end_screen("level_99_end", EndScreenServices{}), nullptr);
    auto made = make_end_screen("level_21_end", EndScreenServices{});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->required_textures, std::vector<std::string>{"comic_13"});

    EndRig s18("level_18_end");
    EXPECT_EQ(s18.screen->required_textures,
              (std::vector<std::string>{"comic_11", "comic_12", "screen_credits", "screen_credits_bg"}));
    s18.finish_active();
    EXPECT_EQ(s18.screen->phase(), "credits");
    s18.finish_active();
    EXPECT_EQ(s18.screen->phase(), "comic12");
}

TEST(EndOfChapterScreen, InputReachesTheComicAndDestroyFreesInnerScreens) {
    // Runs once with a comic that refuses gamepad buttons and once with one that takes them; only
    // the second may note the pad press.
    for (bool pad : {false, true}) {
        Journal j;
        EndScreenServices s;
        s.comics = std::make_shared<FakeComic>(j, pad);
        s.credits = std::make_shared<FakeCredits>(j);
        EndOfChapterScreen screen(*find_end_screen("level_01_end"), s);
        screen.init(800, 600, [](const Value&) {});
        // Drops the start noted by init, leaving just what the calls below cause.
        j.events.clear();
        screen.keypressed("space", false);
        screen.gamepadpressed(1, "a");
        screen.destroy();
        std::vector<std::string> want = {"comic key space"};
        if (pad) want.push_back("comic pad a");
        // No "credits destroyed" is expected, as level_01_end has no credits step.
        want.push_back("comic destroyed");
        EXPECT_EQ(j.events, want) << pad;
    }
    EndRig rig("level_18_end");
    rig.j.events.clear();
    // Only comic 11 has been started here, yet the credits are destroyed too: what counts is the
    // plan, not how far it got.
    rig.screen->destroy();
    EXPECT_EQ(rig.j.events, (std::vector<std::string>{"comic destroyed", "credits destroyed"}));
}

TEST(ChapterEnd, OnlyCampaignStagesWithAComicHaveAnEndScreen) {
    const Value cn = Table::make_record({{"censored_cn", true}});
    struct Case {
        int stage;
        bool campaign;
        Value features;
        std::string item;  // empty: none
    };
    // Stage 2 has no plan, stage 1 has one but only in the campaign, and stage 18 keeps its normal
    // screen under censored_cn, which changes stage 13 alone.
    const std::vector<Case> cases = {
        {1, true, Value(), "level_01_end"},  {1, false, Value(), ""},          {2, true, Value(), ""},
        {13, true, Value(), "level_13_end"}, {13, true, cn, "level_13_end_cn"}, {18, true, cn, "level_18_end"},
    };
    for (const auto& c : cases) {
        const Value o = chapter_end_outcome(c.stage, c.campaign, c.features);
        if (c.item.empty()) {
            EXPECT_TRUE(o.is_nil()) << c.stage;
            continue;
        }
        EXPECT_EQ(o, Value(Table::make_record(
                         {{"after_victory_screen", true}, {"next_item_name", c.item}, {"postpone_unload", true}})))
            << c.stage;
    }
}

TEST(ChapterEnd, ComicTextComesFromTheFirstFolderThatHasIt) {
    const auto root = std::filesystem::temp_directory_path() /
                      ("zq_comics_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(root / "target" / "comics");
    std::filesystem::create_directories(root / "game" / "comics");
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before it is read back.
    std::ofstream(root / "target" / "comics" / "02.csv") << "target";
    std::ofstream(root / "game" / "comics" / "02.csv") << "game";
    // Found only in the second folder, so it tests both the step to the next folder and a number
    // wider than two digits.
    std::ofstream(root / "game" / "comics" / "100.csv") << "hundred";
    const std::vector<std::filesystem::path> dirs = {root / "target", root / "game"};
    EXPECT_EQ(load_comic_text(dirs, 2), "target");
    EXPECT_EQ(load_comic_text(dirs, 100), "hundred");
    EXPECT_EQ(load_comic_text(dirs, 3), std::nullopt);
    EXPECT_EQ(comic_file_name(2), "comics/02.csv");
    std::filesystem::remove_all(root);
}

TEST(PlaceholderScreens, Stage18PlaysThroughOnTheStandInsAndDraws) {
    RecordingRenderer r({1728, 768});
    auto comic = std::make_shared<PlaceholderComicScreen>();
    std::vector<CreditsRow> rows = {{"Title", "logo_title", false}, {"credits_logo", "image", true}, {}, {"Name", "", false}};
    auto credits = std::make_shared<PlaceholderCreditsScreen>(rows);
    int stops = 0;
    std::vector<Value> outcomes;
    EndScreenServices s;
    // Gives text for comic 11 only, so comic 12 has to play without any.
    s.comic_text = [](int n) -> std::optional<std::string> {
        if (n == 11) return "# two panels\ncomic_11_a,2\n\ncomic_11_b\n";
        return std::nullopt;
    };
    s.stop_all_sounds = [&] { ++stops; };
    s.comics = comic;
    s.credits = credits;
    EndOfChapterScreen screen(*find_end_screen("level_18_end"), s);
    screen.init(1728, 768, [&](const Value& o) { outcomes.push_back(o); });
    // Four lines of text, but the "#" line and the blank one make no panel. The second panel names
    // no time and gets 4 seconds, the first keeps its 2.
    ASSERT_EQ(comic->panels().size(), 2u);
    EXPECT_EQ(comic->panels()[1].seconds, 4);

    std::vector<std::string> phases;
    // Stops after 1800 frames, 60 seconds of play, if no outcome comes. The credits alone need
    // more than 768 / 60 = 12.8 seconds to cross the screen.
    for (int frame = 0; frame < 30 * 60 && outcomes.empty(); ++frame) {
        // Noted before the update, and the loop ends as soon as an outcome is there, so "end" is
        // not in the list expected below.
        if (phases.empty() || phases.back() != screen.phase()) phases.push_back(screen.phase());
        screen.update(1.0 / 30);
        screen.draw(r);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"comic11", "credits", "comic12"}));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], end_outcome(19, "map"));
    EXPECT_EQ(stops, 1);
    EXPECT_GT(r.stats().draws, 0u);
    EXPECT_GT(r.stats().texts, 0u);

    // Taken before destroy, which must lower the count by giving textures back to the renderer.
    const auto before = r.live_textures();
    screen.destroy();
    EXPECT_LT(r.live_textures(), before);
}

TEST(PlaceholderScreens, ComicPanelsAdvanceByInputAndFallBackToOnePanel) {
    PlaceholderComicScreen comic;
    comic.comic_data = "a,1\nb,1\nc,1\n";
    int over = 0;
    comic.start(800, 600, [&] { ++over; });
    comic.keypressed("x", true);  // a held key does not turn pages
    EXPECT_EQ(comic.panel(), 0u);
    comic.keypressed("x", false);
    comic.mousereleased(1, 1, 1, false);
    comic.gamepadpressed(1, "b");
    // Three inputs have moved the comic only from panel 0 to panel 2, its last; the pad's "a" then
    // ends it.
    EXPECT_EQ(comic.panel(), 2u);
    comic.gamepadpressed(1, "a");
    EXPECT_EQ(over, 1);
    comic.keypressed("x", false);
    // Input after the end must not report a second time.
    EXPECT_EQ(over, 1);

    // No text at all still gives one panel, named after the stage passed in.
    EXPECT_EQ(parse_comic_text(std::nullopt, 7).front().image, "comic_stage_7");
    // A time of -3 is not used; the panel gets 4 seconds.
    EXPECT_EQ(parse_comic_text(std::string("p,-3\nq,abc"), 1).front().seconds, 4);
}

TEST(PlaceholderScreens, CreditsItemRollsOnceAndEndsIntoTheMap) {
    auto credits = std::make_shared<PlaceholderCreditsScreen>(std::vector<CreditsRow>{{"Name", "", false}});
    CreditsItem item(credits);
    // Carries a stage but no return_item_name, so the item should end into the map with the same
    // stage 19.
    item.args = end_outcome(19, "credits");
    std::vector<Value> outcomes;
    item.init(1024, 768, [&](const Value& o) { outcomes.push_back(o); });
    // One line of 16 units rolls past 768 units of screen at 60 a second.
    const int frames = static_cast<int>((768 + 16) / PlaceholderCreditsScreen::k_speed * 30) + 2;
    for (int f = 0; f < frames; ++f) item.update(1.0 / 30);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], end_outcome(19, "map"));
    item.keypressed("space", false);
    EXPECT_EQ(outcomes.size(), 1u);

    // A second item on the same credits object shows that the roll can start again. It is given no
    // args, so its outcome has no level_idx.
    CreditsItem skipped(credits);
    skipped.init(1024, 768, [&](const Value& o) { outcomes.push_back(o); });
    skipped.update(1.0 / 30);
    skipped.mousereleased(5, 5, 1, true);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1], Value(Table::make_record({{"next_item_name", "map"}})));
}

// The rolling credits of the game's table: every line of text stands in the
// middle of the screen, headings too, and no line lies over another, a
// long row wrapped onto lines of its own.
TEST(PlaceholderScreens, TheCreditsLinesStandCentredOneUnderAnother) {
    // The path is relative, so the test must run from the folder that holds data.
    const LoadedTable data = load_data_table("data/credits.tbl");
    ASSERT_TRUE(data.table) << data.error;
    std::vector<std::string> warnings;
    // The lookup returns each key as its own text, so the layout is tested without a table of
    // translations.
    PlaceholderCreditsScreen credits(read_credits(*data.table, [](std::string_view k) { return std::string(k); }, &warnings));
    credits.start(1024, 768, [] {});
    RecordingRenderer r({1024, 768});
    int lines_seen = 0;
    // Each update moves the roll 2 * 60 = 120 units, under a sixth of the 768 on screen, so a line
    // is seen at several heights. The 40 frames cover 4800 units.
    for (int frame = 0; frame < 40; ++frame) {
        credits.update(2);
        // Without this, boxes of earlier frames would be compared with those of the current one.
        r.ops.clear();
        credits.draw(r);
        struct Box {
            double top, bottom, middle;
        };
        std::vector<Box> boxes;
        for (const auto& op : r.ops) {
            // A box needs the four corners of a quad, so other operations and shorter submits are
            // passed over.
            if (op.kind != RecordingRenderer::Op::submit || op.first_quad.size() < 4) continue;
            // The limits start inside out, so the first vertex replaces all four.
            double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            for (const Vertex& v : op.first_quad) {
                x0 = std::min<double>(x0, v.x), x1 = std::max<double>(x1, v.x);
                y0 = std::min<double>(y0, v.y), y1 = std::max<double>(y1, v.y);
            }
            boxes.push_back({y0, y1, (x0 + x1) / 2});
        }
        // Ordered from top to bottom, so comparing each box with the one before it is enough to
        // find an overlap.
        std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.top < b.top; });
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // 512 is the middle of the 1024 wide screen.
            EXPECT_NEAR(boxes[i].middle, 512, 1) << "frame " << frame << ", line at " << boxes[i].top;
            if (i > 0) {
                EXPECT_GE(boxes[i].top, boxes[i - 1].bottom - 0.5) << "frame " << frame << ": lines overlap";
            }
        }
        lines_seen += static_cast<int>(boxes.size());
    }
    // With nothing drawn the checks above would pass without testing a line; this makes that a
    // failure.
    EXPECT_GT(lines_seen, 100);
}

// A renderer that keeps every picture it is given.
class PictureRenderer final : public Renderer {
public:
    std::vector<RgbaImage> pictures;
    TextureId load_texture(const std::string&) override { return 0; }
    TextureId create_texture(const RgbaImage& image) override {
        pictures.push_back(image);
        // The id is the picture's place in the list plus one, which leaves 0 for "no texture";
        // texture_size takes the one off again.
        return static_cast<TextureId>(pictures.size());
    }
    TextureId create_canvas(PixelSize) override { return 0; }
    void destroy_texture(TextureId) override {}
    PixelSize texture_size(TextureId t) const override {
        return t > 0 && t <= pictures.size() ? PixelSize{pictures[t - 1].w, pictures[t - 1].h} : PixelSize{};
    }
    PixelSize output_size() const override { return {1728, 768}; }
    std::optional<RgbaImage> read_pixels() override { return std::nullopt; }

protected:
    // Drawing itself is ignored: only the images passed to create_texture are of interest.
    void submit(TextureId, const Vertex*, std::size_t, const int*, std::size_t) override {}
    void apply_blend(BlendMode) override {}
    void apply_scissor(const std::optional<PixelRect>&) override {}
    void apply_target(TextureId) override {}
    void apply_clear(Color) override {}
};

// The comic's panels and the credits' logo are pictures, never the image's
// name printed: none is the stand-in art that writes it; panels of other
// names are other pictures.
TEST(PlaceholderScreens, ComicPanelsAndTheCreditsLogoPrintNoImageName) {
    PictureRenderer r;
    PlaceholderComicScreen comic;
    comic.comic_data = "comic_11_a,1\ncomic_11_b,1\n";
    comic.start(1728, 768, [] {});
    // This single draw has to create the pictures of both panels, as the second one is looked for
    // at index 1 below.
    comic.draw(r);
    PlaceholderCreditsScreen credits({{"credits_logo", "image", true}});
    credits.start(1728, 768, [] {});
    // Four seconds lift the roll by 240 of the screen's 768 units.
    credits.update(4);  // the logo rolls onto the screen
    credits.draw(r);
    ASSERT_EQ(r.pictures.size(), 3u);
    // Listed in the order the pictures are created, since the loop pairs them by index.
    const std::tuple<const char*, const char*, PixelSize> named[] = {{"comic_11_a", "comic", {288, 128}},
                                                                      {"comic_11_b", "comic", {288, 128}},
                                                                      {"credits_logo", "screen_credits", {256, 96}}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [name, group, size] = named[i];
        SCOPED_TRACE(name);
        const RgbaImage printed = draw_placeholder(ArtImage{name, group, ArtFamily::gui, size, 0});
        EXPECT_EQ(r.pictures[i].w, size.w);
        EXPECT_NE(r.pictures[i].pixels, printed.pixels);
        std::size_t opaque = 0;
        // Starts at 3 and steps by 4 to read only the alpha value of each pixel.
        for (std::size_t p = 3; p < r.pictures[i].pixels.size(); p += 4) opaque += r.pictures[i].pixels[p] == 255;
        EXPECT_GT(opaque, r.pictures[i].pixels.size() / 8);
    }
    EXPECT_NE(r.pictures[0].pixels, r.pictures[1].pixels);
}

}  // namespace
}  // namespace zq

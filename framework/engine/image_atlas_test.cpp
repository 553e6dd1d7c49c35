/*
 * Checks that description texts parse, write back and are refused with an exact line message, and
 * that an AtlasDb counts uses, resolves names and falls back to its placeholder. The parser tests
 * work on strings alone. The database tests write small description files to a temporary folder,
 * register image sizes with a RecordingRenderer in place of real PNG files, and judge by lookups,
 * renderer counts and captured log records. Their AtlasDb is a local of the test body, so it is
 * destroyed before the fixture's renderer, which it must not outlive.
 */
#include "framework/engine/image_atlas.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "framework/engine/recording_renderer.hpp"

namespace zq {
namespace {

// The archer numbers agree with each other: trims 2 + 2 and packed width 60 give 64, trims 4 + 4
// and height 72 give 80. Tests below rely on three frames over two atlases.
constexpr const char* k_towers =
    "zq-atlas 1\n"
    "# two atlases\n"
    "atlas go_towers_1.png 256 128 1\n"
    "frame tower_archer_0001 4 0 60 72 64 80 2 4 2 4 0.5 0.15\n"
    "frame tower_archer_0002 70 0 60 72 64 80 2 4 2 4 0.5 0.15\n"
    "atlas go_towers_2.png 64 64 0.5\n"
    "frame tower_holder 0 0 64 64 64 64 0 0 0 0 0.5 0.5\n";

TEST(AtlasDescription, ReadsFramesWithTrimAnchorAndTheirAtlasScale) {
    const AtlasParse p = parse_atlas_description(k_towers);
    ASSERT_FALSE(p.error) << *p.error;
    ASSERT_EQ(p.description.atlases.size(), 2u);
    ASSERT_EQ(p.description.frames.size(), 3u);
    const AtlasFrame& f = p.description.frames[1];
    EXPECT_EQ(f.name, "tower_archer_0002");
    EXPECT_EQ(f.atlas, 0u);
    EXPECT_EQ(f.rect, (PixelRect{70, 0, 60, 72}));
    EXPECT_EQ(f.size, (PixelSize{64, 80}));
    EXPECT_DOUBLE_EQ(f.trim_l, 2);
    EXPECT_DOUBLE_EQ(f.trim_t, 4);
    EXPECT_DOUBLE_EQ(f.anchor_y, 0.15);
    EXPECT_EQ(p.description.frames[2].atlas, 1u);
    EXPECT_DOUBLE_EQ(p.description.frames[2].ref_scale, 0.5);

    // The two written texts are compared with each other, not with k_towers, because a description
    // has no place for the '#' line.
    const AtlasParse again = parse_atlas_description(write_atlas_description(p.description));
    ASSERT_FALSE(again.error);
    EXPECT_EQ(write_atlas_description(again.description), write_atlas_description(p.description));
}

TEST(AtlasDescription, RefusesBrokenTextsWithTheLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Messages are matched in full, with lines counted from 1. The frame outside its atlas misses
    // by one pixel: x 8 plus width 9 is 17 in an atlas 16 wide. `c:a.png` has no leading slash and
    // no `..`, so it needs the refusal of ':', which also keeps kPlaceholderAtlas from clashing
    // with a real file.
    const Case cases[] = {
        {"", "line 1: empty description"},
        {"zq-atlas 2\n", "line 1: not an atlas description"},
        {"zq-atlas 1\nframe a 0 0 1 1 1 1 0 0 0 0 0 0\n", "line 2: frame before any atlas"},
        {"zq-atlas 1\natlas a.png 16 16 1\nframe a 8 8 9 1 1 1 0 0 0 0 0 0\n", "line 3: frame a lies outside its atlas"},
        {"zq-atlas 1\natlas a.png 16 16 1\nframe a 0 0 1 x 1 1 0 0 0 0 0 0\n", "line 3: bad number x"},
        {"zq-atlas 1\natlas ../up.png 16 16 1\n", "line 2: atlas file must stay in its folder: ../up.png"},
        {"zq-atlas 1\natlas /etc/a.png 16 16 1\n", "line 2: atlas file must stay in its folder: /etc/a.png"},
        {"zq-atlas 1\natlas a.png 16 16 0\n", "line 2: bad atlas size or scale"},
        {"zq-atlas 1\natlas c:a.png 16 16 1\n", "line 2: atlas file must stay in its folder: c:a.png"},
        {"zq-atlas 1\nsprite a\n", "line 2: unknown line sprite"},
        {"zq-atlas 1\natlas a.png 16 16 1\nframe a 0 0 1 1\n", "line 3: frame needs NAME and 12 numbers"},
    };
    for (const auto& c : cases) {
        const AtlasParse p = parse_atlas_description(c.text);
        // Stops the test before an empty optional would be dereferenced.
        ASSERT_TRUE(p.error) << c.text;
        EXPECT_EQ(*p.error, c.error);
    }
}

class AtlasDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zq_atlas_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The test's name is part of the path, so tests of this fixture do not share a folder.
        std::filesystem::create_directories(dir);
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // database reads it.
        std::ofstream(dir / "go_towers.atlas") << k_towers;
        std::ofstream(dir / "broken.atlas") << "zq-atlas 1\nframe x\n";
        // The key must equal the path string the database asks for, folder included; otherwise the
        // image counts as absent.
        renderer.files[(dir / "go_towers_1.png").string()] = {256, 128};
        // go_towers_2.png is absent: its frame draws the placeholder.
        hub.add_sink(sink);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    RecordingRenderer renderer;
    LogHub hub{LogOptions{LogLevel::info, false}};
    std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
};

TEST_F(AtlasDbTest, LoadsAGroupOnceAndReleasesItAtTheLastUse) {
    AtlasDb db(hub, dir, &renderer);
    // Later counts are taken relative to this one, since the database already holds a texture
    // before any group is loaded.
    const std::size_t before = renderer.live_textures();  // the placeholder
    EXPECT_FALSE(db.load_group("go_towers"));
    EXPECT_FALSE(db.load_group("go_towers"));
    EXPECT_EQ(db.use_count("go_towers"), 2);
    // Two uses of two images give 2 reads, not 4; the failed attempt at go_towers_2.png is counted
    // too.
    EXPECT_EQ(renderer.loaded.size(), 2u) << "each atlas image is read once";
    EXPECT_EQ(renderer.live_textures(), before + 1);

    const AtlasFrame* f = db.find("tower_archer_0001");
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->texture, 0u);
    EXPECT_EQ(f->group, "go_towers");
    EXPECT_EQ(f->atlas_size, (PixelSize{256, 128}));
    EXPECT_EQ(db.find("tower_holder")->texture, db.placeholder().texture);
    EXPECT_EQ(db.atlas_texture("go_towers_1.png"), f->texture);
    EXPECT_EQ(db.atlas_texture("go_towers_2.png"), 0u) << "an atlas that failed to load has no texture";
    EXPECT_EQ(db.find("tower_holder")->atlas_file, kPlaceholderAtlas);
    EXPECT_EQ(db.atlas_texture(kPlaceholderAtlas), db.placeholder().texture);

    db.release_group("go_towers");
    EXPECT_NE(db.find("tower_archer_0001"), nullptr);
    // Uses go from 1 to 0 here, which frees the frame `f` points to; from now on look names up
    // again.
    db.release_group("go_towers");
    EXPECT_EQ(db.find("tower_archer_0001"), nullptr);
    EXPECT_EQ(db.atlas_texture("go_towers_1.png"), 0u);
    EXPECT_EQ(db.use_count("go_towers"), 0);
    EXPECT_EQ(renderer.live_textures(), before);
    db.release_group("go_towers");  // once too often: nothing
}

TEST_F(AtlasDbTest, ANameInTwoGroupsResolvesByGroupNameWhateverTheLoadOrder) {
    for (const char* g : {"go_a", "go_b"}) {
        std::ofstream(dir / (std::string(g) + ".atlas"))
            << "zq-atlas 1\natlas shared.png 64 64 1\nframe shared 0 0 8 8 8 8 0 0 0 0 0.5 0.5\n"
            << "frame only_" << g << " 8 0 8 8 8 8 0 0 0 0 0.5 0.5\n";
    }
    renderer.files[(dir / "shared.png").string()] = {64, 64};
    for (const bool a_first : {true, false}) {
        SCOPED_TRACE(a_first ? "go_a first" : "go_b first");
        AtlasDb db(hub, dir, &renderer);
        for (const char* g : a_first ? std::array{"go_a", "go_b"} : std::array{"go_b", "go_a"})
            ASSERT_FALSE(db.load_group(g));
        ASSERT_TRUE(db.find("only_go_a") && db.find("only_go_b"));
        // Two groups of two frames make four, but `shared` is indexed once, leaving 3.
        EXPECT_EQ(db.size(), 3u);
        EXPECT_EQ(db.find("shared")->group, "go_a");
        EXPECT_EQ(db.atlas_texture("shared.png"), db.find("only_go_a")->texture);
        // The entry of go_b, hidden until now, must come back rather than vanish with go_a.
        db.release_group("go_a");
        EXPECT_EQ(db.find("shared")->group, "go_b");
        EXPECT_EQ(db.atlas_texture("shared.png"), db.find("only_go_b")->texture);
    }
}

TEST_F(AtlasDbTest, AMissingImageLogsOnceAndDrawsThePlaceholder) {
    AtlasDb db(hub, dir, &renderer);
    ASSERT_FALSE(db.load_group("go_towers"));
    // Drops whatever the load logged, so the single record expected below can only come from the
    // two get calls.
    sink->clear();
    const AtlasFrame& a = db.get("tower_mage_0001");
    const AtlasFrame& b = db.get("tower_mage_0001");
    EXPECT_EQ(&a, &db.placeholder());
    EXPECT_EQ(&b, &db.placeholder());
    EXPECT_NE(a.texture, 0u);
    ASSERT_EQ(sink->records().size(), 1u);
    EXPECT_NE(sink->records()[0].text.find("Image not found tower_mage_0001"), std::string::npos);
    EXPECT_EQ(db.missing(), (std::vector<std::string>{"tower_mage_0001"}));
    EXPECT_EQ(db.find("tower_mage_0001"), nullptr);
}

TEST_F(AtlasDbTest, GroupsThatCannotBeReadAreReportedAndLoadNothing) {
    AtlasDb db(hub, dir, &renderer);
    const auto missing = db.load_group("go_nothing");
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("cannot be read"), std::string::npos);
    const auto broken = db.load_group("broken");
    ASSERT_TRUE(broken);
    // `frame x` lacks its 12 numbers as well; the missing atlas has to be reported first.
    EXPECT_NE(broken->find("line 2: frame before any atlas"), std::string::npos);
    EXPECT_EQ(db.use_count("broken"), 0);
    EXPECT_EQ(db.size(), 0u);
    EXPECT_EQ(sink->records().size(), 2u);
}

TEST(AtlasDbPlaceholder, IsACheckerOfMagentaAndBlack) {
    const RgbaImage img = placeholder_image();
    ASSERT_EQ(img.w, 16);
    EXPECT_EQ(img.at(0, 0)[0], 255);
    EXPECT_EQ(img.at(0, 0)[1], 0);
    // Four pixels to the right the colour flips to black, and four down from there it is magenta
    // again.
    EXPECT_EQ(img.at(4, 0)[0], 0);
    EXPECT_EQ(img.at(4, 4)[2], 255);
}

}  // namespace
}  // namespace zq

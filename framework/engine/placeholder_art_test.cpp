/*
 * Checks the road from data files to packed atlases. An ArtCatalogue collects image names from
 * tables and layouts, and the tests compare the group, family, frame and size it works out for
 * them with lists of expected entries. Some of that input is a fixture on disk, some is written to
 * a temporary folder by the test itself. The GeneratedArt suite then builds one catalogue and the
 * atlases of its groups a single time, and its tests share both and only read them. The last tests
 * look at pixels of drawn placeholders.
 */
#include "framework/engine/placeholder_art.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace zq {
namespace {

// Folders holding data the game reads; run from the repository root.
const std::vector<std::string> k_data_folders = {"data", "framework/engine/testdata",
                                                 "framework/world/testdata/level_fixture"};

// A number at the end of a name is not enough to make a frame: button_resume_0003 is expected with
// frame 0, but door_fixture_0003 with frame 3.
TEST(ArtCatalogue, CollectsFramesSpritesAndLayoutImagesByGroup) {
    ArtCatalogue c;
    c.collect("framework/engine/testdata/art");
    c.finish();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list. The same form is used further down.
    EXPECT_TRUE(c.errors().empty()) << c.errors().front();
    struct Want {
        const char* name;
        const char* group;
        ArtFamily family;
        int frame;
    };
    const Want wants[] = {
        {"enemy_test_goblin_0001", "go_enemies_test", ArtFamily::unit, 1},
        {"enemy_test_goblin_0007", "go_enemies_test", ArtFamily::unit, 7},
        {"shadow_small", "common", ArtFamily::decal, 0},
        {"tower_holder_grass", "common", ArtFamily::tower, 0},
        {"popup_bg_frame", "gui", ArtFamily::gui, 0},
        {"button_resume_0003", "gui", ArtFamily::gui, 0},
        {"toggle_sound_off", "gui", ArtFamily::gui, 0},
        {"tooltip_bg_lt", "gui", ArtFamily::gui, 0},
        {"tooltip_bg_rb", "gui", ArtFamily::gui, 0},
        {"hud_plate_fixture", "gui", ArtFamily::gui, 0},
        {"button_fixture_0001", "gui", ArtFamily::gui, 0},
        {"button_fixture_0002", "gui", ArtFamily::gui, 0},
        {"door_fixture_0001", "gui", ArtFamily::gui, 1},
        {"door_fixture_0003", "gui", ArtFamily::gui, 3},
    };
    for (const Want& w : wants) {
        auto it = c.images().find(w.name);
        // ASSERT leaves the test on failure, which keeps the lines below from dereferencing end().
        ASSERT_NE(it, c.images().end()) << w.name;
        EXPECT_EQ(it->second.group, w.group) << w.name;
        EXPECT_EQ(it->second.family, w.family) << w.name;
        EXPECT_EQ(it->second.frame, w.frame) << w.name;
    }
    EXPECT_FALSE(c.images().contains("enemy_test_goblin_walk")) << "an animation key is its frames, not an image";
    EXPECT_FALSE(c.images().contains("enemy_test_goblin_0008"));
    EXPECT_EQ(c.images().at("popup_bg_frame").size, (PixelSize{320, 200}));
    EXPECT_EQ(c.images().at("hud_plate_fixture").size, (PixelSize{200, 70})) << "a layout's literal size";
    EXPECT_FALSE(c.images().contains("door_fixture_0004"));
    EXPECT_FALSE(c.images().contains("not_an_image_fixture")) << "a key that only ends like an image key";
    EXPECT_FALSE(c.images().contains("none")) << "text inside a string is no key";
    // With 0001 and 0007 present and 0008 absent, a count of seven fits the run 1 to 7 and leaves
    // no room for a stray name such as the animation key.
    EXPECT_EQ(c.group("go_enemies_test").size(), 7u);
}

// A data folder of skeletons in a temporary folder, removed afterwards.
struct SkeletonFolder {
    // The running test's name is part of the path, so two tests with the same seed get different
    // folders. current_test_info() is null while no test runs, so create this object inside a test
    // body.
    std::filesystem::path root = std::filesystem::temp_directory_path() /
                                 ("zq_art_skeletons_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A file stream creates no folders, so the one subfolder the tests write into has to exist
    // before write() is called.
    SkeletonFolder() { std::filesystem::create_directories(root / "exoskeletons" / "go_towers_owl"); }
    // Runs on an early return from a failed ASSERT as well, so no files are left for a later run
    // to collect.
    ~SkeletonFolder() { std::filesystem::remove_all(root); }
    // `rel` is taken from the exoskeletons folder, not from `root`. The stream is a temporary that
    // closes at the end of the statement, so the file is complete before a catalogue reads it.
    void write(const std::string& rel, const std::string& text) const {
        std::ofstream(root / "exoskeletons" / rel) << text;
    }
};

// Builds a small skeleton definition in which `part` appears three times: as key and name in the
// parts table, and in the single frame of the "idle" animation. The name is pasted in unescaped,
// so it must hold no quote or backslash.
std::string definition_with(const std::string& part) {
    return "return {parts = {[\"" + part + "\"] = {name = \"" + part + "\", offsetX = 0, offsetY = 0}}, animations = {" +
           "{name = \"idle\", frames = {{parts = {{name = \"" + part +
           "\", xform = {x = 0, y = 0, sx = 1, sy = 1, r = 0, kx = 0, ky = 0}}}}}}}}";
}

TEST(ArtCatalogue, CollectsEverySkeletonPartInTheFormTheRuntimeReads) {
    SkeletonFolder f;
    f.write("stage_7_bushDef.tbl", definition_with("stage_7_bush_asst_stage7_leaves_f02"));
    f.write("stage_12_doorDef.tbl", definition_with("stage_12_door_asst_stage12_door"));
    f.write("SplashLogoDef.tbl", definition_with("SplashLogo_asst_logo_body"));
    f.write("go_towers_owl/owl_wingsDef.tbl", definition_with("owl_wings_asst_feather"));
    // Where a loaded form exists beside the definition, the runtime reads it
    // and never the definition.
    f.write("stage_3_sheepDef.exo3", "return {parts = {{\"stage_3_sheep_asst_sheep_f04\"}}, animations = {}}");
    f.write("stage_3_sheepDef.tbl", definition_with("stage_3_sheep_asst_never_read"));
    ArtCatalogue c;
    c.collect(f.root);
    c.finish();
    EXPECT_EQ(c.errors(), std::vector<std::string>{});
    struct Want {
        const char* name;
        const char* group;
        int frame;
    };
    // The group comes from the file's name or place: stage_7_bush gives go_stage07, padded to two
    // digits, owl_wings takes its folder go_towers_owl, and SplashLogo, with neither, falls to
    // exoskeletons. The frame is the number after a final "_f", so "_f02" gives 2 and a name
    // without it gives 0.
    const Want wants[] = {
        {"stage_7_bush_asst_stage7_leaves_f02", "go_stage07", 2},
        {"stage_12_door_asst_stage12_door", "go_stage12", 0},
        {"SplashLogo_asst_logo_body", "exoskeletons", 0},
        {"owl_wings_asst_feather", "go_towers_owl", 0},
        {"stage_3_sheep_asst_sheep_f04", "go_stage03", 4},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const auto it = c.images().find(w.name);
        ASSERT_NE(it, c.images().end());
        EXPECT_EQ(it->second.group, w.group);
        EXPECT_EQ(it->second.frame, w.frame);
    }
    EXPECT_EQ(c.images().size(), std::size(wants)) << "the definition hidden by the loaded form is not read";

    // Written only now, so that the first catalogue could be checked for no errors at all.
    f.write("brokenDef.tbl", "return {parts = 3}");
    ArtCatalogue refused;
    // Reads the whole folder again, so exactly one error also shows that the good definitions
    // beside the broken one are still accepted. The error is there without finish().
    refused.collect(f.root);
    ASSERT_EQ(refused.errors().size(), 1u);
    EXPECT_NE(refused.errors()[0].find("brokenDef.tbl"), std::string::npos);
}

// The smallest size is taken for each side on its own: widths 1200, 760 and 900 give 760, heights
// 700, 480 and 300 give 300, and 760 x 300 is the size of no single layout. The banner keeps 1200
// x 700, which holds only if a_big.zui is read first.
TEST(ArtCatalogue, ANineSliceImageTakesTheSmallestSizeItsLayoutsGiveItAndAnotherImageItsFirst) {
    SkeletonFolder f;
    // Writes straight into the root, since write() would put the layout among the skeletons. Both
    // images get the same size in each file, so only their names can make the results differ.
    const auto layout = [&](const std::string& name, int w, int h) {
        std::ofstream(f.root / name) << "return { children = {\n"
                                     << "  { image_name = \"ui_9slice_panel_bg_\", size = v(" << w << ", " << h << ") },\n"
                                     << "  { image_name = \"ui_image_banner_\", size = v(" << w << ", " << h << ") },\n} }\n";
    };
    layout("a_big.zui", 1200, 700);
    layout("b_small.zui", 760, 480);
    layout("c_wide.zui", 900, 300);
    ArtCatalogue c;
    c.collect(f.root);
    // Gives a default size for a missing name, so a lost image shows up as a failed comparison
    // instead of a dereferenced end().
    const auto size = [&](const char* name) {
        const auto it = c.images().find(name);
        return it == c.images().end() ? PixelSize{} : it->second.size;
    };
    EXPECT_EQ(size("ui_9slice_panel_bg_").w, 760);
    EXPECT_EQ(size("ui_9slice_panel_bg_").h, 300);
    EXPECT_EQ(size("ui_image_banner_").w, 1200);
    EXPECT_EQ(size("ui_image_banner_").h, 700);
}

// A button and its children written on one line: each image takes the size
// of its own record, not the first size on the line (the parent's).
TEST(ArtCatalogue, AnImageOnALineOfNestedRecordsTakesItsOwnRecordsSize) {
    SkeletonFolder f;
    // Record b gives its size before its image name and children; record c gives its size last,
    // after a child that has a size of its own. Together they cover both orders in which a
    // parent's and a child's size can be mixed up.
    std::ofstream(f.root / "inline.zui")
        << "return { children = {\n"
        << "  { id = \"b\", size = v(290, 106), default_image_name = \"ui_button_face_0001\", children = { "
        << "{ image_name = \"ui_image_logo_\", pos = v(16, 25), size = v(56, 56) }, { image_name = \"ui_image_bare_\" } } },\n"
        << "  { id = \"c\", children = { { image_name = \"ui_image_tail_\", size = v(30, 20) } }, default_image_name = \"ui_button_after_0001\", size = v(80, 40) },\n"
        << "} }\n";
    ArtCatalogue c;
    c.collect(f.root);
    struct Want {
        const char* name;
        int w, h;
    };
    // ui_image_bare_ has no size in its record and stays 0 x 0 instead of inheriting 290 x 106.
    // ui_button_after_0001 gets 80 x 40, not the 30 x 20 of the child closed before it.
    const Want wants[] = {{"ui_button_face_0001", 290, 106}, {"ui_image_logo_", 56, 56}, {"ui_image_bare_", 0, 0},
                          {"ui_image_tail_", 30, 20},        {"ui_button_after_0001", 80, 40}};
    for (const Want& w : wants) {
        SCOPED_TRACE(w.name);
        const auto it = c.images().find(w.name);
        ASSERT_NE(it, c.images().end());
        EXPECT_EQ(it->second.size.w, w.w);
        EXPECT_EQ(it->second.size.h, w.h);
    }
}

TEST(ArtCatalogue, SortsNamesIntoFamiliesByTheirWords) {
    struct Case {
        const char* name;
        const char* group;
        ArtFamily family;
    };
    // Whole words count, not parts of them: arrow_0001 is a bullet even in a tower group, while
    // rarrow is not and ends as a decal. Where the name says nothing, the group decides, which is
    // why mystery_0001 stands here twice with different answers.
    const Case cases[] = {
        {"tower_archer_lvl1_0001", "go_towers", ArtFamily::tower},
        {"arrow_0001", "go_towers", ArtFamily::bullet},
        {"enemy_goblin_0003", "go_enemies_common", ArtFamily::unit},
        {"hero_alric_0001", "go_heroes", ArtFamily::unit},
        {"decal_blood_0002", "common", ArtFamily::decal},
        {"button_start", "common", ArtFamily::gui},
        {"anything", "gui", ArtFamily::gui},
        {"rarrow", "common", ArtFamily::decal},
        {"mystery_0001", "go_towers", ArtFamily::tower},
        {"mystery_0001", "go_enemies_update1", ArtFamily::unit},
    };
    for (const auto& c : cases) EXPECT_EQ(ArtCatalogue::family_for(c.name, c.group), c.family) << c.name;
}

// A sheet's frames take its name's family; a sheet whose name tells none,
// in a group that makes it a decal, takes its animation's when that is a
// unit's walk or fight, but not a hit or stun drawn over one.
TEST(ArtCatalogue, FramesOfASheetThatNamesNothingGoByTheirAnimation) {
    struct Case {
        const char* prefix;
        const char* key;
        const char* group;
        ArtFamily family;
    };
    // The mystery rows mark the limits of the animation's say: mystery_idle names no unit, so the
    // decal stays, and hero_walk cannot overrule a group that already means tower. In the last two
    // rows the sheet's own name settles the family, whatever the enemy_ key says.
    const Case cases[] = {
        {"Knight", "stage11_soldier_walk", "go_stage11", ArtFamily::unit},
        {"Stage12_Militia", "soldier_stage_14_militia_attack", "go_stage14", ArtFamily::unit},
        {"black burn_layers_attack_hit", "enemy_boss_stage_15_attack_1_hit_run", "go_stage15", ArtFamily::decal},
        {"black burn_layers_towerstun", "enemy_boss_stage_15_attack_2_stun_run", "go_stage15", ArtFamily::decal},
        {"mystery", "mystery_idle", "go_stage02", ArtFamily::decal},
        {"mystery", "hero_walk", "go_towers_x", ArtFamily::tower},
        {"archers_tower", "enemy_idle", "go_towers_archers", ArtFamily::tower},
        {"decal_blood", "enemy_blood", "common", ArtFamily::decal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtCatalogue::family_of_frames(c.prefix, c.key, c.group), c.family) << c.prefix << " / " << c.key;
}

// Every image the data names, generated, read back through the description.
class GeneratedArt : public ::testing::Test {
protected:
    // Runs once before the suite's first test. Each collect() adds to the same catalogue, and the
    // groups are generated only after finish(). No drawer is passed, so the atlases hold
    // placeholders, which later tests redraw for comparison.
    static void SetUpTestSuite() {
        catalogue = new ArtCatalogue;
        for (const auto& f : k_data_folders) catalogue->collect(f);
        catalogue->collect("framework/engine/testdata/art");
        catalogue->finish();
        for (const std::string& g : catalogue->groups()) groups->push_back(generate_group(*catalogue, g));
    }
    static void TearDownTestSuite() {
        delete catalogue;
        // The vector is emptied, not deleted, because it is allocated only once, below. Setup
        // appends to it, so without this a repeated run of the suite would hold every group twice.
        groups->clear();
    }
    static ArtCatalogue* catalogue;
    static std::vector<GeneratedGroup>* groups;
};
ArtCatalogue* GeneratedArt::catalogue = nullptr;
std::vector<GeneratedGroup>* GeneratedArt::groups = new std::vector<GeneratedGroup>;

TEST_F(GeneratedArt, EveryNameTheDataReferencesHasAFrame) {
    // The broken tables of the animation tests are the only files refused.
    for (const std::string& e : catalogue->errors()) EXPECT_NE(e.find("go_broken"), std::string::npos) << e;
    // Keeps the loops below from passing on an empty or nearly empty catalogue, as when the data
    // folders are not found.
    ASSERT_GT(catalogue->images().size(), 50u);
    std::set<std::string> framed;
    for (const GeneratedGroup& g : *groups) {
        // The description goes through its text form and back, so the names checked are those that
        // a reader of the written file would get.
        const AtlasParse p = parse_atlas_description(write_atlas_description(g.description));
        ASSERT_FALSE(p.error) << g.group << ": " << *p.error;
        for (const AtlasFrame& f : p.description.frames) framed.insert(f.name);
    }
    for (const auto& [name, img] : catalogue->images()) EXPECT_TRUE(framed.contains(name)) << name;
    // Every catalogue name was found above, so equal counts mean the two sets are the same and no
    // frame has a name unknown to the catalogue.
    EXPECT_EQ(framed.size(), catalogue->images().size());
}

TEST_F(GeneratedArt, FramesHoldTheirTrimmedPixelsWithoutOverlapBesideAWhiteCorner) {
    for (const GeneratedGroup& g : *groups) {
        for (std::size_t a = 0; a < g.images.size(); ++a) {
            const RgbaImage& atlas = g.images[a];
            EXPECT_LE(atlas.w, kMaxAtlasSide);
            EXPECT_EQ(atlas.at(1, 1)[0], 255);
            EXPECT_EQ(atlas.at(2, 2)[3], 255);
            std::vector<PixelRect> placed;
            for (const AtlasFrame& f : g.description.frames) {
                // The description lists the frames of all the group's atlases together; rectangles
                // can only collide within one atlas.
                if (f.atlas != a) continue;
                EXPECT_GE(f.rect.x + f.rect.y, kCornerDotBlock) << f.name << " covers the corner block";
                for (const PixelRect& r : placed) {
                    // Two rectangles are apart when one ends at or before the start of the other
                    // on either axis. Touching is allowed: a frame 5 wide at x = 10 and another at
                    // x = 15 pass.
                    const bool apart = f.rect.x >= r.x + r.w || r.x >= f.rect.x + f.rect.w || f.rect.y >= r.y + r.h ||
                                       r.y >= f.rect.y + f.rect.h;
                    EXPECT_TRUE(apart) << f.name << " overlaps another frame";
                }
                // Added after the comparison, so a frame is not tested against itself and each
                // pair is looked at once.
                placed.push_back(f.rect);
                // The packed rectangle is the untrimmed image less its trim.
                EXPECT_EQ(f.rect.w + f.trim_l + f.trim_r, f.size.w) << f.name;
                EXPECT_EQ(f.rect.h + f.trim_t + f.trim_b, f.size.h) << f.name;
                // The group's roads must be passed here too, or a stage's ground would be redrawn
                // without the roads it has in the atlas.
                const RgbaImage full = draw_placeholder(catalogue->images().at(f.name), catalogue->roads(g.group));
                const int cx = static_cast<int>(f.rect.w / 2), cy = static_cast<int>(f.rect.h / 2);
                const std::uint8_t* in_atlas =
                    atlas.at(static_cast<int>(f.rect.x) + cx, static_cast<int>(f.rect.y) + cy);
                // The same point in both pictures: the trim is what the atlas left out, so it is
                // added back here. With trim_l 3 and a packed width of 10, column 5 of the frame
                // is column 8 of the full image.
                const std::uint8_t* drawn = full.at(static_cast<int>(f.trim_l) + cx, static_cast<int>(f.trim_t) + cy);
                EXPECT_TRUE(std::equal(in_atlas, in_atlas + 4, drawn)) << f.name;
            }
        }
    }
}

TEST_F(GeneratedArt, IsTheSameEveryRunAndEveryImageLooksItsOwn) {
    const GeneratedGroup again = generate_group(*catalogue, groups->front().group);
    EXPECT_EQ(write_atlas_description(again.description), write_atlas_description(groups->front().description));
    // Must stop the test on a mismatch, since the next line indexes the first atlas of both.
    ASSERT_EQ(again.images.size(), groups->front().images.size());
    EXPECT_EQ(again.images[0].pixels, groups->front().images[0].pixels);

    // Keyed by the pixels' bytes as a string: a map of byte vectors trips a
    // false overread warning in the standard library's comparison.
    std::map<std::string, std::string> seen;
    for (const auto& [name, img] : catalogue->images()) {
        // Drawn without roads, so stage grounds too have to differ by more than the roads on them.
        const std::vector<std::uint8_t> pixels = draw_placeholder(img).pixels;
        // emplace leaves an existing entry alone and returns it, so on a clash `at` gives the name
        // of the earlier image with the same pixels.
        const auto [at, fresh] = seen.emplace(std::string(pixels.begin(), pixels.end()), name);
        EXPECT_TRUE(fresh) << name << " and " << at->second << " gave the same picture";
    }
}

TEST(ArtCatalogue, AStageBackgroundShowsTheRoadsOfItsPaths) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("zq_art_roads_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(root / "levels");
    std::ofstream(root / "levels" / "level07_data.tbl")
        << "return {entities_list = {{template = \"decal_background\", pos = v(512, 384), "
           "[\"render.sprites[1].name\"] = \"Stage07_0001\"}}}";
    // One path of one lane along y = 100, and a spawn node far off the field.
    std::ofstream(root / "levels" / "level07_paths.tbl")
        << "return {paths = {{{{x = 100, y = 100}, {x = 300, y = 100}, {x = 90000, y = 100}}}}}";
    ArtCatalogue c;
    c.collect(root);
    c.finish();
    // The catalogue has read all it needs, and removing the folder before the first ASSERT means a
    // failure leaves nothing behind.
    std::filesystem::remove_all(root);
    ASSERT_TRUE(c.errors().empty()) << c.errors().front();
    const ArtImage& bg = c.images().at("Stage07_0001");
    EXPECT_EQ(bg.group, "go_stage07_bg");
    // The three nodes form one road, not one road for each stretch between them.
    ASSERT_EQ(c.roads(bg.group).size(), 1u);
    const RgbaImage img = draw_placeholder(bg, c.roads(bg.group));
    // The reference stage in the middle, a band of ground round it.
    ASSERT_EQ(img.w, 1024 + 2 * k_ground_bleed_x);
    ASSERT_EQ(img.h, 768 + 2 * k_ground_bleed_y);
    // Takes stage coordinates with y upwards from the bottom left of the reference stage, while
    // image rows run downwards. For wy = 0 the row is 767 + k_ground_bleed_y, the stage's last;
    // for wy = 767 it is k_ground_bleed_y, its first. Negative values reach into the band.
    const auto at = [&](int wx, int wy) {
        const auto* p = img.at(wx + k_ground_bleed_x, img.h - 1 - k_ground_bleed_y - wy);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(200, 100), at(299, 103)) << "one road colour along the lane";
    EXPECT_NE(at(200, 100), at(201, 150)) << "the ground off the road";
    EXPECT_EQ(at(201, 150), at(201, 600));
    // x = 1000 lies past the second node at 300, so only the stretch towards x = 90000 can colour
    // it. A far node must therefore be clipped, not dropped.
    EXPECT_EQ(at(1000, 101), at(200, 100)) << "the lane runs on towards the far node";
    EXPECT_EQ(at(1024 + k_ground_bleed_x - 5, 100), at(200, 100)) << "and over the band to the image's edge";
    EXPECT_EQ(at(-k_ground_bleed_x + 20, 150), at(201, 150)) << "the band is ground too";
}

TEST(PlaceholderArt, GuiImagesCarryTheirNameAndFramesTheirNumber) {
    ArtImage gui{"ok", "gui", ArtFamily::gui, {}, 0};
    const RgbaImage g = draw_placeholder(gui);
    EXPECT_EQ(g.w, 24);  // the narrowest panel
    int ink = 0;
    for (int y = 0; y < g.h; ++y) {
        // Each comparison chain yields 0 or 1, so the sum counts the pixels whose red, green and
        // blue are all zero.
        for (int x = 0; x < g.w; ++x) ink += g.at(x, y)[0] == 0 && g.at(x, y)[1] == 0 && g.at(x, y)[2] == 0;
    }
    EXPECT_GT(ink, 10) << "letters drawn in black";

    ArtImage f1{"enemy_x_0001", "g", ArtFamily::unit, {}, 1};
    ArtImage f1_again = f1;
    f1_again.frame = 2;  // same name, other number: only the number tells them apart
    EXPECT_NE(draw_placeholder(f1).pixels, draw_placeholder(f1_again).pixels);
    // Two glyphs of 3 pixels and a gap of 1 between them, with no gap after the last: 3 + 1 + 3 =
    // 7.
    EXPECT_EQ(pixel_text_width("12", 1), 7);
}

}  // namespace
}  // namespace zq

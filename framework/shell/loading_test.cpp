/*
 * Checks the scale arithmetic directly and the loader through fake texture and sound databases.
 * The fakes record load requests and count uses per group, and a test can name exactly which
 * folder holds which group, so the search order shows in the folder that was picked.
 */
#include "framework/shell/loading.hpp"

#include <gtest/gtest.h>

#include "framework/shell/director_fakes.hpp"

namespace zq {
namespace {

TEST(TextureScale, ReferenceHeightOverTheArtSet) {
    LogHub logs;
    Logger log(logs, "director");
    struct Case {
        const char* texture_size;
        const char* item;
        double ref_res;
        std::optional<std::string> forced;
        double expected;
    };
    // The iphonehd rows show the item factor: 768 / 960 is 0.8 for the map, while the game and its
    // editor divide that by 0.95. The forced "ipadhd_x" is cut at the underscore and wins over
    // iphonehd, giving 0.5.
    const Case cases[] = {
        {"ipadhd", "game", 768, std::nullopt, 0.5},
        {"iphonehd", "game", 768, std::nullopt, 768.0 / 960 / 0.95},
        {"iphonehd", "game_editor", 768, std::nullopt, 768.0 / 960 / 0.95},
        {"iphonehd", "map", 768, std::nullopt, 0.8},
        {"ipadhd_low", "map", 768, std::nullopt, 0.5},
        {"iphonehd", "game", 768, std::string("ipadhd_x"), 0.5},
        {"fullhd", "slots", 1080, std::nullopt, 1},
        {"unknown", "map", 768, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(texture_scale(c.texture_size, c.item, c.ref_res, c.forced, log), c.expected, 1e-9)
            << c.texture_size << " " << c.item;
    }
    EXPECT_NEAR(texture_scale("iphonehd", "game", 768, std::nullopt, log), 0.842105, 1e-6);
}

// The loader keeps references to the rig's databases, so the rig has to outlive any loader it
// makes.
struct LoaderRig {
    LogHub logs;
    FakeTextureGroups textures;
    FakeSoundGroups sounds;
    GroupLoader loader(ArtFolders folders) { return GroupLoader(logs, textures, sounds, std::move(folders)); }
};

TEST(GroupLoader, GroupMissingInTheTargetFolderComesFromTheFirstFallbackThatHasIt) {
    LoaderRig rig;
    rig.textures.every_folder_has_all = false;
    rig.textures.present = {{"hd/images/ipadhd", "go_towers_archer"}, {"lo/images/iphone", "go_towers_archer"}};
    // The first fallback builds the path "lo/images/images/x", which holds nothing, so the search
    // moves on. Both later ones have the archer group, and the earlier of them, "hd", must win.
    GroupLoader loader = rig.loader({"target", {{"lo/images", "x"}, {"hd", "ipadhd"}, {"lo", "iphone"}}, {}});
    auto rows = loader.load_textures({"go_towers_archer", "missing"}, "iphonehd", 768, false, "game");
    ASSERT_EQ(rig.textures.loads.size(), 2u);
    // The fallback's art set gives the scale, without the iphonehd factor.
    EXPECT_EQ(rig.textures.loads[0], "go_towers_archer@0.5 from hd/images/ipadhd");
    // Missing everywhere: asked of the last folder tried, at the start set's scale.
    EXPECT_EQ(rig.textures.loads[1], format("missing@%s from lo/images/iphone", 768.0 / 960 / 0.95));
    ASSERT_EQ(rows.size(), 2u);
    // The row must carry the fallback's 0.5, since release passes the row's scale on.
    EXPECT_EQ(rows[0].scale, 0.5);
}

TEST(GroupLoader, OverrideFoldersNestInTheirOrder) {
    struct Case {
        std::set<std::pair<std::string, std::string>> present;
        const char* folder;
    };
    const std::string base = "t/images/ipadhd";
    // In the fourth case "a" is found first, and "b" is then looked for beneath it; the "b" beside
    // "a" is not used. In the last case "a" is missing, so "b" is found directly below the base.
    const Case cases[] = {
        {{{base, "g"}}, "t/images/ipadhd"},
        {{{base + "/_ov/a", "g"}}, "t/images/ipadhd/_ov/a"},
        {{{base + "/_ov/a", "g"}, {base + "/_ov/a/_ov/b", "g"}}, "t/images/ipadhd/_ov/a/_ov/b"},
        {{{base + "/_ov/a", "g"}, {base + "/_ov/b", "g"}}, "t/images/ipadhd/_ov/a"},
        {{{base + "/_ov/b", "g"}}, "t/images/ipadhd/_ov/b"},
    };
    for (const Case& c : cases) {
        LoaderRig rig;
        rig.textures.every_folder_has_all = false;
        rig.textures.present = c.present;
        GroupLoader loader = rig.loader({"t", {}, {"a", "b"}});
        EXPECT_EQ(loader.find_folder("g", "ipadhd").first, c.folder);
    }
}

TEST(GroupLoader, ReleaseRowsUndoExactlyTheLoads) {
    LoaderRig rig;
    GroupLoader loader = rig.loader({"t", {}, {}});
    // The second name holds the mark twice, so a replacement that stopped after the first would
    // leave "map_fr_LOCALE".
    auto rows = loader.load_textures({"gui_LOCALE", "map_LOCALE_LOCALE"}, "ipadhd", 768, true, "map", "fr");
    auto sounds = loader.load_sounds({"map", "common"}, std::string("stream"));
    EXPECT_EQ(rig.sounds.source_mode, std::optional<std::string>("stream"));
    // Both queues are polled until they report done, so that the queued loads have been counted
    // before the uses are read.
    while (!rig.textures.queue_done()) {
    }
    while (!rig.sounds.queue_done()) {
    }
    EXPECT_EQ(rig.textures.uses.at("gui_fr"), 1);
    EXPECT_EQ(rig.textures.uses.at("map_fr_fr"), 1);
    loader.release(rows);
    loader.release(sounds);
    // Every count must return to exactly 0: a missing release would leave it above, a double one
    // would not balance.
    for (const auto& [group, uses] : rig.textures.uses) EXPECT_EQ(uses, 0) << group;
    for (const auto& [group, uses] : rig.sounds.uses) EXPECT_EQ(uses, 0) << group;
}

}  // namespace
}  // namespace zq

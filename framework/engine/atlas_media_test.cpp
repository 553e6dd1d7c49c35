/*
 * Checks the image and shader databases through their public calls. The image test walks one
 * database through loading a group, releasing it, and adding and removing a run-time image, and
 * after each step compares the plain lookup with the one that remembers answers. The steps build
 * on each other, so their order matters.
 */
#include "framework/engine/atlas_media.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zq {
namespace {

TEST(AtlasImageDb, GivesRecordsOfLoadedFramesAndOfAddedImages) {
    const auto dir = std::filesystem::temp_directory_path() / "zq_atlas_media_test";
    std::filesystem::create_directories(dir);
    // The frame's full size is its rectangle plus the trims: 30 + 1 + 3 = 34 wide and 40 + 2 + 2 =
    // 44 high.
    std::ofstream(dir / "g.atlas") << "zq-atlas 1\natlas g_1.png 128 64 0.5\n"
                                      "frame hero_0001 10 20 30 40 34 44 1 2 3 2 0.5 0.1\n";
    LogHub hub{LogOptions{LogLevel::info, false}};
    AtlasDb atlases(hub, dir);
    AtlasImageDb images(atlases);
    // The lookup by interned name remembers answers, misses included; every
    // change of the loaded groups or the added images must reach it.
    const Name hero("hero_0001");
    // Asking before the group is loaded plants a miss in the name cache, which the load below has
    // to clear.
    EXPECT_EQ(images.s("hero_0001"), nullptr);
    EXPECT_EQ(images.image(hero), nullptr);
    ASSERT_FALSE(atlases.load_group("g"));
    const auto d = images.s("hero_0001");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(images.image(hero), d);
    EXPECT_EQ(d->quad, (std::array<double, 4>{10, 20, 30, 40}));
    EXPECT_EQ(d->trim, (std::array<double, 4>{1, 2, 3, 2}));
    EXPECT_DOUBLE_EQ(d->size.x, 34);
    EXPECT_DOUBLE_EQ(d->ref_scale, 0.5);
    EXPECT_EQ(d->atlas, "g_1.png") << "an atlas frame is never drawn as a corner-dot bar";
    EXPECT_EQ(images.s("hero_0001"), d) << "one record per frame";

    atlases.release_group("g");
    EXPECT_EQ(images.s("hero_0001"), nullptr);
    EXPECT_EQ(images.image(hero), nullptr);

    auto text = std::make_shared<ImageDesc>();
    text->name = "label_1";
    const Name label("label_1");
    EXPECT_EQ(images.image(label), nullptr);
    images.add("label_1", text, "texts", 1);
    EXPECT_EQ(images.s("label_1"), text);
    EXPECT_EQ(images.image(label), text);
    images.remove("label_1");
    // Removing a name that is already gone must do nothing.
    images.remove("label_1");
    EXPECT_EQ(images.s("label_1"), nullptr);
    EXPECT_EQ(images.image(label), nullptr);
    std::filesystem::remove_all(dir);
}

TEST(EffectShaderDb, KnowsTheEffectsBehindItsShaders) {
    EffectShaderDb db;
    const auto glow = db.get("p_glow");
    EXPECT_EQ(db.get("p_glow"), glow);
    ASSERT_NE(db.effect(glow.get()), nullptr);
    EXPECT_EQ(db.effect(glow.get())->kind, EffectKind::glow);
    const auto custom = db.get("p_custom_water");
    EXPECT_EQ(custom->name, "p_custom_water");
    EXPECT_EQ(db.effect(custom.get()), nullptr);
    // It has the same name but another address: effects are found by the shader object, not by its
    // name.
    const Shader stranger{"p_glow"};
    EXPECT_EQ(db.effect(&stranger), nullptr);
}

}  // namespace
}  // namespace zq

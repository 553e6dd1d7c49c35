#include "framework/shell/director_adapters.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "framework/engine/recording_renderer.hpp"

namespace zq {
namespace {

// Two asset folders, each with its own description of group "g".
struct AtlasFolders {
    AtlasFolders() {
        for (const char* sub : {"a", "b"}) {
            std::filesystem::create_directories(root / sub);
            AtlasDescription d;
            d.atlases.push_back({std::string("g_") + sub + ".png", {64, 64}, 1});
            AtlasFrame f;
            f.name = std::string("frame_") + sub;
            f.rect = {0, 0, 8, 8};
            f.size = {8, 8};
            d.frames.push_back(f);
            std::ofstream(root / sub / "g.atlas") << write_atlas_description(d);
        }
    }
    ~AtlasFolders() { std::filesystem::remove_all(root); }
    std::filesystem::path root = std::filesystem::temp_directory_path() / "zq_director_atlas_test";
};

TEST(AtlasTextureGroups, ReleasesPairWithLoadsFolderByFolder) {
    AtlasFolders folders;
    LogHub logs;
    AtlasTextureGroups groups(logs, nullptr);
    const std::string a = (folders.root / "a").string(), b = (folders.root / "b").string();
    EXPECT_TRUE(groups.has_group(a, "g"));
    EXPECT_FALSE(groups.has_group(a, "h"));
    groups.queue(0.5, a, "g");
    groups.queue(0.5, b, "g");
    EXPECT_FALSE(groups.queue_done());
    EXPECT_TRUE(groups.queue_done());
    EXPECT_EQ(groups.last_preloaded_group_names(), (std::vector<std::string>{"g", "g"}));
    ASSERT_TRUE(groups.database(a) && groups.database(b));
    EXPECT_TRUE(groups.database(a)->find("frame_a"));
    groups.release("g", 0.5);
    EXPECT_EQ(groups.database(b)->use_count("g"), 0);
    EXPECT_EQ(groups.database(a)->use_count("g"), 1);
    groups.release("g", 0.5);
    groups.release("g", 0.5);  // one release too many changes nothing
    EXPECT_EQ(groups.database(a)->use_count("g"), 0);
}

// Images whose names end in "_ok.png" decode; the others are left to the renderer.
std::optional<RgbaImage> decode_ok(const std::string& path) {
    if (!path.ends_with("_ok.png")) return std::nullopt;
    return RgbaImage(8, 4);
}

// What a frame ended up drawing from.
struct FrameLoad {
    PixelSize texture;
    std::string atlas_file;
    friend bool operator==(const FrameLoad&, const FrameLoad&) = default;
};

TEST(AtlasTextureGroups, DecodingAheadLoadsWhatTheRendererWouldHave) {
    // More groups than workers, one queued twice, one in two folders, one
    // with an image no one reads and one without a description.
    const auto root = std::filesystem::temp_directory_path() / "zq_director_decode_test";
    const std::vector<std::pair<std::string, std::string>> queued = {
        {"a", "g1"}, {"a", "g2"}, {"b", "g1"}, {"a", "g3"}, {"a", "g1"}, {"a", "g4"}, {"a", "none"}, {"a", "g5"}};
    for (const auto& [sub, group] : queued) {
        if (group == "none") continue;
        std::filesystem::create_directories(root / sub);
        AtlasDescription d;
        d.atlases.push_back({group + "_ok.png", {64, 64}, 1});
        d.atlases.push_back({group + (group == "g4" ? "_lost.png" : "_slow.png"), {64, 64}, 1});
        for (std::size_t i = 0; i < 2; ++i) {
            AtlasFrame f;
            f.name = sub + group + "_" + std::to_string(i);
            f.atlas = i;
            f.rect = {0, 0, 4, 4};
            f.size = {4, 4};
            d.frames.push_back(f);
        }
        std::ofstream(root / sub / (group + ".atlas")) << write_atlas_description(d);
    }
    const auto run = [&](ImageDecoder decode) {
        LogHub logs;
        RecordingRenderer renderer;
        for (const auto& [sub, group] : queued) {
            renderer.files[(root / sub / (group + "_ok.png")).string()] = {8, 4};
            renderer.files[(root / sub / (group + "_slow.png")).string()] = {16, 16};
        }
        std::map<std::string, FrameLoad> frames;
        std::vector<int> uses;
        {
            AtlasTextureGroups groups(logs, &renderer, {}, {}, decode);
            for (const auto& [sub, group] : queued) groups.queue(1, (root / sub).string(), group);
            std::size_t polls = 1;
            while (!groups.queue_done()) ++polls;
            EXPECT_EQ(polls, queued.size()) << "one group per poll";
            for (const auto& [sub, group] : queued) {
                AtlasDb& db = *groups.database((root / sub).string());
                uses.push_back(db.use_count(group));
                for (int i = 0; i < 2; ++i) {
                    if (const AtlasFrame* f = db.find(sub + group + "_" + std::to_string(i)))
                        frames[f->name] = {renderer.texture_size(f->texture), f->atlas_file};
                }
            }
        }
        EXPECT_EQ(renderer.live_textures(), 0u);
        return std::tuple(frames, uses, renderer.loaded);
    };
    const auto [frames, uses, read] = run(nullptr);
    const auto [frames_ahead, uses_ahead, read_ahead] = run(decode_ok);
    EXPECT_EQ(frames_ahead, frames);
    EXPECT_EQ(uses_ahead, uses);
    EXPECT_EQ(uses, (std::vector<int>{2, 1, 1, 1, 2, 1, 0, 1}));
    EXPECT_EQ(frames.at("ag4_1").atlas_file, kPlaceholderAtlas);
    EXPECT_EQ(frames.at("ag1_0").texture, (PixelSize{8, 4}));
    // Only the images the decoder declined reach the renderer, in queue order.
    std::vector<std::string> declined;
    for (const std::string& path : read) {
        if (!path.ends_with("_ok.png")) declined.push_back(path);
    }
    EXPECT_EQ(read_ahead, declined);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace zq

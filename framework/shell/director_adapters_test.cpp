#include "framework/shell/director_adapters.hpp"

#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace zq

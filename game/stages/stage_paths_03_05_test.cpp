// The lanes of stages 3 to 5 are made from their curves by the framework's
// generator and kept in the paths files; a curve edited without the lanes
// made again would leave the enemies walking the old road. With
// ZQ_WRITE_STAGE_PATHS=1 the test writes the lanes instead of checking them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {
namespace {

std::string file_text(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StagePaths0305, LanesAreTheCurvesGenerated) {
    const char* write = std::getenv("ZQ_WRITE_STAGE_PATHS");
    for (const char* level : {"level03", "level04", "level05"}) {
        SCOPED_TRACE(level);
        const std::string file = std::string("data/levels/") + paths_file_name(level);
        std::string error;
        std::optional<PathFile> paths = read_paths_file(file_text(file), error);
        ASSERT_TRUE(paths) << error;
        ASSERT_FALSE(paths->curves.empty());
        const std::optional<GeneratedPaths> made = generate_paths(paths->curves);
        ASSERT_TRUE(made);
        if (write && std::string(write) == "1") {
            paths->paths = made->paths;
            std::ofstream(file) << paths_file_text(*paths);
            continue;
        }
        ASSERT_TRUE(paths->paths);
        ASSERT_EQ(paths->paths->size(), made->paths.size());
        for (std::size_t pi = 0; pi < made->paths.size(); ++pi) {
            for (std::size_t lane = 0; lane < 3; ++lane) {
                const Lane& kept = (*paths->paths)[pi][lane];
                const Lane& fresh = made->paths[pi][lane];
                ASSERT_EQ(kept.size(), fresh.size()) << "path " << pi + 1 << " lane " << lane + 1;
                for (std::size_t n = 0; n < kept.size(); ++n) {
                    EXPECT_NEAR(kept[n].x, fresh[n].x, 1e-6);
                    EXPECT_NEAR(kept[n].y, fresh[n].y, 1e-6);
                }
            }
        }
    }
}

}  // namespace
}  // namespace zq::game

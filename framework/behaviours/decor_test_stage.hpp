#pragma once
// Helpers of the decoration, level-object and transform tests: paths that
// continue into each other, test templates and units placed on path nodes.
// Tests only.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/behaviours/behaviour_stage.hpp"
#include "framework/behaviours/decor.hpp"
#include "framework/templates/template_builder.hpp"

namespace zq::decor_test {

using behaviour_test::BehaviourStage;
using behaviour_test::Lane;

/// Replaces the stage's paths with `lanes` (three lanes each, as the stage
/// makes them) joined by `connections` (path -> the path it continues into).
inline void load_paths(BehaviourStage& b, const std::vector<Lane>& lanes, const std::map<int, int>& connections) {
    std::ofstream(b.dir / paths_file_name("linked")) << behaviour_test::paths_text(lanes, connections);
    ASSERT_TRUE(b.path_db.load("linked", std::nullopt, {}));
}

/// A unit of `name` standing on node `ni` of path `pi`, lane 1, queued.
inline EntityPtr unit_on_node(BehaviourStage& b, std::string_view name, int pi, int ni) {
    const std::optional<Vec2> at = b.path_db.node_pos(PathAddress{pi, 1, ni});
    EXPECT_TRUE(at.has_value());
    EntityPtr e = b.spawn_at(name, at.value_or(Vec2{}));
    if (e->nav_path) {
        e->nav_path->pi = pi;
        e->nav_path->spi = 1;
        e->nav_path->ni = ni;
    }
    return e;
}

}  // namespace zq::decor_test

#pragma once
// The test stage (level9000): its script hands every hook to the test case
// named by the start parameter `custom`, so a test case sets up entities,
// drives the stage tick by tick and answers keys without a script of its
// own. Test cases register by name; a case may leave out any operation.

#include <functional>
#include <map>
#include <string>

#include "framework/core/routine.hpp"
#include "framework/world/level_files.hpp"

namespace zq::game {

/// One test case: each operation optional; `update` runs inside the stage
/// script's routine and may wait ticks; `keypressed` answers true to consume.
struct StageTestCase {
    std::function<void(StageScript& level, Store& store)> preprocess;
    std::function<void(StageScript& level, Store& store)> load;
    std::function<Task<>(StageScript& level, Store& store)> update;
    std::function<bool(std::string_view key, bool repeat)> keypressed;
};

/// The registered test cases by name (`custom`).
std::map<std::string, std::function<StageTestCase()>, std::less<>>& stage_test_cases();

/// The test stage's script.
StageScript stage_test_case_script();

/// Offers a key press to the running test case; true when it consumed it.
bool stage_test_case_keypressed(Store& store, std::string_view key, bool repeat);

}  // namespace zq::game

#pragma once
// Lanes of a stage's paths file made from the curves it keeps: the stages'
// paths files are written with curves, activity and connections, and the
// lanes the game walks are always the framework generator's output.

#include <optional>
#include <string>
#include <string_view>

namespace zq::game {

/// The paths file text with `paths` generated from its `curves`; none with
/// the reason in `error` when the text does not read or a curve is bad.
std::optional<std::string> regenerate_path_lanes(std::string_view text, std::string& error);

}  // namespace zq::game

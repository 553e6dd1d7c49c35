#pragma once
// The plain build spot the stage groups bring while the game registers none
// of its own; apart from stages.cpp so the groups need not include the
// header that gathers them.

#include <string>
#include <string_view>

namespace zq::game {

/// Template text of `name`, a plain build spot with the terrain sprite, for
/// the stage groups that bring their own while the game registers none.
std::string plain_build_spot_template(std::string_view name);

}  // namespace zq::game

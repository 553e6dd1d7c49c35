#pragma once
// The target this build of the game is made for. Every program sets it as
// the data target before it reads a file, so each data reader, the template
// loader and the GUI's layouts read the same target's entries.

#include <string>

#include "framework/core/constants.hpp"
#include "framework/core/data_target.hpp"

namespace zq::game {

inline BuildTarget zq6_build_target() { return BuildTarget{"zq6", std::string(OV_DESKTOP), "linux", "Linux"}; }

/// Sets the build's target as the data target: the first line of a program's main.
inline void read_data_for_this_build() { set_data_target(zq6_build_target()); }

}  // namespace zq::game

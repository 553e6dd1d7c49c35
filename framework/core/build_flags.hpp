#pragma once
// Whether this build carries the developer tools (cheat panel, console, view
// tweaks, debug level select, level editor). The tools are compiled in every
// build so the tests reach them; the programs switch them on only when the
// build option ZQ_DEV_TOOLS is ON, which scripts/run.sh and release builds
// leave OFF.

namespace zq {

#ifdef ZQ_DEV_TOOLS
inline constexpr bool k_developer_build = true;
#else
inline constexpr bool k_developer_build = false;
#endif

}  // namespace zq

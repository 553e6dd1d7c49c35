#pragma once
// Where the save files live on each platform.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zq {

/// The platforms whose save folders differ.
enum class SavePlatform { linux_desktop, macos, windows };

/// Reads an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process environment.
std::optional<std::string> process_env(std::string_view name);

/// Whether a name may be one step of a path: letters, digits, '_', '-' and
/// '.', not starting with '.', at most 64 bytes.
bool is_plain_folder_name(std::string_view name);

/// The save folder of the game `game` on a platform: on Linux
/// `$XDG_DATA_HOME/<game>` (an absolute value only) or
/// `~/.local/share/<game>`; `identity`, when not empty, names a subfolder.
/// None when the home folder is unknown or the identity is not a plain name.
std::optional<std::filesystem::path> save_folder(SavePlatform platform, std::string_view game,
                                                 std::string_view identity, const EnvLookup& env = process_env);

}  // namespace zq

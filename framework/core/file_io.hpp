#pragma once
// Writing a whole file so that a reader never sees half of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zq {

/// Writes `text` beside `target` and renames it over the target, so a failed
/// write leaves the previous file whole. None on success, else why it failed.
std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view text);

}  // namespace zq

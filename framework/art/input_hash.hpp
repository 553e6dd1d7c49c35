#pragma once
// What the art generator's output depends on, as one hash: the files of its
// input folders (names and bytes) and the generator program itself, so an
// unchanged tree is not drawn again and a changed drawing code is.

#include <filesystem>
#include <string>
#include <vector>

namespace zq::art {

/// A hex hash of every file under `inputs` (sorted by path) and of the
/// running program (`program` when /proc/self/exe cannot be read).
std::string input_hash(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& program);

/// The text kept after the hash: one group per line.
std::string group_list(const std::vector<std::string>& groups);

/// True when `hash_file` holds `hash` and every group it lists has its
/// description in `out`.
bool outputs_current(const std::filesystem::path& out, const std::filesystem::path& hash_file, const std::string& hash);

}  // namespace zq::art

/*
 * Reads the text of a paths file, generates its lanes from its curves and returns the new text,
 * stopping with a reason at the first step that fails.
 */
#include "game/stages/stage_paths.hpp"

#include "framework/world/path_curves.hpp"
#include "framework/world/paths.hpp"

namespace zq::game {

std::optional<std::string> regenerate_path_lanes(std::string_view text, std::string& error) {
    std::optional<PathFile> file = read_paths_file(text, error);
    if (!file) return std::nullopt;
    if (file->curves.empty()) {
        error = "the file has no curves";
        return std::nullopt;
    }
    std::optional<GeneratedPaths> lanes = generate_paths(file->curves);
    if (!lanes) {
        error = "a curve has no complete segment or too few widths";
        return std::nullopt;
    }
    // Only the lanes are replaced before the file is written out.
    file->paths = std::move(lanes->paths);
    return paths_file_text(*file);
}

}  // namespace zq::game

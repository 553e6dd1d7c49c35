#pragma once
// The authoring half of the paths: turning the editor's curves into the three
// lanes the game walks, and writing the paths file. Nothing here runs during
// play; the game reads the lanes as stored.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/vec2.hpp"
#include "framework/world/paths.hpp"

namespace zq {

/// Least distance between two emitted nodes, in world units.
inline constexpr double PATH_POINTS_DISTANCE = 7;
/// Parameter steps per node spacing.
inline constexpr double STEP_SAMPLING = 10;

/// Point of the cubic Bezier segment with control points p0..p3 at t in 0..1.
Vec2 bezier_point(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, double t);
/// Tangent of the same segment at t (the derivative curve's point).
Vec2 bezier_derivative(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, double t);

/// Lanes generated from curves, and per path the curve parameter of each
/// node (segment index from 0 plus t).
struct GeneratedPaths {
    std::vector<PathLanes> paths;
    std::vector<std::vector<double>> params;
};

/// Lanes of every curve in index order, or of curve `curve_index` (from 1)
/// alone. Nothing at all when a curve it processes has no complete segment
/// (fewer than 4 points), fewer widths than its segments need, or does not
/// exist; `log` (when given) says which.
std::optional<GeneratedPaths> generate_paths(const std::vector<PathCurve>& curves, std::optional<int> curve_index = {},
                                             const Logger* log = nullptr);

/// The text of a paths file: "return ", the record on one line, a line
/// break. Equal files give identical bytes. Throws NotationWriteError for a
/// number the notation cannot hold (NaN).
std::string paths_file_text(const PathFile& file);

/// Developer builds only (`debug`, from `store.services.dev.debug`): writes
/// `<level>_paths.tbl` in `levels_dir` (the source tree's levels folder) from
/// the database's connections, curves and activity, with lanes generated
/// from all curves (no `paths` key when generation fails). False, writing
/// nothing, when `debug` is off or the file cannot be written.
bool save_curves(const PathDb& db, std::string_view level, const std::filesystem::path& levels_dir, bool debug,
                 LogHub& logs);

}  // namespace zq

/*
 * Samples curves made of cubic Bezier segments into a centre lane and two side lanes, and stores
 * them with their source curves as text. Saving runs top down: save_curves collects the database's
 * state, generate_paths calls curve_lanes for the curves asked for, paths_file_text builds the
 * record, and the file is replaced last. A curve that cannot be sampled hands its reason up as
 * text, and generate_paths logs it with the curve's number.
 */
#include "framework/world/path_curves.hpp"

#include <cmath>
#include <fstream>
#include <system_error>

#include "framework/core/file_io.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/value.hpp"

namespace zq {
namespace {

// Parameter steps one segment may take: a chord of about 7 million units.
// Longer chords come only from broken data and would take minutes or, once
// the step vanishes against t, forever.
constexpr double max_segment_steps = 1e7;

// Only stored positions are rounded. Spacing is measured on the exact points, so two stored
// neighbours can end up slightly closer than the least distance.
Vec2 rounded(const Vec2& p) {
    return {std::round(p.x), std::round(p.y)};
}

// Lanes of one curve; the reason in `why` when it has none.
std::optional<PathLanes> curve_lanes(const PathCurve& c, std::vector<double>& params, std::string& why) {
    // Neighbouring segments share an end point: 4 nodes make one segment, 7 make two, and with 5
    // or 6 the surplus is ignored. The size test comes first because size() - 1 would wrap around
    // on an empty list.
    const std::size_t segments = c.nodes.size() >= 4 ? (c.nodes.size() - 1) / 3 : 0;
    if (segments == 0) {
        why = "it has no segments";
        return std::nullopt;
    }
    if (c.widths.size() < segments + 1) {
        why = std::to_string(segments) + " segments need " + std::to_string(segments + 1) + " widths, it has " +
              std::to_string(c.widths.size());
        return std::nullopt;
    }
    PathLanes lanes;
    std::optional<Vec2> reference;
    for (std::size_t b = 0; b < segments; ++b) {
        const Vec2& c1 = c.nodes[3 * b];
        const Vec2& h1 = c.nodes[3 * b + 1];
        const Vec2& h2 = c.nodes[3 * b + 2];
        const Vec2& c4 = c.nodes[3 * b + 3];
        const double w1 = c.widths[b];
        const double w4 = c.widths[b + 1];
        // Steps are measured against the chord, a tenth of the node spacing each.
        const double tstep = PATH_POINTS_DISTANCE / distance(c1, c4) / STEP_SAMPLING;
        // Set once per curve, before a segment can be skipped. The start point itself is not
        // emitted, and later segments keep measuring from the last emitted node, so a join gets no
        // extra or crowded node.
        if (!reference) reference = c1;
        // The negated test also catches NaN, which fails any ordered comparison; a zero step would
        // never advance t.
        if (!(tstep > 0)) continue;
        if (1 / tstep > max_segment_steps) {
            why = "segment " + std::to_string(b + 1) + " is too long";
            return std::nullopt;
        }
        for (double t = tstep; t < 1; t += tstep) {
            const Vec2 p = bezier_point(c1, h1, h2, c4, t);
            if (distance(p, *reference) < PATH_POINTS_DISTANCE) continue;
            // Widths belong to segment ends and are blended between them: from 20 to 40 at t =
            // 0.25 gives 25, so the side lanes lie 12.5 from the centre.
            const double w = w1 + (w4 - w1) * t;
            const Vec2 tangent = normalize(bezier_derivative(c1, h1, h2, c4, t));
            // The tangent turned by a quarter: (1, 0) becomes (0, 1), which puts the second lane
            // on the positive y side and the third on the negative.
            const Vec2 normal{-tangent.y, tangent.x};
            lanes[0].push_back(rounded(p));
            lanes[1].push_back(rounded(p + normal * (w / 2)));
            lanes[2].push_back(rounded(p - normal * (w / 2)));
            // Pushed together with the three lanes, so one index serves them all; 1.25 means a
            // quarter of the way through the second segment's parameter.
            params.push_back(static_cast<double>(b) + t);
            reference = p;
        }
    }
    return lanes;
}

Value point_value(const Vec2& p) {
    return Table::make_record({{"x", p.x}, {"y", p.y}});
}

Value points_value(const std::vector<Vec2>& points) {
    TablePtr t = Table::make();
    for (const Vec2& p : points) t->push(point_value(p));
    return t;
}

}  // namespace

Vec2 bezier_point(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, double t) {
    const double u = 1 - t;
    return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

Vec2 bezier_derivative(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, double t) {
    const double u = 1 - t;
    return (p1 - p0) * (3 * u * u) + (p2 - p1) * (6 * u * t) + (p3 - p2) * (3 * t * t);
}

std::optional<GeneratedPaths> generate_paths(const std::vector<PathCurve>& curves, std::optional<int> curve_index,
                                             const Logger* log) {
    std::size_t first = 0;
    std::size_t last = curves.size();
    if (curve_index) {
        // Checked before the subtraction below, since 0 or a negative index would turn into a huge
        // unsigned position.
        if (*curve_index < 1 || *curve_index > static_cast<int>(curves.size())) {
            if (log) log->error("path curve %s cannot be generated: there is no such curve", *curve_index);
            return std::nullopt;
        }
        first = static_cast<std::size_t>(*curve_index - 1);
        last = first + 1;
    }
    GeneratedPaths out;
    for (std::size_t i = first; i < last; ++i) {
        std::vector<double> params;
        std::string why;
        std::optional<PathLanes> lanes = curve_lanes(curves[i], params, why);
        // One failing curve discards the lanes already made, so a caller never gets a partial list
        // whose positions no longer match the curves.
        if (!lanes) {
            if (log) log->error("path curve %s cannot be generated: %s", i + 1, why);
            return std::nullopt;
        }
        out.paths.push_back(std::move(*lanes));
        out.params.push_back(std::move(params));
    }
    return out;
}

std::string paths_file_text(const PathFile& file) {
    TablePtr record = Table::make();
    TablePtr connections = Table::make();
    for (const auto& [from, to] : file.connections) connections->set(Key(from), to);
    record->set("connections", connections);
    TablePtr curves = Table::make();
    for (const PathCurve& c : file.curves) {
        TablePtr widths = Table::make();
        for (const double w : c.widths) widths->push(w);
        curves->push(Table::make_record({{"nodes", points_value(c.nodes)}, {"widths", widths}}));
    }
    record->set("curves", curves);
    if (file.paths) {
        TablePtr paths = Table::make();
        for (const PathLanes& lanes : *file.paths) {
            paths->push(Table::make({points_value(lanes[0]), points_value(lanes[1]), points_value(lanes[2])}));
        }
        record->set("paths", paths);
    }
    TablePtr active = Table::make();
    for (const auto& [pi, on] : file.active) active->set(Key(pi), on);
    record->set("active", active);
    return serialize_table(*record) + "\n";
}

bool save_curves(const PathDb& db, std::string_view level, const std::filesystem::path& levels_dir, bool debug,
                 LogHub& logs) {
    const Logger log(logs, "path_db");
    const std::filesystem::path file = levels_dir / paths_file_name(level);
    if (!debug) {
        log.error("Refusing to write %s: level files are written only in developer builds", file.string());
        return false;
    }
    PathFile out;
    out.connections = db.connections();
    out.curves = db.curves();
    out.active = db.active_paths();
    // Failed generation does not fail the save: the reason is logged, the curves are still
    // written, and the file simply has no lanes.
    if (std::optional<GeneratedPaths> generated = generate_paths(db.curves(), std::nullopt, &log))
        out.paths = std::move(generated->paths);
    std::string text;
    try {
        // The text is complete before the file is touched, so a number that cannot be written
        // leaves an existing file as it was.
        text = paths_file_text(out);
    } catch (const NotationWriteError& e) {
        log.error("Error saving paths for %s: %s", file.string(), e.what());
        return false;
    }
    if (auto error = write_file_replacing(file, text)) {
        log.error("Error saving paths for %s: %s", file.string(), *error);
        return false;
    }
    return true;
}

}  // namespace zq

/*
 * Turns the text of a level's paths file into checked lanes, connections, activity flags and
 * curves, then answers walking, distance, validity and placement queries on them. Parsing helpers
 * throw one internal exception type that the file reader turns into an error string, so a rejected
 * file yields no partial result. Loading clears the database first and fills it only after every
 * check has passed, then derives per-path state (connection nodes, terrain bits, visible nodes)
 * held beside the lanes under the same index. Path, lane and node numbers count from 1, and
 * lookups go through the range-checked accessors, which return null for a path that does not
 * exist. The three lanes of a path always hold equally many nodes as read, and many methods index
 * one lane with a number found on another.
 */
#include "framework/world/paths.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <concepts>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "framework/core/entry_lines_again.hpp"
#include "framework/core/file_io.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "framework/core/random.hpp"
#include "framework/core/vec2_bounds.hpp"
#include "framework/entity/entity.hpp"

namespace zq {
namespace {

// Indexes beyond this name nothing; keeps index arithmetic far from int overflow.
constexpr double max_index = 1e9;

// Callers widen to long long before adding or subtracting, so the sum itself cannot overflow, and
// this brings it back into int range.
int clamp_index(long long i) {
    return static_cast<int>(
        std::clamp<long long>(i, -static_cast<long long>(max_index), static_cast<long long>(max_index)));
}

// NaN and infinities become 0, which is no valid path, lane or node number. Other values lose
// their fraction toward zero, so 3.9 gives 3 and -0.5 gives 0.
int index_of(double d) {
    if (!std::isfinite(d)) return 0;
    return static_cast<int>(std::clamp(d, -max_index, max_index));
}

// node_pos on a lane known to hold nodes.
Vec2 clamped_node(const Lane& lane, int ni) {
    // The lane must hold at least one node: with an empty one the upper bound would be 0, below
    // the lower bound of 1, which std::clamp does not allow.
    return lane[static_cast<std::size_t>(std::clamp(ni, 1, static_cast<int>(lane.size())) - 1)];
}

// ---------------------------------------------------------------------------
// Reading a paths file. Each step names where it stands ("paths[2][1][5]"),
// so a rejected file says which entry is wrong.

struct Malformed {
    // Thrown by the reading helpers through malformed() and caught at the end of read_paths_file,
    // so it does not leave that function.
    std::string why;
};

// Entries the reader loads anyway and reports: "line 3: active[2] is a number ...".
// The lines are read only for the first warning: most files have none.
struct Warnings {
    // Held by reference: the LinesOnAsk must outlive this object.
    const LinesOnAsk& lines;
    std::vector<std::string>* out;
    void add(const Table& t, const Key& k, const std::string& why) const {
        // Without a list to fill, the line lookup is skipped as well, so a caller that wants no
        // warnings does not pay for it.
        if (!out) return;
        const int line = lines.line_of(t, k);
        // A line of 0 or less means the entry's line is not known; the warning is then added
        // without the prefix.
        out->push_back(line > 0 ? "line " + std::to_string(line) + ": " + why : why);
    }
};

[[noreturn]] void malformed(std::string why) {
    throw Malformed{std::move(why)};
}

// Strings are quoted so that the key "2" and the number 2 read differently in a message.
std::string key_text(const Key& k) {
    return k.is_number() ? format_number(k.number()) : quote_string(k.string());
}

// Where an entry stands: a text, or what makes one, so the many points and
// widths of a file spell theirs out only when one is rejected.
const std::string& where_text(const std::string& where) { return where; }
// Chosen for the lambdas; strings and literals take the overload above. A literal becomes a
// temporary string there, so the returned reference may only be used within the same full
// expression, as the message concatenations do.
template <std::invocable W>
std::string where_text(const W& where) {
    return where();
}

// The returned reference points into v, so v has to outlive its use.
template <class W>
const Table& table_at(const Value& v, const W& where) {
    const Table* t = v.if_table();
    if (!t) malformed(where_text(where) + " is a " + std::string(v.type_name()) + ", expected a table");
    return *t;
}

// Accepts only tables without keyed entries. An empty table passes as an empty list, which is how
// a lane without nodes gets through.
template <class W>
const std::vector<Value>& list_at(const Value& v, const W& where) {
    const Table& t = table_at(v, where);
    if (!t.keyed().empty())
        malformed(where_text(where) + " is not a list: it has the key " + key_text(t.keyed().begin()->first));
    return t.array();
}

template <class W>
double number_at(const Value& v, const W& where) {
    const double* d = v.if_number();
    if (!d) malformed(where_text(where) + " is a " + std::string(v.type_name()) + ", expected a number");
    // Refusing NaN and infinity here keeps them out of the stored points, where distance
    // comparisons would silently fail on them.
    if (!std::isfinite(*d)) malformed(where_text(where) + " is not a finite number");
    return *d;
}

// Accepts whole numbers from 1 to max_index, so the cast to int is exact and later code may
// subtract 1 for an array index without testing the lower bound. 0, 2.5 and the string "2" are all
// rejected.
int index_at(const Value& v, const std::string& where) {
    const double* d = v.if_number();
    if (!d || !is_integral(*d) || *d < 1 || *d > max_index) malformed(where + " is not a path index: " + to_display(v));
    return static_cast<int>(*d);
}

// The direct route below and the general one after it accept the same tables; anything the first
// does not recognise falls through to the second, which names what is wrong.
template <class W>
Vec2 point_at(const Value& v, const W& where) {
    const Table& t = table_at(v, where);
    // Nearly every point is {x = .., y = ..}: its two entries, in key order, read directly.
    if (t.length() == 0 && t.keyed().size() == 2) {
        const auto& [kx, x] = *t.keyed().begin();
        const auto& [ky, y] = *std::next(t.keyed().begin());
        // As views: against a literal, a std::string compare calls strlen and compare() out of line.
        if (kx.is_string() && std::string_view(kx.string()) == "x" && ky.is_string() &&
            std::string_view(ky.string()) == "y") {
            // The lambdas wrap the caller's lambda, so a deep position such as "paths[2][1][5].x"
            // is assembled from the outside in, and only when number_at rejects the value.
            return {number_at(x, [&] { return where_text(where) + ".x"; }),
                    number_at(y, [&] { return where_text(where) + ".y"; })};
        }
    }
    // Unknown keys are looked for before the values are read, so {x = 1, z = 2} is reported for
    // its key z and not for the missing y. List entries carry number keys and are refused here
    // too.
    t.for_each([&](const Key& k, const Value&) {
        if (!k.is_string() || (k.string() != "x" && k.string() != "y"))
            malformed(where_text(where) + " has the unknown key " + key_text(k));
    });
    return {number_at(t.get("x"), [&] { return where_text(where) + ".x"; }),
            number_at(t.get("y"), [&] { return where_text(where) + ".y"; })};
}

template <class W>
std::vector<Vec2> points_at(const Value& v, const W& where) {
    std::vector<Vec2> out;
    const std::vector<Value>& list = list_at(v, where);
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(point_at(list[i], [&] { return where_text(where) + "[" + std::to_string(i + 1) + "]"; }));
    return out;
}

// Guarantees that each path has exactly three lanes of equal length. Everything that takes a node
// number from one lane to another rests on this, as does testing only the first lane for
// emptiness.
std::vector<PathLanes> read_paths(const Value& v, const Warnings& warn) {
    std::vector<PathLanes> out;
    const std::vector<Value>& list = list_at(v, "paths");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "paths[" + std::to_string(i + 1) + "]";
        const std::vector<Value>& lanes = list_at(list[i], where);
        if (lanes.size() != 3) malformed(where + " has " + std::to_string(lanes.size()) + " lanes, expected 3");
        PathLanes path;
        for (std::size_t l = 0; l < 3; ++l)
            path[l] = points_at(lanes[l], [&] { return where + "[" + std::to_string(l + 1) + "]"; });
        // A curve shorter than the node spacing gives a path without nodes:
        // it keeps its index, and nothing walks or finds it.
        if (path[0].empty() && path[1].empty() && path[2].empty())
            warn.add(*v.if_table(), Key(static_cast<double>(i + 1)), where + " has no nodes");
        // A path whose first lane alone is empty also ends here, since the other lanes then differ
        // from it in length.
        for (std::size_t l = 1; l < 3; ++l) {
            if (path[l].size() != path[0].size())
                malformed(where + "[" + std::to_string(l + 1) + "] has " + std::to_string(path[l].size()) +
                          " nodes, the centre lane " + std::to_string(path[0].size()));
        }
        out.push_back(std::move(path));
    }
    return out;
}

// Maps a path number to its flag; paths the file does not mention get no entry, and load fills
// those in as active.
std::map<int, bool> read_active(const Value& v, const Warnings& warn) {
    std::map<int, bool> out;
    const Table& t = table_at(v, "active");
    t.for_each([&](const Key& k, const Value& entry) {
        const int pi = index_at(k.to_value(), "active key " + key_text(k));
        const bool* b = entry.if_bool();
        // Only false makes a path inactive.
        if (!b) {
            warn.add(t, k, "active[" + key_text(k) + "] is a " + std::string(entry.type_name()) +
                               ", expected a boolean; the path is active");
        }
        // A value that is not a boolean counts as true: false gives false, while 0 or "no" gives
        // true together with the warning above.
        out[pi] = !b || *b;
    });
    return out;
}

// The key is the path that ends, the value the path it leads on to, so a path has at most one
// successor while several may share one. Whether these paths exist is not tested here, because the
// paths may not have been read yet.
std::map<int, int> read_connections(const Value& v) {
    std::map<int, int> out;
    table_at(v, "connections").for_each([&](const Key& k, const Value& entry) {
        const int pi = index_at(k.to_value(), "connections key " + key_text(k));
        out[pi] = index_at(entry, "connections[" + key_text(k) + "]");
    });
    return out;
}

// Both parts of a curve are optional and stay empty when absent. The number of widths is not
// compared with the number of nodes.
std::vector<PathCurve> read_curves(const Value& v) {
    std::vector<PathCurve> out;
    const std::vector<Value>& list = list_at(v, "curves");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string where = "curves[" + std::to_string(i + 1) + "]";
        const Table& t = table_at(list[i], where);
        t.for_each([&](const Key& k, const Value&) {
            if (!k.is_string() || (k.string() != "nodes" && k.string() != "widths"))
                malformed(where + " has the unknown key " + key_text(k));
        });
        PathCurve curve;
        if (t.has("nodes")) curve.nodes = points_at(t.get("nodes"), [&] { return where + ".nodes"; });
        if (t.has("widths")) {
            const std::vector<Value>& widths = list_at(t.get("widths"), [&] { return where + ".widths"; });
            for (std::size_t w = 0; w < widths.size(); ++w) {
                curve.widths.push_back(
                    number_at(widths[w], [&] { return where + ".widths[" + std::to_string(w + 1) + "]"; }));
            }
        }
        out.push_back(std::move(curve));
    }
    return out;
}

// Index of the node of `lane` nearest to `p`, from 1; ties keep the earlier node.
int nearest_in_lane(const Lane& lane, const Vec2& p) {
    // 0 is returned for an empty lane; as nodes count from 1, it cannot be mistaken for one.
    int best = 0;
    double best_d2 = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < lane.size(); ++i) {
        const double d2 = distance_sq(lane[i], p);
        if (d2 < best_d2) {
            best_d2 = d2;
            best = static_cast<int>(i) + 1;
        }
    }
    return best;
}

// All four edges belong to the view, and y grows upward: bottom is the smaller value.
bool inside(const Vec2& p, const VisibleCoords& v) {
    return v.left <= p.x && p.x <= v.right && v.bottom <= p.y && p.y <= v.top;
}

// Gives invalid_ranges something to refer to when the path does not exist.
const std::vector<InvalidRange> no_ranges;

// Expects pi to be at least 1, which index_at ensures for numbers that come from a file. Testing
// the first lane is enough because the lanes of a path are equally long.
bool walkable_path(const PathFile& file, int pi) {
    return file.paths && pi <= static_cast<int>(file.paths->size()) &&
           !(*file.paths)[static_cast<std::size_t>(pi - 1)][0].empty();
}

bool connection_leads_somewhere(const PathFile& file, int from, int to) {
    return walkable_path(file, from) && walkable_path(file, to);
}

}  // namespace

// Syntax errors are reported as "line:column: message", errors of content by the position of the
// entry. On either, the result is nullopt and error is set. Warnings given before a content error
// stay in the list.
std::optional<PathFile> read_paths_file(std::string_view text, std::string& error,
                                        std::vector<std::string>* warnings) {
    const ReadResult read = read_notation(text, NotationMode::literal);
    if (!read.ok()) {
        error =
            std::to_string(read.error->line) + ":" + std::to_string(read.error->column) + ": " + read.error->message;
        return std::nullopt;
    }
    const LinesOnAsk lines(text, NotationMode::literal, read.value);
    const Warnings warn{lines, warnings};
    try {
        const Table& t = table_at(read.value, "the paths record");
        PathFile file;
        // Remembered so that connections can be checked after the loop, whatever order the keys
        // come in: the check needs the paths. It points into read.value, which lives until the
        // function returns.
        const Table* connections = nullptr;
        t.for_each([&](const Key& k, const Value& v) {
            // A key that is not a string becomes empty text, matches none of the names and ends in
            // the unknown-key warning.
            const std::string key = k.is_string() ? k.string() : std::string();
            if (key == "paths") {
                file.paths = read_paths(v, warn);
            } else if (key == "active") {
                file.active = read_active(v, warn);
            } else if (key == "connections") {
                file.connections = read_connections(v);
                connections = v.if_table();
            } else if (key == "curves") {
                file.curves = read_curves(v);
            } else {
                warn.add(t, k, "unknown key " + key_text(k) + " ignored");
            }
        });
        // Kept in the file (a tool writes back what it read); the stage's load drops them.
        if (connections) {
            connections->for_each([&](const Key& k, const Value&) {
                const int from = static_cast<int>(k.number());
                // at() finds its entry, since read_connections has stored one under each of these
                // same keys.
                const int to = file.connections.at(from);
                if (connection_leads_somewhere(file, from, to)) return;
                warn.add(*connections, k,
                         "connection " + std::to_string(from) + " -> " + std::to_string(to) +
                             " names a missing path or one without nodes; ignored");
            });
        }
        return file;
    } catch (const Malformed& m) {
        error = m.why;
        return std::nullopt;
    }
}

// Without a path count only cycles are looked for, which suits curves whose paths are not loaded.
// The first problem found is the one reported.
bool check_path_connections(const std::map<int, int>& connections, std::optional<int> path_count, std::string& error) {
    for (const auto& [from, to] : connections) {
        if (path_count && (from > *path_count || to > *path_count)) {
            error = "connection " + std::to_string(from) + " -> " + std::to_string(to) + " names a missing path";
            return false;
        }
        // Every cycle passes through some start, so walking from each start finds them all.
        int at = to;
        // A cycle holds at most as many paths as there are connections, so this many steps get
        // back to the start if it lies on one. With 1 -> 2, 2 -> 3, 3 -> 2 the walk from 1 ends
        // without a finding, and the walk from 2 sees 3, then 2, and reports path 2.
        for (std::size_t steps = 0; steps < connections.size(); ++steps) {
            if (at == from) {
                error = "connections form a cycle through path " + std::to_string(from);
                return false;
            }
            auto next = connections.find(at);
            if (next == connections.end()) break;
            at = next->second;
        }
    }
    return true;
}

std::string paths_file_name(std::string_view level) {
    return std::string(level) + "_paths.tbl";
}

// The navigation fields are doubles. One that is not finite becomes 0, which path() and state()
// reject if it is the path number.
PathAddress path_address(const NavPath& nav) {
    return {index_of(nav.pi), index_of(nav.spi), index_of(nav.ni)};
}

// ---------------------------------------------------------------------------

PathDb::PathDb(LogHub& logs, std::filesystem::path levels_dir)
    : m_log(logs, "path_db"), m_levels_dir(std::move(levels_dir)) {}

// One counter serves all databases in the process, so a stamp taken from one never equals a stamp
// taken from another. Relaxed order is enough because only the uniqueness of the number matters,
// not the order of other memory.
std::uint64_t PathDb::EndsStamp::fresh() noexcept {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Leaves m_cell_type in place; load replaces it straight afterwards.
void PathDb::reset() {
    m_ends.renew();
    m_paths.clear();
    m_state.clear();
    m_connections.clear();
    m_active.clear();
    m_active_base.clear();
    m_curves.clear();
}

std::filesystem::path PathDb::file_of(std::string_view level) const {
    return m_levels_dir / paths_file_name(level);
}

// Tells three outcomes apart: no file, a file that could not be read (error set), and its text.
// The callers treat a missing file as success.
PathDb::FileText PathDb::read_file(std::string_view level) const {
    FileText out;
    const std::filesystem::path file = file_of(level);
    std::error_code ec;
    // With an error code, exists() does not throw on a failed lookup but returns false, so that
    // case counts as no file.
    out.exists = std::filesystem::exists(file, ec);
    if (!out.exists) return out;
    SizedRead r = read_file_by_size(file, ReadLimits{}.max_bytes);
    if (r.text) {
        out.text = std::move(*r.text);
    } else {
        out.error = r.size_unknown ? "cannot be read: " + r.error : r.error;
    }
    return out;
}

namespace {

// The last paths text read and what it gave: a stage loaded again in the
// same process (a retry, a benchmark loop) parses its file once. Keyed by
// the whole text, so an edited file is read afresh.
struct ReadPaths {
    std::optional<PathFile> file;
    std::string error;
    std::vector<std::string> warnings;
};

// The lock is not held while parsing, so two threads may parse the same text at once; each gets
// its own result and the later one stays remembered. Rejected texts are remembered too, with their
// error.
ReadPaths read_paths_memo(std::string text) {
    static std::mutex lock;
    static std::string last_text;
    static ReadPaths last;
    {
        const std::lock_guard<std::mutex> held(lock);
        // An empty last_text means nothing is remembered yet, so an empty file is parsed each
        // time. The return copies the result while the lock is held.
        if (!last_text.empty() && last_text == text) return last;
    }
    ReadPaths r;
    r.file = read_paths_file(text, r.error, &r.warnings);
    const std::lock_guard<std::mutex> held(lock);
    // The text can be moved away only now: read_paths_file above still needed it.
    last_text = std::move(text);
    last = r;
    return r;
}

}  // namespace

// Returns true for a missing file, which leaves a database without paths. On false the database
// holds no paths either, since the members are filled only after the last check.
bool PathDb::load(std::string_view level, std::optional<VisibleCoords> visible, CellTypeLookup cell_type) {
    reset();
    // Has to be in place before the terrain pass below, which asks cell_at for each node.
    m_cell_type = std::move(cell_type);
    const std::string name = file_of(level).string();
    FileText f = read_file(level);
    if (!f.exists) {
        m_log.debug("Level paths file does not exist for %s", name);
        return true;
    }
    std::string error = f.error;
    std::optional<PathFile> file;
    std::vector<std::string> warnings;
    if (error.empty()) {
        ReadPaths read = read_paths_memo(std::move(f.text));
        file = std::move(read.file);
        error = std::move(read.error);
        warnings = std::move(read.warnings);
    }
    if (file) {
        // A connection into a path without nodes leads nowhere: it goes (the reader
        // warned with its line), the paths stay.
        std::erase_if(file->connections,
                      [&](const auto& c) { return !connection_leads_somewhere(*file, c.first, c.second); });
        const int count = static_cast<int>(file->paths ? file->paths->size() : 0);
        if (!check_path_connections(file->connections, count, error)) file.reset();
    }
    if (!file) {
        m_log.error("Error loading paths for %s: %s", name, error);
        return false;
    }
    for (const std::string& w : warnings) m_log.warning("%s: %s", name, w);

    if (file->paths) m_paths = std::move(*file->paths);
    // One state for each path under the same index; state() tests against path_count() and then
    // indexes m_state, so the two vectors must stay equally long.
    m_state.assign(m_paths.size(), PathState{});
    for (int pi = 1; pi <= path_count(); ++pi) {
        auto it = file->active.find(pi);
        // Each path gets an entry, active unless the file says false. Entries for paths that do
        // not exist are left out here but remain in m_active_base, which takes over the file's map
        // unchanged.
        m_active[pi] = it == file->active.end() || it->second;
    }
    m_active_base = std::move(file->active);
    m_connections = std::move(file->connections);
    for (const auto& [from, to] : m_connections) {
        const Lane& to_lane = m_paths[static_cast<std::size_t>(to - 1)][0];
        // The node of the next path's first lane that lies closest to the end of this one. back()
        // and the index need walkable paths at both ends, which the removal above has ensured.
        m_state[static_cast<std::size_t>(from - 1)].connection_ni =
            nearest_in_lane(to_lane, m_paths[static_cast<std::size_t>(from - 1)][0].back());
    }
    m_curves = std::move(file->curves);
    for (std::size_t i = 0; i < m_paths.size(); ++i) {
        std::uint32_t bits = 0;
        // Collects the bits of all cells under the first lane, so a path that crosses two terrains
        // reports both.
        for (const Vec2& p : m_paths[i][0]) bits |= cell_at(p);
        m_state[i].terrains = bits & TERRAIN_TYPES_MASK;
        m_state[i].terrain_props = bits & TERRAIN_PROPS_MASK;
        if (visible) fix_visible_nodes(i, *visible);
    }
    // The end nodes have changed since reset renewed the stamp, so anything remembered under that
    // stamp must not match any more.
    m_ends.renew();
    return true;
}

// Finds the first run of nodes in view and sets four nodes around it. The walked stretch is
// widened by path_end_margin on both sides, the visible one narrowed by the valid margins. Only
// the first run counts: a path that leaves the view and comes back is measured at its first exit.
void PathDb::fix_visible_nodes(std::size_t index, const VisibleCoords& v) {
    const Lane& lane = m_paths[index][0];
    const int n = static_cast<int>(lane.size());
    if (n == 0) return;
    // Stays 1 when no node is in view. The next loop then stops at node 1 as well, so both in and
    // out are 1.
    int in = 1;
    for (int i = 1; i <= n; ++i) {
        if (inside(lane[static_cast<std::size_t>(i - 1)], v)) {
            in = i;
            break;
        }
    }
    // The first node outside the view after in, or the last node if the path ends in view.
    int out = n;
    for (int i = in; i <= n; ++i) {
        if (!inside(lane[static_cast<std::size_t>(i - 1)], v)) {
            out = i;
            break;
        }
    }
    // An end above the top edge enters the view through the sky margin of the screen.
    const int start_margin = lane.front().y > REF_H ? path_valid_margin_top : path_valid_margin;
    const int end_margin = lane.back().y > REF_H ? path_valid_margin_top : path_valid_margin;
    PathState& s = m_state[index];
    // For 20 nodes with 5 to 14 in view, in is 5 and out is 15. If path_end_margin were 3, the
    // walked stretch would be 2 to 18; the clamp keeps results within 1 to 20.
    s.start_node = std::clamp(in - path_end_margin, 1, n);
    s.end_node = std::clamp(out + path_end_margin, 1, n);
    // A path that begins in view has no edge to come in over, so its first node gets no margin;
    // the next line treats a path that ends in view likewise.
    s.visible_start_node = std::clamp(in == 1 ? in : in + start_margin, 1, n);
    s.visible_end_node = std::clamp(out == n ? out : out - end_margin, 1, n);
}

// Replaces only connections, curves and activity; m_paths and m_state stay as they are. On an
// error the earlier data is kept, whereas a missing file empties all three. Afterwards connections
// may name paths that are not loaded, so users of get_next_pi must test its result.
bool PathDb::load_curves(std::string_view level) {
    FileText f = read_file(level);
    if (!f.exists) {
        m_connections.clear();
        m_curves.clear();
        m_active.clear();
        return true;
    }
    std::string error = f.error;
    std::optional<PathFile> file;
    if (error.empty()) file = read_paths_file(f.text, error);
    if (file && !check_path_connections(file->connections, std::nullopt, error)) file.reset();
    if (!file) {
        m_log.error("Error loading path curves for %s: %s", file_of(level).string(), error);
        return false;
    }
    m_connections = std::move(file->connections);
    m_curves = std::move(file->curves);
    m_active = std::move(file->active);
    // Adds a flag only where the file gave none, so a curve set to false stays inactive.
    for (int ci = 1; ci <= static_cast<int>(m_curves.size()); ++ci) m_active.try_emplace(ci, true);
    return true;
}

// ---------------------------------------------------------------------------
// Raw access.

const PathDb::PathState* PathDb::state(int pi) const {
    if (pi < 1 || pi > path_count()) return nullptr;
    return &m_state[static_cast<std::size_t>(pi - 1)];
}

// The pointer stays good only until the next load or reset, which rebuild the vector.
PathDb::PathState* PathDb::state(int pi) {
    if (pi < 1 || pi > path_count()) return nullptr;
    return &m_state[static_cast<std::size_t>(pi - 1)];
}

int PathDb::node_count(int pi) const {
    const Lane* lane = path(pi);
    return lane ? static_cast<int>(lane->size()) : 0;
}

const Lane* PathDb::path(int pi, int spi) const {
    if (pi < 1 || pi > path_count() || spi < 1 || spi > 3) return nullptr;
    return &m_paths[static_cast<std::size_t>(pi - 1)][static_cast<std::size_t>(spi - 1)];
}

// A node number outside the lane gives its first or last node; nullopt is left for a missing path
// or lane and for one without nodes.
std::optional<Vec2> PathDb::node_pos(const PathAddress& a) const {
    const Lane* lane = path(a.pi, a.spi);
    if (!lane || lane->empty()) return std::nullopt;
    return clamped_node(*lane, a.ni);
}

// Writing through the pointer moves the stored node, but the values load derived from it (terrain
// bits, connection node, visible nodes) are not worked out again. The pointer ends with the next
// load or reset.
Vec2* PathDb::node_ref(const PathAddress& a) {
    const Lane* stored = path(a.pi, a.spi);
    if (!stored || stored->empty()) return nullptr;
    Lane& lane = m_paths[static_cast<std::size_t>(a.pi - 1)][static_cast<std::size_t>(a.spi - 1)];
    return &lane[static_cast<std::size_t>(std::clamp(a.ni, 1, static_cast<int>(lane.size())) - 1)];
}

std::optional<Vec2> PathDb::node_offset_pos(double offset, const PathAddress& a) const {
    std::optional<Vec2> p = node_pos(a);
    if (!p) return std::nullopt;
    const PathLanes& lanes = m_paths[static_cast<std::size_t>(a.pi - 1)];
    const auto i = static_cast<std::size_t>(std::clamp(a.ni, 1, static_cast<int>(lanes[0].size())) - 1);
    // The direction is the unit vector from the third lane to the second at this node, so a
    // positive offset moves toward the second lane and a negative one toward the third, whichever
    // lane the start lies on.
    return *p + normalize(lanes[1][i] - lanes[2][i]) * offset;
}

std::optional<double> PathDb::path_width(int pi) const {
    const PathState* s = state(pi);
    return s ? std::optional<double>(s->width) : std::nullopt;
}

bool PathDb::set_path_width(int pi, double width) {
    PathState* s = state(pi);
    if (s) s->width = width;
    return s != nullptr;
}

std::uint32_t PathDb::path_terrain_types(int pi) const {
    const PathState* s = state(pi);
    return s ? s->terrains : 0;
}

std::uint32_t PathDb::path_terrain_props(int pi) const {
    const PathState* s = state(pi);
    return s ? s->terrain_props : 0;
}

// Flattens a curve to x1, y1, x2, y2 and so on. The index refers to m_curves, not to the loaded
// paths.
std::vector<double> PathDb::nodes_as_list(int curve_index) const {
    std::vector<double> out;
    if (curve_index < 1 || curve_index > static_cast<int>(m_curves.size())) return out;
    for (const Vec2& p : m_curves[static_cast<std::size_t>(curve_index - 1)].nodes) {
        out.push_back(p.x);
        out.push_back(p.y);
    }
    return out;
}

const std::vector<InvalidRange>& PathDb::invalid_ranges(int pi) const {
    const PathState* s = state(pi);
    return s ? s->invalid_ranges : no_ranges;
}

// ---------------------------------------------------------------------------
// Start, end, visible and defend-point nodes.

std::optional<int> PathDb::get_start_node(int pi) const {
    const PathState* s = state(pi);
    if (!s) return std::nullopt;
    return s->start_node.value_or(1);
}

// Falls back to the node count when no end was set, which gives 0 on a path without nodes.
std::optional<int> PathDb::get_end_node(int pi) const {
    const PathState* s = state(pi);
    if (!s) return std::nullopt;
    return s->end_node.value_or(node_count(pi));
}

std::optional<int> PathDb::get_visible_start_node(int pi) const {
    const PathState* s = state(pi);
    if (!s) return std::nullopt;
    return s->visible_start_node.value_or(1);
}

std::optional<int> PathDb::get_visible_end_node(int pi) const {
    const PathState* s = state(pi);
    if (!s) return std::nullopt;
    return s->visible_end_node.value_or(node_count(pi));
}

std::optional<int> PathDb::get_defend_point_node(int pi) const {
    const PathState* s = state(pi);
    return s ? s->defend_point_node : std::nullopt;
}

// The number is stored as given, without a range check, and the same holds for the setters below.
bool PathDb::set_start_node(int pi, int ni) {
    PathState* s = state(pi);
    if (s) s->start_node = ni;
    return s != nullptr;
}

bool PathDb::set_end_node(int pi, int ni) {
    PathState* s = state(pi);
    if (!s) return false;
    s->end_node = ni;
    // Distances to the goal depend on the end nodes, so the stamp has to change with them. The
    // other setters here do not touch an end node and leave it alone.
    m_ends.renew();
    return true;
}

bool PathDb::set_visible_start_node(int pi, int ni) {
    PathState* s = state(pi);
    if (s) s->visible_start_node = ni;
    return s != nullptr;
}

bool PathDb::set_visible_end_node(int pi, int ni) {
    PathState* s = state(pi);
    if (s) s->visible_end_node = ni;
    return s != nullptr;
}

bool PathDb::set_defend_point_node(int pi, int ni) {
    PathState* s = state(pi);
    if (s) s->defend_point_node = ni;
    return s != nullptr;
}

bool PathDb::has_connection(int pi) const {
    return m_connections.contains(pi);
}

// ---------------------------------------------------------------------------
// Counting along paths.

std::optional<int> PathDb::nodes_from_start(const PathAddress& a) const {
    const std::optional<int> start = get_start_node(a.pi);
    if (!start) return std::nullopt;
    return clamp_index(static_cast<long long>(a.ni) - *start);
}

// Adds the rest of this path to the part of each following path from its entry node to its end. At
// node 30 of a path ending at 40, connected to node 5 of a path ending at 50, the count is 10 + 45
// = 55. The last path reached is returned with it.
std::optional<GoalDistance> PathDb::nodes_to_goal(const PathAddress& a) const {
    const std::optional<int> end = get_end_node(a.pi);
    if (!end) return std::nullopt;
    long long count = static_cast<long long>(*end) - a.ni;
    int pi = a.pi;
    // Loading refuses cycles; the bound only keeps an editor's unchecked chain finite.
    for (int steps = 0; steps < path_count(); ++steps) {
        const std::optional<int> next = get_next_pi(pi);
        const std::optional<int> next_end = next ? get_end_node(*next) : std::nullopt;
        // Stops at a path with no successor, and also at a successor that is not loaded.
        if (!next_end) break;
        const PathState* from = state(pi);
        count += *next_end - (from ? from->connection_ni.value_or(0) : 0);
        pi = *next;
    }
    return GoalDistance{clamp_index(count), pi};
}

std::optional<int> PathDb::nodes_to_defend_point(const PathAddress& a) const {
    const std::optional<GoalDistance> goal = nodes_to_goal(a);
    if (!goal) return std::nullopt;
    const std::optional<int> defend = get_defend_point_node(goal->last_pi);
    if (!defend) return goal->nodes;
    // Takes off what lies between the defend point and the goal: with 55 nodes to go, an end at 50
    // and a defend point at 42, the result is 55 - 8 = 47. It goes negative once the point is
    // passed. The dereference holds because last_pi is a path nodes_to_goal found to exist.
    return clamp_index(static_cast<long long>(goal->nodes) - (*get_end_node(goal->last_pi) - *defend));
}

// ---------------------------------------------------------------------------
// Activity and validity.

bool PathDb::activate_path(int pi) {
    // Without this test m_active would gain entries for paths that do not exist.
    if (!state(pi)) return false;
    m_active[pi] = true;
    return true;
}

bool PathDb::deactivate_path(int pi) {
    if (!state(pi)) return false;
    m_active[pi] = false;
    return true;
}

bool PathDb::is_path_active(int pi) const {
    if (!state(pi)) return false;
    auto it = m_active.find(pi);
    return it != m_active.end() && it->second;
}

// Both bounds are inclusive and default to 1 and the current end node. Equal ranges may be added
// repeatedly; each one needs its own removal.
bool PathDb::add_invalid_range(int pi, std::optional<int> from, std::optional<int> to, std::uint32_t flags) {
    PathState* s = state(pi);
    if (!s) return false;
    s->invalid_ranges.push_back({from.value_or(1), to.value_or(*get_end_node(pi)), flags});
    return true;
}

// Takes off the most recently added range with exactly these bounds, whatever its flags. The
// default end is read at the time of the call, so if set_end_node has run since a range was added,
// its upper bound must be passed explicitly.
bool PathDb::remove_invalid_range(int pi, std::optional<int> from, std::optional<int> to) {
    PathState* s = state(pi);
    if (!s) return false;
    const int lo = from.value_or(1);
    const int hi = to.value_or(*get_end_node(pi));
    auto& ranges = s->invalid_ranges;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        if (it->from == lo && it->to == hi) {
            // A reverse iterator's base() points one element further on, so stepping once first
            // makes it name the element that was matched.
            ranges.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

bool PathDb::is_node_valid(int pi, int ni, std::uint32_t flags) const {
    // Asked by every walking unit every tick: the path's state is looked up once.
    const PathState* s = state(pi);
    if (!s) return false;
    const int n = static_cast<int>(m_paths[static_cast<std::size_t>(pi - 1)][0].size());
    if (ni < 1 || ni > n || ni < s->visible_start_node.value_or(1) || ni > s->visible_end_node.value_or(n))
        return false;
    const auto active = m_active.find(pi);
    if (active == m_active.end() || !active->second) return false;
    for (const InvalidRange& r : s->invalid_ranges) {
        // A range blocks the node only if it covers all the flags asked about. Asking 0b011
        // against a range of 0b001 leaves 0b010, so the node stays valid; a range of 0b111 leaves
        // nothing and blocks it. Asking with 0 is blocked by any range around the node.
        if (r.from <= ni && ni <= r.to && (flags & ~r.flags) == 0) return false;
    }
    return true;
}

std::vector<int> PathDb::get_valid_nodes(int pi, std::uint32_t flags) const {
    std::vector<int> out;
    const int n = node_count(pi);
    for (int ni = 1; ni <= n; ++ni) {
        if (is_node_valid(pi, ni, flags)) out.push_back(ni);
    }
    return out;
}

// Begins with the start node itself, clamped into the path, and moves one node at a time. Only the
// sign of dir matters, and 0 finds nothing.
std::optional<PathNode> PathDb::find_valid_node(int pi, int start, int dir, std::uint32_t flags) const {
    const int n = node_count(pi);
    if (n == 0 || dir == 0) return std::nullopt;
    const int step = dir > 0 ? 1 : -1;
    for (int ni = std::clamp(start, 1, n); ni >= 1 && ni <= n; ni += step) {
        if (is_node_valid(pi, ni, flags)) return PathNode{pi, ni};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Queries.

std::vector<NearestNode> PathDb::nearest_nodes(double x, double y, const NearestQuery& q) const {
    std::vector<NearestNode> rows;
    const Vec2 p{x, y};
    // A stride of 3 looks at nodes 1, 4, 7 and so on; values below 1 would never advance and are
    // raised to 1.
    const auto stride = static_cast<std::size_t>(std::max(q.stride, 1));
    for (int pi = 1; pi <= path_count(); ++pi) {
        if (q.paths && std::find(q.paths->begin(), q.paths->end(), pi) == q.paths->end()) continue;
        if (q.valid_only && !is_path_active(pi)) continue;
        NearestNode best;
        double best_d2 = std::numeric_limits<double>::infinity();
        for (const int spi : q.lanes) {
            const Lane* lane = path(pi, spi);
            if (!lane) continue;
            for (std::size_t i = 0; i < lane->size(); i += stride) {
                const Vec2& node = (*lane)[i];
                const double d2 = distance_sq(node, p);
                // Distance is tested first, so validity and the filter are asked only about nodes
                // that would improve the result. Written as a negation, it also skips a distance
                // that is NaN.
                if (!(d2 < best_d2)) continue;
                const int ni = static_cast<int>(i) + 1;
                if (q.valid_only && !is_node_valid(pi, ni, q.flags)) continue;
                if (q.filter && !q.filter(node)) continue;
                best_d2 = d2;
                best = {pi, spi, ni, 0};
            }
        }
        if (best.ni == 0) {
            m_log.debug("nearest node is nil for path %s", pi);
            continue;
        }
        best.dist = std::sqrt(best_d2);
        rows.push_back(best);
    }
    // Stable, so paths at equal distance stay in the order of their numbers.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NearestNode& a, const NearestNode& b) { return a.dist < b.dist; });
    return rows;
}

// Tests only the row nearest_nodes gives for each path. path_width can be dereferenced because a
// row names an existing path.
bool PathDb::valid_node_nearby(double x, double y, double width_factor, std::uint32_t flags) const {
    for (const NearestNode& row : nearest_nodes(x, y)) {
        if (row.dist < width_factor * *path_width(row.pi) && is_node_valid(row.pi, row.ni, flags)) return true;
    }
    return false;
}

bool PathDb::point_within_distance(double x, double y, double distance) const {
    // Needed because squaring would turn a negative distance into a positive one. NaN and 0 are
    // refused here as well.
    if (!(distance > 0)) return false;
    const Vec2 p{x, y};
    const double d2 = distance * distance;
    // Looks at the first lane of each path and asks neither about activity nor about invalid
    // ranges.
    for (const PathLanes& lanes : m_paths) {
        for (const Vec2& node : lanes[0]) {
            if (distance_sq(node, p) < d2) return true;
        }
    }
    return false;
}

std::vector<Vec2> PathDb::get_all_valid_pos(double x, double y, const ValidPosQuery& q) const {
    std::vector<Vec2> out;
    const Vec2 p{x, y};
    for (int pi = 1; pi <= path_count(); ++pi) {
        for (const int spi : q.lanes) {
            const Lane* lane = path(pi, spi);
            if (!lane) continue;
            for (std::size_t i = 0; i < lane->size(); ++i) {
                const Vec2& node = (*lane)[i];
                const double d = distance(node, p);
                if (!(q.min_dist < d && d < q.max_dist)) continue;
                if (!is_node_valid(pi, static_cast<int>(i) + 1, q.flags)) continue;
                // terrain_mask lists what is allowed: one cell bit outside it rejects the node. A
                // cell of 0b0110 fails a mask of 0b0010.
                if ((cell_at(node) & ~q.terrain_mask) != 0) continue;
                if (q.filter && !q.filter(node.x, node.y)) continue;
                out.push_back(node);
            }
        }
    }
    return out;
}

// Draws a path, then a lane, then up to five nodes, in that order; another order would give other
// results for the same random sequence. The path is not drawn again, so one without valid nodes
// ends the search even if others have some.
std::optional<RandomNode> PathDb::get_random_position(Random& random, const RandomPositionQuery& q) const {
    std::vector<int> active;
    for (int pi = 1; pi <= path_count(); ++pi) {
        if (is_path_active(pi)) active.push_back(pi);
    }
    if (active.empty()) return std::nullopt;
    const int pi = random.pick(active);
    const int spi = static_cast<int>(random.integer(1, 3));
    const std::vector<int> valid = get_valid_nodes(pi, q.flags);
    if (valid.empty()) return std::nullopt;
    const Lane& lane = *path(pi, spi);
    const std::optional<int> defend = get_defend_point_node(pi);
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int ni = random.pick(valid);
        if (q.margin) {
            const int after = clamp_index(static_cast<long long>(ni) + q.margin->after);
            // Only the two ends of the margin are tested, not the nodes between. For node 20 with
            // 3 before and 5 after, nodes 17 and 25 must be valid.
            if (!is_node_valid(pi, clamp_index(static_cast<long long>(ni) - q.margin->before), q.flags) ||
                !is_node_valid(pi, after, q.flags))
                continue;
            // Applies only together with a margin: its far end may not pass the defend point. On a
            // path without a defend point each attempt fails.
            if (q.margin_from_defend && (!defend || after > *defend)) continue;
        }
        const Vec2& node = lane[static_cast<std::size_t>(ni - 1)];
        // Only the terrain type bits are compared; property bits do not reject a node here, as
        // they can in get_all_valid_pos.
        if (q.terrain_mask && (cell_at(node) & TERRAIN_TYPES_MASK & ~*q.terrain_mask) != 0) continue;
        return RandomNode{node, pi, spi, ni};
    }
    m_log.debug("could not find random node");
    return std::nullopt;
}

std::optional<int> PathDb::get_next_pi(int pi) const {
    auto it = m_connections.find(pi);
    if (it == m_connections.end()) return std::nullopt;
    return it->second;
}

// Begins with pi itself and follows the connections in walking order. The step bound ends the walk
// even if the connections form a cycle.
std::vector<int> PathDb::get_connected_paths(int pi) const {
    std::vector<int> out;
    if (!state(pi)) return out;
    out.push_back(pi);
    for (int steps = 0; steps < path_count(); ++steps) {
        const std::optional<int> next = get_next_pi(out.back());
        if (!next) break;
        out.push_back(*next);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Movement and prediction.

namespace {

// Unlike clamped_node, gives nothing for a number off the lane; next_entity_node relies on that to
// notice the end of a path.
std::optional<Vec2> node_at(const Lane& lane, long long ni) {
    if (ni < 1 || ni > static_cast<long long>(lane.size())) return std::nullopt;
    return lane[static_cast<std::size_t>(ni - 1)];
}

}  // namespace

// Moves the entity's node number on once it is near its next node and changes to the connected
// path at the end. The entity needs nav_path, pos and motion. The navigation is changed only when
// changed is true in the result.
NextNode PathDb::next_entity_node(Entity& e, double tick_length) const {
    NavPath& nav = *e.nav_path;
    const Vec2 pos{e.pos->x, e.pos->y};
    // Twice the way covered in one tick, so that a unit is taken to have arrived before it can
    // step over the node.
    const double reach = 2 * walking_speed(*e.motion) * tick_length;
    PathAddress a = path_address(nav);
    const int dir = index_of(nav.dir);
    const Lane* lane = path(a.pi, a.spi);
    if (!lane) return {};

    NextNode out;
    out.node = node_at(*lane, static_cast<long long>(a.ni) + dir);
    // Nearly every tick the next node lies beyond the reach; the squares tell it without a hypot.
    if (out.node && (surely_longer(*out.node - pos, reach) || !(distance(pos, *out.node) < reach))) {
        out.from = clamped_node(*lane, a.ni);
        return out;
    }

    // Reached when the next node is close or does not exist. On a lane of 10 nodes walked forward,
    // arriving at 10 sets ni to 10 and returns no node; the following call sets 11, which is off
    // the lane and leads to the change of path below.
    a.ni = clamp_index(static_cast<long long>(a.ni) + dir);
    nav.ni = a.ni;
    out.changed = true;
    if (a.ni < 1 || a.ni > static_cast<int>(lane->size())) {
        const std::optional<int> next = get_next_pi(a.pi);
        // A path is changed only when walking forward. Otherwise the entity keeps the number just
        // past the lane, and the empty node tells the caller that there is nowhere to go.
        if (!next || dir <= 0 || !state(*next)) {
            out.node.reset();
            return out;
        }
        NearestQuery query;
        query.paths = std::vector<int>{*next};
        const std::vector<NearestNode> rows = nearest_nodes(pos.x, pos.y, query);
        if (rows.empty()) {  // only for a position that is not a number
            out.node.reset();
            return out;
        }
        const NearestNode& row = rows.front();
        m_log.debug("Entity %s switching from path:%i,%i,%i -> path:%i,%i,%i", e.id, a.pi, a.spi, a.ni, row.pi, row.spi,
                    row.ni);
        nav.prev_pis.push_back(a.pi);
        a.pi = *next;
        // One step beyond the nearest node, so the unit is not sent back: if node 5 is nearest and
        // dir is 1, ni is 6 and the node to walk to is 7. The entity keeps its own lane whichever
        // lane the search found, which works because the lanes are equally long.
        a.ni = row.ni + dir;
        nav.pi = a.pi;
        nav.ni = a.ni;
        lane = path(a.pi, a.spi);
    }
    out.node = node_at(*lane, static_cast<long long>(a.ni) + dir);
    if (out.node) out.from = clamped_node(*lane, a.ni);
    return out;
}

// Nodes covered in the given time, rounded up and limited to what is left of the current path;
// connections are not followed. A way of 2.1 node spacings gives 3, but at node 48 of 50 it gives
// 2.
int PathDb::predict_enemy_node_advance(const Entity& e, std::optional<double> flight_time) const {
    if (!flight_time) return 0;
    const PathAddress a = path_address(*e.nav_path);
    if (!state(a.pi)) return 0;
    const double advance = std::ceil(*flight_time * length(e.motion->speed) / average_node_dist);
    const int most = std::max(0, node_count(a.pi) - a.ni);
    // NaN or a negative time predicts no advance.
    if (!(advance > 0)) return 0;
    // Compared as doubles first, so that a huge or infinite advance is never cast to int.
    return advance < most ? static_cast<int>(advance) : most;
}

// The result is the position of a node, not a point between two.
std::optional<Vec2> PathDb::predict_enemy_pos(const Entity& e, std::optional<double> flight_time) const {
    PathAddress a = path_address(*e.nav_path);
    a.ni = clamp_index(static_cast<long long>(a.ni) + predict_enemy_node_advance(e, flight_time));
    return node_pos(a);
}

double PathDb::predict_enemy_time(const Entity& e, double node_count) const {
    const double speed = walking_speed(*e.motion);
    // Zero, negative and NaN speeds all count as never arriving.
    if (!(speed > 0)) return std::numeric_limits<double>::infinity();
    return node_count * average_node_dist / speed;
}

// Sets the navigation first, then the position; either part is left out when the entity lacks it.
// Navigation is created only if make_nav is set and an address is given.
void place_on_path(Entity& e, const PathPlacement& how, const PathDb* paths) {
    if (how.at) {
        if (!e.nav_path && how.make_nav) e.nav_path = Ref<NavPath>::make();
        if (e.nav_path) {
            e.nav_path->pi = how.at->pi;
            e.nav_path->spi = how.at->spi;
            e.nav_path->ni = how.at->ni;
        }
    }
    if (!e.pos) return;
    // The fallback: with to_node, a database and a known node, the node's position replaces it.
    std::optional<Vec2> to = how.pos;
    if (how.to_node && paths) {
        std::optional<PathAddress> node = how.at;
        // Without an address in the request, the entity's own place on the path decides the node.
        if (!node && e.nav_path) node = path_address(*e.nav_path);
        if (node) {
            if (std::optional<Vec2> p = paths->node_pos(*node)) to = p;
        }
    }
    if (!to) return;
    e.pos->x = to->x;
    e.pos->y = to->y;
}

}  // namespace zq

#pragma once
// The enemy paths of the stage being played: per path three parallel lanes of
// nodes (lane 1 the centre line, lanes 2 and 3 beside it), read from the
// stage's paths file, with the activity, invalid node ranges, usable and
// visible stretches, terrain summaries and defend points that the stage's
// behaviours ask about. Path, lane and node indexes are 1-based everywhere;
// an index that names nothing gives nothing (or false), never a stray read.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/vec2.hpp"
#include "framework/sim/services.hpp"
#include "framework/sim/store.hpp"

namespace zq {

class Random;
struct Entity;
struct NavPath;

/// The nodes of one lane, in walking order.
using Lane = std::vector<Vec2>;
/// The three lanes of one path; all hold the same number of nodes, node `ni`
/// of each lying on one cross-section.
using PathLanes = std::array<Lane, 3>;

/// An authoring curve: cubic Bezier segments through `nodes` (points 1, 4, 7
/// ... lie on the curve, the two between are handles) and one width per
/// on-curve point, varying linearly along each segment.
struct PathCurve {
    std::vector<Vec2> nodes;
    std::vector<double> widths;
    friend bool operator==(const PathCurve&, const PathCurve&) = default;
};

/// The contents of a paths file.
struct PathFile {
    std::optional<std::vector<PathLanes>> paths;  ///< none: the file has no `paths` key
    std::map<int, bool> active;                   ///< path index -> activity at stage start
    std::map<int, int> connections;               ///< path index -> the path it continues into
    std::vector<PathCurve> curves;                ///< by path index; for the editor only
    friend bool operator==(const PathFile&, const PathFile&) = default;
};

/// The file name of a level's paths: "level01" -> "level01_paths.tbl".
std::string paths_file_name(std::string_view level);

/// Reads the text of a paths file (literals and nested tables only). Nothing,
/// with the reason in `error`, when the text or any part of it is malformed:
/// a path has three lanes of equal node counts, nodes are {x, y} records of
/// finite numbers, indexes are whole numbers from 1. Loaded anyway, each with
/// a line added to `warnings` ("line 3: ..."): a path without nodes, an
/// `active` entry that is not a boolean (active unless false), an unknown key
/// of the record (ignored), a connection from or into a missing path or one
/// without nodes (kept here; the stage's load drops it).
std::optional<PathFile> read_paths_file(std::string_view text, std::string& error,
                                        std::vector<std::string>* warnings = nullptr);

/// Checks that `connections` form chains: no path continues, directly or
/// through others, into itself, and (when `path_count` is given) both ends of
/// every connection are paths. False with the reason in `error` otherwise.
bool check_path_connections(const std::map<int, int>& connections, std::optional<int> path_count, std::string& error);

/// The terrain bits of the grid cell under a point (the nearest border cell
/// for points outside the grid).
using CellTypeLookup = std::function<std::uint32_t(double x, double y)>;

/// A place on a path: path, lane (1 the centre) and node, all from 1.
struct PathAddress {
    int pi = 1;
    int spi = 1;
    int ni = 1;
};

/// The address held by a walking unit's `nav_path`. Fractions are cut off;
/// numbers beyond any path read as indexes that name nothing.
PathAddress path_address(const NavPath& nav);

/// A node of a path, lane left open.
struct PathNode {
    int pi = 0;
    int ni = 0;
    friend bool operator==(const PathNode&, const PathNode&) = default;
};

/// One row of `nearest_nodes`: the node nearest to the query point on one path.
struct NearestNode {
    int pi = 0;
    int spi = 0;
    int ni = 0;
    double dist = 0;  ///< straight distance from the query point
};

/// Options of `nearest_nodes`.
struct NearestQuery {
    std::optional<std::vector<int>> paths{};  ///< none: every path
    std::vector<int> lanes{1};                ///< scanned in this order
    bool valid_only = false;                  ///< only active paths and nodes valid for `flags`
    std::uint32_t flags = NF_ALL;
    std::function<bool(const Vec2&)> filter{};  ///< none: every node qualifies
    int stride = 1;                             ///< scan nodes 1, 1 + stride, ...; below 1 counts as 1
};

/// Options of `get_all_valid_pos`.
struct ValidPosQuery {
    double min_dist = 0;                               ///< exclusive
    double max_dist = 0;                               ///< exclusive
    std::uint32_t terrain_mask = TERRAIN_ALL_MASK;     ///< the cell may have no bit outside it
    std::function<bool(double x, double y)> filter{};  ///< none: every node qualifies
    std::uint32_t flags = NF_ALL;
    std::vector<int> lanes{1};
};

/// Nodes before and after a random pick that must be valid too.
struct NodeMargin {
    int before = 0;
    int after = 0;
};

/// Options of `get_random_position`.
struct RandomPositionQuery {
    std::optional<NodeMargin> margin{};           ///< a single number n stands for {n, n}
    std::optional<std::uint32_t> terrain_mask{};  ///< type bits the node's cell may have
    std::uint32_t flags = NF_ALL;
    bool margin_from_defend = false;  ///< the node after the pick may not pass the defend point
};

/// A node picked by `get_random_position`.
struct RandomNode {
    Vec2 pos;
    int pi = 0;
    int spi = 0;
    int ni = 0;
};

/// `nodes_to_goal`: nodes left and the path the chain of connections ends on.
struct GoalDistance {
    int nodes = 0;
    int last_pi = 0;
};

/// `next_entity_node`: the node to walk to and whether the node index moved.
struct NextNode {
    std::optional<Vec2> node;
    bool changed = false;
    /// node_pos of the entity's address after the call; set only with `node`.
    std::optional<Vec2> from;
};

/// Nodes `from`..`to` of a path are unusable for every query whose flags lie
/// wholly inside `flags`.
struct InvalidRange {
    int from = 1;
    int to = 1;
    std::uint32_t flags = NF_ALL;
    friend bool operator==(const InvalidRange&, const InvalidRange&) = default;
};

/// The path database of a stage (`path_db`). One instance lives for the run
/// and is reloaded at every stage start; nothing in it is saved.
class PathDb final : public PathQueries {
public:
    /// Usable nodes beyond the visible stretch at either end.
    static constexpr int path_end_margin = 10;
    /// Nodes dropped from the visible stretch where a path enters or leaves the view.
    static constexpr int path_valid_margin = 1;
    /// As path_valid_margin, for an end above the top edge of the stage.
    static constexpr int path_valid_margin_top = 2;
    /// Units between two nodes, as predictions count them.
    static constexpr double average_node_dist = 6;
    /// Width of a path whose width was never set.
    static constexpr double default_path_width = 42;

    /// Reads paths files (paths_file_name) from `levels_dir`.
    PathDb(LogHub& logs, std::filesystem::path levels_dir);

    // Loading and raw access.

    /// Replaces the whole state from the level's paths file. `visible` (the
    /// game screen's visible rectangle) fixes the usable and visible
    /// stretches; `cell_type` gives the terrain summaries now and the terrain
    /// under nodes for later queries, so it must stay callable while the
    /// stage runs. A missing file gives a stage without paths; a malformed one
    /// (or cyclic or dangling connections) is logged and leaves the database
    /// empty. False only in that case.
    bool load(std::string_view level, std::optional<VisibleCoords> visible, CellTypeLookup cell_type);
    /// Editor: replaces only the connections, curves and activity from the
    /// level's paths file; curves without an activity entry become active.
    bool load_curves(std::string_view level);

    /// The folder the stage's level files are read from.
    const std::filesystem::path& levels_dir() const { return m_levels_dir; }
    /// Number of paths.
    int path_count() const { return static_cast<int>(m_paths.size()); }
    /// The lanes as read, by path index from 1.
    const std::vector<PathLanes>& paths() const { return m_paths; }
    /// Lane `spi` of path `pi`; nullptr when either does not exist.
    const Lane* path(int pi, int spi = 1) const;
    /// Node `ni` (clamped into the lane) of the address; none for an unknown path or lane.
    std::optional<Vec2> node_pos(const PathAddress& a) const;
    /// The stored point of node_pos itself, for the editor; nullptr when none.
    Vec2* node_ref(const PathAddress& a);
    /// node_pos moved sideways by `offset` units, positive toward lane 2.
    std::optional<Vec2> node_offset_pos(double offset, const PathAddress& a) const;
    /// Width used by proximity tests; none for an unknown path.
    std::optional<double> path_width(int pi) const;
    bool set_path_width(int pi, double width);
    /// Terrain type bits (TERRAIN_TYPES_MASK) under the centre lane; 0 for an unknown path.
    std::uint32_t path_terrain_types(int pi) const;
    /// Terrain property bits (TERRAIN_PROPS_MASK) under the centre lane; 0 for an unknown path.
    std::uint32_t path_terrain_props(int pi) const;

    /// Connections, path index -> the path it continues into.
    const std::map<int, int>& connections() const { return m_connections; }
    /// The authoring curves, by path index.
    const std::vector<PathCurve>& curves() const { return m_curves; }
    /// Editor: replaces the curves.
    void set_curves(std::vector<PathCurve> curves) { m_curves = std::move(curves); }
    /// The curve's points flattened as x1, y1, x2, y2 ...; empty for an unknown curve.
    std::vector<double> nodes_as_list(int curve_index) const;
    /// The current activity table, path index -> active.
    const std::map<int, bool>& active_paths() const { return m_active; }
    /// The file's `active` entries as read, from which level patches recompute activity.
    const std::map<int, bool>& active_paths_base() const { return m_active_base; }
    /// Invalid ranges of a path in the order they were added; empty for an unknown path.
    const std::vector<InvalidRange>& invalid_ranges(int pi) const;

    // Start, end, visible and defend-point nodes; none for an unknown path.
    // The setters answer false, changing nothing, for an unknown path.

    std::optional<int> get_start_node(int pi) const;
    bool set_start_node(int pi, int ni);
    std::optional<int> get_end_node(int pi) const;
    bool set_end_node(int pi, int ni);
    std::optional<int> get_visible_start_node(int pi) const;
    bool set_visible_start_node(int pi, int ni);
    std::optional<int> get_visible_end_node(int pi) const;
    bool set_visible_end_node(int pi, int ni);
    std::optional<int> get_defend_point_node(int pi) const;
    bool set_defend_point_node(int pi, int ni);

    // PathQueries.
    std::optional<int> end_node(int pi) const override { return get_end_node(pi); }
    bool has_connection(int pi) const override;
    std::uint64_t ends_stamp() const override { return m_ends.value; }

    // Counting along paths; none for an unknown path.

    /// `ni` minus the path's start node.
    std::optional<int> nodes_from_start(const PathAddress& a) const;
    /// Nodes left to the end of the chain of connected paths.
    std::optional<GoalDistance> nodes_to_goal(const PathAddress& a) const;
    /// Nodes left to the defend point of the chain's last path; nodes_to_goal
    /// when that path has none.
    std::optional<int> nodes_to_defend_point(const PathAddress& a) const;

    // Activity and validity.

    bool activate_path(int pi);
    bool deactivate_path(int pi);
    /// False also for a path that does not exist.
    bool is_path_active(int pi) const;
    /// Appends a range; `from` defaults to 1, `to` to the end node.
    bool add_invalid_range(int pi, std::optional<int> from = {}, std::optional<int> to = {},
                           std::uint32_t flags = NF_ALL);
    /// Removes the most recently added range with exactly these bounds,
    /// whatever its flags; false when none matches.
    bool remove_invalid_range(int pi, std::optional<int> from = {}, std::optional<int> to = {});
    /// Whether node `ni` may be used for a query with `flags`: inside the
    /// centre lane, on an active path, within the visible stretch and outside
    /// every invalid range whose flags cover all of `flags`.
    bool is_node_valid(int pi, int ni, std::uint32_t flags = NF_ALL) const;
    /// Ascending indexes of the path's valid nodes.
    std::vector<int> get_valid_nodes(int pi, std::uint32_t flags = NF_ALL) const;
    /// The first valid node from `start` (clamped into the lane) stepping by
    /// `dir` (+1 or -1; 0 finds nothing); none when the walk leaves the lane.
    std::optional<PathNode> find_valid_node(int pi, int start, int dir, std::uint32_t flags = NF_ALL) const;

    // Queries.

    /// Per path at most one row, the nearest qualifying node; nearest first.
    std::vector<NearestNode> nearest_nodes(double x, double y, const NearestQuery& query = {}) const;
    /// Whether some path's nearest centre-lane node lies closer than
    /// `width_factor` times its path width and is valid for `flags`.
    bool valid_node_nearby(double x, double y, double width_factor = 1, std::uint32_t flags = NF_ALL) const;
    /// Whether any centre-lane node of any path lies strictly nearer than `distance`.
    bool point_within_distance(double x, double y, double distance) const;
    /// Copies of the qualifying nodes of every path and the query's lanes.
    std::vector<Vec2> get_all_valid_pos(double x, double y, const ValidPosQuery& query) const;
    /// A random valid node of a random active path and lane, up to 5 tries.
    std::optional<RandomNode> get_random_position(Random& random, const RandomPositionQuery& query = {}) const;
    /// The path that `pi` continues into; none without a connection.
    std::optional<int> get_next_pi(int pi) const;
    /// `pi` followed by each path of its chain of connections; empty for an unknown path.
    std::vector<int> get_connected_paths(int pi) const;

    // Movement and prediction. These read the entity's nav_path, pos and
    // motion (a missing one raises MissingRecord) and write only nav_path.

    /// Advances the entity's node when it is within two ticks' walk of the
    /// next one (switching into the connected path past the end of its lane
    /// when walking forward); the node to walk to, none past the end.
    NextNode next_entity_node(Entity& e, double tick_length) const;
    /// Nodes the entity passes in `flight_time` seconds at its current
    /// velocity, never beyond the centre lane's last node; 0 without a time.
    /// A bool converts as data means it: true is 1 second, false none.
    int predict_enemy_node_advance(const Entity& e, std::optional<double> flight_time) const;
    /// The node of the entity's own lane reached after `flight_time`.
    std::optional<Vec2> predict_enemy_pos(const Entity& e, std::optional<double> flight_time) const;
    /// Seconds to walk `node_count` nodes at the entity's (clamped) maximum
    /// speed; infinity for an entity that cannot walk.
    double predict_enemy_time(const Entity& e, double node_count) const;

private:
    struct PathState {
        std::vector<InvalidRange> invalid_ranges;
        std::optional<int> start_node, end_node, visible_start_node, visible_end_node;
        std::optional<int> defend_point_node;
        std::optional<int> connection_ni;  // join node into the connected path
        std::uint32_t terrains = 0;
        std::uint32_t terrain_props = 0;
        double width = default_path_width;
    };

    // Taken afresh at every change of an end, by every instance made or
    // assigned, and by one moved from, which is left without paths; from one
    // counter for all, so a stamp names one state of one registry.
    struct EndsStamp {
        std::uint64_t value = fresh();
        EndsStamp() = default;
        EndsStamp(const EndsStamp&) : value(fresh()) {}
        EndsStamp(EndsStamp&& from) noexcept : value(fresh()) { from.renew(); }
        EndsStamp& operator=(const EndsStamp&) {
            renew();
            return *this;
        }
        EndsStamp& operator=(EndsStamp&& from) noexcept {
            renew();
            from.renew();
            return *this;
        }
        ~EndsStamp() = default;
        void renew() { value = fresh(); }
        static std::uint64_t fresh() noexcept;
    };

    void reset();
    std::filesystem::path file_of(std::string_view level) const;
    // Reads the level's file: none when it does not exist, else the text or an error.
    struct FileText {
        bool exists = false;
        std::string text;
        std::string error;
    };
    FileText read_file(std::string_view level) const;
    void fix_visible_nodes(std::size_t index, const VisibleCoords& v);
    const PathState* state(int pi) const;
    PathState* state(int pi);
    int node_count(int pi) const;
    std::uint32_t cell_at(const Vec2& p) const { return m_cell_type ? m_cell_type(p.x, p.y) : 0; }

    Logger m_log;
    std::filesystem::path m_levels_dir;
    std::vector<PathLanes> m_paths;
    EndsStamp m_ends;  // beside the lanes, which every walking tick reads
    std::vector<PathState> m_state;  // parallel to m_paths
    std::map<int, int> m_connections;
    std::map<int, bool> m_active;  // a path without an entry is inactive
    std::map<int, bool> m_active_base;
    std::vector<PathCurve> m_curves;
    CellTypeLookup m_cell_type;
};

/// How place_on_path puts a unit on a path.
struct PathPlacement {
    std::optional<PathAddress> at;  ///< the unit's new address; none keeps its own
    std::optional<Vec2> pos;        ///< where it stands; none leaves it where it is
    bool to_node = false;           ///< stand on the address's node instead, where the paths have it
    bool make_nav = false;          ///< a unit without a `nav_path` gets one; else it stays without
};

/// Puts a spawned or inserted unit on its path, as `how` says. A unit
/// without a position is given none; `paths` may be none (no node is known).
void place_on_path(Entity& e, const PathPlacement& how, const PathDb* paths);

}  // namespace zq

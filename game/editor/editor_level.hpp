#pragma once
// The level the editor works on: the four files the game reads (level
// data, locations, paths, terrain grid) as they were read, the entities
// they place, and the editor's changes to them. The entities are views over
// the items of the files (the data's `entities_list`, the locations'
// holders and exits), so a moved entity is a changed item and the rest of
// the file stays as it was. Saving writes, atomically, only the files whose
// contents changed, each in the notation its reader reads.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/core/log.hpp"
#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/world/paths.hpp"
#include "framework/world/terrain_grid.hpp"

namespace zq {

/// Where an entity of the level comes from.
/// Where an entity of the level comes from; emitters are the particles
/// tool's, kept for the session and never written.
enum class EditorSource { data, holder, exit, emitter };

/// An entity of the edited level: its item in one of the files.
struct EditorEntity {
    int id = 0;
    std::string template_name;
    EditorSource source = EditorSource::data;
    TablePtr item;  ///< the item in its file's list (shared with the file's table)
    /// While a patch is edited: the `_patch_id` its changes are kept under
    /// (nil for an entity the patch has not touched). `item` is then the
    /// base item with the patch's changes over it, or the patch's own `add`.
    Value patch_key;
    std::optional<Vec2> pos() const;
};

/// Whether a name is a key of the notation's own: a letter or underscore,
/// then letters, digits or underscores, and no reserved word.
bool editor_identifier(const std::string& s);
/// The strings of a list value, in order; others are passed over.
std::vector<std::string> editor_strings(const Value& v);
/// The table under `key` of `parent`; made (replacing what is there) when
/// missing and `make` is set, else none.
TablePtr editor_table_under(Table& parent, const Key& key, bool make);

/// The level data writer's text of `t` ("return ..."), with every entity
/// list in its own order rather than sorted.
std::string ordered_level_text(const Table& t);

/// Where a save keeps the file it replaces (`levelNN_paths.tbl.bak`).
std::filesystem::path backup_path_of(const std::filesystem::path& file);

/// What a save did.
struct EditorSaveResult {
    bool ok = true;
    std::vector<std::string> written;  ///< file names written
    std::vector<std::string> kept;     ///< changed parts left unwritten: their file did not read
    std::string error;
};

/// A comment line inside a data file, kept with the entry it stood before.
struct EditorComment {
    /// The keys from the file's table down to that entry, each with the
    /// value it held when read (an entity is found again by its contents).
    std::vector<std::pair<Key, Value>> path;
    std::vector<std::string> lines;  ///< the comment lines, without their indent
};

class EditorLevel {
public:
    /// Reads from `levels_dir`; saves go to `save_dir` (the same when empty).
    EditorLevel(LogHub& logs, std::filesystem::path levels_dir, std::filesystem::path save_dir = {});

    /// Loads level `idx` ("level%02d") edited in game mode `mode`; false,
    /// logged, when its data file cannot be read (nothing else changes then).
    bool load(int idx, double mode);
    /// Why the last load failed ("level03_data.tbl:4:7: ..."); empty after a good one.
    const std::string& load_error() const { return m_load_error; }
    /// The parts of the loaded level whose file did not read, one line each
    /// with the file, line and column. Those files are never written: the
    /// editor shows the part empty and a save leaves the file as it is.
    const std::vector<std::string>& unread_parts() const { return m_unread; }
    bool loaded() const { return m_data != nullptr; }
    int level_idx() const { return m_idx; }
    double level_mode() const { return m_mode; }
    std::string level_name() const;

    /// Writes the files that changed since the load or the last save (every
    /// file with `all`), as level `idx` (the loaded one when none).
    EditorSaveResult save(bool all = false, std::optional<int> idx = std::nullopt);
    /// Whether anything differs from the files as last read or written.
    bool changed() const;

    // --- the files ---------------------------------------------------------
    const TablePtr& data() const { return m_data; }
    const TablePtr& locations() const { return m_loc; }
    PathFile& paths() { return m_paths; }
    TerrainGrid& grid() { return *m_grid; }
    /// The text of each file as the editor would write it now.
    std::string data_text() const;
    std::string locations_text() const;
    std::string grid_text() const;
    /// The paths file with lanes generated from the curves when they changed; none when they cannot be.
    std::optional<std::string> paths_text() const;

    // --- entities ------------------------------------------------------------
    const std::vector<EditorEntity>& entities() const { return m_entities; }
    const EditorEntity* entity(int id) const;
    /// Entities whose position lies within the square of side `size`
    /// centred on the point, nearest first, then by id.
    std::vector<int> entities_at(Vec2 p, double size = 40) const;
    /// Moves an entity; false without one or without a position. A build
    /// spot's rally point moves with it by the same step.
    bool set_entity_pos(int id, Vec2 p);
    /// The key of a build spot's rally point in its item: `rally_pos` in the
    /// locations file, `tower.default_rally_pos` for a data item that holds
    /// one; empty for an entity without one.
    static std::string rally_key(const EditorEntity& e);
    /// Adds an item of `tmpl` to the data's entity list at `p`; its id.
    int insert_entity(const std::string& tmpl, std::optional<Vec2> p);
    /// Removes an entity's item from its file; false without one. On the
    /// base level the patches' changes of that item go with it; while a
    /// patch is edited the deletion is the patch's and the item stays.
    bool delete_entity(int id);
    /// Sets a key of an entity's item (into the edited patch while one is);
    /// false, logged, when a patch cannot hold the change.
    bool set_entity_value(int id, const std::string& key, const Value& v);

    // --- patches ---------------------------------------------------------------
    /// The patch whose entity changes are shown and edited; none for the base
    /// level. Entities are built anew (their ids change).
    void set_patch(std::optional<std::string> name);
    const std::optional<std::string>& patch() const { return m_patch; }
    /// Whether the edited patch holds a change of the entity.
    bool patch_change(int id) const;
    /// Where the base items lie that the edited patch removes.
    std::vector<Vec2> patch_removed_positions() const;

    /// A particle emitter at `p` (template "ps_editor", `particle_system` = `fields`); its id.
    int add_emitter(Vec2 p, TablePtr fields);

    // --- paths ---------------------------------------------------------------
    bool set_node_pos(int pi, int ni, Vec2 p);
    /// A new node beyond the first or last point; the new end's index.
    std::optional<int> extend_path(int pi, int ni, std::optional<Vec2> p);
    /// A new node after the segment that holds point `ni`; the new node's index.
    std::optional<int> subdivide_path(int pi, int ni, std::optional<Vec2> p);
    bool remove_path_node(int pi, int ni);
    int create_path();
    /// A copy of path `pi` added last; its index.
    std::optional<int> duplicate_path(int pi);
    /// Paths `from` and `to` trade places (with their activity and links).
    bool change_path_idx(int from, int to);
    /// Path `pi` walked the other way: points and widths reversed.
    bool flip_path(int pi);
    bool set_path_connection(int pi, int target);
    bool remove_path(int pi);
    bool set_path_active(int pi, bool active);

    // --- node flags (the data's `invalid_path_ranges`) ------------------------
    /// The flags of each node of path `pi`'s centre lane, from the ranges.
    std::vector<std::uint32_t> node_flags(int pi) const;
    /// Sets (or clears) `flag` on the centre-lane nodes of path `pi` within
    /// `size` units of the point; the path's ranges are written anew when a
    /// node changed. Whether one did.
    bool path_flags_paint(int pi, std::uint32_t flag, Vec2 p, double size, bool set);
    /// The nearest centre-lane node of path `pi` within `size` of the point
    /// and the names of its flags ("NF_RALLY NF_RANGE").
    std::optional<std::pair<int, std::string>> path_flags_at(int pi, Vec2 p, double size) const;

    // --- undo ----------------------------------------------------------------
    /// Records the entity files before a change. Steps with the same `tag`
    /// while `tracking` (one drag) fold into one.
    void undo_push(bool tracking, const std::string& tag);
    /// Restores the newest record; false when there is none. Entity ids are
    /// given anew.
    bool undo_pop();
    std::size_t undo_depth() const { return m_undo.size(); }

private:
    struct Snapshot {
        TablePtr data, loc;
        std::string tag;
    };
    void build_entities();
    /// The edited patch's record; none on the base level or when it is gone.
    TablePtr patch_table() const;
    /// The edited patch's change of key `k` (made when `make`).
    TablePtr patch_change_table(const Value& k, bool make) const;
    /// A `_patch_id` no item nor patch uses yet.
    Value free_patch_id() const;
    /// Drops the changes every patch holds for a base item.
    void remove_patches_entity(const Table& item);
    TablePtr list_of(const TablePtr& file, std::string_view key) const;
    PathCurve* curve(int pi);

    LogHub& m_logs;
    Logger m_log;
    std::filesystem::path m_levels, m_save;
    int m_idx = 0;
    double m_mode = 1;
    TablePtr m_data, m_loc;
    std::string m_data_header;
    std::vector<EditorComment> m_comments;
    std::string m_load_error;
    std::vector<std::string> m_unread;
    bool m_loc_unread = false, m_paths_unread = false;
    PathFile m_paths;
    bool m_has_paths = false, m_has_loc = false, m_has_grid = false;
    std::unique_ptr<TerrainGrid> m_grid;
    // The files as last read or written, to tell what changed.
    TablePtr m_data0, m_loc0;
    PathFile m_paths0;
    std::string m_grid0;
    std::vector<EditorEntity> m_entities;
    std::vector<TablePtr> m_emitters;
    int m_next_id = 1;
    std::optional<std::string> m_patch;
    std::set<int> m_refused;  ///< entities whose patch change was refused (logged once)
    std::vector<Snapshot> m_undo;
    bool m_last_tracking = false;
};

}  // namespace zq

#pragma once
// The level editor's GUI: the editor window built from the layout
// "game_editor_gui", its tool panels (shown, hidden, selected), the routing
// of keys and the pointer to the active tool, the conversion between screen
// and world coordinates, and the tools themselves (entities and the
// inspector, paths, grid and node-flag painting, the holders' nav mesh),
// each turning the developer's actions into calls on the editor screen.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/value.hpp"
#include "framework/core/vec2.hpp"
#include "framework/ui/window.hpp"
#include "game/editor/editor_tool_widgets.hpp"
#include "game/editor/editor_widgets.hpp"

namespace zq {

class EditorScreen;
struct EditorEntity;

/// The paint of the grid tool and the brush of the flags tool.
struct EditorPaint {
    int grid_brush_size = 1;
    std::uint32_t grid_paint = 0;
    int flags_brush_size = 20;
    int flags_slot = 2;
};

class EditorGui final : public PickerTools {
public:
    explicit EditorGui(EditorScreen& editor);

    /// Wires the window the editor screen built (sized w x h).
    void init(ZWindow& window, int w, int h);
    void update(double dt);

    // --- input, routed by the editor screen ---------------------------------------
    void keypressed(std::string_view key, bool repeat);
    void keyreleased(std::string_view key);
    void textinput(std::string_view text);
    /// After the window handled the press.
    void mousepressed(double x, double y, int button);

    // --- the editor screen's calls --------------------------------------------------
    void level_loaded(int level_idx);
    void level_changed(bool changed);

    // --- the picker's calls (screen pixels) -----------------------------------------------
    void click_tool(int button, double x, double y) override;
    void down_tool(int button, double x, double y) override;
    void up_tool(int button, double x, double y) override;
    void move_tool(double x, double y, std::optional<int> down) override;

    // --- coordinates -----------------------------------------------------------------------
    Vec2 g2u(Vec2 p, bool snap = false) const;
    Vec2 u2g(Vec2 s) const;

    // --- panels ------------------------------------------------------------------------------
    void show_tool(const std::string& name);
    void hide_tool(const std::string& name);
    void toggle_tool(const std::string& name);
    void select_tool(const std::string& name);
    void deselect_tool(const std::string& name);
    bool shown(const std::string& name) const;
    /// Puts a panel that is being shown where it covers no shown panel: where
    /// it stands when free, else the first free place of the screen, column
    /// by column from the right. A panel the user dragged stays where it was put; one with
    /// no free place left stays where it is.
    /// Puts a panel being shown (whole) where it covers no other: its own
    /// place, else the first free one; with no room, the panels used longest
    /// ago fold to their title bars until it finds one.
    void place_panel(ZView& panel);
    /// Whether a shown panel stands folded to its title bar (no room for it whole).
    bool collapsed(const ZView& panel) const { return m_collapsed.contains(&panel); }
    /// Sets a panel's height; a folded one takes it when it unfolds.
    void set_panel_height(ZView& panel, double h);
    const std::string& active_tool() const { return m_active; }
    void undo();
    void save();
    void load();
    /// Shows `lines` in the messages window; none closes it.
    void show_messages(const std::vector<std::string>& lines);

    // --- entities (and the inspector) ------------------------------------------------------
    void entities_select(Vec2 p, const std::function<void(const EditorEntity*, const std::vector<int>&)>& fn,
                         std::optional<double> size = std::nullopt);
    void select_entity(const EditorEntity* e);
    void refresh_entities_list();
    void entities_list_select(bool scroll);
    void update_entity_pos(Vec2 p);
    void build_custom_props(const EditorEntity& e);
    void update_entity_prop(ZView& field);
    void entities_move(Vec2 p);
    void move_entity(std::string_view direction);
    void insert_entity();
    void delete_entity();
    void duplicate_entity();
    static std::string entity_row_text(const EditorEntity& e);

    // --- paths ---------------------------------------------------------------------------------
    void update_paths_list();
    void select_node(std::optional<int> pi, std::optional<int> ni, bool add = false);
    bool path_nodes_select(Vec2 p);
    void show_path_node(std::optional<int> pi, std::optional<int> ni);
    void path_nodes_move(Vec2 p, bool delta);
    void path_node_modify(std::optional<Vec2> p);
    void path_node_remove();
    void create_path();
    void remove_path();
    void move_path(int inc);
    void preview_path();
    const std::vector<std::pair<int, int>>& path_nodes_selected() const { return m_nodes_selected; }

    // --- grid and flags ----------------------------------------------------------------------
    void set_grid_paint_type(std::uint32_t type);
    void toggle_grid_paint_flag(std::uint32_t flag);
    void grid_brush_size_change(int delta);
    void grid_paint(Vec2 p, int button);
    void update_grid_tool();
    void set_flags_paint_slot(int slot);
    /// Left sets the chosen flag on the flag path's nodes under the brush, right clears it.
    void flags_paint(Vec2 p, int button);
    void update_flags_node_info(Vec2 p);
    const EditorPaint& paint() const { return m_paint; }

    // --- nav -------------------------------------------------------------------------------------
    void refresh_nav_tool();
    void select_entity_nav(const EditorEntity* e);
    void set_nav_mesh(ZEEnum& picker, int direction);
    void assign_nearest_selected();
    void clear_nav_all();
    void sanitize_nav_mesh();
    void renumber_holders();
    void adds_missing_numbers();
    /// The level data's nav mesh; made when missing with `make`.
    TablePtr nav_mesh(bool make);
    /// A holder's number (its locations id, or `ui.nav_mesh_id` of its data item).
    static std::optional<int> holder_number(const EditorEntity& e);
    static bool is_holder(const EditorEntity& e);
    static void set_holder_number(const EditorEntity& e, int n);

    // --- mode overrides and level patches ----------------------------------------------------
    void refresh_overrides_tool();
    void refresh_overrides_patches();
    void select_overrides_patch(std::optional<int> i);
    void overrides_patch_move(int dir);
    void overrides_set(const std::string& key, const Value& value);
    void refresh_patches_tool();
    void refresh_patches_paths();
    void select_patch(std::optional<std::string> name);
    void select_patch_path(std::optional<int> pi);
    void set_patch_path_active(bool value);
    void create_patch();
    void remove_patch();
    const std::optional<std::string>& patch() const { return m_patch; }
    /// The override entry of the mode being edited; made when missing with `make`.
    TablePtr mode_entry(bool make);
    TablePtr level_patches(bool make);
    bool patch_path_active(int pi) const;

    // --- particles ----------------------------------------------------------------------------
    void update_particles_list();
    int create_particle();
    void remove_particle();
    void select_particle(std::optional<int> id);
    void update_particle_data(ZView& field);
    /// "ps_stats": the selected emitter's live particle count, every frame.
    void update_particle_stats();
    void particle_move(Vec2 p);
    void copy_particle();
    void paste_particle();
    /// The custom images folder's pictures (or, with "animated" on, the
    /// animations their numbered files make) in "ps_images".
    void update_particle_images();
    /// The selected emitter shows `name` alone, or also `name` with `add`.
    void select_particle_image(const std::string& name, bool add);
    std::optional<int> particle_selected() const { return m_particle; }
    /// The selected emitter's particle system fields; none without one.
    TablePtr particle_fields() const;

    /// The view of `id` (none when the layout lacks it: logged once at init).
    ZView* view(std::string_view id) const;
    template <class T>
    T* view_as(std::string_view id) const {
        return dynamic_cast<T*>(view(id));
    }
    ZEProp* text_focus() const { return m_text_focus; }
    void set_text_focus(ZEProp* p) { m_text_focus = p; }

private:
    void on(std::string_view id, std::function<void()> fn);
    void wire_entities();
    void wire_paths();
    void wire_grid();
    void wire_nav();
    void wire_modes();
    void wire_particles();
    bool run_shortcut(std::string_view key);
    void focused_list_move(int step);
    bool ctrl() const;
    bool shift() const;

    EditorScreen& m_editor;
    ZWindow* m_window = nullptr;
    int m_w = 0, m_h = 0;
    std::string m_active = "tools";
    std::vector<std::string> m_tool_names{"entities", "paths", "grid",      "nav",     "particles",
                                          "flags",    "overrides", "patches", "settings"};
    std::map<std::string, std::string> m_panel_tools;
    std::map<const ZView*, Vec2> m_placed;  ///< where the editor last put each panel
    /// The folded panels: their height and their controls' hidden flags when whole.
    struct Folded {
        double h = 0;
        std::vector<bool> hidden;
    };
    std::map<const ZView*, Folded> m_collapsed;
    std::vector<const ZView*> m_panel_use;  ///< shown panels, least recently used first
    void collapse_panel(ZView& panel);
    void unfold_panel(ZView& panel);
    void note_panel_use(const ZView& panel);
    std::map<std::string, double> m_layout_h;  ///< the panels' heights in the layout, before rows are added
    std::map<std::string, std::string> m_hotkeys;
    EditorPaint m_paint;
    ZEList* m_focused_list = nullptr;
    int m_focused_list_idx = 0;
    ZEProp* m_text_focus = nullptr;
    std::vector<std::pair<int, int>> m_nodes_selected;
    std::optional<int> m_overrides_patch_selected;
    TablePtr m_overrides_created;
    std::optional<std::string> m_patch;
    /// A load was asked over unsaved edits and warned of: the next one goes ahead.
    bool m_load_warned = false;
    std::optional<int> m_patches_path_selected;
    std::optional<int> m_particle;
    Vec2 m_pointer;
};

}  // namespace zq

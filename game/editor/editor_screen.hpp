#pragma once
// The level editor screen ("game_editor"), a developer screen: it owns the
// level being edited (EditorLevel), draws the stage's background and the
// editing overlays (terrain cells, paths and their points, entity markers,
// holder links, the brush), keeps what the GUI selects and shows, and hands
// keys and the pointer to its GUI. It saves and loads through the level.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_level.hpp"
#include "game/editor/editor_particles.hpp"
#include "framework/shell/director_screens.hpp"
#include "game/menus/menu_screen.hpp"

namespace zq {

class SystemServices;

/// What the editor opens on.
struct EditorScreenSetup {
    std::filesystem::path levels;  ///< where the level files are read
    std::filesystem::path save;    ///< where they are written; empty: the same folder
    int level = 1;                 ///< the level loaded at start
    double mode = 1;
    /// Whether a template is registered; none: every non-empty name is taken.
    std::function<bool(std::string_view)> known_template;
    /// The editor properties a template declares (its `editor.props`, a list
    /// of {path, PT_* kind, step, range}); none: no template is known.
    std::function<Value(std::string_view)> template_props;
    /// A template's value at a property path (what an item without the key gets).
    std::function<Value(std::string_view, std::string_view)> template_value;
    /// Template names that hold a match of a text, in name order; none: the level's own templates are searched.
    std::function<std::vector<std::string>(std::string_view)> search_templates;
    /// The folder of the particles tool's custom images; empty: none.
    std::filesystem::path custom_images;
    /// The system clipboard; none: one of the editor's own.
    std::function<std::string()> clipboard_get;
    std::function<void(const std::string&)> clipboard_set;
};

/// The brush drawn at the pointer.
struct EditorToolPointer {
    std::string tool;  ///< "grid", "flags" or empty
    Vec2 at;
    double size = 0;
};

class EditorScreen final : public MenuScreen {
public:
    EditorScreen(MenuServices& services, EditorScreenSetup setup);
    ~EditorScreen() override;

    void init(int width, int height, DoneCallback done) override;
    bool keypressed_consumed(std::string_view key, bool repeat) override;
    void keyreleased(std::string_view key) override;
    void textinput(std::string_view text) override;
    void mousepressed(double x, double y, int button, bool touch) override;
    void mousereleased(double x, double y, int button, bool touch) override;
    void mousemoved(double x, double y, double dx, double dy, bool touch) override;
    void draw(Renderer& renderer) override;
    void resize(int w, int h) override;

    // --- what the GUI asks ----------------------------------------------------------
    EditorLevel& level() { return m_level; }
    EditorGui* gui() { return m_gui.get(); }
    bool level_save(int level, double mode);
    bool level_load(int level, double mode);
    void set_changed(bool changed);
    bool is_changed() const { return m_changed; }
    std::vector<int> entities_at_pos(Vec2 p, std::optional<double> size) const;
    /// Shows the lanes generated from path `pi`'s curve for a few seconds.
    void preview_path_points(int pi);
    bool template_known(std::string_view name) const;
    Value template_props(std::string_view name) const {
        return m_setup.template_props ? m_setup.template_props(name) : Value();
    }
    std::optional<std::vector<std::string>> search_templates(std::string_view text) const {
        if (!m_setup.search_templates) return std::nullopt;
        return m_setup.search_templates(text);
    }
    Value template_value(std::string_view name, std::string_view path) const {
        return m_setup.template_value ? m_setup.template_value(name, path) : Value();
    }
    /// The pointer in screen pixels and the buttons held.
    Vec2 pointer() const { return m_pointer; }
    bool button_held(int button) const { return button == 1 ? m_left : button == 2 ? m_right : false; }
    bool key_held(std::string_view key) const;
    const std::filesystem::path& custom_images_path() const { return m_setup.custom_images; }
    /// The clipboard the particles tool copies to and pastes from.
    std::string clipboard() const { return m_setup.clipboard_get ? m_setup.clipboard_get() : m_clipboard; }
    void set_clipboard(const std::string& text) {
        if (m_setup.clipboard_set) m_setup.clipboard_set(text);
        else m_clipboard = text;
    }

    /// The level's emitters as they run.
    const EditorEmitters& emitters() const { return *m_emitters; }
    /// Live particles of emitter `id` (0 before it ran).
    std::size_t particle_count(int id) const {
        const auto* list = m_emitters->particles(id);
        return list ? list->size() : 0;
    }

    // --- what the screen draws from ---------------------------------------------------
    bool grid_visible = false, entities_visible = false, paths_visible = false, nav_visible = false,
         particles_visible = false, settings_visible = false, safe_frame_visible = false;
    std::optional<int> entity_selected;
    std::optional<int> path_selected;
    std::optional<int> flags_pi;
    std::optional<int> nav_entity_selected;
    EditorToolPointer tool_pointer;
    /// Entities the inspector's switch hides from the editor's drawing (never saved).
    std::set<int> hidden_entities;
    /// Whether the entities the edited patch changes are marked.
    bool patches_entities_shown = true;
    double marker_scale = 1;
    double game_scale = 1;
    Vec2 game_ref_origin;  ///< x from the left edge, y from the bottom edge

protected:
    void built() override;
    void tick(double dt) override;

private:
    void draw_level(Renderer& r);
    void draw_particles(Renderer& r);
    void fit(int width, int height);

    EditorScreenSetup m_setup;
    EditorLevel m_level;
    std::unique_ptr<EditorEmitters> m_emitters;
    std::unique_ptr<EditorGui> m_gui;
    bool m_changed = false;
    Vec2 m_pointer;
    bool m_left = false, m_right = false;
    std::vector<std::string> m_keys_held;
    int m_w = 0, m_h = 0;
    std::string m_clipboard;
    std::optional<PathLanes> m_preview;
    double m_preview_left = 0;
};

/// Registers the editor as the screen "game_editor" on the level files in
/// `levels`, opening the level and mode the start parameters `level` and
/// `mode` name (1 and 1 by default). The director opens it only in a
/// developer build (the flow row is a developer one). The particles tool
/// copies to and pastes from `system`'s clipboard when one is given.
void add_editor_screen(ScreenModules& screens, MenuServices& menus, std::filesystem::path levels,
                       SystemServices* system = nullptr);

}  // namespace zq

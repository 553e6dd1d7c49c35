// The frame of the editor GUI: start-up, the panel protocol, key and pointer
// routing, coordinate conversion and undo. The tools are in editor_gui_*.cpp.

#include "game/editor/editor_gui.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// Title bar colours: select_tool() paints the active tool's bar with the first, deselect_tool()
// the others with the second.
constexpr Color k_title_selected{255, 255, 200, 255};
constexpr Color k_title_plain{220, 220, 220, 255};

// The game modes by value, for the mode dropdown: GAME_MODE_NO_HEROES is "No heroes".
std::vector<ZEPropDropdown::Entry> game_mode_entries() {
    const std::pair<double, const char*> modes[] = {
        {GAME_MODE_CAMPAIGN, "CAMPAIGN"},   {GAME_MODE_HEROIC, "HEROIC"},
        {GAME_MODE_IRON, "IRON"},           {GAME_MODE_ENDLESS, "ENDLESS"},
        {GAME_MODE_NO_HEROES, "NO_HEROES"}, {GAME_MODE_EXTRA_HEROES, "EXTRA_HEROES"},
        {GAME_MODE_BLITZ, "BLITZ"},         {GAME_MODE_ZQ1, "ZQ1"}};
    std::vector<ZEPropDropdown::Entry> out;
    for (const auto& [value, name] : modes) {
        std::string label;
        for (const char* c = name; *c; ++c) label += *c == '_' ? ' ' : static_cast<char>(std::tolower(*c));
        label[0] = static_cast<char>(std::toupper(label[0]));
        // The entry carries the mode's number and not its name, because save() and load() read it
        // back with number_or().
        out.push_back({Value(value), label});
    }
    return out;
}

// Controls that build their rows in their constructors made them before the
// factory gave the control its services; the rows take the window's.
void hand_env_down(ZView& v, UiEnv* env) {
    // A control that already has services keeps them; only the gaps are filled, all the way down
    // the tree.
    if (!v.env) v.env = env;
    for (const auto& c : v.children()) hand_env_down(*c, env);
}

// A view counts as within itself, and a null view is within nothing. mousepressed() relies on the
// first when the row itself was hit.
bool is_within(const ZView* v, const ZView* ancestor) {
    for (; v; v = v->parent()) {
        if (v == ancestor) return true;
    }
    return false;
}

}  // namespace

EditorGui::EditorGui(EditorScreen& editor) : m_editor(editor) {
    // Maps a panel's id to the tool that a press on it makes active. The inspector has no tool of
    // its own and belongs to the entities tool.
    m_panel_tools = {{"inspector", "entities"}, {"tools", "tools"}};
    for (const std::string& t : m_tool_names) m_panel_tools[t] = t;
    m_hotkeys = {{"e", "entities"}, {"f", "flags"},     {"g", "grid"},      {"l", "patches"},  {"m", "overrides"},
                 {"n", "nav"},      {"p", "paths"},     {"r", "particles"}, {"s", "settings"}};
}

// Answers null before init() and for an unknown id, so callers check the result; a layout without
// an optional view then merely lacks that control.
ZView* EditorGui::view(std::string_view id) const { return m_window ? m_window->ci(id) : nullptr; }

// Sets the click of a view by id, replacing any handler it had. A missing view is logged and
// skipped, so the rest of the wiring still happens.
void EditorGui::on(std::string_view id, std::function<void()> fn) {
    ZView* v = view(id);
    if (!v) {
        m_editor.log().error("the editor layout has no view %s", std::string(id));
        return;
    }
    v->on_click_fn = [fn = std::move(fn)](ZView&) { fn(); };
}

// The lgui and rgui keys count as control too, so the shortcuts work with either.
bool EditorGui::ctrl() const {
    return m_editor.key_held("lctrl") || m_editor.key_held("rctrl") || m_editor.key_held("lgui") ||
           m_editor.key_held("rgui");
}

bool EditorGui::shift() const { return m_editor.key_held("lshift") || m_editor.key_held("rshift"); }

// Ties the GUI to its window and must run before the other methods have views to work on. The
// window is borrowed, not owned. Its size goes in unscaled and at the origin, which the coordinate
// conversion and the panel placement build on.
void EditorGui::init(ZWindow& window, int w, int h) {
    m_window = &window;
    m_w = w;
    m_h = h;
    window.size = {static_cast<double>(w), static_cast<double>(h)};
    window.scale = {1, 1};
    window.pos = {0, 0};
    hand_env_down(window, window.env);
    if (auto* picker = view_as<ZEPicker>("picker")) {
        picker->size = window.size;
        picker->gui = this;
    }
    if (auto* modes = view_as<ZEPropDropdown>("tools_game_mode")) modes->set_list(game_mode_entries());
    on("tools_save", [this] { save(); });
    on("tools_load", [this] { load(); });
    on("tools_undo", [this] { undo(); });
    for (const std::string& name : m_tool_names) {
        if (ZView* panel = view(name)) {
            panel->hidden = true;
            // The height from the layout is noted here, before a panel can be folded or given
            // another height.
            m_layout_h[name] = panel->size.y;
        }
        // The name is captured by value, so each handler keeps its own tool name after the loop
        // has moved on.
        on("tools_" + name, [this, name] { toggle_tool(name); });
        on(name + "_close", [this, name] { hide_tool(name); });
    }
    on("inspector_close", [this] { select_entity(nullptr); });
    // A click on a folded panel's title bar unfolds it (a tool's panel also
    // becomes the active tool).
    for (const auto& c : window.children()) {
        // A panel's first two children are its close button and its title bar, in that order.
        // Children of the window with fewer than two have no bar to click, and the picker is not a
        // panel.
        if (c->id == "picker" || c->children().size() < 2) continue;
        ZView* panel = c.get();
        const std::string name = panel->id;
        const bool tool = std::find(m_tool_names.begin(), m_tool_names.end(), name) != m_tool_names.end();
        panel->children()[1]->on_click_fn = [this, panel, name, tool](ZView&) {
            if (!collapsed(*panel)) return;
            // show_tool() unfolds through place_panel() and also makes the tool active; panels
            // without a tool, such as the messages, are just placed again.
            if (tool) show_tool(name);
            else place_panel(*panel);
        };
    }
    if (ZView* messages = view("messages")) messages->hidden = true;
    on("messages_close", [this] { show_messages({}); });
    if (ZView* inspector = view("inspector")) inspector->hidden = true;
    if (auto* tg = view_as<ZEButton>("tg_safe_frame")) {
        if (m_editor.safe_frame_visible) tg->activate();
        on("tg_safe_frame", [this, tg] {
            m_editor.safe_frame_visible = !m_editor.safe_frame_visible;
            if (m_editor.safe_frame_visible) tg->activate();
            else tg->deactivate();
        });
    }
    if (auto* ms = view_as<ZEPropNum>("settings_marker_scale")) {
        // The start value goes in before on_change is attached, so filling the row cannot write
        // back into the editor.
        ms->set_value(m_editor.marker_scale, true);
        ms->on_change = [this](ZEPropNum& v) { m_editor.marker_scale = v.value; };
    }
    // Editable rows take the text focus when their value is clicked.
    for (const char* id : {"entities_insert_template", "entities_filter", "grid_key", "patches_name"}) {
        if (auto* p = view_as<ZEProp>(id)) {
            p->lv->on_click_fn = [this, p](ZView&) { m_text_focus = p; };
            p->lv->propagate_on_click = false;
        }
    }
    wire_entities();
    wire_paths();
    wire_grid();
    wire_nav();
    wire_modes();
    wire_particles();
    if (auto* n = view_as<ZEPropNum>("tools_level_name")) n->set_value(1, true);
    if (auto* t = view_as<ZEProp>("entities_insert_template")) t->set_value("tower_holder", true);
    // Comes last because it also clears the text focus and leaves the tools panel active, the
    // state in which the hotkeys open the other tools.
    select_tool("tools");
}

// Runs once a frame: refreshes the pointer read-outs, then hands the picker the pointer and the
// state of buttons 1 and 2. The cell is looked up only with a loaded level that has a grid.
void EditorGui::update(double) {
    const Vec2 p = m_editor.pointer();
    m_pointer = p;
    if (auto* pp = view_as<ZEPointerPos>("tools_pointer_pos")) {
        const Vec2 g = u2g(p);
        pp->lt->text = format("%s,%s", g.x, g.y);
    }
    if (auto* ci = view_as<ZECellInfo>("cell_info"); ci && m_editor.level().loaded() && m_editor.level().grid().has_grid()) {
        const Vec2 g = u2g(p);
        const CellType c = m_editor.level().grid().cell_type(g.x, g.y);
        ci->lt->text = format("%s,%s", c.i, c.j);
        ci->gt->text = print_cell(c.value);
    }
    if (auto* picker = view_as<ZEPicker>("picker")) picker->pointer_frame(p, m_editor.button_held(1), m_editor.button_held(2));
    update_particle_stats();
}

// --- coordinates ------------------------------------------------------------------

Vec2 EditorGui::g2u(Vec2 p, bool snap) const {
    // Game y grows upwards and window y downwards, hence the subtraction from the height. With
    // height 800, origin (100, 50), scale 2 and the window at 0, game (10, 20) becomes x = 20 +
    // 100 = 120 and y = 800 - (40 + 50) = 710.
    const double s = 1;
    const Vec2 o = m_editor.game_ref_origin;
    const Vec2 w = m_window ? m_window->pos : Vec2{0, 0};
    double sx = (p.x * m_editor.game_scale + o.x - w.x) / s;
    double sy = (m_h * s - (p.y * m_editor.game_scale + o.y) - w.y) / s;
    if (snap) {
        // Rounds to the nearest whole pixel with halves going up: 2.5 becomes 3 and -2.5 becomes
        // -2.
        sx = std::floor(sx + 0.5);
        sy = std::floor(sy + 0.5);
    }
    return {sx, sy};
}

// The exact inverse of g2u() without snapping: (120, 710) from the example there gives (120 - 100)
// / 2 = 10 and (800 - 710 - 50) / 2 = 20. The game scale must not be zero.
Vec2 EditorGui::u2g(Vec2 s) const {
    const double sc = 1;
    const Vec2 o = m_editor.game_ref_origin;
    const Vec2 w = m_window ? m_window->pos : Vec2{0, 0};
    return {(s.x * sc + w.x - o.x) / m_editor.game_scale, (m_h * sc - (s.y * sc + w.y) - o.y) / m_editor.game_scale};
}

// --- the level hooks --------------------------------------------------------------------

void EditorGui::level_loaded(int level_idx) {
    // The selection goes first, before the panels are filled again, because it refers to an entity
    // of the level that was there before.
    select_entity(nullptr);
    if (auto* n = view_as<ZEPropNum>("tools_level_name")) n->set_value(level_idx, true);
    // The mode the level was loaded in, which the overrides panel edits and a load keeps.
    if (auto* m = view_as<ZEPropDropdown>("tools_game_mode")) m->set_value(Value(m_editor.level().level_mode()), true);
    update_grid_tool();
    // The edited patch and the selected particle are dropped before their panels refresh, so the
    // lists are not built around a choice from the last level.
    m_patch.reset();
    m_particle.reset();
    update_particles_list();
    refresh_overrides_tool();
    refresh_patches_tool();
    refresh_nav_tool();
    level_changed(false);
}

void EditorGui::level_changed(bool changed) {
    // A warning holds only for the state it was given in: after a further change, load() asks
    // again.
    m_load_warned = false;
    if (auto* t = view_as<ZELabel>("tools_level_title")) t->text = changed ? "Level (*)" : "Level";
}

void EditorGui::save() {
    const auto* n = view_as<ZEPropNum>("tools_level_name");
    const auto* m = view_as<ZEPropDropdown>("tools_game_mode");
    // Without the controls, level 1 and mode 1 are used. The cast cuts off a fraction, so 3.7
    // saves as level 3.
    m_editor.level_save(n ? static_cast<int>(n->value) : 1, m ? m->value.number_or(1) : 1);
}

void EditorGui::load() {
    // Unsaved edits go only when the load is asked again.
    if (m_editor.is_changed() && !m_load_warned) {
        // The first request with unsaved edits only warns and remembers that it did; the second
        // passes the test above and loads. Without edits the first one loads at once.
        m_load_warned = true;
        show_messages({"The level has unsaved changes: save them, or press load again to drop them."});
        return;
    }
    m_load_warned = false;
    const auto* n = view_as<ZEPropNum>("tools_level_name");
    const auto* m = view_as<ZEPropDropdown>("tools_game_mode");
    m_editor.level_load(n ? static_cast<int>(n->value) : 1, m ? m->value.number_or(1) : 1);
}

// Fills the message panel with one line per entry; an empty list clears and hides it, which is how
// its close button works.
void EditorGui::show_messages(const std::vector<std::string>& lines) {
    ZView* panel = view("messages");
    auto* text = view_as<ZELabel>("messages_text");
    if (!panel || !text) return;
    text->text.clear();
    for (const std::string& l : lines) text->text += (text->text.empty() ? "" : "\n") + l;
    const bool was_hidden = panel->hidden;
    panel->hidden = lines.empty();
    // Placing is needed when the panel has just appeared or is folded. New text in a panel that
    // already stands open leaves it where it is.
    if (!panel->hidden && (was_hidden || collapsed(*panel))) place_panel(*panel);
}

void EditorGui::undo() {
    // Dropped before the pop, which can replace or remove the entity that the selection points to.
    select_entity(nullptr);
    if (m_editor.level().undo_pop()) {
        // The flag follows the restored state, so undoing back to an unchanged level also clears
        // the mark.
        m_editor.set_changed(m_editor.level().changed());
        // The restored data may lack the patch being edited: edits would go to the base level unseen.
        refresh_patches_tool();
        if (shown("entities")) refresh_entities_list();
    }
}

// --- panels -------------------------------------------------------------------------------

bool EditorGui::shown(const std::string& name) const {
    // A folded panel counts as shown, and a missing one does not; toggle_tool() tests for folding
    // separately.
    const ZView* v = view(name);
    return v && !v->hidden;
}

namespace {
constexpr double k_panel_gap = 4;

// The comparisons are strict, so panels that merely touch do not overlap: one ending at x = 200
// and one starting at 200 can stand side by side.
bool panels_overlap(Vec2 p, Vec2 s, const ZView& o) {
    return p.x < o.pos.x + o.size.x && o.pos.x < p.x + s.x && p.y < o.pos.y + o.size.y && o.pos.y < p.y + s.y;
}
}  // namespace

// Finds a free spot for a panel that is about to be used. It keeps its present place if that is
// free, else takes the first free one in a column search from the right, and at last folds other
// panels to make room. Callers unhide the panel first or right before, and its size must be final,
// since the search measures it.
void EditorGui::place_panel(ZView& panel) {
    if (!m_window) return;
    // A panel placed is one in use: it stands whole.
    unfold_panel(panel);
    note_panel_use(panel);
    // m_placed remembers where this method last left the panel. If it stands elsewhere now, it was
    // moved since, and that place is kept even where panels overlap.
    if (const auto it = m_placed.find(&panel); it != m_placed.end() && it->second != panel.pos) return;
    const auto others = [&] {
        std::vector<const ZView*> out;
        for (const auto& c : m_window->children()) {
            // The picker covers the whole window, so counting it would leave no free place at all.
            if (c.get() != &panel && !c->hidden && c->id != "picker") out.push_back(c.get());
        }
        return out;
    };
    const auto free_at = [&](Vec2 p, const std::vector<const ZView*>& shown) {
        // The panel has to fit into the window whole; one larger than the window never finds a
        // place.
        if (p.x < 0 || p.y < 0 || p.x + panel.size.x > m_w || p.y + panel.size.y > m_h) return false;
        return std::none_of(shown.begin(), shown.end(), [&](const ZView* o) { return panels_overlap(p, panel.size, *o); });
    };
    const auto find_place = [&]() -> std::optional<Vec2> {
        const std::vector<const ZView*> shown = others();
        if (free_at(panel.pos, shown)) return panel.pos;
        // Columns from the right, away from the tools panel; in each, from the
        // top and then below each panel that stands there.
        for (double x = m_w - k_panel_gap - panel.size.x; x >= 0; x -= 200 + k_panel_gap) {
            // The heights come from all shown panels, whatever their column, and free_at() rejects
            // the unsuitable ones. In a window 1280 wide a panel of 200 tries x = 1076, 872, 668
            // and so on; a panel at y 4 with height 300 adds 4 + 300 + 4 = 308 to the heights to
            // try.
            std::vector<double> ys{k_panel_gap};
            for (const ZView* o : shown) ys.push_back(o->pos.y + o->size.y + k_panel_gap);
            std::sort(ys.begin(), ys.end());
            for (const double y : ys) {
                if (free_at({x, y}, shown)) return Vec2{x, y};
            }
        }
        return std::nullopt;
    };
    std::optional<Vec2> at = find_place();
    // No room for it whole: the panels used longest ago fold to their title
    // bars, one by one, until it finds a place.
    for (std::size_t i = 0; !at && i < m_panel_use.size();) {
        // The index moves on only past panels that cannot be folded. One just folded is skipped on
        // the next pass, so the loop ends. With A hidden, then B and C open, A is skipped, B
        // folds, and C folds only if there is still no room.
        const ZView* o = m_panel_use[i];
        if (o == &panel || o->hidden || o->id == "tools" || collapsed(*o)) {
            ++i;
            continue;
        }
        // The list of uses holds const pointers, but the panels are the window's own, non-const
        // children, so casting the const away is allowed.
        collapse_panel(*const_cast<ZView*>(o));
        at = find_place();
    }
    if (at) panel.pos = *at;
    // Recorded even when no place was found, so that the next call searches again unless the panel
    // has been moved meanwhile.
    m_placed[&panel] = panel.pos;
}

void EditorGui::note_panel_use(const ZView& panel) {
    // Removing the old entry keeps each panel in the list once, with the longest unused at the
    // front and the latest at the back.
    std::erase(m_panel_use, &panel);
    m_panel_use.push_back(&panel);
}

void EditorGui::collapse_panel(ZView& panel) {
    // Folding twice would save the title bar's height as the full one and the hidden children as
    // the panel's normal state.
    if (collapsed(panel)) return;
    Folded f{panel.size.y, {}};
    const auto& kids = panel.children();
    for (std::size_t i = 2; i < kids.size(); ++i) {
        // Each child's own flag is kept, since some may be hidden already and must stay so after
        // unfolding.
        f.hidden.push_back(kids[i]->hidden);
        kids[i]->hidden = true;
    }
    // The title bar's height: the close button and the title stay.
    panel.size.y = kids.size() > 1 ? kids[1]->pos.y + kids[1]->size.y : 20;
    m_collapsed.emplace(&panel, std::move(f));
}

void EditorGui::unfold_panel(ZView& panel) {
    const auto it = m_collapsed.find(&panel);
    if (it == m_collapsed.end()) return;
    // Copied before the erase, which would destroy the saved state.
    const Folded f = it->second;
    m_collapsed.erase(it);
    const auto& kids = panel.children();
    // Entry 0 belongs to child 2, as the first two were never hidden. The second bound covers
    // children added while the panel was folded: they have no saved flag and keep their own.
    for (std::size_t i = 2; i < kids.size() && i - 2 < f.hidden.size(); ++i) kids[i]->hidden = f.hidden[i - 2];
    panel.size.y = f.h;
}

void EditorGui::set_panel_height(ZView& panel, double h) {
    // A folded panel keeps its title bar's height for now; the new height is stored and takes
    // effect in unfold_panel().
    if (const auto it = m_collapsed.find(&panel); it != m_collapsed.end()) it->second.h = h;
    else panel.size.y = h;
}

// Makes one tool active. The others are deselected first, which also clears the text focus, so the
// focus for the entities tool has to be set at the end.
void EditorGui::select_tool(const std::string& name) {
    for (const std::string& t : m_tool_names) {
        if (t != name) deselect_tool(t);
    }
    if (name != "tools") deselect_tool("tools");
    m_active = name;
    if (ZView* panel = view(name); panel && panel->children().size() > 1)
        panel->children()[1]->colors["background"] = k_title_selected;
    // With an entity selected the field stays without focus, because a focused field would swallow
    // the arrow and delete keys meant for the entity.
    if (name == "entities" && !m_editor.entity_selected) m_text_focus = view_as<ZEProp>("entities_insert_template");
}

void EditorGui::deselect_tool(const std::string& name) {
    m_text_focus = nullptr;
    if (ZView* panel = view(name); panel && panel->children().size() > 1)
        panel->children()[1]->colors["background"] = k_title_plain;
    if (name == "flags") m_editor.tool_pointer.tool.clear();
    // Only the grid's own brush mark is removed here; one that another tool has set stays.
    if (name == "grid" && m_editor.tool_pointer.tool == "grid") m_editor.tool_pointer.tool.clear();
}

void EditorGui::show_tool(const std::string& name) {
    // Without a level the tools have nothing to edit, so the request is ignored and the active
    // tool stays.
    if (!m_editor.level().loaded()) return;
    ZView* panel = view(name);
    if (!panel) return;
    // Unhiding, placing and selecting come before the tool's own part, which can then rely on an
    // open panel and an active tool. That part turns on the tool's layer and fills its lists.
    panel->hidden = false;
    place_panel(*panel);
    select_tool(name);
    if (name == "grid") {
        m_editor.grid_visible = true;
        update_grid_tool();
    } else if (name == "entities") {
        m_editor.entities_visible = true;
        refresh_entities_list();
        entities_list_select(true);
    } else if (name == "paths") {
        m_editor.paths_visible = true;
        m_editor.path_selected.reset();
        update_paths_list();
        if (!m_editor.level().paths().curves.empty()) {
            // Nodes and paths count from 1: the first node of the first path is selected, and the
            // list takes the arrow keys from its first row on.
            select_node(1, 1);
            m_focused_list = view_as<ZEList>("paths_list");
            m_focused_list_idx = 1;
        }
    } else if (name == "flags") {
        m_editor.paths_visible = true;
        if (auto* fp = view_as<ZEPropNum>("flags_path")) fp->set_value(m_editor.path_selected.value_or(1));
    } else if (name == "nav") {
        m_editor.nav_visible = true;
    } else if (name == "particles") {
        m_editor.particles_visible = true;
        update_particles_list();
        update_particle_images();
    } else if (name == "settings") {
        m_editor.settings_visible = true;
    } else if (name == "patches") {
        // A missing check box counts as ticked.
        const auto* show_paths = view_as<ZEPropBool>("patches_show_paths");
        if (!show_paths || show_paths->value) m_editor.paths_visible = true;
        refresh_patches_tool();
    } else if (name == "overrides") {
        refresh_overrides_tool();
    }
}

void EditorGui::hide_tool(const std::string& name) {
    ZView* panel = view(name);
    if (!panel) return;
    // Unfolded before hiding, so the panel has its full height and its children back when it is
    // opened again.
    unfold_panel(*panel);
    panel->hidden = true;
    deselect_tool(name);
    if (name == "grid") {
        m_editor.grid_visible = false;
    } else if (name == "entities") {
        select_entity(nullptr);
        m_editor.entities_visible = false;
    } else if (name == "paths") {
        m_editor.path_selected.reset();
        m_nodes_selected.clear();
        // The paths layer is shared by the paths, flags and patches panels, and goes when the last
        // of them closes. This panel is hidden by now, so only the other two are asked.
        if (!shown("flags") && !shown("patches")) m_editor.paths_visible = false;
    } else if (name == "flags") {
        m_editor.flags_pi.reset();
        if (!shown("paths") && !shown("patches")) m_editor.paths_visible = false;
    } else if (name == "nav") {
        m_editor.nav_visible = false;
        m_editor.nav_entity_selected.reset();
    } else if (name == "particles") {
        m_editor.particles_visible = false;
    } else if (name == "settings") {
        m_editor.settings_visible = false;
    } else if (name == "patches") {
        select_patch(std::nullopt);
        if (!shown("paths") && !shown("flags")) m_editor.paths_visible = false;
    }
    m_focused_list = nullptr;
    select_tool("tools");
}

void EditorGui::toggle_tool(const std::string& name) {
    const ZView* panel = view(name);
    // A folded panel is opened out rather than hidden, although it counts as shown.
    if (shown(name) && !(panel && collapsed(*panel))) hide_tool(name);
    else show_tool(name);
}

// --- keys --------------------------------------------------------------------------------

void EditorGui::keypressed(std::string_view key, bool repeat) {
    // Typing goes to the focused field first. Escape, return and control combinations pass it by,
    // since keyreleased() acts on them.
    if (m_text_focus && key != "escape" && key != "return" && !ctrl()) {
        if (m_text_focus->on_keypressed(key)) return;
    }
    if (key != "escape" || repeat || m_active == "tools") return;
    // In these two fields escape means leaving the field, which happens on release; without this
    // test the press would already close the panel.
    if (m_text_focus && (m_text_focus->id == "grid_key" || m_text_focus->id == "patches_name")) return;
    // Escape works in two steps with an entity selected: the first press drops the entity, the
    // next closes the tool.
    if (m_active == "entities" && m_editor.entity_selected) select_entity(nullptr);
    else hide_tool(m_active);
}

void EditorGui::keyreleased(std::string_view key) {
    // Copied as text, because the focus may be cleared below while its id is still needed.
    const std::string focus_id = m_text_focus ? m_text_focus->id : std::string();
    if (focus_id == "grid_key" || focus_id == "patches_name") {
        if (key == "escape") m_text_focus = nullptr;
        if (key == "return" && focus_id == "grid_key") {
            if (auto* b = view("grid_create"); b && b->on_click_fn) b->on_click_fn(*b);
        }
        if (key == "return" && focus_id == "patches_name") create_patch();
        // These keys end here, so the one that finished the field does not also reach a list or a
        // shortcut.
        if (key == "return" || key == "escape") return;
    }
    // Undo and save are tested before the text focus, so they work while a field is being edited.
    if (key == "z" && ctrl()) {
        undo();
        return;
    }
    if (key == "s" && ctrl()) {
        save();
        return;
    }
    // A focused field swallows the remaining keys, or typing a g would trigger a shortcut. Control
    // and d is let through so that an entity can be duplicated all the same.
    if (m_text_focus && !(key == "d" && ctrl())) {
        if (key == "escape" || key == "return") m_text_focus = nullptr;
        return;
    }
    if (m_focused_list) {
        if (key == "up" || key == "down") {
            focused_list_move(key == "up" ? -1 : 1);
            return;
        }
        // Swallowed while a list has the keys, or they would shift the selected entity or path
        // nodes.
        if (key == "left" || key == "right") return;
    }
    if (run_shortcut(key)) return;
    // Reached only if the tool has no use of its own for the key: g closes the grid, while e there
    // paints land.
    if (const auto it = m_hotkeys.find(std::string(key)); it != m_hotkeys.end() && it->second == m_active)
        hide_tool(m_active);
}

void EditorGui::textinput(std::string_view text) {
    if (m_text_focus) m_text_focus->on_textinput(text);
}

// Runs the active tool's shortcut and tells whether the key was used. With the tools panel active,
// the hotkeys open and close the other tools.
bool EditorGui::run_shortcut(std::string_view key) {
    const std::string k(key);
    if (m_active == "tools") {
        const auto it = m_hotkeys.find(k);
        if (it == m_hotkeys.end()) return false;
        toggle_tool(it->second);
        return true;
    }
    if (m_active == "grid") {
        if (k == "-" || k == "=") grid_brush_size_change(k == "-" ? -2 : 2);
        else if (k == "q") set_grid_paint_type(TERRAIN_NONE);
        else if (k == "e") set_grid_paint_type(TERRAIN_LAND);
        else if (k == "w") set_grid_paint_type(TERRAIN_WATER);
        else if (k == "c") set_grid_paint_type(TERRAIN_CLIFF);
        else if (k == "s") toggle_grid_paint_flag(TERRAIN_SHALLOW);
        else if (k == "d") toggle_grid_paint_flag(TERRAIN_NOWALK);
        else if (k == "f") toggle_grid_paint_flag(TERRAIN_FAERIE);
        else if (k == "i") toggle_grid_paint_flag(TERRAIN_ICE);
        else return false;
        return true;
    }
    if (m_active == "flags") {
        const int n = static_cast<int>(NF_LIST.size());
        if (k == "-" || k == "=") {
            // Steps of 5 kept between 1 and 200: 3 - 5 becomes 1, and 198 + 5 becomes 200.
            m_paint.flags_brush_size = std::clamp(m_paint.flags_brush_size + (k == "-" ? -5 : 5), 1, 200);
            if (auto* b = view_as<ZEPropNum>("flags_brush_size")) b->set_value(m_paint.flags_brush_size, true);
        } else if (k == "[") {
            // Slots count from 1 and wrap around. A remainder keeps the sign in C++, hence the
            // added n: with 5 slots, slot 1 gives -1, then 4, then slot 5. The other way, slot 5
            // gives 0 + 1 = 1.
            set_flags_paint_slot(((m_paint.flags_slot - 2) % n + n) % n + 1);
        } else if (k == "]") {
            set_flags_paint_slot(m_paint.flags_slot % n + 1);
        } else {
            return false;
        }
        return true;
    }
    if (m_active == "entities") {
        if (k == "up" || k == "down" || k == "left" || k == "right") move_entity(k);
        else if (k == "delete" || k == "backspace") delete_entity();
        else if (k == "d" && ctrl()) duplicate_entity();
        else return false;
        return true;
    }
    if (m_active == "paths") {
        const double step = shift() ? 10 : 1;
        // Up adds to y because game y grows upwards. The last argument marks a relative step;
        // dragging in move_tool() passes a point and false.
        if (k == "up") path_nodes_move({0, step}, true);
        else if (k == "down") path_nodes_move({0, -step}, true);
        else if (k == "left") path_nodes_move({-step, 0}, true);
        else if (k == "right") path_nodes_move({step, 0}, true);
        else if (k == "delete" || k == "backspace") path_node_remove();
        else if (k == "v") preview_path();
        else return false;
        return true;
    }
    return false;
}

void EditorGui::focused_list_move(int step) {
    if (!m_focused_list) return;
    const std::vector<ZELabel*> rows = m_focused_list->rows();
    if (rows.empty()) return;
    // The index counts from 1 and stops at either end instead of wrapping.
    m_focused_list_idx = std::clamp(m_focused_list_idx + step, 1, static_cast<int>(rows.size()));
    ZELabel* row = rows[static_cast<std::size_t>(m_focused_list_idx - 1)];
    const double top = row->pos.y;
    // Scrolls only when the row is not wholly in sight, so moving among visible rows leaves the
    // list still.
    if (top < m_focused_list->offset() || top + row->size.y > m_focused_list->offset() + m_focused_list->size.y)
        m_focused_list->scroll_to(top);
    // The row is clicked as if by the pointer, so keys and mouse select through the same handler.
    row->on_click(1, 0, 0);
}

// --- the pointer ----------------------------------------------------------------------------

void EditorGui::mousepressed(double x, double y, int) {
    if (!m_window) return;
    // Serves two ends: the first panel found among the views under the pointer decides the active
    // tool, and a row under it gives its list the arrow keys. A press elsewhere takes them away.
    const std::vector<ZView*> under = m_window->hits(x, y);
    for (ZView* v : under) {
        const auto it = m_panel_tools.find(v->id);
        if (it == m_panel_tools.end()) continue;
        if (it->second != m_active) select_tool(it->second);
        break;
    }
    m_focused_list = nullptr;
    for (ZView* v : under) {
        auto* list = dynamic_cast<ZEList*>(v);
        if (!list) continue;
        const std::vector<ZELabel*> rows = list->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (is_within(under.front(), rows[i])) {
                m_focused_list = list;
                m_focused_list_idx = static_cast<int>(i + 1);
            }
        }
        break;
    }
}

// Sends a click on the level to the active tool, in game coordinates. The tools, settings,
// overrides and patches panels have no click action of their own and pick entities while these are
// visible.
void EditorGui::click_tool(int button, double x, double y) {
    const Vec2 g = u2g({x, y});
    if (m_active == "grid") {
        grid_paint(g, button);
    } else if (m_active == "flags") {
        flags_paint(g, button);
    } else if (m_active == "entities" ||
               ((m_active == "tools" || m_active == "settings" || m_active == "overrides" || m_active == "patches") &&
                m_editor.entities_visible)) {
        entities_select(g, [this](const EditorEntity* e, const std::vector<int>&) { select_entity(e); });
    } else if ((m_active == "tools" || m_active == "settings" || m_active == "overrides" || m_active == "patches") &&
               m_patch && m_editor.patches_entities_shown) {
        // The marks of the edited patch can be picked with the entities hidden.
        for (const int id : m_editor.entities_at_pos(g, std::nullopt)) {
            if (!m_editor.level().patch_change(id)) continue;
            // The tool opens before the entity is selected, since opening it also touches the
            // selection in the list and would override the pick.
            show_tool("entities");
            select_entity(m_editor.level().entity(id));
            break;
        }
    } else if (m_active == "particles") {
        entities_select(
            g,
            [this](const EditorEntity* e, const std::vector<int>& es) {
                // If the entity picked is not an emitter, the others under the point are searched
                // from the last back. None at all clears the particle selection.
                const EditorEntity* emitter = e && e->source == EditorSource::emitter ? e : nullptr;
                for (auto it = es.rbegin(); !emitter && it != es.rend(); ++it) {
                    const EditorEntity* c = m_editor.level().entity(*it);
                    if (c && c->source == EditorSource::emitter) emitter = c;
                }
                select_particle(emitter ? std::optional<int>(emitter->id) : std::nullopt);
            },
            24);
    } else if (m_active == "nav") {
        entities_select(
            g,
            [this](const EditorEntity* e, const std::vector<int>& es) {
                // A decoration over a holder gives way to the last numbered holder under the point.
                const EditorEntity* holder = e && is_holder(*e) && holder_number(*e) ? e : nullptr;
                for (auto it = es.rbegin(); !holder && it != es.rend(); ++it) {
                    const EditorEntity* c = m_editor.level().entity(*it);
                    if (c && is_holder(*c) && holder_number(*c)) holder = c;
                }
                select_entity_nav(holder);
            },
            24);
    }
}

void EditorGui::down_tool(int button, double x, double y) {
    if (m_active != "paths") return;
    const Vec2 g = u2g({x, y});
    // Button 2 changes the selected nodes; with none selected it selects, like the other buttons.
    if (button == 2 && !m_nodes_selected.empty()) path_node_modify(g);
    else path_nodes_select(g);
}

void EditorGui::up_tool(int, double, double) {}

// Called as the pointer moves, with the held button or none. Without a button only the brush mark
// and the read-outs follow; with one, the grid and flags tools paint and the others drag their
// selection.
void EditorGui::move_tool(double x, double y, std::optional<int> down) {
    const Vec2 g = u2g({x, y});
    if (m_active == "grid") {
        m_editor.tool_pointer = {"grid", g, static_cast<double>(m_paint.grid_brush_size)};
        if (down) grid_paint(g, *down);
    } else if (m_active == "flags") {
        // Painting comes before the read-out, so the node info shows the flags just painted.
        if (down) flags_paint(g, *down);
        update_flags_node_info(g);
        m_editor.tool_pointer = {"flags", g, static_cast<double>(m_paint.flags_brush_size)};
    } else if (m_active == "entities") {
        if (down && m_editor.entity_selected) entities_move(g);
    } else if (m_active == "paths") {
        if (down && !m_nodes_selected.empty()) path_nodes_move(g, false);
    } else if (m_active == "particles") {
        if (down) particle_move(g);
    } else {
        // Tools without a brush drop a mark left over from another one.
        m_editor.tool_pointer.tool.clear();
    }
}

}  // namespace zq

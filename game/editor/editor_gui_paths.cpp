// The paths tool: the path list, selecting points on the level, the fields
// of the selected point, adding and removing points and whole paths.

#include <cmath>

#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// Side of the square around the pointer in which points are picked, world units.
constexpr double k_node_selection_window = 8;

}  // namespace

// Ties the panel's buttons and fields to the level. Paths and nodes are numbered from 1
// throughout. Handlers that can be refused mark the level changed only when the level reports
// success.
void EditorGui::wire_paths() {
    on("path_create", [this] { create_path(); });
    on("path_remove", [this] { remove_path(); });
    // Extending and subdividing share one action: path_node_modify chooses by where the selected
    // node lies in its path.
    on("path_node_extend", [this] { path_node_modify(std::nullopt); });
    on("path_node_subdivide", [this] { path_node_modify(std::nullopt); });
    on("path_node_remove", [this] { path_node_remove(); });
    on("path_duplicate", [this] {
        if (m_nodes_selected.size() != 1) return;
        // The copy goes to the end of the list under a new number, so the rows are rebuilt before
        // its first node is selected.
        const std::optional<int> npi = m_editor.level().duplicate_path(m_nodes_selected.front().first);
        if (!npi) return;
        m_editor.set_changed(true);
        update_paths_list();
        select_node(*npi, 1);
    });
    on("path_move_up", [this] { move_path(-1); });
    on("path_move_down", [this] { move_path(1); });
    on("path_flip", [this] {
        if (m_nodes_selected.size() != 1) return;
        const int pi = m_nodes_selected.front().first;
        if (!m_editor.level().flip_path(pi)) return;
        m_editor.set_changed(true);
        // Flipping reverses the node numbers, so the old selection would show another point.
        // Selecting node 1 also refreshes the fields.
        select_node(pi, 1);
    });
    on("path_preview", [this] { preview_path(); });
    if (auto* link = view_as<ZEPropNum>("path_connects_to")) {
        link->on_change = [this](ZEPropNum& v) {
            if (m_nodes_selected.empty()) return;
            // The typed number is rounded down, 2.7 to 2. Anything below 1 removes the connection,
            // which is why the field can show -1 for none.
            if (m_editor.level().set_path_connection(m_nodes_selected.front().first, static_cast<int>(std::floor(v.value))))
                m_editor.set_changed(true);
        };
    }
    if (auto* pos = view_as<ZEPropCoords>("path_node_pos")) {
        pos->on_change = [this](ZEPropCoords& v) {
            if (m_nodes_selected.empty()) return;
            // With several nodes selected the field stands for the first one, and only that one is
            // moved here.
            const auto [pi, ni] = m_nodes_selected.front();
            if (m_editor.level().set_node_pos(pi, ni, v.value)) m_editor.set_changed(true);
        };
    }
    if (auto* active = view_as<ZEPropBool>("path_active")) {
        active->on_change = [this](ZEPropBool& v) {
            if (m_nodes_selected.empty()) return;
            const int pi = m_nodes_selected.front().first;
            const auto it = m_editor.level().paths().active.find(pi);
            // A path without an entry counts as active. Comparing with that default keeps an
            // untouched path from being marked as changed.
            const bool was = it == m_editor.level().paths().active.end() || it->second;
            if (was != v.value && m_editor.level().set_path_active(pi, v.value)) m_editor.set_changed(true);
        };
    }
    if (auto* width = view_as<ZEPropNum>("path_node_width")) {
        width->on_change = [this](ZEPropNum& v) {
            if (m_nodes_selected.size() != 1) return;
            const auto [pi, ni] = m_nodes_selected.front();
            auto& curves = m_editor.level().paths().curves;
            // Widths belong to nodes 1, 4, 7 and so on; the points between them are handles and
            // have none. Node 7 gives index (7 - 1) / 3 = 2 in widths.
            if (pi < 1 || pi > static_cast<int>(curves.size()) || (ni - 1) % 3 != 0) return;
            auto& widths = curves[static_cast<std::size_t>(pi - 1)].widths;
            const std::size_t w = static_cast<std::size_t>((ni - 1) / 3);
            if (w < widths.size() && widths[w] != v.value) {
                widths[w] = v.value;
                m_editor.set_changed(true);
            }
        };
    }
}

// Rows are named by path number, so this must run whenever paths are added, removed or reordered.
// It does not mark a row; its callers select afterwards where they need to.
void EditorGui::update_paths_list() {
    auto* list = view_as<ZEList>("paths_list");
    if (!list) return;
    list->clear_rows();
    const int n = static_cast<int>(m_editor.level().paths().curves.size());
    for (int pi = 1; pi <= n; ++pi) list->add_row(std::to_string(pi), [this, pi] { select_node(pi, 1); });
}

// Keeps three things in step: the selected (path, node) pairs, the editor's path_selected and the
// fields, which show the first pair. Leaving out either number clears all of them.
void EditorGui::select_node(std::optional<int> pi, std::optional<int> ni, bool add) {
    auto* list = view_as<ZEList>("paths_list");
    if (!pi || !ni) {
        m_nodes_selected.clear();
        m_editor.path_selected.reset();
        if (list) list->deselect();
        show_path_node(std::nullopt, std::nullopt);
        return;
    }
    // An adding call with nothing selected yet falls to the other branch, which starts the
    // selection and marks the path's row.
    if (add && !m_nodes_selected.empty()) {
        m_nodes_selected.emplace_back(*pi, *ni);
    } else {
        m_nodes_selected = {{*pi, *ni}};
        if (list) list->select(std::to_string(*pi));
    }
    m_editor.path_selected = *pi;
    show_path_node(m_nodes_selected.front().first, m_nodes_selected.front().second);
}

bool EditorGui::path_nodes_select(Vec2 p) {
    // Taken before the next line, because clearing the selection also resets path_selected.
    const std::optional<int> pi = m_editor.path_selected;
    select_node(std::nullopt, std::nullopt);
    if (!pi) return false;
    const auto& curves = m_editor.level().paths().curves;
    if (*pi < 1 || *pi > static_cast<int>(curves.size())) return false;
    const auto& nodes = curves[static_cast<std::size_t>(*pi - 1)].nodes;
    // Half of 8 is 4, edges included: a node at x 100 is picked for a pointer from x 96 to 104, if
    // y fits too.
    const double half = k_node_selection_window / 2;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (std::abs(nodes[i].x - p.x) <= half && std::abs(nodes[i].y - p.y) <= half)
            select_node(*pi, static_cast<int>(i + 1), true);
    }
    // On a miss the path stays deselected along with its nodes, since the clearing above is not
    // undone.
    return !m_nodes_selected.empty();
}

// Fills the fields from the level without changing the selection. Without numbers it hides them; a
// number out of range is logged and leaves the fields as they were.
void EditorGui::show_path_node(std::optional<int> pi, std::optional<int> ni) {
    ZView* fields = view("paths_node_selected");
    auto* props = view_as<ZELayout>("paths_props");
    if (!pi || !ni) {
        if (fields) fields->hidden = true;
        if (props) props->update_layout();
        return;
    }
    const auto& curves = m_editor.level().paths().curves;
    if (*pi < 1 || *pi > static_cast<int>(curves.size())) {
        m_editor.log().error("Path id not found:%s", *pi);
        return;
    }
    const PathCurve& c = curves[static_cast<std::size_t>(*pi - 1)];
    if (*ni < 1 || *ni > static_cast<int>(c.nodes.size())) {
        m_editor.log().error("Path node id not found:%s", *ni);
        return;
    }
    // Points run node, handle, handle, node, so 1, 4 and 7 are nodes and 2, 3, 5 and 6 are
    // handles.
    const bool node = (*ni - 1) % 3 == 0;
    if (auto* active = view_as<ZEPropBool>("path_active")) {
        const auto it = m_editor.level().paths().active.find(*pi);
        active->set_value(it == m_editor.level().paths().active.end() || it->second);
    }
    if (auto* link = view_as<ZEPropNum>("path_connects_to")) {
        const auto it = m_editor.level().paths().connections.find(*pi);
        // A path without a connection is shown as -1, which the field's handler reads back as no
        // connection.
        link->set_value(it == m_editor.level().paths().connections.end() ? -1 : it->second, true);
    }
    if (auto* id = view_as<ZEProp>("path_node_id"))
        id->set_value(std::to_string(*ni) + " / " + (node ? "node" : "handle"), true);
    if (auto* pos = view_as<ZEPropCoords>("path_node_pos")) pos->set_value(c.nodes[static_cast<std::size_t>(*ni - 1)], true);
    if (auto* width = view_as<ZEPropNum>("path_node_width")) {
        width->hidden = !node;
        const std::size_t w = static_cast<std::size_t>((*ni - 1) / 3);
        // The list of widths may be shorter than the nodes call for; the width field then keeps
        // its old value.
        if (node && w < c.widths.size()) width->set_value(c.widths[w], true);
    }
    if (fields) fields->hidden = false;
    // Hiding fields changes the space they take, so the inner layout is redone first and then the
    // one around it.
    if (auto* l = dynamic_cast<ZELayout*>(fields)) l->update_layout();
    if (props) props->update_layout();
}

// With delta set, p is a step added to every selected point; without it, p is the new place of the
// first selected point alone.
void EditorGui::path_nodes_move(Vec2 p, bool delta) {
    if (m_nodes_selected.empty()) return;
    auto* pos = view_as<ZEPropCoords>("path_node_pos");
    if (delta) {
        for (const auto& [pi, ni] : m_nodes_selected) {
            const auto& nodes = m_editor.level().paths().curves[static_cast<std::size_t>(pi - 1)].nodes;
            const Vec2 at = nodes[static_cast<std::size_t>(ni - 1)];
            const Vec2 to{at.x + p.x, at.y + p.y};
            if (m_editor.level().set_node_pos(pi, ni, to)) m_editor.set_changed(true);
            if (pos) pos->set_value(to, true);
        }
        return;
    }
    const auto [pi, ni] = m_nodes_selected.front();
    if (m_editor.level().set_node_pos(pi, ni, p)) m_editor.set_changed(true);
    if (pos) pos->set_value(p, true);
}

// At the first or last point the path grows, anywhere else the segment is split. On a path of four
// points, 1 and 4 extend while 2 and 3 subdivide. Without p the level chooses the place.
void EditorGui::path_node_modify(std::optional<Vec2> p) {
    if (m_nodes_selected.size() != 1) return;
    const auto [pi, ni] = m_nodes_selected.front();
    const auto& curves = m_editor.level().paths().curves;
    if (pi < 1 || pi > static_cast<int>(curves.size())) return;
    const int n = static_cast<int>(curves[static_cast<std::size_t>(pi - 1)].nodes.size());
    const std::optional<int> made = ni == 1 || ni == n ? m_editor.level().extend_path(pi, ni, p)
                                                       : m_editor.level().subdivide_path(pi, ni, p);
    if (!made) return;
    m_editor.set_changed(true);
    // The level returns the number of the point it made, which becomes the selection; the old
    // number may now name another point.
    select_node(pi, *made);
}

void EditorGui::path_node_remove() {
    if (m_nodes_selected.size() != 1) return;
    const auto [pi, ni] = m_nodes_selected.front();
    // For a handle the level straightens it instead of removing it and still reports success. It
    // refuses to take a node from a path with a single segment.
    if (!m_editor.level().remove_path_node(pi, ni)) return;
    m_editor.set_changed(true);
    show_path_node(std::nullopt, std::nullopt);
}

void EditorGui::move_path(int inc) {
    if (m_nodes_selected.size() != 1) return;
    const int pi = m_nodes_selected.front().first;
    const int to = pi + inc;
    // A path at either end of the list has no neighbour to change places with, so the move is
    // dropped.
    if (to < 1 || to > static_cast<int>(m_editor.level().paths().curves.size())) return;
    if (!m_editor.level().change_path_idx(pi, to)) return;
    m_editor.set_changed(true);
    update_paths_list();
    // The selection follows the path to its new number; pi now names the neighbour it was swapped
    // with.
    select_node(to, 1);
}

void EditorGui::preview_path() {
    if (m_nodes_selected.size() != 1) return;
    m_editor.preview_path_points(m_nodes_selected.front().first);
}

void EditorGui::create_path() {
    const int pi = m_editor.level().create_path();
    m_editor.set_changed(true);
    update_paths_list();
    select_node(pi, 1);
}

// Needs exactly one selected point, whose whole path goes. Later paths move down by one number, so
// a kept selection would name a different path; it is cleared and the rows are built anew.
void EditorGui::remove_path() {
    if (m_nodes_selected.size() != 1) return;
    if (!m_editor.level().remove_path(m_nodes_selected.front().first)) return;
    m_editor.set_changed(true);
    select_node(std::nullopt, std::nullopt);
    update_paths_list();
}

}  // namespace zq

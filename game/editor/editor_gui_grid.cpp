// The painting tools: terrain cells of the grid, its size and offset and
// its named grids; the node-flag choice of the flags tool.

#include <algorithm>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// Connects the widgets of the terrain grid and node-flag tools to the level being edited.
// wire_grid attaches the handlers once and sets the starting choices; the handlers keep type,
// flags, brush sizes and flag slot in m_paint, which grid_paint and flags_paint read when a stroke
// reaches the level. Edits that alter the level mark the editor as changed, while a mere choice of
// brush does not. update_grid_tool goes the other way and copies the state of the current grid
// into the widgets.
struct PaintButton {
    const char* id;
    std::uint32_t bits;
};
// The cell types exclude one another: set_grid_paint_type lights one button of this table and puts
// out the others.
constexpr PaintButton k_types[] = {{"paint_type_none", TERRAIN_NONE},
                                   {"paint_type_land", TERRAIN_LAND},
                                   {"paint_type_water", TERRAIN_WATER},
                                   {"paint_type_cliff", TERRAIN_CLIFF}};
// These bits combine freely with the type and with each other, so each button toggles on its own.
constexpr PaintButton k_flags[] = {{"paint_flag_shallow", TERRAIN_SHALLOW},   {"paint_flag_nowalk", TERRAIN_NOWALK},
                                   {"paint_flag_faerie", TERRAIN_FAERIE},     {"paint_flag_ice", TERRAIN_ICE},
                                   {"paint_flag_flying_nw", TERRAIN_FLYING_NOWALK},
                                   {"paint_flag_no_shadow", TERRAIN_NO_SHADOW}};

}  // namespace

void EditorGui::wire_grid() {
    for (const PaintButton& b : k_types) {
        const std::uint32_t bits = b.bits;
        on(b.id, [this, bits] { set_grid_paint_type(bits); });
    }
    for (const PaintButton& b : k_flags) {
        const std::uint32_t bits = b.bits;
        on(b.id, [this, bits] { toggle_grid_paint_flag(bits); });
    }
    // Steps of two keep an odd size odd, and both limits in grid_brush_size_change are odd too, so
    // the brush keeps a middle cell.
    on("brush_size_inc", [this] { grid_brush_size_change(2); });
    on("brush_size_dec", [this] { grid_brush_size_change(-2); });
    if (auto* size = view_as<ZEPropCoords>("grid_size")) {
        // The casts cut off the fraction, so 12.9 becomes 12. The level counts as changed only
        // when set_grid_size reports true.
        size->on_change = [this](ZEPropCoords& v) {
            if (m_editor.level().grid().set_grid_size(static_cast<int>(v.value.x), static_cast<int>(v.value.y)))
                m_editor.set_changed(true);
        };
    }
    if (auto* offset = view_as<ZEPropCoords>("grid_offset")) {
        offset->on_change = [this](ZEPropCoords& v) {
            m_editor.level().grid().set_grid_offset(v.value.x, v.value.y);
            m_editor.set_changed(true);
        };
    }
    on("grid_create", [this] {
        auto* key = view_as<ZEProp>("grid_key");
        // A refused name ends the handler here and leaves the typed text in the field.
        if (!key || !m_editor.level().grid().create_grid(key->value)) return;
        // The name is copied before the field is cleared below, as it is still needed to select
        // the new grid.
        const std::string name = key->value;
        m_editor.set_changed(true);
        key->set_value("", true);
        m_text_focus = nullptr;
        // The new grid becomes current before the refresh, so update_grid_tool marks its row. The
        // patches tool follows because its dropdown lists the grid keys.
        m_editor.level().grid().set_grid(name);
        update_grid_tool();
        refresh_patches_tool();
    });
    on("grid_remove", [this] {
        TerrainGrid& grid = m_editor.level().grid();
        // A copy of the key, taken before the removal, because the searches below still compare
        // against it.
        const std::string key = grid.grid_key();
        if (!grid.remove_grid(key)) return;
        m_editor.set_changed(true);
        // Modes and patches that chose the grid lose the choice.
        const TablePtr& data = m_editor.level().data();
        if (const Table* modes = data->get("level_mode_overrides").if_table()) {
            modes->for_each([&](const Key& mode, const Value& entry) {
                const Table* e = entry.if_table();
                if (!e || e->get("grid") != Value(key)) return;
                // Value() is nil, so the mode no longer names a grid. The write goes into the
                // mode's own table, not into the one being walked.
                entry.as_table()->set("grid", Value());
                m_editor.log().info("removed grid \"%s\" was used by mode %s, it now uses the default grid", key,
                                    mode.to_value());
            });
        }
        // The same search over the patches: one without a grid of its own leaves the current grid
        // as it is.
        if (const Table* patches = data->get("level_patches").if_table()) {
            patches->for_each([&](const Key& name, const Value& patch) {
                const Table* p = patch.if_table();
                if (!p || p->get("grid") != Value(key)) return;
                patch.as_table()->set("grid", Value());
                m_editor.log().info("removed grid \"%s\" was used by patch %s, it now keeps the grid", key,
                                    name.to_value());
            });
        }
        update_grid_tool();
        refresh_overrides_tool();
        refresh_patches_tool();
    });
    // Slots count from 1, as in the widget ids and in m_paint.flags_slot, while NF_LIST counts
    // from 0.
    for (std::size_t k = 1; k <= NF_LIST.size(); ++k) {
        const int slot = static_cast<int>(k);
        if (auto* b = view_as<ZEButton>("flags_flag_" + std::to_string(k))) {
            const NodeFlagInfo& f = NF_LIST[k - 1];
            // The label leaves out the first three characters of the name; names must be at least
            // that long, since substr throws past the end.
            b->text = std::string(f.name.substr(3));
            // The text takes the flag's colour at 60 percent, so a channel of 200 becomes 120,
            // with full opacity.
            b->colors["text"] = Color{static_cast<float>(f.color.r * 0.6), static_cast<float>(f.color.g * 0.6),
                                      static_cast<float>(f.color.b * 0.6), 255};
        }
        on("flags_flag_" + std::to_string(k), [this, slot] { set_flags_paint_slot(slot); });
    }
    if (auto* b = view_as<ZEPropNum>("flags_brush_size")) {
        b->on_change = [this](ZEPropNum& v) {
            // The limited size is written back to the field, so typing 500 shows 200. The second
            // argument keeps this write from calling the handler again.
            m_paint.flags_brush_size = std::clamp(static_cast<int>(v.value), 1, 200);
            v.set_value(m_paint.flags_brush_size, true);
        };
    }
    if (auto* fp = view_as<ZEPropNum>("flags_path")) {
        fp->on_change = [this](ZEPropNum& v) {
            // Paths count from 1 and fractions are rounded down, so 2.7 means path 2. A number
            // outside the level's paths clears flags_pi, after which flags_paint does nothing.
            const int pi = static_cast<int>(std::floor(v.value));
            if (pi >= 1 && pi <= static_cast<int>(m_editor.level().paths().curves.size())) {
                m_editor.flags_pi = pi;
                // A path that is already selected is left alone, since selecting again would move
                // the choice to node 1.
                if (m_editor.path_selected != pi) select_node(pi, 1);
            } else {
                m_editor.flags_pi.reset();
            }
        };
    }
    // The buttons and m_paint start in agreement because both setters update the two together.
    set_grid_paint_type(TERRAIN_NONE);
    set_flags_paint_slot(2);
}

void EditorGui::set_grid_paint_type(std::uint32_t type) {
    for (const PaintButton& b : k_types) {
        if (auto* v = view_as<ZEButton>(b.id)) {
            if (b.bits == type) v->activate();
            else v->deactivate();
        }
    }
    // Only the property bits of the old value survive, so going from land to water keeps a chosen
    // flag such as ice.
    m_paint.grid_paint = type | (m_paint.grid_paint & TERRAIN_PROPS_MASK);
}

void EditorGui::toggle_grid_paint_flag(std::uint32_t flag) {
    for (const PaintButton& b : k_flags) {
        if (b.bits != flag) continue;
        auto* v = view_as<ZEButton>(b.id);
        // The button's own state decides when there is one; without it the bit in grid_paint does.
        // Both are then changed in the same direction.
        const bool on_now = v ? v->active : (m_paint.grid_paint & flag) != 0;
        if (on_now) {
            if (v) v->deactivate();
            m_paint.grid_paint &= ~flag;
        } else {
            if (v) v->activate();
            m_paint.grid_paint |= flag;
        }
    }
}

void EditorGui::grid_brush_size_change(int delta) {
    // At 21 a further increase gives 23 and is cut back to 21; at 1 a decrease gives -1 and
    // returns to 1.
    m_paint.grid_brush_size = std::clamp(m_paint.grid_brush_size + delta, 1, 21);
}

void EditorGui::grid_paint(Vec2 p, int button) {
    m_text_focus = nullptr;
    TerrainGrid& grid = m_editor.level().grid();
    if (!grid.has_grid()) return;
    // Cells on either side of the middle one: size 5 gives 2, so the loops run from -2 to 2 and
    // cover 25 cells.
    const int half = (m_paint.grid_brush_size - 1) / 2;
    // Button 2 paints land that cannot be walked on, whatever is chosen; other buttons paint the
    // chosen type and flags.
    const std::uint32_t value = button == 2 ? (TERRAIN_LAND | TERRAIN_NOWALK) : m_paint.grid_paint;
    bool changed = false;
    for (int i = -half; i <= half; ++i) {
        for (int j = -half; j <= half; ++j) {
            // An empty result counts as no change. Results are gathered so that a stroke marks the
            // level once, and not at all if no cell differed.
            const std::optional<bool> c = grid.set_cell_type(p.x + i * GRID_CELL_SIZE, p.y + j * GRID_CELL_SIZE, value);
            changed = changed || c.value_or(false);
        }
    }
    if (changed) m_editor.set_changed(true);
}

void EditorGui::update_grid_tool() {
    if (!m_editor.level().loaded()) return;
    TerrainGrid& grid = m_editor.level().grid();
    if (auto* size = view_as<ZEPropCoords>("grid_size")) size->set_value({double(grid.grid_w()), double(grid.grid_h())}, true);
    if (auto* offset = view_as<ZEPropCoords>("grid_offset")) offset->set_value({grid.ox(), grid.oy()}, true);
    auto* list = view_as<ZEList>("grid_list");
    if (!list) return;
    list->clear_rows();
    // The default grid comes first and is listed even if grids() has no such key; the loop skips
    // it to avoid a second row.
    std::vector<std::string> keys{"default"};
    for (const auto& [k, g] : grid.grids()) {
        if (k != "default") keys.push_back(k);
    }
    for (const std::string& k : keys) {
        // The key is captured by value because the local list of keys is gone by the time the row
        // is clicked.
        list->add_row(k, [this, k] {
            m_editor.level().grid().set_grid(k);
            update_grid_tool();
        });
    }
    list->select(grid.grid_key());
}

void EditorGui::flags_paint(Vec2 p, int button) {
    // Painting needs a chosen path. Button 1 passes true to path_flags_paint and button 2 passes
    // false.
    if (!m_editor.flags_pi || (button != 1 && button != 2)) return;
    const std::uint32_t flag = NF_LIST[static_cast<std::size_t>(m_paint.flags_slot - 1)].value;
    if (m_editor.level().path_flags_paint(*m_editor.flags_pi, flag, p, m_paint.flags_brush_size, button == 1))
        m_editor.set_changed(true);
}

void EditorGui::update_flags_node_info(Vec2 p) {
    auto* info = view_as<ZEProp>("flags_node");
    if (!info) return;
    // The lookup uses the same brush size as flags_paint. With no path chosen, or nothing found at
    // the point, the field is emptied.
    const auto at = m_editor.flags_pi ? m_editor.level().path_flags_at(*m_editor.flags_pi, p, m_paint.flags_brush_size)
                                      : std::nullopt;
    info->set_value(at ? std::to_string(at->first) + ": " + at->second : std::string(), true);
}

void EditorGui::set_flags_paint_slot(int slot) {
    const int n = static_cast<int>(NF_LIST.size());
    // A slot out of range keeps the former choice, so flags_paint can index NF_LIST with slot - 1
    // without a check.
    if (slot < 1 || slot > n) return;
    m_paint.flags_slot = slot;
    for (int k = 1; k <= n; ++k) {
        if (auto* b = view_as<ZEButton>("flags_flag_" + std::to_string(k))) {
            if (k == slot) b->activate();
            else b->deactivate();
        }
    }
}

}  // namespace zq

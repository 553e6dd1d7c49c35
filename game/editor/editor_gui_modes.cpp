// The mode overrides and level patches tools: for the game mode being
// edited, the override of the maximum upgrade level and the ordered start
// patches; the named patches of the level, the patch being edited, the
// paths it switches and the grid it sets.

#include <algorithm>

#include "framework/core/format.hpp"
#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// Edits the level data's per-mode overrides and its named patches through the widgets of two
// tools. Handlers write into the tables that mode_entry and level_patches find or make, mark the
// editor as changed, and rebuild the lists from those tables, so the tables and not the widgets
// hold the truth. m_patch names the patch being edited, with none meaning the base level, and is
// passed on to the level whenever it changes. Creating or removing a patch refreshes both tools,
// because the start patches are chosen from the patch names.
constexpr double k_overrides_max_upgrade_level = 6;
// A placeholder entry: choosing it is ignored by the handler, and the dropdown returns to it after
// each refresh.
constexpr const char* k_patch_none = "SELECT PATCH";
// The list row and title that stand for an empty m_patch.
constexpr const char* k_patches_base = "(base)";
// Shown for a patch without a grid; choosing it stores nil, so the patch leaves the grid as it is.
constexpr const char* k_grid_no_change = "NO CHANGE";
constexpr Color k_disabled_tint{255, 255, 255, 70};

// Pushes the names in the order given, which matters because the user can move start patches up
// and down.
Value list_value(const std::vector<std::string>& names) {
    TablePtr t = Table::make();
    for (const std::string& n : names) t->push(Value(n));
    return Value(t);
}

}  // namespace

// With make false this only looks, and callers must expect null. With make true the override list
// and the mode's entry are added when absent.
TablePtr EditorGui::mode_entry(bool make) {
    const TablePtr& data = m_editor.level().data();
    if (!data) return nullptr;
    const TablePtr list = editor_table_under(*data, Key("level_mode_overrides"), make);
    if (!list) return nullptr;
    const Key mode(m_editor.level().level_mode());
    // Must be asked before the next call, which may add the entry; afterwards a new entry could
    // not be told from an old one.
    const bool had = list->get(mode).is_table();
    TablePtr entry = editor_table_under(*list, mode, make);
    // Remembered so that overrides_set can take the entry out again when its last override is
    // cleared.
    if (entry && !had) m_overrides_created = entry;
    return entry;
}

// Callers that pass false test the result for null, as the level may have no patches yet.
TablePtr EditorGui::level_patches(bool make) {
    const TablePtr& data = m_editor.level().data();
    if (!data) return nullptr;
    return editor_table_under(*data, Key("level_patches"), make);
}

// A nil value clears the override and does not create an entry for the mode; any other value makes
// the entry if needed, which requires loaded level data.
void EditorGui::overrides_set(const std::string& key, const Value& value) {
    m_editor.set_changed(true);
    if (!value.is_nil()) {
        mode_entry(true)->set(key, value);
        return;
    }
    const TablePtr entry = mode_entry(false);
    if (!entry) return;
    entry->set(key, Value());
    // An entry the editor made goes again once empty; those of the file stay.
    if (entry == m_overrides_created && entry->size() == 0) {
        // Storing nil under the mode's key takes the empty entry out of the list, so switching an
        // override on and off again leaves no trace of it.
        m_editor.level().data()->get("level_mode_overrides").as_table()->set(Key(m_editor.level().level_mode()), Value());
        m_overrides_created.reset();
    }
}

void EditorGui::wire_modes() {
    if (auto* sw = view_as<ZEPropBool>("overrides_upgrade_active")) {
        sw->on_change = [this](ZEPropBool& v) {
            auto* field = view_as<ZEPropNum>("overrides_max_upgrade_level");
            if (v.value) {
                // Switching on stores what the field shows, or 6 if the layout has no such field.
                overrides_set("max_upgrade_level", Value(field ? field->value : k_overrides_max_upgrade_level));
                if (field) field->hidden = false;
            } else {
                overrides_set("max_upgrade_level", Value());
                if (field) {
                    // Back to 6 without calling the handler, so the next switch-on starts from the
                    // default and not from the value just dropped.
                    field->set_value(k_overrides_max_upgrade_level, true);
                    field->hidden = true;
                }
            }
        };
    }
    if (auto* field = view_as<ZEPropNum>("overrides_max_upgrade_level")) {
        field->on_change = [this](ZEPropNum& v) {
            // Rounds to the nearest whole number with halves going up, and not below zero: 2.5
            // becomes 3 and -1.2 becomes 0.
            const double value = std::max(0.0, std::floor(v.value + 0.5));
            if (value != v.value) v.set_value(value, true);
            const TablePtr entry = mode_entry(false);
            // The number is stored only while an override exists, so editing the field cannot
            // switch one on by itself.
            if (entry && entry->has("max_upgrade_level")) {
                entry->set("max_upgrade_level", value);
                m_editor.set_changed(true);
            }
        };
    }
    if (auto* add = view_as<ZEPropDropdown>("overrides_patch_add")) {
        add->on_change = [this](ZEPropDropdown& v) {
            const std::string* name = v.value.if_string();
            if (!name || *name == k_patch_none) return;
            std::vector<std::string> names = editor_strings(mode_entry(false) ? mode_entry(false)->get("start_level_patches") : Value());
            // The new patch goes to the end of the mode's list; without an entry the list starts
            // empty.
            names.push_back(*name);
            overrides_set("start_level_patches", list_value(names));
            // Rows count from 1, so the size is the row of the name just added, and it becomes the
            // selected one.
            m_overrides_patch_selected = static_cast<int>(names.size());
            refresh_overrides_patches();
        };
    }
    // The argument is the step in the list: -1 towards the start, 1 towards the end, and 0 removes
    // the row.
    on("overrides_patch_up", [this] { overrides_patch_move(-1); });
    on("overrides_patch_down", [this] { overrides_patch_move(1); });
    on("overrides_patch_remove", [this] { overrides_patch_move(0); });
    if (auto* marks = view_as<ZEPropBool>("patches_show_entities")) {
        marks->on_change = [this](ZEPropBool& v) { m_editor.patches_entities_shown = v.value; };
    }
    on("patches_create", [this] { create_patch(); });
    on("patches_remove", [this] { remove_patch(); });
    on("patches_path_activate", [this] { set_patch_path_active(true); });
    on("patches_path_deactivate", [this] { set_patch_path_active(false); });
    if (auto* grid = view_as<ZEPropDropdown>("patches_grid")) {
        grid->on_change = [this](ZEPropDropdown& v) {
            const TablePtr patches = level_patches(false);
            if (!m_patch || !patches) return;
            const Value& p = patches->get(*m_patch);
            if (!p.is_table()) return;
            const std::string* key = v.value.if_string();
            // The placeholder or a value that is not text becomes nil, which clears the patch's
            // grid.
            p.as_table()->set("grid", key && *key != k_grid_no_change ? Value(*key) : Value());
            m_editor.set_changed(true);
        };
    }
}

void EditorGui::refresh_overrides_tool() {
    if (!m_editor.level().loaded()) return;
    // From here on the existing entry counts as the file's own, so clearing its last override
    // leaves the empty table in place.
    m_overrides_created.reset();
    const TablePtr entry = mode_entry(false);
    const Value value = entry ? entry->get("max_upgrade_level") : Value();
    const Value base = m_editor.level().data()->get("max_upgrade_level");
    // The level's own value is shown for comparison with the override, as the word nil if the
    // level sets none.
    if (auto* d = view_as<ZEProp>("overrides_upgrade_default")) d->set_value(base.is_nil() ? "nil" : to_display(base), true);
    if (auto* sw = view_as<ZEPropBool>("overrides_upgrade_active")) {
        sw->active_title = format("override for mode %s", m_editor.level().level_mode());
        sw->set_value(!value.is_nil(), true);
    }
    if (auto* field = view_as<ZEPropNum>("overrides_max_upgrade_level")) {
        // Without an override the field holds 6 but stays hidden, matching what the switch handler
        // does when turned off.
        field->set_value(value.number_or(k_overrides_max_upgrade_level), true);
        field->hidden = value.is_nil();
    }
    refresh_overrides_patches();
}

void EditorGui::refresh_overrides_patches() {
    const TablePtr entry = mode_entry(false);
    const std::vector<std::string> names = editor_strings(entry ? entry->get("start_level_patches") : Value());
    if (auto* list = view_as<ZEList>("overrides_patches")) {
        list->clear_rows();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const int row = static_cast<int>(i + 1);
            list->add_row(names[i], [this, row] { select_overrides_patch(row); });
        }
    }
    // A selection past the end is dropped, for example row 3 when only two names are left.
    if (m_overrides_patch_selected && *m_overrides_patch_selected > static_cast<int>(names.size()))
        m_overrides_patch_selected.reset();
    // The rows were rebuilt above, so the highlight and the buttons have to be set again.
    select_overrides_patch(m_overrides_patch_selected);
    std::vector<ZEPropDropdown::Entry> options{{Value(k_patch_none), k_patch_none}};
    std::vector<std::string> free;
    if (const TablePtr patches = level_patches(false)) {
        patches->for_each([&](const Key& k, const Value&) {
            // Patches already in the mode's list are left out, so the dropdown cannot add one
            // twice.
            if (k.is_string() && std::find(names.begin(), names.end(), k.string()) == names.end()) free.push_back(k.string());
        });
    }
    // Sorted so that the order shown does not depend on how the table walks its keys.
    std::sort(free.begin(), free.end());
    for (const std::string& n : free) options.push_back({Value(n), n});
    // Counted before the options are moved into the dropdown below, since the vector cannot be
    // relied on after that.
    const double rows = static_cast<double>(options.size());
    if (auto* add = view_as<ZEPropDropdown>("overrides_patch_add")) {
        add->set_list(std::move(options));
        add->set_value(Value(k_patch_none), true);
    }
    // The panel grows by one property height per option: three free patches and the placeholder
    // add four.
    if (ZView* panel = view("overrides")) set_panel_height(*panel, m_layout_h["overrides"] + rows * ze::PROP_H);
}

void EditorGui::select_overrides_patch(std::optional<int> i) {
    m_overrides_patch_selected = i;
    const TablePtr entry = mode_entry(false);
    const std::vector<std::string> names = editor_strings(entry ? entry->get("start_level_patches") : Value());
    auto* list = view_as<ZEList>("overrides_patches");
    if (list) {
        list->deselect();
        if (i && *i >= 1 && *i <= static_cast<int>(names.size())) {
            const std::vector<ZELabel*> rows = list->rows();
            // The row is coloured by position and not by text, so if a name stood in the list
            // twice only the chosen row would light up.
            rows[static_cast<std::size_t>(*i - 1)]->colors["background"] = ze::ROW_SELECTED;
        }
    }
    const int n = static_cast<int>(names.size());
    // A button is hidden when its move is impossible. With three names and row 3 selected, up and
    // remove are shown and down is hidden; with no selection all three are hidden.
    if (ZView* up = view("overrides_patch_up")) up->hidden = !i || *i == 1;
    if (ZView* down = view("overrides_patch_down")) down->hidden = !i || *i == n;
    if (ZView* rm = view("overrides_patch_remove")) rm->hidden = !i;
}

void EditorGui::overrides_patch_move(int dir) {
    if (!m_overrides_patch_selected) return;
    const TablePtr entry = mode_entry(false);
    std::vector<std::string> names = editor_strings(entry ? entry->get("start_level_patches") : Value());
    const int i = *m_overrides_patch_selected;
    // Past this check the names are not empty, so the entry they were read from exists and can be
    // used without a null test.
    if (i < 1 || i > static_cast<int>(names.size())) return;
    if (dir != 0) {
        const int j = i + dir;
        // A move past either end does nothing, and does not mark the level as changed.
        if (j < 1 || j > static_cast<int>(names.size())) return;
        std::swap(names[static_cast<std::size_t>(i - 1)], names[static_cast<std::size_t>(j - 1)]);
        entry->set("start_level_patches", list_value(names));
        // The selection follows the moved name: row 2 moved up swaps indexes 1 and 0 and leaves
        // row 1 selected, so repeated clicks carry the same patch.
        m_overrides_patch_selected = j;
        m_editor.set_changed(true);
    } else {
        names.erase(names.begin() + (i - 1));
        m_overrides_patch_selected.reset();
        // The last removal goes through overrides_set, which also drops an entry the editor made
        // itself. An empty list is stored as nil, not as an empty table.
        if (names.empty()) overrides_set("start_level_patches", Value());
        else entry->set("start_level_patches", list_value(names));
        m_editor.set_changed(true);
    }
    refresh_overrides_patches();
}

void EditorGui::refresh_patches_tool() {
    if (!m_editor.level().loaded()) return;
    std::vector<std::string> names;
    if (const TablePtr patches = level_patches(false)) {
        patches->for_each([&](const Key& k, const Value&) {
            if (k.is_string()) names.push_back(k.string());
        });
    }
    std::sort(names.begin(), names.end());
    // An edited patch whose name is no longer in the level falls back to the base level.
    if (m_patch && std::find(names.begin(), names.end(), *m_patch) == names.end()) m_patch.reset();
    // Brings the level in line with m_patch, and skips the call when they already agree.
    if (m_editor.level().patch() != m_patch) m_editor.level().set_patch(m_patch);
    const std::string editing = m_patch.value_or(k_patches_base);
    if (auto* list = view_as<ZEList>("patches_list")) {
        list->clear_rows();
        list->add_row(k_patches_base, [this] { select_patch(std::nullopt); });
        // Each row keeps its own copy of the name, as the local list ends with this method.
        for (const std::string& n : names) list->add_row(n, [this, n] { select_patch(n); });
        list->select(editing);
    }
    if (auto* e = view_as<ZEProp>("patches_editing")) e->set_value(editing, true);
    refresh_patches_paths();
    // The grid the edited patch sets.
    std::vector<ZEPropDropdown::Entry> options{{Value(k_grid_no_change), k_grid_no_change}};
    std::vector<std::string> keys;
    for (const auto& [k, g] : m_editor.level().grid().grids()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    for (const std::string& k : keys) options.push_back({Value(k), k});
    // The count is needed for the panel height after the vector has been moved away.
    const double rows = static_cast<double>(options.size());
    if (auto* grid = view_as<ZEPropDropdown>("patches_grid")) {
        grid->set_list(std::move(options));
        Value shown(k_grid_no_change);
        const TablePtr patches = level_patches(false);
        if (m_patch && patches) {
            const Value& g = patches->get(*m_patch).if_table() ? patches->get(*m_patch).as_table()->get("grid") : Value();
            if (g.is_string()) shown = g;
        }
        grid->set_value(shown, true);
        // The base level has no patch table to hold a grid choice, so the dropdown is usable only
        // while a patch is edited.
        if (m_patch) grid->enable();
        else grid->disable(true, k_disabled_tint);
    }
    if (ZView* panel = view("patches")) set_panel_height(*panel, m_layout_h["patches"] + rows * ze::PROP_H);
}

void EditorGui::select_patch(std::optional<std::string> name) {
    // Choosing the patch already being edited changes nothing and keeps the selected entity.
    if (name == m_patch) return;
    // The selection is dropped before the switch, so it does not carry over from the former patch
    // into the new one.
    select_entity(nullptr);
    m_patch = std::move(name);
    // The level must know the patch before the entity list is read again. refresh_patches_tool
    // then finds both in agreement.
    m_editor.level().set_patch(m_patch);
    if (shown("entities")) refresh_entities_list();
    refresh_patches_tool();
}

// The edited patch has the first word, then the level's activity map, and a path named by neither
// is active. If the map says path 3 is off and the patch does not mention it, the result is false.
bool EditorGui::patch_path_active(int pi) const {
    const TablePtr& data = m_editor.level().data();
    if (m_patch && data) {
        const Table* patches = data->get("level_patches").if_table();
        const Table* p = patches ? patches->get(*m_patch).if_table() : nullptr;
        const Table* paths = p ? p->get("paths").if_table() : nullptr;
        // Table keys are numbers of type double, hence the cast. An entry that is not a boolean is
        // passed over in favour of the level's map.
        if (paths && paths->get(Key(static_cast<double>(pi))).is_bool()) return paths->get(Key(static_cast<double>(pi))).as_bool();
    }
    const auto& active = m_editor.level().paths().active;
    const auto it = active.find(pi);
    return it == active.end() || it->second;
}

void EditorGui::refresh_patches_paths() {
    auto* on_list = view_as<ZEList>("patches_paths_active");
    auto* off_list = view_as<ZEList>("patches_paths_inactive");
    if (!on_list || !off_list) return;
    on_list->clear_rows();
    off_list->clear_rows();
    const int n = static_cast<int>(m_editor.level().paths().curves.size());
    // Paths count from 1. Each one lands in exactly one list, as patch_path_active decides.
    for (int pi = 1; pi <= n; ++pi) {
        (patch_path_active(pi) ? on_list : off_list)->add_row(std::to_string(pi), [this, pi] { select_patch_path(pi); });
    }
    // Clearing the rows lost the highlight, so the remembered path is selected again, in whichever
    // list now holds it.
    select_patch_path(m_patches_path_selected);
}

void EditorGui::select_patch_path(std::optional<int> pi) {
    // A path number that no longer exists counts as no selection.
    if (pi && (*pi < 1 || *pi > static_cast<int>(m_editor.level().paths().curves.size()))) pi.reset();
    m_patches_path_selected = pi;
    for (const char* id : {"patches_paths_active", "patches_paths_inactive"}) {
        if (auto* l = view_as<ZEList>(id)) {
            // Both lists are cleared first, because the path may have moved from one to the other
            // since the last call.
            l->deselect();
            if (pi) l->select(std::to_string(*pi));
        }
    }
    // Only the button that would change something is shown: deactivate for an active path,
    // activate for an inactive one.
    const bool on_now = pi && patch_path_active(*pi);
    if (ZView* a = view("patches_path_activate")) a->hidden = !pi || on_now;
    if (ZView* d = view("patches_path_deactivate")) d->hidden = !pi || !on_now;
}

// While a patch is edited the switch goes into the patch; on the base level
// into the paths file's activity.
void EditorGui::set_patch_path_active(bool value) {
    if (!m_patches_path_selected) return;
    const int pi = *m_patches_path_selected;
    if (m_patch) {
        const TablePtr patches = level_patches(false);
        const Value& p = patches ? patches->get(*m_patch) : Value();
        if (!p.is_table()) return;
        // The patch's path table is made on the first switch, so a patch that touches no path
        // stays without one.
        editor_table_under(*p.as_table(), Key("paths"), true)->set(Key(static_cast<double>(pi)), value);
    } else {
        m_editor.level().set_path_active(pi, value);
    }
    m_editor.set_changed(true);
    // Moves the row to the other list, keeps it selected and swaps which button is visible.
    refresh_patches_paths();
}

void EditorGui::create_patch() {
    auto* field = view_as<ZEProp>("patches_name");
    const std::string name = field ? field->value : std::string();
    const TablePtr existing = level_patches(false);
    // A failed attempt leaves the typed name in the field so that it can be corrected.
    if (!editor_identifier(name) || (existing && existing->has(name))) {
        m_editor.log().error("cannot create patch \"%s\": invalid or existing name", name);
        return;
    }
    level_patches(true)->set(name, Value(Table::make()));
    m_editor.set_changed(true);
    if (field) field->set_value("", true);
    m_text_focus = nullptr;
    select_entity(nullptr);
    // Set directly, with the same steps as select_patch around it: the new patch opens for editing
    // at once.
    m_patch = name;
    m_editor.level().set_patch(m_patch);
    if (shown("entities")) refresh_entities_list();
    refresh_patches_tool();
    // The name is now offered as a start patch in the overrides tool.
    refresh_overrides_patches();
}

void EditorGui::remove_patch() {
    // With no patch chosen there is nothing to remove, so the base level cannot be deleted here.
    if (!m_patch) return;
    // Copied, because m_patch is reset before the work is done.
    const std::string name = *m_patch;
    // The modes are cleared of the name first, so that no start list is left naming a patch that
    // is gone. This covers the modes in the table, not just the one being edited.
    if (const Table* modes = m_editor.level().data()->get("level_mode_overrides").if_table()) {
        modes->for_each([&](const Key& k, const Value& v) {
            const Table* entry = v.if_table();
            if (!entry) return;
            std::vector<std::string> names = editor_strings(entry->get("start_level_patches"));
            const auto it = std::find(names.begin(), names.end(), name);
            if (it == names.end()) return;
            m_editor.log().info("removed patch \"%s\" was a start patch of mode %s, it was removed from its list", name,
                                k.to_value());
            names.erase(it);
            // An emptied list becomes nil. The write goes to the mode's own table, so the table
            // being walked keeps its keys.
            v.as_table()->set("start_level_patches", names.empty() ? Value() : list_value(names));
        });
    }
    select_entity(nullptr);
    if (const TablePtr patches = level_patches(false)) patches->set(name, Value());
    m_patch.reset();
    m_editor.level().set_patch(std::nullopt);
    if (shown("entities")) refresh_entities_list();
    m_editor.set_changed(true);
    // Runs after m_patch is reset, so the base row is the one selected.
    refresh_patches_tool();
    refresh_overrides_patches();
}

}  // namespace zq

// The nav tool: the holders' numbers and, for each numbered holder, the
// holder the focus moves to in each of four directions (the level data's
// `nav_mesh`: number -> {right, up, left, down}).

#include <algorithm>
#include <cmath>
#include <map>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// Numbers the tower holders and edits the links that tell where the focus goes from one holder to
// the next. The links sit in a mesh table, row by holder number and then direction 1 to 4, which
// nav_mesh picks from the level or from the current mode. select_entity_nav fills the pickers from
// that table and set_nav_mesh writes a picked neighbour back, both relying on
// m_editor.nav_entity_selected. The bulk actions number holders by position, comparing coordinates
// with their fractions cut off, and keep the rows in step.
std::string position_key(Vec2 p) { return format("%d,%d", std::trunc(p.x), std::trunc(p.y)); }

// The picker of each direction: 1 right, 2 up, 3 left, 4 down.
constexpr std::pair<const char*, int> k_pickers[] = {
    {"nav_id_right", 1}, {"nav_id_top", 2}, {"nav_id_left", 3}, {"nav_id_bottom", 4}};

// Up is +y: the direction an offset points to, by its larger axis.
int direction_of(Vec2 d) {
    // A tie counts as horizontal: (5, 5) gives 1 for right, while (-3, 4) gives 2 for up. Two
    // equal points also give 1.
    if (std::abs(d.x) >= std::abs(d.y)) return d.x >= 0 ? 1 : 3;
    return d.y >= 0 ? 2 : 4;
}

}  // namespace

// The number may be stored as a number or as text, under a key that depends on the entity's
// source. Only whole numbers from 1 count: "7" gives 7, while 0 and 2.5 give none.
std::optional<int> EditorGui::holder_number(const EditorEntity& e) {
    const Value& v = e.source == EditorSource::holder ? e.item->get("id") : e.item->get("ui.nav_mesh_id");
    const std::optional<double> n = v.is_number() ? std::optional<double>(v.as_number()) : parse_number(v.string_or(""));
    if (!n || *n < 1 || std::floor(*n) != *n) return std::nullopt;
    return static_cast<int>(*n);
}

// The template name lets a holder count before it has a number, which adds_missing_numbers depends
// on.
bool EditorGui::is_holder(const EditorEntity& e) {
    return e.source == EditorSource::holder || e.item->has("ui.nav_mesh_id") ||
           e.template_name.starts_with("tower_holder");
}

void EditorGui::set_holder_number(const EditorEntity& e, int n) {
    // Stored as text under the same key that holder_number reads, which parses it back.
    e.item->set(e.source == EditorSource::holder ? "id" : "ui.nav_mesh_id", std::to_string(n));
}

// In a mode with a mesh of its own the links edited are that mode's.
TablePtr EditorGui::nav_mesh(bool make) {
    const TablePtr& data = m_editor.level().data();
    if (!data) return nullptr;
    // A mode's own mesh is used only if it already exists and the mode is not the campaign. The
    // make argument concerns the level's mesh alone; a mesh for a mode is made by the switch in
    // wire_nav.
    if (const TablePtr entry = mode_entry(false); entry && m_editor.level().level_mode() != GAME_MODE_CAMPAIGN) {
        if (const Value& own = entry->get("nav_mesh"); own.is_table()) return own.as_table();
    }
    return editor_table_under(*data, Key("nav_mesh"), make);
}

void EditorGui::wire_nav() {
    on("nav_renumber_holders", [this] { renumber_holders(); });
    on("nav_adds_missing_numbers", [this] { adds_missing_numbers(); });
    on("nav_clear_all", [this] { clear_nav_all(); });
    on("nav_nearest_sel", [this] { assign_nearest_selected(); });
    on("nav_nearest_all", [this] {
        if (!m_editor.nav_entity_selected) return;
        // The loop borrows the selection to run the single-holder action on each numbered holder,
        // so the original choice is kept and restored at the end.
        const int kept = *m_editor.nav_entity_selected;
        for (const EditorEntity& e : m_editor.level().entities()) {
            if (!is_holder(e) || !holder_number(e)) continue;
            m_editor.nav_entity_selected = e.id;
            assign_nearest_selected();
        }
        select_entity_nav(m_editor.level().entity(kept));
    });
    for (const auto& [id, dir] : k_pickers) {
        if (auto* p = view_as<ZEEnum>(id)) {
            const int d = dir;
            p->on_change = [this, d](ZEEnum& v) { set_nav_mesh(v, d); };
        }
    }
    if (auto* sw = view_as<ZEPropBool>("nav_mode_override_active")) {
        sw->on_change = [this](ZEPropBool& v) {
            const TablePtr& data = m_editor.level().data();
            if (!data) return;
            if (v.value) {
                // The mode starts from the links the level has.
                const Value& base = data->get("nav_mesh");
                // A deep copy, because shared rows would let edits for this mode alter the level's
                // links too. A level without links gives the mode an empty mesh.
                overrides_set("nav_mesh", base.is_table() ? Value(base.as_table()->deep_copy()) : Value(Table::make()));
            } else {
                overrides_set("nav_mesh", Value());
                // With the override gone, nav_mesh returns the level's mesh again, which may lack
                // rows for holders numbered in the meantime.
                sanitize_nav_mesh();
            }
            // Loads the pickers again from whichever mesh is now in effect.
            select_entity_nav(m_editor.nav_entity_selected ? m_editor.level().entity(*m_editor.nav_entity_selected)
                                                           : nullptr);
        };
    }
}

void EditorGui::refresh_nav_tool() {
    auto* sw = view_as<ZEPropBool>("nav_mode_override_active");
    if (!sw || !m_editor.level().loaded()) return;
    const double mode = m_editor.level().level_mode();
    if (mode == GAME_MODE_CAMPAIGN) {
        // Set without calling the handler, which would otherwise clear an override and mark the
        // level as changed. The campaign edits the level's own mesh, so the switch is disabled.
        sw->set_value(false, true);
        sw->disable(true);
        return;
    }
    sw->active_title = format("mesh for mode %s", mode);
    const TablePtr entry = mode_entry(false);
    sw->set_value(entry && entry->get("nav_mesh").is_table(), true);
    sw->enable();
}

void EditorGui::select_entity_nav(const EditorEntity* e) {
    auto* sel = view_as<ZEProp>("nav_sel_id");
    auto* num = view_as<ZEProp>("nav_holder_id");
    const std::optional<int> n = e ? holder_number(*e) : std::nullopt;
    // An entity without a usable number is treated like no entity: the selection, the fields and
    // the picker lists are emptied.
    if (!e || !n) {
        m_editor.nav_entity_selected.reset();
        if (sel) sel->set_value("", true);
        if (num) num->set_value("", true);
        for (const auto& [id, dir] : k_pickers) {
            if (auto* p = view_as<ZEEnum>(id)) {
                p->list.clear();
                p->set_value(std::nullopt, true);
            }
        }
        return;
    }
    // Has to be set before the pickers are filled, because their handler writes to the row of this
    // entity.
    m_editor.nav_entity_selected = e->id;
    if (sel) sel->set_value(std::to_string(e->id), true);
    if (num) num->set_value(std::to_string(*n), true);
    // Gives each numbered holder a row first, so that its number is among the choices collected
    // below.
    sanitize_nav_mesh();
    const TablePtr mesh = nav_mesh(false);
    std::vector<double> numbers;
    if (mesh) mesh->for_each([&](const Key& k, const Value&) {
        if (k.is_number()) numbers.push_back(k.number());
    });
    std::sort(numbers.begin(), numbers.end());
    const Value row = mesh ? mesh->get(Key(static_cast<double>(*n))) : Value();
    for (const auto& [id, dir] : k_pickers) {
        auto* p = view_as<ZEEnum>(id);
        if (!p) continue;
        p->list.clear();
        for (double k : numbers) p->list.emplace_back(k);
        std::optional<int> at;
        if (const Table* r = row.if_table()) {
            const Value& to = r->get(Key(static_cast<double>(dir)));
            if (const double* t = to.if_number()) {
                const auto it = std::find(numbers.begin(), numbers.end(), *t);
                // Pickers hold a position counted from 1, not the holder number: with numbers 1, 3
                // and 7, a link to 3 gives position 2.
                if (it != numbers.end()) at = static_cast<int>(it - numbers.begin()) + 1;
            }
        }
        // Through its handler: a neighbour the mesh has no row for is written back as none.
        p->set_value(at);
    }
}

void EditorGui::set_nav_mesh(ZEEnum& picker, int direction) {
    if (!m_editor.nav_entity_selected) return;
    const EditorEntity* e = m_editor.level().entity(*m_editor.nav_entity_selected);
    if (!e) return;
    // The number is read again here, as it decides which row of the mesh is written.
    const std::optional<int> n = holder_number(*e);
    if (!n) {
        m_editor.log().error("invalid nav_mesh_id:%s for entity (%s)%s", std::string(e->item->get("id").string_or("")),
                             e->id, e->template_name);
        return;
    }
    Table& r = *editor_table_under(*nav_mesh(true), Key(static_cast<double>(*n)), true);
    const Value value = picker.get_value();
    // Compared before the write, because select_entity_nav also comes through here when it fills
    // the pickers. Merely selecting a holder whose links are intact must not mark the level as
    // changed.
    if (!(r.get(Key(static_cast<double>(direction))) == value)) m_editor.set_changed(true);
    r.set(Key(static_cast<double>(direction)), value);
}

void EditorGui::assign_nearest_selected() {
    const EditorEntity* e = m_editor.nav_entity_selected ? m_editor.level().entity(*m_editor.nav_entity_selected) : nullptr;
    const std::optional<int> n = e ? holder_number(*e) : std::nullopt;
    if (!e || !n || !e->pos()) {
        m_editor.log().error("invalid entity");
        return;
    }
    const Vec2 at = *e->pos();
    std::vector<std::pair<double, const EditorEntity*>> others;
    for (const EditorEntity& c : m_editor.level().entities()) {
        // Leaves out the holder itself, and others that have no number to link to or no position
        // to measure from.
        if (&c == e || !is_holder(c) || !holder_number(c) || !c.pos()) continue;
        others.emplace_back(std::hypot(c.pos()->x - at.x, c.pos()->y - at.y), &c);
    }
    // A stable sort, so holders at equal distance keep the order of the entity list and the result
    // is repeatable.
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const TablePtr row = editor_table_under(*nav_mesh(true), Key(static_cast<double>(*n)), true);
    // The list is sorted by distance, so the first holder found in a direction is the nearest one.
    // Seen from (0, 0), holders at (50, 10) and (90, 0) both lie to the right and the first wins
    // at about 51. A direction with no holder keeps its former link.
    for (int dir = 1; dir <= 4; ++dir) {
        for (const auto& [d, c] : others) {
            if (direction_of({c->pos()->x - at.x, c->pos()->y - at.y}) != dir) continue;
            row->set(Key(static_cast<double>(dir)), static_cast<double>(*holder_number(*c)));
            break;
        }
    }
    m_editor.set_changed(true);
    // Shows the new links in the pickers.
    select_entity_nav(e);
}

void EditorGui::clear_nav_all() {
    const TablePtr mesh = nav_mesh(false);
    if (!mesh) return;
    // Keys are gathered first so that the mesh is not written to while it is being walked.
    std::vector<Key> keys;
    mesh->for_each([&](const Key& k, const Value&) { keys.push_back(k); });
    // Rows are emptied and not removed, so the numbers stay available in the pickers.
    for (const Key& k : keys) mesh->set(k, Value(Table::make()));
    m_editor.set_changed(true);
}

void EditorGui::sanitize_nav_mesh() {
    bool any = false;
    for (const EditorEntity& e : m_editor.level().entities()) any = any || (is_holder(e) && holder_number(e));
    // Without a numbered holder nothing is done, so the level does not gain an empty mesh just
    // because the tool looked at it.
    if (!any) return;
    const TablePtr mesh = nav_mesh(true);
    for (const EditorEntity& e : m_editor.level().entities()) {
        const std::optional<int> n = is_holder(e) ? holder_number(e) : std::nullopt;
        // Adds a row only where one is missing; existing links stay as they are.
        if (n) editor_table_under(*mesh, Key(static_cast<double>(*n)), true);
    }
}

// Holders standing at one place (the per-mode variants of one holder) share a number.
void EditorGui::renumber_holders() {
    int last = 0;
    std::map<std::string, int> at;
    for (const EditorEntity& e : m_editor.level().entities()) {
        if (!is_holder(e)) continue;
        const std::string key = position_key(e.pos().value_or(Vec2{0, 0}));
        auto it = at.find(key);
        // The counter goes up only for a new place. Holders at (100.2, 50.9) and (100.7, 50.1)
        // both have the key "100,50" and get the same number.
        if (it == at.end()) it = at.emplace(key, ++last).first;
        set_holder_number(e, it->second);
    }
    if (last == 0) return;
    m_editor.set_changed(true);
    // The old links name old numbers and would now point to other holders, so they are emptied
    // before rows are added for the new numbers.
    clear_nav_all();
    sanitize_nav_mesh();
}

void EditorGui::adds_missing_numbers() {
    int last = 0;
    std::map<std::string, int> at;
    for (const EditorEntity& e : m_editor.level().entities()) {
        const std::optional<int> n = is_holder(e) ? holder_number(e) : std::nullopt;
        if (!n) continue;
        // The first pass finds the highest number in use and the number held at each place, before
        // any new one is given out.
        last = std::max(last, *n);
        at.emplace(position_key(e.pos().value_or(Vec2{0, 0})), *n);
    }
    bool changed = false;
    for (const EditorEntity& e : m_editor.level().entities()) {
        if (!is_holder(e) || holder_number(e)) continue;
        const std::string key = position_key(e.pos().value_or(Vec2{0, 0}));
        auto it = at.find(key);
        // A holder at a known place takes the number found there; otherwise counting goes on from
        // the highest. With 1, 2 and 5 in use the next is 6, so gaps are not filled and existing
        // links keep their meaning.
        if (it == at.end()) it = at.emplace(key, ++last).first;
        set_holder_number(e, it->second);
        changed = true;
    }
    // Rows for the new numbers are not made here; sanitize_nav_mesh adds them when a numbered
    // holder is next selected.
    if (changed) m_editor.set_changed(true);
}

}  // namespace zq

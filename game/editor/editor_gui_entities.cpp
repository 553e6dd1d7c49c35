// The entities tool and the inspector: the entity list, picking on the
// level, moving, inserting, duplicating and deleting entities.

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// Works byte by byte; the cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Where new entities are put: the middle of the stage, a little low.
constexpr Vec2 k_insert_pos{REF_W / 2, REF_H / 2 - 50};

}  // namespace

std::string EditorGui::entity_row_text(const EditorEntity& e) {
    const std::optional<Vec2> p = e.pos();
    if (!p) return e.template_name;
    // Whole units as the files hold them; a value too large for that as it is.
    const auto coord = [](double v) {
        // Halves go up, so 12.5 shows as 13 and -12.5 as -12. The range test comes first, so NaN,
        // infinities and huge values take the "%g" form and are never rounded.
        return std::isfinite(v) && std::abs(v) < 1e15 ? format("%d", std::floor(v + 0.5)) : format("%g", v);
    };
    return format("%s (%s, %s)", e.template_name, coord(p->x), coord(p->y));
}

void EditorGui::wire_entities() {
    on("entities_insert", [this] { insert_entity(); });
    on("inspector_delete", [this] { delete_entity(); });
    on("inspector_duplicate", [this] { duplicate_entity(); });
    // Suggestions start at three bytes of text; below that the handler returns early and the rows
    // of the previous search stay as they are.
    on("entities_search", [this] {
        auto* t = view_as<ZEProp>("entities_insert_template");
        auto* list = view_as<ZEList>("entities_search_suggestions");
        if (!t || !list || t->value.size() < 3) return;
        list->clear_rows();
        std::optional<std::vector<std::string>> found = m_editor.search_templates(t->value);
        std::vector<std::string> names;
        if (found) {
            names = std::move(*found);
        } else {
            // Without the registry the level's own templates are the suggestions.
            for (const EditorEntity& e : m_editor.level().entities()) {
                // The match is case-sensitive, unlike the list's filter, and the second test keeps
                // a template used by many entities from being suggested more than once.
                if (e.template_name.find(t->value) != std::string::npos &&
                    std::find(names.begin(), names.end(), e.template_name) == names.end())
                    names.push_back(e.template_name);
            }
            // Sorted before the cut to ten below, so the names kept are the first in alphabetical
            // order and not the first in level order.
            std::sort(names.begin(), names.end());
        }
        if (names.size() > 10) names.resize(10);
        // Choosing a row only fills the template field; the entity is made by insert_entity. The
        // name is captured by copy because `names` ends with this handler.
        for (const std::string& n : names) list->add_row(n, [t, n] { t->set_value(n); });
    });
    if (auto* f = view_as<ZEProp>("entities_filter")) f->on_change = [this](ZEProp&) { refresh_entities_list(); };
    // Selecting, dragging (entities_move) and moving by keys (move_entity) all write this field,
    // so each of them reaches the level through update_entity_pos.
    if (auto* pos = view_as<ZEPropCoords>("inspector_pos"))
        pos->on_change = [this](ZEPropCoords& v) { update_entity_pos(v.value); };
    if (auto* vis = view_as<ZEPropBool>("inspector_visible")) {
        vis->on_change = [this](ZEPropBool& v) {
            if (!m_editor.entity_selected) return;
            const int id = *m_editor.entity_selected;
            // Leaves when the switch already agrees with the hidden set, for example on and not in
            // the set. Hiding touches only the editor's set of ids: no undo record is pushed and
            // the level is not marked changed.
            if (v.value == !m_editor.hidden_entities.contains(id)) return;
            if (v.value) m_editor.hidden_entities.erase(id);
            else m_editor.hidden_entities.insert(id);
            // Rebuilt because the dimmed text of a hidden entity's row is set while the rows are
            // made.
            refresh_entities_list();
        };
    }
}

// Picks among the entities under `p` and hands `fn` the choice with all the ids found; with
// nothing there, `fn` still runs, with null and an empty list.
void EditorGui::entities_select(Vec2 p, const std::function<void(const EditorEntity*, const std::vector<int>&)>& fn,
                                std::optional<double> size) {
    const std::vector<int> es = m_editor.entities_at_pos(p, size);
    const EditorEntity* e = nullptr;
    if (!es.empty()) {
        std::size_t index = 0;
        if (m_editor.entity_selected) {
            const auto it = std::find(es.begin(), es.end(), *m_editor.entity_selected);
            // Repeated picks at one spot cycle through the stack: with ids 4, 7, 9 and 7 selected
            // the index is (1 + 1) % 3 = 2, giving 9, and from 9 it wraps to 4. A selection that
            // is not under the point starts at the first id.
            if (it != es.end()) index = (static_cast<std::size_t>(it - es.begin()) + 1) % es.size();
        }
        e = m_editor.level().entity(es[index]);
    }
    fn(e, es);
}

// Null clears the selection and hides the inspector. Otherwise the inspector is filled from `e`,
// which must point to an entity of the current level, and the matching list row is highlighted and
// scrolled into view.
void EditorGui::select_entity(const EditorEntity* e) {
    ZView* inspector = view("inspector");
    if (!e) {
        m_editor.entity_selected.reset();
        if (inspector) inspector->hidden = true;
        if (m_active == "entities") m_text_focus = view_as<ZEProp>("entities_insert_template");
        entities_list_select(true);
        return;
    }
    m_editor.entity_selected = e->id;
    if (m_active != "entities") select_tool("entities");
    if (inspector) inspector->hidden = false;
    if (auto* id = view_as<ZEProp>("inspector_id")) id->set_value(std::to_string(e->id), true);
    if (auto* t = view_as<ZEProp>("inspector_template")) t->set_value(e->template_name, true);
    // Only what the editor draws can be hidden: an entity without a place draws nothing.
    if (auto* vis = view_as<ZEPropBool>("inspector_visible")) {
        if (e->pos()) {
            vis->enable();
            vis->set_value(!m_editor.hidden_entities.contains(e->id), true);
        } else {
            // Shown as on but disabled, so a state left by the entity selected before does not
            // remain on the switch.
            vis->set_value(true, true);
            vis->disable(true, Color{255, 255, 255, 70});
        }
    }
    if (auto* pos = view_as<ZEPropCoords>("inspector_pos")) {
        pos->hidden = !e->pos();
        // Written through the field's handler, as an edit: it records the position for undo.
        if (const std::optional<Vec2> p = e->pos()) pos->set_value(*p);
    }
    build_custom_props(*e);
    if (auto* props = view_as<ZELayout>("inspector_props")) {
        // The layout has to be updated after the custom fields are built and before its size is
        // read: the panel's height is the layout's top plus its height plus 10, so 30 and 200 give
        // 240.
        props->update_layout();
        if (inspector) set_panel_height(*inspector, props->pos.y + props->size.y + 10);
    }
    // Placed last, once the height is final, since the search for a free place depends on how tall
    // the panel is.
    if (inspector) place_panel(*inspector);
    m_text_focus = nullptr;
    entities_list_select(true);
}

// One field per property the entity's template declares, showing the item's
// value (the template's where the item has none). Items of the locations file
// have a format of their own and get none.
void EditorGui::build_custom_props(const EditorEntity& e) {
    auto* box = view_as<ZELayout>("inspector_custom_props");
    if (!box) return;
    // Emptied first, so the box never mixes the fields of two entities.
    box->remove_children();
    // A build spot's rally point, moved with the spot and here on its own
    // (a data item's is among its template's properties).
    if (const std::string rally = EditorLevel::rally_key(e); e.source == EditorSource::holder) {
        // A spot without a stored rally table starts the field at 0, 0; nothing is written to the
        // item until the field is edited.
        const Table* t = e.item->get(rally).if_table();
        auto f = std::make_unique<ZEPropCoords>(
            "rally point", Vec2{t ? t->get("x").number_or(0) : 0, t ? t->get("y").number_or(0) : 0}, 1);
        // update_entity_pos looks the field up by this id to refresh it after a move; a data
        // item's rally field has no such id and is found by its "prop_name".
        f->id = "inspector_rally_pos";
        f->on_change = [this](ZEPropCoords& v) { update_entity_prop(v); };
        f->set_field("prop_name", Value(rally));
        f->set_field("prop_type", Value(std::string(PT_COORDS)));
        box->add_child(std::move(f));
    }
    // For sources other than data the value stays nil, so the loop below is skipped.
    const Value props = e.source == EditorSource::data ? m_editor.template_props(e.template_name) : Value();
    if (const Table* list = props.if_table()) {
        for (const Value& p : list->array()) {
            const Table* decl = p.if_table();
            // A declaration is a positional table: 1 the path, 2 the type, 3 the step (1 when
            // absent), 4 the range. One without a string path and type is skipped silently.
            const std::string* path = decl ? decl->at(1).if_string() : nullptr;
            const std::string* type = decl ? decl->at(2).if_string() : nullptr;
            if (!path || !type) continue;
            Value value = e.item->get(*path);
            // The template's value is only shown here; the item gets one of its own when the field
            // is edited.
            if (value.is_nil()) value = m_editor.template_value(e.template_name, *path);
            const double step = decl->at(3).number_or(1);
            std::unique_ptr<ZView> field;
            if (*type == PT_STRING) {
                // No handler is attached: update_entity_prop takes only coordinates and numbers,
                // so a string shown here is not written back by it.
                auto f = std::make_unique<ZEProp>(*path, value.is_nil() ? std::string() : to_display(value), false);
                field = std::move(f);
            } else if (*type == PT_COORDS) {
                const Table* t = value.if_table();
                auto f = std::make_unique<ZEPropCoords>(
                    *path, Vec2{t ? t->get("x").number_or(0) : 0, t ? t->get("y").number_or(0) : 0}, step,
                    ze_axis_ranges(decl->at(4)));
                f->on_change = [this](ZEPropCoords& v) { update_entity_prop(v); };
                field = std::move(f);
            } else if (*type == PT_NUMBER) {
                auto f = std::make_unique<ZEPropNum>(*path, value.number_or(0), step, ze_range(decl->at(4)));
                f->on_change = [this](ZEPropNum& v) { update_entity_prop(v); };
                field = std::move(f);
            } else {
                // Only this property is left out; the remaining ones still get their fields.
                m_editor.log().error("Property:%s unknown property type: %s", *path, *type);
                continue;
            }
            // update_entity_prop refuses a field lacking either of these two, and uses "prop_name"
            // as the path to write.
            field->set_field("prop_name", Value(*path));
            field->set_field("prop_type", Value(*type));
            box->add_child(std::move(field));
        }
    }
    box->update_layout();
}

// Handler of the custom fields: it reads the path from the field itself and writes to whichever
// entity is selected at that moment.
void EditorGui::update_entity_prop(ZView& field) {
    const Value& path = field.field("prop_name");
    if (!path.is_string() || !field.field("prop_type").is_string()) {
        m_editor.log().error("Property view %s has no prop_name or prop_type", field.id);
        return;
    }
    const EditorEntity* e = m_editor.entity_selected ? m_editor.level().entity(*m_editor.entity_selected) : nullptr;
    if (!e) return;
    Value value;
    if (auto* c = dynamic_cast<ZEPropCoords*>(&field))
        value = Value(Table::make_record({{"x", c->value.x}, {"y", c->value.y}}));
    if (auto* n = dynamic_cast<ZEPropNum*>(&field)) value = n->value;
    // A field that is neither coordinates nor a number leaves the value nil and stops here, before
    // anything is recorded for undo.
    if (value.is_nil()) return;
    const auto* picker = view_as<ZEPicker>("picker");
    // Pushed before the write, so that undo can get back the value being replaced. The key joins
    // id and path, as in "entity 12.rate" for a property "rate", and the flag tells whether the
    // picker is tracking.
    m_editor.level().undo_push(picker && picker->tracking, "entity " + std::to_string(e->id) + "." + path.as_string());
    const Value& old = e->item->get(path.as_string());
    // Coordinates arrive in a table built just above, so tables are compared by content; this
    // keeps an unchanged value from marking the level as changed.
    const bool same = old.is_table() && value.is_table() ? old.as_table()->deep_equals(*value.as_table()) : old == value;
    if (!same && m_editor.level().set_entity_value(e->id, path.as_string(), value)) m_editor.set_changed(true);
}

// Rebuilds all rows from the level. The filter ignores case, and an empty one matches every
// entity.
void EditorGui::refresh_entities_list() {
    auto* list = view_as<ZEList>("entities_list");
    if (!list) return;
    const auto* f = view_as<ZEProp>("entities_filter");
    const std::string filter = lower(f ? f->value : "");
    std::vector<const EditorEntity*> shown_entities;
    for (const EditorEntity& e : m_editor.level().entities()) {
        if (lower(e.template_name).find(filter) != std::string::npos) shown_entities.push_back(&e);
    }
    // Ordered by template, then x, then y, with entities lacking a place counted at 0, 0. The id
    // comes last so that entities equal in all else keep a fixed order between rebuilds.
    std::sort(shown_entities.begin(), shown_entities.end(), [](const EditorEntity* a, const EditorEntity* b) {
        const Vec2 pa = a->pos().value_or(Vec2{0, 0}), pb = b->pos().value_or(Vec2{0, 0});
        return std::tie(a->template_name, pa.x, pa.y, a->id) < std::tie(b->template_name, pb.x, pb.y, b->id);
    });
    // Clearing the rows would lose the user's place in the list, so the offset is saved here and
    // put back after the refill.
    const double offset = list->offset();
    list->clear_rows();
    for (const EditorEntity* e : shown_entities) {
        // The row keeps the id and not the pointer, and looks the entity up when clicked, because
        // the row can outlive changes to the level's entities.
        const int id = e->id;
        ZELabel& row = list->add_row(entity_row_text(*e), [this, id] { select_entity(m_editor.level().entity(id)); });
        row.set_field("entity_id", Value(static_cast<double>(id)));
        if (m_editor.hidden_entities.contains(id)) row.colors["text"] = Color{0, 0, 0, 90};
    }
    list->scroll_to(offset);
    // Colours the selected row without scrolling, which would undo the offset just restored.
    entities_list_select(false);
}

void EditorGui::entities_list_select(bool scroll) {
    auto* list = view_as<ZEList>("entities_list");
    if (!list) return;
    const std::vector<ZELabel*> rows = list->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool selected = m_editor.entity_selected &&
                              rows[i]->field("entity_id") == Value(static_cast<double>(*m_editor.entity_selected));
        rows[i]->colors["background"] = selected ? ze::ROW_SELECTED : ze::ROW_UNSELECTED;
        if (!selected) continue;
        // The focused index counts from 1: the row at i = 0 is stored as 1.
        if (m_focused_list == list) m_focused_list_idx = static_cast<int>(i + 1);
        const double top = rows[i]->pos.y;
        // Scrolls only when the row is not wholly in view. With offset 100 and height 200 the view
        // spans 100 to 300, so a row at 290 of height 20 ends at 310 and the list scrolls to 290.
        if (scroll && (top < list->offset() || top + rows[i]->size.y > list->offset() + list->size.y))
            list->scroll_to(top);
    }
}

// Handler of the position field. It does nothing without a selection or for an entity that has no
// place, then brings the rally field and the list row in line with the level.
void EditorGui::update_entity_pos(Vec2 p) {
    if (!m_editor.entity_selected) return;
    const EditorEntity* e = m_editor.level().entity(*m_editor.entity_selected);
    if (!e) return;
    const std::optional<Vec2> old = e->pos();
    if (!old) return;
    const auto* picker = view_as<ZEPicker>("picker");
    // Recorded even when nothing moves, as selecting an entity records its place.
    m_editor.level().undo_push(picker && picker->tracking, "entity " + std::to_string(e->id) + ".pos");
    // The rounded request is compared with the stored place, so a drag from 10 to 10.4 is no move
    // and does not mark the level as changed.
    if ((std::round(p.x) != old->x || std::round(p.y) != old->y) && m_editor.level().set_entity_pos(e->id, p))
        m_editor.set_changed(true);
    // The rally point's field follows the move: the spot's own, or its template property's.
    if (const std::string key = EditorLevel::rally_key(*e); !key.empty()) {
        ZView* box = view("inspector_custom_props");
        auto* rally = view_as<ZEPropCoords>("inspector_rally_pos");
        // Runs only when no field has the rally id, and stops at the first child whose "prop_name"
        // is the rally key.
        for (std::size_t i = 0; !rally && box && i < box->children().size(); ++i) {
            if (box->children()[i]->field("prop_name") == Value(key)) rally = dynamic_cast<ZEPropCoords*>(box->children()[i].get());
        }
        const Table* t = e->item->get(key).if_table();
        // Read from the item after the move, so the field shows what the level now holds.
        if (rally && t) rally->set_value({t->get("x").number_or(0), t->get("y").number_or(0)}, true);
    }
    auto* list = view_as<ZEList>("entities_list");
    if (!list) return;
    for (ZELabel* row : list->rows()) {
        // Only the text is renewed; the row keeps its position, even if the new coordinates would
        // sort it elsewhere, until the next refresh_entities_list.
        if (row->field("entity_id") == Value(static_cast<double>(e->id))) row->text = entity_row_text(*e);
    }
}

void EditorGui::entities_move(Vec2 p) {
    // Goes through the inspector's field and not straight to the level, so undo, the changed mark
    // and the row text are handled in update_entity_pos.
    if (auto* pos = view_as<ZEPropCoords>("inspector_pos")) pos->set_value(p);
}

// Moves the selection by 1 unit, or 10 with shift. World y grows upwards, so "up" adds to it; an
// unknown direction adds nothing.
void EditorGui::move_entity(std::string_view direction) {
    auto* pos = view_as<ZEPropCoords>("inspector_pos");
    if (!pos || !m_editor.entity_selected) return;
    const double step = shift() ? 10 : 1;
    Vec2 v = pos->value;
    if (direction == "up") v.y += step;
    if (direction == "down") v.y -= step;
    if (direction == "left") v.x -= step;
    if (direction == "right") v.x += step;
    pos->set_value(v);
}

void EditorGui::insert_entity() {
    auto* t = view_as<ZEProp>("entities_insert_template");
    if (!t || t->value.empty()) return;
    // An unknown name is logged and the level is left untouched.
    if (!m_editor.template_known(t->value)) {
        m_editor.log().error("template %s not found", t->value);
        return;
    }
    const int id = m_editor.level().insert_entity(t->value, k_insert_pos);
    m_editor.set_changed(true);
    // The list is rebuilt before selecting, so that the new entity's row exists when select_entity
    // looks for it to highlight and scroll to.
    refresh_entities_list();
    select_entity(m_editor.level().entity(id));
}

void EditorGui::duplicate_entity() {
    if (!m_editor.entity_selected) return;
    const EditorEntity* e = m_editor.level().entity(*m_editor.entity_selected);
    if (!e) return;
    // Only the template and the place are handed on, not the item's own property values. The copy
    // lands exactly on the original, where repeated picks cycle between the two. `e` is not used
    // after this call, as inserting may move the level's entities.
    const int id = m_editor.level().insert_entity(e->template_name, e->pos());
    m_editor.set_changed(true);
    refresh_entities_list();
    select_entity(m_editor.level().entity(id));
}

void EditorGui::delete_entity() {
    if (!m_editor.entity_selected) return;
    // A patch's deletion can be undone; one of the base level cannot.
    if (m_patch && m_editor.level().entity(*m_editor.entity_selected))
        m_editor.level().undo_push(false, "delete " + std::to_string(*m_editor.entity_selected));
    // When the level refuses the deletion, the selection, the list and the changed mark stay as
    // they were.
    if (!m_editor.level().delete_entity(*m_editor.entity_selected)) return;
    m_editor.set_changed(true);
    // The selection is dropped before the list is rebuilt, so nothing goes on referring to the
    // deleted id.
    select_entity(nullptr);
    refresh_entities_list();
}

}  // namespace zq

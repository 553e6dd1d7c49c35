// The particles tool: emitters placed on the level for the session, every
// field of their particle system edited through the panel's fields, and
// their settings copied as lines of template code and pasted back.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "framework/core/constants.hpp"
#include "framework/core/format.hpp"
#include "framework/core/notation.hpp"
#include "game/editor/editor_gui.hpp"
#include "game/editor/editor_screen.hpp"

namespace zq {
namespace {

// New emitters start at half the reference width, with a y 50 less than half the reference height.
constexpr Vec2 k_emitter_pos{REF_W / 2, REF_H / 2 - 50};
// copy_particle writes this before each field name and paste_particle refuses a line without it,
// so both must go on sharing the one constant.
constexpr std::string_view k_line_prefix = "tt.particle_system.";
// Fields kept as two-element lists; other coordinates are {x, y} records.
constexpr std::string_view k_pairs[] = {"emit_speed", "spin", "particle_lifetime", "scale_var"};

// update_particle_data asks this for plain coordinate widgets: "spin" is stored as {1, 2}, while a
// name outside the list is stored as {x = 1, y = 2}.
bool is_pair(std::string_view name) { return std::find(std::begin(k_pairs), std::end(k_pairs), name) != std::end(k_pairs); }

// Builds a fresh table at each call, so two emitters do not share their fields and editing one
// leaves the other alone.
TablePtr emitter_defaults() {
    return Table::make_record({{"name", "waveflag_path_arrow"},
                               {"animated", false},
                               {"emission_rate", 20},
                               {"particle_lifetime", Value(Table::make({1, 2}))},
                               {"z", Z_OBJECTS_SKY},
                               {"emit_speed", Value(Table::make({50, 100}))},
                               {"emit_spread", std::numbers::pi / 4}});
}

// The panel's field views, each with the name of the field it edits.
void collect_fields(ZView& v, std::vector<ZView*>& out) {
    // A view counts as a field when its prop_name is a string, and its children are searched as
    // well. The pointers are borrowed from the view tree and hold only while that tree stays as it
    // is.
    if (v.field("prop_name").is_string()) out.push_back(&v);
    for (const auto& c : v.children()) collect_fields(*c, out);
}

}  // namespace

// Looks the emitter up by its id at each call rather than keeping a pointer, and gives null when
// nothing is selected or the id is gone. The table is the emitter's own, so a set on it edits the
// emitter directly.
TablePtr EditorGui::particle_fields() const {
    const EditorEntity* e = m_particle ? m_editor.level().entity(*m_particle) : nullptr;
    return e ? e->item->get("particle_system").as_table() : nullptr;
}

void EditorGui::wire_particles() {
    on("ps_create", [this] { create_particle(); });
    on("ps_remove", [this] { remove_particle(); });
    on("ps_copy", [this] { copy_particle(); });
    on("ps_paste", [this] { paste_particle(); });
    std::vector<ZView*> fields;
    if (ZView* data = view("particles_data")) collect_fields(*data, fields);
    // The dynamic casts sort the views by widget type. A view that has a prop_name but is none of
    // these four types gets no handler, so editing it changes nothing in the emitter.
    for (ZView* f : fields) {
        if (auto* b = dynamic_cast<ZEPropBool*>(f)) b->on_change = [this](ZEPropBool& v) { update_particle_data(v); };
        if (auto* n = dynamic_cast<ZEPropNum*>(f)) n->on_change = [this](ZEPropNum& v) { update_particle_data(v); };
        if (auto* c = dynamic_cast<ZEPropCoords*>(f)) c->on_change = [this](ZEPropCoords& v) { update_particle_data(v); };
        if (auto* t = dynamic_cast<ZEPropTrio*>(f)) t->on_change = [this](ZEPropTrio& v) { update_particle_data(v); };
    }
}

// Fills the image list from the folder and then marks what the selected emitter uses. The
// "animated" field decides whether a row is a file or an animation prefix, so a change of that
// field has to run this again.
void EditorGui::update_particle_images() {
    auto* list = view_as<ZEList>("ps_images");
    if (!list) return;
    list->clear_rows();
    const std::filesystem::path& folder = m_editor.custom_images_path();
    if (folder.empty()) return;
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code, a folder that cannot be opened ends the loop instead of throwing, and
    // the list shows the names gathered up to then.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string f = it->path().filename().string();
        // The last four characters, the extension, are cut off. Two spellings are accepted, so
        // "a.png" and "a.PNG" become "a" while "a.Png" is passed over.
        if (it->is_regular_file(ec) && (f.ends_with(".png") || f.ends_with(".PNG"))) files.push_back(f.substr(0, f.size() - 4));
    }
    // The directory gives its names in no set order. The animated branch compares a prefix with
    // the last row alone, so it relies on this sorting.
    std::sort(files.begin(), files.end());
    const auto* animated = view_as<ZEPropBool>("ps_animated");
    std::vector<std::string> rows;
    if (animated && animated->value) {
        // PREFIX_NNNN.png: a frame of the animation PREFIX.
        for (const std::string& f : files) {
            // The underscore has to stand five characters from the end: "spark_0012" has 10
            // characters, so u is 5 and the prefix is "spark". Shorter names and an empty prefix
            // such as "_0001" are skipped.
            const std::size_t u = f.size() >= 5 ? f.size() - 5 : std::string::npos;
            if (u == std::string::npos || f[u] != '_' || u == 0 ||
                !std::all_of(f.begin() + static_cast<std::ptrdiff_t>(u) + 1, f.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            const std::string prefix = f.substr(0, u);
            if (rows.empty() || rows.back() != prefix) rows.push_back(prefix);
        }
    } else {
        rows = files;
    }
    // The name is captured by value because rows ends with this function. The ctrl state is asked
    // for at the click, not when the row is made.
    for (const std::string& name : rows) list->add_row(name, [this, name] { select_particle_image(name, ctrl()); });
    if (const TablePtr ps = particle_fields()) {
        // A "names" table takes precedence over a single "name"; its entries are selected one by
        // one, each added to the ones before.
        if (const Table* names = ps->get("names").if_table()) {
            for (const Value& n : names->array()) list->select(std::string(n.string_or("")), true);
        } else if (const std::string* n = ps->get("name").if_string()) {
            list->select(*n);
        }
    }
}

// Keeps the fields "name" and "names" exclusive: a plain click leaves a single name, an adding
// click leaves a list. The list widget is updated last to match.
void EditorGui::select_particle_image(const std::string& name, bool add) {
    const TablePtr ps = particle_fields();
    if (!ps) return;
    if (add) {
        TablePtr names = ps->get("names").is_table() ? ps->get("names").as_table() : nullptr;
        if (!names) {
            names = Table::make();
            // The first adding click turns the single name into a list: with "a" set and "b"
            // clicked, names becomes {"a", "b"}. The old name is copied before "name" is cleared,
            // since current points at the value held in the table.
            if (const std::string* current = ps->get("name").if_string()) names->push(Value(*current));
            ps->set("name", Value());
            ps->set("names", Value(names));
        }
        names->push(Value(name));
    } else {
        ps->set("name", Value(name));
        ps->set("names", Value());
        // An index belongs to a list of names, so it goes together with the list.
        ps->set("name_idx", Value());
    }
    if (auto* list = view_as<ZEList>("ps_images")) list->select(name, add);
}

void EditorGui::update_particles_list() {
    auto* list = view_as<ZEList>("ps_list");
    if (!list) return;
    list->clear_rows();
    for (const EditorEntity& e : m_editor.level().entities()) {
        if (e.source != EditorSource::emitter) continue;
        const int id = e.id;
        // The row's text is the id in decimal, and the select calls look a row up by the same
        // text, so both have to be written alike.
        list->add_row(std::to_string(id), [this, id] { select_particle(id); });
    }
    if (m_particle) list->select(std::to_string(*m_particle));
}

int EditorGui::create_particle() {
    const int id = m_editor.level().add_emitter(k_emitter_pos, emitter_defaults());
    // The row must exist before select_particle tries to mark it.
    update_particles_list();
    select_particle(id);
    return id;
}

void EditorGui::remove_particle() {
    if (!m_particle) return;
    m_editor.level().delete_entity(*m_particle);
    // The selection is dropped before the list is rebuilt; otherwise the rebuild would try to mark
    // a row for the deleted id.
    m_particle.reset();
    update_particles_list();
}

// Takes an id only when it names an existing emitter; an empty, unknown or other id clears the
// selection. After that the fields and the image list are filled from the emitter.
void EditorGui::select_particle(std::optional<int> id) {
    const EditorEntity* e = id ? m_editor.level().entity(*id) : nullptr;
    if (!e || e->source != EditorSource::emitter) {
        m_particle.reset();
        if (auto* list = view_as<ZEList>("ps_list")) list->deselect();
        return;
    }
    m_particle = e->id;
    if (auto* list = view_as<ZEList>("ps_list")) list->select(std::to_string(e->id));
    // Dereferenced without a check: an emitter's item must hold a table here. add_emitter puts it
    // there, and the panel changes only what is inside it.
    const Table& ps = *e->item->get("particle_system").as_table();
    std::vector<ZView*> fields;
    if (ZView* data = view("particles_data")) collect_fields(*data, fields);
    // A field the emitter does not set keeps what it showed.
    for (ZView* f : fields) {
        const Value& v = ps.get(f->field("prop_name").as_string());
        if (v.is_nil()) continue;
        if (auto* b = dynamic_cast<ZEPropBool*>(f)) b->set_value(v.truthy(), true);
        // The value's type must fit the widget too. A string found under a number field is passed
        // over, and the widget keeps what it showed.
        if (auto* n = dynamic_cast<ZEPropNum*>(f); n && v.is_number()) n->set_value(v.as_number(), true);
        if (auto* t = dynamic_cast<ZEPropTrio*>(f); t && v.is_table()) {
            const Table& l = *v.as_table();
            t->set_value({l.at(1).number_or(0), l.at(2).number_or(0), l.at(3).number_or(0)}, true);
        }
        if (auto* c = dynamic_cast<ZEPropCoords*>(f); c && v.is_table()) {
            const Table& t = *v.as_table();
            // Both spellings are read: {50, 100} has length 2 and gives x 50, y 100, while {x = 3}
            // has length 0 and gives x 3 with y read as 0.
            c->set_value(t.length() >= 2 ? Vec2{t.at(1).number_or(0), t.at(2).number_or(0)}
                                         : Vec2{t.get("x").number_or(0), t.get("y").number_or(0)},
                         true);
        }
    }
    update_particle_images();
}

// Turns the widget's value back into the form the component stores, replaces it by nil if it
// equals the field's nil_value, and writes it into the selected emitter. Without a selection the
// edit is dropped.
void EditorGui::update_particle_data(ZView& field) {
    const TablePtr ps = particle_fields();
    if (!ps) return;
    const std::string name = field.field("prop_name").as_string();
    Value value;
    if (auto* b = dynamic_cast<ZEPropBool*>(&field)) value = b->value;
    if (auto* n = dynamic_cast<ZEPropNum*>(&field)) value = n->value;
    if (auto* t = dynamic_cast<ZEPropTrio*>(&field)) value = Value(Table::make({t->value[0], t->value[1], t->value[2]}));
    if (auto* c = dynamic_cast<ZEPropCoords*>(&field)) {
        value = dynamic_cast<ZEPropPair*>(c) || is_pair(name) ? Value(Table::make({c->value.x, c->value.y}))
                              : Value(Table::make_record({{"x", c->value.x}, {"y", c->value.y}}));
    }
    // A field holding its no-value value clears the component field.
    const Value& nil_value = field.field("nil_value");
    // Tables are compared by their contents, other values with ==. A field whose nil_value is
    // itself nil has no value that clears it.
    const bool is_nil_value = nil_value.is_table() && value.is_table() ? nil_value.as_table()->deep_equals(*value.as_table())
                                                                        : !nil_value.is_nil() && nil_value == value;
    if (is_nil_value) value = Value();
    ps->set(name, value);
    // The image rows are files or prefixes depending on this very field, which has just been
    // written.
    if (name == "animated") update_particle_images();
    // Timed phases start over.
    ps->set("duration_ts", Value());
    ps->set("emit_duration_ts", Value());
}

// The selected emitter's live particles, red past 200 and yellow past 100.
void EditorGui::update_particle_stats() {
    auto* stats = view_as<ZELabel>("ps_stats");
    if (!stats) return;
    // An id can still be selected after its entity has gone, so both are tested before the count
    // is asked for.
    if (!m_particle || !m_editor.level().entity(*m_particle)) {
        stats->text.clear();
        stats->colors.erase("background");
        return;
    }
    const std::size_t n = m_editor.particle_count(*m_particle);
    stats->text = format("count:%s", n);
    // The limits themselves belong to the lower step: 100 has no background, 101 and 200 are
    // yellow, 201 is red.
    if (n > 200) stats->colors["background"] = Color{255, 0, 0, 255};
    else if (n > 100) stats->colors["background"] = Color{255, 255, 0, 255};
    else stats->colors.erase("background");
}

void EditorGui::particle_move(Vec2 p) {
    if (!m_particle) return;
    const EditorEntity* e = m_editor.level().entity(*m_particle);
    // Writes the position straight into the item, without the rounding to whole units that
    // set_entity_pos does.
    if (e) e->item->set("pos", Value(Table::make_record({{"x", p.x}, {"y", p.y}})));
}

void EditorGui::copy_particle() {
    const TablePtr ps = particle_fields();
    if (!ps) return;
    std::vector<std::pair<std::string, std::string>> lines;
    ps->for_each([&](const Key& k, const Value& v) {
        // Fields ending in "_ts" hold the running state of timed phases, not settings, so they
        // stay out of the copied text.
        if (!k.is_string() || k.string().ends_with("_ts")) return;
        lines.emplace_back(k.string(), write_notation(v));
    });
    // Sorting by field name makes equal settings give equal text, whatever order the table is
    // walked in.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const auto& [k, v] : lines) {
        if (!text.empty()) text += '\n';
        text += std::string(k_line_prefix) + k + " = " + v;
    }
    m_editor.log().debug("copying to clipboard:\n%s", text);
    m_editor.set_clipboard(text);
}

// Reads the whole clipboard into parsed before it sets a single field, so one bad line leaves the
// emitter's fields as they were. Fields the text does not name keep their values. With nothing
// selected a new emitter is made first.
void EditorGui::paste_particle() {
    if (!m_particle) create_particle();
    const TablePtr ps = particle_fields();
    if (!ps) return;
    const std::string text = m_editor.clipboard();
    m_editor.log().debug("getting from clipboard:\n%s", text);
    std::vector<std::pair<std::string, Value>> parsed;
    std::size_t at = 0;
    while (at <= text.size()) {
        // A last line without a line break ends at the text's size; at then becomes size + 1,
        // which ends the loop.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // The first " = " divides the line, so a text value that contains " = " itself stays
        // whole. The prefix has no " = " in it, so eq lies behind the prefix and the substr below
        // cannot underflow.
        const std::size_t eq = line.find(" = ");
        if (!line.starts_with(k_line_prefix) || eq == std::string::npos) {
            m_editor.log().error("error in pasted data: %s", "not a line of the form tt.particle_system.NAME = VALUE");
            return;
        }
        const std::string name = line.substr(k_line_prefix.size(), eq - k_line_prefix.size());
        // The value is read as data only: literals and tables of literals.
        const ReadResult r = read_notation("return {" + line.substr(eq + 3) + "}", NotationMode::literal);
        // The value was read as the content of a table, so exactly one entry is expected: "5"
        // gives length 1 and passes, "1, 2" gives length 2 and is refused, and so is an empty
        // value. ok() is tested first because a failed read has no table to ask.
        if (!editor_identifier(name) || !r.ok() || r.value.as_table()->length() != 1) {
            m_editor.log().error("error in pasted data: %s", r.ok() ? "bad field or value: " + line : r.error->message);
            return;
        }
        parsed.emplace_back(name, r.value.as_table()->at(1));
    }
    for (const auto& [name, v] : parsed) {
        if (!name.ends_with("_ts")) ps->set(name, v);
    }
    // Selecting the same emitter again brings the widgets and the image list up to the pasted
    // values.
    select_particle(m_particle);
}

}  // namespace zq

/*
 * Fills templates step by step: registering a name yields a builder around the new entity, and
 * chained calls then edit that entity in place. Hook steps split an "entry.hook" text, look the
 * entry up in the behaviour table, copy the function found into a component field and report the
 * outcome through one shared note. Order matters, since sprite, tween and hook steps need their
 * component to be there already, and adding a component afresh replaces what earlier steps wrote
 * to it. The free functions at the end reach list items by position from 1 and build small dynamic
 * values.
 */
#include "framework/templates/template_builder.hpp"

#include <stdexcept>

namespace zq {

namespace {

// Both parts are views into the text given to `split`, so they must not outlive it.
struct HookName {
    std::string_view entry;
    std::string_view hook;
};

// A catalogue's hook names are fixed code, so a malformed one is a
// programming error that every load in the tests runs into.
HookName split(std::string_view name) {
    // The last dot divides the name, so an entry may hold dots itself: "a.b.update" gives entry
    // "a.b" and hook "update".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        throw std::logic_error("hook name \"" + std::string(name) + "\" is not entry.hook");
    }
    return {name.substr(0, dot), name.substr(dot + 1)};
}

[[noreturn]] void cannot_bind(std::string_view field, std::string_view name) {
    throw std::logic_error("hook " + std::string(name) + " cannot fill " + std::string(field));
}

template <class Record>
Record& component_of(const Ref<Record>& r, std::string_view template_name, std::string_view field) {
    if (!r) {
        throw std::logic_error("template " + std::string(template_name) + " binds " + std::string(field) +
                               " without the component");
    }
    return *r;
}

template <class List>
auto& element(List& list, std::size_t i, std::string_view what) {
    // Positions count from 1. Testing `i < 1` first keeps `i - 1` from wrapping round to a huge
    // index, and an empty slot is refused like a missing one, so the dereference below has a
    // record.
    if (i < 1 || i > list.size() || !list[i - 1]) {
        throw std::out_of_range(std::string(what) + " " + std::to_string(i) + " of " + std::to_string(list.size()));
    }
    return *list[i - 1];
}

}  // namespace

TemplateBuilder Catalogue::t(std::string_view name, std::string_view base) {
    return TemplateBuilder(*this, m_db.register_t(name, base));
}

TemplateBuilder& TemplateBuilder::comps(std::initializer_list<std::string_view> names) {
    if (m_t) m_c.m_db.add_comps(m_t, names);
    return *this;
}

TemplateBuilder& TemplateBuilder::fresh_sprite(std::size_t i) {
    if (!m_t) return *this;
    auto& sprites = component_of(m_t->render, m_t->template_name.view(), "a sprite").sprites;
    Ref<Sprite> fresh = m_c.m_db.clone_c<Sprite>("sprite");
    // With two sprites, 3 appends, 1 and 2 replace, and 0 or 4 throws.
    if (i == sprites.size() + 1) {
        sprites.push_back(fresh);
    } else {
        // Called only for its check, which throws before the slot is written; the reference it
        // returns is not needed.
        element(sprites, i, "sprite");
        sprites[i - 1] = fresh;
    }
    return *this;
}

TemplateBuilder& TemplateBuilder::fresh_tween_prop(std::size_t i) {
    if (!m_t) return *this;
    auto& props = component_of(m_t->tween, m_t->template_name.view(), "a tween prop").props;
    Ref<TweenProp> fresh = m_c.m_db.clone_c<TweenProp>("tween_prop");
    if (i == props.size() + 1) {
        props.push_back(fresh);
    } else {
        element(props, i, "tween prop");
        props[i - 1] = fresh;
    }
    return *this;
}

const BehaviourRecord* TemplateBuilder::record_of(std::string_view hook) const {
    // Only the entry part is looked up, so a record can be found although it lacks the hook;
    // callers test both cases.
    return m_c.m_db.scripts().find(split(hook).entry);
}

// The field's text ("main_script.update") is made only for a note that is kept.
void TemplateBuilder::note(std::string_view component, std::string_view field_name, std::string_view hook,
                           bool bound) {
    if (bound && !m_c.m_binds) return;
    const std::string field = std::string(component) + "." + std::string(field_name);
    // An unbound hook reaches the registry even when no bind list was asked for. The file loader
    // compares the registry's count before and after a bind to detect it.
    if (!bound) {
        m_c.m_db.note_unbound_hook(UnboundHook{std::string(m_t->template_name.view()), field, std::string(hook)});
    }
    if (m_c.m_binds) {
        m_c.m_binds->push_back(HookBind{std::string(m_t->template_name.view()), field, std::string(hook), bound});
    }
}

namespace {
// Copies a hook of a behaviour record into a template; whether there was one.
template <class Field, class Hook>
bool take(Field& field, Hook source) {
    // Assigned even when null, so a hook the base template had is cleared rather than silently
    // kept.
    field = source;
    return source != nullptr;
}
}  // namespace

TemplateBuilder& TemplateBuilder::main_script(std::initializer_list<std::string_view> hooks) {
    if (!m_t) return *this;
    MainScript& ms = component_of(m_t->main_script, m_t->template_name.view(), "main_script");
    // Names are bound one at a time: if a later one throws, the earlier ones stay bound, and of
    // two names for the same field the last wins.
    for (std::string_view name : hooks) {
        const std::string_view hook = split(name).hook;
        const BehaviourRecord* r = record_of(name);
        bool bound = false;
        if (hook == "insert") {
            bound = take(ms.insert, r ? r->insert : nullptr);
        } else if (hook == "update") {
            bound = take(ms.update, r ? r->update : nullptr);
        } else if (hook == "remove") {
            bound = take(ms.remove, r ? r->remove : nullptr);
        } else if (hook == "queue") {
            bound = take(ms.queue, r ? r->queue : nullptr);
        } else if (hook == "dequeue") {
            bound = take(ms.dequeue, r ? r->dequeue : nullptr);
        } else {
            // Throws before `note`, so an unsupported hook name leaves no record of a bind, unlike
            // a supported one that is merely absent.
            cannot_bind("main_script", name);
        }
        note("main_script", hook, name, bound);
    }
    return *this;
}

TemplateBuilder& TemplateBuilder::editor_script(std::initializer_list<std::string_view> hooks) {
    if (!m_t) return *this;
    EditorScript& es = component_of(m_t->editor_script, m_t->template_name.view(), "editor_script");
    for (std::string_view name : hooks) {
        std::string_view hook = split(name).hook;
        // Drops the 7 characters of "editor_", so "editor_update" and "update" choose the same
        // field. The full name still goes to the lookup and the note.
        if (hook.starts_with("editor_")) hook.remove_prefix(7);
        const BehaviourRecord* r = record_of(name);
        bool bound = false;
        if (hook == "insert") {
            // The source is the record's editor variant, even when the name was written without
            // the prefix.
            bound = take(es.insert, r ? r->editor_insert : nullptr);
        } else if (hook == "update") {
            bound = take(es.update, r ? r->editor_update : nullptr);
        } else if (hook == "remove") {
            bound = take(es.remove, r ? r->editor_remove : nullptr);
        } else {
            cannot_bind("editor_script", name);
        }
        note("editor_script", hook, name, bound);
    }
    return *this;
}

TemplateBuilder& TemplateBuilder::info_fn(std::string_view name) {
    if (!m_t) return *this;
    Info& info = component_of(m_t->info, m_t->template_name.view(), "info.fn");
    const std::string_view hook = split(name).hook;
    const BehaviourRecord* r = record_of(name);
    InfoHook fn = nullptr;
    // `get_info` has a field of its own; other names are searched among the record's variants. An
    // unknown name therefore ends as an unbound note, not as an exception.
    if (r && hook == "get_info") {
        fn = r->get_info;
    } else if (r) {
        auto it = r->infos.find(hook);
        if (it != r->infos.end()) fn = it->second;
    }
    info.fn = fn;
    note("info", "fn", name, fn != nullptr);
    return *this;
}

TemplateBuilder& TemplateBuilder::can_select_point_fn(std::string_view name) {
    if (!m_t) return *this;
    UserSelection& us = component_of(m_t->user_selection, m_t->template_name.view(), "user_selection");
    // Checked before the lookup, so a wrong hook name throws and leaves the field as it was,
    // whether or not the entry exists.
    if (split(name).hook != "can_select_point") cannot_bind("user_selection.can_select_point_fn", name);
    const BehaviourRecord* r = record_of(name);
    us.can_select_point_fn = r ? r->can_select_point : nullptr;
    note("user_selection", "can_select_point_fn", name, us.can_select_point_fn != nullptr);
    return *this;
}

Sprite& sprite(Entity& e, std::size_t i) {
    if (!e.render) throw std::out_of_range("sprite of an entity without render");
    return element(e.render->sprites, i, "sprite");
}

TweenProp& tween_prop(Entity& e, std::size_t i) {
    if (!e.tween) throw std::out_of_range("tween prop of an entity without tween");
    return element(e.tween->props, i, "tween prop");
}

Sprite& static_picture(Entity& e, std::size_t i, std::string_view name) {
    Sprite& s = sprite(e, i);
    // Changes the shared record in place; the sprite's other fields keep the values they had.
    s.name = name;
    s.animated = false;
    return s;
}

Attack& melee_attack(Entity& e, std::size_t i) {
    if (!e.melee) throw std::out_of_range("melee attack of an entity without melee");
    return element(e.melee->attacks, i, "melee attack");
}

Value vec(double x, double y) {
    // Goes through the codec of `Vec2`, so the dynamic form is defined there and not repeated
    // here.
    return Codec<Vec2>::get(Vec2{x, y});
}

Value list(std::initializer_list<Value> items) {
    return Table::make(items);
}

Value key(Value time, Value value) {
    // Position carries the meaning: the time is item 1 and the value item 2.
    return Table::make({std::move(time), std::move(value)});
}

Value prop(std::string_view path, std::string_view kind) {
    // Without a step the list ends at two items; no default is filled in.
    return Table::make({path, kind});
}

Value prop(std::string_view path, std::string_view kind, double step) {
    return Table::make({path, kind, step});
}

}  // namespace zq

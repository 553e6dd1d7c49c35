/*
 * Builds a registry by running registration functions that fill two hash maps, one of component
 * prototypes and one of templates, and stamps out entities as deep copies of what those maps hold.
 * Both maps keep shared handles, so a caller that fills in a record it was handed changes the
 * registered one. Creation by name goes through the small cache in front of the template map, then
 * copies the record, then draws an id. Handing out a live record, registering or drawing an id
 * clears the flag that only a finished load sets, and that flag decides whether a later load may
 * be skipped.
 */
#include "framework/entity/entity_db.hpp"
#include "framework/entity/entity_fields.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "framework/core/pattern.hpp"
#include "framework/core/text_mix.hpp"

namespace zq {

// Null means the name is no declared member of Entity. The filters then read it as a free field,
// while add_comps refuses it.
const FieldInfo* entity_field(std::string_view name) {
    struct EndsHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return TextEnds(s).slot(64); }
    };
    // Never destroyed, as the schema.
    static const auto& fields = *[] {
        // The keys are views of the schema's own field names, so the index relies on that schema
        // staying alive. If a name occurred twice, the first field would win.
        auto* index = new std::unordered_map<std::string_view, const FieldInfo*, EndsHash, std::equal_to<>>;
        for (const FieldInfo& f : kept_schema_of<Entity>().fields) index->try_emplace(f.name, &f);
        return index;
    }();
    const auto it = fields.find(name);
    return it == fields.end() ? nullptr : it->second;
}

namespace {

// Resolves field names once per call, so a filter over many entities does
// not look each name up again.
struct FieldTest {
    // Null sends the test to the entity's free fields under free_name, a view that must outlive
    // the test.
    const FieldInfo* field = nullptr;
    std::string_view free_name;

    bool passes(const Entity& e) const {
        if (!field) return e.extra.get(free_name).truthy();
        // A component counts by its handle alone: one that is set passes even if all its values
        // are zero or false. Plain fields go by their value instead, so an id of 0 or an unset
        // removal mark fails.
        if (field->get_record) return field->get_record(&e).ptr != nullptr;
        return field->get(&e).truthy();
    }
};

std::vector<FieldTest> resolve(std::initializer_list<std::string_view> names) {
    std::vector<FieldTest> tests;
    tests.reserve(names.size());
    for (std::string_view n : names) tests.push_back(FieldTest{entity_field(n), n});
    return tests;
}

// A null entity never passes, while an empty list of names lets every non-null one through.
bool passes_all(const std::vector<FieldTest>& tests, const EntityPtr& e) {
    if (!e) return false;
    return std::all_of(tests.begin(), tests.end(), [&](const FieldTest& t) { return t.passes(*e); });
}

// Extends the trace that a deep copy brought along from its base: a base traced as "a|b" and an
// own name "c" give "a|b|c". Without a base trace the result is just "c".
std::string trace_of(const FreeFields& extra, std::string_view own) {
    const std::string* base = extra.get("hierarchy_debug").if_string();
    return base ? *base + "|" + std::string(own) : std::string(own);
}

void template_missing(const Logger& log, std::string_view name) {
    log.error("template %s not found", name.empty() ? std::string("nil") : std::string(name));
}

// Goes from the most detailed level down and returns the first one enabled: if paranoid and debug
// are off and info is on, the result is info. When none of the four is enabled the answer is
// error, without asking.
LogLevel lowest_enabled(const Logger& log) {
    for (LogLevel l : {LogLevel::paranoid, LogLevel::debug, LogLevel::info, LogLevel::warning}) {
        if (log.enabled(l)) return l;
    }
    return LogLevel::error;
}

}  // namespace

// Counts before returning, so the first stamp is 1. The count is atomic because every registry
// shares it.
std::uint64_t EntityDb::next_stamp() {
    static std::atomic<std::uint64_t> count{0};
    return ++count;
}

EntityDb::EntityDb(LogHub& logs, std::vector<Registration> registrations)
    : m_log(logs, "entity_db"), m_registrations(std::move(registrations)) {}

void EntityDb::load() {
    m_keep = false;
    // Clears the as-loaded flag before anything is emptied, so a load that throws part way can't
    // be kept later.
    touch();
    m_last_id = 1;
    m_components.clear();
    m_templates.clear();
    m_stamp = next_stamp();
    // The slots point at entries of the template map just emptied, so they must be reset before a
    // registration looks up a name.
    m_recent = {};
    m_scripts.clear();
    m_unbound.clear();
    for (Registration r : m_registrations) r(*this);
    // Runs after all registrations, so it also reaches templates they built or replaced.
    if (gray_blood) show_gray_blood();
    if (m_unbound.empty() || allow_unbound_hooks) {
        // The features table is stored as an address and as a deep copy, because a change made
        // inside the same table would not show in the address.
        m_loaded_with = Switches{debug_info,         gray_blood, allow_unbound_hooks,   target,
                                 features.get(), features ? Value(features->deep_copy()) : Value(),
                                 lowest_enabled(m_log)};
        // Set only here, after the registrations, since registering anything clears it again.
        m_as_loaded = true;
        return;
    }
    // Behaviours register before templates, so a hook missing now stays
    // missing: the template would silently do nothing.
    std::string message = "templates bind hooks that no behaviour record provides:";
    for (const UnboundHook& u : m_unbound) {
        m_log.error("template %s binds %s to %s, which no behaviour record provides", u.template_name, u.field,
                    u.hook);
        message += " " + u.template_name + " " + u.field + " = " + u.hook + ";";
    }
    // Drops the semicolon after the last hook, leaving semicolons only between entries.
    message.pop_back();
    throw std::runtime_error(message);
}

void EntityDb::load_unless_kept() {
    // The exchange comes first so that the request is cleared even when the other conditions fail.
    // As load clears it too, keep_load has an effect only when called after the load it is meant
    // to keep.
    const bool keep = std::exchange(m_keep, false) && m_as_loaded && switches_as_loaded();
    if (!keep) load();
}

bool EntityDb::switches_as_loaded() const {
    const Switches& w = m_loaded_with;
    const auto same_target = [](const BuildTarget& a, const BuildTarget& b) {
        return a.game == b.game && a.target == b.target && a.platform == b.platform && a.os == b.os;
    };
    // The features table by identity and by content: registrations read it.
    const bool same_features = features.get() == w.features && (!features || Value(features) == w.features_copy);
    return w.debug_info == debug_info && w.gray_blood == gray_blood && w.allow_unbound_hooks == allow_unbound_hooks &&
           same_target(w.target, target) && same_features && w.lowest_logged == lowest_enabled(m_log);
}

void EntityDb::note_unbound_hook(UnboundHook unbound) {
    touch();
    m_unbound.push_back(std::move(unbound));
}

void EntityDb::show_gray_blood() {
    const auto recolor = [](Unit& u) { u.blood_color = Name(blood_color_for(u.blood_color.view(), true)); };
    // The schema check guards the cast below: a component registered as "unit" with another record
    // type is left alone. Templates need their own pass because each holds a separate copy of the
    // prototype.
    if (auto it = m_components.find("unit"); it != m_components.end() && it->second.schema == &schema_of<Unit>()) {
        recolor(*static_cast<Unit*>(it->second.ptr.get()));
    }
    for (auto& [name, t] : m_templates) {
        if (t && t->unit) recolor(*t->unit);
    }
}

// Returns an empty record when the name is taken, or when the base is unknown or of another record
// type; nothing is registered then.
AnyRecord EntityDb::register_component(std::string_view name, const Schema& schema, std::string_view base) {
    touch();
    const std::string key(name);
    if (m_components.count(key)) {
        m_log.error("component %s already exists", key);
        return {};
    }
    AnyRecord record;
    if (!base.empty()) {
        auto it = m_components.find(base);
        if (it == m_components.end() || it->second.schema != &schema) {
            m_log.error("component base %s does not exist", std::string(base));
            return {};
        }
        record = clone_record(it->second);
    } else {
        record = make_record(schema);
    }
    if (debug_info) {
        FreeFields& extra = schema.extra(record.ptr.get());
        extra.set("hierarchy_debug", trace_of(extra, name));
        extra.set("debug_component_name", key);
    }
    // The map and the caller share one record, which is how values the caller fills in afterwards
    // reach the prototype.
    m_components.emplace(key, record);
    return record;
}

// Doesn't touch the registry, as the caller gets a copy and the prototype stays as loaded.
AnyRecord EntityDb::clone_c(std::string_view name) {
    auto it = m_components.find(name);
    if (it == m_components.end()) {
        m_log.error("component %s does not exist", std::string(name));
        return {};
    }
    return clone_record(it->second);
}

AnyRecord EntityDb::get_component(std::string_view name) {
    touch();
    auto it = m_components.find(name);
    if (it == m_components.end()) {
        m_log.error("component %s not found", std::string(name));
        return {};
    }
    return it->second;
}

std::vector<std::pair<std::string, AnyRecord>> EntityDb::components() const {
    touch();
    std::vector<std::pair<std::string, AnyRecord>> out(m_components.begin(), m_components.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

EntityPtr EntityDb::register_t(std::string_view name, std::string_view base) {
    if (base.empty()) return register_template(name, EntityPtr());
    auto it = m_templates.find(std::string(base));
    if (it == m_templates.end()) {
        m_log.error("template base %s does not exist for %s", std::string(base), std::string(name));
        return {};
    }
    return register_template(name, it->second);
}

EntityPtr EntityDb::register_t(std::string_view name, const EntityPtr& base) { return register_template(name, base); }

EntityPtr EntityDb::register_template(std::string_view name, const EntityPtr& base) {
    std::string key(name);
    // Checked before the deep copy, so a taken name costs only the lookup and the log entry.
    if (!template_name_free(key)) return {};
    return store_template(std::move(key), base ? base.deep_copy() : EntityPtr::make());
}

EntityPtr EntityDb::register_made(std::string_view name, EntityPtr made) {
    std::string key(name);
    // With no record given this registers an empty template, as register_t does for a null base.
    if (!made) return register_template(key, made);
    if (!template_name_free(key)) return {};
    return store_template(std::move(key), std::move(made));
}

bool EntityDb::template_name_free(const std::string& key) {
    touch();
    if (!m_templates.count(key)) return true;
    m_log.error("template %s already exists", key);
    return false;
}

// Expects a name already found free, since emplace would leave an existing entry in place. The
// returned handle is the stored template itself.
EntityPtr EntityDb::store_template(std::string key, EntityPtr t) {
    // A record made apart mostly carries its name already.
    if (t->template_name.view() != key) t->template_name = Name(key);
    if (debug_info) t->extra.set("hierarchy_debug", trace_of(t->extra, key));
    // A name taken only now was kept by no one: the stamp stays.
    m_templates.emplace(std::move(key), t);
    return t;
}

void EntityDb::set_template(std::string_view name, EntityPtr record) {
    touch();
    // Replacing a record keeps its map entry, so a recent slot pointing there sees the new record
    // at once. The record's own template_name is not changed.
    m_templates.insert_or_assign(std::string(name), std::move(record));
    m_stamp = next_stamp();
}

EntityPtr EntityDb::get_template(std::string_view name) {
    EntityPtr t = find_template(name);
    if (!t) template_missing(m_log, name);
    return t;
}

EntityPtr EntityDb::find_template(std::string_view name) const {
    touch();
    const TemplateEntry* entry = lookup(name);
    return entry ? entry->second : EntityPtr();
}

const EntityDb::TemplateEntry* EntityDb::lookup(std::string_view name) const {
    // A stage asks for the same few templates over and over (its towers'
    // upgrades every tick, its bullets and effects): a slot spares the hash.
    const TemplateEntry*& slot = m_recent.slots[TextEnds(name).slot(RecentTemplates::k_bits)];
    if (slot && slot->first == name) return slot;
    const auto it = m_templates.find(name);
    // A miss is not remembered, so a template registered later under this name is found without
    // resetting any slot.
    if (it == m_templates.end()) return nullptr;
    slot = &*it;
    return slot;
}

// Each name must be both a registered prototype and an Entity field of the same record type. A
// component already present is replaced, and those added before a failing name stay.
bool EntityDb::add_comps(const EntityPtr& e, std::initializer_list<std::string_view> names) {
    if (!e) {
        m_log.error("entity is nil");
        return false;
    }
    for (std::string_view n : names) {
        auto it = m_components.find(n);
        const FieldInfo* field = entity_field(n);
        if (it == m_components.end() || !field || field->record_schema != it->second.schema) {
            m_log.error("component %s does not exist", std::string(n));
            return false;
        }
        field->set_record(e.get(), clone_record(it->second));
    }
    return true;
}

// Later templates win: if two of them hold health, the entity ends with the second one's whole
// component, not a blend. Free fields merge key by key. After an unknown name, what earlier
// templates gave remains.
bool EntityDb::append_templates(const EntityPtr& e, std::initializer_list<std::string_view> names) {
    if (!e) {
        m_log.error("entity is nil");
        return false;
    }
    for (std::string_view n : names) {
        EntityPtr t = find_template(n);
        if (!t) {
            m_log.error("template %s not found", std::string(n));
            return false;
        }
        // Only what the template holds is copied: its name, its components
        // and its free fields; the entity's id and removal mark stay.
        e->template_name = t->template_name;
        for (const FieldInfo& f : kept_schema_of<Entity>().fields) {
            if (!f.get_record) continue;
            AnyRecord r = f.get_record(t.get());
            if (r) f.set_record(e.get(), clone_record(r));
        }
        if (const Table* extra = t->extra.view()) {
            extra->for_each([&](const Key& k, const Value& v) { e->extra.ensure().set(k, v.deep_copy()); });
        }
    }
    return true;
}

EntityPtr EntityDb::next_copy(const Entity& source) {
    // Built deep in its shared block: absent components are never touched
    // twice, and every member has a default, so the block is not zeroed first
    // (built in place, each absent handle would cost more than its test).
    auto block = make_recycled<Entity>();
    kept_schema_of<Entity>().deep_assign(block.get(), &source);
    EntityPtr copy(std::move(block));
    // Overwrites whatever id came from the source. Drawing it after the copy means a copy that
    // throws uses up no id.
    copy->id = draw_id();
    // Routine handles are shared by copies; a copy starts its own routine.
    if (copy->main_script) copy->main_script->co.reset();
    if (copy->editor_script) copy->editor_script->co.reset();
    return copy;
}

EntityPtr EntityDb::create_entity(std::string_view name) {
    // Read in place: a handle to the template would cost two shared-count
    // updates per creation, and the program has threads.
    touch();
    const TemplateEntry* entry = lookup(name);
    // An entry can exist with a null record, since set_template stores what it is given; that
    // counts as missing.
    if (entry && entry->second) return next_copy(*entry->second);
    template_missing(m_log, name);
    return {};
}

EntityPtr EntityDb::create_entity(const EntityPtr& record) {
    if (!record) {
        template_missing(m_log, {});
        return {};
    }
    return next_copy(*record);
}

EntityPtr EntityDb::clone_entity(const EntityPtr& e) { return create_entity(e); }

std::vector<EntityPtr> EntityDb::filter(const EntityMap& entities, std::initializer_list<std::string_view> names) const {
    const auto tests = resolve(names);
    std::vector<EntityPtr> out;
    for (const auto& [id, e] : entities) {
        if (passes_all(tests, e)) out.push_back(e);
    }
    return out;
}

// The visitor must not erase the entry it is given, because the loop steps on from it afterwards.
void EntityDb::filter_iter(const EntityMap& entities, std::initializer_list<std::string_view> names,
                           const std::function<void(EntityId, const EntityPtr&)>& visit) const {
    const auto tests = resolve(names);
    // std::map iterators survive insertions, so the visitor may insert.
    for (auto it = entities.begin(); it != entities.end(); ++it) {
        if (passes_all(tests, it->second)) visit(it->first, it->second);
    }
}

std::vector<EntityPtr> EntityDb::filter_templates(std::initializer_list<std::string_view> names) const {
    touch();
    const auto tests = resolve(names);
    // The tests read only, so only the templates that pass are put in name order.
    std::vector<const decltype(m_templates)::value_type*> passing;
    for (const auto& entry : m_templates) {
        if (passes_all(tests, entry.second)) passing.push_back(&entry);
    }
    std::sort(passing.begin(), passing.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    std::vector<EntityPtr> out;
    out.reserve(passing.size());
    for (const auto* entry : passing) out.push_back(entry->second);
    return out;
}

// Copies out names only, so a kept load survives a search. A malformed pattern is logged and gives
// an empty list.
std::vector<std::string> EntityDb::search_entity(std::string_view pattern) const {
    std::vector<std::string> out;
    try {
        for (const auto& [name, t] : m_templates) {
            if (pattern_contains(name, pattern)) out.push_back(name);
        }
    } catch (const PatternError& e) {
        m_log.error("bad search pattern %s: %s", std::string(pattern), std::string(e.what()));
        return {};
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zq

#pragma once
// The entity registry: component prototypes and templates by name, and the
// factory of every entity of a stage (a deep copy of a template with the next
// sequential id). `load` empties it and runs the registration list again, so
// each level run starts from unpatched templates and id 1; a load kept on
// purpose stands in for the next one while nothing has touched it.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/core/constants.hpp"
#include "framework/core/log.hpp"
#include "framework/core/text_mix.hpp"
#include "framework/core/value.hpp"
#include "framework/entity/behaviour_table.hpp"
#include "framework/entity/entity.hpp"

namespace zq {

class EntityDb;

/// One step of the registration run by `load`, in this order: components,
/// the framework's behaviours, the game's behaviours (which may replace
/// framework records), the framework's templates, the game's templates.
using Registration = void (*)(EntityDb& db);

/// A hook a template binds by "entry.hook" that no behaviour record provides.
struct UnboundHook {
    std::string template_name;
    std::string field;  ///< "main_script.update"
    std::string hook;   ///< "enemy_mixed.update"
    friend bool operator==(const UnboundHook&, const UnboundHook&) = default;
};

/// The registry of components and templates (`E` in behaviour code).
class EntityDb {
public:
    EntityDb(LogHub& logs, std::vector<Registration> registrations);

    /// Empties the registry and the behaviour table, resets ids to 1 and runs
    /// every registration again. Throws std::runtime_error naming every
    /// unbound hook the templates noted, unless `allow_unbound_hooks`.
    void load();

    /// Lets the next `load_unless_kept` keep the current load instead of
    /// running the registrations again, if the registry is still as that load
    /// left it: nothing handed out, registered or created since, and the
    /// switches below and the log level unchanged. For a caller that loads to
    /// check names just before a level's start loads again.
    void keep_load() { m_keep = true; }
    /// `load`, unless `keep_load` asked to keep the current one and it still
    /// stands; either way the request is used up.
    void load_unless_kept();
    /// Exact, silent lookup that hands nothing out, so a kept load stays kept.
    bool has_template(std::string_view name) const { return m_templates.contains(name); }

    /// Notes a hook a template could not bind; a load that noted any fails.
    void note_unbound_hook(UnboundHook unbound);
    /// The unbound hooks noted since the last load began, in the order noted.
    const std::vector<UnboundHook>& unbound_hooks() const { return m_unbound; }
    /// A registry that holds only some behaviour records on purpose (a test
    /// of one group) loads with unbound hooks; they are still listed.
    bool allow_unbound_hooks = false;

    /// The shared behaviour table that templates bind their hooks from.
    BehaviourTable& scripts() {
        touch();
        return m_scripts;
    }
    const BehaviourTable& scripts() const { return m_scripts; }

    /// Registers a component prototype with the type's declared defaults (or
    /// a deep copy of `base`); the caller fills in the catalogue values.
    /// Nothing when the name is taken or the base is unknown.
    template <class T>
    Ref<T> register_c(std::string_view name, std::string_view base = {}) {
        AnyRecord r = register_component(name, schema_of<T>(), base);
        return r ? Ref<T>(std::static_pointer_cast<T>(r.ptr)) : Ref<T>();
    }
    /// A deep copy of a registered prototype; nothing when unknown.
    AnyRecord clone_c(std::string_view name);
    template <class T>
    Ref<T> clone_c(std::string_view name) {
        AnyRecord r = clone_c(name);
        if (!r || r.schema != &schema_of<T>()) return Ref<T>();
        return Ref<T>(std::static_pointer_cast<T>(r.ptr));
    }
    /// The live prototype itself, not a copy.
    AnyRecord get_component(std::string_view name);

    /// Registers a template: empty, or a deep copy of a base given by name.
    EntityPtr register_t(std::string_view name, std::string_view base = {});
    /// Registers a template from a record that need not be registered.
    EntityPtr register_t(std::string_view name, const EntityPtr& base);
    /// Registers a record made apart that nothing else holds, as `register_t`
    /// would register a copy of it, without the copy.
    EntityPtr register_made(std::string_view name, EntityPtr made);
    /// Stores a record under a template name, replacing any, with no check.
    void set_template(std::string_view name, EntityPtr record);
    /// The live template (changes reach every entity created afterwards); logs when unknown.
    EntityPtr get_template(std::string_view name);
    /// Exact, silent lookup: whether a template of this very name exists.
    EntityPtr find_template(std::string_view name) const;
    /// Moves whenever a name may come to stand for another record (a template
    /// replaced, a load), to a value no registry had before, so a record found
    /// under a stamp is still the one named while it stands.
    std::uint64_t template_stamp() const { return m_stamp; }

    /// Adds a deep copy of each named prototype under the field of that name;
    /// stops at the first unknown name.
    bool add_comps(const EntityPtr& e, std::initializer_list<std::string_view> names);
    /// Copies every field of each template into the entity (deep copies).
    bool append_templates(const EntityPtr& e, std::initializer_list<std::string_view> names);

    /// A deep copy of the template with the next id; nothing and no id used when unknown.
    EntityPtr create_entity(std::string_view name);
    /// A deep copy of any record (registered or not) with the next id.
    EntityPtr create_entity(const EntityPtr& record);
    /// A deep copy with a new id; the source keeps its own.
    EntityPtr clone_entity(const EntityPtr& e);

    /// The entities that have every named field (absent or false counts as missing).
    std::vector<EntityPtr> filter(const EntityMap& entities, std::initializer_list<std::string_view> names) const;
    /// Visits the (id, entity) pairs whose entities have each named field.
    void filter_iter(const EntityMap& entities, std::initializer_list<std::string_view> names,
                     const std::function<void(EntityId, const EntityPtr&)>& visit) const;
    /// The templates that have every named component, in name order.
    std::vector<EntityPtr> filter_templates(std::initializer_list<std::string_view> names) const;
    /// Names of the templates that contain a match of the pattern, in name order.
    std::vector<std::string> search_entity(std::string_view pattern) const;

    /// The id the next created entity receives.
    EntityId last_id() const { return m_last_id; }
    /// The next id, as a copy would draw it, for a caller that no longer
    /// makes a copy it used to and must keep every later id the same.
    EntityId draw_id() {
        touch();
        return m_last_id++;
    }
    std::size_t template_count() const { return m_templates.size(); }
    std::size_t component_count() const { return m_components.size(); }
    /// Every registered component name with its prototype, in name order.
    std::vector<std::pair<std::string, AnyRecord>> components() const;

    /// Developer switch: templates and components record their hierarchy.
    bool debug_info = false;

    /// What registrations may depend on, fixed for the program's run: the
    /// build target (phone and tablet values differ from desktop ones) and
    /// the build's feature switches (`pops_hidden` ...). Set before `load`.
    BuildTarget target;
    TablePtr features;

    /// Set by the first level start of a gray-blood build and kept for the
    /// program's run: every load then shows `BLOOD_RED` units (prototype and
    /// templates) as `BLOOD_GRAY`.
    bool gray_blood = false;

private:
    void show_gray_blood();
    AnyRecord register_component(std::string_view name, const Schema& schema, std::string_view base);
    EntityPtr register_template(std::string_view name, const EntityPtr& base);
    bool template_name_free(const std::string& key);
    EntityPtr store_template(std::string key, EntityPtr t);
    EntityPtr next_copy(const Entity& source);
    // Whatever hands out or changes what a load built.
    void touch() const { m_as_loaded = false; }
    bool switches_as_loaded() const;

    Logger m_log;
    std::vector<Registration> m_registrations;
    // Looked up by view, so creating an entity or adding a component by name
    // builds no string. Hashed by the name's length and end bytes, which no
    // two of the game's template names share; the map compares the names it
    // finds, and its buckets hash their keys again.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return TextEnds(name).slot(64); }
    };
    std::unordered_map<std::string, AnyRecord, NameHash, std::equal_to<>> m_components;
    std::unordered_map<std::string, EntityPtr, NameHash, std::equal_to<>> m_templates;
    using TemplateEntry = std::pair<const std::string, EntityPtr>;
    // Where recent lookups by name found their template, by a quick mix of
    // the name; a slot is trusted only when its key is the name asked for.
    // Entries of the map stay put until it is emptied, which empties these;
    // a copy of the registry starts without any.
    struct RecentTemplates {
        RecentTemplates() = default;
        RecentTemplates(const RecentTemplates&) {}
        RecentTemplates& operator=(const RecentTemplates&) {
            slots.fill(nullptr);
            return *this;
        }
        static constexpr int k_bits = 6;
        std::array<const TemplateEntry*, std::size_t{1} << k_bits> slots{};
    };
    mutable RecentTemplates m_recent;
    // Drawn from one count for every registry: a copy shares its stamp only
    // while it maps every name as the original did.
    static std::uint64_t next_stamp();
    std::uint64_t m_stamp = next_stamp();
    const TemplateEntry* lookup(std::string_view name) const;
    BehaviourTable m_scripts;
    std::vector<UnboundHook> m_unbound;
    EntityId m_last_id = 1;
    mutable bool m_as_loaded = false;
    bool m_keep = false;
    // What the last finished load ran with.
    struct Switches {
        bool debug_info = false;
        bool gray_blood = false;
        bool allow_unbound_hooks = false;
        BuildTarget target;
        const Table* features = nullptr;
        Value features_copy;
        LogLevel lowest_logged = LogLevel::paranoid;
    } m_loaded_with;
};

}  // namespace zq
